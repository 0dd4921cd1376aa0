/*
 * Builds small trees of controls on a hidden form and checks the bounds, parents, visibility,
 * focus and fonts that result. Each test in the fixture gets a fresh borderless form of 400 by
 * 300, and most controls come from Make, which gives them the form as owner and a parent of the
 * test's choice. Nothing asks for a layout by hand: setting an alignment, margin, style or size
 * must itself move the neighbours, and the expected rectangles are worked out from the strips
 * taken before. Window handles are compared only as values once their control is gone.
 */
#include "UITestEnv.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {
namespace {

class ControlsTest : public UITest {
 protected:
  // The border goes first so that the client area equals the bounds; the expected rectangles count
  // on the full 400 by 300. With a sizeable frame the same bounds would leave less room inside.
  void SetUp() override {
    UITest::SetUp();
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 400, 300);
  }
  // Undoes SetUp in reverse: the form goes while what the base class set up still stands.
  void TearDown() override {
    FreeAndNil(Form);
    UITest::TearDown();
  }

  // The form is the owner whatever the parent is, so tests need not free what they make. The
  // bounds are set last, when the control already has its parent.
  template <class T>
  T* Make(TWinControl* parent, TRect bounds = {0, 0, 50, 20}) {
    auto* c = new T(Form);
    c->SetParent(parent);
    c->SetBoundsRect(bounds);
    return c;
  }

  TForm* Form = nullptr;
};

TEST_F(ControlsTest, AlignedChildrenTakeStripsInOrder) {
  struct TCase {
    TAlign Align;
    TRect Bounds;
    TRect Expected;
  };
  // Top and bottom take the full width, leaving y from 40 to 270. Left and right share that
  // height, 50 and 60 wide, and the client control gets the rest, x from 50 to 340. Only the
  // thickness in Bounds counts; the other side is replaced.
  const TCase cases[] = {
      {alTop, {0, 0, 10, 40}, {0, 0, 400, 40}},       {alBottom, {0, 0, 10, 30}, {0, 270, 400, 300}},
      {alLeft, {0, 0, 50, 10}, {0, 40, 50, 270}},     {alRight, {0, 0, 60, 10}, {340, 40, 400, 270}},
      {alClient, {0, 0, 10, 10}, {50, 40, 340, 270}},
  };
  std::vector<TPanel*> panels;
  for (const TCase& c : cases) {
    TPanel* p = Make<TPanel>(Form, c.Bounds);
    p->SetAlign(c.Align);
    panels.push_back(p);
  }
  for (size_t i = 0; i < panels.size(); ++i) EXPECT_EQ(panels[i]->BoundsRect(), cases[i].Expected) << "case " << i;

  // A hidden aligned control gives its strip back; showing it takes it again.
  panels[0]->Hide();
  // Without the top strip the left one starts at 0 instead of 40, while the bottom strip still
  // ends it at 270.
  EXPECT_EQ(panels[2]->BoundsRect(), Rect(0, 0, 50, 270));
  EXPECT_EQ(panels[4]->BoundsRect(), Rect(50, 0, 340, 270));
  panels[0]->Show();
  EXPECT_EQ(panels[4]->BoundsRect(), Rect(50, 40, 340, 270));

  // Resizing the parent lays the strips out again.
  Form->SetBounds(0, 0, 500, 400);
  // Strips keep their thickness and follow the far edges: 400 - 30 = 370 for the bottom one, 500 -
  // 60 = 440 for the right one.
  EXPECT_EQ(panels[1]->BoundsRect(), Rect(0, 370, 500, 400));
  EXPECT_EQ(panels[3]->BoundsRect(), Rect(440, 40, 500, 370));
  EXPECT_EQ(panels[4]->BoundsRect(), Rect(50, 40, 440, 370));
}

TEST_F(ControlsTest, TopAlignedControlsStackByTheirTop) {
  TPanel* a = Make<TPanel>(Form, Bounds(0, 100, 10, 20));
  TPanel* b = Make<TPanel>(Form, Bounds(0, 10, 10, 30));
  // Layout is held back until both have their alignment, so the old tops of 100 and 10 decide the
  // order. Otherwise the first panel could move to the top before the second is aligned.
  Form->DisableAlign();
  a->SetAlign(alTop);
  b->SetAlign(alTop);
  Form->EnableAlign();
  // The panel from top 10 comes before the one from top 100 and takes 0 to 30, which puts the
  // other at 30.
  EXPECT_EQ(b->Top(), 0);
  EXPECT_EQ(a->Top(), 30);
  // Moving one above the other swaps them.
  a->SetTop(0);
  // Both tops are 0 at this moment, and the control just moved wins the tie. Its height of 20 then
  // pushes the other down to 20.
  EXPECT_EQ(a->Top(), 0);
  EXPECT_EQ(b->Top(), 20);
}

TEST_F(ControlsTest, AnchorsFollowTheParentsSize) {
  struct TCase {
    TAnchors Anchors;
    TRect Expected;
  };
  // The host grows by 100 by 50. Opposite anchors stretch the control, 50 + 100 = 150 wide; right
  // and bottom alone shift it to 110, 60. With no anchors it moves by half the growth, 50 and 25,
  // to 60, 35.
  const TCase cases[] = {
      {akLeft | akTop, Bounds(10, 10, 50, 20)},
      {akLeft | akTop | akRight, Bounds(10, 10, 150, 20)},
      {akRight | akBottom, Bounds(110, 60, 50, 20)},
      {0, Bounds(60, 35, 50, 20)},
      {akLeft | akTop | akRight | akBottom, Bounds(10, 10, 150, 70)},
  };
  TPanel* host = Make<TPanel>(Form, Bounds(0, 0, 200, 100));
  host->SetBevelOuter(bvNone);
  std::vector<TEdit*> edits;
  for (const TCase& c : cases) {
    TEdit* e = Make<TEdit>(host, Bounds(10, 10, 50, 20));
    // Automatic sizing is switched off before the bounds are set again, so that the height is the
    // 20 the table counts with.
    e->SetAutoSize(false);
    e->SetBounds(10, 10, 50, 20);
    e->SetAnchors(c.Anchors);
    edits.push_back(e);
  }
  host->SetBounds(0, 0, 300, 150);
  for (size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(edits[i]->BoundsRect(), cases[i].Expected) << "case " << i;
  // Back to the first size: back to the first bounds, without drift.
  host->SetBounds(0, 0, 201, 101);
  // The step from 201 by 101 is a single pixel, which a control without anchors cannot halve
  // evenly. Rounding at each step must not add up.
  host->SetBounds(0, 0, 200, 100);
  for (TEdit* e : edits) EXPECT_EQ(e->BoundsRect(), Bounds(10, 10, 50, 20));
}

TEST_F(ControlsTest, PanelBevelsAndBorderShrinkTheClientArea) {
  TPanel* p = Make<TPanel>(Form, Bounds(0, 0, 100, 80));
  p->SetBevelOuter(bvRaised);
  p->SetBevelInner(bvLowered);
  p->SetBorderWidth(2);
  TPanel* inner = Make<TPanel>(p);
  inner->SetAlign(alClient);
  // Each side loses 1 for the outer bevel, 1 for the inner bevel and 2 for the border: 4 in all,
  // so 100 by 80 leaves 4 to 96 and 4 to 76.
  EXPECT_EQ(inner->BoundsRect(), Rect(4, 4, 96, 76));
}

TEST_F(ControlsTest, MarginsAndPaddingKeepSpaceFreeInTheLayout) {
  TPanel* host = Make<TPanel>(Form, Bounds(0, 0, 200, 100));
  host->SetBevelOuter(bvNone);
  host->Padding()->SetLeft(10);
  TPanel* top = Make<TPanel>(host, Bounds(0, 0, 10, 20));
  top->SetAlignWithMargins(true);
  top->SetAlign(alTop);
  TPanel* rest = Make<TPanel>(host);
  rest->SetAlign(alClient);
  // The default margin is 3 on each side and comes on top of the padding: left 10 + 3 = 13, right
  // 200 - 3 = 197. The client panel has no margins of its own, but starts below the top panel's
  // lower margin, 23 + 3 = 26.
  EXPECT_EQ(top->BoundsRect(), Rect(13, 3, 197, 23));
  EXPECT_EQ(rest->BoundsRect(), Rect(10, 26, 200, 100));
  top->Margins()->SetBottom(0);
  // Changing a margin lays the host out again at once, and the 3 pixels go to the client panel.
  EXPECT_EQ(rest->BoundsRect(), Rect(10, 23, 200, 100));
}

TEST_F(ControlsTest, ParentsMustNotLoop) {
  TPanel* outer = Make<TPanel>(Form);
  TPanel* inner = Make<TPanel>(outer);
  EXPECT_THROW(outer->SetParent(inner), EInvalidOperation);
  EXPECT_THROW(outer->SetParent(outer), EInvalidOperation);
  // A refused parent leaves the old one in place.
  EXPECT_EQ(outer->Parent(), Form);
  inner->SetParent(Form);
  EXPECT_EQ(outer->ControlCount(), 0);
  EXPECT_EQ(Form->ControlCount(), 2);
  // Without a parent the panel is in no control list, but the form still owns it.
  inner->SetParent(nullptr);
  EXPECT_EQ(Form->ControlCount(), 1);
  EXPECT_FALSE(inner->Showing());
}

TEST_F(ControlsTest, AParentFreesItsChildrenWhoeverOwnsThem) {
  auto* box = new TPanel(nullptr);
  box->SetParent(Form);
  auto* orphan = new TButton(nullptr);
  orphan->SetParent(box);
  // The handle is taken while the button lives, so that the check after freeing never touches the
  // dead pointer. Neither control has an owner; only the parent can free the button.
  TObjectHandle h = ObjectToHandle(orphan);
  box->Free();
  EXPECT_FALSE(IsLiveHandle(h));
  EXPECT_EQ(Form->ControlCount(), 0);
}

TEST_F(ControlsTest, ShowingNeedsEveryParentVisible) {
  TPanel* p = Make<TPanel>(Form);
  TButton* b = Make<TButton>(p);
  EXPECT_FALSE(b->Showing());  // the form is hidden
  Form->Show();
  EXPECT_TRUE(b->Showing());
  p->Hide();
  // Visible is the control's own flag and stays set when a parent is hidden; Showing also asks the
  // parents.
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(b->Showing());
}

TEST_F(ControlsTest, FocusMovesWithEnterAndExitInTabOrder) {
  TEdit* e1 = Make<TEdit>(Form);
  TEdit* e2 = Make<TEdit>(Form);
  TEdit* e3 = Make<TEdit>(Form);
  e1->SetName(u"E1"), e2->SetName(u"E2"), e3->SetName(u"E3");
  std::vector<UnicodeString> log;
  for (TEdit* e : {e1, e2, e3}) {
    e->OnEnter = TNotifyEvent([&log](TObject* s) { log.push_back(u"enter " + static_cast<TEdit*>(s)->Name()); }, this);
    e->OnExit = TNotifyEvent([&log](TObject* s) { log.push_back(u"exit " + static_cast<TEdit*>(s)->Name()); }, this);
  }
  // Moving the last edit to 0 shifts the others up by one, so the tab order is now E3, E1, E2.
  e3->SetTabOrder(0);
  EXPECT_EQ(e3->TabOrder(), 0);
  EXPECT_EQ(e1->TabOrder(), 1);
  Form->Show();
  // Showing the form activates the first control in tab order without any call to focus it.
  EXPECT_EQ(Form->ActiveControl(), e3);
  EXPECT_TRUE(e3->Focused());
  Form->SelectNext(e3, true, true);
  EXPECT_EQ(Form->ActiveControl(), e1);
  Form->SelectNext(e1, false, true);
  EXPECT_EQ(Form->ActiveControl(), e3);
  Form->SelectNext(e2, true, true);  // wraps around
  EXPECT_EQ(Form->ActiveControl(), e3);
  // The last step started from E2 and landed on E3, which had the focus already, so it adds
  // neither an exit nor an enter.
  EXPECT_EQ(log, (std::vector<UnicodeString>{u"enter E3", u"exit E3", u"enter E1", u"exit E1", u"enter E3"}));

  e2->SetEnabled(false);
  EXPECT_THROW(e2->SetFocus(), EInvalidOperation);
  Form->SelectNext(e1, true, true);  // skips the disabled one
  EXPECT_EQ(Form->ActiveControl(), e3);
  // Hiding the focused control takes the focus away.
  e3->Hide();
  EXPECT_EQ(Form->ActiveControl(), nullptr);
}

TEST_F(ControlsTest, FontAndColourFollowTheParentUntilSetOwn) {
  TPanel* p = Make<TPanel>(Form);
  TLabel* l = Make<TLabel>(p);
  EXPECT_TRUE(l->ParentFont());
  p->Font()->SetName(u"Arial");
  p->SetColor(clRed);
  EXPECT_EQ(l->Font()->Name(), u"Arial");
  EXPECT_EQ(l->Color(), clRed);
  l->Font()->SetSize(12);
  // Changing one property of the label's font is enough to cut it off from the parent; the Arial
  // it had taken over stays.
  EXPECT_FALSE(l->ParentFont());
  p->Font()->SetName(u"Verdana");
  EXPECT_EQ(l->Font()->Name(), u"Arial");
  l->SetParentFont(true);
  EXPECT_EQ(l->Font()->Name(), u"Verdana");
  // Following the parent again replaces the whole font, so the label's own size of 12 is lost too.
  EXPECT_EQ(l->Font()->Size(), 8);
}

TEST_F(ControlsTest, LabelSizesItselfByTheFixedMetrics) {
  TLabel* l = Make<TLabel>(Form);
  l->SetCaption(u"&Hello");
  // The ampersand only marks the accelerator and takes no room: five characters of 6 pixels.
  EXPECT_EQ(l->Width(), 5 * 6);
  EXPECT_EQ(l->Height(), 13);
  l->Font()->SetSize(16);  // 21 pixels: cells of 11 x 25
  EXPECT_EQ(l->Width(), 5 * 11);
  EXPECT_EQ(l->Height(), 25);
}

TEST_F(ControlsTest, WindowHandlesAreUniqueAndFound) {
  TPanel* a = Make<TPanel>(Form);
  TPanel* b = Make<TPanel>(Form);
  HWND ha = a->Handle(), hb = b->Handle();
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a->Handle(), ha);
  EXPECT_EQ(FindControl(ha), a);
  a->Free();
  EXPECT_EQ(FindControl(ha), nullptr);
  EXPECT_EQ(FindControl(hb), b);
}

TEST_F(ControlsTest, ToolBarLaysButtonsOutInARow) {
  auto* tb = Make<TToolBar>(Form);
  tb->SetAlign(alTop);
  std::vector<TToolButton*> buttons;
  for (int i = 0; i < 3; ++i) {
    // Make is not used here because it would give the button a size of 50 by 20, and the size is
    // for the toolbar to settle.
    auto* b = new TToolButton(Form);
    b->SetParent(tb);
    buttons.push_back(b);
  }
  buttons[1]->SetStyle(tbsSeparator);
  EXPECT_EQ(tb->ButtonCount(), 3);
  // A separator counts as a button but is only 8 wide, so the third one starts at 23 + 8 = 31.
  EXPECT_EQ(buttons[0]->BoundsRect(), Bounds(0, 0, 23, 22));
  EXPECT_EQ(buttons[1]->BoundsRect(), Bounds(23, 0, 8, 22));
  EXPECT_EQ(buttons[2]->BoundsRect(), Bounds(31, 0, 23, 22));
  EXPECT_EQ(buttons[2]->Index(), 2);
}

TEST_F(ControlsTest, PageControlShowsOnlyTheActiveSheetInItsDisplayArea) {
  auto* pc = Make<TPageControl>(Form, Bounds(0, 0, 200, 150));
  auto* s1 = new TTabSheet(Form);
  auto* s2 = new TTabSheet(Form);
  s1->SetPageControl(pc);
  s2->SetPageControl(pc);
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage(), s1);
  EXPECT_TRUE(s1->Visible());
  EXPECT_FALSE(s2->Visible());
  // The display area leaves 4 pixels at the left, right and bottom and 24 at the top, for 200 by
  // 150 this gives 4, 24 to 196, 146.
  EXPECT_EQ(s1->BoundsRect(), Rect(4, 24, 196, 146));
  pc->SetActivePage(s2);
  EXPECT_FALSE(s1->Visible());
  EXPECT_EQ(s2->BoundsRect(), Rect(4, 24, 196, 146));
  // A sheet moved to another page control leaves this one.
  auto* other = Make<TPageControl>(Form);
  s2->SetPageControl(other);
  EXPECT_EQ(pc->PageCount(), 1);
  // The sheet that left was the active one, so the remaining sheet takes its place.
  EXPECT_EQ(pc->ActivePage(), s1);
  EXPECT_EQ(other->Pages(0), s2);
  s1->Free();
  EXPECT_EQ(pc->PageCount(), 0);
  EXPECT_EQ(pc->ActivePage(), nullptr);
}

TEST_F(ControlsTest, FormClientAreaSitsInsideTheFrame) {
  TForm f(nullptr);
  f.SetBorderStyle(bsSizeable);
  f.SetBounds(0, 0, 416, 339);
  // The sizeable frame costs 16 in width and 39 in height. The dialog frame costs 3 on each side
  // and 26 more at the top, so 416 leaves 410, and asking for a client height of 200 makes the
  // form 229 high.
  EXPECT_EQ(f.ClientWidth(), 400);
  EXPECT_EQ(f.ClientHeight(), 300);
  f.SetBorderStyle(bsDialog);
  EXPECT_EQ(f.ClientWidth(), 410);
  f.SetClientHeight(200);
  EXPECT_EQ(f.Height(), 200 + 26 + 3);
}

}  // namespace
}  // namespace qd4
