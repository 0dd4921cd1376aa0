#include "scriptlib/EControl.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UserInput.h"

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

}  // namespace
}  // namespace qd4::test
