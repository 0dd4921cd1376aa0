/*
 * Moves component trees in both directions: TReader turns a TFormObject tree into live components,
 * and TWriter turns live components back into such a tree. Both work from the property and event
 * records of each class, and both pass themselves to DefineProperties for data that has no
 * published property. Reading runs in phases: components are created and filled depth first,
 * references between them are set next, and only then does Loaded() run. Writing compares each
 * object with a cached default instance of its class and keeps the differences. The two halves
 * must agree on value forms and dotted names, so a change to one usually needs its counterpart.
 */
#include "platform/ui/Filer.h"

#include <algorithm>

#include "platform/classes/Collection.h"
#include "platform/classes/Strings.h"
#include "platform/classes/TypeNames.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Allocated once and never deleted, so the lookup can still be called while other static objects
// are being destroyed at exit.
TFindGlobalComponent& GlobalFind() {
  static TFindGlobalComponent* f = new TFindGlobalComponent;
  return *f;
}

// Marked noreturn so that the conversion branches ending here need not assign a value afterwards.
[[noreturn]] void InvalidValue() { throw EReadError(u"Invalid property value"); }

// Treats Empty and Null as "no object", so callers test a single nullptr case.
TObject* ObjectOf(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return nullptr;
  return v.AsObject();
}

// Boolean properties share tkEnumeration with real enumerations; only the type name tells them
// apart, and their values must be boolean Variants instead of ordinals.
bool IsBooleanProp(const TPropInfo& p) { return p.Kind == tkEnumeration && SameText(p.TypeName, u"Boolean"); }

// Date types share tkFloat with plain numbers, so the type name decides whether a value is a date.
bool IsDateType(const UnicodeString& t) {
  return SameText(t, u"TDateTime") || SameText(t, u"TDate") || SameText(t, u"TTime");
}

// A name unique among the owner's other components: "Name", "Name_1", ...
UnicodeString UniqueName(TComponent* c, const UnicodeString& name) {
  TComponent* owner = c->Owner();
  if (!owner) return name;
  // Finding the component itself under that name is no clash, so a root that already bears its
  // name keeps it. With "Form1" held by a sibling the result is "Form1_1", and with that held too,
  // "Form1_2".
  auto taken = [&](const UnicodeString& n) {
    TComponent* o = owner->FindComponent(n);
    return o && o != c;
  };
  if (!taken(name)) return name;
  for (int i = 1;; ++i) {
    UnicodeString n = name + u"_" + IntToStr(i);
    if (!taken(n)) return n;
  }
}

// Ends the collection's update on every way out, including an exception from an item. Create it
// only after BeginUpdate(), since the destructor calls EndUpdate() unconditionally.
struct TUpdateGuard {
  TCollection* C;
  ~TUpdateGuard() { C->EndUpdate(); }
};

}  // namespace

void SetFindGlobalComponent(TFindGlobalComponent Find) { GlobalFind() = std::move(Find); }

TComponent* FindGlobalComponent(UnicodeStringView Name) {
  const TFindGlobalComponent& f = GlobalFind();
  return f ? f(Name) : nullptr;
}

// ---- TReader ----

TComponent* TReader::ReadRootComponent(const TFormObject& Form, TComponent* Root, TComponent* Owner) {
  // Records who owns the root if reading fails: one created here is freed, one passed in stays
  // with the caller.
  bool created = false;
  if (!Root) {
    TClass c = FindClass(Form.ClassName);
    if (!c->InheritsFrom(TComponent::StaticClass()))
      throw EReadError(u"Class " + Form.ClassName + u" is not a component");
    Root = static_cast<TComponent*>(c->Create(Owner));
    created = true;
  }
  FRoot = Root;
  // Drops whatever an earlier failed read left behind. Event bindings and unresolved references
  // are not cleared, so they add up over several reads with one reader.
  FLoaded.clear();
  FFixups.clear();
  try {
    // Loading() comes before the name and the properties are set, so that setters run with the
    // component already in its loading state.
    Root->Loading();
    FLoaded.push_back(Root);
    if (!Form.Name.empty()) Root->SetName(UniqueName(Root, Form.Name));
    ReadObject(Root, Form, 0);
    ResolveReferences();
  } catch (...) {
    if (created) {
      // Components created for the tree are owned by the root, so they go with it.
      FreeAndNil(Root);
    } else {
      // The caller's root survives, so each component that had Loading() called still gets its
      // matching Loaded(). Further errors are swallowed here so that the original one is what
      // reaches the caller.
      for (TComponent* c : FLoaded) {
        try {
          c->Loaded();
        } catch (...) {
        }
      }
    }
    FLoaded.clear();
    FRoot = nullptr;
    throw;
  }
  // The list is moved to a local first, so the loop is not disturbed if a Loaded() override uses
  // this reader again. The order is that of reading: a parent comes before its children.
  std::vector<TComponent*> loaded;
  loaded.swap(FLoaded);
  for (TComponent* c : loaded) c->Loaded();
  return Root;
}

// Sets the component's own properties before it descends, so children are created inside a parent
// that is already configured. The root has depth 0 and each level adds one; the limit stops a
// runaway tree from exhausting the stack.
void TReader::ReadObject(TComponent* c, const TFormObject& o, int depth) {
  if (depth > dfm::kMaxDepth) throw EReadError(u"Invalid stream format");
  UnicodeString path =
      c == FRoot || c->Owner() != FRoot || FRoot->Name().empty() ? c->Name() : FRoot->Name() + u"." + c->Name();
  // Clears the reading state even when a property or a child raises. It stays set while the
  // children are read, because the guard lives to the end of the method.
  struct TReadingGuard {
    TComponent* C;
    ~TReadingGuard() { C->SetReading(false); }
  } reading{c};
  c->SetReading(true);
  ReadProps(c, o.Props, path);
  for (const TFormObject& child : o.Children) ReadChild(c, child, depth + 1);
}

// Finds or creates one child, attaches it to its parent, then reads it. The root, not the parent,
// becomes the owner, which is why names are looked up in the root whatever the nesting.
TComponent* TReader::ReadChild(TComponent* parent, const TFormObject& o, int depth) {
  TComponent* child = nullptr;
  // An inherited or inline entry describes a component that may already exist, so it is looked up
  // by name and updated in place. If there is none, a new one is created as for an ordinary entry.
  if ((o.Flags & (ffInherited | ffInline)) && !o.Name.empty()) child = FRoot->FindComponent(o.Name);
  if (!child) {
    TClass cls = FindClass(o.ClassName);
    if (!cls->InheritsFrom(TComponent::StaticClass()))
      throw EReadError(u"Class " + o.ClassName + u" is not a component");
    child = static_cast<TComponent*>(cls->Create(FRoot));
    try {
      // A name can be refused, for instance as a duplicate. The child is not yet in FLoaded, so it
      // is freed here instead of being left half set up in the root.
      if (!o.Name.empty()) child->SetName(o.Name);
    } catch (...) {
      child->Free();
      throw;
    }
  }
  child->Loading();
  FLoaded.push_back(child);
  // The parent is set before the properties, so setters that depend on it find it in place.
  if (auto* s = dynamic_cast<TStreamable*>(child)) s->SetParentComponent(parent);
  ReadObject(child, o, depth);
  return child;
}

void TReader::ReadProps(TObject* instance, const std::vector<TFormProperty>& props, const UnicodeString& ownerPath) {
  for (const TFormProperty& p : props) {
    try {
      ReadProperty(instance, p.Name, p.V());
    } catch (const Exception& e) {
      UnicodeString msg = e.Message();
      // A message that already has the prefix comes from a nested read, such as a collection item,
      // and keeps its more exact path. Otherwise the result reads like "Error reading
      // Form1.Button1.Width: Invalid property value".
      if (msg.rfind(u"Error reading ", 0) != 0) msg = u"Error reading " + ownerPath + u"." + p.Name + u": " + msg;
      bool handled = false;
      if (OnError) OnError(*this, msg, handled);
      if (!handled) throw EReadError(msg);
    }
  }
}

// Walks the dotted path to the object that holds the last segment, then tries in turn: the lines
// of a string list, a defined property, a published property, an event. For "Font.Style" the loop
// moves to the Font object and "Style" is left as the last name.
void TReader::ReadProperty(TObject* instance, const UnicodeString& path, const TFormValue& v) {
  TObject* obj = instance;
  size_t start = 0;
  for (size_t dot; (dot = path.find(u'.', start)) != UnicodeString::npos; start = dot + 1) {
    UnicodeString seg = path.substr(start, dot - start);
    const TPropInfo* p = obj->ClassType()->FindProperty(seg);
    if (!p || p->Kind != tkClass) throw EPropertyError(u"Property " + seg + u" does not exist");
    TObject* sub = ObjectOf(p->Get(obj));
    if (!sub) throw EPropertyError(u"Property " + seg + u" is nil");
    obj = sub;
  }
  UnicodeString last = path.substr(start);
  if (auto* s = dynamic_cast<TStrings*>(obj); s && SameText(last, u"Strings")) {
    if (v.Type != vaList) InvalidValue();
    // All elements are checked before Clear(), so a list with a wrong element leaves the old lines
    // untouched.
    for (const TFormValue& e : v.List)
      if (!e.IsString()) InvalidValue();
    s->BeginUpdate();
    try {
      s->Clear();
      for (const TFormValue& e : v.List) s->Add(e.Str);
    } catch (...) {
      s->EndUpdate();
      throw;
    }
    s->EndUpdate();
    return;
  }
  if (auto* st = dynamic_cast<TStreamable*>(obj)) {
    // DefineProperties names every property the object defines, and the Define methods below
    // compare each name with FPropName. The one that matches consumes the value and sets
    // FPropFound. This comes before the published lookup, so a defined property wins over a
    // published one of the same name.
    FPropName = last;
    FPropValue = &v;
    FPropFound = false;
    // FPropValue points into the caller's tree, so it is reset even after an exception; while it
    // is null the Define methods do nothing.
    struct TReset {
      TReader* R;
      ~TReset() {
        R->FPropName.clear();
        R->FPropValue = nullptr;
      }
    } reset{this};
    st->DefineProperties(*this);
    if (FPropFound) return;
  }
  if (const TPropInfo* p = obj->ClassType()->FindProperty(last)) {
    SetPublished(obj, *p, v, path);
    return;
  }
  if (const TEventInfo* e = obj->ClassType()->FindEvent(last)) {
    // Nil or an empty name detaches the handler at once and records no binding.
    if (v.Type == vaNil || ((v.IsString() || v.Type == vaIdent) && v.Str.empty())) {
      e->Set(obj, std::any());
      return;
    }
    if (v.Type != vaIdent) InvalidValue();
    // The binding is recorded whether or not OnBindEvent is set, so a caller can also connect the
    // handlers after reading.
    FBindings.push_back({obj, e->Name, v.Str});
    if (OnBindEvent) OnBindEvent(obj, *e, v.Str);
    return;
  }
  throw EPropertyError(u"Property " + last + u" does not exist");
}

// Converts the stream value to the Variant form the property's kind needs, then calls the setter.
// References and collections return early, as they do not go through the setter here.
void TReader::SetPublished(TObject* obj, const TPropInfo& p, const TFormValue& v, const UnicodeString& path) {
  Variant value;
  switch (p.Kind) {
    case tkClass:
      if (v.Type == vaIdent) {
        if (!p.Set) throw EPropertyError(u"Property " + p.Name + u" is read-only");
        // The target may come later in the tree, so the assignment waits for ResolveReferences.
        FFixups.push_back({obj, &p, path, v.Str});
        return;
      }
      if (v.Type == vaCollection) {
        // A collection is filled in place through the getter, so the property needs no setter.
        ReadCollection(ObjectOf(p.Get(obj)), v, path);
        return;
      }
      if (v.Type != vaNil) InvalidValue();
      value = Variant(static_cast<TObject*>(nullptr));
      break;
    case tkInteger: {
      int32_t i;
      if (v.IsInteger()) {
        // Accepts the signed and the unsigned 32-bit ranges together: 4294967295 is stored as -1,
        // while 4294967296 raises ERangeError.
        if (v.Int < INT32_MIN || v.Int > UINT32_MAX) throw ERangeError(u"Range check error");
        value = Variant(int32_t(uint32_t(v.Int)));
      } else if (v.Type == vaIdent && IdentToInt(p.TypeName, v.Str, i)) {
        value = Variant(i);
      } else {
        InvalidValue();
      }
      break;
    }
    case tkInt64:
      if (!v.IsInteger()) InvalidValue();
      value = Variant(static_cast<long long>(v.Int));
      break;
    case tkEnumeration: {
      int32_t i;
      if (v.Type == vaTrue || v.Type == vaFalse) {
        if (!IsBooleanProp(p)) InvalidValue();
        value = Variant(v.Type == vaTrue);
      } else if (v.Type == vaIdent && TryGetEnumValue(p.TypeName, v.Str, i)) {
        value = IsBooleanProp(p) ? Variant(i != 0) : Variant(i);
      } else if (v.IsInteger() && v.Int >= 0 && v.Int <= INT32_MAX) {
        value = IsBooleanProp(p) ? Variant(v.Int != 0) : Variant(int32_t(v.Int));
      } else {
        InvalidValue();
      }
      break;
    }
    case tkSet: {
      uint32_t bits;
      // The bits travel in a signed 32-bit Variant, so a set with its 32nd member is negative
      // there; ValueOf casts back to unsigned when writing.
      if (v.Type == vaSet && TryNamesToSet(p.TypeName, v.Names, bits)) value = Variant(int32_t(bits));
      else if (v.IsInteger() && v.Int >= 0 && v.Int <= UINT32_MAX) value = Variant(int32_t(uint32_t(v.Int)));
      else InvalidValue();
      break;
    }
    case tkFloat: {
      long double f;
      if (v.IsInteger()) f = (long double)v.Int;
      else if (v.Type == vaCurrency) f = (long double)v.Int / 10000.0L;
      else if (v.IsFloat()) f = v.Float;
      else InvalidValue();
      if (SameText(p.TypeName, u"Currency")) {
        // A currency value is taken over as its scaled integer, avoiding a rounding trip through
        // floating point.
        value = v.Type == vaCurrency ? Variant(Currency{v.Int}) : VarAsType(Variant(double(f)), varCurrency);
      } else if (IsDateType(p.TypeName)) {
        value = VarFromDateTime(double(f));
      } else {
        value = Variant(double(f));
      }
      break;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      if (!v.IsString()) InvalidValue();
      value = Variant(v.Str);
      break;
    case tkChar:
    case tkWChar:
      // A character is one UTF-16 unit, given either as a one-unit string or as its code: 65 gives
      // "A".
      if (v.IsString() && v.Str.size() == 1) value = Variant(v.Str);
      else if (v.IsInteger() && v.Int >= 0 && v.Int <= 0xFFFF) value = Variant(UnicodeString(1, char16_t(v.Int)));
      else InvalidValue();
      break;
    case tkVariant:
      if (v.IsInteger()) value = Variant(static_cast<long long>(v.Int));
      else if (v.Type == vaCurrency) value = Variant(Currency{v.Int});
      else if (v.Type == vaDate) value = VarFromDateTime(double(v.Float));
      else if (v.IsFloat()) value = Variant(double(v.Float));
      else if (v.IsString()) value = Variant(v.Str);
      else if (v.Type == vaTrue || v.Type == vaFalse) value = Variant(v.Type == vaTrue);
      else if (v.Type == vaNull) value = Null();
      else if (v.Type == vaNil) value = Variant();
      else InvalidValue();
      break;
    default: InvalidValue();
  }
  // Tested after the conversion, so a value of the wrong type is reported as invalid even for a
  // read-only property.
  if (!p.Set) throw EPropertyError(u"Property " + p.Name + u" is read-only");
  p.Set(obj, value);
}

// Replaces the content: existing items are cleared and each entry is read into a fresh item. Item
// errors carry an index, as in "Columns[0].Width". A null or non-collection object raises an
// invalid value error.
void TReader::ReadCollection(TObject* obj, const TFormValue& v, const UnicodeString& path) {
  auto* c = dynamic_cast<TCollection*>(obj);
  if (!c) InvalidValue();
  c->BeginUpdate();
  TUpdateGuard guard{c};
  c->Clear();
  for (size_t i = 0; i < v.Items.size(); ++i) {
    TCollectionItem* it = c->Add();
    ReadProps(it, v.Items[i].Props, path + u"[" + IntToStr(int(i)) + u"]");
  }
}

void TReader::ResolveReferences() {
  // A plain name means the root or a component it owns. A dotted one starts from the root or
  // another global root and descends one owner level per segment; any missing step ends the walk
  // with nullptr.
  auto resolve = [this](const UnicodeString& ref) -> TComponent* {
    size_t dot = ref.find(u'.');
    if (dot == UnicodeString::npos) {
      if (SameText(FRoot->Name(), ref)) return FRoot;
      return FRoot->FindComponent(ref);
    }
    UnicodeString head = ref.substr(0, dot);
    TComponent* r = SameText(FRoot->Name(), head) ? FRoot : FindGlobalComponent(head);
    size_t start = dot + 1;
    while (r) {
      size_t next = ref.find(u'.', start);
      r = r->FindComponent(ref.substr(start, next == UnicodeString::npos ? UnicodeString::npos : next - start));
      if (next == UnicodeString::npos) break;
      start = next + 1;
    }
    return r;
  };
  std::vector<TFixup> fixups;
  fixups.swap(FFixups);
  for (const TFixup& f : fixups) {
    TComponent* target = resolve(f.Reference);
    if (!target) {
      // A missing target is no error: it is listed so that the caller can retry it, for example
      // once the other form exists.
      FUnresolved.push_back({f.Instance, f.Name, f.Reference});
      continue;
    }
    try {
      f.Prop->Set(f.Instance, Variant(static_cast<TObject*>(target)));
    } catch (const Exception& e) {
      UnicodeString msg = u"Error reading " + f.Name + u": " + e.Message();
      bool handled = false;
      if (OnError) OnError(*this, msg, handled);
      if (!handled) throw EReadError(msg);
    }
  }
}

// Called back from DefineProperties. Names other than the one sought pass through, and the first
// match wins. Without a ReadData the value counts as found and is dropped.
void TReader::DefineProperty(const UnicodeString& Name, TValueReader ReadData, TValueWriter, bool) {
  if (FPropFound || !FPropValue || !SameText(Name, FPropName)) return;
  FPropFound = true;
  if (ReadData) ReadData(*FPropValue);
}

void TReader::DefineBinaryProperty(const UnicodeString& Name, TStreamProc ReadData, TStreamProc, bool) {
  if (FPropFound || !FPropValue || !SameText(Name, FPropName)) return;
  FPropFound = true;
  if (FPropValue->Type != vaBinary) InvalidValue();
  if (!ReadData) return;
  TMemoryStream m;
  if (!FPropValue->Binary.empty()) m.WriteBuffer(FPropValue->Binary.data(), int64_t(FPropValue->Binary.size()));
  // Writing left the position at the end, so it goes back to the start for ReadData.
  m.SetPosition(0);
  ReadData(m);
}

void TReader::DefineCollectionProperty(const UnicodeString& Name, TCollection& Collection, bool) {
  if (FPropFound || !FPropValue || !SameText(Name, FPropName)) return;
  FPropFound = true;
  if (FPropValue->Type != vaCollection) InvalidValue();
  ReadCollection(&Collection, *FPropValue, Name);
}

// ---- TWriter ----

TWriter::TWriter() = default;

TWriter::~TWriter() {
  for (auto& [c, o] : FPristine)
    if (o) o->Free();
}

// Gives the default instance that property values are compared with, created once per class
// without an owner and freed by the destructor. A class that has no factory, or whose constructor
// raises, is cached as nullptr; its values are then written without comparison.
TObject* TWriter::Pristine(TClass c) {
  auto it = FPristine.find(c);
  if (it != FPristine.end()) return it->second;
  TObject* o = nullptr;
  if (c->HasFactory()) {
    try {
      o = c->Create(nullptr);
    } catch (const Exception&) {
      o = nullptr;
    }
  }
  FPristine[c] = o;
  return o;
}

TFormObject TWriter::WriteRootComponent(TComponent* Root) {
  FRoot = Root;
  return WriteComponent(Root);
}

// Builds the form that ResolveReferences understands: "Table1" inside the root, "Form2.Table1" for
// a component of another named owner. An empty result makes the caller leave the reference out.
UnicodeString TWriter::ReferenceName(TComponent* c) const {
  if (c->Name().empty()) return {};
  if (c == FRoot || c->Owner() == FRoot) return c->Name();
  if (c->Owner() && !c->Owner()->Name().empty()) return c->Owner()->Name() + u"." + c->Name();
  return c->Name();
}

TFormObject TWriter::WriteComponent(TComponent* c) {
  TFormObject o;
  o.ClassName = c->ClassName();
  o.Name = c->Name();
  WriteProps(c, Pristine(c->ClassType()), u"", o.Props, 0);
  std::vector<TComponent*> kids;
  // Only the root lists its parentless components, since no parent would report them through
  // GetChildren. A component that is not TStreamable counts as parentless.
  if (c == FRoot)
    for (int i = 0; i < c->ComponentCount(); ++i) {
      TComponent* k = c->Components(i);
      auto* s = dynamic_cast<TStreamable*>(k);
      if (!s || !s->HasParent()) kids.push_back(k);
    }
  if (auto* s = dynamic_cast<TStreamable*>(c))
    s->GetChildren(
        [&](TComponent* k) {
          // Components with another owner are left out, and one already collected is not written
          // twice.
          if (k->Owner() == FRoot && std::find(kids.begin(), kids.end(), k) == kids.end()) kids.push_back(k);
        },
        FRoot);
  for (TComponent* k : kids) o.Children.push_back(WriteComponent(k));
  return o;
}

namespace {

// Values of different Variant types, or that cannot be compared, count as different, so in doubt
// the property is written.
bool SameValue(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) return false;
  try {
    return a == b;
  } catch (const Exception&) {
    return false;
  }
}

bool SameLines(const TStrings& a, const TStrings& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.Strings(i) != b.Strings(i)) return false;
  return true;
}

}  // namespace

// Appends the differing properties of one object to out, with nested objects flattened under a
// dotted prefix. Depth counts nesting through objects and collections; beyond 16 nothing more is
// written, which ends cycles of objects that refer to each other.
void TWriter::WriteProps(TObject* obj, TObject* pristine, const UnicodeString& prefix, std::vector<TFormProperty>& out,
                         int depth) {
  if (depth > 16) return;
  TClass cls = obj->ClassType();
  std::vector<TClass> chain;
  for (TClass k = cls; k; k = k->ClassParent()) chain.push_back(k);
  // Ancestors come first, so inherited properties precede those a descendant adds.
  std::reverse(chain.begin(), chain.end());
  for (TClass k : chain) {
    for (const TPropInfo& p : k->OwnProperties()) {
      // A property redeclared in a descendant has several records in the chain; only the one that
      // lookup by name finds is used, so it is written once and with the latest settings.
      if (cls->FindProperty(p.Name) != &p) continue;
      // A component's name has its own field in the tree, so it is not repeated as a property.
      if (depth == 0 && SameText(p.Name, u"Name") && dynamic_cast<TComponent*>(obj)) continue;
      if (!p.IsStored(obj)) continue;
      Variant v;
      try {
        v = p.Get(obj);
      } catch (const Exception&) {
        continue;
      }
      if (p.Kind == tkClass) {
        TObject* sub = ObjectOf(v);
        TObject* psub = nullptr;
        if (pristine) {
          try {
            psub = ObjectOf(p.Get(pristine));
          } catch (const Exception&) {
          }
        }
        if (!sub) {
          // Nil is written only if a default instance has an object there; otherwise nil is what a
          // new component starts with anyway.
          if (psub && p.Set) out.push_back({prefix + p.Name, {TFormValue::Of(vaNil)}});
          continue;
        }
        // A component is written as a reference by name, not as nested content, and without
        // comparison with the default instance.
        if (auto* comp = dynamic_cast<TComponent*>(sub)) {
          if (!p.Set) continue;
          UnicodeString n = ReferenceName(comp);
          if (!n.empty()) out.push_back({prefix + p.Name, {TFormValue::Ident(n)}});
          continue;
        }
        if (auto* coll = dynamic_cast<TCollection*>(sub)) {
          auto* pc = dynamic_cast<TCollection*>(psub);
          // An empty collection is still written when the default has items, because reading it
          // back clears those.
          if (coll->Count() == 0 && (!pc || pc->Count() == 0)) continue;
          out.push_back({prefix + p.Name, {CollectionValue(*coll, depth + 1)}});
          continue;
        }
        if (auto* strs = dynamic_cast<TStrings*>(sub)) {
          auto* ps = dynamic_cast<TStrings*>(psub);
          if (ps ? SameLines(*strs, *ps) : strs->Count() == 0) continue;
          TFormValue lv = TFormValue::Of(vaList);
          for (int i = 0; i < strs->Count(); ++i) lv.List.push_back(TFormValue::String(strs->Strings(i)));
          // The ".Strings" suffix is what ReadProperty looks for to fill a string list.
          out.push_back({prefix + p.Name + u".Strings", {std::move(lv)}});
          continue;
        }
        if (sub == obj) continue;
        WriteProps(sub, psub, prefix + p.Name + u".", out, depth + 1);
        continue;
      }
      // This comes after the object kinds on purpose: a read-only object property such as a nested
      // settings object can still have its own properties written.
      if (p.IsReadOnly()) continue;
      if (pristine) {
        try {
          if (SameValue(v, p.Get(pristine))) continue;
        } catch (const Exception&) {
        }
      }
      TFormValue fv;
      if (ValueOf(obj, p, v, fv)) out.push_back({prefix + p.Name, {std::move(fv)}});
    }
  }
  if (OnGetMethodName)
    for (const TEventInfo* e : cls->GetEventList()) {
      UnicodeString m = OnGetMethodName(obj, *e);
      if (!m.empty()) out.push_back({prefix + e->Name, {TFormValue::Ident(m)}});
    }
  if (auto* s = dynamic_cast<TStreamable*>(obj)) {
    // Saved and restored because writing a defined collection runs WriteProps again for its items,
    // which may redirect the output in turn.
    std::vector<TFormProperty>* savedOut = FDefineOut;
    UnicodeString savedPrefix = FDefinePrefix;
    FDefineOut = &out;
    FDefinePrefix = prefix;
    try {
      s->DefineProperties(*this);
    } catch (...) {
      FDefineOut = savedOut;
      FDefinePrefix = savedPrefix;
      throw;
    }
    FDefineOut = savedOut;
    FDefinePrefix = savedPrefix;
  }
}

// Chooses the stream form of a value, preferring names to numbers where the type has them. False
// means the property is left out, as for an empty Variant or a kind with no stream form.
bool TWriter::ValueOf(TObject*, const TPropInfo& p, const Variant& v, TFormValue& out) {
  switch (p.Kind) {
    case tkInteger: {
      int32_t i = v.AsInteger();
      UnicodeString id;
      if (!p.TypeName.empty() && IntToIdent(p.TypeName, i, id)) out = TFormValue::Ident(id);
      else out = TFormValue::Integer(i);
      return true;
    }
    case tkInt64: out = TFormValue::Integer(v.AsInt64()); return true;
    case tkEnumeration: {
      if (IsBooleanProp(p) || v.VarType() == varBoolean) {
        out = TFormValue::Boolean(v.AsBoolean());
        return true;
      }
      UnicodeString n = GetEnumName(p.TypeName, v.AsInteger());
      // An ordinal without a registered name is written as a number, which SetPublished accepts as
      // well.
      out = n.empty() ? TFormValue::Integer(v.AsInteger()) : TFormValue::Ident(n);
      return true;
    }
    case tkSet: {
      uint32_t bits = uint32_t(v.AsInt64());
      if (FindTypeNames(p.TypeName)) {
        out = TFormValue::Of(vaSet);
        out.Names = SetToNames(p.TypeName, bits);
      } else {
        out = TFormValue::Integer(bits);
      }
      return true;
    }
    case tkFloat:
      if (SameText(p.TypeName, u"Currency")) {
        out = TFormValue::Of(vaCurrency);
        out.Int = v.AsCurrency().Value;
      } else {
        out = TFormValue::Of(IsDateType(p.TypeName) || v.VarType() == varDate ? vaDate : vaDouble);
        out.Float = v.AsDouble();
      }
      return true;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
    case tkChar:
    case tkWChar: out = TFormValue::String(v.AsString()); return true;
    case tkVariant:
      switch (v.VarType()) {
        case varEmpty: return false;
        case varNull: out = TFormValue::Of(vaNull); return true;
        case varBoolean: out = TFormValue::Boolean(v.AsBoolean()); return true;
        case varSingle:
        case varDouble:
          out = TFormValue::Of(vaDouble);
          out.Float = v.AsDouble();
          return true;
        case varCurrency:
          out = TFormValue::Of(vaCurrency);
          out.Int = v.AsCurrency().Value;
          return true;
        case varDate:
          out = TFormValue::Of(vaDate);
          out.Float = v.AsDouble();
          return true;
        case varUString:
        case varString: out = TFormValue::String(v.AsString()); return true;
        default:
          // Remaining Variant types are tried as integers, and left out if they do not convert.
          try {
            out = TFormValue::Integer(v.AsInt64());
            return true;
          } catch (const Exception&) {
            return false;
          }
      }
    default: return false;
  }
}

// Each item is written against the default instance of its own class. An item without differences
// still gets an empty entry, so the number and order of items survive.
TFormValue TWriter::CollectionValue(TCollection& Collection, int depth) {
  TFormValue cv = TFormValue::Of(vaCollection);
  for (int i = 0; i < Collection.Count(); ++i) {
    TCollectionItem* item = Collection.Items(i);
    TFormItem fi;
    WriteProps(item, Pristine(item->ClassType()), u"", fi.Props, depth);
    cv.Items.push_back(std::move(fi));
  }
  return cv;
}

void TWriter::DefineCollectionProperty(const UnicodeString& Name, TCollection& Collection, bool HasData) {
  if (!HasData || !FDefineOut) return;
  FDefineOut->push_back({FDefinePrefix + Name, {CollectionValue(Collection, 1)}});
}

void TWriter::DefineProperty(const UnicodeString& Name, TValueReader, TValueWriter WriteData, bool HasData) {
  if (!HasData || !WriteData || !FDefineOut) return;
  FDefineOut->push_back({FDefinePrefix + Name, {WriteData()}});
}

void TWriter::DefineBinaryProperty(const UnicodeString& Name, TStreamProc, TStreamProc WriteData, bool HasData) {
  if (!HasData || !WriteData || !FDefineOut) return;
  TMemoryStream m;
  WriteData(m);
  TFormValue v = TFormValue::Of(vaBinary);
  // The bytes are copied out, since the stream's memory ends with this method.
  v.Binary.assign(m.Memory(), m.Memory() + m.Size());
  FDefineOut->push_back({FDefinePrefix + Name, {std::move(v)}});
}

}  // namespace qd4
