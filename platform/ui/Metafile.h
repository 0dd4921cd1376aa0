// TMetafile, a picture kept as the drawing calls that made it, and
// TMetafileCanvas, the canvas that records them.
//
// A metafile canvas draws nothing: each call it gets (lines, shapes, text,
// pixels, graphics drawn on it) is appended to its metafile at once, with the
// pen, brush and font of the moment.  Playing the metafile (Draw) makes the
// same calls on another canvas, moved to the target rectangle and scaled from
// the metafile's frame to it (coordinates only: pen widths and font sizes
// stay), and leaves that canvas's tools as they were.  The frame is the
// Width and Height set, or else the extent of what was drawn, from (0, 0).
// Saved in the model's own metafile format (MetafileFormat.h), registered
// for the extension "qmf".
#pragma once

#include <vector>

#include "platform/classes/Streamable.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/MetafileFormat.h"

namespace qd4 {

class TMetafileCanvas;

class TMetafile : public TGraphic, public TStreamable {
  QD4_DECLARE_CLASS(TMetafile, TGraphic)

 public:
  TMetafile() = default;
  // A canvas still recording into it stops recording.
  ~TMetafile() override;

  int32_t Width() const override;
  int32_t Height() const override;
  // The frame; 0 goes back to the extent of what was drawn.  Negative sizes are 0.
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;

  const std::vector<metafile::TMetaRecord>& Records() const { return FRecords; }
  // Drops every record (the frame set stays).
  void Clear();

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  // Played at the frame's size onto white.
  void GetRaster(TRaster& Out) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Another metafile's records; any other graphic as one picture of its pixels.
  void Assign(const TPersistent* Source) override;

  // "Data": the metafile in the form stream.
  void DefineProperties(TFiler& Filer) override;

 private:
  friend class TMetafileCanvas;
  void Add(metafile::TMetaRecord Record);
  void Extend(const metafile::TMetaRecord& Record);

  std::vector<metafile::TMetaRecord> FRecords;
  int32_t FWidth = 0, FHeight = 0;  // the frame set, 0 when none
  int32_t FRight = 0, FBottom = 0;  // the extent of what was drawn
  TMetafileCanvas* FCanvas = nullptr;
};

class TMetafileCanvas : public TCanvas {
  QD4_DECLARE_CLASS(TMetafileCanvas, TCanvas)

 public:
  // Starts a new recording into AMetafile (which must not be nullptr): its
  // records are dropped, and a canvas that was recording into it stops.
  // ReferenceDevice is the device the drawing is meant for; the model has one,
  // the screen (0), and keeps the number only.
  explicit TMetafileCanvas(TMetafile* AMetafile, uint32_t ReferenceDevice = 0);
  ~TMetafileCanvas() override;

  // nullptr once the metafile was freed or another canvas took it over.
  TMetafile* Metafile() const { return FMetafile; }
  uint32_t ReferenceDevice() const { return FReferenceDevice; }

  using TCanvas::Ellipse;
  using TCanvas::Rectangle;
  void LineTo(int32_t X, int32_t Y) override;
  void Polyline(const std::vector<TPoint>& Points) override;
  void Polygon(const std::vector<TPoint>& Points) override;
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) override;
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillRect(const TRect& r) override;
  void FrameRect(const TRect& r) override;
  void TextOut(int32_t X, int32_t Y, UnicodeStringView Text) override;
  void TextRect(const TRect& r, int32_t X, int32_t Y, UnicodeStringView Text) override;
  void DrawRaster(const TRect& Dest, const TRaster& Source, const TRect& SourceRect) override;
  void SetPixels(int32_t X, int32_t Y, TColor c) override;

 private:
  friend class TMetafile;
  void Record(metafile::TMetaRecordKind Kind, std::vector<int32_t> Ints, UnicodeStringView Text = {},
              std::shared_ptr<const TRaster> Raster = nullptr);

  TMetafile* FMetafile;
  uint32_t FReferenceDevice;
  metafile::TMetaRecord FTools;  // the tools last recorded (Ints empty before the first)
};

}  // namespace qd4
