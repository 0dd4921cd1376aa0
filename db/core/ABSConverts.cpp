/*
 * Converts raw engine values between base field types and picks the type in which two different
 * types meet. ConvertValue first rejects forbidden pairs through Refused, then Decode turns the
 * bytes into a TSource variant, and Convert dispatches on the kind of source and writes a new
 * block through TOut. Numbers, and dates or times bound for a numeric type, mostly share
 * FromNumber, while text is parsed in FromText. The GetCommon functions convert nothing; a caller
 * uses their answer as the target type for ConvertValue, as the comparison code does. The result
 * block belongs to the caller and goes back to the engine memory manager.
 */
#include "db/core/ABSConverts.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

// The stored form is ten bytes, while Extended in memory may be padded to more, so the size is
// spelled out instead of using sizeof.
Extended ReadExtended(const void* p) {
  Extended v = 0;
  std::memcpy(&v, p, 10);
  return v;
}

void WriteExtended(void* p, Extended v) { std::memcpy(p, &v, 10); }

namespace {

bool IsAnsiText(TABSBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsWideText(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsTextOrClob(TABSBaseFieldType t) { return IsStringFieldType(t) || t == bftClob || t == bftWideClob; }
// A range test, so the unsigned types must stay next to each other in the enum, from the 8-bit to
// the 32-bit one.
bool IsUnsigned(TABSBaseFieldType t) { return t >= bftUnsignedInt8 && t <= bftUnsignedInt32; }

// Every type not listed counts as 8 bytes, so the answer has meaning only for integer types.
int IntWidth(TABSBaseFieldType t) {
  switch (t) {
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16: return 2;
    case bftSignedInt32:
    case bftUnsignedInt32: return 4;
    default: return 8;
  }
}

// Orders the float types by precision so that GetCommonBaseFieldType can pick the wider one.
int FloatRank(TABSBaseFieldType t) { return t == bftSingle ? 1 : t == bftDouble ? 2 : 3; }

[[noreturn]] void Refuse(TABSBaseFieldType from, TABSBaseFieldType to) {
  throw EABSException(ABSErr::CannotCastFromToRefuse, {BaseFieldTypeToSQLName(from), BaseFieldTypeToSQLName(to)});
}

// The decoded source value.
struct TText {
  UnicodeString Wide;  // the text (always set)
  AnsiString Ansi;     // the original bytes when the source is ANSI
  // Tells FromText that Ansi holds the source bytes and can be copied as it is.
  bool FromAnsi = false;
  bool SqlForms = false;  // the YYYY-MM-DD forms apply (ANSI text sources)
  bool Parse64 = false;   // integers parse 64-bit for a bftSignedInt64 target
};
// Each kind of source has a struct of its own, because the variant is searched by type: a date and
// a time are both int32_t and could not be told apart otherwise.
struct TInt {
  int64_t V;
};
struct TFloat {
  Extended V;
};
struct TDate {
  int32_t V;
};
struct TTime {
  int32_t V;
};
struct TLogical {
  int16_t V;
};
struct TCurr {
  double V;
};
using TSource = std::variant<TText, TInt, TFloat, TDate, TTime, TABSDateTime, TLogical, TCurr>;

template <class C>
size_t TermLen(const C* p) {
  size_t n = 0;
  while (p[n]) ++n;
  return n;
}

// The bounded form for data without a terminator; max counts characters, not bytes.
template <class C>
size_t TermLen(const C* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return n;
}

// What ReadStoredInteger does not take is read as four unsigned bytes, so FF FF FF FF becomes
// 4294967295 and not -1.
int64_t ReadInt(const void* d, TABSBaseFieldType t) {
  int64_t v;
  if (ReadStoredInteger(d, t, v)) return v;
  uint32_t u;
  std::memcpy(&u, d, 4);
  return u;
}

Extended ReadFloat(const void* d, TABSBaseFieldType t) {
  if (t == bftSingle) {
    float v;
    std::memcpy(&v, d, 4);
    return v;
  }
  if (t == bftDouble) {
    double v;
    std::memcpy(&v, d, 8);
    return v;
  }
  return ReadExtended(d);
}

template <class T>
T Get(const void* d) {
  T v;
  std::memcpy(&v, d, sizeof v);
  return v;
}

// Reads the bytes by the source type. The target type matters only for a CLOB, whose bytes are
// kept past a zero when it goes to ANSI text, and for the error raised on a type that cannot be
// read.
TSource Decode(const void* d, int32_t size, TABSBaseFieldType from, TABSBaseFieldType to) {
  switch (from) {
    case bftChar:
    case bftVarchar:
    case bftClob: {
      TText t;
      const char* p = static_cast<const char*>(d);
      size_t n;
      // A CLOB's block has no terminator: its size (-1: unknown) bounds it.
      if (from == bftClob && IsAnsiText(to) && size >= 0) n = size_t(size);  // a CLOB of known size keeps every byte
      else if (from == bftClob && size >= 0) n = TermLen(p, size_t(size));
      else n = TermLen(p);
      t.Ansi.assign(p, n);
      t.Wide = AnsiToUnicode(t.Ansi);
      t.FromAnsi = true;
      t.SqlForms = from != bftClob;
      t.Parse64 = from != bftClob;
      return t;
    }
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob: {
      TText t;
      const char16_t* p = static_cast<const char16_t*>(d);
      // size is in bytes and TermLen counts two-byte characters, hence the division: a size of 10
      // allows at most 5 characters.
      size_t n = from == bftWideClob && size >= 0 ? TermLen(p, size_t(size) / 2) : TermLen(p);
      t.Wide.assign(p, n);
      t.Parse64 = from != bftWideClob;
      return t;
    }
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: return TInt{ReadInt(d, from)};
    case bftSingle:
    case bftDouble:
    case bftExtended: return TFloat{ReadFloat(d, from)};
    case bftDate: return TDate{Get<int32_t>(d)};
    case bftTime: return TTime{Get<int32_t>(d)};
    case bftDateTime: return Get<TABSDateTime>(d);
    case bftLogical: return TLogical{Get<int16_t>(d)};
    case bftCurrency: return TCurr{Get<double>(d)};
    default: Refuse(from, to);
  }
}

// The result block under construction.
struct TOut {
  void* P = nullptr;
  int32_t Size = 0;
  ~TOut() {
    if (P) EngineMemoryManager().FreeMem(P);
  }
  // Gives the block away; without clearing P the destructor would free what the caller now holds.
  void* Take() {
    void* r = P;
    P = nullptr;
    return r;
  }
  // Call it once per TOut, since a second call would overwrite P without freeing the first block.
  // Only n of the total bytes are copied, so the terminator reserved by PutAnsi and PutWide relies
  // on AllocMem returning zeroed memory.
  void Bytes(const void* src, size_t n, size_t total) {
    P = EngineMemoryManager().AllocMem(int64_t(total));
    std::memcpy(P, src, n);
    Size = int32_t(total);
  }
};

// The size includes the terminator: "abc" takes 4 bytes here and 8 in PutWide.
void PutAnsi(TOut& o, AnsiStringView s) { o.Bytes(s.data(), s.size(), s.size() + 1); }
void PutWide(TOut& o, UnicodeStringView s) { o.Bytes(s.data(), s.size() * 2, (s.size() + 1) * 2); }

// Out-of-range values wrap instead of failing: 300 written to an 8-bit type keeps the low byte,
// 44.
void PutInt(TOut& o, TABSBaseFieldType t, int64_t v) {
  // Cut to the target width (little-endian: the low bytes).
  o.Bytes(&v, size_t(IntWidth(t)), size_t(IntWidth(t)));
}

void PutFloat(TOut& o, TABSBaseFieldType t, Extended v) {
  if (t == bftSingle) {
    float f = float(v);
    o.Bytes(&f, 4, 4);
  } else if (t == bftDouble) {
    double f = double(v);
    o.Bytes(&f, 8, 8);
  } else {
    o.Bytes(&v, 10, 10);
  }
}

// Copies the object's bytes as they are, so T has to be the exact stored type; that is why the
// callers cast to int16_t, int32_t or double.
template <class T>
void Put(TOut& o, const T& v) {
  o.Bytes(&v, sizeof v, sizeof v);
}

void PutText(TOut& o, TABSBaseFieldType to, const UnicodeString& s) {
  if (IsAnsiText(to)) PutAnsi(o, UnicodeToAnsi(s));
  else PutWide(o, s);
}

// Cuts toward zero, so -2.7 gives -2. The test is written as a negated "less than" so that NaN,
// for which every comparison is false, is rejected along with values of 2^63 and beyond.
int64_t TruncChecked(Extended v) {
  if (!(std::fabs(v) < 9223372036854775808.0L)) throw EInvalidOp(u"Invalid floating point operation");
  return int64_t(v);
}

UnicodeString ConvertFail(const UnicodeString& s, const char16_t* kind) {
  return u"'" + s + u"' is not a valid " + kind;
}

// Copies the current global settings on each call and forces a dot, so that numbers in text parse
// alike in every locale. The copy is per thread, and the reference shows new contents after the
// next call on the same thread.
const TFormatSettings& DotSettings() {
  thread_local TFormatSettings fs;
  fs = FormatSettings();
  fs.DecimalSeparator = u'.';
  return fs;
}

void FromText(TOut& o, const TText& t, TABSBaseFieldType to) {
  const UnicodeString& s = t.Wide;
  if (IsAnsiText(to)) {
    // ANSI to ANSI copies the original bytes; a detour through wide text could change characters
    // that the code page cannot map back.
    if (t.FromAnsi) PutAnsi(o, t.Ansi);
    else PutAnsi(o, UnicodeToAnsi(s));
    return;
  }
  if (IsWideText(to)) return PutWide(o, s);
  if (IsIntegerFieldType(to)) {
    int64_t v;
    // Only a 64-bit target with a non-CLOB source is parsed in 64 bits. Everything else must fit
    // 32 bits, and PutInt then narrows it: "70000" for a 16-bit target is stored as 4464.
    if (to == bftSignedInt64 && t.Parse64) {
      if (!TryStrToInt64(s, v)) throw EConvertError(ConvertFail(s, u"integer value"));
    } else {
      int32_t v32;
      if (!TryStrToInt(s, v32)) throw EConvertError(ConvertFail(s, u"integer value"));
      v = v32;
    }
    return PutInt(o, to, v);
  }
  if (IsFloatFieldType(to)) {
    Extended v;
    if (!TryStrToFloat(s, v, DotSettings())) throw EConvertError(ConvertFail(s, u"floating point value"));
    return PutFloat(o, to, v);
  }
  TDateTime dt = 0;
  switch (to) {
    case bftDate:
      // The SQL forms are tried first and the locale's own date format last; an error is raised
      // only when each form that applies has failed.
      if (!(t.SqlForms && (TryParseSQLDateTime(s, dt) || TryParseSQLDate(s, dt))) && !TryStrToDate(s, dt))
        throw EConvertError(ConvertFail(s, u"date"));
      return Put(o, int32_t(TDateToZEVDate(dt)));
    case bftTime:
      if (!(t.SqlForms && TryParseSQLTime(s, dt)) && !TryStrToTime(s, dt)) throw EConvertError(ConvertFail(s, u"time"));
      return Put(o, TTimeToZEVTime(dt));
    case bftDateTime: {
      if (!(t.SqlForms && (TryParseSQLDateTime(s, dt) || TryParseSQLDate(s, dt))) && !TryStrToDateTime(s, dt))
        throw EConvertError(ConvertFail(s, u"date and time"));
      TABSDateTime v;
      TDateTimeToZEVDateTime(v, dt);
      return Put(o, v);
    }
    case bftBlob:
      // The block written for a BLOB includes the terminator in its size, as for text.
      if (t.FromAnsi) return PutAnsi(o, t.Ansi);
      return PutWide(o, s);
    // Only "1" and "true" in any letter case give true, stored as -1. Any other text, an empty one
    // included, is false and raises no error.
    case bftLogical: {
      UnicodeString up = s;
      for (char16_t& c : up)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      return Put(o, int16_t(up == u"1" || up == u"TRUE" ? -1 : 0));
    }
    case bftCurrency: {
      Currency c;
      if (!TryStrToCurr(s, c)) throw EConvertError(ConvertFail(s, u"currency value"));
      // Currency holds a scaled integer, while the engine stores a plain double, so the scale is
      // divided out.
      return Put(o, double(c.Value) / Currency::CurrencyScale);
    }
    default: return;
  }
}

// Integer, float and currency sources share one path by value.
void FromNumber(TOut& o, Extended f, int64_t i, bool isInt, TABSBaseFieldType to) {
  // i counts when isInt is set and f otherwise. Keeping both lets a 64-bit integer reach text or
  // an integer target without passing through floating point.
  if (IsStringFieldType(to)) return PutText(o, to, isInt ? IntToStr(i) : FloatToStr(f));
  if (IsIntegerFieldType(to)) return PutInt(o, to, isInt ? i : TruncChecked(f));
  if (IsFloatFieldType(to)) return PutFloat(o, to, isInt ? Extended(i) : f);
  switch (to) {
    case bftCurrency: return Put(o, isInt ? double(i) : double(f));
    case bftLogical: {
      bool nonZero = isInt ? i != 0 : f != 0;
      return Put(o, int16_t(nonZero ? -1 : 0));
    }
    case bftDate: return Put(o, int32_t(isInt ? i : TruncChecked(f)));
    case bftTime: return Put(o, int32_t(isInt ? i : TruncChecked(f) % kMSecsPerDay));
    case bftDateTime:
      if (isInt) return Put(o, TABSDateTime{int32_t(i), 0});
      // The whole part is the day and the fraction a share of the day in milliseconds: 2.5 gives
      // day 2 and half of kMSecsPerDay.
      return Put(o, TABSDateTime{int32_t(TruncChecked(f)), int32_t(TruncChecked((f - std::trunc(f)) * kMSecsPerDay))});
    default: return;
  }
}

// Decides on the types alone, before any data is read. CLOBs may be a source but not a target, and
// binary types may not be a source at all.
bool Refused(TABSBaseFieldType from, TABSBaseFieldType to) {
  switch (to) {
    case bftUnknown:
    case bftClob:
    case bftWideClob:
    case bftBytes:
    case bftVarBytes:
    case bftBFile: return true;
    default: break;
  }
  switch (from) {
    case bftUnknown:
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
    case bftBFile: return true;
    default: break;
  }
  // Catches type codes outside the enum, which the two switches let through.
  if (from >= kBaseFieldTypeCount || to >= kBaseFieldTypeCount) return true;
  // Only text and CLOBs can become a BLOB.
  if (to == bftBlob && !IsTextOrClob(from)) return true;
  if (IsDateTimeFieldType(to) && (from == bftLogical || from == bftCurrency)) return true;
  if (to == bftCurrency && from == bftLogical) return true;
  return false;
}

void Convert(TOut& o, const TSource& src, TABSBaseFieldType to) {
  if (auto* t = std::get_if<TText>(&src)) return FromText(o, *t, to);
  if (auto* i = std::get_if<TInt>(&src)) return FromNumber(o, Extended(i->V), i->V, true, to);
  if (auto* f = std::get_if<TFloat>(&src)) return FromNumber(o, f->V, 0, false, to);
  if (auto* c = std::get_if<TCurr>(&src)) {
    // Currency text is written by CurrToStr; all other targets treat the amount as a float, so an
    // integer target drops the decimals.
    if (IsStringFieldType(to)) return PutText(o, to, CurrToStr(FloatToCurr(c->V)));
    return FromNumber(o, c->V, 0, false, to);
  }
  if (auto* l = std::get_if<TLogical>(&src)) {
    bool b = l->V != 0;
    if (IsStringFieldType(to)) return PutText(o, to, b ? u"True" : u"False");
    if (IsIntegerFieldType(to)) return PutInt(o, to, b ? 1 : 0);
    if (IsFloatFieldType(to)) return PutFloat(o, to, b ? 1 : 0);
    // Reached only for a logical target, because Refused has already turned away dates, currency
    // and BLOBs for a logical source.
    return Put(o, l->V);  // bftLogical: the bits unchanged
  }
  if (auto* d = std::get_if<TDate>(&src)) {
    int32_t v = d->V;
    // The empty date marker becomes empty text instead of being formatted as a day.
    if (IsStringFieldType(to)) return PutText(o, to, v == kEmptyZEVDate ? u"" : DateToStr(ZEVDateToTDate(v)));
    switch (to) {
      case bftDate: return Put(o, v);
      case bftTime: return Put(o, int32_t(v % kMSecsPerDay));
      case bftDateTime: return Put(o, TABSDateTime{v, 0});
      case bftLogical: return Put(o, int16_t(v != kEmptyZEVDate ? -1 : 0));
      default: return FromNumber(o, v, v, true, to);
    }
  }
  if (auto* tm = std::get_if<TTime>(&src)) {
    int32_t v = tm->V;
    // A time of 0 counts as empty, so midnight also gives empty text.
    if (IsStringFieldType(to)) return PutText(o, to, v == 0 ? u"" : TimeToStr(ZEVTimeToTTime(v)));
    switch (to) {
      case bftDate:
      case bftTime: return Put(o, v);
      // The empty date marker records that there is no day, and the text conversion below then
      // shows only the time.
      case bftDateTime: return Put(o, TABSDateTime{kEmptyZEVDate, v});
      case bftLogical: return Put(o, int16_t(v != 0 ? -1 : 0));
      default: return FromNumber(o, v, v, true, to);
    }
  }
  const TABSDateTime& dt = std::get<TABSDateTime>(src);
  if (IsStringFieldType(to)) {
    if (dt.Date == kEmptyZEVDate)  // a time without a date shows as a time
      return PutText(o, to, dt.Time == 0 ? u"" : TimeToStr(ZEVTimeToTTime(dt.Time)));
    return PutText(o, to, DateTimeToStr(ZEVDateTimeToTDateTime(dt)));
  }
  // Day number plus the elapsed share of the day, with an empty date counting as 0: day 10 at noon
  // gives 10.5. Used for the currency and float targets.
  Extended f = Extended(dt.Date == kEmptyZEVDate ? 0 : dt.Date) + (dt.Time == 0 ? 0 : Extended(dt.Time) / kMSecsPerDay);
  switch (to) {
    case bftDate: return Put(o, dt.Date);
    case bftTime: return Put(o, dt.Time);
    case bftDateTime: return Put(o, dt);
    case bftLogical: return Put(o, int16_t(dt.Date != kEmptyZEVDate || dt.Time != 0 ? -1 : 0));
    // Rounded to four decimals, so 10.123456 becomes 10.1235.
    case bftCurrency: return Put(o, double(RoundTo(f, -4)));
    default:
      if (IsIntegerFieldType(to)) return PutInt(o, to, dt.Date);
      return PutFloat(o, to, f);
  }
}

}  // namespace

// Returns a new block that the caller releases with EngineMemoryManager().FreeMem, as TSide does
// in the comparison code. NewSize is set only on success.
void* ConvertValue(const void* Data, int32_t Size, TABSBaseFieldType FromType, TABSBaseFieldType ToType,
                   int32_t& NewSize) {
  // Stands outside the try block so that a forbidden pair keeps its own error code.
  if (Refused(FromType, ToType)) Refuse(FromType, ToType);
  TOut out;
  try {
    Convert(out, Decode(Data, Size, FromType, ToType), ToType);
  } catch (const std::exception& e) {
    // Parse and range errors are replaced by one engine error that names both types; the detailed
    // text is dropped. A block already allocated is freed by TOut's destructor.
    throw EABSException(ABSErr::CannotCastFromToConvertValue,
                        {BaseFieldTypeToSQLName(FromType), BaseFieldTypeToSQLName(ToType)});
  }
  NewSize = out.Size;
  return out.Take();
}

// Works through the pairs from special to general: excluded types, text, integers, floats,
// logical, currency, dates. Later branches rely on the earlier ones having returned. bftUnknown
// means that the two types have no common type.
TABSBaseFieldType GetCommonBaseFieldType(TABSBaseFieldType T1, TABSBaseFieldType T2, bool ForComparison) {
  auto excluded = [](TABSBaseFieldType t) {
    return t == bftUnknown || t == bftBlob || t == bftBytes || t == bftVarBytes || t == bftBFile ||
           t >= kBaseFieldTypeCount;
  };
  if (excluded(T1) || excluded(T2)) return bftUnknown;
  bool text1 = IsTextOrClob(T1), text2 = IsTextOrClob(T2);
  bool clob1 = T1 == bftClob || T1 == bftWideClob, clob2 = T2 == bftClob || T2 == bftWideClob;
  // A CLOB meets only text or another CLOB, so comparing one with a number or a date is refused.
  if ((clob1 && !text2) || (clob2 && !text1)) return bftUnknown;
  if (text1 && text2) {
    // Rows and columns: bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftClob, bftWideClob.
    static const TABSBaseFieldType kText[6][6] = {
        {bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftChar, bftWideChar},
        {bftWideChar, bftWideChar, bftWideChar, bftWideVarchar, bftWideChar, bftWideChar},
        {bftVarchar, bftWideChar, bftVarchar, bftWideVarchar, bftVarchar, bftWideVarchar},
        {bftWideVarchar, bftWideVarchar, bftWideVarchar, bftWideVarchar, bftWideVarchar, bftWideVarchar},
        {bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftChar, bftWideChar},
        {bftWideChar, bftWideChar, bftWideVarchar, bftWideVarchar, bftWideChar, bftWideChar},
    };
    // Maps the enum to a table index: the four string types, numbered from 1, give 0 to 3, bftClob
    // gives 4 and bftWideClob 5. Renumbering or reordering these types breaks the lookup.
    auto idx = [](TABSBaseFieldType t) { return t <= bftWideVarchar ? int(t) - 1 : int(t) - bftClob + 4; };
    return kText[idx(T1)][idx(T2)];
  }
  if (text1 || text2) {
    TABSBaseFieldType text = text1 ? T1 : T2, other = text1 ? T2 : T1;
    // In a comparison the text is read as a date or time, so that the order follows the calendar;
    // otherwise the date is turned into text.
    if (IsDateTimeFieldType(other)) return ForComparison ? other : text;
    // Numbers turn into text even for a comparison, so 10 against '9' is compared as "10" with "9"
    // and sorts lower.
    return text;
  }
  bool int1 = IsIntegerFieldType(T1), int2 = IsIntegerFieldType(T2);
  bool flt1 = IsFloatFieldType(T1), flt2 = IsFloatFieldType(T2);
  bool date1 = IsDateTimeFieldType(T1), date2 = IsDateTimeFieldType(T2);
  if (int1 && int2) {
    if (T1 == bftSignedInt64 || T2 == bftSignedInt64) return bftSignedInt64;
    // With equal signedness the wider type holds both values; 64-bit has already returned above.
    if (IsUnsigned(T1) == IsUnsigned(T2)) return IntWidth(T1) >= IntWidth(T2) ? T1 : T2;
    TABSBaseFieldType s = IsUnsigned(T1) ? T2 : T1, u = IsUnsigned(T1) ? T1 : T2;
    // A wider signed type holds every value of the unsigned one: signed 32-bit with unsigned
    // 16-bit stays signed 32-bit.
    if (IntWidth(s) > IntWidth(u)) return s;
    // Otherwise the next wider signed type is needed: signed 16-bit with unsigned 16-bit gives
    // signed 32-bit, and unsigned 32-bit gives 64-bit.
    return u == bftUnsignedInt8 ? bftSignedInt16 : u == bftUnsignedInt16 ? bftSignedInt32 : bftSignedInt64;
  }
  // The float type wins whatever the integer's width, so a large 64-bit integer can lose digits
  // when it meets a bftSingle.
  if ((int1 && flt2) || (flt1 && int2)) return flt1 ? T1 : T2;
  if (flt1 && flt2) return FloatRank(T1) >= FloatRank(T2) ? T1 : T2;
  if (T1 == bftLogical || T2 == bftLogical) {
    TABSBaseFieldType other = T1 == bftLogical ? T2 : T1;
    if (other == bftLogical) return bftLogical;
    // The logical side then counts as a number, where Convert gives 1 for true and 0 for false.
    if (IsIntegerFieldType(other) || IsFloatFieldType(other)) return other;
    return bftUnknown;
  }
  if (T1 == bftCurrency || T2 == bftCurrency) {
    TABSBaseFieldType other = T1 == bftCurrency ? T2 : T1;
    if (other == bftCurrency || IsIntegerFieldType(other)) return bftCurrency;
    if (IsFloatFieldType(other)) return T1 == bftCurrency ? T2 : bftCurrency;
    return bftUnknown;
  }
  // A date with a time, or either with a date-time, meets in bftDateTime, which has room for both
  // parts.
  if (date1 && date2) return T1 == T2 ? T1 : bftDateTime;
  if (date1 || date2) return date1 ? T1 : T2;  // with an integer or a float
  return bftUnknown;
}

TABSAdvancedFieldType GetCommonAdvancedFieldType(TABSAdvancedFieldType Type1, TABSAdvancedFieldType Type2,
                                                 bool ForComparison) {
  TABSBaseFieldType b1 = AdvancedToBaseFieldType(Type1), b2 = AdvancedToBaseFieldType(Type2);
  TABSBaseFieldType c = GetCommonBaseFieldType(b1, b2, ForComparison);
  // Returns the caller's own advanced type when its base type is the common one, with Type1
  // winning a tie. Mapping back from the base type is the last resort, used when neither side
  // already has it.
  if (c == b1) return Type1;
  if (c == b2) return Type2;
  return BaseToAdvancedFieldType(c);
}

}  // namespace qd4
