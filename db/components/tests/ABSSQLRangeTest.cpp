// Key ranges through SQL text over memory, file, multi-user and encrypted
// databases, on a table whose rows were inserted out of key order and carry
// a compressed memo: the record bitmap of a range taken from the index's
// entries alone, then read in record order, must give what the build that
// reads each record in key order gives, row for row and in order, also
// inside a transaction and after another connection's changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/file/ABSDiskFilePageManager.h"

namespace qd4 {
namespace {

using namespace sqltest;

enum class TRangeMode { Memory, File, MultiUser, Encrypted };

const char* RangeModeName(TRangeMode M) {
  switch (M) {
    case TRangeMode::Memory: return "Memory";
    case TRangeMode::File: return "File";
    case TRangeMode::MultiUser: return "MultiUser";
    case TRangeMode::Encrypted: return "Encrypted";
  }
  return "";
}

constexpr int kRows = 1500;

// The id of the i-th row inserted: every id of 1 .. kRows once, out of order.
int IdAt(int i) { return 1 + int((int64_t(i) * 7919) % kRows); }

std::string Memo(int Id) { return std::string(size_t(30 + Id % 200), char('a' + Id % 26)) + std::to_string(Id); }

struct SQLRangeTest : ::testing::TestWithParam<TRangeMode> {
  disktest::TTempDir Dir;
  std::unique_ptr<TABSDatabase> Db, Other;
  std::unique_ptr<TSQL> Sql, OtherSql;

  void SetUp() override {
    InitLocalEngine();
    const TRangeMode m = GetParam();
    Db = std::make_unique<TABSDatabase>();
    if (m == TRangeMode::Memory) {
      Db->SetDatabaseName(u"MEMORY");
    } else {
      Db->SetDatabaseName(u"RangeDB");
      Db->SetDatabaseFileName(Dir.UPath("r.zdb"));
      if (m == TRangeMode::Encrypted) Db->SetPassword(u"range secret");
      Db->SetMultiUser(m == TRangeMode::MultiUser);
      Db->CreateDatabase();
    }
    Db->Open();
    Sql = std::make_unique<TSQL>(Db->DatabaseName());
    Sql->Exec(
        u"CREATE TABLE r (id INTEGER, k INTEGER, s VARCHAR(12), f DOUBLE,"
        u" m MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5, PRIMARY KEY (id));"
        u"CREATE INDEX r_k ON r (k); CREATE INDEX r_s ON r (s)");
    std::string sql;
    for (int i = 0; i < kRows; ++i) {
      const int id = IdAt(i);
      sql += sql.empty() ? "INSERT INTO r VALUES " : ", ";
      sql += "(" + std::to_string(id) + ", " + (id % 17 == 0 ? std::string("NULL") : std::to_string(id % 53)) +
             ", 'row" + std::to_string(id) + "', " + std::to_string(id % 7) + ".5, '" + Memo(id) + "')";
      if (i % 100 == 99) {
        Sql->Exec(Utf8ToUnicode(sql));
        sql.clear();
      }
    }
    // Holes in the record pages, and rows whose key changed.
    std::string gone, moved;
    for (int id = 1; id <= kRows; ++id) {
      if (id % 11 == 3) gone += (gone.empty() ? "" : ", ") + std::to_string(id);
      if (id % 13 == 5) moved += (moved.empty() ? "" : ", ") + std::to_string(id);
    }
    Sql->Exec(Utf8ToUnicode("DELETE FROM r WHERE id IN (" + gone + "); UPDATE r SET k = k + 100 WHERE id IN (" + moved +
                            ")"));
    if (m == TRangeMode::MultiUser) {
      Other = std::make_unique<TABSDatabase>();
      Other->SetDatabaseName(u"RangeDB2");
      Other->SetDatabaseFileName(Dir.UPath("r.zdb"));
      Other->SetMultiUser(true);
      Other->Open();
      OtherSql = std::make_unique<TSQL>(Other->DatabaseName());
    }
  }
  void TearDown() override {
    RangeBitmapsFromIndex() = true;
    OtherSql.reset();
    Sql.reset();
    if (!Db->DatabaseFileName().empty()) return;
    Sql = std::make_unique<TSQL>(Db->DatabaseName());
    Sql->Exec(u"DROP TABLE r");  // the memory database outlives the test
  }

  // Q's outcome read back as a table and as a forward reader reads it,
  // with the bitmap taken from the index and with each record read.
  void ExpectSameBothWays(const char16_t* Q) {
    TForward f{Db->DatabaseName()};
    RangeBitmapsFromIndex() = false;
    const TRows want = OrderedOutcome(*Sql, Q, true, false), wantForward = ForwardOutcome(f.S, Q, true);
    RangeBitmapsFromIndex() = true;
    EXPECT_EQ(OrderedOutcome(*Sql, Q, true, false), want) << U8(Q);
    EXPECT_EQ(ForwardOutcome(f.S, Q, true), wantForward) << U8(Q);
    EXPECT_GE(want.size(), 1u) << U8(Q);
    EXPECT_NE(want[0].rfind("error ", 0), 0u) << U8(Q) << ": " << want[0];
  }
  struct TForward {
    explicit TForward(const UnicodeString& Database) : S(Database) {
      S.P.SetTransientResults(true);
      S.P.SetStreamedResults(true);
    }
    TSQL S;
  };
};

const char16_t* const kQueries[] = {
    u"SELECT id, k, s FROM r WHERE id BETWEEN 100 AND 400",
    u"SELECT id, f FROM r WHERE id > 1400",
    u"SELECT id FROM r WHERE id < 40",
    u"SELECT id, k FROM r WHERE id >= 500 AND id < 530",
    u"SELECT id, s FROM r WHERE k BETWEEN 10 AND 20",
    u"SELECT id FROM r WHERE k = 7",
    u"SELECT id FROM r WHERE k > 140",
    u"SELECT id, s FROM r WHERE s >= 'row12' AND s < 'row13'",
    u"SELECT id, m FROM r WHERE id BETWEEN 40 AND 75",
    u"SELECT id, k FROM r WHERE id BETWEEN 100 AND 900 AND k > 40",
    u"SELECT id FROM r WHERE id BETWEEN 100 AND 900 AND s LIKE 'row2%'",
    u"SELECT id, k FROM r WHERE id BETWEEN 100 AND 300 ORDER BY id DESC",
    u"SELECT id, k FROM r WHERE k BETWEEN 1 AND 3 ORDER BY k, id",
    u"SELECT TOP 5 id FROM r WHERE id > 1000",
    u"SELECT TOP 5 id FROM r WHERE id > 1000 ORDER BY id",
    u"SELECT DISTINCT k FROM r WHERE id BETWEEN 1 AND 200",
    u"SELECT COUNT(*), SUM(k), MIN(s) FROM r WHERE id BETWEEN 1 AND 1000",
    u"SELECT k, COUNT(*) FROM r WHERE id BETWEEN 200 AND 700 GROUP BY k",
    u"SELECT id FROM r WHERE id BETWEEN 300 AND 200",
    u"SELECT id FROM r WHERE id BETWEEN 5000 AND 6000",
    u"SELECT id FROM r WHERE k IN (SELECT k FROM r WHERE id BETWEEN 5 AND 9) AND id < 300",
    u"SELECT a.id, b.s FROM r a JOIN r b ON b.id = a.k WHERE a.id BETWEEN 10 AND 60",
    u"SELECT id FROM r WHERE id BETWEEN 1 AND 50 UNION SELECT id FROM r WHERE id BETWEEN 1400 AND 1500",
};

TEST_P(SQLRangeTest, BitmapFromTheIndexGivesWhatTheRecordReadsGive) {
  for (const char16_t* q : kQueries) ExpectSameBothWays(q);
  // The rows themselves, as the inserts and changes left them.
  std::vector<std::string> want;
  for (int id = 100; id <= 400; ++id)
    if (id % 11 != 3) want.push_back(std::to_string(id) + "|row" + std::to_string(id));
  EXPECT_EQ(Sql->Sorted(u"SELECT id, 'row' || CAST(id AS VARCHAR(8)) FROM r WHERE id BETWEEN 100 AND 400"),
            optest::Sorted(want));
  EXPECT_EQ(Sql->Sorted(u"SELECT id, s FROM r WHERE id BETWEEN 100 AND 400"), optest::Sorted(want));
  for (const std::string& row : Sql->Rows(u"SELECT id, m FROM r WHERE id BETWEEN 40 AND 75")) {
    const int id = std::stoi(row);
    EXPECT_EQ(row, std::to_string(id) + "|" + Memo(id));
  }
}

TEST_P(SQLRangeTest, BothWaysSeeATransactionsAndAnotherConnectionsChanges) {
  Sql->Exec(
      u"START TRANSACTION; DELETE FROM r WHERE id BETWEEN 120 AND 180; UPDATE r SET k = 7 WHERE id BETWEEN 300 AND 310;"
      u"INSERT INTO r VALUES (2001, 7, 'new1', 0.5, 'm'), (2002, 12, 'new2', 1.5, 'n')");
  for (const char16_t* q : kQueries) ExpectSameBothWays(q);
  Sql->Exec(u"ROLLBACK");
  ExpectSameBothWays(u"SELECT id, k, s FROM r WHERE id BETWEEN 100 AND 400");
  EXPECT_EQ(Sql->Rows(u"SELECT COUNT(*) FROM r WHERE id BETWEEN 120 AND 180"), TRows({"55"}));
  if (!OtherSql) return;
  ASSERT_EQ(OtherSql->Code(u"DELETE FROM r WHERE id BETWEEN 150 AND 250; UPDATE r SET k = 7 WHERE id < 20;"
                           u"INSERT INTO r VALUES (3001, 7, 'o1', 0.5, 'o'), (3002, 7, 'o2', 0.5, 'p')"),
            0)
      << U8(OtherSql->LastError);
  for (const char16_t* q : kQueries) ExpectSameBothWays(q);
  EXPECT_EQ(Sql->Rows(u"SELECT COUNT(*) FROM r WHERE id BETWEEN 150 AND 250"), TRows({"0"}));
  EXPECT_EQ(Sql->Sorted(u"SELECT id FROM r WHERE id > 2500"), TRows({"3001", "3002"}));
}

// A single-user open holds the file's one writable claim: no other process
// can shrink the file, so its reads may come from the file's mapping (an
// encrypted file's pages are still decrypted into buffers of their own).
// A multi-user open reads by copy.
TEST_P(SQLRangeTest, OnlyTheSoleWriterMayReadFromTheMapping) {
  if (GetParam() == TRangeMode::Memory) return;
  auto* session = dynamic_cast<TABSLocalSession*>(Db->Handle());
  ASSERT_NE(session, nullptr);
  auto* data = static_cast<TABSDiskDatabaseData*>(session->DatabaseData());
  TABSDatabaseFile* file = data->DiskPageManager()->DatabaseFile();
  EXPECT_EQ(file->MappedRange(0, 1) != nullptr, GetParam() != TRangeMode::MultiUser);
}

INSTANTIATE_TEST_SUITE_P(Modes, SQLRangeTest,
                         ::testing::Values(TRangeMode::Memory, TRangeMode::File, TRangeMode::MultiUser,
                                           TRangeMode::Encrypted),
                         [](const auto& I) { return std::string(RangeModeName(I.param)); });

}  // namespace
}  // namespace qd4
