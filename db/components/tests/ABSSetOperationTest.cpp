// UNION, INTERSECT and EXCEPT over memory and file tables, with and without
// ALL, by position and CORRESPONDING [BY]; NULL rows equal; the pairs a
// comparing operation cannot compare.
#include <gtest/gtest.h>

#include "db/components/tests/ABSOperatorFixture.h"
#include "db/sql/ABSAOUnion.h"

namespace qd4 {
namespace {

using namespace optest;

// The parameter picks the kind of database: false for memory, true for file. SetUp fills it before
// every test, so each test may add tables of its own.
struct SetOperationTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  void SetUp() override {
    const Variant n = Null();
    // S1 has (1, x) and (NULL, n) twice where S2 has them once, so the ALL forms give other counts
    // than the distinct ones.
    CreateTable(Fx.Name(), u"S1", {{u"a", aftInteger}, {u"s", aftString, 10}},
                {{1, u"x"}, {1, u"x"}, {2, u"y"}, {n, u"n"}, {n, u"n"}, {3, u"z"}});
    CreateTable(Fx.Name(), u"S2", {{u"a", aftInteger}, {u"s", aftString, 10}},
                {{1, u"x"}, {n, u"n"}, {4, u"w"}, {4, u"w"}});
    // S3 has the columns of S1 in another order and one more, so pairing by position and pairing
    // by name differ.
    CreateTable(Fx.Name(), u"S3", {{u"s", aftString, 10}, {u"a", aftInteger}, {u"extra", aftInteger}},
                {{u"x", 1, 9}, {u"q", 7, 9}});
    CreateTable(Fx.Name(), u"S4", {{u"a", aftInteger}, {u"s", aftString, 10}}, {{2, u"y"}});
    CreateTable(Fx.Name(), u"E", {{u"a", aftInteger}, {u"s", aftString, 10}}, {});
  }
  // The operation is returned unowned: callers put it in a unique_ptr or pass it as input to
  // another operation. A null by with corresponding set pairs all columns the two sides share.
  TABSAO* Op(TABSAO* l, TABSAO* r, TABSUnionType t, bool all, bool corresponding = false,
             const TABSFields* by = nullptr) {
    // The constructor is told whether to drop duplicates, the opposite of all.
    return new TABSAOUnion(l, r, t, nullptr, nullptr, corresponding, !all, by);
  }
  TABSAO* T(const char16_t* Name) { return Leaf(Fx.Name(), Name); }
};

TEST_P(SetOperationTest, EveryOperationWithAndWithoutAll) {
  // ALL works on counts per row. S1 has 1|x twice and S2 once: INTERSECT ALL keeps min(2, 1) = 1
  // and EXCEPT ALL keeps 2 - 1 = 1, while plain EXCEPT drops the row altogether. The other way
  // round, 1 - 2 leaves none.
  struct Case {
    const char* What;
    const char16_t *Left, *Right;
    TABSUnionType Type;
    bool All;
    // Lists written out directly follow text order, digits before NULL; the others go through
    // Sorted.
    TRows Rows;  // sorted
  } cases[] = {
      {"union", u"S1", u"S2", autUnion, false, {"1|x", "2|y", "3|z", "4|w", "NULL|n"}},
      {"union all", u"S1", u"S2", autUnion, true,
       Sorted({"1|x", "1|x", "2|y", "NULL|n", "NULL|n", "3|z", "1|x", "NULL|n", "4|w", "4|w"})},
      {"union of a table with itself", u"S1", u"S1", autUnion, false, {"1|x", "2|y", "3|z", "NULL|n"}},
      {"intersect", u"S1", u"S2", autIntersect, false, {"1|x", "NULL|n"}},
      {"intersect all: the smaller count", u"S1", u"S2", autIntersect, true, {"1|x", "NULL|n"}},
      {"intersect all of a table with itself", u"S1", u"S1", autIntersect, true,
       Sorted({"1|x", "1|x", "2|y", "NULL|n", "NULL|n", "3|z"})},
      {"except", u"S1", u"S2", autExcept, false, {"2|y", "3|z"}},
      {"except all: the surplus", u"S1", u"S2", autExcept, true, {"1|x", "2|y", "3|z", "NULL|n"}},
      {"except all, other way", u"S2", u"S1", autExcept, true, {"4|w", "4|w"}},
      {"except, other way", u"S2", u"S1", autExcept, false, {"4|w"}},
      {"intersect with an empty input", u"S1", u"E", autIntersect, false, {}},
      {"except an empty input", u"S1", u"E", autExcept, false, {"1|x", "2|y", "3|z", "NULL|n"}},
      {"union with an empty left input", u"E", u"S2", autUnion, false, {"1|x", "4|w", "NULL|n"}},
      {"union all with an empty left input", u"E", u"S2", autUnion, true, Sorted({"1|x", "NULL|n", "4|w", "4|w"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TABSAO> op(Op(T(c.Left), T(c.Right), c.Type, c.All));
    EXPECT_EQ(Sorted(RunTree(*op)), c.Rows);
    // The columns must be there even when no row comes out, as for the empty INTERSECT.
    EXPECT_EQ(Header(*op->ResultDataset()), "a|s");
  }
  // UNION ALL keeps the left rows first, in their order.
  std::unique_ptr<TABSAO> all(Op(T(u"S2"), T(u"S4"), autUnion, true));
  EXPECT_EQ(RunTree(*all), (TRows{"1|x", "NULL|n", "4|w", "4|w", "2|y"}));
  // A set operation over another one.
  std::unique_ptr<TABSAO> nested(Op(Op(T(u"S1"), T(u"S2"), autUnion, false), T(u"S4"), autExcept, false));
  // The inner union gives 1|x, 2|y, 3|z, 4|w and NULL|n; S4 then takes away 2|y.
  EXPECT_EQ(Sorted(RunTree(*nested)), (TRows{"1|x", "3|z", "4|w", "NULL|n"}));
}

// The comparing operations sorting their inputs in memory give the rows of
// the general path (inputs ordered by indexes, a unique index for DISTINCT)
// in the same order: over texts, floats (-0 and 0), dates, integers and
// NULLs, with and without ALL; a pair of two types takes the general path.
TEST_P(SetOperationTest, SortedInMemoryIsTheIndexedResult) {
  const Variant n = Null();
  const Variant d1 = Variant::FromDate(45000), d2 = Variant::FromDate(45002.25);
  const std::vector<TCol> cols = {
      {u"s", aftString, 10}, {u"d", aftDouble}, {u"t", aftDateTime}, {u"w", aftWideString, 8}};
  // The rows are nearly equal on purpose: x, X and "x " differ only by case or a trailing blank,
  // while 0.0 and -0.0 must count as the same value. The first and fourth rows are true
  // duplicates.
  CreateTable(Fx.Name(), u"M1", cols,
              {{u"x", 0.0, d1, u"ж"},
               {u"X", -0.0, d1, u"Ж"},
               {n, n, n, n},
               {u"x", 0.0, d1, u"ж"},
               {u"x ", 1.5, d2, u"ж "},
               {n, n, n, n},
               {u"y", -0.0, d2, u"ё"}});
  CreateTable(
      Fx.Name(), u"M2", cols,
      {{u"x", -0.0, d1, u"ж"}, {n, n, n, n}, {u"y", 0.0, d2, u"ё"}, {u"z", 2.5, d1, u"е"}, {u"z", 2.5, d1, u"е"}});
  // Column d is an integer here and a double in M1, which makes M1 with M3 the pair of two types.
  CreateTable(Fx.Name(), u"M3",
              {{u"s", aftString, 10}, {u"d", aftInteger}, {u"t", aftDateTime}, {u"w", aftWideString, 8}},
              {{u"x", 0, d1, u"ж"}, {u"y", 1, d2, u"ё"}});
  // Numbers first, so that they decide the order of the NULL rows.
  const std::vector<TCol> numbers = {{u"d", aftDouble}, {u"i", aftInteger}, {u"l", aftLargeint}};
  CreateTable(Fx.Name(), u"N1", numbers,
              {{n, 1, 5ll}, {0.0, n, 5ll}, {-0.0, 2, n}, {n, 1, 5ll}, {-1.5, 3, -7ll}, {2.5, n, n}, {n, n, n}});
  CreateTable(Fx.Name(), u"N2", numbers, {{n, 1, 5ll}, {0.0, 2, n}, {n, n, n}, {7.0, 0, 0ll}, {-1.5, 3, -7ll}});
  // One pair compared by number (its own sort): duplicates, NULLs, -0 and 0.
  CreateTable(Fx.Name(), u"C1", {{u"i", aftInteger}}, {{n}, {3}, {1}, {3}, {n}, {-2}, {0}});
  CreateTable(Fx.Name(), u"C2", {{u"i", aftInteger}}, {{1}, {n}, {5}, {-2}, {-2}});
  CreateTable(Fx.Name(), u"F1", {{u"d", aftDouble}}, {{0.0}, {-0.0}, {n}, {1.5}, {n}, {-1.0}});
  CreateTable(Fx.Name(), u"F2", {{u"d", aftDouble}}, {{-0.0}, {2.5}, {n}, {1.5}});
  // Most pairs run in both directions because EXCEPT depends on which side is left. A table
  // against itself covers the case where every row has a match.
  const std::pair<const char16_t*, const char16_t*> inputs[] = {
      {u"M1", u"M2"}, {u"M1", u"M1"}, {u"M1", u"M3"}, {u"N1", u"N2"}, {u"N2", u"N1"},
      {u"N1", u"N1"}, {u"C1", u"C2"}, {u"C2", u"C1"}, {u"F1", u"F2"}, {u"F2", u"F1"}};
  for (TABSUnionType t : {autUnion, autIntersect, autExcept})
    for (bool all : {false, true})
      for (const auto& [left, right] : inputs) {
        // UNION ALL compares no rows, so there is nothing to sort. The five remaining operations
        // run over ten pairs of inputs.
        if (t == autUnion && all) continue;
        TRows r[2];
        for (bool general : {false, true}) {
          std::unique_ptr<TABSAO> op(Op(T(left), T(right), t, all));
          // Must be set before the tree runs. True forces the general path, so r[0] holds the
          // in-memory result and r[1] the indexed one.
          op->SetPlainMaterialization(general);
          r[general] = RunTree(*op);
        }
        SCOPED_TRACE(std::to_string(int(t)) + (all ? " all " : " ") + UnicodeToUtf8(left) + " " + UnicodeToUtf8(right));
        // Compared without Sorted: the order of the rows has to agree too, not just their set.
        EXPECT_EQ(r[0], r[1]);
      }
  std::unique_ptr<TABSAO> u(Op(T(u"M1"), T(u"M2"), autUnion, false));
  // NULL, x, X, "x ", y and z: -0 is 0, and NULL rows are equal.
  EXPECT_EQ(RunTree(*u).size(), 6u);
}

TEST_P(SetOperationTest, CorrespondingPairsColumnsByName) {
  std::unique_ptr<TABSAO> byName(Op(T(u"S1"), T(u"S3"), autUnion, false, true));
  // Columns a and s are paired by name and extra is left out. S3 adds only 7|q, since its (x, 1)
  // is the 1|x of S1, and the result keeps the column order of the left side.
  EXPECT_EQ(Sorted(RunTree(*byName)), (TRows{"1|x", "2|y", "3|z", "7|q", "NULL|n"}));
  TABSFields by = Names({u"s"});
  // The list narrows the comparison to s, and x is the only text found in both tables.
  std::unique_ptr<TABSAO> byList(Op(T(u"S1"), T(u"S3"), autIntersect, false, true, &by));
  EXPECT_EQ(Sorted(RunTree(*byList)), (TRows{"x"}));
  EXPECT_EQ(Header(*byList->ResultDataset()), "s");

  // An empty list is not the same as no list: a null pointer means all shared columns, an empty
  // one is refused with 10337. A listed name that neither table has gives 10339. Both errors come
  // from building the operation, before any row is read.
  TABSFields empty, none = Names({u"nope"});
  EXPECT_EQ(NativeCode([&] { std::unique_ptr<TABSAO> x(Op(T(u"S1"), T(u"S3"), autUnion, false, true, &empty)); }),
            10337);
  EXPECT_EQ(NativeCode([&] { std::unique_ptr<TABSAO> x(Op(T(u"S1"), T(u"S3"), autUnion, false, true, &none)); }),
            10339);
}

TEST_P(SetOperationTest, PairsThatCannotBeCompared) {
  CreateTable(Fx.Name(), u"B1", {{u"a", aftInteger}, {u"b", aftBlob}}, {{1, u"one"}, {2, u"two"}});
  CreateTable(Fx.Name(), u"B2", {{u"a", aftInteger}, {u"b", aftBlob}}, {{3, u"three"}});
  // UNION ALL compares nothing: it keeps every pair, the BLOBs too.
  std::unique_ptr<TABSAO> all(Op(T(u"B1"), T(u"B2"), autUnion, true));
  EXPECT_EQ(RunTree(*all), (TRows{"1|one", "2|two", "3|three"}));
  for (TABSUnionType t : {autUnion, autIntersect, autExcept})
    for (bool a : {false, true}) {
      // Skipped because UNION ALL has just been shown to accept these tables.
      if (t == autUnion && a) continue;
      try {
        // Construction alone must raise, whatever the rows hold: it is the type of column b that
        // rules the pair out. The failure line after it is reached only when nothing was raised,
        // and prints the operation.
        std::unique_ptr<TABSAO> x(Op(T(u"B1"), T(u"B2"), t, a));
        ADD_FAILURE() << int(t);
      } catch (const EABSException& e) {
        EXPECT_EQ(e.NativeError(), 10333);
        EXPECT_NE(e.Message().find(u"cannot compare column b (BLOB)"), UnicodeString::npos)
            << UnicodeToUtf8(e.Message());
      }
    }
}

// Bool() runs every test twice, and the lambda makes Memory or File part of the test's name.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SetOperationTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
