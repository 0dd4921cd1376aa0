/*
 * Copies the rows of a join's inner input into memory and finds those of a key by hashing. Build
 * sorts the copies so that equal keys lie together and enters one run per distinct key into
 * FSlots; Find walks the same probe path and returns that run. FRecords and FRowKeys share their
 * row numbers. HashKeyWords also serves the grouping cells.
 */
#include "db/sql/ABSJoinHash.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

namespace {

// Each step can be undone, so two different inputs never give the same result.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

uint64_t HashKeyWords(const int64_t* Key, size_t N) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (size_t k = 0; k < N; ++k) h = Mix(h ^ uint64_t(Key[k]));
  return h;
}

void TABSJoinHash::Clear() {
  FRecords.clear();
  FRowKeys.clear();
  FSlots.clear();
  FRecordSize = 0;
  FMask = 0;
}

bool TABSJoinHash::Build(TABSAO& Inner, TABSSQLTable& Table, const std::vector<TABSInPlaceColumn>& Keys,
                         size_t MaxBytes) {
  Clear();
  const TABSCursor* c = Table.Handle();
  if (!c || Keys.empty() || c->FRecordBufferSize <= 0) return false;
  FKeyCount = Keys.size();
  const size_t size = size_t(c->FRecordBufferSize);
  std::vector<uint8_t> records;
  std::vector<int64_t> keys(FKeyCount);
  for (Inner.First(); !Inner.GetEof(); Inner.Next()) {
    bool null = false;
    for (size_t k = 0; k < FKeyCount && !null; ++k) null = !Keys[k].Read(keys[k]);
    if (null) continue;
    const uint8_t* rec = Table.CurrentRecord();
    if (!rec) continue;
    // Checked before the copy, so the records never pass MaxBytes. Clear also drops the keys
    // gathered so far, and Find then answers Count 0.
    if (records.size() + size > MaxBytes) {
      Clear();
      return false;
    }
    records.insert(records.end(), rec, rec + size);
    FRowKeys.insert(FRowKeys.end(), keys.begin(), keys.end());
  }
  FRecordSize = size;
  const size_t rows = records.size() / size;
  // Rows of one key side by side, each key's rows in the order read.
  std::vector<uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0u);
  const int64_t* rk = FRowKeys.data();
  const size_t n = FKeyCount;
  // Keys read as 7, 3, 7 give the order 1, 0, 2; an unstable sort could swap the two rows of key
  // 7.
  std::stable_sort(order.begin(), order.end(), [rk, n](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(rk + a * n, rk + a * n + n, rk + b * n, rk + b * n + n);
  });
  FRecords.resize(records.size());
  std::vector<int64_t> sortedKeys(FRowKeys.size());
  for (size_t i = 0; i < rows; ++i) {
    std::memcpy(FRecords.data() + i * size, records.data() + size_t(order[i]) * size, size);
    std::copy_n(rk + size_t(order[i]) * n, n, sortedKeys.data() + i * n);
  }
  FRowKeys.swap(sortedKeys);
  // Nine rows ask for 18 places and get 32 slots. At most half are filled, so the probes here and
  // in Find meet a free one.
  size_t slots = 16;
  while (slots < rows * 2) slots <<= 1;
  FSlots.assign(slots, TRun{});
  FMask = slots - 1;
  // Each pass takes a whole run: sorted keys 3, 7, 7 give {0, 1} and {1, 2}. A key comes up once,
  // so the probe needs no comparison.
  for (size_t i = 0; i < rows;) {
    const int64_t* key = FRowKeys.data() + i * n;
    size_t j = i + 1;
    while (j < rows && std::equal(key, key + n, FRowKeys.data() + j * n)) ++j;
    uint64_t s = HashOf(key) & FMask;
    while (FSlots[s].Count) s = (s + 1) & FMask;
    FSlots[s] = TRun{uint32_t(i), uint32_t(j - i)};
    i = j;
  }
  return true;
}

TABSJoinHash::TRun TABSJoinHash::Find(const int64_t* Key) const {
  if (FSlots.empty()) return {};
  for (uint64_t s = HashOf(Key) & FMask;; s = (s + 1) & FMask) {
    const TRun& r = FSlots[s];
    if (!r.Count) return {};
    const int64_t* k = FRowKeys.data() + size_t(r.First) * FKeyCount;
    if (std::equal(k, k + FKeyCount, Key)) return r;
  }
}

}  // namespace qd4
