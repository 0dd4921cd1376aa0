#include "tools/zevsql/ZevsqlFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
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

std::string EscapeText(const std::string& Text) {
  std::string r;
  r.reserve(Text.size());
  for (char c : Text) switch (c) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\\': r += "\\\\"; break;
      default: r += c;
    }
  return r;
}

std::string ValueText(const TABSVariant& v) {
  if (v.IsNull()) return "\\N";
  // Integers print as their digits: the general text conversion gives the
  // same through two conversions and a buffer.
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

void WriteRows(TABSSQLTable& t, std::string& Out) {
  TABSVariant v;
  const int32_t n = t.VisibleFieldCount();
  for (t.First(); !t.Eof(); t.Next()) {
    for (int32_t i = 0; i < n; ++i) {
      if (i) Out += '\t';
      t.GetFieldValue(v, i, false);
      Out += ValueText(v);
    }
    Out += '\n';
  }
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
