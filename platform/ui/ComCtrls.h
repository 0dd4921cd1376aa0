// Common controls: tab controls, page controls and their tab sheets, status
// bars, track and progress bars, tool bars and their buttons, date-time pickers,
// month calendars and rich edits.  Tree views and list views have their own
// headers (TreeView.h, ListView.h).
//
// Changing the page or tab from code changes it quietly; the user's change
// (SelectPage, SelectTab, SelectNextPage) asks OnChanging first and reports
// OnChange after, as the platform's controls do.
#pragma once

#include "platform/classes/Collection.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

// Both tab controls below start at tpTop. These enums are unscoped, so their values share the
// namespace with each other enum in this header and the short prefixes have to keep them apart:
// tsTabs here must not meet tsNone of TTickStyle.
enum TTabPosition : uint8_t { tpTop, tpBottom, tpLeft, tpRight };
enum TTabStyle : uint8_t { tsTabs, tsButtons, tsFlatButtons };

// The strip of tabs: its height for the control's font.
int32_t TabStripHeight(const TFont& Font, int32_t TabHeight);

// Tabs here are only strings over one shared surface; nothing is shown or hidden per tab, which is
// what TPageControl does with its sheets. The base TCustomControl brings the canvas the control
// draws on.
class TTabControl : public TCustomControl {
  QD4_DECLARE_CLASS(TTabControl, TCustomControl)

 public:
  explicit TTabControl(TComponent* AOwner = nullptr);
  ~TTabControl() override;

  TStrings* Tabs() const { return FTabs; }
  // Fills the existing list and leaves FTabs itself in place, so a pointer obtained earlier from
  // Tabs() keeps naming this control's list and the caller keeps v.
  void SetTabs(TStrings* v) { FTabs->Assign(v); }
  int32_t TabIndex() const { return FTabIndex; }
  void SetTabIndex(int32_t v);
  TTabPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TTabPosition v);
  TTabStyle Style() const { return FStyle; }
  // Only stores the value: no repaint or layout is asked for here, and the same holds for the
  // other one-line setters of this class.
  void SetStyle(TTabStyle v) { FStyle = v; }
  bool MultiLine() const { return FMultiLine; }
  void SetMultiLine(bool v) { FMultiLine = v; }
  int32_t TabHeight() const { return FTabHeight; }
  void SetTabHeight(int32_t v);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  // The user picked tab i: OnChanging may refuse; then OnChange.
  bool SelectTab(int32_t i);
  void Loaded() override;
  // TControl's version clears the popup menu and action pointers when those components go away, so
  // an override has to pass the call on to it.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  // TWinControl::AlignControls starts from this rectangle, takes the padding off and hands the
  // rest to aligned children, so whatever space is left out here stays free of them.
  TRect AdjustClientRect() const override;

 private:
  // Has no initializer, and SetTabs dereferences it unchecked, so the constructor must set it.
  TControlStrings* FTabs;
  // -1 means that no tab is selected; valid indexes start at 0.
  int32_t FTabIndex = -1;
  // Starts at -2 and not at -1, because -1 is already the index of a control with no tab selected
  // and the two states must be told apart.
  int32_t FLoadedIndex = -2;
  TTabPosition FTabPosition = tpTop;
  TTabStyle FStyle = tsTabs;
  bool FMultiLine = false;
  int32_t FTabHeight = 0;
  TCustomImageList* FImages = nullptr;
};

// Sheet and page control hold pointers to each other, so one of them has to be declared ahead.
class TPageControl;

// One page of a TPageControl. Being a TWinControl it holds child controls and lays them out
// itself; the link to its page control is kept in FPageControl, apart from the ordinary parent
// link.
class TTabSheet : public TWinControl {
  QD4_DECLARE_CLASS(TTabSheet, TWinControl)

 public:
  explicit TTabSheet(TComponent* AOwner = nullptr);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return FPageControl; }
  // Moves the sheet into another page control (nullptr takes it out).
  void SetPageControl(TPageControl* v);
  // Counts hidden tabs too, unlike TabIndex. With sheets A, B and C and the tab of B hidden, C has
  // page index 2 but tab index 1.
  int32_t PageIndex() const;
  void SetPageIndex(int32_t v);
  // The index among the visible tabs, -1 when the tab is hidden.
  int32_t TabIndex() const;
  // Concerns the tab in the strip and is kept apart from the control's own Visible, so the two can
  // differ.
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool v);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }
  bool Highlighted() const { return FHighlighted; }
  void SetHighlighted(bool v) { FHighlighted = v; }

  // The TControl version does no more than set the parent. A sheet also needs its place in the
  // page list of its page control, which that version knows nothing about.
  void SetParentComponent(TComponent* Value) override;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 private:
  // Lets the page control write FPageControl directly; the matching friend line in TPageControl
  // opens its page list to the sheet.
  friend class TPageControl;
  // Null while the sheet belongs to no page control. It is the other half of an entry in FPages,
  // so both have to change together.
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
  // -1 lies outside the zero-based indexes of an image list, so a new sheet names no image.
  int32_t FImageIndex = -1;
  bool FHighlighted = false;
};

// Shows one of several sheets at a time. FPages gives the order of the pages and FActivePage the
// one in front, while the sheets carry the pointer back.
class TPageControl : public TWinControl {
  QD4_DECLARE_CLASS(TPageControl, TWinControl)

 public:
  explicit TPageControl(TComponent* AOwner = nullptr);
  ~TPageControl() override;

  // The cast turns the unsigned vector size into the signed type used for page indexes, where -1
  // must stay usable as a value below the range.
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  // An index outside raises EListError.
  TTabSheet* Pages(int32_t i) const;
  // Null when no sheet is active, as in a control without pages, so callers have to check it.
  TTabSheet* ActivePage() const { return FActivePage; }
  // Quietly shows the sheet (it must be one of this control's).
  void SetActivePage(TTabSheet* Page);
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t v);
  // The next (or previous) sheet after CurPage, wrapping, with a visible tab
  // when CheckTabVisible.
  TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
  // The user's move to the next or previous tab: OnChanging, then OnChange.
  void SelectNextPage(bool GoForward, bool CheckTabVisible = true);
  // The user picked a sheet: OnChanging may refuse; then OnChange.
  bool SelectPage(TTabSheet* Page);

  TTabPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TTabPosition v);
  TTabStyle Style() const { return FStyle; }
  void SetStyle(TTabStyle v) { FStyle = v; }
  bool MultiLine() const { return FMultiLine; }
  void SetMultiLine(bool v) { FMultiLine = v; }
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool v) { FHotTrack = v; }
  int32_t TabHeight() const { return FTabHeight; }
  void SetTabHeight(int32_t v);
  int32_t TabWidth() const { return FTabWidth; }
  void SetTabWidth(int32_t v) { FTabWidth = v; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);

  // The TWinControl version walks the child list, whose order changes with BringToFront and
  // SendToBack. Page order is kept separately in FPages, and it is the one that matters for tabs.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // TWinControl::Loaded carries out the layout held back during loading, so an override has to
  // call it.
  void Loaded() override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  TRect AdjustClientRect() const override;

 private:
  // A sheet can change page control from its own side, and needs InsertPage and RemovePage on both
  // the old and the new control for that.
  friend class TTabSheet;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void ShowPage(TTabSheet* Page);

  // Plain pointers in page order; removing an entry destroys no sheet. A sheet that goes away must
  // be taken out first, or the list would keep a dangling pointer.
  std::vector<TTabSheet*> FPages;
  // Either null or one of the sheets in FPages, so taking the active sheet out of the list must
  // also change this pointer.
  TTabSheet* FActivePage = nullptr;
  TTabPosition FTabPosition = tpTop;
  TTabStyle FStyle = tsTabs;
  bool FMultiLine = false;
  bool FHotTrack = false;
  int32_t FTabHeight = 0;
  int32_t FTabWidth = 0;
  TCustomImageList* FImages = nullptr;
};

enum TStatusPanelStyle : uint8_t { psText, psOwnerDraw };
// Shares the prefix pb with TProgressBarOrientation further down; both enums are unscoped, so no
// value may appear in both.
enum TStatusPanelBevel : uint8_t { pbNone, pbLowered, pbRaised };

// One cell of a status bar. It stores its values itself and knows the bar only through the
// collection it belongs to, which may be null.
class TStatusPanel : public TCollectionItem {
  QD4_DECLARE_CLASS(TStatusPanel, TCollectionItem)

 public:
  explicit TStatusPanel(TCollection* Collection = nullptr) : TCollectionItem(Collection) {}

  const UnicodeString& Text() const { return FText; }
  void SetText(const UnicodeString& v);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  TStatusPanelBevel Bevel() const { return FBevel; }
  void SetBevel(TStatusPanelBevel v);
  TStatusPanelStyle Style() const { return FStyle; }
  void SetStyle(TStatusPanelStyle v);
  // An empty panel would have no readable name in a list of items, so the class name stands in; a
  // panel with the text Ready is listed as Ready.
  UnicodeString DisplayName() const override { return FText.empty() ? ClassName() : FText; }
  void Assign(const TPersistent* Source) override;

 private:
  UnicodeString FText;
  int32_t FWidth = 50;
  TAlignment FAlignment = taLeftJustify;
  TStatusPanelBevel FBevel = pbLowered;
  TStatusPanelStyle FStyle = psText;
};

class TStatusBar;

// A typed face on TCollection: it adds the casts and the link to the bar, while the storage and
// order of the items stay with the base class.
class TStatusPanels : public TCollection {
  QD4_DECLARE_CLASS(TStatusPanels, TCollection)

 public:
  explicit TStatusPanels(TStatusBar* AStatusBar = nullptr);
  // The cast is unchecked, here and in Items, so it holds only while the collection contains
  // nothing but TStatusPanel objects.
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  TStatusPanel* Items(int i) const { return static_cast<TStatusPanel*>(TCollection::Items(i)); }

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  // May be null, since the constructor's argument defaults to nullptr; code that reaches the bar
  // through it has to check.
  TStatusBar* FStatusBar;
};

// Holds a list of panels and one simple text next to each other; FSimplePanel is a third, separate
// field, so both contents can exist at once.
class TStatusBar : public TWinControl {
  QD4_DECLARE_CLASS(TStatusBar, TWinControl)

 public:
  explicit TStatusBar(TComponent* AOwner = nullptr);
  ~TStatusBar() override;

  TStatusPanels* Panels() const { return FPanels; }
  // Goes through Assign, so the bar keeps its own collection object and v stays with the caller.
  void SetPanels(TStatusPanels* v) { FPanels->Assign(v); }
  bool SimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool v);
  const UnicodeString& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const UnicodeString& v);
  bool SizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(bool v) { FSizeGrip = v; }
  bool AutoHint() const { return FAutoHint; }
  void SetAutoHint(bool v) { FAutoHint = v; }

 private:
  friend class TStatusPanels;
  // Must be set by the constructor, because SetPanels uses it without a check.
  TStatusPanels* FPanels;
  bool FSimplePanel = false;
  UnicodeString FSimpleText;
  bool FSizeGrip = true;
  bool FAutoHint = false;
};

enum TTrackBarOrientation : uint8_t { trHorizontal, trVertical };
enum TTickMark : uint8_t { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle : uint8_t { tsNone, tsAuto, tsManual };

// A position within a range that the user can move. Unlike TProgressBar it has an OnChange event,
// raised when the position really changes.
class TTrackBar : public TWinControl {
  QD4_DECLARE_CLASS(TTrackBar, TWinControl)

 public:
  explicit TTrackBar(TComponent* AOwner = nullptr);

  int32_t Min() const { return FMin; }
  void SetMin(int32_t v);
  int32_t Max() const { return FMax; }
  void SetMax(int32_t v);
  int32_t Position() const { return FPosition; }
  // Kept within Min..Max; a change raises OnChange.
  void SetPosition(int32_t v);
  int32_t Frequency() const { return FFrequency; }
  // Stored as given, zero and negative values included; code that divides or steps by it has to
  // guard itself. LineSize and PageSize are stored the same way.
  void SetFrequency(int32_t v) { FFrequency = v; }
  int32_t LineSize() const { return FLineSize; }
  void SetLineSize(int32_t v) { FLineSize = v; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t v) { FPageSize = v; }
  int32_t SelStart() const { return FSelStart; }
  // Neither end of the selection is held to Min..Max or to the order of the two, so a reader must
  // be ready for an empty or reversed range.
  void SetSelStart(int32_t v) { FSelStart = v; }
  int32_t SelEnd() const { return FSelEnd; }
  void SetSelEnd(int32_t v) { FSelEnd = v; }
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation v);
  TTickMark TickMarks() const { return FTickMarks; }
  void SetTickMarks(TTickMark v) { FTickMarks = v; }
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle v) { FTickStyle = v; }

  TNotifyEvent OnChange;

 private:
  // The starting values already satisfy Min <= Position <= Max, the condition SetPosition keeps.
  int32_t FMin = 0, FMax = 10, FPosition = 0, FFrequency = 1, FLineSize = 1, FPageSize = 2, FSelStart = 0, FSelEnd = 0;
  TTrackBarOrientation FOrientation = trHorizontal;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
};

enum TProgressBarOrientation : uint8_t { pbHorizontal, pbVertical };

// Shows progress and takes no input, so it has no change event; callers move it by setting
// Position or by stepping.
class TProgressBar : public TWinControl {
  QD4_DECLARE_CLASS(TProgressBar, TWinControl)

 public:
  explicit TProgressBar(TComponent* AOwner = nullptr);

  int32_t Min() const { return FMin; }
  void SetMin(int32_t v);
  int32_t Max() const { return FMax; }
  void SetMax(int32_t v);
  int32_t Position() const { return FPosition; }
  // Kept within Min..Max.
  void SetPosition(int32_t v);
  int32_t Step() const { return FStep; }
  void SetStep(int32_t v) { FStep = v; }
  bool Smooth() const { return FSmooth; }
  void SetSmooth(bool v) { FSmooth = v; }
  TProgressBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TProgressBarOrientation v) { FOrientation = v; }
  // Adds Step (or Delta), wrapping to Min past Max, as the platform's bar does.
  void StepIt();
  void StepBy(int32_t Delta);

 private:
  // With these defaults the tenth step from 0 lands exactly on 100, which is still within the
  // range; only an eleventh would go past Max.
  int32_t FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
  bool FSmooth = false;
  TProgressBarOrientation FOrientation = pbHorizontal;
};

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar;

// A graphic control and not a window control: it has no handle, cannot take the focus and is not
// entered in the parent's tab list.
class TToolButton : public TGraphicControl {
  QD4_DECLARE_CLASS(TToolButton, TGraphicControl)

 public:
  explicit TToolButton(TComponent* AOwner = nullptr);

  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle v);
  int32_t ImageIndex() const { return FImageIndex; }
  // Asks for a repaint even when the index is unchanged; Invalidate ignores the call while the
  // button is being destroyed.
  void SetImageIndex(int32_t v) {
    FImageIndex = v;
    Invalidate();
  }
  bool Down() const { return FDown; }
  void SetDown(bool v);
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool v) { FGrouped = v; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) { FAllowAllUp = v; }
  bool Indeterminate() const { return FIndeterminate; }
  void SetIndeterminate(bool v) { FIndeterminate = v; }
  bool Wrap() const { return FWrap; }
  void SetWrap(bool v) { FWrap = v; }
  TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
  void SetDropdownMenu(TPopupMenu* v);
  TMenuItem* MenuItem() const { return FMenuItem; }
  void SetMenuItem(TMenuItem* v);
  int32_t Index() const;

  // A check button toggles (within its group), then the menu item's click or OnClick.
  void Click() override;
  // The button holds two component pointers more than TControl does, the drop-down menu and the
  // menu item, and neither may outlive its target.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  // Called from TControl::PaintControl, which has already filled the raster with the control's
  // colour and set the canvas font.
  void Paint() override;

 private:
  TToolButtonStyle FStyle = tbsButton;
  int32_t FImageIndex = -1;
  bool FDown = false, FGrouped = false, FAllowAllUp = false, FIndeterminate = false, FWrap = false;
  // Separate from the PopupMenu every control has, so a button can carry both.
  TPopupMenu* FDropdownMenu = nullptr;
  TMenuItem* FMenuItem = nullptr;
};

// Keeps no button list of its own: what it lays out are its child controls. It replaces the
// alignment of TWinControl with rows of buttons.
class TToolBar : public TWinControl {
  QD4_DECLARE_CLASS(TToolBar, TWinControl)

 public:
  explicit TToolBar(TComponent* AOwner = nullptr);

  int32_t ButtonCount() const;
  TToolButton* Buttons(int32_t i) const;
  int32_t ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(int32_t v);
  int32_t ButtonHeight() const { return FButtonHeight; }
  void SetButtonHeight(int32_t v);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  bool Flat() const { return FFlat; }
  void SetFlat(bool v) { FFlat = v; }
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool v) { FShowCaptions = v; }
  int32_t Indent() const { return FIndent; }
  void SetIndent(int32_t v);
  bool List() const { return FList; }
  void SetList(bool v) { FList = v; }
  bool Wrapable() const { return FWrapable; }
  void SetWrapable(bool v) { FWrapable = v; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  // Buttons and other controls left to right (rows when Wrapable), at the button height.
  void AlignControls(TControl* AControl) override;

 private:
  int32_t FButtonWidth = 23, FButtonHeight = 22, FIndent = 0;
  TCustomImageList* FImages = nullptr;
  bool FFlat = false, FShowCaptions = false, FList = false, FWrapable = true, FTransparent = false;
};

enum TDateTimeKind : uint8_t { dtkDate, dtkTime };
enum TDTDateMode : uint8_t { dmComboBox, dmUpDown };
enum TDTDateFormat : uint8_t { dfShort, dfLong };
enum TDTCalAlignment : uint8_t { dtaLeft, dtaRight };
// Monday is 0 and Sunday 6. dowLocaleDefault is 7 and names no day, so it has to be resolved to a
// real one before any arithmetic on weekdays.
enum TCalDayOfWeek : uint8_t {
  dowMonday,
  dowTuesday,
  dowWednesday,
  dowThursday,
  dowFriday,
  dowSaturday,
  dowSunday,
  dowLocaleDefault
};

// Date and time are two views of the single value FDateTime; Kind only records which of them is
// shown, and changing it leaves the value alone.
class TDateTimePicker : public TWinControl {
  QD4_DECLARE_CLASS(TDateTimePicker, TWinControl)

 public:
  explicit TDateTimePicker(TComponent* AOwner = nullptr);

  TDateTime DateTime() const { return FDateTime; }
  // Kept within MinDate..MaxDate where those are set.
  void SetDateTime(TDateTime v);
  TDateTime Date() const;
  void SetDate(TDateTime v);
  TDateTime Time() const;
  void SetTime(TDateTime v);
  TDateTimeKind Kind() const { return FKind; }
  void SetKind(TDateTimeKind v) { FKind = v; }
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat v) { FDateFormat = v; }
  TDTDateMode DateMode() const { return FDateMode; }
  void SetDateMode(TDTDateMode v) { FDateMode = v; }
  TDTCalAlignment CalAlignment() const { return FCalAlignment; }
  void SetCalAlignment(TDTCalAlignment v) { FCalAlignment = v; }
  bool ShowCheckbox() const { return FShowCheckbox; }
  void SetShowCheckbox(bool v) { FShowCheckbox = v; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  TDateTime MinDate() const { return FMinDate; }
  // Leaves the current value as it is, even when it lies before the new limit; the limit counts
  // from the next SetDateTime on. SetMaxDate works the same way.
  void SetMinDate(TDateTime v) { FMinDate = v; }
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime v) { FMaxDate = v; }
  const UnicodeString& Format() const { return FFormat; }
  void SetFormat(const UnicodeString& v) { FFormat = v; }
  // The text shown: the date in the short or long date format, or the time.
  UnicodeString DisplayText() const;
  // The user picked a value: the value changes, then OnChange.
  void UserChange(TDateTime v);

  TNotifyEvent OnChange;
  TNotifyEvent OnCloseUp;
  TNotifyEvent OnDropDown;

 private:
  TDateTime FDateTime;
  TDateTimeKind FKind = dtkDate;
  TDTDateFormat FDateFormat = dfShort;
  TDTDateMode FDateMode = dmComboBox;
  TDTCalAlignment FCalAlignment = dtaLeft;
  bool FShowCheckbox = false;
  // Starts checked although the check box is hidden at first, so a picker without one counts as
  // having a value.
  bool FChecked = true;
  // Zero is the state in which no limit has been set.
  TDateTime FMinDate = 0, FMaxDate = 0;
  UnicodeString FFormat;
};

// The colours are plain public fields, so writing one informs nobody; the calendar that owns the
// object does not learn of the change from here.
class TMonthCalColors : public TPersistent {
  QD4_DECLARE_CLASS(TMonthCalColors, TPersistent)

 public:
  TMonthCalColors() = default;
  TColor BackColor = clWindow;
  TColor TextColor = clWindowText;
  TColor TitleBackColor = clActiveCaption;
  TColor TitleTextColor = clWhite;
  TColor MonthBackColor = clWhite;
  TColor TrailingTextColor = clInactiveCaptionText;
  void Assign(const TPersistent* Source) override;
};

class TMonthCalendar : public TWinControl {
  QD4_DECLARE_CLASS(TMonthCalendar, TWinControl)

 public:
  explicit TMonthCalendar(TComponent* AOwner = nullptr);
  ~TMonthCalendar() override;

  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime v);
  TDateTime EndDate() const { return FEndDate; }
  // Stored without comparing it to Date or to MultiSelect, so readers cannot rely on the two dates
  // being in order.
  void SetEndDate(TDateTime v) { FEndDate = v; }
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool v) { FMultiSelect = v; }
  TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(TDateTime v) { FMinDate = v; }
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime v) { FMaxDate = v; }
  bool WeekNumbers() const { return FWeekNumbers; }
  void SetWeekNumbers(bool v) { FWeekNumbers = v; }
  bool ShowToday() const { return FShowToday; }
  void SetShowToday(bool v) { FShowToday = v; }
  TCalDayOfWeek FirstDayOfWeek() const { return FFirstDay; }
  void SetFirstDayOfWeek(TCalDayOfWeek v) { FFirstDay = v; }
  TMonthCalColors* CalColors() const { return FColors; }
  void SetCalColors(TMonthCalColors* v) { FColors->Assign(v); }
  // The user picked a date: the date changes, then OnClick.
  void UserChange(TDateTime v);

 private:
  TDateTime FDate, FEndDate;
  bool FMultiSelect = false, FWeekNumbers = false, FShowToday = true;
  TDateTime FMinDate = 0, FMaxDate = 0;
  TCalDayOfWeek FFirstDay = dowLocaleDefault;
  // Created by the constructor, since SetCalColors calls Assign on it unchecked and the calendar
  // keeps this one object.
  TMonthCalColors* FColors;
};

// A memo with two more settings. Both are only stored here; text, lines and editing come from
// TCustomMemo.
class TCustomRichEdit : public TCustomMemo {
  QD4_DECLARE_CLASS(TCustomRichEdit, TCustomMemo)

 public:
  explicit TCustomRichEdit(TComponent* AOwner = nullptr) : TCustomMemo(AOwner) {}
  bool PlainText() const { return FPlainText; }
  void SetPlainText(bool v) { FPlainText = v; }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool v) { FHideSelection = v; }

 private:
  bool FPlainText = false;
  bool FHideSelection = true;
};

// Adds nothing but its own class entry; the inherited constructors make it creatable like its
// base.
class TRichEdit : public TCustomRichEdit {
  QD4_DECLARE_CLASS(TRichEdit, TCustomRichEdit)

 public:
  using TCustomRichEdit::TCustomRichEdit;
};

}  // namespace qd4
