// The metafile format: a recorded list of drawing calls, read and written in
// one place (docs/metafile-format.md draws it).
//
// Layout (all little-endian):
//   header, 20 bytes: "QDMF", version (2) = 1, flags (2) = 0, frame width (4),
//     frame height (4) (0: the extent of what was drawn), record count (4);
//   each record: kind (2), reserved (2) = 0, payload size in bytes (4), then
//     the payload: integer count (4) and the 32-bit integers, text length in
//     UTF-16 code units (4) and the code units, and for rkRaster only the
//     raster: width (4), height (4) and width x height pixels 0xAARRGGBB (4
//     each), rows from the top.
// The integers of each kind are listed at TMetaRecordKind.  A record of a kind
// this version does not know is skipped by its size; anything else that does
// not add up (a count or size past the data, the wrong number of integers for
// its kind, a payload longer or shorter than it says) makes the whole file
// invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/ui/Canvas.h"

namespace qd4::metafile {

inline constexpr char kSignature[4] = {'Q', 'D', 'M', 'F'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 20;
inline constexpr size_t kRecordHeaderSize = 8;

enum TMetaRecordKind : uint16_t {
  // The drawing tools from here on: pen colour, width, style, mode; brush
  // colour, style; font height, colour, style bits, pitch, charset; copy
  // mode (12 integers); the text is the font's name.
  rkTools = 1,
  rkLine = 2,       // x1, y1, x2, y2: the pen moves to (x1, y1) and draws to (x2, y2)
  rkPolyline = 3,   // x, y of each point (an even count, at least one point)
  rkPolygon = 4,    // the same
  rkRectangle = 5,  // x1, y1, x2, y2
  rkRoundRect = 6,  // x1, y1, x2, y2, x3, y3
  rkEllipse = 7,    // x1, y1, x2, y2
  rkFillRect = 8,   // left, top, right, bottom
  rkFrameRect = 9,  // left, top, right, bottom
  rkTextOut = 10,   // x, y, and the text's width and height when recorded; the text
  rkTextRect = 11,  // left, top, right, bottom, x, y; the text
  rkRaster = 12,    // destination left, top, right, bottom; source left, top, right, bottom; the raster
  rkPixel = 13,     // x, y, colour
};

struct TMetaRecord {
  TMetaRecordKind Kind = rkTools;
  std::vector<int32_t> Ints;
  UnicodeString Text;
  std::shared_ptr<const TRaster> Raster;  // rkRaster only
};

struct TMetaContent {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<TMetaRecord> Records;
};

// The number of integers a record of Kind carries; -1 for the point lists
// (any even count from 2), 0 for a kind this version does not know.
int IntCount(TMetaRecordKind Kind);

// From the stream's position; raises EInvalidGraphic "Metafile is not valid"
// for anything described above as invalid, and leaves the stream's position
// after the last record read.
TMetaContent Read(TStream& Stream);
void Write(const TMetaContent& Content, TStream& Stream);

}  // namespace qd4::metafile
