// What a finished statement of one session leaves open on a multi-user
// file: nothing that keeps another session from restructuring the table
// (a table open by another user refuses the exclusive access an index
// change takes, with 20228), a change done or a query's copied result.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/ABSSessionList.h"
#include "db/components/tests/ABSSQLFixture.h"

namespace qd4 {
namespace {

using namespace comptest;
using namespace sqltest;

struct SessionTablesTest : ::testing::Test {
  disktest::TTempDir Dir;
  UnicodeString File;
  std::unique_ptr<TABSSession> SessionA, SessionB;
  std::unique_ptr<TABSDatabase> DbA, DbB;

  std::unique_ptr<TABSDatabase> Open(TABSSession* Session, const UnicodeString& Name) {
    auto db = std::make_unique<TABSDatabase>(Session);
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(File);
    db->SetMultiUser(true);
    db->Open();
    return db;
  }
  static std::unique_ptr<TSQL> Sql(TABSSession& Session, const UnicodeString& Db) {
    auto s = std::make_unique<TSQL>(Db);
    s->P.ZEVQuery.SessionName = Session.SessionName();
    return s;
  }

  void SetUp() override {
    InitLocalEngine();
    File = Dir.UPath("shared.zdb");
    {
      TABSDatabase maker;
      maker.SetDatabaseName(u"sharedMaker");
      maker.SetDatabaseFileName(File);
      maker.SetMultiUser(true);
      maker.CreateDatabase();
    }
    SessionA = std::make_unique<TABSSession>();
    SessionA->SetSessionName(u"TablesA");
    SessionB = std::make_unique<TABSSession>();
    SessionB->SetSessionName(u"TablesB");
    DbA = Open(SessionA.get(), u"sharedA");
    DbB = Open(SessionB.get(), u"sharedB");
  }
};

// After each statement of B, A changes the table's indexes at once.
TEST_F(SessionTablesTest, AFinishedChangeLeavesTheTableFreeForAnotherSession) {
  auto a = Sql(*SessionA, u"sharedA");
  auto b = Sql(*SessionB, u"sharedB");
  a->Exec(u"CREATE TABLE t (id INTEGER, n INTEGER, PRIMARY KEY (id)); CREATE TABLE u (id INTEGER, n INTEGER)");
  const char16_t* const changes[] = {
      u"INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)",
      u"INSERT INTO u SELECT id, n FROM t WHERE n > 10",
      u"UPDATE t SET n = n + 1 WHERE id > 1",
      u"UPDATE t SET n = (SELECT MAX(n) FROM u WHERE u.id = t.id)",
      u"DELETE FROM t WHERE id = 3",
      u"DELETE FROM t WHERE id IN (SELECT id FROM u)",
      u"DELETE FROM u",
  };
  int no = 0;
  for (const char16_t* c : changes) {
    b->Exec(c);
    const UnicodeString ix = u"ix" + IntToStr(++no);
    for (const char16_t* table : {u"t", u"u"}) {
      EXPECT_EQ(a->Code(u"CREATE INDEX " + ix + u" ON " + table + u" (n)"), 0) << U8(c) << ": " << U8(a->LastError);
      EXPECT_EQ(a->Code(u"DROP INDEX " + UnicodeString(table) + u"." + ix), 0) << U8(c) << ": " << U8(a->LastError);
    }
  }
  EXPECT_EQ(b->Rows(u"SELECT id, n FROM t"), TRows({"1|NULL"}));
}

// A query's result that is a copy of its rows holds no table that only its
// subqueries read, while B keeps the result open.
TEST_F(SessionTablesTest, AQuerysCopiedResultLeavesItsSubqueriesTablesFree) {
  auto a = Sql(*SessionA, u"sharedA");
  auto b = Sql(*SessionB, u"sharedB");
  a->Exec(
      u"CREATE TABLE t (id INTEGER, n INTEGER, PRIMARY KEY (id)); CREATE TABLE u (id INTEGER, n INTEGER);"
      u"CREATE TABLE w (id INTEGER); INSERT INTO t VALUES (1, 10), (2, 20), (3, 30);"
      u"INSERT INTO u VALUES (2, 20), (3, 5)");
  const struct {
    const char16_t* Query;
    TRows Rows;
  } queries[] = {
      {u"SELECT t.id FROM t LEFT JOIN w ON w.id = t.n WHERE t.n IN (SELECT n FROM u) ORDER BY 1", {"2"}},
      {u"SELECT t.id, (SELECT MAX(n) FROM u WHERE u.id = t.id) FROM t LEFT JOIN w ON w.id = t.n ORDER BY 1",
       {"1|NULL", "2|20", "3|5"}},
      {u"SELECT id FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.id = t.id) ORDER BY 1", {"2", "3"}},
  };
  int no = 0;
  for (const auto& q : queries) {
    EXPECT_EQ(b->Rows(q.Query), q.Rows) << U8(q.Query);
    const UnicodeString ix = u"ix" + IntToStr(++no);
    EXPECT_EQ(a->Code(u"CREATE INDEX " + ix + u" ON u (n)"), 0) << U8(q.Query) << ": " << U8(a->LastError);
    EXPECT_EQ(a->Code(u"DROP INDEX u." + ix), 0) << U8(q.Query) << ": " << U8(a->LastError);
  }
}

}  // namespace
}  // namespace qd4
