// The data-aware grid: a client dataset's records in a table view, following
// the dataset's changes and moving its current record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <cstdlib>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/UString.h"
#include "platform/ui/qt/QtDataGrid.h"

namespace qd4 {
namespace {

// Returns the process's one QApplication, making it on the first call and leaving an existing one
// as it is. The platform variable is set before the constructor runs, because Qt picks its
// platform plugin there. argc and argv are static because QApplication keeps referring to them for
// as long as it lives.
QApplication* App() {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qd4";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class QtDataGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    cds.FieldDefs()->Add(u"ID", ftInteger, 0, true);
    cds.FieldDefs()->Add(u"NAME", ftString, 20);
    cds.CreateDataSet();
    // The first element spells out std::pair, which fixes the list's element type and turns the
    // names into pointers, so literals of different lengths fit.
    for (auto [id, name] : {std::pair{1, u"Иванов"}, {2, u"Петров"}, {3, u"Сидоров"}}) {
      cds.Append();
      cds.FieldByName(u"ID")->SetAsInteger(id);
      cds.FieldByName(u"NAME")->SetAsString(name);
      cds.Post();
    }
    // Appending leaves the last record current; the tests expect to start at row 0.
    cds.First();
    src.SetDataSet(&cds);
  }
  TClientDataSet cds;
  // Declared after cds, so it is destroyed first, while the dataset it points to still exists.
  TDataSource src;
};

TEST_F(QtDataGridTest, ShowsTheTableRowsAndFollowsTheDataset) {
  TQtDataGrid grid;
  // Declared after grid, so the view goes away before the model it shows.
  QTableView view;
  grid.Attach(&view);
  grid.SetDataSource(&src);
  ASSERT_EQ(grid.rowCount(), 3);
  ASSERT_EQ(grid.columnCount(), 2);
  EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
  EXPECT_EQ(grid.data(grid.index(1, 1)).toString(), QStringLiteral("Петров"));
  EXPECT_EQ(grid.data(grid.index(2, 0)).toString(), QStringLiteral("3"));
  EXPECT_EQ(grid.CurrentRow(), 0);

  // The dataset's moves and edits show; the view's row moves the dataset.
  cds.Last();
  EXPECT_EQ(grid.CurrentRow(), 2);
  EXPECT_EQ(view.currentIndex().row(), 2);
  cds.Edit();
  cds.FieldByName(u"NAME")->SetAsString(u"Смирнов");
  cds.Post();
  EXPECT_EQ(grid.data(grid.index(2, 1)).toString(), QStringLiteral("Смирнов"));
  // The opposite direction: selecting row 0 in the view must bring the dataset back from ID 3 to
  // ID 1.
  view.setCurrentIndex(grid.index(0, 1));
  EXPECT_EQ(cds.FieldByName(u"ID")->AsInteger(), 1);
  EXPECT_EQ(grid.CurrentRow(), 0);
  cds.Append();
  cds.FieldByName(u"ID")->SetAsInteger(4);
  cds.Post();
  EXPECT_EQ(grid.rowCount(), 4);
  // Hidden fields have no column; a closed dataset shows nothing.
  cds.FieldByName(u"ID")->SetVisible(false);
  EXPECT_EQ(grid.columnCount(), 1);
  cds.Close();
  EXPECT_EQ(grid.rowCount(), 0);
  // With no records there is no current row, which reads as -1 and not 0.
  EXPECT_EQ(grid.CurrentRow(), -1);
  grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace qd4
