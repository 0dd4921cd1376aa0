/*
 * Keeps the values of a table's BLOB fields in ptTableBlob pages and moves them between those
 * pages, record buffers and streams. A value that fits beside others goes into a shared page found
 * through FBlobPageIndex; a larger one gets a header page, data pages and a list of their numbers.
 * The record buffer holds a reference to the stored value and a handle to an entry of
 * FBlobCacheList, where a value waits after being read or before being written. A new value goes
 * from a stream into a modified entry, and WriteBlobs then deletes the old value, stores the new
 * one and puts its reference into the buffer. The buffer must therefore be saved after WriteBlobs,
 * and values must be deleted while their records can still be read.
 */
#include "db/storage/engines/ABSDiskBlobManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/pages/ABSPageHold.h"
#include "db/storage/pages/ABSPageManager.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

namespace {

// Offsets of an entry header / a multi-page header.
constexpr int32_t ofsItemNo = 0, ofsNumBlocks = 2, ofsDataSize = 6, ofsUncompressedSize = 14;
// A multi-page header starts with the same fields as an entry header, which end at byte 22. Its
// own fields follow: 4 bytes of list page, 2 of list offset and 4 of page count, ending at byte
// 32, where the data begins.
constexpr int32_t ofsListPageNo = 22, ofsListOffset = 26, ofsPageCount = 28;

// Multi-page values up to this size are read through one buffer kept by the
// manager; larger ones through a buffer of their own.
constexpr int64_t kMaxKeptReadBufferSize = int64_t(2) << 20;

// Raised where stored numbers contradict each other or the file's size, so that a bad reference
// ends in an error instead of a read outside a page.
[[noreturn]] void DamagedBlob() { throw EABSException(ABSErr::CannotReadBLOBFieldDamagedBlob); }

// Only the data and its size are reset. NumBlocks, UncompressedSize and Modified keep their old
// values, so a caller that reuses the entry sets them itself.
void FreeData(TABSDiskBLOBCache& c) {
  if (c.BlobData) EngineMemoryManager().FreeAndNillMem(c.BlobData);
  c.DataSize = 0;
}

// A value without bytes has a null pointer, which is why the copies below test the size before
// they touch the data.
uint8_t* AllocData(int64_t Size) {
  return Size > 0 ? static_cast<uint8_t*>(EngineMemoryManager().AllocMem(Size)) : nullptr;
}

}  // namespace

// --- TABSSmallBlobPage ---

int32_t TABSSmallBlobPage::BlobCount() const { return GetLE16(LPage->PageData()); }

// Does not mark the page dirty; AddBlob and DeleteBlob do that once their whole change is made.
void TABSSmallBlobPage::SetBlobCount(int32_t Value) { PutLE16(LPage->PageData(), uint16_t(Value)); }

// Returns the offset of entry n by stepping over the n entries before it, as entries lie back to
// back behind the 2-byte count. With n equal to the count, the result is the end of the used
// bytes. With a 22-byte header, entries of 10 and 5 data bytes start at 2 and 34, and the end is
// 61.
int32_t TABSSmallBlobPage::GetBlobEntry(int32_t n) const {
  const uint8_t* d = LPage->PageData();
  const int64_t size = LPage->PageDataSize();
  int64_t off = 2;
  for (int32_t i = 0; i < n; ++i) {
    if (off + kBlobEntryHeaderSize > size) throw EABSException(ABSErr::CannotFindBlobField);
    const int64_t len = int64_t(GetLE64(d + off + ofsDataSize));
    // The length is compared with the room left rather than added to the offset first, so a huge
    // stored number cannot overflow the sum and pass the test.
    if (len < 0 || len > size - off - kBlobEntryHeaderSize) throw EABSException(ABSErr::CannotFindBlobField);
    off += kBlobEntryHeaderSize + len;
  }
  return int32_t(off);
}

int32_t TABSSmallBlobPage::EndOffset() const { return GetBlobEntry(BlobCount()); }

// Searches by item number, not by position: a deletion moves later entries forward, but they keep
// their numbers, so references held in records stay valid. Returns -1 when the page has no such
// item.
int32_t TABSSmallBlobPage::FindEntry(uint16_t ItemNo) const {
  const uint8_t* d = LPage->PageData();
  const int32_t count = BlobCount();
  const int32_t end = GetBlobEntry(count);  // checks every entry once
  for (int32_t off = 2, i = 0; i < count && off < end; ++i) {
    if (GetLE16(d + off + ofsItemNo) == ItemNo) return off;
    off += kBlobEntryHeaderSize + int32_t(GetLE64(d + off + ofsDataSize));
  }
  return -1;
}

// Starts at the entry count, which is free as long as nothing was deleted from the page. If item 0
// of items 0, 1 and 2 was deleted, the count is 2, which is taken, so the new item becomes 3.
// After 0xFFFE the search goes on at 0. The number that marks multi-page values is not given out.
uint16_t TABSSmallBlobPage::GetNewBlobItemNo() const {
  uint32_t candidate = uint32_t(BlobCount());
  for (int32_t tries = 0; tries <= 0xFFFF; ++tries) {
    if (candidate == kMultiPageBlobItemNo) break;
    if (FindEntry(uint16_t(candidate)) < 0) return uint16_t(candidate);
    candidate = candidate == 0xFFFE ? 0 : candidate + 1;
  }
  throw EABSException(ABSErr::InvalidBlobFieldID);
}

// Appends the entry at the end of the used bytes. It does not test for room; WriteSmallBlob
// compares the end offset and the entry size with the page size before calling it.
void TABSSmallBlobPage::AddBlob(const TABSDiskBLOBCache& BlobCache, TABSPageItemID& PageItemID) {
  const uint16_t item = GetNewBlobItemNo();
  const int32_t off = EndOffset();
  uint8_t* e = LPage->PageData() + off;
  PutLE16(e + ofsItemNo, item);
  PutLE32(e + ofsNumBlocks, uint32_t(BlobCache.NumBlocks));
  PutLE64(e + ofsDataSize, uint64_t(BlobCache.DataSize));
  PutLE64(e + ofsUncompressedSize, uint64_t(BlobCache.UncompressedSize));
  if (BlobCache.DataSize > 0) std::memcpy(e + kBlobEntryHeaderSize, BlobCache.BlobData, size_t(BlobCache.DataSize));
  SetBlobCount(BlobCount() + 1);
  LPage->SetIsDirty(true);
  PageItemID = {LPage->PageNo(), item};
}

// Closes the gap, so that the entries stay back to back as GetBlobEntry needs. BlobSize includes
// the entry header, the same measure by which WriteSmallBlob counted the value in the page index.
void TABSSmallBlobPage::DeleteBlob(const TABSPageItemID& PageItemID, int32_t& BlobSize) {
  const int32_t off = FindEntry(PageItemID.PageItemNo);
  if (off < 0) throw EABSException(ABSErr::CannotFindBlobField);
  uint8_t* d = LPage->PageData();
  BlobSize = kBlobEntryHeaderSize + int32_t(GetLE64(d + off + ofsDataSize));
  // Taken while the count still includes the deleted entry. With an entry of 27 bytes at 34 and an
  // end of 100, bytes 61 to 99 move to 34 and bytes 73 to 99 are zeroed.
  const int32_t end = EndOffset();
  std::memmove(d + off, d + off + BlobSize, size_t(end - off - BlobSize));
  std::memset(d + end - BlobSize, 0, size_t(BlobSize));
  SetBlobCount(BlobCount() - 1);
  LPage->SetIsDirty(true);
}

void TABSSmallBlobPage::ReadBlob(TABSDiskBLOBCache& BlobCache, const TABSPageItemID& PageItemID) {
  const int32_t off = FindEntry(PageItemID.PageItemNo);
  if (off < 0) DamagedBlob();  // a record names a value its page does not hold
  const uint8_t* e = LPage->PageData() + off;
  // The old data goes before the new numbers are checked, so after a failure here the entry holds
  // no data.
  FreeData(BlobCache);
  BlobCache.NumBlocks = int32_t(GetLE32(e + ofsNumBlocks));
  BlobCache.UncompressedSize = int64_t(GetLE64(e + ofsUncompressedSize));
  if (BlobCache.NumBlocks < 0 || BlobCache.UncompressedSize < 0) DamagedBlob();
  BlobCache.Modified = false;
  // FindEntry has already walked the whole page and checked the lengths, so this one is not
  // negative and ends within the page.
  BlobCache.DataSize = int64_t(GetLE64(e + ofsDataSize));
  BlobCache.BlobData = AllocData(BlobCache.DataSize);
  if (BlobCache.DataSize > 0) std::memcpy(BlobCache.BlobData, e + kBlobEntryHeaderSize, size_t(BlobCache.DataSize));
}

// --- TABSDiskBlobManager ---

TABSDiskBlobManager::TABSDiskBlobManager(TABSPageManager* PageManager, TABSBaseFieldManager* FieldManager,
                                         TABSBaseRecordManager* RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FBlobPageIndex(std::make_unique<TABSBTreeBlobPageIndex>(PageManager)) {}

// The data buffers come from EngineMemoryManager and are given back to it here. Modified values
// not yet written are dropped.
TABSDiskBlobManager::~TABSDiskBlobManager() {
  for (auto& [h, c] : FBlobCacheList) FreeData(*c);
}

// Unmodified entries count too: a record buffer whose values were read must have been cleared
// before this check.
void TABSDiskBlobManager::CheckBlobCacheReleased() const {
  if (!FBlobCacheList.empty()) throw EABSException(ABSErr::BlobCacheNotReleased);
}

// A remembered failed search for room applies to the index as it was, so it is dropped before
// another root page is loaded.
void TABSDiskBlobManager::LoadMetadata(TABSStream& Stream) {
  ForgetNoRoom();
  FBlobPageIndex->LoadRootPageNo(Stream);
}

void TABSDiskBlobManager::SaveMetadata(TABSStream& Stream) const { FBlobPageIndex->SaveRootPageNo(Stream); }

void TABSDiskBlobManager::CreateBlobPageIndex() {
  ForgetNoRoom();
  FBlobPageIndex->CreateIndex(kNoSessionID);
}

// Empty and Delete ask this first and leave the records and the page index untouched for a table
// without BLOB fields.
bool TABSDiskBlobManager::HasBlobFields() const {
  const TABSFieldDefs& defs = LFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB()) return true;
  return false;
}

int32_t TABSDiskBlobManager::MemoryOffset(int32_t FieldNo) const {
  return LFieldManager->FieldDefs()[FieldNo]->MemoryOffset;
}

// --- cache entries ---

TABSPageItemID TABSDiskBlobManager::GetBlobRef(const uint8_t* RecordBuffer, int32_t FieldNo,
                                               TABSDiskBLOBCache** Cache) const {
  // In the record buffer the field takes 10 bytes: page number (4), item number (2) and cache
  // handle (4). A page number of 0 or -1 means that no value is stored. Cache may be null when
  // only the reference is wanted; a handle that is not in the list gives a null entry.
  const uint8_t* p = RecordBuffer + MemoryOffset(FieldNo);
  TABSPageItemID ref{int32_t(GetLE32(p)), GetLE16(p + 4)};
  if (Cache) {
    auto it = FBlobCacheList.find(GetLE32(p + 6));
    *Cache = it == FBlobCacheList.end() ? nullptr : it->second.get();
  }
  return ref;
}

// Leaves the handle behind the reference alone, so a cache entry stays attached to the buffer.
void TABSDiskBlobManager::SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, const TABSPageItemID& Ref) const {
  uint8_t* p = RecordBuffer + MemoryOffset(FieldNo);
  PutLE32(p, uint32_t(Ref.PageNo));
  PutLE16(p + 4, Ref.PageItemNo);
}

// Writes the new handle over the one in the buffer without freeing its entry, so callers first
// make sure there is none. Handles count up, go from UINT32_MAX to 1 and pass over those in use; 0
// is not given out and so can stand for no entry.
TABSDiskBLOBCache* TABSDiskBlobManager::CreateBlobCache(uint8_t* RecordBuffer, int32_t FieldNo) {
  uint32_t h = FLastCacheHandle;
  do {
    h = h == UINT32_MAX ? 1 : h + 1;
  } while (FBlobCacheList.count(h));
  FLastCacheHandle = h;
  TABSDiskBLOBCache* c = (FBlobCacheList[h] = std::make_unique<TABSDiskBLOBCache>()).get();
  PutLE32(RecordBuffer + MemoryOffset(FieldNo) + 6, h);
  return c;
}

// Without Force a modified entry stays, because it is the only copy of a value not yet written.
// The handle in the buffer is zeroed only when the entry really goes.
void TABSDiskBlobManager::FreeBlobCache(uint8_t* RecordBuffer, int32_t FieldNo, bool Force) {
  uint8_t* p = RecordBuffer + MemoryOffset(FieldNo) + 6;
  auto it = FBlobCacheList.find(GetLE32(p));
  if (it == FBlobCacheList.end() || (!Force && it->second->Modified)) return;
  FreeData(*it->second);
  FBlobCacheList.erase(it);
  PutLE32(p, 0);
}

void TABSDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, bool ForceClear) {
  if (RecordBuffer) FreeBlobCache(RecordBuffer, FieldNo, ForceClear);
}

// --- storing values ---

TABSPageItemID TABSDiskBlobManager::WriteBlobData(int32_t SessionID, const TABSDiskBLOBCache& Cache) {
  // The 24 bytes are the page's 2-byte count and the 22 bytes of entry fields. The comparison is
  // strict, so a value that would fill the page exactly is stored as a multi-page one: with 4096
  // data bytes a page, 4071 bytes still go into a shared page and 4072 do not.
  if (Cache.DataSize + 24 < int64_t(LPageManager->PageDataSize())) return WriteSmallBlob(SessionID, Cache);
  return WriteMultiPageBlob(SessionID, Cache);
}

// Tries three places in turn: the page of the last small value, a page the index knows to have
// room, and a new page. In the first two cases the index has counted the value before the page is
// touched; for a new page it is counted after the write.
TABSPageItemID TABSDiskBlobManager::WriteSmallBlob(int32_t SessionID, const TABSDiskBLOBCache& Cache) {
  const int32_t size = int32_t(Cache.DataSize) + kBlobEntryHeaderSize;
  const int32_t d = LPageManager->PageDataSize();
  // The page of the last small value usually has room for the next one; the
  // index is searched (a walk of its end and start) only when it has not.
  // Either way the value is counted in the index in the same walk that finds
  // its page, and the count is taken back if the value cannot be written.
  int32_t pageNo = FLastSmallBlobPageNo;
  bool counted = pageNo >= 0 && FBlobPageIndex->TryAddBlob(SessionID, size, pageNo);
  // The search is skipped when it already failed for this size or a smaller one in the same
  // session, with no cancel since and no other users. After a failure for 300 bytes, a value of
  // 500 goes straight to a new page, while one of 200 is searched for. Deletions call
  // ForgetNoRoom, as they make room.
  if (!counted && !(size >= FNoRoomSize && SessionID == FNoRoomSession &&
                    FNoRoomCancelCount == LPageManager->CancelCount() && !LPageManager->MultiUser())) {
    counted = FBlobPageIndex->AddBlobToPageWithRoom(SessionID, size, pageNo);
    if (!counted) {
      FNoRoomSize = size;
      FNoRoomSession = SessionID;
      FNoRoomCancelCount = LPageManager->CancelCount();
    }
  }
  // Runs when the scope is left by an exception, for instance when the page cannot be read. It is
  // armed only if the index has counted the value, and it disarms itself before undoing, so an
  // explicit Undo is not repeated by the destructor.
  struct TUncount {
    TABSBTreeBlobPageIndex* Index;
    int32_t SessionID, Size, PageNo;
    bool Armed;
    void Undo() {
      if (!Armed) return;
      Armed = false;
      try {
        Index->DeleteBlob(SessionID, Size, PageNo);
      } catch (const std::exception&) {
        // The write's own error is the one reported.
      }
    }
    ~TUncount() { Undo(); }
  } uncount{FBlobPageIndex.get(), SessionID, size, pageNo, counted};
  TABSPageHold page(LPageManager, counted ? LPageManager->GetPage(SessionID, pageNo, ptTableBlob, true)
                                          : LPageManager->AddPage(SessionID, ptTableBlob));
  pageNo = page->PageNo();
  TABSSmallBlobPage sp(page.get());
  const int32_t end = sp.EndOffset();
  // The page itself decides, whatever room the index promised, since AddBlob would write past the
  // end. The count is taken back before the error is built, so the allocated space it reports does
  // not include this value.
  if (int64_t(end) + size > d) {
    uncount.Undo();
    throw EABSException(ABSErr::CannotAddBlob,
                        {sp.BlobCount(), end, size, d, FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, pageNo)});
  }
  TABSPageItemID ref;
  sp.AddBlob(Cache, ref);
  // A new page enters the index only once the value is in it; a page from the index was counted
  // above and must not be counted twice.
  if (!counted) FBlobPageIndex->AddBlob(SessionID, size, pageNo);
  uncount.Armed = false;
  FLastSmallBlobPageNo = pageNo;
  return ref;
}

// With 4096 data bytes a page, a value of 10000 puts 4064 into the header page, 4096 into a second
// and 1840 into a third. The list of these three page numbers then follows at offset 1840 of the
// third page.
TABSPageItemID TABSDiskBlobManager::WriteMultiPageBlob(int32_t SessionID, const TABSDiskBLOBCache& Cache) {
  const int32_t d = LPageManager->PageDataSize();
  TABSPageHold header(LPageManager, LPageManager->AddPage(SessionID, ptTableBlob));
  uint8_t* h = header.Data();
  PutLE16(h + ofsItemNo, kMultiPageBlobItemNo);
  PutLE32(h + ofsNumBlocks, uint32_t(Cache.NumBlocks));
  PutLE64(h + ofsDataSize, uint64_t(Cache.DataSize));
  PutLE64(h + ofsUncompressedSize, uint64_t(Cache.UncompressedSize));

  // Data: the header page from offset 32, then whole pages.
  std::vector<int32_t> pages{header->PageNo()};
  int64_t left = Cache.DataSize;
  const uint8_t* src = Cache.BlobData;
  int32_t lastPage = header->PageNo(), used = kMultiPageBlobHeaderSize;
  {
    // WriteBlobData sends values of at least d - 24 bytes here, while only d - 32 fit behind the
    // header, so such a value fills this page and at least one more data page follows.
    int32_t n = int32_t(std::min<int64_t>(d - kMultiPageBlobHeaderSize, left));
    if (n > 0) std::memcpy(h + kMultiPageBlobHeaderSize, src, size_t(n));
    src += n, left -= n, used += n;
  }
  while (left > 0) {
    // A page the value fills whole is not zeroed first; the last one is, for
    // the page list or zeros behind the data.
    TABSPageHold p(LPageManager, left >= d ? LPageManager->AddPageForFill(SessionID, ptTableBlob)
                                           : LPageManager->AddPage(SessionID, ptTableBlob));
    int32_t n = int32_t(std::min<int64_t>(d, left));
    std::memcpy(p.Data(), src, size_t(n));
    src += n, left -= n;
    lastPage = p->PageNo(), used = n;
    pages.push_back(lastPage);
  }
  header->SetIsDirty(true);

  // Page list: behind the data, or on a new page when the last one is full.
  int32_t listPageNo = lastPage, listOffset = used;
  std::unique_ptr<TABSPageHold> list;
  if (used >= d) {
    list = std::make_unique<TABSPageHold>(LPageManager, LPageManager->AddPage(SessionID, ptTableBlob));
    listPageNo = (*list)->PageNo(), listOffset = 0;
  } else if (lastPage != header->PageNo()) {
    // The loop above has already released the last data page, so it is fetched again for the list.
    // The header page is still held and is used directly.
    list = std::make_unique<TABSPageHold>(LPageManager, LPageManager->GetPage(SessionID, lastPage, ptTableBlob, true));
  }
  TABSPage* cur = list ? list->get() : header.get();
  int32_t off = listOffset;
  for (size_t i = 0; i < pages.size();) {
    // A page number is not split between pages: when fewer than 4 bytes are left, they stay unused
    // and the list goes on at the start of a new page linked by NextPageNo. ReadPageList applies
    // the same test, so the two must change together.
    if (off + 4 > d) {
      auto next = std::make_unique<TABSPageHold>(LPageManager, LPageManager->AddPage(SessionID, ptTableBlob));
      cur->PageHeader().SetNextPageNo((*next)->PageNo());
      cur->SetIsDirty(true);
      // Releases the previous list page, so its link and dirty mark have to be set before this. If
      // that page was the header, its own hold keeps it.
      list = std::move(next);
      cur = list->get();
      off = 0;
    }
    PutLE32(cur->PageData() + off, uint32_t(pages[i++]));
    off += 4;
    cur->SetIsDirty(true);
  }
  list.reset();
  PutLE32(h + ofsListPageNo, uint32_t(listPageNo));
  PutLE16(h + ofsListOffset, uint16_t(listOffset));
  PutLE32(h + ofsPageCount, uint32_t(pages.size()));
  return {header->PageNo(), kMultiPageBlobItemNo};
}

// --- reading values ---

TABSDiskBlobManager::TMultiPageHeader TABSDiskBlobManager::ReadMultiPageBlobHeader(int32_t SessionID,
                                                                                   int32_t HeaderPageNo) {
  // Checks the header's numbers against the page count of the file before anyone allocates a
  // buffer or follows the list by them. The page count read here is kept in the result, so that
  // ReadPageList judges by the same one.
  const int64_t d = LPageManager->PageDataSize();
  const int32_t pageCount = LPageManager->GetPageCount();
  if (HeaderPageNo <= 0 || HeaderPageNo >= pageCount) DamagedBlob();
  TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, HeaderPageNo, ptTableBlob, true));
  const uint8_t* h = page.Data();
  TMultiPageHeader r;
  r.FilePageCount = pageCount;
  r.NumBlocks = int32_t(GetLE32(h + ofsNumBlocks));
  r.DataSize = int64_t(GetLE64(h + ofsDataSize));
  r.UncompressedSize = int64_t(GetLE64(h + ofsUncompressedSize));
  r.ListPageNo = int32_t(GetLE32(h + ofsListPageNo));
  r.ListOffset = GetLE16(h + ofsListOffset);
  r.PageCount = int32_t(GetLE32(h + ofsPageCount));
  // The pages the data needs, exactly: anything else is not our value.
  if (r.DataSize < 0 || r.DataSize > int64_t(pageCount) * d || r.NumBlocks < 0 || r.UncompressedSize < 0) DamagedBlob();
  // Repeats the writer's division of the data. For 10000 bytes and pages of 4096, 5936 remain
  // behind the header page; rounded up they need 2 pages, so the header must name 3.
  const int64_t rest = r.DataSize - (d - kMultiPageBlobHeaderSize);
  const int64_t needed = 1 + (rest > 0 ? (rest + d - 1) / d : 0);
  if (r.PageCount != needed || r.PageCount > pageCount) DamagedBlob();
  if (r.ListPageNo <= 0 || r.ListPageNo >= pageCount || r.ListOffset > d) DamagedBlob();
  return r;
}

// Follows the list from the header's position until PageCount numbers are gathered. The first list
// page is often the last data page as well, so the same number can be in both results.
void TABSDiskBlobManager::ReadPageList(int32_t SessionID, const TMultiPageHeader& Header,
                                       std::vector<int32_t>& DataPages, std::vector<int32_t>& ListPages) {
  const int32_t d = LPageManager->PageDataSize();
  const int32_t pageCount = Header.FilePageCount;
  DataPages.clear();
  ListPages.clear();
  int32_t pageNo = Header.ListPageNo, off = Header.ListOffset;
  while (true) {
    // A chain of pages that leads back into itself would not end by itself; having visited as many
    // list pages as the file has pages stops it.
    if (pageNo <= 0 || pageNo >= pageCount || int32_t(ListPages.size()) >= pageCount) DamagedBlob();
    ListPages.push_back(pageNo);
    TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, pageNo, ptTableBlob, true));
    for (; off + 4 <= d && int32_t(DataPages.size()) < Header.PageCount; off += 4) {
      const int32_t no = int32_t(GetLE32(page.Data() + off));
      if (no <= 0 || no >= pageCount) DamagedBlob();
      DataPages.push_back(no);
    }
    if (int32_t(DataPages.size()) == Header.PageCount) return;
    pageNo = page->PageHeader().NextPageNo();
    off = 0;
  }
}

// Buffer must have room for h.DataSize bytes; it may be null when that is 0, as nothing is copied
// then.
void TABSDiskBlobManager::ReadMultiPageBlobData(int32_t SessionID, int32_t HeaderPageNo, const TMultiPageHeader& h,
                                                uint8_t* Buffer) {
  const int32_t d = LPageManager->PageDataSize();
  std::vector<int32_t> data, lists;
  ReadPageList(SessionID, h, data, lists);
  // The writer puts the header page first in the list. Another number there means the list belongs
  // to something else, and the offset used for the first page below would be wrong.
  if (data.empty() || data[0] != HeaderPageNo) DamagedBlob();
  int64_t done = 0;
  for (size_t i = 0; i < data.size() && done < h.DataSize; ++i) {
    TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, data[i], ptTableBlob, true));
    const int32_t start = i == 0 ? kMultiPageBlobHeaderSize : 0;
    const int64_t n = std::min<int64_t>(d - start, h.DataSize - done);
    std::memcpy(Buffer + done, page.Data() + start, size_t(n));
    done += n;
  }
  if (done != h.DataSize) DamagedBlob();
}

// Reads into a buffer of its own and changes Cache only after the whole value has arrived. A
// failure leaves Cache as it was, ready for ReadBlobByRef to try the other form.
void TABSDiskBlobManager::ReadMultiPageBlob(int32_t SessionID, TABSDiskBLOBCache& Cache, int32_t HeaderPageNo) {
  TMultiPageHeader h = ReadMultiPageBlobHeader(SessionID, HeaderPageNo);
  uint8_t* buf = AllocData(h.DataSize);
  try {
    ReadMultiPageBlobData(SessionID, HeaderPageNo, h, buf);
  } catch (...) {
    if (buf) EngineMemoryManager().FreeAndNillMem(buf);
    throw;
  }
  FreeData(Cache);
  Cache.NumBlocks = h.NumBlocks;
  Cache.UncompressedSize = h.UncompressedSize;
  Cache.Modified = false;
  Cache.BlobData = buf;
  Cache.DataSize = h.DataSize;
}

void TABSDiskBlobManager::ReadSmallBlob(int32_t SessionID, TABSDiskBLOBCache& Cache, const TABSPageItemID& Ref) {
  TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, Ref.PageNo, ptTableBlob, true));
  TABSSmallBlobPage(page.get()).ReadBlob(Cache, Ref);
}

// A guess for references whose item number does not tell the form. A header that fails its checks,
// or a page that cannot be read, counts as no. The size must also suit the page count: for 3 pages
// of 4096 it lies above 4096 and below 12288.
bool TABSDiskBlobManager::IsMultiPageBlob(int32_t SessionID, int32_t HeaderPageNo) {
  try {
    TMultiPageHeader h = ReadMultiPageBlobHeader(SessionID, HeaderPageNo);
    const int64_t d = LPageManager->PageDataSize();
    return (int64_t(h.PageCount) - 2) * d < h.DataSize && h.DataSize < int64_t(h.PageCount) * d;
  } catch (const std::exception&) {
    return false;
  }
}

// The item number usually settles the form. With kAmbiguousBlobItemNo the form IsMultiPageBlob
// finds likelier is read first and the other after a failure; if both fail, the caller gets the
// error of the second.
void TABSDiskBlobManager::ReadBlobByRef(int32_t SessionID, TABSDiskBLOBCache& Cache, const TABSPageItemID& Ref) {
  if (Ref.PageItemNo == kMultiPageBlobItemNo) return ReadMultiPageBlob(SessionID, Cache, Ref.PageNo);
  if (Ref.PageItemNo != kAmbiguousBlobItemNo) return ReadSmallBlob(SessionID, Cache, Ref);
  if (IsMultiPageBlob(SessionID, Ref.PageNo)) {
    try {
      ReadMultiPageBlob(SessionID, Cache, Ref.PageNo);
    } catch (const std::exception&) {
      ReadSmallBlob(SessionID, Cache, Ref);
    }
  } else {
    try {
      ReadSmallBlob(SessionID, Cache, Ref);
    } catch (const std::exception&) {
      ReadMultiPageBlob(SessionID, Cache, Ref.PageNo);
    }
  }
}

// --- deleting values ---

void TABSDiskBlobManager::DeleteSmallBlob(int32_t SessionID, const TABSPageItemID& Ref) {
  // Filled by DeleteBlob with the size including the entry header, which the index needs to take
  // back what was counted at writing.
  int32_t size = 0;
  {
    TABSPageHold page(LPageManager, LPageManager->GetPage(SessionID, Ref.PageNo, ptTableBlob, true));
    TABSSmallBlobPage sp(page.get());
    sp.DeleteBlob(Ref, size);
    // A page left without entries is given up at once rather than kept for later values.
    if (sp.BlobCount() == 0) LPageManager->RemovePage(SessionID, Ref.PageNo);
  }
  // The deletion has made room, so an earlier failed search no longer says anything.
  ForgetNoRoom();
  FBlobPageIndex->DeleteBlob(SessionID, size, Ref.PageNo);
}

void TABSDiskBlobManager::DeleteMultiPageBlob(int32_t SessionID, int32_t HeaderPageNo) {
  TMultiPageHeader h = ReadMultiPageBlobHeader(SessionID, HeaderPageNo);
  std::vector<int32_t> data, lists;
  // The whole list is read before a page is removed, because it lies in the pages about to go. A
  // damaged list thus raises its error while the value is still untouched, and DeleteBlobByRef can
  // try the other form.
  ReadPageList(SessionID, h, data, lists);
  for (int32_t no : data) LPageManager->RemovePage(SessionID, no);
  // A list page that also holds data was removed with the data pages and must not be removed
  // again.
  for (int32_t no : lists)
    if (std::find(data.begin(), data.end(), no) == data.end()) LPageManager->RemovePage(SessionID, no);
}

void TABSDiskBlobManager::DeleteBlobByRef(int32_t SessionID, TABSPageItemID& Ref) {
  if (Ref.PageItemNo == kMultiPageBlobItemNo) {
    DeleteMultiPageBlob(SessionID, Ref.PageNo);
  } else if (Ref.PageItemNo != kAmbiguousBlobItemNo) {
    DeleteSmallBlob(SessionID, Ref);
  } else if (IsMultiPageBlob(SessionID, Ref.PageNo)) {
    try {
      DeleteMultiPageBlob(SessionID, Ref.PageNo);
    } catch (const std::exception&) {
      DeleteSmallBlob(SessionID, Ref);
    }
  } else {
    try {
      DeleteSmallBlob(SessionID, Ref);
    } catch (const std::exception&) {
      DeleteMultiPageBlob(SessionID, Ref.PageNo);
    }
  }
  // Reached only when the deletion succeeded. The caller's reference now says that no value is
  // stored, which WriteBlob relies on when the new value is empty.
  Ref = {-1, kMultiPageBlobItemNo};
}

// Gives the pages a value occupies, none for a reference without a value. For a small value this
// is the shared page, which may hold other values too.
void TABSDiskBlobManager::GetBlobPages(int32_t SessionID, const TABSPageItemID& Ref, std::vector<int32_t>& Pages) {
  Pages.clear();
  if (Ref.PageNo == 0 || Ref.PageNo == -1) return;
  const bool multi = Ref.PageItemNo == kMultiPageBlobItemNo ||
                     (Ref.PageItemNo == kAmbiguousBlobItemNo && IsMultiPageBlob(SessionID, Ref.PageNo));
  if (!multi) {
    Pages.push_back(Ref.PageNo);
    return;
  }
  std::vector<int32_t> lists;
  ReadPageList(SessionID, ReadMultiPageBlobHeader(SessionID, Ref.PageNo), Pages, lists);
  // A list that starts behind the data puts its page in twice: data pages 5, 6 and 7 with the list
  // in 7 give 5, 6, 7, 7.
  Pages.insert(Pages.end(), lists.begin(), lists.end());
}

// --- field operations ---

void TABSDiskBlobManager::ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  TABSDiskBLOBCache* c;
  const TABSPageItemID ref = GetBlobRef(RecordBuffer, FieldNo, &c);
  // An entry already there is kept, as it may be a modified value newer than the stored one.
  if (c || ref.PageNo == 0 || ref.PageNo == -1) return;
  c = CreateBlobCache(RecordBuffer, FieldNo);
  try {
    ReadBlobByRef(SessionID, *c, ref);
  } catch (...) {
    // The entry was attached before the read; left behind, it would pass for the field's value on
    // the next call.
    FreeBlobCache(RecordBuffer, FieldNo, true);
    throw;
  }
}

// Does nothing unless the buffer has a modified entry. The old value goes first, so its room can
// serve the new one.
void TABSDiskBlobManager::WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  TABSDiskBLOBCache* c;
  TABSPageItemID ref = GetBlobRef(RecordBuffer, FieldNo, &c);
  if (!c || !c->Modified) return;
  if (ref.PageNo != 0 && ref.PageNo != -1) DeleteBlobByRef(SessionID, ref);
  // An empty value takes no page: the reference then stays the one without a value, either from
  // the start or from DeleteBlobByRef.
  if (c->UncompressedSize > 0) ref = WriteBlobData(SessionID, *c);
  SetBlobRef(RecordBuffer, FieldNo, ref);
  // Must precede the unforced clear below, which would keep an entry still marked as modified.
  c->Modified = false;
  ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TABSDiskBlobManager::WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
  const TABSFieldDefs& defs = LFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB()) WriteBlob(SessionID, RecordBuffer, i);
}

// Works on a copy of the reference, so the record buffer still names the deleted value afterwards.
// A cache entry stays but loses its mark, so WriteBlob will not store it again and an unforced
// clear frees it.
void TABSDiskBlobManager::DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  TABSDiskBLOBCache* c;
  TABSPageItemID ref = GetBlobRef(RecordBuffer, FieldNo, &c);
  if (ref.PageNo != 0 && ref.PageNo != -1) DeleteBlobByRef(SessionID, ref);
  if (c) c->Modified = false;
}

void TABSDiskBlobManager::DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
  const TABSFieldDefs& defs = LFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB()) DeleteBlob(SessionID, RecordBuffer, i);
}

// Writes the bytes as they are stored, without unpacking them, and sets only NumBlocks and
// UncompressedSize of the descriptor; the caller provides the rest.
void TABSDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                                           TABSBLOBDescriptor& BLOBDescriptor, TStream& Stream) {
  if (IsFieldNull(RecordBuffer, FieldNo)) {
    BLOBDescriptor.NumBlocks = 0;
    BLOBDescriptor.UncompressedSize = 0;
    return;
  }
  TABSDiskBLOBCache* c;
  const TABSPageItemID ref = GetBlobRef(RecordBuffer, FieldNo, &c);
  // The cached value comes before the stored one, since it may be modified and not yet written.
  if (c) {
    if (c->DataSize > 0)
      StreamWriteBuffer(c->BlobData, int32_t(c->DataSize), Stream,
                        ABSErr::CannotWriteToStreamCopyBlobFromRecordBufferToStream);
    BLOBDescriptor.NumBlocks = c->NumBlocks;
    BLOBDescriptor.UncompressedSize = c->UncompressedSize;
    return;
  }
  // The field is not NULL, so having neither an entry nor a page is an error and not an empty
  // value.
  if (ref.PageNo == 0 || ref.PageNo == -1) throw EABSException(ABSErr::CannotReadBLOBFieldDamagedBlob);
  // The stream keeps the copy, so the value gets no cache entry: an entry
  // would outlive the record buffer's next record and pile up until the
  // table closes.
  if (ref.PageItemNo == kMultiPageBlobItemNo) {
    const TMultiPageHeader h = ReadMultiPageBlobHeader(SessionID, ref.PageNo);
    // Keeps one very large value from holding its memory for the manager's lifetime; the kept
    // buffer only grows, up to the limit.
    if (h.DataSize > kMaxKeptReadBufferSize) {
      std::vector<uint8_t> once(size_t(h.DataSize));
      ReadMultiPageBlobData(SessionID, ref.PageNo, h, once.data());
      StreamWriteBuffer(once.data(), int32_t(h.DataSize), Stream,
                        ABSErr::CannotWriteToStreamCopyBlobFromRecordBufferToStream);
    } else {
      if (FReadBuffer.size() < size_t(h.DataSize)) FReadBuffer.resize(size_t(h.DataSize));
      ReadMultiPageBlobData(SessionID, ref.PageNo, h, FReadBuffer.data());
      if (h.DataSize > 0)
        StreamWriteBuffer(FReadBuffer.data(), int32_t(h.DataSize), Stream,
                          ABSErr::CannotWriteToStreamCopyBlobFromRecordBufferToStream);
    }
    BLOBDescriptor.NumBlocks = h.NumBlocks;
    BLOBDescriptor.UncompressedSize = h.UncompressedSize;
    return;
  }
  // This entry is not in FBlobCacheList, so release frees its data on leaving, also when the
  // stream write fails.
  TABSDiskBLOBCache value;
  struct TFree {
    TABSDiskBLOBCache& C;
    ~TFree() { FreeData(C); }
  } release{value};
  ReadBlobByRef(SessionID, value, ref);
  if (value.DataSize > 0)
    StreamWriteBuffer(value.BlobData, int32_t(value.DataSize), Stream,
                      ABSErr::CannotWriteToStreamCopyBlobFromRecordBufferToStream);
  BLOBDescriptor.NumBlocks = value.NumBlocks;
  BLOBDescriptor.UncompressedSize = value.UncompressedSize;
}

void TABSDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, TABSStream* Stream) {
  auto* local = dynamic_cast<TABSLocalBLOBStream*>(Stream);
  // The local stream does not track its writes: opened for writing counts
  // as modified.
  if (!Stream->Modified() && !(local && local->OpenMode() != bomRead)) return;
  // The compressed stream is either the one passed in or the one inside the local stream. Any
  // other kind is refused before the buffer's present entry is given up.
  auto* compressed = dynamic_cast<TABSCompressedBLOBStream*>(local ? local->TemporaryStream() : Stream);
  if (!compressed) throw EABSException(ABSErr::PointerIsNilCopyBlobFromStreamToRecordBuffer);
  // Forced, because the new value replaces even one that was modified and not yet written.
  FreeBlobCache(RecordBuffer, FieldNo, true);
  TABSDiskBLOBCache* c = CreateBlobCache(RecordBuffer, FieldNo);
  const TABSBLOBDescriptor& d = compressed->BLOBDescriptor();
  c->NumBlocks = int32_t(d.NumBlocks);
  c->UncompressedSize = d.UncompressedSize;
  c->Modified = true;
  TStream& under = *compressed->CompressedStream();
  const int64_t n = under.Size();
  // Filled whole from the stream: not zeroed first, unless the read fails.
  c->BlobData = n > 0 ? static_cast<uint8_t*>(EngineMemoryManager().GetMem(n)) : nullptr;
  c->DataSize = n;
  if (n > 0) {
    // The whole compressed stream is copied from its start, and its position is then put back so
    // that its user can go on where it was.
    const int64_t pos = under.Position();
    under.Seek(0, soBeginning);
    try {
      StreamReadBuffer(c->BlobData, int32_t(n), under, ABSErr::CannotReadFromStreamCopyBlobFromStreamToRecordBuffer);
    } catch (...) {
      // The entry stays in the list with its full size and marked as modified, so its buffer must
      // not keep uninitialised memory.
      std::memset(c->BlobData, 0, size_t(n));
      throw;
    }
    under.Seek(pos, soBeginning);
  }
  // Judged by the size of the stream passed in, not by that of the compressed bytes: a value of
  // length 0 makes the field NULL.
  SetFieldNull(RecordBuffer, FieldNo, Stream->Size() == 0);
}

// pBlobData points into the cache entry, which keeps owning it, so the pointer is good only until
// the entry is freed or replaced. A NULL field gives an empty descriptor and a null pointer.
void TABSDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                                            TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  BLOBDescriptor = TABSBLOBDescriptor{};
  pBlobData = nullptr;
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  ReadBlob(SessionID, RecordBuffer, FieldNo);
  TABSDiskBLOBCache* c;
  GetBlobRef(RecordBuffer, FieldNo, &c);
  // ReadBlob makes no entry for a reference without a page, which contradicts a field that is not
  // NULL.
  if (!c) throw EABSException(ABSErr::CannotReadBLOBFieldGetDirectBlobInfoFromRecordBuffer);
  const TABSFieldDef& f = *LFieldManager->FieldDefs()[FieldNo];
  BLOBDescriptor.BlockSize = f.BLOBBlockSize;
  BLOBDescriptor.CompressionAlgorithm = uint8_t(f.BLOBCompressionAlgorithm);
  BLOBDescriptor.CompressionMode = f.BLOBCompressionMode;
  BLOBDescriptor.NumBlocks = c->NumBlocks;
  BLOBDescriptor.UncompressedSize = c->UncompressedSize;
  pBlobData = c->BlobData;
}

void TABSDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                                            const TABSBLOBDescriptor& BLOBDescriptor,
                                                            const uint8_t* pBlobData) {
  // Frees the field's present data before the copy below, so pBlobData must not point into this
  // same entry, as the pointer from GetDirectBlobInfoFromRecordBuffer does.
  FreeBlobCache(RecordBuffer, FieldNo, true);
  TABSDiskBLOBCache* c = CreateBlobCache(RecordBuffer, FieldNo);
  c->Modified = true;
  c->NumBlocks = int32_t(BLOBDescriptor.NumBlocks);
  c->UncompressedSize = BLOBDescriptor.UncompressedSize;
  // The descriptor carries no size for the stored bytes, so it is asked of the memory manager;
  // pBlobData has to be a block allocated there. A null pointer gives 0 and makes the field NULL.
  const int64_t n = pBlobData ? EngineMemoryManager().GetMemoryBufferSize(pBlobData) : 0;
  c->BlobData = AllocData(n);
  c->DataSize = n;
  if (n > 0) std::memcpy(c->BlobData, pBlobData, size_t(n));
  SetFieldNull(RecordBuffer, FieldNo, n == 0);
}

// Finds the values through the records' references, so it has to run while the records still
// exist.
void TABSDiskBlobManager::Empty(int32_t SessionID) {
  if (!HasBlobFields()) return;
  // At least one byte, so that the navigation gets a real buffer.
  std::vector<uint8_t> buf(size_t(std::max(LRecordManager->RecordBufferSize(), 1)), 0);
  TABSNavigationInfo n{};
  n.GetRecordMode = grmNext;
  n.IndexID = -1;
  n.RecordBuffer = buf.data();
  n.FirstPosition = true;
  // The walk normally ends at the first result other than grrOK, one step past the last record.
  // The count is a second limit, in case the walk does not end by itself.
  for (int64_t i = 0; i <= LRecordManager->RecordCount(); ++i) {
    LRecordManager->GetRecordBuffer(SessionID, n);
    if (n.GetRecordResult != grrOK) break;
    DeleteBlobs(SessionID, buf.data());
  }
  ForgetNoRoom();
  // Comes after the walk, because deleting small values still updates the index.
  FBlobPageIndex->EmptyIndex(SessionID);
}

// The values go first, as deleting them needs the index that is dropped at the end.
void TABSDiskBlobManager::Delete(int32_t SessionID) {
  if (!HasBlobFields()) return;
  Empty(SessionID);
  ForgetNoRoom();
  FBlobPageIndex->DropIndex(SessionID);
}

}  // namespace qd4
