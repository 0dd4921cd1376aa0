// The table-lock waits of SQL statements between two sessions of one
// process on one multi-user file: UPDATE and DELETE give up on a table
// another session reads (holds shared) with 20223 after the tries their
// retry setting allows, and leave no lock behind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "db/components/ABSSessionList.h"
#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSSQLCommand.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {
namespace {

using namespace comptest;
using namespace sqltest;

// A retry setting for the test's length, put back afterwards.
struct TShortRetry {
  TABSSQLLockRetry& R;
  TABSSQLLockRetry Saved;
  TShortRetry(TABSSQLLockRetry& Retry, int32_t Tries, int32_t DelayMS) : R(Retry), Saved(Retry) {
    R = {Tries, DelayMS};
  }
  ~TShortRetry() { R = Saved; }
};

struct LockWaitTest : ::testing::Test {
  disktest::TTempDir Dir;
  UnicodeString File;
  std::unique_ptr<TABSSession> SessionA, SessionB;
  std::unique_ptr<TABSDatabase> DbA, DbB;
  std::unique_ptr<TABSTable> Holder;  // session B's table, holding the lock

  std::unique_ptr<TABSDatabase> Open(TABSSession* Session, const UnicodeString& Name) {
    auto db = std::make_unique<TABSDatabase>(Session);
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(File);
    db->SetMultiUser(true);
    db->Open();
    return db;
  }

  void SetUp() override {
    InitLocalEngine();
    File = Dir.UPath("shared.zdb");
    MakeSharedPeopleFile(File, {{1, u"ann", 1}, {2, u"bob", 2}});
    SessionA = std::make_unique<TABSSession>();
    SessionA->SetSessionName(u"LockA");
    SessionB = std::make_unique<TABSSession>();
    SessionB->SetSessionName(u"LockB");
    DbA = Open(SessionA.get(), u"sharedA");
    DbB = Open(SessionB.get(), u"sharedB");
    Holder = std::make_unique<TABSTable>();
    Holder->SetSessionName(u"LockB");
    Holder->SetDatabaseName(u"sharedB");
    Holder->SetTableName(u"people");
    Holder->Open();
  }
  void TearDown() override {
    Holder.reset();
    DbB.reset();
    DbA.reset();
  }

  // A statement processor of session A.
  std::unique_ptr<TSQL> Sql() {
    auto s = std::make_unique<TSQL>(u"sharedA");
    s->P.ZEVQuery.SessionName = u"LockA";
    return s;
  }
};

TEST_F(LockWaitTest, ChangesGiveUpOnATableAnotherSessionReadsAndTakeItOnceFree) {
  TABSCursor* c = Holder->Handle();
  ASSERT_TRUE(c->LockTable(ltS, 1, 0, false));
  {
    TShortRetry write(SQLWriteLockRetry(), 3, 1);
    std::unique_ptr<TSQL> s = Sql();
    const auto start = std::chrono::steady_clock::now();
    // Reading goes on beside the other session's shared lock.
    EXPECT_EQ(s->Rows(u"SELECT name FROM people ORDER BY id"), TRows({"ann", "bob"}));
    EXPECT_EQ(s->Code(u"UPDATE people SET score = 5"), 20223) << U8(s->LastError);
    EXPECT_EQ(s->Code(u"DELETE FROM people"), 20223) << U8(s->LastError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_TRUE(c->UnlockTable(ltS, true));
  // The waits released what they took: the rows are changeable, and the
  // other session can lock the table for itself again.
  std::unique_ptr<TSQL> s = Sql();
  EXPECT_EQ(s->Exec(u"UPDATE people SET score = 5"), 2);
  EXPECT_TRUE(c->LockTable(ltRW, 1, 0, false));
  EXPECT_TRUE(c->UnlockTable(ltRW, true));
}

TEST(SQLLockRetry, DefaultsWaitAsLongAsBefore) {
  EXPECT_EQ(SQLQueryLockRetry().Tries, 900);
  EXPECT_EQ(SQLQueryLockRetry().DelayMS, 100);
  EXPECT_EQ(SQLWriteLockRetry().Tries, 1125);
  EXPECT_EQ(SQLWriteLockRetry().DelayMS, 80);
  EXPECT_EQ(SQLUpdateRetry().Tries, 15);
  EXPECT_EQ(SQLUpdateRetry().DelayMS, 100);
}

}  // namespace
}  // namespace qd4
