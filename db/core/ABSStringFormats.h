// String formats: how the cipher toolkit writes byte results as text and
// reads them back.  Formats are classes used as classes only (every operation
// is static); the registry holds one descriptor per format number.
//
// Direction: ToStr turns text in the format into bytes (decoding); StrTo turns
// bytes into text in the format (encoding).  Of the registered formats only
// the plain copy (1) and MIME base64 (4196, the default) convert data; the
// others raise their "Not implemented" error on any non-empty input.
#pragma once

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(EStringFormat, Exception)

// Number used where a caller passes -1.
constexpr int DefaultStringFormat = 4196;

// A format class: its operations as a table, so a registration can replace a
// class by another with the same number.  A negative Len means "up to the
// first zero byte".
struct TStringFormatClass {
  const char* ClassName;
  const TStringFormatClass* Parent;
  AnsiString (*ToStr)(const void* Value, int Len);
  AnsiString (*StrTo)(const void* Value, int Len);
  AnsiString (*Name)();
  int (*Format)();
  bool (*IsValid)(const void* Value, int Len, bool ToStr);
  const char* (*CharTable)();  // null below TStringFormat_HEX
};

extern const TStringFormatClass TStringFormat;
extern const TStringFormatClass TStringFormat_HEX;
extern const TStringFormatClass TStringFormat_HEXL;
extern const TStringFormatClass TStringFormat_MIME64;
extern const TStringFormatClass TStringFormat_UU;
extern const TStringFormatClass TStringFormat_XX;

// Replaces a registered class with the same Format in place, else appends;
// null entries and Format -1 are skipped.  The six classes above are
// registered on first use, in that order.
void RegisterStringFormats(const std::vector<const TStringFormatClass*>& Classes);

// -1 stands for DefaultStringFormat; null when no class has the number.
const TStringFormatClass* FindStringFormat(int Format);

// Bytes -> text.  Empty for a null Value, Format 0 or Len 0.  Raises
// EStringFormat for an unknown number or input the format refuses.
AnsiString EncodeToFormat(const void* Value, int Len, int Format);
// Text -> bytes, the same steps with the decoding validity test.
AnsiString DecodeFromFormat(const void* Value, int Len, int Format);

inline AnsiString EncodeToFormat(const AnsiString& s, int Format) {
  return EncodeToFormat(s.data(), static_cast<int>(s.size()), Format);
}
inline AnsiString DecodeFromFormat(const AnsiString& s, int Format) {
  return DecodeFromFormat(s.data(), static_cast<int>(s.size()), Format);
}

}  // namespace qd4
