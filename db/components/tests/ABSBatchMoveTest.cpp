// BatchMove in every mode, by the primary index, a named index or an index
// made for the move, with its events, progress, abort and errors.
#include <gtest/gtest.h>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

namespace qd4::comptest {
namespace {

// "id:name" of every row, by the primary index.
std::string Rows(TABSTable& t) {
  std::string r;
  for (t.First(); !t.Eof(); t.Next())
    r += (r.empty() ? "" : " ") + std::to_string(t.FieldByName(u"id")->AsInteger()) + ":" +
         UnicodeToUtf8(t.FieldByName(u"name")->AsString());
  return r;
}

struct TMoveFixture : ::testing::Test {
  TDatabaseFixture F{true};
  std::unique_ptr<TABSTable> Src, Dst;
  void SetUp() override { Make(); }
  void Make() {
    CreatePeople(F.Name(), u"src");
    CreatePeople(F.Name(), u"dst");
    Src = Table(u"src");
    Src->Open();
    AddPeople(*Src, {{3, u"s3", 3}, {4, u"s4", 4}, {5, u"s5", 5}, {6, u"s6", 6}});
    Dst = Table(u"dst");
    Dst->Open();
    AddPeople(*Dst, {{1, u"d1", 1}, {2, u"d2", 2}, {3, u"d3", 3}, {4, u"d4", 4}});
  }
  std::unique_ptr<TABSTable> Table(const UnicodeString& Name) {
    auto t = std::make_unique<TABSTable>();
    t->SetDatabaseName(F.Name());
    t->SetTableName(Name);
    return t;
  }
};

TEST_F(TMoveFixture, EveryModeByThePrimaryIndex) {
  struct TCase {
    TABSBatchMoveType Mode;
    const char* Rows;
  };
  const TCase cases[] = {
      {bmtAppend, "1:d1 2:d2 3:d3 4:d4 5:s5 6:s6"},
      {bmtAppendUpdate, "1:d1 2:d2 3:s3 4:s4 5:s5 6:s6"},
      {bmtCopy, "3:s3 4:s4 5:s5 6:s6"},
      {bmtDelete, "1:d1 2:d2"},
      {bmtUpdate, "1:d1 2:d2 3:s3 4:s4"},
      {bmtSynchronize, "3:s3 4:s4 5:s5 6:s6"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    Src->First();
    Src->Next();
    Dst->SetIndexName(u"byname");
    Dst->First();
    Dst->Next();
    const UnicodeString at = Dst->FieldByName(u"name")->AsString();
    Dst->BatchMove(*Src, c.Mode);
    EXPECT_EQ(Src->FieldByName(u"id")->AsInteger(), 4);  // source position kept
    EXPECT_EQ(Dst->IndexName(), u"byname");              // index choice kept
    if (c.Mode == bmtAppend || c.Mode == bmtAppendUpdate || c.Mode == bmtUpdate) {
      EXPECT_EQ(Dst->FieldByName(u"name")->AsString(), at);  // position kept where the record stays
    }
    Dst->SetIndexName(u"pk");
    EXPECT_EQ(Rows(*Dst), c.Rows);
    Dst->Close();
    Dst->UpdateIndexDefs();
    EXPECT_EQ(Dst->IndexDefs()->Count(), 2);  // nothing left behind
    Dst->DeleteTable();
    Src->DeleteTable();
    Make();  // fresh tables for the next case
  }
}

TEST_F(TMoveFixture, NamedIndexAndAnIndexMadeForTheMove) {
  // By the case-insensitive name index: the source's "s3" finds d4, renamed "S3".
  Dst->Edit();
  Dst->FieldByName(u"name")->SetAsString(u"S3");
  Dst->Post();
  Src->Close();
  Src->EmptyTable();
  Src->Open();
  AddPeople(*Src, {{30, u"s3", 30}, {40, u"new", 40}});
  Dst->BatchMove(*Src, bmtAppendUpdate, u"byname");
  Dst->SetIndexName(u"pk");
  EXPECT_EQ(Rows(*Dst), "1:d1 2:d2 3:d3 30:s3 40:new");  // d4 renamed S3 became 30:s3

  // A table with no index: the move matches on every column both have.
  auto plain = Table(u"plain");
  plain->AdvFieldDefs()->Add(u"id", aftInteger);
  plain->AdvFieldDefs()->Add(u"name", aftString, 20);
  plain->CreateTable();
  plain->Open();
  plain->BatchMove(*Src, bmtAppend);
  plain->BatchMove(*Src, bmtAppend);
  EXPECT_EQ(plain->RecordCount(), 2);
  plain->Close();
  plain->UpdateIndexDefs();
  EXPECT_EQ(plain->IndexDefs()->Count(), 0);
}

TEST_F(TMoveFixture, MakesAMissingTable) {
  auto fresh = Table(u"fresh");
  ASSERT_FALSE(fresh->Exists());
  fresh->BatchMove(*Src, bmtAppend);
  EXPECT_EQ(Rows(*fresh), "3:s3 4:s4 5:s5 6:s6");
  fresh->Close();
  fresh->UpdateIndexDefs();
  EXPECT_EQ(fresh->IndexDefs()->Count(), 2);
}

// bmtCopy replaces the table; on a file the process has not opened it in yet
// (the database opened anew), as the structure operations do.
TEST_F(TMoveFixture, CopyAndStructureOperationsOnTablesNotYetOpened) {
  CreatePeople(F.Name(), u"other");
  CreatePeople(F.Name(), u"third");
  Src->Close();
  Dst->Close();
  F.Db->Close();
  F.Db->Open();
  Dst->BatchMove(*Src, bmtCopy);
  EXPECT_EQ(Rows(*Dst), "3:s3 4:s4 5:s5 6:s6");
  auto other = Table(u"other");
  other->RenameTable(u"renamed");
  other->EmptyTable();
  other->DeleteTable();
  EXPECT_FALSE(other->Exists());
  auto third = Table(u"third");
  third->DeleteTable();
  EXPECT_FALSE(third->Exists());
}

TEST_F(TMoveFixture, EventsProgressAndAbort) {
  std::vector<std::string> seen;
  Dst->BeforeBatchMove = TABSDataSetNotifyEvent(
      [&](TABSDataSet* s) { seen.push_back(s == Src.get() ? "before src" : "before ?"); }, nullptr);
  Dst->AfterBatchMove = TABSDataSetNotifyEvent(
      [&](TABSDataSet* s) { seen.push_back(s == Src.get() ? "after src" : "after ?"); }, nullptr);
  Dst->OnBatchMoveProgress = TABSProgressEvent(
      [&](TObject*, int p, bool& go) {
        seen.push_back(std::to_string(p));
        go = p < 50;
      },
      nullptr);
  Dst->BatchMove(*Src, bmtAppend);
  // 4 rows: 25 before the first, 50 before the second stops the move.
  EXPECT_EQ(seen, (std::vector<std::string>{"before src", "25", "50", "after src"}));
  EXPECT_EQ(Rows(*Dst), "1:d1 2:d2 3:d3 4:d4");

  // Synchronize reports the deletion pass too, up to 100.
  seen.clear();
  Dst->OnBatchMoveProgress =
      TABSProgressEvent([&](TObject*, int p, bool&) { seen.push_back(std::to_string(p)); }, nullptr);
  Dst->BatchMove(*Src, bmtSynchronize);
  EXPECT_EQ(seen.back(), "after src");
  EXPECT_EQ(seen[seen.size() - 2], "100");
  EXPECT_EQ(Rows(*Dst), "3:s3 4:s4 5:s5 6:s6");
}

TEST_F(TMoveFixture, AFailedUpdateEndsTheMoveAfterItsEvent) {
  auto strict = Table(u"strict");
  strict->AdvFieldDefs()->Add(u"id", aftInteger, 0, true);
  strict->AdvFieldDefs()->Add(u"name", aftString, 20, true);
  strict->AdvIndexDefs()->Add(u"pk", u"id", ixPrimary | ixUnique);
  strict->CreateTable();
  strict->Open();
  for (int id : {3, 4}) {
    strict->Append();
    strict->FieldByName(u"id")->SetAsInteger(id);
    strict->FieldByName(u"name")->SetAsString(u"x" + AsciiToUnicode(std::to_string(id)));
    strict->Post();
  }
  Src->First();
  Src->Edit();
  Src->FieldByName(u"name")->Clear();
  Src->Post();
  // A row that cannot be inserted is left out; a failed update is raised.
  int after = 0;
  strict->AfterBatchMove = TABSDataSetNotifyEvent([&](TABSDataSet*) { ++after; }, nullptr);
  EXPECT_THROW(strict->BatchMove(*Src, bmtUpdate), Exception);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(strict->ControlsDisabled());
  EXPECT_FALSE(Src->ControlsDisabled());
  EXPECT_EQ(Rows(*strict), "3:x3 4:x4");
  strict->BatchMove(*Src, bmtAppend);  // 3 exists; 5 and 6 go in
  EXPECT_EQ(Rows(*strict), "3:x3 4:x4 5:s5 6:s6");
}

// Without a primary index the key is every column both tables have: a
// source row whose id the destination's unique index already holds under
// another name is not found, and its insert is refused.
TEST_F(TMoveFixture, RefusedInsertsAreCountedNamedAndTheMoveGoesOn) {
  auto make = [&](const UnicodeString& Name, std::initializer_list<TPerson> Rows) {
    auto t = Table(Name);
    if (t->Exists()) t->DeleteTable();
    t->AdvFieldDefs()->Add(u"id", aftInteger);
    t->AdvFieldDefs()->Add(u"name", aftString, 20);
    t->AdvIndexDefs()->Add(u"uid", u"id", ixUnique);
    t->CreateTable();
    t->Open();
    for (const TPerson& p : Rows) {
      t->Append();
      t->FieldByName(u"id")->SetAsInteger(p.Id);
      t->FieldByName(u"name")->SetAsString(p.Name);
      t->Post();
    }
    t->SetIndexName(u"uid");
    return t;
  };
  struct TCase {
    TABSBatchMoveType Mode;
    int64_t Refused;
    const char* Rows;
  };
  const TCase cases[] = {
      {bmtAppend, 2, "1:s1 2:d2 3:d3 4:d4"}, {bmtAppendUpdate, 2, "1:s1 2:d2 3:d3 4:d4"},
      {bmtCopy, 0, "1:s1 2:s2 3:s3"},        {bmtDelete, 0, "2:d2 3:d3 4:d4"},
      {bmtUpdate, 0, "2:d2 3:d3 4:d4"},      {bmtSynchronize, 2, "1:s1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    auto src = make(u"ksrc", {{1, u"s1", 0}, {2, u"s2", 0}, {3, u"s3", 0}});
    auto dst = make(u"kdst", {{2, u"d2", 0}, {3, u"d3", 0}, {4, u"d4", 0}});
    UnicodeString log;
    EXPECT_EQ(dst->BatchMove(*src, c.Mode, UnicodeString(), log), c.Refused);
    dst->SetIndexName(u"uid");
    EXPECT_EQ(Rows(*dst), c.Rows);
    if (c.Refused == 0) {
      EXPECT_EQ(log, u"");
      continue;
    }
    const UnicodeString head = u"Batch move into table \"kdst\": record #";
    EXPECT_EQ(log.find(head + u"2 (id=2, name=s2) was not inserted due to error: "), 0u) << UnicodeToUtf8(log);
    EXPECT_NE(log.find(u"\r\n" + head + u"3 (id=3, name=s3) was not inserted due to error: "), UnicodeString::npos);
    EXPECT_EQ(log.substr(log.size() - 2), u"\r\n");
    // The form without a log says so once the move is done.
    src.reset();
    dst.reset();
    src = make(u"ksrc", {{1, u"s1", 0}, {2, u"s2", 0}, {3, u"s3", 0}});
    dst = make(u"kdst", {{2, u"d2", 0}, {3, u"d3", 0}, {4, u"d4", 0}});
    try {
      dst->BatchMove(*src, c.Mode);
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 20313);
      EXPECT_NE(e.Message().find(u"Batch move into table 'kdst': 2 records were not inserted; the first: record #2 "
                                 u"(id=2, name=s2): "),
                UnicodeString::npos)
          << UnicodeToUtf8(e.Message());
    }
    dst->SetIndexName(u"uid");
    EXPECT_EQ(Rows(*dst), c.Rows);
  }
}

}  // namespace
}  // namespace qd4::comptest
