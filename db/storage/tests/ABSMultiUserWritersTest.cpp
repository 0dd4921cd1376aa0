// Several processes, and several sessions of one process, writing one
// multi-user database file at once.  Each writer logs what its operations
// reported as done; afterwards every logged change must be in the file,
// nothing else, and the file's structures must check clean.
//
// Sizes grow for the long run (ctest -C Slow -L slow): QD4_MU_ROWS rows per
// writer, QD4_MU_OPS updates and deletes per writer, QD4_KILL_COMMIT_ROUNDS
// rounds of a writer killed inside a commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/file/ABSDiskFile.h"
#include "db/storage/tests/ABSDiskTestTable.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::TTempDir;
using namespace disktable;

int EnvOr(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::atoi(v) : Default;
}

// One line per change an operation reported done: "I id", "U id", "D id".
// Appended with one write each, so a killed writer loses none it reported.
class TLog {
 public:
  explicit TLog(const std::string& Path) : FD(::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)) {}
  ~TLog() { ::close(FD); }
  void Add(char Op, int32_t Id) {
    const std::string line = std::string(1, Op) + " " + std::to_string(Id) + "\n";
    if (::write(FD, line.data(), line.size()) != ssize_t(line.size())) _exit(9);
  }

 private:
  int FD;
};

struct TLogged {
  std::multiset<int32_t> Inserted, Updated, Deleted;
};

TLogged ReadLogs(const std::vector<std::string>& Paths) {
  TLogged r;
  for (const std::string& p : Paths) {
    std::ifstream in(p);
    char op;
    int32_t id;
    while (in >> op >> id) (op == 'I' ? r.Inserted : op == 'U' ? r.Updated : r.Deleted).insert(id);
  }
  return r;
}

struct MultiUserWriters : ::testing::TestWithParam<int> {
  TTempDir Dir;
  UnicodeString File = Dir.UPath("m.zdb");

  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    TABSLocalSession s;
    s.FDatabaseName = u"db";
    s.FDatabaseFileName = File;
    s.FMaxSessionCount = 16;
    s.CreateDatabase();
    auto c = Connect(File, true, u"");
    TTable t(*c);
    t.Create();
  }
  std::string LogPath(int W) const { return Dir.Path("log" + std::to_string(W)); }
  std::vector<std::string> LogPaths(int Count) const {
    std::vector<std::string> r;
    for (int w = 0; w < Count; ++w) r.push_back(LogPath(w));
    return r;
  }

  // Count processes run Body(w, table, log) at once, each on a session of
  // its own; a body answers its exit code (0: every error code it met was
  // one the workload expects).  Answers the processes, writer w at w.
  std::vector<pid_t> StartProcesses(int Count, const std::function<int(int, TTable&, TLog&)>& Body) {
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<pid_t> kids;
    for (int w = 0; w < Count; ++w) {
      const pid_t p = fork();
      if (p == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // all start when the parent closes the gate
        int code = 3;
        try {
          auto s = Connect(File, true, u"writer");
          TTable t(*s);
          t.Open();
          TLog log(LogPath(w));
          code = Body(w, t, log);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "writer %d: %s\n", w, e.what());
        }
        _exit(code);
      }
      EXPECT_GT(p, 0);
      kids.push_back(p);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    return kids;
  }
  static void ExpectExitedWell(pid_t P) {
    int st = 0;
    ASSERT_EQ(waitpid(P, &st, 0), P);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer exit status " << st;
  }
  void RunProcesses(int Count, const std::function<int(int, TTable&, TLog&)>& Body) {
    for (pid_t p : StartProcesses(Count, Body)) ExpectExitedWell(p);
  }

  // id -> hits of every row, with each memo checked.
  std::map<int32_t, int32_t> Rows() {
    std::map<int32_t, int32_t> r;
    auto s = Connect(File, true, u"reader");
    TTable t(*s);
    t.Open();
    t.Cursor.InternalFirst();
    while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) {
      const int32_t id = t.Field(0);
      EXPECT_TRUE(r.emplace(id, t.Field(2)).second) << "row " << id << " twice";
      const std::string memo = CursorReadBlob(t.Cursor, 3);
      if (!memo.empty()) {
        EXPECT_EQ(memo, Memo(id)) << id;
      }
    }
    return r;
  }

  void ExpectClean() { EXPECT_EQ(filecheck::Check(File), std::vector<std::string>{}); }
};

TEST_P(MultiUserWriters, DisjointInsertsAllArrive) {
  const int writers = GetParam(), rows = EnvOr("QD4_MU_ROWS", 400);
  RunProcesses(writers, [&](int w, TTable& t, TLog& log) {
    for (int i = 0; i < rows; ++i) {
      const int32_t id = w * 1000000 + i;
      if (t.Insert(id, i % 4 == 0) != 0) return 2;
      log.Add('I', id);
    }
    return 0;
  });
  const TLogged logged = ReadLogs(LogPaths(writers));
  EXPECT_EQ(logged.Inserted.size(), size_t(writers * rows));
  std::set<int32_t> want(logged.Inserted.begin(), logged.Inserted.end()), got;
  for (auto [id, hits] : Rows()) got.insert(id);
  EXPECT_EQ(got, want);
  ExpectClean();
}

// Writers committing transactions of several rows, every fourth rolled
// back: exactly the committed transactions' rows arrive.
TEST_P(MultiUserWriters, TransactionsArriveWholeOrNotAtAll) {
  const int writers = GetParam(), groups = EnvOr("QD4_MU_ROWS", 400) / 5;
  RunProcesses(writers, [&](int w, TTable& t, TLog& log) {
    TABSBaseSession& s = *t.Cursor.FSession;
    for (int g = 0; g < groups; ++g) {
      s.StartTransaction();
      for (int k = 0; k < 5; ++k)
        if (t.Insert(w * 1000000 + g * 5 + k, k == 0) != 0) return 2;
      if (g % 4 == 3) {
        s.Rollback();
        continue;
      }
      s.Commit(false);
      for (int k = 0; k < 5; ++k) log.Add('I', w * 1000000 + g * 5 + k);
    }
    return 0;
  });
  const TLogged logged = ReadLogs(LogPaths(writers));
  std::set<int32_t> want(logged.Inserted.begin(), logged.Inserted.end()), got;
  for (auto [id, hits] : Rows()) got.insert(id);
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.size(), size_t(writers * (groups - groups / 4) * 5));
  ExpectClean();
}

// Every writer tries every key of one range, each in an order of its own:
// the unique index lets exactly one insert of each key through.
TEST_P(MultiUserWriters, ClashingInsertsKeepOneOfEachKey) {
  const int writers = GetParam(), keys = EnvOr("QD4_MU_ROWS", 400);
  RunProcesses(writers, [&](int w, TTable& t, TLog& log) {
    std::vector<int32_t> order(static_cast<size_t>(keys));
    for (int i = 0; i < keys; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(w + 1)));
    for (int32_t id : order) {
      const int32_t code = t.Insert(id, id % 8 == 0);
      if (code == 0) log.Add('I', id);
      else if (code != -8)  // -8: the key is taken
        return 2;
    }
    return 0;
  });
  const TLogged logged = ReadLogs(LogPaths(writers));
  std::set<int32_t> want;
  for (int i = 0; i < keys; ++i) {
    EXPECT_EQ(logged.Inserted.count(i), 1u) << "key " << i;
    want.insert(i);
  }
  std::set<int32_t> got;
  for (auto [id, hits] : Rows()) got.insert(id);
  EXPECT_EQ(got, want);
  ExpectClean();
}

// Shared rows are counted up and deleted by all writers at random: every
// reported update shows in its row's count, and exactly the rows whose
// deletion was reported are gone.
TEST_P(MultiUserWriters, UpdatesAndDeletesOfSharedRowsAreAllKept) {
  const int writers = GetParam(), ops = EnvOr("QD4_MU_OPS", 150), shared = 48;
  {
    auto s = Connect(File, true, u"");
    TTable t(*s);
    t.Open();
    for (int32_t id = 0; id < shared; ++id) ASSERT_EQ(t.Insert(id, id % 3 == 0), 0);
  }
  RunProcesses(writers, [&](int w, TTable& t, TLog& log) {
    std::mt19937 gen(unsigned(w * 7 + 3));
    for (int i = 0; i < ops; ++i) {
      const int32_t id = int32_t(gen() % unsigned(shared));
      if (!CursorSeek(t.Cursor, t.Buf, id)) continue;  // deleted already
      if (gen() % 8 == 0) {
        t.Cursor.InternalDelete();
        const int32_t code = t.Cursor.FErrorCode;
        if (code == 0) log.Add('D', id);
        else if (code != -7 && code != -5 && code != -12)  // gone, changed, locked by an editor
          return 2;
        continue;
      }
      t.Cursor.InternalEdit();
      const int32_t edit = t.Cursor.FErrorCode;
      if (edit == -6 || edit == -4 || edit == -12) continue;  // gone, changed, locked
      if (edit != 0) return 2;
      const int32_t hits = t.Field(2) + 1;
      t.Cursor.SetFieldData(2, &hits, t.Buf);
      t.Cursor.InternalPost(false);
      if (t.Cursor.FErrorCode != 0) return 2;
      log.Add('U', id);
    }
    return 0;
  });
  const TLogged logged = ReadLogs(LogPaths(writers));
  const std::map<int32_t, int32_t> rows = Rows();
  for (int32_t id = 0; id < shared; ++id) {
    const size_t deleted = logged.Deleted.count(id);
    EXPECT_LE(deleted, 1u) << "row " << id << " deleted twice";
    if (deleted) {
      EXPECT_EQ(rows.count(id), 0u) << "deleted row " << id << " is there";
    } else {
      ASSERT_EQ(rows.count(id), 1u) << "row " << id << " is gone";
      EXPECT_EQ(rows.at(id), int32_t(logged.Updated.count(id))) << "updates of row " << id;
    }
  }
  EXPECT_GT(logged.Updated.size(), 0u);
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Writers, MultiUserWriters, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Processes"; });

// Sessions of one process on threads of their own, some committing several
// rows at a time: with session names of their own (each opens the file
// apart) and sharing one open file.
TEST_F(MultiUserWriters, SessionsOfOneProcessLoseNoRow) {
  const int rows = EnvOr("QD4_MU_ROWS", 400) / 2;
  for (bool shareFile : {false, true}) {
    SCOPED_TRACE(shareFile ? "one open file" : "one open file per session");
    const int base = shareFile ? 10000000 : 0;
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
      threads.emplace_back([&, w] {
        try {
          auto s = Connect(File, true, shareFile ? u"shared" : Utf8ToUnicode("thread" + std::to_string(w)));
          TTable t(*s);
          t.Open();
          // Half the threads commit four rows at a time.
          for (int i = 0; i < rows; ++i) {
            if (w % 2 == 0 && i % 4 == 0) s->StartTransaction();
            failures[size_t(w)] += t.Insert(base + w * 100000 + i, i % 4 == 0) != 0;
            if (s->InTransaction() && (i % 4 == 3 || i + 1 == rows)) s->Commit(false);
          }
        } catch (const std::exception&) {
          failures[size_t(w)] = -1;
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
  }
  const std::map<int32_t, int32_t> got = Rows();
  EXPECT_EQ(got.size(), size_t(8 * rows));
  ExpectClean();
}

// Rounds of three writers committing transactions of five rows at once, one
// of them killed inside a commit at a write chosen anywhere from its
// journal's first to its header's last.  The two others go on committing
// after its death, so they meet what it left: the file must check clean,
// hold every transaction any writer saw committed, and hold the killed one
// whole or not at all.
TEST_F(MultiUserWriters, AWriterKilledInsideACommitCostsTheOthersNothing) {
  const int rounds = EnvOr("QD4_KILL_COMMIT_ROUNDS", 4), size = 5;
  // Shared with the writers: set once the victim is dead.
  auto* dead = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(dead, MAP_FAILED);
  std::mt19937 gen(20250301);
  std::set<int32_t> committed;
  std::map<int64_t, int> cuts;  // kill point (write of the commit) -> rounds
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dead->store(0);
    const unsigned seed = unsigned(gen());
    for (int w = 0; w < 3; ++w) std::remove(LogPath(w).c_str());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const std::vector<pid_t> kids = StartProcesses(3, [&](int w, TTable& t, TLog& log) {
      TABSBaseSession& s = *t.Cursor.FSession;
      const bool victim = w == 2;
      // Writes of the commit under way; the victim dies at its cut-th.
      std::atomic<int64_t> writes{0}, cut{0};
      if (victim)
        SetProcessFileFaultHook([&](TABSFileOperation Op, int64_t, int64_t) {
          if (Op != TABSFileOperation::Write && Op != TABSFileOperation::SetSize) return 0;
          if (++writes == cut) {
            const int64_t at = cut;
            (void)!::write(report[1], &at, sizeof at);
            raise(SIGKILL);
          }
          return 0;
        });
      std::mt19937 mine(seed + unsigned(w));
      int64_t most = 0;  // writes of the longest commit so far
      int after = 0;     // transactions since the victim died
      // The others go on until they have committed a few times after the
      // victim's death.
      for (int g = 0; after < 8 && g < 20000; ++g) {
        if (!victim && dead->load()) ++after;
        const int32_t first = round * 1000000 + w * 100000 + g * size;
        s.StartTransaction();
        for (int k = 0; k < size; ++k)
          if (t.Insert(first + k, k == 0) != 0) return 2;
        writes = 0;
        // Armed from its fourth commit on, at a write of those seen.
        cut = victim && g >= 3 ? 1 + int64_t(mine() % uint64_t(most)) : 0;
        s.Commit(false);
        most = std::max<int64_t>(most, writes);
        for (int k = 0; k < size; ++k) log.Add('I', first + k);
        // A pause between transactions, so that the victim, whose lock
        // waits sleep, gets its turns.
        if (!victim) usleep(1000);
      }
      return victim ? 4 : 0;  // the victim must not live to the end
    });
    ::close(report[1]);
    int st = 0;
    ASSERT_EQ(waitpid(kids[2], &st, 0), kids[2]);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "victim status " << st;
    dead->store(1);
    int64_t at = 0;
    if (::read(report[0], &at, sizeof at) == sizeof at) ++cuts[at];
    ::close(report[0]);
    for (int w = 0; w < 2; ++w) ExpectExitedWell(kids[size_t(w)]);
    ASSERT_EQ(filecheck::Check(File), std::vector<std::string>{}) << "killed at write " << at;
    const TLogged logged = ReadLogs(LogPaths(3));
    committed.insert(logged.Inserted.begin(), logged.Inserted.end());
    std::map<int32_t, int> parts;  // first id of a victim's transaction -> rows there
    std::set<int32_t> got;
    for (auto [id, hits] : Rows()) {
      got.insert(id);
      if (id / 100000 % 10 == 2 && id / 1000000 == round) ++parts[id - (id % 100000) % size];
    }
    for (int32_t id : committed) ASSERT_TRUE(got.count(id)) << "committed row " << id << " lost";
    for (auto [first, n] : parts) EXPECT_EQ(n, size) << "transaction from " << first << " kept in part";
  }
  munmap(dead, sizeof(std::atomic<int>));
  std::string spread;
  for (auto [at, n] : cuts) spread += " " + std::to_string(at) + ":" + std::to_string(n);
  std::printf("killed at write of the commit (write:rounds):%s\n", spread.c_str());
}

// An update posted without the dataset's copy of the old values checks
// its unique keys against the record as stored (it used to compare with
// nothing and crash).
TEST_F(MultiUserWriters, AnUpdateWithoutAnEditBufferIsCheckedAgainstTheStoredRecord) {
  auto s = Connect(File, true, u"");
  TTable t(*s);
  t.Open();
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(t.Insert(id), 0);
  ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 3));
  t.Cursor.InternalEdit();
  ASSERT_EQ(t.Cursor.FErrorCode, 0);
  int32_t id = 2;
  t.Cursor.SetFieldData(0, &id, t.Buf);
  t.Cursor.InternalPost(false);
  EXPECT_EQ(t.Cursor.FErrorCode, -8);
  t.Cursor.InternalCancel(false);
  ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 3));
  t.Cursor.InternalEdit();
  ASSERT_EQ(t.Cursor.FErrorCode, 0);
  id = 4;
  t.Cursor.SetFieldData(0, &id, t.Buf);
  t.Cursor.InternalPost(false);
  EXPECT_EQ(t.Cursor.FErrorCode, 0);
  EXPECT_EQ(CursorIds(t.Cursor, t.Buf), "1 2 4 ");
}

}  // namespace
}  // namespace qd4
