// Parameters and their SQL parser, index definitions and the search for an
// index over fields, and the SQL helpers of the provider interface.
#include <gtest/gtest.h>

#include "platform/data/ClientDataSet.h"
#include "platform/data/Params.h"
#include "platform/data/SQLHelpers.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

// The parser replaces each marker with a question mark and lists the names in order of appearance,
// repeats included, so that the nth mark belongs to the nth parameter.
TEST(ParamsParseSQL, Cases) {
  struct Case {
    const char16_t* SQL;
    const char16_t* Text;
    std::vector<UnicodeString> Names;
  };
  // A name ends at a blank, tab, line break, comma, semicolon or closing bracket, and that
  // character stays in the text. A quoted name may contain blanks and loses its quotes. Colons
  // inside quotes or backticks are left alone, and a doubled colon becomes a single one. A colon
  // at the very end still yields a mark, with an empty name.
  const Case cases[] = {
      {u"SELECT * FROM t WHERE a = :x", u"SELECT * FROM t WHERE a = ?", {u"x"}},
      {u"WHERE a = :x AND b = :y)", u"WHERE a = ? AND b = ?)", {u"x", u"y"}},
      {u"WHERE a = :x OR b = :x", u"WHERE a = ? OR b = ?", {u"x", u"x"}},              // one per occurrence
      {u"SELECT ':x', \":y\", `:z` FROM t", u"SELECT ':x', \":y\", `:z` FROM t", {}},  // inside literals
      {u"SELECT a::int FROM t", u"SELECT a:int FROM t", {}},                           // a literal colon
      {u"WHERE a = :\"my name\" AND b = 1", u"WHERE a = ? AND b = 1", {u"my name"}},   // a quoted name
      {u"VALUES (:a,:b;:c\r\n)", u"VALUES (?,?;?\r\n)", {u"a", u"b", u"c"}},
      {u"WHERE a = :x\tAND b = 1", u"WHERE a = ?\tAND b = 1", {u"x"}},
      {u"WHERE d = :", u"WHERE d = ?", {u""}},
  };
  for (const Case& c : cases) {
    // A new list per row, so the count covers this statement alone.
    TParams p;
    EXPECT_EQ(p.ParseSQL(c.SQL, true), c.Text) << UnicodeToUtf8(c.SQL);
    // Stops the test on a mismatch, since the loop below indexes Names by the parameter count.
    ASSERT_EQ(p.Count(), int(c.Names.size())) << UnicodeToUtf8(c.SQL);
    for (int i = 0; i < p.Count(); ++i) EXPECT_EQ(p[i]->Name(), c.Names[size_t(i)]);
  }
  TParams p;
  // Letters outside ASCII belong to the name, and the name keeps the case written in the
  // statement.
  EXPECT_EQ(p.ParseSQL(U8("WHERE имя = :Имя"), true), U8("WHERE имя = ?"));
  EXPECT_EQ(p[0]->Name(), U8("Имя"));
  EXPECT_EQ(p.ParseSQL(u"a = :x", false), u"a = ?");  // without creating, the list stays
  EXPECT_EQ(p.Count(), 1);
}

// One parameter goes through all the rows, so each setter must replace the type left by the one
// before it. The pinned settings give the decimal comma in the expected texts.
TEST(Params, SettersGiveTheirTypesAndTheValueItsOwn) {
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TParams ps;
  TParam* p = ps.CreateParam(ftUnknown, u"P", ptInput);
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  struct Case {
    std::function<void()> Set;
    TFieldType Type;
    // A null pointer means the text is not checked, as for the time and the blob.
    const char16_t* Text;
  };
  // Currency{15000} is 1.5, because the stored number is the amount times 10000. The currency and
  // BCD rows expect the same text and differ only in the type they set.
  const Case cases[] = {
      {[&] { p->SetAsInteger(5); }, ftInteger, u"5"},
      {[&] { p->SetAsSmallInt(5); }, ftSmallint, u"5"},
      {[&] { p->SetAsWord(5); }, ftWord, u"5"},
      {[&] { p->SetAsLargeInt(int64_t(1) << 40); }, ftLargeint, u"1099511627776"},
      {[&] { p->SetAsFloat(1.5); }, ftFloat, u"1,5"},
      {[&] { p->SetAsCurrency(Currency{15000}); }, ftCurrency, u"1,5"},
      {[&] { p->SetAsBCD(Currency{15000}); }, ftBCD, u"1,5"},
      {[&] { p->SetAsBoolean(true); }, ftBoolean, u"True"},
      {[&] { p->SetAsDate(EncodeDate(2024, 1, 2)); }, ftDate, u"02.01.2024"},
      {[&] { p->SetAsTime(EncodeTime(3, 4, 5, 0)); }, ftTime, nullptr},
      {[&] { p->SetAsDateTime(EncodeDate(2024, 1, 2)); }, ftDateTime, u"02.01.2024"},
      {[&] { p->SetAsString(u"s"); }, ftString, u"s"},
      {[&] { p->SetAsWideString(u"w"); }, ftWideString, u"w"},
      {[&] { p->SetAsMemo(u"m"); }, ftMemo, u"m"},
      {[&] { p->SetAsWideMemo(u"wm"); }, ftWideMemo, u"wm"},
      {[&] {
         p->SetAsBlob(TBytes{'b', 0, 'c'});
       },
       ftBlob, nullptr},
  };
  for (const Case& c : cases) {
    c.Set();
    EXPECT_EQ(p->DataType(), c.Type);
    EXPECT_TRUE(p->Bound());
    if (c.Text) {
      EXPECT_EQ(p->AsString(), c.Text) << int(c.Type);
    }
  }
  // Works because the blob row is the last one. The zero byte in the middle shows that the data is
  // not cut like a C string.
  EXPECT_EQ(p->AsBlob(), (TBytes{'b', 0, 'c'}));
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->DataType(), ftBlob);  // the type stays
  // Value on an untyped parameter takes the variant's type.
  struct VCase {
    Variant Value;
    TFieldType Type;
  };
  // The types taken from a variant are not always those of the matching setter: a currency value
  // gives ftBCD and a date gives ftDateTime. A null gives no type at all.
  const VCase vcases[] = {
      {Variant(short(1)), ftSmallint},
      {Variant(1), ftInteger},
      {Variant(1.5), ftFloat},
      {Variant(Currency{1}), ftBCD},
      {Variant::FromDate(1), ftDateTime},
      {Variant(true), ftBoolean},
      {Variant(UnicodeString(u"u")), ftWideString},
      {Variant(AnsiString("a")), ftString},
      {Variant(static_cast<long long>(1)), ftLargeint},
      {Null(), ftUnknown},
  };
  for (const VCase& c : vcases) {
    // A new parameter each time, because the type is taken from the value only while the parameter
    // has none.
    TParam q;
    q.SetValue(c.Value);
    EXPECT_EQ(q.DataType(), c.Type) << VarType(c.Value);
  }
  try {
    ps.ParamByName(u"NOPE");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Parameter 'NOPE' not found");
  }
  EXPECT_EQ(ps.FindParam(u"p"), p);  // names ignore case
}

TEST(Params, AssignValuesByName) {
  TParams a, b;
  a.ParseSQL(u"x = :x AND y = :y", true);
  a.ParamByName(u"x")->SetAsInteger(1);
  a.ParamByName(u"y")->SetAsString(u"two");
  b.ParseSQL(u"y = :y AND z = :z", true);
  // Only y occurs in both lists. It takes its value, x from the source is ignored, and z stays
  // null.
  b.AssignValues(a);
  EXPECT_EQ(b.ParamByName(u"y")->AsString(), u"two");
  EXPECT_TRUE(b.ParamByName(u"z")->IsNull());
  TParams c;
  c.Assign(&a);
  EXPECT_TRUE(c.IsEqual(a));
  // If the copy shared its parameters with a, this change would appear in both and the lists would
  // still compare equal.
  c[0]->SetAsInteger(9);
  EXPECT_FALSE(c.IsEqual(a));
  // Names and array elements are paired by position: x gets 3 and y gets 4.
  a.SetParamValues(u"x;y", VarArrayOf({Variant(3), Variant(4)}));
  EXPECT_EQ(a.ParamValues(u"x").AsInteger(), 3);
}

// The definitions overlap on purpose: three of them begin with A and B, so the choice depends on
// exact length, direction and case sensitivity.
TEST(IndexDefs, TheSearchForFieldsPrefersAnExactIndexAndRaisesWhenNoneFits) {
  TIndexDefs defs;
  defs.Add(u"DESC_AB", u"A;B", ixDescending);
  defs.Add(u"ABC", u"A;B;C", 0);
  defs.Add(u"AB_CI", u"a;b", ixCaseInsensitive);
  defs.Add(u"X", u"X", ixPrimary | ixUnique);
  struct Case {
    const char16_t* Fields;
    bool CaseIns;
    const char16_t* Index;  // nullptr: none
  };
  // DESC_AB has exactly the fields A;B and comes first, yet is passed over because it is
  // descending. For A;B;C with case ignored only ABC has enough fields, but it is case-sensitive,
  // so nothing fits. A trailing semicolon also prevents a match.
  const Case cases[] = {
      {u"A;B", false, u"AB_CI"},  // exact (ignoring case) beats the longer one; the descending one never
      {u"A", false, u"ABC"},      // a prefix at a field boundary
      {u"A;B;C", false, u"ABC"}, {u"A;B", true, u"AB_CI"}, {u"A;B;C", true, nullptr},
      {u"A;B;", false, nullptr}, {u"X", false, u"X"},      {u"Y", false, nullptr},
  };
  for (const Case& c : cases) {
    TIndexDef* d = defs.GetIndexForFields(c.Fields, c.CaseIns);
    // A null Index cannot be compared as a string, so this case tests the pointer. The other
    // branch substitutes the text none for a missing index, which gives a readable failure instead
    // of a null dereference.
    if (!c.Index) EXPECT_EQ(d, nullptr) << UnicodeToUtf8(c.Fields);
    else EXPECT_EQ(d ? d->Name() : UnicodeString(u"none"), c.Index) << UnicodeToUtf8(c.Fields);
  }
  try {
    // GetIndexForFields answers a miss with null; this variant raises and quotes the fields.
    defs.FindIndexForFields(u"Y");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"No index for fields 'Y'");
  }
  EXPECT_EQ(defs.Find(u"abc")->Fields(), u"A;B;C");
  EXPECT_THROW(defs.Find(u"none"), EDatabaseError);
  EXPECT_THROW(defs.Add(u"abc", u"A", 0), EDatabaseError);  // a duplicate name
  // Items counts from 0, so X, added fourth, is item 3.
  EXPECT_EQ(defs.Items(3)->Options(), ixPrimary | ixUnique);
  // The provider's selection copies the indexes of the kinds asked for.
  TClientDataSet cds;
  cds.AddIndex(u"PK", u"A", ixPrimary);
  cds.AddIndex(u"U", u"B", ixUnique);
  cds.AddIndex(u"PLAIN", u"C", 0);
  // An index qualifies if it has one of the requested options: PK and U do, PLAIN does not. Zero
  // means no filter and returns all three, and a request that matches nothing gives a null
  // pointer, not an empty list.
  EXPECT_EQ(cds.PSGetIndexDefs(ixPrimary | ixUnique)->Count(), 2);
  EXPECT_EQ(cds.PSGetIndexDefs(0)->Count(), 3);
  EXPECT_EQ(cds.PSGetIndexDefs(ixDescending), nullptr);
}

TEST(SQLHelpers, TableNamesAndSeveralTables) {
  struct Case {
    const char16_t* SQL;
    const char16_t* Table;
    bool Multi;
  };
  // Quotes and brackets are stripped from the name, while a qualifier such as db. is kept. An
  // alias does not count as a second table, but a comma or a join does, and the first table is
  // then still reported. A statement without a table counts as multi-table. The word FROM inside a
  // comment is ignored.
  const Case cases[] = {
      {u"SELECT * FROM customers WHERE id = 1", u"customers", false},
      {u"select a, b from Orders o order by a", u"Orders", false},
      {u"SELECT * FROM db.t", u"db.t", false},
      {u"SELECT * FROM \"my table\" WHERE x = 1", u"my table", false},
      {u"SELECT * FROM [my table]", u"my table", false},
      {u"SELECT * FROM a, b WHERE a.id = b.id", u"a", true},
      {u"SELECT * FROM a JOIN b ON a.id = b.id", u"a", true},
      {u"SELECT * FROM a x LEFT JOIN b ON 1 = 1", u"a", true},
      {u"SELECT 1", u"", true},
      {u"-- a comment FROM x\nSELECT * FROM y", u"y", false},
      {u"DELETE FROM t WHERE a = 1", u"t", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTableNameFromSQL(c.SQL), c.Table) << UnicodeToUtf8(c.SQL);
    EXPECT_EQ(IsMultiTableQuery(c.SQL), c.Multi) << UnicodeToUtf8(c.SQL);
    // Combines the two helpers above: the name is given only when the statement reads from a
    // single table.
    EXPECT_EQ(GetTableNameFromQuery(c.SQL), c.Multi ? u"" : c.Table) << UnicodeToUtf8(c.SQL);
  }
}

TEST(SQLHelpers, TheOrderByIndexUsesTheDatasetsFields) {
  TClientDataSet ds;
  // The order matters, because ORDER BY may use positions: ID is 1, NAME is 2 and WHEN is 3.
  for (const char16_t* n : {u"ID", u"NAME", u"WHEN"}) ds.FieldDefs()->Add(n, ftInteger);
  ds.CreateDataSet();
  struct Case {
    const char16_t* SQL;
    const char16_t* Fields;  // nullptr: no index
    const char16_t* Desc;
  };
  // Positions become field names, so 3, 1 DESC gives WHEN;ID with ID descending. A table prefix or
  // a surrounding function is dropped. Entries that match no field are skipped, and if none is
  // left there is no index: 0 and 9 lie outside the three fields and OTHER is unknown. The list
  // ends at UNION.
  const Case cases[] = {
      {u"SELECT * FROM t ORDER BY NAME", u"NAME", u""},
      {u"SELECT * FROM t ORDER BY t.NAME DESC, ID", u"NAME;ID", u"NAME"},
      {u"SELECT * FROM t ORDER BY 3, 1 DESC", u"WHEN;ID", u"ID"},
      {u"SELECT * FROM t ORDER BY UPPER(NAME)", u"NAME", u""},
      {u"SELECT * FROM t ORDER BY 0, 9, OTHER", nullptr, nullptr},
      {u"SELECT * FROM t", nullptr, nullptr},
      {u"SELECT * FROM t ORDER BY ID UNION SELECT * FROM u", u"ID", u""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIndexDef> d = GetIndexForOrderBy(c.SQL, ds);
    if (!c.Fields) {
      EXPECT_EQ(d, nullptr) << UnicodeToUtf8(c.SQL);
      // The checks below dereference d, which is null in these rows.
      continue;
    }
    ASSERT_NE(d, nullptr) << UnicodeToUtf8(c.SQL);
    EXPECT_EQ(d->Fields(), c.Fields) << UnicodeToUtf8(c.SQL);
    // Names just the descending fields, a subset of Fields; empty when all are ascending.
    EXPECT_EQ(d->DescFields(), c.Desc) << UnicodeToUtf8(c.SQL);
  }
}

}  // namespace
}  // namespace qd4
