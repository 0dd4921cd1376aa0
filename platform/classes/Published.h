// Published properties built from C++ members, for a class record's DescribeClass.
//
//   QD4_IMPLEMENT_CLASS(TComponent, TPersistent) {
//     r.AddProperty(Published(u"Name", &TComponent::Name, &TComponent::SetName));
//     r.AddProperty(Published(u"Count", &TMine::FCount));          // a field, read-write
//     r.AddProperty(Published(u"Size", &TMine::Size, nullptr));     // read-only
//   }
//
// The getter may be a const method answering V or const V&, or a field; the
// setter a method taking V or const V&, a field, or nullptr (read-only).  The kind
// follows from V unless given:
//   bool -> tkEnumeration "Boolean";  char16_t -> tkWChar;  enums -> tkEnumeration
//   (pass the type name);  integers up to 32 bits -> tkInteger;  64-bit -> tkInt64;
//   floating -> tkFloat;  Currency -> tkFloat "Currency";  UnicodeString ->
//   tkUString;  AnsiString -> tkLString;  Variant -> tkVariant;  a pointer to an
//   object class -> tkClass with that class's name.
// Values cross as Variants by the script conventions: an object as an object
// value (its handle when taken as an integer); a written object may come as an
// object value or a handle, which is checked (ObjectFromHandle) before use.
// Conversion failures raise the variant errors; a wrong object class EInvalidCast.
#pragma once

#include <functional>
#include <type_traits>

#include "platform/classes/Object.h"

namespace qd4 {

namespace detail {

template <class M>
struct TMemberClass;
template <class R, class C>
struct TMemberClass<R C::*> {
  using Type = C;
};

template <class V>
constexpr bool IsObjectPointer = std::is_pointer_v<V>&& std::is_base_of_v<TObject, std::remove_pointer_t<V>>;

template <class V>
Variant ToVariant(const V& v) {
  if constexpr (std::is_same_v<V, Variant>) return v;
  else if constexpr (std::is_same_v<V, char16_t>) return Variant(UnicodeString(1, v));
  else if constexpr (std::is_enum_v<V>) return Variant(static_cast<int>(v));
  else if constexpr (IsObjectPointer<V>) return Variant(const_cast<TObject*>(static_cast<const TObject*>(v)));
  else return Variant(v);
}

template <class V>
V FromVariant(const Variant& v) {
  if constexpr (std::is_same_v<V, Variant>) return v;
  else if constexpr (std::is_same_v<V, bool>) return v.AsBoolean();
  else if constexpr (std::is_same_v<V, char16_t>) {
    UnicodeString s = v.AsString();
    return s.empty() ? u'\0' : s[0];
  } else if constexpr (std::is_enum_v<V>) return static_cast<V>(v.AsInteger());
  else if constexpr (std::is_integral_v<V>) {
    // Through the variant's own range checks for the exact width; a value
    // already of that kind needs none.
    constexpr TVarType t = std::is_signed_v<V> ? (sizeof(V) == 1   ? varShortInt
                                                  : sizeof(V) == 2 ? varSmallint
                                                  : sizeof(V) == 4 ? varInteger
                                                                   : varInt64)
                                               : (sizeof(V) == 1   ? varByte
                                                  : sizeof(V) == 2 ? varWord
                                                  : sizeof(V) == 4 ? varLongWord
                                                                   : varUInt64);
    if constexpr (t == varInteger || t == varInt64)
      if (v.VarType() == t) return static_cast<V>(v.AsInt64());
    if constexpr (std::is_signed_v<V>) return static_cast<V>(VarAsType(v, t).AsInt64());
    else return static_cast<V>(VarAsType(v, t).AsUInt64());
  } else if constexpr (std::is_floating_point_v<V>) return static_cast<V>(v.AsDouble());
  else if constexpr (std::is_same_v<V, Currency>) return v.AsCurrency();
  else if constexpr (std::is_same_v<V, UnicodeString>) return v.AsString();
  else if constexpr (std::is_same_v<V, AnsiString>) return v.AsAnsiString();
  else if constexpr (IsObjectPointer<V>) return CheckedCast<std::remove_pointer_t<V>>(VariantToObject(v));
  else static_assert(sizeof(V) == 0, "no script conversion for this property type");
}

template <class V>
void DeduceKind(TTypeKind& kind, UnicodeString& typeName) {
  TTypeKind k;
  UnicodeString n;
  if constexpr (std::is_same_v<V, bool>) k = tkEnumeration, n = u"Boolean";
  else if constexpr (std::is_same_v<V, char16_t>) k = tkWChar;
  else if constexpr (std::is_enum_v<V>) k = tkEnumeration;
  else if constexpr (std::is_integral_v<V>) k = sizeof(V) > 4 ? tkInt64 : tkInteger;
  else if constexpr (std::is_floating_point_v<V>) k = tkFloat;
  else if constexpr (std::is_same_v<V, Currency>) k = tkFloat, n = u"Currency";
  else if constexpr (std::is_same_v<V, UnicodeString>) k = tkUString;
  else if constexpr (std::is_same_v<V, AnsiString>) k = tkLString;
  else if constexpr (std::is_same_v<V, Variant>) k = tkVariant;
  else if constexpr (IsObjectPointer<V>) k = tkClass, n = std::remove_pointer_t<V>::StaticClass()->ClassName();
  else static_assert(sizeof(V) == 0, "no property kind for this type");
  if (kind == tkUnknown) kind = k;
  if (typeName.empty()) typeName = std::move(n);
}

}  // namespace detail

template <class G, class S>
TPropInfo Published(UnicodeString name, G get, S set, TTypeKind kind = tkUnknown, UnicodeString typeName = {}) {
  using T = typename detail::TMemberClass<G>::Type;
  using V = std::remove_cvref_t<std::invoke_result_t<G, T&>>;
  TPropInfo p;
  p.Name = std::move(name);
  detail::DeduceKind<V>(kind, typeName);
  p.Kind = kind;
  p.TypeName = std::move(typeName);
  p.Get = [get](TObject* o) { return detail::ToVariant<V>(std::invoke(get, detail::SelfAs<T>(o))); };
  // A class with its own record is what its record chain says (CheckedCast),
  // so an instance known to be at or below T's record is a T.
  constexpr bool unchecked = detail::HasOwnClassRecord<T>;
  if constexpr (unchecked) {
    p.UncheckedFor = T::StaticClass();
    p.UncheckedGet = [get](TObject* o) { return detail::ToVariant<V>(std::invoke(get, *static_cast<T*>(o))); };
  }
  if constexpr (!std::is_null_pointer_v<S>) {
    using TS = typename detail::TMemberClass<S>::Type;
    p.Set = [set](TObject* o, const Variant& v) {
      V value = detail::FromVariant<V>(v);
      if constexpr (std::is_member_function_pointer_v<S>) std::invoke(set, detail::SelfAs<TS>(o), std::move(value));
      else std::invoke(set, detail::SelfAs<TS>(o)) = std::move(value);
    };
    if constexpr (unchecked && std::is_base_of_v<TS, T>) {
      p.UncheckedSet = [set](TObject* o, const Variant& v) {
        V value = detail::FromVariant<V>(v);
        if constexpr (std::is_member_function_pointer_v<S>) std::invoke(set, *static_cast<T*>(o), std::move(value));
        else std::invoke(set, *static_cast<T*>(o)) = std::move(value);
      };
    }
  }
  return p;
}

// A read-write field.
template <class C, class V>
requires std::is_member_object_pointer_v<V C::*> TPropInfo Published(UnicodeString name, V C::*field,
                                                                     TTypeKind kind = tkUnknown,
                                                                     UnicodeString typeName = {}) {
  return Published(std::move(name), field, field, kind, std::move(typeName));
}

// A property that the form writer leaves out (TPropInfo::Stored).
inline TPropInfo NotStored(TPropInfo p) {
  p.Stored = [](TObject*) { return false; };
  return p;
}
// A property that the form writer holds only while When answers true.
template <class T, class F>
TPropInfo StoredWhen(TPropInfo p, F When) {
  p.Stored = [When](TObject* o) { return When(detail::SelfAs<T>(o)); };
  return p;
}

}  // namespace qd4
