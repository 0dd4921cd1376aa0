// Disk tables end to end through sessions and the local cursor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSDiskTablePagesCacheManager.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/tests/RunInChild.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTempDir;

std::string Memo(int32_t id) {
  std::string s(id % 50 == 0 ? 9000 : 40, char('a' + id % 26));
  return s + std::to_string(id);
}

// A session on the test's file.  A forked child names a session of its own,
// so that it opens the file afresh instead of using the parent's copy.
std::unique_ptr<TABSLocalSession> Connect(const UnicodeString& File, bool MultiUser = false,
                                          const UnicodeString& SessionName = u"", bool Exclusive = false) {
  auto s = std::make_unique<TABSLocalSession>();
  s->FSessionName = SessionName;
  s->FExclusive = Exclusive;
  s->FDatabaseName = u"db";
  s->FDatabaseFileName = File;
  s->FMultiUser = MultiUser;
  s->SetConnected(true);
  return s;
}

// t(id INTEGER, name VARCHAR(20), memo BLOB) with a unique index on id.
struct TTable {
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;

  TTable(TABSLocalSession& Session, const char16_t* Name) {
    Cursor.FSession = &Session;
    Cursor.FTableName = Name;
    Cursor.FDisableTempFiles = true;
  }
  ~TTable() { Close(); }
  void Create() {
    TABSFieldDefs f;
    auto add = [&](const char16_t* n, TABSAdvancedFieldType t, int32_t size) {
      auto* d = f.AddCreated();
      d->SetName(n);
      d->SetFieldDefDataType(t, size);
    };
    add(u"id", aftInteger, 0);
    add(u"name", aftString, 20);
    add(u"memo", aftBlob, 0);
    TABSIndexDefs i;
    auto* x = static_cast<TABSIndexDef*>(i.InternalAddCreated());
    x->SetName(u"byid");
    x->Unique = true;
    x->AssignByNames({u"id"}, {u"DESC"}, {u""});
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
  }
  void Open() { CursorOpen(Cursor, Buf); }
  void Close() { CursorClose(Cursor, Buf); }
  void Insert(int32_t id) {
    Cursor.InternalInitRecord(Buf, true);
    Cursor.SetFieldData(0, &id, Buf);
    std::string name = "n" + std::to_string(id);
    Cursor.SetFieldData(1, name.c_str(), Buf);
    WriteMemo(Memo(id));
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  int32_t Id() { return CursorId(Cursor, Buf); }
  std::string Ids() { return CursorIds(Cursor, Buf); }
  bool Seek(int32_t id) { return CursorSeek(Cursor, Buf, id); }
  void WriteMemo(const std::string& text) { CursorWriteBlob(Cursor, 2, text); }
  std::string ReadMemo() { return CursorReadBlob(Cursor, 2); }
};

struct DiskTable : ::testing::Test {
  TTempDir Dir;
  UnicodeString File = Dir.UPath("client.zdb");
  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    TABSLocalSession s;
    s.FDatabaseName = u"db";
    s.FDatabaseFileName = File;
    s.FMaxSessionCount = 8;
    s.CreateDatabase();
  }
  // Pages the free-space map marks used, read by a page manager of its own.
  int32_t UsedPages() {
    TABSDiskPageManager pm;
    bool ro = true, repair = false, mu = false;
    pm.OpenDatabase(File, TABSPassword(), ro, repair, false, mu);
    int32_t n = 0;
    for (int32_t p = 0; p < pm.GetPageCount(); ++p) n += pm.FreeSpaceManager()->GetPageUsageFromPFS(p);
    return n;
  }
  std::vector<UnicodeString> Tables(TABSLocalSession& s) {
    std::vector<UnicodeString> r;
    s.GetTablesList(r);
    return r;
  }
};

TEST_F(DiskTable, WrittenClosedReopenedAndReadBack) {
  std::string expected;
  {
    auto s = Connect(File);
    EXPECT_TRUE(Tables(*s).empty());
    TTable t(*s, u"t");
    t.Create();
    t.Open();
    for (int32_t i = 1; i <= 120; ++i) t.Insert(i);
    for (int32_t i = 1; i <= 120; ++i) expected += std::to_string(i) + " ";
    EXPECT_EQ(t.Cursor.GetRecordCount(), 120);
  }
  auto s = Connect(File);
  EXPECT_EQ(Tables(*s), std::vector<UnicodeString>{u"t"});
  TTable t(*s, u"t");
  t.Open();
  EXPECT_EQ(t.Cursor.GetRecordCount(), 120);
  EXPECT_EQ(t.Ids(), expected);
  for (int32_t id : {1, 50, 77, 100, 120}) {
    ASSERT_TRUE(t.Seek(id));
    EXPECT_EQ(t.ReadMemo(), Memo(id)) << id;
  }
  // The index orders by id descending.
  t.Cursor.SetIndexName(u"byid");
  t.Cursor.InternalFirst();
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(t.Id(), 120);
  t.Cursor.SetIndexName(u"");
  // Deletes and an update persist too.
  ASSERT_TRUE(t.Seek(50));
  t.Cursor.InternalDelete();
  ASSERT_EQ(t.Cursor.FErrorCode, 0);
  ASSERT_TRUE(t.Seek(7));
  t.Cursor.InternalEdit();
  int32_t v = 700;
  t.Cursor.SetFieldData(0, &v, t.Buf);
  t.WriteMemo("replaced");
  t.Cursor.InternalPost(false);
  ASSERT_EQ(t.Cursor.FErrorCode, 0);
  t.Close();
  s.reset();
  auto s2 = Connect(File);
  TTable u(*s2, u"t");
  u.Open();
  EXPECT_EQ(u.Cursor.GetRecordCount(), 119);
  EXPECT_FALSE(u.Seek(50));
  ASSERT_TRUE(u.Seek(700));
  EXPECT_EQ(u.ReadMemo(), "replaced");
  u.Cursor.SetRecNo(3);
  ASSERT_EQ(u.Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(u.Id(), 3);
}

// The disk engine's walk of its record pages gives what the cursor's steps
// give: over several pages, past deleted records, with a transaction's own
// records and after its rollback; refused with an index on the cursor.
TEST_F(DiskTable, ScanRecordsIsTheCursorsWalk) {
  auto s = Connect(File);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  EXPECT_EQ(CursorScanIds(t.Cursor), "");
  for (int32_t i = 1; i <= 300; ++i) t.Insert(i);
  for (int32_t id : {1, 2, 3, 150, 299}) {
    ASSERT_TRUE(t.Seek(id));
    t.Cursor.InternalDelete();
    ASSERT_EQ(t.Cursor.FErrorCode, 0);
  }
  const std::string committed = t.Ids();
  EXPECT_EQ(committed.substr(0, 4), "4 5 ");
  EXPECT_EQ(CursorScanIds(t.Cursor), committed);
  s->StartTransaction();
  t.Insert(1000);
  ASSERT_TRUE(t.Seek(200));
  t.Cursor.InternalDelete();
  const std::string inside = t.Ids();
  EXPECT_NE(inside, committed);
  EXPECT_EQ(CursorScanIds(t.Cursor), inside);
  s->Rollback();
  EXPECT_EQ(CursorScanIds(t.Cursor), committed);
  EXPECT_EQ(CursorScanIds(t.Cursor, 2), "4 5 ");
  t.Cursor.SetIndexName(u"byid");
  EXPECT_EQ(CursorScanIds(t.Cursor), "refused");
  t.Cursor.SetIndexName(u"");
  // Reopened, the walk reads the pages from the file.
  t.Close();
  s.reset();
  auto s2 = Connect(File);
  TTable u(*s2, u"t");
  u.Open();
  EXPECT_EQ(CursorScanIds(u.Cursor), committed);
}

TEST_F(DiskTable, RolledBackAndAbandonedTransactionsLeaveNothing) {
  {
    auto s = Connect(File);
    TTable t(*s, u"t");
    t.Create();
    t.Open();
    t.Insert(1);
    s->StartTransaction();
    t.Insert(2);
    t.Insert(3);
    s->Rollback();
    EXPECT_EQ(t.Ids(), "1 ");
    EXPECT_EQ(t.Cursor.GetRecordCount(), 1);
    s->StartTransaction();
    t.Insert(4);
    s->Commit(true);
    s->StartTransaction();
    t.Insert(5);
    t.Close();
    // Disconnected inside the transaction: record 5 is not kept.
  }
  auto s = Connect(File);
  TTable t(*s, u"t");
  t.Open();
  EXPECT_EQ(t.Ids(), "1 4 ");
  EXPECT_EQ(t.Cursor.GetRecordCount(), 2);
}

TEST_F(DiskTable, PagesOfARolledBackTransactionAreFreedAgain) {
  {
    auto s = Connect(File);
    TTable t(*s, u"t");
    t.Create();
    t.Open();
    t.Insert(1);
  }
  const int32_t before = UsedPages();
  {
    auto s = Connect(File);
    TTable t(*s, u"t");
    t.Open();
    s->StartTransaction();
    for (int32_t i = 2; i <= 151; ++i) t.Insert(i);  // records, index pages, multi-page BLOBs
    ASSERT_TRUE(t.Seek(1));
    t.Cursor.InternalDelete();
    s->Rollback();
    EXPECT_EQ(t.Ids(), "1 ");
  }
  EXPECT_EQ(UsedPages(), before);
}

// The first page of the given type, patched at Offset of its content.
void PatchFirstPageOfType(const UnicodeString& File, uint16_t Type, int32_t Offset, const std::vector<uint8_t>& Bytes) {
  TABSDiskPageManager pm;
  bool ro = false, repair = false, mu = false;
  pm.OpenDatabase(File, TABSPassword(), ro, repair, false, mu);
  for (int32_t n = 2; n < pm.GetPageCount(); ++n) {
    TABSPage* p = pm.GetPage(kNoSessionID, n, AnyPageType);
    const bool hit = p->PageHeader().PageType() == Type;
    if (hit) {
      std::memcpy(p->PageData() + InternalFileHeaderSize + Offset, Bytes.data(), Bytes.size());
      p->SetIsDirty(true);
    }
    pm.PutPage(p);
    if (hit) break;
  }
  pm.ApplyChanges(kNoSessionID);
}

TEST_F(DiskTable, DamagedTableFilesAreErrors) {
  {
    auto s = Connect(File);
    TTable t(*s, u"t");
    t.Create();
    t.Open();
    t.Insert(1);
  }
  PatchFirstPageOfType(File, ptTableMostUpdated, 0, {0xFF, 0xFF, 0xFF, 0x7F});  // field count
  auto s = Connect(File);
  TTable t(*s, u"t");
  EXPECT_EQ(NativeErrorOf([&] { t.Open(); }), 20164);
  // The failed open lists no cursor and keeps no managers; the table stays listed.
  TABSTableData* d = s->DatabaseData()->FindTableData(&t.Cursor);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->CursorList().empty());
  EXPECT_EQ(d->FieldManager(), nullptr);
  EXPECT_EQ(Tables(*s), std::vector<UnicodeString>{u"t"});
}

// Random bytes of random table pages damaged: opening, walking and reading
// the table give records or engine errors, never a crash or a hang.
TEST_F(DiskTable, DamagedTablePagesGiveErrorsNotCrashes) {
  {
    auto s = Connect(File);
    TTable t(*s, u"t");
    t.Create();
    t.Open();
    for (int32_t i = 1; i <= 120; ++i) t.Insert(i);
  }
  const std::string path = Dir.Path("client.zdb");
  const std::vector<uint8_t> good = disktest::ReadAll(path);
  const int32_t pageSize = 4096, first = 380;  // default geometry, header area 380 bytes
  std::vector<int32_t> pages;                  // table pages: most-updated, record, BLOB, index
  for (int32_t n = 0; first + int64_t(n + 1) * pageSize <= int64_t(good.size()); ++n) {
    const uint16_t type = GetLE16(&good[size_t(first + n * pageSize + 8)]);
    if (type >= ptTableMostUpdated && type <= ptTableIndex) pages.push_back(n);
  }
  ASSERT_GT(pages.size(), 8u);
  std::mt19937 rng(20261215);
  int errors = 0, clean = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bad = good;
    const int32_t page = pages[rng() % pages.size()];
    for (int k = 0; k < 1 + int(rng() % 8); ++k)
      bad[size_t(first + page * pageSize + 40 + int32_t(rng() % (pageSize - 40)))] = uint8_t(rng());
    disktest::WriteAll(path, bad);
    try {
      auto s = Connect(File);
      TTable t(*s, u"t");
      t.Open();
      t.Cursor.InternalFirst();
      for (int n = 0; n < 200 && t.Cursor.GetRecordBuffer(grmNext) == grrOK; ++n) t.ReadMemo();
      ++clean;
    } catch (const Exception&) {
      ++errors;
    }
  }
  EXPECT_EQ(errors + clean, 60);
  EXPECT_GT(errors, 0);
}

TEST_F(DiskTable, EmptiedRenamedAndDeleted) {
  auto s = Connect(File);
  {
    TTable t(*s, u"a");
    t.Create();
    t.Open();
    for (int32_t i = 1; i <= 60; ++i) t.Insert(i);
    t.Close();
    t.Cursor.EmptyTable();
    t.Open();
    EXPECT_EQ(t.Cursor.GetRecordCount(), 0);
    EXPECT_EQ(t.Ids(), "");
    t.Insert(5);
    t.Close();
    t.Cursor.RenameTable(u"b");
  }
  EXPECT_EQ(Tables(*s), std::vector<UnicodeString>{u"b"});
  TTable b(*s, u"b");
  b.Open();
  EXPECT_EQ(b.Ids(), "5 ");
  ASSERT_TRUE(b.Seek(5));
  EXPECT_EQ(b.ReadMemo(), Memo(5));
  // Refused while another cursor has it open: the table stays listed.
  TTable other(*s, u"b");
  EXPECT_EQ(NativeErrorOf([&] { other.Cursor.DeleteTable(); }), 20017);
  EXPECT_EQ(Tables(*s), std::vector<UnicodeString>{u"b"});
  b.Close();
  other.Cursor.DeleteTable();
  EXPECT_TRUE(Tables(*s).empty());
  s.reset();
  auto s2 = Connect(File);
  EXPECT_TRUE(Tables(*s2).empty());
}

// A cursor remembers where in the index its last row stood.  Emptying the
// table or rolling back sets the table state back, so after as many changes
// a new row in the same record slot meets the old state: stepping from it
// must still start at the row's present place in the index.
TEST_F(DiskTable, AStepFromAReusedRecordSlotAfterAStateWentBackFindsItsTrueNeighbours) {
  constexpr int32_t N = 40;
  enum TReset { rsEmpty, rsRollback };
  for (TReset reset : {rsEmpty, rsRollback}) {
    SCOPED_TRACE(reset == rsEmpty ? "empty" : "rollback");
    auto s = Connect(File);
    const char16_t* name = reset == rsEmpty ? u"e" : u"r";
    TTable t(*s, name);
    t.Create();
    t.Open();
    t.Cursor.SetIndexName(u"byid");
    if (reset == rsRollback) s->StartTransaction();
    // The last row has the highest id, first in the descending index.
    for (int32_t i = 1; i <= N; ++i) t.Insert(i);
    const TABSPageItemID slot = t.Cursor.CurrentRecordID;
    ASSERT_TRUE(t.Seek(N));
    ASSERT_EQ(t.Cursor.CurrentRecordID, slot);
    if (reset == rsEmpty) {
      t.Close();
      t.Cursor.EmptyTable();
      t.Open();
      t.Cursor.SetIndexName(u"byid");
    } else {
      s->Rollback();
    }
    // As many rows again, now the last has the lowest id: last in the index.
    for (int32_t i = 1; i <= N; ++i) t.Insert(1000 - i);
    ASSERT_EQ(t.Cursor.CurrentRecordID, slot);
    ASSERT_EQ(t.Id(), 1000 - N);
    EXPECT_EQ(t.Cursor.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(t.Id(), 1000 - N + 1);
    EXPECT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(t.Id(), 1000 - N);
    EXPECT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrEOF);
    std::string all;
    for (int32_t i = 1; i <= N; ++i) all += std::to_string(1000 - i) + " ";
    EXPECT_EQ(t.Ids(), all);
  }
}

// A range walk remembers the row it last checked against the range; after a
// rollback and as many changes that row's slot may hold a row outside it.
TEST_F(DiskTable, ARangeStepFromAReusedRecordSlotAfterARollbackChecksBothBounds) {
  constexpr int32_t N = 40;
  auto s = Connect(File);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  t.Cursor.SetIndexName(u"byid");
  struct TKeys {
    TABSLocalCursor& C;
    uint8_t* From = C.AllocateRecordBuffer();
    uint8_t* To = C.AllocateRecordBuffer();
    ~TKeys() {
      C.ResetRange();
      C.FreeRecordBuffer(From);
      C.FreeRecordBuffer(To);
    }
  } keys{t.Cursor};
  auto setKey = [&](uint8_t* Key, int32_t Id) {
    t.Cursor.InternalInitKeyBuffer(Key);
    t.Cursor.SetFieldData(0, &Id, Key);
  };
  setKey(keys.From, N);  // descending: N down to N - 10
  setKey(keys.To, N - 10);
  s->StartTransaction();
  for (int32_t i = 1; i <= N; ++i) t.Insert(i);
  const TABSPageItemID slot = t.Cursor.CurrentRecordID;
  t.Cursor.ApplyRange(keys.From, keys.To, 1, 1, false, false);
  t.Cursor.InternalFirst();
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmPrior), grrOK);
  ASSERT_EQ(t.Id(), N);
  ASSERT_EQ(t.Cursor.CurrentRecordID, slot);
  t.Cursor.ResetRange();
  s->Rollback();
  // As many rows again, all below the range; the last one in the old slot.
  for (int32_t i = 1; i <= N; ++i) t.Insert(-i);
  ASSERT_EQ(t.Cursor.CurrentRecordID, slot);
  t.Cursor.ApplyRange(keys.From, keys.To, 1, 1, false, false);
  EXPECT_EQ(t.Cursor.GetRecordBuffer(grmPrior), grrBOF);
  t.Cursor.InternalFirst();
  EXPECT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrEOF);
}

TEST_F(DiskTable, SessionsOfOneFileShareItsMode) {
  auto a = Connect(File, false);
  EXPECT_EQ(a->SessionID(), 0);
  auto b = std::make_unique<TABSLocalSession>();
  b->FDatabaseName = u"db";
  b->FDatabaseFileName = File;
  b->FMultiUser = true;
  EXPECT_EQ(NativeErrorOf([&] { b->SetConnected(true); }), 20235);
  auto* data = static_cast<TABSDiskDatabaseData*>(a->DatabaseData());
  EXPECT_EQ(data->SessionList().size(), 1u);
  EXPECT_EQ(data->MaxSessionCount(), 8);
  a.reset();
  // Multi-user sessions get slots of their own.
  auto m1 = Connect(File, true);
  auto m2 = Connect(File, true);
  EXPECT_NE(m1->SessionID(), m2->SessionID());
  TTable t(*m1, u"t");
  t.Create();
  t.Open();
  t.Insert(1);
  TTable u(*m2, u"t");
  u.Open();
  EXPECT_EQ(u.Ids(), "1 ");
}

TEST(DiskTableEncrypted, EveryAlgorithmReadsBackWithTheRightPasswordOnly) {
  InitStorageEngine();
  for (int alg = 0; alg < CryptoAlgorithmCount; ++alg) {
    TTempDir dir;
    const UnicodeString file = dir.UPath("e.zdb");
    const TABSPassword right("right", TABSCryptoAlgorithm(alg));
    auto session = [&](const TABSPassword& pw) {
      auto s = std::make_unique<TABSLocalSession>();
      s->FDatabaseName = u"db";
      s->FDatabaseFileName = file;
      s->FPassword = pw;
      return s;
    };
    session(right)->CreateDatabase();
    {
      auto s = session(right);
      s->SetConnected(true);
      TTable t(*s, u"t");
      t.Create();
      t.Open();
      for (int32_t i = 1; i <= 3; ++i) t.Insert(i * 25);
    }
    // No record or BLOB byte stands in the file in the clear.
    const std::vector<uint8_t> raw = disktest::ReadAll(dir.Path("e.zdb"));
    const std::string text(raw.begin(), raw.end());
    EXPECT_EQ(text.find(std::string(40, Memo(50)[0])), std::string::npos) << alg;
    EXPECT_EQ(text.find("n25"), std::string::npos) << alg;
    auto s = session(right);
    s->SetConnected(true);
    TTable t(*s, u"t");
    t.Open();
    EXPECT_EQ(t.Ids(), "25 50 75 ") << alg;
    ASSERT_TRUE(t.Seek(50));
    EXPECT_EQ(t.ReadMemo(), Memo(50)) << alg;
    t.Close();
    s.reset();
    auto wrong = session(TABSPassword("wrong", TABSCryptoAlgorithm(alg)));
    EXPECT_NE(NativeErrorOf([&] { wrong->SetConnected(true); }), 0) << alg;
    EXPECT_FALSE(wrong->GetConnected());
  }
}

TEST_F(DiskTable, ASecondSingleUserProcessGetsTheFileReadOnly) {
  auto s = Connect(File);
  EXPECT_FALSE(s->ReadOnly());
  EXPECT_EQ(RunInChild([&] {
              auto c = Connect(File, false, u"child");
              return c->ReadOnly() && c->SessionID() == 0 ? 0 : 2;
            }),
            0);
}

// The single-user writer holds the file's only writable claim, so its reads
// by record id (a walk in index order) come from the file's mapping; a
// second process gets the file read-only and reads by copy.  Each reads
// what the writer committed while it deletes, grows, empties and truncates.
TEST_F(DiskTable, ASoleWriterReadsFromTheMappingBesideAReadOnlyProcess) {
  auto s = Connect(File);
  EXPECT_NE(static_cast<TABSDiskDatabaseData*>(s->DatabaseData())->DiskPageManager()->DatabaseFile()->MappedRange(0, 1),
            nullptr);
  // The rows from..to in the index's (descending) order, each with its memo.
  auto holds = [](TTable& T, int32_t From, int32_t To) {
    T.Cursor.SetIndexName(u"byid");
    T.Cursor.InternalFirst();
    int32_t want = To;
    while (T.Cursor.GetRecordBuffer(grmNext) == grrOK) {
      std::memcpy(T.Buf + T.Cursor.FBookmarkOffset, &T.Cursor.CurrentRecordID, 6);
      if (T.Id() != want || T.ReadMemo() != Memo(want)) return false;
      --want;
    }
    T.Cursor.SetIndexName(u"");
    return want == From - 1;
  };
  auto reader = [&](int32_t From, int32_t To) {
    return RunInChild([&] {
      auto c = Connect(File, false, u"child");
      auto* d = static_cast<TABSDiskDatabaseData*>(c->DatabaseData());
      if (!c->ReadOnly() || d->DiskPageManager()->DatabaseFile()->MappedRange(0, 1)) return 2;
      TTable r(*c, u"t");
      r.Open();
      return holds(r, From, To) ? 0 : 3;
    });
  };
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  for (int32_t i = 0; i < 300; ++i) t.Insert(1 + (i * 7) % 300);
  EXPECT_TRUE(holds(t, 1, 300));
  EXPECT_EQ(reader(1, 300), 0);
  // The lowest half goes, in the index's order from its far end.
  t.Cursor.SetIndexName(u"byid");
  for (int32_t i = 0; i < 150; ++i) {
    t.Cursor.InternalLast();
    ASSERT_EQ(t.Cursor.GetRecordBuffer(grmPrior), grrOK);
    std::memcpy(t.Buf + t.Cursor.FBookmarkOffset, &t.Cursor.CurrentRecordID, 6);
    t.Cursor.InternalDelete();
    ASSERT_EQ(t.Cursor.FErrorCode, 0);
  }
  t.Cursor.SetIndexName(u"");
  for (int32_t id = 301; id <= 700; ++id) t.Insert(id);
  EXPECT_TRUE(holds(t, 151, 700));
  EXPECT_EQ(reader(151, 700), 0);
  t.Close();
  t.Cursor.EmptyTable();
  s->TruncateDatabase();
  t.Open();
  for (int32_t id = 1000; id <= 1010; ++id) t.Insert(id);
  EXPECT_TRUE(holds(t, 1000, 1010));
  EXPECT_EQ(reader(1000, 1010), 0);
}

TEST_F(DiskTable, AReaderSeesAnotherProcessesCommittedRecords) {
  auto s = Connect(File, true);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  t.Insert(1);
  EXPECT_EQ(t.Cursor.GetRecordCount(), 1);
  EXPECT_EQ(RunInChild([&] {
              auto c = Connect(File, true, u"child");
              TTable w(*c, u"t");
              w.Open();
              w.Insert(2);
              w.Insert(3);
              return w.Cursor.GetRecordCount() == 3 && c->SessionID() != s->SessionID() ? 0 : 2;
            }),
            0);
  EXPECT_EQ(t.Cursor.GetRecordCount(), 3);
  EXPECT_EQ(t.Ids(), "1 2 3 ");
  ASSERT_TRUE(t.Seek(3));
  EXPECT_EQ(t.ReadMemo(), Memo(3));
}

// A temporary index remembers the table state it was built at.  A state
// re-read from the file can equal it after another process emptied the
// table and made as many changes (the table's epoch is then renewed): the
// index must be rebuilt then, and only then.
TEST_F(DiskTable, ATemporaryIndexIsRebuiltWhenItsStateCameBackInAnotherEpoch) {
  auto s = Connect(File, true);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  for (int32_t id = 1; id <= 5; ++id) t.Insert(id);
  bool created = false;
  const UnicodeString byName = t.Cursor.FindOrCreateIndex({u"name"}, {u""}, {u""}, created);
  ASSERT_TRUE(created);
  t.Cursor.SetIndexName(byName);
  ASSERT_EQ(t.Ids(), "1 2 3 4 5 ");
  TABSTableData* data = t.Cursor.TableData();
  auto sync = [&] {
    bool changed = false;
    data->IndexManager()->SynchronizeTemporaryIndexes(&t.Cursor, changed);
    return changed;
  };
  EXPECT_FALSE(sync());
  const int32_t state = data->RecordManager()->TableState();
  data->RecordManager()->RenewStateEpoch();
  EXPECT_TRUE(sync());
  // The rebuild renews the epoch itself; that must not call for another.
  EXPECT_FALSE(sync());
  EXPECT_EQ(data->RecordManager()->TableState(), state);
  EXPECT_EQ(t.Ids(), "1 2 3 4 5 ");
  t.Insert(6);
  EXPECT_FALSE(sync());
  EXPECT_EQ(t.Ids(), "1 2 3 4 5 6 ");
}

// A temporary index lives with the table data while the table is open in
// this process.  Once the table is closed and another process empties it
// and refills it to the state it had, the reopened table neither offers the
// old index nor serves the old rows from its cached pages, whether the
// cursor reads first or selects the index first.
TEST_F(DiskTable, AReopenedTableShowsNoRowsAnotherProcessDeletedAtTheSameState) {
  auto s = Connect(File, true);
  for (bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "read first" : "select first");
    const char16_t* name = readFirst ? u"r" : u"t";
    TTable t(*s, name);
    t.Create();
    t.Open();
    for (int32_t id = 1; id <= 5; ++id) t.Insert(id);
    const int32_t state = t.Cursor.TableData()->RecordManager()->TableState();
    bool created = false;
    const UnicodeString byName = t.Cursor.FindOrCreateIndex({u"name"}, {u""}, {u""}, created);
    ASSERT_TRUE(created);
    t.Cursor.SetIndexName(byName);
    ASSERT_EQ(t.Ids(), "1 2 3 4 5 ");
    t.Close();
    ASSERT_EQ(RunInChild([&] {
                auto c = Connect(File, true, u"child");
                TTable w(*c, name);
                w.Open();
                w.Close();
                w.Cursor.EmptyTable();
                w.Open();
                for (int32_t id = 6; id <= 10; ++id) w.Insert(id);
                return w.Cursor.TableData()->RecordManager()->TableState() == state ? 0 : 2;
              }),
              0);
    t.Open();
    if (readFirst) {
      EXPECT_EQ(t.Cursor.GetRecordCount(), 5);
    }
    t.Cursor.SetIndexName(byName);
    EXPECT_EQ(t.Cursor.FIndexID, -1);
    EXPECT_EQ(t.Cursor.GetIndexDefs()->GetIndexDefByName(byName), nullptr);
    EXPECT_EQ(t.Ids(), "6 7 8 9 10 ");
    t.Cursor.SetIndexName(u"byid");
    EXPECT_EQ(t.Ids(), "10 9 8 7 6 ");
  }
}

// The reader keeps the table's pages cached between reads; the writer's
// committed update and delete must still reach it, and no read leaves the
// table in the session's work list or a shared lock reported.
TEST_F(DiskTable, AReaderSeesAnotherProcessesChangeThroughItsValidatedCache) {
  auto s = Connect(File, true);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  for (int32_t id : {1, 2, 3}) t.Insert(id);
  ASSERT_EQ(t.Ids(), "1 2 3 ");
  ASSERT_TRUE(t.Seek(2));
  ASSERT_EQ(t.ReadMemo(), Memo(2));
  EXPECT_EQ(RunInChild([&] {
              auto c = Connect(File, true, u"child");
              TTable w(*c, u"t");
              w.Open();
              if (!w.Seek(2)) return 2;
              w.Cursor.InternalEdit();
              int32_t v = 20;
              w.Cursor.SetFieldData(0, &v, w.Buf);
              w.WriteMemo("changed");
              w.Cursor.InternalPost(false);
              if (w.Cursor.FErrorCode != 0 || !w.Seek(3)) return 2;
              w.Cursor.InternalDelete();
              return w.Cursor.FErrorCode == 0 ? 0 : 2;
            }),
            0);
  EXPECT_EQ(t.Cursor.GetRecordCount(), 2);
  EXPECT_EQ(t.Ids(), "1 20 ");
  ASSERT_TRUE(t.Seek(20));
  EXPECT_EQ(t.ReadMemo(), "changed");

  auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
  auto* table = static_cast<TABSDiskTableData*>(data->FindTableData(&t.Cursor));
  ASSERT_NE(table, nullptr);
  TABSDTPCSessionInfo& info = data->DiskPageManager()->TablePagesCacheManager()->SessionInfo(s->SessionID());
  EXPECT_TRUE(info.WorkTableIDs().empty());
  TABSDTPCTableInfo& ti = info.GetTableInfo(table->TableID());
  EXPECT_EQ(ti.TableSLockCount(), 0);
  EXPECT_FALSE(ti.GetIsMostUpdatedLoaded());
}

// Every row with its memo, in physical order.
std::map<int32_t, std::string> RowsWithMemos(TTable& t) {
  std::map<int32_t, std::string> r;
  t.Cursor.InternalFirst();
  while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) r[t.Id()] = t.ReadMemo();
  return r;
}

// A reader that has read every row and multi-page memo before, with a cache
// that holds them all and with one that keeps evicting (so pages are read
// again into the buffers of evicted ones): after another process rewrites,
// deletes and adds rows, every row and memo it reads is the new one.
TEST_F(DiskTable, AReaderSeesEveryChangeOfAnotherProcessWithLargeAndSmallCaches) {
  auto s = Connect(File, true);
  auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
  auto longText = [](int32_t id) { return std::string(12000 + id, char('A' + id % 26)); };
  for (int32_t capacity : {1000, 6}) {
    const UnicodeString name = capacity == 6 ? u"small" : u"large";
    TTable t(*s, name.c_str());
    t.Create();
    t.Open();
    for (int32_t id = 1; id <= 150; ++id) t.Insert(id);
    data->DiskPageManager()->SetCacheCapacity(capacity);
    std::map<int32_t, std::string> want;
    for (int32_t id = 1; id <= 150; ++id) want[id] = Memo(id);
    ASSERT_EQ(RowsWithMemos(t), want);
    EXPECT_EQ(RunInChild([&] {
                auto c = Connect(File, true, u"child");
                TTable w(*c, name.c_str());
                w.Open();
                for (int32_t id : {50, 100, 7}) {
                  if (!w.Seek(id)) return 2;
                  w.Cursor.InternalEdit();
                  w.WriteMemo(id == 7 ? longText(id) : "short " + std::to_string(id));
                  w.Cursor.InternalPost(false);
                  if (w.Cursor.FErrorCode != 0) return 2;
                }
                for (int32_t id : {1, 150}) {
                  if (!w.Seek(id)) return 2;
                  w.Cursor.InternalDelete();
                  if (w.Cursor.FErrorCode != 0) return 2;
                }
                w.Insert(500);
                return w.Cursor.FErrorCode == 0 ? 0 : 2;
              }),
              0);
    want[50] = "short 50";
    want[100] = "short 100";
    want[7] = longText(7);
    want.erase(1);
    want.erase(150);
    want[500] = Memo(500);
    EXPECT_EQ(RowsWithMemos(t), want) << capacity;
    EXPECT_LE(data->DiskPageManager()->SharedPages().Count(), capacity);
  }
}

// Under a held shared lock the state loaded once is what pages are checked
// against; the last unlock forgets it.
TEST_F(DiskTable, ASharedTableLockPeriodLoadsTheTableStateOnce) {
  auto s = Connect(File, true);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  t.Insert(1);
  auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
  auto* table = static_cast<TABSDiskTableData*>(data->FindTableData(&t.Cursor));
  ASSERT_NE(table, nullptr);
  TABSDiskTablePagesCacheManager* cache = data->DiskPageManager()->TablePagesCacheManager();
  TABSDTPCTableInfo& ti = cache->SessionInfo(s->SessionID()).GetTableInfo(table->TableID());
  ASSERT_TRUE(table->LockTable(s->SessionID(), ltS, 1, 0, true));
  EXPECT_EQ(ti.TableSLockCount(), 1);
  EXPECT_FALSE(ti.GetIsMostUpdatedLoaded());
  EXPECT_EQ(t.Ids(), "1 ");
  EXPECT_TRUE(ti.GetIsMostUpdatedLoaded());
  EXPECT_EQ(ti.TableState(), table->DiskRecordManager()->TableState());
  EXPECT_EQ(ti.TableSLockCount(), 1);
  ASSERT_TRUE(table->UnlockTable(s->SessionID(), ltS, false));
  EXPECT_EQ(ti.TableSLockCount(), 0);
  EXPECT_FALSE(ti.GetIsMostUpdatedLoaded());
}

// Rows of an index walk from the cursor's position on, each followed by a space.
std::string RestOfWalk(TTable& t) {
  std::string r;
  while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) r += std::to_string(t.Id()) + " ";
  return r;
}

// A walk in the index keeps a leaf's record ids between steps; another
// process's changes in the middle of it show in its next steps, also when
// every row was replaced (the new records taking the old ones' slots, in
// an order other than the keys').
TEST_F(DiskTable, AnIndexWalkSeesAnotherProcessesChangesMadeDuringIt) {
  for (bool refill : {false, true}) {
    auto s = Connect(File, true);
    const UnicodeString name = refill ? u"refilled" : u"deleted";
    TTable t(*s, name.c_str());
    t.Create();
    t.Open();
    for (int32_t id = 1; id <= 40; ++id) t.Insert(id);
    t.Cursor.SetIndexName(u"byid");
    t.Cursor.InternalFirst();
    std::string seen;
    for (int i = 0; i < 3 && t.Cursor.GetRecordBuffer(grmNext) == grrOK; ++i) seen += std::to_string(t.Id()) + " ";
    ASSERT_EQ(seen, "40 39 38 ");
    EXPECT_EQ(RunInChild([&] {
                auto cs = Connect(File, true, u"child");
                TTable w(*cs, name.c_str());
                w.Open();
                if (refill) {
                  for (int32_t id = 1; id <= 40; ++id) {
                    if (!w.Seek(id)) return 2;
                    w.Cursor.InternalDelete();
                    if (w.Cursor.FErrorCode != 0) return 2;
                  }
                  for (int32_t k = 0; k < 40; ++k) w.Insert(101 + k * 17 % 40);
                  return w.Cursor.FErrorCode == 0 ? 0 : 2;
                }
                for (int32_t id : {37, 35, 20, 1}) {
                  if (!w.Seek(id)) return 2;
                  w.Cursor.InternalDelete();
                  if (w.Cursor.FErrorCode != 0) return 2;
                }
                return 0;
              }),
              0)
        << refill;
    if (!refill) {
      std::string want;
      for (int32_t id = 36; id >= 2; --id)
        if (id != 35 && id != 20) want += std::to_string(id) + " ";
      EXPECT_EQ(RestOfWalk(t), want);
      continue;
    }
    // The cursor's record id now names a new row; from there the walk goes
    // on in the new index's order to its end.
    std::vector<int32_t> rest;
    while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) rest.push_back(t.Id());
    ASSERT_FALSE(rest.empty());
    for (size_t i = 0; i < rest.size(); ++i) {
      EXPECT_TRUE(rest[i] >= 101 && rest[i] <= 140) << rest[i];
      if (i > 0) {
        EXPECT_EQ(rest[i], rest[i - 1] - 1);
      }
    }
    EXPECT_EQ(rest.back(), 101);
  }
}

// A walk's kept leaf ids do not outlive a rollback of changes made under
// them, nor changes of another cursor of the same session.
TEST_F(DiskTable, AnIndexWalkSeesRolledBackAndConcurrentChanges) {
  auto s = Connect(File);
  TTable t(*s, u"t");
  t.Create();
  t.Open();
  for (int32_t id = 1; id <= 40; ++id) t.Insert(id);
  TTable u(*s, u"t");
  u.Open();
  t.Cursor.SetIndexName(u"byid");
  t.Cursor.InternalFirst();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(t.Id(), 38);
  s->StartTransaction();
  ASSERT_TRUE(u.Seek(30));
  u.Cursor.InternalDelete();
  u.Insert(0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(t.Id(), 35);
  s->Rollback();
  ASSERT_EQ(t.Cursor.GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(t.Id(), 34);
  ASSERT_TRUE(u.Seek(33));
  u.Cursor.InternalDelete();
  ASSERT_TRUE(u.Seek(31));
  u.Cursor.InternalDelete();
  std::string want;
  for (int32_t id = 32; id >= 1; --id)
    if (id != 31) want += std::to_string(id) + " ";
  EXPECT_EQ(RestOfWalk(t), want);
}

// Under an exclusive open record pages that are not cached are read in
// place from the file.  A range walk over them, with the cache too small to
// hold any page and large enough for all, sees edits made during it, their
// rollback and their commit, as a walk over cached copies does.
TEST_F(DiskTable, AnExclusiveRangeWalkSeesEditsRollbacksAndCommitsWithAnyCache) {
  for (int32_t capacity : {0, 1000}) {
    SCOPED_TRACE(capacity);
    auto s = Connect(File, false, u"", true);
    ASSERT_FALSE(s->FMultiUser);
    static_cast<TABSDiskDatabaseData*>(s->DatabaseData())->DiskPageManager()->SetCacheCapacity(capacity);
    const UnicodeString name = capacity == 0 ? u"uncached" : u"cached";
    TTable t(*s, name.c_str());
    t.Create();
    t.Open();
    // Inserted out of key order, so the walk's records lie on every page.
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= 200; ++id) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    for (int32_t id : ids) t.Insert(id);
    TTable u(*s, name.c_str());
    u.Open();
    t.Cursor.SetIndexName(u"byid");
    uint8_t* from = t.Cursor.AllocateRecordBuffer();
    uint8_t* to = t.Cursor.AllocateRecordBuffer();
    struct TFree {
      TABSLocalCursor& C;
      uint8_t* A;
      uint8_t* B;
      ~TFree() {
        C.ResetRange();
        C.FreeRecordBuffer(A);
        C.FreeRecordBuffer(B);
      }
    } keys{t.Cursor, from, to};
    for (auto [key, id] : {std::pair{from, 150}, std::pair{to, 20}}) {
      t.Cursor.InternalInitKeyBuffer(key);
      t.Cursor.SetFieldData(0, &id, key);
    }
    t.Cursor.ApplyRange(from, to, 1, 1, false, false);
    auto name1 = [&] {
      char b[21] = {};
      t.Cursor.GetFieldData(1, b, t.Buf);
      return std::to_string(t.Id()) + (std::string(b) == "n" + std::to_string(t.Id()) ? "" : "=" + std::string(b));
    };
    auto walk = [&](int n) {
      std::string r;
      for (int i = 0; i < n && t.Cursor.GetRecordBuffer(grmNext) == grrOK; ++i) r += name1() + " ";
      return r;
    };
    auto edit = [&](int32_t id, const char* text) {
      ASSERT_TRUE(u.Seek(id));
      u.Cursor.InternalEdit();
      char b[21] = {};
      std::strncpy(b, text, 20);
      u.Cursor.SetFieldData(1, b, u.Buf);
      u.Cursor.InternalPost(false);
      ASSERT_EQ(u.Cursor.FErrorCode, 0);
    };
    t.Cursor.InternalFirst();
    ASSERT_EQ(walk(3), "150 149 148 ");
    s->StartTransaction();
    edit(146, "changed");
    ASSERT_TRUE(u.Seek(145));
    u.Cursor.InternalDelete();
    ASSERT_EQ(walk(3), "147 146=changed 144 ");
    s->Rollback();
    ASSERT_EQ(walk(2), "143 142 ");
    t.Cursor.InternalFirst();
    ASSERT_EQ(walk(6), "150 149 148 147 146 145 ");
    edit(144, "committed");
    ASSERT_TRUE(u.Seek(143));
    u.Cursor.InternalDelete();
    EXPECT_EQ(walk(2), "144=committed 142 ");
    s->StartTransaction();
    for (int32_t id = 141; id >= 21; --id)
      if (id % 10 != 0) {
        ASSERT_TRUE(u.Seek(id));
        u.Cursor.InternalDelete();
      }
    s->Commit(false);
    EXPECT_EQ(walk(100), "140 130 120 110 100 90 80 70 60 50 40 30 20 ");
  }
}

}  // namespace
}  // namespace qd4
