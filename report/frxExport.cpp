/*
 * Lays the prepared pages of a report on one grid of cells and writes that grid as a spreadsheet
 * file. Export settles the target name, builds the sheet, has the concrete filter write it into a
 * memory stream and then copies the bytes to disk. The XLSX path writes XML parts straight into a
 * ZIP. The BIFF path first builds a workbook stream of records, then wraps it in the sectors of a
 * compound file. Both paths depend on cells sorted by row and column, and on IsNumber to choose
 * between a number and a text.
 */
#include "report/frxExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/classes/Published.h"
#include "platform/classes/ZipStreams.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Dialogs.h"
#include "report/frxClass.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfrxCustomExportFilter, TComponent) {
  r.AddProperty(Published(u"FileName", &TfrxCustomExportFilter::FileName, &TfrxCustomExportFilter::SetFileName));
  r.AddEvent(EventProperty(u"OnBeforeExport", u"TNotifyEvent", &TfrxCustomExportFilter::OnBeforeExport));
  r.AddEvent(EventProperty(u"OnAfterExport", u"TNotifyEvent", &TfrxCustomExportFilter::OnAfterExport));
}
QD4_IMPLEMENT_CLASS(TfrxBaseDialogExportFilter, TfrxCustomExportFilter) {
  r.AddProperty(
      Published(u"ShowDialog", &TfrxBaseDialogExportFilter::ShowDialog, &TfrxBaseDialogExportFilter::SetShowDialog));
}
QD4_IMPLEMENT_CLASS(TfrxBIFFExport, TfrxBaseDialogExportFilter) {}
QD4_IMPLEMENT_CLASS(TfrxXLSXExport, TfrxBaseDialogExportFilter) {}

// ---- the sheet ----

bool TfrxExportCell::IsNumber() const {
  // Types outside this list, such as strings, booleans and dates, go out as text. A NaN or an
  // infinity also falls back to text, because an XML number cannot spell it.
  switch (Value.VarType()) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return std::isfinite(Value.AsDouble());
    default: return false;
  }
}

TfrxExportSheet TfrxExportSheet::From(const TfrxCustomEngine& Engine) {
  TfrxExportSheet s;
  // Two passes over the same objects: the first collects the edges that become columns and rows,
  // the second places each object by looking its edges up.
  std::vector<double> lefts, tops;
  double offset = 0;
  for (const TfrxPreparedPage& p : Engine.Pages()) {
    for (const TfrxPreparedObject& o : p.Objects) {
      lefts.push_back(o.Left);
      tops.push_back(offset + o.Top);
    }
    offset += p.Height;
  }
  auto unique = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    // Edges are compared exactly, so lefts of 100 and 100.5 make two columns.
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  unique(lefts);
  unique(tops);
  auto index = [](const std::vector<double>& v, double x) {
    return static_cast<int32_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
  };
  s.RowCount = static_cast<int32_t>(tops.size());
  s.ColCount = static_cast<int32_t>(lefts.size());
  s.ColWidths.assign(lefts.size(), 64);
  std::map<std::pair<int32_t, int32_t>, TfrxExportCell> cells;
  // The offset is summed again in the same order as in the first pass, so each top comes out bit
  // for bit equal to its entry in tops and lower_bound lands on it.
  offset = 0;
  for (const TfrxPreparedPage& p : Engine.Pages()) {
    for (const TfrxPreparedObject& o : p.Objects) {
      const int32_t row = index(tops, offset + o.Top), col = index(lefts, o.Left);
      // A column reaches to the next one's edge, or as wide as its widest object.
      const double next = col + 1 < s.ColCount ? lefts[size_t(col) + 1] - lefts[size_t(col)] : o.Width;
      // With columns at 0 and 200, an object 150 wide gives 150 and one 400 wide is cut to 200.
      // The starting 64 is the floor, even where the next edge is closer than that.
      s.ColWidths[size_t(col)] = std::max(s.ColWidths[size_t(col)], std::min(next, std::max(o.Width, 8.0)));
      cells[{row, col}] = {row, col, o.Text, o.Value};
    }
    offset += p.Height;
  }
  // The map yields its keys by row, then column, and so the writers get their cells in that order.
  for (auto& [k, c] : cells) s.Cells.push_back(std::move(c));
  return s;
}

// ---- filters ----

bool TfrxCustomExportFilter::Export(const TfrxCustomEngine& Engine) {
  // The name is settled before the events, so an export without a target returns False and runs
  // neither of them.
  const UnicodeString target = TargetFile();
  if (target.empty()) return false;
  OnBeforeExport(this);
  // The workbook is complete before the file is opened. If WriteTo throws because the sheet is too
  // large, the target is untouched and OnAfterExport does not run.
  TMemoryStream bytes;
  WriteTo(TfrxExportSheet::From(Engine), bytes);
  {
    // The inner block closes the file before OnAfterExport runs, so a handler can open or move it.
    TFileStream f(target, fmCreate);
    f.WriteBuffer(bytes.Memory(), bytes.Size());
  }
  OnAfterExport(this);
  return true;
}

UnicodeString TfrxBaseDialogExportFilter::TargetFile() {
  // A preset name wins over the dialog. With ShowDialog off, an empty name is returned as it is,
  // and Export then answers False.
  if (!FileName().empty() || !FShowDialog) return FileName();
  TSaveDialog d(nullptr);
  // The dialog takes the extension without its dot: ".xls" becomes "xls". DefaultExt must
  // therefore not be empty.
  d.SetDefaultExt(DefaultExt().substr(1));
  d.SetFilter(FilterText());
  if (!d.Execute()) return {};
  // The chosen name is not stored in FileName, so the next export asks again.
  return d.FileName();
}

namespace {

std::string Number(double v) {
  // to_chars ignores the locale and gives the shortest text that reads back as the same double, so
  // 7.5 is "7.5" even where the decimal separator is a comma. Such a text needs at most 24
  // characters, which fit the buffer.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// ---- XLSX ----

// Text for XML content and attributes; characters XML 1.0 cannot hold are dropped.
std::string Xml(const UnicodeString& s) {
  UnicodeString clean;
  clean.reserve(s.size());
  for (char16_t c : s)
    if (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') clean += c;
    else if (c == 0xFFFE || c == 0xFFFF) continue;
  std::string out;
  // Escaping byte by byte works on UTF-8, since the bytes of a multi-byte character are all 0x80
  // or above and cannot match one of these ASCII characters.
  for (char ch : UnicodeToUtf8(clean)) switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  return out;
}

std::string CellRef(int32_t Row, int32_t Col) {
  std::string letters;
  // Column letters have no zero digit, hence the c - 1 in both places. Col 27 starts with c = 28:
  // 27 % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, so the result is "AB". Col 25 is "Z" and
  // Col 26 is "AA".
  for (int32_t c = Col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters + std::to_string(Row + 1);
}

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Also the prefix of the relationship types below, which append "/officeDocument", "/worksheet" or
// "/styles".
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace

void TfrxXLSXExport::WriteTo(const TfrxExportSheet& Sheet, TStream& Out) {
  // Checked before the archive is begun, so a refused sheet leaves Out as it was.
  if (Sheet.RowCount > 1048576 || Sheet.ColCount > 16384)
    throw Exception(u"The report is too large for an XLSX sheet (1048576 rows, 16384 columns)");
  TZipArchiveWriter zip(Out);
  // The part names here must match the names given to zip.Add below, with a leading slash. The
  // relationship parts are covered by the default for "rels".
  zip.Add("[Content_Types].xml",
          std::string(kXmlHead) +
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "<Override PartName=\"/xl/styles.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
              "</Types>");
  zip.Add("_rels/.rels", std::string(kXmlHead) +
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"" +
                             kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  // The sheet's r:id must equal the Id of the worksheet relationship in the next part, which is
  // how a reader finds the sheet's file.
  zip.Add("xl/workbook.xml", std::string(kXmlHead) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                 "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // Targets are relative to the xl folder, so "styles.xml" means xl/styles.xml.
  zip.Add("xl/_rels/workbook.xml.rels",
          std::string(kXmlHead) +
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" +
              kRel +
              "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"" +
              kRel + "/styles\" Target=\"styles.xml\"/></Relationships>");
  // Cells carry no style attribute and so use cell format 0, the single entry in cellXfs. The
  // first two fills are reserved by the format, which is why gray125 is listed though no cell uses
  // it.
  zip.Add("xl/styles.xml",
          std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMain +
              "\"><fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
              "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
              "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
              "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
              "</cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
              "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
              "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
  std::string sheet = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMain + "\">";
  // The schema does not allow a cols element without a col, so an empty sheet leaves it out.
  if (Sheet.ColCount > 0) {
    sheet += "<cols>";
    for (int32_t c = 0; c < Sheet.ColCount; ++c) {
      // Each column gets its own element, numbered from 1. A width of 150 pixels gives 150 / 7 =
      // 21.428..., rounded to 21.43.
      const std::string n = std::to_string(c + 1);
      // Column widths count characters of about 7 pixels.
      sheet += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" +
               Number(std::round(Sheet.ColWidths[size_t(c)] / 7.0 * 100) / 100) + "\" customWidth=\"1\"/>";
    }
    sheet += "</cols>";
  }
  sheet += "<sheetData>";
  // -1 means that no row element is open yet.
  int32_t row = -1;
  for (const TfrxExportCell& c : Sheet.Cells) {
    // A change of row closes the open element and starts the next. This gives one element per row
    // only because the cells come sorted by row.
    if (c.Row != row) {
      if (row >= 0) sheet += "</row>";
      row = c.Row;
      sheet += "<row r=\"" + std::to_string(row + 1) + "\">";
    }
    const std::string ref = CellRef(c.Row, c.Col);
    // Texts are stored inside the cell, so the archive needs no shared strings part. The space
    // attribute keeps leading and trailing blanks.
    if (c.IsNumber()) sheet += "<c r=\"" + ref + "\"><v>" + Number(c.Value.AsDouble()) + "</v></c>";
    else sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + Xml(c.Text) + "</t></is></c>";
  }
  // Closes the last row; a sheet without cells has opened none.
  if (row >= 0) sheet += "</row>";
  sheet += "</sheetData></worksheet>";
  zip.Add("xl/worksheets/sheet1.xml", sheet);
  // Ends the archive, so it has to follow the last Add.
  zip.Finish();
}

// ---- BIFF ----

namespace {

// A growing byte buffer that stores every number with its low byte first, whatever the byte order
// of the machine. U8 keeps only the low eight bits, so the wider writers can pass shifted values
// without masking each byte.
class TBytes8 {
 public:
  void U8(uint32_t v) { FData.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void F64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    U32(uint32_t(b));
    U32(uint32_t(b >> 32));
  }
  void Raw(const std::vector<uint8_t>& b) { FData.insert(FData.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { FData.insert(FData.end(), n, 0); }
  // Handed out for writing, because Workbook patches bytes already stored and CompoundFile pads
  // the FAT in place.
  std::vector<uint8_t>& Data() { return FData; }
  size_t Size() const { return FData.size(); }

 private:
  std::vector<uint8_t> FData;
};

// The most data one record may hold, not counting its 4-byte header. Only SharedStrings can reach
// it, and it splits its data accordingly.
constexpr size_t kMaxRecord = 8224;

// A record: type, length, data.
void Record(TBytes8& Out, uint16_t Type, const std::vector<uint8_t>& Data) {
  // The length covers the data alone and has 16 bits, so a caller must keep the data below 65536
  // bytes.
  Out.U16(Type);
  Out.U16(uint32_t(Data.size()));
  Out.Raw(Data);
}

// The length stands before the data, so Fill writes to a scratch buffer first. A call with a
// vector picks the plain overload above, which is why empty records pass an explicit empty vector.
template <class F>
void Record(TBytes8& Out, uint16_t Type, F Fill) {
  TBytes8 d;
  Fill(d);
  Record(Out, Type, d.Data());
}

// Opens a run of records, which a record of type 0x000A closes. Kind tells the two apart:
// WriteGlobals passes 0x0005 and WriteSheet 0x0010.
void Bof(TBytes8& Out, uint16_t Kind) {
  Record(Out, 0x0809, [&](TBytes8& d) {
    d.U16(0x0600);
    d.U16(Kind);
    d.U16(0x0DBB);
    d.U16(0x07CC);
    d.U32(0);
    d.U32(0x06);
  });
}

// A short string of 16-bit characters (cch as one byte).
void ShortString(TBytes8& d, const UnicodeString& s) {
  // The count has one byte, so a longer string is cut to 255 characters.
  const size_t n = std::min<size_t>(s.size(), 255);
  d.U8(uint32_t(n));
  d.U8(1);
  for (size_t i = 0; i < n; ++i) d.U16(s[i]);
}

// The shared strings: SST, continued in CONTINUE records; a string never has
// its header split, and a string split over records repeats its flags byte.
void SharedStrings(TBytes8& Out, const std::vector<UnicodeString>& Strings, uint32_t Total) {
  std::vector<std::vector<uint8_t>> records(1);
  TBytes8 head;
  // Total counts the text cells, while the second number counts the distinct texts.
  head.U32(Total);
  head.U32(uint32_t(Strings.size()));
  records.back() = head.Data();
  auto room = [&] { return kMaxRecord - records.back().size(); };
  for (const UnicodeString& s0 : Strings) {
    // A longer text is cut to the cell limit of 32767 characters. Entries are not merged after the
    // cut, so the positions in the index stay right.
    const UnicodeString s = s0.substr(0, 32767);
    // Five bytes are the 3-byte header and one character, so a header is not left at the end of a
    // record without the start of its text.
    if (room() < 5) records.emplace_back();
    records.back().push_back(uint8_t(s.size()));
    records.back().push_back(uint8_t(s.size() >> 8));
    records.back().push_back(1);
    for (char16_t c : s) {
      // Both bytes of a character stay in one record. After the 8 bytes of counts, a first string
      // of 9010 characters has room for 4106 of them. The next record takes 4111 after its flags
      // byte, and a third takes the remaining 793.
      if (room() < 2) {
        records.emplace_back();
        records.back().push_back(1);
      }
      records.back().push_back(uint8_t(c));
      records.back().push_back(uint8_t(c >> 8));
    }
  }
  for (size_t i = 0; i < records.size(); ++i) Record(Out, i == 0 ? 0x00FC : 0x003C, records[i]);
}

// The workbook's globals: the code page, the window, the fonts, the formats,
// the sheet's entry and the shared strings.  The answer is where the entry
// holds the sheet's offset, to be filled in once the sheet is written.
size_t WriteGlobals(TBytes8& g, const std::vector<UnicodeString>& strings, uint32_t total) {
  Bof(g, 0x0005);
  Record(g, 0x0042, [](TBytes8& d) { d.U16(1200); });
  Record(g, 0x003D, [](TBytes8& d) {
    d.U16(0);
    d.U16(0);
    d.U16(0x4000);
    d.U16(0x2000);
    d.U16(0x0038);
    d.U16(0);
    d.U16(0);
    d.U16(1);
    d.U16(0x0258);
  });
  for (int i = 0; i < 4; ++i)
    Record(g, 0x0031, [](TBytes8& d) {
      // The height is in twentieths of a point: 200 is 10 points, matching the Arial 10 of the
      // XLSX styles.
      d.U16(200);
      d.U16(0);
      d.U16(0x7FFF);
      d.U16(400);
      d.U16(0);
      d.U8(0);
      d.U8(0);
      d.U8(0);
      d.U8(0);
      ShortString(d, u"Arial");
    });
  // Fifteen style formats, then the one the cells use (15).
  const std::vector<uint8_t> styleXf = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  const std::vector<uint8_t> cellXf = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  // Formats are numbered in the order written. These take 0 to 14, so the cell format becomes 15,
  // the xf constant in WriteSheet; a format added before it means changing that constant.
  for (int i = 0; i < 15; ++i) Record(g, 0x00E0, styleXf);
  Record(g, 0x00E0, cellXf);
  Record(g, 0x0293, [](TBytes8& d) {
    d.U16(0x8000);
    d.U8(0);
    d.U8(0xFF);
  });
  // The offset is the first field of the next record, just past its 4-byte header. Nothing may be
  // written between this line and that record.
  const size_t sheetPosAt = g.Size() + 4;
  Record(g, 0x0085, [](TBytes8& d) {
    d.U32(0);
    d.U8(0);
    d.U8(0);
    ShortString(d, u"Sheet1");
  });
  SharedStrings(g, strings, total);
  // Ends the globals; the sheet's first record follows directly.
  Record(g, 0x000A, std::vector<uint8_t>{});

  return sheetPosAt;
}

// The sheet: its dimensions, the column widths, every cell (a text as its
// shared string's index), the window.
void WriteSheet(TBytes8& g, const TfrxExportSheet& Sheet, const std::map<UnicodeString, uint32_t>& index) {
  constexpr uint16_t xf = 15;
  Bof(g, 0x0010);
  // The bounds are the first row and column and one past the last, so the counts fit as they are.
  Record(g, 0x0200, [&](TBytes8& d) {
    d.U32(0);
    d.U32(uint32_t(Sheet.RowCount));
    d.U16(0);
    d.U16(uint32_t(Sheet.ColCount));
    d.U16(0);
  });
  for (int32_t c = 0; c < Sheet.ColCount; ++c)
    Record(g, 0x007D, [&](TBytes8& d) {
      // First and last column are the same, giving one record per column. For 150 pixels the width
      // is 150 / 7 * 256 = 5485; the clamp keeps very wide columns within the 16-bit field.
      d.U16(uint32_t(c));
      d.U16(uint32_t(c));
      // 1/256 of a character of about 7 pixels.
      d.U16(uint32_t(std::clamp(Sheet.ColWidths[size_t(c)] / 7.0 * 256, 256.0, 65535.0)));
      d.U16(xf);
      d.U16(0);
      d.U16(0);
    });
  for (const TfrxExportCell& c : Sheet.Cells) {
    if (c.IsNumber())
      Record(g, 0x0203, [&](TBytes8& d) {
        d.U16(uint32_t(c.Row));
        d.U16(uint32_t(c.Col));
        d.U16(xf);
        d.F64(c.Value.AsDouble());
      });
    else
      Record(g, 0x00FD, [&](TBytes8& d) {
        d.U16(uint32_t(c.Row));
        d.U16(uint32_t(c.Col));
        d.U16(xf);
        // at() would throw for an unknown text, but Workbook fills the index from the same cells
        // with the same IsNumber test.
        d.U32(index.at(c.Text));
      });
  }
  Record(g, 0x023E, [](TBytes8& d) {
    d.U16(0x06B6);
    d.U16(0);
    d.U16(0);
    d.U32(0x40);
    d.U16(0);
    d.U16(0);
    d.U32(0);
  });
  Record(g, 0x000A, std::vector<uint8_t>{});
}

std::vector<uint8_t> Workbook(const TfrxExportSheet& Sheet) {
  // Shared strings, one entry per distinct text.
  std::vector<UnicodeString> strings;
  std::map<UnicodeString, uint32_t> index;
  uint32_t total = 0;
  for (const TfrxExportCell& c : Sheet.Cells)
    if (!c.IsNumber()) {
      ++total;
      // The position is taken before the push, so it is the index of the new entry. "pear" in two
      // cells adds 2 to total and one entry to strings.
      if (index.emplace(c.Text, uint32_t(strings.size())).second) strings.push_back(c.Text);
    }
  TBytes8 g;
  const size_t sheetPosAt = WriteGlobals(g, strings, total);
  // Read between the two writers: the globals end here and the sheet starts here. The zero left in
  // the sheet's entry is overwritten low byte first, so 0x0345 is stored as 45 03 00 00.
  const uint32_t sheetPos = uint32_t(g.Size());
  for (int k = 0; k < 4; ++k) g.Data()[sheetPosAt + size_t(k)] = uint8_t(sheetPos >> (8 * k));
  WriteSheet(g, Sheet, index);
  return std::move(g.Data());
}

// ---- the compound file that holds the workbook stream ----

constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;
// Streams shorter than kMiniCutoff are kept in 64-byte mini sectors, the others directly in
// 512-byte sectors.
constexpr size_t kSector = 512, kMini = 64, kMiniCutoff = 4096;

// Writes one directory entry of exactly 128 bytes, so four of them fill a sector. Name may have at
// most 31 characters, because its field is 64 bytes with the closing zero.
void DirEntry(TBytes8& d, const UnicodeString& Name, uint8_t Type, uint32_t Child, uint32_t Start, uint32_t Size) {
  const size_t at = d.Size();
  for (char16_t c : Name) d.U16(c);
  d.Zeros(64 - (d.Size() - at));
  // The length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) * 2 = 18. An
  // unused entry has 0.
  d.U16(Name.empty() ? 0 : uint32_t((Name.size() + 1) * 2));
  d.U8(Type);
  d.U8(1);
  // No left or right sibling: the root has a single child, so the tree needs no other links.
  d.U32(kNoStream);
  d.U32(kNoStream);
  d.U32(Child);
  d.Zeros(16 + 4 + 8 + 8);
  d.U32(Start);
  d.U32(Size);
  d.U32(0);
}

// Grows v to the next multiple of Unit: 900 bytes become 960 with 64 and 1024 with 512. An empty
// vector or an exact multiple stays as it is.
void Pad(std::vector<uint8_t>& v, size_t Unit, uint8_t Fill = 0) {
  if (v.size() % Unit) v.resize(v.size() + Unit - v.size() % Unit, Fill);
}

std::vector<uint8_t> CompoundFile(const std::vector<uint8_t>& Stream) {
  const bool mini = Stream.size() < kMiniCutoff;
  // Regular sectors, in file order: stream data (or the mini stream that
  // holds it), the mini FAT, the directory, the FAT.
  std::vector<uint8_t> data = Stream;
  std::vector<uint8_t> miniFat;
  uint32_t miniSectors = 0;
  if (mini) {
    Pad(data, kMini);
    miniSectors = uint32_t(data.size() / kMini);
    TBytes8 m;
    // Each entry names the next mini sector and the last holds the end mark. A stream of 900 bytes
    // fills 15 mini sectors, so entry 0 holds 1 and entry 14 holds kEnd.
    for (uint32_t i = 0; i < miniSectors; ++i) m.U32(i + 1 < miniSectors ? i + 1 : kEnd);
    miniFat = std::move(m.Data());
    // Filling with 0xFF makes the spare entries read as kFree.
    Pad(miniFat, kSector, 0xFF);
  }
  // Taken between the two paddings, because the root entry records the mini stream in whole mini
  // sectors: 960 for 900 bytes, not the 1024 that follow.
  const uint32_t miniStreamSize = uint32_t(data.size());
  Pad(data, kSector);
  const uint32_t dataSectors = uint32_t(data.size() / kSector);
  const uint32_t miniFatSectors = uint32_t(miniFat.size() / kSector);
  const uint32_t dirSectors = 1;
  // The FAT also lists its own sectors, so its size is searched for. One sector has 128 entries:
  // 127 other sectors fit with one FAT sector, while 128 others need two.
  uint32_t fatSectors = 1;
  while ((dataSectors + miniFatSectors + dirSectors + fatSectors) > fatSectors * (kSector / 4)) ++fatSectors;
  // The header has room for 109 FAT sector numbers, and no further list is written. That covers
  // 109 * 128 = 13952 sectors of 512 bytes, about 7 MB.
  if (fatSectors > 109) throw Exception(u"The report is too large for a BIFF workbook");
  // Sector numbers start after the header, so sector 0 lies at byte 512. These starts must agree
  // with the order of the chain calls and of the final joining.
  const uint32_t miniFatStart = dataSectors, dirStart = dataSectors + miniFatSectors, fatStart = dirStart + dirSectors;

  TBytes8 fat;
  // An entry's position in the FAT is its sector number, so the chains have to be added in file
  // order without gaps. A count of 0 adds nothing.
  auto chain = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) fat.U32(i + 1 < count ? first + i + 1 : kEnd);
  };
  chain(0, dataSectors);
  chain(miniFatStart, miniFatSectors);
  chain(dirStart, dirSectors);
  for (uint32_t i = 0; i < fatSectors; ++i) fat.U32(kFatSect);
  Pad(fat.Data(), kSector, 0xFF);

  TBytes8 dir;
  // The root points to entry 1 as its child. For a small workbook it also owns the mini stream,
  // which begins at sector 0.
  DirEntry(dir, u"Root Entry", 5, 1, mini ? 0 : kEnd, mini ? miniStreamSize : 0);
  // Start is 0 in both cases: mini sector 0 for a small stream, regular sector 0 for a large one.
  // Size tells a reader which is meant.
  DirEntry(dir, u"Workbook", 2, kNoStream, 0, uint32_t(Stream.size()));
  // Two unused entries complete the four that make up the directory's sector.
  DirEntry(dir, u"", 0, kNoStream, 0, 0);
  DirEntry(dir, u"", 0, kNoStream, 0, 0);

  // The fields add up to exactly 512 bytes, which the sector numbering relies on, so none may be
  // added or dropped.
  TBytes8 h;
  h.Raw({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  h.Zeros(16);
  h.U16(0x003E);
  h.U16(0x0003);
  h.U16(0xFFFE);
  // Sector sizes as powers of two: 2^9 = 512 and 2^6 = 64. They have to change together with
  // kSector and kMini.
  h.U16(9);
  h.U16(6);
  h.Zeros(6);
  h.U32(0);
  h.U32(fatSectors);
  h.U32(dirStart);
  h.U32(0);
  h.U32(kMiniCutoff);
  h.U32(mini ? miniFatStart : kEnd);
  h.U32(miniFatSectors);
  h.U32(kEnd);
  h.U32(0);
  for (uint32_t i = 0; i < 109; ++i) h.U32(i < fatSectors ? fatStart + i : kFree);

  std::vector<uint8_t> file = std::move(h.Data());
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), miniFat.begin(), miniFat.end());
  file.insert(file.end(), dir.Data().begin(), dir.Data().end());
  file.insert(file.end(), fat.Data().begin(), fat.Data().end());
  return file;
}

}  // namespace

void TfrxBIFFExport::WriteTo(const TfrxExportSheet& Sheet, TStream& Out) {
  // Within these limits the largest row index, 65535, still fits the 16-bit row field of a cell
  // record.
  if (Sheet.RowCount > 65536 || Sheet.ColCount > 256)
    throw Exception(u"The report is too large for a BIFF sheet (65536 rows, 256 columns)");
  const std::vector<uint8_t> file = CompoundFile(Workbook(Sheet));
  Out.WriteBuffer(file.data(), int64_t(file.size()));
}

}  // namespace qd4
