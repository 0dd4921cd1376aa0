#include "db/sql/ABSAOTable.h"

#include <algorithm>
#include <vector>

#include "db/core/ABSException.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/records/ABSScanSearch.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

UnicodeString Upper(const UnicodeString& s) {
  UnicodeString r = s;
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return r;
}

// Opens Table; 10303 with the open's own message when it cannot.
void OpenForQuery(TABSSQLTable& Table, const UnicodeString& TableName) {
  try {
    if (!Table.Active()) Table.Open();
  } catch (const Exception& e) {
    throw EABSException(ABSErr::ErrorOnOpeningTable, {TableName, Table.InMemory() ? 1 : 0, e.Message()});
  }
}

}  // namespace

TABSAOTable::TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias,
                         std::unique_ptr<TABSSQLTable> Table)
    : TABSAO(std::move(Table), TableAlias, TableName) {
  TABSSQLTable& t = *FResultDataset;
  FDisableTempFiles = t.DatabaseDisableTempFiles();
  FIsAOTable = true;
  OpenForQuery(t, TableName);
  for (int32_t i = 0; i < t.FieldDefCount(); ++i) {
    const TABSSQLFieldDef d = t.FieldDef(i);
    TABSFieldLink l;
    l.Dataset = &t;
    l.FieldNo = i;
    l.IsHidden = true;
    l.FieldName = d.Name;
    l.FieldType = d.Type;
    l.FieldSize = d.Size;
    l.FieldPrecision = d.Precision;
    l.BLOBCompressionAlgorithm = d.BLOBCompressionAlgorithm;
    l.BLOBCompressionMode = d.BLOBCompressionMode;
    l.BLOBBlockSize = d.BLOBBlockSize;
    FFieldLinks.push_back(std::move(l));
  }
}

TABSAOTable::TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias,
                         const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable, TABSSpareTables& Spares,
                         int32_t No, TABSSpareTables::TKey Key)
    : TABSAOTable(TableName, TableAlias, MakeTable, Spares, No, Spares.Take(No, Key)) {
  FSpareKey = std::move(Key);
}

TABSAOTable::TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias,
                         const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable, TABSSpareTables& Spares,
                         int32_t No, TABSSpareTables::TSpare Spare)
    : TABSAOTable(TableName, TableAlias, Spare.Table ? std::move(Spare.Table) : MakeTable()) {
  FSpares = &Spares;
  FSpareNo = No;
  FProjected = Spare.Projected;
  FViewPending = Spare.Projected;
  FProjectedNames = std::move(Spare.Names);
  FProjectedAliases = std::move(Spare.Aliases);
}

void TABSAOTable::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  if (OrderingRequested()) ApplyResultIndex(!FDistinctApplied);
  if (FDistinctApplied) {
    ApplyDistinctToResultTable();
    FreeResultIndexLists();
  }
  // The operator knows the table's alias, the cursor does not: an operator
  // binding first tells the columns of an outer query from the table's own.
  // A subquery's tree run again for the next outer row of the same outer
  // query finds the same bindings; only the outer cursor's record buffer
  // (the outer row being tested) may have moved.
  TABSCursor* handle = FResultDataset->Handle();
  const bool outer = ParentQueryAO || ParentCursor;
  // A query nested in the filter names this row as the leaf is named.
  if (handle) {
    handle->FSQLAlias = TableAlias().empty() ? TableName() : TableAlias();
    handle->FSQLAnswersToTableName = TableAlias().empty() || AnswersToTableName();
  }
  if (outer && FFilterExpr && FBound.Filter == FFilterExpr.get() && FBound.AO == ParentQueryAO &&
      FBound.Cursor == ParentCursor && handle && FBound.Handle == handle &&
      handle->FSQLFilterExpression == FFilterExpr.get()) {
    if (ParentCursor) FFilterExpr->AssignCursorBuffer(ParentCursor->FCurrentRecordBuffer, true);
  } else {
    FBound = {};
    bool bound = true;
    if (FFilterExpr && outer) {
      try {
        FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
      } catch (const EABSException&) {
        bound = false;
      }
    }
    FResultDataset->SetSQLFilter(FFilterExpr.get(), ParentQueryAO, ParentCursor);
    if (bound && outer) FBound = {FFilterExpr.get(), ParentQueryAO, ParentCursor, handle};
  }
  // Read in record order, a filtered table steps through the bitmap of the
  // rows that pass, once it is built; without it every step would search
  // the filter's index range anew for the next row.
  if (FFilterExpr && !FFilterExpr->IsEmpty() &&
      (handle ? handle->IndexName().empty() : FResultDataset->IndexName().empty()) &&
      !ProbeKey(ParentQueryAO || ParentCursor))
    FResultDataset->RecordCount();
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

TABSAOTable::~TABSAOTable() { GiveToSpares(); }

bool TABSAOTable::GiveToSpares() {
  TABSSQLTable* t = FResultDataset.get();
  if (!FSpares || !FSpares->Accepting || !t || !t->Active()) return false;
  TABSCursor* c = t->Handle();
  if (!c || c->IsRangeApplied() || c->FFilterExpression || c->FilterRecord) return false;
  try {
    // A leaf freed while its statement runs (its parent has read it whole)
    // lets go of its lock as it would when closed.
    if (FIsLocked && c->UnlockTable(ltS, true)) FIsLocked = false;
    if (FIsLocked) return false;
    t->SetSQLFilter(nullptr, nullptr, nullptr);
    // A DISTINCT view is its index and the count of leading columns compared.
    c->FDistinctFieldCount = 0;
    c->DisableRecordBitmap();
    if (!t->IndexName().empty()) t->SetIndexName(UnicodeString());
    TABSSpareTables::TSpare s;
    s.Key = std::move(FSpareKey);
    s.Projected = FProjected;
    s.Names = std::move(FProjectedNames);
    s.Aliases = std::move(FProjectedAliases);
    s.Table = std::move(FResultDataset);
    FSpares->Put(FSpareNo, std::move(s));
  } catch (...) {
    // Runs in the destructor: a table that cannot be kept is closed.
    return false;
  }
  return true;
}

void TABSAOTable::ShowWholeTable() {
  FViewPending = false;
  if (!FProjected) return;
  // Only a new open shows the table's own columns again.
  FResultDataset->Close();
  OpenForQuery(*FResultDataset, FTableName);
  FProjected = false;
  FProjectedNames.clear();
  FProjectedAliases.clear();
}

bool& SQLTablesProbeUniqueKeys() {
  static bool on = true;
  return on;
}

bool& SQLTablesKeptOpen() {
  static bool on = true;
  return on;
}

namespace {
thread_local TABSSpareTables* tSpares = nullptr;
}

TABSSpareTables* CurrentSpareTables() { return tSpares; }

TABSSpareTablesScope::TABSSpareTablesScope(TABSSpareTables* Spares) : FPrior(tSpares) { tSpares = Spares; }

TABSSpareTablesScope::~TABSSpareTablesScope() { tSpares = FPrior; }

TABSSpareTables::TSpare TABSSpareTables::Take(int32_t No, const TKey& Key) {
  for (auto it = FSpares.begin(); it != FSpares.end(); ++it) {
    if (it->No != No || it->Build == FBuild) continue;
    TSpare s = std::move(it->Spare);
    FSpares.erase(it);
    if (!s.Table || s.Key != Key || !s.Table->Active()) return {};
    return s;
  }
  return {};
}

bool TABSSpareTables::Lend(const TKey& Key, TSpare& Spare, int32_t& No) {
  for (auto it = FSpares.begin(); it != FSpares.end(); ++it) {
    const TSpare& s = it->Spare;
    if (!s.Table || s.Projected || s.Key != Key || !s.Table->Active()) continue;
    No = it->No;
    Spare = std::move(it->Spare);
    FSpares.erase(it);
    return true;
  }
  return false;
}

TABSSpareTables::TSpare TABSSpareTables::Release(int32_t No) {
  for (auto it = FSpares.begin(); it != FSpares.end(); ++it)
    if (it->No == No) {
      TSpare s = std::move(it->Spare);
      FSpares.erase(it);
      return s;
    }
  return {};
}

void TABSSpareTables::Put(int32_t No, TSpare Spare) {
  for (TEntry& e : FSpares)
    if (e.No == No) {
      e.Build = FBuild;
      e.Spare = std::move(Spare);
      return;
    }
  FSpares.push_back(TEntry{No, FBuild, std::move(Spare)});
}

void TABSSpareTables::DropUntaken() {
  std::erase_if(FSpares, [&](const TEntry& e) { return e.Build != FBuild; });
}

uint64_t& SQLSubqueryKeyProbes() {
  static uint64_t n = 0;
  return n;
}

namespace {

TABSExprNodeComparison* AsEquality(TABSExprNode* Node) {
  auto* eq = dynamic_cast<TABSExprNodeComparison*>(Node);
  return eq && eq->Operator == doEQ ? eq : nullptr;
}

// Root when it is an equality; with Parts, else the first equality among
// the parts of the AND at Root whose field and constant could serve an index.
TABSExprNodeComparison* FindKeyEquality(TABSExprNode* Root, bool Parts) {
  if (TABSExprNodeComparison* eq = AsEquality(Root)) return eq;
  if (!Parts || Root->Operator != doAND || Root->Children.size() < 2 || !dynamic_cast<TABSExprNodeBoolean*>(Root))
    return nullptr;
  for (TABSExprNode* c : Root->Children)
    if (TABSExprNodeComparison* eq = AsEquality(c)) {
      TABSExprNodeField* f = nullptr;
      TABSExprNode* k = nullptr;
      if (eq->GetFieldAndConstNodes(f, k)) return eq;
    }
  return nullptr;
}

// Takes a part out of its AND while the records of its key are tested
// against the other parts (as a chosen bound's node leaves its expression
// during a scan), and puts it back where it stood.
struct TPartOut {
  TABSSQLExpression& Expr;
  std::vector<TABSExprNode*>& Parts;
  size_t At;
  TABSExprNode* Part;
  bool Out;
  TPartOut(TABSSQLExpression& E, TABSExprNode& And, TABSExprNode* Node)
      : Expr(E),
        Parts(And.Children),
        At(size_t(std::find(Parts.begin(), Parts.end(), Node) - Parts.begin())),
        Part(Node),
        Out(At < Parts.size()) {
    if (Out) Parts.erase(Parts.begin() + std::ptrdiff_t(At));
    Expr.NoteTreeEdited();
  }
  ~TPartOut() {
    if (Out) Parts.insert(Parts.begin() + std::ptrdiff_t(At), Part);
    Expr.NoteTreeEdited();
  }
  TPartOut(const TPartOut&) = delete;
  TPartOut& operator=(const TPartOut&) = delete;
};

}  // namespace

bool TABSAOTable::ProbeKey(bool Subquery) {
  if (!SQLTablesProbeUniqueKeys()) return false;
  TABSCursor* c = FResultDataset->Handle();
  auto* e = dynamic_cast<TABSSQLExpression*>(FFilterExpr.get());
  TABSExprNode* root = e ? e->RootNode() : nullptr;
  if (!c || !root || !c->FIndexDefs) return false;
  // The equality's field and constant, found once for the node.  A tree
  // run for each outer row of a subquery also takes an equality that is a
  // part of the filter's AND (the correlation, as a rule).
  if (root != FKeyNode || Subquery != FKeySubquery) {
    FKeyNode = root;
    FKeySubquery = Subquery;
    FKeyEquality = FindKeyEquality(root, Subquery);
    FKeyField = nullptr;
    FKeyConst = nullptr;
    if (FKeyEquality) FKeyEquality->GetFieldAndConstNodes(FKeyField, FKeyConst);
    FKeyPlain = false;
    if (FKeyField)
      for (TABSExprNode* n : FKeyEquality->Children) FKeyPlain = FKeyPlain || n == FKeyField;
  }
  TABSExprNodeComparison* eq = FKeyEquality;
  if (!FKeyField || !FKeyConst || FKeyField->Cursor() != c) return false;
  const bool whole = eq == root;
  // The scan the filter gives: the equality as a bound on each index it can
  // use (as the storage's scan reads them, FIndexDefs), of which a
  // one-column unique index is taken first, and nothing left to test.  Any
  // index of that kind selects the same records.  A subquery's tree takes
  // any index that has the column first (the bound selects exactly the
  // equality's records, CanUseIndex) and tests the rest of the filter on
  // each record of the key, where the general scan would weigh the bound's
  // cost against a walk of every record for each outer row.
  TABSIndexDefs& defs = *c->FIndexDefs;
  const int32_t session = CursorSessionID(c);
  TABSIndexDef* unique = nullptr;
  TABSIndexDef* first = nullptr;
  for (int32_t i = 0; i < defs.Count() && !unique; ++i) {
    TABSIndexDef& d = *defs.GetIndexDef(i);
    const bool one = d.ColumnCount() == 1 && (d.Unique || d.Primary);
    if ((one || (Subquery && !first)) && (FKeyPlain ? eq->CanUseIndexWith(*FKeyField, *FKeyConst, 0, scNone, d, session)
                                                    : eq->CanUseIndex(0, scNone, d, session)))
      (one ? unique : first) = &d;
  }
  TABSIndexDef* key = unique && (whole || Subquery) ? unique : Subquery ? first : nullptr;
  if (!key) return false;
  if (!FKey || FKey->KeyRecordBufferSize != c->FRecordBufferSize) {
    FKey = std::make_unique<TABSScanSearchCondition>(false);
    FKey->KeyRecordBuffer = c->AllocateRecordBuffer();
    FKey->KeyRecordBufferSize = c->FRecordBufferSize;
    FKeyWritten = -1;
  }
  // As the equality adds its bound (TABSExprNode::AddNewScanCondition).
  FKey->Condition = scEqual;
  FKey->IndexID = key->ObjectID;
  FKey->KeyFieldCount = 1;
  TABSVariant* k = FKeyConst->GetDataValue();
  const bool null = k->IsNull();
  const int32_t no = FKeyField->FieldNo();
  // A buffer that holds an empty record but for this field's value is one
  // made empty once this value is written over it (SetFieldValue writes
  // the whole field and its null flag).
  if (null || FKeyWritten != no) c->InternalInitKeyBuffer(FKey->KeyRecordBuffer);
  FKeyWritten = -1;
  // The value is cast to the field's type as it is written: a constant of
  // that type is written as it stands, any other through a copy.
  TABSVariant* v = k;
  if (!null && no >= 0 && no < c->FFieldDefs->Count() && k->DataType() != (*c->FFieldDefs)[no]->BaseFieldType) {
    FKeyValue.Assign(*k, true);
    v = &FKeyValue;
  }
  c->SetFieldValue(*v, no, true, FKey->KeyRecordBuffer);
  if (!null) FKeyWritten = no;
  // A unique index holds a key other than NULL once at most.
  if (whole && key == unique) return c->BuildRecordBitmapOfKey(*FKey, !null);
  ++SQLSubqueryKeyProbes();
  if (whole) return c->BuildRecordBitmapOfKey(*FKey, false);
  const TPartOut out(*e, *root, eq);
  return c->BuildRecordBitmapOfKey(*FKey, !null && key == unique, true);
}

void TABSAOTable::SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) {
  if (FieldRefs.empty()) {
    TABSAO::SetResultFields(FieldRefs, bDistinct);
    ShowWholeTable();
    return;
  }
  TABSNameList names, aliases;
  for (const TABSSelectListItem& item : FieldRefs) {
    if (!item.TableName.empty() && !(FAnswersToTableName && SameName(item.TableName, FTableName)) &&
        !SameName(item.TableName, FTableAlias))
      throw EABSException(ABSErr::InvalidTableNameInReference,
                          {Upper(FTableName), Upper(FTableAlias), Upper(item.TableName)});
    if (item.AllFields) {
      ShowWholeTable();
      return;
    }
    names.push_back(item.FieldName);
    aliases.push_back(item.Pseudonym);
  }
  TABSAO::SetResultFields(FieldRefs, bDistinct);
  // A spare that shows this projection already is as its last build left it.
  if (FProjected && names == FProjectedNames && aliases == FProjectedAliases) {
    FViewPending = false;
    return;
  }
  ShowWholeTable();
  if (ProjectionChangesNothing(*FResultDataset, names, aliases)) return;
  FResultDataset->ApplyProjection(names, aliases);
  FProjected = true;
  FProjectedNames = std::move(names);
  FProjectedAliases = std::move(aliases);
}

bool TABSAOTable::TransferIndexToParentIfNeeded(TABSNameList& FieldNamesList, TABSNameList& AscDescList,
                                                TABSNameList& CaseSensitivityList) {
  if (!FResultDataset) throw EABSException(ABSErr::NilPointerTransferIndexToParentIfNeeded);
  if (!OrderingRequested() || !FResultDataset->IndexName().empty()) return false;
  if (FResultDataset->IndexExists(FResultIndexFieldsList, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList))
    return false;
  FieldNamesList = std::move(FResultIndexFieldsList);
  AscDescList = std::move(FResultIndexAscDescFieldsList);
  CaseSensitivityList = std::move(FResultIndexCaseInsFieldsList);
  FreeResultIndexLists();
  return true;
}

bool TABSAOTable::OpenTables() {
  try {
    if (!FResultDataset->Active()) FResultDataset->Open();
    return true;
  } catch (const Exception&) {
    try {
      FResultDataset->Close();
    } catch (const Exception&) {
    }
    return false;
  }
}

bool TABSAOTable::LockTables() {
  if (!FResultDataset->Active() || !FResultDataset->Handle()) return false;
  FIsLocked = FResultDataset->Handle()->LockTable(ltS, 2, 20, true);
  return FIsLocked;
}

bool TABSAOTable::UnlockTables() {
  if (!FIsLocked) return true;
  if (!FResultDataset->Active() || !FResultDataset->Handle()) return false;
  const bool ok = FResultDataset->Handle()->UnlockTable(ltS, true);
  FIsLocked = !ok;
  return ok;
}

bool TABSAOTable::CloseTables() {
  try {
    FResultDataset->Close();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TABSAOTableExpr::TABSAOTableExpr(TABSAO* Child) : TABSAO(Child, nullptr, UnicodeString(), UnicodeString()) {
  FIsMaterialized = false;
  if (Child->HasSetResultFields())
    for (int32_t no : Child->ResultFieldsOrder()) AddFieldLinkFromChild(no, true);
  else
    for (int32_t i = 0; i < Child->FieldCount(); ++i) AddFieldLinkFromChild(i, true);
}

TABSAODerivedTable::TABSAODerivedTable(TABSAO* Child, const UnicodeString& Alias) : TABSAOTableExpr(Child) {
  SetTableAlias(Alias);
}

bool TABSAODerivedTable::ResultNamesCollide(const TABSAO& Root) {
  for (int32_t no : Root.ResultFieldsOrder()) {
    const UnicodeString& name = Root.FieldLink(no).DisplayName;
    for (int32_t i = 0; i < Root.FieldCount(); ++i)
      if (i != no &&
          (SameObjectName(Root.FieldLink(i).FieldName, name) || SameObjectName(Root.FieldLink(i).DisplayName, name)))
        return true;
  }
  return false;
}

int32_t TABSAODerivedTable::FieldExists(const UnicodeString& FieldName, const UnicodeString& TableName, bool Unhide,
                                        std::vector<int32_t>* FieldNumbers, bool UnhideChildrenOnly, bool) {
  if (!TableName.empty() && !SameObjectName(TableName, TableAlias())) return 0;
  const bool all = FieldName == u"*";
  int32_t count = 0;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TABSFieldLink& l = FFieldLinks[size_t(i)];
    if (l.IsHidden || (!all && !SameObjectName(l.FieldName, FieldName))) continue;
    ++count;
    if (FieldNumbers) FieldNumbers->push_back(i);
    if (Unhide && !UnhideChildrenOnly) l.IsHidden = false;
  }
  return count;
}

void TABSAOTableExpr::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  auto* leaf = dynamic_cast<TABSAOTable*>(FLeftAO.get());
  TABSNameList fields, asc, ci;
  if (leaf && leaf->TransferIndexToParentIfNeeded(fields, asc, ci)) {
    FResultIndexFieldsList = std::move(fields);
    FResultIndexAscDescFieldsList = std::move(asc);
    FResultIndexCaseInsFieldsList = std::move(ci);
    int32_t no = 0;
    for (UnicodeString& f : FResultIndexFieldsList)
      if (!FindFieldInFieldLinks(f, no) && leaf->FindFieldInFieldLinks(f, no) &&
          !leaf->FieldLink(no).DisplayName.empty())
        f = leaf->FieldLink(no).DisplayName;
    for (const UnicodeString& f : FResultIndexFieldsList)
      if (!FindFieldInFieldLinks(f, no) && leaf->FindFieldInFieldLinks(f, no)) AddFieldLinkFromChild(no, false);
  }
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

}  // namespace qd4
