/*
 * Converts column values to one-line text and back, choosing the conversion by the column's base
 * type. FormatValue and FormatBlob escape tabs, line ends, control characters and backslashes, and
 * ParseField undoes this, checks the result against the column and fills either Value or Blob.
 * Neither formatter writes the null marker \N, so their caller has to, while ParseField does
 * recognize it. Parsing is strict: input that does not fit the column raises an exception through
 * Refuse instead of being cut or adjusted. The functions share no state, so they can be called in
 * any order.
 */
#include "tools/zevdb/FieldText.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "db/core/ABSTypes.h"
#include "db/schema/ABSFieldDefs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace qd4::zevdb {

namespace {

// Some messages begin with a verb, such as "holds a NUL byte", and read as a sentence only when
// the caller puts the column or value in front. As this never returns, code behind a call may rely
// on the condition it tested.
[[noreturn]] void Refuse(const std::string& Why) { throw EArgumentException(Utf8ToUnicode(Why)); }

// Length of the well-formed UTF-8 sequence at p (up to end), 0 when there is none.
size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end) {
  // Reads p[0] without a test, so p must be before end.
  const unsigned c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned cp, min;
  if ((c & 0xE0) == 0xC0) {
    // The lead byte gives the length, the first payload bits and the smallest code point that
    // needs this length. E2 82 AC starts with 2, grows to 0x82 and then to 0x20AC, which is above
    // 0x800, so the answer is 3.
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // The remaining length is tested before the following bytes are read, so a sequence cut off at
  // the end counts as malformed.
  if (size_t(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, values beyond Unicode and surrogates. C0 80 would decode to 0, which
  // is below 0x80 and has a one-byte form.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void PutHex(std::string& Out, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  Out += "\\x";
  Out += digits[c >> 4];
  Out += digits[c & 15];
}

// Escapes a text: control characters other than tab, line feed and
// carriage return as \xHH (a memo may hold them).
std::string EscapeControls(std::string_view Utf8) {
  std::string r;
  r.reserve(Utf8.size());
  // The loop variable is unsigned so that the bytes of non-ASCII characters, 0x80 and up, do not
  // compare as less than 0x20.
  for (unsigned char c : Utf8) {
    switch (c) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\\': r += "\\\\"; break;
      default:
        if (c < 0x20) PutHex(r, c);
        else r += char(c);
    }
  }
  return r;
}

// Binary bytes: printable UTF-8 text stays readable, every other byte \xHH.
std::string EscapeBytes(std::string_view Bytes) {
  std::string r;
  r.reserve(Bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* end = p + Bytes.size();
  while (p < end) {
    const size_t n = Utf8SequenceAt(p, end);
    // C1 controls (U+0080..U+009F) are escaped like C0 ones.
    if (n == 0 || (n == 2 && p[0] == 0xC2 && p[1] < 0xA0) || (n == 1 && (p[0] < 0x20 || p[0] == 0x7F))) {
      // These three get their short escapes; the other bytes caught by the test above are written
      // as hex. Only one byte is consumed, so decoding resumes at the very next one: C2 85 becomes
      // \xc2\x85, and 41 FF 5C becomes A\xff\\.
      if (*p == '\t' || *p == '\n' || *p == '\r')
        r += EscapeControls(std::string_view(reinterpret_cast<const char*>(p), 1));
      else PutHex(r, *p);
      ++p;
      continue;
    }
    if (*p == '\\') r += "\\\\";
    else r.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  return r;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes undone: \t \n \r \\ and \xHH (bytes for a binary column,
// control characters below 0x20 for a text).
std::string Unescape(std::string_view Text, bool Binary) {
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != '\\') {
      r += c;
      continue;
    }
    if (i + 1 >= Text.size()) Refuse("a backslash ends the value (write \\\\ for one)");
    const char e = Text[++i];
    switch (e) {
      case 't': r += '\t'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case '\\': r += '\\'; break;
      case 'x': {
        // i stands on the x here, so both digits exist only if i + 2 is inside the text. \x1f
        // gives 1 and 15, hence 31.
        const int hi = i + 2 < Text.size() ? HexDigit(Text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(Text[i + 2]) : -1;
        if (lo < 0) Refuse("\\x needs two hexadecimal digits");
        const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
        // The UTF-8 check in ParseField runs before the escapes are undone, so a byte of 0x80 or
        // more let in here would make a text malformed unnoticed.
        if (!Binary && b >= 0x20) Refuse("\\x stands for a control character (below \\x20) in a text");
        r += char(b);
        i += 2;
        break;
      }
      default: Refuse(std::string("unknown escape \\") + e);
    }
  }
  return r;
}

// The shortest text that reads back to v: plain decimals for everyday
// magnitudes, an exponent beyond them.
template <class T>
std::string Shortest(T v) {
  char b[128];
  const T a = v < 0 ? -v : v;
  // Between 0.00001 and just under 1e16 the fixed form is used; outside, to_chars picks the
  // shorter form, so 1e16 reads 1e+16. The upper bound also keeps the fixed form well within the
  // buffer.
  const bool plain = a == 0 || (a >= T(1e-5) && a < T(1e16));
  const auto res =
      plain ? std::to_chars(b, b + sizeof b, v, std::chars_format::fixed) : std::to_chars(b, b + sizeof b, v);
  return std::string(b, res.ptr);
}

template <class T>
T ParseNumber(std::string_view s, const char* Kind) {
  T v{};
  const char* first = s.data();
  // from_chars does not accept a leading plus, so it is stepped over.
  if (!s.empty() && s[0] == '+') ++first;
  const auto res = std::from_chars(first, s.data() + s.size(), v);
  // The whole text has to be consumed, which refuses "12x". A number too large is still consumed
  // whole, so it passes this test and gets the range message below.
  if (s.empty() || res.ptr != s.data() + s.size() || res.ec == std::errc::invalid_argument)
    Refuse("\"" + std::string(s) + "\" is not " + Kind);
  if (res.ec == std::errc::result_out_of_range) Refuse(std::string(s) + " is out of range for the column");
  return v;
}

// A decimal number of type T: "inf", "nan" and hexadecimal forms are no
// values of the engine's columns.
template <class T>
T ParseFloat(std::string_view s) {
  // from_chars would take "inf" and "nan", so every letter but the exponent's e is refused
  // beforehand.
  for (char c : s)
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
      Refuse("\"" + std::string(s) + "\" is not a number");
  return ParseNumber<T>(s, "a number");
}

// Parses in 64 bits and then applies the column's own limits, so the narrowing casts in ParseField
// lose nothing: 300 for an 8-bit signed column is refused, not wrapped to 44.
int64_t ParseInteger(std::string_view s, int64_t Min, int64_t Max) {
  const int64_t v = ParseNumber<int64_t>(s, "an integer");
  if (v < Min || v > Max)
    Refuse(std::string(s) + " is out of range for the column (" + std::to_string(Min) + " to " + std::to_string(Max) +
           ")");
  return v;
}

// Digits of a fixed-width field; -1 when they are not all digits.
int Digits(std::string_view s, size_t At, size_t Count) {
  // A field reaching past the end gives -1, so ParseDate may call this before it has checked the
  // length.
  if (At + Count > s.size()) return -1;
  int v = 0;
  for (size_t i = At; i < At + Count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int32_t ParseDate(std::string_view s) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  TDateTime dt = 0;
  // The length is tested first, which guards the accesses to s[4] and s[7]. TryEncodeDate refuses
  // days that do not exist, such as 2023-02-30.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || y < 0 || m < 0 || d < 0 || !TryEncodeDate(y, m, d, dt))
    Refuse("\"" + std::string(s) + "\" is not a date (yyyy-mm-dd)");
  // The engine counts its days from another start than TDateTime; FormatDate subtracts the same
  // constant.
  return int32_t(std::lround(dt)) + kZEVDateDelta;
}

int32_t ParseTime(std::string_view s) {
  const int h = Digits(s, 0, 2), n = Digits(s, 3, 2), c = Digits(s, 6, 2);
  int ms = 0;
  // The length test comes first and guards s[2] and s[5].
  bool ok = s.size() >= 8 && s[2] == ':' && s[5] == ':' && h >= 0 && h < 24 && n >= 0 && n < 60 && c >= 0 && c < 60;
  if (ok && s.size() > 8) {
    ms = Digits(s, 9, s.size() - 9);
    ok = s[8] == '.' && s.size() == 12 && ms >= 0;
  }
  if (!ok) Refuse("\"" + std::string(s) + "\" is not a time (hh:mm:ss or hh:mm:ss.zzz)");
  // Milliseconds since midnight: 01:02:03.004 gives 62 minutes, 3723 seconds and finally 3723004.
  return ((h * 60 + n) * 60 + c) * 1000 + ms;
}

// V in at least Width digits.
std::string Padded(int64_t V, size_t Width) {
  std::string d = std::to_string(V < 0 ? -V : V);
  // Width counts digits without the sign, which is put in front last: -5 with width 2 gives -05.
  if (d.size() < Width) d.insert(0, Width - d.size(), '0');
  return V < 0 ? "-" + d : d;
}

std::string FormatDate(int32_t ZevDate) {
  uint16_t y, m, d;
  DecodeDate(TDateTime(ZevDate - kZEVDateDelta), y, m, d);
  return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

std::string FormatTime(int32_t Ms) {
  const int32_t s = Ms / 1000;
  std::string r = Padded(s / 3600, 2) + ":" + Padded(s / 60 % 60, 2) + ":" + Padded(s % 60, 2);
  // The fraction is written only when it is not zero and then with three digits, so the result has
  // one of the two lengths ParseTime accepts. 3723004 gives 01:02:03.004.
  if (Ms % 1000) r += "." + Padded(Ms % 1000, 3);
  return r;
}

UnicodeString TextOf(std::string_view Utf8) { return Utf8ToUnicode(Utf8); }

// The characters of Text for an ANSI column: refused when its code page
// cannot hold one of them.
AnsiString AnsiOf(const UnicodeString& Text) {
  if (!CanEncodeAnsi(Text))
    Refuse("holds characters the code page " + std::to_string(GetAnsiCodePage()) + " cannot store");
  return UnicodeToAnsi(Text);
}

void CheckLength(size_t Length, const TABSFieldDef& Def) {
  // The unit is the caller's: bytes for binary and ANSI columns, UTF-16 units for wide ones. A
  // length equal to FieldSize still fits.
  if (int64_t(Length) > Def.FieldSize)
    Refuse("is " + std::to_string(Length) + " characters long; the column holds " + std::to_string(Def.FieldSize));
}

}  // namespace

std::string EscapeText(std::string_view Utf8) { return EscapeControls(Utf8); }

bool IsValidUtf8(std::string_view Text, size_t& BadAt) {
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  const auto* end = p + Text.size();
  for (const auto* q = p; q < end;) {
    const size_t n = Utf8SequenceAt(q, end);
    if (n == 0) {
      // A zero-based offset, written only on failure; ParseField adds 1 for its message.
      BadAt = size_t(q - p);
      return false;
    }
    q += n;
  }
  return true;
}

std::string FormatValue(const TABSFieldDef& Def, const TABSVariant& V) {
  switch (Def.BaseFieldType) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64: return std::to_string(V.AsInt64());
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: return std::to_string(V.AsCardinal());
    // Formatted as a float, not widened first: 0.1 stays "0.1", whereas the same value as a double
    // would need 0.10000000149011612.
    case bftSingle: return Shortest(V.AsSingle());
    case bftDouble: return Shortest(V.AsDouble());
    case bftExtended: return Shortest(static_cast<long double>(V.AsExtended()));
    case bftCurrency: return Shortest(V.AsCurrency());
    case bftLogical: return V.AsBoolean() ? "true" : "false";
    case bftDate: return FormatDate(V.AsZEVDate());
    case bftTime: return FormatTime(V.AsZEVTime());
    case bftDateTime: {
      const TABSDateTime dt = V.AsZEVDateTime();
      return FormatDate(dt.Date) + " " + FormatTime(dt.Time);
    }
    case bftBytes:
    case bftVarBytes: {
      const auto* p = reinterpret_cast<const char*>(V.pData());
      // The value ends at its first NUL or at DataSize, so one that fills the column needs no
      // terminator. ParseField refuses NUL bytes for these types, so a value it accepted is not
      // shortened here.
      return EscapeBytes(std::string_view(p, strnlen(p, size_t(V.DataSize()))));
    }
    default: return EscapeControls(UnicodeToUtf8(V.AsWideString()));
  }
}

std::string FormatBlob(const TABSFieldDef& Def, std::string_view Bytes) {
  switch (Def.BaseFieldType) {
    case bftClob: return EscapeControls(AnsiToUtf8(AnsiFromBytes(Bytes)));
    case bftWideClob: {
      // The blob holds 16-bit units; memcpy is used because the bytes need not be aligned for
      // them.
      UnicodeString w(Bytes.size() / 2, u'\0');
      std::memcpy(w.data(), Bytes.data(), w.size() * 2);
      return EscapeControls(UnicodeToUtf8(w));
    }
    default: return EscapeBytes(Bytes);
  }
}

void ParseField(const TABSFieldDef& Def, std::string_view Text, bool& Null, TABSVariant& Value, std::string& Blob) {
  // Compared before the escapes are undone: \N is null, while \\N is the two-character text \N. An
  // empty text is not null. For null, neither Value nor Blob is touched.
  Null = Text == "\\N";
  if (Null) return;
  if (Text.find('\0') != std::string_view::npos) Refuse("holds a NUL byte");
  size_t bad = 0;
  if (!IsValidUtf8(Text, bad)) Refuse("is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
  const TABSBaseFieldType t = Def.BaseFieldType;
  const bool binary = t == bftBlob || t == bftBytes || t == bftVarBytes;
  // Most fields hold no escape: they are used as they stand.
  std::string unescaped;
  const bool escaped = Text.find('\\') != std::string_view::npos;
  if (escaped) unescaped = Unescape(Text, binary);
  // s may point into unescaped, which is why that string is declared outside the condition and
  // must not change from here on.
  const std::string_view s = escaped ? std::string_view(unescaped) : Text;
  const bool stored = t == bftClob || t == bftWideClob || binary;
  // The raw text was tested above, but \x00 can still bring in a NUL. The bytes columns count as
  // stored here and make their own test further down.
  if (!stored && s.find('\0') != std::string_view::npos) Refuse("holds a NUL character, which the column cannot store");
  switch (t) {
    case bftSignedInt8: return Value.SetAsShortint(int8_t(ParseInteger(s, INT8_MIN, INT8_MAX)));
    case bftSignedInt16: return Value.SetAsSmallint(int16_t(ParseInteger(s, INT16_MIN, INT16_MAX)));
    case bftSignedInt32: return Value.SetAsInteger(int32_t(ParseInteger(s, INT32_MIN, INT32_MAX)));
    case bftSignedInt64: return Value.SetAsInt64(ParseInteger(s, INT64_MIN, INT64_MAX));
    case bftUnsignedInt8: return Value.SetAsByte(uint8_t(ParseInteger(s, 0, UINT8_MAX)));
    case bftUnsignedInt16: return Value.SetAsWord(uint16_t(ParseInteger(s, 0, UINT16_MAX)));
    case bftUnsignedInt32: return Value.SetAsCardinal(uint32_t(ParseInteger(s, 0, UINT32_MAX)));
    case bftSingle: {
      // Parsed as a double so that the float limits can be tested: 1e39 would overflow, and 1e-60
      // would silently become 0. Both are refused, a true 0 is not.
      const double d = ParseFloat<double>(s);
      if (std::fabs(d) > FLT_MAX || (d != 0 && std::fabs(d) < FLT_TRUE_MIN))
        Refuse(std::string(s) + " is out of range for the column");
      return Value.SetAsSingle(float(d));
    }
    case bftDouble: return Value.SetAsDouble(ParseFloat<double>(s));
    case bftExtended: return Value.SetAsExtended(ParseFloat<long double>(s));
    case bftCurrency: {
      const double d = ParseFloat<double>(s);
      if (std::fabs(d) >= 922337203685477.0) Refuse(std::string(s) + " is out of range for the column");
      // Rounded to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
      return Value.SetAsCurrency(std::round(d * 10000) / 10000);
    }
    case bftLogical: {
      std::string l;
      // Lowercased first, so TRUE and False are accepted as well as 1 and 0.
      for (char c : s) l += char(std::tolower(static_cast<unsigned char>(c)));
      if (l == "true" || l == "1") return Value.SetAsBoolean(true);
      if (l == "false" || l == "0") return Value.SetAsBoolean(false);
      Refuse("\"" + std::string(s) + "\" is not a boolean (true or false)");
    }
    case bftDate: return Value.SetAsZEVDate(ParseDate(s));
    case bftTime: return Value.SetAsZEVTime(ParseTime(s));
    case bftDateTime: {
      const size_t sep = s.find_first_of(" T");
      // The separator has to follow a ten-character date; if there is none, find_first_of returns
      // npos, which fails the same test. The time part may be empty, and ParseTime then refuses
      // it.
      if (sep != 10) Refuse("\"" + std::string(s) + "\" is not a date and time (yyyy-mm-dd hh:mm:ss)");
      return Value.SetAsZEVDateTime({ParseDate(s.substr(0, 10)), ParseTime(s.substr(11))});
    }
    case bftBytes:
    case bftVarBytes:
      if (s.find('\0') != std::string_view::npos) Refuse("holds a NUL byte, which the column cannot store");
      CheckLength(s.size(), Def);
      return Value.SetData(s.data(), int32_t(s.size()), t, true);
    case bftBlob: Blob.assign(s); return;
    case bftClob: {
      const AnsiString a = AnsiOf(TextOf(s));
      // Stored in the ANSI code page, which FormatBlob assumes when it reads the bytes back.
      Blob.assign(a.data(), a.size());
      return;
    }
    case bftWideClob: {
      const UnicodeString w = TextOf(s);
      // Stores the UTF-16 units in memory order, two bytes each, as FormatBlob reads them.
      Blob.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
      return;
    }
    case bftChar:
    case bftVarchar: {
      // ASCII is the same in every ANSI code page.
      if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // For pure ASCII one byte is one character, so the length can be tested and the text
        // stored without any conversion.
        CheckLength(s.size(), Def);
        return Value.SetAsAnsiString(AnsiString(s.data(), s.size()));
      }
      const AnsiString a = AnsiOf(TextOf(s));
      // Measured after the conversion: a character that takes two bytes in UTF-8 may take one in
      // the code page, and the column's size applies to what is stored.
      CheckLength(a.size(), Def);
      return Value.SetAsAnsiString(a);
    }
    case bftWideChar:
    case bftWideVarchar: {
      const UnicodeString w = TextOf(s);
      // Counts UTF-16 units, so a character outside the basic plane takes two of the column's
      // places.
      CheckLength(w.size(), Def);
      return Value.SetAsWideString(w);
    }
    default: Refuse("the column's type cannot be imported");
  }
}

}  // namespace qd4::zevdb
