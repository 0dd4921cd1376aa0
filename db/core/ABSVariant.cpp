/*
 * Holds one typed database value and reads, writes, converts, compares, combines and streams it.
 * The data pointer, byte size, type, null flag and linked flag describe the value together, and
 * Clear resets them as one. The data is either a block of engine memory owned by the value or,
 * when linked, bytes that belong to someone else and are not freed here. Setters end in WriteFixed
 * or WriteText, which keep a type already set and convert the input to it; getters copy the stored
 * bytes when the type agrees and otherwise convert. Arithmetic brings the left operand to a common
 * type, then works through those same getters and setters, leaving the result in the left operand.
 */
#include "db/core/ABSVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "db/core/ABSCompare.h"
#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSStreams.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

namespace {

TABSMemoryManager& MM() { return EngineMemoryManager(); }

// bftClob is left out: its bytes carry no terminator of their own, as Cast shows by adding one.
bool IsAnsiText(TABSBaseFieldType t) { return t == bftChar || t == bftVarchar; }

}  // namespace

TABSVariant::TABSVariant(TABSBaseFieldType DataType) : FDataType(DataType) {}

TABSVariant::~TABSVariant() { Clear(bftUnknown); }

void TABSVariant::Clear(TABSBaseFieldType DataType) {
  // This must come before the fields are reset, because the linked flag decides whether the block
  // may be released.
  if (FPData && !FIsDataLinked) MM().FreeAndNillMem(FPData);
  FPData = nullptr;
  FDataType = DataType;
  FDataSize = 0;
  FRoom = 0;
  FIsDataLinked = false;
  FIsNull = true;
}

// Only the flag changes. The type and the block stay, so a later WriteFixed of the same type and
// size can refill the block in place; the argument is not used.
void TABSVariant::SetNull(TABSBaseFieldType) { FIsNull = true; }

void TABSVariant::SetDataType(TABSBaseFieldType Value) {
  if (IsNull()) {
    // A null may still hold an old block, whose bytes would not suit the new type, so it is
    // dropped along with the type change.
    if (FPData) Clear(Value);
    else FDataType = Value;
    return;
  }
  try {
    Cast(Value);
  } catch (const EABSException&) {
    // A value that cannot be converted becomes a null of the requested type instead of raising.
    // Exceptions other than EABSException still reach the caller.
    Clear(Value);
  }
}

void TABSVariant::Assign(const TABSVariant& Source, bool CopyDataFlag) {
  if (&Source == this) return;
  // A value that fits the block this one owns is copied into it (a kept
  // statement's literal bound again, a CASE giving 'big' and 'small' by
  // turns), as SetData does.
  if (CopyDataFlag && !Source.IsNull() && Reuses(Source.FDataSize)) {
    std::memcpy(FPData, Source.FPData, size_t(Source.FDataSize));
    FDataType = Source.FDataType;
    // FDataSize may now be smaller than the block; FRoom keeps the full capacity, so a longer
    // value can fit again later.
    FDataSize = Source.FDataSize;
    FIsNull = false;
    return;
  }
  Clear(bftUnknown);
  FDataType = Source.FDataType;
  FDataSize = Source.FDataSize;
  FIsNull = Source.FIsNull;
  // Without copying, both values point at the same bytes, so the source's data must outlive this
  // value or its next Clear.
  FIsDataLinked = !CopyDataFlag;
  if (Source.IsNull()) {
    // A null brings no data, so there is nothing to be linked to; only its type and size are taken
    // over.
    FIsDataLinked = false;
    return;
  }
  if (CopyDataFlag) {
    FPData = static_cast<uint8_t*>(MM().GetMem(Source.FDataSize));
    FRoom = Source.FDataSize;
    std::memcpy(FPData, Source.FPData, size_t(Source.FDataSize));
  } else {
    FPData = Source.FPData;
  }
}

void TABSVariant::SetData(const void* Buffer, int32_t Size, TABSBaseFieldType DataType, bool CopyDataFlag) {
  if (!CopyDataFlag) {
    Clear(bftUnknown);
    // The const is cast away only to fit the field. WriteFixed replaces a linked block instead of
    // writing into it.
    FPData = static_cast<uint8_t*>(const_cast<void*>(Buffer));
  } else if (!Reuses(Size)) {
    // The old block goes before the new one is taken, so Buffer must not point into this value's
    // own data.
    Clear(bftUnknown);
    if (Size > 0) {
      FPData = static_cast<uint8_t*>(MM().GetMem(Size));
      FRoom = Size;
    }
  }
  FDataType = DataType;
  FDataSize = Size;
  FIsNull = false;
  // A linked value keeps FRoom at 0 from Clear, because the room behind the pointer is not its
  // own.
  FIsDataLinked = !CopyDataFlag;
  if (CopyDataFlag && Size > 0) std::memcpy(FPData, Buffer, size_t(Size));
}

// Copies FDataSize bytes, a text's terminator included. False means nothing was copied: the value
// is null or a text holding only its terminator.
bool TABSVariant::CopyDataToAddress(void* Buffer, int32_t MaxSize) const {
  if (IsNull()) return false;
  // A MaxSize of -1 switches the limit off. The test precedes the one for empty text, so a limit
  // of 0 raises even for an empty text.
  if (MaxSize != -1 && MaxSize < FDataSize) throw EABSException(ABSErr::BufferSizeExceeded);
  if (IsStringFieldType(FDataType) && FDataSize <= (IsWideStringFieldType(FDataType) ? 2 : 1)) return false;
  std::memcpy(Buffer, FPData, size_t(FDataSize));
  return true;
}

void TABSVariant::Cast(TABSBaseFieldType NewDataType) {
  if (FDataType == NewDataType) return;
  if (IsNull()) {
    // A null has nothing to convert and simply takes the new type.
    Clear(NewDataType);
    return;
  }
  if (FDataType == bftClob && NewDataType == bftVarchar) {
    // The CLOB's bytes become the text; only the terminator is added.  Linked
    // bytes are copied first: they are not ours to resize.
    uint8_t* p = static_cast<uint8_t*>(MM().GetMem(int64_t(FDataSize) + 1));
    std::memcpy(p, FPData, size_t(FDataSize));
    p[FDataSize] = 0;
    int32_t size = FDataSize + 1;
    // The old bytes are released only after they have been copied, as FPData may be the only
    // pointer to them.
    Clear(NewDataType);
    FPData = p;
    FDataSize = size;
    FIsNull = false;
    return;
  }
  int32_t size;
  // The conversion reads the old block, so Clear has to follow it. If it raises, the value is
  // still unchanged, and SetDataType can then decide what to do with it.
  void* p = ConvertValue(FPData, FDataSize, FDataType, NewDataType, size);
  Clear(NewDataType);
  FPData = static_cast<uint8_t*>(p);
  FDataSize = size;
  FIsNull = false;
}

int32_t TABSVariant::StrLen() const {
  if (!IsStringFieldType(FDataType) || IsNull()) return -1;
  // The terminator is not counted: 4 bytes of ANSI text and 8 bytes of wide text both give 3.
  return IsWideStringFieldType(FDataType) ? FDataSize / 2 - 1 : FDataSize - 1;
}

// The text is narrowed only if converting it to ANSI and back gives the same characters. One
// character missing from the code page leaves the value wide.
void TABSVariant::TryToReduceWideStringToAnsiString() {
  if (!IsWideStringFieldType(FDataType)) return;
  AnsiString a = AsAnsiString();
  if (AnsiToUnicode(a) != AsWideString()) return;
  // The type has to become unknown first, or WriteText would keep the wide type and convert the
  // text straight back.
  Clear(bftUnknown);
  SetAsAnsiString(a);
}

TABSCompareResult TABSVariant::Compare(const TABSVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                                       bool PartialKey) const {
  // For a partial key the length of Value is passed as the limit, so the key "ab" gives 2.
  // StrLen's -1 for nulls and non-texts is the same number that is passed when no partial
  // comparison is wanted.
  TABSCompareResult r =
      CompareSizedValues(FPData, FDataSize, Value.FPData, Value.FDataSize, FDataType, Value.FDataType, IsNull(),
                         Value.IsNull(), PartialKey ? Value.StrLen() : -1, CaseInsensitive, LOCALE_USER_DEFAULT);
  if (TrueFalseNullLogic) return r;
  // Without three-valued logic the null results become an order, as sorting needs: a null is lower
  // than every value and equal to another null.
  switch (r) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return r;
  }
}

// Layout is a type byte, a null byte, a 4-byte size and the data. A 32-bit integer takes 10 bytes
// and a null only 2. LoadFromStream reads the same sequence, so the two must change together.
void TABSVariant::SaveToStream(TStream& Stream) const {
  uint8_t type = FDataType, flag = FIsNull ? 255 : 0;
  StreamWriteBuffer(&type, 1, Stream, ABSErr::CannotWriteValueType);
  StreamWriteBuffer(&flag, 1, Stream, ABSErr::CannotWriteValueNullFlag);
  if (FIsNull) return;
  // A value not flagged null but without data is written with size 0, which the loader accepts.
  int32_t size = FPData ? FDataSize : 0;
  StreamWriteBuffer(&size, 4, Stream, ABSErr::CannotWriteValueSize);
  if (size > 0) StreamWriteBuffer(FPData, size, Stream, ABSErr::CannotWriteValueData);
}

namespace {

// Whether Size bytes at P hold a whole value of type T: a text with its
// terminator, a fixed-size value with all its bytes.  Readers of a value
// rely on both.
bool IsWholeValue(TABSBaseFieldType T, const uint8_t* P, int32_t Size) {
  if (IsStringFieldType(T)) {
    if (!IsWideStringFieldType(T)) return std::memchr(P, 0, size_t(Size)) != nullptr;
    // Whole units are tested at even offsets. The bytes 41 00 00 01 hold two zero bytes side by
    // side but are two nonzero characters, not a terminator. An odd last byte is ignored.
    for (int32_t i = 0; i + 1 < Size; i += 2)
      if ((P[i] | P[i + 1]) == 0) return true;
    return false;
  }
  switch (T) {
    case bftBlob:
    case bftClob:
    case bftWideClob:
    case bftBytes:
    case bftVarBytes:
    // These types have no terminator or fixed width to check, so any length is accepted.
    case bftBFile: return true;
    default: return Size >= GetBaseFieldTypeDataSize(T, 0);
  }
}

}  // namespace

void TABSVariant::LoadFromStream(TStream& Stream) {
  Clear(bftUnknown);
  uint8_t type, flag;
  // The start is remembered so that an error about the content can name where the value began.
  const int64_t at = Stream.Position();
  StreamReadBuffer(&type, 1, Stream, ABSErr::CannotReadValueType);
  // The range is checked on the raw byte, before it is cast to the enumeration and used to choose
  // a reader.
  if (type >= kBaseFieldTypeCount) throw EABSException(ABSErr::InvalidValueType, {int(type)});
  StreamReadBuffer(&flag, 1, Stream, ABSErr::CannotReadValueNullFlag);
  FDataType = TABSBaseFieldType(type);
  // Any nonzero flag means null, though the writer uses 255. The stored type is kept, so the
  // result is a typed null.
  if (flag != 0) return;
  int32_t size;
  StreamReadBuffer(&size, 4, Stream, ABSErr::CannotReadValueSize);
  if (size < 0) throw EABSException(ABSErr::InvalidValueSize, {size});
  FIsNull = false;
  if (size == 0) return;  // stored without data: a value with no data, which reads as null
  // A size past the stream's end is damage: refused before its block is taken.
  const int64_t left = Stream.Size() - Stream.Position();
  if (size > left) {
    Clear(bftUnknown);
    throw EABSException(ABSErr::CannotReadValueData, {Stream.Position(), Stream.Size(), size, int64_t(0)});
  }
  FPData = static_cast<uint8_t*>(MM().GetMem(size));
  FDataSize = size;
  try {
    StreamReadBuffer(FPData, size, Stream, ABSErr::CannotReadValueData);
  } catch (...) {
    // Releases the half-filled block and leaves an untyped null; the read error itself is passed
    // on.
    Clear(bftUnknown);
    throw;
  }
  if (!IsWholeValue(FDataType, FPData, size)) {
    Clear(bftUnknown);
    // The type name comes from the local byte because Clear has just reset FDataType.
    throw EABSException(ABSErr::InvalidStoredValueData, {at, size, BaseFieldTypeToSQLName(TABSBaseFieldType(type))});
  }
}

// ---- typed access

void TABSVariant::WriteFixed(TABSBaseFieldType T, const void* Bytes, int32_t Size) {
  // Bytes are overwritten in place only in an owned block of the same type and size. Otherwise a
  // new block is made, in the type the value already has: writing the integer 5 into a bftDouble
  // value stores 5.0. Only an untyped value takes the type T.
  if (FDataType != T || !FPData || IsStringFieldType(FDataType) || FIsDataLinked || FDataSize != Size) {
    if (FPData) Clear(FDataType);
    if (FDataType == bftUnknown) FDataType = T;
    void* p;
    int32_t size;
    if (FDataType == T) CopyValueToNewMemory(T, Bytes, p, size);
    else p = ConvertValue(Bytes, -1, T, FDataType, size);
    FPData = static_cast<uint8_t*>(p);
    FDataSize = size;
  } else {
    std::memcpy(FPData, Bytes, size_t(Size));
  }
  FIsNull = false;
  FIsDataLinked = false;
}

// Chars must not point into this value's own data, since Clear runs first. Arithmetic therefore
// joins texts in a local string before calling this.
void TABSVariant::WriteText(TABSBaseFieldType T, const void* Chars, size_t Length) {
  if (FPData) Clear(FDataType);
  if (FDataType == bftUnknown) FDataType = T;
  FIsDataLinked = false;
  // The null flag needs no setting here: either Clear has just set it or there was no data. The
  // type chosen above remains.
  if (Length == 0) return;  // the empty text is a null
  void* p;
  int32_t size;
  if (FDataType == T) {
    if (IsAnsiText(T)) CopyValueToNewMemory(T, AnsiStringView(static_cast<const char*>(Chars), Length), p, size);
    else CopyValueToNewMemory(T, UnicodeStringView(static_cast<const char16_t*>(Chars), Length), p, size);
  } else {
    p = ConvertValue(Chars, -1, T, FDataType, size);
  }
  FPData = static_cast<uint8_t*>(p);
  FDataSize = size;
  FIsNull = false;
}

// Size is the room at Out. A null raises here, unlike the text getters, which return an empty text
// for it.
void TABSVariant::ReadFixed(TABSBaseFieldType T, void* Out, int32_t Size) const {
  if (IsNull()) throw EABSException(ABSErr::ValueIsNullReadFixed);
  if (FDataType == T) {
    std::memcpy(Out, FPData, size_t(std::min(Size, FDataSize)));
    return;
  }
  // A narrower integer widened to 64 bits (an integer sum's every term) is
  // exact; the general conversion allocates.
  if (T == bftSignedInt64 && Size >= 8) {
    auto widen = [&](auto Narrow) {
      // Data shorter than its type is not widened here; the switch ends and the general conversion
      // deals with it.
      if (FDataSize < int32_t(sizeof(Narrow))) return false;
      std::memcpy(&Narrow, FPData, sizeof(Narrow));
      // The parameter's own type decides the sign: the byte C8 becomes -56 through int8_t and 200
      // through uint8_t.
      const int64_t wide = Narrow;
      std::memcpy(Out, &wide, sizeof(wide));
      return true;
    };
    switch (FDataType) {
      case bftSignedInt8:
        if (widen(int8_t())) return;
        break;
      case bftSignedInt16:
        if (widen(int16_t())) return;
        break;
      case bftSignedInt32:
        if (widen(int32_t())) return;
        break;
      case bftUnsignedInt8:
        if (widen(uint8_t())) return;
        break;
      case bftUnsignedInt16:
        if (widen(uint16_t())) return;
        break;
      case bftUnsignedInt32:
        if (widen(uint32_t())) return;
        break;
      default: break;
    }
  }
  int32_t size;
  void* p = ConvertValue(FPData, FDataSize, FDataType, T, size);
  std::memcpy(Out, p, size_t(std::min(Size, size)));
  // The converted block belongs to the caller of ConvertValue, so it is released once its bytes
  // are copied out.
  MM().FreeMem(p);
}

AnsiString TABSVariant::AsAnsiString() const {
  if (IsNull()) return {};
  if (IsAnsiText(FDataType)) {
    const char* s = reinterpret_cast<const char*>(FPData);
    // The text ends at its first zero byte, and FDataSize bounds the search if there is none.
    return AnsiString(s, strnlen(s, size_t(FDataSize)));
  }
  int32_t size;
  char* p = static_cast<char*>(ConvertValue(FPData, FDataSize, FDataType, bftVarchar, size));
  // The copy is made before the temporary block is released, since p points into that block.
  AnsiString r(p, strnlen(p, size_t(size)));
  MM().FreeMem(p);
  return r;
}

UnicodeString TABSVariant::AsWideString() const {
  // The size is in bytes and the search counts UTF-16 units, so an 8-byte buffer is searched for
  // at most 4 characters.
  auto wide = [](const char16_t* s, int32_t bytes) {
    size_t n = 0;
    while (n < size_t(bytes) / 2 && s[n]) ++n;
    return UnicodeString(s, n);
  };
  if (IsNull()) return {};
  if (IsWideStringFieldType(FDataType)) return wide(reinterpret_cast<const char16_t*>(FPData), FDataSize);
  int32_t size;
  char16_t* p = static_cast<char16_t*>(ConvertValue(FPData, FDataSize, FDataType, bftWideVarchar, size));
  UnicodeString r = wide(p, size);
  MM().FreeMem(p);
  return r;
}

void TABSVariant::SetAsAnsiString(AnsiStringView v) { WriteText(bftVarchar, v.data(), v.size()); }
void TABSVariant::SetAsWideString(UnicodeStringView v) { WriteText(bftWideVarchar, v.data(), v.size()); }

// Defines one getter and setter pair. Type must have exactly the byte width that
// GetBaseFieldTypeDataSize gives for Base, because a new block is filled with that many bytes read
// from v.
#define QD4_ABS_ACCESSOR(Name, Type, Base)                        \
  Type TABSVariant::As##Name() const { return Read<Type>(Base); } \
  void TABSVariant::SetAs##Name(Type v) { WriteFixed(Base, &v, int32_t(sizeof v)); }

QD4_ABS_ACCESSOR(Shortint, int8_t, bftSignedInt8)
QD4_ABS_ACCESSOR(Smallint, int16_t, bftSignedInt16)
QD4_ABS_ACCESSOR(Integer, int32_t, bftSignedInt32)
QD4_ABS_ACCESSOR(Byte, uint8_t, bftUnsignedInt8)
QD4_ABS_ACCESSOR(Word, uint16_t, bftUnsignedInt16)
QD4_ABS_ACCESSOR(Cardinal, uint32_t, bftUnsignedInt32)
QD4_ABS_ACCESSOR(Single, float, bftSingle)
QD4_ABS_ACCESSOR(Double, double, bftDouble)
QD4_ABS_ACCESSOR(ZEVDate, int32_t, bftDate)
QD4_ABS_ACCESSOR(ZEVTime, int32_t, bftTime)
QD4_ABS_ACCESSOR(Currency, double, bftCurrency)
#undef QD4_ABS_ACCESSOR

namespace {

template <class V>
int64_t Widened(const uint8_t* Data, int32_t Size) {
  // Starting from zero matters for short data: with little-endian storage the bytes 34 12 read as
  // a 32-bit integer give 1234 hexadecimal, the upper half staying zero.
  V v{};
  // The whole value in a fixed-size copy (the common case, a few
  // instructions); a shorter buffer only as far as it goes.
  if (Size >= int32_t(sizeof v)) std::memcpy(&v, Data, sizeof v);
  else std::memcpy(&v, Data, size_t(std::max(Size, 0)));
  return int64_t(v);
}

}  // namespace

int64_t TABSVariant::AsInt64() const {
  // Widening an integer needs none of the general conversion's buffers (a
  // sort or TOP key is read this way for every row).
  if (!IsNull()) switch (FDataType) {
      case bftSignedInt8: return Widened<int8_t>(FPData, FDataSize);
      case bftSignedInt16: return Widened<int16_t>(FPData, FDataSize);
      case bftSignedInt32: return Widened<int32_t>(FPData, FDataSize);
      case bftSignedInt64: return Widened<int64_t>(FPData, FDataSize);
      case bftUnsignedInt8: return Widened<uint8_t>(FPData, FDataSize);
      case bftUnsignedInt16: return Widened<uint16_t>(FPData, FDataSize);
      case bftUnsignedInt32: return Widened<uint32_t>(FPData, FDataSize);
      default: break;
    }
  // Nulls and non-integer types arrive here and take the general read.
  return Read<int64_t>(bftSignedInt64);
}
void TABSVariant::SetAsInt64(int64_t v) { WriteFixed(bftSignedInt64, &v, int32_t(sizeof v)); }

Extended TABSVariant::AsExtended() const {
  // The stored form is 10 bytes whatever the compiler's size for Extended, so the value passes
  // through a byte buffer in both directions.
  uint8_t b[10];
  ReadFixed(bftExtended, b, 10);
  return ReadExtended(b);
}

void TABSVariant::SetAsExtended(Extended v) {
  uint8_t b[10];
  WriteExtended(b, v);
  WriteFixed(bftExtended, b, 10);
}

TABSDateTime TABSVariant::AsZEVDateTime() const { return Read<TABSDateTime>(bftDateTime); }
void TABSVariant::SetAsZEVDateTime(const TABSDateTime& v) { WriteFixed(bftDateTime, &v, 8); }

// Any nonzero number reads as true, although the setter stores -1.
bool TABSVariant::AsBoolean() const { return Read<int16_t>(bftLogical) != 0; }
void TABSVariant::SetAsBoolean(bool v) {
  int16_t b = v ? -1 : 0;
  WriteFixed(bftLogical, &b, 2);
}

TDateTime TABSVariant::AsTDate() const { return ZEVDateToTDate(AsZEVDate()); }
// The time of day is dropped: 1.75 is stored as day 693595.
void TABSVariant::SetAsTDate(TDateTime v) { SetAsZEVDate(int32_t(TDateToZEVDate(v))); }
TDateTime TABSVariant::AsTTime() const { return ZEVTimeToTTime(AsZEVTime()); }
void TABSVariant::SetAsTTime(TDateTime v) { SetAsZEVTime(TTimeToZEVTime(v)); }
TDateTime TABSVariant::AsTDateTime() const { return ZEVDateTimeToTDateTime(AsZEVDateTime()); }
void TABSVariant::SetAsTDateTime(TDateTime v) {
  TABSDateTime dt;
  TDateTimeToZEVDateTime(dt, v);
  SetAsZEVDateTime(dt);
}

// The field type decides the variant's type; the casts on the integer results select the
// constructor for that width. A null becomes a null variant whatever its type.
Variant TABSVariant::AsVariant() const {
  if (IsNull()) return Null();
  switch (FDataType) {
    case bftChar:
    case bftVarchar: return Variant(AsAnsiString());
    case bftWideChar:
    case bftWideVarchar: return Variant::OfType(Variant(AsWideString()), varOleStr);
    case bftSignedInt8: return Variant(static_cast<signed char>(AsShortint()));
    case bftSignedInt16: return Variant(static_cast<short>(AsSmallint()));
    case bftSignedInt32: return Variant(static_cast<int>(AsInteger()));
    case bftSignedInt64: return Variant(static_cast<long long>(AsInt64()));
    case bftUnsignedInt8: return Variant(static_cast<unsigned char>(AsByte()));
    case bftUnsignedInt16: return Variant(static_cast<unsigned short>(AsWord()));
    case bftUnsignedInt32: return Variant(static_cast<unsigned>(AsCardinal()));
    // All floating types and currency leave as double, so an extended value can lose precision.
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: return Variant(AsDouble());
    case bftDate: return Variant::FromDate(AsTDate());
    case bftTime: return Variant::FromDate(AsTTime());
    case bftDateTime: return Variant::FromDate(AsTDateTime());
    case bftLogical: return Variant(AsBoolean());
    case bftBlob: return Variant(AsAnsiString());  // no conversion serves it: 30052
    // Character BLOBs, byte types and untyped values end here.
    default: throw EABSException(ABSErr::UnsupportedVariantTypeAsVariant, {BaseFieldTypeToSQLName(FDataType)});
  }
}

// The setters keep a type already set, so an integer variant put into a bftDouble value is stored
// as a double. The variant's type decides the field type only when the value is still untyped.
void TABSVariant::SetAsVariant(const Variant& v) {
  TVarType t = v.VarType();
  switch (t) {
    case varEmpty:
    // An empty or null variant leaves the field type as it was.
    case varNull: return SetNull();
    case varSmallint: return SetAsSmallint(int16_t(v.AsInteger()));
    case varInteger: return SetAsInteger(v.AsInteger());
    case varSingle: return SetAsSingle(float(v.AsDouble()));
    case varDouble: return SetAsDouble(v.AsDouble());
    // The variant's currency is a scaled integer; dividing by the scale gives the amount that
    // bftCurrency holds as a double.
    case varCurrency: return SetAsCurrency(double(v.AsCurrency().Value) / Currency::CurrencyScale);
    case varDate: return SetAsTDateTime(v.AsDateTime());
    case varOleStr:
    case varUString: return SetAsWideString(v.AsString());
    case varBoolean: return SetAsBoolean(v.AsBoolean());
    case varShortInt: return SetAsShortint(int8_t(v.AsInteger()));
    case varByte: return SetAsByte(uint8_t(v.AsInteger()));
    case varWord: return SetAsWord(uint16_t(v.AsInteger()));
    // Read through 64 bits because values above 2147483647 do not fit a signed 32-bit integer.
    case varLongWord: return SetAsCardinal(uint32_t(v.AsInt64()));
    case varInt64: return SetAsInt64(v.AsInt64());
    default:
      if (t >= 0x100 && t <= 0x11F) return SetAsAnsiString(v.AsAnsiString());
      throw EABSException(ABSErr::UnsupportedVariantTypeSetAsVariant, {AsciiToUnicode(std::to_string(t))});
  }
}

// ---- arithmetic

namespace {

// Integer arithmetic that wraps instead of failing: in 8 bits 100 + 100 gives 200, which is stored
// as -56. Any op other than the three listed means division.
template <class T>
T Wrap(char16_t op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  switch (op) {
    case u'+': return T(U(a) + U(b));
    case u'-': return T(U(a) - U(b));
    case u'*': return T(U(a) * U(b));
    default:
      if (b == 0) throw EDivByZero(u"Division by zero");
      if constexpr (std::is_signed_v<T>) {
        // Dividing the lowest value by -1 has no result in the type. For 32 and 64 bits it raises;
        // for narrower types it wraps, so -128 / -1 in 8 bits gives -128.
        if (b == T(-1)) {
          if constexpr (sizeof(T) >= 4)
            if (a == std::numeric_limits<T>::min()) throw EIntOverflow(u"Integer overflow");
          return T(U(0) - U(a));
        }
      }
      // Integer division drops the fraction toward zero, so -7 / 2 is -3.
      return T(a / b);
  }
}

template <class T>
T Float(char16_t op, T a, T b) {
  switch (op) {
    case u'+': return a + b;
    case u'-': return a - b;
    case u'*': return a * b;
    default: {
      if (b == 0) {
        // C++ floating division would yield NaN or infinity here. Zero or NaN over zero is
        // reported as invalid, any other number over zero as division by zero.
        if (a == 0 || std::isnan(a)) throw EInvalidOp(u"Invalid floating point operation");
        throw EZeroDivide(u"Floating point division by zero");
      }
      T r = a / b;
      // An infinite quotient is an overflow only if the dividend was finite; an infinite dividend
      // passes through.
      if (std::isinf(r) && !std::isinf(a)) throw EOverflow(u"Floating point overflow");
      return r;
    }
  }
}

}  // namespace

void TABSVariant::Arithmetic(const TABSVariant& Value, char16_t op) {
  if (Value.IsNull()) {
    // A null on the right makes the result null, except that adding it to a text leaves the text
    // as it is: 'abc' + null stays 'abc'.
    if (op != u'+' || !IsStringFieldType(FDataType)) SetNull();
    return;
  }
  if (IsNull()) {
    // The mirrored case: a null text plus a value becomes a copy of that value. Every other
    // operation on a null stays null.
    if (op == u'+' && IsStringFieldType(FDataType)) Assign(Value, true);
    return;
  }
  TABSBaseFieldType t = GetCommonBaseFieldType(FDataType, Value.FDataType, false);
  if (t != FDataType) {
    if (t == bftUnknown)
      throw EABSException(ABSErr::CannotCastFromToRefuse,
                          {BaseFieldTypeToSQLName(FDataType), BaseFieldTypeToSQLName(t)});
    // Only the left operand is converted in place; Value is const and is converted by its getters.
    // After this the setters below find their own type and store without another conversion.
    Cast(t);
  }
  // Both operands are read before the setter changes anything, so a value can be combined with
  // itself.
  auto run = [&] {
    switch (t) {
      case bftSignedInt8: return SetAsShortint(Wrap(op, AsShortint(), Value.AsShortint()));
      case bftSignedInt16: return SetAsSmallint(Wrap(op, AsSmallint(), Value.AsSmallint()));
      case bftSignedInt32: return SetAsInteger(Wrap(op, AsInteger(), Value.AsInteger()));
      case bftSignedInt64: return SetAsInt64(Wrap(op, AsInt64(), Value.AsInt64()));
      case bftUnsignedInt8: return SetAsByte(Wrap(op, AsByte(), Value.AsByte()));
      case bftUnsignedInt16: return SetAsWord(Wrap(op, AsWord(), Value.AsWord()));
      case bftUnsignedInt32: return SetAsCardinal(Wrap(op, AsCardinal(), Value.AsCardinal()));
      case bftSingle: return SetAsSingle(Float(op, AsSingle(), Value.AsSingle()));
      case bftDouble: return SetAsDouble(Float(op, AsDouble(), Value.AsDouble()));
      case bftExtended: return SetAsExtended(Float(op, AsExtended(), Value.AsExtended()));
      case bftCurrency: return SetAsCurrency(Float(op, AsCurrency(), Value.AsCurrency()));
      case bftDate: return SetAsZEVDate(Wrap(op, AsZEVDate(), Value.AsZEVDate()));
      case bftTime: return SetAsZEVTime(Wrap(op, AsZEVTime(), Value.AsZEVTime()));
      case bftDateTime: {
        TABSDateTime a = AsZEVDateTime(), b = Value.AsZEVDateTime();
        TABSDateTime r{Wrap(op, a.Date, b.Date), Wrap(op, a.Time, b.Time)};
        // Carries whole days out of the time: 18:00 + 12:00 is 108000000 ms, which adds one day
        // and leaves 21600000, or 06:00.
        if ((op == u'+' || op == u'*') && r.Time >= kMSecsPerDay) {
          r.Date += r.Time / kMSecsPerDay;
          r.Time %= kMSecsPerDay;
        } else if (op == u'-') {
          // Borrow or carry whole days until the time lies within one day.
          if (r.Time < 0) {
            // Rounds the shortfall up to whole days. A time of -3600000 borrows one day and
            // becomes 82800000, or 23:00; exactly -86400000 also borrows one and leaves 0.
            int32_t days = int32_t((int64_t(-r.Time) + kMSecsPerDay - 1) / kMSecsPerDay);
            r.Date -= days;
            r.Time += days * kMSecsPerDay;
          } else if (r.Time >= kMSecsPerDay) {
            r.Date += r.Time / kMSecsPerDay;
            r.Time %= kMSecsPerDay;
          }
        }
        return SetAsZEVDateTime(r);
      }
      case bftLogical: return SetAsBoolean(AsBoolean() || Value.AsBoolean());
      case bftChar:
      case bftVarchar:
        if (op == u'+') {
          AnsiString s = AsAnsiString() + Value.AsAnsiString();
          // The text goes back under the type t the value now has, so no conversion follows. An
          // empty result is stored as a null.
          return WriteText(t, s.data(), s.size());
        }
        break;
      case bftWideChar:
      case bftWideVarchar:
        if (op == u'+') {
          UnicodeString s = AsWideString() + Value.AsWideString();
          return WriteText(t, s.data(), s.size());
        }
        break;
      default: break;
    }
    // Reached by types without arithmetic and by texts under any operator but "+"; the operator
    // selects the error.
    throw EABSException(op == u'+'   ? ABSErr::NotNumericArgumentAdd
                        : op == u'-' ? ABSErr::NotNumericArgumentSubtract
                        : op == u'*' ? ABSErr::NotNumericArgumentMultiply
                                     : ABSErr::NotNumericArgumentDivide,
                        {op});
  };
  // Only division has its runtime exceptions translated; the other operators let theirs through
  // unchanged.
  if (op != u'/') return run();
  try {
    run();
  } catch (const EABSException&) {
    // Engine errors keep their own code; this handler stands first so they are not wrapped as a
    // DivisionError.
    throw;
  } catch (const Exception& e) {
    throw EABSException(ABSErr::DivisionError, {e.Message()});
  }
}

void TABSVariant::Add(const TABSVariant& Value) { Arithmetic(Value, u'+'); }
void TABSVariant::Sub(const TABSVariant& Value) { Arithmetic(Value, u'-'); }
void TABSVariant::Mul(const TABSVariant& Value) { Arithmetic(Value, u'*'); }
void TABSVariant::Division(const TABSVariant& Value) { Arithmetic(Value, u'/'); }

// Negates in place and leaves a null alone. Logical values are inverted instead, while texts,
// times and date-times raise.
void TABSVariant::InvertValue() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftSignedInt8: return SetAsShortint(int8_t(-AsShortint()));
    case bftSignedInt16: return SetAsSmallint(int16_t(-AsSmallint()));
    // Negating through unsigned avoids signed overflow: -2147483648 has no positive counterpart
    // and comes back unchanged.
    case bftSignedInt32: return SetAsInteger(int32_t(0u - uint32_t(AsInteger())));
    case bftSignedInt64: return SetAsInt64(int64_t(0ull - uint64_t(AsInt64())));
    case bftUnsignedInt8: return SetAsShortint(int8_t(-int(AsByte())));
    case bftUnsignedInt16: return SetAsSmallint(int16_t(-int(AsWord())));
    case bftUnsignedInt32: return SetAsInteger(int32_t(0u - AsCardinal()));
    case bftSingle: return SetAsSingle(-AsSingle());
    case bftDouble: return SetAsDouble(-AsDouble());
    case bftExtended: return SetAsExtended(-AsExtended());
    case bftCurrency: return SetAsCurrency(-AsCurrency());
    case bftDate: return SetAsZEVDate(int32_t(0u - uint32_t(AsZEVDate())));
    case bftLogical: return SetAsBoolean(!AsBoolean());
    default: throw EABSException(ABSErr::CannotInvertValueWithNotNumeric, {BaseFieldTypeToSQLName(FDataType)});
  }
}

}  // namespace qd4
