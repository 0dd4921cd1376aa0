/*
 * Stores byte streams in chains of database pages linked through each page header's next-page
 * number, with a small file header (size, decompressed size, compression algorithm) at the start
 * of the first page's data. The transacted class takes whole pages from the page manager under a
 * session, resizes the chain on every write and can compress the content. The direct class moves
 * byte ranges inside pages at given positions, keeps the chain's page numbers in memory, and does
 * not grow a file after creating it. In both, a start page of -1 means no file is attached, so a
 * start page must be set before reading, writing or locking. Chain walks are bounded by the
 * database's page count, so a damaged chain that loops back on itself cannot run forever.
 */
#include "db/storage/file/ABSInternalFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

namespace {

// One use of a page, returned to its manager when the holder goes.
class TPageHold {
 public:
  // A null page is allowed and makes an empty hold, which SetFileSize uses as a starting value.
  TPageHold(TABSPageManager* pm, TABSPage* p) : PM(pm), P(p) {}
  // The source is emptied, so exactly one hold returns the page. CreateFile's vector relies on
  // this when it grows and moves its elements.
  TPageHold(TPageHold&& o) noexcept : PM(o.PM), P(std::exchange(o.P, nullptr)) {}
  TPageHold& operator=(TPageHold&& o) noexcept {
    if (this != &o) {
      // The page held so far goes back before the new one is taken over; the self-check above
      // keeps a hold from releasing the page it is about to keep.
      Release();
      PM = o.PM;
      P = std::exchange(o.P, nullptr);
    }
    return *this;
  }
  ~TPageHold() { Release(); }
  TABSPage* operator->() const { return P; }
  TABSPage* Get() const { return P; }
  void Release() {
    // P is cleared before PutPage runs, so an explicit Release followed by the destructor returns
    // the page once.
    if (P) PM->PutPage(std::exchange(P, nullptr));
  }

 private:
  TABSPageManager* PM;
  TABSPage* P;
};

// Index is the position in the chain where the walk failed, counted from 0, not a page number.
[[noreturn]] void ChainBroken(int32_t Index) { throw EABSException(ABSErr::ErrorGettingThTableFilePage, {Index}); }

// Pages a chain may have at most: the file's page count.
int32_t MaxChainLength(TABSDiskPageManager* pm) { return std::max(pm->DBHeader()->TotalPageCount, 1); }

}  // namespace

// ---- transacted files --------------------------------------------------------

TABSInternalDBTransactedAccessFile::TABSInternalDBTransactedAccessFile(TABSDiskPageManager* PageManager,
                                                                       uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {}

// Operation is only the name put in the error text.
void TABSInternalDBTransactedAccessFile::CheckOpened(const char16_t* Operation) const {
  if (FStartPageNo == -1)
    throw EABSException(ABSErr::CannotPerformThisOperationInternalDBTransactedAccessFileCheckOpened,
                        {UnicodeString(Operation)});
}

void TABSInternalDBTransactedAccessFile::CreateFile(int32_t SessionID) {
  if (FStartPageNo != -1)
    throw EABSException(ABSErr::CannotCreateInternalFileInternalDBTransactedAccessFileCreateFile, {FStartPageNo});
  // The file starts as a single page holding an empty, uncompressed stream; SetFileSize adds pages
  // when content is written. FStartPageNo is set last, so a failed AddPage leaves the object
  // without a file.
  TPageHold p(LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
  uint8_t* d = p->PageData();
  d[0] = InternalFileHeaderSize;
  PutLE32(d + ifhSize, 0);
  PutLE32(d + ifhDecompressedSize, 0);
  d[ifhCompressionAlgorithm] = acaNone;
  FStartPageNo = p->PageNo();
}

void TABSInternalDBTransactedAccessFile::InitFileHeader(int32_t SessionID) {
  if (FStartPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberInitFileHeader);
  // The page is about to be given a new header, so a bad checksum in its old contents must not
  // stop GetPage from fetching it. The setting belongs to the shared page manager, so both the
  // normal and the failing path must turn it off again, or later reads would go unchecked.
  LPageManager->SetIgnoreCRCErrors(true);
  try {
    TPageHold p(LPageManager, LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID));
    p->InitHeader();
    // Set after InitHeader so that the type is in place whatever InitHeader writes there; later
    // GetPage calls ask for this type.
    p->PageHeader().SetPageType(FPageTypeID);
    uint8_t* d = p->PageData();
    d[0] = InternalFileHeaderSize;
    PutLE32(d + ifhSize, 0);
    d[ifhCompressionAlgorithm] = acaNone;
  } catch (...) {
    LPageManager->SetIgnoreCRCErrors(false);
    throw;
  }
  LPageManager->SetIgnoreCRCErrors(false);
}

// A StartPageNo of -1 means this object's own file. Whichever chain is removed, the object ends up
// with no file attached.
void TABSInternalDBTransactedAccessFile::DeleteFile(int32_t SessionID, int32_t StartPageNo) {
  RemoveChain(SessionID, StartPageNo == -1 ? FStartPageNo : StartPageNo);
  FStartPageNo = -1;
}

void TABSInternalDBTransactedAccessFile::RemoveChain(int32_t SessionID, int32_t n) {
  // Fixed before the first removal, so a page count that drops while pages are freed does not cut
  // the walk short. With a limit of 5, a chain of 5 pages passes and a sixth step throws.
  const int32_t limit = MaxChainLength(LPageManager);
  for (int32_t i = 0; n != -1; ++i) {
    if (i >= limit) ChainBroken(i);
    int32_t next;
    {
      // The link is read and the hold given back in this inner scope, because after RemovePage the
      // page can no longer be asked for its successor and should not still be in use.
      TPageHold p(LPageManager, LPageManager->GetPage(SessionID, n, FPageTypeID));
      next = p->PageHeader().NextPageNo();
    }
    LPageManager->RemovePage(SessionID, n);
    n = next;
  }
}

// Fits the chain to NewSize, the stored (possibly compressed) byte count, then records both sizes
// and the algorithm in the first page. Content is not touched; WriteFile fills the pages
// afterwards.
void TABSInternalDBTransactedAccessFile::SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
                                                     TABSCompressionAlgorithm CompressionAlgorithm) {
  CheckOpened(u"SetSize");
  const int32_t D = LPageManager->PageDataSize();
  TPageHold first(LPageManager, LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID));
  int32_t stored = int32_t(GetLE32(first->PageData() + ifhSize));
  // A negative stored size gives no usable page count, so the chain is then taken to have the
  // length NewSize needs already and is left as it is.
  int32_t b = InternalFilePageCount(stored < 0 ? NewSize : stored, D);
  int32_t c = InternalFilePageCount(NewSize, D);
  if (c != b) {
    // Walk to the page that becomes (or stays) the last one kept.
    int32_t keep = std::min(b, c);
    // cur owns the page that last points to, except while last is the first page, which first
    // holds for the whole method. Replacing cur returns the previous page, so last must be set
    // again each time.
    TPageHold cur(LPageManager, nullptr);
    TABSPage* last = first.Get();
    for (int32_t i = 1; i < keep; ++i) {
      int32_t next = last->PageHeader().NextPageNo();
      if (next == -1) ChainBroken(i);
      cur = TPageHold(LPageManager, LPageManager->GetPage(SessionID, next, FPageTypeID));
      last = cur.Get();
    }
    if (c > b) {
      for (int32_t i = b; i < c; ++i) {
        TPageHold np(LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
        // The old last page is linked and marked dirty while cur still holds it; the move below
        // gives it back and makes the new page the end of the chain.
        last->PageHeader().SetNextPageNo(np->PageNo());
        last->SetIsDirty(true);
        cur = std::move(np);
        last = cur.Get();
      }
    } else {
      // The pages past the new end are released, not left in the file unreachable.
      int32_t tail = last->PageHeader().NextPageNo();
      // The link is cut before the tail is freed, so the kept part never points at removed pages.
      // For example, going from 3 pages to 1 gives keep = 1: the loop above does not run, last is
      // the first page, and RemoveChain frees the other two.
      last->PageHeader().SetNextPageNo(-1);
      last->SetIsDirty(true);
      // From here last may point to a page that has been given back, so only first is used below.
      cur.Release();
      if (tail != -1) RemoveChain(SessionID, tail);
    }
  }
  uint8_t* d = first->PageData();
  PutLE32(d + ifhSize, uint32_t(NewSize));
  PutLE32(d + ifhDecompressedSize, uint32_t(DecompressedSize));
  d[ifhCompressionAlgorithm] = CompressionAlgorithm;
  first->SetIsDirty(true);
}

void TABSInternalDBTransactedAccessFile::GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize,
                                                     TABSCompressionAlgorithm& CompressionAlgorithm,
                                                     bool& FileWasChanged, bool SyncronizeAllowed) {
  CheckOpened(u"GetSize");
  TPageHold p(LPageManager, LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID, SyncronizeAllowed));
  const uint8_t* d = p->PageData();
  Size = int32_t(GetLE32(d + ifhSize));
  DecompressedSize = int32_t(GetLE32(d + ifhDecompressedSize));
  CompressionAlgorithm = TABSCompressionAlgorithm(d[ifhCompressionAlgorithm]);
  // Tells the caller whether the page was reloaded by this fetch, so that anything derived from
  // the older contents can be refreshed.
  FileWasChanged = p->Reloaded();
}

int32_t TABSInternalDBTransactedAccessFile::GetSize(int32_t SessionID) {
  int32_t size, dsize;
  TABSCompressionAlgorithm alg;
  bool changed;
  GetFileSize(SessionID, size, dsize, alg, changed);
  // The logical length is returned, not the stored one; the two differ when the content is
  // compressed.
  return dsize;
}

// Reads the first Count bytes of the logical content; Count may be less than the file's length.
// Uncompressed data goes straight into Buffer, while compressed data is collected whole in a
// temporary vector and unpacked first.
void TABSInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Buffer, int32_t Count,
                                                  bool SynchronizeAllowed) {
  CheckOpened(u"ReadFile");
  int32_t size, dsize;
  TABSCompressionAlgorithm alg;
  bool changed;
  GetFileSize(SessionID, size, dsize, alg, changed, SynchronizeAllowed);
  if (dsize < Count || Count < 0) throw EABSException(ABSErr::CannotReadInternalFile, {dsize, Count});
  const int32_t D = LPageManager->PageDataSize();
  const bool compressed = alg != acaNone;
  // A compressed stream must be read to its end even for a short request, whereas plain content
  // needs only the bytes asked for.
  const int32_t target = compressed ? size : Count;
  // A stored size the file cannot hold is damage, not a size to allocate.
  if (target < 0 || int64_t(target) > int64_t(MaxChainLength(LPageManager)) * D)
    throw EABSException(ABSErr::CannotReadYtesFromInternalFile, {size, 0, Count});
  std::vector<uint8_t> stored;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  if (compressed) {
    stored.resize(size_t(target));
    out = stored.data();
  }
  int32_t done = 0, n = FStartPageNo, ofs = InternalFileHeaderSize;
  const int32_t limit = MaxChainLength(LPageManager);
  for (int32_t i = 0; done < target && n != -1 && i < limit; ++i) {
    TPageHold p(LPageManager, LPageManager->GetPage(SessionID, n, FPageTypeID, SynchronizeAllowed));
    // The first page gives up InternalFileHeaderSize bytes to the file header, later pages none.
    // If D were 100 and the header 10, a target of 250 would be read as 90, 100 and 60 bytes.
    int32_t k = std::min(target - done, D - ofs);
    std::memcpy(out + done, p->PageData() + ofs, size_t(k));
    done += k;
    ofs = 0;
    n = p->PageHeader().NextPageNo();
  }
  // Reached when the chain ends, or hits the page limit, before the recorded size is covered.
  if (done < target) throw EABSException(ABSErr::CannotReadYtesFromInternalFile, {size, done, Count});
  if (!compressed) return;
  void* plain = nullptr;
  int32_t plainSize = dsize;
  // The guard refers to the pointer variable itself, so it frees whatever buffer DecompressBuffer
  // stores there later, also when an exception is thrown. Freeing null does nothing.
  struct Free {
    void*& P;
    ~Free() { std::free(P); }
  } guard{plain};
  // The unpacked length is checked against Count as well, since the copy below would otherwise
  // read past the end of plain.
  if (!DecompressBuffer(alg, stored.data(), size, plainSize, plain, dsize) || plainSize < Count)
    throw EABSException(ABSErr::TableFileDecompressionError, {GetLastCompressionError()});
  std::memcpy(Buffer, plain, size_t(Count));
}

// Replaces the whole content of the file. Compression comes first, so a failure there throws
// before any page has changed; then the chain is resized, and last the bytes are copied in.
void TABSInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Buffer, int32_t Count,
                                                   TABSCompressionAlgorithm Algorithm, uint8_t CompressionMode) {
  CheckOpened(u"WriteFile");
  void* packed = nullptr;
  struct Free {
    void*& P;
    ~Free() { std::free(P); }
  } guard{packed};
  const uint8_t* src = static_cast<const uint8_t*>(Buffer);
  int32_t size = Count;
  if (Algorithm != acaNone) {
    if (!CompressBuffer(Algorithm, CompressionMode, Buffer, Count, packed, size))
      throw EABSException(ABSErr::TableFileCompressionError);
    src = static_cast<const uint8_t*>(packed);
  }
  // The stored size decides the number of pages, while Count is kept as the decompressed size that
  // ReadFile and GetSize check or return.
  SetFileSize(SessionID, size, Count, Algorithm);
  const int32_t D = LPageManager->PageDataSize();
  const int32_t pages = InternalFilePageCount(size, D);
  int32_t done = 0, n = FStartPageNo, ofs = InternalFileHeaderSize;
  for (int32_t i = 0; i < pages; ++i) {
    if (n == -1) ChainBroken(i);
    TPageHold p(LPageManager, LPageManager->GetPage(SessionID, n, FPageTypeID));
    int32_t k = std::min(size - done, D - ofs);
    // For an empty file k is 0 and the copy is skipped, so a null source is never passed to
    // memcpy.
    if (k > 0) std::memcpy(p->PageData() + ofs, src + done, size_t(k));
    done += k;
    ofs = 0;
    p->SetIsDirty(true);
    n = p->PageHeader().NextPageNo();
  }
}

bool TABSInternalDBTransactedAccessFile::LockFile() {
  CheckOpened(u"LockFile");
  // The lock is on byte 0 of the start page, inside the page header, so it stands for the whole
  // file and does not overlap the content.
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpened(u"UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// ---- direct files ------------------------------------------------------------

TABSInternalDBDirectAccessFile::TABSInternalDBDirectAccessFile(TABSDiskPageManager* PageManager, uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID), FFilePages(0, 10) {}

void TABSInternalDBDirectAccessFile::CheckOpened(const char16_t* Operation) const {
  if (FStartPageNo == -1)
    throw EABSException(ABSErr::CannotPerformThisOperationCheckOpened, {UnicodeString(Operation)});
}

// Allocates every page for Size bytes at once, because WriteBuffer refuses to go past the stored
// size. The pages are added under the system session, not a user's.
void TABSInternalDBDirectAccessFile::CreateFile(int32_t Size) {
  if (FStartPageNo != -1) throw EABSException(ABSErr::CannotCreateInternalFileCreateFile, {FStartPageNo});
  const int32_t count = InternalFilePageCount(Size, LPageManager->PageDataSize());
  std::vector<TPageHold> pages;
  for (int32_t i = 0; i < count; ++i) {
    // All holds stay in the vector until the method ends, so the previous page is still available
    // when its link to the new one is set.
    pages.emplace_back(LPageManager, LPageManager->AddPage(SYSTEM_SESSION_ID, FPageTypeID));
    pages.back()->SetEncryptionEnabled(false);
    if (i > 0) pages[size_t(i) - 1]->PageHeader().SetNextPageNo(pages.back()->PageNo());
  }
  uint8_t* d = pages[0]->PageData();
  d[0] = InternalFileHeaderSize;
  PutLE32(d + ifhSize, uint32_t(Size));
  // The object's fields are set only after all pages exist and are linked, so a failure in the
  // loop leaves it without a file.
  FStartPageNo = pages[0]->PageNo();
  FFileSize = Size;
  FFilePages.SetSize(0);
  // Kept in chain order: Seek uses a position's page index directly as an index into this list.
  for (auto& p : pages) FFilePages.Append(p->PageNo());
}

// Reads just the page header to follow the chain. With SkipFirstByte, byte 0 is not read and stays
// zero in the local copy, so the read does not touch a byte that LockFile may have locked.
int32_t TABSInternalDBDirectAccessFile::ReadNextPageNo(int32_t PageNo, bool SkipFirstByte) {
  uint8_t h[DiskPageHeaderSize] = {};
  int skip = SkipFirstByte ? 1 : 0;
  LPageManager->ReadPageRegion(h + skip, PageNo, skip, DiskPageHeaderSize - skip);
  TABSDiskPageHeader hdr(h);
  // Stops the walk when a link leads to a page of another kind, before its next-page number is
  // trusted.
  if (hdr.PageType() != FPageTypeID)
    throw EABSException(ABSErr::InvalidPageTypeFound, {int(hdr.PageType()), int(FPageTypeID)});
  return hdr.NextPageNo();
}

void TABSInternalDBDirectAccessFile::DeleteFile(int32_t StartPageNo) {
  int32_t n = StartPageNo == -1 ? FStartPageNo : StartPageNo;
  const int32_t limit = MaxChainLength(LPageManager);
  for (int32_t i = 0; n != -1; ++i) {
    if (i >= limit) ChainBroken(i);
    // The successor must be read before the page is removed.
    int32_t next = ReadNextPageNo(n, false);
    LPageManager->RemovePage(SYSTEM_SESSION_ID, n);
    n = next;
  }
  FStartPageNo = -1;
  FFileSize = 0;
  FFilePages.SetSize(0);
}

void TABSInternalDBDirectAccessFile::OpenFile(int32_t StartPageNo) {
  // Set before GetSize, which needs an attached file and reads from this page.
  FStartPageNo = StartPageNo;
  FFilePages.SetSize(0);
  FFileSize = GetSize();
  const int32_t D = LPageManager->PageDataSize();
  // Checked in 64 bits before the size is used to count pages; a size larger than the whole
  // database could hold means a damaged header.
  if (FFileSize < 0 || FFileSize > int64_t(MaxChainLength(LPageManager)) * D) ChainBroken(0);
  const int32_t count = InternalFilePageCount(FFileSize, D);
  int32_t n = StartPageNo;
  for (int32_t i = 0; i < count; ++i) {
    if (n == -1) ChainBroken(i);
    int32_t next = ReadNextPageNo(n, true);  // byte 0 may be another process's lock
    FFilePages.Append(n);
    // A file of one page is given the full room of that page, whatever size is stored. If D were
    // 100 and the header 10, a stored size of 40 would make FFileSize 90, so positions 40 to 89
    // can be located too.
    if (i == 0 && next == -1) {
      FFileSize = D - InternalFileHeaderSize;
      return;
    }
    n = next;
  }
}

// Reads the size from the page at each call instead of returning FFileSize, which OpenFile may
// have set to the page's full room.
int32_t TABSInternalDBDirectAccessFile::GetSize() {
  CheckOpened(u"GetSize");
  uint8_t h[InternalFileHeaderSize];
  LPageManager->ReadPageRegion(h, FStartPageNo, DiskPageHeaderSize, InternalFileHeaderSize);
  return int32_t(GetLE32(h + ifhSize));
}

// Turns a content position into a page number and an offset from the start of that page, page
// header included. If D were 100 and the file header 10, position 95 would become 105: the second
// page, 5 bytes into its data. The sum is done in 64 bits so a position near the int32 limit does
// not overflow.
void TABSInternalDBDirectAccessFile::Seek(int32_t Position, int32_t& PageNo, int32_t& Offset) const {
  if (Position > FFileSize || Position < 0)
    throw EABSException(ABSErr::SeekPositionBiggerThenFileSize, {FFileSize, Position});
  const int32_t D = LPageManager->PageDataSize();
  int64_t i = (int64_t(Position) + InternalFileHeaderSize) / D;
  // A position equal to FFileSize passes the first check but may fall just past the last page;
  // with 90 bytes on one page in the example above, position 90 gives index 1 and is refused here.
  if (i >= FFilePages.ItemCount) throw EABSException(ABSErr::SeekPositionBiggerThenFileSize, {FFileSize, Position});
  PageNo = FFilePages.Items[size_t(i)];
  Offset = int32_t((int64_t(Position) + InternalFileHeaderSize) % D) + DiskPageHeaderSize;
}

// Splits a range into one piece per page and calls Move with the page, the offset in it, the
// piece's length and the bytes already done. Seek finds the first page; later ones come from the
// links in the page headers.
template <class F>
void TABSInternalDBDirectAccessFile::Transfer(int32_t Count, int32_t Position, F Move) {
  int32_t n, ofs;
  Seek(Position, n, ofs);
  const int32_t pageSize = LPageManager->PageSize();
  const int32_t limit = MaxChainLength(LPageManager);
  int32_t done = 0;
  for (int32_t i = 0; done < Count && n != -1; ++i) {
    if (i >= limit) ChainBroken(i);
    int32_t next = ReadNextPageNo(n, false);
    // ofs counts from the start of the page, so the room left is measured against the full page
    // size, not D. If pages were 120 bytes with a 20-byte header, 30 bytes from offset 115 would
    // go as 5, then 25 from offset 20.
    int32_t k = std::min(pageSize - ofs, Count - done);
    Move(n, ofs, k, done);
    done += k;
    ofs = DiskPageHeaderSize;
    n = next;
  }
}

void TABSInternalDBDirectAccessFile::ReadBuffer(void* Buffer, int32_t Count, int32_t Position) {
  CheckOpened(u"DirectReadBuffer");
  auto* out = static_cast<uint8_t*>(Buffer);
  Transfer(Count, Position, [&](int32_t n, int32_t ofs, int32_t k, int32_t done) {
    LPageManager->ReadPageRegion(out + done, n, ofs, k);
  });
}

void TABSInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, int32_t Count, int32_t Position) {
  CheckOpened(u"DirectWriteBuffer");
  int32_t stored = GetSize();
  // Compared with the size stored in the file rather than FFileSize, which can be larger for a
  // one-page file. The sum is widened so it cannot wrap around.
  if (int64_t(Position) + Count > stored)
    throw EABSException(ABSErr::CannotWriteAfterEndOfFile, {stored, Position, Count});
  auto* in = static_cast<const uint8_t*>(Buffer);
  Transfer(Count, Position, [&](int32_t n, int32_t ofs, int32_t k, int32_t done) {
    LPageManager->WritePageRegion(in + done, n, ofs, k);
  });
}

bool TABSInternalDBDirectAccessFile::LockFile() {
  CheckOpened(u"LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
  CheckOpened(u"UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// Locks one content byte. Seek's offsets begin after the page header, so such a lock never falls
// on the byte LockFile uses. The page comes from the list in memory, without walking the chain.
bool TABSInternalDBDirectAccessFile::LockByte(int32_t ByteNo) {
  CheckOpened(u"LockByte");
  int32_t n, ofs;
  Seek(ByteNo, n, ofs);
  return LPageManager->LockPageByte(n, ofs);
}

bool TABSInternalDBDirectAccessFile::UnlockByte(int32_t ByteNo) {
  CheckOpened(u"UnlockByte");
  int32_t n, ofs;
  Seek(ByteNo, n, ofs);
  return LPageManager->UnlockPageByte(n, ofs);
}

bool TABSInternalDBDirectAccessFile::IsByteLocked(int32_t ByteNo) {
  CheckOpened(u"IsByteLocked");
  int32_t n, ofs;
  Seek(ByteNo, n, ofs);
  return LPageManager->IsPageByteLocked(n, ofs);
}

// True when some byte of the range is locked. Bytes next to each other in the content may lie on
// different pages, with page headers between them, so the range is tested page by page.
bool TABSInternalDBDirectAccessFile::IsRegionLocked(int32_t ByteNo, int32_t ByteCount) {
  CheckOpened(u"IsRegionLocked");
  if (ByteCount <= 0) return false;
  int32_t n1, o1, n2, o2;
  Seek(ByteNo, n1, o1);
  // The last byte of the range, not the one after it, so a range that ends exactly at a page's end
  // does not reach into the next page.
  Seek(ByteNo + ByteCount - 1, n2, o2);
  if (n1 == n2) return LPageManager->IsPageRegionLocked(n1, o1, ByteCount);
  const int32_t D = LPageManager->PageDataSize();
  int64_t first = (int64_t(ByteNo) + InternalFileHeaderSize) / D;
  int64_t last = (int64_t(ByteNo) + ByteCount - 1 + InternalFileHeaderSize) / D;
  const int32_t pageSize = LPageManager->PageSize();
  for (int64_t i = first; i <= last; ++i) {
    int32_t n = FFilePages.Items[size_t(i)];
    int32_t from = i == first ? o1 : DiskPageHeaderSize;
    // o2 is the offset of the last byte itself, hence the + 1. If pages were 120 bytes with a
    // 20-byte header and the file header 10, 130 bytes from position 85 would be tested as 5, 100
    // and 25 bytes on three pages.
    int32_t to = i == last ? o2 + 1 : pageSize;
    if (LPageManager->IsPageRegionLocked(n, from, to - from)) return true;
  }
  return false;
}

}  // namespace qd4
