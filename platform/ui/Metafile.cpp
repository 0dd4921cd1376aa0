/*
 * Turns canvas calls into lists of integers and replays them on another canvas. The drawing
 * methods of the recording canvas go through Record, which puts a tools record in front when the
 * tools have changed; TMetafile::Add then grows the extent and stores the record. Draw sends the
 * records in order through Play, with TPlacement mapping the coordinates. Order matters, because a
 * tools record holds until the next one. Metafile and canvas point at each other without owning,
 * so each destructor clears the other's pointer.
 */
#include "platform/ui/Metafile.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/ui/Filer.h"
#include "platform/ui/Picture.h"

namespace qd4 {

using namespace metafile;

QD4_IMPLEMENT_CLASS(TMetafile, TGraphic) {}
QD4_IMPLEMENT_CLASS(TMetafileCanvas, TCanvas) {}

namespace {

// ApplyTools reads these back by index, so the two orders change together, along with the 12 in
// IntCount. The font name travels in the record's Text.
std::vector<int32_t> ToolInts(const TCanvas& c) {
  const TPen& p = *c.Pen();
  const TBrush& b = *c.Brush();
  const TFont& f = *c.Font();
  return {p.Color(),          p.Width(),          int32_t(p.Style()),   int32_t(p.Mode()),
          b.Color(),          int32_t(b.Style()), f.Height(),           f.Color(),
          int32_t(f.Style()), int32_t(f.Pitch()), int32_t(f.Charset()), c.CopyMode()};
}

// Indexes the 12 integers of ToolInts unchecked; Read refuses a tools record with another count.
// Enum values may come from a stream, so they are clamped: a pen style of -1 becomes 0, and one
// past psInsideFrame becomes psInsideFrame.
void ApplyTools(TCanvas& c, const TMetaRecord& r) {
  const std::vector<int32_t>& v = r.Ints;
  TPen& p = *c.Pen();
  p.SetColor(v[0]);
  p.SetWidth(v[1]);
  p.SetStyle(TPenStyle(std::clamp(v[2], 0, int32_t(psInsideFrame))));
  p.SetMode(TPenMode(std::clamp(v[3], 0, int32_t(pmNotXor))));
  TBrush& b = *c.Brush();
  b.SetColor(v[4]);
  b.SetStyle(TBrushStyle(std::clamp(v[5], 0, int32_t(bsDiagCross))));
  TFont& f = *c.Font();
  f.SetName(r.Text);
  f.SetHeight(v[6]);
  f.SetColor(v[7]);
  f.SetStyle(TFontStyles(v[8]) & (fsBold | fsItalic | fsUnderline | fsStrikeOut));
  f.SetPitch(TFontPitch(std::clamp(v[9], 0, int32_t(fpFixed))));
  f.SetCharset(TFontCharset(v[10]));
  c.SetCopyMode(v[11]);
}

// Coordinates past the 32-bit range stop at its ends.
int32_t Saturated(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TRect Normal(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Recording coordinates to the target rectangle: moved, and scaled from the
// frame when it has a size.
struct TPlacement {
  TRect Target;
  int32_t FrameW, FrameH;
  // With a target from 100 to 300 and a frame 50 wide, x = 10 gives 100 + 10 * 200 / 50 = 140. The
  // product needs 64 bits. Without a frame the point is only moved, which also avoids dividing by
  // zero.
  int32_t X(int32_t x) const {
    const int64_t w = int64_t(Target.Right) - Target.Left;
    return Saturated(Target.Left + (FrameW > 0 ? int64_t(x) * w / FrameW : x));
  }
  int32_t Y(int32_t y) const {
    const int64_t h = int64_t(Target.Bottom) - Target.Top;
    return Saturated(Target.Top + (FrameH > 0 ? int64_t(y) * h / FrameH : y));
  }
  TRect R(const std::vector<int32_t>& v, size_t i) const { return {X(v[i]), Y(v[i + 1]), X(v[i + 2]), Y(v[i + 3])}; }
};

void Play(TCanvas& c, const TMetaRecord& r, const TPlacement& at) {
  const std::vector<int32_t>& v = r.Ints;
  switch (r.Kind) {
    case rkTools: ApplyTools(c, r); break;
    case rkLine:
      c.MoveTo(at.X(v[0]), at.Y(v[1]));
      c.LineTo(at.X(v[2]), at.Y(v[3]));
      break;
    case rkPolyline:
    case rkPolygon: {
      std::vector<TPoint> pts;
      for (size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({at.X(v[i]), at.Y(v[i + 1])});
      if (r.Kind == rkPolyline) c.Polyline(pts);
      else c.Polygon(pts);
      break;
    }
    case rkRectangle: c.Rectangle(at.R(v, 0)); break;
    case rkRoundRect:
      // The last two integers are corner sizes, not positions. Subtracting the mapped 0 takes the
      // target's offset out and leaves the scale: with a target from 100 to 300 and a frame 50
      // wide, 5 maps to 120, and less 100 that is 20.
      c.RoundRect(at.X(v[0]), at.Y(v[1]), at.X(v[2]), at.Y(v[3]), Saturated(int64_t(at.X(v[4])) - at.X(0)),
                  Saturated(int64_t(at.Y(v[5])) - at.Y(0)));
      break;
    case rkEllipse: c.Ellipse(at.R(v, 0)); break;
    case rkFillRect: c.FillRect(at.R(v, 0)); break;
    case rkFrameRect: c.FrameRect(at.R(v, 0)); break;
    // The recorded text size in v[2] and v[3] serves Extend only and is not played.
    case rkTextOut: c.TextOut(at.X(v[0]), at.Y(v[1]), r.Text); break;
    case rkTextRect: c.TextRect(at.R(v, 0), at.X(v[4]), at.Y(v[5]), r.Text); break;
    case rkRaster:
      if (r.Raster) c.DrawRaster(at.R(v, 0), *r.Raster, {v[4], v[5], v[6], v[7]});
      break;
    case rkPixel: c.SetPixels(at.X(v[0]), at.Y(v[1]), v[2]); break;
  }
}

}  // namespace

// ---- TMetafile ----

TMetafile::~TMetafile() {
  // A canvas that outlives its metafile then finds nullptr in Record and drops its calls.
  if (FCanvas) FCanvas->FMetafile = nullptr;
}

int32_t TMetafile::Width() const { return FWidth > 0 ? FWidth : FRight; }
int32_t TMetafile::Height() const { return FHeight > 0 ? FHeight : FBottom; }

void TMetafile::SetWidth(int32_t v) {
  FWidth = std::max(0, v);
  Changed();
}

void TMetafile::SetHeight(int32_t v) {
  FHeight = std::max(0, v);
  Changed();
}

void TMetafile::Clear() {
  FRecords.clear();
  FRight = FBottom = 0;
  Changed();
}

// The extent starts at 0 and is only raised by max, so drawing at negative coordinates adds
// nothing. Points and line ends cover the pixel they name: a point at x = 9 needs a width of 10,
// hence the + 1. The rectangle kinds use their right and bottom as they stand.
void TMetafile::Extend(const TMetaRecord& r) {
  const std::vector<int32_t>& v = r.Ints;
  TRect e;
  switch (r.Kind) {
    case rkTools: return;
    case rkPolyline:
    case rkPolygon:
      // Starts from the first point, so the list must not be empty; Read and the canvas methods
      // both see to that.
      e = {v[0], v[1], v[0], v[1]};
      for (size_t i = 0; i + 1 < v.size(); i += 2)
        e = {std::min(e.Left, v[i]), std::min(e.Top, v[i + 1]), std::max(e.Right, v[i]), std::max(e.Bottom, v[i + 1])};
      e.Right = Saturated(int64_t(e.Right) + 1);
      e.Bottom = Saturated(int64_t(e.Bottom) + 1);
      break;
    case rkLine:
      e = Normal(v[0], v[1], v[2], v[3]);
      e.Right = Saturated(int64_t(e.Right) + 1);
      e.Bottom = Saturated(int64_t(e.Bottom) + 1);
      break;
    case rkTextOut: e = {v[0], v[1], Saturated(int64_t(v[0]) + v[2]), Saturated(int64_t(v[1]) + v[3])}; break;
    case rkPixel: e = {v[0], v[1], Saturated(int64_t(v[0]) + 1), Saturated(int64_t(v[1]) + 1)}; break;
    default: e = Normal(v[0], v[1], v[2], v[3]); break;
  }
  FRight = std::max(FRight, e.Right);
  FBottom = std::max(FBottom, e.Bottom);
}

void TMetafile::Add(TMetaRecord Record) {
  // Measured before the move, which leaves Record without its integers.
  Extend(Record);
  FRecords.push_back(std::move(Record));
  Changed();
}

void TMetafile::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (Rect.IsEmpty()) return;
  // Played onto the canvas recording into this metafile, the records would
  // grow under the loop: play a copy.
  const std::vector<TMetaRecord> copy = &Canvas == FCanvas ? FRecords : std::vector<TMetaRecord>();
  const std::vector<TMetaRecord>& records = &Canvas == FCanvas ? copy : FRecords;
  // Tools records change the canvas's own pen, brush and font objects in place, so copies are kept
  // here and put back after the loop.
  TPen pen;
  TBrush brush;
  TFont font;
  pen.Assign(Canvas.Pen());
  brush.Assign(Canvas.Brush());
  font.Assign(Canvas.Font());
  const TCopyMode mode = Canvas.CopyMode();
  const TPoint pos = Canvas.PenPos();
  // The frame is fixed before the loop, so records added while the metafile plays onto its own
  // canvas don't shift the scale.
  const TPlacement at{Rect, Width(), Height()};
  for (const TMetaRecord& r : records) Play(Canvas, r, at);
  Canvas.SetPen(&pen);
  Canvas.SetBrush(&brush);
  Canvas.SetFont(&font);
  Canvas.SetCopyMode(mode);
  Canvas.SetPenPos(pos);
}

void TMetafile::GetRaster(TRaster& Out) const {
  Out = TRaster(Width(), Height());
  if (Out.Empty()) return;
  TCanvas c;
  c.SetRaster(&Out);
  // The target has the frame's size, so playback is one to one. Draw is not const, hence the cast;
  // the local canvas doesn't record, so the metafile stays unchanged.
  const_cast<TMetafile*>(this)->Draw(c, {0, 0, Out.Width(), Out.Height()});
}

void TMetafile::LoadFromStream(TStream& Stream) {
  // Read raises before any member is touched, so an invalid stream leaves the old picture in
  // place. The format carries no extent, so the loop below rebuilds it.
  TMetaContent c = metafile::Read(Stream);
  FRecords.clear();
  FRight = FBottom = 0;
  for (TMetaRecord& r : c.Records) {
    Extend(r);
    FRecords.push_back(std::move(r));
  }
  FWidth = c.Width;
  FHeight = c.Height;
  Changed();
}

void TMetafile::SaveToStream(TStream& Stream) {
  TMetaContent c;
  // Saves the frame as set, not Width(): a 0 stays 0, and the extent is measured again on loading.
  c.Width = FWidth;
  c.Height = FHeight;
  c.Records = FRecords;
  metafile::Write(c, Stream);
}

void TMetafile::Assign(const TPersistent* Source) {
  // A metafile is a TGraphic too, so this test must come first, or the source would be flattened
  // to pixels. The copied records share their const rasters.
  if (auto* m = dynamic_cast<const TMetafile*>(Source)) {
    if (m == this) return;
    FRecords = m->FRecords;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    FRight = m->FRight;
    FBottom = m->FBottom;
    Changed();
    return;
  }
  if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    if (p->Graphic()) Assign(p->Graphic());
    else Clear();
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    auto raster = std::make_shared<TRaster>();
    g->GetRaster(*raster);
    FRecords.clear();
    FRight = FBottom = 0;
    FWidth = FHeight = 0;
    // Read now because raster is moved into the record below. A 32 x 16 graphic becomes one record
    // with {0, 0, 32, 16, 0, 0, 32, 16}.
    const int32_t w = raster->Width(), h = raster->Height();
    if (!raster->Empty()) Add({rkRaster, {0, 0, w, h, 0, 0, w, h}, {}, std::move(raster)});
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TMetafile::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !FRecords.empty());
}

// ---- TMetafileCanvas ----

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, uint32_t ReferenceDevice)
    : FMetafile(AMetafile), FReferenceDevice(ReferenceDevice) {
  if (!AMetafile) throw EInvalidPointer(u"Object reference is nil");
  if (AMetafile->FCanvas) AMetafile->FCanvas->FMetafile = nullptr;
  AMetafile->FCanvas = this;
  AMetafile->Clear();
}

TMetafileCanvas::~TMetafileCanvas() {
  if (FMetafile) FMetafile->FCanvas = nullptr;
}

void TMetafileCanvas::Record(TMetaRecordKind Kind, std::vector<int32_t> Ints, UnicodeStringView Text,
                             std::shared_ptr<const TRaster> Raster) {
  if (!FMetafile) return;
  // Tools are compared only when something is drawn, so several pen changes between two lines cost
  // one tools record. FTools starts without integers and so differs from the 12 of ToolInts, which
  // puts a tools record before the first drawing. The font name is compared apart, as the integers
  // don't hold it.
  std::vector<int32_t> tools = ToolInts(*this);
  if (FTools.Ints != tools || FTools.Text != Font()->Name()) {
    FTools = {rkTools, std::move(tools), Font()->Name(), nullptr};
    FMetafile->Add(FTools);
  }
  FMetafile->Add({Kind, std::move(Ints), UnicodeString(Text), std::move(Raster)});
  Changed();
}

void TMetafileCanvas::LineTo(int32_t X, int32_t Y) {
  // Both ends are stored, so pen moves need no record. From (3, 4), LineTo(10, 4) records {3, 4,
  // 10, 4}; the start must be read before SetPenPos overwrites it.
  const TPoint from = PenPos();
  SetPenPos({X, Y});
  Record(rkLine, {from.X, from.Y, X, Y});
}

void TMetafileCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (Points.empty()) return;
  std::vector<int32_t> v;
  for (const TPoint& p : Points) v.insert(v.end(), {p.X, p.Y});
  SetPenPos(Points.back());
  Record(rkPolyline, std::move(v));
}

void TMetafileCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (Points.empty()) return;
  std::vector<int32_t> v;
  for (const TPoint& p : Points) v.insert(v.end(), {p.X, p.Y});
  // The outline closes at its first point, so the pen ends there, not at the last point as in
  // Polyline.
  SetPenPos(Points.front());
  Record(rkPolygon, std::move(v));
}

void TMetafileCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Record(rkRectangle, {X1, Y1, X2, Y2});
}

void TMetafileCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  Record(rkRoundRect, {X1, Y1, X2, Y2, X3, Y3});
}

void TMetafileCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { Record(rkEllipse, {X1, Y1, X2, Y2}); }

void TMetafileCanvas::FillRect(const TRect& r) { Record(rkFillRect, {r.Left, r.Top, r.Right, r.Bottom}); }

void TMetafileCanvas::FrameRect(const TRect& r) { Record(rkFrameRect, {r.Left, r.Top, r.Right, r.Bottom}); }

void TMetafileCanvas::TextOut(int32_t X, int32_t Y, UnicodeStringView Text) {
  // Measured with the font of the moment, because Extend has no font to measure with.
  const TSize e = TextExtent(Text);
  SetPenPos({X + e.cx, Y});
  Record(rkTextOut, {X, Y, e.cx, e.cy}, Text);
}

void TMetafileCanvas::TextRect(const TRect& r, int32_t X, int32_t Y, UnicodeStringView Text) {
  Record(rkTextRect, {r.Left, r.Top, r.Right, r.Bottom, X, Y}, Text);
}

void TMetafileCanvas::DrawRaster(const TRect& Dest, const TRaster& Source, const TRect& SourceRect) {
  if (Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  // The raster is copied, so later changes to Source don't reach the recording.
  Record(rkRaster,
         {Dest.Left, Dest.Top, Dest.Right, Dest.Bottom, SourceRect.Left, SourceRect.Top, SourceRect.Right,
          SourceRect.Bottom},
         {}, std::make_shared<const TRaster>(Source));
}

void TMetafileCanvas::SetPixels(int32_t X, int32_t Y, TColor c) { Record(rkPixel, {X, Y, c}); }

}  // namespace qd4
