/*
 * Runs the operators of a query tree: an operator takes rows from up to two children, or from a
 * table it owns, and shows them as columns held in field links. A link leads to a table field, to
 * a child's link or to an expression, and reading a value means walking links down until one of
 * these supplies it. Execute binds the expressions, runs the children, then copies the rows into a
 * result table, unless the operator streams and passes its child's rows on directly. After the
 * copy the links are turned to the result table and the children are freed, so everything that
 * needs a child has to happen before. DISTINCT, a row window and an ordering are met during the
 * copy by in-memory keys where the column types permit, otherwise by indexes. The select list, the
 * filter, the row window and the ordering are set before Execute.
 */
#include "db/sql/ABSRelationalAlgebra.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "db/core/ABSCompare.h"
#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOGroupBy.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

bool Contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Name lists travel as one text and are taken apart here; Join is the way back, with a semicolon
// between names, so {A, B} becomes "A;B" and an empty list an empty text.
TABSNameList SplitNames(const UnicodeString& Text) {
  TStringList l;
  FieldNamesToList(l, Text);
  TABSNameList r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Strings(i));
  return r;
}

bool ListHas(const TABSNameList& l, const UnicodeString& s) {
  return std::any_of(l.begin(), l.end(), [&](const UnicodeString& x) { return SameName(x, s); });
}

UnicodeString Join(const TABSNameList& l) {
  UnicodeString r;
  for (size_t i = 0; i < l.size(); ++i) r += (i ? u";" : u"") + l[i];
  return r;
}

// The advanced type a result column is stored with: an auto-increment type
// becomes the plain type of the same base (the copy holds values, not a
// counter).
TABSAdvancedFieldType ResultType(TABSAdvancedFieldType t) {
  // Plain aftAutoInc is mapped by hand, while the sized variants go through their base type and
  // back. CreateResultTable defines the columns with this type, and the key code asks for the same
  // one, so that keys are compared in the type the result table stores.
  switch (t) {
    case aftAutoInc: return aftInteger;
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncInteger:
    case aftAutoIncLargeint:
    case aftAutoIncByte:
    case aftAutoIncWord:
    case aftAutoIncCardinal: return BaseToAdvancedFieldType(AdvancedToBaseFieldType(t));
    default: return t;
  }
}

}  // namespace

// --- select-list items and name lists ---

TABSSelectListItem::TABSSelectListItem() = default;
TABSSelectListItem::~TABSSelectListItem() = default;
TABSSelectListItem::TABSSelectListItem(TABSSelectListItem&&) noexcept = default;
TABSSelectListItem& TABSSelectListItem::operator=(TABSSelectListItem&&) noexcept = default;

// The item's expression has a single owner and stays behind, so a copy can have IsExpression set
// with no ValueExpr. SetResultFields tests both before it takes an item as an expression.
TABSSelectListItem TABSSelectListItem::CopyNames() const {
  TABSSelectListItem r;
  r.TableName = TableName;
  r.AllFields = AllFields;
  r.FieldName = FieldName;
  r.IsExpression = IsExpression;
  r.IsDuplicatedField = IsDuplicatedField;
  r.Pseudonym = Pseudonym;
  return r;
}

void TABSFields::Append(const UnicodeString& TableName, const UnicodeString& FieldName) {
  TABSSelectListItem i;
  i.TableName = TableName;
  i.FieldName = FieldName;
  FItems.push_back(std::move(i));
}

TABSFieldLink::TABSFieldLink() = default;
TABSFieldLink::~TABSFieldLink() = default;
TABSFieldLink::TABSFieldLink(TABSFieldLink&&) noexcept = default;
TABSFieldLink& TABSFieldLink::operator=(TABSFieldLink&&) noexcept = default;

// --- ordering texts ---

void IndexListsFromText(const UnicodeString& IndexFieldNames, const UnicodeString& DescFields,
                        const UnicodeString& CaseInsensitiveFields, TABSNameList& CaseList, TABSNameList& AscDescList,
                        TABSNameList& FieldsList) {
  // Fills three parallel lists, one entry per ordering field. "A;B" with descending "B" and
  // case-insensitive "A" appends {A, B}, {ASC, DESC} and {NO_CASE, CASE}. The lists are appended
  // to and not cleared, so a caller that wants to replace an ordering empties them first, as
  // SetIndex does.
  const TABSNameList desc = SplitNames(DescFields), ci = SplitNames(CaseInsensitiveFields);
  for (const UnicodeString& f : SplitNames(IndexFieldNames)) {
    FieldsList.push_back(f);
    AscDescList.push_back(ListHas(desc, f) ? u"DESC" : u"ASC");
    CaseList.push_back(ListHas(ci, f) ? u"NO_CASE" : u"CASE");
  }
}

void IndexListsToText(UnicodeString& IndexFieldNames, UnicodeString& DescFields, UnicodeString& CaseInsensitiveFields,
                      const TABSNameList& CaseList, const TABSNameList& AscDescList, const TABSNameList& FieldsList) {
  // The reverse of IndexListsFromText. The marks are compared exactly, so the lists must hold the
  // spellings that method writes; a flag list shorter than the field list leaves the remaining
  // fields ascending and case-sensitive. The three output texts are overwritten.
  TABSNameList desc, ci;
  for (size_t i = 0; i < FieldsList.size(); ++i) {
    if (i < AscDescList.size() && AscDescList[i] == u"DESC") desc.push_back(FieldsList[i]);
    if (i < CaseList.size() && CaseList[i] == u"NO_CASE") ci.push_back(FieldsList[i]);
  }
  IndexFieldNames = Join(FieldsList);
  DescFields = Join(desc);
  CaseInsensitiveFields = Join(ci);
}

// --- the operator ---

TABSAO::TABSAO(TABSAO* LeftAO, TABSAO* RightAO, const UnicodeString& TableAlias, const UnicodeString& TableName)
    : FTableName(TableName), FTableAlias(TableAlias), FLeftAO(LeftAO), FRightAO(RightAO) {
  // The operator owns both children from here on. The session name comes from the first child,
  // left before right, whose result table has one, so that the result table belongs to the same
  // session as its sources; a ban on temporary files in either child is passed upwards.
  FResultDataset = CreateSQLTable();
  for (TABSAO* c : {LeftAO, RightAO})
    if (c && c->ResultDataset() && !c->ResultDataset()->SessionName().empty()) {
      FResultDataset->SetSessionName(c->ResultDataset()->SessionName());
      break;
    }
  FDisableTempFiles = (LeftAO && LeftAO->FDisableTempFiles) || (RightAO && RightAO->FDisableTempFiles);
}

// A leaf: it owns the table it is given and has no children, so its result dataset is the stored
// table itself. A null table is refused at once because the rest of the class uses the dataset
// without asking.
TABSAO::TABSAO(std::unique_ptr<TABSSQLTable> Table, const UnicodeString& TableAlias, const UnicodeString& TableName)
    : FTableName(TableName), FTableAlias(TableAlias), FResultDataset(std::move(Table)) {
  if (!FResultDataset) throw EABSException(ABSErr::NilPointerNotOpen);
}

// The lock is released while the table is still open, then the links go, then the table, and the
// children last, because links hold bare pointers to tables and children. Both try blocks swallow
// exceptions since one leaving a destructor would end the program. The table is deleted only when
// CreateResultTable made it as a temporary one.
TABSAO::~TABSAO() {
  if (FIsAOTable && FIsLocked && FResultDataset && FResultDataset->Active()) {
    try {
      FResultDataset->Handle()->UnlockTable(ltS, true);
    } catch (...) {
    }
  }
  FFieldLinks.clear();
  if (FResultDataset) {
    try {
      FResultDataset->Close();
      if (FOwnsResultTable) FResultDataset->DeleteTable();
    } catch (...) {
      // A temporary table that cannot be deleted is left behind.
    }
    FResultDataset.reset();
  }
  FRightAO.reset();
  FLeftAO.reset();
}

// The field links are not touched, so links that still name a child would dangle.
// FinishMaterialization turns them all to the result table before it calls this.
void TABSAO::FreeChildren() {
  FRightAO.reset();
  FLeftAO.reset();
}

// --- rows ---

int64_t TABSAO::InternalGetRecordCount() { return FIsMaterialized ? FResultDataset->RecordCount() : 0; }

// Row access has two sources: the result table once the operator is materialized, and before that
// the operator's own Internal methods, which work from the children. Callers use the same four
// methods in both states, and the filling loops rely on that because they read while the operator
// is not materialized yet.
void TABSAO::First() {
  if (FIsMaterialized) FResultDataset->First();
  else InternalFirst();
}

void TABSAO::Next() {
  if (FIsMaterialized) FResultDataset->Next();
  else InternalNext();
}

bool TABSAO::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : InternalGetEof(); }

int64_t TABSAO::GetRecordCount() { return FIsMaterialized ? FResultDataset->RecordCount() : InternalGetRecordCount(); }

// --- building ---

void TABSAO::MakeFieldNamesUnique() {
  // First settles a base name for every link: an expression keeps its own, another column takes
  // the name found by following its links down, and an empty name is replaced by a generated one.
  // Only then can duplicates be looked for.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TABSFieldLink& l = FFieldLinks[size_t(i)];
    UnicodeString n = l.IsExpression ? l.FieldName : GetFieldName(i, false);
    l.FieldName = n.empty() ? GenerateUniqueName(u"Expr") : n;
  }
  auto rename = [this](int32_t i) {
    TABSFieldLink& l = FFieldLinks[size_t(i)];
    auto taken = [&] {
      for (int32_t j = 0; j < i; ++j)
        if (SameName(FFieldLinks[size_t(j)].FieldName, l.FieldName)) return true;
      return false;
    };
    // The suffix grows on the changed name: a second x becomes x_1, and if that is taken too,
    // x_12, then x_123. CreateResultTable numbers differently, starting from the base name each
    // time.
    for (int32_t round = 1; taken(); ++round) l.FieldName += round == 1 ? UnicodeString(u"_1") : IntToStr(round);
  };
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (FFieldLinks[size_t(i)].IsHidden) rename(i);
  // This pass is the one that makes the names distinct. Going upwards, each link is compared with
  // the links before it, whose names no longer change; the pass over hidden links above still
  // compares with names that may change here.
  for (int32_t i = 1; i < FieldCount(); ++i) rename(i);
}

void TABSAO::SetFilter(std::unique_ptr<TABSSQLExpression> FilterExpr) {
  // A null filter is ignored, so callers can pass on whatever they have. A second filter does not
  // replace the first: its nodes are moved into the existing expression, and the emptied object
  // goes away with the parameter.
  if (!FilterExpr) return;
  if (!FFilterExpr) FFilterExpr = std::move(FilterExpr);
  else FFilterExpr->AddAndMoveNodesFromExpression(*FilterExpr);
}

void TABSAO::SetResultTable(bool InMemory, bool Immediate, const UnicodeString& TableName,
                            const UnicodeString& DatabaseName) {
  // Only notes where the result should go. CreateResultTable reads it, and for an operator with a
  // select list it drops the name again unless this is the root operator and the result is wanted
  // immediately; a temporary table is used then.
  FResultInMemory = InMemory;
  FResultImmediate = Immediate;
  FResultTableName = TableName;
  FResultDatabaseName = DatabaseName;
}

void TABSAO::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  // The call has no effect once DISTINCT or an ordering is set, so the order of calls matters. An
  // ordering set afterwards leaves the window in place, and Execute then handles the two together.
  // A negative first row means row 1; a negative TopRowCount stands for no limit wherever the
  // count is tested.
  if (FDistinctApplied || OrderingRequested()) return;
  FTopRowCount = TopRowCount;
  FFirstRowNo = FirstRowNo < 0 ? 1 : FirstRowNo;
}

void TABSAO::ApplyDistinct(const UnicodeString& DistinctFields) {
  // Turns the names into link numbers, in the order of the names: "b;a" over the links a, b, c
  // gives the map {1, 0}. Later steps go by the map, because link names can still change in
  // CreateResultTable. An empty text switches DISTINCT off.
  const TABSNameList names = SplitNames(DistinctFields);
  FDistinctApplied = !names.empty();
  if (!FDistinctApplied) return;
  FDistinctFields = DistinctFields;
  FDistinctFieldCount = int32_t(names.size());
  FDistinctFieldsMap.assign(names.size(), 0);
  for (size_t k = 0; k < names.size(); ++k)
    for (int32_t i = 0; i < FieldCount(); ++i)
      if (SameName(FFieldLinks[size_t(i)].FieldName, names[k])) {
        FDistinctFieldsMap[k] = i;
        break;
      }
}

void TABSAO::SetIndex(const UnicodeString& IndexFieldNames, const UnicodeString& DescFields,
                      const UnicodeString& CaseInsensitiveFields) {
  // The lists are emptied first because IndexListsFromText appends. With DISTINCT on, its map is
  // then worked out again from the current link names.
  FreeResultIndexLists();
  IndexListsFromText(IndexFieldNames, DescFields, CaseInsensitiveFields, FResultIndexCaseInsFieldsList,
                     FResultIndexAscDescFieldsList, FResultIndexFieldsList);
  if (FDistinctApplied) ApplyDistinct(FDistinctFields);
}

void TABSAO::CreateResultIndexLists(bool Clear) {
  if (Clear) FreeResultIndexLists();
}

void TABSAO::FreeResultIndexLists() {
  FResultIndexFieldsList.clear();
  FResultIndexAscDescFieldsList.clear();
  FResultIndexCaseInsFieldsList.clear();
}

// Everything the link needs to know about the expression is read before the expression is moved
// into it. AO is set to the operator itself: ReadLinkValue rejects a link with neither table nor
// operator, and the walks down the links treat a link to its own operator as an end. The result is
// the new link's number.
int32_t TABSAO::AddExpressionLink(std::unique_ptr<TABSSQLExpression> Expr, const UnicodeString& Name) {
  TABSFieldLink l;
  l.FieldName = Name;
  l.DisplayName = Name;
  l.FieldType = Expr->GetDataType();
  l.FieldSize = Expr->GetDataSize();
  l.FieldPrecision = Expr->GetPrecision();
  l.AO = this;
  l.IsExpression = true;
  l.IsAggregate = Expr->IsAggregated();
  l.IsUntypedNull = Expr->RootNode() && Expr->RootNode()->IsUntypedNull();
  l.Expr = std::move(Expr);
  FFieldLinks.push_back(std::move(l));
  FExpressionsExists = true;
  return FieldCount() - 1;
}

// Turns the select list into FResultFieldsOrder, the link numbers in output order. Columns are
// looked up with FieldExists, which also unhides them here and in the children, and expressions
// become links of their own. An empty list stands for "*". A name that cannot be found raises an
// error, so a successful call leaves no named item without a column.
void TABSAO::SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) {
  if (FieldRefs.empty()) FieldExists(u"*", u"", true, &FResultFieldsOrder, false, false);
  for (TABSSelectListItem& item : FieldRefs) {
    const UnicodeString name = item.AllFields ? UnicodeString(u"*") : item.FieldName;
    // An expression with an aggregate is taken here only by a grouping operator. Elsewhere it
    // falls through to the lookup by name below, which can find the column that an operator
    // underneath has already computed.
    if (item.IsExpression && item.ValueExpr && (!item.ValueExpr->IsAggregated() || FIsAOGroupBy)) {
      const UnicodeString n = item.Pseudonym.empty() ? GenerateUniqueName(u"Expr") : item.Pseudonym;
      std::unique_ptr<TABSSQLExpression> e = std::move(item.ValueExpr);
      TABSExprNodeSubquery::KeepOuterColumns(e->RootNode(), this, FOuterQueryAO, FOuterCursor);
      e->AssignAO(this, FOuterQueryAO, FOuterCursor);
      // The name may be an input column's (a repeated column is named "x_1",
      // as a second table's x is; an alias may repeat an input's name): the
      // link then takes a name of its own and shows the item's, so that
      // DISTINCT, which finds its columns by name, finds this one.
      const bool taken = std::any_of(FFieldLinks.begin(), FFieldLinks.end(),
                                     [&](const TABSFieldLink& l) { return SameName(l.FieldName, n); });
      const UnicodeString linkName = taken ? GenerateUniqueName(u"Expr") : n;
      const int32_t no = AddExpressionLink(std::move(e), linkName);
      FFieldLinks[size_t(no)].DisplayName = n;
      FResultFieldsOrder.push_back(no);
      // The expression has been moved out of the item, so outside a grouping operator the item is
      // rewritten as a plain reference to the new link. Whoever uses the list afterwards finds the
      // computed column by that name.
      if (!FIsAOGroupBy) {
        item.IsExpression = false;
        item.FieldName = linkName;
      }
      continue;
    }
    if (name.empty()) continue;
    const size_t before = FResultFieldsOrder.size();
    FieldExists(name, item.TableName, true, &FResultFieldsOrder, false, false);
    const size_t added = FResultFieldsOrder.size() - before;
    if (added == 0) throw EABSException(ABSErr::CannotFindFieldSetResultFields, {name});
    // A plain name may match several links, and the first is kept: with two entries before and two
    // matches the vector has four, and the resize leaves three. A "*" keeps all its matches. The
    // shown name is the alias, or else the name as the query wrote it.
    if (name != u"*") {
      FResultFieldsOrder.resize(before + 1);
      FFieldLinks[size_t(FResultFieldsOrder.back())].DisplayName =
          item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
    }
  }
  TABSNameList distinct;
  for (int32_t no : FResultFieldsOrder) {
    TABSFieldLink& l = FFieldLinks[size_t(no)];
    // DISTINCT gets the link names and not the shown ones, because ApplyDistinct matches on
    // FieldName and two columns may be shown under the same name.
    if (bDistinct) distinct.push_back(l.FieldName);
    if (l.DisplayName.empty()) l.DisplayName = l.FieldName;
  }
  if (bDistinct) ApplyDistinct(Join(distinct));
  FHasSetResultFields = true;
}

// A derived table answers to its alias and hides the tables inside it. With alias d over a table
// t, the qualifier t is refused and d passes; an unqualified name passes as well.
bool TABSAO::HidesTable(const UnicodeString& TableName) const {
  return FDerived && !TableName.empty() && !SameName(TableName, FTableAlias);
}

// Looks a column, or "*", up by name and optional table name, and appends the matching link
// numbers to FieldNumbers. Children are asked first, and what they find is translated to the links
// here that read those child columns; the operator's own names are tried after that. With Unhide
// the matches become visible along the whole path, which is what makes a column reach the result.
// UnhideChildrenOnly leaves the links of this operator as they are while the children still unhide
// theirs.
int32_t TABSAO::FieldExists(const UnicodeString& FieldName, const UnicodeString& TableName, bool Unhide,
                            std::vector<int32_t>* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) {
  // An unqualified name counts as the operator's own, as does its alias; the table name counts
  // only while FAnswersToTableName is set. A table leaf asked for any other qualifier has nothing
  // to offer.
  const bool ownName =
      TableName.empty() || (FAnswersToTableName && SameName(TableName, FTableName)) || SameName(TableName, FTableAlias);
  if (FIsAOTable && !ownName) return 0;
  // The caller's vector may hold numbers of earlier columns already. The duplicate test further
  // down starts here, so that selecting the same column twice still adds it twice.
  const size_t start = FieldNumbers ? FieldNumbers->size() : 0;
  int32_t count = 0;
  auto take = [&](int32_t i, bool mayUnhide) {
    ++count;
    if (FieldNumbers) FieldNumbers->push_back(i);
    if (Unhide && !UnhideChildrenOnly && mayUnhide) FFieldLinks[size_t(i)].IsHidden = false;
  };
  // Child results are link numbers of the child, and the links here whose AO and FieldNo point at
  // them are the matches. For a "*" over a grouping operator the links are reported but stay
  // hidden, whereas a column asked for by name is unhidden there too.
  auto fromChild = [&](TABSAO* child, const std::vector<int32_t>& found, bool all) {
    for (int32_t i = 0; i < FieldCount(); ++i) {
      const TABSFieldLink& l = FFieldLinks[size_t(i)];
      if (l.AO != child || l.IsExpression || !Contains(found, l.FieldNo)) continue;
      if (!all && ScanOnlyVisibleFields && l.IsHidden) continue;
      take(i, !all || !FIsAOGroupBy);
    }
  };
  if (FieldName != u"*") {
    for (TABSAO* child : {FLeftAO.get(), FRightAO.get()}) {
      if (!child) continue;
      if (child->HidesTable(TableName)) continue;
      std::vector<int32_t> found;
      child->FieldExists(FieldName, TableName, Unhide, &found, false, false);
      if (!found.empty()) fromChild(child, found, false);
    }
    if (!ownName) {
      // Made and without its children: the links' origins stand for them.
      if (!FLeftAO && !FRightAO && !FIsAOTable)
        for (int32_t i = 0; i < FieldCount(); ++i) {
          const TABSFieldLink& l = FFieldLinks[size_t(i)];
          if (l.OriginField.empty() ||
              !(SameName(l.OriginField, FieldName) || SameName(l.OriginDisplayName, FieldName)))
            continue;
          if (!SameName(TableName, l.OriginTable) && !SameName(TableName, l.OriginAlias)) continue;
          if (ScanOnlyVisibleFields && l.IsHidden) continue;
          take(i, true);
        }
      return count;
    }
    // The operator's own names come last, and the first match ends the search. A link already
    // reported through a child is not added again, so a column known under the same name at both
    // levels counts once.
    for (int32_t i = 0; i < FieldCount(); ++i) {
      TABSFieldLink& l = FFieldLinks[size_t(i)];
      if (!SameName(l.FieldName, FieldName) && !SameName(l.DisplayName, FieldName)) continue;
      if (ScanOnlyVisibleFields && l.IsHidden) continue;
      if (FieldNumbers &&
          std::find(FieldNumbers->begin() + std::ptrdiff_t(start), FieldNumbers->end(), i) == FieldNumbers->end()) {
        ++count;
        FieldNumbers->push_back(i);
      }
      if (Unhide && !UnhideChildrenOnly) l.IsHidden = false;
      break;
    }
    return count;
  }
  // For "*" the numbers come out in link order for own and left-hand columns, with the right
  // child's columns after them. An expression belongs to "*" when the qualifier is this operator's
  // table name or alias, or when neither a qualifier nor a table name is given.
  std::vector<int32_t> left;
  if (FLeftAO) FLeftAO->FieldExists(u"*", TableName, Unhide, &left, false, false);
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TABSFieldLink& l = FFieldLinks[size_t(i)];
    if (FIsAOTable) {
      take(i, true);
    } else if (l.IsExpression) {
      if (SameName(TableName, FTableName) || (TableName.empty() && FTableName.empty()) ||
          (!TableName.empty() && SameName(TableName, FTableAlias)))
        take(i, !FIsAOGroupBy);
    } else if (!l.AO && l.Dataset) {
      // A column that a table holds directly (a set operation's, or one
      // already materialized) counts as a leaf's does.
      if (ownName) take(i, !FIsAOGroupBy);
    } else if (FLeftAO && l.AO == FLeftAO.get() && Contains(left, l.FieldNo)) {
      take(i, !FIsAOGroupBy);
    }
  }
  if (FRightAO) {
    std::vector<int32_t> right;
    FRightAO->FieldExists(u"*", TableName, Unhide, &right, false, false);
    fromChild(FRightAO.get(), right, true);
  }
  return count;
}

// Two links are the same column when they lead to one field of one table. If both go to the same
// child, the question is passed down with the child's numbers: two links that both read child link
// 2 end as SameColumn(2, 2), which is true. Two different expression links count as different even
// if they compute the same thing.
bool TABSAO::SameColumn(int32_t A, int32_t B) {
  if (A == B) return true;
  const TABSFieldLink& a = FFieldLinks[size_t(A)];
  const TABSFieldLink& b = FFieldLinks[size_t(B)];
  if (a.IsExpression || b.IsExpression) return false;
  if (a.AO && a.AO == b.AO) return a.AO->SameColumn(a.FieldNo, b.FieldNo);
  if (!a.AO && !b.AO && a.Dataset && a.Dataset == b.Dataset) return a.FieldNo == b.FieldNo;
  return false;
}

// Sameness is checked against the first number, which is enough because all must lead to the same
// field. An empty list or a single number gives true. It separates a name that is really ambiguous
// from one that several links repeat.
bool TABSAO::RefersToOneColumn(const std::vector<int32_t>& FieldNumbers) {
  for (size_t k = 1; k < FieldNumbers.size(); ++k)
    if (!SameColumn(FieldNumbers[0], FieldNumbers[k])) return false;
  return true;
}

// --- locks ---

bool TABSAO::OpenTables() {
  // The four table walks work alike: left before right, stopping at the first child that returns
  // false, so the right side is not visited then. An operator without children has nothing to do
  // and reports success.
  for (TABSAO* c : {FLeftAO.get(), FRightAO.get()})
    if (c && !c->OpenTables()) return false;
  return true;
}

bool TABSAO::LockTables() {
  for (TABSAO* c : {FLeftAO.get(), FRightAO.get()})
    if (c && !c->LockTables()) return false;
  return true;
}

bool TABSAO::UnlockTables() {
  for (TABSAO* c : {FLeftAO.get(), FRightAO.get()})
    if (c && !c->UnlockTables()) return false;
  return true;
}

bool TABSAO::CloseTables() {
  for (TABSAO* c : {FLeftAO.get(), FRightAO.get()})
    if (c && !c->CloseTables()) return false;
  return true;
}

// --- columns ---

bool TABSAO::FindFieldInFieldLinks(const UnicodeString& FieldName, int32_t& FieldNo) const {
  // Two passes, so that a link's real name wins over a shown name that stands earlier: with link 0
  // shown as b and link 1 named b, the answer is 1. FieldNo is left as it was when nothing
  // matches.
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (SameName(FFieldLinks[size_t(i)].FieldName, FieldName)) {
      FieldNo = i;
      return true;
    }
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (SameName(FFieldLinks[size_t(i)].DisplayName, FieldName)) {
      FieldNo = i;
      return true;
    }
  return false;
}

UnicodeString TABSAO::GetFieldName(int32_t FieldNo, bool ApplyOrderBy) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldName, {FieldNo, FieldCount()});
  const TABSFieldLink& l = FFieldLinks[size_t(FieldNo)];
  // A column read straight from a table takes the table's own field name, except when the table is
  // this operator's result, where the link's name is the right one. Other columns are followed
  // into the child, so a column renamed x_1 here can still yield x. ApplyOrderBy stops at this
  // operator's name.
  if (l.Dataset) {
    if (l.Dataset == FResultDataset.get()) return l.FieldName;
    return ReadsVisibleFieldNumbers() ? l.Dataset->VisibleFieldDef(l.FieldNo).Name
                                      : l.Dataset->FieldDef(l.FieldNo).Name;
  }
  if (ApplyOrderBy || l.IsExpression || !l.AO || l.AO == this) return l.FieldName;
  return l.AO->GetFieldName(l.FieldNo, false);
}

UnicodeString TABSAO::GetFieldNameByColumnName(const UnicodeString& ColumnName) const {
  for (const TABSFieldLink& l : FFieldLinks)
    if (SameName(l.FieldName, ColumnName) || SameName(l.DisplayName, ColumnName)) return l.FieldName;
  return UnicodeString();
}

UnicodeString TABSAO::GetFieldNameByColumnNo(int32_t ColumnNo) const {
  if (ColumnNo < 0 || ColumnNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldName, {ColumnNo, FieldCount()});
  return FFieldLinks[size_t(ColumnNo)].FieldName;
}

UnicodeString TABSAO::GetFieldNameByVisibleNumber(int32_t VisibleFieldNo) const {
  // Without a select list (a set operation) the visible links in link order.
  if (FResultFieldsOrder.empty()) {
    int32_t n = 0;
    // The counter moves only on visible links, since the test for hidden ones comes first. With
    // the links hidden, A, B the number 1 gives B. The shown name is preferred, and the link name
    // serves when there is none.
    for (const TABSFieldLink& l : FFieldLinks)
      if (!l.IsHidden && n++ == VisibleFieldNo) return l.DisplayName.empty() ? l.FieldName : l.DisplayName;
    throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {VisibleFieldNo + 1});
  }
  // Numbers count from 0 here while the error reports them from 1, as ORDER BY writes them: number
  // 4 in a list of three columns is reported as column 5.
  if (VisibleFieldNo < 0 || VisibleFieldNo >= int32_t(FResultFieldsOrder.size()))
    throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {VisibleFieldNo + 1});
  return FFieldLinks[size_t(FResultFieldsOrder[size_t(VisibleFieldNo)])].DisplayName;
}

// Gives the link instead of its name, skipping hidden links when there is no select list.
// GetFieldNoByVisibleNumber does not do that: without a list it hands the number back unchanged.
int32_t TABSAO::GetLinkByVisibleNumber(int32_t VisibleFieldNo) const {
  if (!FResultFieldsOrder.empty()) return GetFieldNoByVisibleNumber(VisibleFieldNo);
  int32_t n = 0;
  for (size_t i = 0; i < FFieldLinks.size(); ++i)
    if (!FFieldLinks[i].IsHidden && n++ == VisibleFieldNo) return int32_t(i);
  throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {VisibleFieldNo + 1});
}

bool TABSAO::VisibleColumnIsUntypedNull(int32_t VisibleFieldNo) const {
  // The range is tested first because GetLinkByVisibleNumber throws on a bad number, while this
  // question should simply be answered with false.
  if (VisibleFieldNo < 0 || VisibleFieldNo >= VisibleFieldCount()) return false;
  return LinkIsUntypedNull(GetLinkByVisibleNumber(VisibleFieldNo));
}

bool TABSAO::LinkIsUntypedNull(int32_t FieldNo) const {
  // Down the links that pass a column on unchanged to the one that makes it.
  const TABSAO* ao = this;
  int32_t no = FieldNo;
  for (;;) {
    const TABSFieldLink& l = ao->FFieldLinks[size_t(no)];
    // An expression makes its value here, so its flag is the final answer. A materialized column
    // has no AO left and ends the walk one line below, which is why FinishMaterialization stores
    // the flag in the link before it cuts the connection.
    if (l.IsUntypedNull || l.IsExpression) return l.IsUntypedNull;
    if (!l.AO || l.AO == ao || l.FieldNo < 0 || l.FieldNo >= l.AO->FieldCount()) return false;
    ao = l.AO;
    no = l.FieldNo;
  }
}

int32_t TABSAO::GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const {
  if (FResultFieldsOrder.empty()) return VisibleFieldNo;
  if (VisibleFieldNo < 0 || VisibleFieldNo >= int32_t(FResultFieldsOrder.size()))
    throw EABSException(ABSErr::InvalidFieldNumberInORDERBY, {VisibleFieldNo + 1});
  return FResultFieldsOrder[size_t(VisibleFieldNo)];
}

TABSAdvancedFieldType TABSAO::GetFieldType(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldType, {FieldNo, FieldCount()});
  return FFieldLinks[size_t(FieldNo)].FieldType;
}

int32_t TABSAO::GetFieldSize(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldSize, {FieldNo, FieldCount()});
  return FFieldLinks[size_t(FieldNo)].FieldSize;
}

int32_t TABSAO::GetFieldPrecision(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldPrecision, {FieldNo, FieldCount()});
  return FFieldLinks[size_t(FieldNo)].FieldPrecision;
}

// A value other than a BLOB is read from the table's current record as its
// cursor's field definitions place it, without the dataset's layers (a third
// of a join's cost per value); a BLOB is read whole through them.
void TABSAO::ReadTableValue(TABSSQLTable& Table, int32_t FieldNo, bool DirectAccess, TABSVariant& Value) {
  // DirectAccess selects which of the cursor's two field lists FieldNo counts in: all stored
  // fields, or those of the current projection. A missing cursor, a BLOB or a number outside the
  // list leads to the slower path below. No current record gives NULL.
  if (const TABSCursor* c = Table.Handle()) {
    const TABSFieldDefs& defs = DirectAccess ? *c->FFieldDefs : *c->FVisibleFieldDefs;
    if (FieldNo >= 0 && FieldNo < defs.Count() && !defs[FieldNo]->IsBLOB()) {
      const uint8_t* rec = Table.CurrentRecord();
      if (!rec) {
        Value.SetNull();
        return;
      }
      c->GetFieldValue(Value, FieldNo, DirectAccess, rec);
      return;
    }
  }
  Value.SetNull();
  if (!Table.IsEmpty()) Table.GetFieldValue(Value, FieldNo, DirectAccess);
}

void TABSAO::GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  // Down the plain links to the table that holds the value in one loop; the
  // checks and the other kinds of link are ReadLinkValue's.
  TABSAO* a = this;
  int32_t no = FieldNo;
  for (;;) {
    if (no < 0 || no >= a->FieldCount()) break;
    const TABSFieldLink& l = a->FFieldLinks[size_t(no)];
    // Whatever needs a check, an expression or a held value leaves the loop, and ReadLinkValue of
    // the operator reached deals with it. The error messages and special cases thus live in one
    // place and the loop stays short for plain columns.
    if (l.IsExpression || l.HeldValue || (l.IsHidden && !AccessToHidden)) break;
    if (l.Dataset) {
      ReadTableValue(*l.Dataset, l.FieldNo, !a->ReadsVisibleFieldNumbers(), Value);
      return;
    }
    if (!l.AO) break;
    // A side marked null is the one a join pads on this row. The mark must be tested before
    // stepping into the child, because the child still stands on some record and its values would
    // show up where NULL belongs.
    if ((l.AO == a->FLeftAO.get() && a->FLeftAONull) || (l.AO == a->FRightAO.get() && a->FRightAONull)) {
      Value.SetNull();
      return;
    }
    a = l.AO;
    no = l.FieldNo;
  }
  a->ReadLinkValue(Value, no, bCopy, AccessToHidden);
}

void TABSAO::ReadLinkValue(TABSVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EABSException(ABSErr::InvalidFieldNumberReadLinkValue, {FieldNo, FieldCount()});
  // Value is NULL before anything else is tried, so the paths that just return, an expression
  // without a value or a padded join side, leave NULL and not the previous row's value.
  Value.SetNull();
  TABSFieldLink& l = FFieldLinks[size_t(FieldNo)];
  if (!l.Dataset && !l.AO) throw EABSException(ABSErr::InvalidFieldLink, {FTableName, FieldNo});
  if (l.IsHidden && !AccessToHidden)
    throw EABSException(ABSErr::CannotAccessHiddenFieldReadLinkValue,
                        {FTableName, l.FieldName, l.DisplayName, FieldNo});
  if (l.IsExpression) {
    if (const TABSVariant* v = l.Expr ? l.Expr->GetValue(true) : nullptr) Value.Assign(*v, true);
    return;
  }
  if (l.HeldValue) {
    Value.Assign(*l.HeldValue, true);
    return;
  }
  if (!l.Dataset) {
    if ((l.AO == FLeftAO.get() && FLeftAONull) || (l.AO == FRightAO.get() && FRightAONull)) return;
    l.AO->GetFieldValue(Value, l.FieldNo, bCopy, AccessToHidden);
    return;
  }
  ReadTableValue(*l.Dataset, l.FieldNo, !ReadsVisibleFieldNumbers(), Value);
}

// Finds the table and field behind a link, so that a caller can read or copy without going through
// the operators. FieldNo goes in as a link number and comes out as a table field number; nothing
// is changed on false. A padded join side gives false, so for a link below a join the answer holds
// just for the current row.
bool TABSAO::GetFieldDatsetAndFieldNo(TABSSQLTable*& Dataset, int32_t& FieldNo, bool& DirectAccess) {
  TABSAO* ao = this;
  int32_t no = FieldNo;
  while (ao && no >= 0 && no < ao->FieldCount()) {
    const TABSFieldLink& l = ao->FFieldLinks[size_t(no)];
    if (l.HeldValue) return false;
    if (l.Dataset) {
      Dataset = l.Dataset;
      FieldNo = l.FieldNo;
      DirectAccess = !ao->ReadsVisibleFieldNumbers();
      return true;
    }
    if (l.IsExpression || !l.AO || l.AO == ao) return false;
    if ((l.AO == ao->FLeftAO.get() && ao->FLeftAONull) || (l.AO == ao->FRightAO.get() && ao->FRightAONull))
      return false;
    no = l.FieldNo;
    ao = l.AO;
  }
  return false;
}

// Tells whether an operator with two children lies between the link and its table. Such a path may
// be padded with NULLs on some rows, so the source found for one row must not be kept for the
// next. A join that is already materialized reads its own table and no longer counts.
bool TABSAO::LinkCrossesJoin(int32_t FieldNo) const {
  const TABSAO* ao = this;
  int32_t no = FieldNo;
  while (ao && no >= 0 && no < ao->FieldCount()) {
    const TABSFieldLink& l = ao->FFieldLinks[size_t(no)];
    if (l.Dataset || !l.AO || l.AO == ao) return false;
    if (ao->FLeftAO && ao->FRightAO) return true;
    no = l.FieldNo;
    ao = l.AO;
  }
  return false;
}

// A reference to one static value, so an assignment through it changes the setting for all
// operators. Switched off, ResolveInPlace refuses and values are read the ordinary way.
bool& SQLReadsColumnsInPlace() {
  static bool on = true;
  return on;
}

// The number of distinct rows that TRowsInOrder may hold in memory for sorting, 100000 unless
// changed. The row that exceeds it makes the held rows go to the result table.
int64_t& SQLDistinctRowsHeld() {
  static int64_t held = 100000;
  return held;
}

// The size above which IsLargeFileTable calls a stored table large: 4 * 1000 * 4096 = 16384000
// bytes at the start. Zero or less lifts the size test, so every table that passes the first
// checks counts as large.
int64_t& SQLLargeTableBytes() {
  static int64_t bytes = int64_t(4) * 1000 * 4096;
  return bytes;
}

// Walks the links once, as GetFieldValue does for every value, and notes where in the record the
// column lies, so that Read can fetch it without the walk. This requires a path that stays the
// same from row to row, hence the refusal of expressions, held values and links that may become
// held. Column contains pointers into the operators and the table, so it is of no use once they
// are freed or materialized. On false its contents must not be used.
bool TABSAO::ResolveInPlace(int32_t FieldNo, bool AccessToHidden, bool NullOnly, TABSInPlaceColumn& Column) {
  Column = TABSInPlaceColumn();
  if (!SQLReadsColumnsInPlace()) return false;
  TABSAO* a = this;
  int32_t no = FieldNo;
  for (;;) {
    if (!a || no < 0 || no >= a->FieldCount() || a->MayHoldLink(no)) return false;
    const TABSFieldLink& l = a->FFieldLinks[size_t(no)];
    if (l.IsExpression || l.HeldValue || (l.IsHidden && !AccessToHidden)) return false;
    if (l.Dataset) {
      const TABSCursor* c = l.Dataset->Handle();
      if (!c) return false;
      const bool direct = !a->ReadsVisibleFieldNumbers();
      const TABSFieldDefs& defs = direct ? *c->FFieldDefs : *c->FVisibleFieldDefs;
      if (l.FieldNo < 0 || l.FieldNo >= defs.Count()) return false;
      const TABSFieldDef& d = *defs[l.FieldNo];
      int32_t width = 0;
      switch (d.BaseFieldType) {
        case bftSignedInt8:
        case bftUnsignedInt8: width = 1; break;
        case bftSignedInt16:
        case bftUnsignedInt16: width = 2; break;
        case bftSignedInt32:
        case bftUnsignedInt32:
        case bftDate:
        case bftTime: width = 4; break;
        case bftSignedInt64: width = 8; break;
        default: break;
      }
      // The stored size must agree with the width expected for the type, otherwise the bytes
      // cannot be loaded as that integer. A caller that just asks about NULL needs no bytes, so
      // any type but a BLOB will do for it.
      if (width == 0 || d.MemoryDataSize != width) {
        if (!NullOnly || d.IsBLOB()) return false;
        width = 0;
      }
      Column.Dataset = l.Dataset;
      Column.Offset = d.MemoryOffset;
      // Null flags are numbered by the full field list. With direct access that is the field's own
      // number; a definition from the visible list carries it in FieldNoReference, since a
      // projection may have moved the field.
      Column.NullBit = direct ? l.FieldNo : d.FieldNoReference;
      Column.Width = NullOnly ? 0 : width;
      Column.Type = d.BaseFieldType;
      return true;
    }
    if (!l.AO || l.AO == a) return false;
    // The address of the join's flag is kept, not its present value, because the flag changes from
    // row to row. Read looks at all flags collected on the way down, so NULL padding at any level
    // is noticed.
    if (l.AO == a->FLeftAO.get()) Column.Padded.push_back(&a->FLeftAONull);
    else if (l.AO == a->FRightAO.get()) Column.Padded.push_back(&a->FRightAONull);
    a = l.AO;
    no = l.FieldNo;
  }
}

// False stands for NULL: a padded join side, no current record or the field's own null flag, and
// Value is then left alone. Width 0 was set for a caller interested in NULL alone, so true comes
// back without a number.
bool TABSInPlaceColumn::Read(int64_t& Value) const {
  for (const bool* p : Padded)
    if (*p) return false;
  const uint8_t* rec = Dataset->CurrentRecord();
  if (!rec || IsFieldNull(rec, NullBit)) return false;
  if (Width == 0) return true;
  const uint8_t* p = rec + Offset;
  if (!ReadStoredInteger(p, Type, Value)) {  // dates and times: 32-bit integers
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    Value = v;
  }
  return true;
}

void TABSInPlaceColumn::ToVariant(bool Null, int64_t Number, TABSVariant& Value) const {
  if (Null) {
    Value.Clear(bftUnknown);
    return;
  }
  // The number back in its stored width: the bytes the record held.
  uint8_t b[8];
  switch (Width) {
    case 1: b[0] = uint8_t(Number); break;
    case 2: {
      // Narrowing keeps the low bytes, which restores negative numbers too: -2 read from a 16-bit
      // field becomes 0xFFFE again, and SetData takes those two bytes with the field's type.
      const uint16_t v = uint16_t(Number);
      std::memcpy(b, &v, 2);
      break;
    }
    case 4: {
      const uint32_t v = uint32_t(Number);
      std::memcpy(b, &v, 4);
      break;
    }
    default: std::memcpy(b, &Number, 8); break;
  }
  Value.SetData(b, Width, Type, true);
}

// A column that can be traced to a table is copied from table to table without building a value.
// Hidden columns, expressions, held values, padded sides and empty tables go through FValue, a
// member reused from call to call and cleared afterwards so that it does not hold on to a large
// value.
void TABSAO::CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo) {
  const TABSFieldLink& l = FFieldLinks[size_t(SrcFieldNo)];
  if (!l.IsHidden && !l.IsExpression) {
    TABSSQLTable* ds = nullptr;
    int32_t no = SrcFieldNo;
    bool direct = true;
    if (GetFieldDatsetAndFieldNo(ds, no, direct) && !ds->IsEmpty()) {
      ds->CopyFieldValue(no, direct, DestFieldNo, *FResultDataset);
      return;
    }
  }
  GetFieldValue(FValue, SrcFieldNo, true, true);
  FResultDataset->SetFieldValue(FValue, DestFieldNo, false);
  FValue.Clear();
}

// Adds a link that passes a column of the left child on; its FieldNo is the child's link number,
// not a table field. If the child has a select list, its shown name becomes the name here, which
// is how an alias given below is known above. Hidden columns are skipped only for such a child.
void TABSAO::AddFieldLinkFromChild(int32_t ChildFieldNo, bool SkipHidden) {
  TABSAO* child = FLeftAO.get();
  const TABSFieldLink& c = child->FieldLink(ChildFieldNo);
  if (child->FHasSetResultFields && SkipHidden && c.IsHidden) return;
  TABSFieldLink l;
  l.AO = child;
  l.FieldNo = ChildFieldNo;
  l.IsHidden = c.IsHidden;
  l.FieldName = child->FHasSetResultFields && !c.DisplayName.empty() ? c.DisplayName : c.FieldName;
  l.FieldType = c.FieldType;
  l.FieldSize = c.FieldSize;
  l.FieldPrecision = c.FieldPrecision;
  l.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
  l.BLOBCompressionMode = c.BLOBCompressionMode;
  l.BLOBBlockSize = c.BLOBBlockSize;
  FFieldLinks.push_back(std::move(l));
}

// --- execution ---

void TABSAO::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  // The order of the steps counts: expressions are bound to the outer query, streaming is decided,
  // the children run, and then the rows are copied by one of two ways, the window or Materialize.
  // An ordering that is still open is applied at the end by FinishExecute.
  FIsRootAO = IsRootAO;
  // Run once already (a set operation runs its inputs to learn their
  // columns): the result table holds the filtered rows and the links read
  // it, where the filter's columns are no more.
  const bool done = FIsMaterialized && !FLeftAO && !FRightAO;
  if (!FIsAOTable && FFilterExpr && !done) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
  // Computed columns that read the outer row read the one this run is for.
  if ((ParentQueryAO || ParentCursor) && !done)
    for (TABSFieldLink& l : FFieldLinks)
      if (l.IsExpression && l.Expr) l.Expr->AssignAO(this, ParentQueryAO, ParentCursor);
  if (!FLeftAO && !FRightAO) {
    // A leaf has nothing below to run, stream or copy.
    FinishExecute();
    return;
  }
  // Must come before the children run, because it sets their FStreamed mark and a child checks
  // that mark to decide whether it copies its rows.
  StreamChildIntoWindow();
  if (FLeftAO) FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
  if (FRightAO) FRightAO->Execute(false, ParentQueryAO, ParentCursor);
  if (FLeftAO || FRightAO) BeforeMaterialize();
  std::vector<TTopKey> topKeys;
  int64_t skip = 0, limit = 0;
  bool selectTop;
  // Keys of the child can order a window even though the ordering is not over this operator's own
  // columns. Without them TopRowWindow and TopRowKeys decide whether the operator's ordering can
  // be done in memory.
  if (!FChildOrderKeys.empty() && FTopRowCount > 0 && FLeftAO) {
    topKeys = FChildOrderKeys;
    skip = FFirstRowNo > 1 ? FFirstRowNo - 1 : 0;
    limit = skip + FTopRowCount;
    selectTop = true;
  } else {
    selectTop = TopRowWindow(skip, limit) && TopRowKeys(topKeys);
  }
  // No window in memory was possible, so the ordering is put on the child's result table as an
  // index. The rows then arrive sorted, and the first FTopRowCount rows that FillResultTable
  // copies are the right ones.
  if (FTopRowCount > 0 && OrderingRequested() && FLeftAO && !selectTop) {
    bool created = false;
    TABSSQLTable& child = *FLeftAO->ResultDataset();
    child.SetIndexName(child.FindOrCreateIndex(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                               FResultIndexCaseInsFieldsList, created));
  }
  // A streamed operator keeps its children and links, and whoever reads it pulls the rows through.
  // The others get a result table here.
  if ((FLeftAO || FRightAO) && !FStreamed) {
    if (selectTop) {
      TABSNameList names, displayNames;
      CreateResultTable(names, displayNames);
      FillTopRows(topKeys, skip, limit);
      // The window has been dealt with, and -1 is the mark for no limit. Left in place, the count
      // would be applied again by whatever tests it later.
      FTopRowCount = -1;
      FinishMaterialization(names, displayNames);
    } else {
      Materialize();
    }
  }
  FinishExecute();
}

void TABSAO::FinishExecute() {
  if (FRowsInOrder) {
    // The result table holds its rows in the ordering already.
    FRowsInOrder = false;
    // Emptying the lists withdraws the request for an ordering, so no index is built over rows
    // that FillDistinctInOrder has already written in the right order.
    FreeResultIndexLists();
  }
  if (OrderingRequested()) ApplyResultIndex(true);
}

void TABSAO::StreamChildIntoWindow() {
  if (FPlainMaterialization || FStreamed || !FLeftAO || FLeftAO->FIsAOTable || FLeftAO->FStreamed ||
      !FChildOrderKeys.empty())
    return;
  std::vector<TTopKey> keys;
  int64_t skip = 0, limit = 0;
  // The child may skip its copy only if the window in memory is certain to be used. Otherwise
  // Execute needs the child's result table to create an ordering index on it, and a streamed child
  // has none.
  if (FTopRowCount <= 0 || !TopRowWindow(skip, limit) || !TopRowKeys(keys)) return;
  // A computed column is read whole for every row of a copy, in order (an
  // expression such as ROWNUM counts its calls); the window reads only the
  // keys of most rows.
  for (const TABSAO* a = FLeftAO.get(); a && !a->FIsAOTable; a = a->FLeftAO.get())
    for (const TABSFieldLink& l : a->FFieldLinks)
      if (!l.IsHidden && l.IsExpression) return;
  FLeftAO->StreamResult();
}

// True when the operator changes neither the number nor the order of its child's rows and no one
// has asked for a table under a given name. Any of the listed features needs a copy of the rows,
// so a single one rules out streaming.
bool TABSAO::PlainPassThrough() const {
  return PassesRowsThrough() && FLeftAO && !FRightAO && !FFilterExpr && !FDistinctApplied && !OrderingRequested() &&
         FTopRowCount < 0 && FFirstRowNo < 0 && FResultTableName.empty();
}

// The whole chain down to the stored table is checked before the first operator is marked, so a
// refusal leaves no half-streamed chain behind. The table at the bottom must have neither DISTINCT
// nor an ordering, as the operators above would not carry them out.
bool TABSAO::StreamResult() {
  if (FIsAOTable) return false;
  TABSAO* a = this;
  for (; a && !a->FIsAOTable; a = a->FLeftAO.get())
    if (!a->PlainPassThrough()) return false;
  if (!a || a->DistinctApplied() || a->OrderingRequested()) return false;
  for (a = this; !a->FIsAOTable; a = a->FLeftAO.get()) a->FStreamed = true;
  return true;
}

bool TABSAO::StreamUnordered() {
  // A stored table is read in record order once nothing orders it.
  if (FIsAOTable) {
    if (FDistinctApplied) return false;
    FreeResultIndexLists();
    return true;
  }
  // StreamResult refuses while an ordering is set, so the lists are put aside for the attempt and
  // put back if it fails for another reason. On success the ordering stays dropped.
  TABSNameList fields = FResultIndexFieldsList, asc = FResultIndexAscDescFieldsList, ci = FResultIndexCaseInsFieldsList;
  FreeResultIndexLists();
  if (StreamResult()) return true;
  FResultIndexFieldsList = std::move(fields);
  FResultIndexAscDescFieldsList = std::move(asc);
  FResultIndexCaseInsFieldsList = std::move(ci);
  return false;
}

bool TABSAO::IsLargeFileTable() {
  if (!FIsAOTable || FDistinctApplied || !FResultDataset) return false;
  const int64_t limit = SQLLargeTableBytes();
  if (limit <= 0) return true;
  const TABSCursor* c = FResultDataset->Handle();
  // The size is estimated as records times record size: 200000 records of 100 bytes make 20000000,
  // which is above the starting limit of 16384000. The lower bound of 1 keeps a record size of
  // zero from making the product zero. Tables in memory do not count as large here.
  return !FResultDataset->InMemory() && c && GetRecordCount() * std::max<int64_t>(1, c->FRecordSize) > limit;
}

int32_t TABSAO::VisibleFieldCount() const {
  if (!FResultFieldsOrder.empty()) return int32_t(FResultFieldsOrder.size());
  int32_t n = 0;
  for (const TABSFieldLink& l : FFieldLinks) n += l.IsHidden ? 0 : 1;
  return n;
}

void TABSAO::Materialize() {
  // Already done: the rows are in the table and the children are gone, so a second run would have
  // nothing to read. Otherwise three steps follow, and the two name lists carry the link names and
  // shown names from the first step to the last.
  if (FIsMaterialized && !FLeftAO && !FRightAO) return;
  TABSNameList names, displayNames;
  CreateResultTable(names, displayNames);
  FillResultTable();
  FinishMaterialization(names, displayNames);
}

// --- the rows a TOP window reaches of an ordering ---

namespace {

struct TTopKeyValue {
  bool Null = true;
  int64_t I = 0;
  double D = 0;
  std::string Text;      // an ANSI text
  std::u16string WText;  // a wide one
};

bool IsFloatKey(TABSBaseFieldType t) { return t == bftDouble || t == bftCurrency; }
bool IsTextKey(TABSBaseFieldType t) { return IsStringFieldType(t); }

TTopKeyValue TopKeyValue(TABSBaseFieldType Type, TABSVariant& V) {
  TTopKeyValue k;
  if (V.IsNull()) return k;
  // The cast changes V itself, so a caller passes either a copy or a value it no longer needs.
  // Keys must have the type of the result column, or they would order differently from an index on
  // it.
  if (V.DataType() != Type) V.Cast(Type);
  k.Null = false;
  if (IsTextKey(Type)) {
    // Up to the first zero, as the comparison reads it.
    if (IsWideStringFieldType(Type)) {
      // DataSize counts bytes and a wide character takes two, hence the halving: 10 bytes are
      // searched as 5 characters.
      const char16_t* w = reinterpret_cast<const char16_t*>(V.pData());
      k.WText.assign(w, size_t(std::find(w, w + V.DataSize() / 2, u'\0') - w));
    } else {
      const char* p = reinterpret_cast<const char*>(V.pData());
      k.Text.assign(p, size_t(std::find(p, p + V.DataSize(), '\0') - p));
    }
    return k;
  }
  switch (Type) {
    case bftDouble: k.D = V.AsDouble(); break;
    case bftCurrency: k.D = V.AsCurrency(); break;
    default: k.I = IntegerKeyOf(V); break;
  }
  return k;
}

// Whether row (AKey, ASeq) comes before (BKey, BSeq) in an ordering by
// Keys (TABSAO::TTopKey): by the keys as the index compares them, NULL
// first, then in reading order.
template <typename TKeys>
bool TopRowBefore(const TKeys& Keys, const std::vector<TTopKeyValue>& AKey, int64_t ASeq,
                  const std::vector<TTopKeyValue>& BKey, int64_t BSeq) {
  for (size_t k = 0; k < Keys.size(); ++k) {
    const TTopKeyValue &a = AKey[k], &b = BKey[k];
    int r;
    // NULL sorts below every value, and the negation further down turns that round for a
    // descending key: NULL against 5 gives -1, then 1, so NULL comes after 5.
    if (a.Null || b.Null) r = a.Null == b.Null ? 0 : a.Null ? -1 : 1;
    else if (IsTextKey(Keys[k].Type))
      r = IsWideStringFieldType(Keys[k].Type)
              ? CompareValuesAsInt(a.WText.c_str(), b.WText.c_str(), Keys[k].Type, Keys[k].Type, false, false, -1,
                                   Keys[k].CaseInsensitive)
              : CompareValuesAsInt(a.Text.c_str(), b.Text.c_str(), Keys[k].Type, Keys[k].Type, false, false, -1,
                                   Keys[k].CaseInsensitive);
    else if (IsFloatKey(Keys[k].Type)) r = a.D < b.D ? -1 : a.D > b.D ? 1 : 0;
    else r = a.I < b.I ? -1 : a.I > b.I ? 1 : 0;
    if (Keys[k].Descending) r = -r;
    if (r) return r < 0;
  }
  // Equal keys fall back on the reading order. Two different rows therefore never compare as
  // equal, and the heap and sort algorithms give the same result as a stable sort.
  return ASeq < BSeq;
}

// A row read for an ordering: its keys, its place in reading order and its
// visible values.
struct TOrderedRow {
  std::vector<TTopKeyValue> Key;
  int64_t Seq = 0;
  std::unique_ptr<TABSVariant[]> Values;
};

// The first Held rows of an ordering by Keys, as they are offered.
template <typename TKeys>
class TTopWindow {
 public:
  // Keeps the best Held rows in a heap whose front is the worst of them, so a new row needs one
  // comparison to be turned away. Keys is held by reference and must outlive the window. Held must
  // be at least 1, since Offer looks at the front as soon as the window is full.
  TTopWindow(const TKeys& Keys, size_t Held) : FKeys(Keys), FHeld(Held) {}

  // Row (Key, Seq) enters the window when it comes before the last row
  // held; Read fills its Width values (Values nil: they still have to be read).
  template <typename TRead>
  void Offer(const std::vector<TTopKeyValue>& Key, int64_t Seq, std::unique_ptr<TABSVariant[]>& Values, size_t Width,
             const TRead& Read) {
    // A row that comes after the worst one held is dropped before its values are read. This is the
    // point of the class: for most rows of a large table only the keys are fetched.
    if (FRows.size() == FHeld && !TopRowBefore(FKeys, Key, Seq, FRows.front().Key, FRows.front().Seq)) return;
    if (!Values) {
      Values.reset(new TABSVariant[Width]);
      Read(Values.get());
    }
    FRows.push_back({Key, Seq, std::move(Values)});
    std::push_heap(FRows.begin(), FRows.end(), Worse());
    // The heap holds one row too many for a moment. With Held 3 and the keys 2, 5, 9, an offered 4
    // is pushed, 9 moves to the end and is removed, and 2, 4, 5 remain. The values were moved out
    // of the caller's pointer.
    if (FRows.size() > FHeld) {
      std::pop_heap(FRows.begin(), FRows.end(), Worse());
      FRows.pop_back();
    }
  }

  // The rows held, in the ordering; the window is spent.
  std::vector<TOrderedRow>& Sorted() {
    std::sort_heap(FRows.begin(), FRows.end(), Worse());
    return FRows;
  }

 private:
  // The heap's order: its front is the last row held.
  auto Worse() const {
    return
        [this](const TOrderedRow& a, const TOrderedRow& b) { return TopRowBefore(FKeys, a.Key, a.Seq, b.Key, b.Seq); };
  }

  const TKeys& FKeys;
  const size_t FHeld;
  std::vector<TOrderedRow> FRows;
};

// A key of an integer type read from the record's bytes (field d, its null
// flag at NullNo).
void ReadIntegerKey(TTopKeyValue& kv, const TABSFieldDef& d, const uint8_t* rec, int32_t NullNo) {
  // The bytes are copied out because a field may lie at any offset in the record, where a direct
  // load could be misaligned. The last case loads eight bytes, so the caller must admit no types
  // but the three named here and the 64-bit integer, as FillTopRows does.
  kv.Null = IsFieldNull(rec, NullNo);
  if (kv.Null) return;
  const uint8_t* p = rec + d.MemoryOffset;
  switch (d.BaseFieldType) {
    case bftSignedInt16: {
      int16_t x;
      std::memcpy(&x, p, sizeof x);
      kv.I = x;
      break;
    }
    case bftSignedInt32: {
      int32_t x;
      std::memcpy(&x, p, sizeof x);
      kv.I = x;
      break;
    }
    case bftUnsignedInt32: {
      uint32_t x;
      std::memcpy(&x, p, sizeof x);
      kv.I = x;
      break;
    }
    default: std::memcpy(&kv.I, p, sizeof kv.I); break;
  }
}

// The links of the operator's visible columns, in their order.
std::vector<int32_t> VisibleLinks(const TABSAO& A) {
  // The position in this list is the column number in the result table, since CreateResultTable
  // defines the visible links in the same order. If link 1 of 0, 1, 2 is hidden, the list is {0,
  // 2} and link 2 is column 1.
  std::vector<int32_t> visible;
  for (int32_t i = 0; i < A.FieldCount(); ++i)
    if (!A.FieldLink(i).IsHidden) visible.push_back(i);
  return visible;
}

// One row of Count values appended to the result table.
void AppendRow(TABSSQLTable& T, TABSVariant* Values, size_t Count) {
  T.Append();
  for (size_t i = 0; i < Count; ++i) T.SetFieldValue(Values[i], int32_t(i), false);
  T.Post();
}

// Rows appended to a result table in an ordering by Keys (the values of
// key k at KeyPos[k]): held in reading order and sorted at the end; past
// SQLDistinctRowsHeld of them, appended as they come for the ordering
// index to order.
template <typename TKeys>
class TRowsInOrder {
 public:
  TRowsInOrder(const TKeys& Keys, const std::vector<size_t>& KeyPos, TABSSQLTable& Table, size_t Width)
      : FKeys(Keys), FKeyPos(KeyPos), FTable(Table), FWidth(Width) {}

  void Take(std::unique_ptr<TABSVariant[]> Values) {
    // After the rows have gone over to the table there is nothing left to sort in memory, so keys
    // are no longer built and the row is written directly.
    if (FSpilled) return AppendRow(FTable, Values.get(), FWidth);
    TOrderedRow r;
    r.Seq = int64_t(FRows.size());
    r.Key.resize(FKeys.size());
    for (size_t k = 0; k < FKeys.size(); ++k) {
      TABSVariant v;
      v.Assign(Values[FKeyPos[k]], true);  // a copy: the key may be cast
      r.Key[k] = TopKeyValue(FKeys[k].Type, v);
    }
    r.Values = std::move(Values);
    FRows.push_back(std::move(r));
    // The test comes after the row was added, so with a limit of 100000 the row numbered 100001
    // triggers the change. The held rows are written in reading order, not sorted, because the
    // ordering index will break ties by the order of the records.
    if (int64_t(FRows.size()) > SQLDistinctRowsHeld()) {
      for (TOrderedRow& h : FRows) AppendRow(FTable, h.Values.get(), FWidth);
      FRows.clear();
      FSpilled = true;
    }
  }

  // The rows held appended; true when they were all appended in the ordering.
  bool Finish() {
    // False tells FillDistinctInOrder that the table is complete but unsorted, so the ordering
    // request stays open and FinishExecute builds an index for it.
    if (FSpilled) return false;
    // A stable order by the keys, ties in reading order: the order the
    // ordering index gives the rows appended in reading order.
    std::sort(FRows.begin(), FRows.end(), [this](const TOrderedRow& a, const TOrderedRow& b) {
      return TopRowBefore(FKeys, a.Key, a.Seq, b.Key, b.Seq);
    });
    for (TOrderedRow& r : FRows) AppendRow(FTable, r.Values.get(), FWidth);
    return true;
  }

 private:
  const TKeys& FKeys;
  const std::vector<size_t>& FKeyPos;
  TABSSQLTable& FTable;
  const size_t FWidth;
  std::vector<TOrderedRow> FRows;  // in reading order, while they are held
  bool FSpilled = false;
};

}  // namespace

int64_t IntegerKeyOf(const TABSVariant& V) {
  // Dates and times are taken as the integers they are stored by, which sort in time order. The
  // results of two different types are not meant to be compared with each other.
  switch (V.DataType()) {
    case bftDate: return V.AsZEVDate();
    case bftTime: return V.AsZEVTime();
    default: return V.AsInt64();  // widens any integer in place
  }
}

namespace {

// The integer a value of type T holds, read as one load when its bytes are all there.
template <class T>
int64_t IntegerOf(const TABSVariant& V) {
  if (V.DataSize() < int32_t(sizeof(T))) return V.AsInt64();
  T x;
  std::memcpy(&x, V.pData(), sizeof x);
  return int64_t(x);
}

}  // namespace

// A short cut for the common integer types. False means that the question is undecided and Result
// is untouched, so the caller has to compare in the general way; that covers NULLs, differing
// types and types not listed. Both numbers are widened to 64 bits first, so an unsigned 4000000000
// stays positive.
bool CompareIntegerValues(const TABSVariant& A, const TABSVariant& B, TABSCompareResult& Result) {
  const TABSBaseFieldType t = A.DataType();
  if (t != B.DataType() || A.IsNull() || B.IsNull()) return false;
  int64_t a, b;
  switch (t) {
    case bftSignedInt16:
      a = IntegerOf<int16_t>(A);
      b = IntegerOf<int16_t>(B);
      break;
    case bftSignedInt32:
      a = IntegerOf<int32_t>(A);
      b = IntegerOf<int32_t>(B);
      break;
    case bftSignedInt64:
      a = IntegerOf<int64_t>(A);
      b = IntegerOf<int64_t>(B);
      break;
    case bftUnsignedInt32:
      a = IntegerOf<uint32_t>(A);
      b = IntegerOf<uint32_t>(B);
      break;
    default: return false;
  }
  Result = a < b ? cmprLower : a > b ? cmprGreater : cmprEqual;
  return true;
}

// Narrower than TABSAO::IsValueKeyType: besides the texts, bftSingle, bftDateTime and bftLogical
// are missing here although they are accepted there. The two lists are not interchangeable.
bool IsNumericKeyType(TABSBaseFieldType t) {
  switch (t) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
    case bftDouble:
    case bftCurrency: return true;
    default: return false;
  }
}

// The types whose values can be turned into key bytes by AppendDistinctKey. A DISTINCT column of
// any other type, a BLOB for instance, sends the whole DISTINCT to an index.
bool TABSAO::IsValueKeyType(TABSBaseFieldType t) {
  switch (t) {
    case bftChar:
    case bftWideChar:
    case bftVarchar:
    case bftWideVarchar:
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDouble:
    case bftCurrency:
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftLogical: return true;
    default: return false;
  }
}

namespace {

// Appends the value mark and the bytes P, N of a value of Type (an integer,
// date, time or text) as AppendDistinctKey does.
void AppendDistinctBytes(std::string& Key, const char* p, size_t n, TABSBaseFieldType Type) {
  // The mark separates a value from NULL, which is written as a zero byte, so an empty text and
  // NULL have different keys.
  Key += '\1';
  switch (Type) {
    case bftChar:
    // A text read from the record comes with the full size of its field, and what follows the
    // first zero is not part of the value. Without the cut, equal texts with different leftovers
    // behind them would count as distinct.
    case bftVarchar: n = size_t(std::find(p, p + n, '\0') - p); break;
    case bftWideChar:
    case bftWideVarchar: {
      const char16_t* w = reinterpret_cast<const char16_t*>(p);
      n = size_t(std::find(w, w + n / 2, u'\0') - w) * 2;
      break;
    }
    // Values of one such type have one width, so no length is needed to tell where the next
    // column's key starts.
    default: Key.append(p, n); return;
  }
  // A text's length goes first, so that two columns' keys cannot run into
  // each other.
  const uint32_t len = uint32_t(n);
  // With the length in front, the pairs ("a", "bc") and ("ab", "c") give 1 a 2 bc and 2 ab 1 c
  // instead of the same run of letters. The length takes four bytes and counts bytes, also for
  // wide text.
  Key.append(reinterpret_cast<const char*>(&len), sizeof len);
  Key.append(p, n);
}

// Whether a value of Type keys by its bytes alone (AppendDistinctBytes).
bool DistinctKeyIsItsBytes(TABSBaseFieldType Type) {
  // Floating types are excluded because 0 and -0 are equal but differ in their bytes, and logical
  // values because they are reduced to one byte first. FillDistinctInOrder uses this test to read
  // a key straight from the record.
  switch (Type) {
    case bftSingle:
    case bftDouble:
    case bftCurrency:
    case bftLogical: return false;
    default: return true;
  }
}

// Appends the key of V (of a column of Type, IsValueKeyType) to Key: a null
// mark, or a value mark and bytes that are equal exactly when the values
// are equal as an index compares them.
void AppendDistinctKey(std::string& Key, TABSVariant& V, TABSBaseFieldType Type) {
  if (V.IsNull()) {
    Key += '\0';
    return;
  }
  // Keys are compared as bytes, so the value must have the column's type first; the same number in
  // two widths would otherwise give two keys. The cast changes V.
  if (V.DataType() != Type) V.Cast(Type);
  if (DistinctKeyIsItsBytes(Type)) {
    AppendDistinctBytes(Key, reinterpret_cast<const char*>(V.pData()), size_t(V.DataSize()), Type);
    return;
  }
  Key += '\1';
  switch (Type) {
    case bftSingle: {
      float f = V.AsSingle();
      if (f == 0) f = 0;  // -0 is 0
      Key.append(reinterpret_cast<const char*>(&f), sizeof f);
      return;
    }
    case bftDouble:
    case bftCurrency: {
      double d = Type == bftDouble ? V.AsDouble() : V.AsCurrency();
      if (d == 0) d = 0;
      Key.append(reinterpret_cast<const char*>(&d), sizeof d);
      return;
    }
    default: Key += V.AsBoolean() ? '\1' : '\0'; return;
  }
}

}  // namespace

// The types TopKeyValue can hold without loss of order. For any other type TopRowKeys gives up,
// and the ordering is left to an index.
bool TABSAO::IsTopKeyType(TABSBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
    case bftDouble:
    case bftCurrency: return true;
    default: return IsTextKey(Type);
  }
}

bool TABSAO::TopRowWindow(int64_t& Skip, int64_t& Limit) const {
  if (!OrderingRequested() || FDistinctApplied || (!FLeftAO && !FRightAO)) return false;
  // The first case is this operator's own window: first row 11 with a count of 10 gives Skip 10
  // and Limit 20, so 20 rows are held and the first 10 are later thrown away. A filter rules it
  // out, as does a second child. The second case has no window of its own but a known upper limit
  // of rows, so nothing is skipped.
  if (FTopRowCount > 0 && !FFilterExpr && FLeftAO && !FRightAO) {
    // The window of this operator's own ordering over its child's rows, read
    // as the child stores them (the order a sort breaks ties by).
    if (!FLeftAO->ResultDataset() || !FLeftAO->ResultDataset()->IndexName().empty()) return false;
    Skip = FFirstRowNo > 1 ? FFirstRowNo - 1 : 0;
    Limit = Skip + FTopRowCount;
  } else if (FTopRowCount < 0 && FOrderedRowLimit > 0) {
    Skip = 0;
    Limit = FOrderedRowLimit;
  } else {
    return false;
  }
  // The held rows live in memory, so a larger window is refused and left to an index. The outputs
  // are already set by then and mean nothing when the result is false.
  return Limit <= kTopRowsHeld;
}

bool TABSAO::TopRowKeys(std::vector<TTopKey>& Keys) const {
  Keys.clear();
  for (size_t k = 0; k < FResultIndexFieldsList.size(); ++k) {
    const UnicodeString& f = FResultIndexFieldsList[k];
    int32_t found = -1, matches = 0;
    for (int32_t i = 0; i < FieldCount(); ++i) {
      const TABSFieldLink& l = FFieldLinks[size_t(i)];
      if (l.IsHidden) continue;
      if (SameName(l.FieldName, f) || (!l.DisplayName.empty() && SameName(l.DisplayName, f))) {
        found = i;
        ++matches;
      }
    }
    // The field must match exactly one visible column by its link name or shown name. With no
    // match or several, the choice would be a guess, so the ordering is left to the index.
    if (matches != 1) return false;
    TTopKey key;
    key.Link = found;
    // The key has the type the result table will store, with auto-increment types made plain, so
    // that the order in memory agrees with that of an index on the result column.
    key.Type = AdvancedToBaseFieldType(ResultType(FFieldLinks[size_t(found)].FieldType));
    if (!IsTopKeyType(key.Type)) return false;
    key.Descending = k < FResultIndexAscDescFieldsList.size() && SameName(FResultIndexAscDescFieldsList[k], u"DESC");
    key.CaseInsensitive =
        k < FResultIndexCaseInsFieldsList.size() && SameName(FResultIndexCaseInsFieldsList[k], u"NO_CASE");
    Keys.push_back(key);
  }
  return !Keys.empty();
}

void TABSAO::FillTopRows(const std::vector<TTopKey>& Keys, int64_t Skip, int64_t Limit) {
  // Selects the first Limit rows of the ordering and writes those after Skip to the result table.
  // The rows come either from a direct walk over the records of one table or from the operator's
  // own First and Next; both number the rows the same way, so ties fall alike.
  const std::vector<int32_t> visible = VisibleLinks(*this);
  bool computed = false;  // an expression may count its calls (ROWNUM): read every row whole
  for (int32_t i : visible) computed = computed || FFieldLinks[size_t(i)].IsExpression;
  // The place of a key among the visible values. A key of the child has none and gets a number
  // past the end, which is not used because the code below asks OfChild first.
  std::vector<size_t> keyPos(Keys.size());
  for (size_t k = 0; k < Keys.size(); ++k)
    keyPos[k] = Keys[k].OfChild ? visible.size()
                                : size_t(std::find(visible.begin(), visible.end(), Keys[k].Link) - visible.begin());

  TTopWindow window(Keys, size_t(Limit));
  std::vector<TTopKeyValue> key(Keys.size());
  // One value per key, so that its buffer is reused from row to row; each
  // key read straight from the table that holds it when the links lead to
  // one and no join on the way pads it with NULLs on some rows.
  std::unique_ptr<TABSVariant[]> keyValues(new TABSVariant[Keys.size()]);
  struct TSource {
    TABSSQLTable* Dataset = nullptr;
    int32_t FieldNo = -1;
    bool Direct = true;
  };
  std::vector<TSource> sources(Keys.size());
  for (size_t k = 0; k < Keys.size(); ++k) {
    TSource& src = sources[k];
    src.FieldNo = Keys[k].Link;
    TABSAO* from = Keys[k].OfChild ? FLeftAO.get() : this;
    // The join test is needed although the second call can fail by itself: below a join that call
    // answers for the current row, while the source noted here is used for all rows.
    if (from->LinkCrossesJoin(src.FieldNo) || !from->GetFieldDatsetAndFieldNo(src.Dataset, src.FieldNo, src.Direct))
      src.Dataset = nullptr;
  }
  int64_t seq = 0;
  std::vector<TScanField> keyFields, valueFields;
  // The direct walk sees bare records, so it is out of the question when an expression has to be
  // computed or a filter applied.
  TABSCursor* scan = computed || FFilterExpr || FPlainMaterialization
                         ? nullptr
                         : WindowScanSource(Keys, visible, keyFields, valueFields);
  // A key of an integer type as the table stores it is read from the
  // record's bytes; others through a value, as the walk below reads them.
  std::vector<const TABSFieldDef*> rawKeys(Keys.size(), nullptr);
  if (scan)
    for (size_t k = 0; k < Keys.size(); ++k) {
      const TScanField& f = keyFields[k];
      const TABSFieldDef* d = (*(f.Direct ? scan->FFieldDefs : scan->FVisibleFieldDefs))[f.FieldNo];
      const TABSBaseFieldType t = d->BaseFieldType;
      if (t == Keys[k].Type &&
          (t == bftSignedInt16 || t == bftSignedInt32 || t == bftSignedInt64 || t == bftUnsignedInt32))
        rawKeys[k] = d;
    }
  auto visit = [&](const uint8_t* rec, const TABSPageItemID&) {
    ++seq;
    for (size_t k = 0; k < Keys.size(); ++k) {
      const TScanField& f = keyFields[k];
      if (const TABSFieldDef* d = rawKeys[k]) {
        ReadIntegerKey(key[k], *d, rec, f.Direct ? f.FieldNo : d->FieldNoReference);
        continue;
      }
      TABSVariant& v = keyValues[k];
      scan->GetFieldValue(v, f.FieldNo, f.Direct, rec);
      key[k] = TopKeyValue(Keys[k].Type, v);
    }
    std::unique_ptr<TABSVariant[]> values;
    window.Offer(key, seq, values, visible.size(), [&](TABSVariant* Values) {
      for (size_t i = 0; i < valueFields.size(); ++i)
        scan->GetFieldValue(Values[i], valueFields[i].FieldNo, valueFields[i].Direct, rec);
    });
    return true;
  };
  if (scan && scan->ScanRecords(visit)) {
    // The records were walked in the table itself, in the order the steps
    // below read them.
  } else {
    auto readRow = [&](TABSVariant* Values) {
      for (size_t i = 0; i < visible.size(); ++i) GetFieldValue(Values[i], visible[i], true, true);
    };
    for (First(); !GetEof(); Next()) {
      if (FFilterExpr && !FFilterExpr->GetResult()) continue;
      ++seq;
      std::unique_ptr<TABSVariant[]> values;
      // With a computed column the row is read whole before the window is asked, so expressions
      // run once per row and in order. Offer then gets the finished values and does not call
      // readRow.
      if (computed) {
        values.reset(new TABSVariant[visible.size()]);
        readRow(values.get());
      }
      for (size_t k = 0; k < Keys.size(); ++k) {
        TABSVariant& v = keyValues[k];
        if (values && !Keys[k].OfChild) {
          v.Assign(values[keyPos[k]], true);  // a copy: the key may be cast
        } else if (sources[k].Dataset) {
          v.SetNull();
          sources[k].Dataset->GetFieldValue(v, sources[k].FieldNo, sources[k].Direct);
        } else if (Keys[k].OfChild) {
          FLeftAO->GetFieldValue(v, Keys[k].Link, true, true);
        } else {
          GetFieldValue(v, Keys[k].Link, true, true);
        }
        key[k] = TopKeyValue(Keys[k].Type, v);
      }
      window.Offer(key, seq, values, visible.size(), readRow);
    }
  }
  std::vector<TOrderedRow>& kept = window.Sorted();
  // The rows before Skip had to be held to find the ones after them, and are left out now. With
  // Skip 10, Limit 20 and 15 rows in all, rows 10 to 14 are written; with fewer than 11 rows
  // nothing is.
  for (size_t r = size_t(Skip); r < kept.size(); ++r) AppendRow(*FResultDataset, kept[r].Values.get(), visible.size());
}

TABSCursor* TABSAO::WindowScanSource(const std::vector<TTopKey>& Keys, const std::vector<int32_t>& Visible,
                                     std::vector<TScanField>& KeyFields, std::vector<TScanField>& ValueFields,
                                     bool OwnDistinct) {
  // Projections and TOP step with their one child, row for row.
  auto stepsWithChild = [](const TABSAO* a, bool Distinct) {
    // Finds the one table whose records can be walked in place of this operator's rows. The steps
    // in between must pass every row on, so a filter, a second child or a DISTINCT below ends the
    // search. OwnDistinct permits a DISTINCT on this operator itself, for a caller that removes
    // the duplicates while walking.
    return (dynamic_cast<const TABSAOTableExpr*>(a) || dynamic_cast<const TABSAOSQLTopRowCount*>(a)) && a->FLeftAO &&
           !a->FRightAO && !a->FFilterExpr && (Distinct || !a->FDistinctApplied);
  };
  if (!stepsWithChild(this, OwnDistinct)) return nullptr;
  const TABSAO* a = FLeftAO.get();
  for (; a && !a->FIsMaterialized; a = a->FLeftAO.get())
    if (!stepsWithChild(a, false)) return nullptr;
  if (!a || !a->ResultDataset()) return nullptr;
  TABSSQLTable* table = a->ResultDataset();
  TABSCursor* c = table->Handle();
  if (!c) return nullptr;
  auto resolve = [&](TABSAO* From, int32_t Link, std::vector<TScanField>& Into) {
    TABSSQLTable* d = nullptr;
    TScanField f{Link, true};
    // The column must come from the very table that is walked, because the caller reads it from
    // that table's record. The fields are added in the order of Keys and Visible, and the callers
    // index them by position. When null is returned, the two vectors may be partly filled.
    if (!From->GetFieldDatsetAndFieldNo(d, f.FieldNo, f.Direct) || d != table) return false;
    const TABSFieldDefs& defs = f.Direct ? *c->FFieldDefs : *c->FVisibleFieldDefs;
    if (f.FieldNo < 0 || f.FieldNo >= defs.Count() || defs[f.FieldNo]->IsBLOB()) return false;
    Into.push_back(f);
    return true;
  };
  for (const TTopKey& k : Keys)
    if (!resolve(k.OfChild ? FLeftAO.get() : this, k.Link, KeyFields)) return nullptr;
  for (int32_t i : Visible)
    if (!resolve(this, i, ValueFields)) return nullptr;
  return c;
}

// Checks that the column has one base type all the way from this link to the table field, with
// auto-increment types taken as plain. A change of type on the way could make values equal or
// different after a cast, and keys built from them would then not be those an index sees.
bool TABSAO::LinkKeepsItsType(int32_t FieldNo) const {
  const TABSFieldLink& l = FFieldLinks[size_t(FieldNo)];
  if (l.IsExpression) return false;
  const TABSBaseFieldType t = AdvancedToBaseFieldType(ResultType(l.FieldType));
  if (l.Dataset) {
    if (!LinkSourcesAgree(FieldNo)) return false;
    const TABSSQLFieldDef d =
        ReadsVisibleFieldNumbers() ? l.Dataset->VisibleFieldDef(l.FieldNo) : l.Dataset->FieldDef(l.FieldNo);
    return AdvancedToBaseFieldType(ResultType(d.Type)) == t;
  }
  if (!l.AO || l.AO == this || l.FieldNo < 0 || l.FieldNo >= l.AO->FieldCount()) return false;
  return AdvancedToBaseFieldType(ResultType(l.AO->FieldLink(l.FieldNo).FieldType)) == t &&
         l.AO->LinkKeepsItsType(l.FieldNo);
}

bool TABSAO::DistinctKeysByValue(std::vector<TABSBaseFieldType>& Types) const {
  Types.clear();
  for (int32_t no : FDistinctFieldsMap) {
    const TABSFieldLink& l = FFieldLinks[size_t(no)];
    const TABSBaseFieldType t = AdvancedToBaseFieldType(ResultType(l.FieldType));
    // One unsuitable column is enough to refuse, because DISTINCT needs a key over all its
    // columns. On success Types runs parallel to FDistinctFieldsMap, and the filling loops read
    // both with the same index.
    if (l.IsHidden || !IsValueKeyType(t) || !LinkKeepsItsType(no)) return false;
    Types.push_back(t);
  }
  return !Types.empty();
}

// Long: the result's columns, its narrowest kept column and its indexes are
// one definition of the table, made in one place.
void TABSAO::CreateResultTable(TABSNameList& NameList, TABSNameList& DisplayNameList) {
  // Works in this order: make sure a column is visible, settle the names, define fields and
  // indexes, choose the table's name, create and open it. Names come before definitions because
  // fields, indexes and the projection all refer to them.
  TABSSQLTable& t = *FResultDataset;
  t.Close();
  t.ClearDefs();
  // A table needs a column: an operator whose parent reads none of its
  // columns (COUNT(*) over a join) keeps its narrowest one for the rows,
  // among those a child still gives (a child made already holds only its
  // visible columns: the join of a join reads nothing through the others).
  if (FieldCount() > 0 &&
      std::all_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TABSFieldLink& l) { return l.IsHidden; })) {
    auto readable = [&](const TABSFieldLink& l) {
      if (l.IsExpression || l.Dataset || !l.AO || l.AO == this) return true;
      if (l.FieldNo < 0 || l.FieldNo >= l.AO->FieldCount()) return false;
      return !l.AO->FIsMaterialized || !l.AO->FFieldLinks[size_t(l.FieldNo)].IsHidden;
    };
    const bool any = std::any_of(FFieldLinks.begin(), FFieldLinks.end(), readable);
    size_t narrow = FFieldLinks.size();
    for (size_t i = 0; i < FFieldLinks.size(); ++i) {
      if (any && !readable(FFieldLinks[i])) continue;
      if (narrow == FFieldLinks.size()) {
        narrow = i;
        continue;
      }
      const bool blob = IsBLOBFieldType(AdvancedToBaseFieldType(FFieldLinks[i].FieldType));
      const bool narrowBlob = IsBLOBFieldType(AdvancedToBaseFieldType(FFieldLinks[narrow].FieldType));
      // Any other type beats a BLOB, and among equals the smaller size wins, with the earlier link
      // kept on a tie: for a text of size 10, a BLOB and a text of size 4 the third link is taken.
      // If no column can be read, all of them are considered.
      if ((narrowBlob && !blob) || (blob == narrowBlob && FFieldLinks[i].FieldSize < FFieldLinks[narrow].FieldSize))
        narrow = i;
    }
    FFieldLinks[narrow].IsHidden = false;
  }
  // Result columns need distinct names; a later duplicate gets "_1", "_2"...
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TABSFieldLink& l = FFieldLinks[size_t(i)];
    if (l.IsHidden) continue;
    // Every try starts again from the base name, so three columns named x become x, x_1 and x_2.
    // Hidden links are left out of the comparison, as they get no column.
    const UnicodeString base = l.FieldName;
    for (int32_t n = 1;; ++n) {
      bool taken = false;
      for (int32_t j = 0; j < i && !taken; ++j)
        taken = !FFieldLinks[size_t(j)].IsHidden && SameName(FFieldLinks[size_t(j)].FieldName, l.FieldName);
      if (!taken) break;
      l.FieldName = base + u"_" + IntToStr(n);
    }
  }
  // The loop above may have renamed columns, so the names for DISTINCT are written anew from the
  // link numbers, which have not changed.
  if (FDistinctApplied) {
    TABSNameList d;
    for (int32_t no : FDistinctFieldsMap) d.push_back(FFieldLinks[size_t(no)].FieldName);
    FDistinctFields = Join(d);
  }
  if (!FResultFieldsOrder.empty()) {
    // With a select list, the target name is for the root operator of an immediate result.
    // Elsewhere it is dropped, and the rows go into a temporary table.
    if (!(FIsRootAO && FResultImmediate)) {
      FResultTableName.clear();
      FResultDatabaseName.clear();
    }
    for (int32_t no : FResultFieldsOrder) {
      const TABSFieldLink& l = FFieldLinks[size_t(no)];
      if (l.IsHidden)
        throw EABSException(ABSErr::CannotAccessHiddenFieldCreateResultTable,
                            {FTableName, l.FieldName, l.DisplayName, no});
      if (!l.DisplayName.empty()) {
        NameList.push_back(l.FieldName);
        DisplayNameList.push_back(l.DisplayName);
      }
    }
  }
  for (const TABSFieldLink& l : FFieldLinks) {
    if (l.IsHidden) continue;
    TABSSQLFieldDef d;
    d.Name = l.FieldName;
    d.Type = ResultType(l.FieldType);
    d.Size = l.FieldSize;
    d.Precision = l.FieldPrecision;
    d.BLOBCompressionAlgorithm = l.BLOBCompressionAlgorithm;
    d.BLOBCompressionMode = l.BLOBCompressionMode;
    d.BLOBBlockSize = l.BLOBBlockSize;
    t.AddFieldDef(d);
    // Without a select list the visible columns form the projection themselves, with an empty
    // shown name that marks them as not renamed.
    if (FResultFieldsOrder.empty()) {
      NameList.push_back(l.FieldName);
      DisplayNameList.push_back(UnicodeString());
    }
  }
  UnicodeString topIndex;
  // A window together with an ordering gets its index as part of the table definition, and it is
  // selected after the table is open. Without a window FinishMaterialization creates the index
  // once the rows are there.
  if (FTopRowCount >= 0 && OrderingRequested()) AddResultIndex(topIndex);
  const bool named = !FResultTableName.empty();
  if (named) {
    t.SetDatabaseName(FResultDatabaseName);
    t.SetTableName(FResultTableName);
    t.SetInMemory(FResultInMemory);
    t.SetTemporary(false);
  } else {
    t.SetInMemory(false);
    t.SetTemporary(true);
    t.SetDisableTempFiles(FDisableTempFiles);
    do t.SetTableName(GenerateUniqueName(u"TEMPORARY_TABLE_"));
    while (t.Exists());
  }
  FDistinctByValue = FDistinctApplied && !FPlainMaterialization && DistinctKeysByValue(FDistinctKeyTypes);
  // When DISTINCT cannot go by keys in memory, the table gets an index over its columns, and
  // FillResultTable drops the rows that CheckConstraints turns down. It has to be defined before
  // the table is created.
  if (FDistinctApplied && !FDistinctByValue)
    t.AddIndexDef(GenerateUniqueName(u"TEMPORARY_INDEX_"), FDistinctFields, u"", u"", true);
  t.CreateTable();
  // The destructor deletes the table only if it is owned, so a table with a name given from
  // outside stays after the query.
  FOwnsResultTable = !named;
  t.Open();
  if (!topIndex.empty()) t.SetIndexName(topIndex);
}

bool TABSAO::FillDistinctInOrder() {
  // Handles DISTINCT with an ordering in one pass: duplicates are removed by a set of keys, and
  // the remaining rows are sorted in memory before they are written. False comes before any row is
  // read, so FillResultTable can go on in its own way.
  if (!FDistinctApplied || !FDistinctByValue || FPlainMaterialization || !OrderingRequested() || FTopRowCount >= 0 ||
      FFirstRowNo >= 0)
    return false;
  std::vector<TTopKey> keys;
  if (!TopRowKeys(keys)) return false;
  const std::vector<int32_t> visible = VisibleLinks(*this);
  std::vector<size_t> keyPos(keys.size());
  for (size_t k = 0; k < keys.size(); ++k)
    keyPos[k] = size_t(std::find(visible.begin(), visible.end(), keys[k].Link) - visible.begin());
  const size_t distinctCount = FDistinctKeyTypes.size();

  TRowsInOrder rows(keys, keyPos, *FResultDataset, visible.size());
  // A new distinct row whose values Read fills.
  auto take = [&](const auto& Read) {
    std::unique_ptr<TABSVariant[]> values(new TABSVariant[visible.size()]);
    Read(values.get());
    rows.Take(std::move(values));
  };
  std::unordered_set<std::string> seen;
  std::string key;
  std::vector<TABSVariant> current(distinctCount);
  std::vector<TScanField> keyFields, valueFields, distinctFields;
  std::vector<TTopKey> distinctKeys(distinctCount);
  // Only the link number is filled in, since WindowScanSource uses the keys to locate columns and
  // does not compare with them.
  for (size_t k = 0; k < distinctCount; ++k) distinctKeys[k].Link = FDistinctFieldsMap[k];
  TABSCursor* scan = FFilterExpr ? nullptr : WindowScanSource(distinctKeys, visible, distinctFields, valueFields, true);
  // A column stored in the key's own type that keys by its bytes is read
  // from the record as GetFieldValue would copy it.
  std::vector<const TABSFieldDef*> rawKeys(distinctCount, nullptr);
  if (scan)
    for (size_t k = 0; k < distinctCount; ++k) {
      const TScanField& f = distinctFields[k];
      const TABSFieldDef* d = (*(f.Direct ? scan->FFieldDefs : scan->FVisibleFieldDefs))[f.FieldNo];
      if (d->BaseFieldType == FDistinctKeyTypes[k] && DistinctKeyIsItsBytes(d->BaseFieldType)) rawKeys[k] = d;
    }
  auto visit = [&](const uint8_t* rec, const TABSPageItemID&) {
    key.clear();
    for (size_t k = 0; k < distinctCount; ++k) {
      if (const TABSFieldDef* d = rawKeys[k]) {
        // The key built from the record must have the same bytes as AppendDistinctKey gives for
        // the value, including the zero byte for NULL; the null flag is found by the direct field
        // number.
        if (IsFieldNull(rec, distinctFields[k].Direct ? distinctFields[k].FieldNo : d->FieldNoReference)) key += '\0';
        else
          AppendDistinctBytes(key, reinterpret_cast<const char*>(rec + d->MemoryOffset), size_t(d->MemoryDataSize),
                              d->BaseFieldType);
        continue;
      }
      scan->GetFieldValue(current[k], distinctFields[k].FieldNo, distinctFields[k].Direct, rec);
      AppendDistinctKey(key, current[k], FDistinctKeyTypes[k]);
    }
    // The insertion succeeds for the first row with a key, so of several equal rows the first in
    // reading order is kept. The other column values are read only for that row.
    if (seen.insert(key).second)
      take([&](TABSVariant* Values) {
        for (size_t i = 0; i < valueFields.size(); ++i)
          scan->GetFieldValue(Values[i], valueFields[i].FieldNo, valueFields[i].Direct, rec);
      });
    return true;
  };
  if (scan && scan->ScanRecords(visit)) {
    // The records were walked in the table itself, in the order the steps
    // below read them.
  } else {
    for (First(); !GetEof(); Next()) {
      if (FFilterExpr && !FFilterExpr->GetResult()) continue;
      key.clear();
      for (size_t k = 0; k < distinctCount; ++k) {
        GetFieldValue(current[k], FDistinctFieldsMap[k], true, true);
        AppendDistinctKey(key, current[k], FDistinctKeyTypes[k]);
      }
      if (seen.insert(key).second)
        take([&](TABSVariant* Values) {
          for (size_t i = 0; i < visible.size(); ++i) GetFieldValue(Values[i], visible[i], true, true);
        });
    }
  }
  // The table is filled in both cases, so the result is true; the flag just tells FinishExecute
  // whether an index is still needed.
  if (rows.Finish()) FRowsInOrder = true;
  return true;
}

void TABSAO::FillResultTable() {
  // Three ways to fill the table, and the first that accepts does all the work: one special to the
  // operator, the sorted DISTINCT, and the general loop below. The loop reads through First, Next
  // and GetEof while the links still lead to the children.
  if (FillRowsItself()) return;
  if (FillDistinctInOrder()) return;
  TABSSQLTable& t = *FResultDataset;
  const bool byValue = FDistinctApplied && FDistinctByValue;
  const size_t distinctCount = FDistinctApplied && !byValue ? size_t(FDistinctFieldCount) : 0;
  std::unordered_set<std::string> seen;
  std::string key;
  std::vector<std::unique_ptr<TABSVariant>> prior(distinctCount);
  for (auto& p : prior) p = std::make_unique<TABSVariant>();
  TABSVariant current;
  int64_t posted = 0;
  int64_t j = 0;
  for (First(); !GetEof(); Next()) {
    ++j;
    // posted counts rows written and j counts rows read, before filter and DISTINCT. With first
    // row 3 and a count of 2, rows 1 and 2 are passed over, 3 and 4 are written, and the loop ends
    // on reaching row 5.
    if (FTopRowCount >= 0 && posted >= FTopRowCount) break;
    if (FFirstRowNo >= 0 && j < FFirstRowNo) continue;
    if (FFilterExpr && !FFilterExpr->GetResult()) continue;
    if (byValue) {
      key.clear();
      for (size_t k = 0; k < FDistinctKeyTypes.size(); ++k) {
        GetFieldValue(current, FDistinctFieldsMap[k], true, true);
        AppendDistinctKey(key, current, FDistinctKeyTypes[k]);
      }
      if (!seen.insert(key).second) continue;
    }
    // Without keys in memory, a row equal to the one just before it is dropped here at little
    // cost; duplicates further apart are caught by the index below. The inner loop does not stop
    // at the first difference, because prior must take over all the columns. Before the first row
    // is written there is nothing to compare with.
    if (distinctCount) {
      bool equal = true;
      for (size_t k = 0; k < distinctCount; ++k) {
        GetFieldValue(current, FDistinctFieldsMap[k], true, true);
        if (current.Compare(*prior[k], false, false, false) != cmprEqual) equal = false;
        prior[k]->Assign(current, true);
      }
      if (posted > 0 && equal) continue;
    }
    t.Append();
    int32_t dest = 0;
    for (int32_t i = 0; i < FieldCount(); ++i)
      if (!FFieldLinks[size_t(i)].IsHidden) CopyFieldValue(i, dest++);
    // A duplicate is no error here: the appended record is given up and the loop goes on, without
    // counting it towards the limit.
    if (distinctCount && !t.CheckConstraints()) {
      t.Cancel();
      continue;
    }
    t.Post();
    ++posted;
  }
  if (FTopRowCount >= 0) FTopRowCount = -1;
}

void TABSAO::FinishMaterialization(const TABSNameList& NameList, const TABSNameList& DisplayNameList) {
  TABSSQLTable& t = *FResultDataset;
  if (OrderingRequested() && !FDistinctApplied) {
    for (size_t k = 0; k < DisplayNameList.size(); ++k) {
      // The ordering may use a shown name, but the index needs the name the column is stored
      // under. A shown name that is also some column's stored name is left alone, as it would be
      // ambiguous. The change is made in the member lists, so a later ApplyResultIndex uses the
      // stored names as well.
      if (ListHas(NameList, DisplayNameList[k])) continue;
      for (UnicodeString& f : FResultIndexFieldsList)
        if (SameName(f, DisplayNameList[k])) f = NameList[k];
    }
    bool created = false;
    t.SetIndexName(t.FindOrCreateIndex(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                       FResultIndexCaseInsFieldsList, created));
  }
  if (!NameList.empty() && !ProjectionChangesNothing(t, NameList, DisplayNameList))
    t.ApplyProjection(NameList, DisplayNameList);
  // The names a visible link answers to below this operator, found while
  // the children are there.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TABSFieldLink& l = FFieldLinks[size_t(i)];
    if (l.IsHidden || l.IsExpression || !l.OriginField.empty()) continue;
    const TABSAO* ao = this;
    int32_t no = i;
    // Goes down to the nearest operator with a table name or alias and notes it in the link. For a
    // column of a table t with alias a, both t.x and a.x can then still be resolved by FieldExists
    // when the children are gone. A child materialized earlier has no way down any more, so the
    // origin it noted itself is taken over.
    while (ao->FTableName.empty() && ao->FTableAlias.empty()) {
      const TABSFieldLink& s = ao->FFieldLinks[size_t(no)];
      if (!s.OriginField.empty()) {
        l.OriginTable = s.OriginTable;
        l.OriginAlias = s.OriginAlias;
        l.OriginField = s.OriginField;
        l.OriginDisplayName = s.OriginDisplayName;
        break;
      }
      if (s.IsExpression || !s.AO || s.AO == ao || s.FieldNo < 0 || s.FieldNo >= s.AO->FieldCount()) break;
      ao = s.AO;
      no = s.FieldNo;
    }
    if (l.OriginField.empty() && ao != this && !(ao->FTableName.empty() && ao->FTableAlias.empty())) {
      l.OriginTable = ao->FTableName;
      l.OriginAlias = ao->FTableAlias;
      l.OriginField = ao->FFieldLinks[size_t(no)].FieldName;
      l.OriginDisplayName = ao->FFieldLinks[size_t(no)].DisplayName;
    }
  }
  // A column passed on from a NULL of no type stays one (a derived table's
  // NULL column under a set operation).
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (!FFieldLinks[size_t(i)].IsHidden) FFieldLinks[size_t(i)].IsUntypedNull = LinkIsUntypedNull(i);
  // Every visible link now reads its column of the result table (direct
  // numbers, in link order); hidden links read nothing any more.
  int32_t k = 0;
  // This has to follow the two loops above, which still walk through the children. The numbers
  // match the order in which CreateResultTable defined the fields: of the links A, hidden, C, the
  // first gets 0, the hidden one -1 and the last 1. Expressions are released, as their values are
  // now stored.
  for (TABSFieldLink& l : FFieldLinks) {
    l.AO = nullptr;
    l.HeldValue = nullptr;
    l.Expr.reset();
    l.IsExpression = false;
    l.IsAggregate = false;
    if (l.IsHidden) {
      l.Dataset = nullptr;
      l.FieldNo = -1;
      continue;
    }
    l.Dataset = &t;
    l.FieldNo = k++;
  }
  // From here on First, Next and GetEof read the result table. The children can go now because no
  // link points to them any longer.
  FIsMaterialized = true;
  FreeExecutionState();
  FreeChildren();
  // The filter's rows are in the result: its subqueries let go of their
  // tables (a result kept open would hold them from other sessions).
  if (FFilterExpr) TABSExprNodeSubquery::FreeStatements(FFilterExpr->RootNode());
}

void TABSAO::ApplyResultIndex(bool FreeLists) {
  if (!FResultDataset) throw EABSException(ABSErr::NilPointerNotOpen);
  // The lists are released by a destructor, so this also happens when the method leaves early or
  // creating the index throws.
  struct TFree {
    TABSAO* AO;
    bool Free;
    ~TFree() {
      if (Free) AO->FreeResultIndexLists();
    }
  } release{this, FreeLists};
  if (FResultIndexFieldsList.empty()) return;
  // The ordering asked for now wins over one applied before: a set
  // operation orders its inputs again by all their columns.
  bool created = false;
  FResultDataset->SetIndexName(FResultDataset->FindOrCreateIndex(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                                                 FResultIndexCaseInsFieldsList, created));
}

void TABSAO::ApplyDistinctToResultTable() {
  // The ordering fields come first and the missing DISTINCT fields after them, ascending: an
  // ordering by b with DISTINCT over a;b gives b, a. That way the requested order leads. The
  // method works on copies, so the operator's own lists keep the ordering as it was asked for.
  TABSNameList fields = FResultIndexFieldsList, asc = FResultIndexAscDescFieldsList, ci = FResultIndexCaseInsFieldsList;
  for (const UnicodeString& f : SplitNames(FDistinctFields))
    if (!ListHas(fields, f)) {
      fields.push_back(f);
      asc.push_back(u"ASC");
      ci.push_back(u"CASE");
    }
  FResultDataset->ApplyDistinct(fields, asc, ci);
}

// Adds the ordering as an index definition before the table exists and returns the generated name,
// which CreateResultTable needs to select the index after opening the table.
void TABSAO::AddResultIndex(UnicodeString& IndexName) {
  UnicodeString fields, desc, ci;
  IndexListsToText(fields, desc, ci, FResultIndexCaseInsFieldsList, FResultIndexAscDescFieldsList,
                   FResultIndexFieldsList);
  IndexName = GenerateUniqueName(u"TEMPORARY_INDEX_");
  FResultDataset->AddIndexDef(IndexName, fields, desc, ci, false);
}

}  // namespace qd4
