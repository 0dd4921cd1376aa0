#include "db/sql/ABSAOUnion.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "db/core/ABSCompare.h"
#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

namespace {

bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

int32_t FindVisible(TABSSQLTable& t, const UnicodeString& Name) {
  for (int32_t i = 0; i < t.VisibleFieldCount(); ++i)
    if (SameName(t.VisibleFieldDef(i).Name, Name)) return i;
  return -1;
}

// V as a set operation's column of type T holds it.  A value the column
// cannot hold (a text that is no number under an integer) equals none of
// the column's values and stays as it is, compared as a value.
void ToColumnType(TABSVariant& V, TABSBaseFieldType T) {
  if (V.IsNull() || V.DataType() == T) return;
  try {
    V.Cast(T);
  } catch (const EABSException&) {
  }
}

const char16_t* OperationName(TABSUnionType t, bool Distinct) {
  switch (t) {
    case autUnion: return Distinct ? u"UNION" : u"UNION ALL";
    case autIntersect: return Distinct ? u"INTERSECT" : u"INTERSECT ALL";
    default: return Distinct ? u"EXCEPT" : u"EXCEPT ALL";
  }
}

}  // namespace

TABSAOUnion::TABSAOUnion(TABSAO* LeftChild, TABSAO* RightChild, TABSUnionType UnionType, TABSAO* ParentQueryAO,
                         TABSCursor* ParentCursor, bool IsCorresponding, bool bDistinct, const TABSFields* FieldList)
    : TABSAO(LeftChild, RightChild, UnicodeString(), UnicodeString()),
      FUnionType(UnionType),
      FDistinctUnion(bDistinct) {
  FIsMaterialized = false;
  if (UnionType > autExcept) throw EABSException(ABSErr::InvalidUnionType, {int32_t(UnionType)});
  if (UnionType != autUnion || bDistinct) {
    // A stored table read in the order of all its columns through a filter
    // would be walked in index order with the filter answered from another
    // index; the general path copies its filtered rows first and orders the
    // copy (Execute).  Sorted in memory, it is read as it is stored.
    auto filteredLeaf = [](const TABSAO* a) {
      return a->IsAOTable() && a->FilterExpr() && !a->FilterExpr()->IsEmpty();
    };
    FCopyLeft = filteredLeaf(FLeftAO.get());
    FCopyRight = filteredLeaf(FRightAO.get());
  }
  FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
  FRightAO->Execute(false, ParentQueryAO, ParentCursor);
  TABSSQLTable& l = *FLeftAO->ResultDataset();
  TABSSQLTable& r = *FRightAO->ResultDataset();
  if (!FieldList) {
    for (int32_t i = 0; i < l.VisibleFieldCount(); ++i) {
      if (IsCorresponding) {
        const int32_t j = FindVisible(r, l.VisibleFieldDef(i).Name);
        if (j >= 0) AddPair(i, j);
      } else if (i < r.VisibleFieldCount()) {
        AddPair(i, i);
      }
    }
  } else {
    if (FieldList->ItemCount() == 0) throw EABSException(ABSErr::EmptyFieldListAOUnion, {0});
    for (int32_t k = 0; k < FieldList->ItemCount(); ++k) {
      const UnicodeString& name = FieldList->Items(k).FieldName;
      const int32_t i = FindVisible(l, name), j = FindVisible(r, name);
      if (i >= 0 && j >= 0) AddPair(i, j);
    }
  }
  if (FFields1.size() != FFields2.size())
    throw EABSException(ABSErr::DifferentListLengthsAOUnion, {int32_t(FFields1.size()), int32_t(FFields2.size())});
  if (FFields1.empty()) throw EABSException(ABSErr::EmptyFieldListAOUnionAOUnion, {0});
  UnicodeString leftText, rightText;
  for (size_t k = 0; k < FFields1.size(); ++k) {
    leftText += (k ? u";" : u"") + l.VisibleFieldDef(FFields1[k]).Name;
    rightText += (k ? u";" : u"") + r.VisibleFieldDef(FFields2[k]).Name;
  }
  if (UnionType != autUnion || bDistinct) {
    FLeftKeys = leftText;
    FRightKeys = rightText;
    if (!FCopyLeft) FLeftAO->SetIndex(leftText, UnicodeString(), UnicodeString());
    if (!FCopyRight) FRightAO->SetIndex(rightText, UnicodeString(), UnicodeString());
  }
  if (bDistinct) {
    UnicodeString names;
    for (size_t k = 0; k < FFieldLinks.size(); ++k) names += (k ? u";" : u"") + FFieldLinks[k].FieldName;
    ApplyDistinct(names);
  }
}

void TABSAOUnion::AddPair(int32_t LeftFieldNo, int32_t RightFieldNo) {
  TABSSQLTable& l = *FLeftAO->ResultDataset();
  TABSSQLTable& r = *FRightAO->ResultDataset();
  const TABSSQLFieldDef b = r.VisibleFieldDef(RightFieldNo);
  TABSSQLFieldDef a = l.VisibleFieldDef(LeftFieldNo);
  // A left NULL that has only the type NULL literals get takes the right
  // operand's, whose values the column then holds as they are.
  const bool leftNull = FLeftAO->VisibleColumnIsUntypedNull(LeftFieldNo);
  const bool rightNull = FRightAO->VisibleColumnIsUntypedNull(RightFieldNo);
  if (leftNull && !rightNull) {
    const UnicodeString name = a.Name;
    a = b;
    a.Name = name;
  }
  // Every operation but UNION ALL compares rows: a pair it cannot compare
  // is an error, not a column to drop or to compare wrongly.
  if ((FUnionType != autUnion || FDistinctUnion) &&
      (!IsCastableAdvancedFieldType(a.Type) || !IsCastableAdvancedFieldType(b.Type) ||
       GetCommonAdvancedFieldType(a.Type, b.Type, true) == aftUnknown))
    throw EABSException(ABSErr::CannotCompareColumn,
                        {OperationName(FUnionType, FDistinctUnion), a.Name, AdvancedFieldTypeToSQLName(a.Type), b.Name,
                         AdvancedFieldTypeToSQLName(b.Type)});
  TABSFieldLink link;
  link.FieldName = a.Name;
  link.DisplayName = a.Name;
  link.FieldType = a.Type;
  link.IsUntypedNull = leftNull && rightNull;
  link.FieldSize = std::max(a.Size, b.Size);
  link.FieldPrecision = a.Precision;
  link.BLOBCompressionAlgorithm = a.BLOBCompressionAlgorithm;
  link.BLOBCompressionMode = a.BLOBCompressionMode;
  link.BLOBBlockSize = a.BLOBBlockSize;
  link.Dataset = &l;
  link.FieldNo = LeftFieldNo;
  FFieldLinks.push_back(std::move(link));
  FFields1.push_back(LeftFieldNo);
  FFields2.push_back(RightFieldNo);
}

bool TABSAOUnion::LinkSourcesAgree(int32_t FieldNo) const {
  if (FieldNo < 0 || size_t(FieldNo) >= FFields1.size() || !FLeftAO || !FRightAO) return false;
  return AdvancedToBaseFieldType(FLeftAO->ResultDataset()->VisibleFieldDef(FFields1[size_t(FieldNo)]).Type) ==
         AdvancedToBaseFieldType(FRightAO->ResultDataset()->VisibleFieldDef(FFields2[size_t(FieldNo)]).Type);
}

bool TABSAOUnion::SortsInMemory() const {
  if (FPlainMaterialization || (FUnionType == autUnion && !FDistinctUnion) || FFilterExpr || FTopRowCount >= 0 ||
      FFirstRowNo >= 0 || FOrderedRowLimit >= 0 || !FLeftAO || !FRightAO)
    return false;
  // Each side's values, converted to their column's type where they have
  // another, are compared as the column holds them.
  for (size_t k = 0; k < FFields1.size(); ++k)
    for (const TABSAdvancedFieldType t :
         {FFieldLinks[k].FieldType, FLeftAO->ResultDataset()->VisibleFieldDef(FFields1[k]).Type,
          FRightAO->ResultDataset()->VisibleFieldDef(FFields2[k]).Type})
      if (!IsValueKeyType(AdvancedToBaseFieldType(t))) return false;
  return true;
}

void TABSAOUnion::Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  FSortInMemory = SortsInMemory();
  if (FSortInMemory) {
    // The inputs are read as they are stored: no ordering index for them.
    FLeftAO->SetIndex(UnicodeString(), UnicodeString(), UnicodeString());
    FRightAO->SetIndex(UnicodeString(), UnicodeString(), UnicodeString());
  } else {
    // The copy has the input's visible columns in their order, so the
    // pairs' column numbers stand; the left links read the copy.
    auto copy = [&](std::unique_ptr<TABSAO>& In, const UnicodeString& Keys) {
      In.reset(new TABSAOTableExpr(In.release()));
      In->Execute(false, ParentQueryAO, ParentCursor);
      In->SetIndex(Keys, UnicodeString(), UnicodeString());
    };
    if (FCopyLeft) {
      copy(FLeftAO, FLeftKeys);
      for (TABSFieldLink& l : FFieldLinks) l.Dataset = FLeftAO->ResultDataset();
    }
    if (FCopyRight) copy(FRightAO, FRightKeys);
  }
  FCopyLeft = FCopyRight = false;
  TABSAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

namespace {

// How a pair's values compare: integers (dates and times among them) and
// floats by number, the rest by the engine's comparison of values.
enum TSetKeyKind : uint8_t { skInteger, skFloat, skValue };

TSetKeyKind SetKeyKind(TABSBaseFieldType t) {
  switch (t) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime: return skInteger;
    case bftSingle:
    case bftDouble: return skFloat;
    default: return skValue;
  }
}

struct TSetKey {
  bool Null = true;
  int64_t I = 0;
  double D = 0;
};

TSetKey SetKey(const TABSVariant& V, TABSBaseFieldType t) {
  TSetKey k;
  if (V.IsNull() || V.DataType() != t) return k;
  k.Null = false;
  switch (SetKeyKind(t)) {
    case skInteger: k.I = IntegerKeyOf(V); break;
    case skFloat: k.D = t == bftSingle ? V.AsSingle() : V.AsDouble(); break;
    case skValue: break;
  }
  return k;
}

// The paired values of every row of one input, sorted.
struct TSetRows {
  size_t Width = 0;
  size_t Count = 0;
  std::deque<TABSVariant> Values;  // row r's pair k at r * Width + k
  // The bytes of values read from a table's own walk, which Values link to
  // instead of each holding a copy of its own; blocks never move.
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  size_t BlockUsed = 0;
  static constexpr size_t kBlockSize = 64 * 1024;
  const uint8_t* Keep(const uint8_t* Bytes, size_t Size) {
    if (Size > kBlockSize) {
      Blocks.insert(Blocks.begin(), std::make_unique<uint8_t[]>(Size));  // the open block stays last
      std::memcpy(Blocks.front().get(), Bytes, Size);
      return Blocks.front().get();
    }
    // Each value aligned as an allocation of its own would be: the values
    // read numbers and wide texts in place.
    BlockUsed = (BlockUsed + 7) & ~size_t(7);
    if (Blocks.empty() || BlockUsed + Size > kBlockSize) {
      Blocks.push_back(std::make_unique<uint8_t[]>(kBlockSize));
      BlockUsed = 0;
    }
    uint8_t* p = Blocks.back().get() + BlockUsed;
    std::memcpy(p, Bytes, Size);
    BlockUsed += Size;
    return p;
  }
  std::vector<TSetKey> Keys;  // the same, of the pairs compared by number
  std::vector<TABSBaseFieldType> Types;
  std::vector<TSetKeyKind> Kinds;
  std::vector<uint32_t> Order;  // the rows in sorted order

  const TABSVariant& At(size_t Row, size_t k) const { return Values[Row * Width + k]; }

  // Columns is the type of each pair's output column, to which a value of
  // another type is converted.
  void Read(TABSSQLTable& t, const std::vector<int32_t>& Fields, const std::vector<TABSBaseFieldType>& Columns) {
    Width = Fields.size();
    Types = Columns;
    bool converts = false;
    for (size_t k = 0; k < Width; ++k) {
      Kinds.push_back(SetKeyKind(Types[k]));
      converts = converts || AdvancedToBaseFieldType(t.VisibleFieldDef(Fields[k]).Type) != Types[k];
    }
    auto took = [&](size_t k) {
      ToColumnType(Values.back(), Types[k]);
      // A value of another type than its column's is compared as a value.
      if (Kinds[k] != skValue && !Values.back().IsNull() && Values.back().DataType() != Types[k]) Kinds[k] = skValue;
      Keys.push_back(SetKey(Values.back(), Types[k]));
    };
    // The table's own walk of its records where it has one (no BLOB among
    // the fields, which only the dataset reads whole), else its steps: the
    // same rows in the same order.
    TABSCursor* c = converts ? nullptr : t.Handle();
    bool blob = false;
    for (size_t k = 0; c && k < Width; ++k) {
      const TABSFieldDefs& defs = *c->FVisibleFieldDefs;
      blob = blob || Fields[k] < 0 || Fields[k] >= defs.Count() || defs[Fields[k]]->IsBLOB();
    }
    std::vector<const TABSFieldDef*> defs;
    for (size_t k = 0; c && !blob && k < Width; ++k) defs.push_back((*c->FVisibleFieldDefs)[Fields[k]]);
    if (c && !blob && c->ScanRecords([&](const uint8_t* Record, const TABSPageItemID&) {
          for (size_t k = 0; k < Width; ++k) {
            // The value as the cursor gives it (GetFieldValue), its bytes kept here.
            const TABSFieldDef& f = *defs[k];
            TABSVariant& v = Values.emplace_back();
            if (IsFieldNull(Record, f.FieldNoReference)) v.Clear(bftUnknown);
            else
              v.SetData(Keep(Record + f.MemoryOffset, size_t(f.MemoryDataSize)), f.MemoryDataSize, f.BaseFieldType,
                        false);
            took(k);
          }
          ++Count;
          return true;
        }))
      return;
    for (t.First(); !t.Eof(); t.Next()) {
      for (size_t k = 0; k < Width; ++k) {
        Values.emplace_back();
        t.GetFieldValue(Values.back(), Fields[k], false);
        took(k);
      }
      ++Count;
    }
  }
};

int CompareSetValues(const TSetRows& A, size_t a, const TSetRows& B, size_t b, size_t k) {
  const TABSVariant &x = A.At(a, k), &y = B.At(b, k);
  return CompareValuesAsInt(x.pData(), y.pData(), A.Types[k], B.Types[k], x.IsNull(), y.IsNull());
}

// Row a of A against row b of B over every pair, as the ordering index
// compares keys: NULL first and equal to NULL.
int CompareSetRows(const TSetRows& A, size_t a, const TSetRows& B, size_t b) {
  const TSetKey* x = &A.Keys[a * A.Width];
  const TSetKey* y = &B.Keys[b * B.Width];
  for (size_t k = 0; k < A.Width; ++k) {
    int c;
    if (A.Kinds[k] == skValue || B.Kinds[k] == skValue) c = CompareSetValues(A, a, B, b, k);
    else if (x[k].Null || y[k].Null) c = x[k].Null == y[k].Null ? 0 : x[k].Null ? -1 : 1;
    else if (A.Kinds[k] == skFloat) c = x[k].D < y[k].D ? -1 : x[k].D > y[k].D ? 1 : 0;
    else c = x[k].I < y[k].I ? -1 : x[k].I > y[k].I ? 1 : 0;
    if (c) return c;
  }
  return 0;
}

void SortSetRows(TSetRows& R) {
  R.Order.resize(R.Count);
  for (size_t i = 0; i < R.Count; ++i) R.Order[i] = uint32_t(i);
  // Stable: equal rows stay in reading order, as an index orders equal keys.
  if (R.Width == 1 && R.Kinds[0] != skValue) {
    // One pair compared by number: CompareSetRows' order, inline.
    const bool byFloat = R.Kinds[0] == skFloat;
    std::stable_sort(R.Order.begin(), R.Order.end(), [&R, byFloat](uint32_t a, uint32_t b) {
      const TSetKey &x = R.Keys[a], &y = R.Keys[b];
      if (x.Null || y.Null) return x.Null && !y.Null;
      return byFloat ? x.D < y.D : x.I < y.I;
    });
    return;
  }
  std::stable_sort(R.Order.begin(), R.Order.end(),
                   [&R](uint32_t a, uint32_t b) { return CompareSetRows(R, a, R, b) < 0; });
}

}  // namespace

bool TABSAOUnion::FillRowsItself() {
  if (!FSortInMemory) return false;
  TSetRows L, R;
  std::vector<TABSBaseFieldType> columns;
  for (const TABSFieldLink& l : FFieldLinks) columns.push_back(AdvancedToBaseFieldType(l.FieldType));
  columns.resize(FFields1.size());
  L.Read(*FLeftAO->ResultDataset(), FFields1, columns);
  R.Read(*FRightAO->ResultDataset(), FFields2, columns);
  SortSetRows(L);
  SortSetRows(R);
  TABSSQLTable& t = *FResultDataset;
  const TSetRows* lastSide = nullptr;
  size_t lastRow = 0;
  TABSVariant value;
  auto emit = [&](const TSetRows& S, size_t Row) {
    // Without ALL equal rows come out side by side: the first one stays.
    if (FDistinctApplied && lastSide && CompareSetRows(*lastSide, lastRow, S, Row) == 0) return;
    t.Append();
    for (size_t k = 0; k < S.Width; ++k) {
      value.Assign(S.At(Row, k), true);
      t.SetFieldValue(value, int32_t(k), false);
    }
    t.Post();
    lastSide = &S;
    lastRow = Row;
  };
  const bool all = !FDistinctUnion;
  size_t i = 0, j = 0;
  const size_t nl = L.Count, nr = R.Count;
  switch (FUnionType) {
    case autUnion:
      while (i < nl || j < nr) {
        if (i == nl) {
          emit(R, R.Order[j++]);
          continue;
        }
        if (j == nr) {
          emit(L, L.Order[i++]);
          continue;
        }
        const int c = CompareSetRows(L, L.Order[i], R, R.Order[j]);
        if (c == 0) ++j;  // the left row stands for both
        else if (c < 0) emit(L, L.Order[i++]);
        else emit(R, R.Order[j++]);
      }
      break;
    case autIntersect:
      while (i < nl && j < nr) {
        const int c = CompareSetRows(L, L.Order[i], R, R.Order[j]);
        if (c == 0) {
          emit(L, L.Order[i++]);
          if (all) ++j;  // ALL: each right row pairs with one left row
        } else if (c < 0) {
          ++i;
        } else {
          ++j;
        }
      }
      break;
    default:
      while (i < nl) {
        if (j == nr) {
          emit(L, L.Order[i++]);
          continue;
        }
        const int c = CompareSetRows(L, L.Order[i], R, R.Order[j]);
        if (c < 0) {
          emit(L, L.Order[i++]);
        } else if (c > 0) {
          ++j;
        } else {
          // An equal right row takes the left row out; with ALL it takes out
          // only one, without ALL every copy.
          ++i;
          if (all) ++j;
        }
      }
      break;
  }
  return true;
}

void TABSAOUnion::ShowLeftRow() {
  TABSSQLTable* t = FLeftAO->ResultDataset();
  for (size_t k = 0; k < FFields1.size(); ++k) {
    FFieldLinks[k].Dataset = t;
    FFieldLinks[k].FieldNo = FFields1[k];
  }
  FShowLeft = true;
}

void TABSAOUnion::ShowRightRow() {
  TABSSQLTable* t = FRightAO->ResultDataset();
  for (size_t k = 0; k < FFields2.size(); ++k) {
    FFieldLinks[k].Dataset = t;
    FFieldLinks[k].FieldNo = FFields2[k];
  }
  FShowLeft = false;
}

TABSCompareResult TABSAOUnion::CompareRows() {
  TABSSQLTable& l = *FLeftAO->ResultDataset();
  TABSSQLTable& r = *FRightAO->ResultDataset();
  for (size_t k = 0; k < FFields1.size(); ++k) {
    l.GetFieldValue(FLeftValue, FFields1[k], false);
    r.GetFieldValue(FRightValue, FFields2[k], false);
    // As the column holds them: a fraction under an integer by its integer
    // part (the inputs' orders stay, but for a number under a text).
    const TABSBaseFieldType t = AdvancedToBaseFieldType(FFieldLinks[k].FieldType);
    ToColumnType(FLeftValue, t);
    ToColumnType(FRightValue, t);
    TABSCompareResult c;
    try {
      c = FLeftValue.Compare(FRightValue, false, false, false);
    } catch (const EABSException& e) {
      throw EABSException(ABSErr::CannotCompareValuesForCompareRows,
                          {l.VisibleFieldDef(FFields1[k]).Name, r.VisibleFieldDef(FFields2[k]).Name, e.Message()});
    }
    if (c != cmprEqual) return c;
  }
  return cmprEqual;
}

void TABSAOUnion::InternalFirst() {
  FLeftAO->First();
  FRightAO->First();
  FEof = false;
  FPending = false;
  FShowLeft = true;
  Seek();
}

void TABSAOUnion::InternalNext() {
  if (FEof) return;
  FPending = true;
  Seek();
}

void TABSAOUnion::Seek() {
  TABSAO* L = FLeftAO.get();
  TABSAO* R = FRightAO.get();
  switch (FUnionType) {
    case autUnion:
      if (FPending) {
        (FShowLeft ? L : R)->Next();
        FPending = false;
      }
      if (!FDistinctUnion) {
        if (FShowLeft && !L->GetEof()) return ShowLeftRow();
        if (!R->GetEof()) return ShowRightRow();
        FEof = true;
        return;
      }
      for (;;) {
        if (L->GetEof() && R->GetEof()) {
          FEof = true;
          return;
        }
        if (L->GetEof()) return ShowRightRow();
        if (R->GetEof()) return ShowLeftRow();
        const TABSCompareResult c = CompareRows();
        if (c == cmprEqual) {
          R->Next();  // the left row stands for both
          continue;
        }
        return c == cmprLower ? ShowLeftRow() : ShowRightRow();
      }
    case autIntersect:
      if (FPending) {
        L->Next();
        if (!FDistinctUnion) R->Next();  // ALL: each right row pairs with one left row
        FPending = false;
      }
      for (;;) {
        if (L->GetEof() || R->GetEof()) {
          FEof = true;
          return;
        }
        const TABSCompareResult c = CompareRows();
        if (c == cmprEqual) return ShowLeftRow();
        (c == cmprLower ? L : R)->Next();
      }
    case autExcept:
      if (FPending) {
        L->Next();
        FPending = false;
      }
      for (;;) {
        if (L->GetEof()) {
          FEof = true;
          return;
        }
        if (R->GetEof()) return ShowLeftRow();
        const TABSCompareResult c = CompareRows();
        if (c == cmprLower) return ShowLeftRow();
        if (c != cmprEqual) {
          R->Next();
          continue;
        }
        // An equal right row takes the left row out; with ALL it takes out
        // only one, without ALL every copy.
        L->Next();
        if (!FDistinctUnion) R->Next();
      }
    default: throw EABSException(ABSErr::InvalidUnionType, {int32_t(FUnionType)});
  }
}

}  // namespace qd4
