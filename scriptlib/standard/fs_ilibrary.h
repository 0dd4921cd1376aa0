// What the script library modules share: tables of class members that one
// registration loop walks, and the argument conversions of their handlers.
//
// A member's handler is a plain function of the instance and the call's
// arguments (TfsMethodHelper), bound to the member when it is registered, so
// a call dispatches on nothing.  The engine has checked the instance to be a
// live object of the registering class, or nil; fsSelf raises
// EInvalidPointer "Object reference is nil" for nil.
//
// Objects cross as handles.  An object argument is turned back into an
// object through the handle table with its class checked (fsArg), so a wrong
// or stale number raises EInvalidPointer or EInvalidCast in the script,
// never touches memory.  A pointer that comes back from untyped storage (a
// list's items, the objects of a string list's lines) becomes a script value
// only while it is a live object that has a handle (fsPointerValue).
#pragma once

#include <cstdint>
#include <span>

#include "platform/classes/Object.h"
#include "platform/rtl/Variant.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"

namespace qd4 {

using TfsMemberCall = Variant (*)(TObject* Instance, TfsMethodHelper& Caller);
using TfsPropGet = Variant (*)(TObject* Instance);
using TfsPropSet = void (*)(TObject* Instance, const Variant& Value);

enum class TfsMemberKind : uint8_t { Method, Constructor, Property, IndexProperty, DefaultProperty, Event };

// One member of a library class.  Text is the declaration of a method or
// constructor and the name of a property or event.  An indexed property reads
// through Call and writes through Write (its index arguments first, the value
// after them); a property without Set, or an indexed one without Write, is
// read-only.
struct TfsMemberDecl {
  TfsMemberKind Kind;
  const char16_t* Text;
  const char16_t* Params = nullptr;  // index types, comma text
  const char16_t* Type = nullptr;    // value type of a property
  TfsMemberCall Call = nullptr;
  TfsMemberCall Write = nullptr;
  TfsPropGet Get = nullptr;
  TfsPropSet Set = nullptr;
  TfsEventClass Event = nullptr;
};

constexpr TfsMemberDecl fsMethod(const char16_t* Syntax, TfsMemberCall Call) {
  return {TfsMemberKind::Method, Syntax, nullptr, nullptr, Call};
}
constexpr TfsMemberDecl fsConstructor(const char16_t* Syntax, TfsMemberCall Call) {
  return {TfsMemberKind::Constructor, Syntax, nullptr, nullptr, Call};
}
constexpr TfsMemberDecl fsProperty(const char16_t* Name, const char16_t* Type, TfsPropGet Get,
                                   TfsPropSet Set = nullptr) {
  return {TfsMemberKind::Property, Name, nullptr, Type, nullptr, nullptr, Get, Set};
}
constexpr TfsMemberDecl fsIndexProperty(const char16_t* Name, const char16_t* Params, const char16_t* Type,
                                        TfsMemberCall Read, TfsMemberCall Write = nullptr) {
  return {TfsMemberKind::IndexProperty, Name, Params, Type, Read, Write};
}
constexpr TfsMemberDecl fsDefaultProperty(const char16_t* Name, const char16_t* Params, const char16_t* Type,
                                          TfsMemberCall Read, TfsMemberCall Write = nullptr) {
  return {TfsMemberKind::DefaultProperty, Name, Params, Type, Read, Write};
}
// The write of an indexed property that scripts may assign to while its
// handler knows no such member: the assignment does nothing.
inline constexpr TfsMemberCall fsNoWrite = [](TObject*, TfsMethodHelper&) { return Variant(0); };
constexpr TfsMemberDecl fsEvent(const char16_t* Name, TfsEventClass Event) {
  return {TfsMemberKind::Event, Name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Event};
}

// A library class: its record, the ancestor name scripts see, its members.
struct TfsClassDecl {
  TClass (*Class)();
  const char16_t* Ancestor;
  std::span<const TfsMemberDecl> Members;
};

// Registers the class and, when this registration made its class symbol (the
// first registration of a name wins), its members; answers the symbol or nil.
TfsClassVariable* fsAddClass(TfsScript* Script, const TfsClassDecl& Decl);
// Adds members to a class symbol, in table order.
void fsAddMembers(TfsClassVariable* Class, std::span<const TfsMemberDecl> Members);

// A constant of a library: name, type name, value.
struct TfsConstDecl {
  const char16_t* Name;
  const char16_t* Type;
  int64_t Value;
};
void fsAddConsts(TfsScript* Script, std::span<const TfsConstDecl> Consts);

// ---- arguments ----

inline UnicodeString fsStr(TfsMethodHelper& c, int i) { return VarToStr(c.VParam(i)); }
inline int32_t fsInt(TfsMethodHelper& c, int i) { return c.VParam(i).AsInteger(); }
inline int64_t fsInt64(TfsMethodHelper& c, int i) { return c.VParam(i).AsInt64(); }
inline bool fsBool(TfsMethodHelper& c, int i) { return c.VParam(i).AsBoolean(); }
inline double fsFloat(TfsMethodHelper& c, int i) { return c.VParam(i).AsDouble(); }

// Argument i as an object of AClass (nil for 0, Null and Empty).
TObject* fsArgObject(TfsMethodHelper& c, int i, TClass AClass);
template <class T>
T* fsArg(TfsMethodHelper& c, int i) {
  return detail::CheckedCast<T>(fsArgObject(c, i, T::StaticClass()));
}
// The same, where nil is not allowed: raises EInvalidPointer "Object reference is nil".
template <class T>
T& fsArgRef(TfsMethodHelper& c, int i) {
  return detail::SelfAs<T>(fsArgObject(c, i, T::StaticClass()));
}
template <class T>
T& fsSelf(TObject* Instance) {
  return detail::SelfAs<T>(Instance);
}

// The script value of a pointer kept in untyped storage: 0 for nil, the
// handle of a live object; anything else raises EInvalidPointer
// "<What> is not a live object".
Variant fsPointerValue(const void* p, const char16_t* What);

// The class the script named before a constructor (TStringList in
// "TStringList.Create"), which may descend from the registering class.
TClass fsNamedClass(TfsMethodHelper& c);
// The instance a constructor initialises: the one the engine made, or, for a
// class the engine cannot make on its own (abstract, or made only from
// arguments), EInvalidOperation "Cannot create an instance of class <name>".
TObject& fsConstructed(TObject* Instance, TfsMethodHelper& c);

}  // namespace qd4
