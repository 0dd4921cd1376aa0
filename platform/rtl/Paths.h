// File-name text: splitting, joining and mapping stored paths onto the file
// system.  Pure text functions except ExpandFileName (current directory) and
// GetAppDir (executable, environment); none of them raises.
//
// Both "\" and "/" count as delimiters, so names written on either kind of
// system split alike; a drive prefix "X:" ends the directory part as well.
// New delimiters are always PathDelim.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

inline constexpr WideChar PathDelim = u'/';
inline constexpr WideChar DriveDelim = u':';

// True for "\" or "/".
bool IsPathDelimiter(WideChar c);

// "a/b\\c.txt": ExtractFilePath "a/b\\", ExtractFileDir "a/b", ExtractFileName
// "c.txt", ExtractFileExt ".txt" (from the last dot of the name; "" without one).
// ExtractFileDir keeps the delimiter of a root: "/" and "C:\\" stay as they are.
UnicodeString ExtractFilePath(UnicodeStringView name);
UnicodeString ExtractFileDir(UnicodeStringView name);
UnicodeString ExtractFileName(UnicodeStringView name);
UnicodeString ExtractFileExt(UnicodeStringView name);
// Replaces the extension (or appends one); ext brings its own dot, "" removes it.
UnicodeString ChangeFileExt(UnicodeStringView name, UnicodeStringView ext);

// Adds PathDelim unless the text already ends in a delimiter ("" gives "/").
UnicodeString IncludeTrailingPathDelimiter(UnicodeStringView s);
// Drops one final delimiter, if any.
UnicodeString ExcludeTrailingPathDelimiter(UnicodeStringView s);

// A path as a stored script writes it, in file-system form: "\" becomes "/",
// a drive prefix is dropped ("C:\\Temp\\a.txt" -> "/Temp/a.txt", "C:a.txt" ->
// "a.txt").  Relative paths stay relative.
UnicodeString MapPath(UnicodeStringView path);

// MapPath, then absolute (relative names are taken from the current
// directory) with "." and ".." steps and repeated delimiters removed; ".."
// never climbs above "/".  Symbolic links are not resolved.
UnicodeString ExpandFileName(UnicodeStringView name);

// The program's folder with a final delimiter: the folder of the executable,
// or the value of the environment variable QD4_APPDIR when it is set and not
// empty (expanded by ExpandFileName).
UnicodeString GetAppDir();

}  // namespace qd4
