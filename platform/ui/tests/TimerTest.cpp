/*
 * Runs TTimer against the headless backend's virtual clock, so ticks fall at exact times without
 * any waiting. Make builds timers whose handler notes name and clock time in Ticks, and some tests
 * swap in a handler that stops, frees, closes or throws. Time moves through AdvanceClock or
 * through clock actions in the application's loop, and the tests then compare what was noted.
 */
#include "UITestEnv.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/ExtCtrls.h"

namespace qd4 {
namespace {

class TimerTest : public UITest {
 protected:
  TTimer* Make(const char16_t* name, uint32_t interval) {
    auto* t = new TTimer(&Owner);
    t->SetName(name);
    t->SetInterval(interval);
    t->OnTimer = TNotifyEvent(
        [this](TObject* s) {
          // During a tick the clock stands at that tick's due time, not at the end of the advance:
          // one AdvanceClock(600) still notes a@100.
          Ticks.push_back(static_cast<TTimer*>(s)->Name() + u"@" + IntToStr(int64_t(Backend->Clock())));
        },
        this);
    return t;
  }
  TComponent Owner{nullptr};
  std::vector<UnicodeString> Ticks;
};

TEST_F(TimerTest, TicksComeInTimeOrderOnTheVirtualClock) {
  Make(u"a", 100);
  Make(u"b", 250);
  Backend->AdvanceClock(600);
  // Both are due at 500; a, created first, ticks before b.
  EXPECT_EQ(Ticks, (std::vector<UnicodeString>{u"a@100", u"a@200", u"b@250", u"a@300", u"a@400", u"a@500", u"b@500",
                                               u"a@600"}));
  EXPECT_EQ(Backend->Clock(), 600u);
  EXPECT_EQ(Backend->TickCount(), 600u);
}

TEST_F(TimerTest, EnablingAgainOrANewIntervalStartsTheIntervalAnew) {
  TTimer* t = Make(u"t", 100);
  Backend->AdvanceClock(50);
  t->SetEnabled(false);
  Backend->AdvanceClock(100);
  EXPECT_TRUE(Ticks.empty());
  t->SetEnabled(true);  // due at 250
  Backend->AdvanceClock(99);
  EXPECT_TRUE(Ticks.empty());
  Backend->AdvanceClock(1);
  EXPECT_EQ(Ticks, (std::vector<UnicodeString>{u"t@250"}));
  // The clock is at 250, so 25 more reaches 275 and gives ticks at 260 and 270, three in all.
  t->SetInterval(10);  // due at 260
  Backend->AdvanceClock(25);
  EXPECT_EQ(Ticks.back(), u"t@270");
  EXPECT_EQ(Ticks.size(), 3u);
}

TEST_F(TimerTest, AHandlerMayStopOrFreeTimers) {
  TTimer* a = Make(u"a", 10);
  TTimer* b = Make(u"b", 10);
  a->OnTimer = TNotifyEvent(
      [&](TObject*) {
        Ticks.push_back(u"a");
        // b is due at 10 as well, so it must lose its tick although that moment is already being
        // handled.
        if (b) FreeAndNil(b);
        a->SetEnabled(false);
      },
      this);
  Backend->AdvanceClock(100);
  EXPECT_EQ(Ticks, (std::vector<UnicodeString>{u"a"}));
  EXPECT_FALSE(a->Running());
}

TEST_F(TimerTest, TheClockActionMovesTimeInTheLoop) {
  auto* f = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  auto* t = new TTimer(f);
  t->SetInterval(500);
  int ticks = 0;
  t->OnTimer = TNotifyEvent(
      [&](TObject*) {
        if (++ticks == 3) f->Close();
      },
      this);
  Backend->AddAnswers(R"({"action":"clock","ms":1000})"
                      "\n"
                      R"({"action":"clock","ms":1000})");
  Application().Run();
  // Ticks come at 500, 1000 and 1500; the third closes the main form, so 2000 brings none, though
  // the clock still gets there.
  EXPECT_EQ(ticks, 3);  // a terminated application takes no more ticks
  EXPECT_EQ(Backend->Clock(), 2000u);
  EXPECT_EQ(Backend->PendingActions(), 0u);
}

TEST_F(TimerTest, AFailingTickIsReportedAndTheClockGoesOn) {
  TTimer* t = Make(u"t", 100);
  t->OnTimer = TNotifyEvent(
      [&](TObject*) {
        Ticks.push_back(u"tick");
        throw EConvertError(u"tick failed");
      },
      this);
  Backend->AdvanceClock(250);
  EXPECT_EQ(Ticks.size(), 2u);
  EXPECT_EQ(Lines(u"MessageBox").size(), 2u);
}

}  // namespace
}  // namespace qd4
