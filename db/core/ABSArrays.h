// Small containers shared by the storage and the SQL layer.
//
// TABSIntegerArray and TABSCompressedStreamBlockHeadersArray grow their
// capacity in steps that double (permanently) up to a cap, and shrink only
// when the spare room passes a threshold that doubles in the same way.
// TABSBitsArray always knows how many bits are set and translates between a
// bit's number and its rank among the set bits; bits at or beyond its size
// are kept zero so that counts and ranks stay right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/core/ABSCompressedBlockHeader.h"
#include "db/core/ABSKeyPath.h"

namespace qd4 {

class TStream;

class TABSIntegerArray {
 public:
  std::vector<int32_t> Items;  // length is the capacity
  int32_t ItemCount = 0;
  int32_t AllocBy;
  int32_t deAllocBy;
  int32_t MaxAllocBy;
  int32_t AllocItemCount = 0;

  TABSIntegerArray(int32_t Size = 0, int32_t DefaultAllocBy = 10, int32_t MaximumAllocBy = 100);

  void SetSize(int32_t NewSize);
  void Append(int32_t Value);
  // ItemNo at or beyond the last index appends.
  void Insert(int32_t ItemNo, int32_t Value);
  // Keeps the capacity, except that deleting the only item releases it.
  void Delete(int32_t ItemNo);
  // Moves an item; moving up lands it at newItemNo - 1 (before the item that
  // was at newItemNo), neighbours swap.
  void MoveTo(int32_t itemNo, int32_t newItemNo);
  void CopyTo(std::vector<int32_t>& ar, int32_t itemNo, int32_t iCount) const;
  void Assign(const TABSIntegerArray& v);
  bool IsValueExists(int32_t Value) const { return IndexOf(Value) >= 0; }
  int32_t IndexOf(int32_t Value) const;
};

class TABSBitsArray {
 public:
  TABSBitsArray();
  TABSBitsArray(const TABSBitsArray&) = delete;
  TABSBitsArray& operator=(const TABSBitsArray&) = delete;
  ~TABSBitsArray();

  int32_t Size() const { return FBitCount; }
  // Growing adds zero bits; shrinking recounts the bits that remain.
  void SetSize(int32_t Value);
  // Size 0, keeping the memory: a bitmap rebuilt again and again (a filter
  // read anew for each row of an outer query) grows back without copying.
  void Empty();
  int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

  // BitNo at or beyond Size raises InvalidBitNoGetBit / InvalidBitNoSetBit.
  bool GetBit(int32_t BitNo) const;
  void SetBit(int32_t BitNo, bool Value);
  void SetAllBits();
  // The first bit from 0 upward with that value.
  bool FindBit(bool Value, int32_t& BitNo) const;
  // The next set bit from CurBitNo (exclusive) in the direction, or from the
  // first / last bit when Restart.
  bool Find(bool Restart, bool GoForward, int32_t CurBitNo, int32_t& FoundBitNo) const;
  // Every set bit from 0 upward appended to Out: what Find forward from the
  // first finds, in one pass.
  void AppendSetBits(std::vector<int32_t>& Out) const;
  // The bit whose rank among the set bits is BitPosition (InvalidBitNoGetBitNoByBitPosition when out of range).
  int32_t GetBitNoByBitPosition(int32_t BitPosition) const;
  // The rank of BitNo, or of the nearest set bit below it; -1 when none (InvalidBitNoGetBitPositionByBitNo).
  int32_t GetBitPositionByBitNo(int32_t BitNo) const;

  // Stored form: BitCount (int32), NonZeroBitCount (int32), then
  // ceil(BitCount/8) bit bytes when BitCount > 0.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

  const uint8_t* Bits() const { return FBits; }

 private:
  int32_t ByteCount() const { return (FBitCount + 7) / 8; }
  void ClearTailBits();

  // Notes that byte ByteNo may hold set bits.
  void Touch(int32_t ByteNo) {
    if (FTouchedAll) return;
    if (FTouched.size() < kTouchedMax) {
      FTouched.push_back(ByteNo);
      FTouchedSorted = false;
    } else {
      FTouchedAll = true;
    }
  }
  // Find among the noted bytes alone (every set bit lies in one of them).
  bool FindTouched(bool GoForward, int32_t BitNo, int32_t& FoundBitNo) const;

  uint8_t* FBits = nullptr;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
  int32_t FCapacity = 0;  // bytes allocated
  // The bytes set since the array was last empty, while they are few: a
  // bitmap of a few rows of a large table is emptied by clearing those
  // instead of every byte up to its last bit.
  static constexpr std::size_t kTouchedMax = 256;
  // Find sorts them (and drops repeats) when they have changed since.
  mutable std::vector<int32_t> FTouched;
  mutable bool FTouchedSorted = true;
  bool FTouchedAll = false;
};

class TABSCompressedStreamBlockHeadersArray {
 public:
  int64_t AllocBy = 10;
  int64_t DeAllocBy = 10;
  int64_t MaxAllocBy = 10000;
  int64_t AllocItemCount = 0;
  std::vector<TABSCompressedStreamBlockHeader> Items;
  std::vector<int64_t> Positions;  // where each header lies in the underlying stream
  int64_t ItemCount = 0;

  void SetSize(int64_t NewSize);
  void AppendItem(const TABSCompressedStreamBlockHeader& Value, int64_t Pos);
  // The last entry whose position is not above Pos; 0 when none or empty.
  // Positions must ascend.
  int64_t FindPosition(int64_t Pos) const;
};

// Where a cursor last stood in an index.  A cached position counts only
// while IndexID, RecordID, TableState and StateEpoch all match the request.
// A table state can go back (an emptied table starts again at 0, a rollback
// reloads the committed one), so after as many changes it alone would vouch
// for a path of another tree; the epoch, which never repeats within the
// process, is renewed whenever the state may have gone back.
class TABSIndexPositionCache {
 public:
  TABSKeyPath Position;
  int32_t IndexID = -1;
  TABSPageItemID RecordID;
  int32_t TableState = -1;
  uint64_t StateEpoch = 0;

  bool Matches(int32_t aIndexID, const TABSPageItemID& aRecordID, int32_t aTableState, uint64_t aStateEpoch) const {
    return IndexID == aIndexID && RecordID == aRecordID && TableState == aTableState && StateEpoch == aStateEpoch;
  }
};

}  // namespace qd4
