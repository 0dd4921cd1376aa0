/*
 * Makes component classes at run time from lists of property descriptions. DeclareDataClass builds
 * a class record whose getters and setters reach numbered slots, and registers it together with
 * the slots' default values. The record's factory makes a TGenericComponent, which looks its class
 * up in that registry and copies the defaults into its own FSlots. Reads and writes by name then
 * go through the record's property to the slot, and written values are first converted to the
 * property's kind.
 */
#include "platform/classes/GenericComponent.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

struct TDataClass {
  std::unique_ptr<TClassRecord> Record;
  std::vector<Variant> Defaults;  // one per slot, the parents' slots first
};

// Data classes live as long as the process, like compiled class records.
class TDataClasses {
 public:
  // The pointer stays good after the lock is released: entries are not removed, and the map holds
  // each one through its own allocation.
  TDataClass* Find(TClass c) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FClasses.find(c);
    return it == FClasses.end() ? nullptr : it->second.get();
  }
  TDataClass* Add(std::unique_ptr<TDataClass> d) {
    std::lock_guard<std::mutex> g(FLock);
    TDataClass* p = d.get();
    FClasses.emplace(p->Record.get(), std::move(d));
    return p;
  }

 private:
  std::mutex FLock;
  std::map<TClass, std::unique_ptr<TDataClass>> FClasses;
};

TDataClasses& DataClasses() {
  // Never deleted, so lookups still work while other statics are being destroyed at exit.
  static TDataClasses* d = new TDataClasses;
  return *d;
}

UnicodeString FirstChar(const Variant& v) {
  UnicodeString s = v.AsString();
  // Empty text becomes one NUL character, so a character property holds exactly one character.
  return s.empty() ? UnicodeString(1, u'\0') : s.substr(0, 1);
}

Variant Coerce(const TDataProperty& p, const Variant& v) {
  switch (p.Kind) {
    case tkInteger:
    case tkSet: return Variant(v.AsInteger());
    case tkInt64: return Variant(v.AsInt64());
    case tkEnumeration:
      if (SameText(p.TypeName, u"Boolean")) return Variant(v.AsBoolean());
      return Variant(v.AsInteger());
    case tkFloat:
      if (SameText(p.TypeName, u"Currency")) return Variant(v.AsCurrency());
      if (SameText(p.TypeName, u"TDateTime")) return Variant::FromDate(v.AsDateTime());
      return Variant(v.AsDouble());
    case tkChar:
    case tkWChar: return Variant(FirstChar(v));
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: return Variant(v.AsString());
    case tkVariant: return v;
    case tkClass: {
      TObject* o = detail::VariantToObject(v);
      if (o) {
        TClass want = GetClass(p.TypeName);
        // The class is checked only when GetClass finds the type name; nil passes without a check.
        if (want && !o->InheritsFrom(want)) RaiseInvalidCast(o->ClassType(), want);
      }
      // The slot keeps a handle, not a pointer, so the getter can tell whether the object still
      // lives.
      return Variant(ObjectToHandle(o));
    }
    default: throw EArgumentException(u"Unsupported kind for data property " + p.Name);
  }
}

}  // namespace

struct TDataClassAccess {
  static Variant& Slot(TObject* o, TClass owner, size_t k) {
    if (!o) throw EInvalidPointer(u"Object reference is nil");
    // Slot k means the same property only in owner and its descendants, because a child class puts
    // its parent's slots first.
    if (!o->InheritsFrom(owner)) RaiseInvalidCast(o->ClassType(), owner);
    auto* g = dynamic_cast<TGenericComponent*>(o);
    if (!g || k >= g->FSlots.size()) RaiseInvalidCast(o->ClassType(), owner);
    return g->FSlots[k];
  }
};

TClass DeclareDataClass(UnicodeString name, TClass parent, const std::vector<TDataProperty>& props) {
  if (!IsValidIdent(name)) throw EArgumentException(u"'" + name + u"' is not a valid class name");
  TDataClass* parentData = parent ? DataClasses().Find(parent) : nullptr;
  // A null parent is refused here too, so the code below may use parent unchecked.
  if (parent != TComponent::StaticClass() && parent != TGenericComponent::StaticClass() && !parentData)
    throw EArgumentException(u"Data class " + name + u" needs a component parent, not " +
                             (parent ? parent->ClassName() : UnicodeString(u"nil")));

  auto d = std::make_unique<TDataClass>();
  if (parentData) d->Defaults = parentData->Defaults;
  // The factory names the record it belongs to, which exists only after it.
  auto self = std::make_shared<TClass>(nullptr);
  auto rec = std::make_unique<TClassRecord>(
      name, parent, [self](TComponent* owner) -> TObject* { return new TGenericComponent(*self, owner); });
  *self = rec.get();
  for (const TDataProperty& p : props) {
    if (!IsValidIdent(p.Name)) throw EArgumentException(u"'" + p.Name + u"' is not a valid property name");
    if (parent->FindProperty(p.Name)) throw EArgumentException(u"Duplicate property " + p.Name + u" in class " + name);
    TClass owner = rec.get();
    // Numbering goes on from the parent's slots: with three inherited, the first property declared
    // here gets k = 3.
    size_t k = d->Defaults.size();
    // Converting now makes an unsuitable default fail the declaration, not the first use. An
    // object property starts as 0 whatever its Default says.
    d->Defaults.push_back(p.Kind == tkClass ? Variant(0) : Coerce(p, p.Default));
    TPropInfo info;
    info.Name = p.Name;
    info.Kind = p.Kind;
    info.TypeName = p.TypeName;
    bool object = p.Kind == tkClass;
    info.Get = [owner, k, object](TObject* o) {
      const Variant& v = TDataClassAccess::Slot(o, owner, k);
      if (!object) return v;
      // An object freed since it was stored reads as nil.
      return Variant(IsLiveHandle(v.AsInteger()) ? ObjectFromHandle(v.AsInteger()) : static_cast<TObject*>(nullptr));
    };
    info.Set = [owner, k, p](TObject* o, const Variant& v) {
      Variant& slot = TDataClassAccess::Slot(o, owner, k);
      // A conversion that throws leaves the old value in the slot.
      slot = Coerce(p, v);
    };
    rec->AddProperty(std::move(info));  // also refuses a name twice in props
  }
  // Registered last, so an exception above leaves no partly built class for Find to return.
  d->Record = std::move(rec);
  return DataClasses().Add(std::move(d))->Record.get();
}

bool IsDataClass(TClass c) { return c && DataClasses().Find(c) != nullptr; }

// ---- TGenericComponent ----

TClass TGenericComponent::StaticClass() {
  static const TClassRecord* rec =
      new TClassRecord(u"TGenericComponent", TComponent::StaticClass(), detail::DefaultFactory<TGenericComponent>());
  return rec;
}

TGenericComponent::TGenericComponent(TComponent* AOwner) : TComponent(AOwner), FClass(StaticClass()) {}

// Delegates with a null owner to keep the base constructor from joining AOwner before FClass and
// FSlots are set.
TGenericComponent::TGenericComponent(TClass AClass, TComponent* AOwner) : TGenericComponent(nullptr) {
  TDataClass* d = AClass == StaticClass() ? nullptr : DataClasses().Find(AClass);
  if (!d && AClass != StaticClass())
    throw EArgumentException(u"Class " + (AClass ? AClass->ClassName() : UnicodeString(u"nil")) +
                             u" is not a data class");
  FClass = AClass;
  // Each instance gets its own copy, so setting a property leaves the class's defaults alone.
  if (d) FSlots = d->Defaults;
  // Joins the owner only as the finished class, so the owner hears of the right one.
  if (AOwner) AOwner->InsertComponent(this);
}

Variant TGenericComponent::Values(UnicodeStringView name) {
  const TPropInfo* p = FClass->FindProperty(name);
  if (!p) throw EPropertyError(u"Property " + UnicodeString(name) + u" does not exist");
  return p->Get(this);
}

void TGenericComponent::SetValues(UnicodeStringView name, const Variant& value) {
  const TPropInfo* p = FClass->FindProperty(name);
  if (!p) throw EPropertyError(u"Property " + UnicodeString(name) + u" does not exist");
  // Properties made by DeclareDataClass have a setter, so this concerns others that the record
  // finds.
  if (!p->Set) throw EPropertyError(u"Property " + UnicodeString(name) + u" is read-only");
  p->Set(this, value);
}

}  // namespace qd4
