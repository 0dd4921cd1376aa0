/*
 * Copies database pages whole and renumbers them, either a full file into a new compact one or one
 * table into an empty table of another file. A marking pass follows the links from known roots and
 * notes for each page reached what kind of page numbers it holds. The marked pages then get new
 * numbers in the same ascending order, and a last pass reads them in runs, decrypts them, rewrites
 * the numbers inside and hands them to a writer. The steps depend on each other: mark, Kept,
 * Number, then ForEachRun. A link or layout that cannot be followed raises an exception instead of
 * being copied with an old number.
 */
#include "db/storage/engines/ABSPageCompact.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/btree/ABSBTreePages.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskBlobManager.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSFreeSpace.h"
#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/file/ABSTableList.h"
#include "db/storage/pages/ABSPageCrypto.h"
#include "db/storage/pages/ABSPageHold.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

namespace {

// What a kept page holds, as far as its page numbers go.
enum TKind : uint8_t {
  // Also the state of a page that no structure reached; such pages get no new number and are left
  // out of the copy.
  kFree = 0,
  kPlain,       // no page numbers in its data area (or only content overrides)
  kRecordTree,  // B-tree of a record index: leaves hold record ids
  kPageTree,    // record or BLOB page tree: keys are page numbers
  kRecords,     // record page: BLOB references in its records
  kBlobHeader,  // first page of a multi-page BLOB: the list's page number
  kDirect,      // direct-access file page: never encrypted
};

// Where the 22-byte header of a multi-page BLOB keeps its page list.
constexpr int32_t kBlobListPageNo = 22, kBlobListOffset = 26, kBlobPageCount = 28;

// Ends the copy with the page and the reason. Marking and patching both raise here, because a page
// passed over would leave old numbers in the result.
[[noreturn]] void Unsupported(int32_t PageNo, const char16_t* What) {
  throw EABSException(ABSErr::PageCannotBeCompactedInPlace, {PageNo, UnicodeString(What)});
}

// What Patch needs to find the BLOB references of a record page from its raw bytes. Bitmap is the
// length of the slot bitmap that precedes the records.
struct TTableLayout {
  int32_t RecordSize = 0, Slots = 0, Bitmap = 0;
  std::vector<std::pair<int32_t, int32_t>> Blobs;  // field number, disk offset
};

// Serves one copy: the marks, the number maps and the replaced content all belong to a single run
// over the source, and the page vectors are indexed by old page number.
class TCompactor {
 public:
  // A page must be both counted by the manager and present in the file, so the smaller number is
  // the limit. FCount is declared before the two vectors because their sizes are computed from it;
  // a negative count gives empty vectors.
  TCompactor(TABSLocalSession& Session, TABSDiskPageManager& PM)
      : FSession(Session),
        FPM(PM),
        FSessionID(Session.SessionID()),
        FCount(std::min(PM.GetPageCount(), PM.PagesInFile())),
        FKind(size_t(std::max(FCount, 0)), kFree),
        FRecordTable(size_t(std::max(FCount, 0)), -1) {}

  // Marks the whole database and reports 0 to 40 percent. Go is cleared when Progress answers
  // false; the marks are then incomplete and must not be written.
  void Walk(const std::function<bool(int)>& Progress, bool& Go);
  bool Write(const UnicodeString& NewFileName, const std::function<bool(int)>& Progress);

  // The pages of one table's structures: the record and BLOB page trees
  // with the pages they list, the stored index trees and every multi-page
  // BLOB the records refer to (its internal files are not marked).
  void MarkTable(TABSDiskTableData& T);
  // The kept pages, in order.
  const std::vector<int32_t>& Kept();
  // New numbers for the kept pages (ascending, as many), and the map.
  void Number(std::vector<int32_t> New);
  // Usable once Number has run. The root of an empty tree, -1, stays -1.
  int32_t NewPageNo(int32_t Old) const { return OrNone(Old); }
  // Record pages are given this owner instead of the one they have.
  void SetRecordOwner(int32_t TableID) { FRecordOwner = TableID; }
  // Reads the kept pages in runs from the file, decrypts and patches them,
  // and hands each run to Out (first index into Kept(), count, pages);
  // Progress gets From to To on the way.  False when it answers false.
  bool ForEachRun(const std::function<bool(int)>& Progress, int From, int To,
                  const std::function<void(size_t First, size_t Count, uint8_t* Pages)>& Out);

 private:
  void Mark(int32_t PageNo, TKind Kind, bool Once = true);
  std::vector<int32_t> MarkChain(int32_t First, TKind Kind);
  void MarkTree(int32_t Root, TKind Kind, std::vector<int32_t>* LeafKeys);
  void MarkBlobs(TABSDiskTableData& T, const std::unordered_set<int32_t>& SmallPages);
  int32_t Exact(int32_t Old) const;
  // For fields where -1 means that there is no page; other values must belong to a kept page.
  int32_t OrNone(int32_t Old) const { return Old == -1 ? -1 : Exact(Old); }
  int32_t AtOrAfter(int32_t Old) const;
  // Bytes to put at the start of an internal file's content area (the
  // 10-byte header included), spread over its chain.
  void Override(const std::vector<int32_t>& Chain, const std::vector<uint8_t>& Bytes);
  void Patch(int32_t Old, uint8_t* Page);

  TABSLocalSession& FSession;
  TABSDiskPageManager& FPM;
  int32_t FSessionID;
  int32_t FCount;
  // TKind values by old page number.
  std::vector<uint8_t> FKind;
  std::vector<int32_t> FRecordTable;  // per record page: index into FLayouts
  std::vector<TTableLayout> FLayouts;
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, int32_t>>> FListSites;  // page: offset, count
  // The tables stay open until this object goes, since FMetadataChains points to their table data
  // and Write asks it for the metadata.
  std::vector<std::unique_ptr<TABSLocalCursor>> FCursors;
  // Content rewritten once the numbers are known.
  std::vector<int32_t> FDirectoryChain, FTableListChain;
  std::vector<std::pair<TABSDiskTableData*, std::vector<int32_t>>> FMetadataChains;
  // Old numbers of the kept pages in order, and their new ones.
  std::vector<int32_t> FOld, FNew;
  // New number by old page number, -1 for a page not kept; empty until Number fills it.
  std::vector<int32_t> FMap;
  // By old page number: offset in the data area and the bytes to put there.
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, std::vector<uint8_t>>>> FOverrides;
  int32_t FRecordOwner = -1;
};

// With Once set, a second arrival is an error, which also stops loops in chains and trees. Without
// it a page may be met again: kPlain leaves the earlier kind in place, while a more specific kind
// replaces it.
void TCompactor::Mark(int32_t PageNo, TKind Kind, bool Once) {
  if (PageNo < 0 || PageNo >= FCount || FPM.IsSystemPage(PageNo))
    Unsupported(PageNo, u"a link leads outside the pages");
  uint8_t& k = FKind[size_t(PageNo)];
  if (k != kFree) {
    if (Once) Unsupported(PageNo, u"reached twice");
    if (Kind == kPlain) return;
  }
  k = Kind;
}

// Returns the chain's pages in order; a First of -1 gives an empty chain. Each page is marked
// before its link is read, so a chain that runs back into itself raises instead of looping.
std::vector<int32_t> TCompactor::MarkChain(int32_t First, TKind Kind) {
  std::vector<int32_t> chain;
  uint8_t h[DiskPageHeaderSize];
  for (int32_t n = First; n != -1; n = TABSDiskPageHeader(h).NextPageNo()) {
    Mark(n, Kind);
    chain.push_back(n);
    FPM.ReadPageRegion(h, n, 0, DiskPageHeaderSize);
  }
  return chain;
}

// Walks the tree with a stack of its own instead of recursion. When LeafKeys is given, the leaf
// keys are page numbers and are collected there; with null, leaves are marked but their entries
// are not looked at.
void TCompactor::MarkTree(int32_t Root, TKind Kind, std::vector<int32_t>* LeafKeys) {
  using namespace btree_layout;
  if (Root == -1) return;
  std::vector<int32_t> todo{Root};
  while (!todo.empty()) {
    const int32_t n = todo.back();
    todo.pop_back();
    Mark(n, Kind);
    TABSPageHold page(&FPM, FPM.GetPage(FSessionID, n, ptTableIndex));
    const uint8_t* p = page.Data();
    // The entry arithmetic below needs entries of one fixed size with whole keys, which shortened
    // keys would break.
    if (p[kHasSuffixes] || GetLE16(p + kPagePrefixSize) != 0) Unsupported(n, u"an index page with a prefix");
    const bool leaf = p[kIsLeaf] != 0;
    if (leaf && !LeafKeys) continue;
    const int32_t keySize = GetLE16(p + kKeyPrefixSize), count = GetLE16(p + kEntryCount);
    // Only page-tree leaves get this far, so a leaf entry is the key plus 2 bytes: 6 bytes for a
    // 4-byte key.
    const int32_t entry = keySize + (leaf ? 2 : kNodeReferenceSize);
    // Checked before an entry is read, in 64 bits so that a damaged count cannot overflow the
    // product.
    if (kHeaderSize + int64_t(count) * entry > FPM.PageDataSize()) Unsupported(n, u"entries past the page's end");
    for (int32_t i = 0; i < count; ++i) {
      // In a leaf the number is the key itself, at the entry's start. In a node the child's number
      // follows the key, at e + 4 for a 4-byte key, and goes back on the stack.
      const uint8_t* e = p + kHeaderSize + int64_t(i) * entry;
      (leaf ? *LeafKeys : todo).push_back(int32_t(GetLE32(leaf ? e : e + keySize)));
    }
  }
}

// Multi-page BLOBs are found only through the records, so this reads each row of the table.
// SmallPages holds the pages of the BLOB page tree, which the caller has already marked.
void TCompactor::MarkBlobs(TABSDiskTableData& T, const std::unordered_set<int32_t>& SmallPages) {
  const TABSFieldDefs& fields = T.FieldManager()->FieldDefs();
  std::vector<int32_t> blobFields;
  for (int32_t f = 0; f < fields.Count(); ++f)
    if (fields[f]->IsBLOB()) blobFields.push_back(f);
  if (blobFields.empty()) return;
  TABSDiskBlobManager* blobs = T.BlobManager();
  TABSBaseRecordManager* records = T.RecordManager();
  std::vector<uint8_t> buf(size_t(std::max(records->RecordBufferSize(), 1)), 0);
  TABSNavigationInfo nav{};
  nav.GetRecordMode = grmNext;
  nav.IndexID = -1;
  nav.RecordBuffer = buf.data();
  nav.FirstPosition = true;
  const int32_t d = FPM.PageDataSize();
  std::vector<int32_t> pages;
  // One turn more than there are records, for the answer that ends the scan: 3 records allow 4
  // calls. The bound also stops a scan that would not end by itself.
  for (int64_t i = 0; i <= records->RecordCount(); ++i) {
    records->GetRecordBuffer(FSessionID, nav);
    if (nav.GetRecordResult != grrOK) break;
    for (int32_t f : blobFields) {
      if (IsFieldNull(buf.data(), f)) continue;
      const TABSPageItemID ref = blobs->GetBlobRef(buf.data(), f);
      // Both values stand for a reference without a page; Patch passes over the same two.
      if (ref.PageNo == 0 || ref.PageNo == -1) continue;
      // The page is marked already and its number needs no list, so nothing is left to do unless
      // the reference claims a multi-page BLOB there.
      if (SmallPages.count(ref.PageNo)) {
        if (ref.PageItemNo == kMultiPageBlobItemNo) Unsupported(ref.PageNo, u"a BLOB of two kinds");
        continue;
      }
      if (ref.PageItemNo != kMultiPageBlobItemNo && ref.PageItemNo != kAmbiguousBlobItemNo)
        Unsupported(ref.PageNo, u"a small BLOB on an unlisted page");
      blobs->GetBlobPages(FSessionID, ref, pages);  // checks the header and its list
      int32_t listPage, listOffset, pageCount;
      {
        // The three values are copied out so that the header page is not held while the list is
        // followed.
        TABSPageHold h(&FPM, FPM.GetPage(FSessionID, ref.PageNo, ptTableBlob));
        listPage = int32_t(GetLE32(h.Data() + kBlobListPageNo));
        listOffset = GetLE16(h.Data() + kBlobListOffset);
        pageCount = int32_t(GetLE32(h.Data() + kBlobPageCount));
      }
      // Repeats are allowed here. The header's mark comes second so that it replaces a plain mark
      // the same page may just have received; otherwise Patch would leave its list number
      // unchanged.
      for (int32_t p : pages) Mark(p, kPlain, false);
      Mark(ref.PageNo, kBlobHeader, false);
      // The list's places, as the BLOB manager reads them.
      for (int32_t done = 0, n = listPage, off = listOffset; done < pageCount;) {
        // Entries of 4 bytes that fit between off and the end of the data area. With d = 4000, off
        // = 3900 and 30 pages, 25 entries lie here and the other 5 at offset 0 of the next page.
        // An offset past the end gives 0 and moves on.
        const int32_t k = std::min(pageCount - done, std::max(0, (d - off) / 4));
        if (k > 0) FListSites[n].push_back({off, k});
        done += k;
        // The last list page needs no successor, so its link is not read.
        if (done == pageCount) break;
        TABSPageHold lp(&FPM, FPM.GetPage(FSessionID, n, ptTableBlob));
        n = lp->PageHeader().NextPageNo();
        off = 0;
      }
    }
  }
}

void TCompactor::Walk(const std::function<bool(int)>& Progress, bool& Go) {
  TABSSystemDirectory dir(&FPM);
  // The chain is marked before the directory is loaded, so a loop in it is reported by page number
  // first.
  FDirectoryChain = MarkChain(SystemDirectoryPageNo, kPlain);
  dir.LoadDirectory();
  for (const TABSSystemDirectoryListItem& f : dir.FileList()) {
    // The table list is rewritten with new numbers and follows the file's encryption. Other listed
    // files are marked as direct: they are neither decrypted nor encrypted on the way.
    const bool list = f.FileID == dbftTablesList;
    std::vector<int32_t> chain = MarkChain(f.FirstPageNo, list ? kPlain : kDirect);
    if (list) FTableListChain = std::move(chain);
  }
  // Write opens the list at the first page of this chain, so it must not be empty.
  if (FTableListChain.empty()) Unsupported(SystemDirectoryPageNo, u"no table list");
  TABSTableListFile list(&FPM);
  list.OpenFile(FTableListChain[0]);
  list.Load();
  const size_t n = list.Tables().size();
  for (size_t i = 0; i < n && Go; ++i) {
    const TABSTableListItem& item = list.Tables()[i];
    auto cursor = std::make_unique<TABSLocalCursor>();
    // Opening the table supplies what the marking needs: field offsets, record layout and the root
    // pages of its trees.
    cursor->FSession = &FSession;
    cursor->FTableName = AnsiToUnicode(item.TableName);
    cursor->FDisableTempFiles = true;
    TABSFieldDefs f;
    TABSIndexDefs x;
    TABSConstraintDefs c;
    cursor->OpenTableByFieldDefs(f, x, c);
    auto* t = dynamic_cast<TABSDiskTableData*>(cursor->TableData());
    // The table was opened by name; comparing the ids makes sure that it is the one this list
    // entry describes.
    if (!t || t->TableID() != item.TableID) Unsupported(item.MetaDataFilePageNo, u"a table not of this list");
    FCursors.push_back(std::move(cursor));
    FMetadataChains.push_back({t, MarkChain(item.MetaDataFilePageNo, kPlain)});
    MarkChain(item.MostUpdatedFilePageNo, kPlain);
    MarkChain(item.LocksFilePageNo, kDirect);
    MarkTable(*t);
    // The tables share the first 40 percent: after the second of four, 2 * 40 / 4 = 20. A refusal
    // ends the loop after the table just marked.
    if (Progress && !Progress(int((i + 1) * 40 / n))) Go = false;
  }
}

// The order matters: the layout is stored first so that record pages can refer to it by index, and
// the small BLOB pages are collected before MarkBlobs, which tells the two kinds of BLOB apart by
// them.
void TCompactor::MarkTable(TABSDiskTableData& T) {
  TABSDiskRecordManager* rm = T.DiskRecordManager();
  TTableLayout layout;
  layout.RecordSize = rm->DiskRecordBufferSize();
  layout.Slots = rm->MaxRecordsOnPage();
  // One bit per slot, rounded up to whole bytes: 20 slots take 3.
  layout.Bitmap = (layout.Slots + 7) / 8;
  const TABSFieldDefs& fields = T.FieldManager()->FieldDefs();
  for (int32_t k = 0; k < fields.Count(); ++k)
    if (fields[k]->IsBLOB()) layout.Blobs.push_back({k, fields[k]->DiskOffset});
  FLayouts.push_back(std::move(layout));
  std::vector<int32_t> pages;
  MarkTree(rm->RecordPageIndex()->RootPageNo(), kPageTree, &pages);
  for (int32_t p : pages) {
    Mark(p, kRecords);
    FRecordTable[size_t(p)] = int32_t(FLayouts.size() - 1);
  }
  std::unordered_set<int32_t> small;
  // A table may have no BLOB manager or no page tree for small BLOBs; the set then stays empty.
  if (TABSDiskBlobManager* b = T.BlobManager(); b && b->BlobPageIndex()) {
    pages.clear();
    MarkTree(b->BlobPageIndex()->RootPageNo(), kPageTree, &pages);
    for (int32_t p : pages) {
      Mark(p, kPlain);
      small.insert(p);
    }
  }
  const TABSIndexDefs& defs = T.IndexManager()->IndexDefs();
  // The leaves of these trees hold record ids, whose pages come from the record page tree above,
  // so no leaf keys are collected. Patch raises if an id names a page that tree did not list.
  for (int32_t k = 0; k < defs.Count(); ++k)
    if (!defs.GetIndexDef(k)->Temporary) MarkTree(defs.GetIndexDef(k)->RootPageNo, kRecordTree, nullptr);
  MarkBlobs(T, small);
}

// Raises for a page without a new number, since a link kept as it was would lead to some other
// page of the copy. Number must have run before.
int32_t TCompactor::Exact(int32_t Old) const {
  if (Old < 0 || Old >= FCount || FMap[size_t(Old)] < 0) Unsupported(Old, u"a link to a page no structure holds");
  return FMap[size_t(Old)];
}

// For separator keys, which may name a page that no longer exists. With old pages 0, 3, 7, 9
// numbered 0, 1, 2, 3, key 7 gives 2, key 5 also gives 2, and key 12 gives 4. Smaller kept pages
// stay below the separator, so searches take the same branch.
int32_t TCompactor::AtOrAfter(int32_t Old) const {
  const auto it = std::lower_bound(FOld.begin(), FOld.end(), Old);
  return it == FOld.end() ? FNew.back() + 1 : FNew[size_t(it - FOld.begin())];
}

// Splits the bytes over the data areas in chain order: 9000 bytes with 4000 per page go out as
// 4000, 4000 and 1000. Pages past the end keep their old content. The chain cannot be lengthened,
// because its pages are already numbered, so content that needs more of them raises.
void TCompactor::Override(const std::vector<int32_t>& Chain, const std::vector<uint8_t>& Bytes) {
  const int32_t d = FPM.PageDataSize();
  size_t done = 0;
  for (size_t i = 0; i < Chain.size() && done < Bytes.size(); ++i) {
    const size_t k = std::min(Bytes.size() - done, size_t(d));
    FOverrides[Chain[i]].push_back(
        {0, std::vector<uint8_t>(Bytes.begin() + int64_t(done), Bytes.begin() + int64_t(done + k))});
    done += k;
  }
  if (done < Bytes.size()) Unsupported(Chain.empty() ? -1 : Chain[0], u"an internal file that grows");
}

// Rewrites one decrypted page in place for its new number. Old selects the kind, the layout and
// the stored changes; all of these are kept by old number.
void TCompactor::Patch(int32_t Old, uint8_t* Page) {
  using namespace btree_layout;
  TABSDiskPageHeader header(Page);
  header.SetPlace(Exact(Old));
  // Unlike the other links, one to a page not kept is cut to -1 instead of raising: pages reached
  // through a tree or a BLOB list never had this field followed.
  if (const int32_t next = header.NextPageNo(); next != -1)
    header.SetNextPageNo(next >= 0 && next < FCount && FMap[size_t(next)] >= 0 ? FMap[size_t(next)] : -1);
  uint8_t* p = Page + FPM.PageHeaderSize();
  const int32_t d = FPM.PageDataSize();
  auto remap = [&](uint8_t* at) { PutLE32(at, uint32_t(Exact(int32_t(GetLE32(at))))); };
  switch (FKind[size_t(Old)]) {
    case kRecordTree:
    case kPageTree: {
      // The neighbours of a tree page; -1 marks the end of a level.
      for (int32_t link : {kLeftPageNo, kRightPageNo})
        if (int32_t(GetLE32(p + link)) != -1) remap(p + link);
      const bool leaf = p[kIsLeaf] != 0, pages = FKind[size_t(Old)] == kPageTree;
      const int32_t keySize = GetLE16(p + kKeyPrefixSize), count = GetLE16(p + kEntryCount);
      // A record-index leaf has 6 bytes behind the key, the page number first: a 10-byte key makes
      // entries of 16 bytes with the number at offset 10. A page-tree leaf has 2 bytes there, as
      // its number is the key.
      const int32_t entry = keySize + (leaf ? (pages ? 2 : 6) : kNodeReferenceSize);
      // Needed although MarkTree has a similar check, because that one skips the leaves of record
      // indexes.
      if (kHeaderSize + int64_t(count) * entry > d || (pages && keySize != 4))
        Unsupported(Old, u"entries past the page's end");
      for (int32_t i = 0; i < count; ++i) {
        uint8_t* e = p + kHeaderSize + int64_t(i) * entry;
        if (!leaf) {
          remap(e + keySize);
          // Entry 0 of a node carries no key; the others separate page numbers.
          if (pages && i > 0) PutLE32(e, uint32_t(AtOrAfter(int32_t(GetLE32(e)))));
        } else if (pages) {
          // A leaf key names a page that was marked from this very tree, so it needs an exact
          // match, unlike the separators in the nodes.
          remap(e);
        } else {
          remap(e + keySize);
        }
      }
      break;
    }
    case kRecords: {
      // The pages are about to belong to another table, whose id differs from the source's.
      if (FRecordOwner != -1) header.SetObjectID(FRecordOwner);
      const TTableLayout& t = FLayouts[size_t(FRecordTable[size_t(Old)])];
      if (t.Blobs.empty()) break;
      for (int32_t s = 0; s < t.Slots; ++s) {
        // Slot 10 is bit 2 of byte 1. A free slot may still hold an old reference, which would
        // raise in remap, so it is passed over.
        if (!(p[s / 8] & (1u << (s % 8)))) continue;
        uint8_t* r = p + t.Bitmap + int64_t(s) * t.RecordSize;
        for (const auto& [field, offset] : t.Blobs) {
          if (IsFieldNull(r, field)) continue;
          // Small and multi-page references alike keep the page number in the first 4 bytes of the
          // field; the item number after it does not change.
          const int32_t no = int32_t(GetLE32(r + offset));
          if (no != 0 && no != -1) remap(r + offset);
        }
      }
      break;
    }
    case kBlobHeader: remap(p + kBlobListPageNo); break;
    default: break;
  }
  // Outside the switch because list entries can lie on the header page itself, after its fixed
  // part, as well as on further pages.
  if (auto it = FListSites.find(Old); it != FListSites.end())
    for (const auto& [offset, count] : it->second)
      for (int32_t i = 0; i < count; ++i) remap(p + offset + 4 * i);
  // Done last, so that the replaced content is what remains on the page.
  if (auto it = FOverrides.find(Old); it != FOverrides.end())
    for (const auto& [offset, bytes] : it->second) std::memcpy(p + offset, bytes.data(), bytes.size());
}

// The list is built at the first call and kept, so pages marked later would be missing from it. It
// is ascending, which AtOrAfter's binary search relies on.
const std::vector<int32_t>& TCompactor::Kept() {
  if (FOld.empty())
    for (int32_t n = 0; n < FCount; ++n)
      if (FKind[size_t(n)] != kFree) FOld.push_back(n);
  return FOld;
}

// Kept must have been called before, as the new numbers are matched to its list by position. They
// must rise strictly: trees keyed by page number keep their entry order only if the renumbering
// keeps it.
void TCompactor::Number(std::vector<int32_t> New) {
  if (New.size() != FOld.size()) Unsupported(-1, u"new pages for some pages only");
  for (size_t i = 1; i < New.size(); ++i)
    if (New[i] <= New[i - 1]) Unsupported(New[i], u"the new pages are not in order");
  FNew = std::move(New);
  FMap.assign(size_t(FCount), -1);
  for (size_t i = 0; i < FOld.size(); ++i) FMap[size_t(FOld[i])] = FNew[i];
}

// Reads the file directly, not through the page manager, so changes that are not yet in the file
// would be missed. The buffer passed to Out is reused for the next run.
bool TCompactor::ForEachRun(const std::function<bool(int)>& Progress, int From, int To,
                            const std::function<void(size_t First, size_t Count, uint8_t* Pages)>& Out) {
  const bool encrypted = FPM.Encrypted();
  const TABSPassword& password = *FPM.Password();
  const int32_t pageSize = FPM.PageSize();
  constexpr size_t kRun = 256;
  std::vector<uint8_t> buf;
  int lastPercent = -1;
  for (size_t first = 0; first < FOld.size();) {
    size_t n = 1;
    // A run must be consecutive on both sides so that one read and one write cover it. Old pages
    // 4, 5, 6, 9 with new numbers 2, 3, 4, 5 make two runs, 4 to 6 and 9.
    while (first + n < FOld.size() && n < kRun && FOld[first + n] == FOld[first] + int32_t(n) &&
           FNew[first + n] == FNew[first] + int32_t(n))
      ++n;
    buf.resize(n * size_t(pageSize));
    FPM.DatabaseFile()->ReadBuffer(buf.data(), int64_t(buf.size()), FPM.GetPageOffset(FOld[first]),
                                   ABSErr::CannotReadFromFileForEachRun);
    for (size_t i = 0; i < n; ++i) {
      const int32_t old = FOld[first + i];
      uint8_t* p = buf.data() + i * size_t(pageSize);
      // The page's own place is compared with its old number here, before Patch overwrites it with
      // the new one.
      CheckPagePlace(p, old);
      // Patch works on plain bytes, so decryption has to come first.
      if (encrypted && FKind[size_t(old)] != kDirect && !DecryptPageData(p, pageSize, password.Password))
        throw EABSException(ABSErr::DecryptPageError, {old});
      Patch(old, p);
    }
    Out(first, n, buf.data());
    first += n;
    // From 40 to 100 with 512 of 1024 pages done gives 40 + 512 * 60 / 1024 = 70. Progress is
    // called only when the percent has changed.
    const int percent = From + int(int64_t(first) * (To - From) / int64_t(FOld.size()));
    if (Progress && percent != lastPercent) {
      lastPercent = percent;
      if (!Progress(percent)) return false;
    }
  }
  return true;
}

// Builds the new file from the marked pages. All replaced content is prepared before the copy
// starts, because Patch applies it as the pages pass through. False means that Progress stopped
// the copy, and the unfinished file is left to the caller.
bool TCompactor::Write(const UnicodeString& NewFileName, const std::function<bool(int)>& Progress) {
  Kept();
  const TABSDBHeader source = *FPM.DBHeader();
  const int32_t pageSize = FPM.PageSize();
  TABSDiskPageManager dest;
  dest.CreateAndOpenDatabase(NewFileName, *FPM.Password(), pageSize, source.PageCountInExtent);
  // Closes the new file on each way out, exceptions included.
  struct TClose {
    TABSDiskPageManager& D;
    ~TClose() { D.CloseDatabase(); }
  } close{dest};
  // The new numbers come from the new file's own map, in order.
  TABSDatabaseFreeSpaceManager* map = dest.FreeSpaceManager();
  std::vector<int32_t> fresh;
  fresh.reserve(FOld.size());
  for (size_t i = 0; i < FOld.size(); ++i) fresh.push_back(map->GetPage());
  Number(std::move(fresh));
  // The directory is looked up at a fixed page, so it has to keep that number in the new file.
  if (FOld.empty() || FOld[0] != SystemDirectoryPageNo || FNew[0] != SystemDirectoryPageNo)
    Unsupported(SystemDirectoryPageNo, u"the system directory moves");

  // The content that names pages: directory, table list, metadata.
  auto content = [&](const std::vector<int32_t>& Chain, TABSCompressionAlgorithm Alg, const std::vector<uint8_t>& Plain,
                     const uint8_t* Stored, int32_t StoredSize) {
    // The header records both the stored and the plain size; for uncompressed content the two are
    // equal.
    std::vector<uint8_t> b(size_t(InternalFileHeaderSize) + size_t(StoredSize));
    b[0] = InternalFileHeaderSize;
    PutLE32(b.data() + ifhSize, uint32_t(StoredSize));
    PutLE32(b.data() + ifhDecompressedSize, uint32_t(Plain.size()));
    b[ifhCompressionAlgorithm] = uint8_t(Alg);
    if (StoredSize > 0) std::memcpy(b.data() + InternalFileHeaderSize, Stored, size_t(StoredSize));
    Override(Chain, b);
  };
  {
    TABSSystemDirectory dir(&FPM);
    dir.LoadDirectory();
    std::vector<uint8_t> b(dir.FileList().size() * SystemDirectoryItemSize);
    for (size_t i = 0; i < dir.FileList().size(); ++i) {
      TABSSystemDirectoryListItem item = dir.FileList()[i];
      // The item is changed in a copy; the source's directory stays as it is.
      item.FirstPageNo = OrNone(item.FirstPageNo);
      EncodeSystemDirectoryItem(item, b.data() + i * SystemDirectoryItemSize);
    }
    content(FDirectoryChain, acaNone, b, b.data(), int32_t(b.size()));
  }
  {
    TABSTableListFile list(&FPM);
    list.OpenFile(FTableListChain[0]);
    list.Load();
    std::vector<uint8_t> b(list.Tables().size() * TableListItemSize);
    for (size_t i = 0; i < list.Tables().size(); ++i) {
      TABSTableListItem item = list.Tables()[i];
      item.MetaDataFilePageNo = OrNone(item.MetaDataFilePageNo);
      item.MostUpdatedFilePageNo = OrNone(item.MostUpdatedFilePageNo);
      item.LocksFilePageNo = OrNone(item.LocksFilePageNo);
      EncodeTableListItem(item, b.data() + i * TableListItemSize);
    }
    content(FTableListChain, acaNone, b, b.data(), int32_t(b.size()));
  }
  for (auto& [table, chain] : FMetadataChains) {
    // The metadata names pages too, so it is produced afresh with each number translated. It is
    // then packed again, and Override raises if the result no longer fits the old chain.
    const std::vector<uint8_t> plain = table->MetadataWithPageNumbers([&](int32_t n) { return Exact(n); });
    void* packed = nullptr;
    int32_t size = 0;
    // Refers to the pointer instead of copying it, so it frees the buffer that CompressBuffer
    // stores there afterwards. Freeing it at the end of each turn is possible because content
    // copies the bytes.
    struct TFree {
      void*& P;
      ~TFree() { std::free(P); }
    } free{packed};
    if (!CompressBuffer(acaZLIB, 1, plain.data(), int32_t(plain.size()), packed, size))
      throw EABSException(ABSErr::TableFileCompressionError);
    content(chain, acaZLIB, plain, static_cast<const uint8_t*>(packed), size);
  }

  // The pages, in runs of consecutive old and new numbers.
  const bool encrypted = FPM.Encrypted();
  const TABSPassword& password = *FPM.Password();
  const bool written = ForEachRun(Progress, 40, 100, [&](size_t First, size_t Count, uint8_t* Pages) {
    // Encrypted again only after patching, with the source's algorithm and password. Direct pages
    // are left out, as they were when read.
    for (size_t i = 0; i < Count; ++i)
      if (encrypted && FKind[size_t(FOld[First + i])] != kDirect)
        EncryptPageData(Pages + i * size_t(pageSize), pageSize, password.CryptoAlgorithm, password.Password);
    // The new numbers in a run are consecutive, so the offset of the first page places them all.
    dest.DatabaseFile()->WriteBuffer(Pages, int64_t(Count) * pageSize, dest.GetPageOffset(FNew[First]),
                                     ABSErr::CannotWriteToFilePageCompactWrite2);
  });
  if (!written) return false;
  // The map as the allocations left it, then the header with the source's
  // commit counter and nothing uncommitted.
  dest.FlushFreeSpaceMap();
  TABSDBHeader& h = *dest.DBHeader();
  h.UncommittedPageCount = 0;
  h.State = source.State;
  dest.WriteDBHeader();
  // The allocations grew the file in steps: what lies past the last page goes.
  dest.TruncateDatabase();
  // Four bytes just before the first page are carried over unchanged, each file using its own
  // offset.
  uint8_t id[4];
  FPM.DatabaseFile()->ReadBuffer(id, 4, FPM.OffsetToFirstPage() - 4, ABSErr::CannotReadFromFileWrite);
  dest.DatabaseFile()->WriteBuffer(id, 4, dest.OffsetToFirstPage() - 4, ABSErr::CannotWriteToFilePageCompactWrite3);
  dest.DatabaseFile()->FlushFileBuffers();
  return true;
}

// The table copy cannot go page by page: the caller copies row by row.
[[noreturn]] void NotWhole(const UnicodeString& Table, const char16_t* Why) {
  throw EABSException(ABSErr::TableCannotBeCopiedPageBy, {Table, UnicodeString(Why)});
}

// Whether two definitions store the same bytes once B carries A's object
// id (and root page): the destination's ids are its own.
bool SameDefinition(const TABSMetaObjectDef& A, TABSMetaObjectDef& B) {
  // Fields and indexes both come here. For a field the casts give null, and only the object id is
  // aligned.
  auto* ai = dynamic_cast<const TABSIndexDef*>(&A);
  auto* bi = dynamic_cast<TABSIndexDef*>(&B);
  const int32_t id = B.ObjectID, root = bi ? bi->RootPageNo : -1;
  // B takes A's numbers just for the time of the save and gets its own back afterwards, also when
  // its save raises.
  B.ObjectID = A.ObjectID;
  if (ai && bi) bi->RootPageNo = ai->RootPageNo;
  TABSMemoryStream a, b;
  A.SaveToStream(a);
  try {
    B.SaveToStream(b);
  } catch (...) {
    B.ObjectID = id;
    if (bi) bi->RootPageNo = root;
    throw;
  }
  B.ObjectID = id;
  if (bi) bi->RootPageNo = root;
  // The sizes are compared first, so memcmp does not read past the shorter stream.
  return a.Size() == b.Size() && std::memcmp(a.Buffer(), b.Buffer(), size_t(a.Size())) == 0;
}

// Keeps the order of the definitions, by which the copy pairs source and destination indexes and
// passes their roots. The pointers still belong to the table.
std::vector<TABSIndexDef*> StoredIndexes(TABSDiskTableData& T) {
  std::vector<TABSIndexDef*> r;
  const TABSIndexDefs& defs = T.IndexManager()->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (!defs.GetIndexDef(i)->Temporary) r.push_back(defs.GetIndexDef(i));
  return r;
}

// Returns an open cursor whose table data is known to be a TABSDiskTableData; the static casts in
// CopyTablePages rely on this check.
std::unique_ptr<TABSLocalCursor> OpenCursor(TABSLocalSession& Session, const UnicodeString& Table, bool Exclusive) {
  auto c = std::make_unique<TABSLocalCursor>();
  c->FSession = &Session;
  c->FTableName = Table;
  c->FDisableTempFiles = true;
  c->FExclusive = Exclusive;
  TABSFieldDefs f;
  TABSIndexDefs x;
  TABSConstraintDefs k;
  c->OpenTableByFieldDefs(f, x, k);
  if (!dynamic_cast<TABSDiskTableData*>(c->TableData())) NotWhole(Table, u"not a table of a database file");
  return c;
}

}  // namespace

// Raises through NotWhole when the two tables do not fit a page copy, and returns false when
// Progress stops it. After false the destination may already hold added pages, so its transaction
// has to be rolled back.
bool CopyTablePages(TABSLocalSession& Source, const UnicodeString& SourceTable, TABSLocalSession& Dest,
                    const UnicodeString& DestTable, const std::function<bool(int Percent)>& Progress) {
  auto* sd = dynamic_cast<TABSDiskDatabaseData*>(Source.DatabaseData());
  auto* dd = dynamic_cast<TABSDiskDatabaseData*>(Dest.DatabaseData());
  if (!sd || !dd || !sd->DiskPageManager() || !dd->DiskPageManager()) NotWhole(SourceTable, u"not two database files");
  TABSDiskPageManager& spm = *sd->DiskPageManager();
  TABSDiskPageManager& dpm = *dd->DiskPageManager();
  if (&spm == &dpm) NotWhole(SourceTable, u"one file");
  if (sd->MultiUser() || dd->MultiUser() || spm.MultiUser() || dpm.MultiUser()) NotWhole(SourceTable, u"multi-user");
  if (!Dest.InTransaction()) NotWhole(SourceTable, u"no transaction in the destination");
  // The pages are read from the file: it must hold everything the session sees.
  if (spm.HasUncommittedPages() || Source.FRepairNeeded) NotWhole(SourceTable, u"the source has changes not committed");
  // Data areas are copied byte for byte, so they must have the same size and start on both sides.
  if (spm.PageSize() != dpm.PageSize() || spm.PageHeaderSize() != dpm.PageHeaderSize())
    NotWhole(SourceTable, u"the page sizes differ");
  dd->CheckWritable();

  auto src = OpenCursor(Source, SourceTable, false);
  auto dst = OpenCursor(Dest, DestTable, true);
  auto& st = *static_cast<TABSDiskTableData*>(src->TableData());
  auto& dt = *static_cast<TABSDiskTableData*>(dst->TableData());
  // The same stored form: fields, record layout, stored indexes.
  const TABSFieldDefs& sf = st.FieldManager()->FieldDefs();
  TABSFieldDefs& df = dt.FieldManager()->FieldDefs();
  if (sf.Count() != df.Count()) NotWhole(SourceTable, u"other fields");
  for (int32_t i = 0; i < sf.Count(); ++i)
    if (sf[i]->DiskOffset != df[i]->DiskOffset || !SameDefinition(*sf[i], *df[i]))
      NotWhole(SourceTable, u"other fields");
  // Patching changes numbers but moves no records, so record size and slots per page must agree.
  // The double negation compares only whether each side has a page tree for small BLOBs.
  if (st.DiskRecordManager()->DiskRecordBufferSize() != dt.DiskRecordManager()->DiskRecordBufferSize() ||
      st.DiskRecordManager()->MaxRecordsOnPage() != dt.DiskRecordManager()->MaxRecordsOnPage() ||
      !st.BlobManager()->BlobPageIndex() != !dt.BlobManager()->BlobPageIndex())
    NotWhole(SourceTable, u"another record layout");
  const std::vector<TABSIndexDef*> si = StoredIndexes(st), di = StoredIndexes(dt);
  if (si.size() != di.size()) NotWhole(SourceTable, u"other indexes");
  for (size_t i = 0; i < si.size(); ++i)
    if (!SameDefinition(*si[i], *di[i])) NotWhole(SourceTable, u"other indexes");
  // The destination's present trees are dropped below, and rows in them would be lost.
  if (dt.RecordManager()->RecordCount() != 0) NotWhole(DestTable, u"the destination holds rows");
  if (Progress && !Progress(0)) return false;

  // The destination's own (empty) trees go with the commit.
  TCompactor before(Dest, dpm);
  // Collected while the table still has its old roots; the pages are removed only after the copy
  // has gone through.
  before.MarkTable(dt);
  const std::vector<int32_t> drop = before.Kept();

  TCompactor c(Source, spm);
  c.MarkTable(st);
  const std::vector<int32_t>& kept = c.Kept();
  // As many pages of the destination, numbered in order so that the trees
  // keyed by page numbers stay sorted.  Held until filled; on every path
  // given back, and a rollback of the session releases them.
  struct THeld {
    TABSDiskPageManager& M;
    std::vector<TABSPage*> P;
    ~THeld() {
      for (TABSPage* p : P)
        if (p) M.PutPage(p);
    }
  } held{dpm, {}};
  // Reserved beforehand so that push_back cannot fail on memory after a page has been taken, which
  // would leave that page held.
  held.P.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) held.P.push_back(dpm.AddPageForFill(Dest.SessionID(), ptTableIndex));
  // Pages may be handed out in any order, but Number needs them ascending. Afterwards held.P and
  // the kept list match by position.
  std::sort(held.P.begin(), held.P.end(), [](TABSPage* a, TABSPage* b) { return a->PageNo() < b->PageNo(); });
  std::vector<int32_t> fresh;
  fresh.reserve(held.P.size());
  for (TABSPage* p : held.P) fresh.push_back(p->PageNo());
  c.Number(std::move(fresh));
  c.SetRecordOwner(dt.TableID());

  const int32_t pageSize = spm.PageSize(), headerSize = spm.PageHeaderSize();
  // Stops at 99 percent; the last step is reported once the table has taken over its pages.
  const bool copied = c.ForEachRun(Progress, 0, 99, [&](size_t First, size_t Count, uint8_t* Pages) {
    for (size_t i = 0; i < Count; ++i) {
      TABSPage*& p = held.P[First + i];
      uint8_t* from = Pages + i * size_t(pageSize);
      // The header as the destination made it (its State, no cipher yet),
      // with what the structures read from it.
      TABSDiskPageHeader in(from), out = p->PageHeader();
      out.SetPageType(in.PageType());
      out.SetNextPageNo(in.NextPageNo());
      out.SetObjectID(in.ObjectID());
      std::memcpy(p->PageData(), from + headerSize, size_t(pageSize - headerSize));
      // The entry is cleared after the page is given back, so that the destructor of THeld does
      // not release it again.
      dpm.PutPage(p);
      p = nullptr;
    }
  });
  if (!copied) return false;

  for (int32_t n : drop) dpm.RemovePage(Dest.SessionID(), n);
  // In the order of the stored indexes, which were found equal in number and definition on both
  // sides. An index without pages passes on its root of -1.
  std::vector<int32_t> roots;
  for (TABSIndexDef* d : si) roots.push_back(c.NewPageNo(d->RootPageNo));
  TABSBTreeBlobPageIndex* blobs = st.BlobManager()->BlobPageIndex();
  // The record count and the last autoincrement values are handed over from the source, because no
  // row was inserted that would have advanced them.
  dt.AdoptCopiedPages(Dest.SessionID(), roots, c.NewPageNo(st.DiskRecordManager()->RecordPageIndex()->RootPageNo()),
                      blobs ? c.NewPageNo(blobs->RootPageNo()) : -1, st.RecordManager()->RecordCount(),
                      st.FieldManager()->LastAutoIncValues());
  // Even the last call may answer false, after all the pages are in place; the caller then gets
  // the same answer as for an earlier stop.
  return !Progress || Progress(100);
}

// Raises if the session has no open database file, and returns false if Progress stopped either
// the marking or the writing.
bool CompactDatabasePages(TABSLocalSession& Session, const UnicodeString& NewFileName,
                          const std::function<bool(int Percent)>& Progress) {
  auto* data = dynamic_cast<TABSDiskDatabaseData*>(Session.DatabaseData());
  if (!data || !data->DiskPageManager()) throw EABSException(ABSErr::DatabaseFileIsNotOpened);
  TABSDiskPageManager& pm = *data->DiskPageManager();
  // Done before the compactor is built, since its constructor takes the page count and Write
  // copies the header.
  pm.FlushFreeSpaceMap();
  pm.ReadDBHeader();
  TCompactor c(Session, pm);
  bool go = true;
  c.Walk(Progress, go);
  return go && c.Write(NewFileName, Progress);
}

}  // namespace qd4
