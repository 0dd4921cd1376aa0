// Leaked pages: pages in use that no structure of the file reaches.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLeakedPages.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSPageReachability.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::TTempDir;

// Incompressible, so that a long value takes several pages.
std::string Bytes(size_t n, uint32_t seed) {
  // The seed fixes the content, so the same id gives the same bytes on every run.
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(r());
  return s;
}

// t(id INTEGER, name VARCHAR(30), memo BLOB) indexed by id and by name.
struct TMemoTable {
  TABSLocalCursor Cursor;
  // Allocated through Cursor and lent to it as the current record buffer. Null means closed, which
  // keeps the destructor from freeing it again after an explicit Close.
  uint8_t* Buf = nullptr;

  TMemoTable(TABSLocalSession& Session, const char16_t* Name, bool Create) {
    Cursor.FSession = &Session;
    Cursor.FTableName = Name;
    Cursor.FDisableTempFiles = true;
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs c;
    if (Create) {
      // The order of the fields matters: Insert and Update address them by position, 0 for id, 1
      // for name and 2 for memo.
      AddFields(f, {{u"id", aftInteger, 0}, {u"name", aftString, 30}, {u"memo", aftBlob, 0}});
      AddIndex(i, u"byid", u"id", true);
      AddIndex(i, u"byname", u"name", false);
      Cursor.CreateTable(f, i, c);
    }
    Cursor.OpenTableByFieldDefs(f, i, c);
    Buf = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
  }
  ~TMemoTable() { Close(); }
  void Close() {
    // The buffer goes back through the cursor before the table is closed, and the cursor's own
    // pointer to it is cleared so that it does not dangle.
    if (Buf) Cursor.FreeRecordBuffer(Buf);
    Buf = nullptr;
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.CloseTable();
  }
  static void AddIndex(TABSIndexDefs& Defs, const char16_t* Name, const char16_t* Field, bool Unique) {
    auto* x = static_cast<TABSIndexDef*>(Defs.InternalAddCreated());
    x->SetName(Name);
    x->Unique = Unique;
    x->AssignByNames({Field}, {u""}, {u""});
  }
  // Every seventh memo spans pages; the others share small-BLOB pages.
  static std::string Memo(int32_t id) {
    // Id 14 gives 12000 random bytes, id 15 the text "memo 15".
    return id % 7 == 0 ? Bytes(12000, uint32_t(id)) : "memo " + std::to_string(id);
  }
  void Insert(int32_t id) {
    Cursor.InternalInitRecord(Buf, true);
    Cursor.SetFieldData(0, &id, Buf);
    const std::string name = "name " + std::to_string(id);
    Cursor.SetFieldData(1, name.c_str(), Buf);
    CursorWriteBlob(Cursor, 2, Memo(id));
    Cursor.InternalPost(true);
    // A fatal assertion leaves just this helper; the loop that called it goes on with the next id.
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  void Update(int32_t id, const std::string& name, const std::string& memo) {
    // The seek makes the record current, which the edit and the post then work on.
    ASSERT_TRUE(CursorSeek(Cursor, Buf, id));
    Cursor.InternalEdit();
    Cursor.SetFieldData(1, name.c_str(), Buf);
    CursorWriteBlob(Cursor, 2, memo);
    Cursor.InternalPost(false);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  void Delete(int32_t id) {
    ASSERT_TRUE(CursorSeek(Cursor, Buf, id));
    Cursor.InternalDelete();
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
};

struct LeakedPages : ::testing::Test {
  TTempDir Dir;
  UnicodeString File = Dir.UPath("leaks.zdb");
  std::vector<std::string> Problems;

  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    TABSLocalSession s;
    s.FDatabaseName = u"leaks";
    s.FDatabaseFileName = File;
    s.CreateDatabase();
  }
  std::unique_ptr<TABSLocalSession> Connect() {
    auto s = std::make_unique<TABSLocalSession>();
    s->FDatabaseName = u"leaks";
    s->FDatabaseFileName = File;
    s->SetConnected(true);
    return s;
  }
  // Walks the file in a session of its own and returns the leaked page numbers. Problems is
  // refilled by each call, so it describes the latest walk.
  std::vector<int32_t> Leaks() {
    Problems.clear();
    auto s = Connect();
    return FindLeakedPages(*s, [&](const std::string& Text) { Problems.push_back(Text); });
  }
  // Tables with records, indexes and small and multi-page BLOBs after
  // inserts, updates, deletes, an added and dropped index, an emptied and a
  // dropped table.
  void Build() {
    // Declared before the tables, so that their cursors are closed before the session they point
    // to is destroyed.
    auto s = Connect();
    {
      TMemoTable a(*s, u"a", true);
      for (int32_t id = 1; id <= 300; ++id) a.Insert(id);
      // Of the ids 10, 15 and so on up to 60, 35 alone is a multiple of 7: its memo shrinks from
      // 12000 bytes to "short", and the others grow to 9000 bytes.
      for (int32_t id = 10; id <= 60; id += 5)  // small values grow, long ones shrink
        a.Update(id, "renamed " + std::to_string(id), id % 7 == 0 ? "short" : Bytes(9000, uint32_t(id)));
      // These 101 records include 14 with multi-page memos, 105 to 196 in steps of 7, whose pages
      // must all be released.
      for (int32_t id = 100; id <= 200; ++id) a.Delete(id);
      TABSIndexDef extra;
      extra.SetName(u"extra");
      extra.AssignByNames({u"name"}, {u"DESC"}, {u""});
      a.Cursor.AddIndex(extra);
      a.Cursor.DeleteIndex(u"extra");
    }
    {
      TMemoTable b(*s, u"b", true);
      for (int32_t id = 1; id <= 80; ++id) b.Insert(id);
      // The table is closed before it is deleted; the destructor's second Close finds no buffer
      // left to free.
      b.Close();
      b.Cursor.DeleteTable();
    }
    TMemoTable c(*s, u"c", true);
    for (int32_t id = 1; id <= 80; ++id) c.Insert(id);
    c.Close();
    c.Cursor.EmptyTable();
    TMemoTable again(*s, u"c", false);
    // Ids 7, 14 and 21 all get long memos, so the emptied table takes multi-page BLOBs again.
    for (int32_t id = 1; id <= 3; ++id) again.Insert(id * 7);
  }
};

TEST_F(LeakedPages, NoneInAFileAfterEveryKindOfChange) {
  Build();
  EXPECT_EQ(Leaks(), std::vector<int32_t>{});
  // An empty leak list proves nothing by itself, since a walk that met damage returns one too;
  // there must be no reported problem either.
  EXPECT_EQ(Problems, std::vector<std::string>{});
}

TEST_F(LeakedPages, APageCommittedButNeverLinkedIsFound) {
  Build();
  int32_t leaked;
  {
    // Works on the page manager directly, below tables and sessions, so the new page is committed
    // as in use while nothing in the file refers to it.
    TABSDiskPageManager pm;
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(File, TABSPassword(), ro, repair, false, mu);
    TABSPage* p = pm.AddPage(0, ptTableRecord);
    leaked = p->PageNo();
    pm.PutPage(p);
    pm.ApplyChanges(0);
  }
  EXPECT_EQ(Leaks(), std::vector<int32_t>{leaked});
  EXPECT_EQ(Problems, std::vector<std::string>{});

  // A damaged link leaves the walk incomplete: it is reported, and no page
  // is called leaked that the walk may simply not have seen.
  {
    TABSDiskPageManager pm;
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(File, TABSPassword(), ro, repair, false, mu);
    TABSSystemDirectory dir(&pm);
    dir.LoadDirectory();
    TABSPage* p = pm.GetPage(0, dir.GetFileFirstPageNo(dbftTablesList), ptTableList);
    // Points the tables list's next link at the system directory page, which the walk also reaches
    // as part of the file's own structure.
    p->PageHeader().SetNextPageNo(SystemDirectoryPageNo);
    p->SetIsDirty(true);
    // The page goes back before the commit, because ApplyChanges refuses while the session still
    // holds a shared page.
    pm.PutPage(p);
    pm.ApplyChanges(0);
  }
  // The page leaked above is still in the file, yet it is no longer listed because the walk could
  // not be completed.
  EXPECT_EQ(Leaks(), std::vector<int32_t>{});
  ASSERT_FALSE(Problems.empty());
  EXPECT_NE(Problems[0].find("page 2 is reached twice"), std::string::npos) << Problems[0];
}

}  // namespace
}  // namespace qd4
