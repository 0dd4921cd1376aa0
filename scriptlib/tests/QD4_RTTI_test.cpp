#include "scriptlib/host/QD4_RTTI.h"

#include <gtest/gtest.h>

#include "HeadlessLibTest.h"
#include "LibScript.h"
#include "host/CData.h"
#include "host/DsgnForm.h"
#include "host/HostMessageBox.h"
#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Jpeg.h"
#include "platform/uipack/cxMisc.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

TEST(HostFunctions, CloseDataClosesWhatTheModuleOwnsDirectly) {
  InitLibraries();
  TDataModule dm;
  auto* own = new TClientDataSet(&dm);
  auto* deeper = new TClientDataSet(own);
  for (TClientDataSet* d : {own, deeper}) {
    d->FieldDefs()->Add(u"n", ftInteger);
    d->CreateDataSet();
  }
  RunScript("begin Close_Data(dm); end.", u"PascalScript", [&](TfsScript& s) { s.AddObject(u"dm", &dm); });
  EXPECT_FALSE(own->Active());
  EXPECT_TRUE(deeper->Active());
}

struct TBoxRecorder : THostBoxHandler {
  TBoxRecorder() : Old(SetHostBoxHandler(this)) {}
  ~TBoxRecorder() override { SetHostBoxHandler(Old); }
  void ShowBox(const UnicodeString& Text, const UnicodeString&, THostBoxIcon) override {
    Texts.push_back(UnicodeToUtf8(Text));
  }
  std::vector<std::string> Texts;
  THostBoxHandler* Old;
};

// The dataset helpers reached from a script: a good definition opens the
// dataset and takes a record from a script array; a bad type letter answers
// false before anything goes to the server (no host is running here).
TEST(HostFunctions, ClientDatasetHelpers) {
  InitLibraries();
  TBoxRecorder boxes;
  TClientDataSet cds;
  auto s = RunScript(
      "var ok: Boolean;\n"
      "begin\n"
      "  Init_Data_CDS(cds, 'id,I;name,C,10');\n"
      "  Add_Data_CDS(cds, [7, 'seven']);\n"
      "  ok := Get_Data_WP(1, 'cmd', cds, 'id,I;x,Q', [1]);\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"cds", &cds); });
  EXPECT_FALSE(s->GetVariables(u"ok").AsBoolean());
  EXPECT_FALSE(cds.Active());
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0], "Не указан тип данных x");

  s = RunScript("begin Init_Data_CDS(cds, 'id,I;name,C,10'); Add_Data_CDS(cds, [7, 'seven']); end.", u"PascalScript",
                [&](TfsScript& sc) { sc.AddObject(u"cds", &cds); });
  ASSERT_TRUE(cds.Active());
  EXPECT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.FieldByName(u"id")->AsInteger(), 7);
  EXPECT_EQ(cds.FieldByName(u"name")->AsString(), u"seven");

  // An object argument of the wrong class is a script error.
  TStringList notADataset;
  EXPECT_ANY_THROW(RunScript("begin Init_Data_CDS(TClientDataSet(sl), 'id,I'); end.", u"PascalScript",
                             [&](TfsScript& sc) { sc.AddObject(u"sl", &notADataset); }));
}

class Snapshots : public HeadlessLibTest {};

// The client area as a JPEG at the stream's position; a minimised window
// (no client area to copy) leaves the stream as it was.
TEST_F(Snapshots, ClientAreaAsJpeg) {
  auto* f = new TForm(&Application());
  f->SetClientWidth(40);
  f->SetClientHeight(30);
  f->SetColor(clWhite);
  auto* p = new TPanel(f);
  p->SetParent(f);
  p->SetBounds(0, 0, 20, 30);
  p->SetColor(clBlack);
  f->Show();
  TMemoryStream m;
  m.Write("xy", 2);
  const std::string h = std::to_string(f->Handle());
  auto snap = [&](const std::string& window) {
    RunScript("begin TakeSnapshot(" + window + ", m); end.", u"PascalScript",
              [&](TfsScript& sc) { sc.AddObject(u"m", &m); });
  };
  snap(h);
  const auto* bytes = static_cast<const uint8_t*>(m.Memory());
  ASSERT_GT(m.Size(), 4);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0xD8) << "a JPEG after what the stream held";
  const TRaster r = jpeg::Decode(bytes + 2, size_t(m.Size() - 2));
  EXPECT_EQ(r.Width(), 40);
  EXPECT_EQ(r.Height(), 30);
  EXPECT_LT(r.Pixel(5, 5) & 0xFF, 0x40) << "the panel's black";
  EXPECT_GT(r.Pixel(35, 5) & 0xFF, 0xC0) << "the form's white";
  const int64_t one = m.Size();
  snap("0");
  EXPECT_EQ(m.Size(), one + (one - 2)) << "window 0: the active form, the same picture again";

  f->SetWindowState(wsMinimized);
  snap(h);
  EXPECT_EQ(m.Size(), one + (one - 2));
}

class Tabs : public Snapshots {
 protected:
  void SetUp() override {
    Snapshots::SetUp();
    MainFrm = Application().CreateForm<TMainFrm>();
  }
  void TearDown() override {
    MainFrm = nullptr;
    Snapshots::TearDown();
  }
};

// A form added as a tab is found again; its caption and hint change through
// the tab, and image -1 falls back to the form's own.
TEST_F(Tabs, AddFindAndRename) {
  auto* f = new TDesignForm(MainFrm);
  f->SetCaption(u"Orders");
  f->SetFormImageIndex(4);
  auto* other = new TDesignForm(MainFrm);
  auto s = RunScript(
      "var found, none: Variant;\n"
      "begin\n"
      "  MDITabSetAddTab(f, '', 'the hint', 2);\n"
      "  found := GetTabForForm(f);\n"
      "  none := GetTabForForm(other);\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"f", f);
        sc.AddObject(u"other", other);
      });
  TcxTabSheet* tab = MainFrm->GetTabForForm(f);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(s->GetVariables(u"found").AsInteger(), fsObjectToValue(tab).AsInteger());
  EXPECT_EQ(s->GetVariables(u"none").AsInteger(), 0);
  EXPECT_EQ(tab->Caption(), u"Orders");
  EXPECT_EQ(tab->Hint(), u"the hint");
  EXPECT_EQ(tab->ImageIndex, 2);
  EXPECT_EQ(f->Parent(), tab);

  RunScript("begin MDITabSetTabCaption(f, 'Renamed'); MDITabSetTabCaption(other, 'x'); end.", u"PascalScript",
            [&](TfsScript& sc) {
              sc.AddObject(u"f", f);
              sc.AddObject(u"other", other);
            });
  EXPECT_EQ(tab->Caption(), u"Renamed");
  EXPECT_EQ(tab->Hint(), u"");
  EXPECT_EQ(tab->ImageIndex, 4);
  EXPECT_EQ(MainFrm->pcForm->PageCount(), 1);
}

// Without the main window the tab functions are script errors, not crashes.
TEST_F(Snapshots, TabsNeedTheMainWindow) {
  auto* f = new TForm(&Application());
  EXPECT_ANY_THROW(
      RunScript("begin MDITabSetAddTab(f); end.", u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"f", f); }));
}

}  // namespace
}  // namespace qd4::test
