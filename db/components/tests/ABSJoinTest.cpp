// The join operator over memory and file tables: every kind, with NULL keys
// and duplicate keys on both sides, merge and nested-loop joins, conditions,
// and a randomized comparison with a plain nested-loop join.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "db/components/tests/ABSOperatorFixture.h"
#include "db/sql/ABSAOJoin.h"

namespace qd4 {
namespace {

using namespace optest;

// Builds small join trees over two tables, runs them to the end and compares the rows, written as
// text with | between columns, with rows listed by hand or worked out in the test. The fixture
// makes tables L and R afresh for each test, in memory or in a file by the test parameter, and
// Join puts a join operator over a leaf for each. Tests that need other data create more tables in
// the same database and build the operator directly. Where both sides are sorted, only the content
// of the result is checked; unsorted comparisons check the order too.
struct JoinTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  void SetUp() override {
    const Variant n = Null();
    // Key 2 stands twice in both tables, key 4 once in each, 1 only here and 3 only in R, and both
    // have one NULL key. The expected rows below are counted from this data.
    CreateTable(Fx.Name(), u"L", {{u"id", aftInteger}, {u"lv", aftString, 10}},
                {{1, u"a"}, {2, u"b"}, {2, u"b2"}, {n, u"n"}, {4, u"d"}});
    CreateTable(Fx.Name(), u"R", {{u"id", aftInteger}, {u"rv", aftString, 10}},
                {{2, u"x"}, {2, u"y"}, {3, u"z"}, {n, u"m"}, {4, u"w"}});
  }
  // The caller owns the returned operator. The column lists are locals that end with this call,
  // while the tree runs later, so the operator cannot go on using their addresses. An empty Cond
  // means no condition.
  TABSAO* Join(TABSJoinType Type, bool Natural, std::initializer_list<const char16_t*> Left,
               std::initializer_list<const char16_t*> Right, const UnicodeString& Cond) {
    TABSFields f1 = Names(Left), f2 = Names(Right);
    return new TABSAOJoin(Leaf(Fx.Name(), u"L"), Leaf(Fx.Name(), u"R"), Type, Natural, &f1, &f2,
                          Cond.empty() ? nullptr : Condition(Cond));
  }
};

TEST_P(JoinTest, EveryKindWithNullAndDuplicateKeys) {
  // The two left rows with key 2 meet the two right ones, which gives four rows, and key 4 adds
  // one. The NULL keys do not match each other.
  const TRows inner = {"2|b|2|x", "2|b|2|y", "2|b2|2|x", "2|b2|2|y", "4|d|4|w"};
  auto plus = [](TRows a, const TRows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return Sorted(a);
  };
  const TRows leftOnly = {"1|a|NULL|NULL", "NULL|n|NULL|NULL"};
  const TRows rightOnly = {"NULL|NULL|3|z", "NULL|NULL|NULL|m"};
  // In the outer kinds the condition helps decide what matches and does not filter the finished
  // rows. With L.lv = 'b' in a right join, the pair for key 4 fails, so 4|w still appears, with
  // NULLs on its left. In the full join with R.rv <> 'x', the row x loses both its partners and
  // comes out alone once.
  struct Case {
    const char* What;
    TABSJoinType Type;
    bool Natural;
    std::initializer_list<const char16_t*> Left, Right;
    const char16_t* Cond;
    TRows Rows;
  } cases[] = {
      {"inner", ajtInner, false, {u"L.id"}, {u"R.id"}, u"", Sorted(inner)},
      {"inner, pair written right first", ajtInner, false, {u"R.id"}, {u"L.id"}, u"", Sorted(inner)},
      {"natural", ajtInner, true, {}, {}, u"", Sorted(inner)},
      {"left outer", ajtLeftOuter, false, {u"L.id"}, {u"R.id"}, u"", plus(inner, leftOnly)},
      {"right outer", ajtRightOuter, false, {u"L.id"}, {u"R.id"}, u"", plus(inner, rightOnly)},
      {"full outer", ajtFullOuter, false, {u"L.id"}, {u"R.id"}, u"", plus(plus(inner, leftOnly), rightOnly)},
      {"left outer with a condition",
       ajtLeftOuter,
       false,
       {u"L.id"},
       {u"R.id"},
       u"R.rv <> 'x'",
       Sorted({"2|b|2|y", "2|b2|2|y", "4|d|4|w", "1|a|NULL|NULL", "NULL|n|NULL|NULL"})},
      {"right outer with a condition",
       ajtRightOuter,
       false,
       {u"L.id"},
       {u"R.id"},
       u"L.lv = 'b'",
       Sorted({"2|b|2|x", "2|b|2|y", "NULL|NULL|4|w", "NULL|NULL|3|z", "NULL|NULL|NULL|m"})},
      {"full outer with a condition",
       ajtFullOuter,
       false,
       {u"L.id"},
       {u"R.id"},
       u"R.rv <> 'x'",
       Sorted({"2|b|2|y", "2|b2|2|y", "4|d|4|w", "1|a|NULL|NULL", "NULL|n|NULL|NULL", "NULL|NULL|2|x", "NULL|NULL|3|z",
               "NULL|NULL|NULL|m"})},
      {"nested loop, no equality",
       ajtInner,
       false,
       {},
       {},
       u"L.id + 1 = R.id",
       Sorted({"1|a|2|x", "1|a|2|y", "2|b|3|z", "2|b2|3|z"})},
      {"left nested loop keeps every left row",
       ajtLeftOuter,
       false,
       {},
       {},
       u"L.id > R.id",
       Sorted(
           {"1|a|NULL|NULL", "NULL|n|NULL|NULL", "4|d|2|x", "4|d|2|y", "4|d|3|z", "2|b|NULL|NULL", "2|b2|NULL|NULL"})},
      {"full nested loop",
       ajtFullOuter,
       false,
       {},
       {},
       u"L.id = R.id - 2",
       Sorted({"1|a|3|z", "2|b|4|w", "2|b2|4|w", "NULL|n|NULL|NULL", "4|d|NULL|NULL", "NULL|NULL|2|x", "NULL|NULL|2|y",
               "NULL|NULL|NULL|m"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TABSAO> j(Join(c.Type, c.Natural, c.Left, c.Right, c.Cond));
    // The expected rows are already sorted in the table of cases, so only the result is sorted
    // here.
    EXPECT_EQ(Sorted(RunAll(*j)), c.Rows);
  }
  // A cross join gives every pair, left-major.
  std::unique_ptr<TABSAO> cross(Join(ajtInner, false, {}, {}, u""));
  // An inner join with neither key columns nor a condition turns itself into a cross join.
  EXPECT_EQ(static_cast<TABSAOJoin*>(cross.get())->JoinType(), ajtCross);
  const TRows all = RunAll(*cross);
  // Five left rows times five right rows. Index 4 is the last pair of the first left row, and
  // index 5 begins the second left row.
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all[0], "1|a|2|x");
  EXPECT_EQ(all[4], "1|a|4|w");
  EXPECT_EQ(all[5], "2|b|2|x");
}

TEST_P(JoinTest, EmptyInputs) {
  CreateTable(Fx.Name(), u"E", {{u"id", aftInteger}, {u"ev", aftString, 10}}, {});
  for (TABSJoinType t : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
    TABSFields a = Names({u"E.id"}), b = Names({u"L.id"});
    std::unique_ptr<TABSAO> j(new TABSAOJoin(Leaf(Fx.Name(), u"E"), Leaf(Fx.Name(), u"L"), t, false, &a, &b, nullptr));
    // The empty table is on the left, so a row can come only from keeping unmatched right rows:
    // all five of L, the one with the NULL key included.
    const size_t expected = t == ajtRightOuter || t == ajtFullOuter ? 5 : 0;
    EXPECT_EQ(RunAll(*j).size(), expected) << int(t);
  }
  std::unique_ptr<TABSAO> cross(
      new TABSAOJoin(Leaf(Fx.Name(), u"L"), Leaf(Fx.Name(), u"E"), ajtCross, false, nullptr, nullptr, nullptr));
  EXPECT_TRUE(RunAll(*cross).empty());
}

TEST_P(JoinTest, ColumnsAndErrors) {
  // Left columns, then right ones; equal names made unique.
  std::unique_ptr<TABSAO> j(Join(ajtInner, false, {u"L.id"}, {u"R.id"}, u""));
  RunAll(*j);
  EXPECT_EQ(Header(*j->ResultDataset()), "id|lv|id_1|rv");

  // The join is only built here, not run, so these codes come from its constructor.
  auto make = [&](std::initializer_list<const char16_t*> l, std::initializer_list<const char16_t*> r) {
    return NativeCode([&] { std::unique_ptr<TABSAO> x(Join(ajtInner, false, l, r, u"")); });
  };
  EXPECT_EQ(make({u"L.id"}, {u"L.lv"}), 10334);    // both columns of one input
  // An unknown column gets a different code by its side: 10331 for the left list, 10332 for the
  // right one.
  EXPECT_EQ(make({u"L.nope"}, {u"R.id"}), 10331);  // no such column
  EXPECT_EQ(make({u"L.id"}, {u"R.nope"}), 10332);
  EXPECT_EQ(make({u"id"}, {u"R.id"}), 10331);  // a bare name of both inputs
  // The two lists pair up by position, so they must have the same length.
  EXPECT_EQ(make({u"L.id", u"L.lv"}, {u"R.id"}), 10330);
  // A condition's bare name that both inputs have is ambiguous.
  std::unique_ptr<TABSAO> amb(Join(ajtLeftOuter, false, {u"L.id"}, {u"R.id"}, u"id > 1"));
  // The join was built outside this check, so the ambiguous name is reported only when the tree
  // runs.
  EXPECT_EQ(NativeCode([&] { RunAll(*amb); }), 10404);
  // The key of an inner join (a natural one too) is one column.
  for (bool natural : {false, true}) {
    // The same bare name that is ambiguous in the outer join above is accepted here. Of the
    // matched keys 2 and 4, only 4 passes id > 3.
    std::unique_ptr<TABSAO> one(Join(ajtInner, natural, {u"L.id"}, {u"R.id"}, u"id > 3"));
    EXPECT_EQ(RunAll(*one), TRows{"4|d|4|w"});
  }
}

// Randomized tables with small key domains, NULL keys and many duplicates,
// against a plain nested loop; two key columns.  The last rounds have a wide
// key domain and a long right side, so that long runs of smaller inner keys
// lie between the outer keys (the inner index is searched then).
TEST_P(JoinTest, AgreesWithANestedLoop) {
  // A fixed seed gives the same tables on each run, so a failing round can be repeated. Adding or
  // moving a call of g() changes all the data drawn after it.
  std::mt19937 g(7);
  for (int round = 0; round < 6; ++round) {
    std::vector<TRow> lrows, rrows;
    // Rounds 0 to 3 draw keys from 0 to 3, rounds 4 and 5 from 0 to 59; about one key in five is
    // NULL. Either side can have no rows in the early rounds, while the late ones have 150 to 249
    // on the right.
    const uint32_t domain = round < 4 ? 4 : 60;
    auto key = [&]() -> Variant { return g() % 5 == 0 ? Null() : Variant(int32_t(g() % domain)); };
    const int nl = int(g() % 30), nr = round < 4 ? int(g() % 30) : 150 + int(g() % 100);
    // The third column numbers the rows, from 0 on the left and from 100 on the right, so rows
    // with equal keys can still be told apart in the result.
    for (int i = 0; i < nl; ++i) lrows.push_back({key(), key(), int32_t(i)});
    for (int i = 0; i < nr; ++i) rrows.push_back({key(), key(), int32_t(100 + i)});
    const UnicodeString a = u"A" + IntToStr(round), b = u"B" + IntToStr(round);
    CreateTable(Fx.Name(), a, {{u"k1", aftInteger}, {u"k2", aftInteger}, {u"av", aftInteger}}, lrows);
    CreateTable(Fx.Name(), b, {{u"k1", aftInteger}, {u"k2", aftInteger}, {u"bv", aftInteger}}, rrows);
    auto text = [](const Variant& v) { return v.IsNull() ? std::string("NULL") : std::to_string(v.AsInteger()); };
    // A null pointer stands for the missing side of an outer join and gives three NULLs.
    auto row = [&](const TRow* l, const TRow* r) {
      std::string s;
      for (int i = 0; i < 3; ++i) s += (i ? "|" : "") + (l ? text((*l)[size_t(i)]) : "NULL");
      for (int i = 0; i < 3; ++i) s += "|" + (r ? text((*r)[size_t(i)]) : "NULL");
      return s;
    };
    // ON a.k1 = b.k1 [AND a.k2 = b.k2] [AND a.av < b.bv - 90]: with one key
    // and without a condition, runs of equal keys follow each other.
    for (int form = 0; form < 3; ++form) {
      // Form 0 has two keys and the condition, form 1 two keys alone, form 2 one key alone.
      const bool withCond = form == 0, twoKeys = form != 2;
      // This must say the same as the key lists and the condition text given to the operator
      // below. A NULL key matches nothing. With the condition, left row 12 matches right row 103,
      // as 12 < 13, but not 102, as 12 < 12 is false.
      auto match = [&](const TRow& l, const TRow& r) {
        return !l[0].IsNull() && !r[0].IsNull() && l[0].AsInteger() == r[0].AsInteger() &&
               (!twoKeys || (!l[1].IsNull() && !r[1].IsNull() && l[1].AsInteger() == r[1].AsInteger())) &&
               (!withCond || l[2].AsInteger() < r[2].AsInteger() - 90);
      };
      for (TABSJoinType t : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
        TRows expected;
        // Marks the right rows that found a partner. The unmatched ones are known only after all
        // left rows have been tried, so they are added after the loop.
        std::vector<bool> rightUsed(rrows.size());
        for (const TRow& l : lrows) {
          bool any = false;
          for (size_t k = 0; k < rrows.size(); ++k)
            if (match(l, rrows[k])) {
              expected.push_back(row(&l, &rrows[k]));
              any = true;
              rightUsed[k] = true;
            }
          if (!any && (t == ajtLeftOuter || t == ajtFullOuter)) expected.push_back(row(&l, nullptr));
        }
        if (t == ajtRightOuter || t == ajtFullOuter)
          for (size_t k = 0; k < rrows.size(); ++k)
            if (!rightUsed[k]) expected.push_back(row(nullptr, &rrows[k]));
        TABSFields f1, f2;
        f1.Append(a, u"k1");
        f2.Append(b, u"k1");
        if (twoKeys) {
          f1.Append(a, u"k2");
          f2.Append(b, u"k2");
        }
        const UnicodeString cond = a + u".av < " + b + u".bv - 90";
        std::unique_ptr<TABSAO> j(new TABSAOJoin(Leaf(Fx.Name(), a), Leaf(Fx.Name(), b), t, false, &f1, &f2,
                                                 withCond ? Condition(cond) : nullptr));
        EXPECT_EQ(Sorted(RunAll(*j)), Sorted(expected)) << "round " << round << " kind " << int(t) << " form " << form;
      }
    }
  }
}

// Integer, date and time keys of one type on both sides are read from the
// records in place; the rows, in order, are those the values give
// (SetPlainMaterialization), and so are those of two integer types, which
// keep the values.
TEST_P(JoinTest, KeysReadInPlaceJoinAsTheirValues) {
  // Value turns a small number from 0 to 6 into a key of the kind's type.
  struct TKind {
    TABSAdvancedFieldType Left, Right;
    std::function<Variant(int)> Value;
  };
  // The values sit near the ends of the types or on both sides of zero, where a wrong width or
  // sign would show. Integer keys alternate: 0 gives 2147483647 and 1 gives -2147483647, whose
  // difference does not fit in 32 bits. The Largeint keys run from -9000000000 to 9000000000. With
  // x % 6, the numbers 0 and 6 give the same key.
  const std::vector<TKind> kinds = {
      {aftShortint, aftShortint, [](int x) { return Variant(static_cast<signed char>(x - 3)); }},
      {aftByte, aftByte, [](int x) { return Variant(static_cast<unsigned char>(250 + x % 6)); }},
      {aftSmallint, aftSmallint, [](int x) { return Variant(short(-32768 + x)); }},
      {aftWord, aftWord, [](int x) { return Variant(static_cast<unsigned short>(65530 + x % 6)); }},
      {aftInteger, aftInteger, [](int x) { return Variant(int(x % 2 ? -2147483647 - 1 + x : 2147483647 - x)); }},
      {aftCardinal, aftCardinal, [](int x) { return Variant(unsigned(4294967290u + unsigned(x % 6))); }},
      {aftLargeint, aftLargeint, [](int x) { return Variant((long long)(x - 3) * 3000000000LL); }},
      {aftDate, aftDate, [](int x) { return Variant(double(45000 + x)); }},
      {aftInteger, aftLargeint, [](int x) { return Variant(int(x - 3)); }},
  };
  std::mt19937 g(11);
  for (size_t n = 0; n < kinds.size(); ++n) {
    const TKind& kind = kinds[n];
    // About one key in six is NULL and the others have at most seven values, so 40 and 35 rows are
    // sure to hold duplicates.
    auto rows = [&](int Count) {
      std::vector<TRow> r;
      for (int i = 0; i < Count; ++i) r.push_back({g() % 6 == 0 ? Null() : kind.Value(int(g() % 7)), int32_t(i)});
      return r;
    };
    const UnicodeString a = u"KA" + IntToStr(int32_t(n)), b = u"KB" + IntToStr(int32_t(n));
    CreateTable(Fx.Name(), a, {{u"k", kind.Left}, {u"av", aftInteger}}, rows(40));
    CreateTable(Fx.Name(), b, {{u"k", kind.Right}, {u"bv", aftInteger}}, rows(35));
    for (TABSJoinType t : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
      TRows byValue;
      // The plain run must come first: it fills byValue, which the second run is compared with.
      // Neither side is sorted, so the order of the rows counts as well.
      for (bool plain : {true, false}) {
        TABSFields f1, f2;
        f1.Append(a, u"k");
        f2.Append(b, u"k");
        std::unique_ptr<TABSAO> j(new TABSAOJoin(Leaf(Fx.Name(), a), Leaf(Fx.Name(), b), t, false, &f1, &f2, nullptr));
        j->SetPlainMaterialization(plain);
        TRows got = RunAll(*j);
        if (plain) {
          // Without this check, two empty results would agree and the comparison would prove
          // nothing.
          EXPECT_FALSE(got.empty()) << "kind " << n << " join " << int(t);
          byValue = std::move(got);
        } else {
          EXPECT_EQ(got, byValue) << "kind " << n << " join " << int(t);
        }
      }
    }
  }
}

// Each test runs twice, with false for memory tables and true for file tables; the name printed
// for the run says which.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, JoinTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
