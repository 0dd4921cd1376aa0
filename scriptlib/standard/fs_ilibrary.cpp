/*
 * Turns declaration tables into registered script members. fsAddClass makes the class symbol and
 * passes its table to fsAddMembers, which wraps each row's plain function pointers in the closures
 * the engine takes. The remaining functions add constants, or serve handlers at call time by
 * converting object arguments and stored pointers and settling which instance a constructor works
 * on.
 */
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

// ".GET" and ".SET" differ in their first letter.
bool IsWrite(const UnicodeString& name) { return name.size() >= 4 && name[name.size() - 3] == u'S'; }

TfsCallMethodNewEvent Bind(TfsMemberCall call) {
  return [call](TObject* instance, TClass, const UnicodeString&, TfsMethodHelper* caller) {
    return call(instance, *caller);
  };
}

// One closure serves both directions of an indexed property and picks by the accessor name it is
// called with: the third character from the end is S in ITEMS.SET and G in ITEMS.GET.
TfsCallMethodNewEvent BindIndexed(TfsMemberCall read, TfsMemberCall write) {
  return [read, write](TObject* instance, TClass, const UnicodeString& name, TfsMethodHelper* caller) -> Variant {
    if (IsWrite(name)) {
      if (write) write(instance, *caller);
      return Variant(0);
    }
    return read(instance, *caller);
  };
}

}  // namespace

void fsAddMembers(TfsClassVariable* Class, std::span<const TfsMemberDecl> Members) {
  for (const TfsMemberDecl& m : Members) {
    switch (m.Kind) {
      case TfsMemberKind::Method: Class->AddMethod(m.Text, Bind(m.Call)); break;
      case TfsMemberKind::Constructor: Class->AddConstructor(m.Text, Bind(m.Call)); break;
      case TfsMemberKind::Property: {
        // The pointers are copied out of the row, so the closures hold them by value and do not
        // depend on the loop's reference m.
        TfsPropGet get = m.Get;
        TfsSetValueEvent set;
        if (TfsPropSet s = m.Set)
          set = [s](TObject* instance, TClass, const UnicodeString&, const Variant& v) { s(instance, v); };
        Class->AddProperty(
            m.Text, m.Type, [get](TObject* instance, TClass, const UnicodeString&) { return get(instance); },
            std::move(set));
        break;
      }
      case TfsMemberKind::IndexProperty:
        Class->AddIndexProperty(m.Text, m.Params, m.Type, BindIndexed(m.Call, m.Write), m.Write == nullptr);
        break;
      case TfsMemberKind::DefaultProperty:
        Class->AddDefaultProperty(m.Text, m.Params, m.Type, BindIndexed(m.Call, m.Write), m.Write == nullptr);
        break;
      case TfsMemberKind::Event: Class->AddEvent(m.Text, m.Event); break;
    }
  }
}

TfsClassVariable* fsAddClass(TfsScript* Script, const TfsClassDecl& Decl) {
  TfsClassVariable* c = Script->AddClass(Decl.Class(), Decl.Ancestor);
  if (c) fsAddMembers(c, Decl.Members);
  return c;
}

void fsAddConsts(TfsScript* Script, std::span<const TfsConstDecl> Consts) {
  for (const TfsConstDecl& c : Consts) {
    // Values that fit 32 bits become 32-bit variants and larger ones stay 64-bit: 2147483647 goes
    // in as int32_t, 2147483648 as int64_t.
    Variant v = c.Value >= INT32_MIN && c.Value <= INT32_MAX ? Variant(int32_t(c.Value)) : Variant(c.Value);
    Script->AddConst(c.Name, c.Type, v);
  }
}

TObject* fsArgObject(TfsMethodHelper& c, int i, TClass AClass) { return fsValueToObject(c.VParam(i), AClass); }

Variant fsPointerValue(const void* p, const char16_t* What) {
  if (!p) return Variant(0);
  if (TObjectHandle h = LiveHandleOf(p)) return Variant(int32_t(h));
  throw EInvalidPointer(UnicodeString(What) + u" is not a live object");
}

TClass fsNamedClass(TfsMethodHelper& c) {
  // The cast gives null when ParentRef is null or another kind of symbol; ClassRef of the call is
  // answered then.
  if (auto* named = dynamic_cast<TfsClassVariable*>(c.ParentRef)) return named->ClassRef;
  return c.ClassRef;
}

TObject& fsConstructed(TObject* Instance, TfsMethodHelper& c) {
  if (Instance) return *Instance;
  TClass named = fsNamedClass(c);
  throw EInvalidOperation(u"Cannot create an instance of class " +
                          (named ? named->ClassName() : UnicodeString(u"nil")));
}

}  // namespace qd4
