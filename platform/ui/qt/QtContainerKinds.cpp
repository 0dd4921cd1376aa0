// Forms and containers: a form's window (with its MDI area), group boxes,
// page controls and a standard view's tabs, and the controls that paint
// themselves.
#include <QCloseEvent>
#include <QGroupBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

namespace {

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
  explicit TFormWindow(const TQtSite& Site) : FSite(Site) {}

 protected:
  TCustomForm* Form() const { return dynamic_cast<TCustomForm*>(FSite.Control()); }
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
  bool Syncing() const { return FSite.Syncing(); }
  TQtSite FSite;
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

// A tab row over the top of a widget that holds the pages.
QTabBar* NewTabRow(TEntry& e) {
  auto* w = new QWidget;
  auto* bar = new QTabBar(w);
  bar->setObjectName(QStringLiteral("tabs"));
  bar->setDrawBase(true);
  e.Widget = w;
  e.Client = w;
  return bar;
}

}  // namespace

void BuildForm(const TQtSite& s, TEntry& e) {
  auto* f = static_cast<TCustomForm*>(e.Control);
  auto* win = new TFormWindow(s);
  auto* client = new TPaintedWidget(e.Handle, win);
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
}

void SyncForm(const TQtSite&, TEntry& e, TControlChange change) {
  if (change == ccText) e.Widget->setWindowTitle(ToQt(e.Control->Caption()));
  if (e.Sub && change == ccText) e.Sub->setWindowTitle(ToQt(e.Control->Caption()));
}

void BuildGroup(const TQtSite&, TEntry& e) { e.Widget = new QGroupBox; }

void SyncGroup(const TQtSite&, TEntry& e, TControlChange) {
  static_cast<QGroupBox*>(e.Widget)->setTitle(CaptionToQt(e.Control->Caption()));
}

void BuildPages(const TQtSite& s, TEntry& e) {
  QTabBar* bar = NewTabRow(e);
  QObject::connect(bar, &QTabBar::tabBarClicked, bar, [=](int i) {
    auto* m = dynamic_cast<TPageControl*>(s.Control());
    if (!m || s.Syncing() || i < 0) return;
    int page = bar->tabData(i).toInt();
    Guard(m, [&] { UserSelect(m, page); });
    s.SyncAgain(m, ccItems);
  });
}

void SyncPages(const TQtSite&, TEntry& e, TControlChange) {
  auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"));
  auto* m = static_cast<TPageControl*>(e.Control);
  QSignalBlocker b2(bar);
  while (bar->count()) bar->removeTab(0);
  for (int i = 0; i < m->PageCount(); ++i) {
    TTabSheet* s = m->Pages(i);
    if (!s->TabVisible()) continue;
    int t = bar->addTab(CaptionToQt(s->Caption()));
    bar->setTabData(t, i);
    if (s == m->ActivePage()) bar->setCurrentIndex(t);
  }
  bar->setGeometry(0, 0, m->Width(), bar->sizeHint().height());
}

void BuildViewTabs(const TQtSite& s, TEntry& e) {
  QTabBar* bar = NewTabRow(e);
  bar->setMouseTracking(true);
  bar->installEventFilter(new TTabHover(e.Handle, bar));
  QObject::connect(bar, &QTabBar::tabBarClicked, bar, [=](int i) {
    TControl* m = s.Control();
    if (!m || s.Syncing() || i < 0) return;
    Guard(m, [&] { UserSelect(m, bar->tabData(i).toInt()); });
  });
  QObject::connect(bar, &QTabBar::tabCloseRequested, bar, [=](int i) {
    TControl* m = s.Control();
    TStandardView* v = ViewOf(m);
    if (!v || s.Syncing() || i < 0) return;
    int tab = bar->tabData(i).toInt();
    // The button Qt shows is on the tab under the pointer: the control hears of it first.
    if (v->ViewHotTrack()) TTabHover::Point(m, v, tab);
    if ((m = s.Control())) Guard(m, [&] { UserCloseTab(m, tab); });
  });
}

void SyncViewTabs(const TQtSite&, TEntry& e, TControlChange) {
  auto* bar = e.Widget->findChild<QTabBar*>(QStringLiteral("tabs"));
  TStandardView* m = ViewOf(e.Control);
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
  bar->setGeometry(0, 0, e.Control->Width(), bar->sizeHint().height());
}

void BuildPainted(const TQtSite&, TEntry& e) { e.Widget = new TPaintedWidget(e.Handle, nullptr); }

void BuildContainer(const TQtSite&, TEntry& e) { e.Widget = new QWidget; }

void SyncUpdate(const TQtSite&, TEntry& e, TControlChange) { e.Widget->update(); }

}  // namespace qd4
