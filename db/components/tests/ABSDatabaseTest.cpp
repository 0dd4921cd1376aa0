// The database component: defaults, opening files, MEMORY and TEMP, missing
// files, wrong and retried passwords, the repair question, transactions,
// file facts, creating, deleting and renaming files, shared handles.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/ABSSessionList.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/components/tests/ABSTestEngineUI.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/cursors/ABSSession.h"
#include "platform/classes/Strings.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Files.h"

namespace qd4 {
namespace {

using namespace comptest;

// Runs the callable and hands back the message of the Exception it raised. Catching by const
// reference takes derived exception classes too, while anything else escapes to the test
// framework. A call that raises nothing gives an empty text, so a test that expects a message
// fails then as well.
template <class F>
UnicodeString ErrorOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// Each test gets its own directory and its own UI object, so files, queued answers and the UI log
// never carry over from one test to the next. SetUp starts the local engine before the test body
// makes its first component.
struct DatabaseTest : ::testing::Test {
  disktest::TTempDir Dir;
  TTestEngineUI UI;
  void SetUp() override { InitLocalEngine(); }

  // A new file made through a component with the given settings.
  UnicodeString MakeFile(const std::string& Name, const UnicodeString& Password = {}, int32_t PageSize = 4096) {
    // The maker lives only for this call, so its name is free again when a test calls MakeFile
    // twice, as DeleteAndRenameFiles does.
    TABSDatabase d;
    d.SetDatabaseName(u"maker");
    d.SetDatabaseFileName(Dir.UPath(Name));
    d.SetPassword(Password);
    d.SetPageSize(PageSize);
    d.CreateDatabase();
    // Creating a file leaves the component closed; the callers open it themselves with a component
    // of their own.
    EXPECT_FALSE(d.Connected());
    return Dir.UPath(Name);
  }
};

TEST_F(DatabaseTest, Defaults) {
  TABSDatabase d;
  EXPECT_EQ(d.PageSize(), 4096);
  EXPECT_EQ(d.PageCountInExtent(), 8);
  EXPECT_EQ(d.CryptoAlgorithm(), craRijndael_128);
  EXPECT_EQ(d.MaxConnections(), 500);
  EXPECT_TRUE(d.KeepConnection());
  EXPECT_FALSE(d.SilentMode());
  EXPECT_EQ(d.Session(), &DefaultSession());
  EXPECT_EQ(d.SessionName(), u"Default");
  // The setter accepts a value but has no effect on what is read back: the version stays the
  // built-in one, trailing blank included.
  d.SetCurrentVersion(u"1.0");
  EXPECT_EQ(d.CurrentVersion(), u"7.90 ");
  // The password is no published property: stored descriptions never carry it.
  EXPECT_EQ(TABSDatabase::StaticClass()->FindProperty(u"Password"), nullptr);
  // The counter-check: a published property is found by the same lookup, so the null result for
  // the password means absence and not a lookup that finds nothing at all.
  EXPECT_NE(TABSDatabase::StaticClass()->FindProperty(u"DatabaseFileName"), nullptr);
}

TEST_F(DatabaseTest, OpenAndCloseFilesMemoryAndTemp) {
  // The page size differs from the default of 4096, so reading 8192 after the open further down
  // can only come from the file.
  const UnicodeString file = MakeFile("a.zdb", {}, 8192);
  struct Case {
    const char16_t* Name;
    UnicodeString File;
    bool Temporary;
  } cases[] = {{u"FileDb", file, false}, {u"MEMORY", {}, false}, {u"temp", {}, false}, {u"Anything", {}, true}};
  for (const Case& c : cases) {
    // A fresh component for each case. It is still connected when it goes out of scope, and the
    // name FileDb can be used again after the loop, so destruction has to release both the name
    // and the file.
    TABSDatabase d;
    d.SetDatabaseName(c.Name);
    d.SetDatabaseFileName(c.File);
    d.SetTemporary(c.Temporary);
    if (UnicodeString(c.Name) == u"Anything") {
      // A temporary database skips the file check; with no engine database
      // of that name it fails in the engine and stays closed.
      EXPECT_THROW(d.Open(), Exception);
      EXPECT_FALSE(d.Connected());
      continue;
    }
    d.Open();
    EXPECT_TRUE(d.Connected()) << UnicodeToUtf8(c.Name);
    ASSERT_NE(d.Handle(), nullptr);
    d.Close();
    EXPECT_FALSE(d.Connected());
    EXPECT_EQ(d.Handle(), nullptr);
    // The property is the second way to open, tried here on a component that has already been
    // through Open and Close.
    d.SetConnected(true);
    EXPECT_TRUE(d.Connected());
  }
  TABSDatabase f;
  f.SetDatabaseName(u"FileDb");
  f.SetDatabaseFileName(file);
  f.Open();
  EXPECT_EQ(f.PageSize(), 8192);
  // A single-user open holds every connection of the file.
  EXPECT_EQ(f.GetDBFileConnectionsCount(), 500);
  EXPECT_TRUE(f.Exists());
}

TEST_F(DatabaseTest, MissingFileAndNameAreRefusedWithTheComponentNamed) {
  TABSDatabase d;
  d.SetName(u"CData");
  // Neither a name nor a file is set yet, and the complaint is about the name: that check comes
  // before the one for the file.
  EXPECT_EQ(ErrorOf([&] { d.Open(); }), u"CData: Database name missing");
  d.SetDatabaseName(u"client");
  d.SetDatabaseFileName(Dir.UPath("absent.zdb"));
  EXPECT_EQ(ErrorOf([&] { d.Open(); }), u"CData: Database file '" + Dir.UPath("absent.zdb") + u"' does not exist");
  EXPECT_FALSE(d.Connected());
  EXPECT_FALSE(d.Exists());
  // Without a component name the message has no prefix, where the same failure above began with
  // "CData: ".
  TABSDatabase unnamed;
  unnamed.SetDatabaseName(u"x");
  unnamed.SetDatabaseFileName(Dir.UPath("absent.zdb"));
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), u"Database file '" + Dir.UPath("absent.zdb") + u"' does not exist");
}

TEST_F(DatabaseTest, WrongPasswordIsAskedForAgain) {
  const UnicodeString file = MakeFile("secret.zdb", u"right");
  struct Case {
    const char* Name;
    bool Silent;
    int HandlerAnswers;  // -1: no handler; else how many times it answers true with the right password
    std::deque<UnicodeString> Dialog;
    bool Opens;
    int Asked;
  } cases[] = {
      {"silent, no handler", true, -1, {u"right"}, false, 0},
      {"handler fixes it", true, 1, {}, true, 1},
      {"handler declines", false, 0, {}, false, 1},
      {"dialog fixes it on the second try", false, -1, {u"wrong again", u"right"}, true, 2},
      {"dialog cancelled", false, -1, {}, false, 1},
  };
  // Each case starts from a wrong password, so every open has to go through the asking. What
  // varies is who answers: nobody in silent mode, the handler if there is one, or else the dialog.
  for (const Case& c : cases) {
    TABSDatabase d;
    d.SetDatabaseName(u"enc");
    d.SetDatabaseFileName(file);
    d.SetPassword(u"wrong");
    d.SetSilentMode(c.Silent);
    // The queue holds the answers the dialog will give, and an empty one stands for a cancelled
    // dialog. The silent case has the right password queued and must still fail, which shows the
    // dialog is not consulted.
    UI.Passwords = c.Dialog;
    UI.Log.clear();
    int asked = 0;
    if (c.HandlerAnswers >= 0)
      d.SetOnPassword(TABSPasswordEvent(
          [&](TObject* Sender, bool& Continue) {
            EXPECT_EQ(Sender, &d);
            ++asked;
            // With HandlerAnswers 1 the first call compares 1 <= 1, sets the right password and
            // asks for another try. With 0 it compares 1 <= 0, so Continue is false and the open
            // gives up.
            Continue = asked <= c.HandlerAnswers;
            if (Continue) d.SetPassword(u"right");
          },
          nullptr));
    // A code of 0 means nothing was raised, so a single comparison covers both the cases that open
    // and those that fail with 30445.
    const int32_t code = NativeCode([&] { d.Open(); });
    EXPECT_EQ(d.Connected(), c.Opens) << c.Name;
    EXPECT_EQ(code, c.Opens ? 0 : 30445) << c.Name;
    // Without a handler the attempts are counted from the UI log, one entry for each dialog shown:
    // "wrong again" and then "right" make 2, silent mode makes 0.
    if (c.HandlerAnswers < 0) asked = int(UI.Log.size());
    EXPECT_EQ(asked, c.Asked) << c.Name;
    if (!UI.Log.empty()) {
      EXPECT_EQ(UI.Log[0], u"password: Database authentication / Password:");
    }
  }
}

TEST_F(DatabaseTest, SecondPasswordForAnOpenFileIsNotRetried) {
  const UnicodeString file = MakeFile("open.zdb", u"right");
  TABSDatabase first;
  first.SetDatabaseName(u"first");
  first.SetDatabaseFileName(file);
  first.SetPassword(u"right");
  first.Open();
  TABSDatabase second;
  second.SetDatabaseName(u"second");
  second.SetDatabaseFileName(file);
  second.SetPassword(u"other");
  int asked = 0;
  // The handler would grant two retries (1 < 3 and 2 < 3) if it were called. The count staying at
  // 0 shows that a mismatch with a file already open fails at once, with a code of its own instead
  // of the 30445 of a wrong password on a closed file.
  second.SetOnPassword(TABSPasswordEvent([&](TObject*, bool& Continue) { Continue = ++asked < 3; }, nullptr));
  EXPECT_EQ(NativeCode([&] { second.Open(); }), 20298);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(second.Connected());
  // The refused open must not disturb the component that already holds the file.
  EXPECT_TRUE(first.Connected());
}

// Marks a file as interrupted in a commit (WriteChangesState 1), or of an
// old format (version 2.98).
void Damage(const std::string& Path, bool OldFormat) {
  // The whole file is read, patched in memory and written back, so this is called only while no
  // component has it open.
  std::vector<uint8_t> d = disktest::ReadAll(Path);
  if (OldFormat) {
    const uint8_t v[] = {0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0x07, 0x40};
    // The eight bytes replace offsets 18 to 25 in place, and the length of the file stays the
    // same.
    std::copy(std::begin(v), std::end(v), d.begin() + 18);
  } else {
    d[42] = 1;
  }
  disktest::WriteAll(Path, d);
}

// The four blocks share one damaged file and their order matters. The first three leave the mark
// in place, so the next open finds it again; the block that answers Yes removes it and has to come
// last.
TEST_F(DatabaseTest, RepairQuestion) {
  const UnicodeString file = MakeFile("hurt.zdb");
  Damage(Dir.Path("hurt.zdb"), false);
  const UnicodeString question =
      u"confirm: Database file was not correctly closed last time. Do you want to repair it?";
  {
    // Silent: no question and no repair.
    TABSDatabase d;
    d.SetDatabaseName(u"hurt");
    d.SetDatabaseFileName(file);
    d.SetSilentMode(true);
    d.Open();
    EXPECT_TRUE(d.Connected());
    EXPECT_TRUE(UI.Log.empty());
  }
  {
    // Answered No: opens as it is.
    TABSDatabase d;
    d.SetDatabaseName(u"hurt");
    d.SetDatabaseFileName(file);
    // The log needs no clearing here because the silent open before it left it empty, so exactly
    // one entry is expected.
    UI.Confirms = {false};
    d.Open();
    EXPECT_TRUE(d.Connected());
    ASSERT_EQ(UI.Log.size(), 1u);
    EXPECT_EQ(UI.Log[0], question);
  }
  {
    // The handler answers instead of the dialog.
    TABSDatabase d;
    d.SetDatabaseName(u"hurt");
    d.SetDatabaseFileName(file);
    bool asked = false;
    d.SetOnNeedRepair(TABSOnNeedRepairEvent(
        [&](TObject*, bool& DoRepair) {
          asked = true;
          // The answer arrives preset to false. The handler leaves it so, which counts as No and
          // keeps the damage for the next block.
          EXPECT_FALSE(DoRepair);
        },
        nullptr));
    UI.Log.clear();
    d.Open();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(UI.Log.empty());
  }
  {
    // Answered Yes: the repair runs and the database opens; the repaired
    // file asks nothing the next time.
    TABSDatabase d;
    d.SetDatabaseName(u"hurt");
    d.SetDatabaseFileName(file);
    UI.Confirms = {true};
    UI.Log.clear();
    d.Open();
    EXPECT_TRUE(d.Connected());
    ASSERT_EQ(UI.Log.size(), 1u);
    EXPECT_EQ(UI.Log[0], question);
    // Closing and opening again makes the component look at the file afresh; an empty log then
    // proves the mark is gone from the file itself.
    d.Close();
    UI.Log.clear();
    d.Open();
    EXPECT_TRUE(d.Connected());
    EXPECT_TRUE(UI.Log.empty());
  }
}

TEST_F(DatabaseTest, OldFormatIsAnnouncedNotAsked) {
  const UnicodeString file = MakeFile("old.zdb");
  Damage(Dir.Path("old.zdb"), true);
  TABSDatabase d;
  d.SetDatabaseName(u"old");
  d.SetDatabaseFileName(file);
  // Announced, then converted without a question.
  d.Open();
  EXPECT_TRUE(d.Connected());
  ASSERT_EQ(UI.Log.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(UI.Log[0].rfind(u"message 0: Database file you are opening is of old format.", 0), 0u);
}

TEST_F(DatabaseTest, Transactions) {
  for (bool onFile : {false, true}) {
    // The same steps run against both kinds of database the fixture can make. The table is tied to
    // it only by name, so the transactions started on d cover the table's changes.
    TDatabaseFixture fx(onFile);
    CreatePeople(fx.Name());
    TABSTable t;
    t.SetDatabaseName(fx.Name());
    t.SetTableName(u"people");
    t.Open();
    TABSDatabase& d = *fx.Db;
    EXPECT_FALSE(d.InTransaction());
    d.StartTransaction();
    EXPECT_TRUE(d.InTransaction());
    // The refused second start leaves the first transaction running, and the rollback below still
    // undoes ann.
    EXPECT_EQ(ErrorOf([&] { d.StartTransaction(); }), u"Database is already within a transaction");
    AddPeople(t, {{1, u"ann", 1}});
    d.Rollback();
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 0) << onFile;
    d.StartTransaction();
    AddPeople(t, {{2, u"bob", 2}});
    d.Commit();
    t.Refresh();
    // Only id 2 is left: record 1 went with the rollback and record 2 stayed with the commit.
    EXPECT_EQ(AllIds(t), std::vector<int32_t>{2}) << onFile;
    // The commit above ended the transaction, so a second one has nothing to commit and is
    // refused.
    EXPECT_EQ(NativeCode([&] { d.Commit(); }), 20229);
    t.Close();
  }
  TABSDatabase closed;
  closed.SetName(u"Closed");
  EXPECT_EQ(ErrorOf([&] { closed.StartTransaction(); }), u"Closed: Cannot perform this operation on a closed database");
}

// A rollback frees the pages its appends took: the current record's page
// is then past the file's end, or another table's once a commit took it.
// Either way a refresh moves to a committed record.
TEST_F(DatabaseTest, ARefreshAfterARollbackThatFreedTheCurrentPageLandsOnACommittedRecord) {
  for (bool multiUser : {false, true})
    for (bool reused : {false, true}) {
      SCOPED_TRACE(std::string(multiUser ? "multi-user" : "single-user") + (reused ? ", page reused" : ""));
      // Each of the four passes makes its file in a directory of its own, so f.zdb is always new.
      disktest::TTempDir dir;
      TABSDatabase d;
      d.SetDatabaseName(u"freed");
      d.SetDatabaseFileName(dir.UPath("f.zdb"));
      d.CreateDatabase();
      d.SetMultiUser(multiUser);
      d.Open();
      CreatePeople(u"freed");
      CreatePeople(u"freed", u"other");
      TABSTable t, other;
      // Both tables are read through their primary key, which gives AllIds a fixed order to
      // compare with.
      for (auto [table, name] : {std::pair{&t, u"people"}, std::pair{&other, u"other"}}) {
        table->SetDatabaseName(u"freed");
        table->SetTableName(name);
        table->SetIndexName(u"pk");
        table->Open();
      }
      d.StartTransaction();
      for (int32_t id = 1; id <= 20; ++id) AddPeople(t, {{id, u"kept", 1}});
      d.Commit();
      d.StartTransaction();
      // The ids 100 to 299 do not overlap the kept 1 to 20, so a record left over from the
      // rollback would show by its id. Two hundred appends make the table grow well beyond the
      // kept records and leave the cursor among the new ones.
      for (int32_t id = 100; id < 300; ++id) AddPeople(t, {{id, u"gone", 1}});
      d.Rollback();
      if (reused) {
        // The 199 committed records of the other table are there to take up the freed pages, so
        // that the position t still remembers now holds foreign data.
        d.StartTransaction();
        for (int32_t id = 1; id < 200; ++id) AddPeople(other, {{id, u"other", 1}});
        d.Commit();
      }
      t.Refresh();
      const int32_t id = t.FieldByName(u"id")->AsInteger();
      EXPECT_TRUE(id >= 1 && id <= 20) << id;
      EXPECT_EQ(t.RecordCount(), 20);
      std::vector<int32_t> want;
      for (int32_t i = 1; i <= 20; ++i) want.push_back(i);
      // The full walk checks more than the current record: all twenty committed ids, once each and
      // in key order.
      EXPECT_EQ(AllIds(t), want);
    }
}

// Every setting differs from its default (8192 for 4096, 16 for 8, 40 for 500, Blowfish for
// Rijndael), so none of the checks at the end can pass by accident.
TEST_F(DatabaseTest, CreatedSettingsAreTheFilesAfterOpen) {
  TABSDatabase maker;
  maker.SetDatabaseName(u"settings");
  maker.SetDatabaseFileName(Dir.UPath("s.zdb"));
  maker.SetPageSize(8192);
  maker.SetPageCountInExtent(16);
  maker.SetMaxConnections(40);
  maker.SetCryptoAlgorithm(craBlowfish);
  maker.SetPassword(u"pw");
  maker.CreateDatabase();
  EXPECT_EQ(NativeCode([&] {
              TABSDatabase again;
              again.SetDatabaseName(u"again");
              again.SetDatabaseFileName(Dir.UPath("s.zdb"));
              // The maker opens the file first, so the second component tries to create over a
              // file that is in use and is refused.
              maker.Open();
              again.CreateDatabase();
            }),
            20092);
  maker.Close();
  // The reader is given only a name, the file and the password; the rest must be read from the
  // file on opening.
  TABSDatabase d;
  d.SetDatabaseName(u"reader");
  d.SetDatabaseFileName(Dir.UPath("s.zdb"));
  d.SetPassword(u"pw");
  d.Open();
  EXPECT_EQ(d.PageSize(), 8192);
  EXPECT_EQ(d.PageCountInExtent(), 16);
  EXPECT_EQ(d.MaxConnections(), 40);
  EXPECT_EQ(d.CryptoAlgorithm(), craBlowfish);
}

TEST_F(DatabaseTest, DeleteAndRenameFiles) {
  const UnicodeString a = MakeFile("a.zdb");
  const UnicodeString b = MakeFile("b.zdb");
  TABSDatabase d;
  d.SetDatabaseName(u"files");
  d.SetDatabaseFileName(a);
  d.RenameDatabase(b);  // b exists: nothing moves
  EXPECT_EQ(d.DatabaseFileName(), a);
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileExists(b));
  const UnicodeString c = Dir.UPath("c.zdb");
  // With a free target the file moves and the component's own file name follows, so Exists and
  // Open below work without setting it again.
  d.RenameDatabase(c);
  EXPECT_EQ(d.DatabaseFileName(), c);
  EXPECT_FALSE(FileExists(a));
  EXPECT_TRUE(d.Exists());
  d.Open();
  // Deleting is refused while the component is open; it does not close the database by itself.
  EXPECT_EQ(ErrorOf([&] { d.DeleteDatabase(); }), u"Cannot perform this operation on an open database");
  d.Close();
  d.DeleteDatabase();
  EXPECT_FALSE(d.Exists());
  d.DeleteDatabase();  // a missing file is no error
}

TEST_F(DatabaseTest, NamesAndTables) {
  const UnicodeString file = MakeFile("n.zdb");
  TABSDatabase d;
  d.SetDatabaseName(u"names");
  d.SetDatabaseFileName(file);
  TABSDatabase other;
  // Database names are compared without regard to case, and the message quotes the name as it was
  // given.
  EXPECT_EQ(ErrorOf([&] { other.SetDatabaseName(u"NAMES"); }), u"Duplicate database name 'NAMES'");
  CreatePeople(u"names");
  EXPECT_TRUE(d.Connected());  // KeepConnection holds it open after the table is done
  // No table uses the connection any more, so turning the property off closes the database at
  // once.
  d.SetKeepConnection(false);
  EXPECT_FALSE(d.Connected());
  TStringList tables;
  // The list is read from a closed database: the call opens it for the purpose and closes it
  // again, as the check below shows.
  d.GetTablesList(tables);
  EXPECT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables.Strings(0), u"people");
  EXPECT_FALSE(d.Connected());
  // The lookup ignores case. Unlike GetTablesList it leaves the database open, and the refused
  // renaming further down relies on that.
  EXPECT_TRUE(d.TableExists(u"PEOPLE"));
  EXPECT_FALSE(d.TableExists(u"nobody"));
  EXPECT_TRUE(d.Connected());
  EXPECT_EQ(ErrorOf([&] { d.SetDatabaseName(u"renamed"); }), u"Cannot perform this operation on an open database");
  TABSDatabase broken;
  broken.SetDatabaseName(u"broken");
  broken.SetDatabaseFileName(Dir.UPath("none.zdb"));
  TStringList none;
  broken.GetTablesList(none);  // never raises
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(DatabaseTest, SharedHandles) {
  const UnicodeString file = MakeFile("shared.zdb");
  // Held by pointer so that the owner can be destroyed in the middle of the test, while a borrower
  // is still connected.
  auto owner = std::make_unique<TABSDatabase>();
  owner->SetDatabaseName(u"shared");
  owner->SetDatabaseFileName(file);
  owner->SetHandleShared(true);
  owner->Open();
  CreatePeople(u"shared");
  TABSDatabase taker;
  // Sharing is switched on before the name is set, and a name already in use is then accepted. The
  // taker has no file name and finds the open database by name alone.
  taker.SetHandleShared(true);
  taker.SetDatabaseName(u"shared");
  taker.Open();
  EXPECT_EQ(taker.Handle(), owner->Handle());
  TABSDatabase second;
  second.SetHandleShared(true);
  second.SetDatabaseName(u"shared");
  second.Open();
  // A borrower that closes gives up only its own use of the handle; the owner stays open.
  second.Close();
  EXPECT_TRUE(owner->Connected());
  // The owner goes first: the engine session stays with the one that took it.
  owner.reset();
  ASSERT_TRUE(taker.Connected());
  EXPECT_TRUE(taker.TableExists(u"people"));
  TABSDatabase foreign;
  foreign.SetDatabaseName(u"foreign");
  TABSLocalSession stranger;
  // This engine session was made on its own, outside the session the component belongs to, so it
  // cannot be taken over as a handle.
  EXPECT_EQ(ErrorOf([&] { foreign.SetHandle(&stranger); }), u"Database handle owned by a different session");
}

}  // namespace
}  // namespace qd4
