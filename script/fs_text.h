// Text helpers of the script front end: the case rules and conversions it
// shares with the rest of the system, in one place.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

// Locale-aware upper and lower case (the system's collation module).
UnicodeString fsUpper(const UnicodeString& s);
UnicodeString fsLower(const UnicodeString& s);
// Locale-aware comparison ignoring case: <0, 0, >0.
int fsCompareText(const UnicodeString& a, const UnicodeString& b);
inline bool fsSameText(const UnicodeString& a, const UnicodeString& b) { return fsCompareText(a, b) == 0; }

// Element names are written and read in the system ANSI code page.
UnicodeString fsAnsiToUnicode(const std::string& s);
std::string fsUnicodeToAnsi(const UnicodeString& s);

// The platform's string-to-integer conversion; raises EConvertError.
int fsStrToInt(const UnicodeString& s);

// Blanks (codes 0 to 32) trimmed from both ends.
UnicodeString fsTrim(const UnicodeString& s);

}  // namespace qd4
