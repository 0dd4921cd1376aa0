// Colours and the drawing tools: TFont, TPen and TBrush.
//
// The tools are persistent objects that tell their owner (a canvas, a control)
// through OnChange whenever a setting changes.  A font's size is kept as its
// pixel height for the model's 96 pixels per inch: Height = -Size * 96 / 72,
// rounded, so Size 8 is Height -11.
#pragma once

#include <utility>
#include <vector>

#include "platform/classes/Event.h"
#include "platform/classes/Persistent.h"
#include "platform/classes/Published.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

inline constexpr int ScreenPixelsPerInch = 96;
// Font heights beyond this many pixels are cut to it.
inline constexpr int32_t MaxFontHeight = 32767;

// The 52 named colours in the order the colour-name enumeration lists them.
const std::vector<std::pair<UnicodeString, TColor>>& ColorNames();
bool ColorToIdent(TColor Color, UnicodeString& Ident);
bool IdentToColor(UnicodeStringView Ident, TColor& Color);
// A colour name, or "$00BBGGRR" for a colour without one.
UnicodeString ColorToString(TColor Color);
// A colour name or a number ("$FF", "255"); EConvertError for anything else.
TColor StringToColor(UnicodeStringView S);
// The RGB value of a colour: system colours through the model's fixed desktop
// scheme, clNone as white and clDefault as the window colour.
TColor ColorToRGB(TColor Color);

using TFontStyles = uint32_t;
inline constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204;

// Base of the tools: an OnChange after every change.
class TGraphicsObject : public TPersistent {
  QD4_DECLARE_CLASS(TGraphicsObject, TPersistent)

 public:
  TNotifyEvent OnChange;

 protected:
  void Changed() { OnChange(this); }
};

class TFont : public TGraphicsObject {
  QD4_DECLARE_CLASS(TFont, TGraphicsObject)

 public:
  TFont() = default;

  const UnicodeString& Name() const { return FName; }
  void SetName(const UnicodeString& v);
  int32_t Size() const;
  void SetSize(int32_t v);
  // Negative: the character height in pixels; positive: the cell height.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset v);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch v);
  // The character height in pixels, whatever the sign of Height.
  int32_t PixelHeight() const { return FHeight < 0 ? -FHeight : FHeight; }

  void Assign(const TPersistent* Source) override;
  bool SameAs(const TFont& o) const;

 private:
  UnicodeString FName = u"Tahoma";
  int32_t FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle = 0;
  TFontCharset FCharset = DEFAULT_CHARSET;
  TFontPitch FPitch = fpDefault;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

class TPen : public TGraphicsObject {
  QD4_DECLARE_CLASS(TPen, TGraphicsObject)

 public:
  TPen() = default;

  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle v);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode v);

  void Assign(const TPersistent* Source) override;

 private:
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

class TBrush : public TGraphicsObject {
  QD4_DECLARE_CLASS(TBrush, TGraphicsObject)

 public:
  TBrush() = default;

  TColor Color() const { return FColor; }
  // A colour other than clNone makes a clear brush solid again, and clNone clears it.
  void SetColor(TColor v);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v);

  void Assign(const TPersistent* Source) override;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

}  // namespace qd4
