// The engine's memory manager: every variable-size engine buffer (values,
// record and key buffers, page images, bit arrays, memory streams) is taken
// from EngineMemoryManager and returned to it.
//
// Each block carries a guard header (size, method, signature 0xACCACCAC)
// right before the data and a guard tail 0xACCEACCE right after it, so a
// foreign pointer or a write past the end is caught when the block is freed
// or resized.  The manager counts the bytes handed out and can enforce a
// total limit; it does not track blocks and frees nothing on its own.
//
// All failures are EABSException:
//   CannotAllocateBytes zero-size request          MemoryLimitExceeded limit exceeded
//   GetMemError allocation failed (also requests above 2^31-1, which the 32-bit
//         size field cannot describe)
//   InvalidPointerFreeAndNillMem / InvalidPointerReallocMem / InvalidPointerGetMemoryBufferSize not a block of the
//   manager (free / resize / size) MemoryOverrunDetected tail damaged (raised after the block was released)
//   FreeAndNillMemError platform failure while freeing   ReallocMemError any failure while resizing
#pragma once

#include <cstdint>
#include <mutex>

namespace qd4 {

class TABSMemoryManager {
 public:
  TABSMemoryManager();  // no limit
  explicit TABSMemoryManager(int64_t MaxMemorySize);
  TABSMemoryManager(const TABSMemoryManager&) = delete;
  TABSMemoryManager& operator=(const TABSMemoryManager&) = delete;
  ~TABSMemoryManager();  // outstanding blocks are not freed

  // An uninitialised block of BufferSize bytes.  After a failure nothing is
  // allocated and the counter is unchanged.
  void* GetMem(int64_t BufferSize);
  // As GetMem, zero-filled.
  void* AllocMem(int64_t BufferSize);
  // Releases the block and sets Buffer to nil (also when MemoryOverrunDetected is raised).
  // A nil Buffer is ignored.
  void FreeAndNillMem(void*& Buffer);
  template <class T>
  void FreeAndNillMem(T*& Buffer) {
    void* p = Buffer;
    try {
      FreeAndNillMem(p);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = nullptr;
  }
  // Releases the block; the caller's copy of the pointer is left as it was.
  void FreeMem(void* Buffer);
  // Moves the block to a new one of BufferSize bytes (always a new address),
  // keeping the common prefix; with ClearTail the added bytes are zero.  A nil
  // Buffer gets a fresh block.  Every failure is ReallocMemError and leaves Buffer valid.
  void ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail = false);
  template <class T>
  void ReallocMem(T*& Buffer, int64_t BufferSize, bool ClearTail = false) {
    void* p = Buffer;
    try {
      ReallocMem(p, BufferSize, ClearTail);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = static_cast<T*>(p);
  }
  template <class T>
  void ReallocMemAndClearTail(T*& Buffer, int64_t BufferSize) {
    ReallocMem(Buffer, BufferSize, true);
  }
  // The requested size of a block; 0 for nil.
  int64_t GetMemoryBufferSize(const void* Buffer) const;
  // Available physical memory, capped by the limit when one is set (the bytes
  // already handed out are not subtracted).
  int64_t GetFreeMemorySize() const;

  int64_t MaxMemorySize() const { return FMaxMemorySize; }
  int64_t TotalMemAllocated() const;

 private:
  int64_t FMaxMemorySize = 0;
  int64_t FTotalMemAllocated = 0;
  mutable std::mutex MMLock;
};

// The one engine-wide instance, without a limit, alive for the whole process.
TABSMemoryManager& EngineMemoryManager();

// Overlap-safe copy of Count bytes from Source to Dest.
void SafeMove(const void* Source, void* Dest, int32_t Count);

}  // namespace qd4
