// A short tour of the platform layer: what `make run` shows until the host exists.
// Prints plain text and exits 0; any failure prints its message and exits 1.
#include <iostream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

using namespace qd4;

namespace {

void Say(const UnicodeString& s) { std::cout << UnicodeToUtf8(s) << "\n"; }

void Heading(const char* title) { std::cout << "\n== " << title << "\n"; }

void TextAndCodePages() {
  Heading("text and code pages");
  UnicodeString s = U8("Информационная база");
  AnsiString ansi = UnicodeToAnsi(s);
  Say(Format(U8("%s: %d UTF-16 units, %d bytes in code page %d"),
             {s, static_cast<int>(s.size()), static_cast<int>(ansi.size()), static_cast<int>(GetAnsiCodePage())}));
  Say(U8("upper case: ") + AnsiUpperCase(s));
  Say(U8("\"ёж\" vs \"ЁЖ\" ignoring case: ") + (AnsiSameText(U8("ёж"), U8("ЁЖ")) ? U8("same") : U8("different")));
  AnsiString all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Say(U8("all 256 bytes survive ANSI -> UTF-16 -> ANSI: ") +
      (UnicodeToAnsi(AnsiToUnicode(all)) == all ? U8("yes") : U8("NO")));
}

void FormatsAndDates() {
  Heading("formats and dates (Russian settings)");
  TDateTime when = EncodeDateTime(2024, 2, 29, 13, 5, 9, 0);
  Say(U8("FormatFloat(\"#,##0.00\", 1234567.891) = ") + FormatFloat(u"#,##0.00", 1234567.891L));
  Say(U8("FloatToStr(2.5) = ") + FloatToStr(2.5L));
  Say(U8("DateTimeToStr = ") + DateTimeToStr(when));
  Say(U8("FormatDateTime(\"d mmmm yyyy, dddd\") = ") + FormatDateTime(u"d mmmm yyyy, dddd", when));
  Say(Format(u"Format(\"%%5.1f|%%-4d|%%x\") = %5.1f|%-4d|%x", {3.14159, 42, 255}));
  try {
    StrToInt(u"12a");
  } catch (const EConvertError& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
}

void Variants() {
  Heading("variants");
  Variant a = 7, b = UnicodeString(u"35"), c = 2.5;
  Say(u"7 + '35' = " + VarToStr(a + b));
  Say(u"7 * 2.5 = " + VarToStr(a * c) + u" (" + VarTypeAsText(VarType(a * c)) + u")");
  try {
    Variant bad = UnicodeString(u"abc");
    VarToStr(a + bad);
  } catch (const Exception& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
}

void StringList() {
  Heading("string list");
  TStringList list;
  list.SetCommaText(U8("груша,\"яблоко красное\",Арбуз,банан"));
  list.SetSorted(true);
  Say(u"sorted: " + list.CommaText());
  list.SetDuplicates(dupError);
  try {
    list.Add(U8("БАНАН"));
  } catch (const EStringListError& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
  TStringList pairs;
  pairs.Add(u"host=localhost");
  pairs.Add(u"port=8080");
  Say(u"Values[port] = " + pairs.Values(u"PORT"));
}

void IniFile(const UnicodeString& dir) {
  Heading("ini file");
  UnicodeString name = dir + u"demo.ini";
  {
    TIniFile ini(name);
    ini.WriteString(U8("Сервер"), u"Host", u"localhost");
    ini.WriteInteger(U8("Сервер"), u"Port", 8080);
    ini.WriteBool(U8("Сервер"), u"Secure", true);
    ini.WriteDate(U8("Сервер"), u"Since", EncodeDate(2024, 2, 29));
  }
  TMemIniFile back(name);
  Say(Format(U8("read back by a second instance: Host=%s Port=%d Secure=%s Since=%s"),
             {back.ReadString(U8("СЕРВЕР"), u"host", u"?"), back.ReadInteger(U8("Сервер"), u"port", 0),
              back.ReadBool(U8("Сервер"), u"secure", false) ? u"true" : u"false",
              DateToStr(back.ReadDate(U8("Сервер"), u"since", 0))}));
  TStringList lines;
  lines.LoadFromFile(name);
  Say(Format(u"the file holds %d lines, %d bytes", {lines.Count(), static_cast<int64_t>(FileSize(name))}));
  DeleteFile(name);
}

void Streams(const UnicodeString& dir) {
  Heading("streams");
  TMemoryStream mem;
  TStringStream text(Utf8ToAnsi("строка в коде 1251"));
  mem.CopyFrom(text, 0);
  mem.SetPosition(100);
  mem.WriteBuffer("!", 1);
  Say(Format(u"memory stream: %d bytes after writing past the end", {mem.Size()}));
  UnicodeString name = dir + u"demo.bin";
  mem.SaveToFile(name);
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    AnsiString head(6, '\0');
    f.ReadBuffer(head.data(), 6);
    Say(u"file stream starts with: " + AnsiToUnicode(head));
    try {
      TFileStream writer(name, fmOpenWrite | fmShareDenyNone);
    } catch (const EFOpenError& e) {
      Say(e.ClassName() + u" while another stream denies writing");
    }
    f.Seek(0, soEnd);
    char c;
    try {
      f.ReadBuffer(&c, 1);
    } catch (const EReadError& e) {
      Say(e.ClassName() + u" at the end: " + e.Message());
    }
  }
  DeleteFile(name);
}

}  // namespace

int main() {
  try {
    UnicodeString dir = GetPrivateTempDir();
    Say(U8("qd4 platform layer tour"));
    TextAndCodePages();
    FormatsAndDates();
    Variants();
    StringList();
    IniFile(dir);
    Streams(dir);
    return 0;
  } catch (const Exception& e) {
    std::cerr << UnicodeToUtf8(e.ClassName()) << ": " << e.what() << "\n";
    return 1;
  }
}
