#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/unDMZor.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"

using namespace qd4;

namespace {

// A list of the text's lines, kept for the test's length.
TStringList& Lines(const char16_t* Text) {
  static std::vector<std::unique_ptr<TStringList>> kept;
  kept.push_back(std::make_unique<TStringList>());
  kept.back()->SetText(Text);
  return *kept.back();
}

TEST(unDMZor, ScriptTypeFromTheTypeSection) {
  struct {
    const char16_t* Text;
    int32_t Kind;
  } cases[] = {
      {u"<TYPE>2</TYPE>\r\n<code>\r\nbegin end.\r\n</code>", 2},
      {u"<type>3</type>", 3},
      {u"<type>форма</type>", 1},
      {u"<type>\r\n2\r\n</type>", 2},  // over several lines
      {u"begin\r\nend.", 0},           // no type line: code
      {u"<type>2", 0},                 // a tag that cannot be read
      {u"x\r\n<Type>2</Type>", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(TdmZor::GetScriptType(Lines(c.Text)), c.Kind) << UnicodeToUtf8(c.Text);
}

TEST(unDMZor, SectionsOfAFormScript) {
  TStringList& text = Lines(
      u"<type>1</type>\r\n<form>\r\nobject Form1: TForm1\r\nend\r\n</form>\r\n<events>\r\nOnShow=FormShow\r\n"
      u"</events>\r\n<config>\r\nx\r\n</config>\r\n<CODE>\r\n</CODE>");
  TMemoryStream form;
  UnicodeString name;
  TStringList events, code, config;
  TdmZor::ReadFormScript(text, form, name, &config, events, code);
  EXPECT_EQ(name, u"Form1");
  EXPECT_EQ(form.Size(), 27);
  EXPECT_EQ(form.Position(), 0);
  EXPECT_EQ(events.Text(), u"OnShow=FormShow\r\n");
  EXPECT_EQ(config.Text(), u"x\r\n");
  // A code section present but empty is the empty code script.
  EXPECT_EQ(code.Text(), UnicodeString(kEmptyCodeScript) + u"\r\n");
  // Without an opening tag the section starts at the first line; a closing
  // tag missing (or before the opening one) leaves it absent.
  TStringList out;
  EXPECT_TRUE(TdmZor::ReadSection(Lines(u"a\r\nb\r\n</code>"), u"code", out));
  EXPECT_EQ(out.Text(), u"a\r\nb\r\n");
  EXPECT_FALSE(TdmZor::ReadSection(Lines(u"</code>\r\n<code>\r\na"), u"code", out));
}

TEST(unDMZor, EventsScriptBindsQuotesAndRefusesNames) {
  TStringList& events = Lines(u"OnCreate=FormCreate\r\nbtOk.OnClick=OkClick");
  TStringList& actions =
      Lines(u"btOk=1~1~0\r\nedName=O'Brien~0~1\r\ndtFrom=01.02.2024~0~5\r\nseNum=12~0~3\r\nseBad=1; Halt~0~3");
  TStringList out;
  UnicodeString error;
  ASSERT_TRUE(TdmZor::MakeEventsScript(events, &actions, out, error)) << UnicodeToUtf8(error);
  EXPECT_EQ(out.Text(),
            u"begin\r\n"
            u"if Terminated then Exit;\r\n"
            u"Self.OnCreate:=@FormCreate;\r\n"
            u"Self.btOk.OnClick:=@OkClick;\r\n"
            u"with Form do begin\r\n"
            u"btOk.Visible := True; btOk.Enabled := True;\r\n"
            u"edName := 'O''Brien';\r\n"
            u"dtFrom := StrToDate('01.02.2024');\r\n"
            u"seNum := 12;\r\n"
            u"seBad := '1; Halt';\r\n"
            u"end;\r\n"
            u"FormCreate(Application);\r\n"
            u"if Terminated then Exit;\r\n"
            u"if not Form.HideForm and Form.ModalForm then\r\n"
            u"  Form.ShowModal;\r\n"
            u"end.\r\n");
  // Names that are not identifiers never reach the code.
  for (const char16_t* bad : {u"OnClick=X; Halt", u"On Click=X", u"OnClick=", u"a..b=X"}) {
    TStringList& e = Lines(bad);
    EXPECT_FALSE(TdmZor::MakeEventsScript(e, nullptr, out, error)) << UnicodeToUtf8(bad);
  }
  TStringList& badAction = Lines(u"x;y=1~0~1");
  EXPECT_FALSE(TdmZor::MakeEventsScript(Lines(u""), &badAction, out, error));
}

TEST(unDMZor, ActionsOfTheEarliestLevelWin) {
  TStringList& cfg = Lines(u"<cfg>\r\nbtX~3~a~1\r\nBTX~7~b~2\r\nbtY~9~c~1\r\nbtZ~3~d~x\r\n</cfg>");
  TStringList actions;
  TdmZor::GetActionsUserCFG({7, 3}, actions, cfg);
  // btX: level 7 comes first in the list, so b wins, its flag is 1, its type
  // stays that of the first line; btY's level is not in the list.
  EXPECT_EQ(actions.Text(), u"btX=b~1~1\r\nbtZ=d~0~0\r\n");
  TdmZor::GetActionsUserCFG({7}, actions, Lines(u"no section"));
  EXPECT_EQ(actions.Count(), 0);
}

TEST(unDMZor, StoredTextWriters) {
  TMemoryStream s;
  TdmZor::WriteScript(s, Lines(u"begin\r\nend."));
  EXPECT_EQ(AnsiString(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())),
            "<type>2</type>\r\n<code>\r\nbegin\r\nend.\r\n\r\n</code>\r\n");
  TStringList back;
  back.SetText(AnsiToUnicode(AnsiString(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()))));
  EXPECT_EQ(TdmZor::GetScriptType(back), 2);
}

}  // namespace
