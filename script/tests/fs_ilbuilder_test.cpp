// The builder: what it makes of the intermediate form, how it resolves names,
// and how it refuses forms it cannot build.
#include "script/fs_ilbuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_istatements.h"

namespace qd4 {
namespace {

// Fixture for programs built against one host library. FLib hangs below the global unit and each
// program made by Program() hangs below FLib, so a name not found in the program is looked for in
// the host's classes, routines and objects. GoogleTest makes a new fixture for each test, so what
// a test adds to FLib or writes into FComp does not reach the next one.
class TBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fsInitBuilder();
    FLib.SetParent(fsGlobalUnit());
    // The root class is registered with an empty ancestor name and before TComponent, which names
    // it as its ancestor.
    auto* obj = FLib.AddClass(TObject::StaticClass(), u"");
    obj->AddMethod(u"procedure Free",
                   TfsCallMethodNewEvent([](TObject* i, TClass, const UnicodeString&, TfsMethodHelper*) {
                     // Deletes the host object itself. The script variable that held it keeps its
                     // old value, which the construction test relies on when it still finds a
                     // non-zero value after Free.
                     delete i;
                     return Variant(0);
                   }));
    auto* comp = FLib.AddClass(TComponent::StaticClass(), u"TObject");
    // The handler hands back the object it is given and does not read AOwner. Scripts here pass
    // nil, so an object they create has no owner to delete it and the script must call Free.
    comp->AddConstructor(u"constructor Create(AOwner: TComponent)",
                         TfsCallMethodNewEvent([](TObject* i, TClass, const UnicodeString&, TfsMethodHelper*) {
                           return fsObjectToValue(i);
                         }));
    // Despite its name this multiplies its two arguments. The default of 3 makes an omitted
    // argument visible: Twice(2) is 6, while Twice(2, 5) is 10.
    FLib.AddMethod(u"function Twice(x: Integer; y: Integer = 3): Integer",
                   TfsCallMethodNewEvent([](TObject*, TClass, const UnicodeString&, TfsMethodHelper* m) {
                     return Variant(m->GetVParam(0).AsInteger() * m->GetVParam(1).AsInteger());
                   }));
    // Hands back the source text of its argument.
    FLib.AddMethod(u"macrofunction Src(Expr: Variant): Variant",
                   TfsCallMethodNewEvent(
                       [](TObject*, TClass, const UnicodeString&, TfsMethodHelper* m) { return m->GetVParam(0); }));
    // The component's own name differs on purpose from Comp0, the name scripts know it by, so a
    // test that reads Name can tell the property from the identifier.
    FComp.SetName(u"Alpha");
    // FComp is the owner and deletes the child in its own destructor, so the fixture must not
    // delete FChild.
    FChild = new TComponent(&FComp);
    FChild->SetName(u"Child");
    FLib.AddObject(u"Comp0", &FComp);
  }

  // Other suites of this program expect no builder installed.
  void TearDown() override {
    SetfsProgramBuilder(nullptr);
    SetfsLateBindingResolver(nullptr);
  }

  // Makes an empty main program below FLib. Programs have separate variables but share the host
  // objects, so a Tag written by one is seen by the next. Tests hold them as locals, so they are
  // gone before the FLib they point to as parent.
  std::unique_ptr<TfsScript> Program(const char16_t* lang = u"PascalScript") {
    auto s = std::make_unique<TfsScript>(nullptr);
    s->SetParent(&FLib);
    s->SetMainProg(true);
    s->SetSyntaxType(lang);
    return s;
  }

  static bool Compile(TfsScript& s, std::initializer_list<const char*> lines) {
    UnicodeString text;
    // Each list element becomes one source line, so the line in an expected error position counts
    // the elements: "2:4" lies in the second string passed.
    for (const char* l : lines) text += U8(l) + u"\r\n";
    s.Lines().SetText(text);
    return s.Compile();
  }

  // The stored form of a compiled program's source.
  static std::string StoredForm(TfsScript& s) {
    TMemoryStream m;
    // Needs only the source lines, not an earlier Compile. It is expected to succeed even for a
    // program that cannot be built, because undeclared names and wrong arguments are found when
    // the form is built, not when it is written. EXPECT is used since ASSERT cannot appear in a
    // function that returns a value.
    EXPECT_TRUE(s.GetILCode(m)) << UnicodeToUtf8(s.ErrorMsg());
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }

  static bool Load(TfsScript& s, const std::string& il) {
    TMemoryStream m;
    if (!il.empty()) m.WriteBuffer(il.data(), static_cast<int64_t>(il.size()));
    // Writing leaves the stream's position at its end, so it is moved back for the form to be read
    // from its first byte.
    m.SetPosition(0);
    return s.SetILCode(m);
  }

  TfsScript FLib;
  TComponent FComp{nullptr};
  TComponent* FChild = nullptr;
};

TEST_F(TBuilderTest, AProgramThatFailsToBuildRunsNothing) {
  int calls = 0;
  FLib.AddMethod(u"procedure P(o: TComponent)",
                 TfsCallMethodNewEvent([&](TObject*, TClass, const UnicodeString&, TfsMethodHelper*) {
                   ++calls;
                   return Variant(0);
                 }));
  TStringList list;  // a class scripts do not know
  FLib.AddObject(u"L", &list);
  // Each fails after a call before it was built: a wrong argument, an unknown
  // routine, a member of an unknown class.
  for (const char* src : {"begin P(Comp0); P(L); end.", "begin P(Comp0); NoSuch(1); end.",
                          "begin P(Comp0); L.Foo; end.", "begin P(Comp0); if L.Bar then P(Comp0); end."}) {
    SCOPED_TRACE(src);
    auto s = Program();
    EXPECT_FALSE(Compile(*s, {src}));
    EXPECT_NE(s->ErrorMsg(), u"");
    // Run in spite of the failed build: P(Comp0) is valid and stands first in each source, so a
    // builder that kept the statements made before the error would raise calls to 1 here.
    s->Execute();
    EXPECT_EQ(calls, 0);
  }
}

// The compound forms apply when the target is also the left operand of the operator on the right
// side. In 1 - x it is the right operand, so the general assignment must stay: subtracting 1 in
// place would turn 10 into 9 instead of -9.
TEST_F(TBuilderTest, AssignmentsPickTheirCompoundForm) {
  struct TCase {
    const char* Statement;
    // A reference is enough, as type_info objects live until the program ends.
    const std::type_info& Built;
    // The value of x after one run that starts from 10, for example 10 / 4 = 2.5. This is why x is
    // declared Extended and not Integer.
    double After;
  } cases[] = {
      {"x := x + 1;", typeid(TfsAssignPlusStmt), 11}, {"x := x - 2;", typeid(TfsAssignMinusStmt), 8},
      {"x := x * 3;", typeid(TfsAssignMulStmt), 30},  {"x := x / 4;", typeid(TfsAssignDivStmt), 2.5},
      {"x := 1 - x;", typeid(TfsAssignmentStmt), -9}, {"x := 7;", typeid(TfsAssignmentStmt), 7},
  };
  for (const TCase& c : cases) {
    auto s = Program();
    ASSERT_TRUE(Compile(*s, {"var x: Extended;", "begin", c.Statement, "end."}))
        << c.Statement << UnicodeToUtf8(s->ErrorMsg());
    ASSERT_EQ(s->Statement()->Count(), 1) << c.Statement;
    // Compares the exact dynamic type. A dynamic_cast would also accept a class derived from the
    // expected one.
    EXPECT_EQ(typeid(*s->Statement()->GetItem(0)), c.Built) << c.Statement;
    s->SetVariables(u"x", 10.0);
    s->Execute();
    EXPECT_DOUBLE_EQ(s->GetVariables(u"x").AsDouble(), c.After) << c.Statement;
  }
}

TEST_F(TBuilderTest, IntegerAddAndSubtractInPlaceMatchTheGeneralForm) {
  // x := x + y and x := x - y on an Integer take the in-place path (y
  // stored, or an operator of stored values) from their second run on; the
  // second form of each pair is the general one.
  struct TCase {
    // Both ends of the 32-bit range are paired with 1 and with -1, so that adding and subtracting
    // each step over each end: 2147483647 + 1 and 2147483647 - (-1) go past the top, -2147483648 +
    // (-1) and -2147483648 - 1 past the bottom.
    int32_t X;
    // A Variant, so the operand's type is known only at run time: whole numbers, a fraction, text
    // that reads as a number, and text that does not.
    Variant Y;
  } cases[] = {{10, Variant(5)},
               {-7, Variant(-3)},
               {2147483647, Variant(1)},
               {-2147483647 - 1, Variant(-1)},
               {-2147483647 - 1, Variant(1)},
               {2147483647, Variant(-1)},
               {4, Variant(2.5)},
               {4, Variant(U8("6"))},
               {4, Variant(U8("x"))}};
  // The second form keeps the result but hides the pattern. In y + x the target is not the left
  // operand, and in x - y + 0 the outermost operator is an addition whose left side is x - y, not
  // x. The third pair covers a right side that is itself an operator of stored values.
  const std::pair<const char*, const char*> forms[] = {
      {"x := x + y;", "x := y + x;"}, {"x := x - y;", "x := x - y + 0;"}, {"x := x - y * 1;", "x := x - y * 1 + 0;"}};
  for (const auto& [inPlace, general] : forms) {
    for (const TCase& c : cases) {
      // The outcome: the value's type and text, or the error raised.
      std::string got[2][2];  // by form and run
      const char* both[2] = {inPlace, general};
      for (int f = 0; f < 2; ++f) {
        auto s = Program();
        ASSERT_TRUE(Compile(*s, {"var x: Integer; y: Variant;", "begin", both[f], "end."}))
            << UnicodeToUtf8(s->ErrorMsg());
        // The same compiled program runs twice, since the in-place path starts with the second
        // run; one run would compare the general path with itself.
        for (std::string& outcome : got[f]) {
          // Both variables are set again before each run, otherwise the second run would start
          // from the first one's result.
          s->SetVariables(u"x", c.X);
          s->SetVariables(u"y", c.Y);
          try {
            s->Execute();
            Variant x = s->GetVariables(u"x");
            // The type code is part of the outcome, so an integer 15 and a floating-point 15 count
            // as different although their text is equal. Errors get a prefix of their own and
            // cannot match a value.
            outcome = std::to_string(x.VarType()) + ":" + UnicodeToUtf8(VarToStr(x));
          } catch (const Exception& e) {
            outcome = "error:" + UnicodeToUtf8(e.Message());
          }
        }
      }
      const std::string what = std::string(inPlace) + " " + std::to_string(c.X) + " " + UnicodeToUtf8(VarToStr(c.Y));
      // First run is compared with first run and second with second, so a failure shows which of
      // the two paths differs.
      EXPECT_EQ(got[0][0], got[1][0]) << what;
      EXPECT_EQ(got[0][1], got[1][1]) << what;
    }
  }
}

TEST_F(TBuilderTest, ArraysGetTheirBoundsAndAccessor) {
  struct TCase {
    const char16_t* Lang;
    const char* Decl;
    int Low, High;
  } cases[] = {
      {u"PascalScript", "var a: array[1..3] of Integer; begin end.", 1, 3},
      {u"C++Script", "int a[3]; {}", 0, 2},
      {u"PascalScript", "var a: array of Integer; begin end.", 0, 0},
  };
  for (const TCase& c : cases) {
    auto s = Program(c.Lang);
    ASSERT_TRUE(Compile(*s, {c.Decl})) << c.Decl << ": " << UnicodeToUtf8(s->ErrorMsg());
    TfsCustomVariable* a = s->FindLocal(u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Typ(), fvtArray) << c.Decl;
    // Elements are reached through a helper that hangs on the variable as its RefItem, so an array
    // without one would have storage but no way to index it.
    EXPECT_NE(dynamic_cast<TfsArrayHelper*>(a->RefItem()), nullptr) << c.Decl;
    Variant v = a->GetValue();
    // Pascal keeps the declared bounds 1..3, while the C++ size 3 counts from zero and gives 0..2.
    // An array declared without bounds starts with the single element 0..0.
    EXPECT_EQ(VarArrayLowBound(v, 1), c.Low) << c.Decl;
    EXPECT_EQ(VarArrayHighBound(v, 1), c.High) << c.Decl;
  }
}

TEST_F(TBuilderTest, ArrayElementIndexesRunOnceAndAreChecked) {
  // The index is a call with a side effect: it must run once per access,
  // for a store and for a read alike; one past the end raises.
  auto s = Program();
  ASSERT_TRUE(Compile(*s, {"var a: array[0..3] of Integer; k, r: Integer;",
                           "function Next: Integer; begin k := k + 1; Result := k; end;", "begin", "  a[Next] := 5;",
                           "  r := a[Next - 1];", "  a[Next] := 1;", "end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  // Next runs three times. The first store gets index 1, the read gets 2 and uses 2 - 1 = 1, and
  // the last store gets 3. An index evaluated twice in one access would leave k above 3 and put
  // the values in other elements.
  EXPECT_EQ(s->GetVariables(u"k").AsInteger(), 3);
  EXPECT_EQ(s->GetVariables(u"r").AsInteger(), 5);
  Variant a = s->GetVariables(u"a");
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 5);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 0);
  EXPECT_EQ(VarArrayGet(a, {3}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 0);

  auto bad = Program();
  // The constant index 3 is outside 0..2, yet the program must compile: the bounds are checked
  // when the element is accessed.
  ASSERT_TRUE(Compile(*bad, {"var a: array[0..2] of Integer;", "begin", "  a[3] := 1;", "end."}));
  EXPECT_THROW(bad->Execute(), EVariantBadIndexError);
}

TEST_F(TBuilderTest, LeftOperandIsReadBeforeARightSideThatChangesIt) {
  // Bump raises k by 10: each left operand must keep the value k had
  // before the right side ran; a plain variable on the right changes nothing.
  auto s = Program();
  ASSERT_TRUE(Compile(*s, {"var k, j, r1, r2, r3, r4: Integer; b1, b2: Boolean;",
                           "function Bump: Integer; begin k := k + 10; Result := 1; end;", "begin",
                           "  k := 2; r1 := k + Bump;", "  r2 := k * (Bump + 0);", "  k := 0; b1 := k < Bump;",
                           "  b2 := k = Bump + 9;", "  j := 5; r3 := k - j;", "  r4 := -k + (j div 2);", "end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  // Step by step: r1 = 2 + 1 = 3 and k becomes 12; r2 = 12 * 1 = 12 and k becomes 22. After k :=
  // 0, 0 < 1 holds and k becomes 10; 10 = 1 + 9 holds and k becomes 20. Then r3 = 20 - 5 = 15 and
  // r4 = -20 + 2 = -18. Reading k after Bump would give r1 = 13 and make both comparisons false.
  const std::pair<const char16_t*, int> ints[] = {{u"r1", 3}, {u"r2", 12}, {u"k", 20}, {u"r3", 15}, {u"r4", -18}};
  for (auto [name, want] : ints) EXPECT_EQ(s->GetVariables(name).AsInteger(), want) << UnicodeToUtf8(name);
  EXPECT_TRUE(s->GetVariables(u"b1").AsBoolean());
  EXPECT_TRUE(s->GetVariables(u"b2").AsBoolean());
}

TEST_F(TBuilderTest, WithStatementsNameTheirVariablesInOrder) {
  auto s = Program();
  ASSERT_TRUE(Compile(*s, {"var c: TComponent;", "begin", "  c := TComponent.Create(nil);",
                           "  with c do with c do Tag := 1;", "  with c do Tag := Tag + 1;", "  c.Free;", "end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  // The number runs on through the whole program, not by nesting depth: the outer and inner with
  // take 0 and 1, and the separate statement after them takes 2. This program is compiled but not
  // run.
  for (const char16_t* n : {u"_WithList_0", u"_WithList_1", u"_WithList_2"})
    EXPECT_NE(s->FindLocal(n), nullptr) << UnicodeToUtf8(n);
  EXPECT_EQ(s->FindLocal(u"_WithList_3"), nullptr);
  // The with body's names are members of the with object.
  auto t = Program();
  ASSERT_TRUE(Compile(*t, {"var n: Integer;", "begin", "  with Comp0 do begin Tag := 41; n := Tag + 1; end;", "end."}))
      << UnicodeToUtf8(t->ErrorMsg());
  t->Execute();
  // Read from the host object directly, which shows that the bare name Tag wrote to the component
  // and not to some variable of the program.
  EXPECT_EQ(FComp.Tag(), 41);
  EXPECT_EQ(t->GetVariables(u"n").AsInteger(), 42);
  // On a Variant the members are looked up in the object it holds when the
  // body runs; names of the scope stay what they are.
  auto v = Program();
  ASSERT_TRUE(Compile(*v, {"var v: Variant; n: Integer;", "begin", "  v := Comp0;",
                           "  with v do begin Tag := 7; n := 1; end;", "end."}))
      << UnicodeToUtf8(v->ErrorMsg());
  v->Execute();
  // The program before left 41 in the same component, so 7 can only come from this run.
  EXPECT_EQ(FComp.Tag(), 7);
  EXPECT_EQ(v->GetVariables(u"n").AsInteger(), 1);
}

TEST_F(TBuilderTest, ReturnAssignsResultAndExits) {
  auto s = Program(u"C++Script");
  ASSERT_TRUE(Compile(*s, {"int f() { return 5; }", "{}"})) << UnicodeToUtf8(s->ErrorMsg());
  auto* f = dynamic_cast<TfsProcVariable*>(s->FindLocal(u"f"));
  ASSERT_NE(f, nullptr);
  TfsStatement* body = f->Prog()->Statement();
  // One return statement in the source becomes two in the body: the value is stored first, then
  // the exit leaves the function. In the other order the assignment would not be reached.
  ASSERT_EQ(body->Count(), 2);
  EXPECT_NE(dynamic_cast<TfsAssignmentStmt*>(body->GetItem(0)), nullptr);
  EXPECT_NE(dynamic_cast<TfsExitStmt*>(body->GetItem(1)), nullptr);
  // The main program is empty and is not executed; reading the function's value is what runs its
  // body.
  EXPECT_EQ(f->GetValue().AsInteger(), 5);
}

TEST_F(TBuilderTest, UndeclaredNamesByLanguage) {
  auto js = Program(u"JScript");
  ASSERT_TRUE(Compile(*js, {"function f() { x = 5; }", "f();"})) << UnicodeToUtf8(js->ErrorMsg());
  // Created in the main program, whatever the scope.
  TfsCustomVariable* x = js->FindLocal(u"x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Typ(), fvtVariant);
  js->Execute();
  EXPECT_EQ(x->GetValue().AsInteger(), 5);

  auto pas = Program();
  EXPECT_FALSE(Compile(*pas, {"begin", "  x := 5;", "end."}));
  EXPECT_EQ(pas->ErrorMsg(), u"Undeclared identifier: 'x'");
  // Line, then column. The column is one more than the place of the one-letter name counted from
  // 1: x stands in column 3 and is reported as 4. The other positions expected in these tests
  // follow the same count.
  EXPECT_EQ(pas->ErrorPos(), u"2:4");
}

TEST_F(TBuilderTest, ConstructionResolvesTheClassThenCreate) {
  auto pas = Program();
  ASSERT_TRUE(Compile(*pas, {"var c: TComponent;", "begin c := TComponent.Create(nil); c.Free; end."}))
      << UnicodeToUtf8(pas->ErrorMsg());
  auto cpp = Program(u"C++Script");
  ASSERT_TRUE(Compile(*cpp, {"TComponent c;", "{ c = new TComponent(nil); delete c; }"}))
      << UnicodeToUtf8(cpp->ErrorMsg());
  // Both languages must end in the same structure, a designator of two items: the class, then its
  // constructor. Hence one set of checks serves Pascal's TComponent.Create(nil) and C++'s new
  // TComponent(nil).
  for (TfsScript* s : {pas.get(), cpp.get()}) {
    auto* st = dynamic_cast<TfsAssignmentStmt*>(s->Statement()->GetItem(0));
    ASSERT_NE(st, nullptr);
    // A right side that is a single designator has no operator above it, so the expression's top
    // node is the designator node itself.
    auto* node = dynamic_cast<TfsDesignatorNode*>(static_cast<TfsExpression*>(st->Expression.get())->Node.get());
    ASSERT_NE(node, nullptr);
    TfsDesignator* d = node->Designator.get();
    ASSERT_EQ(d->Count(), 2);
    EXPECT_NE(dynamic_cast<TfsClassVariable*>(d->GetItem(0)->Ref), nullptr);
    EXPECT_EQ(d->GetItem(1)->Ref->Name(), u"Create");
    // Runs, and frees what it made (the sanitizer build sees a leak otherwise).
    s->Execute();
    // Free has deleted the object but left the variable alone, so a non-zero value still proves
    // that construction returned an object.
    EXPECT_NE(s->GetVariables(u"c").AsInteger(), 0);
  }
}

TEST_F(TBuilderTest, DefaultArgumentsAndMacroSources) {
  auto s = Program();
  ASSERT_TRUE(Compile(*s, {"var r, q: Integer; t, u: String;", "begin", "  r := Twice(2);", "  q := Twice(2, 5);",
                           "  t := Src(1 +  2);", "  u := Src(Twice(1) + 2);", "end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  EXPECT_EQ(s->GetVariables(u"r").AsInteger(), 6);
  EXPECT_EQ(s->GetVariables(u"q").AsInteger(), 10);
  // The two spaces after the plus must survive: the text is cut from the source as written, not
  // put together again from the built expression.
  EXPECT_EQ(s->GetVariables(u"t").AsString(), u"1 +  2");
  EXPECT_EQ(s->GetVariables(u"u").AsString(), u"Twice(1) + 2");
  // Only a macro's arguments keep their text.
  auto* st = dynamic_cast<TfsAssignmentStmt*>(s->Statement()->GetItem(0));
  ASSERT_NE(st, nullptr);
  auto* call = dynamic_cast<TfsDesignatorNode*>(static_cast<TfsExpression*>(st->Expression.get())->Node.get());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(static_cast<TfsExpression*>(st->Expression.get())->Source, u"");
  // The first argument of the ordinary call Twice(2), checked in addition to the assignment's
  // whole right side above.
  EXPECT_EQ(static_cast<TfsExpression*>(call->Designator->GetItem(0)->GetItem(0))->Source, u"");
  // Loading the stored form: no source, so no source texts.
  auto l = Program();
  ASSERT_TRUE(Load(*l, StoredForm(*s))) << UnicodeToUtf8(l->ErrorMsg());
  l->Execute();
  EXPECT_EQ(l->GetVariables(u"r").AsInteger(), 6);
  EXPECT_EQ(l->GetVariables(u"t").AsString(), u"");
}

TEST_F(TBuilderTest, LateBoundMembersResolveAtFirstUse) {
  auto s = Program();
  // A Variant has no class while building, so v.Name is accepted unchecked. At run time v holds
  // the component and the name is found there, giving Alpha.
  ASSERT_TRUE(Compile(*s, {"var v: Variant; n: String;", "begin", "  v := Comp0;", "  n := v.Name;", "end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  EXPECT_EQ(s->GetVariables(u"n").AsString(), u"Alpha");

  auto unresolved = Program();
  // Nothing is assigned to v, yet this must compile as well. The unknown member is reported by
  // Execute, with the same wording a build error uses.
  ASSERT_TRUE(Compile(*unresolved, {"var v: Variant; n: String;", "begin", "  n := v.Name;", "end."}));
  try {
    unresolved->Execute();
    // Reached when Execute returns normally; without it the test would pass even if no error were
    // raised.
    ADD_FAILURE() << "a member of Null ran";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Undeclared identifier: 'Name'");
  }
}

TEST_F(TBuilderTest, OwnedComponentsAndClassLateBinding) {
  // An object known while building: its owned component by name.
  auto s = Program();
  // Comp0 already holds a live component when the program is built, so Child can be found by name
  // among the components it owns.
  ASSERT_TRUE(Compile(*s, {"var n: String;", "begin n := Comp0.Child.Name; end."})) << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  EXPECT_EQ(s->GetVariables(u"n").AsString(), u"Child");

  // An object not assigned yet: refused, unless the program binds late.
  const std::initializer_list<const char*> text = {"var c: TComponent; n: String;",
                                                   "begin c := Comp0; n := c.Child.Name; end."};
  auto strict = Program();
  EXPECT_FALSE(Compile(*strict, text));
  EXPECT_EQ(strict->ErrorMsg(), u"Undeclared identifier: 'Child'");
  auto late = Program();
  // Must be set before compiling, because the builder decides there whether an unknown member is
  // an error or is left for run time.
  late->SetUseClassLateBinding(true);
  ASSERT_TRUE(Compile(*late, text)) << UnicodeToUtf8(late->ErrorMsg());
  late->Execute();
  EXPECT_EQ(late->GetVariables(u"n").AsString(), u"Child");
}

TEST_F(TBuilderTest, UnitsFromStoredFormsAndFromSource) {
  const char* unitText = "var U: Integer; T: String;\r\nbegin U := 21; T := Src(40 +  2); end.\r\n";
  // The unit's stored form, compiled apart.
  auto unit = Program();
  ASSERT_TRUE(Compile(*unit, {"var U: Integer; T: String;", "begin U := 21; T := Src(40 +  2); end."}));
  // Plain bytes in a string, kept so that the handler below can hand them out as the unit's text.
  std::string unitIL = StoredForm(*unit);

  auto byIL = Program();
  byIL->OnGetUnit = [&](TfsScript*, const UnicodeString&, UnicodeString& t) { t = U8(unitText); };
  byIL->OnGetILUnit = [&](TfsScript*, const UnicodeString& name, UnicodeString& t) {
    // Answers for this one unit name and leaves the text untouched for any other. The handler's
    // result is a Unicode string, so the stored bytes are converted first.
    if (name == u"u.pas") t = AnsiToUnicode(AnsiString(unitIL.data(), unitIL.size()));
  };
  ASSERT_TRUE(Compile(*byIL, {"uses 'u.pas';", "var r: Integer;", "begin r := U * 2; end."}))
      << UnicodeToUtf8(byIL->ErrorMsg());
  byIL->Execute();
  // U is set to 21 by the unit's own main block, so 42 also shows that this block runs before the
  // program's.
  EXPECT_EQ(byIL->GetVariables(u"r").AsInteger(), 42);

  // Inlined from source: a macro argument's text comes from the unit's text.
  auto bySource = Program();
  bySource->OnGetUnit = [&](TfsScript*, const UnicodeString&, UnicodeString& t) { t = U8(unitText); };
  ASSERT_TRUE(
      Compile(*bySource, {"uses 'u.pas';", "var r: Integer; m: String;", "begin r := U * 2; m := Src(U  - 1); end."}))
      << UnicodeToUtf8(bySource->ErrorMsg());
  bySource->Execute();
  EXPECT_EQ(bySource->GetVariables(u"r").AsInteger(), 42);
  // T is declared in the unit but read from the program, as an inlined unit shares its variables.
  // The same positions cut from the program's text instead of the unit's would give other
  // characters.
  EXPECT_EQ(bySource->GetVariables(u"T").AsString(), u"40 +  2");
  // And the program's own, after the unit's.
  EXPECT_EQ(bySource->GetVariables(u"m").AsString(), u"U  - 1");

  // An error inside a unit names the unit and its position there.
  auto bad = Program();
  bad->OnGetUnit = [](TfsScript*, const UnicodeString&, UnicodeString& t) { t = u"begin\r\n  Q := 1;\r\nend.\r\n"; };
  EXPECT_FALSE(Compile(*bad, {"uses 'bad.pas';", "begin end."}));
  EXPECT_EQ(bad->ErrorMsg(), u"Undeclared identifier: 'Q'");
  // The unit's name is needed beside the position, since "2:4" counts lines within the unit and
  // would otherwise point into the program that uses it.
  EXPECT_EQ(bad->ErrorUnit(), u"bad.pas");
  EXPECT_EQ(bad->ErrorPos(), u"2:4");
}

// The builder takes positions from the numbers the translator leaves beside
// the elements' texts, and a stored form's from the texts: both give the same
// build errors, executable lines and run-time error positions, on lines and
// columns of every width.
TEST_F(TBuilderTest, PositionsAreTheSameFromSourceAndFromTheStoredForm) {
  // Pushes a statement past column 100, so columns of three digits are covered; the 150 empty
  // lines below do the same for line numbers.
  const std::string far(120, ' ');
  std::vector<std::string> deep(150, "");
  deep.insert(deep.begin(), "var a: Integer;");
  deep.insert(deep.end(), {"begin", far + "a := 1;", far + "a := a + b;", "end."});
  // A mix of outcomes. Some fail while building, through an undeclared name, an assignment to a
  // constant or one argument too many. Others build and fail when run: index 5 in an array 0..2,
  // and a division by a y that is 0.
  const std::vector<std::vector<std::string>> programs = {
      {"var a: Integer;", "begin", "  a := b;", "end."},
      {"const C = 1;", "begin", far + "C := 2;", "end."},
      {"var s: String; i: Integer;", "begin", far + "i := 1;", "  s := Twice(i, 2, 3);", "end."},
      {"var a: array[0..2] of Integer; i: Integer;", "begin", "  i := 5;", far + "a[i] := 1;", "end."},
      {"procedure P(x: Integer);", "var y: Integer;", "begin", "  y := 0;", far + "x := x div y;", "end;", "begin",
       "  P(1);", "end."},
      {"var i, n: Integer; o: TObject;", "begin", "  for i := 1 to 3 do", "    if i > 1 then n := n + i", "    else",
       far + "n := n - 1;", "  while n > 0 do n := n - 2;", "  o := TObject.Create;", "  o.Free;", "end."},
      deep,
      // Past the columns the numbers hold: the text is read instead.
      {"var a: Integer;", "begin", std::string(5000, ' ') + "a := 1 + b;", "end."},
  };
  for (const auto& lines : programs) {
    UnicodeString text;
    for (const std::string& l : lines) text += U8(l.c_str()) + u"\r\n";
    const std::string where = UnicodeToUtf8(text);
    // A separate instance produces the stored form, so that neither of the two programs compared
    // below has been touched by the translation.
    auto translated = Program();
    translated->Lines().SetText(text);
    const std::string il = StoredForm(*translated);
    auto fromSource = Program();
    fromSource->Lines().SetText(text);
    const bool ok = fromSource->Compile();
    auto fromForm = Program();
    EXPECT_EQ(Load(*fromForm, il), ok) << where;
    EXPECT_EQ(fromForm->ErrorMsg(), fromSource->ErrorMsg()) << where;
    EXPECT_EQ(fromForm->ErrorPos(), fromSource->ErrorPos()) << where;
    if (!ok) {
      // Equal positions alone would also hold if both were empty, so a failed build must report
      // one. There is then nothing to run, and the loop moves on.
      EXPECT_FALSE(fromSource->ErrorPos().empty()) << where;
      continue;
    }
    for (int line = 1; line <= static_cast<int>(lines.size()); ++line)
      EXPECT_EQ(fromForm->IsExecutableLine(line), fromSource->IsExecutableLine(line)) << where << line;
    // Folds a run into one string of message and position, so an error on one side and a clean run
    // on the other also compare as different.
    auto run = [](TfsScript& s) {
      try {
        s.Execute();
      } catch (const Exception& e) {
        return UnicodeToUtf8(e.Message()) + " at " + UnicodeToUtf8(s.ErrorPos());
      }
      return std::string("no error");
    };
    EXPECT_EQ(run(*fromForm), run(*fromSource)) << where;
  }
  // One of them in full: the wide column of a line past the hundredth.
  auto s = Program();
  UnicodeString text;
  for (const std::string& l : deep) text += U8(l.c_str()) + u"\r\n";
  s->Lines().SetText(text);
  EXPECT_FALSE(s->Compile());
  // Line: one declaration, 150 empty lines and begin make 152, the first assignment is 153 and the
  // failing one 154. Column: after 120 spaces "a := a + b" starts at 121, which puts b at 130,
  // reported as 131.
  EXPECT_EQ(s->ErrorPos(), u"154:131");
  s = Program();
  s->Lines().SetText(U8("begin\r\n" + std::string(5000, ' ') + "a := 1;\r\nend.\r\n"));
  EXPECT_FALSE(s->Compile());
  // After 5000 spaces the name stands in column 5001, reported as 5002: a wide column must come
  // out whole, neither cut off nor wrapped.
  EXPECT_EQ(s->ErrorPos(), u"2:5002");
}

TEST_F(TBuilderTest, EvaluatesInTheRunningProcedure) {
  auto s = Program();
  ASSERT_TRUE(Compile(*s, {"var r: Integer;", "procedure P(a: Integer);", "var b: Integer;", "begin", "  b := a + 1;",
                           "  r := b;", "end;", "begin P(4); end."}))
      << UnicodeToUtf8(s->ErrorMsg());
  Variant seen;
  s->OnRunLine = [&](TfsScript* sender, const UnicodeString&, const UnicodeString& pos) {
    if (pos.rfind(u"6:", 0) == 0) seen = sender->Evaluate(u"a * 10 + b");
  };
  s->Execute();
  EXPECT_FALSE(s->EvaluteRiseError());
  // P is called with 4, so b is 5 and the expression gives 4 * 10 + 5 = 45.
  EXPECT_EQ(seen.AsInteger(), 45);
  EXPECT_TRUE(s->IsExecutableLine(5));
  EXPECT_FALSE(s->IsExecutableLine(3));
}

TEST_F(TBuilderTest, MalformedFormsAreRefusedWithAMessage) {
  // Each is well-formed XML, so the refusal has to come from the builder. The forms lack a
  // required part (a target, a value, a condition, a body, a name) or hold an expression that
  // cannot be built: empty, a lone operator, a bracket without its partner, two operators in a
  // row, or a number such as 1x.
  const char* forms[] = {
      "<program><assignstmt pos=\"1:1\"/></program>",
      "<program><callstmt pos=\"1:1\"><dsgn><expr><number text=\"1\"/></expr></dsgn></callstmt></program>",
      "<program><callstmt pos=\"1:1\"><dsgn/></callstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr/></assignstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr><op text=\"+\"/></expr></assignstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr><op text=\"(\"/><number text=\"1\"/></expr></assignstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr><number text=\"1\"/><op text=\")\"/></expr></assignstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr><number text=\"1\"/><op text=\"*\"/><op text=\"+\"/><number text=\"2\"/></expr></assignstmt></program>",
      "<program><var><ident text=\"x\"/></var><assignstmt pos=\"1:1\"><dsgn><node text=\"x\"/></dsgn>"
      "<expr><number text=\"1x\"/></expr></assignstmt></program>",
      "<program><cppforstmt pos=\"1:1\"><empty/></cppforstmt></program>",
      "<program><forstmt pos=\"1:1\"/></program>",
      "<program><with pos=\"1:1\"><compoundstmt/></with></program>",
      "<program><procedure pos=\"1:1\"/></program>",
      "<program><function pos=\"1:1\"><type text=\"Integer\"/></function></program>",
      "<program><const pos=\"1:1\"><name text=\"c\"/></const></program>",
      "<program><ifstmt pos=\"1:1\"/></program>",
      "<program><repeatstmt pos=\"1:1\"/></program>",
  };
  for (const char* f : forms) {
    auto s = Program();
    // Refusal means a false result with a message, not an exception. EXPECT lets the remaining
    // forms run after a failure, and the form itself is printed to tell which one it was.
    EXPECT_FALSE(Load(*s, std::string("<?xml version=\"1.0\"?>") + f)) << f;
    EXPECT_FALSE(s->ErrorMsg().empty()) << f;
  }
}

}  // namespace
}  // namespace qd4
