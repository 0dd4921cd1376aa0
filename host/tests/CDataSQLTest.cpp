#include <gtest/gtest.h>

#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "db/core/ABSException.h"
#include "host/CDataSQL.h"

using namespace qd4;

namespace {

TEST(CDataSQL, PositionalValuesAndRows) {
  InitLocalEngine();
  ExecSQL(u"MEMORY", u"CREATE TABLE cdsql_t (id INTEGER, name VARCHAR(20), note MEMO, data BLOB)", {});
  ExecSQL(u"MEMORY", u"INSERT INTO cdsql_t (id, name, note, data) VALUES (:id, :name, :note, :data)",
          {1, UnicodeString(u"один"), AnsiString("memo text"), AnsiString("\x00\xff\x01", 3)});
  // Surplus values are ignored.
  ExecSQL(u"MEMORY", u"INSERT INTO cdsql_t (id, name) VALUES (:id, :name)", {2, UnicodeString(u"два"), 99});
  // Value i goes to marker i; a repeated name is bound to its first value.
  TSQLResult r =
      ExecSQL(u"MEMORY", u"SELECT name, note, data FROM cdsql_t WHERE id = :a OR id = :a + :b ORDER BY id", {1, 1, 1});
  ASSERT_TRUE(r.HasResult);
  EXPECT_EQ(r.ColumnCount, 3);
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(VarToStr(r.Rows[0][0]), u"один");
  EXPECT_EQ(VarToStr(r.Rows[0][1]), u"memo text");
  EXPECT_EQ(r.Rows[0][2].AsAnsiString(), AnsiString("\x00\xff\x01", 3));
  EXPECT_TRUE(r.Rows[1][1].IsNull());
  // A parameter without a value is Null; MaxRows keeps the first rows.
  r = ExecSQL(u"MEMORY", u"SELECT id FROM cdsql_t WHERE id = :missing", {});
  EXPECT_TRUE(r.HasResult);
  EXPECT_TRUE(r.Rows.empty());
  EXPECT_EQ(ExecSQL(u"MEMORY", u"SELECT id FROM cdsql_t", {}, 1).Rows.size(), 1u);
  // A change yields no rows; errors are the engine's.
  r = ExecSQL(u"MEMORY", u"DELETE FROM cdsql_t WHERE id = :id", {2});
  EXPECT_FALSE(r.HasResult);
  EXPECT_EQ(r.RowsAffected, 1);
  EXPECT_THROW(ExecSQL(u"MEMORY", u"SELECT nothere FROM cdsql_t", {}), EABSException);
  ExecSQL(u"MEMORY", u"DROP TABLE cdsql_t", {});
}

TEST(CDataSQL, OneQueryRunsStatementsInTurn) {
  InitLocalEngine();
  TABSQuery q;
  q.SetDatabaseName(u"MEMORY");
  ExecSQL(q, u"CREATE TABLE cdsql_q (id INTEGER, name VARCHAR(40))", {});
  // A value that reads as SQL is stored as it stands, never run.
  const UnicodeString hostile = u"x'); DROP TABLE cdsql_q; --";
  ExecSQL(q, u"INSERT INTO cdsql_q (id, name) VALUES (:id, :name)", {1, hostile});
  TSQLResult r = ExecSQL(q, u"SELECT name FROM cdsql_q WHERE id = :id", {1});
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(VarToStr(r.Rows[0][0]), hostile);
  EXPECT_FALSE(q.Active());
  // A parameter of the same name in the next statement starts without the
  // last one's value.
  r = ExecSQL(q, u"SELECT name FROM cdsql_q WHERE id = :id", {});
  EXPECT_TRUE(r.Rows.empty());
  // A failing statement leaves the query closed and usable.
  EXPECT_THROW(ExecSQL(q, u"SELECT nothere FROM cdsql_q", {}), EABSException);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(ExecSQL(q, u"SELECT id FROM cdsql_q WHERE name = :n", {hostile}).Rows.size(), 1u);
  ExecSQL(q, u"DROP TABLE cdsql_q", {});
}

}  // namespace
