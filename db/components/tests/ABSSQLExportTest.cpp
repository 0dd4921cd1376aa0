// TABSTable::ExportToSQL: the script's text for a small table, the quoting
// of names and texts, and the round trip: a table of every column type with
// BLOBs, defaults and indexes exported and run again into another database
// gives the same columns, indexes and rows.
#include <gtest/gtest.h>

#include "db/components/ABSQuery.h"
#include "db/components/ABSSQLExport.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSVariant.h"
#include "platform/classes/Streams.h"
#include "platform/data/Params.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {
namespace {

// Runs one script in a query of its own. Parameter checking goes off before the text is set, so a
// colon inside a literal, such as the one in an exported time, stays text and is not taken for a
// parameter.
void RunSql(const UnicodeString& Database, const UnicodeString& Sql) {
  TABSQuery q;
  q.SetDatabaseName(Database);
  q.SetParamCheck(false);
  q.SetSQLText(Sql);
  q.ExecSQL();
}

// Only names the table: it is neither created nor opened here, so the name may belong to a table
// that does not exist yet. The caller owns the object.
std::unique_ptr<TABSTable> Table(const UnicodeString& Database, const UnicodeString& Name) {
  auto t = std::make_unique<TABSTable>();
  t->SetDatabaseName(Database);
  t->SetTableName(Name);
  return t;
}

// The columns, indexes and rows of a table as lines of text.
std::vector<std::string> Contents(TABSTable& t) {
  std::vector<std::string> r;
  // The table must come in closed and is closed again at the end, so an export, which refuses an
  // open table, can follow. The lines keep a fixed order of columns, indexes, then rows, and
  // callers index into it.
  t.Open();
  const TABSAdvFieldDefs& f = *t.AdvFieldDefs();
  for (int i = 0; i < f.Count(); ++i)
    r.push_back("column " + UnicodeToUtf8(f[i]->Name) + " " + std::to_string(int(f[i]->DataType)) + " " +
                std::to_string(f[i]->Size) + (f[i]->Required ? " required" : "") + " default " +
                (f[i]->DefaultValue.IsNull() ? "null" : UnicodeToUtf8(f[i]->DefaultValue.AsWideString())));
  // Reads the index definitions of the open table before they are listed below.
  t.UpdateIndexDefs();
  const TABSAdvIndexDefs& x = *t.AdvIndexDefs();
  for (int i = 0; i < x.Count(); ++i)
    r.push_back("index " + UnicodeToUtf8(x[i]->Name) + " (" + UnicodeToUtf8(x[i]->Fields) + ") desc " +
                UnicodeToUtf8(x[i]->DescFields) + " nocase " + UnicodeToUtf8(x[i]->CaseInsFields) + " options " +
                std::to_string(int(x[i]->Options)));
  TABSVariant v;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row = "row";
    for (int i = 0; i < f.Count(); ++i) {
      t.GetFieldValue(v, i, false);
      row += " | ";
      // NULL is ruled out before the value's bytes are touched. BLOB and byte columns are then
      // copied by pointer and size, so zero bytes inside them count in the comparison.
      if (v.IsNull()) row += "NULL";
      else if (IsBLOBAdvancedFieldType(f[i]->DataType) || f[i]->DataType == aftBytes || f[i]->DataType == aftVarBytes)
        row += std::string(reinterpret_cast<const char*>(v.pData()), size_t(v.DataSize()));
      else row += UnicodeToUtf8(v.AsWideString());
    }
    r.push_back(row);
  }
  t.Close();
  return r;
}

// True selects a database file rather than a memory database. Each test gets a fresh one.
struct SQLExportTest : ::testing::Test {
  comptest::TDatabaseFixture Fx{true};
};

TEST_F(SQLExportTest, WritesTheScript) {
  RunSql(Fx.Name(),
         u"CREATE TABLE T1 (C1 INTEGER, C2 VARCHAR(20), PRIMARY KEY I1 (C1));"
         u"INSERT INTO T1 VALUES (1, 'abc')");
  auto t = Table(Fx.Name(), u"T1");
  // Only the rows have to be asked for: the DROP and CREATE parts expected below come with the
  // table's initial options.
  t->ExportToSqlOptions()->Data = true;
  EXPECT_EQ(UnicodeToUtf8(t->ExportToSQL()),
            "DROP TABLE T1;\r\n"
            "CREATE TABLE T1 (\r\n"
            "  C1 INTEGER,\r\n"
            "  C2 VARCHAR(20), \r\n"
            "  PRIMARY KEY I1 (C1)\r\n"
            ");\r\n"
            "INSERT INTO T1 values (1, 'abc');\r\n"
            "\r\n");
  EXPECT_FALSE(t->Active());

  // Replaces the table's options as a whole. Without Structure the DROP goes as well as the
  // CREATE, leaving just the inserts.
  TABSExportToSqlOptions o;
  o.Structure = false;
  o.Data = true;
  o.FieldNamesInInserts = true;
  t->SetExportToSqlOptions(&o);
  EXPECT_EQ(UnicodeToUtf8(t->ExportToSQL()), "INSERT INTO T1 (C1, C2) values (1, 'abc');\r\n\r\n");
  // An open table is refused.
  t->Open();
  EXPECT_ANY_THROW(t->ExportToSQL());
}

TEST_F(SQLExportTest, QuotesNamesAndTexts) {
  auto t = Table(Fx.Name(), u"my-table");
  TABSAdvFieldDefs& f = *t->AdvFieldDefs();
  f.Add(u"my col", aftInteger);
  f.Add(u"select", aftInteger);
  TABSAdvFieldDef* s = f.Add(u"who", aftString, 20, true);
  // The default gets its type first, then its text.
  s->DefaultValue.Clear(bftVarchar);
  s->DefaultValue.SetAsWideString(u"O'Brien");
  f.Add(u"n", aftDouble);
  // The last two arguments list the descending and the case-insensitive fields: none and "who"
  // here, "select" and none for the next index.
  t->AdvIndexDefs()->Add(u"by who", u"who;my col", ixUnique, false, {}, u"who");
  t->AdvIndexDefs()->Add(u"bysel", u"select", 0, false, u"select");
  t->CreateTable();
  t->Open();
  t->Append();
  t->FieldByName(u"my col")->SetAsInteger(1);
  t->FieldByName(u"who")->SetAsString(u"it's");
  // This sum is not the double nearest 0.3, so the script has to carry 17 significant digits,
  // 0.30000000000000004, to give the same value back.
  t->FieldByName(u"n")->SetAsFloat(0.1 + 0.2);
  t->Post();
  t->Close();
  t->ExportToSqlOptions()->Data = true;
  const UnicodeString sql = t->ExportToSQL();
  EXPECT_EQ(UnicodeToUtf8(sql),
            "DROP TABLE 'my-table';\r\n"
            "CREATE TABLE 'my-table' (\r\n"
            "  'my col' INTEGER,\r\n"
            "  'select' INTEGER,\r\n"
            "  who VARCHAR(20) DEFAULT 'O''Brien' NOT NULL,\r\n"
            "  n FLOAT, \r\n"
            "  UNIQUE INDEX 'by who' (who NOCASE, 'my col'), \r\n"
            "  INDEX bysel ('select' DESC)\r\n"
            ");\r\n"
            "INSERT INTO 'my-table' values (1, NULL, 'it''s', 0.30000000000000004);\r\n"
            "\r\n");
  // The script makes the same table again.
  // (the text default comes back as the SQL literal of the same value).
  std::vector<std::string> before = Contents(*t);
  // The script begins with DROP TABLE, so it replaces the table in place; the earlier contents had
  // to be read before this.
  RunSql(Fx.Name(), sql);
  std::vector<std::string> after = Contents(*t);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[2], "column who 2 20 required default \"O'Brien\"");
  after[2] = before[2];
  EXPECT_EQ(after, before);
}

// Every column type the SQL layer names, with BLOBs and several indexes, and
// float defaults (stored and exported with "." in a locale of ",").
TEST_F(SQLExportTest, RoundTripsEveryColumnType) {
  RunSql(Fx.Name(),
         u"CREATE TABLE every (id AUTOINC, c CHAR(8), s VARCHAR(30) DEFAULT 'none', wc WIDECHAR(8), ws WIDESTRING(30),"
         u" si SMALLINT, ti SHORTINT, i INTEGER NOT NULL DEFAULT 7, li LARGEINT, w WORD, b BYTE, ca CARDINAL,"
         u" f FLOAT DEFAULT 1.5, sg SINGLE DEFAULT -0.25, ex EXTENDED DEFAULT 2.5e-7, bo BOOLEAN, cu CURRENCY, d DATE, "
         u"t TIME, dt DATETIME, ts TIMESTAMP,"
         u" by BYTES(4), vb VARBYTES(8), bl BLOB BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 5, gr GRAPHIC,"
         u" me MEMO, fm FORMATTEDMEMO, wm WIDEMEMO, g GUID,"
         u" PRIMARY KEY pk (id), UNIQUE INDEX byname (s DESC, i NOCASE), INDEX bydate (d, dt DESC))");
  // Parameter checking stays on here, unlike in RunSql, because the values come in by name. The id
  // is left out for AUTOINC to fill, and several integer literals sit at the ends of their ranges,
  // such as -32768 and 65535.
  TABSQuery q;
  q.SetDatabaseName(Fx.Name());
  q.SetSQLText(
      u"INSERT INTO every (c, s, wc, ws, si, ti, i, li, w, b, ca, f, sg, ex, bo, cu, d, t, dt, ts, by, vb, bl, gr, me,"
      u" fm, wm, g) VALUES (:c, :s, :wc, :ws, -32768, -128, -2147483647, -9223372036854775807, 65535, 255,"
      u" 4294967295, :f, 1.5, :ex, True, 12.3456, :d, :t, :dt, :ts, 'a''b', 'x''y', :bl, :gr, :me, :fm, :wm,"
      u" '{01234567-89AB-CDEF-0123-456789ABCDEF}')");
  q.ParamByName(u"c")->SetAsString(u"it's");
  q.ParamByName(u"s")->SetAsString(u"Привет\r\n\t\"q\"");
  q.ParamByName(u"wc")->SetAsWideString(u"Ω");
  q.ParamByName(u"ws")->SetAsWideString(u"日本語 text");
  q.ParamByName(u"f")->SetAsFloat(1.0 / 3);
  q.ParamByName(u"ex")->SetAsFloat(-2.5e300);
  // A date before 1899-12-30, day zero of a TDateTime, so the stored number is negative.
  q.ParamByName(u"d")->SetAsDate(EncodeDate(1812, 9, 7));
  q.ParamByName(u"t")->SetAsTime(EncodeTime(23, 59, 58, 0));
  q.ParamByName(u"dt")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(12, 0, 1, 0));
  q.ParamByName(u"ts")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(0, 0, 0, 0));
  TBytes blob(3000);
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, zero and the
  // quote included; k = 37 gives 259, stored as 3.
  for (size_t k = 0; k < blob.size(); ++k) blob[k] = uint8_t(k * 7);
  q.ParamByName(u"bl")->SetAsBlob(blob);
  q.ParamByName(u"gr")->SetAsBlob(TBytes{0x89, 'P', 'N', 'G'});
  q.ParamByName(u"me")->SetAsMemo(u"memo 'quoted'\r\nline two");
  q.ParamByName(u"fm")->SetAsMemo(u"{\\rtf1 x}");
  q.ParamByName(u"wm")->SetAsWideMemo(u"wide ✓ memo");
  q.ExecSQL();
  // A second row with nearly everything left out, so that NULLs and column defaults make the trip
  // too.
  RunSql(Fx.Name(), u"INSERT INTO every (i) VALUES (1)");

  auto t = Table(Fx.Name(), u"every");
  t->ExportToSqlOptions()->Data = true;
  t->ExportToSqlOptions()->BlobSettings = true;
  const UnicodeString sql = t->ExportToSQL();
  const std::vector<std::string> before = Contents(*t);
  // 29 columns, 3 indexes with the primary key, and 2 rows.
  ASSERT_EQ(before.size(), 29u + 3u + 2u);

  // Into a database of its own, and over the table itself.
  disktest::TTempDir dir;
  // Declared after the temporary directory, so it is destroyed first and its file is released
  // before the directory goes.
  TABSDatabase other;
  other.SetDatabaseName(u"Other");
  other.SetDatabaseFileName(dir.UPath("o.zdb"));
  other.CreateDatabase();
  other.Open();
  // The new database has no such table, so the DROP at the head of the script must not stop the
  // statements after it.
  RunSql(u"Other", sql);
  auto copy = Table(u"Other", u"every");
  EXPECT_EQ(Contents(*copy), before) << UnicodeToUtf8(sql);
  copy->Open();
  // Contents does not list the compression settings, so they are compared separately.
  EXPECT_EQ(copy->AdvFieldDefs()->Find(u"bl")->BLOBCompressionAlgorithm, acaZLIB);
  EXPECT_EQ(copy->AdvFieldDefs()->Find(u"bl")->BLOBCompressionMode, 5);
  copy->Close();
  RunSql(Fx.Name(), sql);
  EXPECT_EQ(Contents(*t), before);

  // A stream gets the same script in the ANSI code page.
  TMemoryStream m;
  // The table was rebuilt by the script just above, so this also shows that a second export
  // repeats the first. Both sides go through the ANSI conversion, as characters outside the code
  // page cannot survive it.
  t->ExportToSQL(m);
  EXPECT_EQ(AnsiString(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size())), UnicodeToAnsi(sql));
}

}  // namespace
}  // namespace qd4
