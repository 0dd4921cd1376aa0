/*
 * Puts the file-backed and the in-memory ini class through the same expectations, then checks what
 * each does alone. The parameterised fixture writes one sample in ANSI bytes, opens it as the kind
 * under test and hands the tests a pointer to the common base. Where encoding, line ends or
 * comments matter, the tests compare the raw file through FileBytes, since a read through the ini
 * classes would hide such differences. The number and date expectations need Russian format
 * settings in force, and TFormatSettingsPin swaps the decimal separator for one scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "platform/classes/IniFiles.h"
#include "platform/classes/tests/LinesOf.h"
#include "platform/classes/tests/TempDir.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

using namespace qd4;

namespace {

// Builds the string from pointer and size, so zero bytes survive and no terminator is needed.
std::string FileBytes(const UnicodeString& name) {
  TMemoryStream m;
  m.LoadFromFile(name);
  return std::string(reinterpret_cast<const char*>(m.Memory()), m.Size());
}

// The stream is a local, so it is closed on return and an ini object can open the file straight
// away.
void WriteFile(const UnicodeString& name, std::string_view bytes) {
  TFileStream f(name, fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Packs the awkward cases together: spaces around name and value, a key repeated in another case,
// a section without keys, a second [main], and Cyrillic names. Changing a line here shifts the
// expectations of several tests below.
const char* const SampleIni =
    "; settings\r\n"
    "[Main]\r\n"
    "  Name = First \r\n"
    "name=second\r\n"
    "Count=3\r\n"
    "\r\n"
    "[Empty]\r\n"
    "[main]\r\n"
    "Name=third\r\n"
    "Extra=1\r\n"
    "[Цвета]\r\n"
    "Фон=синий\r\n";

}  // namespace

// Every test runs against both kinds: the file-backed and the in-memory ini.
class IniKinds : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FName = FDir.File(u"test.ini");
    // The literal is UTF-8 in this source, while the file gets ANSI bytes without a byte order
    // mark. The Cyrillic look-ups therefore also test the decoding.
    WriteFile(FName, AnsiBytes(Utf8ToAnsi(SampleIni)));
    FIni = Open();
  }
  // The parameter picks the class: true gives TIniFile, false TMemIniFile. Tests see the base
  // type, so a test body cannot depend on the kind by accident.
  std::unique_ptr<TCustomIniFile> Open() {
    if (GetParam()) return std::make_unique<TIniFile>(FName);
    return std::make_unique<TMemIniFile>(FName);
  }
  // Members are destroyed in reverse order, so FIni is gone before the directory object that holds
  // its file.
  TempDir FDir;
  UnicodeString FName;
  std::unique_ptr<TCustomIniFile> FIni;
};

// The generator turns the parameter into a readable suffix, as in
// Ini/IniKinds.BinaryStreamsAsHex/TMemIniFile, so a failure tells which kind broke.
INSTANTIATE_TEST_SUITE_P(Ini, IniKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TIniFile" : "TMemIniFile"; });

// Spaces around the name and the value are dropped, so "  Name = First " answers "First" and the
// later "name=second" is passed over. The default "dflt" occurs nowhere in the sample, so getting
// it back proves that nothing was found.
TEST_P(IniKinds, NamesIgnoreCaseAndFirstOccurrenceWins) {
  struct {
    const char* section;
    const char* ident;
    const char* value;
  } cases[] = {
      {"Main", "Name", "First"}, {"MAIN", "NAME", "First"}, {"main", "count", "3"},
      {"Main", "Extra", "dflt"},  // only in the second [main]
      {"цвета", "ФОН", "синий"}, {"Empty", "x", "dflt"},    {"None", "Name", "dflt"},
  };
  for (auto& c : cases)
    EXPECT_EQ(FIni->ReadString(U8(c.section), U8(c.ident), u"dflt"), U8(c.value)) << c.section << "/" << c.ident;
}

// One list serves all the calls without being cleared, so each read has to replace the old
// content. A repeated section is listed once, in its first spelling, while repeated keys inside a
// section are listed as often as they occur.
TEST_P(IniKinds, SectionListsAndTests) {
  TStringList list;
  FIni->ReadSections(list);
  EXPECT_EQ(Lines(list), U({"Main", "Empty", "Цвета"}));
  FIni->ReadSection(u"main", list);
  EXPECT_EQ(Lines(list), U({"Name", "name", "Count"}));
  FIni->ReadSectionValues(U8("Цвета"), list);
  EXPECT_EQ(Lines(list), U({"Фон=синий"}));
  FIni->ReadSection(u"None", list);
  EXPECT_EQ(list.Count(), 0);
  // A section without keys counts as not existing, although ReadSections lists it: "Empty" is
  // expected to be false here.
  struct {
    const char* section;
    const char* ident;
    bool section_exists, value_exists;
  } cases[] = {
      {"MAIN", "count", true, true},
      {"Main", "Extra", true, false},
      {"Empty", "x", false, false},
      {"None", "Name", false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(FIni->SectionExists(U8(c.section)), c.section_exists) << c.section;
    EXPECT_EQ(FIni->ValueExists(U8(c.section), U8(c.ident)), c.value_exists) << c.section << "/" << c.ident;
  }
}

TEST_P(IniKinds, WritesReadBackByASecondInstance) {
  FIni->WriteString(u"main", u"NAME", u"changed");  // replaces the first occurrence
  FIni->WriteString(u"Main", u"New", U8("новое значение"));
  // The section does not exist yet; the first write into it creates it.
  FIni->WriteString(u"Added", u"k", u"v");
  FIni->WriteInteger(u"Added", u"n", -12);
  FIni->WriteBool(u"Added", u"on", true);
  FIni->WriteBool(u"Added", u"off", false);
  FIni->DeleteKey(u"Main", u"count");
  // Deleting a key that is not there has to pass without an exception.
  FIni->DeleteKey(u"Main", u"missing");
  FIni->EraseSection(U8("ЦВЕТА"));
  // The in-memory kind needs this call to bring its changes to disk; without it the second
  // instances below would still read the sample.
  FIni->UpdateFile();

  // Both kinds read what either kind wrote, which gives four combinations over the two test
  // parameters and keeps the formats interchangeable.
  for (bool fileBacked : {true, false}) {
    std::unique_ptr<TCustomIniFile> back;
    if (fileBacked) back = std::make_unique<TIniFile>(FName);
    else back = std::make_unique<TMemIniFile>(FName);
    EXPECT_EQ(back->ReadString(u"Main", u"Name", u""), u"changed");
    EXPECT_EQ(back->ReadString(u"Main", u"New", u""), U8("новое значение"));
    // A default other than the empty string is needed here, because a key left behind with an
    // empty value would otherwise look deleted.
    EXPECT_EQ(back->ReadString(u"Main", u"Count", u"gone"), u"gone");
    EXPECT_EQ(back->ReadString(u"added", u"K", u""), u"v");
    EXPECT_EQ(back->ReadInteger(u"Added", u"n", 0), -12);
    EXPECT_EQ(back->ReadString(u"Added", u"on", u""), u"1");
    EXPECT_EQ(back->ReadString(u"Added", u"off", u""), u"0");
    EXPECT_FALSE(back->SectionExists(U8("Цвета")));
  }
  // The file is ANSI text: the Cyrillic value is one byte per letter.
  EXPECT_NE(FileBytes(FName).find(AnsiBytes(Utf8ToAnsi("New=новое значение\r\n"))), std::string::npos);
}

TEST_P(IniKinds, TypedReadsFallBackToTheDefault) {
  // The sample has no [T], so this also checks that erasing an unknown section is harmless.
  FIni->EraseSection(u"T");
  const std::pair<const char*, const char*> values[] = {
      {"dec", "42"},
      {"neg", "-7"},
      {"dollar", "$1F"},
      {"hex", "0x1f"},
      {"upper", "0X10"},
      {"word", "abc"},
      {"tail", "12abc"},
      {"zero", "0"},
      {"one", "1"},
      {"many", "-5"},
      {"true", "true"},
      {"comma", "1,5"},
      {"dot", "1.5"},
      {"date", "29.02.2024"},
      {"baddate", "31.02.2024"},
      {"time", "13:45:30"},
      {"stamp", "29.02.2024 13:45:30"},
  };
  for (auto& [k, v] : values) FIni->WriteString(u"T", U8(k), U8(v));
  // 99 is the default and no stored value equals it, so 99 means that the text was refused. "$1F"
  // and "0x1f" both give 1 * 16 + 15 = 31. "12abc" must be refused as a whole and not read as 12.
  struct {
    const char* ident;
    int32_t integer;
    int boolean;
  } ints[] = {
      // boolean: 0, 1, or -1 for "the default"
      {"dec", 42, 1},   {"neg", -7, 1}, {"dollar", 31, 1}, {"hex", 31, 1},  {"upper", 16, 1}, {"word", 99, -1},
      {"tail", 99, -1}, {"zero", 0, 0}, {"one", 1, 1},     {"many", -5, 1}, {"true", 99, -1}, {"missing", 99, -1},
  };
  for (auto& c : ints) {
    EXPECT_EQ(FIni->ReadInteger(u"T", U8(c.ident), 99), c.integer) << c.ident;
    // Both defaults are tried, since with one alone a fixed answer could pass for the default. A
    // number other than zero reads as true, so "-5" does, while the word "true" is no number and
    // falls back.
    for (bool def : {false, true})
      EXPECT_EQ(FIni->ReadBool(u"T", U8(c.ident), def), c.boolean < 0 ? def : c.boolean == 1) << c.ident << def;
  }
  EXPECT_EQ(FIni->ReadFloat(u"T", u"comma", -1), 1.5) << "Russian settings";
  EXPECT_EQ(FIni->ReadFloat(u"T", u"dot", -1), -1);
  EXPECT_EQ(FIni->ReadFloat(u"T", u"word", -1), -1);
  {
    // Inside this scope the separator is a dot for reading and writing alike. When the pin ends
    // the comma returns, so the same 2.25 is stored as "2.25" here and as "2,25" after the block.
    TFormatSettingsPin pin(u'.');
    EXPECT_EQ(FIni->ReadFloat(u"T", u"dot", -1), 1.5);
    FIni->WriteFloat(u"T", u"f", 2.25);
    EXPECT_EQ(FIni->ReadString(u"T", u"f", u""), u"2.25");
  }
  FIni->WriteFloat(u"T", u"f", 2.25);
  EXPECT_EQ(FIni->ReadString(u"T", u"f", u""), u"2,25");

  const TDateTime day = EncodeDate(2024, 2, 29), time = EncodeTime(13, 45, 30, 0);
  EXPECT_EQ(FIni->ReadDate(u"T", u"date", 0), day);
  // February 2024 has 29 days, so the 31st must give the default 1 and not roll over to 2 March.
  EXPECT_EQ(FIni->ReadDate(u"T", u"baddate", 1), 1);
  // A time is a fraction of a day, here 49530 / 86400, which a double cannot hold exactly. The
  // tolerance of 1e-9 day is about 86 microseconds.
  EXPECT_NEAR(FIni->ReadTime(u"T", u"time", 0), time, 1e-9);
  EXPECT_NEAR(FIni->ReadDateTime(u"T", u"stamp", 0), day + time, 1e-9);
  EXPECT_EQ(FIni->ReadDateTime(u"T", u"word", 5), 5);
  FIni->WriteDate(u"T", u"d2", day);
  FIni->WriteTime(u"T", u"t2", time);
  FIni->WriteDateTime(u"T", u"s2", day + time);
  EXPECT_EQ(FIni->ReadString(u"T", u"d2", u""), u"29.02.2024");
  EXPECT_EQ(FIni->ReadString(u"T", u"t2", u""), u"13:45:30");
  EXPECT_NEAR(FIni->ReadDateTime(u"T", u"s2", 0), day + time, 1e-9);
}

TEST_P(IniKinds, BinaryStreamsAsHex) {
  TMemoryStream src;
  // The length is passed because the data starts with a zero byte. The last escape ends before
  // "z", which is no hex digit, so "z" is a byte of its own, 7A.
  src.WriteBuffer("\x00\x7F\xAB\xFFz", 5);
  // Writing starts at the current position: the leading 00 is skipped and four bytes become eight
  // hex digits. The source must stand at 1 again afterwards.
  src.SetPosition(1);
  FIni->WriteBinaryStream(u"B", u"data", src);
  EXPECT_EQ(src.Position(), 1);
  EXPECT_EQ(FIni->ReadString(u"B", u"data", u""), u"7FABFF7A");

  TMemoryStream mem;
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"data", mem), 4);
  EXPECT_EQ(mem.Position(), 0) << "a memory stream is left at the start of the bytes";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.Memory()), 4), "\x7F\xAB\xFFz");

  TFileStream file(FDir.File(u"bin"), fmCreate);
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"data", file), 4);
  EXPECT_EQ(file.Position(), 4) << "other streams are left behind the bytes";

  // "0A" decodes to one byte, "0G" is no hex pair, and the valid "FF" behind it is not reached.
  FIni->WriteString(u"B", u"bad", u"0A0GFF");
  TMemoryStream part;
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"bad", part), 1) << "decoding stops at the first bad pair";
  EXPECT_EQ(part.Size(), 1);
  EXPECT_EQ(FIni->ReadBinaryStream(u"B", u"missing", part), 0);
}

TEST(MemIniFile, StringsFormAndUpdateFile) {
  TempDir dir;
  TMemIniFile ini(dir.File(u"mem.ini"));
  TStringList src;
  // Going in and out again drops the line before the first section, the comment and the spaces,
  // and keeps "flag" although it has no equals sign. The empty lines in the result are put after
  // each section, as the one after [B] shows, where the source has none.
  src.SetText(u"junk before any section\r\n[ A ]\r\n x = 1 \r\n; note\r\nflag\r\n\r\n[B]\r\ny=2\r\n");
  ini.SetStrings(src);
  TStringList out;
  ini.GetStrings(out);
  EXPECT_EQ(Lines(out), U({"[A]", "x=1", "flag", "", "[B]", "y=2", ""}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(UnicodeToUtf8(ini.FileName()))))
      << "nothing written yet";
  ini.UpdateFile();
  TMemIniFile back(ini.FileName());
  EXPECT_EQ(back.ReadString(u"a", u"X", u""), u"1");
  ini.Clear();
  // Emptied first, so that the count below reflects this call alone.
  out.Clear();
  ini.GetStrings(out);
  EXPECT_EQ(out.Count(), 0);
}

TEST(IniFile, EveryWriteReachesTheFileAndKeepsComments) {
  TempDir dir;
  UnicodeString name = dir.File(u"keep.ini");
  WriteFile(name,
            "; top comment\r\n[S]\r\n; about a\r\na=1\r\n\r\n; trailing note\r\n[T]\r\nq = \"quoted value\" \r\n");
  TIniFile ini(name);
  // A new key goes right behind the last key of its section, ahead of the blank line and the
  // trailing note, so the note keeps its place before [T].
  ini.WriteString(u"S", u"b", u"2");
  EXPECT_EQ(TMemIniFile(name).ReadString(u"S", u"b", u""), u"2") << "written at once";
  ini.WriteString(u"S", u"a", u"one");
  EXPECT_EQ(
      FileBytes(name),
      "; top comment\r\n[S]\r\n; about a\r\na=one\r\nb=2\r\n\r\n; trailing note\r\n[T]\r\nq = \"quoted value\" \r\n");
  // Quotes around a value are taken off when reading, yet the comparison above shows that they
  // stay in the file when other keys are written.
  EXPECT_EQ(ini.ReadString(u"T", u"q", u""), u"quoted value");
  WriteFile(name, "[S]\r\nz=9\r\n");  // someone else changes the file
  EXPECT_EQ(ini.ReadString(u"S", u"z", u""), u"9") << "every read reads the file";
}

TEST(IniFile, KeepsAUtf8FileUtf8AndReportsWriteFailures) {
  TempDir dir;
  UnicodeString name = dir.File(u"utf8.ini");
  // The byte order mark is what tells this file from the ANSI ones above. It must still be there,
  // once, after a write, with the new text in UTF-8 too.
  WriteFile(name, "\xEF\xBB\xBF[S]\r\nk=ключ\r\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString(u"S", u"k", u""), U8("ключ"));
  ini.WriteString(u"S", u"m", U8("ещё"));
  EXPECT_EQ(FileBytes(name), "\xEF\xBB\xBF[S]\r\nk=ключ\r\nm=ещё\r\n");

  // The folder does not exist, so the file cannot be created. Constructing the object and reading
  // from it must still work; the write is what raises.
  UnicodeString bad = dir.File(u"no/such/folder.ini");
  TIniFile lost(bad);
  EXPECT_EQ(lost.ReadString(u"S", u"k", u"dflt"), u"dflt") << "a missing file reads as empty";
  try {
    lost.WriteString(u"S", u"k", u"v");
    ADD_FAILURE() << "write to a missing folder succeeded";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), u"Unable to write to " + bad);
  }
}
