#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSDiskTablePagesCacheManager.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTempDir;

// ---- bookkeeping -----------------------------------------------------------

enum TOp { SLock, SUnlock, RWLock, RWUnlock, Load };

struct TBookStep {
  TOp Op;
  int32_t Arg;  // the state for Load
  int32_t SCount, RWCount;
  bool Loaded;
  int32_t State;
};

TEST(ABSDiskTablePagesCacheManager, LockPeriodsAndLoadedState) {
  const TBookStep steps[] = {
      {Load, 4, 0, 0, true, 4},                                  // loaded outside a lock period...
      {SLock, 0, 1, 0, false, -1},                               // ...is forgotten by the first lock
      {Load, 5, 1, 0, true, 5},       {Load, 9, 1, 0, true, 5},  // a second load in the period changes nothing
      {RWLock, 0, 1, 1, true, 5},                                // not the first lock: no reset
      {SLock, 0, 2, 1, true, 5},      {SUnlock, 0, 1, 1, true, 5},
      {SUnlock, 0, 0, 1, true, 5},    {SUnlock, 0, 0, 1, true, 5},  // already 0: stays 0, RW still held
      {RWUnlock, 0, 0, 0, false, -1},                               // the last unlock ends the period
      {RWUnlock, 0, 0, 0, false, -1},                               // unlock at 0: counts stay 0, reset
      {RWLock, 0, 0, 1, false, -1},   {Load, 6, 0, 1, true, 6},
  };
  TABSDiskTablePagesCacheManager m;
  const int32_t session = 3, table = 11;
  int i = 0;
  for (const TBookStep& s : steps) {
    switch (s.Op) {
      case SLock: m.TableIsSLocked(session, table); break;
      case SUnlock: m.TableIsSUnlocked(session, table); break;
      case RWLock: m.TableIsRWLocked(session, table); break;
      case RWUnlock: m.TableIsRWUnlocked(session, table); break;
      case Load: m.SetIsMostUpdatedLoaded(session, table, s.Arg); break;
    }
    const TABSDTPCTableInfo& t = m.SessionInfo(session).GetTableInfo(table);
    EXPECT_EQ(t.TableSLockCount(), s.SCount) << "step " << i;
    EXPECT_EQ(t.TableRWLockCount(), s.RWCount) << "step " << i;
    EXPECT_EQ(m.GetIsMostUpdatedLoaded(session, table), s.Loaded) << "step " << i;
    EXPECT_EQ(t.TableState(), s.State) << "step " << i;
    ++i;
  }
  // Other sessions and tables have infos of their own.
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(session, table + 1));
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(session + 1, table));
  EXPECT_EQ(m.SessionInfo(session + 1).GetTableInfo(table).TableRWLockCount(), 0);
}

TEST(ABSDiskTablePagesCacheManager, WorkTableStateFollowsTheInnermostTable) {
  TABSDiskTablePagesCacheManager m;
  const int32_t s = SYSTEM_SESSION_ID;  // the engine's own session has an entry too
  int32_t state = 0, id = 0;
  EXPECT_FALSE(m.GetWorkTableState(s, state));  // no work table

  m.TableIsSLocked(s, 1);
  m.SetIsMostUpdatedLoaded(s, 1, 10);
  m.TableIsRWLocked(s, 2);
  m.SetIsMostUpdatedLoaded(s, 2, 20);
  m.SetIsMostUpdatedLoaded(s, 3, 30);  // loaded but not held by ltS / ltRW (an ltX holder)

  m.BeginWorkWithTable(s, 1);
  ASSERT_TRUE(m.GetWorkTableState(s, state, id));
  EXPECT_EQ(state, 10);
  EXPECT_EQ(id, 1);
  m.BeginWorkWithTable(s, 2);
  ASSERT_TRUE(m.GetWorkTableState(s, state, id));
  EXPECT_EQ(state, 20);
  EXPECT_EQ(id, 2);
  m.BeginWorkWithTable(s, 3);
  EXPECT_FALSE(m.GetWorkTableState(s, state));
  m.EndWorkWithTable(s, 3);
  m.BeginWorkWithTable(s, 4);  // never locked nor loaded: an info is made for it
  EXPECT_FALSE(m.GetWorkTableState(s, state));
  EXPECT_EQ(state, -1);
  m.EndWorkWithTable(s, 4);

  // Work list 1, 2, 1: ending 1 removes its first occurrence only.
  m.BeginWorkWithTable(s, 1);
  m.EndWorkWithTable(s, 1);
  EXPECT_EQ(m.SessionInfo(s).WorkTableIDs(), (std::vector<int32_t>{2, 1}));
  ASSERT_TRUE(m.GetWorkTableState(s, state));
  EXPECT_EQ(state, 10);
  m.EndWorkWithTable(s, 99);  // not in the list
  EXPECT_EQ(m.SessionInfo(s).WorkTableIDs().size(), 2u);

  m.TableIsSUnlocked(s, 1);  // table 1's period ends while it is still worked on
  EXPECT_FALSE(m.GetWorkTableState(s, state));
  m.EndWorkWithTable(s, 1);
  EXPECT_TRUE(m.GetWorkTableState(s, state));
  EXPECT_EQ(state, 20);

  EXPECT_EQ(NativeErrorOf([&] { m.BeginWorkWithTable(-3, 1); }), 20186);
}

// ---- the page manager's use of it ------------------------------------------

constexpr int32_t kTable = 7;

class ABSDiskPageCacheValidity : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TABSDiskPageManager w;
      w.CreateAndOpenDatabase(FDir.UPath("c.db"), {}, 4096, 8);
      FPageNo = AddCommitted(w, "before");
    }
    Open(true);
  }

  void Open(bool multiUser) {
    FPM.CloseDatabase();
    bool ro = false, repair = false, mu = multiUser;
    FPM.OpenDatabase(FDir.UPath("c.db"), {}, ro, repair, false, mu);
    ASSERT_EQ(FPM.MultiUser(), multiUser);
    FPM.DatabaseFile()->SetFaultHook([this](TABSFileOperation op, int64_t, int64_t count) {
      if (op == TABSFileOperation::Read) {
        ++FReads;
        FLastReadSize = count;
      }
      return 0;
    });
  }

  static int32_t AddCommitted(TABSDiskPageManager& pm, const char* text) {
    TABSPage* p = pm.AddPage(0, ptTableRecord);
    std::memcpy(p->PageData(), text, std::strlen(text) + 1);
    int32_t n = p->PageNo();
    pm.PutPage(p);
    pm.ApplyChanges(0);
    return n;
  }

  // The page text and the number of file reads it took.
  std::pair<std::string, int> Get(int32_t session, bool synchronizeAllowed = true) {
    FReads = 0;
    TABSPage* p = FPM.GetPage(session, FPageNo, ptTableRecord, synchronizeAllowed);
    std::string s(reinterpret_cast<const char*>(p->PageData()));
    FPM.PutPage(p);
    return {s, FReads};
  }

  // Session holds kTable for reading with State loaded and works on it.
  void StartWork(int32_t session, int32_t state, int32_t table = kTable) {
    TABSDiskTablePagesCacheManager* m = FPM.TablePagesCacheManager();
    m->TableIsSLocked(session, table);
    m->SetIsMostUpdatedLoaded(session, table, state);
    m->BeginWorkWithTable(session, table);
  }

  void EndWork(int32_t session, int32_t table = kTable) {
    FPM.TablePagesCacheManager()->EndWorkWithTable(session, table);
    FPM.TablePagesCacheManager()->TableIsSUnlocked(session, table);
  }

  TTempDir FDir;
  TABSDiskPageManager FPM;
  int32_t FPageNo = -1;
  int FReads = 0;
  int64_t FLastReadSize = 0;
};

TEST_F(ABSDiskPageCacheValidity, IsPageTableStateValidCases) {
  struct TCase {
    const char* Name;
    bool MultiUser;
    bool Work;           // session works on kTable, S-locked, state 5 loaded
    int32_t StampTable;  // -2: page not stamped
    int32_t StampState;
    bool Valid;
  };
  const TCase cases[] = {
      {"single-user, nothing known", false, false, -2, 0, true},
      {"no work table", true, false, kTable, 5, false},
      {"stamped with the work table's state", true, true, kTable, 5, true},
      {"never stamped", true, true, -2, 0, false},
      {"stamped with an older state", true, true, kTable, 4, false},
      {"same state of another table", true, true, kTable + 1, 5, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(c.MultiUser);
    TABSPage page(&FPM);
    const int32_t s = 2;
    if (c.StampTable != -2) page.SetTableState(s, c.StampState, c.StampTable);
    if (c.Work) StartWork(s, 5);
    EXPECT_EQ(FPM.IsPageTableStateValid(s, &page), c.Valid);
    if (c.Work) EndWork(s);
  }
}

TEST_F(ABSDiskPageCacheValidity, CachedPagesAreCheckedOnlyWhenNotVouchedFor) {
  const int32_t s = 1;
  StartWork(s, 5);
  auto first = Get(s);
  EXPECT_EQ(first.first, "before");
  EXPECT_GE(first.second, 1);  // read from the file...
  TABSPage* cached = FPM.SharedPages().Find(FPageNo);
  ASSERT_NE(cached, nullptr);
  int32_t state = 0, table = 0;
  ASSERT_TRUE(cached->GetTableState(s, state, table));  // ...and stamped at once
  EXPECT_EQ(state, 5);
  EXPECT_EQ(table, kTable);

  EXPECT_EQ(Get(s).second, 0);  // vouched for: no file access

  // Another session of the process, working on nothing, checks the State
  // (one 4-byte read, unchanged, so no re-read) and stamps nothing.
  EXPECT_EQ(Get(0), std::make_pair(std::string("before"), 1));
  EXPECT_EQ(FLastReadSize, 4);
  EXPECT_FALSE(cached->GetTableState(0, state));
  EXPECT_EQ(Get(0, false).second, 0);  // synchronisation not allowed

  // A new lock period with another state: checked once, then stamped anew.
  EndWork(s);
  StartWork(s, 6);
  EXPECT_EQ(Get(s).second, 1);
  ASSERT_TRUE(cached->GetTableState(s, state));
  EXPECT_EQ(state, 6);
  EXPECT_EQ(Get(s).second, 0);
  EndWork(s);

  // A page in the session's own dirty list is never checked.
  TABSPage* p = FPM.GetPage(0, FPageNo, ptTableRecord);
  p->SetIsDirty(true);
  FPM.PutPage(p);
  EXPECT_EQ(Get(0).second, 0);
  FPM.CancelChanges(0);
}

TEST_F(ABSDiskPageCacheValidity, SingleUserNeverSynchronises) {
  Open(false);
  EXPECT_GE(Get(0).second, 1);
  EXPECT_EQ(Get(0).second, 0);
  EXPECT_EQ(Get(3).second, 0);
  TABSPage* cached = FPM.SharedPages().Find(FPageNo);
  ASSERT_NE(cached, nullptr);
  int32_t state;
  EXPECT_FALSE(cached->GetTableState(0, state));  // nothing to stamp
}

TEST_F(ABSDiskPageCacheValidity, ChangeByAnotherProcessIsSeenOutsideTheVouchedPeriod) {
  const int32_t s = 0;
  StartWork(s, 3);
  EXPECT_EQ(Get(s).first, "before");

  pid_t pid = fork();
  if (pid == 0) {
    TABSDiskPageManager w;
    bool ro = false, repair = false, mu = true;
    w.OpenDatabase(FDir.UPath("c.db"), {}, ro, repair, false, mu);
    TABSPage* p = w.GetPage(0, FPageNo, ptTableRecord);
    std::memcpy(p->PageData(), "after", 6);
    p->SetIsDirty(true);
    w.PutPage(p);
    w.ApplyChanges(0);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Still inside the lock period, at the state the page was stamped with:
  // the cached copy is trusted without a file access.
  EXPECT_EQ(Get(s), std::make_pair(std::string("before"), 0));

  // Nested work on another table whose loaded state happens to be the same
  // number vouches for nothing: the page is checked and read again.
  StartWork(s, 3, kTable + 1);
  auto nested = Get(s);
  EXPECT_EQ(nested.first, "after");
  EXPECT_EQ(nested.second, 2);  // the State, then the page
  EndWork(s, kTable + 1);

  // Back on the outer table: checked once more, now unchanged.
  EXPECT_EQ(Get(s), std::make_pair(std::string("after"), 1));
  EndWork(s);
}

}  // namespace
}  // namespace qd4
