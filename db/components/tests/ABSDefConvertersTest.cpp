// Component definitions and the converters between the platform's, the
// components' and the engine's descriptions of a table.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDefConverters.h"
#include "db/components/ABSLocalEngine.h"
#include "db/core/tests/ABSNativeCode.h"

namespace qd4 {
namespace {

// The engine is started for every test, but the platform's field list starts out empty. Tests that
// need the fields A, B and C call SetUpFields themselves, and others fill the list with fields of
// their own.
struct ConvertersTest : ::testing::Test {
  void SetUp() override { InitLocalEngine(); }
  TFieldDefs Platform{nullptr};
  void SetUpFields() {
    Platform.Add(u"A", ftInteger);
    Platform.Add(u"B", ftString, 30);
    Platform.Add(u"C", ftString, 5);
  }
};

TEST_F(ConvertersTest, IndexColumnsFromTexts) {
  SetUpFields();
  // Desc and CaseIns name the columns concerned, ignoring case; if the list is empty the option
  // applies to every column, so ixCaseInsensitive with "c" marks C alone. Sizes go by position and
  // a missing entry means 20: "10;;30" gives 10, 20, 30, and "7" for " B ; A " gives B 7 and A 20.
  // Blanks around names do not count, and fields may be parted by commas or semicolons.
  struct Case {
    const char16_t* Fields;
    const char16_t* Desc;
    const char16_t* CaseIns;
    const char16_t* Sizes;
    TIndexOptions Options;
    std::vector<bool> Descending;
    std::vector<bool> NoCase;
    std::vector<int32_t> Widths;
  } cases[] = {
      {u"A,B", u"b", u"", u"", 0, {false, true}, {false, false}, {20, 20}},
      {u"A;B", u"", u"", u"", ixDescending, {true, true}, {false, false}, {20, 20}},
      {u"A;B;C", u"", u"c", u"10;;30", ixCaseInsensitive, {false, false, false}, {false, false, true}, {10, 20, 30}},
      {u" B ; A ", u"", u"", u"7", ixCaseInsensitive, {false, false}, {true, true}, {7, 20}},
  };
  for (const Case& c : cases) {
    TABSIndexDef d;
    // The texts go in as sizes, case-insensitive, descending, which is not the order of the
    // members of Case. All three are plain texts, so a mix-up would compile.
    FillZEVIndexDef(d, u"ix", c.Fields, Platform, c.Sizes, c.CaseIns, c.Desc, false, c.Options);
    // This must stop the test on failure, since the loop indexes the expected vectors by the
    // definition's own column count.
    ASSERT_EQ(d.ColumnCount(), int32_t(c.Descending.size())) << UnicodeToUtf8(c.Fields);
    for (int32_t i = 0; i < d.ColumnCount(); ++i) {
      EXPECT_EQ(d.GetIndexColumn(i)->Descending, c.Descending[size_t(i)]) << UnicodeToUtf8(c.Fields) << " " << i;
      EXPECT_EQ(d.GetIndexColumn(i)->CaseInsensitive, c.NoCase[size_t(i)]) << UnicodeToUtf8(c.Fields) << " " << i;
      EXPECT_EQ(d.GetIndexColumn(i)->MaxIndexedSize, c.Widths[size_t(i)]) << UnicodeToUtf8(c.Fields) << " " << i;
    }
  }
  TABSIndexDef d;
  // A blank name, an empty field list and a field the table lacks (Z) each have their own code.
  EXPECT_EQ(NativeCode([&] { FillZEVIndexDef(d, u"", u"A", Platform, u"", u"", u"", false, 0); }), 20048);
  EXPECT_EQ(NativeCode([&] { FillZEVIndexDef(d, u"ix", u"", Platform, u"", u"", u"", false, 0); }), 20049);
  EXPECT_EQ(NativeCode([&] { FillZEVIndexDef(d, u"ix", u"A;Z", Platform, u"", u"", u"", false, 0); }), 20050);
  // A width that is no number fails in the text conversion, with the platform's exception class
  // and not with an engine code.
  EXPECT_THROW(FillZEVIndexDef(d, u"ix", u"A", Platform, u"ten", u"", u"", false, 0), EConvertError);
  // The same definition was used in the failed calls above and can still be filled. The two option
  // bits become two separate flags.
  FillZEVIndexDef(d, u"pk", u"A", Platform, u"", u"", u"", false, ixPrimary | ixUnique);
  EXPECT_TRUE(d.Primary);
  EXPECT_TRUE(d.Unique);
}

TEST_F(ConvertersTest, IndexDefinitionsBothWays) {
  TABSAdvIndexDefs adv;
  // The descending list differs from the field list in case and blanks, yet it still has to be
  // recognised as covering both columns.
  adv.Add(u"byA", u"A;B", 0, false, u" a;b ", u"");
  adv.Add(u"byC", u"C", ixUnique, true, u"", u"c");
  TIndexDefs platform(nullptr);
  AdvIndexDefsToIndexDefs(adv, platform);
  ASSERT_EQ(platform.Count(), 2);
  EXPECT_TRUE(platform[0]->Options() & ixDescending);  // the descending list is the whole field list
  EXPECT_FALSE(platform[0]->Options() & ixCaseInsensitive);
  EXPECT_TRUE(platform[1]->Options() & ixCaseInsensitive);
  EXPECT_TRUE(platform[1]->Options() & ixUnique);
  TABSAdvIndexDefs back;
  IndexDefsToAdvIndexDefs(platform, back);
  EXPECT_EQ(back[0]->Fields, u"A;B");
  // The text comes back exactly as it was written, with its blanks and small letters, not rebuilt
  // from the field list.
  EXPECT_EQ(back[0]->DescFields, u" a;b ");
  EXPECT_EQ(back[1]->CaseInsFields, u"c");
  // Find and delete ignore case.
  EXPECT_EQ(adv.Find(u"bya"), adv[0]);
  EXPECT_EQ(adv.Find(u"none"), nullptr);
  EXPECT_EQ(NativeCode([&] { adv.DeleteIndexDef(u"none"); }), 20190);
  TABSAdvIndexDefs copy;
  copy.Assign(adv, true);  // temporary ones left out
  EXPECT_EQ(copy.Count(), 1);
  // This one is added without the temporary flag and is left out all the same, because of its
  // name: the copy again holds only byA.
  adv.Add(u"TEMPORARY_INDEX_1", u"A");
  copy.Assign(adv, true);
  EXPECT_EQ(copy.Count(), 1);
  adv.DeleteIndexDef(u"BYA");
  // Three definitions less byA, which was found although it was asked for in capitals.
  EXPECT_EQ(adv.Count(), 2);

  // The fields are needed from here on, since the conversion to engine definitions looks the
  // columns up in Platform.
  SetUpFields();
  TABSIndexDefs engine;
  TABSAdvIndexDefs sized;
  sized.Add(u"w", u"B;C", ixPrimary, false, u"C", u"", u"12;3");
  AdvIndexDefsToZEVIndexDefs(sized, Platform, engine);
  TABSAdvIndexDefs read;
  // The engine keeps direction, case and width for each column, so the texts are put together
  // again from the columns: only C is descending, no column ignores case, and the widths 12 and 3
  // follow the column order.
  ZEVIndexDefsToAdvIndexDefs(engine, read);
  EXPECT_EQ(read[0]->Fields, u"B;C");
  EXPECT_EQ(read[0]->DescFields, u"C");
  EXPECT_EQ(read[0]->CaseInsFields, u"");
  EXPECT_EQ(read[0]->MaxIndexedSizes, u"12;3");
  EXPECT_EQ(read[0]->Options, ixPrimary);
}

TEST_F(ConvertersTest, FieldDefinitionsAndTheirConstraints) {
  TABSAdvFieldDefs adv;
  TABSAdvFieldDef* id = adv.Add(u"id", aftInteger, 0, true);
  TABSAdvFieldDef* amount = adv.Add(u"amount", aftDouble);
  // The two bounds are what gives this field its check constraint. It is not required, so it gets
  // no not-null constraint beside it.
  amount->MinValue.SetAsDouble(0);
  amount->MaxValue.SetAsDouble(100);
  TABSAdvFieldDef* memo = adv.Add(u"memo", aftMemo, 0, false, acaZLIB, 5);
  memo->BLOBBlockSize = 0;
  adv.Add(u"name", aftString, 30, true);
  (void)id;
  EXPECT_EQ(adv.Find(u"ID"), adv[0]);
  EXPECT_EQ(NativeCode([&] { adv.DeleteFieldDef(u"nothing"); }), 30349);

  TABSFieldDefs plat;
  TABSIndexDefs indexes;
  TABSIndexDef* pk = indexes.AddCreated();
  pk->SetName(u"pk");
  pk->Primary = pk->Unique = true;
  // The three lists run in parallel, with one direction and one case mode for each column name.
  pk->AssignByNames({u"id"}, {u"ASC"}, {u"CASE"});
  TABSIndexDef* u = indexes.AddCreated();
  u->SetName(u"uname");
  u->Unique = true;
  u->AssignByNames({u"name"}, {u"ASC"}, {u"CASE"});
  TABSFieldDefs engine;
  TABSConstraintDefs constraints;
  // The constraints of the fields come first, in field order, followed by those of the indexes.
  // That makes two not-null, one check, one primary key and one unique, five in all; memo adds
  // none.
  AdvFieldDefsToZEVFieldDefs(adv, engine, indexes, false, constraints);
  ASSERT_EQ(engine.Count(), 4);
  EXPECT_EQ(engine[2]->BLOBBlockSize, 102400);  // 0 becomes the engine's default
  EXPECT_EQ(engine[2]->BLOBCompressionAlgorithm, acaZLIB);
  EXPECT_EQ(engine[3]->FieldSize, 30);
  std::vector<std::pair<TABSConstraintType, UnicodeString>> kinds;
  for (int32_t i = 0; i < constraints.Count(); ++i) {
    const TABSConstraintDef* c = constraints.GetConstraintDef(i);
    kinds.emplace_back(c->ConstraintType, c->Name());
  }
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[0].first, ctNotNull);  // id
  EXPECT_EQ(kinds[1].first, ctCheck);    // amount
  EXPECT_EQ(kinds[2].first, ctNotNull);  // name
  // The name is made from the kind and the column, not from the index: the index uname on the
  // column name gives C_Unique$name.
  EXPECT_EQ(kinds[3], std::make_pair(ctPK, UnicodeString(u"C_PK$id")));
  EXPECT_EQ(kinds[4], std::make_pair(ctUnique, UnicodeString(u"C_Unique$name")));
  // A temporary table keeps only the index constraints.
  AdvFieldDefsToZEVFieldDefs(adv, engine, indexes, true, constraints);
  // The list held five from the call before. A count of 2 and not 7 shows that the converter
  // empties it first.
  EXPECT_EQ(constraints.Count(), 2);

  // Back from the engine: object ids tie the constraints to their columns.
  AdvFieldDefsToZEVFieldDefs(adv, engine, indexes, false, constraints);
  for (int32_t i = 0; i < engine.Count(); ++i) {
    // The ids start at 100, so a converter that mistook a column's position for its id would find
    // no match.
    engine[i]->ObjectID = 100 + i;
    engine[i]->FieldNoReference = i;  // as a cursor's visible definitions have it
  }
  // Ties constraint c to a column by the id set above: bind(2, 3) stores 103, the id of name.
  auto bind = [&](int32_t c, int32_t column) {
    static_cast<TABSConstraintDefNotNull*>(constraints.GetConstraintDef(c))->ColumnObjectID = 100 + column;
  };
  bind(0, 0);
  bind(1, 1);
  // Constraint 2 belongs to field 3, because memo at position 2 has no constraint of its own.
  bind(2, 3);
  TABSAdvFieldDefs read;
  ZEVFieldDefsToAdvFieldDefs(engine, engine, constraints, read);
  ASSERT_EQ(read.Count(), 4);
  EXPECT_TRUE(read[0]->Required);
  // A check does not make a field required; only the not-null constraint does.
  EXPECT_FALSE(read[1]->Required);
  // The bound made the whole trip: from the field into the check constraint and back into the
  // field.
  EXPECT_EQ(read[1]->MaxValue.AsDouble(), 100.0);
  EXPECT_EQ(read[2]->BLOBCompressionAlgorithm, acaZLIB);
  EXPECT_TRUE(read[3]->Required);
  TFieldDefs platform(nullptr);
  ZEVFieldDefsToFieldDefs(engine, constraints, platform);
  EXPECT_TRUE(platform[0]->Required());
  EXPECT_EQ(platform[3]->Size(), 30);
  EXPECT_EQ(platform[2]->DataType(), ftMemo);
  EXPECT_EQ(platform[1]->Size(), 0);
  bind(1, 9);  // a check whose column is not there
  EXPECT_EQ(NativeCode([&] { ZEVFieldDefsToAdvFieldDefs(engine, engine, constraints, read); }), 30031);
  // No column has the id 109. The check is still unbound as well, but the error raised now is the
  // one for the not-null constraint, which comes first in the list.
  bind(0, 9);
  EXPECT_EQ(NativeCode([&] { ZEVFieldDefsToAdvFieldDefs(engine, engine, constraints, read); }), 30032);
}

TEST_F(ConvertersTest, PlatformFieldDefinitions) {
  Platform.Add(u"n", ftInteger, 0, true);
  Platform.Add(u"s", ftWideString, 15);
  Platform.Add(u"g", ftGuid);
  TABSFieldDefs engine;
  FieldDefsToZEVFieldDefs(Platform, engine);
  EXPECT_EQ(engine[0]->AdvancedFieldType, aftInteger);
  EXPECT_EQ(engine[1]->AdvancedFieldType, aftWideChar);  // the first row of the type table for ftWideString
  EXPECT_EQ(engine[1]->FieldSize, 15);
  TABSAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(Platform, adv);
  EXPECT_TRUE(adv[0]->Required);
  EXPECT_EQ(adv[2]->DataType, aftGuid);
  TFieldDefs back(nullptr);
  AdvFieldDefsToFieldDefs(adv, back);
  // The wide string keeps its type and size through the components' definitions and back.
  EXPECT_EQ(back[1]->DataType(), ftWideString);
  EXPECT_EQ(back[1]->Size(), 15);
  EXPECT_TRUE(back[0]->Required());
  TABSAdvFieldDefs copy;
  adv[0]->DefaultValue.SetAsInteger(7);
  copy.Assign(adv);
  EXPECT_EQ(copy[0]->DefaultValue.AsInteger(), 7);
  // Assign copies the items themselves, default value included, so the two lists share no
  // definition objects.
  EXPECT_NE(copy[0], adv[0]);
}

std::vector<UnicodeString> Names(TABSAdvFieldDefs& l) {
  std::vector<UnicodeString> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.Items(i)->Name);
  return r;
}

// The fields are joined to the name, as in "ix:x", so that a case that changes only the fields of
// an index shows up in the comparison.
std::vector<UnicodeString> Names(TABSAdvIndexDefs& l) {
  std::vector<UnicodeString> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.Items(i)->Name + u":" + l.Items(i)->Fields);
  return r;
}

// A pending copy (AssignLater) reads as the copy Assign would have made at
// that moment, whatever happens to either list before it is used: each case
// runs once with AssignLater and once with Assign, and the lists must agree.
TEST(AdvDefsTest, APendingCopyReadsAsTheCopyMadeAtOnce) {
  // One set of lists for a single run: a source, a copy that already holds something, and a third
  // list to swap with or assign from. The definitions of fields and of indexes go through the same
  // steps.
  struct TLists {
    TABSAdvFieldDefs Source, Copy, Other;
    TABSAdvIndexDefs ISource, ICopy, IOther;
  };
  using TStep = std::function<void(TLists&)>;
  struct Case {
    const char* Name;
    TStep After;  // what happens once the copy is owed
  };
  const Case cases[] = {
      {"nothing", [](TLists&) {}},
      {"the source grows",
       [](TLists& l) {
         l.Source.Add(u"z", aftInteger);
         l.ISource.Add(u"iz", u"z");
       }},
      {"the source is cleared",
       [](TLists& l) {
         l.Source.Clear();
         l.ISource.Clear();
       }},
      {"the source's items move by Swap and the source is cleared",
       [](TLists& l) {
         // The swap carries x and y into Other, and Clear then removes only what came from there.
         // The copy must still read x, y, without the "late" that joins them in their new home.
         l.Source.Swap(l.Other);
         l.Source.Clear();
         l.Other.Add(u"late", aftInteger);
         l.ISource.Swap(l.IOther);
         l.ISource.Clear();
       }},
      {"the items move there and back",
       [](TLists& l) {
         // Two swaps bring the items back to where they were, the second one called from the other
         // side, and the copy must not lose track of them on the way.
         l.Source.Swap(l.Other);
         l.Other.Swap(l.Source);
         l.ISource.Swap(l.IOther);
         l.IOther.Swap(l.ISource);
       }},
      {"the source's item is renamed",
       [](TLists& l) {
         // The change is made to the item and not through the list, yet the copy must still show
         // x, the name it had when the copy was ordered.
         l.Source.Items(0)->Name = u"renamed";
         l.ISource.Find(u"ix")->Fields = u"y";
       }},
      {"the copy grows",
       [](TLists& l) {
         // An addition to a copy that is still owed must come after the owed items: x, y, w.
         l.Copy.Add(u"w", aftInteger);
         l.ICopy.Add(u"iw", u"w");
       }},
      {"the copy is assigned another list",
       [](TLists& l) {
         // The new assignment replaces the one still owed, so the copy reads "other" and clearing
         // the source afterwards makes no difference.
         l.Copy.Assign(l.Other);
         l.Source.Clear();
         l.ICopy.Assign(l.IOther);
         l.ISource.Clear();
       }},
  };
  for (const Case& c : cases) {
    std::vector<UnicodeString> got[2], gotIndexes[2];
    // Run 0 makes the copy at once and gives the expected result; run 1 only orders it. Both start
    // from fresh lists, so the moment of copying is the only difference.
    for (int later = 0; later < 2; ++later) {
      TLists l;
      l.Source.Add(u"x", aftInteger);
      l.Source.Add(u"y", aftString, 8);
      // The copy is not empty beforehand, so both ways must also drop what it held.
      l.Copy.Add(u"old", aftInteger);
      l.Other.Add(u"other", aftDouble);
      l.ISource.Add(u"ix", u"x");
      l.ICopy.Add(u"iold", u"old");
      l.IOther.Add(u"iother", u"other");
      if (later) {
        l.Copy.AssignLater(l.Source);
        l.ICopy.AssignLater(l.ISource);
      } else {
        l.Copy.Assign(l.Source);
        l.ICopy.Assign(l.ISource);
      }
      // The step comes before anything reads the copy, so in the later run it meets a copy that is
      // still pending.
      c.After(l);
      got[later] = Names(l.Copy);
      gotIndexes[later] = Names(l.ICopy);
    }
    EXPECT_EQ(got[1], got[0]) << c.Name;
    EXPECT_EQ(gotIndexes[1], gotIndexes[0]) << c.Name;
  }
  // A source freed first leaves its copy behind.
  TABSAdvFieldDefs copy;
  {
    TABSAdvFieldDefs source;
    source.Add(u"gone", aftInteger);
    copy.AssignLater(source);
  }
  // The first read comes after the source's scope has ended, so the item must have reached the
  // copy by the time the source was destroyed.
  EXPECT_EQ(Names(copy), std::vector<UnicodeString>{u"gone"});
}

}  // namespace
}  // namespace qd4
