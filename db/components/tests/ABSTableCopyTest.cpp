// CopyTable and the record copy: rows and indexes reach the copy, into this
// database or another file, with progress, abort and the log.
#include <gtest/gtest.h>

#include "db/components/ABSTableCopy.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "platform/data/Field.h"

namespace qd4::comptest {
namespace {

struct TCopyFixture : ::testing::Test {
  TDatabaseFixture F{true};
  void SetUp() override {
    CreatePeople(F.Name());
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(u"people");
    t.Open();
    for (int i = 1; i <= 100; ++i) AddPeople(t, {{i, i % 2 ? u"odd" : u"even", i * 1.5}});
  }
  std::unique_ptr<TABSTable> Table(const UnicodeString& Name, const UnicodeString& Db = {}) {
    auto t = std::make_unique<TABSTable>();
    t->SetDatabaseName(Db.empty() ? F.Name() : Db);
    t->SetTableName(Name);
    return t;
  }
};

TEST_F(TCopyFixture, CopiesRowsAndIndexesIntoThisDatabaseAndKeepsPosition) {
  auto t = Table(u"people");
  t->Open();
  t->First();
  t->MoveBy(9);
  ASSERT_TRUE(t->CopyTable(u"copy"));
  EXPECT_EQ(t->FieldByName(u"id")->AsInteger(), 10);
  auto c = Table(u"copy");
  c->SetIndexName(u"byname");
  c->Open();
  EXPECT_EQ(c->RecordCount(), 100);
  EXPECT_EQ(c->FieldByName(u"name")->AsString(), u"even");
  c->Close();
  c->SetIndexName(u"pk");
  c->Open();
  EXPECT_EQ(AllIds(*c).size(), 100u);
}

TEST_F(TCopyFixture, CopiesIntoAnotherFile) {
  TABSDatabase other;
  other.SetDatabaseName(u"Other");
  other.SetDatabaseFileName(F.Dir.UPath("other.zdb"));
  other.CreateDatabase();
  auto t = Table(u"people");
  ASSERT_TRUE(t->CopyTable(u"people", F.Dir.UPath("other.zdb")));
  EXPECT_FALSE(t->Active());
  auto c = Table(u"people", u"Other");
  c->Open();
  EXPECT_EQ(c->RecordCount(), 100);
}

TEST_F(TCopyFixture, ExistingTableSelfCopyAndOverwrite) {
  auto t = Table(u"people");
  UnicodeString log;
  bool go = true;
  ASSERT_TRUE(t->CopyTable(u"copy"));
  EXPECT_FALSE(t->CopyTable(u"copy", log, go, {}, {}, true, false, true, 0, 100));
  EXPECT_NE(log.find(u"Table '"), UnicodeString::npos);
  EXPECT_NE(log.find(u".copy' already exists"), UnicodeString::npos);
  try {
    t->CopyTable(u"copy");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30448);
  }
  try {
    t->CopyTable(u"PEOPLE");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30447);
  }
  log.clear();
  EXPECT_TRUE(t->CopyTable(u"copy", log, go, {}, {}, false, true, false, 0, 100));
  EXPECT_TRUE(log.empty());
}

TEST_F(TCopyFixture, ProgressStepsAndAbort) {
  auto src = Table(u"people");
  src->Open();
  auto dst = Table(u"copy");
  dst->AdvFieldDefs()->Assign(*src->AdvFieldDefs());
  dst->CreateTable();
  dst->Open();
  std::vector<int> seen;
  bool go = true;
  UnicodeString log;
  // 100 rows over 0..10: step 100 div 10 + 1 = 11, so after rows 1, 12, 23, ...
  TABSProgressEvent record([&](TObject*, int p, bool&) { seen.push_back(p); }, nullptr);
  ASSERT_TRUE(CopyDataSetRecords(src.get(), *src, *dst, 0, 10, record, false, false, go, log));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(dst->RecordCount(), 100);

  dst->Close();
  dst->EmptyTable();
  dst->Open();
  int calls = 0;
  TABSProgressEvent stop([&](TObject*, int, bool& c) { c = ++calls < 3; }, nullptr);
  EXPECT_FALSE(CopyDataSetRecords(src.get(), *src, *dst, 0, 100, stop, false, false, go, log));
  EXPECT_FALSE(go);
  EXPECT_EQ(log, u"Terminated by User.\r\n");
  EXPECT_EQ(dst->RecordCount(), 5);  // step 2: progress after rows 1, 3, 5
}

}  // namespace
}  // namespace qd4::comptest
