/*
 * Keeps pages in heap buffers indexed by page number, with a bitmap telling which numbers are in
 * use. Adding or reading a page normally fills the page object's own buffer, and writing copies
 * that back over the stored bytes; in lending mode a read hands out the stored buffer itself.
 * Operations that change the store first raise a shared change counter. Saving and loading rely on
 * the same field order and must be changed together.
 */
#include "db/storage/pages/ABSMemoryPageManager.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"

namespace qd4 {

TABSMemoryPageManager::TABSMemoryPageManager() {
  FPageSize = MemoryPageSize;
  FPageHeaderSize = 0;
  FPageDataSize = MemoryPageSize;
}

TABSMemoryPageManager::~TABSMemoryPageManager() { FreeBuffers(); }

void TABSMemoryPageManager::FreeBuffers() {
  for (uint8_t*& p : FDataPtrs)
    if (p) EngineMemoryManager().FreeAndNillMem(p);
  FDataPtrs.clear();
}

bool TABSMemoryPageManager::IsPageAllocated(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(PageNo);
}

// The map grows by at least a step and at least by half, so that adding n
// pages copies it O(log n) times.
void TABSMemoryPageManager::GrowMap(int32_t MinBits) {
  // Worked in 64 bits, since the count times 3 would overflow int32 from 715,827,883 pages on.
  // With a step of 50, a map of 50 asks for 100 (the step beats 75) and one of 200 for 300 (half
  // beats 250).
  int64_t n = std::max<int64_t>(
      {int64_t(FAllocatedPageCount) + FAllocateBy, int64_t(FAllocatedPageCount) * 3 / 2, int64_t(MinBits)});
  FAllocatedPageMap.SetSize(int32_t(std::min<int64_t>(n, INT32_MAX)));
  FAllocatedPageCount = FAllocatedPageMap.Size();
}

void TABSMemoryPageManager::EnsureBuffer(int32_t PageNo) {
  if (PageNo >= int32_t(FDataPtrs.size()))
    FDataPtrs.resize(size_t(std::max<int64_t>(int64_t(FDataPtrs.size()) + FAllocateBy, int64_t(PageNo) + 1)), nullptr);
  if (!FDataPtrs[size_t(PageNo)])
    FDataPtrs[size_t(PageNo)] = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(FPageSize));
}

void TABSMemoryPageManager::GivePageCopy(TABSPage* aPage) {
  // A borrowed buffer belongs to the store, so it is replaced without being freed; an owned one is
  // reused. GetMem is enough because the copy fills the whole page.
  if (!aPage->PageBuffer() || !aPage->OwnBuffer()) {
    aPage->SetPageBuffer(static_cast<uint8_t*>(EngineMemoryManager().GetMem(FPageSize)));
    aPage->SetOwnBuffer(true);
  }
  std::memcpy(aPage->PageBuffer(), FDataPtrs[size_t(aPage->PageNo())], size_t(FPageSize));
}

void TABSMemoryPageManager::InternalAddPage(TABSPage* aPage) {
  ++FStoreChanges;
  int32_t n = -1;
  // With no clear bit, the number after the highest one used is taken; in a fresh store that is -1
  // + 1 = 0, and the map has to grow first.
  if (!FAllocatedPageMap.FindBit(false, n)) {
    n = FLastAllocatedPageNo + 1;
    if (n >= FAllocatedPageCount) GrowMap(n + 1);
  }
  if (FAllocatedPageMap.GetBit(n)) throw EABSException(ABSErr::PageAllocationNotReleasedInternalAddPage);
  EnsureBuffer(n);
  aPage->SetPageNo(n);
  GivePageCopy(aPage);
  // Marked in use only after the buffers are ready, so an exception from the steps above leaves
  // the number free and the page count unchanged.
  FAllocatedPageMap.SetBit(n, true);
  ++FPageCount;
  if (FLastAllocatedPageNo < n) FLastAllocatedPageNo = n;
}

// Only the bit and the count change: the buffer and FLastAllocatedPageNo stay, and the clear bit
// offers the number to InternalAddPage again.
void TABSMemoryPageManager::InternalRemovePage(int32_t PageNo) {
  ++FStoreChanges;
  if (!IsPageAllocated(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
}

bool TABSMemoryPageManager::InternalReadPage(TABSPage* aPage) {
  if (!IsPageAllocated(aPage->PageNo())) throw EABSException(ABSErr::PageAllocationNotReleasedInternalReadPage);
  if (!FLendStoredPages) {
    GivePageCopy(aPage);
    return true;
  }
  // An owned buffer has to be freed before its pointer is overwritten, and ownership cleared
  // afterwards, or the page's destructor would free the store's bytes.
  if (aPage->PageBuffer() && aPage->OwnBuffer()) aPage->FreeAndNilPageBuffer();
  aPage->SetPageBuffer(FDataPtrs[size_t(aPage->PageNo())]);
  aPage->SetOwnBuffer(false);
  return true;
}

uint8_t* TABSMemoryPageManager::StoredPageForReader(int32_t SessionID, int32_t PageNo) {
  if (SessionID == INVALID_SESSION_ID) return nullptr;
  return StoredPageOf(PageNo, ChangedPagesOf(SessionID));
}

const TABSSortedPageList* TABSMemoryPageManager::ChangedPagesOf(int32_t SessionID) {
  const TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  return s && s->DirtyPages->Count() > 0 ? s->DirtyPages.get() : nullptr;
}

void TABSMemoryPageManager::InternalWritePage(TABSPage* aPage) {
  ++FStoreChanges;
  int32_t n = aPage->PageNo();
  if (!IsPageAllocated(n)) throw EABSException(ABSErr::PageAllocationNotReleasedInternalWritePage);
  // A page still holding the lent buffer already is the stored page, and memcpy onto itself would
  // be undefined.
  if (aPage->PageBuffer() != FDataPtrs[size_t(n)])
    std::memcpy(FDataPtrs[size_t(n)], aPage->PageBuffer(), size_t(FPageSize));
}

namespace {

// Puts the lowest byte first whatever the host's order: 4096 in two bytes becomes 0x00 0x10.
void WriteLE(TStream& s, int64_t v, int32_t size, const TABSError& step) {
  uint8_t b[8];
  for (int32_t i = 0; i < size; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
  StreamWriteBuffer(b, size, s, step);
}

int64_t ReadLE(TStream& s, int32_t size, const TABSError& step) {
  uint8_t b[8] = {};
  StreamReadBuffer(b, size, s, step);
  uint64_t v = 0;
  for (int32_t i = 0; i < size; ++i) v |= uint64_t(b[i]) << (8 * i);
  // Sign-extends the narrow fields, so an empty store's last page number, written as FF FF FF FF,
  // comes back as -1 and not as 4294967295.
  if (size == 4) return int32_t(uint32_t(v));
  if (size == 2) return int16_t(uint16_t(v));
  return int64_t(v);
}

}  // namespace

void TABSMemoryPageManager::SaveToStream(TStream* Stream) {
  TStream& s = *Stream;
  WriteLE(s, FAllocatedPageCount, 4, ABSErr::CannotWriteMemoryPagesAllocatedPageCount);
  WriteLE(s, FLastAllocatedPageNo, 4, ABSErr::CannotWriteMemoryPagesLastAllocatedPageNo);
  WriteLE(s, FAllocateBy, 4, ABSErr::CannotWriteMemoryPagesAllocateBy);
  WriteLE(s, FPageSize, 2, ABSErr::CannotWriteMemoryPagesPageSize);
  WriteLE(s, FPageHeaderSize, 2, ABSErr::CannotWriteMemoryPagesPageHeaderSize);
  WriteLE(s, FPageCount, 4, ABSErr::CannotWriteMemoryPagesPageCount);
  FAllocatedPageMap.SaveToStream(s);
  std::vector<uint8_t> zero;
  for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
    // A number without a buffer is written as zeros, since the loader reads a full page for each
    // of the FAllocatedPageCount numbers, used or not.
    const uint8_t* p = i < int32_t(FDataPtrs.size()) ? FDataPtrs[size_t(i)] : nullptr;
    if (!p) {
      zero.assign(size_t(FPageSize), 0);
      p = zero.data();
    }
    StreamWriteBuffer(p, FPageSize, s, ABSErr::CannotWriteToStreamMemoryPageManagerSaveToStream);
  }
}

void TABSMemoryPageManager::LoadFromStream(TStream* Stream) {
  ++FStoreChanges;
  TStream& s = *Stream;
  int64_t allocated = ReadLE(s, 4, ABSErr::CannotReadFromStreamLoadFromStream);
  int64_t lastNo = ReadLE(s, 4, ABSErr::CannotReadMemoryPagesLastAllocatedPageNo);
  int64_t allocateBy = ReadLE(s, 4, ABSErr::CannotReadMemoryPagesAllocateBy);
  int64_t pageSize = ReadLE(s, 2, ABSErr::CannotReadMemoryPagesPageSize);
  int64_t headerSize = ReadLE(s, 2, ABSErr::CannotReadMemoryPagesPageHeaderSize);
  int64_t pageCount = ReadLE(s, 4, ABSErr::CannotReadMemoryPagesPageCount);
  // A damaged header must not turn into a huge allocation or a page
  // geometry the page objects cannot hold.
  if (allocated < 0 || pageSize != MemoryPageSize || headerSize != 0 || lastNo < -1 || lastNo >= allocated + 1 ||
      pageCount < 0 || pageCount > allocated || allocateBy <= 0 || allocated * MemoryPageSize > s.Size() - s.Position())
    throw EABSException(ABSErr::CannotReadFromStreamLoadFromStream, {s.Position(), s.Size(), int64_t(24), int64_t(24)});
  FAllocatedPageMap.LoadFromStream(s);
  // Cached pages that borrow the old buffers keep what they showed.
  for (int32_t i = 0; i < FSharedPages->Count(); ++i)
    if (TABSPage* p = FSharedPages->Item(i); !p->OwnBuffer()) p->EnlargePageBuffer(p->PageSize());
  // The old buffers may go only after the borrowing pages took their copies; the other order would
  // copy from freed memory.
  FreeBuffers();
  FAllocatedPageCount = int32_t(allocated);
  FLastAllocatedPageNo = int32_t(lastNo);
  FAllocateBy = int32_t(allocateBy);
  FPageCount = int32_t(pageCount);
  if (FAllocatedPageMap.Size() != FAllocatedPageCount) FAllocatedPageMap.SetSize(FAllocatedPageCount);
  FDataPtrs.assign(size_t(FAllocatedPageCount), nullptr);
  for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
    FDataPtrs[size_t(i)] = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(FPageSize));
    StreamReadBuffer(FDataPtrs[size_t(i)], FPageSize, s, ABSErr::CannotReadFromStreamMemoryPageManagerLoadFromStream);
  }
}

}  // namespace qd4
