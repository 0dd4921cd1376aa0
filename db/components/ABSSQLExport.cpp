// TABSTable::ExportToSQL and its options.
#include "db/components/ABSSQLExport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSStringFormats.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/sql/ABSLexer.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streams.h"
#include "platform/data/FieldBuffers.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {

// A new option needs a line here and another in Assign; without them it is neither published nor
// copied.
QD4_IMPLEMENT_CLASS(TABSExportToSqlOptions, TPersistent) {
  r.AddProperty(Published(u"Structure", &TABSExportToSqlOptions::Structure));
  r.AddProperty(Published(u"AddDropTable", &TABSExportToSqlOptions::AddDropTable));
  r.AddProperty(Published(u"BlobSettings", &TABSExportToSqlOptions::BlobSettings));
  r.AddProperty(Published(u"Data", &TABSExportToSqlOptions::Data));
  r.AddProperty(Published(u"FieldNamesInInserts", &TABSExportToSqlOptions::FieldNamesInInserts));
}

void TABSExportToSqlOptions::Assign(const TPersistent* Source) {
  if (const auto* o = dynamic_cast<const TABSExportToSqlOptions*>(Source)) {
    Structure = o->Structure;
    AddDropTable = o->AddDropTable;
    BlobSettings = o->BlobSettings;
    Data = o->Data;
    FieldNamesInInserts = o->FieldNamesInInserts;
    return;
  }
  TPersistent::Assign(Source);
}

namespace {

using TSink = std::function<void(const UnicodeString&)>;

UnicodeString Ascii(const std::string& s) { return AsciiToUnicode(s); }

// Doubles each single quote inside the text, so O'Brien becomes 'O''Brien'; an empty text becomes
// a pair of quotes.
UnicodeString Quoted(const UnicodeString& s) {
  UnicodeString r = u"'";
  for (char16_t c : s) {
    r += c;
    if (c == u'\'') r += c;
  }
  return r + u"'";
}

// A name as the SQL layer reads it back: a plain word as it is, anything
// else (blanks, "-", any sign the lexer splits at, a leading digit, a
// reserved word) in single quotes, which the statements take as names.
UnicodeString SQLName(const UnicodeString& Name) {
  // Total_2 stays as it is, while 2Total and Order-No come out quoted. An empty name is not plain
  // either. Characters from 0x80 up count as letters, so accented names need no quotes.
  bool plain = !Name.empty() && !(Name[0] >= u'0' && Name[0] <= u'9');
  for (char16_t c : Name)
    plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                      c >= 0x80);
  return plain && FindReservedWord(Name) < 0 ? Name : Quoted(Name);
}

// A GUID counts as text here. Memos do not, so ValueText and DefaultText test for them separately.
bool IsStringType(TABSAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

// Without a precision, to_chars writes the fewest digits that read back as the same value, with a
// point whatever the locale. The result may have an exponent: 1e20 gives 1e+20.
template <class T>
UnicodeString Shortest(T v) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return Ascii(std::string(b, r.ptr));
}

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%.2d", v);
  return b;
}

std::string DateText(int32_t Day) {
  uint16_t y, m, d;
  DecodeDate(TimeStampToDateTime(TTimeStamp{0, Day}), y, m, d);
  char b[24];
  std::snprintf(b, sizeof b, "%.4d-%.2d-%.2d", int(y), int(m), int(d));
  return b;
}

// Works in whole seconds: 45296789 ms is 45296 s, which gives 12:34:56, and the remaining 789 ms
// are not written.
std::string TimeText(int32_t MSecs) {
  const int s = MSecs / 1000;
  return Two(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
}

// A value of a column that is not a BLOB nor of bytes, as SQL text.
UnicodeString ValueText(TABSAdvancedFieldType Type, const TABSVariant& v) {
  switch (Type) {
    // Narrowed to float before the digits are chosen: a stored 0.1 prints as 0.1, where the same
    // value as a double would need 0.10000000149011612.
    case aftSingle: return Shortest(float(v.AsDouble()));
    case aftDouble:
    case aftCurrency: return Shortest(v.AsDouble());
    case aftExtended: return Shortest(static_cast<long double>(v.AsExtended()));
    case aftDate: return Ascii("'" + DateText(v.AsZEVDate()) + "'");
    case aftTime: return Ascii("ToDate('" + TimeText(v.AsZEVTime()) + "','HH24:NN:SS')");
    case aftDateTime:
    case aftTimeStamp: {
      const TABSDateTime t = v.AsZEVDateTime();
      return Ascii("'" + DateText(t.Date) + " " + TimeText(t.Time) + "'");
    }
    case aftBoolean: return v.AsBoolean() ? u"True" : u"False";
    default:
      // Texts and memos are quoted; the types left over, such as the integers, are written bare in
      // the variant's own text form.
      return IsStringType(Type) || Type == aftMemo || Type == aftWideMemo ? Quoted(v.AsWideString()) : v.AsWideString();
  }
}

// The encoded text goes between the quotes without doubling, unlike in Quoted, so the chosen
// format must not produce a single quote.
UnicodeString BlobText(const TABSVariant& v) {
  const AnsiString b64 = EncodeToFormat(v.pData(), v.DataSize(), DefaultStringFormat);
  return u"MimeToBin('" + AnsiToUnicode(b64) + u"')";
}

bool IsBytesType(TABSAdvancedFieldType t) { return t == aftBytes || t == aftVarBytes; }

// The bytes of a byte column's value: a VARBYTES value is its 16-bit length
// followed by the bytes.
AnsiString ColumnBytes(TABSAdvancedFieldType t, const TABSVariant& v) {
  const auto* p = reinterpret_cast<const char*>(v.pData());
  size_t n = size_t(v.DataSize());
  if (t == aftVarBytes && n >= 2) {
    // The length is stored low byte first: in 03 00 41 42 43 00 it is 3, and the result is the
    // bytes 41 42 43. The min keeps a length larger than the value from reading past its end.
    const size_t len = size_t(uint8_t(p[0])) | size_t(uint8_t(p[1])) << 8;
    return AnsiString(p + 2, std::min(len, n - 2));
  }
  return AnsiString(p, n);
}

// Texts and memos are written as quoted text, so that a wide memo keeps
// every character; the other BLOBs as their bytes.
bool WrittenAsBytes(TABSAdvancedFieldType t) { return IsBLOBAdvancedFieldType(t) && t != aftMemo && t != aftWideMemo; }

UnicodeString Limit(TABSAdvancedFieldType Type, const TABSVariant& v) {
  return IsStringType(Type) ? Quoted(v.AsWideString()) : ValueText(Type, v);
}

// The expression test has to come first: in a text column, NOW would otherwise be quoted and turn
// into the literal word.
UnicodeString DefaultText(const TABSAdvFieldDef& f) {
  // An expression default (NOW, "text", 1+2) is SQL already.
  if (IsDefaultValueExpression(f.DefaultValue)) return f.DefaultValue.AsWideString();
  if (IsStringType(f.DataType) || IsBLOBAdvancedFieldType(f.DataType)) return Quoted(f.DefaultValue.AsWideString());
  return ValueText(f.DataType, f.DefaultValue);
}

const char16_t* AlgorithmName(TABSCompressionAlgorithm a) {
  switch (a) {
    case acaZLIB: return u"ZLIB";
    case acaBZIP: return u"BZIP";
    case acaPPM: return u"PPM";
    default: return u"NONE";
  }
}

// Field lists of index definitions take "," as well as ";".
std::vector<UnicodeString> FieldList(const UnicodeString& s) {
  // "ID;Name,City" gives ID, Name and City in that order; empty entries, as from a closing
  // separator, are dropped.
  UnicodeString t = s;
  for (char16_t& c : t)
    if (c == u',') c = u';';
  std::vector<UnicodeString> r;
  for (UnicodeString& n : SplitFieldNames(t))
    if (!n.empty()) r.push_back(std::move(n));
  return r;
}

bool InList(const std::vector<UnicodeString>& List, const UnicodeString& Name) {
  for (const UnicodeString& n : List)
    if (AnsiSameText(n, Name)) return true;
  return false;
}

// Name arrives already quoted where needed and must not go through SQLName again. The CREATE TABLE
// statement is collected in one string and handed to Out in a single call.
void WriteStructure(TABSTable& t, const TABSExportToSqlOptions& o, const UnicodeString& Name, const TSink& Out) {
  if (o.AddDropTable) Out(u"DROP TABLE " + Name + u";\r\n");
  UnicodeString s = u"CREATE TABLE " + Name + u" (\r\n";
  const TABSAdvFieldDefs& fields = *t.AdvFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TABSAdvFieldDef& f = *fields[i];
    if (i) s += u",\r\n";
    s += u"  " + SQLName(f.Name);
    s += f.DataType == aftString ? UnicodeString(u" VARCHAR") : u" " + AdvancedFieldTypeToSQLName(f.DataType);
    if (IsSizedAdvancedFieldType(f.DataType)) s += u"(" + Ascii(std::to_string(f.Size)) + u")";
    if (o.BlobSettings && IsBLOBAdvancedFieldType(f.DataType))
      s += u" BLOBBlockSize " + Ascii(std::to_string(f.BLOBBlockSize)) + u" BLOBCompressionAlgorithm " +
           AlgorithmName(f.BLOBCompressionAlgorithm) + u" BLOBCompressionMode " +
           Ascii(std::to_string(int(f.BLOBCompressionMode)));
    if (!f.DefaultValue.IsNull()) s += u" DEFAULT " + DefaultText(f);
    if (f.Required) s += u" NOT NULL";
    if (!f.MinValue.IsNull()) s += u" MINVALUE " + Limit(f.DataType, f.MinValue);
    if (!f.MaxValue.IsNull()) s += u" MAXVALUE " + Limit(f.DataType, f.MaxValue);
  }
  t.UpdateIndexDefs();
  const TABSAdvIndexDefs& indexes = *t.AdvIndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    const TABSAdvIndexDef& x = *indexes[i];
    // The engine's own indexes (made for a query) are no part of the table.
    if (x.Temporary || AnsiUpperCase(x.Name).rfind(u"TEMPORARY_INDEX_", 0) == 0) continue;
    // The comma needs no test for a first entry because index entries follow the column list; this
    // relies on the table having at least one column.
    s += u", \r\n";
    // An index with both option bits is written as PRIMARY KEY, since that bit is tested first.
    s += (x.Options & ixPrimary) ? u"  PRIMARY KEY" : (x.Options & ixUnique) ? u"  UNIQUE INDEX" : u"  INDEX";
    if (!x.Name.empty()) s += u" " + SQLName(x.Name);
    const std::vector<UnicodeString> desc = FieldList(x.DescFields), nocase = FieldList(x.CaseInsFields);
    UnicodeString cols;
    // The order of Fields is the key order; the other two lists only mark columns in it. With
    // Fields "ID;Name" and Name in both lists, the result is ID, Name DESC NOCASE.
    for (const UnicodeString& n : FieldList(x.Fields)) {
      if (!cols.empty()) cols += u", ";
      cols += SQLName(n);
      if (InList(desc, n)) cols += u" DESC";
      if (InList(nocase, n)) cols += u" NOCASE";
    }
    s += u" (" + cols + u")";
  }
  Out(s + u"\r\n);\r\n");
}

void WriteData(TABSTable& t, const TABSExportToSqlOptions& o, const UnicodeString& Name, const TSink& Out) {
  const TABSAdvFieldDefs& fields = *t.AdvFieldDefs();
  // The opening is the same for every row, so it is built once. Without column names the values
  // rely on position, and they follow the same field definitions that WriteStructure lists.
  UnicodeString head = u"INSERT INTO " + Name + u" ";
  if (o.FieldNamesInInserts) {
    head += u"(";
    for (int i = 0; i < fields.Count(); ++i) head += (i ? u", " : u"") + SQLName(fields[i]->Name);
    head += u") values (";
  } else {
    head += u"values (";
  }
  TABSVariant v;
  for (t.First(); !t.Eof(); t.Next()) {
    UnicodeString s = head;
    for (int i = 0; i < fields.Count(); ++i) {
      if (i) s += u", ";
      t.GetFieldValue(v, i, false);
      const TABSAdvancedFieldType type = fields[i]->DataType;
      // Null is handled before the type branches, because those read the value's data.
      if (v.IsNull()) s += u"NULL";
      else if (IsBytesType(type))
        // A byte column takes a text, each byte one character of the code
        // page (which maps all 256 byte values and back).
        s += Quoted(AnsiToUnicode(ColumnBytes(type, v)));
      else if (WrittenAsBytes(type)) s += BlobText(v);
      else s += ValueText(type, v);
    }
    // Each row is handed on as soon as it is complete, so a stream export holds one statement in
    // memory at a time.
    Out(s + u");\r\n");
  }
}

}  // namespace

void TABSTable::ExportToSQL(TStream& Stream) {
  // The stream takes the script in the ANSI code page, every byte of it.
  WriteSQLExport([&](const UnicodeString& Text) {
    const AnsiString a = UnicodeToAnsi(Text);
    Stream.WriteBuffer(a.data(), int64_t(a.size()));
  });
}

void TABSTable::ExportToSQL(const UnicodeString& FileName) {
  // An existing file of this name is replaced, and others may read but not write it during the
  // export.
  TFileStream f(FileName, fmCreate | fmShareDenyWrite);
  ExportToSQL(static_cast<TStream&>(f));
}

// The script is gathered whole in memory and stays Unicode, so characters outside the ANSI code
// page survive here.
UnicodeString TABSTable::ExportToSQL() {
  UnicodeString r;
  WriteSQLExport([&](const UnicodeString& Text) { r += Text; });
  return r;
}

// Shared by the ExportToSQL overloads, which differ only in where Out puts the text. An open table
// is refused before the try block and so stays open. After that the table is closed on success and
// on failure alike, though text already passed to Out is not taken back.
void TABSTable::WriteSQLExport(const std::function<void(const UnicodeString&)>& Out) {
  CheckInactive();
  Open();
  try {
    const TABSExportToSqlOptions& o = *FExportToSqlOptions;
    const UnicodeString name = SQLName(TableName());
    if (o.Structure) WriteStructure(*this, o, name, Out);
    if (o.Data) WriteData(*this, o, name, Out);
    // Written even when both Structure and Data are off, so the script then consists of this line
    // break alone.
    Out(u"\r\n");
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

}  // namespace qd4
