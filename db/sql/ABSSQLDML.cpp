#include "db/sql/ABSSQLDML.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "db/core/ABSSQLTypes.h"
#include "db/sql/ABSCursorBufferScope.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLSelect.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

void AssignZEVVariantToField(const TABSVariant* Value, TField& Field) {
  if (!Value) throw EABSException(ABSErr::ValueIsNullAssignZEVVariantToField);
  if (Value->IsNull()) {
    Field.Clear();
    return;
  }
  switch (Field.DataType()) {
    case ftInteger: Field.SetAsInteger(Value->AsInteger()); break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
      const TABSBaseFieldType t = Value->DataType();
      Field.SetAsDateTime(t == bftDate ? Value->AsTDate() : t == bftTime ? Value->AsTTime() : Value->AsTDateTime());
      break;
    }
    case ftLargeint: Field.SetAsLargeInt(Value->AsInt64()); break;
    case ftBlob:
    case ftGraphic:
    case ftMemo:
    case ftFmtMemo:
      if (Value->IsWideStringDataType()) Field.SetAsWideString(Value->AsWideString());
      else if (Value->IsStringDataType()) Field.SetAsString(Value->AsWideString());
      else Field.SetAsAnsiString(AnsiString(reinterpret_cast<const char*>(Value->pData()), size_t(Value->DataSize())));
      break;
    default: Field.SetAsVariant(Value->AsVariant()); break;
  }
}

namespace {

// A finished change lets go of its selection's tables (its view of the
// rows found), which would keep another session from taking them
// exclusively until the next statement.
struct TSelectionFreed {
  TABSSQLSelect& S;
  ~TSelectionFreed() { S.FreeTree(); }
};

// So do the subqueries of the values UPDATE sets, which keep their last
// run's statement.
struct TValuesFreed {
  TABSSQLUpdate& U;
  ~TValuesFreed() {
    for (const auto& v : U.FieldValues)
      if (v) TABSExprNodeSubquery::FreeStatements(v->RootNode());
    if (U.FieldValuesSubqueryExpr) TABSExprNodeSubquery::FreeStatements(U.FieldValuesSubqueryExpr->RootNode());
  }
};

// Refuses a statement whose rows would be found in a copy instead of the table.
void RequireLiveView(TABSSQLSelect& Select, const UnicodeString& Statement) {
  const bool oneTable = Select.FromTables.size() == 1 && Select.FromTables[0]->TableType == attTable;
  if (!oneTable || !Select.RootIsTable() || !Select.GetResultDataset())
    throw EABSException(ABSErr::NeedsSelectionOfOneStoredTable, {Statement});
}

// The table-data lock of a cursor, released on every path.
struct TTableDataLock {
  TABSCursor* C;
  explicit TTableDataLock(TABSCursor* Cursor) : C(Cursor) { C->LockTableData(); }
  ~TTableDataLock() { C->UnlockTableData(); }
  TTableDataLock(const TTableDataLock&) = delete;
  TTableDataLock& operator=(const TTableDataLock&) = delete;
};

// The write locks of UPDATE and DELETE outside a transaction: the table's
// read-write lock, waited for with the table-data lock let go between tries
// (so the session holding it can finish), and the exclusive-insert lock
// tried once.
struct TWriteLocks {
  TABSCursor* C;
  bool RW = false;
  bool XIRW = false;
  explicit TWriteLocks(TABSCursor* Cursor) : C(Cursor) {}
  ~TWriteLocks() { Release(); }
  TWriteLocks(const TWriteLocks&) = delete;
  TWriteLocks& operator=(const TWriteLocks&) = delete;
  void Take() {
    const TABSSQLLockRetry retry = SQLWriteLockRetry();
    for (int32_t i = 0; i < retry.Tries && !RW; ++i) {
      RW = C->LockTable(ltRW, 1, 0, true);
      if (RW) break;
      C->UnlockTableData();
      std::this_thread::sleep_for(std::chrono::milliseconds(retry.DelayMS));
      C->LockTableData();
    }
    if (!RW) throw EABSException(ABSErr::TableIsLockedTake);
    XIRW = C->LockTable(ltXIRW, 1, 0, false);
  }
  void Release() {
    if (XIRW) C->UnlockTable(ltXIRW, true);
    if (RW) C->UnlockTable(ltRW, true);
    XIRW = RW = false;
  }
};

// The dataset of the selection's own table, for a change written through
// it, when its view is one the change can let go of while it writes: a
// filter over the table in record order (no index, range or DISTINCT, no
// filter of the dataset's own); nil otherwise.
TDataSet* SharedChangeDataSet(TABSSQLTable& Result) {
  const TABSCursor* c = Result.Handle();
  if (!c || c->FIndexID != -1 || c->IsRangeApplied() || c->IsDistinctApplied() || c->FFilterExpression ||
      c->FilterRecord)
    return nullptr;
  // The dataset moves from here on: a walk of the table ends on its row.
  Result.SetForwardWalk(false);
  return SQLComponents().DataSetOf(Result);
}

// While it lives, a cursor shows its whole table: the SQL filter is let go
// (and given back after) and the bitmap of the view dropped, so the rows
// changed are neither tested against the view nor kept in it.  A later
// read of the view finds the rows anew.
struct TViewLetGo {
  TABSCursor* C;
  TABSExpression* Filter;
  explicit TViewLetGo(TABSCursor* Cursor) : C(Cursor), Filter(Cursor ? Cursor->FSQLFilterExpression : nullptr) {
    if (!C) return;
    C->FSQLFilterExpression = nullptr;
    C->DisableRecordBitmap();
  }
  ~TViewLetGo() {
    if (C) C->FSQLFilterExpression = Filter;
  }
  TViewLetGo(const TViewLetGo&) = delete;
  TViewLetGo& operator=(const TViewLetGo&) = delete;
};

// A second table component on the table a live result shows, open.
std::unique_ptr<TABSSQLDataTable> OpenSameTable(TABSSQLTable& Result) {
  std::unique_ptr<TABSSQLDataTable> t = SQLComponents().CreateDataTable();
  t->SetSessionName(Result.SessionName());
  t->SetDatabaseName(Result.DatabaseName());
  t->SetTableName(Result.TableName());
  if (Result.InMemory()) t->SetInMemory(true);
  t->DataSet().Open();
  return t;
}

std::vector<std::vector<uint8_t>> Bookmarks(TABSSQLTable& Result) {
  std::vector<std::vector<uint8_t>> marks;
  for (Result.First(); !Result.Eof(); Result.Next()) marks.push_back(Result.GetBookmark());
  return marks;
}

// Cancel of a failed edit; its own failure must not hide the first one.
void CancelQuietly(TDataSet& D) {
  try {
    D.Cancel();
  } catch (const Exception&) {
  }
}

// A record buffer of a cursor, returned to it on every path.
struct TRowBuffer {
  TABSCursor* C;
  uint8_t* B;
  explicit TRowBuffer(TABSCursor* Cursor) : C(Cursor), B(Cursor->AllocateRecordBuffer()) {}
  ~TRowBuffer() { C->FreeRecordBuffer(B); }
  TRowBuffer(const TRowBuffer&) = delete;
  TRowBuffer& operator=(const TRowBuffer&) = delete;
};

constexpr TTokenTypes kColumnTokens = kNameTokens | TokenTypeBit(tktParameter);

// --- rows changed through the engine cursor ---

// The record ids of the rows a live result shows, in its order: its cursor
// walked as its dataset's First and Next walk it, into a buffer of our own.
std::vector<TABSPageItemID> RecordIDs(TABSSQLTable& Result) {
  TABSCursor* c = Result.Handle();
  std::vector<TABSPageItemID> ids;
  // In record order a current bitmap is the view: its bits are the ids,
  // no record read.
  if (const TABSRecordBitmap* bm = c->FRecordBitmap.get();
      bm && c->FIndexID == -1 && bm->Active() && !bm->IndexBased() && !bm->Outdated()) {
    bm->AppendRecordIDs(ids);
    return ids;
  }
  TRowBuffer buf(c);
  TABSCursorBufferScope use(c, buf.B);
  c->InternalFirst();
  while (c->GetRecordBuffer(grmNext) == grrOK) ids.push_back(c->CurrentRecordID);
  return ids;
}

// The dataset's bookmark of a record id.
std::vector<uint8_t> BookmarkOf(const TABSPageItemID& Id) {
  std::vector<uint8_t> mark(kBookmarkSize, 0);
  std::memcpy(mark.data(), &Id, sizeof Id);
  return mark;
}

// Record Id of Cursor read into Buffer with its bookmark, as the dataset's
// move to its bookmark reads it; false when it is not there.
bool ReadRecord(TABSCursor* Cursor, const TABSPageItemID& Id, uint8_t* Buffer) {
  Cursor->CurrentRecordID = Id;
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  TABSCursorBufferScope use(Cursor, Buffer);
  if (Cursor->GetRecordBuffer(grmCurrent) != grrOK) return false;
  uint8_t* mark = Buffer + Cursor->FBookmarkOffset;
  std::memcpy(mark, &Cursor->CurrentRecordID, sizeof(TABSPageItemID));
  mark[sizeof(TABSPageItemID)] = 0;  // the dataset's flag of a record read
  return true;
}

// The failure of the cursor's last edit operation raised as the dataset
// raises it.
void CheckCursor(TABSCursor* Cursor) {
  if (Cursor->FErrorCode != 0) SQLComponents().RaiseEngineError(Cursor->FErrorCode, Cursor->FErrorMessage);
}

// Cancels the cursor's edit or insert of Buffer, as the dataset's Cancel
// does after a failed post; its own failure must not hide the first one.
void CancelCursorQuietly(TABSCursor* Cursor, uint8_t* Buffer, bool Inserting) {
  try {
    TABSCursorBufferScope use(Cursor, Buffer);
    Cursor->InternalCancel(Inserting);
  } catch (const Exception&) {
  }
}

// After a post: a post the engine refused is cancelled and its failure
// raised as the dataset raises it.
void CheckPostOrCancel(TABSCursor* Cursor, uint8_t* Buffer, bool Inserting) {
  if (Cursor->FErrorCode == 0) return;
  const int32_t code = Cursor->FErrorCode;
  const UnicodeString message = Cursor->FErrorMessage;
  CancelCursorQuietly(Cursor, Buffer, Inserting);
  SQLComponents().RaiseEngineError(code, message);
}

// A column of the target table the cursor writes itself: its visible
// number and definition.
struct TCursorColumn {
  int32_t No = -1;
  const TABSFieldDef* Def = nullptr;
};

// The cursor column of Field when a value can be stored into it without
// the dataset: a data field, writable, of a type whose values are stored
// below as the field would store them.
bool CursorColumnOf(const TABSCursor* Cursor, const TField& Field, TCursorColumn& Column) {
  if (Field.FieldKind() != fkData || Field.ReadOnly() || Field.Required()) return false;
  const TABSFieldDefs& defs = *Cursor->FVisibleFieldDefs;
  const int32_t no = Field.FieldNo() - 1;
  if (no < 0 || no >= defs.Count() || !AnsiSameText(defs[no]->Name(), Field.FieldName())) return false;
  const TABSFieldDef& d = *defs[no];
  if (d.IsAutoinc()) return false;
  const TABSBaseFieldType t = d.BaseFieldType;
  if (!IsIntegerFieldType(t) && t != bftDouble && t != bftDate && t != bftVarchar) return false;
  Column.No = no;
  Column.Def = &d;
  return true;
}

// Whether V is stored into the column as the dataset field would store it
// (the field's conversions are then the identity): NULL; an integer that
// fits an integer column; a float, a date of a column of its type; an
// ASCII text that fits a text column.
bool StoresAsTheFieldWould(const TABSVariant& V, const TCursorColumn& Column) {
  if (V.IsNull()) return true;
  const TABSBaseFieldType t = Column.Def->BaseFieldType, vt = V.DataType();
  if (IsIntegerFieldType(t)) return IsIntegerFieldType(vt) && IntegerFits(V.AsInt64(), t);
  if (t != vt) return false;
  if (t != bftVarchar) return true;
  const char* p = reinterpret_cast<const char*>(V.pData());
  int32_t n = 0;
  while (n < V.DataSize() && p[n]) {
    if (static_cast<unsigned char>(p[n]) >= 0x80) return false;
    ++n;
  }
  return n < Column.Def->MemoryDataSize;
}

// Stores V (qualified by StoresAsTheFieldWould) into the column of Buffer.
void StoreValue(const TABSCursor* Cursor, const TABSVariant& V, const TCursorColumn& Column, uint8_t* Buffer) {
  const TABSFieldDef& d = *Column.Def;
  if (!V.IsNull() && V.DataType() == d.BaseFieldType && d.BaseFieldType != bftVarchar &&
      V.DataSize() <= d.MemoryDataSize) {
    // A fixed value of the column's own type: its bytes, as the cursor's
    // SetFieldValue writes them.
    SetFieldNull(Buffer, d.FieldNoReference, false);
    uint8_t* p = Buffer + d.MemoryOffset;
    std::memset(p, 0, size_t(d.MemoryDataSize));
    std::memcpy(p, V.pData(), size_t(V.DataSize()));
    return;
  }
  TABSVariant v;
  if (!V.IsNull() && V.DataType() == bftVarchar) {
    // A text read from a column holds the column's whole room: only the
    // characters up to the terminator move.
    const char* p = reinterpret_cast<const char*>(V.pData());
    v.SetAsAnsiString(AnsiStringView(p, size_t(std::find(p, p + V.DataSize(), '\0') - p)));
  } else {
    v.Assign(V, true);
  }
  Cursor->SetFieldValue(v, Column.No, false, Buffer);
}

// An integer computed in place (TryGetInteger) into an integer column of
// Buffer when it fits, as StoreValue stores the value it stands for; false,
// nothing written, otherwise.
bool StoreInteger(int64_t V, const TCursorColumn& Column, uint8_t* Buffer) {
  const TABSFieldDef& d = *Column.Def;
  const TABSBaseFieldType t = d.BaseFieldType;
  if (!IsIntegerFieldType(t) || !IntegerFits(V, t)) return false;
  uint8_t* p = Buffer + d.MemoryOffset;
  auto put = [&](auto Narrow) {
    if (d.MemoryDataSize < int32_t(sizeof Narrow)) return false;
    std::memset(p, 0, size_t(d.MemoryDataSize));
    std::memcpy(p, &Narrow, sizeof Narrow);
    SetFieldNull(Buffer, d.FieldNoReference, false);
    return true;
  };
  switch (t) {
    case bftSignedInt8: return put(int8_t(V));
    case bftSignedInt16: return put(int16_t(V));
    case bftSignedInt32: return put(int32_t(V));
    case bftSignedInt64: return put(V);
    case bftUnsignedInt8: return put(uint8_t(V));
    case bftUnsignedInt16: return put(uint16_t(V));
    case bftUnsignedInt32: return put(uint32_t(V));
    default: return false;
  }
}

// A new record of Cursor in Buffer, with its defaults, filled by Fill and
// posted, as the dataset's Append and Post make it; a post the engine
// refused is cancelled and raised as the dataset raises it.
template <class TFill>
void PostNewRecord(TABSCursor* Cursor, uint8_t* Buffer, TFill&& Fill) {
  std::memset(Buffer, 0, size_t(Cursor->FRecordBufferSize));
  Cursor->InternalInitRecord(Buffer, true);
  Buffer[Cursor->FBookmarkOffset + sizeof(TABSPageItemID)] = kBookmarkFlagInserted;
  {
    TABSCursorBufferScope use(Cursor, Buffer);
    Cursor->InternalInsert();
  }
  CheckCursor(Cursor);
  try {
    Fill(Buffer);
    TABSCursorBufferScope use(Cursor, Buffer);
    Cursor->InternalPost(true);
  } catch (...) {
    CancelCursorQuietly(Cursor, Buffer, true);
    throw;
  }
  CheckPostOrCancel(Cursor, Buffer, true);
}

// Whether any field of the dataset must have a value (its check is the
// dataset's, on post).
bool HasRequiredField(TDataSet& D) {
  for (int32_t i = 0; i < D.FieldCount(); ++i)
    if (D.Fields()->Fields(i)->Required()) return true;
  return false;
}

}  // namespace

bool& SQLChangesThroughCursor() {
  static bool on = true;
  return on;
}

// --- INSERT ---

TABSSQLInsert::TABSSQLInsert(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) : TABSSQLCommand(Lexer, Query) {}
TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::Parse() {
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandSQLInsertParse);
  if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLParse);
  if (!IsRW(rwINTO)) FailExpected(ABSErr::TokenExpectedButFoundSQLInsertParse, u"INTO");
  NextToken();
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParse);
  if (IsRW(rwMEMORY)) {
    IntoMemory = true;
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedSQLInsertParse);
  }
  TableName = NameOfToken();
  if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLSQLInsertParse);
  if (Is(tktDot)) {
    NextToken();
    if (!IsIn(kTableNameTokens & ~TokenTypeBit(tktReservedWord))) Fail(ABSErr::TableNameExpectedSQLDMLSQLInsertParse);
    DatabaseFileName = TableName;
    TableName = NameOfToken();
    if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLSQLInsertParse);
  }
  if (IsRW(rwPASSWORD)) {
    NextToken();
    if (!Is(tktQuotedString) && !Is(tktParameter)) Fail(ABSErr::QuotedPasswordExpectedParse);
    Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
    if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLSQLDMLSQLInsertParse);
  }
  if (Is(tktLeftParenthesis)) {
    TToken next;
    LLex->LookNextToken(next);
    if (IsReservedWord(next, rwSELECT)) {
      NextToken();
      ParseSelect(true);
      if (!Is(tktRightParenthesis)) FailAt(ABSErr::MissingSymbolAtLineSubquery);
      NextToken();
    } else {
      ParseColumnList();
    }
  }
  if (!InternalSelecter) {
    if (AtEnd()) FailAt(ABSErr::UnexpectedEndOfSQLSQLDMLParse2);
    if (IsRW(rwVALUES)) {
      ParseValues();
    } else if (IsRW(rwSELECT)) {
      ParseSelect(false);
    } else if (Is(tktLeftParenthesis)) {
      NextToken();
      ParseSelect(true);
      if (Is(tktRightParenthesis)) NextToken();
    } else {
      FailAt(ABSErr::UnexpectedEndOfSQLSQLDMLParse2);
    }
  }
  if (!AtEnd()) Fail(ABSErr::EndOfSQLCommandParse);
}

void TABSSQLInsert::ParseColumnList() {
  NextToken();
  for (;;) {
    if (!IsIn(kColumnTokens)) Fail(ABSErr::FieldNameExpectedParseColumnList);
    FieldNames.Add(NameOfToken());
    NextToken();
    if (Is(tktRightParenthesis)) break;
    if (!Is(tktComma)) Fail(ABSErr::OrSymbolExpectedParseColumnList);
    NextToken();
  }
  NextToken();
}

void TABSSQLInsert::ParseValues() {
  NextToken();
  if (!Is(tktLeftParenthesis)) Fail(ABSErr::SymbolExpectedButFoundParseValues);
  // The lexer's position leads; Token is read from it only where a value
  // needs the general parse or an error names it, since a long list of
  // literals would otherwise copy each token twice.
  auto typeAt = [&](int32_t No) {
    const TSQLCommand& c = LLex->Commands[size_t(LLex->CurrentCommandNo)];
    return No >= 0 && No < c.NumTokens() ? c.Tokens[size_t(No)].TokenType : tktNone;
  };
  auto step = [&] { LLex->SetCurrentTokenNo(LLex->GetCurrentTokenNo() + 1); };
  TABSVariant literal;
  // A literal's bytes are linked, never copied, on each run: the pool holds
  // a value's room from the start, so an empty value has an address too.
  if (LiteralBytes.empty()) LiteralBytes.resize(8);
  for (;;) {
    const int32_t rowAt = LLex->GetCurrentTokenNo();
    step();
    std::vector<TValue> row;
    if (!FieldValues.empty()) row.reserve(FieldValues.back().size());
    for (;;) {
      TValue& cell = row.emplace_back();
      if (TABSSQLExpression::ReadLiteralValue(*LLex, literal)) {
        cell.Type = literal.DataType();
        cell.Null = literal.IsNull();
        if (!cell.Null) {
          cell.Size = literal.DataSize();
          // Each value at a multiple of 8, as a variant's own block is:
          // its readers load wide characters and numbers in place.
          LiteralBytes.resize((LiteralBytes.size() + 7) & ~size_t(7));
          cell.Offset = LiteralBytes.size();
          LiteralBytes.insert(LiteralBytes.end(), literal.pData(), literal.pData() + literal.DataSize());
        }
      } else {
        auto e = std::make_unique<TABSSQLExpression>();
        ReadToken();
        const TToken at = Token;
        e->SetQuery(LQuery);
        if (!AtEnd() && !Is(tktComma) && !Is(tktRightParenthesis)) e->ParseForValueExpression(*LLex);
        if (e->IsEmpty()) {
          Token = at;
          Fail(ABSErr::ErrorParsingParameterAtParseValues);
        }
        cell.Expression = std::move(e);
      }
      const TTokenType next = typeAt(LLex->GetCurrentTokenNo());
      if (next == tktComma) {
        step();
        continue;
      }
      if (next != tktRightParenthesis) {
        ReadToken();
        Fail(ABSErr::OrSymbolExpectedParseColumnList);
      }
      step();
      break;
    }
    // Every row, not only the first, must fit the column list it is mapped by.
    if (FieldNames.Count() > 0 && int32_t(row.size()) != FieldNames.Count()) {
      const TToken& r = LLex->Commands[size_t(LLex->CurrentCommandNo)].Tokens[size_t(rowAt)];
      throw EABSException(ABSErr::NumberOfFieldNamesDoesNot,
                          {FieldNames.Count(), int32_t(row.size()), r.LineNum, r.ColumnNum});
    }
    FieldValues.push_back(std::move(row));
    if (typeAt(LLex->GetCurrentTokenNo()) != tktComma) break;
    step();
    if (typeAt(LLex->GetCurrentTokenNo()) != tktLeftParenthesis) {
      ReadToken();
      Fail(ABSErr::SymbolExpectedButFoundParseValues);
    }
  }
  ReadToken();
}

void TABSSQLInsert::ParseSelect(bool) {
  if (!IsRW(rwSELECT)) FailExpected(ABSErr::TokenExpectedButFoundParseSelect, u"SELECT");
  int32_t selects = 0;
  for (const TToken& t : LLex->Commands[size_t(LLex->CurrentCommandNo)].Tokens)
    selects += t.TokenType == tktReservedWord && t.ReservedWord == rwSELECT ? 1 : 0;
  FOneSelect = selects == 1;
  InternalSelecter = MakeSQLCommand<TABSSQLSelect>(*LLex, LQuery);
  ReadToken();
}

void TABSSQLInsert::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateTableComponent(Query, DatabaseFileName, IntoMemory, Password, TableName);
  t.Table->DataSet().Open();
  if (InternalSelecter) InsertSelected(Query, IsRoot, ReadOnly, *t.Table);
  else InsertValues(*t.Table);
  t.Table->DataSet().Close();
}

const TABSVariant* TABSSQLInsert::ValueOf(TValue& Cell, TABSVariant& Room) const {
  if (Cell.Expression) return Cell.Expression->GetValue(true);
  if (Cell.Null) Room.Clear(Cell.Type);
  else Room.SetData(LiteralBytes.data() + Cell.Offset, Cell.Size, Cell.Type, false);
  return &Room;
}

void TABSSQLInsert::InsertValues(TABSSQLDataTable& Target) {
  TDataSet& ds = Target.DataSet();
  TABSCursor* c = Target.Handle();
  // The target columns in the statement's order, and how many of them from
  // the first the cursor can write itself: a row of no more values goes
  // through the cursor when its values allow.  Each row is posted alone,
  // as the dataset posts it, so the rows before a failure stay.
  std::vector<TCursorColumn> columns;
  size_t throughCursor = 0;
  if (SQLChangesThroughCursor() && c && ds.CanModify() && !HasRequiredField(ds)) {
    const int32_t n = FieldNames.Count() > 0 ? FieldNames.Count() : ds.FieldCount();
    columns.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      const TField* f = FieldNames.Count() > 0 ? ds.FindField(FieldNames.Strings(i)) : ds.Fields()->Fields(i);
      if (!f || !CursorColumnOf(c, *f, columns[size_t(i)])) break;
      throughCursor = size_t(i) + 1;
    }
  }
  std::unique_ptr<TRowBuffer> record;
  if (throughCursor > 0) record = std::make_unique<TRowBuffer>(c);
  std::vector<const TABSVariant*> values;
  std::vector<TABSVariant> rooms(std::max<size_t>(throughCursor, 1));
  for (auto& row : FieldValues) {
    if (FieldNames.Count() == 0 && int32_t(row.size()) > ds.FieldCount())
      throw EABSException(ABSErr::NumberOfFieldValues, {int32_t(row.size()), ds.FieldCount(), TableName});
    if (row.size() <= throughCursor) {
      values.clear();
      for (size_t i = 0; i < row.size(); ++i) {
        const TABSVariant* v = ValueOf(row[i], rooms[i]);
        if (!v || !StoresAsTheFieldWould(*v, columns[i])) break;
        values.push_back(v);
      }
      if (values.size() == row.size()) {
        PostNewRecord(c, record->B, [&](uint8_t* B) {
          for (size_t i = 0; i < values.size(); ++i) StoreValue(c, *values[i], columns[i], B);
        });
        ++RowsAffected;
        continue;
      }
    }
    ds.Append();
    try {
      for (size_t i = 0; i < row.size(); ++i) {
        TField* f =
            FieldNames.Count() > 0 ? ds.FieldByName(FieldNames.Strings(int32_t(i))) : ds.Fields()->Fields(int(i));
        const TABSVariant* v = ValueOf(row[i], rooms[0]);
        if (!v)
          throw EABSException(
              ABSErr::ParameterValueUndefined,
              {f->FieldName(), AdvancedFieldTypeToSQLName(FieldTypeToAdvancedFieldType(f->DataType()))});
        AssignZEVVariantToField(v, *f);
      }
      ds.Post();
    } catch (...) {
      CancelQuietly(ds);
      throw;
    }
    ++RowsAffected;
  }
}

namespace {

// The rows of a selection appended to an INSERT's target: each through the
// target's cursor where its values allow, else the dataset's way.
struct TSelectedRowsInsert {
  TDataSet& Src;
  TABSCursor* Sc;  // the source's cursor; nil when it has none
  TDataSet& Ds;
  TABSCursor* C;  // the target's
  const std::vector<TField*>& To;
  const int32_t Columns;
  // The target columns the cursor can write itself, when every one can.
  std::vector<TCursorColumn> TargetColumns;
  bool ThroughCursor;
  TRowBuffer Record;
  std::vector<TABSVariant> Values;
  // The source columns moved byte for byte: of the target column's fixed
  // type and room, which GetFieldValue and StoreValue would move unchanged.
  std::vector<const TABSFieldDef*> Copied;

  TSelectedRowsInsert(TDataSet& Source, TABSCursor* SourceCursor, TDataSet& Into, TABSCursor* Cursor,
                      const std::vector<TField*>& Fields);
  // Every row of the source appended, each one counted in RowsAffected.
  void AppendAll(int32_t& RowsAffected);
  // The current source row appended through the cursor: false, nothing
  // done, when a value is not one the cursor stores as the field would.
  // The values are read from the source cursor's current record.
  bool AppendThroughCursor();
  // The current source row appended the dataset's way.
  void AppendThroughDataSet();
};

TSelectedRowsInsert::TSelectedRowsInsert(TDataSet& Source, TABSCursor* SourceCursor, TDataSet& Into, TABSCursor* Cursor,
                                         const std::vector<TField*>& Fields)
    : Src(Source),
      Sc(SourceCursor),
      Ds(Into),
      C(Cursor),
      To(Fields),
      Columns(int32_t(Fields.size())),
      TargetColumns(Fields.size()),
      ThroughCursor(SQLChangesThroughCursor() && Into.CanModify() && !HasRequiredField(Into)),
      Record(Cursor),
      Values(Fields.size()),
      Copied(Fields.size(), nullptr) {
  for (int32_t i = 0; ThroughCursor && i < Columns; ++i)
    ThroughCursor = CursorColumnOf(C, *To[size_t(i)], TargetColumns[size_t(i)]);
  for (int32_t i = 0; ThroughCursor && Sc && i < Columns && i < Sc->FVisibleFieldDefs->Count(); ++i) {
    const TABSFieldDef* from = (*Sc->FVisibleFieldDefs)[i];
    const TABSFieldDef& into = *TargetColumns[size_t(i)].Def;
    const TABSBaseFieldType t = into.BaseFieldType;
    if (from->BaseFieldType == t && from->MemoryDataSize == into.MemoryDataSize && t != bftVarchar)
      Copied[size_t(i)] = from;
  }
}

void TSelectedRowsInsert::AppendAll(int32_t& RowsAffected) {
  if (!ThroughCursor || !Sc) {
    for (Src.First(); !Src.Eof(); Src.Next()) {
      AppendThroughDataSet();
      ++RowsAffected;
    }
    return;
  }
  // The source walked through its cursor as its dataset's First and Next
  // walk it, into a buffer of our own; a row that goes the dataset's way
  // moves the dataset there first.
  TRowBuffer source(Sc);
  TABSCursorBufferScope use(Sc, source.B);
  Sc->InternalFirst();
  while (Sc->GetRecordBuffer(grmNext) == grrOK) {
    if (!AppendThroughCursor()) {
      const TABSPageItemID id = Sc->CurrentRecordID;
      Src.GotoBookmark(BookmarkOf(id));
      AppendThroughDataSet();
      Sc->CurrentRecordID = id;
      Sc->FirstPosition = false;
      Sc->LastPosition = false;
      Sc->FCurrentRecordBuffer = source.B;
    }
    ++RowsAffected;
  }
}

bool TSelectedRowsInsert::AppendThroughCursor() {
  for (int32_t i = 0; i < Columns; ++i) {
    if (Copied[size_t(i)]) continue;
    Sc->GetFieldValue(Values[size_t(i)], i, false);
    if (!StoresAsTheFieldWould(Values[size_t(i)], TargetColumns[size_t(i)])) return false;
  }
  PostNewRecord(C, Record.B, [&](uint8_t* B) {
    for (int32_t i = 0; i < Columns; ++i)
      if (const TABSFieldDef* from = Copied[size_t(i)]) {
        const TABSFieldDef& into = *TargetColumns[size_t(i)].Def;
        const bool null = IsFieldNull(Sc->FCurrentRecordBuffer, from->FieldNoReference);
        SetFieldNull(B, into.FieldNoReference, null);
        if (!null)
          std::memcpy(B + into.MemoryOffset, Sc->FCurrentRecordBuffer + from->MemoryOffset,
                      size_t(into.MemoryDataSize));
      } else {
        StoreValue(C, Values[size_t(i)], TargetColumns[size_t(i)], B);
      }
  });
  return true;
}

void TSelectedRowsInsert::AppendThroughDataSet() {
  Ds.Append();
  try {
    for (int32_t i = 0; i < Columns; ++i) AssignFieldValue(*Src.Fields()->Fields(i), *To[size_t(i)]);
    Ds.Post();
  } catch (...) {
    CancelQuietly(Ds);
    throw;
  }
}

}  // namespace

void TABSSQLInsert::InsertSelected(const TABSSQLQueryInfo& Query, bool IsRoot, bool& ReadOnly,
                                   TABSSQLDataTable& Target) {
  bool readOnly = ReadOnly;
  // The rows are read once, before anything but the target changes: a
  // selection from another table (no subquery that could read the target)
  // may then be read in place instead of from a copy.  Not on a multi-user
  // database, where the copy is what the selection saw under its lock.
  const std::vector<std::unique_ptr<TABSTableReference>>& from = InternalSelecter->FromTables;
  InternalSelecter->TransientResult = SQLChangesThroughCursor() && FOneSelect && from.size() == 1 &&
                                      from[0]->TableType == attTable && !AnsiSameText(from[0]->TableName, TableName) &&
                                      !SQLComponents().OpenQueryDatabase(Query)->MultiUser();
  InternalSelecter->ExecSQL(Query, IsRoot, false, readOnly, nullptr, nullptr);
  TABSSQLTable* result = InternalSelecter->GetResultDataset();
  TDataSet* src = result ? SQLComponents().DataSetOf(*result) : nullptr;
  if (!src) throw EABSException(ABSErr::ResultOfQueryIsNotTable);
  TDataSet& ds = Target.DataSet();
  const int32_t columns = src->FieldCount();
  const int32_t targets = FieldNames.Count() > 0 ? FieldNames.Count() : ds.FieldCount();
  if (FieldNames.Count() > 0 ? columns != targets : columns > targets)
    throw EABSException(ABSErr::NumberOfFieldNamesDoesNot,
                        {targets, columns, InternalSelecter->Token.LineNum, InternalSelecter->Token.ColumnNum});
  std::vector<TField*> to;
  for (int32_t i = 0; i < columns; ++i)
    to.push_back(FieldNames.Count() > 0 ? ds.FieldByName(FieldNames.Strings(i)) : ds.Fields()->Fields(i));
  TABSCursor* c = Target.Handle();
  const bool inTransaction = CursorInTransaction(c);
  bool rw = false, xirw = false;
  struct TUnlock {
    TABSCursor* C;
    bool& RW;
    bool& XIRW;
    ~TUnlock() {
      if (XIRW) C->UnlockTable(ltXIRW, true);
      if (RW) C->UnlockTable(ltRW, true);
    }
  } unlock{c, rw, xirw};
  if (!inTransaction) {
    rw = c->LockTable(ltRW, 1125, 80, true);
    if (!rw) throw EABSException(ABSErr::TableIsLockedInsertSelected);
    xirw = c->LockTable(ltXIRW, 1, 0, false);
    c->BeginBatchUpdate();
  }
  TSelectedRowsInsert rows(*src, result->Handle(), ds, c, to);
  try {
    rows.AppendAll(RowsAffected);
  } catch (...) {
    if (!inTransaction) c->CancelBatchUpdate();
    RowsAffected = 0;
    throw;
  }
  if (!inTransaction) c->EndBatchUpdate();
}

// --- UPDATE ---

TABSSQLUpdate::TABSSQLUpdate(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) : TABSSQLCommand(Lexer, Query) {}
TABSSQLUpdate::~TABSSQLUpdate() {
  InternalSelecter.reset();
  FieldValuesSubqueryExpr.reset();
  FieldValues.clear();
}

void TABSSQLUpdate::ParseColumn() {
  if (!IsIn(kColumnTokens)) FailExpected(ABSErr::TokenExpectedButFoundParseColumn, u"=");
  UnicodeString column = NameOfToken();
  NextToken();
  // table.column names the column of the statement's own table; an alias
  // is no table name here.
  if (Is(tktDot) && AnsiSameText(column, TableName)) {
    NextToken();
    if (!IsIn(kColumnTokens)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
    column = NameOfToken();
    NextToken();
  }
  FieldNames.Add(column);
}

void TABSSQLUpdate::Parse() {
  const int32_t first = LLex->GetCurrentTokenNo();
  if (!NextToken()) throw EABSException(ABSErr::BlankSQLCommandSQLUpdateParse);
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedSQLUpdateParse);
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, FTablePseudonym);
  // The subqueries of the values bind a name of the changed table to its
  // row, as those of a SELECT bind its tables' names: an inner alias of the
  // same table does not answer to it (nor is the subquery taken for one
  // that reads no outer row).
  LLex->NoteSelectScope(LLex->CurrentCommandNo, first, LLex->Commands[size_t(LLex->CurrentCommandNo)].NumTokens(),
                        {FTablePseudonym.empty() ? TableName : FTablePseudonym});
  if (!IsRW(rwSET)) FailExpected(ABSErr::TokenExpectedButFoundSQLUpdateParse, u"SET");
  NextToken();
  if (Is(tktLeftParenthesis)) {
    NextToken();
    for (;;) {
      ParseColumn();
      if (Is(tktComma)) {
        NextToken();
        continue;
      }
      if (!Is(tktRightParenthesis)) FailExpected(ABSErr::TokenExpectedButFoundSQLDMLParse2, u")");
      NextToken();
      break;
    }
    if (!(Is(tktString) && Token.Text == u"=")) FailExpected(ABSErr::TokenExpectedButFoundSQLDMLParse3, u"=");
    NextToken();
    TToken next;
    LLex->LookNextToken(next);
    if (!Is(tktLeftParenthesis) || !IsReservedWord(next, rwSELECT))
      FailExpected(ABSErr::TokenExpectedButFoundSQLDMLParse4, u"(SELECT");
    NextToken();
    FieldValuesSubqueryExpr =
        std::make_unique<TABSSQLExpression>(new TABSExprNodeSubquery(skRow, *LLex, LQuery, nullptr, false));
    ReadToken();
    if (!Is(tktRightParenthesis)) FailAt(ABSErr::MissingSymbolAtLineSubquery);
    NextToken();
    IsFieldValuesSubquery = true;
  } else {
    for (;;) {
      ParseColumn();
      if (!(Is(tktString) && Token.Text == u"=")) FailExpected(ABSErr::TokenExpectedButFoundParseColumn, u"=");
      NextToken();
      const TToken at = Token;
      auto e = std::make_unique<TABSSQLExpression>();
      e->SetQuery(LQuery);
      if (!AtEnd()) e->ParseForValueExpression(*LLex);
      ReadToken();
      if (e->IsEmpty()) {
        Token = at;
        Fail(ABSErr::ExpressionExpectedButFoundAtLine);
      }
      FieldValues.push_back(std::move(e));
      if (AtEnd() || IsRW(rwWHERE)) break;
      if (!Is(tktComma)) FailExpected(ABSErr::TokenExpectedButFoundSQLDMLSQLUpdateParse, u",");
      if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLSQLUpdateParse);
    }
  }
  if (!AtEnd() && !IsRW(rwWHERE)) Fail(ABSErr::EndOfSQLCommandParse);
  BuildInternalSelect();
}

void TABSSQLUpdate::BuildInternalSelect() {
  FSelectLexer = std::make_unique<TABSLexer>(UnicodeString(), nullptr, true);
  FSelectLexer->AddCommand();
  const TToken at = Token;
  auto add = [&](TTokenType Type, TReservedWord Word, const UnicodeString& Text) {
    TToken k;
    k.TokenType = Type;
    k.ReservedWord = Word;
    k.Text = Text;
    k.LineNum = at.LineNum;
    k.ColumnNum = at.ColumnNum;
    FSelectLexer->AddToken(k);
  };
  add(tktReservedWord, rwSELECT, u"SELECT");
  add(tktString, rwNone, u"*");
  add(tktReservedWord, rwFROM, u"FROM");
  if (InMemory) add(tktReservedWord, rwMEMORY, u"MEMORY");
  if (!DatabaseFileName.empty()) {
    add(tktQuotedString, rwNone, DatabaseFileName);
    add(tktDot, rwNone, u".");
  }
  add(tktQuotedString, rwNone, TableName);
  if (!FTablePseudonym.empty()) add(tktBracketedString, rwNone, FTablePseudonym);
  if (!Password.empty()) {
    add(tktReservedWord, rwPASSWORD, u"PASSWORD");
    add(tktQuotedString, rwNone, Password);
  }
  if (IsRW(rwWHERE)) {
    const TSQLCommand& cmd = LLex->Commands[size_t(LLex->CurrentCommandNo)];
    for (int32_t i = LLex->GetCurrentTokenNo(); i < cmd.NumTokens(); ++i) FSelectLexer->AddToken(cmd.Tokens[size_t(i)]);
    LLex->SetCurrentTokenNo(cmd.NumTokens());
    ReadToken();
  }
  FSelectLexer->SetCurrentTokenNo(0);
  InternalSelecter = MakeSQLCommand<TABSSQLSelect>(*FSelectLexer, LQuery);
  TToken rest;
  if (FSelectLexer->GetCurrentToken(rest))
    throw EABSException(ABSErr::EndOfSQLCommandParse, {rest.Text, rest.LineNum, rest.ColumnNum});
}

namespace {

// The rows an UPDATE found, changed: each through the target's cursor where
// its values allow, else the dataset's way.
struct TFoundRowsUpdate {
  TABSSQLUpdate& U;
  TABSSQLTable& Result;
  TABSCursor* Rc;  // the selection's
  // The rows change through the selection's own table, its view let go once
  // they are found; else through a second open of the table.
  TDataSet* Shared;
  std::unique_ptr<TABSSQLDataTable> Target;
  TDataSet& Ds;
  TABSCursor* Tc;  // the target's
  // The values are computed from the row as it was before its change.
  TRowBuffer Row;
  std::vector<TField*> Fields;
  // The assigned columns the cursor can write itself, when every one can.
  std::vector<TCursorColumn> Columns;
  bool ThroughCursor = false;
  TRowBuffer Edited;

  TFoundRowsUpdate(TABSSQLUpdate& Update, TABSSQLTable& Found);
  // Under the table-data lock: whether the rows can change through the cursor.
  void ChooseCursorColumns();
  // Every row found changed, each one counted in the statement's RowsAffected.
  void UpdateAll();
  // One row through the cursor: false, nothing changed, when the row is
  // not found or a value is not one the cursor stores as the field would.
  bool UpdateThroughCursor(const TABSPageItemID& Id);
  // One row the dataset's way.
  void UpdateThroughDataSet(const std::vector<uint8_t>& Mark);
};

TFoundRowsUpdate::TFoundRowsUpdate(TABSSQLUpdate& Update, TABSSQLTable& Found)
    : U(Update),
      Result(Found),
      Rc(Found.Handle()),
      Shared(SharedChangeDataSet(Found)),
      Target(Shared ? nullptr : OpenSameTable(Found)),
      Ds(Shared ? *Shared : Target->DataSet()),
      Tc(Shared ? Rc : Target->Handle()),
      Row(Tc),
      Edited(Tc) {
  for (auto& e : U.FieldValues) e->AssignCursor(Tc, nullptr, nullptr);
  if (U.FieldValuesSubqueryExpr) U.FieldValuesSubqueryExpr->AssignCursor(Tc, nullptr, nullptr);
  for (int32_t i = 0; i < U.FieldNames.Count(); ++i) Fields.push_back(Ds.FieldByName(U.FieldNames.Strings(i)));
}

void TFoundRowsUpdate::ChooseCursorColumns() {
  ThroughCursor = SQLChangesThroughCursor() && !U.IsFieldValuesSubquery && Ds.CanModify() && !HasRequiredField(Ds);
  for (size_t i = 0; ThroughCursor && i < Fields.size(); ++i) {
    TCursorColumn c;
    ThroughCursor = CursorColumnOf(Tc, *Fields[i], c);
    Columns.push_back(c);
  }
}

void TFoundRowsUpdate::UpdateAll() {
  // The rows are found first: a change may move a row within the order
  // the view is walked in, which must not bring it round twice.
  if (ThroughCursor) {
    const std::vector<TABSPageItemID> ids = RecordIDs(Result);
    TViewLetGo whole(Shared ? Rc : nullptr);
    for (const TABSPageItemID& id : ids) {
      if (!UpdateThroughCursor(id)) UpdateThroughDataSet(BookmarkOf(id));
      ++U.RowsAffected;
    }
    return;
  }
  const std::vector<std::vector<uint8_t>> marks = Bookmarks(Result);
  TViewLetGo whole(Shared ? Rc : nullptr);
  for (const std::vector<uint8_t>& mark : marks) {
    UpdateThroughDataSet(mark);
    ++U.RowsAffected;
  }
}

bool TFoundRowsUpdate::UpdateThroughCursor(const TABSPageItemID& Id) {
  if (!ReadRecord(Tc, Id, Row.B)) return false;
  std::memcpy(Edited.B, Row.B, size_t(Tc->FRecordBufferSize));
  {
    TABSCursorBufferScope use(Tc, Edited.B);
    Tc->InternalEdit();
  }
  CheckCursor(Tc);
  // From here the edit holds the record's lock until its post or cancel.
  bool open = true;
  try {
    bool stored = true;
    for (size_t i = 0; i < Fields.size() && stored; ++i) {
      TABSSQLExpression& value = *U.FieldValues[i];
      value.AssignCursorBuffer(Row.B, false);
      int64_t n;
      TABSBaseFieldType nt;
      if (TABSExprNode* root = value.RootNode();
          root && root->TryGetInteger(n, nt) && StoreInteger(n, Columns[i], Edited.B))
        continue;
      const TABSVariant* v = value.GetValue(true);
      if (!v) throw EABSException(ABSErr::ValueIsNullAssignZEVVariantToField);
      stored = StoresAsTheFieldWould(*v, Columns[i]);
      if (stored) StoreValue(Tc, *v, Columns[i], Edited.B);
    }
    if (!stored) {
      open = false;
      CancelCursorQuietly(Tc, Edited.B, false);
      return false;
    }
    // The old values: the post finds the record changed meanwhile by them.
    // Read by ReadRecord under the table-data lock, which holds until the post.
    struct TEditBuffer {
      TABSCursor* C;
      uint8_t* Own;
      ~TEditBuffer() {
        C->FEditRecordBuffer = Own;
        C->FEditIsStored = false;
      }
    } old{Tc, Tc->FEditRecordBuffer};
    Tc->FEditRecordBuffer = Row.B;
    Tc->FEditIsStored = true;
    TABSCursorBufferScope use(Tc, Edited.B);
    Tc->InternalPost(false);
  } catch (...) {
    if (open) CancelCursorQuietly(Tc, Edited.B, false);
    throw;
  }
  CheckPostOrCancel(Tc, Edited.B, false);
  return true;
}

void TFoundRowsUpdate::UpdateThroughDataSet(const std::vector<uint8_t>& Mark) {
  Ds.GotoBookmark(Mark);
  if (!Ds.GetCurrentRecord(Row.B)) throw EABSException(ABSErr::RecordToUpdateNotFound);
  Ds.Edit();
  try {
    if (U.IsFieldValuesSubquery) {
      auto* q = static_cast<TABSExprNodeSubquery*>(U.FieldValuesSubqueryExpr->RootNode());
      U.FieldValuesSubqueryExpr->AssignCursorBuffer(Row.B, false);
      q->ResetSubqueryFieldValues();
      if (q->SubqueryFieldCount() != int32_t(Fields.size()))
        throw EABSException(ABSErr::NumberOfFieldNamesDoesNot,
                            {int32_t(Fields.size()), q->SubqueryFieldCount(), U.Token.LineNum, U.Token.ColumnNum});
      for (size_t i = 0; i < Fields.size(); ++i)
        AssignZEVVariantToField(&q->GetSubqueryFieldValue(int32_t(i)), *Fields[i]);
    } else {
      for (size_t i = 0; i < Fields.size(); ++i) {
        U.FieldValues[i]->AssignCursorBuffer(Row.B, false);
        AssignZEVVariantToField(U.FieldValues[i]->GetValue(true), *Fields[i]);
      }
    }
    Ds.Post();
  } catch (...) {
    CancelQuietly(Ds);
    throw;
  }
}

}  // namespace

void TABSSQLUpdate::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  bool readOnly = ReadOnly;
  const TSelectionFreed freed{*InternalSelecter};
  const TValuesFreed valuesFreed{*this};
  InternalSelecter->ExecSQL(Query, IsRoot, true, readOnly, nullptr, nullptr);
  RequireLiveView(*InternalSelecter, u"UPDATE");
  TABSSQLTable& result = *InternalSelecter->GetResultDataset();
  TFoundRowsUpdate rows(*this, result);
  TTableDataLock dataLock(rows.Rc);
  rows.ChooseCursorColumns();
  if (CursorInTransaction(rows.Rc)) {
    rows.UpdateAll();
    return;
  }
  for (int32_t attempt = 1;; ++attempt) {
    TWriteLocks locks(rows.Rc);
    locks.Take();
    rows.Tc->BeginBatchUpdate();
    try {
      RowsAffected = 0;  // only the rows of the attempt that stands count
      rows.UpdateAll();
      rows.Tc->EndBatchUpdate();
      return;
    } catch (...) {
      rows.Tc->CancelBatchUpdate();
      RowsAffected = 0;
      if (attempt >= SQLUpdateRetry().Tries) throw;
    }
    locks.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(SQLUpdateRetry().DelayMS));
  }
}

// --- DELETE ---

TABSSQLDelete::TABSSQLDelete(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) : TABSSQLCommand(Lexer, Query) {}
TABSSQLDelete::~TABSSQLDelete() = default;

void TABSSQLDelete::Parse() {
  TSQLCommand& cmd = LLex->Commands[size_t(LLex->CurrentCommandNo)];
  if (cmd.NumTokens() < 2) {
    ReadToken();
    FailAt(ABSErr::UnexpectedEndOfSQLSQLDeleteParse);
  }
  TToken select = cmd.Tokens[0];
  select.TokenType = tktReservedWord;
  select.ReservedWord = rwSELECT;
  select.Text = u"SELECT";
  TToken star = cmd.Tokens[0];
  star.TokenType = tktString;
  star.ReservedWord = rwNone;
  star.Text = u"*";
  cmd.Tokens.insert(cmd.Tokens.begin(), select);
  cmd.Tokens[1] = star;
  LLex->SetCurrentTokenNo(0);
  InternalSelecter = MakeSQLCommand<TABSSQLSelect>(*LLex, LQuery);
  ReadToken();
  if (!AtEnd()) Fail(ABSErr::EndOfSQLCommandParse);
  if (!InternalSelecter->FromTables.empty()) TableName = InternalSelecter->FromTables[0]->TableName;
}

void TABSSQLDelete::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  bool readOnly = ReadOnly;
  const TSelectionFreed freed{*InternalSelecter};
  InternalSelecter->ExecSQL(Query, IsRoot, true, readOnly, nullptr, nullptr);
  RequireLiveView(*InternalSelecter, u"DELETE");
  TABSSQLTable& result = *InternalSelecter->GetResultDataset();
  TABSCursor* rc = result.Handle();
  // As UPDATE: through the selection's own table when its view can be let go.
  TDataSet* shared = SharedChangeDataSet(result);
  std::unique_ptr<TABSSQLDataTable> target = shared ? nullptr : OpenSameTable(result);
  TDataSet& ds = shared ? *shared : target->DataSet();
  TABSCursor* tc = shared ? rc : target->Handle();
  TTableDataLock dataLock(rc);
  const bool inTransaction = CursorInTransaction(rc);
  TWriteLocks locks(rc);
  if (!inTransaction) {
    locks.Take();
    tc->BeginBatchUpdate();
  }
  try {
    if (SQLChangesThroughCursor() && ds.CanModify()) {
      // Each row straight through the cursor (its locks, checks and index
      // upkeep are the engine's); a row the cursor does not find goes the
      // dataset's way, which raises what it raised.
      TRowBuffer row(tc);
      const std::vector<TABSPageItemID> ids = RecordIDs(result);
      TViewLetGo whole(shared ? rc : nullptr);
      for (const TABSPageItemID& id : ids) {
        if (ReadRecord(tc, id, row.B)) {
          TABSCursorBufferScope use(tc, row.B);
          // The next row is read by its id: no search for where the delete leaves the cursor.
          struct TNoPosition {
            TABSCursor* C;
            ~TNoPosition() { C->FNoPositionAfterDelete = false; }
          } noPosition{tc};
          tc->FNoPositionAfterDelete = true;
          tc->InternalDelete();
          CheckCursor(tc);
        } else {
          ds.GotoBookmark(BookmarkOf(id));
          ds.Delete();
        }
        ++RowsAffected;
      }
    } else {
      const std::vector<std::vector<uint8_t>> marks = Bookmarks(result);
      TViewLetGo whole(shared ? rc : nullptr);
      for (const std::vector<uint8_t>& mark : marks) {
        ds.GotoBookmark(mark);
        ds.Delete();
        ++RowsAffected;
      }
    }
  } catch (...) {
    if (!inTransaction) tc->CancelBatchUpdate();
    RowsAffected = 0;
    throw;
  }
  if (!inTransaction) tc->EndBatchUpdate();
}

}  // namespace qd4
