/*
 * Evaluates and assigns through a designator, a chain of links such as a variable, a call, a
 * property or an indexed element. The links are added with AddLink, then Finalize takes the result
 * type from the last link and sorts the chain into a kind, and MakeFastForm may move it into a
 * specialised designator. Chains without such a form go through DoCalc, which walks the links and
 * hands each value to the next as its parent. The call forms share the parameter objects of the
 * routine they call, so arguments are computed before parameters are set, and a procedure that is
 * already executing has its locals put aside first. TfsProcVariable::Run executes a procedure body
 * and resets the running state on every way out.
 */
#include "script/fs_idesignator.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_iexpression.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_imemory.h"
#include "script/fs_imessages.h"
#include "script/fs_istatements.h"
#include "script/fs_xml.h"

namespace qd4 {

namespace {
// A function-local static is built on first use, so a resolver can be installed while other
// globals are still being initialised.
TfsLateBindingResolver& Resolver() {
  static TfsLateBindingResolver r;
  return r;
}
}  // namespace

// One resolver serves every script. Installing an empty one makes ResolveLateBinding throw.
void SetfsLateBindingResolver(TfsLateBindingResolver resolver) { Resolver() = std::move(resolver); }

// The index is checked by at(), but the cast is not: every child of the item must be a
// TfsCustomExpression.
TfsCustomExpression* TfsDesignatorItem::GetItem(int Index) const {
  return static_cast<TfsCustomExpression*>(FItems.at(Index).get());
}

// Rebuilds the readers of all arguments, not just the one asked for, so that a single pass covers
// the whole item. Index is not checked and must be below Count().
TfsCustomVariable* TfsDesignatorItem::FindReader(int Index) {
  FReaders.clear();
  for (int a = 0; a < Count(); ++a) FReaders.push_back(fsReaderOf(GetItem(a)));
  return FReaders[static_cast<size_t>(Index)];
}

// Gathers the type tests for Ref in one pass, so that a call need not repeat the dynamic casts.
// For records which Ref the answers belong to. They also depend on the arguments, so the arguments
// must be in place before the first use.
const TfsDesignatorItem::TRefKinds& TfsDesignatorItem::FindKinds() {
  {
    FKinds.For = Ref;
    FKinds.Designator = fsAsDesignator(Ref);
    FKinds.Proc = dynamic_cast<TfsProcVariable*>(Ref);
    FKinds.Helper = dynamic_cast<TfsCustomHelper*>(Ref);
    auto* m = dynamic_cast<TfsMethodHelper*>(Ref);
    FKinds.Direct = m && m->OnCallDirect ? m : nullptr;
    FKinds.VarParams = false;
    for (int i = 0; Ref && i < Ref->Count(); ++i) FKinds.VarParams = FKinds.VarParams || Ref->GetParam(i)->IsVarParam();
    // Surplus arguments are ignored: three arguments to a procedure with two parameters give 2.
    // For anything but a script procedure this stays 0, and Reader0 and Arg0Op then stay null.
    FKinds.Argc = FKinds.Proc ? std::min(Count(), Ref->Count()) : 0;
    FKinds.Reader0 = FKinds.Argc > 0 ? Reader(0) : nullptr;
    FKinds.Arg0Op = FKinds.Reader0 ? fsAsOperatorNode(FKinds.Reader0) : nullptr;
  }
  return FKinds;
}

// MainProg becomes the nearest program, from AProgram upwards, that is marked as main, or AProgram
// itself if none is. The constructor also changes AProgram, which takes over the late binding
// setting of that main program.
TfsDesignator::TfsDesignator(TfsScript* AProgram) : TfsCustomVariable(fvtInt), Program(AProgram) {
  FSymbolKind = TfsSymbolKind::Designator;
  MainProg = AProgram;
  for (TfsScript* s = AProgram; s; s = s->Parent())
    if (s->MainProg()) {
      MainProg = s;
      break;
    }
  if (AProgram && MainProg) AProgram->SetUseClassLateBinding(MainProg->UseClassLateBinding());
}

TfsDesignator::~TfsDesignator() = default;

// The designator owns the new item; the returned pointer is for filling in its arguments.
TfsDesignatorItem* TfsDesignator::AddLink(TfsCustomVariable* Ref, const UnicodeString& SourcePos) {
  // Made with new T, not make_unique: value-initialising would zero it first.
  TfsDesignatorItem* item = Add(std::unique_ptr<TfsDesignatorItem>(new TfsDesignatorItem));
  item->Ref = Ref;
  item->SourcePos = SourcePos;
  return item;
}

// Call it after all links and their arguments are added, since both the type and the kind depend
// on the complete chain. An empty chain is left as it was.
void TfsDesignator::Finalize() {
  if (Count() == 0) return;
  TfsCustomVariable* last = GetItem(Count() - 1)->Ref;
  if (last) {
    FTyp = last->Typ();
    FTypeName = last->TypeName();
    FIsReadOnly = last->IsReadOnly();
    // A constructor call yields an object, so the type becomes a class and its name comes from the
    // link before: for TFoo.Create that is the type name of TFoo.
    if (FTyp == fvtConstructor) {
      FTyp = fvtClass;
      if (Count() > 1 && GetItem(Count() - 2)->Ref) FTypeName = GetItem(Count() - 2)->Ref->TypeName();
    }
  }
  TfsCustomVariable* first = GetItem(0)->Ref;
  // A chain that fits none of the shapes below stays dkOther and is computed by DoCalc. Macros are
  // kept out of dkCall because only DoCalc passes them the source text of their arguments.
  Kind = dkOther;
  if (Count() == 1 && (dynamic_cast<TfsVariable*>(first) || dynamic_cast<TfsParamItem*>(first))) {
    Kind = dkVariable;
    FRefItem = first;
  } else if (Count() == 1 && first && !first->IsMacro() &&
             (dynamic_cast<TfsProcVariable*>(first) || dynamic_cast<TfsCustomHelper*>(first))) {
    Kind = dkCall;
  } else if (Count() == 2 && dynamic_cast<TfsVariable*>(first) && GetItem(0)->Count() == 0 &&
             dynamic_cast<TfsPropertyHelper*>(GetItem(1)->Ref) && GetItem(1)->Count() == 0 &&
             GetItem(1)->Ref->Count() == 0) {
    Kind = dkProperty;
    FRefItem = first;
    Ref1 = GetItem(1)->Ref;
  } else if (Count() == 2 && dynamic_cast<TfsStringVariable*>(first) && GetItem(1)->Count() > 0) {
    // Ref1 changes its meaning with the kind: here it is the index expression, for dkProperty the
    // property helper, and for dkArray the array's accessor, with the indexes held in Ref2.
    Kind = dkStringArray;
    FRefItem = first;
    Ref1 = GetItem(1)->GetItem(0);
  } else if (Count() == 2 && dynamic_cast<TfsVariable*>(first) && first->Typ() == fvtArray && first->RefItem()) {
    Kind = dkArray;
    FRefItem = first;
    Ref1 = first->RefItem();
    Ref2 = GetItem(1);
  }
}

// Swaps the links instead of copying them, because items have a single owner. ADesignator ends up
// with the links this one had, so it must not be used for the old expression afterwards.
void TfsDesignator::Borrow(TfsDesignator* ADesignator) {
  std::swap(FItems, ADesignator->FItems);
  Kind = ADesignator->Kind;
  Ref1 = ADesignator->Ref1;
  Ref2 = ADesignator->Ref2;
  FTyp = ADesignator->FTyp;
  FTypeName = ADesignator->FTypeName;
  FIsReadOnly = ADesignator->FIsReadOnly;
  FRefItem = ADesignator->FRefItem;
}

// When a form is returned, it has taken the links and this designator must be replaced by it. Null
// means nothing was moved and this object stays in use.
std::unique_ptr<TfsDesignator> TfsDesignator::MakeFastForm() {
  std::unique_ptr<TfsDesignator> d;
  switch (Kind) {
    case dkVariable: d = std::make_unique<TfsVariableDesignator>(Program); break;
    case dkStringArray: d = std::make_unique<TfsStringDesignator>(Program); break;
    case dkArray: d = std::make_unique<TfsArrayDesignator>(Program); break;
    case dkProperty: d = std::make_unique<TfsPropertyDesignator>(Program); break;
    case dkCall: {
      // A routine with its own handler gets a form that tries it first, without the procedure call's frame.
      auto* m = dynamic_cast<TfsMethodHelper*>(GetItem(0)->Ref);
      if (m && m->OnCallDirect) d = std::make_unique<TfsDirectCallDesignator>(Program);
      else d = std::make_unique<TfsCallDesignator>(Program);
      break;
    }
    default: return nullptr;
  }
  d->Borrow(this);
  return d;
}

void TfsDesignator::ResolveLateBinding() {
  // Moving the source out before the resolver runs means resolution is tried once, and later
  // calculations go straight to the links. If the resolver answers null, the present links are
  // kept.
  std::unique_ptr<TfsXMLItem> source = std::move(LateBindingXmlSource);
  if (!Resolver()) throw Exception(u"Late-bound member cannot be resolved: no builder is installed");
  std::unique_ptr<TfsDesignator> d = Resolver()(*Program, *source);
  if (d) Borrow(d.get());
}

// A null NewValue reads the chain. Otherwise the last link is written and the earlier ones are
// read: for a.b.c := 5, a and b are read in turn and c receives 5.
Variant TfsDesignator::DoCalc(const Variant* NewValue) {
  if (LateBindingXmlSource) ResolveLateBinding();
  Variant value = Null();
  TfsCustomVariable* prev = nullptr;
  int n = Count();
  for (int i = 0; i < n; ++i) {
    TfsDesignatorItem* item = GetItem(i);
    TfsCustomVariable* ref = item->Ref;
    const TfsDesignatorItem::TRefKinds& kinds = item->Kinds();
    if (TfsDesignator* d = kinds.Designator) {
      // A nested designator computes itself, and its value then serves as the parent of the next
      // link.
      value = d->GetValue();
      prev = ref;
      continue;
    }
    TfsProcVariable* proc = kinds.Proc;
    // A procedure that is already executing is being re-entered, so its locals are saved for the
    // outer call; -1 means there is nothing to put back.
    int stackIndex = proc && proc->Executing() ? proc->SaveLocalVariables() : -1;
    bool restored = false;
    try {
      const int argc = std::min(item->Count(), ref->Count());
      if (argc > 0) {
        // Arguments first, with the caller's locals, then into the parameters.
        const bool macro = ref->IsMacro();
        // A macro parameter receives the text of an expression instead of its value.
        auto argument = [&](int a) {
          TfsCustomExpression* e = item->GetItem(a);
          auto* ex = macro ? dynamic_cast<TfsExpression*>(e) : nullptr;
          return ex ? Variant(ex->Source) : e->GetValue();
        };
        if (argc == 1) {
          ref->GetParam(0)->SetValue(argument(0));
        } else {
          std::vector<Variant> args;
          args.reserve(static_cast<size_t>(argc));
          // With f(x, f(1, 2)), storing x straight away would let the inner call overwrite the
          // first parameter with 1 before the outer call starts.
          for (int a = 0; a < argc; ++a) args.push_back(argument(a));
          for (int a = 0; a < argc; ++a) ref->GetParam(a)->SetValue(args[a]);
        }
      }
      // The context is set after the arguments are computed, because an argument may use the same
      // helper with another parent.
      if (TfsCustomHelper* h = kinds.Helper) {
        h->ParentRef = prev;
        h->ParentValue = value;
        h->Prog = Program;
      }
      if (NewValue && i == n - 1) {
        ref->SetValue(*NewValue);
      } else {
        // Links before the last must always deliver a result, since the next link needs it as its
        // parent.
        ref->SetNeedResult(i < n - 1 ? true : FNeedResult);
        value = ref->GetValue();
      }
      // Var parameters are copied back while they still hold this call's values, so this has to
      // come before the saved locals are restored.
      for (int a = 0; a < argc; ++a)
        if (ref->GetParam(a)->IsVarParam()) item->GetItem(a)->SetValue(ref->GetParam(a)->GetValue());
    } catch (...) {
      if (proc && stackIndex >= 0) {
        restored = true;
        proc->RestoreLocalVariables(stackIndex, false, item);
      }
      throw;
    }
    if (proc && stackIndex >= 0 && !restored) proc->RestoreLocalVariables(stackIndex, false, item);
    prev = ref;
  }
  return value;
}

Variant TfsDesignator::GetValue() { return DoCalc(nullptr); }

void TfsDesignator::SetValue(const Variant& Value) { DoCalc(&Value); }

// ---- a property of an object variable ----

TfsCustomHelper* TfsPropertyDesignator::Prepare(Variant& Scratch) {
  // The helper remembers the parent of its last use, so the context is set anew for each access.
  auto* h = static_cast<TfsCustomHelper*>(Ref1);
  h->ParentRef = FRefItem;
  h->ParentValue = FRefItem->ReadValue(Scratch);
  h->Prog = Program;
  return h;
}

TfsPropertyHelper* TfsPropertyDesignator::FindPublished() {
  auto* p = dynamic_cast<TfsPropertyHelper*>(Ref1);
  FPublished = p && p->IsPublished ? p : nullptr;
  // Remembered even when the answer is null, so that a property that is not published is not
  // tested again for the same Ref1.
  FPublishedFor = Ref1;
  return FPublished;
}

Variant TfsPropertyDesignator::GetValue() {
  Variant scratch;
  // A published property works directly on the object's value, so the helper's parent fields need
  // not be set.
  if (TfsPropertyHelper* p = Published()) return p->ReadOf(FRefItem->ReadValue(scratch));
  TfsCustomHelper* h = Prepare(scratch);
  h->SetNeedResult(FNeedResult);
  return h->GetValue();
}

void TfsPropertyDesignator::SetValue(const Variant& Value) {
  Variant scratch;
  if (TfsPropertyHelper* p = Published()) return p->WriteOf(FRefItem->ReadValue(scratch), Value);
  Prepare(scratch)->SetValue(Value);
}

// ---- running a procedure ----

[[gnu::always_inline]] inline Variant TfsProcVariable::Run() {
  // A script that calls itself too deep ends with a script error at the call.
  CheckStack();
  // The places for the result are looked up again only when FRefItem has changed. Clearing the
  // result before the body runs keeps a function that assigns nothing from returning the value of
  // an earlier call.
  if (FResultFor != FRefItem) FindResult();
  // The result starts empty of its kind (what SetValue of Empty stores).
  if (FResultStore && !FRefItem->IsReadOnly()) FResultStore->AssignFast(*FResultEmpty);
  else if (FIsFunc && FRefItem) FRefItem->SetValue(Variant());
  // The main program is cached and searched for again, upwards through the parents, only when the
  // link generation has moved on.
  if (FMainGeneration != TfsScript::LinkGeneration()) [[unlikely]] {
    FMainGeneration = TfsScript::LinkGeneration();
    FMain = nullptr;
    for (TfsScript* s = FProg.get(); s; s = s->Parent())
      if (s->MainProg()) {
        FMain = s;
        break;
      }
  }
  TfsScript* const prog = FProg.get();
  TfsScript* const mainProg = FMain;
  struct TRestore {
    TfsProcVariable* Self;
    TfsScript* Prog;
    TfsScript* Main;
    TfsScript* Saved;
    bool WasExecuting;
    // Runs on normal return and on exceptions alike. The return value is already built by then, so
    // ResetLocals cannot clear it. FExecuting goes back to its former value, not to false, so that
    // an outer call of the same procedure still counts as executing.
    ~TRestore() {
      Prog->BreakCalled = Prog->ContinueCalled = Prog->ExitCalled = false;
      Prog->SetTerminated(false);
      Prog->SetIsRunning(false);
      Prog->SetProgNameRef(nullptr);
      Self->FExecuting = WasExecuting;
      if (Main) {
        Main->SetProgRunning(Saved);
        if (Main->ClearLocalVars()) Self->ResetLocals();
      }
    }
  } restore{this, prog, mainProg, mainProg ? mainProg->ProgRunning() : nullptr, FExecuting};
  FExecuting = true;
  if (mainProg) mainProg->SetProgRunning(prog);
  prog->ExitCalled = false;
  prog->SetTerminated(false);
  prog->SetIsRunning(true);
  prog->SetProgNameRef(&FName);
  // A script's root statement is always a plain list: no virtual call.
  prog->Statement()->TfsStatement::Execute();
  // With an OnGetVarValue handler the stored value is not enough: the result has to be fetched
  // through GetValue.
  if (FResultStore && !FRefItem->OnGetVarValue()) return *FResultStore;
  return FIsFunc && FRefItem ? FRefItem->GetValue() : Null();
}

Variant TfsProcVariable::GetValue() {
  // Also the way in for a host that calls a procedure by itself.
  ArmStackCheck();
  // The bound lasts for the whole run. CallProc enters Run directly, so a script-to-script call
  // neither arms the stack check nor opens another bound.
  TfsMemoryBound bound;
  return Run();
}

// ---- fast forms ----

Variant TfsVariableDesignator::GetValue() { return FRefItem->GetValue(); }

void TfsVariableDesignator::SetValue(const Variant& Value) { FRefItem->SetValue(Value); }

void TfsCallDesignator::SetValue(const Variant& Value) {
  auto* item = static_cast<TfsDesignatorItem*>(FItems[0].get());
  Call(item, item->Kinds(), &Value);
}

// The caller must limit argc to both the number of arguments and the number of parameters; with 0
// nothing happens.
void TfsCallDesignator::PassArguments(TfsDesignatorItem* item, TfsCustomVariable* ref, int argc) {
  if (argc == 1) {
    ref->GetParam(0)->Assign(item->Reader(0)->GetValue());
  } else if (argc > 1) {
    // All arguments are evaluated before any parameter changes: an argument
    // may read the routine's own parameters (a nested call of it).
    Variant few[4];
    std::vector<Variant> many;
    Variant* args = few;
    // Up to four values stay in the local array and need no vector storage; with five, all of them
    // go into the vector.
    if (argc > 4) {
      many.resize(static_cast<size_t>(argc));
      args = many.data();
    }
    for (int a = 0; a < argc; ++a) args[a] = item->Reader(a)->GetValue();
    for (int a = 0; a < argc; ++a) ref->GetParam(a)->Assign(std::move(args[a]));
  }
}

// Inline in GetValue, the call of every routine with its own handler.
[[gnu::always_inline]] inline Variant TfsCallDesignator::CallDirect(TfsDesignatorItem* item, TfsMethodHelper* m,
                                                                    bool varParams) {
  const int argc = std::min(item->Count(), m->Count());
  if (argc == 1) {
    // Whether the argument has a store is worked out once per item. A null FArgStore means the
    // argument has to be computed.
    if (FArgStoreFor != item) {
      FArgStore = fsStoreOf(item->Reader(0));
      FArgStoreFor = item;
    }
    if (!FArgStore && !varParams) {
      // A computed argument stays where it was made; the handler reads it there.
      Variant arg = item->Reader(0)->GetValue();
      // The scope is given the address of arg, so arg is declared first and outlives it. Parameter
      // 0 is not written on this path, which is why routines with var parameters, whose values are
      // copied back, do not take it.
      TfsArg0Scope args(*m, &arg);
      m->Prog = Program;
      return m->OnCallDirect(*m);
    }
    // A variable, parameter or constant is copied from where it is kept.
    if (FArgStore) m->GetParam(0)->SetValue(*FArgStore);
    else m->GetParam(0)->Assign(item->Reader(0)->GetValue());
  } else {
    PassArguments(item, m, argc);
  }
  m->Prog = Program;
  // The handler's answer is the value, made in place.
  Variant value = [m] {
    // Null, because the arguments now sit in the parameters. The scope ends with the lambda,
    // before var parameters are copied back.
    TfsArg0Scope args(*m, nullptr);
    return m->OnCallDirect(*m);
  }();
  if (varParams)
    for (int a = 0; a < argc; ++a)
      if (m->GetParam(a)->IsVarParam()) item->GetItem(a)->SetValue(m->GetParam(a)->GetValue());
  return value;
}

// Inline in GetValue, the call of every script procedure.
[[gnu::always_inline]] inline Variant TfsCallDesignator::CallProc(TfsDesignatorItem* item,
                                                                  const TfsDesignatorItem::TRefKinds& kinds) {
  // Takes one of three ways: no saving when the procedure is idle, a raw push of plain locals when
  // PushRaw allows it, and otherwise a full saved frame.
  TfsProcVariable* const proc = kinds.Proc;
  const int argc = kinds.Argc;
  auto run = [&]() __attribute__((always_inline)) {
    // Arguments first, with the caller's locals, then into the parameters.
    if (argc == 1) {
      int32_t x;
      // An operator argument that yields an integer goes into the parameter without a Variant in
      // between; any other result takes the usual way.
      if (kinds.Arg0Op && fsIntegerValue(kinds.Arg0Op, x)) proc->GetParam(0)->AssignInteger(x);
      else proc->GetParam(0)->Assign(kinds.Reader0->GetValue());
    } else {
      PassArguments(item, proc, argc);
    }
    proc->SetNeedResult(FNeedResult);
    return proc->Run();
  };
  auto writeBack = [&] {
    for (int a = 0; a < argc; ++a)
      if (proc->GetParam(a)->IsVarParam()) item->GetItem(a)->SetValue(proc->GetParam(a)->GetValue());
  };
  // For fact(3) calling fact(2), the first call finds the procedure idle and saves nothing. The
  // second finds it executing and must protect the locals of the first. The test comes before the
  // arguments are computed, while the parameters still belong to the outer call.
  if (!proc->Executing()) {
    Variant value = run();
    if (kinds.VarParams) writeBack();
    return value;
  }
  if (const auto* raw = proc->PushRaw()) {
    // Plain locals and no var parameter: putting them back cannot fail, so a
    // guard does it on every path, after the result is taken.
    struct TPop {
      TfsProcVariable* P;
      decltype(raw) L;
      ~TPop() { P->PopRaw(L); }
    } pop{proc, raw};
    return run();
  }
  const int frame = proc->SaveLocalVariables();
  Variant value;
  try {
    value = run();
    // Must come before Leave, while the parameters still hold what the body put there.
    if (kinds.VarParams) writeBack();
  } catch (...) {
    proc->Leave(frame, item);
    throw;
  }
  // Placed outside the try block, so that an exception from Leave itself does not cause a second
  // Leave.
  proc->Leave(frame, item);
  return value;
}

Variant TfsCallDesignator::GetValue() {
  auto* item = static_cast<TfsDesignatorItem*>(FItems[0].get());
  const TfsDesignatorItem::TRefKinds& kinds = item->Kinds();
  if (kinds.Proc) return CallProc(item, kinds);
  if (kinds.Direct) return CallDirect(item, kinds.Direct, kinds.VarParams);
  return Call(item, kinds, nullptr);
}

Variant TfsDirectCallDesignator::GetValue() {
  auto* item = static_cast<TfsDesignatorItem*>(FItems[0].get());
  // The one-argument set-up is kept for one Ref and redone when the item refers to another.
  if (FOneFor != item->Ref) PrepareOne();
  if (TfsMethodHelper* m = FOne) {
    if (!FOneStore) {
      // A computed argument stays where it was made; the handler reads it there.
      Variant arg = FOneReader->GetValue();
      TfsArg0Scope args(*m, &arg);
      m->Prog = Program;
      return m->OnCallDirect(*m);
    }
    // An argument with a store is copied into the parameter before the handler starts; only
    // computed ones are handed over by address.
    m->GetParam(0)->SetValue(*FOneStore);
    TfsArg0Scope args(*m, nullptr);
    m->Prog = Program;
    return m->OnCallDirect(*m);
  }
  return CallOther();
}

// Apart from GetValue, so that the one-argument call keeps a small frame.
[[gnu::noinline]] Variant TfsDirectCallDesignator::CallOther() {
  auto* item = static_cast<TfsDesignatorItem*>(FItems[0].get());
  const TfsDesignatorItem::TRefKinds& kinds = item->Kinds();
  if (kinds.Direct) return CallDirect(item, kinds.Direct, kinds.VarParams);
  return TfsCallDesignator::GetValue();
}

void TfsDirectCallDesignator::PrepareOne() {
  auto* item = static_cast<TfsDesignatorItem*>(FItems[0].get());
  const TfsDesignatorItem::TRefKinds& kinds = item->Kinds();
  // Set before the test, so a routine that does not fit the short path is remembered too and goes
  // to CallOther without another check.
  FOneFor = item->Ref;
  FOne = nullptr;
  // The smaller count decides, so two arguments to a handler with one parameter still qualify. Var
  // parameters are excluded because the short path copies nothing back.
  if (kinds.Direct && !kinds.VarParams && std::min(item->Count(), kinds.Direct->Count()) == 1) {
    FOne = kinds.Direct;
    FOneReader = item->Reader(0);
    FOneStore = fsStoreOf(FOneReader);
  }
}

// The general way for a single link: it serves every write, and reads of whatever is neither a
// script procedure nor a routine with a direct handler. A null NewValue means read.
Variant TfsCallDesignator::Call(TfsDesignatorItem* item, const TfsDesignatorItem::TRefKinds& kinds,
                                const Variant* NewValue) {
  TfsCustomVariable* ref = item->Ref;
  const int argc = std::min(item->Count(), ref->Count());
  TfsProcVariable* proc = kinds.Proc;
  const int stackIndex = proc && proc->Executing() ? proc->SaveLocalVariables() : -1;
  Variant value;  // Null when writing
  try {
    // Arguments first, with the caller's locals, then into the parameters.
    PassArguments(item, ref, argc);
    if (TfsCustomHelper* h = kinds.Helper) {
      // There is no link before this one, so a parent left from an earlier use of the helper has
      // to be cleared.
      h->ParentRef = nullptr;
      h->ParentValue = Null();
      h->Prog = Program;
    }
    if (NewValue) {
      ref->SetValue(*NewValue);
      value = Null();
    } else {
      ref->SetNeedResult(FNeedResult);
      value = ref->GetValue();
    }
    if (kinds.VarParams)
      for (int a = 0; a < argc; ++a)
        if (ref->GetParam(a)->IsVarParam()) item->GetItem(a)->SetValue(ref->GetParam(a)->GetValue());
  } catch (...) {
    // The locals of the outer call are restored even when the call fails, before the exception
    // goes on.
    if (stackIndex >= 0) proc->RestoreLocalVariables(stackIndex, false, item);
    throw;
  }
  if (stackIndex >= 0) proc->RestoreLocalVariables(stackIndex, false, item);
  return value;
}

namespace {
// Turns the script's 1-based index into a 0-based one: in "abc", 3 gives 2, while 0 and 4 raise
// ERangeError. An empty string has no valid index. Testing i < 1 first keeps negative numbers away
// from the unsigned cast.
size_t CharIndex(const UnicodeString& s, TfsCustomVariable* index) {
  Variant scratch;
  int32_t i = index->ReadValue(scratch).AsInteger();
  if (i < 1 || static_cast<size_t>(i) > s.size())
    throw ERangeError(u"String index out of range (" + IntToStr(i) + u")");
  return static_cast<size_t>(i - 1);
}
}  // namespace

Variant TfsStringDesignator::GetValue() {
  UnicodeString& s = static_cast<TfsStringVariable*>(FRefItem)->Str();
  return UnicodeString(1, s[CharIndex(s, Ref1)]);
}

void TfsStringDesignator::SetValue(const Variant& Value) {
  UnicodeString& s = static_cast<TfsStringVariable*>(FRefItem)->Str();
  size_t i = CharIndex(s, Ref1);
  UnicodeString c = VarToStr(Value);
  // Only the first character is used, so the length never changes: with s = 'cat', s[1] := 'bu'
  // gives 'bat'. An empty value leaves the string alone, though the index has been checked.
  if (!c.empty()) s[i] = c[0];
}

// Serves the accesses that DirectHelper does not cover, such as those with several indexes. It
// must run right before the accessor is read or written, since the indexes are passed in its
// parameters.
void TfsArrayDesignator::PrepareAccessor() {
  if (!FAccessor || FAccessor != Ref1) {
    FAccessor = dynamic_cast<TfsCustomHelper*>(Ref1);
    if (!FAccessor) throw Exception(SArrayRequired);
  }
  TfsCustomHelper* h = FAccessor;
  h->ParentRef = FRefItem;
  const int argc = std::min(Ref2->Count(), h->Count());
  if (argc == 1) {
    h->GetParam(0)->SetValue(Ref2->GetItem(0)->GetValue());
    return;
  }
  std::vector<Variant> args;
  // All indexes are computed before any is stored, as an index may itself read through the same
  // accessor.
  for (int a = 0; a < argc; ++a) args.push_back(Ref2->GetItem(a)->GetValue());
  for (int a = 0; a < argc; ++a) h->GetParam(a)->SetValue(args[a]);
}

TfsArrayHelper* TfsArrayDesignator::FindDirectHelper() {
  {
    FDirectFor = Ref1;
    // The direct way is for exactly one index and a TfsArrayHelper with at least one parameter.
    // FIndex and FIndexStore may be used only while FDirect is set.
    FDirect = Ref2->Count() == 1 ? dynamic_cast<TfsArrayHelper*>(Ref1) : nullptr;
    if (FDirect && FDirect->Count() < 1) FDirect = nullptr;
    if (FDirect) {
      FIndex = fsReaderOf(Ref2->GetItem(0));
      FIndexStore = fsStoreOf(FIndex);
    }
  }
  return FDirect;
}

Variant TfsArrayDesignator::ReadByAccessor(const Variant& Index) {
  // Needs a prior DirectHelper call that returned non-null, because FDirect is used unchecked.
  TfsArrayHelper* h = FDirect;
  h->ParentRef = FRefItem;
  h->GetParam(0)->SetValue(Index);
  return h->GetValue();
}

// The reference returned may point to the element itself or to Scratch, so it must be used before
// either of them changes.
const Variant& TfsArrayDesignator::ReadValue(Variant& Scratch) {
  if (const Variant* e = StoredElement()) return *e;
  if (DirectHelper()) {
    const Variant* index;
    if (const Variant* e = DirectElement(Scratch, index)) return *e;
    // DirectElement has already delivered the index, so it is not computed twice. The index may
    // lie in Scratch, which is overwritten only after the accessor has returned.
    Scratch = ReadByAccessor(*index);
    return Scratch;
  }
  Scratch = GetValue();
  return Scratch;
}

bool TfsArrayDesignator::IsTrue() {
  // Tests a stored element where it lies, without copying it.
  if (const Variant* e = StoredElement()) return e->AsBoolean();
  Variant scratch;
  return ReadValue(scratch).AsBoolean();
}

Variant TfsArrayDesignator::GetValue() {
  if (DirectHelper()) {
    Variant scratch;
    const Variant* index;
    if (const Variant* e = DirectElement(scratch, index)) return *e;
    return ReadByAccessor(*index);
  }
  PrepareAccessor();
  return Ref1->GetValue();
}

void TfsArrayDesignator::SetValue(const Variant& Value) {
  // The in-place store is tried first; false means that it did not store, and the slower way has
  // to.
  if (!StoreInPlace(Value)) SetValueOther(Value);
}

void TfsArrayDesignator::SetValueOther(const Variant& Value) {
  if (DirectHelper()) {
    Variant scratch;
    // The index is obtained before the array is looked at, because computing it may run script
    // code that changes the array.
    const Variant& index = FIndexStore ? *FIndexStore : FIndex->ReadValue(scratch);
    Variant& a = *FRefItem->PValue();
    // Only a one-dimensional array is written directly. A variable holding no array, or one with
    // more dimensions, is left to the accessor.
    if (const TVarArray* arr = a.Array(); arr && arr->DimCount() == 1) {
      VarArrayPut1(a, Value, index.AsInteger());
      return;
    }
    TfsArrayHelper* h = FDirect;
    h->ParentRef = FRefItem;
    h->GetParam(0)->SetValue(index);
    h->SetValue(Value);
    return;
  }
  PrepareAccessor();
  Ref1->SetValue(Value);
}

}  // namespace qd4
