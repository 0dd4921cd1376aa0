// The text zevsql writes from a value's stored bytes against the general
// conversion (ValueText), over a table of values of every type, and the
// rows of tables read from their records against the same rows read as
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSSQLProcessor.h"
#include "db/sql/ABSSQLResultRows.h"
#include "platform/rtl/CodePage.h"
#include "tools/zevsql/ZevsqlFormat.h"

namespace qd4::zevsql {
namespace {

// What WriteStoredValueText writes for V, or nullptr's "no text".
struct TStored {
  bool Written = false;
  std::string Text;
};

TStored Stored(const TABSVariant& V) {
  // The room exactly as large as promised, its bytes not zero, so that a
  // write past it or a read of what was not written shows under the
  // sanitizers or in the text.
  std::vector<char> b(StoredTextRoom(V.DataSize()), '#');
  char* e = WriteStoredValueText(b.data(), V.DataType(), V.pData(), V.DataSize());
  if (!e) return {};
  EXPECT_LE(e - b.data(), std::ptrdiff_t(b.size()));
  return {true, std::string(b.data(), e)};
}

std::string Appended(const TABSVariant& V) {
  TTextOut out;
  AppendValueText(out, V);
  return std::string(out.View());
}

// V's text the stored way (when Written says it must be written so) and
// through AppendValueText is the general conversion's.
void ExpectGeneral(const TABSVariant& V, bool Written, const std::string& What) {
  const std::string general = ValueText(V);
  const TStored s = Stored(V);
  EXPECT_EQ(s.Written, Written) << What << ": " << general;
  if (s.Written) {
    EXPECT_EQ(s.Text, general) << What;
  }
  EXPECT_EQ(Appended(V), general) << What;
}

template <typename TSet>
void ExpectGeneralOf(TSet Set, bool Written, const std::string& What) {
  TABSVariant v;
  Set(v);
  ExpectGeneral(v, Written, What);
}

void SetBytes(TABSVariant& V, const void* P, int32_t Size, TABSBaseFieldType Type) { V.SetData(P, Size, Type, true); }

TEST(ZevsqlStoredText, IntegersOfEveryWidthAndLogicalValues) {
  for (int64_t x : {int64_t(0), int64_t(1), int64_t(-1), int64_t(42), int64_t(INT8_MIN), int64_t(INT8_MAX),
                    int64_t(INT16_MIN), int64_t(INT16_MAX), int64_t(INT32_MIN), int64_t(INT32_MAX), int64_t(UINT32_MAX),
                    INT64_MIN, INT64_MAX, int64_t(1000000007), int64_t(-999999999999)}) {
    const std::string w = std::to_string(x);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsShortint(int8_t(x)); }, true, "int8 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsSmallint(int16_t(x)); }, true, "int16 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsInteger(int32_t(x)); }, true, "int32 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsInt64(x); }, true, "int64 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsByte(uint8_t(x)); }, true, "uint8 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsWord(uint16_t(x)); }, true, "uint16 " + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsCardinal(uint32_t(x)); }, true, "uint32 " + w);
  }
  // A value shorter than its type is the general conversion's to pad.
  const int16_t two = 0x0102;
  ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, &two, 2, bftSignedInt32); }, false, "short int32");
  ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, &two, 1, bftLogical); }, false, "short logical");
  for (int16_t b : {int16_t(0), int16_t(-1), int16_t(1), int16_t(0x100), int16_t(INT16_MIN)})
    ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, &b, 2, bftLogical); }, true, "logical " + std::to_string(b));
  ExpectGeneralOf([](TABSVariant& v) { v.SetAsBoolean(true); }, true, "true");
  ExpectGeneralOf([](TABSVariant& v) { v.SetAsBoolean(false); }, true, "false");
}

TEST(ZevsqlStoredText, FloatsAsTheirFifteenDigits) {
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 1.5,
                                 0.1,
                                 1.0 / 3,
                                 -2.5e300,
                                 1e20,
                                 1e15,
                                 1e16,
                                 123456789012345.0,
                                 1234567890123456.0,
                                 0.000123,
                                 1e-5,
                                 9.999999999999999e22,
                                 DBL_MAX,
                                 -DBL_MAX,
                                 DBL_MIN,
                                 DBL_TRUE_MIN,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  // Doubles of every exponent and sign.
  std::mt19937_64 g(20240229);
  for (int i = 0; i < 4000; ++i) {
    const uint64_t bits = g();
    double d;
    std::memcpy(&d, &bits, 8);
    doubles.push_back(d);
  }
  for (double d : doubles) {
    char w[40];
    std::snprintf(w, sizeof w, "%a", d);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsDouble(d); }, true, std::string("double ") + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsSingle(float(d)); }, true, std::string("single ") + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsCurrency(d); }, true, std::string("currency ") + w);
    ExpectGeneralOf([&](TABSVariant& v) { v.SetAsExtended(Extended(d) * 3); }, true, std::string("extended ") + w);
  }
  ExpectGeneralOf([](TABSVariant& v) { v.SetAsExtended(LDBL_MAX); }, true, "extended beyond a double");
  ExpectGeneralOf([](TABSVariant& v) { v.SetAsSingle(FLT_TRUE_MIN); }, true, "single denormal");
  ExpectGeneralOf([](TABSVariant& v) { v.SetAsCurrency(12.3456); }, true, "currency 12.3456");
}

TEST(ZevsqlStoredText, DatesTimesAndDateTimesAcrossTheCalendar) {
  // Every day of the years at the calendar's ends, of the Gregorian reform
  // and of the platform's day 0 and the turns of centuries; every 97th day
  // between.
  const int32_t last = 3652059;  // 9999-12-31
  std::vector<int32_t> days;
  auto span = [&](int32_t From, int32_t To) {
    for (int32_t d = From; d <= To; ++d) days.push_back(d);
  };
  span(1, 3 * 366);
  span(577000, 578200);     // 1580 to 1583
  span(693000, 694700);     // 1898 to 1902
  span(730000, 730900);     // 1999 to 2001
  span(last - 1100, last);  // 9997 to 9999
  for (int32_t d = 1; d <= last; d += 97) days.push_back(d);
  for (int32_t d : days) {
    TABSVariant v;
    v.SetAsZEVDate(d);
    ExpectGeneral(v, true, "day " + std::to_string(d));
  }
  for (int32_t d : {0, -1, last + 1, INT32_MAX, kEmptyZEVDate}) {
    TABSVariant v;
    v.SetAsZEVDate(d);
    ExpectGeneral(v, false, "day outside " + std::to_string(d));
  }

  const std::vector<int32_t> times = {0, 1, 999, 1000, 59999, 60000, 3599999, 3600000, 43200000, 86399000, 86399999};
  for (int32_t t : times) {
    TABSVariant v;
    v.SetAsZEVTime(t);
    ExpectGeneral(v, true, "time " + std::to_string(t));
  }
  for (int32_t t : {-1, 86400000, INT32_MIN, INT32_MAX}) {
    TABSVariant v;
    v.SetAsZEVTime(t);
    ExpectGeneral(v, false, "time outside " + std::to_string(t));
  }

  // Date-times round through the platform's double: days on both sides of
  // its day 0 (693594), the calendar's ends, with the last millisecond of a
  // day; then pairs at random.
  auto dateTime = [](int32_t D, int32_t T, bool Written) {
    TABSVariant v;
    v.SetAsZEVDateTime(TABSDateTime{D, T});
    ExpectGeneral(v, Written, "date-time " + std::to_string(D) + " " + std::to_string(T));
  };
  for (int32_t d : {1, 2, 693592, 693593, 693594, 693595, 730119, last - 1, last})
    for (int32_t t : times) dateTime(d, t, true);
  std::mt19937 g(1812);
  for (int i = 0; i < 20000; ++i) dateTime(int32_t(g() % last) + 1, int32_t(g() % 86400000), true);
  dateTime(0, 0, false);
  dateTime(last + 1, 0, false);
  dateTime(kEmptyZEVDate, 0, false);
  dateTime(1000, -1, false);
  dateTime(1000, 86400000, false);
}

TEST(ZevsqlStoredText, TextsAsciiEscapedOrLeftToTheGeneralConversion) {
  // Texts of 0 to 24 characters (past three words), with each character
  // that is escaped, a control character, DEL and one outside ASCII at
  // every place; in a room of their own size and in a record's room of 25.
  const std::vector<std::pair<char16_t, bool>> specials = {{u'\t', true},   {u'\n', true},   {u'\r', true},
                                                           {u'\\', true},   {u'\x01', true}, {u'\x7F', true},
                                                           {u'\x1F', true}, {u' ', true},    {u'ж', false}};
  auto check = [](const UnicodeString& Text, bool Ascii) {
    const std::string what = "text \"" + UnicodeToUtf8(Text) + "\"";
    // A character the code page lacks is "?" there, ASCII.
    const AnsiString ansi = UnicodeToAnsi(Text);
    const bool ansiAscii = std::all_of(ansi.begin(), ansi.end(), [](char c) { return (c & 0x80) == 0; });
    for (TABSBaseFieldType t : {bftVarchar, bftChar}) {
      TABSVariant v;
      std::vector<uint8_t> room(25, 0);
      std::memcpy(room.data(), ansi.data(), ansi.size());
      SetBytes(v, room.data(), int32_t(room.size()), t);
      ExpectGeneral(v, ansiAscii, what + " in a room");
      SetBytes(v, ansi.c_str(), int32_t(ansi.size() + 1), t);
      ExpectGeneral(v, ansiAscii, what);
    }
    for (TABSBaseFieldType t : {bftWideVarchar, bftWideChar}) {
      TABSVariant v;
      std::vector<char16_t> room(25, 0);
      std::memcpy(room.data(), Text.data(), Text.size() * 2);
      SetBytes(v, room.data(), int32_t(room.size() * 2), t);
      ExpectGeneral(v, Ascii, what + " wide in a room");
      // At an odd address, as a record may hold a wide column.
      std::vector<uint8_t> odd(1 + room.size() * 2);
      std::memcpy(odd.data() + 1, room.data(), room.size() * 2);
      std::vector<char> b(StoredTextRoom(int32_t(room.size() * 2)));
      char* e = WriteStoredValueText(b.data(), t, odd.data() + 1, int32_t(room.size() * 2));
      EXPECT_EQ(e != nullptr, Ascii) << what;
      if (e) {
        EXPECT_EQ(std::string(b.data(), e), ValueText(v)) << what << " at an odd address";
      }
      SetBytes(v, Text.c_str(), int32_t((Text.size() + 1) * 2), t);
      ExpectGeneral(v, Ascii, what + " wide");
    }
  };
  for (size_t len = 0; len <= 24; ++len) {
    UnicodeString plain;
    for (size_t k = 0; k < len; ++k) plain += char16_t(u'a' + k % 26);
    check(plain, true);
    for (const auto& [c, ascii] : specials)
      for (size_t at = 0; at < len; ++at) {
        UnicodeString s = plain;
        s[at] = c;
        check(s, ascii);
      }
  }
  check(u"\\\\a\tb\\\t\t\r\n", true);
  check(u"日本語", false);  // "???" in the code page
  check(u"x\U0001F600", false);
}

TEST(ZevsqlStoredText, BytesNullAndTheTypesLeftToTheGeneralConversion) {
  const uint8_t b[] = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
  for (int32_t n = 1; n <= 5; ++n) {
    ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, b, n, bftBytes); }, true, "bytes " + std::to_string(n));
    ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, b, n, bftVarBytes); }, true, "varbytes " + std::to_string(n));
  }
  ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, b, 5, bftBlob); }, false, "blob");
  ExpectGeneralOf([&](TABSVariant& v) { SetBytes(v, "memo\tx", 6, bftClob); }, false, "clob");
  TABSVariant null;
  EXPECT_EQ(Appended(null), "\\N");
  null.SetAsInteger(5);
  null.SetNull();
  EXPECT_EQ(Appended(null), "\\N");
  TABSVariant none;
  SetBytes(none, b, 0, bftBytes);  // no bytes are no value
  EXPECT_EQ(Appended(none), "\\N");
}

// The text it was given, read back through WriteTo.
std::string Written(const TTextOut& Out) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(f);
  if (!f) return {};
  EXPECT_TRUE(Out.WriteTo(f));
  std::rewind(f);
  std::string r;
  char b[4096];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) r.append(b, n);
  std::fclose(f);
  return r;
}

TEST(ZevsqlTextOut, TextPastTheSpillSizeIsKeptWholeAndCutAnywhere) {
  // Lines and room of many sizes against a spill size of 100 bytes: the
  // text is what was appended, a cut before, inside and past the spilled
  // part leaves its start, and text appended after a cut follows it.
  for (size_t spill : {size_t(0), size_t(100)}) {
    TTextOut out;
    out.SpillPast(spill);
    std::string want;
    std::mt19937 r(7);
    for (int k = 0; k < 400; ++k) {
      std::string line(r() % 150, char('a' + k % 26));
      line += '\n';
      if (k % 3) {
        out.Append(line);
      } else {
        char* d = out.Room(line.size() + 20);
        std::memcpy(d, line.data(), line.size());
        out.Commit(d + line.size());
      }
      want += line;
      ASSERT_EQ(out.Size(), want.size());
      if (k % 97 == 50) {
        const size_t cut = r() % (want.size() + 1);
        out.Truncate(cut);
        want.resize(cut);
      }
    }
    EXPECT_EQ(Written(out), want) << spill;
    out.Truncate(0);
    out.Append("after");
    EXPECT_EQ(Written(out), "after") << spill;
  }
}

TEST(ZevsqlStatementText, IsTheUtf8Conversion) {
  // Lines of 0 to 40 bytes (past two blocks of sixteen and an overlapping
  // last one), plain and with a two-byte character, a four-byte one, a lone
  // continuation byte and a cut sequence at every place, each converted
  // into a text that held a longer and then a shorter one before.
  UnicodeString text = u"a text longer than any of the lines below, which the next must not keep a trace of";
  for (size_t len = 0; len <= 40; ++len) {
    std::string plain;
    for (size_t k = 0; k < len; ++k) plain += char('!' + k % 90);
    StatementText(plain, text);
    EXPECT_EQ(text, Utf8ToUnicode(plain)) << plain;
    for (const char* odd : {"\xD0\xB6", "\xF0\x9F\x98\x80", "\x80", "\xE6\x97", "\xFF"})
      for (size_t at = 0; at < len; ++at) {
        std::string s = plain;
        s.replace(at, 1, odd);
        StatementText(s, text);
        EXPECT_EQ(text, Utf8ToUnicode(s)) << s;
      }
  }
}

// A memory table of every column type, its rows read through TRowWriter
// from their records (as zevsql's batch reads them) against the same rows
// read value by value and written by the general conversion.
class ZevsqlRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLocalEngine();
    FDb.SetDatabaseName(u"MEMORY");
    FDb.Open();
    FP.ZEVQuery.DatabaseName = u"MEMORY";
    FP.SetTransientResults(true);
    FP.SetKeepStatements(true);
    FP.SetStreamedResults(true);
    Run(u"CREATE TABLE zf (k INTEGER, c CHAR(6), s VARCHAR(20), wc WIDECHAR(4), ws WIDESTRING(12), i8 SHORTINT,"
        u" i16 SMALLINT, i64 LARGEINT, u8 BYTE, u16 WORD, u32 CARDINAL, f SINGLE, d DOUBLE, e EXTENDED, b BOOLEAN,"
        u" m MONEY, dt DATE, tm TIME, ts TIMESTAMP, bs BYTES(3), vb VARBYTES(4), PRIMARY KEY (k))");
    Run(u"INSERT INTO zf VALUES (1, 'ab', 'cust443', 'w', 'wide text', -128, -32768, -9223372036854775807, 255,"
        u" 65535, 4294967295, 0.1, 1e20, 2.5e-7, TRUE, 12.3456, CAST('0001-01-01' AS DATE), CAST('00:00:00' AS TIME),"
        u" CAST('0001-01-01 00:00:00' AS TIMESTAMP), 'a''b', 'xyz')");
    Run(u"INSERT INTO zf (k) VALUES (2)");
    Run(u"INSERT INTO zf VALUES (3, 'x\ty', 'a\\b\tc\r\nd', 'Ω', 'жук', 127, 32767, 9223372036854775807, 0, 0, 0,"
        u" -1.5, -0.0, 1e300, FALSE, -0.5, CAST('9999-12-31' AS DATE), CAST('23:59:59' AS TIME),"
        u" CAST('9999-12-31 23:59:59' AS TIMESTAMP), 'zz', 'q')");
    Run(u"INSERT INTO zf (k, s, ws, d, dt) VALUES (4, 'Привет', 'Ω x', 1.0 / 3, CAST('2000-02-29' AS DATE))");
    Run(u"INSERT INTO zf (k, c, s, ts) VALUES (5, 'ab\\', '12345678901234567890',"
        u" CAST('1899-12-29 12:30:45' AS TIMESTAMP))");
  }
  void TearDown() override { Run(u"DROP TABLE zf"); }

  void Run(const UnicodeString& Sql) {
    FP.PrepareStatement(Sql);
    FP.OpenQuery();
  }
  // Runs Sql and sets Rows over its result; false when it has none.
  bool RunInto(const UnicodeString& Sql, TABSSQLResultRows& Rows) {
    Run(Sql);
    if (TABSSQLTable* t = FP.ResultDataset()) Rows.Reset(*t);
    else if (TABSAO* root = FP.StreamedRoot()) Rows.Reset(*root);
    else return false;
    return true;
  }
  // Sql's rows as the batch writes them, and whether they were read from
  // their records.
  std::string Written(const UnicodeString& Sql, bool& FromRecords) {
    TABSSQLResultRows rows;
    if (!RunInto(Sql, rows)) return "no rows";
    FromRecords = rows.StoredColumns() != nullptr;
    TTextOut out;
    FWriter.Write(rows, out);
    return std::string(out.View());
  }
  // Sql's rows read value by value through the dataset and written by the
  // general conversion.
  std::string General(const UnicodeString& Sql) {
    struct TRecordsOff {
      TRecordsOff() { SQLResultRowsReadRecords() = false; }
      ~TRecordsOff() { SQLResultRowsReadRecords() = true; }
    } off;
    TABSSQLResultRows rows;
    if (!RunInto(Sql, rows)) return "no rows";
    EXPECT_EQ(rows.StoredColumns(), nullptr);
    std::string r;
    TABSVariant v;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      for (int32_t i = 0; i < rows.ColumnCount(); ++i) {
        rows.GetValue(v, i);
        r += (i ? "\t" : "") + ValueText(v);
      }
      r += '\n';
    }
    return r;
  }
  void ExpectSame(const UnicodeString& Sql, bool FromRecords, size_t Lines) {
    bool read = false;
    const std::string w = Written(Sql, read);
    EXPECT_EQ(read, FromRecords) << UnicodeToUtf8(Sql);
    EXPECT_EQ(w, General(Sql)) << UnicodeToUtf8(Sql);
    EXPECT_EQ(size_t(std::count(w.begin(), w.end(), '\n')), Lines) << UnicodeToUtf8(Sql);
  }

  TABSDatabase FDb;
  TABSLocalSQLProcessor FP;
  TRowWriter FWriter;
};

TEST_F(ZevsqlRowsTest, RowsReadFromRecordsAreTheGeneralConversionsRows) {
  // The whole table (values written in place, the texts outside ASCII and
  // the rest read as values between them), each row by its key (the key's
  // one record), a projection in another order, a key that finds nothing,
  // and a computed column (rows of the tree, read as values).
  ExpectSame(u"SELECT * FROM zf", true, 5);
  for (int k = 1; k <= 6; ++k)
    ExpectSame(u"SELECT * FROM zf WHERE k = " + AsciiToUnicode(std::to_string(k)), true, k <= 5 ? 1 : 0);
  ExpectSame(u"SELECT ts, s, k, ws FROM zf WHERE k >= 2", true, 4);
  ExpectSame(u"SELECT k, s || '!', d * 2 FROM zf", false, 5);
  bool read = false;
  EXPECT_EQ(Written(u"SELECT s, dt, ts, b, bs FROM zf WHERE k = 3", read),
            "a\\\\b\\tc\\r\\nd\t9999-12-31\t9999-12-31 23:59:59\tfalse\t7a7a0000\n");  // BYTES(3) holds 4 bytes
  EXPECT_TRUE(read);
}

}  // namespace
}  // namespace qd4::zevsql
