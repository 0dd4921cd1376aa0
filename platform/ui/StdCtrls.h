// The standard controls: labels, edits, memos, buttons, check boxes, radio
// buttons, list boxes, combo boxes, group boxes, scroll bars and check list
// boxes.
//
// Item lists (Items, Lines) are string lists that tell their control when they
// change; a selection index set while the form loads is applied when loading
// ends, after the items have been read.  Setting Checked, a selection or a text
// from code raises the same events as the user doing it (OnClick, OnChange), as
// the platform's controls do.
#pragma once

#include "platform/classes/Strings.h"
#include "platform/ui/Controls.h"

namespace qd4 {

class TCustomLabel : public TGraphicControl {
  QD4_DECLARE_CLASS(TCustomLabel, TGraphicControl)

 public:
  explicit TCustomLabel(TComponent* AOwner = nullptr);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout v);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool v);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* v);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void AdjustSize() override;
  void Paint() override;
  // The caption as drawn ("&" accelerators removed).
  UnicodeString DrawText() const;

 private:
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
  TWinControl* FFocusControl = nullptr;
};

class TLabel : public TCustomLabel {
  QD4_DECLARE_CLASS(TLabel, TCustomLabel)

 public:
  using TCustomLabel::TCustomLabel;
};

class TCustomEdit : public TWinControl {
  QD4_DECLARE_CLASS(TCustomEdit, TWinControl)

 public:
  explicit TCustomEdit(TComponent* AOwner = nullptr);

  void SetText(const UnicodeString& v) override;
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  char16_t PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char16_t v);
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase v);
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool v) { FAutoSelect = v; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }

  // Selection, in characters.
  int32_t SelStart() const { return FSelStart; }
  void SetSelStart(int32_t v);
  int32_t SelLength() const { return FSelLength; }
  void SetSelLength(int32_t v);
  UnicodeString SelText() const;
  // Replaces the selection (the user's typing and pasting go through here).
  void SetSelText(const UnicodeString& v);
  void SelectAll();
  void Clear() { SetText(u""); }
  void ClearSelection() { SetSelText(u""); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void TextChanged() override;
  void AdjustSize() override;
  void DoEnter() override;
  UnicodeString ApplyCase(const UnicodeString& v) const;

 private:
  int32_t FMaxLength = 0;
  bool FReadOnly = false;
  char16_t FPasswordChar = 0;
  TEditCharCase FCharCase = ecNormal;
  bool FAutoSelect = true;
  bool FAutoSize = true;
  TBorderStyle FBorderStyle = bsSingle;
  bool FModified = false;
  int32_t FSelStart = 0;
  int32_t FSelLength = 0;
};

class TEdit : public TCustomEdit {
  QD4_DECLARE_CLASS(TEdit, TCustomEdit)

 public:
  using TCustomEdit::TCustomEdit;
};

class TCustomMemo : public TCustomEdit {
  QD4_DECLARE_CLASS(TCustomMemo, TCustomEdit)

 public:
  explicit TCustomMemo(TComponent* AOwner = nullptr);
  ~TCustomMemo() override;

  // The text as lines; the two stay the same text.
  TStrings* Lines() const { return FLines; }
  void SetLines(TStrings* v) { FLines->Assign(v); }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle v) { FScrollBars = v; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool v) { FWantReturns = v; }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool v) { FWantTabs = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }

 protected:
  void TextChanged() override;
  void AdjustSize() override {}

 private:
  TStringList* FLines;
  bool FSyncing = false;
  TScrollStyle FScrollBars = ssNone;
  bool FWordWrap = true;
  bool FWantReturns = true;
  bool FWantTabs = false;
  TAlignment FAlignment = taLeftJustify;
};

class TMemo : public TCustomMemo {
  QD4_DECLARE_CLASS(TMemo, TCustomMemo)

 public:
  using TCustomMemo::TCustomMemo;
};

class TButtonControl : public TWinControl {
  QD4_DECLARE_CLASS(TButtonControl, TWinControl)

 public:
  explicit TButtonControl(TComponent* AOwner = nullptr);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }

 private:
  bool FWordWrap = false;
};

class TButton : public TButtonControl {
  QD4_DECLARE_CLASS(TButton, TButtonControl)

 public:
  explicit TButton(TComponent* AOwner = nullptr);

  // Enter in the form presses the default button, Escape the cancel button.
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }

  // Sets the form's ModalResult to the button's, then OnClick.
  void Click() override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
};

class TCustomCheckBox : public TButtonControl {
  QD4_DECLARE_CLASS(TCustomCheckBox, TButtonControl)

 public:
  explicit TCustomCheckBox(TComponent* AOwner = nullptr);

  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  // A change raises OnClick.
  void SetState(TCheckBoxState v);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }
  TLeftRight Alignment() const { return FAlignment; }
  void SetAlignment(TLeftRight v) { FAlignment = v; }

  // The user's click: unchecked -> checked (or grayed) -> unchecked.
  void Toggle();
  void Click() override;

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  bool FClicking = false;
  TLeftRight FAlignment = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
  QD4_DECLARE_CLASS(TCheckBox, TCustomCheckBox)

 public:
  using TCustomCheckBox::TCustomCheckBox;
};

class TRadioButton : public TButtonControl {
  QD4_DECLARE_CLASS(TRadioButton, TButtonControl)

 public:
  explicit TRadioButton(TComponent* AOwner = nullptr);

  bool Checked() const { return FChecked; }
  // Checking unchecks the other radio buttons of the parent and raises OnClick.
  void SetChecked(bool v);
  TLeftRight Alignment() const { return FAlignment; }
  void SetAlignment(TLeftRight v) { FAlignment = v; }
  void Click() override;

 private:
  bool FChecked = false;
  bool FClicking = false;
  TLeftRight FAlignment = taRightJustify;
};

// A string list that reports its changes to a control.
class TControlStrings : public TStringList {
  QD4_DECLARE_CLASS(TControlStrings, TStringList)

 public:
  TControlStrings() = default;
  std::function<void()> OnItemsChange;

 protected:
  void Changed() override {
    TStringList::Changed();
    if (OnItemsChange) OnItemsChange();
  }
};

class TCustomListBox : public TWinControl {
  QD4_DECLARE_CLASS(TCustomListBox, TWinControl)

 public:
  explicit TCustomListBox(TComponent* AOwner = nullptr);
  ~TCustomListBox() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* v) { FItems->Assign(v); }
  int32_t ItemIndex() const { return FItemIndex; }
  // -1 for none; an index outside the items also gives -1.
  void SetItemIndex(int32_t v);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool v);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool v) { FExtendedSelect = v; }
  // An index outside the items raises EListError.
  bool Selected(int32_t i) const;
  void SetSelected(int32_t i, bool v);
  int32_t SelCount() const;
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool v) { FItems->SetSorted(v); }
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle v) { FStyle = v; }
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t v) { FItemHeight = v; }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t v) { FColumns = v; }
  int32_t TopIndex() const { return FTopIndex; }
  void SetTopIndex(int32_t v) { FTopIndex = v; }
  int32_t Count() const { return FItems->Count(); }
  void Clear() { FItems->Clear(); }
  void AddItem(const UnicodeString& Item, TObject* AObject) { FItems->AddObject(Item, AObject); }
  void ClearSelection();
  void SelectAll();

  void Loaded() override;

 protected:
  virtual void ItemsChanged();

 private:
  TControlStrings* FItems;
  std::vector<bool> FSelected;
  int32_t FItemIndex = -1;
  int32_t FLoadedIndex = -1;
  bool FMultiSelect = false;
  bool FExtendedSelect = true;
  TListBoxStyle FStyle = lbStandard;
  int32_t FItemHeight = 13;
  int32_t FColumns = 0;
  int32_t FTopIndex = 0;
};

class TListBox : public TCustomListBox {
  QD4_DECLARE_CLASS(TListBox, TCustomListBox)

 public:
  using TCustomListBox::TCustomListBox;
};

using TTabChangingEvent = TEvent<void(TObject* Sender, bool& AllowChange)>;

class TCustomCombo : public TWinControl {
  QD4_DECLARE_CLASS(TCustomCombo, TWinControl)

 public:
  explicit TCustomCombo(TComponent* AOwner = nullptr);
  ~TCustomCombo() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* v) { FItems->Assign(v); }
  int32_t ItemIndex() const { return FItemIndex; }
  // Selects the item and shows its text (-1: none, the text is kept).
  void SetItemIndex(int32_t v);
  void SetText(const UnicodeString& v) override;
  bool DroppedDown() const { return FDroppedDown; }
  // Opening raises OnDropDown, closing OnCloseUp.
  void SetDroppedDown(bool v);
  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t v) { FDropDownCount = v; }
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t v) { FMaxLength = v; }
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool v) { FItems->SetSorted(v); }
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase v) { FCharCase = v; }
  void Clear();
  void AddItem(const UnicodeString& Item, TObject* AObject) { FItems->AddObject(Item, AObject); }

  // The user picked an item: the item is selected, then OnClick, then OnSelect
  // (or, without an OnSelect handler, OnChange when the item changed).
  void SelectItem(int32_t Index);
  void Loaded() override;

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TNotifyEvent OnSelect;

 protected:
  virtual void Change() { OnChange(this); }
  virtual void ItemsChanged();
  virtual bool IsList() const { return false; }

 private:
  TControlStrings* FItems;
  int32_t FItemIndex = -1;
  int32_t FLoadedIndex = -2;
  bool FDroppedDown = false;
  int32_t FDropDownCount = 8;
  int32_t FMaxLength = 0;
  TEditCharCase FCharCase = ecNormal;
};

class TCustomComboBox : public TCustomCombo {
  QD4_DECLARE_CLASS(TCustomComboBox, TCustomCombo)

 public:
  explicit TCustomComboBox(TComponent* AOwner = nullptr) : TCustomCombo(AOwner) {}
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle v) { FStyle = v > csOwnerDrawVariable ? csDropDown : v; }

 protected:
  // In a drop-down list the text is always an item's.
  bool IsList() const override { return FStyle == csDropDownList || FStyle >= csOwnerDrawFixed; }

 private:
  TComboBoxStyle FStyle = csDropDown;
};

class TComboBox : public TCustomComboBox {
  QD4_DECLARE_CLASS(TComboBox, TCustomComboBox)

 public:
  using TCustomComboBox::TCustomComboBox;
};

class TCustomGroupBox : public TCustomControl {
  QD4_DECLARE_CLASS(TCustomGroupBox, TCustomControl)

 public:
  explicit TCustomGroupBox(TComponent* AOwner = nullptr);

 protected:
  // Below the caption and inside the frame.
  TRect AdjustClientRect() const override;
  void Paint() override;
};

class TGroupBox : public TCustomGroupBox {
  QD4_DECLARE_CLASS(TGroupBox, TCustomGroupBox)

 public:
  using TCustomGroupBox::TCustomGroupBox;
};

enum TScrollCode : uint8_t {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
using TScrollEvent = TEvent<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

class TScrollBar : public TWinControl {
  QD4_DECLARE_CLASS(TScrollBar, TWinControl)

 public:
  explicit TScrollBar(TComponent* AOwner = nullptr);

  TScrollBarKind Kind() const { return FKind; }
  void SetKind(TScrollBarKind v);
  int32_t Min() const { return FMin; }
  void SetMin(int32_t v) { SetParams(FPosition, v, FMax); }
  int32_t Max() const { return FMax; }
  void SetMax(int32_t v) { SetParams(FPosition, FMin, v); }
  int32_t Position() const { return FPosition; }
  // Kept within Min..Max; a change raises OnChange.
  void SetPosition(int32_t v) { SetParams(v, FMin, FMax); }
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  int32_t SmallChange() const { return FSmallChange; }
  void SetSmallChange(int32_t v) { FSmallChange = v; }
  int32_t LargeChange() const { return FLargeChange; }
  void SetLargeChange(int32_t v) { FLargeChange = v; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t v) { FPageSize = v; }
  // The user scrolled: OnScroll may change the position, then it is set.
  void Scroll(TScrollCode Code, int32_t Pos);

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 private:
  TScrollBarKind FKind = sbHorizontal;
  int32_t FMin = 0, FMax = 100, FPosition = 0, FSmallChange = 1, FLargeChange = 1, FPageSize = 0;
};

class TCheckListBox : public TCustomListBox {
  QD4_DECLARE_CLASS(TCheckListBox, TCustomListBox)

 public:
  using TCustomListBox::TCustomListBox;

  // An index outside the items raises EListError.
  bool Checked(int32_t i) const { return State(i) == cbChecked; }
  void SetChecked(int32_t i, bool v) { SetState(i, v ? cbChecked : cbUnchecked); }
  TCheckBoxState State(int32_t i) const;
  void SetState(int32_t i, TCheckBoxState v);
  bool ItemEnabled(int32_t i) const;
  void SetItemEnabled(int32_t i, bool v);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }
  // The user toggled item i's box: the state changes, then OnClickCheck.
  void ToggleItem(int32_t i);

  TNotifyEvent OnClickCheck;

 protected:
  void ItemsChanged() override;

 private:
  void Check(int32_t i) const;
  std::vector<TCheckBoxState> FStates;
  std::vector<bool> FDisabled;
  bool FAllowGrayed = false;
};

}  // namespace qd4
