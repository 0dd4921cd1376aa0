/*
 * Converts between a dataset's native date and time buffers and TDateTime values, variants and
 * text. Reads go through the virtual GetValue, which answers false for null, and writes of dates,
 * variants and text end in the virtual SetAsDateTime. TSQLTimeStampField overrides these two, so
 * the inherited conversions work on its stamps as well.
 */
#include "platform/data/DateTimeFields.h"

#include "platform/classes/Published.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TDateTimeField, TField) {
  r.AddProperty(Published(u"DisplayFormat", &TDateTimeField::DisplayFormat, &TDateTimeField::SetDisplayFormat));
}

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

// TField::GetData copies this many bytes while a value is being validated, so the sizes must match
// the native buffers.
int TDateTimeField::DataSize() const {
  switch (DataType()) {
    case ftDate:
    case ftTime: return 4;
    case ftTimeStamp: return int(sizeof(TSQLTimeStamp));
    default: return 8;
  }
}

// The false asks for a converted TDateTime instead of the native bytes. Value stays untouched when
// the field is null.
bool TDateTimeField::GetValue(TDateTime& Value) const {
  TDateTime d = 0;
  if (!GetData(&d, false)) return false;
  Value = d;
  return true;
}

TDateTime TDateTimeField::AsDateTime() const {
  TDateTime d;
  return GetValue(d) ? d : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) { SetData(&Value, false); }

Variant TDateTimeField::AsVariant() const {
  TDateTime d;
  if (!GetValue(d)) return Null();
  return Variant::FromDate(d);
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetAsDateTime(VarToDateTime(Value));
}

UnicodeString TDateTimeField::AsString() const {
  UnicodeString t;
  GetText(t, false);
  return t;
}

void TDateTimeField::SetAsString(const UnicodeString& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(Value)); break;
    case ftTime: SetAsDateTime(StrToTime(Value)); break;
    default: SetAsDateTime(StrToDateTime(Value));
  }
}

void TDateTimeField::GetText(UnicodeString& Text, bool DisplayText) const {
  TDateTime d;
  if (!GetValue(d)) {
    Text.clear();
    return;
  }
  UnicodeString fmt;
  // DisplayFormat shapes the display text alone; the edit text keeps the process formats.
  if (DisplayText && !DisplayFormat().empty()) fmt = DisplayFormat();
  else if (DataType() == ftDate) fmt = FormatSettings().ShortDateFormat;
  else if (DataType() == ftTime) fmt = FormatSettings().LongTimeFormat;
  // A date-time or time stamp without a display format arrives here with fmt empty.
  Text = fmt.empty() ? DateTimeToStr(d) : FormatDateTime(fmt, d);
}

QD4_IMPLEMENT_CLASS(TDateField, TDateTimeField) {}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }

QD4_IMPLEMENT_CLASS(TTimeField, TDateTimeField) {}

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

QD4_IMPLEMENT_CLASS(TSQLTimeStampField, TDateTimeField) {}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTimeStamp); }

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  TSQLTimeStamp t;
  return GetData(&t) ? t : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  // Checked before SetData, so a stamp that does not encode leaves the field's value as it was.
  if (!IsValidSQLTimeStamp(Value)) throw EConvertError(u"Invalid argument to date encode");
  SetData(&Value);
}

void TSQLTimeStampField::SetAsDateTime(TDateTime Value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(Value)); }

bool TSQLTimeStampField::GetValue(TDateTime& Value) const {
  TSQLTimeStamp t;
  if (!GetData(&t)) return false;
  Value = SQLTimeStampToDateTime(t);
  return true;
}

}  // namespace qd4
