// Image lists: TCustomImageList, TDragImageList and TImageList.
//
// Every image is Width x Height pixels; an image added at another size is
// stretched to it.  In a masked list the pixels of the mask colour, or those
// white in a mask bitmap, are transparent when it draws.  In the form
// stream the images are the "Bitmap" property: one 32-bit BMP strip with the
// images side by side, alpha 0 for the transparent pixels.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streamable.h"
#include "platform/ui/Bitmap.h"

namespace qd4 {

class TCustomImageList : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TCustomImageList, TComponent)

 public:
  // Width and Height are kept within 1..MaxImageSize.
  static constexpr int32_t MaxImageSize = 1024;
  explicit TCustomImageList(TComponent* AOwner = nullptr);

  int32_t Width() const { return FWidth; }
  // Changing the size empties the list.
  void SetWidth(int32_t v);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t v);
  int Count() const { return static_cast<int>(FImages.size()); }
  bool Masked() const { return FMasked; }
  void SetMasked(bool v) { FMasked = v; }
  TColor BkColor() const { return FBkColor; }
  void SetBkColor(TColor v) { FBkColor = v; }

  // Answer the new image's index.  Mask: white pixels are transparent.
  int Add(TBitmap* Image, TBitmap* Mask = nullptr);
  // MaskColor's pixels are transparent (clDefault: the bottom-left pixel's colour).
  int AddMasked(TBitmap* Image, TColor MaskColor);
  // A strip of Image.Width / Width images.
  int AddImages(const TRaster& Strip);
  void Replace(int Index, TBitmap* Image, TBitmap* Mask = nullptr);
  // An index outside raises EInvalidOperation "Invalid image list index".
  void Delete(int Index);
  void Clear();
  // Disabled images are drawn grey.
  void Draw(TCanvas& Canvas, int32_t X, int32_t Y, int Index, bool Enabled = true) const;
  // False for an index outside the list.
  bool GetBitmap(int Index, TBitmap* Image) const;
  const TRaster& Image(int Index) const;

  void DefineProperties(TFiler& Filer) override;

  TNotifyEvent OnChange;

 private:
  void CheckIndex(int Index) const;
  TRaster Fit(const TRaster& r) const;
  void Changed() { OnChange(this); }

  int32_t FWidth = 16;
  int32_t FHeight = 16;
  bool FMasked = true;
  TColor FBkColor = clNone;
  std::vector<TRaster> FImages;
};

class TDragImageList : public TCustomImageList {
  QD4_DECLARE_CLASS(TDragImageList, TCustomImageList)

 public:
  using TCustomImageList::TCustomImageList;
};

class TImageList : public TDragImageList {
  QD4_DECLARE_CLASS(TImageList, TDragImageList)

 public:
  using TDragImageList::TDragImageList;
};

}  // namespace qd4
