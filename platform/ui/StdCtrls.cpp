/*
 * Implements the standard controls: labels, edits, memos, buttons, lists, combo boxes, group boxes
 * and scroll bars. Setters bring a value into range, store it, and then report it through Changed,
 * Invalidate or an event. While a form is loading, several of them hold back events and automatic
 * sizing, and list and combo boxes park their item index until Loaded. FSyncing and FClicking mark
 * a change already under way, so that it does not loop back or raise a second click. Setting the
 * text or the items of a control also corrects the selection that depends on them.
 */
#include "platform/ui/StdCtrls.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCustomLabel, TGraphicControl) {
  r.AddProperty(
      Published(u"Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(Published(u"AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl));
  r.AddProperty(Published(u"Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout, tkEnumeration, u"TTextLayout"));
  r.AddProperty(Published(u"ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar));
  r.AddProperty(Published(u"Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent));
  r.AddProperty(Published(u"WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap));
}
QD4_IMPLEMENT_CLASS(TLabel, TCustomLabel) {}

QD4_IMPLEMENT_CLASS(TCustomEdit, TWinControl) {
  r.AddProperty(Published(u"AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect));
  r.AddProperty(Published(u"AutoSize", &TCustomEdit::AutoSize, &TCustomEdit::SetAutoSize));
  r.AddProperty(Published(u"BorderStyle", &TCustomEdit::BorderStyle, &TCustomEdit::SetBorderStyle, tkEnumeration,
                          u"TBorderStyle"));
  r.AddProperty(
      Published(u"CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase, tkEnumeration, u"TEditCharCase"));
  r.AddProperty(Published(u"MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength));
  r.AddProperty(Published(u"PasswordChar", &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar));
  r.AddProperty(Published(u"ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly));
  r.AddProperty(Published(u"Text", &TControl::Text, &TControl::SetText, tkUString, u"TCaption"));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TCustomEdit::OnChange));
}
QD4_IMPLEMENT_CLASS(TEdit, TCustomEdit) {}

QD4_IMPLEMENT_CLASS(TCustomMemo, TCustomEdit) {
  r.AddProperty(
      Published(u"Alignment", &TCustomMemo::Alignment, &TCustomMemo::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(Published(u"Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines));
  r.AddProperty(
      Published(u"ScrollBars", &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars, tkEnumeration, u"TScrollStyle"));
  r.AddProperty(Published(u"WantReturns", &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns));
  r.AddProperty(Published(u"WantTabs", &TCustomMemo::WantTabs, &TCustomMemo::SetWantTabs));
  r.AddProperty(Published(u"WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap));
}
QD4_IMPLEMENT_CLASS(TMemo, TCustomMemo) {}

QD4_IMPLEMENT_CLASS(TButtonControl, TWinControl) {
  r.AddProperty(Published(u"WordWrap", &TButtonControl::WordWrap, &TButtonControl::SetWordWrap));
}

QD4_IMPLEMENT_CLASS(TButton, TButtonControl) {
  r.AddProperty(Published(u"Cancel", &TButton::Cancel, &TButton::SetCancel));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Default", &TButton::Default, &TButton::SetDefault));
  r.AddProperty(Published(u"ModalResult", &TButton::ModalResult, &TButton::SetModalResult, tkInteger, u"TModalResult"));
}

QD4_IMPLEMENT_CLASS(TCustomCheckBox, TButtonControl) {
  r.AddProperty(Published(u"Alignment", &TCustomCheckBox::Alignment, &TCustomCheckBox::SetAlignment, tkEnumeration,
                          u"TLeftRight"));
  r.AddProperty(Published(u"AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Checked", &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked));
  r.AddProperty(
      Published(u"State", &TCustomCheckBox::State, &TCustomCheckBox::SetState, tkEnumeration, u"TCheckBoxState"));
}
QD4_IMPLEMENT_CLASS(TCheckBox, TCustomCheckBox) {}

QD4_IMPLEMENT_CLASS(TRadioButton, TButtonControl) {
  r.AddProperty(
      Published(u"Alignment", &TRadioButton::Alignment, &TRadioButton::SetAlignment, tkEnumeration, u"TLeftRight"));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Checked", &TRadioButton::Checked, &TRadioButton::SetChecked));
}

QD4_IMPLEMENT_CLASS(TControlStrings, TStringList) {}

QD4_IMPLEMENT_CLASS(TCustomListBox, TWinControl) {
  r.AddProperty(Published(u"Columns", &TCustomListBox::Columns, &TCustomListBox::SetColumns));
  r.AddProperty(Published(u"ExtendedSelect", &TCustomListBox::ExtendedSelect, &TCustomListBox::SetExtendedSelect));
  r.AddProperty(Published(u"ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight));
  r.AddProperty(Published(u"Items", &TCustomListBox::Items, &TCustomListBox::SetItems));
  r.AddProperty(Published(u"ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex));
  r.AddProperty(Published(u"MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect));
  r.AddProperty(Published(u"Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted));
  r.AddProperty(
      Published(u"Style", &TCustomListBox::Style, &TCustomListBox::SetStyle, tkEnumeration, u"TListBoxStyle"));
}
QD4_IMPLEMENT_CLASS(TListBox, TCustomListBox) {}

QD4_IMPLEMENT_CLASS(TCustomCombo, TWinControl) {
  r.AddProperty(
      Published(u"CharCase", &TCustomCombo::CharCase, &TCustomCombo::SetCharCase, tkEnumeration, u"TEditCharCase"));
  r.AddProperty(Published(u"DropDownCount", &TCustomCombo::DropDownCount, &TCustomCombo::SetDropDownCount));
  r.AddProperty(Published(u"Items", &TCustomCombo::Items, &TCustomCombo::SetItems));
  r.AddProperty(Published(u"ItemIndex", &TCustomCombo::ItemIndex, &TCustomCombo::SetItemIndex));
  r.AddProperty(Published(u"MaxLength", &TCustomCombo::MaxLength, &TCustomCombo::SetMaxLength));
  r.AddProperty(Published(u"Sorted", &TCustomCombo::Sorted, &TCustomCombo::SetSorted));
  r.AddProperty(Published(u"Text", &TControl::Text, &TControl::SetText, tkUString, u"TCaption"));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TCustomCombo::OnChange));
  r.AddEvent(EventProperty(u"OnCloseUp", u"TNotifyEvent", &TCustomCombo::OnCloseUp));
  r.AddEvent(EventProperty(u"OnDropDown", u"TNotifyEvent", &TCustomCombo::OnDropDown));
  r.AddEvent(EventProperty(u"OnSelect", u"TNotifyEvent", &TCustomCombo::OnSelect));
}
QD4_IMPLEMENT_CLASS(TCustomComboBox, TCustomCombo) {
  r.AddProperty(
      Published(u"Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle, tkEnumeration, u"TComboBoxStyle"));
}
QD4_IMPLEMENT_CLASS(TComboBox, TCustomComboBox) {}

QD4_IMPLEMENT_CLASS(TCustomGroupBox, TCustomControl) { r.AddProperty(CaptionProperty(u"Caption")); }
QD4_IMPLEMENT_CLASS(TGroupBox, TCustomGroupBox) {}

QD4_IMPLEMENT_CLASS(TScrollBar, TWinControl) {
  r.AddProperty(Published(u"Kind", &TScrollBar::Kind, &TScrollBar::SetKind, tkEnumeration, u"TScrollBarKind"));
  r.AddProperty(Published(u"LargeChange", &TScrollBar::LargeChange, &TScrollBar::SetLargeChange));
  r.AddProperty(Published(u"Max", &TScrollBar::Max, &TScrollBar::SetMax));
  r.AddProperty(Published(u"Min", &TScrollBar::Min, &TScrollBar::SetMin));
  r.AddProperty(Published(u"PageSize", &TScrollBar::PageSize, &TScrollBar::SetPageSize));
  r.AddProperty(Published(u"Position", &TScrollBar::Position, &TScrollBar::SetPosition));
  r.AddProperty(Published(u"SmallChange", &TScrollBar::SmallChange, &TScrollBar::SetSmallChange));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TScrollBar::OnChange));
  r.AddEvent(EventProperty(u"OnScroll", u"TScrollEvent", &TScrollBar::OnScroll));
}

QD4_IMPLEMENT_CLASS(TCheckListBox, TCustomListBox) {
  r.AddProperty(Published(u"AllowGrayed", &TCheckListBox::AllowGrayed, &TCheckListBox::SetAllowGrayed));
  r.AddEvent(EventProperty(u"OnClickCheck", u"TNotifyEvent", &TCheckListBox::OnClickCheck));
}

namespace {
// Does not return, so callers can index their vectors straight after the range test that leads
// here.
[[noreturn]] void IndexError(int32_t i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- TCustomLabel ----

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 17); }

// Gives the caption as drawn, without accelerator marks: "&Save && Exit" becomes "Save & Exit". A
// single & at the very end is dropped too. With FShowAccelChar off the caption is shown as it
// stands.
UnicodeString TCustomLabel::DrawText() const {
  if (!FShowAccelChar) return Caption();
  UnicodeString s;
  const UnicodeString& c = Caption();
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == u'&') {
      if (i + 1 < c.size() && c[i + 1] == u'&') s += u'&', ++i;
      continue;
    }
    s += c[i];
  }
  return s;
}

// Fits the label to its drawn text. With word wrap on, the width is kept and only the height
// follows. Nothing happens during loading, so the streamed bounds stand.
void TCustomLabel::AdjustSize() {
  if (!FAutoSize || IsLoading()) return;
  UnicodeString t = DrawText();
  // An empty caption is measured as a space to keep the height of a text line; its width is then
  // set to 0.
  TSize e = TextRenderer().TextExtent(*Font(), t.empty() ? UnicodeString(u" ") : t);
  if (t.empty()) e.cx = 0;
  if (FWordWrap) SetBounds(Left(), Top(), Width(), e.cy);
  else SetBounds(Left(), Top(), e.cx, e.cy);
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  if (FTransparent) c->Brush()->SetStyle(bsClear);
  UnicodeString t = DrawText();
  TSize e = c->TextExtent(t);
  // In a label 65 wide, text 25 wide starts at 20 when centred and at 40 when right-aligned. Text
  // wider than the label gives a negative offset in both cases.
  int32_t x = FAlignment == taRightJustify ? Width() - e.cx : FAlignment == taCenter ? (Width() - e.cx) / 2 : 0;
  int32_t y = FLayout == tlBottom ? Height() - e.cy : FLayout == tlCenter ? (Height() - e.cy) / 2 : 0;
  c->TextRect(ClientRect(), x, y, t);
}

void TCustomLabel::SetAlignment(TAlignment v) {
  // Relies on taCenter being the last value of the enumeration; a larger ordinal falls back to
  // left alignment.
  FAlignment = v > taCenter ? taLeftJustify : v;
  Invalidate();
}
void TCustomLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustSize();
}
void TCustomLabel::SetLayout(TTextLayout v) {
  FLayout = v > tlBottom ? tlTop : v;
  Invalidate();
}
void TCustomLabel::SetWordWrap(bool v) {
  FWordWrap = v;
  AdjustSize();
  Invalidate();
}
void TCustomLabel::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}
void TCustomLabel::SetShowAccelChar(bool v) {
  FShowAccelChar = v;
  AdjustSize();
  Invalidate();
}

// Asks the linked control to announce its destruction, so that Notification can clear the pointer
// before it dangles. The previous control is released from that duty first.
void TCustomLabel::SetFocusControl(TWinControl* v) {
  if (v == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = v;
  if (v) v->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

// ---- TCustomEdit ----

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
}

UnicodeString TCustomEdit::ApplyCase(const UnicodeString& v) const {
  switch (FCharCase) {
    case ecUpperCase: return AnsiUpperCase(v);
    case ecLowerCase: return AnsiLowerCase(v);
    default: return v;
  }
}

// Applies the letter case first, then the length limit: with upper case and a limit of 5, "abcdef"
// is stored as "ABCDE". A limit of 0 means none, and text set during loading is not cut.
void TCustomEdit::SetText(const UnicodeString& v) {
  UnicodeString t = ApplyCase(v);
  if (FMaxLength > 0 && int32_t(t.size()) > FMaxLength && !IsLoading()) t.resize(size_t(FMaxLength));
  TWinControl::SetText(t);
}

// Brings the selection back inside the new text. The start is clamped first because the room for
// the length depends on it: with start 3 and length 5, a text cut to 4 characters leaves start 3
// and length 1.
void TCustomEdit::TextChanged() {
  int32_t n = int32_t(Text().size());
  FSelStart = std::min(FSelStart, n);
  FSelLength = std::min(FSelLength, n - FSelStart);
  FModified = true;
  if (!IsLoading()) Change();
}

void TCustomEdit::Change() { OnChange(this); }

void TCustomEdit::SetMaxLength(int32_t v) { FMaxLength = std::max(0, v); }

void TCustomEdit::SetPasswordChar(char16_t v) {
  FPasswordChar = v;
  Changed(ccOther);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
  FCharCase = v > ecLowerCase ? ecNormal : v;
  // Setting the text again converts what is already there. Going back to ecNormal does not bring
  // back the letters' earlier case.
  SetText(Text());
}

void TCustomEdit::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustSize();
}

void TCustomEdit::SetBorderStyle(TBorderStyle v) {
  // Any style other than bsNone counts as a single border, so AdjustSize has just two cases to
  // handle.
  FBorderStyle = v == bsNone ? bsNone : bsSingle;
  AdjustSize();
}

// Sets the height from one line of text, plus 8 with a border or 2 without: a 13-pixel line gives
// 21 or 15. The width is left alone.
void TCustomEdit::AdjustSize() {
  if (!FAutoSize || IsLoading()) return;
  int32_t h = TextRenderer().TextExtent(*Font(), u"0").cy;
  SetBounds(Left(), Top(), Width(), h + (FBorderStyle == bsSingle ? 8 : 2));
}

// Moving the start collapses the selection, so a caller that wants a range must set the start
// before the length.
void TCustomEdit::SetSelStart(int32_t v) {
  FSelStart = std::clamp(v, 0, int32_t(Text().size()));
  FSelLength = 0;
}

void TCustomEdit::SetSelLength(int32_t v) { FSelLength = std::clamp(v, 0, int32_t(Text().size()) - FSelStart); }

UnicodeString TCustomEdit::SelText() const { return Text().substr(size_t(FSelStart), size_t(FSelLength)); }

// Replaces the selection, or inserts at the caret when nothing is selected. In "abcdef" with start
// 2 and length 3, "XY" gives "abXYf" and a caret at 4.
void TCustomEdit::SetSelText(const UnicodeString& v) {
  UnicodeString t = Text();
  size_t start = std::min(size_t(FSelStart), t.size());
  t.replace(start, std::min(size_t(FSelLength), t.size() - start), ApplyCase(v));
  int32_t caret = int32_t(start + v.size());
  SetText(t);
  // Set after SetText, since the length limit may have shortened the text and the caret must not
  // lie beyond its end.
  FSelStart = std::min(caret, int32_t(Text().size()));
  FSelLength = 0;
}

void TCustomEdit::SelectAll() {
  FSelStart = 0;
  FSelLength = int32_t(Text().size());
}

void TCustomEdit::DoEnter() {
  // Selects before the inherited call, so whatever that call runs sees the full selection and can
  // change it.
  if (FAutoSelect) SelectAll();
  inherited::DoEnter();
}

void TCustomEdit::CopyToClipboard() {
  // A password edit keeps its text off the clipboard.
  if (FPasswordChar) return;
  if (FSelLength > 0) Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (FReadOnly) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly) return;
  // Going through SetSelText gives pasted text the same letter case and length limit as any other
  // text.
  SetSelText(Clipboard().AsText());
}

// ---- TCustomMemo ----

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(new TStringList) {
  // Turned off before the size is set, as automatic sizing would shrink the memo to the height of
  // one line.
  SetAutoSize(false);
  SetBounds(0, 0, 185, 89);
  // Carries a change of the lines into the memo's text; TextChanged does the reverse. FSyncing
  // stops each direction from setting off the other.
  FLines->SetOnChange(TNotifyEvent(
      [this](TObject*) {
        if (FSyncing) return;
        FSyncing = true;
        UnicodeString t = FLines->Text();
        // The memo's text has no line break after the last line.
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, u"\r\n") == 0) t.resize(t.size() - 2);
        // The flag has to be cleared on an exception as well, otherwise the lines and the text
        // would stay out of step from then on.
        try {
          SetText(t);
        } catch (...) {
          FSyncing = false;
          throw;
        }
        FSyncing = false;
      },
      this));
}

TCustomMemo::~TCustomMemo() { delete FLines; }

// Splits new text into FLines, unless the lines are where the text came from. The inherited part
// runs in both cases, so the selection is clamped and OnChange still follows.
void TCustomMemo::TextChanged() {
  if (!FSyncing) {
    FSyncing = true;
    try {
      FLines->SetText(Text());
    } catch (...) {
      FSyncing = false;
      throw;
    }
    FSyncing = false;
  }
  TCustomEdit::TextChanged();
}

// ---- buttons ----

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) { SetTabStop(true); }

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 75, 25); }

// The form gets the modal result before the click event runs, so a handler can still override it,
// for example to keep a dialog open.
void TButton::Click() {
  if (TCustomForm* f = ParentForm()) f->SetModalResult(FModalResult);
  inherited::Click();
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 97, 17); }

// A state set from code counts as a click too, once loading is over. It calls TControl::Click
// directly, because this class's own Click would toggle the state again.
void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (v > cbGrayed) v = cbUnchecked;
  if (v == FState) return;
  FState = v;
  Changed(ccState);
  if (!IsLoading() && !FClicking) TControl::Click();
}

// With FAllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it the grayed step
// is left out. A grayed box goes to checked either way.
void TCustomCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    default: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::Click() {
  // The user's click: the state changes and one OnClick follows.
  FClicking = true;
  // FClicking keeps SetState from raising its own click. It is cleared on an exception too, or
  // later changes from code would raise no click.
  try {
    Toggle();
  } catch (...) {
    FClicking = false;
    throw;
  }
  FClicking = false;
  inherited::Click();
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 113, 17); }

// Checking one button unchecks the other radio buttons that are direct children of the same
// parent. The nested calls pass false, so they neither walk the siblings again nor raise a click.
void TRadioButton::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  Changed(ccState);
  if (v && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this) r->SetChecked(false);
  if (v && !IsLoading() && !FClicking) TControl::Click();
}

// Clicking a button that is already checked changes nothing in SetChecked, but the click event
// still follows.
void TRadioButton::Click() {
  FClicking = true;
  try {
    SetChecked(true);
  } catch (...) {
    FClicking = false;
    throw;
  }
  FClicking = false;
  inherited::Click();
}

// ---- TCustomListBox ----

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner), FItems(new TControlStrings) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  // The strings call back on a change, which keeps the selection flags in step with the items.
  FItems->OnItemsChange = [this] { ItemsChanged(); };
}

TCustomListBox::~TCustomListBox() { delete FItems; }

// Keeps one flag in FSelected for each item; the other methods index the vector relying on this.
// Added flags start unselected, and an index past the new end becomes -1.
void TCustomListBox::ItemsChanged() {
  FSelected.resize(size_t(FItems->Count()), false);
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  Changed(ccItems);
}

// During loading the index is only parked, as the items it refers to may not have been read yet.
// Afterwards an index out of range means no item. In single selection the new item replaces the
// old one; in multiple selection it is added to those already selected.
void TCustomListBox::SetItemIndex(int32_t v) {
  if (IsLoading()) {
    FLoadedIndex = v;
    return;
  }
  if (v < -1 || v >= FItems->Count()) v = -1;
  if (v == FItemIndex) return;
  FItemIndex = v;
  if (!FMultiSelect) std::fill(FSelected.begin(), FSelected.end(), false);
  if (v >= 0) FSelected[size_t(v)] = true;
  Changed(ccState);
}

void TCustomListBox::Loaded() {
  inherited::Loaded();
  // Comes after the inherited call, because SetItemIndex would merely park the value again while
  // the control still counts as loading.
  if (FLoadedIndex >= 0) SetItemIndex(FLoadedIndex);
  FLoadedIndex = -1;
}

// Leaving multiple selection reduces the selected set to the current item, or to nothing when
// there is none.
void TCustomListBox::SetMultiSelect(bool v) {
  FMultiSelect = v;
  if (!v) {
    std::fill(FSelected.begin(), FSelected.end(), false);
    if (FItemIndex >= 0) FSelected[size_t(FItemIndex)] = true;
  }
}

bool TCustomListBox::Selected(int32_t i) const {
  if (i < 0 || i >= FItems->Count()) IndexError(i);
  return FSelected[size_t(i)];
}

// In single selection this works through the item index, and deselecting an item that is not
// current does nothing. In multiple selection the flag changes alone, and only selecting moves the
// item index.
void TCustomListBox::SetSelected(int32_t i, bool v) {
  if (i < 0 || i >= FItems->Count()) IndexError(i);
  if (!FMultiSelect) {
    if (v) SetItemIndex(i);
    else if (FItemIndex == i) SetItemIndex(-1);
    return;
  }
  FSelected[size_t(i)] = v;
  if (v) FItemIndex = i;
  Changed(ccState);
}

// Answers -1 in single selection, where a count has no meaning, so callers must not take the
// result as a size unchecked.
int32_t TCustomListBox::SelCount() const {
  if (!FMultiSelect) return -1;
  return int32_t(std::count(FSelected.begin(), FSelected.end(), true));
}

void TCustomListBox::ClearSelection() {
  std::fill(FSelected.begin(), FSelected.end(), false);
  FItemIndex = -1;
  Changed(ccState);
}

void TCustomListBox::SelectAll() {
  if (!FMultiSelect) return;
  std::fill(FSelected.begin(), FSelected.end(), true);
  Changed(ccState);
}

// ---- TCustomCombo ----

TCustomCombo::TCustomCombo(TComponent* AOwner) : TWinControl(AOwner), FItems(new TControlStrings) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 145, 21);
  FItems->OnItemsChange = [this] { ItemsChanged(); };
}

TCustomCombo::~TCustomCombo() { delete FItems; }

void TCustomCombo::ItemsChanged() {
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  Changed(ccItems);
}

// Picking an item copies its string into the text. The inherited SetText is used so that the text
// is not looked up again and OnChange does not fire. Index -1 empties the text of a list-style
// combo, while an editable one keeps what was typed.
void TCustomCombo::SetItemIndex(int32_t v) {
  if (IsLoading()) {
    FLoadedIndex = v;
    return;
  }
  if (v < -1 || v >= FItems->Count()) v = -1;
  if (v == FItemIndex) return;
  FItemIndex = v;
  if (v >= 0) TWinControl::SetText(FItems->Strings(v));
  else if (IsList()) TWinControl::SetText(u"");
  Changed(ccState);
}

// Sets the text and finds the item that goes with it. A list-style combo ignores text that is not
// among its items, except the empty string. During loading the text is stored as it comes, without
// a lookup or an event.
void TCustomCombo::SetText(const UnicodeString& v) {
  if (IsLoading()) {
    TWinControl::SetText(v);
    return;
  }
  int i = FItems->IndexOf(v);
  if (IsList() && i < 0 && !v.empty()) return;
  // IndexOf may find an item that differs only in letter case, so the index is kept only when the
  // strings are equal.
  if (i >= 0 && FItems->Strings(i) == v) FItemIndex = i;
  else FItemIndex = -1;
  // Compared before the text is stored, since afterwards the two would be equal.
  bool changed = v != Text();
  TWinControl::SetText(v);
  if (changed) Change();
}

// Runs the full sequence of a pick: index and text, then the click, then OnSelect. Without an
// OnSelect handler, Change is called instead, but only if the index really moved.
void TCustomCombo::SelectItem(int32_t Index) {
  if (Index < 0 || Index >= FItems->Count()) IndexError(Index);
  bool changed = Index != FItemIndex;
  SetItemIndex(Index);
  // A click handler may free this combo. The handle is taken beforehand, and once it is dead no
  // member may be touched.
  TObjectHandle h = ObjectToHandle(this);
  Click();
  if (!IsLiveHandle(h)) return;
  if (OnSelect.Assigned()) OnSelect(this);
  else if (changed) Change();
}

void TCustomCombo::SetDroppedDown(bool v) {
  if (v == FDroppedDown) return;
  // Stored before the events, so a handler that asks for the state gets the new one, and setting
  // the same value again returns early.
  FDroppedDown = v;
  Changed(ccState);
  if (v) OnDropDown(this);
  else OnCloseUp(this);
}

void TCustomCombo::Clear() {
  FItems->Clear();
  FItemIndex = -1;
  // The inherited SetText empties the text without firing OnChange.
  TWinControl::SetText(u"");
}

void TCustomCombo::Loaded() {
  inherited::Loaded();
  // The value -2 marks that no index is parked, as -1 can itself be loaded. A valid index
  // overrides the streamed text with the item's string; any other leaves the text alone. Neither
  // case fires OnChange.
  if (FLoadedIndex >= -1) {
    int32_t i = FLoadedIndex;
    FLoadedIndex = -2;
    if (i >= 0 && i < FItems->Count()) {
      FItemIndex = i;
      TWinControl::SetText(FItems->Strings(i));
    }
  }
}

// ---- TCustomGroupBox ----

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 105); }

// Leaves one text line at the top for the caption and 2 pixels on the other sides. A client area
// of 185 by 105 with a 13-pixel line gives left 2, top 13, right 183 and bottom 103.
TRect TCustomGroupBox::AdjustClientRect() const {
  TRect r = ClientRect();
  int32_t h = TextRenderer().TextExtent(*Font(), u"0").cy;
  r.Top += h;
  r.Left += 2, r.Right -= 2, r.Bottom -= 2;
  // A very small box would turn the rectangle inside out: at width 3 the right edge would be 1 and
  // the left 2. It collapses to an empty one instead.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TCustomGroupBox::Paint() {
  TCanvas* c = Canvas();
  int32_t h = c->TextHeight(u"0");
  c->Brush()->SetColor(clBtnShadow);
  // The frame starts at half the text height, so that its top edge runs through the middle of the
  // caption.
  c->FrameRect({0, h / 2, Width(), Height()});
  // The caption is drawn after the frame and with the control's own colour as background, which
  // covers the line behind the letters.
  c->Brush()->SetColor(Color());
  c->TextOut(8, 0, Caption());
}

// ---- TScrollBar ----

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 121, 17);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (v == FKind) return;
  FKind = v;
  // Turning the bar swaps its sides, 121 by 17 becoming 17 by 121. Streamed bounds already suit
  // the streamed kind, so loading skips this.
  if (!IsLoading()) SetBounds(Left(), Top(), Height(), Width());
}

// Sets range and position together and pulls the position into the range: position 50 with a range
// of 0 to 10 ends at 10. OnChange follows only when the position moves, and not during loading.
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  if (AMax < AMin) {
    // While loading, a maximum below the minimum is raised to it, so the form can go on loading;
    // at run time the same values throw and nothing is stored.
    if (IsLoading()) AMax = AMin;
    else throw EInvalidOperation(u"Scroll bar property out of range");
  }
  FMin = AMin;
  FMax = AMax;
  APosition = std::clamp(APosition, AMin, AMax);
  if (APosition == FPosition) return;
  FPosition = APosition;
  Changed(ccState);
  if (!IsLoading()) OnChange(this);
}

// OnScroll runs while the old position is still stored; OnChange follows from SetPosition if the
// position then changes.
void TScrollBar::Scroll(TScrollCode Code, int32_t Pos) {
  OnScroll(this, Code, Pos);
  SetPosition(Pos);
}

// ---- TCheckListBox ----

void TCheckListBox::ItemsChanged() {
  // Both vectors are resized before the inherited call, because that call announces the new items
  // and a listener may ask for their states at once.
  FStates.resize(size_t(Items()->Count()), cbUnchecked);
  FDisabled.resize(size_t(Items()->Count()), false);
  TCustomListBox::ItemsChanged();
}

void TCheckListBox::Check(int32_t i) const {
  if (i < 0 || i >= Items()->Count()) IndexError(i);
}

TCheckBoxState TCheckListBox::State(int32_t i) const {
  Check(i);
  return FStates[size_t(i)];
}

// Sets the state from code without OnClickCheck, which only ToggleItem fires. A value above
// cbGrayed is stored as unchecked.
void TCheckListBox::SetState(int32_t i, TCheckBoxState v) {
  Check(i);
  FStates[size_t(i)] = v > cbGrayed ? cbUnchecked : v;
  Changed(ccState);
}

bool TCheckListBox::ItemEnabled(int32_t i) const {
  Check(i);
  // The flags are stored the other way round, so the false that new entries get on a resize means
  // enabled.
  return !FDisabled[size_t(i)];
}

void TCheckListBox::SetItemEnabled(int32_t i, bool v) {
  Check(i);
  FDisabled[size_t(i)] = !v;
}

// Acts as the user's click on a check mark. A disabled item is left alone without an event;
// otherwise the state follows the same cycle as a check box, and OnClickCheck comes after the new
// state is stored.
void TCheckListBox::ToggleItem(int32_t i) {
  Check(i);
  if (FDisabled[size_t(i)]) return;
  TCheckBoxState s = FStates[size_t(i)];
  SetState(i, s == cbUnchecked ? (FAllowGrayed ? cbGrayed : cbChecked) : s == cbChecked ? cbUnchecked : cbChecked);
  OnClickCheck(this);
}

}  // namespace qd4
