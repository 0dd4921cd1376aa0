// Repair, compact, password and settings changes: the tables survive the
// copy, the old file is replaced only by a whole new one, and a failure or
// an abort leaves the old file as it was with no new file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/components/tests/ABSTestEngineUI.h"
#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSLeakedPages.h"
#include "db/storage/engines/ABSPageCompact.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/data/Field.h"
#include "platform/rtl/Files.h"

namespace qd4::comptest {
namespace {

struct TMaintenanceFixture : ::testing::Test {
  TDatabaseFixture F{true};
  std::vector<int> Progress;

  void SetUp() override {
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      CreatePeople(F.Name(), name);
      TABSTable t;
      t.SetDatabaseName(F.Name());
      t.SetTableName(name);
      t.Open();
      for (int i = 1; i <= 40; ++i) AddPeople(t, {{i, u"n", double(i)}});
    }
    F.Db->Close();
    F.Db->SetSilentMode(true);
    F.Db->OnCompactProgress =
        TEvent<void(TObject*, int, bool&)>([this](TObject*, int p, bool&) { Progress.push_back(p); }, this);
  }
  int Rows(const UnicodeString& Table) {
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(Table);
    t.SetIndexName(u"byname");
    t.Open();
    return t.RecordCount();
  }
  // Files of the folder but the database.
  int Others() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(F.Dir.Path("")))
      if (e.path().filename() != "t.zdb") ++n;
    return n;
  }
};

TEST_F(TMaintenanceFixture, CompactKeepsTablesAndReportsTheTableRanges) {
  ASSERT_TRUE(F.Db->CompactDatabase());
  EXPECT_FALSE(F.Db->Connected());
  EXPECT_EQ(Others(), 0);
  for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_EQ(Rows(name), 40);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  for (size_t i = 1; i < Progress.size(); ++i) EXPECT_LE(Progress[i - 1], Progress[i]);
}

// Each of three tables reports within its own range, 0-33, 33-66 and
// 66-100, from the range's start to its end, and the database then 100;
// the compact and the password change alike.
TEST_F(TMaintenanceFixture, CompactAndPasswordChangeReportProgressPerTable) {
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "password");
    // Which table (or the database) reported what, in order.
    std::vector<std::pair<UnicodeString, std::vector<int>>> seen;
    TEvent<void(TObject*, int, bool&)> record(
        [&](TObject* Sender, int p, bool&) {
          auto* t = dynamic_cast<TABSTable*>(Sender);
          const UnicodeString who = t ? t->TableName() : Sender == F.Db.get() ? u"database" : u"?";
          if (seen.empty() || seen.back().first != who) seen.push_back({who, {}});
          seen.back().second.push_back(p);
        },
        nullptr);
    if (compact) {
      F.Db->OnCompactProgress = record;
      ASSERT_TRUE(F.Db->CompactDatabase());
    } else {
      F.Db->OnChangePasswordProgress = record;
      ASSERT_EQ(F.Db->ChangePassword(u"s3cret"), u"");
    }
    ASSERT_EQ(seen.size(), 4u);
    const struct {
      const char16_t* Who;
      int From, To;
    } ranges[] = {{u"a", 0, 33}, {u"b", 33, 66}, {u"c", 66, 100}, {u"database", 100, 100}};
    for (size_t i = 0; i < 4; ++i) {
      const std::vector<int>& p = seen[i].second;
      EXPECT_EQ(seen[i].first, ranges[i].Who);
      EXPECT_EQ(p.front(), ranges[i].From) << UnicodeToUtf8(seen[i].first);
      EXPECT_EQ(p.back(), ranges[i].To) << UnicodeToUtf8(seen[i].first);
      EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << UnicodeToUtf8(seen[i].first);
    }
    EXPECT_EQ(seen[3].second.size(), 1u);
    for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_EQ(Rows(name), 40);
    F.Db->Close();
  }
}

// Every row of every table through each of its indexes, with its memo.
std::vector<std::string> Contents(const UnicodeString& DatabaseName) {
  std::vector<std::string> r;
  for (const char16_t* table : {u"a", u"c", u"d"})
    for (const char16_t* index : {u"pk", u"byname", u"byscore"}) {
      TABSTable t;
      t.SetDatabaseName(DatabaseName);
      t.SetTableName(table);
      if (!t.Exists()) continue;
      if (*index == u'b' && index[2] == u's' && *table != u'd') continue;
      t.SetIndexName(index);
      t.Open();
      r.push_back(UnicodeToUtf8(UnicodeString(table) + u"/" + index));
      for (t.First(); !t.Eof(); t.Next())
        r.push_back(std::to_string(t.FieldByName(u"id")->AsInteger()) + "|" +
                    UnicodeToUtf8(t.FieldByName(u"name")->AsString()) + "|" +
                    std::to_string(t.FieldByName(u"score")->AsFloat()) + "|" +
                    UnicodeToUtf8(t.FieldByName(u"note")->AsString()));
    }
  return r;
}

// A compact numbers the pages again: a file with deleted rows, a dropped
// table, small and multi-page memos and three indexes keeps every row in
// every index order with its memo, reaches every page it marks used, and is
// smaller; so under a password.
TEST_F(TMaintenanceFixture, CompactRenumbersPagesAndKeepsEveryRowIndexAndMemo) {
  {
    CreatePeople(F.Name(), u"d");
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(u"d");
    t.AddIndex(u"byscore", u"score", {});
    t.Open();
    for (int i = 1; i <= 700; ++i) {
      t.Append();
      t.FieldByName(u"id")->SetAsInteger(i);
      t.FieldByName(u"name")->SetAsString(u"имя " + AsciiToUnicode(std::to_string((i * 37) % 101)));
      t.FieldByName(u"score")->SetAsFloat((i * 13) % 97);
      if (i % 5 != 0)
        t.FieldByName(u"note")->SetAsString(
            AsciiToUnicode(i % 50 == 1 ? std::string(9000 + i, 'm') + std::to_string(i) : "memo " + std::to_string(i)));
      t.Post();
    }
    for (t.First(); !t.Eof();)
      if (t.FieldByName(u"id")->AsInteger() % 3 == 0 || t.FieldByName(u"id")->AsInteger() > 600) t.Delete();
      else t.Next();
    t.Close();
    TABSTable b;
    b.SetDatabaseName(F.Name());
    b.SetTableName(u"b");
    b.DeleteTable();
  }
  F.Db->Close();
  const std::vector<std::string> before = Contents(F.Name());
  ASSERT_GT(before.size(), 800u);
  F.Db->Close();
  for (const char16_t* password : {u"", u"s3cret"}) {
    SCOPED_TRACE(UnicodeToUtf8(password));
    if (*password) {
      ASSERT_EQ(F.Db->ChangePassword(password), u"");
      F.Db->Close();
    }
    const int64_t size = FileSize(F.Dir.UPath("t.zdb"));
    // The whole-file page compact of storage, beside the table-by-table one.
    F.Db->SetExclusive(true);
    F.Db->Open();
    ASSERT_TRUE(CompactDatabasePages(*dynamic_cast<TABSLocalSession*>(F.Db->Handle()), F.Dir.UPath("n.zdb"), {}));
    F.Db->Close();
    F.Db->SetExclusive(false);
    {
      TABSDatabase n;
      n.SetDatabaseName(u"Compacted");
      n.SetDatabaseFileName(F.Dir.UPath("n.zdb"));
      n.SetPassword(password);
      n.Open();
      std::vector<std::string> problems;
      EXPECT_TRUE(FindLeakedPages(*dynamic_cast<TABSLocalSession*>(n.Handle()), [&](const std::string& p) {
                    problems.push_back(p);
                  }).empty());
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_EQ(Contents(u"Compacted"), before);
      n.Close();
    }
    std::filesystem::remove(F.Dir.Path("n.zdb"));
    ASSERT_TRUE(F.Db->CompactDatabase());
    EXPECT_EQ(Others(), 0);
    // The second round starts from a compact file.
    EXPECT_LE(FileSize(F.Dir.UPath("t.zdb")), *password ? size : size * 3 / 4);
    EXPECT_EQ(Contents(F.Name()), before);
    F.Db->Close();
  }
}

TEST_F(TMaintenanceFixture, AbortedCompactRaisesAndLeavesTheOldFile) {
  const int64_t size = FileSize(F.Dir.UPath("t.zdb"));
  F.Db->OnCompactProgress = TEvent<void(TObject*, int, bool&)>([](TObject*, int p, bool& go) { go = p < 40; }, nullptr);
  try {
    F.Db->CompactDatabase();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30456);
  }
  EXPECT_EQ(FileSize(F.Dir.UPath("t.zdb")), size);
  EXPECT_EQ(Others(), 0);
  EXPECT_EQ(Rows(u"c"), 40);
}

TEST_F(TMaintenanceFixture, ChangePasswordThenOnlyTheNewOneOpens) {
  EXPECT_EQ(F.Db->ChangePassword(u"s3cret"), u"");
  EXPECT_EQ(F.Db->Password(), u"s3cret");
  EXPECT_EQ(Others(), 0);
  EXPECT_EQ(Rows(u"b"), 40);

  TTestEngineUI ui;
  TABSDatabase other;
  other.SetDatabaseName(u"Other");
  other.SetDatabaseFileName(F.Dir.UPath("t.zdb"));
  other.SetSilentMode(true);
  other.SetPassword(u"wrong");
  try {
    other.Open();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20298);
  }
  other.SetPassword(u"s3cret");
  other.Open();
  EXPECT_TRUE(other.Connected());
}

// A password change copies the pages and changes only their cipher: from
// none to one algorithm, to another, and back to none, the rows and their
// memos (one spanning pages) stay, and no byte of a memo stands in the
// clear in an encrypted file, a deleted one included.
TEST_F(TMaintenanceFixture, PasswordChangesKeepEveryRowAndLeaveNoTextInTheClear) {
  const std::string secret = "plain-text-of-the-memo";
  auto memo = [&](int id) { return id == 7 ? std::string(9000, 'm') + secret : secret + std::to_string(id); };
  auto rows = [&] {
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(u"a");
    t.SetIndexName(u"pk");
    t.Open();
    std::vector<std::string> r;
    for (t.First(); !t.Eof(); t.Next())
      r.push_back(std::to_string(t.FieldByName(u"id")->AsInteger()) + " " +
                  UnicodeToUtf8(t.FieldByName(u"note")->AsString()));
    return r;
  };
  {
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(u"a");
    t.SetIndexName(u"pk");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName(u"note")->SetAsString(Utf8ToUnicode(memo(t.FieldByName(u"id")->AsInteger())));
      t.Post();
    }
    const Variant key[] = {Variant(int32_t(7))};
    ASSERT_TRUE(t.FindKey(key));
    t.Delete();  // its memo pages are free now
  }
  F.Db->Close();
  const std::vector<std::string> before = rows();
  ASSERT_EQ(before.size(), 39u);
  F.Db->Close();
  auto inClear = [&] {
    const std::vector<uint8_t> b = disktest::ReadAll(F.Dir.Path("t.zdb"));
    return std::search(b.begin(), b.end(), secret.begin(), secret.end()) != b.end();
  };
  ASSERT_TRUE(inClear());
  for (auto [password, algorithm] :
       {std::pair{u"s3cret", craRijndael_128}, std::pair{u"другой", craBlowfish}, std::pair{u"", craRijndael_128}}) {
    SCOPED_TRACE(UnicodeToUtf8(password));
    EXPECT_EQ(F.Db->ChangePassword(password, algorithm), u"");
    EXPECT_EQ(F.Db->Password(), password);
    EXPECT_EQ(Others(), 0);
    EXPECT_EQ(inClear(), *password == u'\0');
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(Rows(u"c"), 40);
    F.Db->Close();
  }
}

TEST_F(TMaintenanceFixture, ChangeSettingsAndItsErrors) {
  UnicodeString log;
  try {
    F.Db->ChangeDatabaseSettings(log, false, {}, F.Db->CryptoAlgorithm(), 8192, 8, 0);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20274);
  }
  EXPECT_EQ(Others(), 0);
  ASSERT_TRUE(F.Db->ChangeDatabaseSettings(log, false, {}, F.Db->CryptoAlgorithm(), 8192, 16, 20));
  EXPECT_TRUE(log.empty());
  F.Db->Open();
  EXPECT_EQ(F.Db->PageSize(), 8192);
  EXPECT_EQ(F.Db->PageCountInExtent(), 16);
  F.Db->Close();
  EXPECT_EQ(Rows(u"a"), 40);
  F.Db->Close();
  // The page size kept: each table's pages go into the new file as they
  // are, under the new password.
  ASSERT_TRUE(F.Db->ChangeDatabaseSettings(log, false, u"pw", F.Db->CryptoAlgorithm(), 8192, 4, 30));
  EXPECT_TRUE(log.empty());
  for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_EQ(Rows(name), 40);
  F.Db->Close();
  EXPECT_EQ(filecheck::Check(F.Dir.UPath("t.zdb"), u"pw"), std::vector<std::string>{});
}

TEST_F(TMaintenanceFixture, RepairInPlaceAndTruncate) {
  EXPECT_EQ(F.Db->RepairDatabase(), u"");
  EXPECT_EQ(Others(), 0);
  EXPECT_EQ(Rows(u"a"), 40);
  F.Db->Close();
  F.Db->TruncateDatabase();
  EXPECT_FALSE(F.Db->Connected());
  EXPECT_EQ(Rows(u"c"), 40);
}

TEST(TMaintenance, EmptyDatabaseCompactsAndDeletingNoFileIsNoError) {
  TDatabaseFixture f(true);
  f.Db->Close();
  ASSERT_TRUE(f.Db->CompactDatabase());
  f.Db->Open();
  EXPECT_TRUE(f.Db->Connected());
  f.Db->Close();
  f.Db->SetDatabaseFileName(f.Dir.UPath("missing/none.zdb"));
  EXPECT_NO_THROW(f.Db->DeleteDatabase());  // nothing there to delete
}

}  // namespace
}  // namespace qd4::comptest
