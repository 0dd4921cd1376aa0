// TABSAOJoin: joins two operators: cross, inner, left, right and full outer
// joins, by pairs of join columns (from ON, USING, NATURAL or WHERE
// equalities) and a remaining join condition.
//
// With join columns the join is a merge join: both inputs are ordered by
// their join columns (ascending, case-sensitive, NULL first) and a run of
// equal keys on the inner side is revisited from a bookmark for each outer
// row of the same key, so the work grows with the inputs and the output,
// not with their product.  Without join columns it is a nested loop.  A NULL
// key never matches: an outer join keeps such a row once, padded with
// NULLs on the other side.  The output columns are all columns of the left
// input followed by all of the right one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/sql/ABSJoinHash.h"
#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

// Whether a join's stored inputs walk their indexes forwards themselves
// (TABSSQLTable::SetForwardWalk) instead of stepping through their
// datasets (on by default; tests turn it off to compare).
bool& SQLJoinInputsWalkForwards();
// Whether a join whose order nothing reads takes a large file table outside
// in record order, searching the small inner table for each of its rows
// (TABSAOJoin::StreamOuterUnordered; on by default; tests turn it off to
// compare with the walk in key order).
bool& SQLJoinReadsLargeTablesInRecordOrder();
// Whether a join that searches its small inner table for each outer row
// (TABSAOJoin::StreamOuterUnordered) by integer keys holds the inner
// table's rows in a hash of their keys instead (TABSJoinHash; on by
// default; tests turn it off to compare with the search of the index).
bool& SQLJoinHashesInnerTables();
// How many walks of a join have held their inner rows in such a hash (for
// tests to see the path taken).
uint64_t& SQLJoinHashBuilds();

enum TABSJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

class TABSAOJoin : public TABSAO {
 public:
  // Takes the children and the condition.  FieldList1 and FieldList2
  // (either may be nil) name the paired columns, the first of each pair in
  // either input; an inner join without pairs and condition is a cross
  // join; NATURAL pairs the columns of equal names.  DifferentListLengthsAOJoin / DifferentListLengthsAOJoinAOJoin
  // lists of different lengths; InvalidFieldForJoinOperation / DifferentListLengthsAOJoinAOJoin a column that matches
  // no or several columns; BothJoinFieldsAreFromSame both columns of a pair from one input.
  TABSAOJoin(TABSAO* LeftChild, TABSAO* RightChild, TABSJoinType JoinType, bool IsNatural, const TABSFields* FieldList1,
             const TABSFields* FieldList2, std::unique_ptr<TABSSQLExpression> JoinCondition);
  ~TABSAOJoin() override;

  void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int64_t InternalGetRecordCount() override;
  bool SameColumn(int32_t A, int32_t B) override;

  TABSJoinType JoinType() const { return FJoinType; }
  bool OuterJoin() const { return FOuterJoin; }
  // The pairs of join columns: link numbers of this operator, left input first.
  const std::vector<int32_t>& Fields1() const { return FFields1; }
  const std::vector<int32_t>& Fields2() const { return FFields2; }
  // Leaves the rows unmaterialized for a parent that reads them once in the
  // join's own order (the outer input's key order): no result table and no
  // ordering of its own.  False, and nothing changed, when the join has a
  // filter, DISTINCT or a window of its own to apply.
  bool StreamInItsOrder();
  // For a parent that reads the rows in any order (after StreamInItsOrder),
  // or a query whose result nothing orders by the join (an ORDER BY sorts
  // the join's result): each outer row searches the inner input, a small
  // stored table, in its index for its key (a nested loop over the index)
  // instead of both inputs walked in key order.  The outer input is a join,
  // which then streams the same way, or a large file table
  // (TABSAO::IsLargeFileTable), then read in record order; an inner join
  // takes such a table outside whichever side it is on.  Only for inner and
  // left joins by numbers, dates and times (of one type on both sides) over
  // an inner table of at most 50 000 rows, in memory or on file within half
  // the page cache; down a chain of such joins.
  // False, nothing changed, otherwise.
  bool StreamOuterUnordered();
  // Whether StreamOuterUnordered took the search of the inner table.
  bool SearchesInner() const { return FSeekInner; }
  // Whether the last walk found the inner rows in a hash of their keys.
  bool HashesInner() const { return FHashed; }
  // Whether an input of this join, or of the joins down its left inputs, is
  // a large file table.
  bool JoinsLargeFileTable();

 protected:
  void BeforeMaterialize() override;

 private:
  enum TState : uint8_t {
    stPair,         // the current row is a matched pair
    stPadded,       // the current row is the outer row alone
    stCompare,      // full: both inputs stand on rows not yet produced
    stAdvanceLeft,  // full: the left row was produced alone
    stAdvanceRight,
    stRun,  // full: a left row against row FRunIdx of the right run
    stRunNext,
    stRunNextLeft,
    stRunRight,  // full: the run's unmatched right rows
    stRunRightNext,
  };

  // Compares the join keys of the current rows (three-valued, case-sensitive)
  // into FCompareResult; CannotCompareValuesForCompareJoinFields when two values cannot be compared.
  void CompareJoinFields();
  bool JoinConditionHolds();
  void NestedNext();
  // NestedNext over FHash: the outer row's run of inner rows, each held as
  // the inner table's current row while it is read.
  void HashedNext();
  void StartHashedRow();
  // After ResolveIntKeys under FSeekInner: the inner table into FHash,
  // when its keys are read in place and its rows fit.
  void BuildHash();
  void StartOuterRow();
  void FullOuterNext();
  // One step of the full join's merge from FState; true when it stands on
  // the next row (or the end).  Each state's step is its own function.
  bool FullOuterStep();
  bool FullCompare();
  bool FullRun();
  bool FullRunNextLeft();
  bool FullRunRight();
  bool KeysEqual();
  // Whether the outer row's key differs from the previous outer row's, so
  // that the inner input, which stands past the previous key's run, need not
  // go back to the run's start.  Keys compared by value only (numbers,
  // dates, times): the order of texts is the index's collation.
  bool OuterKeyMovedOn();
  // A long run of inner keys below the outer key: a stored inner input is
  // searched in its index for the outer key instead of walked (numbers,
  // dates and times of one type on both sides); false, nothing moved, when
  // it cannot be.
  bool SeekInnerToOuterKey();
  // Before a walk: the in-place reads of the join columns, when both
  // columns of every pair are integers (or dates, times) of one type held
  // in a table's records.
  void ResolveIntKeys();
  TABSAO* Outer() const { return FJoinType == ajtRightOuter ? FRightAO.get() : FLeftAO.get(); }
  TABSAO* Inner() const { return FJoinType == ajtRightOuter ? FLeftAO.get() : FRightAO.get(); }

  bool FDekart = false;
  bool FOuterJoin = false;
  bool FInnerJoin = false;
  TABSJoinType FJoinType;
  bool FNatural;
  std::vector<int32_t> FFields1;
  std::vector<int32_t> FFields2;
  std::unique_ptr<TABSSQLExpression> FJoinCondition;
  TABSCompareResult FCompareResult = cmprEqual;
  bool FFirstTimeCalled = true;
  bool FEof = false;
  std::vector<uint8_t> FRightBeginBookmark;
  int32_t FLinkCount = 0;
  bool FFieldsLink = false;
  TState FState = stPair;
  std::vector<bool> FRunMatched;
  size_t FRunIdx = 0;
  size_t FRunLen = 0;
  bool FRunLenKnown = false;
  bool FLeftMatched = false;
  TABSVariant FLeftKey;
  TABSVariant FRightKey;
  // The current outer row's join key (not of a full join), read once for it.
  std::unique_ptr<TABSVariant[]> FOuterKey;  // one per pair of join columns
  bool FOuterKeyRead = false;
  bool FValueKeys = false;  // every join column compared by value
  // Value keys of one type on both sides of each pair: an outer key is a
  // value of the inner column, which its index can be searched for.
  bool FSeekableKeys = false;
  bool FSeekInner = false;  // StreamOuterUnordered: each outer row searches the inner index
  bool FPriorOuterKeyKnown = false;
  std::unique_ptr<TABSVariant[]> FPriorOuterKey;  // one per pair of join columns
  // Per pair, as FFields1 / FFields2, the join columns read in place from
  // their tables' current records; empty where the values are read through
  // the links.
  std::vector<TABSInPlaceColumn> FIntKeys1, FIntKeys2;
  // The current outer row's keys read in place, once for it (not in the
  // full join); a NULL key as FOuterIntNull.
  std::vector<int64_t> FOuterInts;
  std::vector<uint8_t> FOuterIntNull;
  std::vector<int64_t> FPriorOuterInts;
  TABSJoinHash FHash;
  bool FHashed = false;         // this walk reads FHash
  TABSJoinHash::TRun FHashRun;  // the outer row's inner rows not yet read
};

}  // namespace qd4
