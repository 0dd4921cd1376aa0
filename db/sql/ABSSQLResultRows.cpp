#include "db/sql/ABSSQLResultRows.h"

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypes.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

namespace {

// The links of the visible columns in result order.
std::vector<int32_t> VisibleLinks(const TABSAO& Root) {
  std::vector<int32_t> links = Root.ResultFieldsOrder();
  if (!links.empty()) return links;
  for (int32_t i = 0; i < Root.FieldCount(); ++i)
    if (!Root.FieldLink(i).IsHidden) links.push_back(i);
  return links;
}

}  // namespace

bool& SQLResultRowsReadRecords() {
  static bool on = true;
  return on;
}

bool& SQLResultRowsReadKeyViews() {
  static bool on = true;
  return on;
}

uint64_t& SQLResultRowsKeyViewReads() {
  static uint64_t n = 0;
  return n;
}

TABSSQLResultRows::TABSSQLResultRows(TABSSQLTable& Table) { Reset(Table); }

TABSSQLResultRows::TABSSQLResultRows(TABSAO& Root) { Reset(Root); }

void TABSSQLResultRows::Reset(TABSSQLTable& Table) {
  FTable = &Table;
  FRoot = nullptr;
  FCursor = nullptr;
  FRecord = nullptr;
  FOne = FOneEof = false;
  FColumns.clear();
  // The dataset reads a column other than a BLOB from its active record
  // through the cursor; the same read, without its layers, serves each
  // value here.  A BLOB goes through the dataset's stream.
  TABSCursor* c = Table.Handle();
  if (!SQLResultRowsReadRecords() || !c || !c->FVisibleFieldDefs) return;
  const TABSFieldDefs& defs = *c->FVisibleFieldDefs;
  const int32_t n = defs.Count();
  if (FStored.size() != size_t(n)) FStored.resize(size_t(n));  // as a rule the same columns again
  for (int32_t i = 0; i < n; ++i) {
    const TABSFieldDef& f = *defs[i];
    if (f.IsBLOB()) return;
    // As TABSCursor::GetFieldValue reads a visible column.
    FStored[size_t(i)] = {f.MemoryOffset, f.MemoryDataSize, f.FieldNoReference, f.BaseFieldType};
  }
  FCursor = c;
}

void TABSSQLResultRows::Reset(TABSAO& Root) {
  FTable = nullptr;
  FRoot = &Root;
  FCursor = nullptr;
  FRecord = nullptr;
  FOne = FOneEof = false;
  FColumns.clear();
  for (int32_t no : VisibleLinks(Root)) {
    const TABSFieldLink& l = Root.FieldLink(no);
    TColumn c;
    c.Link = no;
    c.Type = AdvancedToBaseFieldType(l.FieldType);
    c.DataSize = IsStringFieldType(c.Type) ? GetBaseFieldTypeDataSize(c.Type, l.FieldSize) : 0;
    FColumns.push_back(c);
  }
}

bool TABSSQLResultRows::CanStream(const TABSAO& Root) {
  for (int32_t no : VisibleLinks(Root)) {
    const TABSFieldLink& l = Root.FieldLink(no);
    if (IsBLOBFieldType(AdvancedToBaseFieldType(l.FieldType)) || l.FieldName.empty()) return false;
    // A column the result table cannot be made with (a text declared of no
    // size, as CAST(x AS VARCHAR(0)) gives) fails the copy; the stream must
    // not answer instead.
    switch (l.FieldType) {
      case aftChar:
      case aftString:
      case aftWideChar:
      case aftWideString:
      case aftGuid:
      case aftBytes:
      case aftVarBytes:
        if (l.FieldSize <= 0) return false;
        break;
      default: break;
    }
  }
  return true;
}

int32_t TABSSQLResultRows::ColumnCount() const {
  if (FCursor) return int32_t(FStored.size());
  return FTable ? FTable->VisibleFieldCount() : int32_t(FColumns.size());
}

void TABSSQLResultRows::First() {
  FRecord = nullptr;
  FOne = false;
  if (FCursor && SQLResultRowsReadKeyViews()) {
    // A view of one record at most is read as that record: the dataset's
    // steps would walk the bitmap to it and on past it.
    const int32_t r = FCursor->ReadKeyView();
    if (r >= 0) {
      ++SQLResultRowsKeyViewReads();
      FOne = true;
      FOneEof = r == 0;
      if (r > 0) FRecord = FCursor->FKeyViewRecord.data();
      return;
    }
  }
  FTable ? FTable->First() : FRoot->First();
}
void TABSSQLResultRows::Next() {
  if (FOne) {
    FOneEof = true;
    return;
  }
  FRecord = nullptr;
  FTable ? FTable->Next() : FRoot->Next();
}
bool TABSSQLResultRows::Eof() {
  if (FOne) return FOneEof;
  return FTable ? FTable->Eof() : FRoot->GetEof();
}

const uint8_t* TABSSQLResultRows::Record() {
  if (!FCursor) return nullptr;
  if (!FRecord && !FOne) {
    FRecord = FTable->CurrentRecord();
    FCursor->FCurrentRecordBuffer = const_cast<uint8_t*>(FRecord);  // as the dataset leaves it
  }
  return FRecord;
}

void TABSSQLResultRows::GetValue(TABSVariant& Value, int32_t Column) {
  if (FCursor) {
    FCursor->GetFieldValue(Value, Column, false, Record());
    return;
  }
  if (FTable) {
    FTable->GetFieldValue(Value, Column, false);
    return;
  }
  const TColumn& c = FColumns[size_t(Column)];
  FRoot->GetFieldValue(Value, c.Link, true, false);
  if (Value.IsNull()) {
    Value.Clear(bftUnknown);  // as a stored NULL reads
    return;
  }
  // As the copy stores it (TABSCursor::SetFieldValue): cast to the
  // column's type; a text must fit its column's room.
  Value.Cast(c.Type);
  if (c.DataSize > 0 && Value.DataSize() > c.DataSize) throw EABSException(ABSErr::BufferSizeExceeded);
}

}  // namespace qd4
