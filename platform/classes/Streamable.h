// TStreamable and TFiler: what a class adds to the form streams beyond its
// published properties, and the filer it adds it through.
//
// The form reader and writer (platform/ui/Filer.h) walk published properties
// through class records; a class whose state does not fit them (a picture's
// bytes, a string list's lines, a query's parameters) defines extra
// properties here, and a component that sits inside another one in the stream
// (a control in its parent, a menu item in its menu, a persistent field in its
// dataset) says so through the parent and children hooks.  Classes mix it in
// beside their TObject base; the filer finds it with dynamic_cast.  Both sit
// here, below the dataset interface and the database components, so that
// those take part in form streams without knowing the user interface.
#pragma once

#include <functional>

#include "platform/rtl/UString.h"

namespace qd4 {

class TCollection;
class TComponent;
class TStream;
// One property value of a form stream (platform/ui/FormTree.h); only the
// user-interface model reads or makes one.
struct TFormValue;

class TFiler {
 public:
  using TValueReader = std::function<void(const TFormValue&)>;
  using TValueWriter = std::function<TFormValue()>;
  using TStreamProc = std::function<void(TStream&)>;

  virtual ~TFiler() = default;
  // A property held as a form value; written only when HasData.
  virtual void DefineProperty(const UnicodeString& Name, TValueReader ReadData, TValueWriter WriteData,
                              bool HasData) = 0;
  // A property held as bytes (vaBinary); written only when HasData.
  virtual void DefineBinaryProperty(const UnicodeString& Name, TStreamProc ReadData, TStreamProc WriteData,
                                    bool HasData) = 0;
  // A property held as a collection (vaCollection) whose items are read and
  // written through their published properties; read into Collection in
  // place of its items, written only when HasData.
  virtual void DefineCollectionProperty(const UnicodeString& Name, TCollection& Collection, bool HasData) = 0;

  TComponent* Root() const { return FRoot; }

 protected:
  TComponent* FRoot = nullptr;
};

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
