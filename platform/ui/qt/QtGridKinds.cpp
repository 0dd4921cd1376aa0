// Grids and trees: string grids, tree views and list views, a standard
// view's table and tree.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>

#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

// A string grid's cells; the fixed rows and columns are the headers.
class TStringGridModel : public QAbstractTableModel {
 public:
  explicit TStringGridModel(TObjectHandle h, QObject* parent) : QAbstractTableModel(parent), FHandle(h) {}
  // The grid is looked up by its handle on each call and never kept as a pointer. When the lookup
  // gives no string grid, the model answers with no rows, columns or cells.
  TStringGrid* Grid() const { return dynamic_cast<TStringGrid*>(LiveControl(FHandle)); }
  int rowCount(const QModelIndex& p) const override {
    TStringGrid* g = Grid();
    // A valid parent asks for the children of a cell, and a table has none. The max covers a grid
    // with more fixed rows than rows, where the difference would be negative.
    return g && !p.isValid() ? std::max(0, g->RowCount() - g->FixedRows()) : 0;
  }
  int columnCount(const QModelIndex& p) const override {
    TStringGrid* g = Grid();
    return g && !p.isValid() ? std::max(0, g->ColCount() - g->FixedCols()) : 0;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    TStringGrid* g = Grid();
    if (!g || role != Qt::DisplayRole) return {};
    // Shifts Qt's indexes past the fixed cells. With one fixed row and one fixed column, Qt's cell
    // 0, 0 is the grid's cell 1, 1. Cells takes the column first.
    return ToQt(g->Cells(i.column() + g->FixedCols(), i.row() + g->FixedRows()));
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    TStringGrid* g = Grid();
    if (!g || role != Qt::DisplayRole) return {};
    // Header texts come from the first fixed row and the first fixed column; further fixed ones
    // are skipped by the offset but not shown.
    if (o == Qt::Horizontal) return g->FixedRows() > 0 ? ToQt(g->Cells(s + g->FixedCols(), 0)) : QVariant();
    return g->FixedCols() > 0 ? ToQt(g->Cells(0, s + g->FixedRows())) : QVariant();
  }
  // No cells are cached here, so an empty reset is enough to make the view ask again. It also
  // drops the view's current cell, which SyncGrid sets anew afterwards.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TObjectHandle FHandle;
};

// A standard view's table: its columns and rows, read when Qt asks (a grid of
// many records costs only the rows on screen).
class TViewTableModel : public QAbstractTableModel {
 public:
  TViewTableModel(TObjectHandle h, QObject* parent) : QAbstractTableModel(parent), FHandle(h) {}
  TStandardView* View() const { return ViewOf(LiveControl(FHandle)); }
  int rowCount(const QModelIndex& p) const override {
    TStandardView* v = View();
    return v && !p.isValid() ? v->ViewRowCount() : 0;
  }
  int columnCount(const QModelIndex& p) const override {
    TStandardView* v = View();
    return v && !p.isValid() ? v->ViewColumnCount() : 0;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    TStandardView* v = View();
    if (!v || role != Qt::DisplayRole) return {};
    // Takes the row first, unlike Cells of the string grid.
    return ToQt(v->ViewCellText(i.row(), i.column()));
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    TStandardView* v = View();
    if (!v || role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return ToQt(v->ViewColumnCaption(s));
  }
  // Read again: with the same rows and columns every cell is told changed,
  // so the view keeps its indexes (a double click whose first click moved
  // the focus still lands on its cell); other shapes reset the model.
  void Refresh() {
    const int rows = rowCount(QModelIndex()), cols = columnCount(QModelIndex());
    if (rows == FRows && cols == FCols) {
      // Skipped for a table without cells, which has no valid corner indexes to name.
      if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
      if (cols > 0) emit headerDataChanged(Qt::Horizontal, 0, cols - 1);
      return;
    }
    beginResetModel();
    FRows = rows;
    FCols = cols;
    endResetModel();
  }

 private:
  TObjectHandle FHandle;
  // The shape at the last reset. No count equals -1, so the first Refresh resets the model even
  // for an empty table.
  int FRows = -1, FCols = -1;
};

namespace {

// A click on a column's header, to the model.
void ConnectColumnClick(const TQtSite& s, QHeaderView* header, QObject* context) {
  // The context object bounds the connection's life: once it is destroyed, the handler is no
  // longer called.
  QObject::connect(header, &QHeaderView::sectionClicked, context, [=](int i) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserColumnClick(m, i); });
  });
}

}  // namespace

void BuildGrid(const TQtSite& s, TEntry& e) {
  auto* v = new QTableView;
  // The view is the model's parent and deletes it; the entry just borrows the pointer.
  e.GridModel = new TStringGridModel(e.Handle, v);
  v->setModel(e.GridModel);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // setModel creates the selection model, so this connection has to follow it.
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v, [=](const QModelIndex& i) {
    auto* g = dynamic_cast<TStringGrid*>(s.Control());
    if (!g || s.Syncing() || !i.isValid()) return;
    // Adds back the fixed cells that the Qt model leaves out, the reverse of the subtraction in
    // SyncGrid.
    int col = i.column() + g->FixedCols(), row = i.row() + g->FixedRows();
    if (col != g->Col() || row != g->Row()) Guard(g, [&] { UserSelectCell(g, col, row); });
    // Asks for a state sync, which sets Qt's current cell from the grid's Col and Row, so both
    // agree even if the grid settled on another cell.
    s.SyncAgain(g, ccState);
  });
  e.Widget = v;
}

void SyncGrid(const TQtSite&, TEntry& e, TControlChange change) {
  auto* v = static_cast<QTableView*>(e.Widget);
  auto* g = static_cast<TStringGrid*>(e.Control);
  // A pure state change leaves the cells as they are, so the reset and the loss of the view's
  // selection are avoided.
  if (change != ccState) e.GridModel->Reset();
  v->horizontalHeader()->setVisible(g->FixedRows() > 0);
  v->verticalHeader()->setVisible(g->FixedCols() > 0);
  v->verticalHeader()->setDefaultSectionSize(g->DefaultRowHeight());
  // ColWidths counts the fixed columns and the view does not: with one fixed column, the grid's
  // column 3 is the view's column 2.
  for (int i = g->FixedCols(); i < g->ColCount(); ++i) v->setColumnWidth(i - g->FixedCols(), g->ColWidths(i));
  QModelIndex cur = e.GridModel->index(g->Row() - g->FixedRows(), g->Col() - g->FixedCols());
  // Without the blocker, setting the model's cell would raise currentChanged and look like a
  // choice by the user.
  QSignalBlocker b2(v->selectionModel());
  v->selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect);
}

void BuildTree(const TQtSite& s, TEntry& e) {
  auto* t = new QTreeWidget;
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  QObject::connect(t, &QTreeWidget::itemClicked, t, [=](QTreeWidgetItem* item) {
    auto* m = dynamic_cast<TTreeView*>(s.Control());
    if (!m || s.Syncing() || !item) return;
    // The item's user data holds the node's absolute index, stored by SyncTree.
    Guard(m, [&] { UserSelect(m, item->data(0, Qt::UserRole).toInt()); });
    s.SyncAgain(m, ccState);
  });
  // Shared by the expanded and collapsed signals, which differ just in the flag they pass.
  auto expand = [=](QTreeWidgetItem* item, bool open) {
    auto* m = dynamic_cast<TTreeView*>(s.Control());
    if (!m || s.Syncing() || !item) return;
    Guard(m, [&] { UserExpand(m, item->data(0, Qt::UserRole).toInt(), open); });
    s.SyncAgain(m, ccState);
  };
  QObject::connect(t, &QTreeWidget::itemExpanded, t, [=](QTreeWidgetItem* i) { expand(i, true); });
  QObject::connect(t, &QTreeWidget::itemCollapsed, t, [=](QTreeWidgetItem* i) { expand(i, false); });
  e.Widget = t;
}

void SyncTree(const TQtSite&, TEntry& e, TControlChange change) {
  auto* t = static_cast<QTreeWidget*>(e.Widget);
  auto* m = static_cast<TTreeView*>(e.Control);
  // Maps a node's absolute index to its Qt item, and is filled by either branch below: by building
  // the items or by finding the existing ones.
  std::vector<QTreeWidgetItem*> items(size_t(m->Items()->Count()), nullptr);
  // A state change keeps the items, unless none have been built yet.
  if (change != ccState || t->topLevelItemCount() == 0) {
    t->clear();
    for (int32_t i = 0; i < m->Items()->Count(); ++i) {
      TTreeNode* n = m->Items()->Item(i);
      TTreeNode* up = n->Parent();
      // Relies on a parent coming before its children in the node list. A parent whose item is not
      // built yet would read as null here and its child would land at the top level.
      QTreeWidgetItem* parentItem = up ? items[size_t(up->AbsoluteIndex())] : nullptr;
      auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(t);
      item->setText(0, ToQt(n->Text()));
      item->setData(0, Qt::UserRole, i);
      items[size_t(i)] = item;
    }
  } else {
    QTreeWidgetItemIterator it(t);
    for (; *it; ++it) {
      int i = (*it)->data(0, Qt::UserRole).toInt();
      // An index stored earlier may lie past the present count and is then ignored. A node without
      // an item stays null and is passed over below.
      if (i >= 0 && size_t(i) < items.size()) items[size_t(i)] = *it;
    }
  }
  // Runs after both branches, so a rebuild and a state change end with the same expansion and
  // selection.
  for (int32_t i = 0; i < m->Items()->Count(); ++i)
    if (QTreeWidgetItem* item = items[size_t(i)]) {
      TTreeNode* n = m->Items()->Item(i);
      item->setExpanded(n->Expanded());
      if (n == m->Selected()) t->setCurrentItem(item);
    }
  if (!m->Selected()) t->setCurrentItem(nullptr);
}

void BuildListView(const TQtSite& s, TEntry& e) {
  auto* t = new QTreeWidget;
  t->setRootIsDecorated(false);
  QObject::connect(t, &QTreeWidget::itemClicked, t, [=](QTreeWidgetItem* item) {
    auto* m = dynamic_cast<TListView*>(s.Control());
    if (!m || s.Syncing() || !item) return;
    // The list is flat and filled in the model's order, so an item's top-level position is its
    // index in the model.
    Guard(m, [&] { UserSelect(m, t->indexOfTopLevelItem(item)); });
    s.SyncAgain(m, ccState);
  });
  ConnectColumnClick(s, t->header(), t);
  e.Widget = t;
}

void SyncListView(const TQtSite&, TEntry& e, TControlChange change) {
  auto* t = static_cast<QTreeWidget*>(e.Widget);
  auto* m = static_cast<TListView*>(e.Control);
  // Keeps one column even when the model defines none, so that the captions have a place to show;
  // the header is hidden in that case.
  int cols = std::max(1, m->Columns()->Count());
  t->setColumnCount(cols);
  QStringList heads;
  for (int i = 0; i < m->Columns()->Count(); ++i) heads << ToQt(m->Columns()->Items(i)->Caption());
  t->setHeaderLabels(heads);
  t->setHeaderHidden(m->Columns()->Count() == 0 || !m->ShowColumnHeaders());
  for (int i = 0; i < m->Columns()->Count(); ++i) t->setColumnWidth(i, m->Columns()->Items(i)->Width());
  t->setSelectionMode(m->MultiSelect() ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  // Comparing the counts makes a state change rebuild too when items were added or removed, as the
  // loop at the end needs one Qt item for each list item.
  if (change != ccState || t->topLevelItemCount() != m->Items()->Count()) {
    t->clear();
    for (int32_t i = 0; i < m->Items()->Count(); ++i) {
      TListItem* li = m->Items()->Item(i);
      auto* item = new QTreeWidgetItem(t);
      item->setText(0, ToQt(li->Caption()));
      // Column 0 holds the caption, so sub-item k goes to column k + 1. With three columns,
      // sub-items 0 and 1 are shown and later ones are left out.
      for (int k = 0; k < li->SubItems()->Count() && k + 1 < cols; ++k)
        item->setText(k + 1, ToQt(li->SubItems()->Strings(k)));
    }
  }
  for (int32_t i = 0; i < m->Items()->Count(); ++i) {
    TListItem* li = m->Items()->Item(i);
    QTreeWidgetItem* item = t->topLevelItem(i);
    // Qt draws a check box once an item has a check state, so none is set for a list without
    // checkboxes.
    if (m->Checkboxes()) item->setCheckState(0, li->Checked() ? Qt::Checked : Qt::Unchecked);
    item->setSelected(li->Selected());
  }
}

void BuildViewTable(const TQtSite& s, TEntry& e) {
  auto* v = new QTableView;
  e.ViewModel = new TViewTableModel(e.Handle, v);
  v->setModel(e.ViewModel);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->verticalHeader()->setVisible(false);
  v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Selection is by row, but the current index is a single cell, so the model receives both column
  // and row.
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v, [=](const QModelIndex& i) {
    TControl* m = s.Control();
    if (!m || s.Syncing() || !i.isValid()) return;
    Guard(m, [&] { UserSelectCell(m, i.column(), i.row()); });
    s.SyncAgain(m, ccState);
  });
  ConnectColumnClick(s, v->horizontalHeader(), v);
  QObject::connect(v, &QAbstractItemView::doubleClicked, v, [=](const QModelIndex& i) {
    TControl* m = s.Control();
    if (!m || s.Syncing() || !i.isValid()) return;
    Guard(m, [&] { UserEditCell(m, i.column(), i.row()); });
  });
  // The cell editor stays on its cell as the table scrolls.
  auto follow = [=] {
    // ViewCellEditor returns the open editor and fills in its cell. With no view, no editor or no
    // entry for the editor, there is nothing to move.
    TStandardView* m = ViewOf(s.Control());
    int row = -1, col = -1;
    if (TControl* ed = m ? m->ViewCellEditor(row, col) : nullptr)
      if (TEntry* ee = s.Find(ed)) s.PlaceCellEditor(*ee);
  };
  QObject::connect(v->horizontalScrollBar(), &QScrollBar::valueChanged, v, follow);
  QObject::connect(v->verticalScrollBar(), &QScrollBar::valueChanged, v, follow);
  e.Widget = v;
}

void SyncViewTable(const TQtSite& s, TEntry& e, TControlChange change) {
  auto* v = static_cast<QTableView*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  if (change != ccState) e.ViewModel->Refresh();
  v->horizontalHeader()->setVisible(m->ViewHeaderVisible());
  for (int i = 0; i < m->ViewColumnCount(); ++i) v->setColumnWidth(i, m->ViewColumnWidth(i));
  int row = m->ViewFocusedRow();
  QModelIndex now = v->selectionModel()->currentIndex();
  // When the view names no focused column, Qt's current column is kept. Without a current cell
  // that column is -1, which becomes 0.
  int col = m->ViewFocusedColumn() >= 0 ? m->ViewFocusedColumn() : std::max(0, now.column());
  QSignalBlocker b2(v->selectionModel());
  // A negative focused row means no focus. Otherwise the current cell is set just when it differs,
  // so an unchanged focus leaves Qt's selection alone.
  if (row < 0) v->selectionModel()->clearCurrentIndex();
  else if (now.row() != row || now.column() != col)
    v->selectionModel()->setCurrentIndex(e.ViewModel->index(row, col),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  int erow = -1, ecol = -1;
  if (TControl* ed = m->ViewCellEditor(erow, ecol))
    if (TEntry* ee = s.Find(ed)) {
      // Scrolling comes before placing, since a cell's visual rectangle, which PlaceOnCell uses,
      // depends on the scroll position.
      v->scrollTo(e.ViewModel->index(erow, ecol));
      s.PlaceCellEditor(*ee);
    }
}

// Puts the editor over its cell if the table has it open as its cell editor. True means the editor
// belongs to this table, even when its cell has no valid index and nothing was moved; false means
// it does not and was left untouched.
bool PlaceOnCell(TEntry& Table, TEntry& Editor) {
  if (Table.Kind != TKind::ViewTable) return false;
  int row = -1, col = -1;
  if (ViewOf(Table.Control)->ViewCellEditor(row, col) != Editor.Control) return false;
  auto* v = static_cast<QTableView*>(Table.Widget);
  QModelIndex i = Table.ViewModel->index(row, col);
  if (!i.isValid()) return true;  // the rows are read again first
  // An opaque background keeps the cell's own text from showing through the editor.
  Editor.Widget->setAutoFillBackground(true);
  Editor.Widget->setGeometry(v->visualRect(i));
  return true;
}

void BuildViewTree(const TQtSite& s, TEntry& e) {
  auto* t = new QTreeWidget;
  // Unlike itemClicked this also follows the keyboard. The item is null when the current item is
  // cleared, which is not passed on as a selection.
  QObject::connect(t, &QTreeWidget::currentItemChanged, t, [=](QTreeWidgetItem* item) {
    TControl* m = s.Control();
    if (!m || s.Syncing() || !item) return;
    Guard(m, [&] { UserSelect(m, item->data(0, Qt::UserRole).toInt()); });
    s.SyncAgain(m, ccState);
  });
  auto expand = [=](QTreeWidgetItem* item, bool open) {
    TControl* m = s.Control();
    if (!m || s.Syncing() || !item) return;
    Guard(m, [&] { UserExpand(m, item->data(0, Qt::UserRole).toInt(), open); });
  };
  QObject::connect(t, &QTreeWidget::itemExpanded, t, [=](QTreeWidgetItem* i) { expand(i, true); });
  QObject::connect(t, &QTreeWidget::itemCollapsed, t, [=](QTreeWidgetItem* i) { expand(i, false); });
  QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [=](int i) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    // Calls the model directly and not through ConnectColumnClick, so that EUserInput can be
    // caught and dropped here.
    try {
      UserColumnClick(m, i);
    } catch (const EUserInput&) {
      // a tree list's header has nothing to do on a click
    }
  });
  e.Widget = t;
}

void SyncViewTree(const TQtSite&, TEntry& e, TControlChange) {
  auto* t = static_cast<QTreeWidget*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  // Clearing, expanding and setting the current item all raise signals of t, which would otherwise
  // come back as the user's selecting and expanding.
  QSignalBlocker b2(t);
  int cols = std::max(1, m->ViewColumnCount());
  t->setColumnCount(cols);
  QStringList heads;
  for (int i = 0; i < cols; ++i) heads << ToQt(m->ViewColumnCaption(i));
  t->setHeaderLabels(heads);
  t->setHeaderHidden(!m->ViewHeaderVisible());
  for (int i = 0; i < cols; ++i) t->setColumnWidth(i, m->ViewColumnWidth(i));
  // The items are built anew at each sync, whatever the change was.
  t->clear();
  // For levels 0, 1, 1, 2 the second and third nodes hang under the first, and the fourth under
  // the third, because each node cuts the list back to its own level before adding itself.
  std::vector<QTreeWidgetItem*> up;  // the last item of each level
  const int n = m->ViewNodeCount();
  QTreeWidgetItem* current = nullptr;
  const int focused = m->ViewFocusedNode();
  for (int i = 0; i < n; ++i) {
    size_t level = size_t(std::max(0, m->ViewNodeLevel(i)));
    // A level that skips ahead is pulled back to one below the previous node: a 3 straight after a
    // 0 is treated as 1. That keeps up[level - 1] within the list.
    level = std::min(level, up.size());
    auto* item = level > 0 ? new QTreeWidgetItem(up[level - 1]) : new QTreeWidgetItem(t);
    for (int k = 0; k < cols; ++k) item->setText(k, ToQt(m->ViewNodeText(i, k)));
    // The node's index, which the handlers in BuildViewTree send to UserSelect and UserExpand.
    item->setData(0, Qt::UserRole, i);
    up.resize(level);
    up.push_back(item);
    if (i == focused) current = item;
  }
  QTreeWidgetItemIterator it(t);
  for (; *it; ++it) (*it)->setExpanded(m->ViewNodeExpanded((*it)->data(0, Qt::UserRole).toInt()));
  // Still null when no node matches the focused index, which leaves the tree without a current
  // item.
  t->setCurrentItem(current);
}

}  // namespace qd4
