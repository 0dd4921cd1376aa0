// ImportTable and ExportTable: rows, types and indexes reach a table of this
// engine from a client dataset or another table and back, with the events,
// progress, abort and the log.
#include <gtest/gtest.h>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/components/tests/ABSTestEngineUI.h"
#include "db/core/ABSException.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/IndexDefs.h"

namespace qd4::comptest {
namespace {

// A client dataset of N rows over the usual column kinds.
void FillClient(TClientDataSet& c, int N) {
  TFieldDefs& f = *c.FieldDefs();
  f.Add(u"id", ftInteger, 0, true);
  f.Add(u"name", ftString, 30);
  f.Add(u"price", ftFloat);
  f.Add(u"paid", ftBoolean);
  f.Add(u"at", ftDateTime);
  f.Add(u"note", ftMemo);
  f.Add(u"raw", ftBlob);
  c.CreateDataSet();
  for (int i = 1; i <= N; ++i) {
    c.Append();
    c.FieldByName(u"id")->SetAsInteger(i);
    c.FieldByName(u"name")->SetAsString(u"имя " + AsciiToUnicode(std::to_string(i)));
    c.FieldByName(u"price")->SetAsFloat(i * 0.25);
    c.FieldByName(u"paid")->SetAsBoolean(i % 2 == 0);
    c.FieldByName(u"at")->SetAsDateTime(45000.5 + i);
    if (i % 3 != 0) c.FieldByName(u"note")->SetAsString(u"note " + AsciiToUnicode(std::to_string(i)));
    c.FieldByName(u"raw")->SetAsString(UnicodeString(u"\x01\x02", 2) + AsciiToUnicode(std::to_string(i)));
    c.Post();
  }
}

struct TImportFixture : ::testing::Test {
  TDatabaseFixture F{true};
  std::unique_ptr<TABSTable> Table(const UnicodeString& Name) {
    auto t = std::make_unique<TABSTable>();
    t->SetDatabaseName(F.Name());
    t->SetTableName(Name);
    return t;
  }
};

TEST_F(TImportFixture, FromClientDataSetMapsTypesIndexesAndRows) {
  TClientDataSet c;
  FillClient(c, 40);
  TIndexDefs indexes(nullptr);
  indexes.Add(u"", u"id", ixPrimary | ixUnique);
  TIndexDef* byName = indexes.Add(u"byname", u"name", ixCaseInsensitive);
  byName->SetDescFields(u"name");
  indexes.Add(u"calc", u"", 0);
  auto t = Table(u"goods");
  UnicodeString log;
  EXPECT_FALSE(t->ImportTable(c, log, &indexes));  // the skipped index changes the log
  EXPECT_EQ(log, u"Cannot import index 'calc'. Index type is not supported, index skipped");
  ASSERT_TRUE(t->Active());
  EXPECT_EQ(t->RecordCount(), 40);
  t->Close();
  t->UpdateIndexDefs();
  ASSERT_EQ(t->IndexDefs()->Count(), 2);
  EXPECT_EQ(t->IndexDefs()->Items(0)->Name(), u"idxPrimaryKey");
  EXPECT_TRUE(t->IndexDefs()->Items(0)->Options() & ixPrimary);
  t->SetIndexName(u"byname");
  t->Open();
  // Descending on the name: "имя 9" first.
  EXPECT_EQ(t->FieldByName(u"name")->AsString(), u"имя 9");
  t->Close();
  t->SetIndexName(u"idxPrimaryKey");
  t->Open();
  c.First();
  for (; !c.Eof(); c.Next(), t->Next()) {
    ASSERT_FALSE(t->Eof());
    for (const char16_t* n : {u"id", u"name", u"price", u"paid", u"at", u"note", u"raw"})
      EXPECT_EQ(t->FieldByName(n)->AsString(), c.FieldByName(n)->AsString()) << UnicodeToUtf8(n);
    EXPECT_EQ(t->FieldByName(u"note")->IsNull(), c.FieldByName(u"note")->IsNull());
  }
}

TEST_F(TImportFixture, FromTableKeepsEngineDefinitionsAndAppendsToAnOpenTable) {
  CreatePeople(F.Name());
  auto p = Table(u"people");
  p->Open();
  AddPeople(*p, {{1, u"a", 1}, {2, u"b", 2}, {3, u"c", 3}});
  auto t = Table(u"copy");
  UnicodeString log;
  ASSERT_TRUE(t->ImportTable(*p, log)) << UnicodeToUtf8(log);
  EXPECT_EQ(t->AdvFieldDefs()->Find(u"id")->Required, true);
  EXPECT_EQ(AllIds(*t), (std::vector<int32_t>{1, 2, 3}));
  // Into the open table: rows are added, a duplicate key is logged and left out.
  EXPECT_FALSE(t->ImportTable(*p, log));
  EXPECT_NE(log.find(u"Error importing table. Cannot copy data due to error: Error copying table \"copy\". Record #1"),
            UnicodeString::npos);
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TImportFixture, ProgressEventsAndAbort) {
  TClientDataSet c;
  FillClient(c, 100);
  auto t = Table(u"goods");
  std::vector<UnicodeString> events;
  std::vector<int> seen;
  t->BeforeImport = TABSDataSetNotifyEvent([&](TABSDataSet*) { events.push_back(u"before"); }, nullptr);
  t->AfterImport = TABSDataSetNotifyEvent([&](TABSDataSet*) { events.push_back(u"after"); }, nullptr);
  t->OnImportProgress = TABSProgressEvent(
      [&](TObject* s, int p, bool& go) {
        EXPECT_EQ(s, &c);
        seen.push_back(p);
        go = p < 50;
      },
      nullptr);
  UnicodeString log;
  EXPECT_FALSE(t->ImportTable(c, log));
  EXPECT_EQ(events, (std::vector<UnicodeString>{u"before", u"after"}));
  EXPECT_EQ(seen.front(), 1);  // after the first of 100 rows
  EXPECT_GE(seen.back(), 50);
  EXPECT_LT(t->RecordCount(), 100);
  EXPECT_EQ(log, u"Error importing table. Cannot copy data due to error: Terminated by User.\r\n\r\n");
}

// The wait dialog on the engine's seam: shown, fed and closed when no event
// is assigned, and its Abort stops the export.
class TWaitUI : public TTestEngineUI {
 public:
  int AbortAt = -1;
  void ShowWait(const UnicodeString& Message) override { Log.push_back(u"wait: " + Message); }
  bool WaitProgress(int PercentDone) override {
    ++Steps;
    return AbortAt < 0 || PercentDone < AbortAt;
  }
  void CloseWait() override { Log.push_back(u"close"); }
  int Steps = 0;
};

TEST_F(TImportFixture, ExportToClientDataSetAndTableThroughTheWaitDialog) {
  TClientDataSet c;
  FillClient(c, 30);
  auto t = Table(u"goods");
  ASSERT_TRUE(t->ImportTable(c));
  t->First();
  t->MoveBy(4);
  TWaitUI ui;
  TClientDataSet out;
  UnicodeString log;
  ASSERT_TRUE(t->ExportTable(
      out, [&] { out.CreateDataSet(); }, log))
      << UnicodeToUtf8(log);
  EXPECT_EQ(ui.Log, (std::vector<UnicodeString>{u"wait: Export Table...", u"close"}));
  EXPECT_GT(ui.Steps, 1);
  EXPECT_EQ(t->FieldByName(u"id")->AsInteger(), 5);  // position kept
  EXPECT_EQ(out.RecordCount(), 30);
  out.First();
  for (t->First(); !t->Eof(); t->Next(), out.Next())
    for (const char16_t* n : {u"id", u"name", u"price", u"paid", u"at", u"note", u"raw"})
      EXPECT_EQ(out.FieldByName(n)->AsString(), t->FieldByName(n)->AsString()) << UnicodeToUtf8(n);
  t->First();
  t->MoveBy(4);

  // Into a table of this engine, which the procedure creates; Abort at 40.
  auto d = Table(u"exported");
  ui.AbortAt = 40;
  ui.Log.clear();
  EXPECT_FALSE(t->ExportTable(
      *d, [&] { d->CreateTable(); }, log));
  EXPECT_NE(log.find(u"Terminated by User."), UnicodeString::npos);
  EXPECT_EQ(ui.Log, (std::vector<UnicodeString>{u"wait: Export Table...", u"close"}));
  EXPECT_GT(d->RecordCount(), 0);
  EXPECT_LT(d->RecordCount(), 30);
  EXPECT_EQ(t->FieldByName(u"id")->AsInteger(), 5);
  ui.AbortAt = -1;

  // A procedure that fails is logged; the table returns to where it was.
  auto e = Table(u"never");
  log.clear();
  EXPECT_FALSE(t->ExportTable(
      *e, [] { throw EABSException(1, u"no room"); }, log));
  EXPECT_EQ(log.rfind(u"Error exporting table. Cannot create table due to error: no room", 0), 0u);
  EXPECT_EQ(t->FieldByName(u"id")->AsInteger(), 5);
  // A closed table is opened for the export and closed again.
  t->Close();
  log.clear();
  EXPECT_TRUE(t->ExportTable(
      out, [&] { out.CreateDataSet(); }, log));
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(out.RecordCount(), 30);
}

}  // namespace
}  // namespace qd4::comptest
