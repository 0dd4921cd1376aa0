// Records of a disk table: fixed slots on record pages (type 10).
//
// Record page data area (D = page data size, R = disk record size,
// M = Trunc((D - 1) / (R + 0.125)) slots, B = ceil(M / 8)):
//   0          B bytes  occupancy bitmap, bit s = bit (s mod 8) of byte s div 8
//   B + s * R  R bytes  slot s in disk record buffer form (meaningful while set)
// The page header's ObjectID is the owning table's id.  A record id is
// (page number, slot); a record keeps it for life.  The record page index
// lists every page holding records with their count; a page that loses its
// last record is removed.
//
// Position of a record for record bitmaps: PageNo * M + slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "db/storage/btree/ABSPageIndex.h"
#include "db/storage/pages/ABSPage.h"
#include "db/storage/pages/ABSPageHold.h"
#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

class TABSBaseFieldManager;
class TABSDiskPageManager;
class TABSPage;
class TABSPageManager;
class TABSStream;

// A view over one fetched record page for one operation; it neither fetches
// nor releases the page.
class TABSSmallRecordPage {
 public:
  // InvalidNumberOfRecordsOnPage when the slots do not fit into the page's data area.
  TABSSmallRecordPage(TABSPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage);
  // The same over a page whose data size the layout was already checked
  // against: no check.
  struct TChecked {};
  TABSSmallRecordPage(TABSPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage, TChecked)
      : LPage(Page),
        FRecordBufferSize(RecordBufferSize),
        FMaxRecordsOnPage(MaxRecordsOnPage),
        FRecordDataOffset(MaxRecordsOnPage / 8 + (MaxRecordsOnPage % 8 > 0 ? 1 : 0)) {}

  // Into the lowest free slot; CannotAddRecordToPage when the page is full.
  void AddRecord(const uint8_t* RecordBuffer, TABSPageItemID& RecordID);
  // False when the slot holds no record.
  bool UpdateRecord(const uint8_t* RecordBuffer, const TABSPageItemID& RecordID);
  bool DeleteRecord(const TABSPageItemID& RecordID);
  bool GetRecordBuffer(const TABSPageItemID& RecordID, uint8_t* RecordBuffer) const;
  // The slot's bytes in the page, nil when the slot holds no record.
  const uint8_t* RecordData(const TABSPageItemID& RecordID) const {
    return IsOccupied(RecordID.PageItemNo) ? Slot(RecordID.PageItemNo) : nullptr;
  }
  // Lowest / highest occupied slot; RecordNotFoundGetFirstRecordID / RecordNotFoundGetLastRecordID on a page without
  // records.
  void GetFirstRecordID(TABSPageItemID& RecordID) const;
  void GetLastRecordID(TABSPageItemID& RecordID) const;
  // Nearest occupied slot above / below RecordID's; false (slot unchanged)
  // when there is none.  PageNo becomes this page's in every case.
  bool GetNextRecordID(TABSPageItemID& RecordID) const;
  bool GetPriorRecordID(TABSPageItemID& RecordID) const;
  // The occupied slot with this 0-based ordinal; RecordNotFoundGetRecordID when there is none.
  void GetRecordID(int32_t RecNoOnPage, TABSPageItemID& RecordID) const;
  // Occupied slots below RecordID's.
  void GetRecNoOnPage(const TABSPageItemID& RecordID, int32_t& RecNoOnPage) const;
  int64_t RecordCount() const;

 private:
  bool IsOccupied(int32_t Slot) const {
    return Slot >= 0 && Slot < FMaxRecordsOnPage && (LPage->PageData()[Slot / 8] >> (Slot % 8) & 1) != 0;
  }
  void SetOccupied(int32_t Slot, bool Value);
  uint8_t* Slot(int32_t SlotNo) const {
    return LPage->PageData() + FRecordDataOffset + int64_t(SlotNo) * FRecordBufferSize;
  }
  int32_t GetFreeItemNo() const;

  TABSPage* LPage;
  int32_t FRecordBufferSize;
  int32_t FMaxRecordsOnPage;
  int32_t FRecordDataOffset;
};

class TABSDiskRecordManager : public TABSBaseRecordManager {
 public:
  // PageManager and FieldManager must outlive the manager; TableID is the
  // owner written into every record page.
  TABSDiskRecordManager(TABSPageManager* PageManager, TABSBaseFieldManager* FieldManager, int32_t TableID);
  ~TABSDiskRecordManager() override;

  // Sizes from the field definitions; count and table state 0.  CannotCreateTableInit when
  // not one record fits into a page.
  void Init(int32_t RecordBufferSize, int32_t DiskRecordBufferSize, int32_t FieldCount);
  // Table state and the low 32 bits of the record count at Buf + Offset
  // (little-endian); Offset advances by 8.
  void LoadMostUpdated(const uint8_t* Buf, int32_t& Offset);
  void SaveMostUpdated(uint8_t* Buf, int32_t& Offset) const;
  // The record page index root page number (signed 32-bit).
  void LoadMetadata(TABSStream& Stream);
  void SaveMetadata(TABSStream& Stream) const;
  // A new record page index, made by the system session.
  void CreateRecordPageIndex();

  // Removes every record page; table state 0.
  void Empty(int32_t SessionID) override;
  // Never raises: any failure is the result false.
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TABSPageItemID& RecordID) override;
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TABSPageItemID& RecordID) override;
  bool DeleteRecord(int32_t SessionID, TABSPageItemID& RecordID) override;
  // Physical order: record pages by number, slots within a page.  A
  // position on a page that is no longer a record page of this table gives
  // EOF going forwards and the table's last record going backwards.
  void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo) override;
  bool ReadRecordByID(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer) override;
  // A page held once for all its records, each converted into one buffer.
  void ScanRecords(int32_t SessionID, const TABSRecordVisitor& Visit) override;
  // A page's records converted while it is held, visited once it is let go.
  void ScanRecordsCopied(int32_t SessionID, const TABSRecordVisitor& Visit) override;
  int32_t CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) override;
  // A hint that the record is read soon: its bytes start loading into the
  // processor's cache when they can be had without a read.
  void PrefetchRecord(const TABSPageItemID& RecordID) const;
  // RecordCount div 2 whatever the record.
  int64_t GetApproximateRecNo(int32_t SessionID, const TABSPageItemID& RecordID) override;

  // Empty, then the record page index dropped.
  void Delete(int32_t SessionID);
  // 1-based record numbers in physical order; CannotSetRecNoGreaterGetRecordByRecNo past the count.
  void SetRecNo(int32_t SessionID, int64_t RecNo, TABSPageItemID& RecordID);
  void GetRecNo(int32_t SessionID, const TABSPageItemID& RecordID, int64_t& RecNo);
  // Repair: a new index from every used page of the file that belongs to
  // the table; pages that cannot be read are skipped.
  void RebuildRecordPageIndex(int32_t SessionID);
  // InvalidTableRecordPageIndexOrMostUpdated when the index counts differ from RecordCount.
  void ValidateRecordPageIndex(int32_t SessionID);

  int64_t GetMaxRecordPosition(int32_t SessionID);
  int64_t RecordIDToPosition(const TABSPageItemID& RecordID) const;
  void PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) const;

  TABSBTreeRecordPageIndex* RecordPageIndex() const { return FRecordPageIndex.get(); }
  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  int32_t TableID() const { return FTableID; }
  void SetTableID(int32_t v) { FTableID = v; }

 private:
  // Each record page of the walk in physical order: Held while the page is
  // held, Released after; either answering false ends the walk.
  template <class THeld, class TReleased>
  void WalkRecordPages(int32_t SessionID, THeld&& Held, TReleased&& Released);
  // The page is a record page of this table; InvalidPageType for a page of no type
  // (never written: a damaged file).
  bool IsRecordPageValid(TABSPage* Page) const;
  // Holds the page a record id names and answers whether it is still a
  // record page of this table.  A page past the file's end (a rollback or a
  // commit freed it and the file shrank since) is none of its, as a page
  // that another table took; other read failures raise.  Scattered: a read
  // of the record by its id (TABSPageManager::LendPage).
  bool HoldRecordPage(std::optional<TABSPageReadHold>& Hold, int32_t SessionID, int32_t PageNo, bool Scattered = false);
  // Converts the slot into NavigationInfo's buffer (when given); false when
  // the slot is empty.
  bool ReadRecord(TABSSmallRecordPage& Page, TABSNavigationInfo& Info);
  void GetFirstRecord(int32_t SessionID, TABSNavigationInfo& Info);
  void GetLastRecord(int32_t SessionID, TABSNavigationInfo& Info);
  void GetNextRecord(int32_t SessionID, TABSNavigationInfo& Info);
  void GetPriorRecord(int32_t SessionID, TABSNavigationInfo& Info);
  void GetCurrentRecord(int32_t SessionID, TABSNavigationInfo& Info);

  std::unique_ptr<TABSBTreeRecordPageIndex> FRecordPageIndex;
  TABSPageManager* LPageManager;
  TABSDiskPageManager* LDiskPageManager;  // LPageManager when it is one, else nil
  TABSBaseFieldManager* LFieldManager;
  int32_t FMaxRecordsOnPage = 0;
  int32_t FDiskRecordBufferSize = 0;
  int64_t FCheckedPageDataSize = -1;  // a page size the slots' layout was checked against
  uint8_t* FTempDiskRecordBuffer = nullptr;
  int32_t FTableID;
};

}  // namespace qd4
