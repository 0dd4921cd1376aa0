#include "scriptlib/packs/EControl.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "host/Zor_Reg.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UserInput.h"
#include "platform/uipack/cxDataClasses.h"

namespace qd4::test {
namespace {

struct TClicks {
  int N = 0;
  void OnClick(TObject*) { ++N; }
};

// A designer takes the mouse only while active and only on its target; a
// target freed under an active designer leaves no hook behind.
TEST(FormDesigner, TakesTheMouseOnlyWhileItDesigns) {
  TForm editor;
  auto* panel = new TPanel(&editor);
  panel->SetParent(&editor);
  panel->SetBounds(0, 0, 200, 100);
  auto* inside = new TButton(panel);
  inside->SetParent(panel);
  inside->SetBounds(10, 10, 40, 20);
  auto* outside = new TButton(&editor);
  outside->SetParent(&editor);
  outside->SetBounds(10, 150, 40, 20);
  TClicks clicks;
  inside->OnClick = TNotifyEvent(&clicks, &TClicks::OnClick);
  outside->OnClick = TNotifyEvent(&clicks, &TClicks::OnClick);
  editor.Show();

  TzFormDesigner d;
  d.SetTarget(panel);
  d.SetActive(true);
  UserClick(inside);
  EXPECT_EQ(clicks.N, 0);
  EXPECT_EQ(d.Selected(), inside);
  UserClick(outside);
  EXPECT_EQ(clicks.N, 1);
  UserMouseDown(inside, mbLeft, ssLeft, 1, 1);
  UserMouseMove(inside, ssLeft, 18, 1);
  UserMouseUp(inside, mbLeft, 0, 3, 1);  // the pointer stays; the button moved under it
  EXPECT_EQ(inside->Left(), 24);
  EXPECT_TRUE(d.Modified());

  d.SetActive(false);
  UserClick(inside);
  EXPECT_EQ(clicks.N, 2);

  d.SetActive(true);
  delete panel;  // frees the button inside too
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(d.Target(), nullptr);
  EXPECT_EQ(d.Selected(), nullptr);
  UserClick(outside);
  EXPECT_EQ(clicks.N, 3);
}

// Views follow their designer and forget it when it goes.
TEST(FormDesigner, ViewsForgetAFreedDesigner) {
  TForm f;
  f.SetName(u"F");
  auto* b = new TButton(&f);
  b->SetName(u"B");
  b->SetParent(&f);
  TDesignerObjTree tree;
  TComponentCombo combo;
  {
    TzFormDesigner d;
    d.SetTarget(&f);
    tree.SetFormDesigner(&d);
    combo.SetFormDesigner(&d);
    EXPECT_EQ(tree.Items()->Count(), 2);
    d.SetSelected(b);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_THROW(d.SetSelected(&tree), EInvalidOperation);
  }
  EXPECT_EQ(tree.FormDesigner(), nullptr);
  EXPECT_EQ(tree.Items()->Count(), 0);
  EXPECT_EQ(combo.Items()->Count(), 0);
}

// The memo's positions count a line break as two characters, and a caret
// past the end of a line types after blanks.
TEST(SyntaxMemo, TypingPastTheEndOfALineFillsBlanks) {
  TSyntaxMemo m;
  m.Lines()->SetText(u"ab\r\ncd");
  EXPECT_EQ(m.Lines()->StrPosToCaretPos(4), (TPoint{0, 1}));
  EXPECT_EQ(m.Lines()->StrPosToCaretPos(3), (TPoint{2, 0}));
  EXPECT_EQ(m.Lines()->CaretPosToStrPos({9, 1}), 6);
  m.SetCaretPos({4, 0});
  m.SetSelText(u"x");
  EXPECT_EQ(m.Lines()->Strings(0), u"ab  x");
  EXPECT_EQ(m.CaretPos(), (TPoint{5, 0}));
}

// The data-aware memo shows the current record's field, follows the dataset,
// puts it into edit state on the first change and writes the text on post.
TEST(DBSyntaxMemo, FollowsAndWritesItsField) {
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"ID", ftInteger);
  cds.FieldDefs()->Add(u"SRC", ftMemo);
  cds.CreateDataSet();
  for (int i = 1; i <= 2; ++i) {
    cds.Append();
    cds.FieldByName(u"ID")->SetAsInteger(i);
    cds.FieldByName(u"SRC")->SetAsString(i == 1 ? u"begin\r\nend." : u"x := 1;");
    cds.Post();
  }
  cds.First();
  TDataSource ds;
  ds.SetDataSet(&cds);
  TDBSyntaxMemo m;
  m.SetDataSource(&ds);
  m.SetDataField(u"SRC");
  ASSERT_EQ(m.Lines()->Count(), 2);
  EXPECT_EQ(m.Lines()->Strings(1), u"end.");
  cds.Next();
  EXPECT_EQ(m.Lines()->JoinedText(), u"x := 1;");
  EXPECT_EQ(cds.State(), dsBrowse);

  m.SetCaretPos({7, 0});
  m.SetSelText(u" y := 2;");
  EXPECT_EQ(cds.State(), dsEdit);
  EXPECT_TRUE(m.Modified());
  cds.Post();
  EXPECT_EQ(cds.FieldByName(u"SRC")->AsString(), u"x := 1; y := 2;");
  EXPECT_FALSE(m.Modified());
  cds.First();
  EXPECT_EQ(m.Lines()->Strings(0), u"begin");

  // A field changed by the program shows at once; a read-only field refuses
  // the user's change and leaves the dataset browsing.
  cds.Edit();
  cds.FieldByName(u"SRC")->SetAsString(u"changed");
  EXPECT_EQ(m.Lines()->JoinedText(), u"changed");
  cds.Cancel();
  EXPECT_EQ(m.Lines()->JoinedText(), u"begin\r\nend.");
  cds.FieldByName(u"SRC")->SetReadOnly(true);
  m.SetSelText(u"no");
  EXPECT_EQ(m.Lines()->Strings(0), u"begin");
  EXPECT_EQ(cds.State(), dsBrowse);

  // An unknown field, a closed dataset or a freed source: an empty memo.
  m.SetDataField(u"NOPE");
  EXPECT_EQ(m.Lines()->Count(), 0);
  m.SetDataField(u"SRC");
  EXPECT_EQ(m.Lines()->Strings(0), u"begin");
  cds.Close();
  EXPECT_EQ(m.Lines()->Count(), 0);
}

TEST(DBSyntaxMemo, SourceFreedFirst) {
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"SRC", ftMemo);
  cds.CreateDataSet();
  TDBSyntaxMemo m;
  {
    TDataSource ds;
    ds.SetDataSet(&cds);
    m.SetDataSource(&ds);
    m.SetDataField(u"SRC");
  }
  EXPECT_EQ(m.DataSource(), nullptr);
  m.SetSelText(u"plain");
  EXPECT_EQ(m.Lines()->Strings(0), u"plain");
}

// Editing a value in the inspector changes the designed component, so the
// form written back carries it; a value the type refuses changes nothing.
TEST(InspectorList, EditsTheSelectedComponent) {
  InitLibraries();
  TForm f;
  f.SetName(u"F");
  auto* b = new TButton(&f);
  b->SetName(u"B");
  b->SetParent(&f);
  auto* p = new TPanel(&f);
  p->SetName(u"P");
  p->SetParent(&f);
  TzFormDesigner d;
  d.SetTarget(&f);
  d.SetSelected(b);
  TInspectorList list;
  list.SetFormDesigner(&d);
  auto line = [&](const UnicodeString& name) {
    for (int i = 0; i < list.Items()->Count(); ++i)
      if (list.Items()->Names(i) == name) return i;
    return -1;
  };
  struct TCase {
    const char16_t* Prop;
    const char16_t* Value;
    const char16_t* Shown;
  };
  const TCase cases[] = {
      {u"Caption", u"Готово", u"Готово"},
      {u"Left", u"40", u"40"},
      {u"Enabled", u"false", u"False"},
      {u"Cursor", u"crHandPoint", u"crHandPoint"},
      {u"Anchors", u"[akLeft, akBottom]", u"[akLeft, akBottom]"},
      {u"Align", u"alBottom", u"alBottom"},
  };
  for (const TCase& c : cases) {
    const int i = line(c.Prop);
    ASSERT_GE(i, 0) << UnicodeToUtf8(c.Prop);
    list.SetValue(i, c.Value);
    EXPECT_EQ(list.Items()->ValueFromIndex(line(c.Prop)), c.Shown) << UnicodeToUtf8(c.Prop);
  }
  EXPECT_EQ(b->Caption(), u"Готово");
  EXPECT_FALSE(b->Enabled());
  EXPECT_EQ(b->Align(), alBottom);
  EXPECT_TRUE(d.Modified());
  EXPECT_THROW(list.SetValue(line(u"Left"), u"forty"), EPropertyError);
  EXPECT_THROW(list.SetValue(line(u"Align"), u"alNowhere"), EPropertyError);
  EXPECT_THROW(list.SetValue(list.Items()->Count(), u"1"), EListError);
  EXPECT_EQ(b->Align(), alBottom);
  // A component reference goes by name within the target.
  d.SetSelected(p);
  if (const int i = line(u"PopupMenu"); i >= 0) {
    EXPECT_THROW(list.SetValue(i, u"NoSuchMenu"), EPropertyError);
    list.SetValue(i, u"");
    EXPECT_EQ(list.Items()->ValueFromIndex(i), u"");
  }
}

// A property with a registered editor shows and takes its value through
// it; the script event editors follow the published properties, and a
// nested event set to a procedure of the form's script becomes a line of
// the designer's events, not a native handler.
TEST(InspectorList, RegisteredEditorsAndScriptEvents) {
  InitLibraries();
  ClearDesignerRegistry();
  RegisterDesignerPalettes();
  TForm f;
  f.SetName(u"F");
  auto* list = new TActionList(&f);
  auto* save = new TAction(&f);
  save->SetName(u"aSave");
  save->SetActionList(list);
  auto* edit = new TcxTextEdit(&f);
  edit->SetName(u"edName");
  edit->SetParent(&f);
  TzFormDesigner d;
  d.SetTarget(&f);
  TInspectorList insp;
  insp.SetFormDesigner(&d);
  auto line = [&](const UnicodeString& name) {
    for (int i = 0; i < insp.Items()->Count(); ++i)
      if (insp.Items()->Names(i) == name) return i;
    return -1;
  };
  d.SetSelected(save);
  int i = line(u"ShortCut");
  ASSERT_GE(i, 0);
  ASSERT_NE(insp.PropertyEditorAt(i), nullptr);
  EXPECT_NE(insp.PropertyAt(i), nullptr);
  insp.SetValue(i, u"Ctrl+S");
  EXPECT_EQ(save->ShortCutValue(), TextToShortCut(u"Ctrl+S"));
  EXPECT_EQ(insp.Items()->ValueFromIndex(line(u"ShortCut")), u"Ctrl+S");
  EXPECT_TRUE(d.Modified());
  EXPECT_THROW(insp.SetValue(line(u"ShortCut"), u"Ctrl+Nothing"), EPropertyError);
  // Editing again through the kept editor after the refresh.
  insp.SetValue(line(u"ShortCut"), u"F2");
  EXPECT_EQ(insp.Items()->ValueFromIndex(line(u"ShortCut")), u"F2");
  EXPECT_EQ(insp.PropertyEditorAt(line(u"Caption")), nullptr);

  d.SetSelected(edit);
  i = line(u"PropertiesEvents");
  ASSERT_EQ(i, insp.Items()->Count() - 1);
  EXPECT_EQ(insp.PropertyAt(i), nullptr);
  TPropertyEditor* events = insp.PropertyEditorAt(i);
  ASSERT_NE(events, nullptr);
  EXPECT_THROW(insp.SetValue(i, u"x"), EPropertyError);
  auto nested = events->GetProperties();
  TPropertyEditor* change = nullptr;
  for (auto& e : nested)
    if (e->GetName() == u"OnChange") change = e.get();
  ASSERT_NE(change, nullptr);
  change->SetValue(u"NameChange");
  EXPECT_EQ(d.ScriptEvents()->Values(u"edName.Properties.OnChange"), u"NameChange");
  EXPECT_EQ(change->GetValue(), u"NameChange");
  EXPECT_FALSE(edit->Properties()->OnChange);
  change->SetValue(u"");
  EXPECT_EQ(d.ScriptEvents()->Count(), 0);
  // The form's own events go without a component name.
  d.SetScriptEvent(&f, u"OnCreate=FormCreate");
  EXPECT_EQ(d.ScriptEvents()->Strings(0), u"OnCreate=FormCreate");
  EXPECT_EQ(d.ScriptEventOf(&f, u"OnCreate"), u"FormCreate");
  EXPECT_THROW(d.SetScriptEvent(&f, u"=x"), EPropertyError);
  ClearDesignerRegistry();
}

// The analyzer takes each script language's keywords, comments, strings and
// numbers from its grammar.
TEST(SyntAnalyzer, TokensOfTheFourSyntaxes) {
  InitLibraries();
  struct TCase {
    const char16_t* Lexer;
    const char16_t* Text;
    const char* Kinds;  // one letter a token: k i n s c y
  };
  const TCase cases[] = {
      {u"PascalScript", u"begin x := $1F + 2.5e3; { note } // tail\r\nWriteLn('it''s') end.", "kiyynynycciysyky"},
      {u"C++Script", u"int x = 0x1F; /* a\r\nb */ if (x) s = \"q\\\"\";", "iiynyckyiyiysy"},
      {u"JScript", u"var s = \"a\"; // c\r\nreturn 7;", "kiysyckny"},
      {u"BasicScript", u"dim remark = 0x1F ' c\r\nrem all\r\nIF x THEN y", "kiyncckiki"},
  };
  static const char kLetter[] = "kinscy";
  for (const TCase& c : cases) {
    TSyntAnalyzer a;
    a.SetLexerName(c.Lexer);
    ASSERT_TRUE(a.HasGrammar()) << UnicodeToUtf8(c.Lexer);
    std::string kinds;
    for (const TSyntToken& t : a.Analyze(c.Text)) kinds += kLetter[t.Kind];
    EXPECT_EQ(kinds, c.Kinds) << UnicodeToUtf8(c.Lexer);
  }
  TSyntAnalyzer none;
  none.SetLexerName(u"NoSuchLanguage");
  EXPECT_FALSE(none.HasGrammar());
  EXPECT_TRUE(none.Analyze(u"begin end.").empty());
}

// With a grammar the HTML export colours the tokens; without one it stays plain.
TEST(SyntAnalyzer, FormattedExportColoursTokens) {
  InitLibraries();
  TSyntaxMemo m;
  m.Lines()->SetText(u"begin // <x>\r\nend.");
  THTMLSyntExport e;
  e.SetSyntMemo(&m);
  e.ExportAll();
  EXPECT_NE(e.Output().find("<pre>begin // &lt;x&gt;\r\nend.</pre>"), std::string::npos) << e.Output();
  TSyntAnalyzer a;
  a.SetLexerName(u"PascalScript");
  m.SetSyntaxAnalyzer(&a);
  e.ExportAll();
  EXPECT_NE(e.Output().find("<pre><span style=\"color:#000080;font-weight:bold\">begin</span> "
                            "<span style=\"color:#008000;font-style:italic\">// &lt;x&gt;</span>\r\n"
                            "<span style=\"color:#000080;font-weight:bold\">end</span>"),
            std::string::npos)
      << e.Output();
  TRTFSyntExport r;
  r.SetSyntMemo(&m);
  r.ExportAll();
  EXPECT_NE(r.Output().find("{\\cf2\\b begin}"), std::string::npos) << r.Output();
}

}  // namespace
}  // namespace qd4::test
