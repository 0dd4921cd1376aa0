/*
 * Lets the SQL statements work on databases and tables through abstract classes, with the calls
 * passed on to a real TABSDatabase or TABSTable. One TComponents object, handed to the SQL layer
 * by RegisterSQLComponents, makes the wrappers: TDatabaseLink for a database, TTableLink for a
 * table. A table wrapper starts blank, so session, database and table name have to be set before
 * the table is touched. Column and index descriptions become component definitions in
 * ApplySQLFieldDef and BuildIndexDefs, and these must be in place before CreateTable or
 * RestructureTable runs.
 */
#include "db/components/ABSSQLComponents.h"

#include <cstdint>
#include <memory>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineError.h"
#include "db/components/ABSSQLTables.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/sql/ABSSQLComponentsIntf.h"

namespace qd4 {

// A property without its flag keeps what A already holds. ALTER TABLE depends on this: with only
// newLength set, an existing column gets the new Size and keeps its type, default and limits.
void ApplySQLFieldDef(TABSAdvFieldDef& A, const TSQLFieldDef& S) {
  A.Name = S.FieldName;
  if (S.newFieldType) A.DataType = S.FieldType;
  if (S.newLength) A.Size = S.Length;
  if (S.newRequired) A.Required = S.Required;
  if (S.newAutoincIncrement) A.AutoincIncrement = S.AutoincIncrement;
  if (S.newAutoincLastValue) A.AutoincInitialValue = S.AutoincLastValue;
  if (S.newAutoincMinValue) A.AutoincMinValue = S.AutoincMinValue;
  if (S.newAutoincMaxValue) A.AutoincMaxValue = S.AutoincMaxValue;
  if (S.newAutoincCycled) A.AutoincCycled = S.AutoincCycled;
  if (S.newBlobBlockSize) A.BLOBBlockSize = S.BlobBlockSize;
  if (S.newBlobCompressionAlgorithm) A.BLOBCompressionAlgorithm = S.BlobCompressionAlgorithm;
  if (S.newBlobCompressionMode) A.BLOBCompressionMode = S.BlobCompressionMode;
  if (S.newDefaultValue) A.DefaultValue.Assign(S.DefaultValue, true);
  if (S.newMinValue) A.MinValue.Assign(S.MinValue, true);
  if (S.newMaxValue) A.MaxValue.Assign(S.MaxValue, true);
}

void BuildIndexDefs(TABSTable& Table, const std::vector<TABSSQLIndexDesc>& Indexes) {
  // Only this list is emptied; the restructure list keeps the entries it had, and the loop adds
  // the new ones to both.
  Table.AdvIndexDefs()->Clear();
  for (const TABSSQLIndexDesc& d : Indexes) {
    UnicodeString fields, desc, nocase;
    IndexFieldsToLists(d.IndexFields, fields, desc, nocase);
    UnicodeString name = d.IndexName;
    if (name.empty()) {
      // An unnamed primary index on ID and Name becomes C_PK$ID$Name. Primary is tested first, so
      // an index with both marks is named as primary while its options still carry ixPrimary and
      // ixUnique.
      name = d.Primary ? u"C_PK" : d.Unique ? u"C_Unique" : u"i";
      for (const TABSIndexField& f : d.IndexFields) name += u"$" + f.FieldName;
    }
    TIndexOptions options = 0;
    if (d.Primary) options |= ixPrimary;
    if (d.Unique) options |= ixUnique;
    for (TABSAdvIndexDefs* list : {Table.AdvIndexDefs(), Table.RestructureIndexDefs()})
      list->Add(name, fields, options, false, desc, nocase);
  }
}

namespace {

class TDatabaseLink final : public TABSSQLDatabase {
 public:
  // Session's database of that name, opened (a reference held).
  TDatabaseLink(TABSSession& Session, const UnicodeString& Name) : FSession(&Session) {
    FDb = Session.OpenDatabase(Name);
  }
  // Db adopted, not opened.
  explicit TDatabaseLink(std::unique_ptr<TABSDatabase> Db) : FOwned(std::move(Db)) { FDb = FOwned.get(); }
  // Gives back the reference taken by OpenDatabase. An adopted database has no FSession and is
  // freed through FOwned instead. Once the session list is gone the FSession pointer may no longer
  // be valid, so it is not used then.
  ~TDatabaseLink() override {
    if (FSession && SessionListExists()) FSession->CloseDatabase(FDb);
  }

  UnicodeString DatabaseName() const override { return FDb->DatabaseName(); }
  bool InTransaction() const override { return FDb->InTransaction(); }
  void StartTransaction() override { FDb->StartTransaction(); }
  void Commit(bool Flush) override { FDb->Commit(Flush); }
  void Rollback() override { FDb->Rollback(); }
  bool MultiUser() const override { return FDb->MultiUser(); }
  bool DisableTempFiles() const override { return FDb->DisableTempFiles(); }
  bool SilentMode() const override { return FDb->SilentMode(); }
  void SetSilentMode(bool Value) override { FDb->SetSilentMode(Value); }

 private:
  TABSSession* FSession = nullptr;
  // Borrowed from the session, or pointing into FOwned when the database was adopted; the
  // forwarding methods work the same for both.
  TABSDatabase* FDb = nullptr;
  std::unique_ptr<TABSDatabase> FOwned;
};

class TTableLink final : public TABSSQLDataTable {
 public:
  void SetSessionName(const UnicodeString& Value) override { FTable.SetSessionName(Value); }
  void SetDatabaseName(const UnicodeString& Value) override { FTable.SetDatabaseName(Value); }
  void SetTableName(const UnicodeString& Value) override { FTable.SetTableName(Value); }
  // False keeps what the database name says ("MEMORY" is in memory).
  void SetInMemory(bool Value) override {
    if (Value) FTable.SetInMemory(true);
  }
  UnicodeString TableName() const override { return FTable.TableName(); }
  bool Exists() override { return FTable.Exists(); }
  TDataSet& DataSet() override { return FTable; }
  TABSCursor* Handle() const override { return FTable.Handle(); }

  void SetFieldDefs(const TSQLFieldDefs& Defs) override {
    FTable.AdvFieldDefs()->Clear();
    for (int32_t i = 0; i < Defs.Count(); ++i) ApplySQLFieldDef(*FTable.AdvFieldDefs()->AddFieldDef(), *Defs.GetDef(i));
  }
  void SetIndexDefs(const std::vector<TABSSQLIndexDesc>& Indexes) override { BuildIndexDefs(FTable, Indexes); }
  void LoadRestructureDefs() override {
    // Opening fills the restructure definitions from the stored table, so this comes before fields
    // are applied or deleted. Opening again later would replace those edits, which is why
    // TABSTable::RestructureTable copies them aside around its own Open.
    FTable.Open();
    FTable.Close();
  }
  bool RestructureFieldExists(const UnicodeString& FieldName) override {
    return FTable.RestructureFieldDefs()->Find(FieldName) != nullptr;
  }
  void ApplyRestructureField(const TSQLFieldDef& Def) override {
    // A known column is changed in place, flag by flag; an unknown one is added and gets its name
    // from Def in ApplySQLFieldDef.
    TABSAdvFieldDef* d = FTable.RestructureFieldDefs()->Find(Def.FieldName);
    if (!d) d = FTable.RestructureFieldDefs()->AddFieldDef();
    ApplySQLFieldDef(*d, Def);
  }
  void DeleteRestructureField(const UnicodeString& FieldName) override {
    FTable.RestructureFieldDefs()->DeleteFieldDef(FieldName);
  }

  void CreateTable() override { FTable.CreateTable(); }
  void DeleteTable() override { FTable.DeleteTable(); }
  void EmptyTable() override { FTable.EmptyTable(); }
  void RenameTable(const UnicodeString& NewTableName) override { FTable.RenameTable(NewTableName); }
  void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) override {
    FTable.RenameField(FieldName, NewFieldName);
  }
  void AddIndex(const UnicodeString& Name, const UnicodeString& Fields, bool Unique, const UnicodeString& DescFields,
                const UnicodeString& CaseInsFields) override {
    FTable.AddIndex(Name, Fields, Unique ? ixUnique : TIndexOptions(0), DescFields, CaseInsFields);
  }
  void DeleteIndex(const UnicodeString& Name) override { FTable.DeleteIndex(Name); }
  bool RestructureTable(UnicodeString& Log) override { return FTable.RestructureTable(Log); }
  bool ImportFrom(TABSSQLTable& Source, UnicodeString& Log) override {
    // The import needs the TABSTable behind the source. A source of another class has none and is
    // refused before either table is touched.
    auto* s = dynamic_cast<TABSSQLTableComponent*>(&Source);
    if (!s) throw EABSException(ABSErr::ResultOfQueryIsNotTable);
    // Only the rows and columns go over: the result's indexes are its own.
    s->Table().AdvIndexDefs()->Clear();
    s->Table().IndexDefs()->Clear();
    FTable.Close();
    return FTable.ImportTable(s->Table(), Log);
  }

 private:
  TABSTable FTable;
};

class TComponents final : public TABSSQLComponents {
 public:
  std::unique_ptr<TABSSQLDatabase> OpenQueryDatabase(const TABSSQLQueryInfo& Query) override {
    return std::make_unique<TDatabaseLink>(*SessionList().GetSessionByName(Query.SessionName), Query.DatabaseName);
  }
  // Asked after every kept statement: the database found by name, not
  // opened and closed again; one the open would make is made single-user.
  // What the lookup found is kept, a thread's own, while the lookup stamp
  // holds (a database or session made, freed, renamed or moved renews it);
  // the setting itself is read each time.  An empty name also finds a
  // temporary database, whose flag the stamp does not follow.
  bool QueryDatabaseMultiUser(const TABSSQLQueryInfo& Query) override {
    struct TFound {
      uint64_t Stamp = 0;
      UnicodeString SessionName;
      UnicodeString DatabaseName;
      TABSDatabase* Database = nullptr;
    };
    thread_local TFound found;
    // If another thread changes a database during the lookup, the result is saved under the older
    // stamp and the next call looks again. A stamp read afterwards would tie an outdated pointer
    // to the new state.
    const uint64_t stamp = DatabaseLookupStamp();  // read before the lookup, as a dataset's is
    if (stamp != found.Stamp || Query.DatabaseName.empty() || !SameCodeUnits(found.SessionName, Query.SessionName) ||
        !SameCodeUnits(found.DatabaseName, Query.DatabaseName)) {
      // Marks the entry as unfilled while it is rewritten. An exception between the assignments
      // could otherwise leave the new database beside the old names under a stamp that still
      // matches.
      found.Stamp = 0;
      found.Database = SessionList().GetSessionByName(Query.SessionName)->FindDatabase(Query.DatabaseName);
      found.SessionName = Query.SessionName;
      found.DatabaseName = Query.DatabaseName;
      found.Stamp = stamp;
    }
    // A null result is kept like any other, so a missing named database is not searched for again
    // until the stamp changes.
    return found.Database && found.Database->MultiUser();
  }

  // Sets up a database component over a file, under a generated name so that it does not clash
  // with one in use. The link adopts it unopened and frees it when the link itself goes.
  std::unique_ptr<TABSSQLDatabase> CreateFileDatabase(const TABSSQLQueryInfo& Query, const UnicodeString& NamePrefix,
                                                      const UnicodeString& FileName,
                                                      const UnicodeString& Password) override {
    TABSSession& s = *SessionList().GetSessionByName(Query.SessionName);
    auto d = std::make_unique<TABSDatabase>();
    d->SetSessionName(s.SessionName());
    d->SetDatabaseName(GenerateUniqueName(NamePrefix));
    d->SetDatabaseFileName(FileName);
    d->SetPassword(Password);
    d->SetSilentMode(true);
    // The file gets the same sharing and temporary-file settings as the query's own database. When
    // that one is not found, the new component keeps its defaults.
    if (TABSDatabase* q = s.FindDatabase(Query.DatabaseName)) {
      d->SetMultiUser(q->MultiUser());
      d->SetDisableTempFiles(q->DisableTempFiles());
    }
    return std::make_unique<TDatabaseLink>(std::move(d));
  }

  std::unique_ptr<TABSSQLDataTable> CreateDataTable() override { return std::make_unique<TTableLink>(); }
  TDataSet* DataSetOf(TABSSQLTable& Table) override {
    // A table without a component behind it yields null here, whereas ImportFrom raises an error
    // for it.
    auto* t = dynamic_cast<TABSSQLTableComponent*>(&Table);
    return t ? &t->Table() : nullptr;
  }
  void RaiseEngineError(int32_t ErrorCode, const UnicodeString& ErrorMessage) override {
    CheckEngineError(ErrorCode, ErrorMessage);
  }
};

}  // namespace

void RegisterSQLComponents() {
  // Made on the first call and kept to the end of the program, so the registered pointer stays
  // valid; a second call registers the same object.
  static TComponents components;
  SetSQLComponents(&components);
}

}  // namespace qd4
