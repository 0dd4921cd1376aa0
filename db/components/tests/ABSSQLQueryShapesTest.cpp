// Query shapes whose plan differs from their plain reading, over memory and
// file databases: index bounds from a comparison written either way round,
// temporary indexes of one statement, set operations and TOP over joins,
// derived tables' column names, wide DISTINCT keys, MIN and MAX of memos,
// qualified names inside subqueries.  Each answers what the plain reading
// gives (as SQLite answers them, TOP read as LIMIT).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/ABSTable.h"
#include "db/components/tests/ABSSQLFixture.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct SQLQueryShapesTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};

  // The names of the temporary indexes table Name has now.
  std::vector<std::string> TemporaryIndexes(const UnicodeString& Name) {
    TABSTable t;
    t.SetDatabaseName(Fx.Name());
    t.SetTableName(Name);
    t.Open();
    std::vector<std::string> r;
    TABSIndexDefs& defs = *t.Handle()->IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
      if (defs.GetIndexDef(i)->Temporary) r.push_back(U8(defs.GetIndexDef(i)->Name()));
    return r;
  }
};

// A comparison of a column with a constant or an outer column selects the
// same rows in either operand order, whether an index, ascending or
// descending, bounds the scan or not.
TEST_P(SQLQueryShapesTest, ConstantFirstComparisonsSelectWhatColumnFirstOnesSelect) {
  Sql.Exec(
      u"CREATE TABLE t (id INTEGER, n INTEGER, PRIMARY KEY (id));"
      u"INSERT INTO t VALUES (1, 3), (2, 5), (3, NULL), (4, 8), (5, 5), (6, 1)");
  const struct {
    const char16_t* Op;
    bool (*Holds)(int, int);  // n op k
  } ops[] = {
      {u"<", [](int n, int k) { return n < k; }},  {u"<=", [](int n, int k) { return n <= k; }},
      {u">", [](int n, int k) { return n > k; }},  {u">=", [](int n, int k) { return n >= k; }},
      {u"=", [](int n, int k) { return n == k; }}, {u"<>", [](int n, int k) { return n != k; }},
  };
  const int ns[] = {3, 5, -1, 8, 5, 1};  // -1: NULL
  const auto mirror = [](const std::u16string& op) -> std::u16string {
    return op == u"<" ? u">" : op == u">" ? u"<" : op == u"<=" ? u">=" : op == u">=" ? u"<=" : op;
  };
  for (const char16_t* index : {u"", u"CREATE INDEX bn ON t (n)", u"CREATE INDEX bn ON t (n DESC)"}) {
    if (*index) Sql.Exec(index);
    for (const auto& op : ops)
      for (int k = 0; k <= 9; ++k) {
        TRows want;
        for (int i = 0; i < 6; ++i)
          if (ns[i] >= 0 && op.Holds(ns[i], k)) want.push_back(std::to_string(i + 1));
        // "k op n" holds where "n mirror(op) k" does.
        const UnicodeString ks = IntToStr(k);
        const UnicodeString q1 = u"SELECT id FROM t WHERE " + ks + u" " + mirror(op.Op) + u" n";
        const UnicodeString q2 = u"SELECT id FROM t WHERE n " + std::u16string(op.Op) + u" " + ks;
        EXPECT_EQ(Sql.Sorted(q1), want) << U8(q1) << " " << U8(index);
        EXPECT_EQ(Sql.Sorted(q2), want) << U8(q2) << " " << U8(index);
        // The primary key bounds the scan too.
        const UnicodeString q3 = u"SELECT n FROM t WHERE " + ks + u" " + mirror(op.Op) + u" id AND id " +
                                 std::u16string(op.Op) + u" " + ks + u" + 0";
        TRows ids;
        for (int i = 1; i <= 6; ++i)
          if (op.Holds(i, k)) ids.push_back(i == 3 ? "NULL" : std::to_string(ns[i - 1]));
        EXPECT_EQ(Sql.Sorted(q3), optest::Sorted(ids)) << U8(q3);
      }
    if (*index) Sql.Exec(u"DROP INDEX t.bn");
  }
}

// An UPDATE or DELETE with a constant-first condition changes the rows the
// condition names and no others.
TEST_P(SQLQueryShapesTest, ConstantFirstConditionsChangeTheRowsTheyName) {
  Sql.Exec(
      u"CREATE TABLE t (id INTEGER, b INTEGER); CREATE INDEX bi ON t (id);"
      u"INSERT INTO t VALUES (1, 0), (5, 0), (7, 0)");
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET b = 1 WHERE 4 > id"), 1);
  EXPECT_EQ(Sql.Sorted(u"SELECT id, b FROM t"), TRows({"1|1", "5|0", "7|0"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET b = 2 WHERE 5 <= id"), 2);
  EXPECT_EQ(Sql.Sorted(u"SELECT id, b FROM t"), TRows({"1|1", "5|2", "7|2"}));
  EXPECT_EQ(Sql.Exec(u"DELETE FROM t WHERE 3 < id"), 2);
  EXPECT_EQ(Sql.Sorted(u"SELECT id, b FROM t"), TRows({"1|1"}));
}

// An outer column on the left of an indexed inner column bounds the inner
// scan as the mirrored comparison.
TEST_P(SQLQueryShapesTest, OuterReferenceFirstBoundsTheInnerIndexMirrored) {
  Sql.Exec(
      u"CREATE TABLE o (c INTEGER); CREATE TABLE u (k INTEGER); CREATE INDEX uk ON u (k);"
      u"INSERT INTO o VALUES (1), (4), (9); INSERT INTO u VALUES (2), (3), (5)");
  EXPECT_EQ(Sql.Sorted(u"SELECT c, (SELECT COUNT(*) FROM u WHERE o.c < u.k) FROM o"), TRows({"1|3", "4|1", "9|0"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT c FROM o WHERE EXISTS (SELECT k FROM u WHERE o.c >= u.k)"), TRows({"4", "9"}));
}

// The index a join or a grouping makes for itself goes with its statement:
// later statements neither find it nor read by it.
TEST_P(SQLQueryShapesTest, TemporaryIndexesGoWithTheirStatement) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, n INTEGER); CREATE TABLE t2 (id INTEGER);"
      u"CREATE TABLE t3 (w INTEGER, v INTEGER);"
      u"INSERT INTO t1 VALUES (11, 8), (12, 3); INSERT INTO t2 VALUES (8), (4);"
      u"INSERT INTO t3 VALUES (1, 10), (2, 20), (1, 5)");
  EXPECT_EQ(Sql.Sorted(u"SELECT x.id, y.id FROM t2 x LEFT JOIN t1 y ON x.id = y.n"), TRows({"4|NULL", "8|11"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT w, SUM(v) FROM t3 GROUP BY w"), TRows({"1|15", "2|20"}));
  EXPECT_TRUE(TemporaryIndexes(u"t1").empty());
  EXPECT_TRUE(TemporaryIndexes(u"t3").empty());
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM t1 WHERE 9 < n"), TRows());
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM t1 WHERE 7 < n"), TRows({"11"}));
  EXPECT_EQ(Sql.Rows(u"SELECT v FROM t3 WHERE 2 > w ORDER BY v"), TRows({"5", "10"}));
  // An index a table component asked for stays: it is not the statement's.
  TABSTable keep;
  keep.SetDatabaseName(Fx.Name());
  keep.SetTableName(u"t1");
  keep.Open();
  bool created = false;
  const UnicodeString n = keep.FindOrCreateIndex({u"n"}, {u"ASC"}, created, {u"CASE"});
  keep.SetIndexName(n);
  ASSERT_TRUE(created);
  EXPECT_EQ(Sql.Sorted(u"SELECT x.id, y.id FROM t2 x JOIN t1 y ON x.id = y.n"), TRows({"8|11"}));
  EXPECT_EQ(TemporaryIndexes(u"t1"), std::vector<std::string>({U8(n)}));
  keep.First();
  EXPECT_EQ(keep.Fields()->Fields(0)->AsInteger(), 12);
}

// A set operation runs its inputs once to learn their columns and again to
// read them: a DISTINCT comma join, or a join filtered by a condition over
// both its sides, gives its rows both times.
TEST_P(SQLQueryShapesTest, SetOperationsOverJoinsGiveTheJoinsRows) {
  Sql.Exec(
      u"CREATE TABLE t (id INTEGER, s VARCHAR(10), a INTEGER);"
      u"INSERT INTO t VALUES (1, 'x', 1), (2, 'y', 2), (3, 'x', 3)");
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
      {u"SELECT s FROM t UNION SELECT DISTINCT x.s FROM t x, t y", {"x", "y"}},
      {u"SELECT s FROM t WHERE id < 3 UNION ALL SELECT DISTINCT x.s FROM t x, t y WHERE x.id <> 2", {"x", "x", "y"}},
      {u"SELECT s FROM t WHERE id < 3 INTERSECT SELECT DISTINCT x.s FROM t x, t y WHERE x.id <> 2", {"x"}},
      {u"SELECT s FROM t WHERE id < 3 EXCEPT SELECT DISTINCT x.s FROM t x, t y WHERE x.id <> 2", {"y"}},
      {u"SELECT DISTINCT x.s FROM t x, t y WHERE x.id <> 2 EXCEPT SELECT s FROM t WHERE id < 3", {}},
      {u"SELECT x.a FROM t x, t y WHERE x.a < y.a UNION SELECT 9 FROM t", {"1", "2", "9"}},
      {u"SELECT x.a FROM t x, t y WHERE x.a < y.a UNION ALL SELECT a + 0 FROM t WHERE a >= 2",
       {"1", "1", "2", "2", "3"}},
      {u"SELECT x.a FROM t x, t y WHERE x.a < y.a INTERSECT SELECT a FROM t WHERE a >= 2", {"2"}},
      {u"SELECT x.a FROM t x, t y WHERE x.a < y.a EXCEPT SELECT a FROM t WHERE a >= 2", {"1"}},
      {u"SELECT a FROM t EXCEPT SELECT y.a FROM t x JOIN t y ON x.a + 1 = y.a AND x.s <> y.s", {"1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Sorted(c.Q), optest::Sorted(c.Rows)) << U8(c.Q);
}

// TOP over an outer join orders by the padded side's NULL, whether the
// other side has rows or none.
TEST_P(SQLQueryShapesTest, TopOverAnOuterJoinReadsThePaddedSideAsNull) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER); CREATE TABLE t3 (k INTEGER, v INTEGER);"
      u"INSERT INTO t1 VALUES (2), (12)");
  const struct {
    const char16_t* Q;
    TRows Empty, Full;  // t3 empty; t3 holding (2, 0)
  } cases[] = {
      {u"SELECT TOP 1 q2.v FROM t1 q1 LEFT JOIN t3 q2 ON q1.id = q2.k ORDER BY 1", {"NULL"}, {"NULL"}},
      {u"SELECT TOP 2 q2.v, q1.id FROM t1 q1 LEFT JOIN t3 q2 ON q1.id = q2.k ORDER BY 1 DESC, 2",
       {"NULL|2", "NULL|12"},
       {"0|2", "NULL|12"}},
      {u"SELECT TOP 1 q1.id FROM t3 q2 RIGHT JOIN t1 q1 ON q1.id = q2.k ORDER BY q2.v DESC", {"2"}, {"2"}},
      {u"SELECT TOP 1 q1.id FROM t3 q2 RIGHT JOIN t1 q1 ON q1.id = q2.k ORDER BY q2.v, 1 DESC", {"12"}, {"12"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Rows(c.Q), c.Empty) << U8(c.Q);
  Sql.Exec(u"INSERT INTO t3 VALUES (2, 0)");
  for (const auto& c : cases) EXPECT_EQ(Sql.Rows(c.Q), c.Full) << U8(c.Q);
}

// Named by its alias, a derived table's column is the one its select list
// gives that name, not a source column of the same name.
TEST_P(SQLQueryShapesTest, DerivedTableColumnsAreTheirSelectListsNames) {
  Sql.Exec(u"CREATE TABLE t3 (k INTEGER, w INTEGER); INSERT INTO t3 VALUES (2, 0), (5, 7)");
  const struct {
    const char16_t* Q;
    const char* Header;
    TRows Rows;
  } cases[] = {
      {u"SELECT d.k FROM (SELECT k + 1 AS k FROM t3) d", "k", {"3", "6"}},
      {u"SELECT d.w, d.x FROM (SELECT 6 AS w, w AS x FROM t3) d", "w|x", {"6|0", "6|7"}},
      {u"SELECT d.k FROM (SELECT w AS k FROM t3) d", "k", {"0", "7"}},
      {u"SELECT d.k FROM (SELECT q.w AS k FROM t3 q WHERE q.k > 1) d WHERE d.k > 0 ORDER BY d.k", "k", {"7"}},
      {u"SELECT d.k, e.k FROM (SELECT w AS k FROM t3) d, (SELECT k FROM t3) e WHERE d.k < e.k",
       "k|k_1",
       {"0|2", "0|5"}},
      // The outer WHERE reads them as the select list does, named or not.
      {u"SELECT k FROM (SELECT w AS k FROM t3) d WHERE k > 0", "k", {"7"}},
      {u"SELECT w, x FROM (SELECT 6 AS w, w AS x FROM t3) d WHERE w > x", "w|x", {"6|0"}},
      {u"SELECT d.k FROM (SELECT w AS k FROM t3) d, t3 x WHERE d.k > x.k", "k", {"7", "7"}},
      {u"SELECT d.k, x.w FROM (SELECT w AS k FROM t3) d JOIN t3 x ON d.k = x.w", "k|w", {"0|0", "7|7"}},
      {u"SELECT d.k, x.w FROM (SELECT w AS k FROM t3) d LEFT JOIN t3 x ON d.k = x.k", "k|w", {"0|NULL", "7|NULL"}},
      {u"SELECT * FROM (SELECT w AS k, k AS w FROM t3) d", "k|w", {"0|2", "7|5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sql.Sorted(c.Q), c.Rows) << U8(c.Q);
    EXPECT_EQ(Sql.Header(), c.Header) << U8(c.Q);
  }
  // A source column the select list does not give stays out of reach.
  EXPECT_EQ(Sql.Code(u"SELECT d.k FROM (SELECT w FROM t3) d"), 10305);
  EXPECT_EQ(Sql.Code(u"SELECT t3.k FROM (SELECT k + 1 AS k FROM t3) d"), 10305);
}

// A computed column whose name repeats an input column's is the one DISTINCT
// compares, at the top and inside derived tables.
TEST_P(SQLQueryShapesTest, ComputedColumnsNamedAsAnInputsAreTheOnesDistinctReads) {
  Sql.Exec(u"CREATE TABLE t3 (k INTEGER, w INTEGER); INSERT INTO t3 VALUES (2, 0), (5, 7), (8, 7)");
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
      {u"SELECT DISTINCT 1 AS k FROM t3", {"1"}},
      {u"SELECT DISTINCT 1 AS c FROM (SELECT q.k AS c FROM t3 q) d1", {"1"}},
      {u"SELECT 1 FROM (SELECT DISTINCT 1 AS c FROM (SELECT q.k AS c FROM t3 q) d1) d2", {"1"}},
      {u"SELECT DISTINCT w * 0 AS k FROM t3", {"0"}},
      {u"SELECT DISTINCT w AS k, k - k AS w FROM t3", {"0|0", "7|0"}},
      {u"SELECT c FROM (SELECT DISTINCT w + 1 AS c FROM (SELECT k AS c, w FROM t3) d1) d2", {"1", "8"}},
      {u"SELECT COUNT(*) FROM (SELECT DISTINCT 2 AS k FROM t3) d", {"1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Sorted(c.Q), optest::Sorted(c.Rows)) << U8(c.Q);
}

// A set operation's column takes its left operand's type, but a left NULL
// of no type (NULL, a CASE of NULLs) takes the right one's: the right values
// stay as they are.  A NULL cast to a type keeps it.
TEST_P(SQLQueryShapesTest, AnUntypedLeftNullTakesTheRightOperandsType) {
  Sql.Exec(u"CREATE TABLE t3 (k INTEGER, s VARCHAR(10)); INSERT INTO t3 VALUES (1, 'x'), (2, 'yy')");
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
      {u"SELECT NULL FROM t3 UNION SELECT s FROM t3", {"NULL", "x", "yy"}},
      {u"SELECT NULL FROM t3 UNION ALL SELECT s FROM t3", {"NULL", "NULL", "x", "yy"}},
      {u"SELECT NULL FROM t3 UNION SELECT 1.5 FROM t3", {"NULL", "1,5"}},
      {u"SELECT CASE WHEN k < 0 THEN NULL END FROM t3 UNION SELECT s FROM t3", {"NULL", "x", "yy"}},
      {u"SELECT NULL, k FROM t3 EXCEPT SELECT s, k FROM t3 WHERE k = 1", {"NULL|1", "NULL|2"}},
      {u"SELECT NULL FROM t3 INTERSECT SELECT s FROM t3", {}},
      {u"SELECT NULL FROM t3 UNION SELECT NULL FROM t3 UNION SELECT s FROM t3", {"NULL", "x", "yy"}},
      {u"SELECT c FROM (SELECT NULL AS c FROM t3 UNION SELECT s FROM t3) d WHERE c > 'x'", {"yy"}},
      {u"SELECT s FROM t3 UNION SELECT NULL FROM t3", {"NULL", "x", "yy"}},
      {u"SELECT CAST(NULL AS INTEGER) FROM t3 UNION SELECT 1.5 FROM t3", {"NULL", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Sorted(c.Q), optest::Sorted(c.Rows)) << U8(c.Q);
}

// An aggregate that reads no column of a join counts the join's rows.
TEST_P(SQLQueryShapesTest, AggregatesOfConstantsOverJoinsCountTheJoinsRows) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, m MEMO); CREATE TABLE t3 (k INTEGER, s VARCHAR(200));"
      u"INSERT INTO t1 VALUES (2, 'a'), (12, 'b'); INSERT INTO t3 VALUES (2, 'x'), (3, 'y')");
  const struct {
    const char16_t* Q;
    const char* Row;
  } cases[] = {
      {u"SELECT COUNT(*) FROM t1 AS q1, t3 AS q2", "4"},
      {u"SELECT COUNT(*), 1 FROM t1, t3", "4|1"},
      {u"SELECT COUNT(1), MAX(5), SUM(2) FROM t1 CROSS JOIN t3", "4|5|8"},
      {u"SELECT COUNT(*) FROM t1, t3, t1 x", "8"},
      {u"SELECT COUNT(*) FROM t1 q1 LEFT JOIN t3 q2 ON 1 = 1", "4"},
      {u"SELECT COUNT(*) FROM t1, t3 WHERE 1 = 0", "0"},
      {u"SELECT SUM(2) FROM t1, t3 HAVING COUNT(*) > 3", "8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Rows(c.Q), TRows({c.Row})) << U8(c.Q);
}

// A key wider than a page's share keeps a prefix of each wide value, the
// values settling ties; one that no page could hold is refused before a
// page is written, and the table stays as it was.
TEST_P(SQLQueryShapesTest, WideKeysKeepAPrefixOrAreRefused) {
  const UnicodeString head(1200, u'a');
  Sql.Exec(u"CREATE TABLE t (id INTEGER, m MEMO)");
  const char16_t* tails[] = {u"Y", u"X", u"Y", u"A"};
  for (int i = 0; i < 4; ++i) Sql.Exec(u"INSERT INTO t VALUES (" + IntToStr(i + 1) + u", '" + head + tails[i] + u"')");
  Sql.Exec(u"INSERT INTO t VALUES (5, NULL), (6, NULL)");
  EXPECT_EQ(Sql.Sorted(u"SELECT DISTINCT CAST(id AS VARCHAR(3000)) AS c FROM t"),
            TRows({"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM (SELECT DISTINCT CAST(m AS VARCHAR(3000)) AS c FROM t) d"), TRows({"4"}));
  EXPECT_EQ(Sql.Rows(u"SELECT SUBSTRING(c FROM 1201 FOR 1), id FROM (SELECT CAST(m AS VARCHAR(3000)) AS c, id "
                     u"FROM t ORDER BY c DESC, id) d"),
            TRows({"Y|1", "Y|3", "X|2", "A|4", "NULL|5", "NULL|6"}));
  EXPECT_EQ(Sql.Rows(u"SELECT SUBSTRING(c FROM 1200 FOR 2) FROM (SELECT DISTINCT CAST(m AS WIDESTRING(1500)) AS c "
                     u"FROM t) d ORDER BY 1"),
            TRows({"NULL", "aA", "aX", "aY"}));
  // 300 integers of 8 bytes: no prefix to keep.
  UnicodeString cols, names;
  for (int i = 0; i < 300; ++i) {
    cols += (i ? u", c" : u"c") + IntToStr(i) + u" LARGEINT";
    names += (i ? u", c" : u"c") + IntToStr(i);
  }
  Sql.Exec(u"CREATE TABLE w (" + cols + u"); INSERT INTO w (c0, c1) VALUES (3, 4), (1, 2)");
  EXPECT_EQ(Sql.Code(u"SELECT c1 FROM w ORDER BY " + names), 20309);
  EXPECT_EQ(Sql.Code(u"CREATE INDEX wi ON w (" + names + u")"), 20309);
  EXPECT_EQ(Sql.Exec(u"INSERT INTO w (c0) VALUES (5)"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT c1 FROM w ORDER BY c0"), TRows({"2", "4", "NULL"}));
}

// A qualified name binds to the nearest query, inner to outer, with a table
// that answers to it exactly (its alias, else its table name); an aliased
// table answers to its table name only when no query has such a table.
TEST_P(SQLQueryShapesTest, QualifiedNamesBindToTheNearestQueryNamingTheTable) {
  Sql.Exec(u"CREATE TABLE t1 (a INTEGER, b INTEGER); INSERT INTO t1 VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)");
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
      // t1 is the outer table: x is t1's alias inside.
      {u"SELECT a FROM t1 WHERE (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b) > 2", {"4", "5"}},
      {u"SELECT a FROM t1 WHERE EXISTS (SELECT * FROM t1 AS x WHERE x.a = t1.a + 1)", {"1", "2", "3", "4"}},
      {u"SELECT a, (SELECT COUNT(*) FROM t1 AS x WHERE x.b <= t1.b) FROM t1", {"1|1", "2|2", "3|3", "4|4", "5|5"}},
      {u"SELECT a FROM t1 WHERE (SELECT COUNT(*) FROM t1 AS x JOIN t1 AS y ON x.a = y.a WHERE y.b < t1.b) > 2",
       {"4", "5"}},
      {u"SELECT a FROM t1 WHERE (SELECT COUNT(*) FROM (SELECT b FROM t1 AS x) d WHERE d.b < t1.b) > 2", {"4", "5"}},
      // The inner query's own t1, and the inner aliases, are the inner tables.
      {u"SELECT a FROM t1 WHERE (SELECT COUNT(*) FROM t1 AS x, t1 WHERE x.b < t1.b) = 10", {"1", "2", "3", "4", "5"}},
      {u"SELECT a FROM t1 WHERE a IN (SELECT x.a FROM t1 AS x, t1 AS y WHERE x.b < y.b)", {"1", "2", "3", "4"}},
      {u"SELECT x.b, t1.b FROM t1 AS x, t1 WHERE x.a = 1 AND t1.a = 2", {"1|2"}},
      // No query has a table answering to t1 exactly: x answers to it.
      {u"SELECT a FROM t1 y WHERE (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b) > 2", {}},
      {u"SELECT x.a FROM t1 AS x WHERE t1.b = 2", {"2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Sorted(c.Q), c.Rows) << U8(c.Q);
  // The changed table is the outer one.
  EXPECT_EQ(Sql.Exec(u"UPDATE t1 SET b = 0 WHERE (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b) > 2"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t1 ORDER BY a"), TRows({"1|1", "2|2", "3|3", "4|0", "5|0"}));
  EXPECT_EQ(Sql.Exec(u"DELETE FROM t1 WHERE EXISTS (SELECT * FROM t1 AS x WHERE x.b > t1.b)"), 4);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t1"), TRows({"3|3"}));
}

// MIN and MAX of memos compare each value to its own end: a memo's data
// carries no terminator, and values of several lengths meet.
TEST_P(SQLQueryShapesTest, MinAndMaxOfMemosReadEachValueToItsEnd) {
  Sql.Exec(u"CREATE TABLE t (g INTEGER, m MEMO, w WIDEMEMO)");
  const char* rows[][2] = {{"1", "memo text"},
                           {"1", "a much longer memo text than the first one"},
                           {"1", "b"},
                           {"2", "zz"},
                           {"2", "zz top and more"},
                           {"3", "q"}};
  for (const auto& r : rows)
    Sql.Exec(u"INSERT INTO t VALUES (" + Utf8ToUnicode(r[0]) + u", '" + Utf8ToUnicode(r[1]) + u"', '" +
             Utf8ToUnicode(r[1]) + u"')");
  Sql.Exec(u"INSERT INTO t VALUES (2, NULL, NULL)");
  EXPECT_EQ(Sql.Rows(u"SELECT MIN(m), MAX(m), MIN(w), MAX(w) FROM t"),
            TRows({"a much longer memo text than the first one|zz top and more|"
                   "a much longer memo text than the first one|zz top and more"}));
  EXPECT_EQ(Sql.Rows(u"SELECT g, MIN(m), MAX(w) FROM t GROUP BY g ORDER BY g"),
            TRows({"1|a much longer memo text than the first one|memo text", "2|zz|zz top and more", "3|q|q"}));
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t WHERE m > 'memo' AND w < 'zz top'"), TRows({"3"}));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLQueryShapesTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
