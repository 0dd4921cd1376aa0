// TBooleanField (ftBoolean): a 16-bit value, 0 false, any other value true
// (true is written as -1).  Its texts are DisplayValues, "true text;false
// text" ("True;False" by default); a text is read by a case-insensitive
// prefix of either ("'%s' is not a valid boolean value for field '%s'").
#pragma once

#include "platform/data/Field.h"

namespace qd4 {

class TBooleanField : public TField {
  QD4_DECLARE_CLASS(TBooleanField, TField)

 public:
  explicit TBooleanField(TComponent* AOwner = nullptr);

  int DataSize() const override { return 2; }
  const UnicodeString& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const UnicodeString& Value);

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;

 protected:
  bool GetValue(bool& Value) const;
  int DefaultDisplayWidth() const override;

 private:
  UnicodeString FDisplayValues;
  UnicodeString FTrueText;
  UnicodeString FFalseText;
};

}  // namespace qd4
