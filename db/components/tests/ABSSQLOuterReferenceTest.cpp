// Subqueries that read a column of a query around them, over memory and
// file databases: a derived table's renamed column read from the select
// list, the WHERE or the HAVING of a subquery one or more levels down,
// beside joins, groupings, TOP and set operations.  Each answers what the
// plain reading gives (as SQLite answers them, TOP read as LIMIT).
#include <gtest/gtest.h>

#include "db/components/tests/ABSSQLFixture.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct SQLOuterReferenceTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(
        u"CREATE TABLE t1 (id INTEGER, a INTEGER, b VARCHAR(10));"
        u"CREATE TABLE t2 (id INTEGER, k VARCHAR(20), PRIMARY KEY (id));"
        u"INSERT INTO t1 VALUES (1, 5, 'ab'), (2, 6, 'ba');"
        u"INSERT INTO t2 VALUES (6, 'abc'), (7, 'ba')");
  }

  struct TCase {
    const char16_t* Q;
    TRows Rows;
  };
  void Check(const TCase* Begin, const TCase* End) {
    for (const TCase* c = Begin; c != End; ++c) {
      TRows rows;
      try {
        rows = Sql.Sorted(c->Q);
      } catch (const Exception& e) {
        ADD_FAILURE() << U8(c->Q) << ": " << U8(e.Message());
        continue;
      }
      EXPECT_EQ(rows, optest::Sorted(c->Rows)) << U8(c->Q);
    }
  }
};

// The select list of a subquery names a derived table's column by the name
// the derived table gives it, whatever the subquery reads from.
TEST_P(SQLOuterReferenceTest, SubquerySelectListsReadDerivedColumnsByTheirNames) {
  const TCase cases[] = {
      {u"SELECT d.c1 FROM (SELECT q.id AS c1 FROM t2 q) d WHERE 6 IN (SELECT d.c1 FROM t2 x)", {"6"}},
      {u"SELECT d.c1 FROM (SELECT q.id AS c1 FROM t2 q) d WHERE 7 IN (SELECT d.c1 FROM t1 x)", {"7"}},
      {u"SELECT d.c1 FROM (SELECT q.id AS c1 FROM t2 q) d WHERE 7 IN (SELECT c1 FROM t1 x)", {"7"}},
      {u"SELECT d.c1 FROM (SELECT q.k AS c1 FROM t2 q) d WHERE EXISTS (SELECT d.c1, 'x' FROM t1 x WHERE x.b = d.c1)",
       {"ba"}},
      // Over a join, a grouping and a TOP of the subquery.
      {u"SELECT d.c1 FROM (SELECT q.id AS c1 FROM t2 q) d WHERE 6 IN (SELECT d.c1 FROM t1 x, t1 y)", {"6"}},
      {u"SELECT d.c1 FROM (SELECT q.id AS c1 FROM t2 q) d WHERE 7 IN (SELECT d.c1 FROM t1 x JOIN t2 y ON 1 = 1)",
       {"7"}},
      {u"SELECT d.c1 FROM (SELECT q.k AS c1 FROM t2 q) d WHERE 'ba' IN (SELECT d.c1 FROM t1 GROUP BY t1.id)", {"ba"}},
      {u"SELECT d.c1 FROM (SELECT q.k AS c1 FROM t2 q) d WHERE 'b' <= (SELECT TOP 1 d.c1 FROM t1 x ORDER BY 1 DESC)",
       {"ba"}},
      // Two levels down, inside a derived table of the outer query.
      {u"SELECT e.x FROM (SELECT 'y' AS x FROM (SELECT q.k AS c1 FROM t2 q) d WHERE 'abc' IN (SELECT d.c1 FROM t1)) e",
       {"y"}},
      {u"SELECT (SELECT COUNT(*) FROM (SELECT q.id AS c1 FROM t2 q) d WHERE EXISTS (SELECT d.c1 FROM t1 x JOIN t1 y ON "
       u"1 = 1)) FROM t1",
       {"2", "2"}},
  };
  Check(std::begin(cases), std::end(cases));
}

// A subquery of a HAVING reads the grouped column of a derived table below
// a join once the join's inputs are gone.
TEST_P(SQLOuterReferenceTest, HavingSubqueriesReadGroupedDerivedColumnsBelowJoins) {
  const TCase cases[] = {
      {u"SELECT d.c2 FROM (SELECT q.id AS c2 FROM t2 q) d RIGHT JOIN t1 x ON 1 = 1 GROUP BY d.c2 HAVING 6 IN "
       u"(SELECT d.c2 FROM t2 y)",
       {"6"}},
      {u"SELECT d.c2 FROM (SELECT q.id AS c2 FROM t2 q) d RIGHT JOIN t1 x ON 1 = 1 GROUP BY d.c2 HAVING 14 IN "
       u"(SELECT d.c2 * 2 FROM t2 y, t1 z)",
       {"7"}},
  };
  Check(std::begin(cases), std::end(cases));
}

// A derived table read straight from its one table, with a WHERE of its
// own, under a subquery whose WHERE reads the outer row: the derived
// table's own condition still names its table by its own alias, and the
// outer columns are the outer row's, not the inner table's of that name.
TEST_P(SQLOuterReferenceTest, DerivedTablesWithTheirOwnWhereBesideOuterColumns) {
  const TCase cases[] = {
      {u"SELECT id FROM t2 WHERE 'a' IN (SELECT 'a' FROM (SELECT q.b AS c1 FROM t1 q WHERE q.id > 0) d WHERE t2.k = "
       u"'ba')",
       {"7"}},
      {u"SELECT id FROM t2 WHERE EXISTS (SELECT 1 FROM (SELECT q.b AS c1 FROM t1 q WHERE q.id > 1) d WHERE t2.id = 6)",
       {"6"}},
      {u"SELECT id FROM t2 WHERE 'a' IN (SELECT 'a' FROM (SELECT q.b AS c1 FROM t1 q WHERE q.a >= 5) d WHERE d.c1 = "
       u"t2.k UNION SELECT 'b' FROM t2 q2)",
       {"7"}},
      {u"SELECT (SELECT COUNT(*) FROM (SELECT q.b AS c1 FROM t1 q WHERE 1 = q.id) d WHERE x.id IN (SELECT 6 FROM t1)) "
       u"FROM t2 x",
       {"1", "0"}},
      {u"SELECT id FROM t2 WHERE 'x' IN (SELECT 'x' FROM (SELECT q.b AS c1 FROM t1 q WHERE 'a' <= q.b) d WHERE t2.k = "
       u"'abc' INTERSECT SELECT 'x' FROM t1)",
       {"6"}},
      // The inner alias hides the outer one inside the derived table only.
      {u"SELECT id FROM t2 x WHERE EXISTS (SELECT 1 FROM (SELECT x.b AS c FROM t1 x WHERE x.a > 5) d WHERE d.c = x.k)",
       {"7"}},
  };
  Check(std::begin(cases), std::end(cases));
}

// An outer column inside a computed item of a subquery's select list is
// the outer row's, never another item of that list bearing its name; under
// a grouping it is one value for every group.
TEST_P(SQLOuterReferenceTest, OuterColumnsInComputedItemsOfSubqueries) {
  const TCase cases[] = {
      {u"SELECT id FROM t1 WHERE EXISTS (SELECT b, SUBSTRING(b, 2, 1) FROM t2 q GROUP BY q.k)", {"1", "2"}},
      {u"SELECT id FROM t1 WHERE 'a' IN (SELECT SUBSTRING(b, 2, 1) FROM t2 q GROUP BY q.k)", {"2"}},
      {u"SELECT id FROM t1 WHERE 12 IN (SELECT a + q.id FROM t2 q GROUP BY q.id)", {"1", "2"}},
      {u"SELECT id, (SELECT MAX(a * 10 + q.id) FROM t2 q GROUP BY q.k HAVING q.k = 'ba') FROM t1", {"1|57", "2|67"}},
  };
  Check(std::begin(cases), std::end(cases));
}

// A join of a join whose parent reads none of its columns (an aggregate of
// constants, a constant select list) keeps a column its inner join gives.
TEST_P(SQLOuterReferenceTest, ConstantsOverJoinsOfJoinsCountTheirRows) {
  const TCase cases[] = {
      {u"SELECT COUNT(*) FROM t1 x, t2 y, t1 z WHERE z.a >= y.id", {"2"}},
      {u"SELECT COUNT(*) FROM t2 x, t1 y, t2 z WHERE z.id > y.a", {"6"}},
      {u"SELECT MIN('ca') FROM t2 x, t1 y, t1 z WHERE y.a < z.a", {"ca"}},
      {u"SELECT b FROM t1 WHERE (SELECT MIN('ca') FROM t2 x, t1 y, t1 z WHERE y.a < z.a) IN ('ca')", {"ab", "ba"}},
      {u"SELECT COUNT(*) FROM (SELECT 7 AS c FROM t2 y FULL JOIN t1 z ON 1 = 0 LEFT JOIN t1 w ON z.id > 0) d", {"6"}},
      {u"SELECT c FROM (SELECT 7 AS c FROM t2 y FULL JOIN t2 z ON y.id = z.id LEFT JOIN t1 w ON z.id > 6) d",
       {"7", "7", "7"}},
  };
  Check(std::begin(cases), std::end(cases));
}

// A NULL of no type on the left of a set operation takes the right
// operand's type wherever it comes from: MIN or MAX of one, a scalar
// subquery of one, a derived table's NULL column.  A cast one keeps its type.
TEST_P(SQLOuterReferenceTest, UntypedNullsFromSubqueriesAndDerivedTablesTakeTheRightType) {
  const TCase cases[] = {
      {u"SELECT MIN(NULL) FROM t1 UNION SELECT 'x' FROM t1", {"NULL", "x"}},
      {u"SELECT (SELECT MIN(CASE WHEN 1 > 1 THEN NULL END) FROM t2) FROM t1 UNION SELECT 'x' FROM t1", {"NULL", "x"}},
      {u"SELECT (SELECT NULL FROM t2 WHERE id = 6) FROM t1 UNION SELECT b FROM t1", {"NULL", "ab", "ba"}},
      {u"SELECT (SELECT MAX(NULL) FROM t2 WHERE t2.id > x.a) FROM t1 x UNION ALL SELECT k FROM t2",
       {"NULL", "NULL", "abc", "ba"}},
      {u"SELECT d.x FROM (SELECT NULL AS x FROM t1) d UNION SELECT 'x' FROM t1", {"NULL", "x"}},
      {u"SELECT x FROM (SELECT NULL AS x, a FROM t1) d WHERE a > 5 UNION SELECT k FROM t2", {"NULL", "abc", "ba"}},
      {u"SELECT d.x FROM (SELECT MIN(NULL) AS x FROM t1) d EXCEPT SELECT k FROM t2", {"NULL"}},
  };
  Check(std::begin(cases), std::end(cases));
  EXPECT_EQ(Sql.Code(u"SELECT (SELECT CAST(NULL AS INTEGER) FROM t2 WHERE id = 6) FROM t1 UNION SELECT 'x' FROM t1"),
            30051);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLOuterReferenceTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
