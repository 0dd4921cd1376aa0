/*
 * Runs script access to registered native classes: a member helper takes the object left in
 * ParentValue, checks it against its class, and reads, writes or calls the native side.
 * TfsClassVariable holds the members of a class and makes many of them late: published properties
 * from the class's property records, methods from stored declarations, each when a search or walk
 * first reaches it. Searches are const but fill mutable lists, so even a lookup changes the
 * class's state. Native events come back the other way, through adapters that load a script
 * procedure's parameters and run it. Objects cross between both sides as integer handles that are
 * resolved again on use.
 */
#include "script/fs_imembers.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_imemory.h"
#include "script/fs_imessages.h"
#include "script/fs_itools.h"

namespace qd4 {

TObject* fsValueToObject(const Variant& v, TClass AClass) {
  if (v.IsNull() || v.IsEmpty()) return nullptr;
  TObject* o = detail::VariantToObject(v);
  // A nil object passes whatever class is asked for, so callers that need an instance must test
  // for nil themselves.
  if (o && AClass && !o->InheritsFrom(AClass)) RaiseInvalidCast(o->ClassType(), AClass);
  return o;
}

// ---- TfsMethodHelper ----

TfsMethodHelper::TfsMethodHelper(const UnicodeString& ASyntax, TfsScript* Script)
    : TfsCustomHelper(u"", fvtInt, u""), Syntax(ASyntax) {
  // The declaration is parsed into a temporary symbol, whose name, type and parameters are then
  // taken over. The base constructor's empty name and integer type are placeholders until then.
  std::unique_ptr<TfsCustomVariable> d = ParseMethodSyntax(ASyntax, Script);
  FName = d->Name();
  FUppercaseName = AnsiUpperCase(FName);
  FTypeName = d->TypeName();
  FTyp = d->Typ();
  FIsMacro = d->IsMacro();
  for (std::unique_ptr<TObject>& p : d->Items()) Add(std::move(p));
  // The loop left only null pointers in the temporary's list, so they are dropped before the
  // temporary is destroyed.
  d->Items().clear();
  // Holds for plain methods. NewMethod's callers and MakeMethod replace it for indexed properties,
  // which may be written.
  FIsReadOnly = true;
  // One argument array serves every OnCall read: three parameters give bounds 0 to 2. Without
  // parameters no array is made, and the call-back gets VarArray as it was default-made.
  if (Count() > 0) VarArray = VarArrayCreate({0, Count() - 1}, varVariant);
}

// Finds the object a call applies to. `made` is set only when a new instance was created here;
// until GetValue returns it, nobody else holds it, so GetValue has to free it on an exception.
TObject* TfsMethodHelper::InstanceFor(bool constructing, TObject*& made) {
  made = nullptr;
  if (constructing) {
    // The class the script named: the class symbol before this link.
    if (auto* c = dynamic_cast<TfsClassVariable*>(ParentRef)) {
      if (c->ClassRef && c->ClassRef->HasFactory()) {
        made = c->ClassRef->Create(nullptr);
        return made;
      }
      // A class without a factory yields nil, and the constructor's call-back then has to supply
      // the object itself.
      return nullptr;
    }
  }
  // Also reached by a constructor called on something other than a class name: it then works on
  // that existing object, and nothing is made.
  return fsValueToObject(ParentValue, ClassRef);
}

Variant TfsMethodHelper::GetValue() {
  if (OnCallDirect) {
    // The arguments of this call lie in the parameters. Clearing Arg0 for its length keeps
    // VParam(0) from returning the argument of an outer call of the same routine; the scope puts
    // the outer one back.
    TfsArg0Scope args(*this, nullptr);
    return OnCallDirect(*this);
  }
  TObject* made;
  TObject* instance = InstanceFor(FTyp == fvtConstructor, made);
  const UnicodeString& name = GetName();
  try {
    if (OnCall) {
      for (int i = 0; i < Count(); ++i) VarArrayPut(VarArray, GetParam(i)->GetValue(), {i});
      Variant r = OnCall(instance, ClassRef, name, VarArray);
      // After the call, var arguments go back from the array into their parameters, where the
      // caller picks them up. Each slot is then set to Null so the shared array keeps no strings
      // or other values alive between calls.
      for (int i = 0; i < Count(); ++i) {
        if (GetParam(i)->IsVarParam()) GetParam(i)->SetValue(VarArrayGet(VarArray, {i}));
        VarArrayPut(VarArray, Null(), {i});
      }
      return r;
    }
    if (OnCallNew) {
      Variant r = OnCallNew(instance, ClassRef, name, this);
      // A constructor handler that answers nothing still gave its instance a life.
      if (made && (r.IsNull() || r.IsEmpty() || (VarIsOrdinal(r) && r.AsInt64() == 0))) return fsObjectToValue(made);
      return r;
    }
  } catch (...) {
    if (made) made->Free();
    throw;
  }
  // A constructor registered without any call-back still yields its fresh instance; any other
  // routine without one yields 0.
  if (made) return fsObjectToValue(made);
  return Variant(0);
}

// Writes an indexed property; for other routines an assignment does nothing. The call-back sees
// the name with ".SET", which is how one call-back tells a write from a read.
void TfsMethodHelper::SetValue(const Variant& Value) {
  if (!IndexMethod) return;
  TObject* instance = fsValueToObject(ParentValue, ClassRef);
  UnicodeString name = UppercaseName() + u".SET";
  if (OnCall) {
    // A separate array with one slot more than there are parameters: with two indexes, slots 0 and
    // 1 hold them and slot 2 the value written.
    Variant a = VarArrayCreate({0, Count()}, varVariant);
    for (int i = 0; i < Count(); ++i) VarArrayPut(a, GetParam(i)->GetValue(), {i});
    VarArrayPut(a, Value, {Count()});
    OnCall(instance, ClassRef, name, a);
  } else if (OnCallNew) {
    SetValueField = Value;
    // Clears the written value on every way out, including an exception from the call-back, so
    // that it does not outlive the call.
    struct TReset {
      Variant& V;
      ~TReset() { V = Null(); }
    } reset{SetValueField};
    OnCallNew(instance, ClassRef, name, this);
  }
}

const UnicodeString& TfsMethodHelper::GetName() {
  if (!IndexMethod) return UppercaseName();
  // Built on the first read and kept, because the call-backs are given a reference and each read
  // would otherwise build the string again.
  if (FGetName.empty()) FGetName = UppercaseName() + u".GET";
  return FGetName;
}

Variant TfsMethodHelper::GetVParam(int Index) { return VParam(Index); }

void TfsMethodHelper::SetVParam(int Index, const Variant& Value) {
  // Arg0 stands before the parameter in VParam, so leaving it set would hide the value stored
  // below.
  if (Index == 0) Arg0 = nullptr;  // later reads see the new value
  GetParam(Index)->SetValue(Value);
}

// ---- TfsPropertyHelper ----

namespace {
// Reads a published property and brings it to the type scripts expect for its kind. Ordinals, sets
// and objects come out as Integer, an object as its handle; a date stays a date instead of
// becoming a plain Double. Kinds not listed give Null.
Variant ReadPublished(const TPropInfo& p, TObject* o, bool unchecked) {
  Variant v = unchecked && p.UncheckedGet ? p.UncheckedGet(o) : p.Get(o);
  switch (p.Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkClass: return v.VarType() == varInteger ? v : VarAsType(v, varInteger);
    case tkChar:
    case tkWChar: {
      UnicodeString s = VarToStr(v);
      return s.substr(0, 1);
    }
    case tkFloat: return v.VarType() == varDate ? v : VarAsType(v, varDouble);
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: return VarAsType(v, varUString);
    case tkVariant: return v;
    case tkInt64: return VarAsType(v, varInt64);
    default: return Null();
  }
}
}  // namespace

Variant TfsPropertyHelper::GetValue() { return ReadOf(ParentValue); }

void TfsPropertyHelper::SetValue(const Variant& Value) { WriteOf(ParentValue, Value); }

Variant TfsPropertyHelper::ReadOf(const Variant& Parent) {
  Variant r = Null();
  TObject* instance = fsValueToObject(Parent, ClassRef);
  // A nil object is no error on reading: a published property then gives Null, whereas WriteOf
  // raises.
  if (IsPublished && instance) {
    if (const TPropInfo* p = PublishedFor(instance->ClassType())) r = ReadPublished(*p, instance, FUnchecked);
  } else if (OnGetValue) {
    r = OnGetValue(instance, ClassRef, UppercaseName());
  } else if (OnGetValueNew) {
    r = OnGetValueNew(instance, ClassRef, UppercaseName(), this);
  }
  // Boolean properties arrive as ordinals from ReadPublished, so they are turned into a real
  // Boolean: 0 gives False, 1 gives True.
  if (FTyp == fvtBool) r = Variant(r != Variant(0));
  return r;
}

void TfsPropertyHelper::WriteOf(const Variant& Parent, const Variant& Value) {
  // Tested before the object is resolved, so writing a read-only property does nothing, whatever
  // the parent value holds.
  if (FIsReadOnly) return;
  TObject* instance = fsValueToObject(Parent, ClassRef);
  if (IsPublished) {
    if (!instance) throw EInvalidPointer(u"Object reference is nil");
    const TPropInfo* p = PublishedFor(instance->ClassType());
    if (!p || !p->Set) return;
    const TPropInfo::TSetter& set = FUnchecked && p->UncheckedSet ? p->UncheckedSet : p->Set;
    switch (p->Kind) {
      case tkInteger:
      case tkEnumeration:
      case tkSet:
      case tkClass:
        // Native ordinal setters take a 32-bit Integer. A Boolean property gets 1 or 0. A 64-bit
        // value is cut to its low 32 bits instead of being range-checked: 4294967295 is 0xFFFFFFFF
        // and is stored as -1.
        if (FTyp == fvtBool) set(instance, Variant(Value == Variant(true) ? 1 : 0));
        else if (Value.VarType() == varInt64 || Value.VarType() == varUInt64)
          set(instance, Variant(int32_t(uint32_t(Value.AsUInt64() & 0xFFFFFFFFu))));
        else if (Value.VarType() == varInteger) set(instance, Value);
        else set(instance, VarAsType(Value, varInteger));
        break;
      case tkChar:
      case tkWChar: {
        UnicodeString s = VarToStr(Value);
        // An empty string has no first character, so the property keeps its value.
        if (!s.empty()) set(instance, s.substr(0, 1));
        break;
      }
      case tkFloat: set(instance, Value.VarType() == varDate ? Value : VarAsType(Value, varDouble)); break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString: set(instance, VarAsType(Value, varUString)); break;
      case tkVariant: set(instance, Value); break;
      case tkInt64: set(instance, VarAsType(Value, varInt64)); break;
      default: break;
    }
  } else if (OnSetValue) {
    OnSetValue(instance, ClassRef, UppercaseName(), Value);
  } else if (OnSetValueNew) {
    OnSetValueNew(instance, ClassRef, UppercaseName(), Value, this);
  }
}

// ---- TfsComponentHelper ----

Variant TfsComponentHelper::GetValue() {
  // The component is looked up by name on every read, not remembered, so one that was freed or
  // renamed since raises an error here instead of giving a stale object.
  auto* owner = dynamic_cast<TComponent*>(fsValueToObject(ParentValue));
  TComponent* c = owner ? owner->FindComponent(FName) : nullptr;
  if (!c) throw Exception(Format(SComponentNotFound, {FName}));
  return fsObjectToValue(c);
}

void TfsComponentHelper::SetValue(const Variant&) { throw Exception(Format(SComponentFieldAssign, {FName})); }

// ---- TfsEventHelper ----

void TfsEventHelper::SetValue(const Variant& Value) {
  TObject* instance = fsValueToObject(ParentValue, ClassRef);
  if (!instance) throw EInvalidPointer(u"Object reference is nil");
  const TEventInfo* info = instance->ClassType()->FindEvent(FName);
  UnicodeString text = VarToStr(Value);
  // Clearing comes before the procedure lookup, as "0" is not the name of a handler.
  if (text == u"0") {
    if (info) info->Set(instance, std::any());
    return;
  }
  // The lookup comes before the test of `info`, so an unknown procedure name raises even when the
  // object's class has no such event.
  auto* proc = Prog ? dynamic_cast<TfsProcVariable*>(Prog->Find(text)) : nullptr;
  if (!proc) throw Exception(UnicodeString(SEventError) + u"\r\n" + text);
  if (!info || !Event) return;
  TfsCustomEvent* adapter = Event(instance, proc);
  // The script takes the adapter before the event is bound. Attach comes last: until then the
  // adapter's destructor leaves the native event alone. An adapter bound earlier stays with its
  // script, and its destructor sees that the event no longer points at it.
  Prog->Add(UnicodeString(), adapter);
  info->Set(instance, adapter->GetMethod());
  adapter->Attach(info);
}

// ---- TfsClassVariable ----

namespace {
// Maps the kind of a native property to a script type. Booleans are enumerations natively and are
// told apart by type name alone; sets are treated as enumerations. The type name is filled only
// for enumerations, sets and classes.
void PublishedKind(const TPropInfo& p, TfsVarType& t, UnicodeString& typeName) {
  typeName.clear();
  switch (p.Kind) {
    case tkChar:
    case tkWChar: t = fvtChar; break;
    case tkEnumeration:
      typeName = p.TypeName;
      t = AnsiSameText(p.TypeName, u"Boolean") || AnsiSameText(p.TypeName, u"bool") ? fvtBool : fvtEnum;
      break;
    case tkFloat: t = fvtFloat; break;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: t = fvtString; break;
    case tkSet:
      t = fvtEnum;
      typeName = p.TypeName;
      break;
    case tkClass:
      t = fvtClass;
      typeName = p.TypeName;
      break;
    case tkVariant: t = fvtVariant; break;
    case tkInt64: t = fvtInt64; break;
    default: t = fvtInt; break;
  }
}
}  // namespace

TfsClassVariable::TfsClassVariable(TClass AClass, const UnicodeString& AAncestor)
    : TfsCustomVariable(AClass->ClassName(), fvtClass, AClass->ClassName()), Ancestor(AAncestor), ClassRef(AClass) {
  // A type cast puts its argument into this parameter; GetValue takes it out again.
  Add(new TfsParamItem(u"", fvtVariant, u"", true, false));
}

// Gives the helper for one property record, making it on first use. Records are compared by
// address. The vector may grow or be reordered, but each helper is held by its own pointer, so
// pointers already handed out stay valid.
TfsPropertyHelper* TfsClassVariable::PublishedMember(const TPropInfo* p) const {
  for (auto& [info, h] : FPublished)
    if (info == p) return h.get();
  TfsVarType t;
  UnicodeString tn;
  PublishedKind(*p, t, tn);
  auto h = std::make_unique<TfsPropertyHelper>(p->Name, t, tn);
  h->IsPublished = true;
  h->ClassRef = ClassRef;
  h->SetIsReadOnly(p->IsReadOnly());
  return FPublished.emplace_back(p, std::move(h)).second.get();
}

void TfsClassVariable::PublishAll() const {
  // Those found by name already keep their place in the new order.
  std::vector<std::pair<const TPropInfo*, std::unique_ptr<TfsPropertyHelper>>> made;
  // Rebuilds the list in the order of GetPropList while reusing helpers already handed out. If C
  // was found by name before the walk and the properties are A, B, C, then A and B are made new
  // and C's existing helper moves to third place.
  made.swap(FPublished);
  for (const TPropInfo* p : ClassRef->GetPropList()) {
    // Method-typed properties are events and are not imported as properties; FindOwn leaves out
    // the same kind, so both ways of reaching members agree.
    if (p->Kind == tkMethod) continue;
    auto it = std::find_if(made.begin(), made.end(), [p](const auto& m) { return m.first == p; });
    if (it != made.end()) FPublished.emplace_back(p, std::move(it->second));
    else PublishedMember(p);
  }
  FPublishedAll = true;
}

TfsClassVariable::~TfsClassVariable() = default;

TfsMethodHelper* TfsClassVariable::NewMethod(const UnicodeString& Syntax) {
  auto* m = new TfsMethodHelper(Syntax, Program);
  m->ClassRef = ClassRef;
  FMembers.Add(m);
  return m;
}

void TfsClassVariable::AddPending(UnicodeString Syntax, TfsCallMethodNewEvent CallNew, TfsCallMethodEvent Call,
                                  bool ReadOnly, bool IndexMethod) {
  const bool extended = Program && Program->ExtendedCharset();
  UnicodeStringView name = fsDeclaredName(Syntax, extended);
  if (name.empty()) {
    // Raises the declaration's error now, as making it does.
    TfsMethodHelper* m = NewMethod(Syntax);
    m->OnCallNew = std::move(CallNew);
    m->OnCall = std::move(Call);
    if (IndexMethod) {
      m->SetIsReadOnly(ReadOnly);
      m->IndexMethod = true;
    }
    return;
  }
  // The name is kept as an offset and length because the view points into Syntax, which is moved
  // below. For "function Foo(a: Integer)" they are 9 and 3. Both must be computed before that
  // move.
  const size_t at = static_cast<size_t>(name.data() - Syntax.data());
  const size_t length = name.size();
  FPending.push_back(
      {FMembers.Count(), std::move(Syntax), at, length, std::move(CallNew), std::move(Call), ReadOnly, IndexMethod});
  // The null entry holds the method's place in the member order. The Slot stored above is the
  // index this entry gets, so nothing may be added between the two steps.
  FMembers.Add(nullptr);
}

// Turns a waiting declaration into a helper and fills its gap. Slot must belong to a pending
// record whose gap is still null, as the call-backs are moved out and can be taken only once. The
// binary search relies on FPending growing in slot order.
TfsMethodHelper* TfsClassVariable::MakeMethod(int Slot) const {
  auto d = std::lower_bound(FPending.begin(), FPending.end(), Slot,
                            [](const TPendingMethod& p, int s) { return p.Slot < s; });
  // Parsing may raise. Nothing has been moved yet at this point, so the gap and its record stay
  // intact and a later lookup starts over.
  auto m = std::make_unique<TfsMethodHelper>(d->Syntax, Program);
  m->ClassRef = ClassRef;
  m->OnCallNew = std::move(d->OnCallNew);
  m->OnCall = std::move(d->OnCall);
  if (d->IndexMethod) {
    m->SetIsReadOnly(d->ReadOnly);
    m->IndexMethod = true;
  }
  TfsMethodHelper* made = m.get();
  FMembers.Items()[static_cast<size_t>(Slot)] = std::move(m);
  return made;
}

void TfsClassVariable::AddMethod(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent) {
  AddPending(Syntax, std::move(CallEvent), nullptr, false, false);
}

void TfsClassVariable::AddMethod(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent) {
  AddPending(Syntax, nullptr, std::move(CallEvent), false, false);
}

namespace {
UnicodeString ConstructorSyntax(const UnicodeString& Syntax) {
  size_t blank = Syntax.find(u' ');
  // The blank stays in front of the rest, so it also separates "function" from the name.
  UnicodeString rest = blank == UnicodeString::npos ? UnicodeString() : Syntax.substr(blank);
  return u"function" + rest + u": Constructor";
}
}  // namespace

void TfsClassVariable::AddConstructor(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent) {
  AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

void TfsClassVariable::AddConstructor(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent) {
  AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

void TfsClassVariable::AddProperty(const UnicodeString& Name, const UnicodeString& Typ, TfsGetValueEvent GetEvent,
                                   TfsSetValueEvent SetEvent) {
  auto* p = new TfsPropertyHelper(Name, TypeNameToVarType(Typ, Program), Typ);
  p->ClassRef = ClassRef;
  // Has to come before the setter is moved into the helper, since SetEvent can no longer be relied
  // on to tell whether one was given.
  p->SetIsReadOnly(!SetEvent);
  p->OnGetValue = std::move(GetEvent);
  p->OnSetValue = std::move(SetEvent);
  FMembers.Add(p);
}

void TfsClassVariable::AddPropertyEx(const UnicodeString& Name, const UnicodeString& Typ, TfsGetValueNewEvent GetEvent,
                                     TfsSetValueNewEvent SetEvent) {
  auto* p = new TfsPropertyHelper(Name, TypeNameToVarType(Typ, Program), Typ);
  p->ClassRef = ClassRef;
  // Tested before the move below, as in AddProperty.
  p->SetIsReadOnly(!SetEvent);
  p->OnGetValueNew = std::move(GetEvent);
  p->OnSetValueNew = std::move(SetEvent);
  FMembers.Add(p);
}

// Builds a function declaration so that indexed properties share the method parser. Params
// "Integer,String" with Name "Cells" and Typ "Variant" gives "function Cells(p0: Integer; p1:
// String): Variant"; the parameter names only fill the syntax.
UnicodeString TfsClassVariable::IndexSyntax(const UnicodeString& Name, const UnicodeString& Params,
                                            const UnicodeString& Typ) {
  TStringList l;
  l.SetCommaText(Params);
  UnicodeString list;
  for (int i = 0; i < l.Count(); ++i) {
    if (i > 0) list += u"; ";
    list += u"p" + IntToStr(i) + u": " + l.Strings(i);
  }
  return u"function " + Name + u"(" + list + u"): " + Typ;
}

void TfsClassVariable::AddIndexProperty(const UnicodeString& Name, const UnicodeString& Params,
                                        const UnicodeString& Typ, TfsCallMethodNewEvent CallEvent, bool AReadOnly) {
  AddPending(IndexSyntax(Name, Params, Typ), std::move(CallEvent), nullptr, AReadOnly, true);
}

void TfsClassVariable::AddIndexProperty(const UnicodeString& Name, const UnicodeString& Params,
                                        const UnicodeString& Typ, TfsCallMethodEvent CallEvent, bool AReadOnly) {
  AddPending(IndexSyntax(Name, Params, Typ), nullptr, std::move(CallEvent), AReadOnly, true);
}

void TfsClassVariable::AddDefaultProperty(const UnicodeString& Name, const UnicodeString& Params,
                                          const UnicodeString& Typ, TfsCallMethodNewEvent CallEvent, bool AReadOnly) {
  AddIndexProperty(Name, Params, Typ, std::move(CallEvent), AReadOnly);
  DefProperty = LastMember();
}

void TfsClassVariable::AddDefaultProperty(const UnicodeString& Name, const UnicodeString& Params,
                                          const UnicodeString& Typ, TfsCallMethodEvent CallEvent, bool AReadOnly) {
  AddIndexProperty(Name, Params, Typ, std::move(CallEvent), AReadOnly);
  DefProperty = LastMember();
}

// DefProperty needs a real helper to point at, so a member just added as pending is made at once
// here. Requires at least one member.
TfsCustomHelper* TfsClassVariable::LastMember() const {
  const int last = FMembers.Count() - 1;
  auto* m = static_cast<TfsCustomHelper*>(FMembers.Item(last));
  return m ? m : MakeMethod(last);
}

void TfsClassVariable::AddEvent(const UnicodeString& Name, TfsEventClass AEvent) {
  auto* e = new TfsEventHelper(Name, AEvent);
  e->ClassRef = ClassRef;
  FMembers.Add(e);
}

TfsComponentHelper* TfsClassVariable::AddComponent(TComponent* c) {
  // The search includes ancestors and component members, so adding a component whose name is
  // already known returns the existing helper and adds nothing.
  if (TfsCustomHelper* m = Find(c->Name(), true)) return dynamic_cast<TfsComponentHelper*>(m);
  auto* h = new TfsComponentHelper(c->Name(), c->ClassName());
  FMembers.Add(h);
  return h;
}

TfsCustomHelper* TfsClassVariable::FindOwn(const UnicodeString& Name, bool IncludeComponentHelper) const {
  // With a base, this class's own published properties are not consulted, because the base's
  // search already covers them. In each branch a miss falls through to the members added here, so
  // a published property hides an added member of the same name.
  if (FBase) {
    if (TfsCustomHelper* m = FBase->FindOwn(Name, IncludeComponentHelper)) return m;
  } else if (FPublishedAll) {
    for (const auto& p : FPublished)
      if (AnsiSameText(p.second->Name(), Name)) return p.second.get();
  } else if (const TPropInfo* p = ClassRef->FindProperty(Name); p && p->Kind != tkMethod) {
    return PublishedMember(p);
  }
  // Walks the pending records alongside the members. Both are in slot order, so the cursor only
  // moves forward; records of methods already made remain in the list and are skipped. Comparing
  // the name inside the stored syntax avoids parsing declarations that do not match.
  auto pending = FPending.begin();
  for (int i = 0; i < FMembers.Count(); ++i) {
    auto* m = static_cast<TfsCustomHelper*>(FMembers.Item(i));
    if (!m) {
      while (pending->Slot != i) ++pending;
      if (!AnsiSameText(UnicodeStringView(pending->Syntax).substr(pending->NameAt, pending->NameLength), Name))
        continue;
      m = MakeMethod(i);
    }
    if (AnsiSameText(m->Name(), Name)) {
      // A component that is not wanted does not end the search: a later member of the same name
      // can still be found.
      if (!IncludeComponentHelper && dynamic_cast<TfsComponentHelper*>(m)) continue;
      return m;
    }
  }
  return nullptr;
}

TfsCustomHelper* TfsClassVariable::Find(const UnicodeString& Name, bool IncludeComponentHelper) const {
  // A guard against an ancestor chain that names itself.
  const TfsClassVariable* c = this;
  for (int depth = 0; c && depth < 256; ++depth) {
    if (TfsCustomHelper* m = c->FindOwn(Name, IncludeComponentHelper)) return m;
    if (!c->Program || c->Ancestor.empty()) break;
    // Ancestors are resolved by name during the search, so an ancestor may be registered after its
    // descendant. An unknown name ends the search.
    c = c->Program->FindClass(c->Ancestor);
  }
  return nullptr;
}

Variant TfsClassVariable::GetValue() {
  Variant cast = GetParam(0)->GetValue();
  // Emptied after each read, otherwise the argument of one cast would show up as the object of the
  // next bare use of the class name.
  GetParam(0)->SetValue(Null());
  // A bare class name gives no object: the constructor that follows makes it.
  return cast.IsNull() ? Null() : cast;
}

// ---- event adapters ----

TfsCustomEvent::TfsCustomEvent(TObject* AObject, TfsProcVariable* AHandler)
    : Handler(AHandler), Instance(AObject), FInstanceHandle(ObjectToHandle(AObject)) {}

TfsCustomEvent::~TfsCustomEvent() {
  // Never leave a native event pointing at a freed adapter.
  if (FEventInfo && IsLiveHandle(FInstanceHandle) && FEventInfo->Data && FEventInfo->Data(Instance) == this)
    FEventInfo->Set(Instance, std::any());
}

void TfsCustomEvent::InvokeHandler(std::span<const Variant> Args) {
  ArmStackCheck();
  TfsMemoryBound bound;
  // If the handler is already running, its locals are saved before the new arguments overwrite its
  // parameters. An index of -1 means there was nothing to save.
  int stackIndex = Handler->Executing() ? Handler->SaveLocalVariables() : -1;
  // Restoring in a destructor makes it happen even when the handler raises.
  struct TRestore {
    TfsProcVariable* P;
    int I;
    ~TRestore() { P->RestoreLocalVariables(I, true, nullptr); }
  } restore{Handler, stackIndex};
  // Surplus arguments are dropped: an event with three arguments and a handler with one parameter
  // sets just the first. Parameters beyond the arguments are not assigned here.
  int n = std::min<int>(Handler->Count(), static_cast<int>(Args.size()));
  for (int i = 0; i < n; ++i) Handler->GetParam(i)->SetValue(Args[i]);
  Handler->GetValue();
}

void TfsNotifyEvent::DoEvent(TObject* Sender) { InvokeHandler({fsObjectToValue(Sender)}); }

// The delegate is bound to this adapter, which is what the base destructor compares when it
// decides whether to clear the event.
std::any TfsNotifyEvent::GetMethod() { return TNotifyEvent(this, &TfsNotifyEvent::DoEvent); }

}  // namespace qd4
