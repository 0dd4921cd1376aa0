/*
 * Keeps a text column in a zero-filled native buffer and converts other kinds of value to and from
 * that text. Numbers, dates, Booleans and non-null variants are written through SetAsString, and
 * the numeric, date and Boolean readers start from AsString; both are virtual, so the wide field
 * inherits those conversions and replaces just the text and variant access. In the plain field the
 * Unicode accessors wrap the ANSI ones; in the wide field it is the other way round. The GUID
 * field keeps the ANSI storage and fixes the size.
 */
#include "platform/data/StringFields.h"

#include <cstring>
#include <vector>

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

using namespace dbconsts;

QD4_IMPLEMENT_CLASS(TStringField, TField) {
  r.AddProperty(Published(u"FixedChar", &TStringField::FixedChar, &TStringField::SetFixedChar));
}

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSize(20);
}

void TStringField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > dsMaxStringSize) DatabaseError(SInvalidFieldSize);
}

// The flag is recorded for any type, but the data type is switched just between ftString and
// ftFixedChar, so a wide or GUID field keeps its own type.
void TStringField::SetFixedChar(bool Value) {
  FFixedChar = Value;
  if (DataType() == ftString || DataType() == ftFixedChar) SetDataType(Value ? ftFixedChar : ftString);
}

void TStringField::SetFieldType(TFieldType Value) {
  if (Value == ftString || Value == ftFixedChar) SetFixedChar(Value == ftFixedChar);
}

bool TStringField::GetValue(AnsiString& Value) const {
  std::vector<char> buf(size_t(DataSize()), '\0');
  if (!GetNativeData(buf.data())) return false;
  // A text that fills all Size() bytes is bounded here, so a missing zero cannot run the read on.
  Value.assign(buf.data(), strnlen(buf.data(), size_t(Size())));
  return true;
}

AnsiString TStringField::AsAnsiString() const {
  AnsiString s;
  return GetValue(s) ? s : AnsiString();
}

void TStringField::SetAsAnsiString(const AnsiString& Value) {
  std::vector<char> buf(size_t(DataSize()), '\0');
  // The buffer has one byte more than is ever copied: with Size 20, a 25-byte text leaves 20 bytes
  // and a closing zero.
  std::memcpy(buf.data(), Value.data(), std::min(Value.size(), size_t(Size())));
  SetData(buf.data());
}

UnicodeString TStringField::AsString() const { return AnsiToUnicode(AsAnsiString()); }

void TStringField::SetAsString(const UnicodeString& Value) { SetAsAnsiString(UnicodeToAnsi(Value)); }

Variant TStringField::AsVariant() const {
  AnsiString s;
  // Testing GetValue here keeps null apart from an empty text, which AsAnsiString returns alike.
  if (!GetValue(s)) return Null();
  return Variant(AnsiToUnicode(s));
}

void TStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetAsString(VarToStr(Value));
}

// The first character alone decides: "Yes" and "true" give True, "1" and a null field give False.
bool TStringField::AsBoolean() const {
  UnicodeString s = AsString();
  return !s.empty() && (s[0] == u'T' || s[0] == u't' || s[0] == u'Y' || s[0] == u'y');
}

void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? u"T" : u"F"); }

// Null is tested first because AsString turns it into an empty text, which StrToInt rejects with
// an exception; the readers below do the same.
int32_t TStringField::AsInteger() const { return IsNull() ? 0 : StrToInt(AsString()); }

void TStringField::SetAsInteger(int32_t Value) { SetAsString(IntToStr(Value)); }

int64_t TStringField::AsLargeInt() const { return IsNull() ? 0 : StrToInt64(AsString()); }

void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(IntToStr(Value)); }

double TStringField::AsFloat() const { return IsNull() ? 0 : double(StrToFloat(AsString())); }

void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

Currency TStringField::AsCurrency() const { return IsNull() ? Currency{} : StrToCurr(AsString()); }

void TStringField::SetAsCurrency(Currency Value) { SetAsString(CurrToStr(Value)); }

TDateTime TStringField::AsDateTime() const { return IsNull() ? 0 : StrToDateTime(AsString()); }

void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }

// --- TWideStringField ---

QD4_IMPLEMENT_CLASS(TWideStringField, TStringField) {}

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

void TWideStringField::SetFieldType(TFieldType Value) {
  if (Value == ftWideString || Value == ftFixedWideChar) SetDataType(Value);
}

bool TWideStringField::GetValue(UnicodeString& Value) const {
  std::vector<char16_t> buf(size_t(Size()) + 1, u'\0');
  if (!GetNativeData(buf.data())) return false;
  size_t n = 0;
  while (n < size_t(Size()) && buf[n]) ++n;
  Value.assign(buf.data(), n);
  return true;
}

UnicodeString TWideStringField::AsString() const {
  UnicodeString s;
  return GetValue(s) ? s : UnicodeString();
}

void TWideStringField::SetAsString(const UnicodeString& Value) {
  std::vector<char16_t> buf(size_t(Size()) + 1, u'\0');
  // The limit is in characters and memcpy takes bytes, hence the doubling: with Size 20, a
  // 25-character text copies 40 bytes and the last two stay zero.
  std::memcpy(buf.data(), Value.data(), 2 * std::min(Value.size(), size_t(Size())));
  SetData(buf.data());
}

AnsiString TWideStringField::AsAnsiString() const { return UnicodeToAnsi(AsString()); }

void TWideStringField::SetAsAnsiString(const AnsiString& Value) { SetAsString(AnsiToUnicode(Value)); }

Variant TWideStringField::AsVariant() const {
  UnicodeString s;
  if (!GetValue(s)) return Null();
  return Variant(std::move(s));
}

// --- TGuidField ---

QD4_IMPLEMENT_CLASS(TGuidField, TStringField) {}

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  SetSize(38);
}

void TGuidField::CheckTypeSize(int Value) const {
  if (Value != 0 && Value != 38) DatabaseError(SInvalidFieldSize);
}

TGUID TGuidField::AsGuid() const {
  UnicodeString s = AsString();
  return s.empty() ? TGUID{} : StringToGUID(s);
}

void TGuidField::SetAsGuid(const TGUID& Value) { SetAsString(GUIDToString(Value)); }

}  // namespace qd4
