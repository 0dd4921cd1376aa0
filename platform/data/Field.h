// TField, one column of a dataset's current record, and TFields, the list of
// a dataset's fields.
//
// A field holds no value of its own: it reads and writes through its
// dataset (GetData / SetData -> TDataSet::GetFieldData / SetFieldData), in
// the native buffer form of its type, DataSize() bytes (FieldBuffers.h for
// the dates, time stamps and BCD; ANSI text of Size+1 bytes, UTF-16 of
// 2(Size+1) bytes; 16-bit Booleans).  Every typed read zero-fills its buffer
// first, so a dataset that writes fewer bytes than DataSize (a 1-byte engine
// value into a 2-byte word field) gives the right number; a dataset must
// never write more than DataSize bytes.
//
// The typed accessors (AsInteger, AsString, ...) are virtual; the base forms
// go through AsVariant / SetAsVariant, which each field class overrides with
// the conversions of its type through the process format settings.  A null
// field reads as 0, False or the empty text.  Texts that do not convert raise
// EDatabaseError ("'%s' is not a valid integer value for field '%s'", ...).
//
// Fields are components: the dataset's owner (persistent fields) or the
// dataset itself (default fields) owns them; a dataset frees the fields in
// its list when it is freed, and a field leaves its dataset when freed.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Alignment.h"
#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Streamable.h"
#include "platform/classes/Streams.h"
#include "platform/data/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TDataSet;
class TField;
class TStrings;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Provider flags, a set in the platform's bit order.
using TProviderFlags = uint8_t;
inline constexpr TProviderFlags pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8;

using TFieldNotifyEvent = TEvent<void(TField* Sender)>;
using TFieldGetTextEvent = TEvent<void(TField* Sender, UnicodeString& Text, bool DisplayText)>;
using TFieldSetTextEvent = TEvent<void(TField* Sender, const UnicodeString& Text)>;

// The type name of a field type as messages give it ("String", "Integer", ...).
UnicodeString FieldTypeName(TFieldType t);

class TField : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TField, TComponent)

 public:
  explicit TField(TComponent* AOwner = nullptr);
  ~TField() override;

  // --- form streams: a persistent field is written inside its dataset ---
  bool HasParent() const override { return FDataSet != nullptr; }
  TComponent* GetParentComponent() const override;
  // A field read inside a dataset joins it before its name is read (the
  // name is checked when it is set).
  void SetParentComponent(TComponent* Value) override;

  // --- identity and layout ---
  TDataSet* DataSet() const { return FDataSet; }
  // Joins Value's field list (leaving the current one); both datasets must
  // be inactive ("Cannot perform this operation on an open dataset"), and
  // the name must be free in Value's list.
  void SetDataSet(TDataSet* Value);
  const UnicodeString& FieldName() const { return FFieldName; }
  void SetFieldName(const UnicodeString& Value);
  virtual TFieldType DataType() const { return FDataType; }
  // 1-based position of the field's definition; -1 for calculated and lookup
  // fields, 0 while unbound.
  int FieldNo() const { return FFieldNo; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // Characters of a text, bytes of a binary field, decimals of a BCD field;
  // 0 for the fixed-size types.  Changing it needs an inactive dataset.
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Bytes of the native buffer.
  virtual int DataSize() const { return 0; }
  // Offset of a calculated field in the calculated-fields area (its not-null
  // byte), or the BLOB field's number among the BLOB fields.
  int Offset() const { return FOffset; }
  bool IsBlob() const { return IsBlobFieldType(DataType()); }
  // The BLOB kinds: ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  // ftDBaseOle, ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo.
  static bool IsBlobFieldType(TFieldType t) {
    return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob || t == ftWideMemo;
  }
  bool IsIndexField() const;
  bool CanModify() const;

  // --- presentation ---
  const UnicodeString& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const UnicodeString& Value);
  UnicodeString DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value) { FAlignment = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TProviderFlags ProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }
  const UnicodeString& Origin() const { return Rare().Origin; }
  void SetOrigin(const UnicodeString& Value) { SetRare(&TRare::Origin, Value); }
  const UnicodeString& DefaultExpression() const { return Rare().DefaultExpression; }
  void SetDefaultExpression(const UnicodeString& Value) { SetRare(&TRare::DefaultExpression, Value); }
  const UnicodeString& EditMask() const { return Rare().EditMask; }
  void SetEditMask(const UnicodeString& Value) { SetRare(&TRare::EditMask, Value); }

  // --- lookup fields: KeyFields of this dataset matched against
  // LookupKeyFields of LookupDataSet give LookupResultField ---
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const UnicodeString& KeyFields() const { return Rare().KeyFields; }
  void SetKeyFields(const UnicodeString& Value);
  const UnicodeString& LookupKeyFields() const { return Rare().LookupKeyFields; }
  void SetLookupKeyFields(const UnicodeString& Value);
  const UnicodeString& LookupResultField() const { return Rare().LookupResultField; }
  void SetLookupResultField(const UnicodeString& Value);
  // The lookup's value for the current record, stored into this field
  // (called by the dataset while it computes calculated fields).
  void CalcLookupValue();

  // --- values ---
  virtual bool IsNull() const;
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& Value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t Value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency Value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);
  virtual UnicodeString AsString() const;
  virtual void SetAsString(const UnicodeString& Value);
  virtual UnicodeString AsWideString() const { return AsString(); }
  virtual void SetAsWideString(const UnicodeString& Value) { SetAsString(Value); }
  // The value in the process ANSI code page (the raw bytes of text and BLOB fields).
  virtual AnsiString AsAnsiString() const;
  virtual void SetAsAnsiString(const AnsiString& Value);
  virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& Value);
  // Makes the field null.
  virtual void Clear() { SetData(nullptr); }
  // The value before the current edit (the dataset's old-value state); Null
  // for calculated and lookup fields.
  Variant OldValue() const;
  Variant NewValue() const;

  // The text for editing (OnGetText with DisplayText false, else GetText).
  UnicodeString Text() const;
  // OnSetText, else SetText.
  void SetText(const UnicodeString& Value);
  // The text shown in controls (OnGetText with DisplayText true, else GetText).
  UnicodeString DisplayText() const;

  // Source's value, or null for a null (or absent) source; another class
  // than TField goes to the inherited assignment.
  void Assign(const TPersistent* Source) override;
  void Assign(const TField& Source) { Assign(static_cast<const TPersistent*>(&Source)); }

  // A stream over the content of a BLOB field (TDataSet::CreateBlobStream);
  // other fields raise EInvalidOperation.
  virtual std::unique_ptr<TStream> CreateBlobStream(TBlobStreamMode Mode);

  // --- the native buffer ---
  // Reads the value into Buffer (DataSize bytes; nil only tests for a
  // value); false for null.  While OnValidate runs, the value being written.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  // Writes Buffer (nil: null) through the dataset.  No dataset:
  // "Field '%s' has no dataset".
  void SetData(const void* Buffer, bool NativeFormat = true);
  // GetData(Buffer) in the native form with the dataset's read inline (the
  // field classes' typed reads); defined in DataSet.h, which its callers include.
  inline bool GetNativeData(void* Buffer) const;
  // Runs OnValidate with Buffer as the field's value.
  virtual void Validate(const void* Buffer);
  // Called by the dataset after a change of the value.
  virtual void Change();
  void FocusControl();
  // Releases what a BLOB field cached for an edit.
  virtual void FreeBuffers() {}

  // --- events ---
  const TFieldNotifyEvent& OnChange() const { return Rare().OnChange; }
  void SetOnChange(TFieldNotifyEvent Event) { SetRare(&TRare::OnChange, std::move(Event)); }
  const TFieldNotifyEvent& OnValidate() const { return Rare().OnValidate; }
  void SetOnValidate(TFieldNotifyEvent Event) { SetRare(&TRare::OnValidate, std::move(Event)); }
  const TFieldGetTextEvent& OnGetText() const { return Rare().OnGetText; }
  void SetOnGetText(TFieldGetTextEvent Event) { SetRare(&TRare::OnGetText, std::move(Event)); }
  const TFieldSetTextEvent& OnSetText() const { return Rare().OnSetText; }
  void SetOnSetText(TFieldSetTextEvent Event) { SetRare(&TRare::OnSetText, std::move(Event)); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Takes one of the types the class stands for (a definition's type, set
  // when the field is made from it); other types are ignored.
  virtual void SetFieldType(TFieldType) {}

  // Raises EDatabaseError "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(UnicodeStringView TypeName) const;

  // Field storage comes from the cache of freed blocks (BlockCache.h): a
  // dataset's default fields are made at each open and freed at each close.
  static void* operator new(size_t Size);
  static void operator delete(void* Block, size_t Size) noexcept;

 protected:
  // Field classes fix their type in their constructor.
  void SetDataType(TFieldType Value) { FDataType = Value; }
  // Raises "Invalid field size" for a size the type cannot have.
  virtual void CheckTypeSize(int Value) const;
  // The value as text; DisplayText asks for the display form (formats).
  virtual void GetText(UnicodeString& Text, bool DisplayText) const;
  virtual void SetTextValue(const UnicodeString& Value) { SetAsString(Value); }
  // Called when the dataset binds (true) or unbinds its fields. Inline, so
  // a dataset binding fields that keep it calls nothing for a data field.
  virtual void Bind(bool Binding) {
    if (Binding && FFieldKind == fkLookup) BindLookup();
  }
  bool Validating() const { return FValidating; }
  // The dataset must be inactive to change the layout.
  void CheckInactive() const;
  // A lookup field checks its keys and opens its lookup dataset.
  void BindLookup();
  // The default display width in characters.
  virtual int DefaultDisplayWidth() const { return 10; }

  // What a default field never has, made when first set: a dataset makes
  // and frees its default fields at every open and close.
  struct TRare {
    UnicodeString Origin;
    UnicodeString DefaultExpression;
    UnicodeString EditMask;
    UnicodeString KeyFields;
    UnicodeString LookupKeyFields;
    UnicodeString LookupResultField;
    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;
    UnicodeString DisplayFormat;  // of the numeric and date-time fields
    UnicodeString EditFormat;     // of the numeric fields
  };
  static const TRare& NoRare();
  const TRare& Rare() const { return FRare ? *FRare : NoRare(); }
  template <class M, class V>
  void SetRare(M TRare::*Member, V&& Value) {
    if (!FRare) {
      if constexpr (std::is_same_v<M, UnicodeString>) {
        if (Value.empty()) return;
      } else if (!Value) {
        return;
      }
      FRare = std::make_unique<TRare>();
    }
    (*FRare).*Member = std::forward<V>(Value);
  }

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;
  // A field of a class that does not override Notification hears of other
  // components only while it has a lookup dataset to forget.
  void UpdateIgnoresNotifications() { SetIgnoresNotifications(FPlainNotification && !FLookupDataSet); }
  // SetDataSet for a field without dataset whose name Value's list is known
  // not to hold.
  void JoinDataSet(TDataSet* Value);
  bool FPlainNotification = false;

  TDataSet* FDataSet = nullptr;
  UnicodeString FFieldName;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  int FSize = 0;
  int FOffset = 0;
  int FFieldNo = 0;
  int FDisplayWidth = 0;
  UnicodeString FDisplayLabel;
  TAlignment FAlignment = taLeftJustify;
  bool FVisible = true;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FValidating = false;
  TProviderFlags FProviderFlags = pfInWhere | pfInUpdate;
  const void* FValueBuffer = nullptr;
  TDataSet* FLookupDataSet = nullptr;
  std::unique_ptr<TRare> FRare;  // once made, kept to the end (handlers may hold references)
};

// The fields of a dataset, in order.  It frees its fields when it is cleared
// or freed.
class TFields : public TObject {
  QD4_DECLARE_CLASS(TFields, TObject)

 public:
  explicit TFields(TDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}
  ~TFields() override;

  TDataSet* DataSet() const { return FDataSet; }
  int Count() const { return static_cast<int>(FList.size()); }
  // An index outside raises EListError "List index out of bounds (%d)".
  TField* Fields(int Index) const;
  TField* operator[](int Index) const { return Fields(Index); }
  // The field of that name, ignoring case; nullptr when none.
  TField* FindField(UnicodeStringView FieldName) const;
  // As FindField; none raises "Field '%s' not found" (with the dataset's name).
  TField* FieldByName(UnicodeStringView FieldName) const {
    if (TField* f = FindField(FieldName)) return f;
    FieldNotFound(FieldName);
  }
  // The data field with that FieldNo; nullptr when none.
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField* Field) const;
  // Raises for an empty name ("Field name missing") or one already in the
  // list ("Duplicate field name '%s'").
  void CheckFieldName(const UnicodeString& FieldName) const;
  void GetFieldNames(TStrings& List) const;
  // Frees every field.
  void Clear();

  std::vector<TField*>::const_iterator begin() const { return FList.begin(); }
  std::vector<TField*>::const_iterator end() const { return FList.end(); }

 private:
  [[noreturn]] void FieldNotFound(UnicodeStringView FieldName) const;
  friend class TField;
  friend class TDataSet;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Changed();

  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

}  // namespace qd4
