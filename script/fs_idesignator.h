// Designators: a name followed by member, index and argument links
// (Form1.Edit1.Text, List.Items[i], Max(a, b)).  Each link holds its resolved
// symbol (Ref) and its argument expressions; evaluation walks the chain
// without lookups by name.  Five shapes have fast forms: a plain variable or
// parameter, one character of a string variable, one element of an array
// variable, one call of a procedure or registered routine (no macro) and a
// property of an object variable (Button1.Left).
//
// Evaluating a chain, link by link: a re-entered procedure has its locals
// saved; arguments are evaluated first (their Source texts for a macro) and
// then assigned to the symbol's parameters; a member gets the preceding
// symbol, the running value and the program; the last link is written (when
// writing) or every link is read; var parameters are written back to their
// argument expressions; a re-entered procedure's locals are restored on every
// path.
#pragma once

#include <functional>
#include <memory>

#include "platform/rtl/VarArray.h"
#include "script/fs_isymbols.h"

namespace qd4 {

class TfsScript;
class TfsCustomExpression;
class TfsDesignator;
class TfsProcVariable;
class TfsCustomHelper;
class TfsMethodHelper;
class TfsPropertyHelper;
class TfsXMLItem;
class TfsOperatorNode;

class TfsDesignatorItem : public TfsItemList {
 public:
  TfsCustomExpression* GetItem(int Index) const;
  bool Flag = false;
  TfsCustomVariable* Ref = nullptr;
  UnicodeString SourcePos;

  // What Ref is, found at the first evaluation (Ref does not change after
  // building), so that evaluation casts nothing.
  struct TRefKinds {
    TfsCustomVariable* For = nullptr;
    TfsDesignator* Designator = nullptr;
    TfsProcVariable* Proc = nullptr;
    TfsCustomHelper* Helper = nullptr;
    TfsMethodHelper* Direct = nullptr;  // a registered global routine with its own handler
    bool VarParams = false;             // Ref has a var parameter
    // For a script procedure: the arguments handed over, and the reader of
    // the first one (nil when none).
    int Argc = 0;
    TfsCustomVariable* Reader0 = nullptr;
    // Reader0 as an operator node (`n - 1`), whose Integer result is handed
    // over without making a value; nil otherwise.
    const TfsOperatorNode* Arg0Op = nullptr;
  };
  const TRefKinds& Kinds() { return FKinds.For == Ref && Ref ? FKinds : FindKinds(); }
  // What reading argument Index comes down to (fsReaderOf), found once.
  TfsCustomVariable* Reader(int Index) {
    return FReaders.size() == FItems.size() ? FReaders[static_cast<size_t>(Index)] : FindReader(Index);
  }

 private:
  TfsCustomVariable* FindReader(int Index);
  const TRefKinds& FindKinds();
  TRefKinds FKinds;
  std::vector<TfsCustomVariable*> FReaders;
};

enum TfsDesignatorKind { dkOther, dkVariable, dkStringArray, dkArray, dkCall, dkProperty };

class TfsDesignator : public TfsCustomVariable {
 public:
  explicit TfsDesignator(TfsScript* AProgram);
  ~TfsDesignator() override;

  TfsDesignatorItem* GetItem(int Index) const { return static_cast<TfsDesignatorItem*>(FItems.at(Index).get()); }
  // Appends a link for Ref and answers it.
  TfsDesignatorItem* AddLink(TfsCustomVariable* Ref, const UnicodeString& SourcePos = {});
  // Called when all links are in place: kind and type from the last link,
  // and the fast form this chain allows (Kind).
  void Finalize();
  // Exchanges the link lists and copies the settings of ADesignator.
  void Borrow(TfsDesignator* ADesignator);
  // The fast form of a finalized designator: a new designator of the fitting
  // subclass that took the links over (this one is then empty), or nil when
  // this one is its own fast form.
  std::unique_ptr<TfsDesignator> MakeFastForm();

  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  bool IsTrue() override {
    Variant scratch;
    return ReadValue(scratch).AsBoolean();
  }

  TfsDesignatorKind Kind = dkOther;
  TfsScript* MainProg;
  TfsScript* Program;
  TfsCustomVariable* Ref1 = nullptr;
  TfsDesignatorItem* Ref2 = nullptr;
  // The stored form of a member to resolve at first use (owned), or nil.
  std::unique_ptr<TfsXMLItem> LateBindingXmlSource;

 protected:
  Variant DoCalc(const Variant* NewValue);
  void ResolveLateBinding();
};

class TfsVariableDesignator : public TfsDesignator {
 public:
  explicit TfsVariableDesignator(TfsScript* AProgram) : TfsDesignator(AProgram) {
    FSymbolKind = TfsSymbolKind::VariableDesignator;
  }
  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override { return FRefItem->ReadValue(Scratch); }
  void SetValue(const Variant& Value) override;
};

// The one link calls Ref: the steps of the chain for a single link, with the
// arguments handed to the parameters without copies.
class TfsCallDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

 private:
  Variant Call(TfsDesignatorItem* item, const TfsDesignatorItem::TRefKinds& kinds, const Variant* NewValue);
  // A script procedure: its frame saved only when it is running already.
  Variant CallProc(TfsDesignatorItem* item, const TfsDesignatorItem::TRefKinds& kinds);

 protected:
  // A routine with its own handler: no frame, instance or name to prepare.
  Variant CallDirect(TfsDesignatorItem* item, TfsMethodHelper* m, bool varParams);

 private:
  // Evaluates the arguments with the caller's locals and hands them to ref's parameters.
  static void PassArguments(TfsDesignatorItem* item, TfsCustomVariable* ref, int argc);
  // Where a routine's one argument is stored (fsStoreOf its reader), found
  // for the link FArgStoreFor.
  TfsDesignatorItem* FArgStoreFor = nullptr;
  const Variant* FArgStore = nullptr;
};

// The one link calls a registered routine with its own handler: that call
// is tried first, so it does not pay for the script procedure's inline path.
class TfsDirectCallDesignator final : public TfsCallDesignator {
 public:
  using TfsCallDesignator::TfsCallDesignator;
  Variant GetValue() override;

 private:
  // A call of one argument and no var parameter (most of the standard
  // library's): the routine, the argument's reader and where it is stored
  // (fsStoreOf), found at the first reading for the link's symbol FOneFor.
  void PrepareOne();
  Variant CallOther();
  TfsCustomVariable* FOneFor = nullptr;
  TfsMethodHelper* FOne = nullptr;  // nil: another kind of call
  TfsCustomVariable* FOneReader = nullptr;
  const Variant* FOneStore = nullptr;
};

// A variable and a registered property of its object, no arguments: the
// property gets the variable's value as it is stored, without the walk.
class TfsPropertyDesignator final : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

 private:
  TfsCustomHelper* Prepare(Variant& Scratch);
  // Ref1 as a published property, which reads only the object's value, or
  // nil; found for the Ref1 FPublishedFor.
  TfsPropertyHelper* Published() { return FPublishedFor == Ref1 ? FPublished : FindPublished(); }
  TfsPropertyHelper* FindPublished();
  TfsCustomVariable* FPublishedFor = nullptr;
  TfsPropertyHelper* FPublished = nullptr;
};

class TfsStringDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// One index into a one-dimensional array goes straight to the element, with
// its bounds checked; any other shape takes the accessor with the index
// already computed, so the index expression runs once either way.  The index
// runs before the array variable is read: it may change the variable.
class TfsArrayDesignator final : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  // The element where it is stored for one index into a one-dimensional array.
  const Variant& ReadValue(Variant& Scratch) override;
  bool IsTrue() override;
  void SetValue(const Variant& Value) override;

  // The element where it is stored when the index is read where it is
  // stored (reading it runs nothing) and the variable holds a
  // one-dimensional array; nil otherwise.  An index out of bounds raises.
  const Variant* StoredElement() {
    if (!DirectHelper() || !FIndexStore) return nullptr;
    const TVarArray* arr = FRefItem->PValue()->Array();
    size_t off;
    if (!arr || !arr->Offset1If(*FIndexStore, off)) return nullptr;
    return &arr->Items()[off];
  }
  // Stores Value into the element StoredElement finds; false, storing
  // nothing, when it finds none.
  bool StoreInPlace(const Variant& Value) {
    return DirectHelper() && FIndexStore && StoreElement(*FRefItem->PValue(), *FIndexStore, Value);
  }
  // The array variable and the stored index StoreInPlace goes through, which
  // do not change once found; false when it would store nothing.
  bool InPlaceForm(TfsCustomVariable*& ArrayVar, const Variant*& Index) {
    if (!DirectHelper() || !FIndexStore) return false;
    ArrayVar = FRefItem;
    Index = FIndexStore;
    return true;
  }
  // Stores Value at Index of Array when it holds a one-dimensional array;
  // false, storing nothing, otherwise.  The storage is made the value's own
  // first: a bad index then costs only a copy.
  static bool StoreElement(Variant& Array, const Variant& Index, const Variant& Value) {
    TVarArray* arr = Array.MutableArray();
    size_t off;
    if (!arr || !arr->Offset1If(Index, off)) return false;
    arr->PutAt(off, Value);
    return true;
  }

 private:
  // For a one-index access: the element where it is stored, or nil when the
  // variable holds no one-dimensional array (Index is then the index value,
  // possibly in Scratch, for the accessor).
  const Variant* DirectElement(Variant& Scratch, const Variant*& Index) {
    Index = FIndexStore ? FIndexStore : &FIndex->ReadValue(Scratch);
    const TVarArray* arr = FRefItem->PValue()->Array();
    if (arr && arr->DimCount() == 1) return &arr->Items()[arr->Offset1(Index->AsInteger())];
    return nullptr;
  }
  Variant ReadByAccessor(const Variant& Index);
  void SetValueOther(const Variant& Value);
  void PrepareAccessor();
  // Ref1 as the element accessor when there is one index, else nullptr.
  TfsArrayHelper* DirectHelper() { return FDirectFor == Ref1 ? FDirect : FindDirectHelper(); }
  TfsArrayHelper* FindDirectHelper();
  TfsCustomHelper* FAccessor = nullptr;  // Ref1 as an accessor, found at first use
  TfsArrayHelper* FDirect = nullptr;
  TfsCustomVariable* FDirectFor = nullptr;  // the Ref1 FDirect was found for
  // What reads FDirect's index: the variable or constant the index
  // expression consists of, else the expression.
  TfsCustomVariable* FIndex = nullptr;
  const Variant* FIndexStore = nullptr;  // where FIndex's value is stored, or nil
};

// The designator v is, by its tag, or nil.
inline TfsDesignator* fsAsDesignator(TfsCustomVariable* v) {
  if (!v) return nullptr;
  TfsSymbolKind k = v->SymbolKind();
  return k == TfsSymbolKind::Designator || k == TfsSymbolKind::VariableDesignator ? static_cast<TfsDesignator*>(v)
                                                                                  : nullptr;
}
inline TfsVariableDesignator* fsAsVariableDesignator(TfsCustomVariable* v) {
  return v && v->SymbolKind() == TfsSymbolKind::VariableDesignator ? static_cast<TfsVariableDesignator*>(v) : nullptr;
}

// Rebuilds a late-bound designator from its stored form (installed by the
// builder); answers the rebuilt designator, whose links the caller borrows.
using TfsLateBindingResolver = std::function<std::unique_ptr<TfsDesignator>(TfsScript& Program, TfsXMLItem& Source)>;
void SetfsLateBindingResolver(TfsLateBindingResolver resolver);

}  // namespace qd4
