/*
 * Fills and searches one process-wide registry of palette entries and property editors for the
 * form designer. RegisterDesignerPalettes is the way in: it registers the host's class records,
 * adds the standard pages, then runs Zor_Reg::Register and DevExpr_Reg::Register, and that order
 * becomes the order of the pages. The palette functions read entries front to back, while
 * FindPropertyEditor searches from the back, so a later registration wins. GetScriptNestedEvents
 * and NestedEventPath do not touch the registry; they work from the class information of a live
 * object and from names.
 */
#include "host/Zor_Reg.h"

#include <algorithm>

#include "host/DsgnForm.h"
#include "host/FileTemplateStore.h"
#include "host/ProjectsForm.h"
#include "host/StartForm.h"
#include "host/qzClientDataSet.h"
#include "host/qzCopyFile.h"
#include "host/qzZEVTable.h"
#include "host/unClearButton.h"
#include "platform/classes/Component.h"
#include "platform/classes/Persistent.h"
#include "platform/os/ExeInfo.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

struct TRegistry {
  std::vector<TPaletteEntry> Palette;
  std::vector<TPropertyEditorEntry> Editors;
  bool Done = false;
};

// Built on first use, so a registration made during static initialisation elsewhere finds it
// ready. The lists handed out by PaletteEntries and PropertyEditors are this object's own, so they
// change with later registrations.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

// Class and property names compare without regard to case. Page names do not go through here: they
// are compared exactly, so "Standard" and "standard" would be two pages.
bool SameName(UnicodeStringView a, UnicodeStringView b) { return AnsiCompareText(a, b) == 0; }

}  // namespace

void RegisterComponents(const UnicodeString& Page, std::initializer_list<const char16_t*> ClassNames) {
  auto& p = Registry().Palette;
  for (const char16_t* n : ClassNames) {
    // Page and class must both match to count as known. The same class may therefore stand on two
    // pages, and a repeat that differs only in case keeps the first spelling.
    const bool known = std::any_of(p.begin(), p.end(),
                                   [&](const TPaletteEntry& e) { return e.Page == Page && SameName(e.ClassName, n); });
    if (!known) p.push_back({Page, n});
  }
}

// Null classes are skipped. The rest go in by name through the other overload, so the same rule
// for duplicates holds.
void RegisterComponents(const UnicodeString& Page, std::initializer_list<TClass> Classes) {
  for (TClass c : Classes)
    if (c) RegisterComponents(Page, {c->ClassName().c_str()});
}

void RegisterPropertyEditor(const UnicodeString& PropertyType, const UnicodeString& ComponentClass,
                            const UnicodeString& PropertyName, const UnicodeString& Editor,
                            const UnicodeString& NestedObject) {
  // Repeats are not filtered as they are for components: a second entry for the same property is
  // how an earlier editor gets overridden, because FindPropertyEditor meets it first.
  Registry().Editors.push_back({PropertyType, ComponentClass, PropertyName, Editor, NestedObject});
}

const std::vector<TPaletteEntry>& PaletteEntries() { return Registry().Palette; }

std::vector<UnicodeString> PalettePages() {
  std::vector<UnicodeString> pages;
  for (const auto& e : Registry().Palette)
    if (std::find(pages.begin(), pages.end(), e.Page) == pages.end()) pages.push_back(e.Page);
  return pages;
}

std::vector<UnicodeString> PaletteClasses(const UnicodeString& Page) {
  std::vector<UnicodeString> out;
  for (const auto& e : Registry().Palette)
    if (e.Page == Page) out.push_back(e.ClassName);
  return out;
}

const std::vector<TPropertyEditorEntry>& PropertyEditors() { return Registry().Editors; }

// Example: type "string", property "TableName" on TABSTable after RegisterDesignerPalettes. From
// the back, the TNotifyEvent and TImageIndex entries fail on type, then MasterFields,
// IndexFieldNames and IndexName fail on name, and the TableName entry fits on the first step of
// the class walk. The result points into the list, so a later RegisterPropertyEditor or
// ClearDesignerRegistry may leave it dangling; use it at once.
const TPropertyEditorEntry* FindPropertyEditor(TClass ComponentClass, const UnicodeString& PropertyName,
                                               const UnicodeString& PropertyType) {
  const auto& list = Registry().Editors;
  // Order of registration decides, not closeness of class: a later entry for an ancestor beats an
  // earlier one for the exact class.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!SameName(it->PropertyType, PropertyType)) continue;
    if (!it->PropertyName.empty() && !SameName(it->PropertyName, PropertyName)) continue;
    if (it->ComponentClass.empty()) return &*it;
    // With a null ComponentClass this loop does not run, so only entries without a class can be
    // found.
    for (TClass c = ComponentClass; c; c = c->ClassParent())
      if (SameName(c->ClassName(), it->ComponentClass)) return &*it;
  }
  return nullptr;
}

// The fresh value also resets Done, which lets RegisterDesignerPalettes fill the registry again.
// The class records of InitHostClasses are not held here and stay registered.
void ClearDesignerRegistry() { Registry() = TRegistry(); }

namespace Zor_Reg {

// Has no guard of its own: a second direct call would leave these palette entries as they are but
// append the property editors again. RegisterDesignerPalettes supplies the guard.
void Register() {
  RegisterComponents(u"Script Engine",
                     {u"TfsScript", u"TfsPascal", u"TfsCPP", u"TfsJScript", u"TfsBasic", u"TfsClassesRTTI",
                      u"TfsGraphicsRTTI", u"TfsFormsRTTI", u"TfsExtCtrlsRTTI", u"TfsDialogsRTTI", u"TfsMenusRTTI",
                      u"TfsIniRTTI", u"TfsTree", u"TfsSyntaxMemo"});
  RegisterClearButton();
  RegisterComponents(u"ZorScript", {u"TqzFileCopy", u"TqzClientDataSet", u"TqzZEVTable", u"TTrayIcon"});
  RegisterPropertyEditor(u"TShortCut", u"TAction", u"ShortCut", u"TShortCutProperty");
  RegisterComponents(u"Data Access", {u"TClientDataSet", u"TDataSetProvider"});
  RegisterComponents(u"Reports", {u"TfrxReport", u"TfrxDBDataset", u"TfrxXLSExport", u"TfrxPDFExport"});
  RegisterComponents(u"ZipTV", {u"TZipTV", u"TUnZip", u"TZip"});
  RegisterComponents(u"ZEV DB", {u"TABSSession", u"TABSDatabase", u"TABSTable", u"TABSQuery"});
  // Two editors for three classes make six entries. TABSSession is on the page but gets neither.
  for (const char16_t* c : {u"TABSDatabase", u"TABSTable", u"TABSQuery"}) {
    RegisterPropertyEditor(u"string", c, u"DatabaseName", u"TABSDatabaseNameProperty");
    RegisterPropertyEditor(u"string", c, u"SessionName", u"TABSSessionNameProperty");
  }
  RegisterPropertyEditor(u"string", u"TABSTable", u"TableName", u"TABSTableNameProperty");
  RegisterPropertyEditor(u"string", u"TABSTable", u"IndexName", u"TABSIndexNameProperty");
  RegisterPropertyEditor(u"string", u"TABSTable", u"IndexFieldNames", u"TABSIndexFieldNamesProperty");
  RegisterPropertyEditor(u"string", u"TABSTable", u"MasterFields", u"TABSFieldLinkProperty");
  RegisterComponents(u"ImageEn", {u"TImageEn", u"TImageEnIO", u"TImageEnDBView"});
  RegisterPropertyEditor(u"TImageIndex", u"TAction", u"ImageIndex", u"TActionImageIndexProperty");
  RegisterComponents(u"TMS", {u"TExeInfo"});
  RegisterComponents(u"Clever Internet Suite", {u"TclHttp", u"TclHttpRequest"});
}

}  // namespace Zor_Reg

namespace DevExpr_Reg {

void Register() {
  RegisterComponents(u"Express Editors",
                     {u"TcxTextEdit", u"TcxMaskEdit", u"TcxMemo", u"TcxDateEdit", u"TcxButtonEdit", u"TcxCheckBox",
                      u"TcxComboBox", u"TcxSpinEdit", u"TcxCalcEdit", u"TcxCurrencyEdit", u"TcxLookupComboBox",
                      u"TcxMRUEdit", u"TcxButton", u"TcxLabel", u"TcxCheckListBox", u"TcxImage"});
  RegisterComponents(u"Express DBEditors", {u"TcxDBTextEdit", u"TcxDBDateEdit", u"TcxDBLookupComboBox"});
  RegisterComponents(u"Express Utilities", {u"TcxEditRepository", u"TcxStyleRepository", u"TcxPropertiesStore"});
  RegisterComponents(u"Express QuantumGrid", {u"TcxGrid", u"TcxGridPopupMenu"});
  RegisterComponents(u"Express QuantumTreeList", {u"TcxTreeList", u"TcxDBTreeList"});
  RegisterComponents(u"Express VerticalGrid", {u"TcxVerticalGrid", u"TcxDBVerticalGrid"});
  RegisterComponents(u"Express Bars", {u"TdxBarManager", u"TdxBarPopupMenu", u"TdxStatusBar", u"TdxRibbon"});
  RegisterComponents(u"Express Docking", {u"TdxDockingManager", u"TdxDockSite", u"TdxDockPanel"});
  RegisterComponents(u"Express Common", {u"TcxPageControl", u"TcxSplitter", u"TdxMemData", u"TdxSkinController"});
  // Many rows name a base class; the ancestor walk in FindPropertyEditor makes one row serve its
  // descendants. A class may have several rows, told apart by property: TcxCustomGridView has one
  // for StylesEvents and one for DataControllerEvents.
  struct {
    const char16_t *Class, *Property, *Editor, *Object;
  } const editors[] = {
      {u"TcxCustomEdit", u"PropertiesEvents", u"TcxScriptEditPropertiesEventEditor", u"Properties"},
      {u"TcxEditorRow", u"EditPropertiesEvents", u"TcxEditorRowEditPropertiesEvents", u"Properties.EditProperties"},
      {u"TcxEditRepositoryItem", u"PropertiesEvents", u"TcxEditRepositoryItemPropertiesEvents", u"Properties"},
      {u"TcxCustomGridTableItem", u"PropertiesEvents", u"TcxGridGridTableItemEventsProperty", u"Properties"},
      {u"TcxCustomBarEditItem", u"PropertiesEvents", u"TcxBarEditItemEventsProperty", u"Properties"},
      {u"TcxCustomInplaceEditContainer", u"PropertiesEvents", u"TcxGridInplaceEditContainerEventsProperty",
       u"Properties"},
      {u"TcxCustomGridView", u"StylesEvents", u"TcxGridViewStylesEventsProperty", u"Styles"},
      {u"TcxCustomGridTableItem", u"StylesEvents", u"TcxGridTableItemStylesEventsProperty", u"Styles"},
      {u"TcxCustomVerticalGrid", u"StylesEvents", u"TcxVerticalGridStylesEventsProperty", u"Styles"},
      {u"TcxCustomTreeList", u"StylesEvents", u"TcxTreeListStylesEventsProperty", u"Styles"},
      {u"TcxCustomGridView", u"DataControllerEvents", u"TcxGridDataControllerEventsProperty", u"DataController"},
  };
  // Each row is filed under type TNotifyEvent, so a lookup must pass that type to find it.
  for (const auto& e : editors) RegisterPropertyEditor(u"TNotifyEvent", e.Class, e.Property, e.Editor, e.Object);
}

}  // namespace DevExpr_Reg

void InitHostClasses() {
  // The static's initialiser does the work once, even with several threads calling. If it throws,
  // the static stays uninitialised and the next call tries again.
  static const bool done = [] {
    RegisterClasses({TDesignForm::StaticClass(), TMainFrm::StaticClass(), TStartFrm::StaticClass(),
                     TfrmProjects::StaticClass(), TAdvClearButton::StaticClass(), TqzFileCopy::StaticClass(),
                     TqzClientDataSet::StaticClass(), TqzZEVTable::StaticClass(), TFileTemplate::StaticClass(),
                     TFileTemplateList::StaticClass(), TFileTemplateStore::StaticClass(), TExeInfo::StaticClass()});
    return true;
  }();
  (void)done;
}

void RegisterDesignerPalettes() {
  InitHostClasses();
  if (Registry().Done) return;
  // Set before the pages are added, so a call arriving from within a registration returns at once
  // instead of filling the lists twice.
  Registry().Done = true;
  RegisterComponents(u"Standard", {u"TMainMenu", u"TPopupMenu", u"TLabel", u"TEdit", u"TMemo", u"TButton", u"TCheckBox",
                                   u"TRadioButton", u"TListBox", u"TComboBox", u"TScrollBar", u"TGroupBox",
                                   u"TRadioGroup", u"TPanel", u"TActionList"});
  RegisterComponents(u"Additional", {u"TBitBtn", u"TSpeedButton", u"TMaskEdit", u"TStringGrid", u"TDrawGrid", u"TImage",
                                     u"TShape", u"TBevel", u"TScrollBox", u"TCheckListBox", u"TSplitter"});
  RegisterComponents(u"Win32",
                     {u"TTabControl", u"TPageControl", u"TImageList", u"TRichEdit", u"TTrackBar", u"TProgressBar",
                      u"TDateTimePicker", u"TMonthCalendar", u"TTreeView", u"TListView", u"TStatusBar", u"TToolBar"});
  RegisterComponents(u"System", {u"TTimer", u"TPaintBox"});
  RegisterComponents(u"Dialogs", {u"TOpenDialog", u"TSaveDialog", u"TOpenPictureDialog", u"TSavePictureDialog",
                                  u"TFontDialog", u"TColorDialog", u"TPrintDialog", u"TPrinterSetupDialog"});
  Zor_Reg::Register();
  DevExpr_Reg::Register();
}

// Calls itself for each nested object, so groups can hold groups. An object with event OnChange
// and a property Styles whose object has event OnGetStyle gives two entries: OnChange, then the
// group Styles with the child OnGetStyle.
std::vector<TNestedEvent> GetScriptNestedEvents(TObject* Obj) {
  std::vector<TNestedEvent> out;
  if (!Obj) return out;
  TClass cls = Obj->ClassType();
  for (const TEventInfo* e : cls->GetEventList()) out.push_back({e->Name, false, {}});
  for (const TPropInfo* p : cls->GetPropList()) {
    if (p->Kind != tkClass || !p->Get) continue;
    TObject* sub = nullptr;
    // A getter may refuse to answer in the object's present state; that property is then left out
    // and the others are still listed.
    try {
      sub = p->Get(Obj).AsObject();
    } catch (const Exception&) {
      continue;
    }
    // A component held by a property is an object in its own right with its own events. Following
    // such references would lead the walk away from Obj into its neighbours.
    if (!sub || !sub->InheritsFrom(TPersistent::StaticClass()) || sub->InheritsFrom(TComponent::StaticClass()))
      continue;
    // Only the object's own event list counts: one without events is dropped here before its
    // nested objects are looked at.
    if (sub->ClassType()->GetEventList().empty()) continue;
    out.push_back({p->Name, true, GetScriptNestedEvents(sub)});
  }
  return out;
}

// Top "Properties", group "EditProperties" and event "OnChange" give
// "Properties.EditProperties.OnChange"; without groups the result is "Properties.OnChange". Groups
// must run from the outermost to the innermost.
UnicodeString NestedEventPath(const UnicodeString& Top, const std::vector<UnicodeString>& Groups,
                              const UnicodeString& Event) {
  UnicodeString s = Top;
  for (const auto& g : Groups) s += u"." + g;
  return s + u"." + Event;
}

}  // namespace qd4
