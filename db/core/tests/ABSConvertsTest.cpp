/*
 * Exercises conversion of single values between the engine's base types, the choice of a common
 * type for two operands, and the parsing of SQL date texts. Small helpers pass a value to
 * ConvertValue, copy the result out of the engine's block and free that block, so the tests can
 * read plain bytes. A fixture pins Russian format settings, because several text forms depend on
 * the user's separators. Failures are told apart by code: 30051 for a value that cannot be
 * converted and 30052 for a pair of types that is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/core/tests/ABSNativeCode.h"
#include "platform/rtl/FormatSettings.h"

namespace qd4 {
namespace {

// A converted value copied out of its engine block.
struct TResult {
  std::vector<uint8_t> Bytes;
  int32_t Size = 0;
  // Copies no more bytes than the result holds and leaves the rest zero, so a short result cannot
  // cause a read past its end.
  template <class T>
  T As() const {
    T v{};
    std::memcpy(&v, Bytes.data(), std::min(sizeof v, Bytes.size()));
    return v;
  }
  // Reads up to the first zero byte, so it relies on the converter having added a terminator.
  std::string Ansi() const { return std::string(reinterpret_cast<const char*>(Bytes.data())); }
  UnicodeString Wide() const { return UnicodeString(reinterpret_cast<const char16_t*>(Bytes.data())); }
};

// The default size of -1 suits fixed-width values and zero-terminated texts; CLOB data passes its
// length in bytes. The result is copied before FreeMem, since ConvertValue leaves the block for
// the caller to release. If it raises, no block reaches this helper.
TResult Conv(const void* data, TABSBaseFieldType from, TABSBaseFieldType to, int32_t size = -1) {
  TResult r;
  void* p = ConvertValue(data, size, from, to, r.Size);
  r.Bytes.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + r.Size);
  EngineMemoryManager().FreeMem(p);
  return r;
}

TResult FromAnsi(const char* s, TABSBaseFieldType to) { return Conv(s, bftVarchar, to); }

template <class T>
TResult From(T v, TABSBaseFieldType from, TABSBaseFieldType to) {
  return Conv(&v, from, to);
}

// The pin lasts as long as the fixture object, so each test runs with "," as the decimal separator
// and day.month.year dates, whatever the machine uses.
class ABSConverts : public ::testing::Test {
  TFormatSettingsPin FPin{TFormatSettings::Russian()};
};

TEST_F(ABSConverts, AnsiTextToDates) {
  // Days are counted with 0001-01-01 as day 1, which makes 2024-02-29 day 738945.
  EXPECT_EQ(FromAnsi("2024-02-29", bftDate).As<int32_t>(), 738945);
  EXPECT_EQ(FromAnsi("2024/02/29", bftDate).As<int32_t>(), 738945);
  // A text with a time is accepted for a date, and the time is dropped.
  EXPECT_EQ(FromAnsi("2024-02-29 10:20:30", bftDate).As<int32_t>(), 738945);
  EXPECT_EQ(FromAnsi("29.02.2024", bftDate).As<int32_t>(), 738945);  // user's settings
  // The text has the right shape but names a day that does not exist, so it is an error rather
  // than a shift to March.
  EXPECT_EQ(NativeCode([] { FromAnsi("2024-02-30", bftDate); }), 30051);
  // Times are milliseconds since midnight: 10 * 3600000 + 20 * 60000 + 30 * 1000 = 37230000.
  EXPECT_EQ(FromAnsi("10:20:30", bftTime).As<int32_t>(), 37230000);
  TABSDateTime dt = FromAnsi("2024-02-29 12:00:00", bftDateTime).As<TABSDateTime>();
  EXPECT_EQ(dt, (TABSDateTime{738945, 43200000}));
  // Wide texts use only the user's date forms.
  EXPECT_EQ(NativeCode([] { Conv(u"2024-02-29", bftWideVarchar, bftDate); }), 30051);
  EXPECT_EQ(Conv(u"29.02.2024", bftWideVarchar, bftDate).As<int32_t>(), 738945);
}

TEST_F(ABSConverts, NumbersFromText) {
  EXPECT_DOUBLE_EQ(FromAnsi("1.5", bftDouble).As<double>(), 1.5);  // "." whatever the settings
  EXPECT_DOUBLE_EQ(FromAnsi("2.5e2", bftDouble).As<double>(), 250.0);
  EXPECT_FLOAT_EQ(FromAnsi("0.1", bftSingle).As<float>(), 0.1f);
  // The value is above 2147483647, so it is refused for this type although 32 unsigned bits could
  // hold it. The 64-bit target below accepts it.
  EXPECT_EQ(NativeCode([] { FromAnsi("3000000000", bftUnsignedInt32); }), 30051);
  EXPECT_EQ(FromAnsi("3000000000", bftSignedInt64).As<int64_t>(), 3000000000);
  // 300 - 256 = 44: the text is parsed at a greater width and only the low byte is kept.
  EXPECT_EQ(FromAnsi("300", bftSignedInt8).As<int8_t>(), 44);  // cut to the width
  EXPECT_EQ(NativeCode([] { FromAnsi("12abc", bftSignedInt32); }), 30051);
  EXPECT_EQ(NativeCode([] { Conv("3000000000", bftClob, bftSignedInt64, 10); }), 30051);  // CLOBs parse 32-bit
  EXPECT_DOUBLE_EQ(FromAnsi("12,5", bftCurrency).As<double>(), 12.5);                     // user's settings
  // Parsing a double with "." must leave the user's separator as it was.
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
}

TEST_F(ABSConverts, TextToLogical) {
  // Of these texts, only "true" in either case and "1" give true, which is stored as -1. The rest
  // are false without an error, even "yes" and the cut-off "Tru".
  struct Case {
    const char* text;
    int16_t expected;
  } cases[] = {{"yes", 0}, {"true", -1}, {"TRUE", -1}, {"1", -1}, {"0", 0}, {"", 0}, {"Tru", 0}};
  for (const Case& c : cases) EXPECT_EQ(FromAnsi(c.text, bftLogical).As<int16_t>(), c.expected) << c.text;
}

TEST_F(ABSConverts, ValuesToText) {
  EXPECT_EQ(From(1.5, bftDouble, bftVarchar).Ansi(), "1,5");
  EXPECT_EQ(From(int8_t(-5), bftSignedInt8, bftVarchar).Ansi(), "-5");
  EXPECT_EQ(From(uint32_t(4000000000u), bftUnsignedInt32, bftWideVarchar).Wide(), u"4000000000");
  // Midnight has the value 0 and is written as an empty text, just like an empty date.
  EXPECT_EQ(From(int32_t(0), bftTime, bftVarchar).Ansi(), "");
  EXPECT_EQ(From(kEmptyZEVDate, bftDate, bftVarchar).Ansi(), "");
  EXPECT_EQ(From(int32_t(738945), bftDate, bftVarchar).Ansi(), "29.02.2024");
  EXPECT_EQ(From(int32_t(37230000), bftTime, bftWideVarchar).Wide(), u"10:20:30");
  EXPECT_EQ(From(TABSDateTime{kEmptyZEVDate, 0}, bftDateTime, bftVarchar).Ansi(), "");
  EXPECT_EQ(From(int16_t(-1), bftLogical, bftVarchar).Ansi(), "True");
  EXPECT_EQ(From(int16_t(0), bftLogical, bftWideChar).Wide(), u"False");
  TResult r = From(int32_t(5), bftSignedInt32, bftVarchar);
  // The size counts the terminator: one digit and one zero byte.
  EXPECT_EQ(r.Size, 2);
}

TEST_F(ABSConverts, TextsBetweenWidths) {
  TResult w = Conv("\xcf\xf0\xe8", bftVarchar, bftWideVarchar);  // "При" in Windows-1251
  EXPECT_EQ(w.Wide(), u"При");
  // Wide sizes are in bytes: three letters and a terminator make 4 units of 2 bytes. Converting
  // back gives 4 single bytes.
  EXPECT_EQ(w.Size, 8);
  TResult a = Conv(u"При", bftWideChar, bftChar);
  EXPECT_EQ(a.Ansi(), "\xcf\xf0\xe8");
  EXPECT_EQ(a.Size, 4);
  TResult clob = Conv("ab\0cd", bftClob, bftVarchar, 5);  // known size keeps every byte
  EXPECT_EQ(clob.Size, 6);
  EXPECT_EQ(std::memcmp(clob.Bytes.data(), "ab\0cd\0", 6), 0);
  TResult blob = Conv("ab\0cd", bftClob, bftBlob, 5);  // up to the first zero
  EXPECT_EQ(blob.Size, 3);
  TResult wblob = Conv(u"ab", bftWideVarchar, bftBlob);
  EXPECT_EQ(wblob.Size, 6);
  // The size passed for a wide CLOB is in bytes too, so 6 means three characters.
  TResult wclob = Conv(u"xyz", bftWideClob, bftVarchar, 6);
  EXPECT_EQ(wclob.Ansi(), "xyz");
}

TEST_F(ABSConverts, NumericAndDateConversions) {
  EXPECT_EQ(From(3.75, bftDouble, bftDate).As<int32_t>(), 3);
  // The fraction becomes milliseconds of the day: 0.75 * 86400000 = 64800000. The whole part is
  // taken as the day number without any shift.
  EXPECT_EQ(From(3.75, bftDouble, bftDateTime).As<TABSDateTime>(), (TABSDateTime{3, 64800000}));
  EXPECT_DOUBLE_EQ(From(TABSDateTime{3, 64800000}, bftDateTime, bftDouble).As<double>(), 3.75);
  EXPECT_FLOAT_EQ(From(TABSDateTime{3, 64800000}, bftDateTime, bftSingle).As<float>(), 3.75f);
  // An empty date adds nothing to the number, so only the time is left: 43200000 / 86400000 = 0.5.
  EXPECT_DOUBLE_EQ(From(TABSDateTime{kEmptyZEVDate, 43200000}, bftDateTime, bftDouble).As<double>(), 0.5);
  // The sign is extended before the cut to 16 bits, giving 0xFFFF. The unsigned 200 below is
  // widened with zeros instead and stays 200.
  EXPECT_EQ(From(int8_t(-1), bftSignedInt8, bftUnsignedInt16).As<uint16_t>(), 65535);
  EXPECT_EQ(From(uint8_t(200), bftUnsignedInt8, bftSignedInt32).As<int32_t>(), 200);
  // The fraction is cut toward zero, so the result is -2 and not -3.
  EXPECT_EQ(From(-2.9, bftDouble, bftSignedInt32).As<int32_t>(), -2);
  EXPECT_EQ(From(kEmptyZEVDate, bftDate, bftLogical).As<int16_t>(), 0);
  EXPECT_EQ(From(int32_t(0), bftDate, bftLogical).As<int16_t>(), -1);  // day 0 is a date
  // Only the remainder after whole days is kept, with its sign: -86400001 is one full day and -1
  // millisecond.
  EXPECT_EQ(From(int32_t(-86400001), bftDate, bftTime).As<int32_t>(), -1);
  EXPECT_EQ(From(int32_t(5000), bftTime, bftDateTime).As<TABSDateTime>(), (TABSDateTime{kEmptyZEVDate, 5000}));
  // Only the low 32 bits survive, and those of 0x100000005 are 5.
  EXPECT_EQ(From(int64_t(0x100000005), bftSignedInt64, bftDate).As<int32_t>(), 5);
  EXPECT_EQ(From(int16_t(7), bftLogical, bftLogical).As<int16_t>(), 7);
  // Conversion to a number turns any true value into 1, while the logical-to-logical case above
  // keeps the raw 7.
  EXPECT_EQ(From(int16_t(7), bftLogical, bftSignedInt32).As<int32_t>(), 1);
  EXPECT_DOUBLE_EQ(From(12.7, bftCurrency, bftSignedInt32).As<int32_t>(), 12);
  Extended e = ReadExtended(From(0.25, bftDouble, bftExtended).Bytes.data());
  EXPECT_EQ(e, 0.25L);
  EXPECT_EQ(NativeCode([] { From(1e300, bftDouble, bftSignedInt64); }), 30051);
}

TEST_F(ABSConverts, RefusedPairs) {
  struct Case {
    TABSBaseFieldType from, to;
  } cases[] = {
      {bftBlob, bftVarchar},      {bftBytes, bftVarchar},    {bftVarBytes, bftBytes},   {bftUnknown, bftVarchar},
      {bftVarchar, bftClob},      {bftVarchar, bftBytes},    {bftSignedInt32, bftBlob}, {bftLogical, bftDate},
      {bftCurrency, bftDateTime}, {bftLogical, bftCurrency}, {bftVarchar, bftBFile},    {bftDouble, bftWideClob},
  };
  // The text "1" would be a valid number, so the refusal depends on the pair of types and not on
  // the content.
  uint8_t data[16] = {'1', 0};
  for (const Case& c : cases) {
    try {
      Conv(data, c.from, c.to);
      ADD_FAILURE() << int(c.from) << "->" << int(c.to);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30052);
    }
  }
  try {
    int16_t b = -1;
    Conv(&b, bftLogical, bftDate);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), u"Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
  }
}

TEST_F(ABSConverts, FailedConversionReleasesMemory) {
  int64_t before = EngineMemoryManager().TotalMemAllocated();
  // The conversion fails on the text itself, and whatever it allocated by then must already be
  // released when the exception arrives.
  EXPECT_EQ(NativeCode([] { FromAnsi("x", bftDouble); }), 30051);
  EXPECT_EQ(EngineMemoryManager().TotalMemAllocated(), before);
}

TEST(ABSCommonType, BaseTypes) {
  // The flag tells whether the types are joined for a comparison: text with a date gives the date
  // type when it is set and text otherwise. Mixing signed and unsigned integers moves to a signed
  // type that holds both ranges, such as 16 bits for two 8-bit types and 64 bits when the unsigned
  // one has 32. For double and currency the order matters, as the second operand's type wins.
  // bftUnknown means there is no common type.
  struct Case {
    TABSBaseFieldType a, b;
    bool cmp;
    TABSBaseFieldType expected;
  } cases[] = {
      {bftSignedInt8, bftUnsignedInt16, false, bftSignedInt32},
      {bftUnsignedInt16, bftSignedInt8, false, bftSignedInt32},
      {bftSignedInt32, bftUnsignedInt16, false, bftSignedInt32},
      {bftSignedInt16, bftUnsignedInt16, false, bftSignedInt32},
      {bftUnsignedInt32, bftSignedInt8, false, bftSignedInt64},
      {bftUnsignedInt8, bftSignedInt8, false, bftSignedInt16},
      {bftSignedInt64, bftUnsignedInt8, false, bftSignedInt64},
      {bftUnsignedInt8, bftUnsignedInt32, false, bftUnsignedInt32},
      {bftDouble, bftCurrency, false, bftCurrency},
      {bftCurrency, bftDouble, false, bftDouble},
      {bftCurrency, bftSignedInt32, false, bftCurrency},
      {bftCurrency, bftDate, false, bftUnknown},
      {bftVarchar, bftDate, false, bftVarchar},
      {bftVarchar, bftDate, true, bftDate},
      {bftDate, bftWideChar, true, bftDate},
      {bftBlob, bftBlob, false, bftUnknown},
      {bftClob, bftSignedInt32, false, bftUnknown},
      {bftClob, bftWideVarchar, false, bftWideVarchar},
      {bftWideClob, bftVarchar, false, bftWideVarchar},
      {bftClob, bftClob, true, bftChar},
      {bftChar, bftVarchar, false, bftVarchar},
      {bftWideChar, bftVarchar, false, bftWideChar},
      {bftSignedInt32, bftSingle, false, bftSingle},
      {bftSingle, bftExtended, false, bftExtended},
      {bftLogical, bftSignedInt8, false, bftSignedInt8},
      {bftLogical, bftLogical, false, bftLogical},
      {bftLogical, bftTime, false, bftUnknown},
      {bftDouble, bftTime, false, bftTime},
      {bftDate, bftTime, false, bftDateTime},
      {bftTime, bftTime, false, bftTime},
      {bftVarchar, bftLogical, true, bftVarchar},
      {bftBytes, bftBytes, true, bftUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetCommonBaseFieldType(c.a, c.b, c.cmp), c.expected) << int(c.a) << "," << int(c.b);
}

TEST(ABSCommonType, AdvancedTypes) {
  EXPECT_EQ(GetCommonAdvancedFieldType(aftAutoInc, aftSmallint, false), aftAutoInc);
  // An unsigned and a signed 8-bit type need 16 bits here as well, as with the base types.
  EXPECT_EQ(GetCommonAdvancedFieldType(aftByte, aftShortint, false), aftSmallint);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftMemo, aftMemo, false), aftChar);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftBlob, aftInteger, false), aftUnknown);
}

TEST(ABSSQLDates, Forms) {
  TDateTime v;
  EXPECT_TRUE(TryParseSQLDateTime(u"2024-02-29 10:20:30", v));
  // A TDateTime holds whole days plus a fraction of a day, so the seconds are divided by 86400.
  // Its day count differs from the engine's: the same date is 738945 there.
  EXPECT_DOUBLE_EQ(v, 45351.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
  EXPECT_TRUE(TryParseSQLDateTime(u"2024-02-29T10:20:30", v));
  EXPECT_FALSE(TryParseSQLDateTime(u"2024-02-29 10:20", v));
  EXPECT_FALSE(TryParseSQLDateTime(u"24-02-29 10:20:30", v));
  EXPECT_TRUE(TryParseSQLDate(u"2024-02-29 ", v));
  EXPECT_DOUBLE_EQ(v, 45351.0);
  // One trailing blank is allowed, two are not.
  EXPECT_FALSE(TryParseSQLDate(u"2024-02-29  ", v));
  EXPECT_TRUE(TryParseSQLDate(u"2024.02.29", v));
  EXPECT_FALSE(TryParseSQLDate(u"2024-2-29", v));
  EXPECT_TRUE(TryParseSQLTime(u"23:59:59", v));
  EXPECT_FALSE(TryParseSQLTime(u"23:59", v));
  // A text of the wrong shape returns false, but one of the right shape with impossible values
  // raises, so callers must be ready for both.
  EXPECT_THROW(TryParseSQLDate(u"2024-02-30", v), EConvertError);
  EXPECT_THROW(TryParseSQLTime(u"25:00:00", v), EConvertError);
}

}  // namespace
}  // namespace qd4
