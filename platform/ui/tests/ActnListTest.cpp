/*
 * Checks how an action drives the button and menu item bound to it, and how a form's stream keeps
 * actions and their links. The first test changes one action, runs it through scripted input, then
 * calls it directly and frees it. The second reads a form from text and writes it back.
 */
#include <cstring>

#include "UITestEnv.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {
namespace {

class ActnListTest : public UITest {};

TEST_F(ActnListTest, ClientsShowTheActionAndClicksRunIt) {
  TForm f(nullptr);
  f.SetName(u"F");
  auto* list = new TActionList(&f);
  auto* close = new TAction(&f);
  close->SetName(u"aClose");
  close->SetActionList(list);
  close->SetCaption(U8("Закрыть"));
  close->SetShortCut(ShortCut(VK_F10, 0));
  std::vector<UnicodeString> ran;
  close->OnExecute = TNotifyEvent(
      [&](TObject* s) {
        auto* a = static_cast<TBasicAction*>(s);
        // Logs which client started the action; "key" would mean that it ran with no client at
        // all.
        ran.push_back(a->ActionComponent() ? a->ActionComponent()->Name() : UnicodeString(u"key"));
      },
      this);
  auto* b = new TButton(&f);
  b->SetName(u"B");
  b->SetParent(&f);
  b->SetAction(close);
  auto* item = new TMenuItem(&f);
  item->SetName(u"M");
  item->SetAction(close);
  EXPECT_EQ(b->Caption(), U8("Закрыть"));
  EXPECT_EQ(item->Caption(), U8("Закрыть"));
  close->SetEnabled(false);
  EXPECT_FALSE(b->Enabled());
  EXPECT_FALSE(item->Enabled());
  close->SetEnabled(true);
  f.Show();
  // Three answers, one per line, are queued here; the loop below handles messages until none is
  // left.
  Backend->AddAnswers(R"({"action":"click","control":"B"})"
                      "\n"
                      R"({"action":"click","control":"M"})"
                      "\n"
                      R"({"action":"key","key":"F10"})");
  while (Backend->PendingActions()) Application().HandleMessage(nullptr);
  // The second M comes from F10: the shortcut reaches the action through the menu item, so the log
  // has M and not "key".
  EXPECT_EQ(ran, (std::vector<UnicodeString>{u"B", u"M", u"M"}));
  EXPECT_EQ(list->ActionCount(), 1);

  // The list's OnExecute can handle an action first.
  list->OnExecute = TActionEvent([](TBasicAction*, bool& handled) { handled = true; }, this);
  // Execute still reports success, but the action's own handler is skipped, so the log stays at
  // three entries.
  EXPECT_TRUE(close->Execute());
  EXPECT_EQ(ran.size(), 3u);
  // A freed action leaves its clients without one.
  close->Free();
  EXPECT_EQ(b->Action(), nullptr);
  EXPECT_EQ(item->Action(), nullptr);
  EXPECT_EQ(list->ActionCount(), 0);
}

TEST_F(ActnListTest, ActionsAreWrittenInsideTheirList) {
  const char* text = R"(object F: TForm
  object Actions: TActionList
    object aOne: TAction
      Caption = 'One'
      ShortCut = 121
    end
  end
  object B: TButton
    Action = aOne
  end
end
)";
  TMemoryStream m;
  m.WriteBuffer(text, int64_t(std::strlen(text)));
  // Reading starts at the current position, which the write left at the end.
  m.SetPosition(0);
  TForm f(nullptr);
  ReadComponentFromStream(m, &f);
  auto* list = static_cast<TActionList*>(f.FindComponent(u"Actions"));
  ASSERT_EQ(list->ActionCount(), 1);
  auto* b = static_cast<TButton*>(f.FindComponent(u"B"));
  EXPECT_EQ(b->Action(), list->Actions(0));
  // B has no Caption in the text, so "One" can only have come from its action.
  EXPECT_EQ(b->Caption(), u"One");
  TWriter w;
  UnicodeString back = TextFormToString(w.WriteRootComponent(&f));
  // The deeper indent shows aOne nested in its list. Lines end in CRLF here, though the source
  // text may use plain LF.
  EXPECT_NE(back.find(u"  object Actions: TActionList\r\n    object aOne: TAction\r\n"), UnicodeString::npos);
  EXPECT_NE(back.find(u"    Action = aOne\r\n"), UnicodeString::npos);
}

}  // namespace
}  // namespace qd4
