// The pack's editors: the edit control with its value, its properties
// object (one class per kind of editor), the editor repository, the check
// list's items and the pack's small popup and list helpers.
//
// An editor holds EditValue; a text editor's Text is the value as text, and
// typing changes the value.  Setting the value asks OnSetEditValue, which may
// refuse it, keeps the previous value (PrevEditValue), and reports OnChange
// and OnEditValueChanged of the properties unless change events are locked.
// ValidateEdit asks the properties' OnValidate, which may mark the display
// value as an error with a message; with ARaiseExceptionOnError that message
// is raised as EcxEditValidationError.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/classes/Strings.h"
#include "platform/ui/StandardViews.h"
#include "platform/uipack/cxControls.h"

namespace qd4 {

class TcxCustomEdit;

using TcxEditButtonClickEvent = TEvent<void(TObject* Sender, int32_t AButtonIndex)>;
using TcxEditValidateEvent =
    TEvent<void(TObject* Sender, Variant& DisplayValue, UnicodeString& ErrorText, bool& Error)>;
using TcxSetEditValueEvent = TEvent<void(TObject* Sender, const Variant& Value, bool& AcceptValue)>;

class EcxEditValidationError : public Exception {
 public:
  using Exception::Exception;
  UnicodeString ClassName() const override { return u"EcxEditValidationError"; }
};

// ---- properties ----

class TcxCustomEditProperties : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomEditProperties, TPersistent)
 public:
  TcxCustomEditProperties() = default;
  bool ReadOnly = false;
  TAlignment Alignment = taLeftJustify;
  // What the editor shows for a value.
  virtual UnicodeString DisplayText(const Variant& Value) const;
  void Changed() { OnChange(this); }
  TNotifyEvent OnChange;
  TNotifyEvent OnEditValueChanged;
  TcxEditButtonClickEvent OnButtonClick;
  TNotifyEvent OnCloseUp;
  TNotifyEvent OnInitPopup;
  TNotifyEvent OnPopup;
  TcxEditValidateEvent OnValidate;
};

class TcxCustomTextEditProperties : public TcxCustomEditProperties {
  QD4_DECLARE_CLASS(TcxCustomTextEditProperties, TcxCustomEditProperties)
 public:
  int32_t MaxLength = 0;
};
class TcxTextEditProperties : public TcxCustomTextEditProperties {
  QD4_DECLARE_CLASS(TcxTextEditProperties, TcxCustomTextEditProperties)
};
class TcxCustomMaskEditProperties : public TcxCustomTextEditProperties {
  QD4_DECLARE_CLASS(TcxCustomMaskEditProperties, TcxCustomTextEditProperties)
 public:
  UnicodeString EditMask;
};
class TcxMaskEditProperties : public TcxCustomMaskEditProperties {
  QD4_DECLARE_CLASS(TcxMaskEditProperties, TcxCustomMaskEditProperties)
};
class TcxCustomButtonEditProperties : public TcxCustomMaskEditProperties {
  QD4_DECLARE_CLASS(TcxCustomButtonEditProperties, TcxCustomMaskEditProperties)
};
class TcxButtonEditProperties : public TcxCustomButtonEditProperties {
  QD4_DECLARE_CLASS(TcxButtonEditProperties, TcxCustomButtonEditProperties)
};
class TcxCustomDropDownEditProperties : public TcxCustomMaskEditProperties {
  QD4_DECLARE_CLASS(TcxCustomDropDownEditProperties, TcxCustomMaskEditProperties)
 public:
  int32_t DropDownRows = 8;
};
class TcxCustomComboBoxProperties : public TcxCustomDropDownEditProperties {
  QD4_DECLARE_CLASS(TcxCustomComboBoxProperties, TcxCustomDropDownEditProperties)
 public:
  TcxCustomComboBoxProperties();
  ~TcxCustomComboBoxProperties() override;
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* v) { FItems->Assign(v); }
  bool DropDownListStyle = false;

 private:
  std::unique_ptr<TStringList> FItems;
};
class TcxComboBoxProperties : public TcxCustomComboBoxProperties {
  QD4_DECLARE_CLASS(TcxComboBoxProperties, TcxCustomComboBoxProperties)
};
class TcxCustomMRUEditProperties : public TcxCustomComboBoxProperties {
  QD4_DECLARE_CLASS(TcxCustomMRUEditProperties, TcxCustomComboBoxProperties)
 public:
  int32_t MaxItemCount = 0;
  // The MRU editor's own button, beside the list's.
  TNotifyEvent OnButtonClick;
};
class TcxMRUEditProperties : public TcxCustomMRUEditProperties {
  QD4_DECLARE_CLASS(TcxMRUEditProperties, TcxCustomMRUEditProperties)
};
class TcxCustomSpinEditProperties : public TcxCustomMaskEditProperties {
  QD4_DECLARE_CLASS(TcxCustomSpinEditProperties, TcxCustomMaskEditProperties)
 public:
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
};
class TcxSpinEditProperties : public TcxCustomSpinEditProperties {
  QD4_DECLARE_CLASS(TcxSpinEditProperties, TcxCustomSpinEditProperties)
};
class TcxCustomCurrencyEditProperties : public TcxCustomTextEditProperties {
  QD4_DECLARE_CLASS(TcxCustomCurrencyEditProperties, TcxCustomTextEditProperties)
 public:
  UnicodeString DisplayFormat;
  int32_t DecimalPlaces = 2;
  UnicodeString DisplayText(const Variant& Value) const override;
};
class TcxCurrencyEditProperties : public TcxCustomCurrencyEditProperties {
  QD4_DECLARE_CLASS(TcxCurrencyEditProperties, TcxCustomCurrencyEditProperties)
};
class TcxCustomCheckBoxProperties : public TcxCustomEditProperties {
  QD4_DECLARE_CLASS(TcxCustomCheckBoxProperties, TcxCustomEditProperties)
 public:
  Variant ValueChecked = Variant(true);
  Variant ValueUnchecked = Variant(false);
  UnicodeString Caption;
};
class TcxCheckBoxProperties : public TcxCustomCheckBoxProperties {
  QD4_DECLARE_CLASS(TcxCheckBoxProperties, TcxCustomCheckBoxProperties)
};
class TcxCustomLookupEditProperties : public TcxCustomComboBoxProperties {
  QD4_DECLARE_CLASS(TcxCustomLookupEditProperties, TcxCustomComboBoxProperties)
};
// A lookup editor's value is the key (KeyFieldNames) of a record of
// ListSource's dataset, shown as that record's first list field
// (ListFieldNames, ";"-separated); a key that no record has shows as itself.
class TcxCustomDBLookupEditProperties : public TcxCustomLookupEditProperties {
  QD4_DECLARE_CLASS(TcxCustomDBLookupEditProperties, TcxCustomLookupEditProperties)
 public:
  UnicodeString KeyFieldNames;
  UnicodeString ListFieldNames;
  TComponent* ListSource = nullptr;
  UnicodeString DisplayText(const Variant& Value) const override;
  struct TListRecord {
    Variant Key;
    UnicodeString Text;
  };
  // The list's records in the dataset's order, its position kept; none while
  // ListSource is no data source of an open dataset or names no such fields.
  std::vector<TListRecord> ListRecords() const;
};
class TcxLookupComboBoxProperties : public TcxCustomDBLookupEditProperties {
  QD4_DECLARE_CLASS(TcxLookupComboBoxProperties, TcxCustomDBLookupEditProperties)
};
class TcxCustomExtLookupComboBoxProperties : public TcxCustomDBLookupEditProperties {
  QD4_DECLARE_CLASS(TcxCustomExtLookupComboBoxProperties, TcxCustomDBLookupEditProperties)
};
class TcxExtLookupComboBoxProperties : public TcxCustomExtLookupComboBoxProperties {
  QD4_DECLARE_CLASS(TcxExtLookupComboBoxProperties, TcxCustomExtLookupComboBoxProperties)
};
class TcxCustomPopupEditProperties : public TcxCustomDropDownEditProperties {
  QD4_DECLARE_CLASS(TcxCustomPopupEditProperties, TcxCustomDropDownEditProperties)
 public:
  TComponent* PopupControl = nullptr;
};
class TcxPopupEditProperties : public TcxCustomPopupEditProperties {
  QD4_DECLARE_CLASS(TcxPopupEditProperties, TcxCustomPopupEditProperties)
};
class TcxCustomDateEditProperties : public TcxCustomPopupEditProperties {
  QD4_DECLARE_CLASS(TcxCustomDateEditProperties, TcxCustomPopupEditProperties)
 public:
  UnicodeString DisplayText(const Variant& Value) const override;
};
class TcxDateEditProperties : public TcxCustomDateEditProperties {
  QD4_DECLARE_CLASS(TcxDateEditProperties, TcxCustomDateEditProperties)
};
class TcxCustomBlobEditProperties : public TcxCustomPopupEditProperties {
  QD4_DECLARE_CLASS(TcxCustomBlobEditProperties, TcxCustomPopupEditProperties)
};
class TcxBlobEditProperties : public TcxCustomBlobEditProperties {
  QD4_DECLARE_CLASS(TcxBlobEditProperties, TcxCustomBlobEditProperties)
};
class TcxCustomMemoProperties : public TcxCustomTextEditProperties {
  QD4_DECLARE_CLASS(TcxCustomMemoProperties, TcxCustomTextEditProperties)
 public:
  bool WordWrap = true;
};
class TcxMemoProperties : public TcxCustomMemoProperties {
  QD4_DECLARE_CLASS(TcxMemoProperties, TcxCustomMemoProperties)
};
class TcxCustomImageProperties : public TcxCustomEditProperties {
  QD4_DECLARE_CLASS(TcxCustomImageProperties, TcxCustomEditProperties)
 public:
  bool Stretch = false;
};
class TcxImageProperties : public TcxCustomImageProperties {
  QD4_DECLARE_CLASS(TcxImageProperties, TcxCustomImageProperties)
};
class TcxImageComboBoxItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxImageComboBoxItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  UnicodeString Description;
  int32_t ImageIndex = -1;
  Variant Value;
};
class TcxImageComboBoxItems : public TCollection {
  QD4_DECLARE_CLASS(TcxImageComboBoxItems, TCollection)
 public:
  explicit TcxImageComboBoxItems(TPersistent* AOwner = nullptr)
      : TCollection(TcxImageComboBoxItem::StaticClass(), AOwner) {}
};
class TcxCustomImageComboBoxProperties : public TcxCustomComboBoxProperties {
  QD4_DECLARE_CLASS(TcxCustomImageComboBoxProperties, TcxCustomComboBoxProperties)
 public:
  TcxCustomImageComboBoxProperties();
  ~TcxCustomImageComboBoxProperties() override;
  TcxImageComboBoxItems* ImageItems() const { return FItems.get(); }
  void SetImageItems(TcxImageComboBoxItems* v) { FItems->Assign(v); }
  // The description of the item holding the value.
  UnicodeString DisplayText(const Variant& Value) const override;

 private:
  std::unique_ptr<TcxImageComboBoxItems> FItems;
};
class TcxImageComboBoxProperties : public TcxCustomImageComboBoxProperties {
  QD4_DECLARE_CLASS(TcxImageComboBoxProperties, TcxCustomImageComboBoxProperties)
};
class TcxCustomFontNameComboBoxProperties : public TcxCustomComboBoxProperties {
  QD4_DECLARE_CLASS(TcxCustomFontNameComboBoxProperties, TcxCustomComboBoxProperties)
};
class TcxFontNameComboBoxProperties : public TcxCustomFontNameComboBoxProperties {
  QD4_DECLARE_CLASS(TcxFontNameComboBoxProperties, TcxCustomFontNameComboBoxProperties)
};

// A new properties object of a properties class (by record); nullptr for a
// class that is no editor properties class.
std::unique_ptr<TcxCustomEditProperties> CreateEditProperties(TClass AClass);
// The standard editor that an editor of these properties shows as (None:
// it paints itself).
TStandardViewKind EditorViewKind(const TcxCustomEditProperties& Properties);

// ---- styles of editors ----

class TcxContainerStyle : public TPersistent {
  QD4_DECLARE_CLASS(TcxContainerStyle, TPersistent)
 public:
  TColor Color = clWindow;
  TColor BorderColor = clWindowFrame;
};
class TcxCustomEditStyle : public TcxContainerStyle {
  QD4_DECLARE_CLASS(TcxCustomEditStyle, TcxContainerStyle)
};
class TcxEditStyle : public TcxCustomEditStyle {
  QD4_DECLARE_CLASS(TcxEditStyle, TcxCustomEditStyle)
};

// ---- the editor ----

class TcxContainer : public TcxControl {
  QD4_DECLARE_CLASS(TcxContainer, TcxControl)
 public:
  explicit TcxContainer(TComponent* AOwner = nullptr);
  ~TcxContainer() override;
  TcxEditStyle* Style() const { return FStyle.get(); }

 private:
  std::unique_ptr<TcxEditStyle> FStyle;
};

// A window backend shows an editor as the standard editor of its properties
// class (a memo, check box, combo box, date or spin box, a line edit with a
// button, a line edit); a click on a check box editor toggles its value.
class TcxCustomEdit : public TcxContainer, public TStandardView {
  QD4_DECLARE_CLASS(TcxCustomEdit, TcxContainer)
 public:
  explicit TcxCustomEdit(TComponent* AOwner = nullptr);
  ~TcxCustomEdit() override;

  TcxCustomEditProperties* Properties() const { return FShared ? FShared : FProperties.get(); }
  // Replaces the properties object with one of another properties class.
  void SetPropertiesClass(TClass AClass);

  const Variant& EditValue() const { return FEditValue; }
  // Asks OnSetEditValue; a refused value changes nothing.
  void SetEditValue(const Variant& Value);
  // The value being edited: the edit value here, nothing waits in an editor.
  const Variant& EditingValue() const { return FEditValue; }
  const Variant& PrevEditValue() const { return FPrevEditValue; }
  // The value as shown.
  UnicodeString DisplayText() const;

  void LockChangeEvents(bool ALock, bool AInvokeChangedOnUnlock = true);
  bool AreChangeEventsLocked() const { return FChangeLock > 0; }
  bool CanPostEditValue() const { return !Properties()->ReadOnly; }
  void PostEditValue() {}
  void DisableValidate() { ++FValidateLock; }
  void EnableValidate() {
    if (FValidateLock > 0) --FValidateLock;
  }
  // Asks OnValidate (unless validation is disabled): false when it reports an
  // error, which ARaiseExceptionOnError raises instead.
  bool ValidateEdit(bool ARaiseExceptionOnError = true);

  TcxSetEditValueEvent OnSetEditValue;
  TNotifyEvent OnFocusChanged;

  TStandardViewKind StandardViewKind() const override;
  UnicodeString ViewText() const override { return DisplayText(); }
  bool ViewReadOnly() const override { return Properties()->ReadOnly; }
  UnicodeString ViewCaption() const override;
  bool ViewChecked() const override;
  std::vector<UnicodeString> ViewItems() const override;
  bool ViewEditable() const override;
  Variant ViewValue() const override { return FEditValue; }
  double ViewMinValue() const override;
  double ViewMaxValue() const override;
  double ViewIncrement() const override;
  int ViewDecimals() const override;
  bool ViewUserSelect(int Index) override;
  bool ViewUserValue(const Variant& Value) override;
  bool ViewUserButton(int Index) override;

 protected:
  void Click() override;
  void Paint() override;
  void TextChanged() override;
  void DoEnter() override;
  void DoExit() override;
  virtual void EditValueChanged();
  // The editor works with another's properties object from now on (an
  // in-place editor with its column's); Shared must outlive the editor.
  void ShareProperties(TcxCustomEditProperties* Shared);
  bool FSyncing = false;

 private:
  // A lookup's list, read when first needed (nullptr for no lookup).
  const std::vector<TcxCustomDBLookupEditProperties::TListRecord>* LookupList() const;
  std::unique_ptr<TcxCustomEditProperties> FProperties;
  TcxCustomEditProperties* FShared = nullptr;
  mutable std::vector<TcxCustomDBLookupEditProperties::TListRecord> FList;
  mutable bool FListRead = false;
  Variant FEditValue;
  Variant FPrevEditValue;
  int FChangeLock = 0;
  bool FChangedWhileLocked = false;
  int FValidateLock = 0;
};

// A text editor: Text is the value as text.
class TcxCustomTextEdit : public TcxCustomEdit {
  QD4_DECLARE_CLASS(TcxCustomTextEdit, TcxCustomEdit)
 public:
  using TcxCustomEdit::TcxCustomEdit;
  void SelectAll() { FSelStart = 0, FSelLength = int(Text().size()); }
  int SelStart() const { return FSelStart; }
  int SelLength() const { return FSelLength; }

 protected:
  void EditValueChanged() override;

 private:
  int FSelStart = 0, FSelLength = 0;
};
class TcxCustomMaskEdit : public TcxCustomTextEdit {
  QD4_DECLARE_CLASS(TcxCustomMaskEdit, TcxCustomTextEdit)
 public:
  using TcxCustomTextEdit::TcxCustomTextEdit;
};

// The window a drop-down editor drops.
class TcxPopupWindow : public TCustomControl {
  QD4_DECLARE_CLASS(TcxPopupWindow, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
};
class TcxCustomPopupWindow : public TcxPopupWindow {
  QD4_DECLARE_CLASS(TcxCustomPopupWindow, TcxPopupWindow)
 public:
  using TcxPopupWindow::TcxPopupWindow;
  TcxCustomEdit* OwnerEdit = nullptr;
  void CloseUp();
};
class TcxCustomEditPopupWindow : public TcxCustomPopupWindow {
  QD4_DECLARE_CLASS(TcxCustomEditPopupWindow, TcxCustomPopupWindow)
 public:
  using TcxCustomPopupWindow::TcxCustomPopupWindow;
};

class TcxCustomDropDownEdit : public TcxCustomMaskEdit {
  QD4_DECLARE_CLASS(TcxCustomDropDownEdit, TcxCustomMaskEdit)
 public:
  explicit TcxCustomDropDownEdit(TComponent* AOwner = nullptr);
  ~TcxCustomDropDownEdit() override;
  bool DroppedDown() const { return FDropped; }
  // Dropping asks OnInitPopup and OnPopup of the properties, closing OnCloseUp.
  void SetDroppedDown(bool Value);
  TcxCustomEditPopupWindow* PopupWindow() const { return FPopup.get(); }

 private:
  std::unique_ptr<TcxCustomEditPopupWindow> FPopup;
  bool FDropped = false;
};
class TcxCustomComboBox : public TcxCustomDropDownEdit {
  QD4_DECLARE_CLASS(TcxCustomComboBox, TcxCustomDropDownEdit)
 public:
  using TcxCustomDropDownEdit::TcxCustomDropDownEdit;
};
// Most recently used texts: AddItem puts a text first in the list (once),
// the list keeping at most MaxItemCount texts when that is set.
class TcxCustomMRUEdit : public TcxCustomComboBox {
  QD4_DECLARE_CLASS(TcxCustomMRUEdit, TcxCustomComboBox)
 public:
  explicit TcxCustomMRUEdit(TComponent* AOwner = nullptr);
  void AddItem(const UnicodeString& Value);
};

// Fonts the font-name combo box shows first, most recent first.
enum TcxMRUFontNameAction : uint8_t { mfaInvalidFontName, mfaNone, mfaMoved, mfaAdded, mfaDeleted };
class TcxCustomFontNameComboBox : public TcxCustomComboBox {
  QD4_DECLARE_CLASS(TcxCustomFontNameComboBox, TcxCustomComboBox)
 public:
  explicit TcxCustomFontNameComboBox(TComponent* AOwner = nullptr);
  // An empty name is invalid; a listed one moves first (nothing when first already).
  TcxMRUFontNameAction AddMRUFontName(const UnicodeString& AFontName);
  TStringList* MRUFontNames() { return &FMRU; }

 private:
  TStringList FMRU;
};

// ---- the editor repository ----

class TcxEditRepositoryItem : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxEditRepositoryItem, TComponent)
 public:
  explicit TcxEditRepositoryItem(TComponent* AOwner = nullptr,
                                 TClass APropertiesClass = TcxTextEditProperties::StaticClass());
  ~TcxEditRepositoryItem() override;
  TcxCustomEditProperties* Properties() const { return FProperties.get(); }
  TComponent* Repository() const { return FRepository; }
  void SetRepository(TComponent* Value);
  bool HasParent() const override { return FRepository != nullptr; }
  TComponent* GetParentComponent() const override { return FRepository; }
  void SetParentComponent(TComponent* Value) override { SetRepository(Value); }

 private:
  std::unique_ptr<TcxCustomEditProperties> FProperties;
  TComponent* FRepository = nullptr;
};

// The repository items of the editor kinds.
#define QD4_CX_REPOSITORY_ITEM(Name, Props)                                                              \
  class Name : public TcxEditRepositoryItem {                                                            \
    QD4_DECLARE_CLASS(Name, TcxEditRepositoryItem)                                                       \
   public:                                                                                               \
    explicit Name(TComponent* AOwner = nullptr) : TcxEditRepositoryItem(AOwner, Props::StaticClass()) {} \
  };
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryCurrencyItem, TcxCurrencyEditProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryComboBoxItem, TcxComboBoxProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryButtonItem, TcxButtonEditProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryLookupComboBoxItem, TcxLookupComboBoxProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryImageComboBoxItem, TcxImageComboBoxProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryCheckBoxItem, TcxCheckBoxProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositorySpinItem, TcxSpinEditProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryBlobItem, TcxBlobEditProperties)
QD4_CX_REPOSITORY_ITEM(TcxEditRepositoryMemoItem, TcxMemoProperties)

class TcxEditRepository : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxEditRepository, TComponent)
 public:
  using TComponent::TComponent;
  ~TcxEditRepository() override;
  int Count() const { return int(FItems.size()); }
  TcxEditRepositoryItem* Items(int Index) const;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 private:
  friend class TcxEditRepositoryItem;
  std::vector<TcxEditRepositoryItem*> FItems;
};

// ---- check list items ----

class TcxCustomInnerCheckListBox;
class TcxCheckListBoxItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxCheckListBoxItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  UnicodeString Text;
  bool Checked = false;
  bool Enabled = true;
  int32_t ImageIndex = -1;
};
class TcxOwnedInterfacedCollection : public TCollection {
  QD4_DECLARE_CLASS(TcxOwnedInterfacedCollection, TCollection)
 public:
  using TCollection::TCollection;
};
class TcxCheckListBoxItems : public TcxOwnedInterfacedCollection {
  QD4_DECLARE_CLASS(TcxCheckListBoxItems, TcxOwnedInterfacedCollection)
 public:
  TcxCheckListBoxItems(TPersistent* AOwner, TcxCustomInnerCheckListBox* AList)
      : TcxOwnedInterfacedCollection(TcxCheckListBoxItem::StaticClass(), AOwner), FList(AList) {}
  TcxCheckListBoxItem* Add() { return static_cast<TcxCheckListBoxItem*>(TCollection::Add()); }
  TcxCustomInnerCheckListBox* CheckListBox() const { return FList; }

 private:
  TcxCustomInnerCheckListBox* FList;
};

}  // namespace qd4
