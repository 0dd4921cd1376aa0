#include "script/fs_isysrtti.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <string_view>

#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MaskText.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_imembers.h"
#include "script/fs_imessages.h"
#include "script/fs_itools.h"

namespace qd4 {

using namespace std::string_view_literals;

namespace {

TfsShowMessageProc& ShowMessageProc() {
  static TfsShowMessageProc p;
  return p;
}

std::mt19937_64& Rng() {
  static std::mt19937_64 r(5489u);
  return r;
}

using TDispatch = Variant (TfsSysFunctions::*)(TObject*, TClass, const UnicodeString&, TfsMethodHelper*);

// Numbers for the mathematics functions: an integer or a numeric text counts too.
double Num(const Variant& v) { return (v * Variant(1.0)).AsDouble(); }

Variant DateValue(TDateTime d) { return Variant::FromDate(d); }

uint16_t AsWord(const Variant& v) { return static_cast<uint16_t>(v.AsInt64() & 0xFFFF); }

}  // namespace

void SetfsShowMessageProc(TfsShowMessageProc proc) { ShowMessageProc() = std::move(proc); }

TfsSysFunctions::TfsSysFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript* s = AScript;
  struct TTypeEntry {
    const char16_t* Name;
    TfsVarType Kind;
  };
  static const TTypeEntry types[] = {
      {u"Byte", fvtInt},        {u"Word", fvtInt},      {u"Integer", fvtInt},    {u"Int64", fvtInt64},
      {u"Longint", fvtInt},     {u"Cardinal", fvtInt},  {u"TColor", fvtInt},     {u"TAlphaColor", fvtInt},
      {u"Boolean", fvtBool},    {u"Real", fvtFloat},    {u"Single", fvtFloat},   {u"Double", fvtFloat},
      {u"Extended", fvtFloat},  {u"Currency", fvtFloat}, {u"TDate", fvtFloat},   {u"TTime", fvtFloat},
      {u"TDateTime", fvtFloat}, {u"Char", fvtChar},     {u"String", fvtString},  {u"Variant", fvtVariant},
      {u"Pointer", fvtVariant}, {u"Array", fvtArray},   {u"Constructor", fvtConstructor},
  };
  for (const TTypeEntry& t : types) s->AddType(t.Name, t.Kind);

  s->AddConst(u"True", u"Boolean", true);
  s->AddConst(u"False", u"Boolean", false);
  s->AddConst(u"nil", u"Variant", 0);
  s->AddConst(u"Null", u"Variant", Null());

  s->Add(u"__StringHelper", new TfsStringHelper);
  s->Add(u"__ArrayHelper", new TfsArrayHelper(u"__ArrayHelper", -1, fvtVariant, u""));

  s->AddVariable(u"ExceptionClassName", u"String", UnicodeString());
  s->AddVariable(u"ExceptionMessage", u"String", UnicodeString());

  struct TFunc {
    const char16_t* Syntax;
    TDispatch Handler;
    const UnicodeString* Category;
  };
  using T = TfsSysFunctions;
  const TFunc funcs[] = {
      // conversions
      {u"function IntToStr(i: Integer): String", &T::DispatchToStr, &FCatConv},
      {u"function FloatToStr(e: Extended): String", &T::DispatchToStr, &FCatConv},
      {u"function DateToStr(e: Extended): String", &T::DispatchToStr, &FCatConv},
      {u"function TimeToStr(e: Extended): String", &T::DispatchToStr, &FCatConv},
      {u"function DateTimeToStr(e: Extended): String", &T::DispatchToStr, &FCatConv},
      {u"function BoolToStr(B: Boolean): string;", &T::DispatchToStr, &FCatConv},
      {u"function VarToStr(v: Variant): String", &T::DispatchOther, &FCatConv},
      {u"function StrToInt(s: String): Integer", &T::DispatchFromStr, &FCatConv},
      {u"function StrToInt64(s: String): Int64", &T::DispatchFromStr, &FCatConv},
      {u"function StrToFloat(s: String): Extended", &T::DispatchFromStr, &FCatConv},
      {u"function StrToDate(s: String): Extended", &T::DispatchFromStr, &FCatConv},
      {u"function StrToTime(s: String): Extended", &T::DispatchFromStr, &FCatConv},
      {u"function StrToDateTime(s: String): Extended", &T::DispatchFromStr, &FCatConv},
      {u"function StrToBool(const S: string): Boolean;", &T::DispatchFromStr, &FCatConv},
      // formatting
      {u"function Format(Fmt: String; Args: array): String", &T::DispatchFormat, &FCatFormat},
      {u"function FormatFloat(Fmt: String; Value: Extended): String", &T::DispatchFormat, &FCatFormat},
      {u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", &T::DispatchFormat, &FCatFormat},
      {u"function FormatMaskText(EditMask: string; Value: string): string", &T::DispatchFormat, &FCatFormat},
      // dates
      {u"function EncodeDate(Year, Month, Day: Word): TDateTime", &T::DispatchDate, &FCatDate},
      {u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", &T::DispatchDate, &FCatDate},
      {u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", &T::DispatchDate, &FCatDate},
      {u"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", &T::DispatchDate, &FCatDate},
      {u"function Date: TDateTime", &T::DispatchDate, &FCatDate},
      {u"function Time: TDateTime", &T::DispatchDate, &FCatDate},
      {u"function Now: TDateTime", &T::DispatchDate, &FCatDate},
      {u"function DayOfWeek(aDate: TDateTime): Integer", &T::DispatchDate, &FCatDate},
      {u"function IsLeapYear(Year: Word): Boolean", &T::DispatchDate, &FCatDate},
      {u"function DaysInMonth(nYear, nMonth: Integer): Integer", &T::DispatchDate, &FCatDate},
      // strings
      {u"function Length(s: Variant): Integer", &T::DispatchString, &FCatStr},
      {u"function Copy(s: String; from, count: Integer): String", &T::DispatchString, &FCatStr},
      {u"function Pos(substr, s: String): Integer", &T::DispatchString, &FCatStr},
      {u"procedure Delete(var s: String; from, count: Integer)", &T::DispatchString, &FCatStr},
      {u"procedure DeleteStr(var s: String; from, count: Integer)", &T::DispatchString, &FCatStr},
      {u"procedure Insert(s: String; var s2: String; pos: Integer)", &T::DispatchString, &FCatStr},
      {u"function Uppercase(s: String): String", &T::DispatchString, &FCatStr},
      {u"function Lowercase(s: String): String", &T::DispatchString, &FCatStr},
      {u"function Trim(s: String): String", &T::DispatchString, &FCatStr},
      {u"function NameCase(s: String): String", &T::DispatchString, &FCatStr},
      {u"function CompareText(s, s1: String): Integer", &T::DispatchString, &FCatStr},
      {u"function Chr(i: Integer): Char", &T::DispatchString, &FCatStr},
      {u"function Ord(ch: Char): Integer", &T::DispatchString, &FCatStr},
      {u"procedure SetLength(var S: Variant; L: Integer)", &T::DispatchString, &FCatStr},
      // mathematics
      {u"function Round(e: Extended): Integer", &T::DispatchMath, &FCatMath},
      {u"function Trunc(e: Extended): Integer", &T::DispatchMath, &FCatMath},
      {u"function Int(e: Extended): Integer", &T::DispatchMath, &FCatMath},
      {u"function Frac(X: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Sqrt(e: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Abs(e: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Sin(e: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Cos(e: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function ArcTan(X: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Tan(X: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Exp(X: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Ln(X: Extended): Extended", &T::DispatchMath, &FCatMath},
      {u"function Pi: Extended", &T::DispatchMath, &FCatMath},
      // other
      {u"procedure Inc(var i: Integer; incr: Integer = 1)", &T::DispatchOther, &FCatOther},
      {u"procedure Dec(var i: Integer; decr: Integer = 1)", &T::DispatchOther, &FCatOther},
      {u"procedure RaiseException(Param: String)", &T::DispatchOther, &FCatOther},
      {u"procedure ShowMessage(Msg: Variant)", &T::DispatchOther, &FCatOther},
      {u"procedure Randomize", &T::DispatchOther, &FCatOther},
      {u"function Random: Extended", &T::DispatchOther, &FCatOther},
      {u"function ValidInt(cInt: String): Boolean", &T::DispatchOther, &FCatOther},
      {u"function ValidFloat(cFlt: String): Boolean", &T::DispatchOther, &FCatOther},
      {u"function ValidDate(cDate: String): Boolean", &T::DispatchOther, &FCatOther},
      {u"function ExtractFilePath(const FileName: string): string;", &T::DispatchOther, &FCatOther},
      {u"function CreateOleObject(ClassName: String): Variant", &T::DispatchOther, &FCatOther},
      {u"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", &T::DispatchOther, &FCatOther},
      {u"function VarType(V: Variant): Integer", &T::DispatchOther, &FCatOther},
  };
  for (const TFunc& f : funcs) {
    TDispatch h = f.Handler;
    s->AddMethod(
        f.Syntax,
        TfsCallMethodNewEvent([this, h](TObject* i, TClass c, const UnicodeString& n, TfsMethodHelper* m) {
          return (this->*h)(i, c, n, m);
        }),
        *f.Category);
  }

  struct TCode {
    const char16_t* Name;
    int Value;
  };
  static const TCode codes[] = {
      {u"varEmpty", 0},     {u"varNull", 1},      {u"varSmallint", 2},  {u"varInteger", 3},
      {u"varSingle", 4},    {u"varDouble", 5},    {u"varCurrency", 6},  {u"varDate", 7},
      {u"varOleStr", 8},    {u"varDispatch", 9},  {u"varError", 10},    {u"varBoolean", 11},
      {u"varVariant", 12},  {u"varUnknown", 13},  {u"varShortInt", 16}, {u"varByte", 17},
      {u"varWord", 18},     {u"varLongWord", 19}, {u"varInt64", 20},    {u"varStrArg", 72},
      {u"varString", 256},  {u"varAny", 257},     {u"varTypeMask", 4095}, {u"varArray", 8192},
      {u"varByRef", 16384},
  };
  for (const TCode& c : codes) s->AddConst(c.Name, u"Integer", c.Value);
}

Variant TfsSysFunctions::DispatchToStr(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  const Variant& a = c->VParam(0);
  if (n == u"INTTOSTR"sv) return Int64ToStr(a.AsInt64());
  if (n == u"FLOATTOSTR"sv) return FloatToStr(a.AsDouble());
  if (n == u"DATETOSTR"sv) return DateToStr(a.AsDouble());
  if (n == u"TIMETOSTR"sv) return TimeToStr(a.AsDouble());
  if (n == u"DATETIMETOSTR"sv) return DateTimeToStr(a.AsDouble());
  if (n == u"BOOLTOSTR"sv) return UnicodeString(a.AsBoolean() ? u"-1" : u"0");
  return Variant(0);
}

Variant TfsSysFunctions::DispatchFromStr(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  UnicodeString s = VarToStr(c->GetVParam(0));
  if (n == u"STRTOINT"sv) return Variant(int32_t(StrToInt(s)));
  if (n == u"STRTOINT64"sv) return Variant(int64_t(StrToInt64(s)));
  if (n == u"STRTOFLOAT"sv) return Variant(double(StrToFloat(s)));
  if (n == u"STRTODATE"sv) return DateValue(StrToDate(s));
  if (n == u"STRTOTIME"sv) return DateValue(StrToTime(s));
  if (n == u"STRTODATETIME"sv) return DateValue(StrToDateTime(s));
  if (n == u"STRTOBOOL"sv) return VarAsType(Variant(s), varBoolean);
  return Variant(0);
}

Variant TfsSysFunctions::DispatchFormat(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  UnicodeString fmt = VarToStr(c->GetVParam(0));
  Variant a = c->GetVParam(1);
  if (n == u"FORMAT"sv) {
    Variant args = a.IsArray() ? a : VarArrayOf({a});
    std::vector<TFormatArg> list = VariantArrayToConstArray(args);
    return Format(fmt, std::span<const TFormatArg>(list));
  }
  if (n == u"FORMATFLOAT"sv) return FormatFloat(fmt, Num(a));
  if (n == u"FORMATDATETIME"sv) return FormatDateTime(fmt, a.AsDouble());
  if (n == u"FORMATMASKTEXT"sv) return FormatMaskText(fmt, VarToStr(a));
  return Variant(0);
}

Variant TfsSysFunctions::DispatchDate(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  if (n == u"ENCODEDATE"sv)
    return DateValue(EncodeDate(AsWord(c->GetVParam(0)), AsWord(c->GetVParam(1)), AsWord(c->GetVParam(2))));
  if (n == u"DECODEDATE"sv) {
    uint16_t y, m, d;
    DecodeDate(c->GetVParam(0).AsDouble(), y, m, d);
    c->SetVParam(1, y);
    c->SetVParam(2, m);
    c->SetVParam(3, d);
    return Variant(0);
  }
  if (n == u"ENCODETIME"sv)
    return DateValue(EncodeTime(AsWord(c->GetVParam(0)), AsWord(c->GetVParam(1)), AsWord(c->GetVParam(2)),
                                AsWord(c->GetVParam(3))));
  if (n == u"DECODETIME"sv) {
    uint16_t h, m, s, ms;
    DecodeTime(c->GetVParam(0).AsDouble(), h, m, s, ms);
    c->SetVParam(1, h);
    c->SetVParam(2, m);
    c->SetVParam(3, s);
    c->SetVParam(4, ms);
    return Variant(0);
  }
  if (n == u"DATE"sv) return DateValue(Date());
  if (n == u"TIME"sv) return DateValue(Time());
  if (n == u"NOW"sv) return DateValue(Now());
  if (n == u"DAYOFWEEK"sv) return Variant(uint16_t(DayOfWeek(c->GetVParam(0).AsDouble())));
  if (n == u"ISLEAPYEAR"sv) return IsLeapYear(AsWord(c->GetVParam(0)));
  if (n == u"DAYSINMONTH"sv) return Variant(int32_t(DaysInMonth(c->GetVParam(0).AsInteger(), c->GetVParam(1).AsInteger())));
  return Variant(0);
}

namespace {
UnicodeString TrimText(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

UnicodeString NameCase(const UnicodeString& s) {
  UnicodeString r = AnsiLowerCase(s);
  if (r.empty()) return r;
  r[0] = AnsiUpperChar(s[0]);
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == u' ') r[i + 1] = AnsiUpperChar(s[i + 1]);
  return r;
}

void DeleteChars(UnicodeString& s, int from, int count) {
  if (from < 1 || from > static_cast<int>(s.size()) || count <= 0) return;
  s.erase(from - 1, static_cast<size_t>(count));
}
}  // namespace

Variant TfsSysFunctions::DispatchString(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  if (n == u"LENGTH"sv) {
    const Variant& v = c->VParam(0);
    if (v.IsArray()) return Variant(int32_t(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1));
    if (const UnicodeString* text = v.StringPtr()) return Variant(int32_t(text->size()));
    return Variant(int32_t(VarToStr(v).size()));
  }
  if (n == u"COPY"sv) {
    UnicodeString s = VarToStr(c->GetVParam(0));
    int from = c->GetVParam(1).AsInteger(), count = c->GetVParam(2).AsInteger();
    if (from < 1) from = 1;
    if (count <= 0 || from > static_cast<int>(s.size())) return UnicodeString();
    return s.substr(from - 1, static_cast<size_t>(count));
  }
  if (n == u"POS"sv) {
    UnicodeString sub = VarToStr(c->GetVParam(0)), s = VarToStr(c->GetVParam(1));
    size_t p = sub.empty() ? UnicodeString::npos : s.find(sub);
    return Variant(int32_t(p == UnicodeString::npos ? 0 : p + 1));
  }
  if (n == u"DELETE"sv || n == u"DELETESTR"sv) {
    UnicodeString s = VarToStr(c->GetVParam(0));
    DeleteChars(s, c->GetVParam(1).AsInteger(), c->GetVParam(2).AsInteger());
    c->SetVParam(0, s);
    return Variant(0);
  }
  if (n == u"INSERT"sv) {
    UnicodeString s = VarToStr(c->GetVParam(0)), s2 = VarToStr(c->GetVParam(1));
    int pos = c->GetVParam(2).AsInteger();
    if (pos < 1) pos = 1;
    if (pos > static_cast<int>(s2.size()) + 1) pos = static_cast<int>(s2.size()) + 1;
    s2.insert(static_cast<size_t>(pos - 1), s);
    c->SetVParam(1, s2);
    return Variant(0);
  }
  if (n == u"UPPERCASE"sv) return AnsiUpperCase(VarToStr(c->GetVParam(0)));
  if (n == u"LOWERCASE"sv) return AnsiLowerCase(VarToStr(c->GetVParam(0)));
  if (n == u"TRIM"sv) return TrimText(VarToStr(c->GetVParam(0)));
  if (n == u"NAMECASE"sv) return NameCase(VarToStr(c->GetVParam(0)));
  if (n == u"COMPARETEXT"sv)
    return Variant(int32_t(AnsiCompareText(VarToStr(c->GetVParam(0)), VarToStr(c->GetVParam(1)))));
  if (n == u"CHR"sv) return UnicodeString(1, char16_t(c->GetVParam(0).AsInt64() & 0xFFFF));
  if (n == u"ORD"sv) {
    UnicodeString s = VarToStr(c->GetVParam(0));
    return Variant(uint16_t(s.empty() ? 0 : s[0]));
  }
  if (n == u"SETLENGTH"sv) {
    Variant v = c->GetVParam(0);
    int len = c->GetVParam(1).AsInteger();
    TVarType t = v.VarType();
    if (t == varString || t == varUString || t == varOleStr) {
      UnicodeString s = v.AsString();
      s.resize(static_cast<size_t>(std::max(len, 0)), u' ');
      c->SetVParam(0, s);
    } else {
      VarArrayRedim(v, len - 1);
      c->SetVParam(0, v);
    }
    return Variant(0);
  }
  return Variant(0);
}

Variant TfsSysFunctions::DispatchMath(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  if (n == u"PI"sv) return 3.1415926535897932385;
  double x = Num(c->GetVParam(0));
  if (n == u"ROUND"sv) return VarAsType(Variant(int64_t(Round(x))), varInteger);
  if (n == u"TRUNC"sv) return VarAsType(Variant(int64_t(Trunc(x))), varInteger);
  if (n == u"INT"sv) return double(Int(x));
  if (n == u"FRAC"sv) return double(Frac(x));
  if (n == u"SQRT"sv) return std::sqrt(x);
  if (n == u"ABS"sv) return std::fabs(x);
  if (n == u"SIN"sv) return std::sin(x);
  if (n == u"COS"sv) return std::cos(x);
  if (n == u"ARCTAN"sv) return std::atan(x);
  if (n == u"TAN"sv) return std::sin(x) / std::cos(x);
  if (n == u"EXP"sv) return std::exp(x);
  if (n == u"LN"sv) return std::log(x);
  return Variant(0);
}

Variant TfsSysFunctions::DispatchOther(TObject*, TClass, const UnicodeString& n, TfsMethodHelper* c) {
  if (n == u"VARTOSTR"sv) return VarToStr(c->GetVParam(0));
  if (n == u"INC"sv) {
    c->SetVParam(0, c->GetVParam(0) + c->GetVParam(1));
    return Variant(0);
  }
  if (n == u"DEC"sv) {
    c->SetVParam(0, c->GetVParam(0) - c->GetVParam(1));
    return Variant(0);
  }
  if (n == u"RAISEEXCEPTION"sv) throw Exception(VarToStr(c->GetVParam(0)));
  if (n == u"SHOWMESSAGE"sv) {
    UnicodeString msg = VarToStr(c->GetVParam(0));
    if (ShowMessageProc()) ShowMessageProc()(msg);
    else std::cerr << UnicodeToUtf8(msg) << '\n';
    return Variant(0);
  }
  if (n == u"RANDOMIZE"sv) {
    Rng().seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return Variant(0);
  }
  if (n == u"RANDOM"sv) return std::uniform_real_distribution<double>(0.0, 1.0)(Rng());
  if (n == u"VALIDINT"sv) {
    int32_t i;
    return TryStrToInt(VarToStr(c->GetVParam(0)), i);
  }
  if (n == u"VALIDFLOAT"sv) {
    Extended e;
    return TryStrToFloat(VarToStr(c->GetVParam(0)), e);
  }
  if (n == u"VALIDDATE"sv) {
    Variant v = c->GetVParam(0);
    UnicodeString s = v.VarType() == varDate ? DateToStr(v.AsDouble()) : VarToStr(v);
    TDateTime d;
    return TryStrToDate(s, d);
  }
  if (n == u"EXTRACTFILEPATH"sv) return ExtractFilePath(VarToStr(c->GetVParam(0)));
  if (n == u"CREATEOLEOBJECT"sv)
    throw EOleError(UnicodeString(SAutomationUnsupported) + u": " + VarToStr(c->GetVParam(0)));
  if (n == u"VARARRAYCREATE"sv) {
    Variant b = c->GetVParam(0);
    std::vector<int32_t> bounds;
    if (b.IsArray())
      for (int i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i)
        bounds.push_back(VarArrayGet(b, {i}).AsInteger());
    return VarArrayCreate(std::span<const int32_t>(bounds), static_cast<TVarType>(c->GetVParam(1).AsInteger()));
  }
  if (n == u"VARTYPE"sv) return Variant(uint16_t(c->GetVParam(0).VarType()));
  return Variant(0);
}

}  // namespace qd4
