// A page of a page manager's storage, and the typed views over one page.
//
// A page object belongs to its page manager and lives in at most one list at
// a time: a session's dirty list or the manager's shared cache.  Its buffer
// holds PageSize bytes (more after EnlargePageBuffer), taken from the engine
// memory manager; for a disk database it starts with the 40-byte page header.
#pragma once

#include <cstdint>
#include <vector>

#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

class TABSPageManager;
class TABSSortedPageList;

// The table whose state stamped the page is kept with it: states are small
// per-table counters, so the same value of another table proves nothing.
struct TABSPageTableStateInfo {
  int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
  int32_t TableID = -1;
  uint64_t StateEpoch = 0;  // a state can come back in a later epoch
};

class TABSPage {
 public:
  // PageManager must outlive the page.
  explicit TABSPage(TABSPageManager* PageManager);
  TABSPage(const TABSPage&) = delete;
  TABSPage& operator=(const TABSPage&) = delete;
  ~TABSPage();  // frees the buffer when it is owned

  // PageSize zero-filled bytes, then InitHeader.
  void AllocPageBuffer();
  // The allocation values of the page header (when the manager has one).
  void InitHeader();
  void ClearPageBuffer();
  void FreeAndNilPageBuffer();
  // No buffer: InvalidPageBuffer; NewSize below PageSize: InvalidPageModification.  A borrowed buffer is
  // replaced by an owned copy.
  void EnlargePageBuffer(int32_t NewSize);

  // Per-session table state the page was validated against (multi-user cache).
  // Sessions below -2 have no entry (false / ignored).
  bool GetTableState(int32_t SessionID, int32_t& TableState) const;
  bool GetTableState(int32_t SessionID, int32_t& TableState, int32_t& TableID) const;
  bool GetTableState(int32_t SessionID, int32_t& TableState, int32_t& TableID, uint64_t& StateEpoch) const;
  void SetTableState(int32_t SessionID, int32_t TableState, int32_t TableID = -1, uint64_t StateEpoch = 0);
  // Multi-user disk pages only: re-reads the page when its State in the file
  // differs from the cached one.  False when that read failed (the buffer
  // can then not be trusted).
  bool Synchronize();

  int32_t PageSize() const;
  int32_t PageHeaderSize() const;
  uint8_t* PageData() const { return FPageBuffer + PageHeaderSize(); }
  int32_t PageDataSize() const { return PageSize() - PageHeaderSize(); }
  TABSDiskPageHeader PageHeader() const { return TABSDiskPageHeader(FPageBuffer); }

  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t v) { FPageNo = v; }
  uint8_t* PageBuffer() const { return FPageBuffer; }
  void SetPageBuffer(uint8_t* v) {
    FPageBuffer = v;
    FBufferSize = 0;
  }
  bool OwnBuffer() const { return FOwnBuffer; }
  void SetOwnBuffer(bool v) { FOwnBuffer = v; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool v) { FIsDirty = v; }
  int32_t UseCount() const { return FUseCount; }
  void SetUseCount(int32_t v) { FUseCount = v; }
  TABSPageManager* PageManager() const { return LPageManager; }
  TABSSortedPageList* ParentList() const { return FParentList; }
  void SetParentList(TABSSortedPageList* v) { FParentList = v; }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t v) { FSessionID = v; }
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool v) { FReloaded = v; }
  // Bytes of an owned buffer this page allocated or adopted; 0 when not
  // known (a buffer set with SetPageBuffer).
  int32_t BufferSize() const { return FBufferSize; }
  // Takes an owned buffer of Size bytes from the engine memory manager.
  void AdoptPageBuffer(uint8_t* Buffer, int32_t Size) {
    FPageBuffer = Buffer;
    FOwnBuffer = true;
    FBufferSize = Size;
  }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool v) { FEncryptionEnabled = v; }

 private:
  TABSPageManager* LPageManager;
  int32_t FPageNo = -1;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  bool FIsDirty = false;
  int32_t FUseCount = 0;
  TABSSortedPageList* FParentList = nullptr;
  int32_t FSessionID = 0;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  int32_t FBufferSize = 0;
  std::vector<TABSPageTableStateInfo> FTableStates;  // index SessionID + 2
};

// Base of the typed views (index, record, BLOB pages).  Does not own the page.
class TABSPageController {
 public:
  explicit TABSPageController(TABSPage* Page = nullptr) : LPage(Page) {}

  TABSPage* Page() const { return LPage; }
  void SetPage(TABSPage* v) { LPage = v; }
  int32_t PageNo() const { return LPage->PageNo(); }
  void SetPageNo(int32_t v) { LPage->SetPageNo(v); }
  int32_t PageSize() const { return LPage->PageSize(); }
  uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
  void SetPageBuffer(uint8_t* v) { LPage->SetPageBuffer(v); }
  bool OwnBuffer() const { return LPage->OwnBuffer(); }
  void SetOwnBuffer(bool v) { LPage->SetOwnBuffer(v); }
  bool IsDirty() const { return LPage->IsDirty(); }
  void SetIsDirty(bool v) { LPage->SetIsDirty(v); }
  int32_t UseCount() const { return LPage->UseCount(); }
  void SetUseCount(int32_t v) { LPage->SetUseCount(v); }
  TABSPageManager* PageManager() const { return LPage->PageManager(); }
  uint8_t* PageData() const { return LPage->PageData(); }
  int32_t PageDataSize() const { return LPage->PageDataSize(); }
  void EnlargePageBuffer(int32_t NewSize) { LPage->EnlargePageBuffer(NewSize); }

 protected:
  TABSPage* LPage;
};

}  // namespace qd4
