/*
 * TakeSnapshot finds the window, turns away the cases with nothing to show, and fills a raster
 * with the window's colour. Compose then walks the children depth first in list order, so a later
 * sibling covers an earlier one, and Blit copies each picture in. The finished raster is encoded
 * in memory and written to the stream in one call.
 */
#include "scriptlib/host/qzSnapshot.h"

#include <algorithm>

#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Jpeg.h"

namespace qd4 {

namespace {

// Copies Source onto Target with its top left corner at (X, Y), clipped.
void Blit(const TRaster& Source, TRaster& Target, int32_t X, int32_t Y) {
  // With X = -5, source column 5 lands on target column 0; with X = 90 and a target 100 wide,
  // copying stops before source column 10. Rows follow the same rule.
  const int32_t y0 = std::max(0, -Y), y1 = std::min(Source.Height(), Target.Height() - Y);
  const int32_t x0 = std::max(0, -X), x1 = std::min(Source.Width(), Target.Width() - X);
  for (int32_t y = y0; y < y1; ++y) std::copy(Source.Row(y) + x0, Source.Row(y) + x1, Target.Row(y + Y) + X + x0);
}

// The visible children of Parent, each over its parent, at their places.
void Compose(TWinControl& Parent, TRaster& Target, int32_t X, int32_t Y) {
  for (int i = 0; i < Parent.ControlCount(); ++i) {
    TControl* c = Parent.Controls(i);
    if (!c->Visible()) continue;
    const int32_t cx = X + c->Left(), cy = Y + c->Top();
    if (c->PaintsItself()) {
      c->PaintControl();
      Blit(c->PaintRaster(), Target, cx, cy);
    } else if (c->Width() > 0 && c->Height() > 0) {
      Blit(TRaster(c->Width(), c->Height(), ColorToPixel(c->Color())), Target, cx, cy);
    }
    if (auto* w = dynamic_cast<TWinControl*>(c)) Compose(*w, Target, cx, cy);
  }
}

}  // namespace

void TakeSnapshot(uint32_t Window, TStream& Stream) {
  TWinControl* w = Window ? FindControl(Window) : Screen().ActiveForm();
  if (!w || !w->Visible()) return;
  if (auto* f = dynamic_cast<TCustomForm*>(w); f && f->WindowState() == wsMinimized) return;
  const TRect cr = w->ClientRect();
  if (cr.Width() <= 0 || cr.Height() <= 0) return;
  TRaster picture(cr.Width(), cr.Height(), ColorToPixel(w->Color()));
  Compose(*w, picture, 0, 0);
  const std::vector<uint8_t> bytes = jpeg::Encode(picture, 100);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace qd4
