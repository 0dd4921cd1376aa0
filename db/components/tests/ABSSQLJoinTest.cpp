// Joins through SQL text over memory and file databases: how a query's
// joins are planned and fed (a grouping that reads a join's rows as they
// come, in the join's order or by the groups' values) must give what the
// general path gives, row for row and in order.
#include <gtest/gtest.h>

#include <cmath>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSAOJoin.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "db/sql/ABSSQLSelect.h"

namespace qd4 {
namespace {

using namespace sqltest;

// The VALUES list of N rows, row K's values written by Row.
template <class F>
UnicodeString ValueList(int N, F Row) {
  UnicodeString s;
  for (int k = 0; k < N; ++k) s += (k ? u", (" : u"(") + Row(k) + u")";
  return s;
}

// The header, the rows in result order and whether the result is live.
TRows Outcome(TSQL& S, const UnicodeString& Q) { return OrderedOutcome(S, Q, false, true); }

struct SQLJoinTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    // Customers without orders, orders of no customer and of a NULL one,
    // runs of duplicate keys on both sides, equal floats -0 and 0.
    Sql.Exec(
        u"CREATE TABLE c (id INTEGER, tier INTEGER, f DOUBLE, name VARCHAR(10));"
        u"CREATE TABLE o (id INTEGER, cust INTEGER, amount INTEGER, st INTEGER, fv DOUBLE,"
        u" PRIMARY KEY (id), INDEX (cust));"
        u"CREATE TABLE i (oid INTEGER, qty INTEGER); CREATE TABLE p (k INTEGER, w INTEGER);"
        u"INSERT INTO c VALUES (1, 1, 0.5, 'a'), (2, 2, -0.0, 'b'), (3, 1, 0.0, 'c'), (4, NULL, NULL, 'd'),"
        u" (5, 2, 1.5, 'e'), (NULL, 1, 2.5, 'f'), (2, 3, 0.5, 'g');"
        u"INSERT INTO o VALUES (10, 1, 5, 1, 0.0), (11, 1, 7, 2, 0.5), (12, 2, 3, 1, -0.0), (13, NULL, 9, 1, 1.5),"
        u" (14, 3, 4, 2, NULL), (15, 3, 6, 1, 2.5), (16, 9, 8, 1, 0.5), (17, 2, NULL, 2, 0.0),"
        u" (18, 5, 2, 3, 7.5);"
        u"INSERT INTO i VALUES (10, 1), (10, 2), (11, 3), (12, 4), (13, 5), (15, 6), (15, 7), (15, 8), (99, 9),"
        u" (NULL, 10), (18, 11);"
        u"INSERT INTO p VALUES (1, 1), (2, 5), (2, 6), (4, 7), (NULL, 8), (11, 9), (6, 2)");
  }
  void TearDown() override {
    SQLGroupingStreamsJoins() = true;
    SQLReadsColumnsInPlace() = true;
    SQLJoinInputsWalkForwards() = true;
    SQLJoinReadsLargeTablesInRecordOrder() = true;
    SQLJoinHashesInnerTables() = true;
    SQLLargeTableBytes() = kDefaultLargeTableBytes;
  }
  const int64_t kDefaultLargeTableBytes = SQLLargeTableBytes();
};

// Each query through the paths that read the join's rows as they come (where
// they apply) and through the ordered copy of the join.
TEST_P(SQLJoinTest, GroupingOverAJoinGivesWhatTheOrderedCopyGives) {
  const char16_t* const queries[] = {
      // The grouping by the outer keys: read as the join gives them.
      u"SELECT c.id, COUNT(o.id), SUM(o.amount) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT o.cust, COUNT(*), MAX(c.tier) FROM c RIGHT JOIN o ON o.cust = c.id GROUP BY o.cust",
      u"SELECT c.id, COUNT(*), MIN(o.amount), AVG(o.amount) FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT o.cust, COUNT(*) FROM c JOIN o ON c.id = o.cust GROUP BY o.cust",
      u"SELECT c.id, COUNT(*) FROM c, o WHERE o.cust = c.id GROUP BY c.id",
      u"SELECT COUNT(*), SUM(o.amount) FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.id, MAX(o.amount) - MIN(o.amount) AS spread, COUNT(o.id) * 2 FROM c LEFT JOIN o ON o.cust = c.id "
      u"GROUP BY c.id",
      u"SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount > 3 AND c.tier < 3 GROUP BY c.id",
      u"SELECT c.id, COUNT(o.id) FROM c LEFT JOIN o ON o.cust = c.id AND o.amount > 4 GROUP BY c.id",
      u"SELECT c.id, c.tier, COUNT(*) FROM c JOIN o ON o.cust = c.id AND o.st = c.tier GROUP BY c.id, c.tier",
      u"SELECT c.id, COUNT(*) FROM c LEFT JOIN o ON o.cust = c.id AND o.st = c.tier GROUP BY c.id",
      u"SELECT c.f, COUNT(*), SUM(o.amount) FROM c LEFT JOIN o ON o.fv = c.f GROUP BY c.f",
      u"SELECT o.fv, COUNT(*) FROM c JOIN o ON o.fv = c.f GROUP BY o.fv",
      u"SELECT c.id, COUNT(*) AS n FROM c JOIN o ON o.cust = c.id GROUP BY c.id ORDER BY n DESC, c.id",
      u"SELECT TOP 2 c.id, COUNT(*) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY c.id ORDER BY c.id DESC",
      u"SELECT DISTINCT COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT o.id, SUM(i.qty), COUNT(*) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id GROUP BY o.id",
      u"SELECT o.id, COUNT(i.qty) FROM o LEFT JOIN i ON i.oid = o.id WHERE o.st = 1 GROUP BY o.id",
      u"SELECT x.id, COUNT(*) FROM (SELECT id FROM c WHERE tier > 1) x JOIN o ON o.cust = x.id GROUP BY x.id",
      // Groupings the join's order does not give: the groups found by their
      // values, NULL first, each showing its last row's values.
      u"SELECT o.cust, COUNT(*) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY o.cust",
      u"SELECT c.id, COUNT(*) FROM c FULL JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.tier, c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id AND o.st = c.tier GROUP BY c.tier, c.id",
      u"SELECT c.tier, COUNT(*), SUM(o.amount) FROM c JOIN o ON o.cust = c.id GROUP BY c.tier",
      u"SELECT c.tier, COUNT(o.id), MAX(o.amount) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY c.tier",
      u"SELECT o.st, c.tier, COUNT(*), MIN(c.id) FROM c FULL JOIN o ON o.cust = c.id GROUP BY o.st, c.tier",
      u"SELECT o.st, COUNT(DISTINCT o.cust), AVG(o.amount) FROM c RIGHT JOIN o ON o.cust = c.id GROUP BY o.st",
      u"SELECT o.fv, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY o.fv",
      u"SELECT c.f, SUM(o.amount) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY c.f",
      u"SELECT c.tier, COUNT(*) AS n FROM c JOIN o ON o.cust = c.id GROUP BY c.tier ORDER BY n DESC",
      u"SELECT TOP 1, 2 c.tier, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.tier",
      u"SELECT c.tier, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount > 1000 GROUP BY c.tier",
      u"SELECT c.tier, SUM(i.qty) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id WHERE o.st = 1 "
      u"GROUP BY c.tier",
      // A join over a join under groups found by value: the outer join
      // streams in its own order and each of its rows searches the inner
      // table's index (where the aggregates and group values are exact).
      u"SELECT c.tier, COUNT(*), SUM(i.qty) FROM c LEFT JOIN o ON o.cust = c.id LEFT JOIN i ON i.oid = o.id "
      u"GROUP BY c.tier",
      u"SELECT o.st, COUNT(i.qty), MIN(i.qty), MAX(c.id) FROM o JOIN c ON c.id = o.cust JOIN i ON i.oid = o.id "
      u"AND i.qty > 2 GROUP BY o.st",
      u"SELECT c.tier, COUNT(*), SUM(i.oid) FROM c JOIN o ON o.cust = c.id JOIN i ON i.qty = o.cust "
      u"GROUP BY c.tier",
      u"SELECT c.tier, o.st, COUNT(*), SUM(p.w) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id "
      u"JOIN p ON p.k = i.qty WHERE p.w > 1 GROUP BY c.tier, o.st",
      u"SELECT i.qty, COUNT(*), SUM(o.amount) FROM c JOIN o ON o.cust = c.id LEFT JOIN i ON i.oid = o.id "
      u"WHERE c.tier < 3 GROUP BY i.qty",
      u"SELECT c.tier, SUM(o.fv), COUNT(*) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id GROUP BY c.tier",
      u"SELECT c.f, COUNT(*) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id GROUP BY c.f",
      u"SELECT c.tier, COUNT(*) FROM c JOIN o ON o.cust = c.id RIGHT JOIN i ON i.oid = o.id GROUP BY c.tier",
      u"SELECT c.tier, COUNT(*) FROM c JOIN o ON o.cust = c.id JOIN i ON i.oid = o.id AND i.qty > c.tier "
      u"GROUP BY c.tier",
      u"SELECT c.id FROM c WHERE c.tier IN (SELECT COUNT(*) FROM o JOIN i ON i.oid = o.id GROUP BY o.st)",
      u"SELECT c.id FROM c WHERE c.id IN (SELECT o.cust FROM o JOIN i ON i.oid = o.id WHERE i.qty > c.tier "
      u"GROUP BY o.cust)",
      u"SELECT c.id FROM c WHERE 1 < (SELECT COUNT(*) FROM o JOIN i ON i.oid = o.id WHERE o.cust = c.id "
      u"GROUP BY o.cust)",
      u"SELECT c.id FROM c WHERE 2 IN (SELECT COUNT(*) FROM o JOIN i ON i.oid = o.id WHERE o.cust = c.id "
      u"GROUP BY o.id)",
      u"SELECT c.id, (SELECT MAX(o.amount) FROM o JOIN i ON i.oid = o.id WHERE o.cust = c.id) AS m FROM c",
      // Groupings whose output reads more of the join's row, or by a text:
      // the ordered copy either way.
      u"SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id HAVING COUNT(*) > 1",
      u"SELECT c.id + 1, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount > c.tier * 3 GROUP BY c.id",
      u"SELECT c.name, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.name",
      u"SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id, c.tier",
      u"SELECT c.id, SUM(o.amount) + c.id FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.id, o.id + 1 AS x, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id HAVING o.cust > 1",
      u"SELECT c.id, (SELECT COUNT(*) FROM i) AS k FROM c JOIN o ON o.cust = c.id GROUP BY c.id",
      u"SELECT c.tier, SUM(o.amount) + c.tier FROM c JOIN o ON o.cust = c.id GROUP BY c.tier",
      u"SELECT c.tier, SUM(o.amount + (SELECT COUNT(*) FROM i)) AS k FROM c JOIN o ON o.cust = c.id "
      u"GROUP BY c.tier",
  };
  for (const char16_t* q : queries) {
    SQLGroupingStreamsJoins() = true;
    const TRows streamed = Outcome(Sql, q);
    SQLGroupingStreamsJoins() = false;
    const TRows copied = Outcome(Sql, q);
    EXPECT_EQ(streamed, copied) << U8(q);
    EXPECT_GE(streamed.size(), 2u) << U8(q) << ": " << streamed[0];  // a header and whether live: no error
  }
}

// An inner input with long runs of keys that no outer row has: the merge
// join searches the inner index for the next outer key instead of walking
// the run.  The rows must be those of the same join by a condition that is
// no join key (a nested loop).
TEST_P(SQLJoinTest, SearchedInnerRunsGiveWhatANestedLoopGives) {
  const UnicodeString outer = ValueList(40, [](int k) {
    return IntToStr(k) + u", " + (k % 7 == 0 ? UnicodeString(u"NULL") : IntToStr(k * 5 % 97)) + u", " + IntToStr(k % 3);
  });
  const UnicodeString inner = ValueList(400, [](int k) {
    return (k % 11 == 0 ? UnicodeString(u"NULL") : IntToStr(k * 7 % 101)) + u", " + IntToStr(k % 5);
  });
  Sql.Exec(
      u"CREATE TABLE a (id INTEGER, k INTEGER, g INTEGER); CREATE TABLE b (k INTEGER, v INTEGER, INDEX (k));"
      u"INSERT INTO a VALUES " +
      outer + u"; INSERT INTO b VALUES " + inner);
  const std::pair<const char16_t*, const char16_t*> joins[] = {
      {u"a JOIN b ON b.k = a.k", u"a JOIN b ON b.k + 0 = a.k"},
      {u"a JOIN b ON b.k = a.k AND b.v > 1", u"a JOIN b ON b.k + 0 = a.k AND b.v > 1"},
      {u"a LEFT JOIN b ON b.k = a.k", u"a LEFT JOIN b ON b.k + 0 = a.k"},
      {u"b RIGHT JOIN a ON b.k = a.k", u"b RIGHT JOIN a ON b.k + 0 = a.k"},
      {u"a, b WHERE b.k = a.k AND b.v < 3 AND a.g = 1", u"a, b WHERE b.k + 0 = a.k AND b.v < 3 AND a.g = 1"},
  };
  for (const auto& [join, loop] : joins) {
    const UnicodeString q = UnicodeString(u"SELECT a.id, a.k, b.k, b.v FROM ") + join;
    const TRows want = Sql.Sorted(UnicodeString(u"SELECT a.id, a.k, b.k, b.v FROM ") + loop);
    EXPECT_EQ(Sql.Sorted(q), want) << U8(q);
    EXPECT_GT(want.size(), 20u) << U8(q);
  }
  // Keys of the integer types compared in place, negative and beyond 32
  // bits, and a pair of two types, which the general comparison takes.
  Sql.Exec(
      u"CREATE TABLE x (s SMALLINT, g LARGEINT, i INTEGER);"
      u"CREATE TABLE y (s SMALLINT, g LARGEINT, i INTEGER, INDEX (s), INDEX (g), INDEX (i));"
      u"INSERT INTO x VALUES (-3, -5000000000, -3), (0, 0, 0), (7, 5000000000, 7), (NULL, NULL, NULL),"
      u" (-32768, 9000000000000000000, -2147483647), (7, 5000000000, 7);"
      u"INSERT INTO y VALUES (-3, -5000000000, -3), (-3, -5000000000, -3), (7, 5000000000, 7), (NULL, NULL, NULL),"
      u" (-32768, 9000000000000000000, -2147483647), (1, 1, 1), (0, 5000000000, 0)");
  for (const char16_t* k : {u"s", u"g", u"i"}) {
    const UnicodeString col = k, key = u"y." + col + u" = x." + col;
    for (const char16_t* join : {u" JOIN ", u" LEFT JOIN "}) {
      const UnicodeString head = UnicodeString(u"SELECT x.s, x.g, y.s, y.g FROM x") + join + u"y ON ";
      EXPECT_EQ(Sql.Sorted(head + key), Sql.Sorted(head + u"y." + col + u" + 0 = x." + col)) << U8(head + key);
    }
  }
  EXPECT_EQ(Sql.Sorted(u"SELECT x.g, y.i FROM x JOIN y ON y.i = x.g"), TRows({"0|0"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT x.s, COUNT(*) FROM x JOIN y ON y.s = x.s GROUP BY x.s"),
            TRows({"-32768|1", "-3|2", "0|1", "7|2"}));
}

// A filtered input read in its key order walks its index testing the
// filter's bitmap by record id, the bitmap built in record order; the records
// lie in another order than the keys, with slots freed and taken again.  The
// same joins by a condition that is no key read the inputs in record order.
// The integer sums add in place.
TEST_P(SQLJoinTest, FilteredInputsWalkedByTheirBitmapGiveWhatANestedLoopGives) {
  const UnicodeString outer = ValueList(60, [](int k) {
    return IntToStr(k) + u", " + (k % 9 == 0 ? UnicodeString(u"NULL") : IntToStr(k * 7 % 41)) + u", " + IntToStr(k % 4);
  });
  const UnicodeString inner = ValueList(500, [](int k) {
    return (k % 13 == 0 ? UnicodeString(u"NULL") : IntToStr(k * 11 % 43)) + u", " + IntToStr(k % 5) + u", " +
           IntToStr(k % 7 == 0 ? -30000 : k * 60) + u", " + IntToStr(int64_t(k - 250) * 40000000);
  });
  Sql.Exec(
      u"CREATE TABLE a (id INTEGER, k INTEGER, g INTEGER, INDEX (k));"
      u"CREATE TABLE b (k INTEGER, v INTEGER, s SMALLINT, l LARGEINT, INDEX (k));"
      u"INSERT INTO a VALUES " +
      outer + u"; INSERT INTO b VALUES " + inner +
      u"; DELETE FROM b WHERE v = 2 AND k < 20; DELETE FROM a WHERE g = 3 AND k > 30;"
      u"INSERT INTO b VALUES (5, 1, 7, 9000000000), (40, 1, NULL, NULL), (5, 2, -1, -1);"
      u"INSERT INTO a VALUES (100, 5, 1), (101, 40, 2)");
  const std::pair<const char16_t*, const char16_t*> joins[] = {
      {u"a JOIN b ON b.k = a.k WHERE b.v = 1", u"a JOIN b ON b.k + 0 = a.k WHERE b.v = 1"},
      {u"a JOIN b ON b.k = a.k WHERE b.v = 1 AND a.g = 2", u"a JOIN b ON b.k + 0 = a.k WHERE b.v = 1 AND a.g = 2"},
      {u"a LEFT JOIN b ON b.k = a.k AND b.v > 2", u"a LEFT JOIN b ON b.k + 0 = a.k AND b.v > 2"},
      {u"a, b WHERE b.k = a.k AND b.v <> 3 AND a.g < 2", u"a, b WHERE b.k + 0 = a.k AND b.v <> 3 AND a.g < 2"},
  };
  for (const auto& [join, loop] : joins)
    for (const char16_t* cols : {u"a.id, a.k, b.k, b.v, b.s, b.l", u"a.g, SUM(b.s), SUM(b.l), SUM(b.v), COUNT(b.s)"}) {
      const UnicodeString tail = UnicodeString(cols).find(u"SUM") == UnicodeString::npos ? u"" : u" GROUP BY a.g";
      const UnicodeString q = UnicodeString(u"SELECT ") + cols + u" FROM " + join + tail;
      const TRows want = Sql.Sorted(UnicodeString(u"SELECT ") + cols + u" FROM " + loop + tail);
      EXPECT_EQ(Sql.Sorted(q), want) << U8(q);
      EXPECT_GE(want.size(), tail.empty() ? 10u : 1u) << U8(q);
    }
  // Sums of each integer type past 32 bits, with negative terms and NULLs.
  Sql.Exec(
      u"CREATE TABLE t (s SMALLINT, i INTEGER, l LARGEINT);"
      u"INSERT INTO t VALUES (32767, 2147483647, 5000000000), (32767, 2147483647, -7), (NULL, NULL, NULL),"
      u" (-2, -1, 2)");
  EXPECT_EQ(Sql.Sorted(u"SELECT SUM(s), SUM(i), SUM(l) FROM t"), TRows({"65532|4294967293|4999999995"}));
}

// Join keys, group values, COUNT and SUM read from the tables' records in
// place give what the reads through the links give, streamed and copied:
// outer rows with no match (COUNT and SUM of a padded side), NULL keys on
// either side, runs of duplicate keys, groups of one, rows deleted and
// added again, keys of SMALLINT, LARGEINT and DATE, sums past 32 bits.
TEST_P(SQLJoinTest, ColumnsReadInPlaceGiveWhatTheLinksGive) {
  const UnicodeString outer = ValueList(40, [](int k) {
    return (k % 11 == 5 ? UnicodeString(u"NULL") : IntToStr(k % 17 == 3 ? k - 1 : k)) + u", " + IntToStr(k - 20) +
           u", " + IntToStr(k % 3) + u", CAST('2021-0" + IntToStr(1 + k % 9) + u"-1" + IntToStr(k % 10) + u"' AS DATE)";
  });
  const UnicodeString inner = ValueList(300, [](int k) {
    return IntToStr(k) + u", " + (k % 19 == 0 ? UnicodeString(u"NULL") : IntToStr(k * 7 % 45)) + u", " +
           (k % 23 == 0 ? UnicodeString(u"NULL") : IntToStr(k % 2 ? 32000 : -31000)) + u", " +
           IntToStr(int64_t(k - 150) * 70000000) + u", " + IntToStr(k % 45 - 20);
  });
  Sql.Exec(
      u"CREATE TABLE a (id SMALLINT, n LARGEINT, g INTEGER, d DATE, INDEX (id), INDEX (n), INDEX (d));"
      u"CREATE TABLE b (id INTEGER, k SMALLINT, s SMALLINT, l LARGEINT, n LARGEINT, PRIMARY KEY (id),"
      u" INDEX (k), INDEX (n));"
      u"INSERT INTO a VALUES " +
      outer + u"; INSERT INTO b VALUES " + inner +
      u"; DELETE FROM b WHERE s = 32000 AND k < 12; DELETE FROM a WHERE g = 2 AND id > 25;"
      u"INSERT INTO b VALUES (1001, 3, 5, 9000000000, -3), (1002, 33, NULL, NULL, 40), (1003, NULL, 1, 1, 1);"
      u"INSERT INTO a VALUES (26, 30, 2, CAST('2021-01-10' AS DATE)), (500, 500, 1, NULL)");
  const char16_t* const queries[] = {
      u"SELECT a.id, COUNT(b.id), COUNT(b.s), SUM(b.s), SUM(b.l) FROM a LEFT JOIN b ON b.k = a.id GROUP BY a.id",
      u"SELECT a.id, COUNT(*), SUM(b.l) FROM a JOIN b ON b.k = a.id GROUP BY a.id",
      u"SELECT b.k, COUNT(a.g), SUM(a.n) FROM a RIGHT JOIN b ON b.k = a.id GROUP BY b.k",
      u"SELECT a.n, COUNT(b.id), SUM(b.s) FROM a LEFT JOIN b ON b.n = a.n GROUP BY a.n",
      u"SELECT a.d, COUNT(b.id), SUM(b.n) FROM a LEFT JOIN b ON b.k = a.id GROUP BY a.d",
      u"SELECT a.g, COUNT(b.l), SUM(b.l), SUM(b.s) FROM a LEFT JOIN b ON b.k = a.id AND b.s > 0 GROUP BY a.g",
      u"SELECT a.id, a.g, COUNT(b.id) FROM a LEFT JOIN b ON b.k = a.id AND b.n = a.n GROUP BY a.id, a.g",
      u"SELECT a.id, b.id, b.s, b.l FROM a LEFT JOIN b ON b.k = a.id",
      u"SELECT a.id, b.id FROM a FULL JOIN b ON b.k = a.id",
      u"SELECT x.id, COUNT(b.id), SUM(b.l) FROM a x LEFT JOIN b ON b.k = x.id LEFT JOIN a y ON y.n = b.n "
      u"GROUP BY x.id",
      u"SELECT x.g, COUNT(y.id), SUM(y.n) FROM a x LEFT JOIN b ON b.k = x.id LEFT JOIN a y ON y.n = b.n GROUP BY x.g",
      u"SELECT COUNT(b.s), SUM(b.s), SUM(b.l) FROM a LEFT JOIN b ON b.k = a.id",
      u"SELECT COUNT(DISTINCT b.s), SUM(DISTINCT b.s) FROM a JOIN b ON b.k = a.id GROUP BY a.id",
  };
  for (const char16_t* q : queries) {
    const TRows inPlace = Outcome(Sql, q);
    SQLReadsColumnsInPlace() = false;
    const TRows linked = Outcome(Sql, q);
    SQLGroupingStreamsJoins() = false;
    const TRows copied = Outcome(Sql, q);
    SQLReadsColumnsInPlace() = SQLGroupingStreamsJoins() = true;
    EXPECT_EQ(inPlace, linked) << U8(q);
    EXPECT_EQ(inPlace, copied) << U8(q);
    EXPECT_GE(inPlace.size(), 3u) << U8(q) << ": " << inPlace[0];  // a header, whether live and rows: no error
  }
}

// The joins' inputs walked forwards by their tables against their datasets'
// steps: inputs whose records lie in another order than their keys (rows
// deleted and added again), NULL and duplicate keys, runs long enough for
// the inner index to be searched, several leaves, filters kept in a bitmap,
// a key range, empty inputs.
TEST_P(SQLJoinTest, InputsWalkedForwardsGiveWhatTheirStepsGive) {
  const UnicodeString outer = ValueList(400, [](int k) {
    return (k % 37 == 4 ? UnicodeString(u"NULL") : IntToStr((k * 13) % 350)) + u", " + IntToStr(k % 4);
  });
  const UnicodeString inner = ValueList(3000, [](int k) {
    return IntToStr(k) + u", " + (k % 41 == 0 ? UnicodeString(u"NULL") : IntToStr((k * 7) % 900)) + u", " +
           IntToStr(k % 5);
  });
  Sql.Exec(
      u"CREATE TABLE wa (k INTEGER, g INTEGER, INDEX (k)); CREATE TABLE wb (id INTEGER, k INTEGER, s INTEGER,"
      u" PRIMARY KEY (id), INDEX (k)); CREATE TABLE we (k INTEGER, INDEX (k));"
      u"INSERT INTO wa VALUES " +
      outer + u"; INSERT INTO wb VALUES " + inner +
      u"; DELETE FROM wb WHERE s = 2 AND k < 500; DELETE FROM wa WHERE g = 1 AND k > 200;"
      u"INSERT INTO wb VALUES (5001, 3, 1), (5002, NULL, 4), (5003, 899, 2), (5004, 3, 3);"
      u"INSERT INTO wa VALUES (3, 7), (NULL, 7), (899, 7)");
  const char16_t* const queries[] = {
      u"SELECT wa.k, COUNT(wb.id), SUM(wb.s) FROM wa LEFT JOIN wb ON wb.k = wa.k GROUP BY wa.k",
      u"SELECT wa.k, wa.g, wb.id FROM wa JOIN wb ON wb.k = wa.k",
      u"SELECT wa.k, wb.id FROM wa LEFT JOIN wb ON wb.k = wa.k WHERE wb.s = 3",
      u"SELECT wa.g, COUNT(*) FROM wa JOIN wb ON wb.k = wa.k WHERE wa.g = 2 GROUP BY wa.g",
      u"SELECT wa.k, wb.id FROM wa RIGHT JOIN wb ON wb.k = wa.k",
      u"SELECT wa.k, wb.id FROM wa FULL JOIN wb ON wb.k = wa.k",
      u"SELECT wa.k, wb.id FROM wa JOIN wb ON wb.k = wa.k WHERE wb.k BETWEEN 100 AND 300",
      u"SELECT wa.k, COUNT(x.id) FROM wa LEFT JOIN wb ON wb.k = wa.k LEFT JOIN wb x ON x.id = wb.id + 1 "
      u"GROUP BY wa.k",
      u"SELECT wa.g, SUM(x.s), COUNT(*) FROM wa JOIN wb y ON y.k = wa.k JOIN wb x ON x.id = y.id WHERE y.s = 1 "
      u"GROUP BY wa.g",
      u"SELECT wa.k, we.k FROM wa LEFT JOIN we ON we.k = wa.k",
      u"SELECT we.k, wb.id FROM we LEFT JOIN wb ON wb.k = we.k",
      u"SELECT wa.k, wb.id FROM wa JOIN wb ON wb.k > wa.k WHERE wa.g = 7",
  };
  for (const char16_t* q : queries) {
    const TRows walked = Outcome(Sql, q);
    SQLJoinInputsWalkForwards() = false;
    const TRows stepped = Outcome(Sql, q);
    SQLJoinInputsWalkForwards() = true;
    EXPECT_EQ(walked, stepped) << U8(q);
    EXPECT_GE(walked.size(), 2u) << U8(q) << ": " << walked[0];
  }
}

// A table's forward walk against its dataset: the moves a join makes (steps,
// bookmarks, seeks), then rows changed under the walk, after which it goes
// on by the dataset's steps from its row.
TEST_P(SQLJoinTest, ATablesForwardWalkIsItsDatasetsWalk) {
  // Two equal tables, made by the same statements: one walked, one stepped.
  for (const char16_t* name : {u"ww1", u"ww2"})
    Sql.Exec(u"CREATE TABLE " + UnicodeString(name) + u" (id INTEGER, k INTEGER, PRIMARY KEY (id)); CREATE INDEX " +
             name + u"_k ON " + name + u" (k); INSERT INTO " + name + u" VALUES " +
             ValueList(1500,
                       [](int k) {
                         return IntToStr(k) + u", " + (k % 29 == 0 ? UnicodeString(u"NULL") : IntToStr((k * 11) % 400));
                       }) +
             u"; DELETE FROM " + name + u" WHERE k BETWEEN 100 AND 130 OR id < 30; INSERT INTO " + name +
             u" VALUES (9001, 5), (9002, NULL)");
  auto run = [&](bool walk) {
    const UnicodeString name = walk ? u"ww1" : u"ww2";
    std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
    t->SetDatabaseName(Fx.Name());
    t->SetTableName(name);
    t->Open();
    t->SetIndexName(name + u"_k");
    t->SetForwardWalk(walk);
    std::string seen;
    TABSVariant v;
    auto note = [&] {
      if (t->Eof()) {
        seen += "eof ";
        return;
      }
      t->GetFieldValue(v, 0, true);
      seen += (v.IsNull() ? std::string("NULL") : std::to_string(v.AsInt64())) + " ";
    };
    t->First();
    note();
    std::vector<uint8_t> mark;
    for (int i = 0; i < 300; ++i) {
      t->Next();
      note();
      if (i == 40) mark = t->GetBookmark();
    }
    t->GotoBookmark(mark);
    note();
    for (int64_t key : {int64_t(17), int64_t(17), int64_t(200), int64_t(399), int64_t(5000)}) {
      std::vector<TABSVariant> values(1);
      values[0].SetAsInt64(key);
      EXPECT_TRUE(t->SeekNearest(values));
      note();
      for (int i = 0; i < 12 && !t->Eof(); ++i) {
        t->Next();
        note();
      }
    }
    t->First();
    for (int i = 0; i < 20; ++i) t->Next();
    note();
    // Rows changed under the walk: the walk's row stays, the steps go on.
    Sql.Exec(u"INSERT INTO " + name + u" VALUES (9003, 1), (9004, 399); DELETE FROM " + name + u" WHERE id = 4");
    for (int i = 0; i < 1600 && !t->Eof(); ++i) {
      t->Next();
      note();
    }
    t->Next();
    note();
    return seen;
  };
  const std::string walked = run(true);
  const std::string stepped = run(false);
  EXPECT_EQ(walked, stepped);
  EXPECT_GT(walked.size(), 4000u);
}

// Each query with a large table read in record order outside a search of
// the small inner table for each of its rows (where that applies) and with
// both inputs walked in key order: the same rows, in the same order where
// an ORDER BY gives one.
TEST_P(SQLJoinTest, LargeTableInRecordOrderGivesWhatTheKeyOrderWalkGives) {
  SQLLargeTableBytes() = 0;  // every table read as a large one is
  struct TCase {
    const char16_t* Query;
    bool Ordered;  // an ORDER BY orders every row
  };
  const TCase cases[] = {
      {u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust", false},
      {u"SELECT c.name, o.id FROM c JOIN o ON o.cust = c.id", false},
      {u"SELECT o.id, o.cust, c.name FROM o LEFT JOIN c ON c.id = o.cust", false},
      {u"SELECT c.id, c.name, o.id FROM c LEFT JOIN o ON o.cust = c.id", false},
      {u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust WHERE o.amount > 3 AND c.tier < 3", false},
      {u"SELECT o.id, c.name FROM o LEFT JOIN c ON c.id = o.cust AND c.tier = 1 WHERE o.st < 3", false},
      {u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust AND o.st = c.tier", false},
      {u"SELECT o.id * 2, c.tier + o.st FROM o JOIN c ON c.id = o.cust", false},
      {u"SELECT o.id, i.qty FROM o, i WHERE i.oid = o.id", false},
      {u"SELECT i.qty, o.id FROM i LEFT JOIN o ON o.id = i.oid", false},
      {u"SELECT c.name, o.id, i.qty FROM o JOIN c ON c.id = o.cust JOIN i ON i.oid = o.id", false},
      {u"SELECT o.id, c.name, p.w FROM o LEFT JOIN c ON c.id = o.cust LEFT JOIN p ON p.k = o.cust", false},
      {u"SELECT p.k, p.w, c.name FROM p LEFT JOIN c ON c.id = p.k", false},
      {u"SELECT c.name, o.id FROM c JOIN o ON o.fv = c.f", false},
      {u"SELECT o.id, c.name FROM c RIGHT JOIN o ON c.id = o.cust", false},
      {u"SELECT o.id, c.name FROM o FULL JOIN c ON c.id = o.cust", false},
      {u"SELECT x.id, x.name FROM (SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust) x", false},
      {u"SELECT id FROM c WHERE id IN (SELECT o.cust FROM o JOIN i ON i.oid = o.id)", false},
      {u"SELECT o.id, c.name FROM o LEFT JOIN c ON c.id = o.cust ORDER BY c.name, o.id", true},
      {u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust ORDER BY o.id DESC, c.name", true},
      {u"SELECT TOP 3 o.id, c.name FROM o JOIN c ON c.id = o.cust ORDER BY o.id DESC, c.name", true},
      {u"SELECT TOP 2, 3 o.id, c.name FROM o LEFT JOIN c ON c.id = o.cust ORDER BY o.id, c.name", true},
      {u"SELECT TOP 3 o.id FROM o JOIN c ON c.id = o.cust", true},
      {u"SELECT DISTINCT c.tier FROM o JOIN c ON c.id = o.cust", true},
  };
  bool reordered = false;
  for (const TCase& k : cases) {
    SQLJoinReadsLargeTablesInRecordOrder() = true;
    TRows read = Outcome(Sql, k.Query);
    SQLJoinReadsLargeTablesInRecordOrder() = false;
    TRows walked = Outcome(Sql, k.Query);
    ASSERT_GE(read.size(), 3u) << U8(k.Query) << ": " << read[0];  // a header, a row and whether live: no error
    reordered = reordered || read != walked;
    if (!k.Ordered) {
      read = optest::Sorted(read);
      walked = optest::Sorted(walked);
    }
    EXPECT_EQ(read, walked) << U8(k.Query);
  }
  EXPECT_TRUE(reordered);  // the record order was taken somewhere
  // Read once, forwards, as zevsql reads: such a join gives its rows as it
  // reads them, not into a copy, with the values and types of the copy.
  SQLJoinReadsLargeTablesInRecordOrder() = true;
  TSQL forward{Fx.Name()};
  forward.P.SetTransientResults(true);
  forward.P.SetStreamedResults(true);
  forward.P.SetKeepStatements(true);  // and runs a kept statement again
  bool streamed = false;
  for (const TCase& k : cases) {
    TRows copied = ForwardOutcome(Sql, k.Query, true);
    if (!k.Ordered) copied = optest::Sorted(copied);
    for (int run = 0; run < 2; ++run) {
      TRows read = ForwardOutcome(forward, k.Query, true);
      streamed = streamed || forward.P.StreamedRoot();
      EXPECT_EQ(k.Ordered ? read : optest::Sorted(read), copied) << U8(k.Query) << ", run " << run;
    }
  }
  EXPECT_TRUE(streamed);
  // A failure while the rows are read fails the statement either way.
  const char16_t* failing = u"SELECT o.id FROM o JOIN c ON c.id = o.cust WHERE o.amount / (c.tier - 1) > 0";
  for (bool on : {true, false}) {
    SQLJoinReadsLargeTablesInRecordOrder() = on;
    EXPECT_EQ(Outcome(Sql, failing), TRows({"error 30128"})) << on;
  }
}

// Each query whose small inner table is searched for each outer row with the
// inner rows held in a hash of their keys and with the search of the index:
// the same rows, values and types, NULL keys and duplicate keys, texts of
// the inner rows, outer joins, empty inner tables, keys that no hash takes,
// failures, and the inner table changed between two runs of a kept statement.
TEST_P(SQLJoinTest, HashedInnerTableGivesWhatTheIndexSearchGives) {
  SQLLargeTableBytes() = 0;  // every table read as a large one is
  Sql.Exec(
      u"CREATE TABLE e (id INTEGER, v INTEGER); CREATE TABLE n (nm VARCHAR(10), k INTEGER);"
      u"INSERT INTO n VALUES ('a', 1), ('b', NULL), (NULL, 2), ('a', 3), ('g', 2)");
  const char16_t* const queries[] = {
      u"SELECT o.id, c.name, c.tier, c.f FROM o JOIN c ON c.id = o.cust",
      u"SELECT o.id, o.cust, c.name, c.f FROM o LEFT JOIN c ON c.id = o.cust",
      u"SELECT c.id, c.name, o.id, o.fv FROM c LEFT JOIN o ON o.cust = c.id",
      u"SELECT o.id, c.name FROM o LEFT JOIN c ON c.id = o.cust AND c.tier = 1 WHERE o.st < 3",
      u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust AND o.st = c.tier",
      u"SELECT o.id, c.name FROM o LEFT JOIN c ON c.id = o.cust AND o.st = c.tier",
      u"SELECT o.id, c.name FROM o JOIN c ON c.id = o.cust AND c.name > o.id",
      u"SELECT o.id * 2, c.tier + o.st, c.name || '!' FROM o JOIN c ON c.id = o.cust",
      u"SELECT p.k, p.w, c.name FROM p LEFT JOIN c ON c.id = p.k",
      u"SELECT p.k, n.nm FROM p JOIN n ON n.k = p.k",
      u"SELECT p.k, n.nm, n.k FROM p LEFT JOIN n ON n.k = p.k",
      u"SELECT o.id, c.name, p.w FROM o LEFT JOIN c ON c.id = o.cust LEFT JOIN p ON p.k = o.cust",
      u"SELECT c.name, o.id, i.qty FROM o JOIN c ON c.id = o.cust JOIN i ON i.oid = o.id",
      u"SELECT o.id, e.v FROM o JOIN e ON e.id = o.cust",
      u"SELECT o.id, e.v FROM o LEFT JOIN e ON e.id = o.cust",
      u"SELECT c.name, n.k FROM c JOIN n ON n.nm = c.name",
      u"SELECT c.name, o.id FROM c JOIN o ON o.fv = c.f",
      u"SELECT c.tier, COUNT(*), SUM(o.amount), MIN(c.name) FROM o JOIN c ON c.id = o.cust GROUP BY c.tier",
      u"SELECT o.id, o2.id, o2.amount FROM o LEFT JOIN o o2 ON o2.st = o.cust",
      u"SELECT c.id, (SELECT COUNT(*) FROM o JOIN p ON p.k = o.cust WHERE p.w > c.tier) FROM c",
      u"SELECT c.id FROM c WHERE EXISTS (SELECT 1 FROM o JOIN p ON p.k = o.cust WHERE p.w = c.tier + 4)",
  };
  const char16_t* failing = u"SELECT o.id FROM o JOIN c ON c.id = o.cust WHERE o.amount / (c.tier - 1) > 0";
  const uint64_t before = SQLJoinHashBuilds();
  TSQL forward{Fx.Name()};
  forward.P.SetTransientResults(true);
  forward.P.SetStreamedResults(true);
  forward.P.SetKeepStatements(true);
  auto both = [&](const char16_t* Q) {
    SQLJoinHashesInnerTables() = true;
    TRows hashed = optest::Sorted(OrderedOutcome(Sql, Q, true, true));
    TRows read = optest::Sorted(ForwardOutcome(forward, Q, true));
    SQLJoinHashesInnerTables() = false;
    EXPECT_EQ(hashed, optest::Sorted(OrderedOutcome(Sql, Q, true, true))) << U8(Q);
    EXPECT_EQ(read, optest::Sorted(ForwardOutcome(forward, Q, true))) << U8(Q);
  };
  for (const char16_t* q : queries) both(q);
  both(failing);
  EXPECT_GT(SQLJoinHashBuilds(), before);
  const uint64_t afterQueries = SQLJoinHashBuilds();
  both(u"SELECT o.id, e.v FROM o LEFT JOIN e ON e.id = o.cust");
  Sql.Exec(u"INSERT INTO e VALUES (1, 100), (1, 101), (NULL, 102), (9, 103); INSERT INTO c VALUES (9, 4, 0.25, 'z')");
  both(u"SELECT o.id, e.v FROM o LEFT JOIN e ON e.id = o.cust");
  both(queries[0]);
  EXPECT_GT(SQLJoinHashBuilds(), afterQueries);
  EXPECT_EQ(OrderedOutcome(Sql, failing, false, false), TRows({"error 30128"}));
  for (const char16_t* q : queries) {
    const TRows r = OrderedOutcome(Sql, q, false, false);
    EXPECT_NE(r[0].rfind("error", 0), 0u) << U8(q) << ": " << r[0];
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLJoinTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
