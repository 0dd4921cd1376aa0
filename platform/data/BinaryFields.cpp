/*
 * Implements the binary field classes and their conversions between bytes, strings and variants.
 * The accessors reduce a value to bytes and pass it through GetValue and PutValue, which copy the
 * field's buffer with GetData and SetData. TBinaryField treats the buffer as one fixed block,
 * while TVarBytesField keeps a two-byte length in front of the data.
 */
#include "platform/data/BinaryFields.h"

#include <cstring>

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

using namespace dbconsts;

// The upper bound is Length - 1, so no bytes gives the bounds 0 to -1, an empty array.
Variant BytesToVariant(const uint8_t* Data, size_t Length) {
  Variant v = VarArrayCreate({0, int32_t(Length) - 1}, varByte);
  TVarArray* a = v.MutableArray();
  for (size_t i = 0; i < Length; ++i) a->PutAt(i, Variant(Data[i]));
  return v;
}

// Array elements are cut to 8 bits, so 256 becomes 0. A varString keeps its bytes as they are;
// other values become text and then go through the ANSI code page.
TBytes VariantToBytes(const Variant& Value) {
  if (const TVarArray* a = Value.Array()) {
    TBytes r;
    r.reserve(a->ElementCount());
    for (const Variant& e : a->Items()) r.push_back(uint8_t(e.AsInteger()));
    return r;
  }
  AnsiString s = Value.VarType() == varString ? Value.AsAnsiString() : UnicodeToAnsi(Value.AsString());
  return TBytes(s.begin(), s.end());
}

QD4_IMPLEMENT_CLASS(TBinaryField, TField) {}

TBinaryField::TBinaryField(TComponent* AOwner) : TField(AOwner) {}

void TBinaryField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > 65535) DatabaseError(SInvalidFieldSize);
}

// Returns false for a null field and leaves Value as it was.
bool TBinaryField::GetValue(TBytes& Value) const {
  TBytes buf(size_t(DataSize()), 0);
  if (!GetData(buf.data())) return false;
  Value = std::move(buf);
  return true;
}

// Fits the value to the block: with a DataSize() of 4, two bytes are followed by two zeros, and of
// six bytes the last two are dropped.
void TBinaryField::PutValue(const uint8_t* Data, size_t Length) {
  TBytes buf(size_t(DataSize()), 0);
  if (Length) std::memcpy(buf.data(), Data, std::min(Length, buf.size()));
  SetData(buf.data());
}

Variant TBinaryField::AsVariant() const {
  TBytes b;
  if (!GetValue(b)) return Null();
  return BytesToVariant(b.data(), b.size());
}

void TBinaryField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    Clear();
    return;
  }
  TBytes b = VariantToBytes(Value);
  PutValue(b.data(), b.size());
}

// A null field gives an empty result here; AsVariant returns Null instead.
TBytes TBinaryField::AsBytes() const {
  TBytes b;
  return GetValue(b) ? b : TBytes();
}

void TBinaryField::SetAsBytes(const TBytes& Value) { PutValue(Value.data(), Value.size()); }

AnsiString TBinaryField::AsAnsiString() const {
  TBytes b = AsBytes();
  return AnsiString(reinterpret_cast<const char*>(b.data()), b.size());
}

void TBinaryField::SetAsAnsiString(const AnsiString& Value) {
  PutValue(reinterpret_cast<const uint8_t*>(Value.data()), Value.size());
}

UnicodeString TBinaryField::AsString() const { return AnsiToUnicode(AsAnsiString()); }

void TBinaryField::SetAsString(const UnicodeString& Value) { SetAsAnsiString(UnicodeToAnsi(Value)); }

QD4_IMPLEMENT_CLASS(TBytesField, TBinaryField) {}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftBytes);
  SetSize(16);
}

QD4_IMPLEMENT_CLASS(TVarBytesField, TBinaryField) {}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

// The limit is 65535 less the two length bytes.
void TVarBytesField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > 65533) DatabaseError(SInvalidFieldSize);
}

bool TVarBytesField::GetValue(TBytes& Value) const {
  TBytes buf(size_t(DataSize()), 0);
  if (!GetData(buf.data())) return false;
  uint16_t n;
  std::memcpy(&n, buf.data(), 2);
  // A length beyond the field's size (a damaged buffer) is cut to the size.
  n = uint16_t(std::min<int>(n, Size()));
  // With a Size() of 16 and a stored length of 40, n is 16 and bytes 2 to 17 are copied.
  // DataSize() must cover Size() + 2.
  Value.assign(buf.begin() + 2, buf.begin() + 2 + n);
  return true;
}

void TVarBytesField::PutValue(const uint8_t* Data, size_t Length) {
  TBytes buf(size_t(DataSize()), 0);
  // Longer data is cut to Size(). The length is stored, so a shorter value reads back without the
  // zero padding.
  const uint16_t n = uint16_t(std::min(Length, size_t(Size())));
  std::memcpy(buf.data(), &n, 2);
  if (n) std::memcpy(buf.data() + 2, Data, n);
  SetData(buf.data());
}

}  // namespace qd4
