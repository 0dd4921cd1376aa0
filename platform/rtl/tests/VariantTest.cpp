/*
 * Covers the Variant value type: its kinds, the conversions between them, operators, comparison,
 * and the ownership of shared text and arrays. Most tests are tables checked through Same, which
 * wants both kind and value to match, or through Raises, which wants an exact exception class.
 * Conversions of fractional text depend on the ambient FormatSettings, so the tests of separators
 * pin them for a scope. Object references go through process-wide hooks that one test installs and
 * removes. The last tests look at buffers directly, to see that copies share them, that a write
 * separates them and that threads can count them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"
#include "platform/rtl/Variant.h"

using namespace qd4;

namespace {

// Same kind and same value.
::testing::AssertionResult Same(const Variant& got, const Variant& want) {
  // The kinds are compared first because VarCompareValue converts: it calls Integer 2 and Double
  // 2.0 equal, which would hide a result of the wrong kind.
  if (got.VarType() != want.VarType())
    return ::testing::AssertionFailure() << "type " << UnicodeToUtf8(VarTypeAsText(got.VarType())) << " instead of "
                                         << UnicodeToUtf8(VarTypeAsText(want.VarType()));
  // Only vrEqual passes, so a NaN can never be the wanted value. Two Nulls do compare as equal.
  if (VarCompareValue(got, want) != vrEqual)
    return ::testing::AssertionFailure() << "value " << UnicodeToUtf8(VarToStr(got)) << " instead of "
                                         << UnicodeToUtf8(VarToStr(want));
  return ::testing::AssertionSuccess();
}

// Runs f; it must raise an exception of class cls with message msg (msg empty: any message).
::testing::AssertionResult Raises(const std::function<void()>& f, const char16_t* cls, const char* msg = "") {
  try {
    f();
  } catch (const Exception& e) {
    // Compared by exact class name, so a more derived exception is reported as a mismatch.
    if (e.ClassName() != cls)
      return ::testing::AssertionFailure() << "raised " << UnicodeToUtf8(e.ClassName()) << ": " << e.what();
    if (*msg && std::string(e.what()) != msg) return ::testing::AssertionFailure() << "message: " << e.what();
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised";
}

// The argument counts ten-thousandths, so Cur(15000) is 1.5.
Variant Cur(int64_t scaled) { return Variant(Currency::FromScaled(scaled)); }
// An integer literal would choose the int constructor and give varInteger; the parameter type
// makes it a Smallint.
Variant Small(short v) { return Variant(v); }

}  // namespace

TEST(Variant, TypeCodes) {
  struct {
    TVarType code;
    int value;
  } codes[] = {{varEmpty, 0},     {varNull, 1},        {varSmallint, 2},  {varInteger, 3},   {varSingle, 4},
               {varDouble, 5},    {varCurrency, 6},    {varDate, 7},      {varOleStr, 8},    {varDispatch, 9},
               {varError, 10},    {varBoolean, 11},    {varVariant, 12},  {varUnknown, 13},  {varShortInt, 16},
               {varByte, 17},     {varWord, 18},       {varLongWord, 19}, {varInt64, 20},    {varUInt64, 21},
               {varStrArg, 72},   {varString, 256},    {varAny, 257},     {varUString, 258}, {varArray, 8192},
               {varByRef, 16384}, {varTypeMask, 0xFFF}};
  // The numbers matter as bits: varArray and varByRef lie above varTypeMask, so either can be
  // combined with an element type and masked off again.
  for (auto& c : codes) EXPECT_EQ(c.code, c.value);

  // The C++ type of the argument decides the kind, hence the casts: the same 1 becomes a Byte,
  // Word, Integer or Int64. A null TObject pointer still gives varObject and not Empty.
  struct {
    Variant v;
    TVarType type;
  } kinds[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(true), varBoolean},
      {Variant((signed char)-1), varShortInt},
      {Variant((unsigned char)1), varByte},
      {Small(1), varSmallint},
      {Variant((unsigned short)1), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(int64_t(1)), varInt64},
      {Variant(uint64_t(1)), varUInt64},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Cur(15000), varCurrency},
      {Variant::FromDate(45000), varDate},
      {Variant(u"x"), varUString},
      {Variant(AnsiString("x")), varString},
      {Variant(static_cast<TObject*>(nullptr)), varObject},
      {Variant::FromError(5), varError},
  };
  for (auto& k : kinds) EXPECT_EQ(VarType(k.v), k.type) << UnicodeToUtf8(VarTypeAsText(k.type));
}

TEST(Variant, TypeTests) {
  struct {
    Variant v;
    // clear is wider than empty: a null Automation reference is clear without being Empty. Null is
    // neither of the two. Booleans count as numeric, but dates do not.
    bool null, empty, clear, numeric, str;
  } cases[] = {
      {Variant(), false, true, true, false, false},
      {Null(), true, false, false, false, false},
      {Variant(true), false, false, false, true, false},
      {Variant(7), false, false, false, true, false},
      {Cur(1), false, false, false, true, false},
      {Variant::FromDate(1), false, false, false, false, false},
      {Variant(u"7"), false, false, false, false, true},
      {Variant(AnsiString("7")), false, false, false, false, true},
      {Variant::FromAutomation(nullptr), false, false, true, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(VarTypeAsText(c.v.VarType())));
    EXPECT_EQ(VarIsNull(c.v), c.null);
    EXPECT_EQ(VarIsEmpty(c.v), c.empty);
    EXPECT_EQ(VarIsClear(c.v), c.clear);
    EXPECT_EQ(VarIsNumeric(c.v), c.numeric);
    EXPECT_EQ(VarIsStr(c.v), c.str);
    EXPECT_FALSE(VarIsArray(c.v));
  }
}

TEST(Variant, TypeNames) {
  struct {
    TVarType t;
    const char16_t* name;
  } cases[] = {{varEmpty, u"Empty"},       {varNull, u"Null"},
               {varInteger, u"Integer"},   {varOleStr, u"OleStr"},
               {varLongWord, u"LongWord"}, {varUInt64, u"UInt64"},
               {varString, u"String"},     {varUString, u"UnicodeString"},
               {varObject, u"Object"},     {varArray | varVariant, u"Array Variant"},
               {0x0123, u"$0123"}};
  // An array's name is "Array " and its element type's name, and a code without a name is shown in
  // hex, as $0123.
  for (auto& c : cases) EXPECT_EQ(VarTypeAsText(c.t), c.name);
}

// True is -1 as a number, which becomes 255 in a Byte. Fractions go to integer kinds by rounding
// halves to even, whatever kind they come from: Double 2.5 and Currency 2.5 both give 2, and
// Currency -1.5 gives -2. A date converts through its day number, so 45000.75 becomes 45001.
// Anything other than zero is True, 0.25 included.
TEST(Variant, NumericConversions) {
  struct {
    Variant in;
    TVarType to;
    Variant want;
  } cases[] = {
      {Variant(), varInteger, Variant(0)},
      {Variant(true), varInteger, Variant(-1)},
      {Variant(false), varInteger, Variant(0)},
      {Variant(true), varByte, Variant((unsigned char)255)},
      {Variant(2.5), varInteger, Variant(2)},  // a half goes to even
      {Variant(3.5), varInteger, Variant(4)},
      {Variant(-2.5), varInteger, Variant(-2)},
      {Variant(2.6f), varSmallint, Small(3)},
      {Cur(25000), varInteger, Variant(2)},  // 2.5
      {Cur(35000), varInt64, Variant(int64_t(4))},
      {Cur(-15000), varInteger, Variant(-2)},
      {Variant(300), varSmallint, Small(300)},
      {Variant(uint64_t(UINT64_MAX)), varUInt64, Variant(uint64_t(UINT64_MAX))},
      {Variant(int64_t(INT32_MAX)), varInteger, Variant(INT32_MAX)},
      {Variant(-1), varInt64, Variant(int64_t(-1))},
      {Variant(7), varDouble, Variant(7.0)},
      {Variant(int64_t(1) << 53), varDouble, Variant(9007199254740992.0)},
      {Variant(7), varCurrency, Cur(70000)},
      {Variant(1.23456), varCurrency, Cur(12346)},
      {Variant(-1.23456), varCurrency, Cur(-12346)},
      {Cur(12345), varDouble, Variant(1.2345)},
      {Variant(45000.5), varDate, Variant::FromDate(45000.5)},
      {Variant::FromDate(45000.75), varDouble, Variant(45000.75)},
      {Variant::FromDate(45000.75), varInteger, Variant(45001)},
      {Variant(0), varBoolean, Variant(false)},
      {Variant(-3), varBoolean, Variant(true)},
      {Variant(0.25), varBoolean, Variant(true)},
      {Variant(), varBoolean, Variant(false)},
      {Variant(1.5), varSingle, Variant(1.5f)},
      {Variant(5), varVariant, Variant(5)},
      {Variant(5), varEmpty, Variant()},
      {Variant(5), varNull, Null()},
      {Null(), varVariant, Null()},
      {Null(), varNull, Null()},
  };
  for (auto& c : cases)
    EXPECT_TRUE(Same(VarAsType(c.in, c.to), c.want))
        << UnicodeToUtf8(VarTypeAsText(c.in.VarType())) << " " << UnicodeToUtf8(VarToStr(c.in)) << " -> "
        << UnicodeToUtf8(VarTypeAsText(c.to));
}

// Text for an integer may have leading blanks, a sign, or a $ or 0x prefix. The words true and
// false are accepted in any case, even for an integer target, where true gives -1. A Boolean
// target also takes numbers, so "2" is True.
TEST(Variant, TextConversions) {
  struct {
    Variant in;
    TVarType to;
    Variant want;
  } cases[] = {
      {Variant(u"12"), varInteger, Variant(12)},
      {Variant(u" -12"), varInteger, Variant(-12)},
      {Variant(u"$1F"), varInteger, Variant(31)},
      {Variant(u"0x10"), varInt64, Variant(int64_t(16))},
      {Variant(u"true"), varInteger, Variant(-1)},
      {Variant(u"False"), varBoolean, Variant(false)},
      {Variant(u"TRUE"), varBoolean, Variant(true)},
      {Variant(u"0"), varBoolean, Variant(false)},
      {Variant(u"2"), varBoolean, Variant(true)},
      {Variant(AnsiString("42")), varByte, Variant((unsigned char)42)},
      {Variant(true), varUString, Variant(u"True")},
      {Variant(false), varOleStr, Variant::OfType(Variant(u"False"), varOleStr)},
      {Variant(-42), varUString, Variant(u"-42")},
      {Variant(uint64_t(UINT64_MAX)), varUString, Variant(u"18446744073709551615")},
      {Variant(), varUString, Variant(u"")},
      {Variant(u"abc"), varString, Variant(AnsiString("abc"))},
      {Variant(AnsiString("abc")), varUString, Variant(u"abc")},
  };
  for (auto& c : cases)
    EXPECT_TRUE(Same(VarAsType(c.in, c.to), c.want))
        << UnicodeToUtf8(VarToStr(c.in)) << " -> " << UnicodeToUtf8(VarTypeAsText(c.to));
  // VarToStr turns Null into an empty text, whereas VarAsType to a string kind raises for it.
  EXPECT_EQ(VarToStr(Null()), u"");
  EXPECT_EQ(VarToStrDef(Null(), u"-"), u"-");
  // The default replaces Null only; any other value is shown as usual.
  EXPECT_EQ(VarToStrDef(Variant(5), u"-"), u"5");
}

// The class tells the reason. A type cast error means that the pair of kinds does not convert or
// the text cannot be read, an overflow means that a readable value is outside the target's range,
// and a bad type error means that the target code itself is not usable. Null fails here even for
// an Empty target. The message names both kinds, with the source first.
TEST(Variant, ConversionErrors) {
  struct {
    Variant in;
    TVarType to;
    const char16_t* cls;
    const char* msg;
  } cases[] = {
      {Null(), varInteger, u"EVariantTypeCastError", "Could not convert variant of type (Null) into type (Integer)"},
      {Null(), varUString, u"EVariantTypeCastError",
       "Could not convert variant of type (Null) into type (UnicodeString)"},
      {Null(), varBoolean, u"EVariantTypeCastError", "Could not convert variant of type (Null) into type (Boolean)"},
      {Null(), varEmpty, u"EVariantTypeCastError", "Could not convert variant of type (Null) into type (Empty)"},
      {Null(), varDate, u"EVariantTypeCastError", "Could not convert variant of type (Null) into type (Date)"},
      {Variant(u"12a"), varInteger, u"EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Integer)"},
      {Variant(u"abc"), varDouble, u"EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Double)"},
      {Variant(u"maybe"), varBoolean, u"EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Boolean)"},
      {Variant(300), varByte, u"EVariantOverflowError",
       "Overflow while converting variant of type (Integer) into type (Byte)"},
      {Variant(-1), varLongWord, u"EVariantOverflowError",
       "Overflow while converting variant of type (Integer) into type (LongWord)"},
      {Variant(int64_t(1) << 40), varInteger, u"EVariantOverflowError",
       "Overflow while converting variant of type (Int64) into type (Integer)"},
      {Variant(1e30), varInt64, u"EVariantOverflowError",
       "Overflow while converting variant of type (Double) into type (Int64)"},
      {Variant(1e300), varSingle, u"EVariantOverflowError",
       "Overflow while converting variant of type (Double) into type (Single)"},
      {Variant(1e20), varCurrency, u"EVariantOverflowError",
       "Overflow while converting variant of type (Double) into type (Currency)"},
      {Variant::FromError(1), varInteger, u"EVariantTypeCastError",
       "Could not convert variant of type (Error) into type (Integer)"},
      {Variant::FromAutomation(nullptr), varInteger, u"EOleError", "Automation is not supported on this platform"},
      {Variant(1), varAny, u"EVariantBadVarTypeError", "Invalid variant type"},
      {Variant(1), 14, u"EVariantBadVarTypeError", "Invalid variant type"},
  };
  for (auto& c : cases) EXPECT_TRUE(Raises([&] { VarAsType(c.in, c.to); }, c.cls, c.msg)) << c.msg;
  // The accessors follow the same rules.
  EXPECT_TRUE(Raises([] { Null().AsInteger(); }, u"EVariantTypeCastError",
                     "Could not convert variant of type (Null) into type (Integer)"));
  EXPECT_TRUE(Raises([] { Variant(u"x").AsDouble(); }, u"EVariantTypeCastError"));
  EXPECT_TRUE(Raises([] { Variant(5).AsObject(); }, u"EVariantTypeCastError"));
}

// Integer operands give an Integer where the result fits and widen to Int64 where it does not:
// INT32_MAX + 1 is an Int64. A UInt64 operand keeps UInt64 until the result is negative, so 5 - 6
// becomes Int64 -1. Divide gives a Double even for 6 / 2 style operands, while IntDivide and
// Modulus cut toward zero: -7 gives -3 and remainder -1. A fraction is rounded before IntDivide,
// so 7.6 counts as 8 and the result is 4.
TEST(Variant, Arithmetic) {
  // Single survives only between two Singles; with an Integer or a Double the result is Double.
  // Currency stays Currency when it is added, multiplied or divided, but as the divisor of an
  // Integer it gives a Double. A date plus or minus a number is a date, the difference of two
  // dates is a Double, and so is a date multiplied by a number.
  struct {
    Variant a;
    // Add joins two texts, but a text and a number are added as Doubles, so "1" + 2 is 3.0.
    // Subtract reads both texts as numbers. The logical operators stay Boolean between Booleans
    // and work on bits once a number takes part: True is -1, all bits set, so True and 6 is 6.
    TVarOp op;
    Variant b;
    // The wanted kind is part of each row: Variant(3.0) and Variant(3) are different expectations
    // under Same.
    Variant want;
  } cases[] = {
      // integers
      {Variant(7), TVarOp::Add, Variant(2), Variant(9)},
      {Small(7), TVarOp::Multiply, Variant((signed char)2), Variant(14)},
      {Variant(INT32_MAX), TVarOp::Add, Variant(1), Variant(int64_t(INT32_MAX) + 1)},  // widens
      {Variant(1u), TVarOp::Subtract, Variant(2u), Variant(int64_t(-1))},
      {Variant(uint64_t(5)), TVarOp::Add, Variant((unsigned char)1), Variant(uint64_t(6))},
      {Variant(uint64_t(5)), TVarOp::Subtract, Variant(6), Variant(int64_t(-1))},
      {Variant(uint64_t(UINT64_MAX)), TVarOp::Subtract, Variant(uint64_t(1)), Variant(uint64_t(UINT64_MAX - 1))},
      {Variant(7), TVarOp::Divide, Variant(2), Variant(3.5)},
      {Variant(1), TVarOp::Divide, Variant(2), Variant(0.5)},
      {Variant(7), TVarOp::IntDivide, Variant(2), Variant(3)},
      {Variant(-7), TVarOp::IntDivide, Variant(2), Variant(-3)},
      {Variant(7), TVarOp::Modulus, Variant(2), Variant(1)},
      {Variant(-7), TVarOp::Modulus, Variant(2), Variant(-1)},
      {Variant(7.6), TVarOp::IntDivide, Variant(2), Variant(4)},
      {Variant(true), TVarOp::Add, Variant(1), Variant(0)},
      {Variant(), TVarOp::Add, Variant(5), Variant(5)},
      {Variant(), TVarOp::Subtract, Variant(), Variant(0)},
      // floats, currency, dates
      {Variant(1.5), TVarOp::Add, Variant(1), Variant(2.5)},
      {Variant(1.5f), TVarOp::Add, Variant(1.5f), Variant(3.0f)},
      {Variant(1.5f), TVarOp::Add, Variant(1), Variant(2.5)},
      {Variant(1.5f), TVarOp::Multiply, Variant(2.0), Variant(3.0)},
      {Cur(15000), TVarOp::Add, Variant(1), Cur(25000)},
      {Cur(15000), TVarOp::Multiply, Cur(15000), Cur(22500)},
      {Cur(10000), TVarOp::Divide, Variant(3), Cur(3333)},
      {Cur(15000), TVarOp::Multiply, Variant(0.5), Cur(7500)},
      {Variant(3), TVarOp::Divide, Cur(20000), Variant(1.5)},
      {Variant::FromDate(45000), TVarOp::Add, Variant(1), Variant::FromDate(45001)},
      {Variant(1.5), TVarOp::Add, Variant::FromDate(45000), Variant::FromDate(45001.5)},
      {Variant::FromDate(45000), TVarOp::Subtract, Variant(0.5), Variant::FromDate(44999.5)},
      {Variant::FromDate(45003), TVarOp::Subtract, Variant::FromDate(45000), Variant(3.0)},
      {Variant::FromDate(2), TVarOp::Multiply, Variant(2), Variant(4.0)},
      // strings
      {Variant(u"ab"), TVarOp::Add, Variant(u"cd"), Variant(u"abcd")},
      {Variant(AnsiString("ab")), TVarOp::Add, Variant(AnsiString("cd")), Variant(AnsiString("abcd"))},
      {Variant(AnsiString("ab")), TVarOp::Add, Variant(u"cd"), Variant(u"abcd")},
      {Variant(u"ab"), TVarOp::Add, Variant(), Variant(u"ab")},
      {Variant(u"1"), TVarOp::Add, Variant(2), Variant(3.0)},
      {Variant(u"10"), TVarOp::Subtract, Variant(u"4"), Variant(6.0)},
      {Variant(u"7"), TVarOp::IntDivide, Variant(2), Variant(3)},
      // logical and bits
      {Variant(true), TVarOp::And, Variant(false), Variant(false)},
      {Variant(true), TVarOp::Or, Variant(false), Variant(true)},
      {Variant(true), TVarOp::Xor, Variant(true), Variant(false)},
      {Variant(true), TVarOp::And, Variant(u"True"), Variant(true)},
      {Variant(12), TVarOp::And, Variant(10), Variant(8)},
      {Variant(12), TVarOp::Or, Variant(3), Variant(15)},
      {Variant(12), TVarOp::Xor, Variant(10), Variant(6)},
      {Variant(true), TVarOp::And, Variant(6), Variant(6)},  // True is -1
      {Variant(1), TVarOp::ShiftLeft, Variant(4), Variant(16)},
      {Variant(1), TVarOp::ShiftLeft, Variant(31), Variant(INT32_MIN)},
      {Variant(-1), TVarOp::ShiftRight, Variant(28), Variant(15)},  // logical shift, 32 bits
      {Variant(int64_t(1)), TVarOp::ShiftLeft, Variant(40), Variant(int64_t(1) << 40)},
      {Variant(1), TVarOp::ShiftLeft, Variant(33), Variant(2)},  // count modulo the width
  };
  for (auto& c : cases) {
    // VarBinaryOp takes the operator last, and the trace shows it as its enum number between the
    // two operands.
    SCOPED_TRACE(UnicodeToUtf8(VarTypeAsText(c.a.VarType()) + u" " + VarToStr(c.a) + u" op" +
                               VarToStr(Variant(int(c.op))) + u" " + VarTypeAsText(c.b.VarType()) + u" " +
                               VarToStr(c.b)));
    EXPECT_TRUE(Same(VarBinaryOp(c.a, c.b, c.op), c.want));
  }
  // The C++ operators are the same operations.
  EXPECT_TRUE(Same(Variant(7) + Variant(2), Variant(9)));
  EXPECT_TRUE(Same(Variant(7) % Variant(4), Variant(3)));
  // Integer division has a function of its own because / on two Integers gives a Double, as in 7 /
  // 2 = 3.5 above.
  EXPECT_TRUE(Same(VarIntDiv(Variant(9), Variant(4)), Variant(2)));
  EXPECT_TRUE(Same(Variant(6) & Variant(3), Variant(2)));
}

TEST(Variant, UnaryOperators) {
  struct {
    Variant in;
    // Negation moves to a kind that can hold the result: a Byte 3 becomes Integer -3, a UInt64 3
    // becomes Int64 -3, and INT32_MIN widens to Int64 2147483648. True counts as -1 and so becomes
    // 1.
    Variant want;
  } neg[] = {
      {Variant(5), Variant(-5)},
      {Variant(INT32_MIN), Variant(int64_t(INT32_MAX) + 1)},
      {Variant((unsigned char)3), Variant(-3)},
      {Variant(uint64_t(3)), Variant(int64_t(-3))},
      {Variant(true), Variant(1)},
      {Variant(), Variant(0)},
      {Variant(1.5), Variant(-1.5)},
      {Variant(1.5f), Variant(-1.5f)},
      {Cur(15000), Cur(-15000)},
      {Variant::FromDate(2), Variant::FromDate(-2)},
      {Variant(u"6"), Variant(-6.0)},
      {Null(), Null()},
  };
  for (auto& c : neg) EXPECT_TRUE(Same(-c.in, c.want)) << UnicodeToUtf8(VarToStr(c.in));
  struct {
    Variant in;
    // Inversion flips bits and keeps an integer's kind: Byte 0 gives Byte 255. For a Boolean it is
    // logical. Currency 1.5 goes through the integer 2 just as the Double does, giving -3. Text is
    // read first, as a Boolean word or as a number, and Empty counts as 0.
    Variant want;
  } inv[] = {
      {Variant(5), Variant(-6)},
      {Variant(INT32_MIN), Variant(INT32_MAX)},
      {Variant((unsigned char)0), Variant((unsigned char)255)},
      {Variant(0u), Variant(UINT32_MAX)},
      {Small(5), Small(-6)},
      {Variant(true), Variant(false)},
      {Variant(), Variant(-1)},
      {Variant(1.5), Variant(-3)},  // 1.5 rounds to 2 first
      {Cur(15000), Variant(-3)},
      {Variant(u"False"), Variant(true)},
      {Variant(u"6"), Variant(-7)},
      {Null(), Null()},
  };
  for (auto& c : inv) EXPECT_TRUE(Same(~c.in, c.want)) << UnicodeToUtf8(VarToStr(c.in));
  // INT64_MIN has no positive counterpart, and Currency has no wider kind to move to, so this
  // raises where the Integer case above widens.
  EXPECT_TRUE(Raises([] { -Cur(INT64_MIN); }, u"EVariantOverflowError", "Variant overflow"));
  EXPECT_TRUE(Raises([] { -Variant(uint64_t(UINT64_MAX)); }, u"EVariantOverflowError", "Variant overflow"));
}

TEST(Variant, NullPropagates) {
  TVarOp ops[] = {TVarOp::Add,       TVarOp::Subtract, TVarOp::Multiply,  TVarOp::Divide,
                  TVarOp::IntDivide, TVarOp::Modulus,  TVarOp::ShiftLeft, TVarOp::ShiftRight,
                  TVarOp::And,       TVarOp::Or,       TVarOp::Xor};
  // The operands include ones that would fail with a number on the other side, such as the text
  // "a" or a zero divisor. With Null on either side no conversion or division may be attempted:
  // the result is Null and nothing is raised.
  Variant others[] = {Variant(1), Variant(0), Variant(u"a"), Variant(true), Variant(), Null(), Cur(1)};
  for (TVarOp op : ops)
    for (const Variant& x : others) {
      EXPECT_TRUE(VarBinaryOp(Null(), x, op).IsNull());
      // The order is swapped so that Null is also tried on the right, where x could be converted
      // before the Null is noticed.
      EXPECT_TRUE(VarBinaryOp(x, Null(), op).IsNull());
    }
}

// Floating-point faults raise instead of giving infinity or NaN, and 0 / 0 has another class than
// 1 / 0. IntDivide and Modulus have a third, EDivByZero. A product of two Singles must fit a
// Single, so 3e38 * 10 overflows although a Double could hold it. Int64 and UInt64 are the widest
// integer kinds, and overflow there is an error.
TEST(Variant, OperatorErrors) {
  // A null Automation reference, not an array. It raises EOleError as soon as it is used as an
  // operand, even in a comparison.
  Variant arr = Variant::FromAutomation(nullptr);
  struct {
    std::function<void()> f;
    const char16_t* cls;
    const char* msg;
  } cases[] = {
      {[] { Variant(1) / Variant(0); }, u"EZeroDivide", "Floating point division by zero"},
      {[] { Variant(1.5) / Variant(0.0); }, u"EZeroDivide", "Floating point division by zero"},
      {[] { Variant(0) / Variant(0); }, u"EInvalidOp", "Invalid floating point operation"},
      {[] { Cur(10000) / Variant(0); }, u"EZeroDivide", "Floating point division by zero"},
      {[] { VarIntDiv(Variant(1), Variant(0)); }, u"EDivByZero", "Division by zero"},
      {[] { Variant(1) % Variant(0); }, u"EDivByZero", "Division by zero"},
      {[] { Variant(1e308) * Variant(10); }, u"EOverflow", "Floating point overflow"},
      {[] { Variant(3e38f) * Variant(10.0f); }, u"EOverflow", "Floating point overflow"},
      {[] { Variant(int64_t(INT64_MAX)) + Variant(1); }, u"EVariantOverflowError", "Variant overflow"},
      {[] { Variant(int64_t(INT64_MIN)) * Variant(int64_t(INT64_MIN)); }, u"EVariantOverflowError", "Variant overflow"},
      {[] { Variant(uint64_t(UINT64_MAX)) + Variant(uint64_t(1)); }, u"EVariantOverflowError", "Variant overflow"},
      {[] { Cur(INT64_MAX) + Cur(1); }, u"EVariantOverflowError", "Variant overflow"},
      {[] { Variant(u"a") + Variant(1); }, u"EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Double)"},
      {[] { Variant(u"a") - Variant(u"b"); }, u"EVariantTypeCastError", ""},
      {[] { Variant::FromError(1) + Variant(1); }, u"EVariantInvalidOpError", "Invalid variant operation"},
      {[&] { arr + Variant(1); }, u"EOleError", "Automation is not supported on this platform"},
      {[&] { (void)(arr == Variant(1)); }, u"EOleError", "Automation is not supported on this platform"},
  };
  for (auto& c : cases) EXPECT_TRUE(Raises(c.f, c.cls, c.msg)) << c.msg;
}

// Operands of different kinds are brought to a common one. A text beside a number is read as a
// number, so "10" is greater than 9 though it sorts before it as text. True is greater than False
// between Booleans, yet less than 0 beside a number. Empty equals both 0 and the empty text, while
// Null equals neither and sorts below Empty. Integers of different signedness compare by true
// value, so UINT64_MAX is above -1.
TEST(Variant, Comparison) {
  // want: the relation of a to b.
  struct {
    Variant a;
    Variant b;
    TVariantRelationship want;
  } cases[] = {
      {Variant(1), Variant(2), vrLessThan},
      {Variant(2), Variant(2.0), vrEqual},
      {Variant(uint64_t(UINT64_MAX)), Variant(-1), vrGreaterThan},  // exact across signedness
      {Variant(int64_t(INT64_MAX)), Variant(int64_t(INT64_MAX - 1)), vrGreaterThan},
      {Variant(2.5), Variant(2), vrGreaterThan},
      {Cur(25000), Variant(2.5), vrEqual},
      {Cur(25000), Variant(3), vrLessThan},
      {Variant::FromDate(45000), Variant(45000), vrEqual},
      {Variant(u"abc"), Variant(u"abd"), vrLessThan},
      {Variant(u"abc"), Variant(AnsiString("abc")), vrEqual},
      {Variant(u"10"), Variant(9), vrGreaterThan},  // numeric, not textual
      {Variant(false), Variant(true), vrLessThan},
      {Variant(true), Variant(0), vrLessThan},  // True is -1 against a number
      {Variant(true), Variant(u"True"), vrEqual},
      {Variant(), Variant(0), vrEqual},
      {Variant(), Variant(u""), vrEqual},
      {Variant(), Variant(), vrEqual},
      {Variant(), Variant(1), vrLessThan},
      // Null: equal to Null, less than everything else
      {Null(), Null(), vrEqual},
      {Null(), Variant(0), vrLessThan},
      {Null(), Variant(), vrLessThan},
      {Variant(u""), Null(), vrGreaterThan},
      {Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1.0), vrNotEqual},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(VarTypeAsText(c.a.VarType()) + u" " + VarToStr(c.a) + u" vs " +
                               VarTypeAsText(c.b.VarType()) + u" " + VarToStr(c.b)));
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.want);
    // The operators must agree with the relation found by VarCompareValue. For the NaN row it is
    // vrNotEqual, which makes != true and the other four false.
    EXPECT_EQ(c.a == c.b, c.want == vrEqual);
    EXPECT_EQ(c.a != c.b, c.want != vrEqual);
    EXPECT_EQ(c.a < c.b, c.want == vrLessThan);
    EXPECT_EQ(c.a >= c.b, c.want == vrEqual || c.want == vrGreaterThan);
    EXPECT_EQ(c.a <= c.b, c.want == vrEqual || c.want == vrLessThan);
  }
  // Text that is not a number raises beside a number, even for ==; it does not merely compare as
  // unequal.
  EXPECT_TRUE(Raises([] { (void)(Variant(u"abc") == Variant(1)); }, u"EVariantTypeCastError"));
}

namespace {
struct TFakeObject {};
TFakeObject GFake;
// The two hooks are a pair: FakeHandle gives 77 for any non-null object, and FakeResolve knows
// that handle alone and raises for others, as a lookup of a released object would.
int32_t FakeHandle(const TObject* o) { return o ? 77 : 0; }
TObject* FakeResolve(int32_t h) {
  if (h != 77) throw EInvalidPointer(u"Invalid object handle");
  return reinterpret_cast<TObject*>(&GFake);
}
}  // namespace

// An object reference stores an integer handle instead of the pointer. The handle hook runs when
// the Variant is built from a pointer, and the resolve hook when AsObject asks for the pointer
// back. The steps install the hooks one at a time to show what works without them.
TEST(Variant, ObjectReferenceHoldsTheHandle) {
  auto* obj = reinterpret_cast<TObject*>(&GFake);
  // The hooks are shared by the whole process, so they are cleared first and again at the end,
  // which keeps one test from depending on another.
  SetObjectHandleFunc(nullptr);
  SetObjectResolveFunc(nullptr);
  EXPECT_TRUE(Raises([&] { Variant v(obj); }, u"EVariantTypeCastError"));
  // A null pointer needs no handle, so this works with both hooks absent, unlike the object one
  // line above.
  Variant nil(static_cast<TObject*>(nullptr));
  EXPECT_EQ(nil.AsInteger(), 0);
  EXPECT_EQ(nil.AsObject(), nullptr);
  EXPECT_EQ(Variant().AsObject(), nullptr);
  EXPECT_TRUE(nil == Variant(0));  // nil in scripts is the integer 0

  SetObjectHandleFunc(&FakeHandle);
  Variant v(obj);
  // With the handle hook alone, v could be built, but there is no way back to a pointer yet. Both
  // kinds in the message are therefore Object.
  EXPECT_TRUE(Raises([&] { v.AsObject(); }, u"EVariantTypeCastError",
                     "Could not convert variant of type (Object) into type (Object)"));
  SetObjectResolveFunc(&FakeResolve);
  EXPECT_EQ(v.AsObject(), obj);
  EXPECT_EQ(v.AsObjectHandle(), 77);
  // As a number, text or Boolean the reference acts as its handle, so 77 is also what it shows and
  // compares as.
  EXPECT_EQ(v.AsInteger(), 77);
  EXPECT_EQ(v.AsString(), u"77");
  EXPECT_TRUE(v == Variant(77));
  EXPECT_TRUE(v == v);
  EXPECT_TRUE(v != nil);
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_FALSE(nil.AsBoolean());
  // A stale handle raises the resolver's error instead of reaching freed memory.
  EXPECT_TRUE(Raises([] { Variant::FromObjectHandle(78).AsObject(); }, u"EInvalidPointer"));
  // Reading the handle does not resolve it, so even an unknown one can still be shown or compared.
  EXPECT_EQ(Variant::FromObjectHandle(78).AsInteger(), 78);
  SetObjectHandleFunc(nullptr);
  SetObjectResolveFunc(nullptr);
}

TEST(Variant, AnsiKindUsesTheCodePage) {
  UnicodeString text = U8("Привет, мир");
  Variant a = VarAsType(Variant(text), varString);
  EXPECT_EQ(a.VarType(), varString);
  EXPECT_EQ(a.AsAnsiString(), UnicodeToAnsi(text));
  // Holds because the code page has a single byte for each of these characters; in UTF-8 the
  // Cyrillic letters would take two.
  EXPECT_EQ(a.AsAnsiString().size(), text.size());  // one byte per character
  EXPECT_EQ(VarAsType(a, varUString).AsString(), text);
  // Every byte survives the trip through the Unicode kind.
  AnsiString all;
  // The counter is an int because a char could not reach 256 and the loop would not end. Byte 0 is
  // among the values, so the conversions must go by length and not stop at a terminator.
  for (int b = 0; b < 256; ++b) all += char(b);
  EXPECT_EQ(VarAsType(VarAsType(Variant(all), varUString), varString).AsAnsiString(), all);
}

// Texts are ordered by language rules, not by code units. Capital Я is U+042F, just before small а
// at U+0430, so plain code unit order would put it first; here it comes after. Case decides
// between otherwise equal texts, with the small letters first.
TEST(Variant, StringsCompareInLocaleOrder) {
  struct {
    const char* a;
    const char* b;
    TVariantRelationship want;
  } cases[] = {
      {"ё", "ж", vrLessThan},  // code units would put ё after я
      {"Я", "а", vrGreaterThan},
      {"abc", "ABC", vrLessThan},  // case-sensitive: not equal
      {"дом", "дом", vrEqual},
  };
  for (auto& c : cases) EXPECT_EQ(VarCompareValue(Variant(U8(c.a)), Variant(U8(c.b))), c.want) << c.a << " " << c.b;
}

TEST(Variant, FloatAndDateTexts) {
  // A date without a time part is shown as the date alone, and one with a time part gets hours,
  // minutes and seconds added.
  TDateTime day = EncodeDate(2024, 3, 5);
  TDateTime moment = day + EncodeTime(14, 7, 9, 0);
  struct {
    Variant v;
    const char* russian;
    const char* dot;
  } cases[] = {
      {Variant(1.5), "1,5", "1.5"},
      {Variant(-0.25), "-0,25", "-0.25"},
      {Variant(1e20), "1E20", "1E20"},
      {Variant(0.1f), "0,1", "0.1"},  // a Single shows its own 7 digits
      {Cur(12345), "1,2345", "1.2345"},
      {Cur(-50000), "-5", "-5"},
      {Variant::FromDate(day), "05.03.2024", "05.03.2024"},
      {Variant::FromDate(moment), "05.03.2024 14:07:09", "05.03.2024 14:07:09"},
  };
  // Only the decimal separator changes between the two rounds, so the date texts are the same in
  // both columns.
  for (const char16_t sep : {u',', u'.'}) {
    TFormatSettings fs = TFormatSettings::Russian();
    fs.DecimalSeparator = sep;
    // Made after the separator has been set in fs. Being declared later, the pin is also released
    // first, so fs outlives it.
    TFormatSettingsPin pin(fs);
    for (auto& c : cases) {
      const char* want = sep == u',' ? c.russian : c.dot;
      EXPECT_EQ(VarToStr(c.v), U8(want));
      // and back: the text reads as the same value of the same kind
      EXPECT_TRUE(Same(VarAsType(Variant(U8(want)), c.v.VarType()), c.v)) << want;
    }
  }
}

TEST(Variant, TextReadsWithTheDecimalSeparator) {
  {
    TFormatSettingsPin pin(TFormatSettings::Russian());
    EXPECT_TRUE(Same(Variant(u"2,25") + Variant(1), Variant(3.25)));
    // The text is read as 2.5 and then rounded to the even neighbour, the same result as from a
    // Double.
    EXPECT_TRUE(Same(VarAsType(Variant(u"2,5"), varInteger), Variant(2)));
    EXPECT_TRUE(Same(VarAsType(Variant(u"0,00015"), varCurrency), Cur(2)));  // decimal text: half to even
    // The wrong separator is an error; it is neither accepted as an alternative nor skipped as a
    // thousand separator.
    EXPECT_THROW(VarAsType(Variant(u"2.25"), varDouble), EVariantTypeCastError);
    // Beside a date, text is read as a date and not compared as characters.
    EXPECT_TRUE(Variant::FromDate(EncodeDate(2024, 3, 5)) == Variant(u"05.03.2024"));
    EXPECT_TRUE(Variant::FromDate(EncodeDate(2024, 3, 5)) < Variant(u"06.03.2024"));
  }
  TFormatSettingsPin pin(u'.');
  EXPECT_TRUE(Same(Variant(u"2.25") * Variant(2), Variant(4.5)));
  EXPECT_THROW(VarAsType(Variant(u"2,25"), varDouble), EVariantTypeCastError);
  // The digits must be read as an integer: a Double has 53 bits and would round this to 2 to the
  // power 64. One more is out of range, which is reported as an overflow and not as unreadable
  // text.
  EXPECT_TRUE(Same(VarAsType(Variant(u"18446744073709551615"), varUInt64), Variant(uint64_t(UINT64_MAX))));
  EXPECT_THROW(VarAsType(Variant(u"18446744073709551616"), varUInt64), EVariantOverflowError);
}

TEST(Variant, AssignmentsFromInsideTheTargetKeepTheValue) {
  // A value read in place from an array element may be assigned to the
  // array's own variable: the element must outlive the array it leaves.
  const Variant kinds[] = {Variant(5), Variant(UnicodeString(40, u'x')), VarArrayOf({Variant(1), Variant(2)})};
  for (const Variant& k : kinds) {
    Variant a = VarArrayOf({Variant(0), k});
    // This reference points into storage that a itself owns. If the assignment released the old
    // array before taking the element, it would read freed memory.
    const Variant& element = a.Array()->Items()[1];
    a = element;
    EXPECT_EQ(a.VarType(), k.VarType());
    // Comparing two arrays with == raises, so for the array kind an element is checked instead.
    if (k.IsArray()) EXPECT_EQ(VarArrayGet(a, {1}), Variant(2));
    else EXPECT_EQ(a, k);
    Variant b = VarArrayOf({Variant(0), k});
    // Items() gives const elements here, and a const element would be copied, not moved. The cast
    // makes the next line a real move out of b's own array.
    Variant& moved = const_cast<Variant&>(b.Array()->Items()[1]);
    b = std::move(moved);
    EXPECT_EQ(b.VarType(), k.VarType());
  }
  // Moved-from texts and arrays stay of their kind, empty.
  Variant s(UnicodeString(u"text"));
  Variant t = std::move(s);
  EXPECT_EQ(s.VarType(), varUString);
  EXPECT_EQ(s.AsString(), u"");
  EXPECT_EQ(t.AsString(), u"text");
}

TEST(Variant, CopiesShareTextAndArraysUntilWritten) {
  const Variant s(UnicodeString(100, u's'));
  Variant t = s;
  ASSERT_NE(t.StringPtr(), nullptr);
  EXPECT_EQ(t.StringPtr(), s.StringPtr());  // one buffer, not a copy of it
  t = Variant(u"other");
  EXPECT_EQ(*s.StringPtr(), UnicodeString(100, u's'));
  // An empty text still has a string behind it, so StringPtr can be dereferenced.
  EXPECT_EQ(*Variant(UnicodeString()).StringPtr(), u"");

  Variant a = VarArrayOf({Variant(1), s});
  Variant b = a;
  EXPECT_EQ(a.Array(), b.Array());
  // Sharing reaches through the array: the text put into it is still the buffer that s holds.
  EXPECT_EQ(b.Array()->Items()[1].StringPtr(), s.StringPtr());
  // The array has two holders at this point, so resizing must give b an array of its own and leave
  // a with its high bound of 1.
  VarArrayRedim(b, 2);
  EXPECT_NE(a.Array(), b.Array());
  EXPECT_EQ(VarArrayHighBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(b, 1), 2);
  // The one holder writes in place.
  const TVarArray* own = b.Array();
  VarArrayPut(b, Variant(7), {0});
  EXPECT_EQ(b.Array(), own);
  EXPECT_EQ(VarArrayGet(a, {0}), Variant(1));
}

TEST(Variant, TextWrittenWhereItIsMade) {
  // Short texts and one past the inline size of a text.
  for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(40)}) {
    char16_t* chars = nullptr;
    // NewText returns a text of n characters and sets chars to its buffer, to be filled by the
    // caller. Fill it before copying the Variant, because copies share the buffer.
    Variant v = Variant::NewText(n, chars);
    for (size_t i = 0; i < n; ++i) chars[i] = char16_t(u'a' + i % 26);
    const Variant copy = v;
    // Drops the first holder, so the checks below depend on copy keeping the buffer alive.
    v = Variant(1);
    EXPECT_EQ(copy.VarType(), varUString);
    ASSERT_NE(copy.StringPtr(), nullptr);
    EXPECT_EQ(copy.StringPtr()->size(), n);
    // The letters repeat after 26, so for n = 40 the last index is 39, 39 % 26 is 13 and the last
    // letter is "n".
    EXPECT_EQ(copy.StringPtr()->back(), char16_t(u'a' + (n - 1) % 26));
    // Builds a second text from the C string, which comes out equal only if a terminator stands
    // right after the n characters.
    EXPECT_EQ(copy, Variant(copy.StringPtr()->c_str()));
  }
}

TEST(Variant, SharedKindsMoveAndAssignSafely) {
  // These four kinds keep their content behind a shared pointer, so copying, moving and releasing
  // them has to keep a count of holders correct.
  const Variant kinds[] = {Variant(UnicodeString(30, u'u')), Variant(AnsiString(30, 'a')),
                           VarArrayOf({Variant(1), Variant(u"x")}),
                           Variant::FromAutomation(std::make_shared<TAutomationObject>())};
  for (const Variant& k : kinds) {
    SCOPED_TRACE(UnicodeToUtf8(VarTypeAsText(k.VarType())));
    Variant a = k;
    // Releasing the old content before taking the new would lose it here, as both are the same
    // object.
    a = a;  // self-assignment keeps the value
    EXPECT_EQ(a.VarType(), k.VarType());
    Variant& alias = a;
    // A move that empties its source after filling the target would leave a empty here.
    a = std::move(alias);  // self-move too
    EXPECT_EQ(a.VarType(), k.VarType());
    Variant b = std::move(a);
    // Moved-from: the same kind, holding nothing.
    EXPECT_EQ(a.VarType(), k.VarType());
    if (k.IsArray()) {
      // A moved-from array still reports its array kind, but its pointer is null, so its elements
      // must not be read until a new value is assigned.
      EXPECT_EQ(a.Array(), nullptr);
      EXPECT_EQ(VarArrayGet(b, {1}), Variant(u"x"));
    } else if (VarIsStr(k)) {
      EXPECT_EQ(a.AsString(), u"");
      EXPECT_EQ(b.AsString(), k.AsString());
    } else {
      // A moved-from Automation value is a null reference, which VarIsClear counts as clear.
      EXPECT_TRUE(VarIsClear(a));
      EXPECT_EQ(b.AsAutomation(), k.AsAutomation());
    }
    // A moved-from value takes a new value of any kind.
    a = Variant(3);
    EXPECT_EQ(a, Variant(3));
    a = b;
    // After holding a number in between, a takes the shared kind again, so no trace of its
    // moved-from state may remain.
    EXPECT_EQ(a.VarType(), k.VarType());
  }
}

// SetInteger writes an Integer straight into an existing Variant. It must release what was held
// before, exactly as an assignment would, and must not write into content that another Variant
// shares.
TEST(Variant, SetIntegerReplacesAnyKindAsAnAssignmentDoes) {
  const Variant kinds[] = {Variant(),
                           Null(),
                           Variant(2.5),
                           Variant(true),
                           Variant(int64_t(1) << 40),
                           Variant(UnicodeString(30, u'u')),
                           Variant(AnsiString(30, 'a')),
                           VarArrayOf({Variant(1), Variant(u"x")}),
                           Variant::FromAutomation(std::make_shared<TAutomationObject>())};
  for (const Variant& k : kinds) {
    SCOPED_TRACE(UnicodeToUtf8(VarTypeAsText(k.VarType())));
    Variant a = k;  // shares a box with k where k has one
    a.SetInteger(-7);
    // Same checks that the kind changed together with the value, whatever the Variant held before.
    EXPECT_TRUE(Same(a, Variant(-7)));
    EXPECT_EQ(a.VarType(), varInteger);
    if (VarIsStr(k)) EXPECT_EQ(k.AsString().size(), 30u);  // the other holder keeps the text
    // k still holds the array, so its elements must be unchanged after a has let go of it.
    if (k.IsArray()) EXPECT_EQ(VarArrayGet(k, {1}), Variant(u"x"));
  }
  // The last holder of a box frees it (the sanitizer build sees a leak or a
  // double free).
  Variant t(UnicodeString(30, u't'));
  // Here t is the only holder, so its text has to be freed by this call. INT32_MIN also shows that
  // the full Integer range is kept.
  t.SetInteger(INT32_MIN);
  EXPECT_TRUE(Same(t, Variant(INT32_MIN)));
}

TEST(Variant, SharedTextCrossesThreads) {
  // Copies made and dropped on several threads at once: a count that is not
  // atomic frees the buffer early or twice, which the sanitizers catch.
  const Variant text(UnicodeString(64, u't'));
  // The array holds two more references to the same text, so threads copying arr and threads
  // copying text work on related counts.
  const Variant arr = VarArrayOf({text, text});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // Every round takes one reference to the text and one to the array, adds three more to the
        // text through the vector and gives all of them back at the end of the round.
        Variant a = text, b = arr;
        std::vector<Variant> keep(3, a);
        // Drops a reference to the array and takes one to the text in a single assignment.
        b = keep[1];
      }
    });
  // The threads use text and arr by reference, so all must finish before the checks and before
  // those two go out of scope.
  for (auto& t : threads) t.join();
  // After the threads' copies are gone, the original holders must still have their content.
  EXPECT_EQ(*text.StringPtr(), UnicodeString(64, u't'));
  EXPECT_EQ(VarArrayGet(arr, {1}), text);
}
