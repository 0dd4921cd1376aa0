// The table component's indexes, keys, ranges and master-detail links, and
// its structure operations, over memory and file tables.
#include <gtest/gtest.h>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/tests/ABSNativeCode.h"
#include "platform/data/DataSource.h"

namespace qd4 {
namespace {

using namespace comptest;

// Returns the message of the Exception that f throws, or an empty string when f returns normally.
// A comparison with an expected text therefore also fails when nothing was thrown. An exception of
// another type passes through.
template <class F>
UnicodeString ErrorOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// items(owner INTEGER, n INTEGER, what VARCHAR(10)), index byowner(owner, n).
void CreateItems(const UnicodeString& Db) {
  TABSTable t;
  t.SetDatabaseName(Db);
  t.SetTableName(u"items");
  t.AdvFieldDefs()->Add(u"owner", aftInteger);
  t.AdvFieldDefs()->Add(u"n", aftInteger);
  t.AdvFieldDefs()->Add(u"what", aftString, 10);
  t.AdvIndexDefs()->Add(u"byowner", u"owner;n");
  t.CreateTable();
  t.Open();
  // Owner 4 has no row on purpose and owner 3 has three, which the range and master-detail tests
  // count on. The seven rows go in already sorted by (owner, n), and what stays unset.
  const std::pair<int, int> rows[] = {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {5, 1}};
  for (auto [o, n] : rows) {
    t.Append();
    t.FieldByName(u"owner")->SetAsInteger(o);
    t.FieldByName(u"n")->SetAsInteger(n);
    t.Post();
  }
}

// Runs every test twice, the parameter picking a file or a memory database. T is declared after
// Fx, so it is destroyed first, while its database still exists. The people go in as 5, 1, 3, 2, 4
// and their names sort like their ids, so pk and byname both give 1 to 5 and any other order means
// that no index is in use.
struct KeysTest : ::testing::TestWithParam<bool> {
  TDatabaseFixture Fx{GetParam()};
  TABSTable T;
  void SetUp() override {
    CreatePeople(Fx.Name());
    T.SetDatabaseName(Fx.Name());
    T.SetTableName(u"people");
    T.Open();
    AddPeople(T, {{5, u"eve", 1}, {1, u"ann", 2}, {3, u"carl", 3}, {2, u"bob", 4}, {4, u"dora", 5}});
  }
  int32_t Id() { return T.FieldByName(u"id")->AsInteger(); }
};

TEST_P(KeysTest, ChoosingTheIndex) {
  EXPECT_EQ(ErrorOf([&] { T.FindKey(std::vector<Variant>{Variant(1)}); }), u"No index currently active");
  // The index is chosen either by its fields or by its name: setting one clears the other, as the
  // checks here and after SetIndexName show.
  T.SetIndexFieldNames(u"id");
  EXPECT_EQ(T.IndexFieldNames(), u"id");
  EXPECT_EQ(T.IndexName(), u"");
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  T.SetIndexName(u"byname");
  EXPECT_EQ(T.IndexFieldNames(), u"");
  EXPECT_EQ(T.IndexFieldCount(), 1);
  EXPECT_EQ(T.IndexFields(0)->FieldName(), u"name");
  EXPECT_EQ(ErrorOf([&] { T.IndexFields(1); }), u"Field index out of range");
  EXPECT_TRUE(T.FieldByName(u"name")->IsIndexField());
  EXPECT_FALSE(T.FieldByName(u"id")->IsIndexField());
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // With no index the rows come back in the order SetUp added them.
  T.SetIndexFieldNames(u"");
  EXPECT_EQ(T.IndexFieldCount(), 0);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{5, 1, 3, 2, 4}));
  // No index covers score, so the choice by fields is refused; an unknown index name is refused
  // too, with the engine's own exception type.
  EXPECT_THROW(T.SetIndexFieldNames(u"score"), EDatabaseError);
  EXPECT_THROW(T.SetIndexName(u"nosuch"), EABSException);
  // Chosen before the open, applied by it.
  T.Close();
  T.SetIndexName(u"pk");
  T.Open();
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(T.IndexDefs()->Count(), 2);
  EXPECT_EQ(T.IndexDefs()->Items(0)->Name(), u"pk");
  EXPECT_TRUE(T.IndexDefs()->Items(0)->Options() & ixPrimary);
}

TEST_P(KeysTest, FindKeyGotoKeyAndFindNearest) {
  T.SetIndexName(u"pk");
  T.First();
  int after = 0;
  // Assigned after First, so that the counter starts with the searches: a key found scrolls once,
  // a key not found neither scrolls nor moves the cursor.
  T.SetAfterScroll(TDataSetNotifyEvent([&](TDataSet*) { ++after; }, nullptr));
  EXPECT_TRUE(T.FindKey(std::vector<Variant>{Variant(3)}));
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(T.FindKey(std::vector<Variant>{Variant(9)}));
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Id(), 3);
  T.SetKey();
  EXPECT_EQ(T.State(), dsSetKey);
  T.FieldByName(u"id")->SetAsInteger(4);
  // In dsSetKey the field writes go to the key buffer, which takes fields of the current index
  // alone; name is not part of pk.
  EXPECT_EQ(NativeCode([&] { T.FieldByName(u"name")->SetAsString(u"x"); }), 20019);
  EXPECT_TRUE(T.GotoKey());
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(Id(), 4);
  // An exclusive key lands after it; no key at or after it: the last record.
  T.SetKey();
  T.FieldByName(u"id")->SetAsInteger(2);
  T.SetKeyExclusive(true);
  EXPECT_TRUE(T.KeyExclusive());
  // Post ends the key edit but keeps the buffer, and GotoNearest then searches with it: past 2,
  // the next id is 3.
  T.Post();
  T.GotoNearest();
  EXPECT_EQ(Id(), 3);
  T.FindNearest(std::vector<Variant>{Variant(100)});
  EXPECT_EQ(Id(), 5);
  T.SetIndexName(u"byname");
  // The capital C shows that the index ignores case: compared by character code it would sort
  // before "ann", and the search would stop there instead of at carl.
  T.FindNearest(std::vector<Variant>{Variant(u"C")});
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"carl");
  // EditKey keeps what SetKey cleared; Cancel abandons the edit.
  T.EditKey();
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"C");
  T.FieldByName(u"name")->SetAsString(u"dora");
  T.Cancel();
  T.EditKey();
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"C");
  T.Cancel();
  EXPECT_EQ(ErrorOf([&] { T.KeyFieldCount(); }), u"Dataset not in edit or insert mode");
}

TEST_P(KeysTest, RangesOnOneAndTwoColumns) {
  T.SetIndexName(u"pk");
  // Both ends belong to the range, and RecordCount counts the rows inside it, not the table's
  // five.
  T.SetRange(std::vector<Variant>{Variant(2)}, std::vector<Variant>{Variant(4)});
  EXPECT_EQ(IdsFromHere(T), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(T.RecordCount(), 3);
  // Unchanged buffers: the second ApplyRange does not move.
  T.First();
  // Moves to id 3, off the start of the range; a range applied anew would put the cursor back on
  // 2.
  T.Next();
  T.ApplyRange();
  EXPECT_EQ(Id(), 3);
  // A start without an end bounds only from below; exclusive starts after it.
  T.SetRangeStart();
  T.FieldByName(u"id")->SetAsInteger(3);
  T.SetKeyExclusive(true);
  // Opens the end key and assigns nothing to it, which drops the earlier upper bound of 4.
  T.SetRangeEnd();
  T.ApplyRange();
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{4, 5}));
  T.CancelRange();
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  CreateItems(Fx.Name());
  TABSTable items;
  items.SetDatabaseName(Fx.Name());
  items.SetTableName(u"items");
  items.SetIndexName(u"byowner");
  items.Open();
  // One value for a two-column index is a partial key: it bounds owner and lets every n through.
  items.SetRange(std::vector<Variant>{Variant(3)}, std::vector<Variant>{Variant(3)});
  EXPECT_EQ(items.RecordCount(), 3);
  items.EditRangeStart();
  EXPECT_EQ(items.KeyFieldCount(), 1);
  items.Cancel();
  // Both columns: owner 3, n from 2.
  items.SetRangeStart();
  items.FieldByName(u"owner")->SetAsInteger(3);
  items.FieldByName(u"n")->SetAsInteger(2);
  items.EditRangeEnd();
  // The end buffer still holds owner 3 from SetRange. Counting one key field compares the end on
  // owner alone, so the range runs from (3, 2) through (3, 3) and stops before (5, 1).
  items.SetKeyFieldCount(1);
  items.ApplyRange();
  std::vector<int> ns;
  for (items.First(); !items.Eof(); items.Next()) ns.push_back(items.FieldByName(u"n")->AsInteger());
  EXPECT_EQ(ns, (std::vector<int>{2, 3}));
}

TEST_P(KeysTest, MasterAndDetail) {
  CreateItems(Fx.Name());
  T.SetIndexName(u"pk");
  TDataSource source;
  source.SetDataSet(&T);
  TABSTable detail;
  detail.SetDatabaseName(Fx.Name());
  detail.SetTableName(u"items");
  detail.SetIndexName(u"byowner");
  detail.SetMasterSource(&source);
  detail.SetMasterFields(u"id");
  detail.Open();
  // Despite its name, collects the n values of the detail rows that the master's current record
  // selects.
  auto owners = [&] {
    std::vector<int> r;
    for (detail.First(); !detail.Eof(); detail.Next()) r.push_back(detail.FieldByName(u"n")->AsInteger());
    return r;
  };
  // The master walks ids 1 to 4 while the detail follows on the first column of byowner; id 4 has
  // no items, hence the empty result.
  T.First();
  EXPECT_EQ(owners(), (std::vector<int>{1, 2}));
  T.Next();
  EXPECT_EQ(owners(), std::vector<int>{1});
  T.Next();
  EXPECT_EQ(owners(), (std::vector<int>{1, 2, 3}));
  T.Next();
  EXPECT_TRUE(owners().empty());
  // A new detail record takes the master's key.
  detail.Append();
  EXPECT_EQ(detail.FieldByName(u"owner")->AsInteger(), 4);
  detail.FieldByName(u"n")->SetAsInteger(7);
  detail.Post();
  EXPECT_EQ(owners(), std::vector<int>{7});
  // No master fields: no range.
  detail.SetMasterFields(u"");
  // The seven rows of CreateItems and the one appended above.
  EXPECT_EQ(detail.RecordCount(), 8);
  // A circle of links is refused.
  TDataSource own;
  own.SetDataSet(&detail);
  EXPECT_EQ(ErrorOf([&] { detail.SetMasterSource(&own); }), u"Circular datalinks are not allowed");
  // Unlinks the detail before the local objects are destroyed.
  detail.SetMasterSource(nullptr);
}

TEST_P(KeysTest, StructureOperations) {
  T.Close();
  TABSTable t;
  t.SetDatabaseName(Fx.Name());
  t.SetTableName(u"made");
  // From the platform definitions.
  t.FieldDefs()->Add(u"code", ftInteger, 0, true);
  t.FieldDefs()->Add(u"label", ftString, 12);
  t.IndexDefs()->Add(u"bycode", u"code", ixPrimary);
  EXPECT_FALSE(t.Exists());
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  t.Open();
  EXPECT_EQ(t.FieldByName(u"label")->Size(), 12);
  EXPECT_TRUE(t.FieldDefs()->Find(u"code")->Required());
  t.Close();
  EXPECT_EQ(t.AdvIndexDefs()->Count(), 0);  // cleared by the close
  t.EmptyTable();
  // The component takes the new name as well, so the calls below address the renamed table.
  t.RenameTable(u"renamed");
  EXPECT_EQ(t.TableName(), u"renamed");
  EXPECT_TRUE(t.Exists());
  // Inside a transaction deleting and renaming are refused with their own codes; after the
  // rollback the same DeleteTable goes through.
  Fx.Db->StartTransaction();
  EXPECT_EQ(NativeCode([&] { t.DeleteTable(); }), 20183);
  EXPECT_EQ(NativeCode([&] { t.RenameTable(u"again"); }), 20181);
  t.EmptyTable();  // allowed in a transaction
  Fx.Db->Rollback();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());

  // Definitions that CreateTable must refuse: a string of size 0, a negative byte size, and
  // compression modes 0 and 10. Each refusal must also leave no table behind.
  struct Bad {
    TABSAdvancedFieldType Type;
    int32_t Size;
    TABSCompressionAlgorithm Algorithm;
    uint8_t Mode;
    int32_t Code;
  } bad[] = {{aftString, 0, acaNone, 0, 30453},
             {aftBytes, -1, acaNone, 0, 30453},
             {aftBlob, 0, acaZLIB, 0, 20257},
             {aftMemo, 0, acaBZIP, 10, 20257}};
  for (const Bad& b : bad) {
    TABSTable x;
    x.SetDatabaseName(Fx.Name());
    x.SetTableName(u"bad");
    x.AdvFieldDefs()->Add(u"f", b.Type, b.Size, false, b.Algorithm, b.Mode);
    EXPECT_EQ(NativeCode([&] { x.CreateTable(); }), b.Code);
    EXPECT_FALSE(x.Exists());
  }
  TABSTable unnamed;
  unnamed.SetDatabaseName(Fx.Name());
  unnamed.SetTableName(u"unnamed");
  unnamed.AdvFieldDefs()->Add(u"", aftInteger);
  EXPECT_EQ(NativeCode([&] { unnamed.CreateTable(); }), 30499);
  TABSTable nobase;
  nobase.SetTableName(u"t");
  // Without a database name, or with an unknown one, Exists answers false instead of raising.
  EXPECT_FALSE(nobase.Exists());
  nobase.SetDatabaseName(u"not-a-database");
  EXPECT_FALSE(nobase.Exists());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, KeysTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
