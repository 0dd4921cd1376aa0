/*
 * Gives the objects of a script program their memory, their ownership and the ways their values
 * are read, stored and saved. Item lists own what they hold; variables add conversion to their
 * declared kind and read hooks on top. A procedure keeps its locals in a program of its own, and a
 * recursive call works by saving those locals into a frame, running on the same storage, and
 * restoring the frame by the index the save returned. The array and string helpers turn an indexed
 * element into something read and written like a variable.
 */
#include "script/fs_isymbols.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_istatements.h"
#include "script/fs_pool.h"

namespace qd4 {

// ---- TfsItemList ----

namespace {
// Stands before every program object: the pool it came from (null: the
// heap) and the bytes taken.  Its size keeps the object 16-aligned.
struct alignas(16) TObjectHeader {
  TfsPool* Pool;
  // Counts the header too, because Recycle is handed the header's address and needs the whole
  // block: a 40-byte object is recorded as 56.
  size_t Size;
};
}  // namespace

// Uses the pool current at this moment, or the heap when there is none. The header remembers the
// choice, so an object may be deleted after that scope has ended. Each pooled object holds one
// reference to its pool.
void* TfsItemList::operator new(std::size_t size) {
  const size_t total = size + sizeof(TObjectHeader);
  TfsPool* pool = TfsPoolScope::Current();
  void* mem;
  if (pool) {
    mem = pool->Allocate(total);
    pool->AddRef();
  } else {
    mem = ::operator new(total);
  }
  auto* h = static_cast<TObjectHeader*>(mem);
  h->Pool = pool;
  h->Size = total;
  return h + 1;
}

void TfsItemList::operator delete(void* p) noexcept {
  if (!p) return;
  TObjectHeader* h = static_cast<TObjectHeader*>(p) - 1;
  if (TfsPool* pool = h->Pool) {
    // The block goes back before the reference does, since this object's reference may be the last
    // one holding the pool.
    pool->Recycle(h, h->Size);
    pool->Release();
  } else {
    ::operator delete(h);
  }
}

QD4_IMPLEMENT_CLASS(TfsItemList, TObject) {}

TfsItemList::~TfsItemList() { TfsItemList::Clear(); }

void TfsItemList::Clear() {
  if (FItems.empty()) return;
  // Items may refer to one another while they go: take them all out first,
  // then free them first to last.
  std::vector<std::unique_ptr<TObject>> items;
  // From here on the list is empty, so an item that calls Remove or Clear on it while being
  // destroyed finds nothing to do.
  items.swap(FItems);
  for (std::unique_ptr<TObject>& o : items) o.reset();
}

// Takes Item out without deleting it, so ownership passes to the caller. The pointer is released
// before the erase, which would otherwise delete the object. An item not in the list is ignored.
void TfsItemList::Remove(TObject* Item) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [Item](const auto& o) { return o.get() == Item; });
  if (it == FItems.end()) return;
  it->release();
  FItems.erase(it);
}

// ---- TfsCustomVariable ----

namespace {
// AnsiUpperCase without the per-character case look-up for the usual ASCII name.
UnicodeString UpperName(const UnicodeString& s) {
  UnicodeString u(s);
  for (char16_t& c : u) {
    // One character beyond ASCII discards the work so far and converts the whole original name by
    // the full rules.
    if (c >= 0x80) return AnsiUpperCase(s);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return u;
}
}  // namespace

QD4_IMPLEMENT_CLASS(TfsCustomVariable, TfsItemList) {}

TfsCustomVariable::TfsCustomVariable(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName)
    : FValue(Null()), FTyp(ATyp), FName(AName), FTypeName(ATypeName) {}

// Handed out by reference, so the string has to live as long as the process.
const UnicodeString& TfsSparseText::Empty() {
  static const UnicodeString empty;
  return empty;
}

void TfsCustomVariable::MakeUppercaseName() const { FUppercaseName = UpperName(FName); }

void TfsCustomVariable::SetValue(const Variant& Value) {
  if (!FIsReadOnly) FValue = Value;
}

Variant TfsCustomVariable::GetValue() { return FValue; }

void TfsCustomVariable::ParamIndexError(int Index) const {
  throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
}

// The cast is unchecked: this may be called only when every item in the list is a TfsParamItem.
int TfsCustomVariable::GetNumberOfRequiredParams() const {
  int n = 0;
  for (const std::unique_ptr<TObject>& o : FItems)
    if (!static_cast<TfsParamItem*>(o.get())->IsOptional()) ++n;
  return n;
}

UnicodeString fsVarTypeName(TfsVarType t, const UnicodeString& TypeName) {
  switch (t) {
    case fvtInt: return u"Integer";
    case fvtBool: return u"Boolean";
    case fvtFloat: return u"Extended";
    case fvtChar: return u"Char";
    case fvtString: return u"String";
    case fvtClass: return TypeName;
    case fvtArray: return u"Array";
    case fvtVariant: return u"Variant";
    case fvtEnum: return TypeName;
    case fvtConstructor: return u"Variant";
    case fvtInt64: return u"Int64";
  }
  return u"Variant";
}

UnicodeString TfsCustomVariable::GetFullTypeName() const { return fsVarTypeName(FTyp, FTypeName); }

// ---- TfsVariable ----

Variant fsConvertToKind(const Variant& v, TfsVarType t) {
  // Kinds without a case, such as Char, class, array and enum, pass through unconverted.
  switch (t) {
    case fvtInt: return VarAsType(v, varInteger);
    case fvtBool: return VarAsType(v, varBoolean);
    // A date stays a date in a float variable instead of losing its type to a plain Double.
    case fvtFloat: return v.VarType() == varDate ? v : VarAsType(v, varDouble);
    case fvtString: return VarAsType(v, varUString);
    case fvtInt64: return VarAsType(v, varInt64);
    default: return v;
  }
}

namespace {
// Empty converted to each kind, once: a function's Result is reset to it on
// every call.
struct TEmptyOfKind {
  // Indexed by the kind itself, so fvtInt64 must stay the highest-numbered kind or look-ups would
  // run past the end.
  Variant Of[fvtInt64 + 1];
  TEmptyOfKind() {
    for (int k = 0; k <= fvtInt64; ++k) Of[k] = fsConvertToKind(Variant(), static_cast<TfsVarType>(k));
  }
};
// Made at start-up rather than on first use: a function's Result is reset
// on every call, and a first-use guard costs each of them.
const TEmptyOfKind GEmptyOfKind;

const Variant& EmptyOfKind(TfsVarType t) { return GEmptyOfKind.Of[t]; }
}  // namespace

// A read-only variable drops the store silently. Empty becomes the prepared value of the kind, and
// other values are converted only if their type differs: the string "12" put into an Integer
// variable is stored as 12.
void TfsVariable::SetValue(const Variant& Value) {
  if (FIsReadOnly) return;
  if (Value.IsEmpty()) {
    FValue = EmptyOfKind(FTyp);
    return;
  }
  // A value already of the stored kind needs no conversion.
  if (KeepsAsIs(FTyp, Value.VarType())) {
    FValue = Value;
    return;
  }
  FValue = fsConvertToKind(Value, FTyp);
}

Variant TfsVariable::GetValue() {
  if (FOnGetVarValue) {
    Variant r = FOnGetVarValue(FName, FTyp, FValue);
    // Null from the hook means it has no answer, and the stored value is used; a hook therefore
    // cannot make the variable read as Null.
    if (!r.IsNull()) return r;
  }
  return FValue;
}

void TfsStringVariable::SetValue(const Variant& Value) { FStr = VarToStr(Value); }

Variant TfsStringVariable::GetValue() {
  // The text lives in FStr, not in FValue, so the hook is given a Variant made from it.
  Variant v(FStr);
  if (FOnGetVarValue) {
    Variant r = FOnGetVarValue(FName, FTyp, v);
    if (!r.IsNull()) return r;
  }
  return v;
}

// ---- TfsParamItem ----

TfsParamItem::TfsParamItem(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName,
                           bool AIsOptional, bool AIsVarParam)
    : TfsCustomVariable(AName, ATyp, ATypeName), DefValue(Null()), FIsOptional(AIsOptional), FIsVarParam(AIsVarParam) {}

// ---- TfsProcVariable ----

TfsProcVariable::TfsProcVariable(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName,
                                 TfsScript* AParent, bool AIsFunc)
    : TfsCustomVariable(AName, ATyp, ATypeName), FIsFunc(AIsFunc), FProg(new TfsScript(nullptr)) {
  FIsReadOnly = true;
  FProg->SetParent(AParent);
  // Copied once, here: a later change of the setting in the parent does not reach this procedure.
  if (AParent) FProg->SetUseClassLateBinding(AParent->UseClassLateBinding());
  if (FIsFunc) {
    FRefItem = new TfsVariable(u"Result", ATyp, ATypeName);
    FProg->Add(u"Result", FRefItem);
  }
}

TfsProcVariable::~TfsProcVariable() {
  // The parameters stand in the local table too, but belong to this list.
  for (const std::unique_ptr<TObject>& p : FItems) FProg->Remove(p.get());
  // With the parameters taken out above, this frees only what the local table owns; the parameters
  // go with the Clear at the end. Left in, they would be deleted twice.
  FProg.reset();
  FVarsStack.clear();
  FVarsFrames = 0;
  FVarsDepth = 0;
  FLocalLists.clear();
  TfsItemList::Clear();
}

// GetValue and Run stand in fs_idesignator.cpp, beside the call that inlines them.

void TfsProcVariable::FindResult() {
  // Remembers which item the two cached pointers belong to. They are set only for an exact
  // TfsVariable, because a derived class such as TfsStringVariable keeps its value elsewhere and
  // must be reached through its methods.
  FResultFor = FRefItem;
  const bool plain = FIsFunc && FRefItem && typeid(*FRefItem) == typeid(TfsVariable);
  FResultStore = plain ? FRefItem->PValue() : nullptr;
  FResultEmpty = plain ? &EmptyOfKind(FRefItem->Typ()) : nullptr;
}

void TfsProcVariable::ResetLocals() {
  for (int i = 0; i < FProg->Count(); ++i) {
    // Parameters do not derive from TfsVariable, so this cast skips them and they keep the values
    // passed in.
    auto* v = dynamic_cast<TfsVariable*>(FProg->GetItem(i));
    if (!v || AnsiSameText(v->Name(), u"Result")) continue;
    Variant* pv = v->PValue();
    if (auto* sv = dynamic_cast<TfsStringVariable*>(v)) {
      sv->Str().clear();
      continue;
    }
    if (pv->IsEmpty()) continue;
    switch (v->Typ()) {
      case fvtInt:
      case fvtFloat:
      case fvtChar: *pv = Variant(0); break;
      case fvtString: *pv = Variant(UnicodeString()); break;
      case fvtVariant: *pv = Null(); break;
      default: break;
    }
  }
}

const TfsProcVariable::TLocalList& TfsProcVariable::FindLocals() {
  // A frame points at the list it was saved with, so old lists may be freed only when neither the
  // frame stack nor the raw stack is in use. Otherwise the new list is added beside them.
  if (FVarsDepth == 0 && FRawTop == FRawSlots.data()) {
    // No frame in use names a list; the spare ones forget theirs.
    for (TFrame& f : FVarsStack) f.List = nullptr;
    FLocalLists.clear();
  }
  auto list = std::make_unique<TLocalList>();
  for (int i = 0; i < FProg->Count(); ++i) {
    TfsCustomVariable* v = FProg->GetItem(i);
    if (auto* p = dynamic_cast<TfsParamItem*>(v)) {
      list->Locals.push_back({v, kRaw, p->IsVarParam()});
    } else if (dynamic_cast<TfsVariable*>(v)) {
      // A hooked variable must be read through GetValue. The exact type is compared, as an unknown
      // derived class may not keep its value in the plain store.
      TKeep keep = v->OnGetVarValue()                        ? kValue
                   : typeid(*v) == typeid(TfsVariable)       ? kRaw
                   : typeid(*v) == typeid(TfsStringVariable) ? kText
                                                             : kValue;
      list->Locals.push_back({v, keep, false});
    }
  }
  FAnyVarParam = false;
  for (int i = 0; i < Count(); ++i) FAnyVarParam = FAnyVarParam || GetParam(i)->IsVarParam();
  list->AllRaw = true;
  for (const TLocal& l : list->Locals) {
    list->AllRaw = list->AllRaw && l.Keep == kRaw && !l.VarParam;
    // Null entries keep Stores in step with Locals, index for index.
    list->Stores.push_back(l.Keep == kRaw ? l.Var->PValue() : nullptr);
  }
  list->RawFrames = list->AllRaw && !FAnyVarParam;
  list->Count = list->Stores.size();
  // Locals() compares this with the current count, so adding a local leads to a new list at the
  // next save.
  FLocalsCount = FProg->Count();
  FLocals = list.get();
  FLocalLists.push_back(std::move(list));
  return *FLocals;
}

void TfsProcVariable::GrowRaw(size_t n) {
  // The slots in use are moved as they are: they are restored by their place.
  const size_t used = static_cast<size_t>(FRawTop - FRawSlots.data());
  // Grows to at least double: with 8 slots all in use and 3 more wanted, max(11, 16) gives 16.
  std::vector<Variant> slots(std::max(used + n, FRawSlots.size() * 2));
  if (used) std::memcpy(static_cast<void*>(slots.data()), FRawSlots.data(), used * sizeof(Variant));
  // The bytes now belong to the new slots. The old ones are made Empty without being destroyed, so
  // that freeing the old vector does not release the same values a second time.
  for (size_t i = 0; i < used; ++i) new (&FRawSlots[i]) Variant();
  FRawSlots.swap(slots);
  FRawTop = FRawSlots.data() + used;
  FRawEnd = FRawSlots.data() + FRawSlots.size();
}

inline const TfsProcVariable::TLocalList& TfsProcVariable::Locals() {
  return FLocalsCount == FProg->Count() ? *FLocals : FindLocals();
}

// Returns the index of the frame, which the caller passes to RestoreLocalVariables. FVarsDepth
// counts frames in use and FVarsFrames those ever made: at depth 2 with 3 made, the third is
// reused.
int TfsProcVariable::SaveLocalVariables() {
  const TLocalList& list = Locals();
  // Frames keep their storage for the next call of the same depth, so a save
  // is one assignment per local.
  if (FVarsDepth == FVarsFrames) {
    FVarsStack.emplace_back();
    ++FVarsFrames;
  }
  TFrame& frame = FVarsStack[static_cast<size_t>(FVarsDepth)];
  const size_t n = list.Locals.size();
  frame.List = &list;
  frame.AllRaw = list.AllRaw;
  frame.Stores = list.Stores.data();
  frame.Count = static_cast<int>(n);
  if (frame.Values.size() != n) frame.Values.resize(n);
  Variant* out = frame.Values.data();
  if (list.AllRaw) {
    Variant::SaveInto(out, frame.Stores, n);
    return FVarsDepth++;
  }
  for (const TLocal& l : list.Locals) {
    switch (l.Keep) {
      case kRaw: *out = *l.Var->PValue(); break;
      case kText: *out = Variant(static_cast<TfsStringVariable*>(l.Var)->Str()); break;
      default: *out = l.Var->GetValue(); break;
    }
    ++out;
  }
  return FVarsDepth++;
}

void TfsProcVariable::RestoreLocalVariables(int StackIndex, bool bSkipVarParams, TfsDesignatorItem* dItem) {
  if (StackIndex < 0 || StackIndex >= FVarsDepth) return;
  if (IsRawTop(StackIndex, dItem)) {
    PopRawTop();
    return;
  }
  // Being a destructor, it drops the frame even if a SetValue below throws. With depth 4 and index
  // 1, frames 0 1 2 3 become 0 2 3 1 and the depth 3, leaving the dropped frame as a spare.
  struct TDrop {
    std::vector<TFrame>& Stack;
    int& Depth;
    int Index;
    ~TDrop() {
      // Frames are dropped innermost first; another order moves the frame out.
      if (Index != Depth - 1) std::rotate(Stack.begin() + Index, Stack.begin() + Index + 1, Stack.begin() + Depth);
      --Depth;
    }
  } drop{FVarsStack, FVarsDepth, StackIndex};
  const bool writeBack = dItem && FAnyVarParam;
  std::vector<Variant> varValues;
  // The var parameters' final values are read now, because the loop below overwrites them with the
  // saved ones.
  if (writeBack)
    for (int i = 0; i < Count(); ++i)
      varValues.push_back(GetParam(i)->IsVarParam() ? GetParam(i)->GetValue() : Variant());
  TFrame& frame = FVarsStack[StackIndex];
  Variant* in = frame.Values.data();
  // Every value is moved out or emptied: a copy of an array kept here would
  // make the next store into the variable copy the array.
  for (const TLocal& l : frame.List->Locals) {
    Variant& v = *in++;
    if (l.Keep == kRaw && !(bSkipVarParams && l.VarParam)) {
      *l.Var->PValue() = std::move(v);
      continue;
    }
    if (!(bSkipVarParams && l.VarParam)) {
      const UnicodeString* text = l.Keep == kText ? v.StringPtr() : nullptr;
      if (text) static_cast<TfsStringVariable*>(l.Var)->Str() = *text;
      else l.Var->SetValue(v);
    }
    v = Variant();
  }
  // Written back last: in a recursive call the argument may itself be one of the locals just
  // restored, and an earlier write would be lost.
  if (writeBack)
    for (int i = 0; i < Count() && i < dItem->Count(); ++i)
      if (GetParam(i)->IsVarParam()) dItem->GetItem(i)->SetValue(varValues[i]);
}

// ---- element accessors ----

TfsArrayHelper::TfsArrayHelper(const UnicodeString& AName, int DimCount, TfsVarType Typ, const UnicodeString& TypeName)
    : TfsCustomHelper(AName, Typ, TypeName) {
  // A negative count stands for unknown dimensions: one index is required and two more are
  // optional.
  if (DimCount < 0) {
    Add(new TfsParamItem(u"", fvtInt, u"", false, false));
    Add(new TfsParamItem(u"", fvtInt, u"", true, false));
    Add(new TfsParamItem(u"", fvtInt, u"", true, false));
  } else {
    for (int i = 0; i < DimCount; ++i) Add(new TfsParamItem(u"", fvtInt, u"", false, false));
  }
}

// Returns how many indexes were filled in, or 0 when the value is no array of one to three
// dimensions or has more dimensions than there are parameters. A two-dimensional array reads only
// the first two of three parameters.
int TfsArrayHelper::Indexes(const Variant& a, int32_t (&idx)[3]) const {
  int dims = VarArrayDimCount(a);
  if (dims < 1 || dims > 3 || dims > Count()) return 0;
  for (int i = 0; i < dims; ++i) idx[i] = GetParam(i)->PValue()->AsInteger();
  return dims;
}

Variant TfsArrayHelper::GetValue() {
  if (!ParentRef) return Null();
  Variant* a = ParentRef->PValue();
  int32_t idx[3];
  int n = Indexes(*a, idx);
  if (n == 0) return Null();
  return VarArrayGet(*a, std::span<const int32_t>(idx, static_cast<size_t>(n)));
}

void TfsArrayHelper::SetValue(const Variant& Value) {
  if (!ParentRef) return;
  // Points at the variable's own value, so the element is changed in place and the array is not
  // copied.
  Variant* a = ParentRef->PValue();
  int32_t idx[3];
  int n = Indexes(*a, idx);
  if (n == 0) return;
  VarArrayPut(*a, Value, std::span<const int32_t>(idx, static_cast<size_t>(n)));
}

TfsStringHelper::TfsStringHelper() : TfsCustomHelper(u"__StringHelper", fvtChar, u"") {
  Add(new TfsParamItem(u"", fvtInt, u"", false, false));
}

namespace {
// Turns a script index, counted from 1, into an offset from 0: for "abc", 1 to 3 give 0 to 2,
// while 0 and 4 raise ERangeError.
size_t CheckedCharIndex(const UnicodeString& s, const Variant& index) {
  int32_t i = index.AsInteger();
  if (i < 1 || static_cast<size_t>(i) > s.size())
    throw ERangeError(u"String index out of range (" + IntToStr(i) + u")");
  return static_cast<size_t>(i - 1);
}
}  // namespace

Variant TfsStringHelper::GetValue() {
  UnicodeString s = VarToStr(ParentValue);
  return UnicodeString(1, s[CheckedCharIndex(s, GetParam(0)->GetValue())]);
}

// Changes a copy of the text and stores the whole string back through ParentRef. Only the first
// character of Value counts: "abc" with index 2 and "xy" becomes "axc". An empty Value changes
// nothing, though a bad index still raises first.
void TfsStringHelper::SetValue(const Variant& Value) {
  UnicodeString s = VarToStr(ParentValue);
  size_t i = CheckedCharIndex(s, GetParam(0)->GetValue());
  UnicodeString c = VarToStr(Value);
  if (c.empty()) return;
  s[i] = c[0];
  if (ParentRef) ParentRef->SetValue(s);
}

}  // namespace qd4
