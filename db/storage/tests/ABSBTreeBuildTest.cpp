// A record index built bottom-up over a filled table against the same index
// made by inserting each record: every walk, search, record number and
// uniqueness answer alike, before and after later inserts and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/btree/ABSBTreeBuild.h"
#include "db/storage/btree/ABSBTreePages.h"
#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSMemoryRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/ABSMemoryIndexedTable.h"
#include "db/storage/tests/ABSTestCursor.h"
#include "db/storage/tests/ABSTestTableData.h"
#include "db/storage/tests/BTreeTestTable.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using TDatabase = TABSTestDatabase;
using TTable = TABSMemoryIndexedTable;

constexpr int32_t kSession = kNoSessionID;

struct TKeyCase {
  const char* Name;
  std::vector<UnicodeString> Fields, Desc, NoCase;  // "DESC" / "NO_CASE" per field
  int32_t MaxIndexedSize;                           // of every column; texts longer than it are truncated in the pages
  bool Unique;
};

// Integers, dates and single parts take the build's sort by number; texts,
// truncated parts and keys of several parts its sort by the tree's
// comparison.
const TKeyCase kCases[] = {
    {"IntegerWithNulls", {u"g"}, {u""}, {u""}, 20, false},
    {"IntegerDescending", {u"g"}, {u"DESC"}, {u""}, 20, false},
    {"LargeIntWithNulls", {u"b"}, {u""}, {u""}, 20, false},
    {"SmallIntDescending", {u"h"}, {u"DESC"}, {u""}, 20, false},
    {"Date", {u"d"}, {u""}, {u""}, 20, false},
    {"IntegerThenTextNoCase", {u"g", u"s"}, {u"", u""}, {u"", u"NO_CASE"}, 20, false},
    {"TextTruncated", {u"s"}, {u""}, {u""}, 4, false},
    {"TextDescendingNoCaseTruncated", {u"s"}, {u"DESC"}, {u"NO_CASE"}, 3, false},
    {"UniqueInteger", {u"n"}, {u""}, {u""}, 20, true},
    {"UniqueTextThenIntegerDescending", {u"s", u"n"}, {u"", u"DESC"}, {u"", u""}, 20, true},
};

// Table t(g INTEGER, n INTEGER, s VARCHAR(12), b LARGEINT, h SMALLINT,
// d DATE): g, s, b, h and d have NULLs and many duplicates, the integers
// the ends of their ranges, n is the row's number, texts differ in case and
// run past the truncated widths.
class BTreeBuild : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    Table = std::make_unique<TTable>(&Db, &Pages);
    TABSFieldDefs f;
    AddFields(f, {{u"g", aftInteger, 0},
                  {u"n", aftInteger, 0},
                  {u"s", aftString, 12},
                  {u"b", aftLargeint, 0},
                  {u"h", aftSmallint, 0},
                  {u"d", aftDate, 0}});
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Table->CreateTable(nullptr, f, i, c);
    Defs = &Table->FieldManager()->FieldDefs();
  }
  void Define(TABSIndexDef& def, const TKeyCase& Case, int32_t ObjectID) {
    def.SetName(u"ix" + std::u16string(1, char16_t('0' + ObjectID)));
    def.ObjectID = ObjectID;
    def.Temporary = true;
    def.Unique = Case.Unique;
    def.AssignByNames(Case.Fields, Case.Desc, Case.NoCase);
    for (int32_t k = 0; k < def.ColumnCount(); ++k) def.GetIndexColumn(k)->MaxIndexedSize = Case.MaxIndexedSize;
  }
  std::vector<uint8_t> Rec(int32_t n) {
    std::vector<uint8_t> r(size_t(Defs->GetMemoryRecordBufferSize()), 0);
    auto set = [&](int32_t field, const void* value) { SetFieldDataToRecordBuffer(field, *Defs, value, r.data()); };
    // The ends of each range too: a NULL must not tie with the lowest value.
    const unsigned pick = Gen() % 40;
    const int32_t g = pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : int32_t(Gen() % 40) - 20;
    set(0, Gen() % 8 == 0 ? nullptr : &g);
    set(1, &n);
    std::string s = "Pr";
    for (unsigned k = Gen() % 9; k > 0; --k) s += "aAbB "[Gen() % 5];
    set(2, Gen() % 10 == 0 ? nullptr : s.c_str());
    const int64_t b = pick == 2   ? INT64_MIN
                      : pick == 3 ? INT64_MAX
                                  : int64_t(Gen() % 50) * (int64_t(1) << 40) - (int64_t(1) << 45);
    set(3, Gen() % 9 == 0 ? nullptr : &b);
    const int16_t h = pick == 4 ? INT16_MIN : pick == 5 ? INT16_MAX : int16_t(int32_t(Gen() % 600) - 300);
    set(4, Gen() % 12 == 0 ? nullptr : &h);
    const int32_t d = 730000 + int32_t(Gen() % 30);
    set(5, Gen() % 7 == 0 ? nullptr : &d);
    return r;
  }
  // Stores a record and indexes it in the indexes that exist.
  void Add(int32_t n) {
    std::vector<uint8_t> r = Rec(n);
    TABSPageItemID id;
    Table->RecordManager()->AddRecord(kSession, r.data(), id);
    Cursor.FCurrentRecordBuffer = r.data();
    Cursor.CurrentRecordID = id;
    for (TABSBTreeRecordIndex* index : {ByInserts.get(), Built.get()})
      if (index) index->InsertRecord(&Cursor);
    Ids.push_back(id);
    Records.push_back(std::move(r));
  }
  void Delete(size_t k) {
    Cursor.FCurrentRecordBuffer = Records[k].data();
    Cursor.CurrentRecordID = Ids[k];
    ByInserts->DeleteRecord(&Cursor);
    Built->DeleteRecord(&Cursor);
    Table->RecordManager()->DeleteRecord(kSession, Ids[k]);
    Ids.erase(Ids.begin() + std::ptrdiff_t(k));
    Records.erase(Records.begin() + std::ptrdiff_t(k));
  }
  // Record ids in index order, forwards or backwards.
  std::vector<TABSPageItemID> Walk(TABSBTreeRecordIndex& Index, bool Forward) {
    std::vector<TABSPageItemID> out;
    std::vector<uint8_t> buf(size_t(Defs->GetMemoryRecordBufferSize()));
    TABSNavigationInfo nav{};
    nav.GetRecordMode = Forward ? grmNext : grmPrior;
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = Forward;
    nav.LastPosition = !Forward;
    for (;;) {
      Index.GetRecordBuffer(kSession, nav, nullptr, 0);
      if (nav.GetRecordResult != grrOK) break;
      out.push_back(nav.RecordID);
      nav.FirstPosition = nav.LastPosition = false;
    }
    return out;
  }
  // The first records (up to 40) a range search finds from the key of
  // Probe on its first Parts key parts.
  std::vector<TABSPageItemID> Range(TABSBTreeRecordIndex& Index, const std::vector<uint8_t>& Probe,
                                    TABSSearchCondition Condition, int32_t Parts, bool Forward) {
    TABSScanSearchCondition start(true);
    start.Condition = Condition;
    start.KeyRecordBuffer = const_cast<uint8_t*>(Probe.data());
    start.KeyFieldCount = Parts;
    std::vector<TABSPageItemID> out;
    void* info = Index.CreateSearchInfo();
    TABSPageItemID id{};
    for (bool restart = true;
         out.size() < 40 && Index.FindRecord(kSession, restart, Forward, &start, nullptr, nullptr, id, info);
         restart = false)
      out.push_back(id);
    Index.FreeSearchInfo(info);
    return out;
  }
  // Everything the two indexes answer, compared.
  void ExpectSame(const char* When) {
    SCOPED_TRACE(When);
    ASSERT_NO_THROW(ByInserts->CheckIntegrity(kSession));
    ASSERT_NO_THROW(Built->CheckIntegrity(kSession));
    const std::vector<TABSPageItemID> forward = Walk(*ByInserts, true);
    ASSERT_EQ(forward.size(), Ids.size());
    EXPECT_EQ(Walk(*Built, true), forward);
    EXPECT_EQ(Walk(*Built, false), Walk(*ByInserts, false));
    for (size_t k = 0; k < Ids.size(); k += 7) {
      EXPECT_EQ(Built->GetRecNoByRecordID(kSession, Ids[k], Records[k].data()),
                ByInserts->GetRecNoByRecordID(kSession, Ids[k], Records[k].data()));
      const int64_t no = int64_t(k) + 1;
      EXPECT_EQ(Built->GetRecordIDByRecNo(kSession, no), forward[k]);
    }
    const int32_t parts = Built->KeyRef()->PartCount();
    for (size_t k = 0; k < Ids.size(); k += std::max<size_t>(1, Ids.size() / 6)) {
      for (TABSSearchCondition c : {scEqual, scGreater, scLowerEqual, scGreaterEqual})
        for (int32_t p = 1; p <= parts; ++p)
          for (bool fwd : {true, false})
            EXPECT_EQ(Range(*Built, Records[k], c, p, fwd), Range(*ByInserts, Records[k], c, p, fwd))
                << "record " << k << " condition " << int(c) << " parts " << p << " forward " << fwd;
      EXPECT_EQ(Built->CanInsertRecord(kSession, Records[k].data()),
                ByInserts->CanInsertRecord(kSession, Records[k].data()));
    }
    std::vector<uint8_t> fresh = Rec(100000);
    EXPECT_EQ(Built->CanInsertRecord(kSession, fresh.data()), ByInserts->CanInsertRecord(kSession, fresh.data()));
  }

  TDatabase Db;
  TABSMemoryPageManager Pages;
  std::unique_ptr<TTable> Table;
  TABSFieldDefs* Defs = nullptr;
  TTestCursor Cursor;
  std::mt19937 Gen{20261217u};
  std::unique_ptr<TABSBTreeRecordIndex> ByInserts, Built;
  std::vector<TABSPageItemID> Ids;
  std::vector<std::vector<uint8_t>> Records;
};

TEST_P(BTreeBuild, IsTheIndexThatInsertsMake) {
  const TKeyCase& c = kCases[GetParam()];
  // Sizes: an empty table, one record, one leaf, several levels of leaves
  // and nodes (4096-byte pages hold a few hundred entries).
  for (int32_t rows : {0, 1, 150, 6000}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ByInserts.reset();
    Built.reset();
    SetUp();
    Ids.clear();
    Records.clear();
    ByInserts = std::make_unique<TABSBTreeRecordIndex>(Table->IndexManager());
    TABSIndexDef first;
    Define(first, c, 1);
    ByInserts->CreateIndex(nullptr, first);
    for (int32_t n = 0; n < rows; ++n) Add(n);
    Built = std::make_unique<TABSBTreeRecordIndex>(Table->IndexManager());
    TABSIndexDef second;
    Define(second, c, 2);
    Built->CreateIndex(&Cursor, second);
    ExpectSame("built");
    // Later changes: inserts into every leaf, deletes that merge pages.
    for (int32_t n = rows; n < rows + rows / 3 + 20; ++n) Add(n);
    for (size_t k = 0; k < Ids.size(); k += 2) Delete(k);
    ExpectSame("changed");
    while (!Ids.empty()) Delete(Ids.size() - 1);
    ExpectSame("emptied");
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, BTreeBuild, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& i) { return kCases[i.param].Name; });

// On file: an index added to a filled table (built bottom-up) and the same
// index the table was made with (kept up by every insert) give the same
// rows in the same order, after later changes too, and the file passes the
// structural check.  Pages of the smallest, the usual and a large size, an
// encrypted file among them.
TEST(BTreeBuildOnFile, AnIndexAddedToAFilledTableIsTheIndexKeptByInserts) {
  InitStorageEngine();
  InitDiskEngine();
  struct TCase {
    int32_t PageSize;
    bool Encrypted;
  };
  for (const TCase& fc : {TCase{512, false}, TCase{4096, true}, TCase{32768, false}}) {
    SCOPED_TRACE("page size " + std::to_string(fc.PageSize) + (fc.Encrypted ? ", encrypted" : ""));
    disktest::TTempDir dir;
    const UnicodeString file = dir.UPath("b.zdb");
    const TABSPassword password = fc.Encrypted ? TABSPassword("secret", craRijndael_128) : TABSPassword();
    {
      TABSLocalSession s;
      s.FDatabaseName = u"db";
      s.FDatabaseFileName = file;
      s.FPageSize = fc.PageSize;
      s.FPassword = password;
      s.CreateDatabase();
    }
    auto session = std::make_unique<TABSLocalSession>();
    session->FDatabaseName = u"db";
    session->FDatabaseFileName = file;
    session->FPassword = password;
    session->SetConnected(true);
    TABSLocalCursor c;
    c.FSession = session.get();
    c.FTableName = u"t";
    c.FDisableTempFiles = true;
    uint8_t* buf = nullptr;
    // t(id INTEGER, g INTEGER, s VARCHAR(30)); s is indexed on its first 20
    // characters, so longer texts tie in the pages.
    struct TIndex {
      const char16_t* Kept;
      const char16_t* Built;
      std::vector<UnicodeString> Fields, Desc, NoCase;
    };
    const TIndex indexes[] = {{u"keptG", u"builtG", {u"g"}, {u"DESC"}, {u""}},
                              {u"keptGS", u"builtGS", {u"g", u"s"}, {u"", u"DESC"}, {u"", u"NO_CASE"}},
                              {u"keptS", u"builtS", {u"s"}, {u""}, {u""}}};
    auto define = [&](TABSIndexDef& d, const TIndex& ix, const char16_t* Name) {
      d.SetName(Name);
      d.AssignByNames(ix.Fields, ix.Desc, ix.NoCase);
    };
    {
      TABSFieldDefs f;
      AddFields(f, {{u"id", aftInteger, 0}, {u"g", aftInteger, 0}, {u"s", aftString, 30}});
      TABSIndexDefs i;
      for (const TIndex& ix : indexes) define(*static_cast<TABSIndexDef*>(i.InternalAddCreated()), ix, ix.Kept);
      TABSConstraintDefs k;
      c.CreateTable(f, i, k);
    }
    CursorOpen(c, buf);
    std::mt19937 gen(7u + unsigned(fc.PageSize));
    int32_t nextId = 0;
    auto insert = [&] {
      c.InternalInitRecord(buf, true);
      const int32_t id = nextId++, g = int32_t(gen() % 30);
      c.SetFieldData(0, &id, buf);
      c.SetFieldData(1, gen() % 9 == 0 ? nullptr : &g, buf);
      std::string text = "Row-of-twenty-chars-";
      text.resize(gen() % 2 ? 17 : 20);
      for (unsigned k = gen() % 10; k > 0; --k) text += "xXyY"[gen() % 4];
      c.SetFieldData(2, gen() % 11 == 0 ? nullptr : text.c_str(), buf);
      c.InternalPost(true);
      ASSERT_EQ(c.FErrorCode, 0);
    };
    auto expectSame = [&](const char* When) {
      SCOPED_TRACE(When);
      for (const TIndex& ix : indexes) {
        c.SetIndexName(ix.Kept);
        const std::string kept = CursorIds(c, buf);
        c.SetIndexName(ix.Built);
        EXPECT_EQ(CursorIds(c, buf), kept) << UnicodeToUtf8(ix.Built);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), ' '), c.GetRecordCount());
      }
      c.SetIndexName(u"");
    };
    for (int32_t n = 0; n < 3000; ++n) insert();
    for (const TIndex& ix : indexes) {
      TABSIndexDef d;
      define(d, ix, ix.Built);
      c.AddIndex(d);
    }
    expectSame("built");
    for (int32_t n = 0; n < 700; ++n) insert();
    int32_t k = 0;
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK)
      if (k++ % 3 == 0) {
        std::memcpy(buf + c.FBookmarkOffset, &c.CurrentRecordID, 6);
        c.InternalDelete();
        ASSERT_EQ(c.FErrorCode, 0);
      }
    expectSame("changed");
    CursorClose(c, buf);
    session.reset();
    EXPECT_EQ(filecheck::Check(file, fc.Encrypted ? UnicodeString(u"secret") : UnicodeString()),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qd4

namespace qd4::btree_test {
namespace {

// The builder alone, over pages from the smallest it builds on up: trees of
// one to five levels made from the entries in the order an insert-built
// tree walks them, then searched and changed alike.
TEST(BTreeBuilder, MakesTheTreeOfInsertsOnPagesOfEverySize) {
  TTestTable table({{u"k", bftSignedInt32, 0}, {u"s", bftChar, 11}});
  const std::vector<TABSKeyColumnDef> columns{{u"k", 0, true, false}, {u"s", 4, false, true}};
  std::mt19937 gen(11);
  // (k DESC, s NO_CASE truncated): short keys 5 + 7 bytes, leaf entries of
  // 18 bytes, node entries of 16; 18 + 2 * 16 is the smallest page it builds on.
  for (int32_t pageSize : {50, 51, 70, 128, 512, 4096}) {
    // The inserts' tree of the smallest pages grows past the deepest path
    // well before 700 entries.
    for (int32_t count : {0, 1, 2, 3, 40, pageSize < 128 ? 150 : 700}) {
      SCOPED_TRACE("page " + std::to_string(pageSize) + ", " + std::to_string(count) + " entries");
      TTestTree inserted(table, columns, pageSize), built(table, columns, pageSize);
      ASSERT_TRUE(TABSBTreeBuilder::CanBuild(pageSize, built.KeyRef));
      std::vector<std::pair<std::vector<uint8_t>, TRecordID>> rows;
      auto newRow = [&](int32_t n) {
        auto r = table.NewRecord();
        if (gen() % 9 == 0) table.SetNull(r, 0);
        else table.SetInt(r, 0, int32_t(gen() % 20));
        std::string text = "ab";
        for (unsigned k = gen() % 6; k > 0; --k) text += "xX"[gen() % 2];
        table.SetText(r, 1, text);
        TRecordID id(n / 3, uint16_t(n % 3));
        table.Store(id.Bytes, r);
        rows.push_back({r, id});
      };
      for (int32_t n = 0; n < count; ++n) {
        newRow(n);
        inserted.Insert(rows.back().first, rows.back().second);
      }
      int empty = 0;
      const std::vector<uint64_t> order = inserted.Walk(true, empty);
      // The entries (short key, reference) in that order.
      std::map<uint64_t, std::vector<uint8_t>> byRef;
      for (auto& [r, id] : rows) {
        std::vector<uint8_t> e(size_t(built.KeyRef.ShortKeySize() + kRecordIDSize), 0);
        built.KeyRef.MakeShortKeyFromRecordBuffer(r.data(), e.data());
        std::memcpy(e.data() + built.KeyRef.ShortKeySize(), id.Bytes, kRecordIDSize);
        byRef[IDValue(id)] = std::move(e);
      }
      std::vector<const uint8_t*> entries;
      for (uint64_t ref : order) entries.push_back(byRef[ref].data());
      TABSBTreeBuilder(&built.Store, &built.KeyRef, 0, built.RootPageNo).Build(entries);
      EXPECT_EQ(built.Store.HeldCount(), 0);
      EXPECT_LE(built.Store.PageCount(), inserted.Store.PageCount());
      if (pageSize == 50 && count == 150) {
        EXPECT_GE(built.Depth(), 5);
      }
      auto expectSame = [&] {
        ASSERT_NO_THROW(built.Check());
        int e1 = 0, e2 = 0;
        EXPECT_EQ(built.Walk(true, e1), inserted.Walk(true, e2));
        EXPECT_EQ(built.Walk(false, e1), inserted.Walk(false, e2));
        EXPECT_EQ(e1, 0);
        EXPECT_EQ(built.Depth() == 0, inserted.Depth() == 0);
        for (size_t k = 0; k < rows.size(); k += 5) {
          TABSKeyPath p1, p2;
          ASSERT_TRUE(built.Find(&rows[k].first, rows[k].second, p1));
          EXPECT_EQ(built.ReferenceAt(p1), IDValue(rows[k].second));
          for (int c = 0; c < 6; ++c)
            for (bool first : {true, false}) {
              const bool f1 = built.FindByCondition(rows[k].first, first, TABSSearchCondition(c), p1);
              ASSERT_EQ(f1, inserted.FindByCondition(rows[k].first, first, TABSSearchCondition(c), p2));
              if (f1) {
                EXPECT_EQ(built.ReferenceAt(p1), inserted.ReferenceAt(p2)) << c << first;
              }
            }
        }
      };
      expectSame();
      for (int32_t n = count; n < count + count / 2 + 3; ++n) {
        newRow(n);
        inserted.Insert(rows.back().first, rows.back().second);
        built.Insert(rows.back().first, rows.back().second);
      }
      for (size_t k = 0; k < rows.size(); k += 2) {
        ASSERT_TRUE(inserted.Delete(rows[k].first, rows[k].second));
        ASSERT_TRUE(built.Delete(rows[k].first, rows[k].second));
        rows.erase(rows.begin() + std::ptrdiff_t(k));
      }
      expectSame();
    }
  }
  TTestTree tiny(table, columns, 49);
  EXPECT_FALSE(TABSBTreeBuilder::CanBuild(49, tiny.KeyRef));
  std::vector<const uint8_t*> none;
  EXPECT_EQ(NativeCode([&] { TABSBTreeBuilder(&tiny.Store, &tiny.KeyRef, 0, tiny.RootPageNo).Build(none); }), 20020);
}

// A build that cannot add a page takes back the pages it added: the store
// holds the empty root alone, which a build can then fill.
TEST(BTreeBuilder, AFailedBuildLeavesAnEmptyRoot) {
  TTestTable table({{u"k", bftSignedInt32, 0}});
  const std::vector<TABSKeyColumnDef> columns{{u"k", 0, false, false}};
  std::vector<std::vector<uint8_t>> entries;
  for (int32_t k = 0; k < 500; ++k) {
    std::vector<uint8_t> e(5 + kRecordIDSize, 0);
    std::memcpy(e.data() + 1, &k, 4);
    TRecordID id(k, 0);
    std::memcpy(e.data() + 5, id.Bytes, kRecordIDSize);
    entries.push_back(std::move(e));
  }
  std::vector<const uint8_t*> order;
  for (auto& e : entries) order.push_back(e.data());
  for (int failAt : {1, 2, 7, 30}) {
    TTestTreeOn<TFailingStore> tree(table, columns, 128);
    tree.Store.FailAt = failAt;
    EXPECT_EQ(NativeCode([&] { TABSBTreeBuilder(&tree.Store, &tree.KeyRef, 0, tree.RootPageNo).Build(order); }), 30015)
        << failAt;
    EXPECT_EQ(tree.Store.PageCount(), 1);
    EXPECT_EQ(tree.Store.HeldCount(), 0);
    EXPECT_TRUE(tree.Root()->IsLeaf());
    EXPECT_EQ(tree.Root()->EntryCount(), 0);
    tree.Store.FailAt = 0;
    TABSBTreeBuilder(&tree.Store, &tree.KeyRef, 0, tree.RootPageNo).Build(order);
    int empty = 0;
    EXPECT_EQ(tree.Walk(true, empty).size(), 500u);
    EXPECT_NO_THROW(tree.Check());
  }
}

}  // namespace
}  // namespace qd4::btree_test
