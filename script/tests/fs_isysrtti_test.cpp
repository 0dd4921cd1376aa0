/*
 * Checks the built-in function library of the script engine by looking names up in a script and
 * calling them as a script would. The fixture gives each test its own script, with the decimal
 * separator pinned to a comma. Routines that only return a value go through CallFn with plain
 * arguments, while those that write to their arguments are run as designators over script
 * variables. The tests go from registration data and constants through tables of values to dates,
 * written-back arguments, exceptions and the message hook.
 */
#include "script/fs_isysrtti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4 {
namespace {

using namespace qd4::test;

// The pin is declared before the script, so the comma is in force while the script is built and
// until it is destroyed. Number texts such as "1,5" in the tests depend on it.
struct TSysTest : ::testing::Test {
  TFormatSettingsPin pin{u','};
  std::unique_ptr<TfsScript> s = NewScript();
  Variant Call(const char* name, std::initializer_list<Variant> args) { return CallFn(s.get(), name, args); }
};

TEST_F(TSysTest, SixtyEightFunctionsInSixCategories) {
  std::map<UnicodeString, int> perCategory;
  int total = 0;
  // The script also holds types, constants and variables. The cast lets through only method
  // helpers, so those other entries don't disturb the count.
  for (int i = 0; i < s->Count(); ++i)
    if (auto* m = dynamic_cast<TfsMethodHelper*>(s->GetItem(i))) {
      ++total;
      ++perCategory[m->Category];
      EXPECT_EQ(m->Description, m->Name());
    }
  // The six counts below add up to 68 (14 + 4 + 10 + 14 + 13 + 13), which leaves no function for a
  // seventh category. A newly registered function changes the total and its category's count.
  EXPECT_EQ(total, 68);
  EXPECT_EQ(perCategory[u"ctConv"], 14);
  EXPECT_EQ(perCategory[u"ctFormat"], 4);
  EXPECT_EQ(perCategory[u"ctDate"], 10);
  EXPECT_EQ(perCategory[u"ctString"], 14);
  EXPECT_EQ(perCategory[u"ctMath"], 13);
  EXPECT_EQ(perCategory[u"ctOther"], 13);
  auto* abs = dynamic_cast<TfsMethodHelper*>(s->Find(u"Abs"));
  ASSERT_NE(abs, nullptr);
  // Syntax is compared character by character: Abs has no closing semicolon, BoolToStr has one.
  EXPECT_EQ(abs->Syntax, u"function Abs(e: Extended): Extended");
  EXPECT_EQ(static_cast<TfsMethodHelper*>(s->Find(u"BoolToStr"))->Syntax, u"function BoolToStr(B: Boolean): string;");
}

TEST_F(TSysTest, TypesConstantsHelpersAndVariables) {
  struct {
    const char16_t* name;
    TfsVarType kind;
  } types[] = {{u"Byte", fvtInt},        {u"Cardinal", fvtInt}, {u"TAlphaColor", fvtInt},
               {u"Int64", fvtInt64},     {u"Boolean", fvtBool}, {u"TDateTime", fvtFloat},
               {u"Currency", fvtFloat},  {u"Char", fvtChar},    {u"String", fvtString},
               {u"Pointer", fvtVariant}, {u"Array", fvtArray},  {u"Constructor", fvtConstructor}};
  // A name that is not a known type yields fvtClass, a kind no row expects, so a missing
  // registration fails here.
  for (auto& t : types) EXPECT_EQ(TypeNameToVarType(t.name, s.get()), t.kind) << UnicodeToUtf8(t.name);
  EXPECT_EQ(s->GetVariables(u"True"), Variant(true));
  // nil is the number 0, whereas Null is a real null variant. Scripts can tell the two apart.
  EXPECT_EQ(s->GetVariables(u"nil"), Variant(0));
  EXPECT_TRUE(s->GetVariables(u"Null").IsNull());
  EXPECT_EQ(s->GetVariables(u"varDate"), Variant(7));
  EXPECT_EQ(s->GetVariables(u"varByRef"), Variant(16384));
  // varUString has no script constant, although VarType returns 258 for a string in the table
  // further down.
  EXPECT_EQ(s->Find(u"varUString"), nullptr);
  EXPECT_EQ(s->GetVariables(u"ExceptionMessage"), Variant(u""));
  EXPECT_FALSE(s->Find(u"ExceptionMessage")->IsReadOnly());
  TfsCustomVariable* ah = s->Find(u"__ArrayHelper");
  EXPECT_EQ(ah->Typ(), fvtVariant);
  // Three parameters are declared but one is required, so the other two may be omitted.
  EXPECT_EQ(ah->GetNumberOfRequiredParams(), 1);
  EXPECT_EQ(ah->Count(), 3);
  EXPECT_NE(dynamic_cast<TfsStringHelper*>(s->Find(u"__StringHelper")), nullptr);
}

TEST_F(TSysTest, ConversionsFormatsMathAndStrings) {
  // Rows worth knowing: Round takes a half to the even neighbour (2.5 gives 2, 3.5 gives 4) and
  // Trunc cuts toward zero. Length of the number 12345 counts the characters of its text. Copy
  // treats start 0 like 1, stops at the end of the string when the count is too large, and returns
  // an empty string for a start beyond it. Format prints Null as 0 under %d.
  struct {
    const char* fn;
    std::vector<Variant> args;
    Variant expected;
  } cases[] = {
      {"IntToStr", {int64_t(3000000000LL)}, Variant(u"3000000000")},
      {"IntToStr", {0}, Variant(u"0")},
      {"IntToStr", {-45}, Variant(u"-45")},
      {"IntToStr", {std::numeric_limits<int64_t>::min()}, Variant(u"-9223372036854775808")},
      {"IntToStr", {Variant(u"12")}, Variant(u"12")},
      {"FloatToStr", {1.5}, Variant(u"1,5")},
      {"BoolToStr", {true}, Variant(u"-1")},
      {"BoolToStr", {false}, Variant(u"0")},
      {"VarToStr", {Null()}, Variant(u"")},
      {"StrToInt", {Variant(u"-12")}, -12},
      {"StrToInt64", {Variant(u"5000000000")}, int64_t(5000000000LL)},
      {"StrToFloat", {Variant(u"2,25")}, 2.25},
      {"StrToBool", {Variant(u"False")}, false},
      {"Format", {Variant(u"%d-%s"), VarArrayOf({5, Variant(u"x")})}, Variant(u"5-x")},
      {"Format", {Variant(u"%d|%d"), VarArrayOf({Null(), 2})}, Variant(u"0|2")},
      {"FormatFloat", {Variant(u"0.00"), Variant(u"3")}, Variant(u"3,00")},
      {"Round", {2.5}, 2},
      {"Round", {3.5}, 4},
      {"Trunc", {-2.7}, -2},
      {"Int", {2.7}, 2.0},
      {"Sqrt", {Variant(u"16")}, 4.0},
      {"Abs", {-3}, 3.0},
      {"Length", {12345}, 5},
      {"Length", {Variant(u"абв")}, 3},
      {"Length", {Variant(u"")}, 0},
      {"Length", {VarArrayOf({1, 2})}, 2},
      {"Copy", {Variant(u"abcdef"), 0, 3}, Variant(u"abc")},
      {"Copy", {Variant(u"abcdef"), 5, 10}, Variant(u"ef")},
      {"Copy", {Variant(u"abc"), 9, 1}, Variant(u"")},
      {"Pos", {Variant(u"cd"), Variant(u"abcdcd")}, 3},
      {"Pos", {Variant(u"x"), Variant(u"abc")}, 0},
      {"Uppercase", {Variant(u"привет")}, Variant(U8("ПРИВЕТ"))},
      {"Trim", {Variant(u" \t a b \r\n")}, Variant(u"a b")},
      {"NameCase", {Variant(u"ivan PETROV")}, Variant(u"Ivan Petrov")},
      {"NameCase", {Variant(u" ab")}, Variant(u" ab")},
      {"Chr", {65}, Variant(u"A")},
      {"Ord", {Variant(u"Я")}, 1071},
      {"DaysInMonth", {2024, 2}, 29},
      {"DaysInMonth", {2023, 2}, 28},
      {"IsLeapYear", {2000}, true},
      {"IsLeapYear", {1900}, false},
      {"ValidInt", {Variant(u"12a")}, false},
      {"ValidInt", {Variant(u"12")}, true},
      {"ValidFloat", {Variant(u"1,5")}, true},
      {"ValidDate", {Variant(u"31.02.2024")}, false},
      {"ValidDate", {Variant(u"29.02.2024")}, true},
      {"ExtractFilePath", {Variant(u"C:\\dir\\file.txt")}, Variant(u"C:\\dir\\")},
      {"VarType", {Variant(u"s")}, 258},
  };
  for (auto& c : cases) {
    Variant r = CallFn(s.get(), c.fn, c.args);
    // Several rows share a function name, so the actual result is printed too, to tell them apart.
    EXPECT_EQ(r, c.expected) << c.fn << " -> " << UnicodeToUtf8(VarToStr(r));
  }
  EXPECT_EQ(Call("Round", {2.5}).VarType(), varInteger);
  EXPECT_EQ(Call("Ord", {Variant(u"A")}).VarType(), varWord);
  // The literal is off from pi by about 3e-15, far inside the tolerance.
  EXPECT_NEAR(Call("Pi", {}).AsDouble(), 3.14159265358979, 1e-12);
  EXPECT_NEAR(Call("Tan", {1.0}).AsDouble(), std::tan(1.0), 1e-12);
}

TEST_F(TSysTest, DatesAreDateValues) {
  Variant d = Call("EncodeDate", {2024, 3, 5});
  EXPECT_EQ(d.VarType(), varDate);
  EXPECT_EQ(Call("DateToStr", {d}), Variant(u"05.03.2024"));
  // The date has to keep its type while the result of one call becomes the argument of the next.
  EXPECT_EQ(Call("VarType", {Call("StrToDate", {Variant(u"01.02.2003")})}), Variant(7));
  EXPECT_EQ(Call("VarType", {Call("Now", {})}), Variant(7));
  // Tuesday being 3 means that the week starts with Sunday as 1.
  EXPECT_EQ(Call("DayOfWeek", {d}), Variant(3));  // a Tuesday
  Variant t = Call("EncodeTime", {13, 5, 7, 0});
  EXPECT_EQ(Call("TimeToStr", {t}), Variant(u"13:05:07"));
  EXPECT_EQ(Call("FormatDateTime", {Variant(u"yyyy-mm-dd"), d}), Variant(u"2024-03-05"));
  // 2023 is no leap year. The call must raise rather than roll over to 1 March.
  EXPECT_THROW(Call("EncodeDate", {2023, 2, 29}), EConvertError);
  EXPECT_THROW(Call("StrToDate", {Variant(u"nonsense")}), EConvertError);
  EXPECT_THROW(Call("StrToInt", {Variant(u"12a")}), EConvertError);
}

TEST_F(TSysTest, VarParametersOfStringAndDateRoutines) {
  TfsVariable* str = Var(s.get(), "str", "String");
  TfsVariable* y = Var(s.get(), "y", "Integer");
  TfsVariable* m = Var(s.get(), "m", "Integer");
  TfsVariable* d = Var(s.get(), "d", "Integer");
  TfsVariable* i = Var(s.get(), "i", "Integer");
  // Builds a call node and evaluates it. GetValue is what performs the call, and its result is
  // dropped because the effect shows in the variables.
  auto run = [&](const char* fn, std::initializer_list<TfsExpression*> args) {
    std::unique_ptr<TfsDesignator> dd(CallD(s.get(), s->Find(U8(fn)), args));
    dd->GetValue();
  };
  // Wraps a variable in a designator expression, so that the routine receives something it can
  // write to. Each use makes a new expression.
  auto ref = [&](TfsVariable* v) { return E(s.get(), {D(s.get(), {v})}); };
  for (const char* fn : {"Delete", "DeleteStr"}) {
    // Both names must behave alike, so the text is reset on each pass. Removing 3 characters from
    // position 2 turns "abcdef" into "aef", and position 9 lies past the end and changes nothing.
    str->SetValue(u"abcdef");
    run(fn, {ref(str), E(s.get(), {2}), E(s.get(), {3})});
    EXPECT_EQ(str->GetValue(), Variant(u"aef")) << fn;
    run(fn, {ref(str), E(s.get(), {9}), E(s.get(), {3})});
    EXPECT_EQ(str->GetValue(), Variant(u"aef")) << fn;
  }
  // Continues with the "aef" left by the loop. Position 2 gives "aXYef", and position 99 appends.
  run("Insert", {E(s.get(), {Variant(u"XY")}), ref(str), E(s.get(), {2})});
  EXPECT_EQ(str->GetValue(), Variant(u"aXYef"));
  run("Insert", {E(s.get(), {Variant(u"!")}), ref(str), E(s.get(), {99})});
  EXPECT_EQ(str->GetValue(), Variant(u"aXYef!"));
  run("DecodeDate", {E(s.get(), {Call("EncodeDate", {1999, 12, 31})}), ref(y), ref(m), ref(d)});
  EXPECT_EQ(y->GetValue(), Variant(1999));
  EXPECT_EQ(m->GetValue(), Variant(12));
  EXPECT_EQ(d->GetValue(), Variant(31));
  // 5 goes to 6 by the default step, to 16 by the step of 10, and back to 15.
  i->SetValue(5);
  run("Inc", {ref(i)});
  run("Inc", {ref(i), E(s.get(), {10})});
  run("Dec", {ref(i)});
  EXPECT_EQ(i->GetValue(), Variant(15));
  // Declared without a type, so the same variable can hold a string first and an array later.
  // SetLength has to work by the current content.
  TfsVariable* v = Var(s.get(), "v");
  v->SetValue(u"abc");
  run("SetLength", {ref(v), E(s.get(), {2})});
  EXPECT_EQ(v->GetValue(), Variant(u"ab"));
  // Bounds 0 and 9 are inclusive, hence ten elements. After cutting to 3 the last index is 2.
  v->SetValue(Call("VarArrayCreate", {VarArrayOf({0, 9}), 12}));
  EXPECT_EQ(Call("Length", {v->GetValue()}), Variant(10));
  run("SetLength", {ref(v), E(s.get(), {3})});
  EXPECT_EQ(VarArrayHighBound(v->GetValue(), 1), 2);
}

TEST_F(TSysTest, RaiseExceptionAndShowMessage) {
  try {
    Call("RaiseException", {Variant(u"bad thing")});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"bad thing");
    EXPECT_EQ(e.ClassName(), u"Exception");
  }
  UnicodeString shown;
  // The handler is installed globally and refers to a local string, so it must be removed before
  // the test returns. The number 42 reaches it as text.
  SetfsShowMessageProc([&](const UnicodeString& m) { shown = m; });
  Call("ShowMessage", {42});
  SetfsShowMessageProc(nullptr);
  EXPECT_EQ(shown, u"42");
  double r = Call("Random", {}).AsDouble();
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

}  // namespace
}  // namespace qd4
