// Symbols and values of the script engine.
//
// Everything a script's symbol table holds, and everything an expression or
// statement reads or writes, is a TfsCustomVariable: a name, a value kind
// (TfsVarType), a type name, a value read and written through GetValue /
// SetValue, and an ordered, owned list of parameters (TfsParamItem).
//
// Reading and writing by kind:
//   TfsCustomVariable, TfsParamItem, TfsTypeVariable  stored value / stored
//       unchanged unless IsReadOnly
//   TfsVariable        stored value (OnGetVarValue may replace it for one read
//       unless it answers Null) / ignored when IsReadOnly, else converted:
//         fvtInt -> Integer, fvtBool -> Boolean, fvtFloat -> Double (a date
//         stays a date), fvtString -> string, fvtInt64 -> Int64, other kinds
//         unchanged.  A failed conversion raises and keeps the old value.
//   TfsStringVariable  the native string / the value as string
//   TfsProcVariable    runs the procedure / ignored
//   TfsArrayHelper, TfsStringHelper  an element of ParentRef's value
// Objects in values are 32-bit handles (platform/classes/Object.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/classes/Object.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TfsScript;
class TfsDesignatorItem;

enum TfsVarType {
  fvtInt,
  fvtBool,
  fvtFloat,
  fvtChar,
  fvtString,
  fvtClass,
  fvtArray,
  fvtVariant,
  fvtEnum,
  fvtConstructor,
  fvtInt64
};

// The registrar mark of a symbol; fsRTTIMark marks the library modules' names.
using TfsAddedBy = const void*;
inline const TfsAddedBy fsRTTIMark = reinterpret_cast<TfsAddedBy>(uintptr_t(1));

// Answer for a variable read; Null keeps the stored value.
using TfsGetVariableValueEvent =
    std::function<Variant(const UnicodeString& VarName, TfsVarType VarTyp, const Variant& OldValue)>;

// An owning list of objects.  Clear frees every item, first to last.
//
// Program objects (this class and every descendant) made while a
// TfsPoolScope is open on the thread come from its pool and keep the pool
// alive; the others come from the heap.  delete frees either kind.
class TfsItemList : public TObject {
  QD4_DECLARE_CLASS(TfsItemList, TObject)

 public:
  TfsItemList() = default;
  ~TfsItemList() override;
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  virtual void Clear();
  // Appends Item, which the list owns from then on (nil is kept as a gap).
  void Add(TObject* Item) { FItems.emplace_back(Item); }
  // Appends Item and answers it.
  template <class T>
  T* Add(std::unique_ptr<T> Item) {
    T* p = Item.get();
    FItems.emplace_back(std::move(Item));
    return p;
  }
  // Takes Item out without freeing it; the caller owns it then.
  void Remove(TObject* Item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TObject* Item(int Index) const { return FItems.at(Index).get(); }
  void Insert(int Index, std::unique_ptr<TObject> Item) { FItems.insert(FItems.begin() + Index, std::move(Item)); }
  std::vector<std::unique_ptr<TObject>>& Items() { return FItems; }

 protected:
  std::vector<std::unique_ptr<TObject>> FItems;
};

// A text that most objects leave empty, in one pointer: null while empty,
// else the text kept apart on the heap.  Program objects are made by the ten
// thousand and read these texts rarely, so they pay one word for each.
class TfsSparseText {
 public:
  TfsSparseText() = default;
  TfsSparseText(const TfsSparseText&) = delete;
  TfsSparseText& operator=(const TfsSparseText&) = delete;
  TfsSparseText& operator=(const UnicodeString& v) {
    if (v.empty()) FText.reset();
    else if (FText) *FText = v;
    else FText = std::make_unique<UnicodeString>(v);
    return *this;
  }
  const UnicodeString& Get() const { return FText ? *FText : Empty(); }
  operator const UnicodeString&() const { return Get(); }
  bool empty() const { return !FText; }

 private:
  static const UnicodeString& Empty();
  std::unique_ptr<UnicodeString> FText;  // null exactly when the text is empty
};

class TfsParamItem;

// What a symbol is, for the type tests that building makes per node: a tag
// read instead of a cast.  Set by the constructors of the classes named.
enum class TfsSymbolKind : uint8_t {
  Other,
  OperandNode,
  OperatorNode,
  DesignatorNode,
  SetNode,
  Designator,
  VariableDesignator,
  DeepNode
};

class TfsCustomVariable : public TfsItemList {
  QD4_DECLARE_CLASS(TfsCustomVariable, TfsItemList)

 public:
  TfsCustomVariable(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName);
  // Without a name or type name (expression nodes, designators): made by the
  // ten thousand when a program is built, so nothing is copied.
  explicit TfsCustomVariable(TfsVarType ATyp) : FValue(Null()), FTyp(ATyp) {}

  virtual void SetValue(const Variant& Value);
  virtual Variant GetValue();
  Variant Value() { return GetValue(); }
  // The value for a reader that only looks at it and is done before anything
  // else runs: the stored value itself where a read has no effect, else
  // Scratch filled by GetValue.  Saves a copy per operand.
  virtual const Variant& ReadValue(Variant& Scratch) {
    Scratch = GetValue();
    return Scratch;
  }
  Variant* PValue() { return &FValue; }
  // GetValue().AsBoolean(), for conditions; comparisons answer it without
  // making a value.
  virtual bool IsTrue() { return GetValue().AsBoolean(); }

  inline TfsParamItem* GetParam(int Index) const;
  int GetNumberOfRequiredParams() const;
  UnicodeString GetFullTypeName() const;

  const UnicodeString& Name() const { return FName; }
  TfsSymbolKind SymbolKind() const { return FSymbolKind; }
  // Made on first use: most registered names are never called back with it.
  const UnicodeString& UppercaseName() const {
    if (FUppercaseName.empty() && !FName.empty()) MakeUppercaseName();
    return FUppercaseName;
  }
  TfsVarType Typ() const { return FTyp; }
  void SetTyp(TfsVarType v) { FTyp = v; }
  const UnicodeString& TypeName() const { return FTypeName; }
  void SetTypeName(const UnicodeString& v) { FTypeName = v; }
  bool IsReadOnly() const { return FIsReadOnly; }
  void SetIsReadOnly(bool v) { FIsReadOnly = v; }
  bool IsMacro() const { return FIsMacro; }
  void SetIsMacro(bool v) { FIsMacro = v; }
  bool NeedResult() const { return FNeedResult; }
  void SetNeedResult(bool v) { FNeedResult = v; }
  TfsCustomVariable* RefItem() const { return FRefItem; }
  void SetRefItem(TfsCustomVariable* v) { FRefItem = v; }
  TfsAddedBy AddedBy() const { return FAddedBy; }
  void SetAddedBy(TfsAddedBy v) { FAddedBy = v; }
  const UnicodeString& SourcePos() const { return FSourcePos; }
  void SetSourcePos(const UnicodeString& v) { FSourcePos = v; }
  const UnicodeString& SourceUnit() const { return FSourceUnit; }
  void SetSourceUnit(const UnicodeString& v) { FSourceUnit = v; }
  const TfsGetVariableValueEvent& OnGetVarValue() const { return FOnGetVarValue; }
  void SetOnGetVarValue(TfsGetVariableValueEvent v) { FOnGetVarValue = std::move(v); }

 protected:
  [[noreturn]] void ParamIndexError(int Index) const;
  void MakeUppercaseName() const;
  // What reading and writing look at first, together; the flags packed.  The
  // read hook stays a function object in place: a pointer to one makes the
  // hot loops that test it dearer.
  Variant FValue;
  TfsCustomVariable* FRefItem = nullptr;
  TfsGetVariableValueEvent FOnGetVarValue;  // empty: no hook
  TfsVarType FTyp;
  bool FIsMacro = false;
  TfsSymbolKind FSymbolKind = TfsSymbolKind::Other;
  bool FIsReadOnly = false;
  bool FNeedResult = true;
  TfsAddedBy FAddedBy = nullptr;
  UnicodeString FName;
  UnicodeString FTypeName;
  UnicodeString FSourcePos;
  TfsSparseText FSourceUnit;
  mutable TfsSparseText FUppercaseName;
};

// A variable or (IsReadOnly) constant.
class TfsVariable : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
  void SetValue(const Variant& Value) override;
  // A value of kind vt is stored by a variable of kind t as it is.
  static bool KeepsAsIs(TfsVarType t, TVarType vt) {
    return (t == fvtInt && vt == varInteger) || (t == fvtFloat && (vt == varDouble || vt == varDate)) ||
           (t == fvtBool && vt == varBoolean) || (t == fvtInt64 && vt == varInt64);
  }
  // TfsVariable::SetValue, the value already of the stored kind taken inline.
  void Store(const Variant& Value) {
    if (!FIsReadOnly && KeepsAsIs(FTyp, Value.VarType())) FValue = Value;
    else TfsVariable::SetValue(Value);
  }
  // Store of an Integer, without making the value where it is kept as is.
  void StoreInteger(int32_t Value) {
    if (!FIsReadOnly && FTyp == fvtInt) FValue.SetInteger(Value);
    else TfsVariable::SetValue(Variant(Value));
  }
  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override {
    if (FOnGetVarValue) return TfsCustomVariable::ReadValue(Scratch);
    return FValue;
  }
};

// A String or Char variable holding a native string.
class TfsStringVariable : public TfsVariable {
 public:
  using TfsVariable::TfsVariable;
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override { return TfsCustomVariable::ReadValue(Scratch); }
  UnicodeString& Str() { return FStr; }

 private:
  UnicodeString FStr;
};

// A named type (AddType).
class TfsTypeVariable : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
};

// A formal parameter; its value is stored without conversion.
class TfsParamItem : public TfsCustomVariable {
 public:
  TfsParamItem(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName, bool AIsOptional,
               bool AIsVarParam);
  const Variant& ReadValue(Variant&) override { return FValue; }
  // Final, so that a call may hand an argument over with Assign.
  void SetValue(const Variant& Value) final {
    if (!FIsReadOnly) FValue = Value;
  }
  // SetValue taking the value over.
  void Assign(Variant&& Value) {
    if (!FIsReadOnly) FValue.AssignFast(std::move(Value));
  }
  // SetValue of an Integer, without making the value.
  void AssignInteger(int32_t Value) {
    if (!FIsReadOnly) FValue.SetInteger(Value);
  }
  Variant DefValue;
  bool IsOptional() const { return FIsOptional; }
  void SetIsOptional(bool v) { FIsOptional = v; }
  bool IsVarParam() const { return FIsVarParam; }

 private:
  bool FIsOptional;
  bool FIsVarParam;
};

inline TfsParamItem* TfsCustomVariable::GetParam(int Index) const {
  if (static_cast<size_t>(Index) >= FItems.size()) ParamIndexError(Index);
  return static_cast<TfsParamItem*>(FItems[static_cast<size_t>(Index)].get());
}

// A script procedure or function.  Its parameters stand in its own list
// (owned) and, under their names, in the local script's table (not owned
// there).  Reading Value runs it with the arguments already in its
// parameters and answers the function result (Null for a procedure).
//
// Locals live in their symbols, so a call of a procedure that is running
// already saves them into a frame first and puts them back after (PushRaw /
// PopRaw, or the Save / Restore pair).  Frames stack up per procedure and
// keep their storage for the next call at the same depth.
class TfsProcVariable final : public TfsCustomVariable {
 public:
  TfsProcVariable(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName, TfsScript* AParent,
                  bool AIsFunc = true);
  ~TfsProcVariable() override;

  Variant GetValue() override;
  void SetValue(const Variant&) override {}
  // GetValue, inline where calls are made (fs_idesignator.cpp).
  inline Variant Run();

  // Saves the current values of the locals and parameters; answers the frame index.
  int SaveLocalVariables();
  // Restores frame StackIndex (-1: nothing) and drops it.  bSkipVarParams keeps the
  // current values of var parameters; dItem receives them as write-backs to the
  // caller's argument expressions.
  void RestoreLocalVariables(int StackIndex, bool bSkipVarParams, TfsDesignatorItem* dItem);
  // RestoreLocalVariables(Frame, false, dItem), the innermost frame of plain
  // values with nothing to write back taken inline: a recursive call returning.
  void Leave(int Frame, TfsDesignatorItem* dItem) {
    if (Frame < 0) return;
    if (IsRawTop(Frame, dItem)) PopRawTop();
    else RestoreLocalVariables(Frame, false, dItem);
  }

  bool Executing() const { return FExecuting; }
  bool IsFunc() const { return FIsFunc; }
  TfsScript* Prog() const { return FProg.get(); }

 private:
  void ResetLocals();

  bool FExecuting = false;
  bool FIsFunc;
  std::unique_ptr<TfsScript> FProg;  // the local script: locals, parameters, body
  // How a frame keeps a local: Raw, the stored value, put back as it is;
  // Text, a string variable's text; Value, what GetValue answers, put back
  // with SetValue (a variable with a read hook when the list was made).
  enum TKeep : uint8_t { kRaw, kText, kValue };
  struct TLocal {
    TfsCustomVariable* Var;
    TKeep Keep;
    bool VarParam;
  };
  // The locals of one table size, with where each Raw one is stored (all of
  // them when AllRaw: every local Raw and none a var parameter).
  struct TLocalList {
    std::vector<TLocal> Locals;
    std::vector<Variant*> Stores;
    size_t Count = 0;  // of Stores
    bool AllRaw = false;
    bool RawFrames = false;  // AllRaw and no parameter is a var parameter
  };
  struct TFrame {
    const TLocalList* List = nullptr;  // the locals the values follow
    bool AllRaw = false;
    Variant* const* Stores = nullptr;  // List->Stores.data() when AllRaw
    int Count = 0;                     // of the values in use
    std::vector<Variant> Values;
  };
  std::vector<TFrame> FVarsStack;
  int FVarsDepth = 0;   // frames in use at the front of FVarsStack
  int FVarsFrames = 0;  // FVarsStack.size()
  // PushRaw's frames, one after the other up to FRawTop, in FRawSlots.
  std::vector<Variant> FRawSlots;
  Variant* FRawTop = nullptr;
  Variant* FRawEnd = nullptr;
  void GrowRaw(size_t n);

 public:
  // Frame is the innermost one, of plain values, with nothing to write back;
  // PopRawTop then puts it back (it cannot fail).
  bool IsRawTop(int Frame, TfsDesignatorItem* dItem) const {
    return Frame == FVarsDepth - 1 && FVarsStack[static_cast<size_t>(Frame)].AllRaw && !(dItem && FAnyVarParam);
  }
  // The frame of a call of the running procedure whose locals are all kept
  // as they are stored and none is a var parameter: saves them and answers
  // the list to hand PopRaw, which puts them back (it cannot fail); nil when
  // the locals need SaveLocalVariables.  Inline in fs_iinterpreter.h, as it
  // reads the local table's size.
  inline const TLocalList* PushRaw();
  void PopRaw(const TLocalList* List) noexcept {
    FRawTop -= List->Count;
    Variant::RestoreFrom(List->Stores.data(), FRawTop, List->Count, true);
  }
  void PopRawTop() noexcept {
    TFrame& f = FVarsStack[static_cast<size_t>(--FVarsDepth)];
    Variant::RestoreFrom(f.Stores, f.Values.data(), static_cast<size_t>(f.Count));
  }

 private:
  // The locals that a frame saves, found again only when the local table
  // changes size.  Earlier lists live while a frame may name them.
  const TLocalList& Locals();
  const TLocalList& FindLocals();
  std::vector<std::unique_ptr<TLocalList>> FLocalLists;
  const TLocalList* FLocals = nullptr;  // the latest list
  int FLocalsCount = -1;
  bool FAnyVarParam = false;
  // For a plain Result variable (found once per Result symbol): where it is
  // stored and the empty value of its kind it starts from; nil otherwise.
  void FindResult();
  TfsCustomVariable* FResultFor = nullptr;
  Variant* FResultStore = nullptr;
  const Variant* FResultEmpty = nullptr;
  // The main script above the local one (nil when none), found again only
  // when a script link changed since (TfsScript::LinkGeneration).
  TfsScript* FMain = nullptr;
  uint32_t FMainGeneration = ~0u;
};

// Base of class members and element accessors.  A designator sets the three
// fields before each access.
class TfsCustomHelper : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
  TfsCustomVariable* ParentRef = nullptr;
  Variant ParentValue;
  TfsScript* Prog = nullptr;
};

// Element access of variant arrays of one to three dimensions (ParentRef's
// value, changed in place).  Other dimension counts read Null and ignore writes.
class TfsArrayHelper : public TfsCustomHelper {
 public:
  // DimCount -1: one required and two optional integer indexes; n >= 0: n required.
  TfsArrayHelper(const UnicodeString& AName, int DimCount, TfsVarType Typ, const UnicodeString& TypeName);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

 private:
  // The indexes for a's dimensions into idx; their count, 0 when a does not fit.
  int Indexes(const Variant& a, int32_t (&idx)[3]) const;
};

// Character access of strings: reads ParentValue's character at the index
// (from 1); writing changes the string and writes it back through ParentRef.
// An index outside the string raises ERangeError.
class TfsStringHelper : public TfsCustomHelper {
 public:
  TfsStringHelper();
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// "Integer", "Boolean", ... for a kind (class and enum kinds give TypeName).
UnicodeString fsVarTypeName(TfsVarType t, const UnicodeString& TypeName);
// Converts a value to the stored form of a declared kind (see the table above).
Variant fsConvertToKind(const Variant& v, TfsVarType t);

}  // namespace qd4
