// The memory and temporary engines end to end through the local cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSMemoryEngine.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/engines/ABSTemporaryEngine.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSTemporaryRecordManager.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/ABSStubIndex.h"
#include "db/storage/tests/ABSUnlistEngine.h"

namespace qd4 {
namespace {

// t(id INTEGER, name VARCHAR(20), memo BLOB) in MEMORY or TEMP.
struct TTable {
  // Members are destroyed in reverse order of declaration: the cursor goes first, then its
  // session, and Unlist outlives both.
  TUnlistEngine Unlist;
  TABSLocalSession Session;
  TABSLocalCursor Cursor;
  // Null until the table has been opened, which is why the destructor tests it before freeing. The
  // row helpers below all work on this one buffer, so a call that moves the cursor overwrites what
  // an earlier one left in it.
  uint8_t* Buf = nullptr;

  // Creates the table and leaves the cursor open on it. The order of the definitions fixes the
  // field numbers used everywhere below: id is 0, name 1 and memo 2. With blob false there is no
  // field 2, so WriteMemo and ReadMemo must not be called.
  explicit TTable(const char16_t* db, const char16_t* name = u"t", bool blob = true) {
    InitStorageEngine();
    Session.FDatabaseName = db;
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = name;
    Cursor.FDisableTempFiles = true;
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}, {u"name", aftString, 20}});
    if (blob) AddFields(f, {{u"memo", aftBlob, 0}});
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
    Open();
  }
  ~TTable() {
    if (Buf) Cursor.FreeRecordBuffer(Buf);
    // The cursor must not keep a pointer to the row buffer that has just been freed while
    // DeleteTable runs.
    Cursor.FCurrentRecordBuffer = nullptr;
    // An exception leaving a destructor would end the whole test program, so a failed delete is
    // swallowed.
    try {
      Cursor.DeleteTable();
    } catch (...) {
    }
  }
  void Open() { CursorOpen(Cursor, Buf); }
  // Posts one new row through the shared buffer. InternalPost takes true for an insert and false
  // for an edit begun with InternalEdit. A failed ASSERT returns from this helper only; the
  // calling test runs on.
  void Insert(int32_t id, const char* name) {
    Cursor.InternalInitRecord(Buf, true);
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.SetFieldData(1, name, Buf);
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FErrorCode, 0) << Cursor.FErrorMessage.size();
  }
  int32_t Id() { return CursorId(Cursor, Buf); }
  // Ids in cursor order, forward.
  std::string Ids() { return CursorIds(Cursor, Buf); }
  bool Seek(int32_t id) { return CursorSeek(Cursor, Buf, id); }
  void WriteMemo(const std::string& text) { CursorWriteBlob(Cursor, 2, text); }
  std::string ReadMemo() { return CursorReadBlob(Cursor, 2); }
};

TEST(MemoryEngineCursor, InsertNavigateNumberAndDelete) {
  TTable t(u"MEMORY");
  for (int32_t i = 1; i <= 5; ++i) t.Insert(i * 10, "n");
  EXPECT_EQ(t.Ids(), "10 20 30 40 50 ");
  EXPECT_EQ(t.Cursor.GetRecordCount(), 5);
  // InternalLast stands behind the last record, so one step back is needed to read id 50.
  t.Cursor.InternalLast();
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(t.Id(), 50);
  t.Cursor.SetRecNo(3);
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(t.Id(), 30);
  EXPECT_EQ(t.Cursor.GetRecNo(), 3);

  // Id 20 is record 2 of 10 20 30 40 50. After its delete id 30 moves up from record 3 to record
  // 2, which the record number below confirms.
  ASSERT_TRUE(t.Seek(20));
  t.Cursor.InternalDelete();
  EXPECT_EQ(t.Cursor.FErrorCode, 0);
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(t.Id(), 30);  // the cursor moved to the next record
  EXPECT_EQ(t.Cursor.GetRecNo(), 2);
  ASSERT_TRUE(t.Seek(50));
  t.Cursor.InternalDelete();
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(t.Id(), 40);  // no next: the prior one
  EXPECT_EQ(t.Ids(), "10 30 40 ");
  // Record numbers count live records: 3 now means the third of 10 30 40, not the place where id
  // 30 was first stored.
  t.Cursor.SetRecNo(3);
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(t.Id(), 40);
}

// Posting an edit compares the stored record with the copy in FEditRecordBuffer, taken when the
// edit began. The result comes back in FErrorCode instead of as an exception, and a refused post
// must leave the row the caller typed untouched.
TEST(MemoryEngineCursor, EditProtocolCodes) {
  TTable t(u"MEMORY");
  t.Insert(1, "a");
  t.Insert(2, "b");
  t.Insert(3, "c");
  uint8_t* edit = t.Cursor.AllocateRecordBuffer();
  // Each case works on a row of its own, so a refused or deleted row does not disturb the next
  // case.
  struct Case {
    const char* what;
    int32_t id;
    bool changeStored, deleteStored;
    int32_t code;
  } cases[] = {{"plain", 1, false, false, 0},
               {"changed meanwhile", 2, true, false, -4},
               {"deleted meanwhile", 3, false, true, -6}};
  for (const Case& c : cases) {
    ASSERT_TRUE(t.Seek(c.id)) << c.what;
    // The snapshot is taken right after the seek, while the buffer still equals the stored record.
    std::memcpy(edit, t.Buf, size_t(t.Cursor.FRecordBufferSize));
    t.Cursor.FEditRecordBuffer = edit;
    if (c.changeStored) {  // another cursor changes the record in between
      int32_t v = 7;
      // Only the snapshot is altered: its id becomes 7 while the stored row still says 2. To the
      // post this looks the same as a stored row that changed after the snapshot was taken.
      std::memcpy(edit + t.Cursor.FFieldDefs->GetFieldDef(0)->MemoryOffset, &v, 4);
    }
    if (c.deleteStored) {
      // The delete goes to the table data directly, so the cursor still stands on the row and goes
      // on with its edit.
      TABSTableData* d = t.Cursor.TableData();
      ASSERT_TRUE(d->DeleteRecord(&t.Cursor));
    }
    t.Cursor.InternalEdit();
    int32_t v = 99;
    t.Cursor.SetFieldData(0, &v, t.Buf);
    // Copied after the new id is set and before the post, so the comparison below catches any
    // write the post makes to the buffer.
    std::vector<uint8_t> mine(t.Buf, t.Buf + t.Cursor.FRecordBufferSize);
    t.Cursor.InternalPost(false);
    EXPECT_EQ(t.Cursor.FErrorCode, c.code) << c.what;
    EXPECT_EQ(std::memcmp(mine.data(), t.Buf, mine.size()), 0) << c.what << ": the caller's buffer is kept";
  }
  // The cursor has to let go of the snapshot before its memory is freed.
  t.Cursor.FEditRecordBuffer = nullptr;
  EngineMemoryManager().FreeAndNillMem(edit);
  // Row 1 was posted as 99, the refused edit left row 2 as it was, and row 3 was deleted
  // underneath its edit.
  EXPECT_EQ(t.Ids(), "99 2 ");
}

// Follows one memo through post, cancel, direct access and clearing. BlobValueCount shows how many
// values the table still stores, so a value left over from a cancelled or replaced write would be
// noticed even when the row reads correctly.
TEST(MemoryEngineCursor, BlobValuesAndCancelledEdits) {
  TTable t(u"MEMORY");
  t.Insert(1, "a");
  ASSERT_TRUE(t.Seek(1));
  t.Cursor.InternalEdit();
  t.WriteMemo("first value");
  t.Cursor.InternalPost(false);
  ASSERT_EQ(t.Cursor.FErrorCode, 0);
  ASSERT_TRUE(t.Seek(1));
  EXPECT_EQ(t.ReadMemo(), "first value");
  // A cancelled edit that wrote a value reads the stored one back.
  t.Cursor.InternalEdit();
  t.WriteMemo("second");
  t.Cursor.InternalCancel(false);
  ASSERT_TRUE(t.Seek(1));
  EXPECT_EQ(t.ReadMemo(), "first value");
  auto* data = static_cast<TABSMemoryTableData*>(t.Cursor.TableData());
  // One row with one memo: "second" must not stay behind in the store after the cancel.
  EXPECT_EQ(data->BlobValueCount(), 1);
  // Direct data is a copy.
  TABSBLOBDescriptor d{};
  uint8_t* p = nullptr;
  data->GetDirectBlobData(&t.Cursor, 2, t.Buf, d, p);
  ASSERT_NE(p, nullptr);
  // Flipping the bits of the first byte would change the memo if p pointed into the table's own
  // storage. The reread after the free shows that it does not.
  p[0] ^= 0xFF;
  data->FreeDirectBlobData(&t.Cursor, 2, t.Buf, d, p);
  EXPECT_EQ(t.ReadMemo(), "first value");
  // An empty value makes the field NULL.
  t.Cursor.InternalEdit();
  t.WriteMemo("");
  t.Cursor.InternalPost(false);
  ASSERT_TRUE(t.Seek(1));
  EXPECT_TRUE(IsFieldNull(t.Buf, 2));
  EXPECT_EQ(t.ReadMemo(), "");
  // The old value must leave the store too; a NULL field in the row alone would not prove that.
  EXPECT_EQ(data->BlobValueCount(), 0);
}

// One transaction mixes an insert, an edit of both a plain field and a memo, and a delete, so that
// the rollback has to undo every kind of change at once.
TEST(MemoryEngineCursor, RollbackLeavesNoChange) {
  TTable t(u"MEMORY");
  t.Insert(1, "a");
  t.Insert(2, "b");
  ASSERT_TRUE(t.Seek(1));
  t.Cursor.InternalEdit();
  t.WriteMemo("kept");
  t.Cursor.InternalPost(false);
  auto* data = static_cast<TABSMemoryTableData*>(t.Cursor.TableData());
  t.Session.StartTransaction();
  t.Insert(3, "c");
  ASSERT_TRUE(t.Seek(1));
  t.Cursor.InternalEdit();
  t.WriteMemo("changed");
  int32_t v = 11;
  t.Cursor.SetFieldData(0, &v, t.Buf);
  t.Cursor.InternalPost(false);
  ASSERT_TRUE(t.Seek(2));
  t.Cursor.InternalDelete();
  // Inside the transaction the session sees its own changes: 1 became 11 in its old place, 2 is
  // gone and 3 comes last.
  EXPECT_EQ(t.Ids(), "11 3 ");
  t.Session.Rollback();
  EXPECT_EQ(t.Ids(), "1 2 ");
  ASSERT_TRUE(t.Seek(1));
  EXPECT_EQ(t.ReadMemo(), "kept");
  // Only "kept" is left; the value written in the transaction went with the rollback.
  EXPECT_EQ(data->BlobValueCount(), 1);
  // Committed changes stay.
  t.Session.StartTransaction();
  ASSERT_TRUE(t.Seek(2));
  t.Cursor.InternalDelete();
  t.Session.Commit(false);
  EXPECT_EQ(t.Ids(), "1 ");
}

// Outside a transaction a batch update (one SQL statement) is undone whole
// by its cancel, BLOB values and index pages with it, and kept by its end.
TEST(MemoryEngineCursor, CancelledBatchLeavesNoChange) {
  TTable t(u"MEMORY");
  t.Insert(1, "a");
  t.Insert(2, "b");
  ASSERT_TRUE(t.Seek(1));
  t.Cursor.InternalEdit();
  t.WriteMemo("kept");
  t.Cursor.InternalPost(false);
  // The index is created before the batches, so the batch changes have to maintain its pages as
  // well as the records.
  TABSIndexDef d;
  d.SetName(u"by_id");
  d.AssignByNames({u"id"}, {u""}, {u""});
  t.Cursor.AddIndex(d);
  auto* data = static_cast<TABSMemoryTableData*>(t.Cursor.TableData());
  // Runs the same three changes in a new batch and leaves the batch open, so the caller decides
  // between cancel and end. It expects rows 1 and 2 and physical order, which gives "11 3 ";
  // through the index the same rows would read "3 11 ".
  auto change = [&] {
    t.Cursor.BeginBatchUpdate();
    t.Insert(3, "c");
    ASSERT_TRUE(t.Seek(1));
    t.Cursor.InternalEdit();
    t.WriteMemo("changed");
    int32_t v = 11;
    t.Cursor.SetFieldData(0, &v, t.Buf);
    t.Cursor.InternalPost(false);
    ASSERT_TRUE(t.Seek(2));
    t.Cursor.InternalDelete();
    EXPECT_EQ(t.Ids(), "11 3 ");
  };
  change();
  t.Cursor.CancelBatchUpdate();
  EXPECT_FALSE(t.Cursor.InBatchUpdate());
  EXPECT_EQ(t.Ids(), "1 2 ");
  ASSERT_TRUE(t.Seek(1));
  EXPECT_EQ(t.ReadMemo(), "kept");
  EXPECT_EQ(data->BlobValueCount(), 1);
  // No page may stay uncommitted once the batch is over, whichever way it ended.
  EXPECT_FALSE(data->MemoryPageManager()->HasUncommittedPages());
  // The index lost the cancelled keys with their records.
  t.Cursor.SetIndexName(u"by_id");
  EXPECT_EQ(t.Ids(), "1 2 ");
  // Back to physical order, which the check inside change() relies on.
  t.Cursor.SetIndexName(u"");
  change();
  t.Cursor.EndBatchUpdate();
  t.Cursor.SetIndexName(u"by_id");
  // Sorted by key: the edited row moved from key 1 to 11 and now follows the inserted 3.
  EXPECT_EQ(t.Ids(), "3 11 ");
  EXPECT_FALSE(data->MemoryPageManager()->HasUncommittedPages());
  ASSERT_TRUE(t.Seek(11));
  EXPECT_EQ(t.ReadMemo(), "changed");
  EXPECT_EQ(data->BlobValueCount(), 1);
  // Ended, the batch is not undone by a later cancel.
  t.Cursor.CancelBatchUpdate();
  EXPECT_EQ(t.Ids(), "3 11 ");
  t.Cursor.SetIndexName(u"");
  EXPECT_EQ(t.Ids(), "11 3 ");
  t.Cursor.DeleteAllIndexes();
}

// Covers names and lifetime of memory tables: renaming, reopening, opening a missing table and the
// design-time table that its cursor creates and takes away.
TEST(MemoryEngineCursor, TablesOfTheMemoryDatabase) {
  TTable t(u"MEMORY", u"people", false);
  t.Insert(1, "a");
  // Renaming to exactly the present name is an error, unlike the change of case on the next line.
  EXPECT_EQ(NativeCode([&] { t.Cursor.RenameTable(u"people"); }), 30452);
  t.Cursor.RenameTable(u"PEOPLE");  // letter case alone may change
  t.Open();
  EXPECT_EQ(t.Ids(), "1 ");  // the data survived closing the cursor

  // A second cursor on the same session, so both see the same set of tables.
  TABSLocalCursor other;
  other.FSession = &t.Session;
  other.FTableName = u"nosuch";
  TABSFieldDefs f;
  TABSIndexDefs i;
  TABSConstraintDefs c;
  // Outside design mode a missing table is not created from definitions; the open raises.
  EXPECT_EQ(NativeCode([&] { other.OpenTableByFieldDefs(f, i, c); }), 10028);
  // The design-time open below gets one integer field to build its table from.
  f.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  other.FIsDesignMode = true;
  other.OpenTableByFieldDefs(f, i, c);
  EXPECT_TRUE(other.FIsOpen);
  other.CloseTable();  // a design-time memory table goes with its cursor
  EXPECT_FALSE(t.Session.TableExists(u"nosuch"));
  // The table went when its cursor closed, so an explicit delete finds nothing and raises.
  EXPECT_EQ(NativeCode([&] { other.DeleteTable(); }), 20132);
}

// An index whose maintenance fails after it changed a page of its own.
class TFailingIndex : public TStubIndex {
 public:
  using TStubIndex::TStubIndex;
  // Calls the TABSIndex version directly and sets root page 0 in both the caller's definition and
  // the index's own, so the two agree.
  void CreateIndex(TABSCursor* Cursor, TABSIndexDef& Def) override {
    TABSIndex::CreateIndex(Cursor, Def);
    Def.RootPageNo = FIndexDef->RootPageNo = 0;
  }
  // Adds a page under the inserting session and puts it back before throwing. The failure
  // therefore comes when there is already a page change to undo, which a throw on entry would not
  // test.
  void InsertRecord(TABSCursor* Cursor) override {
    TABSPageManager* pm = FIndexManager->GetPageManager(*this);
    TABSPage* p = pm->AddPage(Cursor->FSession->SessionID(), 0);
    pm->PutPage(p);
    throw EABSException(20027, u"Index error: cannot insert entry");
  }
};

TEST(MemoryEngineCursor, FailedInsertLeavesNothingBehind) {
  InitStorageEngine();
  // SetRecordIndexFactory returns the factory it replaces. Keeping it in an object puts it back
  // even if an ASSERT leaves the test early, and since restore is declared before the table, this
  // happens after the table is gone.
  struct TRestore {
    TABSRecordIndexFactory Before;
    ~TRestore() { SetRecordIndexFactory(std::move(Before)); }
  } restore{SetRecordIndexFactory([](TABSBaseIndexManager* m) { return std::make_unique<TFailingIndex>(m); })};
  TTable t(u"MEMORY", u"failing", false);
  TABSIndexDef d;
  d.SetName(u"bad");
  d.AssignByNames({u"id"}, {u""}, {u""});
  t.Cursor.AddIndex(d);
  auto* data = static_cast<TABSMemoryTableData*>(t.Cursor.TableData());
  // Counted after AddIndex, so any pages the index itself needed belong to the baseline and only
  // those of the failed insert would show.
  const int32_t pages = data->MemoryPageManager()->GetPageCount();
  // The index's own error code must come through the insert unchanged.
  EXPECT_EQ(NativeCode([&] { t.Insert(1, "a"); }), 20027);
  EXPECT_EQ(t.Cursor.GetRecordCount(), 0);
  EXPECT_EQ(data->MemoryPageManager()->GetPageCount(), pages);
  EXPECT_FALSE(data->MemoryPageManager()->HasUncommittedPages());
  t.Cursor.DeleteAllIndexes();
}

// Filters and searches are SQL conditions: without the SQL layer's
// expressions they raise, and the view stays as it was.
TEST(MemoryEngineCursor, FiltersAndSearchesNeedTheSQLLayer) {
  // Clears the factory explicitly, so the result does not depend on what was registered before
  // this test ran.
  SetExpressionFactory(nullptr);
  TTable t(u"MEMORY", u"nosql", false);
  t.Insert(1, "a");
  t.Insert(2, "b");
  TABSVariant v;
  v.SetAsInteger(1);
  EXPECT_EQ(NativeCode([&] { t.Cursor.ActivateFilters(u"id = 1", false, false); }), 30543);
  EXPECT_EQ(NativeCode([&] { t.Cursor.Locate(u"id", Variant(1), false, false); }), 30543);
  EXPECT_EQ(NativeCode([&] { t.Cursor.IsAnyRecordMatchCondition(u"id", doEQ, v); }), 30543);
  // A failed activation must not leave the cursor marked as filtered, or the walk below would no
  // longer show both rows.
  EXPECT_FALSE(t.Cursor.IsFilterApplied());
  EXPECT_EQ(t.Ids(), "1 2 ");
}

// A walk of the records in the table itself gives what the cursor's steps
// give (past deleted records, over the temporary engine's pages, through a
// filter), leaves the cursor where it was, stops when asked, and is refused
// where the view is not in physical order.
TEST(MemoryEngineCursor, ScanRecordsIsTheCursorsWalk) {
  for (const char16_t* db : {u"MEMORY", u"TEMP"}) {
    SCOPED_TRACE(db[0] == u'M' ? "memory" : "temporary");
    TTable t(db, u"w", false);
    EXPECT_EQ(CursorScanIds(t.Cursor), "");
    for (int32_t i = 1; i <= 700; ++i) t.Insert(i, "x");
    // Only the memory engine gets holes, at both ends and in the middle; the temporary engine
    // refuses deletes.
    if (UnicodeString(db) == u"MEMORY")
      for (int32_t id : {1, 2, 350, 700}) {
        ASSERT_TRUE(t.Seek(id));
        t.Cursor.InternalDelete();
        ASSERT_EQ(t.Cursor.FErrorCode, 0);
      }
    ASSERT_TRUE(t.Seek(40));
    const std::string ids = t.Ids();
    // Ids() walked the cursor to the end, so it is put back on 40 before the scan, whose effect on
    // the position is checked next.
    ASSERT_TRUE(t.Seek(40));
    EXPECT_EQ(CursorScanIds(t.Cursor), ids);
    ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(t.Id(), 40);
    size_t third = 0;
    // Each turn moves past one more blank. With 1 and 2 deleted, ids starts "3 4 5 6 " and third
    // goes 2, 4, 6, which cuts out "3 4 5 ".
    for (int k = 0; k < 3; ++k) third = ids.find(' ', third) + 1;
    EXPECT_EQ(CursorScanIds(t.Cursor, 3), ids.substr(0, third));
    // A filtered view walks the records of its bitmap, built for the walk.
    TABSLocalCursor& c = t.Cursor;
    // Keeps ids that leave 1 when divided by 3, such as 4 and 7. The preset -1 fails that test, so
    // a row whose id could not be read is left out.
    c.FilterRecord = [&c](const uint8_t* Record, void*) {
      int32_t v = -1;
      c.GetFieldData(0, &v, Record);
      return v % 3 == 1;
    };
    c.DisableRecordBitmap();
    const std::string filtered = t.Ids();
    EXPECT_NE(filtered, ids);
    // Drops the bitmap that Ids() has just used, so the scan has to build its own and cannot
    // borrow the finished one.
    c.DisableRecordBitmap();
    EXPECT_EQ(CursorScanIds(c), filtered);
    size_t second = filtered.find(' ') + 1;
    second = filtered.find(' ', second) + 1;
    EXPECT_EQ(CursorScanIds(c, 2), filtered.substr(0, second));
    c.FilterRecord = nullptr;
  }
}

// Temporary tables take new rows but refuse edits and deletes, each with its own code in
// FErrorCode. Memo values can still be written, since they go to a separate file that grows with
// every write.
TEST(TemporaryEngineCursor, AppendOnly) {
  TTable t(u"TEMP", u"q");
  for (int32_t i = 1; i <= 4; ++i) t.Insert(i, "x");
  EXPECT_EQ(t.Ids(), "1 2 3 4 ");
  ASSERT_TRUE(t.Seek(2));
  t.Cursor.InternalEdit();
  EXPECT_EQ(t.Cursor.FErrorCode, -9);
  t.Cursor.InternalDelete();
  EXPECT_EQ(t.Cursor.FErrorCode, -10);
  // Record number 0 is treated as 1: both give the first row.
  for (int64_t r : {0, 1}) {
    t.Cursor.SetRecNo(r);
    ASSERT_EQ(t.Cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(t.Id(), 1);
  }
  t.Cursor.SetRecNo(3);
  EXPECT_EQ(t.Cursor.GetRecNo(), 3);
  // Every changed BLOB value is a new entry of the BLOB file.
  ASSERT_TRUE(t.Seek(4));
  auto* data = static_cast<TABSTemporaryTableData*>(t.Cursor.TableData());
  int64_t before = data->BLOBFile()->Size();
  for (const char* v : {"one", "two", "three"}) {
    t.WriteMemo(v);
    // Compared with the size after the previous write, so a value that reused an earlier entry
    // would fail here.
    ASSERT_GT(data->BLOBFile()->Size(), before);
    before = data->BLOBFile()->Size();
  }
  EXPECT_EQ(t.ReadMemo(), "three");
  t.WriteMemo("");
  EXPECT_TRUE(IsFieldNull(t.Buf, 2));
}

}  // namespace
}  // namespace qd4

namespace qd4 {
namespace {

// A walk in index order over a temporary table keeps the leaf it reads; rows
// that another cursor appends mid-walk, before and after the walk's row and
// into that leaf, show as they do on a fresh walk.
TEST(TemporaryEngineCursor, IndexWalkSeesRowsAppendedBehindAndAhead) {
  TUnlistEngine unlist;
  InitStorageEngine();
  TABSLocalSession session;
  session.FDatabaseName = u"TEMP";
  session.SetConnected(true);
  TABSLocalCursor a, b;
  // Both cursors carry the same session and table name; they differ only in position and buffer.
  for (TABSLocalCursor* c : {&a, &b}) {
    c->FSession = &session;
    c->FTableName = u"walk";
    c->FDisableTempFiles = true;
  }
  auto* data = new TABSTemporaryTableData(&TemporaryDatabaseData(), 10, 1000);
  TABSFieldDefs f;
  AddFields(f, {{u"id", aftInteger, 0}});
  TABSIndexDefs i;
  i.AddCreated()->SetName(u"byid");
  i.GetIndexDef(0)->AssignByNames({u"id"}, {u""}, {u""});
  TABSConstraintDefs c;
  // The data object is built by hand and created through cursor a; then both cursors open that
  // same object, so rows appended by b reach the table a is walking.
  data->CreateTable(&a, f, i, c);
  a.OpenTable(data);
  b.OpenTable(data);
  uint8_t* abuf = a.AllocateRecordBuffer();
  uint8_t* bbuf = b.AllocateRecordBuffer();
  a.FCurrentRecordBuffer = abuf;
  b.FCurrentRecordBuffer = bbuf;
  std::set<int32_t> model;
  // Inserts through b and notes the key in model. A std::set is sorted, so model ends up in the
  // order an index walk should give.
  auto append = [&](int32_t v) {
    b.InternalInitRecord(bbuf, true);
    b.SetFieldData(0, &v, bbuf);
    b.InternalPost(true);
    ASSERT_EQ(b.FErrorCode, 0);
    model.insert(v);
  };
  // Keys 0, 10, up to 2990 leave gaps, so later rows can be put between existing ones.
  for (int32_t v = 0; v < 300; ++v) append(v * 10);
  a.SetIndexName(u"byid");
  a.InternalFirst();
  std::vector<int32_t> seen;
  // Moves the walk on by one row and records its key; false means there was no further row.
  auto step = [&] {
    if (a.GetRecordBuffer(grmNext) != grrOK) return false;
    int32_t v = 0;
    a.GetFieldData(0, &v, abuf);
    seen.push_back(v);
    return true;
  };
  // Forty steps read keys 0 to 390, so the walk now stands just before 400.
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(step());
  append(5);     // behind the walk
  append(405);   // just ahead, in the leaf being read
  append(2995);  // far ahead
  while (step()) {
    // The hundredth key read is 980, because 405 took one place among the tens. 1005 therefore
    // lands a few rows ahead, after 990 and 1000, and the size equals 100 only once.
    if (seen.size() == 100) append(1005);
  }
  std::vector<int32_t> want;
  for (int32_t v : model)
    if (v != 5) want.push_back(v);
  EXPECT_EQ(seen, want);
  a.FCurrentRecordBuffer = b.FCurrentRecordBuffer = nullptr;
  a.FreeRecordBuffer(abuf);
  b.FreeRecordBuffer(bbuf);
  // The second cursor closes before the first deletes the table they share.
  b.CloseTable();
  a.DeleteTable();
}

// Records and index pages past tiny memory limits live in temporary files.
TEST(TemporaryEngineCursor, SpillsRecordsAndIndexPagesToFiles) {
  TUnlistEngine unlist;
  InitStorageEngine();
  TABSLocalSession session;
  session.FDatabaseName = u"TEMP";
  session.SetConnected(true);
  TABSLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = u"spill";
  // Temporary files are allowed here, unlike in the other tests, because spilling is what is being
  // tested.
  cursor.FDisableTempFiles = false;
  auto* data = new TABSTemporaryTableData(&TemporaryDatabaseData(), 10, 1000);
  // Set before the table is created, so the limits hold from the first row. Three is the number of
  // records kept in memory, as the cached count below confirms.
  data->SetMemoryLimits(3, 0);
  TABSFieldDefs f;
  AddFields(f, {{u"id", aftInteger, 0}});
  TABSIndexDefs i;
  auto* byid = i.AddCreated();
  byid->SetName(u"byid");
  byid->AssignByNames({u"id"}, {u"DESC"}, {u""});
  TABSConstraintDefs c;
  data->CreateTable(&cursor, f, i, c);
  cursor.OpenTable(data);
  uint8_t* buf = cursor.AllocateRecordBuffer();
  cursor.FCurrentRecordBuffer = buf;
  for (int32_t v = 1; v <= 50; ++v) {
    cursor.InternalInitRecord(buf, true);
    cursor.SetFieldData(0, &v, buf);
    cursor.InternalPost(true);
    ASSERT_EQ(cursor.FErrorCode, 0);
  }
  // Of the 50 rows 47 no longer fit in memory, so both walks below have to read most of them back
  // from the file.
  EXPECT_TRUE(data->TemporaryRecordManager()->HasSpillFile());
  EXPECT_EQ(data->TemporaryRecordManager()->CachedRecordCount(), 3);
  // Walks in whatever order is active: physical first, then through the index after SetIndexName.
  auto walk = [&] {
    std::string s;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      int32_t v = 0;
      cursor.GetFieldData(0, &v, buf);
      s += std::to_string(v) + " ";
    }
    return s;
  };
  std::string all;
  for (int32_t v = 1; v <= 50; ++v) all += std::to_string(v) + " ";
  EXPECT_EQ(walk(), all);
  cursor.SetIndexName(u"byid");
  const std::string desc = walk();
  EXPECT_EQ(desc.substr(0, 9), "50 49 48 ");
  // The same 50 numbers in another order give a text of the same length, 141 characters, so a lost
  // or repeated row would show.
  EXPECT_EQ(desc.size(), all.size());
  // Record numbers follow the active index: in descending order the fiftieth row holds id 1.
  cursor.SetRecNo(50);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  int32_t last = 0;
  cursor.GetFieldData(0, &last, buf);
  EXPECT_EQ(last, 1);
  cursor.FCurrentRecordBuffer = nullptr;
  EngineMemoryManager().FreeAndNillMem(buf);
  cursor.DeleteTable();
}

}  // namespace
}  // namespace qd4
