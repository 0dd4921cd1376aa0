/*
 * Runs short PascalScript programs through the script engine and compares what they compute with
 * fixed texts or with the state of the file system. Pure functions go through ExpectAll, which
 * evaluates one expression per program; cases that need several results run a whole program and
 * read its variables afterwards. The date format settings and the environment are shared by the
 * whole process, so the tests that change them put them back.
 */
#include "scriptlib/host/FS_RTTI.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "LibScript.h"
#include "platform/rtl/FormatSettings.h"

namespace qd4::test {
namespace {

struct TCase {
  const char* Expression;
  const char* Expected;
};

// TCase holds bare pointers, so texts built on the spot must be passed within the call itself:
// their temporaries live until that full statement ends.
void ExpectAll(std::initializer_list<TCase> cases) {
  for (const TCase& c : cases) EXPECT_EQ(Str(Eval(c.Expression)), c.Expected) << c.Expression;
}

TEST(GeneralLibrary, DatePictures) {
  // Doubled quotes are undone twice, by the script literal and then by the picture: '''''d'''''
  // reaches the function as ''d'' and prints '8'. Lower-case mm is no month and stays text, gg
  // prints nothing, and MMMM takes the genitive after a day number (марта) but not after a weekday
  // (Март).
  ExpectAll({
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'd.M.y')", "8.3.4"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'dd.MM.yy')", "08.03.24"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'yyyy yyyyy')", "2024 2024"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'ddd dddd')", "Пт пятница"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'MMM MMMM')", "мар Март"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'd MMMM')", "8 марта"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'dddd MMMM')", "пятница Март"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), 'gg yyyy ''г.'' mm')", " 2024 г. mm"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), '''''d''''')", "'8'"},
      {"DateFormatStr(EncodeDate(2024, 3, 8), '')", "08.03.2024"},
  });
}

// Before 1899-12-30 the fraction is the time of day without its sign.
TEST(GeneralLibrary, SpansAcrossTheEpoch) {
  // -1.25 is day -1 plus a quarter day, so it lies at -0.75 on a straight time line. From there to
  // 0.5 is 1.25 days: 1 whole day, or 1800 minutes. The Julian date follows the same way,
  // 2415018.5 - 0.75 = 2415017.75.
  ExpectAll({
      {"DaysBetween(-1.25, 0.5)", "1"},
      {"DaysBetween(-2.75, 1)", "2"},
      {"MinutesBetween(-1.25, 0.5)", "1800"},
      {"DateTimeToJulianDate(-1.25)", "2415017,75"},
      {"DateTimeToJulianDate(0)", "2415018,5"},
      {"DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2023, 1, 1))", "365"},
  });
}

// Far from the epoch a Julian date is plain floating point; a span of days or
// minutes counted in milliseconds refuses a date it cannot count.
TEST(GeneralLibrary, DatesFarFromTheEpoch) {
  // 8e10 less 19 times 2^32 is -1604378624. The minutes, 4e10 * 1440, come back whole although
  // they exceed 32 bits.
  ExpectAll({
      {"DateTimeToJulianDate(-1e300)", "-1E300"},
      {"DateTimeToJulianDate(1e300)", "1E300"},
      {"DateTimeToJulianDate(-1e11 - 0.25)", "-99997584981,25"},
      {"DaysBetween(4e10, -4e10)", "-1604378624"},  // 8e10 days: an Integer keeps the low 32 bits
      {"MinutesBetween(4e10, 0)", "57600000000000"},
  });
  // The script catches the exception itself, so its class and message come back as one text. 4e10
  // is still counted above while 6e10 is refused here, so the limit lies between them.
  for (const char* e : {"DaysBetween(-1e300, 0)", "MinutesBetween(0, 1e300)", "DaysBetween(6e10, 0)"}) {
    auto s = RunScript(std::string("var r: Variant; e: String;\nbegin try r := ") + e +
                       "; except e := ExceptionClassName + ': ' + ExceptionMessage end end.");
    EXPECT_EQ(Str(s->GetVariables(u"e")), "EConvertError: Invalid argument to date encode") << e;
  }
}

TEST(GeneralLibrary, FormatSettingsChangedByScripts) {
  // The cases run in order and build on each other: the third sets the picture and the separator,
  // and the fourth parses and prints with both. The slashes in the picture come out as the current
  // separator, hence 09-07-2024.
  const TFormatSettings saved = FormatSettings();
  ExpectAll({
      {"DateSeparator", "."},
      {"DateSeparator('')", "."},
      {"ShortDateFormat('dd/mm/yyyy') + ' ' + DateSeparator('-') + ' ' + DateToStr(EncodeDate(2024, 7, 9))",
       "dd/mm/yyyy - 09-07-2024"},
      {"DateToStr(StrToDate('10-11-2023'))", "10-11-2023"},
  });
  SetFormatSettings(saved);
}

TEST(GeneralLibrary, FilesInAFolder) {
  TempFolder dir;
  const std::string d = dir.Path();
  std::ofstream(dir.File("a.txt")) << "aaa";
  std::ofstream(dir.File("b.txt")) << "bb";
  std::ofstream(dir.File(".hidden")) << "h";
  std::filesystem::create_directory(dir.File("sub"));
  // Attribute mask 0 finds plain files only; 16 + 2 adds folders and hidden files to them. Both
  // searches append to the same names variable, so one text shows both results and their order.
  auto s = RunScript(R"(
var d, names, name: String; r, time, attr: Integer; size: Variant;
begin
  d := ')" + d + R"(';
  r := FindFirst(d + '\*', 0, name, time, size, attr);
  while r = 0 do begin names := names + name + ' '; r := FindNext(name, time, size, attr); end;
  FindClose;
  r := FindFirst(d + '\*', 16 + 2, name, time, size, attr);
  names := names + IntToStr(attr) + ' ';
  while r = 0 do begin names := names + name + ' '; r := FindNext(name, time, size, attr); end;
  FindClose;
end.)");
  // The 34 is read before the second loop starts, so it belongs to the first match, .hidden: 32 +
  // 2.
  EXPECT_EQ(Str(s->GetVariables(u"names")), "a.txt b.txt 34 .hidden a.txt b.txt sub ");

  // CopyFile replaces its target and refuses a folder that is not there.
  ExpectAll({
      {("CopyFile('" + dir.File("a.txt") + "', '" + dir.File("b.txt") + "')").c_str(), "True"},
      {("CopyFile('" + dir.File("a.txt") + "', '" + dir.File("none/x.txt") + "')").c_str(), "False"},
  });
  EXPECT_EQ(std::filesystem::file_size(dir.File("b.txt")), 3u);

  // The read-only bit takes the write permissions away and gives the owner's back.
  struct stat st;
  EXPECT_EQ(Str(Eval("SetFileAttributes('" + dir.File("a.txt") + "', 1)")), "True");
  ASSERT_EQ(::stat(dir.File("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Str(Eval("SetFileAttributes('" + dir.File("a.txt") + "', 32)")), "True");
  ASSERT_EQ(::stat(dir.File("a.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Str(Eval("SetFileAttributes('" + dir.File("none") + "', 1)")), "False");
}

TEST(GeneralLibrary, ProgramsGetTheirArgumentsAsAList) {
  TempFolder dir;
  // The quoted name is one argument; the ";" is no command separator, only text.
  const std::string line = "touch \"" + dir.File("a b.txt") + "\" " + dir.File("c;rm");
  // WinExecute returns after the program has ended, so the files can be checked at once.
  EXPECT_GT(Eval("WinExecute('" + line + "')").AsInteger(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("a b.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("c;rm")));

  // ShellExecute starts a program in the folder given, without waiting for it.
  EXPECT_EQ(Eval("ShellExecute(0, 'open', '/usr/bin/touch', '\"x y\"', '" + dir.Path() + "', 0)").AsInteger(), 42);
  // Polls for up to 200 * 10 ms, about two seconds, and stops as soon as the file appears.
  for (int i = 0; i < 200 && !std::filesystem::exists(dir.File("x y")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(dir.File("x y")));
}

TEST(GeneralLibrary, RegistryValuesAndDiskSpace) {
  TempFolder dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards saved
  // only tells whether the variable was set at all.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so it shows that a DWORD is read
  // back unsigned.
  auto s = RunScript(R"(
var v, e: String; a, b, f: Variant; ok, none: Boolean;
begin
  RegWriteDWORD($80000001, 'Software\qd4\Test', 'Count', 4000000000);
  v := IntToStr(RegReadDWORD($80000001, 'Software\qd4\Test', 'Count'));
  try RegReadDWORD($80000001, 'Software\qd4\Test', 'None'); except e := ExceptionClassName; end;
  ok := GetDiskFreeSpaceEx(')" +
                     dir.Path() + R"(', a, b, f);
  none := GetDiskFreeSpaceEx('/no/such/folder/qd4', a, a, a);
end.)");
  if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Str(s->GetVariables(u"v")), "4000000000");
  EXPECT_EQ(Str(s->GetVariables(u"e")), "ERegistryException");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/qd4/registry"));
  EXPECT_TRUE(s->GetVariables(u"ok").AsBoolean());
  EXPECT_GT(s->GetVariables(u"b").AsInt64(), 0);
  EXPECT_LE(s->GetVariables(u"a").AsInt64(), s->GetVariables(u"b").AsInt64());
  EXPECT_EQ(s->GetVariables(u"f").VarType(), varInt64);
  EXPECT_FALSE(s->GetVariables(u"none").AsBoolean());
}

}  // namespace
}  // namespace qd4::test
