// The widget kinds of the window backend: which Qt widget shows a control,
// and for each kind the function that builds its widget and the one that
// copies the model's text, items and state to it, found in one table.
//
// The kinds fall into groups, one source each: buttons and labels
// (QtButtonKinds.cpp), editors (QtEditorKinds.cpp), lists and combos
// (QtListKinds.cpp), bars (QtBarKinds.cpp), grids and trees
// (QtGridKinds.cpp), forms and containers (QtContainerKinds.cpp); the menus
// of a form are in QtMenus.cpp.  Everything here is the backend's own: the
// rest of the system sees only QtWindows.h.
#pragma once

#include <QApplication>

#include "platform/ui/Forms.h"
#include "platform/ui/StandardViews.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt/QtWindows.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace qd4 {

enum class TKind {
  Form,
  Button,
  Check,
  Radio,
  Edit,
  Memo,
  Label,
  List,
  CheckList,
  Combo,
  Group,
  ScrollBar,
  Track,
  Progress,
  Date,
  Calendar,
  Pages,
  Status,
  Grid,
  Tree,
  ListView,
  // The pack's controls through their standard view (StandardViews.h).
  ViewTable,
  ViewTree,
  ViewEdit,
  ViewMemo,
  ViewCheck,
  ViewCombo,
  ViewDate,
  ViewSpin,
  ViewButtonEdit,
  ViewTabs,
  Painted,
  Container
};

TKind KindOf(const TControl* c);
bool IsViewKind(TKind k);
// Kinds whose pointer input the model gets whole: the Qt widget would
// otherwise toggle or press on its own.
bool ModelTakesPointer(TKind k);

class TStringGridModel;
class TViewTableModel;

struct TQtWindows::TEntry {
  TControl* Control = nullptr;
  TObjectHandle Handle = 0;
  TKind Kind = TKind::Container;
  QWidget* Widget = nullptr;  // a form's window
  QWidget* Client = nullptr;  // where the children's widgets go
  QMdiArea* Mdi = nullptr;
  QMdiSubWindow* Sub = nullptr;
  TStringGridModel* GridModel = nullptr;
  TViewTableModel* ViewModel = nullptr;
  bool Pending = false;  // a standard view waits to be read again
  Qt::MouseButtons Pressed = Qt::NoButton;
  bool Syncing = false;
};
using TEntry = TQtWindows::TEntry;

inline const TStandardView* ViewOf(const TControl* c) { return dynamic_cast<const TStandardView*>(c); }
inline TStandardView* ViewOf(TControl* c) { return dynamic_cast<TStandardView*>(c); }

// The control behind a handle, nullptr once it is freed.
TControl* LiveControl(TObjectHandle h);

// Runs a gesture through the model: its handlers' failures go to the
// application, input the model refuses is dropped with a beep.
template <class F>
void Guard(TComponent* Sender, F f) {
  try {
    f();
  } catch (const EUserInput&) {
    QApplication::beep();
  } catch (const Exception& e) {
    Application().HandleException(Sender, e);
  } catch (const std::exception& e) {
    Application().HandleException(Sender, Exception(Utf8ToUnicode(e.what())));
  }
}

// What a kind's functions ask of the windows about one control.  It is small
// and copied into the widget's signal handlers, which may run after the
// control or its entry are gone: every call looks them up again.
class TQtSite {
 public:
  TQtSite(TQtWindows& Windows, TObjectHandle Control) : FWindows(&Windows), FHandle(Control) {}
  // The control, nullptr once it is freed.
  TControl* Control() const { return LiveControl(FHandle); }
  // True while the model changes the control's widget, or once it has none.
  bool Syncing() const { return FWindows->IsSyncing(FHandle); }
  TObjectHandle Handle() const { return FHandle; }
  TEntry* Find(const TControl* c) const { return FWindows->Find(c); }
  // The model's change to c's widget again, when c still has one.
  void SyncAgain(const TControl* c, TControlChange Change) const;
  void Sync(TEntry& e, TControlChange Change) const { FWindows->Sync(e, Change); }
  void Place(TEntry& e) const { FWindows->Place(e); }
  bool PlaceCellEditor(TEntry& e) const { return FWindows->PlaceCellEditor(e); }
  // A widget made after the entry was built (a combo box's line edit), whose
  // events go to the model as the entry's.
  void Route(QObject* Widget, TEntry& e) const;

 private:
  TQtWindows* FWindows;
  TObjectHandle FHandle;
};

// Makes e.Widget (and e.Client, where children go elsewhere) for e.Control.
using TBuildFunction = void (*)(const TQtSite& Site, TEntry& e);
// Copies the model's text, items or state (Change) to e's widget.
using TSyncFunction = void (*)(const TQtSite& Site, TEntry& e, TControlChange Change);
struct TKindFunctions {
  TKind Kind;
  TBuildFunction Build;
  TSyncFunction Sync;
};
const TKindFunctions& KindFunctions(TKind k);

// Buttons and labels.
void BuildButton(const TQtSite&, TEntry&);
void SyncButton(const TQtSite&, TEntry&, TControlChange);
void BuildCheck(const TQtSite&, TEntry&);
void SyncCheck(const TQtSite&, TEntry&, TControlChange);
void BuildRadio(const TQtSite&, TEntry&);
void SyncRadio(const TQtSite&, TEntry&, TControlChange);
void BuildLabel(const TQtSite&, TEntry&);
void SyncLabel(const TQtSite&, TEntry&, TControlChange);
void SyncViewCheck(const TQtSite&, TEntry&, TControlChange);

// Editors.
void BuildEdit(const TQtSite&, TEntry&);
void SyncEdit(const TQtSite&, TEntry&, TControlChange);
void BuildMemo(const TQtSite&, TEntry&);
void SyncMemo(const TQtSite&, TEntry&, TControlChange);
void BuildDate(const TQtSite&, TEntry&);
void SyncDate(const TQtSite&, TEntry&, TControlChange);
void BuildCalendar(const TQtSite&, TEntry&);
void SyncCalendar(const TQtSite&, TEntry&, TControlChange);
void BuildViewEdit(const TQtSite&, TEntry&);
void SyncViewEdit(const TQtSite&, TEntry&, TControlChange);
void BuildViewMemo(const TQtSite&, TEntry&);
void SyncViewMemo(const TQtSite&, TEntry&, TControlChange);
void BuildViewDate(const TQtSite&, TEntry&);
void SyncViewDate(const TQtSite&, TEntry&, TControlChange);
void BuildViewSpin(const TQtSite&, TEntry&);
void SyncViewSpin(const TQtSite&, TEntry&, TControlChange);
// The model's caret and selection to an edit's or memo's widget.
void PushCaret(TEntry& e);

// Lists and combos.
void BuildList(const TQtSite&, TEntry&);
void SyncList(const TQtSite&, TEntry&, TControlChange);
void BuildCombo(const TQtSite&, TEntry&);
void SyncCombo(const TQtSite&, TEntry&, TControlChange);
void BuildViewCombo(const TQtSite&, TEntry&);
void SyncViewCombo(const TQtSite&, TEntry&, TControlChange);

// Bars: scroll bars, track bars, progress bars and status bars.
void BuildSlider(const TQtSite&, TEntry&);
void SyncScrollBar(const TQtSite&, TEntry&, TControlChange);
void SyncTrack(const TQtSite&, TEntry&, TControlChange);
void BuildProgress(const TQtSite&, TEntry&);
void SyncProgress(const TQtSite&, TEntry&, TControlChange);
void BuildStatus(const TQtSite&, TEntry&);
void SyncStatus(const TQtSite&, TEntry&, TControlChange);

// Grids and trees.
void BuildGrid(const TQtSite&, TEntry&);
void SyncGrid(const TQtSite&, TEntry&, TControlChange);
void BuildTree(const TQtSite&, TEntry&);
void SyncTree(const TQtSite&, TEntry&, TControlChange);
void BuildListView(const TQtSite&, TEntry&);
void SyncListView(const TQtSite&, TEntry&, TControlChange);
void BuildViewTable(const TQtSite&, TEntry&);
void SyncViewTable(const TQtSite&, TEntry&, TControlChange);
void BuildViewTree(const TQtSite&, TEntry&);
void SyncViewTree(const TQtSite&, TEntry&, TControlChange);
// Editor (a table's cell editor) over its cell as Qt lays Table out; false
// when it is not Table's cell editor.
bool PlaceOnCell(TEntry& Table, TEntry& Editor);

// Forms and containers.
void BuildForm(const TQtSite&, TEntry&);
void SyncForm(const TQtSite&, TEntry&, TControlChange);
void BuildGroup(const TQtSite&, TEntry&);
void SyncGroup(const TQtSite&, TEntry&, TControlChange);
void BuildPages(const TQtSite&, TEntry&);
void SyncPages(const TQtSite&, TEntry&, TControlChange);
void BuildViewTabs(const TQtSite&, TEntry&);
void SyncViewTabs(const TQtSite&, TEntry&, TControlChange);
void BuildPainted(const TQtSite&, TEntry&);
void BuildContainer(const TQtSite&, TEntry&);
// A painted control or a container paints again.
void SyncUpdate(const TQtSite&, TEntry&, TControlChange);

// Menus: a form's main menu as its window's menu bar (none: the bar hidden),
// a menu item's items into a Qt menu.
void BuildMenuBar(TEntry& Form);
void FillMenu(QMenu* m, TObjectHandle Item);

}  // namespace qd4
