/*
 * Decides which script types may stand for which, and turns short texts into values: literals,
 * routine declarations and source positions. A declaration runs through a local scanner into
 * ParseMethodSyntax, which builds a descriptor; type kinds come from symbol lookup in the script
 * and defaults mostly from ParseLiteral. Types and constants named in a declaration must therefore
 * be known to the script before it is parsed. Other routines turn native format arguments into
 * script values and back, and write the script's symbols into an XML tree. Nothing is remembered
 * between calls.
 */
#include "script/fs_itools.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_imessages.h"
#include "script/fs_xml.h"

namespace qd4 {

// A null Script also gives fvtClass. ClassInherits fails without a script too, so a class target
// then accepts nothing but a Variant.
TfsVarType TypeNameToVarType(const UnicodeString& Name, TfsScript* Script) {
  TfsCustomVariable* v = Script ? Script->Find(Name) : nullptr;
  return v ? v->Typ() : fvtClass;
}

// The direction matters: the source has to descend from the target. Both names must resolve to
// classes of the script and the source needs a ClassRef; a failed lookup gives false instead of
// raising.
bool ClassInherits(const UnicodeString& TargetName, const UnicodeString& SourceName, TfsScript* Script) {
  if (!Script) return false;
  TfsClassVariable* t = Script->FindClass(TargetName);
  TfsClassVariable* s = Script->FindClass(SourceName);
  return t && s && s->ClassRef && s->ClassRef->InheritsFrom(t->ClassRef);
}

// The relation is not symmetric, so the arguments must not be swapped: an Int64 target takes a
// Float source, while a Float target refuses an Int64.
bool TypesCompatible(const TfsTypeRec& Target, const TfsTypeRec& Source, TfsScript* Script) {
  TfsVarType s = Source.Typ;
  switch (Target.Typ) {
    case fvtInt:
    case fvtInt64: return s == fvtInt || s == fvtFloat || s == fvtVariant || s == fvtEnum || s == fvtInt64;
    case fvtBool: return s == fvtBool || s == fvtVariant;
    case fvtFloat: return s == fvtInt || s == fvtFloat || s == fvtVariant;
    case fvtChar:
    case fvtString: return s == fvtChar || s == fvtString || s == fvtVariant;
    case fvtClass: return s == fvtVariant || (s == fvtClass && ClassInherits(Target.TypeName, Source.TypeName, Script));
    case fvtArray: return s == fvtArray || s == fvtVariant;
    case fvtVariant: return true;
    case fvtEnum:
      return s == fvtInt || s == fvtVariant || s == fvtInt64 ||
             (s == fvtEnum && AnsiSameText(Target.TypeName, Source.TypeName));
    case fvtConstructor: return false;
  }
  return false;
}

bool AssignCompatible(TfsCustomVariable* Target, TfsCustomVariable* Source, TfsScript* Script) {
  // The extra refusal covers fvtInt alone; a Float source still passes for an fvtInt64 target.
  if (Target->Typ() == fvtInt && Source->Typ() == fvtFloat) return false;
  return TypesCompatible({Target->Typ(), Target->TypeName()}, {Source->Typ(), Source->TypeName()}, Script);
}

Variant ParseLiteral(const UnicodeString& Text) {
  if (Text.empty()) return Null();
  if (Text[0] == u'\'') return Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : UnicodeString();
  int64_t i;
  // Integers are tried first, so "12" becomes an Integer and "3000000000" an Int64, while "1.5"
  // fails here and falls through to the floating conversion.
  if (TryStrToInt64(Text, i)) return i > 2147483647 ? Variant(int64_t(i)) : Variant(int32_t(i));
  UnicodeString t = Text;
  const TFormatSettings& fs = FormatSettings();
  // StrToFloat reads with the process format settings, but script text uses "." as its decimal
  // point. With "," as separator, "1.5" is rewritten to "1,5" first; without this step the
  // conversion would reject it.
  if (fs.DecimalSeparator != u'.') {
    size_t dot = t.find(u'.');
    if (dot != UnicodeString::npos) t[dot] = fs.DecimalSeparator;
  }
  return double(StrToFloat(t));
}

// ---- declaration texts ----

namespace {

// Reads a declaration from left to right. The reading methods skip blanks and control characters
// first, so the parser never deals with spacing. Word and Number return an empty result and
// consume nothing but blanks when there is no match, which lets the parser try one form after
// another. The scanner holds a view, so the text must outlive it.
class TDeclScanner {
 public:
  TDeclScanner(UnicodeStringView text, bool extended) : FText(text), FExtended(extended) {}

  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  char16_t Peek() {
    SkipBlanks();
    return FPos < FText.size() ? FText[FPos] : u'\0';
  }
  // At the end of the text this returns the zero character and does not move. It matches none of
  // the separators, so a truncated declaration ends in Invalid instead of an endless loop.
  char16_t Next() {
    char16_t c = Peek();
    if (FPos < FText.size()) ++FPos;
    return c;
  }
  UnicodeString Word() {
    SkipBlanks();
    size_t b = FPos;
    while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
    return UnicodeString(FText.substr(b, FPos - b));
  }
  // Word without a copy.
  UnicodeStringView WordView() {
    SkipBlanks();
    size_t b = FPos;
    while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
    return FText.substr(b, FPos - b);
  }
  // A number (digits, "." and an exponent, or "$" hex digits); empty when none.
  UnicodeString Number() {
    SkipBlanks();
    size_t b = FPos;
    if (FPos < FText.size() && FText[FPos] == u'$') {
      ++FPos;
      while (FPos < FText.size() && IsHex(FText[FPos])) ++FPos;
    } else {
      while (FPos < FText.size() && (IsDigit(FText[FPos]) || FText[FPos] == u'.')) ++FPos;
      if (FPos > b && FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
        // The exponent is taken only when a digit follows it. "1e+5" is read whole, whereas "1e"
        // yields "1" and leaves the "e" unread.
        size_t e = FPos + 1;
        if (e < FText.size() && (FText[e] == u'+' || FText[e] == u'-')) ++e;
        if (e < FText.size() && IsDigit(FText[e])) {
          FPos = e;
          while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
        }
      }
    }
    // A lone "$" is no number. The position goes back to it, so that the caller can still test for
    // the other forms of a default.
    if (FPos == b || (FPos == b + 1 && FText[b] == u'$')) {
      FPos = b;
      return {};
    }
    return UnicodeString(FText.substr(b, FPos - b));
  }
  // A quoted text with its quotes; false when the quote is never closed.
  bool Quoted(UnicodeString& out) {
    SkipBlanks();
    // Steps over the opening quote without checking it; the caller must have seen it with Peek.
    size_t b = FPos++;
    for (;;) {
      if (FPos >= FText.size()) return false;
      if (FText[FPos] == u'\'') {
        // A doubled quote belongs to the text and does not close it: 'it''s' is read to its last
        // quote.
        if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
          FPos += 2;
          continue;
        }
        ++FPos;
        break;
      }
      ++FPos;
    }
    out = FText.substr(b, FPos - b);
    return true;
  }

  // Characters from 128 to 255 count as letters only with the extended charset; those above 255
  // always do.
  bool IsIdentChar(char16_t c) const {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'_' ||
           (c >= 128 && (FExtended || c > 255));
  }

 private:
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] <= u' ') ++FPos;
  }

  UnicodeStringView FText;
  bool FExtended;
  size_t FPos = 0;
};

[[noreturn]] void Invalid(const UnicodeString& Syntax) { throw Exception(SInvalidDeclaration + Syntax); }

UnicodeString ResultTypeOf(const UnicodeString& Syntax, bool extended) {
  // Parameters carry colons of their own, so the last one is searched. In "function F(A: Integer):
  // String" it is the colon after the bracket, which gives "String".
  size_t colon = Syntax.rfind(u':');
  TDeclScanner probe(Syntax, extended);
  if (colon == UnicodeString::npos) return probe.Word();
  UnicodeString tail = Syntax.substr(colon + 1);
  TDeclScanner s(tail, extended);
  return s.Word();
}

}  // namespace

// The first word is the routine keyword and is dropped; the second is the name. The result points
// into Syntax and is valid only as long as the caller's text.
UnicodeStringView fsDeclaredName(UnicodeStringView Syntax, bool Extended) {
  TDeclScanner s(Syntax, Extended);
  if (s.WordView().empty()) return {};
  return s.WordView();
}

bool fsIsFunctionSyntax(const UnicodeString& Syntax) {
  TDeclScanner s(Syntax, true);
  UnicodeString w = s.Word();
  // Removes the five letters of "macro", so "macrofunction" compares as "function".
  if (AnsiLowerCase(w).starts_with(u"macro")) w = w.substr(5);
  return AnsiSameText(w, u"function");
}

// Reads the keyword, the name and then one parameter group per turn of the outer loop. The result
// type is found separately from the end of the text, so the scanner never has to reach it, and an
// early return still leaves it set in the descriptor.
std::unique_ptr<TfsCustomVariable> ParseMethodSyntax(const UnicodeString& Syntax, TfsScript* Script) {
  bool extended = Script && Script->ExtendedCharset();
  TDeclScanner s(Syntax, extended);
  UnicodeString kind = s.Word();
  bool isMacro = false;
  if (AnsiLowerCase(kind).starts_with(u"macro")) {
    isMacro = true;
    kind = kind.substr(5);
  }
  bool isFunc = AnsiSameText(kind, u"function");
  UnicodeString name = s.Word();
  if (kind.empty() || name.empty()) Invalid(Syntax);
  UnicodeString resultType = isFunc ? ResultTypeOf(Syntax, extended) : UnicodeString();
  auto d = std::make_unique<TfsCustomVariable>(name, TypeNameToVarType(resultType, Script), resultType);
  d->SetIsMacro(isMacro);
  // A routine without a parameter list, such as "function Now: TDateTime", is complete here.
  if (s.Peek() != u'(') return d;
  s.Next();
  bool done = false;
  while (!done) {
    std::vector<UnicodeString> names;
    // Reset for each group, so "var" covers the names up to the next type and not the groups after
    // it.
    bool byRef = false;
    // Names up to ":" (or a ")" that closes the list).
    for (;;) {
      UnicodeString w = s.Word();
      if (w.empty()) {
        // Accepts "()" and also a separator just before the closing bracket. A bracket after "A,"
        // is malformed, because a name has already been collected.
        if (s.Peek() == u')' && names.empty()) {
          s.Next();
          return d;
        }
        Invalid(Syntax);
      }
      if (AnsiSameText(w, u"var")) {
        byRef = true;
        continue;
      }
      if (AnsiSameText(w, u"const")) continue;
      names.push_back(w);
      char16_t p = s.Next();
      if (p == u',') continue;
      if (p == u':') break;
      if (p == u';') {
        names.clear();  // a group without a type adds nothing
        byRef = false;
        continue;
      }
      // The list closed before any type was given: the names of this group are dropped and the
      // groups already added stay.
      if (p == u')') return d;
      Invalid(Syntax);
    }
    UnicodeString typeName = s.Word();
    if (typeName.empty()) Invalid(Syntax);
    // For "array of Integer" the words after "array" are read and discarded, so the parameter's
    // type name stays "array". The excluded characters mark a plain "array" with nothing more to
    // skip.
    if (AnsiSameText(typeName, u"array") && s.Peek() != u')' && s.Peek() != u';' && s.Peek() != u',' &&
        s.Peek() != u'=') {
      if (AnsiSameText(s.Word(), u"of")) s.Word();
    }
    bool optional = false;
    Variant def = Null();
    if (s.Peek() == u'=') {
      s.Next();
      optional = true;
      UnicodeString num = s.Number();
      UnicodeString quoted;
      if (!num.empty()) {
        def = ParseLiteral(num);
      } else if (s.Peek() == u'\'') {
        if (s.Quoted(quoted)) def = ParseLiteral(quoted);
        else done = true;  // a quote never closed: Null default, nothing more to read
      } else if (s.Peek() == u'-') {
        s.Next();
        num = s.Number();
        if (num.empty()) Invalid(Syntax);
        // The scanner's numbers carry no sign, so it is put back before conversion: "-" and "5"
        // give the Integer -5.
        def = ParseLiteral(u"-" + num);
      } else {
        UnicodeString ref = s.Word();
        if (ref.empty()) Invalid(Syntax);
        TfsCustomVariable* v = Script ? Script->Find(ref) : nullptr;
        // The value is read once, while parsing. A constant has to be registered before the
        // declaration that names it, or the default is Null.
        def = v ? v->GetValue() : Null();
      }
    }
    TfsVarType t = TypeNameToVarType(typeName, Script);
    for (size_t i = 0; i < names.size(); ++i) {
      // A default belongs to the last name of its group only. "A, B: Integer = 5" makes A required
      // and B optional with 5.
      bool last = i + 1 == names.size();
      auto* p = new TfsParamItem(names[i], t, typeName, optional && last, byRef);
      if (optional && last) p->DefValue = def;
      d->Add(p);
    }
    if (done) break;
    char16_t p = s.Next();
    if (p == u')') break;
    if (p != u';' && p != u',') Invalid(Syntax);
  }
  return d;
}

namespace {

// Positions are written as plain decimals, read here without the general
// conversion; anything else (signs, hex, blanks, errors) goes through it.
int PosNumber(const UnicodeString& pos, size_t from, size_t count) {
  const size_t end = std::min(pos.size(), count == UnicodeString::npos ? pos.size() : from + count);
  // Nine digits give at most 999999999, which fits an int, so the loop cannot overflow. Longer
  // texts go to StrToInt.
  if (end > from && end - from <= 9) {
    int n = 0;
    size_t i = from;
    for (; i < end && pos[i] >= u'0' && pos[i] <= u'9'; ++i) n = n * 10 + (pos[i] - u'0');
    // Returns only if every character was a digit; otherwise the partial sum is thrown away and
    // StrToInt decides or raises.
    if (i == end) return n;
  }
  return StrToInt(pos.substr(from, count));
}

}  // namespace

TfsPoint SourcePosToPoint(const UnicodeString& Pos) {
  TfsPoint r;
  if (Pos.empty()) return r;
  size_t colon = Pos.find(u':');
  r.Y = PosNumber(Pos, 0, colon);
  // For "12:5" the colon is at index 2, so the line is read from 0 to 2 and the column from 3. The
  // count of 255 simply covers the rest of the text.
  if (colon != UnicodeString::npos) r.X = PosNumber(Pos, colon + 1, 255);
  return r;
}

// ---- argument lists ----

Variant ConstToVariant(const TFormatArg& Element) {
  // Extended and currency values both come back as double; a pointer has no script counterpart and
  // becomes Null.
  switch (Element.Kind()) {
    case TFormatArg::fkInteger: return Variant(int32_t(Element.AsInt64()));
    case TFormatArg::fkInt64: return Variant(int64_t(Element.AsInt64()));
    case TFormatArg::fkUInt64: return Variant(uint64_t(Element.AsUInt64()));
    case TFormatArg::fkBoolean: return Variant(Element.AsInt64() != 0);
    case TFormatArg::fkChar: return UnicodeString(1, char16_t(Element.AsInt64()));
    case TFormatArg::fkString: return Element.AsString();
    case TFormatArg::fkExtended: return double(Element.AsExtended());
    case TFormatArg::fkCurrency: return double(CurrToFloat(Element.AsCurrency()));
    case TFormatArg::fkPointer: return Null();
  }
  return Null();
}

std::vector<TFormatArg> VariantArrayToConstArray(const Variant& Values) {
  std::vector<TFormatArg> r;
  if (!Values.IsArray()) return r;
  // The bounds come from the array itself, so one that does not start at 0 is read correctly, and
  // one whose high bound lies below the low bound gives an empty vector.
  int lo = VarArrayLowBound(Values, 1), hi = VarArrayHighBound(Values, 1);
  for (int i = lo; i <= hi; ++i) {
    Variant v = VarArrayGet(Values, {i});
    switch (v.VarType()) {
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord: r.emplace_back(int32_t(v.AsInteger())); break;
      // Unsigned 32-bit values may exceed 2147483647, so they travel as Int64 rather than with the
      // smaller integers.
      case varLongWord: r.emplace_back(int64_t(v.AsInt64())); break;
      case varSingle:
      case varDouble:
      case varCurrency:
      case varDate: r.emplace_back(Extended(v.AsDouble())); break;
      case varBoolean: r.emplace_back(v.AsBoolean()); break;
      case varInt64: r.emplace_back(int64_t(v.AsInt64())); break;
      case varUInt64: r.emplace_back(uint64_t(v.AsUInt64())); break;
      case varString: {
        UnicodeString s = v.AsString();
        if (s.size() > 255) s.resize(255);
        r.emplace_back(s);
        break;
      }
      case varOleStr:
      case varUString: r.emplace_back(v.AsString()); break;
      // Unsupported kinds still take a place, which keeps the following arguments at their
      // positions in the format text.
      default: r.emplace_back(int32_t(0)); break;
    }
  }
  return r;
}

// ---- contents tree ----

void BuildScriptContentsXML(TfsScript* Script, TfsXMLItem* Root, bool FunctionsOnly) {
  TfsXMLItem* functions = Root->FindItem(u"Functions");
  TfsXMLItem* classes = Root->FindItem(u"Classes");
  TfsXMLItem* types = Root->FindItem(u"Types");
  TfsXMLItem* variables = Root->FindItem(u"Variables");
  TfsXMLItem* constants = Root->FindItem(u"Constants");
  for (int i = 0; i < Script->Count(); ++i) {
    TfsCustomVariable* v = Script->GetItem(i);
    if (!v) continue;
    auto* m = dynamic_cast<TfsMethodHelper*>(v);
    // With FunctionsOnly the other symbols are passed over, so only the function categories
    // receive entries.
    if (FunctionsOnly && !m) continue;
    if (m) {
      TfsXMLItem* cat = functions->FindItem(m->Category);
      cat->Text = u"text=\"" + m->Category + u"\"";
      TfsXMLItem* item = cat->Add();
      item->Name = u"item";
      item->Text = u"text=\"" + m->Syntax + u"\" description=\"" + m->Description + u"\"";
    } else if (auto* c = dynamic_cast<TfsClassVariable*>(v)) {
      TfsXMLItem* item = classes->Add();
      item->Name = u"item";
      item->Text = u"text=\"" + c->Name() + u" = class(" + c->Ancestor + u")\"";
      for (int k = 0; k < c->MembersCount(); ++k) {
        TfsCustomHelper* mem = c->GetMembers(k);
        TfsXMLItem* mi = item->Add();
        mi->Name = u"item";
        if (dynamic_cast<TfsPropertyHelper*>(mem)) {
          mi->Text = u"text=\"property " + mem->Name() + u": " + mem->GetFullTypeName() + u"\"";
        } else if (auto* mm = dynamic_cast<TfsMethodHelper*>(mem)) {
          UnicodeString syntax = mm->Syntax;
          if (mm->IndexMethod) {
            // Swaps the leading keyword: "function Get(I: Integer): String" is listed as "index
            // property Get(I: Integer): String". The blank is kept as part of the tail.
            size_t blank = syntax.find(u' ');
            syntax = u"index property" + (blank == UnicodeString::npos ? UnicodeString() : syntax.substr(blank));
          }
          mi->Text = u"text=\"" + syntax + u"\"";
        } else {
          mi->Text = u"text=\"event " + mem->Name() + u"\"";
        }
      }
    } else if (auto* var = dynamic_cast<TfsVariable*>(v)) {
      if (var->Typ() == fvtEnum) {
        TfsXMLItem* t = types->FindItem(var->TypeName());
        // Members collect under a node named after their enum type, for instance "clRed,clBlue". A
        // symbol whose name equals its type name stands for the type itself and is not listed as a
        // member.
        if (var->Name() != var->TypeName()) t->Text += (t->Text.empty() ? u"" : u",") + var->Name();
      } else {
        TfsXMLItem* item = (var->IsReadOnly() ? constants : variables)->Add();
        item->Name = u"item";
        UnicodeString text = var->Name() + u": " + var->GetFullTypeName();
        if (var->IsReadOnly()) text += u" = " + VarToStr(var->GetValue());
        item->Text = u"text=\"" + text + u"\"";
      }
    }
  }
  // Runs after all symbols, because until then FindItem looks these nodes up by type name and
  // their text is still a bare member list. Each becomes, for example, "TColor: (clRed,clBlue)"
  // and only then takes the common name "item".
  for (int i = 0; i < types->Count(); ++i) {
    TfsXMLItem* t = types->Items(i);
    if (t->Name == u"item") continue;
    UnicodeString members = t->Text;
    t->Text = u"text=\"" + t->Name + u": (" + members + u")\"";
    t->Name = u"item";
  }
}

}  // namespace qd4
