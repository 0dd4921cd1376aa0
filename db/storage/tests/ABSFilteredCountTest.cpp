// A filtered view's bitmap of a memory and a disk table after the table
// state went back (emptied, rolled back) and as many changes followed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/records/ABSRecordManager.h"
#include "db/storage/tests/ABSUnlistEngine.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

enum TEngine { enMemory, enDisk };
enum TReset { rsEmpty, rsRollback };

// t(id INTEGER) without indexes, so a filtered view walks by its bitmap.
struct TOpenCursor {
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;

  TOpenCursor(TABSLocalSession& Session) {
    Cursor.FSession = &Session;
    Cursor.FTableName = u"f";
    Cursor.FDisableTempFiles = true;
  }
  ~TOpenCursor() {
    Cursor.FilterRecord = nullptr;
    Close();
  }
  void Create() {
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}});
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
  }
  void Open() {
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Cursor.OpenTableByFieldDefs(f, i, c);
    if (Buf) Cursor.FreeRecordBuffer(Buf);  // reopened after an empty
    Buf = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
  }
  void Close() {
    if (Buf) Cursor.FreeRecordBuffer(Buf);
    Buf = nullptr;
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.CloseTable();
  }
  int32_t State() { return Cursor.TableData()->RecordManager()->TableState(); }
  void Insert(int32_t id) {
    Cursor.InternalInitRecord(Buf, true);
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  // Rewrites the current row as it is: one more change.
  void Touch() {
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalEdit();
    Cursor.InternalPost(false);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  std::string Walk() {
    std::string s;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      int32_t v = -1;
      Cursor.GetFieldData(0, &v, Buf);
      s += std::to_string(v) + " ";
    }
    return s;
  }
};

// A view counted at some state; another cursor empties the table or the
// transaction is rolled back, and the changes that follow bring the state
// at least where it was: the view must show the rows now there.
TEST(FilteredView, AfterTheTableStateWentBackShowsThePresentRows) {
  InitStorageEngine();
  InitDiskEngine();
  TUnlistEngine unlist;
  struct TCase {
    TEngine Engine;
    TReset Reset;
  };
  // A disk table is emptied only while no other cursor has it open.
  for (TCase c : {TCase{enMemory, rsEmpty}, TCase{enMemory, rsRollback}, TCase{enDisk, rsRollback}}) {
    SCOPED_TRACE(std::string(c.Engine == enMemory ? "memory " : "disk ") + (c.Reset == rsEmpty ? "empty" : "rollback"));
    disktest::TTempDir dir;
    TABSLocalSession session;
    if (c.Engine == enMemory) {
      session.FDatabaseName = u"MEMORY";
    } else {
      session.FDatabaseName = u"db";
      session.FDatabaseFileName = dir.UPath("f.zdb");
      session.CreateDatabase();
    }
    session.SetConnected(true);
    {
      TOpenCursor writer(session), viewer(session);
      writer.Create();
      writer.Open();
      viewer.Open();
      if (c.Reset == rsRollback) session.StartTransaction();
      for (int32_t id = 1; id <= 20; ++id) writer.Insert(id);
      viewer.Cursor.FilterRecord = [&viewer](const uint8_t* rec, void*) {
        int32_t v = -1;
        viewer.Cursor.GetFieldData(0, &v, rec);
        return v % 3 == 0;
      };
      viewer.Cursor.FRecordBitmap->Clear();
      ASSERT_EQ(viewer.Cursor.GetRecordCount(), 6);
      const int32_t counted = viewer.State();
      if (c.Reset == rsEmpty) {
        writer.Cursor.EmptyTable();
        writer.Open();
        EXPECT_EQ(viewer.Cursor.GetRecordCount(), 0);
      } else {
        session.Rollback();
      }
      // One row in the first record slot, changed until the state is back.
      writer.Insert(3);
      for (int32_t n = 0; writer.State() < counted && n < 100; ++n) writer.Touch();
      EXPECT_EQ(viewer.Cursor.GetRecordCount(), 1);
      EXPECT_EQ(viewer.Walk(), "3 ");
      viewer.Close();
      writer.Close();
      writer.Cursor.DeleteTable();
    }
  }
}

}  // namespace
}  // namespace qd4
