// The root object class, class records and object handles.
//
// Every object class has a class record (TClassRecord, referred to as TClass):
// its name, its parent, a factory that makes an instance, and its published
// properties and events, which scripts read, write and bind through the record
// instead of compiled-in knowledge of the class.
//
// Every object has a non-zero 32-bit handle from the first time it is asked for
// (most objects never are, and so never touch the shared table) and gives it
// back when it is freed.  Scripts hold objects only as these handles; turning one
// back into an object (ObjectFromHandle, HandleToObject) checks that it is live
// and of the expected class and raises otherwise, so a wrong number coming from
// a script never reaches memory.
//
// A C++ class declares its record with QD4_DECLARE_CLASS in its body and
// defines it with QD4_IMPLEMENT_CLASS in its source file:
//
//   class TList : public TObject {
//     QD4_DECLARE_CLASS(TList, TObject)
//    public: ...
//   };
//   QD4_IMPLEMENT_CLASS(TList, TObject) { /* r.AddProperty(Published(...)) */ }
//
// Published.h builds properties from C++ members, Event.h events.  The record
// is built on first use (no static registration) and its members are added on
// the first look at them, so DescribeClass may name any class but must not look
// up the members of its own.  Records that scripts must find by name are put
// into the registry (RegisterClass) by the library's init function.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TObject;
class TComponent;
class TClassRecord;

// A class reference: the address of a class record, which lives as long as the process.
using TClass = const TClassRecord*;

// Script-visible object handle; 0 is nil.  Handles are positive 31-bit numbers so
// they survive a round trip through a script's signed Integer.
using TObjectHandle = int32_t;

// Kinds of published properties, as the type information of the platform names them.
enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString
};

// A published property.  Get and Set see the instance as a TObject of the record's
// class (or a descendant).  A property without Set is read-only.
struct TPropInfo {
  using TGetter = std::function<Variant(TObject*)>;
  using TSetter = std::function<void(TObject*, const Variant&)>;

  UnicodeString Name;
  TTypeKind Kind = tkUnknown;
  UnicodeString TypeName;  // enumeration, set or class name; empty for plain kinds
  TGetter Get;
  TSetter Set;
  // Whether form streams hold the property of this object; empty for always.
  // A property that scripts reach but forms never hold (a field's current
  // value, a dataset's record number) answers false: the form writer leaves
  // it out.
  std::function<bool(TObject*)> Stored;
  // Get and Set without their check of the instance's class, for a caller
  // that has made sure the instance is of class UncheckedFor (its record at
  // or below it); empty where the property has none (UncheckedFor nil).
  TClass UncheckedFor = nullptr;
  TGetter UncheckedGet;
  TSetter UncheckedSet;

  bool IsStored(TObject* o) const { return !Stored || Stored(o); }

  bool IsReadOnly() const { return !Set; }
};

// A published event (a method-pointer property).  Set receives a std::any that holds
// the event's own delegate type (TEvent<...>, Event.h) or is empty to clear the
// event; a delegate of another type raises EInvalidCast.  Data answers the data
// pointer of the bound delegate (nullptr when none), so an adapter can tell whether
// the event still points at it before detaching itself.  An adapter that may
// outlive the object keeps the object's handle and detaches only while
// IsLiveHandle says the object is still there.
struct TEventInfo {
  using TSetter = std::function<void(TObject*, const std::any&)>;
  using TDataGetter = std::function<const void*(TObject*)>;

  UnicodeString Name;
  UnicodeString TypeName;  // e.g. "TNotifyEvent"
  TSetter Set;
  TDataGetter Data;
};

// The class record.  Records of C++ classes are built by QD4_IMPLEMENT_CLASS;
// records of classes declared as data by TGenericComponent (GenericComponent.h).
class TClassRecord {
 public:
  // Makes a new instance; AOwner is used by components and ignored by other objects.
  using TFactory = std::function<TObject*(TComponent* AOwner)>;
  // The factory of a class made with (owner) or (): a plain function, called
  // without the std::function's indirection (default fields are made at
  // every open of a dataset).
  using TMake = TObject* (*)(TComponent* AOwner);
  // Adds the published members; run once, on the first look at them, so that it
  // may name any class (its own included) without an initialisation cycle.
  using TDescribe = void (*)(TClassRecord& r);

  TClassRecord(UnicodeString name, TClass parent, TFactory factory = nullptr, TDescribe describe = nullptr);
  TClassRecord(UnicodeString name, TClass parent, TMake make, TDescribe describe);
  TClassRecord(const TClassRecord&) = delete;
  TClassRecord& operator=(const TClassRecord&) = delete;

  const UnicodeString& ClassName() const { return FName; }
  TClass ClassParent() const { return FParent; }
  // True for this class and every descendant of it; false for nullptr.
  bool InheritsFrom(TClass AClass) const {
    for (TClass c = this; c; c = c->FParent)
      if (c == AClass) return true;
    return false;
  }
  bool HasFactory() const { return static_cast<bool>(FFactory); }
  // Raises EInvalidOperation for a class that cannot be instantiated (abstract).
  TObject* Create(TComponent* AOwner = nullptr) const { return FMake ? FMake(AOwner) : CreateByFactory(AOwner); }

  // Own members, in declaration order.  Names are unique within a class; adding a
  // name that the class already declares raises EArgumentException.
  void AddProperty(TPropInfo info);
  void AddEvent(TEventInfo info);
  const std::vector<TPropInfo>& OwnProperties() const {
    Describe();
    return FProps;
  }
  const std::vector<TEventInfo>& OwnEvents() const {
    Describe();
    return FEvents;
  }

  // Lookup through the chain of parents, without regard to case; nullptr when absent.
  // A descendant's member hides an ancestor's member of the same name.
  const TPropInfo* FindProperty(UnicodeStringView name) const;
  const TEventInfo* FindEvent(UnicodeStringView name) const;
  // Every published property of the class and its ancestors, sorted by name
  // (case-insensitive), hidden ancestor members left out.
  std::vector<const TPropInfo*> GetPropList() const;
  std::vector<const TEventInfo*> GetEventList() const;

 private:
  void Describe() const;
  TObject* CreateByFactory(TComponent* AOwner) const;

  UnicodeString FName;
  TClass FParent;
  TMake FMake = nullptr;
  TFactory FFactory;
  TDescribe FDescribe;
  mutable std::once_flag FDescribed;
  std::vector<TPropInfo> FProps;
  std::vector<TEventInfo> FEvents;
};

namespace detail {
// Live objects, counted apart from the handle table (objects that were never
// asked for a handle are not in it).
extern std::atomic<size_t> GLiveObjects;
// Set once the handle table exists (it installs the variant hooks, before any
// object can reach a variant); the first object makes it.
extern std::atomic<bool> GHandlesMade;
void MakeHandles();
void ReleaseHandle(TObjectHandle h);
}  // namespace detail

// The root of every object class.  Objects are identities: they cannot be copied.
// The constructor and destructor are inline: every field of a dataset is made
// and freed at each open and close.
class TObject {
 public:
  TObject() {
    if (!detail::GHandlesMade.load(std::memory_order_acquire)) detail::MakeHandles();
    detail::GLiveObjects.fetch_add(1, std::memory_order_relaxed);
  }
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() {
    if (TObjectHandle h = FHandle.load(std::memory_order_acquire)) detail::ReleaseHandle(h);
    detail::GLiveObjects.fetch_sub(1, std::memory_order_relaxed);
  }

  using TClassRecordOf = TObject;
  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const UnicodeString& ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(TClass AClass) const { return ClassType()->InheritsFrom(AClass); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }

  // Live handle of this object: non-zero, unique among live objects, and not
  // handed out again for a long time after the object is freed.
  // Taken on the first call, which may come from any thread.
  TObjectHandle Handle() const {
    TObjectHandle h = FHandle.load(std::memory_order_acquire);
    return h ? h : AcquireHandle();
  }

  // Called by Free before the destructors run, while the object is still whole.
  // (Out of line: the class's vtable is emitted with it.)
  virtual void BeforeDestruction();
  // Destroys a heap object made with new (or a factory): BeforeDestruction, then delete.
  void Free();

 private:
  TObjectHandle AcquireHandle() const;

  mutable std::atomic<TObjectHandle> FHandle{0};
};

// Frees the object (if any) and sets the pointer to nullptr first, so the object's
// destructor never sees itself through it.
template <class T>
void FreeAndNil(T*& obj) {
  T* o = obj;
  obj = nullptr;
  if (o) o->Free();
}

// Safe access to objects by handle.
// ObjectFromHandle: raises EInvalidPointer for 0 ("Object reference is nil") and for
// a handle that is not live ("Invalid object handle %d"), EInvalidCast when the
// object is not of the expected class.  ObjectOrNil is the same but answers nullptr
// for 0.  A handle is valid only while its object lives: a caller that frees objects
// from another thread must synchronise with its own users.
TObject* ObjectFromHandle(TObjectHandle h);
TObject* HandleToObject(TObjectHandle h, TClass expected);
TObject* ObjectOrNil(TObjectHandle h, TClass expected = nullptr);
bool IsLiveHandle(TObjectHandle h);
// The handle of the live object at address p, 0 when p is nil or no live
// object that has taken a handle.  For pointers kept in untyped containers
// (a list's items): p is compared, never read, so a freed object gives 0.
TObjectHandle LiveHandleOf(const void* p);
template <class T>
T* ObjectFromHandle(TObjectHandle h);
template <class T>
T* ObjectOrNil(TObjectHandle h);
// Handle of obj, 0 for nullptr.
inline TObjectHandle ObjectToHandle(const TObject* obj) { return obj ? obj->Handle() : 0; }
// Number of live objects (diagnostics and tests).
size_t LiveObjectCount();

// Class registry: records that scripts and stored forms find by name.  Names are
// compared without regard to case.  Thread-safe.
// RegisterClass: registering the same record again does nothing; another record of
// a name already registered raises EArgumentException ("Class %s already registered").
void RegisterClass(TClass AClass);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass AClass);
// GetClass answers nullptr for an unknown name; FindClass raises EClassNotFound
// ("Class %s not found").
TClass GetClass(UnicodeStringView name);
TClass FindClass(UnicodeStringView name);
// Registration that waits for the registries' first use: Fill runs (once, in
// the order given, on the thread that first needs it) before the class
// registry is next read or the type-name tables (TypeNames.h) are next read
// or written.  A library's start-up names hundreds of classes and types that
// most programs never look up by name; deferred, their records are not even
// made.  A record that RegisterClass adds directly is there at once (a name
// that a waiting fill takes as well raises when the fill runs).
void RegisterLater(void (*Fill)());
// Runs the registrations still waiting; the registries call it first.
void RunLaterRegistrations();

// Raised for a class-reference mismatch: "Invalid class typecast: %s is not a %s".
[[noreturn]] void RaiseInvalidCast(TClass actual, TClass expected);

namespace detail {
// The factory a class gets by default: an instance made with (owner) for components,
// with () for other default-constructible classes, none for abstract classes.
template <class T>
TClassRecord::TMake DefaultMake() {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_constructible_v<T, TComponent*>) {
    return [](TComponent* owner) -> TObject* { return new T(owner); };
  } else if constexpr (std::is_default_constructible_v<T>) {
    return [](TComponent*) -> TObject* { return new T(); };
  } else {
    return nullptr;
  }
}
template <class T>
TClassRecord::TFactory DefaultFactory() {
  if (TClassRecord::TMake make = DefaultMake<T>()) return make;
  return nullptr;
}

// True for a class that declares its own record (QD4_DECLARE_CLASS in its own
// body, not only an ancestor's): its objects answer a ClassType at or below
// T::StaticClass(), and QD4_IMPLEMENT_CLASS checks that the record's parent is
// a C++ base, so the record chain is the C++ inheritance.
template <class T>
concept HasOwnClassRecord = requires {
  typename T::TClassRecordOf;
  requires std::is_same_v<typename T::TClassRecordOf, T>;
};

// The object as a T, raising EInvalidCast when it is none.  A class with its
// own record is checked by walking the object's record chain (a few loads,
// where dynamic_cast compares type names along the C++ hierarchy, as much as
// the rest of a script's property access); other classes by dynamic_cast.
template <class T>
T* CheckedCast(TObject* obj) {
  if (!obj) return nullptr;
  if constexpr (HasOwnClassRecord<T>) {
    if (obj->ClassType()->InheritsFrom(T::StaticClass())) return static_cast<T*>(obj);
  } else if (T* t = dynamic_cast<T*>(obj)) {
    return t;
  }
  RaiseInvalidCast(obj->ClassType(), T::StaticClass());
}

// The object a script value names: an object value, or a handle (0 and Empty are
// nil); a handle that is not live raises as ObjectFromHandle does.
TObject* VariantToObject(const Variant& v);

template <class T>
T& SelfAs(TObject* obj) {
  T* t = CheckedCast<T>(obj);
  if (!t) throw EInvalidPointer(u"Object reference is nil");
  return *t;
}
}  // namespace detail

template <class T>
T* ObjectFromHandle(TObjectHandle h) {
  return detail::CheckedCast<T>(ObjectFromHandle(h));
}

template <class T>
T* ObjectOrNil(TObjectHandle h) {
  return h == 0 ? nullptr : ObjectFromHandle<T>(h);
}

}  // namespace qd4

// In the class body: the class's record accessors and `inherited`.
#define QD4_DECLARE_CLASS(Name, Parent)                              \
 public:                                                             \
  using inherited = Parent;                                          \
  using TClassRecordOf = Name;                                       \
  static ::qd4::TClass StaticClass();                                \
  ::qd4::TClass ClassType() const override { return StaticClass(); } \
                                                                     \
 private:                                                            \
  static void DescribeClass(::qd4::TClassRecord& r);                 \
                                                                     \
 public:

// In the source file, followed by the body of DescribeClass (which adds the
// published members to `r`): defines the record, built on first use and never
// freed (objects with static storage may use it at exit).
#define QD4_IMPLEMENT_CLASS(Name, Parent)                                                                              \
  static_assert(std::is_base_of_v<Parent, Name>, #Name "'s record names a parent it does not derive from");            \
  ::qd4::TClass Name::StaticClass() {                                                                                  \
    static const ::qd4::TClassRecord* rec =                                                                            \
        new ::qd4::TClassRecord(u## #Name, Parent::StaticClass(), ::qd4::detail::DefaultMake<Name>(), &DescribeClass); \
    return rec;                                                                                                        \
  }                                                                                                                    \
  void Name::DescribeClass([[maybe_unused]] ::qd4::TClassRecord& r)
