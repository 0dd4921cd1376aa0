// TABSVariant: the engine's nullable value of one base field type.
//
// The bytes are held exactly as in a record buffer (texts zero-terminated),
// so moving a value between a record and a TABSVariant is a byte copy.  A
// value owns its bytes (a block of engine memory) or links to bytes owned by
// someone else (a field inside a record buffer), which it never frees or
// resizes.
//
// Typed writes: a value of type bftUnknown takes the setter's type; a typed
// value converts into its own type; an empty text leaves the value null.
// Typed reads convert from the value's type; reading a null value raises
// ValueIsNullReadFixed "Value is Null" except for texts, which read as the empty text.
// Conversion failures are CannotCastFromToConvertValue / CannotCastFromToRefuse (ABSConverts.h).
//
// Stored form (SaveToStream / LoadFromStream), little-endian:
//   0 1 data type ordinal   1 1 null flag (0 not null, written 255 for null)
//   when not null: 2 4 data size (int32)   6 size data bytes
#pragma once

#include <cstdint>

#include "db/core/ABSTypes.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TStream;

class TABSVariant {
 public:
  explicit TABSVariant(TABSBaseFieldType DataType = bftUnknown);
  TABSVariant(const TABSVariant&) = delete;
  TABSVariant& operator=(const TABSVariant&) = delete;
  ~TABSVariant();

  TABSBaseFieldType DataType() const { return FDataType; }
  // Null value: drops a held buffer and takes the type.  Non-null value: casts,
  // and on failure becomes a null of the new type without reporting it.
  void SetDataType(TABSBaseFieldType Value);
  int32_t DataSize() const { return FDataSize; }
  const uint8_t* pData() const { return FPData; }
  bool IsDataLinked() const { return FIsDataLinked; }
  bool IsNull() const { return FIsNull || !FPData; }

  // Frees owned data and leaves a null of DataType.
  void Clear(TABSBaseFieldType DataType = bftUnknown);
  // Sets the null flag only; type and data stay (the argument is not used).
  void SetNull(TABSBaseFieldType DataType = bftUnknown);
  // Takes Source's type, size and null state; its data copied (CopyDataFlag)
  // or linked (Source must then outlive the link).
  void Assign(const TABSVariant& Source, bool CopyDataFlag = true);
  // Size raw bytes as a non-null value of DataType, copied or linked.
  void SetData(const void* Buffer, int32_t Size, TABSBaseFieldType DataType, bool CopyDataFlag);
  // Writes the bytes to Buffer; MaxSize -1 is unlimited, a smaller MaxSize
  // than the data raises BufferSizeExceeded.  False (nothing copied) for a null value and
  // for the empty text.
  bool CopyDataToAddress(void* Buffer, int32_t MaxSize = -1) const;
  // Converts in place; a null only changes type; a bftClob becomes a
  // bftVarchar in place.  A failed conversion leaves the value unchanged.
  void Cast(TABSBaseFieldType NewDataType);

  bool IsNumericDataType() const { return IsNumericFieldType(FDataType); }
  bool IsStringDataType() const { return IsStringFieldType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringFieldType(FDataType); }
  bool IsBlobDataType() const { return IsBLOBFieldType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeFieldType(FDataType); }
  // Characters of a text value; -1 for a null or a value that is not a text.
  int32_t StrLen() const;
  // A wide text that narrows without loss becomes a bftVarchar.
  void TryToReduceWideStringToAnsiString();

  // This value (left) against Value.  Without TrueFalseNullLogic a null sorts
  // before every value and two nulls are equal.  PartialKey compares only as
  // many characters as Value has.
  TABSCompareResult Compare(const TABSVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                            bool PartialKey) const;

  // Arithmetic in place in the common type of both operands (NotNumericArgumentAdd to DivisionError,
  // CannotCastFromToRefuse for types that do not combine).  Add with a null right operand
  // nulls a non-text value and keeps a text; a null text takes a copy of the
  // right operand.  Sub, Mul, Division with a null operand give null.
  void InvertValue();
  void Add(const TABSVariant& Value);
  void Sub(const TABSVariant& Value);
  void Mul(const TABSVariant& Value);
  void Division(const TABSVariant& Value);

  void SaveToStream(TStream& Stream) const;
  // A stored non-null entry of size 0 loads as a value without data.  A
  // type out of range is CannotReadValueType; a size past the stream's end, a text
  // without its terminator or a fixed-size value cut short is CannotReadValueData.
  void LoadFromStream(TStream& Stream);

  // Typed accessors.
  int8_t AsShortint() const;
  void SetAsShortint(int8_t v);
  int16_t AsSmallint() const;
  void SetAsSmallint(int16_t v);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t v);
  int64_t AsInt64() const;
  void SetAsInt64(int64_t v);
  uint8_t AsByte() const;
  void SetAsByte(uint8_t v);
  uint16_t AsWord() const;
  void SetAsWord(uint16_t v);
  uint32_t AsCardinal() const;
  void SetAsCardinal(uint32_t v);
  uint32_t AsLongWord() const { return AsCardinal(); }
  void SetAsLongWord(uint32_t v) { SetAsCardinal(v); }
  float AsSingle() const;
  void SetAsSingle(float v);
  double AsDouble() const;
  void SetAsDouble(double v);
  Extended AsExtended() const;
  void SetAsExtended(Extended v);
  AnsiString AsAnsiString() const;
  void SetAsAnsiString(AnsiStringView v);
  UnicodeString AsWideString() const;
  void SetAsWideString(UnicodeStringView v);
  int32_t AsZEVDate() const;
  void SetAsZEVDate(int32_t v);
  int32_t AsZEVTime() const;
  void SetAsZEVTime(int32_t v);
  TABSDateTime AsZEVDateTime() const;
  void SetAsZEVDateTime(const TABSDateTime& v);
  TDateTime AsTDate() const;
  void SetAsTDate(TDateTime v);
  TDateTime AsTTime() const;
  void SetAsTTime(TDateTime v);
  TDateTime AsTDateTime() const;
  void SetAsTDateTime(TDateTime v);
  bool AsBoolean() const;
  void SetAsBoolean(bool v);
  bool AsLogical() const { return AsBoolean(); }
  void SetAsLogical(bool v) { SetAsBoolean(v); }
  double AsCurrency() const;
  void SetAsCurrency(double v);
  // Null for a null value; by kind otherwise.  Writing Empty or Null sets the
  // null flag; a kind the engine has no type for raises UnsupportedVariantTypeSetAsVariant (reading a type
  // without a variant kind raises UnsupportedVariantTypeAsVariant).
  Variant AsVariant() const;
  void SetAsVariant(const Variant& v);

 private:
  void WriteFixed(TABSBaseFieldType T, const void* Bytes, int32_t Size);
  void ReadFixed(TABSBaseFieldType T, void* Out, int32_t Size) const;
  void WriteText(TABSBaseFieldType T, const void* Chars, size_t Length);
  template <class V>
  V Read(TABSBaseFieldType T) const {
    V v{};
    ReadFixed(T, &v, int32_t(sizeof v));
    return v;
  }
  void Arithmetic(const TABSVariant& Value, char16_t Op);

  // Whether a value of Size bytes goes into the block this one owns: one
  // that fits, with at most a small spare (a large block is not kept for
  // small values).
  bool Reuses(int32_t Size) const {
    const int32_t room = FRoom > FDataSize ? FRoom : FDataSize;
    return FPData && !FIsDataLinked && (Size == FDataSize || (Size > 0 && Size <= room && room - Size <= 256));
  }

  TABSBaseFieldType FDataType = bftUnknown;
  int32_t FDataSize = 0;
  // The owned block's size when it is larger than the value (0 otherwise:
  // the block is FDataSize bytes).
  int32_t FRoom = 0;
  uint8_t* FPData = nullptr;
  bool FIsDataLinked = false;
  bool FIsNull = true;
};

}  // namespace qd4
