/*
 * Registers the pack's base classes with their published properties and events, and keeps the
 * links between components that refer to each other. A child component follows its control through
 * free notifications, while a style and its repository hold pointers to each other that
 * SetStyleRepository changes together. The rest places and colours text on a canvas and asks a
 * handler whether a hint may show.
 */
#include "platform/uipack/cxControls.h"

#include <algorithm>

#include "platform/rtl/NumConvert.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TcxComponent, TComponent) {}
QD4_IMPLEMENT_CLASS(TcxControlChildComponent, TcxComponent) {}
QD4_IMPLEMENT_CLASS(TcxControl, TCustomControl) {
  r.AddEvent(EventProperty(u"OnMouseLeave", u"TNotifyEvent", &TcxControl::OnMouseLeave));
}
QD4_IMPLEMENT_CLASS(TcxStyle, TComponent) {
  r.AddProperty(Published(u"Color", &TcxStyle::Color, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TextColor", &TcxStyle::TextColor, tkInteger, u"TColor"));
  // SetFont copies into the style's own TFont, so the style never takes over the caller's object.
  r.AddProperty(Published(u"Font", &TcxStyle::Font, &TcxStyle::SetFont));
}
QD4_IMPLEMENT_CLASS(TcxStyleRepository, TComponent) {}
QD4_IMPLEMENT_CLASS(TcxCustomStyles, TPersistent) {
  r.AddProperty(Published(u"Content", &TcxCustomStyles::Content));
  r.AddProperty(Published(u"Background", &TcxCustomStyles::Background));
  r.AddProperty(Published(u"Selection", &TcxCustomStyles::Selection));
}
QD4_IMPLEMENT_CLASS(TcxStyles, TcxCustomStyles) {}
QD4_IMPLEMENT_CLASS(TcxCanvas, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomHintStyle, TPersistent) {
  r.AddProperty(Published(u"Color", &TcxCustomHintStyle::Color, tkInteger, u"TColor"));
}
QD4_IMPLEMENT_CLASS(TcxHintStyle, TcxCustomHintStyle) {
  r.AddProperty(Published(u"Standard", &TcxHintStyle::Standard));
}
QD4_IMPLEMENT_CLASS(TcxCustomHintStyleController, TComponent) {
  // Without a setter the hint style object cannot be replaced, only changed through its own
  // properties.
  r.AddProperty(Published(u"HintStyle", &TcxCustomHintStyleController::HintStyle, nullptr));
  r.AddEvent(EventProperty(u"OnShowHintEx", u"TcxShowHintExEvent", &TcxCustomHintStyleController::OnShowHintEx));
}
QD4_IMPLEMENT_CLASS(TcxHintStyleController, TcxCustomHintStyleController) {}

TcxControlChildComponent::~TcxControlChildComponent() = default;

// FControl is already the new value when ControlChanged runs. The free notification lets the new
// control report its end, and the old one is cancelled first so that it no longer reports here.
void TcxControlChildComponent::SetParentComponent(TComponent* Value) {
  if (Value == FControl) return;
  TComponent* old = FControl;
  if (old) old->RemoveFreeNotification(this);
  FControl = Value;
  if (Value) Value->FreeNotification(this);
  ControlChanged(old, Value);
}

void TcxControlChildComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FControl) {
    // Cleared before the hook runs, so Control() no longer returns a component that is going away.
    FControl = nullptr;
    ControlChanged(AComponent, nullptr);
  }
  TcxComponent::Notification(AComponent, Operation);
}

TcxControl::TcxControl(TComponent* AOwner) : TCustomControl(AOwner) {}

TcxStyle::TcxStyle(TComponent* AOwner) : TComponent(AOwner), FFont(new TFont) {}

TcxStyle::~TcxStyle() {
  // Leaves the repository's list first, or FItems would keep a pointer to a deleted style.
  SetStyleRepository(nullptr);
  delete FFont;
}

void TcxStyle::SetStyleRepository(TComponent* v) {
  auto* repo = dynamic_cast<TcxStyleRepository*>(v);
  // Checked before anything changes, so a wrong type leaves the style where it was. Setting the
  // same repository again moves the style to the end of the list without doubling it.
  if (v && !repo) throw EInvalidCast(u"A style belongs to a style repository");
  if (auto* old = dynamic_cast<TcxStyleRepository*>(FRepository)) std::erase(old->FItems, this);
  FRepository = repo;
  if (repo) repo->FItems.push_back(this);
}

TcxStyleRepository::~TcxStyleRepository() {
  // Walks a copy, because each call erases from FItems. The styles are only detached, not deleted.
  for (TcxStyle* s : std::vector<TcxStyle*>(FItems)) s->SetStyleRepository(nullptr);
}

TcxStyle* TcxStyleRepository::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return FItems[size_t(Index)];
}

void TcxStyleRepository::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Styles with another owner are skipped, so they are not reported as children under this root.
  for (TcxStyle* s : FItems)
    if (s->Owner() == Root) Proc(s);
}

void TcxCanvas::DrawText(const UnicodeString& Text, const TRect& R, int32_t Flags, bool Enabled) {
  int32_t w = FCanvas->TextWidth(Text), h = FCanvas->TextHeight(Text);
  int32_t x = R.Left, y = R.Top;
  // With R from 10 to 50 and a text 20 wide, centring gives x = 10 + (40 - 20) / 2 = 20 and right
  // alignment 50 - 20 = 30. Centring wins if both flags are set; a text wider than R starts left
  // of it.
  if (Flags & 1) x = R.Left + (R.Width() - w) / 2;
  else if (Flags & 2) x = R.Right - w;
  if (Flags & 4) y = R.Top + (R.Height() - h) / 2;
  else if (Flags & 8) y = R.Bottom - h;
  TColor keep = FCanvas->Font()->Color();
  if (!Enabled) FCanvas->Font()->SetColor(clGrayText);
  FCanvas->TextRect(R, x, y, Text);
  // The canvas is shared, so the grey must not stay for the next text.
  if (!Enabled) FCanvas->Font()->SetColor(keep);
}

TcxCustomHintStyleController::TcxCustomHintStyleController(TComponent* AOwner)
    : TComponent(AOwner), FHintStyle(std::make_unique<TcxHintStyle>()) {}
TcxCustomHintStyleController::~TcxCustomHintStyleController() = default;

bool TcxCustomHintStyleController::ShowHint(UnicodeString& Caption, UnicodeString& HintStr) {
  // The hint shows unless a handler clears this. Changes to the texts reach the caller even when
  // the answer is no.
  bool can = true;
  THintInfo info;
  OnShowHintEx(this, Caption, HintStr, can, info);
  return can;
}

}  // namespace qd4
