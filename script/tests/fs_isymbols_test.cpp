/*
 * Checks how script symbols store and hand out values, and how designators reach through them.
 * Variables are tested alone: conversion on writing, read-only marks, the read handler and type
 * names. The accessor and designator tests create a script, link symbols into a designator and
 * then read or write it directly, mostly without running a statement, so a write has to show up in
 * the array, text or property behind it. The last tests cover members bound at first use and
 * automation calls, which end in an error here.
 */
#include "script/fs_isymbols.h"

#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "script/fs_idisp.h"
#include "script/fs_xml.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4 {
namespace {

using namespace qd4::test;

// The declared kind decides the stored type, with one exception in the table: a date written to a
// float variable stays a date, while a plain 3 becomes a double. 2.5 goes into an Integer as 2, an
// enum is stored as an integer, and a Variant variable keeps the text as it is.
TEST(TfsVariable, WritesConvertToTheDeclaredKind) {
  TDateTime day = EncodeDate(2024, 2, 29);
  struct {
    TfsVarType kind;
    Variant in;
    TVarType stored;
    Variant value;
  } cases[] = {
      {fvtInt, Variant(u"12"), varInteger, 12},
      {fvtInt, 2.5, varInteger, 2},
      {fvtBool, 1, varBoolean, true},
      {fvtFloat, Variant::FromDate(day), varDate, Variant::FromDate(day)},
      {fvtFloat, 3, varDouble, 3.0},
      {fvtString, 42, varUString, Variant(u"42")},
      {fvtInt64, 7, varInt64, int64_t(7)},
      {fvtVariant, Variant(u"x"), varUString, Variant(u"x")},
      {fvtEnum, 2, varInteger, 2},
  };
  for (auto& c : cases) {
    TfsVariable v(u"v", c.kind, u"");
    v.SetValue(c.in);
    EXPECT_EQ(v.GetValue().VarType(), c.stored) << int(c.kind);
    EXPECT_EQ(v.GetValue(), c.value) << int(c.kind);
  }
}

TEST(TfsVariable, FailedConversionKeepsTheOldValueAndConstantsIgnoreWrites) {
  TfsVariable v(u"v", fvtInt, u"Integer");
  v.SetValue(5);
  // The conversion has to fail before the old value is replaced, so 5 is still there. A write to a
  // read-only variable differs: it raises nothing and is dropped.
  EXPECT_THROW(v.SetValue(u"abc"), EVariantError);
  EXPECT_EQ(v.GetValue(), Variant(5));
  v.SetIsReadOnly(true);
  v.SetValue(6);
  EXPECT_EQ(v.GetValue(), Variant(5));
}

TEST(TfsVariable, GetVarValueHandlerReplacesOneReadUnlessItAnswersNull) {
  TfsVariable v(u"v", fvtVariant, u"Variant");
  v.SetValue(1);
  Variant answer = Null();
  // Null from the handler means that the stored value is used. An unassigned Variant is an answer
  // of its own and reaches the reader as empty. The handler refers to the local answer, so
  // changing that is enough to change the next read.
  v.SetOnGetVarValue([&](const UnicodeString& name, TfsVarType t, const Variant& old) {
    EXPECT_EQ(name, u"v");
    EXPECT_EQ(t, fvtVariant);
    EXPECT_EQ(old, Variant(1));
    return answer;
  });
  EXPECT_EQ(v.GetValue(), Variant(1));
  answer = Unassigned();
  EXPECT_TRUE(v.GetValue().IsEmpty());
  answer = 9;
  EXPECT_EQ(v.GetValue(), Variant(9));
  // The handler's 9 went to the reader alone; the stored value is still 1.
  EXPECT_EQ(*v.PValue(), Variant(1));
}

TEST(TfsVariable, FullTypeNames) {
  struct {
    TfsVarType t;
    const char16_t* name;
  } cases[] = {{fvtInt, u"Integer"},   {fvtBool, u"Boolean"},        {fvtFloat, u"Extended"}, {fvtChar, u"Char"},
               {fvtString, u"String"}, {fvtClass, u"TFoo"},          {fvtArray, u"Array"},    {fvtVariant, u"Variant"},
               {fvtEnum, u"TFoo"},     {fvtConstructor, u"Variant"}, {fvtInt64, u"Int64"}};
  // The type name TFoo is passed for each kind, but only the class and enum rows give it back. The
  // others report a fixed name for their kind, and a constructor reports Variant.
  for (auto& c : cases) EXPECT_EQ(TfsCustomVariable(u"x", c.t, u"TFoo").GetFullTypeName(), c.name);
}

TEST(TfsAccessors, ArrayHelperReadsAndWritesInPlace) {
  auto s = NewScript();
  TfsVariable* arr = Var(s.get(), "arr");
  // The bounds come in pairs, low and high for each dimension, so this is a 3 by 3 array with
  // indexes 0 to 2.
  arr->SetValue(VarArrayCreate({0, 2, 0, 2}, varVariant));
  auto* helper = static_cast<TfsArrayHelper*>(s->Find(u"__ArrayHelper"));
  ASSERT_NE(helper, nullptr);
  // The last argument puts arr in front of the helper, which then works on that variable's array.
  // Writing through el must change the array held by arr and not a copy, as the next check reads
  // it from arr.
  std::unique_ptr<TfsDesignator> el(CallD(s.get(), helper, {E(s.get(), {1}), E(s.get(), {2})}, {arr}));
  el->SetValue(u"v");
  EXPECT_EQ(VarArrayGet(arr->GetValue(), {1, 2}), Variant(u"v"));
  EXPECT_EQ(el->GetValue(), Variant(u"v"));
  // Index 3 is one past the upper bound 2. Building the designator is fine; the error comes when
  // the value is read.
  std::unique_ptr<TfsDesignator> out(CallD(s.get(), helper, {E(s.get(), {3}), E(s.get(), {0})}, {arr}));
  EXPECT_THROW(out->GetValue(), EVariantBadIndexError);
  // Four dimensions: reads Null, writes nothing.
  arr->SetValue(VarArrayCreate({0, 1, 0, 1, 0, 1, 0, 1}, varVariant));
  std::unique_ptr<TfsDesignator> four(CallD(s.get(), helper, {E(s.get(), {0}), E(s.get(), {0})}, {arr}));
  EXPECT_TRUE(four->GetValue().IsNull());
  four->SetValue(1);
  EXPECT_TRUE(VarArrayGet(arr->GetValue(), {0, 0, 0, 0}).IsEmpty());
}

TEST(TfsAccessors, DeclaredArrayFastForm) {
  auto s = NewScript();
  auto* arr = new TfsVariable(u"m", fvtArray, u"Integer");
  auto* acc = new TfsArrayHelper(u"", 2, fvtInt, u"Integer");
  // The declared array refers to its own accessor, unlike the undeclared one above that goes
  // through the shared helper. The fast form is then a TfsArrayDesignator that reads and writes
  // the array of m directly.
  arr->SetRefItem(acc);
  s->Add(u"m", arr);
  s->Add(u"", acc);
  arr->SetValue(VarArrayCreate({1, 2, 1, 3}, varVariant));
  std::unique_ptr<TfsDesignator> el(CallD(s.get(), acc, {E(s.get(), {2}), E(s.get(), {3})}, {arr}));
  std::unique_ptr<TfsDesignator> f = el->MakeFastForm();
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<TfsArrayDesignator*>(f.get()), nullptr);
  f->SetValue(8);
  EXPECT_EQ(VarArrayGet(arr->GetValue(), {2, 3}), Variant(8));
  EXPECT_EQ(f->GetValue(), Variant(8));
}

TEST(TfsAccessors, StringCharactersInVariablesAndProperties) {
  auto s = NewScript();
  TfsVariable* str = Var(s.get(), "str", "String");
  str->SetValue(u"abc");
  TfsCustomVariable* sh = s->Find(u"__StringHelper");
  // Characters are counted from 1, so index 2 of "abc" is "b".
  std::unique_ptr<TfsDesignator> d(CallD(s.get(), sh, {E(s.get(), {2})}, {str}));
  std::unique_ptr<TfsDesignator> fast(d->MakeFastForm());
  ASSERT_NE(fast.get(), d.get());
  ASSERT_NE(dynamic_cast<TfsStringDesignator*>(fast.get()), nullptr);
  EXPECT_EQ(fast->GetValue(), Variant(u"b"));
  // Just the first character of the written text is used, and the length stays the same: "abc"
  // becomes "axc".
  fast->SetValue(u"xyz");
  EXPECT_EQ(str->GetValue(), Variant(u"axc"));
  // The text has three characters, so 4 is out of range. The fast form can still be made, and the
  // range error is raised by the read.
  std::unique_ptr<TfsDesignator> bad(CallD(s.get(), sh, {E(s.get(), {4})}, {str}));
  std::unique_ptr<TfsDesignator> badFast(bad->MakeFastForm());
  ASSERT_NE(badFast.get(), bad.get());
  EXPECT_THROW(badFast->GetValue(), ERangeError);

  // Through "__StringHelper" the changed text goes back through the symbol before it.
  int writes = 0;
  UnicodeString held = u"hello";
  auto* prop = new TfsPropertyHelper(u"Text", fvtString, u"");
  prop->OnGetValue = [&](TObject*, TClass, const UnicodeString&) { return Variant(held); };
  prop->OnSetValue = [&](TObject*, TClass, const UnicodeString&, const Variant& v) {
    ++writes;
    held = VarToStr(v);
  };
  s->Add(u"Text", prop);
  // A property has no text in memory to change in place. The helper reads "hello", replaces the
  // first character and writes the whole text back, which must call the setter exactly once.
  std::unique_ptr<TfsDesignator> ch(CallD(s.get(), s->Find(u"__StringHelper"), {E(s.get(), {1})}, {prop}));
  ch->SetValue(u"J");
  EXPECT_EQ(held, u"Jello");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(ch->GetValue(), Variant(u"J"));
}

TEST(TfsDesignators, MacroRoutinesReceiveTheSourceText) {
  auto s = NewScript();
  UnicodeString got;
  s->AddMethod(u"macrofunction Show(Expr: Variant): Variant",
               TfsCallMethodNewEvent([&](TObject*, TClass, const UnicodeString&, TfsMethodHelper* m) {
                 got = VarToStr(m->GetVParam(0));
                 return Variant(0);
               }));
  TfsExpression* arg = E(s.get(), {1, "+", 2});
  // The tree is built by hand, so the source text is set by hand too. The macro routine must
  // receive this text and not the sum 3.
  arg->Source = u"1 + 2";
  std::unique_ptr<TfsDesignator> d(CallD(s.get(), s->Find(u"Show"), {arg}));
  d->GetValue();
  EXPECT_EQ(got, u"1 + 2");
}

TEST(TfsDesignators, ChainsHandEachMemberTheValueBeforeIt) {
  auto s = NewScript();
  std::vector<Variant> parents;
  auto* a = new TfsPropertyHelper(u"A", fvtVariant, u"");
  a->OnGetValue = [&](TObject*, TClass, const UnicodeString&) { return Variant(0); };
  a->SetIsReadOnly(true);
  auto* b = new TfsPropertyHelper(u"B", fvtVariant, u"");
  b->OnGetValueNew = [&](TObject*, TClass, const UnicodeString&, TfsPropertyHelper* h) {
    parents.push_back(h->ParentValue);
    return Variant(u"from b");
  };
  s->Add(u"A", a);
  s->Add(u"B", b);
  // B is applied to A's value.
  std::unique_ptr<TfsDesignator> d(D(s.get(), {a, b}));
  EXPECT_EQ(d->GetValue(), Variant(u"from b"));
  ASSERT_EQ(parents.size(), 1u);
  // A's value is a zero, and it must arrive as an Integer 0 and not as Null or empty, which would
  // look like no parent value.
  EXPECT_EQ(parents[0].VarType(), varInteger);
  EXPECT_EQ(parents[0], Variant(0));
}

TEST(TfsDesignators, CallStatementsAskForNoResult) {
  auto s = NewScript();
  std::vector<bool> asked;
  s->AddMethod(u"function Probe: Integer",
               TfsCallMethodNewEvent([&](TObject*, TClass, const UnicodeString&, TfsMethodHelper* m) {
                 asked.push_back(m->NeedResult());
                 return Variant(1);
               }));
  TfsVariable* x = Var(s.get(), "x", "Integer");
  CallS(s->Statement(), CallD(s.get(), s->Find(u"Probe"), {}));
  // The same routine is used once as a statement and once inside an expression. Only the
  // expression needs the result, 1 + 1 = 2, so the recorded answers are false and then true.
  Assign(s->Statement(), D(s.get(), {x}), E(s.get(), {CallD(s.get(), s->Find(u"Probe"), {}), "+", 1}));
  s->Execute();
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
  EXPECT_EQ(x->GetValue(), Variant(2));
}

TEST(TfsDesignators, LateBoundMemberFailsAtFirstUseWithoutABuilder) {
  auto s = NewScript();
  TfsVariable* v = Var(s.get(), "v");
  auto* d = new TfsDesignator(s.get());
  d->AddLink(v);
  d->Finalize();
  d->LateBindingXmlSource = std::make_unique<TfsXMLItem>();
  // The guard owns the designator from here on, while d stays usable for the checks.
  std::unique_ptr<TfsDesignator> guard(d);
  EXPECT_THROW(d->GetValue(), Exception);
  // The source is released even though the binding failed, so the member is tried once. The second
  // read no longer attempts it and returns without an error.
  EXPECT_EQ(d->LateBindingXmlSource, nullptr);
  EXPECT_NO_THROW(d->GetValue());
}

TEST(TfsAutomation, CallsRaiseNotSupported) {
  auto s = NewScript();
  TfsOLEHelper ole(u"Visible");
  ole.ParentValue = Variant::FromAutomation(std::make_shared<TAutomationObject>());
  // The exception is caught by hand because its message is checked as well: it has to name the
  // member that was called.
  try {
    ole.SetValue(true);
    FAIL() << "no error";
  } catch (const EOleError& e) {
    EXPECT_NE(e.Message().find(u"Visible"), UnicodeString::npos);
  }
  // The failed call must still let go of the automation object. With 5 as the parent there is no
  // object to call, and the error is a type cast error instead.
  EXPECT_TRUE(ole.ParentValue.IsNull());
  ole.ParentValue = 5;
  EXPECT_THROW(ole.GetValue(), EVariantTypeCastError);
  EXPECT_THROW(CallFn(s.get(), "CreateOleObject", {Variant(u"Word.Application")}), EOleError);
}

}  // namespace
}  // namespace qd4
