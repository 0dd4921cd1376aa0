/*
 * Implements a push button with preset kinds and a light graphic button that can stay down within
 * a group. Choosing a kind fills in the caption, modal result and default and cancel flags from a
 * table. Grouped speed buttons have no group object: they find one another by scanning the
 * parent's controls for the same GroupIndex. Both classes own their glyph bitmap and repaint when
 * it changes.
 */
#include "platform/ui/Buttons.h"

#include "platform/ui/Forms.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TBitBtn, TButton) {
  r.AddProperty(Published(u"Glyph", &TBitBtn::Glyph, &TBitBtn::SetGlyph));
  r.AddProperty(Published(u"Kind", &TBitBtn::Kind, &TBitBtn::SetKind, tkEnumeration, u"TBitBtnKind"));
  r.AddProperty(Published(u"Layout", &TBitBtn::Layout, &TBitBtn::SetLayout, tkEnumeration, u"TButtonLayout"));
  r.AddProperty(Published(u"Margin", &TBitBtn::Margin, &TBitBtn::SetMargin));
  r.AddProperty(Published(u"NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs, tkInteger, u"TNumGlyphs"));
  r.AddProperty(Published(u"Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing));
  r.AddProperty(Published(u"Style", &TBitBtn::Style, &TBitBtn::SetStyle, tkEnumeration, u"TButtonStyle"));
}

QD4_IMPLEMENT_CLASS(TSpeedButton, TGraphicControl) {
  r.AddProperty(Published(u"AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Down", &TSpeedButton::Down, &TSpeedButton::SetDown));
  r.AddProperty(Published(u"Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat));
  r.AddProperty(Published(u"Glyph", &TSpeedButton::Glyph, &TSpeedButton::SetGlyph));
  r.AddProperty(Published(u"GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex));
  r.AddProperty(Published(u"Layout", &TSpeedButton::Layout, &TSpeedButton::SetLayout, tkEnumeration, u"TButtonLayout"));
  r.AddProperty(Published(u"Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin));
  r.AddProperty(
      Published(u"NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs, tkInteger, u"TNumGlyphs"));
  r.AddProperty(Published(u"Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing));
  r.AddProperty(Published(u"Transparent", &TSpeedButton::Transparent, &TSpeedButton::SetTransparent));
}

namespace {

struct TKindInfo {
  const char16_t* Caption;
  TModalResult Result;
};

// Indexed by TBitBtnKind, so the rows must stay in the order of that enumeration, up to bkAll.
const TKindInfo kKinds[] = {{u"", mrNone},        {u"OK", mrOk},          {u"Cancel", mrCancel}, {u"&Help", mrNone},
                            {u"&Yes", mrYes},     {u"&No", mrNo},         {u"&Close", mrNone},   {u"Abort", mrAbort},
                            {u"&Retry", mrRetry}, {u"&Ignore", mrIgnore}, {u"&All", mrAll}};

}  // namespace

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(new TBitmap) {
  FGlyph->OnChange = TNotifyEvent([this](TObject*) { Invalidate(); }, this);
}

TBitBtn::~TBitBtn() { delete FGlyph; }

void TBitBtn::SetKind(TBitBtnKind v) {
  if (v > bkAll) v = bkCustom;
  if (v == FKind) return;
  FKind = v;
  // bkCustom leaves the caption, modal result and flags as the last kind set them.
  if (v == bkCustom) return;
  SetDefault(v == bkOK || v == bkYes);
  SetCancel(v == bkCancel || v == bkNo);
  // During loading, a caption that is already there is kept, so a form's own text survives the
  // preset one; the modal result is overwritten regardless.
  if (!IsLoading() || Caption().empty()) SetCaption(kKinds[v].Caption);
  SetModalResult(kKinds[v].Result);
}

void TBitBtn::Click() {
  if (FKind == bkClose) {
    if (TCustomForm* f = ParentForm()) {
      f->Close();
      // Goes straight to TControl's Click, passing over the TButton one. Without a parent form, a
      // bkClose button clicks like the other kinds.
      TControl::Click();
      return;
    }
  }
  inherited::Click();
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(new TBitmap) {
  SetBounds(0, 0, 23, 22);
  FGlyph->OnChange = TNotifyEvent([this](TObject*) { Invalidate(); }, this);
}

TSpeedButton::~TSpeedButton() { delete FGlyph; }

void TSpeedButton::SetDown(bool v) {
  // Outside a group a button cannot stay down.
  if (FGroupIndex == 0) v = false;
  if (v == FDown) return;
  // While loading, the rule is not applied, because the other buttons of the group may not have
  // been read yet.
  if (FDown && !v && !FAllowAllUp && !IsLoading()) {
    // The last button down in a group stays down unless all may be up.
    bool other = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* s = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            s && s != this && s->FGroupIndex == FGroupIndex && s->FDown)
          other = true;
    if (!other) return;
  }
  FDown = v;
  // Going down releases the rest of the group. Their FDown is cleared directly, without SetDown,
  // so Changed(ccState) is raised here for this button alone.
  if (v && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* s = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); s && s != this && s->FGroupIndex == FGroupIndex)
        s->FDown = false, s->Invalidate();
  Changed(ccState);
  Invalidate();
}

void TSpeedButton::Click() {
  // The state changes before the inherited Click, so code run from there sees the new Down.
  // Clicking a button that is already down releases it if AllowAllUp is set; otherwise it stays
  // down.
  if (FGroupIndex != 0) {
    if (!FDown) SetDown(true);
    else if (FAllowAllUp) SetDown(false);
  }
  inherited::Click();
}

void TSpeedButton::Paint() {
  TCanvas* c = PaintCanvas();
  // A flat button gets a frame just while it is down.
  if (!FFlat || FDown) {
    c->Brush()->SetColor(FDown ? clBtnShadow : clBtnHighlight);
    c->FrameRect(ClientRect());
  }
  int32_t x = 2;
  if (!FGlyph->Empty()) {
    // The glyph holds FNumGlyphs images side by side, and the first is drawn: a bitmap 32 wide
    // with 2 images shows its left 16 pixels, and the caption starts at 2 + 16 + FSpacing.
    // FNumGlyphs is a divisor here and must not be 0.
    int32_t gw = FGlyph->Width() / FNumGlyphs;
    c->DrawRaster(Bounds(x, (Height() - FGlyph->Height()) / 2, gw, FGlyph->Height()), FGlyph->Raster(),
                  {0, 0, gw, FGlyph->Height()});
    x += gw + FSpacing;
  }
  if (!Caption().empty()) {
    c->Brush()->SetStyle(bsClear);
    c->TextOut(x, (Height() - c->TextHeight(Caption())) / 2, Caption());
  }
}

}  // namespace qd4
