// The image file formats of the imaging components: BMP, JPEG and PNG, told
// apart by their first bytes, to and from a raster with its resolution.
//
// File types are the imaging pack's numbers: 3 JPEG, 5 BMP, 8 PNG (0 unknown).
// BMP and JPEG go through the user-interface model's coders (BmpFormat.h,
// libjpeg), which keep no resolution; PNG goes through libpng and keeps the
// resolution in its pHYs chunk and the alpha channel.  Data that a coder
// cannot read raises EInvalidGraphic; a type this pack does not write raises
// EInvalidGraphic "Unsupported file type N".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"

namespace qd4 {

inline constexpr int32_t ioUnknown = 0, ioJPEG = 3, ioBMP = 5, ioPNG = 8;

struct TIEImageFile {
  TRaster Raster;
  int32_t FileType = ioUnknown;
  int32_t Dpi = 0;  // 0: the file does not say
};

// The type that starts Data, ioUnknown when none.
int32_t IEFileTypeOfData(const uint8_t* Data, size_t Size);
// The type for a file name's extension (".jpg", ".jpeg", ".bmp", ".png"), ioUnknown otherwise.
int32_t IEFileTypeOfName(const UnicodeString& FileName);

// Raises EInvalidGraphic "Unknown image format" for data of no known type.
TIEImageFile IEDecode(const uint8_t* Data, size_t Size);
// Quality is JPEG's (1..100), PngCompression zlib's level (0..9).
std::vector<uint8_t> IEEncode(const TRaster& Raster, int32_t FileType, int32_t Dpi, int32_t Quality,
                              int32_t PngCompression);

namespace png {
TRaster Decode(const uint8_t* Data, size_t Size, int32_t& Dpi);
// 8-bit RGB, or RGBA when a pixel is not opaque; Dpi 0 writes no resolution.
std::vector<uint8_t> Encode(const TRaster& Raster, int32_t Dpi, int32_t Compression);
}  // namespace png

}  // namespace qd4
