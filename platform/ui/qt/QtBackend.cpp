/*
 * Runs the model's forms on Qt widgets. The model's calls about controls go on to FWindows, which
 * maps controls to widgets, while timers, clipboard, screen and event loop are handled here.
 * ProcessEvents drains what is pending and WaitInput blocks for more; both sweep the windows first
 * and finish deferred deletions last. Timer ticks travel the other way, from Qt into the model
 * through UserTimer.
 */
#include "platform/ui/qt/QtBackend.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtDialogs.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/QtWindows.h"

namespace qd4 {

namespace {

// Takes the application that already exists, if there is one, and leaves its settings alone.
// Otherwise it makes one, whose argc and argv are static because QApplication keeps referring to
// them.
QApplication* App() {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  static int argc = 1;
  static char name[] = "qd4";
  static char* argv[] = {name, nullptr};
  // Lives as long as the process: Qt does not take a second application well.
  static QApplication* app = new QApplication(argc, argv);
  // A form that hides its last window must not end the loop; the model decides when the program is
  // over.
  app->setQuitOnLastWindowClosed(false);
  return app;
}

}  // namespace

TQtBackend::TQtBackend() {
  // Must come first: Qt allows no widget before the QApplication exists.
  App();
  FWindows = std::make_unique<TQtWindows>();
  // Messages from the user's other processes come through the model's queue,
  // which the loop reads between waits.
  FPoll = new QTimer;
  // Nothing is connected to this timer: its tick merely ends the wait in WaitInput, about every 50
  // ms, so the caller gets its turn even when the user does nothing.
  FPoll->setInterval(50);
  FPoll->start();
  FClock.start();
}

TQtBackend::~TQtBackend() {
  for (auto& [t, v] : FTimers) delete v.second;
  delete FPoll;
  FWindows.reset();
  // No loop may run after this, so objects given to deleteLater, such as the timers StopTimer
  // dropped, are freed now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* TQtBackend::WidgetOf(const TControl* Control) const { return FWindows->WidgetOf(Control); }

void TQtBackend::ProcessEvents() {
  FWindows->Sweep();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // processEvents leaves DeferredDelete events in the queue, so they are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// Turns a caption with mnemonic marks into what the user reads: "&Save" gives "Save", "A && B"
// gives "A & B", and a lone & at the end stays.
QString Shown(QString s) {
  QString r;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

QString TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return Shown(b->text());
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return Shown(g->title());
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
  return {};
}

}  // namespace

// Walks the components the form owns, at whatever depth they are parented, and skips those without
// a widget. Places are relative to the central widget: a button at (5, 5) in a frameless panel at
// (20, 30) is reported at (25, 35). A form without a window gives an empty list.
std::vector<TQtBackend::TWidgetFacts> TQtBackend::WidgetFacts(TCustomForm* Form) const {
  std::vector<TWidgetFacts> out;
  auto* win = qobject_cast<QMainWindow*>(FWindows->WidgetOf(Form));
  if (!win) return out;
  for (int i = 0; i < Form->ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(Form->Components(i));
    QWidget* w = c ? FWindows->WidgetOf(c) : nullptr;
    if (!w) continue;
    QPoint p = w->mapTo(win->centralWidget(), QPoint(0, 0));
    out.push_back({c->Name(), Bounds(p.x(), p.y(), w->width(), w->height()), FromQt(TextOf(w))});
  }
  return out;
}

void TQtBackend::SaveScreenshot(TCustomForm* Form, const UnicodeString& FileName) const {
  QWidget* win = FWindows->WidgetOf(Form);
  QScreen* screen = win ? win->screen() : nullptr;
  if (!win || !screen) throw EFCreateError(u"Cannot create file \"" + FileName + u"\": the form is not shown");
  // The window system's pixels where it can give them, the widgets' own drawing otherwise.
  QPixmap shot = screen->grabWindow(win->winId());
  if (shot.isNull() || shot.size() != win->size()) shot = win->grab();
  if (!shot.save(ToQt(FileName), "PNG")) throw EFCreateError(u"Cannot create file \"" + FileName + u"\"");
}

void TQtBackend::WindowDestroyed(TWinControl* Control) { FWindows->Destroyed(Control); }
void TQtBackend::ShowControl(TControl* Control, bool Visible) { FWindows->Show(Control, Visible); }
void TQtBackend::ControlChanged(TControl* Control, TControlChange Change) { FWindows->Changed(Control, Change); }
void TQtBackend::Invalidate(TControl* Control) { FWindows->Invalidate(Control); }
void TQtBackend::FocusChanged(TWinControl* Control) { FWindows->Focus(Control); }
void TQtBackend::BeginModal(TCustomForm* Form) { FWindows->BeginModal(Form); }
void TQtBackend::Popup(TPopupMenu* Menu, int32_t X, int32_t Y) { FWindows->Popup(Menu, X, Y); }

// False means that no modal form runs and no form is shown, so there is nothing the user could act
// on. True only says that the wait ended, perhaps by the poll tick, so the caller has to check its
// own state again.
bool TQtBackend::WaitInput(TCustomForm* ModalForm) {
  FWindows->Sweep();
  if (!ModalForm && !FWindows->AnyFormShown()) return false;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

// WaitInput returns true for every modal form, so mrCancel is just the answer should the model ask
// anyway.
TModalResult TQtBackend::ModalStarved(TCustomForm*) { return mrCancel; }

void TQtBackend::Wake() {
  // Wakes the dispatcher of the application's thread, not the caller's; wakeUp may be called from
  // any thread.
  if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
}

TModalResult TQtBackend::MessageBox(const TMessageBoxRequest& Request) { return QtMessageBox(Request); }
bool TQtBackend::ExecuteDialog(TDialogRequest& Request) { return QtExecuteDialog(Request); }

UnicodeString TQtBackend::ClipboardText() { return FromQt(QGuiApplication::clipboard()->text()); }
void TQtBackend::SetClipboardText(const UnicodeString& Text) { QGuiApplication::clipboard()->setText(ToQt(Text)); }
bool TQtBackend::HasClipboardText() {
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  return m && m->hasText();
}
bool TQtBackend::ClipboardRaster(TRaster& Out) {
  QImage img = QGuiApplication::clipboard()->image();
  // Without a picture Out stays as it was.
  if (img.isNull()) return false;
  Out = FromQt(img);
  return true;
}
void TQtBackend::SetClipboardRaster(const TRaster& Raster) { QGuiApplication::clipboard()->setImage(ToQt(Raster)); }
void TQtBackend::ClearClipboard() { QGuiApplication::clipboard()->clear(); }

void TQtBackend::StartTimer(TTimer* Timer, uint32_t Interval) {
  // Makes an empty slot for a new timer; for a running one the QTimer is kept and start below
  // restarts it with the new interval.
  auto& slot = FTimers[Timer];
  if (!slot.second) {
    slot.second = new QTimer;
    // The tick holds a handle, not the pointer, so one that comes after the TTimer is gone does
    // nothing.
    TObjectHandle h = ObjectToHandle(Timer);
    QObject::connect(slot.second, &QTimer::timeout, slot.second, [h] {
      auto* t = dynamic_cast<TTimer*>(IsLiveHandle(h) ? ObjectFromHandle(h) : nullptr);
      if (!t) return;
      // Qt does not support exceptions passing through its event delivery, so a handler's
      // Exception goes to the application here.
      try {
        UserTimer(t);
      } catch (const Exception& e) {
        Application().HandleException(t, e);
      }
    });
  }
  slot.first = ObjectToHandle(Timer);
  // QTimer takes an int: 3000000000 ms is cut to 2147483647 instead of turning negative.
  slot.second->start(int(std::min<uint32_t>(Interval, INT32_MAX)));
}

void TQtBackend::StopTimer(TTimer* Timer) {
  auto it = FTimers.find(Timer);
  if (it == FTimers.end()) return;
  // Later: the timer may be stopped from its own tick.
  it->second.second->stop();
  it->second.second->deleteLater();
  // With the entry gone, a StartTimer from the same tick makes a fresh QTimer while the old one
  // awaits deletion.
  FTimers.erase(it);
}

uint64_t TQtBackend::TickCount() { return uint64_t(FClock.elapsed()); }

TRect TQtBackend::ScreenRect() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return TUIBackend::ScreenRect();
  QRect r = s->geometry();
  // QRect's right and bottom are the last pixels inside, TRect's lie one past them: a screen 1920
  // wide from 0 has right() 1919 and gives 1920.
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void RegisterQtBackend() {
  RegisterUIBackend(u"qt", [] {
    // Qt ends the process when it finds no display; say why instead.
    CheckQtDisplay();
    // The constructor creates the QApplication, so the display check has to be done by now.
    return std::make_unique<TQtBackend>();
  });
}

}  // namespace qd4

// The font and message-bus libraries that Qt loads keep what they made until
// the process ends, where nothing points to it any more; the leak
// checker of sanitizer builds is told so (no effect in other builds).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
