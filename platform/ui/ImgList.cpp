/*
 * Keeps a list of equally sized rasters in FImages, fills it from bitmaps or strips, and paints
 * single images onto a canvas. Added bitmaps go through Fit, which scales them to the current
 * size; transparency is then recorded as a zero alpha byte, which Draw tests while FMasked is on.
 * Changes to the images end in Changed, which raises OnChange. Strips are cut at the current size
 * without scaling, so Width and Height must be set before a strip is added or streamed in, and a
 * later size change empties the list.
 */
#include "platform/ui/ImgList.h"

#include "platform/ui/BmpFormat.h"
#include "platform/ui/Filer.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCustomImageList, TComponent) {
  r.AddProperty(Published(u"BkColor", &TCustomImageList::BkColor, &TCustomImageList::SetBkColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"Height", &TCustomImageList::Height, &TCustomImageList::SetHeight));
  r.AddProperty(Published(u"Masked", &TCustomImageList::Masked, &TCustomImageList::SetMasked));
  r.AddProperty(Published(u"Width", &TCustomImageList::Width, &TCustomImageList::SetWidth));
  r.AddProperty(Published(u"Count", &TCustomImageList::Count, nullptr));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TCustomImageList::OnChange));
}
QD4_IMPLEMENT_CLASS(TDragImageList, TCustomImageList) {}
QD4_IMPLEMENT_CLASS(TImageList, TDragImageList) {}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

void TCustomImageList::SetWidth(int32_t v) {
  // Clamping comes before the comparison, so 5000 on a list already at 1024 changes nothing and
  // keeps the images.
  v = std::clamp(v, 1, MaxImageSize);
  if (v == FWidth) return;
  FWidth = v;
  // Stored rasters have the old size, while Draw and the stream writer loop over FWidth x FHeight,
  // so they cannot stay.
  Clear();
}

void TCustomImageList::SetHeight(int32_t v) {
  v = std::clamp(v, 1, MaxImageSize);
  if (v == FHeight) return;
  FHeight = v;
  Clear();
}

void TCustomImageList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation(u"Invalid image list index");
}

// The reference points into FImages; adding, deleting or clearing images can leave it dangling.
const TRaster& TCustomImageList::Image(int Index) const {
  CheckIndex(Index);
  return FImages[size_t(Index)];
}

// Nearest-pixel scaling: target x reads source x * source width / FWidth, rounded down. From 32 to
// 16 pixels wide, x = 5 reads column 10; from 8 to 16 it reads column 2. The product is 64-bit so
// that it cannot overflow. An empty source gives a raster of zero pixels, which a masked list
// treats as transparent.
TRaster TCustomImageList::Fit(const TRaster& r) const {
  TRaster out(FWidth, FHeight, 0);
  if (r.Empty()) return out;
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x)
      out.SetPixel(x, y, r.Pixel(int32_t(int64_t(x) * r.Width() / FWidth), int32_t(int64_t(y) * r.Height() / FHeight)));
  return out;
}

int TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  TRaster r = Fit(Image ? Image->Raster() : TRaster());
  if (Mask && FMasked) {
    // The mask is scaled by the same rule as the image, so their pixels still line up when the
    // sizes differ.
    TRaster m = Fit(Mask->Raster());
    for (int32_t y = 0; y < FHeight; ++y)
      for (int32_t x = 0; x < FWidth; ++x)
        if ((m.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) r.SetPixel(x, y, r.Pixel(x, y) & 0xFFFFFF);
  }
  FImages.push_back(std::move(r));
  Changed();
  return Count() - 1;
}

int TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  TRaster r = Fit(Image ? Image->Raster() : TRaster());
  if (FMasked && Image && !Image->Raster().Empty()) {
    // The default key is read from the unscaled source, so its corner pixel counts even if scaling
    // drops it.
    uint32_t key = MaskColor == clDefault ? Image->Raster().Pixel(0, Image->Height() - 1) & 0xFFFFFF
                                          : ColorToPixel(MaskColor) & 0xFFFFFF;
    for (int32_t y = 0; y < FHeight; ++y)
      for (int32_t x = 0; x < FWidth; ++x)
        if ((r.Pixel(x, y) & 0xFFFFFF) == key) r.SetPixel(x, y, key);
  }
  FImages.push_back(std::move(r));
  Changed();
  return Count() - 1;
}

int TCustomImageList::AddImages(const TRaster& Strip) {
  // A remainder narrower than FWidth is dropped: a 40-pixel strip at width 16 gives 2 images. A
  // strip narrower than one image adds none, and the answer is then -1; otherwise it is the index
  // of the last image added.
  int n = Strip.Width() / FWidth;
  for (int i = 0; i < n; ++i) {
    // Starts at zero, so rows below a strip shorter than FHeight stay transparent in a masked
    // list.
    TRaster r(FWidth, FHeight, 0);
    for (int32_t y = 0; y < FHeight && y < Strip.Height(); ++y)
      for (int32_t x = 0; x < FWidth; ++x) r.SetPixel(x, y, Strip.Pixel(i * FWidth + x, y));
    FImages.push_back(std::move(r));
  }
  Changed();
  return n ? Count() - 1 : -1;
}

void TCustomImageList::Replace(int Index, TBitmap* Image, TBitmap* Mask) {
  CheckIndex(Index);
  // Going through Add gives the new image the same scaling and masking; it is then moved from the
  // end into its slot, and the other indexes stay put.
  Add(Image, Mask);
  FImages[size_t(Index)] = std::move(FImages.back());
  FImages.pop_back();
  Changed();
}

void TCustomImageList::Delete(int Index) {
  CheckIndex(Index);
  FImages.erase(FImages.begin() + Index);
  Changed();
}

void TCustomImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Changed();
}

void TCustomImageList::Draw(TCanvas& Canvas, int32_t X, int32_t Y, int Index, bool Enabled) const {
  // A bad index draws nothing here, whereas Image, Replace and Delete raise through CheckIndex.
  if (Index < 0 || Index >= Count()) return;
  TRaster* dest = Canvas.Raster();
  if (!dest) return;
  const TRaster& img = FImages[size_t(Index)];
  TRect clip = Canvas.ClipRect();
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) {
      uint32_t p = img.Pixel(x, y);
      if (FMasked && (p >> 24) == 0) continue;
      if (!Enabled) {
        uint32_t g = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
        // Halving the grey and adding 128 keeps it in 128..255, a washed-out look: black becomes
        // 128, pure red (grey 76) becomes 166, white stays 255.
        g = 128 + g / 2;
        p = g << 16 | g << 8 | g;
      }
      // Alpha is forced to opaque because in an unmasked list pixels with alpha 0 get this far
      // too.
      if (clip.Contains({X + x, Y + y})) dest->SetPixel(X + x, Y + y, p | 0xFF000000u);
    }
  Canvas.OnChange(&Canvas);
}

bool TCustomImageList::GetBitmap(int Index, TBitmap* Image) const {
  if (!Image || Index < 0 || Index >= Count()) return false;
  // Works on a copy, so making the pixels opaque for the caller leaves the stored transparency
  // intact.
  TRaster r = FImages[size_t(Index)];
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < r.Width(); ++x) r.SetPixel(x, y, r.Pixel(x, y) | 0xFF000000u);
  Image->SetRaster(r);
  return true;
}

void TCustomImageList::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      u"Bitmap",
      [this](TStream& s) {
        int64_t n = s.Size() - s.Position();
        std::vector<uint8_t> b(size_t(std::max<int64_t>(n, 0)));
        if (n > 0) s.ReadBuffer(b.data(), n);
        // Decoding comes before the clear, so if it throws, the list keeps its old images.
        TRaster strip = bmp::Decode(b.data(), b.size());
        // Clears the vector directly rather than through Clear, so loading raises one change
        // notice, from AddImages.
        FImages.clear();
        AddImages(strip);
      },
      [this](TStream& s) {
        TRaster strip(FWidth * Count(), FHeight, 0);
        for (int i = 0; i < Count(); ++i)
          for (int32_t y = 0; y < FHeight; ++y)
            for (int32_t x = 0; x < FWidth; ++x) strip.SetPixel(i * FWidth + x, y, FImages[size_t(i)].Pixel(x, y));
        std::vector<uint8_t> b = bmp::Encode(strip, 32);
        s.WriteBuffer(b.data(), int64_t(b.size()));
      },
      Count() > 0);
}

}  // namespace qd4
