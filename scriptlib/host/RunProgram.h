// Programs and documents started for scripts.  Nothing goes through a shell:
// a command line is split into its arguments here and the program is started
// with them as a list, so no text of a script can change what runs beyond the
// program it names.
#pragma once

#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

// Splits a command line as the usual quoting rules do: arguments are
// separated by blanks and tabs outside double quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes, 2n+1 give n and a
// literal quote; other backslashes are literal.
std::vector<UnicodeString> SplitCommandLine(UnicodeStringView Line);

// Starts Args[0] (searched in PATH unless it names a folder; a stored path
// goes through MapPath) with the arguments, in folder Dir when it is not
// empty.  RunAndWait waits until the program ends and answers its process
// id, -1 when it could not be started.  StartProgram does not wait; the
// finished processes are collected on the next start.
int RunAndWait(const std::vector<UnicodeString>& Args, const UnicodeString& Dir = {});
bool StartProgram(const std::vector<UnicodeString>& Args, const UnicodeString& Dir = {});

// Opens a file, folder or address with the desktop's program for it
// (xdg-open); false when the opener could not be started.
bool OpenDocument(const UnicodeString& Target);

}  // namespace qd4
