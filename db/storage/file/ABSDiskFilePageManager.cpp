#include "db/storage/file/ABSDiskFilePageManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/storage/file/ABSMaintenanceFiles.h"
#include "db/storage/pages/ABSPageCrypto.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

// Gives the header lock taken before it back on every path.
struct THeaderUnlock {
  TABSDiskPageManager* M;
  ~THeaderUnlock() { M->UnlockDBHeader(); }
};

// Ids handed out by read-only opens of this process: always above the
// stored value and above every id given before, never stored.
std::atomic<int32_t> GReadOnlyObjectID{0};

// State of a page after one more write: +1, wrapping to 0 before the values
// that mark removed or unreadable pages.
int32_t NextPageState(int32_t s) {
  if (s < 0 || s >= MaxPageState) return 0;
  return s + 1 >= MaxPageState ? 0 : s + 1;
}

}  // namespace

TABSDiskPageManager::TABSDiskPageManager()
    : FDatabaseFile(std::make_unique<TABSDatabaseFile>()),
      FTablePagesCacheManager(std::make_unique<TABSDiskTablePagesCacheManager>()),
      FDBHeader(InitDBHeader()),
      FCryptoHeader(InitCryptoHeader()),
      FLockedBytes(InitLockedBytes()) {}

TABSDiskPageManager::~TABSDiskPageManager() { CloseDatabase(); }

void TABSDiskPageManager::CheckOpened(const TABSError& ErrorCode) const {
  if (!FDatabaseFile->IsOpened()) throw EABSException(ErrorCode, {});
}

void TABSDiskPageManager::SetGeometry(int32_t PageSize) {
  FPageSize = PageSize;
  FPageHeaderSize = DiskPageHeaderSize;
  FPageDataSize = PageSize - DiskPageHeaderSize;
}

void TABSDiskPageManager::ResetOffsets(int64_t H) {
  FOffsetToDBHeader = H;
  FOffsetToCryptoHeader = H + DefaultOffsetToCryptoHeader;
  FOffsetToLockedBytes = H + DefaultOffsetToLockedBytes;
  FOffsetToLastObjectID = H + DefaultOffsetToLastObjectID;
  FOffsetToFirstPage = H + DefaultOffsetToFirstPage;
}

bool TABSDiskPageManager::IsSystemPage(int32_t PageNo) const {
  return PageNo >= 0 && FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsSystemPage(PageNo);
}

void TABSDiskPageManager::CheckWritable() const {
  if (!WritesRefused()) return;
  if (FHeldElsewhere)
    throw EABSException(ABSErr::DatabaseFileHeldReadOnly,
                        {FDatabaseFile->FileName(), UnicodeString(FHeldMultiUser ? u"multi-user" : u"single-user")});
  throw EABSException(ABSErr::DatabaseFileOpenReadOnly, {FDatabaseFile->FileName()});
}

// ---- header area -----------------------------------------------------------

void TABSDiskPageManager::ReadDBHeader() {
  CheckOpened(ABSErr::DatabaseFileIsNotReadDBHeader);
  // Under an exclusive open only this manager changes the header, so the
  // copy in memory, once read, is the file's.
  if (FHeaderCurrent) return;
  uint8_t b[DBHeaderSize] = {};
  FDatabaseFile->ReadBuffer(b, DBHeaderSize, FOffsetToDBHeader, ABSErr::CannotReadFromFileReadDBHeader);
  std::memcpy(FFileHeader, b, DBHeaderSize);
  const int32_t lastUsed = FDBHeader.LastUsedPageNo, total = FDBHeader.TotalPageCount,
                uncommitted = FDBHeader.UncommittedPageCount;
  DecodeDBHeader(b, FDBHeader);
  // The free-space map kept in memory leads the file's counters until they
  // are written; a re-read must not put it back.
  if (FHeaderCountersUnsaved) {
    FDBHeader.LastUsedPageNo = lastUsed;
    FDBHeader.TotalPageCount = total;
    FDBHeader.UncommittedPageCount = uncommitted;
  }
  FHeaderCurrent = FDatabaseFile->ShareMode() == smExclusive;
  // Under the header lock a marked header that is not this manager's own
  // commit is what a process left that died inside its commit: its journal
  // is played back before anything is read or changed on top of it.
  if (FMultiUser && FLockDBHeaderCount > 0 && FDBHeader.WriteChangesState == WriteChangesInProgress &&
      !FJournal.Active())
    RecoverJournal();
}

void TABSDiskPageManager::RecoverDeadCommit() {
  if (!FMultiUser || FJournal.Active() || !IsOpened()) return;
  uint8_t state = WriteChangesDone;
  if (!FDatabaseFile->ReadBuffer(&state, 1, FOffsetToDBHeader + DBHeaderOfsWriteChangesState) ||
      state != WriteChangesInProgress)
    return;
  // Marked: either a live commit (which holds the header lock until it
  // unmarks) or a dead one, which the header lock tells apart.
  if (!RetryLock([this] { return LockDBHeader(); })) throw EABSException(ABSErr::DatabaseIsLockedRecover);
  THeaderUnlock unlock{this};
  ReadDBHeader();
  if (FDBHeader.WriteChangesState == WriteChangesInProgress && WritesRefused() &&
      FileExists(TABSCommitJournal::JournalFileName(FDatabaseFile->FileName())))
    throw EABSException(ABSErr::CannotReadDatabaseFile, {FDatabaseFile->FileName()});
}

void TABSDiskPageManager::WriteDBHeader() {
  CheckOpened(ABSErr::DatabaseFileIsNotWriteDBHeader);
  uint8_t b[DBHeaderSize];
  EncodeDBHeader(FDBHeader, b);
  FHeaderCurrent = false;  // a failed write leaves the file's header to be read again
  FDatabaseFile->WriteBuffer(b, DBHeaderSize, FOffsetToDBHeader, ABSErr::CannotWriteDBHeader);
  std::memcpy(FFileHeader, b, DBHeaderSize);
  FHeaderCurrent = FDatabaseFile->ShareMode() == smExclusive;
  FHeaderCountersUnsaved = false;
}

void TABSDiskPageManager::NoteDBHeaderCountersChanged() {
  if (FExclusive || (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->KeepsMapInMemory()))
    FHeaderCountersUnsaved = true;
}

void TABSDiskPageManager::KeepFreeSpaceMapInMemory() {
  if (!FDatabaseFreeSpaceManager || FDatabaseFreeSpaceManager->KeepsMapInMemory() || WritesRefused()) return;
  if (!RetryLock([this] { return LockDBHeader(); })) return;
  THeaderUnlock unlock{this};
  ReadDBHeader();
  FDatabaseFreeSpaceManager->KeepMapInMemory();
}

void TABSDiskPageManager::FlushFreeSpaceMap() {
  if (!IsOpened() || ReadOnly() || !FDatabaseFreeSpaceManager) return;
  FDatabaseFreeSpaceManager->FlushMapPages();
  if (FHeaderCountersUnsaved) WriteDBHeader();
}

void TABSDiskPageManager::ReadCryptoHeader() {
  CheckOpened(ABSErr::DatabaseFileIsNotReadCryptoHeader);
  uint8_t b[CryptoHeaderSize];
  FDatabaseFile->ReadBuffer(b, CryptoHeaderSize, FOffsetToCryptoHeader, ABSErr::CannotReadFromFileReadCryptoHeader);
  DecodeCryptoHeader(b, FCryptoHeader);
}

void TABSDiskPageManager::WriteCryptoHeader() {
  CheckOpened(ABSErr::DatabaseFileIsNotWriteCryptoHeader);
  uint8_t b[CryptoHeaderSize];
  EncodeCryptoHeader(FCryptoHeader, b);
  FDatabaseFile->WriteBuffer(b, CryptoHeaderSize, FOffsetToCryptoHeader, ABSErr::CannotWriteToFileWriteCryptoHeader);
}

void TABSDiskPageManager::ReadLockedBytes() {
  CheckOpened(ABSErr::DatabaseFileIsNotReadLockedBytes);
  uint8_t b[2];
  FDatabaseFile->ReadBuffer(b, 2, FOffsetToLockedBytes, ABSErr::CannotReadFromFileReadLockedBytes);
  FLockedBytes.LockedByteSize = int16_t(GetLE16(b));
}

void TABSDiskPageManager::WriteLockedBytes() {
  CheckOpened(ABSErr::DatabaseFileIsNotWriteLockedBytes);
  uint8_t b[LockedBytesSize];
  EncodeLockedBytes(FLockedBytes, b);
  FDatabaseFile->WriteBuffer(b, LockedBytesSize, FOffsetToLockedBytes, ABSErr::CannotWriteToFileWriteLockedBytes);
}

// ---- create, open, close ---------------------------------------------------

void TABSDiskPageManager::CreateAndOpenDatabase(const UnicodeString& DatabaseFileName, const TABSPassword& Password,
                                                int32_t PageSize, int32_t ExtentPageCount) {
  if (FDatabaseFile->IsOpened())
    throw EABSException(ABSErr::DatabaseFileIsInCreateAndOpenDatabase, {FDatabaseFile->FileName()});
  ++FStoreChanges;
  if (!IsValidPageGeometry(PageSize, ExtentPageCount)) throw EABSException(ABSErr::InvalidDatabaseFormat);
  FreeSharedPages();
  FHeaderCurrent = FHeaderCountersUnsaved = false;
  FHeldElsewhere = FHeldMultiUser = false;
  SetGeometry(PageSize);
  FPassword = Password;
  ResetOffsets(0);
  FLockDBHeaderCount = 0;
  FDBHeader = InitDBHeader();
  FCryptoHeader = InitCryptoHeader();
  FLockedBytes = InitLockedBytes();
  // A journal left beside an earlier file of that name is not this file's,
  // and must not come back after a power cut.
  const bool oldJournal = TABSDatabaseFile::RemoveFile(TABSCommitJournal::JournalFileName(DatabaseFileName));
  FDatabaseFile->CreateAndOpenFile(DatabaseFileName);
  try {
    if (oldJournal) TABSDatabaseFile::SyncFolderOf(DatabaseFileName);
    FDBHeader.Encrypted = Password.Password.empty() ? 0 : 0xFF;
    FDBHeader.PageSize = uint16_t(PageSize);
    FDBHeader.PageCountInExtent = uint16_t(ExtentPageCount);
    if (!Password.Password.empty()) MakeControlBlock(FCryptoHeader, Password.CryptoAlgorithm, Password.Password);
    WriteDBHeader();
    WriteCryptoHeader();
    WriteLockedBytes();
    InitObjectID(5, 100);
    FExclusive = true;
    FMultiUser = false;
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(this);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

void TABSDiskPageManager::OpenDatabase(const UnicodeString& DatabaseFileName, const TABSPassword& Password,
                                       bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& aMultiUser) {
  if (FDatabaseFile->IsOpened()) throw EABSException(ABSErr::DatabaseFileIsInOpenDatabase, {FDatabaseFile->FileName()});
  ++FStoreChanges;
  FreeSharedPages();
  FHeaderCurrent = FHeaderCountersUnsaved = false;
  FHeldElsewhere = FHeldMultiUser = false;
  FPassword = Password;
  if (!ReadOnly && FileExists(DatabaseFileName))
    ReadOnly = TABSDatabaseFile::IsFileReadOnly(DatabaseFileName, aMultiUser);
  TABSAccessMode am = amReadWrite;
  TABSShareMode sm = smShareDenyNone;
  if (ReadOnly) {
    am = amReadOnly;
  } else if (Exclusive) {
    sm = smExclusive;
    aMultiUser = false;
  }
  FMultiUser = aMultiUser;
  FExclusive = Exclusive && !ReadOnly;
  FLockDBHeaderCount = 0;
  FDatabaseFile->OpenFile(DatabaseFileName, am, sm);
  try {
    // The header may sit inside a larger file; its lock byte is at the same
    // place relative to it for every process, so it is found first and then
    // read under that lock.
    int64_t h = 0;
    if (!FDatabaseFile->FindSignature(h)) h = 0;
    ResetOffsets(h);
    if (!RetryLock([this] { return LockDBHeader(); })) throw EABSException(ABSErr::DatabaseIsLockedRecover);
    try {
      ReadDBHeader();
    } catch (...) {
      UnlockDBHeader();
      throw;
    }
    UnlockDBHeader();
    RepairNeeded = FDBHeader.WriteChangesState != WriteChangesDone || FDBHeader.Version < DBMinVersionWithoutRepair;

    if (std::memcmp(FDBHeader.Signature, DBSignature, DBSignatureSize) != 0 &&
        std::memcmp(FDBHeader.Signature, DBSignatureAlt, DBSignatureSize) != 0) {
      std::string found(FDBHeader.Signature, DBSignatureSize);
      UnicodeString f;
      for (unsigned char c : found) f.push_back(char16_t(c));
      throw EABSException(ABSErr::InvalidFileFormat, {f, UnicodeString(u"VEZ0IROVIDIZUVAZ")});
    }
    // Damaged or hostile geometry must not reach the page arithmetic.
    if (FDBHeader.HeaderSize < DBHeaderSize || !IsValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent) ||
        FDBHeader.TotalPageCount < 0 || FDBHeader.LastUsedPageNo < -1)
      throw EABSException(ABSErr::InvalidDatabaseFormat);
    SetGeometry(FDBHeader.PageSize);
    FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + CryptoHeaderSize;
    ReadCryptoHeader();
    if (FDBHeader.Encrypted) {
      if (!CheckControlBlock(FCryptoHeader, FPassword.Password))
        throw EABSException(ABSErr::CannotOpenDatabaseDiskFilePageManagerOpenDatabase2);
      FPassword.CryptoAlgorithm = TABSCryptoAlgorithm(FCryptoHeader.CryptoAlgorithm);
    }
    if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes)
      throw EABSException(ABSErr::InvalidDatabaseFormat);
    ReadLockedBytes();
    if (FLockedBytes.LockedByteSize <= LockedBytesDBHeaderByte) throw EABSException(ABSErr::InvalidDatabaseFormat);
    FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + LastObjectIDSize;
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(this);
    // A commit cut by the death of its process is undone by its journal; a
    // journal beside an unmarked file is what a process killed between its
    // commits kept for the next one, and goes.
    if (!ReadOnly && (FDBHeader.WriteChangesState == WriteChangesInProgress ||
                      FileExists(TABSCommitJournal::JournalFileName(DatabaseFileName)))) {
      if (!RetryLock([this] { return LockDBHeader(); })) throw EABSException(ABSErr::DatabaseIsLockedRecover);
      THeaderUnlock unlock{this};
      ReadDBHeader();
      if (RecoverJournal())
        RepairNeeded = FDBHeader.WriteChangesState != WriteChangesDone || FDBHeader.Version < DBMinVersionWithoutRepair;
    } else if (ReadOnly && !RepairNeeded &&
               TABSCommitJournal::Pending(*FDatabaseFile, FOffsetToDBHeader, FOffsetToFirstPage)) {
      // A power cut kept pages of a commit but not its mark.
      RepairNeeded = true;
    }
    // What a maintenance of this file left when it was killed.
    if (!ReadOnly) RemoveDeadMaintenanceFiles(DatabaseFileName);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

bool TABSDiskPageManager::RecoverJournal() {
  if (FJournal.Active() || WritesRefused()) return false;
  if (!TABSCommitJournal::Recover(*FDatabaseFile, FOffsetToDBHeader, FOffsetToFirstPage)) return false;
  ++FStoreChanges;
  FHeaderCurrent = FHeaderCountersUnsaved = false;
  FreeSharedPages();
  ReadDBHeader();
  return true;
}

void TABSDiskPageManager::FreeSharedPages() {
  // Cached pages belong to the file they were read from.
  for (int32_t i = FSharedPages->Count() - 1; i >= 0; --i) {
    TABSPage* p = FSharedPages->Item(i);
    if (p->UseCount() == 0) {
      FSharedPages->Delete(p->PageNo());
      delete p;
    }
  }
}

void TABSDiskPageManager::CloseDatabase() {
  ++FStoreChanges;
  if (FDatabaseFile->IsOpened()) {
    // Map changes kept in memory since the last commit (allocations and
    // their releases outside one) go out before the file is closed.
    try {
      if (FDatabaseFreeSpaceManager && !ReadOnly()) {
        FDatabaseFreeSpaceManager->FlushMapPages();
        if (FHeaderCountersUnsaved) WriteDBHeader();
      }
    } catch (...) {
    }
    try {
      FDatabaseFile->CloseFile();
    } catch (...) {
    }
  }
  FJournal.Close();
  FLockDBHeaderCount = 0;
  FHeaderCurrent = FHeaderCountersUnsaved = false;
  FOwnRepairMark = false;
  FDatabaseFreeSpaceManager.reset();
  FreeSharedPages();
  FreeSpareBuffers();
}

// ---- pages -----------------------------------------------------------------

int64_t TABSDiskPageManager::GetPageOffset(int32_t PageNo) const {
  if (PageNo == -1) throw EABSException(ABSErr::InvalidPageNo, {PageNo});
  return FOffsetToFirstPage + int64_t(PageNo) * FPageSize;
}

void TABSDiskPageManager::ReadPageRegion(void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Count < 0 || int64_t(Offset) + Count > FPageSize)
    throw EABSException(ABSErr::InvalidPageOffsetReadPageRegion, {int64_t(Offset) + Count, FPageSize});
  FDatabaseFile->ReadBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, ABSErr::CannotReadFromFileForEachRun);
}

void TABSDiskPageManager::WritePageRegion(const void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count) {
  CheckWritable();
  ++FStoreChanges;
  if (Offset < 0 || Count < 0 || int64_t(Offset) + Count > FPageSize)
    throw EABSException(ABSErr::InvalidPageOffsetWritePageRegion, {int64_t(Offset) + Count, FPageSize});
  FJournal.Protect(PageNo);
  FDatabaseFile->WriteBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, ABSErr::CannotWriteToFileWritePageRegion);
}

bool TABSDiskPageManager::InternalReadPage(TABSPage* aPage) {
  if (FMultiUser) ++FStoreChanges;
  if (!aPage->PageBuffer()) aPage->AllocPageBuffer();
  int64_t ofs;
  if (aPage->PageNo() < 0 || !FDatabaseFile->IsOpened() ||
      !FDatabaseFile->ReadBuffer(aPage->PageBuffer(), FPageSize, ofs = GetPageOffset(aPage->PageNo()))) {
    aPage->PageHeader().SetState(RemovedPageState);
    return false;
  }
  if (!FIgnoreCRCErrors) CheckPagePlace(aPage->PageBuffer(), aPage->PageNo());
  if (Encrypted() && !IsSystemPage(aPage->PageNo())) {
    bool ok = DecryptPageData(aPage->PageBuffer(), FPageSize, FPassword.Password);
    if (!ok && !FIgnoreCRCErrors) throw EABSException(ABSErr::DecryptPageError, {aPage->PageNo()});
  }
  aPage->SetReloaded(true);
  return true;
}

bool TABSDiskPageManager::LendPage(int32_t PageNo, TABSPage& Into, bool Scattered) {
  // Multi-user reads stamp and count what they read; encrypted pages are
  // decrypted into a buffer of their own.
  if (FMultiUser || Encrypted() || PageNo < 0) return false;
  if (!Scattered && FDatabaseFile->ShareMode() != smExclusive) return false;
  const uint8_t* b = FDatabaseFile->MappedRange(GetPageOffset(PageNo), FPageSize);
  if (!b) return false;
  if (!FIgnoreCRCErrors) CheckPagePlace(b, PageNo);
  Into.SetPageNo(PageNo);
  Into.SetPageBuffer(const_cast<uint8_t*>(b));
  Into.SetOwnBuffer(false);
  return true;
}

const uint8_t* TABSDiskPageManager::PeekPage(int32_t PageNo) {
  if (const uint8_t* b = TABSPageManager::PeekPage(PageNo)) return b;
  if (FMultiUser || Encrypted() || PageNo < 0) return nullptr;
  return FDatabaseFile->MappedRange(GetPageOffset(PageNo), FPageSize, false);
}

bool TABSDiskPageManager::PrepareWrite(TABSPage* aPage) {
  TABSDiskPageHeader h = aPage->PageHeader();
  h.SetState(NextPageState(h.State()));
  h.SetPlace(aPage->PageNo());
  bool encrypt = Encrypted() && !IsSystemPage(aPage->PageNo()) && aPage->EncryptionEnabled();
  if (encrypt) EncryptPageData(aPage->PageBuffer(), FPageSize, FPassword.CryptoAlgorithm, FPassword.Password);
  return encrypt;
}

void TABSDiskPageManager::RestorePlain(TABSPage* aPage) {
  DecryptPageData(aPage->PageBuffer(), FPageSize, FPassword.Password);
}

void TABSDiskPageManager::InternalWritePage(TABSPage* aPage) {
  CheckWritable();
  ++FStoreChanges;
  // The commit's own pages went out together before the page bookkeeping.
  if (FCommitNext < FCommitWritten.size() && FCommitWritten[FCommitNext] == aPage) {
    ++FCommitNext;
    return;
  }
  struct Restore {
    TABSDiskPageManager* M;
    TABSPage* P;
    bool On;
    ~Restore() {
      if (On) M->RestorePlain(P);
    }
  } restore{this, aPage, (FJournal.Protect(aPage->PageNo()), PrepareWrite(aPage))};
  FDatabaseFile->WriteBuffer(aPage->PageBuffer(), FPageSize, GetPageOffset(aPage->PageNo()),
                             ABSErr::CannotWriteToFilePageCompactWrite2);
}

void TABSDiskPageManager::WriteCommitPages(int32_t SessionID) {
  ++FStoreChanges;
  FCommitWritten.clear();
  FCommitNext = 0;
  TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  if (!s) return;
  // Pages the commit releases are not written: their release marks them.
  std::vector<int32_t> removed(s->RemovedPageNumbers->Items.begin(),
                               s->RemovedPageNumbers->Items.begin() + s->RemovedPageNumbers->ItemCount);
  std::sort(removed.begin(), removed.end());
  const TABSSortedPageList& dirty = *s->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i)
    if (!std::binary_search(removed.begin(), removed.end(), dirty.Item(i)->PageNo()))
      FCommitWritten.push_back(dirty.Item(i));

  struct Restore {
    TABSDiskPageManager* M;
    std::vector<TABSPage*> Pages;
    ~Restore() {
      for (TABSPage* p : Pages) M->RestorePlain(p);
    }
  } restore{this, {}};
  for (TABSPage* p : FCommitWritten)
    if (PrepareWrite(p)) restore.Pages.push_back(p);

  // One write per run of adjacent pages; the list is in page order.
  std::vector<TABSWriteSegment> run;
  for (size_t i = 0; i < FCommitWritten.size();) {
    const int32_t first = FCommitWritten[i]->PageNo();
    run.clear();
    for (; i < FCommitWritten.size() && FCommitWritten[i]->PageNo() == first + int32_t(run.size()); ++i)
      run.push_back({FCommitWritten[i]->PageBuffer(), FPageSize});
    FDatabaseFile->WriteBuffers(run.data(), int32_t(run.size()), GetPageOffset(first),
                                ABSErr::CannotWriteToFilePageCompactWrite2);
  }
}

int32_t TABSDiskPageManager::InternalReadPageState(int32_t PageNo) {
  if (!FMultiUser) return RemovedPageState;
  try {
    uint8_t b[4];
    if (!FDatabaseFile->ReadBuffer(b, 4, GetPageOffset(PageNo) + TABSDiskPageHeader::ofsState)) return RemovedPageState;
    return int32_t(GetLE32(b));
  } catch (const Exception&) {
    return RemovedPageState;
  }
}

void TABSDiskPageManager::InternalWritePageState(int32_t PageNo, int32_t PageState) {
  CheckWritable();
  ++FStoreChanges;
  uint8_t b[4];
  PutLE32(b, uint32_t(PageState));
  FJournal.Protect(PageNo);
  FDatabaseFile->WriteBuffer(b, 4, GetPageOffset(PageNo) + TABSDiskPageHeader::ofsState,
                             ABSErr::CannotWriteToFileInternalWritePageState);
}

void TABSDiskPageManager::WriteEmptyPage(int32_t PageNo) {
  TABSPage p(this);
  p.SetPageNo(PageNo);
  p.AllocPageBuffer();
  TABSDiskPageHeader h = p.PageHeader();
  h.SetSignature(EmptyPageSignature);
  h.SetPageType(ptEmpty);
  // InternalWritePage advances the State; start one below so 0 is stored.
  h.SetState(MaxPageState);
  InternalWritePage(&p);
}

void TABSDiskPageManager::InternalAddPage(TABSPage* aPage) {
  CheckWritable();
  ++FStoreChanges;
  aPage->SetPageNo(FDatabaseFreeSpaceManager->GetPage(-1));
  if (TakeSpareBuffer(aPage)) {
    aPage->ClearPageBuffer();
    aPage->InitHeader();
  } else {
    aPage->AllocPageBuffer();
  }
}

void TABSDiskPageManager::InternalAddPageForFill(TABSPage* aPage) {
  CheckWritable();
  ++FStoreChanges;
  aPage->SetPageNo(FDatabaseFreeSpaceManager->GetPage(-1));
  if (!TakeSpareBuffer(aPage))
    aPage->AdoptPageBuffer(static_cast<uint8_t*>(EngineMemoryManager().GetMem(FPageSize)), FPageSize);
  // The header has bytes Init does not set.
  std::memset(aPage->PageBuffer(), 0, size_t(FPageHeaderSize));
  aPage->InitHeader();
}

void TABSDiskPageManager::InternalRemovePage(int32_t PageNo) {
  InternalWritePageState(PageNo, RemovedPageState);
  FDatabaseFreeSpaceManager->FreePage(PageNo);
}

void TABSDiskPageManager::InternalReleaseAddedPage(int32_t PageNo) {
  InternalWritePageState(PageNo, RemovedPageState);
  FDatabaseFreeSpaceManager->FreePage(PageNo, true);
}

int32_t TABSDiskPageManager::FreeUncommittedPages() {
  if (!IsOpened() || WritesRefused() || !FDatabaseFreeSpaceManager) return 0;
  if (!RetryLock([this] { return LockDBHeader(); })) return 0;
  THeaderUnlock unlock{this};
  ReadDBHeader();
  if (FDBHeader.UncommittedPageCount <= 0 || FDBHeader.WriteChangesState != WriteChangesDone) return 0;
  // The pages the file really holds, whatever a damaged count says.
  const int32_t total = std::min(FDBHeader.TotalPageCount, PagesInFile());
  std::vector<int32_t> left;
  constexpr int32_t kChunk = 256;
  std::vector<uint8_t> buf;
  for (int32_t first = 0; first < total; first += kChunk) {
    const int32_t n = std::min(kChunk, total - first);
    buf.resize(size_t(n) * size_t(FPageSize));
    FDatabaseFile->ReadBuffer(buf.data(), int64_t(buf.size()), GetPageOffset(first),
                              ABSErr::CannotReadFromFileForEachRun);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t no = first + i;
      if (IsSystemPage(no) || !FDatabaseFreeSpaceManager->GetPageUsageFromPFS(no)) continue;
      if (!IsCommittedPageHeader(buf.data() + size_t(i) * size_t(FPageSize))) left.push_back(no);
    }
  }
  for (int32_t no : left) InternalRemovePage(no);
  FDatabaseFreeSpaceManager->FlushMapPages();
  FDBHeader.UncommittedPageCount = 0;
  WriteDBHeader();
  return int32_t(left.size());
}

void TABSDiskPageManager::CheckPageNoForRead(int32_t PageNo) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
}

bool TABSDiskPageManager::IsPageTableStateValid(int32_t SessionID, TABSPage* Page) {
  if (!FMultiUser) return true;
  int32_t state, id, pageState, pageTableID;
  uint64_t epoch, pageEpoch;
  return FTablePagesCacheManager->GetWorkTableState(SessionID, state, id, epoch) &&
         Page->GetTableState(SessionID, pageState, pageTableID, pageEpoch) && pageState == state && pageTableID == id &&
         pageEpoch == epoch;
}

void TABSDiskPageManager::SetPageTableState(int32_t SessionID, TABSPage* Page) {
  if (!FMultiUser) return;
  int32_t state, id;
  uint64_t epoch;
  if (FTablePagesCacheManager->GetWorkTableState(SessionID, state, id, epoch))
    Page->SetTableState(SessionID, state, id, epoch);
}

void TABSDiskPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  CheckWritable();
  ++FStoreChanges;
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  TABSPageManager::RemovePage(SessionID, PageNo);
}

int32_t TABSDiskPageManager::GetPageCount() {
  if (!LockDBHeader()) throw EABSException(ABSErr::DatabaseIsLockedGetPageCount);
  try {
    ReadDBHeader();
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  UnlockDBHeader();
  return FDBHeader.TotalPageCount;
}

void TABSDiskPageManager::ApplyChanges(int32_t SessionID) {
  if (!HasSessionChanges(SessionID)) return;
  ++FStoreChanges;
  // Refused before the header is marked, so a refusal leaves no crash marker.
  CheckWritable();
  CheckSessionPagesReleased(SessionID);
  if (!RetryLock([this] { return LockDBHeader(); })) throw EABSException(ABSErr::DatabaseIsLockedApplyChanges);
  struct Done {
    TABSDiskPageManager* M;
    ~Done() {
      M->FCommitWritten.clear();
      M->FCommitNext = 0;
      M->UnlockDBHeader();
    }
  } done{this};
  ReadDBHeader();  // plays back what a process that died inside its commit left
  // A flushed commit survives a power cut.  What its journal saves (the
  // header just read, the pages) must be what the disk holds: writes made
  // since the last sync (page allocations, earlier unflushed commits; in
  // multi-user mode those of any process) go to the disk first.
  if (FSyncCommit) FDatabaseFile->FlushFileBuffers(FMultiUser);
  TABSSessionPageInfo* session = FindSessionInfo(SessionID);
  // The committed bytes of what the commit changes are kept first; the
  // journal of a failed attempt stays, holding the state before it.
  if (!FJournal.Active()) {
    // The header just read (or, exclusive, last read or written) is the file's.
    TABSDBHeader onDisk;
    DecodeDBHeader(FFileHeader, onDisk);
    FJournal.Begin(*FDatabaseFile, FOffsetToDBHeader, FOffsetToFirstPage, FPageSize, FFileHeader,
                   std::min(onDisk.TotalPageCount, PagesInFile()), FSyncCommit);
  }
  {
    const auto& addedList = *session->AddedPageNumbers;
    FJournal.AddFresh(std::vector<int32_t>(addedList.Items.begin(), addedList.Items.begin() + addedList.ItemCount));
    std::vector<int32_t> changed(session->RemovedPageNumbers->Items.begin(),
                                 session->RemovedPageNumbers->Items.begin() + session->RemovedPageNumbers->ItemCount);
    for (int32_t i = 0; i < session->DirtyPages->Count(); ++i)
      changed.push_back(session->DirtyPages->Item(i)->PageNo());
    for (int32_t no : FDatabaseFreeSpaceManager->ChangedMapPages()) changed.push_back(no);
    FJournal.Protect(changed);
  }
  // A file already marked for repair stays marked: only its repair may
  // clear what an interrupted commit left.  A marker of this manager's own
  // failed commit goes once the pages it kept are all written.
  const uint8_t before = FDBHeader.WriteChangesState;
  const bool clears = before == WriteChangesDone || FOwnRepairMark;
  if (before == WriteChangesDone) FOwnRepairMark = true;
  // Every page the session added leaves the uncommitted count: written now,
  // or released with the pages it drops.
  const int32_t added = session->AddedPageNumbers->ItemCount;
  // The pages go out first, in runs; a failure up to there leaves all of
  // them in the session, and the file is put back as it was before the lock
  // goes, so that neither a rollback nor another session's commit nor
  // another process keeps half of them.  The base then frees the released
  // pages in the file and files the written ones in the cache; a failure
  // from there on leaves the journal for the retry, which writes what the
  // session kept.
  try {
    FDBHeader.WriteChangesState = WriteChangesInProgress;
    WriteDBHeader();
    WriteCommitPages(SessionID);
  } catch (...) {
    UndoFailedCommit();
    throw;
  }
  TABSPageManager::ApplyChanges(SessionID);
  FDatabaseFreeSpaceManager->FlushMapPages();
  // The header that ends the commit must not reach the disk before its
  // pages: with it the journal is no longer played back.
  if (FSyncCommit) FDatabaseFile->FlushFileBuffers();
  FDBHeader.UncommittedPageCount = std::max(FDBHeader.UncommittedPageCount - added, 0);
  FDBHeader.State = FDBHeader.State + 1;
  FDBHeader.WriteChangesState = clears ? WriteChangesDone : before;
  WriteDBHeader();
  FOwnRepairMark = false;
  if (FSyncCommit) FDatabaseFile->FlushFileBuffers();
  // Kept for the next commit while no other process writes the file.  The
  // commit is complete: a journal that could not be emptied belongs to no
  // marked commit, and no playback takes it.
  try {
    FJournal.End(!FMultiUser);
  } catch (const Exception&) {
  }
}

void TABSDiskPageManager::UndoFailedCommit() {
  // The counters of a map kept in memory lead the file's and stay.
  const TABSDBHeader mem = FDBHeader;
  const bool kept = FExclusive || (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->KeepsMapInMemory());
  try {
    if (!FJournal.Undo()) return;
    ++FStoreChanges;
    FOwnRepairMark = false;
    FHeaderCurrent = FHeaderCountersUnsaved = false;
    ReadDBHeader();
  } catch (...) {
    // The journal stays: the retry or the next open for writing takes it.
    FHeaderCurrent = false;
  }
  if (kept) {
    FDBHeader.LastUsedPageNo = mem.LastUsedPageNo;
    FDBHeader.TotalPageCount = mem.TotalPageCount;
    FDBHeader.UncommittedPageCount = mem.UncommittedPageCount;
    FHeaderCountersUnsaved = true;
  }
}

// ---- file size -------------------------------------------------------------

int32_t TABSDiskPageManager::PagesInFile() {
  const int64_t n = std::max<int64_t>(FDatabaseFile->GetSize() - FOffsetToFirstPage, 0) / std::max(FPageSize, 1);
  return int32_t(std::min<int64_t>(n, INT32_MAX));
}

void TABSDiskPageManager::ExtendFile(int32_t PageCount) {
  ++FStoreChanges;
  if (PageCount <= 0) return;
  int32_t total = FDBHeader.TotalPageCount + PageCount;
  FHeaderCurrent = false;  // the memory copy runs ahead of the file until the caller writes it
  FDatabaseFile->SetSize(FOffsetToFirstPage + int64_t(total) * FPageSize);
  FDBHeader.TotalPageCount = total;
  NoteDBHeaderCountersChanged();
}

void TABSDiskPageManager::TruncateFile(int32_t PageCount) {
  ++FStoreChanges;
  if (PageCount <= 0 || PageCount > FDBHeader.TotalPageCount) return;
  FDBHeader.TotalPageCount -= PageCount;
  // The kept map is cut with the file and written with the new counters.
  if (FDatabaseFreeSpaceManager) {
    FDatabaseFreeSpaceManager->DropMapPagesFrom(FDBHeader.TotalPageCount);
    FDatabaseFreeSpaceManager->FlushMapPages();
  }
  // The header first: a process dying in between leaves a file longer than
  // its page count, never one shorter.
  WriteDBHeader();
  FDatabaseFile->SetSize(FOffsetToFirstPage + int64_t(FDBHeader.TotalPageCount) * FPageSize);
}

void TABSDiskPageManager::TruncateDatabase() {
  int32_t n = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (n > 0) TruncateFile(n);
}

// ---- byte locks ------------------------------------------------------------

bool TABSDiskPageManager::LockFreeSpaceManager() {
  return FDatabaseFile->LockByte(FOffsetToLockedBytes + LockedBytesFSMByte);
}
bool TABSDiskPageManager::UnlockFreeSpaceManager() {
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + LockedBytesFSMByte);
}
bool TABSDiskPageManager::LockTables() { return FDatabaseFile->LockByte(FOffsetToLockedBytes + LockedBytesTablesByte); }
bool TABSDiskPageManager::UnlockTables() {
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + LockedBytesTablesByte);
}

bool TABSDiskPageManager::LockDBHeader() {
  if (FLockDBHeaderCount == 0 && !FDatabaseFile->LockByte(FOffsetToLockedBytes + LockedBytesDBHeaderByte)) return false;
  ++FLockDBHeaderCount;
  return true;
}

bool TABSDiskPageManager::UnlockDBHeader() {
  if (FLockDBHeaderCount <= 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + LockedBytesDBHeaderByte);
}

bool TABSDiskPageManager::LockLastObjectID() { return FDatabaseFile->LockByte(FOffsetToLastObjectID); }
bool TABSDiskPageManager::UnlockLastObjectID() { return FDatabaseFile->UnlockByte(FOffsetToLastObjectID); }
bool TABSDiskPageManager::LockPageByte(int32_t PageNo, int32_t Offset) {
  return FDatabaseFile->LockByte(GetPageOffset(PageNo) + Offset);
}
bool TABSDiskPageManager::UnlockPageByte(int32_t PageNo, int32_t Offset) {
  return FDatabaseFile->UnlockByte(GetPageOffset(PageNo) + Offset);
}
bool TABSDiskPageManager::IsPageByteLocked(int32_t PageNo, int32_t Offset) {
  return FDatabaseFile->IsByteLocked(GetPageOffset(PageNo) + Offset);
}
bool TABSDiskPageManager::IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count) {
  return FDatabaseFile->IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

// ---- object ids ------------------------------------------------------------

int32_t TABSDiskPageManager::GetNextObjectID(int32_t, int32_t) {
  if (!FDatabaseFile->IsOpened()) throw EABSException(ABSErr::DatabaseFileIsNotOpened, {});
  if (!RetryLock([this] { return LockLastObjectID(); })) throw EABSException(ABSErr::CannotGetNextObjectID);
  int32_t id;
  try {
    uint8_t b[4];
    FDatabaseFile->ReadBuffer(b, 4, FOffsetToLastObjectID, ABSErr::CannotReadFromFileWrite);
    id = int32_t(GetLE32(b)) + 1;
    if (!ReadOnly()) {
      PutLE32(b, uint32_t(id));
      FDatabaseFile->WriteBuffer(b, 4, FOffsetToLastObjectID, ABSErr::CannotWriteToFilePageCompactWrite3);
    } else {
      int32_t last = GReadOnlyObjectID.load();
      do {
        id = std::max(id, last + 1);
      } while (!GReadOnlyObjectID.compare_exchange_weak(last, id));
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
  return id;
}

void TABSDiskPageManager::InitObjectID(int32_t, int32_t) {
  if (!RetryLock([this] { return LockLastObjectID(); })) return;
  try {
    if (!ReadOnly()) {
      uint8_t b[4] = {0, 0, 0, 0};
      FDatabaseFile->WriteBuffer(b, 4, FOffsetToLastObjectID, ABSErr::CannotWriteToFileInitObjectID);
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
}

}  // namespace qd4
