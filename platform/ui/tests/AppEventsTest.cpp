/*
 * Checks how application-wide events reach the component listeners, and how a tray icon reports
 * clicks and lets go of its menu. The listeners write to one shared log, so a single comparison
 * covers order, omissions and repeats.
 */
#include "UITestEnv.h"
#include "platform/ui/AppEvnts.h"
#include "platform/ui/Menus.h"
#include "platform/ui/TrayIcon.h"

namespace qd4 {
namespace {

class AppEventsTest : public UITest {};

// The application's own handler first, then every live component in the
// order they were made; one freed by an earlier handler is not told, and
// nothing is told when the state does not change.
TEST_F(AppEventsTest, EveryComponentHearsTheApplication) {
  std::vector<UnicodeString> log;
  // who is captured by value because the parameter is gone when the handler runs; log is captured
  // by reference and must outlive every call.
  auto note = [&](const char16_t* who) { return TNotifyEvent([&log, who](TObject*) { log.push_back(who); }, nullptr); };
  auto* a = new TApplicationEvents(&Application());
  auto* b = new TApplicationEvents(&Application());
  auto* c = new TApplicationEvents(&Application());
  Application().OnMinimize = note(u"app");
  a->OnMinimize = TNotifyEvent(
      [&](TObject* sender) {
        log.push_back(sender == &Application() ? u"a" : u"a?");
        // Frees the next listener while the minimize event is still being passed along. Clearing b
        // keeps the later Minimize from freeing it twice.
        if (b) b->Free();
        b = nullptr;
      },
      nullptr);
  b->OnMinimize = note(u"b");
  c->OnMinimize = note(u"c");
  c->OnRestore = note(u"c restore");
  c->OnActivate = note(u"c activate");
  c->OnDeactivate = note(u"c deactivate");
  c->OnHint = note(u"c hint");
  Application().Minimize();
  Application().Minimize();
  Application().Restore();
  Application().Activate();  // active already
  Application().Deactivate();
  Application().Activate();
  Application().SetHint(u"подсказка");
  c->Free();
  Application().Minimize();
  // The first Minimize gives app, a, c, with b already freed; the repeated one adds nothing. After
  // c is freed, the last Minimize gives only app and a.
  EXPECT_EQ(log, (std::vector<UnicodeString>{u"app", u"a", u"c", u"c restore", u"c deactivate", u"c activate",
                                             u"c hint", u"app", u"a"}));
  EXPECT_TRUE(Application().Active());
  // The application object is shared, so it is not left minimized.
  Application().Restore();
}

TEST_F(AppEventsTest, TrayIconClicksAndItsMenu) {
  auto* tray = new TTrayIcon(&Application());
  int clicks = 0, doubles = 0;
  tray->OnClick = TNotifyEvent([&](TObject*) { ++clicks; }, nullptr);
  // Counts only when the sender is the tray icon itself.
  tray->OnDblClick = TNotifyEvent([&](TObject* s) { doubles += s == tray; }, nullptr);
  tray->Click();
  tray->DblClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubles, 1);
  auto* menu = new TPopupMenu(&Application());
  tray->SetPopupMenu(menu);
  menu->Free();
  EXPECT_EQ(tray->PopupMenu(), nullptr) << "freeing the menu unbinds it";
  // The icon was never made visible, yet both clicks above were delivered.
  EXPECT_FALSE(tray->Visible());
}

}  // namespace
}  // namespace qd4
