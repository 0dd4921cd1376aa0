// BLOB values of a disk table, stored outside the records in pages of type 11.
//
// A BLOB field of a memory record buffer holds 10 bytes: the stored-value
// reference (PageNo i32, ItemNo u16) and a 32-bit handle of the field's cache
// entry (0: none).  Stored-value reference: PageNo 0 or -1 nothing stored;
// ItemNo 0xFFFF a multi-page value whose header page is PageNo; ItemNo 255
// a small value or an old multi-page one (decided by a plausibility test);
// other ItemNo the small value of that number on page PageNo.
//
// Small-BLOB page data area (D = page data size):
//   0  BlobCount u16, then the entries back to back in the order added:
//      ItemNo u16, NumBlocks i32, DataSize i64, UncompressedSize i64 (22
//      bytes), then DataSize compressed bytes.
// A value goes to a small-BLOB page when DataSize + 24 < D; the BLOB page
// index records 22 + DataSize bytes per entry.
//
// Multi-page value: header page data area
//   0 ItemNo (unused)  2 NumBlocks i32  6 DataSize i64  14 UncompressedSize i64
//   22 ListPageNo i32  26 ListOffset u16  28 PageCount i32  32 first data bytes
// further data pages hold data from offset 0; the page list (PageCount page
// numbers, i32, header page first) follows the data on the last data page,
// or starts a new page when that one is full, and continues through the
// NextPageNo field of the page header.
//
// Handles found in a record buffer are trusted only while their entry lives
// in this manager, so copied record buffers with stale handles are harmless.
// Every page fetched is released on every path.  Walks over stored chains
// are bounded by the file's page count: a damaged value gives an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSKeyPath.h"
#include "db/storage/btree/ABSPageIndex.h"

namespace qd4 {

class TABSBaseFieldManager;
class TABSBaseRecordManager;
class TABSPage;
class TABSPageManager;
class TABSStream;
class TStream;

// A cached value of one BLOB field.
struct TABSDiskBLOBCache {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;        // changed by a cursor, not yet stored
  uint8_t* BlobData = nullptr;  // compressed bytes from the engine memory manager
  int64_t DataSize = 0;
};

constexpr uint16_t kMultiPageBlobItemNo = 0xFFFF;
constexpr uint16_t kAmbiguousBlobItemNo = 255;
constexpr int32_t kBlobEntryHeaderSize = 22;
constexpr int32_t kMultiPageBlobHeaderSize = 32;

// A view over one fetched small-BLOB page; it neither fetches nor releases it.
class TABSSmallBlobPage {
 public:
  explicit TABSSmallBlobPage(TABSPage* Page) : LPage(Page) {}

  // Appends the cache's value; PageItemID receives (this page, new ItemNo).
  // InvalidBlobFieldID when no item number is free.
  void AddBlob(const TABSDiskBLOBCache& BlobCache, TABSPageItemID& PageItemID);
  // Removes the entry; BlobSize := 22 + its DataSize.  CannotFindBlobField when absent.
  void DeleteBlob(const TABSPageItemID& PageItemID, int32_t& BlobSize);
  // Fills the entry (not modified, a fresh data buffer); left unchanged when
  // the page has no such item.
  void ReadBlob(TABSDiskBLOBCache& BlobCache, const TABSPageItemID& PageItemID);
  // Offset in the data area just past the last entry.
  int32_t EndOffset() const;
  int32_t BlobCount() const;

 private:
  void SetBlobCount(int32_t Value);
  // Offset of entry n; CannotFindBlobField when the entries run past the page.
  int32_t GetBlobEntry(int32_t n) const;
  int32_t FindEntry(uint16_t ItemNo) const;
  uint16_t GetNewBlobItemNo() const;

  TABSPage* LPage;
};

class TABSDiskBlobManager {
 public:
  // The three must outlive the manager.
  TABSDiskBlobManager(TABSPageManager* PageManager, TABSBaseFieldManager* FieldManager,
                      TABSBaseRecordManager* RecordManager);
  // Frees any cache entries left (owners check CheckBlobCacheReleased first).
  ~TABSDiskBlobManager();
  TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
  TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

  // The BLOB page index root page number (signed 32-bit).
  void LoadMetadata(TABSStream& Stream);
  void SaveMetadata(TABSStream& Stream) const;
  // A new BLOB page index, made by the system session.
  void CreateBlobPageIndex();
  // Tables with BLOB fields: every stored value of every record deleted and
  // the index emptied / then dropped.
  void Empty(int32_t SessionID);
  void Delete(int32_t SessionID);

  // Reads the stored value into a cache entry unless the field has one.
  void ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  // Stores a modified cached value (replacing the stored one) and writes
  // the new reference into the record buffer; the entry is released.
  void WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  void WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer);
  // Deletes the stored value; the record buffer keeps its reference.
  void DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  void DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer);

  // The value's compressed bytes into Stream; NumBlocks and
  // UncompressedSize into the descriptor (0 for NULL).  CannotReadBLOBFieldDamagedBlob when it cannot
  // be read.  The field's cache entry is used when it has one; none is made.
  void CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                        TABSBLOBDescriptor& BLOBDescriptor, TStream& Stream);
  // Only for a modified stream (or a local stream opened for writing): the
  // field gets a new modified cache entry with the content of the
  // compressed stream beneath; NULL exactly when Stream is empty.
  void CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, TABSStream* Stream);
  // Releases the field's cache entry (a modified one only when ForceClear).
  void ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, bool ForceClear);
  // The cached value itself, not a copy: pBlobData stays valid until the
  // entry is released; its size is the engine memory block's size.  NULL: a
  // zeroed descriptor and nil.  CannotReadBLOBFieldGetDirectBlobInfoFromRecordBuffer when it cannot be read.
  void GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                         TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData);
  // A new modified entry with a copy of pBlobData (its engine memory block
  // size is the compressed size); NULL exactly when that size is 0.
  void SetDirectBlobInfoFromRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                         const TABSBLOBDescriptor& BLOBDescriptor, const uint8_t* pBlobData);

  // Reference and live cache entry (nil when none) of the field.
  TABSPageItemID GetBlobRef(const uint8_t* RecordBuffer, int32_t FieldNo, TABSDiskBLOBCache** Cache = nullptr) const;
  void SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, const TABSPageItemID& Ref) const;
  // Releases the cache entry when Force or not modified.
  void FreeBlobCache(uint8_t* RecordBuffer, int32_t FieldNo, bool Force);

  // BlobCacheNotReleased while cache entries are left: a cursor still holds a value.
  void CheckBlobCacheReleased() const;

  // The pages holding the value Ref names: its small-BLOB page, or a
  // multi-page value's data and list pages (nothing for no value).  Errors
  // as for reading the value.
  void GetBlobPages(int32_t SessionID, const TABSPageItemID& Ref, std::vector<int32_t>& Pages);

  TABSBTreeBlobPageIndex* BlobPageIndex() const { return FBlobPageIndex.get(); }
  int32_t CacheCount() const { return int32_t(FBlobCacheList.size()); }

 private:
  TABSDiskBLOBCache* CreateBlobCache(uint8_t* RecordBuffer, int32_t FieldNo);
  int32_t MemoryOffset(int32_t FieldNo) const;
  bool HasBlobFields() const;

  TABSPageItemID WriteBlobData(int32_t SessionID, const TABSDiskBLOBCache& Cache);
  TABSPageItemID WriteSmallBlob(int32_t SessionID, const TABSDiskBLOBCache& Cache);
  TABSPageItemID WriteMultiPageBlob(int32_t SessionID, const TABSDiskBLOBCache& Cache);
  void ReadBlobByRef(int32_t SessionID, TABSDiskBLOBCache& Cache, const TABSPageItemID& Ref);
  void ReadSmallBlob(int32_t SessionID, TABSDiskBLOBCache& Cache, const TABSPageItemID& Ref);
  void ReadMultiPageBlob(int32_t SessionID, TABSDiskBLOBCache& Cache, int32_t HeaderPageNo);
  void DeleteBlobByRef(int32_t SessionID, TABSPageItemID& Ref);
  void DeleteSmallBlob(int32_t SessionID, const TABSPageItemID& Ref);
  void DeleteMultiPageBlob(int32_t SessionID, int32_t HeaderPageNo);
  bool IsMultiPageBlob(int32_t SessionID, int32_t HeaderPageNo);

  struct TMultiPageHeader {
    int32_t NumBlocks = 0;
    int64_t DataSize = 0;
    int64_t UncompressedSize = 0;
    int32_t ListPageNo = -1;
    uint16_t ListOffset = 0;
    int32_t PageCount = 0;
    int32_t FilePageCount = 0;  // of the file when the header was read
  };
  // Checks that the header describes a value the file can hold.
  TMultiPageHeader ReadMultiPageBlobHeader(int32_t SessionID, int32_t HeaderPageNo);
  // The value's DataSize bytes into Buffer.
  void ReadMultiPageBlobData(int32_t SessionID, int32_t HeaderPageNo, const TMultiPageHeader& Header, uint8_t* Buffer);
  // Data pages (header page first) and the list pages, in order.
  void ReadPageList(int32_t SessionID, const TMultiPageHeader& Header, std::vector<int32_t>& DataPages,
                    std::vector<int32_t>& ListPages);

  TABSPageManager* LPageManager;
  TABSBaseFieldManager* LFieldManager;
  TABSBaseRecordManager* LRecordManager;
  std::map<uint32_t, std::unique_ptr<TABSDiskBLOBCache>> FBlobCacheList;
  uint32_t FLastCacheHandle = 0;
  std::unique_ptr<TABSBTreeBlobPageIndex> FBlobPageIndex;
  std::vector<uint8_t> FReadBuffer;   // multi-page values read for a stream
  int32_t FLastSmallBlobPageNo = -1;  // where the last small value went
  // A search of the index that found no page with room for FNoRoomSize bytes
  // for FNoRoomSession: larger values skip the search while no room can have
  // appeared since (no value deleted, no rollback, no index reloaded; a
  // single-user file).  At worst a value gets a new page instead of a gap.
  int32_t FNoRoomSize = INT32_MAX;
  int32_t FNoRoomSession = -1;
  uint64_t FNoRoomCancelCount = 0;
  void ForgetNoRoom() { FNoRoomSize = INT32_MAX; }
};

}  // namespace qd4
