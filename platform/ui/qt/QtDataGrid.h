// TQtDataGrid: a dataset's records as a Qt table model, the data-aware grid of
// the window backend (a QTableView over it shows the table).
//
// The model follows a data source through a data link: a column per visible
// field (captioned with its display label, cells with the field's display
// text), a row per record, read again whenever the dataset opens, closes,
// changes or scrolls.  CurrentRow is the dataset's current record; picking a
// row (SetCurrentRow, or the view's current index when Attach wired it)
// moves the dataset there, as a click in the platform's grid does.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <vector>

class QTableView;

namespace qd4 {

class TDataSource;

class TQtDataGrid : public QAbstractTableModel {
 public:
  explicit TQtDataGrid(QObject* Parent = nullptr);
  ~TQtDataGrid() override;

  // The source must outlive the model, or be replaced (nullptr) before it goes.
  void SetDataSource(TDataSource* Source);
  TDataSource* DataSource() const;
  // -1 while the dataset is closed or empty.
  int CurrentRow() const { return FCurrent; }
  // Moves the dataset to the record of that row; a row outside does nothing.
  void SetCurrentRow(int Row);
  // Shows the model in the view and keeps the view's current row and the
  // dataset's current record together.
  void Attach(QTableView* View);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

 private:
  class TLink;
  friend class TLink;
  void Reload();

  std::unique_ptr<TLink> FLink;
  QStringList FCaptions;
  std::vector<Qt::Alignment> FAlignments;
  std::vector<QStringList> FRows;
  int FCurrent = -1;
  bool FLoading = false;
  QTableView* FView = nullptr;
};

}  // namespace qd4
