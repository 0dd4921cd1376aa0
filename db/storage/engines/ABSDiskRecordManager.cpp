/*
 * Keeps a table's fixed-size records in page slots and reads, walks and changes them for a
 * session. TABSSmallRecordPage handles one page, which starts with a bitmap of one bit per slot,
 * and TABSDiskRecordManager reaches the pages through the record page index. Init has to run
 * first, since it fixes the slots per page that the slot arithmetic uses. Adding or deleting a
 * record changes the page, the index, FRecordCount and FTableState together. Navigation works on a
 * TABSNavigationInfo whose GetRecordResult is set to a failure value first and becomes grrOK once
 * a record is read.
 */
#include "db/storage/engines/ABSDiskRecordManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/pages/ABSPageHold.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

namespace {}  // namespace

// --- TABSSmallRecordPage ---

TABSSmallRecordPage::TABSSmallRecordPage(TABSPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : TABSSmallRecordPage(Page, RecordBufferSize, MaxRecordsOnPage, TChecked{}) {
  // The bitmap and all slots must fit in the page's data area, or slot addresses would run past
  // its end. The product is taken in 64 bits so that a large size times a large count cannot
  // overflow and pass the test.
  if (MaxRecordsOnPage <= 0 || RecordBufferSize <= 0 ||
      FRecordDataOffset + int64_t(RecordBufferSize) * MaxRecordsOnPage > Page->PageDataSize())
    throw EABSException(ABSErr::InvalidNumberOfRecordsOnPage);
}

// Bits go lowest first: slot 10 is bit 2 of byte 1, mask 4. The page is marked dirty here, so
// callers that only flip a bit need not do it themselves.
void TABSSmallRecordPage::SetOccupied(int32_t Slot, bool Value) {
  uint8_t& b = LPage->PageData()[Slot / 8];
  b = Value ? uint8_t(b | 1 << (Slot % 8)) : uint8_t(b & ~(1 << (Slot % 8)));
  LPage->SetIsDirty(true);
}

int32_t TABSSmallRecordPage::GetFreeItemNo() const {
  // A byte at a time: a page fills from its lowest slot, so the free one lies
  // past a run of full bytes.
  const uint8_t* bits = LPage->PageData();
  for (int32_t b = 0; b * 8 < FMaxRecordsOnPage; ++b)
    if (bits[b] != 0xFF) {
      // The number of low one bits is the first free slot within the byte: 0b00000111 in byte 2
      // gives 16 + 3 = slot 19.
      const int32_t s = b * 8 + std::countr_one(bits[b]);
      // The last byte can have bits beyond the slot count. With 10 slots, all taken, byte 1 is
      // 0x03 and yields 10, which is no slot, so the page is full.
      return s < FMaxRecordsOnPage ? s : -1;
    }
  return -1;
}

int64_t TABSSmallRecordPage::RecordCount() const {
  const uint8_t* bits = LPage->PageData();
  int64_t n = 0;
  const int32_t whole = FMaxRecordsOnPage / 8;
  for (int32_t b = 0; b < whole; ++b) n += std::popcount(bits[b]);
  // Counts only the bits of the last, partial byte that stand for slots. The % binds tighter than
  // the shift, so 10 slots give the mask (1 << 2) - 1 = 3.
  if (FMaxRecordsOnPage % 8) n += std::popcount(uint8_t(bits[whole] & ((1u << FMaxRecordsOnPage % 8) - 1)));
  return n;
}

// Takes the lowest free slot, so slots freed by DeleteRecord are filled again before higher ones.
// A full page raises, and RecordID is set only on success.
void TABSSmallRecordPage::AddRecord(const uint8_t* RecordBuffer, TABSPageItemID& RecordID) {
  int32_t s = GetFreeItemNo();
  if (s < 0) throw EABSException(ABSErr::CannotAddRecordToPage);
  std::memcpy(Slot(s), RecordBuffer, size_t(FRecordBufferSize));
  SetOccupied(s, true);
  RecordID = {LPage->PageNo(), uint16_t(s)};
}

bool TABSSmallRecordPage::UpdateRecord(const uint8_t* RecordBuffer, const TABSPageItemID& RecordID) {
  if (!IsOccupied(RecordID.PageItemNo)) return false;
  std::memcpy(Slot(RecordID.PageItemNo), RecordBuffer, size_t(FRecordBufferSize));
  LPage->SetIsDirty(true);
  return true;
}

// Clears the occupancy bit only; the record's bytes stay in the slot until another record is
// written there. False means the slot was already free, and the page is left as it was.
bool TABSSmallRecordPage::DeleteRecord(const TABSPageItemID& RecordID) {
  if (!IsOccupied(RecordID.PageItemNo)) return false;
  SetOccupied(RecordID.PageItemNo, false);
  return true;
}

bool TABSSmallRecordPage::GetRecordBuffer(const TABSPageItemID& RecordID, uint8_t* RecordBuffer) const {
  if (!IsOccupied(RecordID.PageItemNo)) return false;
  std::memcpy(RecordBuffer, Slot(RecordID.PageItemNo), size_t(FRecordBufferSize));
  return true;
}

// Raises on a page without records instead of returning a flag, so the index must list only pages
// that hold at least one.
void TABSSmallRecordPage::GetFirstRecordID(TABSPageItemID& RecordID) const {
  for (int32_t s = 0; s < FMaxRecordsOnPage; ++s)
    if (IsOccupied(s)) {
      RecordID = {LPage->PageNo(), uint16_t(s)};
      return;
    }
  throw EABSException(ABSErr::RecordNotFoundGetFirstRecordID, {LPage->PageNo(), RecordCount()});
}

void TABSSmallRecordPage::GetLastRecordID(TABSPageItemID& RecordID) const {
  for (int32_t s = FMaxRecordsOnPage - 1; s >= 0; --s)
    if (IsOccupied(s)) {
      RecordID = {LPage->PageNo(), uint16_t(s)};
      return;
    }
  throw EABSException(ABSErr::RecordNotFoundGetLastRecordID);
}

// The starting slot need not be occupied, so a walk can go on from a record that has since been
// deleted. On false the item number is unchanged.
bool TABSSmallRecordPage::GetNextRecordID(TABSPageItemID& RecordID) const {
  RecordID.PageNo = LPage->PageNo();
  for (int32_t s = int32_t(RecordID.PageItemNo) + 1; s < FMaxRecordsOnPage; ++s)
    if (IsOccupied(s)) {
      RecordID.PageItemNo = uint16_t(s);
      return true;
    }
  return false;
}

bool TABSSmallRecordPage::GetPriorRecordID(TABSPageItemID& RecordID) const {
  RecordID.PageNo = LPage->PageNo();
  // The clamp makes an item number beyond the page start at the last slot: 65535 on a page of 10
  // slots begins at slot 9 and reads no bit outside the bitmap.
  for (int32_t s = std::min(int32_t(RecordID.PageItemNo), FMaxRecordsOnPage) - 1; s >= 0; --s)
    if (IsOccupied(s)) {
      RecordID.PageItemNo = uint16_t(s);
      return true;
    }
  return false;
}

// RecNoOnPage counts occupied slots from 0. With slots 0, 3 and 5 in use, number 1 is slot 3,
// because n grows only when the occupancy test has passed.
void TABSSmallRecordPage::GetRecordID(int32_t RecNoOnPage, TABSPageItemID& RecordID) const {
  int32_t n = 0;
  for (int32_t s = 0; s < FMaxRecordsOnPage; ++s)
    if (IsOccupied(s) && n++ == RecNoOnPage) {
      RecordID = {LPage->PageNo(), uint16_t(s)};
      return;
    }
  throw EABSException(ABSErr::RecordNotFoundGetRecordID);
}

// The reverse of GetRecordID: the number of occupied slots before the record. With slots 0, 3 and
// 5 in use, slot 5 gives 2.
void TABSSmallRecordPage::GetRecNoOnPage(const TABSPageItemID& RecordID, int32_t& RecNoOnPage) const {
  RecNoOnPage = 0;
  for (int32_t s = 0; s < std::min(int32_t(RecordID.PageItemNo), FMaxRecordsOnPage); ++s) RecNoOnPage += IsOccupied(s);
}

// --- TABSDiskRecordManager ---

TABSDiskRecordManager::TABSDiskRecordManager(TABSPageManager* PageManager, TABSBaseFieldManager* FieldManager,
                                             int32_t TableID)
    : FRecordPageIndex(std::make_unique<TABSBTreeRecordPageIndex>(PageManager)),
      LPageManager(PageManager),
      LDiskPageManager(dynamic_cast<TABSDiskPageManager*>(PageManager)),
      LFieldManager(FieldManager),
      FTableID(TableID) {}

TABSDiskRecordManager::~TABSDiskRecordManager() {
  if (FTempDiskRecordBuffer) EngineMemoryManager().FreeAndNillMem(FTempDiskRecordBuffer);
}

void TABSDiskRecordManager::Init(int32_t RecordBufferSize, int32_t DiskRecordBufferSize, int32_t) {
  FRecordBufferSize = RecordBufferSize;
  FDiskRecordBufferSize = DiskRecordBufferSize;
  if (FTempDiskRecordBuffer) EngineMemoryManager().FreeAndNillMem(FTempDiskRecordBuffer);
  // At least one byte is allocated, even for a size that is refused below; the destructor or the
  // next Init frees the buffer.
  FTempDiskRecordBuffer = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(std::max(DiskRecordBufferSize, 1)));
  // A record costs its bytes plus one bitmap bit, hence the 0.125. The byte subtracted leaves room
  // for rounding the bitmap up to whole bytes: 4000 bytes of data and records of 100 give 3999 /
  // 100.125, so 39 slots, which take 5 + 3900 bytes.
  const double m = std::trunc(double(LPageManager->PageDataSize() - 1) / (double(DiskRecordBufferSize) + 0.125));
  // The cap keeps slot numbers within the 16 bits of PageItemNo. A page that cannot hold even one
  // record gives 0, which is refused on the next line.
  FMaxRecordsOnPage = DiskRecordBufferSize <= 0 || m < 1 ? 0 : int32_t(std::min(m, 65535.0));
  if (FMaxRecordsOnPage == 0) throw EABSException(ABSErr::CannotCreateTableInit);
  FRecordPageIndex->SetMaxRecordsOnPage(FMaxRecordsOnPage);
  FRecordCount = 0;
  FTableState = 0;
  RenewStateEpoch();
}

void TABSDiskRecordManager::LoadMostUpdated(const uint8_t* Buf, int32_t& Offset) {
  // Another state than ours: a rollback or another process's changes.
  const int32_t state = int32_t(GetLE32(Buf + Offset));
  // The comparison has to come before FTableState is overwritten, or a foreign state would go
  // unnoticed.
  if (state != FTableState) RenewStateEpoch();
  FTableState = state;
  FRecordCount = int64_t(GetLE32(Buf + Offset + 4));
  Offset += 8;
}

// Writes the 8 bytes LoadMostUpdated reads, state first and then the record count, of which the
// low 32 bits are kept. Offset moves past them so the caller can continue in the same buffer.
void TABSDiskRecordManager::SaveMostUpdated(uint8_t* Buf, int32_t& Offset) const {
  PutLE32(Buf + Offset, uint32_t(FTableState));
  PutLE32(Buf + Offset + 4, uint32_t(FRecordCount));
  Offset += 8;
}

void TABSDiskRecordManager::LoadMetadata(TABSStream& Stream) { FRecordPageIndex->LoadRootPageNo(Stream); }

void TABSDiskRecordManager::SaveMetadata(TABSStream& Stream) const { FRecordPageIndex->SaveRootPageNo(Stream); }

void TABSDiskRecordManager::CreateRecordPageIndex() { FRecordPageIndex->CreateIndex(kNoSessionID); }

// Tells whether a page is still a record page of this table. When header errors are suppressed,
// the file's version is below DBMinVersionWithoutRepair or pages carry no header, the answer is
// true without a look at the type or owner.
bool TABSDiskRecordManager::IsRecordPageValid(TABSPage* Page) const {
  if (TABSDiskPageManager* disk = LDiskPageManager) {
    if (disk->FreeSpaceManager() && disk->FreeSpaceManager()->SuppressDBHeaderErrors()) return true;
    if (disk->DBHeader()->Version < DBMinVersionWithoutRepair) return true;
  }
  if (LPageManager->PageHeaderSize() == 0) return true;
  TABSDiskPageHeader h = Page->PageHeader();
  if (h.State() > MaxPageState) return false;
  // A page released or taken by another table since its id was read is not
  // this table's any more; the zeros of a page never written are damage.
  if (h.PageType() == ptUnknown) throw EABSException(ABSErr::InvalidPageType, {int(ptTableRecord), int(ptUnknown)});
  return h.PageType() == ptTableRecord && h.ObjectID() == FTableID;
}

// Fills Info from a slot of a page the caller keeps held. Without a RecordBuffer the record is
// only located, not converted. When the slot has no record Info is untouched, so the result set
// earlier by the caller stands.
bool TABSDiskRecordManager::ReadRecord(TABSSmallRecordPage& Page, TABSNavigationInfo& Info) {
  const uint8_t* data = Page.RecordData(Info.RecordID);
  if (!data) return false;
  if (Info.RecordBuffer) LFieldManager->DiskRecordBufferToMemRecordBuffer(data, Info.RecordBuffer);
  Info.GetRecordResult = grrOK;
  Info.FirstPosition = false;
  Info.LastPosition = false;
  return true;
}

// Reads go through TABSPageReadHold: a record page that is not cached is
// read in place where the storage can lend it, so a walk in another order
// than the records' neither copies a page per row nor evicts the cache.
// Every hold ends before the record page index is asked, as that may read.

void TABSDiskRecordManager::GetFirstRecord(int32_t SessionID, TABSNavigationInfo& Info) {
  // Leaves GetRecordResult alone when the index has no page or the page is not this table's;
  // GetRecordBuffer sets the answer for that case beforehand.
  int32_t pageNo;
  if (!FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)) return;
  TABSPageReadHold page(LPageManager, SessionID, pageNo, AnyPageType);
  if (!IsRecordPageValid(page.get())) return;
  TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  rp.GetFirstRecordID(Info.RecordID);
  ReadRecord(rp, Info);
}

void TABSDiskRecordManager::GetLastRecord(int32_t SessionID, TABSNavigationInfo& Info) {
  int32_t pageNo;
  if (!FRecordPageIndex->GetLastRecordPage(SessionID, pageNo)) return;
  TABSPageReadHold page(LPageManager, SessionID, pageNo, AnyPageType);
  if (!IsRecordPageValid(page.get())) return;
  TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  rp.GetLastRecordID(Info.RecordID);
  ReadRecord(rp, Info);
}

// Holds the page of a record id that may be out of date. False means the page is past the end of
// the file or no longer this table's. The hold lives in the caller's optional, so it lasts until
// that goes out of scope, also after false.
bool TABSDiskRecordManager::HoldRecordPage(std::optional<TABSPageReadHold>& Hold, int32_t SessionID, int32_t PageNo,
                                           bool Scattered) {
  try {
    Hold.emplace(LPageManager, SessionID, PageNo, AnyPageType, Scattered);
  } catch (const EABSException& e) {
    // Only this error, and only for a page number at or beyond the pages in the file, counts as a
    // page that is gone. Other read errors go on to the caller.
    if (e.NativeError() != 20299 || !LDiskPageManager || PageNo < LDiskPageManager->PagesInFile()) throw;
    return false;
  }
  return IsRecordPageValid(Hold->get());
}

// Looks for a later slot on the current page, then takes the first record of the next page in the
// index. The result starts as grrEOF, so each plain return below means the end of the table,
// including the one for a page that is gone.
void TABSDiskRecordManager::GetNextRecord(int32_t SessionID, TABSNavigationInfo& Info) {
  Info.GetRecordResult = grrEOF;
  {
    std::optional<TABSPageReadHold> page;
    if (!HoldRecordPage(page, SessionID, Info.RecordID.PageNo)) return;
    TABSSmallRecordPage rp(page->get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
    TABSPageItemID id = Info.RecordID;
    if (rp.GetNextRecordID(id)) {
      Info.RecordID = id;
      if (!ReadRecord(rp, Info)) throw EABSException(ABSErr::RecordNotFoundGetNextRecord);
      return;
    }
  }
  int32_t nextPageNo;
  if (!FRecordPageIndex->GetNextRecordPage(SessionID, Info.RecordID.PageNo, nextPageNo)) return;
  // This page number comes fresh from the index, so a page of another type is an error here and
  // not the end of the walk.
  TABSPageReadHold next(LPageManager, SessionID, nextPageNo, ptTableRecord);
  TABSSmallRecordPage rp(next.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  rp.GetFirstRecordID(Info.RecordID);
  if (!ReadRecord(rp, Info)) throw EABSException(ABSErr::RecordNotFoundGetRecordID);
}

// Visits the table's pages in index order. Held runs while the page is held, Released after the
// hold has ended, and false from either stops the walk.
template <class THeld, class TReleased>
void TABSDiskRecordManager::WalkRecordPages(int32_t SessionID, THeld&& Held, TReleased&& Released) {
  if (FRecordCount == 0) return;
  int32_t pageNo;
  if (!FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)) return;
  for (bool first = true;; first = false) {
    {
      // As GetNextRecord: a first page that is no longer this table's ends
      // the walk; a later one raises.
      TABSPageReadHold page(LPageManager, SessionID, pageNo, first ? AnyPageType : uint16_t(ptTableRecord));
      if (first && !IsRecordPageValid(page.get())) return;
      TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      if (!Held(rp, pageNo)) return;
    }
    if (!Released()) return;
    // The same variable is both the page to continue from and the answer.
    if (!FRecordPageIndex->GetNextRecordPage(SessionID, pageNo, pageNo)) return;
  }
}

// Visit runs while the page is held, and its buffer is reused for the next record, so a visitor
// that keeps a record must copy it. ScanRecordsCopied is the variant whose visitor runs with no
// page held.
void TABSDiskRecordManager::ScanRecords(int32_t SessionID, const TABSRecordVisitor& Visit) {
  const TABSDiskToMemConversion conversion(LFieldManager->FieldDefs());
  std::vector<uint8_t> buf(size_t(std::max(FRecordBufferSize, 1)));
  WalkRecordPages(
      SessionID,
      [&](TABSSmallRecordPage& rp, int32_t pageNo) {
        for (int32_t slot = 0; slot < FMaxRecordsOnPage; ++slot) {
          const TABSPageItemID id{pageNo, uint16_t(slot)};
          const uint8_t* data = rp.RecordData(id);
          if (!data) continue;
          conversion.Convert(data, buf.data());
          if (!Visit(buf.data(), id)) return false;
        }
        return true;
      },
      [] { return true; });
}

// Converts all records of a page first and visits them once the hold has ended, at the cost of
// buffers for a full page. The buffers are reused for the next page.
void TABSDiskRecordManager::ScanRecordsCopied(int32_t SessionID, const TABSRecordVisitor& Visit) {
  const TABSDiskToMemConversion conversion(LFieldManager->FieldDefs());
  const size_t size = size_t(std::max(FRecordBufferSize, 1));
  std::vector<uint8_t> bufs;
  std::vector<TABSPageItemID> ids;
  WalkRecordPages(
      SessionID,
      [&](TABSSmallRecordPage& rp, int32_t pageNo) {
        ids.clear();
        bufs.resize(size * size_t(FMaxRecordsOnPage));
        for (int32_t slot = 0; slot < FMaxRecordsOnPage; ++slot) {
          const TABSPageItemID id{pageNo, uint16_t(slot)};
          const uint8_t* data = rp.RecordData(id);
          if (!data) continue;
          // ids.size() is the next unused buffer, so the id is pushed only after the conversion.
          // Occupied slots 0, 3 and 5 land in buffers 0, 1 and 2, which is the pairing the
          // visiting loop relies on.
          conversion.Convert(data, bufs.data() + size * ids.size());
          ids.push_back(id);
        }
        return true;
      },
      [&] {
        for (size_t i = 0; i < ids.size(); ++i)
          if (!Visit(bufs.data() + size * i, ids[i])) return false;
        return true;
      });
}

void TABSDiskRecordManager::GetPriorRecord(int32_t SessionID, TABSNavigationInfo& Info) {
  // Kept outside the block so that the hold has ended before GetLastRecord or the index is asked.
  bool valid;
  {
    std::optional<TABSPageReadHold> page;
    valid = HoldRecordPage(page, SessionID, Info.RecordID.PageNo);
    if (valid) {
      Info.GetRecordResult = grrBOF;
      TABSSmallRecordPage rp(page->get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      TABSPageItemID id = Info.RecordID;
      if (rp.GetPriorRecordID(id)) {
        Info.RecordID = id;
        if (!ReadRecord(rp, Info)) throw EABSException(ABSErr::RecordNotFoundGetPriorRecord);
        return;
      }
    }
  }
  // Unlike GetNextRecord, which ends at a page that is gone, a backward step starts over from the
  // table's last record. The result stays grrError if none is found there.
  if (!valid) {
    Info.GetRecordResult = grrError;
    GetLastRecord(SessionID, Info);
    return;
  }
  int32_t priorPageNo;
  if (!FRecordPageIndex->GetPriorRecordPage(SessionID, Info.RecordID.PageNo, priorPageNo)) return;
  TABSPageReadHold prior(LPageManager, SessionID, priorPageNo, ptTableRecord);
  TABSSmallRecordPage rp(prior.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  rp.GetLastRecordID(Info.RecordID);
  if (!ReadRecord(rp, Info)) throw EABSException(ABSErr::RecordNotFoundDiskRecordManagerGetPriorRecord);
}

void TABSDiskRecordManager::GetCurrentRecord(int32_t SessionID, TABSNavigationInfo& Info) {
  // Stands for every early return below: no buffer to fill, a page that is not this table's, or a
  // free slot.
  Info.GetRecordResult = grrError;
  if (!Info.RecordBuffer) return;
  // A walk in another order than the records' reads one record a page: a
  // page the cache holds is read where it lies, without a hold.
  if (TABSPage* cached = LPageManager->CachedPageForRead(SessionID, Info.RecordID.PageNo)) {
    if (!IsRecordPageValid(cached)) return;
    // The slots' layout is checked against a page's size once, not at
    // every record.
    if (cached->PageDataSize() != FCheckedPageDataSize) {
      const TABSSmallRecordPage check(cached, FDiskRecordBufferSize, FMaxRecordsOnPage);  // raises 20140
      FCheckedPageDataSize = cached->PageDataSize();
    }
    // The TChecked constructor skips the size test, which was passed above for this page data
    // size.
    const TABSSmallRecordPage rp(cached, FDiskRecordBufferSize, FMaxRecordsOnPage, TABSSmallRecordPage::TChecked{});
    const uint8_t* data = rp.RecordData(Info.RecordID);
    if (!data) return;
    LFieldManager->DiskRecordBufferToMemRecordBuffer(data, Info.RecordBuffer);
    Info.GetRecordResult = grrOK;
    Info.FirstPosition = Info.LastPosition = false;
    return;
  }
  std::optional<TABSPageReadHold> page;
  if (!HoldRecordPage(page, SessionID, Info.RecordID.PageNo, true)) return;
  TABSSmallRecordPage rp(page->get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  ReadRecord(rp, Info);
}

// Gives the processor hints only: it takes no hold, and a page PeekPage does not return is
// skipped.
void TABSDiskRecordManager::PrefetchRecord(const TABSPageItemID& RecordID) const {
  const uint8_t* p = LPageManager->PeekPage(RecordID.PageNo);
  if (!p || RecordID.PageItemNo >= FMaxRecordsOnPage) return;
  // The header and the occupancy byte, then the slot's first and last bytes.
  const uint8_t* data = p + LPageManager->PageHeaderSize();
  // Must match the page layout, bitmap first and then the slots. With 10 slots of 100 bytes, slot
  // 3 starts at 2 + 300 = 302 bytes after the header.
  const uint8_t* slot = data + (FMaxRecordsOnPage + 7) / 8 + int64_t(RecordID.PageItemNo) * FDiskRecordBufferSize;
  __builtin_prefetch(p);
  __builtin_prefetch(data + RecordID.PageItemNo / 8);
  __builtin_prefetch(slot);
  __builtin_prefetch(slot + FDiskRecordBufferSize - 1);
}

// Chooses the step from the cursor's position and mode. FirstPosition stands before the first
// record and LastPosition after the last, so from there only a step inward can find a record.
void TABSDiskRecordManager::GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& Info) {
  if (FRecordCount == 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  if (Info.FirstPosition) {
    // Set before GetFirstRecord is called, because that changes the result only when it reads a
    // record. A step back from here is grrBOF, and asking for the current record is grrError.
    Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
    if (Info.GetRecordMode == grmNext) GetFirstRecord(SessionID, Info);
    return;
  }
  if (Info.LastPosition) {
    Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrError;
    if (Info.GetRecordMode == grmPrior) GetLastRecord(SessionID, Info);
    return;
  }
  switch (Info.GetRecordMode) {
    case grmNext: GetNextRecord(SessionID, Info); break;
    case grmPrior: GetPriorRecord(SessionID, Info); break;
    default: GetCurrentRecord(SessionID, Info); break;
  }
}

// Answers false for a free slot, a page that is gone or a null Buffer, as GetCurrentRecord does.
// Errors raised while reading still reach the caller.
bool TABSDiskRecordManager::ReadRecordByID(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer) {
  // GetRecordBuffer's step to the current record, without its dispatch.
  if (FRecordCount == 0) return false;
  TABSNavigationInfo n = CurrentStepTo(RecordID, Buffer);
  GetCurrentRecord(SessionID, n);
  return n.GetRecordResult == grrOK;
}

bool TABSDiskRecordManager::AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TABSPageItemID& RecordID) {
  try {
    // The page found is counted in the same walk of the index; the count is
    // taken back if the record cannot be written there.
    int32_t pageNo = -1;
    // True means the index found a page with room and has already counted the new record there.
    // Otherwise a new page is added below, and the index learns of it only after the record is
    // written.
    bool counted = FRecordPageIndex->AddRecordToPageWithRoom(SessionID, pageNo);
    try {
      TABSPage* p = counted ? LPageManager->GetPage(SessionID, pageNo, ptTableRecord, true)
                            : LPageManager->AddPage(SessionID, ptTableRecord);
      TABSPageHold page(LPageManager, p);
      // IsRecordPageValid compares this id with FTableID, so without it the records on a new page
      // would not be accepted as this table's.
      if (LPageManager->PageHeaderSize() > 0) page->PageHeader().SetObjectID(FTableID);
      LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
      TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
      rp.AddRecord(FTempDiskRecordBuffer, RecordID);
      ++FRecordCount;
      ++FTableState;
      if (!counted) FRecordPageIndex->AddRecord(SessionID, page->PageNo(), 1);
    } catch (const std::exception&) {
      // Takes back the count made by AddRecordToPageWithRoom, so the index does not claim a record
      // the page never got.
      if (counted) FRecordPageIndex->DeleteRecord(SessionID, pageNo, -1);
      throw;
    }
    return true;
  } catch (const std::exception&) {
    // A standard exception from any step ends up as false; the caller does not learn which error
    // it was.
    return false;
  }
}

// FTempDiskRecordBuffer is shared with AddRecord, so two writes through one manager must not
// overlap. An empty slot gives false and leaves FTableState as it was.
bool TABSDiskRecordManager::UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TABSPageItemID& RecordID) {
  TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, RecordID.PageNo, ptTableRecord, true));
  LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
  TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
  if (!rp.UpdateRecord(FTempDiskRecordBuffer, RecordID)) return false;
  ++FTableState;
  return true;
}

bool TABSDiskRecordManager::DeleteRecord(int32_t SessionID, TABSPageItemID& RecordID) {
  int64_t left;
  {
    TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, RecordID.PageNo, ptTableRecord, true));
    TABSSmallRecordPage rp(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage);
    if (!rp.DeleteRecord(RecordID)) return false;
    // Counted while the page is still held; the hold must end before the page can be removed
    // below.
    left = rp.RecordCount();
  }
  --FRecordCount;
  ++FTableState;
  if (left == 0) LPageManager->RemovePage(SessionID, RecordID.PageNo);
  // The index gets the number of records left on the page, 0 for a page that was just removed.
  FRecordPageIndex->DeleteRecord(SessionID, RecordID.PageNo, int32_t(left));
  return true;
}

void TABSDiskRecordManager::Empty(int32_t SessionID) {
  // Numbers first: the walk must not look at pages already marked removed.
  std::vector<int32_t> pages;
  int32_t no;
  // The index cannot list more pages than the page manager has. Passing this bound means its chain
  // runs in a circle, and the error ends what would be an endless loop.
  const int32_t bound = LPageManager->GetPageCount();
  for (bool ok = FRecordPageIndex->GetFirstRecordPage(SessionID, no); ok;
       ok = FRecordPageIndex->GetNextRecordPage(SessionID, no, no)) {
    if (int32_t(pages.size()) > bound) throw EABSException(ABSErr::IndexErrorInvalidPageEmpty);
    pages.push_back(no);
  }
  for (int32_t p : pages) LPageManager->RemovePage(SessionID, p);
  // State numbers begin again at 0 and can repeat earlier ones, so the epoch is renewed along with
  // them.
  FTableState = 0;
  RenewStateEpoch();
  FRecordPageIndex->EmptyIndex(SessionID);
  FRecordCount = 0;
}

void TABSDiskRecordManager::Delete(int32_t SessionID) {
  // Has to come before the index is dropped, since the index is where Empty finds the pages to
  // remove.
  Empty(SessionID);
  FRecordPageIndex->DropIndex(SessionID);
}

int32_t TABSDiskRecordManager::CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) {
  return CompareRecordIDs(RecordID1, RecordID2);
}

// Ignores the record and answers the middle of the table, 500 for 1000 records, without reading a
// page.
int64_t TABSDiskRecordManager::GetApproximateRecNo(int32_t, const TABSPageItemID&) { return FRecordCount / 2; }

void TABSDiskRecordManager::SetRecNo(int32_t SessionID, int64_t RecNo, TABSPageItemID& RecordID) {
  int32_t pageNo, onPage;
  // Record numbers start at 1 for callers and at 0 in the index, so RecNo 1 asks for 0. The index
  // gives the page and the record's place among that page's occupied slots.
  FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, pageNo, onPage);
  TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, pageNo, ptTableRecord, true));
  TABSSmallRecordPage(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage).GetRecordID(onPage, RecordID);
}

// The reverse of SetRecNo: the place on the page is counted first, then the index adds the records
// of the pages before it. With 40 records before the page, its third record has place 2 and number
// 43.
void TABSDiskRecordManager::GetRecNo(int32_t SessionID, const TABSPageItemID& RecordID, int64_t& RecNo) {
  int32_t onPage;
  {
    TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, RecordID.PageNo, ptTableRecord, true));
    TABSSmallRecordPage(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage).GetRecNoOnPage(RecordID, onPage);
  }
  FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, onPage, RecNo);
  ++RecNo;
}

// Builds the index anew from the pages themselves, trying each page from 1 on. A page that raises
// while being read or checked is passed over, so one damaged page does not stop the rebuild.
void TABSDiskRecordManager::RebuildRecordPageIndex(int32_t SessionID) {
  FRecordPageIndex->CreateIndex(SessionID);
  FRecordCount = 0;
  TABSDiskPageManager* disk = LDiskPageManager;
  const int32_t count = LPageManager->GetPageCount();
  for (int32_t no = 1; no < count; ++no) {
    TABSPage* p = nullptr;
    try {
      p = LPageManager->GetPage(SessionID, no, ptTableRecord, true);
      // The owner is compared here as well because IsRecordPageValid can accept a page without
      // looking at it. The page usage is asked too, as a released page may still carry its old
      // header.
      if (p->PageHeader().ObjectID() == FTableID && IsRecordPageValid(p) &&
          (!disk || disk->FreeSpaceManager()->GetPageUsageFromPFS(no))) {
        int64_t n = TABSSmallRecordPage(p, FDiskRecordBufferSize, FMaxRecordsOnPage).RecordCount();
        // Empty pages stay out of the index, because GetFirstRecordID and GetLastRecordID raise on
        // them.
        if (n > 0) {
          FRecordPageIndex->AddRecord(SessionID, no, int32_t(n));
          FRecordCount += n;
        }
      }
    } catch (const std::exception&) {
    }
    // Outside the first try block, so the page is given back also when a check on it raised.
    if (p) {
      try {
        LPageManager->PutPage(p);
      } catch (const std::exception&) {
      }
    }
  }
}

void TABSDiskRecordManager::ValidateRecordPageIndex(int32_t SessionID) {
  FRecordPageIndex->Validate(SessionID, int32_t(FRecordCount));
}

// One past the highest position on the index's last page. With 39 slots a page and last page 12 it
// is 13 * 39 = 507, and that page's positions run from 468 to 506. A table without pages gives 1.
int64_t TABSDiskRecordManager::GetMaxRecordPosition(int32_t SessionID) {
  int32_t last;
  if (!FRecordPageIndex->GetLastRecordPage(SessionID, last)) return 1;
  return (int64_t(last) + 1) * FMaxRecordsOnPage;
}

// Numbers slots, not records, so free slots leave gaps. With 39 slots a page, page 12 slot 5 is 12
// * 39 + 5 = 473.
int64_t TABSDiskRecordManager::RecordIDToPosition(const TABSPageItemID& RecordID) const {
  return int64_t(RecordID.PageNo) * FMaxRecordsOnPage + RecordID.PageItemNo;
}

// Undoes RecordIDToPosition: 473 with 39 slots a page gives page 12 and slot 5. The slot may be
// free, since the page is not looked at.
void TABSDiskRecordManager::PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) const {
  RecordID.PageNo = int32_t(Position / FMaxRecordsOnPage);
  RecordID.PageItemNo = uint16_t(Position % FMaxRecordsOnPage);
}

}  // namespace qd4
