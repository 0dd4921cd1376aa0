// The data-change statements: INSERT (VALUES rows or a SELECT), UPDATE and
// DELETE.  They write through a table component, record by record, with the
// dataset operations Insert, Edit, Post, Delete and Cancel, count the rows
// they change in RowsAffected and yield no cursor.  UPDATE and DELETE find
// their rows through an internal SELECT of the statement's table and WHERE
// clause, which must give a live view of that one table (NeedsSelectionOfOneStoredTable otherwise:
// changing a copy would change nothing).
//
// Outside a transaction INSERT ... SELECT, UPDATE and DELETE take the
// table's write lock and work inside a batch that a failure cancels; UPDATE
// retries a failed batch up to 15 times, counting the rows of the attempt
// that succeeds.  Inside a transaction they change the rows directly.
#pragma once

#include <memory>
#include <vector>

#include "db/core/ABSTypes.h"
#include "db/sql/ABSSQLCommand.h"
#include "platform/classes/Strings.h"

namespace qd4 {

class TABSSQLExpression;
class TABSSQLSelect;
class TABSVariant;
class TField;

// Stores an engine value into a dataset field: NULL clears it; otherwise by
// the field's type (integers, 64-bit integers, dates and times from the
// value's own reading, BLOB and memo fields as text or raw bytes, the rest
// as a variant).  No value: ValueIsNullAssignZEVVariantToField.
void AssignZEVVariantToField(const TABSVariant* Value, TField& Field);

// Whether UPDATE, DELETE and INSERT (VALUES rows or a SELECT) change each row straight
// through the table's engine cursor where the dataset would change it to
// the same (on by default; tests turn it off to compare with the dataset's
// operations).  A row or value the cursor cannot store as the dataset's
// field would goes the dataset's way.
bool& SQLChangesThroughCursor();

class TABSSQLInsert : public TABSSQLCommand {
 public:
  TABSSQLInsert(TABSLexer& Lexer, const TABSSQLQueryInfo& Query);
  ~TABSSQLInsert() override;
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  UnicodeString TableName;
  UnicodeString DatabaseFileName;
  UnicodeString Password;
  TStringList FieldNames;
  // A value of a VALUES row: a literal's value kept as its type and bytes
  // in LiteralBytes, any other value as its expression.
  struct TValue {
    TABSBaseFieldType Type = bftUnknown;
    bool Null = true;
    int32_t Size = 0;
    size_t Offset = 0;
    std::unique_ptr<TABSSQLExpression> Expression;  // nil for a literal
  };
  // One list per VALUES row.
  std::vector<std::vector<TValue>> FieldValues;
  std::vector<uint8_t> LiteralBytes;
  std::unique_ptr<TABSSQLSelect> InternalSelecter;

 private:
  void ParseColumnList();
  void ParseValues();
  void ParseSelect(bool InParentheses);
  void InsertValues(TABSSQLDataTable& Target);
  // The value of a VALUES cell: a literal's linked from LiteralBytes into
  // Room, nil where an expression gives none.
  const TABSVariant* ValueOf(TValue& Cell, TABSVariant& Room) const;
  void InsertSelected(const TABSSQLQueryInfo& Query, bool IsRoot, bool& ReadOnly, TABSSQLDataTable& Target);

  bool FOneSelect = false;  // the statement holds one SELECT (no subquery)
};

class TABSSQLUpdate : public TABSSQLCommand {
 public:
  TABSSQLUpdate(TABSLexer& Lexer, const TABSSQLQueryInfo& Query);
  ~TABSSQLUpdate() override;
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  UnicodeString DatabaseFileName;
  UnicodeString TableName;
  UnicodeString Password;
  bool InMemory = false;
  TStringList FieldNames;
  std::vector<std::unique_ptr<TABSSQLExpression>> FieldValues;  // one per assigned column
  bool IsFieldValuesSubquery = false;
  std::unique_ptr<TABSSQLExpression> FieldValuesSubqueryExpr;  // SET (a, b) = (SELECT ...)
  std::unique_ptr<TABSSQLSelect> InternalSelecter;

 private:
  void ParseColumn();
  // SELECT * FROM the statement's table and WHERE clause, as tokens.
  void BuildInternalSelect();

  std::unique_ptr<TABSLexer> FSelectLexer;
  UnicodeString FTablePseudonym;
};

class TABSSQLDelete : public TABSSQLCommand {
 public:
  TABSSQLDelete(TABSLexer& Lexer, const TABSSQLQueryInfo& Query);
  ~TABSSQLDelete() override;
  // DELETE FROM t ... reads as SELECT * FROM t ...; UnexpectedEndOfSQLSQLDeleteParse for DELETE alone.
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  std::unique_ptr<TABSSQLSelect> InternalSelecter;
  UnicodeString TableName;
  bool FullDelete = false;
};

}  // namespace qd4
