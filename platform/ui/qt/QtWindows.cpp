#include "platform/ui/qt/QtWindows.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QStyle>
#include <QTreeWidget>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StandardViews.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt/QtConvert.h"

namespace qd4 {

namespace {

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

const TStandardView* ViewOf(const TControl* c) { return dynamic_cast<const TStandardView*>(c); }
TStandardView* ViewOf(TControl* c) { return dynamic_cast<TStandardView*>(c); }

bool IsViewKind(TKind k) { return k >= TKind::ViewTable && k <= TKind::ViewTabs; }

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
  if (c->PaintsItself() || !dynamic_cast<const TWinControl*>(c)) return TKind::Painted;
  return TKind::Container;
}

// Kinds whose pointer input the model gets whole: the Qt widget would
// otherwise toggle or press on its own.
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

TControl* LiveControl(TObjectHandle h) {
  if (!h || !IsLiveHandle(h)) return nullptr;
  return dynamic_cast<TControl*>(ObjectFromHandle(h));
}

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

UnicodeString StripAccel(const UnicodeString& s) {
  UnicodeString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// A memo's text: the model's lines end in CR LF, Qt's in LF.
QString MemoToQt(const UnicodeString& s) {
  QString q = ToQt(s);
  q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return q;
}
UnicodeString MemoFromQt(const QString& s) {
  QString q = s;
  q.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return FromQt(q);
}
// A Qt position in a memo as the model counts it (two units a line break).
int32_t MemoPosFromQt(const QString& text, int pos) {
  pos = std::clamp(pos, 0, int(text.size()));
  return int32_t(pos + QStringView(text).left(pos).count(u'\n'));
}
int MemoPosToQt(const QString& text, int32_t pos) {
  int q = 0;
  for (int32_t m = 0; q < text.size() && m < pos; ++q) m += text[q] == u'\n' ? 2 : 1;
  return q;
}

// A control that paints itself: the model draws its raster, Qt shows it.
class TPaintedWidget : public QWidget {
 public:
  TPaintedWidget(TObjectHandle h, QWidget* parent) : QWidget(parent), FHandle(h) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    TControl* c = LiveControl(FHandle);
    if (!c || !c->PaintsItself()) return;
    Guard(c, [&] { UserPaint(c); });
    if (!LiveControl(FHandle)) return;
    QPainter p(this);
    p.drawImage(0, 0, ToQt(c->PaintRaster()));
  }

 private:
  TObjectHandle FHandle;
};

// A form's window: the close button, the frame's resizing and moving and the
// activation go to the model.
class TFormWindow : public QMainWindow {
 public:
  TFormWindow(TObjectHandle h, const TQtWindows* windows) : FHandle(h), FWindows(windows) {}

 protected:
  TCustomForm* Form() const { return dynamic_cast<TCustomForm*>(LiveControl(FHandle)); }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (TCustomForm* f = Form(); f && f->Visible()) Guard(f, [&] { UserClose(f); });
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    TCustomForm* f = Form();
    if (!f || Syncing() || !centralWidget()) return;
    QSize s = centralWidget()->size();
    if (s.width() == f->ClientWidth() && s.height() == f->ClientHeight()) return;
    Guard(f, [&] {
      UserResize(f, s.width() + f->Width() - f->ClientWidth(), s.height() + f->Height() - f->ClientHeight());
    });
  }
  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    TCustomForm* f = Form();
    if (!f || Syncing() || !isWindow()) return;
    QPoint p = frameGeometry().topLeft();
    if (p.x() != f->Left() || p.y() != f->Top()) f->SetBounds(p.x(), p.y(), f->Width(), f->Height());
  }
  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isActiveWindow() || Syncing()) return;
    TCustomForm* f = Form();
    if (f && f->Visible() && !f->Active() && !Screen().IsBlocked(f)) Guard(f, [&] { UserActivate(f); });
  }

 private:
  // While the model changes the window, or after it let the window go.
  bool Syncing() const { return FWindows->IsSyncing(FHandle); }
  TObjectHandle FHandle;
  const TQtWindows* FWindows;
};

// A string grid's cells; the fixed rows and columns are the headers.
class TStringGridModel : public QAbstractTableModel {
 public:
  explicit TStringGridModel(TObjectHandle h, QObject* parent) : QAbstractTableModel(parent), FHandle(h) {}
  TStringGrid* Grid() const { return dynamic_cast<TStringGrid*>(LiveControl(FHandle)); }
  int rowCount(const QModelIndex& p) const override {
    TStringGrid* g = Grid();
    return g && !p.isValid() ? std::max(0, g->RowCount() - g->FixedRows()) : 0;
  }
  int columnCount(const QModelIndex& p) const override {
    TStringGrid* g = Grid();
    return g && !p.isValid() ? std::max(0, g->ColCount() - g->FixedCols()) : 0;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    TStringGrid* g = Grid();
    if (!g || role != Qt::DisplayRole) return {};
    return ToQt(g->Cells(i.column() + g->FixedCols(), i.row() + g->FixedRows()));
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    TStringGrid* g = Grid();
    if (!g || role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return g->FixedRows() > 0 ? ToQt(g->Cells(s + g->FixedCols(), 0)) : QVariant();
    return g->FixedCols() > 0 ? ToQt(g->Cells(0, s + g->FixedRows())) : QVariant();
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TObjectHandle FHandle;
};

// A standard view's table: its columns and rows, read when Qt asks (a grid of
// many records costs only the rows on screen).
class TViewTableModel : public QAbstractTableModel {
 public:
  TViewTableModel(TObjectHandle h, QObject* parent) : QAbstractTableModel(parent), FHandle(h) {}
  TStandardView* View() const { return ViewOf(LiveControl(FHandle)); }
  int rowCount(const QModelIndex& p) const override {
    TStandardView* v = View();
    return v && !p.isValid() ? v->ViewRowCount() : 0;
  }
  int columnCount(const QModelIndex& p) const override {
    TStandardView* v = View();
    return v && !p.isValid() ? v->ViewColumnCount() : 0;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    TStandardView* v = View();
    if (!v || role != Qt::DisplayRole) return {};
    return ToQt(v->ViewCellText(i.row(), i.column()));
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    TStandardView* v = View();
    if (!v || role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return ToQt(v->ViewColumnCaption(s));
  }
  // Read again: with the same rows and columns every cell is told changed,
  // so the view keeps its indexes (a double click whose first click moved
  // the focus still lands on its cell); other shapes reset the model.
  void Refresh() {
    const int rows = rowCount(QModelIndex()), cols = columnCount(QModelIndex());
    if (rows == FRows && cols == FCols) {
      if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
      if (cols > 0) emit headerDataChanged(Qt::Horizontal, 0, cols - 1);
      return;
    }
    beginResetModel();
    FRows = rows;
    FCols = cols;
    endResetModel();
  }

 private:
  TObjectHandle FHandle;
  int FRows = -1, FCols = -1;
};

// The pointer over a page control's tab row, told to the control at the
// place where the control itself has the tab, so its hot tab is the one Qt
// shows under the pointer.
class TTabHover : public QObject {
 public:
  TTabHover(TObjectHandle h, QTabBar* bar) : QObject(bar), FHandle(h), FBar(bar) {}
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() != QEvent::MouseMove && ev->type() != QEvent::Leave) return false;
    TControl* c = LiveControl(FHandle);
    TStandardView* v = ViewOf(c);
    if (!v || !CanTakeInput(c)) return false;
    int t = ev->type() == QEvent::Leave ? -1 : FBar->tabAt(static_cast<QMouseEvent*>(ev)->position().toPoint());
    Point(c, v, t < 0 ? -1 : FBar->tabData(t).toInt());
    return false;
  }
  // Tells the control the pointer is on its tab Index (-1: off the row).
  static void Point(TControl* c, TStandardView* v, int Index) {
    TRect r = Index >= 0 ? v->ViewTabRect(Index) : TRect{};
    int32_t x = Index >= 0 ? (r.Left + r.Right) / 2 : -1, y = Index >= 0 ? (r.Top + r.Bottom) / 2 : -1;
    Guard(c, [&] { UserMouseMove(c, 0, x, y); });
  }

 private:
  TObjectHandle FHandle;
  QTabBar* FBar;
};

// A menu's items from the model's; a sub-menu is filled again each time it
// opens, so captions, checks and enabled states are always the model's.
void FillMenu(QMenu* m, TObjectHandle h) {
  for (QMenu* old : m->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  m->clear();
  auto* item = dynamic_cast<TMenuItem*>(IsLiveHandle(h) ? ObjectFromHandle(h) : nullptr);
  if (!item) return;
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* k = item->Items(i);
    if (!k->Visible()) continue;
    if (k->IsLine()) {
      m->addSeparator();
      continue;
    }
    TObjectHandle kh = ObjectToHandle(k);
    if (k->Count() > 0) {
      QMenu* sub = m->addMenu(CaptionToQt(k->Caption()));
      sub->setEnabled(k->Enabled());
      QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, kh] { FillMenu(sub, kh); });
      FillMenu(sub, kh);
      continue;
    }
    QString text = CaptionToQt(k->Caption());
    if (k->ShortCutValue()) text += u'\t' + ToQt(ShortCutToText(k->ShortCutValue()));
    QAction* a = m->addAction(text);
    a->setEnabled(k->Enabled());
    a->setCheckable(k->Checked() || k->AutoCheck() || k->RadioItem());
    a->setChecked(k->Checked());
    QObject::connect(a, &QAction::triggered, a, [kh] {
      if (auto* it = dynamic_cast<TMenuItem*>(IsLiveHandle(kh) ? ObjectFromHandle(kh) : nullptr))
        Guard(it, [&] { UserClick(it); });
    });
  }
}

}  // namespace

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

// Every mirrored widget's pointer, key and focus events, to the model.
class TQtInputFilter : public QObject {
 public:
  explicit TQtInputFilter(TQtWindows* w) : FWindows(w) {}

  bool eventFilter(QObject* obj, QEvent* ev) override {
    auto it = FWindows->FByWidget.find(obj);
    if (it == FWindows->FByWidget.end()) return false;
    TQtWindows::TEntry* e = it->second;
    TControl* c = LiveControl(e->Handle);
    if (!c || e->Syncing) return false;
    TObjectHandle h = e->Handle;
    bool whole = ModelTakesPointer(e->Kind) || (e->Kind == TKind::Form && obj == e->Client);
    switch (ev->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(ev);
        TMouseButton b;
        if (!MouseButtonOf(m->button(), b)) return whole;
        QPoint p = m->position().toPoint();
        Guard(c, [&] {
          auto* w = dynamic_cast<TWinControl*>(c);
          if (whole && w && !dynamic_cast<TCustomForm*>(w) && w->TabStop() && w->CanFocus() && !w->Focused())
            UserFocus(w);
          if (LiveControl(h)) UserMouseDown(c, b, ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        });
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
        bool pressed = e->Pressed & m->button();
        e->Pressed &= ~m->button();
        if (auto* pb = qobject_cast<QAbstractButton*>(obj)) pb->setDown(false);
        bool inside = static_cast<QWidget*>(obj)->rect().contains(p);
        bool click = (whole && pressed && inside) || e->Kind == TKind::Edit || e->Kind == TKind::Memo;
        TShiftState s = ShiftOf(m->modifiers(), m->buttons());
        Guard(c, [&] {
          if (click) UserMouseClick(c, b, s, p.x(), p.y());
          else UserMouseUp(c, b, s, p.x(), p.y());
        });
        return whole;
      }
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
        if (CanTakeInput(c))
          Guard(c, [&] { UserMouseMove(c, ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y()); });
        return whole;
      }
      case QEvent::ContextMenu: return true;  // the right button's release pops the model's menu up
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(ev);
        uint16_t vk = VirtualKeyOf(*k);
        if (!vk) return false;
        TWinControl* t = dynamic_cast<TWinControl*>(c);
        if (!t) t = c->Parent();
        if (!t) return false;
        QString text = k->text();
        int32_t ch = text.size() == 1 ? int32_t(text[0].unicode()) : 0;
        TShiftState s = ShiftOf(k->modifiers());
        bool used = false;
        Guard(c, [&] { used = UserKey(t, vk, s, ch); });
        // The model moved its caret after it changed the text.
        if (used)
          if (TQtWindows::TEntry* again = Entry(h)) FWindows->PushCaret(*again);
        return used;
      }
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
  TQtWindows::TEntry* Entry(TObjectHandle h) {
    TControl* c = LiveControl(h);
    return c ? FWindows->Find(c) : nullptr;
  }
  TQtWindows* FWindows;
};

TQtWindows::TQtWindows() : FFilter(new TQtInputFilter(this)) {}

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

TControl* TQtWindows::ControlOf(const QObject* w) const {
  auto it = FByWidget.find(w);
  return it == FByWidget.end() ? nullptr : LiveControl(it->second->Handle);
}

void TQtWindows::Sweep() {
  std::vector<TEntry*> dead;
  for (auto& [c, e] : FEntries)
    if (!IsLiveHandle(e->Handle) || ObjectFromHandle(e->Handle) != c) dead.push_back(e.get());
  for (TEntry* e : dead)
    if (FEntries.count(e->Control) && FEntries[e->Control].get() == e) Drop(e);
}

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
  for (auto& [c, e] : FEntries)
    if (e->Kind == TKind::Form && IsLiveHandle(e->Handle) && ObjectFromHandle(e->Handle) == c && c->Visible())
      return true;
  return false;
}

TQtWindows::TEntry* TQtWindows::Ensure(TControl* c) {
  if (TEntry* e = Find(c)) return e;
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
  e.Syncing = true;
  Build(e);
  if (pw) e.Widget->setParent(pw);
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
  if (kind != TKind::Form) e.Widget->setVisible(c->Visible());
  return Find(c);
}

void TQtWindows::Build(TEntry& e) {
  TControl* c = e.Control;
  TObjectHandle h = e.Handle;
  auto ctl = [h]() { return LiveControl(h); };
  auto syncing = [this, h]() {
    TControl* c = LiveControl(h);
    TEntry* e = c ? Find(c) : nullptr;
    return !e || e->Syncing;
  };
  switch (e.Kind) {
    case TKind::Form: {
      auto* f = static_cast<TCustomForm*>(c);
      auto* win = new TFormWindow(h, this);
      auto* client = new TPaintedWidget(h, win);
      win->setCentralWidget(client);
      if (f->FormStyle() == fsMDIForm) {
        e.Mdi = new QMdiArea(client);
        e.Mdi->setViewMode(QMdiArea::TabbedView);
        e.Mdi->setTabsClosable(true);
        e.Mdi->setDocumentMode(true);
        // A tab shows its window whole, also the one taking over from a
        // window that went (the area only keeps a closed window's place).
        QMdiArea* area = e.Mdi;
        QObject::connect(area, &QMdiArea::subWindowActivated, area, [area](QMdiSubWindow* w) {
          if (w && area->viewMode() == QMdiArea::TabbedView && !w->isMaximized()) w->showMaximized();
        });
      }
      e.Widget = win;
      e.Client = client;
      break;
    }
    case TKind::Button: {
      e.Widget = new QPushButton;
      break;
    }
    case TKind::Check: e.Widget = new QCheckBox; break;
    case TKind::Radio: {
      auto* r = new QRadioButton;
      r->setAutoExclusive(false);  // the model unchecks the group's others
      e.Widget = r;
      break;
    }
    case TKind::Edit: {
      auto* ed = new QLineEdit;
      auto caret = [=, this]() {
        auto* m = dynamic_cast<TCustomEdit*>(ctl());
        if (!m || syncing()) return;
        int start = ed->hasSelectedText() ? ed->selectionStart() : ed->cursorPosition();
        m->SetSelStart(start);
        m->SetSelLength(ed->hasSelectedText() ? int32_t(ed->selectedText().size()) : 0);
      };
      // An edit Qt made itself (a paste, a cut, a delete): the model takes the
      // text, and keeps Qt's caret rather than its own.
      QObject::connect(ed, &QLineEdit::textEdited, ed, [=, this](const QString& s) {
        if (syncing()) return;
        if (auto* t = dynamic_cast<TWinControl*>(ctl())) Guard(t, [&] { UserSetText(t, FromQt(s)); });
        caret();
      });
      QObject::connect(ed, &QLineEdit::cursorPositionChanged, ed, caret);
      QObject::connect(ed, &QLineEdit::selectionChanged, ed, caret);
      e.Widget = ed;
      break;
    }
    case TKind::Memo: {
      auto* ed = new QPlainTextEdit;
      auto caret = [=, this]() {
        auto* m = dynamic_cast<TCustomMemo*>(ctl());
        if (!m || syncing()) return;
        QString t = ed->toPlainText();
        QTextCursor cur = ed->textCursor();
        int32_t a = MemoPosFromQt(t, cur.selectionStart()), b = MemoPosFromQt(t, cur.selectionEnd());
        m->SetSelStart(a);
        m->SetSelLength(b - a);
      };
      QObject::connect(ed, &QPlainTextEdit::textChanged, ed, [=, this]() {
        auto* m = dynamic_cast<TCustomMemo*>(ctl());
        if (!m || syncing()) return;
        UnicodeString s = MemoFromQt(ed->toPlainText());
        if (s != m->Text()) Guard(m, [&] { UserSetText(m, s); });
        caret();
      });
      QObject::connect(ed, &QPlainTextEdit::cursorPositionChanged, ed, caret);
      e.Widget = ed;
      break;
    }
    case TKind::Label: {
      auto* l = new QLabel;
      l->setTextFormat(Qt::PlainText);
      e.Widget = l;
      break;
    }
    case TKind::List:
    case TKind::CheckList: {
      auto* l = new QListWidget;
      auto* lb = static_cast<TCustomListBox*>(c);
      l->setSelectionMode(lb->MultiSelect() ? QAbstractItemView::MultiSelection
                                            : QAbstractItemView::SingleSelection);
      QObject::connect(l, &QListWidget::itemClicked, l, [=, this](QListWidgetItem* item) {
        auto* m = dynamic_cast<TCustomListBox*>(ctl());
        if (!m || syncing()) return;
        int row = l->row(item);
        if (m->MultiSelect() || row != m->ItemIndex()) Guard(m, [&] { UserSelect(m, row); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      if (e.Kind == TKind::CheckList)
        QObject::connect(l, &QListWidget::itemChanged, l, [=, this](QListWidgetItem* item) {
          auto* m = dynamic_cast<TCheckListBox*>(ctl());
          if (!m || syncing()) return;
          int row = l->row(item);
          if ((item->checkState() == Qt::Checked) != m->Checked(row)) Guard(m, [&] { UserCheckItem(m, row); });
          if (TEntry* e = Find(m)) Sync(*e, ccItems);
        });
      e.Widget = l;
      break;
    }
    case TKind::Combo: {
      auto* cb = new QComboBox;
      QObject::connect(cb, &QComboBox::activated, cb, [=, this](int i) {
        auto* m = dynamic_cast<TCustomCombo*>(ctl());
        if (!m || syncing()) return;
        Guard(m, [&] { UserSelect(m, i); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      e.Widget = cb;
      break;
    }
    case TKind::Group: e.Widget = new QGroupBox; break;
    case TKind::ScrollBar:
    case TKind::Track: {
      QAbstractSlider* s = e.Kind == TKind::Track ? static_cast<QAbstractSlider*>(new QSlider)
                                                  : static_cast<QAbstractSlider*>(new QScrollBar);
      QObject::connect(s, &QAbstractSlider::valueChanged, s, [=, this](int v) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserScroll(m, v); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      e.Widget = s;
      break;
    }
    case TKind::Progress: e.Widget = new QProgressBar; break;
    case TKind::Date: {
      auto* d = new QDateTimeEdit;
      d->setCalendarPopup(true);
      QObject::connect(d, &QDateTimeEdit::dateTimeChanged, d, [=, this](const QDateTime& v) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserDate(m, FromQtDateTime(v)); });
      });
      e.Widget = d;
      break;
    }
    case TKind::Calendar: {
      auto* cal = new QCalendarWidget;
      QObject::connect(cal, &QCalendarWidget::clicked, cal, [=, this](QDate d) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserDate(m, FromQtDateTime(QDateTime(d, QTime(0, 0)))); });
      });
      e.Widget = cal;
      break;
    }
    case TKind::Pages: {
      auto* w = new QWidget;
      auto* bar = new QTabBar(w);
      bar->setObjectName(QStringLiteral("tabs"));
      bar->setDrawBase(true);
      QObject::connect(bar, &QTabBar::tabBarClicked, bar, [=, this](int i) {
        auto* m = dynamic_cast<TPageControl*>(ctl());
        if (!m || syncing() || i < 0) return;
        int page = bar->tabData(i).toInt();
        Guard(m, [&] { UserSelect(m, page); });
        if (TEntry* e = Find(m)) Sync(*e, ccItems);
      });
      e.Widget = w;
      e.Client = w;
      break;
    }
    case TKind::Status: {
      auto* w = new QWidget;
      auto* lay = new QHBoxLayout(w);
      lay->setContentsMargins(2, 0, 2, 0);
      lay->setSpacing(2);
      e.Widget = w;
      break;
    }
    case TKind::Grid: {
      auto* v = new QTableView;
      e.GridModel = new TStringGridModel(h, v);
      v->setModel(e.GridModel);
      v->setSelectionMode(QAbstractItemView::SingleSelection);
      v->setEditTriggers(QAbstractItemView::NoEditTriggers);
      QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v,
                       [=, this](const QModelIndex& i) {
                         auto* g = dynamic_cast<TStringGrid*>(ctl());
                         if (!g || syncing() || !i.isValid()) return;
                         int col = i.column() + g->FixedCols(), row = i.row() + g->FixedRows();
                         if (col != g->Col() || row != g->Row()) Guard(g, [&] { UserSelectCell(g, col, row); });
                         if (TEntry* e = Find(g)) Sync(*e, ccState);
                       });
      e.Widget = v;
      break;
    }
    case TKind::Tree: {
      auto* t = new QTreeWidget;
      t->setHeaderHidden(true);
      t->setColumnCount(1);
      QObject::connect(t, &QTreeWidget::itemClicked, t, [=, this](QTreeWidgetItem* item) {
        auto* m = dynamic_cast<TTreeView*>(ctl());
        if (!m || syncing() || !item) return;
        Guard(m, [&] { UserSelect(m, item->data(0, Qt::UserRole).toInt()); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      auto expand = [=, this](QTreeWidgetItem* item, bool open) {
        auto* m = dynamic_cast<TTreeView*>(ctl());
        if (!m || syncing() || !item) return;
        Guard(m, [&] { UserExpand(m, item->data(0, Qt::UserRole).toInt(), open); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      };
      QObject::connect(t, &QTreeWidget::itemExpanded, t, [=](QTreeWidgetItem* i) { expand(i, true); });
      QObject::connect(t, &QTreeWidget::itemCollapsed, t, [=](QTreeWidgetItem* i) { expand(i, false); });
      e.Widget = t;
      break;
    }
    case TKind::ListView: {
      auto* t = new QTreeWidget;
      t->setRootIsDecorated(false);
      QObject::connect(t, &QTreeWidget::itemClicked, t, [=, this](QTreeWidgetItem* item) {
        auto* m = dynamic_cast<TListView*>(ctl());
        if (!m || syncing() || !item) return;
        Guard(m, [&] { UserSelect(m, t->indexOfTopLevelItem(item)); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [=, this](int i) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserColumnClick(m, i); });
      });
      e.Widget = t;
      break;
    }
    case TKind::ViewTable: {
      auto* v = new QTableView;
      e.ViewModel = new TViewTableModel(h, v);
      v->setModel(e.ViewModel);
      v->setSelectionMode(QAbstractItemView::SingleSelection);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setEditTriggers(QAbstractItemView::NoEditTriggers);
      v->verticalHeader()->setVisible(false);
      v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v,
                       [=, this](const QModelIndex& i) {
                         TControl* m = ctl();
                         if (!m || syncing() || !i.isValid()) return;
                         Guard(m, [&] { UserSelectCell(m, i.column(), i.row()); });
                         if (TEntry* e = Find(m)) Sync(*e, ccState);
                       });
      QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, v, [=, this](int i) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserColumnClick(m, i); });
      });
      QObject::connect(v, &QAbstractItemView::doubleClicked, v, [=, this](const QModelIndex& i) {
        TControl* m = ctl();
        if (!m || syncing() || !i.isValid()) return;
        Guard(m, [&] { UserEditCell(m, i.column(), i.row()); });
      });
      // The cell editor stays on its cell as the table scrolls.
      auto follow = [=, this] {
        TStandardView* m = ViewOf(ctl());
        int row = -1, col = -1;
        if (TControl* ed = m ? m->ViewCellEditor(row, col) : nullptr)
          if (TEntry* ee = Find(ed)) PlaceCellEditor(*ee);
      };
      QObject::connect(v->horizontalScrollBar(), &QScrollBar::valueChanged, v, follow);
      QObject::connect(v->verticalScrollBar(), &QScrollBar::valueChanged, v, follow);
      e.Widget = v;
      break;
    }
    case TKind::ViewTree: {
      auto* t = new QTreeWidget;
      QObject::connect(t, &QTreeWidget::currentItemChanged, t, [=, this](QTreeWidgetItem* item) {
        TControl* m = ctl();
        if (!m || syncing() || !item) return;
        Guard(m, [&] { UserSelect(m, item->data(0, Qt::UserRole).toInt()); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      auto expand = [=, this](QTreeWidgetItem* item, bool open) {
        TControl* m = ctl();
        if (!m || syncing() || !item) return;
        Guard(m, [&] { UserExpand(m, item->data(0, Qt::UserRole).toInt(), open); });
      };
      QObject::connect(t, &QTreeWidget::itemExpanded, t, [=](QTreeWidgetItem* i) { expand(i, true); });
      QObject::connect(t, &QTreeWidget::itemCollapsed, t, [=](QTreeWidgetItem* i) { expand(i, false); });
      QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [=, this](int i) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        try {
          UserColumnClick(m, i);
        } catch (const EUserInput&) {
          // a tree list's header has nothing to do on a click
        }
      });
      e.Widget = t;
      break;
    }
    case TKind::ViewEdit:
    case TKind::ViewButtonEdit: {
      auto* ed = new QLineEdit;
      QObject::connect(ed, &QLineEdit::textEdited, ed, [=, this](const QString& s) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        if (auto* t = dynamic_cast<TWinControl*>(m)) Guard(t, [&] { UserSetText(t, FromQt(s)); });
      });
      if (e.Kind == TKind::ViewButtonEdit) {
        QAction* a = ed->addAction(ed->style()->standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
        a->setObjectName(QStringLiteral("button"));
        QObject::connect(a, &QAction::triggered, ed, [=, this] {
          TControl* m = ctl();
          if (!m || syncing()) return;
          Guard(m, [&] { UserEditButton(m, 0); });
        });
      }
      e.Widget = ed;
      break;
    }
    case TKind::ViewMemo: {
      auto* ed = new QPlainTextEdit;
      QObject::connect(ed, &QPlainTextEdit::textChanged, ed, [=, this] {
        TControl* m = ctl();
        if (!m || syncing()) return;
        if (auto* t = dynamic_cast<TWinControl*>(m)) Guard(t, [&] { UserSetText(t, MemoFromQt(ed->toPlainText())); });
      });
      e.Widget = ed;
      break;
    }
    case TKind::ViewCheck: e.Widget = new QCheckBox; break;
    case TKind::ViewCombo: {
      auto* cb = new QComboBox;
      QObject::connect(cb, &QComboBox::activated, cb, [=, this](int i) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserSelect(m, i); });
        if (TEntry* e = Find(m)) Sync(*e, ccState);
      });
      e.Widget = cb;
      break;
    }
    case TKind::ViewDate: {
      auto* d = new QDateEdit;
      d->setCalendarPopup(true);
      d->setSpecialValueText(QStringLiteral(" "));  // no date
      QObject::connect(d, &QDateEdit::dateChanged, d, [=, this](QDate v) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        if (v == d->minimumDate()) Guard(m, [&] { UserPickValue(m, Null()); });
        else Guard(m, [&] { UserDate(m, FromQtDateTime(QDateTime(v, QTime(0, 0)))); });
      });
      e.Widget = d;
      break;
    }
    case TKind::ViewSpin: {
      auto* sp = new QDoubleSpinBox;
      QObject::connect(sp, &QDoubleSpinBox::valueChanged, sp, [=, this](double v) {
        TControl* m = ctl();
        if (!m || syncing()) return;
        Guard(m, [&] { UserPickValue(m, Variant(v)); });
      });
      e.Widget = sp;
      break;
    }
    case TKind::ViewTabs: {
      auto* w = new QWidget;
      auto* bar = new QTabBar(w);
      bar->setObjectName(QStringLiteral("tabs"));
      bar->setDrawBase(true);
      bar->setMouseTracking(true);
      bar->installEventFilter(new TTabHover(h, bar));
      QObject::connect(bar, &QTabBar::tabBarClicked, bar, [=, this](int i) {
        TControl* m = ctl();
        if (!m || syncing() || i < 0) return;
        Guard(m, [&] { UserSelect(m, bar->tabData(i).toInt()); });
      });
      QObject::connect(bar, &QTabBar::tabCloseRequested, bar, [=, this](int i) {
        TControl* m = ctl();
        TStandardView* v = ViewOf(m);
        if (!v || syncing() || i < 0) return;
        int tab = bar->tabData(i).toInt();
        // The button Qt shows is on the tab under the pointer: the control hears of it first.
        if (v->ViewHotTrack()) TTabHover::Point(m, v, tab);
        if ((m = ctl())) Guard(m, [&] { UserCloseTab(m, tab); });
      });
      e.Widget = w;
      e.Client = w;
      break;
    }
    case TKind::Painted: e.Widget = new TPaintedWidget(h, nullptr); break;
    case TKind::Container: e.Widget = new QWidget; break;
  }
  if (!e.Client) e.Client = e.Widget;
  e.Widget->setObjectName(ToQt(c->Name()));
}

void TQtWindows::Place(TEntry& e) {
  TControl* c = e.Control;
  if (e.Kind == TKind::Form) {
    auto* f = static_cast<TCustomForm*>(c);
    auto* win = static_cast<QMainWindow*>(e.Widget);
    int menu = win->menuWidget() && win->menuWidget()->isVisibleTo(win) ? win->menuWidget()->sizeHint().height() : 0;
    if (!e.Sub) {
      win->move(f->Left(), f->Top());
      win->resize(f->ClientWidth(), f->ClientHeight() + menu);
    }
    if (e.Mdi) {
      // The MDI area takes what the aligned children leave of the client area.
      TRect r = f->ClientRect();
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
  if (PlaceCellEditor(e)) return;
  int w = c->Width();
  // A label that sizes itself measured its text with the model's font
  // metrics; the toolkit's font may need more.
  if (auto* l = dynamic_cast<TCustomLabel*>(c); l && l->AutoSize() && !l->WordWrap())
    w = std::max(w, e.Widget->sizeHint().width());
  e.Widget->setGeometry(c->Left(), c->Top(), w, c->Height());
  if (e.Kind == TKind::Pages || e.Kind == TKind::ViewTabs)
    if (auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"))) {
      bar->setGeometry(0, 0, c->Width(), bar->sizeHint().height());
      bar->lower();
    }
  if (e.Kind == TKind::Track || e.Kind == TKind::ScrollBar) Sync(e, ccState);
}

bool TQtWindows::PlaceCellEditor(TEntry& e) {
  TEntry* t = e.Control->Parent() ? Find(e.Control->Parent()) : nullptr;
  if (!t || t->Kind != TKind::ViewTable) return false;
  int row = -1, col = -1;
  if (ViewOf(t->Control)->ViewCellEditor(row, col) != e.Control) return false;
  auto* v = static_cast<QTableView*>(t->Widget);
  QModelIndex i = t->ViewModel->index(row, col);
  if (!i.isValid()) return true;  // the rows are read again first
  e.Widget->setAutoFillBackground(true);
  e.Widget->setGeometry(v->visualRect(i));
  return true;
}

void TQtWindows::SyncAll(TEntry& e) {
  for (TControlChange ch : {ccText, ccFont, ccEnabled, ccItems, ccState, ccBounds}) Sync(e, ch);
}

void TQtWindows::Sync(TEntry& e, TControlChange change) {
  TControl* c = e.Control;
  bool was = e.Syncing;
  e.Syncing = true;
  QSignalBlocker block(e.Widget);
  switch (change) {
    case ccBounds: Place(e); break;
    case ccEnabled: e.Widget->setEnabled(c->Enabled()); break;
    case ccFont: {
      e.Widget->setFont(ToQt(*c->Font()));
      QPalette p = e.Widget->palette();
      p.setColor(QPalette::WindowText, ToQt(c->Font()->Color()));
      p.setColor(QPalette::ButtonText, ToQt(c->Font()->Color()));
      e.Widget->setPalette(p);
      break;
    }
    case ccColor:
    case ccOther:
      if (e.Kind == TKind::Form) BuildMenu(e);
      e.Client->update();
      break;
    case ccVisible:
      if (e.Kind != TKind::Form) e.Widget->setVisible(c->Visible());
      break;
    case ccParent: break;
    case ccText:
    case ccItems:
    case ccState: {
      switch (e.Kind) {
        case TKind::Form:
          if (change == ccText) e.Widget->setWindowTitle(ToQt(c->Caption()));
          if (e.Sub && change == ccText) e.Sub->setWindowTitle(ToQt(c->Caption()));
          break;
        case TKind::Button: {
          auto* b = static_cast<QPushButton*>(e.Widget);
          b->setText(CaptionToQt(c->Caption()));
          b->setDefault(static_cast<TButton*>(c)->Default());
          break;
        }
        case TKind::Check: {
          auto* b = static_cast<QCheckBox*>(e.Widget);
          auto* m = static_cast<TCustomCheckBox*>(c);
          b->setText(CaptionToQt(c->Caption()));
          b->setTristate(m->AllowGrayed() || m->State() == cbGrayed);
          b->setCheckState(m->State() == cbChecked   ? Qt::Checked
                           : m->State() == cbGrayed ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
          break;
        }
        case TKind::Radio: {
          auto* b = static_cast<QRadioButton*>(e.Widget);
          b->setText(CaptionToQt(c->Caption()));
          b->setChecked(static_cast<TRadioButton*>(c)->Checked());
          break;
        }
        case TKind::Edit: {
          auto* ed = static_cast<QLineEdit*>(e.Widget);
          auto* m = static_cast<TCustomEdit*>(c);
          ed->setReadOnly(m->ReadOnly());
          ed->setEchoMode(m->PasswordChar() ? QLineEdit::Password : QLineEdit::Normal);
          ed->setMaxLength(m->MaxLength() > 0 ? m->MaxLength() : 32767);
          QString t = ToQt(m->Text());
          if (ed->text() != t) {
            ed->setText(t);
            PushCaret(e);
          }
          break;
        }
        case TKind::Memo: {
          auto* ed = static_cast<QPlainTextEdit*>(e.Widget);
          auto* m = static_cast<TCustomMemo*>(c);
          ed->setReadOnly(m->ReadOnly());
          ed->setLineWrapMode(m->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
          QString t = MemoToQt(m->Text());
          if (ed->toPlainText() != t) {
            ed->setPlainText(t);
            PushCaret(e);
          }
          break;
        }
        case TKind::Label: {
          auto* l = static_cast<QLabel*>(e.Widget);
          auto* m = static_cast<TCustomLabel*>(c);
          l->setText(ToQt(m->ShowAccelChar() ? StripAccel(m->Caption()) : m->Caption()));
          l->setWordWrap(m->WordWrap());
          Qt::Alignment a = m->Alignment() == taCenter        ? Qt::AlignHCenter
                            : m->Alignment() == taRightJustify ? Qt::AlignRight
                                                               : Qt::AlignLeft;
          a |= m->Layout() == tlCenter ? Qt::AlignVCenter : m->Layout() == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
          l->setAlignment(a);
          if (change == ccText) Place(e);
          break;
        }
        case TKind::List:
        case TKind::CheckList: {
          auto* l = static_cast<QListWidget*>(e.Widget);
          auto* m = static_cast<TCustomListBox*>(c);
          auto* cl = dynamic_cast<TCheckListBox*>(c);
          if (l->count() != m->Count()) {
            l->clear();
            for (int i = 0; i < m->Count(); ++i) l->addItem(ToQt(m->Items()->Strings(i)));
          }
          for (int i = 0; i < m->Count(); ++i) {
            QListWidgetItem* item = l->item(i);
            QString s = ToQt(m->Items()->Strings(i));
            if (item->text() != s) item->setText(s);
            if (cl) {
              item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
              item->setCheckState(cl->State(i) == cbChecked   ? Qt::Checked
                                  : cl->State(i) == cbGrayed ? Qt::PartiallyChecked
                                                             : Qt::Unchecked);
            }
            item->setSelected(m->MultiSelect() ? m->Selected(i) : i == m->ItemIndex());
          }
          if (!m->MultiSelect()) l->setCurrentRow(m->ItemIndex(), QItemSelectionModel::ClearAndSelect);
          break;
        }
        case TKind::Combo: {
          auto* cb = static_cast<QComboBox*>(e.Widget);
          auto* m = static_cast<TCustomCombo*>(c);
          auto* box = dynamic_cast<TCustomComboBox*>(c);
          bool editable = !box || box->Style() == csDropDown || box->Style() == csSimple;
          if (cb->isEditable() != editable) {
            cb->setEditable(editable);
            if (QLineEdit* le = cb->lineEdit()) {
              FByWidget[le] = &e;
              le->installEventFilter(FFilter);
              TObjectHandle h = e.Handle;
              QObject::connect(le, &QLineEdit::textEdited, le, [this, h](const QString& s) {
                auto* m = dynamic_cast<TCustomCombo*>(LiveControl(h));
                TEntry* e = m ? Find(m) : nullptr;
                if (!e || e->Syncing) return;
                Guard(m, [&] { UserSetText(m, FromQt(s)); });
              });
            }
          }
          QStringList items;
          for (int i = 0; i < m->Items()->Count(); ++i) items << ToQt(m->Items()->Strings(i));
          QStringList now;
          for (int i = 0; i < cb->count(); ++i) now << cb->itemText(i);
          if (now != items) {
            cb->clear();
            cb->addItems(items);
          }
          cb->setCurrentIndex(m->ItemIndex());
          if (editable && cb->currentText() != ToQt(m->Text())) cb->setEditText(ToQt(m->Text()));
          break;
        }
        case TKind::Group:
          static_cast<QGroupBox*>(e.Widget)->setTitle(CaptionToQt(c->Caption()));
          break;
        case TKind::ScrollBar: {
          auto* s = static_cast<QScrollBar*>(e.Widget);
          auto* m = static_cast<TScrollBar*>(c);
          s->setOrientation(m->Kind() == sbVertical ? Qt::Vertical : Qt::Horizontal);
          s->setRange(m->Min(), std::max(m->Min(), m->Max() - std::max(0, m->PageSize() - 1)));
          s->setPageStep(std::max(1, m->PageSize() ? m->PageSize() : m->LargeChange()));
          s->setSingleStep(m->SmallChange());
          s->setValue(m->Position());
          break;
        }
        case TKind::Track: {
          auto* s = static_cast<QSlider*>(e.Widget);
          auto* m = static_cast<TTrackBar*>(c);
          s->setOrientation(m->Orientation() == trVertical ? Qt::Vertical : Qt::Horizontal);
          s->setRange(m->Min(), m->Max());
          s->setSingleStep(m->LineSize());
          s->setPageStep(m->PageSize());
          s->setTickPosition(m->TickStyle() == tsNone ? QSlider::NoTicks : QSlider::TicksBelow);
          s->setTickInterval(m->Frequency());
          s->setValue(m->Position());
          break;
        }
        case TKind::Progress: {
          auto* p = static_cast<QProgressBar*>(e.Widget);
          auto* m = static_cast<TProgressBar*>(c);
          p->setOrientation(m->Orientation() == pbVertical ? Qt::Vertical : Qt::Horizontal);
          p->setRange(m->Min(), m->Max());
          p->setValue(m->Position());
          p->setTextVisible(false);
          break;
        }
        case TKind::Date:
          static_cast<QDateTimeEdit*>(e.Widget)->setDateTime(ToQtDateTime(static_cast<TDateTimePicker*>(c)->DateTime()));
          break;
        case TKind::Calendar:
          static_cast<QCalendarWidget*>(e.Widget)
              ->setSelectedDate(ToQtDateTime(static_cast<TMonthCalendar*>(c)->Date()).date());
          break;
        case TKind::Pages: {
          auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"));
          auto* m = static_cast<TPageControl*>(c);
          QSignalBlocker b2(bar);
          while (bar->count()) bar->removeTab(0);
          for (int i = 0; i < m->PageCount(); ++i) {
            TTabSheet* s = m->Pages(i);
            if (!s->TabVisible()) continue;
            int t = bar->addTab(CaptionToQt(s->Caption()));
            bar->setTabData(t, i);
            if (s == m->ActivePage()) bar->setCurrentIndex(t);
          }
          bar->setGeometry(0, 0, c->Width(), bar->sizeHint().height());
          break;
        }
        case TKind::Status: {
          auto* m = static_cast<TStatusBar*>(c);
          auto* lay = static_cast<QHBoxLayout*>(e.Widget->layout());
          while (QLayoutItem* i = lay->takeAt(0)) {
            delete i->widget();
            delete i;
          }
          auto add = [&](const UnicodeString& s, int width) {
            auto* l = new QLabel(ToQt(s), e.Widget);
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            if (width > 0) l->setFixedWidth(width);
            lay->addWidget(l, width > 0 ? 0 : 1);
          };
          if (m->SimplePanel() || m->Panels()->Count() == 0) add(m->SimpleText(), 0);
          else
            for (int i = 0; i < m->Panels()->Count(); ++i)
              add(m->Panels()->Items(i)->Text(), i + 1 < m->Panels()->Count() ? m->Panels()->Items(i)->Width() : 0);
          break;
        }
        case TKind::Grid: {
          auto* v = static_cast<QTableView*>(e.Widget);
          auto* g = static_cast<TStringGrid*>(c);
          if (change != ccState) e.GridModel->Reset();
          v->horizontalHeader()->setVisible(g->FixedRows() > 0);
          v->verticalHeader()->setVisible(g->FixedCols() > 0);
          v->verticalHeader()->setDefaultSectionSize(g->DefaultRowHeight());
          for (int i = g->FixedCols(); i < g->ColCount(); ++i) v->setColumnWidth(i - g->FixedCols(), g->ColWidths(i));
          QModelIndex cur = e.GridModel->index(g->Row() - g->FixedRows(), g->Col() - g->FixedCols());
          QSignalBlocker b2(v->selectionModel());
          v->selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect);
          break;
        }
        case TKind::Tree: {
          auto* t = static_cast<QTreeWidget*>(e.Widget);
          auto* m = static_cast<TTreeView*>(c);
          std::vector<QTreeWidgetItem*> items(size_t(m->Items()->Count()), nullptr);
          if (change != ccState || t->topLevelItemCount() == 0) {
            t->clear();
            for (int32_t i = 0; i < m->Items()->Count(); ++i) {
              TTreeNode* n = m->Items()->Item(i);
              TTreeNode* up = n->Parent();
              QTreeWidgetItem* parentItem = up ? items[size_t(up->AbsoluteIndex())] : nullptr;
              auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(t);
              item->setText(0, ToQt(n->Text()));
              item->setData(0, Qt::UserRole, i);
              items[size_t(i)] = item;
            }
          } else {
            QTreeWidgetItemIterator it(t);
            for (; *it; ++it) {
              int i = (*it)->data(0, Qt::UserRole).toInt();
              if (i >= 0 && size_t(i) < items.size()) items[size_t(i)] = *it;
            }
          }
          for (int32_t i = 0; i < m->Items()->Count(); ++i)
            if (QTreeWidgetItem* item = items[size_t(i)]) {
              TTreeNode* n = m->Items()->Item(i);
              item->setExpanded(n->Expanded());
              if (n == m->Selected()) t->setCurrentItem(item);
            }
          if (!m->Selected()) t->setCurrentItem(nullptr);
          break;
        }
        case TKind::ListView: {
          auto* t = static_cast<QTreeWidget*>(e.Widget);
          auto* m = static_cast<TListView*>(c);
          int cols = std::max(1, m->Columns()->Count());
          t->setColumnCount(cols);
          QStringList heads;
          for (int i = 0; i < m->Columns()->Count(); ++i) heads << ToQt(m->Columns()->Items(i)->Caption());
          t->setHeaderLabels(heads);
          t->setHeaderHidden(m->Columns()->Count() == 0 || !m->ShowColumnHeaders());
          for (int i = 0; i < m->Columns()->Count(); ++i) t->setColumnWidth(i, m->Columns()->Items(i)->Width());
          t->setSelectionMode(m->MultiSelect() ? QAbstractItemView::MultiSelection
                                               : QAbstractItemView::SingleSelection);
          if (change != ccState || t->topLevelItemCount() != m->Items()->Count()) {
            t->clear();
            for (int32_t i = 0; i < m->Items()->Count(); ++i) {
              TListItem* li = m->Items()->Item(i);
              auto* item = new QTreeWidgetItem(t);
              item->setText(0, ToQt(li->Caption()));
              for (int k = 0; k < li->SubItems()->Count() && k + 1 < cols; ++k)
                item->setText(k + 1, ToQt(li->SubItems()->Strings(k)));
            }
          }
          for (int32_t i = 0; i < m->Items()->Count(); ++i) {
            TListItem* li = m->Items()->Item(i);
            QTreeWidgetItem* item = t->topLevelItem(i);
            if (m->Checkboxes()) item->setCheckState(0, li->Checked() ? Qt::Checked : Qt::Unchecked);
            item->setSelected(li->Selected());
          }
          break;
        }
        case TKind::ViewTable: {
          auto* v = static_cast<QTableView*>(e.Widget);
          TStandardView* m = ViewOf(c);
          if (change != ccState) e.ViewModel->Refresh();
          v->horizontalHeader()->setVisible(m->ViewHeaderVisible());
          for (int i = 0; i < m->ViewColumnCount(); ++i) v->setColumnWidth(i, m->ViewColumnWidth(i));
          int row = m->ViewFocusedRow();
          QModelIndex now = v->selectionModel()->currentIndex();
          int col = m->ViewFocusedColumn() >= 0 ? m->ViewFocusedColumn() : std::max(0, now.column());
          QSignalBlocker b2(v->selectionModel());
          if (row < 0) v->selectionModel()->clearCurrentIndex();
          else if (now.row() != row || now.column() != col)
            v->selectionModel()->setCurrentIndex(e.ViewModel->index(row, col),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
          int erow = -1, ecol = -1;
          if (TControl* ed = m->ViewCellEditor(erow, ecol))
            if (TEntry* ee = Find(ed)) {
              v->scrollTo(e.ViewModel->index(erow, ecol));
              PlaceCellEditor(*ee);
            }
          break;
        }
        case TKind::ViewTree: {
          auto* t = static_cast<QTreeWidget*>(e.Widget);
          TStandardView* m = ViewOf(c);
          QSignalBlocker b2(t);
          int cols = std::max(1, m->ViewColumnCount());
          t->setColumnCount(cols);
          QStringList heads;
          for (int i = 0; i < cols; ++i) heads << ToQt(m->ViewColumnCaption(i));
          t->setHeaderLabels(heads);
          t->setHeaderHidden(!m->ViewHeaderVisible());
          for (int i = 0; i < cols; ++i) t->setColumnWidth(i, m->ViewColumnWidth(i));
          t->clear();
          std::vector<QTreeWidgetItem*> up;  // the last item of each level
          const int n = m->ViewNodeCount();
          QTreeWidgetItem* current = nullptr;
          const int focused = m->ViewFocusedNode();
          for (int i = 0; i < n; ++i) {
            size_t level = size_t(std::max(0, m->ViewNodeLevel(i)));
            level = std::min(level, up.size());
            auto* item = level > 0 ? new QTreeWidgetItem(up[level - 1]) : new QTreeWidgetItem(t);
            for (int k = 0; k < cols; ++k) item->setText(k, ToQt(m->ViewNodeText(i, k)));
            item->setData(0, Qt::UserRole, i);
            up.resize(level);
            up.push_back(item);
            if (i == focused) current = item;
          }
          QTreeWidgetItemIterator it(t);
          for (; *it; ++it) (*it)->setExpanded(m->ViewNodeExpanded((*it)->data(0, Qt::UserRole).toInt()));
          t->setCurrentItem(current);
          break;
        }
        case TKind::ViewEdit:
        case TKind::ViewButtonEdit: {
          auto* ed = static_cast<QLineEdit*>(e.Widget);
          TStandardView* m = ViewOf(c);
          ed->setReadOnly(m->ViewReadOnly());
          QString t = ToQt(m->ViewText());
          if (ed->text() != t) ed->setText(t);
          break;
        }
        case TKind::ViewMemo: {
          auto* ed = static_cast<QPlainTextEdit*>(e.Widget);
          TStandardView* m = ViewOf(c);
          ed->setReadOnly(m->ViewReadOnly());
          QString t = MemoToQt(m->ViewText());
          if (ed->toPlainText() != t) ed->setPlainText(t);
          break;
        }
        case TKind::ViewCheck: {
          auto* b = static_cast<QCheckBox*>(e.Widget);
          TStandardView* m = ViewOf(c);
          b->setText(CaptionToQt(m->ViewCaption()));
          b->setChecked(m->ViewChecked());
          break;
        }
        case TKind::ViewCombo: {
          auto* cb = static_cast<QComboBox*>(e.Widget);
          TStandardView* m = ViewOf(c);
          bool editable = m->ViewEditable();
          if (cb->isEditable() != editable) {
            cb->setEditable(editable);
            if (QLineEdit* le = cb->lineEdit()) {
              TObjectHandle h = e.Handle;
              QObject::connect(le, &QLineEdit::textEdited, le, [this, h](const QString& s) {
                auto* w = dynamic_cast<TWinControl*>(LiveControl(h));
                TEntry* e = w ? Find(w) : nullptr;
                if (!e || e->Syncing) return;
                Guard(w, [&] { UserSetText(w, FromQt(s)); });
              });
            }
          }
          QStringList items;
          for (const UnicodeString& i : m->ViewItems()) items << ToQt(i);
          QStringList now;
          for (int i = 0; i < cb->count(); ++i) now << cb->itemText(i);
          if (now != items) {
            cb->clear();
            cb->addItems(items);
          }
          QString text = ToQt(m->ViewText());
          cb->setCurrentIndex(int(items.indexOf(text)));
          if (editable && cb->currentText() != text) cb->setEditText(text);
          break;
        }
        case TKind::ViewDate: {
          auto* d = static_cast<QDateEdit*>(e.Widget);
          Variant v = ViewOf(c)->ViewValue();
          bool none = v.IsEmpty() || v.IsNull();
          TDateTime t = 0;
          if (!none) {
            try {
              t = v.AsDateTime();
            } catch (const Exception&) {
              none = true;  // a value that is no date shows as none
            }
          }
          d->setDate(none ? d->minimumDate() : ToQtDateTime(t).date());
          break;
        }
        case TKind::ViewSpin: {
          auto* sp = static_cast<QDoubleSpinBox*>(e.Widget);
          TStandardView* m = ViewOf(c);
          sp->setReadOnly(m->ViewReadOnly());
          sp->setDecimals(m->ViewDecimals());
          double lo = m->ViewMinValue(), hi = m->ViewMaxValue();
          if (lo >= hi) lo = -1e15, hi = 1e15;  // no range set
          sp->setRange(lo, hi);
          sp->setSingleStep(m->ViewIncrement());
          Variant v = m->ViewValue();
          double x = 0;
          try {
            x = v.IsEmpty() || v.IsNull() ? 0 : v.AsDouble();
          } catch (const Exception&) {
          }
          sp->setValue(x);
          break;
        }
        case TKind::ViewTabs: {
          auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"));
          TStandardView* m = ViewOf(c);
          QSignalBlocker b2(bar);
          while (bar->count()) bar->removeTab(0);
          bar->setTabsClosable(m->ViewCloseButtons() != TTabCloseButtons::None);
          TCustomImageList* images = m->ViewImages();
          for (int i = 0; i < m->ViewTabCount(); ++i) {
            if (!m->ViewTabVisible(i)) continue;
            int t = bar->addTab(CaptionToQt(m->ViewTabCaption(i)));
            bar->setTabData(t, i);
            bar->setTabToolTip(t, ToQt(m->ViewTabHint(i)));
            int32_t image = m->ViewTabImage(i);
            if (images && image >= 0 && image < images->Count())
              bar->setTabIcon(t, QIcon(QPixmap::fromImage(ToQt(images->Image(image)))));
            if (bar->tabsClosable() && !m->ViewTabHasCloseButton(i))
              if (QWidget* b = bar->tabButton(t, QTabBar::RightSide)) b->hide();
            if (i == m->ViewActiveTab()) bar->setCurrentIndex(t);
          }
          bar->setGeometry(0, 0, c->Width(), bar->sizeHint().height());
          break;
        }
        case TKind::Painted:
        case TKind::Container: e.Widget->update(); break;
      }
      if (e.Kind == TKind::Painted || e.Kind == TKind::Form) e.Client->update();
      break;
    }
  }
  e.Syncing = was;
}

void TQtWindows::PushCaret(TEntry& e) {
  if (e.Kind != TKind::Edit && e.Kind != TKind::Memo) return;  // only the model's own edits keep a caret
  bool was = e.Syncing;
  e.Syncing = true;
  if (auto* ed = qobject_cast<QLineEdit*>(e.Widget)) {
    auto* m = static_cast<TCustomEdit*>(e.Control);
    if (m->SelLength() > 0) ed->setSelection(m->SelStart(), m->SelLength());
    else ed->setCursorPosition(m->SelStart());
  } else if (auto* pe = qobject_cast<QPlainTextEdit*>(e.Widget)) {
    auto* m = static_cast<TCustomEdit*>(e.Control);
    QString t = pe->toPlainText();
    QTextCursor cur = pe->textCursor();
    cur.setPosition(MemoPosToQt(t, m->SelStart()));
    cur.setPosition(MemoPosToQt(t, m->SelStart() + m->SelLength()), QTextCursor::KeepAnchor);
    pe->setTextCursor(cur);
  }
  e.Syncing = was;
}

void TQtWindows::BuildMenu(TEntry& e) {
  auto* f = static_cast<TCustomForm*>(e.Control);
  auto* win = static_cast<QMainWindow*>(e.Widget);
  TMainMenu* menu = f->Menu();
  if (!menu) {
    if (win->menuWidget()) win->menuBar()->hide();
    return;
  }
  QMenuBar* bar = win->menuBar();
  bar->clear();
  bar->show();
  for (int i = 0; i < menu->Items()->Count(); ++i) {
    TMenuItem* top = menu->Items()->Items(i);
    if (!top->Visible()) continue;
    TObjectHandle th = ObjectToHandle(top);
    if (top->Count() > 0) {
      QMenu* m = bar->addMenu(CaptionToQt(top->Caption()));
      m->setEnabled(top->Enabled());
      QObject::connect(m, &QMenu::aboutToShow, m, [m, th] { FillMenu(m, th); });
      FillMenu(m, th);
    } else {
      QAction* a = bar->addAction(CaptionToQt(top->Caption()));
      a->setEnabled(top->Enabled());
      QObject::connect(a, &QAction::triggered, a, [th] {
        if (auto* it = dynamic_cast<TMenuItem*>(IsLiveHandle(th) ? ObjectFromHandle(th) : nullptr))
          Guard(it, [&] { UserClick(it); });
      });
    }
  }
}

void TQtWindows::Show(TControl* c, bool visible) {
  if (!visible) {
    if (TEntry* e = Find(c)) {
      e->Syncing = true;
      if (e->Kind == TKind::Form) {
        if (e->Sub) e->Sub->hide();
        e->Widget->hide();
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
    TEntry* parent = main && main != f && f->FormStyle() == fsMDIChild ? Find(main) : nullptr;
    if (parent && parent->Mdi && !e->Sub) {
      e->Sub = parent->Mdi->addSubWindow(e->Widget);
      e->Sub->setAttribute(Qt::WA_DeleteOnClose, false);
      e->Sub->setWindowTitle(ToQt(f->Caption()));
    }
    BuildMenu(*e);
    SyncAll(*e);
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
  if (!IsViewKind(e->Kind) && !(e->Kind == TKind::Painted && ViewOf(c))) return;
  // A standard view is read again once the model is done changing it (a
  // grid loading its records invalidates it many times).
  if (e->Pending) return;
  e->Pending = true;
  TObjectHandle h = e->Handle;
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
  e->Syncing = true;
  if (e->Kind == TKind::Form) e->Widget->activateWindow();
  else e->Widget->setFocus(Qt::OtherFocusReason);
  e->Syncing = false;
}

void TQtWindows::Destroyed(TControl* c) {
  if (TEntry* e = Find(c)) Drop(e);
}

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
  auto* m = new QMenu;
  m->setAttribute(Qt::WA_DeleteOnClose);
  TObjectHandle h = ObjectToHandle(menu->Items());
  FillMenu(m, h);
  m->popup(QPoint(x, y));
}

}  // namespace qd4
