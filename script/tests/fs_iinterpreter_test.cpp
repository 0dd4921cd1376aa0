/*
 * Checks the script object: its symbol table, calls into it, runs, and the line hook and Evaluate
 * used for debugging. Several programs are put together by hand from statement nodes, with
 * TProcFixture supplying one ready procedure, so that their runs do not depend on the translator.
 * Scripts are chained by SetParent, and names and hooks are looked up along that chain. The
 * program builder and the count of line hooks belong to the whole process, so a test that sets
 * either one must leave it cleared for the next.
 */
#include "script/fs_iinterpreter.h"

#include <gtest/gtest.h>

#include "platform/classes/Streams.h"
#include "platform/rtl/Collation.h"
#include "script/fs_isysrtti.h"
#include "script/fs_xml.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4 {
namespace {

using namespace qd4::test;

TEST(TfsScriptTable, LastAddedWinsAndRemoveUncoversTheOlder) {
  TfsScript s;
  auto* a = new TfsVariable(u"X", fvtInt, u"Integer");
  auto* b = new TfsVariable(u"x", fvtInt, u"Integer");
  s.Add(u"X", a);
  s.Add(u"x", b);
  EXPECT_EQ(s.Find(u"X"), b);
  // Remove detaches the symbol without freeing it, so the test deletes b; a stays in the table.
  s.Remove(b);
  EXPECT_EQ(s.Find(u"x"), a);
  delete b;
}

TEST(TfsScriptTable, NamesCompareIgnoringCaseInTheLocale) {
  TfsScript s;
  auto* v = Var(&s, "Сумма", "Integer");
  // Cyrillic letters fold as well, and the whole name must match: a name one letter short finds
  // nothing.
  EXPECT_EQ(s.Find(U8("СУММА")), v);
  EXPECT_EQ(s.Find(U8("сумма")), v);
  EXPECT_EQ(s.Find(U8("Сумм")), nullptr);
}

TEST(TfsScriptTable, EmptyNameOfModulesIsNoSymbol) {
  auto s = NewScript();
  EXPECT_EQ(s->FindLocal(u""), nullptr);
}

TEST(TfsScriptTable, NearerVariableHidesAClassFurtherUp) {
  TfsScript global;
  global.AddClass(TComponent::StaticClass(), u"TPersistent");
  TfsScript s;
  s.SetParent(&global);
  EXPECT_NE(s.FindClass(u"TComponent"), nullptr);
  // FindClass stops at the nearest symbol of that name and answers null when it is no class,
  // rather than going on to the parent.
  Var(&s, "TComponent", "Integer");
  EXPECT_EQ(s.FindClass(u"TComponent"), nullptr);
}

TEST(TfsScriptTable, ClearKeepsLibraryNamesOnly) {
  auto s = NewScript();
  // These two are added without the library's mark, so Clear drops them; IntToStr carries it and
  // stays. The error texts are emptied too.
  s->AddVariable(u"HostVar", u"Integer", 5);
  TComponent obj;
  s->AddObject(u"HostObj", &obj);
  s->SetErrorMsg(u"x");
  s->SetErrorPos(u"1:1");
  s->Clear();
  EXPECT_EQ(s->Find(u"HostVar"), nullptr);
  EXPECT_EQ(s->Find(u"HostObj"), nullptr);
  EXPECT_NE(s->Find(u"IntToStr"), nullptr);
  EXPECT_EQ(s->ErrorMsg(), u"");
  EXPECT_EQ(s->ErrorPos(), u"");
}

TEST(TfsScriptTable, AddRTTIOnceAndAgainAfterClearRTTI) {
  TfsScript s;
  s.AddRTTI();
  // The count must not grow on the second call. ClearRTTI empties the table and also lets AddRTTI
  // fill it again.
  int n = s.Count();
  s.AddRTTI();
  EXPECT_EQ(s.Count(), n);
  s.ClearRTTI();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Find(u"True"), nullptr);
  s.AddRTTI();
  EXPECT_EQ(s.Count(), n);
  EXPECT_EQ(s.Find(u"True")->GetValue(), Variant(true));
}

TEST(TfsScriptTable, VariablesReadNullAndWriteCreatesAVariant) {
  auto lib = NewScript();
  TfsScript& parent = *lib;
  TfsScript s;
  s.SetParent(&parent);
  EXPECT_TRUE(s.GetVariables(u"Nope").IsNull());
  // No script in the chain knows the name, so the write makes a Variant variable in s itself.
  s.SetVariables(u"Nope", 12);
  TfsCustomVariable* v = s.FindLocal(u"Nope");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Typ(), fvtVariant);
  EXPECT_EQ(s.GetVariables(u"NOPE"), Variant(12));
  parent.AddVariable(u"P", u"Integer", 1);
  // P is found in the parent, so the write goes there, and the text 7 becomes an Integer as
  // declared.
  s.SetVariables(u"P", u"7");
  EXPECT_EQ(parent.FindLocal(u"P")->GetValue().VarType(), varInteger);
  EXPECT_EQ(parent.GetVariables(u"P"), Variant(7));
}

// Equal names, in any case, find the one added last; removing it uncovers the
// older one.  Checked with ASCII names alone and beside a non-ASCII one, which
// compares by the locale's rules.
TEST(TfsScriptTable, EqualNamesFindTheNewest) {
  for (bool withNonAscii : {false, true}) {
    SCOPED_TRACE(withNonAscii);
    TfsScript s;
    auto* count = new TfsVariable(U8("Счёт"), fvtInt, u"Integer");
    if (withNonAscii) s.Add(count->Name(), count);
    else delete count;
    auto* older = new TfsVariable(u"Item", fvtInt, u"Integer");
    auto* newer = new TfsVariable(u"ITEM", fvtInt, u"Integer");
    s.Add(u"Item", older);
    s.Add(u"ITEM", newer);
    EXPECT_EQ(s.FindLocal(u"item"), newer);
    s.Remove(newer);
    delete newer;
    EXPECT_EQ(s.FindLocal(u"iTeM"), older);
    EXPECT_EQ(s.FindLocal(u"Items"), nullptr);
    EXPECT_EQ(s.FindLocal(U8("Itém")), nullptr);
    if (withNonAscii) {
      EXPECT_EQ(s.FindLocal(U8("СЧЁТ")), count);
      s.Remove(count);
      delete count;
      EXPECT_EQ(s.FindLocal(U8("счёт")), nullptr);
      EXPECT_EQ(s.FindLocal(u"ITem"), older);
    }
  }
}

// The standard routines are made when first named: looked up one by one
// before anything walks the table, each is the routine a walk finds, and the
// walk's order is the same as in a table walked first.
TEST(TfsScriptTable, TableRoutinesLookedUpFirstMatchAWalk) {
  auto walked = NewScript();
  std::vector<TfsMethodHelper*> methods;
  // GetItem makes each routine as the walk reaches it, whereas named below is first asked by name.
  for (int i = 0; i < walked->Count(); ++i)
    if (auto* m = dynamic_cast<TfsMethodHelper*>(walked->GetItem(i))) methods.push_back(m);
  // Changes with the number of library routines, so adding one means updating it here.
  ASSERT_EQ(methods.size(), 68u);
  auto named = NewScript();
  // Taken before any lookup: routines not yet made count already, and making them must neither add
  // entries nor move them.
  const int count = named->Count();
  EXPECT_EQ(count, walked->Count());
  for (TfsMethodHelper* m : methods) {
    auto* found = dynamic_cast<TfsMethodHelper*>(named->Find(AnsiLowerCase(m->Name())));
    ASSERT_NE(found, nullptr) << UnicodeToUtf8(m->Name());
    EXPECT_EQ(found->Name(), m->Name());
    EXPECT_EQ(found->Syntax, m->Syntax);
    EXPECT_EQ(found->Category, m->Category);
    EXPECT_EQ(found->Count(), m->Count());
    EXPECT_EQ(found->TypeName(), m->TypeName());
    EXPECT_EQ(found->OnCallDirect, m->OnCallDirect);
    EXPECT_EQ(found->AddedBy(), fsRTTIMark);
  }
  EXPECT_EQ(named->Count(), count);
  for (int i = 0; i < count; ++i) EXPECT_EQ(named->GetName(i), walked->GetName(i)) << i;
}

// A routine registered later under a table routine's name hides it, whether
// or not the table's was made before; removing the newer uncovers it.  Clear
// and ClearRTTI drop table routines by their registrar, made or not.
TEST(TfsScriptTable, TableRoutinesHideAndClearAsAdded) {
  // Static, so that the entries outlive the scripts, which make a routine from them only when it
  // is first asked for.
  static const TfsMethodEntry table[] = {
      {u"function Twice(i: Integer): Integer", [](TfsMethodHelper& c) -> Variant { return c.VParam(0) * Variant(2); },
       u"ctMath"},
      {u"procedure Nothing", [](TfsMethodHelper&) -> Variant { return Variant(0); }, u"ctOther"},
  };
  for (bool madeFirst : {false, true}) {
    SCOPED_TRACE(madeFirst);
    TfsScript s;
    s.AddMethods(table);
    EXPECT_EQ(s.Count(), 2);
    // Looking the name up makes the routine now; on the other pass it is still unmade when TWICE
    // hides it.
    TfsCustomVariable* older = madeFirst ? s.Find(u"twice") : nullptr;
    auto direct = [](TfsMethodHelper&) -> Variant { return Variant(3); };
    s.AddMethod(u"function TWICE(x: Variant): Integer", direct);
    auto* newer = dynamic_cast<TfsMethodHelper*>(s.Find(u"Twice"));
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->Syntax, u"function TWICE(x: Variant): Integer");
    EXPECT_EQ(s.Count(), 3);
    s.Remove(newer);
    delete newer;
    auto* table0 = dynamic_cast<TfsMethodHelper*>(s.Find(u"TWICE"));
    ASSERT_NE(table0, nullptr);
    EXPECT_EQ(table0->Syntax, u"function Twice(i: Integer): Integer");
    if (madeFirst) {
      EXPECT_EQ(table0, older);
    }
    // The table was added with no registrar set, so a null registrar matches both of its entries,
    // made or not.
    s.RemoveItems(nullptr);
    EXPECT_EQ(s.Find(u"Twice"), nullptr);
    EXPECT_EQ(s.Count(), 0);
  }
  TfsScript s;
  s.AddMethods(table);
  s.SetAddedBy(fsRTTIMark);
  // The same two names again, now marked as library: of the four entries Clear drops the unmarked
  // pair.
  s.AddMethods(table);
  s.SetAddedBy(nullptr);
  EXPECT_EQ(s.Count(), 4);
  s.Clear();
  EXPECT_EQ(s.Count(), 2);
  auto* twice = dynamic_cast<TfsMethodHelper*>(s.Find(u"Twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->AddedBy(), fsRTTIMark);
  EXPECT_EQ(twice->Category, u"ctMath");
  EXPECT_EQ(twice->GetParam(0)->Typ(), fvtClass);  // no type "Integer" in this table
  EXPECT_EQ(s.GetName(0), u"Nothing");
}

// A table routine's declaration is read against the names before it, as
// when it was added: here a type of its own name.
TEST(TfsScriptTable, TableRoutineReadsTheNamesBeforeIt) {
  static const TfsMethodEntry table[] = {
      {u"function Twin(x: Twin): Twin", [](TfsMethodHelper& c) -> Variant { return c.GetVParam(0); }, u"ctOther"},
  };
  TfsScript s;
  s.AddType(u"Twin", fvtInt);
  s.AddMethods(table);
  // From here Twin names the routine, yet its declaration must still mean the type added before
  // it, which gives fvtInt for the result and the parameter.
  auto* m = dynamic_cast<TfsMethodHelper*>(s.Find(u"twin"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Typ(), fvtInt);
  EXPECT_EQ(m->GetParam(0)->Typ(), fvtInt);
  EXPECT_EQ(s.Count(), 2);
}

TEST(TfsScriptTable, RegistrationLeavesExistingNamesAlone) {
  TfsScript global;
  global.AddVariable(u"X", u"Integer", 1);
  TfsScript s;
  s.SetParent(&global);
  // X is visible through the parent, so nothing is added, not even locally; AddMethod in contrast
  // puts a newer entry on top. A second AddClass answers null and the first one stays.
  s.AddVariable(u"X", u"Integer", 5);
  EXPECT_EQ(s.FindLocal(u"X"), nullptr);
  EXPECT_EQ(s.GetVariables(u"X"), Variant(1));
  TfsClassVariable* first = global.AddClass(TComponent::StaticClass(), u"");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(global.AddClass(TComponent::StaticClass(), u""), nullptr);
  EXPECT_EQ(global.FindClass(u"TComponent"), first);
}

// A procedure "P(a; var b)" whose body sets b := a + 1 and counts its runs.
struct TProcFixture {
  std::unique_ptr<TfsScript> s = NewScript();
  TfsProcVariable* proc = nullptr;
  TfsVariable* runs = nullptr;

  TProcFixture() {
    s->SetMainProg(true);
    runs = Var(s.get(), "Runs", "Integer");
    runs->SetValue(0);
    proc = new TfsProcVariable(u"P", fvtInt, u"Integer", s.get(), true);
    s->Add(u"P", proc);
    TfsScript* l = proc->Prog();
    auto* a = new TfsParamItem(u"a", fvtInt, u"Integer", false, false);
    auto* b = new TfsParamItem(u"b", fvtInt, u"Integer", false, true);
    // Each parameter goes to two places: to the procedure, where its position matches an argument,
    // and to the inner script, where the body finds it by name.
    proc->Add(a);
    proc->Add(b);
    l->Add(u"a", a);
    l->Add(u"b", b);
    // b is written before Runs is counted; tests that stop or look in mid-body rely on this order.
    Assign(l->Statement(), D(l, {b}), E(l, {D(l, {a}), "+", 1}));
    Assign(l->Statement(), D(l, {runs}), E(l, {D(l, {runs}), "+", 1}));
    // RefItem is the function's result: a * 10.
    Assign(l->Statement(), D(l, {proc->RefItem()}), E(l, {D(l, {a}), "*", 10}));
  }
};

TEST(TfsScriptCall, CallFunctionPassesParamsAndAnswersTheResult) {
  TProcFixture f;
  EXPECT_EQ(f.s->CallFunction(u"P", VarArrayOf({4, 0})), Variant(40));
  EXPECT_EQ(f.proc->GetParam(1)->GetValue(), Variant(5));
  Variant params = VarArrayOf({2, 0});
  // CallFunction1 also writes the var parameter back to the caller's array: with a = 2, the
  // element at index 1 becomes 3.
  EXPECT_EQ(f.s->CallFunction1(u"p", params), Variant(20));
  EXPECT_EQ(VarArrayGet(params, {1}), Variant(3));
  // A non-array passes nothing: the parameters keep what they hold.
  EXPECT_EQ(f.s->CallFunction(u"P", Variant(99)), Variant(20));
  EXPECT_EQ(f.s->CallFunction2(f.proc, VarArrayOf({1})), Variant(10));
}

TEST(TfsScriptCall, NoProcedureAnswersNullAndRunsNothing) {
  TProcFixture f;
  EXPECT_TRUE(f.s->CallFunction(u"Runs", VarArrayOf({1})).IsNull());
  EXPECT_TRUE(f.s->CallFunction(u"Missing", Variant()).IsNull());
  EXPECT_EQ(f.runs->GetValue(), Variant(0));
  TfsScript child;
  child.SetParent(f.s.get());
  // The last argument decides whether the parents are searched: with false, P of the parent is not
  // found.
  EXPECT_TRUE(child.CallFunction(u"P", VarArrayOf({1, 0}), false).IsNull());
  EXPECT_EQ(child.CallFunction(u"P", VarArrayOf({1, 0}), true), Variant(10));
}

TEST(TfsScriptCall, TooManyParamsIsAListError) {
  TProcFixture f;
  EXPECT_THROW(f.s->CallFunction(u"P", VarArrayOf({1, 2, 3})), EListError);
}

TEST(TfsScriptRun, TerminateFromTheLineHookStopsProcedureAndProgram) {
  TProcFixture f;
  TfsScript* s = f.s.get();
  CallS(s->Statement(), CallD(s, f.proc, {E(s, {1}), E(s, {D(s, {f.runs})})}), "1:1");
  Assign(s->Statement(), D(s, {f.runs}), E(s, {100}), "2:1");
  int hooks = 0;
  s->OnRunLine = [&](TfsScript* sender, const UnicodeString&, const UnicodeString&) {
    // The hook fires before its statement runs: the first time for the call of P, the second for b
    // := a + 1, which is therefore not carried out.
    if (++hooks == 2) s->Terminate();
    (void)sender;
  };
  s->Execute();
  // The first statement inside P stopped the rest of P and the program.
  EXPECT_EQ(f.runs->GetValue(), Variant(0));
  // Execute leaves the flag cleared, so the same program can run again to its end.
  EXPECT_FALSE(s->Terminated());
  s->OnRunLine = nullptr;
  s->Execute();
  EXPECT_EQ(f.runs->GetValue(), Variant(100));
}

TEST(TfsScriptRun, ProgRunningAndProgNameFollowTheRunningProcedure) {
  TProcFixture f;
  TfsScript* s = f.s.get();
  UnicodeString seen;
  TfsScript* running = nullptr;
  CallS(s->Statement(), CallD(s, f.proc, {E(s, {1}), E(s, {D(s, {f.runs})})}));
  s->OnRunLine = [&](TfsScript* sender, const UnicodeString&, const UnicodeString&) {
    // The call statement itself reports s as sender; only statements of P set seen and running.
    // Both are asked of s, which knows the procedure at work below it.
    if (sender != s) {
      seen = s->ProgName();
      running = s->ProgRunning();
    }
  };
  s->Execute();
  EXPECT_EQ(seen, u"P");
  EXPECT_EQ(running, f.proc->Prog());
  EXPECT_EQ(s->ProgRunning(), nullptr);
  EXPECT_EQ(s->ProgName(), u"");
}

TEST(TfsScriptRun, CompileWithoutAGrammarRaises) {
  TfsScript s;
  s.SetSyntaxType(u"NoSuchLanguage");
  s.Lines().Add(u"begin end.");
  // A missing grammar raises, unlike an error in the script's text, for which Compile answers
  // false and fills ErrorMsg and ErrorPos.
  EXPECT_THROW(s.Compile(), Exception);
}

TEST(TfsScriptRun, CompileErrorsAreReportedNotRaised) {
  fsInitEngine();
  TfsScript s;
  s.Lines().Add(u"begin x := ; end.");
  EXPECT_FALSE(s.Compile());
  EXPECT_NE(s.ErrorMsg(), u"");
  EXPECT_NE(s.ErrorPos(), u"");
}

TEST(TfsGlobalUnit, CreatedOnceWithTheLibraryAndGoneAfterShutdown) {
  // Shutdown is for good: run it in a child process, away from the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child tells its result by the exit code, so the checks are gathered in ok. After
  // fsShutdown, fsGlobalUnit must answer null instead of making a new unit.
  EXPECT_EXIT(
      {
        TfsScript* g = fsGlobalUnit();
        bool ok = g && HasGlobalUnit() && fsGlobalUnit() == g && g->Find(u"IntToStr") && RTTIModuleClassList() &&
                  RTTIModuleClassList()->front() == fsModuleClass<TfsSysFunctions>();
        fsShutdown();
        ok = ok && !fsGlobalUnit() && !HasGlobalUnit() && !RTTIModuleClassList();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TfsScriptDebug, ExecutableLinesAndTheHookOfAnAncestor) {
  TfsScript global;
  TfsScript s;
  s.SetParent(&global);
  for (const char* p : {"3:1", "4:5", "7:2", "4:9"}) s.AddCodeLine(u"", U8(p));
  EXPECT_TRUE(s.IsExecutableLine(4));
  EXPECT_TRUE(s.IsExecutableLine(7, u""));
  EXPECT_FALSE(s.IsExecutableLine(5));
  EXPECT_FALSE(s.IsExecutableLine(4, u"Unit1"));
  std::vector<std::pair<TfsScript*, UnicodeString>> calls;
  global.OnRunLine = [&](TfsScript* sender, const UnicodeString&, const UnicodeString& pos) {
    calls.push_back({sender, pos});
  };
  s.NotifyRunLine(u"", u"3:1");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, &s);
  EXPECT_EQ(calls[0].second, u"3:1");
  s.Clear();
  EXPECT_FALSE(s.IsExecutableLine(4));
}

TEST(TfsScriptDebug, TheProcessCountsTheLineHooksThatAreSet) {
  // Statements skip the walk up the parents only while no hook is set
  // anywhere: every way a hook goes away must bring the count back.
  ASSERT_FALSE(TfsRunLineHook::AnySet());
  int calls = 0;
  auto hook = [&](TfsScript*, const UnicodeString&, const UnicodeString&) { ++calls; };
  {
    TfsScript global;
    TfsScript s;
    s.SetParent(&global);
    global.OnRunLine = hook;
    // If replacing counted twice, the count would stay above zero after Take.
    global.OnRunLine = hook;  // a replaced hook counts once
    s.OnRunLine = hook;
    s.OnRunLine = nullptr;
    EXPECT_TRUE(TfsRunLineHook::AnySet());
    s.NotifyRunLine(u"", u"1:1");  // the ancestor's hook
    EXPECT_EQ(calls, 1);
    TfsRunLineEvent taken = global.OnRunLine.Take();
    EXPECT_FALSE(TfsRunLineHook::AnySet());
    EXPECT_TRUE(global.OnRunLine == nullptr);
    s.NotifyRunLine(u"", u"1:2");
    EXPECT_EQ(calls, 1);
    global.OnRunLine = std::move(taken);
    EXPECT_TRUE(TfsRunLineHook::AnySet());
    s.NotifyRunLine(u"", u"1:3");
    EXPECT_EQ(calls, 2);
  }  // freed with its hook set
  // A destroyed script must give up its hook's share, or later statements in the process would
  // keep walking up the parents.
  EXPECT_FALSE(TfsRunLineHook::AnySet());
}

// Stands in for the builder: makes "fsEvaluateFUNC" answer the symbol named
// by `evaluated`, looked up from the temporary script, or fails as the
// builder would on an unknown name.
struct TFakeBuilder {
  UnicodeString Evaluated;
  std::vector<UnicodeString> Texts;
  TFakeBuilder() {
    // The callback keeps this pointer, so the object must stay in place until its destructor takes
    // the callback out.
    SetfsProgramBuilder([this](TfsScript& script, TfsXMLDocument&) {
      UnicodeString text;
      for (int i = 0; i < script.Lines().Count(); ++i) text += script.Lines().Strings(i);
      Texts.push_back(text);
      // Find goes up through the parents, which is how names of the running procedure are reached.
      TfsCustomVariable* v = script.Find(Evaluated);
      if (!v) throw Exception(u"Undeclared identifier: '" + Evaluated + u"'");
      auto* f = new TfsProcVariable(u"fsEvaluateFUNC", fvtVariant, u"Variant", &script, true);
      script.Add(u"fsEvaluateFUNC", f);
      Assign(f->Prog()->Statement(), D(f->Prog(), {f->RefItem()}), E(f->Prog(), {D(f->Prog(), {v})}), "1:1");
    });
  }
  ~TFakeBuilder() { SetfsProgramBuilder(nullptr); }
};

TEST(TfsScriptDebug, EvaluateSeesTheRunningProcedureAndSkipsTheHook) {
  TFakeBuilder builder;
  TProcFixture f;
  TfsScript* s = f.s.get();
  TfsVariable* loc = Var(f.proc->Prog(), "loc", "Integer");
  Assign(f.proc->Prog()->Statement(), D(f.proc->Prog(), {loc}), E(f.proc->Prog(), {5}), "9:1");
  // The new statement loc := 5 was appended last; the rotation brings it to the front of the body.
  auto& items = f.proc->Prog()->Statement()->Items();
  std::rotate(items.begin(), items.end() - 1, items.end());
  CallS(s->Statement(), CallD(s, f.proc, {E(s, {1}), E(s, {D(s, {f.runs})})}));
  std::vector<UnicodeString> seen;
  int hooks = 0, procHooks = 0;
  s->OnRunLine = [&](TfsScript* sender, const UnicodeString&, const UnicodeString&) {
    ++hooks;
    // At the second hook in P, loc := 5 has run and b := a + 1 has not. Evaluated must be set
    // before each call, since the fake builder answers that name whatever the text says.
    if (sender == f.proc->Prog() && ++procHooks == 2) {
      builder.Evaluated = u"loc";
      seen.push_back(VarToStr(s->Evaluate(u"loc")));
      builder.Evaluated = u"a";
      seen.push_back(VarToStr(s->Evaluate(u"a")));
      EXPECT_FALSE(s->EvaluteRiseError());
    }
  };
  s->Execute();
  // The hook of the second statement of P saw loc = 5 and the parameter a = 1.
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"5", u"1"}));
  EXPECT_EQ(hooks, 5);  // the call, P's four statements; none from the evaluations
  EXPECT_TRUE(s->OnRunLine != nullptr);
  EXPECT_EQ(builder.Texts.at(0), u"function fsEvaluateFUNC: Variant; begin Result := loc end; begin end.");
}

TEST(TfsScriptRun, IntermediateFormRoundTripThroughTheBuilder) {
  fsInitEngine();
  TfsScript s;
  s.Lines().Add(u"begin end.");
  TMemoryStream il;
  ASSERT_TRUE(s.GetILCode(il));
  EXPECT_GT(il.Size(), 0);
  // Without a builder the form cannot become a program; the failure is reported.
  il.SetPosition(0);
  // Needs the process to be without a builder at this point. The stream is rewound before each
  // load, as reading moves its position.
  EXPECT_FALSE(s.SetILCode(il));
  EXPECT_EQ(s.ErrorMsg(), u"No program builder is installed");
  int built = 0;
  SetfsProgramBuilder([&](TfsScript& target, TfsXMLDocument& doc) {
    EXPECT_EQ(&target, &s);
    EXPECT_GT(doc.Root()->Count(), 0);
    ++built;
  });
  il.SetPosition(0);
  EXPECT_TRUE(s.SetILCode(il));
  EXPECT_EQ(s.ErrorMsg(), u"");
  EXPECT_TRUE(s.Run());
  // Once for the second SetILCode and once for Run, which builds the program again.
  EXPECT_EQ(built, 2);
  // The callback refers to locals of this test, so it must go before they do.
  SetfsProgramBuilder(nullptr);
}

TEST(TfsScriptDebug, EvaluateOfAnUnknownNameAnswersTheMessage) {
  TFakeBuilder builder;
  fsInitEngine();
  TfsScript s;
  s.AddRTTI();
  builder.Evaluated = u"nosuch";
  Variant r = s.Evaluate(u"nosuch");
  // The message comes back as an ordinary text value; only this flag tells it from a real result.
  EXPECT_TRUE(s.EvaluteRiseError());
  EXPECT_EQ(r, Variant(u"Undeclared identifier: 'nosuch'"));
}

}  // namespace
}  // namespace qd4
