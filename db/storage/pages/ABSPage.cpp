/*
 * Manages a page object's buffer and the table states recorded for it per session. The ownership
 * flag decides whether the destructor frees the buffer and whether enlarging reallocates it or
 * makes a copy. Page and header sizes come from the page manager, so the same code serves pages
 * with and without a header.
 */
#include "db/storage/pages/ABSPage.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

TABSPage::TABSPage(TABSPageManager* PageManager) : LPageManager(PageManager) {}

TABSPage::~TABSPage() {
  if (FOwnBuffer) FreeAndNilPageBuffer();
}

int32_t TABSPage::PageSize() const { return LPageManager->PageSize(); }
int32_t TABSPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }

void TABSPage::AllocPageBuffer() {
  FPageBuffer = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(PageSize()));
  FOwnBuffer = true;
  FBufferSize = PageSize();
  InitHeader();
}

void TABSPage::InitHeader() {
  // Without this size test a manager whose pages have no header would get header fields written
  // over its page data.
  if (FPageBuffer && PageHeaderSize() >= DiskPageHeaderSize) PageHeader().Init();
}

void TABSPage::ClearPageBuffer() {
  if (FPageBuffer) std::memset(FPageBuffer, 0, size_t(PageSize()));
}

// Frees without looking at FOwnBuffer, so callers must check ownership first, as the destructor
// does.
void TABSPage::FreeAndNilPageBuffer() {
  if (FPageBuffer) EngineMemoryManager().FreeAndNillMem(FPageBuffer);
  FBufferSize = 0;
}

void TABSPage::EnlargePageBuffer(int32_t NewSize) {
  if (!FPageBuffer) throw EABSException(ABSErr::InvalidPageBuffer);
  if (NewSize < PageSize()) throw EABSException(ABSErr::InvalidPageModification);
  if (FOwnBuffer) {
    EngineMemoryManager().ReallocMem(FPageBuffer, NewSize, true);
    FBufferSize = NewSize;
    return;
  }
  auto* b = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(NewSize));
  std::memcpy(b, FPageBuffer, size_t(PageSize()));
  FPageBuffer = b;
  FOwnBuffer = true;
  FBufferSize = NewSize;
}

bool TABSPage::GetTableState(int32_t SessionID, int32_t& TableState, int32_t& TableID, uint64_t& StateEpoch) const {
  // Session -2 maps to slot 0 and session 5 to slot 7. Slots that a resize merely passed over
  // exist but are unassigned, so the lookup returns false for them as well.
  size_t i = size_t(int64_t(SessionID) + 2);
  if (SessionID < -2 || i >= FTableStates.size()) return false;
  TableState = FTableStates[i].TableState;
  TableID = FTableStates[i].TableID;
  StateEpoch = FTableStates[i].StateEpoch;
  return FTableStates[i].IsTableStateValueAssigned;
}

bool TABSPage::GetTableState(int32_t SessionID, int32_t& TableState, int32_t& TableID) const {
  uint64_t epoch;
  return GetTableState(SessionID, TableState, TableID, epoch);
}

bool TABSPage::GetTableState(int32_t SessionID, int32_t& TableState) const {
  int32_t id;
  return GetTableState(SessionID, TableState, id);
}

void TABSPage::SetTableState(int32_t SessionID, int32_t TableState, int32_t TableID, uint64_t StateEpoch) {
  if (SessionID < -2) return;
  size_t i = size_t(SessionID + 2);
  if (i >= FTableStates.size()) FTableStates.resize(i + 1);
  FTableStates[i] = {TableState, true, TableID, StateEpoch};
}

bool TABSPage::Synchronize() {
  if (!LPageManager->MultiUser() || !FPageBuffer || PageHeaderSize() < DiskPageHeaderSize) return true;
  int32_t s = LPageManager->InternalReadPageState(FPageNo);
  // A differing state makes the whole page be read again. For a removed page only the state is
  // stamped and the cached data stays.
  if (s != RemovedPageState && s != PageHeader().State()) return LPageManager->InternalReadPage(this);
  PageHeader().SetState(s);
  return true;
}

}  // namespace qd4
