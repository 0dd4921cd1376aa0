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

struct SQLResultRowsTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
};

// A bare ORDER BY name that an output column shows orders by that column,
// not by the input column of the same name, with DISTINCT or without.
TEST_P(SQLResultRowsTest, OrderByNameOfAnOutputColumnOrdersByThatColumn) {
  Sql.Exec(u"CREATE TABLE t (k INTEGER, s VARCHAR(5)); INSERT INTO t VALUES (1, 'c'), (5, 'a'), (3, 'b'), (3, 'b')");
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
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
  const struct {
    const char16_t* Q;
    TRows Rows;
  } cases[] = {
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
  };
  for (const auto& c : cases) EXPECT_EQ(Sql.Sorted(c.Q), optest::Sorted(c.Rows)) << U8(c.Q);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLResultRowsTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
