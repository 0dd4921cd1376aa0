// The dataset base over the vector-backed test dataset: navigation through
// the buffer ring, editing with its state checks, events in order, error
// events, bookmarks, filters, calculated and lookup fields, controls and
// master links.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/tests/VectorDataSet.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

using test::TVectorDataSet;

// Brings the UTF-16 message to UTF-8, so that tests can compare it with plain literals.
std::string Msg(const Exception& e) { return UnicodeToUtf8(e.Message()); }

// A link showing Rows records, as a grid does.
class TGridLink : public TDataLink {
 public:
  // The buffer count is what makes the dataset keep several records at hand: a link with 3 rows
  // gives the dataset 3 buffers.
  explicit TGridLink(int Rows) { SetBufferCount(Rows); }
  int Changes = 0;
  int Scrolls = 0;
  int Actives = 0;

 protected:
  // These overrides only count and do not touch the dataset, so they cannot disturb the order of
  // what is being tested.
  void DataSetChanged() override { ++Changes; }
  void DataSetScrolled(int) override { ++Scrolls; }
  void ActiveChanged() override { ++Actives; }
};

// An open dataset with IDs 1 to 5 and names n1 to n5, standing on the first record. The pin is
// declared first and so outlives the dataset.
struct DataSetTest : ::testing::Test {
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TVectorDataSet ds;

  void SetUp() override {
    // The component name appears in error messages as the prefix "People: ", which the tests
    // compare literally.
    ds.SetName(u"People");
    // The last argument makes ID required; a new record without it cannot be posted.
    ds.FieldDefs()->Add(u"ID", ftInteger, 0, true);
    ds.FieldDefs()->Add(u"NAME", ftString, 10);
    ds.Open();
    // The name is built from a single digit, so 3 gives "n3"; this form works up to 9.
    for (int i = 1; i <= 5; ++i) ds.AddRow({Variant(i), Variant(UnicodeString(u"n") + char16_t(u'0' + i))});
    ds.First();
  }

  // Looks the field up on each call. A pointer kept across a Close would dangle, because the
  // default fields are freed with the cursor.
  int Id() { return ds.FieldByName(u"ID")->AsInteger(); }

  // Collects the IDs in the order shown and leaves the dataset at Eof on the last record, so a
  // test has to move again before it relies on a position.
  std::vector<int> Walk() {
    std::vector<int> r;
    ds.First();
    while (!ds.Eof()) {
      r.push_back(Id());
      ds.Next();
    }
    return r;
  }
};

TEST_F(DataSetTest, OpensOnTheFirstRecordAndClosesToInactive) {
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldByName(u"id")->FieldNo(), 1);  // names ignore case; numbers count from 1
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(ds.Bof());
  ds.Close();
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
  // The rows outlive the close, and opening creates new default fields for them.
  ds.Open();
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds.RecordCount(), 5);
}

// Each move starts with First or Last, so no case depends on where the one before it ended.
TEST_F(DataSetTest, NavigationCases) {
  struct Case {
    const char* Name;
    std::function<void(TDataSet&)> Move;
    int Id;
    // First and Last set their flag at once. Otherwise a flag appears when a step finds no record,
    // and the current record stays: Next on record 5 leaves ID 5 with Eof set.
    bool Bof, Eof;
  };
  const Case cases[] = {
      {"first", [](TDataSet& d) { d.First(); }, 1, true, false},
      {"last", [](TDataSet& d) { d.Last(); }, 5, false, true},
      {"next",
       [](TDataSet& d) {
         d.First();
         d.Next();
       },
       2, false, false},
      {"prior at first",
       [](TDataSet& d) {
         d.First();
         d.Prior();
       },
       1, true, false},
      {"next past last",
       [](TDataSet& d) {
         d.Last();
         d.Next();
       },
       5, false, true},
      {"moveby 3",
       [](TDataSet& d) {
         d.First();
         d.MoveBy(3);
       },
       4, false, false},
      {"moveby -2 from last",
       [](TDataSet& d) {
         d.Last();
         d.MoveBy(-2);
       },
       3, false, false},
      {"moveby beyond",
       [](TDataSet& d) {
         d.First();
         d.MoveBy(10);
       },
       5, false, true},
  };
  for (const Case& c : cases) {
    c.Move(ds);
    EXPECT_EQ(Id(), c.Id) << c.Name;
    EXPECT_EQ(ds.Bof(), c.Bof) << c.Name;
    EXPECT_EQ(ds.Eof(), c.Eof) << c.Name;
  }
  ds.First();
  // From the first of five records only four of the ten steps are possible, so the result is 4 and
  // the dataset stands on ID 5; the way back gives -4.
  EXPECT_EQ(ds.MoveBy(10), 4);  // how far it really moved
  EXPECT_EQ(ds.MoveBy(-10), -4);
}

// With 3 buffers over 5 records, First shows 1, 2, 3 with row 0 active, and MoveBy(2) goes to row
// 2 with no scrolling. The Next after it needs record 4, so the rows become 2, 3, 4 and the active
// row stays 2.
TEST_F(DataSetTest, TheBufferRingScrollsForAGridOfThreeRows) {
  // The source and the link are locals while the dataset belongs to the fixture, so on leaving the
  // test the link goes first, then the source, then the dataset.
  TDataSource src;
  src.SetDataSet(&ds);
  TGridLink grid(3);
  grid.SetDataSource(&src);
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(ds.BufferCount(), 3);
  ds.First();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  ds.MoveBy(2);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  ds.Next();  // past the buffers: the ring shifts, the link keeps its last row
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  ds.Last();
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(grid.RecordCount(), 3);
  ds.MoveBy(-4);
  EXPECT_EQ(Id(), 1);
  EXPECT_FALSE(ds.Bof());  // set only by a move that finds no record before
  // The dataset already stands on record 1, so this step changes only the flag.
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5}));
  // Only the fact that scrolling was reported is checked, not how often.
  EXPECT_GT(grid.Scrolls, 0);
}

// A step tells a descendant's DataEvent everything even without data sources
// (events a dataset without sources skips itself), and a step out of an edit
// posts it first.
TEST(DataSetSteps, ADescendantHearsEveryStepAndAnEditIsPostedFirst) {
  struct THearing : TVectorDataSet {
    std::vector<TDataEvent> Heard;
    void DataEvent(TDataEvent Event, intptr_t Info) override {
      // Logged before the base handles the event, so events raised during that handling come after
      // the one that caused them.
      Heard.push_back(Event);
      TVectorDataSet::DataEvent(Event, Info);
    }
  };
  THearing ds;
  ds.FieldDefs()->Add(u"ID", ftInteger, 0, true);
  ds.Open();
  for (int i = 1; i <= 3; ++i) ds.AddRow({Variant(i)});
  ds.First();
  TField* id = ds.FieldByName(u"ID");
  // Opening, adding rows and First have raised events of their own, which are dropped here.
  ds.Heard.clear();
  ds.Next();
  // A plain step first asks for browse mode and then reports the scroll.
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll}));
  EXPECT_EQ(id->AsInteger(), 2);
  ds.Edit();
  // The write marks the record as modified, which is what makes the next step post it; an edit
  // without changes would be cancelled instead.
  id->SetAsInteger(20);
  ds.Heard.clear();
  ds.Next();
  // The scroll comes last because the record has to be posted, and the state back to browse,
  // before the dataset moves on.
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deCheckBrowseMode, deUpdateRecord, deUpdateRecord, deCheckBrowseMode,
                                               deUpdateState, deDataSetChange, deDataSetScroll}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(id->AsInteger(), 3);
  // Going back shows that the value 20 was really stored by the step.
  ds.Prior();
  EXPECT_EQ(id->AsInteger(), 20);
  ds.Next();
  ds.Heard.clear();
  // The dataset is on the last of three records: no record is passed, yet Eof is set and a scroll
  // is still reported.
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll}));
}

TEST_F(DataSetTest, EditPostCancelInsertAppendDelete) {
  ds.Next();
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName(u"NAME")->SetAsString(u"two");
  EXPECT_TRUE(ds.Modified());
  // While the edit is open, the value from before it can still be read.
  EXPECT_EQ(ds.FieldByName(u"NAME")->OldValue().AsString(), u"n2");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"two");

  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"gone");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"two");

  ds.Insert();  // before the current record
  // A record that is not posted yet has no number.
  EXPECT_EQ(ds.RecNo(), -1);
  ds.FieldByName(u"ID")->SetAsInteger(10);
  // NAME is left null, which is allowed because only ID is required.
  ds.Post();
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 10, 2, 3, 4, 5}));

  ds.Append();
  ds.FieldByName(u"ID")->SetAsInteger(20);
  ds.Post();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 10, 2, 3, 4, 5, 20}));

  // First and Next lead to the inserted record 10, second in order. Once it is deleted, record 2
  // takes its place.
  ds.First();
  ds.Next();
  ds.Delete();
  EXPECT_EQ(Id(), 2);  // the next record becomes current
  // This is the appended record 20. With both additions gone, the walk gives the same five IDs as
  // at the start.
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Id(), 5);  // the last one: the one before
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DataSetTest, StateErrorsCarryTheComponentName) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    // Errors about the dataset's state or a field it does not have start with the component's
    // name. The two about a field's value name the field instead and carry no prefix.
    const char* Message;
  };
  const Case cases[] = {
      {"post in browse", [&] { ds.Post(); }, "People: Dataset not in edit or insert mode"},
      {"write in browse", [&] { ds.FieldByName(u"ID")->SetAsInteger(7); },
       "People: Dataset not in edit or insert mode"},
      {"unknown field", [&] { ds.FieldByName(u"NOPE"); }, "People: Field 'NOPE' not found"},
      {"required field",
       [&] {
         // Append leaves ID null, so the post is refused and the dataset stays in insert mode
         // until the Cancel in the loop.
         ds.Append();
         ds.Post();
       },
       "Field 'ID' must have a value"},
      {"bad integer text",
       [&] {
         ds.Edit();
         ds.FieldByName(u"ID")->SetAsString(u"1a");
       },
       "'1a' is not a valid integer value for field 'ID'"},
  };
  for (const Case& c : cases) {
    try {
      c.Run();
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Msg(e), c.Message) << c.Name;
    }
    // Brings back browse mode for the next case, as some cases stop in the middle of an edit or
    // insert. In browse mode it must do nothing.
    ds.Cancel();
  }
  ds.Close();
  EXPECT_THROW(ds.Next(), EDatabaseError);  // closed
  ds.Open();
  ds.ReadOnlyData = true;
  try {
    ds.Edit();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "People: Cannot modify a read-only dataset");
  }
}

// The handlers are set on a dataset that is already open, so the log starts with the first case.
// The names are compared as whole lists: an extra event fails the case just as a lost or misplaced
// one does.
TEST_F(DataSetTest, EventsComeInThePlatformsOrder) {
  std::vector<std::string> log;
  // Builds a handler that writes its own name to the log. The name is captured as a pointer, which
  // is fine for the string literals passed here.
  auto ev = [&](const char* name) {
    return TDataSetNotifyEvent([&log, name](TDataSet*) { log.push_back(name); }, &log);
  };
  ds.SetBeforeOpen(ev("BeforeOpen"));
  ds.SetAfterOpen(ev("AfterOpen"));
  ds.SetBeforeClose(ev("BeforeClose"));
  ds.SetAfterClose(ev("AfterClose"));
  ds.SetBeforeInsert(ev("BeforeInsert"));
  ds.SetAfterInsert(ev("AfterInsert"));
  ds.SetBeforeEdit(ev("BeforeEdit"));
  ds.SetAfterEdit(ev("AfterEdit"));
  ds.SetBeforePost(ev("BeforePost"));
  ds.SetAfterPost(ev("AfterPost"));
  ds.SetBeforeCancel(ev("BeforeCancel"));
  ds.SetAfterCancel(ev("AfterCancel"));
  ds.SetBeforeDelete(ev("BeforeDelete"));
  ds.SetAfterDelete(ev("AfterDelete"));
  ds.SetBeforeScroll(ev("BeforeScroll"));
  ds.SetAfterScroll(ev("AfterScroll"));
  ds.SetBeforeRefresh(ev("BeforeRefresh"));
  ds.SetAfterRefresh(ev("AfterRefresh"));
  ds.SetOnNewRecord(TDataSetNotifyEvent(
      [&](TDataSet* d) {
        log.push_back("OnNewRecord");
        // The value also fills the required ID, so the last case can post its new record without
        // writing anything.
        d->FieldByName(u"ID")->SetAsInteger(99);  // defaults written here do not count as changes
      },
      &log));
  // The cases run as one sequence and cannot be reordered: "open" needs the close before it,
  // "post" finishes the edit of the case before, and "cancel insert" ends the insert.
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"close", [&] { ds.Close(); }, {"BeforeClose", "AfterClose"}},
      {"open", [&] { ds.Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"next", [&] { ds.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"edit", [&] { ds.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"post",
       [&] {
         ds.FieldByName(u"NAME")->SetAsString(u"x");
         ds.Post();
       },
       {"BeforePost", "AfterPost"}},
      {"insert", [&] { ds.Insert(); }, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"cancel insert",
       [&] {
         // OnNewRecord has already written 99 to ID, and still the record does not count as
         // modified.
         EXPECT_FALSE(ds.Modified());
         ds.Cancel();
       },
       {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}},
      {"edit and cancel",
       [&] {
         // Cancelling an edit stays on the same record, so there are no scroll events; cancelling
         // an insert goes back to another record and has them.
         ds.Edit();
         ds.Cancel();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
      {"unmodified edit, then scroll",
       [&] {
         // Nothing was written, so the step cancels the edit instead of posting it, and the cancel
         // events come before the scroll.
         ds.Edit();
         ds.Next();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {"delete", [&] { ds.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", [&] { ds.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"append and post",
       [&] {
         // An explicit Post stores the new record even though only defaults were written to it.
         ds.Append();
         ds.Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
  };
  for (const Case& c : cases) {
    log.clear();
    c.Run();
    EXPECT_EQ(log, c.Events) << c.Name;
  }
}

TEST_F(DataSetTest, PostErrorEventsRetryAbortOrFail) {
  int calls = 0;
  // The handler reads this variable each time it is called, so the test can change the reaction
  // without setting a new handler.
  TDataAction answer = daRetry;
  ds.SetOnPostError(TDataSetErrorEvent(
      [&](TDataSet*, EDatabaseError& e, TDataAction& a) {
        ++calls;
        EXPECT_EQ(Msg(e), "People: Post failed");
        a = answer;
      },
      &calls));
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"r");
  // The number of posts still to fail. The first two attempts fail and call the handler, which
  // asks for a retry; the third succeeds, hence 2 calls from one Post.
  ds.FailPosts = 2;
  ds.Post();  // retried twice, then it goes through
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"r");

  answer = daAbort;
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"a");
  ds.FailPosts = 1;
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsEdit);  // the edit stays
  answer = daFail;
  // The abort left the dataset in its edit, so Post can be called again without a new Edit.
  ds.FailPosts = 1;
  EXPECT_THROW(ds.Post(), EDatabaseError);
  ds.Cancel();
}

TEST_F(DataSetTest, BookmarksReturnAndStayValidUntilTheRecordGoes) {
  // Two steps from ID 1 lead to ID 3, the record the bookmark stands for.
  ds.MoveBy(2);
  TBookmark b = ds.GetBookmark();
  ASSERT_EQ(b.size(), 4u);
  ds.Last();
  ds.GotoBookmark(b);
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds.BookmarkValid(b));
  // The comma makes Last run before the bookmark is taken, so this one stands for ID 5.
  TBookmark last = (ds.Last(), ds.GetBookmark());
  // Negative because record 3 comes before record 5; two empty bookmarks compare as equal.
  EXPECT_LT(ds.CompareBookmarks(b, last), 0);
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
  ds.FreeBookmark(b);  // a value: nothing to release
  // The bookmark still works after FreeBookmark, and the record it leads to is then deleted.
  ds.GotoBookmark(b);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);  // "Record not found"
  ds.First();
  try {
    // Two bytes instead of four is an error of form, reported differently from a well-formed
    // bookmark whose record is gone.
    ds.GotoBookmark(TBookmark{1, 2});
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "People: Invalid bookmark");
  }
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().empty());  // a new record has none
  ds.Cancel();
}

TEST_F(DataSetTest, OnFilterRecordHidesRecordsWhileFiltered) {
  // During filtering the fields read the record being tested, so the handler can use them as
  // usual. For ID 4 the remainder is 0 and the record is hidden.
  ds.SetOnFilterRecord(TFilterRecordEvent(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName(u"ID")->AsInteger() % 2 == 1; }, nullptr));
  ds.SetFiltered(true);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 5}));
  // The handler stays set; turning Filtered off is enough to bring the hidden records back.
  ds.SetFiltered(false);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DataSetTest, CalculatedAndLookupFields) {
  // Declared before the dataset that looks things up in it, so it is destroyed after it.
  TVectorDataSet towns;
  towns.FieldDefs()->Add(u"CODE", ftInteger);
  towns.FieldDefs()->Add(u"TOWN", ftString, 12);
  towns.Open();
  towns.AddRow({Variant(1), Variant(U8("Тверь"))});
  towns.AddRow({Variant(3), Variant(U8("Омск"))});

  TVectorDataSet d;
  d.FieldDefs()->Add(u"ID", ftInteger);
  d.FieldDefs()->Add(u"TOWNID", ftInteger);
  // Fields made by hand switch the default ones off, so the plain data fields have to be made here
  // as well. They are owned by the dataset, which frees them.
  for (const char16_t* n : {u"ID", u"TOWNID"}) {
    auto* f = new TIntegerField(&d);
    f->SetFieldName(n);
    f->SetDataSet(&d);
  }
  auto* twice = new TIntegerField(&d);
  twice->SetFieldName(u"TWICE");
  // A calculated field has no definition behind it, which is why its field number is -1 below.
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&d);
  auto* town = new TStringField(&d);
  town->SetFieldName(u"TOWN");
  town->SetSize(12);
  town->SetFieldKind(fkLookup);
  town->SetLookupDataSet(&towns);
  // The value of TOWNID is searched for in CODE of the other dataset, and TOWN of the record found
  // becomes the value: TOWNID 3 gives the second town. Without a match the field is null.
  town->SetKeyFields(u"TOWNID");
  town->SetLookupKeyFields(u"CODE");
  town->SetLookupResultField(u"TOWN");
  town->SetDataSet(&d);
  int calcs = 0;
  d.SetOnCalcFields(TDataSetNotifyEvent(
      [&](TDataSet* s) {
        ++calcs;
        s->FieldByName(u"TWICE")->SetAsInteger(s->FieldByName(u"ID")->AsInteger() * 2);
      },
      &calcs));
  d.Open();
  EXPECT_FALSE(d.DefaultFields());
  // The row lists only the two data fields, ID and TOWNID; the other two are computed.
  d.AddRow({Variant(5), Variant(3)});
  d.AddRow({Variant(7), Variant(2)});
  d.First();
  EXPECT_EQ(d.FieldByName(u"TWICE")->AsInteger(), 10);
  EXPECT_EQ(d.FieldByName(u"TOWN")->AsString(), U8("Омск"));
  EXPECT_EQ(twice->FieldNo(), -1);
  d.Next();
  EXPECT_TRUE(d.FieldByName(u"TOWN")->IsNull());  // no town 2
  // A change of a data field computes them again while editing.
  d.Edit();
  // Opening and moving compute the fields too, so the count starts again just before the write
  // under test.
  calcs = 0;
  // ID goes from 7 to 8, the handler runs once, and TWICE becomes 16 before any Post.
  d.FieldByName(u"ID")->SetAsInteger(8);
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(d.FieldByName(u"TWICE")->AsInteger(), 16);
  d.FieldByName(u"TOWNID")->SetAsInteger(1);
  EXPECT_EQ(d.FieldByName(u"TOWN")->AsString(), U8("Тверь"));
  d.Post();
  // Calculated fields are written only while they are computed.
  EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError);
  // Several names separated by semicolons give an array in the order of the names, so item 1 is
  // TWICE, twice the posted ID of 8.
  EXPECT_EQ(d.FieldValues(u"ID;TWICE").Array()->Items()[1].AsInteger(), 16);
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabled) {
  TDataSource src;
  int changes = 0, states = 0;
  src.SetOnDataChange(TDataChangeEvent([&](TObject*, TField*) { ++changes; }, &changes));
  src.SetOnStateChange(TNotifyEvent([&](TObject*) { ++states; }, &states));
  src.SetDataSet(&ds);
  // Connecting the source to the dataset may raise events by itself, so the counts start from
  // here.
  changes = states = 0;
  ds.DisableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.Next();
  ds.Last();
  ds.Edit();
  ds.Cancel();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(states, 0);  // the source keeps its state until the controls come back
  // Two moves, an edit and a cancel come down to one data change.
  ds.EnableControls();
  EXPECT_EQ(changes, 1);
  // With the controls enabled again, a single step is reported at once.
  ds.Prior();
  EXPECT_EQ(changes, 2);
  ds.DisableControls();
  ds.Close();
  ds.EnableControls();
  EXPECT_EQ(states, 1);  // closed meanwhile: the state comes, no data change
  EXPECT_EQ(changes, 2);
}

TEST_F(DataSetTest, AMasterLinkFollowsTheMasterAndRefusesACircle) {
  TDataSource masterSource;
  masterSource.SetDataSet(&ds);
  TVectorDataSet detail;
  detail.FieldDefs()->Add(u"PID", ftInteger);
  detail.Open();
  // Two rows for master 1, one for 2, three for 3 and none for 4, which are the counts expected
  // below.
  for (int p : {1, 1, 2, 3, 3, 3}) detail.AddRow({Variant(p)});
  TMasterDataLink link(&detail);
  int current = -1;
  // The detail shows the records of the master's current ID.
  detail.SetOnFilterRecord(TFilterRecordEvent(
      [&](TDataSet* d, bool& accept) { accept = d->FieldByName(u"PID")->AsInteger() == current; }, nullptr));
  detail.SetFiltered(true);
  int changes = 0, disables = 0;
  link.SetOnMasterChange(TNotifyEvent(
      [&](TObject*) {
        // The ID is stored before the detail is moved, because First runs the filter, and the
        // filter compares with this value.
        ++changes;
        current = ds.FieldByName(u"ID")->AsInteger();
        detail.First();
      },
      &link));
  link.SetOnMasterDisable(TNotifyEvent([&](TObject*) { ++disables; }, &link));
  link.SetFieldNames(u"ID");
  link.SetDataSource(&masterSource);
  // Counts by walking, so it sees only what the filter accepts, and it leaves the detail at its
  // end.
  auto count = [&] {
    int n = 0;
    for (detail.First(); !detail.Eof(); detail.Next()) ++n;
    return n;
  };
  struct Case {
    int MasterId, Rows;
  };
  for (Case c : {Case{1, 2}, Case{2, 1}, Case{3, 3}, Case{4, 0}}) {
    ds.First();
    // The IDs run from 1 without gaps, so MasterId - 1 steps from the first record reach it: 4
    // takes three steps.
    ds.MoveBy(c.MasterId - 1);
    EXPECT_EQ(current, c.MasterId);
    EXPECT_EQ(count(), c.Rows) << c.MasterId;
  }
  // A lower bound only, since each case moves the master twice, with First and MoveBy, and either
  // move may be reported.
  EXPECT_GE(changes, 4);
  // A change of a master field moves the detail too.
  ds.First();
  ds.Edit();
  // The new value reaches the detail while the master is still being edited; no Post is needed.
  ds.FieldByName(u"ID")->SetAsInteger(3);
  EXPECT_EQ(current, 3);
  ds.Cancel();
  disables = 0;
  ds.Close();
  EXPECT_EQ(disables, 1);

  // A source whose dataset is already this source's detail closes a circle.
  struct TDetail : TVectorDataSet {
    TDataSource* Master = nullptr;
    // This is how a dataset tells which source it depends on. With Master set to masterSource,
    // giving masterSource this dataset would make it depend on itself.
    TDataSource* GetDataSource() const override { return Master; }
  } d2;
  TDataSource s2;
  s2.SetDataSet(&d2);
  d2.Master = &masterSource;
  EXPECT_TRUE(masterSource.IsLinkedTo(&d2));
  EXPECT_THROW(masterSource.SetDataSet(&d2), EDatabaseError);
}

// Logs each component its owner tells it of, but itself (a component is
// told of while it is made and freed, so by address only).
class TComponentLog : public TComponent {
 public:
  using TEntry = std::pair<char, const void*>;
  // The base constructor runs before FLog is bound. Virtual calls made during it go to the base
  // class, so Notification here cannot use the reference too early.
  TComponentLog(TComponent* AOwner, std::vector<TEntry>& Log) : TComponent(AOwner), FLog(Log) {}
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (AComponent != this) FLog.emplace_back(Operation == opInsert ? '+' : '-', AComponent);
  }

 private:
  // Refers to the test's own log and does not own it.
  std::vector<TEntry>& FLog;
};

// Default fields pass each other's notifications by, but every other
// component of the dataset, and one a default field owns, hears them all.
TEST(DataSetFields, OtherComponentsHearDefaultFieldsComeAndGo) {
  using TLog = std::vector<TComponentLog::TEntry>;
  TVectorDataSet d;
  d.FieldDefs()->Add(u"ID", ftInteger);
  d.FieldDefs()->Add(u"NAME", ftString, 10);
  TLog log, childLog;
  // Owned by the dataset and present in both rounds, it is the one component left when the fields
  // are gone.
  new TComponentLog(&d, log);
  // The second round shows that reopening makes new fields and reports them in the same way.
  for (int round = 0; round < 2; ++round) {
    log.clear();
    childLog.clear();
    d.Open();
    const TField* id = d.FieldByName(u"ID");
    const TField* name = d.FieldByName(u"NAME");
    EXPECT_EQ(log, (TLog{{'+', id}, {'+', name}}));
    // Created when both fields already exist, so it hears of neither being added. Closing frees
    // NAME first, which it hears; then ID goes and takes this log with it, so no entry for ID
    // follows.
    new TComponentLog(d.FieldByName(u"ID"), childLog);
    d.Close();
    // The fields are freed by now and in reverse order. Only their addresses are compared, never
    // what they point to.
    EXPECT_EQ(log, (TLog{{'+', id}, {'+', name}, {'-', name}, {'-', id}}));
    EXPECT_EQ(childLog, (TLog{{'-', name}}));
    EXPECT_EQ(d.ComponentCount(), 1);
  }
}

// Fields bind to their definitions by name whatever their order, with
// hidden definitions between them.
TEST(DataSetFields, FieldsBindByNameInAnyOrder) {
  auto defs = [](TVectorDataSet& d) {
    d.FieldDefs()->Add(u"A", ftInteger);
    d.FieldDefs()->Add(u"B", ftString, 8);
    d.FieldDefs()->Add(u"C", ftInteger);
    // Items counts from 0, so this hides C, while field numbers count from 1 and C is number 3.
    d.FieldDefs()->Items(2)->SetAttributes(faHiddenCol);
    d.FieldDefs()->Add(u"D", ftInteger);
  };
  TVectorDataSet byDefault;
  defs(byDefault);
  byDefault.Open();
  // The hidden definition gets no default field, but it keeps its number, so D stays 4 and does
  // not become 3.
  ASSERT_EQ(byDefault.FieldCount(), 3);
  EXPECT_EQ(byDefault.FieldByName(u"A")->FieldNo(), 1);
  EXPECT_EQ(byDefault.FieldByName(u"B")->FieldNo(), 2);
  EXPECT_EQ(byDefault.FieldByName(u"D")->FieldNo(), 4);
  // One value for each field there is, in field order: the 4 belongs to D, as C has no field.
  byDefault.AddRow({Variant(1), Variant(u"one"), Variant(4)});
  byDefault.First();
  EXPECT_EQ(byDefault.FieldByName(u"D")->AsInteger(), 4);

  TVectorDataSet persistent;
  defs(persistent);
  for (const char16_t* n : {u"D", u"b", u"A", u"C"}) {
    // The cast gives both branches a common type; the two field classes do not convert to each
    // other.
    TField* f = n[0] == u'b' ? static_cast<TField*>(new TStringField(&persistent)) : new TIntegerField(&persistent);
    if (n[0] == u'b') f->SetSize(8);
    f->SetFieldName(n);
    f->SetDataSet(&persistent);
  }
  persistent.Open();
  // D was created first and still has number 4: the number follows the definition. The field named
  // "b" finds B, and C gets its field although it is hidden, because it was asked for by name.
  EXPECT_EQ(persistent.FieldByName(u"D")->FieldNo(), 4);
  EXPECT_EQ(persistent.FieldByName(u"B")->FieldNo(), 2);
  EXPECT_EQ(persistent.FieldByName(u"A")->FieldNo(), 1);
  EXPECT_EQ(persistent.FieldByName(u"C")->FieldNo(), 3);
  // The values follow the order in which the fields were added, D, b, A, C, and not that of the
  // definitions. Reading them back by name shows that each reached its own column.
  persistent.AddRow({Variant(4), Variant(u"two"), Variant(1), Variant(3)});
  persistent.First();
  EXPECT_EQ(persistent.FieldByName(u"A")->AsInteger(), 1);
  EXPECT_EQ(persistent.FieldByName(u"B")->AsString(), u"two");
  EXPECT_EQ(persistent.FieldByName(u"C")->AsInteger(), 3);
  EXPECT_EQ(persistent.FieldByName(u"D")->AsInteger(), 4);
}

}  // namespace
}  // namespace qd4
