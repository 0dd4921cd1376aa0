/*
 * Sorts a control into a TKind by its run-time class and looks up the pair of functions that build
 * and sync that kind's widget. TQtWindows::Ensure calls KindOf once per entry and keeps the result
 * there; Build and Sync then go through KindFunctions, which indexes kKinds by the enum's value.
 * The enum, the table and the range test in IsViewKind therefore depend on one order. The TQtSite
 * methods are the way back from a widget's signal handlers to the entries.
 */
#include "platform/ui/qt/QtKinds.h"

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd4 {

// The first match wins, so derived classes are tested before their bases: a TCheckListBox is also
// a TCustomListBox and would become a plain List if the two lines were swapped. A form inside a
// parent is no window of its own and falls through to the later tests. c must not be null, since
// the last test reads through it.
TKind KindOf(const TControl* c) {
  if (dynamic_cast<const TCustomForm*>(c) && !c->Parent()) return TKind::Form;
  if (dynamic_cast<const TCheckListBox*>(c)) return TKind::CheckList;
  if (dynamic_cast<const TCustomListBox*>(c)) return TKind::List;
  if (dynamic_cast<const TCustomCombo*>(c)) return TKind::Combo;
  if (dynamic_cast<const TCustomMemo*>(c)) return TKind::Memo;
  if (dynamic_cast<const TCustomEdit*>(c)) return TKind::Edit;
  if (dynamic_cast<const TButton*>(c)) return TKind::Button;
  if (dynamic_cast<const TCustomCheckBox*>(c)) return TKind::Check;
  if (dynamic_cast<const TRadioButton*>(c)) return TKind::Radio;
  if (dynamic_cast<const TCustomLabel*>(c)) return TKind::Label;
  if (dynamic_cast<const TCustomGroupBox*>(c)) return TKind::Group;
  if (dynamic_cast<const TScrollBar*>(c)) return TKind::ScrollBar;
  if (dynamic_cast<const TTrackBar*>(c)) return TKind::Track;
  if (dynamic_cast<const TProgressBar*>(c)) return TKind::Progress;
  if (dynamic_cast<const TDateTimePicker*>(c)) return TKind::Date;
  if (dynamic_cast<const TMonthCalendar*>(c)) return TKind::Calendar;
  if (dynamic_cast<const TPageControl*>(c)) return TKind::Pages;
  if (dynamic_cast<const TStatusBar*>(c)) return TKind::Status;
  if (dynamic_cast<const TStringGrid*>(c)) return TKind::Grid;
  if (dynamic_cast<const TTreeView*>(c)) return TKind::Tree;
  if (dynamic_cast<const TListView*>(c)) return TKind::ListView;
  // Reached only by controls that matched no class above. A view of kind None leaves the switch
  // and is sorted by the last two lines.
  if (const TStandardView* v = ViewOf(c)) {
    switch (v->StandardViewKind()) {
      case TStandardViewKind::None: break;
      case TStandardViewKind::Table: return TKind::ViewTable;
      case TStandardViewKind::Tree: return TKind::ViewTree;
      case TStandardViewKind::Edit: return TKind::ViewEdit;
      case TStandardViewKind::Memo: return TKind::ViewMemo;
      case TStandardViewKind::Check: return TKind::ViewCheck;
      case TStandardViewKind::Combo: return TKind::ViewCombo;
      case TStandardViewKind::Date: return TKind::ViewDate;
      case TStandardViewKind::Spin: return TKind::ViewSpin;
      case TStandardViewKind::ButtonEdit: return TKind::ViewButtonEdit;
      case TStandardViewKind::Tabs: return TKind::ViewTabs;
    }
  }
  // A control without a window of its own has to be painted, as has one that says it paints
  // itself; what remains only holds children.
  if (c->PaintsItself() || !dynamic_cast<const TWinControl*>(c)) return TKind::Painted;
  return TKind::Container;
}

// Works on the enum's order: a new view kind belongs between ViewTable and ViewTabs.
bool IsViewKind(TKind k) { return k >= TKind::ViewTable && k <= TKind::ViewTabs; }

bool ModelTakesPointer(TKind k) {
  switch (k) {
    case TKind::Button:
    case TKind::Check:
    case TKind::ViewCheck:
    case TKind::Radio:
    case TKind::Label:
    case TKind::Group:
    case TKind::Painted:
    case TKind::Container:
    case TKind::Status: return true;
    default: return false;
  }
}

// The handle is tested before it is resolved. The cast also gives nullptr for a live object that
// is no control.
TControl* LiveControl(TObjectHandle h) {
  if (!h || !IsLiveHandle(h)) return nullptr;
  return dynamic_cast<TControl*>(ObjectFromHandle(h));
}

// Called after a gesture, when a handler may have dropped the entry; Find then returns nullptr and
// nothing happens.
void TQtSite::SyncAgain(const TControl* c, TControlChange Change) const {
  if (TEntry* e = FWindows->Find(c)) FWindows->Sync(*e, Change);
}

// The filter ignores objects that FByWidget does not know, so both steps are needed. Drop later
// removes each key that points to e, this one included.
void TQtSite::Route(QObject* Widget, TEntry& e) const {
  FWindows->FByWidget[Widget] = &e;
  Widget->installEventFilter(FWindows->FFilter);
}

namespace {

// In the order of TKind.
constexpr TKindFunctions kKinds[] = {
    {TKind::Form, BuildForm, SyncForm},
    {TKind::Button, BuildButton, SyncButton},
    {TKind::Check, BuildCheck, SyncCheck},
    {TKind::Radio, BuildRadio, SyncRadio},
    {TKind::Edit, BuildEdit, SyncEdit},
    {TKind::Memo, BuildMemo, SyncMemo},
    {TKind::Label, BuildLabel, SyncLabel},
    {TKind::List, BuildList, SyncList},
    {TKind::CheckList, BuildList, SyncList},
    {TKind::Combo, BuildCombo, SyncCombo},
    {TKind::Group, BuildGroup, SyncGroup},
    {TKind::ScrollBar, BuildSlider, SyncScrollBar},
    {TKind::Track, BuildSlider, SyncTrack},
    {TKind::Progress, BuildProgress, SyncProgress},
    {TKind::Date, BuildDate, SyncDate},
    {TKind::Calendar, BuildCalendar, SyncCalendar},
    {TKind::Pages, BuildPages, SyncPages},
    {TKind::Status, BuildStatus, SyncStatus},
    {TKind::Grid, BuildGrid, SyncGrid},
    {TKind::Tree, BuildTree, SyncTree},
    {TKind::ListView, BuildListView, SyncListView},
    {TKind::ViewTable, BuildViewTable, SyncViewTable},
    {TKind::ViewTree, BuildViewTree, SyncViewTree},
    {TKind::ViewEdit, BuildViewEdit, SyncViewEdit},
    {TKind::ViewMemo, BuildViewMemo, SyncViewMemo},
    {TKind::ViewCheck, BuildCheck, SyncViewCheck},
    {TKind::ViewCombo, BuildViewCombo, SyncViewCombo},
    {TKind::ViewDate, BuildViewDate, SyncViewDate},
    {TKind::ViewSpin, BuildViewSpin, SyncViewSpin},
    {TKind::ViewButtonEdit, BuildViewEdit, SyncViewEdit},
    {TKind::ViewTabs, BuildViewTabs, SyncViewTabs},
    {TKind::Painted, BuildPainted, SyncUpdate},
    {TKind::Container, BuildContainer, SyncUpdate},
};

// Compares each row's kind with its index: with Check in row 1, int(TKind::Check) is 2, not 1, and
// the result is false. The last line catches missing rows at the end, and needs Container to stay
// the last enumerator.
constexpr bool InKindOrder() {
  int i = 0;
  for (const TKindFunctions& k : kKinds)
    if (int(k.Kind) != i++) return false;
  return i == int(TKind::Container) + 1;
}
static_assert(InKindOrder(), "kKinds lists every kind once, in the order of TKind");

}  // namespace

// No range check: k has to be one of the enumerators.
const TKindFunctions& KindFunctions(TKind k) { return kKinds[size_t(k)]; }

}  // namespace qd4
