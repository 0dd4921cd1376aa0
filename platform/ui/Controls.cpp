/*
 * Implements the common base of the controls: their published properties, the table of window
 * handles, and the placing, parenting, colouring and painting of controls. A setter usually stores
 * its value, reports it to the UI backend through Changed, and where the layout is affected asks
 * the parent with RequestAlign. The parent then runs AlignControls, which moves its children
 * through SetBoundsFromLayout; the FLayoutMove flag set there keeps such a move from starting
 * another layout or renewing the anchor record. The order of FControls is the stacking order, last
 * on top, while tab order has its own list. During loading, layout requests are only noted and
 * Loaded carries them out; during destruction the backend is no longer told of changes.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/os/WindowManager.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace qd4 {

// An empty body still registers the class under its base; it just adds no published properties of
// its own.
QD4_IMPLEMENT_CLASS(TDragObject, TObject) {}
QD4_IMPLEMENT_CLASS(TBaseDragControlObject, TDragObject) {}
QD4_IMPLEMENT_CLASS(TDragControlObject, TBaseDragControlObject) {}

// TControl does not publish its caption below, since not every control should show one. A class
// that wants it adds this property in its own registration, under the name it chooses.
TPropInfo CaptionProperty(const char16_t* Name) {
  return Published(Name, &TControl::Caption, &TControl::SetCaption, tkUString, u"TCaption");
}

QD4_IMPLEMENT_CLASS(TMargins, TPersistent) {
  r.AddProperty(Published(u"Left", &TMargins::Left, &TMargins::SetLeft));
  r.AddProperty(Published(u"Top", &TMargins::Top, &TMargins::SetTop));
  r.AddProperty(Published(u"Right", &TMargins::Right, &TMargins::SetRight));
  r.AddProperty(Published(u"Bottom", &TMargins::Bottom, &TMargins::SetBottom));
}
QD4_IMPLEMENT_CLASS(TPadding, TMargins) {}

// Values are held to 0..65536 before the comparison, so setting -5 on a margin that is 0 changes
// nothing and raises no OnChange.
void TMargins::Set(int32_t& f, int32_t v) {
  v = std::clamp(v, 0, 1 << 16);
  if (v == f) return;
  f = v;
  OnChange(this);
}

// Copies the four fields directly and raises OnChange once at the end, where four setters could
// start up to four layouts. A source of another kind is left to the base class.
void TMargins::Assign(const TPersistent* Source) {
  if (auto* m = dynamic_cast<const TMargins*>(Source)) {
    FLeft = m->FLeft, FTop = m->FTop, FRight = m->FRight, FBottom = m->FBottom;
    OnChange(this);
    return;
  }
  inherited::Assign(Source);
}

QD4_IMPLEMENT_CLASS(TControl, TComponent) {
  r.AddProperty(Published(u"Left", &TControl::Left, &TControl::SetLeft));
  r.AddProperty(Published(u"Top", &TControl::Top, &TControl::SetTop));
  r.AddProperty(Published(u"Width", &TControl::Width, &TControl::SetWidth));
  r.AddProperty(Published(u"Height", &TControl::Height, &TControl::SetHeight));
  r.AddProperty(Published(u"Align", &TControl::Align, &TControl::SetAlign, tkEnumeration, u"TAlign"));
  r.AddProperty(Published(u"Action", &TControl::Action, &TControl::SetAction));
  r.AddProperty(Published(u"Anchors", &TControl::Anchors, &TControl::SetAnchors, tkSet, u"TAnchors"));
  r.AddProperty(Published(u"AlignWithMargins", &TControl::AlignWithMargins, &TControl::SetAlignWithMargins));
  r.AddProperty(Published(u"Margins", &TControl::Margins, &TControl::SetMargins));
  r.AddProperty(Published(u"Color", &TControl::Color, &TControl::SetColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"ParentColor", &TControl::ParentColor, &TControl::SetParentColor));
  r.AddProperty(Published(u"Font", &TControl::Font, &TControl::SetFont));
  r.AddProperty(Published(u"ParentFont", &TControl::ParentFont, &TControl::SetParentFont));
  r.AddProperty(Published(u"Cursor", &TControl::Cursor, &TControl::SetCursor, tkInteger, u"TCursor"));
  r.AddProperty(Published(u"Enabled", &TControl::Enabled, &TControl::SetEnabled));
  r.AddProperty(Published(u"HelpContext", &TControl::HelpContext, &TControl::SetHelpContext));
  r.AddProperty(Published(u"Hint", &TControl::Hint, &TControl::SetHint));
  r.AddProperty(Published(u"ShowHint", &TControl::ShowHint, &TControl::SetShowHint));
  r.AddProperty(Published(u"ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint));
  r.AddProperty(Published(u"PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu));
  r.AddProperty(Published(u"Visible", &TControl::Visible, &TControl::SetVisible));
  r.AddEvent(EventProperty(u"OnCanResize", u"TCanResizeEvent", &TControl::OnCanResize));
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TControl::OnClick));
  r.AddEvent(EventProperty(u"OnDblClick", u"TNotifyEvent", &TControl::OnDblClick));
  r.AddEvent(EventProperty(u"OnDragDrop", u"TDragDropEvent", &TControl::OnDragDrop));
  r.AddEvent(EventProperty(u"OnDragOver", u"TDragOverEvent", &TControl::OnDragOver));
  r.AddEvent(EventProperty(u"OnMouseDown", u"TMouseEvent", &TControl::OnMouseDown));
  r.AddEvent(EventProperty(u"OnMouseMove", u"TMouseMoveEvent", &TControl::OnMouseMove));
  r.AddEvent(EventProperty(u"OnMouseUp", u"TMouseEvent", &TControl::OnMouseUp));
  r.AddEvent(EventProperty(u"OnResize", u"TNotifyEvent", &TControl::OnResize));
  r.AddEvent(EventProperty(u"OnStartDrag", u"TStartDragEvent", &TControl::OnStartDrag));
}

QD4_IMPLEMENT_CLASS(TWinControl, TControl) {
  r.AddProperty(Published(u"Padding", &TWinControl::Padding, &TWinControl::SetPadding));
  r.AddProperty(Published(u"TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, tkInteger, u"TTabOrder"));
  r.AddProperty(Published(u"TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop));
  r.AddEvent(EventProperty(u"OnEnter", u"TNotifyEvent", &TWinControl::OnEnter));
  r.AddEvent(EventProperty(u"OnExit", u"TNotifyEvent", &TWinControl::OnExit));
  r.AddEvent(EventProperty(u"OnKeyDown", u"TKeyEvent", &TWinControl::OnKeyDown));
  r.AddEvent(EventProperty(u"OnKeyPress", u"TKeyPressEvent", &TWinControl::OnKeyPress));
  r.AddEvent(EventProperty(u"OnKeyUp", u"TKeyEvent", &TWinControl::OnKeyUp));
}

QD4_IMPLEMENT_CLASS(TCustomControl, TWinControl) {}
QD4_IMPLEMENT_CLASS(TGraphicControl, TControl) {}

// ---- window handles ----

namespace {

// Maps handles to live controls without owning them. Lock guards both the map and the counter, and
// each function below takes it for its whole run.
struct THandleTable {
  std::mutex Lock;
  std::unordered_map<HWND, TWinControl*> Map;
  HWND Next = 0x80000000u;  // local handles: the window manager's are below
};

THandleTable& Handles() {
  // Allocated once and not deleted, so controls destroyed while the program's statics are torn
  // down can still release their handles.
  static THandleTable* t = new THandleTable;
  return *t;
}

HWND AllocateHandle(TWinControl* c) {
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> g(t.Lock);
  HWND h;
  // After the counter has wrapped, old handles may still be in use; the loop steps over them. The
  // sequence is 0x80000000, 0x80000002 and so on, and it restarts at 0x80000000 when the addition
  // wraps.
  do {
    h = t.Next;
    t.Next += 2;
    if (t.Next < 0x80000000u) t.Next = 0x80000000u;
  } while (t.Map.count(h));
  // Entered under the same lock that found the value free, so no second caller can be given the
  // same handle.
  t.Map[h] = c;
  return h;
}

// Enters a handle that the window manager issued, so that FindControl finds top-level windows as
// well as local ones.
void RememberHandle(HWND h, TWinControl* c) {
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> g(t.Lock);
  t.Map[h] = c;
}

void ReleaseHandle(HWND h) {
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> g(t.Lock);
  t.Map.erase(h);
}

}  // namespace

TWinControl* FindControl(HWND Handle) {
  THandleTable& t = Handles();
  // The lock covers the lookup only. It does not keep the control alive, so the caller must not
  // hold the result across anything that may destroy it.
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Map.find(Handle);
  return it == t.Map.end() ? nullptr : it->second;
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(new TFont), FMargins(new TMargins) {
  // Edits made directly on the font object arrive here too, so a change to Font()->Size and a call
  // of SetFont end in the same FontChanged.
  FFont->OnChange = TNotifyEvent([this](TObject*) { FontChanged(); }, this);
  FMargins->OnChange = TNotifyEvent(
      [this](TObject*) {
        // Margins have no effect on the layout unless AlignWithMargins is on, so other changes to
        // them need no new layout.
        if (FParent && FAlignWithMargins) FParent->RequestAlign(this);
      },
      this);
}

TControl::~TControl() {
  if (FParent) FParent->RemoveControl(this);
  delete FFont;
  delete FMargins;
}

void TControl::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  if (FParent) FParent->RequestAlign(this);
}

// Runs before the destructors, while the control is still complete and its parent chain leads to
// the form, so the form can drop its references to it.
void TControl::BeforeDestruction() {
  inherited::BeforeDestruction();
  if (TCustomForm* f = ParentForm()) f->ControlDestroying(this);
}

void TControl::Changed(TControlChange Change) {
  // A control in destruction is no longer whole, so the backend is not handed a pointer to it.
  if (InState(csDestroying)) return;
  UIBackend().ControlChanged(this, Change);
}

// A control counts as loading while any ancestor does. Its parent's size is not final until then,
// and a layout or resize event would work with half-read values.
bool TControl::IsLoading() const {
  if (InState(csLoading)) return true;
  return FParent && FParent->IsLoading();
}

// Both checks come before the old parent is left, so a refused call leaves the control where it
// was. Passing null just detaches it.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent) {
    if (AParent == this) throw EInvalidOperation(u"A control cannot have itself as its parent");
    // Walks up from the new parent. If this control were among its ancestors, the chain would
    // close into a ring and loops such as the one in ParentForm would never end.
    for (TWinControl* p = AParent; p; p = p->Parent())
      if (p == this) throw EInvalidOperation(u"A control cannot have one of its children as its parent");
  }
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetParentComponent(TComponent* Value) {
  // Anything that is not a window control, null included, is ignored and the present parent stays.
  if (auto* w = dynamic_cast<TWinControl*>(Value)) SetParent(w);
}

// Climbs to the topmost ancestor and asks whether that is a form. A form nested in another one
// therefore yields the outer form, and a control outside any form yields null.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// Adds up the offsets of the control and its ancestors, plus the client offset of a form. A button
// at (10, 20) on a form at (100, 100) with client offset (4, 30) maps (0, 0) to (114, 150).
TPoint TControl::ClientToScreen(TPoint p) const {
  for (const TControl* c = this; c; c = c->FParent) {
    p.X += c->FLeft;
    p.Y += c->FTop;
    if (auto* f = dynamic_cast<const TCustomForm*>(c)) {
      TPoint o = f->ClientOffset();
      p.X += o.X;
      p.Y += o.Y;
    }
  }
  return p;
}

// The mapping is a pure shift, so subtracting the screen position of the origin inverts it. With
// an origin at (114, 150), the screen point (120, 160) becomes (6, 10).
TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientToScreen({0, 0});
  return {p.X - o.X, p.Y - o.Y};
}

bool TControl::CanResize(int32_t& NewWidth, int32_t& NewHeight) {
  bool resize = true;
  // The handler may change the proposed sizes through the references as well as refuse; with no
  // handler assigned the answer stays true.
  OnCanResize(this, NewWidth, NewHeight, resize);
  return resize;
}

void TControl::Resize() { OnResize(this); }

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Coordinates stay where sums of them cannot overflow.
  ALeft = std::clamp(ALeft, -MaxCoordinate, MaxCoordinate);
  ATop = std::clamp(ATop, -MaxCoordinate, MaxCoordinate);
  AWidth = std::clamp(AWidth, 0, MaxCoordinate);
  AHeight = std::clamp(AHeight, 0, MaxCoordinate);
  bool sized = AWidth != FWidth || AHeight != FHeight;
  // Only a change of size is put to the event, and not during loading. A refusal keeps the old
  // size, but the new position is still taken.
  if (sized && !IsLoading() && !CanResize(AWidth, AHeight)) {
    AWidth = FWidth;
    AHeight = FHeight;
    sized = false;
  }
  // Clamped once more because the OnCanResize handler may have put in sizes of its own.
  AWidth = std::clamp(AWidth, 0, MaxCoordinate);
  AHeight = std::clamp(AHeight, 0, MaxCoordinate);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // A move made by a caller becomes the new base for anchoring. A move made by the layout does
  // not, because anchors are always computed from the last deliberate placement.
  if (!FLayoutMove) UpdateAnchorRules();
  Changed(ccBounds);
  // While the parent itself is placing this control, asking it for another layout would be
  // pointless.
  if (FParent && !FLayoutMove) FParent->RequestAlign(this);
  if (sized && !IsLoading()) Resize();
}

// The earlier flag value is put back, not simply false, so nested calls work; the catch does the
// same when an event handler throws.
void TControl::SetBoundsFromLayout(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  bool was = FLayoutMove;
  FLayoutMove = true;
  try {
    SetBounds(ALeft, ATop, AWidth, AHeight);
  } catch (...) {
    FLayoutMove = was;
    throw;
  }
  FLayoutMove = was;
}

// Records the bounds together with the parent's client size at that moment; ApplyAnchors later
// works from the difference to this pair. Without a parent there is nothing to measure against, so
// the record is marked invalid.
void TControl::UpdateAnchorRules() {
  if (!FParent) {
    FAnchorsValid = false;
    return;
  }
  FAnchorBounds = BoundsRect();
  TRect pc = FParent->ClientRect();
  FAnchorParentSize = {pc.Width(), pc.Height()};
  FAnchorsValid = true;
}

void TControl::ApplyAnchors(int32_t pw, int32_t ph) {
  // The first layout without a valid record only takes one; the control moves from the next size
  // change on.
  if (!FAnchorsValid) {
    UpdateAnchorRules();
    return;
  }
  // Example: the parent grows from 300 to 400, so dw is 100. Anchored left and right, a width of
  // 80 becomes 180; anchored right only, the control shifts by 100; with neither, by 50; with left
  // only, it stays.
  int32_t dw = pw - FAnchorParentSize.cx, dh = ph - FAnchorParentSize.cy;
  // Starting from the recorded bounds instead of the current ones keeps the rounding of dw / 2
  // from adding up over many small resizes.
  TRect o = FAnchorBounds;
  int32_t l = o.Left, t = o.Top, w = o.Width(), h = o.Height();
  bool L = FAnchors & akLeft, R = FAnchors & akRight, T = FAnchors & akTop, B = FAnchors & akBottom;
  if (L && R) w += dw;
  else if (R) l += dw;
  else if (!L) l += dw / 2;
  if (T && B) h += dh;
  else if (B) t += dh;
  else if (!T) t += dh / 2;
  SetBoundsFromLayout(l, t, w, h);
}

void TControl::SetAlign(TAlign v) {
  // Values beyond the enumeration, which may come from stored data, count as alNone.
  if (v > alCustom) v = alNone;
  if (v == FAlign) return;
  TAlign old = FAlign;
  FAlign = v;
  // Stretching alignments imply the matching anchors, as the platform's do.
  switch (v) {
    case alTop: FAnchors = akLeft | akTop | akRight; break;
    case alBottom: FAnchors = akLeft | akRight | akBottom; break;
    case alLeft: FAnchors = akLeft | akTop | akBottom; break;
    case alRight: FAnchors = akRight | akTop | akBottom; break;
    case alClient: FAnchors = akLeft | akTop | akRight | akBottom; break;
    default:
      // Going back from a real alignment resets the anchors to left and top. Coming from alNone,
      // the control keeps the anchors it was given.
      if (old != alNone) FAnchors = akLeft | akTop;
      break;
  }
  UpdateAnchorRules();
  Changed(ccBounds);
  if (FParent) FParent->RequestAlign(this);
}

void TControl::SetAnchors(TAnchors v) {
  // Drops bits that are no anchors, so an unknown bit alone does not count as a change.
  v &= akLeft | akTop | akRight | akBottom;
  if (v == FAnchors) return;
  FAnchors = v;
  UpdateAnchorRules();
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  VisibleChanged();
}

void TControl::VisibleChanged() {
  if (!InState(csDestroying)) UIBackend().ShowControl(this, FVisible);
  Changed(ccVisible);
  // The parent has to lay out again because AlignControls skips hidden controls: hiding one frees
  // its space, showing it claims space again.
  if (FParent) FParent->RequestAlign(this);
}

// A control shows only if it and all its ancestors are visible. One without a parent gets false
// here, as it has no window to appear in.
bool TControl::Showing() const {
  if (!FVisible) return false;
  return FParent ? FParent->Showing() : false;
}

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  EnabledChanged();
  Changed(ccEnabled);
}

void TControl::SetText(const UnicodeString& v) {
  if (v == FText) return;
  FText = v;
  // Only windows registered with the window manager have a caption there. Before the handle exists
  // nothing is lost, as Handle passes the current text when it registers.
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FSystemHandle)
    TWindowManager::Instance().SetWindowCaption(w->FHandle, v);
  TextChanged();
  Changed(ccText);
  // Comes last, since a size that follows the text needs the new text in place.
  AdjustSize();
}

void TControl::SetColor(TColor v) {
  // Cleared before the comparison: setting a colour explicitly ends following the parent, even if
  // the colour happens to be the same.
  FParentColor = false;
  if (v == FColor) return;
  FColor = v;
  Changed(ccColor);
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (TControl* c : w->FControls) c->ParentColorChanged();
}

void TControl::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  if (v) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  // Stops when the control has a colour of its own or already matches, which spares the backend a
  // needless repaint.
  if (!FParentColor || !FParent || FParent->Color() == FColor) return;
  FColor = FParent->Color();
  Changed(ccColor);
  Invalidate();
}

void TControl::SetParentFont(bool v) {
  if (v == FParentFont) return;
  FParentFont = v;
  if (v) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // Assign raises the font's OnChange, which leads to FontChanged. The flag tells it that the
  // change came from the parent; without it, taking over the parent's font would at once switch
  // ParentFont off.
  FFontFromParent = true;
  try {
    FFont->Assign(FParent->Font());
  } catch (...) {
    FFontFromParent = false;
    throw;
  }
  FFontFromParent = false;
}

void TControl::FontChanged() {
  // A font change from anywhere but the parent makes the font the control's own.
  if (!FFontFromParent) FParentFont = false;
  Changed(ccFont);
  Invalidate();
  AdjustSize();
}

void TControl::SetShowHint(bool v) {
  FShowHint = v;
  FParentShowHint = false;
}

void TControl::SetParentShowHint(bool v) {
  FParentShowHint = v;
  if (v && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetPopupMenu(TPopupMenu* v) {
  if (v == FPopupMenu) return;
  // The two notification calls come in pairs, so that a menu no longer used here does not report
  // its end to this control.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = v;
  if (v) v->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // Menu and action are not owned by the control and may be destroyed first; clearing the pointers
  // keeps later calls from reaching freed objects.
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
  if (Operation == opRemove && AComponent == FAction) FAction = nullptr;
}

void TControl::SetAction(TBasicAction* v) {
  if (LinkActionClient(this, FAction, v) && v) ActionChanged();
}

// Copies the action's state through the ordinary setters, so backend and layout learn of it. An
// empty action caption leaves the control's own in place, and an action that is no TCustomAction
// supplies nothing.
void TControl::ActionChanged() {
  auto* a = dynamic_cast<TCustomAction*>(FAction);
  if (!a) return;
  if (!a->Caption().empty()) SetCaption(a->Caption());
  SetEnabled(a->Enabled());
  SetVisible(a->Visible());
  SetHint(a->Hint());
}

void TControl::Click() {
  // An OnClick of the control's own wins over its action.
  if (FAction && !OnClick.Assigned()) {
    // Set before Execute, so that the action's handler can find out which control started it.
    FAction->SetActionComponent(this);
    FAction->Execute();
    return;
  }
  OnClick(this);
}
void TControl::DblClick() { OnDblClick(this); }
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) { OnMouseMove(this, Shift, X, Y); }
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Invalidate() {
  if (InState(csDestroying)) return;
  UIBackend().Invalidate(this);
}

void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  // Relies on a control with a parent always being in that parent's list; find would otherwise
  // return end, which erase must not be given. The tab order is not touched.
  v.erase(std::find(v.begin(), v.end(), this));
  v.push_back(this);
  Changed(ccOther);
  FParent->RequestAlign(this);
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::find(v.begin(), v.end(), this));
  // The front of the list is the bottom of the stack, as ControlAtPos searches from the back.
  v.insert(v.begin(), this);
  Changed(ccOther);
  FParent->RequestAlign(this);
}

// Calls WndProc directly and returns its result, so the message is dealt with before this returns;
// a message nobody handles yields 0.
intptr_t TControl::Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) { (void)Message; }

void TControl::PaintControl() {
  if (!PaintsItself()) return;
  TRect cr = ClientRect();
  // Sized to the client area on each paint, with negative sizes taken as 0, and filled first so
  // that nothing of the previous picture remains.
  FPaintRaster.SetSize(std::max(0, cr.Width()), std::max(0, cr.Height()));
  FPaintRaster.Fill(ColorToPixel(FColor));
  if (TCanvas* c = PaintCanvas()) {
    c->SetRaster(&FPaintRaster);
    // The canvas lives on between paints, so clip, font and brush are set afresh; otherwise
    // changes made by the last Paint would carry over.
    c->ResetClipRect();
    c->Font()->Assign(FFont);
    c->Brush()->SetColor(FColor);
  }
  Paint();
}

void TControl::Loaded() {
  inherited::Loaded();
  // Requests made during loading were only noted, so the parent is asked again now. If it is still
  // loading itself, the request stays noted until its own Loaded.
  if (FParent) FParent->RequestAlign(this);
  AdjustSize();
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FPadding(new TPadding) {
  FPadding->OnChange = TNotifyEvent([this](TObject*) { RequestAlign(nullptr); }, this);
}

TWinControl::~TWinControl() {
  // Children go with their parent, owned or not.
  while (!FControls.empty()) {
    // Detaching comes before Free, so the list shrinks with each round and the child's destructor
    // finds no parent to go back to.
    TControl* c = FControls.back();
    RemoveControl(c);
    c->Free();
  }
  if (FHandle) {
    // The backend hears of it while the handle is still in the table and can be looked up; the
    // entry goes last.
    UIBackend().WindowDestroyed(this);
    if (FSystemHandle) TWindowManager::Instance().UnregisterWindow(FHandle);
    ReleaseHandle(FHandle);
    FHandle = 0;
  }
  delete FPadding;
}

void TWinControl::BeforeDestruction() { inherited::BeforeDestruction(); }

TControl* TWinControl::Controls(int i) const {
  if (i < 0 || i >= ControlCount()) throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FControls[size_t(i)];
}

// Called by SetParent, which has already checked for rings and left the old parent. The control
// joins at the end, on top of its siblings and, if it is a window control, last in tab order.
void TWinControl::InsertControl(TControl* AControl) {
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) FTabList.push_back(w);
  // Colour and font are taken over through FParent, which therefore had to be set first.
  if (AControl->FParentColor) AControl->ParentColorChanged();
  if (AControl->FParentFont) AControl->ParentFontChanged();
  if (AControl->FParentShowHint) AControl->FShowHint = ShowHint();
  // Anchors are measured before the layout request, so the distances refer to the place the
  // control had on arrival.
  AControl->UpdateAnchorRules();
  AControl->Changed(ccParent);
  RequestAlign(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  // The form is told first, while the parent chain still connects the control to it; afterwards it
  // could not tell that its active control lies inside the part being removed.
  if (TCustomForm* f = ParentForm()) f->ControlRemoving(AControl);
  FControls.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) FTabList.erase(std::find(FTabList.begin(), FTabList.end(), w));
  AControl->FParent = nullptr;
  // The recorded size belongs to the old parent and would give wrong distances under a new one.
  AControl->FAnchorsValid = false;
  AControl->Changed(ccParent);
  if (!InState(csDestroying)) RequestAlign(nullptr);
}

// A control counts as containing itself, and null gives false.
bool TWinControl::ContainsControl(const TControl* Control) const {
  for (const TControl* c = Control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

TControl* TWinControl::FindChildControl(UnicodeStringView ControlName) const {
  for (TControl* c : FControls)
    if (SameText(c->Name(), ControlName)) return c;
  return nullptr;
}

TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled) const {
  // Searches from the top of the stack down, so of two overlapping children the one the user sees
  // is found. Only direct children are examined, in this control's client coordinates.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && (AllowDisabled || c->Enabled()) && c->BoundsRect().Contains(Pos)) return c;
  }
  return nullptr;
}

// The window is created on the first request. Top-level windows get a handle from the window
// manager and receive messages through it; the others only get an entry in the local table.
HWND TWinControl::Handle() {
  if (!FHandle) {
    if (IsTopLevel()) {
      // The callback may outlive the control, so it captures an object handle that can be checked
      // for life, not a plain pointer.
      TObjectHandle self = ObjectToHandle(this);
      FHandle = TWindowManager::Instance().RegisterWindow(WindowClassName(), Text(), [self](TMessage& m) {
        // Other processes' messages arrive here; the window may be gone.
        if (!IsLiveHandle(self)) return;
        auto* w = dynamic_cast<TWinControl*>(ObjectFromHandle(self));
        if (!w) return;
        // Exceptions of the program's own kind end here and go to the application's handler, so
        // that they do not run into the window manager's code.
        try {
          w->WndProc(m);
        } catch (const Exception& e) {
          Application().HandleException(w, e);
        }
      });
      // Remembered because SetText and the destructor must turn to the window manager for such
      // handles only.
      FSystemHandle = true;
      RememberHandle(FHandle, this);
    } else {
      FHandle = AllocateHandle(this);
    }
    // FHandle is already set at this point, so a backend that asks for Handle() gets it and does
    // not start a second creation.
    UIBackend().WindowCreated(this);
  }
  return FHandle;
}

bool TWinControl::CanFocus() const {
  TCustomForm* f = ParentForm();
  if (!f || !f->Visible() || !f->Enabled()) return false;
  // A single hidden or disabled container between control and form is enough to rule out the
  // focus.
  for (const TControl* c = this; c && c != f; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const {
  TCustomForm* f = ParentForm();
  return f && f->ActiveControl() == this && Screen().ActiveCustomForm() == f;
}

void TWinControl::SetFocus() {
  TCustomForm* f = ParentForm();
  if (!f) throw EInvalidOperation(u"Control '" + Name() + u"' has no parent window");
  f->FocusControl(this);
}

int32_t TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& l = Parent()->FTabList;
  return int32_t(std::find(l.begin(), l.end(), this) - l.begin());
}

void TWinControl::SetTabOrder(int32_t v) {
  if (!Parent()) return;
  auto& l = Parent()->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  if (it == l.end()) return;
  l.erase(it);
  // The limit is taken after the control has been removed: in a list of four, 9 and -1 both become
  // 3, the last place.
  if (v < 0 || v > int32_t(l.size())) v = int32_t(l.size());
  l.insert(l.begin() + v, this);
}

// Lists each control ahead of its own descendants, so tabbing enters a container before moving on
// to its next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  for (TWinControl* c : FTabList) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = int(list.size());
  int start = int(std::find(list.begin(), list.end(), CurControl) - list.begin());
  // An unknown or null CurControl starts one step before the first candidate: with three controls,
  // forward begins at 2 and the step leads to 0, backward begins at 0 and leads to 2.
  if (start == n) start = GoForward ? n - 1 : 0;
  int i = start;
  // Makes at most one full round and looks at the starting place last, so it ends even when
  // nothing fits.
  do {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[size_t(i)];
    if (c != CurControl && c->CanFocus() && (!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this))
      return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  if (TWinControl* c = FindNextControl(CurControl, GoForward, CheckTabStop, false)) c->SetFocus();
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) { OnKeyDown(this, Key, Shift); }
void TWinControl::KeyPress(char16_t& Key) { OnKeyPress(this, Key); }
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) { OnKeyUp(this, Key, Shift); }
void TWinControl::DoEnter() { OnEnter(this); }
void TWinControl::DoExit() { OnExit(this); }

void TWinControl::EnableAlign() {
  // Only the outermost call that brings the level back to 0 lays out, and only if a request came
  // in meanwhile. Surplus calls at level 0 do nothing.
  if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending) Realign();
}

void TWinControl::Realign() {
  FAlignPending = false;
  AlignControls(nullptr);
}

void TWinControl::RequestAlign(TControl* AControl) {
  // While any of these holds, the request is only noted. FAligning matters most: moving children
  // may raise requests that would otherwise enter AlignControls again.
  if (FAligning || AlignDisabled() || IsLoading() || InState(csDestroying)) {
    FAlignPending = true;
    return;
  }
  AlignControls(AControl);
}

void TWinControl::AlignControls(TControl* AControl) {
  // Resets the flag however the method is left; if a handler's exception left it set, the
  // container would never lay out again.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FAligning};
  FAligning = true;
  FAlignPending = false;
  TRect r = AdjustClientRect();
  // Padding shrinks the area, and max keeps right and bottom from falling below left and top when
  // the padding is larger than the space.
  r = {r.Left + FPadding->Left(), r.Top + FPadding->Top(),
       std::max(r.Left + FPadding->Left(), r.Right - FPadding->Right()),
       std::max(r.Top + FPadding->Top(), r.Bottom - FPadding->Bottom())};
  // The order decides who gets the corners: top and bottom take the full width, left and right
  // share the height left between them, and alClient gets the remainder.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->Visible() && c->Align() == a) list.push_back(c);
    // Controls are placed by their present position, nearest to the edge first. For alBottom, one
    // ending at 200 has key -200 and goes before one ending at 180.
    auto key = [a](const TControl* c) {
      switch (a) {
        case alTop: return c->Top();
        case alBottom: return -(c->Top() + c->Height());
        case alLeft: return c->Left();
        case alRight: return -(c->Left() + c->Width());
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(), [&](const TControl* x, const TControl* y) {
      int kx = key(x), ky = key(y);
      if (kx != ky) return kx < ky;
      // On equal positions the control that caused the layout goes first; the stable sort leaves
      // the others in their FControls order.
      return x == AControl && y != AControl;
    });
    for (TControl* c : list) {
      int32_t w = c->Width(), h = c->Height();
      int32_t ml = 0, mt = 0, mr = 0, mb = 0;
      if (c->AlignWithMargins())
        ml = c->Margins()->Left(), mt = c->Margins()->Top(), mr = c->Margins()->Right(), mb = c->Margins()->Bottom();
      int32_t innerW = std::max(0, r.Width() - ml - mr), innerH = std::max(0, r.Height() - mt - mb);
      switch (a) {
        case alTop:
          c->SetBoundsFromLayout(r.Left + ml, r.Top + mt, innerW, h);
          // Reads the height back instead of using h, because SetBounds may have clamped it or
          // OnCanResize refused it. With a height of 25 and margins of 3, the free area starts 31
          // lower.
          r.Top += c->Height() + mt + mb;
          break;
        case alBottom:
          c->SetBoundsFromLayout(r.Left + ml, r.Bottom - mb - h, innerW, h);
          r.Bottom -= c->Height() + mt + mb;
          break;
        case alLeft:
          c->SetBoundsFromLayout(r.Left + ml, r.Top + mt, w, innerH);
          r.Left += c->Width() + ml + mr;
          break;
        case alRight:
          c->SetBoundsFromLayout(r.Right - mr - w, r.Top + mt, w, innerH);
          r.Right -= c->Width() + ml + mr;
          break;
        // Takes nothing off the area, so several alClient controls get the same rectangle and
        // cover one another.
        default: c->SetBoundsFromLayout(r.Left + ml, r.Top + mt, innerW, innerH); break;
      }
      // When space runs out the area becomes empty but not inverted; the controls that follow get
      // a size of 0 in that direction.
      if (r.Bottom < r.Top) r.Bottom = r.Top;
      if (r.Right < r.Left) r.Right = r.Left;
    }
  }
  // Anchors are measured against the full client area, not the remainder, because
  // UpdateAnchorRules recorded that same size.
  TRect cr = ClientRect();
  for (TControl* c : FControls)
    if (c->Align() == alNone) c->ApplyAnchors(cr.Width(), cr.Height());
  FLastClientSize = {cr.Width(), cr.Height()};
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The client size is compared before and after, so merely moving the container does not lay out
  // its children again.
  TRect before = ClientRect();
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  TRect after = ClientRect();
  if (before.Width() != after.Width() || before.Height() != after.Height()) RequestAlign(nullptr);
}

void TWinControl::Loaded() {
  inherited::Loaded();
  // Realign goes past the checks in RequestAlign, so the layout runs here even if a parent is
  // still loading.
  Realign();
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TControl* c : FControls)
    if (c->Owner() == Root) Proc(c);
}

void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KEYDOWN: {
      uint16_t key = uint16_t(Message.WParam);
      KeyDown(key, 0);
      // A handler that sets the key to 0 has used it up, which the sender sees as a result of 1;
      // otherwise the result is 0.
      Message.Result = key ? 0 : 1;
      return;
    }
    case WM_KEYUP: {
      uint16_t key = uint16_t(Message.WParam);
      KeyUp(key, 0);
      return;
    }
    case WM_CHAR: {
      char16_t ch = char16_t(Message.WParam);
      KeyPress(ch);
      return;
    }
    default: break;
  }
  inherited::WndProc(Message);
}

void TWinControl::ParentColorChanged() {
  inherited::ParentColorChanged();
  for (TControl* c : FControls) c->ParentColorChanged();
}

void TWinControl::ParentFontChanged() { inherited::ParentFontChanged(); }

void TWinControl::FontChanged() {
  inherited::FontChanged();
  // Each child that follows the parent's font copies it and so runs its own FontChanged, which
  // carries the change further down; a child with its own font ends the chain.
  for (TControl* c : FControls) c->ParentFontChanged();
}

void TWinControl::VisibleChanged() {
  // The form is told before the control disappears, so it can take the focus away from it or from
  // a control inside it. A form does not report itself.
  if (!Visible())
    if (TCustomForm* f = ParentForm(); f && f != this) f->ControlRemoving(this);
  inherited::VisibleChanged();
}

void TWinControl::EnabledChanged() {
  // A disabled control must not keep the focus, so disabling is reported to the form just like
  // hiding.
  if (!Enabled())
    if (TCustomForm* f = ParentForm(); f && f != this) f->ControlRemoving(this);
  inherited::EnabledChanged();
}

// ---- custom and graphic controls ----

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(new TCanvas) {
  // The canvas draws on the raster that PaintControl sizes and fills. The raster is a member of
  // the control, so the pointer stays valid as long as the canvas does.
  FCanvas->SetRaster(&FPaintRaster);
}
TCustomControl::~TCustomControl() { delete FCanvas; }

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(new TCanvas) {
  FCanvas->SetRaster(&FPaintRaster);
}
TGraphicControl::~TGraphicControl() { delete FCanvas; }

}  // namespace qd4
