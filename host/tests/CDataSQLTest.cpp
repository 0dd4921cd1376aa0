#include <gtest/gtest.h>

#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSException.h"
#include "host/CDataSQL.h"

using namespace qd4;

namespace {

TEST(CDataSQL, PositionalValuesAndRows) {
  InitLocalEngine();
  ExecSQL(u"MEMORY", u"CREATE TABLE cdsql_t (id INTEGER, name VARCHAR(20), note MEMO)", {});
  ExecSQL(u"MEMORY", u"INSERT INTO cdsql_t (id, name, note) VALUES (:id, :name, :note)",
          {1, UnicodeString(u"один"), AnsiString("memo text")});
  ExecSQL(u"MEMORY", u"INSERT INTO cdsql_t (id, name) VALUES (?, ?)", {2, UnicodeString(u"два"), 99});
  // Values go by the order the parameters first appear; a repeated name takes one.
  TSQLResult r = ExecSQL(u"MEMORY", u"SELECT name, note FROM cdsql_t WHERE id = :a OR id = :a + :b", {1, 1});
  ASSERT_TRUE(r.HasResult);
  EXPECT_EQ(r.ColumnCount, 2);
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(VarToStr(r.Rows[0][0]), u"один");
  EXPECT_EQ(VarToStr(r.Rows[0][1]), u"memo text");
  EXPECT_TRUE(r.Rows[1][1].IsNull());
  // A parameter without a value is Null; MaxRows keeps the first rows.
  r = ExecSQL(u"MEMORY", u"SELECT id FROM cdsql_t WHERE id = :missing", {});
  EXPECT_TRUE(r.HasResult);
  EXPECT_TRUE(r.Rows.empty());
  EXPECT_EQ(ExecSQL(u"MEMORY", u"SELECT id FROM cdsql_t", {}, 1).Rows.size(), 1u);
  // A change yields no rows; errors are the engine's.
  EXPECT_FALSE(ExecSQL(u"MEMORY", u"DELETE FROM cdsql_t WHERE id = 2", {}).HasResult);
  EXPECT_THROW(ExecSQL(u"MEMORY", u"SELECT nothere FROM cdsql_t", {}), EABSException);
  ExecSQL(u"MEMORY", u"DROP TABLE cdsql_t", {});
}

}  // namespace
