/*
 * Turns records into B-tree keys and orders those keys. For a record index, Assign comes first: it
 * fixes the offsets and sizes that the key builders and comparisons read. SetPartialCompare then
 * sets a length per part, which stays in force for later comparisons until it is changed.
 * CompareShortKeys walks the parts and, where a truncated prefix cannot decide, builds both full
 * keys and hands over to CompareFullKeys. The record key comparisons meet in ComparePart, which
 * settles NULLs and picks the ordering by type, while their own loops apply the descending flag.
 */
#include "db/storage/btree/ABSBTreeKeyRef.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "db/core/ABSCompare.h"
#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

namespace {

// Assembled byte by byte, so the address needs no alignment and the stored order is little-endian
// on any host.
int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

bool IsWideType(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }

// Whether a stored value prefix of Size bytes holds its terminator, i.e. the
// whole value was stored and the prefix alone decides.
bool PrefixHoldsTerminator(const uint8_t* Value, int32_t Size, TABSBaseFieldType t) {
  // A wide terminator is a whole zero character: the single zero byte inside 41 00 must not count.
  // The step of 2 keeps to character boundaries, and an odd last byte is left out.
  if (IsWideType(t)) {
    for (int32_t i = 0; i + 1 < Size; i += 2)
      if (Value[i] == 0 && Value[i + 1] == 0) return true;
    return false;
  }
  return std::memchr(Value, 0, size_t(Size)) != nullptr;
}

// Values follow a one-byte NULL flag and may lie unaligned, so they are copied out before
// comparing. Two doubles of which neither is less, as with a NaN, come out as 0.
template <class T>
int Order(const uint8_t* a, const uint8_t* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : y < x ? 1 : 0;
}

int CompareOtherPart(const uint8_t* v1, const uint8_t* v2, const TABSKeyPart& p, int32_t Length);

// Two values of one part, NULL flags as in the key.  The common fixed-size
// types are ordered here in line and one-byte texts go straight to the
// collation, as the value comparison would order them; the rest goes to the
// general comparison.
inline int ComparePart(const uint8_t* v1, const uint8_t* v2, const TABSKeyPart& p, bool n1, bool n2, int32_t Length) {
  // Decided before the values are touched, because the bytes behind a NULL flag are not
  // significant. The result is the ascending one; the caller reverses it for a descending part.
  if (n1 || n2) return n1 == n2 ? 0 : n1 ? -1 : 1;
  switch (p.DataType) {
    case bftSignedInt32:
    case bftDate:
    case bftTime: return Order<int32_t>(v1, v2);
    case bftSignedInt64: return Order<int64_t>(v1, v2);
    case bftSignedInt16: return Order<int16_t>(v1, v2);
    case bftUnsignedInt32: return Order<uint32_t>(v1, v2);
    case bftDouble:
    case bftCurrency: return Order<double>(v1, v2);
    default: return CompareOtherPart(v1, v2, p, Length);
  }
}

// A wide text of a key up to its zero (or Length characters), read from an
// address that may be odd.
std::u16string AlignedWideText(const uint8_t* v, int32_t Length) {
  // A negative Length means no limit, so the text must then end in a zero character. Length counts
  // characters, not bytes.
  std::u16string r;
  for (size_t i = 0; Length < 0 || i < size_t(Length); ++i) {
    char16_t c;
    std::memcpy(&c, v + 2 * i, sizeof c);
    if (!c) break;
    r += c;
  }
  return r;
}

// Neither value NULL.
int CompareOtherPart(const uint8_t* v1, const uint8_t* v2, const TABSKeyPart& p, int32_t Length) {
  switch (p.DataType) {
    case bftWideChar:
    case bftWideVarchar:
      // A wide part after a part of odd size lies at an odd address of the
      // key: the comparison reads aligned copies.
      if ((reinterpret_cast<uintptr_t>(v1) | reinterpret_cast<uintptr_t>(v2)) % alignof(char16_t)) {
        const std::u16string a = AlignedWideText(v1, Length), b = AlignedWideText(v2, Length);
        return CompareValuesAsInt(a.c_str(), b.c_str(), p.DataType, p.DataType, false, false, Length,
                                  p.CaseInsensitive);
      }
      break;
    case bftChar:
    case bftVarchar:
    case bftBytes: {
      // The CSTR results are 1, 2 and 3, so subtracting CSTR_EQUAL gives -1, 0 or 1. A failed call
      // returns 0, which lies outside that range and must not be taken for "less".
      const uint32_t flags = SORT_STRINGSORT | (p.CaseInsensitive ? NORM_IGNORECASE : 0);
      const int r = ZEVCompareStringA(LOCALE_USER_DEFAULT, flags, reinterpret_cast<const char*>(v1), Length,
                                      reinterpret_cast<const char*>(v2), Length);
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) break;  // the general comparison reports it
      return r - CSTR_EQUAL;
    }
    default: break;
  }
  return CompareValuesAsInt(v1, v2, p.DataType, p.DataType, false, false, Length, p.CaseInsensitive);
}

}  // namespace

// One bit per field, lowest first: field 10 is bit 2 of byte 1.
bool IsRecordFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}

// ---- TABSBTreeKeyRef ----

void TABSBTreeKeyRef::SetPartCount(int32_t Value) { Parts.resize(size_t(Value)); }

uint8_t* TABSBTreeKeyRef::AllocShortKeyBuffer() const {
  // An empty key still gets one byte, so the caller has a buffer to free in every case.
  return static_cast<uint8_t*>(EngineMemoryManager().AllocMem(FShortKeySize > 0 ? FShortKeySize : 1));
}

uint8_t* TABSBTreeKeyRef::AllocFullKeyBuffer() const {
  return static_cast<uint8_t*>(EngineMemoryManager().AllocMem(FFullKeySize > 0 ? FFullKeySize : 1));
}

void TABSBTreeKeyRef::FreeAndNilKeyBuffer(uint8_t*& Buffer) { EngineMemoryManager().FreeAndNillMem(Buffer); }

int TABSBTreeKeyRef::CompareReferences(const uint8_t* Reference1, const uint8_t* Reference2, int32_t Size) {
  if (Size == kRecordIDSize) {
    // Record ids are decoded because little-endian bytes do not sort as numbers: page 256 is 00 01
    // 00 00 and would come before page 1, 01 00 00 00, if compared byte by byte.
    int32_t p1 = ReadInt32(Reference1), p2 = ReadInt32(Reference2);
    if (p1 != p2) return p1 < p2 ? -1 : 1;
    uint16_t i1 = uint16_t(Reference1[4] | Reference1[5] << 8), i2 = uint16_t(Reference2[4] | Reference2[5] << 8);
    return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
  }
  for (int32_t i = 0; i < Size; ++i)
    if (Reference1[i] != Reference2[i]) return Reference1[i] < Reference2[i] ? -1 : 1;
  return 0;
}

// ---- TABSPageKeyRef ----

TABSPageKeyRef::TABSPageKeyRef() {
  SetPartCount(1);
  FShortKeySize = FFullKeySize = 4;
  FReferenceSize = 2;
  FCompareFieldCount = 1;
  TABSKeyPart& p = Parts[0];
  p.ShortSize = p.FullSize = 4;
  p.AddedSize = 0;
  p.DataType = bftSignedInt32;
}

// The short key is already the whole four-byte page number, so there is never a truncated tie to
// settle and the session and references play no part.
int TABSPageKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool, int32_t,
                                     const uint8_t*, const uint8_t*) {
  return CompareFullKeys(KeyBuffer1, KeyBuffer2);
}

int TABSPageKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
  int32_t a = ReadInt32(KeyBuffer1), b = ReadInt32(KeyBuffer2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- TABSRecordKeyRef ----

void TABSRecordKeyRef::SetPartCount(int32_t Value) {
  TABSBTreeKeyRef::SetPartCount(Value);
  // -1 means that the whole value is compared. Setting the part count therefore also ends any
  // partial comparison that was in force.
  FCompareLengths.assign(size_t(Value), -1);
  FPartial = false;
}

void TABSRecordKeyRef::Assign(std::span<const TABSKeyColumnDef> Columns, TABSKeyTableAccess* aTableData) {
  LTableData = aTableData;
  SetPartCount(int32_t(Columns.size()));
  FCompareFieldCount = PartCount();
  FShortKeySize = 0;
  FFullKeySize = 0;
  if (!aTableData) throw EABSException(ABSErr::PointerIsNilAssign);
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TABSKeyColumnDef& c = Columns[i];
    TABSKeyPart& p = Parts[i];
    p.OffsetInShortKeyBuffer = FShortKeySize;
    p.OffsetInFullKeyBuffer = FFullKeySize;
    TABSKeyFieldInfo f;
    if (!aTableData->FindKeyField(c.FieldName, f))
      throw EABSException(ABSErr::CannotFindIndexFieldAssign, {c.FieldName});
    if (f.BaseType == bftBlob || f.BaseType == bftClob || f.BaseType == bftWideClob)
      throw EABSException(ABSErr::CannotIndexBLOBField, {c.FieldName});
    p.OffsetInRecordBuffer = f.MemoryOffset;
    p.FieldNo = f.FieldNo;
    // The sizes count the NULL flag. A 41-byte value indexed to 20 bytes has ShortSize 1 + 20 + 2
    // = 23 and FullSize 42. The two added bytes leave room for a terminator after the cut text,
    // wide enough for a wide character. A 4-byte integer stored whole takes 5 bytes in both keys.
    if (c.MaxIndexedSize > 0 && c.MaxIndexedSize < f.MemoryDataSize) {
      p.AddedSize = 2;
      p.ShortSize = c.MaxIndexedSize + 3;
    } else {
      p.AddedSize = 0;
      p.ShortSize = f.MemoryDataSize + 1;
    }
    FShortKeySize += p.ShortSize;
    p.FullSize = f.MemoryDataSize + 1;
    FFullKeySize += p.FullSize;
    p.DataType = f.BaseType;
    p.Descending = c.Descending;
    p.CaseInsensitive = c.CaseInsensitive;
  }
}

// Copies just the value bytes that fit the short key. The added bytes of a truncated part and the
// value bytes of a NULL are not written, so they keep what the buffer held; AllocShortKeyBuffer
// supplies it zero-filled.
void TABSRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) {
  for (const TABSKeyPart& p : Parts) {
    uint8_t* k = KeyBuffer + p.OffsetInShortKeyBuffer;
    if (IsRecordFieldNull(RecordBuffer, p.FieldNo)) {
      k[0] = 1;
    } else {
      k[0] = 0;
      std::memcpy(k + 1, RecordBuffer + p.OffsetInRecordBuffer, size_t(p.ShortSize - p.AddedSize - 1));
    }
  }
  // CompareByFullKeys falls back on this pointer when the left key has no reference, as with a
  // search key whose record is not stored yet. The buffer is not copied.
  LRecordBuffer = RecordBuffer;
}

void TABSRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  for (const TABSKeyPart& p : Parts) {
    uint8_t* k = KeyBuffer + p.OffsetInFullKeyBuffer;
    if (IsRecordFieldNull(RecordBuffer, p.FieldNo)) {
      k[0] = 1;
    } else {
      k[0] = 0;
      std::memcpy(k + 1, RecordBuffer + p.OffsetInRecordBuffer, size_t(p.FullSize - 1));
    }
  }
}

// Reads the record into a temporary buffer of the table's record size and builds the key from it.
// A failed read raises inside the try block, so the buffer is freed on that way out too.
void TABSRecordKeyRef::MakeFullKeyFromRecordID(const uint8_t* RecordID, uint8_t* KeyBuffer, int32_t SessionID) {
  if (!LTableData) throw EABSException(ABSErr::CannotRetrieveRecordForIndex);
  void* buf = EngineMemoryManager().AllocMem(LTableData->MemoryRecordBufferSize());
  try {
    if (!LTableData->ReadRecordBuffer(SessionID, RecordID, static_cast<uint8_t*>(buf)))
      throw EABSException(ABSErr::CannotRetrieveRecordForIndex);
    MakeFullKeyFromRecordBuffer(static_cast<uint8_t*>(buf), KeyBuffer);
  } catch (...) {
    EngineMemoryManager().FreeAndNillMem(buf);
    throw;
  }
  EngineMemoryManager().FreeAndNillMem(buf);
}

void TABSRecordKeyRef::SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare) {
  bool partial = false;
  for (size_t i = 0; i < Parts.size(); ++i) {
    const TABSKeyPart& p = Parts[i];
    int32_t len = -1;
    if (PartialCompare && !IsRecordFieldNull(RecordBuffer, p.FieldNo) && IsStringFieldType(p.DataType)) {
      const uint8_t* v = RecordBuffer + p.OffsetInRecordBuffer;
      int32_t size = p.FullSize - 1;
      // Counts characters up to the terminator or the end of the field; a wide one takes two
      // bytes. A search value "Sm" gives 2, so "Smith" matches it. An empty text gives 0, which
      // still counts as partial, unlike the -1 of NULL and non-text parts.
      len = 0;
      if (IsWideType(p.DataType)) {
        while (2 * len + 1 < size && (v[2 * len] != 0 || v[2 * len + 1] != 0)) ++len;
      } else {
        while (len < size && v[len] != 0) ++len;
      }
    }
    FCompareLengths[i] = len;
    partial = partial || len != -1;
  }
  FPartial = partial;
}

// Compares the complete keys from the first part on, so the result also covers the parts behind
// the truncated one and already has descending order applied. The right key is read through its
// reference, which must not be null; the left one comes from its reference or the remembered
// record buffer.
int TABSRecordKeyRef::CompareByFullKeys(const uint8_t* Reference1, const uint8_t* Reference2, int32_t SessionID) {
  TABSKeyScratch k1(FullKeySize()), k2(FullKeySize());
  if (Reference1) MakeFullKeyFromRecordID(Reference1, k1.get(), SessionID);
  else if (LRecordBuffer) MakeFullKeyFromRecordBuffer(LRecordBuffer, k1.get());
  else throw EABSException(ABSErr::CannotRetrieveRecordForIndex);
  MakeFullKeyFromRecordID(Reference2, k2.get(), SessionID);
  return CompareFullKeys(k1.get(), k2.get());
}

int TABSRecordKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                       int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) {
  int32_t count = FCompareFieldCount < PartCount() ? FCompareFieldCount : PartCount();
  for (int32_t i = 0; i < count; ++i) {
    const TABSKeyPart& p = Parts[size_t(i)];
    const uint8_t* k1 = KeyBuffer1 + p.OffsetInShortKeyBuffer;
    const uint8_t* k2 = KeyBuffer2 + p.OffsetInShortKeyBuffer;
    bool n1 = k1[0] == 1, n2 = k2[0] == 1;
    int32_t stored = p.ShortSize - p.AddedSize;
    // Limits a partial length to what the short key stores; -1 is smaller than any stored size and
    // passes through unchanged.
    int32_t len = FCompareLengths[size_t(i)] < stored ? FCompareLengths[size_t(i)] : stored;
    int r = ComparePart(k1 + 1, k2 + 1, p, n1, n2, len);
    if (r == 0 && p.AddedSize != 0 && !n1 && !n2) {
      // Later parts may not decide while this one is unsettled, so without access to records the
      // keys count as equal here. With access but no right reference, the tie is taken as equality
      // and the next part is compared.
      if (!MayUseFullKeys) return 0;
      if (!Reference2) continue;
      // The stored prefixes decide unless the left value fills the whole
      // prefix (it may go on beyond it) and the comparison looks that far.
      bool partial = len >= 0 && len < (IsWideType(p.DataType) ? (stored - 1) / 2 : stored - 1);
      // With 20 stored bytes, a partial length of 2 is settled by the prefix, and so is a left
      // value that ends inside it. A left value filling all 20 bytes may differ further on, so the
      // records are read.
      if (partial || PrefixHoldsTerminator(k1 + 1, stored - 1, p.DataType)) continue;
      return CompareByFullKeys(Reference1, Reference2, SessionID);
    }
    if (p.Descending) r = -r;
    if (r != 0) return Sign(r);
  }
  return 0;
}

bool TABSRecordKeyRef::ComparesOneInt32(int32_t& Offset) const {
  // The compared field count matters, not the part count: an index on several columns qualifies
  // while just its first is compared. Unsigned, descending and truncated parts are refused, since
  // a plain signed comparison would not order them the same way.
  if (std::min(FCompareFieldCount, PartCount()) != 1) return false;
  const TABSKeyPart& p = Parts[0];
  const bool int32 = p.DataType == bftSignedInt32 || p.DataType == bftDate || p.DataType == bftTime;
  if (!int32 || p.Descending || p.AddedSize != 0) return false;
  Offset = p.OffsetInShortKeyBuffer;
  return true;
}

// Takes NULL flags from the record's bit area and values from their record offsets, which saves
// building two full keys. The compare lengths need no limit here because the values are whole.
int TABSRecordKeyRef::CompareRecordBuffers(const uint8_t* Record1, const uint8_t* Record2) const {
  int32_t count = FCompareFieldCount < PartCount() ? FCompareFieldCount : PartCount();
  for (int32_t i = 0; i < count; ++i) {
    const TABSKeyPart& p = Parts[size_t(i)];
    int r = ComparePart(Record1 + p.OffsetInRecordBuffer, Record2 + p.OffsetInRecordBuffer, p,
                        IsRecordFieldNull(Record1, p.FieldNo), IsRecordFieldNull(Record2, p.FieldNo),
                        FCompareLengths[size_t(i)]);
    if (p.Descending) r = -r;
    if (r != 0) return Sign(r);
  }
  return 0;
}

namespace {
template <class T>
bool SameBytes(const uint8_t* a, const uint8_t* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}
bool NullBit(const uint8_t* RecordBuffer, int32_t FieldNo) { return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1; }
}  // namespace

// Looks at all parts, even when fewer fields are being compared. 0.0 and -0.0 have different bytes
// and give false though they order as equal, so a false result still needs a real comparison.
bool TABSRecordKeyRef::SameFixedParts(const uint8_t* Record1, const uint8_t* Record2) const {
  for (const TABSKeyPart& p : Parts) {
    const bool n1 = NullBit(Record1, p.FieldNo);
    if (n1 != NullBit(Record2, p.FieldNo)) return false;
    // Both are NULL here, and leftover value bytes must not make them differ.
    if (n1) continue;
    const uint8_t* v1 = Record1 + p.OffsetInRecordBuffer;
    const uint8_t* v2 = Record2 + p.OffsetInRecordBuffer;
    // Integers of the bytes, not doubles: equal bytes, whatever they hold.
    switch (p.DataType) {
      case bftSignedInt32:
      case bftDate:
      case bftTime:
      case bftUnsignedInt32:
        if (!SameBytes<uint32_t>(v1, v2)) return false;
        break;
      case bftSignedInt64:
      case bftDouble:
      case bftCurrency:
        if (!SameBytes<uint64_t>(v1, v2)) return false;
        break;
      case bftSignedInt16:
        if (!SameBytes<uint16_t>(v1, v2)) return false;
        break;
      // Equality of a text depends on collation and case rules, which bytes cannot answer.
      default: return false;
    }
  }
  return true;
}

// Full keys hold whole values, so a tie on one part is final and the next part decides; no record
// is read. The partial lengths apply here too, which keeps a search by prefix consistent when
// CompareShortKeys falls back to full keys.
int TABSRecordKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
  int32_t count = FCompareFieldCount < PartCount() ? FCompareFieldCount : PartCount();
  for (int32_t i = 0; i < count; ++i) {
    const TABSKeyPart& p = Parts[size_t(i)];
    const uint8_t* k1 = KeyBuffer1 + p.OffsetInFullKeyBuffer;
    const uint8_t* k2 = KeyBuffer2 + p.OffsetInFullKeyBuffer;
    int r = ComparePart(k1 + 1, k2 + 1, p, k1[0] == 1, k2[0] == 1, FCompareLengths[size_t(i)]);
    if (p.Descending) r = -r;
    if (r != 0) return Sign(r);
  }
  return 0;
}

}  // namespace qd4
