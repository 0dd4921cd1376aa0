/*
 * Turns encoded image bytes into rasters and rasters back into bytes, picking the coder by the
 * leading bytes when reading and by the type number when writing. The PNG half drives libpng
 * through call-backs that share one TPngState: input span and cursor while decoding, growing
 * output while encoding, error text in both. A libpng failure jumps back to the setjmp in Decode
 * or Encode, which frees the libpng structures and throws EInvalidGraphic with that text.
 */
#include "scriptlib/packs/ImageEnFormats.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Paths.h"
#include "platform/ui/BmpFormat.h"
#include "platform/ui/Jpeg.h"

namespace qd4 {

int32_t IEFileTypeOfData(const uint8_t* Data, size_t Size) {
  // The size tests run before the bytes are touched, so empty or very short input falls through to
  // ioUnknown.
  if (Size >= 8 && std::memcmp(Data, "\x89PNG\r\n\x1a\n", 8) == 0) return ioPNG;
  if (Size >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF) return ioJPEG;
  if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') return ioBMP;
  return ioUnknown;
}

int32_t IEFileTypeOfName(const UnicodeString& FileName) {
  const UnicodeString ext = ExtractFileExt(FileName);
  if (SameText(ext, u".jpg") || SameText(ext, u".jpeg") || SameText(ext, u".jpe")) return ioJPEG;
  if (SameText(ext, u".bmp") || SameText(ext, u".dib")) return ioBMP;
  if (SameText(ext, u".png")) return ioPNG;
  return ioUnknown;
}

TIEImageFile IEDecode(const uint8_t* Data, size_t Size) {
  TIEImageFile f;
  f.FileType = IEFileTypeOfData(Data, Size);
  switch (f.FileType) {
    case ioPNG: f.Raster = png::Decode(Data, Size, f.Dpi); break;
    case ioJPEG: f.Raster = jpeg::Decode(Data, Size); break;
    case ioBMP: f.Raster = bmp::Decode(Data, Size); break;
    default: throw EInvalidGraphic(u"Unknown image format");
  }
  return f;
}

std::vector<uint8_t> IEEncode(const TRaster& Raster, int32_t FileType, int32_t Dpi, int32_t Quality,
                              int32_t PngCompression) {
  if (Raster.Empty()) throw EInvalidGraphic(u"The image is empty");
  switch (FileType) {
    case ioPNG: return png::Encode(Raster, Dpi, PngCompression);
    case ioJPEG: return jpeg::Encode(Raster, Quality);
    case ioBMP: return bmp::Encode(Raster, 24);
    default: throw EInvalidGraphic(u"Unsupported file type " + AsciiToUnicode(std::to_string(FileType)));
  }
}

namespace png {

namespace {

// What libpng's call-backs reach.  It lives on the heap and is reached through
// a pointer that does not change after setjmp, so nothing the jump skips over
// is left half-made.
struct TPngState {
  const uint8_t* Data = nullptr;
  size_t Size = 0, Pos = 0;
  std::vector<uint8_t> Out;
  TRaster Raster;
  std::vector<png_bytep> Rows;
  // This default is the text thrown when png_create_info_struct gives null, since OnError has not
  // run then.
  char Message[200] = "PNG image is not valid";
};

[[noreturn]] void OnError(png_structp p, png_const_charp msg) {
  auto* s = static_cast<TPngState*>(png_get_error_ptr(p));
  std::snprintf(s->Message, sizeof s->Message, "PNG image is not valid: %s", msg ? msg : "");
  png_longjmp(p, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp p, png_bytep out, png_size_t n) {
  auto* s = static_cast<TPngState*>(png_get_io_ptr(p));
  // Comparing with what is left avoids a sum that could wrap: with Size 100 and Pos 90, a request
  // for 20 exceeds 10 and stops. png_error does not return.
  if (n > s->Size - s->Pos) png_error(p, "the data ends early");
  std::memcpy(out, s->Data + s->Pos, n);
  s->Pos += n;
}
void WriteData(png_structp p, png_bytep in, png_size_t n) {
  auto* s = static_cast<TPngState*>(png_get_io_ptr(p));
  s->Out.insert(s->Out.end(), in, in + n);
}
// Must exist although Out needs no flushing: given null, libpng falls back to its own flush, which
// treats the io pointer as a FILE.
void Flush(png_structp) {}

}  // namespace

TRaster Decode(const uint8_t* Data, size_t Size, int32_t& Dpi) {
  auto state = std::make_unique<TPngState>();
  TPngState* s = state.get();
  s->Data = Data;
  s->Size = Size;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
  if (!p) throw EInvalidGraphic(u"Out of memory");
  png_infop info = png_create_info_struct(p);
  if (!info || setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, info ? &info : nullptr, nullptr);
    throw EInvalidGraphic(AsciiToUnicode(s->Message));
  }
  png_set_read_fn(p, s, ReadData);
  png_read_info(p, info);
  const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
  // Widened to 64 bits because 65536 x 65536 would wrap to 0 in 32; tested before the raster is
  // allocated.
  if (w == 0 || h == 0 || int64_t(w) * h > TRaster::MaxPixels) png_error(p, "the image is too large");
  // These requests bring the PNG layouts to four 8-bit channels in B, G, R, A order: palettes and
  // low-depth greys expand, 16-bit samples shrink to 8, and images without alpha get 0xFF. They
  // must precede png_read_update_info, which recomputes the row size from them.
  png_set_expand(p);
  png_set_strip_16(p);
  png_set_gray_to_rgb(p);
  png_set_bgr(p);
  png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  // Rows are decoded straight into the raster, so a width of 100 must give exactly 400 bytes;
  // longer rows would overrun.
  if (png_get_rowbytes(p, info) != size_t(w) * 4) png_error(p, "unexpected row layout");
  s->Raster.SetSize(int32_t(w), int32_t(h));
  s->Rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) s->Rows[y] = reinterpret_cast<png_bytep>(s->Raster.Row(int32_t(y)));
  png_read_image(p, s->Rows.data());
  png_read_end(p, nullptr);
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  Dpi = 0;
  // 3780 pixels per metre x 0.0254 = 96.01, so 96. Only the horizontal value counts, and a pHYs
  // without a unit leaves 0.
  if (png_get_pHYs(p, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0)
    Dpi = int32_t(std::lround(rx * 0.0254));
  png_destroy_read_struct(&p, &info, nullptr);
  return std::move(s->Raster);
}

std::vector<uint8_t> Encode(const TRaster& Raster, int32_t Dpi, int32_t Compression) {
  auto state = std::make_unique<TPngState>();
  TPngState* s = state.get();
  bool alpha = false;
  for (uint32_t px : Raster.Pixels()) alpha = alpha || (px >> 24) != 0xFF;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
  if (!p) throw EInvalidGraphic(u"Out of memory");
  png_infop info = png_create_info_struct(p);
  if (!info || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, info ? &info : nullptr);
    throw EInvalidGraphic(AsciiToUnicode(s->Message));
  }
  png_set_write_fn(p, s, WriteData, Flush);
  png_set_compression_level(p, std::clamp(Compression, 0, 9));
  png_set_IHDR(p, info, png_uint_32(Raster.Width()), png_uint_32(Raster.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (Dpi > 0) {
    // 96 / 0.0254 = 3779.5 rounds to 3780, which Decode turns back into 96.
    const auto ppm = png_uint_32(std::lround(Dpi / 0.0254));
    png_set_pHYs(p, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(p, info);
  // Set after png_write_info, which has fixed the colour type the filler call depends on. For an
  // RGB file the filler drops the fourth byte of each pixel.
  png_set_bgr(p);
  if (!alpha) png_set_filler(p, 0, PNG_FILLER_AFTER);
  for (int32_t y = 0; y < Raster.Height(); ++y) png_write_row(p, reinterpret_cast<png_const_bytep>(Raster.Row(y)));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return std::move(s->Out);
}

}  // namespace png

}  // namespace qd4
