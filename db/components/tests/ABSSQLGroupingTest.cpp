// Groupings through SQL text over memory and file databases: a grouping
// that reads the projection computing its group columns as it streams, or
// a stored table in record order (finding the groups by their values),
// must give what the ordered copy of the projection, or the walk of an
// index on the group columns, gives, row for row and in order.
#include <gtest/gtest.h>

#include <cmath>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSAOGroupBy.h"
#include "db/sql/ABSSQLSelect.h"

namespace qd4 {
namespace {

using namespace sqltest;

// The header and the rows with their types, in result order.
TRows Outcome(TSQL& S, const UnicodeString& Q) { return OrderedOutcome(S, Q, true, false); }

struct SQLGroupingTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    // NULL dates, amounts and floats, equal floats -0 and 0, one month
    // across years, rows of a group far apart.
    Sql.Exec(
        u"CREATE TABLE t (id INTEGER, a INTEGER, d DATE, f DOUBLE, st INTEGER, name VARCHAR(10),"
        u" PRIMARY KEY (id));"
        u"INSERT INTO t VALUES (1, 5, CAST('2021-03-04' AS DATE), 0.5, 1, 'x'),"
        u" (2, 7, CAST('2020-03-31' AS DATE), -0.0, 2, 'y'), (3, NULL, CAST('2022-11-01' AS DATE), 0.0, 1, 'x'),"
        u" (4, 3, NULL, NULL, 3, NULL), (5, 12, CAST('2021-01-15' AS DATE), 1.5, 1, 'Y'),"
        u" (6, 7, CAST('2023-03-02' AS DATE), 0.0, 2, 'z'), (7, -4, CAST('2020-12-31' AS DATE), -0.0, NULL, 'x'),"
        u" (8, 0, NULL, 2.5, 1, 'w'), (9, 5, CAST('2021-11-30' AS DATE), 0.5, 2, 'x'),"
        u" (10, 9, CAST('2022-01-01' AS DATE), -1.5, 1, NULL)");
  }
  void TearDown() override {
    SQLGroupingStreamsProjections() = true;
    SQLGroupingStreamsTables() = true;
    SQLGroupingHoldsPlainNumbers() = true;
    SQLLargeTableBytes() = kDefaultTableBytes;
  }
  const int64_t kDefaultTableBytes = SQLLargeTableBytes();
};

// Each query with the grouping reading its projection as it streams (where
// that applies) and through the ordered copy of the projection.
TEST_P(SQLGroupingTest, StreamedProjectionGivesWhatTheOrderedCopyGives) {
  const char16_t* const queries[] = {
      // Read as the projection streams.
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY m",
      u"SELECT EXTRACT(YEAR FROM d) AS y, EXTRACT(MONTH FROM d) AS m, COUNT(*), SUM(a) FROM t GROUP BY y, m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, MIN(d), MAX(f), AVG(a) FROM t GROUP BY m",
      u"SELECT a - st * 3 AS r, COUNT(*), MIN(id) FROM t GROUP BY r",
      u"SELECT a / 2 AS h, COUNT(a) FROM t GROUP BY h",
      u"SELECT f * 2 AS g, COUNT(*), SUM(id) FROM t GROUP BY g",
      u"SELECT -f AS g, COUNT(*) FROM t GROUP BY g",
      u"SELECT CASE WHEN a > 5 THEN 1 ELSE 2.5 END AS c, COUNT(*) FROM t GROUP BY c",
      u"SELECT COALESCE(a, -1) AS c, SUM(st) FROM t GROUP BY c",
      u"SELECT st, EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY st, m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, st, COUNT(*) FROM t GROUP BY m, st",
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t WHERE a > 2 GROUP BY m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t WHERE st = 1 OR d IS NULL GROUP BY m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) AS n FROM t GROUP BY m ORDER BY n DESC, m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY m ORDER BY m DESC",
      u"SELECT TOP 2 EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(DISTINCT a), SUM(DISTINCT a), COUNT(DISTINCT st) FROM t GROUP BY m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, MAX(a) - MIN(a) AS spread, COUNT(*) * 2 FROM t GROUP BY m",
      u"SELECT id FROM t WHERE a IN (SELECT EXTRACT(MONTH FROM d) AS m FROM t GROUP BY m)",
      // The ordered copy either way: HAVING, DISTINCT rows, a text, ROWNUM,
      // an aggregate or output reading a computed column, a subquery.
      u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY m HAVING COUNT(*) > 1",
      u"SELECT EXTRACT(MONTH FROM d) AS m, SUM(a) FROM t GROUP BY m HAVING SUM(a) > 6 ORDER BY 2",
      u"SELECT DISTINCT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t GROUP BY m",
      u"SELECT UPPER(name) AS u, COUNT(*) FROM t GROUP BY u",
      u"SELECT ROWNUM / 3 AS r, COUNT(*), SUM(a) FROM t GROUP BY r",
      u"SELECT a - st * 3 AS r, SUM(a - st * 3), COUNT(*) FROM t GROUP BY r",
      u"SELECT EXTRACT(MONTH FROM d) AS m, m + 1, COUNT(*) FROM t GROUP BY m",
      u"SELECT a + (SELECT COUNT(*) FROM t) AS k, COUNT(*) FROM t GROUP BY k",
      u"SELECT EXTRACT(MONTH FROM d) AS m, (SELECT COUNT(*) FROM t) AS k FROM t GROUP BY m",
      u"SELECT EXTRACT(MONTH FROM d) AS m, SUM(a + (SELECT COUNT(*) FROM t)) FROM t GROUP BY m",
      u"SELECT id FROM t WHERE st IN (SELECT EXTRACT(MONTH FROM t2.d) AS m FROM t t2 WHERE t2.st = t.st GROUP BY m)",
      u"SELECT x.m, COUNT(*) FROM (SELECT EXTRACT(MONTH FROM d) AS m FROM t) x GROUP BY x.m",
      u"SELECT x.m + 1 AS m2, COUNT(*) FROM (SELECT EXTRACT(MONTH FROM d) AS m FROM t) x GROUP BY m2",
      u"SELECT x.r, COUNT(*) FROM (SELECT ROWNUM / 3 AS r, a FROM t) x GROUP BY x.r",
      u"SELECT x.k, SUM(x.c), COUNT(*) FROM (SELECT st AS k, CASE WHEN a > 5 THEN 1 ELSE 2.5 END AS c FROM t) x "
      u"GROUP BY x.k",
  };
  for (const char16_t* q : queries) {
    SQLGroupingStreamsProjections() = true;
    const TRows streamed = Outcome(Sql, q);
    SQLGroupingStreamsProjections() = false;
    const TRows copied = Outcome(Sql, q);
    EXPECT_EQ(streamed, copied) << U8(q);
    EXPECT_GE(streamed.size(), 2u) << U8(q) << ": " << streamed[0];  // a header and rows: no error
  }
  // A failure while the groups are read (a division by zero in the group
  // column, or in the filter under it) fails the statement either way.
  for (const char16_t* q : {u"SELECT a / (st - 1) AS q, COUNT(*) FROM t GROUP BY q",
                            u"SELECT EXTRACT(MONTH FROM d) AS m, COUNT(*) FROM t WHERE a / (st - 1) > 0 GROUP BY m"}) {
    SQLGroupingStreamsProjections() = true;
    EXPECT_EQ(Outcome(Sql, q), TRows({"error 30128"})) << U8(q);
    SQLGroupingStreamsProjections() = false;
    EXPECT_EQ(Outcome(Sql, q), TRows({"error 30128"})) << U8(q);
  }
}

// Each query with the grouping reading the table in record order (where
// that applies) and through an index on its group columns.
TEST_P(SQLGroupingTest, TableInRecordOrderGivesWhatTheIndexWalkGives) {
  // Rows of one group far apart in the table and out of key order.
  Sql.Exec(
      u"INSERT INTO t VALUES (20, 5, NULL, 0.25, 3, 'x'), (15, NULL, CAST('2021-03-04' AS DATE), -0.0, 2, 'y'),"
      u" (11, 7, CAST('2020-03-31' AS DATE), 4.5, NULL, 'z'), (30, -4, NULL, 0.0, 1, 'x')");
  SQLLargeTableBytes() = 0;  // a small table read as a large one is
  const char16_t* const queries[] = {
      // Read in record order.
      u"SELECT st, COUNT(*), SUM(a) FROM t GROUP BY st",
      u"SELECT a, COUNT(*), MIN(id), MAX(id), COUNT(a) FROM t GROUP BY a",
      u"SELECT d, COUNT(*), SUM(st), AVG(a) FROM t GROUP BY d",
      u"SELECT st, a, COUNT(*) FROM t GROUP BY st, a",
      u"SELECT a, st, COUNT(*) FROM t GROUP BY a, st",
      u"SELECT COUNT(*), st FROM t GROUP BY st",
      u"SELECT st, COUNT(*) * 2, MAX(a) - MIN(a) FROM t GROUP BY st",
      u"SELECT st, COUNT(DISTINCT a), SUM(DISTINCT a) FROM t GROUP BY st",
      u"SELECT st, COUNT(*) FROM t WHERE a > 2 GROUP BY st",
      u"SELECT st, COUNT(*), SUM(a) FROM t WHERE id BETWEEN 3 AND 20 GROUP BY st",
      u"SELECT st, COUNT(*) AS n FROM t GROUP BY st ORDER BY n DESC, st",
      u"SELECT st, COUNT(*) FROM t GROUP BY st ORDER BY st DESC",
      u"SELECT TOP 2 st, COUNT(*) FROM t GROUP BY st",
      u"SELECT id FROM t WHERE a IN (SELECT st FROM t GROUP BY st)",
      u"SELECT x.st, x.n FROM (SELECT st, COUNT(*) AS n FROM t GROUP BY st) x WHERE x.n > 1",
      // The index either way: floats, texts, HAVING, DISTINCT rows, an
      // aggregate of floats, a correlated subquery.
      u"SELECT f, COUNT(*) FROM t GROUP BY f",
      u"SELECT name, COUNT(*) FROM t GROUP BY name",
      u"SELECT st, COUNT(*) FROM t GROUP BY st HAVING COUNT(*) > 2",
      u"SELECT DISTINCT st, COUNT(*) FROM t GROUP BY st",
      u"SELECT st, SUM(f), MIN(f) FROM t GROUP BY st",
      u"SELECT st, (SELECT COUNT(*) FROM t) AS k FROM t GROUP BY st",
      u"SELECT id FROM t WHERE st IN (SELECT t2.st FROM t t2 WHERE t2.a = t.a GROUP BY t2.st)",
  };
  for (const char16_t* q : queries) {
    SQLGroupingStreamsTables() = true;
    const TRows streamed = Outcome(Sql, q);
    SQLGroupingStreamsTables() = false;
    const TRows indexed = Outcome(Sql, q);
    EXPECT_EQ(streamed, indexed) << U8(q);
    EXPECT_GE(streamed.size(), 2u) << U8(q) << ": " << streamed[0];
  }
  // A failure while the groups are read fails the statement either way.
  const char16_t* failing = u"SELECT st, COUNT(*) FROM t WHERE a / (st - 1) > 0 GROUP BY st";
  SQLGroupingStreamsTables() = true;
  EXPECT_EQ(Outcome(Sql, failing), TRows({"error 30128"}));
  SQLGroupingStreamsTables() = false;
  EXPECT_EQ(Outcome(Sql, failing), TRows({"error 30128"}));
}

// Each grouping by value with its groups held as plain numbers (where its
// aggregates allow) and with a copy of its aggregates per group: the same
// groups in the same order, values and types; NULL group values and
// arguments, sums that wrap, averages of negatives, dates, a join below.
TEST_P(SQLGroupingTest, GroupsAsPlainNumbersGiveWhatTheirAggregatesGive) {
  Sql.Exec(
      u"CREATE TABLE w (k INTEGER, big LARGEINT, s SMALLINT, d DATE, name VARCHAR(8));"
      u"CREATE TABLE e (k INTEGER, v INTEGER);"
      u"INSERT INTO w VALUES (1, 9223372036854775807, -3, CAST('2021-03-04' AS DATE), 'a'),"
      u" (1, 2, 5, NULL, NULL), (NULL, -9223372036854775807, NULL, CAST('1999-12-31' AS DATE), 'b'),"
      u" (2, NULL, NULL, NULL, NULL), (NULL, -5, -7, CAST('2000-01-01' AS DATE), 'c'),"
      u" (3, -1, -1, CAST('2020-02-29' AS DATE), 'd'), (2, NULL, -32768, NULL, 'e'), (1, 7, 32767, NULL, 'f')");
  SQLLargeTableBytes() = 0;  // every table read as a large one is
  const char16_t* const queries[] = {
      u"SELECT st, COUNT(*), SUM(a), MIN(a), MAX(a), AVG(a), COUNT(a) FROM t GROUP BY st",
      u"SELECT st, COUNT(name), COUNT(d) FROM t GROUP BY st",
      u"SELECT d, COUNT(*), MIN(id), MAX(id), SUM(st), AVG(st) FROM t GROUP BY d",
      u"SELECT st, a, COUNT(*), SUM(id) FROM t GROUP BY st, a",
      u"SELECT a FROM t GROUP BY a",
      u"SELECT k, COUNT(*), SUM(big), MIN(big), MAX(big), AVG(big), COUNT(big) FROM w GROUP BY k",
      u"SELECT k, SUM(s), MIN(s), MAX(s), AVG(s), MIN(d), MAX(d), COUNT(d), COUNT(name) FROM w GROUP BY k",
      u"SELECT s, COUNT(*), SUM(k) FROM w GROUP BY s",
      u"SELECT d, k, COUNT(*) FROM w GROUP BY d, k",
      u"SELECT st, SUM(f), MAX(name), COUNT(*) FROM t GROUP BY st",
      u"SELECT st, SUM(a) + 1, COUNT(DISTINCT a) FROM t GROUP BY st",
      u"SELECT k, COUNT(*), SUM(v) FROM e GROUP BY k",
      u"SELECT t.st, COUNT(*), SUM(w.s), MIN(w.d), AVG(t.a) FROM t JOIN w ON w.k = t.st GROUP BY t.st",
      u"SELECT w.s, COUNT(*), SUM(t.a) FROM t JOIN w ON w.k = t.st GROUP BY w.s",
      u"SELECT w.k, COUNT(t.id), MAX(t.a) FROM w LEFT JOIN t ON t.st = w.k GROUP BY w.k",
      u"SELECT w.s, COUNT(t.id), SUM(t.a), MAX(t.a), AVG(t.st) FROM w LEFT JOIN t ON t.st = w.k GROUP BY w.s",
      u"SELECT t.a, COUNT(*), MIN(w.s) FROM t LEFT JOIN w ON w.k = t.st GROUP BY t.a",
  };
  for (const char16_t* q : queries) {
    SQLGroupingHoldsPlainNumbers() = true;
    const TRows cells = Outcome(Sql, q);
    SQLGroupingHoldsPlainNumbers() = false;
    const TRows copies = Outcome(Sql, q);
    EXPECT_EQ(cells, copies) << U8(q);
    EXPECT_NE(cells[0].rfind("error", 0), 0u) << U8(q) << ": " << cells[0];
  }
  SQLGroupingHoldsPlainNumbers() = true;
  const uint64_t before = SQLGroupingCellWalks();
  Outcome(Sql, queries[0]);
  EXPECT_GT(SQLGroupingCellWalks(), before);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLGroupingTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
