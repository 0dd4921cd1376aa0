// The dataset base over memory and file tables: navigation, record numbers,
// bookmarks, filters and the filter event, Locate and Lookup, editing,
// field values of every kind, calculated fields and BLOB streams.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "db/components/ABSEngineError.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/tests/ABSNativeCode.h"
#include "platform/data/BlobFields.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/FieldBuffers.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

using namespace comptest;

// Runs f and gives back the message of the exception it raises, or an empty string when it returns
// normally. A test that compares the result with an expected text therefore also fails when
// nothing was raised. Exceptions not derived from Exception pass through.
template <class F>
UnicodeString ErrorOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// Each test starts on the first of five records in key order, with ids 1 to 5 and scores of ten
// times the id, so under the pk index a record number equals the id. The tests count on both when
// they state their expected ids. T is declared after Fx and so is destroyed before the database it
// uses.
struct DataSetTest : ::testing::TestWithParam<bool> {
  TDatabaseFixture Fx{GetParam()};
  TABSTable T;
  void SetUp() override {
    CreatePeople(Fx.Name());
    T.SetDatabaseName(Fx.Name());
    T.SetTableName(u"people");
    T.Open();
    AddPeople(T, {{1, u"Ann", 10}, {2, u"bob", 20}, {3, u"Bob", 30}, {4, u"carl", 40}, {5, u"Dora", 50}});
    // Set after the inserts; the record numbers and the expected order of ids in the tests follow
    // this index.
    T.SetIndexName(u"pk");
    T.First();
  }
  int32_t Id() { return T.FieldByName(u"id")->AsInteger(); }
};

TEST_P(DataSetTest, NavigationAndRecordNumbers) {
  EXPECT_TRUE(T.Bof());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(T.RecNo(), 1);
  EXPECT_EQ(T.MoveBy(3), 3);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(T.RecNo(), 4);
  // The first Next goes from record 4 to 5. The second finds nothing further, so it sets Eof and
  // stays on 5.
  T.Next();
  T.Next();
  EXPECT_TRUE(T.Eof());
  EXPECT_EQ(Id(), 5);
  T.SetRecNo(2);
  EXPECT_EQ(Id(), 2);
  T.Last();
  EXPECT_EQ(T.RecNo(), 5);
  T.Prior();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(T.RecordCount(), 5);
  // A record being inserted has no number yet, hence -1; the Cancel goes back to record 4, where
  // the insert began.
  T.Insert();
  EXPECT_EQ(T.RecNo(), -1);
  T.Cancel();
  EXPECT_EQ(Id(), 4);
  T.Close();
  // Counting a closed table gives 0 rather than an error.
  EXPECT_EQ(T.RecordCount(), 0);
}

TEST_P(DataSetTest, Bookmarks) {
  EXPECT_EQ(T.CompareBookmarks({}, {}), 0);
  T.MoveBy(2);
  const TBookmark third = T.GetBookmark();
  EXPECT_EQ(T.BookmarkSize(), 7);
  // A set bookmark orders before an empty one, and two empty ones are equal, so the comparison is
  // defined even when a bookmark was never taken.
  EXPECT_EQ(T.CompareBookmarks(third, {}), -1);
  EXPECT_EQ(T.CompareBookmarks({}, third), 1);
  T.Last();
  const TBookmark fifth = T.GetBookmark();
  EXPECT_LT(T.CompareBookmarks(third, fifth), 0);
  EXPECT_GT(T.CompareBookmarks(fifth, third), 0);
  EXPECT_EQ(T.CompareBookmarks(fifth, fifth), 0);
  T.GotoBookmark(third);
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(T.BookmarkValid(third));
  // Deleting record 3 makes its own bookmark invalid, while the one on record 5 stays valid
  // although a record before it is gone.
  T.Delete();
  EXPECT_FALSE(T.BookmarkValid(third));
  EXPECT_TRUE(T.BookmarkValid(fifth));
  EXPECT_EQ(Id(), 4);  // the record after the deleted one
  // BookmarkValid answers false for a lost record without raising; going to it raises.
  EXPECT_EQ(NativeCode([&] { T.GotoBookmark(third); }), 10026);
}

TEST_P(DataSetTest, FilterTextAndOptions) {
  // Scores run from 10 to 50, so this keeps 30, 40 and 50, the ids 3, 4 and 5, once the filter is
  // switched on.
  T.SetFilter(u"score > 25");
  EXPECT_EQ(AllIds(T).size(), 5u);  // not yet filtered
  T.SetFiltered(true);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(T.RecordCount(), 3);
  // Leaves the cursor on record 5, which the next filter text rejects, so the check for id 2 shows
  // that the cursor was moved.
  T.Last();
  // A new text while filtered moves to the first record of the new view.
  T.SetFilter(u"name = 'bob'");
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(AllIds(T), std::vector<int32_t>{2});
  // Ignoring case lets 'bob' match Bob as well, so id 3 joins id 2; the option acts on a filter
  // that is already on.
  T.SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{2, 3}));
  T.SetFiltered(false);
  EXPECT_EQ(AllIds(T).size(), 5u);
  // An incomplete expression is accepted as text while Filtered is off; the error comes when the
  // filter is switched on.
  T.SetFilter(u"name = ");
  EXPECT_THROW(T.SetFiltered(true), Exception);
}

// The handler runs with the dataset in dsFilter, where FieldByName reads the record being judged
// instead of the current one. Here it accepts odd ids.
TEST_P(DataSetTest, FilterEvent) {
  int calls = 0;
  T.SetOnFilterRecord(TFilterRecordEvent(
      [&](TDataSet* D, bool& Accept) {
        ++calls;
        EXPECT_EQ(D->State(), dsFilter);
        Accept = D->FieldByName(u"id")->AsInteger() % 2 == 1;
      },
      nullptr));
  EXPECT_EQ(AllIds(T).size(), 5u);  // the event waits for Filtered
  T.SetFiltered(true);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_GT(calls, 0);
  // The text and the event both apply.
  T.SetFilter(u"score < 40");
  // The text alone leaves ids 1, 2 and 3, and the handler then drops the even one.
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 3}));
  // An exception in the handler leaves the record accepted as it was.
  T.SetOnFilterRecord(TFilterRecordEvent([&](TDataSet*, bool&) { throw Exception(u"broken handler"); }, nullptr));
  // Ids 4 and 5 are still missing because the text filter goes on working beside the failing
  // handler.
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3}));
  // An empty event removes the handler. The ids stay the same as with the throwing one, since now
  // the text alone decides.
  T.SetOnFilterRecord(TFilterRecordEvent());
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3}));
}

TEST_P(DataSetTest, LocateAndLookup) {
  // One search and the id it must stop on. A search that can match two records takes the first in
  // index order: BOB without case fits ids 2 and 3 and stops on 2. Several field names are
  // separated by semicolons and matched by a variant array in the same order, and all of them must
  // agree, so bob with 30 finds nothing.
  struct Case {
    const char16_t* Fields;
    Variant Values;
    TLocateOptions Options;
    int32_t Found;  // 0: not found
  } cases[] = {
      {u"name", Variant(u"Bob"), 0, 3},
      {u"name", Variant(u"BOB"), loCaseInsensitive, 2},
      {u"name", Variant(u"Do"), loPartialKey, 5},
      {u"name", Variant(u"do"), loPartialKey | loCaseInsensitive, 5},
      {u"name", Variant(u"Do"), 0, 0},
      {u"id", Variant(4), 0, 4},
      {u"name;score", VarArrayOf({Variant(u"bob"), Variant(20.0)}), 0, 2},
      {u"name;score", VarArrayOf({Variant(u"bob"), Variant(30.0)}), 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts on id 1, which none of them looks for, so a miss can be told from a hit by
    // the position alone.
    T.First();
    int afterScroll = 0;
    // Hooked up after First, so the counter sees just the scrolling done by Locate.
    T.SetAfterScroll(TDataSetNotifyEvent([&](TDataSet*) { ++afterScroll; }, nullptr));
    const bool found = T.Locate(c.Fields, c.Values, c.Options);
    // The handler holds a reference to a counter local to this pass of the loop, so it must be
    // gone before the pass ends.
    T.SetAfterScroll(TDataSetNotifyEvent());
    EXPECT_EQ(found, c.Found != 0) << UnicodeToUtf8(c.Fields);
    EXPECT_EQ(Id(), c.Found ? c.Found : 1) << UnicodeToUtf8(c.Fields);
    // A hit scrolls once and a miss not at all, leaving the cursor on id 1.
    EXPECT_EQ(afterScroll, c.Found ? 1 : 0);
  }
  T.First();
  EXPECT_EQ(T.Lookup(u"name", Variant(u"carl"), u"score").AsDouble(), 40.0);
  // With several result fields the answer is a variant array in the order of the names, so element
  // 0 is the name. A single field gives a plain value, as above.
  const Variant both = T.Lookup(u"id", Variant(5), u"name;score");
  EXPECT_EQ(VarArrayGet(both, {0}).AsString(), u"Dora");
  EXPECT_TRUE(T.Lookup(u"name", Variant(u"nobody"), u"score").IsNull());
  EXPECT_EQ(Id(), 1);  // Lookup leaves the dataset where it was
  T.Close();
  EXPECT_EQ(NativeCode([&] { T.Locate(u"id", Variant(1), 0); }), 10271);
}

// FindFirst, FindNext and FindLast step through the records that match the text without Filtered
// being set. Scores of 30 and more are ids 3, 4 and 5, and a FindNext from 5 returns false.
TEST_P(DataSetTest, FindRecordUsesTheFilterText) {
  T.SetFilter(u"score >= 30");
  EXPECT_TRUE(T.FindFirst());
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(T.FindNext());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(T.FindLast());
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(T.FindNext());
  EXPECT_EQ(AllIds(T).size(), 5u);  // the dataset itself stays unfiltered
}

// An edit takes the buffer of the last one over: the old values are those
// of the record being edited, also after a reopen.
TEST_P(DataSetTest, OldValuesAreTheEditedRecordsAcrossEdits) {
  // Looked up on each use, so no field pointer is kept across the Close and Open below.
  auto name = [&] { return T.FieldByName(u"name"); };
  for (int pass = 0; pass < 2; ++pass) {
    // Record 3 comes last and is cancelled. The first pass expects bob, carl and Bob as old
    // values, the second x, x and Bob, so a value left over from the previous edit would show.
    for (const auto& [recNo, old] : {std::pair{2, u"bob"}, std::pair{4, u"carl"}, std::pair{3, u"Bob"}}) {
      T.SetRecNo(recNo);
      T.Edit();
      name()->SetAsString(u"x");
      // The second pass sees the first one's posts; record 3 was cancelled.
      EXPECT_EQ(name()->OldValue().AsString(), pass && recNo != 3 ? u"x" : old) << pass << " " << recNo;
      if (recNo == 3) T.Cancel();
      else T.Post();
    }
    T.Close();
    T.Open();
    T.SetIndexName(u"pk");
  }
}

// Follows one table through its edit states. The steps build on each other: each failed post is
// cancelled before the next part begins, because the dataset stays in its edit or insert state
// after the failure.
TEST_P(DataSetTest, EditPostCancelDelete) {
  T.SetRecNo(2);
  T.Edit();
  EXPECT_EQ(T.State(), dsEdit);
  T.FieldByName(u"name")->SetAsString(u"Bobby");
  EXPECT_EQ(T.FieldByName(u"name")->OldValue().AsString(), u"bob");
  T.Post();
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"Bobby");
  T.Edit();
  T.FieldByName(u"score")->SetAsFloat(-1);
  T.Cancel();
  EXPECT_EQ(T.FieldByName(u"score")->AsFloat(), 20.0);
  // Reads the data again and keeps the current record, which shows that the new name was stored
  // and the cancelled score was not.
  T.Refresh();
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"Bobby");
  T.Delete();
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 3, 4, 5}));
  // A duplicate key fails the post with the constraint's message.
  T.Append();
  // Id 4 is still in the table after the delete of id 2, so the primary key refuses this one.
  T.FieldByName(u"id")->SetAsInteger(4);
  try {
    T.Post();
    // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
    FAIL() << "duplicate key posted";
  } catch (const EABSEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_FALSE(e.ErrorMessage().empty());
  }
  EXPECT_EQ(T.State(), dsInsert);
  T.Cancel();
  // A required field left null is refused before the engine sees it.
  T.Append();
  T.FieldByName(u"name")->SetAsString(u"noid");
  EXPECT_EQ(ErrorOf([&] { T.Post(); }), u"Field 'id' must have a value");
  T.Cancel();
  // Read-only: no edit state, and a post after the switch keeps the state.
  T.First();
  T.Edit();
  // The switch has to come after Edit, since a read-only table refuses to enter the edit state at
  // all, as the check further down shows.
  T.SetReadOnly(true);
  EXPECT_EQ(NativeCode([&] { T.Post(); }), 10032);
  EXPECT_EQ(T.State(), dsEdit);
  T.Cancel();
  EXPECT_THROW(T.Edit(), EDatabaseError);
  EXPECT_THROW(T.CreateBlobStream(T.FieldByName(u"note"), bmWrite), EABSException);
}

TEST_P(DataSetTest, EngineErrorsReachTheErrorEvents) {
  // A post refused by the engine (EABSException 10032) is the event's to
  // retry or abort, as any database error of the dataset interface.
  std::vector<UnicodeString> seen;
  // Read by the handler at the time of the error, so the test can change the answer between two
  // posts without setting a new handler.
  TDataAction answer = daRetry;
  T.SetOnPostError(TDataSetErrorEvent(
      [&](TDataSet*, EDatabaseError& E, TDataAction& Action) {
        seen.push_back(E.ClassName());
        // A retry repeats the post, which can succeed only once its cause is gone, so the handler
        // lifts the read-only setting before it answers daRetry.
        if (answer == daRetry) T.SetReadOnly(false);
        Action = answer;
      },
      nullptr));
  T.First();
  T.Edit();
  T.FieldByName(u"name")->SetAsString(u"Anna");
  T.SetReadOnly(true);
  T.Post();
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"EABSException"}));
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"Anna");
  // With daAbort the handler leaves the table read-only. The post ends in EAbort and the dataset
  // stays in dsEdit with the edit pending, which is why a Cancel follows.
  answer = daAbort;
  T.Edit();
  T.SetReadOnly(true);
  EXPECT_THROW(T.Post(), EAbort);
  // One call from the retried post and one from the aborted one; the successful repeat raised no
  // further event.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(T.State(), dsEdit);
  T.Cancel();
  T.SetReadOnly(false);
}

TEST_P(DataSetTest, BCDFieldsOverFloatColumns) {
  // BCD definitions make FLOAT columns; a BCD field bound to one reads and
  // writes the engine's double through the platform's packed decimal.
  TABSTable m;
  m.SetDatabaseName(Fx.Name());
  m.SetTableName(u"money");
  m.FieldDefs()->Add(u"id", ftInteger, 0, true);
  m.FieldDefs()->Add(u"amount", ftBCD, 4);
  m.CreateTable();
  m.FieldDefs()->Update();
  EXPECT_EQ(m.FieldDefs()->Items(1)->DataType(), ftFloat);
  // Both fields are made by hand and bound by name before Open, which makes amount a BCD field
  // although the column's own definition says float.
  auto* id = new TIntegerField(&m);
  id->SetFieldName(u"id");
  id->SetDataSet(&m);
  auto* amount = new TBCDField(&m);
  amount->SetFieldName(u"amount");
  amount->SetDataSet(&m);
  m.Open();
  // Raw values in ten-thousandths: 123456 is 12.3456 and -987654321 is -98765.4321, so all four
  // decimals have to survive the trip through a double.
  const Currency values[] = {Currency{123456}, Currency{-987654321}, Currency{0}};
  for (int i = 0; i < 3; ++i) {
    m.Append();
    id->SetAsInteger(i + 1);
    amount->SetAsCurrency(values[i]);
    m.Post();
  }
  // The fourth record leaves amount unset, to show that null stays apart from the stored zero of
  // record 3.
  m.Append();
  id->SetAsInteger(4);
  m.Post();
  m.First();
  // The Next after the third comparison moves on to record 4, the one whose amount is null.
  for (int i = 0; i < 3; ++i, m.Next()) EXPECT_EQ(amount->AsCurrency().Value, values[i].Value) << i;
  EXPECT_TRUE(amount->IsNull());
  TBcd native;
  m.First();
  // Takes the field's value in its native packed form, past the conversion that AsCurrency does.
  ASSERT_TRUE(amount->GetData(&native));
  EXPECT_EQ(BCDToCurr(native).Value, values[0].Value);
  m.Close();
  // The column itself holds the double.
  TABSTable plain;
  plain.SetDatabaseName(Fx.Name());
  plain.SetTableName(u"money");
  plain.Open();
  EXPECT_DOUBLE_EQ(plain.FieldByName(u"amount")->AsFloat(), 12.3456);
  plain.Close();
  plain.DeleteTable();
}

TEST_P(DataSetTest, BlobStreams) {
  TField* note = T.FieldByName(u"note");
  EXPECT_TRUE(note->IsNull());
  T.Edit();
  {
    // The inner scope destroys the stream before the post; the next block covers the case where it
    // is still open then.
    std::unique_ptr<TStream> s = T.CreateBlobStream(note, bmWrite);
    s->WriteBuffer("first text", 10);
  }
  T.Post();
  EXPECT_EQ(note->AsString(), u"first text");
  T.Edit();
  {
    // A stream opened for writing starts empty; posting with it still open
    // writes it.
    std::unique_ptr<TStream> s = T.CreateBlobStream(note, bmWrite);
    EXPECT_EQ(s->Size(), 0);
    s->WriteBuffer("second", 6);
    T.Post();
    // Writing to a stream whose post is done takes no bytes and returns 0 instead of raising.
    EXPECT_EQ(s->Write("x", 1), 0);  // the post took the stream
  }
  EXPECT_EQ(note->AsString(), u"second");
  {
    std::unique_ptr<TStream> s = T.CreateBlobStream(note, bmRead);
    char b[16] = {};
    // Sixteen bytes are asked for and the six that exist are returned. The zeroed buffer ends the
    // text for the std::string below.
    EXPECT_EQ(s->Read(b, 16), 6);
    EXPECT_EQ(std::string(b), "second");
    EXPECT_FALSE(T.Modified());
  }
  // A writing stream needs an edit state; the post above put the dataset back into browse.
  EXPECT_EQ(NativeCode([&] { T.CreateBlobStream(note, bmWrite); }), 10111);
  // Native code 10115 has two texts, which tell the two faults apart.
  EXPECT_EQ(ErrorOf([&] { T.CreateBlobStream(note, bmRead)->Write("x", 1); }),
            u"Cannot write to read only stream - Native error: 10115");
  T.Edit();
  {
    // Kept open while the second stream is requested: a field allows no second stream beside one
    // opened for writing.
    std::unique_ptr<TStream> first = T.CreateBlobStream(note, bmWrite);
    const UnicodeString second = ErrorOf([&] { T.CreateBlobStream(note, bmReadWrite); });
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(second.rfind(u"BLOB field already opened.", 0), 0u) << UnicodeToUtf8(second);
    EXPECT_EQ(NativeCode([&] { throw EABSException(10115, second); }), 10115);
  }
  T.Cancel();
  T.Edit();
  note->SetAsString(u"through the field");
  T.Post();
  // Leaves the record and comes back, so the memo is checked after a move and not just in the
  // record last posted.
  T.Next();
  T.Prior();
  EXPECT_EQ(note->AsString(), u"through the field");
  T.Edit();
  // Clear stores a null, not an empty text.
  note->Clear();
  T.Post();
  EXPECT_TRUE(note->IsNull());
}

// InMemory and Temporary work through DatabaseName: the name is recognised in any case, and
// setting either property writes its own reserved name, MEMORY or TEMP. The setter of
// CurrentVersion leaves the value unchanged.
TEST_P(DataSetTest, Properties) {
  TABSTable t;
  t.SetDatabaseName(u"memory");
  EXPECT_TRUE(t.InMemory());
  t.SetInMemory(false);
  t.SetInMemory(true);
  EXPECT_EQ(t.DatabaseName(), u"MEMORY");
  t.SetTemporary(true);
  EXPECT_EQ(t.DatabaseName(), u"TEMP");
  t.SetCurrentVersion(u"x");
  EXPECT_EQ(t.CurrentVersion(), u"7.90 ");
  TABSTable blank;
  blank.SetName(u"Blank");
  blank.SetTableName(u"people");
  EXPECT_EQ(ErrorOf([&] { blank.Open(); }), u"Blank: DatabaseName property is blank");
  blank.SetDatabaseName(Fx.Name());
  // A table name of blanks counts as missing.
  blank.SetTableName(u"  ");
  EXPECT_EQ(ErrorOf([&] { blank.Open(); }), u"Blank: Missing TableName property");
  EXPECT_FALSE(blank.Active());
  EXPECT_EQ(ErrorOf([&] { T.SetDatabaseName(u"other"); }), u"Cannot perform this operation on an open dataset");
}

// False gives the memory run and true the file run, and the lambda puts that word into the test's
// name.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, DataSetTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

// Defined after the instantiation, yet still run for both kinds, because gtest combines tests and
// parameters when the run starts. The code tells a post in browse state (10030) from one on a
// closed table (10029).
TEST_P(DataSetTest, PostOutsideTheEditStatesSaysWhichState) {
  EXPECT_EQ(NativeCode([&] { T.Post(); }), 10030);
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  T.Close();
  EXPECT_EQ(NativeCode([&] { T.Post(); }), 10029);
}

// A table whose cursor is taken away while it stays open, with the hooks the
// platform's dataset calls made public.
class TCursorlessTable : public TABSTable {
 public:
  void DropCursor() { DestroyCursorHandle(); }
  using TABSDataSet::CalculateFields;
  using TABSDataSet::FreeRecordBuffer;
  using TABSDataSet::InitKeyBuffer;
  using TABSDataSet::InitRecord;
  using TABSDataSet::InternalCancel;
  using TABSDataSet::InternalFilterRecord;
  using TABSDataSet::KeyBuffer;
  using TDataSet::SetState;
};

// Drops the cursor of an open table and calls one operation after another; each must raise its own
// native code, so that the number alone names the operation that failed.
TEST(NilCursor, EachOperationRaisesItsOwnCode) {
  TDatabaseFixture fx(false);
  CreatePeople(fx.Name());
  TCursorlessTable t;
  t.SetDatabaseName(fx.Name());
  t.SetTableName(u"people");
  t.Open();
  t.DropCursor();
  std::vector<uint8_t> scratch(256);
  uint8_t* buf = scratch.data();
  struct TCase {
    int Code;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {10038, [&] { t.InitRecord(buf); }},
      {10040, [&] { t.CalculateFields(buf); }},
      {10042, [&] { t.RecNo(); }},
      {10053,
       [&] {
         TRecordBuffer none = nullptr;
         t.FreeRecordBuffer(none);
       }},
      {10056, [&] { t.RecordCount(); }},
      {10061, [&] { t.GetCurrentRecord(buf); }},
      {10066,
       [&] {
         // InternalCancel picks its code by the state, 10066 while editing and 10067 while
         // inserting, so the state is forced first.
         t.SetState(dsEdit);
         t.InternalCancel();
       }},
      {10067,
       [&] {
         t.SetState(dsInsert);
         t.InternalCancel();
       }},
      {10275, [&] { t.InternalFilterRecord(buf); }},
      {10280, [&] { t.KeyBuffer(kiLookup); }},
      {10281, [&] { t.InitKeyBuffer(buf); }},
      {10326, [&] { t.IsDistinctApplied(); }},
      {10381, [&] { t.IsIndexApplied(); }},
  };
  for (const TCase& c : cases) {
    try {
      c.Run();
      // Records the failure and goes on, so the remaining cases still run; FAIL would end the test
      // here.
      ADD_FAILURE() << c.Code << " not raised";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.Code);
      // The first 19 characters are exactly the length of this text, in the engine's own spelling;
      // what follows it is left open.
      EXPECT_EQ(e.Message().substr(0, 19), u"Nil pointer occured") << c.Code;
    }
    // The two cancel cases force a state, which must not carry over into the next case or the
    // close.
    t.SetState(dsBrowse);
  }
  // The close still frees what the cursor left.
  t.Close();
  EXPECT_FALSE(t.Active());
}

// Values of every kind of column through the fields.
struct FieldValuesTest : ::testing::TestWithParam<bool> {
  TDatabaseFixture Fx{GetParam()};
};

TEST_P(FieldValuesTest, ValuesOfEveryKindRoundTrip) {
  TABSTable t;
  t.SetDatabaseName(Fx.Name());
  t.SetTableName(u"kinds");
  TABSAdvFieldDefs& f = *t.AdvFieldDefs();
  f.Add(u"a8", aftAutoIncShortint);
  f.Add(u"au8", aftAutoIncByte);
  f.Add(u"a16", aftAutoIncSmallint);
  f.Add(u"au16", aftAutoIncWord);
  f.Add(u"i8", aftShortint);
  f.Add(u"u32", aftCardinal);
  f.Add(u"big", aftLargeint);
  f.Add(u"flag", aftBoolean);
  f.Add(u"money", aftCurrency);
  f.Add(u"single", aftSingle);
  f.Add(u"day", aftDate);
  f.Add(u"clock", aftTime);
  f.Add(u"moment", aftDateTime);
  f.Add(u"stamp", aftTimeStamp);
  f.Add(u"fixed", aftChar, 5);
  f.Add(u"wide", aftWideString, 10);
  f.Add(u"guid", aftGuid);
  f.Add(u"raw", aftBlob);
  f.Add(u"bytes", aftBytes, 4);
  t.CreateTable();
  t.Open();
  // One day before day 0 of the date type, so the value is -1 and tests the negative side.
  const TDateTime day = EncodeDate(1899, 12, 29);
  const TDateTime moment = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);  // -1.25: before day 0
  const TDateTime later = EncodeDateTime(2024, 2, 29, 23, 59, 58, 125);
  const TDateTime clock = EncodeTime(13, 14, 15, 160);
  t.Append();
  t.FieldByName(u"i8")->SetAsInteger(-100);
  // Above the largest signed 32-bit number, 2147483647, so it is written and read as a 64-bit
  // value.
  t.FieldByName(u"u32")->SetAsLargeInt(4000000000LL);
  t.FieldByName(u"big")->SetAsLargeInt(-9000000000000LL);
  t.FieldByName(u"flag")->SetAsBoolean(true);
  t.FieldByName(u"money")->SetAsFloat(12.34);
  t.FieldByName(u"single")->SetAsFloat(0.5);
  t.FieldByName(u"day")->SetAsDateTime(day);
  t.FieldByName(u"clock")->SetAsDateTime(clock);
  t.FieldByName(u"moment")->SetAsDateTime(moment);
  t.FieldByName(u"stamp")->SetAsDateTime(later);
  t.FieldByName(u"fixed")->SetAsString(u"abc");
  t.FieldByName(u"wide")->SetAsString(u"Привет");
  t.FieldByName(u"guid")->SetAsString(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  t.FieldByName(u"raw")->SetAsString(u"bytes");
  t.FieldByName(u"bytes")->SetAsBytes(TBytes{1, 2, 3, 4});
  t.Post();
  // Closing and opening again makes the checks read what the table stored, not what the fields
  // were given.
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName(u"a8")->DataType(), ftAutoInc);
  EXPECT_EQ(t.FieldByName(u"a8")->AsInteger(), 1);
  EXPECT_EQ(t.FieldByName(u"i8")->AsInteger(), -100);
  EXPECT_EQ(t.FieldByName(u"u32")->AsLargeInt(), 4000000000LL);
  EXPECT_EQ(t.FieldByName(u"big")->AsLargeInt(), -9000000000000LL);
  EXPECT_TRUE(t.FieldByName(u"flag")->AsBoolean());
  EXPECT_DOUBLE_EQ(t.FieldByName(u"money")->AsFloat(), 12.34);
  EXPECT_DOUBLE_EQ(t.FieldByName(u"single")->AsFloat(), 0.5);
  EXPECT_DOUBLE_EQ(t.FieldByName(u"day")->AsDateTime(), day);
  // Times are compared in days: 1e-9 is about 0.09 milliseconds, and the 1e-8 used for the time
  // stamp about 0.86, so an error of a whole millisecond fails either check.
  EXPECT_NEAR(t.FieldByName(u"clock")->AsDateTime(), clock, 1e-9);
  EXPECT_NEAR(t.FieldByName(u"moment")->AsDateTime(), moment, 1e-9);
  EXPECT_NEAR(t.FieldByName(u"stamp")->AsDateTime(), later, 1e-8);
  EXPECT_EQ(t.FieldByName(u"fixed")->AsString(), u"abc");
  EXPECT_EQ(t.FieldByName(u"wide")->AsString(), u"Привет");
  EXPECT_EQ(t.FieldByName(u"guid")->AsString(), u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(t.FieldByName(u"raw")->AsString(), u"bytes");
  // The engine keeps one byte more than the field's buffer holds.
  EXPECT_EQ(t.FieldByName(u"bytes")->AsBytes(), (TBytes{1, 2, 3, 4}));
  t.Close();
}

// A one- or two-byte counter is read through a four-byte field and must be widened by its own
// sign: the byte 200 must not turn into -56, nor the word 60000 into -5536, while -100 and -30000
// must stay negative.
TEST_P(FieldValuesTest, SmallAutoIncrementsWidenBySign) {
  TABSTable t;
  t.SetDatabaseName(Fx.Name());
  t.SetTableName(u"counters");
  TABSAdvFieldDefs& f = *t.AdvFieldDefs();
  struct Col {
    const char16_t* Name;
    TABSAdvancedFieldType Type;
    int64_t Start;
    int32_t Expected;
  } cols[] = {
      {u"s8", aftAutoIncShortint, -100, -100},
      {u"u8", aftAutoIncByte, 200, 200},
      {u"s16", aftAutoIncSmallint, -30000, -30000},
      {u"u16", aftAutoIncWord, 60000, 60000},
  };
  for (const Col& c : cols) {
    TABSAdvFieldDef* d = f.Add(c.Name, c.Type);
    // The counter steps on before it hands out a value, so it starts one below: from -101 the
    // first record gets -100. The minimum is lowered to the same number to admit that start.
    d->AutoincInitialValue = c.Start - 1;
    d->AutoincMinValue = c.Start - 1;
  }
  f.Add(u"tag", aftInteger);
  t.CreateTable();
  t.Open();
  t.Append();
  // Gives the record a value of its own; the counters are left to the engine.
  t.FieldByName(u"tag")->SetAsInteger(1);
  t.Post();
  t.Close();
  t.Open();
  for (const Col& c : cols) {
    TField* field = t.FieldByName(c.Name);
    EXPECT_EQ(field->DataSize(), 4);
    EXPECT_EQ(field->AsInteger(), c.Expected) << UnicodeToUtf8(c.Name);
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, FieldValuesTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

TEST(CalculatedFields, ComputedPerRecordAndKeptApart) {
  TDatabaseFixture fx(false);
  CreatePeople(fx.Name(), u"calc");
  TABSTable t;
  t.SetDatabaseName(fx.Name());
  t.SetTableName(u"calc");
  t.FieldDefs()->Update();
  // Makes a field for each column of the table, so that score exists beside the calculated field
  // and the handler can read it.
  for (int i = 0; i < t.FieldDefs()->Count(); ++i) t.FieldDefs()->Items(i)->CreateField(&t);
  auto* twice = new TFloatField(&t);
  twice->SetFieldName(u"twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&t);
  // Runs for the record being read and sets just the calculated field: 1.5 gives 3 and 4 gives 8,
  // while the stored score stays 4.
  t.SetOnCalcFields(TDataSetNotifyEvent(
      [](TDataSet* D) { D->FieldByName(u"twice")->SetAsFloat(2 * D->FieldByName(u"score")->AsFloat()); }, nullptr));
  t.Open();
  AddPeople(t, {{1, u"a", 1.5}, {2, u"b", 4}});
  t.First();
  EXPECT_EQ(twice->AsFloat(), 3.0);
  t.Next();
  EXPECT_EQ(twice->AsFloat(), 8.0);
  EXPECT_EQ(t.FieldByName(u"score")->AsFloat(), 4.0);
  t.Close();
}

// Persistent fields are checked against the table at open: the type (a BCD
// field may stand over a floating column) and the size of a text.
TEST(PersistentFields, CheckedAgainstTheTableAtOpen) {
  TDatabaseFixture fx(false);
  CreatePeople(fx.Name(), u"typed");
  // One field class tried on one column. Size 0 leaves the field's default size alone; the name
  // column takes a string field of 20 but not one of 10.
  struct TCase {
    const char16_t* Name;
    std::function<TField*(TComponent*)> Make;
    int Size;
    bool Opens;
  };
  const TCase cases[] = {
      {u"id", [](TComponent* o) -> TField* { return new TIntegerField(o); }, 0, true},
      {u"score", [](TComponent* o) -> TField* { return new TFloatField(o); }, 0, true},
      {u"score", [](TComponent* o) -> TField* { return new TBCDField(o); }, 0, true},
      {u"born", [](TComponent* o) -> TField* { return new TDateField(o); }, 0, true},
      {u"name", [](TComponent* o) -> TField* { return new TStringField(o); }, 20, true},
      {u"name", [](TComponent* o) -> TField* { return new TStringField(o); }, 10, false},
      {u"id", [](TComponent* o) -> TField* { return new TStringField(o); }, 20, false},
      {u"score", [](TComponent* o) -> TField* { return new TIntegerField(o); }, 0, false},
  };
  for (const TCase& c : cases) {
    // A new table for each case, so a field bound in one case cannot affect the open of the next.
    TABSTable t;
    t.SetDatabaseName(fx.Name());
    t.SetTableName(u"typed");
    TField* f = c.Make(&t);
    f->SetFieldName(c.Name);
    if (c.Size) f->SetSize(c.Size);
    f->SetDataSet(&t);
    if (c.Opens) {
      EXPECT_NO_THROW(t.Open()) << UnicodeToUtf8(c.Name);
      EXPECT_TRUE(t.Active());
    } else {
      EXPECT_THROW(t.Open(), EDatabaseError) << UnicodeToUtf8(c.Name);
      // A refused open must leave the table closed, not half open.
      EXPECT_FALSE(t.Active());
    }
  }
}

}  // namespace
}  // namespace qd4
