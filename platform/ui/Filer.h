// TReader and TWriter: components to and from form-stream trees, through the
// class records.
//
// Reading builds each component by its class name (FindClass), owned by the
// root, placed in the component it was written inside (TStreamable), and sets
// its properties: published properties by kind (enumerations and sets by member
// name, integers also by identifier such as clBtnFace), nested objects by
// dotted names ("Font.Style"), collections, string lists ("Lines.Strings"),
// defined properties (binary data), component references (resolved once the
// whole root is read: a name in the root, the root itself, or "Form.Name"
// through the global lookup) and events (recorded as bindings by name, and
// handed to OnBindEvent).  Every component read is Loaded() at the end.
//
// An error in a property raises EReadError "Error reading Owner.Comp.Prop: ..."
// unless OnError marks it handled; the value is then skipped and reading goes
// on.  Errors in the structure (an unknown class, a bad stream) always raise.
//
// Writing gives each component its class, name, the properties whose values
// differ from those of a new instance of its class, its events (named by
// OnGetMethodName) and its children: for the root first the components it owns
// that have no parent component, then what GetChildren gives.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/Streamable.h"
#include "platform/classes/Streams.h"
#include "platform/ui/FormTree.h"

namespace qd4 {

// An event bound by name in a stream.
struct TEventBinding {
  TObject* Instance = nullptr;
  UnicodeString EventName;
  UnicodeString MethodName;
};

struct TUnresolvedReference {
  TObject* Instance = nullptr;
  UnicodeString PropName;
  UnicodeString Reference;
};

class TReader : public TFiler {
 public:
  // Handled := true skips the failing property.
  using TErrorEvent = std::function<void(TReader& Reader, const UnicodeString& Message, bool& Handled)>;
  using TBindEventEvent =
      std::function<void(TObject* Instance, const TEventInfo& Event, const UnicodeString& MethodName)>;

  TReader() = default;

  // Reads the tree into Root, or into a new component of the tree's class
  // (owned by Owner) when Root is nullptr; answers the root.  A root's name is
  // taken from the tree, made unique among its owner's components ("Form1_1").
  TComponent* ReadRootComponent(const TFormObject& Form, TComponent* Root, TComponent* Owner = nullptr);

  TErrorEvent OnError;
  TBindEventEvent OnBindEvent;

  const std::vector<TEventBinding>& EventBindings() const { return FBindings; }
  const std::vector<TUnresolvedReference>& UnresolvedReferences() const { return FUnresolved; }

  void DefineProperty(const UnicodeString& Name, TValueReader ReadData, TValueWriter WriteData, bool HasData) override;
  void DefineBinaryProperty(const UnicodeString& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;
  void DefineCollectionProperty(const UnicodeString& Name, TCollection& Collection, bool HasData) override;

 private:
  void ReadObject(TComponent* c, const TFormObject& o, int depth);
  TComponent* ReadChild(TComponent* parent, const TFormObject& o, int depth);
  void ReadProps(TObject* instance, const std::vector<TFormProperty>& props, const UnicodeString& ownerPath);
  void ReadProperty(TObject* instance, const UnicodeString& path, const TFormValue& v);
  void SetPublished(TObject* obj, const TPropInfo& p, const TFormValue& v, const UnicodeString& path);
  void ReadCollection(TObject* coll, const TFormValue& v, const UnicodeString& path);
  void ResolveReferences();

  struct TFixup {
    TObject* Instance;
    const TPropInfo* Prop;
    UnicodeString Name;
    UnicodeString Reference;
  };
  std::vector<TComponent*> FLoaded;
  std::vector<TFixup> FFixups;
  std::vector<TEventBinding> FBindings;
  std::vector<TUnresolvedReference> FUnresolved;
  // While a defined property is looked for.
  UnicodeString FPropName;
  const TFormValue* FPropValue = nullptr;
  bool FPropFound = false;
};

class TWriter : public TFiler {
 public:
  // The name of the method bound to an event, or "" to leave it out.
  using TGetMethodNameEvent = std::function<UnicodeString(TObject* Instance, const TEventInfo& Event)>;

  TWriter();
  ~TWriter() override;
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  TFormObject WriteRootComponent(TComponent* Root);

  TGetMethodNameEvent OnGetMethodName;

  void DefineProperty(const UnicodeString& Name, TValueReader ReadData, TValueWriter WriteData, bool HasData) override;
  void DefineBinaryProperty(const UnicodeString& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;
  void DefineCollectionProperty(const UnicodeString& Name, TCollection& Collection, bool HasData) override;

 private:
  TFormObject WriteComponent(TComponent* c);
  void WriteProps(TObject* obj, TObject* pristine, const UnicodeString& prefix, std::vector<TFormProperty>& out,
                  int depth);
  bool ValueOf(TObject* obj, const TPropInfo& p, const Variant& v, TFormValue& out);
  TFormValue CollectionValue(TCollection& Collection, int depth);
  TObject* Pristine(TClass c);
  UnicodeString ReferenceName(TComponent* c) const;

  std::map<TClass, TObject*> FPristine;
  std::vector<TFormProperty>* FDefineOut = nullptr;
  UnicodeString FDefinePrefix;
};

// Lookup of "Form.Component" references between roots, set by the forms
// layer (the screen's forms and data modules).  nullptr when unset or unknown.
using TFindGlobalComponent = std::function<TComponent*(UnicodeStringView Name)>;
void SetFindGlobalComponent(TFindGlobalComponent Find);
TComponent* FindGlobalComponent(UnicodeStringView Name);

}  // namespace qd4
