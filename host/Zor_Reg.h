// The designer registrations: the component palette (pages of class names),
// the property editors (by property type, class and property name) and the
// script event editors that list the nested events of the pack's editors,
// styles and data controllers, made once at start-up by
// RegisterDesignerPalettes for the form designer of the script libraries.
// Classes are named, not linked: a page may list classes that a library
// above the host registers, and the designer finds them through GetClass.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/classes/Object.h"
#include "platform/rtl/UString.h"

namespace qd4 {

struct TPaletteEntry {
  UnicodeString Page;
  UnicodeString ClassName;
};

// An editor for properties of PropertyType on ComponentClass (and its
// descendants; empty for every class) named PropertyName (empty for every
// name).  NestedObject, for the script event editors, names what the
// editor lists the events of ("Properties", "Styles", "DataController",
// "Properties.EditProperties").
struct TPropertyEditorEntry {
  UnicodeString PropertyType;
  UnicodeString ComponentClass;
  UnicodeString PropertyName;
  UnicodeString Editor;
  UnicodeString NestedObject;
};

// Pages and classes in registration order; a class registered again on the
// same page is kept once.
void RegisterComponents(const UnicodeString& Page, std::initializer_list<const char16_t*> ClassNames);
void RegisterComponents(const UnicodeString& Page, std::initializer_list<TClass> Classes);
void RegisterPropertyEditor(const UnicodeString& PropertyType, const UnicodeString& ComponentClass,
                            const UnicodeString& PropertyName, const UnicodeString& Editor,
                            const UnicodeString& NestedObject = {});
const std::vector<TPaletteEntry>& PaletteEntries();
// The page names in the order of their first class.
std::vector<UnicodeString> PalettePages();
std::vector<UnicodeString> PaletteClasses(const UnicodeString& Page);
const std::vector<TPropertyEditorEntry>& PropertyEditors();
// The editor registered last that fits the class (through its ancestors,
// by name), the property's name and type; nullptr when none.
const TPropertyEditorEntry* FindPropertyEditor(TClass ComponentClass, const UnicodeString& PropertyName,
                                               const UnicodeString& PropertyType);
// Forgets every registration (tests).
void ClearDesignerRegistry();

// The engine's palette page, then the host's "ZorScript" page, the action
// editors, "Data Access", the database engine's, report, archive and image
// components and their editors, the version and HTTP components.
namespace Zor_Reg {
void Register();
}
// The pack's components by page and the script event editors of its nested
// events.
namespace DevExpr_Reg {
void Register();
}
// The class records of the host's forms and components, registered for the
// form reader (GetClass); later calls do nothing.
void InitHostClasses();
// InitHostClasses, then the designer kit's standard controls, Zor_Reg and
// DevExpr_Reg: once per process (later calls do nothing until
// ClearDesignerRegistry).
void RegisterDesignerPalettes();

// One entry of a script event editor's list: an event (a published
// method-typed property) of the object, or a group: a published
// class-typed property whose object is persistent but not a component and
// has events of its own, with its entries.
struct TNestedEvent {
  UnicodeString Name;
  bool Group = false;
  std::vector<TNestedEvent> Children;
};
// The entries for Obj (nil: none): its events by name, then its groups.
std::vector<TNestedEvent> GetScriptNestedEvents(TObject* Obj);
// The text by which the designer binds a nested event to a script
// procedure: the top property, the enclosing groups and the event, joined
// by "." ("PropertiesEvents" is not part of it: Top is the nested object's
// property, "Properties").
UnicodeString NestedEventPath(const UnicodeString& Top, const std::vector<UnicodeString>& Groups,
                              const UnicodeString& Event);

}  // namespace qd4
