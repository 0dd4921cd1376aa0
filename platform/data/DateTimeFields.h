// The date and time fields TDateTimeField (ftDateTime, 8 bytes), TDateField
// (ftDate, 4), TTimeField (ftTime, 4) and TSQLTimeStampField (ftTimeStamp, a
// 16-byte TSQLTimeStamp), over native buffers (FieldBuffers.h) that
// TDataSet::DataConvert turns into TDateTime values.  Texts use the
// process format settings: the short date for dates, the long time for times,
// both (the time left out at midnight) for date-times, or DisplayFormat for
// the display text; a text that is no date raises EConvertError.
#pragma once

#include "platform/data/Field.h"
#include "platform/data/FieldBuffers.h"

namespace qd4 {

class TDateTimeField : public TField {
  QD4_DECLARE_CLASS(TDateTimeField, TField)

 public:
  explicit TDateTimeField(TComponent* AOwner = nullptr);

  int DataSize() const override;
  const UnicodeString& DisplayFormat() const { return Rare().DisplayFormat; }
  void SetDisplayFormat(const UnicodeString& Value) { SetRare(&TRare::DisplayFormat, Value); }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;

 protected:
  virtual bool GetValue(TDateTime& Value) const;
  void GetText(UnicodeString& Text, bool DisplayText) const override;
  int DefaultDisplayWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
  QD4_DECLARE_CLASS(TDateField, TDateTimeField)

 public:
  explicit TDateField(TComponent* AOwner = nullptr);
};

class TTimeField : public TDateTimeField {
  QD4_DECLARE_CLASS(TTimeField, TDateTimeField)

 public:
  explicit TTimeField(TComponent* AOwner = nullptr);
};

class TSQLTimeStampField : public TDateTimeField {
  QD4_DECLARE_CLASS(TSQLTimeStampField, TDateTimeField)

 public:
  explicit TSQLTimeStampField(TComponent* AOwner = nullptr);

  // All zeros when null.  Writing a stamp that does not encode raises
  // EConvertError.
  TSQLTimeStamp AsSQLTimeStamp() const;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
  void SetAsDateTime(TDateTime Value) override;

 protected:
  bool GetValue(TDateTime& Value) const override;
};

}  // namespace qd4
