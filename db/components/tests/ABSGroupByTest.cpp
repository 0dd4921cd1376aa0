// Grouping with HAVING over memory and file tables, empty and not, the
// COUNT(*) shortcut, aggregates with DISTINCT and in 64 bits, the select
// list's rules, and TOP over a grouped block.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/components/tests/ABSOperatorFixture.h"
#include "db/sql/ABSAOGroupBy.h"

namespace qd4 {
namespace {

using namespace optest;

struct GroupByTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  void SetUp() override {
    const Variant n = Null();
    const std::vector<TCol> cols = {{u"k", aftString, 10}, {u"n", aftInteger}, {u"m", aftInteger}};
    CreateTable(Fx.Name(), u"G", cols,
                {{u"a", 1, 10}, {u"b", 3, 30}, {u"a", 2, n}, {n, 4, 40}, {n, 5, n}, {u"a", 2, 10}, {u"c", 6, 60}});
    CreateTable(Fx.Name(), u"E", cols, {});
  }
  // SELECT <list> FROM Table [GROUP BY ...] [HAVING ...].
  TABSAO* Group(const char16_t* Table, std::initializer_list<const char16_t*> By, TABSSelectList List,
                const UnicodeString& Having = {}) {
    TABSFields by = Names(By);
    auto* g = new TABSAOGroupBy(Leaf(Fx.Name(), Table), &by, List);
    std::unique_ptr<TABSAO> owner(g);
    g->SetResultFields(List, false);
    if (!Having.empty()) g->SetFilter(Condition(Having));
    return owner.release();
  }
  static TABSSelectList List(std::initializer_list<const char16_t*> Columns,
                             std::initializer_list<std::pair<const char16_t*, const char16_t*>> Computed_) {
    TABSSelectList l = Select(Columns);
    for (const auto& [text, alias] : Computed_) l.push_back(Computed(text, alias));
    return l;
  }
};

TEST_P(GroupByTest, GroupsWithHavingOverEmptyAndNonEmptyInputs) {
  const auto aggregates = std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
      {u"COUNT(*)", u"c"}, {u"SUM(n)", u"s"}, {u"COUNT(m)", u"cm"}, {u"COUNT(DISTINCT m)", u"dm"}};
  struct Case {
    const char* What;
    const char16_t* Table;
    bool Grouped;
    const char16_t* Having;
    TRows Rows;
  } cases[] = {
      // NULL keys form one group; the single-row group at the end keeps its values.
      {"grouped", u"G", true, u"", {"NULL|2|9|1|1", "a|3|5|2|1", "b|1|3|1|1", "c|1|6|1|1"}},
      {"having", u"G", true, u"COUNT(*) > 1", {"NULL|2|9|1|1", "a|3|5|2|1"}},
      {"having on the group column", u"G", true, u"k = 'b' OR k IS NULL", {"NULL|2|9|1|1", "b|1|3|1|1"}},
      {"having none", u"G", true, u"SUM(n) > 100", {}},
      {"grouped, empty input", u"E", true, u"", {}},
      {"one group", u"G", false, u"", {"7|23|5|4"}},
      {"one group, empty input", u"E", false, u"", {"0|NULL|0|0"}},
      {"one group, empty input, having true", u"E", false, u"COUNT(*) = 0", {"0|NULL|0|0"}},
      {"one group, empty input, having false", u"E", false, u"COUNT(*) > 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TABSAO> g(c.Grouped ? Group(c.Table, {u"k"}, List({u"k"}, aggregates), c.Having)
                                        : Group(c.Table, {}, List({}, aggregates), c.Having));
    EXPECT_EQ(RunTree(*g), c.Rows);
  }
}

// Each group ends where its values change in the walk: two group columns,
// texts that differ only in case (the grouping index is case-sensitive, so
// they are groups of their own), NULLs in either column, runs of one row
// between longer ones, a last group of one row; through a filtered leaf and
// with HAVING on the group columns.  Checked against groups counted here.
TEST_P(GroupByTest, GroupsEndWhereTheirValuesChange) {
  const Variant n = Null();
  const Variant texts[] = {Variant(u"x"), Variant(u"X"), Variant(u"xy"), n, Variant(u"y")};
  const Variant numbers[] = {Variant(1), n, Variant(2)};
  std::vector<TRow> rows;
  for (int i = 0; i < 61; ++i) rows.push_back({texts[(i * 7 + i / 5) % 5], numbers[(i * i) % 3], i});
  CreateTable(Fx.Name(), u"C", {{u"k", aftString, 10}, {u"j", aftInteger}, {u"n", aftInteger}}, rows);
  struct Case {
    const char* What;
    int MinN;          // the leaf's filter: n >= MinN (0: none)
    bool HavingNulls;  // HAVING k IS NULL OR j IS NULL
  } cases[] = {{"whole", 0, false},
               {"filtered leaf", 9, false},
               {"having on the group columns", 0, true},
               {"filtered leaf and having", 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> groups;
    for (const TRow& r : rows) {
      const int v = r[2].AsInteger();
      if (v < c.MinN) continue;
      const std::string k = r[0].IsNull() ? "NULL" : UnicodeToUtf8(r[0].AsString());
      const std::string j = r[1].IsNull() ? "NULL" : std::to_string(r[1].AsInteger());
      if (c.HavingNulls && k != "NULL" && j != "NULL") continue;
      auto& g = groups[{k, j}];
      ++g.first;
      g.second += v;
    }
    TRows expected;
    for (const auto& [key, g] : groups)
      expected.push_back(key.first + "|" + key.second + "|" + std::to_string(g.first) + "|" + std::to_string(g.second));
    TABSFields by = Names({u"k", u"j"});
    TABSSelectList l = List({u"k", u"j"}, {{u"COUNT(*)", u"c"}, {u"SUM(n)", u"s"}});
    TABSAO* leaf = Leaf(Fx.Name(), u"C");
    if (c.MinN) leaf->SetFilter(Condition(u"n >= " + Utf8ToUnicode(std::to_string(c.MinN))));
    std::unique_ptr<TABSAO> g(new TABSAOGroupBy(leaf, &by, l));
    g->SetResultFields(l, false);
    if (c.HavingNulls) g->SetFilter(Condition(u"k IS NULL OR j IS NULL"));
    EXPECT_EQ(Sorted(RunTree(*g)), Sorted(expected));
  }
}

TEST_P(GroupByTest, CountAllIsTheRecordCount) {
  std::unique_ptr<TABSAO> g(Group(u"G", {}, List({}, {{u"COUNT(*)", u"a"}, {u"COUNT(*)", u"b"}})));
  EXPECT_EQ(RunTree(*g), TRows{"7|7"});
  // Through a filtered leaf: the count of the rows the filter lets through.
  TABSFields none;
  TABSSelectList l = List({}, {{u"COUNT(*)", u"c"}});
  TABSAO* leaf = Leaf(Fx.Name(), u"G");
  leaf->SetFilter(Condition(u"n > 2"));
  std::unique_ptr<TABSAO> f(new TABSAOGroupBy(leaf, &none, l));
  f->SetResultFields(l, false);
  EXPECT_EQ(RunTree(*f), TRows{"4"});
}

TEST_P(GroupByTest, AggregateTypesAndWideSums) {
  CreateTable(Fx.Name(), u"W", {{u"k", aftInteger}, {u"n", aftInteger}},
              {{1, 2147483647}, {1, 2147483647}, {2, 5}, {2, 5}, {2, 6}});
  std::unique_ptr<TABSAO> g(Group(
      u"W", {u"k"},
      List({u"k"}, {{u"SUM(n)", u"s"}, {u"SUM(DISTINCT n)", u"sd"}, {u"AVG(n)", u"a"}, {u"MAX(n) - MIN(n)", u"r"}})));
  EXPECT_EQ(RunTree(*g), (TRows{"1|4294967294|2147483647|2147483647|0", "2|16|11|5,33333333333333|1"}));
  TABSSQLTable& t = *g->ResultDataset();
  EXPECT_EQ(t.VisibleFieldDef(1).Type, aftLargeint);
  EXPECT_EQ(t.VisibleFieldDef(3).Type, aftDouble);
}

TEST_P(GroupByTest, SelectListRules) {
  // GROUP BY may name a select-list alias of a plain column.
  TABSSelectList aliased = List({u"k AS kk"}, {{u"COUNT(*)", u"c"}});
  std::unique_ptr<TABSAO> g(Group(u"G", {u"kk"}, std::move(aliased)));
  EXPECT_EQ(RunTree(*g), (TRows{"NULL|2", "a|3", "b|1", "c|1"}));
  EXPECT_EQ(Header(*g->ResultDataset()), "kk|c");
  auto code = [&](std::initializer_list<const char16_t*> by, TABSSelectList l) {
    return NativeCode([&] { std::unique_ptr<TABSAO> x(Group(u"G", by, std::move(l))); });
  };
  EXPECT_EQ(code({u"c"}, List({u"k"}, {{u"COUNT(*)", u"c"}})), 20245);  // the alias of an aggregate
  EXPECT_EQ(code({u"nope"}, List({u"k"}, {})), 20245);
  EXPECT_EQ(code({u"k"}, List({u"n"}, {})), 10342);                 // not grouped
  EXPECT_EQ(code({}, List({u"n"}, {{u"COUNT(*)", u"c"}})), 10342);  // no plain column without GROUP BY
  EXPECT_EQ(code({u"k"}, List({}, {{u"n + 1", u"x"}})), 20269);     // an ungrouped column in an expression
  EXPECT_EQ(code({u"k"}, List({u"k"}, {{u"SUM(n) + 1", u"x"}, {u"UPPER(k)", u"u"}})), 0);
}

TEST_P(GroupByTest, TopOverAGroupedBlockCountsGroupsAfterHaving) {
  std::unique_ptr<TABSAO> g(Group(u"G", {u"k"}, List({u"k"}, {{u"COUNT(*)", u"c"}}), u"COUNT(*) < 3"));
  auto top = std::make_unique<TABSAOSQLTopRowCount>(g.release());
  top->SetTopRowCount(2, 2);
  EXPECT_EQ(RunTree(*top), (TRows{"b|1", "c|1"}));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, GroupByTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
