/*
 * Supplies the property editors of the form designer: each one reads and writes a property of the
 * selected components as text, offers values to pick from, or opens nested script events.
 * CreatePropertyEditor turns a registered entry into an editor through the table kEditors, and the
 * two functions at the end choose the entries, for a published property or for names the class
 * does not publish. Changes to ordinary properties go to the components through the designer if
 * there is one. Nested event editors instead keep script bindings in the designer, keyed by a
 * dotted path, and build their children only when asked.
 */
#include "host/DesignEditors.h"

#include <algorithm>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "platform/classes/Persistent.h"
#include "platform/classes/Strings.h"
#include "platform/data/DataSource.h"
#include "platform/data/IndexDefs.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Trim.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

namespace qd4 {

namespace {

std::vector<UnicodeString> ListOf(const TStrings& l) {
  std::vector<UnicodeString> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

// Sorting and removal use the same comparison without case, which puts equal names side by side as
// std::unique needs. "Orders" and "ORDERS" become one entry; which spelling stays is not fixed,
// since std::sort is not stable.
void SortNames(std::vector<UnicodeString>& v) {
  std::sort(v.begin(), v.end(),
            [](const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b) < 0; });
  v.erase(std::unique(v.begin(), v.end(),
                      [](const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b) == 0; }),
          v.end());
}

const TPropInfo* FindProp(TObject* o, const UnicodeString& Name) {
  for (const TPropInfo* p : o->ClassType()->GetPropList())
    if (AnsiCompareText(p->Name, Name) == 0) return p;
  return nullptr;
}

// The object of a published class-typed property, nil when none.
TObject* SubObject(TObject* o, const TPropInfo& p) {
  if (p.Kind != tkClass || !p.Get) return nullptr;
  // A getter that raises, or a value that is no object, counts as no object, so one bad property
  // does not stop the listing of the others.
  try {
    return p.Get(o).AsObject();
  } catch (const Exception&) {
    return nullptr;
  }
}

// A group is a persistent object that belongs to its owner and has events of its own. Components
// are left out because a property of that type refers to an object that has its own events in the
// designer. A group whose events all lie deeper does not qualify.
bool IsEventGroup(TObject* sub) {
  return sub && sub->InheritsFrom(TPersistent::StaticClass()) && !sub->InheritsFrom(TComponent::StaticClass()) &&
         !sub->ClassType()->GetEventList().empty();
}

// The editors of Obj's nested events, under Path ("" at the top).
std::vector<std::unique_ptr<TPropertyEditor>> NestedEditors(TFormDesignerIntf* d, const std::vector<TComponent*>& cs,
                                                            TObject* Obj, const UnicodeString& Path) {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  if (!Obj) return out;
  TClass cls = Obj->ClassType();
  for (const TEventInfo* e : cls->GetEventList())
    out.push_back(std::make_unique<TcxScriptNestedElementEventProperty>(d, cs, Obj, e, Path + u"." + e->Name));
  // Goes one level down only: a group becomes an editor whose GetProperties calls this function
  // again with the longer path. Under "Properties", an event OnChange gets the path
  // "Properties.OnChange".
  for (const TPropInfo* p : cls->GetPropList()) {
    TObject* sub = SubObject(Obj, *p);
    if (!IsEventGroup(sub)) continue;
    out.push_back(
        std::make_unique<TcxScriptNestedParentElementEventProperty>(d, cs, sub, p->Name, Path + u"." + p->Name));
  }
  return out;
}

}  // namespace

// ---- the base ----

TPropertyEditor::TPropertyEditor(TFormDesignerIntf* Designer, std::vector<TComponent*> Components,
                                 const TPropInfo* Prop, UnicodeString Name)
    : FDesigner(Designer), FComponents(std::move(Components)), FProp(Prop), FName(std::move(Name)) {
  // Only the first component is checked here, but writes go to every one in the list, so the rest
  // must not be null either.
  if (FComponents.empty() || !FComponents.front()) throw EArgumentException(u"A property editor needs a component");
}

uint32_t TPropertyEditor::GetAttributes() const { return FProp && FProp->IsReadOnly() ? uint32_t(paReadOnly) : 0u; }

// Editors of nested events are built without a property. For them the base class's value access
// ends here with an exception, which is why they bring their own SetValue.
void TPropertyEditor::CheckProp() const {
  if (!FProp) throw EPropertyError(u"Property " + FName + u" does not exist");
}

UnicodeString TPropertyEditor::GetValue() const {
  CheckProp();
  // Without a designer the raw value is converted to text; with one, the designer decides how the
  // value is written.
  if (!FDesigner) return PropValue(GetComponent()).AsString();
  return FDesigner->GetPropText(GetComponent(), *FProp);
}

void TPropertyEditor::SetValue(const UnicodeString& Value) {
  CheckProp();
  if (FProp->IsReadOnly()) throw EPropertyError(u"Property " + FName + u" is read-only");
  if (!FDesigner) {
    SetPropValue(Variant(Value));
    return;
  }
  // The text is applied to every component, and the designer is told once, after the last of them.
  for (TComponent* c : FComponents) FDesigner->SetPropText(c, *FProp, Value);
  FDesigner->DesignModified();
}

Variant TPropertyEditor::PropValue(TComponent* Component) const {
  CheckProp();
  // A property without a getter reads as Null.
  return FProp->Get ? FProp->Get(Component) : Null();
}

// Writes a typed value past the designer's text conversion, for editors such as TShortCutProperty
// that have already parsed the text. SetValue also ends here when there is no designer.
void TPropertyEditor::SetPropValue(const Variant& Value) {
  CheckProp();
  if (FProp->IsReadOnly()) throw EPropertyError(u"Property " + FName + u" is read-only");
  for (TComponent* c : FComponents) FProp->Set(c, Value);
  if (FDesigner) FDesigner->DesignModified();
}

// ---- actions ----

uint32_t TShortCutProperty::GetAttributes() const { return paValueList; }

UnicodeString TShortCutProperty::GetValue() const {
  return ShortCutToText(static_cast<TShortCut>(PropValue(GetComponent()).AsInteger()));
}

void TShortCutProperty::SetValue(const UnicodeString& Value) {
  const UnicodeString t = Trim(Value);
  TShortCut s = 0;
  // Blank text and "(None)" both store 0, which means no shortcut. Since TextToShortCut also
  // answers 0 for text it cannot read, that case is told apart and raises; otherwise a typing
  // error would silently remove the shortcut.
  if (!t.empty() && !SameText(t, u"(None)")) {
    s = TextToShortCut(t);
    if (s == 0) throw EPropertyError(u"Invalid property value " + GetName() + u" = \"" + Value + u"\"");
  }
  SetPropValue(Variant(int32_t(s)));
}

std::vector<UnicodeString> TShortCutProperty::GetValues() const {
  // The usual ones: letters with Ctrl and Ctrl+Shift, the function keys
  // alone and with Ctrl and Shift, and the editing keys.
  std::vector<UnicodeString> out{u"(None)"};
  // The loops and the fixed list give 97 candidates with "(None)": 52 letters, 36 function keys
  // and 8 editing keys. The filter at the end keeps "(None)" by name, because it does not parse as
  // a shortcut.
  for (const char16_t* shift : {u"Ctrl+", u"Ctrl+Shift+"})
    for (char16_t c = u'A'; c <= u'Z'; ++c) out.push_back(UnicodeString(shift) + c);
  for (const char16_t* shift : {u"", u"Ctrl+", u"Shift+"})
    for (int f = 1; f <= 12; ++f) out.push_back(UnicodeString(shift) + u"F" + IntToStr(f));
  for (const char16_t* k :
       {u"Ins", u"Shift+Ins", u"Ctrl+Ins", u"Del", u"Shift+Del", u"Ctrl+Del", u"Alt+BkSp", u"Shift+Alt+BkSp"})
    out.push_back(k);
  // Only texts this platform reads back as a shortcut.
  std::erase_if(out, [](const UnicodeString& t) { return t != u"(None)" && TextToShortCut(t) == 0; });
  return out;
}

uint32_t TActionImageIndexProperty::GetAttributes() const { return paValueList; }

// The images belong to the list that holds the action, so an action outside any list has none.
TObject* TActionImageIndexProperty::GetImageListAt() const {
  auto* a = dynamic_cast<TContainedAction*>(GetComponent());
  return a && a->ActionList() ? a->ActionList()->Images() : nullptr;
}

std::vector<UnicodeString> TActionImageIndexProperty::GetValues() const {
  // -1 stands for no image and is offered even without an image list; three images give -1, 0, 1
  // and 2.
  std::vector<UnicodeString> out{u"-1"};
  if (auto* images = dynamic_cast<TCustomImageList*>(GetImageListAt()))
    for (int i = 0; i < images->Count(); ++i) out.push_back(IntToStr(i));
  return out;
}

// ---- the database engine's names ----

namespace {

// A dataset knows its session, while a database is looked up by its session name. Any other
// component gives null, which the callers turn into an empty list.
TABSSession* SessionOf(TComponent* c) {
  if (auto* ds = dynamic_cast<TABSDataSet*>(c)) return ds->DBSession();
  if (auto* db = dynamic_cast<TABSDatabase*>(c)) return SessionList().FindSession(db->SessionName());
  return nullptr;
}

UnicodeString DatabaseNameOf(TComponent* c) {
  if (auto* ds = dynamic_cast<TABSDataSet*>(c)) return ds->DatabaseName();
  if (auto* db = dynamic_cast<TABSDatabase*>(c)) return db->DatabaseName();
  return {};
}

}  // namespace

std::vector<UnicodeString> TABSSessionNameProperty::GetValues() const {
  TStringList l;
  SessionList().GetSessionNames(l);
  auto out = ListOf(l);
  SortNames(out);
  return out;
}

std::vector<UnicodeString> TABSDatabaseNameProperty::GetValues() const {
  TABSSession* s = SessionOf(GetComponent());
  if (!s) return {};
  TStringList l;
  s->GetDatabaseNames(l);
  auto out = ListOf(l);
  SortNames(out);
  return out;
}

std::vector<UnicodeString> TABSTableNameProperty::GetValues() const {
  TABSSession* s = SessionOf(GetComponent());
  const UnicodeString db = DatabaseNameOf(GetComponent());
  // Both the session and a database name are needed to ask for tables; until they are set the list
  // is simply empty.
  if (!s || db.empty()) return {};
  TStringList l;
  // The engine may fail to list the tables of the named database. The list then stays empty, and
  // the exception does not reach the designer.
  try {
    s->GetTableNames(db, l);
  } catch (const Exception&) {
    return {};
  }
  auto out = ListOf(l);
  SortNames(out);
  return out;
}

namespace {

// The table's index definitions as the engine has them (read from the
// table when it has a name); nil when it cannot tell.
TIndexDefs* IndexDefsOf(TComponent* c) {
  auto* t = dynamic_cast<TABSTable*>(c);
  if (!t) return nullptr;
  // A table without a name cannot be read, so its definitions are taken as they stand. The same
  // holds when the update fails: the exception is dropped and whatever definitions the table holds
  // are returned.
  try {
    if (!t->TableName().empty()) t->IndexDefs()->Update();
  } catch (const Exception&) {
  }
  return t->IndexDefs();
}

}  // namespace

// Indexes without a name are skipped, as they could not be chosen by name.
std::vector<UnicodeString> TABSIndexNameProperty::GetValues() const {
  std::vector<UnicodeString> out;
  if (TIndexDefs* defs = IndexDefsOf(GetComponent()))
    for (int i = 0; i < defs->Count(); ++i)
      if (!defs->Items(i)->Name().empty()) out.push_back(defs->Items(i)->Name());
  SortNames(out);
  return out;
}

// Each entry is the whole field list of one index, such as "City;Name", and not a single field.
// Two indexes over the same fields appear once after SortNames.
std::vector<UnicodeString> TABSIndexFieldNamesProperty::GetValues() const {
  std::vector<UnicodeString> out;
  if (TIndexDefs* defs = IndexDefsOf(GetComponent()))
    for (int i = 0; i < defs->Count(); ++i)
      if (!defs->Items(i)->Fields().empty()) out.push_back(defs->Items(i)->Fields());
  SortNames(out);
  return out;
}

std::vector<UnicodeString> TABSFieldLinkProperty::GetValues() const {
  auto* t = dynamic_cast<TABSTable*>(GetComponent());
  // The fields offered are those of the master dataset, reached through MasterSource, and not the
  // table's own.
  TDataSet* master = t && t->MasterSource() ? t->MasterSource()->DataSet() : nullptr;
  if (!master) return {};
  TStringList l;
  try {
    master->GetFieldNames(l);
  } catch (const Exception&) {
    return {};
  }
  // Not sorted, unlike the other name lists: the fields keep the order in which the dataset gives
  // them.
  return ListOf(l);
}

// ---- the script event editors ----

TcxScriptNestedElementEventProperty::TcxScriptNestedElementEventProperty(TFormDesignerIntf* Designer,
                                                                         std::vector<TComponent*> Components,
                                                                         TObject* Owner, const TEventInfo* Event,
                                                                         UnicodeString Path)
    : TPropertyEditor(Designer, std::move(Components), nullptr, Event->Name),
      FOwner(Owner),
      FEvent(Event),
      FPath(std::move(Path)) {}

// The value shown is the script procedure bound under this path, not the native handler. Without a
// designer there is nowhere to look, so it is empty.
UnicodeString TcxScriptNestedElementEventProperty::GetValue() const {
  if (!Designer()) return {};
  return Designer()->ScriptEventOf(GetComponent(), FPath);
}

void TcxScriptNestedElementEventProperty::SetValue(const UnicodeString& Value) {
  const UnicodeString name = Trim(Value);
  // Entering the same name again returns before DesignModified, so the form is not marked as
  // changed.
  if (!Designer() || name == GetValue()) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EPropertyError(u"Invalid property value " + GetName() + u" = \"" + Value + u"\"");
  if (!name.empty() && Designer()->MethodExists(name)) {
    // The form's class has the method, but nothing of it can be bound to
    // the native event here: the event is left without a handler and no
    // script binding is kept for it.
    if (FEvent->Set) FEvent->Set(FOwner, std::any());
    for (TComponent* c : Components()) Designer()->SetScriptEvent(c, FPath + u"=");
  } else {
    // The binding is passed as one "path=name" text, for example "Properties.OnChange=DoChange".
    // An empty name leaves nothing after the sign, the same form as the branch above uses to keep
    // no binding.
    for (TComponent* c : Components()) Designer()->SetScriptEvent(c, FPath + u"=" + name);
  }
  Designer()->DesignModified();
}

TcxScriptNestedParentElementEventProperty::TcxScriptNestedParentElementEventProperty(
    TFormDesignerIntf* Designer, std::vector<TComponent*> Components, TObject* Object, UnicodeString Name,
    UnicodeString Path)
    : TPropertyEditor(Designer, std::move(Components), nullptr, std::move(Name)),
      FObject(Object),
      FPath(std::move(Path)) {}

// A group is only a heading for its events and has no text of its own to set.
void TcxScriptNestedParentElementEventProperty::SetValue(const UnicodeString&) {
  throw EPropertyError(u"Property " + GetName() + u" is read-only");
}

std::vector<std::unique_ptr<TPropertyEditor>> TcxScriptNestedParentElementEventProperty::GetProperties() const {
  return NestedEditors(Designer(), Components(), FObject, FPath);
}

TcxScriptNestedEventsEditor::TcxScriptNestedEventsEditor(TFormDesignerIntf* Designer,
                                                         std::vector<TComponent*> Components, UnicodeString Name,
                                                         UnicodeString NestedObject)
    : TPropertyEditor(Designer, std::move(Components), nullptr, std::move(Name)),
      FNestedObject(std::move(NestedObject)) {}

void TcxScriptNestedEventsEditor::SetValue(const UnicodeString&) {
  throw EPropertyError(u"Property " + GetName() + u" is read-only");
}

// Follows the dotted path from the component at every call, so an object that was replaced
// meanwhile is not held. A missing property or an empty object on the way ends the walk with null,
// and the editor then has no children.
TObject* TcxScriptNestedEventsEditor::NestedObject() const {
  TObject* o = GetComponent();
  size_t b = 0;
  // For "Properties.Style" (16 characters) the parts are 0 to 10 and 11 to 16; b then becomes 17
  // and the loop ends. Using <= also lets a final dot count as an empty last part, which names no
  // property.
  while (o && b <= FNestedObject.size()) {
    size_t e = FNestedObject.find(u'.', b);
    if (e == UnicodeString::npos) e = FNestedObject.size();
    const TPropInfo* p = FindProp(o, FNestedObject.substr(b, e - b));
    o = p ? SubObject(o, *p) : nullptr;
    b = e + 1;
  }
  return o;
}

std::vector<std::unique_ptr<TPropertyEditor>> TcxScriptNestedEventsEditor::GetProperties() const {
  // The same path finds the object and serves as the prefix of its events' binding paths.
  return NestedEditors(Designer(), Components(), NestedObject(), FNestedObject);
}

// ---- by name ----

namespace {

using TMake = std::unique_ptr<TPropertyEditor> (*)(const TPropertyEditorEntry&, TFormDesignerIntf*,
                                                   std::vector<TComponent*>, const TPropInfo*);

template <class T>
std::unique_ptr<TPropertyEditor> Make(const TPropertyEditorEntry& e, TFormDesignerIntf* d, std::vector<TComponent*> cs,
                                      const TPropInfo* p) {
  // These editors work on a real property. Without one the answer is null, so
  // GetUnpublishedEditors passes over such entries.
  if (!p) return nullptr;
  // An entry registered for a whole type carries no property name, so the property's own name is
  // shown.
  return std::make_unique<T>(d, std::move(cs), p, e.PropertyName.empty() ? p->Name : e.PropertyName);
}

// Takes the name and the path from the entry and ignores the property, so it also works for names
// that the class does not publish.
std::unique_ptr<TPropertyEditor> MakeNested(const TPropertyEditorEntry& e, TFormDesignerIntf* d,
                                            std::vector<TComponent*> cs, const TPropInfo*) {
  return std::make_unique<TcxScriptNestedEventsEditor>(d, std::move(cs), e.PropertyName, e.NestedObject);
}

struct TKnown {
  const char16_t* Name;
  TMake Make;
};

// An editor exists only if its name has a row here, and IsPropertyEditorBuilt answers from the
// same table. Many names share MakeNested because they differ just in the nested object that their
// entries name.
const TKnown kEditors[] = {
    {u"TShortCutProperty", Make<TShortCutProperty>},
    {u"TActionImageIndexProperty", Make<TActionImageIndexProperty>},
    {u"TABSSessionNameProperty", Make<TABSSessionNameProperty>},
    {u"TABSDatabaseNameProperty", Make<TABSDatabaseNameProperty>},
    {u"TABSTableNameProperty", Make<TABSTableNameProperty>},
    {u"TABSIndexNameProperty", Make<TABSIndexNameProperty>},
    {u"TABSIndexFieldNamesProperty", Make<TABSIndexFieldNamesProperty>},
    {u"TABSFieldLinkProperty", Make<TABSFieldLinkProperty>},
    {u"TcxScriptEditPropertiesEventEditor", MakeNested},
    {u"TcxEditorRowEditPropertiesEvents", MakeNested},
    {u"TcxEditRepositoryItemPropertiesEvents", MakeNested},
    {u"TcxGridGridTableItemEventsProperty", MakeNested},
    {u"TcxBarEditItemEventsProperty", MakeNested},
    {u"TcxGridInplaceEditContainerEventsProperty", MakeNested},
    {u"TcxGridViewStylesEventsProperty", MakeNested},
    {u"TcxGridTableItemStylesEventsProperty", MakeNested},
    {u"TcxVerticalGridStylesEventsProperty", MakeNested},
    {u"TcxTreeListStylesEventsProperty", MakeNested},
    {u"TcxGridDataControllerEventsProperty", MakeNested},
};

const TKnown* Known(const UnicodeString& Editor) {
  for (const TKnown& k : kEditors)
    if (AnsiCompareText(Editor, k.Name) == 0) return &k;
  return nullptr;
}

}  // namespace

std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const TPropertyEditorEntry& Entry, TFormDesignerIntf* Designer,
                                                      std::vector<TComponent*> Components, const TPropInfo* Prop) {
  const TKnown* k = Known(Entry.Editor);
  // Checked before the constructor runs, which would raise for the same component lists; here the
  // caller gets null.
  if (!k || Components.empty() || !Components.front()) return nullptr;
  return k->Make(Entry, Designer, std::move(Components), Prop);
}

bool IsPropertyEditorBuilt(const UnicodeString& Editor) { return Known(Editor) != nullptr; }

UnicodeString PropertyTypeOf(const TPropInfo& Prop) {
  // The declared type name goes first, so a shortcut property can be told from a plain integer.
  // The kind is used only when there is no name, and kinds not listed give an empty text.
  if (!Prop.TypeName.empty()) return Prop.TypeName;
  switch (Prop.Kind) {
    case tkInteger: return u"Integer";
    case tkInt64: return u"Int64";
    case tkFloat: return u"Double";
    case tkChar:
    case tkWChar: return u"Char";
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: return u"string";
    case tkVariant: return u"Variant";
    default: return {};
  }
}

std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesignerIntf* Designer, std::vector<TComponent*> Components,
                                                   const TPropInfo& Prop) {
  if (Components.empty() || !Components.front()) return nullptr;
  // The first component's class decides which entry applies, also when several components are
  // selected. It has to be read before the list is moved into the editor.
  const TPropertyEditorEntry* e = FindPropertyEditor(Components.front()->ClassType(), Prop.Name, PropertyTypeOf(Prop));
  return e ? CreatePropertyEditor(*e, Designer, std::move(Components), &Prop) : nullptr;
}

std::vector<std::unique_ptr<TPropertyEditor>> GetUnpublishedEditors(TFormDesignerIntf* Designer,
                                                                    std::vector<TComponent*> Components) {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  if (Components.empty() || !Components.front()) return out;
  TComponent* c = Components.front();
  std::vector<UnicodeString> names;
  for (const TPropertyEditorEntry& e : PropertyEditors()) {
    // Entries without a property name apply to types, and names the class publishes are served by
    // GetPropertyEditor; both are left out here.
    if (e.PropertyName.empty() || FindProp(c, e.PropertyName)) continue;
    if (std::any_of(names.begin(), names.end(), [&](const UnicodeString& n) { return SameText(n, e.PropertyName); }))
      continue;
    // The lookup picks the entry that applies to this class, which need not be e itself. An entry
    // meant for another class finds none and is not noted in names, so a later entry with the same
    // name is still tried.
    const TPropertyEditorEntry* last = FindPropertyEditor(c->ClassType(), e.PropertyName, e.PropertyType);
    if (!last) continue;
    // Noted even if no editor comes out of it, so each name is looked up successfully once. The
    // component list is copied for each editor, since the loop needs it again.
    names.push_back(e.PropertyName);
    if (auto ed = CreatePropertyEditor(*last, Designer, Components, nullptr)) out.push_back(std::move(ed));
  }
  return out;
}

}  // namespace qd4
