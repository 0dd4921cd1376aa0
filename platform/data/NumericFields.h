// The number fields: integers, floating values, currency and BCD.
//
// Integers: TIntegerField (ftInteger, 4 bytes) and its
// kinds TSmallintField (2), TShortintField (1), TWordField (2 unsigned),
// TByteField (1 unsigned), TAutoIncField (4), TLongWordField (4 unsigned),
// and TLargeintField (8).  Floating: TFloatField (ftFloat, a double),
// TCurrencyField (ftCurrency: a double shown as money), TSingleField (4
// bytes), TExtendedField (the 10-byte extended).  TBCDField (ftBCD: a TBcd
// buffer, a Currency value).
//
// Texts convert with the process format settings; a text that is no number
// raises "'%s' is not a valid integer value for field '%s'" (or floating
// point); an empty text makes the field null.  A value outside
// MinValue..MaxValue (when either is set) or outside the type's range
// raises "%g is not a valid value for field '%s'. The allowed range is %g to %g".
// DisplayFormat (display text) and EditFormat (edit text) are FormatFloat
// pictures.
#pragma once

#include "platform/data/Field.h"

namespace qd4 {

class TNumericField : public TField {
  QD4_DECLARE_CLASS(TNumericField, TField)

 public:
  explicit TNumericField(TComponent* AOwner = nullptr);

  const UnicodeString& DisplayFormat() const { return Rare().DisplayFormat; }
  void SetDisplayFormat(const UnicodeString& Value);
  const UnicodeString& EditFormat() const { return Rare().EditFormat; }
  void SetEditFormat(const UnicodeString& Value);

 protected:
  // The picture for the text asked for, empty when none.
  const UnicodeString& FormatFor(bool DisplayText) const;
  [[noreturn]] void RangeError(double Value, double Min, double Max) const;
};

// The members every integer field class declares; the values cross as
// 64-bit numbers and are range-checked against the type and Min/MaxValue.
#define QD4_INTEGER_FIELD_MEMBERS                                     \
 public:                                                              \
  int DataSize() const override;                                      \
  /* 0 and 0 mean the type's own range. */                            \
  int64_t MinValue() const { return FMinValue; }                      \
  void SetMinValue(int64_t Value) { FMinValue = Value; }              \
  int64_t MaxValue() const { return FMaxValue; }                      \
  void SetMaxValue(int64_t Value) { FMaxValue = Value; }              \
  Variant AsVariant() const override;                                 \
  void SetAsVariant(const Variant& Value) override;                   \
  int32_t AsInteger() const override;                                 \
  void SetAsInteger(int32_t Value) override;                          \
  int64_t AsLargeInt() const override;                                \
  void SetAsLargeInt(int64_t Value) override;                         \
  double AsFloat() const override;                                    \
  void SetAsFloat(double Value) override;                             \
  UnicodeString AsString() const override;                            \
  void SetAsString(const UnicodeString& Value) override;              \
                                                                      \
 protected:                                                           \
  /* The value widened to 64 bits; false for null. */                 \
  bool GetValue(int64_t& Value) const;                                \
  /* Range-checks and stores Value. */                                \
  void PutValue(int64_t Value);                                       \
  void GetText(UnicodeString& Text, bool DisplayText) const override; \
                                                                      \
 private:                                                             \
  int64_t FMinValue = 0;                                              \
  int64_t FMaxValue = 0;

// ftInteger and, by DataType, the narrower kinds below (ftSmallint,
// ftShortint, ftWord, ftByte, ftAutoInc).
class TIntegerField : public TNumericField {
  QD4_DECLARE_CLASS(TIntegerField, TNumericField)
  QD4_INTEGER_FIELD_MEMBERS

 public:
  explicit TIntegerField(TComponent* AOwner = nullptr);
};

#define QD4_INTEGER_KIND(Name, Parent)           \
  class Name : public Parent {                   \
    QD4_DECLARE_CLASS(Name, Parent)              \
                                                 \
   public:                                       \
    explicit Name(TComponent* AOwner = nullptr); \
  };
QD4_INTEGER_KIND(TSmallintField, TIntegerField)
QD4_INTEGER_KIND(TShortintField, TIntegerField)
QD4_INTEGER_KIND(TWordField, TIntegerField)
QD4_INTEGER_KIND(TByteField, TIntegerField)
QD4_INTEGER_KIND(TAutoIncField, TIntegerField)
#undef QD4_INTEGER_KIND

// ftLargeint, 8 bytes; AsInteger of a value beyond 32 bits raises ERangeError.
class TLargeintField : public TNumericField {
  QD4_DECLARE_CLASS(TLargeintField, TNumericField)
  QD4_INTEGER_FIELD_MEMBERS

 public:
  explicit TLargeintField(TComponent* AOwner = nullptr);
};

// ftLongWord, 4 bytes unsigned.
class TLongWordField : public TNumericField {
  QD4_DECLARE_CLASS(TLongWordField, TNumericField)
  QD4_INTEGER_FIELD_MEMBERS

 public:
  explicit TLongWordField(TComponent* AOwner = nullptr);
};
#undef QD4_INTEGER_FIELD_MEMBERS

class TFloatField : public TNumericField {
  QD4_DECLARE_CLASS(TFloatField, TNumericField)

 public:
  explicit TFloatField(TComponent* AOwner = nullptr);

  int DataSize() const override;
  // Shown as money (the currency format) when true.
  bool IsCurrency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  // Significant digits of the general format (2..19; 15 by default).
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override { SetAsFloat(Value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override { SetAsFloat(double(Value)); }
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;

 protected:
  bool GetValue(double& Value) const;
  void GetText(UnicodeString& Text, bool DisplayText) const override;

 private:
  bool FCurrency = false;
  int FPrecision = 15;
  double FMinValue = 0;
  double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
  QD4_DECLARE_CLASS(TCurrencyField, TFloatField)

 public:
  explicit TCurrencyField(TComponent* AOwner = nullptr);
};

class TSingleField : public TFloatField {
  QD4_DECLARE_CLASS(TSingleField, TFloatField)

 public:
  explicit TSingleField(TComponent* AOwner = nullptr);
};

class TExtendedField : public TFloatField {
  QD4_DECLARE_CLASS(TExtendedField, TFloatField)

 public:
  explicit TExtendedField(TComponent* AOwner = nullptr);
};

class TBCDField : public TNumericField {
  QD4_DECLARE_CLASS(TBCDField, TNumericField)

 public:
  explicit TBCDField(TComponent* AOwner = nullptr);

  int DataSize() const override;
  bool IsCurrency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  // Total digits (0 means the type's 32).
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  // 0 and 0 mean no range check.
  Currency MinValue() const { return FMinValue; }
  void SetMinValue(Currency Value) { FMinValue = Value; }
  Currency MaxValue() const { return FMaxValue; }
  void SetMaxValue(Currency Value) { FMaxValue = Value; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;

 protected:
  // Size is the number of decimals (0..32; 4 by default).
  void CheckTypeSize(int Value) const override;
  bool GetValue(Currency& Value) const;
  void GetText(UnicodeString& Text, bool DisplayText) const override;

 private:
  bool FCurrency = false;
  int FPrecision = 0;
  Currency FMinValue;
  Currency FMaxValue;
};

}  // namespace qd4
