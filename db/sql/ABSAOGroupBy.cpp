#include "db/sql/ABSAOGroupBy.h"

#include <algorithm>
#include <limits>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSExpressions.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

}  // namespace

TABSAOGroupBy::TABSAOGroupBy(TABSAO* Child, const TABSFields* FieldList, const TABSSelectList& FieldRefs)
    : TABSAO(Child, nullptr, UnicodeString(), UnicodeString()) {
  FAllFields = !FieldList || FieldList->ItemCount() == 0;
  FIsAOGroupBy = true;
  FIsMaterialized = false;
  for (int32_t i = 0; i < Child->FieldCount(); ++i) {
    const TABSFieldLink& c = Child->FieldLink(i);
    TABSFieldLink l;
    l.AO = Child;
    l.FieldNo = i;
    l.IsHidden = true;
    l.FieldName = c.FieldName;
    l.FieldType = c.FieldType;
    l.FieldSize = c.FieldSize;
    l.FieldPrecision = c.FieldPrecision;
    l.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
    l.BLOBCompressionMode = c.BLOBCompressionMode;
    l.BLOBBlockSize = c.BLOBBlockSize;
    FFieldLinks.push_back(std::move(l));
  }
  for (int32_t k = 0; !FAllFields && k < FieldList->ItemCount(); ++k) {
    const TABSSelectListItem& item = FieldList->Items(k);
    std::vector<int32_t> found;
    FieldExists(item.FieldName, item.TableName, true, &found, false, false);
    if (found.empty())
      for (const TABSSelectListItem& s : FieldRefs) {
        if (!SameName(s.Pseudonym, item.FieldName)) continue;
        if (!(s.IsExpression && s.ValueExpr && s.ValueExpr->IsAggregated()) && !s.FieldName.empty())
          FieldExists(s.FieldName, s.TableName, true, &found, false, false);
        break;
      }
    if (found.empty())
      throw EABSException(20245,
                          u"Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {item.TableName, item.FieldName, k, 0});
    if (found.size() > 1) {
      if (item.TableName.empty() && !RefersToOneColumn(found))
        throw EABSException(10404, u"Ambiguous field reference to '%s'", {item.FieldName});
      found.resize(1);
    }
    FFields.push_back(found[0]);
    FGroupByFields += (FGroupByFields.empty() ? u"" : u";") + FFieldLinks[size_t(found[0])].FieldName;
  }
  if (!FGroupByFields.empty()) Child->SetIndex(FGroupByFields, UnicodeString(), UnicodeString());
}

TABSAOGroupBy::~TABSAOGroupBy() { FTempDataset.reset(); }

void TABSAOGroupBy::SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) {
  TABSAO::SetResultFields(FieldRefs, bDistinct);
  if (FieldRefs.empty()) return;
  for (const TABSFieldLink& l : FFieldLinks)
    if (!l.IsHidden && l.IsExpression && l.Expr && !l.Expr->CanBeUsedInGroupBy(FGroupByFields))
      throw EABSException(20269,
                          u"Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          u"expression is not aggregate, but it uses fields not included into group fields",
                          {l.FieldName, l.DisplayName});
  for (const TABSSelectListItem& item : FieldRefs) {
    if (item.IsExpression) continue;
    const UnicodeString name = item.AllFields ? UnicodeString(u"*") : item.FieldName;
    if (name.empty()) continue;
    std::vector<int32_t> found;
    FieldExists(name, item.TableName, false, &found, false, false);
    if (found.empty()) throw EABSException(10341, u"Cannot find field %s in table %s", {name, item.TableName});
    for (int32_t n : found)
      if (std::find(FFields.begin(), FFields.end(), n) == FFields.end())
        throw EABSException(10342,
                            u"Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                            u"FieldNo = %d, Found field name = '%s'",
                            {item.TableName, name, n, FFieldLinks[size_t(n)].FieldName});
  }
}

void TABSAOGroupBy::BeforeMaterialize() {
  if (FAllFields || FTempDataset) return;
  TABSSQLTable& c = *FLeftAO->ResultDataset();
  std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
  t->SetSessionName(c.SessionName());
  t->SetDatabaseName(c.DatabaseName());
  t->SetInMemory(c.InMemory());
  t->SetTemporary(c.Temporary());
  t->SetTableName(c.TableName());
  t->SetReadOnly(true);
  try {
    t->Open();
  } catch (const Exception&) {
    throw EABSException(10304, u"Cannot open table %s, InMemory = %d", {c.TableName(), c.InMemory() ? 1 : 0});
  }
  if (c.IsDistinctApplied())
    t->ApplyDistinct(c);
  else
    t->SetIndexName(c.IndexName());
  FTempDataset = std::move(t);
}

TABSSQLExpression* TABSAOGroupBy::LeafFilter() const {
  return FLeftAO->IsAOTable() ? FLeftAO->FilterExpr() : nullptr;
}

void TABSAOGroupBy::InitAggregates() {
  if (FFilterExpr) FFilterExpr->Init();
  if (!FExpressionsExists) return;
  for (TABSFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr) l.Expr->Init();
}

void TABSAOGroupBy::AccumulateRow() {
  if (FFilterExpr) FFilterExpr->Accumulate();
  if (!FExpressionsExists) return;
  for (TABSFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr) l.Expr->Accumulate();
}

TABSCompareResult TABSAOGroupBy::CompareGroupFields() {
  // No row ahead: the child's row ends its group.
  if (FTempDataset->Eof()) return cmprLower;
  TABSCompareResult r = cmprEqual;
  for (int32_t no : FFields) {
    const int32_t childNo = FFieldLinks[size_t(no)].FieldNo;
    FLeftAO->GetFieldValue(FChildValue, childNo, true, false);
    FTempDataset->GetFieldValue(FAheadValue, FLeftAO->FieldLink(childNo).FieldNo, true);
    try {
      r = FChildValue.Compare(FAheadValue, false, false, false);
    } catch (const EABSException& e) {
      throw EABSException(10340, u"Cannot compare values for fields: %s, %s. Error: %s",
                          {FFieldLinks[size_t(no)].FieldName, FFieldLinks[size_t(no)].FieldName, e.Message()});
    }
    if (r != cmprEqual) break;
  }
  return r;
}

// One filter expression serves both cursors and reads the one it was bound
// to last, so it is bound again before each move.
void TABSAOGroupBy::MoveBoth() {
  TABSSQLExpression* f = LeafFilter();
  if (f) FLeftAO->ResultDataset()->SetSQLFilter(f, nullptr, nullptr);
  FLeftAO->Next();
  if (f) FTempDataset->SetSQLFilter(f, nullptr, nullptr);
  FTempDataset->Next();
}

// Accumulates the rows of one group; the child then stands on the group's
// last row, whose columns are the group's output.
void TABSAOGroupBy::ReadGroup(bool Continuing) {
  if (!Continuing) {
    MoveBoth();
    InitAggregates();
    if (FLeftAO->GetEof()) {
      FEOF = true;
      return;
    }
  }
  for (;;) {
    const TABSCompareResult r = CompareGroupFields();
    AccumulateRow();
    if (r != cmprEqual) return;
    MoveBoth();
    if (FLeftAO->GetEof()) return;
  }
}

void TABSAOGroupBy::InternalFirst() {
  FEOF = false;
  FLeftAO->First();
  if (!FAllFields) {
    if (TABSSQLExpression* f = LeafFilter()) FTempDataset->SetSQLFilter(f, nullptr, nullptr);
    FTempDataset->First();
    FEOF = FTempDataset->Eof();
  }
  FFirstTimeCalled = true;
  InternalNext();
}

void TABSAOGroupBy::InternalNext() {
  if (!FAllFields) {
    if (!FFirstTimeCalled) {
      ReadGroup(false);
      return;
    }
    FFirstTimeCalled = false;
    InitAggregates();
    if (FLeftAO->GetEof()) {
      FEOF = true;
      return;
    }
    FTempDataset->Next();
    if (FTempDataset->Eof()) {
      AccumulateRow();
      return;
    }
    ReadGroup(true);
    return;
  }
  if (!FFirstTimeCalled) {
    FEOF = true;
    return;
  }
  FFirstTimeCalled = false;
  bool anyAggregate = false, onlyCountAll = true;
  for (TABSFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr) {
      anyAggregate = true;
      onlyCountAll = onlyCountAll && l.Expr->IsAggregatedCountAll();
    }
  // COUNT(*) alone is the record count; a HAVING with aggregates of its own
  // needs the rows.
  if (anyAggregate && onlyCountAll && !(FFilterExpr && FFilterExpr->IsAggregated())) {
    const int64_t n = GetRecordCount();
    const int32_t count = int32_t(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
    InitAggregates();
    for (TABSFieldLink& l : FFieldLinks)
      if (l.IsExpression && l.IsAggregate && l.Expr) l.Expr->SetCountAll(count);
    return;
  }
  InitAggregates();
  for (; !FLeftAO->GetEof(); FLeftAO->Next()) AccumulateRow();
  FLeftAO->First();
}

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(TABSAO* Child) : TABSAO(Child, nullptr, UnicodeString(), UnicodeString()) {
  FIsMaterialized = false;
  if (Child->HasSetResultFields())
    for (int32_t no : Child->ResultFieldsOrder()) AddFieldLinkFromChild(no, true);
  else
    for (int32_t i = 0; i < Child->FieldCount(); ++i) AddFieldLinkFromChild(i, true);
}

void TABSAOSQLTopRowCount::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  FChildOrderKeys.clear();
  if (FTopRowCount > 0 && !OrderingRequested() && !FFilterExpr && FLeftAO) {
    const int64_t reach = (FFirstRowNo > 1 ? FFirstRowNo - 1 : 0) + FTopRowCount;
    FLeftAO->LimitOrderedRows(reach);
    // A stored table ordered by columns no index of it has would be sorted
    // whole; the window is selected from its rows as they are stored instead.
    auto* leaf = dynamic_cast<TABSAOTable*>(FLeftAO.get());
    TABSNameList fields, asc, ci;
    if (leaf && !leaf->DistinctApplied() && reach <= kTopRowsHeld && leaf->TransferIndexToParentIfNeeded(fields, asc, ci)) {
      for (size_t k = 0; k < fields.size(); ++k) {
        int32_t no = -1;
        if (!leaf->FindFieldInFieldLinks(fields[k], no)) break;
        TTopKey key;
        key.Link = no;
        key.OfChild = true;
        key.Type = AdvancedToBaseFieldType(leaf->FieldLink(no).FieldType);
        key.Descending = k < asc.size() && SameName(asc[k], u"DESC");
        key.CaseInsensitive = k < ci.size() && SameName(ci[k], u"NO_CASE");
        if (!IsTopKeyType(key.Type)) break;
        FChildOrderKeys.push_back(key);
      }
      if (FChildOrderKeys.size() != fields.size()) {
        FChildOrderKeys.clear();
        UnicodeString f, d, c;
        IndexListsToText(f, d, c, ci, asc, fields);
        leaf->SetIndex(f, d, c);
      }
    }
  }
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

}  // namespace qd4
