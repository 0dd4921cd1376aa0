/*
 * Moves text and pictures between the model and the backend's clipboard. TClipboard keeps no
 * contents of its own: text and raster requests go straight to UIBackend(), so two reads can
 * differ if the clipboard changes between them.
 */
#include "platform/ui/Clipbrd.h"

#include "platform/ui/Picture.h"
#include "platform/ui/UIBackend.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TClipboard, TPersistent) {
  r.AddProperty(Published(u"AsText", &TClipboard::AsText, &TClipboard::SetAsText));
}

TClipboard& Clipboard() {
  // Allocated once and not deleted here, so references stay valid during static destruction.
  static TClipboard* c = new TClipboard;
  return *c;
}

UnicodeString TClipboard::AsText() const { return UIBackend().ClipboardText(); }
void TClipboard::SetAsText(const UnicodeString& v) { UIBackend().SetClipboardText(v); }

bool TClipboard::HasFormat(uint16_t Format) const {
  TRaster r;
  switch (Format) {
    case CF_TEXT:
    case CF_UNICODETEXT: return UIBackend().HasClipboardText();
    case CF_BITMAP:
    // The raster is fetched only for the success result, then dropped.
    case CF_PICTURE: return UIBackend().ClipboardRaster(r);
    default: return false;
  }
}

void TClipboard::Clear() { UIBackend().ClearClipboard(); }

void TClipboard::Assign(const TPersistent* Source) {
  const TGraphic* g = dynamic_cast<const TGraphic*>(Source);
  // A picture holding no graphic leaves g null and falls through to inherited::Assign.
  if (auto* p = dynamic_cast<const TPicture*>(Source)) g = p->Graphic();
  if (g) {
    TRaster r;
    g->GetRaster(r);
    UIBackend().SetClipboardRaster(r);
    return;
  }
  inherited::Assign(Source);
}

void TClipboard::AssignTo(TPersistent* Dest) const {
  TRaster r;
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    if (UIBackend().ClipboardRaster(r)) b->SetRaster(r);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Dest)) {
    if (UIBackend().ClipboardRaster(r)) p->Bitmap()->SetRaster(r);
    return;
  }
  inherited::AssignTo(Dest);
}

}  // namespace qd4
