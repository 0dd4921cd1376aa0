// Buttons with glyphs: TBitBtn (a push button of a standard kind) and
// TSpeedButton (a flat button that can stay down, alone or in a group).
#pragma once

#include "platform/ui/Bitmap.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };
enum TButtonStyle : uint8_t { bsAutoDetect, bsWin31, bsNew };
enum TBitBtnKind : uint8_t {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll
};
using TNumGlyphs = int32_t;

class TBitBtn : public TButton {
  QD4_DECLARE_CLASS(TBitBtn, TButton)

 public:
  explicit TBitBtn(TComponent* AOwner = nullptr);
  ~TBitBtn() override;

  // A kind sets the button's caption (while loading only an empty one), its
  // modal result and whether it is the default or the cancel button.
  TBitBtnKind Kind() const { return FKind; }
  void SetKind(TBitBtnKind v);
  TBitmap* Glyph() const { return FGlyph; }
  void SetGlyph(TBitmap* v) { FGlyph->Assign(v); }
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout v) { FLayout = v; }
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t v) { FMargin = v; }
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs v) { FNumGlyphs = std::clamp(v, 1, 4); }
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t v) { FSpacing = v; }
  TButtonStyle Style() const { return FStyle; }
  void SetStyle(TButtonStyle v) { FStyle = v; }

  // bkClose closes the form; the other kinds act as a button.
  void Click() override;

 private:
  TBitBtnKind FKind = bkCustom;
  TBitmap* FGlyph;
  TButtonLayout FLayout = blGlyphLeft;
  int32_t FMargin = -1;
  TNumGlyphs FNumGlyphs = 1;
  int32_t FSpacing = 4;
  TButtonStyle FStyle = bsAutoDetect;
};

class TSpeedButton : public TGraphicControl {
  QD4_DECLARE_CLASS(TSpeedButton, TGraphicControl)

 public:
  explicit TSpeedButton(TComponent* AOwner = nullptr);
  ~TSpeedButton() override;

  // Stays down only with a GroupIndex; pressing one of a group lifts the others.
  bool Down() const { return FDown; }
  void SetDown(bool v);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t v) { FGroupIndex = v; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) { FAllowAllUp = v; }
  bool Flat() const { return FFlat; }
  void SetFlat(bool v) { FFlat = v; }
  TBitmap* Glyph() const { return FGlyph; }
  void SetGlyph(TBitmap* v) { FGlyph->Assign(v); }
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout v) { FLayout = v; }
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs v) { FNumGlyphs = std::clamp(v, 1, 4); }
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t v) { FMargin = v; }
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t v) { FSpacing = v; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }

  // Moves Down as the group rules say, then OnClick.
  void Click() override;

 protected:
  void Paint() override;

 private:
  bool FDown = false;
  int32_t FGroupIndex = 0;
  bool FAllowAllUp = false;
  bool FFlat = false;
  TBitmap* FGlyph;
  TButtonLayout FLayout = blGlyphLeft;
  TNumGlyphs FNumGlyphs = 1;
  int32_t FMargin = -1;
  int32_t FSpacing = 4;
  bool FTransparent = true;
};

}  // namespace qd4
