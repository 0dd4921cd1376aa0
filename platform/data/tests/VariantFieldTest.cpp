// TVariantField and the client dataset's variant columns: any value kept
// with its kind, the typed readers, and the values' lifetime through edits,
// inserts, deletes, the buffer ring, searches and the packet's refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

std::string Msg(const Exception& e) { return UnicodeToUtf8(e.Message()); }

// A link showing Rows records, as a grid does.
class TGridLink : public TDataLink {
 public:
  explicit TGridLink(int Rows) { SetBufferCount(Rows); }
};

struct VariantFieldTest : ::testing::Test {
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TClientDataSet cds;
  TField* id = nullptr;
  TField* v = nullptr;

  void SetUp() override {
    cds.SetName(u"Values");
    cds.FieldDefs()->Add(u"ID", ftInteger);
    cds.FieldDefs()->Add(u"V", ftVariant);
    cds.CreateDataSet();
    id = cds.FieldByName(u"ID");
    v = cds.FieldByName(u"V");
  }

  void Add(int Id, const Variant& Value) {
    cds.Append();
    id->SetAsInteger(Id);
    v->SetValue(Value);
    cds.Post();
  }

  // The current record as "id:kind:text" ("2:Integer:100", "3:Null:").
  std::string Row() {
    const Variant x = v->Value();
    return std::to_string(id->AsInteger()) + ":" + UnicodeToUtf8(VarTypeAsText(VarType(x))) + ":" +
           UnicodeToUtf8(v->AsString());
  }

  // Every record of the view, the position kept.
  std::string Rows() {
    std::string r;
    TBookmark b = cds.GetBookmark();
    for (cds.First(); !cds.Eof(); cds.Next()) r += Row() + " ";
    if (!b.empty() && cds.BookmarkValid(b)) cds.GotoBookmark(b);
    return r;
  }
};

TEST_F(VariantFieldTest, ADefinitionMakesAFieldThatKeepsAnyValueWithItsKind) {
  ASSERT_NE(dynamic_cast<TVariantField*>(v), nullptr);
  EXPECT_EQ(v->DataType(), ftVariant);
  EXPECT_EQ(v->DataSize(), int(sizeof(Variant)));
  EXPECT_EQ(v->ClassName(), u"TVariantField");

  const struct {
    Variant Value;
    TVarType Kind;
    const char* Text;
  } cases[] = {
      {Variant(42), varInteger, "42"},
      {Variant(u"текст, длиннее короткой строки"), varUString, "текст, длиннее короткой строки"},
      {Variant::FromDate(EncodeDate(2024, 3, 5)), varDate, "05.03.2024"},
      {Variant(2.5), varDouble, "2,5"},
      {Variant(true), varBoolean, "True"},
      {Variant(int64_t(1) << 40), varInt64, "1099511627776"},
      {Variant(Currency::FromScaled(12345)), varCurrency, "1,2345"},
      {Null(), varNull, ""},
      {Unassigned(), varNull, ""},  // no value reads as null
  };
  int n = 0;
  for (const auto& c : cases) Add(++n, c.Value);
  Add(++n, VarArrayOf({Variant(1), Variant(u"two")}));

  cds.First();
  for (const auto& c : cases) {
    SCOPED_TRACE(id->AsInteger());
    const Variant x = v->Value();
    EXPECT_EQ(VarType(x), c.Kind);
    EXPECT_EQ(UnicodeToUtf8(v->AsString()), c.Text);
    EXPECT_EQ(v->IsNull(), c.Kind == varNull);
    if (c.Kind != varNull) {
      EXPECT_TRUE(x == c.Value);
    }
    cds.Next();
  }
  // An array comes back whole, element kinds and all.
  const Variant a = v->AsVariant();
  ASSERT_TRUE(a.IsArray());
  EXPECT_EQ(VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarType(VarArrayGet(a, {VarArrayLowBound(a, 1)})), varInteger);
  EXPECT_EQ(VarArrayGet(a, {VarArrayHighBound(a, 1)}).AsString(), u"two");
}

TEST_F(VariantFieldTest, TypedReadersAndWritersGoThroughTheVariantRules) {
  cds.Append();
  v->SetAsString(u"12");
  EXPECT_EQ(VarType(v->Value()), varUString);
  EXPECT_EQ(v->AsInteger(), 12);
  EXPECT_DOUBLE_EQ(v->AsFloat(), 12.0);
  v->SetAsFloat(3.5);
  EXPECT_EQ(VarType(v->Value()), varDouble);
  EXPECT_EQ(v->AsInteger(), 4);  // a half to even
  EXPECT_EQ(v->AsString(), u"3,5");
  v->SetAsInteger(7);
  EXPECT_EQ(VarType(v->Value()), varInteger);
  EXPECT_TRUE(v->AsBoolean());
  v->SetAsBoolean(false);
  EXPECT_EQ(VarType(v->Value()), varBoolean);
  EXPECT_EQ(v->AsInteger(), 0);
  v->SetAsDateTime(EncodeDate(2024, 12, 31));
  EXPECT_EQ(VarType(v->Value()), varDate);
  EXPECT_EQ(v->DisplayText(), u"31.12.2024");
  EXPECT_DOUBLE_EQ(v->AsDateTime(), EncodeDate(2024, 12, 31));
  v->SetAsLargeInt(int64_t(5) << 33);
  EXPECT_EQ(v->AsLargeInt(), int64_t(5) << 33);
  EXPECT_THROW(v->AsInteger(), EVariantOverflowError);
  v->SetAsString(u"abc");
  EXPECT_THROW(v->AsInteger(), EVariantTypeCastError);
  v->Clear();
  EXPECT_TRUE(v->IsNull());
  EXPECT_EQ(v->AsInteger(), 0);
  EXPECT_EQ(v->AsString(), u"");
  EXPECT_EQ(VarType(v->Value()), varNull);
  // Another field's value, and null from a null field.
  v->Assign(*id);
  EXPECT_TRUE(v->IsNull());
  id->SetAsInteger(9);
  v->Assign(*id);
  EXPECT_EQ(Row(), "9:Integer:9");
  cds.Post();
  EXPECT_EQ(Rows(), "9:Integer:9 ");
}

TEST_F(VariantFieldTest, EditsOwnTheirValuesUntilPostAndCancelDropsThem) {
  Add(1, Variant(u"a"));
  Add(2, Variant(100));
  Add(3, Null());
  const std::string start = "1:UnicodeString:a 2:Integer:100 3:Null: ";
  ASSERT_EQ(Rows(), start);

  cds.SetRecNo(2);
  cds.Edit();
  v->SetValue(Variant(u"changed"));
  EXPECT_EQ(Row(), "2:UnicodeString:changed");
  EXPECT_EQ(VarType(v->OldValue()), varInteger);
  EXPECT_EQ(v->OldValue().AsInteger(), 100);
  cds.Cancel();
  EXPECT_EQ(Rows(), start);

  cds.Edit();
  v->SetValue(Variant(u"changed"));
  cds.Post();
  EXPECT_EQ(Row(), "2:UnicodeString:changed");
  EXPECT_EQ(v->OldValue().AsString(), u"changed");

  // An edit that leaves the column alone keeps its value; clearing the
  // record clears it until the edit is cancelled.
  cds.Edit();
  id->SetAsInteger(20);
  cds.Post();
  EXPECT_EQ(Row(), "20:UnicodeString:changed");
  cds.Edit();
  cds.ClearFields();
  EXPECT_TRUE(v->IsNull());
  cds.Cancel();
  EXPECT_EQ(Row(), "20:UnicodeString:changed");

  // A new record starts null; cancelled, it leaves nothing behind.
  cds.Insert();
  EXPECT_TRUE(v->IsNull());
  v->SetValue(Variant(55));
  cds.Cancel();
  EXPECT_EQ(Rows(), "1:UnicodeString:a 20:UnicodeString:changed 3:Null: ");
  cds.SetRecNo(2);
  cds.Insert();
  id->SetAsInteger(15);
  v->SetValue(Variant::FromDate(EncodeDate(2025, 1, 2)));
  cds.Post();
  EXPECT_EQ(Rows(), "1:UnicodeString:a 15:Date:02.01.2025 20:UnicodeString:changed 3:Null: ");

  cds.SetRecNo(1);
  cds.Delete();
  EXPECT_EQ(Row(), "15:Date:02.01.2025");
  EXPECT_EQ(Rows(), "15:Date:02.01.2025 20:UnicodeString:changed 3:Null: ");
  cds.EmptyDataSet();
  EXPECT_EQ(Rows(), "");
  Add(4, Variant(4));
  cds.Close();
  cds.CreateDataSet();  // closing dropped the data
  EXPECT_EQ(Rows(), "");
}

TEST_F(VariantFieldTest, ARecordDeletedWhileEditedTakesItsOldValuesAlong) {
  Add(1, Variant(10));
  Add(2, Variant(20));
  cds.First();
  cds.Edit();
  v->SetValue(Variant(11));
  cds.Delete();
  EXPECT_EQ(cds.State(), dsBrowse);
  EXPECT_EQ(Row(), "2:Integer:20");
  // The old values are the current record's, not the deleted one's.
  EXPECT_EQ(id->OldValue().AsInteger(), 2);
  EXPECT_EQ(v->OldValue().AsInteger(), 20);
  cds.Edit();
  v->SetValue(Variant(21));
  cds.Post();
  EXPECT_EQ(Rows(), "2:Integer:21 ");
}

TEST_F(VariantFieldTest, EachBufferOfTheRingShowsItsOwnRecord) {
  for (int i = 1; i <= 6; ++i) Add(i, i % 2 ? Variant(i * 10) : Variant(UnicodeString(i, u'x')));
  TDataSource src;
  src.SetDataSet(&cds);
  TGridLink grid(3);
  grid.SetDataSource(&src);
  auto shown = [&] {
    std::string r;
    const int keep = grid.ActiveRecord();
    for (int k = 0; k < grid.RecordCount(); ++k) {
      grid.SetActiveRecord(k);
      r += Row() + " ";
    }
    grid.SetActiveRecord(keep);
    return r;
  };
  cds.First();
  EXPECT_EQ(shown(), "1:Integer:10 2:UnicodeString:xx 3:Integer:30 ");
  // Walking moves the buffers round the ring.
  cds.MoveBy(4);
  EXPECT_EQ(shown(), "3:Integer:30 4:UnicodeString:xxxx 5:Integer:50 ");
  cds.Prior();
  cds.Prior();
  cds.Prior();
  EXPECT_EQ(shown(), "2:UnicodeString:xx 3:Integer:30 4:UnicodeString:xxxx ");

  // While a record is edited the other rows still show their own values.
  EXPECT_EQ(Row(), "2:UnicodeString:xx");
  cds.Edit();
  v->SetValue(Variant(u"edited"));
  EXPECT_EQ(shown(), "2:UnicodeString:edited 3:Integer:30 4:UnicodeString:xxxx ");
  grid.SetActiveRecord(1);
  EXPECT_THROW(v->SetValue(Variant(1)), EDatabaseError) << "another row is no edit";
  grid.SetActiveRecord(0);
  cds.Post();
  EXPECT_EQ(shown(), "2:UnicodeString:edited 3:Integer:30 4:UnicodeString:xxxx ");

  // An insert takes a buffer of the ring; cancelled, the rows come back.
  cds.Next();
  cds.Insert();
  v->SetValue(Variant(99));
  EXPECT_EQ(Row(), "0:Integer:99");
  cds.Cancel();
  EXPECT_EQ(shown(), "2:UnicodeString:edited 3:Integer:30 4:UnicodeString:xxxx ");
  cds.Last();
  cds.Append();
  id->SetAsInteger(7);
  v->SetValue(Variant(70));
  cds.Post();
  EXPECT_EQ(shown(), "5:Integer:50 6:UnicodeString:xxxxxx 7:Integer:70 ");
  grid.SetDataSource(nullptr);
}

TEST_F(VariantFieldTest, SearchesFiltersAndCalculatedFieldsReadTheValues) {
  TClientDataSet d;
  auto add = [&](TField* f, const char16_t* name, TFieldKind kind = fkData) {
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    f->SetDataSet(&d);
    return f;
  };
  add(new TIntegerField(&d), u"ID");
  TField* val = add(new TVariantField(&d), u"V");
  TField* text = add(new TStringField(&d), u"TEXT", fkCalculated);
  d.SetOnCalcFields(TDataSetNotifyEvent(
      [](TDataSet* s) { s->FieldByName(u"TEXT")->SetAsString(u"<" + s->FieldByName(u"V")->AsString() + u">"); },
      nullptr));
  d.CreateDataSet();  // the definitions come from the persistent data fields
  ASSERT_EQ(d.FieldDefs()->Count(), 2);
  EXPECT_EQ(d.FieldDefs()->Items(1)->DataType(), ftVariant);
  const Variant values[] = {Variant(5), Variant(u"Five"), Variant(5.5), Null()};
  for (int i = 0; i < 4; ++i) d.AppendRecord(std::vector<Variant>{Variant(i + 1), values[i]});

  EXPECT_TRUE(d.Locate(u"V", Variant(u"five"), loCaseInsensitive));
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 2);
  EXPECT_TRUE(d.Locate(u"V", Variant(5.5), 0));
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_TRUE(d.Locate(u"V", Null(), 0));
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 4);
  EXPECT_FALSE(d.Locate(u"V", Variant(6), 0));
  const Variant found = d.Lookup(u"ID", Variant(1), u"V");
  EXPECT_EQ(VarType(found), varInteger);
  EXPECT_EQ(found.AsInteger(), 5);
  EXPECT_EQ(d.Lookup(u"ID", Variant(2), u"TEXT").AsString(), u"<Five>");

  // The calculated field sees the edit's value, and the old one after Cancel.
  d.First();
  d.Edit();
  val->SetValue(Variant(u"new"));
  EXPECT_EQ(text->AsString(), u"<new>");
  d.Cancel();
  EXPECT_EQ(text->AsString(), u"<5>");

  d.SetOnFilterRecord(
      TFilterRecordEvent([](TDataSet* s, bool& accept) { accept = VarIsStr(s->FieldByName(u"V")->Value()); }, nullptr));
  d.SetFiltered(true);
  EXPECT_EQ(d.RecordCount(), 1);
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 2);
  d.SetFiltered(false);
  d.SetOnFilterRecord(nullptr);
  // A filter text compares each record's value by its kind: a text that is
  // no number against a number is a type mismatch, which leaves the view,
  // the filter and its settings as they were.
  d.SetFilter(u"V >= 5.5");
  EXPECT_THROW(d.SetFiltered(true), EDatabaseError);
  EXPECT_FALSE(d.Filtered());
  EXPECT_EQ(d.RecordCount(), 4);
  d.SetFilter(u"ID > 1");
  d.SetFiltered(true);
  EXPECT_EQ(d.RecordCount(), 3);
  EXPECT_THROW(d.SetFilter(u"V >= 5.5"), EDatabaseError);
  EXPECT_EQ(d.Filter(), u"ID > 1");
  EXPECT_EQ(d.RecordCount(), 3);
  d.Last();
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 4);
  d.SetFiltered(false);
  d.Locate(u"ID", Variant(2), 0);
  d.Edit();
  val->SetValue(Variant(6));
  d.Post();
  d.SetFilter(u"V >= 5.5");
  d.SetFiltered(true);
  EXPECT_EQ(d.RecordCount(), 2);
  EXPECT_EQ(d.FieldByName(u"ID")->AsInteger(), 2);
}

TEST_F(VariantFieldTest, WhatAVariantColumnCannotDo) {
  Add(1, Variant(1));
  // No index over variants.
  try {
    cds.SetIndexFieldNames(u"V");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "Values: Field 'V' holds variants and cannot be indexed");
  }
  EXPECT_EQ(cds.IndexFieldNames(), u"");
  // The packet has no form for a variant: saving says so and loses nothing.
  TMemoryStream s;
  for (auto save :
       {+[](TClientDataSet&c, TStream&t) { c.SaveToStream(t); }, +[](TClientDataSet&c, TStream&) { c.Data(); }}) {
    try {
      save(cds, s);
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Msg(e), "Values: Field 'V' holds variants, which a data packet cannot carry");
    }
  }
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(Rows(), "1:Integer:1 ");
  // Not calculated, not a lookup.
  TVariantField calc;
  calc.SetFieldName(u"C");
  EXPECT_THROW(calc.SetFieldKind(fkCalculated), EDatabaseError);
  EXPECT_THROW(calc.SetFieldKind(fkLookup), EDatabaseError);
  EXPECT_EQ(calc.FieldKind(), fkData);

  // Required.
  TClientDataSet r;
  r.FieldDefs()->Add(u"V", ftVariant, 0, true);
  r.CreateDataSet();
  r.Append();
  try {
    r.Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "Field 'V' must have a value");
  }
  r.FieldByName(u"V")->SetAsString(u"");  // an empty text is a value
  r.Post();
  EXPECT_EQ(r.RecordCount(), 1);

  // OnValidate reads the value being written, whole.
  Variant seen;
  v->SetOnValidate(TFieldNotifyEvent([&](TField* f) { seen = f->AsVariant(); }, nullptr));
  cds.Edit();
  v->SetValue(Variant(u"checked"));
  EXPECT_EQ(VarType(seen), varUString);
  EXPECT_EQ(seen.AsString(), u"checked");
  v->Clear();
  EXPECT_TRUE(seen.IsNull());
  cds.Cancel();
}

}  // namespace
}  // namespace qd4
