// The wait form in windows: it appears only after its delay and while the
// progress is at most 50, shows the message and the progress, and its Abort
// button marks it aborted.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UILibrary.h"
#include "platform/ui/WaitForm.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/tests/QtTestFixture.h"

namespace qd4 {
namespace {

class QtWaitFormTest : public QtOffscreenTest {
 protected:
  bool Shown(TControl* c) {
    Backend->ProcessEvents();
    QWidget* w = Backend->WidgetOf(c);
    return w && w->isVisible();
  }
};

TEST_F(QtWaitFormTest, AppearsAfterItsDelayShowsProgressAndAborts) {
  auto* w = new TWaitForm(&Application());
  w->ShowWait(u"Compacting Database...");
  EXPECT_FALSE(Shown(w));
  QTest::qWait(700);
  ASSERT_TRUE(Shown(w));
  EXPECT_EQ(FromQt(Backend->WidgetOf(w)->windowTitle()), u"Please Wait...");
  EXPECT_EQ(FromQt(qobject_cast<QLabel*>(Backend->WidgetOf(w->MessageLabel()))->text()), u"Compacting Database...");
  w->SetProgress(30);
  Backend->ProcessEvents();
  EXPECT_EQ(qobject_cast<QProgressBar*>(Backend->WidgetOf(w->ProgressBar()))->value(), 30);
  EXPECT_FALSE(w->Aborted());
  auto* abort = qobject_cast<QPushButton*>(Backend->WidgetOf(w->AbortButton()));
  ASSERT_TRUE(abort);
  QTest::mouseClick(abort, Qt::LeftButton);
  Backend->ProcessEvents();
  EXPECT_TRUE(w->Aborted());
  w->CloseWait();
  EXPECT_FALSE(Shown(w));
}

TEST_F(QtWaitFormTest, AFastOperationNeverShowsAWindow) {
  auto* w = new TWaitForm(&Application());
  // Past half way before the delay ends: no window.
  w->ShowWait(u"Export Table...");
  w->SetProgress(80);
  QTest::qWait(700);
  EXPECT_FALSE(Shown(w));
  // Closed before the delay ends: no window either.
  w->ShowWait(u"Import Table...");
  w->CloseWait();
  QTest::qWait(700);
  EXPECT_FALSE(Shown(w));
}

}  // namespace
}  // namespace qd4
