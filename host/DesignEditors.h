// The designer's property editors: what the form designer's inspector asks
// of a property beyond its stored text (a list of values to pick from, sub
// properties to open), made by the editor name that the designer
// registrations give (Zor_Reg.h): the shortcut and action image editors,
// the database engine's name editors, and the script event editors that
// bind the pack's nested events (of an editor's Properties, of Styles, of a
// data controller) to procedures of the form's script.
//
// An editor works for a designer (TFormDesignerIntf, which the script
// libraries' form designer implements) on the selected components, the
// first of which gives the value shown.  Values are texts; SetValue raises
// EPropertyError for a text the property does not take and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/Zor_Reg.h"
#include "platform/classes/Component.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// The editor's attributes: a list of values to choose from (GetValues),
// sub properties (GetProperties), a value that cannot be typed.
enum : uint32_t { paValueList = 1, paSubProperties = 2, paReadOnly = 4, paSortList = 8 };

// What an editor asks of the designer it works for.
class TFormDesignerIntf {
 public:
  virtual ~TFormDesignerIntf() = default;
  // The designed form (the owner of what is designed).
  virtual TComponent* DesignRoot() const = 0;
  // Name is a method of the designed form's class, bound to events natively.
  virtual bool MethodExists(const UnicodeString& Name) const = 0;
  // The script procedure that the event Path of Component is bound to; ""
  // when none.
  virtual UnicodeString ScriptEventOf(TComponent* Component, const UnicodeString& Path) const = 0;
  // Binding is "Path=Procedure"; an empty procedure removes the binding.
  virtual void SetScriptEvent(TComponent* Component, const UnicodeString& Binding) = 0;
  // A published property's value as the stored form writes it, and back
  // (EPropertyError for a text it does not take).
  virtual UnicodeString GetPropText(TObject* Instance, const TPropInfo& Prop) const = 0;
  virtual void SetPropText(TObject* Instance, const TPropInfo& Prop, const UnicodeString& Text) = 0;
  // Something designed changed.
  virtual void DesignModified() = 0;
};

class TPropertyEditor {
 public:
  // Components must not be empty; Prop may be nil for an editor of a
  // property the class does not publish (the script event editors).
  TPropertyEditor(TFormDesignerIntf* Designer, std::vector<TComponent*> Components, const TPropInfo* Prop,
                  UnicodeString Name);
  virtual ~TPropertyEditor() = default;
  TPropertyEditor(const TPropertyEditor&) = delete;
  TPropertyEditor& operator=(const TPropertyEditor&) = delete;

  TFormDesignerIntf* Designer() const { return FDesigner; }
  TComponent* GetComponent(size_t Index = 0) const { return FComponents.at(Index); }
  const std::vector<TComponent*>& Components() const { return FComponents; }
  const TPropInfo* Prop() const { return FProp; }
  const UnicodeString& GetName() const { return FName; }

  virtual uint32_t GetAttributes() const;
  // The first component's value through the designer.
  virtual UnicodeString GetValue() const;
  // Every selected component's, through the designer, then DesignModified.
  virtual void SetValue(const UnicodeString& Value);
  // With paValueList: the texts to choose from.
  virtual std::vector<UnicodeString> GetValues() const { return {}; }
  // With paSubProperties: the editors of the sub properties.
  virtual std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() const { return {}; }

 protected:
  void CheckProp() const;
  // The value of Prop on Component (Null without a getter).
  Variant PropValue(TComponent* Component) const;
  void SetPropValue(const Variant& Value);

 private:
  TFormDesignerIntf* FDesigner;
  std::vector<TComponent*> FComponents;
  const TPropInfo* FProp;
  UnicodeString FName;
};

// ShortCut of an action: the key's text ("Ctrl+S"), "" for none, chosen
// from the usual shortcuts or typed.
class TShortCutProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override;
  UnicodeString GetValue() const override;
  void SetValue(const UnicodeString& Value) override;
  std::vector<UnicodeString> GetValues() const override;
};

// ImageIndex of an action: the indexes of the action list's Images (-1 for
// none); no list when the component is not an action in a list with images.
class TActionImageIndexProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override;
  std::vector<UnicodeString> GetValues() const override;
  // The image list of the edited action, nil when none.
  TObject* GetImageListAt() const;
};

// The database engine's names: a database component's or dataset's
// session (TABSSessionNameProperty) and database (TABSDatabaseNameProperty)
// among those the engine knows; a table's TableName among the tables of its
// database, its IndexName and IndexFieldNames among its indexes, and
// MasterFields among the fields of its master dataset.  A database that
// cannot be opened lists nothing.
class TABSSessionNameProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

class TABSDatabaseNameProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

class TABSTableNameProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

class TABSIndexNameProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

// The field lists of the indexes ("Name;City").
class TABSIndexFieldNamesProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

class TABSFieldLinkProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  uint32_t GetAttributes() const override { return paValueList | paSortList; }
  std::vector<UnicodeString> GetValues() const override;
};

// One nested event of a script event editor.  GetValue: the script
// procedure that the designer has bound to its path (groups and the nested
// object's property from the outside in, then the event: "Properties.
// OnChange"), "" without a designer.  SetValue: a name the designer knows as
// a method of the form's class is set natively (the event's own setter is
// given nothing this platform can bind, so it is cleared); any other name is
// bound for every selected component as "path=procedure".  Nothing happens
// when the value is the one shown.
class TcxScriptNestedElementEventProperty : public TPropertyEditor {
 public:
  TcxScriptNestedElementEventProperty(TFormDesignerIntf* Designer, std::vector<TComponent*> Components, TObject* Owner,
                                      const TEventInfo* Event, UnicodeString Path);
  uint32_t GetAttributes() const override { return 0; }
  UnicodeString GetValue() const override;
  void SetValue(const UnicodeString& Value) override;
  const UnicodeString& Path() const { return FPath; }

 private:
  TObject* FOwner;  // the object whose event it is
  const TEventInfo* FEvent;
  UnicodeString FPath;
};

// A group of nested events: a published class-typed property whose object
// is persistent but not a component and has events of its own.
class TcxScriptNestedParentElementEventProperty : public TPropertyEditor {
 public:
  TcxScriptNestedParentElementEventProperty(TFormDesignerIntf* Designer, std::vector<TComponent*> Components,
                                            TObject* Object, UnicodeString Name, UnicodeString Path);
  uint32_t GetAttributes() const override { return paSubProperties | paReadOnly; }
  UnicodeString GetValue() const override { return {}; }
  void SetValue(const UnicodeString&) override;
  std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() const override;

 private:
  TObject* FObject;
  UnicodeString FPath;
};

// A script event editor of the registrations (TcxScriptEditPropertiesEventEditor
// and the ten others): the nested events of the object its entry names
// (NestedObject, a dotted property path from the component), as nested event
// editors and groups.  Its own value is empty and cannot be set.
class TcxScriptNestedEventsEditor : public TPropertyEditor {
 public:
  TcxScriptNestedEventsEditor(TFormDesignerIntf* Designer, std::vector<TComponent*> Components, UnicodeString Name,
                              UnicodeString NestedObject);
  uint32_t GetAttributes() const override { return paSubProperties | paReadOnly; }
  UnicodeString GetValue() const override { return {}; }
  void SetValue(const UnicodeString&) override;
  std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() const override;
  // The nested object of the first component, nil when its path leads nowhere.
  TObject* NestedObject() const;

 private:
  UnicodeString FNestedObject;
};

// The editor that Entry names, for Prop (nil for a property the class does
// not publish) of Components; nil for an editor name this program does not
// know.
std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const TPropertyEditorEntry& Entry, TFormDesignerIntf* Designer,
                                                      std::vector<TComponent*> Components, const TPropInfo* Prop);
// Whether CreatePropertyEditor knows the editor name.
bool IsPropertyEditorBuilt(const UnicodeString& Editor);
// The type name by which editors are registered: the property's own, or
// "string", "Integer", "Double", ... for plain kinds.
UnicodeString PropertyTypeOf(const TPropInfo& Prop);
// The editor for Prop of Components (the first one's class decides) from
// the registrations, nil when none is registered or built.
std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesignerIntf* Designer, std::vector<TComponent*> Components,
                                                   const TPropInfo& Prop);
// The editors registered for names that the class does not publish (the
// script event editors, "PropertiesEvents" and the like), one per name (the
// last registered), in the order of their first registration.
std::vector<std::unique_ptr<TPropertyEditor>> GetUnpublishedEditors(TFormDesignerIntf* Designer,
                                                                    std::vector<TComponent*> Components);

}  // namespace qd4
