/*
 * Converts the values of number fields between the record's bytes and integers, floats, Currency,
 * Variants and text. In each family a GetValue reads the buffer and returns false for null, and
 * one range-checked writer (PutValue, TFloatField::SetAsFloat or TBCDField::SetAsCurrency) stores,
 * so the other value setters convert and end there unless they clear the field. The getters turn
 * null into zero, a null Variant or empty text. The integer classes share their bodies through a
 * macro, and the DataType set in the constructor picks byte size, signedness and range.
 */
#include "platform/data/NumericFields.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

using namespace dbconsts;

namespace {

// Both bounds are inclusive, and 64 bits wide so that the unsigned 32-bit maximum fits beside the
// signed ranges.
struct TRange {
  int64_t Min, Max;
};

// Types without a case of their own, ftInteger and ftAutoInc among them, get the signed 32-bit
// range. A new integer type has to be entered here, in IntegerDataSize and in IsSignedType alike,
// since PutValue checks by this range and GetValue reads by the other two.
TRange TypeRange(TFieldType t) {
  switch (t) {
    case ftSmallint: return {INT16_MIN, INT16_MAX};
    case ftShortint: return {INT8_MIN, INT8_MAX};
    case ftWord: return {0, UINT16_MAX};
    case ftByte: return {0, UINT8_MAX};
    case ftLongWord: return {0, UINT32_MAX};
    case ftLargeint: return {INT64_MIN, INT64_MAX};
    default: return {INT32_MIN, INT32_MAX};
  }
}

int IntegerDataSize(TFieldType t) {
  switch (t) {
    case ftSmallint:
    case ftWord: return 2;
    case ftShortint:
    case ftByte: return 1;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// Tells GetValue whether to extend the sign; a type not named here counts as signed.
bool IsSignedType(TFieldType t) { return t != ftWord && t != ftByte && t != ftLongWord; }

// Raises instead of cutting off the upper bits: 3000000000 is above 2147483647, so reading it as a
// 32-bit integer is an error, not a negative number.
int32_t CheckedInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw ERangeError(u"Range check error");
  return int32_t(v);
}

}  // namespace

// --- TNumericField ---

QD4_IMPLEMENT_CLASS(TNumericField, TField) {
  r.AddProperty(Published(u"DisplayFormat", &TNumericField::DisplayFormat, &TNumericField::SetDisplayFormat));
  r.AddProperty(Published(u"EditFormat", &TNumericField::EditFormat, &TNumericField::SetEditFormat));
}

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

void TNumericField::SetDisplayFormat(const UnicodeString& Value) { SetRare(&TRare::DisplayFormat, Value); }

void TNumericField::SetEditFormat(const UnicodeString& Value) { SetRare(&TRare::EditFormat, Value); }

// The fallback goes one way: edit text without an EditFormat uses DisplayFormat, but display text
// never uses EditFormat. With DisplayFormat "0.00" and no EditFormat both texts show two decimals.
const UnicodeString& TNumericField::FormatFor(bool DisplayText) const {
  const TRare& r = Rare();
  return DisplayText || r.EditFormat.empty() ? r.DisplayFormat : r.EditFormat;
}

// Integer fields pass their numbers as doubles too, so beyond 2^53 the message may show rounded
// figures; their comparison was already made on the exact 64-bit values.
void TNumericField::RangeError(double Value, double Min, double Max) const {
  DatabaseErrorFmt(SFieldRangeError, {Value, DisplayName(), Min, Max});
}

// --- the integer fields ---

#define QD4_INTEGER_FIELD_IMPL(Class)                                                                   \
  int Class::DataSize() const { return IntegerDataSize(DataType()); }                                   \
  bool Class::GetValue(int64_t& Value) const {                                                          \
    uint8_t buf[8] = {};                                                                                \
    if (!GetNativeData(buf)) return false;                                                              \
    const int n = DataSize();                                                                           \
    uint64_t u = 0;                                                                                     \
    std::memcpy(&u, buf, size_t(n));                                                                    \
    if (IsSignedType(DataType()) && n < 8 && (u >> (8 * n - 1)) & 1) u |= ~uint64_t(0) << (8 * n);      \
    Value = int64_t(u);                                                                                 \
    return true;                                                                                        \
  }                                                                                                     \
  void Class::PutValue(int64_t Value) {                                                                 \
    TRange r = FMinValue != 0 || FMaxValue != 0 ? TRange{FMinValue, FMaxValue} : TypeRange(DataType()); \
    if (Value < r.Min || Value > r.Max) RangeError(double(Value), double(r.Min), double(r.Max));        \
    uint8_t buf[8];                                                                                     \
    const uint64_t u = uint64_t(Value);                                                                 \
    std::memcpy(buf, &u, 8);                                                                            \
    SetData(buf);                                                                                       \
  }                                                                                                     \
  Variant Class::AsVariant() const {                                                                    \
    int64_t v;                                                                                          \
    if (!GetValue(v)) return Null();                                                                    \
    if (DataType() == ftLargeint) return Variant(static_cast<long long>(v));                            \
    if (DataType() == ftLongWord) return Variant(unsigned(v));                                          \
    return Variant(int(v));                                                                             \
  }                                                                                                     \
  void Class::SetAsVariant(const Variant& Value) {                                                      \
    if (Value.IsNull() || Value.IsEmpty()) Clear();                                                     \
    else PutValue(Value.AsInt64());                                                                     \
  }                                                                                                     \
  int32_t Class::AsInteger() const {                                                                    \
    int64_t v;                                                                                          \
    return GetValue(v) ? CheckedInt32(v) : 0;                                                           \
  }                                                                                                     \
  void Class::SetAsInteger(int32_t Value) { PutValue(Value); }                                          \
  int64_t Class::AsLargeInt() const {                                                                   \
    int64_t v;                                                                                          \
    return GetValue(v) ? v : 0;                                                                         \
  }                                                                                                     \
  void Class::SetAsLargeInt(int64_t Value) { PutValue(Value); }                                         \
  double Class::AsFloat() const { return double(AsLargeInt()); }                                        \
  void Class::SetAsFloat(double Value) { PutValue(Round(Value)); }                                      \
  UnicodeString Class::AsString() const {                                                               \
    int64_t v;                                                                                          \
    return GetValue(v) ? IntToStr(v) : UnicodeString();                                                 \
  }                                                                                                     \
  void Class::SetAsString(const UnicodeString& Value) {                                                 \
    if (Value.empty()) {                                                                                \
      Clear();                                                                                          \
      return;                                                                                           \
    }                                                                                                   \
    int64_t v;                                                                                          \
    if (!TryStrToInt64(Value, v)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});       \
    PutValue(v);                                                                                        \
  }                                                                                                     \
  void Class::GetText(UnicodeString& Text, bool DisplayText) const {                                    \
    int64_t v;                                                                                          \
    if (!GetValue(v)) {                                                                                 \
      Text.clear();                                                                                     \
      return;                                                                                           \
    }                                                                                                   \
    const UnicodeString& fmt = FormatFor(DisplayText);                                                  \
    Text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, Extended(v));                                   \
  }

// The two bounds work as a pair: as soon as one is non-zero, PutValue applies both. MinValue 0
// with MaxValue 100 therefore refuses -1, while setting MinValue to 5 alone leaves MaxValue at 0
// and no value passes.
#define QD4_INTEGER_FIELD_PUBLISH(Class)                                        \
  r.AddProperty(Published(u"MinValue", &Class::MinValue, &Class::SetMinValue)); \
  r.AddProperty(Published(u"MaxValue", &Class::MaxValue, &Class::SetMaxValue));

// The brace after the publish macro closes the registration body; the constructor's definition
// starts right behind it on the same line.
QD4_IMPLEMENT_CLASS(TIntegerField, TNumericField){
    QD4_INTEGER_FIELD_PUBLISH(TIntegerField)} TIntegerField::TIntegerField(TComponent* AOwner)
    : TNumericField(AOwner) {
  // The narrower kinds run this constructor first and then set their own type, so their later call
  // is the one that counts.
  SetDataType(ftInteger);
}
// GetValue copies DataSize bytes into the low end of a zeroed 64-bit word, which relies on
// little-endian order, and then fills the upper bits if the type is signed and its top bit is set.
// The ftSmallint bytes FE FF give 0xFFFE; bit 15 is set, so bits 16 to 63 are filled and the
// result is -2. The same bytes in an ftWord field stay 65534. PutValue relies on the same byte
// order, because SetData gets the low bytes first.
QD4_INTEGER_FIELD_IMPL(TIntegerField)

QD4_IMPLEMENT_CLASS(TLargeintField, TNumericField){
    QD4_INTEGER_FIELD_PUBLISH(TLargeintField)} TLargeintField::TLargeintField(TComponent* AOwner)
    : TNumericField(AOwner) {
  SetDataType(ftLargeint);
}
// With 8 bytes the word is already complete, and the n < 8 test in GetValue keeps the sign fill
// from shifting by 64 bits, which C++ leaves undefined.
QD4_INTEGER_FIELD_IMPL(TLargeintField)

QD4_IMPLEMENT_CLASS(TLongWordField, TNumericField){
    QD4_INTEGER_FIELD_PUBLISH(TLongWordField)} TLongWordField::TLongWordField(TComponent* AOwner)
    : TNumericField(AOwner) {
  SetDataType(ftLongWord);
}
// No sign fill happens for this type, so the bytes FF FF FF FF read as 4294967295. AsLargeInt and
// AsVariant (as unsigned) return that number, whereas AsInteger raises ERangeError for it.
QD4_INTEGER_FIELD_IMPL(TLongWordField)

#undef QD4_INTEGER_FIELD_IMPL
#undef QD4_INTEGER_FIELD_PUBLISH

#define QD4_INTEGER_KIND_IMPL(Name, Type)     \
  QD4_IMPLEMENT_CLASS(Name, TIntegerField) {} \
  Name::Name(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(Type); }
QD4_INTEGER_KIND_IMPL(TSmallintField, ftSmallint)
QD4_INTEGER_KIND_IMPL(TShortintField, ftShortint)
QD4_INTEGER_KIND_IMPL(TWordField, ftWord)
QD4_INTEGER_KIND_IMPL(TByteField, ftByte)
QD4_INTEGER_KIND_IMPL(TAutoIncField, ftAutoInc)
#undef QD4_INTEGER_KIND_IMPL

// --- TFloatField ---

QD4_IMPLEMENT_CLASS(TFloatField, TNumericField) {
  r.AddProperty(Published(u"Currency", &TFloatField::IsCurrency, &TFloatField::SetCurrency));
  r.AddProperty(Published(u"Precision", &TFloatField::Precision, &TFloatField::SetPrecision));
  r.AddProperty(Published(u"MinValue", &TFloatField::MinValue, &TFloatField::SetMinValue));
  r.AddProperty(Published(u"MaxValue", &TFloatField::MaxValue, &TFloatField::SetMaxValue));
}

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

int TFloatField::DataSize() const {
  switch (DataType()) {
    case ftSingle: return 4;
    // The 80-bit extended value itself, without the padding a compiler may add to long double in
    // memory.
    case ftExtended: return 10;
    default: return 8;
  }
}

// The upper limit follows the current data type, so the type must be set first. A request for 18
// digits is cut to 7 for ftSingle and to 15 for ftFloat, and a request for 1 is raised to 2.
void TFloatField::SetPrecision(int Value) {
  const int max = DataType() == ftExtended ? 18 : DataType() == ftSingle ? 7 : 15;
  FPrecision = std::clamp(Value, 2, max);
}

// Widens the stored value to double according to the data type. For null it returns false and
// leaves Value unset, so callers must test the result before using it.
bool TFloatField::GetValue(double& Value) const {
  uint8_t buf[16] = {};
  if (!GetNativeData(buf)) return false;
  switch (DataType()) {
    case ftSingle: {
      float f;
      std::memcpy(&f, buf, 4);
      Value = f;
      break;
    }
    case ftExtended: {
      // Starts at zero because only 10 bytes are copied over it. This needs a long double whose
      // value lies in its first 10 bytes, as with the x86 extended format.
      long double e = 0;
      std::memcpy(&e, buf, 10);
      // Narrowing to double drops the digits beyond its 53-bit mantissa, so an extended field is
      // read with double precision.
      Value = double(e);
      break;
    }
    default: std::memcpy(&Value, buf, 8);
  }
  return true;
}

// The one place where a float field's value is written; integers, Currency, Variants and texts all
// arrive here, so the bounds hold for each of them.
void TFloatField::SetAsFloat(double Value) {
  // Two zero bounds mean no check; one non-zero bound brings both into force.
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(Value, FMinValue, FMaxValue);
  uint8_t buf[16] = {};
  switch (DataType()) {
    case ftSingle: {
      // A finite value too large for a float, such as 1e39, is refused here since the cast below
      // could not represent it. Infinities and NaN have float counterparts and go through this
      // test.
      if (std::isfinite(Value) && std::fabs(Value) > FLT_MAX) RangeError(Value, -FLT_MAX, FLT_MAX);
      const float f = float(Value);
      std::memcpy(buf, &f, 4);
      break;
    }
    case ftExtended: {
      const long double e = Value;
      std::memcpy(buf, &e, 10);
      break;
    }
    default: std::memcpy(buf, &Value, 8);
  }
  SetData(buf);
}

double TFloatField::AsFloat() const {
  double v;
  return GetValue(v) ? v : 0;
}

Variant TFloatField::AsVariant() const {
  double v;
  if (!GetValue(v)) return Null();
  // A single goes out as a float Variant, so the receiver sees the stored precision and not a
  // widened double.
  return DataType() == ftSingle ? Variant(float(v)) : Variant(v);
}

void TFloatField::SetAsVariant(const Variant& Value) {
  // An unassigned Variant makes the field null just like a null one, instead of being converted to
  // a number.
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetAsFloat(Value.AsDouble());
}

// Rounds to 64 bits first and checks afterwards, so 3e9 raises ERangeError instead of wrapping
// around.
int32_t TFloatField::AsInteger() const { return CheckedInt32(AsLargeInt()); }

int64_t TFloatField::AsLargeInt() const {
  double v;
  return GetValue(v) ? Round(v) : 0;
}

Currency TFloatField::AsCurrency() const {
  double v;
  return GetValue(v) ? FloatToCurr(v) : Currency{};
}

// Takes the way through double and SetAsFloat, since the buffer of this field family holds
// floating values even for ftCurrency.
void TFloatField::SetAsCurrency(Currency Value) { SetAsFloat(double(CurrToFloat(Value))); }

UnicodeString TFloatField::AsString() const {
  double v;
  if (!GetValue(v)) return {};
  // Seven digits hide the noise of widening: 0.1 stored as a float is about 0.100000001490116 as a
  // double, and is given as 0.1.
  return DataType() == ftSingle ? FloatToStrF(v, ffGeneral, 7, 0) : FloatToStr(v);
}

void TFloatField::SetAsString(const UnicodeString& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double v;
  // A text that does not parse raises before anything is stored, so the field keeps its earlier
  // value.
  if (!TryStrToFloat(Value, v)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsFloat(v);
}

// The picture from FormatFor wins over the currency flag, and the general format with FPrecision
// digits is the last choice.
void TFloatField::GetText(UnicodeString& Text, bool DisplayText) const {
  double v;
  if (!GetValue(v)) {
    Text.clear();
    return;
  }
  const UnicodeString& fmt = FormatFor(DisplayText);
  if (!fmt.empty()) {
    Text = FormatFloat(fmt, v);
  } else if (FCurrency) {
    // Edit text uses the fixed form, which has no currency symbol or thousand separators. The
    // number of decimals comes from the process format settings, not from the field.
    Text = FloatToStrF(v, DisplayText ? ffCurrency : ffFixed, FPrecision, FormatSettings().CurrencyDecimals);
  } else {
    Text = FloatToStrF(v, ffGeneral, FPrecision, 0);
  }
}

QD4_IMPLEMENT_CLASS(TCurrencyField, TFloatField) {}

// The value remains an 8-byte double and is stored and checked like any float; only the texts from
// GetText change through the currency flag.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

QD4_IMPLEMENT_CLASS(TSingleField, TFloatField) {}

TSingleField::TSingleField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftSingle);
  // Lowers the inherited default of 15 digits, which is more than a float can hold.
  SetPrecision(7);
}

QD4_IMPLEMENT_CLASS(TExtendedField, TFloatField) {}

TExtendedField::TExtendedField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftExtended);
  // Must follow SetDataType: under the base class's ftFloat the clamp would cut 18 to 15.
  SetPrecision(18);
}

// --- TBCDField ---

QD4_IMPLEMENT_CLASS(TBCDField, TNumericField) {
  r.AddProperty(Published(u"Currency", &TBCDField::IsCurrency, &TBCDField::SetCurrency));
  r.AddProperty(Published(u"Precision", &TBCDField::Precision, &TBCDField::SetPrecision));
  r.AddProperty(Published(u"MinValue", &TBCDField::MinValue, &TBCDField::SetMinValue));
  r.AddProperty(Published(u"MaxValue", &TBCDField::MaxValue, &TBCDField::SetMaxValue));
}

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  // Four decimals, as many as a Currency keeps.
  SetSize(4);
}

// The size of the native TBcd buffer. The methods below do not handle that layout themselves; they
// exchange Currency values with GetData and SetData.
int TBCDField::DataSize() const { return 34; }

void TBCDField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > 32) DatabaseError(SInvalidFieldSize);
}

void TBCDField::SetPrecision(int Value) { FPrecision = std::clamp(Value, 0, 32); }

bool TBCDField::GetValue(Currency& Value) const {
  Currency c;
  // The false argument asks for the converted value instead of the native bytes, which matters
  // because c is a Currency and much smaller than DataSize. Reading into a local keeps the
  // caller's Value unchanged for null.
  if (!GetData(&c, false)) return false;
  Value = c;
  return true;
}

void TBCDField::SetAsCurrency(Currency Value) {
  // The comparison is made on Currency values and so is exact; the conversion to double serves
  // only the message. As in the float fields, two zero bounds switch the check off.
  if ((FMinValue.Value != 0 || FMaxValue.Value != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(double(CurrToFloat(Value)), double(CurrToFloat(FMinValue)), double(CurrToFloat(FMaxValue)));
  // Hands over a Currency, not a TBcd, hence the same false as in GetValue.
  SetData(&Value, false);
}

Currency TBCDField::AsCurrency() const {
  Currency c;
  return GetValue(c) ? c : Currency{};
}

Variant TBCDField::AsVariant() const {
  Currency c;
  if (!GetValue(c)) return Null();
  return Variant(c);
}

void TBCDField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetAsCurrency(Value.AsCurrency());
}

// Null comes out as 0, because AsCurrency already replaces it with a zero Currency.
int64_t TBCDField::AsLargeInt() const { return Round(CurrToFloat(AsCurrency())); }

void TBCDField::SetAsLargeInt(int64_t Value) { SetAsCurrency(FloatToCurr(Extended(Value))); }

int32_t TBCDField::AsInteger() const { return CheckedInt32(AsLargeInt()); }

// Builds the scaled integer directly, without a detour through floating point. The widening comes
// before the multiplication: with Currency's scale of 10000, 300000 becomes 3000000000, which no
// longer fits in 32 bits.
void TBCDField::SetAsInteger(int32_t Value) { SetAsCurrency(Currency{int64_t(Value) * Currency::CurrencyScale}); }

double TBCDField::AsFloat() const { return double(CurrToFloat(AsCurrency())); }

// A Currency has four decimals, so finer fractions of Value are lost before the range check and
// the store.
void TBCDField::SetAsFloat(double Value) { SetAsCurrency(FloatToCurr(Value)); }

UnicodeString TBCDField::AsString() const {
  Currency c;
  // Null gives an empty text and zero gives "0", so the two can be told apart here but not through
  // AsFloat or AsInteger.
  return GetValue(c) ? CurrToStr(c) : UnicodeString();
}

void TBCDField::SetAsString(const UnicodeString& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Currency c;
  // Raises before SetAsCurrency is reached, so a bad text leaves the field as it was.
  if (!TryStrToCurr(Value, c)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsCurrency(c);
}

// Follows the same order of choice as TFloatField::GetText: picture, currency flag, general
// format. Without a picture the Currency is formatted directly and never passes through a floating
// value.
void TBCDField::GetText(UnicodeString& Text, bool DisplayText) const {
  Currency c;
  if (!GetValue(c)) {
    Text.clear();
    return;
  }
  const UnicodeString& fmt = FormatFor(DisplayText);
  if (!fmt.empty()) Text = FormatFloat(fmt, CurrToFloat(c));
  else if (FCurrency) Text = CurrToStrF(c, DisplayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  else Text = CurrToStrF(c, ffGeneral, 0);
}

}  // namespace qd4
