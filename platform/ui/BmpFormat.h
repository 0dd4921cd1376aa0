// The BMP file format, read and written in one place.
//
// Layout (all little-endian):
//   file header, 14 bytes: "BM", file size (4), two reserved words (2 + 2),
//     offset of the pixel data from the start of the file (4);
//   info header: its own size first (4): 12 (the old core header: width and
//     height as 16-bit, planes, bits per pixel), or 40, 52, 56, 108 or 124
//     (width and height 32-bit, planes 2, bits per pixel 2, compression 4,
//     image size 4, x and y pixels per metre 4 + 4, colours used 4, colours
//     important 4; the larger headers add colour masks and colour-space data);
//   colour masks (three 32-bit words) after a 40-byte header with compression 3;
//   the palette for 1, 4 and 8 bits per pixel: colours-used entries (all of
//     them when 0) of blue, green, red and a reserved byte (three bytes each
//     after a core header);
//   rows of pixels at the data offset, bottom row first unless the height is
//     negative, each padded to a multiple of 4 bytes.
// Read: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with colour masks
// (16 and 32 bits) and run-length coded (4 and 8 bits).  Written: 24 or 32 bits,
// uncompressed, 40-byte header, bottom row first, 0 pixels per metre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/Canvas.h"

namespace qd4::bmp {

inline constexpr size_t kFileHeaderSize = 14;
inline constexpr size_t kInfoHeaderSize = 40;
inline constexpr size_t kCoreHeaderSize = 12;
inline constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3;

// Raises EInvalidGraphic "Bitmap image is not valid" for anything it cannot
// read whole: a truncated file, an offset or size outside the data, an unknown
// header, depth or compression, or a size beyond TRaster::MaxPixels.
TRaster Decode(const uint8_t* Data, size_t Size);
// BitsPerPixel is 24 or 32 (32 keeps the alpha byte).
std::vector<uint8_t> Encode(const TRaster& Raster, int BitsPerPixel = 24);

}  // namespace qd4::bmp
