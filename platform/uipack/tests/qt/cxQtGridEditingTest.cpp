// A stored form's grid edited in place in the window backend, by the
// person's events on the widgets (Qt's offscreen platform): a double click
// or a typed character opens the column's editor over the cell, typing,
// clicking and picking change it, Enter posts it to the dataset, Escape
// drops it and Tab goes on to the next cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/tests/QtTestFixture.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxLibrary.h"

namespace qd4 {
namespace {

const char* const kForm = R"(object Clients: TForm
  Left = 10
  Top = 10
  ClientHeight = 320
  ClientWidth = 720
  object dsClients: TDataSource
  end
  object dsRegions: TDataSource
  end
  object Grid: TcxGrid
    Left = 0
    Top = 0
    Width = 720
    Height = 320
    object View: TcxGridDBTableView
      DataController.DataSource = dsClients
      object colName: TcxGridDBColumn
        Caption = 'Name'
        DataBinding.FieldName = 'NAME'
        Width = 140
      end
      object colOrders: TcxGridDBColumn
        Caption = 'Orders'
        DataBinding.FieldName = 'ORDERS'
        PropertiesClassName = 'TcxSpinEditProperties'
        Width = 90
      end
      object colRegular: TcxGridDBColumn
        Caption = 'Regular'
        DataBinding.FieldName = 'REGULAR'
        PropertiesClassName = 'TcxCheckBoxProperties'
        Width = 80
      end
      object colCity: TcxGridDBColumn
        Caption = 'City'
        DataBinding.FieldName = 'CITY'
        PropertiesClassName = 'TcxComboBoxProperties'
        Properties.DropDownListStyle = True
        Properties.Items.Strings = (
          'Moscow'
          'Tver'
          'Kazan')
        Width = 120
      end
      object colRegion: TcxGridDBColumn
        Caption = 'Region'
        DataBinding.FieldName = 'REGION'
        PropertiesClassName = 'TcxLookupComboBoxProperties'
        Properties.KeyFieldNames = 'CODE'
        Properties.ListFieldNames = 'TITLE'
        Properties.ListSource = dsRegions
        Width = 120
      end
    end
    object Level: TcxGridLevel
      GridView = View
    end
  end
end
)";

void Append(TDataSet& ds, std::initializer_list<Variant> values) {
  std::vector<Variant> v(values);
  ds.AppendRecord(v);
}

class cxQtGridEditing : public QtOffscreenTest {
 protected:
  void InitLibrary() override { InitPackLibrary(); }
  void SetUp() override {
    QtOffscreenTest::SetUp();
    regions.FieldDefs()->Add(u"CODE", ftInteger, 0);
    regions.FieldDefs()->Add(u"TITLE", ftString, 20);
    regions.CreateDataSet();
    for (auto [code, title] : {std::pair{10, u"Centre"}, {20, u"North"}, {30, u"South"}}) {
      Append(regions, {Variant(int32_t(code)), Variant(UnicodeString(title))});
    }
    cds.FieldDefs()->Add(u"ID", ftInteger, 0);
    cds.FieldDefs()->Add(u"NAME", ftString, 30);
    cds.FieldDefs()->Add(u"ORDERS", ftInteger, 0);
    cds.FieldDefs()->Add(u"REGULAR", ftBoolean, 0);
    cds.FieldDefs()->Add(u"CITY", ftString, 20);
    cds.FieldDefs()->Add(u"REGION", ftInteger, 0);
    cds.CreateDataSet();
    const char16_t* names[] = {u"Ivanov", u"Petrova", u"Sidorov"};
    for (int i = 0; i < 3; ++i)
      Append(cds, {Variant(int32_t(i)), Variant(UnicodeString(names[i])), Variant(int32_t(i + 1)), Variant(i == 0),
                   Variant(UnicodeString(u"Moscow")), Variant(int32_t(10))});
    cds.First();
    TBytesStream in(TBytes(kForm, kForm + std::char_traits<char>::length(kForm)));
    form = static_cast<TForm*>(ReadComponentFromStream(in, nullptr, nullptr, &Application()));
    static_cast<TDataSource*>(form->FindComponent(u"dsClients"))->SetDataSet(&cds);
    static_cast<TDataSource*>(form->FindComponent(u"dsRegions"))->SetDataSet(&regions);
    grid = static_cast<TcxGrid*>(form->FindComponent(u"Grid"));
    form->Show();
    table = Widget<QTableView>(grid);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->model()->rowCount(), 3);
  }
  void TearDown() override {
    form->Free();
    Application().ProcessMessages();
    QtOffscreenTest::TearDown();
  }

  // The widget over a cell while the grid edits it, nullptr for none.
  template <class W>
  W* CellEditor() {
    Backend->ProcessEvents();
    int row = -1, col = -1;
    TControl* e = grid->ViewCellEditor(row, col);
    QWidget* w = e ? Backend->WidgetOf(e) : nullptr;
    if (!w || !w->isVisible()) return nullptr;
    // Placed over its cell as the table shows it.
    EXPECT_EQ(w->parentWidget(), table->viewport());
    EXPECT_EQ(w->geometry(), table->visualRect(table->model()->index(row, col)));
    return qobject_cast<W*>(w);
  }
  // A double click as a person makes it: the window system's events run
  // between its two clicks (the first one moves the focus there).
  void DoubleClick(int row, int col) {
    QRect r = table->visualRect(table->model()->index(row, col));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
    Backend->ProcessEvents();
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, r.center());
  }
  // The dataset's value, read without moving it.
  UnicodeString At(int id, const char16_t* field) { return VarToStr(cds.Lookup(u"ID", Variant(int32_t(id)), field)); }
  QString Cell(int row, int col) { return table->model()->data(table->model()->index(row, col)).toString(); }

  TClientDataSet regions, cds;
  TForm* form = nullptr;
  TcxGrid* grid = nullptr;
  QTableView* table = nullptr;
};

TEST_F(cxQtGridEditing, TypedTextIsPostedByEnterAndDroppedByEscape) {
  DoubleClick(1, 0);
  auto* le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  EXPECT_EQ(le->text(), QStringLiteral("Petrova"));
  EXPECT_EQ(QApplication::focusWidget(), le);
  QTest::keyClicks(le, QStringLiteral("-Vodkina"));
  EXPECT_EQ(le->text(), QStringLiteral("Petrova-Vodkina"));
  EXPECT_EQ(At(1, u"NAME"), u"Petrova");
  QTest::keyClick(le, Qt::Key_Return);
  EXPECT_EQ(At(1, u"NAME"), u"Petrova-Vodkina");
  EXPECT_EQ(CellEditor<QWidget>(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), table);
  Backend->ProcessEvents();
  EXPECT_EQ(Cell(1, 0), QStringLiteral("Petrova-Vodkina"));

  // Escape: the dataset keeps its value, the cell shows it.
  DoubleClick(2, 0);
  le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  QTest::keyClicks(le, QStringLiteral("xyz"));
  QTest::keyClick(le, Qt::Key_Escape);
  EXPECT_EQ(CellEditor<QWidget>(), nullptr);
  EXPECT_EQ(At(2, u"NAME"), u"Sidorov");
  EXPECT_EQ(Cell(2, 0), QStringLiteral("Sidorov"));

  // A character typed on the focused cell opens its editor with it.
  QTest::keyClicks(table, QStringLiteral("K"));
  le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  EXPECT_EQ(le->text(), QStringLiteral("K"));
  QTest::keyClicks(le, QStringLiteral("ira"));
  QTest::keyClick(le, Qt::Key_Return);
  EXPECT_EQ(At(2, u"NAME"), u"Kira");
  // Enter on the grid opens the focused cell as it is.
  QTest::keyClick(table, Qt::Key_Return);
  le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  EXPECT_EQ(le->text(), QStringLiteral("Kira"));
  QTest::keyClick(le, Qt::Key_Escape);
}

TEST_F(cxQtGridEditing, TabMovesToTheNextCellsEditor) {
  DoubleClick(0, 0);
  auto* le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  QTest::keyClicks(le, QStringLiteral("a"));
  QTest::keyClick(le, Qt::Key_Tab);
  EXPECT_EQ(At(0, u"NAME"), u"Ivanova");
  // The number column's editor is a spin box over the next cell.
  auto* sp = CellEditor<QDoubleSpinBox>();
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->value(), 1);
  EXPECT_EQ(table->currentIndex().column(), 1);
  QTest::keyClick(sp, Qt::Key_Up);
  EXPECT_EQ(sp->value(), 2);
  QTest::keyClick(sp, Qt::Key_Tab);
  EXPECT_EQ(At(0, u"ORDERS"), u"2");
  ASSERT_TRUE(CellEditor<QCheckBox>());
  // Shift+Tab goes back, Escape leaves the cell as it was.
  QTest::keyClick(CellEditor<QCheckBox>(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(CellEditor<QDoubleSpinBox>());
  QTest::keyClick(CellEditor<QDoubleSpinBox>(), Qt::Key_Escape);
  EXPECT_EQ(CellEditor<QWidget>(), nullptr);
  EXPECT_EQ(At(0, u"ORDERS"), u"2");
}

TEST_F(cxQtGridEditing, CheckBoxComboAndLookupColumns) {
  // A check box: a click turns it, Enter posts it.
  DoubleClick(1, 2);
  auto* cb = CellEditor<QCheckBox>();
  ASSERT_TRUE(cb);
  EXPECT_FALSE(cb->isChecked());
  QTest::mouseClick(cb, Qt::LeftButton);
  Backend->ProcessEvents();
  EXPECT_TRUE(cb->isChecked());
  QTest::keyClick(cb, Qt::Key_Return);
  EXPECT_EQ(At(1, u"REGULAR"), u"True");

  // A combo box of texts: the key down picks the next item.
  DoubleClick(1, 3);
  auto* co = CellEditor<QComboBox>();
  ASSERT_TRUE(co);
  ASSERT_EQ(co->count(), 3);
  EXPECT_EQ(co->currentText(), QStringLiteral("Moscow"));
  QTest::keyClick(co, Qt::Key_Down);
  EXPECT_EQ(co->currentText(), QStringLiteral("Tver"));
  QTest::keyClick(co, Qt::Key_Return);
  EXPECT_EQ(At(1, u"CITY"), u"Tver");

  // A lookup: the list's titles, the key posted, the title shown.
  EXPECT_EQ(Cell(1, 4), QStringLiteral("Centre"));
  DoubleClick(1, 4);
  co = CellEditor<QComboBox>();
  ASSERT_TRUE(co);
  ASSERT_EQ(co->count(), 3);
  EXPECT_EQ(co->itemText(2), QStringLiteral("South"));
  EXPECT_EQ(co->currentText(), QStringLiteral("Centre"));
  QTest::keyClick(co, Qt::Key_Down);
  QTest::keyClick(co, Qt::Key_Down);
  QTest::keyClick(co, Qt::Key_Return);
  EXPECT_EQ(At(1, u"REGION"), u"30");
  Backend->ProcessEvents();
  EXPECT_EQ(Cell(1, 4), QStringLiteral("South"));
}

TEST_F(cxQtGridEditing, AClickElsewherePostsAndTheEditorFollowsScrolling) {
  for (int i = 3; i < 60; ++i)
    Append(cds, {Variant(int32_t(i)), Variant(u"N" + IntToStr(i)), Variant(int32_t(0)), Variant(false),
                 Variant(UnicodeString(u"Kazan")), Variant(int32_t(20))});
  Backend->ProcessEvents();
  ASSERT_EQ(table->model()->rowCount(), 60);
  DoubleClick(0, 0);
  auto* le = CellEditor<QLineEdit>();
  ASSERT_TRUE(le);
  QTest::keyClicks(le, QStringLiteral("!"));
  // The table scrolls: the editor moves with its cell (CellEditor checks the place).
  table->verticalScrollBar()->setValue(3);
  ASSERT_TRUE(CellEditor<QLineEdit>());
  table->verticalScrollBar()->setValue(0);
  // A click on another cell posts and moves there.
  QRect other = table->visualRect(table->model()->index(2, 1));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, other.center());
  EXPECT_EQ(CellEditor<QWidget>(), nullptr);
  EXPECT_EQ(At(0, u"NAME"), u"Ivanov!");
  EXPECT_EQ(table->currentIndex().row(), 2);
}

}  // namespace
}  // namespace qd4
