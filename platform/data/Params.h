// TParam and TParams: the parameters of a query or a stored procedure, and
// the parser that finds them in SQL text.
//
// A parameter has a name, a data type, a parameter type and a value (a
// Variant; a BLOB or memo value is held as its bytes, a wide memo as its
// text).  Setting a value through an As... setter also sets the data type;
// setting Value on a parameter of unknown type takes the type from the
// variant (VarTypeToDataType).  Bound tells that a value was given.
#pragma once

#include <vector>

#include "platform/classes/Collection.h"
#include "platform/classes/Streams.h"
#include "platform/data/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TDataSet;
class TField;
class TStrings;

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// The field type of a variant kind: Smallint and Byte -> ftSmallint; ShortInt,
// Word and Integer -> ftInteger; Currency -> ftBCD; LongWord, Single and
// Double -> ftFloat; Date -> ftDateTime; Boolean -> ftBoolean; String (ANSI)
// -> ftString; UnicodeString and OleStr -> ftWideString; Int64 and UInt64 ->
// ftLargeint; anything else ftUnknown.
TFieldType VarTypeToDataType(TVarType VarType);

class TParam : public TCollectionItem {
  QD4_DECLARE_CLASS(TParam, TCollectionItem)

 public:
  explicit TParam(TCollection* Collection = nullptr) : TCollectionItem(Collection) {}

  const UnicodeString& Name() const { return FName; }
  void SetName(const UnicodeString& Value) { FName = Value; }
  UnicodeString DisplayName() const override { return FName.empty() ? TCollectionItem::DisplayName() : FName; }
  TFieldType DataType() const { return FDataType; }
  // Only the type changes; the value stays as it is.
  void SetDataType(TFieldType Value) { FDataType = Value; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const { return FData.IsNull() || FData.IsEmpty(); }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  int NumericScale() const { return FNumericScale; }
  void SetNumericScale(int Value) { FNumericScale = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }

  // The value; Null when null.
  const Variant& Value() const { return FData; }
  void SetValue(const Variant& Value);

  // Typed access; a null parameter reads as 0, False or the empty text.
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  void SetAsSmallInt(int32_t Value);
  void SetAsWord(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime Value);
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime Value);
  UnicodeString AsString() const;
  void SetAsString(const UnicodeString& Value);
  UnicodeString AsWideString() const { return AsString(); }
  void SetAsWideString(const UnicodeString& Value);
  // ftMemo (single-byte text when sent), ftWideMemo, and BLOB bytes.
  UnicodeString AsMemo() const { return AsString(); }
  void SetAsMemo(const UnicodeString& Value);
  void SetAsWideMemo(const UnicodeString& Value);
  // The bytes of a BLOB value (or the ANSI bytes of any other value).
  TBytes AsBlob() const;
  void SetAsBlob(const TBytes& Value);
  void SetAsBlob(const AnsiString& Value);
  // The value in the ANSI code page.
  AnsiString AsAnsiString() const;
  UnicodeString Text() const { return AsString(); }
  // As Value: the type stays, or comes from the text when unknown.
  void SetText(const UnicodeString& Value) { SetValue(Variant(Value)); }

  // Makes the parameter null (keeping its type).
  void Clear();
  // Loads the BLOB value from a stream (all of it, from its beginning).
  void LoadFromStream(TStream& Stream, TFieldType BlobType);
  // The field's type, value and name.
  void AssignField(const TField& Field);
  void AssignFieldValue(const TField& Field, const Variant& Value);
  // Copies everything; other classes go to the inherited assignment.
  void Assign(const TPersistent* Source) override;
  // The value only (data type and bound included).
  void AssignValue(const TParam& Source);
  bool IsEqual(const TParam& Other) const;

 private:
  UnicodeString FName;
  Variant FData = Null();
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  bool FBound = false;
  int FPrecision = 0;
  int FNumericScale = 0;
  int FSize = 0;
};

class TParams : public TCollection {
  QD4_DECLARE_CLASS(TParams, TCollection)

 public:
  explicit TParams(TPersistent* Owner = nullptr) : TCollection(TParam::StaticClass(), Owner) {}

  TParam* Items(int Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }
  TParam* operator[](int Index) const { return Items(Index); }
  TParam* AddParameter() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType FldType, const UnicodeString& ParamName, TParamType ParamType);
  // The first parameter of that name (ignoring case), nullptr when none.
  TParam* FindParam(UnicodeStringView Value) const;
  // As FindParam; none raises "Parameter '%s' not found".
  TParam* ParamByName(UnicodeStringView Value) const;
  // The parameters named in ParamNames (";"-separated); unknown names raise.
  void GetParamList(std::vector<TParam*>& List, const UnicodeString& ParamNames) const;
  // Each parameter takes the value of Source's parameter of the same name.
  void AssignValues(const TParams& Source);
  bool IsEqual(const TParams& Other) const;
  // One parameter's value, or an array of several (names ";"-separated).
  Variant ParamValues(const UnicodeString& ParamName) const;
  void SetParamValues(const UnicodeString& ParamName, const Variant& Value);

  // Finds the parameters of SQL: ":" followed by a name, outside literals
  // quoted with ', " or `; the name runs to a blank, tab, ",", ";", ")" or a
  // line break and may itself be quoted (:"my name").  Each becomes "?" in the
  // text answered; "::" gives a literal ":".  With DoCreate the list is
  // cleared and one parameter is added per occurrence, in order.
  UnicodeString ParseSQL(const UnicodeString& SQL, bool DoCreate);

  void Assign(const TPersistent* Source) override;
};

}  // namespace qd4
