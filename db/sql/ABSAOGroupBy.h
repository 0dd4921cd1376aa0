// TABSAOGroupBy: GROUP BY and aggregate queries over one child, with the
// HAVING condition as its filter.  The child is ordered by the group columns
// and walked once: a row whose group values differ from the previous row's
// (kept in a buffer, compared as the index orders them) begins the next
// group, and the walk steps back one row so that the group's last row is
// current while its output is read.  The aggregates of the select list and
// of HAVING accumulate the group's rows, and one row comes out per group
// (NULL group values forming one group).  Without GROUP BY the whole
// input is one group and gives exactly one row, also when it is empty; a
// select list of COUNT(*) alone is answered from the record count.
//
// TABSAOSQLTopRowCount: the TOP operator, a pass-through whose
// materialization keeps the TOP window of its child's rows (the rows of the
// block, counted after HAVING and DISTINCT, in ORDER BY order).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/sql/ABSGroupCells.h"
#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

// Whether a grouping by value over integer group columns holds its groups
// as plain numbers (TABSGroupCells) where its aggregates allow, instead of
// a copy of the aggregate expressions per group (on by default; tests turn
// it off to compare).
bool& SQLGroupingHoldsPlainNumbers();
// How many walks have held their groups so (for tests to see the path taken).
uint64_t& SQLGroupingCellWalks();

class TABSAOGroupBy : public TABSAO {
 public:
  // Takes the child.  FieldList: the GROUP BY columns (nil or empty: none);
  // a name may be a select-list alias of a plain column (FieldRefs).  InvalidFieldForGROUPBY
  // for a column the child does not have (or an alias of an aggregate);
  // AmbiguousFieldReferenceToAOGroupBy for a bare name of two inputs.
  TABSAOGroupBy(TABSAO* Child, const TABSFields* FieldList, const TABSSelectList& FieldRefs);
  ~TABSAOGroupBy() override;

  // The select list: every expression becomes a column; ExpressionNameDisplayName for one that
  // reads an ungrouped column outside an aggregate, CannotFindFieldInTable / FieldIsNotIncludedInGROUP for a
  // plain column not found or not grouped.  bDistinct makes the group rows
  // DISTINCT.
  void SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) override;
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return FEOF; }
  // Without groups and HAVING one row, read as it streams; otherwise (the
  // count before the groups are made) the child's.
  int64_t InternalGetRecordCount() override { return FAllFields && !FFilterExpr ? 1 : FLeftAO->GetRecordCount(); }

  // ";"-separated names of the group columns.
  const UnicodeString& GroupByFields() const { return FGroupByFields; }
  // The child's link numbers of the group columns, in GROUP BY order.
  std::vector<int32_t> GroupLinksOfChild() const;
  // The child gives its rows already ordered by the group columns and
  // streams them (a join by its outer keys): it is neither ordered again
  // nor stepped back.  A group ends on the next group's first row, and the
  // output reads the group's values from the last row's copy (FKey) instead
  // of the child, so nothing else of the child may be read outside an
  // aggregate (the caller checks that).
  void SetChildStreamed() { FChildStreamed = true; }
  // The child streams its rows in an order that is not the groups' (a join
  // by other keys): one walk finds the groups by their values, each with
  // copies of its own of the aggregates, and the groups then come out in the
  // order of their values, NULL first, as an index on them orders them.
  // Only for group columns of numbers, dates and times and no HAVING; the
  // output reads the child's row as SetChildStreamed says.  The child may
  // also be a streamed projection: group values are cast to their columns'
  // types, as its copy would store them.
  void SetGroupsByValue() {
    FChildStreamed = true;
    FGroupsByValue = true;
  }
  // Over a streamed child, leaves the groups unmaterialized for a caller
  // that reads them once, forwards (through First, Next and the visible
  // links), instead of posting each into a result table.  False, and
  // nothing changed, when the child is copied or the grouping has a
  // filter, DISTINCT, an ordering, a window or a named table to fill.
  bool StreamGroups();

 protected:
  // Without groups: one row of aggregates, computed as it is read.
  bool PassesRowsThrough() const override { return FAllFields; }
  bool MayHoldLink(int32_t FieldNo) const override {
    return std::find(FFields.begin(), FFields.end(), FieldNo) != FFields.end();
  }

 private:
  void InitAggregates();
  void AccumulateRow();
  // The child's group values into Key.
  using TKey = std::vector<std::unique_ptr<TABSVariant>>;
  void ReadKey(TKey& Key);
  // FNextKey against FKey, two NULLs equal, texts by the collation as the
  // index compares them; CannotCompareValuesForSameGroup when two values cannot be compared.
  bool SameGroup();
  // Accumulates the rows of the group whose first row is current (its
  // values in FKey); the child then stands on the group's last row.
  void ReadGroup();

  // While the output of a group is read from FKey (FChildStreamed).
  void HoldKey(bool Hold);

  struct TGroup {
    TKey Key;                                                    // the values of the group's last row
    std::string Code;                                            // the values as bytes in their order
    std::vector<std::unique_ptr<TABSSQLExpression>> Aggregates;  // one per link of FAggregateLinks
  };
  // SetGroupsByValue: walks the child once into FGroups and orders them.
  void CollectGroups();
  // CollectGroups into FCells; false, nothing read, where it cannot hold
  // the groups.
  bool CollectCells();
  // The current group's aggregates into their links (or back out) and its
  // values held for the output.
  void EnterGroup(bool Enter);
  void FreeExecutionState() override;

  bool FFirstTimeCalled = true;
  bool FChildStreamed = false;
  bool FGroupsByValue = false;
  std::vector<int32_t> FAggregateLinks;
  std::vector<std::unique_ptr<TGroup>> FGroups;  // in the order of their values once collected
  size_t FGroupPos = 0;
  TABSGroupCells FCells;
  bool FInCells = false;  // the groups collected are FCells'
  bool FGroupEntered = false;
  bool FAllFields;
  std::vector<int32_t> FFields;
  bool FEOF = false;
  // The row after the current group's last one begins another group.
  bool FNextGroup = false;
  UnicodeString FGroupByFields;
  TKey FKey;
  TKey FNextKey;
  // A child streamed in the groups' order whose group columns are integers
  // (dates, times) read in place: the rows' group values as numbers, FKey
  // filled from the group's last row's only when its output is read.
  struct TIntCell {
    int64_t Value = 0;
    bool Null = false;
  };
  void ResolveIntKeys();
  void ReadIntKey(std::vector<TIntCell>& Key) const;
  std::vector<TABSInPlaceColumn> FIntKeys;  // empty: the values are read through the links
  std::vector<TIntCell> FKeyInts, FNextKeyInts;
};

class TABSAOSQLTopRowCount : public TABSAO {
 public:
  // Takes the child; its visible result columns are this operator's.
  explicit TABSAOSQLTopRowCount(TABSAO* Child);

  // Over an ordered child, tells it how many of its first rows the window
  // reaches, so that it keeps only those.
  void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;

  void InternalFirst() override { FLeftAO->First(); }
  void InternalNext() override { FLeftAO->Next(); }
  bool InternalGetEof() override { return FLeftAO->GetEof(); }
  int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
};

}  // namespace qd4
