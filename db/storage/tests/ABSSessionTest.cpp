// Sessions: finding, sharing and freeing database data objects, the
// password check, creation, and the local BLOB stream.
#include <gtest/gtest.h>

#include <functional>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/tests/ABSUnlistEngine.h"

namespace qd4 {
namespace {

// Connects local sessions to database objects that have no file behind them, and checks which
// session gets which object, when an object is freed and which native error code a refusal
// carries. SetUp lists a memory database and installs a factory that makes the file databases.
// Their destructor and CreateDatabase count into two globals, which the tests compare after
// connecting, creating and disconnecting. The BLOB stream tests at the end need no session and run
// over memory streams.
int gFreed = 0;
int gCreated = 0;

// A database object of the disk kind without a file.
class TTestFileDatabase : public TABSDatabaseData {
 public:
  ~TTestFileDatabase() override { ++gFreed; }
  TABSTableData* CreateTableData(TABSCursor*) override { return nullptr; }
  int32_t GetNewObjectId() override { return 1; }
  bool IsDiskDatabase() const override { return true; }
  // Follows the password stored in the settings. The factory in SetUp stores "secret", so its
  // databases report true and a session has a password to match.
  bool Encrypted() const override { return !FSettings.Password.Password.empty(); }
  TABSDatabaseFileSettings FileSettings() const override { return FSettings; }
  void CreateDatabase() override { ++gCreated; }
  TABSDatabaseFileSettings FSettings;
};

class TTestMemoryDatabase : public TABSDatabaseData {
 public:
  TABSTableData* CreateTableData(TABSCursor*) override { return nullptr; }
  int32_t GetNewObjectId() override { return 1; }
};

struct TSessionTest : ::testing::Test {
  TTestMemoryDatabase* memory = nullptr;
  TABSDiskDatabaseDataFactory engineFiles = nullptr;  // the disk engine's, back after each test
  void SetUp() override {
    // The counters are globals and outlive a test, while the expectations below are absolute
    // counts, so they start from zero here.
    gFreed = gCreated = 0;
    // The engine's own MEMORY and TEMP, listed by tests before, would be
    // found first.
    TUnlistEngine();
    memory = new TTestMemoryDatabase;
    // Spelled differently from the MEMORY that a session asks for, yet that session is expected to
    // get this object.
    memory->SetDatabaseName(u"Memory");
    DatabaseDataList().Add(memory);
    // Runs when a connecting or creating session finds no object to share. The object takes its
    // file and session name from that session, and these are the names that later sessions are
    // matched against.
    engineFiles = SetDiskDatabaseDataFactory([](const TABSLocalSession& s) -> TABSDatabaseData* {
      auto* d = new TTestFileDatabase;
      d->SetDatabaseName(s.FDatabaseFileName);
      d->SetSessionName(s.FSessionName);
      d->FSettings.Password.Password = "secret";
      d->FSettings.PageSize = 8192;
      return d;
    });
  }
  void TearDown() override {
    // The factory is global, so the previous one goes back even when a test has set it to null in
    // between.
    SetDiskDatabaseDataFactory(engineFiles);
    delete memory;  // leaves the list by itself
  }
  // Fills in a session but does not connect it, so that each test chooses the order of connecting
  // and can expect the connect itself to fail.
  static std::unique_ptr<TABSLocalSession> Session(const char16_t* File, const char16_t* Name, const char* Password) {
    auto s = std::make_unique<TABSLocalSession>();
    s->FDatabaseName = u"db";
    s->FDatabaseFileName = File;
    s->FSessionName = Name;
    s->Password().Password = Password;
    return s;
  }
};

// a and b differ only in letter case and share one object; c has the same file but another session
// name and gets its own. The object goes with its last session: the count stays 0 after a, is 1
// after b and 2 after c.
TEST_F(TSessionTest, SharingByFileAndSessionName) {
  auto a = Session(u"/tmp/x.zdb", u"S1", "secret");
  auto b = Session(u"/TMP/X.ZDB", u"s1", "secret");
  auto c = Session(u"/tmp/x.zdb", u"S2", "secret");
  a->SetConnected(true);
  b->SetConnected(true);
  c->SetConnected(true);
  EXPECT_EQ(a->DatabaseData(), b->DatabaseData());
  EXPECT_NE(a->DatabaseData(), c->DatabaseData());
  EXPECT_EQ(a->SessionID(), 0);
  EXPECT_EQ(a->FPageSize, 8192);  // copied from the file
  a->SetConnected(false);
  EXPECT_EQ(gFreed, 0);  // b still uses it
  b->SetConnected(false);
  EXPECT_EQ(gFreed, 1);
  c->SetConnected(false);
  EXPECT_EQ(gFreed, 2);
  EXPECT_FALSE(c->Connected());
}

// The session is attached to its database object before the password is compared. After error
// 20298 it therefore still counts as connected, and the caller has to disconnect it to have the
// object freed.
TEST_F(TSessionTest, WrongPasswordLeavesTheSessionAttached) {
  auto s = Session(u"/tmp/y.zdb", u"S", "wrong");
  EXPECT_EQ(NativeCode([&] { s->SetConnected(true); }), 20298);
  EXPECT_TRUE(s->Connected());
  s->SetConnected(false);
  EXPECT_EQ(gFreed, 1);
}

TEST_F(TSessionTest, MemoryDatabaseIsMatchedExactlyAndNeverFreed) {
  TABSLocalSession s;
  s.FDatabaseName = u"MEMORY";
  s.SetConnected(true);
  EXPECT_EQ(s.DatabaseData(), memory);
  // Must leave the listed object alive: TearDown deletes it, so freeing it here would delete it
  // twice.
  s.SetConnected(false);
  TABSLocalSession lower;
  lower.FDatabaseName = u"memory";  // not the keyword: a file named by FDatabaseFileName
  lower.FDatabaseFileName = u"/tmp/m.zdb";
  lower.Password().Password = "secret";
  lower.SetConnected(true);
  EXPECT_NE(lower.DatabaseData(), memory);
  lower.SetConnected(false);
  // Without a factory there is nothing to make a file database with, so connecting ends with
  // 20302.
  SetDiskDatabaseDataFactory(nullptr);
  TABSLocalSession nofile;
  nofile.FDatabaseName = u"x";
  nofile.FDatabaseFileName = u"/tmp/none.zdb";
  EXPECT_EQ(NativeCode([&] { nofile.SetConnected(true); }), 20302);
}

TEST_F(TSessionTest, CreateDatabase) {
  auto s = Session(u"/tmp/z.zdb", u"S", "secret");
  s->CreateDatabase();
  EXPECT_EQ(gCreated, 1);
  EXPECT_EQ(gFreed, 1);  // made, asked to create the file, freed again
  s->SetConnected(true);
  auto t = Session(u"/tmp/z.zdb", u"S", "secret");
  // s still holds the object of this file, so creating the file again under it is refused with
  // 20092.
  EXPECT_EQ(NativeCode([&] { t->CreateDatabase(); }), 20092);
  s->SetConnected(false);
}

TEST(ABSLocalBLOBStream, ForwardsAndRefusesWritesWhenReadOnly) {
  auto* inner = new TABSMemoryStream;
  inner->Write("abc", 3);
  // The write left the position at 3; the read below is to start at "a".
  inner->Seek(0, soBeginning);
  TABSLocalBLOBStream s(inner, nullptr, bomRead, 2);
  char out[4] = {};
  EXPECT_EQ(s.Read(out, 3), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.FieldNo(), 2);
  // Writing and resizing are refused with codes of their own, and the stream beneath stays at 3
  // bytes, which the final size of 3 + 1 = 4 confirms.
  EXPECT_EQ(NativeCode([&] { s.Write("x", 1); }), 10115);
  EXPECT_EQ(NativeCode([&] { s.SetSize(0); }), 10116);
  s.SetOpenMode(bomReadWrite);
  s.Seek(0, soEnd);
  EXPECT_EQ(s.Write("d", 1), 1);
  EXPECT_EQ(inner->Size(), 4);
}

// Freeing the stream frees the compressed stream and the stream beneath it
// (the sanitizer build reports a leak otherwise).
TEST(ABSLocalBLOBStream, OwnsTheCompressedStreamAndWhatIsBeneathIt) {
  auto* beneath = new TABSMemoryStream;
  TABSBLOBDescriptor d{};
  d.CompressionAlgorithm = acaZLIB;
  d.CompressionMode = 1;
  auto* compressed = new TABSCompressedBLOBStream(beneath, d, true, false);
  TABSLocalBLOBStream s(compressed, nullptr, bomWrite, 0);
  // The result and the size count the 5 bytes handed in, not the bytes that compression leaves in
  // the stream beneath.
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.TemporaryStream(), compressed);
}

}  // namespace
}  // namespace qd4
