/*
 * Keeps a copy of a dataset's visible fields and records as text and serves it to Qt as a flat,
 * read-only table. Notifications from the data link end in Reload, which walks the whole dataset
 * and returns to the record it started from. In the other direction, a row picked in the view goes
 * through SetCurrentRow to the dataset, and FCurrent follows when the dataset reports the move.
 * FLoading is set during a full reload and keeps the two directions from setting each other off.
 */
#include "platform/ui/qt/QtDataGrid.h"

#include <QItemSelectionModel>
#include <QTableView>

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

namespace qd4 {

namespace {
QString Text(const UnicodeString& s) { return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size())); }
}  // namespace

// Passes the link's notifications on to its grid. A scroll also reloads, because that is how
// FCurrent learns of the new record.
class TQtDataGrid::TLink : public TDataLink {
 public:
  explicit TLink(TQtDataGrid* g) : FGrid(g) {}

 protected:
  void ActiveChanged() override { FGrid->Reload(); }
  void DataSetChanged() override { FGrid->Reload(); }
  void DataSetScrolled(int) override { FGrid->Reload(); }
  void RecordChanged(TField*) override { FGrid->Reload(); }
  void LayoutChanged() override { FGrid->Reload(); }

 private:
  TQtDataGrid* FGrid;
};

TQtDataGrid::TQtDataGrid(QObject* Parent) : QAbstractTableModel(Parent), FLink(std::make_unique<TLink>(this)) {}

// FLink is declared before the rows and so is destroyed after them. Detaching it here ends the
// notifications while the members Reload uses still exist.
TQtDataGrid::~TQtDataGrid() { FLink->SetDataSource(nullptr); }

void TQtDataGrid::SetDataSource(TDataSource* Source) {
  FLink->SetDataSource(Source);
  Reload();
}

TDataSource* TQtDataGrid::DataSource() const { return FLink->DataSource(); }

// Works in two ways. While the dataset is being edited or inserted into, at most the current row's
// texts are refreshed; otherwise the table is rebuilt inside a model reset.
void TQtDataGrid::Reload() {
  // The walk below moves the dataset, and selecting a row signals the view; neither may start
  // another reload.
  if (FLoading) return;
  TDataSet* editing = FLink->Active() ? FLink->DataSet() : nullptr;
  if (editing && editing->State() != dsBrowse && editing->Active()) {
    // A record being edited is not left: only its row shows the new values;
    // the whole table is read again once it is posted or cancelled.
    if (editing->State() == dsEdit && FCurrent >= 0) {
      // col advances only for visible fields, matching the columns: with the second of three
      // fields hidden, the third goes to column 1. The size test keeps the row's length as it was
      // when last read.
      QStringList& row = FRows[size_t(FCurrent)];
      int col = 0;
      for (int i = 0; i < editing->FieldCount() && col < row.size(); ++i)
        if (TField* f = editing->Fields()->Fields(i); f->Visible()) row[col++] = Text(f->DisplayText());
      emit dataChanged(index(FCurrent, 0), index(FCurrent, int(FCaptions.size()) - 1));
    }
    return;
  }
  FLoading = true;
  beginResetModel();
  FCaptions.clear();
  FAlignments.clear();
  FRows.clear();
  FCurrent = -1;
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  if (ds && ds->Active()) {
    std::vector<TField*> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
      if (TField* f = ds->Fields()->Fields(i); f->Visible()) {
        fields.push_back(f);
        FCaptions << Text(f->DisplayLabel());
        FAlignments.push_back(f->Alignment() == taRightJustify ? Qt::AlignRight | Qt::AlignVCenter
                              : f->Alignment() == taCenter     ? Qt::AlignCenter
                                                               : Qt::AlignLeft | Qt::AlignVCenter);
      }
    bool empty = ds->IsEmpty();
    TBookmark here = empty ? TBookmark() : ds->GetBookmark();
    // Keeps the controls linked to the dataset from following each step of the walk. Both ways out
    // of the try block enable them again.
    ds->DisableControls();
    try {
      for (ds->First(); !ds->Eof(); ds->Next()) {
        QStringList row;
        for (TField* f : fields) row << Text(f->DisplayText());
        // The row is not yet stored, so the number of rows so far is its index: with two rows
        // read, the match sets FCurrent to 2.
        if (!empty && ds->CompareBookmarks(here, ds->GetBookmark()) == 0) FCurrent = int(FRows.size());
        FRows.push_back(std::move(row));
      }
      if (!empty) ds->GotoBookmark(here);
    } catch (...) {
      // Ends the reset and clears FLoading before passing the exception on; otherwise later
      // reloads would return at once.
      ds->EnableControls();
      endResetModel();
      FLoading = false;
      throw;
    }
    ds->EnableControls();
  }
  endResetModel();
  // Has to follow endResetModel, since a reset invalidates the view's current index. FLoading is
  // still set, so the handler from Attach does not move the dataset.
  if (FView && FCurrent >= 0)
    FView->selectionModel()->setCurrentIndex(index(FCurrent, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FLoading = false;
}

void TQtDataGrid::SetCurrentRow(int Row) {
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  if (!ds || Row < 0 || Row >= int(FRows.size()) || Row == FCurrent) return;
  // The move is relative: from row 2 to row 5 is MoveBy(3). FCurrent is left alone here; Reload
  // sets it when the link reports the move.
  ds->MoveBy(Row - FCurrent);
}

void TQtDataGrid::Attach(QTableView* View) {
  FView = View;
  // setModel gives the view a new selection model, so the connection below must be made after it.
  View->setModel(this);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setSelectionMode(QAbstractItemView::SingleSelection);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
    if (!FLoading && i.isValid()) SetCurrentRow(i.row());
  });
  // The handler does run for this selection, but SetCurrentRow ignores a row equal to FCurrent.
  if (FCurrent >= 0)
    View->selectionModel()->setCurrentIndex(index(FCurrent, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A valid parent is a cell, and cells have no children in a flat table.
int TQtDataGrid::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(FRows.size()); }
int TQtDataGrid::columnCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(FCaptions.size()); }

QVariant TQtDataGrid::data(const QModelIndex& i, int role) const {
  if (!i.isValid() || i.row() >= int(FRows.size()) || i.column() >= int(FCaptions.size())) return {};
  if (role == Qt::DisplayRole) return FRows[size_t(i.row())][i.column()];
  if (role == Qt::TextAlignmentRole) return int(FAlignments[size_t(i.column())]);
  return {};
}

QVariant TQtDataGrid::headerData(int s, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Horizontal) return s >= 0 && s < int(FCaptions.size()) ? QVariant(FCaptions[s]) : QVariant();
  // The vertical header marks the dataset's current record and leaves the other rows blank.
  return s == FCurrent ? QVariant(QStringLiteral("▶")) : QVariant();
}

}  // namespace qd4
