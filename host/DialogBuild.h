// Building the host's own dialogs in code: a control made on its form with name and bounds, a caption
// label, and the plain reads of row values that may be Null.
#pragma once

#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd4::dialog {

inline UnicodeString Str(const Variant& v) { return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString(); }
inline int32_t Int(const Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger(); }

// The form owns the control and is its parent.
template <class T>
T* Make(TForm* f, const char16_t* name, int left, int top, int width, int height) {
  T* c = new T(f);
  c->SetName(name);
  c->SetParent(f);
  c->SetBounds(left, top, width, height);
  return c;
}

inline TLabel* Label(TForm* f, const char16_t* name, const char16_t* caption, int left, int top, int width) {
  auto* l = Make<TLabel>(f, name, left, top, width, 13);
  l->SetCaption(caption);
  return l;
}

}  // namespace qd4::dialog
