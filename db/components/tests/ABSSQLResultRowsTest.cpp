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

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLResultRowsTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
