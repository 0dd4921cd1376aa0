#include "tools/zevsql/ZevsqlFormat.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/core/ABSConverts.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLResultRows.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/records/ABSRecordBuffers.h"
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

// Character I of a text of TChar at P, whatever P's alignment (a wide
// column of a record may lie at an odd offset).
template <typename TChar>
TChar CharAt(const uint8_t* P, size_t I) {
  TChar c;
  std::memcpy(&c, P + I * sizeof(TChar), sizeof c);
  return c;
}

// The N ASCII characters of TChar at P written escaped at D (room for 2N);
// the end.
template <typename TChar>
char* WriteEscaped(char* D, const uint8_t* P, size_t N) {
  for (size_t i = 0; i < N; ++i) {
    const char c = char(CharAt<TChar>(P, i));
    switch (c) {
      case '\t':
        *D++ = '\\';
        *D++ = 't';
        break;
      case '\n':
        *D++ = '\\';
        *D++ = 'n';
        break;
      case '\r':
        *D++ = '\\';
        *D++ = 'r';
        break;
      case '\\':
        *D++ = '\\';
        *D++ = '\\';
        break;
      default: *D++ = c;
    }
  }
  return D;
}

// A text of TChar of at most Max characters at P (it ends at the first
// zero) whose characters are all ASCII written at D (room for 2 Max) as it
// stands, its UTF-8 being itself, escaped where it must be; the end, or
// nullptr for a text with a character outside ASCII.
template <typename TChar>
[[gnu::noinline]] char* WriteAsciiText(char* D, const uint8_t* P, size_t Max) {
  // One pass finds the end, refuses what is not ASCII and copies, telling
  // a text with nothing to escape (no control character, no backslash),
  // which is then done.
  size_t n = 0;
  bool plain = true;
  bool ended = false;
  if constexpr (std::is_same_v<TChar, char> && std::endian::native == std::endian::little) {
    // Eight bytes at a time while they lie inside the value, each word
    // copied whole (the room holds it): per byte (its low seven bits x, no
    // carry between bytes) x + 0x60 reaches bit 7 from 0x20 on, x + 0x7F
    // from 1 on, and (x ^ '\\') + 0x7F unless it is a backslash; bytes with
    // bit 7 set are not ASCII.
    constexpr uint64_t kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
    while (n + 8 <= Max) {
      uint64_t w;
      std::memcpy(&w, P + n, 8);
      std::memcpy(D + n, &w, 8);
      const uint64_t x = w & kLow;
      const uint64_t high = w & kHigh;
      const uint64_t zero = ~(x + kLow) & ~w & kHigh;
      const uint64_t control = ~(x + 0x6060606060606060u) & ~w & kHigh;
      const uint64_t backslash = ~((x ^ 0x5C5C5C5C5C5C5C5Cu) + kLow) & ~w & kHigh;
      // Only the bytes before the first zero (the end) count.
      const uint64_t before = zero ? (zero & -zero) - 1 : ~uint64_t(0);
      if (high & before) return nullptr;
      if ((control | backslash) & before) plain = false;
      if (zero) {
        n += size_t(std::countr_zero(zero) / 8);
        ended = true;
        break;
      }
      n += 8;
    }
  }
  for (; !ended && n < Max; ++n) {
    const uint32_t c = static_cast<uint32_t>(CharAt<TChar>(P, n));
    if (!c) break;
    if (c >= 0x80) return nullptr;
    plain &= c >= 0x20 && c != '\\';
    D[n] = char(c);
  }
  if (plain) return D + n;
  return WriteEscaped<TChar>(D, P, n);
}

template <typename TInt>
[[gnu::noinline]] char* WriteInteger(char* D, const uint8_t* P) {
  TInt v;
  std::memcpy(&v, P, sizeof v);
  return std::to_chars(D, D + 20, int64_t(v)).ptr;
}

// The date of engine day Day (0001-01-01 is day 1, within 1..3652059) as
// YYYY-MM-DD, by the proleptic Gregorian calendar's 400-year eras (days
// counted from a 1 March so that the leap day ends a year).
[[gnu::noinline]] char* WriteDayNumber(char* B, int32_t Day) {
  const uint32_t z = uint32_t(Day) + 305;  // days since 0000-03-01
  const uint32_t era = z / 146097;
  const uint32_t doe = z - era * 146097;
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  const uint32_t d = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t m = mp < 10 ? mp + 3 : mp - 9;
  const uint32_t y = yoe + era * 400 + (m <= 2);
  B[0] = char('0' + y / 1000);
  B[1] = char('0' + y / 100 % 10);
  B[2] = char('0' + y / 10 % 10);
  B[3] = char('0' + y % 10);
  B[4] = '-';
  B[5] = char('0' + m / 10);
  B[6] = char('0' + m % 10);
  B[7] = '-';
  B[8] = char('0' + d / 10);
  B[9] = char('0' + d % 10);
  return B + 10;
}

// Milliseconds since midnight (below a day) as HH:NN:SS.
char* WriteMilliseconds(char* B, int32_t Ms) {
  const int32_t h = Ms / 3600000, n = Ms / 60000 % 60, s = Ms / 1000 % 60;
  B[0] = char('0' + h / 10);
  B[1] = char('0' + h % 10);
  B[2] = ':';
  B[3] = char('0' + n / 10);
  B[4] = char('0' + n % 10);
  B[5] = ':';
  B[6] = char('0' + s / 10);
  B[7] = char('0' + s % 10);
  return B + 8;
}

constexpr int32_t kLastDay = 3652059;  // 9999-12-31

// FloatText at D (room for 32): the conversion to 15 significant digits
// gives what "%.15g" prints, without the formatted output's machinery.
[[gnu::noinline]] char* WriteFloat(char* D, double V) {
  if (!std::isfinite(V)) {
    const std::string t = FloatText(V);
    std::memcpy(D, t.data(), t.size());
    return D + t.size();
  }
  return std::to_chars(D, D + 32, V, std::chars_format::general, 15).ptr;
}

// A stored date-time: the platform's date-time (a double) carries a day
// number of these and its milliseconds exactly, so only their text is
// needed.
[[gnu::noinline]] char* WriteDateTime(char* D, const uint8_t* P) {
  TABSDateTime v;
  std::memcpy(&v, P, 8);
  if (v.Date < 1 || v.Date > kLastDay || v.Time < 0 || v.Time >= kMSecsPerDay) return nullptr;
  D = WriteDayNumber(D, v.Date);
  *D++ = ' ';
  return WriteMilliseconds(D, v.Time);
}

[[gnu::noinline]] char* WriteExtended(char* D, const uint8_t* P) { return WriteFloat(D, double(ReadExtended(P))); }

}  // namespace

std::string EscapeText(const std::string& Text) {
  std::string r;
  r.reserve(Text.size());
  AppendEscaped(r, Text.data(), Text.size());
  return r;
}

TTextOut::~TTextOut() {
  if (FFile) std::fclose(FFile);
}

void TTextOut::Truncate(size_t N) {
  if (N >= FSpilled) {
    FSize = N - FSpilled;
    return;
  }
  // Into the file's part: what follows N there is written over later.
  FSize = 0;
  FSpilled = N;
  if (N == 0 && FFile) {
    // Its room given back; where it is not, nothing past FSpilled is read.
    [[maybe_unused]] const int r = ::ftruncate(fileno(FFile), 0);
  }
}

bool TTextOut::Spill() {
  if (!FFile) FFile = std::tmpfile();
  if (!FFile) return false;
  const int fd = fileno(FFile);
  for (size_t done = 0; done < FSize;) {
    const ssize_t n = ::pwrite(fd, FData.get() + done, FSize - done, off_t(FSpilled + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  FSpilled += FSize;
  FSize = 0;
  return true;
}

bool TTextOut::WriteTo(std::FILE* F) const {
  if (FSpilled) {
    char b[65536];
    const int fd = fileno(FFile);
    for (size_t at = 0; at < FSpilled;) {
      const ssize_t n = ::pread(fd, b, std::min(sizeof b, FSpilled - at), off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || std::fwrite(b, 1, size_t(n), F) != size_t(n)) return false;
      at += size_t(n);
    }
  }
  return std::fwrite(FData.get(), 1, FSize, F) == FSize;
}

char* TTextOut::Grow(size_t N) {
  if (FSpillPast && FSize > 0 && FSize + N > FSpillPast && Spill() && FCap >= N) return FData.get();
  size_t cap = FCap * 2;
  if (cap - FSize < N) cap = FSize + N;
  std::unique_ptr<char[]> b(new char[cap]);
  std::memcpy(b.get(), FData.get(), FSize);
  FData = std::move(b);
  FCap = cap;
  return FData.get() + FSize;
}

char* WriteStoredValueText(char* D, TABSBaseFieldType Type, const uint8_t* P, int32_t Size) {
  // A value shorter than its type reads as the general conversion pads
  // it; those, the texts outside ASCII, dates and times outside the
  // calendar and the BLOB types go the general way.  The writers of the
  // types are kept out of line, so that this dispatch (once a value) needs
  // no frame of its own.
  switch (Type) {
    case bftSignedInt8: return Size < 1 ? nullptr : WriteInteger<int8_t>(D, P);
    case bftSignedInt16: return Size < 2 ? nullptr : WriteInteger<int16_t>(D, P);
    case bftSignedInt32: return Size < 4 ? nullptr : WriteInteger<int32_t>(D, P);
    case bftSignedInt64: return Size < 8 ? nullptr : WriteInteger<int64_t>(D, P);
    case bftUnsignedInt8: return Size < 1 ? nullptr : WriteInteger<uint8_t>(D, P);
    case bftUnsignedInt16: return Size < 2 ? nullptr : WriteInteger<uint16_t>(D, P);
    case bftUnsignedInt32: return Size < 4 ? nullptr : WriteInteger<uint32_t>(D, P);
    case bftChar:
    case bftVarchar: return WriteAsciiText<char>(D, P, size_t(std::max(Size, 0)));
    case bftWideChar:
    case bftWideVarchar: return WriteAsciiText<char16_t>(D, P, size_t(std::max(Size, 0)) / 2);
    case bftDate: {
      int32_t d;
      if (Size < 4) return nullptr;
      std::memcpy(&d, P, 4);
      if (d < 1 || d > kLastDay) return nullptr;
      return WriteDayNumber(D, d);
    }
    case bftTime: {
      int32_t t;
      if (Size < 4) return nullptr;
      std::memcpy(&t, P, 4);
      if (t < 0 || t >= kMSecsPerDay) return nullptr;
      return WriteMilliseconds(D, t);
    }
    case bftDateTime: return Size < 8 ? nullptr : WriteDateTime(D, P);
    case bftLogical: {
      int16_t v;
      if (Size < 2) return nullptr;
      std::memcpy(&v, P, 2);
      if (!v) {
        std::memcpy(D, "false", 5);
        return D + 5;
      }
      std::memcpy(D, "true", 4);
      return D + 4;
    }
    case bftSingle: {
      float v;
      if (Size < 4) return nullptr;
      std::memcpy(&v, P, 4);
      return WriteFloat(D, v);
    }
    case bftDouble:
    case bftCurrency: {  // a currency value is held as a double of its amount
      double v;
      if (Size < 8) return nullptr;
      std::memcpy(&v, P, 8);
      return WriteFloat(D, v);
    }
    case bftExtended: return Size < 10 ? nullptr : WriteExtended(D, P);
    case bftBytes:
    case bftVarBytes: {
      static const char digits[] = "0123456789abcdef";
      for (int32_t i = 0; i < Size; ++i) {
        *D++ = digits[P[i] >> 4];
        *D++ = digits[P[i] & 15];
      }
      return D;
    }
    default: return nullptr;
  }
}

void AppendValueText(TTextOut& Out, const TABSVariant& v) {
  if (v.IsNull()) {
    Out.Append("\\N");
    return;
  }
  if (char* e = WriteStoredValueText(Out.Room(StoredTextRoom(v.DataSize())), v.DataType(), v.pData(), v.DataSize())) {
    Out.Commit(e);
    return;
  }
  Out.Append(ValueText(v));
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

void TRowWriter::Write(TABSSQLResultRows& Rows, TTextOut& Out) {
  const int32_t n = Rows.ColumnCount();
  while (FValues.size() < size_t(n)) FValues.push_back(std::make_unique<TABSVariant>());
  // Rows read from their records give each value's bytes in place: most
  // are written from them, into the room of the whole line asked for once,
  // the rest read as a value first.
  const TABSSQLResultRows::TStoredColumn* stored = Rows.StoredColumns();
  size_t room = 1;
  if (stored)
    for (int32_t i = 0; i < n; ++i) room += StoredTextRoom(stored[i].Size) + 1;
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    if (stored) {
      const uint8_t* r = Rows.Record();
      char* d = Out.Room(room);
      for (int32_t i = 0; i < n; ++i) {
        if (i) *d++ = '\t';
        const TABSSQLResultRows::TStoredColumn& c = stored[i];
        if (IsFieldNull(r, c.NullBit)) {
          *d++ = '\\';
          *d++ = 'N';
          continue;
        }
        if (char* e = WriteStoredValueText(d, c.Type, r + c.Offset, c.Size)) {
          d = e;
          continue;
        }
        Out.Commit(d);
        TABSVariant& v = *FValues[size_t(i)];
        Rows.GetValue(v, i);
        AppendValueText(Out, v);
        d = Out.Room(room);  // the rest of the line needs no more
      }
      *d++ = '\n';
      Out.Commit(d);
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      if (i) Out.Append('\t');
      TABSVariant& v = *FValues[size_t(i)];
      Rows.GetValue(v, i);
      AppendValueText(Out, v);
    }
    Out.Append('\n');
  }
}

void WriteRows(TABSSQLTable& t, std::string& Out) {
  TABSSQLResultRows rows(t);
  TRowWriter w;
  TTextOut text;
  w.Write(rows, text);
  Out.append(text.View());
}

void StatementText(std::string_view Sql, UnicodeString& Text) {
  const size_t n = Sql.size();
  Text.resize(n);
  char16_t* d = Text.data();
  const char* s = Sql.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, the last sixteen again where they overlap the
  // ones before (widening twice gives the same): a byte's top bit marks
  // one outside ASCII; the rest widen by interleaving with zeros.
  if (n >= 16) {
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
      if (i + 16 > n) i = n - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (_mm_movemask_epi8(v)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
      i += 16;
      if (i == n) return;
    }
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      Text = Utf8ToUnicode(Sql);
      return;
    }
    d[i] = c;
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
    if (Value == "true" || Value == "1") p.SetAsBoolean(true);
    else if (Value == "false" || Value == "0") p.SetAsBoolean(false);
    else Bad(Value, Type);
  } else if (Type == "date" || Type == "datetime") {
    unsigned y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    char tail = 0;
    const bool date = Type == "date";
    const int got = date ? std::sscanf(Value.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail)
                         : std::sscanf(Value.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &m, &d, &h, &n, &s, &tail);
    TDateTime t;
    if (got != (date ? 3 : 6) || !TryEncodeDateTime(int(y), int(m), int(d), int(h), int(n), int(s), 0, t))
      Bad(Value, Type);
    if (date) p.SetAsTDate(t);
    else p.SetAsTDateTime(t);
  } else {
    p.SetNull();
  }
}

}  // namespace qd4::zevsql
