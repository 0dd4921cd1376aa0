// TStreamable: what a class adds to the form streams beyond its published
// properties.
//
// The form reader and writer walk published properties through class records;
// a class whose state does not fit them (a picture's bytes, a string list's
// lines) defines extra properties here, and a component that sits inside
// another one in the stream (a control in its parent, a menu item in its menu)
// says so through the parent and children hooks.  Classes mix it in beside
// their TObject base; the filer finds it with dynamic_cast.
#pragma once

#include <functional>

namespace qd4 {

class TComponent;
class TFiler;

class TStreamable {
 public:
  virtual ~TStreamable() = default;

  // Calls Filer.DefineProperty / DefineBinaryProperty for each extra property.
  virtual void DefineProperties(TFiler& Filer) { (void)Filer; }

  // True when the component is written inside another one (GetParentComponent)
  // rather than at its root's level.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  // Called by the reader for a component read inside Value.
  virtual void SetParentComponent(TComponent* Value) { (void)Value; }
  // The components written inside this one, in order; Root is the component
  // being written (only components it owns are written).
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
    (void)Proc;
    (void)Root;
  }
};

}  // namespace qd4
