/*
 * Implements growable integer and block header lists, and a bitmap that keeps a running count of
 * its set bits. Both lists take their capacity from NextCapacity, and their vectors are as long as
 * the capacity, so the item count alone says which slots are in use. The bitmap also notes which
 * bytes were set, until there are too many; emptying and searching then visit just those bytes.
 * This rests on two rules that each change of the bits must keep: bytes and bits past the size are
 * zero, and a set bit lies in a noted byte unless FTouchedAll is on.
 */
#include "db/core/ABSArrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"

namespace qd4 {

namespace {

// The capacity rule shared by the growable arrays; returns the new capacity
// for n items (n > 0).
template <class I>
I NextCapacity(I n, I count, I capacity, I& allocBy, I& deAllocBy, I maxAllocBy) {
  // The step doubles before it is used: from a step of 10 and a cap of 100, single appends give
  // capacities 20, 60, 140 and then 280, where the old capacity outweighs the cap.
  if (n > capacity) {
    allocBy = std::min(allocBy * 2, maxAllocBy);
    // Past the step cap the capacity doubles: appends stay linear overall.
    const I by = std::max(allocBy, capacity);
    return capacity + by > n ? capacity + by : n;
  }
  // Shrinking cuts the capacity to exactly n. With capacity 60 and threshold 10, going to 50 items
  // keeps the room, while 49 leaves 11 spare, cuts to 49 and raises the threshold to 20.
  if (n < count && capacity - n > deAllocBy) {
    deAllocBy = std::min(deAllocBy * 2, maxAllocBy);
    return n;
  }
  return capacity;
}

}  // namespace

// ---- TABSIntegerArray

TABSIntegerArray::TABSIntegerArray(int32_t Size, int32_t DefaultAllocBy, int32_t MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
  SetSize(Size);
}

void TABSIntegerArray::SetSize(int32_t NewSize) {
  // Zero or less frees the storage, but the steps already doubled stay doubled.
  if (NewSize <= 0) {
    Items.clear();
    Items.shrink_to_fit();
    ItemCount = AllocItemCount = 0;
    return;
  }
  int32_t cap = NextCapacity(NewSize, ItemCount, AllocItemCount, AllocBy, deAllocBy, MaxAllocBy);
  // Only slots added by the resize are zeroed. Growth within the capacity brings back whatever the
  // slots last held, so callers write the new items themselves.
  if (cap != AllocItemCount) {
    Items.resize(size_t(cap), 0);
    if (cap < AllocItemCount) Items.shrink_to_fit();
    AllocItemCount = cap;
  }
  ItemCount = NewSize;
}

void TABSIntegerArray::Append(int32_t Value) {
  SetSize(ItemCount + 1);
  Items[size_t(ItemCount - 1)] = Value;
}

void TABSIntegerArray::Insert(int32_t ItemNo, int32_t Value) {
  // Growing first makes the free slot at the end that the shift below moves into. ItemNo is then
  // compared with the new count.
  SetSize(ItemCount + 1);
  if (ItemCount == 1) {
    Items[0] = Value;
  } else if (ItemNo >= ItemCount - 1) {
    Items[size_t(ItemCount - 1)] = Value;
  } else {
    // The ranges overlap, so the move runs from the back. Inserting 9 at 1 into 1, 2, 3 shifts 2
    // and 3 up and gives 1, 9, 2, 3.
    std::move_backward(Items.begin() + ItemNo, Items.begin() + ItemCount - 1, Items.begin() + ItemCount);
    Items[size_t(ItemNo)] = Value;
  }
}

void TABSIntegerArray::Delete(int32_t ItemNo) {
  if (ItemCount == 1) {
    SetSize(0);
    return;
  }
  // Closes the gap by moving the later items down one place. ItemNo is not checked and must be an
  // index in use.
  std::move(Items.begin() + ItemNo + 1, Items.begin() + ItemCount, Items.begin() + ItemNo);
  --ItemCount;
}

// Rotates only the stretch between the two places, so the other items keep their order. With 5, 6,
// 7, 8, moving 0 to 3 gives 6, 7, 5, 8, and moving 3 to 0 gives 8, 5, 6, 7.
void TABSIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo) {
  if (itemNo == newItemNo) return;
  auto at = [&](int32_t i) { return Items.begin() + i; };
  if (newItemNo == itemNo + 1 || newItemNo == itemNo - 1) {
    std::swap(Items[size_t(itemNo)], Items[size_t(newItemNo)]);
  } else if (newItemNo < itemNo) {
    std::rotate(at(newItemNo), at(itemNo), at(itemNo + 1));
  } else {
    std::rotate(at(itemNo), at(itemNo + 1), at(newItemNo));
  }
}

// Fills ar up to the length it already has and never grows it. The range read is not checked
// against ItemCount.
void TABSIntegerArray::CopyTo(std::vector<int32_t>& ar, int32_t itemNo, int32_t iCount) const {
  if (ar.empty()) return;
  std::copy_n(Items.begin() + itemNo, std::min<size_t>(size_t(iCount), ar.size()), ar.begin());
}

// Copies the items in use, not the spare room or the growth steps of v.
void TABSIntegerArray::Assign(const TABSIntegerArray& v) {
  SetSize(v.ItemCount);
  std::copy_n(v.Items.begin(), v.ItemCount, Items.begin());
}

// Stops at ItemCount because spare slots hold zeros or old values that would match falsely.
int32_t TABSIntegerArray::IndexOf(int32_t Value) const {
  for (int32_t i = 0; i < ItemCount; ++i)
    if (Items[size_t(i)] == Value) return i;
  return -1;
}

// ---- TABSBitsArray

namespace {

// The set bits of each byte value, made once: every table and page manager
// owns bit arrays, so a table per array cost each statement thousands of
// instructions.
constexpr std::array<uint8_t, 256> kBitsTable = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(__builtin_popcount(unsigned(i)));
  return t;
}();

}  // namespace

TABSBitsArray::TABSBitsArray() = default;

TABSBitsArray::~TABSBitsArray() {
  if (FBits) EngineMemoryManager().FreeAndNillMem(FBits);
}

void TABSBitsArray::ClearTailBits() {
  // With 11 bits the last byte keeps its low 3 bits (mask 0x07). A size that is a multiple of 8
  // has no partial byte to clear.
  if (FBitCount % 8) FBits[ByteCount() - 1] &= uint8_t((1u << (FBitCount % 8)) - 1);
}

void TABSBitsArray::SetSize(int32_t Value) {
  if (Value <= 0) {
    if (FBits) EngineMemoryManager().FreeAndNillMem(FBits);
    FBitCount = FNonZeroBitCount = FCapacity = 0;
    FTouched.clear();
    FTouchedAll = false;
    return;
  }
  // The bytes past the size, up to the capacity, are kept zero: growing
  // within the capacity then needs nothing, and a bitmap grown one record at
  // a time is not copied whole at every step.
  const int32_t bytes = (Value + 7) / 8;
  // Taken before FBitCount changes, since ByteCount is derived from it.
  const int32_t oldBytes = ByteCount();
  if (!FBits) {
    FBits = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(bytes));
    FCapacity = bytes;
  } else if (bytes > FCapacity) {
    // Grows by at least half, so 100 bytes become 150 even when 101 would do.
    FCapacity = std::max(bytes, FCapacity + FCapacity / 2);
    EngineMemoryManager().ReallocMemAndClearTail(FBits, FCapacity);
  }
  bool shrink = Value < FBitCount;
  // Going from 20 bits to 9 zeroes byte 2 here, and ClearTailBits then clears the rest of byte 1.
  // Without this, a later growth would bring the old bits back.
  if (shrink && oldBytes > bytes) std::memset(FBits + bytes, 0, size_t(oldBytes - bytes));
  FBitCount = Value;
  ClearTailBits();
  // The dropped bits were not counted as they went, so the remainder is counted anew. Growth adds
  // only zeros and leaves the count right.
  if (shrink) {
    int32_t n = 0;
    for (int32_t i = 0; i < bytes; ++i) n += kBitsTable[FBits[i]];
    FNonZeroBitCount = n;
  }
}

void TABSBitsArray::Empty() {
  if (FBits && FTouchedAll) {
    std::memset(FBits, 0, size_t(ByteCount()));
  } else if (FBits) {
    // Bytes not in the list hold no set bits, so clearing the noted ones leaves the whole buffer
    // zero.
    for (int32_t b : FTouched)
      if (b < FCapacity) FBits[b] = 0;
  }
  FTouched.clear();
  FTouchedAll = false;
  // Reset last, because ByteCount above still needs the old size.
  FBitCount = FNonZeroBitCount = 0;
}

bool TABSBitsArray::GetBit(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount) throw EABSException(ABSErr::InvalidBitNoGetBit, {BitNo, FBitCount});
  return (FBits[BitNo >> 3] >> (BitNo & 7)) & 1;
}

void TABSBitsArray::SetBit(int32_t BitNo, bool Value) {
  if (BitNo < 0 || BitNo >= FBitCount) throw EABSException(ABSErr::InvalidBitNoSetBit, {BitNo, FBitCount});
  // Bits run from the lowest of each byte: bit 11 is byte 1, mask 0x08.
  uint8_t mask = uint8_t(1u << (BitNo & 7));
  bool old = FBits[BitNo >> 3] & mask;
  // An unchanged bit must not reach the counter, which moves by one per real change.
  if (old == Value) return;
  if (Value) {
    FBits[BitNo >> 3] |= mask;
    ++FNonZeroBitCount;
    Touch(BitNo >> 3);
  } else {
    // The byte stays noted after its bit is cleared; a note only says that set bits may be there.
    FBits[BitNo >> 3] &= uint8_t(~mask);
    --FNonZeroBitCount;
  }
}

void TABSBitsArray::SetAllBits() {
  if (!FBits) return;
  std::memset(FBits, 0xFF, size_t(ByteCount()));
  // The fill bypasses Touch, so the list no longer covers the set bits.
  FTouchedAll = true;
  ClearTailBits();
  FNonZeroBitCount = FBitCount;
}

bool TABSBitsArray::FindBit(bool Value, int32_t& BitNo) const {
  // A byte equal to skip has no bit of the wanted value. A full partial byte, such as 0x07 for the
  // last 3 bits, is not skipped when a zero is sought, but the loop's limit at FBitCount keeps its
  // tail from being found.
  uint8_t skip = Value ? 0x00 : 0xFF;
  for (int32_t b = 0; b < ByteCount(); ++b) {
    if (FBits[b] == skip) continue;
    for (int32_t i = b * 8; i < std::min(FBitCount, b * 8 + 8); ++i)
      if (bool((FBits[i >> 3] >> (i & 7)) & 1) == Value) {
        BitNo = i;
        return true;
      }
  }
  return false;
}

// BitNo is itself a candidate here, as Find has already stepped past the current bit. Sorting is
// put off until a search needs it, so setting bits stays cheap.
bool TABSBitsArray::FindTouched(bool GoForward, int32_t BitNo, int32_t& FoundBitNo) const {
  if (!FTouchedSorted) {
    std::sort(FTouched.begin(), FTouched.end());
    FTouched.erase(std::unique(FTouched.begin(), FTouched.end()), FTouched.end());
    FTouchedSorted = true;
  }
  const int32_t b = BitNo >> 3, bytes = ByteCount();
  auto at = std::lower_bound(FTouched.begin(), FTouched.end(), b);
  if (GoForward) {
    for (; at != FTouched.end() && *at < bytes; ++at) {
      unsigned m = FBits[*at];
      // In the starting byte, bits below BitNo are dropped: for bit 11 the mask is 0xF8.
      if (*at == b) m &= (0xFFu << (BitNo & 7)) & 0xFFu;
      if (!m) continue;
      const int32_t bit = *at * 8 + __builtin_ctz(m);
      if (bit >= FBitCount) return false;
      FoundBitNo = bit;
      return true;
    }
    return false;
  }
  // lower_bound gives the first noted byte at or above b, so unless b itself is noted the backward
  // search starts one entry earlier.
  if (at == FTouched.end() || *at != b) {
    if (at == FTouched.begin()) return false;
    --at;
  }
  for (;; --at) {
    if (*at < bytes) {
      unsigned m = FBits[*at];
      // Keeps the bits up to and including BitNo: for bit 11 the mask is 0x0F.
      if (*at == b) m &= 0xFFu >> (7 - (BitNo & 7));
      if (m) {
        FoundBitNo = *at * 8 + 31 - __builtin_clz(m);
        return true;
      }
    }
    if (at == FTouched.begin()) return false;
  }
}

bool TABSBitsArray::Find(bool Restart, bool GoForward, int32_t CurBitNo, int32_t& FoundBitNo) const {
  // The first candidate bit. On an empty bitmap a restart gives 0 or -1, and both fail the range
  // check.
  const int32_t i = Restart ? (GoForward ? 0 : FBitCount - 1) : CurBitNo + (GoForward ? 1 : -1);
  if (i < 0 || i >= FBitCount) return false;
  // A few rows of a large table (a correlated subquery's range, read anew
  // for every outer row) are found among the bytes that were set instead
  // of passing the zero bytes between them.
  if (!FTouchedAll && FBits) return FindTouched(GoForward, i, FoundBitNo);
  // A bitmap of a whole table is mostly zero: zero words are passed eight
  // bytes at a time, the byte that holds the bit is read by its lowest or
  // highest set bit.
  const int32_t bytes = ByteCount();
  int32_t b = i >> 3;
  if (GoForward) {
    unsigned m = FBits[b] & (0xFFu << (i & 7)) & 0xFFu;
    while (!m) {
      ++b;
      // Stops at a word that is not zero or when fewer than 8 bytes remain; the outer loop then
      // goes on byte by byte. memcpy allows b to be unaligned.
      for (uint64_t w; b + 8 <= bytes; b += 8) {
        std::memcpy(&w, FBits + b, 8);
        if (w) break;
      }
      if (b >= bytes) return false;
      m = FBits[b];
    }
    const int32_t bit = b * 8 + __builtin_ctz(m);
    if (bit >= FBitCount) return false;
    FoundBitNo = bit;
    return true;
  }
  unsigned m = FBits[b] & (0xFFu >> (7 - (i & 7)));
  while (!m) {
    --b;
    // The word covers bytes b - 7 to b, so the lowest bytes, once b is under 7, are read singly.
    for (uint64_t w; b >= 7; b -= 8) {
      std::memcpy(&w, FBits + b - 7, 8);
      if (w) break;
    }
    if (b < 0) return false;
    m = FBits[b];
  }
  FoundBitNo = b * 8 + 31 - __builtin_clz(m);
  return true;
}

void TABSBitsArray::AppendSetBits(std::vector<int32_t>& Out) const {
  static_assert(std::endian::native == std::endian::little, "a word's lowest bits are its first byte's");
  if (!FBits || FNonZeroBitCount == 0) return;
  Out.reserve(Out.size() + size_t(FNonZeroBitCount));
  auto add = [&](int32_t First, uint64_t W) {
    // W &= W - 1 removes the lowest set bit, so bits come out in ascending order, one round for
    // each.
    for (; W; W &= W - 1) {
      const int32_t bit = First + __builtin_ctzll(W);
      if (bit >= FBitCount) return;
      Out.push_back(bit);
    }
  };
  const int32_t bytes = ByteCount();
  if (!FTouchedAll) {
    // Every set bit lies in a noted byte.
    if (!FTouchedSorted) {
      // Sorting makes the output ascend, and dropping repeats keeps a byte noted twice from adding
      // its bits twice.
      std::sort(FTouched.begin(), FTouched.end());
      FTouched.erase(std::unique(FTouched.begin(), FTouched.end()), FTouched.end());
      FTouchedSorted = true;
    }
    for (int32_t b : FTouched) {
      if (b >= bytes) break;
      add(b * 8, FBits[b]);
    }
    return;
  }
  int32_t b = 0;
  for (uint64_t w; b + 8 <= bytes; b += 8) {
    std::memcpy(&w, FBits + b, 8);
    if (w) add(b * 8, w);
  }
  for (; b < bytes; ++b) add(b * 8, FBits[b]);
}

int32_t TABSBitsArray::GetBitNoByBitPosition(int32_t BitPosition) const {
  if (BitPosition < 0 || BitPosition >= FNonZeroBitCount)
    throw EABSException(ABSErr::InvalidBitNoGetBitNoByBitPosition, {BitPosition, FNonZeroBitCount});
  // With every bit set, rank and number are the same.
  if (FNonZeroBitCount == FBitCount) return BitPosition;
  // Whole bytes are passed by their counts. With bits 0, 2, 9 and 12 set, position 3 passes byte 0
  // (2 bits), leaving rank 1 in byte 1, which is bit 12.
  int32_t rank = BitPosition;
  int32_t b = 0;
  for (; b < ByteCount(); ++b) {
    int32_t n = kBitsTable[FBits[b]];
    if (rank < n) break;
    rank -= n;
  }
  // Needs no upper limit as long as FNonZeroBitCount matches the bits: byte b then holds more than
  // rank set bits.
  for (int32_t i = b * 8;; ++i)
    if ((FBits[b] >> (i & 7)) & 1) {
      if (rank == 0) return i;
      --rank;
    }
}

int32_t TABSBitsArray::GetBitPositionByBitNo(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EABSException(ABSErr::InvalidBitNoGetBitPositionByBitNo, {BitNo, FBitCount});
  if (FNonZeroBitCount == FBitCount) return BitNo;
  int32_t n = 0;
  for (int32_t b = 0; b < (BitNo >> 3); ++b) n += kBitsTable[FBits[b]];
  // The mask takes in BitNo itself. With bits 0, 2, 9 and 12 set, BitNo 10 counts 2 in byte 0 and
  // 1 under mask 0x07, giving rank 2, that of bit 9.
  uint8_t last = uint8_t(FBits[BitNo >> 3] & uint8_t((2u << (BitNo & 7)) - 1));
  return n + kBitsTable[last] - 1;
}

void TABSBitsArray::SaveToStream(TStream& Stream) const {
  StreamWriteBuffer(&FBitCount, 4, Stream, ABSErr::CannotWriteBitCount);
  StreamWriteBuffer(&FNonZeroBitCount, 4, Stream, ABSErr::CannotWriteNonZeroBitCount);
  if (FBitCount > 0) {
    if (!FBits) throw EABSException(ABSErr::NilPointerSaveToStream);
    StreamWriteBuffer(FBits, ByteCount(), Stream, ABSErr::CannotWriteBits);
  }
}

void TABSBitsArray::LoadFromStream(TStream& Stream) {
  int32_t bitCount, nonZero;
  StreamReadBuffer(&bitCount, 4, Stream, ABSErr::CannotReadBitCount);
  StreamReadBuffer(&nonZero, 4, Stream, ABSErr::CannotReadNonZeroBitCount);
  // Must come before the bits are read, since it provides the buffer and the byte count.
  SetSize(bitCount);
  if (FBitCount > 0) {
    StreamReadBuffer(FBits, ByteCount(), Stream, ABSErr::CannotReadBits);
    // The bytes came in without Touch, so the whole bitmap counts as touched.
    FTouchedAll = true;
    // Files written before the tail was kept clear may carry set bits there.
    ClearTailBits();
  }
  FNonZeroBitCount = nonZero;
}

// ---- TABSCompressedStreamBlockHeadersArray

void TABSCompressedStreamBlockHeadersArray::SetSize(int64_t NewSize) {
  if (NewSize <= 0) {
    Items.clear();
    Items.shrink_to_fit();
    Positions.clear();
    Positions.shrink_to_fit();
    ItemCount = AllocItemCount = 0;
    return;
  }
  int64_t cap = NextCapacity(NewSize, ItemCount, AllocItemCount, AllocBy, DeAllocBy, MaxAllocBy);
  // Both vectors are resized together, so an index valid in Items is valid in Positions.
  if (cap != AllocItemCount) {
    Items.resize(size_t(cap), TABSCompressedStreamBlockHeader{});
    Positions.resize(size_t(cap), 0);
    AllocItemCount = cap;
  }
  ItemCount = NewSize;
}

void TABSCompressedStreamBlockHeadersArray::AppendItem(const TABSCompressedStreamBlockHeader& Value, int64_t Pos) {
  SetSize(ItemCount + 1);
  Items[size_t(ItemCount - 1)] = Value;
  Positions[size_t(ItemCount - 1)] = Pos;
}

int64_t TABSCompressedStreamBlockHeadersArray::FindPosition(int64_t Pos) const {
  // Spare slots hold 0 or old positions, which would break the ascending order the search needs.
  auto end = Positions.begin() + ItemCount;
  auto it = std::upper_bound(Positions.begin(), end, Pos);
  // upper_bound finds the first position above Pos, and the entry before it is the answer: with 0,
  // 100, 250, both 100 and 120 give 1.
  return it == Positions.begin() ? 0 : (it - Positions.begin()) - 1;
}

}  // namespace qd4
