/*
 * Runs an SQL text as a dataset or as a plain command. A changed text closes the query and
 * rebuilds the parameter list; preparing creates a statement processor; running fills unbound
 * parameters from the master record, passes all values to the processor and either opens a cursor
 * or executes. The processor lives as long as a database flag is set: flag 1 is held by Prepare,
 * flag 2 by ExecSQL, and clearing the last one frees it. Cursors belong to the processor's
 * statement, so the dataset must close before the processor goes.
 */
#include "db/components/ABSQuery.h"

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Params.h"
#include "platform/data/SQLHelpers.h"

namespace qd4 {

namespace {

// A colon inside double quotes is a string of the dialect, not a parameter:
// it is hidden from the platform's parser and put back in its answer.
constexpr char16_t kQuotedColon[] = u"\":\"";
// Holds no colon, so the parameter parser passes over it.
constexpr char16_t kCutColon[] = u"<cut colon>";

UnicodeString ReplaceAll(UnicodeString s, UnicodeStringView From, UnicodeStringView To) {
  // The search resumes behind the inserted text, so a replacement that contains From is not
  // replaced again.
  for (size_t at = s.find(From); at != UnicodeString::npos; at = s.find(From, at + To.size()))
    s.replace(at, From.size(), To);
  return s;
}

// Clears a flag on every path out of a scope.
struct TFlagScope {
  bool& Flag;
  TFlagScope(bool& f, bool Value) : Flag(f) { Flag = Value; }
  // Writes false rather than the earlier value, so two scopes on the same flag must not be nested.
  ~TFlagScope() { Flag = false; }
};

}  // namespace

// --- the data link ---

QD4_IMPLEMENT_CLASS(TABSQueryDataLink, TDetailDataLink) {}

TDataSet* TABSQueryDataLink::DetailDataSet() const { return FQuery; }

void TABSQueryDataLink::ActiveChanged() {
  if (FQuery && FQuery->Active()) FQuery->RefreshParams();
}

void TABSQueryDataLink::RecordChanged(TField* Field) {
  // A null Field means the whole record changed, as when the master moves to another row; an edit
  // of a single field does not rerun the query.
  if (!Field && FQuery && FQuery->Active()) FQuery->RefreshParams();
}

void TABSQueryDataLink::CheckBrowseMode() {
  if (FQuery && FQuery->Active()) FQuery->CheckBrowseMode();
}

// --- the query ---

QD4_IMPLEMENT_CLASS(TABSQuery, TABSDataSet) {
  r.AddProperty(Published(u"SQL", &TABSQuery::SQL, &TABSQuery::SetSQL));
  // Forms hold the parameters as "ParamData" (DefineProperties).
  r.AddProperty(NotStored(Published(u"Params", &TABSQuery::Params, &TABSQuery::SetParams)));
  r.AddProperty(Published(u"ParamCheck", &TABSQuery::ParamCheck, &TABSQuery::SetParamCheck));
  r.AddProperty(Published(u"RequestLive", &TABSQuery::RequestLive, &TABSQuery::SetRequestLive));
  r.AddProperty(Published(u"DataSource", &TABSQuery::DataSource, &TABSQuery::SetDataSource));
  r.AddProperty(NotStored(Published(u"Prepared", &TABSQuery::Prepared, &TABSQuery::SetPrepared)));
  r.AddProperty(Published(u"RowsAffected", &TABSQuery::RowsAffected, nullptr));
  r.AddProperty(Published(u"ParamCount", &TABSQuery::ParamCount, nullptr));
  r.AddProperty(Published(u"Text", &TABSQuery::Text, nullptr));
}

void TABSQuery::DefineProperties(TFiler& Filer) {
  TABSDataSet::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      u"Data",
      [this](TStream& s) {
        // Takes everything from the current position to the end of the stream, so the block needs
        // no length of its own. The bytes are kept as they are and written back unchanged.
        TBytes b(size_t(s.Size() - s.Position()));
        if (!b.empty()) s.ReadBuffer(b.data(), int64_t(b.size()));
        FSQLBinary = std::move(b);
      },
      [this](TStream& s) {
        if (!FSQLBinary.empty()) s.WriteBuffer(FSQLBinary.data(), int64_t(FSQLBinary.size()));
      },
      !FSQLBinary.empty());
  Filer.DefineCollectionProperty(u"ParamData", *FParams, FParams->Count() > 0);
}

TABSQuery::TABSQuery(TComponent* AOwner)
    : TABSDataSet(AOwner),
      FSQL(std::make_unique<TStringList>()),
      FParams(std::make_unique<TParams>(this)),
      FDataLink(std::make_unique<TABSQueryDataLink>(this)) {
  FSQL->SetOnChange(TNotifyEvent(this, &TABSQuery::QueryChanged));
}

TABSQuery::~TABSQuery() {
  // Closing may raise, and an exception must not leave a destructor, so it is swallowed. The
  // change handler and the data source are detached afterwards, while the members they refer to
  // still exist.
  Destroying();
  try {
    CloseForDatabase();
  } catch (...) {
  }
  FSQL->SetOnChange(TNotifyEvent());
  FDataLink->SetDataSource(nullptr);
}

// --- properties ---

TStrings* TABSQuery::SQL() const { return FSQL.get(); }

void TABSQuery::SetSQL(TStrings* Value) {
  if (!Value) {
    SetSQLText(UnicodeString());
    return;
  }
  // An equal text returns early and leaves an open or prepared query as it is. Otherwise the query
  // is closed before the lines change, and Assign then triggers QueryChanged.
  if (FSQL->Text() == Value->Text()) return;
  CloseForDatabase();
  FSQL->Assign(Value);
}

void TABSQuery::SetSQLText(const UnicodeString& Value) {
  TStringList lines;
  lines.SetText(Value);
  SetSQL(&lines);
}

void TABSQuery::SetParams(TParams* Value) {
  if (Value) FParams->AssignValues(*Value);
}

int TABSQuery::ParamCount() const { return FParams->Count(); }

TParam* TABSQuery::ParamByName(const UnicodeString& Value) const { return FParams->ParamByName(Value); }

TDataSource* TABSQuery::DataSource() const { return FDataLink->DataSource(); }

void TABSQuery::SetDataSource(TDataSource* Value) {
  // A source that already depends on this query would make each refresh the other without end.
  if (Value && IsLinkedTo(Value)) DatabaseError(u"Circular datalinks are not allowed", this);
  FDataLink->SetDataSource(Value);
}

UnicodeString TABSQuery::SQLText() const {
  // The string list ends its text with a line break, which is cut here so that the length check in
  // SetPreparedState sees only the statement.
  UnicodeString s = FSQL->Text();
  while (!s.empty() && (s.back() == u'\r' || s.back() == u'\n')) s.pop_back();
  return s;
}

void TABSQuery::QueryChanged(TObject*) {
  // While a form loads, the parameters come from the stored "ParamData", so the text is parsed
  // without creating any and nothing is closed.
  if (InState(csReading)) {
    FText = FParams->ParseSQL(FSQL->Text(), false);
    return;
  }
  CloseForDatabase();
  if (FParamCheck || InState(csDesigning)) {
    // The new list is built apart and takes over the old values before it replaces FParams.
    // Parameters still in the text therefore keep their values, and those no longer in it
    // disappear.
    TParams list(this);
    const UnicodeString text = ReplaceAll(FSQL->Text(), kQuotedColon, kCutColon);
    FText = ReplaceAll(list.ParseSQL(text, true), kCutColon, kQuotedColon);
    list.AssignValues(*FParams);
    FParams->Assign(&list);
  } else {
    FText = FSQL->Text();
  }
  DataEvent(dePropertyChange, 0);
}

// --- preparing and running ---

void TABSQuery::Prepare() {
  // Remembers whether the flag was already set, because a failure may only give back what this
  // call took.
  const bool had = DatabaseFlag(1);
  SetDatabaseFlag(1, true);
  try {
    SetPreparedState(true);
  } catch (...) {
    // A refused preparation holds the database no longer than it did.
    if (!had) SetDatabaseFlag(1, false);
    throw;
  }
}

void TABSQuery::UnPrepare() {
  if (Active()) Close();
  SetPreparedState(false);
  SetDatabaseFlag(1, false);
}

void TABSQuery::SetPrepared(bool Value) {
  if (Value) Prepare();
  else UnPrepare();
}

void TABSQuery::SetPreparedState(bool Value) {
  if (Handle()) {
    if (Value) throw EABSException(ABSErr::CannotPerformThisOperationOnOpen);
    // The processor's statement owns the cursor: forget it before it goes.
    Close();
  }
  // Repeated calls end here, which lets ExecuteStatement ask for preparation each time without
  // preparing twice.
  if (Value == FPrepared) return;
  if (Value) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    const UnicodeString text = SQLText();
    if (text.size() < 2) throw EABSException(ABSErr::NoSQLStatementAvailableSetPreparedState);
    // The processor stays local until PrepareStatement succeeds; if that raises, FStmtHandle and
    // FPrepared keep their state and the query counts as unprepared.
    auto p = std::make_unique<TABSLocalSQLProcessor>();
    p->ZEVQuery.SessionName = SessionName();
    p->ZEVQuery.DatabaseName = DatabaseName();
    p->ZEVQuery.InMemory = InMemory();
    p->SetRequestLive(FRequestLive);
    p->SetInMemory(InMemory());
    p->PrepareStatement(text);
    FStmtHandle = std::move(p);
  } else {
    // The count is saved before the processor that holds it is destroyed. After a statement that
    // opened a cursor the check is off, and FRowsAffected stays at the -1 set during preparation.
    if (FCheckRowsAffected && FStmtHandle) FRowsAffected = int32_t(FStmtHandle->RowsAffected());
    FStmtHandle.reset();
  }
  FPrepared = Value;
}

void TABSQuery::ExecSQL() {
  CheckInactive();
  // Flag 2 holds the database for this run only. If Prepare was not called, clearing it finds no
  // other flag, so the processor is freed and RowsAffected() answers from the saved count; with
  // flag 1 set, the processor survives for the next run.
  SetDatabaseFlag(2, true);
  try {
    ExecuteStatement(false);
  } catch (...) {
    SetDatabaseFlag(2, false);
    throw;
  }
  SetDatabaseFlag(2, false);
}

int32_t TABSQuery::RowsAffected() const { return FStmtHandle ? int32_t(FStmtHandle->RowsAffected()) : FRowsAffected; }

void TABSQuery::ExecuteStatement(bool GenHandle) {
  if (FSQL->Count() == 0) throw EABSException(ABSErr::NoSQLStatementAvailable);
  {
    // FExecSQL is true only during the preparation of a command and false again before the
    // parameters are passed.
    TFlagScope exec(FExecSQL, !GenHandle);
    SetPreparedState(true);
  }
  if (DataSource()) SetParamsFromCursor();
  PassParams();
  TABSCursor* c = nullptr;
  if (GenHandle) {
    c = FStmtHandle->OpenQuery();
    if (c) {
      c->FSettingProjection = true;
      // The cursor reaches the dataset as an external handle, not as the result of
      // CreateCursorHandle, because the statement keeps ownership of it.
      SetExternalHandle(c);
    }
  } else {
    FStmtHandle->ExecuteQuery();
  }
  SetReadOnly(FStmtHandle->ReadOnly() || (Database() && Database()->ReadOnly()));
  FCheckRowsAffected = c == nullptr;
}

void TABSQuery::SetParamsFromCursor() {
  TDataSet* master = DataSource()->DataSet();
  if (!master) return;
  master->FieldDefs()->Update();
  for (int i = 0; i < FParams->Count(); ++i) {
    TParam& p = *FParams->Items(i);
    // A bound parameter was given its value by the caller and is not overwritten from the master.
    if (p.Bound()) continue;
    p.AssignField(*master->FieldByName(p.Name()));
    // Left unbound so that the next run reads the master record again. A null value is given the
    // integer type, so PassParams still has an engine type to look up.
    p.SetBound(false);
    if (p.IsNull()) p.SetDataType(ftInteger);
  }
}

void TABSQuery::PassParams() {
  if (FParams->Count() == 0) return;
  TABSSQLParams& list = FStmtHandle->SQLParams();
  // The processor's list is rebuilt on each run in the order of FParams, so no value of an earlier
  // run remains.
  list.Clear();
  for (int i = 0; i < FParams->Count(); ++i) {
    const TParam& p = *FParams->Items(i);
    TABSSQLParam& v = *list.AddCreated();
    v.Name = p.Name();
    // A parameter of unknown type reaches the lexer as a null of unknown type.
    if (p.DataType() == ftUnknown) continue;
    // The type's engine type is looked up null or not (30289 when none); a
    // value takes the engine type of its own kind.
    const TABSBaseFieldType type = AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(p.DataType()));
    if (p.IsNull()) {
      v.Clear(type);
      continue;
    }
    switch (p.DataType()) {
      case ftTime: v.SetAsTTime(p.AsDateTime()); break;
      case ftBlob:
      case ftGraphic: {
        const TBytes b = p.AsBlob();
        v.SetData(b.data(), int32_t(b.size()), bftBlob, true);
        break;
      }
      case ftMemo:
      case ftFmtMemo: v.SetAsAnsiString(p.AsAnsiString()); break;
      case ftWideMemo: v.SetAsWideString(p.AsString()); break;
      default: v.SetAsVariant(p.Value()); break;
    }
  }
}

void TABSQuery::RefreshParams() {
  DisableControls();
  try {
    // Reopening runs ExecuteStatement again, which fetches the new master values. A master that is
    // closed or in dsSetKey, where its fields hold search keys and not a record, leaves the query
    // untouched.
    if (TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
        master && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// --- dataset overrides ---

void TABSQuery::CloseForDatabase() {
  Close();
  UnPrepare();
}

void TABSQuery::SetDatabaseFlag(int Flag, bool Value) {
  // Looks for any other flag while this one is still set. If flags 1 and 2 are set and 2 is
  // cleared, flag 1 is found and the processor stays; if 2 stood alone, the processor is freed
  // before the base class clears the flag.
  if (!Value && DatabaseFlag(Flag)) {
    bool others = false;
    for (int f = 0; f < 32 && !others; ++f) others = f != Flag && DatabaseFlag(f);
    if (!others) SetPreparedState(false);
  }
  TABSDataSet::SetDatabaseFlag(Flag, Value);
}

std::unique_ptr<TABSCursor> TABSQuery::CreateCursorHandle() {
  TABSDatabase* d = Database();
  // Silent mode is switched on for the run and put back to its earlier value on both the normal
  // and the failing path.
  const bool silent = d && d->SilentMode();
  if (d) d->SetSilentMode(true);
  try {
    if (!ExternalHandle()) ExecuteStatement(true);
  } catch (...) {
    if (d) d->SetSilentMode(silent);
    throw;
  }
  if (d) d->SetSilentMode(silent);
  // Null is the normal answer: the cursor was already set as the external handle.
  return nullptr;
}

void TABSQuery::InternalRefresh() {
  if (!Active()) return;
  // A read-only result is renewed by running the statement again; otherwise the base class
  // refreshes it in place.
  if (ReadOnly()) {
    Close();
    Open();
  } else {
    TABSDataSet::InternalRefresh();
  }
}

void TABSQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!master) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    const UnicodeString& name = FParams->Items(i)->Name();
    // Links go by name: a parameter without a master field of the same name adds to neither list.
    if (TField* m = master->FindField(name)) {
      MasterFields.push_back(m);
      if (TField* d = FindField(name)) DetailFields.push_back(d);
    }
  }
}

// --- provider interface ---

void TABSQuery::PSSetParams(TParams* AParams) {
  // A null or empty list keeps the present parameters, but the query is closed in either case so
  // that the next open uses the current values.
  if (AParams && AParams->Count() > 0) FParams->Assign(AParams);
  Close();
}

void TABSQuery::PSSetCommandText(const UnicodeString& CommandText) {
  if (!CommandText.empty()) SetSQLText(CommandText);
}

UnicodeString TABSQuery::PSGetTableName() { return GetTableNameFromSQL(FSQL->Text()); }

std::unique_ptr<TIndexDef> TABSQuery::PSGetDefaultOrder() {
  // The ORDER BY clause is consulted only when the base class has no default order.
  if (std::unique_ptr<TIndexDef> r = TABSDataSet::PSGetDefaultOrder()) return r;
  return GetIndexForOrderBy(FSQL->Text(), *this);
}

}  // namespace qd4
