/*
 * Implements the simple visual controls, the panel, the splitter and the timer. The visual setters
 * store a value, often forcing an unknown enumeration value to a default, and then call
 * Invalidate, or Relayout where the panel's inner area changes; the Paint methods later draw from
 * the stored fields. Pens, brushes and pictures owned by a control report their own changes
 * through OnChange, so editing them directly also leads to a repaint. The timer draws nothing: its
 * setters and Loaded go through UpdateTimer, which keeps the backend's timer in step with the
 * properties.
 */
#include "platform/ui/ExtCtrls.h"

#include <algorithm>

#include "platform/ui/UIBackend.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TShape, TGraphicControl) {
  r.AddProperty(Published(u"Brush", &TShape::Brush, &TShape::SetBrush));
  r.AddProperty(Published(u"Pen", &TShape::Pen, &TShape::SetPen));
  r.AddProperty(Published(u"Shape", &TShape::Shape, &TShape::SetShape, tkEnumeration, u"TShapeType"));
}

QD4_IMPLEMENT_CLASS(TPaintBox, TGraphicControl) {
  r.AddEvent(EventProperty(u"OnPaint", u"TNotifyEvent", &TPaintBox::OnPaint));
}

QD4_IMPLEMENT_CLASS(TImage, TGraphicControl) {
  r.AddProperty(Published(u"AutoSize", &TImage::AutoSize, &TImage::SetAutoSize));
  r.AddProperty(Published(u"Center", &TImage::Center, &TImage::SetCenter));
  r.AddProperty(Published(u"Picture", &TImage::Picture, &TImage::SetPicture));
  r.AddProperty(Published(u"Proportional", &TImage::Proportional, &TImage::SetProportional));
  r.AddProperty(Published(u"Stretch", &TImage::Stretch, &TImage::SetStretch));
  r.AddProperty(Published(u"Transparent", &TImage::Transparent, &TImage::SetTransparent));
}

QD4_IMPLEMENT_CLASS(TBevel, TGraphicControl) {
  r.AddProperty(Published(u"Shape", &TBevel::Shape, &TBevel::SetShape, tkEnumeration, u"TBevelShape"));
  r.AddProperty(Published(u"Style", &TBevel::Style, &TBevel::SetStyle, tkEnumeration, u"TBevelStyle"));
}

QD4_IMPLEMENT_CLASS(TTimer, TComponent) {
  r.AddProperty(Published(u"Enabled", &TTimer::Enabled, &TTimer::SetEnabled));
  // Interval is an unsigned number in C++, so it is registered under the type name Cardinal.
  r.AddProperty(Published(u"Interval", &TTimer::Interval, &TTimer::SetInterval, tkInteger, u"Cardinal"));
  r.AddEvent(EventProperty(u"OnTimer", u"TNotifyEvent", &TTimer::OnTimer));
}

QD4_IMPLEMENT_CLASS(TCustomPanel, TCustomControl) {
  r.AddProperty(
      Published(u"Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(
      Published(u"BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner, tkEnumeration, u"TBevelCut"));
  r.AddProperty(
      Published(u"BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter, tkEnumeration, u"TBevelCut"));
  r.AddProperty(Published(u"BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth));
  r.AddProperty(Published(u"BorderStyle", &TCustomPanel::BorderStyle, &TCustomPanel::SetBorderStyle, tkEnumeration,
                          u"TBorderStyle"));
  r.AddProperty(Published(u"BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"FullRepaint", &TCustomPanel::FullRepaint, &TCustomPanel::SetFullRepaint));
  r.AddProperty(Published(u"ShowCaption", &TCustomPanel::ShowCaption, &TCustomPanel::SetShowCaption));
}
QD4_IMPLEMENT_CLASS(TPanel, TCustomPanel) {}

QD4_IMPLEMENT_CLASS(TSplitter, TGraphicControl) {
  r.AddProperty(Published(u"AutoSnap", &TSplitter::AutoSnap, &TSplitter::SetAutoSnap));
  r.AddProperty(Published(u"Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled));
  r.AddProperty(Published(u"MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize, tkInteger, u"NaturalNumber"));
  r.AddProperty(
      Published(u"ResizeStyle", &TSplitter::ResizeStyle, &TSplitter::SetResizeStyle, tkEnumeration, u"TResizeStyle"));
  r.AddEvent(EventProperty(u"OnMoved", u"TNotifyEvent", &TSplitter::OnMoved));
}

// ---- TShape ----

TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner), FPen(new TPen), FBrush(new TBrush) {
  SetBounds(0, 0, 65, 65);
  // Editing the pen or brush in place bypasses SetPen and SetBrush; these handlers make such edits
  // repaint the shape too.
  auto changed = [this](TObject*) { Invalidate(); };
  FPen->OnChange = TNotifyEvent(changed, this);
  FBrush->OnChange = TNotifyEvent(changed, this);
}

TShape::~TShape() {
  delete FPen;
  delete FBrush;
}

void TShape::SetShape(TShapeType v) {
  // Values above stCircle, such as a bad number from a stored form, become a rectangle.
  FShape = v > stCircle ? stRectangle : v;
  Invalidate();
}

void TShape::Paint() {
  TCanvas* c = PaintCanvas();
  c->Pen()->Assign(FPen);
  c->Brush()->Assign(FBrush);
  // The pen is centred on the outline, so the outline is moved in by half its width to keep the
  // stroke inside the control. In a 65 by 65 control a pen of width 3 gives x = 1 and w = 63: the
  // rectangle runs from 1 to 64, and its strokes cover 0 to 2 and 62 to 64.
  int32_t pw = FPen->Width();
  int32_t x = pw / 2, y = x;
  int32_t w = Width() - pw + 1, h = Height() - pw + 1;
  // Width 0 is treated like width 1; without this step the outline would be one pixel larger than
  // the control.
  if (pw == 0) --w, --h;
  // The equal-sided shapes use the largest square that fits, centred on the longer side. With w =
  // 101 and h = 65 the side is 65 and x moves by 18.
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    int32_t s = std::min(w, h);
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  switch (FShape) {
    case stRectangle:
    case stSquare: c->Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    case stRoundSquare: {
      // The corner size follows the shorter side, so the rounding keeps its look as the shape
      // grows: a side of 65 gives 16.
      int32_t s = std::min(w, h) / 4;
      c->RoundRect(x, y, x + w, y + h, s, s);
      break;
    }
    // A circle is an ellipse whose box was made square above.
    default: c->Ellipse(x, y, x + w, y + h); break;
  }
}

// ---- TPaintBox, TImage, TBevel ----

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(new TPicture) {
  SetBounds(0, 0, 105, 105);
  FPicture->OnChange = TNotifyEvent([this](TObject*) { PictureChanged(); }, this);
}

TImage::~TImage() { delete FPicture; }

// Runs when the picture reports a change and when AutoSize is set. A picture without a positive
// width and height leaves the control's size alone, so clearing it does not shrink the control to
// nothing.
void TImage::PictureChanged() {
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  Invalidate();
}

TCanvas* TImage::Canvas() {
  // An empty picture gets a bitmap as large as the control, so a caller can start drawing at once.
  // A picture holding another kind of graphic cannot be drawn on and raises the exception below.
  if (!FPicture->Graphic()) {
    TBitmap* b = FPicture->Bitmap();
    b->SetSize(Width(), Height());
    return b->Canvas();
  }
  auto* b = dynamic_cast<TBitmap*>(FPicture->Graphic());
  if (!b) throw EInvalidOperation(u"Can only modify an image if it contains a bitmap");
  return b->Canvas();
}

void TImage::SetStretch(bool v) {
  FStretch = v;
  Invalidate();
}
void TImage::SetCenter(bool v) {
  FCenter = v;
  Invalidate();
}
void TImage::SetProportional(bool v) {
  FProportional = v;
  Invalidate();
}
void TImage::SetTransparent(bool v) {
  FTransparent = v;
  if (FPicture->Graphic()) FPicture->Graphic()->SetTransparent(v);
  Invalidate();
}
void TImage::SetAutoSize(bool v) {
  FAutoSize = v;
  // Turning AutoSize on fits the control to the current picture; turning it off only repaints and
  // does not bring back an earlier size.
  PictureChanged();
}

TRect TImage::DestRect() const {
  int32_t w = FPicture->Width(), h = FPicture->Height(), cw = Width(), ch = Height();
  // Stretch alone fills the control, Proportional alone only shrinks a picture that is too large,
  // and both together also enlarge a small one while keeping its ratio. With neither, the picture
  // keeps its natural size.
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    if (FProportional && w > 0 && h > 0) {
      // Compares the two ratios by cross-multiplying, in 64 bits so that large sizes do not
      // overflow. A 200 by 100 picture in a 105 by 105 control gives 10500 against 21000, so the
      // width is the limit: h = 100 * 105 / 200 = 52 and w = 105.
      if (int64_t(cw) * h > int64_t(ch) * w) {
        // The new width needs the picture's old height, so h must be replaced after w; the other
        // branch has the same order reversed.
        w = int32_t(int64_t(w) * ch / h);
        h = ch;
      } else {
        h = int32_t(int64_t(h) * cw / w);
        w = cw;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  int32_t x = 0, y = 0;
  if (FCenter) {
    // For a picture larger than the control the offset is negative, which shows its middle: width
    // 200 in 105 gives x = -47.
    x = (cw - w) / 2;
    y = (ch - h) / 2;
  }
  return Bounds(x, y, w, h);
}

void TImage::Paint() {
  if (TGraphic* g = FPicture->Graphic()) PaintCanvas()->StretchDraw(DestRect(), g);
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape v) {
  FShape = v > bsSpacer ? bsBox : v;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle v) {
  FStyle = v > bsRaised ? bsLowered : v;
  Invalidate();
}

void TBevel::Paint() {
  if (FShape == bsSpacer) return;
  TCanvas* c = PaintCanvas();
  TColor dark = clBtnShadow, light = clBtnHighlight;
  // A lowered bevel has its dark edge at the top and left. Swapping the colours once here lets
  // every shape below serve both styles.
  if (FStyle == bsRaised) std::swap(dark, light);
  int32_t w = Width(), h = Height();
  auto line = [&](TColor col, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  switch (FShape) {
    case bsBox:
    case bsFrame:
      line(dark, 0, 0, w - 1, 0);
      line(dark, 0, 0, 0, h - 1);
      line(light, w - 1, 0, w - 1, h);
      line(light, 0, h - 1, w, h - 1);
      break;
    case bsTopLine:
      line(dark, 0, 0, w, 0);
      line(light, 0, 1, w, 1);
      break;
    // The single-edge shapes are two adjacent lines, dark then light, kept within the control: at
    // a height of 50 they lie on rows 48 and 49.
    case bsBottomLine:
      line(dark, 0, h - 2, w, h - 2);
      line(light, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(dark, 0, 0, 0, h);
      line(light, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(dark, w - 2, 0, w - 2, h);
      line(light, w - 1, 0, w - 1, h);
      break;
    default: break;
  }
}

// ---- TTimer ----

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

TTimer::~TTimer() {
  // The backend was given this object's pointer, so a running timer has to be stopped before the
  // object goes.
  if (FRunning) UIBackend().StopTimer(this);
}

void TTimer::UpdateTimer() {
  // FRunning records whether a StartTimer is still open, so starts and stops stay paired. A
  // running timer is always stopped first, which is how a new interval takes effect.
  if (FRunning) {
    UIBackend().StopTimer(this);
    FRunning = false;
  }
  // Nothing starts while properties are still being loaded, since Enabled may arrive before
  // Interval; Loaded calls again. An interval of zero keeps the timer off.
  if (FEnabled && FInterval > 0 && !InState(csLoading) && !InState(csDestroying)) {
    UIBackend().StartTimer(this, FInterval);
    FRunning = true;
  }
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t v) {
  // Setting the same interval again does not restart the current wait.
  if (v == FInterval) return;
  FInterval = v;
  UpdateTimer();
}

void TTimer::Loaded() {
  // The inherited call goes first because UpdateTimer starts nothing while csLoading is set.
  inherited::Loaded();
  UpdateTimer();
}

void TTimer::Timer() {
  // Drops a tick that arrives after the timer was disabled or stopped.
  if (FEnabled && FRunning) OnTimer(this);
}

// ---- TCustomPanel ----

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

// For setters that change the space left for child controls; those that affect only the drawing
// call Invalidate alone.
void TCustomPanel::Relayout() {
  Realign();
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment v) {
  FAlignment = v > taCenter ? taCenter : v;
  Invalidate();
}
void TCustomPanel::SetBevelInner(TBevelCut v) {
  FBevelInner = v > bvSpace ? bvNone : v;
  Relayout();
}
void TCustomPanel::SetBevelOuter(TBevelCut v) {
  FBevelOuter = v > bvSpace ? bvNone : v;
  Relayout();
}
void TCustomPanel::SetBevelWidth(int32_t v) {
  FBevelWidth = std::max(1, v);
  Relayout();
}
void TCustomPanel::SetBorderWidth(int32_t v) {
  FBorderWidth = std::max(0, v);
  Relayout();
}
void TCustomPanel::SetBorderStyle(TBorderStyle v) {
  FBorderStyle = v == bsSingle ? bsSingle : bsNone;
  Relayout();
}
void TCustomPanel::SetShowCaption(bool v) {
  FShowCaption = v;
  Invalidate();
}

TRect TCustomPanel::AdjustClientRect() const {
  TRect r = ClientRect();
  // The inset is the sum of the border, each bevel in use and one pixel for a single border. With
  // border 2, two bevels of width 1 and bsSingle, d = 5, and a client area of 185 by 41 becomes 5,
  // 5, 180, 36.
  int32_t d = FBorderWidth + (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0) +
              (FBorderStyle == bsSingle ? 1 : 0);
  r = {r.Left + d, r.Top + d, r.Right - d, r.Bottom - d};
  // A panel smaller than its own edges gives an empty rectangle, not one with its sides crossed.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TCustomPanel::Paint() {
  TCanvas* c = PaintCanvas();
  TRect r = ClientRect();
  // Draws one ring per unit of BevelWidth and shrinks b by a pixel each time. Since b is a
  // reference, the caller's rectangle ends up inside the bevel, ready for the next step. bvSpace
  // takes up the room without drawing, while bvNone takes none.
  auto bevel = [&](TBevelCut cut, TRect& b) {
    if (cut == bvNone) return;
    TColor tl = cut == bvLowered ? clBtnShadow : clBtnHighlight, br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
    for (int32_t i = 0; i < FBevelWidth; ++i) {
      if (cut != bvSpace) {
        c->Pen()->SetColor(tl);
        c->MoveTo(b.Left, b.Bottom - 1);
        c->LineTo(b.Left, b.Top);
        c->LineTo(b.Right - 1, b.Top);
        // Only the colour changes here: the pen position stays at the top right corner, where the
        // second half of the ring begins.
        c->Pen()->SetColor(br);
        c->LineTo(b.Right - 1, b.Bottom - 1);
        c->LineTo(b.Left - 1, b.Bottom - 1);
      }
      b = {b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1};
    }
  };
  bevel(FBevelOuter, r);
  r = {r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth};
  bevel(FBevelInner, r);
  if (FShowCaption && !Caption().empty()) {
    TSize e = c->TextExtent(Caption());
    // Left and right alignment keep to the area inside the bevels, but centring uses the full
    // width: a caption 60 wide in a panel of 185 starts at 62.
    int32_t x = FAlignment == taLeftJustify    ? r.Left
                : FAlignment == taRightJustify ? r.Right - e.cx
                                               : (Width() - e.cx) / 2;
    // A clear brush keeps the text from filling the area behind it.
    c->Brush()->SetStyle(bsClear);
    c->TextRect(r, x, (Height() - e.cy) / 2, Caption());
  }
}

// ---- TSplitter ----

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetAlign(alLeft);
  SetBounds(0, 0, 3, 100);
  SetCursor(crHSplit);
}

// Finds the sibling this splitter resizes: a visible one with the same alignment whose edge meets
// the splitter's exactly. With alLeft, a control at Left 0 and width 185 matches a splitter at
// Left 185; a gap of one pixel does not. The first match in child order wins, and nullptr means
// there is nothing to resize.
TControl* TSplitter::ResizeControl() const {
  TWinControl* p = Parent();
  if (!p || Align() == alNone || Align() == alClient) return nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::MoveBy(int32_t Delta) {
  TControl* c = ResizeControl();
  if (!c || Delta == 0) return;
  switch (Align()) {
    // Delta is positive to the right and downwards. A neighbour aligned right or bottom lies
    // beyond the splitter, so the same movement makes it smaller. With FMinSize 30, a left
    // neighbour of width 185 moved by -170 stops at 30, not 15.
    case alLeft: c->SetWidth(std::max(FMinSize, c->Width() + Delta)); break;
    case alRight: c->SetWidth(std::max(FMinSize, c->Width() - Delta)); break;
    case alTop: c->SetHeight(std::max(FMinSize, c->Height() + Delta)); break;
    case alBottom: c->SetHeight(std::max(FMinSize, c->Height() - Delta)); break;
    default: return;
  }
  // Fires after the neighbour has been given its new size, even if the minimum left that size
  // unchanged; without a neighbour or with a Delta of zero it does not fire.
  OnMoved(this);
}

}  // namespace qd4
