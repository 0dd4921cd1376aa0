/*
 * Hands out heap blocks framed by guard values and keeps a running total of the bytes requested.
 * GetMem writes the frame, and freeing, resizing and size queries read it back from just before
 * the data pointer, so they accept only pointers GetMem produced. AllocMem and ReallocMem build on
 * GetMem, and releases go through FreeAndNillMem, which keeps the total right. MMLock guards only
 * that total, not the contents of blocks.
 */
#include "db/core/ABSMemory.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

constexpr uint32_t kSignature = 0xACCACCACu;
constexpr uint32_t kTail = 0xACCEACCEu;

// The guard fields lie directly before the data; the header is padded in
// front so that the data area keeps the heap's 16-byte alignment.
#pragma pack(push, 1)
struct TBlockGuard {
  int32_t Size;
  uint8_t Method;
  uint32_t Signature;
};
#pragma pack(pop)
static_assert(sizeof(TBlockGuard) == 9);
// A request of 100 bytes takes 120: 7 bytes of padding, the 9-byte guard, the data at offset 16
// and the 4-byte tail.
constexpr size_t kHeaderSize = 16;
constexpr size_t kTailSize = sizeof(uint32_t);

// Allocation methods by total block size: first row whose threshold is not
// below the total.  Only the runtime heap is used on this platform.
struct TMethodRow {
  int64_t Threshold;
  uint8_t Method;
};
constexpr TMethodRow kMethods[] = {{2147483647, 0}};

// Totals above the last threshold also get method 0. That happens for requests just under 2^31,
// where header and tail push the total past the row.
uint8_t ChooseMethod(int64_t total) {
  for (const TMethodRow& r : kMethods)
    if (r.Threshold >= total) return r.Method;
  return 0;
}

TBlockGuard ReadGuard(const void* data) {
  TBlockGuard g;
  // Copied out because the guard starts 9 bytes before an aligned address, so its fields are not
  // aligned for direct access. The tail is read the same way, as it follows data of any length.
  std::memcpy(&g, static_cast<const uint8_t*>(data) - sizeof(TBlockGuard), sizeof g);
  return g;
}

uint8_t* BlockStart(void* data) { return static_cast<uint8_t*>(data) - kHeaderSize; }

bool TailIntact(const void* data, int32_t size) {
  uint32_t t;
  std::memcpy(&t, static_cast<const uint8_t*>(data) + size, sizeof t);
  return t == kTail;
}

}  // namespace

TABSMemoryManager::TABSMemoryManager() = default;
TABSMemoryManager::TABSMemoryManager(int64_t MaxMemorySize) : FMaxMemorySize(MaxMemorySize) {}
TABSMemoryManager::~TABSMemoryManager() = default;

int64_t TABSMemoryManager::TotalMemAllocated() const {
  std::lock_guard<std::mutex> g(MMLock);
  return FTotalMemAllocated;
}

void* TABSMemoryManager::GetMem(int64_t BufferSize) {
  if (BufferSize == 0) throw EABSException(ABSErr::CannotAllocateBytes);
  // A limit of 0 means none. The limit counts requested bytes without header and tail: with a
  // limit of 1000 and 900 handed out, 100 more pass and 101 fail. TotalMemAllocated takes MMLock,
  // which is not recursive, so the lock must not be held here.
  if (FMaxMemorySize != 0 && TotalMemAllocated() + BufferSize > FMaxMemorySize)
    throw EABSException(ABSErr::MemoryLimitExceeded, {FMaxMemorySize});
  if (BufferSize < 0 || BufferSize > INT32_MAX)
    throw EABSException(ABSErr::GetMemError,
                        {UnicodeString(u"Cannot allocate ") + AsciiToUnicode(std::to_string(BufferSize)) + u" bytes"});
  int64_t total = BufferSize + int64_t(kHeaderSize + kTailSize);
  uint8_t method = ChooseMethod(total);
  if (method != 0) {
    EABSException inner(ABSErr::UnknownGetMemMethodType, {int(method)});
    throw EABSException(ABSErr::GetMemError, {inner.Message()});
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(total)));
  if (!block) throw EABSException(ABSErr::GetMemError, {u"Out of memory"});
  TBlockGuard g{int32_t(BufferSize), method, kSignature};
  uint8_t* data = block + kHeaderSize;
  std::memcpy(data - sizeof g, &g, sizeof g);
  std::memcpy(data + BufferSize, &kTail, kTailSize);
  {
    // Counted only once the block exists, so no failure above has to be undone.
    std::lock_guard<std::mutex> l(MMLock);
    FTotalMemAllocated += BufferSize;
  }
  return data;
}

void* TABSMemoryManager::AllocMem(int64_t BufferSize) {
  // GetMem rejects zero, negative and oversized requests, so the fill below always has a valid
  // size.
  void* p = GetMem(BufferSize);
  std::memset(p, 0, size_t(BufferSize));
  return p;
}

void TABSMemoryManager::FreeAndNillMem(void*& Buffer) {
  if (!Buffer) return;
  TBlockGuard g = ReadGuard(Buffer);
  // The signature must be checked before Size is used, since a foreign pointer would give a
  // meaningless size and send the tail check to an arbitrary address. On this error the total and
  // Buffer stay as they were.
  if (g.Signature != kSignature) throw EABSException(ABSErr::InvalidPointerFreeAndNillMem);
  // Read now, while the block still exists, but reported at the end, so that a damaged tail does
  // not leak the block or upset the total.
  bool intact = TailIntact(Buffer, g.Size);
  {
    std::lock_guard<std::mutex> l(MMLock);
    FTotalMemAllocated -= g.Size;
  }
  uint8_t* block = BlockStart(Buffer);
  // Clear the signature so that a second free of the same address is caught.
  std::memset(block + kHeaderSize - sizeof(TBlockGuard), 0, sizeof(TBlockGuard));
  if (g.Method == 0) std::free(block);
  Buffer = nullptr;
  if (!intact) throw EABSException(ABSErr::MemoryOverrunDetected);
}

void TABSMemoryManager::FreeMem(void* Buffer) { FreeAndNillMem(Buffer); }

void TABSMemoryManager::ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail) {
  try {
    if (!Buffer) {
      Buffer = ClearTail ? AllocMem(BufferSize) : GetMem(BufferSize);
      return;
    }
    TBlockGuard g = ReadGuard(Buffer);
    if (g.Signature != kSignature) throw EABSException(ABSErr::InvalidPointerReallocMem);
    // The new block is taken before the old one is given up, so a failure here leaves Buffer
    // untouched. Both count against the limit meanwhile: growing 600 bytes to 700 under a limit of
    // 1000 fails, as 1300 is needed. A size of 0 is an error, not a way to free.
    void* fresh = GetMem(BufferSize);
    // Growing from 40 to 100 keeps 40 bytes, and ClearTail zeroes bytes 40 to 99; shrinking from
    // 100 to 40 keeps the first 40.
    int64_t keep = g.Size < BufferSize ? g.Size : BufferSize;
    std::memcpy(fresh, Buffer, size_t(keep));
    if (ClearTail && g.Size < BufferSize)
      std::memset(static_cast<uint8_t*>(fresh) + g.Size, 0, size_t(BufferSize - g.Size));
    void* old = Buffer;
    // Switched before the old block is freed, so if that reports a damaged tail the caller already
    // holds the new block with the copied data.
    Buffer = fresh;
    FreeAndNillMem(old);
  } catch (const Exception& e) {
    // The original error survives only as text inside this one; NativeError gives the resize code,
    // so callers cannot tell the causes apart by number.
    throw EABSException(ABSErr::ReallocMemError, {e.Message()});
  } catch (const std::exception& e) {
    throw EABSException(ABSErr::ReallocMemError, {Utf8ToUnicode(e.what())});
  }
}

int64_t TABSMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
  if (!Buffer) return 0;
  TBlockGuard g = ReadGuard(Buffer);
  if (g.Signature != kSignature) throw EABSException(ABSErr::InvalidPointerGetMemoryBufferSize);
  return g.Size;
}

int64_t TABSMemoryManager::GetFreeMemorySize() const {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when a value is unavailable, which gives 0 here. The product is formed in
  // 64 bits.
  int64_t avail = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
  if (FMaxMemorySize != 0 && FMaxMemorySize < avail) return FMaxMemorySize;
  return avail;
}

TABSMemoryManager& EngineMemoryManager() {
  // Never destroyed: engine objects with static lifetime may free into it
  // during process exit.
  static TABSMemoryManager* instance = new TABSMemoryManager();
  return *instance;
}

void SafeMove(const void* Source, void* Dest, int32_t Count) {
  // Returns before either pointer is used, so a count of zero or less is a no-op whatever the
  // addresses.
  if (Count <= 0 || Source == Dest) return;
  std::memmove(Dest, Source, size_t(Count));
}

}  // namespace qd4
