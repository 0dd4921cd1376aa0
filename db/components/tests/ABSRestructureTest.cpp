// RestructureTable: columns added, dropped, renamed and retyped with the rows
// kept, its events and progress, and a restructure that fails or is stopped
// midway leaving the table, its rows and its indexes exactly as they were.
#include <gtest/gtest.h>

#include <functional>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/components/tests/ABSTestEngineUI.h"
#include "db/core/ABSException.h"
#include "platform/data/Field.h"

namespace qd4::comptest {
namespace {

// Each test gets a fresh database with a stored table of 200 rows. A test opens and closes a table
// object to load its restructure definitions, edits those, calls RestructureTable, then checks the
// stored table through new objects or a reopened one. Snapshot and Tables are the two measures of
// "unchanged": the first covers content, the second leftover tables.
struct TRestructureFixture : ::testing::Test {
  TDatabaseFixture F{true};
  // Declared after F, so it is destroyed first, while the database it uses still exists.
  std::unique_ptr<TABSTable> T;
  void SetUp() override {
    CreatePeople(F.Name());
    T = Table(u"people");
    T->Open();
    // Ids 1 to 200; every tenth row is named "tenth", the rest "many", and score is half the id.
    // Row 10 is thus (10, "tenth", 5.0), which the tests look up later.
    for (int i = 1; i <= 200; ++i) AddPeople(*T, {{i, i % 10 ? u"many" : u"tenth", i * 0.5}});
    T->Close();
  }
  std::unique_ptr<TABSTable> Table(const UnicodeString& Name) {
    auto t = std::make_unique<TABSTable>();
    t->SetDatabaseName(F.Name());
    t->SetTableName(Name);
    return t;
  }
  // Every row as text, by the primary index, with the table's columns and
  // indexes: what must not change when a restructure fails.
  std::string Snapshot() {
    auto t = Table(u"people");
    std::string r;
    t->UpdateIndexDefs();
    for (int i = 0; i < t->IndexDefs()->Count(); ++i) r += UnicodeToUtf8(t->IndexDefs()->Items(i)->Name()) + ";";
    // Fixing the order by key makes two snapshots comparable as plain strings, whatever order the
    // rows are stored in.
    t->SetIndexName(u"pk");
    t->Open();
    for (int i = 0; i < t->FieldCount(); ++i) r += UnicodeToUtf8(t->Fields()->Fields(i)->FieldName()) + ",";
    for (; !t->Eof(); t->Next())
      for (int i = 0; i < t->FieldCount(); ++i) r += UnicodeToUtf8(t->Fields()->Fields(i)->AsString()) + "|";
    return r;
  }
  // Compared with the exact list {"people"}, so a working copy left behind by a restructure shows
  // up as an extra name.
  std::vector<UnicodeString> Tables() {
    std::vector<UnicodeString> names;
    F.Db->Handle()->GetTablesList(names);
    return names;
  }
};

TEST_F(TRestructureFixture, ChangesColumnsAndKeepsTheRows) {
  T->Open();  // the restructure definitions are those of the open table
  T->Close();
  TABSAdvFieldDefs& r = *T->RestructureFieldDefs();
  r.Find(u"name")->Name = u"title";        // renamed: same object id
  r.Find(u"score")->DataType = aftString;  // retyped
  r.Find(u"score")->Size = 10;
  r.DeleteFieldDef(u"note");    // dropped
  r.Add(u"extra", aftInteger);  // added
  // An index definition names its columns by text, so it has to follow the rename made above.
  T->RestructureIndexDefs()->Find(u"byname")->Fields = u"title";
  std::vector<UnicodeString> events;
  // Tells "never called" (-1) from a reported 0.
  int last = -1;
  T->BeforeRestructure = TABSDataSetNotifyEvent([&](TABSDataSet*) { events.push_back(u"before"); }, nullptr);
  T->AfterRestructure = TABSDataSetNotifyEvent([&](TABSDataSet*) { events.push_back(u"after"); }, nullptr);
  T->OnRestructureProgress = TABSProgressEvent([&](TObject*, int p, bool&) { last = p; }, nullptr);
  UnicodeString log;
  ASSERT_TRUE(T->RestructureTable(log)) << UnicodeToUtf8(log);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(events, (std::vector<UnicodeString>{u"before", u"after"}));
  EXPECT_EQ(last, 99);
  EXPECT_EQ(T->TableName(), u"people");
  EXPECT_EQ(Tables(), (std::vector<UnicodeString>{u"people"}));
  T->SetIndexName(u"byname");
  // Opening by the rebuilt index puts "many" before "tenth", so the first row's title shows that
  // the index sorts on the renamed column.
  T->Open();
  EXPECT_EQ(T->RecordCount(), 200);
  EXPECT_FALSE(T->FindField(u"note"));
  EXPECT_EQ(T->FieldByName(u"title")->AsString(), u"many");
  T->SetIndexName(u"pk");
  T->First();
  // Nine steps from id 1 reach id 10, whose score 10 * 0.5 reads as "5" once the column is a
  // string.
  T->MoveBy(9);
  EXPECT_EQ(T->FieldByName(u"title")->AsString(), u"tenth");
  EXPECT_EQ(T->FieldByName(u"score")->AsString(), u"5");
  EXPECT_TRUE(T->FieldByName(u"extra")->IsNull());
}

// A failure at any point of the copy leaves the table as it was.
TEST_F(TRestructureFixture, AFailureMidwayLeavesTheTableAsItWas) {
  const std::string before = Snapshot();
  // Raises separates the two ways a restructure fails: an exception reaching the caller, or a
  // false result with the reason in the log.
  struct TCase {
    const char* Name;
    std::function<void(TABSTable&)> Arrange;
    bool Raises;
  };
  const TCase cases[] = {
      {"the progress handler raises at 50%",
       [](TABSTable& t) {
         t.OnRestructureProgress = TABSProgressEvent(
             [](TObject*, int p, bool&) {
               if (p >= 50) throw EABSException(1, u"injected");
             },
             nullptr);
       },
       true},
      {"the progress handler stops at 50%",
       [](TABSTable& t) {
         // Clearing the flag asks for a stop, which is a false result and not an exception.
         t.OnRestructureProgress = TABSProgressEvent([](TObject*, int p, bool& go) { go = p < 50; }, nullptr);
       },
       false},
      {"a new unique index meets duplicates at row 11",
       [](TABSTable& t) { t.RestructureIndexDefs()->Add(u"uname", u"name", ixUnique); }, true},
      {"a new required column", [](TABSTable& t) { t.RestructureFieldDefs()->Add(u"must", aftInteger, 0, true); },
       true},
      {"the new table cannot be made", [](TABSTable& t) { t.RestructureFieldDefs()->Find(u"name")->Size = 0; }, false},
  };
  // All cases share one stored table, so damage done by one would also fail the snapshots of those
  // after it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = Table(u"people");
    // Arrange edits definitions that opening the table loads, so this must come first.
    t->Open();
    t->Close();
    c.Arrange(*t);
    UnicodeString log;
    if (c.Raises) {
      EXPECT_THROW(t->RestructureTable(log), Exception);
    } else {
      EXPECT_FALSE(t->RestructureTable(log));
      EXPECT_FALSE(log.empty());
    }
    EXPECT_EQ(t->TableName(), u"people");
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(Tables(), (std::vector<UnicodeString>{u"people"}));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(TRestructureFixture, RefusedInATransactionBeforeAnythingMoves) {
  // The definitions are loaded and edited before the transaction starts, leaving RestructureTable
  // as the only call inside it that can raise the expected error.
  T->Open();
  T->Close();
  T->RestructureFieldDefs()->Add(u"extra", aftInteger);
  F.Db->StartTransaction();
  try {
    T->RestructureTable();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20180);
  }
  // The refusal leaves the caller's transaction open, so the test ends it itself.
  F.Db->Rollback();
  EXPECT_EQ(Tables(), (std::vector<UnicodeString>{u"people"}));
}

TEST_F(TRestructureFixture, WaitDialogWithoutEvents) {
  class TWaitUI : public TTestEngineUI {
   public:
    void ShowWait(const UnicodeString& m) override { Log.push_back(u"wait: " + m); }
    // With no progress event assigned, this answer decides whether the copy goes on; the first
    // percentage of 30 or more stops it.
    bool WaitProgress(int p) override { return p < 30; }
    void CloseWait() override { Log.push_back(u"close"); }
  } ui;
  T->Open();
  T->Close();
  T->RestructureFieldDefs()->Add(u"extra", aftInteger);
  UnicodeString log;
  EXPECT_FALSE(T->RestructureTable(log));  // Abort at 30%
  EXPECT_EQ(log, u"Terminated by User.\r\n");
  // The exact list also proves that the dialog is shown once and is closed even when the user
  // stops the work.
  EXPECT_EQ(ui.Log, (std::vector<UnicodeString>{u"wait: Restructure Table...", u"close"}));
  EXPECT_EQ(Tables(), (std::vector<UnicodeString>{u"people"}));
}

}  // namespace
}  // namespace qd4::comptest
