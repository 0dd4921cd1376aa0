/*
 * Drives the files kept inside a database file: page chains changed under a session's transaction,
 * files read, written and locked in place, and the directory and table list that record where
 * things start. Changes are made through one page manager and finished with ApplyChanges or
 * CancelChanges; several tests then open the same database through a second manager, so what they
 * compare has gone through the file. The last used page number in the database header shows
 * whether a chain took or gave back its pages. Failures are checked by native error code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/file/ABSTableList.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/classes/Strings.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::ReadAll;
using disktest::TTempDir;

constexpr int32_t S = SYSTEM_SESSION_ID;

// A shared database whose pages 0 to 2 are taken, so the first internal file a test creates starts
// at page 3 and LastUsed() returns to 2 once its pages are all released.
struct TDB {
  TTempDir Dir;
  TABSDiskPageManager PM;
  explicit TDB(const TABSPassword& pw = {}) {
    PM.CreateAndOpenDatabase(Dir.UPath("i.db"), pw, 4096, 8);
    PM.CloseDatabase();  // a new file is open exclusively; reopen it shared
    bool ro = false, repair = false, mu = true;
    PM.OpenDatabase(Dir.UPath("i.db"), pw, ro, repair, false, mu);
    // AddPage hands out a page that has to be given back with PutPage; ApplyChanges then makes it
    // part of the committed state, so a later CancelChanges leaves it in place.
    TABSPage* p = PM.AddPage(S, ptFileSystemDirectory);  // page 2 is the directory's
    PM.PutPage(p);
    PM.ApplyChanges(S);
  }
  int32_t LastUsed() { return PM.DBHeader()->LastUsedPageNo; }
};

// The i / 251 term shifts the sequence as it goes on, so consecutive pages differ and a swapped or
// repeated page shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

TEST(ABSInternalFile, TransactedSizesPagesAndCompression) {
  TDB db;
  const int32_t D = db.PM.PageDataSize();
  TABSInternalDBTransactedAccessFile f(&db.PM, ptTableMetaData);
  EXPECT_EQ(NativeErrorOf([&] { f.GetSize(S); }), 30389);
  f.CreateFile(S);
  EXPECT_EQ(NativeErrorOf([&] { f.CreateFile(S); }), 30383);
  int32_t first = f.StartPageNo();
  // Reading nothing from a file just created is allowed, even with a null buffer; the empty file
  // already occupies one page.
  f.ReadFile(S, nullptr, 0);
  EXPECT_EQ(db.LastUsed(), first);
  struct Case {
    int32_t Count;
    TABSCompressionAlgorithm Alg;
    int32_t Pages;
  } cases[] = {{D - 10, acaNone, 1}, {D - 9, acaNone, 2}, {3 * D, acaNone, 4}, {5000, acaZLIB, 1}, {100, acaNone, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Pattern(size_t(c.Count));
    f.WriteFile(S, data.data(), c.Count, c.Alg, 1);
    db.PM.ApplyChanges(S);
    int32_t size, dsize;
    TABSCompressionAlgorithm alg;
    bool changed;
    f.GetFileSize(S, size, dsize, alg, changed);
    EXPECT_EQ(dsize, c.Count);
    EXPECT_EQ(alg, c.Alg);
    if (c.Alg == acaNone) {
      // Only uncompressed data has a predictable stored size; dsize is the size before compression
      // in either case.
      EXPECT_EQ(size, c.Count);
    }
    EXPECT_EQ(f.GetSize(S), c.Count);
    // Shrinking releases the tail, so the file's last used page follows the chain.
    EXPECT_EQ(db.LastUsed(), first + c.Pages - 1) << c.Count;
    std::vector<uint8_t> back(size_t(c.Count));
    // A manager opened anew for each case holds no pages from earlier ones, so it reads what
    // ApplyChanges wrote.
    TABSDiskPageManager other;
    bool ro = false, repair = false, mu = false;
    other.OpenDatabase(db.Dir.UPath("i.db"), {}, ro, repair, false, mu);
    TABSInternalDBTransactedAccessFile g(&other, ptTableMetaData);
    g.OpenFile(first);
    g.ReadFile(S, back.data(), c.Count);
    EXPECT_EQ(back, data) << c.Count;
    // One byte more than the file holds is an error, not a short read.
    EXPECT_EQ(NativeErrorOf([&] { g.ReadFile(S, back.data(), c.Count + 1); }), 30387);
  }
  f.DeleteFile(S);
  db.PM.ApplyChanges(S);
  EXPECT_EQ(f.StartPageNo(), -1);
  EXPECT_EQ(db.LastUsed(), 2);
}

TEST(ABSInternalFile, TransactedChangesFollowTheTransaction) {
  TDB db;
  TABSInternalDBTransactedAccessFile f(&db.PM, ptTableMetaData);
  f.CreateFile(0);
  std::vector<uint8_t> data = Pattern(9000);
  f.WriteFile(0, data.data(), 9000);
  // 9000 bytes plus the 10 at the front need three pages of 4056, so the chain runs from page 3 to
  // 5 before the cancel.
  EXPECT_GT(db.LastUsed(), 3);
  db.PM.CancelChanges(0);
  EXPECT_EQ(db.LastUsed(), 2);  // every page of the chain was released again
}

TEST(ABSInternalFile, DamagedChainsAreErrorsNotHangs) {
  TDB db;
  TABSInternalDBTransactedAccessFile f(&db.PM, ptTableMetaData);
  f.CreateFile(S);
  std::vector<uint8_t> data = Pattern(10000);
  f.WriteFile(S, data.data(), 10000);
  db.PM.ApplyChanges(S);
  // Link the last page back to the first: a loop.
  int32_t first = f.StartPageNo(), n = first;
  for (;;) {
    TABSPage* p = db.PM.GetPage(S, n, ptTableMetaData);
    // The old link is kept in next before the page is patched; following the new link instead
    // would send this walk round the loop it has just made.
    int32_t next = p->PageHeader().NextPageNo();
    if (next == -1) {
      p->PageHeader().SetNextPageNo(first);
      p->SetIsDirty(true);
    }
    db.PM.PutPage(p);
    if (next == -1) break;
    n = next;
  }
  // The stored size claims more than the chain holds.
  TABSPage* p = db.PM.GetPage(S, first, ptTableMetaData);
  // Both stored sizes, at offsets 1 and 5, are raised together, far above the roughly 12000 bytes
  // three pages can hold. The read therefore has to go on past the last real page and into the
  // loop.
  PutLE32(p->PageData() + 1, 4000000);
  PutLE32(p->PageData() + 5, 4000000);
  p->SetIsDirty(true);
  db.PM.PutPage(p);
  db.PM.ApplyChanges(S);
  std::vector<uint8_t> back(4000000);
  EXPECT_EQ(NativeErrorOf([&] { f.ReadFile(S, back.data(), 4000000); }), 30388);
  // Deleting meets the loop too and reports a code of its own; the cancel below drops the
  // session's pending changes.
  EXPECT_EQ(NativeErrorOf([&] { f.DeleteFile(S); }), 20300);
  db.PM.CancelChanges(S);
}

TEST(ABSInternalFile, DirectFileBytesAndLocks) {
  // The database has a password so that the raw bytes compared below show that this kind of file
  // is stored unencrypted even there.
  TDB db({"pw", craRijndael_256});
  TABSInternalDBDirectAccessFile f(&db.PM, ptTableLocks);
  f.CreateFile(6000);
  db.PM.ApplyChanges(S);
  ASSERT_EQ(f.FileSize(), 6000);
  std::vector<uint8_t> data = Pattern(6000);
  f.WriteBuffer(data.data(), 6000, 0);
  // Bytes 5999 and 6000 are asked for and the last valid one is 5999: a write does not extend the
  // file.
  EXPECT_EQ(NativeErrorOf([&] { f.WriteBuffer(data.data(), 2, 5999); }), 20158);
  // Stored plain, in place: content byte 4046 opens the second page's data area.
  std::vector<uint8_t> file = ReadAll(db.Dir.Path("i.db"));
  // Byte offset of the start page. Content begins 50 bytes into it, which leaves 4096 - 50 = 4046
  // bytes on the first page, and so byte 4046 is the first on the second.
  const int64_t first = 380 + int64_t(f.StartPageNo()) * 4096;
  EXPECT_EQ(std::memcmp(file.data() + first + 50, data.data(), 100), 0);
  TABSDiskPageManager other;
  bool ro = false, repair = false, mu = true;
  other.OpenDatabase(db.Dir.UPath("i.db"), {"pw", craRijndael_256}, ro, repair, false, mu);
  TABSInternalDBDirectAccessFile g(&other, ptTableLocks);
  g.OpenFile(f.StartPageNo());
  EXPECT_EQ(g.FileSize(), 6000);
  std::vector<uint8_t> back(6000);
  g.ReadBuffer(back.data(), 6000, 0);
  EXPECT_EQ(back, data);
  uint8_t b;
  g.ReadBuffer(&b, 1, 4046);
  EXPECT_EQ(b, data[4046]);

  EXPECT_TRUE(f.LockByte(4046));
  EXPECT_TRUE(g.IsByteLocked(4046));
  EXPECT_FALSE(g.IsByteLocked(4045));
  EXPECT_TRUE(g.IsRegionLocked(4000, 100));  // spans both pages
  // Bytes 4000 to 4045 end just before the locked one; a region of length 0 covers no byte and is
  // never locked.
  EXPECT_FALSE(g.IsRegionLocked(4000, 46));
  EXPECT_FALSE(g.IsRegionLocked(4000, 0));
  EXPECT_FALSE(g.LockByte(4046));
  EXPECT_TRUE(f.UnlockByte(4046));
  EXPECT_TRUE(g.LockByte(4046));
  // g still holds byte 4046 here, so a byte lock does not stop another manager from locking the
  // file; only a second file lock is refused.
  EXPECT_TRUE(f.LockFile());
  EXPECT_FALSE(g.LockFile());
  EXPECT_EQ(NativeErrorOf([&] { g.ReadBuffer(&b, 1, 6001); }), 20159);

  // Opening checks the type of the start page, so a file cannot be opened as another kind.
  TABSInternalDBDirectAccessFile wrong(&other, ptActiveSessionList);
  EXPECT_EQ(NativeErrorOf([&] { wrong.OpenFile(f.StartPageNo()); }), 20155);
  f.DeleteFile();
  db.PM.ApplyChanges(S);
  EXPECT_EQ(db.LastUsed(), 2);
}

TEST(ABSSystemDirectory, CreatedAtPageTwoAndReloaded) {
  // TDB is not used here because it already puts a page at 2, where the directory itself has to
  // go.
  TTempDir dir;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("d.db"), {}, 4096, 8);
    TABSSystemDirectory sd(&pm);
    sd.CreateDirectory();
    // 3 and 4 are only entries to store and read back; no files are made at those pages.
    sd.CreateFile(dbftActiveSessionsList, 3);
    sd.CreateFile(dbftTablesList, 4);
    sd.SaveDirectory();
    pm.ApplyChanges(S);
    TABSSystemDirectory again(&pm);
    EXPECT_EQ(NativeErrorOf([&] { again.CreateDirectory(); }), 30392);
    pm.CancelChanges(S);
  }
  TABSDiskPageManager pm;
  bool ro = false, repair = false, mu = false;
  pm.OpenDatabase(dir.UPath("d.db"), {}, ro, repair, false, mu);
  TABSSystemDirectory sd(&pm);
  sd.LoadDirectory();
  ASSERT_EQ(sd.FileList().size(), 2u);
  EXPECT_EQ(sd.FileList()[0].FileID, dbftActiveSessionsList);
  EXPECT_EQ(sd.GetFileFirstPageNo(dbftTablesList), 4);
  EXPECT_EQ(sd.GetFileFirstPageNo(dbftActiveSessionsList), 3);
  // An ID without an entry gives -1 instead of an error.
  EXPECT_EQ(sd.GetFileFirstPageNo(dbftUnknown), -1);
}

TEST(ABSTableList, NamesAndPersistence) {
  TDB db;
  TABSTableListFile tl(&db.PM);
  int32_t start = tl.CreateFile();
  // CreateFile returns the start page but leaves the list closed; opening it a second time is an
  // error.
  tl.OpenFile(start);
  EXPECT_EQ(NativeErrorOf([&] { tl.OpenFile(start); }), 30393);
  tl.AddTable(7, u"Orders", 10, 11, 12);
  tl.AddTable(8, U8("Товары"), 20, 21, 22);
  EXPECT_EQ(NativeErrorOf([&] { tl.AddTable(9, u"ORDERS", 1, 1, 1); }), 30395);
  struct Case {
    UnicodeString Name;
    // Latin letters match in either case, while Cyrillic ones must match exactly.
    bool Exists;
  } cases[] = {{u"ORDERS", true}, {u"orders", true}, {u"Order", false}, {U8("Товары"), true}, {U8("ТОВАРЫ"), false}};
  for (const Case& c : cases) EXPECT_EQ(tl.TableExists(c.Name), c.Exists);
  // Names are cut to 255 characters, so the table added with 300 is found and removed by its first
  // 255.
  UnicodeString longName(300, u'x');
  tl.AddTable(9, longName, 30, 31, 32);
  EXPECT_TRUE(tl.TableExists(UnicodeString(255, u'X')));
  // Renaming keeps the entry's ID and page numbers: after the reload Sales still gives 7, 10, 11
  // and 12, and the old name is unknown.
  tl.RenameTable(u"orders", u"Sales");
  EXPECT_EQ(NativeErrorOf([&] { tl.RenameTable(u"orders", u"x"); }), 30397);
  tl.RemoveTable(UnicodeString(255, u'x'));
  EXPECT_EQ(NativeErrorOf([&] { tl.RemoveTable(u"nothing"); }), 30405);
  tl.Save();
  db.PM.ApplyChanges(S);

  TABSDiskPageManager other;
  bool ro = false, repair = false, mu = false;
  other.OpenDatabase(db.Dir.UPath("i.db"), {}, ro, repair, false, mu);
  TABSTableListFile back(&other);
  back.OpenFile(start);
  TStringList names;
  back.GetTablesList(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), u"Sales");
  EXPECT_EQ(names.Strings(1), U8("Товары"));
  int32_t id, meta, most, locks;
  back.OpenTable(u"SALES", id, meta, most, locks);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(meta, 10);
  EXPECT_EQ(most, 11);
  EXPECT_EQ(locks, 12);
  EXPECT_EQ(NativeErrorOf([&] { back.OpenTable(u"Orders", id, meta, most, locks); }), 30396);
}

}  // namespace
}  // namespace qd4
