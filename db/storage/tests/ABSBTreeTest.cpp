/*
 * Drives the B-tree at page level: insertion with splits, deletion with merges, searches by
 * condition, integrity checks, freeing of pages and insertions that fail halfway. Test records
 * live in a table and the tree holds their keys with record ids, so a record is stored before it
 * is inserted. Small pages make splits and extra levels appear after few keys. Most tests compare
 * a walk over the leaves with the expected ids, run the tree's own check and verify that no page
 * stays held. Key paths, the page and entry positions from root to leaf, are tested on their own
 * at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/btree/ABSBTreeKeyPath.h"
#include "db/storage/tests/BTreeTestTable.h"

namespace qd4::btree_test {
namespace {

// Integer keys; a leaf entry is 5 + 6 = 11 bytes, a node entry 9.
class BTreeOps : public ::testing::Test {
 protected:
  // A 256-byte page has an 18-byte header, which leaves room for (256 - 18) / 11 = 21 leaf
  // entries.
  explicit BTreeOps(int32_t PageDataSize = 256)
      : Table({{u"k", bftSignedInt32, 0}}), Tree(Table, {{u"k", 0, false, false}}, PageDataSize) {}
  std::vector<uint8_t> Rec(int32_t k) {
    auto r = Table.NewRecord();
    Table.SetInt(r, 0, k);
    return r;
  }
  // Stores the record before inserting its key, so that the id in the tree refers to a readable
  // record. The shorter overload derives the id from the key, which lets tests work out the
  // expected id from k.
  void Add(int32_t k, TRecordID id) {
    Table.Store(id.Bytes, Rec(k));
    Tree.Insert(Rec(k), id);
  }
  void Add(int32_t k) { Add(k, TRecordID(k, 0)); }
  // Lists the ids in leaf order and also demands that the walk's empty count is zero.
  std::vector<uint64_t> Walk() {
    int empty = 0;
    auto w = Tree.Walk(true, empty);
    EXPECT_EQ(empty, 0);
    return w;
  }
  TTestTable Table;
  // Built with a reference to Table, so it has to stay declared after it.
  TTestTree Tree;
};

TEST_F(BTreeOps, FreshRootPageLayout) {
  TABSBTreePagePtr root = Tree.Root();
  const uint8_t* d = root->PageData();
  EXPECT_EQ(d[0], 1);                                       // IsRoot
  EXPECT_EQ(d[1], 1);                                       // IsLeaf
  for (int i = 2; i < 10; ++i) EXPECT_EQ(d[i], 0xFF) << i;  // both links -1
  EXPECT_EQ(d[10], 1);                                      // HasKeys
  EXPECT_EQ(d[11], 0);
  // The key size is stored low byte first in bytes 12 and 13; for one integer column it is 5.
  EXPECT_EQ(d[12] | d[13] << 8, Tree.KeyRef.ShortKeySize());
  EXPECT_EQ(root->EntryCount(), 0);
  EXPECT_EQ(root->EntriesOffset(), 18);
  EXPECT_EQ(root->EntrySize(), 11);
}

TEST_F(BTreeOps, RootSplitKeepsRootPageAndLinksHalves) {
  for (int k = 0; k < 22; ++k) Add(k);  // 21 fit in a 256-byte page
  TABSBTreePagePtr root = Tree.Root();
  // The root keeps its page number when it splits: its entries move to two new pages and it
  // becomes their parent, so a stored root number stays valid.
  EXPECT_EQ(root->PageNo(), Tree.RootPageNo);
  ASSERT_FALSE(root->IsLeaf());
  ASSERT_EQ(root->EntryCount(), 2);
  TABSBTreePagePtr left = root->GetIndexPage(0, root->ChildPageNo(0));
  TABSBTreePagePtr right = root->GetIndexPage(0, root->ChildPageNo(1));
  EXPECT_EQ(left->EntryCount(), 11);
  EXPECT_EQ(right->EntryCount(), 11);
  EXPECT_TRUE(left->IsLeaf() && !left->IsRoot() && right->IsLeaf() && !right->IsRoot());
  EXPECT_EQ(left->LeftPageNo(), -1);
  EXPECT_EQ(left->RightPageNo(), right->PageNo());
  EXPECT_EQ(right->LeftPageNo(), left->PageNo());
  EXPECT_EQ(right->RightPageNo(), -1);
  // The separator in the parent is a copy of the right leaf's first key.
  EXPECT_EQ(std::memcmp(root->GetPKey(1), right->GetPKey(0), 5), 0);
  // The three held pages are the ones root, left and right refer to in this test.
  EXPECT_EQ(Tree.Store.HeldCount(), 3);
}

TEST_F(BTreeOps, EqualKeysOrderedByReferenceAcrossLeaves) {
  std::vector<int> order(80);
  for (int i = 0; i < 80; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<uint64_t> expect;
  // Each page number gets the items 0, 30000 and 60000. The last does not fit a signed 16-bit
  // number, so a signed comparison would sort it wrongly.
  for (int i : order) Add(42, TRecordID(i / 3, uint16_t(i % 3 * 30000)));
  for (int i = 0; i < 80; ++i) expect.push_back(IDValue(TRecordID(i / 3, uint16_t(i % 3 * 30000))));
  EXPECT_GE(Tree.Depth(), 2);
  EXPECT_EQ(Walk(), expect);
  EXPECT_NO_THROW(Tree.Check());
  TABSKeyPath path;
  // The run of equal keys spans several leaves, so the first and last match lie on different pages
  // and the search has to reach both ends.
  ASSERT_TRUE(Tree.FindByCondition(Rec(42), true, scEqual, path));
  EXPECT_EQ(Tree.ReferenceAt(path), expect.front());
  ASSERT_TRUE(Tree.FindByCondition(Rec(42), false, scEqual, path));
  EXPECT_EQ(Tree.ReferenceAt(path), expect.back());
}

TEST_F(BTreeOps, UnderfilledLeafMergesLeftThenRightAndRootCollapses) {
  // The 22nd key splits the root into two leaves of 11 entries each, keys 0 to 10 and 11 to 21.
  for (int k = 0; k < 22; ++k) Add(k);
  // The left leaf has no left neighbour: it merges into the right one.
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(Tree.Delete(Rec(k), TRecordID(k, 0)));
  // Two leaves in one parent have become one, and a parent with a single child is pointless: the
  // root takes the entries back and is again the only page.
  EXPECT_EQ(Tree.Depth(), 1);
  EXPECT_EQ(Tree.Store.PageCount(), 1);
  EXPECT_TRUE(Tree.Root()->IsRoot());
  EXPECT_EQ(Tree.Root()->PageNo(), Tree.RootPageNo);
  std::vector<uint64_t> expect;
  for (int k = 2; k < 22; ++k) expect.push_back(IDValue(TRecordID(k, 0)));
  EXPECT_EQ(Walk(), expect);

  for (int k = 22; k < 30; ++k) Add(k);  // split again: 2..12 and 13..29
  ASSERT_EQ(Tree.Depth(), 2);
  // Six deletions take the right leaf from 17 entries to 11. The seventh leaves 10, which counts
  // as under-filled, and 11 + 10 = 21 entries just fit into one page.
  for (int k = 29; k > 23; --k) ASSERT_TRUE(Tree.Delete(Rec(k), TRecordID(k, 0)));
  EXPECT_EQ(Tree.Depth(), 2);  // 11 entries on the right: not under-filled yet
  ASSERT_TRUE(Tree.Delete(Rec(23), TRecordID(23, 0)));
  EXPECT_EQ(Tree.Depth(), 1);  // the right leaf went into the left one
  EXPECT_EQ(Tree.Store.PageCount(), 1);
  EXPECT_NO_THROW(Tree.Check());
}

// A leaf that empties next to a neighbour filled to the last byte still
// leaves the tree.
class BTreeExactPage : public BTreeOps {
 protected:
  // The header plus exactly 20 leaf entries, with no spare byte.
  BTreeExactPage() : BTreeOps(18 + 20 * 11) {}
};

TEST_F(BTreeExactPage, EmptyLeafNeverStays) {
  for (int k = 100; k < 121; ++k) Add(k);  // split: 10 / 11
  for (int k = 0; k < 10; ++k) Add(k);     // left leaf now holds exactly 20
  {
    // The inner scope releases the root pointer before the deletions change the tree.
    TABSBTreePagePtr root = Tree.Root();
    ASSERT_EQ(root->EntryCount(), 2);
    EXPECT_EQ(root->GetIndexPage(0, root->ChildPageNo(0))->EntryCount(), 20);
  }
  // The left leaf is full, so nothing can be merged into it as long as the right one has an entry.
  // Only when the last of the 11 is gone do both fit into one page.
  for (int k = 110; k < 121; ++k) ASSERT_TRUE(Tree.Delete(Rec(k), TRecordID(k, 0)));
  EXPECT_EQ(Tree.Depth(), 1);
  EXPECT_EQ(Walk().size(), 20u);
  EXPECT_NO_THROW(Tree.Check());
}

TEST_F(BTreeOps, FindByConditionTable) {
  for (int big : {0, 1}) {
    SCOPED_TRACE(big ? "three levels" : "one leaf");
    // The second round adds to the tree of the first: keys 60 to 6000 join 10 to 50, so the same
    // cases run on one leaf and then on three levels.
    for (int k = big ? 5 : 0; k < (big ? 600 : 5); ++k) Add(k * 10 + 10);  // 10, 20, ... 50 or 6000
    struct TCase {
      int32_t Key;
      TABSSearchCondition Op;
      bool First;
      int32_t Expect;  // -1: not found
    };
    const int32_t last = big ? 6000 : 50;
    // First picks the lowest match, otherwise the highest: below 30 that is 10 or 20. With scNone
    // the key is ignored and the search goes to either end of the tree.
    const TCase cases[] = {
        {30, scEqual, true, 30},          {35, scEqual, true, -1},        {30, scLower, true, 10},
        {30, scLower, false, 20},         {10, scLower, false, -1},       {5, scLower, true, -1},
        {30, scGreater, true, 40},        {30, scGreater, false, last},   {last, scGreater, true, -1},
        {9999, scGreater, false, -1},     {30, scLowerEqual, false, 30},  {35, scLowerEqual, false, 30},
        {5, scLowerEqual, true, -1},      {35, scGreaterEqual, true, 40}, {30, scGreaterEqual, true, 30},
        {9999, scGreaterEqual, true, -1}, {0, scNone, true, 10},          {0, scNone, false, last},
    };
    for (const TCase& c : cases) {
      TABSKeyPath path;
      bool found = Tree.FindByCondition(Rec(c.Key), c.First, c.Op, path);
      ASSERT_EQ(found, c.Expect >= 0) << c.Key << " op " << int(c.Op) << " first " << c.First;
      if (found) {
        EXPECT_EQ(Tree.ReferenceAt(path), IDValue(TRecordID(c.Expect, 0)))
            << c.Key << " op " << int(c.Op) << " first " << c.First;
      }
    }
    if (big) {
      EXPECT_GE(Tree.Depth(), 3);
    }
    TABSKeyPath path;
    EXPECT_TRUE(Tree.Find(nullptr, TRecordID(last, 0), path));  // nil key: every leaf is searched
    EXPECT_EQ(Tree.ReferenceAt(path), IDValue(TRecordID(last, 0)));
    EXPECT_FALSE(Tree.Find(nullptr, TRecordID(35, 0), path));
    // Key 30 exists, but with id 30. A deletion needs both to match and otherwise reports false.
    EXPECT_FALSE(Tree.Delete(Rec(30), TRecordID(31, 0)));
    EXPECT_EQ(Tree.Store.HeldCount(), 0);
  }
}

TEST_F(BTreeOps, IntegrityCheckFindsDamage) {
  for (int k = 0; k < 300; ++k) Add(k);
  ASSERT_NO_THROW(Tree.Check());
  int32_t leafNo, nodeNo;
  {
    TABSKeyPath path;
    // The leftmost path gives the root in item 0, an inner node in item 1 and the first leaf in
    // item 2.
    Tree.Root()->GetFirstPosition(0, path);
    ASSERT_EQ(path.Count, 3);
    nodeNo = path.Items[1].PageNo;
    leafNo = path.Items[2].PageNo;
  }
  struct TDamage {
    const char* Name;
    std::function<void(TABSBTreePage& Leaf, TABSBTreePage& Node)> Apply;
    int Code;
  };
  // Each damage breaks one rule and must be reported with its own code. The two key edits raise
  // entry 1 above the entry that follows it, in the leaf and in the node.
  const TDamage damages[] = {
      {"keys out of order", [](TABSBTreePage& l, TABSBTreePage&) { l.GetPKey(1)[1] = 0x7F; }, 20028},
      {"left link",
       [](TABSBTreePage&, TABSBTreePage& n) {
         // Child 1 is the leaf to the right of the damaged path's leaf, so its left link should
         // name that leaf.
         TABSBTreePagePtr c = n.GetIndexPage(0, n.ChildPageNo(1));
         c->SetLeftPageNo(999);
       },
       20033},
      {"right link", [](TABSBTreePage& l, TABSBTreePage&) { l.SetRightPageNo(999); }, 20034},
      {"separators out of order", [](TABSBTreePage&, TABSBTreePage& n) { n.GetPKey(1)[4] = 0x7F; }, 20029},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(d.Name);
    TABSBTreePagePtr leaf = Tree.Root()->GetIndexPage(0, leafNo);
    TABSBTreePagePtr node = Tree.Root()->GetIndexPage(0, nodeNo);
    std::vector<uint8_t> leafCopy(leaf->PageData(), leaf->PageData() + 256);
    std::vector<uint8_t> nodeCopy(node->PageData(), node->PageData() + 256);
    // The left link damage changes neither leaf nor node but the node's second child, so that page
    // is saved as well.
    std::vector<uint8_t> sibling;
    {
      TABSBTreePagePtr c = node->GetIndexPage(0, node->ChildPageNo(1));
      sibling.assign(c->PageData(), c->PageData() + 256);
    }
    d.Apply(*leaf, *node);
    EXPECT_EQ(NativeCode([&] { Tree.Check(); }), d.Code);
    std::memcpy(leaf->PageData(), leafCopy.data(), 256);
    // The node is restored before its child number is used to find the second leaf.
    std::memcpy(node->PageData(), nodeCopy.data(), 256);
    TABSBTreePagePtr c = node->GetIndexPage(0, node->ChildPageNo(1));
    std::memcpy(c->PageData(), sibling.data(), 256);
  }
  EXPECT_NO_THROW(Tree.Check());
}

TEST_F(BTreeOps, NodeOperationsOnLeafAndEmptyPage) {
  TABSKeyPath path;
  uint8_t key[5] = {}, ref[6] = {};
  // The root of an empty tree is a leaf, so operations meant for inner nodes are refused. Searches
  // and deletions on it simply report false.
  EXPECT_EQ(NativeCode([&] { Tree.Root()->InsertNodeEntry(0, key, ref, path); }), 20020);
  EXPECT_EQ(NativeCode([&] { Tree.Root()->DeleteNodeEntry(0, path, true); }), 20024);
  EXPECT_FALSE(Tree.Root()->GetFirstPosition(0, path));
  EXPECT_FALSE(Tree.FindByCondition(Rec(1), true, scNone, path));
  EXPECT_FALSE(Tree.Delete(Rec(1), TRecordID(1, 0)));
}

TEST_F(BTreeOps, FreeAllPages) {
  for (int k = 0; k < 300; ++k) Add(k);
  ASSERT_GT(Tree.Store.PageCount(), 10);
  // With true the root page survives and everything below it is freed; it is then set up as an
  // empty root before the next insertion. With false the root goes too and no page is left.
  Tree.Root()->FreeAllPages(0, true);
  EXPECT_EQ(Tree.Store.PageCount(), 1);
  Tree.Root()->InitAsRoot();
  Add(1);
  Tree.Root()->FreeAllPages(0, false);
  EXPECT_EQ(Tree.Store.PageCount(), 0);
  EXPECT_EQ(Tree.Store.HeldCount(), 0);
}

// Splits that fail at any of their page allocations, at any level, leave
// the tree exactly as before the insertion.
TEST(BTreeFailure, FailedInsertionsLeaveNoTrace) {
  TTestTable table({{u"k", bftSignedInt32, 0}});
  // A 128-byte page holds (128 - 18) / 11 = 10 leaf entries, so splits run through several levels
  // often.
  TTestTreeOn<TFailingStore> tree(table, {{u"k", 0, false, false}}, 128);
  std::mt19937 gen(5);
  // The map sorts by key and then by id, the order the tree has to keep. With 3000 records on 500
  // keys, many keys repeat and the id decides.
  std::map<std::pair<int32_t, uint64_t>, bool> ref;  // (key, id) in tree order
  int failures = 0;
  for (int32_t n = 0; n < 3000; ++n) {
    int32_t k = int32_t(gen() % 500);
    TRecordID id(n, 0);
    auto r = table.NewRecord();
    table.SetInt(r, 0, k);
    table.Store(id.Bytes, r);
    const int32_t pages = tree.Store.PageCount();
    // About half of the insertions are set to fail at their first to fourth page allocation, and 0
    // switches this off. An insertion that needs fewer pages than that succeeds.
    tree.Store.FailAt = gen() % 2 == 0 ? int(gen() % 4) + 1 : 0;
    try {
      tree.Insert(r, id);
    } catch (const EABSException& e) {
      ASSERT_EQ(e.NativeError(), 30015);
      ++failures;
      // Pages already allocated for the failed split must have been given back.
      ASSERT_EQ(tree.Store.PageCount(), pages) << "insert " << n;
      // Failing is switched off first, so the retry can allocate what it needs.
      tree.Store.FailAt = 0;
      tree.Insert(r, id);  // the same insertion succeeds afterwards
    }
    tree.Store.FailAt = 0;
    ref[{k, IDValue(id)}] = true;
    if (n % 50 == 0 || failures % 10 == 1) {
      std::vector<uint64_t> expect;
      for (auto& [key, v] : ref) expect.push_back(key.second);
      int empty = 0;
      ASSERT_EQ(tree.Walk(true, empty), expect) << "insert " << n;
      ASSERT_NO_THROW(tree.Check()) << "insert " << n;
      ASSERT_EQ(tree.Store.HeldCount(), 0);
    }
  }
  // Guards against a run in which hardly any split failed and the checks above proved little.
  EXPECT_GT(failures, 40);
  EXPECT_GE(tree.Depth(), 4);
}

TEST(BTreeFailure, FailedSplitLeavesPageAsItWas) {
  TTestTable table({{u"k", bftSignedInt32, 0}});
  TABSRecordKeyRef keyRef;
  std::vector<TABSKeyColumnDef> cols{{u"k", 0, false, false}};
  keyRef.Assign(cols, &table);
  keyRef.SetReferenceSize(6);
  TFailingStore store(256);
  int32_t rootNo;
  {
    // The scope drops the page pointer after set-up, so the held count later shows only what the
    // failed insertion left behind.
    TABSBTreePagePtr root = TABSBTreePage::AddIndexPage(&store, &keyRef, 0);
    root->InitAsRoot();
    rootNo = root->PageNo();
  }
  auto insert = [&](int32_t k) {
    auto r = table.NewRecord();
    table.SetInt(r, 0, k);
    TRecordID id(k, 0);
    table.Store(id.Bytes, r);
    TABSKeyBuffer key(keyRef.AllocShortKeyBuffer());
    keyRef.MakeShortKeyFromRecordBuffer(r.data(), key.get());
    TABSKeyPath path;
    // The root is fetched by number for each insertion and released at the end of the statement.
    TABSBTreePage::GetIndexPage(&store, &keyRef, 0, rootNo)->InsertLeafEntry(0, key.get(), id.Bytes, path);
  };
  // 21 entries fill the root without a split, so the next insertion is the first that needs a new
  // page.
  for (int k = 0; k < 21; ++k) insert(k);
  store.FailAdd = true;
  EXPECT_EQ(NativeCode([&] { insert(100); }), 30015);
  // Checked before the root is fetched below, which would itself count as held.
  EXPECT_EQ(store.HeldCount(), 0);
  TABSBTreePagePtr root = TABSBTreePage::GetIndexPage(&store, &keyRef, 0, rootNo);
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_EQ(root->EntryCount(), 21);
  TABSKeyPath path;
  EXPECT_NO_THROW(root->CheckIntegrity(0, path));
}

TEST(BTreeKeyPath, CompareAndPositions) {
  TABSKeyPath a, b, c;
  a.AddItem(1, 2, 5);
  a.AddItem(7, 0, 9);
  b.AddItem(1, 2, 5);
  b.AddItem(7, 3, 9);
  c.AddItem(1, 2, 5);
  EXPECT_EQ(CompareKeyPaths(a, b), -1);
  EXPECT_EQ(CompareKeyPaths(b, a), 1);
  EXPECT_EQ(CompareKeyPaths(a, a), 0);
  // Paths of different length cannot be ordered, nor can paths that name different pages at the
  // same level; each case has its own code.
  EXPECT_EQ(NativeCode([&] { CompareKeyPaths(a, c); }), 20051);
  b.Items[1].PageNo = 8;
  EXPECT_EQ(NativeCode([&] { CompareKeyPaths(a, b); }), 20052);

  // Each entry number plus one is a digit in base 9 + 1: entries 2 and 0 give 3 * 10 + 1 = 31. No
  // digit is 0, so the number of levels can be recovered too.
  EXPECT_EQ(GetBitmapRecNoByIndexPosition(a, 9), 31);
  TABSKeyPath filled;
  FillItemsByBitmapRecNo(filled, 31, 9);
  ASSERT_EQ(filled.Count, 2);
  EXPECT_EQ(filled.Items[0].EntryNo, 2);
  EXPECT_EQ(filled.Items[1].EntryNo, 0);
  // Page numbers are not part of the number, so a path rebuilt from it has -1 there.
  EXPECT_EQ(filled.Items[0].PageNo, -1);
  // Exact at depths where a single-precision power would round.
  TABSKeyPath deep;
  for (int i = 0; i < 5; ++i) deep.AddItem(i, 1000 + i, 2000);
  // In base 5000 the first digit alone is worth 1001 * 5000^4, about 6.3e17: it fits 64 bits but
  // is far beyond what a float holds exactly.
  int64_t n = GetBitmapRecNoByIndexPosition(deep, 4999);
  FillItemsByBitmapRecNo(filled, n, 4999);
  ASSERT_EQ(filled.Count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(filled.Items[i].EntryNo, 1000 + i);

  TABSKeyPath approx;
  approx.AddItem(1, 1, 4);
  approx.AddItem(2, 5, 10);
  // Each level narrows the share of the one above: 1/4 + (5/10) / 4 = 0.375. The result is a
  // fraction of 1, and an empty path gives 0.
  EXPECT_DOUBLE_EQ(GetApproxRecNoInPercents(approx), 0.375);
  EXPECT_DOUBLE_EQ(GetApproxRecNoInPercents(TABSKeyPath()), 0.0);

  TABSKeyPath full;
  // The path has a fixed capacity of MaxLevels; one item more throws instead of writing past it.
  for (int i = 0; i < TABSKeyPath::MaxLevels; ++i) full.AddItem(i, 0, 1);
  EXPECT_EQ(NativeCode([&] { full.AddItem(99, 0, 1); }), 20020);
}

}  // namespace
}  // namespace qd4::btree_test
