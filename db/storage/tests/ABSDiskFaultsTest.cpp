// A database file under the faults of its users: writes through an open
// that cannot write, a commit on a file marked for repair, and processes
// killed in the middle of their work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "db/core/ABSException.h"
#include "db/storage/engines/ABSLeakedPages.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/file/ABSCommitJournal.h"
#include "db/storage/file/ABSDiskFile.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/tests/ABSDiskTestTable.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/tests/RunInChild.h"

namespace qd4 {
namespace {

using disktest::TTempDir;
using namespace disktable;

// Ids a writer reports committed, one per line, each appended with one
// write so that a kill loses none it reported.
class TLogFile {
 public:
  explicit TLogFile(const std::string& Path) : FD(::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)) {}
  ~TLogFile() { ::close(FD); }
  void Add(int32_t Id) {
    const std::string line = std::to_string(Id) + "\n";
    if (::write(FD, line.data(), line.size()) != ssize_t(line.size())) _exit(9);
  }
  static std::vector<int32_t> Read(const std::string& Path) {
    std::vector<int32_t> r;
    std::ifstream in(Path);
    for (int32_t id; in >> id;) r.push_back(id);
    return r;
  }

 private:
  int FD;
};

// The native code and message of what F raised; 0 and empty when it did not.
std::pair<int32_t, std::string> ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EABSException& e) {
    return {e.NativeError(), UnicodeToUtf8(e.Message())};
  }
  return {0, ""};
}

struct DiskFaults : ::testing::Test {
  TTempDir Dir;
  UnicodeString File = Dir.UPath("f.zdb");

  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    TABSLocalSession s;
    s.FDatabaseName = u"db";
    s.FDatabaseFileName = File;
    s.FMaxSessionCount = 8;
    s.CreateDatabase();
    auto c = Connect(File, false, u"");
    TTable t(*c);
    t.Create();
    t.Open();
    for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(t.Insert(id), 0);
  }

  // Rows From..To added; the file as it is then kept in base.zdb.
  void AddRowsAndKeepBase(int32_t From, int32_t To) {
    {
      auto s = Connect(File, false, u"");
      TTable t(*s);
      t.Open();
      for (int32_t id = From; id <= To; ++id) EXPECT_EQ(t.Insert(id), 0);
    }
    disktest::WriteAll(Dir.Path("base.zdb"), disktest::ReadAll(Dir.Path("f.zdb")));
  }

  std::string Ids() {
    auto s = Connect(File, false, u"reader", true);
    TTable t(*s);
    t.Open();
    return CursorIds(t.Cursor, t.Buf);
  }
};

// Every kind of change through an open that cannot write is refused with
// Code before anything is done, and the message says why.
void ExpectEveryChangeRefused(TABSLocalSession& Session, int32_t Code, const std::string& Why) {
  TTable t(Session);
  t.Open();
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"insert", [&] { t.Insert(10); }},
      {"edit",
       [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalEdit();
       }},
      {"update",
       [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalPost(false);
       }},
      {"delete",
       [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalDelete();
       }},
      {"empty", [&] { t.Cursor.EmptyTable(); }},
      {"create",
       [&] {
         TTable u(Session);
         u.Cursor.FTableName = u"u";
         u.Create();
       }},
  };
  for (const auto& [what, change] : changes) {
    const auto [code, message] = ErrorOf(change);
    EXPECT_EQ(code, Code) << what;
    EXPECT_NE(message.find(Why), std::string::npos) << what << ": " << message;
    if (!t.Cursor.FIsOpen) t.Open();
  }
}

// The refusal names the holder's mode.  Beside multi-user holders the
// single-user open reads as one of them (a slot of its own, table locks).
TEST_F(DiskFaults, ASecondSingleUserProcessIsRefusedEveryWriteAndToldWhy) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user holder" : "single-user holder");
    auto holder = Connect(File, multiUser, u"");
    EXPECT_EQ(RunInChild([&] {
                auto s = Connect(File, false, u"child");
                if (!s->ReadOnly() || s->MultiUser() != multiUser) return 2;
                auto second = Connect(File, false, u"child");
                if (multiUser && second->SessionID() == s->SessionID()) return 5;
                EXPECT_EQ(ErrorOf([&] { Connect(File, true, u"child"); }).first, 20235);
                ExpectEveryChangeRefused(*s, 20415,
                                         multiUser ? "another process has it open in multi-user mode"
                                                   : "another process has it open in single-user mode");
                return ::testing::Test::HasFailure() ? 4 : 0;
              }),
              0);
    holder.reset();
    EXPECT_EQ(Ids(), "1 2 3 ");
    EXPECT_EQ(filecheck::Check(File), std::vector<std::string>{});
  }
}

TEST_F(DiskFaults, AReadOnlyOpenIsRefusedEveryWrite) {
  auto s = Connect(File, false, u"", true);
  ASSERT_TRUE(s->ReadOnly());
  ExpectEveryChangeRefused(*s, 20416, "it is open read-only");
  s.reset();
  EXPECT_EQ(Ids(), "1 2 3 ");
}

// The crash marker of an interrupted commit, as a process killed in the
// middle of one leaves it.
void MarkForRepair(const std::string& Path) {
  std::vector<uint8_t> b = disktest::ReadAll(Path);
  b[42] = WriteChangesInProgress;
  disktest::WriteAll(Path, b);
}

TEST_F(DiskFaults, ACommitKeepsARepairMarkItDidNotSet) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    EXPECT_FALSE(filecheck::MarkedForRepair(File));
    MarkForRepair(Dir.Path("f.zdb"));
    {
      auto s = Connect(File, multiUser, u"");
      EXPECT_TRUE(s->FRepairNeeded);
      TTable t(*s);
      t.Open();
      EXPECT_EQ(t.Insert(multiUser ? 5 : 4), 0);
    }
    EXPECT_TRUE(filecheck::MarkedForRepair(File));
    // What was committed is there all the same.
    EXPECT_EQ(Ids(), multiUser ? "1 2 3 4 5 " : "1 2 3 4 ");
    std::vector<uint8_t> b = disktest::ReadAll(Dir.Path("f.zdb"));
    b[42] = WriteChangesDone;
    disktest::WriteAll(Dir.Path("f.zdb"), b);
  }
  // An unmarked file stays unmarked.
  {
    auto s = Connect(File, false, u"");
    TTable t(*s);
    t.Open();
    EXPECT_EQ(t.Insert(6), 0);
  }
  EXPECT_FALSE(filecheck::MarkedForRepair(File));
}

int EnvOr(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::atoi(v) : Default;
}

// Pages in use that no structure reaches, seen through a read-only open
// (which leaves them alone).
std::vector<int32_t> LeakedPages(const UnicodeString& File) {
  auto s = Connect(File, false, u"look", true);
  return FindLeakedPages(*s, [](const std::string&) {});
}

int32_t UncommittedPageCount(const UnicodeString& File) {
  TABSDiskPageManager pm;
  bool ro = true, repair = false, mu = true;
  pm.OpenDatabase(File, TABSPassword(), ro, repair, false, mu);
  return pm.DBHeader()->UncommittedPageCount;
}

// A multi-user process that dies inside a transaction leaves the pages it
// allocated marked in use (other processes must not take them meanwhile);
// the next open that has the file to itself frees them.  A single-user
// process keeps its map changes in memory until it commits, so it leaves
// nothing behind.
TEST_F(DiskFaults, PagesOfATransactionThatNeverEndedAreFreedByTheNextOpen) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    EXPECT_EQ(UncommittedPageCount(File), 0);
    const pid_t child = fork();
    if (child == 0) {
      auto s = Connect(File, multiUser, u"child");
      TTable t(*s);
      t.Open();
      s->StartTransaction();
      for (int32_t id = 100; id < 160; ++id) t.Insert(id);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(UncommittedPageCount(File) > 0, multiUser);
    EXPECT_EQ(LeakedPages(File).empty(), !multiUser);
    {
      // A second session in the process that holds the file finds nothing
      // of its own to free; the first one freed it all.
      auto first = Connect(File, multiUser, u"");
      auto second = Connect(File, multiUser, u"second");
    }
    EXPECT_EQ(UncommittedPageCount(File), 0);
    EXPECT_EQ(LeakedPages(File), std::vector<int32_t>{});
    EXPECT_EQ(filecheck::Check(File), std::vector<std::string>{});
    EXPECT_EQ(Ids(), "1 2 3 ");
  }
}

// Rounds of a writer killed at a random moment while it commits rows with
// memos, one at a time and in small transactions.  After each kill the file
// is either marked for repair (a commit was cut; repair comes with the
// database maintenance, so the round starts again from a clean copy) or
// clean, with every commit the writer reported in it.
TEST_F(DiskFaults, KilledWritersLoseNoCompletedCommit) {
  const int rounds = EnvOr("QD4_KILL_ROUNDS", 12);
  const std::string path = Dir.Path("f.zdb"), base = Dir.Path("base.zdb"), log = Dir.Path("log");
  disktest::WriteAll(base, disktest::ReadAll(path));
  std::mt19937 gen(20240611);
  std::set<int32_t> committed = {1, 2, 3};
  int32_t next = 1000;
  int marked = 0;
  for (int round = 0; round < rounds; ++round) {
    const bool multiUser = round % 2 == 1;
    std::remove(log.c_str());
    const pid_t child = fork();
    if (child == 0) {
      auto s = Connect(File, multiUser, u"writer");
      TTable t(*s);
      t.Open();
      TLogFile out(log);
      for (int32_t id = next;; ++id) {
        if (id % 5 == 0) {
          s->StartTransaction();
          bool ok = true;
          for (int k = 0; k < 3; ++k) ok = t.Insert(id * 10 + k) == 0 && ok;
          s->Commit(false);
          if (ok)
            for (int k = 0; k < 3; ++k) out.Add(id * 10 + k);
        } else if (t.Insert(id, id % 3 != 0) == 0) {
          out.Add(id);
        }
      }
    }
    usleep(useconds_t(2000 + gen() % 60000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int32_t id : TLogFile::Read(log)) committed.insert(id);
    next += 100000;
    if (filecheck::MarkedForRepair(File)) {
      ++marked;
      disktest::WriteAll(path, disktest::ReadAll(base));
      committed = {1, 2, 3};
      continue;
    }
    ASSERT_EQ(filecheck::Check(File), std::vector<std::string>{}) << "round " << round;
    std::set<int32_t> got;
    {
      auto s = Connect(File, false, u"reader", true);
      TTable t(*s);
      t.Open();
      t.Cursor.InternalFirst();
      while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) {
        got.insert(t.Field(0));
        const std::string memo = CursorReadBlob(t.Cursor, 3);
        ASSERT_TRUE(memo.empty() || memo == Memo(t.Field(0))) << "row " << t.Field(0);
      }
    }
    // Every reported commit is there; a row more is one whose commit was
    // done when the kill came before the writer logged it.
    for (int32_t id : committed) ASSERT_TRUE(got.count(id)) << "round " << round << ": row " << id << " lost";
    committed = got;
  }
  std::printf("%d of %d rounds cut a commit and left the file marked for repair\n", marked, rounds);
}

// The same cut at every write in turn: from the n-th write on nothing
// reaches the file, as when the process dies there, while a writer inserts
// rows with memos (one spanning pages), rolls a transaction back and
// deletes a row.  Whatever n, the file is marked for repair or clean.
TEST_F(DiskFaults, ACutAtAnyWriteLeavesTheFileCleanOrMarked) {
  const std::string path = Dir.Path("f.zdb"), base = Dir.Path("base.zdb");
  disktest::WriteAll(base, disktest::ReadAll(path));
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    int clean = 0, marked = 0;
    for (int64_t cut = 1;; ++cut) {
      disktest::WriteAll(path, disktest::ReadAll(base));
      int64_t writes = 0;
      bool tripped = false;
      {
        auto s = Connect(File, multiUser, u"");
        auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
        data->DiskPageManager()->DatabaseFile()->SetFaultHook([&](TABSFileOperation Op, int64_t, int64_t) {
          if (Op != TABSFileOperation::Write && Op != TABSFileOperation::SetSize) return 0;
          tripped = tripped || ++writes >= cut;
          return tripped ? EIO : 0;
        });
        try {
          TTable t(*s);
          t.Open();
          for (int32_t id : {50, 11, 12}) t.Insert(id);
          s->StartTransaction();
          for (int32_t id : {100, 101}) t.Insert(id);
          s->Rollback();
          if (CursorSeek(t.Cursor, t.Buf, 11)) t.Cursor.InternalDelete();
        } catch (const Exception&) {
        }
      }
      if (filecheck::MarkedForRepair(File)) {
        ++marked;
      } else {
        ++clean;
        ASSERT_EQ(filecheck::Check(File), std::vector<std::string>{}) << "cut at write " << cut;
      }
      if (!tripped) break;
    }
    EXPECT_GT(clean, 1);
    EXPECT_GT(marked, 1);
  }
}

// A commit cut at every write in turn, from the journal's first write to
// the header's last, as when its process dies there: nothing more reaches
// either file.  The next open for writing plays the journal back, so the
// file is never left marked and holds all of the transaction or none of it
// (its rows with memos spanning pages, a deleted row and the rows it moved).
TEST_F(DiskFaults, ACommitCutAtAnyWriteIsUndoneAsAWholeByTheNextOpen) {
  const std::string path = Dir.Path("f.zdb"), base = Dir.Path("base.zdb"),
                    journal = UnicodeToUtf8(TABSCommitJournal::JournalFileName(File));
  AddRowsAndKeepBase(4, 60);
  const std::string before = Ids();
  std::string after;
  for (int32_t id = 1; id < 160; ++id)
    if (id != 2 && id != 30 && (id <= 60 || id >= 100)) after += std::to_string(id) + " ";
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    int none = 0, all = 0, playedBack = 0;
    for (int64_t cut = 1;; ++cut) {
      disktest::WriteAll(path, disktest::ReadAll(base));
      std::remove(journal.c_str());
      int64_t writes = 0;
      bool tripped = false, committed = false;
      {
        auto s = Connect(File, multiUser, u"");
        TTable t(*s);
        t.Open();
        auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
        data->DiskPageManager()->DatabaseFile()->SetFaultHook([&](TABSFileOperation Op, int64_t, int64_t) {
          if (Op != TABSFileOperation::Write && Op != TABSFileOperation::SetSize) return 0;
          tripped = tripped || ++writes >= cut;
          return tripped ? EIO : 0;
        });
        try {
          s->StartTransaction();
          for (int32_t id = 100; id < 160; ++id) t.Insert(id);
          for (int32_t id : {2, 30}) {
            ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, id));
            t.Cursor.InternalDelete();
          }
          s->Commit(true);
          committed = true;
        } catch (const Exception&) {
        }
      }
      const bool marked = filecheck::MarkedForRepair(File);
      EXPECT_TRUE(!marked || !committed) << "cut at write " << cut;
      { auto s = Connect(File, multiUser, u""); }  // the open that plays a journal back
      ASSERT_EQ(filecheck::Check(File), std::vector<std::string>{}) << "cut at write " << cut;
      const std::string ids = Ids();
      if (committed) {
        EXPECT_EQ(ids, after);
      }
      if (ids == before) {
        ++none;
        playedBack += marked;
      } else {
        ASSERT_EQ(ids, after) << "cut at write " << cut << " kept part of the transaction";
        ++all;
      }
      if (!tripped) break;
    }
    EXPECT_GT(playedBack, 2);
    EXPECT_GT(none, 2);
    EXPECT_GE(all, 1);
  }
}

// A journal is played back only onto the marked commit it was written for:
// one left beside a file that has moved on since is deleted, and the file's
// mark stays for its repair.
TEST_F(DiskFaults, AJournalOfAnotherCommitIsNotPlayedBack) {
  const std::string path = Dir.Path("f.zdb"), journal = UnicodeToUtf8(TABSCommitJournal::JournalFileName(File));
  // A journal of a commit cut right after the header was marked.
  {
    auto s = Connect(File, false, u"");
    TTable t(*s);
    t.Open();
    auto* data = static_cast<TABSDiskDatabaseData*>(s->DatabaseData());
    bool marked = false;
    data->DiskPageManager()->DatabaseFile()->SetFaultHook([&](TABSFileOperation Op, int64_t Position, int64_t Count) {
      if (Op != TABSFileOperation::Write) return 0;
      if (marked) return EIO;
      marked = Position == 0 && Count == DBHeaderSize;  // the header's mark goes out, then nothing
      return 0;
    });
    try {
      t.Insert(7);
    } catch (const Exception&) {
    }
  }
  ASSERT_TRUE(filecheck::MarkedForRepair(File));
  const std::vector<uint8_t> old = disktest::ReadAll(journal);
  ASSERT_FALSE(old.empty());
  { auto s = Connect(File, false, u""); }
  EXPECT_FALSE(filecheck::MarkedForRepair(File));
  EXPECT_FALSE(FileExists(TABSCommitJournal::JournalFileName(File)));
  {
    auto s = Connect(File, false, u"");
    TTable t(*s);
    t.Open();
    EXPECT_EQ(t.Insert(8), 0);
  }
  disktest::WriteAll(journal, old);
  MarkForRepair(path);
  {
    auto s = Connect(File, false, u"");
    EXPECT_TRUE(s->FRepairNeeded);
  }
  EXPECT_FALSE(FileExists(TABSCommitJournal::JournalFileName(File)));
  EXPECT_EQ(Ids(), "1 2 3 8 ");
  // A new file of the same name does not take an old journal either.
  disktest::WriteAll(journal, old);
  TABSLocalSession s;
  s.FDatabaseName = u"db2";
  s.FDatabaseFileName = File;
  s.CreateDatabase();
  EXPECT_FALSE(FileExists(TABSCommitJournal::JournalFileName(File)));
}

// A process killed between two commits leaves the journal it kept open for
// the next one, its head emptied.  The next open for writing removes it even
// when it commits nothing; a read-only open leaves it, and so does an open
// while another process still holds it.
TEST_F(DiskFaults, AJournalKeptBetweenCommitsGoesWithTheNextOpenForWriting) {
  const std::string journal = UnicodeToUtf8(TABSCommitJournal::JournalFileName(File));
  disktest::WriteAll(journal, std::vector<uint8_t>(512, 0));
  { auto s = Connect(File, false, u"", true); }
  EXPECT_TRUE(FileExists(TABSCommitJournal::JournalFileName(File)));
  { auto s = Connect(File, true, u""); }
  EXPECT_FALSE(FileExists(TABSCommitJournal::JournalFileName(File)));
  EXPECT_FALSE(filecheck::MarkedForRepair(File));
  EXPECT_EQ(Ids(), "1 2 3 ");
  {
    TABSDatabaseFile held;
    held.CreateAndOpenFile(TABSCommitJournal::JournalFileName(File));
    { auto s = Connect(File, true, u""); }
    EXPECT_TRUE(FileExists(TABSCommitJournal::JournalFileName(File)));
  }
}

// A commit whose write fails once (its retry included) while its process
// lives on.  Up to its first page write (its journal, its mark, the pages)
// the file is put back at once: a rollback then leaves nothing of the
// transaction, and a retry commits it whole.  At any write the file checks
// clean and holds the transaction whole or not at all.
TEST_F(DiskFaults, ACommitThatFailsAndLivesOnLeavesNothingOfItsTransaction) {
  const std::string path = Dir.Path("f.zdb"), base = Dir.Path("base.zdb"),
                    journal = UnicodeToUtf8(TABSCommitJournal::JournalFileName(File));
  AddRowsAndKeepBase(4, 60);
  const std::string before = Ids() + "500 ";
  std::string whole = Ids();
  for (int32_t id = 100; id < 160; ++id) whole += std::to_string(id) + " ";
  whole += "500 ";
  for (bool multiUser : {false, true})
    for (bool retry : {false, true}) {
      SCOPED_TRACE(std::string(multiUser ? "multi-user" : "single-user") + (retry ? ", retried" : ", rolled back"));
      // The commit's writes fail at the cut-th; answers whether it failed
      // and the write that marked the header.
      auto run = [&](int64_t cut, int64_t& mark) {
        disktest::WriteAll(path, disktest::ReadAll(base));
        std::remove(journal.c_str());
        bool failed = false;
        auto s = Connect(File, multiUser, u"");
        TTable t(*s);
        t.Open();
        s->StartTransaction();
        for (int32_t id = 100; id < 160; ++id) EXPECT_EQ(t.Insert(id), 0);
        auto* file = static_cast<TABSDiskDatabaseData*>(s->DatabaseData())->DiskPageManager()->DatabaseFile();
        int64_t writes = 0;
        // The journal opened in the commit keeps the hook: it goes quiet
        // with the commit.
        bool armed = true;
        file->SetFaultHook([&](TABSFileOperation Op, int64_t Position, int64_t Count) {
          if (!armed || (Op != TABSFileOperation::Write && Op != TABSFileOperation::SetSize)) return 0;
          ++writes;
          if (!mark && Position == 0 && Count == DBHeaderSize) mark = writes;
          return writes == cut || writes == cut + 1 ? EIO : 0;
        });
        try {
          s->Commit(false);
        } catch (const Exception&) {
          failed = true;
        }
        armed = false;
        file->SetFaultHook(nullptr);
        if (failed) {
          if (retry) s->Commit(false);
          else s->Rollback();
        }
        EXPECT_EQ(t.Insert(500), 0);
        return failed;
      };
      int64_t mark = 0, unused = 0;
      ASSERT_FALSE(run(INT64_MAX - 1, mark));
      ASSERT_GT(mark, 1);
      for (int64_t cut = 1;; ++cut) {
        const bool failed = run(cut, unused);
        ASSERT_EQ(filecheck::Check(File), std::vector<std::string>{}) << "cut at write " << cut;
        const std::string ids = Ids();
        if (!failed || retry || cut <= mark + 1) {
          EXPECT_EQ(ids, failed && !retry ? before : whole) << "cut at write " << cut;
        } else {
          EXPECT_TRUE(ids == before || ids == whole) << "cut at write " << cut;
        }
        if (!failed) break;
      }
    }
}

}  // namespace
}  // namespace qd4
