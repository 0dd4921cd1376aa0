/*
 * Walks the structures of a database file and sets one bit in FReached for each page they use, so
 * that pages in use without a bit can be listed at the end. Page chains are followed by their
 * headers, trees from their roots, and BLOB values from the records. A bad link raises inside a
 * walk; Guarded turns it into one problem line and clears FComplete, and the other walks go on.
 * LeakedPages is meant to come last, after MarkSystemFiles and a MarkTable for each table, since a
 * table not walked leaves its pages unmarked.
 */
#include "db/storage/engines/ABSPageReachability.h"

#include <algorithm>

#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePages.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/engines/ABSDiskBlobManager.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/file/ABSTableList.h"
#include "db/storage/pages/ABSPageHold.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// Raises to end the walk of one structure, with a text such as "page 57 is reached twice"; Guarded
// catches it and adds the structure's name.
[[noreturn]] void Damaged(int32_t PageNo, const std::string& Text) {
  throw Exception(Utf8ToUnicode("page " + std::to_string(PageNo) + " " + Text));
}

}  // namespace

// The smaller of the two page counts is the limit: if the manager counts 100 pages and the file
// holds 90, a link to page 95 is damage and is not read.
TABSPageReachability::TABSPageReachability(TABSDiskPageManager* PageManager, int32_t SessionID, TProblem Problem)
    : LPageManager(PageManager),
      FSessionID(SessionID),
      FProblem(std::move(Problem)),
      FPageCount(std::min(PageManager->GetPageCount(), PageManager->PagesInFile())),
      FReached(size_t(std::max(FPageCount, 0)), false) {}

// Pages marked before the error stay marked, so a later walk that meets them again still sees them
// as reached.
template <class F>
void TABSPageReachability::Guarded(const std::string& What, F Walk) {
  try {
    Walk();
  } catch (const Exception& e) {
    SetIncomplete(What, UnicodeToUtf8(e.Message()));
  } catch (const std::exception& e) {
    SetIncomplete(What, e.what());
  }
}

void TABSPageReachability::SetIncomplete(const std::string& What, const std::string& Why) {
  std::string line = What + ": " + Why;
  // Keeps the problem on one line. The cast matters: bytes of UTF-8 text from 0x80 up would be
  // negative in a signed char and be replaced too.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  FProblem(line);
  FComplete = false;
}

// The range check comes first because the later steps use PageNo as an index. Once is false just
// for BLOB pages, where several values may share a page.
void TABSPageReachability::Mark(int32_t PageNo, bool Once) {
  if (PageNo < 0 || PageNo >= FPageCount) Damaged(PageNo, "is outside the file");
  if (LPageManager->IsSystemPage(PageNo)) Damaged(PageNo, "is a free-space map page");
  if (Once && FReached[size_t(PageNo)]) Damaged(PageNo, "is reached twice");
  FReached[size_t(PageNo)] = true;
}

void TABSPageReachability::MarkChain(int32_t FirstPageNo) {
  // Only the page headers are read: they are never encrypted, and the pages
  // of direct-access files are stored plain.  A loop ends at a page reached twice.
  uint8_t h[DiskPageHeaderSize];
  for (int32_t n = FirstPageNo; n != -1; n = TABSDiskPageHeader(h).NextPageNo()) {
    // Marked before it is read, so a number outside the file raises here and does not reach
    // ReadPageRegion. A FirstPageNo of -1 is an empty chain.
    Mark(n, true);
    LPageManager->ReadPageRegion(h, n, 0, DiskPageHeaderSize);
  }
}

void TABSPageReachability::MarkTree(int32_t RootPageNo, std::vector<int32_t>* LeafKeys) {
  using namespace btree_layout;
  if (RootPageNo == -1) return;
  const int32_t leafReferenceSize = TABSPageKeyRef().ReferenceSize();
  // An explicit stack instead of recursion, so a damaged, very deep tree cannot exhaust the call
  // stack. Mark with Once also ends a cycle among the pages.
  std::vector<int32_t> todo{RootPageNo};
  while (!todo.empty()) {
    const int32_t n = todo.back();
    todo.pop_back();
    Mark(n, true);
    TABSPageHold page(LPageManager, LPageManager->GetPage(FSessionID, n, ptTableIndex));
    const uint8_t* p = page.Data();
    const bool leaf = p[kIsLeaf] != 0;
    // Without LeafKeys the leaf's entries are not wanted: they lead to records, not to pages of
    // the tree, so marking the leaf is enough.
    if (leaf && !LeafKeys) continue;
    const int32_t keySize = GetLE16(p + kKeyPrefixSize), count = GetLE16(p + kEntryCount);
    const int32_t entry =
        keySize + (leaf ? leafReferenceSize : kNodeReferenceSize) + (p[kHasSuffixes] ? kSuffixPtrSize : 0);
    const int64_t first = kHeaderSize + GetLE16(p + kPagePrefixSize);
    // Checked in 64 bits before an entry is read: 65535 entries of 65535 bytes would overflow 32
    // bits and could pass as a small sum.
    if (first + int64_t(count) * entry > LPageManager->PageDataSize()) Damaged(n, "has entries past its end");
    for (int32_t i = 0; i < count; ++i) {
      // In a page number tree the leaf's key is itself the page number, at the start of the entry;
      // in an inner page the child's number follows the key. With 4-byte keys the child is read at
      // offset 4 of the entry.
      const uint8_t* e = p + first + int64_t(i) * entry;
      (leaf ? *LeafKeys : todo).push_back(int32_t(GetLE32(leaf ? e : e + keySize)));
    }
  }
}

void TABSPageReachability::MarkTableFiles(int32_t MetadataPageNo, int32_t MostUpdatedPageNo, int32_t LocksPageNo) {
  for (int32_t first : {MetadataPageNo, MostUpdatedPageNo, LocksPageNo}) MarkChain(first);
}

void TABSPageReachability::MarkSystemFiles() {
  TABSSystemDirectory dir(LPageManager);
  Guarded("system directory", [&] {
    // The chain is marked before the directory is loaded, so a loop or bad link raises before
    // LoadDirectory follows it.
    MarkChain(SystemDirectoryPageNo);
    dir.LoadDirectory();
  });
  for (const TABSSystemDirectoryListItem& f : dir.FileList())
    Guarded("system directory: file " + std::to_string(f.FileID), [&] { MarkChain(f.FirstPageNo); });
  Guarded("table list", [&] {
    TABSTableListFile list(LPageManager);
    list.OpenFile(dir.GetFileFirstPageNo(dbftTablesList));
    list.Load();
    // Each table has its own Guarded inside the outer one, so damage in one table's files does not
    // keep the next tables from being marked.
    for (const TABSTableListItem& t : list.Tables())
      Guarded("table list: " + std::string(t.TableName.begin(), t.TableName.end()),
              [&] { MarkTableFiles(t.MetaDataFilePageNo, t.MostUpdatedFilePageNo, t.LocksFilePageNo); });
  });
}

void TABSPageReachability::MarkTable(TABSDiskTableData* Table, const std::string& Name) {
  const std::string table = "table " + Name + ": ";
  Guarded(table + "record page index", [&] {
    std::vector<int32_t> pages;
    // The tree's own pages are marked first, then the record pages in its leaves; a page that is
    // in both is damage.
    MarkTree(Table->DiskRecordManager()->RecordPageIndex()->RootPageNo(), &pages);
    for (int32_t p : pages) Mark(p, true);
  });
  TABSDiskBlobManager* blobs = Table->BlobManager();
  if (blobs && blobs->BlobPageIndex())
    Guarded(table + "BLOB page index", [&] {
      std::vector<int32_t> pages;
      MarkTree(blobs->BlobPageIndex()->RootPageNo(), &pages);
      for (int32_t p : pages) Mark(p, true);
    });
  const TABSIndexDefs& defs = Table->IndexManager()->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TABSIndexDef* d = defs.GetIndexDef(i);
    if (!d->Temporary) Guarded(table + "index " + UnicodeToUtf8(d->Name()), [&] { MarkTree(d->RootPageNo, nullptr); });
  }

  const TABSFieldDefs& fields = Table->FieldManager()->FieldDefs();
  bool hasBlobs = false;
  // Without a BLOB field the scan of all records would mark nothing, so it is skipped.
  for (int32_t f = 0; f < fields.Count(); ++f) hasBlobs = hasBlobs || fields[f]->IsBLOB();
  if (!blobs || !hasBlobs) return;
  // Small values sit on pages the BLOB page index lists; a multi-page value
  // is reached only from its record.
  Guarded(table + "BLOB values", [&] {
    TABSBaseRecordManager* records = Table->RecordManager();
    std::vector<uint8_t> buf(size_t(std::max(records->RecordBufferSize(), 1)), 0);
    TABSNavigationInfo n{};
    n.GetRecordMode = grmNext;
    n.IndexID = -1;
    n.RecordBuffer = buf.data();
    n.FirstPosition = true;
    std::vector<int32_t> pages;
    // One read more than there are records, for the one that finds the end: 3 records allow 4
    // reads. The limit also ends the scan if the navigation never reports an end.
    for (int64_t i = 0; i <= records->RecordCount(); ++i) {
      records->GetRecordBuffer(FSessionID, n);
      if (n.GetRecordResult != grrOK) break;
      for (int32_t f = 0; f < fields.Count(); ++f) {
        if (!fields[f]->IsBLOB() || IsFieldNull(buf.data(), f)) continue;
        blobs->GetBlobPages(FSessionID, blobs->GetBlobRef(buf.data(), f), pages);
        // Pages of small values were already marked through the BLOB page index and can hold
        // several values, so reaching them again is no damage.
        for (int32_t p : pages) Mark(p, false);
      }
    }
  });
}

std::vector<int32_t> TABSPageReachability::LeakedPages() {
  std::vector<int32_t> r;
  // Empty here does not mean that nothing leaked; the caller tells the two apart with Complete.
  if (!FComplete) return r;
  for (int32_t n = 0; n < FPageCount; ++n)
    if (!FReached[size_t(n)] && !LPageManager->IsSystemPage(n) &&
        LPageManager->FreeSpaceManager()->GetPageUsageFromPFS(n))
      r.push_back(n);
  return r;
}

}  // namespace qd4
