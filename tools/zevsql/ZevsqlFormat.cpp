#include "tools/zevsql/ZevsqlFormat.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLResultRows.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4::zevsql {

namespace {

std::string Two(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", v % 100);
  return b;
}

std::string DateText(TDateTime d) {
  uint16_t y, m, day;
  DecodeDate(d, y, m, day);
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u", unsigned(y), unsigned(m), unsigned(day));
  return b;
}

std::string TimeText(TDateTime d) {
  uint16_t h, n, s, ms;
  DecodeTime(d, h, n, s, ms);
  return Two(h) + ":" + Two(n) + ":" + Two(s);
}

std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char b[40];
  // The process never changes its C locale, so the point is ".".
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

std::string Hex(const uint8_t* p, int32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  for (int32_t i = 0; i < n; ++i) {
    r += digits[p[i] >> 4];
    r += digits[p[i] & 15];
  }
  return r;
}

[[noreturn]] void Bad(const std::string& Value, const std::string& Type) {
  throw EArgumentException(Utf8ToUnicode("-P: \"" + Value + "\" is not a " + Type));
}

}  // namespace

namespace {

void AppendEscaped(std::string& Out, const char* P, size_t N) {
  // The runs between characters to escape go out whole.
  size_t from = 0;
  for (size_t i = 0; i < N; ++i) {
    const char* e;
    switch (P[i]) {
      case '\t': e = "\\t"; break;
      case '\n': e = "\\n"; break;
      case '\r': e = "\\r"; break;
      case '\\': e = "\\\\"; break;
      default: continue;
    }
    Out.append(P + from, i - from);
    Out.append(e, 2);
    from = i + 1;
  }
  Out.append(P + from, N - from);
}

void AppendDigits(std::string& Out, unsigned V, int Width) {
  char b[16];
  int n = 0;
  do {
    b[n++] = char('0' + V % 10);
    V /= 10;
  } while (V || n < Width);
  while (n) Out += b[--n];
}

void AppendDate(std::string& Out, TDateTime D) {
  uint16_t y, m, day;
  DecodeDate(D, y, m, day);
  if (y <= 9999 && m <= 99 && day <= 99) {
    // Ten characters in one append: the digits one at a time cost more
    // than the date's decoding.
    char b[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                  char('0' + m / 10),   char('0' + m % 10),       '-',                      char('0' + day / 10),
                  char('0' + day % 10)};
    Out.append(b, sizeof b);
    return;
  }
  AppendDigits(Out, y, 4);
  Out += '-';
  AppendDigits(Out, m, 2);
  Out += '-';
  AppendDigits(Out, day, 2);
}

// A text whose characters are all ASCII appends as it stands (its UTF-8 is
// itself); false, nothing appended, otherwise.
template <typename TChar>
bool AppendAsciiText(std::string& Out, const TChar* P, size_t Max) {
  // One pass finds the end, refuses what is not ASCII and tells a text
  // with nothing to escape (no control character, no backslash), which
  // appends whole.
  size_t n = 0;
  bool plain = true;
  bool ended = false;
  if constexpr (std::is_same_v<TChar, char> && std::endian::native == std::endian::little) {
    // Eight bytes at a time while they lie inside the value: per byte (its
    // low seven bits x, no carry between bytes) x + 0x60 reaches bit 7 from
    // 0x20 on, x + 0x7F from 1 on, and (x ^ '\\') + 0x7F unless it is a
    // backslash; bytes with bit 7 set are not ASCII.
    constexpr uint64_t kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
    while (n + 8 <= Max) {
      uint64_t w;
      std::memcpy(&w, P + n, 8);
      const uint64_t x = w & kLow;
      const uint64_t high = w & kHigh;
      const uint64_t zero = ~(x + kLow) & ~w & kHigh;
      const uint64_t control = ~(x + 0x6060606060606060u) & ~w & kHigh;
      const uint64_t backslash = ~((x ^ 0x5C5C5C5C5C5C5C5Cu) + kLow) & ~w & kHigh;
      // Only the bytes before the first zero (the end) count.
      const uint64_t before = zero ? (zero & -zero) - 1 : ~uint64_t(0);
      if (high & before) return false;
      if ((control | backslash) & before) plain = false;
      if (zero) {
        n += size_t(std::countr_zero(zero) / 8);
        ended = true;
        break;
      }
      n += 8;
    }
  }
  while (!ended && n < Max && P[n]) {
    const uint32_t c = static_cast<uint32_t>(P[n]);
    if (c >= 0x80) return false;
    plain &= c >= 0x20 && c != '\\';
    ++n;
  }
  if constexpr (std::is_same_v<TChar, char>) {
    if (plain) Out.append(P, n);
    else AppendEscaped(Out, P, n);
  } else {
    char b[128];
    for (size_t i = 0; i < n;) {
      size_t k = 0;
      for (; k < sizeof b && i < n; ++k, ++i) b[k] = char(P[i]);
      AppendEscaped(Out, b, k);
    }
  }
  return true;
}

}  // namespace

std::string EscapeText(const std::string& Text) {
  std::string r;
  r.reserve(Text.size());
  AppendEscaped(r, Text.data(), Text.size());
  return r;
}

void AppendValueText(std::string& Out, const TABSVariant& v) {
  if (v.IsNull()) {
    Out += "\\N";
    return;
  }
  // Integers print as their digits: the general text conversion gives the
  // same through two conversions and a buffer.
  if (IsIntegerFieldType(v.DataType())) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v.AsInt64());
    Out.append(b, size_t(r.ptr - b));
    return;
  }
  switch (v.DataType()) {
    case bftDate: AppendDate(Out, v.AsTDate()); return;
    case bftChar:
    case bftVarchar:
      if (AppendAsciiText(Out, reinterpret_cast<const char*>(v.pData()), size_t(v.DataSize()))) return;
      break;
    case bftWideChar:
    case bftWideVarchar:
      if (AppendAsciiText(Out, reinterpret_cast<const char16_t*>(v.pData()), size_t(v.DataSize()) / 2)) return;
      break;
    default: break;
  }
  Out += ValueText(v);
}

std::string ValueText(const TABSVariant& v) {
  if (v.IsNull()) return "\\N";
  if (IsIntegerFieldType(v.DataType())) return std::to_string(v.AsInt64());
  switch (v.DataType()) {
    case bftLogical: return v.AsBoolean() ? "true" : "false";
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: return FloatText(v.AsDouble());
    case bftDate: return DateText(v.AsTDate());
    case bftTime: return TimeText(v.AsTTime());
    case bftDateTime: {
      const TDateTime d = v.AsTDateTime();
      return DateText(d) + " " + TimeText(d);
    }
    case bftBlob:
    case bftBytes:
    case bftVarBytes: return Hex(v.pData(), v.DataSize());
    default: return EscapeText(UnicodeToUtf8(v.AsWideString()));
  }
}

std::string HeaderLine(TABSSQLTable& t) {
  std::string h;
  for (int32_t i = 0; i < t.VisibleFieldCount(); ++i) {
    if (i) h += '\t';
    h += EscapeText(UnicodeToUtf8(t.VisibleFieldDef(i).Name));
  }
  return h + "\n";
}

TRowWriter::TRowWriter() = default;
TRowWriter::~TRowWriter() = default;

void TRowWriter::Write(TABSSQLResultRows& Rows, std::string& Out) {
  const int32_t n = Rows.ColumnCount();
  while (FValues.size() < size_t(n)) FValues.push_back(std::make_unique<TABSVariant>());
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    for (int32_t i = 0; i < n; ++i) {
      if (i) Out += '\t';
      TABSVariant& v = *FValues[size_t(i)];
      Rows.GetValue(v, i);
      AppendValueText(Out, v);
    }
    Out += '\n';
  }
}

void WriteRows(TABSSQLResultRows& Rows, std::string& Out) {
  TRowWriter w;
  w.Write(Rows, Out);
}

void WriteRows(TABSSQLTable& t, std::string& Out) {
  TABSSQLResultRows rows(t);
  WriteRows(rows, Out);
}

bool IsParamType(const std::string& Name) {
  for (const char* t : {"string", "integer", "largeint", "float", "boolean", "date", "datetime", "null"})
    if (Name == t) return true;
  return false;
}

void SetParamValue(TABSSQLParam& p, const std::string& Value, const std::string& Type) {
  const UnicodeString u = Utf8ToUnicode(Value);
  if (Type == "string") {
    p.SetAsWideString(u);
  } else if (Type == "integer") {
    int32_t i;
    if (!TryStrToInt(u, i)) Bad(Value, Type);
    p.SetAsInteger(i);
  } else if (Type == "largeint") {
    int64_t i;
    if (!TryStrToInt64(u, i)) Bad(Value, Type);
    p.SetAsInt64(i);
  } else if (Type == "float") {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(Value.c_str(), &end);
    if (Value.empty() || *end || errno == ERANGE) Bad(Value, Type);
    p.SetAsDouble(d);
  } else if (Type == "boolean") {
    if (Value == "true" || Value == "1")
      p.SetAsBoolean(true);
    else if (Value == "false" || Value == "0")
      p.SetAsBoolean(false);
    else
      Bad(Value, Type);
  } else if (Type == "date" || Type == "datetime") {
    unsigned y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    char tail = 0;
    const bool date = Type == "date";
    const int got = date ? std::sscanf(Value.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail)
                         : std::sscanf(Value.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &m, &d, &h, &n, &s, &tail);
    TDateTime t;
    if (got != (date ? 3 : 6) || !TryEncodeDateTime(int(y), int(m), int(d), int(h), int(n), int(s), 0, t))
      Bad(Value, Type);
    if (date)
      p.SetAsTDate(t);
    else
      p.SetAsTDateTime(t);
  } else {
    p.SetNull();
  }
}

}  // namespace qd4::zevsql
