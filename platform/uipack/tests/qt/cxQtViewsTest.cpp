// The pack's controls in the window backend, on Qt's offscreen platform: a
// stored form's grid bound to a table as a table view, tree lists and
// vertical grids as tree views, the editors as Qt's editors and the page
// control as a tab bar with close buttons; gestures on the widgets reach the
// controls' values and events, and the controls' changes reach the widgets.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "platform/classes/Streams.h"
#include "platform/data/Field.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/tests/QtTestFixture.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxLibrary.h"
#include "platform/uipack/cxMisc.h"
#include "platform/uipack/cxTreeList.h"

namespace qd4 {
namespace {

// Each test builds its form through these helpers, shows it, then asks Widget for the Qt widget
// behind a control. InitLibrary prepares the pack's library in place of the base fixture's own
// step.
class cxQtViews : public QtOffscreenTest {
 protected:
  void InitLibrary() override { InitPackLibrary(); }
  TForm* NewForm() {
    auto* f = new TForm(&Application());
    f->SetBounds(20, 20, 640, 480);
    return f;
  }
  // The form is both owner and parent: owning sets the control's lifetime, the parent where it is
  // placed. The bounds come after the parent, so they are set on a control that already has its
  // place in the form.
  template <class T>
  T* Add(TForm* f, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* c = new T(f);
    c->SetParent(f);
    c->SetBounds(x, y, w, h);
    return c;
  }
};

TEST_F(cxQtViews, StoredGridBoundToATableIsATableView) {
  // The table lives on the stack while the form belongs to the application, so the form has to be
  // freed before this function ends.
  TdxMemData md(nullptr);
  md.FieldDefs()->Add(u"id", ftInteger, 0);
  md.FieldDefs()->Add(u"name", ftString, 20);
  md.Open();
  // Record r holds id r and a name ending in r, so a row's number can be checked against its text:
  // row 7 must show the name ending in 7.
  for (int r = 0; r < 50; ++r) {
    md.Append();
    md.Fields()->Fields(0)->SetValue(Variant(int32_t(r)));
    md.Fields()->Fields(1)->SetValue(Variant(u"имя " + IntToStr(r)));
    md.Post();
  }
  // The names tie the parts together: the view names ds as its source, each bound column names a
  // field, and the level names the view. Only colId stores a width, which is the 50 checked below.
  const std::string text =
      "object GridForm: TForm\n  Left = 10\n  Top = 10\n  ClientHeight = 400\n  ClientWidth = 600\n"
      "  object ds: TDataSource\n  end\n"
      "  object grid: TcxGrid\n    Left = 0\n    Top = 0\n    Width = 500\n    Height = 300\n"
      "    object view: TcxGridDBTableView\n      DataController.DataSource = ds\n"
      "      object colId: TcxGridDBColumn\n        Caption = 'Id'\n        DataBinding.FieldName = 'id'\n"
      "        Width = 50\n      end\n"
      "      object colName: TcxGridDBColumn\n        Caption = 'Name'\n        DataBinding.FieldName = 'name'\n"
      "      end\n    end\n"
      "    object level: TcxGridLevel\n      GridView = view\n    end\n  end\nend\n";
  TBytesStream in(TBytes(text.begin(), text.end()));
  auto* form = static_cast<TForm*>(ReadComponentFromStream(in, nullptr, nullptr, &Application()));
  // The stored form holds just the data source, as the table is a local object here. It is
  // attached before Show, so the first display already has records to count.
  static_cast<TDataSource*>(form->FindComponent(u"ds"))->SetDataSet(&md);
  auto* grid = static_cast<TcxGrid*>(form->FindComponent(u"grid"));
  auto* view = static_cast<TcxGridDBTableView*>(form->FindComponent(u"view"));
  form->Show();
  auto* v = Widget<QTableView>(grid);
  ASSERT_TRUE(v);
  // The same model pointer is read again after the append further down, so the test also relies on
  // the view keeping its model when records change.
  QAbstractItemModel* m = v->model();
  ASSERT_EQ(m->rowCount(), 50);
  ASSERT_EQ(m->columnCount(), 2);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(m->data(m->index(7, 1)).toString(), QStringLiteral("имя 7"));
  EXPECT_EQ(v->columnWidth(0), 50);

  // Picking a row moves the focused record and the dataset with it.
  v->setCurrentIndex(m->index(5, 1));
  EXPECT_EQ(view->DataController()->FocusedRecordIndex(), 5);
  // Row and focused record indexes count from 0 but RecNo counts from 1, so row 5 is record 6.
  EXPECT_EQ(md.RecNo(), 6);
  // The focus moved by the model moves the view's current row.
  view->DataController()->ChangeFocusedRowIndex(12);
  // A change made in the control is checked on the widget after events have run, whereas a gesture
  // on the widget is checked on the control straight away.
  Backend->ProcessEvents();
  EXPECT_EQ(v->currentIndex().row(), 12);
  // A record added to the table is a row more.
  md.Append();
  md.Fields()->Fields(0)->SetValue(Variant(int32_t(99)));
  md.Fields()->Fields(1)->SetValue(Variant(UnicodeString(u"новая")));
  md.Post();
  Backend->ProcessEvents();
  EXPECT_EQ(m->rowCount(), 51);
  // The first fifty records fill rows 0 to 49, so the appended one is row 50.
  EXPECT_EQ(m->data(m->index(50, 1)).toString(), QStringLiteral("новая"));
  // Freed here because its data source still refers to the table, which is destroyed when the
  // function returns.
  form->Free();
}

TEST_F(cxQtViews, TreeListAndVerticalGridAreTreeViews) {
  TForm* f = NewForm();
  auto* tl = Add<TcxTreeList>(f, 0, 0, 300, 200);
  tl->CreateColumn()->Caption()->Text = u"Узел";
  TcxTreeListNode* a = tl->Add();
  a->SetValues(0, Variant(UnicodeString(u"a")));
  a->AddChild()->SetValues(0, Variant(UnicodeString(u"a1")));
  TcxTreeListNode* b = tl->Add();
  b->SetValues(0, Variant(UnicodeString(u"b")));
  auto* vg = Add<TcxVerticalGrid>(f, 310, 0, 300, 200);
  // The row's class is chosen by name and the result cast to that class to reach its properties.
  // With no parent given the row lands at the top level, which the count of 1 below confirms.
  auto* row = static_cast<TcxEditorRow*>(vg->AddChild(nullptr, u"TcxEditorRow"));
  row->Properties()->Caption = u"Город";
  row->Properties()->SetValue(Variant(UnicodeString(u"Омск")));
  f->Show();

  auto* t = Widget<QTreeWidget>(tl);
  ASSERT_TRUE(t);
  // Two and not three: a1 hangs under a, so just a and b are top-level items.
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(0)->child(0)->text(0), QStringLiteral("a1"));
  EXPECT_EQ(t->headerItem()->text(0), QStringLiteral("Узел"));
  t->setCurrentItem(t->topLevelItem(1));
  // Top-level items keep the order in which the nodes were added, so item 1 stands for b.
  EXPECT_EQ(tl->FocusedNode(), b);
  t->topLevelItem(0)->setExpanded(true);
  EXPECT_TRUE(a->Expanded());
  // A node added by the model shows.
  tl->Add()->SetValues(0, Variant(UnicodeString(u"c")));
  Backend->ProcessEvents();
  EXPECT_EQ(t->topLevelItemCount(), 3);

  auto* g = Widget<QTreeWidget>(vg);
  ASSERT_TRUE(g);
  // One column shows the row's caption and the other its value, hence texts 0 and 1 below.
  EXPECT_EQ(g->columnCount(), 2);
  ASSERT_EQ(g->topLevelItemCount(), 1);
  EXPECT_EQ(g->topLevelItem(0)->text(0), QStringLiteral("Город"));
  EXPECT_EQ(g->topLevelItem(0)->text(1), QStringLiteral("Омск"));
  row->Properties()->SetValue(Variant(UnicodeString(u"Томск")));
  Backend->ProcessEvents();
  EXPECT_EQ(g->topLevelItem(0)->text(1), QStringLiteral("Томск"));
}

TEST_F(cxQtViews, EditorsAreQtEditors) {
  TForm* f = NewForm();
  auto* text = Add<TcxTextEdit>(f, 10, 10, 120, 21);
  auto* check = Add<TcxCheckBox>(f, 10, 40, 120, 21);
  static_cast<TcxCustomCheckBoxProperties*>(check->Properties())->Caption = u"Да";
  auto* combo = Add<TcxComboBox>(f, 10, 70, 120, 21);
  auto* items = static_cast<TcxCustomComboBoxProperties*>(combo->Properties())->Items();
  items->Add(u"один");
  items->Add(u"два");
  auto* spin = Add<TcxSpinEdit>(f, 10, 100, 120, 21);
  auto* date = Add<TcxDateEdit>(f, 10, 130, 120, 21);
  auto* button = Add<TcxButtonEdit>(f, 10, 160, 120, 21);
  auto* memo = Add<TcxMemo>(f, 200, 10, 200, 100);
  // Starts at -1 because the first button reports index 0; a starting value of 0 would let the
  // test pass without a click.
  int pressed = -1;
  button->Properties()->OnButtonClick = TcxEditButtonClickEvent([&](TObject*, int32_t i) { pressed = i; }, this);
  f->Show();

  auto* le = Widget<QLineEdit>(text);
  ASSERT_TRUE(le);
  le->setFocus();
  // The value is read right after the typing, with no change of focus and no Enter, so the control
  // has to follow each edit.
  QTest::keyClicks(le, QStringLiteral("abc"));
  EXPECT_EQ(VarToStr(text->EditValue()), u"abc");
  text->SetEditValue(Variant(UnicodeString(u"из модели")));
  Backend->ProcessEvents();
  EXPECT_EQ(le->text(), QStringLiteral("из модели"));

  auto* cb = Widget<QCheckBox>(check);
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->text(), QStringLiteral("Да"));
  QTest::mouseClick(cb, Qt::LeftButton);
  EXPECT_TRUE(check->ViewChecked());
  Backend->ProcessEvents();
  // Checked again once events have run, so that a refresh coming back from the control cannot have
  // undone the click.
  EXPECT_TRUE(cb->isChecked());

  auto* co = Widget<QComboBox>(combo);
  ASSERT_TRUE(co);
  ASSERT_EQ(co->count(), 2);
  // Qt emits activated for a user's choice, not for an index set by code. Emitting it leaves the
  // combo's current index alone, so the control must take the item from the signal's argument: 1
  // is the second item.
  emit co->activated(1);
  EXPECT_EQ(VarToStr(combo->EditValue()), u"два");

  auto* sp = Widget<QDoubleSpinBox>(spin);
  ASSERT_TRUE(sp);
  // Unlike the combo's activated, the spin box's valueChanged is emitted for changes made by code
  // too, so setting the value stands in for typing it.
  sp->setValue(5);
  EXPECT_EQ(spin->EditValue().AsInteger(), 5);

  auto* de = Widget<QDateEdit>(date);
  ASSERT_TRUE(de);
  de->setDate(QDate(2024, 3, 8));
  // The displayed text puts the day first: 8 March 2024 gives 08.03.2024.
  EXPECT_EQ(date->ViewText(), u"08.03.2024");

  auto* be = Widget<QLineEdit>(button);
  ASSERT_TRUE(be);
  // The edit's button is an action found by its object name, so renaming it in the backend breaks
  // this lookup.
  auto* action = be->findChild<QAction*>(QStringLiteral("button"));
  ASSERT_TRUE(action);
  action->trigger();
  EXPECT_EQ(pressed, 0);

  auto* me = Widget<QPlainTextEdit>(memo);
  ASSERT_TRUE(me);
  me->setPlainText(QStringLiteral("строка 1\nстрока 2"));
  // Qt separates the lines with a bare line feed, while the control's value uses carriage return
  // and line feed.
  EXPECT_EQ(VarToStr(memo->EditValue()), u"строка 1\r\nстрока 2");

  // Another properties class, another widget.
  text->SetPropertiesClass(TcxCheckBoxProperties::StaticClass());
  Backend->ProcessEvents();
  // The widget is asked for anew, because the pointer taken earlier belongs to the line edit this
  // one replaces.
  EXPECT_TRUE(Widget<QCheckBox>(text));
}

TEST_F(cxQtViews, PageControlTabsCloseThroughTheControl) {
  TForm* f = NewForm();
  auto* pc = Add<TcxPageControl>(f, 0, 0, 500, 300);
  TcxTabSheet* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TcxTabSheet(f);
    pages[i]->SetPageControl(pc);
    pages[i]->SetCaption(u"Вкладка " + IntToStr(i));
    pages[i]->SetHint(u"подсказка " + IntToStr(i));
  }
  pc->Properties()->SetCloseButtonMode(cbmActiveTab);
  auto* images = new TImageList(f);
  // The list holds one image, index 0, and page 1 alone asks for it. Tab 1 must then have an icon
  // and tab 0 none, so a page that sets no index must not fall back to the first image.
  images->AddImages(TRaster(16, 16));
  pages[1]->ImageIndex = 0;
  pc->Properties()->SetImages(images);
  std::vector<int> asked;
  pc->OnCanCloseEx = TcxPCCanCloseEventEx(
      [&](TObject*, int32_t i, bool& can) {
        // The indexes are collected rather than counted, so the check below proves both that the
        // question came once and which tab it was for.
        asked.push_back(i);
        can = true;
      },
      this);
  f->Show();
  QWidget* w = Widget<QWidget>(pc);
  ASSERT_TRUE(w);
  auto* bar = w->findChild<QTabBar*>(QStringLiteral("tabs"));
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->count(), 3);
  EXPECT_EQ(bar->tabText(2), QStringLiteral("Вкладка 2"));
  EXPECT_EQ(bar->tabToolTip(1), QStringLiteral("подсказка 1"));
  EXPECT_FALSE(bar->tabIcon(1).isNull());
  EXPECT_TRUE(bar->tabIcon(0).isNull());
  // Closability belongs to the bar as a whole, so limiting the button to the active tab is done by
  // hiding the buttons of the others.
  EXPECT_TRUE(bar->tabsClosable());
  // The active tab alone shows its button.
  auto shown = [&](int i) {
    QWidget* b = bar->tabButton(i, QTabBar::RightSide);
    // isHidden looks at the button's own state, whereas isVisible would also depend on its parents
    // being shown.
    return b && !b->isHidden();
  };
  EXPECT_TRUE(shown(0));
  EXPECT_FALSE(shown(1));
  // Picking a tab moves the button there.
  emit bar->tabBarClicked(2);
  // The control's active page changes at once; the buttons are compared after events have run.
  EXPECT_EQ(pc->ActivePage(), pages[2]);
  Backend->ProcessEvents();
  EXPECT_TRUE(shown(2));
  EXPECT_FALSE(shown(0));
  // Its close button asks the control, which frees the page.
  QTest::mouseClick(bar->tabButton(2, QTabBar::RightSide), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<int>{2});
  EXPECT_EQ(pc->PageCount(), 2);
  Backend->ProcessEvents();
  EXPECT_EQ(bar->count(), 2);
}

TEST_F(cxQtViews, ClosingATabShowsThePageTakingOver) {
  // As the host's main window holds forms: a form in each tab sheet.
  TForm* f = NewForm();
  auto* pc = Add<TcxPageControl>(f, 0, 0, 500, 300);
  pc->Properties()->SetCloseButtonMode(cbmActiveTab);
  TcxTabSheet* pages[3];
  TButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TcxTabSheet(f);
    pages[i]->SetPageControl(pc);
    pages[i]->SetCaption(u"Форма " + IntToStr(i));
    // The main form owns the inner form while the tab sheet is its parent, so the sheet shows it
    // without owning it. The button is owned by the inner form and goes with it.
    auto* inner = new TForm(f);
    inner->SetParent(pages[i]);
    inner->SetBorderStyle(bsNone);
    inner->SetAlign(alClient);
    buttons[i] = new TButton(inner);
    buttons[i]->SetParent(inner);
    buttons[i]->SetBounds(20, 20, 120, 30);
    buttons[i]->SetCaption(u"Кнопка " + IntToStr(i));
    inner->SetVisible(true);
  }
  pc->OnCanCloseEx = TcxPCCanCloseEventEx([](TObject*, int32_t, bool& can) { can = true; }, this);
  f->Show();
  // Starts on the last page, so closing it forces a choice between pages 0 and 1.
  pc->SetActivePage(pages[2]);
  Backend->ProcessEvents();
  auto* bar = Widget<QWidget>(pc)->findChild<QTabBar*>(QStringLiteral("tabs"));
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->currentIndex(), 2);

  // The active tab's close button: the first tab takes over, drawn at once.
  QTest::mouseClick(bar->tabButton(2, QTabBar::RightSide), Qt::LeftButton);
  Backend->ProcessEvents();
  ASSERT_EQ(pc->ActivePage(), pages[0]);
  EXPECT_EQ(bar->count(), 2);
  EXPECT_EQ(bar->currentIndex(), 0);
  QWidget* page = Widget<QWidget>(pages[0]);
  auto* button = Widget<QPushButton>(buttons[0]);
  ASSERT_TRUE(page && button);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), QStringLiteral("Кнопка 0"));
  // Visibility flags hold even for a page that was never painted. More than two colours means that
  // something beyond a flat fill was drawn.
  EXPECT_GT(DistinctColours(page), 2);
  EXPECT_FALSE(Widget<QWidget>(pages[1])->isVisible());

  // The form in the tab freed by its own close button: the same.
  pages[0]->Controls(0)->Free();
  // The inner form went first, then its sheet. Its button is gone with it, so from here on just
  // pages[1] and buttons[1] may be used.
  pages[0]->Free();
  Backend->ProcessEvents();
  // This time no close button was clicked: freeing the sheet itself has to make the control pick
  // the page that is left.
  ASSERT_EQ(pc->ActivePage(), pages[1]);
  EXPECT_TRUE(Widget<QWidget>(pages[1])->isVisible());
  EXPECT_TRUE(Widget<QPushButton>(buttons[1])->isVisible());
  EXPECT_GT(DistinctColours(Widget<QWidget>(pages[1])), 2);
}

}  // namespace
}  // namespace qd4
