// TABSJoinHash: the rows of a join's small inner table held in memory and
// found by their integer join keys, so that each row of an unordered outer
// input finds its partners by one hash lookup instead of a search of the
// inner table's index and a conversion of its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

// A hash of the N words of a key (a join's or a grouping's key numbers).
uint64_t HashKeyWords(const int64_t* Key, size_t N);

class TABSJoinHash {
 public:
  // One run of rows of one key: Record(First) .. Record(First + Count - 1),
  // in the order the inner table gave them.
  struct TRun {
    uint32_t First = 0;
    uint32_t Count = 0;
  };

  // Reads Inner from its first row to its end, copying each row of Table
  // (Inner's table) whose keys, Keys read in place from its current record,
  // are all non-null: a NULL key matches nothing.  False, nothing held, when
  // the copies would pass MaxBytes or Table has no record to copy.
  bool Build(TABSAO& Inner, TABSSQLTable& Table, const std::vector<TABSInPlaceColumn>& Keys, size_t MaxBytes);
  // The rows whose keys are Key (one number per key column); Count 0: none.
  TRun Find(const int64_t* Key) const;
  // Row I in its memory form, valid until the next Build or Clear.
  const uint8_t* Record(uint32_t I) const { return FRecords.data() + size_t(I) * FRecordSize; }
  size_t RowCount() const { return FRecordSize ? FRecords.size() / FRecordSize : 0; }
  void Clear();

 private:
  uint64_t HashOf(const int64_t* Key) const { return HashKeyWords(Key, FKeyCount); }
  size_t FKeyCount = 0;
  size_t FRecordSize = 0;
  std::vector<uint8_t> FRecords;  // grouped by key, each key's rows in their order
  std::vector<int64_t> FRowKeys;  // FKeyCount per row, as FRecords
  std::vector<TRun> FSlots;       // open addressing; Count 0 marks a free slot
  uint64_t FMask = 0;
};

}  // namespace qd4
