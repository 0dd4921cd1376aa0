#include <gtest/gtest.h>

#include "host/EngineDialogs.h"
#include "host/PackResources.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WaitForm.h"
#include "platform/ui/tests/UITestEnv.h"
#include "platform/uipack/cxMisc.h"

namespace qd4 {
namespace {

class EngineDialogsTest : public UITest {};

// The wait window appears only once the operation outlasts its delay, and
// the Abort button stops the operation at its next progress.
TEST_F(EngineDialogsTest, WaitFormFollowsALongOperation) {
  TEngineDialogs d;
  d.ShowWait(u"Копирование таблицы ...");
  ASSERT_NE(d.WaitForm(), nullptr);
  EXPECT_TRUE(d.WaitProgress(0));
  EXPECT_FALSE(d.WaitForm()->Visible());
  Backend->AdvanceClock(600);
  EXPECT_TRUE(d.WaitProgress(10));
  EXPECT_TRUE(d.WaitForm()->Visible());
  EXPECT_EQ(d.WaitForm()->Progress(), 10);
  d.WaitForm()->AbortButton()->Click();
  EXPECT_FALSE(d.WaitProgress(20));
  d.CloseWait();
  EXPECT_FALSE(d.WaitForm()->Visible());
  // A short operation never shows it.
  d.ShowWait(u"Short");
  EXPECT_TRUE(d.WaitProgress(100));
  d.CloseWait();
  Backend->AdvanceClock(600);
  EXPECT_FALSE(d.WaitForm()->Visible());
}

TEST_F(EngineDialogsTest, QuestionsAndThePasswordDialog) {
  TEngineDialogs d;
  Backend->AddAnswers(R"({"answer":"Yes"})"
                      "\n"
                      R"({"answer":"No"})");
  EXPECT_TRUE(d.Confirm(u"Repair the table?"));
  EXPECT_FALSE(d.Confirm(u"Repair the table?"));
  Backend->AddAnswers(R"({"action":"settext","control":"edPassword","text":"s3cret"})"
                      "\n"
                      R"({"action":"click","control":"btOK"})");
  UnicodeString password;
  ASSERT_TRUE(d.AskPassword(u"Database authentication", u"Password:", password));
  EXPECT_EQ(password, u"s3cret");
  // No action left: the dialog is cancelled and the password stays.
  UnicodeString other = u"kept";
  EXPECT_FALSE(d.AskPassword(u"Database authentication", u"Password:", other));
  EXPECT_EQ(other, u"kept");
  // Only the scripted action itself carries the text.
  for (const std::string& l : Backend->Transcript())
    if (l.find("\"kind\":\"action\"") == std::string::npos) {
      EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    }
}

TEST_F(EngineDialogsTest, RegisteredForTheRun) {
  RegisterEngineDialogs();
  EXPECT_NE(dynamic_cast<TEngineDialogs*>(&EngineUI()), nullptr);
  UnregisterEngineDialogs();
  EXPECT_EQ(dynamic_cast<TEngineDialogs*>(&EngineUI()), nullptr);
}

TEST(PackResources, SkinAndStrings) {
  TMemoryStream s;
  EXPECT_TRUE(LoadPackResource(u"devexrus100proc", s));
  EXPECT_GT(s.Size(), 0);
  EXPECT_FALSE(LoadPackResource(u"NOPE", s));
  ASSERT_TRUE(RegisterHostSkin());
  EXPECT_TRUE(SetRootSkin(kHostSkinName, false));
  EXPECT_EQ(RootLookAndFeel().SkinName, kHostSkinName);
}

}  // namespace
}  // namespace qd4
