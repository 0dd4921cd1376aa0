/*
 * Runs short Pascal scripts through RunScript and reads their variables back with GetVariables, to
 * check the file, list, stream, data set, script and version classes that scripts can use. A
 * script usually gathers several results into one string, so a single comparison covers a sequence
 * of steps and their order. Where a script works on objects of the test, a callback given to
 * RunScript adds them under the names the script uses. Those objects are declared before the
 * script result and so outlive it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LibScript.h"
#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/os/VersionInfo.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

// Binary mode keeps CR LF as two bytes on every platform, which the line end check relies on.
std::string Bytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(GeneralLibraryClasses, TextFileWritesReadsAndReportsItsErrors) {
  TempFolder dir;
  const std::string f = dir.File("t.txt");
  // Write leaves the line open, so 'a' and 'b' share the first line. The three errors are provoked
  // in turn: writing to a file opened by Reset, closing it twice, and opening one that does not
  // exist.
  auto s = RunScript(
      "var t: TTextFile; a, b, e1, e2, e3: String; n: Integer;\n"
      "begin\n"
      "  t := TTextFile.Create;\n"
      "  t.AssignFile('" +
      f +
      "');\n"
      "  t.ReWrite; t.Write('a'); t.WriteLn('b'); t.WriteLn('Привет'); t.CloseFile;\n"
      "  t.Reset;\n"
      "  while not t.Eof do begin a := a + '[' + t.ReadLn + ']'; n := n + 1; end;\n"
      "  try t.WriteLn('x'); except e1 := ExceptionClassName + ': ' + ExceptionMessage; end;\n"
      "  t.CloseFile;\n"
      "  try t.CloseFile; except e2 := ExceptionMessage; end;\n"
      "  t.AssignFile('" +
      dir.File("missing.txt") +
      "');\n"
      "  try t.Reset; except e3 := ExceptionClassName + ': ' + ExceptionMessage; end;\n"
      "  t.Free;\n"
      "end.");
  // The six Cyrillic letters take one byte each, as in Windows-1251, where UTF-8 would need two.
  EXPECT_EQ(Bytes(f), "ab\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n") << "ANSI bytes, CR LF";
  EXPECT_EQ(Str(s->GetVariables(u"a")), "[ab][Привет]");
  EXPECT_EQ(s->GetVariables(u"n").AsInteger(), 2);
  EXPECT_EQ(Str(s->GetVariables(u"e1")), "EInOutError: I/O error 105");
  EXPECT_EQ(Str(s->GetVariables(u"e2")), "I/O error 103");
  // Finding the prefix at position 0 is a starts-with test; the text after the code is left open
  // and only printed on failure.
  EXPECT_EQ(Str(s->GetVariables(u"e3")).rfind("EInOutError: I/O error 2: ", 0), 0u) << Str(s->GetVariables(u"e3"));
}

TEST(GeneralLibraryClasses, StringsStreamsAndWords) {
  // The string a is built up from list operations, b and c from the string stream, and d from
  // words written to memory and read back.
  auto s = RunScript(
      "var l: TStringList; ss: TStringStream; m: TMemoryStream; a, b, c, d: String; w, n1, n2, n3: Integer;\n"
      "begin\n"
      "  l := TStringList.Create; l.NameValueSeparator := ':'; l.Add('k:v'); l.Add('x:y');\n"
      "  a := l.NameValueSeparator + l.Values['k'] + l.ValueFromIndex[1];\n"
      "  l.ValueFromIndex[0] := 'new'; a := a + ' ' + l[0];\n"
      "  l.NameValueSeparator := ''; a := a + l.NameValueSeparator; l.Free;\n"
      "  ss := TStringStream.Create('абв'); b := ss.ReadString(2); ss.WriteString('г'); c := ss.DataString; ss.Free;\n"
      "  m := TMemoryStream.Create;\n"
      "  w := $1234; n1 := m.WriteWord(w, 2); w := $ABCD; n2 := m.WriteWord(w, 5);\n"
      "  m.Position := 0; n3 := m.ReadWord(w); d := IntToStr(w) + ' ' + IntToStr(n3);\n"
      "  m.ReadWord(w); d := d + ' ' + IntToStr(w);\n"
      "  n3 := m.ReadWord(w); d := d + ' ' + IntToStr(n3) + ' ' + IntToStr(w);\n"
      "  d := d + ' ' + IntToStr(n1) + IntToStr(n2) + ' ' + IntToStr(m.Size); m.Free;\n"
      "end.");
  // Traced: ':' then 'v' from key k and 'y' from index 1 give ":vy"; the changed first line adds "
  // k:new"; the separator, still ':' after the empty assignment, ends it.
  EXPECT_EQ(Str(s->GetVariables(u"a")), ":vy k:new:") << "an empty separator changes nothing";
  EXPECT_EQ(Str(s->GetVariables(u"b")), "аб");
  // Reading two characters leaves the position at the third, so the write replaces it instead of
  // appending.
  EXPECT_EQ(Str(s->GetVariables(u"c")), "абг");
  // $1234 is 4660, read as 2 bytes, and $ABCD is 43981. The "22" is n1 and n2 side by side: asking
  // for 5 bytes still writes 2, which makes the size 4.
  EXPECT_EQ(Str(s->GetVariables(u"d")), "4660 2 43981 0 0 22 4") << "at the end: 0 read, 0 written back";
}

TEST(GeneralLibraryClasses, DataSetMembersAndDataChange) {
  // The script receives these very objects, so what it posts can be checked natively at the end.
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"id", ftInteger);
  cds.FieldDefs()->Add(u"name", ftString, 10);
  cds.CreateDataSet();
  TDataSource src;
  src.SetDataSet(&cds);
  auto s = RunScript(
      "var a, b, e: String; changes: Integer;\n"
      "procedure Changed(Sender: TObject; Field: TField);\n"
      "begin changes := changes + 1; if Field <> nil then b := b + Field.FieldName; end;\n"
      "begin\n"
      "  d.AppendRecord([1, 'one']); d.AppendRecord([2, 'two']);\n"
      "  src.OnDataChange := @Changed;\n"
      "  a := IntToStr(d.RecordCount) + ' ' + IntToStr(d.RecNo) + ' ' + IntToStr(d.State) + ' ' + "
      "BoolToStr(d.Modified);\n"
      "  d.Edit; d.FN('name').AsString := 'zwei'; a := a + ' ' + IntToStr(d.State) + BoolToStr(d.Modified); d.Post;\n"
      "  if d.FindField('nothere') = nil then a := a + ' nil';\n"
      "  try d.FN('nothere'); except e := ExceptionMessage; end;\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"d", &cds);
        sc.AddObject(u"src", &src);
      });
  // Two records, standing on the second, state 1 (browse), not modified; then "2-1" is state 2
  // (edit) directly followed by -1, the text for True.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "2 2 1 0 2-1 nil");
  EXPECT_EQ(Str(s->GetVariables(u"b")), "name") << "a field change names its field";
  // Only one event added a field name to b, so a count above 1 shows that events with a nil Field
  // arrived as well.
  EXPECT_GT(s->GetVariables(u"changes").AsInteger(), 1);
  EXPECT_NE(Str(s->GetVariables(u"e")).find("nothere"), std::string::npos);
  EXPECT_EQ(VarToStr(cds.FieldByName(u"name")->AsVariant()), u"zwei");
}

TEST(GeneralLibraryClasses, ScriptsAndTheirSymbols) {
  InitLibraries();
  TfsScript inner(nullptr), broken(nullptr);
  // Neither variable is declared in this source; the outer script has to add both before it calls
  // Compile.
  inner.Lines().SetText(u"begin Count2 := Count2 * 7; Greeting := Greeting + '!'; end.");
  // The missing expression after := makes the compilation fail on purpose.
  broken.Lines().SetText(u"begin x := ; end.");
  auto s = RunScript(
      "var a, b, e: String; ok: Boolean; v: TfsCustomVariable;\n"
      "begin\n"
      "  sc.Parent := fsGlobalUnit;\n"
      "  SetVarValue(sc, 'Count2', 'Integer', 5);\n"
      "  SetVarValue(sc, 'Count2', 'Integer', 6);\n"
      "  sc.AddVariable('Greeting', 'String', 'hi');\n"
      "  ok := sc.Compile; sc.Execute;\n"
      "  a := IntToStr(sc.Variables['Count2']) + ' ' + sc.Variables['Greeting'] + ' ' + IntToStr(sc.Count);\n"
      "  sc.Variables['Greeting'] := 'bye'; a := a + ' ' + sc.Variables['Greeting'];\n"
      "  v := sc.Items[1]; b := v.Name; v.Value := 'set'; b := b + '=' + VarToStr(v.Value);\n"
      "  sc.Items[1] := nil; if sc.Items[1] = v then b := b + ' kept';\n"
      "  try sc.Items[99]; except e := ExceptionClassName; end;\n"
      "  if sc.Parent = fsGlobalUnit then b := b + ' parent';\n"
      "  if not bad.Compile then e := e + ' ' + bad.ErrorMsg;\n"
      "  sc.Clear; a := a + ' ' + IntToStr(sc.Count);\n"
      "end.",
      u"PascalScript", [&](TfsScript& x) {
        x.AddObject(u"sc", &inner);
        x.AddObject(u"bad", &broken);
      });
  EXPECT_TRUE(s->GetVariables(u"ok").AsBoolean());
  // The second SetVarValue replaces 5 by 6 without adding an item, hence 6 * 7 = 42 and a count of
  // 2. After Clear the count is 0.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "42 hi! 2 bye 0");
  // Index 1 is Greeting because Count2 sorts before it. Assigning nil to that item leaves it in
  // place, which adds "kept".
  EXPECT_EQ(Str(s->GetVariables(u"b")), "Greeting=set kept parent") << "the items in sorted order";
  const std::string e = Str(s->GetVariables(u"e"));
  // The trailing space is appended only when the broken script fails to compile, so this prefix
  // checks both the exception class for index 99 and that failure.
  EXPECT_EQ(e.rfind("EListError ", 0), 0u) << e;
  EXPECT_GT(e.size(), std::string("EListError ").size()) << "a compile error leaves its message";
}

// A program of the system carries its version; any other file has none.
TEST(GeneralLibraryClasses, VersionInfoOfAFile) {
  TempFolder dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // script opens the file.
  std::ofstream(dir.File("plain.txt")) << "no program";
  auto s = RunScript(
      "var a, b: String; v: TVersionInfo;\n"
      "begin\n"
      "  v := TVersionInfo.Create(ParamStr(0)); a := v.FileVersion; v.Free;\n"
      "  v := TVersionInfo.Create('" +
      dir.File("plain.txt") +
      "'); b := '[' + v.FileVersion + '] ' + ExtractFileName(v.FileName); v.Free;\n"
      "end.");
  // ParamStr(0) names the running test program, so its own version has to equal the build's
  // constant.
  EXPECT_EQ(Str(s->GetVariables(u"a")), QD4_FILE_VERSION);
  // A file without a version gives an empty string rather than an exception, and the object still
  // knows its file name.
  EXPECT_EQ(Str(s->GetVariables(u"b")), "[] plain.txt");
}

}  // namespace
}  // namespace qd4::test
