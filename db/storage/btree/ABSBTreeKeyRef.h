// Key references: how long the keys of one B-tree are, how a key is built
// from a record, and how two keys compare.
//
// A record index key is the concatenation of its parts in column order; each
// part is a null flag byte (1 = NULL, then the value bytes are not
// significant) followed by the value bytes as held in the memory record
// buffer.  The short key (stored in index pages) keeps at most the column's
// maximum indexed size of a value; such a truncated part carries two extra
// zero bytes, and ties between truncated values are decided on full keys made
// from the records themselves.  Full keys exist only in memory.
//
// Comparisons return a negative number, 0 or a positive number; a NULL sorts
// before every value, two NULLs are equal, and a descending part reverses the
// order (NULLs last).  References are record ids (6 bytes: page number signed
// 32-bit, item number unsigned 16-bit, little-endian) or other byte strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "db/core/ABSTypes.h"
#include "platform/rtl/UString.h"

namespace qd4 {

struct TABSKeyPart {
  int32_t OffsetInShortKeyBuffer = 0;
  int32_t OffsetInFullKeyBuffer = 0;
  int32_t OffsetInRecordBuffer = 0;
  int32_t FieldNo = 0;
  int32_t ShortSize = 0;
  int32_t FullSize = 0;
  int32_t AddedSize = 0;  // 2 on a truncated part, else 0
  TABSBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Size of a record id used as a reference.
constexpr int32_t kRecordIDSize = 6;

class TABSBTreeKeyRef {
 public:
  virtual ~TABSBTreeKeyRef() = default;

  int32_t PartCount() const { return int32_t(Parts.size()); }
  virtual void SetPartCount(int32_t Value);
  int32_t ShortKeySize() const { return FShortKeySize; }
  int32_t FullKeySize() const { return FFullKeySize; }
  uint16_t ReferenceSize() const { return FReferenceSize; }
  void SetReferenceSize(uint16_t Value) { FReferenceSize = Value; }
  bool KeyIsReference() const { return FKeyIsReference; }
  int32_t CompareFieldCount() const { return FCompareFieldCount; }
  void SetCompareFieldCount(int32_t Value) { FCompareFieldCount = Value; }

  // Zero-filled buffers of the short / full key size from the engine memory
  // manager; the caller frees them with FreeAndNilKeyBuffer.
  uint8_t* AllocShortKeyBuffer() const;
  uint8_t* AllocFullKeyBuffer() const;
  static void FreeAndNilKeyBuffer(uint8_t*& Buffer);

  // Reference1 / Reference2 are the references of the two keys where known
  // (nil where not); MayUseFullKeys allows reading records.  Without it, a
  // tie on a truncated part ends the comparison with 0.
  virtual int CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                               int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) = 0;
  virtual int CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) = 0;
  // Whether CompareShortKeys compares one ascending 32-bit integer part
  // alone (NULL flag at Offset, the value after it), which a search may then
  // compare in line.  Base: no.
  virtual bool ComparesOneInt32(int32_t& /*Offset*/) const { return false; }
  // Size 6: record ids by page number (signed), then item number (unsigned);
  // other sizes byte by byte, unsigned.  -1, 0 or 1.
  static int CompareReferences(const uint8_t* Reference1, const uint8_t* Reference2, int32_t Size);

  std::vector<TABSKeyPart> Parts;
  // Whether the last search for an entry with its reference went past the
  // last entry of its page: keys that come in ascending order do so at every
  // level, and the next search tries the last entry first.  Only a hint.
  bool FPastLastHint = false;

 protected:
  int32_t FShortKeySize = 0;
  int32_t FFullKeySize = 0;
  uint16_t FReferenceSize = 0;
  bool FKeyIsReference = false;
  int32_t FCompareFieldCount = 0;
};

// The key of a page index: a signed 32-bit page number, no null flag;
// references are 2 bytes.
class TABSPageKeyRef : public TABSBTreeKeyRef {
 public:
  TABSPageKeyRef();
  int CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys, int32_t SessionID,
                       const uint8_t* Reference1, const uint8_t* Reference2) override;
  int CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;
};

// One column of an index as the key layout needs it.
struct TABSKeyColumnDef {
  UnicodeString FieldName;
  int32_t MaxIndexedSize = 0;  // <= 0 or not below the field's size: the whole value
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A field of the table as the key layout needs it.
struct TABSKeyFieldInfo {
  int32_t FieldNo = 0;         // position in the field definitions
  int32_t MemoryOffset = 0;    // offset of the value in the memory record buffer
  int32_t MemoryDataSize = 0;  // bytes of the value there
  TABSBaseFieldType BaseType = bftUnknown;
};

// What a record key reference asks of its table: field layout and records.
class TABSKeyTableAccess {
 public:
  virtual ~TABSKeyTableAccess() = default;
  // False when the table has no field of that name.
  virtual bool FindKeyField(const UnicodeString& FieldName, TABSKeyFieldInfo& Info) const = 0;
  virtual int32_t MemoryRecordBufferSize() const = 0;
  // Reads the record into Buffer (MemoryRecordBufferSize bytes); false when
  // it cannot be read.
  virtual bool ReadRecordBuffer(int32_t SessionID, const uint8_t* RecordID, uint8_t* Buffer) = 0;
};

// The key of a record index.  Record buffers begin with the null-flag area
// (ceil(field count / 8) bytes, bit set = NULL, lowest bit first).
class TABSRecordKeyRef : public TABSBTreeKeyRef {
 public:
  void SetPartCount(int32_t Value) override;

  // Lays out the key of the columns over the table's fields.  Errors: PointerIsNilAssign
  // nil table, CannotFindIndexFieldAssign unknown field, CannotIndexBLOBField a BLOB field.  Reference size is
  // left to the caller (6 for a record index).
  void Assign(std::span<const TABSKeyColumnDef> Columns, TABSKeyTableAccess* aTableData);

  // Writes the short key and remembers RecordBuffer (it must outlive the
  // comparisons that may read it).
  void MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer);
  void MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
  // Raises CannotRetrieveRecordForIndex when the record cannot be read.
  void MakeFullKeyFromRecordID(const uint8_t* RecordID, uint8_t* KeyBuffer, int32_t SessionID);
  // With PartialCompare, a string part compares on the characters of the
  // value in RecordBuffer only, so a search key matches every value that
  // begins with it.  Reset with PartialCompare false.
  void SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare);
  // Whether some part compares on a prefix now (SetPartialCompare).
  bool ComparesPartially() const { return FPartial; }

  int CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys, int32_t SessionID,
                       const uint8_t* Reference1, const uint8_t* Reference2) override;
  int CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;
  bool ComparesOneInt32(int32_t& Offset) const override;
  // As CompareFullKeys on the full keys of two memory record buffers, read
  // from the records in place.
  int CompareRecordBuffers(const uint8_t* Record1, const uint8_t* Record2) const;
  // Whether every part is a fixed-size value with the same NULL flag and the
  // same bytes in both records: their keys are then equal without ordering
  // them.  False says nothing (a text, or bytes that differ).
  bool SameFixedParts(const uint8_t* Record1, const uint8_t* Record2) const;

  TABSKeyTableAccess* TableData() const { return LTableData; }

 private:
  int CompareByFullKeys(const uint8_t* Reference1, const uint8_t* Reference2, int32_t SessionID);

  const uint8_t* LRecordBuffer = nullptr;
  TABSKeyTableAccess* LTableData = nullptr;
  std::vector<int32_t> FCompareLengths;
  bool FPartial = false;  // some FCompareLengths entry is not -1
};

// Whether field FieldNo is NULL in a memory record buffer.
bool IsRecordFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo);

// A key buffer of the engine memory manager, freed when it goes out of scope.
class TABSKeyBuffer {
 public:
  explicit TABSKeyBuffer(uint8_t* Buffer) : FBuffer(Buffer) {}
  ~TABSKeyBuffer() { TABSBTreeKeyRef::FreeAndNilKeyBuffer(FBuffer); }
  TABSKeyBuffer(const TABSKeyBuffer&) = delete;
  TABSKeyBuffer& operator=(const TABSKeyBuffer&) = delete;
  uint8_t* get() const { return FBuffer; }

 private:
  uint8_t* FBuffer;
};

// A zeroed key buffer of Size bytes for the length of one comparison: on the
// stack for usual key sizes, so comparing record buffers row by row costs no
// allocation.
class TABSKeyScratch {
 public:
  explicit TABSKeyScratch(int32_t Size) {
    const size_t n = Size > 0 ? size_t(Size) : 1;
    if (n > sizeof(FLocal)) FHeap = std::make_unique<uint8_t[]>(n);  // value-initialised: zeroed
    else std::memset(FLocal, 0, n);
  }
  TABSKeyScratch(const TABSKeyScratch&) = delete;
  TABSKeyScratch& operator=(const TABSKeyScratch&) = delete;
  uint8_t* get() { return FHeap ? FHeap.get() : FLocal; }

 private:
  alignas(8) uint8_t FLocal[512];
  std::unique_ptr<uint8_t[]> FHeap;
};

}  // namespace qd4
