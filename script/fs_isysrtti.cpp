/*
 * Fills a script's symbol table with the built-in types, constants, variables and routines of the
 * language. The TfsSysFunctions constructor does all the registering; the routines come from the
 * kFuncs table, which pairs a declaration with the handler that carries it out. A handler reads
 * its arguments by position through the TfsMethodHelper it is given, writes var parameters back
 * with SetVParam and answers a Variant, which is a plain 0 where a procedure has nothing to
 * answer. The handlers keep no state of their own except for the message procedure and the random
 * generator, both of which are shared by every script in the process.
 */
#include "script/fs_isysrtti.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>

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

namespace {

// The function static is made on first use, so SetfsShowMessageProc works even when called during
// the start-up of another module. An empty procedure means that none is set.
TfsShowMessageProc& ShowMessageProc() {
  static TfsShowMessageProc p;
  return p;
}

// The fixed seed makes Random give the same sequence in each run until a script calls Randomize.
// Scripts draw from this one generator, so the numbers one of them takes shift what the others
// get.
std::mt19937_64& Rng() {
  static std::mt19937_64 r(5489u);
  return r;
}

// Numbers for the mathematics functions: an integer or a numeric text counts too.
double Num(const Variant& v) { return (v * Variant(1.0)).AsDouble(); }

// Tags the number as varDate rather than varDouble. The tag matters later: a Float variable keeps
// a date as a date, and ValidDateCall looks for it.
Variant DateValue(TDateTime d) { return Variant::FromDate(d); }

// Keeps the low 16 bits without a range check, so a value outside 0 to 65535 wraps: 67560 becomes
// 2024 and -1 becomes 65535.
uint16_t AsWord(const Variant& v) { return static_cast<uint16_t>(v.AsInt64() & 0xFFFF); }

// Strips every code unit up to and including the space from both ends, so tabs and line breaks go
// too, while a no-break space (U+00A0) stays.
UnicodeString TrimText(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  // For a text of blanks only, the first loop has moved b up to e, the second does nothing, and
  // the length here is 0.
  return s.substr(b, e - b);
}

// Lowers the whole text, then raises the first character and those that follow a space: "john
// o'neil SMITH" becomes "John O'neil Smith". Positions in s are used to index r, so the lowered
// text has to be as long as the original.
UnicodeString NameCase(const UnicodeString& s) {
  UnicodeString r = AnsiLowerCase(s);
  if (r.empty()) return r;
  r[0] = AnsiUpperChar(s[0]);
  // The bound is on i + 1 because that is the character written; a space at the very end has
  // nothing after it to raise.
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == u' ') r[i + 1] = AnsiUpperChar(s[i + 1]);
  return r;
}

// Deletes in place, counting from 1: "abcdef" with from 3 and count 2 becomes "abef".
void DeleteChars(UnicodeString& s, int from, int count) {
  // These tests must come before the erase: from - 1 would turn into a huge position for a from
  // below 1, and a negative count into a huge length. In such cases the text stays as it was.
  if (from < 1 || from > static_cast<int>(s.size()) || count <= 0) return;
  s.erase(from - 1, static_cast<size_t>(count));
}

using TCall = TfsMethodHelper&;

// Each routine has its own handler, so a call dispatches on nothing.
constexpr const char16_t* cConv = u"ctConv";
constexpr const char16_t* cFormat = u"ctFormat";
constexpr const char16_t* cDate = u"ctDate";
constexpr const char16_t* cStr = u"ctString";
constexpr const char16_t* cMath = u"ctMath";
constexpr const char16_t* cOther = u"ctOther";

Variant DecodeDateCall(TCall c) {
  uint16_t y, m, d;
  DecodeDate(c.GetVParam(0).AsDouble(), y, m, d);
  // Parameter 0 is the date; the var parameters follow it in declared order, so these indexes have
  // to change together with the declaration in kFuncs.
  c.SetVParam(1, y);
  c.SetVParam(2, m);
  c.SetVParam(3, d);
  return Variant(0);
}

Variant DecodeTimeCall(TCall c) {
  uint16_t h, m, s, ms;
  DecodeTime(c.GetVParam(0).AsDouble(), h, m, s, ms);
  c.SetVParam(1, h);
  c.SetVParam(2, m);
  c.SetVParam(3, s);
  c.SetVParam(4, ms);
  return Variant(0);
}

// The digits go straight into the result's text.
Variant IntToStrCall(TCall c) {
  // Read as 64 bits although the declaration says Integer, so an Int64 argument keeps all its
  // digits.
  const int64_t v = c.VParam(0).AsInt64();
  // The length has to be known first, since the text is allocated at exactly n characters and then
  // filled in place. It includes the sign: -45 needs 3.
  const size_t n = Int64StrLength(v);
  char16_t* chars;
  Variant r = Variant::NewText(n, chars);
  Int64ToChars(v, chars, n);
  return r;
}

// Takes the cheapest way that fits: a stored string answers its size without being copied, and an
// array the element count of its first dimension (bounds 0 to 4 give 5). Another value is measured
// as text, so the number 1234 gives 4.
Variant LengthCall(TCall c) {
  const Variant& v = c.VParam(0);
  if (const UnicodeString* text = v.StringPtr()) return Variant(int32_t(text->size()));
  if (v.IsArray()) return Variant(int32_t(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1));
  return Variant(int32_t(VarToStr(v).size()));
}

// Counts from 1. A start below 1 is moved to 1 without shortening count, so Copy('abcdef', -2, 3)
// gives 'abc'.
Variant CopyCall(TCall c) {
  UnicodeString s = VarToStr(c.GetVParam(0));
  int from = c.GetVParam(1).AsInteger(), count = c.GetVParam(2).AsInteger();
  if (from < 1) from = 1;
  // Answers the empty text before substr is reached, as a start past the end is out of its range
  // and a negative count would become a huge one. An empty s ends here too, since from is then at
  // least 1 and the size 0.
  if (count <= 0 || from > static_cast<int>(s.size())) return UnicodeString();
  return s.substr(from - 1, static_cast<size_t>(count));
}

Variant PosCall(TCall c) {
  UnicodeString sub = VarToStr(c.GetVParam(0)), s = VarToStr(c.GetVParam(1));
  // An empty substring is kept away from find, which would match it at position 0 and so answer 1
  // instead of 0. The search respects case; 'cd' in 'abcdef' is found at 2 and answered as 3.
  size_t p = sub.empty() ? UnicodeString::npos : s.find(sub);
  return Variant(int32_t(p == UnicodeString::npos ? 0 : p + 1));
}

// Serves both Delete and DeleteStr. It works on a copy, so the script's variable changes only
// through the SetVParam below.
Variant DeleteCall(TCall c) {
  UnicodeString s = VarToStr(c.GetVParam(0));
  DeleteChars(s, c.GetVParam(1).AsInteger(), c.GetVParam(2).AsInteger());
  c.SetVParam(0, s);
  return Variant(0);
}

Variant InsertCall(TCall c) {
  UnicodeString s = VarToStr(c.GetVParam(0)), s2 = VarToStr(c.GetVParam(1));
  int pos = c.GetVParam(2).AsInteger();
  if (pos < 1) pos = 1;
  // Position size + 1 means append, so a larger one is brought back to it: inserting into 'abc' at
  // 10 uses 4, which is offset 3, the end of the text.
  if (pos > static_cast<int>(s2.size()) + 1) pos = static_cast<int>(s2.size()) + 1;
  s2.insert(static_cast<size_t>(pos - 1), s);
  c.SetVParam(1, s2);
  return Variant(0);
}

// Answers the first UTF-16 code unit, or 0 for an empty text. A character outside the basic plane
// therefore gives its high surrogate, not its code point.
Variant OrdCall(TCall c) {
  UnicodeString s = VarToStr(c.GetVParam(0));
  return Variant(uint16_t(s.empty() ? 0 : s[0]));
}

Variant SetLengthCall(TCall c) {
  Variant v = c.GetVParam(0);
  int len = c.GetVParam(1).AsInteger();
  TVarType t = v.VarType();
  if (t == varString || t == varUString || t == varOleStr) {
    UnicodeString s = v.AsString();
    // A longer text is padded with spaces, and a negative length counts as 0.
    s.resize(static_cast<size_t>(std::max(len, 0)), u' ');
    c.SetVParam(0, s);
  } else {
    // The second argument is the new high bound, not a count: for an array that starts at 0, a
    // length of 5 gives the indexes 0 to 4. The copy v is resized, then written back to the var
    // parameter.
    VarArrayRedim(v, len - 1);
    c.SetVParam(0, v);
  }
  return Variant(0);
}

Variant ShowMessageCall(TCall c) {
  UnicodeString msg = VarToStr(c.GetVParam(0));
  // Without a host procedure the message becomes one UTF-8 line on the standard error stream.
  if (ShowMessageProc()) ShowMessageProc()(msg);
  else std::cerr << UnicodeToUtf8(msg) << '\n';
  return Variant(0);
}

Variant ValidDateCall(TCall c) {
  Variant v = c.GetVParam(0);
  // Arguments may arrive in their own kind despite the String declaration. A real date is turned
  // into date text first, so that it is judged by the same parser as typed text.
  UnicodeString s = v.VarType() == varDate ? DateToStr(v.AsDouble()) : VarToStr(v);
  TDateTime d;
  return TryStrToDate(s, d);
}

// The bounds come as low and high pairs, one pair for each dimension: [0, 1, 0, 2] asks for 2 by 3
// elements. Typ is the numeric kind of an element, for which scripts have constants such as
// varInteger.
Variant VarArrayCreateCall(TCall c) {
  Variant b = c.GetVParam(0);
  std::vector<int32_t> bounds;
  if (b.IsArray())
    for (int i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i)
      bounds.push_back(VarArrayGet(b, {i}).AsInteger());
  return VarArrayCreate(std::span<const int32_t>(bounds), static_cast<TVarType>(c.GetVParam(1).AsInteger()));
}

Variant FormatCall(TCall c) {
  UnicodeString fmt = VarToStr(c.GetVParam(0));
  Variant a = c.GetVParam(1);
  // A single value is wrapped into an array of one, so Format('%d', 5) works as well as
  // Format('%d', [5]).
  Variant args = a.IsArray() ? a : VarArrayOf({a});
  std::vector<TFormatArg> list = VariantArrayToConstArray(args);
  // The span only views list, which must therefore live until Format returns.
  return Format(fmt, std::span<const TFormatArg>(list));
}

UnicodeString StrArg(TCall c) { return VarToStr(c.GetVParam(0)); }
// Goes through Num, so an integer or numeric text is accepted: Sqrt('9') gives 3.
double NumArg(TCall c) { return Num(c.GetVParam(0)); }

// Each entry holds a declaration, its handler and a group name. The handler's parameter indexes
// follow the declaration from 0, counting every name in a group such as "Year, Month, Day: Word",
// so the two must be edited together. Because declarations are parsed late, a mistake in one does
// not show until a script uses that routine.
const TfsMethodEntry kFuncs[] = {
    // conversions
    {u"function IntToStr(i: Integer): String", IntToStrCall, cConv},
    {u"function FloatToStr(e: Extended): String", [](TCall c) -> Variant { return FloatToStr(c.VParam(0).AsDouble()); },
     cConv},
    {u"function DateToStr(e: Extended): String", [](TCall c) -> Variant { return DateToStr(c.VParam(0).AsDouble()); },
     cConv},
    {u"function TimeToStr(e: Extended): String", [](TCall c) -> Variant { return TimeToStr(c.VParam(0).AsDouble()); },
     cConv},
    {u"function DateTimeToStr(e: Extended): String",
     [](TCall c) -> Variant { return DateTimeToStr(c.VParam(0).AsDouble()); }, cConv},
    {u"function BoolToStr(B: Boolean): string;",
     [](TCall c) -> Variant { return UnicodeString(c.VParam(0).AsBoolean() ? u"-1" : u"0"); }, cConv},
    {u"function VarToStr(v: Variant): String", [](TCall c) -> Variant { return StrArg(c); }, cConv},
    {u"function StrToInt(s: String): Integer", [](TCall c) -> Variant { return Variant(int32_t(StrToInt(StrArg(c)))); },
     cConv},
    {u"function StrToInt64(s: String): Int64",
     [](TCall c) -> Variant { return Variant(int64_t(StrToInt64(StrArg(c)))); }, cConv},
    {u"function StrToFloat(s: String): Extended",
     [](TCall c) -> Variant { return Variant(double(StrToFloat(StrArg(c)))); }, cConv},
    {u"function StrToDate(s: String): Extended", [](TCall c) -> Variant { return DateValue(StrToDate(StrArg(c))); },
     cConv},
    {u"function StrToTime(s: String): Extended", [](TCall c) -> Variant { return DateValue(StrToTime(StrArg(c))); },
     cConv},
    {u"function StrToDateTime(s: String): Extended",
     [](TCall c) -> Variant { return DateValue(StrToDateTime(StrArg(c))); }, cConv},
    {u"function StrToBool(const S: string): Boolean;",
     [](TCall c) -> Variant { return VarAsType(Variant(StrArg(c)), varBoolean); }, cConv},
    // formatting
    {u"function Format(Fmt: String; Args: array): String", FormatCall, cFormat},
    {u"function FormatFloat(Fmt: String; Value: Extended): String",
     [](TCall c) -> Variant { return FormatFloat(StrArg(c), Num(c.GetVParam(1))); }, cFormat},
    {u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String",
     [](TCall c) -> Variant { return FormatDateTime(StrArg(c), c.GetVParam(1).AsDouble()); }, cFormat},
    {u"function FormatMaskText(EditMask: string; Value: string): string",
     [](TCall c) -> Variant { return FormatMaskText(StrArg(c), VarToStr(c.GetVParam(1))); }, cFormat},
    // dates
    {u"function EncodeDate(Year, Month, Day: Word): TDateTime",
     [](TCall c) -> Variant {
       return DateValue(EncodeDate(AsWord(c.GetVParam(0)), AsWord(c.GetVParam(1)), AsWord(c.GetVParam(2))));
     },
     cDate},
    {u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", DecodeDateCall, cDate},
    {u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime",
     [](TCall c) -> Variant {
       return DateValue(
           EncodeTime(AsWord(c.GetVParam(0)), AsWord(c.GetVParam(1)), AsWord(c.GetVParam(2)), AsWord(c.GetVParam(3))));
     },
     cDate},
    {u"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", DecodeTimeCall, cDate},
    {u"function Date: TDateTime", [](TCall) -> Variant { return DateValue(Date()); }, cDate},
    {u"function Time: TDateTime", [](TCall) -> Variant { return DateValue(Time()); }, cDate},
    {u"function Now: TDateTime", [](TCall) -> Variant { return DateValue(Now()); }, cDate},
    {u"function DayOfWeek(aDate: TDateTime): Integer",
     [](TCall c) -> Variant { return Variant(uint16_t(DayOfWeek(c.GetVParam(0).AsDouble()))); }, cDate},
    {u"function IsLeapYear(Year: Word): Boolean", [](TCall c) -> Variant { return IsLeapYear(AsWord(c.GetVParam(0))); },
     cDate},
    {u"function DaysInMonth(nYear, nMonth: Integer): Integer",
     [](TCall c) -> Variant {
       return Variant(int32_t(DaysInMonth(c.GetVParam(0).AsInteger(), c.GetVParam(1).AsInteger())));
     },
     cDate},
    // strings
    {u"function Length(s: Variant): Integer", LengthCall, cStr},
    {u"function Copy(s: String; from, count: Integer): String", CopyCall, cStr},
    {u"function Pos(substr, s: String): Integer", PosCall, cStr},
    {u"procedure Delete(var s: String; from, count: Integer)", DeleteCall, cStr},
    {u"procedure DeleteStr(var s: String; from, count: Integer)", DeleteCall, cStr},
    {u"procedure Insert(s: String; var s2: String; pos: Integer)", InsertCall, cStr},
    {u"function Uppercase(s: String): String", [](TCall c) -> Variant { return AnsiUpperCase(StrArg(c)); }, cStr},
    {u"function Lowercase(s: String): String", [](TCall c) -> Variant { return AnsiLowerCase(StrArg(c)); }, cStr},
    {u"function Trim(s: String): String", [](TCall c) -> Variant { return TrimText(StrArg(c)); }, cStr},
    {u"function NameCase(s: String): String", [](TCall c) -> Variant { return NameCase(StrArg(c)); }, cStr},
    {u"function CompareText(s, s1: String): Integer",
     [](TCall c) -> Variant { return Variant(int32_t(AnsiCompareText(StrArg(c), VarToStr(c.GetVParam(1))))); }, cStr},
    {u"function Chr(i: Integer): Char",
     [](TCall c) -> Variant { return UnicodeString(1, char16_t(c.GetVParam(0).AsInt64() & 0xFFFF)); }, cStr},
    {u"function Ord(ch: Char): Integer", OrdCall, cStr},
    {u"procedure SetLength(var S: Variant; L: Integer)", SetLengthCall, cStr},
    // mathematics
    {u"function Round(e: Extended): Integer",
     [](TCall c) -> Variant { return VarAsType(Variant(int64_t(Round(NumArg(c)))), varInteger); }, cMath},
    {u"function Trunc(e: Extended): Integer",
     [](TCall c) -> Variant { return VarAsType(Variant(int64_t(Trunc(NumArg(c)))), varInteger); }, cMath},
    {u"function Int(e: Extended): Integer", [](TCall c) -> Variant { return double(Int(NumArg(c))); }, cMath},
    {u"function Frac(X: Extended): Extended", [](TCall c) -> Variant { return double(Frac(NumArg(c))); }, cMath},
    {u"function Sqrt(e: Extended): Extended", [](TCall c) -> Variant { return std::sqrt(NumArg(c)); }, cMath},
    {u"function Abs(e: Extended): Extended", [](TCall c) -> Variant { return std::fabs(NumArg(c)); }, cMath},
    {u"function Sin(e: Extended): Extended", [](TCall c) -> Variant { return std::sin(NumArg(c)); }, cMath},
    {u"function Cos(e: Extended): Extended", [](TCall c) -> Variant { return std::cos(NumArg(c)); }, cMath},
    {u"function ArcTan(X: Extended): Extended", [](TCall c) -> Variant { return std::atan(NumArg(c)); }, cMath},
    {u"function Tan(X: Extended): Extended",
     [](TCall c) -> Variant {
       double x = NumArg(c);
       return std::sin(x) / std::cos(x);
     },
     cMath},
    {u"function Exp(X: Extended): Extended", [](TCall c) -> Variant { return std::exp(NumArg(c)); }, cMath},
    {u"function Ln(X: Extended): Extended", [](TCall c) -> Variant { return std::log(NumArg(c)); }, cMath},
    {u"function Pi: Extended", [](TCall) -> Variant { return 3.1415926535897932385; }, cMath},
    // other
    {u"procedure Inc(var i: Integer; incr: Integer = 1)",
     [](TCall c) -> Variant {
       // Parameter 1 is read without a test because the declaration gives incr a default of 1. The
       // sum is formed by Variant arithmetic, so nothing here forces an integer: 1.5 becomes 2.5.
       c.SetVParam(0, c.GetVParam(0) + c.GetVParam(1));
       return Variant(0);
     },
     cOther},
    {u"procedure Dec(var i: Integer; decr: Integer = 1)",
     [](TCall c) -> Variant {
       c.SetVParam(0, c.GetVParam(0) - c.GetVParam(1));
       return Variant(0);
     },
     cOther},
    {u"procedure RaiseException(Param: String)", [](TCall c) -> Variant { throw Exception(StrArg(c)); }, cOther},
    {u"procedure ShowMessage(Msg: Variant)", ShowMessageCall, cOther},
    {u"procedure Randomize",
     [](TCall) -> Variant {
       // Takes the tick count of a steady clock, so the sequence differs from run to run. Seeding
       // restarts the shared generator for the other scripts as well.
       Rng().seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
       return Variant(0);
     },
     cOther},
    {u"function Random: Extended",
     [](TCall) -> Variant { return std::uniform_real_distribution<double>(0.0, 1.0)(Rng()); }, cOther},
    {u"function ValidInt(cInt: String): Boolean",
     [](TCall c) -> Variant {
       // Only receives the parsed number, which is dropped; the answer is whether the parsing
       // succeeded, so bad text gives False rather than an exception.
       int32_t i;
       return TryStrToInt(StrArg(c), i);
     },
     cOther},
    {u"function ValidFloat(cFlt: String): Boolean",
     [](TCall c) -> Variant {
       Extended e;
       return TryStrToFloat(StrArg(c), e);
     },
     cOther},
    {u"function ValidDate(cDate: String): Boolean", ValidDateCall, cOther},
    {u"function ExtractFilePath(const FileName: string): string;",
     [](TCall c) -> Variant { return ExtractFilePath(StrArg(c)); }, cOther},
    {u"function CreateOleObject(ClassName: String): Variant",
     [](TCall c) -> Variant { throw EOleError(UnicodeString(SAutomationUnsupported) + u": " + StrArg(c)); }, cOther},
    {u"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", VarArrayCreateCall, cOther},
    {u"function VarType(V: Variant): Integer",
     [](TCall c) -> Variant { return Variant(uint16_t(c.GetVParam(0).VarType())); }, cOther},
};

}  // namespace

// Replaces the procedure for all scripts from the next ShowMessage on; passing an empty one brings
// back the output to standard error.
void SetfsShowMessageProc(TfsShowMessageProc proc) { ShowMessageProc() = std::move(proc); }

// Types are added first, since the constants and variables after them refer to their types by
// these names.
TfsSysFunctions::TfsSysFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript* s = AScript;
  struct TTypeEntry {
    const char16_t* Name;
    TfsVarType Kind;
  };
  // Many names share one kind, and conversion on writing goes by kind, not by name. A Byte
  // variable thus stores 300 unchanged, and Currency is held as a Double. The date types are
  // Float, which lets a date value keep its tag.
  static const TTypeEntry types[] = {
      {u"Byte", fvtInt},
      {u"Word", fvtInt},
      {u"Integer", fvtInt},
      {u"Int64", fvtInt64},
      {u"Longint", fvtInt},
      {u"Cardinal", fvtInt},
      {u"TColor", fvtInt},
      {u"TAlphaColor", fvtInt},
      {u"Boolean", fvtBool},
      {u"Real", fvtFloat},
      {u"Single", fvtFloat},
      {u"Double", fvtFloat},
      {u"Extended", fvtFloat},
      {u"Currency", fvtFloat},
      {u"TDate", fvtFloat},
      {u"TTime", fvtFloat},
      {u"TDateTime", fvtFloat},
      {u"Char", fvtChar},
      {u"String", fvtString},
      {u"Variant", fvtVariant},
      {u"Pointer", fvtVariant},
      {u"Array", fvtArray},
      {u"Constructor", fvtConstructor},
  };
  for (const TTypeEntry& t : types) s->AddType(t.Name, t.Kind);

  s->AddConst(u"True", u"Boolean", true);
  s->AddConst(u"False", u"Boolean", false);
  // nil is the integer 0, in line with objects being held as 32-bit handles, and is a different
  // value from Null below.
  s->AddConst(u"nil", u"Variant", 0);
  s->AddConst(u"Null", u"Variant", Null());

  s->Add(u"__StringHelper", new TfsStringHelper);
  // The -1 asks for one required and two optional indexes, so this single helper serves arrays of
  // one, two and three dimensions.
  s->Add(u"__ArrayHelper", new TfsArrayHelper(u"__ArrayHelper", -1, fvtVariant, u""));

  // Both variables start as empty text, so a script can read them before anything has been stored
  // in them.
  s->AddVariable(u"ExceptionClassName", u"String", UnicodeString());
  s->AddVariable(u"ExceptionMessage", u"String", UnicodeString());

  // Declarations are parsed when a script first names them.
  s->AddMethods(kFuncs);

  struct TCode {
    const char16_t* Name;
    int Value;
  };
  // These numbers are compared with what VarType answers and cast straight to TVarType by
  // VarArrayCreate, so they have to agree with that enumeration. The last few are flags and a
  // mask: varArray + varInteger is 8195, and 8195 and varTypeMask gives back 3.
  static const TCode codes[] = {
      {u"varEmpty", 0},    {u"varNull", 1},     {u"varSmallint", 2},    {u"varInteger", 3},  {u"varSingle", 4},
      {u"varDouble", 5},   {u"varCurrency", 6}, {u"varDate", 7},        {u"varOleStr", 8},   {u"varDispatch", 9},
      {u"varError", 10},   {u"varBoolean", 11}, {u"varVariant", 12},    {u"varUnknown", 13}, {u"varShortInt", 16},
      {u"varByte", 17},    {u"varWord", 18},    {u"varLongWord", 19},   {u"varInt64", 20},   {u"varStrArg", 72},
      {u"varString", 256}, {u"varAny", 257},    {u"varTypeMask", 4095}, {u"varArray", 8192}, {u"varByRef", 16384},
  };
  for (const TCode& c : codes) s->AddConst(c.Name, u"Integer", c.Value);
}

}  // namespace qd4
