// SQL text end to end over memory and file databases: queries with their
// clauses, joins, grouping, set operations, ORDER BY and TOP.
#include <gtest/gtest.h>

#include "db/components/tests/ABSSQLFixture.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct QueryTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(u"CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, salary DOUBLE, PRIMARY KEY (id));"
             u"CREATE TABLE dept (id INTEGER, title VARCHAR(20));"
             u"INSERT INTO emp VALUES (1, 'Ann', 10, 100), (2, 'Bob', 10, 200), (3, 'Cid', 20, 300),"
             u" (4, 'Dan', NULL, 50);"
             u"INSERT INTO dept (id, title) VALUES (10, 'Sales'), (20, 'IT'), (30, 'HR')");
  }
};

TEST_P(QueryTest, SelectWhereOrder) {
  EXPECT_EQ(Sql.Rows(u"SELECT name FROM emp WHERE salary > 150 ORDER BY name DESC"), TRows({"Cid", "Bob"}));
  EXPECT_EQ(Sql.Rows(u"SELECT * FROM emp WHERE id = 2"), TRows({"2|Bob|10|200"}));
  EXPECT_EQ(Sql.Header(), "id|name|dept|salary");
  EXPECT_EQ(Sql.Rows(u"SELECT id, salary * 2 AS twice FROM emp WHERE id <= 2 ORDER BY 1"),
            TRows({"1|200", "2|400"}));
  EXPECT_EQ(Sql.Header(), "id|twice");
}

TEST_P(QueryTest, Joins) {
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e, dept d WHERE e.dept = d.id"),
            TRows({"Ann|Sales", "Bob|Sales", "Cid|IT"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e JOIN dept d ON e.dept = d.id WHERE d.title = 'Sales'"),
            TRows({"Ann|Sales", "Bob|Sales"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id"),
            TRows({"Ann|Sales", "Bob|Sales", "Cid|IT", "Dan|NULL"}));
}

TEST_P(QueryTest, Grouping) {
  EXPECT_EQ(Sql.Rows(u"SELECT dept, COUNT(*) AS n, SUM(salary) FROM emp GROUP BY dept HAVING COUNT(*) > 1"),
            TRows({"10|2|300"}));
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM emp"), TRows({"4"}));
}

TEST_P(QueryTest, SetOperations) {
  EXPECT_EQ(Sql.Rows(u"SELECT dept FROM emp UNION SELECT id FROM dept ORDER BY 1"),
            TRows({"NULL", "10", "20", "30"}));
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM dept EXCEPT SELECT dept FROM emp"), TRows({"30"}));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, QueryTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
