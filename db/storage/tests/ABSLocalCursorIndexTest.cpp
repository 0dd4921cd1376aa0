// The index a local cursor works on, across closing and reopening its table,
// on memory and disk tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/ABSUnlistEngine.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

enum class TKind { Memory, Disk };

// A cursor on table t with its record buffer.
struct TOpenCursor {
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;

  explicit TOpenCursor(TABSLocalSession& Session) {
    Cursor.FSession = &Session;
    Cursor.FTableName = u"t";
    Cursor.FDisableTempFiles = true;
  }
  ~TOpenCursor() { Close(); }
  void Open() { CursorOpen(Cursor, Buf); }
  void Close() { CursorClose(Cursor, Buf); }
  void AddNameIndex(const char16_t* Order) {
    TABSIndexDef d;
    d.SetName(u"byname");
    d.AssignByNames({u"name"}, {Order}, {u""});
    Cursor.AddIndex(d);
  }
  std::string Ids() { return CursorIds(Cursor, Buf); }
};

// t(id INTEGER, name VARCHAR(20)) with the index byname; name order
// (3 2 4 1) is not physical order (1 2 3 4).
class CursorIndexOnReopen : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    InitStorageEngine();
    if (GetParam() == TKind::Disk) {
      InitDiskEngine();
      TABSLocalSession c;
      c.FDatabaseName = u"db";
      c.FDatabaseFileName = File;
      c.FMaxSessionCount = 8;
      c.CreateDatabase();
      Session.FDatabaseName = u"db";
      Session.FDatabaseFileName = File;
    } else {
      Session.FDatabaseName = u"MEMORY";
    }
    Session.SetConnected(true);
    TOpenCursor t(Session);
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}, {u"name", aftString, 20}});
    TABSIndexDefs i;
    TABSConstraintDefs c;
    t.Cursor.CreateTable(f, i, c);
    t.Open();
    t.AddNameIndex(u"ASC");
    for (const auto& [id, name] : {std::pair{1, "d"}, {2, "b"}, {3, "a"}, {4, "c"}}) {
      t.Cursor.InternalInitRecord(t.Buf, true);
      t.Cursor.SetFieldData(0, &id, t.Buf);
      t.Cursor.SetFieldData(1, name, t.Buf);
      t.Cursor.InternalPost(true);
      ASSERT_EQ(t.Cursor.FErrorCode, 0);
    }
  }
  void TearDown() override {
    TOpenCursor t(Session);
    try {
      t.Cursor.DeleteTable();
    } catch (...) {
    }
  }

  TUnlistEngine Unlist;
  disktest::TTempDir Dir;
  UnicodeString File = Dir.UPath("c.zdb");
  TABSLocalSession Session;
};

INSTANTIATE_TEST_SUITE_P(Engines, CursorIndexOnReopen, ::testing::Values(TKind::Memory, TKind::Disk),
                         [](const auto& i) { return i.param == TKind::Memory ? "Memory" : "Disk"; });

// The reopened cursor works on the index of its name as the table has it
// now: one made again under that name, none when it was dropped, and one
// named before the table was open.
TEST_P(CursorIndexOnReopen, FindsItsIndexAgainByName) {
  TOpenCursor a(Session);
  a.Open();
  a.Cursor.SetIndexName(u"byname");
  ASSERT_EQ(a.Ids(), "3 2 4 1 ");
  a.Close();
  EXPECT_FALSE(a.Cursor.IsIndexApplied());
  {
    TOpenCursor b(Session);
    b.Open();
    b.Cursor.DeleteIndex(u"byname");
    b.AddNameIndex(u"DESC");
  }
  a.Open();
  EXPECT_EQ(a.Cursor.FIndexID, a.Cursor.GetIndexDefs()->GetIndexDefByName(u"byname")->ObjectID);
  EXPECT_EQ(a.Ids(), "1 4 2 3 ");
  a.Close();
  {
    TOpenCursor b(Session);
    b.Open();
    b.Cursor.DeleteIndex(u"byname");
  }
  a.Open();
  EXPECT_FALSE(a.Cursor.IsIndexApplied());
  EXPECT_EQ(a.Ids(), "1 2 3 4 ");
  a.Close();
  {
    TOpenCursor b(Session);
    b.Open();
    b.AddNameIndex(u"ASC");
  }
  TOpenCursor c(Session);
  c.Cursor.SetIndexName(u"byname");
  c.Open();
  EXPECT_TRUE(c.Cursor.IsIndexApplied());
  EXPECT_EQ(c.Ids(), "3 2 4 1 ");
}

// A temporary index lives with the table data: a memory table keeps it
// after its last cursor closes, a disk table drops it with its managers.
// The reopened cursor then reads in physical order, never through an id
// the table no longer has.
TEST_P(CursorIndexOnReopen, TemporaryIndexAfterTheLastCursorClosed) {
  TOpenCursor a(Session);
  a.Open();
  bool created = false;
  const UnicodeString temp = a.Cursor.FindOrCreateIndex({u"name"}, {u"DESC"}, {u""}, created);
  ASSERT_TRUE(created);
  a.Cursor.SetIndexName(temp);
  ASSERT_EQ(a.Ids(), "1 4 2 3 ");
  a.Close();
  a.Open();
  const bool kept = GetParam() == TKind::Memory;
  EXPECT_EQ(a.Cursor.IsIndexApplied(), kept);
  EXPECT_EQ(a.Cursor.IndexName(), temp);
  EXPECT_EQ(NativeCode([&] { EXPECT_EQ(a.Ids(), kept ? "1 4 2 3 " : "1 2 3 4 "); }), 0);
  EXPECT_EQ(NativeCode([&] { a.Cursor.SetRecNo(2); }), 0);
  ASSERT_EQ(a.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(CursorId(a.Cursor, a.Buf), kept ? 4 : 2);
}

}  // namespace
}  // namespace qd4
