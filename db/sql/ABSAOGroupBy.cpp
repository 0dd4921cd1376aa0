/*
 * Turns the rows of one child operator into group rows, and limits the child of a TOP window to
 * the rows it can reach. The constructor resolves grouping names to link numbers in FFields,
 * against which SetResultFields checks the select list. InternalFirst and InternalNext then follow
 * one of three routes: a walk over ordered rows that ends a group when the key changes, a
 * collection by value made whole in InternalFirst and stepped through afterwards, or one row for
 * the whole input. The keyed routes share FKey, and links may point into it, so they are released
 * before the next group is read.
 */
#include "db/sql/ABSAOGroupBy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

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

// CollectCells reads the switch at the start of a collection, so a change takes effect at the next
// InternalFirst and leaves groups already collected as they are.
bool& SQLGroupingHoldsPlainNumbers() {
  static bool on = true;
  return on;
}

// Raised only after a cell walk has finished and been sorted; a grouping that falls back to the
// map does not count.
uint64_t& SQLGroupingCellWalks() {
  static uint64_t n = 0;
  return n;
}

// One hidden link is made per child field, in the child's order, so at this point link i reads
// child field i. FFields holds positions in FFieldLinks, not names.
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
  // FAllFields is tested first because FieldList may be null here.
  for (int32_t k = 0; !FAllFields && k < FieldList->ItemCount(); ++k) {
    const TABSSelectListItem& item = FieldList->Items(k);
    std::vector<int32_t> found;
    FieldExists(item.FieldName, item.TableName, true, &found, false, false);
    // Aliases are tried only when the child has no such column, so a real column wins over an
    // alias of the same name.
    if (found.empty())
      for (const TABSSelectListItem& s : FieldRefs) {
        if (!SameName(s.Pseudonym, item.FieldName)) continue;
        // An alias of an aggregate, or of an expression without a field name, leaves found empty
        // and ends in the error below: with COUNT(*) AS n, GROUP BY n is refused unless the child
        // has a column n.
        if (!(s.IsExpression && s.ValueExpr && s.ValueExpr->IsAggregated()) && !s.FieldName.empty())
          FieldExists(s.FieldName, s.TableName, true, &found, false, false);
        // The first item with this alias decides, even when it gave no column; a later item with
        // the same alias is not tried.
        break;
      }
    if (found.empty()) throw EABSException(ABSErr::InvalidFieldForGROUPBY, {item.TableName, item.FieldName, k, 0});
    // Several matches are an error only for a bare name whose matches are not one and the same
    // column; otherwise the first match stands for them all.
    if (found.size() > 1) {
      if (item.TableName.empty() && !RefersToOneColumn(found))
        throw EABSException(ABSErr::AmbiguousFieldReferenceToAOGroupBy, {item.FieldName});
      found.resize(1);
    }
    FFields.push_back(found[0]);
    FGroupByFields += (FGroupByFields.empty() ? u"" : u";") + FFieldLinks[size_t(found[0])].FieldName;
  }
  if (!FGroupByFields.empty()) Child->SetIndex(FGroupByFields, UnicodeString(), UnicodeString());
}

TABSAOGroupBy::~TABSAOGroupBy() = default;

// The base call comes first because the checks below run over the links as it leaves them.
void TABSAOGroupBy::SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) {
  TABSAO::SetResultFields(FieldRefs, bDistinct);
  if (FieldRefs.empty()) return;
  for (const TABSFieldLink& l : FFieldLinks)
    if (!l.IsHidden && l.IsExpression && l.Expr && !l.Expr->CanBeUsedInGroupBy(FGroupByFields))
      throw EABSException(ABSErr::ExpressionNameDisplayName, {l.FieldName, l.DisplayName});
  // Each link a plain name or "*" resolves to must be in FFields. Without GROUP BY that list is
  // empty, so SELECT a, COUNT(*) is refused for a.
  for (const TABSSelectListItem& item : FieldRefs) {
    if (item.IsExpression) continue;
    const UnicodeString name = item.AllFields ? UnicodeString(u"*") : item.FieldName;
    if (name.empty()) continue;
    std::vector<int32_t> found;
    FieldExists(name, item.TableName, false, &found, false, false);
    if (found.empty()) throw EABSException(ABSErr::CannotFindFieldInTable, {name, item.TableName});
    for (int32_t n : found)
      if (std::find(FFields.begin(), FFields.end(), n) == FFields.end())
        throw EABSException(ABSErr::FieldIsNotIncludedInGROUP,
                            {item.TableName, name, n, FFieldLinks[size_t(n)].FieldName});
  }
}

// Runs before the first row of each group on the ordered walk, and once for the whole input
// without groups; otherwise one group's totals would run on into the next. Groups collected by
// value do not come through here.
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

// Reads the child's current row, so the child must not be at its end. The variants in Key are
// reused from row to row and added only when too few.
void TABSAOGroupBy::ReadKey(TKey& Key) {
  while (Key.size() < FFields.size()) Key.push_back(std::make_unique<TABSVariant>());
  for (size_t k = 0; k < FFields.size(); ++k) {
    const TABSFieldLink& l = FFieldLinks[size_t(FFields[k])];
    TABSVariant& v = *Key[k];
    FLeftAO->GetFieldValue(v, l.FieldNo, true, false);
    // A computed column read as it streams gives the expression's value; the
    // copy would hold it in the column's type, by which groups are found.
    if (FGroupsByValue && !v.IsNull()) {
      const TABSBaseFieldType t = AdvancedToBaseFieldType(l.FieldType);
      // AppendGroupKey codes integers and floats differently, so a 2 held as a double and a 2 held
      // as an integer would otherwise land in two groups.
      if (v.DataType() != t) v.Cast(t);
    }
  }
}

// All columns or none: an empty FIntKeys is the sign, tested throughout the walk, that keys are
// variants in FKey and FNextKey rather than numbers in FKeyInts and FNextKeyInts.
void TABSAOGroupBy::ResolveIntKeys() {
  FIntKeys.clear();
  if (!FChildStreamed || FGroupsByValue) return;
  FIntKeys.resize(FFields.size());
  for (size_t k = 0; k < FFields.size(); ++k)
    if (!FLeftAO->ResolveInPlace(FFieldLinks[size_t(FFields[k])].FieldNo, false, false, FIntKeys[k])) {
      FIntKeys.clear();
      return;
    }
}

void TABSAOGroupBy::ReadIntKey(std::vector<TIntCell>& Key) const {
  Key.resize(FIntKeys.size());
  // Read gives false for a NULL, and Value then means nothing; SameGroup therefore looks at Null
  // before it compares values.
  for (size_t k = 0; k < FIntKeys.size(); ++k) Key[k].Null = !FIntKeys[k].Read(Key[k].Value);
}

bool TABSAOGroupBy::SameGroup() {
  if (!FIntKeys.empty()) {
    // Two NULLs are one group, as the comparison has them.
    for (size_t k = 0; k < FIntKeys.size(); ++k)
      if (FNextKeyInts[k].Null != FKeyInts[k].Null || (!FKeyInts[k].Null && FNextKeyInts[k].Value != FKeyInts[k].Value))
        return false;
    return true;
  }
  for (size_t k = 0; k < FFields.size(); ++k) {
    TABSCompareResult r;
    // Integer pairs are settled here without the general comparison; a false result means r was
    // not decided and Compare has to do it.
    if (CompareIntegerValues(*FNextKey[k], *FKey[k], r)) {
      if (r != cmprEqual) return false;
      continue;
    }
    try {
      r = FNextKey[k]->Compare(*FKey[k], false, false, false);
    } catch (const EABSException& e) {
      const UnicodeString& name = FFieldLinks[size_t(FFields[k])].FieldName;
      // Rethrown with the column's name, which the comparison itself does not know, and with the
      // original message kept.
      throw EABSException(ABSErr::CannotCompareValuesForSameGroup, {name, name, e.Message()});
    }
    if (r != cmprEqual) return false;
  }
  return true;
}

std::vector<int32_t> TABSAOGroupBy::GroupLinksOfChild() const {
  std::vector<int32_t> r;
  for (int32_t no : FFields) r.push_back(FFieldLinks[size_t(no)].FieldNo);
  return r;
}

// Points the group columns' links at the variants in FKey, or clears them. The links do not own
// these values, so FKey must keep them alive while they are held, and a hold must be released
// before FKey is swapped for the next row.
void TABSAOGroupBy::HoldKey(bool Hold) {
  if (Hold && !FIntKeys.empty()) {
    while (FKey.size() < FIntKeys.size()) FKey.push_back(std::make_unique<TABSVariant>());
    for (size_t k = 0; k < FIntKeys.size(); ++k) FIntKeys[k].ToVariant(FKeyInts[k].Null, FKeyInts[k].Value, *FKey[k]);
  }
  for (size_t k = 0; k < FFields.size(); ++k)
    FFieldLinks[size_t(FFields[k])].HeldValue = Hold && k < FKey.size() ? FKey[k].get() : nullptr;
}

// Next at the last row leaves the child on it (at its end), so only a new
// group steps back.  A streamed child cannot step back: FKey then follows
// the group's rows, and the output reads the last one's values from it.
void TABSAOGroupBy::ReadGroup() {
  // The current row is accumulated before the child moves, so the group's first row counts. With
  // keys 1, 1, 2 over a child that can step back, two rows are accumulated, the third differs, and
  // the child returns to the second.
  for (;;) {
    AccumulateRow();
    FLeftAO->Next();
    if (FLeftAO->GetEof()) {
      FNextGroup = false;
      if (FChildStreamed) HoldKey(true);
      return;
    }
    if (FIntKeys.empty()) ReadKey(FNextKey);
    else ReadIntKey(FNextKeyInts);
    if (!SameGroup()) {
      FNextGroup = true;
      if (FChildStreamed) {
        HoldKey(true);
      } else {
        // FKey now holds the next group's values, which is why InternalNext only has to move the
        // child forward and does not read the key again.
        FKey.swap(FNextKey);
        FLeftAO->ResultDataset()->Prior();
      }
      return;
    }
    if (!FIntKeys.empty()) FKeyInts.swap(FNextKeyInts);
    else if (FChildStreamed) FKey.swap(FNextKey);
  }
}

namespace {

bool IsFloatKey(TABSBaseFieldType t) { return t == bftDouble || t == bftCurrency; }

double FloatKeyOf(const TABSVariant& V) {
  const double d = V.DataType() == bftCurrency ? double(V.AsCurrency()) : V.AsDouble();
  return d == 0 ? 0.0 : d;  // -0 is 0, as the comparison has it
}

// The bytes by which group values are found equal (as the comparison finds
// them) and ordered (as an index on them orders them): a NULL mark before
// any value, or the value as 64 bits whose byte order is its numeric order.
void AppendGroupKey(std::string& Key, const TABSVariant& V) {
  if (V.IsNull()) {
    Key.push_back('\0');
    return;
  }
  // The mark also gives the length, one byte for a NULL and nine for a value, so keys of several
  // columns joined together cannot be confused.
  Key.push_back('\1');
  uint64_t u;
  if (IsFloatKey(V.DataType())) {
    const double d = FloatKeyOf(V);
    std::memcpy(&u, &d, 8);
    // Negative numbers have all bits inverted, others only the sign bit set. So -2.0 becomes
    // 3FFFFFFFFFFFFFFF, -1.0 becomes 400FFFFFFFFFFFFF and 1.0 becomes BFF0000000000000 in hex,
    // which is their numeric order.
    u = u >> 63 ? ~u : u ^ (uint64_t(1) << 63);
  } else {
    // Flipping the sign bit puts negatives first: -1 becomes 7FFFFFFFFFFFFFFF and 0 becomes
    // 8000000000000000 in hex.
    u = uint64_t(IntegerKeyOf(V)) ^ (uint64_t(1) << 63);
  }
  char b[8];
  // Highest byte first, whatever the machine's own byte order, so that comparing strings compares
  // the numbers.
  for (int k = 0; k < 8; ++k) b[k] = char(uint8_t(u >> (56 - 8 * k)));
  Key.append(b, 8);
}

}  // namespace

// Every condition is checked before the child is walked, so that on false CollectGroups can start
// its own walk.
bool TABSAOGroupBy::CollectCells() {
  if (!SQLGroupingHoldsPlainNumbers()) return false;
  std::vector<TABSInPlaceColumn> keys(FFields.size());
  for (size_t k = 0; k < FFields.size(); ++k) {
    const TABSFieldLink& l = FFieldLinks[size_t(FFields[k])];
    if (!FLeftAO->ResolveInPlace(l.FieldNo, false, false, keys[k])) return false;
    // Read as the link's type: a projection's cast would change nothing.
    if (keys[k].Type != AdvancedToBaseFieldType(l.FieldType)) return false;
  }
  std::vector<TABSExprNodeAggregated*> aggregates;
  for (int32_t no : FAggregateLinks) {
    // The aggregate must be the root of its expression; one nested in a larger expression sends
    // the whole grouping to the map.
    auto* a = dynamic_cast<TABSExprNodeAggregated*>(FFieldLinks[size_t(no)].Expr->RootNode());
    if (!a) return false;
    aggregates.push_back(a);
  }
  if (!FCells.Prepare(keys, aggregates)) return false;
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) FCells.AddRow();
  FCells.Sort();
  ++SQLGroupingCellWalks();
  return true;
}

// No group may be entered at this point: while one is, the links' own expressions sit in its
// TGroup and would be destroyed with it by the clear.
void TABSAOGroupBy::CollectGroups() {
  FGroups.clear();
  FGroupPos = 0;
  FGroupEntered = false;
  FAggregateLinks.clear();
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TABSFieldLink& l = FFieldLinks[size_t(i)];
    if (l.IsExpression && l.IsAggregate && l.Expr) FAggregateLinks.push_back(i);
  }
  FInCells = CollectCells();
  if (FInCells) return;
  std::unordered_map<std::string, size_t> found;
  std::string key;
  for (FLeftAO->First(); !FLeftAO->GetEof(); FLeftAO->Next()) {
    ReadKey(FNextKey);
    key.clear();
    for (const auto& v : FNextKey) AppendGroupKey(key, *v);
    // A new key is given the position its group is about to take. Keys 5, 3, 5 give positions 0,
    // 1, 0. The positions hold only until the sort below, after which the map is no longer used.
    auto [at, added] = found.try_emplace(key, FGroups.size());
    if (added) {
      auto g = std::make_unique<TGroup>();
      for (int32_t no : FAggregateLinks) {
        // A copy reads the same links as the link's own expression.
        auto e = std::make_unique<TABSSQLExpression>(FFieldLinks[size_t(no)].Expr->RootNode()->Clone());
        e->Init();
        g->Aggregates.push_back(std::move(e));
      }
      g->Key.resize(FNextKey.size());
      // The swap below hands these variants to FNextKey, and the next ReadKey writes through them,
      // so none may be null.
      for (auto& v : g->Key) v = std::make_unique<TABSVariant>();
      g->Code = key;
      FGroups.push_back(std::move(g));
    }
    TGroup& g = *FGroups[at->second];
    // The group keeps its last row's values, as the ordered walk shows them.
    g.Key.swap(FNextKey);
    for (auto& e : g.Aggregates) e->Accumulate();
  }
  std::sort(FGroups.begin(), FGroups.end(),
            [](const std::unique_ptr<TGroup>& a, const std::unique_ptr<TGroup>& b) { return a->Code < b->Code; });
}

// A negative FTopRowCount or FFirstRowNo counts as no window.
bool TABSAOGroupBy::StreamGroups() {
  if (!FChildStreamed || FFilterExpr || FDistinctApplied || OrderingRequested() || FTopRowCount >= 0 ||
      FFirstRowNo >= 0 || !FResultTableName.empty())
    return false;
  FStreamed = true;
  return true;
}

// The same swaps bring a group in and take it out, so calls must alternate, which the first test
// ensures, and FGroupPos must not change between the two.
void TABSAOGroupBy::EnterGroup(bool Enter) {
  if (Enter == FGroupEntered) return;
  if (FInCells) {
    if (Enter) FCells.Enter(FGroupPos, FKey);
    HoldKey(Enter);
    FGroupEntered = Enter;
    return;
  }
  TGroup& g = *FGroups[FGroupPos];
  for (size_t j = 0; j < FAggregateLinks.size(); ++j)
    FFieldLinks[size_t(FAggregateLinks[j])].Expr.swap(g.Aggregates[j]);
  FKey.swap(g.Key);
  HoldKey(Enter);
  FGroupEntered = Enter;
}

void TABSAOGroupBy::FreeExecutionState() {
  // The links get their own expressions back before the groups holding them are freed.
  if (FGroupEntered) EnterGroup(false);
  FGroups.clear();
}

void TABSAOGroupBy::InternalFirst() {
  FEOF = false;
  FNextGroup = false;
  if (FGroupsByValue) {
    if (FGroupEntered) EnterGroup(false);
    CollectGroups();
    // Grouping an empty input gives no rows, unlike the route without GROUP BY, which still gives
    // one.
    FEOF = FInCells ? FCells.GroupCount() == 0 : FGroups.empty();
    if (!FEOF) EnterGroup(true);
    return;
  }
  if (FChildStreamed) HoldKey(false);
  FLeftAO->First();
  ResolveIntKeys();
  FFirstTimeCalled = true;
  InternalNext();
}

void TABSAOGroupBy::InternalNext() {
  if (FGroupsByValue) {
    if (FEOF) return;
    // Must come before the position moves, or the swap would put the aggregates back into the
    // wrong group.
    EnterGroup(false);
    if (++FGroupPos >= (FInCells ? FCells.GroupCount() : FGroups.size())) {
      FEOF = true;
      return;
    }
    EnterGroup(true);
    return;
  }
  if (!FAllFields) {
    // From here the group columns' links stand for the child's current row again, not for the
    // finished group's values.
    if (FChildStreamed) HoldKey(false);
    if (FFirstTimeCalled) {
      FFirstTimeCalled = false;
      InitAggregates();
      if (FLeftAO->GetEof()) {
        FEOF = true;
        return;
      }
      // Only the first group's key is read here; ReadGroup has already read the key of each later
      // group when it found the group's first row.
      if (FIntKeys.empty()) ReadKey(FKey);
      else ReadIntKey(FKeyInts);
    } else {
      if (!FNextGroup) {
        FEOF = true;
        return;
      }
      // Onto the next group's first row, whose values FKey holds (a
      // streamed child stands on it already, its values in FNextKey).
      if (!FIntKeys.empty()) FKeyInts.swap(FNextKeyInts);
      else if (FChildStreamed) FKey.swap(FNextKey);
      else FLeftAO->Next();
      InitAggregates();
    }
    ReadGroup();
    return;
  }
  // The single row has been given by the first call, so a second call ends the output.
  if (!FFirstTimeCalled) {
    FEOF = true;
    return;
  }
  FFirstTimeCalled = false;
  // onlyCountAll starts true and stays so when there are no aggregates at all, hence the separate
  // anyAggregate.
  bool anyAggregate = false, onlyCountAll = true;
  for (TABSFieldLink& l : FFieldLinks)
    if (l.IsExpression && l.IsAggregate && l.Expr) {
      anyAggregate = true;
      onlyCountAll = onlyCountAll && l.Expr->IsAggregatedCountAll();
    }
  // COUNT(*) alone is the record count; a HAVING with aggregates of its own
  // needs the rows.
  if (anyAggregate && onlyCountAll && !(FFilterExpr && FFilterExpr->IsAggregated())) {
    const int64_t n = FLeftAO->GetRecordCount();
    // The count is capped at the largest 32-bit integer: 3000000000 rows give 2147483647.
    const int32_t count = int32_t(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
    InitAggregates();
    for (TABSFieldLink& l : FFieldLinks)
      if (l.IsExpression && l.IsAggregate && l.Expr) l.Expr->SetCountAll(count);
    return;
  }
  InitAggregates();
  // Over an empty child nothing is accumulated, and the row shows the aggregates as Init left
  // them.
  for (; !FLeftAO->GetEof(); FLeftAO->Next()) AccumulateRow();
  // The child is at its end after the loop; it is put back on its first row before the output is
  // read.
  FLeftAO->First();
}

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(TABSAO* Child) : TABSAO(Child, nullptr, UnicodeString(), UnicodeString()) {
  FIsMaterialized = false;
  // Follows the child's result columns in their output order where a select list was set, and its
  // links as they stand otherwise.
  if (Child->HasSetResultFields())
    for (int32_t no : Child->ResultFieldsOrder()) AddFieldLinkFromChild(no, true);
  else
    for (int32_t i = 0; i < Child->FieldCount(); ++i) AddFieldLinkFromChild(i, true);
}

void TABSAOSQLTopRowCount::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  FChildOrderKeys.clear();
  // With a filter or an ordering of its own, the operator may need child rows beyond the first
  // ones, so no limit is passed down.
  if (FTopRowCount > 0 && !OrderingRequested() && !FFilterExpr && FLeftAO) {
    // The last child row the window touches: first row 11 and count 5 give 10 + 5 = 15, and a
    // first row of 1 or less gives just 5.
    const int64_t reach = (FFirstRowNo > 1 ? FFirstRowNo - 1 : 0) + FTopRowCount;
    FLeftAO->LimitOrderedRows(reach);
    // A stored table ordered by columns no index of it has would be sorted
    // whole; the window is selected from its rows as they are stored instead.
    auto* leaf = dynamic_cast<TABSAOTable*>(FLeftAO.get());
    TABSNameList fields, asc, ci;
    if (leaf && !leaf->DistinctApplied() && reach <= kTopRowsHeld &&
        leaf->TransferIndexToParentIfNeeded(fields, asc, ci)) {
      for (size_t k = 0; k < fields.size(); ++k) {
        int32_t no = -1;
        // Leaving the loop early makes fewer keys than fields, which the size check below takes as
        // failure.
        if (!leaf->FindFieldInFieldLinks(fields[k], no)) break;
        TTopKey key;
        key.Link = no;
        key.OfChild = true;
        key.Type = AdvancedToBaseFieldType(leaf->FieldLink(no).FieldType);
        // A direction or case list shorter than the field list leaves the remaining fields
        // ascending and case-sensitive.
        key.Descending = k < asc.size() && SameName(asc[k], u"DESC");
        key.CaseInsensitive = k < ci.size() && SameName(ci[k], u"NO_CASE");
        if (!IsTopKeyType(key.Type)) break;
        FChildOrderKeys.push_back(key);
      }
      // All fields or none: if the second of three cannot be a key, one key stands against three
      // fields, the keys are dropped, and the ordering taken from the table is given back to it.
      if (FChildOrderKeys.size() != fields.size()) {
        FChildOrderKeys.clear();
        UnicodeString f, d, c;
        IndexListsToText(f, d, c, ci, asc, fields);
        leaf->SetIndex(f, d, c);
      }
    }
  }
  // Comes last, so that the row limit, the order keys and any restored index are in place before
  // execution starts.
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

}  // namespace qd4
