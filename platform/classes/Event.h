// Events: method-pointer style delegates.
//
// A TEvent pairs the code to call with a data pointer that names who bound it
// (the object whose method it calls, or an adapter).  Whoever bound an event can
// later detach exactly its own binding: `if (ev.BoundTo(this)) ev.Clear();`.
// Calling an event with nothing bound does nothing and answers a default value.
#pragma once

#include <any>
#include <functional>
#include <utility>

#include "platform/classes/Object.h"

namespace qd4 {

template <class Sig>
class TEvent;

template <class R, class... A>
class TEvent<R(A...)> {
 public:
  using TCode = std::function<R(A...)>;

  TEvent() = default;
  TEvent(std::nullptr_t) {}
  // data may be nullptr for a free function; such a binding is never BoundTo anything.
  TEvent(TCode code, const void* data) : FCode(std::move(code)), FData(FCode ? data : nullptr) {}
  // Binds a method of obj; obj must outlive the binding (or detach itself).
  template <class T>
  TEvent(T* obj, R (T::*method)(A...))
      : FCode([obj, method](A... a) -> R { return (obj->*method)(std::forward<A>(a)...); }), FData(obj) {}

  bool Assigned() const { return static_cast<bool>(FCode); }
  explicit operator bool() const { return Assigned(); }
  const void* Data() const { return FData; }
  bool BoundTo(const void* data) const { return Assigned() && data && FData == data; }
  void Clear() {
    FCode = nullptr;
    FData = nullptr;
  }

  R operator()(A... a) const {
    if (!FCode) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    return FCode(std::forward<A>(a)...);
  }

 private:
  TCode FCode;
  const void* FData = nullptr;
};

using TNotifyEvent = TEvent<void(TObject* Sender)>;

namespace detail {
// What a published event's setter was given: empty clears, a TEvent<Sig>
// binds, anything else raises EInvalidCast.
template <class Sig>
TEvent<Sig> EventFromAny(const std::any& handler, const UnicodeString& typeName) {
  if (!handler.has_value()) return {};
  if (const auto* ev = std::any_cast<TEvent<Sig>>(&handler)) return *ev;
  throw EInvalidCast(u"Invalid event handler type for " + typeName);
}
}  // namespace detail

// A published event over a TEvent field of class T, for a class record's
// DescribeClass (which may name private fields):
//   r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TMine::FOnChange));
// The setter accepts a std::any holding exactly TEvent<Sig> (or empty, to clear);
// anything else raises EInvalidCast.
template <class T, class Sig>
TEventInfo EventProperty(UnicodeString name, UnicodeString typeName, TEvent<Sig> T::*field) {
  TEventInfo e;
  e.Name = std::move(name);
  e.TypeName = typeName;
  e.Set = [field, typeName](TObject* o, const std::any& handler) {
    T& self = detail::SelfAs<T>(o);
    self.*field = detail::EventFromAny<Sig>(handler, typeName);
  };
  e.Data = [field](TObject* o) { return (detail::SelfAs<T>(o).*field).Data(); };
  return e;
}

// The same over a getter and a setter (an event that is not a plain member).
template <class T, class Sig>
TEventInfo EventProperty(UnicodeString name, UnicodeString typeName, const TEvent<Sig>& (T::*get)() const,
                         void (T::*set)(TEvent<Sig>)) {
  TEventInfo e;
  e.Name = std::move(name);
  e.TypeName = typeName;
  e.Set = [set, typeName](TObject* o, const std::any& handler) {
    T& self = detail::SelfAs<T>(o);
    (self.*set)(detail::EventFromAny<Sig>(handler, typeName));
  };
  e.Data = [get](TObject* o) { return (detail::SelfAs<T>(o).*get)().Data(); };
  return e;
}

}  // namespace qd4
