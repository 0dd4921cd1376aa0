/*
 * Checks the helpers that the script engine uses to reason about types, literals, source
 * positions, declaration texts, format arguments and the contents tree. Most tests are tables run
 * through one function, with a new script supplying the type and class names where they are
 * needed. Declaration texts share ExpectDecl, which parses a text and compares the result with a
 * list of expected parameters. The last test fills a script by hand and reads back the XML tree
 * built from it.
 */
#include "script/fs_itools.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"
#include "script/fs_xml.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4 {
namespace {

using namespace qd4::test;

// A minimal descendant of TComponent, giving the class rules a parent and child pair and the
// contents test a class to list.
class TButtonLike : public TComponent {
  QD4_DECLARE_CLASS(TButtonLike, TComponent)
 public:
  using TComponent::TComponent;
};
QD4_IMPLEMENT_CLASS(TButtonLike, TComponent) {}

// Rows read as target, source, verdict. Enum type names match without regard to case. A class
// variable accepts a descendant but not an ancestor, and not a class the script doesn't know.
// Variant accepts a constructor, but not the other way round.
TEST(TfsTypeRules, CompatibilityTable) {
  auto s = NewScript();
  // Both classes are registered with the name of their ancestor, since the class rows are decided
  // from names looked up in this script.
  s->AddClass(TComponent::StaticClass(), u"TPersistent");
  s->AddClass(TButtonLike::StaticClass(), u"TComponent");
  struct {
    TfsVarType t;
    const char16_t* tn;
    TfsVarType src;
    const char16_t* sn;
    bool ok;
  } cases[] = {
      {fvtInt, u"", fvtFloat, u"", true},
      {fvtInt, u"", fvtEnum, u"", true},
      {fvtInt64, u"", fvtString, u"", false},
      {fvtBool, u"", fvtInt, u"", false},
      {fvtFloat, u"", fvtInt64, u"", false},
      {fvtFloat, u"", fvtEnum, u"", false},
      {fvtString, u"", fvtChar, u"", true},
      {fvtChar, u"", fvtInt, u"", false},
      {fvtArray, u"", fvtVariant, u"", true},
      {fvtVariant, u"", fvtConstructor, u"", true},
      {fvtConstructor, u"", fvtVariant, u"", false},
      {fvtEnum, u"TAlign", fvtEnum, u"talign", true},
      {fvtEnum, u"TAlign", fvtEnum, u"TColorKind", false},
      {fvtEnum, u"TAlign", fvtInt, u"", true},
      {fvtClass, u"TComponent", fvtClass, u"TButtonLike", true},
      {fvtClass, u"TButtonLike", fvtClass, u"TComponent", false},
      {fvtClass, u"TComponent", fvtClass, u"TUnknown", false},
      {fvtClass, u"TComponent", fvtVariant, u"", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(TypesCompatible({c.t, c.tn}, {c.src, c.sn}, s.get()), c.ok) << int(c.t) << " <- " << int(c.src);
  TfsVariable target(u"i", fvtInt, u"Integer");
  TfsVariable source(u"f", fvtFloat, u"Extended");
  // AssignCompatible is stricter than TypesCompatible. The first row of the table lets an integer
  // take a float, but assigning a float variable to an integer one is refused.
  EXPECT_FALSE(AssignCompatible(&target, &source, s.get()));
  EXPECT_TRUE(AssignCompatible(&source, &target, s.get()));
}

TEST(TfsTypeRules, UnknownTypeNamesCountAsClasses) {
  auto s = NewScript();
  EXPECT_EQ(TypeNameToVarType(u"Integer", s.get()), fvtInt);
  EXPECT_EQ(TypeNameToVarType(u"string", s.get()), fvtString);
  // fvtClass is therefore no proof that a class of that name is registered.
  EXPECT_EQ(TypeNameToVarType(u"TNothing", s.get()), fvtClass);
}

TEST(TfsLiterals, ParseLiteralTable) {
  // The comma is pinned to show that literals ignore it: "1.5" must still be read with a point.
  TFormatSettingsPin pin(u',');
  struct {
    const char16_t* text;
    Variant value;
    TVarType type;
  } cases[] = {
      {u"2147483647", 2147483647, varInteger},
      {u"2147483648", int64_t(2147483648LL), varInt64},
      {u"$FF", 255, varInteger},
      {u"-5", -5, varInteger},
      {u"'a''b'", Variant(u"a''b"), varUString},
      {u"1.5", 1.5, varDouble},
  };
  // The type is checked along with the value. 2147483647 is the largest 32-bit integer, and one
  // more has to become Int64. A quoted literal loses its outer quotes, while a doubled quote
  // inside stays doubled.
  for (auto& c : cases) {
    Variant v = ParseLiteral(c.text);
    EXPECT_EQ(v, c.value) << UnicodeToUtf8(c.text);
    EXPECT_EQ(v.VarType(), c.type) << UnicodeToUtf8(c.text);
  }
  EXPECT_TRUE(ParseLiteral(u"").IsNull());
  EXPECT_THROW(ParseLiteral(u"abc"), EConvertError);
}

TEST(TfsLiterals, SourcePosToPoint) {
  // The text is line, then column, so the first number goes to Y.
  TfsPoint p = SourcePosToPoint(u"12:5");
  EXPECT_EQ(p.Y, 12);
  EXPECT_EQ(p.X, 5);
  p = SourcePosToPoint(u"");
  EXPECT_EQ(p.X + p.Y, 0);
  EXPECT_THROW(SourcePosToPoint(u"x:1"), EConvertError);
  // Forms other than plain decimals read as the general conversion reads them.
  struct {
    const char16_t* Pos;
    int Y, X;
  } cases[] = {{u"7", 7, 0}, {u"$A:$10", 10, 16}, {u"1234567890:3", 1234567890, 3}, {u"-2:04", -2, 4}};
  for (const auto& c : cases) {
    p = SourcePosToPoint(c.Pos);
    // The length of the text identifies the failing row: 1, 6, 12 or 5 characters.
    EXPECT_EQ(p.Y, c.Y) << std::u16string(c.Pos).size();
    EXPECT_EQ(p.X, c.X);
  }
  // Leaving out the colon is allowed and gives column 0, but a colon with nothing after it is an
  // error.
  EXPECT_THROW(SourcePosToPoint(u"3:"), EConvertError);
  EXPECT_THROW(SourcePosToPoint(u"3:4x"), EConvertError);
}

struct TParam {
  const char* Name;
  bool Optional;
  bool ByRef;
  // Compared only when Optional is true, so required parameters leave it empty.
  Variant Def;
};

// Parses one declaration and checks the resulting name, kind, macro flag and parameters. kind is
// the result type. A procedure, having none, is expected as fvtClass.
void ExpectDecl(TfsScript* s, const char* syntax, const char* name, TfsVarType kind, bool macro,
                std::vector<TParam> params) {
  // Adds the declaration to each failure message below, as the failing line is the same for every
  // caller.
  SCOPED_TRACE(syntax);
  std::unique_ptr<TfsCustomVariable> d = ParseMethodSyntax(U8(syntax), s);
  EXPECT_EQ(d->Name(), U8(name));
  EXPECT_EQ(d->Typ(), kind);
  EXPECT_EQ(d->IsMacro(), macro);
  // Stops this helper before GetParam could be asked for an index out of range. The calling test
  // carries on with its next text.
  ASSERT_EQ(d->Count(), static_cast<int>(params.size()));
  for (size_t i = 0; i < params.size(); ++i) {
    TfsParamItem* p = d->GetParam(static_cast<int>(i));
    EXPECT_EQ(p->Name(), U8(params[i].Name));
    EXPECT_EQ(p->IsOptional(), params[i].Optional) << params[i].Name;
    EXPECT_EQ(p->IsVarParam(), params[i].ByRef) << params[i].Name;
    if (params[i].Optional) {
      // The type is checked apart from the value, so that a default such as 0 has to be an integer
      // and a failed one has to be Null.
      EXPECT_EQ(p->DefValue.VarType(), params[i].Def.VarType()) << params[i].Name;
      EXPECT_EQ(p->DefValue, params[i].Def) << params[i].Name;
    }
  }
}

TEST(TfsDeclarations, WellFormedTexts) {
  auto s = NewScript();
  ExpectDecl(s.get(), "function IntToStr(i: Integer): String", "IntToStr", fvtString, false, {{"i", false, false, {}}});
  // var applies to the whole group of names up to the colon, so Year, Month and Day are all passed
  // by reference.
  ExpectDecl(
      s.get(), "procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", "DecodeDate", fvtClass, false,
      {{"Date", false, false, {}}, {"Year", false, true, {}}, {"Month", false, true, {}}, {"Day", false, true, {}}});
  ExpectDecl(s.get(), "macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", "SUM",
             fvtVariant, true, {{"Expr", false, false, {}}, {"Band", true, false, 0}, {"Flags", true, false, 0}});
  ExpectDecl(s.get(), "macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", "IIF", fvtVariant,
             true, {{"Expr", false, false, {}}, {"TrueValue", false, false, {}}, {"FalseValue", false, false, {}}});
  // A default belongs only to the last name of its group: a stays required and b gets -3. const
  // does not make a parameter count as passed by reference.
  ExpectDecl(
      s.get(), "function F(a, b: Integer = -3; const s: String = 'x'; c: Boolean = True): Boolean;", "F", fvtBool,
      false,
      {{"a", false, false, {}}, {"b", true, false, -3}, {"s", true, false, Variant(u"x")}, {"c", true, false, true}});
  ExpectDecl(s.get(), "function Format(Fmt: String; Args: array of Variant): String", "Format", fvtString, false,
             {{"Fmt", false, false, {}}, {"Args", false, false, {}}});
  ExpectDecl(s.get(), "function Pi: Extended", "Pi", fvtFloat, false, {});
  // A default that can't be read as a value still makes the parameter optional, with Null in its
  // place.
  ExpectDecl(s.get(), "function G(x: Integer = Unknown): Integer", "G", fvtInt, false, {{"x", true, false, Null()}});
}

TEST(TfsDeclarations, TolerantTextsOfTheStoredLibraries) {
  auto s = NewScript();
  // A comma may stand where a semicolon belongs. AId still gets its own type, and var applies to
  // AValue alone.
  ExpectDecl(s.get(), "function RunScript(AId: Integer, var AValue: Variant): boolean", "RunScript", fvtBool, false,
             {{"AId", false, false, {}}, {"AValue", false, true, {}}});
  // No result type after the list: the word after the last ":" stands in.
  ExpectDecl(s.get(), "function Close_Data(ADM: TDataModule)", "Close_Data", fvtClass, false,
             {{"ADM", false, false, {}}});
  // Here that last word is Variant, so the kind is fvtVariant and not a class as above.
  ExpectDecl(s.get(), "function SetGlobalVar(VarName: String; AValue: Variant)", "SetGlobalVar", fvtVariant, false,
             {{"VarName", false, false, {}}, {"AValue", false, false, {}}});
  // The unclosed quote yields a Null default and must not swallow the rest, since Boolean is still
  // found as the result type.
  ExpectDecl(s.get(), "function SetSkin(const ASkinName: string = '): Boolean", "SetSkin", fvtBool, false,
             {{"ASkinName", true, false, Null()}});
}

TEST(TfsDeclarations, MalformedTextsRaise) {
  auto s = NewScript();
  // In order: no closing bracket, no colon before the type, nothing after the keyword, and a
  // parameter without a name.
  for (const char* bad :
       {"function F(a: Integer", "function F(a Integer): Integer", "function", "function F(: Integer)"}) {
    EXPECT_THROW(ParseMethodSyntax(U8(bad), s.get()), Exception) << bad;
  }
}

TEST(TfsArgumentLists, ScriptArraysBecomeNativeArguments) {
  Variant a = VarArrayOf({5, Variant(u"x"), 1.5, true, Null(), int64_t(1) << 40});
  std::vector<TFormatArg> args = VariantArrayToConstArray(a);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0].Kind(), TFormatArg::fkInteger);
  EXPECT_EQ(args[1].Kind(), TFormatArg::fkString);
  EXPECT_EQ(args[2].Kind(), TFormatArg::fkExtended);
  EXPECT_EQ(args[3].Kind(), TFormatArg::fkBoolean);
  EXPECT_EQ(args[4].Kind(), TFormatArg::fkInteger);
  EXPECT_EQ(args[4].AsInt64(), 0);
  EXPECT_EQ(args[5].Kind(), TFormatArg::fkInt64);
  // Index 4 is left out because Null became the integer 0 and can't be turned back. 2 to the power
  // of 40 doesn't fit 32 bits and so travels as Int64.
  for (size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(ConstToVariant(args[i]), VarArrayGet(a, {int(i)})) << i;
  FreeConstArray(args);
  EXPECT_TRUE(args.empty());
}

TEST(TfsContents, TreeOfFunctionsClassesTypesVariablesAndConstants) {
  auto s = std::make_unique<TfsScript>(nullptr);
  TfsScript lib;
  lib.AddRTTI();
  // The standard library sits in the parent. The first entry read from each section below is one
  // that this test added to the script itself.
  s->SetParent(&lib);
  s->AddMethod(u"function Twice(x: Integer): Integer", TfsCallMethodNewEvent(nullptr), u"ctMath");
  TfsClassVariable* c = s->AddClass(TButtonLike::StaticClass(), u"TComponent");
  c->AddIndexProperty(u"Items", u"Integer", u"String", TfsCallMethodNewEvent(nullptr));
  c->AddEvent(u"OnClick", fsEventClass<TfsNotifyEvent>());
  s->AddEnum(u"TAlign", u"alNone, alTop");
  s->AddVariable(u"V", u"Integer", 1);
  s->AddConst(u"K", u"Integer", 2);
  TfsXMLDocument doc;
  BuildScriptContentsXML(s.get(), doc.Root(), false);
  TfsXMLItem* r = doc.Root();
  // The sections come in a fixed order: functions, classes, types, variables, constants.
  ASSERT_EQ(r->Count(), 5);
  TfsXMLItem* cat = r->Items(0)->Items(0);
  EXPECT_EQ(cat->Name, u"ctMath");
  EXPECT_EQ(cat->Items(0)->Text, u"text=\"function Twice(x: Integer): Integer\" description=\"Twice\"");
  TfsXMLItem* cls = r->Items(1)->Items(0);
  EXPECT_EQ(cls->Text, u"text=\"TButtonLike = class(TComponent)\"");
  // The two members added above are read from the end, so the check holds even if the class lists
  // other members before them.
  ASSERT_GE(cls->Count(), 2);
  // Only the index type was given at registration, so the parameter name p0 is generated.
  EXPECT_EQ(cls->Items(cls->Count() - 2)->Text, u"text=\"index property Items(p0: Integer): String\"");
  EXPECT_EQ(cls->Items(cls->Count() - 1)->Text, u"text=\"event OnClick\"");
  EXPECT_EQ(r->Items(2)->Items(0)->Text, u"text=\"TAlign: (alNone,alTop)\"");
  EXPECT_EQ(r->Items(3)->Items(0)->Text, u"text=\"V: Integer\"");
  // A constant shows its value, whereas the variable above shows only its type.
  EXPECT_EQ(r->Items(4)->Items(0)->Text, u"text=\"K: Integer = 2\"");
}

}  // namespace
}  // namespace qd4
