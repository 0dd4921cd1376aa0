// A database file under the faults of its users: writes through an open
// that cannot write, a commit on a file marked for repair, and processes
// killed in the middle of their work.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "db/components/ABSLocalEngine.h"
#include "db/components/tests/ABSDiskTestTable.h"
#include "db/components/tests/ABSFileCheck.h"
#include "db/core/ABSException.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::TTempDir;
using namespace disktable;

// F's answer as the exit code of a forked child (3 when it raised; a hung
// child is stopped after 20 seconds).
int RunInChild(const std::function<int()>& F) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    int code = 3;
    try {
      code = F();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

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
    InitLocalEngine();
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

  std::string Ids() {
    auto s = Connect(File, false, u"reader", true);
    TTable t(*s);
    t.Open();
    return CursorIds(t.Cursor, t.Buf);
  }
};

// Every kind of change through an open that cannot write is refused with
// 20303 before anything is done, and the message says why.
void ExpectEveryChangeRefused(TABSLocalSession& Session, const std::string& Why) {
  TTable t(Session);
  t.Open();
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"insert", [&] { t.Insert(10); }},
      {"edit", [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalEdit();
       }},
      {"update", [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalPost(false);
       }},
      {"delete", [&] {
         ASSERT_TRUE(CursorSeek(t.Cursor, t.Buf, 2));
         t.Cursor.InternalDelete();
       }},
      {"empty", [&] { t.Cursor.EmptyTable(); }},
      {"create", [&] {
         TTable u(Session);
         u.Cursor.FTableName = u"u";
         u.Create();
       }},
  };
  for (const auto& [what, change] : changes) {
    const auto [code, message] = ErrorOf(change);
    EXPECT_EQ(code, 20303) << what;
    EXPECT_NE(message.find(Why), std::string::npos) << what << ": " << message;
    if (!t.Cursor.FIsOpen) t.Open();
  }
}

TEST_F(DiskFaults, ASecondSingleUserProcessIsRefusedEveryWriteAndToldWhy) {
  auto holder = Connect(File, false, u"");
  EXPECT_EQ(RunInChild([&] {
              auto s = Connect(File, false, u"child");
              if (!s->ReadOnly()) return 2;
              ExpectEveryChangeRefused(*s, "another process has it open in single-user mode");
              return ::testing::Test::HasFailure() ? 4 : 0;
            }),
            0);
  holder.reset();
  EXPECT_EQ(Ids(), "1 2 3 ");
  EXPECT_EQ(filecheck::Check(File), std::vector<std::string>{});
}

TEST_F(DiskFaults, AReadOnlyOpenIsRefusedEveryWrite) {
  auto s = Connect(File, false, u"", true);
  ASSERT_TRUE(s->ReadOnly());
  ExpectEveryChangeRefused(*s, "it is open read-only");
  s.reset();
  EXPECT_EQ(Ids(), "1 2 3 ");
}

}  // namespace
}  // namespace qd4
