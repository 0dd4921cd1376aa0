/*
 * Tests the locking of a shared database file: session slots, table locks and record locks.
 * TLockDB builds a database with one sessions file and two table locks files, closes it and
 * reopens it for several users; the tests then open those files by the numbers it kept. Most tests
 * play several sessions inside one process by passing different session numbers, while one forks a
 * real second process. Refusals that are part of normal work come back as false, and misuse or a
 * full sessions file raises a native error code.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/storage/file/ABSLocks.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTempDir;

// The pages written while the database is being built belong to this session, and ApplyChanges
// must be given the same one.
constexpr int32_t S = SYSTEM_SESSION_ID;

// A shared database holding an active-sessions file and two table locks files.
struct TLockDB {
  TTempDir Dir;
  TABSDiskPageManager PM;
  int32_t Sessions = -1, TableA = -1, TableB = -1;
  // The internal files are created first; only then are the changes applied and the database
  // closed, so that the reopened file already holds them. maxSessions sizes the sessions file and
  // both locks files alike.
  explicit TLockDB(int32_t maxSessions = 4) {
    PM.CreateAndOpenDatabase(Dir.UPath("l.db"), {}, 4096, 8);
    TABSPage* p = PM.AddPage(S, ptFileSystemDirectory);
    PM.PutPage(p);
    TABSActiveSessionsFile as(&PM);
    Sessions = as.CreateFile(maxSessions);
    TABSTableLocksFile a(&PM), b(&PM);
    TableA = a.CreateFile(maxSessions);
    TableB = b.CreateFile(maxSessions);
    PM.ApplyChanges(S);
    PM.CloseDatabase();
    Open(PM);
  }
  // Also used with other page managers, which gives a test a second, separate opening of the same
  // file. The small retry settings keep the many expected refusals quick.
  void Open(TABSDiskPageManager& pm) {
    bool ro = false, repair = false, mu = true;
    pm.OpenDatabase(Dir.UPath("l.db"), {}, ro, repair, false, mu);
    pm.SetLockRetry(3, 1);
  }
};

TEST(ABSLocks, CompatibilityAndStrength) {
  EXPECT_TRUE(Compatible(ltS, ltIS));
  EXPECT_FALSE(Compatible(ltS, ltRW));
  EXPECT_FALSE(Compatible(ltIS, ltX));
  // Strength has a direction: ltXIRW covers ltSIRW but not the other way round. The loop after the
  // cases adds that every type covers itself.
  struct Case {
    TABSLockType A, B;
    bool Stronger;
  } cases[] = {{ltX, ltIS, true},      {ltX, ltRW, true},       {ltS, ltIS, true}, {ltIS, ltS, false},
               {ltXIRW, ltSIRW, true}, {ltSIRW, ltXIRW, false}, {ltU, ltIS, true}, {ltRW, ltS, true},
               {ltS, ltRW, false},     {ltIS, ltX, false}};
  for (const Case& c : cases) EXPECT_EQ(IsStronger(c.A, c.B), c.Stronger) << int(c.A) << " " << int(c.B);
  for (int t = 0; t < LockTypeCount; ++t) EXPECT_TRUE(IsStronger(TABSLockType(t), TABSLockType(t)));
}

TEST(ABSLocks, SessionSlots) {
  TLockDB db(4);
  TABSActiveSessionsFile as(&db.PM);
  as.OpenFile(db.Sessions);
  EXPECT_EQ(as.MaxSessionCount(), 4);
  // Slots are handed out from 0 upwards; with all four taken, the fifth connect raises 20094.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(as.MultiUserConnect(), i);
  EXPECT_EQ(NativeErrorOf([&] { as.MultiUserConnect(); }), 20094);
  EXPECT_EQ(as.GetDBFileConnectionsCount(), 4);
  as.MultiUserDisconnect(2);
  EXPECT_EQ(NativeErrorOf([&] { as.MultiUserDisconnect(2); }), 20095);
  // Single-user access needs every slot free, and three are still in use here.
  EXPECT_FALSE(as.SingleUserConnect());
  EXPECT_EQ(as.MultiUserConnect(), 2);

  // Another process takes the first free slot and holds it while it lives.
  as.MultiUserDisconnect(1);
  // One pipe carries the child's slot number to the parent, the other tells the child when it may
  // exit. Without them the checks in between could run before the child connects or after it has
  // gone.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the database through a page manager of its own rather than the one inherited
    // from the parent.
    TABSDiskPageManager pm;
    db.Open(pm);
    TABSActiveSessionsFile other(&pm);
    other.OpenFile(db.Sessions);
    char id = char('0' + other.MultiUserConnect());
    (void)!write(toParent[1], &id, 1);
    (void)!read(toChild[0], &id, 1);
    // Leaves without running destructors or the rest of the test program. Nothing disconnects the
    // slot, so only the end of the process can free it.
    _exit(0);
  }
  char id = 0;
  ASSERT_EQ(read(toParent[0], &id, 1), 1);
  EXPECT_EQ(id, '1');
  // The parent's slots 0, 2 and 3 and the child's slot 1.
  EXPECT_EQ(as.GetDBFileConnectionsCount(), 4);
  EXPECT_EQ(NativeErrorOf([&] { as.MultiUserConnect(); }), 20094);
  (void)!write(toChild[1], "x", 1);
  // Waiting until the child has really ended makes the reconnect below certain to come after its
  // exit.
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(as.MultiUserConnect(), 1);  // the child's slot was freed by its exit
}

TEST(ABSLocks, ConnectWithoutTheSessionsFileLockTakesNoSlot) {
  TLockDB db(4);
  TABSDiskPageManager other;
  db.Open(other);
  TABSActiveSessionsFile holder(&other), as(&db.PM);
  holder.OpenFile(db.Sessions);
  as.OpenFile(db.Sessions);
  // Opens the same sessions file at a lower level, to hold its file lock for longer than a normal
  // connect would.
  TABSInternalDBDirectAccessFile raw(&other, ptActiveSessionList);
  raw.OpenFile(db.Sessions);
  ASSERT_TRUE(raw.LockFile());
  EXPECT_EQ(NativeErrorOf([&] { as.MultiUserConnect(); }), 20414);
  raw.UnlockFile();
  // The refused connect must not have left a slot taken.
  EXPECT_EQ(as.GetDBFileConnectionsCount(), 0);
  EXPECT_TRUE(as.SingleUserConnect());
  // A single user occupies all four slots, which is how other openings of the file are kept out.
  EXPECT_EQ(holder.GetDBFileConnectionsCount(), 4);
  EXPECT_EQ(NativeErrorOf([&] { holder.MultiUserConnect(); }), 20094);
  EXPECT_FALSE(holder.SingleUserConnect());
  as.SingleUserDisconnect();
  EXPECT_EQ(holder.GetDBFileConnectionsCount(), 0);
}

// DB is declared first because the lock files and the manager are built on its page manager and
// must be destroyed before it. The 4 given to the manager matches the default number of sessions
// in TLockDB.
struct TLockFixture {
  TLockDB DB;
  TABSTableLocksFile A, B;
  TABSDatabaseTableLockManager LM;
  TLockFixture() : A(&DB.PM), B(&DB.PM), LM(4, &DB.PM) {
    A.OpenFile(DB.TableA);
    B.OpenFile(DB.TableB);
  }
};

TEST(ABSLocks, TableLocksCountNestAndConflict) {
  TLockFixture f;
  EXPECT_EQ(f.A.MaxSessionCount(), 4);
  EXPECT_TRUE(f.LM.LockTable(0, ltSIRW, f.A, 3, 2));
  EXPECT_FALSE(f.LM.LockTable(0, ltSIRW, f.A, 3, 2));  // not twice
  // Unlike ltSIRW, ltS nests: a second request by the same session raises its count to 2, and it
  // takes two unlocks to free the table for others.
  EXPECT_TRUE(f.LM.LockTable(0, ltS, f.A, 3, 2));
  EXPECT_TRUE(f.LM.LockTable(0, ltS, f.A, 3, 2));
  EXPECT_EQ(f.LM.SessionLocks(0).Find(ltS, f.DB.TableA)->Count, 2);
  EXPECT_TRUE(f.A.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_FALSE(f.B.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_TRUE(f.LM.LockTable(0, ltS, f.B, 3, 2));  // another table: its own byte
  EXPECT_TRUE(f.B.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_FALSE(f.LM.LockTable(1, ltRW, f.A, 3, 2));  // ltS held by session 0
  EXPECT_TRUE(f.LM.UnlockTable(0, ltS, f.A));
  EXPECT_TRUE(f.A.IsTableLockedByAnyOtherSession(1, ltS));  // count 1 left
  EXPECT_TRUE(f.LM.UnlockTable(0, ltS, f.A));
  EXPECT_FALSE(f.A.IsTableLockedByAnyOtherSession(1, ltS));
  EXPECT_EQ(NativeErrorOf([&] { f.LM.UnlockTable(0, ltS, f.A); }), 20202);
  EXPECT_TRUE(f.LM.UnlockTable(0, ltS, f.A, true));  // ignored when asked

  // ltXIRW after the same session's ltSIRW, although another holds ltSIRW.
  EXPECT_TRUE(f.LM.LockTable(1, ltSIRW, f.A, 3, 2));
  // The last argument lets session 0 pass over the ltSIRW of session 1. Session 2 asks without it
  // on the next line and is refused.
  EXPECT_TRUE(f.LM.LockTable(0, ltXIRW, f.A, 3, 2, false, true));
  EXPECT_FALSE(f.LM.LockTable(2, ltXIRW, f.A, 3, 2, false, false));
  EXPECT_TRUE(f.LM.LockTable(2, ltIS, f.A, 3, 2));
  EXPECT_FALSE(f.LM.LockTable(3, ltX, f.A, 3, 2));  // ltIS and others held
  // With four sessions the valid numbers are 0 to 3, so 4 raises instead of returning false.
  EXPECT_EQ(NativeErrorOf([&] { f.A.LockTable(4, ltS); }), 20200);
}

TEST(ABSLocks, ExclusiveLockCoversWeakerOnesUntilReleased) {
  TLockFixture f;
  EXPECT_TRUE(f.LM.LockTable(0, ltX, f.A, 3, 2));
  EXPECT_FALSE(f.LM.LockTable(1, ltIS, f.A, 3, 2));  // the file lock is held
  EXPECT_TRUE(f.LM.LockTable(0, ltS, f.A, 3, 2));    // logical under ltX
  // While ltX is held, the weaker ltS is only counted in memory. Releasing ltX must then take the
  // real lock for it, or session 1 could get ltRW although session 0 still holds ltS.
  EXPECT_FALSE(f.LM.SessionLocks(0).Find(ltS, f.DB.TableA)->HasPhysicalLock);
  EXPECT_TRUE(f.LM.UnlockTable(0, ltX, f.A));
  EXPECT_TRUE(f.LM.SessionLocks(0).Find(ltS, f.DB.TableA)->HasPhysicalLock);
  EXPECT_TRUE(f.LM.LockTable(1, ltIS, f.A, 3, 2));
  EXPECT_FALSE(f.LM.LockTable(1, ltRW, f.A, 3, 2));  // the weaker ltS now holds its byte
  EXPECT_TRUE(f.LM.UnlockTable(0, ltS, f.A));
  EXPECT_TRUE(f.LM.LockTable(1, ltRW, f.A, 3, 2));
}

TEST(ABSLocks, RecordLocksAndTransactionLocks) {
  TLockFixture f;
  // Two records that differ only in their second number, so a lock on one must not be taken for a
  // lock on the other.
  const TABSPageItemID r1{10, 3}, r2{10, 4};
  EXPECT_TRUE(f.LM.LockRecord(0, f.A, r1, 3, 2));
  EXPECT_FALSE(f.LM.LockRecord(0, f.A, r2, 3, 2));  // one record per session and table
  EXPECT_FALSE(f.LM.LockRecord(1, f.A, r1, 3, 2));
  EXPECT_TRUE(f.LM.IsRecordLocked(1, f.A, r1));
  // IsRecordLocked answers for the asking session: its own lock does not count.
  EXPECT_FALSE(f.LM.IsRecordLocked(0, f.A, r1));
  EXPECT_TRUE(f.LM.LockRecord(1, f.A, r2, 3, 2));
  EXPECT_TRUE(f.LM.UnlockRecord(0, f.A, r1));
  // Unlocking a record that is no longer held returns false, whereas the same mistake with a table
  // lock raises.
  EXPECT_FALSE(f.LM.UnlockRecord(0, f.A, r1));
  EXPECT_TRUE(f.LM.LockRecord(2, f.A, r1, 3, 2));

  // Commit bookkeeping: ltXIRW gains ltRW before, both go after; a record
  // lock leaves ltSIRW behind.
  EXPECT_TRUE(f.LM.LockTable(3, ltXIRW, f.B, 3, 2));
  EXPECT_TRUE(f.LM.AddRWLocksBeforeCommit(3));
  EXPECT_TRUE(f.LM.SessionLocks(3).LockExists(ltRW, f.DB.TableB));
  EXPECT_TRUE(f.LM.LockRecord(3, f.B, r1, 3, 2));
  EXPECT_TRUE(f.LM.ClearTransactionLocks(3));
  EXPECT_FALSE(f.LM.SessionLocks(3).LockExists(ltRW, f.DB.TableB));
  EXPECT_FALSE(f.LM.SessionLocks(3).LockExists(ltXIRW, f.DB.TableB));
  EXPECT_TRUE(f.LM.SessionLocks(3).LockExists(ltSIRW, f.DB.TableB));
  EXPECT_FALSE(f.B.IsTableLockedByAnyOtherSession(0, ltRW));
  // A session that cannot get ltRW before a commit is refused cleanly.
  EXPECT_TRUE(f.LM.LockTable(0, ltS, f.B, 3, 2));
  EXPECT_TRUE(f.LM.LockTable(1, ltXIRW, f.B, 3, 2));
  f.LM.SetCommitLockRetry(3, 1);
  EXPECT_FALSE(f.LM.AddRWLocksBeforeCommit(1));
  // After the refusal session 1 holds just what it had before: no ltRW, and its ltXIRW still in
  // place.
  EXPECT_FALSE(f.LM.SessionLocks(1).LockExists(ltRW, f.DB.TableB));
  EXPECT_TRUE(f.LM.SessionLocks(1).LockExists(ltXIRW, f.DB.TableB));
}

}  // namespace
}  // namespace qd4
