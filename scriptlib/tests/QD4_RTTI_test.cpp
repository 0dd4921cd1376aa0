#include "scriptlib/QD4_RTTI.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Jpeg.h"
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

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLibraries();
    SetUIBackend(std::make_unique<THeadlessBackend>());
    Application().Initialize();
  }
  void TearDown() override {
    Application().DestroyComponents();
    Application().Initialize();
    SetUIBackend(nullptr);
  }
};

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

}  // namespace
}  // namespace qd4::test
