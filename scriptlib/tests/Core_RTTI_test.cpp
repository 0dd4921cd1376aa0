/*
 * Runs PascalScript programs against native objects and checks what the scripts read, wrote and
 * bound. The tests build their objects in C++, hand them to RunScript through a setup callback
 * under script names, and read a script variable once the run is over. The returned script is
 * kept, because handlers bound during the run are called later, when the native side raises the
 * event. In the result strings BoolToStr gives -1 for True and 0 for False.
 */
#include "scriptlib/host/Core_RTTI.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "host/DsgnData.h"
#include "host/DsgnForm.h"
#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/ui/AppEvnts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TrayIcon.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

void Define(TClientDataSet& cds) {
  cds.FieldDefs()->Add(u"id", ftInteger);
  cds.FieldDefs()->Add(u"name", ftString, 10);
}

// A memory stream round-trips a packet whatever its position or content; a
// file stream is written at its position.
TEST(CoreClasses, ClientDataSetStreamsFilesAndPackets) {
  TempFolder dir;
  TClientDataSet a, b;
  // Only a gets field definitions; b takes its structure from the packet it loads.
  Define(a);
  // In r, the first -1 says that the second save left m.Size at n1, so a packet replaces what the
  // memory stream held, the garbage included. The second -1 says that the file stream grew to 2 +
  // n1 bytes, since the two bytes written first stay. Then come 0 and 1 records around
  // EmptyDataSet and the load from file, 2 after AppendData, 1 after Data is assigned, and a last
  // 0 because assigning Null closes b.
  auto s = RunScript(
      "var m: TMemoryStream; f: TFileStream; r: String; n1, n2: Integer;\n"
      "begin\n"
      "  a.CreateDataSet; a.Append; a.FieldByName('id').AsInteger := 1; a.FieldByName('name').AsString := 'one'; "
      "a.Post;\n"
      "  m := TMemoryStream.Create; m.Write('garbage', 7);\n"
      "  a.SaveToStream(m); n1 := m.Size;\n"
      "  b.LoadFromStream(m); r := IntToStr(b.RecordCount) + b.FieldByName('name').AsString;\n"
      "  a.SaveToStream(m); r := r + ' ' + BoolToStr(m.Size = n1);\n"
      "  f := TFileStream.Create('" +
          dir.File("p.cds") +
          "', fmCreate);\n"
          "  f.Write('ab', 2); a.SaveToStream(f); n2 := f.Size; f.Free;\n"
          "  r := r + ' ' + BoolToStr(n2 = n1 + 2);\n"
          "  a.SaveToFile('" +
          dir.File("a.cds") +
          "'); b.EmptyDataSet; r := r + ' ' + IntToStr(b.RecordCount);\n"
          "  b.LoadFromFile('" +
          dir.File("a.cds") +
          "'); r := r + IntToStr(b.RecordCount);\n"
          "  b.AppendData(a.Data, True); r := r + ' ' + IntToStr(b.RecordCount);\n"
          "  b.Data := a.Data; r := r + IntToStr(b.RecordCount);\n"
          "  b.Data := Null; r := r + ' ' + BoolToStr(b.Active);\n"
          "  m.Free;\n"
          "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"a", &a);
        sc.AddObject(u"b", &b);
      });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "1one -1 -1 01 21 0");
}

TEST(CoreClasses, ModulesFormsAndTheCommandLine) {
  TDesignData module;
  module.SetParamCommand(u"GET");
  TMemoryStream stream;
  auto* form = new TDesignForm(nullptr);
  // The form is given the address of this variable and writes Params through it, so it has to stay
  // alive while the form can be written to.
  Variant callers = UnicodeString(u"opened");
  form->SetFormParams(&callers);
  auto s = RunScript(
      "var r: String;\n"
      "begin\n"
      "  r := m.ParamCommand + ' ' + BoolToStr(m.ParamStream = nil);\n"
      "  m.ParamStream := st; r := r + ' ' + BoolToStr(m.ParamStream = st);\n"
      "  f.Params := 'answer'; r := r + ' ' + f.Params;\n"
      "  f.DisableAero := True; r := r + ' ' + BoolToStr(f.DisableAero);\n"
      "  r := r + ' ' + BoolToStr(ParamStr(ParamCount) <> '') + BoolToStr(ParamStr(ParamCount + 1) = '') + "
      "BoolToStr(ParamStr(0) <> '');\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"m", &module);
        sc.AddObject(u"f", form);
        sc.AddVariable(u"st", u"TStream", fsObjectToValue(&stream));
      });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "GET -1 -1 opened -1 -1-1-1") << "Params reads the opening value";
  EXPECT_EQ(module.ParamStream(), &stream);
  EXPECT_EQ(VarToStr(callers), u"answer") << "the write went to the opener's variable";
  EXPECT_TRUE(form->DisableAero);
  form->ClearParamsRef();
  delete form;
}

TEST(CoreClasses, DataModuleEventsReachScripts) {
  TDataModule dm;
  auto r = RunScript(
      "var n: Integer;\nprocedure Made(Sender: TObject); begin n := n + 1; end;\n"
      "begin dm.OnDestroy := @Made; dm.OnCreate := @Made; end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"dm", &dm); });
  // Binding both events calls neither handler; this one DoCreate takes n from 0 to 1 and does not
  // raise OnDestroy.
  dm.DoCreate();
  EXPECT_EQ(r->GetVariables(u"n").AsInteger(), 1);
}

// The tray icon's double click and the application's minimizing reach the
// script; a client dataset opens on its provider from a script.
TEST(CoreClasses, TrayIconApplicationEventsAndProvider) {
  TComponent owner;
  auto* tray = new TTrayIcon(&owner);
  auto* events = new TApplicationEvents(&owner);
  auto* source = new TClientDataSet(&owner);
  source->FieldDefs()->Add(u"N", ftInteger);
  source->CreateDataSet();
  source->AppendRecord(std::vector<Variant>{Variant(7)});
  auto* provider = new TDataSetProvider(&owner);
  // The script's ProviderName has to match this name; cds and the provider share an owner.
  provider->SetName(u"Provider1");
  provider->SetDataSet(source);
  auto* cds = new TClientDataSet(&owner);
  auto r = RunScript(
      "var got: String;\n"
      "procedure Dbl(Sender: TObject); begin got := got + 'dbl '; end;\n"
      "procedure Min(Sender: TObject); begin got := got + 'min '; end;\n"
      "begin\n"
      "  tray.OnDblClick := @Dbl; events.OnMinimize := @Min;\n"
      "  cds.ProviderName := 'Provider1'; cds.Open;\n"
      "  got := got + IntToStr(cds.FieldByName('N').AsInteger) + ' ' + BoolToStr(provider is TDataSetProvider) + ' ';\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"tray", tray);
        sc.AddObject(u"events", events);
        sc.AddObject(u"cds", cds);
        sc.AddObject(u"provider", provider);
      });
  // The script body has already put '7 -1 ' into got, so the handlers' words follow it in the
  // order the events are raised here.
  tray->DblClick();
  Application().Minimize();
  // Undoes the minimizing of the application object, which is not local to this test; it adds
  // nothing to got.
  Application().Restore();
  EXPECT_EQ(Str(r->GetVariables(u"got")), "7 -1 dbl min ");
}

}  // namespace
}  // namespace qd4::test
