/*
 * Runs the statement classes of the script engine and checks what they leave behind in script
 * variables. Most tests build a statement tree by hand with the fixture helpers, call Execute() on
 * the script and compare a counter or the text in log, where the order of the digits gives the
 * order of the steps. The procedure tests add a function with its own inner script, so that calls,
 * frames and error positions can be followed on two levels. The last two groups parse PascalScript
 * text through RunScript and therefore need the builder that their SetUp installs.
 */
#include "script/fs_istatements.h"

#include <gtest/gtest.h>

#include "script/fs_ilbuilder.h"
#include "script/tests/fs_runtime_fixture.h"
#include "script/tests/fs_script_run.h"

namespace qd4 {
namespace {

using namespace qd4::test;

// Members are initialised in the order they are declared, and each one below s is created from it,
// so s has to stay first. The variables belong to the script's own table and keep their values
// between two Execute() calls of one test; a test that runs twice resets what it reads.
struct TStmtTest : ::testing::Test {
  std::unique_ptr<TfsScript> s = NewScript();
  TfsStatement* body = s->Statement();
  TfsVariable* i = Var(s.get(), "i", "Integer");
  TfsVariable* n = Var(s.get(), "n", "Integer");
  TfsVariable* log = Var(s.get(), "log", "String");
  // Holds a text that is no number: adding to it fails at run time.
  TfsVariable* bad = [this] {
    TfsVariable* v = Var(s.get(), "bad");
    v->SetValue(u"x");
    return v;
  }();
  // Makes a new designator on each call, because the expression or statement that receives it
  // takes it over. One designator must not be put into two places of a tree.
  TfsDesignator* I() { return D(s.get(), {i}); }
  // log := log + IntToStr(x) as a statement of list.
  void Log(TfsStatement* list, TfsExpression* x) {
    // The script's own IntToStr is called, so logging runs as ordinary script code and is skipped
    // by break, exit or an error like any other statement. Entries are joined without a separator:
    // logging 3, 2 and 1 gives "321".
    TfsCustomVariable* f = s->Find(u"IntToStr");
    Assign(list, D(s.get(), {log}), E(s.get(), {D(s.get(), {log}), "+", CallD(s.get(), f, {x})}));
  }
  // Appends a loop over i to list and returns it, so that the caller can add the body to the
  // returned statement. The start is a plain number, while the end is an expression that the loop
  // takes over, which lets a test use a variable as the bound.
  TfsForStmt* For(TfsStatement* list, int from, TfsExpression* to, bool down = false) {
    auto* f = Add<TfsForStmt>(list);
    f->Variable = i;
    f->BeginValue.reset(E(s.get(), {from}));
    f->EndValue.reset(to);
    f->Down = down;
    return f;
  }
};

TEST_F(TStmtTest, ForLoopsFixTheirBoundsAtTheStart) {
  // The range 1 to 0 is empty. The value 42 would be overwritten if the loop assigned its start
  // value before comparing the bounds.
  i->SetValue(42);
  For(body, 1, E(s.get(), {0}));
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(42));

  // Removes the statements of the run before, as Execute() would otherwise run them again ahead of
  // the new loop. The variables are not touched by this.
  body->Clear();
  TfsForStmt* f = For(body, 3, E(s.get(), {1}), true);
  Log(f, E(s.get(), {I()}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"321"));
  EXPECT_EQ(i->GetValue(), Variant(1));

  // Changing the bound or the counter in the body changes no pass count.
  body->Clear();
  log->SetValue(u"");
  // The bound is read from n while it is 3. Pass 1 then sets n to 10 and i to 6, yet the next pass
  // logs 2 and the one after it 3, so the loop takes neither its end nor its next counter value
  // from the variables.
  n->SetValue(3);
  f = For(body, 1, E(s.get(), {D(s.get(), {n})}));
  Assign(f, D(s.get(), {n}), E(s.get(), {10}));
  Log(f, E(s.get(), {I()}));
  Assign(f, I(), E(s.get(), {I(), "+", 5}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"123"));
}

// The first row goes 1, 1.5, 2: three passes, and the counter stays at 2.0 instead of moving on to
// 2.5. The third row has a step that leads away from the end value and makes no pass at all.
TEST_F(TStmtTest, BasicForStepsByScriptValues) {
  TfsVariable* x = Var(s.get(), "x");
  TfsVariable* count = Var(s.get(), "count", "Integer");
  struct {
    Variant from, to, step;
    int passes;
    Variant last;
  } cases[] = {
      {1, 2, 0.5, 3, 2.0},
      {3, 1, -1, 3, 1},
      {1, 3, -1, 0, Null()},
      {1, 3, Variant(), 3, 3},
  };
  for (auto& tc : cases) {
    body->Clear();
    count->SetValue(0);
    x->SetValue(Null());
    auto* f = Add<TfsVbForStmt>(body);
    f->Variable = x;
    f->BeginValue.reset(E(s.get(), {tc.from}));
    f->EndValue.reset(E(s.get(), {tc.to}));
    // An empty Variant in the table stands for a loop without a step part. Step is then left unset
    // and the loop counts by 1, so 1 to 3 gives three passes.
    if (!tc.step.IsEmpty()) f->Step.reset(E(s.get(), {tc.step}));
    Assign(f, D(s.get(), {count}), E(s.get(), {D(s.get(), {count}), "+", 1}));
    s->Execute();
    EXPECT_EQ(count->GetValue(), Variant(tc.passes));
    // For a row without passes just the count is compared; what the counter holds after an empty
    // Basic loop is left open here.
    if (tc.passes) {
      EXPECT_EQ(x->GetValue(), tc.last);
    }
  }
}

TEST_F(TStmtTest, BreakLeavesOnlyTheInnerLoopAndContinueTestsTheCondition) {
  TfsVariable* j = Var(s.get(), "j", "Integer");
  TfsForStmt* outer = For(body, 1, E(s.get(), {2}));
  auto* inner = Add<TfsWhileStmt>(outer);
  j->SetValue(0);
  Assign(outer, D(s.get(), {j}), E(s.get(), {0}));
  // The reset of j was appended behind the inner loop. Moving the last item to the front makes the
  // outer body run as reset, inner loop, log. This has to happen before Log(outer, ...) adds
  // another item, or the wrong statement would be moved.
  std::rotate(outer->Items().begin(), outer->Items().end() - 1, outer->Items().end());
  inner->Condition.reset(E(s.get(), {true}));
  Assign(inner, D(s.get(), {j}), E(s.get(), {D(s.get(), {j}), "+", 1}));
  // With j = 1 the test fails and 1 is logged; with j = 2 the break leaves the inner loop before
  // its log. The outer body goes on and logs 100, so one outer pass gives "1100" and two give
  // "11001100".
  auto* iff = Add<TfsIfStmt>(inner);
  iff->Condition.reset(E(s.get(), {D(s.get(), {j}), "=", 2}));
  Add<TfsBreakStmt>(iff);
  Log(inner, E(s.get(), {D(s.get(), {j})}));
  Log(outer, E(s.get(), {100}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"11001100"));

  // repeat: continue skips the rest of the pass but not the until test.
  body->Clear();
  log->SetValue(u"");
  i->SetValue(0);
  auto* rep = Add<TfsRepeatStmt>(body);
  // The condition ends the loop when it becomes true. Continue is reached in each pass, so 999 is
  // not logged, and the loop can end at i = 3 just because the condition is still tested after a
  // continue.
  rep->Condition.reset(E(s.get(), {I(), ">=", 3}));
  Assign(rep, I(), E(s.get(), {I(), "+", 1}));
  Add<TfsContinueStmt>(rep);
  Log(rep, E(s.get(), {999}));
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(3));
  EXPECT_EQ(log->GetValue(), Variant(u""));
}

TEST_F(TStmtTest, CaseEvaluatesItsSelectorOnceBeforeTheHook) {
  std::vector<std::string> events;
  s->AddMethod(u"function F: Integer",
               TfsCallMethodNewEvent([&](TObject*, TClass, const UnicodeString&, TfsMethodHelper*) {
                 events.push_back("F");
                 return Variant(4);
               }));
  // The hook records the position of the statement about to run. Together with the entry that F
  // pushes, the events show the order of selector, hook and chosen branch in one list.
  s->OnRunLine = [&](TfsScript*, const UnicodeString&, const UnicodeString& pos) {
    events.push_back(UnicodeToUtf8(pos));
  };
  auto* cs = Add<TfsCaseStmt>(body, "5:1");
  cs->Condition.reset(E(s.get(), {CallD(s.get(), s->Find(u"F"), {})}));
  // F returns 4, so label 1 is compared and passed over and label 4 sets i to 40. One "F" in the
  // events, although two labels were compared, shows that the selector's value is kept; -1 in i
  // would mean that the else part ran.
  for (int label : {1, 4}) {
    auto* sel = Add<TfsCaseSelector>(cs);
    sel->SetExpression.reset(new TfsSetExpression);
    sel->SetExpression->Add(E(s.get(), {label}));
    Assign(sel, I(), E(s.get(), {label * 10}), "6:1");
  }
  // ElseStmt is filled without being created here: the case statement brings its own list for the
  // else part.
  Assign(cs->ElseStmt.get(), I(), E(s.get(), {-1}));
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(40));
  EXPECT_EQ(events, (std::vector<std::string>{"F", "5:1", "6:1"}));
}

TEST_F(TStmtTest, ExceptPartSeesTheExceptionAndExecutionContinues) {
  auto* t = Add<TfsTryStmt>(body, "1:1");
  // ExceptStmt holds the second part of both kinds of try, and IsExcept decides how it runs: as a
  // handler that ends the exception when true, as a finally part when false.
  t->IsExcept = true;
  CallS(t, CallD(s.get(), s->Find(u"RaiseException"), {E(s.get(), {Variant(u"boom")})}), "2:3");
  // Skipped, since the call before it raises. If it ran, i would be 1 for a moment, but the
  // handler would still set 2, so the value of i proves that the handler ran and n = 7 that the
  // script went on behind the try.
  Assign(t, I(), E(s.get(), {1}), "3:3");
  Assign(t->ExceptStmt.get(), I(), E(s.get(), {2}), "5:3");
  Assign(body, D(s.get(), {n}), E(s.get(), {7}), "6:1");
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(2));
  EXPECT_EQ(n->GetValue(), Variant(7));
  EXPECT_EQ(s->GetVariables(u"ExceptionMessage"), Variant(u"boom"));
  EXPECT_EQ(s->GetVariables(u"ExceptionClassName"), Variant(u"Exception"));
  // A handled exception leaves no error position behind, so a host that looks at ErrorPos() after
  // the run sees no failure.
  EXPECT_EQ(s->ErrorPos(), u"");
}

TEST_F(TStmtTest, ErrorKeepsThePositionOfTheFailingStatementThroughFinally) {
  auto* t = Add<TfsTryStmt>(body, "1:1");
  Assign(t, I(), E(s.get(), {1}), "2:3");
  // The text "x" cannot be added to 1, which raises EVariantError at 3:3. IsExcept is left unset,
  // so the second part runs as a finally part and the exception goes on to the caller of
  // Execute().
  Assign(t, I(), E(s.get(), {D(s.get(), {bad}), "+", 1}), "3:3");
  Assign(t->ExceptStmt.get(), D(s.get(), {n}), E(s.get(), {5}), "5:3");
  Assign(t->ExceptStmt.get(), D(s.get(), {n}), E(s.get(), {6}), "6:3");
  EXPECT_THROW(s->Execute(), EVariantError);
  // n = 6 shows that both statements of the finally part ran while the exception was pending. They
  // have positions of their own, 5:3 and 6:3, and must not replace 3:3, where the failure
  // happened.
  EXPECT_EQ(n->GetValue(), Variant(6));
  EXPECT_EQ(s->ErrorPos(), u"3:3");
  EXPECT_FALSE(s->IsRunning());
}

// Procedure Proc(x) with a body that the test fills.
struct TProcTest : TStmtTest {
  // These initialisers run after those of TStmtTest, so s and its variables exist already. Proc
  // yields its result through RefItem(), which the tests assign to like a variable.
  TfsProcVariable* proc = new TfsProcVariable(u"Proc", fvtInt, u"Integer", s.get(), true);
  // The procedure has a script of its own with its own statements and locals. Parts of its body
  // are therefore built with l, while code that calls it from the main body is built with s.
  TfsScript* l = proc->Prog();
  TfsParamItem* x = new TfsParamItem(u"x", fvtInt, u"Integer", false, false);
  // The parameter is entered twice: in the parameter list of proc, which matches the arguments of
  // a call, and in the table of the inner script, among the names that belong to the body.
  TProcTest() {
    s->Add(u"Proc", proc);
    proc->Add(x);
    l->Add(u"x", x);
  }
  TfsDesignator* X() { return D(l, {x}); }
};

// Exit skips the 1 in the try part and the 4 behind the try, but the finally part still logs 2 and
// 3 in full. The caller then logs 5, so the exit does not carry over into the main body.
TEST_F(TProcTest, ExitEndsOnlyTheCallAndFinallyRunsFirst) {
  auto* t = Add<TfsTryStmt>(l->Statement());
  Add<TfsExitStmt>(t);
  Log(t, E(l, {1}));
  Log(t->ExceptStmt.get(), E(l, {2}));
  Log(t->ExceptStmt.get(), E(l, {3}));
  Log(l->Statement(), E(l, {4}));
  CallS(body, CallD(s.get(), proc, {E(s.get(), {0})}));
  Log(body, E(s.get(), {5}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"235"));
}

// Continue and break are not exceptions to the except part; they pass through it to the loop. Pass
// 1 logs 1, pass 2 continues, pass 3 logs 3 and pass 4 breaks before its log. BreakCalled must be
// false afterwards, as the loop uses up the break.
TEST_F(TProcTest, BreakAndContinueInsideTryBlocksReachTheLoop) {
  TfsForStmt* f = For(body, 1, E(s.get(), {4}));
  auto* t = Add<TfsTryStmt>(f);
  t->IsExcept = true;
  auto* iff = Add<TfsIfStmt>(t);
  iff->Condition.reset(E(s.get(), {I(), "=", 2}));
  Add<TfsContinueStmt>(iff);
  auto* iff2 = Add<TfsIfStmt>(t);
  iff2->Condition.reset(E(s.get(), {I(), "=", 4}));
  Add<TfsBreakStmt>(iff2);
  Log(t, E(s.get(), {I()}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"13"));
  EXPECT_FALSE(s->BreakCalled);
}

TEST_F(TProcTest, RecursionRestoresEachCallersLocals) {
  // function Proc(x): if x > 0 then begin Result := Proc(x - 1) + x; log += x end else Result := 0
  TfsVariable* local = Var(l, "loc", "Integer");
  auto* iff = Add<TfsIfStmt>(l->Statement());
  iff->Condition.reset(E(l, {X(), ">", 0}));
  Assign(iff, D(l, {local}), E(l, {X(), "*", 100}));
  // The local is the right operand and is read after the inner call, which has set it to its own
  // value by then. Only with the caller's value restored does the sum become 100 + 200 + 300 =
  // 600.
  Assign(iff, D(l, {proc->RefItem()}), E(l, {CallD(l, proc, {E(l, {X(), "-", 1})}), "+", D(l, {local})}));
  // Logs x after the recursive call has returned, so the deepest call with x = 1 writes first and
  // the log reads "123". It also checks that the parameter is restored, not just the local.
  Log(iff, E(l, {X()}));
  Assign(iff->ElseStmt.get(), D(l, {proc->RefItem()}), E(l, {0}));
  Assign(body, I(), E(s.get(), {CallD(s.get(), proc, {E(s.get(), {3})})}));
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(600));
  EXPECT_EQ(log->GetValue(), Variant(u"123"));
  EXPECT_FALSE(proc->Executing());
}

TEST_F(TProcTest, ACallFindsItsMainScriptAgainAfterAParentChanges) {
  // The main script's ClearLocalVars tells whether a call's locals are emptied after it.
  TfsVariable* loc = Var(l, "loc", "Integer");
  Assign(l->Statement(), D(l, {loc}), E(l, {5}));
  std::unique_ptr<TfsScript> keeps = NewScript(), clears = NewScript();
  keeps->SetMainProg(true);
  clears->SetMainProg(true);
  clears->SetClearLocalVars(true);
  TfsScript* parent = s->Parent();
  // While s itself is marked as a main script, the search for one need not go on to its parent.
  // Without the mark, the parent set in the loop decides.
  s->SetMainProg(false);
  // The first main script is used again at the end, so an answer remembered from the second one
  // would show: loc must be 5, then 0, then 5 again.
  for (TfsScript* main : {keeps.get(), clears.get(), keeps.get()}) {
    s->SetParent(main);
    proc->GetValue();
    EXPECT_EQ(loc->GetValue(), Variant(main == clears.get() ? 0 : 5));
  }
  // A main mark taken away counts as well.
  s->SetParent(clears.get());
  proc->GetValue();
  EXPECT_EQ(loc->GetValue(), Variant(0));
  // ClearLocalVars stays set in this script, but it no longer counts as the main one, so the local
  // keeps its 5 after the call.
  clears->SetMainProg(false);
  proc->GetValue();
  EXPECT_EQ(loc->GetValue(), Variant(5));
  // The two local scripts are destroyed at the end of the test, before the fixture's s. The old
  // parent is put back so that s does not point to a destroyed script.
  s->SetParent(parent);
}

TEST_F(TProcTest, FramesSavedAcrossAGrowingLocalTableRestoreTheirOwnLocals) {
  // An event adapter or a new variable can join the local table while a
  // frame is out: each frame must come back into the locals it was saved from.
  TfsVariable* loc = Var(l, "loc", "Integer");
  TfsVariable* text = Var(l, "text", "String");
  loc->SetValue(7);
  text->SetValue(u"outer");
  // The returned number names the saved frame and is handed back to RestoreLocalVariables. This
  // frame holds 7 and "outer" and knows nothing of the variable that is added later.
  int outer = proc->SaveLocalVariables();
  loc->SetValue(8);
  text->SetValue(u"middle");
  TfsVariable* added = Var(l, "added", "Integer");
  added->SetValue(1);
  int inner = proc->SaveLocalVariables();
  loc->SetValue(9);
  text->SetValue(u"inner");
  added->SetValue(2);
  // Frames come back in reverse order, the last one saved first. The inner frame was taken when
  // added was already in the table, so it brings back all three values.
  proc->RestoreLocalVariables(inner, false, nullptr);
  EXPECT_EQ(loc->GetValue(), Variant(8));
  EXPECT_EQ(text->GetValue(), Variant(u"middle"));
  EXPECT_EQ(added->GetValue(), Variant(1));
  proc->RestoreLocalVariables(outer, false, nullptr);
  EXPECT_EQ(loc->GetValue(), Variant(7));
  EXPECT_EQ(text->GetValue(), Variant(u"outer"));
  EXPECT_EQ(added->GetValue(), Variant(1));  // not in the outer frame: left alone
}

TEST_F(TProcTest, VarParametersWriteBackAndValueParametersDoNot) {
  // procedure Q(var v; w): v := v * 2; w := 0
  auto* q = new TfsProcVariable(u"Q", fvtClass, u"", s.get(), false);
  s->Add(u"Q", q);
  // The last flag makes v a var parameter; w has it unset and is a value parameter. Both are
  // otherwise declared alike, so the flag alone makes the difference in the result.
  auto* v = new TfsParamItem(u"v", fvtInt, u"Integer", false, true);
  auto* w = new TfsParamItem(u"w", fvtInt, u"Integer", false, false);
  q->Add(v);
  q->Add(w);
  q->Prog()->Add(u"v", v);
  q->Prog()->Add(u"w", w);
  Assign(q->Prog()->Statement(), D(q->Prog(), {v}), E(q->Prog(), {D(q->Prog(), {v}), "*", 2}));
  Assign(q->Prog()->Statement(), D(q->Prog(), {w}), E(q->Prog(), {0}));
  i->SetValue(21);
  n->SetValue(5);
  // The var argument must name something that can be written. The call sets i to 21 * 2 = 42,
  // while the 0 stored in w stays inside the procedure and n remains 5.
  CallS(body, CallD(s.get(), q, {E(s.get(), {I()}), E(s.get(), {D(s.get(), {n})})}));
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(42));
  EXPECT_EQ(n->GetValue(), Variant(5));
}

TEST_F(TProcTest, AFailureInAProcedureIsPlacedOnBothLevels) {
  Assign(l->Statement(), D(l, {proc->RefItem()}), E(l, {1}), "10:3");
  // Fails in the second statement of the procedure, so that 11:3 cannot be mistaken for the
  // position of its first statement. The main script reports 2:5, the statement that made the
  // call.
  Assign(l->Statement(), D(l, {proc->RefItem()}), E(l, {D(l, {bad}), "*", 2}), "11:3");
  Assign(body, I(), E(s.get(), {1}), "1:1");
  Assign(body, I(), E(s.get(), {CallD(s.get(), proc, {E(s.get(), {1})})}), "2:5");
  EXPECT_THROW(s->Execute(), EVariantError);
  EXPECT_EQ(s->ErrorPos(), u"2:5");
  EXPECT_EQ(l->ErrorPos(), u"11:3");
  // The exception leaves through the call, which must still mark the procedure as no longer
  // executing and give up the running program.
  EXPECT_FALSE(proc->Executing());
  EXPECT_EQ(s->ProgRunning(), nullptr);
}

TEST_F(TProcTest, ClearLocalVarsResetsLocalsButNotResult) {
  TfsVariable* cnt = Var(l, "cnt", "Integer");
  TfsVariable* flag = Var(l, "flag", "Boolean");
  cnt->SetValue(0);
  Assign(l->Statement(), D(l, {cnt}), E(l, {D(l, {cnt}), "+", 1}));
  Assign(l->Statement(), D(l, {flag}), E(l, {true}));
  Assign(l->Statement(), D(l, {proc->RefItem()}), E(l, {D(l, {cnt})}));
  s->SetClearLocalVars(true);
  // The setting is read from the main script, so s has to carry the mark for ClearLocalVars to
  // take effect.
  s->SetMainProg(true);
  EXPECT_EQ(s->CallFunction(u"Proc", VarArrayOf({0})), Variant(1));
  EXPECT_EQ(s->CallFunction(u"Proc", VarArrayOf({0})), Variant(1));
  // The Boolean local still holds true after the call although cnt starts from 0 again, and the
  // result also survives the clearing, which the host needs to read it.
  EXPECT_EQ(flag->GetValue(), Variant(true));
  EXPECT_EQ(proc->RefItem()->GetValue(), Variant(1));
  s->SetClearLocalVars(false);
  // The call before this one still cleared cnt when it ended, so counting starts from 0 and gives
  // 1. Now nothing clears it, and the next call gives 2.
  EXPECT_EQ(s->CallFunction(u"Proc", VarArrayOf({0})), Variant(1));
  EXPECT_EQ(s->CallFunction(u"Proc", VarArrayOf({0})), Variant(2));
}

TEST_F(TStmtTest, FinallyRunsCompletelyUnderAPendingBreak) {
  TfsForStmt* f = For(body, 1, E(s.get(), {3}));
  auto* t = Add<TfsTryStmt>(f);
  // The break is pending while the finally part runs. Both logs in that part must still happen,
  // giving "10", and only then does the loop end: 9 is not logged and i stays at 1.
  Add<TfsBreakStmt>(t);
  Log(t->ExceptStmt.get(), E(s.get(), {I()}));
  Log(t->ExceptStmt.get(), E(s.get(), {0}));
  Log(f, E(s.get(), {9}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"10"));
  EXPECT_EQ(i->GetValue(), Variant(1));
}

TEST_F(TStmtTest, AStrayBreakDoesNotStopTheNextRun) {
  // There is no loop to take this break. If it stayed pending in the script, it would cut the
  // second run short and the log would lack digits.
  Add<TfsBreakStmt>(body);
  s->Execute();
  body->Clear();
  Log(body, E(s.get(), {1}));
  Log(body, E(s.get(), {2}));
  s->Execute();
  EXPECT_EQ(log->GetValue(), Variant(u"12"));
}

TEST_F(TStmtTest, ForLoopEndsAtTheTopOfTheIntegerRange) {
  TfsVariable* count = Var(s.get(), "count", "Integer");
  count->SetValue(0);
  auto* f = Add<TfsForStmt>(body);
  f->Variable = i;
  // Two passes at the upper end and one at the lower end make 3. A loop that steps its counter
  // first and compares afterwards would overflow here.
  f->BeginValue.reset(E(s.get(), {2147483646}));
  f->EndValue.reset(E(s.get(), {2147483647}));
  Assign(f, D(s.get(), {count}), E(s.get(), {D(s.get(), {count}), "+", 1}));
  auto* g = Add<TfsForStmt>(body);
  g->Variable = i;
  // The lowest Integer is given as -2147483647 - 1, because 2147483648 does not fit an int in C++
  // and the minus sign is applied after the number.
  g->BeginValue.reset(E(s.get(), {-2147483647, "-", 1}));
  g->EndValue.reset(E(s.get(), {-2147483647, "-", 1}));
  g->Down = true;
  Assign(g, D(s.get(), {count}), E(s.get(), {D(s.get(), {count}), "+", 1}));
  s->Execute();
  EXPECT_EQ(count->GetValue(), Variant(3));
}

TEST_F(TStmtTest, WithAndWhileStatements) {
  TfsVariable* hidden = Var(s.get(), "hidden");
  auto* w = Add<TfsWithStmt>(body);
  w->Designator.reset(D(s.get(), {n}));
  // The with statement evaluates its designator and puts the value into this variable, so the 77
  // of n can be read from hidden afterwards.
  w->Variable = hidden;
  n->SetValue(77);
  i->SetValue(0);
  auto* wh = Add<TfsWhileStmt>(body);
  wh->Condition.reset(E(s.get(), {I(), "<", 4}));
  Assign(wh, I(), E(s.get(), {I(), "+", 1}));
  s->Execute();
  EXPECT_EQ(hidden->GetValue(), Variant(77));
  EXPECT_EQ(i->GetValue(), Variant(4));
}

TEST_F(TStmtTest, CallStatementIncrementsWithAModificator) {
  i->SetValue(5);
  auto* c = CallS(body, I());
  // With a modificator the statement changes the variable by one instead of just reading it: 5 + 1
  // + 1 - 1 = 6.
  c->Modificator = u"+";
  auto* c2 = CallS(body, I());
  c2->Modificator = u"+";
  auto* c3 = CallS(body, I());
  c3->Modificator = u"-";
  s->Execute();
  EXPECT_EQ(i->GetValue(), Variant(6));
}

TEST_F(TStmtTest, CompoundAssignmentsAndCppFor) {
  TfsVariable* f = Var(s.get(), "f", "Extended");
  f->SetValue(1);
  // The two statements run in order on the same variable: 1 + 2 = 3, then 3 / 2 = 1.5. The
  // fraction shows that the division is not an integer one.
  auto* a = Add<TfsAssignPlusStmt>(body);
  a->Designator.reset(D(s.get(), {f}));
  a->Expression.reset(E(s.get(), {2}));
  a->Optimize();
  auto* d = Add<TfsAssignDivStmt>(body);
  d->Designator.reset(D(s.get(), {f}));
  d->Expression.reset(E(s.get(), {2}));
  d->Optimize();
  auto* cf = Add<TfsCppForStmt>(body);
  Assign(cf->FirstStmt.get(), I(), E(s.get(), {0}));
  cf->Expression.reset(E(s.get(), {I(), "<", 3}));
  // The second statement runs after the body, so the log starts with 0. At i = 3 the condition
  // fails before the body, which gives "012".
  Assign(cf->SecondStmt.get(), I(), E(s.get(), {I(), "+", 1}));
  Log(cf, E(s.get(), {I()}));
  s->Execute();
  EXPECT_EQ(f->GetValue(), Variant(1.5));
  EXPECT_EQ(log->GetValue(), Variant(u"012"));
}

// Kept outside the test because the lambdas below capture nothing. The test sets it to 0 before it
// installs them.
int gHookCalls = 0;

TEST_F(TStmtTest, AHookSetDuringALoopSeesItsPlainStatementsAndStopsThem) {
  // n := n + 1 takes its inline path while no hook is set; a hook that a
  // statement of the loop sets must see it from the next pass on, and the
  // hook's Terminate must stop it before it adds.
  gHookCalls = 0;
  s->AddMethod(u"procedure SetHook", TfsDirectMethod([](TfsMethodHelper& m) {
                 m.Prog->OnRunLine = [](TfsScript* sender, const UnicodeString&, const UnicodeString&) {
                   if (++gHookCalls == 3) sender->Terminate();
                 };
                 return Variant();
               }));
  n->SetValue(0);
  // The range allows ten passes, so the small n at the end can only come from the hook stopping
  // the script.
  TfsForStmt* loop = For(body, 0, E(s.get(), {9}));
  auto* plus = Add<TfsAssignPlusStmt>(loop);
  plus->Designator.reset(D(s.get(), {n}));
  plus->Expression.reset(E(s.get(), {1}));
  plus->Optimize();
  CallS(loop, CallD(s.get(), s->Find(u"SetHook"), {}));
  s->Execute();
  s->OnRunLine = nullptr;
  // Pass 0: n = 1, then the hook is set; pass 1: the hook sees the addition
  // (n = 2) and the call; pass 2: it sees the addition and stops it.
  EXPECT_EQ(gHookCalls, 3);
  EXPECT_EQ(n->GetValue(), Variant(2));
}

// An if part of one assignment runs in place of its list: the same values,
// error positions and recursion as a list of more statements gives.
class TIfPartTest : public ::testing::Test {
 protected:
  // RunScript compiles from text and needs the builder that is installed here. The hooks are
  // global, so TearDown clears them; tests that run later in the same process and expect no
  // builder would otherwise find one.
  void SetUp() override { fsInitBuilder(); }
  void TearDown() override {
    SetfsProgramBuilder(nullptr);
    SetfsLateBindingResolver(nullptr);
  }
};

TEST_F(TIfPartTest, OneAssignmentPartsRunAsLists) {
  struct {
    const char* Text;
    const char* Error;
    Variant Value;
  } cases[] = {
      {"var r, z: Integer;\nbegin\n  z := 0;\n  if z = 0 then r := 1 div z else r := 2;\nend.",
       "EDivByZero: Division by zero at 4:17", Variant()},
      {"var r, z: Integer;\nbegin\n  z := 0;\n  if z <> 0 then r := 2 else r := r + 1 div z;\nend.",
       "EDivByZero: Division by zero at 4:30", Variant()},
      {"var r, z: Integer;\nbegin\n  z := 0;\n  try\n    if z = 0 then r := 1 div z;\n  except\n    r := 7;\n  end;\n"
       "  if r = 7 then r := r - 1 else r := 0;\nend.",
       "", Variant(6)},
      {"var r: Integer;\nfunction F(n: Integer): Integer;\nbegin\n"
       "  if n < 2 then Result := n else Result := F(n - 1) + F(n - 2);\n"
       "end;\nbegin\n  r := F(20);\nend.",
       "", Variant(6765)},
      {"var r: Integer;\nfunction S(n: Integer): Integer;\nbegin\n"
       "  if n = 0 then Result := 0 else Result := n + S(n - 1);\n"
       "end;\nbegin\n  r := S(2000);\nend.",
       "", Variant(2001000)},
      {"var r: Integer;\nprocedure P(n: Integer);\nbegin\n  if n > 0 then P(n - 1) else r := r + 1;\n"
       "  if n mod 2 = 0 then r := r + n else r := r - 1;\nend;\nbegin\n  r := 0;\n  P(10);\nend.",
       "", Variant(26)},
      // Texts in locals come back to each caller, read after the call that
      // changed them at the next depth: in String locals, and in Variants,
      // which a frame keeps as they are stored.
      {"var r: String;\nfunction F(n: Integer): String;\nvar s: String; v: Variant;\nbegin\n"
       "  s := 'L' + IntToStr(n);\n  v := s + '!';\n"
       "  if n > 0 then Result := F(n - 1) + s + v else Result := s;\n  s := s + 'x';\n  v := 0;\n"
       "end;\nbegin\n  r := F(3);\nend.",
       "", Variant(u"L0L1L1!L2L2!L3L3!")},
      {"var r: Variant;\nfunction F(n: Integer): Variant;\nvar s, v: Variant;\nbegin\n"
       "  s := 'L' + IntToStr(n);\n  v := s + '!';\n"
       "  if n > 0 then Result := F(n - 1) + s + v else Result := s;\n  s := s + 'x';\n  v := 0;\n"
       "end;\nbegin\n  r := F(3);\nend.",
       "", Variant(u"L0L1L1!L2L2!L3L3!")},
  };
  // The error positions are those of the assignment inside the if, not of the if itself. In the
  // case with P(10), the innermost call adds 1, the even n from 0 to 10 add 30 and the five odd
  // ones take off 1 each, which makes 26.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    test::TScriptOutcome out = test::RunScript(u"PascalScript", c.Text);
    EXPECT_EQ(out.Error, c.Error);
    // A script that ended with an error has no result worth comparing, so the table's empty
    // Variant is not checked for it.
    if (c.Error[0] == 0) {
      EXPECT_EQ(out.Value, c.Value);
    }
  }
}

// The passes of a for loop in both directions, at the ends of the Integer
// range and over empty ranges; the counter keeps its last value, and an
// empty loop leaves it alone.
class TForPassTest : public TIfPartTest {};

TEST_F(TForPassTest, ForLoopsCountTheirPassesAtTheEdges) {
  struct {
    const char* Range;
    int Passes;
    int Last;
  } cases[] = {
      {"3 to 3", 1, 3},
      {"5 to 4", 0, -1},
      {"4 downto 5", 0, -1},
      {"-2 to 2", 5, 2},
      {"2 downto -2", 5, -2},
      {"-2147483647 - 1 to -2147483647", 2, -2147483647},
      {"-2147483647 downto -2147483647 - 1", 2, -2147483647 - 1},
      {"2147483646 to 2147483647", 2, 2147483647},
      {"2147483647 downto 2147483646", 2, 2147483646},
      {"2147483647 to -2147483647 - 1", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Range);
    // The body overwrites i with 0 in each pass, so last takes the counter before that and the
    // pass count must not depend on i. After an empty range last receives the untouched start
    // value -1.
    const std::string text =
        std::string("var r, i, last: Integer;\nbegin\n  r := 0; i := -1;\n  for i := ") + c.Range +
        " do begin\n    r := r + 1;\n    last := i;\n    i := 0;\n  end;\n  if r = 0 then last := i;\nend.";
    test::TScriptOutcome passes = test::RunScript(u"PascalScript", text);
    EXPECT_EQ(passes.Error, "");
    EXPECT_EQ(passes.Value, Variant(c.Passes));
    // One run reports one variable, so the same text is run a second time to read last instead of
    // r.
    EXPECT_EQ(test::RunScript(u"PascalScript", text, u"last").Value, Variant(c.Last));
  }
}

}  // namespace
}  // namespace qd4
