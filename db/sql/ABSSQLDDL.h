// The table and index definition statements: CREATE TABLE, DROP TABLE,
// TRUNCATE [TABLE], ALTER TABLE (add, drop, modify and rename columns;
// rename the table), RENAME [TABLE], CREATE [UNIQUE] INDEX and DROP INDEX.
// They parse column and index definitions and carry them out through a
// table component; none counts rows or yields a cursor.
//
// CREATE, DROP, TRUNCATE and ALTER TABLE wrap the failures of their
// execution into their own code ("Error creating table: '%s'", ...), so
// the inner message, with its native code, stands inside the outer one;
// the index statements let the component's errors through.  Tokens left
// after any of these statements raise UnexpectedTokenFoundAtCheckTrailingTokens.
#pragma once

#include <memory>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/sql/ABSSQLCommand.h"
#include "db/sql/ABSSQLFieldDefs.h"
#include "platform/classes/Strings.h"

namespace qd4 {

class TABSDDLTableManipulation : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;

  UnicodeString Password;
  UnicodeString DatabaseName;  // the database file prefix
  UnicodeString TableName;
  UnicodeString TableAlias;
  bool InMemory = false;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TABSSQLIndexDesc> Indexes;

 protected:
  // The parenthesized column and index definitions (the current token
  // must be "(", else TokenExpectedButFoundParseColumnDefinitions).
  void ParseColumnDefinitions();
  // UnexpectedTokenFoundAtCheckTrailingTokens when a token is left.
  void CheckTrailingTokens() const;
  // The statement's table: in the query's database, or, with a database
  // file prefix, in a new database component over that file (named
  // "ExternalDb" + a GUID) with the statement's password; FillFieldDefs
  // gives it the parsed columns.
  TTableComponent CreateDDLTableComponent(const TABSSQLQueryInfo& Query, bool FillFieldDefs);
  // [MEMORY] [database "."] table [alias] [PASSWORD 'x'] into the fields.
  void ParseTarget();

 private:
  void ParseColumn(bool IfNotExists);
  void ParseFieldType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  void ParseDefault(TSQLFieldDef& Def, bool& HasExpressionDefault);
  // An index of the table: PRIMARY [KEY] [name] (...), [UNIQUE] INDEX [name] (...).
  void ParseTableIndex();
  // "(" column [ASC|DESC|CASE|NOCASE] {, ...} ")".
  std::vector<TABSIndexField> ParseIndexColumns();
  int64_t ParseInt64(const TABSError& Code);
  // After an option: a name, ",", ")" or the end (else OrSymbolExpectedCheckAfterOption).
  void CheckAfterOption() const;
  bool IsColumnOptionWord() const;

 protected:
  // A column may come without its type (ALTER ... MODIFY).
  bool FTypeOptional = false;
};

class TABSDDLCreateTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  // CannotCreateTableExecSQL when the table exists (unless IF NOT EXISTS), ErrorCreatingTableExecSQL wrapping a
  // failure.
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  bool FCreateIfNotExists = false;
};

class TABSDDLDropTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  // A missing table is no error; ErrorDroppingTable wraps a failure.
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;
};

class TABSDDLTruncateTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  // ErrorTruncatingTable wraps a failure.
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;
};

enum TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TABSDDLAlterTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  // Every failure is raised as ErrorAlteringTable "Error altering table: '%s'".
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  TAlterType AlterType = atAdd;
  TStringList DropColumnNamesList;
  TStringList RenameColumnOldNamesList;
  TStringList RenameColumnNewNamesList;
  UnicodeString NewTableName;

 protected:
  void ParseNewTableName();
};

// RENAME [TABLE] old TO new.
class TABSDDLRenameTable : public TABSDDLAlterTable {
 public:
  using TABSDDLAlterTable::TABSDDLAlterTable;
  void Parse() override;
};

class TABSDDLCreateIndex : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  UnicodeString IndexName;
  UnicodeString DatabaseFileName;
  UnicodeString TableName;
  UnicodeString TableAlias;
  UnicodeString Password;
  bool InMemory = false;
  bool Unique = false;
  std::vector<TABSIndexField> ZEVIndexFields;
};

class TABSDDLDropIndex : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  // DROP INDEX [database "."] table "." index [PASSWORD 'x']; TableNameExpectedDDLDropIndexParse for
  // an index without its table.
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  UnicodeString IndexName;
  UnicodeString DatabaseFileName;
  UnicodeString TableName;
  UnicodeString TableAlias;
  UnicodeString Password;
  bool InMemory = false;
};

}  // namespace qd4
