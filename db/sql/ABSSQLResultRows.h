// TABSSQLResultRows: the rows of a query's result read once in order, from
// its result table or, when the rows stream (TABSSQLProcessor's
// StreamedResults), through the root operator of its tree; either way each
// value is what the result table holds: of the column's stored type, and a
// text too long for its column fails as its copy would (BufferSizeExceeded).
//
// Streaming is for a caller that reads each result whole, forwards, before
// the next statement: no record count, bookmark, going back or RecNo.
//
// Rows read from their table's record buffers (StoredColumns) also tell
// where each column lies in the record, so a reader can take the bytes as
// they lie instead of a value per column.
#pragma once

#include <cstdint>
#include <vector>

#include "db/core/ABSVariant.h"

namespace qd4 {

class TABSAO;
class TABSCursor;
class TABSSQLTable;

// Whether a result table without BLOB columns is read from its current
// record's buffer through its cursor rather than through the dataset's
// field access (the same values; tests compare the two).  On by default.
bool& SQLResultRowsReadRecords();
// Whether a view of one record at most (a unique key's) is read as that
// record rather than stepped through (tests compare the two).  On by default.
bool& SQLResultRowsReadKeyViews();
// Results read so (for tests).
uint64_t& SQLResultRowsKeyViewReads();

class TABSSQLResultRows {
 public:
  // Where a column's value lies in a record buffer: Size bytes from Offset,
  // of Type, NULL when the record's null bit NullBit is set.  The bytes are
  // the value GetValue gives.
  struct TStoredColumn {
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t NullBit = 0;
    TABSBaseFieldType Type = bftUnknown;
  };

  // Reads nothing until Reset.
  TABSSQLResultRows() = default;
  // The result table (read through its visible columns) or the streamed
  // root; neither is owned.
  explicit TABSSQLResultRows(TABSSQLTable& Table);
  explicit TABSSQLResultRows(TABSAO& Root);
  // Reads Table or Root from now on; the room of the columns' descriptions
  // is kept, so a reader of one result after another allocates nothing.
  void Reset(TABSSQLTable& Table);
  void Reset(TABSAO& Root);

  int32_t ColumnCount() const;
  // When the rows are read from their table's record buffers, the visible
  // columns' places (ColumnCount of them, valid until the next Reset), and
  // the current row's buffer (not at Eof; valid until the row moves).
  // nullptr otherwise.
  const TStoredColumn* StoredColumns() const { return FCursor ? FStored.data() : nullptr; }
  const uint8_t* Record();
  void First();
  void Next();
  bool Eof();
  // Column (from 0) of the current row.
  void GetValue(TABSVariant& Value, int32_t Column);

  // Whether a root's result may stream to a reader of this kind: no visible
  // column is a BLOB (a copy would hold it in a BLOB stream) nor one the
  // copy could not be made with.
  static bool CanStream(const TABSAO& Root);

 private:
  struct TColumn {
    int32_t Link = -1;
    TABSBaseFieldType Type = bftUnknown;
    int32_t DataSize = 0;  // the stored text's room, terminator included
  };
  TABSSQLTable* FTable = nullptr;
  TABSCursor* FCursor = nullptr;     // FTable's, when its rows are read from the record buffer
  const uint8_t* FRecord = nullptr;  // the current row's buffer once asked for
  // FCursor's view read as its one record at most (TABSCursor::ReadKeyView)
  // rather than stepped through the dataset; FOneEof past that record.
  bool FOne = false;
  bool FOneEof = false;
  TABSAO* FRoot = nullptr;
  std::vector<TColumn> FColumns;
  std::vector<TStoredColumn> FStored;  // FCursor's visible columns
};

}  // namespace qd4
