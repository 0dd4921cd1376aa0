// Random inserts, deletes and finds on a B-tree checked against a reference
// container.  QD4_BTREE_OPS sets the number of operations per key kind
// (default 20000; the "slow" test runs 200000).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "db/core/ABSCompare.h"
#include "db/storage/tests/BTreeTestTable.h"

namespace qd4::btree_test {
namespace {

using TRecord = std::vector<uint8_t>;
using TKeyCompare = std::function<int(const TRecord&, const TRecord&)>;
using TKeyMaker = std::function<void(const TTestTable&, TRecord&, std::mt19937&)>;

// One kind of key to test. Columns tells the tree how to order entries and CompareKeys states the
// same order independently over whole records, so the two must change together: direction, case,
// place of NULLs.
struct TScenario {
  const char* Name;
  std::vector<TField> Fields;
  std::vector<TABSKeyColumnDef> Columns;
  TKeyMaker MakeKey;
  TKeyCompare CompareKeys;  // the order the tree must keep, ties aside
};

// Copies the bytes because fields start right after the NULL byte, at offsets such as 1 and 5,
// which are not aligned for an int32_t.
int32_t IntAt(const TRecord& r, int32_t Offset) {
  int32_t v;
  std::memcpy(&v, &r[size_t(Offset)], 4);
  return v;
}
// Compares instead of subtracting: INT32_MIN minus INT32_MAX would overflow.
int Cmp(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
// Bit f of the record's first byte marks field f as NULL; one byte covers fields 0 to 7.
bool IsNull(const TRecord& r, int f) { return (r[0] >> f) & 1; }

std::vector<TScenario> Scenarios() {
  std::vector<TScenario> s;
  s.push_back({"Integer",
               {{u"k", bftSignedInt32, 0}},
               {{u"k", 0, false, false}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) { t.SetInt(r, 0, int32_t(g() % 2000)); },
               [](const TRecord& a, const TRecord& b) { return Cmp(IntAt(a, 1), IntAt(b, 1)); }});
  // One integer part is compared in line by the search: NULL first, signs and both ends.
  s.push_back({"NullableSignedInteger",
               {{u"k", bftSignedInt32, 0}},
               {{u"k", 0, false, false}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) {
                 // One key in eight is NULL, one in eight comes from this list, the rest lie in
                 // -1000..1000.
                 static const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
                 const unsigned pick = g() % 8;
                 if (pick == 0) t.SetNull(r, 0);
                 else if (pick == 1) t.SetInt(r, 0, ends[g() % 7]);
                 else t.SetInt(r, 0, int32_t(g() % 2001) - 1000);
               },
               [](const TRecord& a, const TRecord& b) {
                 bool na = IsNull(a, 0), nb = IsNull(b, 0);
                 // Two NULLs tie, leaving the record ID to decide; a single NULL sorts before
                 // INT32_MIN too.
                 if (na || nb) return na == nb ? 0 : na ? -1 : 1;
                 return Cmp(IntAt(a, 1), IntAt(b, 1));
               }});
  s.push_back({"TruncatedString",
               {{u"s", bftChar, 11}},
               {{u"s", 6, false, false}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) {
                 // Texts run to 3 + 8 = 11 characters while the column indexes 6, so many differ
                 // only past the cut. CompareKeys still reads the full text: "preaaaa" and
                 // "preaaab" share "preaaa" but must keep their order.
                 std::string v = "pre";
                 for (unsigned n = g() % 9; n > 0; --n) v += char('a' + g() % 2);
                 t.SetText(r, 0, v);
               },
               [](const TRecord& a, const TRecord& b) {
                 return CompareValuesAsInt(&a[1], &b[1], bftChar, bftChar, false, false);
               }});
  s.push_back({"Descending",
               {{u"k", bftSignedInt32, 0}},
               {{u"k", 0, true, false}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) { t.SetInt(r, 0, int32_t(g() % 2001) - 1000); },
               [](const TRecord& a, const TRecord& b) { return -Cmp(IntAt(a, 1), IntAt(b, 1)); }});
  s.push_back({"NullableTwoParts",
               {{u"a", bftSignedInt32, 0}, {u"b", bftSignedInt32, 0}},
               {{u"a", 0, false, false}, {u"b", 0, false, false}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) {
                 if (g() % 4 == 0) t.SetNull(r, 0);
                 else t.SetInt(r, 0, int32_t(g() % 50));
                 t.SetInt(r, 1, int32_t(g() % 50));
               },
               [](const TRecord& a, const TRecord& b) {
                 bool na = IsNull(a, 0), nb = IsNull(b, 0);
                 // Only one NULL settles the order. With two, c stays 0 and b decides: (NULL, 3),
                 // (NULL, 7), (0, 0) is ascending.
                 if (na != nb) return na ? -1 : 1;
                 int c = na ? 0 : Cmp(IntAt(a, 1), IntAt(b, 1));
                 return c != 0 ? c : Cmp(IntAt(a, 5), IntAt(b, 5));
               }});
  s.push_back({"DescendingNoCaseTruncatedWithNulls",
               {{u"s", bftChar, 11}},
               {{u"s", 5, true, true}},
               [](const TTestTable& t, TRecord& r, std::mt19937& g) {
                 if (g() % 8 == 0) return t.SetNull(r, 0);
                 std::string v = "Pr";
                 for (unsigned n = g() % 9; n > 0; --n) v += "aAbB"[g() % 4];
                 t.SetText(r, 0, v);
               },
               [](const TRecord& a, const TRecord& b) {
                 // The minus reverses the whole result, so NULLs also move to the opposite end
                 // from an ascending key.
                 return -CompareValuesAsInt(&a[1], &b[1], bftChar, bftChar, IsNull(a, 0), IsNull(b, 0), -1, true);
               }});
  // Mostly ascending keys, as counters and dates come, with some that fall
  // below the last one or repeat it: inserts past the last entry of each
  // level, and the ones that are not.
  auto rising = [](int32_t Step) {
    // The counter is held by pointer because the lambdas get copied into std::function; all copies
    // made from one call of rising advance the same value.
    auto last = std::make_shared<int32_t>(0);
    return [last, Step](std::mt19937& g) {
      const unsigned k = g() % 8;
      // Five times in eight the key grows by 1, 1 + Step or 1 + 2 * Step: for Step 7 by 1, 8 or
      // 15. Draws 6 and 7 repeat the last key.
      if (k < 5) *last += 1 + int32_t(g() % 3) * Step;
      // The + 1 keeps the divisor above zero while the counter is still 0, and lets the last key
      // itself be drawn.
      if (k == 5) return int32_t(g() % uint32_t(*last + 1));
      return *last;
    };
  };
  s.push_back({"Rising",
               {{u"k", bftSignedInt32, 0}},
               {{u"k", 0, false, false}},
               [next = rising(1)](const TTestTable& t, TRecord& r, std::mt19937& g) { t.SetInt(r, 0, next(g)); },
               [](const TRecord& a, const TRecord& b) { return Cmp(IntAt(a, 1), IntAt(b, 1)); }});
  s.push_back({"RisingTruncatedString",
               {{u"s", bftChar, 11}},
               {{u"s", 6, false, false}},
               [next = rising(7)](const TTestTable& t, TRecord& r, std::mt19937& g) {
                 // Zero padding makes text order equal number order. The 6 indexed characters drop
                 // the last three digits: 1234 gives "p00001234", cut to "p00001", so 1000 to 1999
                 // tie in the index.
                 char b[16];
                 std::snprintf(b, sizeof b, "p%08d", int(next(g)));
                 t.SetText(r, 0, b);
               },
               [](const TRecord& a, const TRecord& b) {
                 return CompareValuesAsInt(&a[1], &b[1], bftChar, bftChar, false, false);
               }});
  return s;
}

struct TEntry {
  TRecord Record;
  int32_t PageNo;
  uint16_t ItemNo;
  TRecordID ID() const { return TRecordID(PageNo, ItemNo); }
};

// c is the entry's key compared with the probe's, in index order rather than by value. In the
// Descending scenario entry 9 against probe 5 gives -1 and so satisfies scLower.
bool Satisfies(int c, TABSSearchCondition op) {
  switch (op) {
    case scNone: return true;
    case scEqual: return c == 0;
    case scLower: return c < 0;
    case scGreater: return c > 0;
    case scLowerEqual: return c <= 0;
    case scGreaterEqual: return c >= 0;
  }
  return false;
}

// The parameter is an index into Scenarios(), so each test builds its own list and its rising
// counters start from 0.
class BTreeDifferential : public ::testing::TestWithParam<size_t> {};

TEST_P(BTreeDifferential, MatchesReferenceContainer) {
  const TScenario sc = Scenarios()[GetParam()];
  long ops = 20000;
  if (const char* env = std::getenv("QD4_BTREE_OPS")) ops = std::atol(env);
  // Fixed per scenario, so a failure repeats. Every draw from gen shifts all later ones, so an
  // added draw changes the whole run.
  const unsigned seed = 20261215u + unsigned(GetParam());
  SCOPED_TRACE(std::string(sc.Name) + " seed " + std::to_string(seed));
  std::mt19937 gen(seed);

  TTestTable table(sc.Fields);
  TTestTree tree(table, sc.Columns, 256);
  // Equal keys are ordered by record ID, page number signed and item number unsigned. Without this
  // tie-break the set would drop entries with duplicate keys.
  auto less = [&](const TEntry& a, const TEntry& b) {
    int c = sc.CompareKeys(a.Record, b.Record);
    if (c != 0) return c < 0;
    if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo;
    return a.ItemNo < b.ItemNo;
  };
  std::set<TEntry, decltype(less)> ref(less);
  std::vector<TEntry> live;  // the same entries, for picking one at random
  int32_t nextID = 0;
  auto newEntry = [&] {
    // IDs are never reused, so every entry is distinct. Pages start at -500 and reach 0 at nextID
    // 3500; items run from 7 to 54007, past the signed 16-bit range, which tests how the tree
    // compares both halves of an ID.
    TEntry e{table.NewRecord(), nextID / 7 - 500, uint16_t((nextID % 7) * 9000 + 7)};
    ++nextID;
    sc.MakeKey(table, e.Record, gen);
    return e;
  };
  // Compares the complete contents in both directions, not just the entries the last operations
  // touched. A failed ASSERT here leaves only this lambda, so the caller has to test
  // HasFatalFailure itself.
  auto verify = [&] {
    ASSERT_NO_THROW(tree.Check());
    std::vector<uint64_t> expect;
    for (const TEntry& e : ref) expect.push_back(IDValue(e.ID()));
    int empty = 0;
    ASSERT_EQ(tree.Walk(true, empty), expect);
    ASSERT_EQ(empty, 0);
    std::vector<uint64_t> back(expect.rbegin(), expect.rend());
    ASSERT_EQ(tree.Walk(false, empty), back);
    ASSERT_EQ(empty, 0);
    ASSERT_EQ(tree.Store.HeldCount(), 0);
  };

  for (long op = 0; op < ops; ++op) {
    // Of 100 operations about 45 insert and 27 delete an entry, so the tree gains some 18 entries
    // while splits and merges keep mixing. An empty tree always gets an insert, as the other
    // branches pick from live.
    unsigned kind = gen() % 100;
    if (kind < 45 || live.empty()) {
      TEntry e = newEntry();
      // The record is stored before the tree gets its ID, and erased only after the tree has let
      // go of it, so a lookup by ID during a key comparison can find it.
      table.Store(e.ID().Bytes, e.Record);
      tree.Insert(e.Record, e.ID());
      ref.insert(e);
      live.push_back(e);
    } else if (kind < 72) {
      size_t i = gen() % live.size();
      TEntry e = live[i];
      ASSERT_TRUE(tree.Delete(e.Record, e.ID())) << "op " << op;
      table.Erase(e.ID().Bytes);
      ref.erase(e);
      // The last entry fills the gap, which is cheap and harmless because the order of live does
      // not matter.
      live[i] = live.back();
      live.pop_back();
    } else if (kind < 75) {
      // The key may well equal one in the tree; only the new ID tells them apart, so Delete must
      // not remove a mere key match.
      TEntry e = newEntry();  // not in the tree
      table.Store(e.ID().Bytes, e.Record);
      ASSERT_FALSE(tree.Delete(e.Record, e.ID())) << "op " << op;
      table.Erase(e.ID().Bytes);
    } else if (kind < 88) {
      const TEntry& e = live[gen() % live.size()];
      TABSKeyPath path;
      // About one search in 50 passes no key and must find the entry by its ID alone.
      bool byKey = gen() % 50 != 0;
      ASSERT_TRUE(tree.Find(byKey ? &e.Record : nullptr, e.ID(), path)) << "op " << op;
      ASSERT_EQ(tree.ReferenceAt(path), IDValue(e.ID())) << "op " << op;
    } else {
      TEntry probe = newEntry();
      auto cond = TABSSearchCondition(gen() % 6);
      bool first = gen() % 2 == 0;
      const TEntry* expect = nullptr;
      if (first) {
        // A plain scan in index order gives the expected answer. With keys 3, 5, 5, 8, probe 5 and
        // scLowerEqual, first wants the 3 and last wants the second 5.
        for (const TEntry& e : ref)
          if (Satisfies(sc.CompareKeys(e.Record, probe.Record), cond)) {
            expect = &e;
            break;
          }
      } else {
        for (auto it = ref.rbegin(); it != ref.rend(); ++it)
          if (Satisfies(sc.CompareKeys(it->Record, probe.Record), cond)) {
            expect = &*it;
            break;
          }
      }
      TABSKeyPath path;
      bool found = tree.FindByCondition(probe.Record, first, cond, path);
      ASSERT_EQ(found, expect != nullptr) << "op " << op << " condition " << int(cond) << " first " << first;
      if (found) {
        ASSERT_EQ(tree.ReferenceAt(path), IDValue(expect->ID())) << "op " << op << " condition " << int(cond);
      }
    }
    if (op % 100 == 99) {
      verify();
      if (HasFatalFailure()) FAIL() << "after op " << op;
    }
  }
  verify();
  // Shows that the run reached several levels; this needs enough operations, so a very low
  // QD4_BTREE_OPS fails here.
  EXPECT_GT(tree.Depth(), 2);
  // Emptying the tree collapses it back into its root page.
  for (const TEntry& e : live) ASSERT_TRUE(tree.Delete(e.Record, e.ID()));
  ref.clear();
  verify();
  EXPECT_EQ(tree.Depth(), 0);
  // One page left means every page added by splits was given back to the store.
  EXPECT_EQ(tree.Store.PageCount(), 1);
  EXPECT_TRUE(tree.Root()->IsLeaf());
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, BTreeDifferential, ::testing::Range<size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return Scenarios()[i.param].Name; });

}  // namespace
}  // namespace qd4::btree_test
