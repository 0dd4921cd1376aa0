/*
 * Gathers rows into groups keyed by plain words and keeps a running state for the aggregates of
 * each group. Prepare fixes the key columns and aggregates and clears earlier groups; AddRow then
 * turns the current row into a key, lets FindOrAdd give its group number and adds the arguments to
 * that group's cells. The number indexes FGroupKeys and FAccs alike, so both grow together. Sort,
 * where wanted, comes after the last AddRow, and Enter hands a finished group to the aggregate
 * nodes.
 */
#include "db/sql/ABSGroupCells.h"

#include <algorithm>
#include <numeric>

#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSJoinHash.h"

namespace qd4 {

namespace {

bool IsSignedIntegerType(TABSBaseFieldType t) {
  return t == bftSignedInt8 || t == bftSignedInt16 || t == bftSignedInt32 || t == bftSignedInt64;
}

}  // namespace

bool TABSGroupCells::Prepare(const std::vector<TABSInPlaceColumn>& Keys,
                             const std::vector<TABSExprNodeAggregated*>& Aggregates) {
  FKeys.clear();
  FAggregates.clear();
  FGroupKeys.clear();
  FAccs.clear();
  FOrder.clear();
  FGroupCount = 0;
  if (Keys.empty()) return false;
  for (const TABSInPlaceColumn& k : Keys)
    if (k.Width == 0) return false;
  for (TABSExprNodeAggregated* a : Aggregates) {
    if (!a || a->distinct) return false;
    TAggregate g{a, TABSInPlaceColumn(), uint8_t(a->Operator)};
    if (a->Operator != doCOUNTALL) {
      const TABSExprNodeField* f = a->Children.size() == 1 ? a->Children[0]->AsField() : nullptr;
      if (!f || !f->ResolveInPlace(a->Operator == doCOUNT, g.Column)) return false;
    }
    switch (a->Operator) {
      case doCOUNTALL:
      case doCOUNT: break;
      case doSUM:
      case doAVG:
        if (!IsSignedIntegerType(g.Column.Type)) return false;
        break;
      case doMIN:
      case doMAX:
        if (g.Column.Width == 0) return false;
        break;
      default: return false;
    }
    FAggregates.push_back(g);
  }
  FKeys = Keys;
  FKeyWords = 2 * Keys.size();
  FRowKey.assign(FKeyWords, 0);
  // The size must stay a power of two, since FindOrAdd takes hash & (size - 1) as the slot.
  FSlots.assign(1024, 0);
  return true;
}

size_t TABSGroupCells::FindOrAdd(const int64_t* Key) {
  const uint64_t mask = FSlots.size() - 1;
  // Probing ends at the group's own slot or at a free one. A free one exists because the table is
  // kept at most half full.
  for (uint64_t s = HashKeyWords(Key, FKeyWords) & mask;; s = (s + 1) & mask) {
    const uint32_t at = FSlots[s];
    if (at == 0) {
      const size_t g = FGroupCount++;
      FSlots[s] = uint32_t(g + 1);
      FGroupKeys.insert(FGroupKeys.end(), Key, Key + FKeyWords);
      FAccs.resize(FAccs.size() + FAggregates.size());
      // With 1024 slots the 513th group doubles the table to 2048. Its key is already in
      // FGroupKeys, so the loop places it with the others and g stays valid.
      if (FGroupCount * 2 > FSlots.size()) {
        // Twice the room, every group placed again.
        std::vector<uint32_t> slots(FSlots.size() * 2, 0);
        const uint64_t m = slots.size() - 1;
        for (size_t i = 0; i < FGroupCount; ++i) {
          uint64_t t = HashKeyWords(FGroupKeys.data() + i * FKeyWords, FKeyWords) & m;
          while (slots[t]) t = (t + 1) & m;
          slots[t] = uint32_t(i + 1);
        }
        FSlots.swap(slots);
      }
      return g;
    }
    const int64_t* k = FGroupKeys.data() + size_t(at - 1) * FKeyWords;
    if (std::equal(k, k + FKeyWords, Key)) return at - 1;
  }
}

void TABSGroupCells::AddRow() {
  for (size_t k = 0; k < FKeys.size(); ++k) {
    int64_t v = 0;
    const bool value = FKeys[k].Read(v);
    // NULL becomes 0, 0 and the number 0 becomes 1, 0, so they fall into different groups. The
    // zeroed value lets all NULLs compare equal.
    FRowKey[2 * k] = value;
    FRowKey[2 * k + 1] = value ? v : 0;
  }
  const size_t g = FindOrAdd(FRowKey.data());  // may grow FAccs
  TAcc* acc = FAccs.data() + g * FAggregates.size();
  for (size_t j = 0; j < FAggregates.size(); ++j) {
    const TAggregate& a = FAggregates[j];
    TAcc& c = acc[j];
    if (a.Op == doCOUNTALL) {
      ++c.Count;
      continue;
    }
    int64_t v = 0;
    // A NULL argument leaves the cell untouched, so a group of NULLs alone keeps Has false and
    // Count 0.
    if (!a.Column.Read(v)) continue;
    switch (a.Op) {
      case doCOUNT: ++c.Count; break;
      case doSUM: c.Number = int64_t(uint64_t(c.Number) + uint64_t(v)); break;  // wraps as the node's sum
      case doAVG:
        c.Sum = c.Has ? c.Sum + double(v) : double(v);
        ++c.Count;
        break;
      case doMIN:
        if (!c.Has || v < c.Number) c.Number = v;
        break;
      case doMAX:
        if (!c.Has || v > c.Number) c.Number = v;
        break;
      default: break;
    }
    c.Has = true;
  }
}

void TABSGroupCells::Sort() {
  FOrder.resize(FGroupCount);
  std::iota(FOrder.begin(), FOrder.end(), 0u);
  const int64_t* keys = FGroupKeys.data();
  const size_t n = FKeyWords;
  // The flag word precedes the value: 0, 0 (NULL) sorts before 1, -5, and that before 1, 3.
  std::sort(FOrder.begin(), FOrder.end(), [keys, n](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(keys + a * n, keys + a * n + n, keys + b * n, keys + b * n + n);
  });
}

void TABSGroupCells::Enter(size_t G, std::vector<std::unique_ptr<TABSVariant>>& Key) const {
  // Unsorted, G is the order of first appearance. After Sort it is a rank: keys 7 and 3, met in
  // that order, give FOrder 1, 0, so G = 0 is group 1.
  const size_t g = FOrder.empty() ? G : FOrder[G];
  const int64_t* key = FGroupKeys.data() + g * FKeyWords;
  while (Key.size() < FKeys.size()) Key.push_back(std::make_unique<TABSVariant>());
  for (size_t k = 0; k < FKeys.size(); ++k) FKeys[k].ToVariant(key[2 * k] == 0, key[2 * k + 1], *Key[k]);
  const TAcc* acc = FAccs.data() + g * FAggregates.size();
  for (size_t j = 0; j < FAggregates.size(); ++j) {
    const TAggregate& a = FAggregates[j];
    a.Node->SetAccumulated(acc[j].Count, acc[j].Has, acc[j].Number, acc[j].Sum, a.Column);
  }
}

}  // namespace qd4
