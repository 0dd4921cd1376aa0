// TABSAOUnion: UNION, INTERSECT and EXCEPT (MINUS) of two query
// expressions, with or without ALL, by position or CORRESPONDING [BY].
//
// The columns of the two inputs are paired (by position, by equal names, or
// by the names of the BY list); each pair is one output column, of the left
// column's type and the larger size.  UNION ALL gives every left row, then
// every right row.  The others order both inputs by all paired columns and
// merge them, each value compared as the output column holds it (a right
// 2.5 under an integer column is 2), NULL equal to NULL: UNION gives each distinct row once,
// INTERSECT the rows in both, EXCEPT the left rows without an equal right
// row.  INTERSECT ALL keeps a row as often as it occurs in both inputs (the
// smaller count), EXCEPT ALL as often as the left input has it more often
// than the right.  Without ALL the result is DISTINCT.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

enum TABSUnionType : uint8_t { autUnion, autIntersect, autExcept };

class TABSAOUnion : public TABSAO {
 public:
  // Takes the children and executes them at once, so that their columns are
  // known.  bDistinct: ALL was not written.  FieldList: the names of
  // CORRESPONDING BY (nil otherwise).  EmptyFieldListAOUnion an empty BY list; DifferentListLengthsAOUnion /
  // EmptyFieldListAOUnionAOUnion no pair; CannotCompareColumn a pair of a comparing operation (all but UNION ALL) whose
  // types cannot be compared (BLOBs, GUIDs, bytes, or two types without a
  // common one).
  TABSAOUnion(TABSAO* LeftChild, TABSAO* RightChild, TABSUnionType UnionType, TABSAO* ParentQueryAO,
              TABSCursor* ParentCursor, bool IsCorresponding, bool bDistinct, const TABSFields* FieldList);

  // A comparing operation over pairs of one type each (integers, floats,
  // dates and times, logical, texts) with no window of its own reads its
  // inputs in stored order, sorts their rows in memory by the comparison
  // the ordering index would use, and merges them into its result by the
  // same rules; otherwise it orders the inputs by indexes and merges their
  // walks.
  void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return FEof; }
  TABSUnionType UnionType() const { return FUnionType; }

  // Points every column at the left (right) input's current row.
  void ShowLeftRow();
  void ShowRightRow();

 protected:
  bool ReadsVisibleFieldNumbers() const override { return true; }
  // A pair's two columns have one base type.
  bool LinkSourcesAgree(int32_t FieldNo) const override;
  bool FillRowsItself() override;

 private:
  void AddPair(int32_t LeftFieldNo, int32_t RightFieldNo);
  // The current left row against the current right row over all pairs,
  // NULL lowest and equal to NULL; CannotCompareValuesForCompareRows when two values cannot be compared.
  TABSCompareResult CompareRows();
  // Moves to the next row to produce, from the inputs' current rows.
  void Seek();

  bool SortsInMemory() const;

  bool FEof = false;
  bool FSortInMemory = false;
  // A filtered stored table as an input of a comparing operation: sorted in
  // memory it is read in place; the general path orders a copy of its rows
  // instead (made in Execute), by the pairs' columns.
  bool FCopyLeft = false;
  bool FCopyRight = false;
  UnicodeString FLeftKeys;
  UnicodeString FRightKeys;
  TABSUnionType FUnionType;
  bool FDistinctUnion;
  std::vector<int32_t> FFields1;
  std::vector<int32_t> FFields2;
  bool FShowLeft = true;
  bool FPending = false;  // the row produced last is still to be passed
  TABSVariant FLeftValue;
  TABSVariant FRightValue;
};

}  // namespace qd4
