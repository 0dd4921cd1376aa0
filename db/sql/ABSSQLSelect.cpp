#include "db/sql/ABSSQLSelect.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOGroupBy.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSAOUnion.h"
#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLPushDown.h"
#include "db/sql/ABSSQLResultRows.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

constexpr TTokenTypes kAliasTokens = TokenTypeBit(tktString) | TokenTypeBit(tktQuotedString) |
                                     TokenTypeBit(tktBracketedString) | TokenTypeBit(tktParameter);

std::unique_ptr<TABSSQLExpression> CloneExpression(const TABSSQLExpression* E) {
  if (!E || !E->RootNode()) return nullptr;
  return std::make_unique<TABSSQLExpression>(E->RootNode()->Clone());
}

TABSSelectList CloneSelectList(const TABSSelectList& List) {
  TABSSelectList r;
  r.reserve(List.size());
  for (const TABSSelectListItem& i : List) {
    TABSSelectListItem c = i.CopyNames();
    c.ValueExpr = CloneExpression(i.ValueExpr.get());
    r.push_back(std::move(c));
  }
  return r;
}

// Whether a condition's value depends on the row alone: constants, columns
// and the operators, functions and casts over them (no clock, counter,
// random number or subquery).
bool IsPureNode(const TABSExprNode* N) {
  if (!(dynamic_cast<const TABSExprNodeConst*>(N) || dynamic_cast<const TABSExprNodeField*>(N) ||
        dynamic_cast<const TABSExprNodeComparison*>(N) || dynamic_cast<const TABSExprNodeBoolean*>(N) ||
        dynamic_cast<const TABSExprNodeArithmetic*>(N) || dynamic_cast<const TABSExprNodeStringFunction*>(N) ||
        dynamic_cast<const TABSExprNodeCast*>(N) || dynamic_cast<const TABSExprNodeCase*>(N)))
    return false;
  for (const TABSExprNode* c : N->Children)
    if (c && !IsPureNode(c)) return false;
  return true;
}

void RestartCounters(TABSExprNode* N) {
  N->RestartCount();
  for (TABSExprNode* c : N->Children)
    if (c) RestartCounters(c);
}

// A tree that runs again counts its ROWNUM from 1, as a tree built anew
// would: in the filters and computed columns of the chain down to the leaf.
void RestartCounters(TABSAO& Root) {
  for (TABSAO* a = &Root; a; a = a->LeftAO()) {
    if (a->FilterExpr() && a->FilterExpr()->RootNode()) RestartCounters(a->FilterExpr()->RootNode());
    for (int32_t i = 0; i < a->FieldCount(); ++i)
      if (const TABSSQLExpression* e = a->FieldLink(i).Expr.get(); e && e->RootNode()) RestartCounters(e->RootNode());
  }
}

bool Counts(const TABSExprNode* N) {
  if (dynamic_cast<const TABSExprNodeSystem*>(N)) return true;
  for (const TABSExprNode* c : N->Children)
    if (c && Counts(c)) return true;
  return false;
}

// Whether RestartCounters finds a node that counts.
bool Counts(TABSAO& Root) {
  for (TABSAO* a = &Root; a; a = a->LeftAO()) {
    if (a->FilterExpr() && a->FilterExpr()->RootNode() && Counts(a->FilterExpr()->RootNode())) return true;
    for (int32_t i = 0; i < a->FieldCount(); ++i)
      if (const TABSSQLExpression* e = a->FieldLink(i).Expr.get(); e && e->RootNode() && Counts(e->RootNode()))
        return true;
  }
  return false;
}

bool SameUpper(const UnicodeString& a, const UnicodeString& b) { return AnsiSameText(a, b); }

// Whether a column's alias is the name another item reads (k AS s, s AS k).
bool AliasNamesAnotherItem(const TABSSelectList& List) {
  for (const TABSSelectListItem& i : List)
    if (!i.Pseudonym.empty() && !SameUpper(i.Pseudonym, i.FieldName))
      for (const TABSSelectListItem& j : List)
        if (&i != &j && !j.AllFields && SameUpper(i.Pseudonym, j.FieldName)) return true;
  return false;
}

// Numbers, dates and times: equal values are equal whatever the collation,
// and the order of an index on them is the order of their values.
bool IsValueKeyType(TABSAdvancedFieldType t) { return IsNumericKeyType(AdvancedToBaseFieldType(t)); }

// Numbers compared exactly (not floats), dates and times.
bool IsExactKeyType(TABSAdvancedFieldType t) {
  const TABSBaseFieldType b = AdvancedToBaseFieldType(t);
  return IsValueKeyType(t) && b != bftDouble && b != bftCurrency;
}

// Whether the aggregates of a computation give the same whatever the order of
// the rows they accumulate: counts, and aggregates of exact values (a sum of
// floats may round otherwise).
bool AggregatesIgnoreRowOrder(TABSExprNode* N) {
  if (auto* a = dynamic_cast<TABSExprNodeAggregated*>(N)) {
    if (a->Operator == doCOUNTALL) return true;
    for (TABSExprNode* c : a->Children)
      if (c && !IsExactKeyType(c->GetDataType())) return false;
    return true;
  }
  for (TABSExprNode* c : N->Children)
    if (c && !AggregatesIgnoreRowOrder(c)) return false;
  return true;
}

// Whether a computation reads its operator's current row through aggregates
// only (which read it while the rows are accumulated).
bool ReadsRowsOnlyInAggregates(const TABSExprNode* N) {
  if (dynamic_cast<const TABSExprNodeAggregated*>(N)) return true;
  if (dynamic_cast<const TABSExprNodeField*>(N) || dynamic_cast<const TABSExprNodeSubquery*>(N)) return false;
  for (const TABSExprNode* c : N->Children)
    if (c && !ReadsRowsOnlyInAggregates(c)) return false;
  return true;
}

bool HasSubquery(const TABSExprNode* N) {
  if (dynamic_cast<const TABSExprNodeSubquery*>(N)) return true;
  for (const TABSExprNode* c : N->Children)
    if (c && HasSubquery(c)) return true;
  return false;
}

bool HasSystemValue(const TABSExprNode* N) {
  if (dynamic_cast<const TABSExprNodeSystem*>(N)) return true;
  for (const TABSExprNode* c : N->Children)
    if (c && HasSystemValue(c)) return true;
  return false;
}

// Whether link No of A is computed on the way down to a stored column.
bool LinkIsComputed(const TABSAO* A, int32_t No) {
  while (A && No >= 0 && No < A->FieldCount()) {
    const TABSFieldLink& l = A->FieldLink(No);
    if (l.IsExpression) return true;
    if (l.Dataset || !l.AO || l.AO == A) return false;
    A = l.AO;
    No = l.FieldNo;
  }
  return true;
}

// Whether a computation of grouping G reads a computed column below G (or
// anything but G's links to its child).
bool ReadsComputedOfChild(const TABSExprNode* N, const TABSAO& G) {
  if (const auto* f = dynamic_cast<const TABSExprNodeField*>(N)) {
    if (f->AO() != &G || f->FieldNo() < 0 || f->FieldNo() >= G.FieldCount()) return true;
    const TABSFieldLink& l = G.FieldLink(f->FieldNo());
    return l.IsExpression || l.AO != G.LeftAO() || LinkIsComputed(l.AO, l.FieldNo);
  }
  for (const TABSExprNode* c : N->Children)
    if (c && ReadsComputedOfChild(c, G)) return true;
  return false;
}

// A grouping over a join reads the join's rows as they come instead of a
// copy of them ordered by an index on the group columns: walking along when
// the group columns are a leading part of the keys in the join's order (the
// outer input's keys; either input's for an inner join, whose pairs hold
// equal values), else finding the groups by their values (numbers, dates,
// times; not in a subquery, whose aggregates may read the outer row).  Only
// when the output reads nothing of the join's row but the group columns and
// aggregates, which the grouping holds or has accumulated.
//
// A grouping over the projection that computes its group columns (GROUP BY
// an alias) over one stored table finds its groups by value the same way,
// reading the projection as it streams instead of a copy of every column.
// The aggregates then read only stored columns: a computed value as it
// streams may differ in type from the copy's column, and one counting its
// calls (ROWNUM) or reading a subquery keeps the copy.
//
// A grouping straight over a large file table (TABSAO::IsLargeFileTable)
// finds its groups by value too, reading the table in record order instead
// of through an index built on the group columns (below that size the walk
// costs less than a group's copies of the aggregates).  The rows then come
// in another order than the index's (its range's, under a filter), so only
// where nothing depends on it: exact group values and aggregates.
void StreamChildIntoGrouping(TABSAOGroupBy& G, bool InSubquery) {
  if (G.FilterExpr() || G.DistinctApplied()) return;
  auto* join = SQLGroupingStreamsJoins() ? dynamic_cast<TABSAOJoin*>(G.LeftAO()) : nullptr;
  auto* projection =
      SQLGroupingStreamsProjections() && !InSubquery ? dynamic_cast<TABSAOTableExpr*>(G.LeftAO()) : nullptr;
  TABSAO* table = SQLGroupingStreamsTables() && !InSubquery && G.LeftAO()->IsLargeFileTable() ? G.LeftAO() : nullptr;
  if (!join && !projection && !table) return;
  TABSAO& child = *G.LeftAO();
  const std::vector<int32_t> groups = G.GroupLinksOfChild();
  if (groups.empty()) return;
  for (int32_t g : groups)
    if (!IsValueKeyType(child.FieldLink(g).FieldType)) return;
  bool ordered = false;
  if (join) {
    const std::vector<int32_t>&f1 = join->Fields1(), &f2 = join->Fields2();
    ordered = groups.size() <= f1.size() && f2.size() == f1.size();
    const TABSJoinType type = join->JoinType();
    for (size_t k = 0; ordered && k < groups.size(); ++k) {
      const int32_t g = groups[k];
      ordered = (type == ajtInner        ? g == f1[k] || g == f2[k]
                 : type == ajtLeftOuter  ? g == f1[k]
                 : type == ajtRightOuter ? g == f2[k]
                                         : false) &&
                IsValueKeyType(join->FieldLink(f1[k]).FieldType) && IsValueKeyType(join->FieldLink(f2[k]).FieldType);
    }
  } else if (table) {
    for (int32_t g : groups)
      if (!IsExactKeyType(child.FieldLink(g).FieldType)) return;
  } else {
    if (!child.LeftAO() || !child.LeftAO()->IsAOTable()) return;
    for (const TABSAO* a = &child; a; a = a->LeftAO())
      for (int32_t i = 0; i < a->FieldCount(); ++i) {
        const TABSFieldLink& l = a->FieldLink(i);
        if (!l.IsExpression) continue;
        if (!l.Expr || !l.Expr->RootNode() || l.Expr->IsAggregated() || HasSubquery(l.Expr->RootNode()) ||
            HasSystemValue(l.Expr->RootNode()))
          return;
      }
  }
  if (!ordered && InSubquery) return;
  for (int32_t i = 0; i < G.FieldCount(); ++i) {
    const TABSFieldLink& l = G.FieldLink(i);
    if (l.IsExpression) {
      if (!l.Expr || !l.Expr->RootNode()) return;
      if (!l.IsHidden && !ReadsRowsOnlyInAggregates(l.Expr->RootNode())) return;
      if (!ordered && l.IsAggregate && HasSubquery(l.Expr->RootNode())) return;
      if (projection && ReadsComputedOfChild(l.Expr->RootNode(), G)) return;
      if (table && l.IsAggregate && !AggregatesIgnoreRowOrder(l.Expr->RootNode())) return;
    } else if (!l.IsHidden && std::find(groups.begin(), groups.end(), l.FieldNo) == groups.end()) {
      return;
    }
  }
  if (join ? !join->StreamInItsOrder() : !(projection ? projection : table)->StreamUnordered()) return;
  if (ordered) {
    G.SetChildStreamed();
    return;
  }
  G.SetGroupsByValue();
  if (!join) return;
  // Groups found by value take the join's rows in any order, so a join over
  // a join need not order its outer input by the keys, as long as neither
  // the aggregates nor the values a group shows (its last row's: -0 or 0)
  // depend on the order.
  for (int32_t g : groups)
    if (!IsExactKeyType(child.FieldLink(g).FieldType)) return;
  for (int32_t i = 0; i < G.FieldCount(); ++i) {
    const TABSFieldLink& l = G.FieldLink(i);
    if (l.IsExpression && l.IsAggregate && !AggregatesIgnoreRowOrder(l.Expr->RootNode())) return;
  }
  join->StreamOuterUnordered();
}

UnicodeString IntText(int32_t v) { return AsciiToUnicode(std::to_string(v)); }

}  // namespace

bool& SQLGroupingStreamsJoins() {
  static bool on = true;
  return on;
}

bool& SQLGroupingStreamsProjections() {
  static bool on = true;
  return on;
}

bool& SQLGroupingStreamsTables() {
  static bool on = true;
  return on;
}

// --- table references ---

TABSTableReference::TABSTableReference() = default;
TABSTableReference::~TABSTableReference() = default;

void TABSTableReference::MakeJoin(std::unique_ptr<TABSTableReference> RightNode, TABSJoinType JType, bool IsNatural,
                                  std::unique_ptr<TStringList> Fields, std::unique_ptr<TABSSQLExpression> OnCondition) {
  auto left = std::make_unique<TABSTableReference>();
  left->TableType = TableType;
  left->DatabaseName = std::move(DatabaseName);
  left->TableName = std::move(TableName);
  left->Pseudonym = std::move(Pseudonym);
  left->Password = std::move(Password);
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);
  left->ExternalDBToFree = std::move(ExternalDBToFree);
  DatabaseName.clear();
  TableName.clear();
  Pseudonym.clear();
  Password.clear();
  InMemory = false;
  TableType = attJoinedTable;
  LeftTable = std::move(left);
  RightTable = std::move(RightNode);
  JoinType = JType;
  NaturalJoin = IsNatural;
  UsingFields = std::move(Fields);
  SearchCondition = std::move(OnCondition);
}

UnicodeString TABSTableReference::QualifierName() const {
  if (!Pseudonym.empty()) return Pseudonym;
  return TableType == attTable ? TableName : UnicodeString();
}

// --- the base of the query statements ---

TABSSQLCursorCommand::~TABSSQLCursorCommand() {
  FSpareTables.Accepting = false;
  FreeTree();
}

void TABSSQLCursorCommand::FreeTree() {
  RootAO.reset();
  ++FTreeBuilds;
}

bool TABSSQLSelect::OneTableKey(const TABSSQLQueryInfo& Query, TABSSpareTables::TKey& Key) const {
  if (FromTables.size() != 1) return false;
  const TABSTableReference& r = *FromTables[0];
  if (r.TableType != attTable || !r.DatabaseName.empty()) return false;
  // As BuildReference names it.
  Key = {Query.SessionName, Query.DatabaseName, r.TableName, r.InMemory || Query.InMemory};
  return true;
}

void TABSSQLCursorCommand::SetKeepsTablesOpen(bool Value) {
  FKeepsTablesOpen = Value && SQLTablesKeptOpen();
  FSpareTables.Accepting = FKeepsTablesOpen;
  if (!FKeepsTablesOpen) FSpareTables.Clear();
}

namespace {

bool AnyViewPending(const TABSAO* AO) {
  if (!AO) return false;
  if (AO->IsAOTable()) return static_cast<const TABSAOTable*>(AO)->ViewPending();
  return AnyViewPending(AO->LeftAO()) || AnyViewPending(AO->RightAO());
}

}  // namespace

TABSAO* TABSSQLCursorCommand::BuildRootTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                                            TABSCursor* ParentCursor) {
  if (!FKeepsTablesOpen) {
    TABSSpareTablesScope none(nullptr);
    return BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, false);
  }
  std::unique_ptr<TABSAO> root;
  {
    TABSSpareTablesScope scope(&FSpareTables);
    FSpareTables.StartBuild();
    root.reset(BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, false));
  }
  // Spares no leaf took would only be held open.
  FSpareTables.DropUntaken();
  if (!AnyViewPending(root.get())) return root.release();
  // A leaf kept a projection this build did not ask for: built anew.
  FSpareTables.Accepting = false;
  root.reset();
  FSpareTables.Accepting = true;
  TABSSpareTablesScope none(nullptr);
  return BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, false);
}

bool TABSSQLCursorCommand::RootIsTable() const { return RootAO && RootAO->IsAOTable(); }

TABSCursor* TABSSQLCursorCommand::GetResultCursor() {
  TABSSQLTable* t = GetResultDataset();
  return t ? t->Handle() : nullptr;
}

TABSSQLTable* TABSSQLCursorCommand::GetResultDataset() {
  return RootAO && !RootAO->IsStreamed() ? RootAO->ResultDataset() : nullptr;
}

void TABSSQLCursorCommand::ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                                   TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  RowsAffected = 0;
  FreeTree();
  FIntoDatabaseLink.reset();
  RootAO.reset(BuildRootTree(Query, RequestLive, ParentQueryAO, ParentCursor));
  ++FTreeBuilds;
  const bool into = !IntoTable.empty();
  FGroupsStreamed = false;
  if (ReadsThroughRoot && !into) {
    RootAO->StreamResult();
  } else if (StreamsResult && TransientResult && IsRoot && !into && TABSSQLResultRows::CanStream(*RootAO) &&
             !RootAO->StreamResult()) {
    auto* join = dynamic_cast<TABSAOJoin*>(RootAO.get());
    if (RootAO->IsAOGroupBy()) {
      // The walk that finds the groups runs as they are read; its tree is
      // not made to run again.
      FGroupsStreamed = static_cast<TABSAOGroupBy&>(*RootAO).StreamGroups();
    } else if (join && join->SearchesInner() && !join->OrderingRequested()) {
      // A join that searches its inner table for each outer row gives its
      // rows as they are read, not into a copy of them all.
      join->StreamInItsOrder();
    }
  }
  if (into && !IntoDatabase.empty())
    FIntoDatabaseLink = SQLComponents().CreateFileDatabase(Query, u"TEMP_DB", IntoDatabase, UnicodeString());
  if (into && !RootAO->IsAOTable()) {
    const UnicodeString db = FIntoDatabaseLink ? FIntoDatabaseLink->DatabaseName() : Query.DatabaseName;
    RootAO->SetResultTable(IntoMemory || Query.InMemory, IntoImmediate, IntoTable, db);
  }
  ExecuteLocked(IsRoot, ParentQueryAO, ParentCursor);
  if (IsRoot) {
    ReadOnly = !(RequestLive && (RootAO->IsAOTable() || into));
    if (TABSCursor* c = GetResultCursor()) c->FReadOnly = ReadOnly;
  }
  if (into) {
    // The operator writes the target itself when it kept the target's name;
    // otherwise its result is a temporary table to copy from.
    TABSSQLTable* r = RootAO->ResultDataset();
    const bool written = !RootAO->IsAOTable() && r && !r->Temporary() && SameUpper(r->TableName(), IntoTable);
    if (!written) CopyIntoTable(Query);
  }
}

void TABSSQLCursorCommand::ExecuteLocked(bool IsRoot, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  if (!RootAO->OpenTables()) throw EABSException(ABSErr::TableIsLockedExecuteLocked);
  bool locked = false;
  const TABSSQLLockRetry retry = SQLQueryLockRetry();
  for (int32_t attempt = 0; attempt < retry.Tries && !locked; ++attempt) {
    locked = RootAO->LockTables();
    if (locked) break;
    // Waiting with part of the locks would hold up the query we wait for.
    if (!RootAO->UnlockTables()) throw EABSException(ABSErr::CannotUnlockTableExecuteLocked);
    std::this_thread::sleep_for(std::chrono::milliseconds(retry.DelayMS));
  }
  if (!locked) throw EABSException(ABSErr::TableIsLockedExecuteLocked);
  try {
    RootAO->Execute(IsRoot, ParentQueryAO, ParentCursor);
  } catch (...) {
    RootAO->UnlockTables();
    throw;
  }
  if (!RootAO->UnlockTables()) throw EABSException(ABSErr::CannotUnlockTableSQLCursorCommandExecuteLocked);
}

bool TABSSQLCursorCommand::CanExecuteAgain() const {
  return RootAO && (RootAO->IsAOTable() || (RootAO->IsStreamed() && !FGroupsStreamed)) && IntoTable.empty();
}

bool TABSSQLCursorCommand::ExecSQLAgain(bool RequestLive, bool& ReadOnly, bool ConstantsChanged) {
  RowsAffected = 0;
  if (!CanExecuteAgain()) return false;
  // Without an outer row, a filter of plain computations selects the same
  // rows as long as the table's state stands, which the storage checks
  // before it reads the bitmap.
  TABSAO& leaf = Leaf();
  const TABSSQLExpression* f = leaf.FilterExpr();
  RunAgain(leaf, nullptr, nullptr, !ConstantsChanged && (!f || !f->RootNode() || IsPureNode(f->RootNode())));
  ReadOnly = !(RequestLive && RootAO->IsAOTable());
  if (TABSCursor* c = GetResultCursor()) c->FReadOnly = ReadOnly;
  return true;
}

bool TABSSQLCursorCommand::ExecuteAgain(TABSAO* ParentQueryAO, TABSCursor* ParentCursor, bool KeepRecordBitmap) {
  if (!CanExecuteAgain()) return false;
  RunAgain(Leaf(), ParentQueryAO, ParentCursor, KeepRecordBitmap);
  return true;
}

TABSAO& TABSSQLCursorCommand::Leaf() const {
  TABSAO* leaf = RootAO.get();
  while (!leaf->IsAOTable()) leaf = leaf->LeftAO();
  return *leaf;
}

void TABSSQLCursorCommand::RunAgain(TABSAO& Leaf, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                                    bool KeepRecordBitmap) {
  // The table's record bitmap holds the rows of the filter as it read for
  // the last outer row.
  if (TABSCursor* c = Leaf.ResultDataset()->Handle(); c && !KeepRecordBitmap) c->DisableRecordBitmap();
  // Whether a node counts is the tree's: asked once while it stands.
  if (FCountsBuild != FTreeBuilds) {
    FCounts = Counts(*RootAO);
    FCountsBuild = FTreeBuilds;
  }
  if (FCounts) RestartCounters(*RootAO);
  ExecuteLocked(true, ParentQueryAO, ParentCursor);
}

void TABSSQLCursorCommand::CopyIntoTable(const TABSSQLQueryInfo& Query) {
  TABSSQLComponents& c = SQLComponents();
  std::unique_ptr<TABSSQLDataTable> target = c.CreateDataTable();
  target->SetSessionName(Query.SessionName);
  const bool memory = IntoMemory || Query.InMemory;
  target->SetDatabaseName(FIntoDatabaseLink ? FIntoDatabaseLink->DatabaseName()
                          : memory          ? UnicodeString(u"MEMORY")
                                            : Query.DatabaseName);
  target->SetTableName(IntoTable);
  if (memory && !FIntoDatabaseLink) target->SetInMemory(true);
  std::unique_ptr<TABSSQLDatabase> db = c.OpenQueryDatabase(Query);
  const bool silent = db->SilentMode();
  db->SetSilentMode(true);
  UnicodeString log;
  bool ok;
  try {
    ok = target->ImportFrom(*RootAO->ResultDataset(), log);
  } catch (...) {
    db->SetSilentMode(silent);
    throw;
  }
  db->SetSilentMode(silent);
  if (!ok) throw EABSException(ABSErr::ErrorImportingTable, {log});
}

void TABSSQLCursorCommand::ParseOrderBy() {
  NextToken();
  if (!IsRW(rwBY)) FailExpected(ABSErr::TokenExpectedButFoundParseOrderBy, u"BY");
  NextToken();
  constexpr TTokenTypes column = kTableNameTokens | TokenTypeBit(tktInt);
  if (!IsIn(column)) Fail(ABSErr::FieldNameExpectedParseOrderBy);
  for (;;) {
    TABSSortSpecification s;
    s.ColumnName = NameOfToken();
    NextToken();
    if (Is(tktDot)) {
      NextToken();
      if (!IsIn(kTableNameTokens)) Fail(ABSErr::UnexpectedTokenFoundAtParseOrderBy);
      s.TableName = s.ColumnName;
      s.ColumnName = NameOfToken();
      NextToken();
    }
    if (IsRW(rwDESC)) {
      s.Descending = true;
      NextToken();
    } else if (IsRW(rwASC)) {
      NextToken();
    }
    OrderBySpecs.push_back(std::move(s));
    if (!Is(tktComma)) break;
    NextToken();
    if (!IsIn(column)) Fail(ABSErr::UnexpectedTokenFoundAtSQLCursorCommandParseOrderBy);
  }
}

void TABSSQLCursorCommand::ApplyOrderBy(TABSAO& Root, const std::vector<TABSSortSpecification>& Specs) {
  if (Specs.empty()) return;
  UnicodeString fields, desc;
  std::vector<UnicodeString> used;
  for (const TABSSortSpecification& s : Specs) {
    UnicodeString column = s.ColumnName;
    int32_t position = -1;
    if (s.TableName.empty() && !column.empty() && column.find_first_not_of(u"0123456789") == UnicodeString::npos) {
      TABSVariant v(bftSignedInt64);
      v.SetAsWideString(column);
      const int64_t n = v.AsInt64();
      // Positions count from 1: 0 names no column, as a position past the last does.
      if (n < 1) throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {int32_t(n)});
      if (n > INT32_MAX) throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {INT32_MAX});
      position = int32_t(n - 1);
      column = Root.GetFieldNameByVisibleNumber(position);
    }
    if (position < 0 && s.TableName.empty()) {
      // A bare name that a result column shows names that column, before
      // any input column of the name (SELECT DISTINCT 10 - k AS k ... ORDER BY k).
      const int32_t visible = Root.VisibleFieldCount();
      for (int32_t i = 0; i < visible && position < 0; ++i)
        if (SameObjectName(Root.GetFieldNameByVisibleNumber(i), column)) position = i;
    }
    std::vector<int32_t> found;
    if (position >= 0)
      // A position names its own link: its name can be another column's too
      // (the id of both sides of a join).
      found.push_back(Root.GetLinkByVisibleNumber(position));
    else Root.FieldExists(column, s.TableName, !Root.IsAOGroupBy(), &found, false, false);
    if (found.empty()) throw EABSException(ABSErr::ColumnFromORDERBYClauseNot, {column});
    const UnicodeString name = Root.GetFieldName(found[0], true);
    // A column ordered by already: a later key of it changes nothing (and
    // its direction would name the earlier one's too).
    if (std::any_of(used.begin(), used.end(), [&](const UnicodeString& u) { return SameObjectName(u, name); }))
      continue;
    used.push_back(name);
    if (!fields.empty()) fields += u";";
    fields += name;
    if (s.Descending) {
      if (!desc.empty()) desc += u";";
      desc += name;
    }
  }
  Root.SetIndex(fields, desc, UnicodeString());
}

// --- SELECT blocks ---

TABSSQLSelect::~TABSSQLSelect() {
  FreeTree();
  FromTables.clear();
}

std::unique_ptr<TABSSQLExpression> TABSSQLSelect::ParseCondition() {
  auto e = std::make_unique<TABSSQLExpression>();
  e->SetQuery(LQuery);
  e->ParseForBooleanExpression(*LLex);
  ReadToken();
  return e;
}

std::unique_ptr<TABSSQLExpression> TABSSQLSelect::ParseValue() {
  auto e = std::make_unique<TABSSQLExpression>();
  e->SetQuery(LQuery);
  if (!AtEnd()) e->ParseForValueExpression(*LLex);
  ReadToken();
  return e;
}

void TABSSQLSelect::ReplacePseudonyms(TABSSQLExpression* Condition) const {
  if (Condition && !AllFields) qd4::ReplacePseudonyms(*Condition, SelectList);
}

namespace {

// The names the tables of a FROM item answer to exactly.
void ExactNames(const TABSTableReference& Ref, std::vector<UnicodeString>& Names) {
  if (Ref.TableType == attJoinedTable) {
    if (Ref.LeftTable) ExactNames(*Ref.LeftTable, Names);
    if (Ref.RightTable) ExactNames(*Ref.RightTable, Names);
    return;
  }
  Names.push_back(Ref.QualifierName());
}

// Marks the qualified column references of Node (not those of the queries
// inside it, which are parsed on their own) whose qualifier is one of
// Names.  A loop, not a recursion: a chain of thousands of terms nests as
// deep as it is long.
void MarkInnerQualifiers(TABSExprNode* Node, const std::vector<UnicodeString>& Names) {
  std::vector<TABSExprNode*> todo;
  if (Node) todo.push_back(Node);
  while (!todo.empty()) {
    TABSExprNode* n = todo.back();
    todo.pop_back();
    if (TABSExprNodeField* f = n->AsField()) {
      if (!f->TableName().empty())
        for (const UnicodeString& name : Names)
          if (SameObjectName(name, f->TableName())) f->SetBindsInner(true);
    }
    for (TABSExprNode* c : n->Children)
      if (c) todo.push_back(c);
  }
}

void MarkInnerQualifiers(const TABSTableReference& Ref, const std::vector<UnicodeString>& Names) {
  if (Ref.SearchCondition) MarkInnerQualifiers(Ref.SearchCondition->RootNode(), Names);
  if (Ref.LeftTable) MarkInnerQualifiers(*Ref.LeftTable, Names);
  if (Ref.RightTable) MarkInnerQualifiers(*Ref.RightTable, Names);
}

// Marks the column references of Node (not those of the queries inside it)
// that Outer finds in the outer query only.  A loop, as above.
template <class F>
void MarkOuterColumns(TABSExprNode* Node, const F& Outer) {
  std::vector<TABSExprNode*> todo;
  if (Node) todo.push_back(Node);
  while (!todo.empty()) {
    TABSExprNode* n = todo.back();
    todo.pop_back();
    if (TABSExprNodeField* f = n->AsField())
      if (!f->BindsInner() && Outer(f->FieldName(), f->TableName())) f->SetOuterOnly();
    for (TABSExprNode* c : n->Children)
      if (c) todo.push_back(c);
  }
}

}  // namespace

bool TABSSQLSelect::AnswersToTableName(const TABSTableReference& Ref, TABSCursor* ParentCursor) const {
  if (Ref.Pseudonym.empty() || SameObjectName(Ref.Pseudonym, Ref.TableName)) return true;
  std::vector<UnicodeString> own;
  for (const auto& t : FromTables) ExactNames(*t, own);
  for (const UnicodeString& n : own)
    if (SameObjectName(n, Ref.TableName)) return false;
  if (ParentCursor && SameObjectName(ParentCursor->FTableName, Ref.TableName)) return false;
  return !LLex->EnclosingScopeHasName(FCommandNo, FFirstToken, Ref.TableName);
}

void TABSSQLSelect::Parse() {
  FCommandNo = LLex->CurrentCommandNo;
  FFirstToken = LLex->GetCurrentTokenNo();
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandParse);
  if (!IsRW(rwSELECT)) Fail(ABSErr::SQLTokenExpectedParse);
  NextToken();
  if (IsRW(rwALL)) {
    NextToken();
  } else if (IsRW(rwDISTINCT)) {
    Distinct = true;
    NextToken();
  }
  if (IsRW(rwTOP)) {
    auto number = [&](const TABSError& Code) {
      int64_t n = -1;
      if (Is(tktInt)) {
        TABSVariant v(bftSignedInt64);
        v.SetAsWideString(Token.Text);
        n = v.AsInt64();
      } else if (Is(tktParameter) && Token.ParamValue && Token.ParamValue->IsNumericDataType() &&
                 !Token.ParamValue->IsNull()) {
        n = Token.ParamValue->AsInt64();
      } else {
        Fail(Code);
      }
      if (n < 0 || n > INT32_MAX) Fail(Code);
      NextToken();
      return int32_t(n);
    };
    NextToken();
    TopRowCount = number(ABSErr::IntegerExpectedButFoundParse);
    if (Is(tktComma)) {
      NextToken();
      FirstRowNo = number(ABSErr::IntegerExpectedButFoundSQLSelectParse);
    }
  }
  ParseSelectList();
  if (IsRW(rwINTO)) ParseInto();
  if (!IsRW(rwFROM)) FailExpected(ABSErr::TokenExpectedButFoundParse, u"FROM");
  ParseFrom();
  if (IsRW(rwWHERE)) {
    NextToken();
    SearchCondition = ParseCondition();
    ReplacePseudonyms(SearchCondition.get());
  }
  if (IsRW(rwGROUP)) {
    NextToken();
    if (!IsRW(rwBY)) FailExpected(ABSErr::TokenExpectedButFoundSQLSelectParse, u"BY");
    NextToken();
    ParseFieldList(GroupByFields);
  }
  if (IsRW(rwHAVING)) {
    NextToken();
    HavingCondition = ParseCondition();
    ReplacePseudonyms(HavingCondition.get());
  }
  if (IsRW(rwORDER)) ParseOrderBy();
  // A name qualified by a table of this block is this block's, never an
  // outer query's; the queries inside learn this block's names.
  std::vector<UnicodeString> names;
  for (const auto& t : FromTables) ExactNames(*t, names);
  for (const TABSSelectListItem& i : SelectList)
    if (i.ValueExpr) MarkInnerQualifiers(i.ValueExpr->RootNode(), names);
  if (SearchCondition) MarkInnerQualifiers(SearchCondition->RootNode(), names);
  if (HavingCondition) MarkInnerQualifiers(HavingCondition->RootNode(), names);
  for (const auto& t : FromTables) MarkInnerQualifiers(*t, names);
  LLex->NoteSelectScope(FCommandNo, FFirstToken, LLex->GetCurrentTokenNo(), std::move(names));
}

void TABSSQLSelect::ParseSelectList() {
  if (Is(tktString) && Token.Text == u"*") {
    AllFields = true;
    TABSSelectListItem all;
    all.AllFields = true;
    SelectList.push_back(std::move(all));
    NextToken();
    return;
  }
  // The columns named so far and the names taken, by table and name as
  // AnsiSameText compares them: a long list is checked at a look-up per item.
  auto key = [](const UnicodeString& Table, const UnicodeString& Name) {
    return AnsiUpperCase(Table) + u'\0' + AnsiUpperCase(Name);
  };
  std::unordered_set<UnicodeString> columns, taken;
  std::unordered_map<UnicodeString, int32_t> suffixes;
  for (;;) {
    const TToken at = Token;
    std::unique_ptr<TABSSQLExpression> e = ParseValue();
    if (e->IsEmpty()) {
      Token = at;
      Fail(ABSErr::ExpressionExpectedButFoundAtLine);
    }
    TABSSelectListItem item;
    if (e->IsField()) {
      e->GetFieldInfo(item.TableName, item.FieldName);
      item.AllFields = item.FieldName == u"*";
    } else {
      item.IsExpression = true;
    }
    if (IsRW(rwAS)) {
      NextToken();
      if (!IsIn(kAliasTokens & ~TokenTypeBit(tktParameter)) && !Is(tktParameter))
        Fail(ABSErr::FieldPseudonymExpectedParseSelectList);
      item.Pseudonym = NameOfToken();
      NextToken();
    } else if (IsIn(kAliasTokens)) {
      item.Pseudonym = NameOfToken();
      NextToken();
    }
    if (!item.IsExpression && !item.AllFields && !columns.insert(key(item.TableName, item.FieldName)).second) {
      item.IsExpression = true;
      item.IsDuplicatedField = true;
      // The first free suffix: names are only ever taken, so the search
      // for a column goes on from where its last one stopped.
      int32_t& n = suffixes[key(item.TableName, item.FieldName)];
      while (item.Pseudonym.empty()) {
        const UnicodeString name = item.FieldName + u"_" + IntText(++n);
        if (!taken.count(key(item.TableName, name))) item.Pseudonym = name;
      }
    }
    taken.insert(key(item.TableName, item.FieldName));
    if (!item.Pseudonym.empty()) taken.insert(key(item.TableName, item.Pseudonym));
    if (item.IsExpression) item.ValueExpr = std::move(e);
    SelectList.push_back(std::move(item));
    if (!Is(tktComma)) break;
    NextToken();
  }
}

void TABSSQLSelect::ParseInto() {
  NextToken();
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseInto);
  if (IsRW(rwMEMORY)) {
    IntoMemory = true;
    NextToken();
    if (IsRW(rwIMMEDIATE)) {
      IntoImmediate = true;
      NextToken();
    }
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseInto);
  }
  IntoTable = NameOfToken();
  NextToken();
  if (Is(tktDot)) {
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedSQLSelectParseInto);
    IntoDatabase = IntoTable;
    IntoTable = NameOfToken();
    NextToken();
  }
}

void TABSSQLSelect::ParseFrom() {
  NextToken();
  if (!IsIn(kTableNameTokens | TokenTypeBit(tktLeftParenthesis))) Fail(ABSErr::TableNameExpectedParseFrom);
  FromTables.push_back(ParseTableReference());
  while (Is(tktComma)) {
    NextToken();
    if (!IsIn(kTableNameTokens | TokenTypeBit(tktLeftParenthesis))) Fail(ABSErr::TableNameExpectedSQLSelectParseFrom);
    FromTables.push_back(ParseTableReference());
  }
}

void TABSSQLSelect::ParseFieldList(TABSFields& Fields) {
  for (;;) {
    const TToken at = Token;
    std::unique_ptr<TABSSQLExpression> e = ParseValue();
    if (!e->IsField()) {
      Token = at;
      Fail(ABSErr::FieldNameExpectedParseFieldList);
    }
    UnicodeString table, field;
    e->GetFieldInfo(table, field);
    Fields.Append(table, field);
    if (!Is(tktComma)) return;
    NextToken();
    if (!IsIn(kNameTokens)) Fail(ABSErr::UnexpectedTokenFoundAtParseFieldList);
  }
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTablePrimary() {
  auto ref = std::make_unique<TABSTableReference>();
  if (Is(tktLeftParenthesis)) {
    const TABSNesting nest(*LLex, Token);
    NextToken();
    if (IsRW(rwSELECT)) {
      if (++FTableCount > kMaxQueryTables) FailAt(ABSErr::TooManyTablesInOneQuery);
      ref->TableType = attSubQuery;
      ref->SubQuery = MakeSQLCommand<TABSSQLUnion>(*LLex, LQuery);
      ReadToken();
    } else {
      if (!IsIn(kTableNameTokens | TokenTypeBit(tktLeftParenthesis))) Fail(ABSErr::FieldNameExpectedParseTablePrimary);
      ref = ParseTableReference();
    }
    if (Is(tktRightParenthesis)) NextToken();
    UnicodeString alias;
    if (CheckPseudonym(alias)) ref->Pseudonym = alias;
    return ref;
  }
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseTablePrimary);
  if (++FTableCount > kMaxQueryTables) FailAt(ABSErr::TooManyTablesInOneQuery);
  if (IsRW(rwMEMORY)) {
    ref->InMemory = true;
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseTablePrimary);
  }
  ref->TokenNo = LLex->GetCurrentTokenNo();
  ref->TableName = NameOfToken();
  NextToken();
  if (Is(tktDot)) {
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseTablePrimary);
    ref->DatabaseName = ref->TableName;
    ref->TableName = NameOfToken();
    NextToken();
  }
  CheckPseudonym(ref->Pseudonym);
  if (IsRW(rwPASSWORD)) {
    NextToken();
    if (!Is(tktQuotedString) && !Is(tktParameter)) Fail(ABSErr::QuotedPasswordExpectedParseTablePrimary);
    ref->Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
    NextToken();
  }
  return ref;
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTableReference() {
  std::unique_ptr<TABSTableReference> ref = ParseTablePrimary();
  // Joins read left to right: a JOIN b ON ... JOIN c ON ... is (a JOIN b) JOIN c.
  for (;;) {
    TABSJoinType type = ajtInner;
    bool natural = false;
    auto after = [&](const TABSError& Code) {
      NextToken();
      if (!Is(tktReservedWord)) Fail(Code);
    };
    if (IsRW(rwCROSS)) {
      type = ajtCross;
      after(ABSErr::UnexpectedTokenFoundAtParseTableReference);
    } else {
      if (IsRW(rwNATURAL)) {
        natural = true;
        after(ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference);
      }
      if (IsRW(rwINNER)) {
        after(ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference2);
      } else if (IsRW(rwLEFT) || IsRW(rwRIGHT) || IsRW(rwFULL)) {
        const bool left = IsRW(rwLEFT), right = IsRW(rwRIGHT);
        type = left ? ajtLeftOuter : right ? ajtRightOuter : ajtFullOuter;
        after(left    ? ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference3
              : right ? ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference4
                      : ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference5);
        if (IsRW(rwOUTER)) after(ABSErr::UnexpectedTokenFoundAtSQLSelectParseTableReference6);
      } else if (!natural && !IsRW(rwJOIN)) {
        return ref;
      }
    }
    if (!IsRW(rwJOIN)) FailExpected(ABSErr::TokenExpectedButFoundSQLSelectParseTableReference, u"JOIN");
    NextToken();
    if (!IsIn(kTableNameTokens | TokenTypeBit(tktLeftParenthesis))) Fail(ABSErr::TableNameExpectedParseTablePrimary);
    std::unique_ptr<TABSTableReference> right = ParseTablePrimary();
    std::unique_ptr<TStringList> usingFields;
    std::unique_ptr<TABSSQLExpression> on;
    if (IsRW(rwON)) {
      NextToken();
      on = ParseCondition();
      ReplacePseudonyms(on.get());
    } else if (IsRW(rwUSING)) {
      NextToken();
      if (!Is(tktLeftParenthesis)) FailExpected(ABSErr::TokenExpectedButFoundParseTableReference, u"(");
      NextToken();
      usingFields = std::make_unique<TStringList>();
      ParseFieldNameList(*usingFields);
      if (Is(tktRightParenthesis)) NextToken();
    }
    ref->MakeJoin(std::move(right), type, natural, std::move(usingFields), std::move(on));
  }
}

bool TABSSQLSelect::IsGrouping() const {
  if (GroupByFields.ItemCount() > 0) return true;
  if (AllFields) return false;
  for (const TABSSelectListItem& i : SelectList)
    if (i.ValueExpr && i.ValueExpr->IsAggregated()) return true;
  return false;
}

bool TABSSQLSelect::AllConditionsApplied() {
  return !FSubqueryHasNotAppliedConditions && (!FWhere || FWhere->IsEmpty()) && (!FHaving || FHaving->IsEmpty());
}

TABSAO* TABSSQLSelect::BuildReference(TABSTableReference& Ref, const TABSSQLQueryInfo& Query, TABSAO* ParentQueryAO,
                                      TABSCursor* ParentCursor, bool AllowNotAppliedConditions, bool Padded) {
  switch (Ref.TableType) {
    case attTable: {
      const bool inMemory = Ref.InMemory || Query.InMemory;
      auto make = [&](const UnicodeString& DatabaseName) {
        std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
        t->SetSessionName(Query.SessionName);
        t->SetDatabaseName(DatabaseName);
        t->SetTableName(Ref.TableName);
        if (inMemory) t->SetInMemory(true);
        return t;
      };
      // A table of a database made for this reference goes with it.
      TABSAO* leaf;
      if (!Ref.DatabaseName.empty()) {
        Ref.ExternalDBToFree.reset();
        Ref.ExternalDBToFree = SQLComponents().CreateFileDatabase(Query, u"TEMP_DB", Ref.DatabaseName, Ref.Password);
        leaf = new TABSAOTable(Ref.TableName, Ref.Pseudonym, make(Ref.ExternalDBToFree->DatabaseName()));
      } else if (TABSSpareTables* spares = CurrentSpareTables()) {
        // A component is made only when the leaf finds no spare of the table.
        TABSSpareTables::TKey key{Query.SessionName, Query.DatabaseName, Ref.TableName, inMemory};
        leaf = new TABSAOTable(
            Ref.TableName, Ref.Pseudonym, [&] { return make(Query.DatabaseName); }, *spares, spares->NextNo(),
            std::move(key));
      } else {
        leaf = new TABSAOTable(Ref.TableName, Ref.Pseudonym, make(Query.DatabaseName));
      }
      leaf->SetAnswersToTableName(AnswersToTableName(Ref, ParentCursor));
      leaf->SetSourceTokenNo(Ref.TokenNo);
      return leaf;
    }
    case attSubQuery: {
      TABSAO* r = Ref.SubQuery->BuildAOTree(Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
      if (!Ref.SubQuery->AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
      // A derived table whose result names collide reads its own names
      // only.  A TOP's window is of its own ordering: an ordering the block
      // asks of the derived table (a join's, by its keys) goes to an
      // operator above, which a derived table's own names are too.
      if (TABSAODerivedTable::ResultNamesCollide(*r)) {
        r = new TABSAODerivedTable(r, Ref.Pseudonym);
      } else {
        if (dynamic_cast<TABSAOSQLTopRowCount*>(r)) {
          r->SetTableAlias(Ref.Pseudonym);
          r = new TABSAOTableExpr(r);
        } else if (!r->TableAlias().empty() && !SameObjectName(r->TableAlias(), Ref.Pseudonym)) {
          // A root that a name of its own block names (a table's alias x in
          // (SELECT x.k FROM t x WHERE x.w = 9) d, an inner derived table's)
          // keeps it for the conditions bound by it: an operator of its own
          // takes the derived table's name.
          r = new TABSAOTableExpr(r);
        }
        r->SetDerivedAlias(Ref.Pseudonym);
      }
      r->MarkDerived();
      FSubqueryRoots.push_back(r);
      return r;
    }
    case attJoinedTable: break;
  }
  const bool full = Ref.JoinType == ajtFullOuter;
  std::unique_ptr<TABSAO> left(BuildReference(*Ref.LeftTable, Query, ParentQueryAO, ParentCursor,
                                              AllowNotAppliedConditions,
                                              Padded || full || Ref.JoinType == ajtRightOuter));
  std::unique_ptr<TABSAO> right(BuildReference(*Ref.RightTable, Query, ParentQueryAO, ParentCursor,
                                               AllowNotAppliedConditions,
                                               Padded || full || Ref.JoinType == ajtLeftOuter));
  const bool outer = Ref.JoinType == ajtLeftOuter || Ref.JoinType == ajtRightOuter || Ref.JoinType == ajtFullOuter;
  std::unique_ptr<TABSSQLExpression> on = CloneExpression(Ref.SearchCondition.get());
  TABSFields f1, f2;
  int32_t pairs = 0;
  if (!Ref.NaturalJoin && Ref.JoinType != ajtCross) {
    if (Ref.UsingFields) {
      for (int32_t i = 0; i < Ref.UsingFields->Count(); ++i) {
        f1.Append(Ref.LeftTable->QualifierName(), Ref.UsingFields->Strings(i));
        f2.Append(Ref.RightTable->QualifierName(), Ref.UsingFields->Strings(i));
        ++pairs;
      }
    } else {
      if (on) pairs += ExtractJoinConditions(*on, left.get(), right.get(), f1, f2);
      if (!outer && !Padded && FWhere) pairs += ExtractJoinConditions(*FWhere, left.get(), right.get(), f1, f2);
    }
  }
  std::unique_ptr<TABSSQLExpression> condition;
  if (outer && on && !on->IsEmpty()) condition = std::move(on);
  std::unique_ptr<TABSAO> join(new TABSAOJoin(left.release(), right.release(), Ref.JoinType, Ref.NaturalJoin,
                                              pairs ? &f1 : nullptr, pairs ? &f2 : nullptr, std::move(condition)));
  if (!outer && on && !on->IsEmpty()) {
    ApplyFilterParts(*on, join.get(), nullptr, nullptr, true, false, &FSubqueryRoots);
    if (!on->IsEmpty()) throw EABSException(ABSErr::ONConditionForJOINIsNot);
  }
  return join.release();
}

// Long on purpose: the clauses stack their operators in this one order, each over the root the last left.
TABSAO* TABSSQLSelect::BuildAOTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                                   TABSCursor* ParentCursor, bool AllowNotAppliedConditions) {
  FSubqueryHasNotAppliedConditions = false;
  FSubqueryRoots.clear();
  FWhere = CloneExpression(SearchCondition.get());
  FHaving = CloneExpression(HavingCondition.get());
  TABSSelectList list = CloneSelectList(SelectList);

  // FROM: a comma list is a left-deep chain of joins, inner on the WHERE
  // equalities between its inputs, else cross.
  std::unique_ptr<TABSAO> root(
      BuildReference(*FromTables[0], Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
  for (size_t i = 1; i < FromTables.size(); ++i) {
    std::unique_ptr<TABSAO> right(
        BuildReference(*FromTables[i], Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
    TABSFields f1, f2;
    const int32_t pairs = FWhere ? ExtractJoinConditions(*FWhere, root.get(), right.get(), f1, f2) : 0;
    root.reset(new TABSAOJoin(root.release(), right.release(), pairs ? ajtInner : ajtCross, false,
                              pairs ? &f1 : nullptr, pairs ? &f2 : nullptr, nullptr));
  }

  // A set operation or a TOP fills its result by its own rules (the paired
  // columns, the window) and ignores the computed columns, DISTINCT and
  // order of a block over it: a derived one read alone is read through an
  // operator of its own that does them.
  if (FromTables.size() == 1 &&
      (dynamic_cast<TABSAOUnion*>(root.get()) || dynamic_cast<TABSAOSQLTopRowCount*>(root.get())))
    root.reset(new TABSAOTableExpr(root.release()));

  // A column of the outer query in the select list is no column of this
  // block's input: it is a value read from the outer row.
  if (ParentQueryAO || ParentCursor)
    for (TABSSelectListItem& i : list) {
      // A column named a second time is an expression of the column.
      auto* repeated =
          i.IsDuplicatedField && i.ValueExpr ? dynamic_cast<TABSExprNodeField*>(i.ValueExpr->RootNode()) : nullptr;
      const UnicodeString name = repeated ? repeated->FieldName() : i.FieldName;
      const UnicodeString table = repeated ? repeated->TableName() : i.TableName;
      auto outer = [&](const UnicodeString& Name, const UnicodeString& Table) {
        std::vector<int32_t> found;
        if (root->FieldExists(Name, Table, false, &found, false, false) > 0) return false;
        // The outer cursor shows a derived table's columns under their names
        // in its projection (c1 of SELECT id AS c1), as the field binds them.
        int32_t no = -1;
        return (ParentQueryAO && ParentQueryAO->FieldExists(Name, Table, true, &found, true, false) > 0) ||
               TABSExprNodeField::FindFieldInCursor(ParentCursor, Name, no);
      };
      if (i.IsExpression && !repeated && i.ValueExpr) {
        // Inside an expression too, and never another item of the list (an
        // outer column a beside an item named "a").
        MarkOuterColumns(i.ValueExpr->RootNode(), outer);
        continue;
      }
      if ((i.IsExpression && !repeated) || i.AllFields || name.empty() || !outer(name, table)) continue;
      if (repeated) {
        repeated->SetOuterOnly();
        continue;
      }
      auto* field = new TABSExprNodeField(nullptr, i.FieldName, i.TableName);
      field->SetOuterOnly();
      i.ValueExpr = std::make_unique<TABSSQLExpression>(field);
      i.IsExpression = true;
      if (i.Pseudonym.empty()) i.Pseudonym = i.FieldName;
      i.TableName.clear();
      i.FieldName.clear();
    }

  const bool grouping = IsGrouping();
  if (grouping || root->IsAOTable()) {
    bool computing = false;
    std::vector<size_t> groupAliases;  // computed items that GROUP BY names by their alias
    for (size_t k = 0; k < list.size(); ++k) {
      const TABSSelectListItem& i = list[k];
      if (!i.IsExpression || !i.ValueExpr || i.ValueExpr->IsAggregated()) continue;
      computing = true;
      // A qualified GROUP BY name is a table's column, never an alias.
      for (int32_t g = 0; grouping && !i.Pseudonym.empty() && g < GroupByFields.ItemCount(); ++g)
        if (GroupByFields.Items(g).TableName.empty() && SameUpper(GroupByFields.Items(g).FieldName, i.Pseudonym)) {
          groupAliases.push_back(k);
          break;
        }
    }
    // Aliases that swap names read as computed columns: the table's own
    // projection would name each by the other (k AS s, s AS k).
    if (!grouping && AliasNamesAnotherItem(list)) computing = true;
    if (computing && !grouping) {
      root.reset(new TABSAOTableExpr(root.release()));
    } else if (!groupAliases.empty()) {
      // The grouped computed columns are made below the grouping, beside
      // every column of its input; the grouping then reads them by name.
      TABSSelectList below;
      TABSSelectListItem all;
      all.AllFields = true;
      below.push_back(std::move(all));
      for (size_t k : groupAliases) {
        TABSSelectListItem c = list[k].CopyNames();
        c.ValueExpr = std::move(list[k].ValueExpr);
        below.push_back(std::move(c));
        TABSSelectListItem& plain = list[k];
        plain.IsExpression = false;
        plain.IsDuplicatedField = false;
        plain.TableName.clear();
        plain.FieldName = plain.Pseudonym;
      }
      root.reset(new TABSAOTableExpr(root.release()));
      root->SetOuterQuery(ParentQueryAO, ParentCursor);
      root->SetResultFields(below, false);
    }
  }

  if (FWhere) ApplyFilterParts(*FWhere, root.get(), ParentQueryAO, ParentCursor, true, false, &FSubqueryRoots);

  TABSAO* groupBy = nullptr;
  if (grouping) {
    root.reset(new TABSAOGroupBy(root.release(), &GroupByFields, list));
    groupBy = root.get();
  }
  if (root->HasSetResultFields()) root.reset(new TABSAOTableExpr(root.release()));

  // A transient result needs no copy of one table read in its stored order:
  // the table's own view (filter and projection) is the result.
  const bool inPlace =
      TransientResult && root->IsAOTable() && TopRowCount < 0 && !Distinct && OrderBySpecs.empty() && IntoTable.empty();
  const bool straight = !RequestLive && !inPlace && root->IsAOTable() && TopRowCount < 0;
  TABSSelectList straightList;
  root->SetOuterQuery(ParentQueryAO, ParentCursor);
  if (straight) {
    straightList = CloneSelectList(list);
    root->SetResultFields(list, false);
  } else {
    root->SetResultFields(list, Distinct);
  }

  if (FHaving && !FHaving->IsEmpty()) {
    if (groupBy) {
      ApplyFilterParts(*FHaving, root.get(), ParentQueryAO, ParentCursor, false, true);
      ApplyFilterParts(*FHaving, groupBy, ParentQueryAO, ParentCursor, true, true, &FSubqueryRoots);
    }
    // A block without groups has nothing for HAVING to test.
    if (!FHaving->IsEmpty() && !AllowNotAppliedConditions) throw EABSException(ABSErr::HavingConditionIsNotApplicable);
  }

  ApplyOrderBy(*root, OrderBySpecs);

  if (FWhere && !FWhere->IsEmpty()) {
    ApplyFilterParts(*FWhere, root.get(), ParentQueryAO, ParentCursor, true, false, &FSubqueryRoots);
    if (!FWhere->IsEmpty() && !AllowNotAppliedConditions) throw EABSException(ABSErr::SearchConditionIsNotApplicable);
  }

  if (groupBy) StreamChildIntoGrouping(*static_cast<TABSAOGroupBy*>(groupBy), ParentQueryAO || ParentCursor);
  // The join's result is the query's in its order only where TOP takes its
  // first rows without an ORDER BY, DISTINCT keeps the first of equal rows,
  // or INTO stores the rows in it; otherwise its rows may come in any order.
  if (auto* join = dynamic_cast<TABSAOJoin*>(root.get());
      join && !ParentQueryAO && !ParentCursor && !Distinct && IntoTable.empty() &&
      (TopRowCount < 0 || !OrderBySpecs.empty()) && SQLJoinReadsLargeTablesInRecordOrder() &&
      join->JoinsLargeFileTable())
    join->StreamOuterUnordered();

  if (TopRowCount >= 0) {
    root.reset(new TABSAOSQLTopRowCount(root.release()));
    root->SetTopRowCount(FirstRowNo, TopRowCount);
  }
  if (straight) {
    root.reset(new TABSAOTableExpr(root.release()));
    root->SetOuterQuery(ParentQueryAO, ParentCursor);
    root->SetResultFields(straightList, Distinct);
  }
  return root.release();
}

// --- query expressions ---

TABSQueryExprNode::TABSQueryExprNode() = default;
TABSQueryExprNode::~TABSQueryExprNode() = default;

void TABSQueryExprNode::AddNode(TABSQueryExprType NewType, std::unique_ptr<TABSQueryExprNode> RightNode, bool bAll,
                                bool bCorresponding, std::unique_ptr<TStringList> ColumnList) {
  auto left = std::make_unique<TABSQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);
  NodeType = NewType;
  Left = std::move(left);
  Right = std::move(RightNode);
  All = bAll;
  Corresponding = bCorresponding;
  CorrespondingFields = std::move(ColumnList);
}

bool TABSQueryExprNode::HasInto() const {
  if (NodeType == qetSelect) return SelectCommand && !SelectCommand->IntoTable.empty();
  return (Left && Left->HasInto()) || (Right && Right->HasInto());
}

TABSSQLUnion::~TABSSQLUnion() {
  FreeTree();
  FRootNode.reset();
}

void TABSSQLUnion::Parse() {
  const TABSNesting nest(*LLex, Token);
  FRootNode = ParseExpression();
  if (IsRW(rwORDER)) ParseOrderBy();
  if (OrderBySpecs.empty() && FRootNode->Right && FRootNode->Right->NodeType == qetSelect)
    OrderBySpecs = std::move(FRootNode->Right->SelectCommand->OrderBySpecs);
  if (FRootNode->NodeType == qetSelect) {
    const TABSSQLSelect& s = *FRootNode->SelectCommand;
    IntoTable = s.IntoTable;
    IntoDatabase = s.IntoDatabase;
    IntoMemory = s.IntoMemory;
    IntoImmediate = s.IntoImmediate;
  } else if (FRootNode->HasInto()) {
    throw EABSException(ABSErr::UNIONSubselectCannotContainINTOCaluse);
  }
}

void TABSSQLUnion::ParseOperationOptions(bool& All, bool& Corresponding, std::unique_ptr<TStringList>& Columns) {
  NextToken();
  if (IsRW(rwALL)) {
    All = true;
    NextToken();
  }
  if (IsRW(rwCORRESPONDING)) {
    Corresponding = true;
    NextToken();
    if (IsRW(rwBY)) {
      NextToken();
      if (!Is(tktLeftParenthesis)) FailExpected(ABSErr::TokenExpectedButFoundParseOperationOptions, u"(");
      NextToken();
      Columns = std::make_unique<TStringList>();
      ParseFieldNameList(*Columns);
      if (Is(tktRightParenthesis)) NextToken();
    }
  }
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseExpression() {
  std::unique_ptr<TABSQueryExprNode> node = ParseTerm();
  for (;;) {
    TABSQueryExprType type;
    if (IsRW(rwUNION)) type = qetUnion;
    else if (IsRW(rwEXCEPT) || IsRW(rwMINUS)) type = qetExcept;
    else return node;
    bool all = false, corresponding = false;
    std::unique_ptr<TStringList> columns;
    ParseOperationOptions(all, corresponding, columns);
    node->AddNode(type, ParseTerm(), all, corresponding, std::move(columns));
  }
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseTerm() {
  std::unique_ptr<TABSQueryExprNode> node = ParsePrimary();
  while (IsRW(rwINTERSECT)) {
    bool all = false, corresponding = false;
    std::unique_ptr<TStringList> columns;
    ParseOperationOptions(all, corresponding, columns);
    node->AddNode(qetIntersect, ParsePrimary(), all, corresponding, std::move(columns));
  }
  return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
  if (Is(tktLeftParenthesis)) {
    const TABSNesting nest(*LLex, Token);
    NextToken();
    std::unique_ptr<TABSQueryExprNode> node = ParseExpression();
    if (Is(tktRightParenthesis)) NextToken();
    return node;
  }
  if (!IsRW(rwSELECT)) FailExpected(ABSErr::TokenExpectedButFoundParseSelect, u"SELECT");
  CountOperand();
  auto leaf = std::make_unique<TABSQueryExprNode>();
  leaf->SelectCommand = MakeSQLCommand<TABSSQLSelect>(*LLex, LQuery);
  ReadToken();
  return leaf;
}

void TABSSQLUnion::CountOperand() {
  if (++FOperandCount > kMaxSetOperands) FailAt(ABSErr::TooManyQueriesJoinedBySet);
}

bool TABSSQLUnion::NodeConditionsApplied(TABSQueryExprNode& Node) {
  if (Node.NodeType == qetSelect) return Node.SelectCommand->AllConditionsApplied();
  return NodeConditionsApplied(*Node.Left) && NodeConditionsApplied(*Node.Right);
}

bool TABSSQLUnion::AllConditionsApplied() { return NodeConditionsApplied(*FRootNode); }

TABSAO* TABSSQLUnion::BuildNode(TABSQueryExprNode& Node, const TABSSQLQueryInfo& Query, bool RequestLive,
                                TABSAO* ParentQueryAO, TABSCursor* ParentCursor, bool AllowNotAppliedConditions) {
  if (Node.NodeType == qetSelect)
    return Node.SelectCommand->BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TABSAO> left(
      BuildNode(*Node.Left, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
  std::unique_ptr<TABSAO> right(
      BuildNode(*Node.Right, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
  const TABSUnionType type = Node.NodeType == qetUnion       ? autUnion
                             : Node.NodeType == qetIntersect ? autIntersect
                                                             : autExcept;
  TABSFields by;
  if (Node.CorrespondingFields)
    for (int32_t i = 0; i < Node.CorrespondingFields->Count(); ++i)
      by.Append(UnicodeString(), Node.CorrespondingFields->Strings(i));
  return new TABSAOUnion(left.release(), right.release(), type, ParentQueryAO, ParentCursor, Node.Corresponding,
                         !Node.All, Node.CorrespondingFields ? &by : nullptr);
}

TABSAO* TABSSQLUnion::BuildAOTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                                  TABSCursor* ParentCursor, bool AllowNotAppliedConditions) {
  if (FRootNode->NodeType == qetSelect)
    FRootNode->SelectCommand->TransientResult = TransientResult && OrderBySpecs.empty();
  std::unique_ptr<TABSAO> root(
      BuildNode(*FRootNode, Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
  ApplyOrderBy(*root, OrderBySpecs);
  return root.release();
}

std::unique_ptr<TABSSQLCommand> MakeQueryCommand(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) {
  std::unique_ptr<TABSSQLUnion> q = MakeSQLCommand<TABSSQLUnion>(Lexer, Query);
  TToken t;
  if (Lexer.GetCurrentToken(t)) throw EABSException(ABSErr::EndOfSQLCommandParse, {t.Text, t.LineNum, t.ColumnNum});
  return q;
}

}  // namespace qd4
