/*
 * Holds the state, layout and change logic of tabs, page controls, status bars, track and progress
 * bars, tool bars and date controls. Property setters bring a value into range, store it, and then
 * report it through Changed, Realign or Invalidate where the control needs that. User actions take
 * separate routes, such as SelectTab, SelectPage, Click and UserChange, which call the setters and
 * raise the events around them. While a control is loading, several setters postpone or skip their
 * checks, and Loaded settles the tab index and the visible page afterwards.
 */
#include "platform/ui/ComCtrls.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Forms.h"

namespace qd4 {

// Registering the setters, not the fields, means a value written by property name goes through the
// same range checks and loading rules as a direct call. Enumerations also pass their kind and type
// name.
QD4_IMPLEMENT_CLASS(TTabControl, TCustomControl) {
  r.AddProperty(Published(u"Images", &TTabControl::Images, &TTabControl::SetImages));
  r.AddProperty(Published(u"MultiLine", &TTabControl::MultiLine, &TTabControl::SetMultiLine));
  r.AddProperty(Published(u"Style", &TTabControl::Style, &TTabControl::SetStyle, tkEnumeration, u"TTabStyle"));
  r.AddProperty(Published(u"TabHeight", &TTabControl::TabHeight, &TTabControl::SetTabHeight));
  r.AddProperty(Published(u"TabPosition", &TTabControl::TabPosition, &TTabControl::SetTabPosition, tkEnumeration,
                          u"TTabPosition"));
  r.AddProperty(Published(u"Tabs", &TTabControl::Tabs, &TTabControl::SetTabs));
  r.AddProperty(Published(u"TabIndex", &TTabControl::TabIndex, &TTabControl::SetTabIndex));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TTabControl::OnChange));
  r.AddEvent(EventProperty(u"OnChanging", u"TTabChangingEvent", &TTabControl::OnChanging));
}

QD4_IMPLEMENT_CLASS(TTabSheet, TWinControl) {
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Highlighted", &TTabSheet::Highlighted, &TTabSheet::SetHighlighted));
  r.AddProperty(Published(u"ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex, tkInteger, u"TImageIndex"));
  // PageControl and PageIndex are views of the owning control's FPages list. Writing either one
  // edits that list, and a sheet stores no index that could get out of step with it.
  r.AddProperty(Published(u"PageControl", &TTabSheet::PageControl, &TTabSheet::SetPageControl));
  r.AddProperty(Published(u"PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex));
  r.AddProperty(Published(u"TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible));
  r.AddEvent(EventProperty(u"OnHide", u"TNotifyEvent", &TTabSheet::OnHide));
  r.AddEvent(EventProperty(u"OnShow", u"TNotifyEvent", &TTabSheet::OnShow));
}

QD4_IMPLEMENT_CLASS(TPageControl, TWinControl) {
  r.AddProperty(Published(u"ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage));
  r.AddProperty(Published(u"HotTrack", &TPageControl::HotTrack, &TPageControl::SetHotTrack));
  r.AddProperty(Published(u"Images", &TPageControl::Images, &TPageControl::SetImages));
  r.AddProperty(Published(u"MultiLine", &TPageControl::MultiLine, &TPageControl::SetMultiLine));
  r.AddProperty(Published(u"Style", &TPageControl::Style, &TPageControl::SetStyle, tkEnumeration, u"TTabStyle"));
  r.AddProperty(Published(u"TabHeight", &TPageControl::TabHeight, &TPageControl::SetTabHeight));
  r.AddProperty(Published(u"TabPosition", &TPageControl::TabPosition, &TPageControl::SetTabPosition, tkEnumeration,
                          u"TTabPosition"));
  r.AddProperty(Published(u"TabWidth", &TPageControl::TabWidth, &TPageControl::SetTabWidth));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TPageControl::OnChange));
  r.AddEvent(EventProperty(u"OnChanging", u"TTabChangingEvent", &TPageControl::OnChanging));
}

QD4_IMPLEMENT_CLASS(TStatusPanel, TCollectionItem) {
  r.AddProperty(
      Published(u"Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(
      Published(u"Bevel", &TStatusPanel::Bevel, &TStatusPanel::SetBevel, tkEnumeration, u"TStatusPanelBevel"));
  r.AddProperty(
      Published(u"Style", &TStatusPanel::Style, &TStatusPanel::SetStyle, tkEnumeration, u"TStatusPanelStyle"));
  r.AddProperty(Published(u"Text", &TStatusPanel::Text, &TStatusPanel::SetText));
  r.AddProperty(Published(u"Width", &TStatusPanel::Width, &TStatusPanel::SetWidth));
}
QD4_IMPLEMENT_CLASS(TStatusPanels, TCollection) {}

QD4_IMPLEMENT_CLASS(TStatusBar, TWinControl) {
  r.AddProperty(Published(u"AutoHint", &TStatusBar::AutoHint, &TStatusBar::SetAutoHint));
  r.AddProperty(Published(u"Panels", &TStatusBar::Panels, &TStatusBar::SetPanels));
  r.AddProperty(Published(u"SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel));
  r.AddProperty(Published(u"SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText));
  r.AddProperty(Published(u"SizeGrip", &TStatusBar::SizeGrip, &TStatusBar::SetSizeGrip));
}

QD4_IMPLEMENT_CLASS(TTrackBar, TWinControl) {
  r.AddProperty(Published(u"Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency));
  r.AddProperty(Published(u"LineSize", &TTrackBar::LineSize, &TTrackBar::SetLineSize));
  r.AddProperty(Published(u"Max", &TTrackBar::Max, &TTrackBar::SetMax));
  r.AddProperty(Published(u"Min", &TTrackBar::Min, &TTrackBar::SetMin));
  r.AddProperty(Published(u"Orientation", &TTrackBar::Orientation, &TTrackBar::SetOrientation, tkEnumeration,
                          u"TTrackBarOrientation"));
  r.AddProperty(Published(u"PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize));
  r.AddProperty(Published(u"Position", &TTrackBar::Position, &TTrackBar::SetPosition));
  r.AddProperty(Published(u"SelEnd", &TTrackBar::SelEnd, &TTrackBar::SetSelEnd));
  r.AddProperty(Published(u"SelStart", &TTrackBar::SelStart, &TTrackBar::SetSelStart));
  r.AddProperty(Published(u"TickMarks", &TTrackBar::TickMarks, &TTrackBar::SetTickMarks, tkEnumeration, u"TTickMark"));
  r.AddProperty(Published(u"TickStyle", &TTrackBar::TickStyle, &TTrackBar::SetTickStyle, tkEnumeration, u"TTickStyle"));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TTrackBar::OnChange));
}

QD4_IMPLEMENT_CLASS(TProgressBar, TWinControl) {
  r.AddProperty(Published(u"Max", &TProgressBar::Max, &TProgressBar::SetMax));
  r.AddProperty(Published(u"Min", &TProgressBar::Min, &TProgressBar::SetMin));
  r.AddProperty(Published(u"Orientation", &TProgressBar::Orientation, &TProgressBar::SetOrientation, tkEnumeration,
                          u"TProgressBarOrientation"));
  r.AddProperty(Published(u"Position", &TProgressBar::Position, &TProgressBar::SetPosition));
  r.AddProperty(Published(u"Smooth", &TProgressBar::Smooth, &TProgressBar::SetSmooth));
  r.AddProperty(Published(u"Step", &TProgressBar::Step, &TProgressBar::SetStep));
}

QD4_IMPLEMENT_CLASS(TToolButton, TGraphicControl) {
  r.AddProperty(Published(u"AllowAllUp", &TToolButton::AllowAllUp, &TToolButton::SetAllowAllUp));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"Down", &TToolButton::Down, &TToolButton::SetDown));
  r.AddProperty(Published(u"DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu));
  r.AddProperty(Published(u"Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped));
  r.AddProperty(
      Published(u"ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(Published(u"Indeterminate", &TToolButton::Indeterminate, &TToolButton::SetIndeterminate));
  r.AddProperty(Published(u"MenuItem", &TToolButton::MenuItem, &TToolButton::SetMenuItem));
  r.AddProperty(Published(u"Style", &TToolButton::Style, &TToolButton::SetStyle, tkEnumeration, u"TToolButtonStyle"));
  r.AddProperty(Published(u"Wrap", &TToolButton::Wrap, &TToolButton::SetWrap));
}

QD4_IMPLEMENT_CLASS(TToolBar, TWinControl) {
  r.AddProperty(Published(u"ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight));
  r.AddProperty(Published(u"ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth));
  r.AddProperty(Published(u"Flat", &TToolBar::Flat, &TToolBar::SetFlat));
  r.AddProperty(Published(u"Images", &TToolBar::Images, &TToolBar::SetImages));
  r.AddProperty(Published(u"Indent", &TToolBar::Indent, &TToolBar::SetIndent));
  r.AddProperty(Published(u"List", &TToolBar::List, &TToolBar::SetList));
  r.AddProperty(Published(u"ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions));
  r.AddProperty(Published(u"Transparent", &TToolBar::Transparent, &TToolBar::SetTransparent));
  r.AddProperty(Published(u"Wrapable", &TToolBar::Wrapable, &TToolBar::SetWrapable));
}

QD4_IMPLEMENT_CLASS(TDateTimePicker, TWinControl) {
  r.AddProperty(Published(u"CalAlignment", &TDateTimePicker::CalAlignment, &TDateTimePicker::SetCalAlignment,
                          tkEnumeration, u"TDTCalAlignment"));
  r.AddProperty(Published(u"Checked", &TDateTimePicker::Checked, &TDateTimePicker::SetChecked));
  // Date and Time are two halves of the single FDateTime value. Each setter keeps the other half,
  // so they can be written in either order.
  r.AddProperty(Published(u"Date", &TDateTimePicker::Date, &TDateTimePicker::SetDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"DateFormat", &TDateTimePicker::DateFormat, &TDateTimePicker::SetDateFormat, tkEnumeration,
                          u"TDTDateFormat"));
  r.AddProperty(
      Published(u"DateMode", &TDateTimePicker::DateMode, &TDateTimePicker::SetDateMode, tkEnumeration, u"TDTDateMode"));
  r.AddProperty(Published(u"Format", &TDateTimePicker::Format, &TDateTimePicker::SetFormat));
  r.AddProperty(Published(u"Kind", &TDateTimePicker::Kind, &TDateTimePicker::SetKind, tkEnumeration, u"TDateTimeKind"));
  r.AddProperty(Published(u"MaxDate", &TDateTimePicker::MaxDate, &TDateTimePicker::SetMaxDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"MinDate", &TDateTimePicker::MinDate, &TDateTimePicker::SetMinDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"ShowCheckbox", &TDateTimePicker::ShowCheckbox, &TDateTimePicker::SetShowCheckbox));
  r.AddProperty(Published(u"Time", &TDateTimePicker::Time, &TDateTimePicker::SetTime, tkFloat, u"TTime"));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TDateTimePicker::OnChange));
  r.AddEvent(EventProperty(u"OnCloseUp", u"TNotifyEvent", &TDateTimePicker::OnCloseUp));
  r.AddEvent(EventProperty(u"OnDropDown", u"TNotifyEvent", &TDateTimePicker::OnDropDown));
}

QD4_IMPLEMENT_CLASS(TMonthCalColors, TPersistent) {
  // The colours are registered as plain data members, so writing one runs no setter.
  r.AddProperty(Published(u"BackColor", &TMonthCalColors::BackColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"MonthBackColor", &TMonthCalColors::MonthBackColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TextColor", &TMonthCalColors::TextColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TitleBackColor", &TMonthCalColors::TitleBackColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TitleTextColor", &TMonthCalColors::TitleTextColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TrailingTextColor", &TMonthCalColors::TrailingTextColor, tkInteger, u"TColor"));
}

QD4_IMPLEMENT_CLASS(TMonthCalendar, TWinControl) {
  r.AddProperty(Published(u"CalColors", &TMonthCalendar::CalColors, &TMonthCalendar::SetCalColors));
  r.AddProperty(Published(u"Date", &TMonthCalendar::Date, &TMonthCalendar::SetDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"EndDate", &TMonthCalendar::EndDate, &TMonthCalendar::SetEndDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"FirstDayOfWeek", &TMonthCalendar::FirstDayOfWeek, &TMonthCalendar::SetFirstDayOfWeek,
                          tkEnumeration, u"TCalDayOfWeek"));
  r.AddProperty(Published(u"MaxDate", &TMonthCalendar::MaxDate, &TMonthCalendar::SetMaxDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"MinDate", &TMonthCalendar::MinDate, &TMonthCalendar::SetMinDate, tkFloat, u"TDate"));
  r.AddProperty(Published(u"MultiSelect", &TMonthCalendar::MultiSelect, &TMonthCalendar::SetMultiSelect));
  r.AddProperty(Published(u"ShowToday", &TMonthCalendar::ShowToday, &TMonthCalendar::SetShowToday));
  r.AddProperty(Published(u"WeekNumbers", &TMonthCalendar::WeekNumbers, &TMonthCalendar::SetWeekNumbers));
}

QD4_IMPLEMENT_CLASS(TCustomRichEdit, TCustomMemo) {
  r.AddProperty(Published(u"HideSelection", &TCustomRichEdit::HideSelection, &TCustomRichEdit::SetHideSelection));
  r.AddProperty(Published(u"PlainText", &TCustomRichEdit::PlainText, &TCustomRichEdit::SetPlainText));
}
QD4_IMPLEMENT_CLASS(TRichEdit, TCustomRichEdit) {}

// Gives the thickness of the tab strip, which DisplayRect takes off the client area. An explicit
// TabHeight gets 4 pixels added, so 20 gives 24. With 0 the height follows the font: a text height
// of 13 gives 13 + 11 = 24.
int32_t TabStripHeight(const TFont& Font, int32_t TabHeight) {
  if (TabHeight > 0) return TabHeight + 4;
  return TextRenderer().TextExtent(Font, u"0").cy + 11;
}

namespace {

// The display area inside tabs on one side and a 4-pixel frame.
TRect DisplayRect(TRect r, TTabPosition pos, int32_t strip) {
  // The frame is taken off all four sides first, which is why the cases below remove only strip -
  // 4 from the tab side. For a client area of 289 by 193 with a 24-pixel strip on top, the result
  // is Left 4, Top 4 + 20 = 24, Right 285, Bottom 189.
  r = {r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4};
  switch (pos) {
    case tpTop: r.Top += strip - 4; break;
    case tpBottom: r.Bottom -= strip - 4; break;
    case tpLeft: r.Left += strip - 4; break;
    case tpRight: r.Right -= strip - 4; break;
  }
  // A control smaller than its frame and strip would give an inverted rectangle. It is collapsed
  // to zero size at its left or top edge instead.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// The noreturn mark matters to callers: TToolBar::Buttons ends in this call and has no return
// statement after it.
[[noreturn]] void IndexError(int32_t i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }

}  // namespace

// ---- TTabControl ----

TTabControl::TTabControl(TComponent* AOwner) : TCustomControl(AOwner), FTabs(new TControlStrings) {
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
  // Keeps FTabIndex valid whenever the strings change. With three tabs and index 2, deleting one
  // tab gives index 1, and emptying the list gives -1. When tabs exist but none is selected, the
  // first one is taken, except during loading, where Loaded makes that choice. The index is
  // written directly, so OnChanging and OnChange do not run.
  FTabs->OnItemsChange = [this] {
    if (FTabIndex >= FTabs->Count()) FTabIndex = FTabs->Count() - 1;
    if (FTabIndex < 0 && FTabs->Count() > 0 && !IsLoading()) FTabIndex = 0;
    Changed(ccItems);
  };
}

TTabControl::~TTabControl() { delete FTabs; }

void TTabControl::SetTabIndex(int32_t v) {
  if (IsLoading()) {
    // The tabs may not have been filled yet while loading, and the range check below would then
    // turn a good index into -1. The raw value is parked here, and Loaded applies it.
    FLoadedIndex = v;
    return;
  }
  // An index outside the list means no selection here, whereas SelectTab raises EListError for the
  // same value.
  if (v < -1 || v >= FTabs->Count()) v = -1;
  if (v == FTabIndex) return;
  FTabIndex = v;
  Changed(ccState);
}

// The selection route that raises events. OnChanging runs before anything is altered and can
// refuse through allow, while OnChange runs once the new index is in place. Returns false only on
// a refusal; choosing the current tab again returns true without events.
bool TTabControl::SelectTab(int32_t i) {
  if (i < 0 || i >= FTabs->Count()) IndexError(i);
  if (i == FTabIndex) return true;
  bool allow = true;
  OnChanging(this, allow);
  if (!allow) return false;
  SetTabIndex(i);
  OnChange(this);
  return true;
}

void TTabControl::Loaded() {
  inherited::Loaded();
  int32_t i = FLoadedIndex;
  // -2 stands for "no index was loaded", because -1 is itself a valid stored value meaning no
  // selection. The field is reset before use, so a later Loaded call does not apply an old index
  // again. With nothing stored, the first tab is selected if there is one.
  FLoadedIndex = -2;
  if (i >= -1) SetTabIndex(i);
  else if (FTabIndex < 0 && FTabs->Count() > 0) SetTabIndex(0);
}

void TTabControl::SetTabPosition(TTabPosition v) {
  // DisplayRect has a case for just the four known positions, so an ordinal beyond tpRight falls
  // back to tpTop.
  FTabPosition = v > tpRight ? tpTop : v;
  Realign();
}

void TTabControl::SetTabHeight(int32_t v) {
  FTabHeight = std::max(0, v);
  Realign();
}

void TTabControl::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  // The image list is referenced, not owned. FreeNotification asks it to report its destruction,
  // and Notification then clears the pointer. The request to the old list must be withdrawn before
  // the pointer is replaced.
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
}

void TTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

TRect TTabControl::AdjustClientRect() const {
  return DisplayRect(ClientRect(), FTabPosition, TabStripHeight(*Font(), FTabHeight));
}

// ---- TTabSheet ----

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  // A sheet starts hidden, and its page control's ShowPage decides when it appears. The qualified
  // call also bypasses any override of SetVisible. With alClient the sheet fills the area left
  // inside the tabs.
  TControl::SetVisible(false);
  SetAlign(alClient);
}

TTabSheet::~TTabSheet() {
  // Takes the sheet out of FPages so that the control keeps no dangling pointer. If the page
  // control went first, its destructor has already set FPageControl to null and this is skipped.
  if (FPageControl) FPageControl->RemovePage(this);
}

// Moves the sheet in a fixed order: out of the old list, over to the new parent, then into the new
// list. Parenting comes before InsertPage because that call may activate the sheet and show it at
// once. Null detaches the sheet from both the list and the parent.
void TTabSheet::SetPageControl(TPageControl* v) {
  if (v == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(v);
  if (v) v->InsertPage(this);
}

void TTabSheet::SetParentComponent(TComponent* Value) {
  // Setting only the parent would leave the sheet out of FPages, without a tab or an index. A page
  // control as parent therefore goes through SetPageControl, which does both.
  if (auto* p = dynamic_cast<TPageControl*>(Value)) SetPageControl(p);
  else TWinControl::SetParentComponent(Value);
}

int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& v = FPageControl->FPages;
  // Relies on the invariant that a sheet with FPageControl set is present in that control's
  // FPages. InsertPage and RemovePage keep the two in step.
  return int32_t(std::find(v.begin(), v.end(), this) - v.begin());
}

// The index is the position after the move, since the sheet is erased before it is inserted again.
// With pages A, B, C, moving A to 2 leaves B, C and then gives B, C, A. The clamp uses the
// shortened list, so 7 also ends up as 2 and a negative index as 0. The active page stays the same
// sheet.
void TTabSheet::SetPageIndex(int32_t i) {
  if (!FPageControl) return;
  auto& v = FPageControl->FPages;
  v.erase(std::find(v.begin(), v.end(), this));
  i = std::clamp(i, 0, int32_t(v.size()));
  v.insert(v.begin() + i, this);
  FPageControl->Changed(ccItems);
}

// Counts only sheets whose tab is visible, unlike PageIndex. If A and C have tabs and B between
// them does not, C has page index 2 but tab index 1. A sheet with a hidden tab gives -1.
int32_t TTabSheet::TabIndex() const {
  if (!FTabVisible || !FPageControl) return -1;
  int32_t n = 0;
  for (TTabSheet* p : FPageControl->FPages) {
    if (p == this) return n;
    if (p->FTabVisible) ++n;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == FTabVisible) return;
  FTabVisible = v;
  if (FPageControl) FPageControl->Changed(ccItems);
}

// ---- TPageControl ----

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Sheets can outlive this object or be destroyed after it. Cutting the back pointer first keeps
  // their destructors from calling RemovePage on a control that is being torn down.
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

TTabSheet* TPageControl::Pages(int32_t i) const {
  if (i < 0 || i >= PageCount()) IndexError(i);
  return FPages[size_t(i)];
}

// Expects a sheet that is not in the list yet and makes no check for duplicates. The first sheet
// becomes active at once, except during loading, when the stored ActivePage or Loaded decides.
void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  Changed(ccItems);
  if (!FActivePage && !IsLoading()) SetActivePage(Page);
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  TTabSheet* next = nullptr;
  // The successor must be found before the erase, because FindNextPage starts from the sheet's
  // current index. The search wraps, so removing C from A, B, C selects A. A lone sheet finds
  // itself, which the test below rejects. A control under destruction looks for no successor.
  if (Page == FActivePage && !InState(csDestroying)) next = FindNextPage(Page, true, false);
  FPages.erase(it);
  Page->FPageControl = nullptr;
  if (Page == FActivePage) {
    // Cleared before SetActivePage, so that the removed sheet is no longer treated as the one
    // losing focus.
    FActivePage = nullptr;
    if (next && next != Page) SetActivePage(next);
  }
  Changed(ccItems);
}

// Makes Page the only visible sheet, or hides them all when it is null. Sheets already in the
// right state are skipped, so OnShow and OnHide mark real transitions. They run in page order:
// going from B back to A raises A's OnShow before B's OnHide.
void TPageControl::ShowPage(TTabSheet* Page) {
  for (TTabSheet* p : FPages) {
    bool show = p == Page;
    if (p->Visible() == show) continue;
    p->SetVisible(show);
    if (show) p->OnShow(p);
    else p->OnHide(p);
  }
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A sheet belonging to another control is ignored, because showing it would hide every sheet
  // here and leave FActivePage outside FPages.
  if (Page && Page->FPageControl != this) return;
  if (Page == FActivePage) return;
  // If the form's active control sits on the sheet about to be hidden, the form is told while that
  // sheet is still the active one. Otherwise focus could remain on a control that can no longer be
  // seen.
  if (TCustomForm* f = ParentForm(); f && FActivePage && FActivePage->ContainsControl(f->ActiveControl()))
    f->ControlRemoving(FActivePage);
  FActivePage = Page;
  ShowPage(Page);
  Changed(ccState);
}

int32_t TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int32_t v) {
  // An index out of range clears the active page, which hides all sheets.
  SetActivePage(v >= 0 && v < PageCount() ? FPages[size_t(v)] : nullptr);
}

// Steps through the pages with wrap-around and returns the first acceptable one, or null if there
// is none. CurPage itself is tried last, so callers must expect to get it back.
TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  int32_t n = PageCount();
  if (n == 0) return nullptr;
  int32_t start = CurPage ? CurPage->PageIndex() : -1;
  // Without a current page, the start is chosen so that the first step lands on an end of the
  // list: forward goes from n - 1 to 0, backward from 0 to n - 1.
  if (start < 0) start = GoForward ? n - 1 : 0;
  int32_t i = start;
  do {
    // Adding n before the modulo keeps the backward index from going negative: with three pages, 0
    // becomes (0 - 1 + 3) % 3 = 2.
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TTabSheet* p = FPages[size_t(i)];
    if (!CheckTabVisible || p->TabVisible()) return p;
  } while (i != start);
  return nullptr;
}

// Activates a page with events, as SelectTab does for tabs. SetActivePage alone raises neither
// OnChanging nor OnChange. A null or foreign page returns false before OnChanging is asked.
bool TPageControl::SelectPage(TTabSheet* Page) {
  if (!Page || Page->FPageControl != this) return false;
  if (Page == FActivePage) return true;
  bool allow = true;
  OnChanging(this, allow);
  if (!allow) return false;
  SetActivePage(Page);
  OnChange(this);
  return true;
}

void TPageControl::SelectNextPage(bool GoForward, bool CheckTabVisible) {
  TTabSheet* p = FindNextPage(FActivePage, GoForward, CheckTabVisible);
  if (p && p != FActivePage) SelectPage(p);
}

void TPageControl::SetTabPosition(TTabPosition v) {
  FTabPosition = v > tpRight ? tpTop : v;
  Realign();
}

void TPageControl::SetTabHeight(int32_t v) {
  FTabHeight = std::max(0, v);
  Realign();
}

void TPageControl::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
}

void TPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

void TPageControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Sheets are reported first and in FPages order, which SetPageIndex can make different from the
  // order of Controls. The second loop adds the remaining controls and skips the sheets, so none
  // is reported twice. Only components owned by Root are passed on.
  for (TTabSheet* p : FPages)
    if (p->Owner() == Root) Proc(p);
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->Owner() == Root && std::find(FPages.begin(), FPages.end(), c) == FPages.end()) Proc(c);
  }
}

void TPageControl::Loaded() {
  inherited::Loaded();
  // InsertPage activates nothing during loading, so the first page is taken here if none was set.
  // Otherwise ShowPage runs again, so that sheets added after the active page was set also get the
  // right visibility.
  if (!FActivePage && !FPages.empty()) SetActivePage(FPages.front());
  else ShowPage(FActivePage);
}

TRect TPageControl::AdjustClientRect() const {
  return DisplayRect(ClientRect(), FTabPosition, TabStripHeight(*Font(), FTabHeight));
}

// ---- status bar ----

void TStatusPanel::SetText(const UnicodeString& v) {
  FText = v;
  Changed(false);
}
void TStatusPanel::SetWidth(int32_t v) {
  FWidth = v;
  Changed(true);
}
void TStatusPanel::SetAlignment(TAlignment v) {
  // Values past the last enumerator fall back to a default, here and in the Bevel and Style
  // setters.
  FAlignment = v > taCenter ? taLeftJustify : v;
  Changed(false);
}
void TStatusPanel::SetBevel(TStatusPanelBevel v) {
  FBevel = v > pbRaised ? pbLowered : v;
  Changed(false);
}
void TStatusPanel::SetStyle(TStatusPanelStyle v) {
  FStyle = v > psOwnerDraw ? psText : v;
  Changed(false);
}

void TStatusPanel::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TStatusPanel*>(Source)) {
    // The fields are copied directly, so one Changed call covers all five instead of one for each
    // setter.
    FText = p->FText;
    FWidth = p->FWidth;
    FAlignment = p->FAlignment;
    FBevel = p->FBevel;
    FStyle = p->FStyle;
    Changed(false);
    return;
  }
  inherited::Assign(Source);
}

TStatusPanels::TStatusPanels(TStatusBar* AStatusBar)
    : TCollection(TStatusPanel::StaticClass(), AStatusBar), FStatusBar(AStatusBar) {}

// The item argument is ignored: a change in any panel is reported as a change of the bar's items
// as a whole.
void TStatusPanels::Update(TCollectionItem*) {
  if (FStatusBar) FStatusBar->Changed(ccItems);
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), FPanels(new TStatusPanels(this)) {
  SetAlign(alBottom);
  SetBounds(0, 0, 19, 19);
}

TStatusBar::~TStatusBar() { delete FPanels; }

void TStatusBar::SetSimplePanel(bool v) {
  FSimplePanel = v;
  Changed(ccItems);
}

void TStatusBar::SetSimpleText(const UnicodeString& v) {
  FSimpleText = v;
  Changed(ccItems);
}

// ---- track and progress bars ----

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 150, 45);
}

// Raising Min above Max takes Max along, so the range never inverts; std::clamp in SetPosition
// requires that. Position is then set again to bring it inside. With range 0 to 10 and position 5,
// setting Min to 20 gives Max 20 and position 20, and OnChange runs because the position moved.
void TTrackBar::SetMin(int32_t v) {
  FMin = v;
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
}

void TTrackBar::SetMax(int32_t v) {
  FMax = v;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TTrackBar::SetPosition(int32_t v) {
  // During loading the position may arrive before Min and Max, and clamping against the old range
  // would lose it. OnChange is held back for the same period.
  if (!IsLoading()) v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Changed(ccState);
  if (!IsLoading()) OnChange(this);
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  // Turning the bar swaps its width and height, so 150 by 45 becomes 45 by 150. Loaded bounds
  // already fit the stored orientation and must not be swapped.
  if (!IsLoading()) SetBounds(Left(), Top(), Height(), Width());
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::SetMin(int32_t v) {
  FMin = v;
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
}

void TProgressBar::SetMax(int32_t v) {
  FMax = v;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TProgressBar::SetPosition(int32_t v) {
  if (!IsLoading()) v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Changed(ccState);
}

void TProgressBar::StepBy(int32_t Delta) {
  // The sum is formed in 64 bits so that a large Delta cannot overflow. Going past Max restarts at
  // Min and drops the excess: with range 0 to 100, 95 + 10 gives 0, while 90 + 10 stays at 100.
  // Going below Min does not wrap but stops at Min.
  int64_t p = int64_t(FPosition) + Delta;
  if (p > FMax) p = FMin;
  SetPosition(int32_t(std::max<int64_t>(p, FMin)));
}

void TProgressBar::StepIt() { StepBy(FStep); }

// ---- tool bars ----

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 23, 22); }

void TToolButton::SetStyle(TToolButtonStyle v) {
  FStyle = v > tbsDivider ? tbsButton : v;
  // The style decides the width the bar gives the button, so the parent has to lay out its
  // controls again.
  if (Parent()) Parent()->Realign();
}

// The index counts tool buttons only and matches TToolBar::Buttons; other controls on the bar are
// passed over. Gives -1 when the parent is not a tool bar.
int32_t TToolButton::Index() const {
  auto* tb = dynamic_cast<TToolBar*>(Parent());
  if (!tb) return -1;
  for (int32_t i = 0; i < tb->ButtonCount(); ++i)
    if (tb->Buttons(i) == this) return i;
  return -1;
}

void TToolButton::SetDown(bool v) {
  if (v == FDown) return;
  FDown = v;
  // The other buttons of a group (the run of grouped check buttons) go up.
  if (v && FGrouped && FStyle == tbsCheck)
    if (auto* tb = dynamic_cast<TToolBar*>(Parent())) {
      int32_t me = Index();
      // Walks left and then right from this button until something other than a grouped check
      // button ends the run. With a separator at 2, pressing button 3 stops at once on the left
      // and releases 4 on the right, while 0 and 1 keep their state. FDown is written directly, so
      // the neighbours are repainted without a Changed call of their own.
      for (int32_t step : {-1, 1})
        for (int32_t i = me + step; i >= 0 && i < tb->ButtonCount(); i += step) {
          TToolButton* b = tb->Buttons(i);
          if (!b->FGrouped || b->FStyle != tbsCheck) break;
          b->FDown = false;
          b->Invalidate();
        }
    }
  Changed(ccState);
  Invalidate();
}

void TToolButton::SetDropdownMenu(TPopupMenu* v) {
  if (v == FDropdownMenu) return;
  if (FDropdownMenu) FDropdownMenu->RemoveFreeNotification(this);
  FDropdownMenu = v;
  if (v) v->FreeNotification(this);
}

void TToolButton::SetMenuItem(TMenuItem* v) {
  if (v == FMenuItem) return;
  if (FMenuItem) FMenuItem->RemoveFreeNotification(this);
  FMenuItem = v;
  if (v) {
    v->FreeNotification(this);
    // The menu item supplies only what the button lacks: a caption already set or an image index
    // of 0 or more is kept. The values are copied at this moment.
    if (Caption().empty()) SetCaption(v->Caption());
    if (FImageIndex < 0) FImageIndex = v->ImageIndex();
  }
}

void TToolButton::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDropdownMenu) FDropdownMenu = nullptr;
  if (AComponent == FMenuItem) FMenuItem = nullptr;
}

void TToolButton::Click() {
  // The check state changes before any handler runs, so handlers see the new value. A pressed
  // button in a group stays down on a second click unless AllowAllUp is set. SetDown itself does
  // not apply that rule, so code can still release the last button.
  if (FStyle == tbsCheck) {
    if (!FDown) SetDown(true);
    else if (!FGrouped || FAllowAllUp) SetDown(false);
  }
  // The menu item is clicked only when the button has no OnClick of its own; an assigned handler
  // takes precedence.
  if (FMenuItem && !OnClick.Assigned()) {
    FMenuItem->Click();
    return;
  }
  inherited::Click();
}

void TToolButton::Paint() {
  TCanvas* c = PaintCanvas();
  // Neither style has a face: a separator leaves its space empty, and a divider adds a vertical
  // line down the middle.
  if (FStyle == tbsSeparator || FStyle == tbsDivider) {
    if (FStyle == tbsDivider) {
      c->Pen()->SetColor(clBtnShadow);
      c->MoveTo(Width() / 2, 1);
      c->LineTo(Width() / 2, Height() - 1);
    }
    return;
  }
  if (FDown) {
    c->Brush()->SetColor(clBtnShadow);
    c->FrameRect(ClientRect());
  }
  auto* tb = dynamic_cast<TToolBar*>(Parent());
  // The image is centred across the button and placed 3 pixels from the top. On a button 23 wide,
  // a 16-pixel image starts at (23 - 16) / 2 = 3.
  if (tb && tb->Images() && FImageIndex >= 0)
    tb->Images()->Draw(*c, (Width() - tb->Images()->Width()) / 2, 3, FImageIndex, Enabled());
}

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetAlign(alTop);
  SetBounds(0, 0, 150, 29);
}

int32_t TToolBar::ButtonCount() const {
  int32_t n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

TToolButton* TToolBar::Buttons(int32_t i) const {
  int32_t n = 0;
  for (int k = 0; k < ControlCount(); ++k)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(k)))
      if (n++ == i) return b;
  IndexError(i);
}

void TToolBar::SetButtonWidth(int32_t v) {
  FButtonWidth = std::max(1, v);
  Realign();
}

void TToolBar::SetButtonHeight(int32_t v) {
  FButtonHeight = std::max(1, v);
  Realign();
}

void TToolBar::SetIndent(int32_t v) {
  FIndent = std::max(0, v);
  Realign();
}

void TToolBar::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
  Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

// Places the visible controls from left to right in rows, in Controls order. Tool buttons get the
// bar's common size, with separators and dividers 8 wide, and other controls keep their own size.
// Hidden controls take no space.
void TToolBar::AlignControls(TControl* AControl) {
  (void)AControl;
  int32_t x = FIndent, y = 0, cw = ClientWidth();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    auto* b = dynamic_cast<TToolButton*>(c);
    int32_t w = b ? ((b->Style() == tbsSeparator || b->Style() == tbsDivider) ? 8 : FButtonWidth) : c->Width();
    int32_t h = b ? FButtonHeight : c->Height();
    // Starts a new row when the control would cross the right edge. With Indent 0, client width
    // 100 and buttons 23 wide, four reach 92, and the fifth would reach 115, so it moves down. The
    // x > FIndent test keeps a control wider than the bar from leaving an empty row above it. Rows
    // are FButtonHeight apart even if another control is taller.
    if (FWrapable && x + w > cw && x > FIndent) {
      x = FIndent;
      y += FButtonHeight;
    }
    c->SetBoundsFromLayout(x, y, w, h);
    x += w;
    // Wrap breaks the row after this button, whether or not Wrapable is set.
    if (b && b->Wrap()) {
      x = FIndent;
      y += FButtonHeight;
    }
  }
}

// ---- dates ----

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner), FDateTime(Now()) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 186, 21);
}

// The common path for changes to date and time. A limit of 0 means that side is open. Limits are
// not applied while loading, since MinDate and MaxDate may still be unset or old at that point.
void TDateTimePicker::SetDateTime(TDateTime v) {
  if (!IsLoading()) {
    if (FMinDate != 0 && v < FMinDate) v = FMinDate;
    if (FMaxDate != 0 && v > FMaxDate) v = FMaxDate;
  }
  if (v == FDateTime) return;
  FDateTime = v;
  Changed(ccState);
}

// The whole part counts days and the fraction is the time of day: 45000.75 is day 45000 at 18:00.
// SetDate and SetTime each replace one part and take the other from the current value.
TDateTime TDateTimePicker::Date() const { return std::floor(FDateTime); }
TDateTime TDateTimePicker::Time() const { return FDateTime - std::floor(FDateTime); }
void TDateTimePicker::SetDate(TDateTime v) { SetDateTime(std::floor(v) + Time()); }
void TDateTimePicker::SetTime(TDateTime v) { SetDateTime(Date() + (v - std::floor(v))); }

void TDateTimePicker::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  Changed(ccState);
}

UnicodeString TDateTimePicker::DisplayText() const {
  // An explicit Format wins over both Kind and DateFormat, and DateFormat matters only when Kind
  // is not dtkTime.
  if (!FFormat.empty()) return FormatDateTime(FFormat, FDateTime);
  if (FKind == dtkTime) return TimeToStr(FDateTime);
  return FDateFormat == dfLong ? FormatDateTime(FormatSettings().LongDateFormat, FDateTime) : DateToStr(FDateTime);
}

void TDateTimePicker::UserChange(TDateTime v) {
  TDateTime old = FDateTime;
  SetDateTime(v);
  // The comparison uses the stored value, since SetDateTime may clamp the input back to what was
  // there before. OnChange therefore reports real changes only, and assignments from code that
  // call the setters directly do not raise it.
  if (FDateTime != old) OnChange(this);
}

void TMonthCalColors::Assign(const TPersistent* Source) {
  if (auto* c = dynamic_cast<const TMonthCalColors*>(Source)) {
    BackColor = c->BackColor, TextColor = c->TextColor, TitleBackColor = c->TitleBackColor;
    TitleTextColor = c->TitleTextColor, MonthBackColor = c->MonthBackColor, TrailingTextColor = c->TrailingTextColor;
    return;
  }
  inherited::Assign(Source);
}

TMonthCalendar::TMonthCalendar(TComponent* AOwner)
    : TWinControl(AOwner), FDate(std::floor(double(Now()))), FEndDate(FDate), FColors(new TMonthCalColors) {
  SetTabStop(true);
  SetBounds(0, 0, 191, 154);
}

TMonthCalendar::~TMonthCalendar() { delete FColors; }

void TMonthCalendar::SetDate(TDateTime v) {
  v = std::floor(v);
  if (!IsLoading()) {
    // The limits are floored as well, so that FDate remains a whole day even if a limit carries a
    // time.
    if (FMinDate != 0 && v < FMinDate) v = std::floor(FMinDate);
    if (FMaxDate != 0 && v > FMaxDate) v = std::floor(FMaxDate);
  }
  if (v == FDate) return;
  FDate = v;
  // With single selection the end follows the date. With multiple selection it moves only when the
  // start passes it: for a range of 10 to 15, setting 12 gives 12 to 15, while setting 20 gives 20
  // to 20.
  if (!FMultiSelect || FEndDate < FDate) FEndDate = FDate;
  Changed(ccState);
}

void TMonthCalendar::UserChange(TDateTime v) {
  SetDate(v);
  // Click runs even if the chosen day was already selected or was clamped back to it.
  Click();
}

}  // namespace qd4
