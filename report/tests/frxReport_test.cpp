/*
 * Tests the report from data to files: preparing pages, previewing them and exporting them.
 * Fixture builds a small report, and most tests prepare or export it and compare the resulting
 * texts, positions or cells. The export tests read the written files back with small ZIP, compound
 * file and BIFF readers defined here, so the writers are checked on the bytes in the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "platform/classes/ZipStreams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/NoPrinter.h"
#include "platform/ui/UILibrary.h"
#include "report/frxClass.h"
#include "report/frxExport.h"
#include "report/frxPreview.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"

namespace qd4 {
namespace {

// A report over three orders: a title, a header on every page, one band per
// order, a summary; pages tall enough for Rows bands.
struct Fixture {
  // Pins the decimal comma, so 7.5 is expected as "7,5" on any machine.
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TClientDataSet cds;
  TfrxReport report;
  // Members are destroyed in reverse order, so data goes before the report it belongs to and
  // before the cds it reads.
  TfrxDBDataset data{&report};
  TfrxReportPage* page;
  TfrxMasterData* master;

  explicit Fixture(int Rows = 10) {
    cds.FieldDefs()->Add(u"NAME", ftString, 20);
    cds.FieldDefs()->Add(u"AMOUNT", ftFloat);
    cds.CreateDataSet();
    for (auto [n, a] : {std::pair{u"pear", 7.5}, {u"apple", 10.0}, {u"plum & <co>", -2.25}}) {
      cds.Append();
      cds.FieldByName(u"NAME")->SetAsString(n);
      cds.FieldByName(u"AMOUNT")->SetAsFloat(a);
      cds.Post();
    }
    data.SetName(u"frxOrders");
    data.SetUserName(u"Orders");
    data.SetDataSet(&cds);
    page = new TfrxReportPage(&report);
    // One band's height for the page header and Rows more for the rest. Fixture(2) makes pages 60
    // high, which hold the header and two other bands.
    page->Height = 20 + 20 * Rows;
    Band(new TfrxReportTitle(page), {{0, u"Orders of [Who]"}});
    Band(new TfrxPageHeader(page), {{0, u"Name"}, {200, u"Amount"}});
    master = new TfrxMasterData(page);
    master->SetDataSet(&data);
    Band(master, {{0, u"[Orders.\"NAME\"]"}, {200, u"[<Orders.\"AMOUNT\">]"}});
    Band(new TfrxReportSummary(page), {{0, u"Count: [Count]"}});
    report.SetVariable(u"Who", Variant(UnicodeString(u"Ivanov")));
    // Count is a fixed answer, not a tally, so it stays 3 when a test adds records.
    report.OnGetValue = TfrxGetValueEvent(
        [](const UnicodeString& n, Variant& v) {
          if (n == u"Count") v = Variant(int32_t(3));
        },
        this);
  }

  void Band(TfrxBand* b, std::initializer_list<std::pair<double, const char16_t*>> memos) {
    b->Height = 20;
    for (auto [left, text] : memos) {
      auto* m = new TfrxMemoView(b);
      m->Left = left;
      m->Width = 150;
      m->Height = 18;
      m->SetText(text);
    }
  }

  std::vector<UnicodeString> Texts(int Page) const {
    std::vector<UnicodeString> r;
    for (const auto& o : report.Engine()->Page(Page).Objects) r.push_back(o.Text);
    return r;
  }
};

using Texts = std::vector<UnicodeString>;

TEST(frxReport, PreparesBandsFromDataFieldsVariablesAndOnGetValue) {
  Fixture f;
  ASSERT_TRUE(f.report.PrepareReport()) << UnicodeToUtf8(f.report.Errors());
  ASSERT_EQ(f.report.Engine()->TotalPages(), 1);
  // The page header comes before the title, although the title band was created first.
  EXPECT_EQ(f.Texts(0), (Texts{u"Name", u"Amount", u"Orders of Ivanov", u"pear", u"7,5", u"apple", u"10",
                               u"plum & <co>", u"-2,25", u"Count: 3"}));
  const auto& o = f.report.Engine()->Page(0).Objects;
  // The text is formatted with a comma, but Value stays a double, and this is what lets the
  // exporter write a number cell.
  EXPECT_EQ(o[4].Value.AsDouble(), 7.5) << "a memo of one expression keeps its value";
  // A text mixed with an expression, "Orders of [Who]", has no value of its own.
  EXPECT_TRUE(o[2].Value.IsEmpty());
  EXPECT_EQ(o[3].Top, 40) << "header, title, then the first record";
  // Five bands of 20 stand above the summary: header, title and three records.
  EXPECT_EQ(o[9].Top, 100);
}

TEST(frxReport, BreaksPagesAndKeepsEarlierPagesWhenAsked) {
  Fixture f(2);
  ASSERT_TRUE(f.report.PrepareReport());
  // Page 1: header, title, pear; page 2: header, apple, plum; page 3: header, summary.
  ASSERT_EQ(f.report.Engine()->TotalPages(), 3);
  EXPECT_EQ(f.Texts(1), (Texts{u"Name", u"Amount", u"apple", u"10", u"plum & <co>", u"-2,25"}));
  EXPECT_EQ(f.Texts(2), (Texts{u"Name", u"Amount", u"Count: 3"}));
  // False appends to the pages already there, 3 + 3 = 6; True starts over and gives 3 again.
  ASSERT_TRUE(f.report.PrepareReport(false));
  EXPECT_EQ(f.report.Engine()->TotalPages(), 6);
  ASSERT_TRUE(f.report.PrepareReport(true));
  EXPECT_EQ(f.report.Engine()->TotalPages(), 3);
}

TEST(frxReport, ScriptFunctionsValueExpressionsAndErrorsStopThePreparation) {
  fsInitBuilder();
  Fixture f;
  f.report.Script()->Lines().SetText(u"function Twice(X: Integer): Integer; begin Result := X * 2; end; begin end.");
  auto* m = new TfrxMemoView(f.master);
  m->Left = 400;
  m->SetText(u"[Twice(21)]");
  ASSERT_TRUE(f.report.PrepareReport()) << UnicodeToUtf8(f.report.Errors());
  // Index 5 follows the two header texts, the title, and the name and amount of the first record.
  EXPECT_EQ(f.Texts(0)[5], u"42");

  m->SetText(u"[NoSuchName]");
  EXPECT_FALSE(f.report.PrepareReport());
  EXPECT_NE(f.report.Errors().find(u"Error in expression 'NoSuchName'"), UnicodeString::npos)
      << UnicodeToUtf8(f.report.Errors());
  f.report.Script()->Lines().SetText(u"begin x := ; end.");
  EXPECT_FALSE(f.report.PrepareReport());
  EXPECT_FALSE(f.report.Errors().empty());
}

TEST(frxReport, PrintRaisesThePlatformsNoPrinterError) {
  Fixture f;
  EXPECT_THROW(f.report.Print(), EPrinter);
}

TEST(frxReport, PreviewShowsOnePageAtATimeAndItsButtonsMove) {
  InitUILibrary();
  auto b = std::make_unique<THeadlessBackend>();
  // The pointer is kept because the backend itself is handed over, and the answers are added
  // later.
  THeadlessBackend* backend = b.get();
  SetUIBackend(std::move(b));
  Fixture f(2);
  ASSERT_TRUE(f.report.PrepareReport());
  TfrxPreviewForm preview(nullptr);
  preview.SetEngine(f.report.Engine());
  EXPECT_EQ(preview.PageLabel()->Caption(), u"Page 1 of 3");
  EXPECT_EQ(preview.PageText()->Lines()->Text(), u"Name\tAmount\r\nOrders of Ivanov\r\npear\t7,5\r\n");
  // Queued before ShowModal, which does not return until the form closes. Last goes to the third
  // page and Prior back to the second, so PageNo ends as 1.
  backend->AddAnswers(R"({"action":"click","form":"frxPreviewForm","control":"btnLast"})"
                      "\n"
                      R"({"action":"click","form":"frxPreviewForm","control":"btnPrior"})");
  preview.ShowModal();
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(preview.PageLabel()->Caption(), u"Page 2 of 3");
  // The report's own call shows the same window and returns when it closes.
  f.report.ShowPreparedReport();
  // Removes this test's backend so that it does not carry over into later tests.
  SetUIBackend(nullptr);
}

// ---- reading the files back ----

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | uint32_t(U16(p + 2)) << 16; }

std::vector<uint8_t> ReadFile(const std::string& name) {
  TFileStream f(Utf8ToUnicode(name), fmOpenRead);
  std::vector<uint8_t> b(size_t(f.Size()));
  f.ReadBuffer(b.data(), int64_t(b.size()));
  return b;
}

// The entries of a ZIP archive, through its central directory.
std::map<std::string, std::string> Unzip(const std::vector<uint8_t>& z) {
  std::map<std::string, std::string> out;
  // The end record is 22 bytes when the archive has no comment, so it is looked for at exactly
  // that distance from the end. Its signature is checked next.
  size_t eocd = z.size() - 22;
  EXPECT_EQ(U32(&z[eocd]), 0x06054B50u);
  // The end record holds the directory's offset at byte 16 and the number of entries at byte 10.
  size_t p = U32(&z[eocd + 16]);
  for (uint32_t i = 0, n = U16(&z[eocd + 10]); i < n; ++i) {
    EXPECT_EQ(U32(&z[p]), 0x02014B50u);
    const uint32_t crc = U32(&z[p + 16]), size = U32(&z[p + 24]);
    const uint16_t nameLen = U16(&z[p + 28]);
    const uint32_t local = U32(&z[p + 42]);
    std::string name(reinterpret_cast<const char*>(&z[p + 46]), nameLen);
    // The local header has its own name and extra field lengths, which may differ from the
    // directory's, so the start of the data is worked out from those.
    const size_t data = local + 30 + U16(&z[local + 26]) + U16(&z[local + 28]);
    TMemoryStream in, bytes;
    // Everything from the data to the end of the archive is passed on, because a deflate stream
    // marks its own end.
    in.WriteBuffer(&z[data], int64_t(z.size() - data));
    in.SetPosition(0);
    // An empty entry is not inflated and yields an empty string.
    if (size) {
      EXPECT_EQ(InflateStream(in, bytes), crc) << name;
    }
    out[name] = std::string(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size()));
    // The fixed 46 bytes are followed by the name, the extra field and the comment, each with its
    // own length.
    p += 46 + nameLen + U16(&z[p + 30]) + U16(&z[p + 32]);
  }
  return out;
}

// The "Workbook" stream of a compound file, through its FAT or mini FAT.
std::vector<uint8_t> WorkbookStream(const std::vector<uint8_t>& f) {
  EXPECT_EQ(U32(&f[0]), 0xE011CFD0u);
  // Sector 0 starts right after the 512-byte header.
  auto sector = [&](uint32_t s) { return &f[512 + size_t(s) * 512]; };
  std::vector<uint32_t> fat;
  // The header holds the number of FAT sectors at byte 44 and their numbers from byte 76 on. Each
  // sector gives 128 entries, joined here into one table.
  for (uint32_t i = 0; i < U32(&f[44]); ++i)
    for (int k = 0; k < 128; ++k) fat.push_back(U32(sector(U32(&f[76 + 4 * i])) + 4 * k));
  auto chain = [&](uint32_t s) {
    std::vector<uint8_t> b;
    // Values from 0xFFFFFFFA up are markers rather than sector numbers, so they end the chain.
    for (; s < 0xFFFFFFFA; s = fat.at(s)) b.insert(b.end(), sector(s), sector(s) + 512);
    return b;
  };
  const std::vector<uint8_t> dir = chain(U32(&f[48]));
  const uint8_t* root = &dir[0];
  // Entries are 128 bytes long and the workbook is the second, as CompoundFile writes it. In an
  // entry the start is at byte 116 and the size at byte 120.
  const uint8_t* wb = &dir[128];
  EXPECT_EQ(U16(wb), u'W');
  const uint32_t size = U32(wb + 120);
  std::vector<uint8_t> out;
  // Below 4096 bytes the content is in the mini stream, which begins at the root entry's start and
  // is followed in 64-byte steps through the mini FAT.
  if (size < 4096) {
    const std::vector<uint8_t> mini = chain(U32(root + 116)), miniFat = chain(U32(&f[60]));
    for (uint32_t s = U32(wb + 116); s < 0xFFFFFFFA; s = U32(&miniFat[4 * s]))
      out.insert(out.end(), &mini[64 * s], &mini[64 * s] + 64);
  } else {
    out = chain(U32(wb + 116));
  }
  // Cuts off the padding of the last sector.
  out.resize(size);
  return out;
}

// Cells of a BIFF workbook as "row,col" -> text or number.
std::map<std::string, std::string> BiffCells(const std::vector<uint8_t>& w) {
  std::vector<UnicodeString> sst;
  std::map<std::string, std::string> cells;
  std::vector<uint8_t> sstData;
  for (size_t p = 0; p + 4 <= w.size();) {
    const uint16_t type = U16(&w[p]), len = U16(&w[p + 2]);
    const uint8_t* d = &w[p + 4];
    // The string table is only collected here, since later records may continue it.
    if (type == 0x00FC) sstData.assign(d, d + len);
    if (type == 0x003C) sstData.insert(sstData.end(), d + 1, d + len);  // flags byte of a split string
    auto at = [&](uint16_t r, uint16_t c) { return std::to_string(r) + "," + std::to_string(c); };
    // The string's index follows row, column and format, two bytes each, hence offset 6. A number
    // cell has its double at the same place.
    if (type == 0x00FD) cells[at(U16(d), U16(d + 2))] = UnicodeToUtf8(sst.at(U32(d + 6)));
    if (type == 0x0203) {
      double v;
      std::memcpy(&v, d + 6, 8);
      // to_string prints six decimals, so 7.5 is compared as "7.500000".
      cells[at(U16(d), U16(d + 2))] = std::to_string(v);
    }
    // The sheet's opening record is the point where the table is complete and no text cell has
    // been read yet, so the strings are decoded here.
    if (type == 0x0809 && U16(d + 2) == 0x0010) {
      // The first 8 bytes are the two counts; the second, at byte 4, is the number of distinct
      // strings.
      for (size_t q = 8, n = U32(&sstData[4]); sst.size() < n;) {
        const uint16_t cch = U16(&sstData[q]);
        EXPECT_EQ(sstData[q + 2], 1);
        UnicodeString s;
        for (uint16_t k = 0; k < cch; ++k) s += char16_t(U16(&sstData[q + 3 + 2 * k]));
        sst.push_back(s);
        q += 3 + 2 * size_t(cch);
      }
    }
    p += 4 + len;
  }
  return cells;
}

struct Temp {
  // The process id keeps test runs in parallel processes out of each other's folder.
  std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("frx_" + std::to_string(::getpid()));
  Temp() { std::filesystem::create_directories(Dir); }
  // Runs also when an ASSERT leaves the test early, so the files do not stay behind.
  ~Temp() { std::filesystem::remove_all(Dir); }
  std::string File(const char* n) const { return (Dir / n).string(); }
};

TEST(frxExport, XlsxIsAZipOfXmlPartsWithNumbersAsNumbers) {
  Fixture f(2);
  Temp t;
  TfrxXLSXExport xlsx;
  xlsx.SetFileName(Utf8ToUnicode(t.File("orders.xlsx")));
  std::vector<const char*> events;
  xlsx.OnBeforeExport = TNotifyEvent([&](TObject*) { events.push_back("before"); }, nullptr);
  xlsx.OnAfterExport = TNotifyEvent([&](TObject*) { events.push_back("after"); }, nullptr);
  // PrepareReport is not called beforehand, so the pages have to come from Export itself.
  ASSERT_TRUE(f.report.Export(&xlsx)) << "prepares the report first";
  EXPECT_EQ(events, (std::vector<const char*>{"before", "after"}));
  const auto parts = Unzip(ReadFile(t.File("orders.xlsx")));
  for (const char* p : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                        "xl/styles.xml", "xl/worksheets/sheet1.xml"})
    EXPECT_TRUE(parts.count(p)) << p;
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // Row 3 is pear, below the header and the title of the first page.
  EXPECT_NE(
      sheet.find(R"(<c r="A3" t="inlineStr"><is><t xml:space="preserve">pear</t></is></c><c r="B3"><v>7.5</v></c>)"),
      std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("plum &amp; &lt;co&gt;"), std::string::npos);
  // The second page begins at row 4 with its own header, then apple in row 5 and plum in row 6.
  EXPECT_NE(sheet.find(R"(<c r="B6"><v>-2.25</v></c>)"), std::string::npos) << "pages stack down the sheet";
}

TEST(frxExport, BiffIsAWorkbookStreamInACompoundFile) {
  // The two sizes lie on either side of the cutoff, so both ways of storing the stream are read
  // back: 10 adds 2 records, 400 adds 100.
  for (int rows : {10, 400}) {
    Fixture f(rows);
    // Enough records for a workbook past the mini stream's 4096 bytes.
    for (int i = 0; i < rows / 4; ++i) {
      f.cds.Append();
      f.cds.FieldByName(u"NAME")->SetAsString(u"n" + IntToStr(i));
      f.cds.FieldByName(u"AMOUNT")->SetAsFloat(i);
      f.cds.Post();
    }
    Temp t;
    TfrxBIFFExport biff;
    biff.SetFileName(Utf8ToUnicode(t.File("orders.xls")));
    ASSERT_TRUE(f.report.Export(&biff));
    const std::vector<uint8_t> file = ReadFile(t.File("orders.xls"));
    // The header and every part after it fill whole sectors.
    EXPECT_EQ(file.size() % 512, 0u);
    const std::vector<uint8_t> wb = WorkbookStream(file);
    EXPECT_EQ(wb.size() >= 4096, rows == 400);
    auto cells = BiffCells(wb);
    EXPECT_EQ(cells["0,0"], "Name");
    EXPECT_EQ(cells["1,0"], "Orders of Ivanov");
    EXPECT_EQ(cells["2,0"], "pear");
    EXPECT_EQ(cells["2,1"], "7.500000");
    EXPECT_EQ(cells["4,0"], "plum & <co>");
  }
}

TEST(frxExport, BiffTextsLongerThanARecordContinueInTheNext) {
  Fixture f;
  UnicodeString who;
  // With "Orders of " in front the text has 9010 characters, or 18020 bytes. That is more than two
  // full records, so it must run into a third.
  for (int i = 0; i < 9000; ++i) who += char16_t(u'a' + i % 26);
  f.report.SetVariable(u"Who", Variant(who));
  Temp t;
  TfrxBIFFExport biff;
  biff.SetFileName(Utf8ToUnicode(t.File("long.xls")));
  ASSERT_TRUE(f.report.Export(&biff));
  auto cells = BiffCells(WorkbookStream(ReadFile(t.File("long.xls"))));
  EXPECT_EQ(cells["1,0"], "Orders of " + UnicodeToUtf8(who));
  EXPECT_EQ(cells["4,0"], "plum & <co>") << "the strings after the long one";
}

TEST(frxExport, WithoutAFileNameTheDialogAsksAndARefusalWritesNothing) {
  InitUILibrary();
  auto b = std::make_unique<THeadlessBackend>();
  THeadlessBackend* backend = b.get();
  SetUIBackend(std::move(b));
  Fixture f;
  Temp t;
  TfrxXLSXExport xlsx;
  backend->AddAnswers(R"({"answer":"Cancel"})");
  // A cancelled dialog gives an empty target, so Export answers False before it creates a file.
  EXPECT_FALSE(f.report.Export(&xlsx));
  backend->AddAnswers(R"({"answer":"OK","file":")" + t.File("asked.xlsx") + "\"}");
  EXPECT_TRUE(f.report.Export(&xlsx));
  EXPECT_TRUE(std::filesystem::exists(t.File("asked.xlsx")));
  // The name chosen in the dialog was not kept in FileName, so without the dialog there is again
  // no target.
  xlsx.SetShowDialog(false);
  EXPECT_FALSE(f.report.Export(&xlsx)) << "no file name and no dialog";
  SetUIBackend(nullptr);
}

}  // namespace
}  // namespace qd4
