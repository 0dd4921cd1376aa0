// The fixed and variable byte fields: TBytesField (ftBytes, Size bytes) and
// TVarBytesField (ftVarBytes, a 16-bit length then up to Size bytes).  Their
// value is a variant array of bytes; a byte string (AnsiString) or a text
// (through the ANSI code page) is accepted when writing.  A value longer
// than Size keeps its first Size bytes.
#pragma once

#include "platform/data/Field.h"

namespace qd4 {

class TBinaryField : public TField {
  QD4_DECLARE_CLASS(TBinaryField, TField)

 public:
  explicit TBinaryField(TComponent* AOwner = nullptr);

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;
  AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& Value) override;
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& Value) override;

 protected:
  void CheckTypeSize(int Value) const override;
  virtual bool GetValue(TBytes& Value) const;
  virtual void PutValue(const uint8_t* Data, size_t Length);
};

class TBytesField : public TBinaryField {
  QD4_DECLARE_CLASS(TBytesField, TBinaryField)

 public:
  explicit TBytesField(TComponent* AOwner = nullptr);
  int DataSize() const override { return Size(); }
};

class TVarBytesField : public TBinaryField {
  QD4_DECLARE_CLASS(TVarBytesField, TBinaryField)

 public:
  explicit TVarBytesField(TComponent* AOwner = nullptr);
  int DataSize() const override { return Size() + 2; }

 protected:
  void CheckTypeSize(int Value) const override;
  bool GetValue(TBytes& Value) const override;
  void PutValue(const uint8_t* Data, size_t Length) override;
};

// A variant array of bytes holding Data.
Variant BytesToVariant(const uint8_t* Data, size_t Length);
// The bytes of a byte array, a byte string, or another value's text in the
// ANSI code page.
TBytes VariantToBytes(const Variant& Value);

}  // namespace qd4
