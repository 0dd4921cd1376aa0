// Flushed commits against power cuts.  A workload of flushed transactions
// (rows with memos, a memo of several pages, deletes, an update; the file
// grows) runs on a disk that records what reaches it (PowerCutDisk.h).
// Then, at every operation of the last commits, the files a disk could hold
// after a power cut there are built many times over, and each set is opened
// as the next process would open it: the file must check clean and hold the
// last commit that returned whole, and of the commit that was cut all or
// nothing.  Single- and multi-user, plain and encrypted.
//
// QD4_POWERCUT_COMMITS commits are cut (default 2), QD4_POWERCUT_SETS cut
// sets are built per cut point (default 200, 50 under the address
// sanitizer, which looks for memory faults here, not for more cuts); the
// slow run takes more.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/ABSException.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/tests/ABSDiskTestTable.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "db/storage/tests/PowerCutDisk.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {
namespace {

namespace fs = std::filesystem;
using namespace disktable;
using powercut::TPowerCutDisk;

int EnvOr(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::atoi(v) : Default;
}

// A fresh folder, in memory where the system has one: the checks open
// thousands of files, and a playback syncs what it wrote.
class TFolder {
 public:
  TFolder() {
    std::string t = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/qd4cutXXXXXX");
    FPath = mkdtemp(t.data());
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string Path(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

using TRows = std::map<int32_t, std::string>;  // id -> memo

std::string Text(const TRows& Rows) {
  std::string s;
  for (const auto& [id, memo] : Rows) s += std::to_string(id) + (memo.size() > 100 ? "+ " : " ");
  return s;
}

struct TConfig {
  bool MultiUser;
  bool Encrypted;
};

void PrintTo(const TConfig& C, std::ostream* Out) {
  *Out << (C.MultiUser ? "multi-user" : "single-user") << (C.Encrypted ? " encrypted" : " plain");
}

// Where one commit's operations lie in the record.
struct TCommitOps {
  int64_t Transaction, Call, Return;
};

class TPowerCut : public ::testing::TestWithParam<TConfig> {
 protected:
  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    if (GetParam().Encrypted) FPassword = TABSPassword("pass-word", craRijndael_128);
  }

  std::unique_ptr<TABSLocalSession> Open(const std::string& File, const UnicodeString& Name) {
    auto s = std::make_unique<TABSLocalSession>();
    s->FSessionName = Name;
    s->FDatabaseName = u"db";
    s->FDatabaseFileName = Utf8ToUnicode(File);
    s->FMultiUser = GetParam().MultiUser;
    s->FPassword = FPassword;
    s->SetConnected(true);
    return s;
  }

  static TRows ReadRows(TTable& T) {
    TRows rows;
    T.Cursor.InternalFirst();
    while (T.Cursor.GetRecordBuffer(grmNext) == grrOK) rows[T.Field(0)] = CursorReadBlob(T.Cursor, 3);
    return rows;
  }

  // The workload on File, recorded by Disk.  Answers the rows after each
  // commit (Rows[0]: before the first that is cut) and the operations of
  // each cut commit, from its call to its return (what its transaction
  // wrote before, and did not sync, is in the air at the first of them).
  void RunWorkload(const std::string& File, TPowerCutDisk& Disk, int Commits, std::vector<TRows>& Rows,
                   std::vector<TCommitOps>& Ops) {
    {
      TABSLocalSession c;
      c.FDatabaseName = u"db";
      c.FDatabaseFileName = Utf8ToUnicode(File);
      c.FPassword = FPassword;
      c.FMaxSessionCount = 8;
      c.CreateDatabase();
    }
    auto s = Open(File, u"writer");
    TTable t(*s);
    t.Create();
    t.Open();
    TRows model;
    auto insert = [&](int32_t id, bool big) {
      // Memo(id) of a multiple of 50 spans pages.
      const int32_t key = big ? id * 50 : id * 50 + 1;
      ASSERT_EQ(t.Insert(key), 0);
      model[key] = Memo(key);
    };
    s->StartTransaction();
    for (int32_t id = 1; id <= 12; ++id) insert(id, id % 4 == 0);
    s->Commit(true);
    for (int k = 1; k <= 2 + Commits; ++k) {
      const int64_t transaction = Disk.OpCount();
      if (k > 2) Rows.push_back(model);
      s->StartTransaction();
      for (int32_t j = 0; j < 4; ++j) insert(100 * k + j, j == 0);
      // The oldest row goes, and so does the oldest of several pages.
      for (bool big : {false, true}) {
        auto it =
            std::find_if(model.begin(), model.end(), [&](const auto& r) { return (r.second.size() > 100) == big; });
        ASSERT_NE(it, model.end());
        ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, it->first));
        t.Cursor.InternalDelete();
        ASSERT_EQ(t.Cursor.FErrorCode, 0);
        model.erase(it);
      }
      // The newest small row gets a new memo.
      const int32_t edited = std::prev(model.end(), 2)->first;
      ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, edited));
      t.Cursor.InternalEdit();
      ASSERT_EQ(t.Cursor.FErrorCode, 0);
      const std::string memo = "edited in commit " + std::to_string(k);
      CursorWriteBlob(t.Cursor, 3, memo);
      t.Cursor.InternalPost(false);
      ASSERT_EQ(t.Cursor.FErrorCode, 0);
      model[edited] = memo;
      const int64_t call = Disk.OpCount();
      s->Commit(true);
      if (k > 2) Ops.push_back({transaction, call, Disk.OpCount()});
    }
    Rows.push_back(model);
    Disk.Stop();
  }

  // Opens the files of a cut as the next process would, then checks them;
  // empty when the file is sound and holds After or (unless AfterOnly)
  // Before, else what is wrong.  Whole tells which.
  std::string Verify(const powercut::TFiles& Files, const std::string& File, const TRows& Before, const TRows& After,
                     bool AfterOnly, bool& Whole) {
    const std::string journal = File + "-journal";
    std::remove(File.c_str());
    std::remove(journal.c_str());
    for (const auto& [name, bytes] : Files)
      disktest::WriteAll(fs::path(File).parent_path() / fs::path(name).filename(), bytes);
    const UnicodeString file = Utf8ToUnicode(File);
    try {
      TRows rows;
      {
        auto s = Open(File, u"next");
        TTable t(*s);
        t.Open();
        rows = ReadRows(t);
      }
      const std::vector<std::string> problems = filecheck::Check(file, AnsiToUnicode(FPassword.Password));
      if (!problems.empty()) return "check: " + problems.front();
      Whole = rows == After;
      if (Whole || (rows == Before && !AfterOnly)) return {};
      return "rows " + Text(rows) + "\n  before " + Text(Before) + "\n  after  " + Text(After);
    } catch (const Exception& e) {
      return "raised: " + UnicodeToUtf8(e.Message());
    }
  }

  TABSPassword FPassword;
};

TEST_P(TPowerCut, AFlushedCommitIsThereWholeOrNotAtAllAfterACutAtAnyPoint) {
#ifdef __SANITIZE_ADDRESS__
  constexpr int kSets = 50;
#else
  constexpr int kSets = 200;
#endif
  const int commits = EnvOr("QD4_POWERCUT_COMMITS", 2), sets = EnvOr("QD4_POWERCUT_SETS", kSets);
  TFolder work, next;
  const std::string file = work.Path("p.zdb"), copy = next.Path("p.zdb");
  std::vector<TRows> rows;
  std::vector<TCommitOps> ops;
  TPowerCutDisk disk;
  RunWorkload(file, disk, commits, rows, ops);
  if (HasFatalFailure()) return;
  // The file grew while the commits that are cut were made.
  ASSERT_GT(disk.SizeChanges(ops.front().Transaction, ops.back().Return), 0);

  std::mt19937_64 rng(GetParam().MultiUser * 2 + GetParam().Encrypted + 1);
  int64_t points = 0, tried = 0, distinct = 0, whole = 0;
  std::vector<std::string> failures;
  for (size_t k = 0; k < ops.size(); ++k) {
    for (int64_t at = ops[k].Call; at <= ops[k].Return; ++at) {
      ++points;
      const powercut::TCut cut = disk.At(at);
      std::set<std::string> seen;
      powercut::TFiles files;
      std::string key;
      for (int n = 0; n < sets; ++n) {
        cut.Sample(rng, files, key);
        ++tried;
        if (!seen.insert(key).second) continue;
        ++distinct;
        bool all = false;
        const std::string why = Verify(files, copy, rows[k], rows[k + 1], at == ops[k].Return, all);
        whole += all;
        if (!why.empty() && failures.size() < 5)
          failures.push_back("commit " + std::to_string(k + 1) + ", cut after operation " +
                             std::to_string(at - ops[k].Call) + " of " + std::to_string(ops[k].Return - ops[k].Call) +
                             ", set " + std::to_string(n) + ": " + why);
      }
    }
  }
  std::printf(
      "%s %s: %lld cut points, %lld cut sets (%lld distinct: %lld with the cut commit, %lld without) over "
      "%zu commits\n",
      GetParam().MultiUser ? "multi-user" : "single-user", GetParam().Encrypted ? "encrypted" : "plain",
      static_cast<long long>(points), static_cast<long long>(tried), static_cast<long long>(distinct),
      static_cast<long long>(whole), static_cast<long long>(distinct - whole), ops.size());
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // Both outcomes came up: cuts before the commit's point of no return and after it.
  EXPECT_GT(whole, int64_t(ops.size()));
  EXPECT_GT(distinct - whole, int64_t(ops.size()));
}

INSTANTIATE_TEST_SUITE_P(Files, TPowerCut,
                         ::testing::Values(TConfig{false, false}, TConfig{false, true}, TConfig{true, false},
                                           TConfig{true, true}),
                         [](const ::testing::TestParamInfo<TConfig>& i) {
                           return std::string(i.param.MultiUser ? "MultiUser" : "SingleUser") +
                                  (i.param.Encrypted ? "Encrypted" : "Plain");
                         });

}  // namespace
}  // namespace qd4
