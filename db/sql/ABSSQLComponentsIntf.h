// The database and table components as the SQL statements use them.  The
// statements work through components (a transaction on the query's
// database, rows changed through a table's dataset operations, definitions
// through its structure operations), which lie above the SQL layer: the
// components implement these classes and register them at start-up
// (InitLocalEngine); until then SQLComponents raises DatabaseComponentsAreNotRegistered.
//
// TABSSQLQueryInfo is what the statements know of the query component that
// runs them: its session, its database and whether it works in memory.
// Errors are those of the components (EABSException, EDatabaseError,
// EABSEngineError), passed through unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "db/sql/ABSSQLFieldDefs.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSCursor;
class TABSSQLTable;
class TDataSet;

struct TABSSQLQueryInfo {
  UnicodeString SessionName;   // empty: the default session
  UnicodeString DatabaseName;  // a database component's name, "MEMORY" or "TEMP"
  bool InMemory = false;
};

// One database component, held open while the object lives.
class TABSSQLDatabase {
 public:
  virtual ~TABSSQLDatabase() = default;
  virtual UnicodeString DatabaseName() const = 0;
  virtual bool InTransaction() const = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit(bool Flush) = 0;
  virtual void Rollback() = 0;
  virtual bool MultiUser() const = 0;
  virtual bool DisableTempFiles() const = 0;
  virtual bool SilentMode() const = 0;
  virtual void SetSilentMode(bool Value) = 0;
};

// One table component; closed (and never deleted) when the object goes.
class TABSSQLDataTable {
 public:
  virtual ~TABSSQLDataTable() = default;

  // --- what the table is; set while closed ---
  virtual void SetSessionName(const UnicodeString& Value) = 0;
  virtual void SetDatabaseName(const UnicodeString& Value) = 0;
  virtual void SetTableName(const UnicodeString& Value) = 0;
  virtual void SetInMemory(bool Value) = 0;
  virtual UnicodeString TableName() const = 0;
  // Never raises: a failure reads as false.
  virtual bool Exists() = 0;

  // --- rows: the dataset, and its engine cursor while open ---
  virtual TDataSet& DataSet() = 0;
  virtual TABSCursor* Handle() const = 0;

  // --- definitions for CreateTable and RestructureTable ---
  // The field definitions become one per SQL definition (the given
  // properties of each).
  virtual void SetFieldDefs(const TSQLFieldDefs& Defs) = 0;
  // The index definitions become one per description, named by its given
  // name or "C_PK", "C_Unique" or "i" followed by "$" and each field name;
  // each is also added to the restructure index definitions.
  virtual void SetIndexDefs(const std::vector<TABSSQLIndexDesc>& Indexes) = 0;
  // Opens and closes the table: the restructure definitions become the
  // table's present ones.
  virtual void LoadRestructureDefs() = 0;
  virtual bool RestructureFieldExists(const UnicodeString& FieldName) = 0;
  // Adds a restructure field definition for Def when there is none of its
  // name, else sets the properties Def gives on the one there.
  virtual void ApplyRestructureField(const TSQLFieldDef& Def) = 0;
  // FieldNotFoundDeleteFieldDef "Field '%s' not found" when there is none.
  virtual void DeleteRestructureField(const UnicodeString& FieldName) = 0;

  // --- structure operations ---
  virtual void CreateTable() = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const UnicodeString& NewTableName) = 0;
  virtual void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) = 0;
  // Fields, DescFields, CaseInsFields: ";"-separated names.
  virtual void AddIndex(const UnicodeString& Name, const UnicodeString& Fields, bool Unique,
                        const UnicodeString& DescFields, const UnicodeString& CaseInsFields) = 0;
  virtual void DeleteIndex(const UnicodeString& Name) = 0;
  // Rebuilds the table in the restructure definitions; false, with the
  // reasons in Log, when the rows could not be copied (the table is then
  // left as it was).
  virtual bool RestructureTable(UnicodeString& Log) = 0;
  // Makes the closed table anew from the columns of the result table Source
  // (only its rows and columns, not its indexes) and copies Source's rows
  // into it; false, with the reasons in Log, when something failed.
  virtual bool ImportFrom(TABSSQLTable& Source, UnicodeString& Log) = 0;
};

class TABSSQLComponents {
 public:
  virtual ~TABSSQLComponents() = default;
  // The query's database component, found or made by name in its session
  // and opened.
  virtual std::unique_ptr<TABSSQLDatabase> OpenQueryDatabase(const TABSSQLQueryInfo& Query) = 0;
  // Whether the query's database is multi-user, as OpenQueryDatabase's
  // would answer; a database of the session is not opened for it.
  virtual bool QueryDatabaseMultiUser(const TABSSQLQueryInfo& Query) { return OpenQueryDatabase(Query)->MultiUser(); }
  // A new database component of the query's session over the file
  // FileName, under a new unique name beginning with NamePrefix, silent,
  // with the query database's MultiUser and DisableTempFiles; not opened
  // (its tables open it).
  virtual std::unique_ptr<TABSSQLDatabase> CreateFileDatabase(const TABSSQLQueryInfo& Query,
                                                              const UnicodeString& NamePrefix,
                                                              const UnicodeString& FileName,
                                                              const UnicodeString& Password) = 0;
  // A new closed table component without a name.
  virtual std::unique_ptr<TABSSQLDataTable> CreateDataTable() = 0;
  // The dataset of a table of the operators (nil when it is none of the
  // components').
  virtual TDataSet* DataSetOf(TABSSQLTable& Table) = 0;
  // Raises what a dataset operation raises for an engine cursor's failure
  // (TABSCursor::FErrorCode, FErrorMessage); nothing for 0.
  virtual void RaiseEngineError(int32_t ErrorCode, const UnicodeString& ErrorMessage) = 0;
};

// The components' implementation; nil unregisters.  It must outlive every use.
void SetSQLComponents(TABSSQLComponents* Components);
// DatabaseComponentsAreNotRegistered "Database components are not registered" while none is.
TABSSQLComponents& SQLComponents();

}  // namespace qd4
