/*
 * Gives tree code a view over one page: header fields, entry copies between pages, and calls
 * passed on to a leaf or node controller. AddIndexPage and GetIndexPage take a hold in the store,
 * and the smart pointer's deleter returns it and recycles the view. Field and entry access goes
 * through FData, which points at the store's buffer until EnlargePageBuffer switches it to a
 * private copy. Changes in that copy reach the store only on release, and only if they fit.
 */
#include "db/storage/btree/ABSBTreePages.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/storage/btree/ABSBTree.h"

namespace qd4 {

using namespace btree_layout;

// The order matters: Release may copy out of FOwnBuffer, so the buffer is freed after it, and
// KeepView comes last because it may delete the view. The dirty flag is cleared here since NewView
// does not reset it.
void TABSBTreePageRelease::operator()(TABSBTreePage* Page) const noexcept {
  if (!Page) return;
  Page->Release();
  if (Page->FOwnBuffer) EngineMemoryManager().FreeAndNillMem(Page->FOwnBuffer);
  Page->FIsDirty = false;
  Page->LPageManager->KeepView(Page);
}

// A kept view already belongs to this store and has no page, so only the key reference is
// replaced. Its two controllers are reused along with it.
TABSBTreePage* TABSBTreePage::NewView(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef) {
  TABSBTreePage* view = PageManager->TakeView();
  if (!view) return new TABSBTreePage(PageManager, KeyRef);
  view->LKeyRef = KeyRef;
  return view;
}

TABSBTreePage::TABSBTreePage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef)
    : LKeyRef(KeyRef),
      LPageManager(PageManager),
      FLeafController(std::make_unique<TABSBTreeLeafController>(this)),
      FNodeController(std::make_unique<TABSBTreeNodeController>(this)) {}

TABSBTreePage::~TABSBTreePage() {
  if (FOwnBuffer) EngineMemoryManager().FreeAndNillMem(FOwnBuffer);
}

TABSBTreePagePtr TABSBTreePage::AddIndexPage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef,
                                             int32_t SessionID) {
  // The view exists before the page is asked for. If the store throws, FStoreData is still null
  // and the deleter just recycles the view.
  TABSBTreePagePtr page(NewView(PageManager, KeyRef));
  int32_t no = -1;
  uint8_t* data = PageManager->AddPage(SessionID, no);
  if (no < 0) throw EABSException(ABSErr::InvalidPageNumberAddIndexPage);
  page->FPageNo = no;
  page->FSessionID = SessionID;
  page->FData = page->FStoreData = data;
  page->FIsDirty = true;
  page->Init();
  return page;
}

void TABSBTreePageBytes::CheckLayout(int32_t PageNo, int32_t PageDataSize, int32_t KeySize,
                                     int32_t LeafReferenceSize) const {
  const int32_t count = EntryCount();
  // Init leaves the key size at 0, so an empty page would fail the comparison below.
  if (count == 0) return;  // a page just made, or an empty root
  // With 8-byte keys, 6-byte leaf references and no prefix or suffixes, an entry takes 14 bytes.
  // In a 4000-byte data area 284 entries end at 18 + 3976 = 3994 and pass; 285 would end at 4008
  // and raise. The sum is done in 64 bits so it cannot overflow.
  if (KeyPrefixSize() != KeySize ||
      int64_t(FirstEntry() - Data) + int64_t(count) * EntrySize(LeafReferenceSize) > PageDataSize)
    throw EABSException(ABSErr::IndexIntegrityErrorCheckLayout, {PageNo});
}

TABSBTreePagePtr TABSBTreePage::GetIndexPage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef,
                                             int32_t SessionID, int32_t PageNo) {
  TABSBTreePagePtr page(NewView(PageManager, KeyRef));
  uint8_t* data = PageManager->GetPage(SessionID, PageNo);
  page->FPageNo = PageNo;
  page->FSessionID = SessionID;
  // Set before the layout check, so that a failed check still returns the hold through the
  // deleter.
  page->FData = page->FStoreData = data;
  TABSBTreePageBytes{data}.CheckLayout(PageNo, PageManager->PageDataSize(), KeyRef->ShortKeySize(),
                                       KeyRef->ReferenceSize());
  return page;
}

// A null FStoreData marks a view without a page, which makes a second call harmless.
void TABSBTreePage::Release() noexcept {
  if (!FStoreData) return;
  if (FOwnBuffer) {
    // A page still over its size is an insertion cut short: keep the page
    // as it was rather than write an entry count that does not fit.
    bool fits = EntryCount() * EntrySize() + PagePrefixSize() + kHeaderSize <= PageDataSize();
    // Copies the page data size only; the extra room of the private buffer is dropped. This has to
    // come before PutPage, which ends the claim on FStoreData.
    if (fits && FIsDirty) std::memcpy(FStoreData, FOwnBuffer, size_t(PageDataSize()));
    else FIsDirty = false;
  }
  LPageManager->PutPage(FSessionID, FPageNo, FIsDirty);
  FStoreData = FData = nullptr;
}

// The private buffer only grows. Asking for exactly the page data size when there is none returns
// without making one, so writes still go straight to the store's buffer. After a real enlargement,
// pointers taken earlier from PageData or GetPKey no longer point into the view's current bytes.
void TABSBTreePage::EnlargePageBuffer(int32_t NewSize) {
  if (!FData) throw EABSException(ABSErr::InvalidPageBuffer);
  int32_t current = FOwnBuffer ? int32_t(EngineMemoryManager().GetMemoryBufferSize(FOwnBuffer)) : PageDataSize();
  if (NewSize < PageDataSize()) throw EABSException(ABSErr::InvalidPageModification);
  if (NewSize <= current) return;
  if (FOwnBuffer) {
    EngineMemoryManager().ReallocMem(FOwnBuffer, NewSize, true);
  } else {
    FOwnBuffer = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(NewSize));
    std::memcpy(FOwnBuffer, FStoreData, size_t(PageDataSize()));
  }
  FData = FOwnBuffer;
}

// Going back is a mere pointer switch because the store's buffer is not written through the view
// while a private one exists. Pointers into the private buffer are dead afterwards.
bool TABSBTreePage::DiscardChanges() noexcept {
  if (!FOwnBuffer) return false;
  EngineMemoryManager().FreeAndNillMem(FOwnBuffer);
  FData = FStoreData;
  FIsDirty = false;
  return true;
}

int32_t TABSBTreePage::GetI32(int32_t Offset) const {
  // Built byte by byte because the fields are unaligned (offsets 2 and 6) and little-endian on
  // every platform. Four 0xFF bytes give -1, the mark for no neighbour.
  return int32_t(uint32_t(FData[Offset]) | uint32_t(FData[Offset + 1]) << 8 | uint32_t(FData[Offset + 2]) << 16 |
                 uint32_t(FData[Offset + 3]) << 24);
}

void TABSBTreePage::SetI32(int32_t Offset, int32_t Value) {
  uint32_t v = uint32_t(Value);
  for (int i = 0; i < 4; ++i) FData[Offset + i] = uint8_t(v >> (8 * i));
}

// Touches the header only. With a key size of 0, entry addresses mean nothing until InitAsRoot or
// the header copy in CopyFrom sets one.
void TABSBTreePage::Init() {
  SetIsRoot(false);
  SetIsLeaf(false);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  SetHasKeys(false);
  SetHasSuffixes(false);
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetPagePrefixSize(0);
}

void TABSBTreePage::InitAsRoot() {
  // Has to come first, as it would clear the flags set below.
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetKeyPrefixSize(uint16_t(LKeyRef->ShortKeySize()));
}

void TABSBTreePage::CopyFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count) {
  // The header goes first because GetPKey and EntrySize read this page's own header. It brings
  // Source's root flag and neighbour links along, so a caller that wants others must set them
  // afterwards.
  std::memcpy(FData, Source.FData, size_t(EntriesOffset()));
  std::memcpy(GetPKey(0), Source.GetPKey(StartNo), size_t(Count * EntrySize()));
  SetEntryCount(Count);
}

// Neither page's free room is checked, so the caller must have made space. Both pages need the
// same entry size, since the byte count comes from this page's alone.
void TABSBTreePage::AppendFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count) {
  if (Count <= 0) return;
  std::memcpy(GetPKey(EntryCount()), Source.GetPKey(StartNo), size_t(Count * EntrySize()));
  SetEntryCount(EntryCount() + Count);
}

void TABSBTreePage::InsertFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count) {
  if (Count <= 0) return;
  // The ranges may overlap, so a plain memcpy will not do. Putting 2 entries of 14 bytes before 3
  // existing ones moves 42 bytes from offset 18 to 46, then fills the 28 bytes freed at 18.
  SafeMove(GetPKey(0), GetPKey(Count), EntryCount() * EntrySize());
  std::memcpy(GetPKey(0), Source.GetPKey(StartNo), size_t(Count * EntrySize()));
  SetEntryCount(EntryCount() + Count);
}

void TABSBTreePage::UpdateKey(int32_t Position, const uint8_t* Key) {
  std::memcpy(GetPKey(Position), Key, KeyPrefixSize());
}

void TABSBTreePage::UpdateReference(int32_t Position, const uint8_t* Reference) {
  std::memcpy(GetPReference(Position), Reference, size_t(ReferenceSize()));
}

// Meaningful on a node only; on a leaf these bytes belong to the key reference.
int32_t TABSBTreePage::ChildPageNo(int32_t Position) const {
  const uint8_t* p = GetPReference(Position);
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The leaf flag is read from the page bytes at each call, so the choice follows a page whose kind
// has just been changed.
TABSBTreePageController* TABSBTreePage::Controller() const {
  if (IsLeaf()) return FLeafController.get();
  return FNodeController.get();
}

void TABSBTreePage::InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) {
  Controller()->InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}
void TABSBTreePage::InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                    TABSKeyPath& KeyPath) {
  // Goes to the node controller directly, so a leaf has to be refused here before its entries are
  // treated as child links.
  if (IsLeaf()) throw EABSException(ABSErr::InternalIndexErrorAddItem);
  FNodeController->InsertNodeEntry(SessionID, Key, Reference, KeyPath);
}
bool TABSBTreePage::DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) {
  return Controller()->DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}
void TABSBTreePage::DeleteNodeEntry(int32_t SessionID, TABSKeyPath& KeyPath, bool MergeWithLeft) {
  if (IsLeaf()) throw EABSException(ABSErr::InternalIndexErrorDeleteNodeEntry);
  FNodeController->DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft);
}
bool TABSBTreePage::FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position) {
  return Controller()->FindEntry(SessionID, Key, Reference, Position);
}
bool TABSBTreePage::GetFirstPosition(int32_t SessionID, TABSKeyPath& Position) {
  return Controller()->GetFirstPosition(SessionID, Position);
}
bool TABSBTreePage::GetLastPosition(int32_t SessionID, TABSKeyPath& Position) {
  return Controller()->GetLastPosition(SessionID, Position);
}
bool TABSBTreePage::FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                                    TABSKeyPath& Position) {
  return Controller()->FindByCondition(SessionID, First, Key, Operator, Position);
}
void TABSBTreePage::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  Controller()->FreeAllPages(SessionID, KeepRootPage);
}
void TABSBTreePage::CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath) {
  Controller()->CheckIntegrity(SessionID, KeyPath);
}
// Like the other calls passed on here, this needs a page in the view: Controller reads the leaf
// flag through FData, which is null after Release.
void TABSBTreePage::GetFirstKey(int32_t SessionID, uint8_t* Key) { Controller()->GetFirstKey(SessionID, Key); }
void TABSBTreePage::GetLastKey(int32_t SessionID, uint8_t* Key) { Controller()->GetLastKey(SessionID, Key); }
void TABSBTreePage::GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  Controller()->GetFirstEntry(SessionID, Key, Reference);
}
void TABSBTreePage::GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  Controller()->GetLastEntry(SessionID, Key, Reference);
}

}  // namespace qd4
