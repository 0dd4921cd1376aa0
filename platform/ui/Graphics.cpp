/*
 * Converts colours between names, numbers and RGB values, and implements the setters, copying and
 * published properties of the font, pen and brush. A setter first brings its value into range,
 * returns early when the stored setting already matches, and otherwise stores it and calls
 * Changed, which fires OnChange. Assign writes the fields directly instead of going through the
 * setters, so an owner hears of a whole copy once and not once per field. The colour functions
 * share the table in ColorNames, which is searched in both directions.
 */
#include "platform/ui/Graphics.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TGraphicsObject, TPersistent) {}

QD4_IMPLEMENT_CLASS(TFont, TGraphicsObject) {
  r.AddProperty(Published(u"Charset", &TFont::Charset, &TFont::SetCharset, tkInteger, u"TFontCharset"));
  r.AddProperty(Published(u"Color", &TFont::Color, &TFont::SetColor, tkInteger, u"TColor"));
  // Height and Size are two views of the one stored FHeight, so setting either changes the other,
  // and when both are set the later one wins.
  r.AddProperty(Published(u"Height", &TFont::Height, &TFont::SetHeight));
  r.AddProperty(Published(u"Name", &TFont::Name, &TFont::SetName, tkUString, u"TFontName"));
  r.AddProperty(Published(u"Pitch", &TFont::Pitch, &TFont::SetPitch, tkEnumeration, u"TFontPitch"));
  r.AddProperty(Published(u"Size", &TFont::Size, &TFont::SetSize));
  r.AddProperty(Published(u"Style", &TFont::Style, &TFont::SetStyle, tkSet, u"TFontStyles"));
}

QD4_IMPLEMENT_CLASS(TPen, TGraphicsObject) {
  r.AddProperty(Published(u"Color", &TPen::Color, &TPen::SetColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"Mode", &TPen::Mode, &TPen::SetMode, tkEnumeration, u"TPenMode"));
  r.AddProperty(Published(u"Style", &TPen::Style, &TPen::SetStyle, tkEnumeration, u"TPenStyle"));
  r.AddProperty(Published(u"Width", &TPen::Width, &TPen::SetWidth));
}

QD4_IMPLEMENT_CLASS(TBrush, TGraphicsObject) {
  r.AddProperty(Published(u"Color", &TBrush::Color, &TBrush::SetColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"Style", &TBrush::Style, &TBrush::SetStyle, tkEnumeration, u"TBrushStyle"));
}

// Built on the first call and shared afterwards. Order matters beyond listing: ColorToIdent takes
// the first entry with a matching value, so an alias added earlier in the table would change the
// name that is written out.
const std::vector<std::pair<UnicodeString, TColor>>& ColorNames() {
  static const std::vector<std::pair<UnicodeString, TColor>> names = {
      {u"clBlack", clBlack},
      {u"clMaroon", clMaroon},
      {u"clGreen", clGreen},
      {u"clOlive", clOlive},
      {u"clNavy", clNavy},
      {u"clPurple", clPurple},
      {u"clTeal", clTeal},
      {u"clGray", clGray},
      {u"clSilver", clSilver},
      {u"clRed", clRed},
      {u"clLime", clLime},
      {u"clYellow", clYellow},
      {u"clBlue", clBlue},
      {u"clFuchsia", clFuchsia},
      {u"clAqua", clAqua},
      {u"clWhite", clWhite},
      {u"clMoneyGreen", clMoneyGreen},
      {u"clSkyBlue", clSkyBlue},
      {u"clCream", clCream},
      {u"clMedGray", clMedGray},
      {u"clActiveBorder", clActiveBorder},
      {u"clActiveCaption", clActiveCaption},
      {u"clAppWorkSpace", clAppWorkSpace},
      {u"clBackground", clBackground},
      {u"clBtnFace", clBtnFace},
      {u"clBtnHighlight", clBtnHighlight},
      {u"clBtnShadow", clBtnShadow},
      {u"clBtnText", clBtnText},
      {u"clCaptionText", clCaptionText},
      {u"clDefault", clDefault},
      {u"clGradientActiveCaption", clGradientActiveCaption},
      {u"clGradientInactiveCaption", clGradientInactiveCaption},
      {u"clGrayText", clGrayText},
      {u"clHighlight", clHighlight},
      {u"clHighlightText", clHighlightText},
      {u"clHotLight", clHotLight},
      {u"clInactiveBorder", clInactiveBorder},
      {u"clInactiveCaption", clInactiveCaption},
      {u"clInactiveCaptionText", clInactiveCaptionText},
      {u"clInfoBk", clInfoBk},
      {u"clInfoText", clInfoText},
      {u"clMenu", clMenu},
      {u"clMenuBar", clMenuBar},
      {u"clMenuHighlight", clMenuHighlight},
      {u"clMenuText", clMenuText},
      {u"clNone", clNone},
      {u"clScrollBar", clScrollBar},
      {u"cl3DDkShadow", cl3DDkShadow},
      {u"cl3DLight", cl3DLight},
      {u"clWindow", clWindow},
      {u"clWindowFrame", clWindowFrame},
      {u"clWindowText", clWindowText},
  };
  return names;
}

// Ident is left untouched when the colour has no name, so callers must look at the result first.
bool ColorToIdent(TColor Color, UnicodeString& Ident) {
  for (const auto& [n, c] : ColorNames())
    if (c == Color) {
      Ident = n;
      return true;
    }
  return false;
}

bool IdentToColor(UnicodeStringView Ident, TColor& Color) {
  for (const auto& [n, c] : ColorNames())
    if (SameText(n, Ident)) {
      Color = c;
      return true;
    }
  return false;
}

UnicodeString ColorToString(TColor Color) {
  UnicodeString s;
  if (ColorToIdent(Color, s)) return s;
  // The cast to unsigned keeps all 32 bits, so a colour with its top bit set prints as eight hex
  // digits and not as a negative number.
  return u"$" + IntToHex(static_cast<uint32_t>(Color), 8);
}

// Names are tried before numbers. The text is case-insensitive for names because IdentToColor
// compares with SameText.
TColor StringToColor(UnicodeStringView S) {
  TColor c;
  if (IdentToColor(S, c)) return c;
  int64_t v;
  // The range takes in both the signed and the unsigned way of writing the same 32 bits: -1 and
  // 4294967295 both end up as 0xFFFFFFFF. Anything wider would lose bits in the cast below, so it
  // raises.
  if (!TryStrToInt64(S, v) || v < INT32_MIN || v > UINT32_MAX)
    throw EConvertError(u"'" + UnicodeString(S) + u"' is not a valid colour");
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

TColor ColorToRGB(TColor Color) {
  // A fixed desktop scheme, so drawing does not depend on the machine.
  static const TColor scheme[31] = {
      RGB(0xC8, 0xC8, 0xC8), RGB(0x00, 0x00, 0x00), RGB(0x99, 0xB4, 0xD1), RGB(0xBF, 0xCD, 0xDB), RGB(0xF0, 0xF0, 0xF0),
      RGB(0xFF, 0xFF, 0xFF), RGB(0x64, 0x64, 0x64), RGB(0x00, 0x00, 0x00), RGB(0x00, 0x00, 0x00), RGB(0x00, 0x00, 0x00),
      RGB(0xB4, 0xB4, 0xB4), RGB(0xF4, 0xF7, 0xFC), RGB(0xAB, 0xAB, 0xAB), RGB(0x33, 0x99, 0xFF), RGB(0xFF, 0xFF, 0xFF),
      RGB(0xF0, 0xF0, 0xF0), RGB(0xA0, 0xA0, 0xA0), RGB(0x6D, 0x6D, 0x6D), RGB(0x00, 0x00, 0x00), RGB(0x43, 0x4E, 0x54),
      RGB(0xFF, 0xFF, 0xFF), RGB(0x69, 0x69, 0x69), RGB(0xE3, 0xE3, 0xE3), RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xE1),
      RGB(0xB5, 0xD5, 0xFF), RGB(0x00, 0x66, 0xCC), RGB(0xB9, 0xD1, 0xEA), RGB(0xD7, 0xE4, 0xF2), RGB(0x33, 0x99, 0xFF),
      RGB(0xF0, 0xF0, 0xF0)};
  // These two are tested before the bits are taken apart, since the code below would read them as
  // a scheme index or as plain RGB.
  if (Color == clNone) return clWhite;
  if (Color == clDefault) return scheme[5];
  uint32_t u = static_cast<uint32_t>(Color);
  // A top byte of FF marks a system colour whose low byte indexes the scheme: 0xFF000005 gives
  // scheme[5]. An index of 31 or more falls back to black instead of reading past the table.
  if ((u & 0xFF000000u) == 0xFF000000u) {
    uint32_t i = u & 0xFFu;
    return i < 31 ? scheme[i] : clBlack;
  }
  // The top byte is dropped so that the result is a plain colour: 0x02123456 becomes 0x00123456.
  return static_cast<TColor>(u & 0x00FFFFFFu);
}

// ---- TFont ----

void TFont::SetName(const UnicodeString& v) {
  // An empty name is ignored, so together with the default the font is never without a name.
  if (v.empty() || v == FName) return;
  FName = v;
  Changed();
}

// The inverse of SetSize, with the sign turned round. Adding half the divisor rounds to the
// nearest size: Height -11 gives (11 * 72 + 48) / 96 = 8, and Height 11 gives -8.
int32_t TFont::Size() const {
  int64_t h = FHeight < 0 ? -int64_t(FHeight) : FHeight;
  int32_t s = int32_t((h * 72 + ScreenPixelsPerInch / 2) / ScreenPixelsPerInch);
  return FHeight < 0 ? s : -s;
}

void TFont::SetSize(int32_t v) {
  // Widened to 64 bits before negating, because the smallest int32_t has no positive counterpart.
  int64_t a = v < 0 ? -int64_t(v) : v;
  // Size 10 gives (960 + 36) / 72 = 13, stored as Height -13, which Size reads back as 10. The
  // limit is applied before narrowing, as a huge size would not fit in 32 bits.
  int32_t h = int32_t(std::min<int64_t>((a * ScreenPixelsPerInch + 36) / 72, MaxFontHeight));
  SetHeight(v < 0 ? h : -h);
}

void TFont::SetHeight(int32_t v) {
  // The range is the same on both sides of zero, so PixelHeight can negate the value without
  // overflow.
  v = std::clamp(v, -MaxFontHeight, MaxFontHeight);
  if (v == FHeight) return;
  FHeight = v;
  Changed();
}

void TFont::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}

void TFont::SetStyle(TFontStyles v) {
  // Bits outside the four known styles are dropped before comparing, so 31 is stored as 15 and
  // unknown bits alone cause no change event.
  v &= fsBold | fsItalic | fsUnderline | fsStrikeOut;
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TFont::SetCharset(TFontCharset v) {
  if (v == FCharset) return;
  FCharset = v;
  Changed();
}

void TFont::SetPitch(TFontPitch v) {
  if (v == FPitch) return;
  FPitch = v;
  Changed();
}

bool TFont::SameAs(const TFont& o) const {
  return FName == o.FName && FHeight == o.FHeight && FColor == o.FColor && FStyle == o.FStyle &&
         FCharset == o.FCharset && FPitch == o.FPitch;
}

// Copies the settings but not OnChange, so the target keeps its own listener. A source that is not
// a font, null included, goes to the base class.
void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    // Copying an equal font tells nobody; the pen and brush versions notify even then.
    if (SameAs(*f)) return;
    FName = f->FName;
    FHeight = f->FHeight;
    FColor = f->FColor;
    FStyle = f->FStyle;
    FCharset = f->FCharset;
    FPitch = f->FPitch;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

// ---- TPen ----

void TPen::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}

void TPen::SetWidth(int32_t v) {
  if (v < 0) v = 0;
  if (v == FWidth) return;
  FWidth = v;
  Changed();
}

void TPen::SetStyle(TPenStyle v) {
  // The comparison relies on psInsideFrame being the last style, so a style added after it needs
  // this limit moved. SetMode and the brush's SetStyle depend on their last values in the same
  // way.
  if (v > psInsideFrame) v = psSolid;
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TPen::SetMode(TPenMode v) {
  if (v > pmNotXor) v = pmCopy;
  if (v == FMode) return;
  FMode = v;
  Changed();
}

void TPen::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPen*>(Source)) {
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

// ---- TBrush ----

void TBrush::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  // Colour and style move together: clNone makes the brush clear, and a real colour turns a clear
  // brush solid. A hatched brush given a new colour keeps its hatch.
  if (v == clNone) FStyle = bsClear;
  else if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle v) {
  if (v > bsDiagCross) v = bsSolid;
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TBrush::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBrush*>(Source)) {
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

}  // namespace qd4
