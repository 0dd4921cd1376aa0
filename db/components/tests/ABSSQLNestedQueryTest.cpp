// Queries inside queries and over joins of joins, over memory and file
// databases: subqueries that read the outer row in their select list, over
// joins, at a row above a join of joins, or inside one over a join; derived
// set operations and TOPs read alone; a column repeated under DISTINCT; a
// condition above an outer join of a join; an ordering by position over a
// join; and the text functions over numbers and NULLs they compute.  Each
// answers as the plain reading of the query does.
#include <gtest/gtest.h>

#include "db/components/tests/ABSSQLFixture.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct NestedQueryTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(
        u"CREATE TABLE c (id INTEGER, name VARCHAR(10), PRIMARY KEY (id));"
        u"CREATE TABLE o (id INTEGER, cust INTEGER, amount INTEGER, PRIMARY KEY (id));"
        u"INSERT INTO c VALUES (1, 'ann'), (2, 'bob'), (3, NULL);"
        u"INSERT INTO o VALUES (10, 1, 5), (11, 1, 7), (12, 2, 3)");
  }

  struct TCase {
    const char16_t* Sql;
    TRows Rows;
  };
  void Check(std::initializer_list<TCase> Cases) {
    for (const TCase& c : Cases) {
      try {
        EXPECT_EQ(Sql.Rows(c.Sql), c.Rows) << U8(c.Sql);
      } catch (const Exception& e) {
        ADD_FAILURE() << U8(c.Sql) << ": " << U8(e.Message());
      }
    }
  }
};

// A column of the outer query named in a subquery's select list is the
// outer row's value, alone, in an expression with the subquery's own
// columns, under the subquery's grouping, or over its join.
TEST_P(NestedQueryTest, SubqueriesShowTheOuterRowsColumns) {
  Check({
      {u"SELECT id, (SELECT c.id FROM o WHERE o.id = 10) FROM c ORDER BY id", {"1|1", "2|2", "3|3"}},
      {u"SELECT id, (SELECT o.amount + c.id FROM o WHERE o.id = 11) FROM c ORDER BY id", {"1|8", "2|9", "3|10"}},
      {u"SELECT id, (SELECT c.name FROM o WHERE o.cust = c.id GROUP BY o.cust) FROM c ORDER BY id",
       {"1|ann", "2|bob", "3|NULL"}},
      {u"SELECT name FROM c WHERE EXISTS (SELECT c.id FROM o WHERE o.cust = c.id) ORDER BY 1", {"ann", "bob"}},
      {u"SELECT name FROM c WHERE EXISTS (SELECT c.id, c.id FROM o WHERE o.cust = c.id GROUP BY o.cust) ORDER BY 1",
       {"ann", "bob"}},
      {u"SELECT id FROM c WHERE id IN (SELECT c.id FROM o x INNER JOIN o y ON x.id = y.id) ORDER BY 1",
       {"1", "2", "3"}},
      // The join's key columns are no columns of the scalar subquery.
      {u"SELECT id, (SELECT MAX(x.amount) FROM o x, o y WHERE x.id = y.id AND x.cust = c.id) FROM c ORDER BY id",
       {"1|7", "2|3", "3|NULL"}},
  });
}

// GROUP BY a qualified column groups by that column, even where the select
// list shows an outer column of the same name: the outer value is no alias.
TEST_P(NestedQueryTest, GroupingByAQualifiedColumnBesideAnOuterOneOfItsName) {
  Check({
      {u"SELECT id FROM c WHERE 2 IN (SELECT c.id FROM o x GROUP BY x.id)", {"2"}},
      {u"SELECT id FROM c WHERE 1 IN (SELECT c.id FROM o x, o y GROUP BY y.id)", {"1"}},
  });
  EXPECT_EQ(Sql.Exec(u"DELETE FROM c WHERE 3 IN (SELECT c.id FROM o x, c y GROUP BY y.id)"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM c ORDER BY 1"), TRows({"1", "2"}));
}

// A derived table answers to its alias only: a table of the same name
// beside it is the one a qualified name reads.
TEST_P(NestedQueryTest, ADerivedTableHidesItsTables) {
  Check({
      {u"SELECT c.id FROM c INNER JOIN (SELECT 2 AS k FROM c) d ON c.id = d.k", {"2", "2", "2"}},
      {u"SELECT c.name FROM (SELECT id AS k FROM c) d INNER JOIN c ON d.k = c.id WHERE c.id < 3 ORDER BY 1",
       {"ann", "bob"}},
      {u"SELECT c.id, d.k FROM c LEFT JOIN (SELECT id AS k FROM c WHERE c.id > 1) d ON c.id = d.k ORDER BY 1",
       {"1|NULL", "2|2", "3|3"}},
  });
}

// A join reads a derived table by a column its query renamed, on either
// side, as it reads a table's own column.
TEST_P(NestedQueryTest, JoinsOnARenamedColumnOfADerivedTable) {
  Check({
      {u"SELECT d.k, c.name FROM (SELECT cust AS k FROM o) d INNER JOIN c ON d.k = c.id ORDER BY 1",
       {"1|ann", "1|ann", "2|bob"}},
      {u"SELECT c.id, d.k FROM c INNER JOIN (SELECT id AS k FROM c) d ON d.k = c.id ORDER BY 1", {"1|1", "2|2", "3|3"}},
      {u"SELECT 1 FROM (SELECT amount AS k FROM o) d INNER JOIN c ON d.k = c.id", {"1"}},
  });
  // The derived table the larger side, sought inside the join by its key.
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, a VARCHAR(10), b INTEGER, c VARCHAR(10));"
      u"CREATE TABLE t2 (id INTEGER, k INTEGER, v INTEGER);"
      u"INSERT INTO t1 VALUES (2, NULL, 1, 'cab');"
      u"INSERT INTO t2 VALUES (1, -2, 0);"
      u"INSERT INTO t2 (v, id) VALUES (1, 6), (8, NULL)");
  Check({
      {u"SELECT 1 FROM (SELECT q.k AS c1 FROM t2 q) x INNER JOIN t1 ON x.c1 = t1.id", {}},
      {u"SELECT x.c1, t1.c FROM (SELECT q.v + 1 AS c1 FROM t2 q) x INNER JOIN t1 ON x.c1 = t1.id", {"2|cab"}},
  });
}

// So does a subquery of a change, whose outer row is the record the change
// tests or sets.
TEST_P(NestedQueryTest, SubqueriesOfChangesShowTheRowsColumns) {
  EXPECT_EQ(Sql.Exec(u"DELETE FROM c WHERE (SELECT name FROM o WHERE o.id = 10) = 'bob'"), 1);
  EXPECT_EQ(Sql.Exec(u"UPDATE c SET name = (SELECT name || 'x' FROM o WHERE o.id = 10)"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT id, name FROM c ORDER BY id"), TRows({"1|annx", "3|x"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE c SET name = 'y' WHERE EXISTS (SELECT name, name FROM o WHERE c.id = 3 GROUP BY o.cust)"),
            1);
  EXPECT_EQ(Sql.Exec(u"DELETE FROM c WHERE EXISTS (SELECT DISTINCT name FROM o WHERE c.id > 1)"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT id, name FROM c"), TRows({"1|annx"}));
}

// A value's subquery over the changed table under an alias reads the
// changed row where it names the table, in WHERE and HAVING alike.
TEST_P(NestedQueryTest, UpdateValuesReadTheChangedRowBesideAnAliasOfItsTable) {
  EXPECT_EQ(Sql.Exec(u"UPDATE o SET amount = (SELECT COUNT(*) FROM o x WHERE x.cust = o.cust)"), 3);
  EXPECT_EQ(Sql.Rows(u"SELECT id, amount FROM o ORDER BY id"), TRows({"10|2", "11|2", "12|1"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE o SET amount = CASE WHEN EXISTS (SELECT 1 FROM o x GROUP BY x.cust HAVING o.id = 12) "
                     u"THEN 9 END"),
            3);
  EXPECT_EQ(Sql.Rows(u"SELECT id, amount FROM o ORDER BY id"), TRows({"10|NULL", "11|NULL", "12|9"}));
}

// A correlated subquery evaluated at a row of a join over a join reads the
// columns of the inner join's result, NULL-padded ones too.
TEST_P(NestedQueryTest, SubqueriesAboveAJoinOfJoinsReadItsColumns) {
  Check({
      {u"SELECT c.id, (SELECT 'q' FROM o WHERE o.id = 10 AND c.name = 'ann') FROM c, o x, o y "
       u"WHERE x.id = 10 AND y.id = 10 ORDER BY 1",
       {"1|q", "2|NULL", "3|NULL"}},
      {u"SELECT c.id FROM c, o x, o y WHERE EXISTS (SELECT 1 FROM o z WHERE z.cust = c.id AND z.amount = y.amount) "
       u"AND x.id = 10 ORDER BY 1",
       {"1", "1", "2"}},
      {u"SELECT c.id, (SELECT MIN(z.id) FROM o z WHERE z.cust = y.cust) FROM c LEFT JOIN o y ON y.cust = c.id, o x "
       u"WHERE x.id = 12 ORDER BY 1, 2",
       {"1|10", "1|10", "2|12", "3|NULL"}},
  });
}

// A subquery inside a subquery over a join reads the row of the join it
// tests, not that of the query around the join's (whose table has a
// column of that name too).
TEST_P(NestedQueryTest, SubqueriesInASubqueryOverAJoinReadTheJoinsRow) {
  Check({
      {u"SELECT k.id FROM c k WHERE EXISTS (SELECT 1 FROM o x, c y WHERE EXISTS (SELECT y.name FROM o z)) ORDER BY 1",
       {"1", "2", "3"}},
      {u"SELECT k.id, (SELECT MAX(x.id) FROM o x, c y WHERE y.id = k.id AND EXISTS (SELECT y.name FROM o z "
       u"WHERE z.cust = y.id)) FROM c k ORDER BY 1",
       {"1|12", "2|12", "3|NULL"}},
      // Above an outer join, at each row of the outermost query.
      {u"SELECT k.id FROM c k WHERE EXISTS (SELECT 1 FROM o x LEFT JOIN c y ON y.id = x.cust WHERE EXISTS "
       u"(SELECT 1 FROM o z WHERE y.name = 'bob')) ORDER BY 1",
       {"1", "2", "3"}},
      {u"SELECT k.id FROM o k WHERE EXISTS (SELECT 1 FROM o x LEFT JOIN c y ON y.id = x.cust WHERE EXISTS "
       u"(SELECT 1 FROM o z WHERE y.name = 'bob')) ORDER BY 1",
       {"10", "11", "12"}},
  });
}

// DISTINCT over a join of joins: a column named twice, whose repeated
// item's name is also the name of a hidden column of an input ("cust_1");
// a computed column, which reads a column of an input that the input does
// not show.
TEST_P(NestedQueryTest, DistinctOverAJoinOfJoins) {
  Check({
      {u"SELECT DISTINCT x.cust, x.cust FROM o x, o y, c z ORDER BY 1", {"1|1", "2|2"}},
      {u"SELECT DISTINCT x.id, x.id FROM c x INNER JOIN c y ON 1 = 1, o z WHERE x.id < 3 ORDER BY 1", {"1|1", "2|2"}},
      {u"SELECT DISTINCT x.cust, COALESCE(x.amount, 0) FROM o x, c y, c z ORDER BY 2", {"2|3", "1|5", "1|7"}},
  });
}

// The WHERE clause over a join inside an outer join tests the outer join's
// rows, those padded with NULLs too: it is no join condition of the inner
// join.
TEST_P(NestedQueryTest, ConditionsAboveAnOuterJoinTestItsPaddedRows) {
  Check({
      {u"SELECT c.id FROM o x INNER JOIN o y ON 1 = 1 RIGHT JOIN c ON c.id = x.cust WHERE x.id = y.id ORDER BY 1",
       {"1", "1", "2"}},
      {u"SELECT c.id, x.id FROM o x INNER JOIN o y ON 1 = 1 FULL JOIN c ON c.id = x.cust + 10 WHERE x.id = y.id "
       u"ORDER BY 2",
       {"NULL|10", "NULL|11", "NULL|12"}},
      {u"SELECT c.id FROM c LEFT JOIN (o x INNER JOIN o y ON 1 = 1) ON c.id = x.cust WHERE x.id = y.id ORDER BY 1",
       {"1", "1", "2"}},
  });
}

// ORDER BY a position orders by that column, though a column of the other
// side of a join has its name (the id of both), and the first key of a
// column decides its direction.
TEST_P(NestedQueryTest, OrderByAPositionOrdersByItsColumn) {
  Check({
      {u"SELECT c.id, o.id FROM c LEFT JOIN o ON o.cust = c.id ORDER BY 2", {"3|NULL", "1|10", "1|11", "2|12"}},
      {u"SELECT c.id, o.id FROM c LEFT JOIN o ON o.cust = c.id ORDER BY o.id", {"3|NULL", "1|10", "1|11", "2|12"}},
      {u"SELECT o.id, c.id FROM c LEFT JOIN o ON o.cust = c.id ORDER BY 1 DESC", {"12|2", "11|1", "10|1", "NULL|3"}},
      {u"SELECT DISTINCT o.id FROM c LEFT JOIN o ON o.cust = c.id ORDER BY 1 DESC", {"12", "11", "10", "NULL"}},
      // A key of a column ordered by already changes nothing, in either
      // direction.
      {u"SELECT id, id FROM c ORDER BY 2, 1 DESC", {"1|1", "2|2", "3|3"}},
      {u"SELECT x.id, x.id FROM c x, c y WHERE y.id = 1 ORDER BY 1 DESC, 2", {"3|3", "2|2", "1|1"}},
      {u"SELECT id, name FROM c ORDER BY id, ID DESC", {"1|ann", "2|bob", "3|NULL"}},
  });
}

// A derived set operation or TOP that is a block's only source gets the
// block's computed columns, DISTINCT and order.
TEST_P(NestedQueryTest, DerivedSetOperationsAndTopsTakeTheOuterBlocksWork) {
  Check({
      {u"SELECT 'x', d.v + 1 FROM (SELECT id AS v FROM c UNION SELECT cust FROM o) d ORDER BY 2",
       {"x|2", "x|3", "x|4"}},
      {u"SELECT DISTINCT 'x' FROM (SELECT id AS v FROM c UNION ALL SELECT cust FROM o) d", {"x"}},
      {u"SELECT 'x' FROM (SELECT id FROM c EXCEPT SELECT cust FROM o) d", {"x"}},
      {u"SELECT 1 AS k FROM (SELECT TOP 2 id AS v FROM c ORDER BY 1 DESC) d ORDER BY 1", {"1", "1"}},
      {u"SELECT d.v * 10 FROM (SELECT TOP 2 id AS v FROM c ORDER BY 1 DESC) d ORDER BY 1", {"20", "30"}},
      {u"SELECT DISTINCT 'x' FROM (SELECT TOP 2 id AS v FROM c ORDER BY 1) d", {"x"}},
  });
}

// A condition over a derived TOP's rows tests the rows of its window, as a
// join does, and one over a derived aggregate without groups tests its one
// row, which exists over no input rows too: neither goes below them.
TEST_P(NestedQueryTest, ConditionsOverADerivedTopOrAggregateTestItsRows) {
  Check({
      {u"SELECT d.id FROM (SELECT TOP 1 id FROM o ORDER BY id) d WHERE d.id > 10", {}},
      {u"SELECT d.id FROM (SELECT TOP 1 id FROM o ORDER BY id DESC) d WHERE d.id > 10", {"12"}},
      {u"SELECT d.id, c.id FROM (SELECT TOP 1 id FROM o ORDER BY id) d, c WHERE d.id > 10", {}},
      {u"SELECT d.id, c.id FROM (SELECT TOP 2 cust AS id FROM o ORDER BY id) d, c WHERE d.id = c.id ORDER BY 2",
       {"1|1", "1|1"}},
      // A join by keys reads the window of the TOP's own ordering.
      {u"SELECT d.id, k.name FROM (SELECT TOP 2 id FROM c ORDER BY 1 DESC) d INNER JOIN c k ON k.id = d.id ORDER BY 1",
       {"2|bob", "3|NULL"}},
      {u"SELECT d.v FROM (SELECT TOP 1 name AS v FROM c ORDER BY 1 DESC) d INNER JOIN c k ON k.name = d.v", {"bob"}},
      {u"SELECT 1 FROM (SELECT COUNT(*) AS n FROM o) d WHERE 1 = 0", {}},
      {u"SELECT d.n FROM (SELECT SUM(amount) AS n FROM o WHERE id > 99) d WHERE 1 = 0", {}},
      {u"SELECT id, (SELECT 1 FROM (SELECT SUM(amount) AS n FROM o) d WHERE c.id > 1) FROM c ORDER BY id",
       {"1|NULL", "2|1", "3|1"}},
  });
}

// COUNT(*) over a derived table counts its rows: one for an aggregate
// without groups, even over no rows, none when HAVING drops it.
TEST_P(NestedQueryTest, CountOfADerivedTableIsItsRowCount) {
  Check({
      {u"SELECT COUNT(*) FROM (SELECT COUNT(*) AS n FROM o) d", {"1"}},
      {u"SELECT COUNT(*) FROM (SELECT SUM(amount) AS n FROM o WHERE id > 99) d", {"1"}},
      {u"SELECT (SELECT COUNT(*) FROM (SELECT SUM(4) AS n FROM o WHERE o.cust = c.id) d) FROM c ORDER BY id",
       {"1", "1", "1"}},
      {u"SELECT COUNT(*) FROM (SELECT COUNT(*) AS n FROM o HAVING COUNT(*) > 5) d", {"0"}},
      {u"SELECT COUNT(*) FROM (SELECT TOP 2 id FROM o) d", {"2"}},
      {u"SELECT COUNT(*) FROM (SELECT cust FROM o UNION ALL SELECT id FROM c) d", {"6"}},
      {u"SELECT COUNT(*) FROM o", {"3"}},
  });
}

// A number in a concatenation is its text, however long, after a NULL text
// too; a NULL operand adds nothing, of || or of + over texts, first or
// last.  The other text functions read a number as its text too, and a
// text that is only ever NULL as a text.
TEST_P(NestedQueryTest, TextFunctionsReadNumbersAsTexts) {
  Check({
      {u"SELECT id, 'n' || (id), name || (12345678) FROM c ORDER BY id",
       {"1|n1|ann12345678", "2|n2|bob12345678", "3|n3|12345678"}},
      {u"SELECT ('cab' || (-2147483647)) FROM c WHERE id = 1", {"cab-2147483647"}},
      {u"SELECT id, (name + 'x'), ('x' + name), (CASE WHEN id = 1 THEN 'y' END + name) FROM c ORDER BY id",
       {"1|annx|xann|yann", "2|bobx|xbob|bob", "3|x|x|NULL"}},
      {u"SELECT SUBSTRING(id, 2, 1), UPPER(amount), LOWER((cust - 2)) FROM o WHERE id = 10", {"0|5|-1"}},
      {u"SELECT SUBSTRING(CASE WHEN id > 9 THEN NULL END, 2, 3), UPPER(CASE WHEN id > 9 THEN NULL END) FROM c "
       u"WHERE id = 1",
       {"NULL|NULL"}},
  });
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, NestedQueryTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
