// Index pages of a temporary table: 4096-byte pages without a header, the
// first ones in memory (up to a tenth of the free memory unless given) and
// the rest in a temporary page file at offset page number * 4096.  With
// DisableTempFiles every page stays in memory.  File space of removed pages
// is not reused.
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSArrays.h"
#include "db/storage/pages/ABSMemoryPageManager.h"

namespace qd4 {

class TABSFileStream;

class TABSTemporaryPageManager : public TABSPageManager {
 public:
  // MaxMemoryPageCount below 0 derives the limit from the free memory.
  explicit TABSTemporaryPageManager(bool DisableTempFiles, int64_t MaxMemoryPageCount = -1);
  ~TABSTemporaryPageManager() override;

  void InternalAddPage(TABSPage* aPage) override;
  void InternalRemovePage(int32_t PageNo) override;
  // PageAllocationNotReleasedTemporaryPageManagerInternalReadPage for a page not in use; InvalidPointerInternalReadPage
  // for a file page without a file.
  bool InternalReadPage(TABSPage* aPage) override;
  // PageAllocationNotReleasedTemporaryPageManagerInternalWritePage for a page not in use.
  void InternalWritePage(TABSPage* aPage) override;

  bool HasPageFile() const { return FTempPageFile != nullptr; }
  // Raised by every page added, removed or written and every cancelled
  // session: equal counts mean the pages a session reads are as they were.
  uint64_t StoreChanges() const { return FStoreChanges + CancelCount(); }
  int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }

 private:
  bool InMemory(int32_t PageNo) const { return FDisableTempFiles || PageNo < FMaxMemoryPageCount; }
  bool IsAllocated(int32_t PageNo) const;
  void CreatePageFile();
  void OwnBuffer(TABSPage* aPage);

  TABSBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  std::unique_ptr<TABSFileStream> FTempPageFile;
  int32_t FMaxMemoryPageCount;
  std::unique_ptr<TABSMemoryPageManager> FMemoryPageManager;
  bool FDisableTempFiles;
  uint64_t FStoreChanges = 0;
};

}  // namespace qd4
