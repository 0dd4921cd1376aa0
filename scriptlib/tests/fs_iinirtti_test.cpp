#include "scriptlib/standard/fs_iinirtti.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "LibScript.h"
#include "platform/classes/Strings.h"

namespace qd4::test {
namespace {

std::string Bytes(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  EXPECT_TRUE(f) << file;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The same writes into an ini on disk and into an in-memory ini saved through
// a stream give the golden bytes: ANSI text, CR LF lines, a blank line between
// sections (and, from the in-memory ini, after the last one).
const char kWrites[] = R"(
  ini.WriteString('Main', 'Name', 'Иван Петров');
  ini.WriteInteger('Main', 'Count', 42);
  ini.WriteBool('Main', 'Enabled', True);
  ini.WriteFloat('Main', 'Rate', 1.25);
  ini.WriteDate('Main', 'Day', EncodeDate(2024, 2, 29));
  ini.WriteDateTime('Main', 'At', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0));
  ini.WriteTime('Main', 'Time', EncodeTime(8, 30, 15, 0));
  l := TStringList.Create;
  l.Add('first'); l.Add('second=2'); l.Add('');
  ini.WriteTStrings('List', l);
  ini.WriteString('Main', 'Count', '43');
  m := TMemoryStream.Create;
  m.Write('01'#10'Я', 4);
  m.Position := 0;
  ini.WriteBinaryStream('Bin', 'Data', m);
  m.Free; l.Free;
)";

TEST(IniLibrary, BothKindsWriteTheGoldenFile) {
  TempFolder dir;
  RunScript("var ini: TIniFile; l: TStringList; m: TMemoryStream;\nbegin\n  ini := TIniFile.Create('" +
            dir.File("disk.ini") + "');" + kWrites + "  ini.Free;\nend.");
  RunScript(
      "var ini: TMemIniFile; l: TStringList; m: TMemoryStream; f: TFileStream;\nbegin\n  ini := TMemIniFile.Create('" +
      dir.File("mem.ini") + "');" + kWrites + "  f := TFileStream.Create('" + dir.File("saved.ini") +
      "', fmCreate);\n  ini.SaveIniFileToStream(f);\n  f.Free; ini.Free;\nend.");
  EXPECT_EQ(Bytes(dir.File("disk.ini")), Bytes("golden/written.ini"));
  EXPECT_EQ(Bytes(dir.File("saved.ini")), Bytes("golden/saved.ini"));
  // The in-memory ini never wrote its own file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("mem.ini")));
}

TEST(IniLibrary, ReadsBackWhatWasWritten) {
  TempFolder dir;
  std::filesystem::copy_file("golden/written.ini", dir.File("in.ini"));
  for (const char* kind : {"TIniFile", "TMemIniFile"}) {
    auto s = RunScript(
        std::string("var ini: ") + kind +
        "; l: TStringList; m: TMemoryStream; s, b: String; d, t: TDateTime; n: Integer;\nbegin\n  ini := " + kind +
        ".Create('" + dir.File("in.ini") + R"(');
  l := TStringList.Create;
  ini.ReadTStrings('List', l);
  s := ini.ReadString('Main', 'Name', '') + '|' + IntToStr(ini.ReadInteger('Main', 'Count', 0)) + '|' +
       BoolToStr(ini.ReadBool('Main', 'Enabled', False)) + '|' + FloatToStr(ini.ReadFloat('Main', 'Rate', 0)) + '|' +
       l.CommaText + '|' + IntToStr(l.Count);
  d := ini.ReadDateTime('Main', 'At', 0);
  t := ini.ReadTime('Main', 'Time', 0);
  s := s + '|' + FormatDateTime('hh:nn:ss', t) + '|' + IntToStr(VarType(t));
  m := TMemoryStream.Create;
  n := ini.ReadBinaryStream('Bin', 'Data', m);
  m.Read(b, 10);
  m.Free; l.Free; ini.Free;
end.)");
    EXPECT_EQ(Str(s->GetVariables(u"s")), "Иван Петров|43|-1|1,25|first,second=2,|3|08:30:15|7") << kind;
    EXPECT_EQ(Str(s->GetVariables(u"d")), "29.02.2024 13:05:00") << kind;
    EXPECT_EQ(s->GetVariables(u"n").AsInteger(), 4) << kind;
    EXPECT_EQ(Str(s->GetVariables(u"b")), "01\nЯ") << kind;
  }
}

TEST(IniLibrary, StringListsInSections) {
  TMemIniFile ini(u"");
  ini.WriteString(u"S", u"other", u"1");
  TStringList l;
  l.Add(u"x");
  l.Add(u"y");
  WriteTStrings(ini, u"S", l, true);
  TStringList lines;
  ini.ReadSectionValues(u"S", lines);
  EXPECT_EQ(lines.CommaText(), u"Items0=x,Items1=y,Count=2");

  // Without IsClear the section keeps its other keys and the new ones follow.
  WriteTStrings(ini, u"T", l, false);
  ini.WriteString(u"T", u"Items9", u"z");
  TStringList back;
  back.Add(u"keep");
  ReadTStrings(ini, u"S", back, false);
  EXPECT_EQ(back.CommaText(), u"keep,x,y");
  ReadTStrings(ini, u"none", back, false);
  EXPECT_EQ(back.Count(), 3);
  ReadTStrings(ini, u"none", back, true);
  EXPECT_EQ(back.Count(), 0);

  // A Count above the lines that are there reads the missing ones as "".
  ini.WriteString(u"U", u"Count", u"3");
  ini.WriteString(u"U", u"Items1", u"b");
  ReadTStrings(ini, u"U", back, true);
  EXPECT_EQ(back.CommaText(), u",b,");

  ini.WriteString(u"V", u"a", u"1");
  ini.WriteString(u"V", u"b", u"2");
  ReadSectionValuesEx(ini, u"V", back);
  EXPECT_EQ(back.CommaText(), u"1,2");
}

TEST(IniLibrary, StreamsCopyAWholeIni) {
  TempFolder dir;
  TMemIniFile a(Utf8ToUnicode(dir.File("a.ini")));
  a.WriteString(u"One", u"k", u"v");
  a.WriteString(u"Two", u"n", u"5");
  TMemoryStream m;
  SaveIniFileToStream(&a, &m);
  m.SetPosition(0);
  TMemIniFile b(Utf8ToUnicode(dir.File("b.ini")));
  LoadIniFileFromStream(&b, &m);
  EXPECT_EQ(b.ReadString(u"Two", u"n", u""), u"5");
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.ini")));

  // An ini on disk is rewritten from the stream, and saves what is on disk.
  m.SetPosition(0);
  TIniFile disk(Utf8ToUnicode(dir.File("disk.ini")));
  LoadIniFileFromStream(&disk, &m);
  EXPECT_EQ(disk.ReadString(u"One", u"k", u""), u"v");
  TMemoryStream again;
  SaveIniFileToStream(&disk, &again);
  EXPECT_EQ(again.Size(), m.Size());

  // Nothing happens without a stream or for a missing file.
  SaveIniFileToStream(&a, nullptr);
  LoadIniFileFromStream(&a, nullptr);
  TIniFile missing(Utf8ToUnicode(dir.File("missing.ini")));
  TMemoryStream empty;
  SaveIniFileToStream(&missing, &empty);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(a.ReadString(u"One", u"k", u""), u"v");
}

}  // namespace
}  // namespace qd4::test
