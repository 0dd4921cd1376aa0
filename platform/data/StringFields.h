// The text fields: TStringField (ftString, ftFixedChar: ANSI text of the
// process code page, Size+1 bytes with its terminating zero), TWideStringField
// (ftWideString, ftFixedWideChar: UTF-16, 2(Size+1) bytes) and TGuidField
// (ftGuid: the 38-character braced text).  Writing a longer text keeps its
// first Size characters.  Reading a number, date or Boolean converts the text
// through the process format settings; a null field reads as 0.
#pragma once

#include "platform/data/Field.h"
#include "platform/rtl/Guid.h"

namespace qd4 {

// The longest text a string field holds.
inline constexpr int dsMaxStringSize = 8192;

class TStringField : public TField {
  QD4_DECLARE_CLASS(TStringField, TField)

 public:
  explicit TStringField(TComponent* AOwner = nullptr);

  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool Value);
  void SetFieldType(TFieldType Value) override;

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;
  AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& Value) override;

 protected:
  void CheckTypeSize(int Value) const override;
  int DefaultDisplayWidth() const override { return Size(); }
  // The text; false for null.
  bool GetValue(AnsiString& Value) const;

 private:
  bool FFixedChar = false;
};

class TWideStringField : public TStringField {
  QD4_DECLARE_CLASS(TWideStringField, TStringField)

 public:
  explicit TWideStringField(TComponent* AOwner = nullptr);

  int DataSize() const override { return 2 * (Size() + 1); }
  void SetFieldType(TFieldType Value) override;

  Variant AsVariant() const override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;
  AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& Value) override;

 protected:
  bool GetValue(UnicodeString& Value) const;
};

class TGuidField : public TStringField {
  QD4_DECLARE_CLASS(TGuidField, TStringField)

 public:
  explicit TGuidField(TComponent* AOwner = nullptr);

  void SetFieldType(TFieldType) override {}
  // The value as a GUID; an empty field reads as the empty GUID, a text
  // that is no GUID raises EConvertError.
  TGUID AsGuid() const;
  void SetAsGuid(const TGUID& Value);

 protected:
  void CheckTypeSize(int Value) const override;
};

}  // namespace qd4
