// The client dataset: creation, navigation and editing, indexes, filters,
// Locate and Lookup, keys and ranges, master and detail, bookmarks, BLOBs,
// calculated fields, and the host's field list text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/FieldClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

std::string Msg(const Exception& e) { return UnicodeToUtf8(e.Message()); }

// Five records arrive in the ID order 3, 1, 5, 2, 4, so a view in arrival order differs from one
// sorted by ID or name. The expected lists in the tests are worked out from these rows; changing
// one means recomputing them.
struct ClientDataSetTest : ::testing::Test {
  // The expected "1,5" and "03.03.2024" depend on these settings. Declared before cds, the pin is
  // destroyed after it.
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TClientDataSet cds;

  // ID, NAME, GRP, AMOUNT, WHEN, NOTE (BLOB memo).
  void SetUp() override {
    cds.SetName(u"Orders");
    cds.FieldDefs()->Add(u"ID", ftInteger, 0, true);
    cds.FieldDefs()->Add(u"NAME", ftString, 12);
    cds.FieldDefs()->Add(u"GRP", ftInteger);
    cds.FieldDefs()->Add(u"AMOUNT", ftFloat);
    cds.FieldDefs()->Add(u"WHEN", ftDate);
    cds.FieldDefs()->Add(u"NOTE", ftMemo);
    cds.CreateDataSet();
    const struct {
      int Id;
      const char* Name;
      int Grp;
      double Amount;
      int Day;
    } rows[] = {{3, "pear", 2, 7.5, 3},
                {1, "Apple", 1, 10, 1},
                {5, "plum", 2, 0, 5},
                {2, "apricot", 1, -2.25, 2},
                {4, "Peach", 3, 99, 4}};
    for (const auto& r : rows) {
      cds.Append();
      cds.FieldByName(u"ID")->SetAsInteger(r.Id);
      cds.FieldByName(u"NAME")->SetAsString(U8(r.Name));
      cds.FieldByName(u"GRP")->SetAsInteger(r.Grp);
      // An Amount of 0 in the table means leave the field null. Just record 5 has it, and the NULL
      // filters and the Null() search find that record by it.
      if (r.Amount != 0) cds.FieldByName(u"AMOUNT")->SetAsFloat(r.Amount);
      cds.FieldByName(u"WHEN")->SetAsDateTime(EncodeDate(2024, 3, r.Day));
      cds.Post();
    }
    cds.First();
  }

  // Collects the IDs in the current view's order, with its index, filter and range applied, then
  // goes back to the record it started from. If that record is no longer in the view, or the view
  // was empty, the cursor is left at the end.
  std::vector<int> Ids() {
    std::vector<int> r;
    TBookmark b = cds.GetBookmark();
    for (cds.First(); !cds.Eof(); cds.Next()) r.push_back(cds.FieldByName(u"ID")->AsInteger());
    if (!b.empty() && cds.BookmarkValid(b)) cds.GotoBookmark(b);
    return r;
  }
  int Id() { return cds.FieldByName(u"ID")->AsInteger(); }
};

TEST_F(ClientDataSetTest, CreatesWalksAndKeepsTheOrderRecordsCameIn) {
  EXPECT_EQ(cds.RecordCount(), 5);
  EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 5, 2, 4}));
  cds.Last();
  EXPECT_EQ(cds.RecNo(), 5);
  cds.SetRecNo(2);
  EXPECT_EQ(Id(), 1);
  cds.Insert();  // before the current record
  EXPECT_EQ(cds.RecNo(), -1);
  cds.FieldByName(u"ID")->SetAsInteger(9);
  cds.Post();
  EXPECT_EQ(Ids(), (std::vector<int>{3, 9, 1, 5, 2, 4}));
  // Ids() put the cursor back on the new record 9, so that one goes and the record after it, ID 1,
  // becomes current.
  cds.Delete();
  EXPECT_EQ(Id(), 1);
  cds.Close();
  EXPECT_EQ(cds.RecordCount(), 0);
  try {
    cds.Open();  // closing dropped the data
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "Orders: Missing data provider or data packet");
  }
  // The field definitions outlive Close, so the dataset can be created again without adding them;
  // it starts with no records.
  cds.CreateDataSet();
  EXPECT_TRUE(cds.IsEmpty());
}

TEST_F(ClientDataSetTest, EditingChecksStatesAndValues) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    const char* Message;
  };
  const Case cases[] = {
      {"post in browse", [&] { cds.Post(); }, "Orders: Dataset not in edit or insert mode"},
      {"write in browse", [&] { cds.FieldByName(u"NAME")->SetAsString(u"x"); },
       "Orders: Dataset not in edit or insert mode"},
      {"required",
       [&] {
         cds.Append();
         cds.Post();
       },
       "Field 'ID' must have a value"},
      {"bad float",
       [&] {
         cds.Edit();
         cds.FieldByName(u"AMOUNT")->SetAsString(u"1.5.5");
       },
       "'1.5.5' is not a valid floating point value for field 'AMOUNT'"},
      {"blob in browse", [&] { cds.FieldByName(u"NOTE")->SetAsString(u"x"); },
       "Orders: Dataset not in edit or insert mode"},
      {"read only",
       [&] {
         cds.SetReadOnly(true);
         cds.Edit();
       },
       "Orders: Cannot modify a read-only dataset"},
  };
  for (const Case& c : cases) {
    try {
      c.Run();
      ADD_FAILURE() << c.Name;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Msg(e), c.Message) << c.Name;
    }
    // Each case must start in browse mode and writable: without the Cancel, the edit begun by "bad
    // float" would still be open when "blob in browse" expects its write to be refused.
    cds.Cancel();
    cds.SetReadOnly(false);
  }
  cds.First();
  cds.Edit();
  cds.FieldByName(u"AMOUNT")->SetAsString(u"1,5");  // the process settings' decimal comma
  // OldValue gives the stored amount of record 3 while the edit is open, although the field was
  // already written.
  EXPECT_EQ(cds.FieldByName(u"AMOUNT")->OldValue().AsDouble(), 7.5);
  cds.Post();
  EXPECT_EQ(cds.FieldByName(u"AMOUNT")->AsFloat(), 1.5);
  EXPECT_EQ(cds.FieldByName(u"WHEN")->AsString(), u"03.03.2024");
}

TEST_F(ClientDataSetTest, IndexesOrderTheView) {
  struct Case {
    const char* Name;
    std::function<void()> Choose;
    std::vector<int> Ids;
  };
  cds.AddIndex(u"BYNAME", u"NAME", ixCaseInsensitive);
  // The fourth argument names the fields that run downwards, here GRP but not ID: group 3 gives 4,
  // group 2 gives 3, 5 and group 1 gives 1, 2.
  cds.AddIndex(u"GRPDESC", u"GRP;ID", 0, u"GRP");
  cds.AddIndex(u"ALLDESC", u"ID", ixDescending);
  const Case cases[] = {
      {"fields", [&] { cds.SetIndexFieldNames(u"ID"); }, {1, 2, 3, 4, 5}},
      // The collation orders by letters first and by case only between equal words.
      {"case-sensitive names", [&] { cds.SetIndexFieldNames(u"NAME"); }, {1, 2, 4, 3, 5}},
      {"case-insensitive names", [&] { cds.SetIndexName(u"BYNAME"); }, {1, 2, 4, 3, 5}},
      {"descending group, ascending id", [&] { cds.SetIndexName(u"GRPDESC"); }, {4, 3, 5, 1, 2}},
      {"descending option", [&] { cds.SetIndexName(u"ALLDESC"); }, {5, 4, 3, 2, 1}},
      {"none", [&] { cds.SetIndexName(u""); }, {3, 1, 5, 2, 4}},
  };
  for (const Case& c : cases) {
    c.Choose();
    EXPECT_EQ(Ids(), c.Ids) << c.Name;
  }
  // A posted change of the key moves the record; the cursor stays on it.
  cds.SetIndexFieldNames(u"ID");
  // In ID order the first record is 1; its key becomes 10, so it moves from position 1 to position
  // 5.
  cds.First();
  cds.Edit();
  cds.FieldByName(u"ID")->SetAsInteger(10);
  cds.Post();
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(cds.RecNo(), 5);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4, 5, 10}));
  // Inserting goes to the key's place.
  cds.Insert();
  // Key 0 sorts before the lowest ID, 2, so the new record lands first although Insert was called
  // on the last one.
  cds.FieldByName(u"ID")->SetAsInteger(0);
  cds.Post();
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_THROW(cds.SetIndexFieldNames(u"NOPE"), EDatabaseError);
  EXPECT_EQ(cds.IndexFieldNames(), u"ID");  // the old choice stays
  EXPECT_THROW(cds.SetIndexName(u"MISSING"), EDatabaseError);
  EXPECT_THROW(cds.SetIndexFieldNames(u"NOTE"), EDatabaseError);  // a BLOB
}

TEST_F(ClientDataSetTest, FilterTextCases) {
  struct Case {
    const char16_t* Filter;
    TFilterOptions Options;
    std::vector<int> Ids;
  };
  // No index is active, so matching records are listed in arrival order. 'p*' matches pear and
  // plum; ignoring case adds Peach, and foNoPartialCompare takes the star as a plain character,
  // which no name has. LIKE '%p%' heeds case too: Apple matches by its small p, Peach does not.
  // AMOUNT = NULL works as IS NULL here, unlike in standard SQL.
  const Case cases[] = {
      {u"ID > 2", 0, {3, 5, 4}},
      {u"(ID > 2) AND NOT (GRP = 2)", 0, {4}},
      {u"GRP = 1 OR ID = 5", 0, {1, 5, 2}},
      {u"NAME = 'p*'", 0, {3, 5}},  // a partial compare
      {u"NAME = 'p*'", foCaseInsensitive, {3, 5, 4}},
      {u"NAME = 'p*'", foNoPartialCompare, {}},
      {u"NAME LIKE '%p%'", 0, {3, 1, 5, 2}},
      {u"UPPER(NAME) = 'APPLE'", 0, {1}},
      {u"AMOUNT IS NULL", 0, {5}},
      {u"AMOUNT = NULL", 0, {5}},
      {u"AMOUNT <> NULL", 0, {3, 1, 2, 4}},
      {u"AMOUNT < 0", 0, {2}},
      {u"AMOUNT >= 7.5", 0, {3, 1, 4}},
      {u"AMOUNT * 2 = 15", 0, {3}},
      {u"ID IN (1, 4, 7)", 0, {1, 4}},
      {u"ID NOT IN (1, 4)", 0, {3, 5, 2}},
      {u"WHEN >= '04.03.2024'", 0, {5, 4}},
      {u"DAY(WHEN) = 2", 0, {2}},
      {u"[NAME] = 'plum'", 0, {5}},
      {u"NAME + '!' = 'pear!'", 0, {3}},
      {u"", 0, {3, 1, 5, 2, 4}},
  };
  for (const Case& c : cases) {
    cds.SetFiltered(false);
    cds.SetFilterOptions(c.Options);
    cds.SetFilter(c.Filter);
    cds.SetFiltered(true);
    EXPECT_EQ(Ids(), c.Ids) << UnicodeToUtf8(c.Filter);
  }
  struct Bad {
    const char16_t* Filter;
    const char* Message;
  };
  const Bad bad[] = {
      {u"NOPE = 1", "Orders: Field 'NOPE' not found"},
      {u"NAME = 'x", "Unterminated string constant"},
      {u"ID < NULL", "NULL only allowed with '=' and '<>'"},
      {u"ID = 1 1", "Filter expression incorrectly terminated"},
      {u"(ID = 1", "')' expected but nothing found"},
      {u"ID = #", "Invalid filter expression character: '#'"},
      {u"FOO(ID) = 1", "Unknown function 'FOO' in filter expression"},
  };
  // A valid text goes in first so that the loop can show each failed SetFilter leaves it in place.
  // Filtering is still on, left so by the last case above.
  cds.SetFilter(u"ID = 1");
  for (const Bad& b : bad) {
    try {
      cds.SetFilter(b.Filter);
      ADD_FAILURE() << UnicodeToUtf8(b.Filter);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Msg(e), b.Message) << UnicodeToUtf8(b.Filter);
    }
    EXPECT_EQ(cds.Filter(), u"ID = 1");  // a bad text changes nothing
  }
}

TEST_F(ClientDataSetTest, FilterEventsAndFindRecord) {
  cds.SetOnFilterRecord(TFilterRecordEvent(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName(u"GRP")->AsInteger() != 2; }, nullptr));
  EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 5, 2, 4}));  // not filtered yet
  cds.SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 4}));
  cds.SetFilter(u"ID < 4");  // both apply
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  // While not filtered, FindFirst/FindNext go to the records that match.
  cds.SetFiltered(false);
  // Records must pass both the event and the text, which leaves 1 and 2. FindNext from 2 finds no
  // further match and returns false without moving.
  EXPECT_TRUE(cds.FindFirst());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(cds.FindNext());
  EXPECT_EQ(Id(), 2);
  EXPECT_FALSE(cds.FindNext());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(cds.FindLast());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(cds.FindPrior());
  EXPECT_EQ(Id(), 1);
  // A record posted outside the filter leaves the view.
  cds.SetFiltered(true);
  // The filtered view starts at record 1; posting it with GRP 2 makes the event refuse it, and
  // just record 2 is left.
  cds.First();
  cds.Edit();
  cds.FieldByName(u"GRP")->SetAsInteger(2);
  cds.Post();
  EXPECT_EQ(Ids(), (std::vector<int>{2}));
}

TEST_F(ClientDataSetTest, LocateCasesAndLookup) {
  struct Case {
    const char16_t* Fields;
    Variant Values;
    TLocateOptions Options;
    int Id;  // 0: not found
  };
  // Record 3 exists but in group 2, so GRP;ID = (1, 3) finds nothing: all fields must match in one
  // record. 'ap' finds apricot, and ignoring case finds Apple, which comes before apricot both in
  // arrival order and in the GRP;NAME index, so one expected ID serves both runs.
  const Case cases[] = {
      {u"ID", Variant(5), 0, 5},
      {u"ID", Variant(UnicodeString(u"2")), 0, 2},
      {u"NAME", Variant(UnicodeString(u"Peach")), 0, 4},
      {u"NAME", Variant(UnicodeString(u"peach")), 0, 0},
      {u"NAME", Variant(UnicodeString(u"peach")), loCaseInsensitive, 4},
      {u"NAME", Variant(UnicodeString(u"ap")), loPartialKey, 2},
      {u"NAME", Variant(UnicodeString(u"ap")), loPartialKey | loCaseInsensitive, 1},
      {u"GRP;NAME", VarArrayOf({Variant(2), Variant(UnicodeString(u"plum"))}), 0, 5},
      {u"GRP;ID", VarArrayOf({Variant(1), Variant(3)}), 0, 0},
      {u"AMOUNT", Null(), 0, 5},
      {u"WHEN", Variant::FromDate(EncodeDate(2024, 3, 4)), 0, 4},
  };
  for (bool indexed : {false, true}) {
    // The index answers the searches over its leading fields.
    cds.SetIndexFieldNames(indexed ? u"GRP;NAME" : u"");
    for (const Case& c : cases) {
      // Each search starts from record 3, which no case expects to find, so a hit shows as a move
      // and a miss as staying put.
      cds.Locate(u"ID", Variant(3), 0);
      const bool found = cds.Locate(c.Fields, c.Values, c.Options);
      EXPECT_EQ(found, c.Id != 0) << UnicodeToUtf8(c.Fields) << " indexed " << indexed;
      EXPECT_EQ(Id(), found ? c.Id : 3) << UnicodeToUtf8(c.Fields);  // not found: it stays
    }
  }
  cds.SetIndexFieldNames(u"");
  cds.First();
  EXPECT_EQ(cds.Lookup(u"ID", Variant(4), u"NAME").AsString(), u"Peach");
  // Several result fields come back as an array in the order named; one field gives the plain
  // value.
  const Variant both = cds.Lookup(u"ID", Variant(2), u"NAME;GRP");
  EXPECT_EQ(both.Array()->Items()[0].AsString(), u"apricot");
  EXPECT_EQ(both.Array()->Items()[1].AsInteger(), 1);
  EXPECT_TRUE(cds.Lookup(u"ID", Variant(42), u"NAME").IsNull());
  EXPECT_EQ(Id(), 3);  // Lookup never moves
  EXPECT_THROW(cds.Locate(u"ID", Variant(UnicodeString(u"abc")), 0), Exception);
}

TEST_F(ClientDataSetTest, KeysAndRanges) {
  EXPECT_THROW(cds.FindKey(std::vector<Variant>{Variant(1)}), EDatabaseError);  // "No index currently active"
  cds.SetIndexFieldNames(u"GRP;ID");
  EXPECT_TRUE(cds.FindKey(std::vector<Variant>{Variant(2), Variant(5)}));
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(cds.FindKey(std::vector<Variant>{Variant(2), Variant(4)}));
  EXPECT_EQ(Id(), 5);
  // There is no key (2, 4), so the first one after it, (2, 5), is taken.
  cds.FindNearest(std::vector<Variant>{Variant(2), Variant(4)});
  EXPECT_EQ(Id(), 5);
  cds.FindNearest(std::vector<Variant>{Variant(9)});
  EXPECT_EQ(Id(), 4);  // nothing at or after: the last record
  cds.SetKey();
  EXPECT_EQ(cds.State(), dsSetKey);
  cds.FieldByName(u"GRP")->SetAsInteger(1);
  EXPECT_THROW(cds.FieldByName(u"NAME")->SetAsString(u"x"), EDatabaseError);  // not in the index
  EXPECT_TRUE(cds.GotoKey());  // one field given: the leading field decides
  EXPECT_EQ(Id(), 1);

  // Both ends are included and given by GRP alone, so groups 1 and 2 are in whole.
  cds.SetRange(std::vector<Variant>{Variant(1)}, std::vector<Variant>{Variant(2)});
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 5}));
  int scrolls = 0;
  cds.SetAfterScroll(TDataSetNotifyEvent([&](TDataSet*) { ++scrolls; }, &scrolls));
  cds.Last();
  scrolls = 0;
  cds.ApplyRange();  // the same range again: nothing moves
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(Id(), 5);
  cds.SetRangeStart();
  cds.FieldByName(u"GRP")->SetAsInteger(2);
  // KeyExclusive belongs to the range end being edited, so it is set after SetRangeStart or
  // SetRangeEnd. Here the range is 2 <= GRP < 3, which leaves out record 4 in group 3.
  cds.SetKeyExclusive(false);
  cds.SetRangeEnd();
  cds.FieldByName(u"GRP")->SetAsInteger(3);
  cds.SetKeyExclusive(true);
  cds.ApplyRange();
  EXPECT_EQ(Ids(), (std::vector<int>{3, 5}));
  cds.CancelRange();
  EXPECT_EQ(Ids().size(), 5u);
  EXPECT_THROW(cds.KeyExclusive(), EDatabaseError);  // only while a key is edited
}

TEST_F(ClientDataSetTest, AMasterMovesItsDetail) {
  TClientDataSet lines;
  lines.FieldDefs()->Add(u"ORDERID", ftInteger);
  lines.FieldDefs()->Add(u"QTY", ftInteger);
  lines.CreateDataSet();
  // Lines of one order are not all adjacent here; the index on ORDERID groups them, and within an
  // order they keep arrival order: 30, 31, 32.
  for (auto [o, q] : {std::pair{1, 10}, {3, 30}, {1, 11}, {4, 40}, {3, 31}, {3, 32}})
    lines.AppendRecord(std::vector<Variant>{Variant(o), Variant(q)});
  TDataSource orders;
  orders.SetDataSet(&cds);
  lines.SetIndexFieldNames(u"ORDERID");
  lines.SetMasterFields(u"ID");
  lines.SetMasterSource(&orders);
  auto qtys = [&] {
    std::vector<int> r;
    for (lines.First(); !lines.Eof(); lines.Next()) r.push_back(lines.FieldByName(u"QTY")->AsInteger());
    return r;
  };
  struct Case {
    int OrderId;
    std::vector<int> Qtys;
  };
  // Order 5 has no lines and must give an empty view. Order 4 comes last, so the master stays on
  // it for the append that follows.
  for (const Case& c : {Case{3, {30, 31, 32}}, Case{1, {10, 11}}, Case{5, {}}, Case{4, {40}}}) {
    cds.Locate(u"ID", Variant(c.OrderId), 0);
    EXPECT_EQ(qtys(), c.Qtys) << c.OrderId;
  }
  // A new detail record takes the master's key.
  lines.Append();
  EXPECT_EQ(lines.FieldByName(u"ORDERID")->AsInteger(), 4);
  lines.FieldByName(u"QTY")->SetAsInteger(41);
  lines.Post();
  EXPECT_EQ(qtys(), (std::vector<int>{40, 41}));
  std::vector<TField*> master, detail;
  lines.GetDetailLinkFields(master, detail);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(detail[0]->FieldName(), u"ORDERID");
  // Without the master the detail shows everything.
  lines.SetMasterSource(nullptr);
  EXPECT_EQ(qtys().size(), 7u);
  // A master that is (through its own master) this detail closes a circle.
  TDataSource linesSource;
  linesSource.SetDataSet(&lines);
  // This link is accepted because lines has just lost its own master; with it in place, making
  // orders the master of lines would have each dataset drive the other.
  cds.SetMasterSource(&linesSource);
  try {
    lines.SetMasterSource(&orders);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "Circular datalinks are not allowed");
  }
  EXPECT_THROW(cds.SetMasterSource(&orders), EDatabaseError);  // itself
}

TEST_F(ClientDataSetTest, BookmarksFollowRecordsNotPositions) {
  cds.Locate(u"ID", Variant(5), 0);
  const TBookmark five = cds.GetBookmark();
  cds.SetIndexFieldNames(u"ID");  // the order changes, the bookmark still names record 5
  cds.First();
  cds.GotoBookmark(five);
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(cds.RecNo(), 5);
  cds.First();
  const TBookmark one = cds.GetBookmark();
  EXPECT_LT(cds.CompareBookmarks(one, five), 0);
  EXPECT_GT(cds.CompareBookmarks(five, one), 0);
  // An empty bookmark compares as greater than a set one, on either side.
  EXPECT_EQ(cds.CompareBookmarks(TBookmark(), five), 1);
  EXPECT_EQ(cds.CompareBookmarks(five, TBookmark()), -1);
  cds.SetFilter(u"ID < 5");
  cds.SetFiltered(true);
  // The bookmark is refused just while the filter hides its record; once filtering is off it works
  // again. Deleting the record ends it for good.
  EXPECT_FALSE(cds.BookmarkValid(five));  // filtered out
  EXPECT_THROW(cds.GotoBookmark(five), EDatabaseError);
  cds.SetFiltered(false);
  EXPECT_TRUE(cds.BookmarkValid(five));
  cds.GotoBookmark(five);
  cds.Delete();
  EXPECT_FALSE(cds.BookmarkValid(five));
  EXPECT_FALSE(cds.BookmarkValid(TBookmark{1, 2, 3}));
}

TEST_F(ClientDataSetTest, BlobsAreHeldUntilPostAndDroppedOnCancel) {
  TField* note = cds.FieldByName(u"NOTE");
  EXPECT_TRUE(note->IsNull());
  EXPECT_EQ(note->DisplayText(), u"(memo)");
  cds.Edit();
  note->SetAsString(U8("длинный текст"));
  EXPECT_EQ(note->AsString(), U8("длинный текст"));
  EXPECT_TRUE(cds.Modified());
  cds.Cancel();
  EXPECT_TRUE(note->IsNull());
  cds.Edit();
  TMemoryStream src;
  src.WriteBuffer("from a stream", 13);
  // Writing left the stream at its end, yet all 13 bytes must arrive, so the load takes the stream
  // from its start.
  static_cast<TBlobField*>(note)->LoadFromStream(src);
  cds.Post();
  EXPECT_EQ(note->AsString(), u"from a stream");
  EXPECT_EQ(note->DisplayText(), u"(MEMO)");
  EXPECT_EQ(static_cast<TBlobField*>(note)->BlobSize(), 13);
  cds.Edit();
  note->Clear();
  EXPECT_TRUE(note->IsNull());
  // The pending edit holds the cleared value; the stored text can still be read through OldValue
  // until Post.
  EXPECT_EQ(note->OldValue().AsString(), u"from a stream");
  cds.Post();
  EXPECT_TRUE(note->IsNull());
  EXPECT_THROW(note->CreateBlobStream(bmWrite), EDatabaseError);                      // browse
  EXPECT_THROW(cds.FieldByName(u"ID")->CreateBlobStream(bmRead), EInvalidOperation);  // not a BLOB
}

TEST_F(ClientDataSetTest, CalculatedFieldsAndPersistentFields) {
  TClientDataSet d;
  // Sets the name and kind before attaching the field to d, and returns it for further setting up.
  // Each field passed in is created with d as its owner.
  auto add = [&](TField* f, const char16_t* name, TFieldKind kind = fkData) {
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    f->SetDataSet(&d);
    return f;
  };
  add(new TIntegerField(&d), u"ID");
  add(new TFloatField(&d), u"PRICE");
  TField* withTax = add(new TFloatField(&d), u"WITHTAX", fkCalculated);
  TField* name = add(new TStringField(&d), u"NAME", fkLookup);
  // NAME is found by taking this record's ID, searching the ID of cds and reading NAME there: 4
  // gives Peach.
  name->SetLookupDataSet(&cds);
  name->SetKeyFields(u"ID");
  name->SetLookupKeyFields(u"ID");
  name->SetLookupResultField(u"NAME");
  d.SetOnCalcFields(TDataSetNotifyEvent(
      [](TDataSet* s) { s->FieldByName(u"WITHTAX")->SetAsFloat(s->FieldByName(u"PRICE")->AsFloat() * 1.2); }, nullptr));
  d.CreateDataSet();  // the definitions come from the persistent data fields
  // Two, because the calculated and the lookup field are not stored.
  EXPECT_EQ(d.FieldDefs()->Count(), 2);
  d.AppendRecord(std::vector<Variant>{Variant(4), Variant(10.0)});
  EXPECT_DOUBLE_EQ(withTax->AsFloat(), 12.0);
  EXPECT_EQ(name->AsString(), u"Peach");
  d.Edit();
  d.FieldByName(u"PRICE")->SetAsFloat(20);
  // The calculation runs again when PRICE is written, before Post: 20 * 1.2 = 24.
  EXPECT_DOUBLE_EQ(withTax->AsFloat(), 24.0);
  d.Cancel();
  // Locate reads a calculated field too.
  EXPECT_TRUE(d.Locate(u"WITHTAX", Variant(12.0), 0));
}

TEST(ClientDataSetFieldList, TheHostsFieldListText) {
  struct Case {
    const char16_t* Text;
    std::vector<std::pair<TFieldType, int>> Fields;
    const char16_t* Error;  // the field named by the error, or nullptr
  };
  // The letter gives the type, in either case, and spaces around names and letters are dropped. Of
  // these types C alone carries a size here: "NAME,C,50" is a ftString of 50.
  const Case cases[] = {
      {u"ID,I;NAME,C,50", {{ftInteger, 0}, {ftString, 50}}, nullptr},
      {u" A , i ; B,b;C,L;D,d;E,F",
       {{ftInteger, 0}, {ftBlob, 0}, {ftBoolean, 0}, {ftDateTime, 0}, {ftFloat, 0}},
       nullptr},
      {u"ID,I;NAME,C,50;", {}, u""},  // a trailing ";" makes an empty item
      {u"X,Q", {}, u"X"},
  };
  for (const Case& c : cases) {
    TFieldDefs defs;
    // nullptr marks a text that must parse; an empty Error is still an expected failure, for the
    // nameless item after the trailing semicolon.
    if (c.Error) {
      try {
        AddFieldDefsFromText(defs, c.Text);
        ADD_FAILURE() << UnicodeToUtf8(c.Text);
      } catch (const EFieldListError& e) {
        EXPECT_EQ(e.FieldName(), c.Error);
        EXPECT_EQ(e.Message(), U8("Не указан тип данных ") + c.Error);
      }
      continue;
    }
    AddFieldDefsFromText(defs, c.Text);
    ASSERT_EQ(defs.Count(), int(c.Fields.size())) << UnicodeToUtf8(c.Text);
    for (size_t i = 0; i < c.Fields.size(); ++i) {
      EXPECT_EQ(defs[int(i)]->DataType(), c.Fields[i].first);
      EXPECT_EQ(defs[int(i)]->Size(), c.Fields[i].second);
    }
  }
  TFieldDefs defs;
  EXPECT_THROW(AddFieldDefsFromText(defs, u"N,C,abc"), EConvertError);
}

TEST_F(ClientDataSetTest, EmptyDataSetKeepsItOpen) {
  cds.EmptyDataSet();
  // Unlike Close, which leaves no records to reopen, this keeps the dataset active, and
  // AppendRecord works without CreateDataSet.
  EXPECT_TRUE(cds.Active());
  EXPECT_TRUE(cds.IsEmpty());
  EXPECT_TRUE(cds.Bof() && cds.Eof());
  // One value fills ID, the one required field; the others stay null and the post is accepted.
  cds.AppendRecord(std::vector<Variant>{Variant(1)});
  EXPECT_EQ(cds.RecordCount(), 1);
}

}  // namespace
}  // namespace qd4
