#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/core/ABSCRC32.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/pages/ABSPageHold.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/Files.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::ReadAll;
using disktest::TTempDir;
using disktest::WriteAll;

constexpr int64_t kFirstPage = 380;

struct TOpenResult {
  bool ReadOnly = false, RepairNeeded = false, MultiUser = true;
};

TOpenResult Open(TABSDiskPageManager& pm, const UnicodeString& name, const TABSPassword& pw = {}, bool readOnly = false,
                 bool exclusive = false) {
  TOpenResult r;
  r.ReadOnly = readOnly;
  pm.OpenDatabase(name, pw, r.ReadOnly, r.RepairNeeded, exclusive, r.MultiUser);
  return r;
}

// Adds a page holding Text at the start of its data area and commits it.
int32_t AddCommitted(TABSDiskPageManager& pm, const char* text, int32_t session = 0) {
  TABSPage* p = pm.AddPage(session, ptTableRecord);
  std::memcpy(p->PageData(), text, std::strlen(text));
  int32_t n = p->PageNo();
  pm.PutPage(p);
  pm.ApplyChanges(session);
  return n;
}

std::string PageText(TABSDiskPageManager& pm, int32_t n, int32_t session = 0) {
  TABSPage* p = pm.GetPage(session, n, ptTableRecord);
  std::string s(reinterpret_cast<const char*>(p->PageData()));
  pm.PutPage(p);
  return s;
}

void SetPageText(TABSDiskPageManager& pm, int32_t n, const char* text, int32_t session = 0) {
  TABSPage* p = pm.GetPage(session, n, ptTableRecord);
  std::memset(p->PageData(), 0, 64);
  std::memcpy(p->PageData(), text, std::strlen(text));
  p->SetIsDirty(true);
  pm.PutPage(p);
}

std::vector<uint8_t> ExpectedHeaderArea(int32_t total, int32_t lastUsed, int32_t state) {
  std::vector<uint8_t> e(380, 0);
  std::memcpy(e.data(), "VEZ0IROVIDIZUVAZ", 16);
  e[16] = 76;
  const uint8_t version[8] = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x1F, 0x40};  // 7.9
  std::memcpy(e.data() + 18, version, 8);
  e[26] = 0x00, e[27] = 0x10;  // 4096
  e[28] = 8;
  PutLE32(e.data() + 30, uint32_t(total));
  PutLE32(e.data() + 34, uint32_t(lastUsed));
  PutLE32(e.data() + 38, uint32_t(state));
  e[42] = 2;
  e[76] = 0x18, e[77] = 0x01;  // crypto header size 280
  e[356] = 20;                 // lock area size
  return e;
}

std::vector<uint8_t> ExpectedPageHeader(uint16_t type, int32_t pageNo) {
  std::vector<uint8_t> h(40, 0);
  std::memcpy(h.data(), "ZEVP", 4);
  PutLE16(h.data() + 8, type);
  PutLE32(h.data() + 10, 0xFFFFFFFF);        // no next page
  PutLE32(h.data() + 22, 0xFFFFFFFF);        // no object
  PutLE32(h.data() + 26, uint32_t(pageNo));  // record id (the page's own number, 0)
  return h;
}

TEST(ABSDiskPageManager, GoldenBytesOfANewFile) {
  TTempDir dir;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("g.db"), {}, 4096, 8);
    EXPECT_EQ(ReadAll(dir.Path("g.db")), ExpectedHeaderArea(0, -1, 0));
    TABSPage* p = pm.AddPage(0, ptTableRecord);
    EXPECT_EQ(p->PageNo(), 2);
    p->PageData()[0] = 0xAB;
    pm.PutPage(p);
    pm.ApplyChanges(0);
  }
  std::vector<uint8_t> file = ReadAll(dir.Path("g.db"));
  ASSERT_EQ(file.size(), size_t(kFirstPage + 6 * 4096));
  for (int n = 0; n < 3; ++n) std::memset(file.data() + kFirstPage + n * 4096 + 4, 0, 4);  // page States vary
  std::vector<uint8_t> want = ExpectedHeaderArea(6, 2, 1);
  want.resize(file.size(), 0);
  const uint16_t types[3] = {ptPFS, ptEAM, ptTableRecord};
  for (int n = 0; n < 3; ++n) {
    std::vector<uint8_t> h = ExpectedPageHeader(types[n], n);
    std::memcpy(want.data() + kFirstPage + n * 4096, h.data(), 40);
  }
  want[kFirstPage + 40] = 0x07;             // PFS: pages 0, 1, 2 used
  want[kFirstPage + 4096 + 40] = 0x01;      // EAM: extent 0 has free pages
  want[kFirstPage + 2 * 4096 + 40] = 0xAB;  // the data page
  EXPECT_EQ(file, want);
}

TEST(ABSDiskPageManager, CommittedPagesSurviveReopen) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("a.db"), {}, 4096, 8);
    n = AddCommitted(pm, "first");
    SetPageText(pm, n, "second");
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.DBHeader()->State, 2);
  }
  TABSDiskPageManager pm;
  TOpenResult r = Open(pm, dir.UPath("a.db"));
  EXPECT_FALSE(r.RepairNeeded);
  EXPECT_FALSE(r.ReadOnly);
  EXPECT_EQ(PageText(pm, n), "second");
  EXPECT_EQ(pm.GetPageCount(), 6);
  // A session that only read writes nothing, not even the header.
  std::vector<uint8_t> before = ReadAll(dir.Path("a.db"));
  pm.ApplyChanges(0);
  EXPECT_EQ(ReadAll(dir.Path("a.db")), before);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 0, AnyPageType); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 1, AnyPageType); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { pm.RemovePage(0, 1); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPageOffset(-1); }), 10471);
  uint8_t buf[8];
  EXPECT_EQ(NativeErrorOf([&] { pm.ReadPageRegion(buf, n, 4090, 8); }), 10476);
  EXPECT_EQ(NativeErrorOf([&] { pm.WritePageRegion(buf, n, 4090, 8); }), 10477);
  pm.ReadPageRegion(buf, n, 40, 6);
  EXPECT_EQ(std::memcmp(buf, "second", 6), 0);
  EXPECT_EQ(NativeErrorOf([&] { Open(pm, dir.UPath("a.db")); }), 10462);
}

TEST(ABSDiskPageManager, OpenReportsRepairAndRejectsBadHeaders) {
  TTempDir dir;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("base.db"), {}, 4096, 8);
    AddCommitted(pm, "x");
  }
  const std::vector<uint8_t> base = ReadAll(dir.Path("base.db"));
  struct Case {
    const char* Name;
    size_t Offset;
    std::vector<uint8_t> Bytes;
    int Error;
    bool Repair;
  } cases[] = {
      {"sound", 0, {}, 0, false},
      {"interrupted commit", 42, {1}, 0, true},
      {"old version", 18, {0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0x07, 0x40}, 0, true},  // 2.98
      {"alternative signature",
       0,
       {'Q', 'D', '4', '_', 'D', 'A', 'T', 'A', 'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'},
       0,
       false},
      {"signature", 0, {'X'}, 10470, false},
      {"page size 0", 26, {0, 0}, 20237, false},
      {"page size 40", 26, {40, 0}, 20237, false},
      {"extent 0", 28, {0, 0}, 20237, false},
      {"negative page count", 30, {0xFF, 0xFF, 0xFF, 0xFF}, 20237, false},
      {"header size 12", 16, {12, 0}, 20237, false},
      {"header size 77", 16, {77, 0}, 20237, false},
      {"crypto header size", 76, {0x17, 0x01}, 20237, false},
      {"lock area size 0", 356, {0, 0}, 20237, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = base;
    std::copy(c.Bytes.begin(), c.Bytes.end(), d.begin() + long(c.Offset));
    WriteAll(dir.Path("t.db"), d);
    TABSDiskPageManager pm;
    TOpenResult r;
    EXPECT_EQ(NativeErrorOf([&] { r = Open(pm, dir.UPath("t.db")); }), c.Error) << c.Name;
    EXPECT_EQ(r.RepairNeeded, c.Repair) << c.Name;
    EXPECT_EQ(pm.IsOpened(), c.Error == 0) << c.Name;
  }
}

TEST(ABSDiskPageManager, DatabaseAppendedToAnotherFile) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("a.db"), {}, 4096, 8);
    n = AddCommitted(pm, "inside");
  }
  std::vector<uint8_t> db = ReadAll(dir.Path("a.db"));
  std::vector<uint8_t> host(12345 + db.size(), 0x90);
  std::memcpy(host.data() + 12345, db.data(), db.size());
  WriteAll(dir.Path("host.bin"), host);
  TABSDiskPageManager pm;
  Open(pm, dir.UPath("host.bin"));
  EXPECT_EQ(pm.OffsetToDBHeader(), 12345);
  EXPECT_EQ(pm.OffsetToFirstPage(), 12345 + kFirstPage);
  EXPECT_EQ(PageText(pm, n), "inside");
  SetPageText(pm, n, "changed");
  pm.ApplyChanges(0);
  pm.CloseDatabase();
  // The header lock byte of the open is the database's own, relative to its
  // header: a holder of byte 360 of the host file does not block it, a
  // holder of H + 360 does.
  {
    TABSDatabaseFile holder;
    holder.OpenFile(dir.UPath("host.bin"), amReadWrite, smShareDenyNone);
    ASSERT_TRUE(holder.LockByte(360));
    pm.SetLockRetry(3, 1);
    Open(pm, dir.UPath("host.bin"));
    pm.CloseDatabase();
    ASSERT_TRUE(holder.LockByte(12345 + 360));
    EXPECT_EQ(NativeErrorOf([&] { Open(pm, dir.UPath("host.bin")); }), 20230);
  }
  Open(pm, dir.UPath("host.bin"));
  EXPECT_EQ(PageText(pm, n), "changed");
  pm.CloseDatabase();

  // The alternative signature is recognised only at offset 0.
  std::memcpy(host.data() + 12345, DBSignatureAlt, 16);
  WriteAll(dir.Path("alt.bin"), host);
  EXPECT_EQ(NativeErrorOf([&] { Open(pm, dir.UPath("alt.bin")); }), 10470);
}

TEST(ABSDiskPageManager, EncryptedPagesPerAlgorithm) {
  TTempDir dir;
  for (int alg = 0; alg < CryptoAlgorithmCount; ++alg) {
    SCOPED_TRACE(CryptoAlgorithmNames[alg]);
    TABSPassword pw{"secret", TABSCryptoAlgorithm(alg)};
    int32_t n;
    {
      TABSDiskPageManager pm;
      pm.CreateAndOpenDatabase(dir.UPath("e.db"), pw, 4096, 8);
      n = AddCommitted(pm, "confidential text");
      EXPECT_EQ(PageText(pm, n), "confidential text");  // the cache stays plain
    }
    std::vector<uint8_t> file = ReadAll(dir.Path("e.db"));
    EXPECT_EQ(file[43], 0xFF);
    EXPECT_EQ(file[78], alg);
    const uint8_t* page = file.data() + kFirstPage + n * 4096;
    EXPECT_EQ(page[20], alg);
    EXPECT_EQ(std::memcmp(page + 40, "confidential", 12) != 0, true);
    std::vector<uint8_t> plain(4056, 0);
    std::memcpy(plain.data(), "confidential text", 17);
    EXPECT_EQ(GetLE32(page + 14), CalcCRC32(0, plain.data(), 4056));
    EXPECT_EQ(file[kFirstPage + 40], 0x07);  // the PFS page is stored plain

    TABSDiskPageManager pm;
    TABSPassword other{"secret", TABSCryptoAlgorithm((alg + 1) % CryptoAlgorithmCount)};
    Open(pm, dir.UPath("e.db"), other);  // the file's algorithm wins
    EXPECT_EQ(pm.Password()->CryptoAlgorithm, alg);
    EXPECT_EQ(PageText(pm, n), "confidential text");
    pm.CloseDatabase();
    EXPECT_EQ(NativeErrorOf([&] { Open(pm, dir.UPath("e.db"), {"wrong", TABSCryptoAlgorithm(alg)}); }), 30445);
    EXPECT_EQ(NativeErrorOf([&] { Open(pm, dir.UPath("e.db")); }), 30445);
  }
}

TEST(ABSDiskPageManager, CommitWritesRunsOfAdjacentPagesTogether) {
  for (const TABSPassword& pw : {TABSPassword{}, TABSPassword{"pw", craTwofish_256}}) {
    SCOPED_TRACE(pw.Password.empty() ? "plain" : "encrypted");
    TTempDir dir;
    int32_t n[5];
    {
      TABSDiskPageManager pm;
      pm.CreateAndOpenDatabase(dir.UPath("j.db"), pw, 4096, 8);
      for (int32_t& k : n) k = AddCommitted(pm, "old");
      ASSERT_EQ(n[4], n[0] + 4);
      std::vector<std::pair<int64_t, int64_t>> writes;
      pm.DatabaseFile()->SetFaultHook([&](TABSFileOperation op, int64_t pos, int64_t count) {
        if (op == TABSFileOperation::Write && pos >= kFirstPage) writes.push_back({pos, count});
        return 0;
      });
      // Pages 0, 1 and 3 change; 4 changes and is released in the same commit.
      SetPageText(pm, n[3], "three");
      SetPageText(pm, n[0], "zero");
      SetPageText(pm, n[1], "one");
      SetPageText(pm, n[4], "four");
      pm.RemovePage(0, n[4]);
      pm.ApplyChanges(0);
      pm.DatabaseFile()->SetFaultHook(nullptr);
      std::vector<std::pair<int64_t, int64_t>> pageWrites;
      for (const auto& w : writes)
        if (w.second >= 4096 && w.first >= pm.GetPageOffset(n[0])) pageWrites.push_back(w);  // not the free-space map
      ASSERT_EQ(pageWrites.size(), 2u);
      EXPECT_EQ(pageWrites[0], std::make_pair(pm.GetPageOffset(n[0]), int64_t(2 * 4096)));
      EXPECT_EQ(pageWrites[1], std::make_pair(pm.GetPageOffset(n[3]), int64_t(4096)));
      EXPECT_EQ(PageText(pm, n[1]), "one");  // the cached copies stay plain
      EXPECT_FALSE(pm.FreeSpaceManager()->GetPageUsageFromPFS(n[4]));
    }
    TABSDiskPageManager pm;
    EXPECT_FALSE(Open(pm, dir.UPath("j.db"), pw).RepairNeeded);
    EXPECT_EQ(PageText(pm, n[0]), "zero");
    EXPECT_EQ(PageText(pm, n[1]), "one");
    EXPECT_EQ(PageText(pm, n[2]), "old");
    EXPECT_EQ(PageText(pm, n[3]), "three");
  }
}

TEST(ABSDiskPageManager, OnlyASharedOpenReadsTheHeaderAgainForEveryCommit) {
  TTempDir dir;
  int headerReads = 0;
  bool failHeaderWrite = false;
  auto hook = [&](TABSFileOperation op, int64_t pos, int64_t count) {
    if (pos != 0 || count != DBHeaderSize) return 0;
    if (op == TABSFileOperation::Read) ++headerReads;
    return op == TABSFileOperation::Write && failHeaderWrite ? EIO : 0;
  };
  int32_t n;
  {
    TABSDiskPageManager pm;  // a created file is open exclusively
    pm.CreateAndOpenDatabase(dir.UPath("h.db"), {}, 4096, 8);
    n = AddCommitted(pm, "one");
    pm.DatabaseFile()->SetFaultHook(hook);
    SetPageText(pm, n, "two");
    pm.ApplyChanges(0);
    EXPECT_EQ(headerReads, 0);
    // After a failed header write the file's header is read again (the
    // failed commit's undo reads it back), then no more.
    SetPageText(pm, n, "three");
    failHeaderWrite = true;
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 10462);
    failHeaderWrite = false;
    const int reads = headerReads;
    EXPECT_GE(reads, 1);
    pm.ApplyChanges(0);
    EXPECT_EQ(headerReads, reads);
    EXPECT_EQ(pm.DBHeader()->State, 3);
  }
  TABSDiskPageManager pm;
  EXPECT_FALSE(Open(pm, dir.UPath("h.db")).RepairNeeded);
  EXPECT_EQ(PageText(pm, n), "three");
  pm.DatabaseFile()->SetFaultHook(hook);
  headerReads = 0;
  SetPageText(pm, n, "four");
  pm.ApplyChanges(0);
  EXPECT_GE(headerReads, 1);
  EXPECT_EQ(pm.DBHeader()->State, 4);
}

TEST(ABSDiskPageManager, DamagedEncryptedPageFailsItsCRC) {
  TTempDir dir;
  TABSPassword pw{"pw", craTwofish_256};
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("e.db"), pw, 4096, 8);
    n = AddCommitted(pm, "payload");
  }
  std::vector<uint8_t> file = ReadAll(dir.Path("e.db"));
  file[kFirstPage + n * 4096 + 100] ^= 0x55;
  WriteAll(dir.Path("e.db"), file);
  TABSDiskPageManager pm;
  Open(pm, dir.UPath("e.db"), pw);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, n, ptTableRecord); }), 30446);
  EXPECT_EQ(pm.SharedPages().Find(n), nullptr);
  pm.SetIgnoreCRCErrors(true);
  TABSPage* p = pm.GetPage(0, n, ptTableRecord);
  pm.PutPage(p);
}

TEST(ABSDiskPageManager, RollbackFreesAllocatedPages) {
  TTempDir dir;
  TABSDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.UPath("r.db"), {}, 4096, 8);
  int32_t kept = AddCommitted(pm, "kept");
  std::vector<int32_t> added;
  for (int i = 0; i < 3; ++i) {
    TABSPage* p = pm.AddPage(1, ptTableBlob);
    added.push_back(p->PageNo());
    pm.PutPage(p);
  }
  EXPECT_EQ(pm.DBHeader()->LastUsedPageNo, added.back());
  pm.RemovePage(1, kept);
  pm.CancelChanges(1);
  EXPECT_EQ(pm.DBHeader()->LastUsedPageNo, kept);
  for (int32_t n : added) EXPECT_FALSE(pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
  EXPECT_TRUE(pm.FreeSpaceManager()->GetPageUsageFromPFS(kept));
  EXPECT_EQ(PageText(pm, kept), "kept");
  TABSPage* p = pm.AddPage(1, ptTableBlob);
  EXPECT_EQ(p->PageNo(), added.front());  // reused, not leaked
  pm.PutPage(p);
  pm.ApplyChanges(1);
  // A page removed by a commit is marked in the file before it is freed.
  pm.RemovePage(0, kept);
  pm.ApplyChanges(0);
  std::vector<uint8_t> file = ReadAll(dir.Path("r.db"));
  EXPECT_EQ(GetLE32(file.data() + kFirstPage + kept * 4096 + 4), uint32_t(RemovedPageState));
  EXPECT_FALSE(pm.FreeSpaceManager()->GetPageUsageFromPFS(kept));
}

TEST(ABSDiskPageManager, CommitReleasesTheHeaderLockOnEveryPath) {
  TTempDir dir;
  TABSDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.UPath("c.db"), {}, 4096, 8);
  int32_t n = AddCommitted(pm, "one");
  const int64_t headerLock = pm.OffsetToLockedBytes() + 4;

  // Refused because a page is still held: nothing written, no marker.
  TABSPage* held = pm.GetPage(0, n, ptTableRecord);
  held->SetIsDirty(true);
  TABSPage* added = pm.AddPage(0, ptTableRecord);
  pm.PutPage(added);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20152);
  EXPECT_EQ(ReadAll(dir.Path("c.db"))[42], 2);
  pm.PutPage(held);

  // A failed page write: the error comes through, the lock is released and
  // the crash marker stays in the file.
  pm.DatabaseFile()->SetFaultHook([&](TABSFileOperation op, int64_t pos, int64_t) {
    return op == TABSFileOperation::Write && pos >= kFirstPage + 2 * 4096 ? EIO : 0;
  });
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 10469);
  pm.DatabaseFile()->SetFaultHook(nullptr);
  EXPECT_TRUE(pm.DatabaseFile()->LockByte(headerLock));
  pm.DatabaseFile()->UnlockByte(headerLock);
  EXPECT_EQ(ReadAll(dir.Path("c.db"))[42], 1);
  pm.ApplyChanges(0);  // the pages kept in the session are written now
  EXPECT_EQ(ReadAll(dir.Path("c.db"))[42], 2);
  EXPECT_TRUE(pm.DatabaseFile()->LockByte(headerLock));
}

TEST(ABSDiskPageManager, HeaderLockHeldElsewhere) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("l.db"), {}, 4096, 8);
    n = AddCommitted(pm, "x");
  }
  TABSDiskPageManager a, b, c;
  Open(a, dir.UPath("l.db"));
  Open(b, dir.UPath("l.db"));
  EXPECT_EQ(PageText(a, n), "x");  // cached in a
  b.SetLockRetry(3, 1);
  c.SetLockRetry(3, 1);
  ASSERT_TRUE(a.LockDBHeader());
  EXPECT_TRUE(a.LockDBHeader());  // nested within one manager
  EXPECT_EQ(NativeErrorOf([&] { b.AddPage(0, ptTableRecord); }), 20231);
  EXPECT_EQ(NativeErrorOf([&] { b.GetPageCount(); }), 20236);
  SetPageText(b, n, "y");
  EXPECT_EQ(NativeErrorOf([&] { b.ApplyChanges(0); }), 20213);
  EXPECT_EQ(NativeErrorOf([&] { Open(c, dir.UPath("l.db")); }), 20230);
  EXPECT_FALSE(c.IsOpened());
  EXPECT_TRUE(a.UnlockDBHeader());
  EXPECT_EQ(NativeErrorOf([&] { b.ApplyChanges(0); }), 20213);  // still held once
  EXPECT_TRUE(a.UnlockDBHeader());
  EXPECT_FALSE(a.UnlockDBHeader());
  b.ApplyChanges(0);
  EXPECT_EQ(PageText(a, n), "y");  // a's cached copy is re-read by its State

  // A re-read that fails drops the cached copy instead of serving it.
  SetPageText(b, n, "z");
  b.ApplyChanges(0);
  a.DatabaseFile()->SetFaultHook([](TABSFileOperation op, int64_t, int64_t count) {
    return op == TABSFileOperation::Read && count == 4096 ? EIO : 0;
  });
  EXPECT_EQ(NativeErrorOf([&] { a.GetPage(0, n, ptTableRecord); }), 20299);
  EXPECT_EQ(a.SharedPages().Find(n), nullptr);
  a.DatabaseFile()->SetFaultHook(nullptr);
  EXPECT_EQ(PageText(a, n), "z");
}

TEST(ABSDiskPageManager, ReaderInAnotherProcessSeesCommittedChange) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("p.db"), {}, 4096, 8);
    n = AddCommitted(pm, "before");
  }
  TABSDiskPageManager reader;
  Open(reader, dir.UPath("p.db"));
  EXPECT_EQ(PageText(reader, n), "before");  // now cached
  pid_t pid = fork();
  if (pid == 0) {
    TABSDiskPageManager writer;
    Open(writer, dir.UPath("p.db"));
    SetPageText(writer, n, "after");
    writer.ApplyChanges(0);
    _exit(writer.DBHeader()->State == 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(PageText(reader, n), "after");
  EXPECT_EQ(reader.GetPageCount(), 6);
}

TEST(ABSDiskPageManager, OpenModes) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("m.db"), {}, 4096, 8);
    n = AddCommitted(pm, "m");
    TABSDiskPageManager other;  // a new file is held exclusively until closed
    EXPECT_EQ(NativeErrorOf([&] { Open(other, dir.UPath("m.db")); }), 30364);
  }
  {
    TABSDiskPageManager ex, other;
    TOpenResult r = Open(ex, dir.UPath("m.db"), {}, false, true);
    EXPECT_FALSE(r.MultiUser);
    EXPECT_TRUE(ex.Exclusive());
    EXPECT_EQ(NativeErrorOf([&] { Open(other, dir.UPath("m.db"), {}, true); }), 30364);
  }
  TABSDiskPageManager ro, rw;
  TOpenResult r = Open(ro, dir.UPath("m.db"), {}, true, true);  // read-only wins over exclusive
  EXPECT_TRUE(ro.ReadOnly());
  EXPECT_FALSE(ro.Exclusive());
  EXPECT_TRUE(r.MultiUser);
  Open(rw, dir.UPath("m.db"));
  EXPECT_FALSE(rw.ReadOnly());
  EXPECT_EQ(PageText(ro, n), "m");
  SetPageText(ro, n, "changed");
  EXPECT_NE(NativeErrorOf([&] { ro.ApplyChanges(0); }), 0);  // nothing can be written
  ro.CancelChanges(0);
  EXPECT_TRUE(ro.LockDBHeader());  // locks work on a read-only open
  EXPECT_FALSE(rw.LockDBHeader());
}

TEST(ABSDiskPageManager, ObjectIds) {
  TTempDir dir;
  {
    TABSDiskPageManager pm;
    EXPECT_EQ(NativeErrorOf([&] { pm.GetNextObjectID(); }), 30399);
    pm.CreateAndOpenDatabase(dir.UPath("o.db"), {}, 4096, 8);
    EXPECT_EQ(pm.GetNextObjectID(), 1);
    EXPECT_EQ(pm.GetNextObjectID(), 2);
  }
  TABSDiskPageManager pm;
  Open(pm, dir.UPath("o.db"));
  EXPECT_EQ(pm.GetNextObjectID(), 3);
  pm.CloseDatabase();
  std::vector<uint8_t> before = ReadAll(dir.Path("o.db"));
  TOpenResult r = Open(pm, dir.UPath("o.db"), {}, true);
  EXPECT_TRUE(r.ReadOnly);
  int32_t a = pm.GetNextObjectID(), b = pm.GetNextObjectID();
  EXPECT_GT(a, 3);
  EXPECT_GT(b, a);
  EXPECT_EQ(ReadAll(dir.Path("o.db")), before);
}

TEST(ABSDiskPageManager, FailedPageReadIsNotCached) {
  TTempDir dir;
  int32_t n;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("s.db"), {}, 4096, 8);
    n = AddCommitted(pm, "whole");
  }
  std::vector<uint8_t> file = ReadAll(dir.Path("s.db"));
  std::vector<uint8_t> cut(file.begin(), file.begin() + long(kFirstPage + n * 4096 + 100));
  WriteAll(dir.Path("s.db"), cut);
  TABSDiskPageManager pm;
  Open(pm, dir.UPath("s.db"));
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, n, ptTableRecord); }), 20299);  // a short read
  EXPECT_EQ(pm.SharedPages().Find(n), nullptr);
  pm.CloseDatabase();
  WriteAll(dir.Path("s.db"), file);
  Open(pm, dir.UPath("s.db"));
  EXPECT_EQ(PageText(pm, n), "whole");
}

// Runs Body in a child process that is expected to die by SIGKILL.
template <class F>
void InKilledChild(F Body) {
  pid_t pid = fork();
  if (pid == 0) {
    Body();
    _exit(3);  // not killed: the parent reports it
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(ABSDiskPageManager, CrashMarkerSurvivesAKilledCommit) {
  TTempDir dir;
  int32_t n1, n2;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("k.db"), {}, 4096, 8);
    n1 = AddCommitted(pm, "a1");
    AddCommitted(pm, "gap");  // adjacent pages go out in one write; these two take two
    n2 = AddCommitted(pm, "b1");
  }
  // Killed after the first page write of a commit.
  InKilledChild([&] {
    TABSDiskPageManager pm;
    Open(pm, dir.UPath("k.db"));
    SetPageText(pm, n1, "a2");
    SetPageText(pm, n2, "b2");
    int pages = 0;
    pm.DatabaseFile()->SetFaultHook([&](TABSFileOperation op, int64_t pos, int64_t) {
      if (op == TABSFileOperation::Write && pos >= kFirstPage && ++pages == 2) kill(getpid(), SIGKILL);
      return 0;
    });
    pm.ApplyChanges(0);
  });
  // The marker stays while the commit's journal is not there to undo it.
  const std::string journal = dir.Path("k.db-journal");
  const std::vector<uint8_t> killed = ReadAll(dir.Path("k.db")), saved = ReadAll(journal);
  ASSERT_FALSE(saved.empty());
  std::remove(journal.c_str());
  {
    TABSDiskPageManager pm;
    EXPECT_TRUE(Open(pm, dir.UPath("k.db")).RepairNeeded);
  }
  // With its journal the next open undoes the commit as a whole.
  WriteAll(dir.Path("k.db"), killed);
  WriteAll(journal, saved);
  {
    TABSDiskPageManager pm;
    EXPECT_FALSE(Open(pm, dir.UPath("k.db")).RepairNeeded);
    EXPECT_EQ(PageText(pm, n1), "a1");
    EXPECT_EQ(PageText(pm, n2), "b1");
  }
  EXPECT_FALSE(FileExists(dir.UPath("k.db-journal")));
  // A commit that completed survives a kill of its process.
  InKilledChild([&] {
    TABSDiskPageManager pm;
    Open(pm, dir.UPath("k.db"));
    SetPageText(pm, n2, "b3");
    pm.ApplyChanges(0);
    kill(getpid(), SIGKILL);
  });
  TABSDiskPageManager pm;
  EXPECT_FALSE(Open(pm, dir.UPath("k.db")).RepairNeeded);
  EXPECT_EQ(PageText(pm, n2), "b3");
}

// The page's bit in the file's first PFS page and the header's counters.
bool FileMarksUsed(const std::vector<uint8_t>& file, int32_t n) {
  return (file[size_t(kFirstPage + DiskPageHeaderSize + n / 8)] >> (n % 8)) & 1;
}
int32_t FileLastUsed(const std::vector<uint8_t>& file) { return int32_t(GetLE32(file.data() + 34)); }
int32_t FileTotal(const std::vector<uint8_t>& file) { return int32_t(GetLE32(file.data() + 30)); }

TEST(ABSDiskPageManager, AnExclusiveOpenWritesItsMapWithTheCommit) {
  TTempDir dir;
  const std::string path = dir.Path("x.db");
  int32_t kept;
  std::vector<int32_t> added;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("x.db"), {}, 4096, 8);
    kept = AddCommitted(pm, "kept");
    std::vector<uint8_t> file = ReadAll(path);
    EXPECT_TRUE(FileMarksUsed(file, kept));
    EXPECT_EQ(FileLastUsed(file), kept);
    // Allocations of a transaction stay in memory until it commits.
    for (int i = 0; i < 10; ++i) {
      TABSPage* p = pm.AddPage(1, ptTableBlob);
      added.push_back(p->PageNo());
      pm.PutPage(p);
    }
    file = ReadAll(path);
    for (int32_t n : added) {
      EXPECT_TRUE(pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
      EXPECT_FALSE(FileMarksUsed(file, n)) << n;
    }
    EXPECT_EQ(FileLastUsed(file), kept);
    EXPECT_LT(FileTotal(file), pm.DBHeader()->TotalPageCount);  // the file grew; the header follows at commit
    // A rollback frees them in memory; the next allocations reuse them.
    pm.CancelChanges(1);
    for (int32_t n : added) EXPECT_FALSE(pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
    EXPECT_EQ(pm.DBHeader()->LastUsedPageNo, kept);
    for (int i = 0; i < 2; ++i) {
      TABSPage* p = pm.AddPage(1, ptTableBlob);
      EXPECT_EQ(p->PageNo(), added[size_t(i)]);
      pm.PutPage(p);
    }
    pm.ApplyChanges(1);
    file = ReadAll(path);
    EXPECT_TRUE(FileMarksUsed(file, added[0]) && FileMarksUsed(file, added[1]));
    EXPECT_FALSE(FileMarksUsed(file, added[2]));
    EXPECT_EQ(FileLastUsed(file), added[1]);
    EXPECT_EQ(FileTotal(file), pm.DBHeader()->TotalPageCount);
    EXPECT_EQ(pm.DatabaseFile()->GetSize(), kFirstPage + int64_t(FileTotal(file)) * 4096);
  }
  // A process killed before its commit leaves the map as the last commit wrote it.
  InKilledChild([&] {
    TABSDiskPageManager pm;
    Open(pm, dir.UPath("x.db"), {}, false, true);
    for (int i = 0; i < 40; ++i) pm.PutPage(pm.AddPage(0, ptTableBlob));
    kill(getpid(), SIGKILL);
  });
  TABSDiskPageManager pm;
  EXPECT_FALSE(Open(pm, dir.UPath("x.db"), {}, false, true).RepairNeeded);
  EXPECT_EQ(pm.DBHeader()->LastUsedPageNo, added[1]);
  for (int32_t n : {kept, added[0], added[1]}) EXPECT_TRUE(pm.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
  TABSPage* p = pm.AddPage(0, ptTableBlob);
  EXPECT_EQ(p->PageNo(), added[2]);
  pm.PutPage(p);
  pm.ApplyChanges(0);
  EXPECT_EQ(PageText(pm, kept), "kept");
}

TEST(ABSDiskPageManager, SharedHandlesAllocatingInTurnSeeEachOthersPages) {
  TTempDir dir;
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("t.db"), {}, 4096, 8);
    AddCommitted(pm, "base");
  }
  TABSDiskPageManager a, b;
  Open(a, dir.UPath("t.db"));
  Open(b, dir.UPath("t.db"));
  std::vector<int32_t> pages;
  for (int i = 0; i < 12; ++i) {
    TABSDiskPageManager& m = i % 2 ? b : a;
    pages.push_back(AddCommitted(m, i % 2 ? "b" : "a"));
    TABSDiskPageManager& other = i % 2 ? a : b;
    EXPECT_TRUE(other.FreeSpaceManager()->GetPageUsageFromPFS(pages.back())) << i;
  }
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // An uncommitted allocation is taken in the file at once; a page freed by
  // one handle is given out again by the other.
  TABSPage* held = a.AddPage(0, ptTableBlob);
  TABSPage* other = b.AddPage(0, ptTableBlob);
  EXPECT_NE(held->PageNo(), other->PageNo());
  a.PutPage(held);
  b.PutPage(other);
  a.CancelChanges(0);
  b.ApplyChanges(0);
  b.RemovePage(0, pages[3]);
  b.ApplyChanges(0);
  EXPECT_FALSE(a.FreeSpaceManager()->GetPageUsageFromPFS(pages[3]));
  TABSPage* p = a.AddPage(0, ptTableBlob);
  EXPECT_EQ(p->PageNo(), pages[3]);
  a.PutPage(p);
  a.ApplyChanges(0);
}

TEST(ABSDiskPageManager, PageStateAdvancesAndWraps) {
  TTempDir dir;
  TABSDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.UPath("w.db"), {}, 4096, 8);
  int32_t n = AddCommitted(pm, "s");
  struct Case {
    int32_t Before, After;
  } cases[] = {{5, 6}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}, {0x7FFFFFFE, 0}, {0x7FFFFFFF, 0}};
  for (const Case& c : cases) {
    TABSPage* p = pm.GetPage(0, n, ptTableRecord);
    p->PageHeader().SetState(c.Before);
    p->SetIsDirty(true);
    pm.PutPage(p);
    pm.ApplyChanges(0);
    std::vector<uint8_t> file = ReadAll(dir.Path("w.db"));
    EXPECT_EQ(int32_t(GetLE32(file.data() + kFirstPage + n * 4096 + 4)), c.After) << c.Before;
  }
  pm.WriteEmptyPage(5);
  std::vector<uint8_t> file = ReadAll(dir.Path("w.db"));
  const uint8_t* e = file.data() + kFirstPage + 5 * 4096;
  EXPECT_EQ(std::memcmp(e, "ZEV1", 4), 0);
  EXPECT_EQ(GetLE32(e + 4), 0u);
  EXPECT_EQ(GetLE16(e + 8), 1);
}

// The page's text through a read hold, and whether the hold was lent.
std::string ReadText(TABSDiskPageManager& pm, int32_t n, int32_t session, bool& lent, bool scattered = false) {
  TABSPageReadHold h(&pm, session, n, ptTableRecord, scattered);
  lent = h.IsLent();
  return std::string(reinterpret_cast<const char*>(h->PageData()));
}

// A read of a page that neither the session's changes nor the cache hold is
// lent in place only while the file holds what the session would read, and
// sees every change that reached the file.
TEST(ABSDiskPageManager, ReadsLendPagesThatOnlyTheFileHolds) {
  TTempDir dir;
  TABSDiskPageManager pm;
  pm.CreateAndOpenDatabase(dir.UPath("l.db"), {}, 4096, 8);
  pm.SetCacheCapacity(0);  // committed pages stay out of the cache
  const int32_t a = AddCommitted(pm, "one");
  bool lent = false;
  EXPECT_EQ(ReadText(pm, a, 0, lent), "one");
  EXPECT_TRUE(lent);
  {
    TABSPageReadHold h(&pm, 0, a, ptTableRecord);
    EXPECT_EQ(pm.PeekPage(a), h->PageBuffer());
  }
  // Pages added after the file was mapped, and pages past the mapping.
  std::vector<int32_t> more;
  for (int i = 0; i < 40; ++i) more.push_back(AddCommitted(pm, ("p" + std::to_string(i)).c_str()));
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(ReadText(pm, more[size_t(i)], 0, lent), "p" + std::to_string(i));
    EXPECT_TRUE(lent);
  }
  // A session's own change is read from its copy; other sessions read the file.
  SetPageText(pm, a, "uno");
  EXPECT_EQ(ReadText(pm, a, 0, lent), "uno");
  EXPECT_FALSE(lent);
  EXPECT_EQ(ReadText(pm, a, 1, lent), "one");
  EXPECT_TRUE(lent);
  pm.CancelChanges(0);
  EXPECT_EQ(ReadText(pm, a, 0, lent), "one");
  EXPECT_TRUE(lent);
  SetPageText(pm, a, "eins");
  pm.ApplyChanges(0);
  EXPECT_EQ(ReadText(pm, a, 0, lent), "eins");
  EXPECT_TRUE(lent);
  // A cached copy is used as it is.
  pm.SetCacheCapacity(10);
  EXPECT_EQ(PageText(pm, a), "eins");
  EXPECT_EQ(ReadText(pm, a, 0, lent), "eins");
  EXPECT_FALSE(lent);
  // Checked as a read from the file is: type, system pages, fault hook.
  const int32_t b = more.back();
  EXPECT_EQ(NativeErrorOf([&] { TABSPageReadHold(&pm, 0, b, ptTableIndex); }), 20153);
  EXPECT_EQ(NativeErrorOf([&] { TABSPageReadHold(&pm, 0, 0, ptTableRecord); }), 30434);  // the first map page
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 0, ptTableRecord); }), 30434);
  pm.DatabaseFile()->SetFaultHook([&](TABSFileOperation op, int64_t pos, int64_t) {
    return op == TABSFileOperation::Read && pos == pm.GetPageOffset(b) ? EIO : 0;
  });
  EXPECT_EQ(NativeErrorOf([&] { TABSPageReadHold(&pm, 0, b, ptTableRecord); }), 20299);
  pm.DatabaseFile()->SetFaultHook(nullptr);
  EXPECT_EQ(ReadText(pm, b, 0, lent), "p39");
  EXPECT_TRUE(lent);
}

// Shared opens, encrypted files and a page past the file's end read as
// GetPage does.
TEST(ABSDiskPageManager, ReadsLendNothingThatNeedsACopyOrACheck) {
  TTempDir dir;
  int32_t plain, secret;
  const TABSPassword pw{"pw", craTwofish_256};
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("p.db"), {}, 4096, 8);
    plain = AddCommitted(pm, "plain");
    TABSDiskPageManager em;
    em.CreateAndOpenDatabase(dir.UPath("e.db"), pw, 4096, 8);
    em.SetCacheCapacity(0);
    secret = AddCommitted(em, "secret");
    bool lent = true;
    EXPECT_EQ(ReadText(em, secret, 0, lent), "secret");
    EXPECT_FALSE(lent);
  }
  TABSDiskPageManager pm;
  Open(pm, dir.UPath("p.db"));  // shared
  pm.SetCacheCapacity(0);
  bool lent = true;
  EXPECT_EQ(ReadText(pm, plain, 0, lent), "plain");
  EXPECT_FALSE(lent);
  pm.CloseDatabase();
  std::vector<uint8_t> file = ReadAll(dir.Path("p.db"));
  file.resize(size_t(kFirstPage + plain * 4096 + 100));
  WriteAll(dir.Path("p.db"), file);
  Open(pm, dir.UPath("p.db"), {}, false, true);
  EXPECT_EQ(NativeErrorOf([&] { TABSPageReadHold(&pm, 0, plain, ptTableRecord); }), 20299);
}

// A shared open whose file has no other writer lends scattered reads (a
// record read by id) from the mapping, and only those: a walk through the
// pages in turn reads each into the cache.  Encrypted pages, and a shared
// open that holds no claim, are read by copy.
TEST(ABSDiskPageManager, ASoleWriterLendsScatteredReadsOnly) {
  TTempDir dir;
  int32_t plain, other, third, secret;
  const TABSPassword pw{"pw", craRijndael_128};
  {
    TABSDiskPageManager pm, em;
    pm.CreateAndOpenDatabase(dir.UPath("p.db"), {}, 4096, 8);
    plain = AddCommitted(pm, "plain");
    other = AddCommitted(pm, "other");
    third = AddCommitted(pm, "third");
    em.CreateAndOpenDatabase(dir.UPath("e.db"), pw, 4096, 8);
    secret = AddCommitted(em, "secret");
  }
  // Shared and single-user, as a database data opens them.
  auto open = [](TABSDiskPageManager& m, const UnicodeString& name, const TABSPassword& p, bool readOnly) {
    bool repair = false, multiUser = false;
    m.OpenDatabase(name, p, readOnly, repair, false, multiUser);
  };
  TABSDiskPageManager pm, em;
  open(pm, dir.UPath("p.db"), {}, false);
  open(em, dir.UPath("e.db"), pw, false);
  pm.SetCacheCapacity(0);
  em.SetCacheCapacity(0);
  bool lent = true;
  EXPECT_EQ(ReadText(pm, plain, 0, lent, true), "plain");
  EXPECT_FALSE(lent);
  pm.SetSoleWriter(true);
  em.SetSoleWriter(true);
  EXPECT_EQ(ReadText(pm, other, 0, lent, true), "other");
  EXPECT_TRUE(lent);
  EXPECT_EQ(ReadText(pm, third, 0, lent, false), "third");
  EXPECT_FALSE(lent);
  EXPECT_EQ(ReadText(em, secret, 0, lent, true), "secret");
  EXPECT_FALSE(lent);
  // The sole writer's own commits, a grown file included, read back lent.
  SetPageText(pm, other, "changed");
  pm.ApplyChanges(0);
  EXPECT_EQ(ReadText(pm, other, 0, lent, true), "changed");
  std::vector<int32_t> more;
  for (int i = 0; i < 30; ++i) more.push_back(AddCommitted(pm, ("q" + std::to_string(i)).c_str()));
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(ReadText(pm, more[size_t(i)], 0, lent, true), "q" + std::to_string(i));
    EXPECT_TRUE(lent) << i;
  }
  pm.SetSoleWriter(false);
  EXPECT_EQ(ReadText(pm, more[3], 0, lent, true), "q3");
  EXPECT_FALSE(lent);
  // A read-only open refuses writes, so it claims nothing.
  pm.CloseDatabase();
  open(pm, dir.UPath("p.db"), {}, true);
  pm.SetCacheCapacity(0);
  pm.SetSoleWriter(true);
  EXPECT_EQ(ReadText(pm, more[4], 0, lent, true), "q4");
  EXPECT_FALSE(lent);
  // Nor does a multi-user open lend, claim or not.
  pm.CloseDatabase();
  Open(pm, dir.UPath("p.db"));
  pm.SetCacheCapacity(0);
  pm.SetSoleWriter(true);
  EXPECT_EQ(ReadText(pm, more[5], 0, lent, true), "q5");
  EXPECT_FALSE(lent);
}

// Every page written carries its own number; a page copied whole over
// another (its checksum with it) is refused on every read path, plain or
// encrypted, single- or multi-user, lent or copied.  A page that names no
// place (-1, as pages written before the number was kept) reads as it is.
TEST(ABSDiskPageManager, APageFoundAtAnotherPlaceIsRefused) {
  TTempDir dir;
  for (const bool encrypted : {false, true}) {
    const TABSPassword pw = encrypted ? TABSPassword{"pw", craRijndael_128} : TABSPassword{};
    const std::string path = dir.Path(encrypted ? "e.db" : "p.db");
    const UnicodeString name = dir.UPath(encrypted ? "e.db" : "p.db");
    int32_t a, b, c;
    {
      TABSDiskPageManager pm;
      pm.CreateAndOpenDatabase(name, pw, 4096, 8);
      a = AddCommitted(pm, "one");
      b = AddCommitted(pm, "two");
      c = AddCommitted(pm, "three");
    }
    std::vector<uint8_t> file = ReadAll(path);
    auto page = [&](int32_t n) { return file.data() + kFirstPage + int64_t(n) * 4096; };
    EXPECT_EQ(GetLE32(page(b) + TABSDiskPageHeader::ofsRecordPageNo), uint32_t(b));
    std::memcpy(page(b), page(a), 4096);
    PutLE32(page(c) + TABSDiskPageHeader::ofsRecordPageNo, 0xFFFFFFFF);
    WriteAll(path, file);
    for (const bool exclusive : {true, false}) {
      TABSDiskPageManager pm;
      Open(pm, name, pw, false, exclusive);
      bool lent = false;
      EXPECT_EQ(NativeErrorOf([&] { ReadText(pm, b, 0, lent); }), 20154) << encrypted << exclusive;
      EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, b, ptTableRecord); }), 20154) << encrypted << exclusive;
      EXPECT_EQ(ReadText(pm, a, 0, lent), "one");
      EXPECT_EQ(PageText(pm, c), exclusive ? "three" : "drei");
      // A rewritten header says where its page is again.
      if (exclusive) {
        SetPageText(pm, c, "drei");
        pm.ApplyChanges(0);
        pm.CloseDatabase();
        EXPECT_EQ(GetLE32(ReadAll(path).data() + kFirstPage + int64_t(c) * 4096 + TABSDiskPageHeader::ofsRecordPageNo),
                  uint32_t(c));
      }
    }
  }
}

// A cached read without a hold gives what GetPage would give and counts as a
// use for eviction; whatever GetPage would have to read or check comes nil.
TEST(ABSDiskPageManager, CachedReadsGiveWhatGetPageGives) {
  TTempDir dir;
  int32_t a, b, c;
  auto text = [](const TABSPage* p) { return p ? std::string(reinterpret_cast<const char*>(p->PageData())) : "nil"; };
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("c.db"), {}, 4096, 8);
    pm.SetCacheCapacity(0);  // committed pages stay out of the cache
    a = AddCommitted(pm, "one");
    b = AddCommitted(pm, "two");
    c = AddCommitted(pm, "three");
    EXPECT_EQ(pm.CachedPageForRead(0, a), nullptr);  // only the file holds it
    pm.SetCacheCapacity(pm.SharedPages().Count() + 2);
    EXPECT_EQ(PageText(pm, a), "one");
    EXPECT_EQ(text(pm.CachedPageForRead(0, a)), "one");
    EXPECT_EQ(pm.CachedPageForRead(INVALID_SESSION_ID, a), nullptr);
    // A session's own change; the changed page has left the cache, so the
    // others read the file.
    SetPageText(pm, a, "uno");
    EXPECT_EQ(text(pm.CachedPageForRead(0, a)), "uno");
    EXPECT_EQ(pm.CachedPageForRead(1, a), nullptr);
    pm.CancelChanges(0);
    EXPECT_EQ(pm.CachedPageForRead(0, a), nullptr);
    EXPECT_EQ(PageText(pm, a, 1), "one");
    EXPECT_EQ(text(pm.CachedPageForRead(0, a)), "one");
    // A page another session holds is GetPage's to refuse.
    TABSPage* held = pm.GetPage(1, a, ptTableRecord);
    EXPECT_EQ(pm.CachedPageForRead(0, a), nullptr);
    EXPECT_EQ(text(pm.CachedPageForRead(1, a)), "one");
    pm.PutPage(held);
    // The read counts as a use: b, read after a but not since, leaves first.
    EXPECT_EQ(PageText(pm, b), "two");
    EXPECT_EQ(text(pm.CachedPageForRead(0, a)), "one");
    EXPECT_EQ(PageText(pm, c), "three");
    EXPECT_EQ(pm.CachedPageForRead(0, b), nullptr);
    EXPECT_EQ(text(pm.CachedPageForRead(0, a)), "one");
    EXPECT_EQ(text(pm.CachedPageForRead(0, c)), "three");
  }
  // A shared open re-reads what another process may have changed: no page
  // is taken from the cache without GetPage's check.
  TABSDiskPageManager pm;
  EXPECT_TRUE(Open(pm, dir.UPath("c.db")).MultiUser);
  EXPECT_EQ(PageText(pm, a), "one");
  EXPECT_EQ(pm.CachedPageForRead(0, a), nullptr);
}

}  // namespace
}  // namespace qd4
