// TFieldDef and TFieldDefs: the description of a dataset's columns (name,
// type, size, precision, required) from which its default fields are made.
#pragma once

#include "platform/data/DefCollection.h"
#include "platform/data/FieldType.h"

namespace qd4 {

class TField;
class TComponent;

// Field attributes, a set in the platform's bit order.
using TFieldAttributes = uint8_t;
inline constexpr TFieldAttributes faHiddenCol = 1, faReadonly = 2, faRequired = 4, faLink = 8, faUnNamed = 16,
                                  faFixed = 32;

class TFieldDef : public TNamedItem {
  QD4_DECLARE_CLASS(TFieldDef, TNamedItem)

 public:
  explicit TFieldDef(TCollection* Collection = nullptr) : TNamedItem(Collection) {}

  TFieldType DataType() const { return FDataType; }
  // Also sets the type's default size (20 for texts and variable bytes, 16
  // for bytes, 4 for BCD decimals, 38 for GUIDs, 0 otherwise).
  void SetDataType(TFieldType Value);
  int Size() const { return FSize; }
  void SetSize(int Value);
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value) { FInternalCalcField = Value; }
  // 1-based: the given number, else the position in the collection.
  int FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }
  // FieldNo of a definition known to stand at Index, without looking it up.
  int FieldNoAt(int Index) const { return FFieldNo > 0 ? FFieldNo : Index + 1; }
  void SetFieldNo(int Value) { FFieldNo = Value; }

  // The field class of the type; nullptr for a type without one.
  TClass FieldClass() const;
  // A new field of FieldClass, owned by Owner, named after the definition
  // and joined to the collection's dataset.  A type without a field class
  // raises "Field '%s' is of an unknown type".
  TField* CreateField(TComponent* Owner);

  void Assign(const TPersistent* Source) override;

 private:
  friend class TDataSet;
  // DataSet: the collection's dataset (nil when none).  NameFree: its field
  // list is known not to hold the name (its default fields, made one for
  // each definition into an empty list).
  TField* CreateField(TComponent* Owner, TDataSet* DataSet, bool NameFree);

  TFieldType FDataType = ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  bool FInternalCalcField = false;
  int FFieldNo = 0;
};

class TFieldDefs : public TDefCollection {
  QD4_DECLARE_CLASS(TFieldDefs, TDefCollection)

 public:
  explicit TFieldDefs(TDataSet* ADataSet = nullptr);

  TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  TFieldDef* operator[](int Index) const { return Items(Index); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(Add()); }
  // A definition at the end.  An empty name raises "Field name missing", a
  // name already there "Duplicate field name '%s'".
  TFieldDef* Add(const UnicodeString& Name, TFieldType DataType, int Size = 0, bool Required = false);
  using TCollection::Add;
  // The definition of that name; none raises "Field '%s' not found".
  TFieldDef* Find(UnicodeStringView Name) const;
  // Brings the definitions up to date from the dataset (TDataSet::InitFieldDefs).
  void Update();
};

}  // namespace qd4
