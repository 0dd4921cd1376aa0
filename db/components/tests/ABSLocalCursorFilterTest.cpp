// Filters, Locate and record-match conditions of the local cursor over a
// memory table and a disk table, through the SQL layer's expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSException.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/ABSUnlistEngine.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

// Checks filters, Locate and record conditions against twelve rows whose values can be worked out
// from the id, so the expected lists can be checked by hand. SetUp makes the table and points the
// cursor at one buffer; the tests then move the cursor and read the id of the row it left there.
// Rows come back in the order of the chosen index, or in order of entry when none is set. The
// names hold pairs such as bob and Bob, or eve and Eva, so that a compare with case and one
// without find different rows.
const char* const kNames[] = {"Ann", "bob", "Bob", "carl", "Dora", "eve", "Eva", "fred", "Gil", "hal", "Ivy", "jo"};

// t(id INTEGER, name VARCHAR(20), n INTEGER, note MEMO) with ids 1..12,
// n = id mod 4 except NULL for ids 5 and 10, a long note for every third id; indexes pk(id) unique, byname(name)
// case-insensitive, byn(n), bynid(n, id), byndesc(n DESC).  In MEMORY or a database file.
struct TFilterTable : ::testing::TestWithParam<bool> {
  TUnlistEngine Unlist;
  // Declared ahead of Session and Cursor, so it is destroyed after both of them.
  disktest::TTempDir Dir;
  TABSLocalSession Session;
  TABSLocalCursor Cursor;
  // The one record buffer, used for posting rows as well as for reading them. It is allocated from
  // the open cursor and given back to it in TearDown.
  uint8_t* Buf = nullptr;

  void SetUp() override {
    InitLocalEngine();
    if (GetParam()) {
      InitDiskEngine();
      // This session lives only in this block: it creates the database file and is gone before
      // Session connects to the same path.
      TABSLocalSession creator;
      creator.FDatabaseName = u"db";
      creator.FDatabaseFileName = Dir.UPath("filter.zdb");
      creator.CreateDatabase();
      Session.FDatabaseName = u"db";
      Session.FDatabaseFileName = Dir.UPath("filter.zdb");
    } else {
      Session.FDatabaseName = u"MEMORY";
    }
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = u"people";
    Cursor.FDisableTempFiles = true;
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}, {u"name", aftString, 20}, {u"n", aftInteger, 0}, {u"note", aftMemo, 0}});
    TABSIndexDefs i;
    // The single order text is repeated for all the columns of the index, while the case options
    // are passed on as given, so a caller lists one per column, as bynid does.
    auto index = [&](const char16_t* name, TABSNameList cols, TABSNameList cases, bool unique,
                     const char16_t* order = u"") {
      auto* d = i.AddCreated();
      d->SetName(name);
      d->Unique = unique;
      d->AssignByNames(cols, TABSNameList(cols.size(), order), cases);
    };
    index(u"pk", {u"id"}, {u""}, true);
    index(u"byname", {u"name"}, {u"NO_CASE"}, false);
    index(u"byn", {u"n"}, {u""}, false);
    index(u"bynid", {u"n", u"id"}, {u"", u""}, false);
    index(u"byndesc", {u"n"}, {u""}, false, u"DESC");
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
    TABSFieldDefs none;
    TABSIndexDefs noIndexes;
    Cursor.OpenTableByFieldDefs(none, noIndexes, c);
    Buf = Cursor.AllocateRecordBuffer();
    // GetRecordBuffer takes no buffer argument; the row it reads arrives here, which is why Id()
    // can look at Buf afterwards.
    Cursor.FCurrentRecordBuffer = Buf;
    for (int32_t id = 1; id <= 12; ++id) {
      // Starts from a fresh record, so a note that is not written below stays NULL instead of
      // keeping the previous row's.
      Cursor.InternalInitRecord(Buf, true);
      const int32_t n = id % 4;
      Cursor.SetFieldData(0, &id, Buf);
      Cursor.SetFieldData(1, kNames[id - 1], Buf);
      // A null pointer stores NULL. Id 5 would have n = 1 by the modulo, but holds NULL and must
      // not turn up under n = 1.
      Cursor.SetFieldData(2, id % 5 == 0 ? nullptr : &n, Buf);
      // Id 6 gets 3000 + 6 = 3006 characters and the others 3000 + 3 = 3003, which is what the
      // LENGTH(note) < 3004 filter tells apart.
      if (id % 3 == 0) CursorWriteBlob(Cursor, 3, std::string(3000, 'x') + (id == 6 ? "needle" : "hay"));
      Cursor.InternalPost(true);
      ASSERT_EQ(Cursor.FErrorCode, 0);
    }
  }
  // The buffer goes back while the cursor can still take it, and the cursor's pointer to it is
  // cleared before the table is deleted.
  void TearDown() override {
    Cursor.DeactivateFilters();
    Cursor.FreeRecordBuffer(Buf);
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.DeleteTable();
  }
  // One blank follows each id, as in "2 6 ", and no rows give an empty text; the tests count rows
  // by counting blanks.
  std::string Ids() { return CursorIds(Cursor, Buf); }
  int32_t Id() { return CursorId(Cursor, Buf); }
  // Answers the native code of an engine exception, or 0 when nothing is raised. Other exception
  // types pass through.
  int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EABSException& e) {
      return e.NativeError();
    }
    return 0;
  }
};

TEST_P(TFilterTable, FilteredViewsNavigateAndCount) {
  struct Case {
    const char16_t* filter;
    const char16_t* index;
    bool ci, partial;
    const char* ids;
  } cases[] = {
      {u"n = 2", u"", false, false, "2 6 "},
      {u"n = 2 OR name = 'Bob'", u"", false, false, "2 3 6 "},
      {u"name = 'Bob'", u"", true, false, "2 3 "},
      {u"name = 'e*'", u"", true, true, "6 7 "},
      {u"name LIKE 'E%'", u"", false, false, "7 "},
      {u"n < 2", u"", false, false, "1 4 8 9 12 "},  // NULL n is no "<"
      {u"n < 2", u"byn", false, false, "4 8 12 1 9 "},
      {u"n < 2", u"byndesc", false, false, "1 9 4 8 12 "},
      {u"n <= 1 AND n > 0", u"byndesc", false, false, "1 9 "},
      {u"n > 2", u"byndesc", false, false, "3 7 11 "},
      {u"n IS NULL", u"", false, false, "5 10 "},
      {u"n IS NOT NULL AND id > 8", u"pk", false, false, "9 11 12 "},
      {u"id >= 3 AND id < 6", u"", false, false, "3 4 5 "},
      {u"id BETWEEN 3 AND 5 AND NOT n = 3", u"", false, false, "4 5 "},
      {u"id IN (12, 1, 7) OR id = 100", u"byname", false, false, "1 7 12 "},
      {u"n = 1 AND id = 9", u"", false, false, "9 "},
      {u"id > 100", u"", false, false, ""},
      {u"note LIKE '%needle'", u"", false, false, "6 "},
      {u"note IS NOT NULL AND LENGTH(note) < 3004", u"pk", false, false, "3 9 12 "},
  };
  for (const Case& c : cases) {
    // The index changes while the previous case's filter is still on; the next call replaces that
    // filter.
    Cursor.SetIndexName(c.index);
    Cursor.ActivateFilters(c.filter, c.ci, c.partial);
    const std::string ids = Ids();
    EXPECT_EQ(ids, c.ids) << UnicodeToUtf8(c.filter);
    const int64_t count = int64_t(std::count(ids.begin(), ids.end(), ' '));
    EXPECT_EQ(Cursor.GetRecordCount(), count) << UnicodeToUtf8(c.filter);
    if (count >= 2) {
      // Record numbers count from 1 within the filtered view and in its index order: for n < 2 by
      // byn the view is 4 8 12 1 9, so number 2 is id 8.
      Cursor.SetRecNo(2);
      ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
      // Cuts out the text between the first and second blank: in "9 11 12 " they stand at 1 and 4,
      // which leaves the two characters "11".
      EXPECT_EQ(std::to_string(Id()),
                ids.substr(ids.find(' ') + 1, ids.find(' ', ids.find(' ') + 1) - ids.find(' ') - 1));
      EXPECT_EQ(Cursor.GetRecNo(), 2);
    }
  }
  Cursor.SetIndexName(u"");
  Cursor.DeactivateFilters();
  EXPECT_EQ(Cursor.GetRecordCount(), 12);
  // A text that does not parse leaves no filter behind.
  Cursor.ActivateFilters(u"n = 2", false, false);
  // The filter n = 2 was on before this call, so the failed parse has to remove a working filter
  // and not just refuse a new one.
  EXPECT_EQ(ErrorOf([&] { Cursor.ActivateFilters(u"n = ", false, false); }), 30540);
  EXPECT_FALSE(Cursor.IsFilterApplied());
  EXPECT_EQ(ErrorOf([&] { Cursor.ActivateFilters(u"nope = 1", false, false); }), 30115);
  EXPECT_EQ(Cursor.GetRecordCount(), 12);
}

// Comparisons with constants become bounds on the indexes that serve them;
// the rest stays in the expression.
TEST_P(TFilterTable, IndexBoundsFromFilterParts) {
  // Writes the bounds found for a filter as index:condition/key columns. The cases show the
  // condition numbers: = gives 1, < gives 2, > gives 3, <= gives 4 and >= gives 5.
  auto bounds = [&](const UnicodeString& filter, bool ci) {
    TABSSQLExpression e;
    e.ParseForFilter(&Cursor, filter, ci, false);
    TABSScanSearchConditionArray a;
    a.AddExpression(&e);
    a.CreateIndexScanConditionsFromExpressions(*Cursor.FIndexDefs, Session.SessionID());
    std::string s;
    // Entry 0 is passed over, so a filter that yields no bounds gives an empty text.
    for (int32_t i = 1; i < a.Count(); ++i) {
      const TABSScanSearchCondition& c = *a[i];
      s += UnicodeToUtf8(Cursor.FIndexDefs->GetDefByObjectId(c.IndexID)->Name()) + ":" +
           std::to_string(int(c.Condition)) + "/" + std::to_string(c.KeyFieldCount) + " ";
    }
    return s;
  };
  EXPECT_EQ(bounds(u"id = 4", false), "pk:1/1 ");
  // A "<" or "<=" bound comes with a bound that keeps NULL keys out.
  EXPECT_EQ(bounds(u"id > 4 AND id <= 9", false), "pk:3/1 pk:4/1 pk:3/1 ");
  // Both bounds are kept, though either one alone selects the same integers. Neither needs a
  // companion against NULL, since NULL keys sort below them.
  EXPECT_EQ(bounds(u"id > 4 AND id >= 5", false), "pk:3/1 pk:5/1 ");
  // The two equalities meet in one bound of two key columns on bynid, while the single-column
  // indexes take one each.
  EXPECT_EQ(bounds(u"n = 1 AND id = 9", false), "byn:1/1 bynid:1/2 byndesc:1/1 pk:1/1 ");
  EXPECT_EQ(bounds(u"name = 'Bob'", true), "byname:1/1 ");
  EXPECT_EQ(bounds(u"name = 'Bob'", false), "");  // the index ignores case, the compare does not
  // UPPER(name) can use the index that ignores case only when the constant is upper case itself;
  // 'Bob' in the next case can equal no result of UPPER.
  EXPECT_EQ(bounds(u"UPPER(name) = 'BOB'", false), "byname:1/1 ");
  EXPECT_EQ(bounds(u"UPPER(name) = 'Bob'", false), "");
  // NULL is looked up like any other key value. On bynid only the leading column is bound.
  EXPECT_EQ(bounds(u"n IS NULL", false), "byn:1/1 bynid:1/1 byndesc:1/1 ");
  // Not NULL means above the NULL key on an ascending index. On the descending one the comparison
  // turns round, from 3 to 2.
  EXPECT_EQ(bounds(u"n IS NOT NULL", false), "byn:3/1 bynid:3/1 byndesc:2/1 ");
  EXPECT_EQ(bounds(u"n < 3", false), "byn:2/1 byn:3/1 bynid:2/1 bynid:3/1 byndesc:3/1 byndesc:2/1 ");
  // Never bounds: <>, OR, column against column, NULL under three-valued logic.
  EXPECT_EQ(bounds(u"id <> 5 AND (id = 1 OR id = 2) AND id = n", false), "");
  EXPECT_EQ(bounds(u"id = 2.5", false), "");  // no integer key means 2.5

  // The filter's parts go back to it after every scan.
  Cursor.ActivateFilters(u"id = 4 AND n = 0", false, false);
  EXPECT_EQ(Ids(), "4 ");
  EXPECT_EQ(Ids(), "4 ");
  auto* e = static_cast<TABSSQLExpression*>(Cursor.FFilterExpression.get());
  ASSERT_NE(e->RootNode(), nullptr);
  // The two children are the two sides of the AND, both still in place after two scans.
  EXPECT_EQ(e->RootNode()->Children.size(), 2u);
}

// A view in one index's order through a filter that another index serves,
// or that no index serves once its record count is known, walks the view's
// bitmap: the rows are those of the unfiltered order that pass the filter,
// in that order, forwards, backwards and from the middle, before and after
// the count, and after a change to the table.
TEST_P(TFilterTable, FilterOfAnotherIndexKeepsTheCursorOrder) {
  struct Case {
    const char16_t* filter;
    bool ci;
    // Restates the filter in terms of the id alone. The test id % 5 != 0 stands for "n is not
    // NULL": id 5 has 5 % 4 = 1, yet n < 2 must leave it out.
    std::function<bool(int32_t)> keep;  // by id
  } cases[] = {
      {u"n = 1", false, [](int32_t id) { return id % 5 != 0 && id % 4 == 1; }},
      {u"n < 2", false, [](int32_t id) { return id % 5 != 0 && id % 4 < 2; }},
      {u"n IS NOT NULL AND n >= 2", false, [](int32_t id) { return id % 5 != 0 && id % 4 >= 2; }},
      {u"id > 3 AND id < 10", false, [](int32_t id) { return id > 3 && id < 10; }},
      {u"name = 'bob'", true, [](int32_t id) { return id == 2 || id == 3; }},
      {u"id > 100", false, [](int32_t) { return false; }},
      {u"n + 0 = 1", false, [](int32_t id) { return id % 5 != 0 && id % 4 == 1; }},
      {u"id * 2 > 13 AND n + 0 <> 2", false, [](int32_t id) { return id > 6 && id % 5 != 0 && id % 4 != 2; }},
  };
  // Turns "13 1 9 " into numbers. It relies on the blank after the last id as well, because the
  // next start is always taken one past a blank.
  auto split = [](const std::string& ids) {
    std::vector<int32_t> v;
    for (size_t p = 0; p < ids.size();) {
      const size_t q = ids.find(' ', p);
      v.push_back(std::stoi(ids.substr(p, q - p)));
      p = q + 1;
    }
    return v;
  };
  for (const char16_t* index : {u"pk", u"byname", u"byndesc", u"bynid"}) {
    Cursor.SetIndexName(index);
    Cursor.DeactivateFilters();
    // The unfiltered order is read from the cursor itself, so the expected rows below are this
    // list with the failing ids taken out.
    const std::vector<int32_t> all = split(Ids());
    ASSERT_EQ(all.size(), 12u);
    for (const Case& c : cases) {
      const std::string what = UnicodeToUtf8(index) + " / " + UnicodeToUtf8(c.filter);
      std::vector<int32_t> want;
      for (int32_t id : all)
        if (c.keep(id)) want.push_back(id);
      Cursor.ActivateFilters(c.filter, c.ci, false);
      EXPECT_EQ(split(Ids()), want) << what;
      std::vector<int32_t> back;
      // InternalLast stands behind the last row, so the first step back reads the last row itself.
      Cursor.InternalLast();
      while (Cursor.GetRecordBuffer(grmPrior) == grrOK) back.push_back(Id());
      EXPECT_EQ(back, std::vector<int32_t>(want.rbegin(), want.rend())) << what;
      EXPECT_EQ(Cursor.GetRecordCount(), int64_t(want.size())) << what;
      // The same reads are repeated because GetRecordCount has now run, and the walk may take
      // another path once the count is known.
      EXPECT_EQ(split(Ids()), want) << what << ", counted";
      back.clear();
      Cursor.InternalLast();
      while (Cursor.GetRecordBuffer(grmPrior) == grrOK) back.push_back(Id());
      EXPECT_EQ(back, std::vector<int32_t>(want.rbegin(), want.rend())) << what << ", counted";
      if (want.size() >= 3) {
        Cursor.InternalFirst();
        // Three steps forward from before the first row reach want[2]; one step back must then
        // give want[1] as record number 2.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(Cursor.GetRecordBuffer(grmNext), grrOK) << what;
        ASSERT_EQ(Cursor.GetRecordBuffer(grmPrior), grrOK) << what;
        EXPECT_EQ(Id(), want[1]) << what;
        EXPECT_EQ(Cursor.GetRecNo(), 2) << what;
      }
    }
  }
  // A row added after the count: the bitmap no longer stands for the view.
  Cursor.SetIndexName(u"byname");
  Cursor.ActivateFilters(u"n + 0 = 1", false, false);
  // Ids 1 and 9 pass; id 5 has NULL, and NULL + 0 is not 1.
  EXPECT_EQ(Cursor.GetRecordCount(), 2);
  const int32_t id = 13, n = 1;
  Cursor.InternalInitRecord(Buf, true);
  Cursor.SetFieldData(0, &id, Buf);
  // "Abe" sorts before "Ann" (id 1) and "Gil" (id 9), so the new row must come first by name
  // although it was added last.
  Cursor.SetFieldData(1, "Abe", Buf);
  Cursor.SetFieldData(2, &n, Buf);
  Cursor.InternalPost(true);
  ASSERT_EQ(Cursor.FErrorCode, 0);
  EXPECT_EQ(Ids(), "13 1 9 ");
}

TEST_P(TFilterTable, LocateOneAndSeveralFields) {
  ASSERT_TRUE(Cursor.Locate(u"id", Variant(7), false, false));
  EXPECT_EQ(Id(), 7);
  // The two flags are ignore case and partial match, as for the filters. Ids 2 and 3 both match
  // here, and the first one wins.
  ASSERT_TRUE(Cursor.Locate(u"name", Variant(UnicodeString(u"BOB")), true, false));
  EXPECT_EQ(Id(), 2);
  // The field name is found whatever its case, but the value still respects it: "Ev" begins Eva
  // (id 7) and not eve (id 6).
  ASSERT_TRUE(Cursor.Locate(u"NAME", Variant(UnicodeString(u"Ev")), false, true));
  EXPECT_EQ(Id(), 7);
  ASSERT_TRUE(Cursor.Locate(u"n;name", VarArrayOf({Variant(3), Variant(UnicodeString(u"ivy"))}), true, false));
  EXPECT_EQ(Id(), 11);
  // Unlike = in a filter, Locate with a NULL value finds a row whose field is NULL; id 5 is the
  // first.
  ASSERT_TRUE(Cursor.Locate(u"n", Null(), false, false));
  EXPECT_EQ(Id(), 5);
  // Not found: the cursor stays where it was.
  EXPECT_FALSE(Cursor.Locate(u"n;name", VarArrayOf({Variant(3), Variant(UnicodeString(u"ivy"))}), false, false));
  ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Id(), 5);
  // Two fields need an array of values, so a single value is refused.
  EXPECT_EQ(ErrorOf([&] { Cursor.Locate(u"n;name", Variant(3), false, false); }), 30112);
  EXPECT_EQ(ErrorOf([&] { Cursor.Locate(u"nope", Variant(3), false, false); }), 30115);
  // Within a filter.
  Cursor.ActivateFilters(u"n = 3", false, false);
  // Id 1 exists but has n = 1, so the filter hides it from Locate.
  EXPECT_FALSE(Cursor.Locate(u"id", Variant(1), false, false));
  ASSERT_TRUE(Cursor.Locate(u"id", Variant(7), false, false));
  EXPECT_EQ(Id(), 7);
}

TEST_P(TFilterTable, AnyRecordMatchesCondition) {
  struct Case {
    TABSDataOperator op;
    int32_t value;
    bool any;
  } cases[] = {{doGT, 2, true}, {doGT, 3, false}, {doEQ, 0, true}, {doLT, 0, true}, {doNE, 9, true}};
  // n runs from 0 to 3, so the match for doLT with 0 can only come from the NULL rows, ids 5 and
  // 10. Here NULL counts as less than a number, whereas the filter n < 2 leaves it out.
  for (const Case& c : cases) {
    TABSVariant v;
    v.SetAsInteger(c.value);
    EXPECT_EQ(Cursor.IsAnyRecordMatchCondition(u"n", c.op, v), c.any) << int(c.op) << " " << c.value;
  }
  TABSVariant name;
  name.SetAsWideString(u"bob");
  EXPECT_TRUE(Cursor.IsAnyRecordMatchCondition(u"name", doEQ, name));
  // A match also leaves its row in the buffer.
  EXPECT_EQ(Id(), 2);
  name.SetAsWideString(u"BOB");
  EXPECT_FALSE(Cursor.IsAnyRecordMatchCondition(u"name", doEQ, name));  // case-sensitive
}

// The parameter reaches SetUp through GetParam(): false opens the MEMORY database, true a database
// file.
INSTANTIATE_TEST_SUITE_P(Engines, TFilterTable, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

}  // namespace
}  // namespace qd4
