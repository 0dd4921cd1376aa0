// The leaked pages of the database file a session is connected to: pages
// the free-space map marks in use that no structure of the file reaches
// (see TABSPageReachability for the structures walked).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qd4 {

class TABSLocalSession;

// Opens every listed table through Session (nothing is changed) and walks
// the file.  Problem receives one line per structure that could not be
// walked; then the answer is empty, as leaks cannot be told apart from pages
// the walk did not see.  A session not on a database file: DatabaseFileIsNotOpened.
std::vector<int32_t> FindLeakedPages(TABSLocalSession& Session,
                                     const std::function<void(const std::string& Text)>& Problem);

}  // namespace qd4
