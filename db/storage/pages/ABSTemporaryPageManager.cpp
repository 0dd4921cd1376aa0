/*
 * Splits index pages between a memory page manager and a temporary file. Unless temporary files
 * are disabled, the page number alone decides the side: numbers below the limit live in memory,
 * the rest in the file. Adding a page picks the side and gives the page its number; reads, writes
 * and removals find the side again from that number. They first check the allocation map, which
 * records the numbers in use on both sides.
 */
#include "db/storage/pages/ABSTemporaryPageManager.h"

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"

namespace qd4 {

namespace {
constexpr int32_t kPageSize = TABSMemoryPageManager::MemoryPageSize;
}

TABSTemporaryPageManager::TABSTemporaryPageManager(bool DisableTempFiles, int64_t MaxMemoryPageCount)
    : FMemoryPageManager(std::make_unique<TABSMemoryPageManager>()), FDisableTempFiles(DisableTempFiles) {
  FPageSize = kPageSize;
  FPageHeaderSize = 0;
  FPageDataSize = kPageSize;
  // A negative limit takes a tenth of the free memory: 1 GiB free gives 1073741824 / 10 / 4096 =
  // 26214 pages. With temporary files enabled, a limit of 0 sends every page to the file.
  int64_t n = MaxMemoryPageCount >= 0 ? MaxMemoryPageCount : EngineMemoryManager().GetFreeMemorySize() / 10 / kPageSize;
  FMaxMemoryPageCount = int32_t(std::min<int64_t>(n, INT32_MAX));
}

// Defined here because the header only forward-declares TABSFileStream, and unique_ptr needs the
// complete type to delete it.
TABSTemporaryPageManager::~TABSTemporaryPageManager() = default;

bool TABSTemporaryPageManager::IsAllocated(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(PageNo);
}

void TABSTemporaryPageManager::CreatePageFile() {
  if (!FTempPageFile) FTempPageFile = std::make_unique<TABSFileStream>(GetTemporaryFileName(), 0xFF00, true);
}

void TABSTemporaryPageManager::OwnBuffer(TABSPage* aPage) {
  if (!aPage->PageBuffer()) {
    aPage->SetPageBuffer(static_cast<uint8_t*>(EngineMemoryManager().AllocMem(kPageSize)));
    aPage->SetOwnBuffer(true);
  }
}

void TABSTemporaryPageManager::InternalAddPage(TABSPage* aPage) {
  ++FStoreChanges;
  int32_t n;
  // The count is the highest number handed out plus one and never shrinks, so once it reaches the
  // limit new pages go to the file even if memory pages have been removed since.
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    CreatePageFile();
    n = FAllocatedPageCount;
    if (n == INT32_MAX) throw EABSException(ABSErr::InvalidPageNumberAddIndexPage);
    OwnBuffer(aPage);
    aPage->SetPageNo(n);
    FAllocatedPageCount = n + 1;
    int64_t need = int64_t(FAllocatedPageCount) * kPageSize;
    // Growing by half spares a resize per page: page 100 needs 101 * 4096 = 413696 bytes and sets
    // 620544.
    if (FTempPageFile->Size() < need) FTempPageFile->SetSize(need * 3 / 2);
  } else {
    FMemoryPageManager->InternalAddPage(aPage);
    n = aPage->PageNo();
    if (FAllocatedPageCount < n + 1) FAllocatedPageCount = n + 1;
  }
  // The map grows by half at a time, so that adding pages stays linear.
  if (FAllocatedPageMap.Size() < FAllocatedPageCount)
    FAllocatedPageMap.SetSize(std::max(FAllocatedPageCount, FAllocatedPageMap.Size() + FAllocatedPageMap.Size() / 2));
  FAllocatedPageMap.SetBit(n, true);
  ++FPageCount;
}

void TABSTemporaryPageManager::InternalRemovePage(int32_t PageNo) {
  if (!IsAllocated(PageNo)) return;
  ++FStoreChanges;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
  if (InMemory(PageNo)) FMemoryPageManager->InternalRemovePage(PageNo);
}

bool TABSTemporaryPageManager::InternalReadPage(TABSPage* aPage) {
  int32_t n = aPage->PageNo();
  if (!IsAllocated(n)) throw EABSException(ABSErr::PageAllocationNotReleasedTemporaryPageManagerInternalReadPage);
  if (InMemory(n)) return FMemoryPageManager->InternalReadPage(aPage);
  if (!FTempPageFile) throw EABSException(ABSErr::InvalidPointerInternalReadPage);
  OwnBuffer(aPage);
  int64_t pos = int64_t(n) * kPageSize;
  // Reads and writes share one stream, so each sets the position first.
  StreamSetPosition(*FTempPageFile, ABSErr::CannotSetStreamPositionReadRecord, pos);
  StreamReadBuffer(aPage->PageBuffer(), kPageSize, *FTempPageFile, ABSErr::CannotReadFromStreamReadRecord);
  return true;
}

void TABSTemporaryPageManager::InternalWritePage(TABSPage* aPage) {
  ++FStoreChanges;
  int32_t n = aPage->PageNo();
  if (!IsAllocated(n)) throw EABSException(ABSErr::PageAllocationNotReleasedTemporaryPageManagerInternalWritePage);
  if (InMemory(n)) {
    FMemoryPageManager->InternalWritePage(aPage);
    return;
  }
  CreatePageFile();
  StreamSetPosition(*FTempPageFile, ABSErr::CannotSetStreamPositionWriteTempPage, int64_t(n) * kPageSize);
  StreamWriteBuffer(aPage->PageBuffer(), kPageSize, *FTempPageFile, ABSErr::CannotWriteToStreamInternalWritePage);
}

}  // namespace qd4
