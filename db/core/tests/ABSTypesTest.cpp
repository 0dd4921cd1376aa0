/*
 * Checks the engine's type tables and small conversions: the bytes a value of a given base type
 * takes, the change between platform dates held as floating-point days and engine dates held as
 * whole days and milliseconds, the type predicates, and the mapping between SQL names, dataset
 * types, advanced types and base types. The tests are independent of one another and compare
 * against literal values, so a changed table row or constant shows up here. Refused input is
 * recognised by the native error number the engine exception carries. The test that copies a value
 * also has to give its buffer back to the engine's memory manager.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypes.h"

namespace qd4 {
namespace {

// Text sizes gain a terminator: bftVarchar of 10 takes 10 + 1 = 11 bytes, and bftWideChar of 10
// takes (10 + 1) * 2 = 22. Byte types gain one byte as well, 16 giving 17. For fixed types the
// size passed in is ignored, so bftExtended given 99 still answers 10.
TEST(ABSTypes, DataSizes) {
  struct Case {
    TABSBaseFieldType t;
    int32_t size, expected;
  } cases[] = {
      {bftVarchar, 10, 11}, {bftChar, 0, 1},          {bftWideChar, 10, 22},   {bftWideVarchar, 0, 2},
      {bftBytes, 16, 17},   {bftVarBytes, 3, 4},      {bftExtended, 99, 10},   {bftBlob, 5, 10},
      {bftClob, 0, 10},     {bftWideClob, 0, 10},     {bftSignedInt8, 9, 1},   {bftUnsignedInt16, 0, 2},
      {bftLogical, 0, 2},   {bftSignedInt32, 0, 4},   {bftSingle, 0, 4},       {bftDate, 0, 4},
      {bftTime, 0, 4},      {bftSignedInt64, 0, 8},   {bftDouble, 0, 8},       {bftDateTime, 0, 8},
      {bftCurrency, 0, 8},  {bftUnsignedInt32, 0, 4}, {bftUnsignedInt8, 0, 1}, {bftSignedInt16, 0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(GetBaseFieldTypeDataSize(c.t, c.size), c.expected) << int(c.t);
}

TEST(ABSTypes, UnsizedTypesRefused) {
  for (TABSBaseFieldType t : {bftUnknown, bftBFile, TABSBaseFieldType(200)}) {
    try {
      GetBaseFieldTypeDataSize(t, 0);
      // Reached only when nothing was thrown; without it a call that wrongly returned a size would
      // let the test pass.
      ADD_FAILURE() << int(t);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
      EXPECT_EQ(e.Message(), u"Unknown DataType: 'Unknown' - Native error: 30050");
    }
  }
}

// The two day counts differ by 693594, so engine day 1 is platform day 1 - 693594 = -693593. The
// date conversion drops the fraction, and 45356.75 becomes 45356 + 693594. A time is the fraction
// of a day times 86400000 ms, so 0.5 gives 43200000.
TEST(ABSTypes, DateAndTimeForms) {
  EXPECT_EQ(TDateToZEVDate(0.0), 693594);
  EXPECT_EQ(TDateToZEVDate(45356.75), 45356 + 693594);
  EXPECT_DOUBLE_EQ(ZEVDateToTDate(1), -693593.0);  // 0001-01-01
  EXPECT_EQ(TTimeToZEVTime(0.5), 43200000);
  EXPECT_DOUBLE_EQ(ZEVTimeToTTime(43200000), 0.5);
  // A whole day's worth of milliseconds is therefore a possible result, one more than the last
  // millisecond of a day.
  EXPECT_EQ(TTimeToZEVTime(0.99999999999), 86400000);  // just below midnight rounds up
  TABSDateTime dt;
  TDateTimeToZEVDateTime(dt, 45356.25);
  EXPECT_EQ(dt, (TABSDateTime{45356 + 693594, 21600000}));
  EXPECT_DOUBLE_EQ(ZEVDateTimeToTDateTime(dt), 45356.25);
}

// Below platform day zero the whole part is negative but the fraction still counts forward from
// midnight. Day 4 is 4 - 693594 = -693590, and 06:00 is appended as .25, giving -693590.25.
// Rounding the number down instead would yield day 3 at 18:00.
TEST(ABSTypes, DateTimesBefore1899KeepTheirTime) {
  // 0001-01-04 06:00 is day 4, 21600000 ms; the platform writes it -693590.25.
  TABSDateTime dt{4, 21600000};
  EXPECT_DOUBLE_EQ(ZEVDateTimeToTDateTime(dt), -693590.25);
  TABSDateTime back;
  TDateTimeToZEVDateTime(back, -693590.25);
  EXPECT_EQ(back, dt);
  TDateTimeToZEVDateTime(back, -1.5);  // 1899-12-29 12:00
  EXPECT_EQ(back, (TABSDateTime{693593, 43200000}));
}

// The groups cannot be derived from one another: aftGuid counts as a string type yet is neither
// sized nor castable, while aftTimeStamp is both a date-time type and castable.
TEST(ABSTypes, Predicates) {
  EXPECT_TRUE(IsNumericFieldType(bftCurrency));
  EXPECT_TRUE(IsNumericFieldType(bftExtended));
  EXPECT_FALSE(IsNumericFieldType(bftDate));
  EXPECT_TRUE(IsStringAdvancedFieldType(aftGuid));
  EXPECT_FALSE(IsSizedAdvancedFieldType(aftGuid));
  EXPECT_TRUE(IsSizedAdvancedFieldType(aftVarBytes));
  EXPECT_TRUE(IsNumericAdvancedFieldType(aftAutoIncWord));
  EXPECT_TRUE(IsDateTimeAdvancedFieldType(aftTimeStamp));
  EXPECT_TRUE(IsCastableAdvancedFieldType(aftTimeStamp));
  EXPECT_FALSE(IsCastableAdvancedFieldType(aftBytes));
  EXPECT_TRUE(IsCastableAdvancedFieldType(aftWideMemo));
  EXPECT_FALSE(IsCastableAdvancedFieldType(aftGuid));
  EXPECT_TRUE(IsAutoincAdvancedFieldType(aftAutoIncCardinal));
  EXPECT_FALSE(IsAutoincAdvancedFieldType(aftSingle));
}

TEST(ABSTypes, CopyValueToNewMemory) {
  TABSMemoryManager& mm = EngineMemoryManager();
  void* buf;
  int32_t size;
  // The returned size includes the terminator, 3 + 1 = 4 here and (2 + 1) * 2 = 6 for the wide
  // text below, and the comparisons cover those zero bytes too. The caller owns the buffer and
  // must free it before buf is reused.
  CopyValueToNewMemory(bftVarchar, AnsiStringView("abc"), buf, size);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(buf, "abc", 4), 0);
  mm.FreeAndNillMem(buf);
  CopyValueToNewMemory(bftWideChar, UnicodeStringView(u"ab"), buf, size);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(buf, u"ab", 6), 0);
  mm.FreeAndNillMem(buf);
  int32_t v = -7;
  CopyValueToNewMemory(bftSignedInt32, &v, buf, size);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<int32_t*>(buf), -7);
  mm.FreeAndNillMem(buf);
}

// Names are found in lower, mixed and upper case. A name without a match gives aftUnknown and
// raises nothing, unlike the lookup by dataset type.
TEST(ABSSQLTypes, NameLookups) {
  struct Case {
    const char16_t* name;
    TABSAdvancedFieldType expected;
  } cases[] = {
      {u"varchar2", aftString}, {u"Int64", aftLargeint},  {u"money", aftCurrency},  {u"GUID", aftGuid},
      {u"INT", aftUnknown},     {u"NUMERIC", aftUnknown}, {u"DECIMAL", aftUnknown}, {u"NUMBER", aftUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLNameToAdvancedFieldType(c.name), c.expected);
  // Pins the number of rows, so adding or removing a row means changing this figure.
  EXPECT_EQ(SQLFieldTypes().size(), 62u);
}

// Several rows can share a type, so row order decides the answer and the mappings are not
// inverses. aftTimeStamp goes to bftDateTime, but bftDateTime comes back as aftDateTime; likewise
// aftGuid goes to bftChar, which comes back as aftChar.
TEST(ABSSQLTypes, FirstMatchingRowWins) {
  EXPECT_EQ(FieldTypeToAdvancedFieldType(ftWideString), aftWideChar);
  EXPECT_EQ(FieldTypeToAdvancedFieldType(ftBCD), aftDouble);
  EXPECT_EQ(FieldTypeToAdvancedFieldType(ftOraClob), aftBlob);
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftDouble), u"FLOAT");
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftAutoIncInteger), u"AUTOINCINTEGER");
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftUnknown), u"Unknown");
  EXPECT_EQ(BaseFieldTypeToSQLName(bftSignedInt32), u"INTEGER");
  EXPECT_EQ(BaseFieldTypeToSQLName(bftBlob), u"BLOB");
  EXPECT_EQ(BaseFieldTypeToSQLName(bftVarchar), u"STRING");
  EXPECT_EQ(BaseFieldTypeToSQLName(bftBFile), u"Unknown");
  EXPECT_EQ(AdvancedToBaseFieldType(aftGuid), bftChar);
  EXPECT_EQ(AdvancedToBaseFieldType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(BaseToAdvancedFieldType(bftChar), aftChar);
  EXPECT_EQ(BaseToAdvancedFieldType(bftDateTime), aftDateTime);
  EXPECT_EQ(BaseToAdvancedFieldType(bftBlob), aftBlob);
  EXPECT_EQ(BaseToAdvancedFieldType(bftBFile), aftUnknown);
  EXPECT_EQ(AdvancedFieldTypeToFieldType(aftByte), ftByte);
  EXPECT_EQ(AdvancedFieldTypeToFieldType(aftUnknown), ftUnknown);
}

TEST(ABSSQLTypes, EveryAdvancedTypeHasTheDocumentedBaseType) {
  // Indexed by the numeric value of the advanced type, so the entries must stay in the order of
  // that enumeration. Entries left out at the end would silently become zero.
  const TABSBaseFieldType expected[kAdvancedFieldTypeCount] = {
      bftUnknown,       bftChar,          bftVarchar,     bftWideChar,     bftWideVarchar,   bftSignedInt8,
      bftSignedInt16,   bftSignedInt32,   bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32,
      bftSignedInt32,   bftSignedInt8,    bftSignedInt16, bftSignedInt32,  bftSignedInt64,   bftUnsignedInt8,
      bftUnsignedInt16, bftUnsignedInt32, bftSingle,      bftDouble,       bftExtended,      bftLogical,
      bftCurrency,      bftDate,          bftTime,        bftDateTime,     bftDateTime,      bftBytes,
      bftVarBytes,      bftBlob,          bftBlob,        bftClob,         bftClob,          bftWideClob,
      bftChar};
  for (int i = 0; i < kAdvancedFieldTypeCount; ++i)
    EXPECT_EQ(AdvancedToBaseFieldType(TABSAdvancedFieldType(i)), expected[i]) << i;
}

TEST(ABSSQLTypes, UnknownDatasetTypesRaise) {
  for (TFieldType t : {ftShortint, ftLongWord, ftSingle, ftExtended}) {
    try {
      FieldTypeToAdvancedFieldType(t);
      ADD_FAILURE() << int(t);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30289);
      // Searches for the quoted type number alone, which leaves the rest of the message text free
      // to change.
      EXPECT_NE(e.Message().find(u"'" + AsciiToUnicode(std::to_string(int(t))) + u"'"), UnicodeString::npos);
    }
  }
}

}  // namespace
}  // namespace qd4
