// B-tree benchmark: random inserts, point lookups, full walks, deletes and
// record numbers in index order on integer keys in 4096-byte memory pages,
// at 10^4, 10^5 and 10^6 entries.  Per-operation cost of inserts, lookups
// and deletes should grow no faster than log n.  Record numbers walk the
// leaf level (time proportional to the number of leaves), so their cost
// grows linearly with the tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/storage/btree/ABSBTree.h"
#include "db/storage/btree/ABSBTreePageStore.h"

using namespace qd4;

namespace {

// Describes a single key column to the tree: a signed 32-bit integer at byte 1 of a 5-byte record.
// TTree::Key builds its records in this layout, so the two must change together.
class TIntKeys : public TABSKeyTableAccess {
 public:
  bool FindKeyField(const UnicodeString&, TABSKeyFieldInfo& Info) const override {
    Info = {0, 1, 4, bftSignedInt32};
    return true;
  }
  int32_t MemoryRecordBufferSize() const override { return 5; }
  // No rows stand behind this index, so reading one back fails; keys are made from the buffer in
  // TTree::Key alone.
  bool ReadRecordBuffer(int32_t, const uint8_t*, uint8_t*) override { return false; }
};

struct TTree {
  TIntKeys Table;
  TABSRecordKeyRef KeyRef;
  TABSMemoryIndexPageStore Store{4096};
  int32_t Root = -1;
  TTree() {
    std::vector<TABSKeyColumnDef> cols{{u"k", 0, false, false}};
    KeyRef.Assign(cols, &Table);
    KeyRef.SetReferenceSize(kRecordIDSize);
    TABSBTreePagePtr root = TABSBTreePage::AddIndexPage(&Store, &KeyRef, 0);
    root->InitAsRoot();
    // Only the page number is kept, and RootPage fetches the page again for each operation.
    // Nothing updates Root later, so the code relies on the root keeping its number as the tree
    // grows and shrinks.
    Root = root->PageNo();
  }
  TABSBTreePagePtr RootPage() { return TABSBTreePage::GetIndexPage(&Store, &KeyRef, 0, Root); }
  // Fills key and ref from k alone, so a lookup or delete can rebuild exactly the pair that was
  // inserted. The reference holds the four bytes of k followed by zeros.
  void Key(int32_t k, uint8_t* key, uint8_t* ref) {
    uint8_t rec[5] = {0};
    std::memcpy(rec + 1, &k, 4);
    KeyRef.MakeShortKeyFromRecordBuffer(rec, key);
    std::memset(ref, 0, kRecordIDSize);
    std::memcpy(ref, &k, 4);
  }
};

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Prints total seconds, then microseconds per operation: 0.5 s over 100000 operations gives
// 5.0000. ops is separate from n because some workloads run fewer operations than there are
// entries.
void Line(const char* workload, size_t n, double s, size_t ops) {
  std::printf("%s\t%zu\t%.4f\t%.4f\n", workload, n, s, s * 1e6 / double(ops));
  std::fflush(stdout);
}

}  // namespace

int main() {
  for (size_t n : {size_t(10000), size_t(100000), size_t(1000000)}) {
    std::vector<int32_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = int32_t(i);
    // The fixed seed repeats the same order in each run; inserts, lookups and deletes all follow
    // it.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    TTree t;
    uint8_t key[5], ref[kRecordIDSize];
    Line("insert", n, Seconds([&] {
           for (int32_t k : keys) {
             t.Key(k, key, ref);
             TABSKeyPath path;
             t.RootPage()->InsertLeafEntry(0, key, ref, path);
           }
         }),
         n);
    // The keys are already shuffled, so the first 100000 serve as a random sample.
    const size_t lookups = std::min<size_t>(n, 100000);
    Line("lookup", n, Seconds([&] {
           for (size_t i = 0; i < lookups; ++i) {
             t.Key(keys[i], key, ref);
             TABSKeyPath path;
             if (!t.RootPage()->FindEntry(0, key, ref, path)) std::abort();
           }
         }),
         lookups);
    Line("walk", n, Seconds([&] {
           TABSKeyPath path;
           t.RootPage()->GetFirstPosition(0, path);
           size_t seen = 0;
           // The last path item names the leaf reached; right links lead on from it until -1 marks
           // the end.
           for (int32_t no = path.Items[path.Count - 1].PageNo; no != -1;) {
             TABSBTreePagePtr leaf = TABSBTreePage::GetIndexPage(&t.Store, &t.KeyRef, 0, no);
             seen += size_t(leaf->EntryCount());
             no = leaf->RightPageNo();
           }
           if (seen != n) std::abort();
         }),
         n);
    const size_t recNos = 100;
    Line("recno (leaf walk)", n, Seconds([&] {
           for (size_t i = 0; i < recNos; ++i) {
             TABSKeyPath path;
             t.Key(keys[i], key, ref);
             t.RootPage()->FindEntry(0, key, ref, path);
             // EntryNo counts from zero. With EntryNo 4 and left neighbours of 80 and 100 entries,
             // r becomes 5, 85, then 185, which must belong to key 184.
             int64_t r = path.Items[path.Count - 1].EntryNo + 1;
             for (int32_t no = TABSBTreePage::GetIndexPage(&t.Store, &t.KeyRef, 0, path.Items[path.Count - 1].PageNo)
                                   ->LeftPageNo();
                  no != -1;) {
               TABSBTreePagePtr leaf = TABSBTreePage::GetIndexPage(&t.Store, &t.KeyRef, 0, no);
               r += leaf->EntryCount();
               no = leaf->LeftPageNo();
             }
             if (r != keys[i] + 1) std::abort();
           }
         }),
         recNos);
    Line("delete", n, Seconds([&] {
           for (int32_t k : keys) {
             t.Key(k, key, ref);
             TABSKeyPath path;
             if (!t.RootPage()->DeleteLeafEntry(0, key, ref, path)) std::abort();
           }
         }),
         n);
  }
  return 0;
}
