// The short forms that the script libraries' declaration tables are written
// in: a handler's call and instance, an object, an integer and no value as
// script values, and a script value as an object of a class.
//
// A library's source takes them with `using namespace fsdecl;` inside its
// own unnamed namespace, so the short names stay out of every other unit;
// one that writes Int adds `using fsdecl::Int;`, which the run-time
// library's Int(Extended) would otherwise make ambiguous.
#pragma once

#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsdecl {

using TCall = TfsMethodHelper&;
using TSelf = TObject*;

inline Variant Obj(const TObject* o) { return fsObjectToValue(o); }
inline Variant Int(int64_t v) { return Variant(int32_t(v)); }
// What a procedure's handler answers.
inline const Variant kNone = Variant(0);

// The object a script value names, as a T (nil for none); a stale handle or
// an object of another class raises.
template <class T>
T* ValueAs(const Variant& v) {
  return detail::CheckedCast<T>(fsValueToObject(v, T::StaticClass()));
}

}  // namespace qd4::fsdecl
