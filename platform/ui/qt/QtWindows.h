// TQtWindows: the model's forms and controls mirrored as Qt widgets.
//
// A form gets its widgets when it is first shown: a top-level window (with a
// menu bar for its main menu) whose client widget is as large as the form's
// client area, and one widget per control below it, placed at the control's
// bounds.  Standard controls become their Qt widget (button, check box, radio
// button, edit, memo, label, list box, check list box, combo box, group box,
// scroll bar, track bar, progress bar, date picker, calendar, page control,
// status bar, string grid, tree view, list view); a control that paints itself (a form, a panel, a
// shape, an image, a paint box, a tool button ...) becomes a widget that shows
// the control's paint raster, painted by the model on demand, unless it
// offers a standard view (StandardViews.h: the pack's grids, tree lists,
// editors and page control), which becomes the nearest Qt widget (a table
// view over the view's rows, read as Qt scrolls; a tree widget; a line edit,
// memo, check box, combo box, date or spin box; a tab bar with close buttons
// and images) and is read again, once, after the model invalidates it.  A
// table's cell editor (the model's editor control while a cell is edited in
// place) is that editor's widget over the cell as the table view lays it
// out; a double click on a cell asks the model to edit it.  An MDI parent
// form's client is a tabbed MDI area, and its MDI children are its tabs.
// Each kind of widget has its own build and sync functions (QtKinds.h).
//
// The model stays the master: every change the model reports is copied to the
// widget, and every gesture on a widget goes to the entry points of
// UserInput.h (which the headless backend's actions call too), never to the
// control directly.  Keys go to the model first; a key it does not use (caret
// moves, clipboard keys) stays with the Qt widget, whose edits come back as a
// paste (UserSetText).  Exceptions raised by the model's handlers are handed
// to Application().HandleException; input the model refuses is dropped.
#pragma once

#include <map>
#include <memory>

#include "platform/classes/Object.h"
#include "platform/ui/UIBackend.h"

class QWidget;
class QObject;

namespace qd4 {

class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;

class TQtWindows {
 public:
  TQtWindows();
  ~TQtWindows();
  TQtWindows(const TQtWindows&) = delete;
  TQtWindows& operator=(const TQtWindows&) = delete;

  // The widget that shows the control (a form's top-level window), nullptr
  // while it has none.  The pointer is valid until the next call into this class.
  QWidget* WidgetOf(const TControl* Control) const;
  // The control a widget shows, nullptr for none (or one freed since).
  TControl* ControlOf(const QObject* Widget) const;

  void Show(TControl* Control, bool Visible);
  void Changed(TControl* Control, TControlChange Change);
  void Invalidate(TControl* Control);
  void Focus(TWinControl* Control);
  void Destroyed(TControl* Control);
  void BeginModal(TCustomForm* Form);
  void Popup(TPopupMenu* Menu, int32_t X, int32_t Y);
  // True while the model changes the control's widget (its signals are the
  // model's own doing) or the control has no widget any more.
  bool IsSyncing(TObjectHandle Control) const;
  // True while a form of the model is shown.
  bool AnyFormShown() const;
  // Drops the widgets of controls freed without telling (a graphic control).
  void Sweep();

  struct TEntry;

 private:
  friend class TQtInputFilter;
  friend class TQtSite;
  TEntry* Find(const TControl* Control) const;
  TEntry* Ensure(TControl* Control);
  void Build(TEntry& e);
  void Sync(TEntry& e, TControlChange Change);
  void SyncAll(TEntry& e);
  void Drop(TEntry* e);
  void Place(TEntry& e);
  // A table's cell editor over the cell as Qt lays the table out; false
  // when the control is no table's cell editor.
  bool PlaceCellEditor(TEntry& e);

  std::map<const TControl*, std::unique_ptr<TEntry>> FEntries;
  std::map<const QObject*, TEntry*> FByWidget;
  QObject* FFilter;
};

}  // namespace qd4
