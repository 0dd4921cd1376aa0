// The text form of field values in zevdb's dumps and imports, the same in
// every locale so that a dump imports again to the same values:
//
//   NULL              \N
//   integers          decimal digits, "-" for negatives
//   floats, currency  shortest text that reads back to the same value, "."
//                     as decimal point (currency rounded to 4 decimals)
//   booleans          true / false (import also takes 1 / 0)
//   dates, times      yyyy-mm-dd, hh:mm:ss[.zzz], yyyy-mm-dd hh:mm:ss[.zzz]
//   texts and memos   UTF-8, with \t \n \r and \\ for tab, line feed,
//                     carriage return and backslash
//   binary values     as texts, and \xHH for each byte that is not part of
//                     printable UTF-8 text
//
// Parsing is strict: malformed UTF-8, NUL bytes, numbers that do not fit
// the column, texts longer than the column or characters its code page
// cannot hold are refused with a message naming the problem (the caller
// adds the line and column).
#pragma once

#include <string>
#include <string_view>

#include "db/core/ABSVariant.h"

namespace qd4 {
class TABSFieldDef;
}

namespace qd4::zevdb {

// Backslash escapes of a text (\t \n \r \\).
std::string EscapeText(std::string_view Utf8);

// Whether Text is well-formed UTF-8; BadAt gets the offset of the first
// byte that is not.
bool IsValidUtf8(std::string_view Text, size_t& BadAt);

// The text of a field value that is not a BLOB (Value not null).
std::string FormatValue(const TABSFieldDef& Def, const TABSVariant& Value);
// The text of a BLOB, memo or wide memo value from its stored bytes.
std::string FormatBlob(const TABSFieldDef& Def, std::string_view Bytes);

// Field Text parsed for Def.  Null answers true for \N; otherwise a BLOB
// column gets its bytes in Blob and any other column its value in Value.
// EArgumentException with the reason when Text is not a value of the column.
void ParseField(const TABSFieldDef& Def, std::string_view Text, bool& Null, TABSVariant& Value, std::string& Blob);

}  // namespace qd4::zevdb
