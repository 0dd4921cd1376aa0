#include "script/fs_istatements.h"

#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StackLimit.h"
#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imemory.h"

namespace qd4 {

TfsStatement::TfsStatement(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
    : Program(AProgram), SourcePos(ASourcePos), UnitName(AUnitName) {}

void TfsStatement::NotifyRunLine() { Program->NotifyRunLine(UnitName, SourcePos); }

bool TfsStatement::Start() {
  NotifyRunLine();
  return !Program->Terminated();
}

// ---- conditions read inline ----

void TfsCondition::Prepare(TfsCustomExpression* Condition) {
  FReader = fsReaderOf(Condition);
  FElement = dynamic_cast<TfsArrayDesignator*>(FReader);
  FStore = fsStoreOf(FReader);
  // A comparison of two stored values.
  FCompare = fsAsOperatorNode(FReader);
  if (FCompare && !(FCompare->Op >= opGreat && FCompare->Op <= opEq && FCompare->LeftStore && FCompare->RightStore))
    FCompare = nullptr;
  // The outcomes the comparison accepts: bit 0 less, bit 1 equal, bit 2 greater.
  FAccepts = 0;
  if (FCompare) {
    switch (FCompare->Op) {
      case opGreat: FAccepts = 4; break;
      case opLess: FAccepts = 1; break;
      case opLessEq: FAccepts = 3; break;
      case opGreatEq: FAccepts = 6; break;
      case opNonEq: FAccepts = 5; break;
      default: FAccepts = 2; break;
    }
  }
}

[[gnu::always_inline]] inline bool TfsCondition::IsTrue() {
  // A comparison first: the common condition of loops and recursions.
  if (const TfsOperatorNode* c = FCompare) {
    const Variant& a = *c->LeftStore;
    const Variant& b = *c->RightStore;
    if (a.VarType() == varInteger && b.VarType() == varInteger) {
      const int32_t x = a.AsInteger(), y = b.AsInteger();
      return (FAccepts >> ((x > y) - (x < y) + 1)) & 1;
    }
  } else if (FStore) {
    return FStore->AsBoolean();
  } else if (FElement) {
    if (const Variant* e = FElement->StoredElement()) return e->AsBoolean();
  }
  return FReader->IsTrue();
}

namespace {
[[gnu::always_inline]] inline void RunPart(TfsScript* p, TfsStatement* s);

// The one assignment a list consists of, or nil.
TfsStatement* OneAssignment(TfsStatement* list) {
  if (list->Count() != 1) return nullptr;
  TfsStatement* s = list->GetItem(0);
  const TfsStatementKind kind = s->Kind();
  return kind == TfsStatementKind::Assign || kind == TfsStatementKind::AssignPlus ||
                 kind == TfsStatementKind::AssignMinus
             ? s
             : nullptr;
}
}  // namespace

void TfsIfStmt::Prepare() {
  FCondition.Prepare(Condition.get());
  FThenOne = OneAssignment(this);
  FElseOne = OneAssignment(ElseStmt.get());
}

// From a list, which has looked at Terminated: with no line hook set the
// condition and the choice of part run inline, and the part chosen is called
// (run in place when it is one assignment).
[[gnu::always_inline]] inline void TfsIfStmt::RunFromList() {
  if (TfsRunLineHook::AnySet()) {
    Run();
    return;
  }
  if (!FCondition.Ready()) Prepare();
  if (FCondition.IsTrue()) {
    if (TfsStatement* s = FThenOne) RunPart(Program, s);
    else RunItems();
  } else if (TfsStatement* s = FElseOne) {
    RunPart(ElseStmt->Program, s);
  } else if (ElseStmt->Count() > 0) {
    ElseStmt->TfsStatement::Execute();
  } else {
    Program->ClearErrorPos();  // what running the empty list does
  }
}

// ---- assignments ----

void TfsAssignmentStmt::Optimize() {
  auto* vd = dynamic_cast<TfsVariableDesignator*>(Designator.get());
  FVar = vd && vd->RefItem() ? vd->RefItem() : Designator.get();
  FElement = dynamic_cast<TfsArrayDesignator*>(FVar);
  FExpr = fsReaderOf(Expression.get());
  const std::type_info& target = typeid(*FVar);
  const std::type_info& source = typeid(*FExpr);
  // Nodes are told by their tag, without comparing type names.
  const TfsSymbolKind kind = FExpr->SymbolKind();
  const bool other = kind == TfsSymbolKind::Other;
  const bool plainSource = other && (source == typeid(TfsVariable) || source == typeid(TfsParamItem));
  // A named constant cannot change while the target is written.
  const bool constant = other && source == typeid(TfsVariable) && FExpr->IsReadOnly() && !FExpr->OnGetVarValue();
  FExprInPlace = kind == TfsSymbolKind::OperandNode || constant ||
                 (plainSource && (target == typeid(TfsVariable) || target == typeid(TfsStringVariable) ||
                                  target == typeid(TfsParamItem)));
  FExprStore = FExprInPlace ? fsStoreOf(FExpr) : nullptr;
  FPlainVar = target == typeid(TfsVariable) ? static_cast<TfsVariable*>(FVar) : nullptr;
  FElementVar = nullptr;
  if (FElement && FExprStore) FElement->InPlaceForm(FElementVar, FElementIndex);
  FArith = fsAsOperatorNode(FExpr);
  FArithRule = FArith ? fsComputedRule(FArith) : nullptr;
  if (!FArithRule) FArith = nullptr;
}

inline void TfsAssignmentStmt::Store(const Variant& Value) {
  if (FPlainVar) FPlainVar->Store(Value);
  else FVar->SetValue(Value);
}

void TfsAssignmentStmt::Execute() {
  if (Start()) Body();
}

// Inline into the lists that run it: the common assignments take no call.
[[gnu::always_inline]] inline bool TfsAssignmentStmt::Body() {
  if (!FVar) Optimize();
  if (const Variant* v = FExprStore) {
    // A stored value into an array element or a plain variable runs no
    // script code: the list need not look at the flow flags after it.
    if (FElementVar) {
      if (TfsArrayDesignator::StoreElement(*FElementVar->PValue(), *FElementIndex, *v)) return false;
    } else if (FPlainVar) {
      FPlainVar->Store(*v);
      return false;
    }
    FVar->SetValue(*v);
    return true;
  }
  if (FArith) RunArith();
  else RunOther();
  return true;
}

// The node's own order: the left operand, the right one, the rule.
[[gnu::noinline]] void TfsAssignmentStmt::RunArith() {
  const TfsOperatorNode* n = FArith;
  const Variant a = n->LeftRead->GetValue();
  const Variant b = n->RightRead->GetValue();
  int32_t r;
  if (!fsIntegerOp(n->Op, a, b, r)) Store(FArithRule(a, b));
  else if (FPlainVar) FPlainVar->StoreInteger(r);
  else FVar->SetValue(Variant(r));
}

// Out of line, so that the common forms stay small enough to run inline.
[[gnu::noinline]] void TfsAssignmentStmt::RunOther() {
  if (FExprInPlace) {
    Variant scratch;
    Store(FExpr->ReadValue(scratch));
    return;
  }
  Store(FExpr->GetValue());
}

void TfsAssignPlusStmt::Execute() {
  if (Start()) Body();
}

[[gnu::always_inline]] inline bool TfsAssignPlusStmt::Body() {
  // i := i + n on a stored Integer or an Integer operator of stored ones,
  // when the sum fits: in place, without making a value or running code.
  if (Variant* v = FInt.Stored()) {
    int32_t y;
    if (FInt.Operand(y)) {
      const int64_t r = int64_t(v->AsInteger()) + y;
      if (r >= INT32_MIN && r <= INT32_MAX) {
        v->SetInteger(static_cast<int32_t>(r));
        return false;
      }
    } else if (FIntComputed) {
      // i := i + f(...): the call may run script code, so the list looks
      // at the flow flags after it.
      AddComputed(v->AsInteger());
      return true;
    }
  }
  RunOther();
  return true;
}

void TfsIntegerTarget::Find(TfsCustomVariable* Target, TfsCustomVariable* Expr, const Variant* ExprStore) {
  Var = typeid(*Target) == typeid(TfsVariable) && Target->Typ() == fvtInt ? static_cast<TfsVariable*>(Target) : nullptr;
  Store = Var ? ExprStore : nullptr;
  Node = Var ? fsAsOperatorNode(Expr) : nullptr;
}

// The variable's Integer X is read before the expression runs, as the
// general rules read the left operand first.
void TfsAssignPlusStmt::AddComputed(int64_t X) {
  const Variant b = FExpr->GetValue();
  if (b.VarType() == varInteger) {
    const int64_t r = X + b.AsInteger();
    if (r >= INT32_MIN && r <= INT32_MAX) {
      FInt.Var->PValue()->SetInteger(static_cast<int32_t>(r));
      return;
    }
  }
  FInt.Var->SetValue(Variant(static_cast<int32_t>(X)) + b);
}

[[gnu::noinline]] void TfsAssignPlusStmt::RunOther() {
  if (!FStrChecked) {
    if (!FVar) Optimize();
    FStrVar = dynamic_cast<TfsStringVariable*>(FVar);
    FInt.Find(FVar, FExpr, FExprStore);
    FIntComputed = FInt.Var && !FInt.Node && !FExprStore && !FExprInPlace;
    FStrChecked = true;
  }
  // i := i + n on Integers adds in place, with the general rules' result.
  if (TfsVariable* iv = FInt.Var;
      iv && !iv->IsReadOnly() && !iv->OnGetVarValue() && iv->PValue()->VarType() == varInteger) {
    const int64_t x = iv->PValue()->AsInteger();
    if (FIntComputed) {
      AddComputed(x);
      return;
    }
    Variant scratch = FExprInPlace ? Variant() : FExpr->GetValue();
    const Variant& b = FExprStore ? *FExprStore : FExprInPlace ? FExpr->ReadValue(scratch) : scratch;
    if (b.VarType() == varInteger) {
      const int64_t r = x + b.AsInteger();
      if (r >= INT32_MIN && r <= INT32_MAX) {
        iv->PValue()->SetInteger(static_cast<int32_t>(r));
        return;
      }
    }
    iv->SetValue(Variant(static_cast<int32_t>(x)) + b);
    return;
  }
  // s := s + text appends in place: building a long string stays linear.
  TfsStringVariable* sv = FStrVar;
  if (sv && !sv->OnGetVarValue()) {
    Variant scratch = FExprStore ? Variant() : FExpr->GetValue();
    const Variant& b = FExprStore ? *FExprStore : scratch;
    if (const UnicodeString* text = b.StringPtr()) {
      sv->Str() += *text;
      return;
    }
    if (VarIsStr(b)) {
      sv->Str() += b.AsString();
      return;
    }
    FVar->SetValue(FVar->GetValue() + b);
    return;
  }
  Variant a = FVar->GetValue();
  FVar->SetValue(a + FExpr->GetValue());
}

void TfsAssignMinusStmt::Execute() {
  if (Start()) Body();
}

// i := i - n in place when the difference fits, as TfsAssignPlusStmt adds.
[[gnu::always_inline]] inline bool TfsAssignMinusStmt::Body() {
  if (Variant* v = FInt.Stored()) {
    int32_t y;
    if (FInt.Operand(y)) {
      const int64_t r = int64_t(v->AsInteger()) - y;
      if (r >= INT32_MIN && r <= INT32_MAX) {
        v->SetInteger(static_cast<int32_t>(r));
        return false;
      }
    }
  }
  RunOther();
  return true;
}

[[gnu::noinline]] void TfsAssignMinusStmt::RunOther() {
  if (!FVar) Optimize();
  if (!FIntChecked) {
    FInt.Find(FVar, FExpr, FExprStore);
    FIntChecked = true;
  }
  Variant a = FVar->GetValue();
  FVar->SetValue(a - FExpr->GetValue());
}

void TfsAssignMulStmt::Execute() {
  if (!Start()) return;
  if (!FVar) Optimize();
  Variant a = FVar->GetValue();
  FVar->SetValue(a * FExpr->GetValue());
}

void TfsAssignDivStmt::Execute() {
  if (!Start()) return;
  if (!FVar) Optimize();
  Variant a = FVar->GetValue();
  FVar->SetValue(a / FExpr->GetValue());
}

// ---- lists ----

namespace {
// An assignment from a list, which has looked at Terminated: with no line
// hook set nothing can have changed it since, so the body runs inline.
template <class T>
[[gnu::always_inline]] inline bool RunAssignment(T* s) {
  if (TfsRunLineHook::AnySet()) {
    s->Execute();
    return true;
  }
  return s->Body();
}

// An allocation the statement at LastSourcePos asked for failed: a script
// error there, never the process's end.
[[noreturn, gnu::cold]] void OutOfMemoryAt(TfsScript* p) {
  {
    THeapBoundPause pause;
    if (p->ErrorPos().empty()) p->SetErrorPos(p->LastSourcePos());
  }
  fsRaiseOutOfMemory();
}

// What a list does with the error leaving one of its statements; called in
// the handler.
[[noreturn, gnu::cold]] void ItemFailed(TfsScript* p) {
  try {
    throw;
  } catch (const Exception&) {
    if (p->ErrorPos().empty()) p->SetErrorPos(p->LastSourcePos());
    throw;
  } catch (const std::bad_alloc&) {
    OutOfMemoryAt(p);
  } catch (const std::length_error&) {
    OutOfMemoryAt(p);  // a string or list longer than it can ever be
  }
}

// A list of one assignment s, run by the list's script p as the list would
// run it, without its loop (the flow flags matter only to statements after it).
[[gnu::always_inline]] inline void RunPart(TfsScript* p, TfsStatement* s) {
  p->ClearErrorPos();
  if (p->Terminated()) return;
  p->SetLastSourcePos(s->SourcePos);
  try {
    switch (s->Kind()) {
      case TfsStatementKind::Assign: RunAssignment(static_cast<TfsAssignmentStmt*>(s)); break;
      case TfsStatementKind::AssignPlus: RunAssignment(static_cast<TfsAssignPlusStmt*>(s)); break;
      default: RunAssignment(static_cast<TfsAssignMinusStmt*>(s)); break;
    }
  } catch (...) {
    ItemFailed(p);
  }
}

// The statements of loop bodies run by their kind, the rest through Execute.
// True unless the statement ran only stores and Integer additions, which
// leave the flow flags as they were.
[[gnu::always_inline]] inline bool RunItem(TfsStatement* s) {
  switch (s->Kind()) {
    case TfsStatementKind::Assign: return RunAssignment(static_cast<TfsAssignmentStmt*>(s));
    case TfsStatementKind::AssignPlus: return RunAssignment(static_cast<TfsAssignPlusStmt*>(s));
    case TfsStatementKind::AssignMinus: return RunAssignment(static_cast<TfsAssignMinusStmt*>(s));
    case TfsStatementKind::If: static_cast<TfsIfStmt*>(s)->RunFromList(); return true;
    case TfsStatementKind::While: static_cast<TfsWhileStmt*>(s)->Run(); return true;
    case TfsStatementKind::For: static_cast<TfsForStmt*>(s)->Run(); return true;
    case TfsStatementKind::Other: s->Execute(); return true;
  }
  __builtin_unreachable();  // the constructors set one of the kinds above
}
}  // namespace

void TfsStatement::Execute() { RunItems(); }

void TfsStatement::RunItems() { RunBody(); }

// Inline into the loops and conditions: a pass of a loop takes no call.
[[gnu::always_inline]] inline void TfsStatement::RunBody() {
  TfsScript* p = Program;
  p->ClearErrorPos();
  // A list does not change while it runs.  After its last statement the
  // flow flags stop nothing more.
  if (FItems.empty()) return;
  const std::unique_ptr<TObject>* it = FItems.data();
  const std::unique_ptr<TObject>* last = it + FItems.size() - 1;
  for (;; ++it) {
    if (p->Terminated()) return;
    auto* s = static_cast<TfsStatement*>(it->get());
    p->SetLastSourcePos(s->SourcePos);
    bool flow;
    try {
      flow = RunItem(s);
    } catch (...) {
      ItemFailed(p);
    }
    if (it == last || (flow && (p->BreakCalled || p->ContinueCalled || p->ExitCalled))) return;
  }
}

// ---- calls ----

void TfsCallStmt::Execute() {
  if (!Start()) return;
  if (Modificator.empty()) {
    Designator->SetNeedResult(false);
    Designator->GetValue();
  } else if (Modificator == u"+") {
    Designator->SetValue(Designator->GetValue() + Variant(1));
  } else if (Modificator == u"-") {
    Designator->SetValue(Designator->GetValue() - Variant(1));
  }
}

// ---- conditions ----

TfsIfStmt::TfsIfStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
    : TfsStatement(AProgram, AUnitName, ASourcePos), ElseStmt(new TfsStatement(AProgram, AUnitName, ASourcePos)) {
  FKind = TfsStatementKind::If;
}

void TfsIfStmt::Execute() { Run(); }

void TfsIfStmt::Run() {
  if (!Start()) return;
  if (!FCondition.Ready()) Prepare();
  if (FCondition.IsTrue()) RunBody();
  else if (ElseStmt->Count() > 0) ElseStmt->Execute();
  else Program->ClearErrorPos();  // what running the empty list does
}

bool TfsCaseSelector::Check(const Variant& Value) { return SetExpression->Check(Value); }

TfsCaseStmt::TfsCaseStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
    : TfsStatement(AProgram, AUnitName, ASourcePos), ElseStmt(new TfsStatement(AProgram, AUnitName, ASourcePos)) {}

void TfsCaseStmt::Execute() {
  Variant v = Condition->GetValue();
  if (!Start()) return;
  for (const std::unique_ptr<TObject>& o : FItems) {
    auto* sel = static_cast<TfsCaseSelector*>(o.get());
    if (sel->Check(v)) {
      sel->Execute();
      return;
    }
  }
  ElseStmt->Execute();
}

// ---- loops ----

void TfsRepeatStmt::Execute() {
  if (!Start()) return;
  TfsScript* p = Program;
  for (;;) {
    RunBody();
    if (p->BreakCalled || p->ExitCalled) break;
    p->ContinueCalled = false;
    if (!FCondition.Ready()) FCondition.Prepare(Condition.get());
    bool c = FCondition.IsTrue();
    if (InverseCondition ? !c : c) break;
  }
  p->BreakCalled = false;
}

void TfsWhileStmt::Execute() { Run(); }

void TfsWhileStmt::Run() {
  if (!Start()) return;
  TfsScript* p = Program;
  if (!FCondition.Ready()) FCondition.Prepare(Condition.get());
  while (FCondition.IsTrue()) {
    RunBody();
    if (p->BreakCalled || p->ExitCalled) break;
    p->ContinueCalled = false;
  }
  p->BreakCalled = false;
}

void TfsForStmt::Execute() { Run(); }

void TfsForStmt::Run() {
  int32_t b = 0, e = 0;
  try {
    b = BeginValue->GetValue().AsInteger();
    e = EndValue->GetValue().AsInteger();
  } catch (...) {
    NotifyRunLine();
    throw;
  }
  if (!Start()) return;
  TfsScript* p = Program;
  // Counted in 64 bits: a bound at the end of the Integer range must not
  // wrap, and the direction is looked at once.
  const int64_t step = Down ? -1 : 1;
  int64_t i = b;
  for (int64_t n = (int64_t(e) - b) * step + 1; n > 0; --n, i += step) {
    Variable->PValue()->SetInteger(int32_t(i));
    RunBody();
    if (p->BreakCalled || p->ExitCalled) break;
    p->ContinueCalled = false;
  }
  p->BreakCalled = false;
}

void TfsVbForStmt::Execute() {
  Variant b = BeginValue->GetValue();
  Variant e = EndValue->GetValue();
  Variant step = Step ? Step->GetValue() : Variant(1);
  bool negative = step < Variant(0);
  if (!Start()) return;
  TfsScript* p = Program;
  for (Variant i = b; negative ? i >= e : i <= e; i = i + step) {
    *Variable->PValue() = i;
    RunItems();
    if (p->BreakCalled || p->ExitCalled) break;
    p->ContinueCalled = false;
  }
  p->BreakCalled = false;
}

TfsCppForStmt::TfsCppForStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
    : TfsStatement(AProgram, AUnitName, ASourcePos),
      FirstStmt(new TfsStatement(AProgram, AUnitName, ASourcePos)),
      SecondStmt(new TfsStatement(AProgram, AUnitName, ASourcePos)) {}

void TfsCppForStmt::Execute() {
  if (!Start()) return;
  TfsScript* p = Program;
  FirstStmt->Execute();
  if (p->Terminated()) return;
  while (Expression->IsTrue()) {
    RunItems();
    if (p->BreakCalled || p->ExitCalled) break;
    p->ContinueCalled = false;
    SecondStmt->Execute();
  }
  p->BreakCalled = false;
}

// ---- try ----

TfsTryStmt::TfsTryStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
    : TfsStatement(AProgram, AUnitName, ASourcePos), ExceptStmt(new TfsStatement(AProgram, AUnitName, ASourcePos)) {}

void TfsTryStmt::Execute() {
  if (!Start()) return;
  TfsScript* p = Program;
  if (IsExcept) {
    try {
      RunItems();
    } catch (const Exception& e) {
      p->SetVariables(u"ExceptionClassName", e.ClassName());
      p->SetVariables(u"ExceptionMessage", e.Message());
      ExceptStmt->Execute();
    }
    return;
  }
  // A pending exit, break or continue must not cut the finally part short;
  // it takes effect after it.
  auto runFinally = [&] {
    bool exitCalled = p->ExitCalled, breakCalled = p->BreakCalled, continueCalled = p->ContinueCalled;
    p->ExitCalled = p->BreakCalled = p->ContinueCalled = false;
    ExceptStmt->Execute();
    p->ExitCalled = exitCalled || p->ExitCalled;
    p->BreakCalled = breakCalled || p->BreakCalled;
    p->ContinueCalled = continueCalled || p->ContinueCalled;
  };
  try {
    RunItems();
  } catch (...) {
    // The failing statement's position must survive the finally part, whose
    // lists empty ErrorPos and move LastSourcePos.
    UnicodeString errorPos = p->ErrorPos();
    const UnicodeString& lastPos = p->LastSourcePos();
    runFinally();
    p->SetErrorPos(errorPos);
    p->SetLastSourcePos(lastPos);
    throw;
  }
  runFinally();
}

void TfsBreakStmt::Execute() { Program->BreakCalled = true; }

void TfsContinueStmt::Execute() { Program->ContinueCalled = true; }

void TfsExitStmt::Execute() {
  NotifyRunLine();
  Program->ExitCalled = true;
}

void TfsStackGuardStmt::Execute() {
  CheckStack();
  RunItems();
}

void TfsWithStmt::Execute() {
  RunItems();
  Variable->SetValue(Designator->GetValue());
}

}  // namespace qd4
