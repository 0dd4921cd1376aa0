/*
 * Implements the field base class, which reads and writes its value through its dataset, and the
 * ordered field list that a dataset keeps. The base typed accessors go through the virtual
 * AsVariant and SetAsVariant, so a descendant that overrides these two gets the others by
 * conversion, while GetData and SetData exchange buffers with the dataset. A field's FDataSet and
 * the dataset's list refer to each other and must change together. Less common settings and events
 * sit behind FRare, which may be null.
 */
#include "platform/data/Field.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/classes/BlockCache.h"
#include "platform/classes/Lists.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

using namespace dbconsts;

// The table is indexed by the enum's value, 1 giving "String", so its order must follow
// TFieldType. A value outside the table answers "Unknown".
UnicodeString FieldTypeName(TFieldType t) {
  static constexpr const char16_t* kNames[] = {
      u"Unknown",    u"String",          u"SmallInt",      u"Integer",     u"Word",         u"Boolean",
      u"Float",      u"Currency",        u"BCD",           u"Date",        u"Time",         u"DateTime",
      u"Bytes",      u"VarBytes",        u"AutoInc",       u"Blob",        u"Memo",         u"Graphic",
      u"FmtMemo",    u"ParadoxOle",      u"DBaseOle",      u"TypedBinary", u"Cursor",       u"FixedChar",
      u"WideString", u"Largeint",        u"ADT",           u"Array",       u"Reference",    u"DataSet",
      u"OraBlob",    u"OraClob",         u"Variant",       u"Interface",   u"IDispatch",    u"Guid",
      u"TimeStamp",  u"FMTBcd",          u"FixedWideChar", u"WideMemo",    u"OraTimeStamp", u"OraInterval",
      u"LongWord",   u"Shortint",        u"Byte",          u"Extended",    u"Connection",   u"Params",
      u"Stream",     u"TimeStampOffset", u"Object",        u"Single"};
  return size_t(t) < std::size(kNames) ? kNames[t] : u"Unknown";
}

QD4_IMPLEMENT_CLASS(TField, TComponent) {
  r.AddProperty(Published(u"FieldName", &TField::FieldName, &TField::SetFieldName));
  // Stored when the field has a label of its own; SetDisplayLabel leaves the member empty for a
  // label equal to the field name.
  r.AddProperty(StoredWhen<TField>(Published(u"DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel),
                                   [](TField& f) { return !f.FDisplayLabel.empty(); }));
  r.AddProperty(Published(u"DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth));
  r.AddProperty(Published(u"FieldKind", &TField::FieldKind, &TField::SetFieldKind, tkEnumeration, u"TFieldKind"));
  r.AddProperty(Published(u"Alignment", &TField::Alignment, &TField::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(Published(u"ReadOnly", &TField::ReadOnly, &TField::SetReadOnly));
  r.AddProperty(Published(u"Required", &TField::Required, &TField::SetRequired));
  r.AddProperty(Published(u"Visible", &TField::Visible, &TField::SetVisible));
  r.AddProperty(Published(u"Size", &TField::Size, &TField::SetSize));
  r.AddProperty(
      Published(u"ProviderFlags", &TField::ProviderFlags, &TField::SetProviderFlags, tkSet, u"TProviderFlags"));
  r.AddProperty(Published(u"Origin", &TField::Origin, &TField::SetOrigin));
  r.AddProperty(Published(u"DefaultExpression", &TField::DefaultExpression, &TField::SetDefaultExpression));
  r.AddProperty(Published(u"EditMask", &TField::EditMask, &TField::SetEditMask));
  r.AddProperty(Published(u"KeyFields", &TField::KeyFields, &TField::SetKeyFields));
  r.AddProperty(Published(u"LookupDataSet", &TField::LookupDataSet, &TField::SetLookupDataSet));
  r.AddProperty(Published(u"LookupKeyFields", &TField::LookupKeyFields, &TField::SetLookupKeyFields));
  r.AddProperty(Published(u"LookupResultField", &TField::LookupResultField, &TField::SetLookupResultField));
  // Public members that scripts read and write.
  r.AddProperty(Published(u"DataType", &TField::DataType, nullptr, tkEnumeration, u"TFieldType"));
  // Not stored, because a loaded field gets its dataset through SetParentComponent.
  r.AddProperty(NotStored(Published(u"DataSet", &TField::DataSet, &TField::SetDataSet)));
  r.AddProperty(Published(u"FieldNo", &TField::FieldNo, nullptr));
  r.AddProperty(Published(u"DataSize", &TField::DataSize, nullptr));
  r.AddProperty(Published(u"DisplayName", &TField::DisplayName, nullptr));
  r.AddProperty(Published(u"DisplayText", &TField::DisplayText, nullptr));
  r.AddProperty(NotStored(Published(u"Text", &TField::Text, &TField::SetText)));
  r.AddProperty(Published(u"IsNull", &TField::IsNull, nullptr));
  r.AddProperty(Published(u"IsIndexField", &TField::IsIndexField, nullptr));
  r.AddProperty(Published(u"Calculated", &TField::Calculated, nullptr));
  r.AddProperty(Published(u"Lookup", &TField::Lookup, nullptr));
  // The As... properties and Value read and write the current record, so scripts can use them but
  // they stay out of the stream.
  r.AddProperty(NotStored(Published(u"AsBoolean", &TField::AsBoolean, &TField::SetAsBoolean)));
  r.AddProperty(NotStored(Published(u"AsCurrency", &TField::AsCurrency, &TField::SetAsCurrency)));
  r.AddProperty(
      NotStored(Published(u"AsDateTime", &TField::AsDateTime, &TField::SetAsDateTime, tkFloat, u"TDateTime")));
  r.AddProperty(NotStored(Published(u"AsFloat", &TField::AsFloat, &TField::SetAsFloat)));
  r.AddProperty(NotStored(Published(u"AsInteger", &TField::AsInteger, &TField::SetAsInteger)));
  r.AddProperty(NotStored(Published(u"AsLargeInt", &TField::AsLargeInt, &TField::SetAsLargeInt)));
  r.AddProperty(NotStored(Published(u"AsString", &TField::AsString, &TField::SetAsString)));
  r.AddProperty(NotStored(Published(u"AsWideString", &TField::AsWideString, &TField::SetAsWideString)));
  r.AddProperty(NotStored(Published(u"AsVariant", &TField::AsVariant, &TField::SetAsVariant)));
  r.AddProperty(NotStored(Published(u"Value", &TField::Value, &TField::SetValue)));
  r.AddProperty(Published(u"OldValue", &TField::OldValue, nullptr));
  r.AddEvent(EventProperty(u"OnChange", u"TFieldNotifyEvent", &TField::OnChange, &TField::SetOnChange));
  r.AddEvent(EventProperty(u"OnGetText", u"TFieldGetTextEvent", &TField::OnGetText, &TField::SetOnGetText));
  r.AddEvent(EventProperty(u"OnSetText", u"TFieldSetTextEvent", &TField::OnSetText, &TField::SetOnSetText));
  r.AddEvent(EventProperty(u"OnValidate", u"TFieldNotifyEvent", &TField::OnValidate, &TField::SetOnValidate));
}

// --- field storage ---

void* TField::operator new(size_t Size) { return CachedBlockNew(Size); }

// The destructor is virtual, so Size is that of the actual descendant, the same size that operator
// new asked the cache for.
void TField::operator delete(void* Block, size_t Size) noexcept { CachedBlockDelete(Block, Size); }

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// One shared empty record, so code that reads rare settings needs no null test for a field that
// has none of its own.
const TField::TRare& TField::NoRare() {
  static const TRare none;
  return none;
}

// Leaves the list directly instead of through SetDataSet, whose CheckInactive has no place in a
// destructor. TFields::Clear sets FDataSet to null before it frees a field, so the list is not
// searched then.
TField::~TField() {
  if (FDataSet) {
    FDataSet->FFields->Remove(this);
    FDataSet = nullptr;
  }
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

TComponent* TField::GetParentComponent() const { return FDataSet; }

void TField::SetParentComponent(TComponent* Value) {
  auto* ds = dynamic_cast<TDataSet*>(Value);
  if (!ds) return;
  // A field being loaded has no name yet, and SetDataSet would raise for the empty name. It joins
  // the list unnamed here, and SetFieldName checks the name when it is read.
  if (InState(csLoading) && !FDataSet && FFieldName.empty()) {
    ds->CheckInactive();
    FDataSet = ds;
    ds->FFields->Add(this);
    return;
  }
  SetDataSet(ds);
}

void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Both datasets and the name are checked before anything changes, so an error leaves the field
  // in its old dataset. The name must be non-empty and not yet used in the new one.
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    Value->CheckInactive();
    Value->Fields()->CheckFieldName(FFieldName);
  }
  if (FDataSet) FDataSet->FFields->Remove(this);
  FDataSet = Value;
  if (Value) Value->FFields->Add(this);
}

// Joins without the checks of SetDataSet: the caller must pass a dataset, and the field must
// belong to none yet and have a name that is free there.
void TField::JoinDataSet(TDataSet* Value) {
  Value->CheckInactive();
  FDataSet = Value;
  Value->FFields->Add(this);
}

void TField::SetFieldName(const UnicodeString& Value) {
  // A change of case alone skips the check, since CheckFieldName would find this field itself
  // under its old name and report a duplicate.
  if (FDataSet && !AnsiSameText(Value, FFieldName)) FDataSet->Fields()->CheckFieldName(Value);
  FFieldName = Value;
  // Keeps the rule of SetDisplayLabel that an empty member means a label equal to the field name.
  if (FDisplayLabel == Value) FDisplayLabel.clear();
  if (FDataSet) FDataSet->FFields->Changed();
}

void TField::SetFieldKind(TFieldKind Value) {
  if (FFieldKind == Value) return;
  CheckInactive();
  // The calculated-fields area holds plain bytes: no BLOB, no variant.
  if ((Value == fkCalculated || Value == fkLookup) && (IsBlob() || DataType() == ftVariant))
    DatabaseErrorFmt(SInvalidCalcType, {DisplayName()});
  FFieldKind = Value;
}

// The base class accepts no size but 0. SetSize runs this before it stores the value, so a refused
// size changes nothing.
void TField::CheckTypeSize(int Value) const {
  if (Value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetSize(int Value) {
  CheckInactive();
  CheckTypeSize(Value);
  FSize = Value;
}

bool TField::IsIndexField() const { return FDataSet && FFieldKind == fkData && FDataSet->GetIsIndexField(this); }

// Calculated and lookup fields are refused, while fkInternalCalc counts as data here. The dataset
// has the last word.
bool TField::CanModify() const {
  if (FReadOnly || !FDataSet) return false;
  if (FFieldKind != fkData && FFieldKind != fkInternalCalc) return false;
  return FDataSet->CanModify();
}

void TField::SetDisplayLabel(const UnicodeString& Value) {
  FDisplayLabel = Value == FFieldName ? UnicodeString() : Value;
  if (FDataSet) FDataSet->DataEvent(deLayoutChange, 0);
}

// A stored width of 0 or less means the default, so setting 0 returns to it: a TDateTimeField then
// answers 18.
int TField::DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }

void TField::SetDisplayWidth(int Value) {
  FDisplayWidth = Value;
  if (FDataSet) FDataSet->DataEvent(deLayoutChange, 0);
}

void TField::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  if (FDataSet) FDataSet->DataEvent(deLayoutChange, 0);
}

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  CheckInactive();
  // A field cannot look up in its own dataset. The test comes before the old dataset is let go, so
  // an error keeps the previous setting.
  if (Value && Value == FDataSet) DatabaseErrorFmt(SLookupInfoError, {DisplayName()});
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = Value;
  UpdateIgnoresNotifications();
  // Asks to be told when the lookup dataset is freed; Notification then clears the pointer, which
  // would otherwise dangle.
  if (Value) Value->FreeNotification(this);
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == FLookupDataSet) {
    FLookupDataSet = nullptr;
    UpdateIgnoresNotifications();
  }
}

void TField::SetKeyFields(const UnicodeString& Value) {
  CheckInactive();
  SetRare(&TRare::KeyFields, Value);
}

void TField::SetLookupKeyFields(const UnicodeString& Value) {
  CheckInactive();
  SetRare(&TRare::LookupKeyFields, Value);
}

void TField::SetLookupResultField(const UnicodeString& Value) {
  CheckInactive();
  SetRare(&TRare::LookupResultField, Value);
}

// Checks the lookup settings by using them, and needs a field that is already in a dataset. The
// lookup dataset is opened before its names are searched, and the fields found are discarded,
// since the calls are made for their name checks.
void TField::BindLookup() {
  const TRare& r = Rare();
  if (!FLookupDataSet || r.KeyFields.empty() || r.LookupKeyFields.empty() || r.LookupResultField.empty())
    DatabaseErrorFmt(SLookupInfoError, {DisplayName()});
  std::vector<TField*> check;
  FDataSet->GetFieldList(check, r.KeyFields);
  FLookupDataSet->Open();
  FLookupDataSet->GetFieldList(check, r.LookupKeyFields);
  FLookupDataSet->FieldByName(r.LookupResultField);
}

// Takes the values of KeyFields in the current record, finds them among LookupKeyFields and stores
// the LookupResultField found there. With the lookup dataset missing or closed nothing is written,
// so the earlier value stays.
void TField::CalcLookupValue() {
  if (!FDataSet || !FLookupDataSet || !FLookupDataSet->Active()) return;
  const TRare& r = Rare();
  SetAsVariant(FLookupDataSet->Lookup(r.LookupKeyFields, FDataSet->FieldValues(r.KeyFields), r.LookupResultField));
}

// --- values ---

bool TField::IsNull() const { return !GetData(nullptr); }

// Without an override, reading as a variant raises, and so do the typed reads below that are built
// on it. AccessError does not come back, hence no return value.
Variant TField::AsVariant() const { AccessError(u"Variant"); }

void TField::SetAsVariant(const Variant&) { AccessError(u"Variant"); }

namespace {

// Null and unassigned variants both count as no value. The typed reads answer false or zero for
// them instead of asking the variant to convert.
bool IsClear(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

}  // namespace

bool TField::AsBoolean() const {
  Variant v = AsVariant();
  return !IsClear(v) && v.AsBoolean();
}

void TField::SetAsBoolean(bool Value) { SetAsVariant(Variant(Value)); }

int32_t TField::AsInteger() const {
  Variant v = AsVariant();
  return IsClear(v) ? 0 : v.AsInteger();
}

void TField::SetAsInteger(int32_t Value) { SetAsVariant(Variant(int(Value))); }

int64_t TField::AsLargeInt() const {
  Variant v = AsVariant();
  return IsClear(v) ? 0 : v.AsInt64();
}

// int64_t is long on some platforms and long long on others; the cast settles which Variant
// constructor is chosen.
void TField::SetAsLargeInt(int64_t Value) { SetAsVariant(Variant(static_cast<long long>(Value))); }

double TField::AsFloat() const {
  Variant v = AsVariant();
  return IsClear(v) ? 0 : v.AsDouble();
}

void TField::SetAsFloat(double Value) { SetAsVariant(Variant(Value)); }

Currency TField::AsCurrency() const {
  Variant v = AsVariant();
  return IsClear(v) ? Currency{} : v.AsCurrency();
}

void TField::SetAsCurrency(Currency Value) { SetAsVariant(Variant(Value)); }

TDateTime TField::AsDateTime() const {
  Variant v = AsVariant();
  return IsClear(v) ? 0 : v.AsDateTime();
}

void TField::SetAsDateTime(TDateTime Value) { SetAsVariant(Variant::FromDate(Value)); }

UnicodeString TField::AsString() const { return VarToStr(AsVariant()); }

void TField::SetAsString(const UnicodeString& Value) { SetAsVariant(Variant(Value)); }

AnsiString TField::AsAnsiString() const { return UnicodeToAnsi(AsString()); }

void TField::SetAsAnsiString(const AnsiString& Value) { SetAsString(AnsiToUnicode(Value)); }

// The bytes are those of the ANSI text, without a terminator: "ABC" gives 65, 66, 67.
TBytes TField::AsBytes() const {
  AnsiString a = AsAnsiString();
  return TBytes(a.begin(), a.end());
}

void TField::SetAsBytes(const TBytes& Value) {
  SetAsAnsiString(AnsiString(reinterpret_cast<const char*>(Value.data()), Value.size()));
}

// The dataset reads the field as if it were in the state dsOldValue, and NewValue does the same
// with dsNewValue. A field without a dataset answers Null.
Variant TField::OldValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)) : Null();
}

Variant TField::NewValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)) : Null();
}

void TField::GetText(UnicodeString& Text, bool) const { Text = AsString(); }

// An OnGetText handler replaces GetText altogether and starts from an empty text, so it must fill
// in the value itself. The false asks for the edit text; DisplayText passes true.
UnicodeString TField::Text() const {
  UnicodeString t;
  if (FRare && FRare->OnGetText) FRare->OnGetText(const_cast<TField*>(this), t, false);
  else GetText(t, false);
  return t;
}

// An OnSetText handler takes over the whole write: SetTextValue is not called, so the handler has
// to store the value.
void TField::SetText(const UnicodeString& Value) {
  if (FRare && FRare->OnSetText) FRare->OnSetText(this, Value);
  else SetTextValue(Value);
}

UnicodeString TField::DisplayText() const {
  UnicodeString t;
  if (FRare && FRare->OnGetText) FRare->OnGetText(const_cast<TField*>(this), t, true);
  else GetText(t, true);
  return t;
}

void TField::Assign(const TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  // The value travels as a variant, so the two fields may differ in type. A null source clears
  // this field, as a null Source pointer does.
  if (const auto* f = dynamic_cast<const TField*>(Source)) {
    if (f->IsNull()) Clear();
    else SetAsVariant(f->AsVariant());
    return;
  }
  TComponent::Assign(Source);
}

// The kind is tested first, so a field that is no BLOB raises EInvalidOperation even without a
// dataset; a BLOB field without one raises EDatabaseError. The caller owns the stream.
std::unique_ptr<TStream> TField::CreateBlobStream(TBlobStreamMode Mode) {
  if (!IsBlob()) throw EInvalidOperation(u"Field '" + DisplayName() + u"' is not a BLOB field");
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->CreateBlobStream(this, Mode);
}

// --- the native buffer ---

namespace {

// Cold, so a field read keeps a small frame.
[[noreturn, gnu::noinline, gnu::cold]] void DataSetMissing(const TField& Field) {
  DatabaseErrorFmt(SDataSetMissing, {Field.DisplayName()});
}

}  // namespace

// Answers false for null. A null Buffer asks just whether there is a value, which is how IsNull
// uses it.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
  if (!FDataSet) DataSetMissing(*this);
  auto* self = const_cast<TField*>(this);
  // While Validate runs, reads give the proposed value instead of the dataset's, so an OnValidate
  // handler that reads AsInteger sees what is about to be written.
  if (FValidating) {
    // The value being written, held in its native form.
    if (FValueBuffer && Buffer) {
      // A Variant can own a string or other data, so it is assigned; a byte copy would leave two
      // owners of the same data.
      if (FDataType == ftVariant) *static_cast<Variant*>(Buffer) = *static_cast<const Variant*>(FValueBuffer);
      else if (NativeFormat) std::memcpy(Buffer, FValueBuffer, size_t(DataSize()));
      else FDataSet->DataConvert(self, FValueBuffer, Buffer, false);
    }
    // A null FValueBuffer means that the proposed value is null.
    return FValueBuffer != nullptr;
  }
  return FDataSet->GetFieldData(self, Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (!FDataSet) DataSetMissing(*this);
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// Runs OnValidate with Buffer as the field's value for the time of the call. Buffer is in native
// form, or a Variant for ftVariant, and is borrowed, not copied. The handler refuses the value by
// raising.
void TField::Validate(const void* Buffer) {
  if (!FRare || !FRare->OnValidate) return;
  FValueBuffer = Buffer;
  FValidating = true;
  try {
    FRare->OnValidate(this);
  } catch (...) {
    // Reset before the exception goes on; otherwise later reads would still take their value from
    // a buffer that may be gone.
    FValidating = false;
    FValueBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValueBuffer = nullptr;
}

void TField::Change() {
  if (FRare) FRare->OnChange(this);
}

void TField::FocusControl() {
  if (!FDataSet || !FDataSet->Active()) return;
  // The event carries the address of this local pointer, the TField** that TDataLink::FocusControl
  // takes. It is valid during the call, so receivers must not keep it, but they can change what it
  // points to.
  TField* f = this;
  FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&f));
}

void TField::AccessError(UnicodeStringView TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

// --- TFields ---

QD4_IMPLEMENT_CLASS(TFields, TObject) { r.AddProperty(Published(u"Count", &TFields::Count, nullptr)); }

TFields::~TFields() { Clear(); }

TField* TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count()) TList::Error(u"List index out of bounds", Index);
  return FList[size_t(Index)];
}

TField* TFields::FindField(UnicodeStringView FieldName) const {
  // Names are unique ignoring case, so a field of exactly that name is the
  // one a search ignoring case finds; most lookups give the name as it is.
  const size_t size = FieldName.size();
  // First pass, exact match: names of another length are skipped without comparing characters.
  for (TField* f : FList) {
    const UnicodeString& name = f->FieldName();
    if (name.size() != size) continue;
    size_t i = 0;
    while (i < size && name[i] == FieldName[i]) ++i;
    // Reached with i equal to size when all characters agree. With an empty FieldName that holds
    // at once for a field that has no name, so such a field is found.
    if (i == size) return f;
  }
  // Texts of different lengths are never the same (AnsiSameText says so
  // too, after a call).
  for (TField* f : FList)
    if (f->FieldName().size() == FieldName.size() && AnsiSameText(f->FieldName(), FieldName)) return f;
  return nullptr;
}

void TFields::FieldNotFound(UnicodeStringView FieldName) const {
  DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
}

// Answers the first match in list order, or nullptr when no field has that number.
TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : int(it - FList.begin());
}

// Raises for an empty name and for one that a field of the list has, ignoring case. A listed
// field's own name counts as taken too, so callers must not pass it for the field itself.
void TFields::CheckFieldName(const UnicodeString& FieldName) const {
  if (FieldName.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  if (FindField(FieldName)) DatabaseErrorFmt(SDuplicateFieldName, {FieldName}, FDataSet);
}

void TFields::GetFieldNames(TStrings& List) const {
  List.BeginUpdate();
  List.Clear();
  for (TField* f : FList) List.Add(f->FieldName());
  List.EndUpdate();
}

// Frees the fields from the last to the first. Each is taken off the list and cut from its dataset
// beforehand, so its destructor does not call Remove on the list being emptied. The dataset hears
// of one change at the end, not one per field.
void TFields::Clear() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    f->FDataSet = nullptr;
    f->Free();
  }
  Changed();
}

namespace {

// Out of line: the growth of the list taken in line would cost every field
// that joins a list with room (a dataset's default fields at each open) the
// saving of all its registers.
[[gnu::noinline]] void GrowAndAppend(std::vector<TField*>& List, TField* Field) { List.push_back(Field); }

}  // namespace

// Appends without checking the name or setting the field's FDataSet; both are up to the caller. A
// full list, say 4 fields with room for 4, takes the out-of-line path.
void TFields::Add(TField* Field) {
  if (FList.size() == FList.capacity()) GrowAndAppend(FList, Field);
  else FList.push_back(Field);
  Changed();
}

// A field that is not in the list is ignored and raises no event. The field number goes back to 0,
// since it described a place in this dataset; FDataSet is left for the caller to change.
void TFields::Remove(TField* Field) {
  auto it = std::find(FList.begin(), FList.end(), Field);
  if (it == FList.end()) return;
  FList.erase(it);
  Field->FFieldNo = 0;
  Changed();
}

// Silent while the dataset is being destroyed, because clearing the list at that time would
// otherwise send events to an object half taken down.
void TFields::Changed() {
  if (FDataSet && !FDataSet->InState(csDestroying)) FDataSet->DataEvent(deFieldListChange, 0);
}

}  // namespace qd4
