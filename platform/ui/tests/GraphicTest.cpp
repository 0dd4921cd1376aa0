/*
 * Checks how bitmaps, JPEG images and pictures are read and written, and that bad data is refused
 * with EInvalidGraphic. Hand-built BMP bytes go straight to bmp::Decode and the resulting raster
 * is compared pixel by pixel. The other tests draw on a TBitmap, save it to a stream or file, load
 * it into a second object and compare the two. A memory stream must be set back to position 0
 * between writing and loading.
 */
#include <cstdlib>
#include <cstring>

#include "UITestEnv.h"
#include "platform/classes/tests/TempDir.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/BmpFormat.h"
#include "platform/ui/Jpeg.h"
#include "platform/ui/Picture.h"

namespace qd4 {
namespace {

// A BMP file built by hand: headers, palette and rows as given.
struct TBmpBuilder {
  std::vector<uint8_t> B;
  // Low byte first, as BMP files are little-endian: 0x1234 becomes 34 12.
  void U16(uint32_t v) {
    B.push_back(uint8_t(v));
    B.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // File header and a 40-byte info header; the data offset counts the palette and masks.
  TBmpBuilder(int32_t w, int32_t h, int bpp, uint32_t compression, int paletteEntries, int masks = 0) {
    B = {'B', 'M'};
    U32(0);
    U32(0);
    // Offset of the first row: 54 bytes of headers, then 4 for each palette entry and mask. Two
    // entries give 62, three masks give 66. The caller must add exactly that many, in that order,
    // before the rows.
    U32(uint32_t(14 + 40 + paletteEntries * 4 + masks * 4));
    U32(40);
    U32(uint32_t(w));
    // The cast keeps the bit pattern of a negative height, which marks rows stored top down.
    U32(uint32_t(h));
    U16(1);
    U16(uint32_t(bpp));
    U32(compression);
    U32(0);
    U32(0);
    U32(0);
    U32(uint32_t(paletteEntries));
    U32(0);
  }
  // Palette entries are stored blue first, with a zero fourth byte.
  void Colour(uint8_t r, uint8_t g, uint8_t b) {
    B.push_back(b);
    B.push_back(g);
    B.push_back(r);
    B.push_back(0);
  }
  void Bytes(std::initializer_list<uint8_t> v) { B.insert(B.end(), v); }
  TRaster Decode() const { return bmp::Decode(B.data(), B.size()); }
};

// Turns a colour constant into the raster's own pixel layout, so that the two can be compared.
uint32_t Px(TColor c) { return ColorToPixel(c); }

class GraphicTest : public UITest {};

TEST_F(GraphicTest, BmpDepthsAndLayoutsDecode) {
  {  // 1 bit, two rows bottom up, a two-entry palette
    TBmpBuilder b(3, 2, 1, bmp::kRGB, 2);
    b.Colour(0, 0, 0);
    b.Colour(255, 255, 255);
    // The first row in the file is the bottom one, y = 1: bits 101 give white, black, white. Then
    // 010 gives y = 0. Three zero bytes pad each row to four.
    b.Bytes({0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0});
    TRaster r = b.Decode();
    EXPECT_EQ(r.Pixel(0, 1), Px(clWhite));
    EXPECT_EQ(r.Pixel(1, 1), Px(clBlack));
    EXPECT_EQ(r.Pixel(2, 1), Px(clWhite));
    EXPECT_EQ(r.Pixel(1, 0), Px(clWhite));
  }
  {  // 4 bits
    TBmpBuilder b(2, 1, 4, bmp::kRGB, 3);
    b.Colour(0, 0, 0);
    b.Colour(255, 0, 0);
    b.Colour(0, 0, 255);
    // The high half of the byte is the left pixel: 2 is blue, 1 is red.
    b.Bytes({0x21, 0, 0, 0});
    TRaster r = b.Decode();
    EXPECT_EQ(r.Pixel(0, 0), Px(clBlue));
    EXPECT_EQ(r.Pixel(1, 0), Px(clRed));
  }
  {  // 8 bits, run-length coded: a run of 3, an absolute run of 3, end of line, a run, end of bitmap
    TBmpBuilder b(5, 2, 8, bmp::kRLE8, 3);
    b.Colour(0, 0, 0);
    b.Colour(0, 255, 0);
    b.Colour(255, 255, 0);
    // 3,1 writes three pixels of index 1. 0,3 copies 2,1,2 literally and needs a pad byte to stay
    // even. That makes six pixels in a row of five, so the last falls past the edge and must not
    // spoil the next row. 0,0 ends the line, 5,2 fills y = 0, and 0,1 ends the bitmap.
    b.Bytes({3, 1, 0, 3, 2, 1, 2, 0, 0, 0, 5, 2, 0, 1});
    TRaster r = b.Decode();
    EXPECT_EQ(r.Pixel(0, 1), Px(clLime));
    EXPECT_EQ(r.Pixel(3, 1), Px(clYellow));
    EXPECT_EQ(r.Pixel(4, 1), Px(clLime));
    EXPECT_EQ(r.Pixel(4, 0), Px(clYellow));
  }
  {  // 16 bits, the default 5-5-5 layout
    TBmpBuilder b(2, 1, 16, bmp::kRGB, 0);
    // Low byte first, these are 0x7C00, the top five bits in use for red, and 0x001F, the low five
    // for blue. A full 31 must widen to 255 to equal the plain colours.
    b.Bytes({0x00, 0x7C, 0x1F, 0x00});
    TRaster r = b.Decode();
    EXPECT_EQ(r.Pixel(0, 0), Px(clRed));
    EXPECT_EQ(r.Pixel(1, 0), Px(clBlue));
  }
  {  // 32 bits with masks and alpha, top down
    TBmpBuilder b(1, -2, 32, bmp::kBitFields, 0, 3);
    b.U32(0x000000FF);  // red in the low byte
    b.U32(0x0000FF00);
    b.U32(0x00FF0000);
    b.Bytes({0xFF, 0, 0, 0x80, 0, 0, 0xFF, 0x40});
    TRaster r = b.Decode();
    // The mask drops the top byte, so only the colour is compared and not the alpha.
    EXPECT_EQ(r.Pixel(0, 0) & 0xFFFFFF, Px(clRed) & 0xFFFFFF);
    EXPECT_EQ(r.Pixel(0, 1) & 0xFFFFFF, Px(clBlue) & 0xFFFFFF);
  }
}

TEST_F(GraphicTest, DamagedBmpsAreRefused) {
  TBmpBuilder good(2, 2, 24, bmp::kRGB, 0);
  // Two pixels take 6 bytes and 2 of padding, so each row is 8 bytes and the file 70.
  good.Bytes({1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0});
  // The untouched file must decode first; only then does each refusal below come from its one
  // change.
  EXPECT_NO_THROW(good.Decode());
  auto broken = [&](auto&& change) {
    // Works on a copy, so damage does not add up from one case to the next.
    TBmpBuilder b = good;
    change(b.B);
    EXPECT_THROW(b.Decode(), EInvalidGraphic);
  };
  broken([](std::vector<uint8_t>& v) { v.resize(v.size() - 1); });  // a short last row
  broken([](std::vector<uint8_t>& v) { v[0] = 'X'; });              // no signature
  // The data offset becomes 65535, far beyond the 70 bytes there are.
  broken([](std::vector<uint8_t>& v) {
    v[10] = 0xFF;
    v[11] = 0xFF;
  });                                                   // data past the end
  broken([](std::vector<uint8_t>& v) { v[14] = 41; });  // an unknown header
  broken([](std::vector<uint8_t>& v) { v[28] = 7; });   // 7 bits per pixel
  broken([](std::vector<uint8_t>& v) { v[30] = 9; });   // an unknown compression
  // The width becomes 2147483647. A row would need over 6 billion bytes, a size that does not fit
  // in 32 bits.
  broken([](std::vector<uint8_t>& v) {
    v[18] = 0xFF;
    v[19] = 0xFF;
    v[20] = 0xFF;
    v[21] = 0x7F;
  });  // too wide
  // Cuts the file inside the info header, which starts at byte 14.
  broken([](std::vector<uint8_t>& v) { v.resize(20); });
  TBitmap bmp;
  bmp.SetSize(5, 5);
  TMemoryStream junk;
  junk.WriteBuffer("BMjunk", 6);
  junk.SetPosition(0);
  EXPECT_THROW(bmp.LoadFromStream(junk), EInvalidGraphic);
  EXPECT_EQ(bmp.Width(), 5);  // unchanged by the failed load
}

TEST_F(GraphicTest, BitmapsRoundTripAt24And32Bits) {
  for (TPixelFormat pf : {pf24bit, pf32bit}) {
    TBitmap a;
    a.SetSize(7, 3);  // rows need padding at 24 bits
    a.SetPixelFormat(pf);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) a.Canvas()->SetPixels(x, y, RGB(uint8_t(x * 30), uint8_t(y * 80), 7));
    TMemoryStream m;
    a.SaveToStream(m);
    // Seven pixels take 21 bytes at 24 bits, padded to 24, and 28 at 32 bits. With 54 bytes of
    // headers and three rows that makes 126 and 138.
    EXPECT_EQ(m.Size(), int64_t(54 + (pf == pf24bit ? 24 : 28) * 3));
    m.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(m);
    EXPECT_EQ(b.Raster(), a.Raster());
  }
}

TEST_F(GraphicTest, JpegRoundTripKeepsTheSizeAndThePicture) {
  TBitmap src;
  src.SetSize(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) src.Canvas()->SetPixels(x, y, RGB(uint8_t(x * 8), uint8_t(y * 16), 128));
  TJPEGImage j;
  j.SetCompressionQuality(95);
  j.Assign(&src);
  TMemoryStream m;
  j.SaveToStream(m);
  ASSERT_GT(m.Size(), 100);
  // FF D8 is the marker that opens every JPEG stream.
  EXPECT_EQ(m.Memory()[0], 0xFF);
  EXPECT_EQ(m.Memory()[1], 0xD8);
  m.SetPosition(0);
  TJPEGImage back;
  back.LoadFromStream(m);
  EXPECT_EQ(back.Width(), 32);
  EXPECT_EQ(back.Height(), 16);
  TBitmap out;
  out.Assign(&back);
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t a = src.Raster().Pixel(x, y), b = out.Raster().Pixel(x, y);
      // Takes the three colour bytes one at a time. The casts to int matter, as an unsigned
      // difference would wrap instead of going negative.
      for (int sh : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
    }
  // JPEG is lossy, so even at quality 95 the pixels are compared with a tolerance for each
  // channel.
  EXPECT_LE(worst, 16);
  // Saving again gives the bytes loaded.
  TMemoryStream again;
  back.SaveToStream(again);
  EXPECT_EQ(again.Size(), m.Size());
  EXPECT_EQ(std::memcmp(again.Memory(), m.Memory(), size_t(m.Size())), 0);
  EXPECT_THROW(back.SetWidth(10), EInvalidGraphicOperation);

  j.SetGrayscale(true);
  // Assigned again after the switch to grey, so that the picture is encoded anew under that
  // setting.
  j.Assign(&src);
  TMemoryStream g;
  j.SaveToStream(g);
  g.SetPosition(0);
  back.LoadFromStream(g);
  TRaster r;
  back.GetRaster(r);
  EXPECT_EQ((r.Pixel(5, 5) >> 16) & 0xFF, r.Pixel(5, 5) & 0xFF);  // grey: red equals blue
}

TEST_F(GraphicTest, DamagedJpegsAreRefused) {
  TJPEGImage j;
  // Two of the inputs begin with the JPEG marker and then break off, so a matching start alone
  // must not be enough.
  for (std::string bytes :
       {std::string("\xFF\xD8\xFF"), std::string("not a jpeg at all"), std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF")}) {
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    EXPECT_THROW(j.LoadFromStream(m), EInvalidGraphic) << bytes;
  }
  EXPECT_TRUE(j.Empty());
}

TEST_F(GraphicTest, PicturesChooseTheirClassByExtensionAndSignature) {
  TempDir dir;
  TBitmap b;
  b.SetSize(4, 4);
  b.Canvas()->SetPixels(0, 0, clRed);
  b.SaveToFile(dir.File(u"p.bmp"));
  TJPEGImage j;
  j.Assign(&b);
  j.SaveToFile(dir.File(u"p.JPG"));

  TPicture pic;
  pic.LoadFromFile(dir.File(u"p.bmp"));
  EXPECT_TRUE(pic.Graphic()->Is<TBitmap>());
  EXPECT_EQ(pic.Width(), 4);
  pic.LoadFromFile(dir.File(u"p.JPG"));
  EXPECT_TRUE(pic.Graphic()->Is<TJPEGImage>());
  // No p.gif was ever written, yet the error is about the graphic and not about opening a file:
  // the extension is judged first.
  EXPECT_THROW(pic.LoadFromFile(dir.File(u"p.gif")), EInvalidGraphic);
  EXPECT_TRUE(pic.Graphic()->Is<TJPEGImage>());  // unchanged

  TFileStream f(dir.File(u"p.bmp"), fmOpenRead);
  // A stream has no file name, so the class is chosen from the leading bytes.
  pic.LoadFromStream(f);
  EXPECT_TRUE(pic.Graphic()->Is<TBitmap>());

  // The form stream's form: class name, then the graphic's own data.
  TMemoryStream data;
  pic.WriteData(data);
  // A length byte precedes the class name: "TBitmap" has 7 letters. ReadData uses the name to
  // create the right graphic before loading its data.
  EXPECT_EQ(data.Memory()[0], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Memory()) + 1, 7), "TBitmap");
  data.SetPosition(0);
  TPicture copy;
  copy.ReadData(data);
  EXPECT_EQ(copy.Bitmap()->Raster(), pic.Bitmap()->Raster());
  // Bitmap() turns another kind into an empty bitmap.
  pic.LoadFromFile(dir.File(u"p.JPG"));
  EXPECT_EQ(pic.Bitmap()->Width(), 0);
}

}  // namespace
}  // namespace qd4
