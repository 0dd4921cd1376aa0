#include "db/storage/btree/ABSBTreeBuild.h"

#include <cstring>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSKeyPath.h"
#include "db/storage/btree/ABSBTreePages.h"

namespace qd4 {

using namespace btree_layout;

namespace {

// Entries of EntrySize bytes that fit a page without overflowing it.
int32_t PageCapacity(int32_t PageDataSize, int32_t EntrySize) {
  return EntrySize > 0 ? (PageDataSize - kHeaderSize) / EntrySize : 0;
}

size_t PagesFor(size_t Count, size_t Capacity) { return Count == 0 ? 1 : (Count + Capacity - 1) / Capacity; }

void WritePageNo(uint8_t* Buffer, int32_t PageNo) {
  uint32_t v = uint32_t(PageNo);
  for (int i = 0; i < 4; ++i) Buffer[i] = uint8_t(v >> (8 * i));
}

// The first key of a subtree and its page, as the level above indexes it.
struct TChild {
  const uint8_t* Key;
  int32_t PageNo;
};

}  // namespace

TABSBTreeBuilder::TABSBTreeBuilder(TABSIndexPageStore* Store, TABSBTreeKeyRef* KeyRef, int32_t SessionID,
                                   int32_t RootPageNo)
    : LStore(Store), LKeyRef(KeyRef), FSessionID(SessionID), FRootPageNo(RootPageNo) {}

bool TABSBTreeBuilder::CanBuild(int32_t PageDataSize, const TABSBTreeKeyRef& KeyRef) {
  return PageCapacity(PageDataSize, KeyRef.ShortKeySize() + KeyRef.ReferenceSize()) >= 1 &&
         PageCapacity(PageDataSize, KeyRef.ShortKeySize() + kNodeReferenceSize) >= 2;
}

void TABSBTreeBuilder::Build(std::span<const uint8_t* const> Entries) {
  if (!CanBuild(LStore->PageDataSize(), *LKeyRef)) throw EABSException(ABSErr::InternalIndexErrorAddItem);
  const int32_t keySize = LKeyRef->ShortKeySize(), refSize = LKeyRef->ReferenceSize();
  const size_t leafCapacity = size_t(PageCapacity(LStore->PageDataSize(), keySize + refSize));
  const size_t nodeCapacity = size_t(PageCapacity(LStore->PageDataSize(), keySize + kNodeReferenceSize));
  {
    // A tree no search path could name is refused before a page is written.
    int levels = 1;
    for (size_t n = PagesFor(Entries.size(), leafCapacity); n > 1; n = PagesFor(n, nodeCapacity)) ++levels;
    if (levels > TABSKeyPath::MaxLevels) throw EABSException(ABSErr::InternalIndexErrorAddItem);
  }
  std::vector<int32_t> added;
  try {
    // One level: Count entries spread evenly over as few pages as hold
    // them, linked left to right; a level of one page is the root.  Write
    // puts entry i at position Pos of Page.  Gives the level's pages for the
    // level above.
    auto level = [&](size_t Count, size_t Capacity, bool Leaf, auto Write, auto FirstKey) {
      const size_t pageCount = PagesFor(Count, Capacity);
      std::vector<TChild> up;
      up.reserve(pageCount);
      TABSBTreePagePtr prior;
      size_t next = 0;
      for (size_t p = 0; p < pageCount; ++p) {
        const size_t n = Count / pageCount + (p < Count % pageCount ? 1 : 0);
        TABSBTreePagePtr page;
        if (pageCount == 1) {
          page = TABSBTreePage::GetIndexPage(LStore, LKeyRef, FSessionID, FRootPageNo);
          page->InitAsRoot();
        } else {
          page = TABSBTreePage::AddIndexPage(LStore, LKeyRef, FSessionID);
          added.push_back(page->PageNo());
          page->SetHasKeys(true);
          page->SetKeyPrefixSize(uint16_t(keySize));
        }
        page->SetIsLeaf(Leaf);
        for (size_t i = 0; i < n; ++i) Write(next + i, *page, int32_t(i));
        page->SetEntryCount(int32_t(n));
        if (prior) {
          prior->SetRightPageNo(page->PageNo());
          page->SetLeftPageNo(prior->PageNo());
        }
        page->SetIsDirty(true);
        up.push_back({n ? FirstKey(next) : nullptr, page->PageNo()});
        prior = std::move(page);
        next += n;
      }
      return up;
    };
    std::vector<TChild> children = level(
        Entries.size(), leafCapacity, true,
        [&](size_t i, TABSBTreePage& Page, int32_t Pos) {
          std::memcpy(Page.GetPKey(Pos), Entries[i], size_t(keySize + refSize));
        },
        [&](size_t i) { return Entries[i]; });
    while (children.size() > 1) {
      const std::vector<TChild> below = std::move(children);
      children = level(
          below.size(), nodeCapacity, false,
          [&](size_t i, TABSBTreePage& Page, int32_t Pos) {
            // Entry 0 of a node is never compared; it carries its child's
            // first key as a node split leaves it.
            std::memcpy(Page.GetPKey(Pos), below[i].Key, size_t(keySize));
            WritePageNo(Page.GetPReference(Pos), below[i].PageNo);
          },
          [&](size_t i) { return below[i].Key; });
    }
  } catch (...) {
    // Undone step by step; a failing step must not hide the first failure.
    for (int32_t no : added) try {
        LStore->RemovePage(FSessionID, no);
      } catch (...) {
      }
    try {
      TABSBTreePagePtr root = TABSBTreePage::GetIndexPage(LStore, LKeyRef, FSessionID, FRootPageNo);
      root->InitAsRoot();
      root->SetIsDirty(true);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace qd4
