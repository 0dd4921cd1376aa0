// Rows and counts that queries and changes give, over memory and file
// databases, as SQLite gives them where the dialect shares the construct:
// ORDER BY names of output columns, set operations over columns of two
// types, comparisons with NULL through an index, concatenation with a NULL
// of no type, and the rows a change counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/tests/ABSSQLFixture.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct TCase {
  const char16_t* Q;
  TRows Rows;
};

struct SQLResultRowsTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};

  // Each query's rows against the case's, as multisets.
  void ExpectRows(const std::vector<TCase>& Cases, const std::string& Note = std::string()) {
    for (const TCase& c : Cases) EXPECT_EQ(Sql.Sorted(c.Q), optest::Sorted(c.Rows)) << U8(c.Q) << Note;
  }
};

// A bare ORDER BY name that an output column shows orders by that column,
// not by the input column of the same name, with DISTINCT or without.
TEST_P(SQLResultRowsTest, OrderByNameOfAnOutputColumnOrdersByThatColumn) {
  Sql.Exec(u"CREATE TABLE t (k INTEGER, s VARCHAR(5)); INSERT INTO t VALUES (1, 'c'), (5, 'a'), (3, 'b'), (3, 'b')");
  const std::vector<TCase> cases = {
      {u"SELECT DISTINCT 10 - k AS k FROM t ORDER BY k", {"5", "7", "9"}},
      {u"SELECT DISTINCT 10 - k AS k FROM t ORDER BY k DESC", {"9", "7", "5"}},
      {u"SELECT 10 - k AS k FROM t ORDER BY k", {"5", "7", "7", "9"}},
      {u"SELECT DISTINCT k + 0 AS s, s AS k FROM t ORDER BY k", {"5|a", "3|b", "1|c"}},
      {u"SELECT DISTINCT k + 0 AS s, s AS k FROM t ORDER BY s DESC", {"5|a", "3|b", "1|c"}},
      {u"SELECT DISTINCT 10 - k AS k FROM t ORDER BY t.k", {"9", "7", "5"}},
      {u"SELECT DISTINCT k, s FROM t ORDER BY s", {"5|a", "3|b", "1|c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Rows(c.Q), c.Rows) << U8(c.Q);
}

// A set operation's column has its left operand's type: the right values
// are compared as the column holds them, a fraction under an integer by its
// integer part, a number under a text as its text (whose order differs).
TEST_P(SQLResultRowsTest, SetOperationsCompareRightValuesAsTheColumnHoldsThem) {
  Sql.Exec(u"CREATE TABLE t1 (k INTEGER, s VARCHAR(5)); INSERT INTO t1 VALUES (1, '10'), (2, '9'), (3, '2'), (3, '2')");
  ExpectRows({
      {u"SELECT k FROM t1 INTERSECT SELECT k + 0.5 FROM t1", {"1", "2", "3"}},
      {u"SELECT k FROM t1 INTERSECT ALL SELECT k + 0.5 FROM t1", {"1", "2", "3", "3"}},
      {u"SELECT k FROM t1 EXCEPT SELECT k + 1.5 FROM t1 WHERE k < 3", {"1"}},
      {u"SELECT k FROM t1 EXCEPT ALL SELECT k + 0.25 FROM t1 WHERE k > 2 AND s = '2' AND k < 4", {"1", "2"}},
      {u"SELECT k FROM t1 UNION SELECT k + 0.5 FROM t1", {"1", "2", "3"}},
      {u"SELECT k FROM t1 INTERSECT SELECT AVG(k) FROM t1 WHERE k < 3", {"1"}},
      {u"SELECT s FROM t1 EXCEPT SELECT k + 8 FROM t1", {"2"}},
      {u"SELECT s FROM t1 INTERSECT SELECT k + 7 FROM t1", {"10", "9"}},
      {u"SELECT 1 FROM (SELECT k AS c FROM t1 INTERSECT SELECT AVG(k) FROM t1) d", {"1"}},
      {u"SELECT c FROM (SELECT k AS c FROM t1 INTERSECT SELECT k + 0.5 FROM t1) d WHERE c > 1", {"2", "3"}},
      {u"SELECT k FROM t1 EXCEPT SELECT s FROM t1", {"1", "3"}},
      {u"SELECT k FROM t1 EXCEPT SELECT 'x' FROM t1", {"1", "2", "3"}},
      {u"SELECT k FROM t1 INTERSECT SELECT 'x' FROM t1", {}},
  });
}

// A column compared with a NULL literal is the dialect's IS NULL; a
// subquery whose table an index bounds by that comparison finds the NULL
// rows as the whole table's scan does, in queries and in changes.
TEST_P(SQLResultRowsTest, ComparisonsWithNullThroughAnIndexFindTheNullRows) {
  for (const char16_t* index : {u"", u"CREATE INDEX ix ON t2 (v)", u"CREATE INDEX ix ON t2 (v, k DESC)"}) {
    Sql.Exec(
        u"CREATE TABLE t1 (id INTEGER, a VARCHAR(10)); INSERT INTO t1 VALUES (1, 'x'), (2, 'y');"
        u"CREATE TABLE t2 (id INTEGER, k VARCHAR(10), v INTEGER);"
        u"INSERT INTO t2 VALUES (1, 'a', NULL), (2, 'b', 6), (3, NULL, NULL)");
    if (*index) Sql.Exec(index);
    ExpectRows(
        {
            {u"SELECT k FROM t2 WHERE v = NULL", {"NULL", "a"}},
            {u"SELECT a FROM t1 WHERE EXISTS (SELECT 1 FROM t2 WHERE v = NULL)", {"x", "y"}},
            {u"SELECT a FROM t1 WHERE EXISTS (SELECT 1 FROM t2 q WHERE NULL = q.v AND q.id > 2)", {"x", "y"}},
            {u"SELECT (SELECT COUNT(*) FROM t2 WHERE v = NULL) FROM t1", {"2", "2"}},
            {u"SELECT (SELECT MAX(k) FROM t2 q WHERE NULL = q.v) FROM t1", {"a", "a"}},
            {u"SELECT a FROM t1 WHERE 'a' IN (SELECT k FROM t2 WHERE v = NULL)", {"x", "y"}},
            {u"SELECT a FROM t1 WHERE id IN (SELECT id FROM t2 WHERE v = NULL)", {"x"}},
            {u"SELECT a FROM t1 WHERE NOT EXISTS (SELECT 1 FROM t2 WHERE v = NULL)", {}},
            {u"SELECT a FROM t1 WHERE EXISTS (SELECT 1 FROM t2 WHERE v = 6)", {"x", "y"}},
        },
        " " + U8(index));
    EXPECT_EQ(Sql.Exec(u"UPDATE t1 SET a = 'z' WHERE EXISTS (SELECT 1 FROM t2 q WHERE q.v = NULL AND q.id = t1.id)"),
              1);
    EXPECT_EQ(Sql.Rows(u"SELECT id, a FROM t1 ORDER BY id"), TRows({"1|z", "2|y"})) << U8(index);
    EXPECT_EQ(Sql.Exec(u"DELETE FROM t1 WHERE EXISTS (SELECT 1 FROM t2 WHERE v = NULL)"), 2);
    EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t1"), TRows({"0"})) << U8(index);
    Sql.Exec(u"DROP TABLE t1; DROP TABLE t2");
  }
}

// Concatenation reads every operand as a text: after a NULL of no type (a
// CASE that gives NULL) a number gives its text, and the column is a text.
TEST_P(SQLResultRowsTest, ConcatenationGivesATextAfterAnUntypedNull) {
  Sql.Exec(u"CREATE TABLE t (k INTEGER, s VARCHAR(5)); INSERT INTO t VALUES (1, 'x')");
  const struct {
    const char16_t* E;
    const char* Value;
  } cases[] = {
      {u"CASE WHEN k = 2 THEN NULL END || 5", "5"},
      {u"CASE WHEN k = 2 THEN NULL END || (-2)", "-2"},
      {u"CASE WHEN k = 2 THEN NULL END || k", "1"},
      {u"5 || 6", "56"},
      {u"k || k", "11"},
      {u"CASE WHEN k = 2 THEN 'y' END || k", "1"},
      {u"s || CASE WHEN k = 2 THEN NULL END", "x"},
      {u"CASE WHEN k = 2 THEN NULL END || 7 || k", "71"},
      {u"CASE WHEN k = 2 THEN NULL END || NULL || 7", "7"},
      {u"s || NULL || 7", "x7"},
      {u"NULL || k", "1"},
      {u"k || NULL || s", "1x"},
  };
  for (const auto& c : cases) {
    const UnicodeString q = u"SELECT " + UnicodeString(c.E) + u" FROM t";
    ASSERT_EQ(Sql.Rows(q), TRows({c.Value})) << U8(q);
    const TABSSQLFieldDef d = Sql.P.ResultDataset()->VisibleFieldDef(0);
    EXPECT_TRUE(IsStringAdvancedFieldType(d.Type)) << U8(q) << " type " << int(d.Type);
  }
  EXPECT_EQ(Sql.Sorted(u"SELECT CASE WHEN k = 2 THEN NULL END || 5 FROM t UNION SELECT 'a' FROM t"),
            optest::Sorted({"5", "a"}));
  // Nothing but NULLs adds up to the empty text, which is NULL.
  EXPECT_EQ(Sql.Rows(u"SELECT CASE WHEN k = 2 THEN NULL END || NULL FROM t"), TRows({"NULL"}));
  EXPECT_EQ(Sql.Rows(u"SELECT NULL || NULL FROM t"), TRows({"NULL"}));
}

// Each output column is the expression written before its AS, when the
// aliases swap the source columns' names, with DISTINCT or without; ORDER
// BY names the output columns.
TEST_P(SQLResultRowsTest, AliasesThatSwapNamesGiveTheColumnsWrittenBeforeThem) {
  Sql.Exec(u"CREATE TABLE t (k INTEGER, s VARCHAR(5)); INSERT INTO t VALUES (1, 'c'), (3, 'b'), (3, 'b')");
  ExpectRows({
      {u"SELECT DISTINCT k AS s, s AS k FROM t", {"1|c", "3|b"}},
      {u"SELECT k AS s, s AS k FROM t", {"1|c", "3|b", "3|b"}},
      {u"SELECT DISTINCT x.k AS s, x.s AS k FROM t x", {"1|c", "3|b"}},
      {u"SELECT DISTINCT s AS k, k AS s, k FROM t", {"c|1|1", "b|3|3"}},
      {u"SELECT k AS s FROM t WHERE t.s = 'b'", {"3", "3"}},
  });
  const std::vector<TCase> ordered = {
      {u"SELECT DISTINCT k AS s, s AS k FROM t ORDER BY k", {"3|b", "1|c"}},
      {u"SELECT DISTINCT k AS s, s AS k FROM t ORDER BY s DESC", {"3|b", "1|c"}},
      {u"SELECT TOP 1 k AS s, s AS k FROM t ORDER BY k", {"3|b"}},
  };
  for (const auto& c : ordered) EXPECT_EQ(Sql.Rows(c.Q), c.Rows) << U8(c.Q);
}

// A qualified name binds to the nearest enclosing query with a table of
// that name or alias, also where the query around it reads its table
// through a filter: the innermost t1.b is the middle query's row.
TEST_P(SQLResultRowsTest, QualifiedNamesBindToTheNearestQueryOfThatName) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, a INTEGER, b VARCHAR(20), PRIMARY KEY (id));"
      u"CREATE TABLE t2 (id INTEGER, k VARCHAR(10)); CREATE TABLE t3 (id INTEGER, n INTEGER, p VARCHAR(20));"
      u"INSERT INTO t1 VALUES (4, 4, 'a'), (7, 1, 'abc'); INSERT INTO t2 VALUES (5, 'abc');"
      u"INSERT INTO t3 VALUES (9, 1, 'ca'), (10, 4, NULL), (11, 9, 'a')");
  ExpectRows({
      {u"SELECT (SELECT TOP 1 1 FROM t1 WHERE t1.a IN (SELECT LENGTH(t1.b) FROM t2 q) ORDER BY 1) FROM t1",
       {"NULL", "NULL"}},
      {u"SELECT (SELECT COUNT(*) FROM t1 WHERE t1.a IN (SELECT LENGTH(t1.b) + 3 FROM t2 q)) FROM t1", {"1", "1"}},
      {u"SELECT (SELECT TOP 1 1 FROM t1 x WHERE x.a IN (SELECT LENGTH(x.b) FROM t2 q) ORDER BY 1) FROM t1",
       {"NULL", "NULL"}},
      {u"SELECT (SELECT SUM(9) FROM t3 WHERE q.a + 8 IN (SELECT y.id FROM t3 x FULL JOIN t3 y ON 1 = 1 "
       u"WHERE y.n <> t3.n)) FROM t1 q",
       {"NULL", "18"}},
      {u"SELECT (SELECT SUM(9) FROM t3 WHERE q.id IN (SELECT t3.n + 3 FROM t3 y)) FROM t1 q", {"9", "9"}},
      {u"SELECT (SELECT MAX('a') FROM t3 WHERE t1.b NOT IN (SELECT t3.p FROM t3 y)) FROM t3 q, t1",
       {"a", "a", "a", "a", "a", "a"}},
  });
}

// An aggregate before IN (subquery) is the outer query's: the query is an
// aggregate one, with one row over an empty table, one per group.
TEST_P(SQLResultRowsTest, AnAggregateBeforeAnInSubqueryMakesTheQueryAnAggregate) {
  Sql.Exec(u"CREATE TABLE t1 (id INTEGER, a INTEGER); CREATE TABLE t2 (v INTEGER); INSERT INTO t2 VALUES (1), (3)");
  EXPECT_EQ(Sql.Rows(u"SELECT CASE WHEN MIN(a) IN (SELECT v FROM t2) THEN 4 END FROM t1"), TRows({"NULL"}));
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t1 WHERE a IN (SELECT v FROM t2)"), TRows({"0"}));
  Sql.Exec(u"INSERT INTO t1 VALUES (1, 1), (2, 5), (3, 1)");
  ExpectRows({
      {u"SELECT CASE WHEN MIN(a) IN (SELECT v FROM t2) THEN 4 END FROM t1", {"4"}},
      {u"SELECT CASE WHEN MAX(a) NOT IN (SELECT v FROM t2) THEN 4 END FROM t1", {"4"}},
      {u"SELECT id, CASE WHEN MIN(a) IN (SELECT v FROM t2) THEN 4 END FROM t1 GROUP BY id", {"1|4", "2|NULL", "3|4"}},
      {u"SELECT a, COUNT(*) FROM t1 GROUP BY a HAVING MAX(id) IN (SELECT v FROM t2)", {"1|2"}},
      {u"SELECT CASE WHEN a IN (SELECT v FROM t2) THEN 4 END FROM t1", {"4", "NULL", "4"}},
  });
}

// The outer block's WHERE over a grouped derived table tests the derived
// table's rows, with an outer join below the grouping too.
TEST_P(SQLResultRowsTest, AWhereOverAGroupedDerivedTableTestsItsRows) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, b INTEGER); CREATE TABLE t3 (id INTEGER, m INTEGER);"
      u"INSERT INTO t3 VALUES (9, 4), (10, 4), (11, 6); INSERT INTO t1 VALUES (1, 4)");
  ExpectRows({
      {u"SELECT 1 FROM (SELECT 1 AS c FROM t3 x LEFT JOIN t1 y ON 1 = 1 GROUP BY x.m) d WHERE 1 = 0", {}},
      {u"SELECT 1 FROM (SELECT 1 AS c FROM t1 y RIGHT JOIN t3 x ON 1 = 1 GROUP BY x.m) d WHERE 'b' LIKE 'a%'", {}},
      {u"SELECT 1 FROM (SELECT 1 AS c FROM t1 y FULL JOIN t3 x ON y.b = x.m GROUP BY x.m) d WHERE 1 = 0", {}},
      {u"SELECT c FROM (SELECT x.m AS c FROM t3 x LEFT JOIN t1 y ON y.b = x.m GROUP BY x.m) d WHERE 1 = 1", {"4", "6"}},
      {u"SELECT c FROM (SELECT x.m AS c FROM t3 x LEFT JOIN t1 y ON y.b = x.m GROUP BY x.m) d WHERE d.c > 5", {"6"}},
      {u"SELECT n FROM (SELECT x.m AS c, COUNT(y.id) AS n FROM t3 x LEFT JOIN t1 y ON y.b = x.m GROUP BY x.m) d "
       u"WHERE d.n = 0",
       {"0"}},
      {u"SELECT 1 FROM (SELECT 1 AS c FROM t3 x LEFT JOIN t1 y ON 1 = 1) d WHERE 1 = 0", {}},
  });
}

// A derived table over one aliased table with a WHERE of its own keeps
// that WHERE when the outer block adds a condition of the outer row.
TEST_P(SQLResultRowsTest, ADerivedTablesOwnWhereStandsBesideAnOuterCondition) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, a INTEGER, b VARCHAR(10)); CREATE TABLE t2 (k INTEGER, v VARCHAR(10), w INTEGER);"
      u"INSERT INTO t1 VALUES (5, NULL, 'c'), (6, 1, 'c'); INSERT INTO t2 VALUES (3, 'a', 9), (4, 'b', 8)");
  ExpectRows({
      {u"SELECT (SELECT COUNT(*) FROM (SELECT x.k FROM t2 x WHERE x.w = 9) d WHERE q.id = 5) FROM t1 q", {"0", "1"}},
      {u"SELECT q.id FROM t1 q WHERE q.b IN (SELECT 'c' FROM (SELECT x.k AS c1 FROM t2 x WHERE 'ab' >= x.v) d "
       u"WHERE q.a IS NULL)",
       {"5"}},
      {u"SELECT q.id FROM t1 q WHERE EXISTS (SELECT 1 FROM (SELECT x.k FROM t2 x WHERE x.w < 9) d WHERE d.k = q.id - "
       u"2)",
       {"6"}},
      {u"SELECT d.c FROM (SELECT x.k AS c FROM t2 x WHERE x.w = 8) d WHERE d.c > 1", {"4"}},
      {u"SELECT 1 FROM (SELECT e.c AS c FROM (SELECT x.k AS c FROM t2 x) e WHERE e.c IN (3)) d", {"1"}},
      {u"SELECT d.c FROM (SELECT e.c AS c FROM (SELECT k AS c FROM t2 WHERE w < 9) e WHERE e.c > 1) d WHERE d.c < 9",
       {"4"}},
  });
}

// A correlated subquery of a computed column reads a column of a join
// below the one it runs at; the block it stands in is built again for each
// row of its own outer query, and each build keeps that column.
TEST_P(SQLResultRowsTest, ASubqueryOfAComputedColumnReadsAJoinBuiltAgainPerOuterRow) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, a VARCHAR(10), b VARCHAR(20));"
      u"CREATE TABLE t2 (id INTEGER, k VARCHAR(10), v INTEGER, PRIMARY KEY (id));"
      u"INSERT INTO t1 VALUES (6, 'a', 'b'); INSERT INTO t2 VALUES (1, 'c', 9), (2, 'a', 3)");
  ExpectRows({
      {u"SELECT 1 FROM t2 q1 WHERE EXISTS (SELECT CASE WHEN EXISTS (SELECT y.b FROM t2 z) THEN q1.v END "
       u"FROM t2 x, t1 y, t1 w)",
       {"1", "1"}},
      {u"SELECT 1 FROM t2 q1 WHERE EXISTS (SELECT CASE WHEN EXISTS (SELECT y.b FROM t2 z, t1 u) THEN q1.v END "
       u"FROM t2 x, t1 y, t1 w)",
       {"1", "1"}},
      {u"SELECT q1.id, (SELECT MAX(CASE WHEN EXISTS (SELECT y.b FROM t2 z) THEN y.b || x.k END) "
       u"FROM t2 x, t1 y, t1 w WHERE x.id = q1.id) FROM t2 q1",
       {"1|bc", "2|ba"}},
  });
}

// The same for a correlated subquery of a WHERE given to such a join: the
// block is built again as the outer join reads its rows.
TEST_P(SQLResultRowsTest, ASubqueryOfAJoinsConditionReadsAJoinBuiltAgain) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, b VARCHAR(10), PRIMARY KEY (id));"
      u"CREATE TABLE t2 (id INTEGER, k VARCHAR(10), PRIMARY KEY (id));"
      u"INSERT INTO t1 VALUES (2, 'bab'); INSERT INTO t2 (k, id) VALUES ('b', 3), ('bab', 4), ('ab', 5)");
  ExpectRows({
      {u"SELECT q1.id FROM t2 q1 LEFT JOIN t2 q2 ON q2.id = q1.id + 1 WHERE 'bab' IN (SELECT x.b FROM t1 x, t2 y, "
       u"t2 z WHERE z.id IN (SELECT CASE WHEN u.id = 4 THEN x.id + 2 END FROM t2 u))",
       {"3", "4", "5"}},
      {u"SELECT q1.id FROM t2 q1 LEFT JOIN t2 q2 ON 1 = 1 WHERE 'a' IN (SELECT x.b FROM t1 x, t2 y, t2 z "
       u"WHERE z.id IN (SELECT x.id FROM t2 u))",
       {}},
  });
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLResultRowsTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
