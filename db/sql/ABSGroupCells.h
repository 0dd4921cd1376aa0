// TABSGroupCells: the groups of a grouping by value (TABSAOGroupBy's
// SetGroupsByValue) held as plain numbers: the group values and the state
// of each aggregate, COUNT(*), COUNT, SUM, AVG, MIN and MAX of integer
// columns (dates, times) read in place, a few words a group where a copy of
// the aggregate expressions takes a tree of nodes and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

class TABSExprNodeAggregated;

class TABSGroupCells {
 public:
  // Takes Keys, the group columns read in place (integers of their full
  // width), and the aggregates of the select list; false, nothing kept,
  // when one is not of the kinds above or its argument is not read in
  // place (SUM and AVG: signed integers only; COUNT: any column but a BLOB).
  bool Prepare(const std::vector<TABSInPlaceColumn>& Keys, const std::vector<TABSExprNodeAggregated*>& Aggregates);
  // The current row into its group, a new one at its first row.
  void AddRow();
  // The groups in the order of their values, NULL first, as an index on
  // them orders them.
  void Sort();
  size_t GroupCount() const { return FGroupCount; }
  // Group G's state into the aggregate nodes (as their accumulation over
  // its rows leaves them) and its values into Key (one per group column).
  void Enter(size_t G, std::vector<std::unique_ptr<TABSVariant>>& Key) const;

 private:
  struct TAcc {
    int64_t Number = 0;  // SUM's sum, MIN's or MAX's value
    int64_t Count = 0;   // rows or non-NULL values
    double Sum = 0;      // AVG's sum
    bool Has = false;    // a non-NULL value was seen
  };
  struct TAggregate {
    TABSExprNodeAggregated* Node;
    TABSInPlaceColumn Column;  // the argument; none for COUNT(*)
    uint8_t Op;
  };

  size_t FindOrAdd(const int64_t* Key);

  std::vector<TABSInPlaceColumn> FKeys;
  std::vector<TAggregate> FAggregates;
  size_t FKeyWords = 0;             // two per group column: 1 and the value, or 0 and 0 for NULL
  std::vector<int64_t> FGroupKeys;  // FKeyWords per group
  std::vector<TAcc> FAccs;          // one per aggregate per group
  std::vector<uint32_t> FSlots;     // open addressing: group number + 1, 0 free
  std::vector<uint32_t> FOrder;     // after Sort: the groups in order
  std::vector<int64_t> FRowKey;
  size_t FGroupCount = 0;
};

}  // namespace qd4
