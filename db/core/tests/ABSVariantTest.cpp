/*
 * Exercises the engine's variant value: how it takes a type, converts on reading and writing,
 * links to or copies a buffer, compares, calculates and stores itself in a stream. A test fills
 * variants through the typed setters or SetData and reads them back through getters that convert,
 * with NativeCode yielding the error number of a failing call. The shared fixture pins Russian
 * format settings, so decimal commas and date order are predictable. It also compares the memory
 * manager's total before and after the test, so a buffer obtained directly from the manager has to
 * be freed in the test itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSVariant.h"
#include "db/core/tests/ABSNativeCode.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

class ABSVariant : public ::testing::Test {
 protected:
  TFormatSettingsPin FPin{TFormatSettings::Russian()};
  // Taken while the fixture is being built, before the test body runs. The variants local to the
  // body are destroyed before TearDown, so whatever is still allocated by then has leaked.
  int64_t FBefore = EngineMemoryManager().TotalMemAllocated();
  void TearDown() override { EXPECT_EQ(EngineMemoryManager().TotalMemAllocated(), FBefore) << "engine memory leaked"; }
};

TEST_F(ABSVariant, NewValueIsNull) {
  TABSVariant v;
  EXPECT_TRUE(v.IsNull());
  // Reading a number from a null value raises, whereas the text getters below answer an empty
  // string.
  EXPECT_EQ(NativeCode([&] { v.AsInteger(); }), 30016);
  EXPECT_EQ(v.AsAnsiString(), "");
  EXPECT_EQ(v.AsWideString(), u"");
}

// An untyped variant takes its type from the first setter used; after that a setter converts its
// argument to the type already held. That is why the text "12" written over an integer leaves an
// integer 12.
TEST_F(ABSVariant, FirstTypedWriteDecidesType) {
  TABSVariant v;
  v.SetAsInteger(5);
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.DataSize(), 4);
  v.SetAsAnsiString("12");
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.AsInteger(), 12);
  v.SetAsInteger(7);  // same type, owned: in place
  EXPECT_EQ(v.AsInt64(), 7);
  EXPECT_EQ(v.AsAnsiString(), "7");
  TABSVariant d(bftDouble);
  d.SetAsDouble(2.5);
  EXPECT_EQ(d.AsInteger(), 2);
  // The comma comes from the format settings pinned by the fixture.
  EXPECT_EQ(d.AsAnsiString(), "2,5");
}

// AsInt64 widens the integer types directly; it must answer what the
// general conversion does, at both ends of each type.
TEST_F(ABSVariant, AsInt64OfEveryIntegerTypeIsTheConversions) {
  const std::pair<TABSBaseFieldType, int64_t> cases[] = {
      {bftSignedInt8, INT8_MIN},    {bftSignedInt8, INT8_MAX},      {bftSignedInt16, INT16_MIN},
      {bftSignedInt16, INT16_MAX},  {bftSignedInt32, INT32_MIN},    {bftSignedInt32, INT32_MAX},
      {bftUnsignedInt8, UINT8_MAX}, {bftUnsignedInt16, UINT16_MAX}, {bftUnsignedInt32, UINT32_MAX},
      {bftSignedInt64, INT64_MIN},  {bftUnsignedInt32, 0},
  };
  for (const auto& [type, value] : cases) {
    TABSVariant v(type);
    v.SetAsInt64(value);  // held in the variant's own type
    // An assertion that stops the test, because the comparison below passes this type as the
    // source type and would be meaningless if the write had changed it.
    ASSERT_EQ(v.DataType(), type);
    int32_t size = 0;
    // ConvertValue hands over a newly allocated buffer. It is copied out and freed at once, or the
    // fixture would report a leak.
    void* p = ConvertValue(v.pData(), v.DataSize(), type, bftSignedInt64, size);
    int64_t general = 0;
    std::memcpy(&general, p, sizeof general);
    EngineMemoryManager().FreeMem(p);
    EXPECT_EQ(v.AsInt64(), general) << int(type);
    EXPECT_EQ(v.AsInt64(), value) << int(type);
  }
}

// Writing an empty text makes the value null but keeps or sets its type: a typed variant stays
// bftVarchar, and an untyped one still becomes bftWideVarchar.
TEST_F(ABSVariant, EmptyTextStaysNull) {
  TABSVariant v(bftVarchar);
  v.SetAsAnsiString("abc");
  EXPECT_FALSE(v.IsNull());
  v.SetAsAnsiString("");
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftVarchar);
  TABSVariant w;
  w.SetAsWideString(u"");
  EXPECT_TRUE(w.IsNull());
  EXPECT_EQ(w.DataType(), bftWideVarchar);
}

// The old value 1 is lost when the conversion fails, while the type survives. A failed Cast
// behaves differently and keeps both the type and the value.
TEST_F(ABSVariant, FailedWriteLeavesNull) {
  TABSVariant v(bftSignedInt32);
  v.SetAsInteger(1);
  EXPECT_EQ(NativeCode([&] { v.SetAsAnsiString("abc"); }), 30051);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);
}

TEST_F(ABSVariant, AssignLinksOrCopies) {
  TABSVariant src;
  src.SetAsInteger(10);
  {
    TABSVariant link;
    link.Assign(src, false);
    EXPECT_TRUE(link.IsDataLinked());
    int32_t n = 11;
    // Writes straight into the source's buffer, bypassing its setters, to show that the link reads
    // the same bytes.
    std::memcpy(const_cast<uint8_t*>(src.pData()), &n, 4);
    EXPECT_EQ(link.AsInteger(), 11);
    link.SetAsInteger(3);  // detaches instead of writing into the source
    EXPECT_FALSE(link.IsDataLinked());
    EXPECT_EQ(src.AsInteger(), 11);
  }
  // The link has been destroyed by now, and the source must still have its buffer: a linked value
  // does not own what it points at.
  EXPECT_EQ(src.AsInteger(), 11);
  TABSVariant copy;
  copy.Assign(src, true);
  src.SetAsInteger(1);
  EXPECT_EQ(copy.AsInteger(), 11);
  TABSVariant null;
  copy.Assign(null);
  EXPECT_TRUE(copy.IsNull());
}

// A copy into a value that owns a buffer of the same size reuses it: the
// source's type and value, not the old type, and no link to the source.
TEST_F(ABSVariant, AssignIntoTheSameSizeTakesTheSourcesType) {
  TABSVariant src, dst;
  src.SetAsDouble(2.5);
  dst.SetAsInt64(7);
  // Both values take 8 bytes, which is the condition for reusing the buffer; with other sizes the
  // test would miss that path.
  ASSERT_EQ(src.DataSize(), dst.DataSize());
  dst.Assign(src, true);
  EXPECT_EQ(dst.DataType(), src.DataType());
  EXPECT_FALSE(dst.IsDataLinked());
  EXPECT_NE(dst.pData(), src.pData());
  src.SetAsDouble(1.0);
  EXPECT_EQ(dst.AsDouble(), 2.5);
  dst.SetNull();  // a null value keeps its buffer; the copy makes it a value again
  dst.Assign(src, true);
  EXPECT_FALSE(dst.IsNull());
  EXPECT_EQ(dst.AsDouble(), 1.0);
  TABSVariant linked;  // a linked value copies into a buffer of its own
  linked.Assign(dst, false);
  src.SetAsDouble(4.0);
  // Were the linked value to reuse the buffer it points at, 4.0 would land in dst, so the check
  // that dst still reads 1.0 matters as much as the new value.
  linked.Assign(src, true);
  EXPECT_EQ(dst.AsDouble(), 1.0);
  EXPECT_EQ(linked.AsDouble(), 4.0);
  EXPECT_FALSE(linked.IsDataLinked());
}

// Values of other sizes copied into one variant by turns (a CASE's texts, a
// column's values) reuse its block while they fit with a small spare: each
// reads back whole, with its own size and type, and a large block is not
// kept for a small value.
TEST_F(ABSVariant, CopiesOfOtherSizesReadBackWhole) {
  TABSVariant dst, viaData;
  // Lengths go up and down by turns, with an empty text between them, so that a block is both
  // reused and outgrown and also passes through the null state.
  const std::vector<std::u16string> texts = {u"small", u"big", u"", u"small", u"a", u"longer than small", u"big"};
  for (bool wide : {false, true})
    for (const std::u16string& t : texts) {
      TABSVariant src;
      if (wide) src.SetAsWideString(t);
      else src.SetAsAnsiString(UnicodeToAnsi(t));
      dst.Assign(src, true);
      // The same bytes go in through SetData as well, so both ways of copying are held to the same
      // results.
      viaData.SetData(src.pData(), src.DataSize(), src.DataType(), true);
      for (TABSVariant* v : {&dst, &viaData}) {
        SCOPED_TRACE(UnicodeToUtf8(t));
        EXPECT_EQ(v->IsNull(), src.IsNull());
        if (src.IsNull()) continue;
        EXPECT_EQ(v->DataType(), src.DataType());
        EXPECT_EQ(v->DataSize(), src.DataSize());
        // StrLen counts characters without the terminator, so "small" gives 5 in the narrow and in
        // the wide form, although the byte sizes are 6 and 12.
        EXPECT_EQ(v->StrLen(), int32_t(t.size()));
        EXPECT_EQ(v->AsWideString(), t);
        EXPECT_FALSE(v->IsDataLinked());
      }
    }
  // Fixed types after a text, shorter and longer by turns, in the text's block.
  int32_t n = 7;
  dst.SetData(&n, 4, bftSignedInt32, true);
  EXPECT_EQ(dst.DataSize(), 4);
  EXPECT_EQ(dst.AsInteger(), 7);
  // Needs more than 32 bits, so a write or read of just four bytes would show.
  int64_t w = int64_t(1) << 40;
  dst.SetData(&w, 8, bftSignedInt64, true);
  EXPECT_EQ(dst.DataSize(), 8);
  EXPECT_EQ(dst.AsInt64(), w);
  dst.SetAsInt64(9);
  EXPECT_EQ(dst.AsInt64(), 9);
  dst.SetData(&n, 4, bftSignedInt32, true);
  EXPECT_EQ(dst.AsInteger(), 7);
  // The block held an 8-byte value a moment ago. Reading 7 as 64 bits proves that the value is
  // widened from its own four bytes and that stale bytes behind them are not picked up.
  EXPECT_EQ(dst.AsInt64(), 7);

  TABSVariant big, small;
  big.SetAsAnsiString(AnsiString(10000, 'x'));
  small.SetAsAnsiString("big");
  // Measured after big and small have their buffers, so later differences belong to held alone.
  const int64_t before = EngineMemoryManager().TotalMemAllocated();
  TABSVariant held;
  held.Assign(small, true);
  const int64_t smallBlock = EngineMemoryManager().TotalMemAllocated() - before;
  held.Assign(big, true);
  held.Assign(small, true);
  // After holding 10000 characters the variant must be back at the block size it had for the short
  // text, which shows that the large block was given up.
  EXPECT_EQ(EngineMemoryManager().TotalMemAllocated() - before, smallBlock);
  EXPECT_EQ(held.AsAnsiString(), "big");
}

TEST_F(ABSVariant, SetDataAndCopyDataToAddress) {
  TABSVariant v;
  int32_t n = 42;
  v.SetData(&n, 4, bftSignedInt32, true);
  EXPECT_EQ(v.AsInteger(), 42);
  uint8_t small[3];
  // Three bytes cannot take a 4-byte integer, and the copy raises instead of cutting the value
  // short.
  EXPECT_EQ(NativeCode([&] { v.CopyDataToAddress(small, 3); }), 20056);
  int32_t out = 0;
  EXPECT_TRUE(v.CopyDataToAddress(&out, 4));
  EXPECT_EQ(out, 42);
  char empty = 0;
  // A text made up of its terminator alone counts as empty: the copy answers false and leaves the
  // destination untouched, just as it does for a null value.
  v.SetData(&empty, 1, bftVarchar, true);
  char dest[4] = "xyz";
  EXPECT_FALSE(v.CopyDataToAddress(dest));
  EXPECT_STREQ(dest, "xyz");
  TABSVariant nul;
  EXPECT_FALSE(nul.CopyDataToAddress(dest));
  uint8_t record[8] = {1, 0, 0, 0};
  // With false as the last argument the variant borrows the record's memory, so the record must
  // stay alive while it is read. The change to its first byte shows through without another
  // SetData.
  v.SetData(record, 4, bftSignedInt32, false);
  EXPECT_TRUE(v.IsDataLinked());
  record[0] = 9;
  EXPECT_EQ(v.AsInteger(), 9);
}

TEST_F(ABSVariant, StrLen) {
  TABSVariant w;
  w.SetAsWideString(u"abc");
  EXPECT_EQ(w.StrLen(), 3);
  TABSVariant a;
  a.SetAsAnsiString("ab");
  EXPECT_EQ(a.StrLen(), 2);
  TABSVariant n(bftVarchar), i;
  i.SetAsInteger(1);
  // Both a null text and a value that is not text answer -1, so the result does not tell the two
  // apart.
  EXPECT_EQ(n.StrLen(), -1);
  EXPECT_EQ(i.StrLen(), -1);
}

TEST_F(ABSVariant, CastAndDataType) {
  TABSVariant clob;
  clob.SetData("hello", 5, bftClob, true);
  // A clob holds its bytes without a terminator, and casting it to bftVarchar has to add one: 5
  // bytes become 6, the last of them zero.
  clob.Cast(bftVarchar);
  EXPECT_EQ(clob.DataType(), bftVarchar);
  EXPECT_EQ(clob.DataSize(), 6);
  EXPECT_EQ(clob.pData()[5], 0);
  EXPECT_EQ(clob.AsAnsiString(), "hello");
  char linked[5] = {'a', 'b', 'c', 'd', 'e'};
  TABSVariant lc;
  lc.SetData(linked, 5, bftClob, false);
  // The terminator has no room in the borrowed 5-byte array, so the cast must move the text into a
  // buffer of the variant's own.
  lc.Cast(bftVarchar);
  EXPECT_FALSE(lc.IsDataLinked());
  EXPECT_EQ(lc.AsAnsiString(), "abcde");

  TABSVariant s;
  s.SetAsAnsiString("abc");
  // SetDataType and Cast treat a failed conversion differently. SetDataType raises nothing, takes
  // the new type and leaves null; Cast, further down, raises 30051 and keeps the old type and
  // value.
  s.SetDataType(bftSignedInt32);  // fails silently
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.DataType(), bftSignedInt32);
  TABSVariant t;
  t.SetAsAnsiString("12");
  EXPECT_EQ(NativeCode([&] { t.Cast(bftBlob); }), 0);
  TABSVariant u;
  u.SetAsAnsiString("x");
  EXPECT_EQ(NativeCode([&] { u.Cast(bftDouble); }), 30051);
  EXPECT_EQ(u.DataType(), bftVarchar);  // unchanged
  EXPECT_EQ(u.AsAnsiString(), "x");
  TABSVariant n(bftVarchar);
  // A null has nothing to convert, so the cast changes the type alone and cannot fail on the
  // content.
  n.Cast(bftDouble);
  EXPECT_EQ(n.DataType(), bftDouble);
}

// A narrower integer read as 64 bits (the short path) gives what the general
// conversion gives, at both ends of every width.
TEST_F(ABSVariant, NarrowIntegersWidenAsTheConversionDoes) {
  // Here the type comes from the setter used on an untyped variant. The -1 case checks sign
  // extension, since the same two bytes read as unsigned would be 65535.
  std::vector<std::pair<std::function<void(TABSVariant&)>, int64_t>> cases = {
      {[](TABSVariant& v) { v.SetAsShortint(-128); }, -128},
      {[](TABSVariant& v) { v.SetAsShortint(127); }, 127},
      {[](TABSVariant& v) { v.SetAsSmallint(-32768); }, -32768},
      {[](TABSVariant& v) { v.SetAsSmallint(-1); }, -1},
      {[](TABSVariant& v) { v.SetAsInteger(INT32_MIN); }, INT32_MIN},
      {[](TABSVariant& v) { v.SetAsInteger(INT32_MAX); }, INT32_MAX},
      {[](TABSVariant& v) { v.SetAsByte(255); }, 255},
      {[](TABSVariant& v) { v.SetAsWord(65535); }, 65535},
      {[](TABSVariant& v) { v.SetAsCardinal(UINT32_MAX); }, int64_t(UINT32_MAX)},
  };
  for (const auto& [set, expected] : cases) {
    TABSVariant v;
    set(v);
    SCOPED_TRACE(int(v.DataType()));
    EXPECT_EQ(v.AsInt64(), expected);
    int32_t size = 0;
    void* p = ConvertValue(v.pData(), v.DataSize(), v.DataType(), bftSignedInt64, size);
    int64_t general = 0;
    std::memcpy(&general, p, sizeof(general));
    EngineMemoryManager().FreeMem(p);
    EXPECT_EQ(general, expected);
  }
}

// Cyrillic text survives the ANSI code page in use, so it becomes bftVarchar and still reads back
// the same. The Japanese text would lose characters and therefore stays wide.
TEST_F(ABSVariant, ReduceWideString) {
  TABSVariant w;
  w.SetAsWideString(u"Привет");
  w.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(w.DataType(), bftVarchar);
  EXPECT_EQ(w.AsWideString(), u"Привет");
  TABSVariant k;
  k.SetAsWideString(u"日本");
  k.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(k.DataType(), bftWideVarchar);
}

// The second argument chooses how nulls are reported: with false a null ranks below any value and
// two nulls are equal, with true the result names the null side. The third ignores case. The
// fourth accepts a match on the beginning, so "abcdef" equals "ABC"; without it the longer text is
// greater.
TEST_F(ABSVariant, CompareNullLogic) {
  TABSVariant n, five;
  five.SetAsInteger(5);
  n.Cast(bftSignedInt32);
  EXPECT_EQ(n.Compare(five, false, false, false), cmprLower);
  EXPECT_EQ(n.Compare(five, true, false, false), cmprLeftNull);
  EXPECT_EQ(five.Compare(n, false, false, false), cmprGreater);
  TABSVariant n2(bftSignedInt32);
  EXPECT_EQ(n.Compare(n2, false, false, false), cmprEqual);
  EXPECT_EQ(n.Compare(n2, true, false, false), cmprBothNull);
  TABSVariant a, b;
  a.SetAsAnsiString("abcdef");
  b.SetAsAnsiString("ABC");
  EXPECT_EQ(a.Compare(b, false, true, true), cmprEqual);
  EXPECT_EQ(a.Compare(b, false, true, false), cmprGreater);
}

TEST_F(ABSVariant, Arithmetic) {
  TABSVariant a, b;
  a.SetAsShortint(100);
  b.SetAsShortint(100);
  a.Add(b);
  // The sum stays in the 8-bit type and wraps: 200 - 256 = -56.
  EXPECT_EQ(a.AsShortint(), -56);

  TABSVariant s, i;
  s.SetAsAnsiString("ab");
  i.SetAsInteger(5);
  // With text on the left, Add joins and turns the number into text. The other operators refuse
  // two texts, each with an error number of its own.
  s.Add(i);
  EXPECT_EQ(s.DataType(), bftVarchar);
  EXPECT_EQ(s.AsAnsiString(), "ab5");
  TABSVariant s2;
  s2.SetAsAnsiString("x");
  EXPECT_EQ(NativeCode([&] { s.Sub(s2); }), 30125);
  EXPECT_EQ(NativeCode([&] { s.Mul(s2); }), 30126);
  EXPECT_EQ(NativeCode([&] { s.Division(s2); }), 30127);

  TABSVariant x, y;
  x.SetAsInteger(7);
  y.SetAsInteger(0);
  EXPECT_EQ(NativeCode([&] { x.Division(y); }), 30128);
  x.SetAsInteger(-7);
  y.SetAsInteger(2);
  x.Division(y);
  // Integer division cuts toward zero, so -3.5 becomes -3 and not -4.
  EXPECT_EQ(x.AsInteger(), -3);

  TABSVariant u, v;
  u.SetAsWord(5);
  v.SetAsShortint(-2);
  u.Mul(v);
  // Mixing an unsigned and a signed operand moves the result to bftSignedInt32, which can hold the
  // negative product.
  EXPECT_EQ(u.DataType(), bftSignedInt32);
  EXPECT_EQ(u.AsInteger(), -10);

  TABSVariant f, g;
  f.SetAsDouble(1.0);
  g.SetAsDouble(0.0);
  // Floating-point division by zero raises the same error as integer division and does not produce
  // an infinity.
  EXPECT_EQ(NativeCode([&] { f.Division(g); }), 30128);
  f.SetAsDouble(7.5);
  g.SetAsInteger(2);
  f.Division(g);
  EXPECT_DOUBLE_EQ(f.AsDouble(), 3.75);

  TABSVariant l, m;
  l.SetAsBoolean(false);
  m.SetAsBoolean(true);
  l.Mul(m);
  EXPECT_TRUE(l.AsBoolean());

  TABSVariant w, w2;
  w.SetAsWideString(u"При");
  w2.SetAsAnsiString(UnicodeToAnsi(u"вет"));
  w.Add(w2);
  EXPECT_EQ(w.AsWideString(), u"Привет");
}

TEST_F(ABSVariant, DateTimeArithmeticCarries) {
  TABSVariant a, b;
  a.SetAsZEVDateTime({10, 1000});
  b.SetAsZEVDateTime({3, 2000});
  a.Sub(b);
  // The milliseconds would be 1000 - 2000 = -1000, so a day is borrowed: 10 - 3 - 1 = 6 days and
  // 86400000 - 1000 = 86399000 ms.
  EXPECT_EQ(a.AsZEVDateTime(), (TABSDateTime{6, 86399000}));
  a.SetAsZEVDateTime({1, 86000000});
  b.SetAsZEVDateTime({0, 1000000});
  a.Add(b);
  // 86000000 + 1000000 = 87000000 ms passes the length of a day, so 86400000 is taken off and one
  // day carried, leaving 600000 ms.
  EXPECT_EQ(a.AsZEVDateTime(), (TABSDateTime{2, 600000}));
  TABSVariant d, n;
  d.SetAsZEVDate(100);
  n.SetAsInteger(5);
  d.Add(n);
  EXPECT_EQ(d.DataType(), bftDate);
  EXPECT_EQ(d.AsZEVDate(), 105);
}

// A null operand makes a numeric result null, but text addition is more lenient: "ab" plus a null
// text stays "ab", and a null text plus 5 takes over the type and value of the 5. Multiplying a
// text by a null number gives null and does not raise.
TEST_F(ABSVariant, NullOperands) {
  TABSVariant five, n(bftSignedInt32);
  five.SetAsInteger(5);
  TABSVariant a;
  a.SetAsInteger(1);
  a.Add(n);
  EXPECT_TRUE(a.IsNull());
  TABSVariant s;
  s.SetAsAnsiString("ab");
  TABSVariant ns(bftVarchar);
  s.Add(ns);
  EXPECT_EQ(s.AsAnsiString(), "ab");
  TABSVariant nullText(bftVarchar);
  nullText.Add(five);
  EXPECT_EQ(nullText.DataType(), bftSignedInt32);
  EXPECT_EQ(nullText.AsInteger(), 5);
  TABSVariant nullInt(bftSignedInt32);
  nullInt.Add(five);
  EXPECT_TRUE(nullInt.IsNull());
  TABSVariant t;
  t.SetAsAnsiString("ab");
  t.Mul(n);
  EXPECT_TRUE(t.IsNull());
}

TEST_F(ABSVariant, InvertValue) {
  TABSVariant v;
  v.SetAsInteger(5);
  v.InvertValue();
  EXPECT_EQ(v.AsInteger(), -5);
  TABSVariant b;
  b.SetAsByte(1);
  b.InvertValue();
  // Negation stays within the unsigned byte, so 1 becomes 256 - 1 = 255.
  EXPECT_EQ(b.AsByte(), 255);
  TABSVariant l;
  l.SetAsBoolean(true);
  l.InvertValue();
  EXPECT_FALSE(l.AsBoolean());
  TABSVariant d;
  d.SetAsZEVDate(3);
  d.InvertValue();
  EXPECT_EQ(d.AsZEVDate(), -3);
  TABSVariant s;
  s.SetAsAnsiString("x");
  EXPECT_EQ(NativeCode([&] { s.InvertValue(); }), 30123);
  TABSVariant n(bftVarchar);
  // A null text passes through unchanged, although a text with a value raises 30123.
  n.InvertValue();
  EXPECT_TRUE(n.IsNull());
}

TEST_F(ABSVariant, PlatformDateForms) {
  TABSVariant v;
  v.SetAsTDateTime(45351.5);
  EXPECT_EQ(v.DataType(), bftDateTime);
  // 45351 + 693594 = 738945 days, and the half day is 43200000 ms.
  EXPECT_EQ(v.AsZEVDateTime(), (TABSDateTime{738945, 43200000}));
  EXPECT_DOUBLE_EQ(v.AsTDateTime(), 45351.5);
  EXPECT_DOUBLE_EQ(v.AsTDate(), 45351.0);
  EXPECT_EQ(v.AsAnsiString(), "29.02.2024 12:00:00");
  TABSVariant e;
  e.SetAsExtended(1.25L);
  EXPECT_EQ(e.DataSize(), 10);
  // Exact comparison is sound because 1.25 has an exact binary form.
  EXPECT_EQ(e.AsExtended(), 1.25L);
  EXPECT_DOUBLE_EQ(e.AsCurrency(), 1.25);
}

TEST_F(ABSVariant, StoredForm) {
  TABSMemoryStream s;
  TABSVariant n(bftSignedInt32), i;
  i.SetAsInteger(-2);
  n.SaveToStream(s);
  EXPECT_EQ(s.Size(), 2);
  i.SaveToStream(s);
  EXPECT_EQ(s.Size(), 12);
  // A stored value is a type byte, a null flag with 255 for null and 0 otherwise, then a 4-byte
  // size and the data, low byte first. A null stops after the flag, so it takes 2 bytes and the
  // integer 2 + 4 + 4 = 10, together 12.
  const uint8_t expected[12] = {7, 255, 7, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(s.Buffer(), expected, 12), 0);
  TABSVariant t;
  t.SetAsWideString(u"ab");
  t.SaveToStream(s);
  s.SetPosition(0);
  TABSVariant a, b, c;
  a.LoadFromStream(s);
  b.LoadFromStream(s);
  c.LoadFromStream(s);
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(a.DataType(), bftSignedInt32);
  EXPECT_EQ(b.AsInteger(), -2);
  EXPECT_EQ(c.AsWideString(), u"ab");
  EXPECT_EQ(c.DataSize(), 6);
}

// The entry loads as null with its type kept, and reading stops at byte 6, leaving the two bytes
// behind it for the next reader. Saving writes 6 bytes again, not the 2 of an ordinary null, so
// the stored form is preserved.
TEST_F(ABSVariant, StoredEntryOfSizeZeroLoads) {
  const uint8_t stored[] = {3, 0, 0, 0, 0, 0, 7, 0};  // a non-null bftVarchar of size 0, then more data
  TABSMemoryStream s;
  s.Write(stored, sizeof stored);
  s.SetPosition(0);
  TABSVariant v;
  v.LoadFromStream(s);
  EXPECT_EQ(v.DataType(), bftVarchar);
  EXPECT_EQ(v.DataSize(), 0);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.AsAnsiString(), "");
  EXPECT_EQ(s.Position(), 6);
  TABSMemoryStream out;
  v.SaveToStream(out);
  EXPECT_EQ(out.Size(), 6);
}

TEST_F(ABSVariant, TruncatedStoredFormFails) {
  // Announces four data bytes but supplies two. The load must raise and leave null, never a
  // half-filled integer.
  const uint8_t stored[] = {7, 0, 4, 0, 0, 0, 1, 2};
  TABSMemoryStream s;
  s.Write(stored, sizeof stored);
  s.SetPosition(0);
  TABSVariant v;
  EXPECT_EQ(NativeCode([&] { v.LoadFromStream(s); }), 10186);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(ABSVariant, Variants) {
  struct Case {
    Variant in;
    TABSBaseFieldType type;
  } cases[] = {
      {Variant(int(7)), bftSignedInt32},
      {Variant(short(7)), bftSignedInt16},
      {Variant(7.5), bftDouble},
      {Variant(u"abc"), bftWideVarchar},
      {Variant(AnsiString("abc")), bftVarchar},
      {Variant(true), bftLogical},
      {Variant((unsigned char)7), bftUnsignedInt8},
      {Variant(7LL), bftSignedInt64},
      {Variant::FromDate(45351.5), bftDateTime},
      {Variant(Currency::FromScaled(12500)), bftCurrency},
  };
  for (const Case& c : cases) {
    TABSVariant v;
    v.SetAsVariant(c.in);
    EXPECT_EQ(v.DataType(), c.type) << c.in.VarType();
    Variant back = v.AsVariant();
    // Compared as text, so the test asks for the same visible value and does not insist on the
    // same variant type coming back.
    EXPECT_EQ(VarToStr(back), VarToStr(c.in)) << c.in.VarType();
  }
  TABSVariant n;
  n.SetAsVariant(Null());
  EXPECT_TRUE(n.IsNull());
  EXPECT_TRUE(n.AsVariant().IsNull());
  // Arrays are refused on the way in. On the way out blobs and byte values are refused too, with
  // different error numbers.
  EXPECT_EQ(NativeCode([&] { n.SetAsVariant(VarArrayOf({Variant(1), Variant(2)})); }), 30113);
  TABSVariant blob;
  blob.SetData("ab", 2, bftBlob, true);
  EXPECT_EQ(NativeCode([&] { blob.AsVariant(); }), 30052);
  TABSVariant bytes;
  bytes.SetData("ab", 2, bftBytes, true);
  EXPECT_EQ(NativeCode([&] { bytes.AsVariant(); }), 30114);
}

}  // namespace
}  // namespace qd4
