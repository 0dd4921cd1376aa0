/*
 * Checks host components from scripts: a file copier, a command dataset, a table, a template store
 * and the adapter that turns a script procedure into a report's value event. Scripts bind their
 * procedures to component events and collect what arrives in string variables. C++ then triggers
 * the remaining events by hand and compares the strings. The script has to outlive those calls,
 * because its procedures are what the events run.
 */
#include "scriptlib/host/Zor_RTTIHost.h"

#include <gtest/gtest.h>

#include <fstream>

#include "HeadlessLibTest.h"
#include "LibScript.h"
#include "host/FileTemplateStore.h"
#include "host/qzClientDataSet.h"
#include "host/qzZEVTable.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "report/frxClass.h"
#include "scriptlib/host/Zor_RTTIPacks.h"

namespace qd4::test {
namespace {

class ZorHostComponents : public HeadlessLibTest {};

// Looks up a script procedure by name and throws when the name is absent or stands for something
// else, so a test stops there and does not pass a null pointer on. The result is the script's own
// object and is usable as long as the script lives.
TfsProcVariable* Proc(TfsScript& s, const char16_t* name) {
  auto* p = dynamic_cast<TfsProcVariable*>(s.Find(name));
  if (!p) throw std::runtime_error("no procedure");
  return p;
}

// The copier's progress and errors reach the script procedures bound to them.
TEST_F(ZorHostComponents, FileCopierRunsFromAScript) {
  TempFolder dir;
  // The stream is a temporary, closed at the end of this statement, so all 200000 bytes are in the
  // file before the script copies it.
  std::ofstream(dir.File("src.bin"), std::ios::binary) << std::string(200000, 'x');
  auto s = RunScript(
      "var got, errors: String; c: TqzFileCopy;\n"
      "procedure Progress(Sender: TObject; CentWritten: Integer); begin got := got + IntToStr(CentWritten) + ' '; "
      "end;\n"
      "procedure Failed(Sender: TObject; ErrorMsg: String); begin errors := errors + '[' + ErrorMsg + ']'; end;\n"
      "begin\n"
      "  c := TqzFileCopy.Create(nil);\n"
      "  c.OnCopyProgress := @Progress; c.OnError := @Failed;\n"
      "  c.SourceFile := '" +
      dir.File("src.bin") + "'; c.TargetFile := '" + dir.File("dst.bin") +
      "';\n"
      "  c.ExecCopy;\n"
      "  c.SourceFile := '" +
      dir.File("missing.bin") +
      "';\n"
      "  c.ExecCopy;\n"
      "  c.Free;\n"
      "end.");
  // Three steps of the first copy give 49, 98 and 100. The second copy, whose source does not
  // exist, adds nothing here and reports through OnError alone.
  EXPECT_EQ(Str(s->GetVariables(u"got")), "49 98 100 100 ") << "the copier tells 100 once more at the end";
  EXPECT_NE(Str(s->GetVariables(u"errors")), "");
  // TargetFile is unchanged for the second run, so this also shows that the failed copy left the
  // finished file whole.
  EXPECT_EQ(std::filesystem::file_size(dir.File("dst.bin")), 200000u);
}

// The command procedure takes the text alone; the end of scrolling reaches
// the script for the command dataset and the table alike.
TEST_F(ZorHostComponents, CommandDataSetAndEndOfScroll) {
  auto* ds = new TqzClientDataSet(&Application());
  ds->FieldDefs()->Add(u"n", ftInteger);
  ds->CreateDataSet();
  // Appending leaves the cursor on the last of the three records, so the Next further down runs
  // into the end of the data.
  for (int i = 0; i < 3; ++i) ds->AppendRecord(std::vector<Variant>{Variant(i)});
  auto* table = new TqzZEVTable(&Application());
  auto s = RunScript(
      "var got: String;\n"
      "procedure Cmd(ACommand: String); begin got := got + 'cmd:' + ACommand + ' '; end;\n"
      "procedure Ended(Sender: TObject); begin got := got + 'end:' + TComponent(Sender).ClassName + ' '; end;\n"
      "begin\n"
      "  ds.OnExecCommand := @Cmd; ds.OnEndScroll := @Ended; t.OnEndScroll := @Ended;\n"
      "  ds.ExecCommand('refresh');\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"ds", ds);
        sc.AddObject(u"t", table);
      });
  // Both timers must exist once the script has bound OnEndScroll. An ASSERT ends the test here,
  // before a null pointer is used.
  ASSERT_NE(ds->vScrollTimer(), nullptr);
  ASSERT_NE(table->vScrollTimer(), nullptr);
  ds->Next();
  // The timer's event is raised by hand, so the test need not wait for real time to pass. The
  // table was never opened, so its handler is called directly.
  ds->vScrollTimer()->Timer();
  table->OnEndScroll()(table);
  EXPECT_EQ(Str(s->GetVariables(u"got")), "cmd:refresh end:TqzClientDataSet end:TqzZEVTable ");
}

// Templates reached through the store's collection, by the default property,
// which takes an assignment that changes nothing.
TEST_F(ZorHostComponents, FileTemplatesByIndex) {
  TempFolder dir;
  // The length is given because a plain literal would end at the zero byte. The script's Length of
  // 3 shows that this byte survives the way into a script string.
  std::ofstream(dir.File("report.xls"), std::ios::binary) << std::string("a\0b", 3);
  auto* store = new TFileTemplateStore(&Application());
  // The full path goes in, yet the script reads FileName back as report.xls, without the folder.
  static_cast<TFileTemplate*>(store->Templates()->Add())->SetFileName(U8(dir.File("report.xls")));
  auto s = RunScript(
      "var a, b, e: String;\n"
      "begin\n"
      "  a := IntToStr(Length(store.Templates[0].AsString)) + ' ' + store.Templates.Items[0].FileName;\n"
      "  b := BoolToStr(store.Templates is TOwnedCollection);\n"
      "  try store.Templates[1].AsString; except e := ExceptionClassName; end;\n"
      "  store.Templates[0] := nil; store.Templates.Items[0] := nil;\n"
      "  b := b + ' ' + store.Templates[0].FileName + IntToStr(store.Templates.Count);\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"store", store); });
  EXPECT_EQ(Str(s->GetVariables(u"a")), "3 report.xls");
  // The store still has its one template, with its name, after nil was assigned both through the
  // default property and through Items.
  EXPECT_EQ(Str(s->GetVariables(u"b")), "-1 report.xls1");
  EXPECT_NE(Str(s->GetVariables(u"e")), "");
}

// Value comes back as the procedure left it, unconverted; untouched, it is
// the value the report passed in.
TEST_F(ZorHostComponents, GetValueAdapterHandsValueBack) {
  auto s = RunScript(
      "procedure Give(VarName: String; var Value: Variant); begin if VarName = 'n' then Value := 42; end;\n"
      "begin end.");
  auto* owner = new TComponent(&Application());
  TfsZorGetValueEvent e(owner, Proc(*s, u"Give"));
  // The adapter hands its handler over as std::any. The cast must name the exact event type, or it
  // throws std::bad_any_cast.
  TfrxGetValueEvent ev = std::any_cast<TfrxGetValueEvent>(e.GetMethod());
  Variant v(u"kept");
  // The name is not n, so the procedure leaves Value alone and the string must survive the trip
  // through the script.
  ev(u"other", v);
  EXPECT_EQ(VarToStr(v), u"kept");
  ev(u"n", v);
  EXPECT_EQ(v.AsInteger(), 42);
}

}  // namespace
}  // namespace qd4::test
