// Scan search conditions: what restricts a table scan (index bounds given
// as key values, and whole filter expressions), and the calls through which
// filter expressions give up comparisons as index bounds for one scan.
//
// Calling order of a scan: add the conditions; CreateIndexScanConditionsFromExpressions;
// the table merges bounds and picks the start and end numbers;
// RemoveUnusedConditionsCreatedFromExpressions; ExtractChosenConditionsFromExpressions;
// the scan; ReturnExtractedConditionsToExpressions, also when the scan fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/storage/pages/ABSStorageTypes.h"

namespace qd4 {

class TABSExpression;
class TABSExprNode;
class TABSIndexDefs;

class TABSScanSearchCondition {
 public:
  // An external key buffer belongs to the creator and is never freed here.
  explicit TABSScanSearchCondition(bool ExternalKeyRecordBuffer = false);
  ~TABSScanSearchCondition();
  TABSScanSearchCondition(const TABSScanSearchCondition&) = delete;
  TABSScanSearchCondition& operator=(const TABSScanSearchCondition&) = delete;

  // Frees an owned key buffer; an external one is only dropped from here.
  void ClearKeyRecordBuffer();
  // Copies everything; the key buffer becomes an owned copy and the parent
  // lists share the source's expressions and nodes.
  void Assign(const TABSScanSearchCondition& Source);
  bool ExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }

  TABSExpression* Expression = nullptr;  // nil for an index bound
  TABSSearchCondition Condition = scNone;
  uint8_t* KeyRecordBuffer = nullptr;
  int32_t KeyRecordBufferSize = 0;
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  std::vector<TABSExpression*> ParentExpressions;
  std::vector<TABSExprNode*> ParentExpressionNodes;  // entry j belongs to ParentExpressions[j]
  bool PartialCompare = false;

 private:
  bool FExternalKeyRecordBuffer;
};

// Equality bounds on one index, one key at a time: what a part of a filter
// offers when it passes a record only if the record's key is one of a set
// (x IN the values of a subquery).  A table that would test every record
// searches the index once a key instead.
struct TABSScanKeySet {
  // scEqual, one key field, the part's node as its parent (taken out of its
  // expression while the index is searched, as a chosen bound's is).
  TABSScanSearchCondition Bound;
  size_t Count = 0;
  // Writes key I of Count, in ascending order, into a copy of Bound's key buffer.
  std::function<void(size_t I, uint8_t* KeyRecordBuffer)> SetKey;
  // The same keys as integers when the key field is an integer column
  // (empty otherwise): an index that compares such keys in line needs no
  // key buffer.
  std::vector<int64_t> Integers;
};

class TABSScanSearchConditionArray {
 public:
  TABSScanSearchConditionArray() = default;
  ~TABSScanSearchConditionArray();
  TABSScanSearchConditionArray(const TABSScanSearchConditionArray&) = delete;
  TABSScanSearchConditionArray& operator=(const TABSScanSearchConditionArray&) = delete;

  int32_t Count() const { return int32_t(Items.size()); }
  TABSScanSearchCondition* operator[](int32_t i) const { return Items[size_t(i)]; }

  void AddExpression(TABSExpression* Expression);
  // Appends a copy; the caller keeps its own.  Neither expression nor
  // index raises InvalidScanCondition.
  void AddCondition(const TABSScanSearchCondition& ScanSearchCondition);
  // InvalidItemNumber out of range; NilPointerDelete a nil entry.
  void Delete(int32_t ItemNo);
  void CreateIndexScanConditionsFromExpressions(TABSIndexDefs& IndexDefs, int32_t SessionID);
  // Deletes the bounds derived from expressions that were not chosen,
  // renumbering the chosen ones.  The last condition is never examined.
  void RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo, int32_t& ScanEndConditionNo);
  void ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);

  std::vector<TABSScanSearchCondition*> Items;  // owned
};

}  // namespace qd4
