#include "db/sql/ABSAOJoin.h"

#include <algorithm>
#include <cstring>

#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

namespace {

// Inner rows below the outer key walked before the inner index is searched
// instead: a search costs about as much as a few steps.
constexpr int32_t kStepsBeforeSeek = 3;

// The most rows of an inner input searched in its index for each row of an
// unordered outer input (StreamOuterUnordered): 30 000 rows searched 2 500
// times took less time than the ordered copy, 300 000 rows searched 25 000
// times more.
constexpr int64_t kInnerRowsSearchedPerOuterRow = 50000;

// The most bytes of records of an inner file table searched for each outer
// row: half the page cache, so that its record and index pages stay there
// while the outer table's pages pass through.
constexpr int64_t kInnerFileBytesSearched = int64_t(500) * 4096;

// Each search reads another part of the inner index and table: on file
// past what the page cache holds, in memory past what the processor's
// caches hold, the walk in key order over the ordered copy of the outer
// input costs less, though it takes more instructions.
bool SmallInnerTable(TABSAO& A) {
  if (!A.IsAOTable() || A.DistinctApplied() || !A.ResultDataset()) return false;
  const int64_t rows = A.GetRecordCount();
  if (rows > kInnerRowsSearchedPerOuterRow) return false;
  if (A.ResultDataset()->InMemory()) return true;
  const TABSCursor* c = A.ResultDataset()->Handle();
  return c && rows * std::max<int64_t>(1, c->FRecordSize) <= kInnerFileBytesSearched;
}

// The most bytes of inner records a join holds in its hash (TABSJoinHash):
// the search of the index serves a table past it.
constexpr size_t kHashedInnerBytes = size_t(16) << 20;

bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

// The outer key against the inner key, from the left-against-right result.
TABSCompareResult Mirror(TABSCompareResult r) {
  switch (r) {
    case cmprLower: return cmprGreater;
    case cmprGreater: return cmprLower;
    case cmprLeftNull: return cmprRightNull;
    case cmprRightNull: return cmprLeftNull;
    default: return r;
  }
}

UnicodeString JoinNames(const UnicodeString& a, const UnicodeString& b) { return a.empty() ? b : a + u";" + b; }

// Numbers, dates and times: their order is the index's whatever its collation.
bool IsNumericJoinKeyType(TABSBaseFieldType t) { return IsNumericKeyType(t); }

}  // namespace

bool& SQLJoinInputsWalkForwards() {
  static bool on = true;
  return on;
}

bool& SQLJoinReadsLargeTablesInRecordOrder() {
  static bool on = true;
  return on;
}

bool& SQLJoinHashesInnerTables() {
  static bool on = true;
  return on;
}

uint64_t& SQLJoinHashBuilds() {
  static uint64_t n = 0;
  return n;
}

TABSAOJoin::TABSAOJoin(TABSAO* LeftChild, TABSAO* RightChild, TABSJoinType JoinType, bool IsNatural,
                       const TABSFields* FieldList1, const TABSFields* FieldList2,
                       std::unique_ptr<TABSSQLExpression> JoinCondition)
    : TABSAO(LeftChild, RightChild, UnicodeString(), UnicodeString()),
      FJoinType(JoinType),
      FNatural(IsNatural),
      FJoinCondition(std::move(JoinCondition)) {
  const int32_t n1 = FieldList1 ? FieldList1->ItemCount() : 0;
  const int32_t n2 = FieldList2 ? FieldList2->ItemCount() : 0;
  if (FJoinType == ajtInner && !IsNatural && !FJoinCondition && n1 == 0 && n2 == 0) FJoinType = ajtCross;
  FDekart = FJoinType == ajtCross;
  FInnerJoin = FJoinType == ajtInner;
  FOuterJoin = FJoinType == ajtLeftOuter || FJoinType == ajtRightOuter || FJoinType == ajtFullOuter;
  if (!FDekart && !IsNatural && n1 != n2) throw EABSException(ABSErr::DifferentListLengthsAOJoin, {n1, n2});

  for (TABSAO* child : {LeftChild, RightChild})
    for (int32_t i = 0; i < child->FieldCount(); ++i) {
      const TABSFieldLink& c = child->FieldLink(i);
      TABSFieldLink l;
      l.AO = child;
      l.FieldNo = i;
      l.FieldName = c.FieldName;
      l.FieldType = c.FieldType;
      l.FieldSize = c.FieldSize;
      l.FieldPrecision = c.FieldPrecision;
      l.IsHidden = c.IsHidden;
      l.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
      l.BLOBCompressionMode = c.BLOBCompressionMode;
      l.BLOBBlockSize = c.BLOBBlockSize;
      FFieldLinks.push_back(std::move(l));
    }
  const int32_t leftCount = LeftChild->FieldCount();

  if (IsNatural && !FDekart) {
    for (int32_t r = leftCount; r < FieldCount(); ++r)
      for (int32_t l = 0; l < leftCount; ++l) {
        if (!SameName(FFieldLinks[size_t(l)].FieldName, FFieldLinks[size_t(r)].FieldName)) continue;
        FFields1.push_back(l);
        FFields2.push_back(r);
        FFieldLinks[size_t(l)].IsHidden = false;
        FFieldLinks[size_t(r)].IsHidden = false;
        LeftChild->FieldExists(FFieldLinks[size_t(l)].FieldName, UnicodeString(), true, nullptr, false, false);
        RightChild->FieldExists(FFieldLinks[size_t(r)].FieldName, UnicodeString(), true, nullptr, false, false);
      }
  } else if (!FDekart) {
    auto collect = [this](const TABSFields* list, int32_t n, std::vector<int32_t>& into, const TABSError& code) {
      for (int32_t i = 0; i < n; ++i) {
        const TABSSelectListItem& item = list->Items(i);
        const size_t before = into.size();
        FieldExists(item.FieldName, item.TableName, true, &into, false, false);
        const int32_t found = int32_t(into.size() - before);
        if (found != 1) throw EABSException(code, {item.TableName, item.FieldName, i, found});
      }
    };
    collect(FieldList1, n1, FFields1, ABSErr::InvalidFieldForJoinOperation);
    collect(FieldList2, n2, FFields2, ABSErr::InvalidFieldForJoinRight);
    if (FFields1.size() != FFields2.size())
      throw EABSException(ABSErr::DifferentListLengthsAOJoinAOJoin,
                          {int32_t(FFields1.size()), int32_t(FFields2.size())});
  }

  UnicodeString leftText, rightText;
  for (size_t k = 0; k < FFields1.size(); ++k) {
    const bool firstLeft = FFieldLinks[size_t(FFields1[k])].AO == LeftChild;
    const bool secondLeft = FFieldLinks[size_t(FFields2[k])].AO == LeftChild;
    if (firstLeft == secondLeft)
      throw EABSException(ABSErr::BothJoinFieldsAreFromSame,
                          {FFieldLinks[size_t(FFields1[k])].FieldName, FFieldLinks[size_t(FFields2[k])].FieldName,
                           FFields1[k], FFields2[k]});
    if (!firstLeft) std::swap(FFields1[k], FFields2[k]);
    const TABSFieldLink& l = FFieldLinks[size_t(FFields1[k])];
    const TABSFieldLink& r = FFieldLinks[size_t(FFields2[k])];
    leftText = JoinNames(leftText, LeftChild->FieldLink(l.FieldNo).FieldName);
    rightText = JoinNames(rightText, RightChild->FieldLink(r.FieldNo).FieldName);
  }
  // Natural pairs are join columns as much as written ones.
  FFieldsLink = !FFields1.empty();
  FValueKeys = FFieldsLink;
  FSeekableKeys = FFieldsLink;
  for (size_t k = 0; k < FFields1.size(); ++k) {
    for (int32_t no : {FFields1[k], FFields2[k]})
      FValueKeys = FValueKeys && IsNumericJoinKeyType(AdvancedToBaseFieldType(FFieldLinks[size_t(no)].FieldType));
    FSeekableKeys = FSeekableKeys && AdvancedToBaseFieldType(FFieldLinks[size_t(FFields1[k])].FieldType) ==
                                         AdvancedToBaseFieldType(FFieldLinks[size_t(FFields2[k])].FieldType);
  }
  FSeekableKeys = FSeekableKeys && FValueKeys;
  if (!leftText.empty()) LeftChild->SetIndex(leftText, UnicodeString(), UnicodeString());
  if (!rightText.empty()) RightChild->SetIndex(rightText, UnicodeString(), UnicodeString());
  MakeFieldNamesUnique();
  FIsMaterialized = false;
}

TABSAOJoin::~TABSAOJoin() = default;

// The key pair of equal names of an inner join holds one value twice, and
// the left one of a natural left join is the pair's value; in other outer
// joins the two differ where a side is padded.
bool TABSAOJoin::SameColumn(int32_t A, int32_t B) {
  if (FInnerJoin || (FNatural && FJoinType == ajtLeftOuter))
    for (size_t k = 0; k < FFields1.size(); ++k)
      if (((FFields1[k] == A && FFields2[k] == B) || (FFields1[k] == B && FFields2[k] == A)) &&
          SameName(GetFieldName(A, false), GetFieldName(B, false)))
        return true;
  return TABSAO::SameColumn(A, B);
}

void TABSAOJoin::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  // Run once already (a set operation runs its inputs to learn their
  // columns): the result table holds the rows, the inputs are gone.
  if (!FLeftAO || !FRightAO) {
    TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
    return;
  }
  if (FJoinCondition) FJoinCondition->AssignAO(this, ParentQueryAO, ParentCursor);
  // DISTINCT of the join holds for each input over the columns it gives the
  // join, unless a condition or a computed column reads further columns of
  // an input.
  const bool computed = std::any_of(FFieldLinks.begin(), FFieldLinks.end(),
                                    [](const TABSFieldLink& l) { return !l.IsHidden && l.IsExpression; });
  if (FDistinctApplied && !FFilterExpr && !FJoinCondition && !computed)
    for (TABSAO* child : {FLeftAO.get(), FRightAO.get()}) {
      if (child->IsAOTable()) continue;
      UnicodeString text;
      for (const TABSFieldLink& l : FFieldLinks)
        if (l.AO == child && !l.IsHidden) text = JoinNames(text, child->FieldLink(l.FieldNo).FieldName);
      if (!text.empty()) child->ApplyDistinct(text);
    }
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

bool TABSAOJoin::StreamInItsOrder() {
  if (FFilterExpr || FDistinctApplied || FTopRowCount >= 0 || FFirstRowNo >= 0 || !FResultTableName.empty())
    return false;
  FreeResultIndexLists();
  FStreamed = true;
  return true;
}

bool TABSAOJoin::StreamOuterUnordered() {
  if (!FSeekableKeys || !(FInnerJoin || FJoinType == ajtLeftOuter)) return false;
  // A large file table goes outside, read in record order: walked in key
  // order it reads a record page for nearly every row.
  const bool tables = SQLJoinReadsLargeTablesInRecordOrder();
  if (tables && FInnerJoin && FRightAO->IsLargeFileTable() && SmallInnerTable(*FLeftAO)) {
    std::swap(FLeftAO, FRightAO);
    std::swap(FFields1, FFields2);
  }
  if (!SmallInnerTable(*FRightAO)) return false;
  if (tables && FLeftAO->IsLargeFileTable()) {
    if (!FLeftAO->StreamUnordered()) return false;
  } else {
    auto* outer = dynamic_cast<TABSAOJoin*>(FLeftAO.get());
    if (!outer || !outer->StreamInItsOrder()) return false;
    outer->StreamOuterUnordered();
  }
  FSeekInner = true;
  return true;
}

bool TABSAOJoin::JoinsLargeFileTable() {
  if (FRightAO->IsLargeFileTable() || FLeftAO->IsLargeFileTable()) return true;
  auto* outer = dynamic_cast<TABSAOJoin*>(FLeftAO.get());
  return outer && outer->JoinsLargeFileTable();
}

void TABSAOJoin::BeforeMaterialize() {
  // The inner input searched for each outer row stays inside.
  if (FSeekInner) return;
  if ((FInnerJoin || FJoinType == ajtFullOuter) && FRightAO->GetRecordCount() < FLeftAO->GetRecordCount()) {
    std::swap(FLeftAO, FRightAO);
    std::swap(FFields1, FFields2);
  }
}

int64_t TABSAOJoin::InternalGetRecordCount() {
  if (FIsMaterialized) return FResultDataset->RecordCount();
  if (FDekart) return FLeftAO->GetRecordCount() * FRightAO->GetRecordCount();
  return 0;
}

bool TABSAOJoin::InternalGetEof() { return FEof || (FLeftAO->GetEof() && FRightAO->GetEof()); }

void TABSAOJoin::ResolveIntKeys() {
  FIntKeys1.clear();
  FIntKeys2.clear();
  if (!FValueKeys || FPlainMaterialization) return;
  // A column its input holds in a table (a stored or a materialized one),
  // or one an input that streams reads from a table, NULL where that input
  // pads it.
  auto resolve = [this](int32_t Link, TABSInPlaceColumn& Key) {
    const TABSFieldLink& l = FFieldLinks[size_t(Link)];
    if (!l.AO || l.IsExpression || l.IsHidden) return false;
    return l.AO->ResolveInPlace(l.FieldNo, false, false, Key);
  };
  for (size_t k = 0; k < FFields1.size(); ++k) {
    TABSInPlaceColumn a, b;
    // One type on both sides: the comparison of values is then that of the
    // numbers, with no conversion to a common type.
    if (!resolve(FFields1[k], a) || !resolve(FFields2[k], b) || a.Type != b.Type) {
      FIntKeys1.clear();
      FIntKeys2.clear();
      return;
    }
    FIntKeys1.push_back(a);
    FIntKeys2.push_back(b);
  }
}

void TABSAOJoin::CompareJoinFields() {
  FCompareResult = cmprEqual;
  if (!FIntKeys1.empty()) {
    // Outside the full join the outer row stands while the inner input
    // moves: its key is read once for it.
    const bool outerIsLeft = Outer() == FLeftAO.get();
    if (FJoinType != ajtFullOuter && !FOuterKeyRead) {
      const std::vector<TABSInPlaceColumn>& keys = outerIsLeft ? FIntKeys1 : FIntKeys2;
      FOuterInts.assign(keys.size(), 0);
      FOuterIntNull.assign(keys.size(), 0);
      for (size_t k = 0; k < keys.size(); ++k) FOuterIntNull[k] = !keys[k].Read(FOuterInts[k]);
      FOuterKeyRead = true;
    }
    const bool cached = FJoinType != ajtFullOuter;
    for (size_t k = 0; k < FIntKeys1.size() && FCompareResult == cmprEqual; ++k) {
      int64_t a = 0, b = 0;
      bool an, bn;
      if (cached && outerIsLeft) {
        a = FOuterInts[k];
        an = FOuterIntNull[k];
        bn = !FIntKeys2[k].Read(b);
      } else if (cached) {
        an = !FIntKeys1[k].Read(a);
        b = FOuterInts[k];
        bn = FOuterIntNull[k];
      } else {
        an = !FIntKeys1[k].Read(a);
        bn = !FIntKeys2[k].Read(b);
      }
      if (an || bn) FCompareResult = an && bn ? cmprBothNull : an ? cmprLeftNull : cmprRightNull;
      else FCompareResult = a < b ? cmprLower : a > b ? cmprGreater : cmprEqual;
    }
    return;
  }
  // Outside the full join the outer row stands while the inner input moves:
  // its key is read once for it.
  const bool keep = FJoinType != ajtFullOuter;
  const bool outerIsLeft = Outer() == FLeftAO.get();
  if (keep && !FOuterKeyRead) {
    if (!FOuterKey) FOuterKey = std::make_unique<TABSVariant[]>(FFields1.size());
    for (size_t k = 0; k < FFields1.size(); ++k)
      GetFieldValue(FOuterKey[k], outerIsLeft ? FFields1[k] : FFields2[k], true, false);
    FOuterKeyRead = true;
  }
  for (size_t k = 0; k < FFields1.size(); ++k) {
    const TABSVariant* left = &FLeftKey;
    const TABSVariant* right = &FRightKey;
    if (keep) {
      GetFieldValue(outerIsLeft ? FRightKey : FLeftKey, outerIsLeft ? FFields2[k] : FFields1[k], true, false);
      (outerIsLeft ? left : right) = &FOuterKey[k];
    } else {
      GetFieldValue(FLeftKey, FFields1[k], true, false);
      GetFieldValue(FRightKey, FFields2[k], true, false);
    }
    if (CompareIntegerValues(*left, *right, FCompareResult)) {
      if (FCompareResult != cmprEqual) break;
      continue;
    }
    try {
      FCompareResult = left->Compare(*right, true, false, false);
    } catch (const EABSException& e) {
      throw EABSException(
          ABSErr::CannotCompareValuesForCompareJoinFields,
          {FFieldLinks[size_t(FFields1[k])].FieldName, FFieldLinks[size_t(FFields2[k])].FieldName, e.Message()});
    }
    if (FCompareResult != cmprEqual) break;
  }
}

bool TABSAOJoin::JoinConditionHolds() {
  if (!FJoinCondition) return true;
  const bool l = FLeftAONull, r = FRightAONull;
  FLeftAONull = FRightAONull = false;
  struct TRestore {
    TABSAOJoin* J;
    bool L, R;
    ~TRestore() {
      J->FLeftAONull = L;
      J->FRightAONull = R;
    }
  } restore{this, l, r};
  return FJoinCondition->GetResult();
}

void TABSAOJoin::InternalFirst() {
  FLeftAONull = FRightAONull = false;
  FOuterKeyRead = false;
  // Both inputs go forwards, back only to a bookmark or by a seek: a stored
  // table, or an input copied into its result table (read as a table is).
  for (TABSAO* child : {FLeftAO.get(), FRightAO.get()})
    if ((child->IsAOTable() || child->IsMaterialized()) && child->ResultDataset())
      child->ResultDataset()->SetForwardWalk(SQLJoinInputsWalkForwards());
  FLeftAO->First();
  FRightAO->First();
  FEof = false;
  FLinkCount = 0;
  FRightBeginBookmark.clear();
  FRunMatched.clear();
  FRunLenKnown = false;
  FPriorOuterKeyKnown = false;
  ResolveIntKeys();
  BuildHash();
  if (FDekart) {
    FEof = FLeftAO->GetEof() || FRightAO->GetEof();
    return;
  }
  FFirstTimeCalled = true;
  FState = FJoinType == ajtFullOuter ? stCompare : stPair;
  InternalNext();
  FFirstTimeCalled = false;
}

void TABSAOJoin::InternalNext() {
  FLeftAONull = FRightAONull = false;
  if (FEof) return;
  if (FDekart) {
    FRightAO->Next();
    if (FRightAO->GetEof()) {
      FLeftAO->Next();
      if (FLeftAO->GetEof()) FEof = true;
      else FRightAO->First();
    }
    return;
  }
  if (FJoinType == ajtFullOuter) FullOuterNext();
  else if (FHashed) HashedNext();
  else NestedNext();
}

void TABSAOJoin::BuildHash() {
  FHashed = false;
  FHash.Clear();
  if (!FSeekInner || !SQLJoinHashesInnerTables() || FIntKeys2.empty() || FLeftAO->GetEof()) return;
  TABSSQLTable* table = FRightAO->ResultDataset();
  const TABSCursor* c = table ? table->Handle() : nullptr;
  if (!c || !FRightAO->IsAOTable()) return;
  // A BLOB is read through the dataset, not from the held record.
  for (int32_t i = 0; i < c->FFieldDefs->Count(); ++i)
    if ((*c->FFieldDefs)[i]->IsBLOB()) return;
  for (const TABSInPlaceColumn& k : FIntKeys2)
    if (k.Dataset != table || k.Width == 0) return;
  for (const TABSInPlaceColumn& k : FIntKeys1)
    if (k.Width == 0) return;
  if (!FHash.Build(*FRightAO, *table, FIntKeys2, kHashedInnerBytes)) {
    FRightAO->First();
    return;
  }
  FHashed = true;
  ++SQLJoinHashBuilds();
}

void TABSAOJoin::StartHashedRow() {
  FLinkCount = 0;
  FHashRun = {};
  FOuterInts.resize(FIntKeys1.size());
  for (size_t k = 0; k < FIntKeys1.size(); ++k)
    if (!FIntKeys1[k].Read(FOuterInts[k])) return;  // a NULL outer key matches nothing
  FHashRun = FHash.Find(FOuterInts.data());
}

// As NestedNext, the outer input on the left (StreamOuterUnordered).
void TABSAOJoin::HashedNext() {
  TABSAO* outer = FLeftAO.get();
  TABSSQLTable& inner = *FRightAO->ResultDataset();
  if (FFirstTimeCalled) {
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartHashedRow();
  } else if (FState == stPair) {
    ++FHashRun.First;
    --FHashRun.Count;
  } else {
    outer->Next();
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartHashedRow();
  }
  for (;;) {
    for (; FHashRun.Count; ++FHashRun.First, --FHashRun.Count) {
      inner.HoldRecord(FHash.Record(FHashRun.First));
      if (JoinConditionHolds()) {
        ++FLinkCount;
        FState = stPair;
        return;
      }
    }
    inner.HoldRecord(nullptr);
    if (FLinkCount == 0 && FOuterJoin) {
      FRightAONull = true;
      FState = stPadded;
      return;
    }
    outer->Next();
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartHashedRow();
  }
}

// Positions the inner input before the first row that can match the
// current outer row: from the start of the previous outer row's run (the
// outer input is ordered, so nothing before it can match), past smaller
// and NULL keys.
void TABSAOJoin::StartOuterRow() {
  FLinkCount = 0;
  TABSAO* inner = Inner();
  if (!FFieldsLink) {
    inner->First();
    return;
  }
  if (FSeekInner) {
    // The outer keys come in no order: each one is searched for.
    if (!SeekInnerToOuterKey()) inner->First();
  } else if (FRightBeginBookmark.empty()) {
    inner->First();
  } else if (!OuterKeyMovedOn()) {
    inner->ResultDataset()->GotoBookmark(FRightBeginBookmark);
  }
  const bool outerIsLeft = Outer() == FLeftAO.get();
  int32_t skipped = 0;
  while (!inner->GetEof()) {
    CompareJoinFields();
    const TABSCompareResult c = outerIsLeft ? FCompareResult : Mirror(FCompareResult);
    if (c == cmprLeftNull || c == cmprBothNull) return;  // a NULL outer key matches nothing
    if (c != cmprGreater && c != cmprRightNull) break;   // the inner key is not smaller
    if (++skipped == kStepsBeforeSeek && SeekInnerToOuterKey()) continue;
    inner->Next();
  }
  if (!inner->GetEof() && !FSeekInner) FRightBeginBookmark = inner->ResultDataset()->GetBookmark();
}

// Inner, left and right outer joins: for each outer row (in order) every
// inner row with an equal key for which the condition holds; an outer row
// of an outer join without any such row once with NULLs.
void TABSAOJoin::NestedNext() {
  TABSAO* outer = Outer();
  TABSAO* inner = Inner();
  const bool outerIsLeft = outer == FLeftAO.get();
  if (FFirstTimeCalled) {
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartOuterRow();
  } else if (FState == stPair) {
    inner->Next();
  } else {
    // The padded outer row is done.
    outer->Next();
    FOuterKeyRead = false;
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartOuterRow();
  }
  for (;;) {
    while (!inner->GetEof()) {
      if (FFieldsLink) {
        CompareJoinFields();
        const TABSCompareResult c = outerIsLeft ? FCompareResult : Mirror(FCompareResult);
        if (c == cmprGreater || c == cmprRightNull) {
          inner->Next();
          continue;
        }
        if (c != cmprEqual) break;  // NULL outer key, or the run is over
      }
      if (JoinConditionHolds()) {
        ++FLinkCount;
        FState = stPair;
        return;
      }
      inner->Next();
    }
    if (FLinkCount == 0 && FOuterJoin) {
      if (outerIsLeft) FRightAONull = true;
      else FLeftAONull = true;
      FState = stPadded;
      return;
    }
    outer->Next();
    FOuterKeyRead = false;
    if (outer->GetEof()) {
      FEof = true;
      return;
    }
    StartOuterRow();
  }
}

// The inner input ends each outer row past every row of a key not greater
// than the outer key (or at its end), so a greater outer key starts there.
bool TABSAOJoin::OuterKeyMovedOn() {
  if (!FValueKeys) return false;
  if (!FIntKeys1.empty()) {
    const std::vector<TABSInPlaceColumn>& keys = Outer() == FLeftAO.get() ? FIntKeys1 : FIntKeys2;
    const bool known = FPriorOuterKeyKnown;
    FPriorOuterInts.resize(keys.size());
    FPriorOuterKeyKnown = true;
    bool moved = false, decided = !known;
    for (size_t k = 0; k < keys.size(); ++k) {
      int64_t v = 0;
      const bool null = !keys[k].Read(v);
      if (null) FPriorOuterKeyKnown = false;
      if (!decided && (null || v != FPriorOuterInts[k])) {
        moved = !null;
        decided = true;
      }
      FPriorOuterInts[k] = v;
    }
    return moved;
  }
  const std::vector<int32_t>& fields = Outer() == FLeftAO.get() ? FFields1 : FFields2;
  const bool known = FPriorOuterKeyKnown;
  if (!FPriorOuterKey) FPriorOuterKey = std::make_unique<TABSVariant[]>(fields.size());
  FPriorOuterKeyKnown = true;
  bool moved = false, decided = !known;
  for (size_t k = 0; k < fields.size(); ++k) {
    GetFieldValue(FLeftKey, fields[k], true, false);
    if (FLeftKey.IsNull()) FPriorOuterKeyKnown = false;
    if (!decided) {
      if (FLeftKey.IsNull() || FPriorOuterKey[k].IsNull()) {
        decided = true;
      } else if (FLeftKey.Compare(FPriorOuterKey[k], true, false, false) != cmprEqual) {
        moved = true;
        decided = true;
      }
    }
    FPriorOuterKey[k].Assign(FLeftKey, true);
  }
  return moved;
}

bool TABSAOJoin::SeekInnerToOuterKey() {
  TABSAO* inner = Inner();
  if (!FSeekableKeys || !inner->IsAOTable() || inner->DistinctApplied()) return false;
  const std::vector<int32_t>& fields = Outer() == FLeftAO.get() ? FFields1 : FFields2;
  std::vector<TABSVariant> key(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    GetFieldValue(key[k], fields[k], true, false);
    if (key[k].IsNull()) return false;
  }
  return inner->ResultDataset()->SeekNearest(key);
}

bool TABSAOJoin::KeysEqual() {
  if (!FFieldsLink) return true;
  CompareJoinFields();
  return FCompareResult == cmprEqual;
}

// The full outer join merges the two ordered inputs: rows with NULL or
// unmatched keys come alone, a run of equal keys joins every left row with
// every right row of the run the condition accepts, then the left rows and
// the right rows of the run that found no partner come alone.  Without join
// columns the whole right input is one run.
void TABSAOJoin::FullOuterNext() {
  if (!FFirstTimeCalled && FState == stPair) FState = stRunNext;
  while (!FullOuterStep()) {
  }
}

bool TABSAOJoin::FullOuterStep() {
  switch (FState) {
    case stCompare: return FullCompare();
    case stAdvanceLeft:
      FLeftAO->Next();
      FState = stCompare;
      return false;
    case stAdvanceRight:
      FRightAO->Next();
      FState = stCompare;
      return false;
    case stRun: return FullRun();
    case stRunNext:
      FRightAO->Next();
      ++FRunIdx;
      FState = stRun;
      return false;
    case stRunNextLeft: return FullRunNextLeft();
    case stRunRight: return FullRunRight();
    case stRunRightNext:
      FRightAO->Next();
      ++FRunIdx;
      FState = stRunRight;
      return false;
    default: FState = stCompare; return false;
  }
}

bool TABSAOJoin::FullCompare() {
  TABSAO* L = FLeftAO.get();
  TABSAO* R = FRightAO.get();
  if (L->GetEof() && R->GetEof()) {
    FEof = true;
    return true;
  }
  if (L->GetEof()) {
    FLeftAONull = true;
    FState = stAdvanceRight;
    return true;
  }
  if (R->GetEof()) {
    FRightAONull = true;
    FState = stAdvanceLeft;
    return true;
  }
  if (FFieldsLink) {
    CompareJoinFields();
    switch (FCompareResult) {
      case cmprLeftNull:
      case cmprBothNull:
      case cmprLower:
        FRightAONull = true;
        FState = stAdvanceLeft;
        return true;
      case cmprRightNull:
      case cmprGreater:
        FLeftAONull = true;
        FState = stAdvanceRight;
        return true;
      default: break;
    }
  }
  FRightBeginBookmark = R->ResultDataset()->GetBookmark();
  FRunMatched.clear();
  FRunLenKnown = false;
  FRunIdx = 0;
  FLeftMatched = false;
  FState = stRun;
  return false;
}

bool TABSAOJoin::FullRun() {
  const bool inRun = FRunLenKnown ? FRunIdx < FRunLen : !FRightAO->GetEof() && KeysEqual();
  if (inRun) {
    if (FRunIdx >= FRunMatched.size()) FRunMatched.push_back(false);
    if (JoinConditionHolds()) {
      FRunMatched[FRunIdx] = true;
      FLeftMatched = true;
      FState = stPair;
      return true;
    }
    FState = stRunNext;
    return false;
  }
  if (!FRunLenKnown) {
    FRunLen = FRunIdx;
    FRunLenKnown = true;
  }
  FState = stRunNextLeft;
  if (!FLeftMatched) {
    FRightAONull = true;
    return true;
  }
  return false;
}

bool TABSAOJoin::FullRunNextLeft() {
  FLeftAO->Next();
  FRightAO->ResultDataset()->GotoBookmark(FRightBeginBookmark);
  FRunIdx = 0;
  FLeftMatched = false;
  FState = !FLeftAO->GetEof() && KeysEqual() ? stRun : stRunRight;
  return false;
}

bool TABSAOJoin::FullRunRight() {
  while (FRunIdx < FRunLen && FRunMatched[FRunIdx]) {
    FRightAO->Next();
    ++FRunIdx;
  }
  if (FRunIdx < FRunLen) {
    FLeftAONull = true;
    FState = stRunRightNext;
    return true;
  }
  FRunMatched.clear();
  FState = stCompare;
  return false;
}

}  // namespace qd4
