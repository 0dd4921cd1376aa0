/*
 * Mirrors the model's controls as Qt widgets, one entry per control, and carries changes both
 * ways. Ensure builds an entry, its widget and then its children's; Changed, Show and Invalidate
 * lead to Sync, which copies the model to the widget, while the input filter sends the user's
 * events to the model. FEntries owns the entries by control address and FByWidget only points to
 * them, so Drop clears both. A call into the model can free controls and drop entries, so code
 * that goes on afterwards looks them up again by handle. Syncing marks changes that come from the
 * model, so that their echoes are not taken for input.
 */
#include "platform/ui/qt/QtWindows.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>

#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

// Every mirrored widget's pointer, key and focus events, to the model.
class TQtInputFilter : public QObject {
 public:
  explicit TQtInputFilter(TQtWindows* w) : FWindows(w) {}

  // Returning true keeps the event from the widget. Events of unknown objects, of freed controls
  // and of entries being synced go on to Qt untouched.
  bool eventFilter(QObject* obj, QEvent* ev) override {
    auto it = FWindows->FByWidget.find(obj);
    if (it == FWindows->FByWidget.end()) return false;
    TQtWindows::TEntry* e = it->second;
    TControl* c = LiveControl(e->Handle);
    if (!c || e->Syncing) return false;
    TObjectHandle h = e->Handle;
    // Of a form only the client area belongs to the model; events on the window around it stay
    // with Qt as well.
    bool whole = ModelTakesPointer(e->Kind) || (e->Kind == TKind::Form && obj == e->Client);
    switch (ev->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(ev);
        TMouseButton b;
        if (!MouseButtonOf(m->button(), b)) return whole;
        QPoint p = m->position().toPoint();
        Guard(c, [&] {
          // Qt never sees this press and so does not move the focus itself; the model is asked to
          // before it gets the press.
          auto* w = dynamic_cast<TWinControl*>(c);
          if (whole && w && !dynamic_cast<TCustomForm*>(w) && w->TabStop() && w->CanFocus() && !w->Focused())
            UserFocus(w);
          // The focus change runs handlers that may have freed c.
          if (LiveControl(h)) UserMouseDown(c, b, ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        });
        // The handlers may also have dropped e, so it is found again by handle. The button is
        // drawn pressed by hand, as Qt did not get the press.
        if (whole) {
          e = Entry(h);
          if (!e) return true;
          e->Pressed |= m->button();
          if (auto* pb = qobject_cast<QAbstractButton*>(obj)) pb->setDown(true);
        }
        return whole;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(ev);
        TMouseButton b;
        if (!MouseButtonOf(m->button(), b)) return whole;
        QPoint p = m->position().toPoint();
        // Read and cleared before the model is called, after which e may be gone.
        bool pressed = e->Pressed & m->button();
        e->Pressed &= ~m->button();
        if (auto* pb = qobject_cast<QAbstractButton*>(obj)) pb->setDown(false);
        bool inside = static_cast<QWidget*>(obj)->rect().contains(p);
        // For a kind the model handles whole, a click needs both the press and the release on the
        // widget: pressed at x 10 on a button 80 wide and released at x 90, it is only a mouse up.
        // An edit or memo gets its press from Qt too, and each release there counts as a click.
        bool click = (whole && pressed && inside) || e->Kind == TKind::Edit || e->Kind == TKind::Memo;
        TShiftState s = ShiftOf(m->modifiers(), m->buttons());
        Guard(c, [&] {
          if (click) UserMouseClick(c, b, s, p.x(), p.y());
          else UserMouseUp(c, b, s, p.x(), p.y());
        });
        return whole;
      }
      // Qt sends this event in place of the second press. Pressed is set here as a press would set
      // it, or the release that follows would not count as a click.
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(ev);
        if (m->button() != Qt::LeftButton) return whole;
        QPoint p = m->position().toPoint();
        Guard(c, [&] { UserMouseDblClick(c, ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y()); });
        if (whole)
          if (TQtWindows::TEntry* again = Entry(h)) again->Pressed |= Qt::LeftButton;
        return whole;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(ev);
        QPoint p = m->position().toPoint();
        if (CanTakeInput(c)) Guard(c, [&] { UserMouseMove(c, ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y()); });
        return whole;
      }
      case QEvent::ContextMenu: return true;  // the right button's release pops the model's menu up
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(ev);
        uint16_t vk = VirtualKeyOf(*k);
        // A key without a virtual key code is left to the widget.
        if (!vk) return false;
        // A control without a window of its own cannot take keys, so its parent gets them.
        TWinControl* t = dynamic_cast<TWinControl*>(c);
        if (!t) t = c->Parent();
        if (!t) return false;
        QString text = k->text();
        // Only a single UTF-16 unit is passed on: a gives 97, an arrow key's empty text 0, and a
        // character that needs a surrogate pair also 0.
        int32_t ch = text.size() == 1 ? int32_t(text[0].unicode()) : 0;
        TShiftState s = ShiftOf(k->modifiers());
        bool used = false;
        Guard(c, [&] { used = UserKey(t, vk, s, ch); });
        // The model moved its caret after it changed the text.
        if (used)
          if (TQtWindows::TEntry* again = Entry(h)) PushCaret(*again);
        return used;
      }
      // Qt has already moved the focus, so the model is only told, and only if it does not know
      // yet. The event is never held back, since the widget needs it to show its caret.
      case QEvent::FocusIn: {
        auto* w = dynamic_cast<TWinControl*>(c);
        if (w && !dynamic_cast<TCustomForm*>(w) && !w->Focused() && w->CanFocus() && CanTakeInput(w))
          Guard(c, [&] { UserFocus(w); });
        return false;
      }
      default: return false;
    }
  }

 private:
  // The entry of h after a call into the model, nullptr when the control or its entry is gone.
  TQtWindows::TEntry* Entry(TObjectHandle h) {
    TControl* c = LiveControl(h);
    return c ? FWindows->Find(c) : nullptr;
  }
  TQtWindows* FWindows;
};

TQtWindows::TQtWindows() : FFilter(new TQtInputFilter(this)) {}

// The windows are collected first, since deleting one can delete others inside it, such as MDI
// sub-windows; the QPointer is then null and its delete does nothing. With FByWidget empty, the
// filter ignores the events that the deletion causes. The filter goes last, and with it the timers
// Invalidate started on it.
TQtWindows::~TQtWindows() {
  std::vector<QPointer<QWidget>> windows;
  for (auto& [c, e] : FEntries)
    if (e->Kind == TKind::Form) windows.emplace_back(e->Sub ? static_cast<QWidget*>(e->Sub) : e->Widget);
  FByWidget.clear();
  for (QPointer<QWidget>& w : windows) delete w.data();
  FEntries.clear();
  FByWidget.clear();
  delete FFilter;
}

// Returns nullptr for a stale entry too, but leaves it in the map until Ensure or Sweep removes
// it.
TQtWindows::TEntry* TQtWindows::Find(const TControl* c) const {
  auto it = FEntries.find(c);
  if (it == FEntries.end()) return nullptr;
  TEntry* e = it->second.get();
  // A freed control's address may have been taken by a new one.
  if (!IsLiveHandle(e->Handle) || ObjectFromHandle(e->Handle) != c) return nullptr;
  return e;
}

QWidget* TQtWindows::WidgetOf(const TControl* c) const {
  TEntry* e = Find(c);
  return e ? e->Widget : nullptr;
}

// Also answers for the inner widgets that were registered, such as a viewport or a combo box's
// line edit.
TControl* TQtWindows::ControlOf(const QObject* w) const {
  auto it = FByWidget.find(w);
  return it == FByWidget.end() ? nullptr : LiveControl(it->second->Handle);
}

void TQtWindows::Sweep() {
  // Collected first, as Drop erases from the map that this loop walks.
  std::vector<TEntry*> dead;
  for (auto& [c, e] : FEntries)
    if (!IsLiveHandle(e->Handle) || ObjectFromHandle(e->Handle) != c) dead.push_back(e.get());
  for (TEntry* e : dead)
    if (FEntries.count(e->Control) && FEntries[e->Control].get() == e) Drop(e);
}

// Takes e and the entries inside its widget out of both maps, FByWidget first because erasing from
// FEntries destroys the entry. After the call e is no longer valid.
void TQtWindows::Drop(TEntry* e) {
  QWidget* w = e->Widget;
  // The entries of widgets inside it go with it.
  std::vector<TEntry*> inner;
  for (auto& [c, o] : FEntries)
    if (o.get() != e && w->isAncestorOf(o->Widget)) inner.push_back(o.get());
  for (TEntry* i : inner) {
    for (auto it = FByWidget.begin(); it != FByWidget.end();)
      it = it->second == i ? FByWidget.erase(it) : std::next(it);
    FEntries.erase(i->Control);
  }
  for (auto it = FByWidget.begin(); it != FByWidget.end();) it = it->second == e ? FByWidget.erase(it) : std::next(it);
  // An MDI child's widget lies in its sub-window and is deleted with it.
  QWidget* gone = e->Sub ? static_cast<QWidget*>(e->Sub) : w;
  gone->hide();
  // Later: the widget may be inside its own event handler now.
  gone->deleteLater();
  FEntries.erase(e->Control);
}

bool TQtWindows::IsSyncing(TObjectHandle h) const {
  TControl* c = LiveControl(h);
  TEntry* e = c ? Find(c) : nullptr;
  return !e || e->Syncing;
}

bool TQtWindows::AnyFormShown() const {
  // The key may be a freed control's address, so c is read only after the handle has proved it
  // live.
  for (auto& [c, e] : FEntries)
    if (e->Kind == TKind::Form && IsLiveHandle(e->Handle) && ObjectFromHandle(e->Handle) == c && c->Visible())
      return true;
  return false;
}

// Parents come first: a control that is no form gets nullptr until its parent has an entry, and is
// then built by the parent's own Ensure through the loop below.
TQtWindows::TEntry* TQtWindows::Ensure(TControl* c) {
  if (TEntry* e = Find(c)) return e;
  // Find refused this entry, so it belongs to a freed control that had the same address.
  if (FEntries.count(c)) Drop(FEntries[c].get());
  TKind kind = KindOf(c);
  TEntry* parent = nullptr;
  if (kind != TKind::Form) {
    if (!c->Parent()) return nullptr;
    parent = Find(c->Parent());
    if (!parent) return nullptr;
  }
  auto owned = std::make_unique<TEntry>();
  TEntry& e = *owned;
  e.Control = c;
  e.Handle = ObjectToHandle(c);
  e.Kind = kind;
  FEntries[c] = std::move(owned);
  QWidget* pw = parent ? parent->Client : nullptr;
  if (parent && parent->Kind == TKind::Group) pw = parent->Widget;
  // A table's children (its cell editor) lie on the cells.
  if (parent && parent->Kind == TKind::ViewTable) pw = static_cast<QAbstractScrollArea*>(parent->Widget)->viewport();
  // Signals that the widget sends while it is built and filled are not input.
  e.Syncing = true;
  Build(e);
  if (pw) e.Widget->setParent(pw);
  // Qt sends events to the inner widget they hit: a scroll area's viewport gets the mouse, an
  // editable combo box's line edit the keys. Each needs its own key in FByWidget and the filter.
  FByWidget[e.Widget] = &e;
  if (e.Client && e.Client != e.Widget) FByWidget[e.Client] = &e;
  e.Widget->installEventFilter(FFilter);
  if (e.Client != e.Widget) e.Client->installEventFilter(FFilter);
  if (auto* cb = qobject_cast<QComboBox*>(e.Widget); cb && cb->lineEdit()) {
    FByWidget[cb->lineEdit()] = &e;
    cb->lineEdit()->installEventFilter(FFilter);
  }
  if (auto* a = qobject_cast<QAbstractScrollArea*>(e.Widget)) {
    FByWidget[a->viewport()] = &e;
    a->viewport()->installEventFilter(FFilter);
  }
  SyncAll(e);
  e.Syncing = false;
  if (auto* w = dynamic_cast<TWinControl*>(c))
    for (int i = 0; i < w->ControlCount(); ++i) Ensure(w->Controls(i));
  // setParent hides a widget, so it has to be shown explicitly. Forms wait for Show.
  if (kind != TKind::Form) e.Widget->setVisible(c->Visible());
  return Find(c);
}

void TQtWindows::Build(TEntry& e) {
  KindFunctions(e.Kind).Build(TQtSite(*this, e.Handle), e);
  // From here on Client is never null, which Sync and Invalidate rely on.
  if (!e.Client) e.Client = e.Widget;
  e.Widget->setObjectName(ToQt(e.Control->Name()));
}

void TQtWindows::Place(TEntry& e) {
  TControl* c = e.Control;
  if (e.Kind == TKind::Form) {
    auto* f = static_cast<TCustomForm*>(c);
    auto* win = static_cast<QMainWindow*>(e.Widget);
    // The model's client height leaves out the menu bar, but the window's size includes it: 300
    // with a bar of 22 gives 322. isVisibleTo also works before the window itself is shown.
    int menu = win->menuWidget() && win->menuWidget()->isVisibleTo(win) ? win->menuWidget()->sizeHint().height() : 0;
    // A sub-window's place and size are left to the MDI area.
    if (!e.Sub) {
      win->move(f->Left(), f->Top());
      win->resize(f->ClientWidth(), f->ClientHeight() + menu);
    }
    if (e.Mdi) {
      // The MDI area takes what the aligned children leave of the client area.
      TRect r = f->ClientRect();
      // In a client area of 800 by 600, a top bar ending at 40 and a bottom bar starting at 580
      // leave 800 by 540 from y 40. Hidden children take nothing.
      for (int i = 0; i < f->ControlCount(); ++i) {
        TControl* k = f->Controls(i);
        if (!k->Visible()) continue;
        TRect b = k->BoundsRect();
        switch (k->Align()) {
          case alTop: r.Top = std::max(r.Top, b.Bottom); break;
          case alBottom: r.Bottom = std::min(r.Bottom, b.Top); break;
          case alLeft: r.Left = std::max(r.Left, b.Right); break;
          case alRight: r.Right = std::min(r.Right, b.Left); break;
          default: break;
        }
      }
      e.Mdi->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
    }
    return;
  }
  // A cell editor follows the table's layout in Qt and not the model's bounds.
  if (PlaceCellEditor(e)) return;
  int w = c->Width();
  // A label that sizes itself measured its text with the model's font
  // metrics; the toolkit's font may need more.
  if (auto* l = dynamic_cast<TCustomLabel*>(c); l && l->AutoSize() && !l->WordWrap())
    w = std::max(w, e.Widget->sizeHint().width());
  e.Widget->setGeometry(c->Left(), c->Top(), w, c->Height());
  if (e.Kind == TKind::Pages || e.Kind == TKind::ViewTabs)
    if (auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"))) {
      // The tab bar spans the top edge at the height Qt wants, behind its sibling widgets.
      bar->setGeometry(0, 0, c->Width(), bar->sizeHint().height());
      bar->lower();
    }
  if (e.Kind == TKind::Track || e.Kind == TKind::ScrollBar) Sync(e, ccState);
}

bool TQtWindows::PlaceCellEditor(TEntry& e) {
  TEntry* t = e.Control->Parent() ? Find(e.Control->Parent()) : nullptr;
  return t && PlaceOnCell(*t, e);
}

void TQtWindows::SyncAll(TEntry& e) {
  // Bounds come last, because Place measures a self-sizing label by its size hint, which depends
  // on the text and font set before.
  for (TControlChange ch : {ccText, ccFont, ccEnabled, ccItems, ccState, ccBounds}) Sync(e, ch);
}

void TQtWindows::Sync(TEntry& e, TControlChange change) {
  TControl* c = e.Control;
  // Restored at the end instead of set to false, since calls nest: Ensure and Show sync with the
  // flag already set, and Place syncs sliders from within ccBounds.
  bool was = e.Syncing;
  e.Syncing = true;
  // Blocks the widget's own signals only; those of inner objects, such as a line edit, are held
  // off by Syncing.
  QSignalBlocker block(e.Widget);
  switch (change) {
    case ccBounds: Place(e); break;
    case ccEnabled: e.Widget->setEnabled(c->Enabled()); break;
    case ccFont: {
      e.Widget->setFont(ToQt(*c->Font()));
      // A QFont has no colour, so the model's font colour goes into the palette.
      QPalette p = e.Widget->palette();
      p.setColor(QPalette::WindowText, ToQt(c->Font()->Color()));
      p.setColor(QPalette::ButtonText, ToQt(c->Font()->Color()));
      e.Widget->setPalette(p);
      break;
    }
    case ccColor:
    case ccOther:
      if (e.Kind == TKind::Form) BuildMenuBar(e);
      e.Client->update();
      break;
    // A form is shown and hidden by Show, which also handles modality and MDI.
    case ccVisible:
      if (e.Kind != TKind::Form) e.Widget->setVisible(c->Visible());
      break;
    // Changed deals with a new parent itself and does not come here.
    case ccParent: break;
    case ccText:
    case ccItems:
    case ccState:
      KindFunctions(e.Kind).Sync(TQtSite(*this, e.Handle), e, change);
      if (e.Kind == TKind::Painted || e.Kind == TKind::Form) e.Client->update();
      break;
  }
  e.Syncing = was;
}

void TQtWindows::Show(TControl* c, bool visible) {
  if (!visible) {
    if (TEntry* e = Find(c)) {
      e->Syncing = true;
      if (e->Kind == TKind::Form) {
        if (e->Sub) e->Sub->hide();
        e->Widget->hide();
        // Reset so that the next Show is modal only if the form's state asks for it.
        e->Widget->setWindowModality(Qt::NonModal);
      } else {
        e->Widget->hide();
      }
      e->Syncing = false;
    }
    return;
  }
  TEntry* e = Ensure(c);
  if (!e) return;
  e->Syncing = true;
  if (e->Kind == TKind::Form) {
    auto* f = static_cast<TCustomForm*>(c);
    TCustomForm* main = Application().MainForm();
    // Only a form other than the main one, with the MDI child style, looks for the main form's
    // entry; the sub-window is then made once and kept for later calls.
    TEntry* parent = main && main != f && f->FormStyle() == fsMDIChild ? Find(main) : nullptr;
    if (parent && parent->Mdi && !e->Sub) {
      e->Sub = parent->Mdi->addSubWindow(e->Widget);
      // Closing must not delete the sub-window, since the entry keeps pointing to it.
      e->Sub->setAttribute(Qt::WA_DeleteOnClose, false);
      e->Sub->setWindowTitle(ToQt(f->Caption()));
    }
    // The menu bar comes before SyncAll, whose Place adds the bar's height to the window.
    BuildMenuBar(*e);
    SyncAll(*e);
    // Set before the window is shown, which is when Qt takes it.
    if (f->FormState() & fsModal) e->Widget->setWindowModality(Qt::ApplicationModal);
    if (e->Sub) {
      e->Widget->show();
      e->Sub->show();
      parent->Mdi->setActiveSubWindow(e->Sub);
    } else {
      e->Widget->show();
      e->Widget->raise();
      e->Widget->activateWindow();
    }
    Place(*e);
  } else {
    e->Widget->setVisible(true);
  }
  e->Syncing = false;
}

void TQtWindows::Changed(TControl* c, TControlChange change) {
  // A widget is not moved to its new parent: the entry is dropped and built again there, children
  // included. Without a parent, or with one that has no entry, it is only dropped, and Ensure
  // builds it once the parent has its own.
  if (change == ccParent) {
    TEntry* e = Find(c);
    if (!c->Parent()) {
      if (e && e->Kind != TKind::Form) Drop(e);
      return;
    }
    TEntry* p = Find(c->Parent());
    if (!p) {
      if (e) Drop(e);
      return;
    }
    if (e) Drop(e);
    Ensure(c);
    if (p->Kind == TKind::Form && p->Mdi) Place(*p);
    return;
  }
  TEntry* e = Find(c);
  // Nothing is lost without an entry: Ensure copies the whole state when it makes one.
  if (!e) return;
  Sync(*e, change);
  // Aligned children change what an MDI form's area has left.
  if (change == ccBounds && c->Parent())
    if (TEntry* p = Find(c->Parent()); p && p->Mdi) Place(*p);
}

void TQtWindows::Invalidate(TControl* c) {
  TEntry* e = Find(c);
  if (!e) return;
  e->Client->update();
  // Other kinds only repaint. A Painted control with a standard view goes on, because the view may
  // report another kind by now.
  if (!IsViewKind(e->Kind) && !(e->Kind == TKind::Painted && ViewOf(c))) return;
  // A standard view is read again once the model is done changing it (a
  // grid loading its records invalidates it many times).
  if (e->Pending) return;
  e->Pending = true;
  TObjectHandle h = e->Handle;
  // Runs once the event loop is reached again, so any number of calls before that cost one read.
  // The handle is captured because the control may be freed meanwhile, and FFilter as context
  // cancels the call when the windows are destroyed.
  QTimer::singleShot(0, FFilter, [this, h] {
    TControl* c = LiveControl(h);
    TEntry* e = c ? Find(c) : nullptr;
    if (!e) return;
    e->Pending = false;
    if (KindOf(c) != e->Kind) {
      // Another properties class or view: another widget.
      Drop(e);
      if (TEntry* again = Ensure(c)) again->Widget->setVisible(c->Visible());
      return;
    }
    Sync(*e, ccItems);
  });
}

void TQtWindows::Focus(TWinControl* c) {
  TEntry* e = Find(c);
  if (!e) return;
  // Keeps the filter from sending the resulting FocusIn back to the model.
  e->Syncing = true;
  if (e->Kind == TKind::Form) e->Widget->activateWindow();
  else e->Widget->setFocus(Qt::OtherFocusReason);
  e->Syncing = false;
}

// Works only while the control's handle still resolves to it; later Find returns nullptr and the
// entry is left to Sweep.
void TQtWindows::Destroyed(TControl* c) {
  if (TEntry* e = Find(c)) Drop(e);
}

// Does nothing when Show has already made the window modal.
void TQtWindows::BeginModal(TCustomForm* f) {
  TEntry* e = Find(f);
  if (!e || e->Widget->windowModality() == Qt::ApplicationModal) return;
  // Qt takes a new modality when the window is shown again.
  e->Syncing = true;
  e->Widget->hide();
  e->Widget->setWindowModality(Qt::ApplicationModal);
  e->Widget->show();
  e->Syncing = false;
}

void TQtWindows::Popup(TPopupMenu* menu, int32_t x, int32_t y) {
  if (!menu) return;
  // The menu has no parent and deletes itself on closing. popup returns at once, so the clicks
  // come later and find their items by handle.
  auto* m = new QMenu;
  m->setAttribute(Qt::WA_DeleteOnClose);
  TObjectHandle h = ObjectToHandle(menu->Items());
  FillMenu(m, h);
  m->popup(QPoint(x, y));
}

}  // namespace qd4
