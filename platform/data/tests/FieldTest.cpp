// The field classes over a one-record client dataset: typed reads and writes
// through the process format settings (ru-RU), range and text errors, the
// native buffer forms, display texts and events.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/ClientDataSet.h"
#include "platform/data/FieldClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

// Turns the UTF-16 message into UTF-8, so the tests can compare it with plain narrow literals and
// gtest can print it readably.
std::string Msg(const Exception& e) { return UnicodeToUtf8(e.Message()); }

// gtest builds a new fixture for each TEST_F, so every test starts with its own dataset and
// nothing written in one test reaches another. The pin is declared before the dataset and is
// therefore built first and destroyed last, which keeps the Russian settings in force for as long
// as the dataset exists.
struct FieldTest : ::testing::Test {
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TClientDataSet cds;

  void SetUp() override {
    // The order here is the field numbering that ClassesByType checks, so a new entry belongs at
    // the end. Size is given only where the type needs a length or, for BCD, a number of decimals;
    // the fixed-size types pass 0.
    const struct {
      const char16_t* Name;
      TFieldType Type;
      int Size;
    } defs[] = {{u"S", ftString, 5},   {u"W", ftWideString, 4}, {u"I", ftInteger, 0},    {u"SI", ftSmallint, 0},
                {u"WD", ftWord, 0},    {u"B8", ftByte, 0},      {u"LI", ftLargeint, 0},  {u"F", ftFloat, 0},
                {u"C", ftCurrency, 0}, {u"BCD", ftBCD, 2},      {u"L", ftBoolean, 0},    {u"D", ftDate, 0},
                {u"T", ftTime, 0},     {u"DT", ftDateTime, 0},  {u"TS", ftTimeStamp, 0}, {u"G", ftGuid, 38},
                {u"BY", ftBytes, 3},   {u"VB", ftVarBytes, 4},  {u"SG", ftSingle, 0}};
    for (const auto& d : defs) cds.FieldDefs()->Add(d.Name, d.Type, d.Size);
    // The definitions must be complete before this call, as the fields are made from them. Append
    // then opens the one record that the writes go to; the tests leave it unposted.
    cds.CreateDataSet();
    cds.Append();
  }
  TField* F(const char16_t* name) { return cds.FieldByName(name); }
};

// DataSize is the native buffer size, not the declared Size. A string of 5 takes 6 bytes and the
// GUID text of 38 takes 39, one more character each; a wide string of 4 takes (4 + 1) * 2 = 10.
// Plain bytes stay at 3, while variable bytes add two to their 4 and take 6.
TEST_F(FieldTest, ClassesByType) {
  struct Case {
    const char16_t* Name;
    TClass Class;
    int DataSize;
  };
  const Case cases[] = {
      {u"S", TStringField::StaticClass(), 6},         {u"W", TWideStringField::StaticClass(), 10},
      {u"I", TIntegerField::StaticClass(), 4},        {u"SI", TSmallintField::StaticClass(), 2},
      {u"WD", TWordField::StaticClass(), 2},          {u"B8", TByteField::StaticClass(), 1},
      {u"LI", TLargeintField::StaticClass(), 8},      {u"F", TFloatField::StaticClass(), 8},
      {u"C", TCurrencyField::StaticClass(), 8},       {u"BCD", TBCDField::StaticClass(), 34},
      {u"L", TBooleanField::StaticClass(), 2},        {u"D", TDateField::StaticClass(), 4},
      {u"T", TTimeField::StaticClass(), 4},           {u"DT", TDateTimeField::StaticClass(), 8},
      {u"TS", TSQLTimeStampField::StaticClass(), 16}, {u"G", TGuidField::StaticClass(), 39},
      {u"BY", TBytesField::StaticClass(), 3},         {u"VB", TVarBytesField::StaticClass(), 6},
      {u"SG", TSingleField::StaticClass(), 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.Name)->ClassType(), c.Class) << UnicodeToUtf8(c.Name);
    EXPECT_EQ(F(c.Name)->DataSize(), c.DataSize) << UnicodeToUtf8(c.Name);
  }
  // Is accepts a base class as well as the exact one: the smallint field passes as an integer
  // field and the currency field as a float field, but the 64-bit field is no integer field. Code
  // that casts after such a test depends on this.
  EXPECT_TRUE(F(u"SI")->Is<TIntegerField>());
  EXPECT_FALSE(F(u"LI")->Is<TIntegerField>());
  EXPECT_TRUE(F(u"C")->Is<TFloatField>());
  EXPECT_EQ(F(u"I")->FieldNo(), 3);
}

// Each row writes through one setter and then reads the value back as plain text and as display
// text. Several rows use the same field with different setters, so the loop clears the field after
// each row.
TEST_F(FieldTest, WritesAndReadsThroughTheFormatSettings) {
  struct Case {
    const char16_t* Field;
    std::function<void(TField*)> Write;
    UnicodeString AsString;
    // Differs from AsString only in the currency row, where the display text adds the grouping
    // space, a second decimal and the currency sign: 1234,5 becomes 1 234,50 ₽.
    UnicodeString DisplayText;
  };
  // The expected texts follow the Russian settings, hence the decimal comma and the hour without a
  // leading zero in 3:04:05. A date-time at midnight prints its date alone. In the BY row two
  // bytes go into a field of three, so the result ends in a zero byte; the expected string needs
  // its explicit length of 3, or it would stop before that zero. The variable-length VB keeps just
  // the three bytes written.
  const Case cases[] = {
      {u"S", [](TField* f) { f->SetAsString(u"abcdefgh"); }, u"abcde", u"abcde"},  // cut to Size
      {u"S", [](TField* f) { f->SetAsFloat(2.5); }, u"2,5", u"2,5"},
      {u"W", [](TField* f) { f->SetAsString(U8("ёжик!")); }, U8("ёжик"), U8("ёжик")},
      {u"I", [](TField* f) { f->SetAsString(u"-42"); }, u"-42", u"-42"},
      {u"I", [](TField* f) { f->SetAsFloat(2.5); }, u"2", u"2"},  // halves to even
      {u"LI", [](TField* f) { f->SetAsLargeInt(int64_t(1) << 40); }, u"1099511627776", u"1099511627776"},
      {u"F", [](TField* f) { f->SetAsString(u"1234,5"); }, u"1234,5", u"1234,5"},
      {u"C", [](TField* f) { f->SetAsFloat(1234.5); }, u"1234,5", U8("1\u00A0234,50 ₽")},
      {u"BCD", [](TField* f) { f->SetAsString(u"12,345"); }, u"12,345", u"12,345"},
      {u"L", [](TField* f) { f->SetAsString(u"t"); }, u"True", u"True"},  // a prefix of the true text
      {u"L", [](TField* f) { f->SetAsBoolean(false); }, u"False", u"False"},
      {u"D", [](TField* f) { f->SetAsString(u"29.02.2024"); }, u"29.02.2024", u"29.02.2024"},
      {u"T", [](TField* f) { f->SetAsString(u"13:05:07"); }, u"13:05:07", u"13:05:07"},
      {u"DT", [](TField* f) { f->SetAsDateTime(EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)); }, u"02.01.2024 3:04:05",
       u"02.01.2024 3:04:05"},
      {u"DT", [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 1, 2)); }, u"02.01.2024", u"02.01.2024"},
      {u"TS", [](TField* f) { f->SetAsDateTime(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)); }, u"06.05.2024 7:08:09",
       u"06.05.2024 7:08:09"},
      {u"BY", [](TField* f) { f->SetAsAnsiString(AnsiString("ab")); }, UnicodeString(u"ab\0", 3),
       UnicodeString(u"ab\0", 3)},
      {u"VB", [](TField* f) { f->SetAsAnsiString(AnsiString("xyz")); }, u"xyz", u"xyz"},
  };
  for (const Case& c : cases) {
    TField* f = F(c.Field);
    c.Write(f);
    EXPECT_EQ(f->AsString(), c.AsString) << UnicodeToUtf8(c.Field);  // bytes: the zero the field keeps
    EXPECT_EQ(f->DisplayText(), c.DisplayText) << UnicodeToUtf8(c.Field);
    EXPECT_FALSE(f->IsNull());
    // Also leaves the field null for the next row, so that row cannot pass on a value left over
    // from this one.
    f->Clear();
    EXPECT_TRUE(f->IsNull()) << UnicodeToUtf8(c.Field);
    EXPECT_EQ(f->AsString(), u"");
    EXPECT_EQ(f->AsInteger(), 0);  // a null reads as zero
  }
}

// The whole message is compared, so both the rejected value and the field name must appear in it.
// The text 1.5 is refused because the pinned settings expect a comma as the decimal separator.
TEST_F(FieldTest, RangeAndTextErrorsNameTheField) {
  struct Case {
    std::function<void()> Write;
    const char* Message;
  };
  const Case cases[] = {
      {[&] { F(u"SI")->SetAsInteger(40000); },
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {[&] { F(u"B8")->SetAsInteger(-1); }, "-1 is not a valid value for field 'B8'. The allowed range is 0 to 255"},
      {[&] { F(u"I")->SetAsString(u"12x"); }, "'12x' is not a valid integer value for field 'I'"},
      {[&] { F(u"F")->SetAsString(u"1.5"); }, "'1.5' is not a valid floating point value for field 'F'"},
      {[&] { F(u"L")->SetAsString(u"maybe"); }, "'maybe' is not a valid boolean value for field 'L'"},
  };
  for (const Case& c : cases) {
    try {
      c.Write();
      // Reached only when the write raised nothing. ADD_FAILURE records the miss without leaving
      // the test, so the remaining rows still run.
      ADD_FAILURE() << c.Message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Msg(e), c.Message);
    }
  }
  auto* i = static_cast<TIntegerField*>(F(u"I"));
  i->SetMinValue(1);
  i->SetMaxValue(10);
  EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
  // The low 32 bits of 5 << 32 are all zero, so a read that merely cut the value would return a
  // plausible 0 instead of raising.
  F(u"LI")->SetAsLargeInt(int64_t(5) << 32);
  EXPECT_THROW(F(u"LI")->AsInteger(), ERangeError);  // no silent cut to 32 bits
  // Every part of this text is a number, but February has no 31st. The failure is expected as
  // EConvertError, where the bad texts above raise EDatabaseError.
  EXPECT_THROW(F(u"D")->SetAsString(u"31.02.2024"), EConvertError);
}

TEST_F(FieldTest, NativeBufferForms) {
  // The dates and times are stored in the platform's native forms.
  F(u"D")->SetAsDateTime(EncodeDate(2024, 2, 29));
  F(u"T")->SetAsDateTime(EncodeTime(1, 2, 3, 4));
  F(u"DT")->SetAsDateTime(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0));
  // Currency holds the amount times 10000, so -123400 is -12.34, which fits the two decimals of
  // the BCD field.
  F(u"BCD")->SetAsCurrency(Currency{-123400});
  F(u"L")->SetAsBoolean(true);
  // GetData receives only an address, so the type of each variable has to match the native form of
  // its field: four bytes for D and T, eight for DT, a whole TBcd for BCD and two for L.
  int32_t day = 0, ms = 0;
  double dtms = 0;
  TBcd bcd;
  int16_t b = 0;
  ASSERT_TRUE(F(u"D")->GetData(&day));
  ASSERT_TRUE(F(u"T")->GetData(&ms));
  ASSERT_TRUE(F(u"DT")->GetData(&dtms));
  ASSERT_TRUE(F(u"BCD")->GetData(&bcd));
  ASSERT_TRUE(F(u"L")->GetData(&b));
  // The stored day number is the TDateTime day number shifted by 693594. The date-time form below
  // uses the same shift.
  EXPECT_EQ(day, int32_t(EncodeDate(2024, 2, 29)) + 693594);
  // Milliseconds since midnight: 1:02:03 is 3723 seconds, so the field holds 3723004.
  EXPECT_EQ(ms, ((1 * 60 + 2) * 60 + 3) * 1000 + 4);
  // One double counts milliseconds for date and time together. Noon is half a day, hence the 0.5
  // added to the shifted day number before multiplying by the milliseconds in a day.
  EXPECT_DOUBLE_EQ(dtms, (EncodeDate(2000, 1, 1) + 693594 + 0.5) * 86400000.0);
  EXPECT_EQ(BCDToCurr(bcd), Currency{-123400});
  EXPECT_EQ(b, -1);  // true is written as -1
  // The variant forms.
  EXPECT_EQ(F(u"D")->AsVariant().VarType(), varDate);
  EXPECT_EQ(F(u"BCD")->AsVariant().VarType(), varCurrency);
  // Four elements are written to a field of three bytes. The array read back runs from 0 to 2, so
  // the fourth element is dropped without an error.
  F(u"BY")->SetAsVariant(VarArrayOf({Variant(1), Variant(2), Variant(3), Variant(4)}));
  const Variant bytes = F(u"BY")->AsVariant();
  ASSERT_TRUE(bytes.IsArray());
  EXPECT_EQ(VarArrayHighBound(bytes, 1), 2);  // cut to the 3 bytes of the field
  F(u"G")->SetAsString(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // D1 is compared as a number: the first eight hex digits of the text, in the order they are
  // written.
  EXPECT_EQ(static_cast<TGuidField*>(F(u"G"))->AsGuid().D1, 0x0F1E2D3Cu);
}

// The typed reads of the integer, float and text fields go straight to the
// dataset; while OnValidate runs they still see the value being written, and
// a field without a dataset still raises.
TEST_F(FieldTest, TypedReadsSeeTheValueBeingValidated) {
  // These values are stored before any handler is set. They are the Kept column below, which each
  // field must still hold after its refused write.
  F(u"I")->SetAsInteger(1);
  F(u"LI")->SetAsLargeInt(2);
  F(u"F")->SetAsFloat(3.5);
  F(u"S")->SetAsString(u"old");
  F(u"W")->SetAsString(u"old");
  // Seen is what the handler must read while the write is under way, and Kept is what remains
  // after it fails. The 8 is cast to long long so that the variant carries a 64-bit integer.
  const struct {
    const char16_t* Name;
    Variant NewValue;
    const char16_t* Seen;
    const char16_t* Kept;
  } cases[] = {
      {u"I", Variant(7), u"7", u"1"},
      {u"LI", Variant(static_cast<long long>(8)), u"8", u"2"},
      {u"F", Variant(9.25), u"9,25", u"3,5"},
      {u"S", Variant(UnicodeString(u"new")), u"new", u"old"},
      {u"W", Variant(UnicodeString(u"neu")), u"neu", u"old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.Name));
    TField* f = F(c.Name);
    UnicodeString seen;
    double seenFloat = 0;
    f->SetOnValidate(TFieldNotifyEvent(
        [&](TField* v) {
          seen = v->AsString();
          // AsString takes a different route from the typed read, so the float field is also read
          // through AsFloat. Other types leave 0 here, and the check below skips them.
          seenFloat = v->DataType() == ftFloat ? v->AsFloat() : 0;
          // Raising from the handler is what refuses the write; the exception passes out through
          // SetAsVariant.
          DatabaseError(u"refused");
        },
        nullptr));
    EXPECT_THROW(f->SetAsVariant(c.NewValue), EDatabaseError);
    EXPECT_EQ(seen, c.Seen);
    if (f->DataType() == ftFloat) {
      EXPECT_EQ(seenFloat, 9.25);
    }
    EXPECT_EQ(f->AsString(), c.Kept);
    // The handler holds references to seen and seenFloat, which end with this iteration. Left in
    // place, it would write through dead references on the next write to the field.
    f->SetOnValidate(TFieldNotifyEvent());
  }
  // Built outside any dataset, so the read has no record to go to. The name is set by hand because
  // the message quotes it.
  TIntegerField loose;
  loose.SetFieldName(u"Loose");
  try {
    (void)loose.AsInteger();
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Msg(e), "Field 'Loose' has no dataset");
  }
}

TEST_F(FieldTest, TextEventsValidationAndDisplayLabels) {
  TField* s = F(u"S");
  // The display flag is true when DisplayText asks for the text and false when Text does, which
  // lets one handler give two answers.
  s->SetOnGetText(TFieldGetTextEvent(
      [](TField*, UnicodeString& text, bool display) { text = display ? u"shown" : u"edited"; }, nullptr));
  // With this handler set, SetText leaves the storing to it. The handler writes with SetAsString,
  // because calling SetText would bring it back here. The result [ab] has four characters and fits
  // the field's Size of 5.
  s->SetOnSetText(
      TFieldSetTextEvent([](TField* f, const UnicodeString& t) { f->SetAsString(u"[" + t + u"]"); }, nullptr));
  s->SetText(u"ab");
  // AsString bypasses OnGetText and shows what is really stored.
  EXPECT_EQ(s->AsString(), u"[ab]");
  EXPECT_EQ(s->DisplayText(), u"shown");
  EXPECT_EQ(s->Text(), u"edited");
  // OnValidate sees the value being written, in the field's own form, and may refuse it.
  TField* d = F(u"D");
  TDateTime seen = 0;
  d->SetOnValidate(TFieldNotifyEvent(
      [&](TField* f) {
        seen = f->AsDateTime();
        // Raising is the way to refuse a value: 2024 passes, while 1990 lies before the limit and
        // never reaches the record.
        if (seen < EncodeDate(2000, 1, 1)) DatabaseError(u"too early");
      },
      nullptr));
  d->SetAsDateTime(EncodeDate(2024, 1, 1));
  EXPECT_EQ(seen, EncodeDate(2024, 1, 1));
  EXPECT_THROW(d->SetAsDateTime(EncodeDate(1990, 1, 1)), EDatabaseError);
  EXPECT_EQ(d->AsDateTime(), EncodeDate(2024, 1, 1));  // the refused value is not stored
  auto* l = static_cast<TBooleanField*>(F(u"L"));
  // The text for true comes first and the one for false second. A single lower-case н is enough to
  // select Нет, since a prefix matches regardless of case.
  l->SetDisplayValues(U8("Да;Нет"));
  l->SetAsString(U8("н"));
  EXPECT_EQ(l->AsString(), U8("Нет"));
  // Until a label is set, the field name stands in for it.
  EXPECT_EQ(l->DisplayLabel(), u"L");
  l->SetDisplayLabel(U8("Флаг"));
  EXPECT_EQ(l->DisplayName(), U8("Флаг"));
  // The width of a string field follows its Size, here 5.
  EXPECT_EQ(F(u"S")->DisplayWidth(), 5);
  EXPECT_EQ(F(u"I")->Alignment(), taRightJustify);
}

// The properties and events a default field never has are kept apart,
// made when one is first set: each reads back what was set, alone or beside
// the others, and an empty value set on a field without any reads empty.
TEST(FieldRareMembers, ReadBackThroughTheClassRecordAndTheAccessors) {
  // Neither field has a dataset, so these properties must work on the field alone. A date field is
  // needed too, because DisplayFormat is declared separately for numeric and for date-time fields.
  TFloatField f(nullptr);
  TDateField d(nullptr);
  const struct {
    TField* Field;
    const char16_t* Name;
    // Returning a reference means the accessor needs a string to refer to even when nothing was
    // ever set. The lambdas spell out their return type because they would otherwise return a copy
    // and not convert to this pointer type.
    const UnicodeString& (*Read)(TField&);
  } cases[] = {
      {&f, u"Origin", [](TField& x) -> const UnicodeString& { return x.Origin(); }},
      {&f, u"DefaultExpression", [](TField& x) -> const UnicodeString& { return x.DefaultExpression(); }},
      {&f, u"EditMask", [](TField& x) -> const UnicodeString& { return x.EditMask(); }},
      {&f, u"KeyFields", [](TField& x) -> const UnicodeString& { return x.KeyFields(); }},
      {&f, u"LookupKeyFields", [](TField& x) -> const UnicodeString& { return x.LookupKeyFields(); }},
      {&f, u"LookupResultField", [](TField& x) -> const UnicodeString& { return x.LookupResultField(); }},
      {&f, u"DisplayFormat",
       [](TField& x) -> const UnicodeString& { return static_cast<TNumericField&>(x).DisplayFormat(); }},
      {&f, u"EditFormat",
       [](TField& x) -> const UnicodeString& { return static_cast<TNumericField&>(x).EditFormat(); }},
      {&d, u"DisplayFormat",
       [](TField& x) -> const UnicodeString& { return static_cast<TDateTimeField&>(x).DisplayFormat(); }},
  };
  for (const auto& c : cases) {
    const TPropInfo* p = c.Field->ClassType()->FindProperty(c.Name);
    // ASSERT rather than EXPECT, as p is dereferenced on the next line.
    ASSERT_NE(p, nullptr) << UnicodeToUtf8(c.Name);
    p->Set(c.Field, Variant(UnicodeString(u"")));
    EXPECT_EQ(c.Read(*c.Field), u"") << UnicodeToUtf8(c.Name);
  }
  // All properties are set before any is read back, each to its own name. Two properties sharing
  // one place would then show up as a wrong name.
  for (const auto& c : cases) c.Field->ClassType()->FindProperty(c.Name)->Set(c.Field, Variant(UnicodeString(c.Name)));
  for (const auto& c : cases) {
    EXPECT_EQ(c.Read(*c.Field), c.Name) << UnicodeToUtf8(c.Name);
    EXPECT_EQ(VarToStr(c.Field->ClassType()->FindProperty(c.Name)->Get(c.Field)), c.Name) << UnicodeToUtf8(c.Name);
  }
  // Emptying one property must leave its neighbours alone, so EditMask is read again.
  f.SetOrigin(u"");
  EXPECT_EQ(f.Origin(), u"");
  EXPECT_EQ(f.EditMask(), u"EditMask");

  // Events: set and cleared through the class record, heard through the field.
  TField g(nullptr);
  // Only the address of marker matters: it is the data pointer the event carries, and Data and
  // BoundTo are checked against it.
  int changes = 0, marker = 0;
  const TEventInfo* e = g.ClassType()->FindEvent(u"OnChange");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Data(&g), nullptr);
  e->Set(&g, std::any());  // clearing what was never set
  // Change without a handler has to do nothing.
  g.Change();
  e->Set(&g, std::any(TFieldNotifyEvent([&](TField*) { ++changes; }, &marker)));
  EXPECT_EQ(e->Data(&g), &marker);
  EXPECT_TRUE(g.OnChange().BoundTo(&marker));
  g.Change();
  EXPECT_EQ(changes, 1);
  // The std::any must hold the exact event type; anything else raises, whereas an empty any clears
  // the event.
  EXPECT_THROW(e->Set(&g, std::any(42)), EInvalidCast);
  e->Set(&g, std::any());
  EXPECT_EQ(e->Data(&g), nullptr);
  g.Change();
  EXPECT_EQ(changes, 1);
  g.ClassType()
      ->FindEvent(u"OnGetText")
      ->Set(&g, std::any(TFieldGetTextEvent([](TField*, UnicodeString& t, bool) { t = u"got"; }, &marker)));
  // The field has no dataset, so the text can come only from the handler.
  EXPECT_EQ(g.Text(), u"got");
  EXPECT_EQ(g.ClassType()->FindEvent(u"OnGetText")->Data(&g), &marker);
}

TEST_F(FieldTest, AssignCopiesValuesAndNulls) {
  F(u"I")->SetAsInteger(7);
  F(u"F")->Assign(*F(u"I"));
  EXPECT_EQ(F(u"F")->AsFloat(), 7.0);
  // C was never written on this record, so it is null, and F must lose the 7 it just received
  // instead of becoming zero.
  F(u"F")->Assign(*F(u"C"));  // a null source
  EXPECT_TRUE(F(u"F")->IsNull());
  TClientDataSet other;
  other.FieldDefs()->Add(u"I", ftInteger);
  other.FieldDefs()->Add(u"S", ftString, 10);
  other.CreateDataSet();
  other.Append();
  F(u"S")->SetAsString(u"copy");
  // Fields are matched by name: S is first in the source and second here, and the source fields
  // without a counterpart are passed over. The result is the number of fields copied.
  EXPECT_EQ(other.CopyFields(cds), 2);
  EXPECT_EQ(other.FieldByName(u"I")->AsInteger(), 7);
  EXPECT_EQ(other.FieldByName(u"S")->AsString(), u"copy");
}

}  // namespace
}  // namespace qd4
