// CopyTable and the record copy: rows and indexes reach the copy, into this
// database or another file, with progress, abort and the log.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/components/ABSTableCopy.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSPageCompact.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "platform/data/Field.h"
#include "platform/rtl/Files.h"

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

// --- into another file, page by page or row by row ---

// s(n AUTOINC, id INTEGER NOT NULL, name VARCHAR(30), score DOUBLE,
// note MEMO, pic BLOB) with pk(id), byname(name) ignoring case and
// byscore(score) descending; rows with small and multi-page memos and
// BLOBs, some deleted in the middle and the last ones deleted, so that the
// counter of n is past every value left.
void MakeSource(const UnicodeString& Db) {
  TABSTable t;
  t.SetDatabaseName(Db);
  t.SetTableName(u"s");
  TABSAdvFieldDefs& f = *t.AdvFieldDefs();
  f.Add(u"n", aftAutoInc);
  f.Add(u"id", aftInteger, 0, true);
  f.Add(u"name", aftString, 30);
  f.Add(u"score", aftDouble);
  f.Add(u"note", aftMemo);
  f.Add(u"pic", aftBlob);
  t.AdvIndexDefs()->Add(u"pk", u"id", ixPrimary | ixUnique);
  t.AdvIndexDefs()->Add(u"byname", u"name", ixCaseInsensitive);
  t.AdvIndexDefs()->Add(u"byscore", u"score", ixDescending);
  t.CreateTable();
  t.Open();
  for (int i = 1; i <= 600; ++i) {
    t.Append();
    t.FieldByName(u"id")->SetAsInteger(i);
    t.FieldByName(u"name")->SetAsString(u"Имя " + AsciiToUnicode(std::to_string((i * 37) % 101)));
    t.FieldByName(u"score")->SetAsFloat((i * 13) % 97);
    if (i % 5 != 0)
      t.FieldByName(u"note")->SetAsString(
          AsciiToUnicode(i % 70 == 1 ? std::string(9000 + i, 'm') + std::to_string(i) : "memo " + std::to_string(i)));
    if (i % 4 != 0) {
      std::string b(i % 90 == 3 ? 20000 + i : 50 + i % 300, '\0');
      for (size_t k = 0; k < b.size(); ++k) b[k] = char((k * 31 + size_t(i)) & 0xFF);
      t.FieldByName(u"pic")->SetAsAnsiString(AnsiString(b.data(), b.size()));
    }
    t.Post();
  }
  for (t.First(); !t.Eof();)
    if (t.FieldByName(u"id")->AsInteger() % 3 == 0 || t.FieldByName(u"id")->AsInteger() > 560) t.Delete();
    else t.Next();
}

// Every row through each index (and in physical order, unless Changed: new
// rows take free slots that a row copy does not have), with memo and BLOB.
std::vector<std::string> Rows(const UnicodeString& Db, const UnicodeString& Table, bool Changed = false) {
  std::vector<std::string> r;
  for (const char16_t* index : {u"", u"pk", u"byname", u"byscore"}) {
    if (Changed && !*index) continue;
    TABSTable t;
    t.SetDatabaseName(Db);
    t.SetTableName(Table);
    t.SetIndexName(index);
    t.Open();
    r.push_back(UnicodeToUtf8(index));
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const char16_t* f : {u"n", u"id", u"name", u"score", u"note"})
        row += UnicodeToUtf8(t.FieldByName(f)->AsString()) + "|";
      const AnsiString b = t.FieldByName(u"pic")->AsAnsiString();
      r.push_back(row + std::string(b.data(), b.size()));
    }
  }
  return r;
}

// Changes of the copy and what they show: the next counter, the key
// constraint, the required field, searches and deletes through the indexes.
std::vector<std::string> Changes(const UnicodeString& Db, const UnicodeString& Table) {
  std::vector<std::string> r;
  TABSTable t;
  t.SetDatabaseName(Db);
  t.SetTableName(Table);
  t.SetIndexName(u"pk");
  t.Open();
  for (int i : {5000, 2, 7000}) {
    t.Append();
    t.FieldByName(u"id")->SetAsInteger(i);
    t.FieldByName(u"name")->SetAsString(u"new");
    t.FieldByName(u"note")->SetAsString(AsciiToUnicode(std::string(6000, 'x')));
    try {
      t.Post();
      r.push_back("n=" + std::to_string(t.FieldByName(u"n")->AsInteger()));
    } catch (const Exception& e) {
      t.Cancel();
      r.push_back("refused " + std::to_string(i));
    }
  }
  t.Append();
  t.FieldByName(u"name")->SetAsString(u"no id");
  try {
    t.Post();
    r.push_back("posted without id");
  } catch (const Exception&) {
    t.Cancel();
    r.push_back("id required");
  }
  for (int id : {4, 5, 301, 559}) {
    EXPECT_TRUE(t.FindKey(std::vector<Variant>{Variant(id)})) << id;
    t.Delete();
  }
  EXPECT_FALSE(t.FindKey(std::vector<Variant>{Variant(301)}));
  EXPECT_TRUE(t.Locate(u"name", Variant(u"Имя 74"), 0));
  r.push_back(UnicodeToUtf8(t.FieldByName(u"id")->AsString()));
  r.push_back(std::to_string(t.RecordCount()));
  t.Close();
  for (const std::string& row : Rows(Db, Table, true)) r.push_back(row);
  return r;
}

// The change count of the copy's table: one for the page copy (the table
// takes its pages in one change), one per row for the row copy.
int32_t TableState(TABSDatabase& Db, const UnicodeString& Table) {
  TABSLocalCursor c;
  c.FSession = Db.Handle();
  c.FTableName = Table;
  TABSFieldDefs f;
  TABSIndexDefs x;
  TABSConstraintDefs k;
  c.OpenTableByFieldDefs(f, x, k);
  return c.TableData()->RecordManager()->TableState();
}

// The first difference only: the rows are long.
void ExpectSame(const std::vector<std::string>& Got, const std::vector<std::string>& Want) {
  EXPECT_EQ(Got.size(), Want.size());
  for (size_t i = 0; i < std::min(Got.size(), Want.size()); ++i)
    if (Got[i] != Want[i]) {
      ADD_FAILURE() << "line " << i << ": " << Got[i].substr(0, 80) << " instead of " << Want[i].substr(0, 80);
      return;
    }
}

struct TPageCopyCase {
  const char16_t* SourcePassword;
  const char16_t* DestPassword;
  int32_t DestPageSize;  // 4096 as the source: page by page; else row by row
};

// Both ways give the same table: rows in every order, memos and BLOBs,
// the counter, the constraints; the copy takes changes as the source does
// and passes the check, under any password on either side.
TEST(TTableCopyPages, BothWaysGiveTheSourceTable) {
  InitLocalEngine();
  const TPageCopyCase cases[] = {
      {u"", u"", 4096},
      {u"", u"", 8192},
      {u"s3cret", u"", 4096},
      {u"", u"other", 4096},
      {u"s3cret", u"other", 4096},
      {u"s3cret", u"other", 16384},
  };
  for (const TPageCopyCase& k : cases) {
    SCOPED_TRACE(UnicodeToUtf8(UnicodeString(k.SourcePassword) + u"/" + k.DestPassword + u"/") +
                 std::to_string(k.DestPageSize));
    disktest::TTempDir dir;
    TABSDatabase src;
    src.SetDatabaseName(u"PcSource");
    src.SetDatabaseFileName(dir.UPath("s.zdb"));
    src.SetPassword(k.SourcePassword);
    src.CreateDatabase();
    src.Open();
    MakeSource(u"PcSource");
    TABSDatabase dst;
    dst.SetDatabaseName(u"PcDest");
    dst.SetDatabaseFileName(dir.UPath("d.zdb"));
    dst.SetPassword(k.DestPassword);
    dst.SetPageSize(k.DestPageSize);
    dst.CreateDatabase();
    dst.Open();
    CreatePeople(u"PcDest", u"other");  // the destination already has a table
    dst.Close();

    TABSTable t;
    t.SetDatabaseName(u"PcSource");
    t.SetTableName(u"s");
    std::vector<int> seen;
    t.OnCopyProgress = TABSProgressEvent([&](TObject*, int p, bool&) { seen.push_back(p); }, nullptr);
    UnicodeString log;
    bool go = true;
    ASSERT_TRUE(t.CopyTable(u"c", log, go, dir.UPath("d.zdb"), k.DestPassword, false, false, true, 10, 60));
    EXPECT_TRUE(go);
    EXPECT_EQ(log, u"");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 10);
    // The row copy reports every few rows, the last ones maybe not.
    EXPECT_EQ(seen.back(), k.DestPageSize == 4096 ? 60 : std::clamp(seen.back(), 50, 60));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    const std::vector<std::string> source = Rows(u"PcSource", u"s");
    dst.Open();
    ExpectSame(Rows(u"PcDest", u"c"), source);
    if (k.DestPageSize == 4096) EXPECT_EQ(TableState(dst, u"c"), 1);
    else EXPECT_GT(TableState(dst, u"c"), 1);
    ExpectSame(Changes(u"PcDest", u"c"), Changes(u"PcSource", u"s"));
    dst.Close();
    src.Close();
    EXPECT_EQ(filecheck::Check(dir.UPath("d.zdb"), k.DestPassword), std::vector<std::string>{});
  }
}

// A page copy stopped halfway, or failing halfway, leaves the destination
// as it was (its transaction gives every page back: the check finds none
// leaked); the failure then goes row by row and gives the same table.
TEST(TTableCopyPages, StopAndFailureMidwayLeaveTheDestinationAsItWas) {
  InitLocalEngine();
  disktest::TTempDir dir;
  TABSDatabase src;
  src.SetDatabaseName(u"PsSource");
  src.SetDatabaseFileName(dir.UPath("s.zdb"));
  src.CreateDatabase();
  src.Open();
  MakeSource(u"PsSource");
  const std::vector<std::string> source = Rows(u"PsSource", u"s");
  {
    TABSDatabase dst;
    dst.SetDatabaseName(u"PsDest");
    dst.SetDatabaseFileName(dir.UPath("d.zdb"));
    dst.CreateDatabase();
  }
  TABSTable t;
  t.SetDatabaseName(u"PsSource");
  t.SetTableName(u"s");
  UnicodeString log;
  bool go = true;
  t.OnCopyProgress = TABSProgressEvent([](TObject*, int p, bool& c) { c = p < 50; }, nullptr);
  ASSERT_TRUE(t.CopyTable(u"c", log, go, dir.UPath("d.zdb"), {}, false, false, true, 0, 100));
  EXPECT_FALSE(go);
  EXPECT_EQ(log, u"Terminated by User.\r\n");
  EXPECT_EQ(filecheck::Check(dir.UPath("d.zdb")), std::vector<std::string>{});
  {
    TABSDatabase dst;
    dst.SetDatabaseName(u"PsDest");
    dst.SetDatabaseFileName(dir.UPath("d.zdb"));
    TABSTable c;
    c.SetDatabaseName(u"PsDest");
    c.SetTableName(u"c");
    c.Open();
    EXPECT_EQ(c.RecordCount(), 0);
  }

  bool failed = false;
  std::vector<int> seen;
  t.OnCopyProgress = TABSProgressEvent(
      [&](TObject*, int p, bool&) {
        seen.push_back(p);
        if (p >= 50 && !failed) {
          failed = true;
          throw EABSException(10469, u"Write error");
        }
      },
      nullptr);
  log.clear();
  go = true;
  ASSERT_TRUE(t.CopyTable(u"c2", log, go, dir.UPath("d.zdb"), {}, false, false, true, 0, 100));
  EXPECT_TRUE(go);
  EXPECT_EQ(log, u"");
  EXPECT_TRUE(failed);
  // The page copy's steps to the failure, then the row copy's from the start.
  ASSERT_GT(std::count(seen.begin(), seen.end(), 0), 1);
  src.Close();
  EXPECT_EQ(filecheck::Check(dir.UPath("d.zdb")), std::vector<std::string>{});
  TABSDatabase dst;
  dst.SetDatabaseName(u"PsDest");
  dst.SetDatabaseFileName(dir.UPath("d.zdb"));
  dst.Open();
  ExpectSame(Rows(u"PsDest", u"c2"), source);
  EXPECT_GT(TableState(dst, u"c2"), 1);
}

// A table without BLOB fields or indexes has no BLOB page tree and no index
// roots: its pages alone go, and the copy keeps its rows and their order.
TEST(TTableCopyPages, TableWithoutBlobsOrIndexes) {
  InitLocalEngine();
  disktest::TTempDir dir;
  TABSDatabase src;
  src.SetDatabaseName(u"PlSource");
  src.SetDatabaseFileName(dir.UPath("s.zdb"));
  src.CreateDatabase();
  src.Open();
  TABSTable t;
  t.SetDatabaseName(u"PlSource");
  t.SetTableName(u"plain");
  t.AdvFieldDefs()->Add(u"a", aftInteger);
  t.AdvFieldDefs()->Add(u"b", aftString, 10);
  t.CreateTable();
  t.Open();
  std::vector<std::string> want;
  for (int i = 0; i < 500; ++i) {
    t.Append();
    t.FieldByName(u"a")->SetAsInteger((i * 7919) % 1000);
    t.FieldByName(u"b")->SetAsString(AsciiToUnicode(std::to_string(i)));
    t.Post();
    want.push_back(std::to_string((i * 7919) % 1000) + "|" + std::to_string(i));
  }
  t.Close();
  {
    TABSDatabase d;
    d.SetDatabaseName(u"PlDest");
    d.SetDatabaseFileName(dir.UPath("d.zdb"));
    d.CreateDatabase();
  }
  ASSERT_TRUE(t.CopyTable(u"plain", dir.UPath("d.zdb")));
  src.Close();
  TABSDatabase dst;
  dst.SetDatabaseName(u"PlDest");
  dst.SetDatabaseFileName(dir.UPath("d.zdb"));
  dst.Open();
  EXPECT_EQ(TableState(dst, u"plain"), 1);
  TABSTable c;
  c.SetDatabaseName(u"PlDest");
  c.SetTableName(u"plain");
  c.Open();
  std::vector<std::string> got;
  for (c.First(); !c.Eof(); c.Next())
    got.push_back(UnicodeToUtf8(c.FieldByName(u"a")->AsString() + u"|" + c.FieldByName(u"b")->AsString()));
  EXPECT_EQ(got, want);
  c.Close();
  dst.Close();
  EXPECT_EQ(filecheck::Check(dir.UPath("d.zdb")), std::vector<std::string>{});
}

}  // namespace
}  // namespace qd4::comptest
