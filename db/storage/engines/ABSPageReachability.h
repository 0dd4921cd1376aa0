// Which pages of a database file its structures reach, for the check that
// finds leaked pages: pages the free-space map marks in use that no
// structure reaches (a page allocated and committed but never linked, a
// structure dropped without releasing its pages).
//
// Structures: the system directory, the files it names (active sessions,
// table list) and every listed table's metadata, most-updated and locks
// files, all page chains; per table the record page index and BLOB page
// index trees with the record and small-BLOB pages they list, the tree of
// every stored index, and the pages of every stored BLOB value.  Free-space
// map pages are system pages and never count as leaked.
//
// Pages are read through the page manager under one session; nothing is
// written.  A walk that meets a damaged link (a page outside the file, a map
// page, a page reached twice, an unreadable or mistyped page) reports one
// line through Problem and stops; after that no page is reported as leaked,
// because the walk could not see everything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qd4 {

class TABSDiskPageManager;
class TABSDiskTableData;

class TABSPageReachability {
 public:
  using TProblem = std::function<void(const std::string& Text)>;

  // PageManager is open and outlives this object; Problem receives one line
  // per damaged structure.
  TABSPageReachability(TABSDiskPageManager* PageManager, int32_t SessionID, TProblem Problem);

  // The system directory, the files it names and the three files of every
  // table in the table list.
  void MarkSystemFiles();
  // A table open in this process on PageManager; Name labels its problems.
  void MarkTable(TABSDiskTableData* Table, const std::string& Name);
  // For a structure the caller could not walk (a table that does not open).
  void SetIncomplete(const std::string& What, const std::string& Why);

  // Pages in use in the free-space map, not system pages, reached by no
  // structure, in page order; empty while the walk is incomplete.
  std::vector<int32_t> LeakedPages();
  bool Complete() const { return FComplete; }

 private:
  // Runs Walk; an engine error or damage becomes a problem of What.
  template <class F>
  void Guarded(const std::string& What, F Walk);
  // Marks one page reached; damage when it is outside the file or a map
  // page, or (Once) when something reached it already.
  void Mark(int32_t PageNo, bool Once);
  void MarkChain(int32_t FirstPageNo);
  // Every page of the B+-tree; the keys of its leaves into LeafKeys when
  // given (the page number trees).
  void MarkTree(int32_t RootPageNo, std::vector<int32_t>* LeafKeys);
  void MarkTableFiles(int32_t MetadataPageNo, int32_t MostUpdatedPageNo, int32_t LocksPageNo);

  TABSDiskPageManager* LPageManager;
  int32_t FSessionID;
  TProblem FProblem;
  int32_t FPageCount;
  std::vector<bool> FReached;
  bool FComplete = true;
};

}  // namespace qd4
