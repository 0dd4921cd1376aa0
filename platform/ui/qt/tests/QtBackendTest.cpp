// The window backend on Qt's offscreen platform: forms and controls as
// widgets, gestures on the widgets reaching the model's handlers, modal
// forms, message boxes and dialogs answered, timers, the clipboard, menus and
// grids.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "platform/rtl/NumConvert.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/UILibrary.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtDialogs.h"
#include "platform/ui/qt/tests/QtTestFixture.h"

namespace qd4 {
namespace {

// Fixture for the whole suite: it keeps one form, F, that stays hidden until a test calls
// F->Show(). Tests usually add controls and handlers first, so the first show builds the widgets
// from finished state; whatever is set after Show exercises the path that copies single changes to
// live widgets.
class QtBackendTest : public QtOffscreenTest {
 protected:
  // The base SetUp has to come first, since the form is created on top of what it prepares.
  // Application() owns the form, so tests do not delete F.
  void SetUp() override {
    QtOffscreenTest::SetUp();
    F = new TForm(&Application());
    F->SetName(u"Main");
    F->SetCaption(u"Главная форма");
    F->SetBounds(40, 30, 640, 480);
  }

  // F owns the new control even when another parent is given; the parent only decides where it
  // sits, and x and y count from that parent's client corner. T needs a constructor that takes an
  // owner.
  template <class T>
  T* Add(const char16_t* name, int32_t x, int32_t y, int32_t w, int32_t h, TWinControl* parent = nullptr) {
    auto* c = new T(F);
    c->SetName(name);
    c->SetParent(parent ? parent : F);
    c->SetBounds(x, y, w, h);
    return c;
  }

  // Runs f once the next modal loop (a form, box or dialog) is running.
  static void WhenModal(std::function<void(QWidget*)> f) {
    // On the heap because it has to outlive this call: it fires later, inside the modal loop the
    // caller is about to enter.
    auto* t = new QTimer;
    // Each tick without a modal widget returns and tries again 5 ms later. Once one is found the
    // timer stops before f runs, because f may spin further loops in which a live timer would call
    // it again. deleteLater is used since the timer is still inside its own signal. f is copied,
    // but what it captures by reference must live until the modal call returns.
    QObject::connect(t, &QTimer::timeout, t, [t, f] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m) return;
      t->stop();
      t->deleteLater();
      f(m);
    });
    // Call WhenModal before the blocking call: ShowModal, MessageDlg and the like return only
    // after f has answered them.
    t->start(5);
  }

  // Set anew by SetUp for each test.
  TForm* F = nullptr;
};

// Runs through a form's life in three stages: state set before the show must appear in freshly
// built widgets, changes made afterwards must reach the same widgets, and a deleted control must
// lose its widget.
TEST_F(QtBackendTest, FormWithStandardControlsOpens) {
  auto* button = Add<TButton>(u"Button", 10, 10, 90, 25);
  button->SetCaption(u"&Сохранить");
  auto* edit = Add<TEdit>(u"Edit", 10, 45, 150, 21);
  edit->SetText(u"текст");
  auto* memo = Add<TMemo>(u"Memo", 10, 75, 150, 60);
  // The model separates lines with CR LF while Qt's plain text uses a bare LF, so the widget is
  // expected to hold "one\ntwo" below.
  memo->SetText(u"one\r\ntwo");
  auto* label = Add<TLabel>(u"Label", 200, 10, 100, 13);
  label->SetCaption(u"&Имя:");
  auto* check = Add<TCheckBox>(u"Check", 200, 40, 120, 17);
  check->SetCaption(u"Флажок");
  check->SetChecked(true);
  auto* radio = Add<TRadioButton>(u"Radio", 200, 60, 120, 17);
  auto* list = Add<TListBox>(u"List", 10, 150, 120, 80);
  list->Items()->SetCommaText(u"a,b,c");
  list->SetItemIndex(1);
  auto* combo = Add<TComboBox>(u"Combo", 200, 90, 120, 21);
  combo->Items()->SetCommaText(u"One,Two");
  combo->SetItemIndex(1);
  auto* group = Add<TGroupBox>(u"Group", 340, 10, 200, 120);
  group->SetCaption(u"Группа");
  auto* inner = Add<TButton>(u"Inner", 10, 20, 80, 25, group);
  auto* scroll = Add<TScrollBar>(u"Scroll", 10, 240, 200, 17);
  scroll->SetPosition(30);
  auto* track = Add<TTrackBar>(u"Track", 10, 260, 200, 30);
  track->SetPosition(4);
  auto* progress = Add<TProgressBar>(u"Progress", 10, 300, 200, 16);
  progress->SetPosition(40);
  auto* pages = Add<TPageControl>(u"Pages", 340, 140, 250, 150);
  // Sheets join the page control through SetPageControl and not through a parent and bounds, so
  // Add is not used. They keep the order of joining: the second caption is tab 1.
  for (const char16_t* cap : {u"Первая", u"Вторая"}) {
    auto* s = new TTabSheet(F);
    s->SetCaption(cap);
    s->SetPageControl(pages);
  }
  auto* panel = Add<TPanel>(u"Panel", 10, 330, 200, 40);
  panel->SetCaption(u"Панель");
  F->Show();

  auto* win = Widget<QMainWindow>(F);
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(FromQt(win->windowTitle()), u"Главная форма");
  // The 640 by 480 set in SetUp is the outer size; the central widget has to match the smaller
  // client area, because the controls' coordinates count from there.
  EXPECT_EQ(win->centralWidget()->size(), QSize(F->ClientWidth(), F->ClientHeight()));

  auto* b = Widget<QPushButton>(button);
  ASSERT_TRUE(b);
  // The button keeps its ampersand, as Qt marks a shortcut letter the same way. The label is
  // expected without it, since a QLabel with no buddy would show the character itself.
  EXPECT_EQ(FromQt(b->text()), u"&Сохранить");
  EXPECT_EQ(b->geometry(), QRect(10, 10, 90, 25));
  EXPECT_EQ(b->parentWidget(), win->centralWidget());
  EXPECT_EQ(FromQt(Widget<QLineEdit>(edit)->text()), u"текст");
  EXPECT_EQ(Widget<QPlainTextEdit>(memo)->toPlainText(), QStringLiteral("one\ntwo"));
  EXPECT_EQ(FromQt(Widget<QLabel>(label)->text()), u"Имя:");
  EXPECT_TRUE(Widget<QCheckBox>(check)->isChecked());
  EXPECT_FALSE(Widget<QRadioButton>(radio)->isChecked());
  ASSERT_EQ(Widget<QListWidget>(list)->count(), 3);
  EXPECT_EQ(Widget<QListWidget>(list)->currentRow(), 1);
  EXPECT_EQ(Widget<QComboBox>(combo)->currentText(), QStringLiteral("Two"));
  EXPECT_EQ(FromQt(Widget<QGroupBox>(group)->title()), u"Группа");
  // Qt parents follow model parents, so the inner button's 10,20 counts from the group box and not
  // from the form.
  EXPECT_EQ(Widget<QPushButton>(inner)->parentWidget(), Widget<QGroupBox>(group));
  EXPECT_EQ(Widget<QScrollBar>(scroll)->value(), 30);
  EXPECT_EQ(Widget<QSlider>(track)->value(), 4);
  EXPECT_EQ(Widget<QProgressBar>(progress)->value(), 40);
  // The page control's widget is only a container here, so its tab bar is searched for among the
  // children.
  auto* tabs = Backend->WidgetOf(pages)->findChild<QTabBar*>();
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(FromQt(tabs->tabText(1)), u"Вторая");
  // A panel paints itself: its widget shows the model's raster.
  QWidget* p = Widget<QWidget>(panel);
  ASSERT_TRUE(p);
  QImage shot = p->grab().toImage();
  // The sample lies halfway across and five pixels down a panel 40 pixels high, where plain
  // background is expected rather than border or caption.
  EXPECT_EQ(shot.pixelColor(100, 5), ToQt(panel->Color()));

  // The model's changes reach the widgets.
  edit->SetText(u"другой");
  button->SetEnabled(false);
  list->Items()->Add(u"d");
  pages->SetActivePageIndex(1);
  check->SetVisible(false);
  F->SetCaption(u"Новая");
  // The test runs no event pass between the setters and these checks, so the changes have to be
  // copied to the widgets at once.
  EXPECT_EQ(FromQt(Widget<QLineEdit>(edit)->text()), u"другой");
  EXPECT_FALSE(Widget<QPushButton>(button)->isEnabled());
  EXPECT_EQ(Widget<QListWidget>(list)->count(), 4);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_FALSE(Widget<QCheckBox>(check)->isVisible());
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Новая"));

  // A freed control takes its widget with it.
  delete inner;
  // Gives the loop a chance to carry out a deferred removal before the checks look for the widget.
  Backend->ProcessEvents();
  EXPECT_EQ(Backend->WidgetOf(inner), nullptr);
  EXPECT_TRUE(Widget<QGroupBox>(group)->findChildren<QPushButton*>().isEmpty());
}

// Sends real Qt events to the widgets and checks both sides after each: what the model now holds
// and which handlers ran. The handlers append to seen, so comparing the whole vector also catches
// wrong order and doubled calls.
TEST_F(QtBackendTest, GesturesRunTheScriptHandlers) {
  auto* button = Add<TButton>(u"Button", 10, 10, 90, 25);
  auto* edit = Add<TEdit>(u"Edit", 10, 45, 150, 21);
  auto* check = Add<TCheckBox>(u"Check", 10, 80, 120, 17);
  auto* list = Add<TListBox>(u"List", 10, 110, 120, 80);
  list->Items()->SetCommaText(u"a,b,c");
  auto* combo = Add<TComboBox>(u"Combo", 200, 10, 120, 21);
  combo->SetStyle(csDropDownList);
  combo->Items()->SetCommaText(u"One,Two");
  std::vector<UnicodeString> seen;
  button->OnClick = TNotifyEvent([&](TObject*) { seen.push_back(u"click"); }, this);
  button->OnMouseDown = TMouseEvent([&](TObject*, TMouseButton, TShiftState, int32_t x,
                                        int32_t y) { seen.push_back(u"down " + IntToStr(x) + u"," + IntToStr(y)); },
                                    this);
  // The key arrives by reference, so what the handler leaves in k is what gets typed: "ax" must
  // end up as "ay" in the model and in the widget.
  edit->OnKeyPress = TKeyPressEvent(
      [&](TObject*, char16_t& k) {
        if (k == u'x') k = u'y';  // a handler that changes the key
      },
      this);
  edit->OnChange = TNotifyEvent([&](TObject*) { seen.push_back(u"change " + edit->Text()); }, this);
  list->OnClick = TNotifyEvent([&](TObject*) { seen.push_back(u"list " + IntToStr(list->ItemIndex())); }, this);
  combo->OnChange = TNotifyEvent([&](TObject*) { seen.push_back(u"combo " + IntToStr(combo->ItemIndex())); }, this);
  F->Show();

  QTest::mouseClick(Widget<QPushButton>(button), Qt::LeftButton, {}, QPoint(5, 6));
  // The press is reported before the click, with coordinates relative to the button. The click
  // must appear once, even though Qt's button and the model both know about clicking.
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"down 5,6", u"click"}));
  EXPECT_EQ(F->ActiveControl(), button);

  // A click that leaves the button before the release is no click.
  seen.clear();
  QTest::mousePress(Widget<QPushButton>(button), Qt::LeftButton, {}, QPoint(5, 6));
  // The button is 90 wide, so x = 200 is outside it: the press has already been reported, but no
  // click may follow.
  QTest::mouseRelease(Widget<QPushButton>(button), Qt::LeftButton, {}, QPoint(200, 6));
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"down 5,6"}));

  seen.clear();
  QTest::mouseClick(Widget<QCheckBox>(check), Qt::LeftButton);
  // Model and widget are compared after each click. If Qt and the model each flipped the box, two
  // flips would cancel out and it would seem untouched.
  EXPECT_TRUE(check->Checked());
  EXPECT_TRUE(Widget<QCheckBox>(check)->isChecked());
  QTest::mouseClick(Widget<QCheckBox>(check), Qt::LeftButton);
  EXPECT_FALSE(check->Checked());
  EXPECT_FALSE(Widget<QCheckBox>(check)->isChecked());

  // Typing goes through the model's key handlers into the text.
  Widget<QLineEdit>(edit)->setFocus();
  // Lets the focus change be delivered, so that the model's active control is the edit before any
  // key is sent.
  Backend->ProcessEvents();
  EXPECT_EQ(F->ActiveControl(), edit);
  QTest::keyClicks(Widget<QLineEdit>(edit), QStringLiteral("ax"));
  EXPECT_EQ(edit->Text(), u"ay");
  EXPECT_EQ(Widget<QLineEdit>(edit)->text(), QStringLiteral("ay"));
  // Caret keys stay with Qt's edit; the model's caret follows.
  QTest::keyClick(Widget<QLineEdit>(edit), Qt::Key_Home);
  // Home puts the caret at 0, so "b" lands in front of "ay" and leaves the caret at 1. If the
  // model had kept its own caret at the end, the text would be "ayb".
  QTest::keyClicks(Widget<QLineEdit>(edit), QStringLiteral("b"));
  EXPECT_EQ(edit->Text(), u"bay");
  EXPECT_EQ(Widget<QLineEdit>(edit)->cursorPosition(), 1);
  QTest::keyClick(Widget<QLineEdit>(edit), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), u"ay");
  // One change per edit: "a", "ay", "bay", then "ay" after Backspace removes the "b" before the
  // caret. Home changes no text and so adds no entry.
  EXPECT_EQ((std::vector<UnicodeString>(seen.end() - 4, seen.end())),
            (std::vector<UnicodeString>{u"change a", u"change ay", u"change bay", u"change ay"}));
  // Tab is the model's navigation.
  QTest::keyClick(Widget<QLineEdit>(edit), Qt::Key_Tab);
  // The check box was created right after the edit, which makes it next in the tab order.
  EXPECT_EQ(F->ActiveControl(), check);

  seen.clear();
  auto* lw = Widget<QListWidget>(list);
  // An item view takes its mouse events on the viewport, and visualItemRect is given in viewport
  // coordinates, so the click goes there and not to the list widget itself.
  QTest::mouseClick(lw->viewport(), Qt::LeftButton, {}, lw->visualItemRect(lw->item(2)).center());
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"list 2"}));

  seen.clear();
  auto* cb = Widget<QComboBox>(combo);
  cb->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // signal is sent by hand to stand for the pick.
  emit cb->activated(1);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"combo 1"}));

  // The close button asks the model, which may refuse.
  bool allow = false;
  // The handler reads allow by reference, so changing the variable later changes the answer
  // without installing a new handler.
  F->OnCloseQuery = TCloseQueryEvent([&](TObject*, bool& can) { can = allow; }, this);
  Widget<QMainWindow>(F)->close();
  EXPECT_TRUE(F->Visible());
  allow = true;
  Widget<QMainWindow>(F)->close();
  EXPECT_FALSE(F->Visible());
  // The widget is still found after the close: closing hides the window and keeps it for the next
  // show.
  EXPECT_FALSE(Widget<QMainWindow>(F)->isVisible());
}

// An exception must not travel up through Qt's event delivery. The throw in OnClick therefore has
// to be caught on the way and arrive at OnException, with mouseClick returning normally.
TEST_F(QtBackendTest, HandlerFailureReachesTheApplication) {
  auto* button = Add<TButton>(u"Button", 10, 10, 90, 25);
  button->OnClick = TNotifyEvent([](TObject*) { throw EConvertError(u"Неверное число"); }, this);
  UnicodeString shown;
  Application().OnException = TExceptionEvent([&](TObject*, const Exception& e) { shown = e.Message(); }, this);
  F->Show();
  QTest::mouseClick(Widget<QPushButton>(button), Qt::LeftButton);
  EXPECT_EQ(shown, u"Неверное число");
}

TEST_F(QtBackendTest, ModalFormReturnsItsResult) {
  F->Show();
  auto* dlg = new TForm(&Application());
  dlg->SetCaption(u"Вопрос");
  dlg->SetBounds(100, 100, 300, 200);
  auto* ok = new TButton(dlg);
  ok->SetParent(dlg);
  ok->SetBounds(10, 10, 75, 25);
  // The modal result alone closes the dialog: a click on this button ends ShowModal with mrOk,
  // with no OnClick handler needed.
  ok->SetModalResult(mrOk);
  // Added while F is already shown, so its widget has to be built without another Show. It has to
  // exist for the blocked click below to mean anything.
  auto* other = new TButton(F);
  other->SetParent(F);
  other->SetBounds(10, 10, 75, 25);
  bool otherClicked = false;
  other->OnClick = TNotifyEvent([&](TObject*) { otherClicked = true; }, this);
  bool modal = false;
  // Capturing locals by reference works here because the callback runs inside ShowModal, while
  // this function is still on the stack.
  WhenModal([&](QWidget* m) {
    modal = m == Backend->WidgetOf(dlg);
    // The form under the modal one takes no input.
    QTest::mouseClick(qobject_cast<QPushButton*>(Backend->WidgetOf(other)), Qt::LeftButton);
    QTest::mouseClick(qobject_cast<QPushButton*>(Backend->WidgetOf(ok)), Qt::LeftButton);
  });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_TRUE(modal);
  EXPECT_FALSE(otherClicked);
  EXPECT_FALSE(dlg->Visible());
  // The dialog's widget outlives the modal run, hidden, and the second ShowModal below uses the
  // dialog again with one more button.
  EXPECT_FALSE(Backend->WidgetOf(dlg)->isVisible());

  // Escape presses the Cancel button.
  auto* cancel = new TButton(dlg);
  cancel->SetParent(dlg);
  cancel->SetBounds(100, 10, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  // The key is sent to the modal window and not to the button, so it is the model that has to find
  // the button marked Cancel and take its modal result.
  WhenModal([&](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
}

TEST_F(QtBackendTest, MessageBoxesAreAnswered) {
  // Answers the box from inside its own loop by clicking a real button; MessageDlg then has to
  // translate Qt's No into mrNo.
  WhenModal([](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Удалить запись?"));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->buttons().size(), 3);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(MessageDlg(u"Удалить запись?", mtConfirmation, mbYes | mbNo | mbCancel), mrNo);

  // Closing the box answers its cancel button.
  WhenModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
  // Escape picks no button directly; it has to come back as IDCANCEL, which this box can return
  // because MB_YESNOCANCEL includes a cancel button.
  EXPECT_EQ(Application().MessageBox(u"Продолжить?", u"Вопрос", MB_YESNOCANCEL), IDCANCEL);

  WhenModal([](QWidget* m) {
    auto* d = qobject_cast<QInputDialog*>(m);
    ASSERT_TRUE(d);
    d->setTextValue(QStringLiteral("Иванов"));
    d->accept();
  });
  // The value goes in and out: accepting replaces it with the typed text, while rejecting must
  // leave "старое" as it was.
  UnicodeString v = u"старое";
  EXPECT_TRUE(InputQuery(u"Ввод", u"Фамилия", v));
  EXPECT_EQ(v, u"Иванов");

  WhenModal([](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
  v = u"старое";
  EXPECT_FALSE(InputQuery(u"Ввод", u"Фамилия", v));
  EXPECT_EQ(v, u"старое");
}

TEST_F(QtBackendTest, FolderChooserStaysInsideItsRoot) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qd4-qt-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and root may be read from tmpl only after this call.
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const std::filesystem::path root = tmpl, inner = root / "inner";
  std::filesystem::create_directory(inner);
  const QString innerQ = QString::fromStdString(inner.string());

  // A folder outside the root is refused with a box, and the chooser comes back.
  WhenModal([](QWidget* m) {
    auto* d = qobject_cast<QFileDialog*>(m);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(d->testOption(QFileDialog::ReadOnly)) << "no New Folder without sdNewFolder";
    d->selectFile(QStringLiteral("/"));
    // QFileDialog declares accept as protected; through the QDialog base it is reachable, and
    // being virtual it still runs the file dialog's version.
    static_cast<QDialog*>(d)->accept();
    // Each further step is armed from within the previous one, so the watchers follow the sequence
    // chooser, refusal box, chooser again. Arming them all up front would let them all fire on the
    // first dialog.
    WhenModal([](QWidget* box) {
      ASSERT_TRUE(qobject_cast<QMessageBox*>(box));
      static_cast<QDialog*>(box)->accept();
      WhenModal([](QWidget* again) {
        ASSERT_TRUE(qobject_cast<QFileDialog*>(again));
        static_cast<QDialog*>(again)->reject();
      });
    });
  });
  UnicodeString dir = u"kept";
  EXPECT_FALSE(SelectDirectory(u"Папка", Utf8ToUnicode(root.string()), dir, sdNewUI));
  // Cancelling after a refusal must not leak the refused folder into dir.
  EXPECT_EQ(dir, u"kept");

  WhenModal([innerQ](QWidget* m) {
    auto* d = qobject_cast<QFileDialog*>(m);
    ASSERT_TRUE(d);
    // sdNewFolder is passed this time, so the chooser may create folders and the read-only option
    // has to be off, unlike in the first call.
    EXPECT_FALSE(d->testOption(QFileDialog::ReadOnly));
    d->selectFile(innerQ);
    static_cast<QDialog*>(d)->accept();
  });
  dir.clear();
  EXPECT_TRUE(SelectDirectory(u"Папка", Utf8ToUnicode(root.string()), dir, sdNewFolder | sdValidateDir));
  EXPECT_EQ(dir, Utf8ToUnicode(inner.string()));
  std::filesystem::remove_all(root);
}

TEST_F(QtBackendTest, FileFiltersInQtForm) {
  // The model's filter is a list of name|pattern pairs, while Qt reads patterns from parentheses
  // after the name. Parentheses inside the name therefore turn into spaces: "Текст (*.txt)"
  // becomes "Текст  *.txt " before " (*.txt)" is added, which explains the double spaces.
  EXPECT_EQ(QtFileFilter(u"Текст (*.txt)|*.txt|Все|*.*"), u"Текст  *.txt  (*.txt);;Все (*.*)");
  // Several patterns are separated by semicolons in the model and by spaces in Qt, whose own ";;"
  // separates whole filters.
  EXPECT_EQ(QtFileFilter(u"Картинки|*.bmp;*.jpg"), u"Картинки (*.bmp *.jpg)");
  EXPECT_EQ(QtFileFilter(u""), u"");
}

TEST_F(QtBackendTest, TimersTickInTheLoop) {
  auto* t = new TTimer(F);
  t->SetInterval(5);
  int ticks = 0;
  t->OnTimer = TNotifyEvent(
      [&](TObject*) {
        // The timer is switched off from inside its own tick, which must hold at once: no fourth
        // tick may come.
        if (++ticks == 3) t->SetEnabled(false);
      },
      this);
  t->SetEnabled(true);
  F->Show();
  // The five second limit turns a timer that does not tick into a failed check instead of an
  // endless loop.
  uint64_t start = Backend->TickCount();
  while (ticks < 3 && Backend->TickCount() - start < 5000) Application().HandleMessage();
  EXPECT_EQ(ticks, 3);
  // Further event passes after the stop, to catch a tick that was still queued.
  for (int i = 0; i < 5; ++i) Backend->ProcessEvents();
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtBackendTest, ClipboardKeepsTextAndPictures) {
  Backend->SetClipboardText(u"буфер");
  EXPECT_TRUE(Backend->HasClipboardText());
  EXPECT_EQ(Backend->ClipboardText(), u"буфер");
  TRaster r(3, 2, 0xFF112233u);
  // The odd pixel is in the lower of two rows, so a picture turned upside down would not compare
  // equal; the fill's three different low bytes do the same for swapped colour channels.
  r.SetPixel(1, 1, 0xFFFF0000u);
  Backend->SetClipboardRaster(r);
  TRaster back;
  ASSERT_TRUE(Backend->ClipboardRaster(back));
  EXPECT_EQ(back, r);
  Backend->ClearClipboard();
  EXPECT_FALSE(Backend->HasClipboardText());
}

TEST_F(QtBackendTest, MainMenuRunsItsItems) {
  auto* menu = new TMainMenu(F);
  auto* file = new TMenuItem(F);
  file->SetCaption(u"&Файл");
  menu->Items()->Add(file);
  auto* open = new TMenuItem(F);
  open->SetCaption(u"&Открыть");
  file->Add(open);
  auto* line = new TMenuItem(F);
  line->SetCaption(u"-");
  file->Add(line);
  auto* quit = new TMenuItem(F);
  quit->SetCaption(u"Выход");
  quit->SetEnabled(false);
  file->Add(quit);
  F->SetMenu(menu);
  int opened = 0;
  open->OnClick = TNotifyEvent([&](TObject*) { ++opened; }, this);
  F->Show();
  auto* win = Widget<QMainWindow>(F);
  QList<QAction*> top = win->menuBar()->actions();
  ASSERT_EQ(top.size(), 1);
  QMenu* m = top[0]->menu();
  ASSERT_TRUE(m);
  // The menu is filled when it is about to open, so the signal is sent by hand and the actions are
  // read only afterwards.
  emit m->aboutToShow();
  QList<QAction*> items = m->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_FALSE(items[2]->isEnabled());
  items[0]->trigger();
  EXPECT_EQ(opened, 1);
  // The model's later changes show when the menu opens again.
  quit->SetEnabled(true);
  emit m->aboutToShow();
  // The actions are fetched again instead of reusing items, because opening the menu may replace
  // them.
  EXPECT_TRUE(m->actions()[2]->isEnabled());
}

TEST_F(QtBackendTest, StringGridShowsItsRows) {
  auto* g = Add<TStringGrid>(u"Grid", 10, 10, 400, 200);
  g->SetColCount(3);
  g->SetRowCount(4);
  // With no fixed columns, grid columns and Qt columns have the same numbers. Row 0 is the fixed
  // row and becomes the header, so Qt's row n is the grid's row n + 1.
  g->SetFixedCols(0);
  g->SetCells(0, 0, u"Код");
  g->SetCells(1, 0, u"Имя");
  g->SetCells(2, 0, u"Сумма");
  for (int r = 1; r < 4; ++r)
    for (int c = 0; c < 3; ++c) g->SetCells(c, r, IntToStr(r * 10 + c));
  F->Show();
  auto* v = Widget<QTableView>(g);
  ASSERT_TRUE(v);
  QAbstractItemModel* m = v->model();
  ASSERT_EQ(m->rowCount(), 3);
  ASSERT_EQ(m->columnCount(), 3);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Имя"));
  // Qt's index takes row, then column: index(2, 1) is grid row 3, column 1, filled with 3 * 10 + 1
  // = 31.
  EXPECT_EQ(m->data(m->index(2, 1)).toString(), QStringLiteral("31"));
  // SetCells takes column, then row, so this is the same cell that index(2, 1) reads.
  g->SetCells(1, 3, u"новое");
  g->SetRowCount(5);
  // The view reads the grid again after it was invalidated, so an event pass is needed before the
  // new row count (5 less the header) can be seen.
  Backend->ProcessEvents();
  EXPECT_EQ(m->rowCount(), 4);
  EXPECT_EQ(m->data(m->index(2, 1)).toString(), QStringLiteral("новое"));
  // Picking a cell moves the model's current cell.
  v->setCurrentIndex(m->index(1, 2));
  // Qt row 1 is grid row 2 once the header is counted, and column 2 stays 2.
  EXPECT_EQ(g->Col(), 2);
  EXPECT_EQ(g->Row(), 2);
}

TEST_F(QtBackendTest, TreeAndListViewsShowTheirItems) {
  auto* tree = Add<TTreeView>(u"Tree", 10, 10, 200, 200);
  TTreeNode* root = tree->Items()->Add(nullptr, u"Справочники");
  tree->Items()->AddChild(root, u"Клиенты");
  tree->Items()->AddChild(root, u"Товары");
  auto* list = Add<TListView>(u"List", 220, 10, 300, 200);
  list->SetViewStyle(vsReport);
  list->Columns()->Add()->SetCaption(u"Имя");
  list->Columns()->Add()->SetCaption(u"Город");
  TListItem* i = list->Items()->Add();
  i->SetCaption(u"Иванов");
  // The caption fills column 0, so the first subitem is the text of column 1.
  i->SubItems()->Add(u"Москва");
  list->Items()->Add()->SetCaption(u"Петров");
  int changes = 0;
  tree->OnChange = TTVChangedEvent([&](TObject*, TTreeNode*) { ++changes; }, this);
  F->Show();
  auto* tw = Widget<QTreeWidget>(tree);
  ASSERT_TRUE(tw);
  ASSERT_EQ(tw->topLevelItemCount(), 1);
  ASSERT_EQ(tw->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(FromQt(tw->topLevelItem(0)->child(1)->text(0)), u"Товары");
  // Opening a node and picking one go through the model.
  tw->expandItem(tw->topLevelItem(0));
  EXPECT_TRUE(root->Expanded());
  // The signal stands for the user's click; selection has to go through the model, which raises
  // OnChange once.
  emit tw->itemClicked(tw->topLevelItem(0)->child(1), 0);
  // Items are counted over the whole tree in display order: the root is 0, its children 1 and 2.
  EXPECT_EQ(tree->Selected(), tree->Items()->Item(2));
  EXPECT_EQ(changes, 1);
  auto* lw = Widget<QTreeWidget>(list);
  ASSERT_EQ(lw->topLevelItemCount(), 2);
  EXPECT_EQ(FromQt(lw->headerItem()->text(1)), u"Город");
  EXPECT_EQ(FromQt(lw->topLevelItem(0)->text(1)), u"Москва");
  emit lw->itemClicked(lw->topLevelItem(1), 0);
  EXPECT_EQ(list->Selected(), list->Items()->Item(1));
  list->Items()->Item(0)->SetCaption(u"Сидоров");
  // The widget and its item are looked up afresh, since the update may have rebuilt the rows.
  EXPECT_EQ(FromQt(Widget<QTreeWidget>(list)->topLevelItem(0)->text(0)), u"Сидоров");
}

TEST_F(QtBackendTest, MdiChildrenAreTabsOfTheMainForm) {
  F->SetFormStyle(fsMDIForm);
  Application().SetMainForm(F);
  auto* bar = Add<TStatusBar>(u"Bar", 0, 0, 100, 19);
  bar->SetAlign(alBottom);
  F->Show();
  auto* child = new TForm(&Application());
  child->SetFormStyle(fsMDIChild);
  child->SetCaption(u"Документ 1");
  // caFree makes closing destroy the child instead of merely hiding it, which the handle check
  // below depends on.
  child->OnClose = TCloseEvent([](TObject*, TCloseAction& a) { a = caFree; }, this);
  child->Show();
  Backend->ProcessEvents();
  auto* area = Backend->WidgetOf(F)->findChild<QMdiArea*>();
  ASSERT_TRUE(area);
  EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
  // The area takes what the status bar leaves.
  EXPECT_EQ(area->geometry(), QRect(0, 0, F->ClientWidth(), F->ClientHeight() - bar->Height()));
  ASSERT_EQ(area->subWindowList().size(), 1);
  EXPECT_EQ(FromQt(area->subWindowList()[0]->windowTitle()), u"Документ 1");
  // Closing the tab asks the model, which frees the child here.
  TObjectHandle h = ObjectToHandle(child);
  area->subWindowList()[0]->close();
  // Freeing is put off to the message queue, so the form is destroyed here and not inside close().
  // The next event pass then clears its tab.
  Application().ProcessMessages();  // the release
  EXPECT_FALSE(IsLiveHandle(h));
  Backend->ProcessEvents();
  EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST_F(QtBackendTest, ClosingAnMdiTabShowsTheOneTakingOver) {
  F->SetFormStyle(fsMDIForm);
  Application().SetMainForm(F);
  F->Show();
  auto* area = Backend->WidgetOf(F)->findChild<QMdiArea*>();
  ASSERT_TRUE(area);
  // Each way a tab goes: its close button, or the form's own button closing it.
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "the form's own button" : "the tab's close button");
    TForm* kids[2];
    for (int i = 0; i < 2; ++i) {
      kids[i] = new TForm(&Application());
      kids[i]->SetFormStyle(fsMDIChild);
      kids[i]->SetCaption(u"Документ " + IntToStr(i));
      kids[i]->OnClose = TCloseEvent([](TObject*, TCloseAction& a) { a = caFree; }, this);
      auto* b = new TButton(kids[i]);
      b->SetName(u"Close");
      b->SetParent(kids[i]);
      b->SetBounds(10, 10, 100, 30);
      b->SetCaption(u"Закрыть");
      // The form pointer is captured by value, as the handler runs after this loop step has ended.
      // Closing from the form's own click is why the release must wait: the button is still
      // handling its event.
      b->OnClick = TNotifyEvent([k = kids[i]](TObject*) { k->Close(); }, this);
      kids[i]->Show();
    }
    Backend->ProcessEvents();
    ASSERT_EQ(area->subWindowList().size(), 2);
    // The child shown last is the active tab, so kids[1] is the one closed and kids[0] takes over.
    ASSERT_EQ(area->activeSubWindow()->widget(), Backend->WidgetOf(kids[1]));
    if (own)
      QTest::mouseClick(Backend->WidgetOf(static_cast<TControl*>(kids[1]->FindComponent(u"Close"))), Qt::LeftButton);
    else area->activeSubWindow()->close();
    Application().ProcessMessages();  // the release
    Backend->ProcessEvents();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QMdiSubWindow* left = area->subWindowList()[0];
    EXPECT_EQ(area->activeSubWindow(), left);
    // The window taking over fills its tab and shows its controls.
    EXPECT_TRUE(left->isMaximized());
    // Two pixels are allowed for a frame around the tab's content.
    EXPECT_GE(left->width(), area->width() - 2);
    QWidget* button = Backend->WidgetOf(static_cast<TControl*>(kids[0]->FindComponent(u"Close")));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // Visibility flags alone would pass for a blank window; more than two colours means that the
    // form's contents were really drawn.
    EXPECT_GT(DistinctColours(left), 2);
    // Frees the surviving child directly, without asking OnClose, so that the next pass starts
    // with no tabs.
    kids[0]->Free();
    Backend->ProcessEvents();
  }
}

}  // namespace
}  // namespace qd4
