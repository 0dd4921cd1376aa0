#include <memory>

#include "UITestEnv.h"
#include "platform/classes/tests/TempDir.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/Picture.h"

namespace qd4 {
namespace {

using namespace metafile;

// The same calls on any canvas: tools changing between them, every kind of call.
void Scene(TCanvas& c, TBitmap& stamp) {
  c.Brush()->SetColor(clYellow);
  c.FillRect({0, 0, 30, 20});
  c.Pen()->SetColor(clRed);
  c.Pen()->SetWidth(2);
  c.MoveTo(1, 1);
  c.LineTo(28, 18);
  c.Brush()->SetColor(clBlue);
  c.Rectangle(3, 3, 12, 9);
  c.Ellipse(14, 2, 26, 12);
  c.RoundRect(2, 10, 14, 19, 4, 4);
  c.Pen()->SetWidth(1);
  c.Polygon({{16, 14}, {24, 14}, {20, 19}});
  c.Polyline({{0, 19}, {10, 15}, {29, 19}});
  c.Brush()->SetStyle(bsClear);
  c.Font()->SetColor(clGreen);
  c.TextOut(4, 4, u"ab");
  c.TextRect({20, 0, 30, 6}, 20, 0, u"xyz");
  c.Brush()->SetColor(clLime);
  c.FrameRect({0, 0, 30, 20});
  c.SetPixels(29, 0, clFuchsia);
  c.Draw(25, 15, &stamp);
}

class MetafileTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    Stamp.SetSize(3, 2);
    Stamp.Canvas()->Brush()->SetColor(clNavy);
    Stamp.Canvas()->FillRect({0, 0, 3, 2});
  }
  TRaster Direct() {
    TBitmap b;
    b.SetSize(30, 20);
    Scene(*b.Canvas(), Stamp);
    return b.Raster();
  }
  TBitmap Stamp;
};

TEST_F(MetafileTest, PlaysBackWhatWasDrawn) {
  TMetafile m;
  {
    TMetafileCanvas c(&m, 0);
    Scene(c, Stamp);
    EXPECT_EQ(c.Pixels(29, 0), -1) << "a metafile canvas has no pixels to read";
    EXPECT_EQ(c.PenPos().X, 4 + c.TextWidth(u"ab")) << "text moves the pen as on a raster";
  }
  EXPECT_EQ(m.Width(), 30);
  EXPECT_EQ(m.Height(), 20);
  TRaster played;
  m.GetRaster(played);
  EXPECT_TRUE(played == Direct());

  // Played onto a canvas whose tools differ: the same pixels, and its tools stay.
  TBitmap target;
  target.SetSize(30, 20);
  target.Canvas()->Pen()->SetColor(clAqua);
  target.Canvas()->Brush()->SetStyle(bsCross);
  target.Canvas()->Font()->SetName(u"Courier New");
  target.Canvas()->Draw(0, 0, &m);
  EXPECT_TRUE(target.Raster() == Direct());
  EXPECT_EQ(target.Canvas()->Pen()->Color(), clAqua);
  EXPECT_EQ(target.Canvas()->Brush()->Style(), bsCross);
  EXPECT_EQ(target.Canvas()->Font()->Name(), u"Courier New");
}

TEST_F(MetafileTest, PlaysIntoARectangleMovedAndScaled) {
  TMetafile m;
  {
    TMetafileCanvas c(&m);
    c.Brush()->SetColor(clRed);
    c.FillRect({0, 0, 5, 5});
  }
  m.SetWidth(10);
  m.SetHeight(10);
  TBitmap b;
  b.SetSize(40, 40);
  b.Canvas()->StretchDraw({10, 10, 30, 30}, &m);
  EXPECT_EQ(b.Canvas()->Pixels(10, 10), clRed);
  EXPECT_EQ(b.Canvas()->Pixels(19, 19), clRed);
  EXPECT_EQ(b.Canvas()->Pixels(20, 20), clWhite);
  EXPECT_EQ(b.Canvas()->Pixels(9, 9), clWhite);
  // The frame set back to 0: the extent of the drawing again.
  m.SetWidth(0);
  EXPECT_EQ(m.Width(), 5);
}

TEST_F(MetafileTest, SavedAndLoadedByStreamFileAndPicture) {
  TMetafile m;
  {
    TMetafileCanvas c(&m);
    Scene(c, Stamp);
  }
  m.SetHeight(25);
  TMemoryStream s;
  m.SaveToStream(s);
  s.SetPosition(0);
  TMetafile back;
  back.LoadFromStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(back.Records().size(), m.Records().size());
  EXPECT_EQ(back.Width(), 30);
  EXPECT_EQ(back.Height(), 25);
  TRaster a, b;
  m.GetRaster(a);
  back.GetRaster(b);
  EXPECT_TRUE(a == b);

  TempDir dir;
  const UnicodeString file = dir.File(u"scene.qmf");
  m.SaveToFile(file);
  TPicture pic;
  pic.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TMetafile*>(pic.Graphic()), nullptr);
  EXPECT_EQ(pic.Width(), 30);
  // By its first bytes, whatever the name.
  s.SetPosition(0);
  TPicture bytes;
  bytes.LoadFromStream(s);
  EXPECT_NE(dynamic_cast<TMetafile*>(bytes.Graphic()), nullptr);
}

// A file of one record put together by hand.
std::vector<uint8_t> OneRecord(uint16_t kind, std::vector<int32_t> ints, int32_t extraPayload = 0) {
  TMemoryStream s;
  TMetaContent c;
  c.Records.push_back({TMetaRecordKind(kind), std::move(ints), u"", nullptr});
  Write(c, s);
  std::vector<uint8_t> b(size_t(s.Size()));
  s.SetPosition(0);
  s.ReadBuffer(b.data(), int64_t(b.size()));
  if (extraPayload) {
    uint32_t size = b[24] | (b[25] << 8);
    size += uint32_t(extraPayload);
    b[24] = uint8_t(size);
    b[25] = uint8_t(size >> 8);
    b.resize(b.size() + size_t(std::max(0, extraPayload)));
  }
  return b;
}

TEST_F(MetafileTest, DamagedDataIsRefusedAndChangesNothing) {
  TMetafile m;
  {
    TMetafileCanvas c(&m);
    c.Rectangle(0, 0, 7, 7);
  }
  const size_t before = m.Records().size();
  auto load = [&](std::vector<uint8_t> b) {
    TMemoryStream s;
    s.WriteBuffer(b.data(), int64_t(b.size()));
    s.SetPosition(0);
    m.LoadFromStream(s);
  };
  std::vector<uint8_t> good = OneRecord(rkRectangle, {0, 0, 3, 3});
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> badSignature = good;
  badSignature[0] = 'X';
  const std::vector<std::vector<uint8_t>> damaged = {
      cut,
      badSignature,
      OneRecord(rkRectangle, {0, 0, 3}),         // too few integers for its kind
      OneRecord(rkPolygon, {0, 0, 3}),           // an odd point list
      OneRecord(rkRectangle, {0, 0, 3, 3}, 4),   // a payload longer than its contents
      OneRecord(rkRectangle, {0, 0, 3, 3}, -4),  // shorter
  };
  for (const auto& b : damaged) {
    EXPECT_THROW(load(b), EInvalidGraphic);
    EXPECT_EQ(m.Records().size(), before);
    EXPECT_EQ(m.Width(), 7);
  }
  // A record of a later version is skipped by its size.
  load(OneRecord(99, {1, 2, 3}));
  EXPECT_TRUE(m.Records().empty());
  load(good);
  EXPECT_EQ(m.Width(), 3);
}

TEST_F(MetafileTest, CanvasAndMetafileOutliveEachOther) {
  auto m = std::make_unique<TMetafile>();
  TMetafileCanvas first(m.get());
  first.Rectangle(0, 0, 4, 4);
  // A second recording takes the metafile over and starts it afresh.
  TMetafileCanvas second(m.get());
  EXPECT_EQ(first.Metafile(), nullptr);
  EXPECT_TRUE(m->Records().empty());
  first.Rectangle(0, 0, 9, 9);
  EXPECT_TRUE(m->Records().empty());
  second.Ellipse(0, 0, 6, 6);
  // Played onto its own recording canvas: the drawing it had, once more (the
  // tools are those recorded already).
  const size_t n = m->Records().size();
  second.Draw(0, 0, m.get());
  ASSERT_EQ(m->Records().size(), n + 1);
  EXPECT_EQ(m->Records().back().Kind, rkEllipse);
  m.reset();
  EXPECT_EQ(second.Metafile(), nullptr);
  second.Rectangle(1, 1, 2, 2);  // nothing to record into, and no harm
  EXPECT_THROW(TMetafileCanvas(nullptr), EInvalidPointer);
}

}  // namespace
}  // namespace qd4
