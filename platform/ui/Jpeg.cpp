/*
 * Converts between JPEG bytes and rasters through libjpeg, and builds on that a graphic that holds
 * both forms. FRaster is what gets drawn and measured, FData is what gets saved; loading fills
 * both, while taking pixels from another kind of graphic empties FData, so the next save codes
 * them. Coding runs in two layers: DecodeInto and EncodeInto make the libjpeg calls and return
 * false on failure, and Decode and Encode own the state, release it and raise the exception.
 */
#include "platform/ui/Jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ui/Filer.h"
#include "platform/ui/Picture.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TJPEGImage, TGraphic) {
  r.AddProperty(Published(u"CompressionQuality", &TJPEGImage::CompressionQuality, &TJPEGImage::SetCompressionQuality));
  r.AddProperty(Published(u"Grayscale", &TJPEGImage::Grayscale, &TJPEGImage::SetGrayscale));
  r.AddProperty(Published(u"Performance", &TJPEGImage::Performance, &TJPEGImage::SetPerformance, tkEnumeration,
                          u"TJPEGPerformance"));
  r.AddProperty(
      Published(u"ProgressiveEncoding", &TJPEGImage::ProgressiveEncoding, &TJPEGImage::SetProgressiveEncoding));
}

namespace jpeg {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it
// jumps back to the coder below, which then raises.  Nothing with a destructor
// lives in the frames between (they are libjpeg's C frames).
struct TErrorMgr {
  // Must stay the first member: libjpeg holds a pointer to Pub, and ErrorExit casts it back to the
  // whole struct.
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Message);
  // The jump needs the setjmp frame to be still active, so calls that may fail belong inside
  // DecodeInto or EncodeInto.
  std::longjmp(e->Jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void NoOutput(j_common_ptr) {}

// Lives outside DecodeInto's frame, so its contents are still valid after a longjmp, and its
// vector and raster are destroyed normally by the owner.
struct TDecodeState {
  jpeg_decompress_struct Info;
  TErrorMgr Err;
  TRaster Out;
  std::vector<uint8_t> Row;
  // Set once jpeg_create_decompress has returned; it tells Decode whether there is a libjpeg
  // object to destroy.
  bool Created = false;
};

struct TEncodeState {
  jpeg_compress_struct Info;
  TErrorMgr Err;
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  std::vector<uint8_t> Row;
  bool Created = false;
  ~TEncodeState() {
    if (Created) jpeg_destroy_compress(&Info);
    // jpeg_mem_dest allocates the output with malloc, so it is released with free; a null Buffer
    // is fine.
    std::free(Buffer);
  }
};

// Returns false with the message in s.Err on a coding error.
bool DecodeInto(TDecodeState& s, const uint8_t* data, size_t size) {
  s.Info.err = jpeg_std_error(&s.Err.Pub);
  s.Err.Pub.error_exit = ErrorExit;
  s.Err.Pub.output_message = NoOutput;
  // Must precede the create call, which can itself report an error. A later failure makes setjmp
  // return a second time, with a nonzero value, and the function ends here.
  if (setjmp(s.Err.Jump)) return false;
  jpeg_create_decompress(&s.Info);
  s.Created = true;
  jpeg_mem_src(&s.Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.Info, TRUE);
  bool cmyk = s.Info.jpeg_color_space == JCS_CMYK || s.Info.jpeg_color_space == JCS_YCCK;
  // libjpeg converts YCCK to CMYK but neither of them to RGB, so four-channel pictures are fetched
  // as CMYK and converted in the loop below.
  s.Info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&s.Info);
  int64_t w = s.Info.output_width, h = s.Info.output_height;
  // A picture far larger than its data could code is refused before its pixels are made.
  if (w <= 0 || h <= 0 || w * h > TRaster::MaxPixels || w * h > int64_t(size + 1) * 16384) {
    // Uses libjpeg's message field, so Decode raises this refusal the same way as a libjpeg error.
    std::strcpy(s.Err.Message, "Image too large");
    return false;
  }
  s.Out.SetSize(int32_t(w), int32_t(h), 0xFF000000u);
  s.Row.resize(size_t(w) * s.Info.output_components);
  while (s.Info.output_scanline < s.Info.output_height) {
    JSAMPROW rows[1] = {s.Row.data()};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int32_t y = int32_t(s.Info.output_scanline);
    jpeg_read_scanlines(&s.Info, rows, 1);
    uint32_t* d = s.Out.Row(y);
    const uint8_t* p = s.Row.data();
    for (int64_t x = 0; x < w; ++x) {
      uint32_t r, g, b;
      if (cmyk) {
        // Adobe writes inverted CMYK.
        uint32_t c = p[x * 4], m = p[x * 4 + 1], yy = p[x * 4 + 2], k = p[x * 4 + 3];
        // With inverted values 255 means no ink, so a channel is its own value scaled by k: c =
        // 128 and k = 128 give 16384 / 255 = 64.
        r = c * k / 255, g = m * k / 255, b = yy * k / 255;
      } else {
        r = p[x * 3], g = p[x * 3 + 1], b = p[x * 3 + 2];
      }
      d[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  jpeg_finish_decompress(&s.Info);
  return true;
}

bool EncodeInto(TEncodeState& s, const TRaster& r, int quality, bool gray, bool progressive) {
  s.Info.err = jpeg_std_error(&s.Err.Pub);
  s.Err.Pub.error_exit = ErrorExit;
  s.Err.Pub.output_message = NoOutput;
  if (setjmp(s.Err.Jump)) return false;
  jpeg_create_compress(&s.Info);
  s.Created = true;
  jpeg_mem_dest(&s.Info, &s.Buffer, &s.Size);
  s.Info.image_width = JDIMENSION(r.Width());
  s.Info.image_height = JDIMENSION(r.Height());
  s.Info.input_components = gray ? 1 : 3;
  s.Info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so the input description has to be set first; quality
  // and progression adjust these defaults and must come after.
  jpeg_set_defaults(&s.Info);
  jpeg_set_quality(&s.Info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&s.Info);
  jpeg_start_compress(&s.Info, TRUE);
  s.Row.resize(size_t(r.Width()) * (gray ? 1 : 3));
  while (s.Info.next_scanline < s.Info.image_height) {
    const uint32_t* p = r.Row(int32_t(s.Info.next_scanline));
    for (int32_t x = 0; x < r.Width(); ++x) {
      uint8_t R = uint8_t(p[x] >> 16), G = uint8_t(p[x] >> 8), B = uint8_t(p[x]);
      // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
      // 1000 = 76. Alpha is dropped in both branches.
      if (gray) s.Row[x] = uint8_t((R * 299 + G * 587 + B * 114 + 500) / 1000);
      else s.Row[x * 3] = R, s.Row[x * 3 + 1] = G, s.Row[x * 3 + 2] = B;
    }
    JSAMPROW rows[1] = {s.Row.data()};
    jpeg_write_scanlines(&s.Info, rows, 1);
  }
  jpeg_finish_compress(&s.Info);
  return true;
}

}  // namespace

TRaster Decode(const uint8_t* Data, size_t Size) {
  if (Size < 3) throw EInvalidGraphic(u"JPEG error: Not a JPEG file");
  auto s = std::make_unique<TDecodeState>();
  bool ok = DecodeInto(*s, Data, Size);
  // Runs on success and failure alike, before the throw; the message remains readable because it
  // sits in the state, not in libjpeg's memory.
  if (s->Created) jpeg_destroy_decompress(&s->Info);
  if (!ok) throw EInvalidGraphic(u"JPEG error: " + AsciiToUnicode(s->Err.Message));
  // A member is not moved implicitly on return, so without std::move the pixels would be copied.
  return std::move(s->Out);
}

std::vector<uint8_t> Encode(const TRaster& Raster, int Quality, bool Grayscale, bool Progressive) {
  if (Raster.Empty()) throw EInvalidGraphicOperation(u"Cannot save an empty JPEG image");
  auto s = std::make_unique<TEncodeState>();
  if (!EncodeInto(*s, Raster, std::clamp(Quality, 1, 100), Grayscale, Progressive))
    throw EInvalidGraphic(u"JPEG error: " + AsciiToUnicode(s->Err.Message));
  // Copies the bytes out before the state's destructor frees the buffer; Size is final once
  // jpeg_finish_compress has run.
  return std::vector<uint8_t>(s->Buffer, s->Buffer + s->Size);
}

}  // namespace jpeg

void TJPEGImage::SetWidth(int32_t) { throw EInvalidGraphicOperation(u"Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int32_t) { throw EInvalidGraphicOperation(u"Cannot change the size of a JPEG image"); }

// Leaves FData alone: bytes already held are saved as they are, and the new quality counts from
// the next Compress.
void TJPEGImage::SetCompressionQuality(int32_t v) { FQuality = std::clamp(v, 1, 100); }

void TJPEGImage::SetGrayscale(bool v) {
  if (v == FGrayscale) return;
  FGrayscale = v;
  Changed();
}

// Codes from FRaster and replaces whatever FData held, loaded bytes included. If Encode throws,
// FData is unchanged.
void TJPEGImage::Compress() { FData = jpeg::Encode(FRaster, FQuality, FGrayscale, FProgressive); }

void TJPEGImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (!FRaster.Empty()) Canvas.DrawRaster(Rect, FRaster, {0, 0, FRaster.Width(), FRaster.Height()});
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  int64_t n = Stream.Size() - Stream.Position();
  if (n <= 0) throw EInvalidGraphic(u"JPEG error: Not a JPEG file");
  std::vector<uint8_t> b(static_cast<size_t>(n));
  Stream.ReadBuffer(b.data(), n);
  // Members are assigned after decoding succeeds, so bad data leaves the previous picture in
  // place. The whole rest of the stream is taken as the picture.
  TRaster r = jpeg::Decode(b.data(), b.size());
  FRaster = std::move(r);
  FData = std::move(b);
  Changed();
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  // The result stays in FData, so a second save writes the same bytes without coding again. An
  // image without pixels or bytes raises here, from Encode.
  if (FData.empty()) Compress();
  Stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TJPEGImage::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    // A picture holding no graphic leaves this image as it was.
    if (p->Graphic()) Assign(p->Graphic());
    return;
  }
  // Tested before TGraphic, which also matches a TJPEGImage; that branch would drop the coded
  // bytes and the settings.
  if (auto* j = dynamic_cast<const TJPEGImage*>(Source)) {
    FData = j->FData;
    FRaster = j->FRaster;
    FQuality = j->FQuality;
    FGrayscale = j->FGrayscale;
    FProgressive = j->FProgressive;
    FPerformance = j->FPerformance;
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    g->GetRaster(FRaster);
    // The old bytes no longer match the pixels; emptying them makes the next save code the new
    // ones.
    FData.clear();
    Changed();
    return;
  }
  inherited::Assign(Source);
}

void TJPEGImage::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

}  // namespace qd4
