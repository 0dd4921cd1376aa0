#include "db/sql/ABSSQLDML.h"

#include <chrono>
#include <thread>

#include "db/core/ABSException.h"
#include "platform/rtl/Collation.h"
#include "db/core/ABSFieldValue.h"
#include "db/core/ABSSQLTypes.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLSelect.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/ABSCursor.h"
#include "db/storage/ABSTableScan.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qd4 {

void AssignZEVVariantToField(const TABSVariant* Value, TField& Field) {
  if (!Value) throw EABSException(30359, u"Value is Null");
  if (Value->IsNull()) {
    Field.Clear();
    return;
  }
  switch (Field.DataType()) {
    case ftInteger: Field.SetAsInteger(Value->AsInteger()); break;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
      const TABSBaseFieldType t = Value->DataType();
      Field.SetAsDateTime(t == bftDate ? Value->AsTDate() : t == bftTime ? Value->AsTTime() : Value->AsTDateTime());
      break;
    }
    case ftLargeint: Field.SetAsLargeInt(Value->AsInt64()); break;
    case ftBlob: case ftGraphic: case ftMemo: case ftFmtMemo:
      if (Value->IsWideStringDataType())
        Field.SetAsWideString(Value->AsWideString());
      else if (Value->IsStringDataType())
        Field.SetAsString(Value->AsWideString());
      else
        Field.SetAsAnsiString(AnsiString(reinterpret_cast<const char*>(Value->pData()), size_t(Value->DataSize())));
      break;
    default: Field.SetAsVariant(Value->AsVariant()); break;
  }
}

namespace {

// Refuses a statement whose rows would be found in a copy instead of the table.
void RequireLiveView(TABSSQLSelect& Select, const UnicodeString& Statement) {
  const bool oneTable = Select.FromTables.size() == 1 && Select.FromTables[0]->TableType == attTable;
  if (!oneTable || !Select.RootIsTable() || !Select.GetResultDataset())
    throw EABSException(30563,
                        u"%s needs a selection of one stored table that can be changed in place (no join, "
                        u"grouping, DISTINCT, TOP or computed column)",
                        {Statement});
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
    if (!RW) throw EABSException(20223, u"Table is locked");
    XIRW = C->LockTable(ltXIRW, 1, 0, false);
  }
  void Release() {
    if (XIRW) C->UnlockTable(ltXIRW, true);
    if (RW) C->UnlockTable(ltRW, true);
    XIRW = RW = false;
  }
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

}  // namespace

// --- INSERT ---

TABSSQLInsert::TABSSQLInsert(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) : TABSSQLCommand(Lexer, Query) {}
TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::Parse() {
  if (AtEnd()) throw EABSException(30204, u"Blank SQL command");
  if (!NextToken()) FailAt(30205, u"Unexpected end of SQL command found at line %d, column %d");
  if (!IsRW(rwINTO)) FailExpected(30206, u"INTO");
  NextToken();
  if (!IsIn(kTableNameTokens)) Fail(30207, u"Table name expected, but '%s' found at line %d, column %d");
  if (IsRW(rwMEMORY)) {
    IntoMemory = true;
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(30208, u"Table name expected, but '%s' found at line %d, column %d");
  }
  TableName = NameOfToken();
  if (!NextToken()) FailAt(30209, u"Unexpected end of SQL command found at line %d, column %d");
  if (Is(tktDot)) {
    NextToken();
    if (!IsIn(kTableNameTokens & ~TokenTypeBit(tktReservedWord)))
      Fail(30493, u"Table name expected, but '%s' found at line %d, column %d");
    DatabaseFileName = TableName;
    TableName = NameOfToken();
    if (!NextToken()) FailAt(30209, u"Unexpected end of SQL command found at line %d, column %d");
  }
  if (IsRW(rwPASSWORD)) {
    NextToken();
    if (!Is(tktQuotedString) && !Is(tktParameter))
      Fail(30210,
           u"Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
    if (!NextToken()) FailAt(30211, u"Unexpected end of SQL command found at line %d, column %d");
  }
  if (Is(tktLeftParenthesis)) {
    TToken next;
    LLex->LookNextToken(next);
    if (IsReservedWord(next, rwSELECT)) {
      NextToken();
      ParseSelect(true);
      if (!Is(tktRightParenthesis)) FailAt(20256, u"Missing symbol ')' at line %d, column %d");
      NextToken();
    } else {
      ParseColumnList();
    }
  }
  if (!InternalSelecter) {
    if (AtEnd()) FailAt(30213, u"Unexpected end of SQL command found at line %d, column %d");
    if (IsRW(rwVALUES)) {
      ParseValues();
    } else if (IsRW(rwSELECT)) {
      ParseSelect(false);
    } else if (Is(tktLeftParenthesis)) {
      NextToken();
      ParseSelect(true);
      if (Is(tktRightParenthesis)) NextToken();
    } else {
      FailAt(30213, u"Unexpected end of SQL command found at line %d, column %d");
    }
  }
  if (!AtEnd()) Fail(20260, u"End of SQL command expected, but '%s' found at line %d, column %d");
}

void TABSSQLInsert::ParseColumnList() {
  NextToken();
  for (;;) {
    if (!IsIn(kColumnTokens)) Fail(2156, u"Field name expected, but '%s' found at line %d, column %d");
    FieldNames.Add(NameOfToken());
    NextToken();
    if (Is(tktRightParenthesis)) break;
    if (!Is(tktComma)) Fail(30212, u"')' or ',' symbol expected, but '%s' found at line %d, column %d");
    NextToken();
  }
  NextToken();
}

void TABSSQLInsert::ParseValues() {
  NextToken();
  if (!Is(tktLeftParenthesis)) Fail(30214, u"'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    const TToken rowAt = Token;
    NextToken();
    std::vector<std::unique_ptr<TABSSQLExpression>> row;
    for (;;) {
      const TToken at = Token;
      auto e = std::make_unique<TABSSQLExpression>();
  e->SetQuery(LQuery);
      if (!AtEnd() && !Is(tktComma) && !Is(tktRightParenthesis)) e->ParseForValueExpression(*LLex);
      ReadToken();
      if (e->IsEmpty()) {
        Token = at;
        Fail(30357, u"Error parsing parameter '%s' at line %d, column %d");
      }
      row.push_back(std::move(e));
      if (Is(tktComma)) {
        NextToken();
        continue;
      }
      if (!Is(tktRightParenthesis)) Fail(30212, u"')' or ',' symbol expected, but '%s' found at line %d, column %d");
      NextToken();
      break;
    }
    // Every row, not only the first, must fit the column list it is mapped by.
    if (FieldNames.Count() > 0 && int32_t(row.size()) != FieldNames.Count())
      throw EABSException(20259,
                          u"Number of field names does not equal the number of field values: %d <> %d. Found at line "
                          u"%d, column %d",
                          {FieldNames.Count(), int32_t(row.size()), rowAt.LineNum, rowAt.ColumnNum});
    FieldValues.push_back(std::move(row));
    if (!Is(tktComma)) break;
    NextToken();
    if (!Is(tktLeftParenthesis)) Fail(30214, u"'(' symbol expected, but '%s' found at line %d, column %d");
  }
}

void TABSSQLInsert::ParseSelect(bool) {
  if (!IsRW(rwSELECT)) FailExpected(30194, u"SELECT");
  InternalSelecter = MakeSQLCommand<TABSSQLSelect>(*LLex, LQuery);
  ReadToken();
}

void TABSSQLInsert::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*,
                            TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateTableComponent(Query, DatabaseFileName, IntoMemory, Password, TableName);
  t.Table->DataSet().Open();
  if (InternalSelecter)
    InsertSelected(Query, IsRoot, ReadOnly, *t.Table);
  else
    InsertValues(*t.Table);
  t.Table->DataSet().Close();
}

void TABSSQLInsert::InsertValues(TABSSQLDataTable& Target) {
  TDataSet& ds = Target.DataSet();
  for (auto& row : FieldValues) {
    if (FieldNames.Count() == 0 && int32_t(row.size()) > ds.FieldCount())
      throw EABSException(30562, u"Number of field values (%d) exceeds the number of fields (%d) of table '%s'",
                          {int32_t(row.size()), ds.FieldCount(), TableName});
    ds.Append();
    try {
      for (size_t i = 0; i < row.size(); ++i) {
        TField* f = FieldNames.Count() > 0 ? ds.FieldByName(FieldNames.Strings(int32_t(i))) : ds.Fields()->Fields(int(i));
        const TABSVariant* v = row[i]->GetValue(true);
        if (!v)
          throw EABSException(30356, u"Parameter Value undefined (FieldName='%s', Type='%s')",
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

void TABSSQLInsert::InsertSelected(const TABSSQLQueryInfo& Query, bool IsRoot, bool& ReadOnly,
                                   TABSSQLDataTable& Target) {
  bool readOnly = ReadOnly;
  InternalSelecter->ExecSQL(Query, IsRoot, false, readOnly, nullptr, nullptr);
  TABSSQLTable* result = InternalSelecter->GetResultDataset();
  TDataSet* src = result ? SQLComponents().DataSetOf(*result) : nullptr;
  if (!src) throw EABSException(30565, u"The result of the query is not a table of the components");
  TDataSet& ds = Target.DataSet();
  const int32_t columns = src->FieldCount();
  const int32_t targets = FieldNames.Count() > 0 ? FieldNames.Count() : ds.FieldCount();
  if (FieldNames.Count() > 0 ? columns != targets : columns > targets)
    throw EABSException(20259,
                        u"Number of field names does not equal the number of field values: %d <> %d. Found at line "
                        u"%d, column %d",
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
    if (!rw) throw EABSException(20224, u"Table is locked");
    xirw = c->LockTable(ltXIRW, 1, 0, false);
    c->BeginBatchUpdate();
  }
  try {
    for (src->First(); !src->Eof(); src->Next()) {
      ds.Append();
      try {
        for (int32_t i = 0; i < columns; ++i) AssignFieldValue(*src->Fields()->Fields(i), *to[size_t(i)]);
        ds.Post();
      } catch (...) {
        CancelQuietly(ds);
        throw;
      }
      ++RowsAffected;
    }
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
  if (!IsIn(kColumnTokens)) FailExpected(30221, u"=");
  UnicodeString column = NameOfToken();
  NextToken();
  // table.column names the column of the statement's own table; an alias
  // is no table name here.
  if (Is(tktDot) && AnsiSameText(column, TableName)) {
    NextToken();
    if (!IsIn(kColumnTokens)) Fail(30227, u"Field name expected, but '%s' found at line %d, column %d");
    column = NameOfToken();
    NextToken();
  }
  FieldNames.Add(column);
}

void TABSSQLUpdate::Parse() {
  if (!NextToken()) throw EABSException(30216, u"Blank SQL command");
  if (!IsIn(kTableNameTokens)) Fail(30217, u"Table name expected, but '%s' found at line %d, column %d");
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, FTablePseudonym);
  if (!IsRW(rwSET)) FailExpected(30220, u"SET");
  NextToken();
  if (Is(tktLeftParenthesis)) {
    NextToken();
    for (;;) {
      ParseColumn();
      if (Is(tktComma)) {
        NextToken();
        continue;
      }
      if (!Is(tktRightParenthesis)) FailExpected(30494, u")");
      NextToken();
      break;
    }
    if (!(Is(tktString) && Token.Text == u"=")) FailExpected(30495, u"=");
    NextToken();
    TToken next;
    LLex->LookNextToken(next);
    if (!Is(tktLeftParenthesis) || !IsReservedWord(next, rwSELECT)) FailExpected(30496, u"(SELECT");
    NextToken();
    FieldValuesSubqueryExpr =
        std::make_unique<TABSSQLExpression>(new TABSExprNodeSubquery(skRow, *LLex, LQuery, nullptr, false));
    ReadToken();
    if (!Is(tktRightParenthesis)) FailAt(20256, u"Missing symbol ')' at line %d, column %d");
    NextToken();
    IsFieldValuesSubquery = true;
  } else {
    for (;;) {
      ParseColumn();
      if (!(Is(tktString) && Token.Text == u"=")) FailExpected(30221, u"=");
      NextToken();
      const TToken at = Token;
      auto e = std::make_unique<TABSSQLExpression>();
  e->SetQuery(LQuery);
      if (!AtEnd()) e->ParseForValueExpression(*LLex);
      ReadToken();
      if (e->IsEmpty()) {
        Token = at;
        Fail(30160, u"Expression expected, but '%s' found at line %d, column %d");
      }
      FieldValues.push_back(std::move(e));
      if (AtEnd() || IsRW(rwWHERE)) break;
      if (!Is(tktComma)) FailExpected(30222, u",");
      if (!NextToken()) FailAt(30223, u"Unexpected end of SQL command found at line %d, column %d");
    }
  }
  if (!AtEnd() && !IsRW(rwWHERE)) Fail(20260, u"End of SQL command expected, but '%s' found at line %d, column %d");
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
    throw EABSException(20260, u"End of SQL command expected, but '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
}

void TABSSQLUpdate::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*,
                            TABSCursor*) {
  RowsAffected = 0;
  bool readOnly = ReadOnly;
  InternalSelecter->ExecSQL(Query, IsRoot, true, readOnly, nullptr, nullptr);
  RequireLiveView(*InternalSelecter, u"UPDATE");
  TABSSQLTable& result = *InternalSelecter->GetResultDataset();
  std::unique_ptr<TABSSQLDataTable> target = OpenSameTable(result);
  TDataSet& ds = target->DataSet();
  TABSCursor* tc = target->Handle();
  // The values are computed from the row as it was before its change.
  TRowBuffer row(tc);
  for (auto& e : FieldValues) e->AssignCursor(tc, nullptr, nullptr);
  if (FieldValuesSubqueryExpr) FieldValuesSubqueryExpr->AssignCursor(tc, nullptr, nullptr);
  std::vector<TField*> fields;
  for (int32_t i = 0; i < FieldNames.Count(); ++i) fields.push_back(ds.FieldByName(FieldNames.Strings(i)));

  TABSCursor* rc = result.Handle();
  TTableDataLock dataLock(rc);
  auto updateRows = [&] {
    // The rows are found first: a change may move a row within the order
    // the view is walked in, which must not bring it round twice.
    for (const std::vector<uint8_t>& mark : Bookmarks(result)) {
      ds.GotoBookmark(mark);
      if (!ds.GetCurrentRecord(row.B)) throw EABSException(30566, u"Record to update not found");
      ds.Edit();
      try {
        if (IsFieldValuesSubquery) {
          auto* q = static_cast<TABSExprNodeSubquery*>(FieldValuesSubqueryExpr->RootNode());
          FieldValuesSubqueryExpr->AssignCursorBuffer(row.B, false);
          q->ResetSubqueryFieldValues();
          if (q->SubqueryFieldCount() != int32_t(fields.size()))
            throw EABSException(20259,
                                u"Number of field names does not equal the number of field values: %d <> %d. Found "
                                u"at line %d, column %d",
                                {int32_t(fields.size()), q->SubqueryFieldCount(), Token.LineNum, Token.ColumnNum});
          for (size_t i = 0; i < fields.size(); ++i)
            AssignZEVVariantToField(&q->GetSubqueryFieldValue(int32_t(i)), *fields[i]);
        } else {
          for (size_t i = 0; i < fields.size(); ++i) {
            FieldValues[i]->AssignCursorBuffer(row.B, false);
            AssignZEVVariantToField(FieldValues[i]->GetValue(true), *fields[i]);
          }
        }
        ds.Post();
      } catch (...) {
        CancelQuietly(ds);
        throw;
      }
      ++RowsAffected;
    }
  };
  if (CursorInTransaction(rc)) {
    updateRows();
    return;
  }
  for (int32_t attempt = 1;; ++attempt) {
    TWriteLocks locks(rc);
    locks.Take();
    tc->BeginBatchUpdate();
    try {
      RowsAffected = 0;  // only the rows of the attempt that stands count
      updateRows();
      tc->EndBatchUpdate();
      return;
    } catch (...) {
      tc->CancelBatchUpdate();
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
    FailAt(30224, u"Unexpected end of SQL command found at line %d, column %d");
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
  if (!AtEnd()) Fail(20260, u"End of SQL command expected, but '%s' found at line %d, column %d");
  if (!InternalSelecter->FromTables.empty()) TableName = InternalSelecter->FromTables[0]->TableName;
}

void TABSSQLDelete::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool, bool& ReadOnly, TABSAO*,
                            TABSCursor*) {
  RowsAffected = 0;
  bool readOnly = ReadOnly;
  InternalSelecter->ExecSQL(Query, IsRoot, true, readOnly, nullptr, nullptr);
  RequireLiveView(*InternalSelecter, u"DELETE");
  TABSSQLTable& result = *InternalSelecter->GetResultDataset();
  std::unique_ptr<TABSSQLDataTable> target = OpenSameTable(result);
  TDataSet& ds = target->DataSet();
  TABSCursor* tc = target->Handle();
  TABSCursor* rc = result.Handle();
  TTableDataLock dataLock(rc);
  const bool inTransaction = CursorInTransaction(rc);
  TWriteLocks locks(rc);
  if (!inTransaction) {
    locks.Take();
    tc->BeginBatchUpdate();
  }
  try {
    for (const std::vector<uint8_t>& mark : Bookmarks(result)) {
      ds.GotoBookmark(mark);
      ds.Delete();
      ++RowsAffected;
    }
  } catch (...) {
    if (!inTransaction) tc->CancelBatchUpdate();
    RowsAffected = 0;
    throw;
  }
  if (!inTransaction) tc->EndBatchUpdate();
}

}  // namespace qd4
