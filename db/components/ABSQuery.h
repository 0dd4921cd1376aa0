// TABSQuery: the dataset component through which the host and the scripts
// run SQL on a database of the engine.  It holds the SQL text (a string list)
// and its parameters (the platform's TParams, found in the text by the
// platform's parser while ParamCheck is on), prepares a statement processor
// for the text, hands it the parameter values (the engine's lexer binds
// ":name" markers by name and "?" markers by position), and either opens the
// processor's result as its own records (Open) or runs the script without a
// result (ExecSQL).  A master data source supplies the values of parameters
// that were not set, and the query runs again when the master moves.
//
// Lifecycle: inactive and unprepared -> prepared (the processor exists; by
// Prepare, or implicitly while opening or executing) -> open (the result
// cursor of the script's last statement is the dataset's cursor; the
// statement owns it).  Closing keeps an explicit preparation; otherwise the
// processor goes with the last database flag (flag 0 open, 1 Prepare, 2 a
// running ExecSQL).  Changing the SQL text closes and un-prepares.
//
// The result is editable only when RequestLive is set and the query is a
// plain selection from one table (or has an INTO table); otherwise it is a
// read-only table of its own, and Refresh runs the query again.
//
// Errors of the processor, the lexer and the statements propagate as raised
// (EABSException); a failed preparation leaves the query unprepared.  Own
// codes: InvalidLeafLinkRight and NoSQLStatementAvailableSetPreparedState no SQL text, CannotPerformThisOperationOnOpen
// Prepare on an open query, UnknownDataTypeFieldTypeToAdvancedFieldType (from the type table) a parameter whose data
// type the engine lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "db/components/ABSDataSet.h"
#include "platform/data/DataSource.h"

namespace qd4 {

class TABSLocalSQLProcessor;
class TABSQuery;
class TParam;
class TParams;
class TStringList;
class TStrings;

// The link of a query to its master data source: when the master opens, or
// moves to another record, an active query runs again with the master's
// values (RefreshParams).
class TABSQueryDataLink final : public TDetailDataLink {
  QD4_DECLARE_CLASS(TABSQueryDataLink, TDetailDataLink)

 public:
  explicit TABSQueryDataLink(TABSQuery* Query = nullptr) : FQuery(Query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TABSQuery* FQuery;
};

class TABSQuery : public TABSDataSet {
  QD4_DECLARE_CLASS(TABSQuery, TABSDataSet)

 public:
  explicit TABSQuery(TComponent* AOwner = nullptr);
  ~TABSQuery() override;

  // --- the SQL text and its parameters ---
  // The list is the query's; every change of it closes and un-prepares the
  // query and, with ParamCheck, makes the parameters anew from the text
  // (values of parameters whose names stay are kept).
  TStrings* SQL() const;
  // Takes Value's lines in one change, when they differ from the present ones.
  void SetSQL(TStrings* Value);
  // SetSQL from a text (lines split on CR, LF or CR LF).
  void SetSQLText(const UnicodeString& Value);
  TParams* Params() const { return FParams.get(); }
  // The values of Value's parameters go to the parameters of the same names.
  void SetParams(TParams* Value);
  int ParamCount() const;
  // "Parameter '%s' not found" when there is none of that name.
  TParam* ParamByName(const UnicodeString& Value) const;
  // The SQL as the platform's parser returns it (markers as "?").
  const UnicodeString& Text() const { return FText; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  TDataSource* DataSource() const;
  // "Circular datalinks are not allowed" for a source whose dataset follows
  // this query.
  void SetDataSource(TDataSource* Value);

  // --- running ---
  void Prepare();
  // An open query is closed first: its result cannot outlive the processor.
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  // Runs the script without a result; the query must be inactive.
  void ExecSQL();
  // -1 before a run; while prepared the processor's count of its last run,
  // afterwards the count of the last run that returned no rows.
  int32_t RowsAffected() const;
  // The processor while prepared, else nil.
  TABSLocalSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }

  // The master's dataset closes and opens the query again (the called
  // part of the data link).
  void RefreshParams();

  // --- dataset overrides ---
  void CloseForDatabase() override;
  bool IsQueryDataSet() const override { return true; }
  TDataSource* GetDataSource() const override { return DataSource(); }
  // With a master: each parameter named after a master field, that field
  // and the query's own field of the name, when it has one.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;

  // --- form streams ---
  // Bytes a stored form kept under "Data"; the query itself does not read
  // them, it writes them back.
  const TBytes& SQLBinary() const { return FSQLBinary; }
  void SetSQLBinary(TBytes Value) { FSQLBinary = std::move(Value); }
  // "Data" while SQLBinary holds bytes; "ParamData", the parameters with
  // their types and values, while there are parameters.
  void DefineProperties(TFiler& Filer) override;

  // --- provider interface ---
  void PSExecute() override { ExecSQL(); }
  TParams* PSGetParams() override { return Params(); }
  // Copies AParams when it has items, then closes.
  void PSSetParams(TParams* AParams) override;
  // An empty text leaves the SQL as it is.
  void PSSetCommandText(const UnicodeString& CommandText) override;
  UnicodeString PSGetTableName() override;
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;

 protected:
  std::unique_ptr<TABSCursor> CreateCursorHandle() override;
  void SetDatabaseFlag(int Flag, bool Value) override;
  // A read-only query runs again; a live one re-reads its records.
  void InternalRefresh() override;

 private:
  void QueryChanged(TObject* Sender);
  void SetPreparedState(bool Value);
  // Prepares, runs and answers the last statement's cursor (GenHandle), or
  // runs without a result.
  void ExecuteStatement(bool GenHandle);
  void SetParamsFromCursor();
  void PassParams();
  // The SQL text without its closing line breaks.
  UnicodeString SQLText() const;

  std::unique_ptr<TABSLocalSQLProcessor> FStmtHandle;
  std::unique_ptr<TStringList> FSQL;
  bool FPrepared = false;
  std::unique_ptr<TParams> FParams;
  UnicodeString FText;
  std::unique_ptr<TABSQueryDataLink> FDataLink;
  int32_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FExecSQL = false;
  bool FCheckRowsAffected = false;
  TBytes FSQLBinary;
};

}  // namespace qd4
