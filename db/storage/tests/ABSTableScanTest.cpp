// Navigation, search and numbering in restricted views of a memory table
// with B-tree indexes, through the local cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/core/ABSMemory.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSMemoryEngine.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/engines/ABSTemporaryEngine.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSUnlistEngine.h"

namespace qd4 {
namespace {

// t(id INTEGER, grp INTEGER) with ids 1..20, grp = id mod 4; indexes
// pk(id) unique, bygrp(grp, id), bydesc(id DESC).
struct TScanTable : ::testing::Test {
  TUnlistEngine Unlist;
  TABSLocalSession Session;
  TABSLocalCursor Cursor;
  std::vector<uint8_t*> Buffers;
  uint8_t* Buf = nullptr;

  uint8_t* NewBuffer() {
    Buffers.push_back(Cursor.AllocateRecordBuffer());
    return Buffers.back();
  }
  void SetUp() override {
    InitStorageEngine();
    Session.FDatabaseName = u"MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = u"scan";
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}, {u"grp", aftInteger, 0}});
    TABSIndexDefs i;
    auto index = [&](const char16_t* name, TABSNameList cols, TABSNameList ad, bool unique) {
      auto* d = i.AddCreated();
      d->SetName(name);
      d->Unique = unique;
      d->AssignByNames(cols, ad, TABSNameList(cols.size(), u""));
    };
    index(u"pk", {u"id"}, {u""}, true);
    index(u"bygrp", {u"grp", u"id"}, {u"", u""}, false);
    index(u"bydesc", {u"id"}, {u"DESC"}, false);
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
    TABSFieldDefs none;
    TABSIndexDefs noIndexes;
    Cursor.OpenTableByFieldDefs(none, noIndexes, c);
    Buf = NewBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
    for (int32_t id = 1; id <= 20; ++id) InsertRow(id);
  }
  // The row (id, id mod 4).
  void InsertRow(int32_t id) {
    Cursor.InternalInitRecord(Buf, true);
    const int32_t g = id % 4;
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.SetFieldData(1, &g, Buf);
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  // Deletes the cursor's current record, loaded in Buf.
  void DeleteCurrent() {
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalDelete();
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
  void ClearKey() {
    Cursor.FKeyBuffer = nullptr;
    Cursor.FKeyFieldCount = 0;
    Cursor.SetIndexName(u"");
  }
  void TearDown() override {
    if (OtherOpen) {
      Other.FKeyBuffer = nullptr;
      Other.FCurrentRecordBuffer = nullptr;
      Other.CloseTable();
    }
    Cursor.ResetRange();
    Cursor.FilterRecord = nullptr;
    for (uint8_t*& b : Buffers) EngineMemoryManager().FreeAndNillMem(b);
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.DeleteTable();
  }
  int32_t Field(const uint8_t* rec, int32_t no) {
    int32_t v = -1;
    Cursor.GetFieldData(no, &v, rec);
    return v;
  }
  uint8_t* Key(std::vector<int32_t> values) {
    uint8_t* k = NewBuffer();
    Cursor.InternalInitKeyBuffer(k);
    const TABSIndexDef* d = Cursor.FIndexDefs->GetIndexDefByName(Cursor.FIndexName);
    for (size_t i = 0; i < values.size(); ++i)
      Cursor.SetFieldData(d->GetIndexColumn(int32_t(i))->FieldName == u"id" ? 0 : 1, &values[i], k);
    return k;
  }
  int32_t Step(TABSGetRecordMode Mode) { return Cursor.GetRecordBuffer(Mode) == grrOK ? Field(Buf, 0) : -1; }
  // Walks from the first (or last) row of the view to the row with this id.
  void WalkTo(int32_t id, bool forward) {
    if (forward) Cursor.InternalFirst();
    else Cursor.InternalLast();
    int32_t at = -1;
    while (at != id && (at = Step(forward ? grmNext : grmPrior)) != -1) {
    }
    ASSERT_EQ(at, id);
  }
  // A second cursor on the table, closed in TearDown.
  TABSLocalCursor Other;
  bool OtherOpen = false;
  uint8_t* OtherBuf = nullptr;
  uint8_t* OtherKey = nullptr;
  void OpenOther() {
    Other.FSession = &Session;
    Other.FTableName = u"scan";
    TABSFieldDefs none;
    TABSIndexDefs noIndexes;
    TABSConstraintDefs c;
    Other.OpenTableByFieldDefs(none, noIndexes, c);
    OtherOpen = true;
    OtherBuf = NewBuffer();
    OtherKey = NewBuffer();
    Other.FCurrentRecordBuffer = OtherBuf;
  }
  // Makes the row with this id Other's current row, loaded in OtherBuf.
  void OtherSeek(int32_t id) {
    Other.SetIndexName(u"pk");
    Other.InternalInitKeyBuffer(OtherKey);
    Other.SetFieldData(0, &id, OtherKey);
    Other.FKeyBuffer = OtherKey;
    Other.FKeyFieldCount = 1;
    Other.FCurrentRecordBuffer = OtherBuf;
    ASSERT_TRUE(Other.FindKey(scEqual));
    ASSERT_EQ(Other.GetRecordBuffer(grmCurrent), grrOK);
    std::memcpy(OtherBuf + Other.FBookmarkOffset, &Other.CurrentRecordID, 6);
  }
  // Other gives the row with id the id To.
  void OtherMove(int32_t id, int32_t To) {
    OtherSeek(id);
    Other.InternalEdit();
    Other.SetFieldData(0, &To, OtherBuf);
    Other.InternalPost(false);
    ASSERT_EQ(Other.FErrorCode, 0);
  }
  std::string Walk(bool reverse = false) {
    std::string s;
    if (reverse) Cursor.InternalLast();
    else Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(reverse ? grmPrior : grmNext) == grrOK) s += std::to_string(Field(Buf, 0)) + " ";
    return s;
  }
};

TEST_F(TScanTable, RangesOnIndexes) {
  struct Case {
    const char16_t* index;
    std::vector<int32_t> from, to;
    bool fromEx, toEx;
    const char* forward;
    int64_t count;
  } cases[] = {
      {u"pk", {5}, {9}, false, false, "5 6 7 8 9 ", 5},
      {u"pk", {5}, {9}, true, true, "6 7 8 ", 3},
      {u"bygrp", {2}, {2}, false, false, "2 6 10 14 18 ", 5},  // leading column only
      {u"bygrp", {1, 9}, {2, 6}, false, false, "9 13 17 2 6 ", 5},
      {u"bydesc", {12}, {9}, false, false, "12 11 10 9 ", 4},
      {u"pk", {9}, {5}, false, false, "", 0},  // contradictory bounds
  };
  for (const Case& c : cases) {
    Cursor.SetIndexName(c.index);
    Cursor.ApplyRange(Key(c.from), Key(c.to), int32_t(c.from.size()), int32_t(c.to.size()), c.fromEx, c.toEx);
    EXPECT_EQ(Walk(), c.forward) << c.forward;
    std::string back = Walk(true), fwd;
    for (size_t p = back.size(); p > 0;) {  // reverse the words of back
      size_t q = back.rfind(' ', p - 2);
      q = q == std::string::npos ? 0 : q + 1;
      fwd += back.substr(q, p - q);
      p = q;
    }
    EXPECT_EQ(fwd, c.forward) << "backwards";
    EXPECT_EQ(Cursor.GetRecordCount(), c.count) << c.forward;
    Cursor.ResetRange();
  }
  EXPECT_EQ(Cursor.GetRecordCount(), 20);
}

TEST_F(TScanTable, FindKeyAndNumbers) {
  Cursor.SetIndexName(u"pk");
  Cursor.FKeyBuffer = Key({7});
  Cursor.FKeyFieldCount = 1;
  ASSERT_TRUE(Cursor.FindKey(scEqual));
  ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Field(Buf, 0), 7);
  EXPECT_EQ(Cursor.GetRecNo(), 7);
  const TABSPageItemID at = Cursor.CurrentRecordID;
  Cursor.FKeyBuffer = Key({70});
  EXPECT_FALSE(Cursor.FindKey(scEqual));
  EXPECT_EQ(Cursor.CurrentRecordID, at);  // not found: the cursor stays
  Cursor.FKeyBuffer = Key({17});
  ASSERT_TRUE(Cursor.FindKey(scGreater));
  Cursor.GetRecordBuffer(grmCurrent);
  EXPECT_EQ(Field(Buf, 0), 18);
  Cursor.SetIndexName(u"bydesc");
  Cursor.SetRecNo(3);
  Cursor.GetRecordBuffer(grmCurrent);
  EXPECT_EQ(Field(Buf, 0), 18);
  EXPECT_EQ(Cursor.GetRecNo(), 3);
  Cursor.FKeyBuffer = nullptr;
  Cursor.SetIndexName(u"");
  Cursor.FKeyFieldCount = 0;
}

// An equality search on a non-unique index walks the equal keys while the
// filter rejects them, and stops at the last one.
TEST_F(TScanTable, FindKeyWalksEqualKeysOnly) {
  struct Case {
    int32_t above;   // the filter keeps ids above this
    int32_t expect;  // -1: not found
  } cases[] = {{0, 2}, {10, 14}, {17, 18}, {18, -1}};
  Cursor.SetIndexName(u"bygrp");
  Cursor.FKeyBuffer = Key({2});  // grp 2: ids 2 6 10 14 18; grp 3 holds 19 next in the index
  Cursor.FKeyFieldCount = 1;
  for (const Case& c : cases) {
    Cursor.FilterRecord = [this, &c](const uint8_t* rec, void*) { return Field(rec, 0) > c.above; };
    Cursor.FRecordBitmap->Clear();
    const bool found = Cursor.FindKey(scEqual);
    EXPECT_EQ(found, c.expect != -1) << c.above;
    if (!found) continue;
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Field(Buf, 0), c.expect) << c.above;
  }
  Cursor.FilterRecord = nullptr;
  Cursor.FKeyBuffer = nullptr;
  Cursor.FKeyFieldCount = 0;
  Cursor.SetIndexName(u"");
}

TEST_F(TScanTable, FilteredViewCountsAndNumbers) {
  for (const char16_t* index : {u"", u"pk", u"bydesc"}) {
    Cursor.SetIndexName(index);
    Cursor.FilterRecord = [this](const uint8_t* rec, void*) { return Field(rec, 0) % 3 == 0; };
    Cursor.FRecordBitmap->Clear();
    const bool desc = std::u16string(index) == u"bydesc";
    EXPECT_EQ(Walk(), desc ? "18 15 12 9 6 3 " : "3 6 9 12 15 18 ");
    EXPECT_EQ(Cursor.GetRecordCount(), 6);
    Cursor.SetRecNo(2);
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Field(Buf, 0), desc ? 15 : 6);
    EXPECT_EQ(Cursor.GetRecNo(), 2);
    ASSERT_EQ(Cursor.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Field(Buf, 0), desc ? 12 : 9);
    // A change outdates the bitmap; the count follows it.
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalDelete();
    ASSERT_EQ(Cursor.FErrorCode, 0);
    EXPECT_EQ(Cursor.GetRecordCount(), 5);
    Cursor.FilterRecord = nullptr;
    Cursor.InternalInitRecord(Buf, true);
    const int32_t id = desc ? 12 : 9, g = id % 4;
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.SetFieldData(1, &g, Buf);
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FErrorCode, 0);
  }
}

// A key search leaves the cursor on its record in the index, so stepping on
// from it, and a delete there, reach the record's index neighbours.
TEST_F(TScanTable, StepsAndDeletesFromFoundKey) {
  struct Case {
    const char16_t* index;
    std::vector<int32_t> key;
    TABSSearchCondition condition;
    int32_t found, next, prior;  // ids; -1: runs off
  } cases[] = {
      {u"pk", {7}, scEqual, 7, 8, 6},         {u"pk", {20}, scEqual, 20, -1, 19},
      {u"pk", {17}, scGreater, 18, 19, 17},   {u"bygrp", {2}, scEqual, 2, 6, 17},  // grp 1 ends with 17
      {u"bygrp", {3}, scEqual, 3, 7, 18},                                          // grp 2 ends with 18
      {u"bydesc", {12}, scEqual, 12, 11, 13},
  };
  for (const Case& c : cases) {
    Cursor.SetIndexName(c.index);
    Cursor.FKeyFieldCount = int32_t(c.key.size());
    auto find = [&] {
      Cursor.FKeyBuffer = Key(c.key);
      ASSERT_TRUE(Cursor.FindKey(c.condition));
      ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
      ASSERT_EQ(Field(Buf, 0), c.found);
    };
    const std::string at = std::u16string(c.index) == u"pk" ? "" : " index";
    for (TABSGetRecordMode mode : {grmNext, grmPrior}) {
      find();
      const int32_t want = mode == grmNext ? c.next : c.prior;
      const TABSGetRecordResult r = Cursor.GetRecordBuffer(mode);
      EXPECT_EQ(r == grrOK ? Field(Buf, 0) : -1, want) << c.found << at << (mode == grmNext ? " next" : " prior");
    }
    // The delete moves to the next record of the index, else the prior.
    find();
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalDelete();
    ASSERT_EQ(Cursor.FErrorCode, 0);
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Field(Buf, 0), c.next != -1 ? c.next : c.prior) << c.found << at << " after delete";
    InsertRow(c.found);
  }
  ClearKey();
}

// A walk in a key range compares each row only with the bound ahead while
// it steps on from a row that it checked against the same range; a step
// from elsewhere, after the range changed (in place too) or after the row
// changed checks both bounds.
TEST_F(TScanTable, RangeStepsCheckTheBoundBehindWhenItMayNotHold) {
  Cursor.SetIndexName(u"pk");
  uint8_t* from = Key({5});
  uint8_t* to = Key({9});
  auto step = [&](TABSGetRecordMode mode) { return Step(mode); };
  auto walkTo = [&](int32_t id, bool forward) { WalkTo(id, forward); };  // through the range
  auto setKey = [&](uint8_t* key, int32_t id) { Cursor.SetFieldData(0, &id, key); };
  Cursor.ApplyRange(from, to, 1, 1, false, false);

  walkTo(6, true);
  setKey(from, 8);  // the start moves past the next row, in place
  EXPECT_EQ(step(grmNext), 8);
  setKey(from, 5);

  walkTo(8, false);
  setKey(to, 6);  // the end moves below the next row, in place
  EXPECT_EQ(step(grmPrior), 6);
  setKey(to, 9);

  // From a row outside the range, with the range as it was at the last step.
  walkTo(6, true);
  Cursor.ResetRange();
  Cursor.FKeyBuffer = Key({2});
  Cursor.FKeyFieldCount = 1;
  ASSERT_TRUE(Cursor.FindKey(scEqual));
  Cursor.ApplyRange(from, to, 1, 1, false, false);
  EXPECT_EQ(step(grmNext), 5);
  walkTo(9, false);
  Cursor.ResetRange();
  Cursor.FKeyBuffer = Key({12});
  ASSERT_TRUE(Cursor.FindKey(scEqual));
  Cursor.ApplyRange(from, to, 1, 1, false, false);
  EXPECT_EQ(step(grmPrior), 9);

  // The row the walk stands on leaves the range by an edit.
  walkTo(6, true);
  ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
  std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
  Cursor.InternalEdit();
  const int32_t moved = 0;
  Cursor.SetFieldData(0, &moved, Buf);
  Cursor.InternalPost(false);
  ASSERT_EQ(Cursor.FErrorCode, 0);
  EXPECT_EQ(step(grmNext), 5);
  Cursor.ResetRange();
  ClearKey();
}

// A key search answers within the cursor's view whatever restricts it, and
// leaves the cursor where it was when nothing is found; an unrestricted view
// takes a shorter search than a restricted one, with the same answers.
TEST_F(TScanTable, FindKeyInEveryKindOfView) {
  enum TView { vAll, vRange, vFilter, vDeleted };
  struct Case {
    TView view;
    const char16_t* index;
    int32_t key;
    TABSSearchCondition condition;
    int32_t expect;  // -1: not found
  } cases[] = {
      {vAll, u"pk", 12, scEqual, 12},         {vAll, u"pk", 0, scGreaterEqual, 1},
      {vAll, u"pk", 20, scGreater, -1},       {vAll, u"bygrp", 2, scEqual, 2},
      {vAll, u"bydesc", 12, scGreater, 11},   {vRange, u"pk", 7, scEqual, 7},
      {vRange, u"pk", 12, scEqual, -1},       {vRange, u"pk", 3, scGreater, 5},
      {vRange, u"pk", 9, scGreater, -1},      {vFilter, u"pk", 8, scEqual, -1},
      {vFilter, u"pk", 8, scGreaterEqual, 9}, {vFilter, u"bygrp", 2, scEqual, -1},
      {vDeleted, u"pk", 7, scEqual, -1},      {vDeleted, u"pk", 7, scGreaterEqual, 8},
      {vDeleted, u"bydesc", 8, scGreater, 6},
  };
  // 7 goes for the vDeleted cases; it comes back at the end.
  auto removeSeven = [&] {
    Cursor.SetIndexName(u"pk");
    Cursor.FKeyBuffer = Key({7});
    Cursor.FKeyFieldCount = 1;
    ASSERT_TRUE(Cursor.FindKey(scEqual));
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    DeleteCurrent();
  };
  bool deleted = false;
  for (const Case& c : cases) {
    if (c.view == vDeleted && !deleted) {
      removeSeven();
      deleted = true;
    }
    Cursor.SetIndexName(c.index);
    if (c.view == vRange) Cursor.ApplyRange(Key({5}), Key({9}), 1, 1, false, false);
    if (c.view == vFilter) {
      Cursor.FilterRecord = [this](const uint8_t* rec, void*) { return Field(rec, 0) % 2 == 1; };
      Cursor.FRecordBitmap->Clear();
    }
    Cursor.InternalFirst();
    ASSERT_EQ(Cursor.GetRecordBuffer(grmNext), grrOK);
    const TABSPageItemID before = Cursor.CurrentRecordID;
    Cursor.FKeyBuffer = Key({c.key});
    Cursor.FKeyFieldCount = 1;
    const bool found = Cursor.FindKey(c.condition);
    EXPECT_EQ(found, c.expect != -1) << int(c.view) << " key " << c.key;
    if (found) {
      ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
      EXPECT_EQ(Field(Buf, 0), c.expect) << int(c.view) << " key " << c.key;
    } else {
      EXPECT_EQ(Cursor.CurrentRecordID, before) << int(c.view) << " key " << c.key;
      EXPECT_FALSE(Cursor.FirstPosition);
    }
    Cursor.ResetRange();
    Cursor.FilterRecord = nullptr;
  }
  InsertRow(7);
  ClearKey();
}

// Searches read index pages without copying them; a change takes its own
// copies first, so a rollback leaves the index as the searches saw it and a
// commit keeps the change.
// A walk keeps where it stood in the index between steps; another cursor
// deleting or moving the row it stands on must send the next step to the
// row that now follows, not to the remembered place.
TEST_F(TScanTable, RangeWalkStepsOnAfterAnotherCursorChangesItsRow) {
  OpenOther();
  Cursor.SetIndexName(u"pk");
  Cursor.ApplyRange(Key({4}), Key({12}), 1, 1, false, false);
  WalkTo(6, true);
  OtherSeek(6);
  Other.InternalDelete();
  ASSERT_EQ(Other.FErrorCode, 0);
  EXPECT_EQ(Step(grmNext), 7);
  WalkTo(9, false);
  OtherSeek(9);
  Other.InternalDelete();
  ASSERT_EQ(Other.FErrorCode, 0);
  EXPECT_EQ(Step(grmPrior), 8);

  // The row moves to the far end of the index: the next step is by the
  // row's new place.
  WalkTo(10, true);
  OtherMove(10, 30);
  EXPECT_EQ(Step(grmNext), -1);
  EXPECT_EQ(Walk(), "4 5 7 8 11 12 ");

  // A row put back ahead of the walk is the next step; once its
  // transaction is rolled back, a walk over the same leaf no longer sees it.
  WalkTo(8, true);
  Session.StartTransaction();
  Other.FCurrentRecordBuffer = OtherBuf;
  Other.InternalInitRecord(OtherBuf, true);
  const int32_t back = 9, grp = 1;
  Other.SetFieldData(0, &back, OtherBuf);
  Other.SetFieldData(1, &grp, OtherBuf);
  Other.InternalPost(true);
  ASSERT_EQ(Other.FErrorCode, 0);
  EXPECT_EQ(Step(grmNext), 9);
  EXPECT_EQ(Step(grmNext), 11);
  Session.Rollback();
  WalkTo(8, true);
  EXPECT_EQ(Step(grmNext), 11);
  EXPECT_EQ(Walk(true), "12 11 8 7 5 4 ");
  ClearKey();
}

// Over several leaves a range walk learns, per leaf, that the bound ahead
// holds for all of it; a bound moved in place or a row moved by another
// cursor must still stop the walk or leave the row out.
TEST_F(TScanTable, RangeWalkOverManyLeavesHonoursChangedBoundsAndRows) {
  for (int32_t id = 21; id <= 1500; ++id) InsertRow(id);
  Cursor.SetIndexName(u"pk");
  uint8_t* from = Key({100});
  uint8_t* to = Key({1400});
  auto setKey = [&](uint8_t* key, int32_t id) { Cursor.SetFieldData(0, &id, key); };
  Cursor.ApplyRange(from, to, 1, 1, false, false);
  // A whole walk, checked to run by one from first to last.
  auto walk = [&](bool forward, int32_t first, int32_t last) {
    if (forward) Cursor.InternalFirst();
    else Cursor.InternalLast();
    int32_t want = first, at;
    while ((at = Step(forward ? grmNext : grmPrior)) != -1) {
      ASSERT_EQ(at, want);
      want += forward ? 1 : -1;
    }
    EXPECT_EQ(want, forward ? last + 1 : last - 1);
  };
  walk(true, 100, 1400);
  walk(false, 1400, 100);

  WalkTo(300, true);
  setKey(to, 301);  // the end moves in place to just ahead
  EXPECT_EQ(Step(grmNext), 301);
  EXPECT_EQ(Step(grmNext), -1);
  setKey(to, 1400);
  WalkTo(1000, false);
  setKey(from, 999);
  EXPECT_EQ(Step(grmPrior), 999);
  EXPECT_EQ(Step(grmPrior), -1);
  setKey(from, 100);

  // Another cursor moves the row two ahead out of the range.
  OpenOther();
  WalkTo(500, true);
  OtherMove(502, 5000);
  EXPECT_EQ(Step(grmNext), 501);
  EXPECT_EQ(Step(grmNext), 503);
  Cursor.InternalFirst();
  int32_t n = 0;
  while (Step(grmNext) != -1) ++n;
  EXPECT_EQ(n, 1300);
  ClearKey();
}

TEST_F(TScanTable, IndexPagesReadBeforeAChangeStayAsCommitted) {
  auto find = [&](int32_t id) {
    Cursor.SetIndexName(u"pk");
    Cursor.FKeyBuffer = Key({id});
    Cursor.FKeyFieldCount = 1;
    return Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK && Field(Buf, 0) == id;
  };
  auto remove = [&](int32_t id) {
    ASSERT_TRUE(find(id)) << id;
    DeleteCurrent();
  };
  // Ids in the order of each index, as one text per index.
  auto walks = [&] {
    std::string all;
    for (const char16_t* index : {u"pk", u"bygrp", u"bydesc"}) {
      Cursor.SetIndexName(index);
      all += Walk() + "| ";
    }
    return all;
  };
  for (int32_t id = 21; id <= 1500; ++id) InsertRow(id);  // several levels of pages
  // A small cache, so the walks read most pages from the store.
  static_cast<TABSMemoryTableData*>(Cursor.TableData())->MemoryPageManager()->SetCacheCapacity(4);
  const std::string committed = walks();
  for (int32_t id : {1, 700, 1500}) EXPECT_TRUE(find(id)) << id;
  Session.StartTransaction();
  for (int32_t id = 1; id <= 1500; id += 2) remove(id);
  for (int32_t id = 3000; id < 3800; ++id) InsertRow(id);
  EXPECT_FALSE(find(701));
  EXPECT_TRUE(find(3500));
  Session.Rollback();
  EXPECT_EQ(walks(), committed);
  EXPECT_TRUE(find(701));
  EXPECT_FALSE(find(3500));
  Session.StartTransaction();
  remove(5);
  InsertRow(4000);
  Session.Commit(false);
  EXPECT_FALSE(find(5));
  EXPECT_TRUE(find(4000));
  EXPECT_EQ(Cursor.GetRecordCount(), 1500);
  ClearKey();
}

TEST_F(TScanTable, DistinctOnLeadingIndexColumn) {
  TABSNameList cols{u"grp"}, ad{u"ASC"}, cs{u"CASE"};
  Cursor.ApplyDistinct(cols, ad, cs);
  std::string groups;
  Cursor.InternalFirst();
  while (Cursor.GetRecordBuffer(grmNext) == grrOK) groups += std::to_string(Field(Buf, 1)) + " ";
  EXPECT_EQ(groups, "0 1 2 3 ");
  EXPECT_EQ(Cursor.GetRecordCount(), 4);
  Cursor.FDistinctFieldCount = 0;
}

// Two bounds on one index merge by the table of IntersectScanConditions.
TEST_F(TScanTable, BoundsMerge) {
  Cursor.SetIndexName(u"bygrp");
  auto* scan = dynamic_cast<TABSScanTableData*>(Cursor.TableData());
  ASSERT_NE(scan, nullptr);
  struct Case {
    TABSSearchCondition t;
    std::vector<int32_t> tk;
    TABSSearchCondition i;
    std::vector<int32_t> ik;
    bool empty, merged;
    TABSSearchCondition result;
    size_t resultFields;
  } cases[] = {
      {scEqual, {1}, scEqual, {2}, true, false, scNone, 0},
      {scEqual, {1}, scEqual, {1, 5}, false, true, scEqual, 2},           // the longer key
      {scGreaterEqual, {1}, scLowerEqual, {1}, false, true, scEqual, 1},  // x >= k and x <= k: x = k
      {scGreater, {3}, scLower, {2}, true, false, scNone, 0},
      {scLower, {3}, scLower, {2}, false, true, scLower, 1},             // the tighter one
      {scGreater, {1}, scLower, {3}, false, false, scGreater, 1},        // a real range stays two bounds
      {scLower, {2}, scGreaterEqual, {2, 1}, true, false, scNone, 0},    // grp < 2 and (grp, id) >= (2, 1)
      {scLower, {2, 1}, scGreaterEqual, {2}, false, false, scLower, 2},  // (grp, id) < (2, 1) and grp >= 2: grp 2
  };
  for (const Case& c : cases) {
    TABSScanSearchCondition t, i;
    auto fill = [&](TABSScanSearchCondition& s, TABSSearchCondition cond, const std::vector<int32_t>& k) {
      uint8_t* key = Key(k);
      s.Condition = cond;
      s.IndexID = Cursor.FIndexID;
      s.KeyFieldCount = int32_t(k.size());
      s.KeyRecordBufferSize = Cursor.FKeyBufferSize;
      s.KeyRecordBuffer = static_cast<uint8_t*>(EngineMemoryManager().GetMem(Cursor.FKeyBufferSize));
      std::memcpy(s.KeyRecordBuffer, key, size_t(Cursor.FKeyBufferSize));
    };
    fill(t, c.t, c.tk);
    fill(i, c.i, c.ik);
    bool merged = false, empty = false;
    if (scan->CanIntersectScanConditions(t, i)) scan->IntersectScanConditions(t, i, merged, empty);
    EXPECT_EQ(empty, c.empty) << int(c.t) << " " << int(c.i);
    EXPECT_EQ(merged, c.merged) << int(c.t) << " " << int(c.i);
    if (c.result != scNone) {
      EXPECT_EQ(t.Condition, c.result) << int(c.t) << " " << int(c.i);
      EXPECT_EQ(size_t(t.KeyFieldCount), c.resultFields);
    }
  }
}

}  // namespace
}  // namespace qd4
