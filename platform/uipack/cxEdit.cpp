/*
 * Publishes the editor classes to the class registry and gives the editors their behaviour. An
 * editor holds a value and works with a properties object, its own or a shared one, which turns
 * the value into text, carries the change events and decides the kind of standard view. Typed
 * text, picks from a list and clicks all end in SetEditValue, which may be refused, stores the
 * value, lets the text follow and then fires the events. FSyncing keeps text and value from
 * driving each other in a circle, and FChangeLock holds events back while several changes are
 * made. Lookup properties read their list from a dataset, and the editor caches it until the next
 * visit. Repository items hold properties objects outside the editors.
 */
#include "platform/uipack/cxEdit.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxLocalizer.h"

namespace qd4 {

namespace {
// Cuts every character up to and including the space, so tabs and control characters go too. The
// second loop stops at a, which keeps b - a from wrapping: a string of blanks gives an empty
// result. For two blanks, "ab" and one blank, a is 2 and b is 4, leaving "ab".
UnicodeString TrimText(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}
}  // namespace

namespace {
using P = TcxCustomEditProperties;
}

// Each registration body lists only what its class adds to the parent named beside it, so an empty
// body means nothing new is published. The quoted names are what stored forms and scripts go by;
// renaming a C++ member is harmless to them, changing the string is not.
QD4_IMPLEMENT_CLASS(TcxCustomEditProperties, TPersistent) {
  r.AddProperty(Published(u"ReadOnly", &P::ReadOnly));
  r.AddProperty(Published(u"Alignment", &P::Alignment, tkEnumeration, u"TAlignment"));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &P::OnChange));
  r.AddEvent(EventProperty(u"OnEditValueChanged", u"TNotifyEvent", &P::OnEditValueChanged));
  r.AddEvent(EventProperty(u"OnButtonClick", u"TcxEditButtonClickEvent", &P::OnButtonClick));
  r.AddEvent(EventProperty(u"OnCloseUp", u"TNotifyEvent", &P::OnCloseUp));
  r.AddEvent(EventProperty(u"OnInitPopup", u"TNotifyEvent", &P::OnInitPopup));
  r.AddEvent(EventProperty(u"OnPopup", u"TNotifyEvent", &P::OnPopup));
  r.AddEvent(EventProperty(u"OnValidate", u"TcxEditValidateEvent", &P::OnValidate));
}
QD4_IMPLEMENT_CLASS(TcxCustomTextEditProperties, TcxCustomEditProperties) {
  r.AddProperty(Published(u"MaxLength", &TcxCustomTextEditProperties::MaxLength));
}
QD4_IMPLEMENT_CLASS(TcxTextEditProperties, TcxCustomTextEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomMaskEditProperties, TcxCustomTextEditProperties) {
  r.AddProperty(Published(u"EditMask", &TcxCustomMaskEditProperties::EditMask));
}
QD4_IMPLEMENT_CLASS(TcxMaskEditProperties, TcxCustomMaskEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomButtonEditProperties, TcxCustomMaskEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxButtonEditProperties, TcxCustomButtonEditProperties) {}
// Descends from the mask edit properties, not from the button edit ones, so EditorViewKind does
// not take a drop-down for a ButtonEdit.
QD4_IMPLEMENT_CLASS(TcxCustomDropDownEditProperties, TcxCustomMaskEditProperties) {
  r.AddProperty(Published(u"DropDownRows", &TcxCustomDropDownEditProperties::DropDownRows));
}
QD4_IMPLEMENT_CLASS(TcxCustomComboBoxProperties, TcxCustomDropDownEditProperties) {
  // Items goes through a getter and a setter because the list is an object owned by the
  // properties, while the plain fields beside it are published directly.
  r.AddProperty(Published(u"Items", &TcxCustomComboBoxProperties::Items, &TcxCustomComboBoxProperties::SetItems));
  r.AddProperty(Published(u"DropDownListStyle", &TcxCustomComboBoxProperties::DropDownListStyle));
}
QD4_IMPLEMENT_CLASS(TcxComboBoxProperties, TcxCustomComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomMRUEditProperties, TcxCustomComboBoxProperties) {
  r.AddProperty(Published(u"MaxItemCount", &TcxCustomMRUEditProperties::MaxItemCount));
  // Hides the properties' OnButtonClick of the other signature.
  r.AddEvent(EventProperty(u"OnButtonClick", u"TNotifyEvent", &TcxCustomMRUEditProperties::OnButtonClick));
}
QD4_IMPLEMENT_CLASS(TcxMRUEditProperties, TcxCustomMRUEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomSpinEditProperties, TcxCustomMaskEditProperties) {
  r.AddProperty(Published(u"MinValue", &TcxCustomSpinEditProperties::MinValue));
  r.AddProperty(Published(u"MaxValue", &TcxCustomSpinEditProperties::MaxValue));
  r.AddProperty(Published(u"Increment", &TcxCustomSpinEditProperties::Increment));
}
QD4_IMPLEMENT_CLASS(TcxSpinEditProperties, TcxCustomSpinEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomCurrencyEditProperties, TcxCustomTextEditProperties) {
  r.AddProperty(Published(u"DisplayFormat", &TcxCustomCurrencyEditProperties::DisplayFormat));
  r.AddProperty(Published(u"DecimalPlaces", &TcxCustomCurrencyEditProperties::DecimalPlaces));
}
QD4_IMPLEMENT_CLASS(TcxCurrencyEditProperties, TcxCustomCurrencyEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomCheckBoxProperties, TcxCustomEditProperties) {
  r.AddProperty(Published(u"ValueChecked", &TcxCustomCheckBoxProperties::ValueChecked));
  r.AddProperty(Published(u"ValueUnchecked", &TcxCustomCheckBoxProperties::ValueUnchecked));
  r.AddProperty(Published(u"Caption", &TcxCustomCheckBoxProperties::Caption));
}
QD4_IMPLEMENT_CLASS(TcxCheckBoxProperties, TcxCustomCheckBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomLookupEditProperties, TcxCustomComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomDBLookupEditProperties, TcxCustomLookupEditProperties) {
  r.AddProperty(Published(u"KeyFieldNames", &TcxCustomDBLookupEditProperties::KeyFieldNames));
  r.AddProperty(Published(u"ListFieldNames", &TcxCustomDBLookupEditProperties::ListFieldNames));
  // The field's own type is wider than the published TDataSource, which is why ListDataSet casts
  // it before use.
  r.AddProperty(Published(u"ListSource", &TcxCustomDBLookupEditProperties::ListSource, tkClass, u"TDataSource"));
}
QD4_IMPLEMENT_CLASS(TcxLookupComboBoxProperties, TcxCustomDBLookupEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomExtLookupComboBoxProperties, TcxCustomDBLookupEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxExtLookupComboBoxProperties, TcxCustomExtLookupComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomPopupEditProperties, TcxCustomDropDownEditProperties) {
  r.AddProperty(Published(u"PopupControl", &TcxCustomPopupEditProperties::PopupControl, tkClass, u"TControl"));
}
QD4_IMPLEMENT_CLASS(TcxPopupEditProperties, TcxCustomPopupEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomDateEditProperties, TcxCustomPopupEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxDateEditProperties, TcxCustomDateEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomBlobEditProperties, TcxCustomPopupEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxBlobEditProperties, TcxCustomBlobEditProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomMemoProperties, TcxCustomTextEditProperties) {
  r.AddProperty(Published(u"WordWrap", &TcxCustomMemoProperties::WordWrap));
}
QD4_IMPLEMENT_CLASS(TcxMemoProperties, TcxCustomMemoProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomImageProperties, TcxCustomEditProperties) {
  r.AddProperty(Published(u"Stretch", &TcxCustomImageProperties::Stretch));
}
QD4_IMPLEMENT_CLASS(TcxImageProperties, TcxCustomImageProperties) {}
QD4_IMPLEMENT_CLASS(TcxImageComboBoxItem, TCollectionItem) {
  r.AddProperty(Published(u"Description", &TcxImageComboBoxItem::Description));
  r.AddProperty(Published(u"ImageIndex", &TcxImageComboBoxItem::ImageIndex));
  r.AddProperty(Published(u"Value", &TcxImageComboBoxItem::Value));
}
QD4_IMPLEMENT_CLASS(TcxImageComboBoxItems, TCollection) {}
QD4_IMPLEMENT_CLASS(TcxCustomImageComboBoxProperties, TcxCustomComboBoxProperties) {
  // Stored forms name the image items "Items", beside the inherited text list.
  r.AddProperty(Published(u"ImageItems", &TcxCustomImageComboBoxProperties::ImageItems,
                          &TcxCustomImageComboBoxProperties::SetImageItems));
}
QD4_IMPLEMENT_CLASS(TcxImageComboBoxProperties, TcxCustomImageComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomFontNameComboBoxProperties, TcxCustomComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxFontNameComboBoxProperties, TcxCustomFontNameComboBoxProperties) {}
QD4_IMPLEMENT_CLASS(TcxContainerStyle, TPersistent) {
  r.AddProperty(Published(u"Color", &TcxContainerStyle::Color, tkInteger, u"TColor"));
  r.AddProperty(Published(u"BorderColor", &TcxContainerStyle::BorderColor, tkInteger, u"TColor"));
}
QD4_IMPLEMENT_CLASS(TcxCustomEditStyle, TcxContainerStyle) {}
QD4_IMPLEMENT_CLASS(TcxEditStyle, TcxCustomEditStyle) {}
// Published without a setter: the container owns its style object, so a stored form sets the
// properties inside it and does not replace it.
QD4_IMPLEMENT_CLASS(TcxContainer, TcxControl) { r.AddProperty(Published(u"Style", &TcxContainer::Style, nullptr)); }
QD4_IMPLEMENT_CLASS(TcxCustomEdit, TcxContainer) {
  // No setter here either. The object is exchanged through SetPropertiesClass or ShareProperties,
  // which also drop the cached lookup list.
  r.AddProperty(Published(u"Properties", &TcxCustomEdit::Properties, nullptr));
  r.AddProperty(Published(u"EditValue", &TcxCustomEdit::EditValue, &TcxCustomEdit::SetEditValue));
  r.AddEvent(EventProperty(u"OnSetEditValue", u"TcxSetEditValueEvent", &TcxCustomEdit::OnSetEditValue));
  r.AddEvent(EventProperty(u"OnFocusChanged", u"TNotifyEvent", &TcxCustomEdit::OnFocusChanged));
}
QD4_IMPLEMENT_CLASS(TcxCustomTextEdit, TcxCustomEdit) {
  // Uses the control's own accessors, so a text set from a form takes the same path as any other
  // text change and reaches the value through TextChanged.
  r.AddProperty(Published(u"Text", &TControl::Text, &TControl::SetText));
}
QD4_IMPLEMENT_CLASS(TcxCustomMaskEdit, TcxCustomTextEdit) {}
QD4_IMPLEMENT_CLASS(TcxPopupWindow, TCustomControl) {}
QD4_IMPLEMENT_CLASS(TcxCustomPopupWindow, TcxPopupWindow) {}
QD4_IMPLEMENT_CLASS(TcxCustomEditPopupWindow, TcxCustomPopupWindow) {}
QD4_IMPLEMENT_CLASS(TcxCustomDropDownEdit, TcxCustomMaskEdit) {}
QD4_IMPLEMENT_CLASS(TcxCustomComboBox, TcxCustomDropDownEdit) {}
QD4_IMPLEMENT_CLASS(TcxCustomMRUEdit, TcxCustomComboBox) {}
QD4_IMPLEMENT_CLASS(TcxCustomFontNameComboBox, TcxCustomComboBox) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryItem, TComponent) {
  r.AddProperty(Published(u"Properties", &TcxEditRepositoryItem::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxEditRepository, TComponent) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryCurrencyItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryComboBoxItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryButtonItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryLookupComboBoxItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryImageComboBoxItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryCheckBoxItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositorySpinItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryBlobItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxEditRepositoryMemoItem, TcxEditRepositoryItem) {}
QD4_IMPLEMENT_CLASS(TcxCheckListBoxItem, TCollectionItem) {
  r.AddProperty(Published(u"Text", &TcxCheckListBoxItem::Text));
  r.AddProperty(Published(u"Checked", &TcxCheckListBoxItem::Checked));
  r.AddProperty(Published(u"Enabled", &TcxCheckListBoxItem::Enabled));
  r.AddProperty(Published(u"ImageIndex", &TcxCheckListBoxItem::ImageIndex));
}
QD4_IMPLEMENT_CLASS(TcxOwnedInterfacedCollection, TCollection) {}
QD4_IMPLEMENT_CLASS(TcxCheckListBoxItems, TcxOwnedInterfacedCollection) {}

// ---- properties ----

UnicodeString TcxCustomEditProperties::DisplayText(const Variant& Value) const {
  // Null and empty values both show as blank. Several derived classes fall back on this when they
  // find no better text.
  return Value.IsNull() || Value.IsEmpty() ? UnicodeString() : VarToStr(Value);
}

UnicodeString TcxCustomCurrencyEditProperties::DisplayText(const Variant& Value) const {
  // Tested first because a blank value has no number to format; without it a cleared editor could
  // not show as blank.
  if (Value.IsNull() || Value.IsEmpty()) return {};
  if (!DisplayFormat.empty()) return FormatFloat(DisplayFormat, Value.AsDouble());
  // Without a DisplayFormat the pattern is built from DecimalPlaces: 2 gives "0.00", so 1.5 shows
  // with two decimals. The clamp matters for a negative count, which would turn into a huge
  // size_t, and it caps the zeros at 18.
  return FormatFloat(u"0." + UnicodeString(size_t(std::clamp(DecimalPlaces, 0, 18)), u'0'), Value.AsDouble());
}

UnicodeString TcxCustomDateEditProperties::DisplayText(const Variant& Value) const {
  if (Value.IsNull() || Value.IsEmpty()) return {};
  // Shows the date alone; a time of day stays in the value but is not displayed.
  return DateToStr(Value.AsDateTime());
}

namespace {
// The open dataset of a lookup's list source, nullptr for none.
TDataSet* ListDataSet(const TcxCustomDBLookupEditProperties& p) {
  // The cast gives nullptr both for an unset source and for one that is not a TDataSource. A
  // closed dataset counts as none as well, so callers need only one test.
  auto* src = dynamic_cast<TDataSource*>(p.ListSource);
  TDataSet* ds = src ? src->DataSet() : nullptr;
  return ds && ds->Active() ? ds : nullptr;
}

UnicodeString FirstFieldName(const UnicodeString& Names) {
  std::vector<UnicodeString> names = SplitFieldNames(Names);
  // An editor shows one list field, the first named; further names are not used for its text.
  return names.empty() ? UnicodeString() : names.front();
}
}  // namespace

// The value is a key, and the text comes from the list record that carries it. With key 7 on a
// record whose list field is "North", the editor shows "North"; if no record has key 7, or the
// dataset is closed or a field is not set up, it shows "7". This asks the dataset directly and
// does not need the editor's cached list.
UnicodeString TcxCustomDBLookupEditProperties::DisplayText(const Variant& Value) const {
  TDataSet* ds = ListDataSet(*this);
  const UnicodeString list = FirstFieldName(ListFieldNames);
  if (ds && !Value.IsNull() && !Value.IsEmpty() && !KeyFieldNames.empty() && ds->FindField(list)) {
    Variant text = ds->Lookup(KeyFieldNames, Value, list);
    if (!text.IsNull() && !text.IsEmpty()) return VarToStr(text);
  }
  return TcxCustomLookupEditProperties::DisplayText(Value);
}

std::vector<TcxCustomDBLookupEditProperties::TListRecord> TcxCustomDBLookupEditProperties::ListRecords() const {
  std::vector<TListRecord> out;
  TDataSet* ds = ListDataSet(*this);
  // Reading the list moves the dataset's cursor, so it is done only while browsing; moving off a
  // record in edit or insert state would disturb that edit.
  if (!ds || ds->State() != dsBrowse) return out;
  std::vector<TField*> keys;
  for (const UnicodeString& n : SplitFieldNames(KeyFieldNames)) keys.push_back(ds->FindField(n));
  TField* text = ds->FindField(FirstFieldName(ListFieldNames));
  // One unknown key field empties the whole list, since the loop below uses every pointer in keys
  // without a test.
  if (keys.empty() || !text || std::count(keys.begin(), keys.end(), nullptr)) return out;
  const TBookmark mark = ds->GetBookmark();
  // Keeps bound controls from following the cursor through every record. The bookmark is taken
  // first so that the walk can end where it began.
  ds->DisableControls();
  try {
    for (ds->First(); !ds->Eof(); ds->Next()) {
      Variant key;
      if (keys.size() == 1) {
        key = keys[0]->Value();
      } else {
        // Several key fields make one array with an element for each, in the order of
        // KeyFieldNames; two fields give the bounds 0 to 1. A picked record's array becomes the
        // edit value and is later passed to Lookup with the same names, so the order must not
        // change.
        key = VarArrayCreate({0, int32_t(keys.size()) - 1}, varVariant);
        for (size_t i = 0; i < keys.size(); ++i) VarArrayPut1(key, keys[i]->Value(), int32_t(i));
      }
      out.push_back({key, text->DisplayText()});
    }
    // The bookmark is tested before use, as a dataset without records may have none to give.
    if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
  } catch (...) {
    // Each way out has to balance DisableControls, or the controls bound to the dataset would stop
    // updating.
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
  return out;
}

TcxCustomComboBoxProperties::TcxCustomComboBoxProperties() : FItems(std::make_unique<TStringList>()) {}
TcxCustomComboBoxProperties::~TcxCustomComboBoxProperties() = default;

// This FItems is the collection of image items, owned by these properties. The text list of the
// same name belongs to the base class, which makes its own.
TcxCustomImageComboBoxProperties::TcxCustomImageComboBoxProperties()
    : FItems(std::make_unique<TcxImageComboBoxItems>(this)) {}
TcxCustomImageComboBoxProperties::~TcxCustomImageComboBoxProperties() = default;

// Compares as text, so a number 1 matches an item whose value is "1". The first match wins when
// values repeat, items without a value are passed over, and a value no item has is shown as it is.
UnicodeString TcxCustomImageComboBoxProperties::DisplayText(const Variant& Value) const {
  for (int i = 0; i < FItems->Count(); ++i) {
    auto* it = static_cast<TcxImageComboBoxItem*>(FItems->Items(i));
    if (!it->Value.IsNull() && !it->Value.IsEmpty() && !Value.IsNull() && !Value.IsEmpty() &&
        VarToStr(it->Value) == VarToStr(Value))
      return it->Description;
  }
  return TcxCustomEditProperties::DisplayText(Value);
}

std::unique_ptr<TcxCustomEditProperties> CreateEditProperties(TClass AClass) {
  // All three tests come before Create because the cast below is unchecked. The caller owns the
  // result and must handle nullptr, which stands for no class, a class of another kind or one that
  // cannot be made.
  if (!AClass || !AClass->InheritsFrom(TcxCustomEditProperties::StaticClass()) || !AClass->HasFactory()) return nullptr;
  TObject* o = AClass->Create(nullptr);
  return std::unique_ptr<TcxCustomEditProperties>(static_cast<TcxCustomEditProperties*>(o));
}

// ---- the editor ----

TcxContainer::TcxContainer(TComponent* AOwner) : TcxControl(AOwner), FStyle(std::make_unique<TcxEditStyle>()) {}
TcxContainer::~TcxContainer() = default;

// Starts with text properties, so a properties object exists before a derived constructor picks
// its own class. The value and the previous value start as Null, which displays as blank.
TcxCustomEdit::TcxCustomEdit(TComponent* AOwner)
    : TcxContainer(AOwner),
      FProperties(std::make_unique<TcxTextEditProperties>()),
      FEditValue(Null()),
      FPrevEditValue(Null()) {
  SetTabStop(true);
  SetBounds(Left(), Top(), 121, 21);
}

TcxCustomEdit::~TcxCustomEdit() = default;

void TcxCustomEdit::SetPropertiesClass(TClass AClass) {
  // Asking for the class already in place keeps the object and all its settings. This holds only
  // for the editor's own properties; while shared ones are in use a fresh object is made even if
  // the class is the same.
  if (!FShared && FProperties && FProperties->ClassType() == AClass) return;
  auto p = CreateEditProperties(AClass);
  // Raised before anything is replaced, so after a wrong class the editor still has its old
  // properties.
  if (!p) throw EInvalidCast(u"Not an editor properties class: " + (AClass ? AClass->ClassName() : u"nil"));
  // Destroys the previous object, so a pointer obtained earlier from Properties() must not be used
  // after this call.
  FProperties = std::move(p);
  FShared = nullptr;
  FListRead = false;
  Invalidate();
}

void TcxCustomEdit::ShareProperties(TcxCustomEditProperties* Shared) {
  // Only the pointer is kept: the shared object stays the property of its holder and must outlive
  // its use here. FProperties is left in place, and the cached list is dropped because it came
  // from the earlier properties.
  FShared = Shared;
  FListRead = false;
  Invalidate();
}

// The one way a value changes. The handler of OnSetEditValue can refuse before anything is
// touched; after that the value and the text are updated first, so the change events see the
// finished state. There is no test for equality, so setting the same value again also fires the
// events and makes the previous value equal to the current one.
void TcxCustomEdit::SetEditValue(const Variant& Value) {
  bool accept = true;
  OnSetEditValue(this, Value, accept);
  if (!accept) return;
  FPrevEditValue = FEditValue;
  FEditValue = Value;
  EditValueChanged();
  Invalidate();
  // A lock delays only the events; the value, the text and the repaint have already been handled.
  if (FChangeLock) {
    FChangedWhileLocked = true;
    return;
  }
  Properties()->OnChange(this);
  Properties()->OnEditValueChanged(this);
}

// A hook for editors that mirror the value elsewhere; TcxCustomTextEdit uses it to bring the text
// up to date.
void TcxCustomEdit::EditValueChanged() {}

UnicodeString TcxCustomEdit::DisplayText() const { return Properties()->DisplayText(FEditValue); }

// Locks nest, and only the unlock that brings the count to zero can fire. After two locks and
// three changes, the first unlock does nothing and the second, with AInvokeChangedOnUnlock true,
// fires each change event once. An unlock without a lock is ignored, so the count cannot go below
// zero.
void TcxCustomEdit::LockChangeEvents(bool ALock, bool AInvokeChangedOnUnlock) {
  if (ALock) {
    ++FChangeLock;
    return;
  }
  if (FChangeLock == 0) return;
  if (--FChangeLock == 0 && FChangedWhileLocked) {
    // Cleared before the events, so a handler that locks and unlocks again does not fire for the
    // same change. It is cleared even when no events are wanted, which drops the pending notice.
    FChangedWhileLocked = false;
    if (AInvokeChangedOnUnlock) {
      Properties()->OnChange(this);
      Properties()->OnEditValueChanged(this);
    }
  }
}

// Returns true for a valid value, and also without asking the handler while FValidateLock is set.
// The error text starts as the localized default, and the handler may replace it before it reaches
// the exception. Without ARaiseExceptionOnError a failure shows only in the result.
bool TcxCustomEdit::ValidateEdit(bool ARaiseExceptionOnError) {
  if (FValidateLock) return true;
  Variant display(DisplayText());
  UnicodeString error = cxGetResourceString(cxSEditValidateErrorText, u"Invalid input value");
  bool failed = false;
  Properties()->OnValidate(this, display, error, failed);
  if (failed && ARaiseExceptionOnError) throw EcxEditValidationError(error);
  return !failed;
}

void TcxCustomEdit::TextChanged() {
  TcxContainer::TextChanged();
  // Text set by EditValueChanged comes back here and must stop, or the formatted text would
  // replace the value it was made from.
  if (FSyncing) return;
  // While this is set, the value change does not rewrite the text. Otherwise typing "5" in a
  // currency editor with two decimals would at once turn it into "5.00" under the user's hands.
  FSyncing = true;
  try {
    SetEditValue(Variant(Text()));
  } catch (...) {
    // Handlers run inside SetEditValue and may throw; a flag left set would cut the link between
    // text and value for good.
    FSyncing = false;
    throw;
  }
  FSyncing = false;
}

void TcxCustomEdit::DoEnter() {
  FListRead = false;  // a lookup's list is read again for each visit
  TcxContainer::DoEnter();
  OnFocusChanged(this);
}

void TcxCustomEdit::DoExit() {
  TcxContainer::DoExit();
  OnFocusChanged(this);
}

// Draws the text the properties make of the value, not the control's Text. Colour and font are set
// before the calls that use them.
void TcxCustomEdit::Paint() {
  TCanvas* c = Canvas();
  if (!c) return;
  c->Brush()->SetColor(Style()->Color);
  c->FillRect(ClientRect());
  c->Font()->Assign(Font());
  c->TextRect(ClientRect(), 3, 3, DisplayText());
}

TStandardViewKind TcxCustomEdit::StandardViewKind() const {
  // Labels keep text properties, which EditorViewKind would otherwise report as a plain Edit view.
  if (Is<TcxCustomLabel>()) return TStandardViewKind::None;  // a label paints its text
  return EditorViewKind(*Properties());
}

// The casts accept derived classes, so lookup, MRU, image and font name properties all count as
// Combo, and currency ones as Spin. The tested branches do not overlap. Plain text and mask edits
// are matched by exact type instead, so any other class, such as the pop-up and blob properties,
// ends as None.
TStandardViewKind EditorViewKind(const TcxCustomEditProperties& Properties) {
  using K = TStandardViewKind;
  const TcxCustomEditProperties* p = &Properties;
  if (dynamic_cast<const TcxCustomMemoProperties*>(p)) return K::Memo;
  if (dynamic_cast<const TcxCustomCheckBoxProperties*>(p)) return K::Check;
  if (dynamic_cast<const TcxCustomDateEditProperties*>(p)) return K::Date;
  if (dynamic_cast<const TcxCustomComboBoxProperties*>(p)) return K::Combo;
  if (dynamic_cast<const TcxCustomSpinEditProperties*>(p) || dynamic_cast<const TcxCustomCurrencyEditProperties*>(p))
    return K::Spin;
  if (dynamic_cast<const TcxCustomButtonEditProperties*>(p)) return K::ButtonEdit;
  // Images, progress bars, labels and the pop-up editors paint themselves.
  if (typeid(*p) == typeid(TcxTextEditProperties) || typeid(*p) == typeid(TcxMaskEditProperties)) return K::Edit;
  return K::None;
}

UnicodeString TcxCustomEdit::ViewCaption() const {
  auto* p = dynamic_cast<const TcxCustomCheckBoxProperties*>(Properties());
  return p ? p->Caption : UnicodeString();
}

bool TcxCustomEdit::ViewChecked() const {
  auto* p = dynamic_cast<const TcxCustomCheckBoxProperties*>(Properties());
  // A blank value is unchecked whatever ValueChecked holds. A value equal to neither setting is
  // unchecked too, so the next Click makes it checked.
  if (!p || FEditValue.IsEmpty() || FEditValue.IsNull()) return false;
  try {
    return FEditValue == p->ValueChecked;
  } catch (const Exception&) {
    return false;  // a value that does not compare with the checked one (text against a number)
  }
}

// Returns nullptr when the editor is not a lookup, which callers tell apart from a lookup with an
// empty list. The records are read once and kept until DoEnter or a change of properties clears
// FListRead; an empty result is kept in the same way. The pointer refers to the editor's own list,
// whose content changes at the next reading.
const std::vector<TcxCustomDBLookupEditProperties::TListRecord>* TcxCustomEdit::LookupList() const {
  auto* p = dynamic_cast<const TcxCustomDBLookupEditProperties*>(Properties());
  if (!p) return nullptr;
  if (!FListRead) {
    FList = p->ListRecords();
    FListRead = true;
  }
  return &FList;
}

// The order here is the order ViewUserSelect counts in, so an index picked from these items finds
// the matching record or text.
std::vector<UnicodeString> TcxCustomEdit::ViewItems() const {
  std::vector<UnicodeString> out;
  if (auto* list = LookupList()) {
    for (const auto& r : *list) out.push_back(r.Text);
    return out;
  }
  if (auto* p = dynamic_cast<const TcxCustomComboBoxProperties*>(Properties()))
    for (int i = 0; i < p->Items()->Count(); ++i) out.push_back(p->Items()->Strings(i));
  return out;
}

bool TcxCustomEdit::ViewEditable() const {
  // A lookup's value is a key of its list: picked, never typed.
  if (dynamic_cast<const TcxCustomDBLookupEditProperties*>(Properties())) return false;
  auto* p = dynamic_cast<const TcxCustomComboBoxProperties*>(Properties());
  // A combo box with DropDownListStyle set is picked from, not typed into, just like a lookup.
  return !Properties()->ReadOnly && !(p && p->DropDownListStyle);
}

double TcxCustomEdit::ViewMinValue() const {
  auto* p = dynamic_cast<const TcxCustomSpinEditProperties*>(Properties());
  // Editors without spin properties answer 0 for both limits, currency editors included although
  // they share the Spin view.
  return p ? p->MinValue : 0;
}

double TcxCustomEdit::ViewMaxValue() const {
  auto* p = dynamic_cast<const TcxCustomSpinEditProperties*>(Properties());
  return p ? p->MaxValue : 0;
}

double TcxCustomEdit::ViewIncrement() const {
  auto* p = dynamic_cast<const TcxCustomSpinEditProperties*>(Properties());
  return p ? p->Increment : 1;
}

int TcxCustomEdit::ViewDecimals() const {
  if (auto* p = dynamic_cast<const TcxCustomCurrencyEditProperties*>(Properties())) return p->DecimalPlaces;
  // A spin editor shows decimals only if its step needs them: an Increment of 1 equals its whole
  // part and gives 0, while 0.5 is cut to 0, differs and gives 2.
  if (auto* p = dynamic_cast<const TcxCustomSpinEditProperties*>(Properties()))
    return p->Increment == double(int64_t(p->Increment)) ? 0 : 2;
  return 0;
}

bool TcxCustomEdit::ViewUserSelect(int Index) {
  if (auto* list = LookupList()) {
    // Refuses a negative index, such as one for no selection, before it is converted to size_t.
    if (Index < 0 || size_t(Index) >= list->size()) return false;
    // A lookup stores the key of the picked record, not the text the user saw; DisplayText finds
    // the text again.
    SetEditValue((*list)[size_t(Index)].Key);
    return true;
  }
  std::vector<UnicodeString> items = ViewItems();
  if (Index < 0 || size_t(Index) >= items.size()) return false;
  SetEditValue(Variant(items[size_t(Index)]));
  return true;
}

bool TcxCustomEdit::ViewUserValue(const Variant& Value) {
  if (Properties()->ReadOnly) return false;
  if (auto* p = dynamic_cast<const TcxCustomCheckBoxProperties*>(Properties())) {
    // The view reports yes or no, and the stored value is whatever the properties define for that
    // state.
    SetEditValue(Value.AsBoolean() ? p->ValueChecked : p->ValueUnchecked);
    return true;
  }
  // A spin box's whole numbers stay integers.
  if (StandardViewKind() == TStandardViewKind::Spin && ViewDecimals() == 0 && !Value.IsNull() && !Value.IsEmpty()) {
    SetEditValue(Variant(int64_t(std::llround(Value.AsDouble()))));
    return true;
  }
  SetEditValue(Value);
  return true;
}

bool TcxCustomEdit::ViewUserButton(int Index) {
  // Answers only for the first button of a button edit; false tells the caller that nothing was
  // done.
  if (Index != 0 || StandardViewKind() != TStandardViewKind::ButtonEdit) return false;
  Properties()->OnButtonClick(this, Index);
  return true;
}

void TcxCustomEdit::Click() {
  // The value is toggled before the inherited Click, so what runs there sees the new state. A
  // read-only check box keeps its value but still passes the click on.
  if (auto* p = dynamic_cast<const TcxCustomCheckBoxProperties*>(Properties()); p && !p->ReadOnly)
    SetEditValue(ViewChecked() ? p->ValueUnchecked : p->ValueChecked);
  TcxContainer::Click();
}

void TcxCustomTextEdit::EditValueChanged() {
  // Set when the change came from the text itself, which is then left as typed.
  if (FSyncing) return;
  FSyncing = true;
  try {
    // Setting the text calls TextChanged, which FSyncing turns away. So a currency value of 1.239
    // may show as 1.24 with two decimals while the value keeps its full precision.
    SetText(DisplayText());
  } catch (...) {
    FSyncing = false;
    throw;
  }
  FSyncing = false;
}

void TcxCustomPopupWindow::CloseUp() {
  // Closing goes through the editor so that its dropped state is cleared and OnCloseUp fires; a
  // window without a drop-down editor is simply hidden.
  if (auto* e = dynamic_cast<TcxCustomDropDownEdit*>(OwnerEdit)) e->SetDroppedDown(false);
  else Hide();
}

// The pop-up gets no component owner because the editor's unique_ptr already owns it. Combo box
// properties are the default here, and derived constructors may exchange them.
TcxCustomDropDownEdit::TcxCustomDropDownEdit(TComponent* AOwner)
    : TcxCustomMaskEdit(AOwner), FPopup(std::make_unique<TcxCustomEditPopupWindow>(nullptr)) {
  FPopup->OwnerEdit = this;
  FPopup->SetVisible(false);
  SetPropertiesClass(TcxComboBoxProperties::StaticClass());
}

TcxCustomDropDownEdit::~TcxCustomDropDownEdit() = default;

void TcxCustomDropDownEdit::SetDroppedDown(bool Value) {
  // A repeated request does nothing, so the events fire once for each opening and closing.
  if (Value == FDropped) return;
  if (Value) {
    Properties()->OnInitPopup(this);
    // OnInitPopup runs while the editor still counts as closed, in time to prepare the content;
    // OnPopup runs once it counts as open.
    FDropped = true;
    Properties()->OnPopup(this);
  } else {
    // Cleared before the event, so a handler that closes the pop-up again returns at once.
    FDropped = false;
    Properties()->OnCloseUp(this);
  }
}

TcxCustomMRUEdit::TcxCustomMRUEdit(TComponent* AOwner) : TcxCustomComboBox(AOwner) {
  // AddItem casts the properties to the MRU class without a check and depends on this choice
  // staying in force.
  SetPropertiesClass(TcxMRUEditProperties::StaticClass());
}

// Keeps the latest entry first and without repeats. With A, B, C and a MaxItemCount of 3, adding B
// gives B, A, C, and adding D to the original list gives D, A, B as C drops off the end. A
// MaxItemCount of 0 or less sets no limit.
void TcxCustomMRUEdit::AddItem(const UnicodeString& Value) {
  auto* p = static_cast<TcxCustomMRUEditProperties*>(Properties());
  TStrings* items = p->Items();
  int i = items->IndexOf(Value);
  if (i == 0) return;
  if (i > 0) items->Delete(i);
  items->Insert(0, Value);
  if (p->MaxItemCount > 0)
    while (items->Count() > p->MaxItemCount) items->Delete(items->Count() - 1);
}

TcxCustomFontNameComboBox::TcxCustomFontNameComboBox(TComponent* AOwner) : TcxCustomComboBox(AOwner) {
  SetPropertiesClass(TcxFontNameComboBoxProperties::StaticClass());
}

// The result tells what happened to the list: with A, B in it, adding B moves it to the front and
// gives mfaMoved, adding B again gives mfaNone, and adding C gives mfaAdded. Trimming serves only
// to reject blank names; the name is kept as given.
TcxMRUFontNameAction TcxCustomFontNameComboBox::AddMRUFontName(const UnicodeString& AFontName) {
  if (TrimText(AFontName).empty()) return mfaInvalidFontName;
  int i = FMRU.IndexOf(AFontName);
  if (i == 0) return mfaNone;
  if (i > 0) {
    FMRU.Move(i, 0);
    return mfaMoved;
  }
  FMRU.Insert(0, AFontName);
  return mfaAdded;
}

// ---- the repository ----

TcxEditRepositoryItem::TcxEditRepositoryItem(TComponent* AOwner, TClass APropertiesClass)
    : TComponent(AOwner), FProperties(CreateEditProperties(APropertiesClass)) {
  // A missing or unsuitable class falls back to text properties, so an item has a properties
  // object in either case.
  if (!FProperties) FProperties = std::make_unique<TcxTextEditProperties>();
}

// Leaves the repository first, so its list keeps no pointer to a destroyed item.
TcxEditRepositoryItem::~TcxEditRepositoryItem() { SetRepository(nullptr); }

// Keeps both sides of the link in step: the item's FRepository and the repository's FItems. The
// type is checked before the old link is cut, so a wrong component leaves the item where it was.
// Nullptr only detaches, and setting the same repository again moves the item to the end of its
// list.
void TcxEditRepositoryItem::SetRepository(TComponent* Value) {
  auto* repo = dynamic_cast<TcxEditRepository*>(Value);
  if (Value && !repo) throw EInvalidCast(u"An editor repository item belongs to an editor repository");
  if (auto* old = dynamic_cast<TcxEditRepository*>(FRepository)) std::erase(old->FItems, this);
  FRepository = repo;
  if (repo) repo->FItems.push_back(this);
}

TcxEditRepository::~TcxEditRepository() {
  // Walks a copy, because SetRepository erases from FItems during the loop. The items are detached
  // here, not deleted, so a later destructor of theirs does not reach back into this repository.
  for (TcxEditRepositoryItem* i : std::vector<TcxEditRepositoryItem*>(FItems)) i->SetRepository(nullptr);
}

TcxEditRepositoryItem* TcxEditRepository::Items(int Index) const {
  // Checked before the cast to size_t, and the index is put into the message.
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return FItems[size_t(Index)];
}

// Reports the items in the order they joined, and only those owned by Root; items of another owner
// are left out. Proc must not add or remove items, since the loop runs over FItems itself.
void TcxEditRepository::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TcxEditRepositoryItem* i : FItems)
    if (i->Owner() == Root) Proc(i);
}

}  // namespace qd4
