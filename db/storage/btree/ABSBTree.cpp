/*
 * Implements insertion, deletion, search and checking for a B-tree whose pages act as leaves or
 * nodes. An operation starts at one page and recurses into its children, while a key path records
 * the page and entry chosen on each level; splits and merges climb back along that path to find
 * the parent. Leaves hold keys with references, nodes hold separators with child page numbers. The
 * key of a node's entry 0 takes no part in searches, which begin at entry 1. The root keeps its
 * page number when the tree gains or loses a level.
 */
#include "db/storage/btree/ABSBTree.h"

#include <algorithm>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

using namespace btree_layout;

namespace {

// Least significant byte first, whatever the machine's own order: page 300 becomes 44, 1, 0, 0.
void WritePageNo(uint8_t* Buffer, int32_t PageNo) {
  uint32_t v = uint32_t(PageNo);
  for (int i = 0; i < 4; ++i) Buffer[i] = uint8_t(v >> (8 * i));
}

// A reference buffer of the tree's reference size (at least a page number).
struct TReferenceBuffer {
  explicit TReferenceBuffer(const TABSBTreeKeyRef* KeyRef)
      : Data(static_cast<uint8_t*>(
            EngineMemoryManager().AllocMem(std::max<int32_t>(KeyRef->ReferenceSize(), kNodeReferenceSize)))) {}
  ~TReferenceBuffer() { EngineMemoryManager().FreeAndNillMem(Data); }
  TReferenceBuffer(const TReferenceBuffer&) = delete;
  TReferenceBuffer& operator=(const TReferenceBuffer&) = delete;
  uint8_t* Data;
};

// One step of undoing a failed split; its own failure must not hide the first.
template <class TStep>
void Undo(TStep Step) noexcept {
  try {
    Step();
  } catch (...) {
  }
}

[[noreturn]] void IntegrityError(const TABSError& Code, int32_t PageNo, int32_t EntryNo) {
  throw EABSException(Code, {PageNo, EntryNo});
}

}  // namespace

// ---- shared by leaves and nodes ----

int TABSBTreePageController::CompareKeyAt(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                          int32_t Position) {
  return KeyRef()->CompareShortKeys(Key, GetPKey(Position), MayUseFullKeys, SessionID, nullptr,
                                    GetPReference(Position));
}

int TABSBTreePageController::CompareReferenceAt(const uint8_t* Reference, int32_t Position) {
  return TABSBTreeKeyRef::CompareReferences(Reference, GetPReference(Position), FPage->ReferenceSize());
}

// Binary search from LowBound to the last entry. With kFindKeyFound the result is the equal entry
// that Mode asks for; with kFindKeyNotFound it is the place where the key would be inserted, which
// may be the entry count. For keys 10, 20, 20, 30 and no reference, 20 gives 1 as the first and 2
// as the last equal entry, and 25 gives 3, not found.
int32_t TABSBTreePageController::FindKeyPosition(bool MayUseFullKeys, int32_t SessionID, uint8_t* Key,
                                                 const uint8_t* Reference, int32_t LowBound, int& Kind, int Mode) {
  const int32_t count = FPage->EntryCount();
  if (count == 0) {
    Kind = kFindKeyEmptyPage;
    return 0;
  }
  int32_t lo = LowBound, hi = count - 1;
  // The page does not change during the search: its layout is read once.
  TABSBTreeKeyRef* keyRef = KeyRef();
  const uint8_t* first = GetPKey(0);
  const int32_t entrySize = FPage->EntrySize(), keySize = FPage->KeyPrefixSize();
  // A key of one 32-bit integer is compared here, as CompareShortKeys would
  // order it (NULL first), without a call per entry.
  int32_t intOffset = 0, probe = 0;
  const bool intKey = keyRef->ComparesOneInt32(intOffset);
  const bool probeNull = intKey && Key[intOffset] == 1;
  // The byte at intOffset is 1 for NULL and the four bytes of the value follow it. Copying them
  // avoids a read at an unaligned address.
  if (intKey) std::memcpy(&probe, Key + intOffset + 1, sizeof probe);
  auto compareAt = [&](int32_t i) {
    const uint8_t* k = first + i * entrySize;
    if (intKey) {
      const uint8_t* p = k + intOffset;
      const bool null = p[0] == 1;
      if (probeNull || null) return probeNull == null ? 0 : probeNull ? -1 : 1;
      int32_t v;
      std::memcpy(&v, p + 1, sizeof v);
      return probe < v ? -1 : probe > v ? 1 : 0;
    }
    return keyRef->CompareShortKeys(Key, k, MayUseFullKeys, SessionID, nullptr, k + keySize);
  };
  // An entry with its reference is unique, so trying the last entry first
  // gives the position the plain search would.
  const bool withRef = Reference && Mode == kFindAnyEqual;
  // Keys that arrive in ascending order land behind the last entry time after time. The hint left
  // by the previous search of this kind lets one comparison settle the page; a wrong hint costs
  // little more than that comparison, and an entry found to be above the key is left out of the
  // search below.
  if (withRef && keyRef->FPastLastHint && lo <= hi) {
    int d = compareAt(hi);
    if (d == 0) d = CompareEntry(MayUseFullKeys, SessionID, Key, Reference, hi);
    if (d > 0) {
      Kind = kFindKeyNotFound;
      return count;
    }
    if (d < 0) --hi;
  }
  // A node with one entry has nothing to search: its entry 0 carries no key.
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int d = compareAt(mid);
    // Equal keys are told apart by CompareEntry: a leaf compares the references, a node looks into
    // the child. With a Reference, found therefore means that key and reference both agree.
    if (d == 0 && Reference) d = CompareEntry(MayUseFullKeys, SessionID, Key, Reference, mid);
    if (d < 0) {
      hi = mid - 1;
    } else if (d > 0) {
      lo = mid + 1;
    } else {
      Kind = kFindKeyFound;
      int32_t result = mid;
      // These walks compare keys alone, even when a Reference was given, and take one step per
      // duplicate beside the entry found. They stay on this page; duplicates on neighbouring pages
      // are the business of the node's child range.
      if (Mode == kFindFirstEqual) {
        while (result - 1 >= LowBound && compareAt(result - 1) == 0) --result;
      } else if (Mode == kFindLastEqual) {
        while (result + 1 < count && compareAt(result + 1) == 0) ++result;
      }
      return result;
    }
  }
  Kind = kFindKeyNotFound;
  if (withRef) keyRef->FPastLastHint = lo == count;
  return lo;
}

bool TABSBTreePageController::HasRoomForEntry() const {
  return (FPage->EntryCount() + 1) * FPage->EntrySize() + FPage->PagePrefixSize() + kHeaderSize <=
         FPage->PageDataSize();
}

bool TABSBTreePageController::IsOverflow() const {
  return FPage->EntryCount() * FPage->EntrySize() + FPage->PagePrefixSize() + kHeaderSize > FPage->PageDataSize();
}

// Less than half of the room for entries is used. With 100 bytes of room and entries of 10 bytes,
// 4 entries are an underflow and 5 are not.
bool TABSBTreePageController::IsUnderflow() const {
  return FPage->EntryCount() * FPage->EntrySize() < (FPage->PageDataSize() - FPage->PagePrefixSize() - kHeaderSize) / 2;
}

bool TABSBTreePageController::CanMergeWith(const TABSBTreePage& Neighbour) const {
  // An empty page always goes, even next to a page filled to the last byte.
  if (FPage->EntryCount() == 0) return true;
  // Strictly less, so a merge that would fill the neighbour to its last byte is refused and the
  // underfull page stays.
  return (FPage->EntryCount() + Neighbour.EntryCount()) * FPage->EntrySize() + FPage->EntriesOffset() <
         Neighbour.PageDataSize();
}

// Makes room for one entry more than the page size allows. The insertion goes through first and
// the split comes after it, so a split divides entries that already include the new one.
void TABSBTreePageController::EnlargePage() { FPage->EnlargePageBuffer(FPage->PageDataSize() + FPage->EntrySize()); }

void TABSBTreePageController::InsertEntryAt(const uint8_t* Key, const uint8_t* Reference, int32_t Position) {
  // Has to come before the pointers are taken, because enlarging may replace the buffer they lead
  // into.
  if (!HasRoomForEntry()) EnlargePage();
  const int32_t size = FPage->EntrySize();
  SafeMove(GetPKey(Position), GetPKey(Position + 1), (FPage->EntryCount() - Position) * size);
  // Without a Key the prefix stays zero, as for the first child of a new root.
  std::memset(GetPKey(Position), 0, FPage->KeyPrefixSize());
  if (Key) std::memcpy(GetPKey(Position), Key, FPage->KeyPrefixSize());
  std::memcpy(GetPReference(Position), Reference, size_t(FPage->ReferenceSize()));
  FPage->SetEntryCount(FPage->EntryCount() + 1);
}

// Only closes the gap. Marking the page dirty and dealing with an underflow are left to the
// callers.
void TABSBTreePageController::DeleteEntryAt(int32_t Position) {
  const int32_t count = FPage->EntryCount();
  if (count == 0) throw EABSException(ABSErr::IndexErrorPageIsDeleteEntryAt);
  SafeMove(GetPKey(Position + 1), GetPKey(Position), (count - Position - 1) * FPage->EntrySize());
  FPage->SetEntryCount(count - 1);
}

void TABSBTreePageController::Split(int32_t SessionID, TABSKeyPath& KeyPath) {
  if (FPage->IsRoot()) SplitRoot(SessionID, KeyPath);
  else SplitPage(SessionID, KeyPath);
}

// A split that fails leaves the tree as it was before the insertion: the
// overfull page lives in a private copy until it is released, so undoing
// means removing the new pages, restoring the one neighbour link written
// elsewhere and dropping that copy.

void TABSBTreePageController::SplitRoot(int32_t SessionID, TABSKeyPath& KeyPath) {
  // The root must keep its page number, so both halves move to new pages and the root becomes a
  // node above them; this is how the tree gains a level. With 5 entries half is 2: left takes
  // entries 0 and 1, right takes 2 to 4.
  TABSBTreePagePtr left, right;
  try {
    left = FPage->AddIndexPage(SessionID);
    right = FPage->AddIndexPage(SessionID);
  } catch (...) {
    // left is still null if the first AddIndexPage threw, and then there is no page to remove.
    if (left) Undo([&] { FPage->RemoveIndexPage(SessionID, left->PageNo()); });
    FPage->DiscardChanges();
    throw;
  }
  const int32_t count = FPage->EntryCount(), half = count / 2;
  left->CopyFrom(*FPage, 0, half);
  right->CopyFrom(*FPage, half, count - half);
  left->SetIsRoot(false);
  right->SetIsRoot(false);
  left->SetRightPageNo(right->PageNo());
  right->SetLeftPageNo(left->PageNo());
  left->SetIsDirty(true);
  right->SetIsDirty(true);
  // The page may change its kind only after its entries are copied out: a node entry carries a
  // page number where a leaf entry carries the tree's reference, so the layout differs.
  FPage->SetIsLeaf(false);
  FPage->SetEntryCount(0);
  uint8_t ref[kNodeReferenceSize];
  WritePageNo(ref, left->PageNo());
  FPage->InsertNodeEntry(SessionID, nullptr, ref, KeyPath);
  WritePageNo(ref, right->PageNo());
  // The first key of right serves as its separator. When a node is split, that key was itself a
  // separator at position half of the old page.
  FPage->InsertNodeEntry(SessionID, right->GetPKey(0), ref, KeyPath);
  FPage->SetIsDirty(true);
}

// Hands the upper half to a new right sibling, links it in between this page and the next, and
// lets the parent insert a separator for it. The parent may overflow and split in turn, so one
// insertion can climb to the root.
void TABSBTreePageController::SplitPage(int32_t SessionID, TABSKeyPath& KeyPath) {
  TABSBTreePagePtr right;
  try {
    right = FPage->AddIndexPage(SessionID);
  } catch (...) {
    FPage->DiscardChanges();
    throw;
  }
  const int32_t count = FPage->EntryCount(), half = count / 2;
  const int32_t nextNo = FPage->RightPageNo();
  bool linked = false;
  try {
    right->CopyFrom(*FPage, half, count - half);
    right->SetRightPageNo(nextNo);
    right->SetLeftPageNo(FPage->PageNo());
    right->SetIsDirty(true);
    if (nextNo != -1) {
      TABSBTreePagePtr next = FPage->GetIndexPage(SessionID, nextNo);
      next->SetLeftPageNo(right->PageNo());
      next->SetIsDirty(true);
      // Set only after the neighbour was changed, so the undo below touches that page only if
      // there is something to restore.
      linked = true;
    }
    FPage->SetRightPageNo(right->PageNo());
    // Cutting the count drops the upper half, which right has already copied.
    FPage->SetEntryCount(half);
    FPage->SetIsDirty(true);
    // While a page on level n is split, ItemNo is n and the items above are filled. One step up
    // selects the parent's item, which names both the parent page and the child entry that was
    // followed. IncLevel afterwards restores the level.
    KeyPath.DecLevel();
    TABSBTreePagePtr parent = FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo());
    uint8_t ref[kNodeReferenceSize];
    WritePageNo(ref, right->PageNo());
    parent->InsertNodeEntry(SessionID, right->GetPKey(0), ref, KeyPath);
    parent->SetIsDirty(true);
    KeyPath.IncLevel();
  } catch (...) {
    if (linked)
      Undo([&] {
        TABSBTreePagePtr next = FPage->GetIndexPage(SessionID, nextNo);
        next->SetLeftPageNo(FPage->PageNo());
        next->SetIsDirty(true);
      });
    Undo([&] { FPage->RemoveIndexPage(SessionID, right->PageNo()); });
    FPage->DiscardChanges();
    throw;
  }
}

// Tries the left neighbour before the right one. The neighbours come from the page links, not from
// the parent, so they may hang under a different parent; DeleteNodeEntry adjusts the separators
// for that case. False means that the underfull page stays in the tree.
bool TABSBTreePageController::TryMergeWithSiblings(int32_t SessionID, TABSKeyPath& KeyPath) {
  if (FPage->IsRoot()) return false;
  bool merged = false;
  if (FPage->LeftPageNo() != -1) merged = MergeWithSibling(SessionID, FPage->LeftPageNo(), KeyPath);
  if (!merged && FPage->RightPageNo() != -1) merged = MergeWithSibling(SessionID, FPage->RightPageNo(), KeyPath);
  return merged;
}

bool TABSBTreePageController::MergeWithSibling(int32_t SessionID, int32_t PageNo, TABSKeyPath& KeyPath) {
  TABSBTreePagePtr neighbour = FPage->GetIndexPage(SessionID, PageNo);
  if (!CanMergeWith(*neighbour)) return false;
  if (PageNo == FPage->LeftPageNo()) MergeIntoLeft(SessionID, *neighbour, KeyPath);
  else MergeIntoRight(SessionID, *neighbour, KeyPath);
  // The page goes last, because the merge still reads it: DeleteNodeEntry on the parent may fetch
  // the first key of this very child.
  FPage->RemoveIndexPage(SessionID, FPage->PageNo());
  return true;
}

void TABSBTreePageController::MergeIntoLeft(int32_t SessionID, TABSBTreePage& Left, TABSKeyPath& KeyPath) {
  if (FPage->RightPageNo() != -1) {
    TABSBTreePagePtr next = FPage->GetIndexPage(SessionID, FPage->RightPageNo());
    next->SetLeftPageNo(FPage->LeftPageNo());
    next->SetIsDirty(true);
  }
  // Unlike in SplitPage the level is not restored. A deletion that cascades climbs one level
  // further with each merge, and the path is no position afterwards.
  KeyPath.DecLevel();
  TABSBTreePagePtr parent = FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo());
  // Entry 0 of a node becomes an inner entry of Left and needs a real key.
  if (!FPage->IsLeaf() && FPage->EntryCount() > 0) FPage->GetFirstKey(SessionID, GetPKey(0));
  Left.AppendFrom(*FPage, 0, FPage->EntryCount());
  Left.SetRightPageNo(FPage->RightPageNo());
  Left.SetIsDirty(true);
  // Must follow the changes to Left: the parent may be a root with Left as its only remaining
  // child, and CollapseRoot then copies Left as it stands.
  parent->DeleteNodeEntry(SessionID, KeyPath, true);
}

void TABSBTreePageController::MergeIntoRight(int32_t SessionID, TABSBTreePage& Right, TABSKeyPath& KeyPath) {
  if (FPage->LeftPageNo() != -1) {
    TABSBTreePagePtr prior = FPage->GetIndexPage(SessionID, FPage->LeftPageNo());
    prior->SetRightPageNo(FPage->RightPageNo());
    prior->SetIsDirty(true);
  }
  KeyPath.DecLevel();
  TABSBTreePagePtr parent = FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo());
  // Here the entry 0 that moves inward is the neighbour's own, so its key is filled in before
  // InsertFrom puts entries in front of it.
  if (!Right.IsLeaf() && Right.EntryCount() > 0) Right.GetFirstKey(SessionID, Right.GetPKey(0));
  Right.InsertFrom(*FPage, 0, FPage->EntryCount());
  Right.SetLeftPageNo(FPage->LeftPageNo());
  Right.SetIsDirty(true);
  parent->DeleteNodeEntry(SessionID, KeyPath, false);
}

// ---- leaves ----

int TABSBTreeLeafController::CompareEntry(bool, int32_t, uint8_t*, const uint8_t* Reference, int32_t Position) {
  // Asked only after the keys have tied, so the reference alone orders the duplicates.
  return CompareReferenceAt(Reference, Position);
}

// Uniqueness is not checked here: the outcome in kind is ignored, and an equal key goes in at the
// position found. The entry is placed first and the page split afterwards if it became too full.
void TABSBTreeLeafController::InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                              TABSKeyPath& KeyPath) {
  int kind;
  int32_t pos = FindKeyPosition(true, SessionID, Key, Reference, 0, kind, kFindAnyEqual);
  InsertEntryAt(Key, Reference, pos);
  if (IsOverflow()) {
    // No leaf item is added in this case, so after a split the path does not tell where the new
    // entry lies.
    Split(SessionID, KeyPath);
  } else {
    FPage->SetIsDirty(true);
    KeyPath.AddItem(FPage->PageNo(), pos, FPage->EntryCount());
  }
}

// With a Key, the search first makes sure that key and reference occur together, then backs up to
// the first equal key, and the loop walks forward to the reference. For references 5, 7, 9 under
// one key, a search for 7 starts at 5 and stops one entry later. Without a Key the references are
// compared one by one from entry 0. Position is -1 when nothing matches.
bool TABSBTreeLeafController::FindExactEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                             int32_t& Position) {
  Position = -1;
  const int32_t count = FPage->EntryCount();
  int32_t p = 0;
  if (Key) {
    int kind;
    p = FindKeyPosition(true, SessionID, Key, Reference, 0, kind, kFindFirstEqual);
    if (kind != kFindKeyFound) return false;
    while (CompareReferenceAt(Reference, p) != 0) {
      ++p;
      if (p >= count || CompareKeyAt(false, -1, Key, p) != 0) return false;
    }
  } else {
    while (p < count && CompareReferenceAt(Reference, p) != 0) ++p;
    if (p >= count) return false;
  }
  Position = p;
  return true;
}

// False means that the entry is not in this leaf and that nothing was changed. The path must hold
// the items of all levels above, since a merge finds the parent through it.
bool TABSBTreeLeafController::DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                              TABSKeyPath& KeyPath) {
  int32_t pos;
  if (!FindExactEntry(SessionID, Key, Reference, pos)) return false;
  DeleteEntryAt(pos);
  FPage->SetIsDirty(true);
  if (IsUnderflow()) TryMergeWithSiblings(SessionID, KeyPath);
  return true;
}

void TABSBTreeLeafController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TABSBTreeLeafController::CheckIntegrity(int32_t, TABSKeyPath&) {
  // Only when the short key is the full key does a tie mean equal values, and then the references
  // must rise strictly. With truncated keys a tie proves nothing, so only a falling key counts as
  // an error.
  const bool exact = KeyRef()->ShortKeySize() == KeyRef()->FullKeySize();
  for (int32_t i = 0; i + 1 < FPage->EntryCount(); ++i) {
    int d = CompareKeyAt(false, -1, GetPKey(i), i + 1);
    int r = CompareReferenceAt(GetPReference(i), i + 1);
    if (d > 0 || (exact && d == 0 && r >= 0))
      IntegrityError(ABSErr::IndexIntegrityErrorCheckIntegrity, FPage->PageNo(), i);
  }
}

bool TABSBTreeLeafController::FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                        TABSKeyPath& Position) {
  int32_t pos;
  if (!FindExactEntry(SessionID, Key, Reference, pos)) return false;
  Position.AddItem(FPage->PageNo(), pos, FPage->EntryCount());
  return true;
}

bool TABSBTreeLeafController::GetFirstPosition(int32_t, TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  Position.AddItem(FPage->PageNo(), 0, FPage->EntryCount());
  return true;
}

bool TABSBTreeLeafController::GetLastPosition(int32_t, TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  Position.AddItem(FPage->PageNo(), FPage->EntryCount() - 1, FPage->EntryCount());
  return true;
}

// Finds the lowest entry that satisfies the condition; Position counts only when the answer is
// true. For keys 10, 20, 20, 30 and the key 20 the results are 1 for equal, 0 for lower, 3 for
// greater, 0 for lower or equal and 1 for greater or equal. For the lower conditions the search
// only settles whether such an entry exists, as entry 0 is then the first.
bool TABSBTreeLeafController::FindFirstByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator,
                                                   int32_t& Position) {
  const int32_t count = FPage->EntryCount();
  int kind;
  switch (Operator) {
    case scNone: Position = 0; return true;
    case scEqual:
      Position = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindFirstEqual);
      return kind == kFindKeyFound;
    case scLower:
      Position = 0;
      return FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindFirstEqual) - 1 >= 0;
    case scGreater: {
      int32_t q = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindLastEqual);
      if (kind == kFindKeyFound) ++q;
      Position = q;
      return q < count;
    }
    case scLowerEqual: {
      int32_t q = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindFirstEqual);
      if (kind == kFindKeyNotFound) --q;
      Position = 0;
      return q >= 0;
    }
    case scGreaterEqual:
      Position = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindFirstEqual);
      return Position < count;
  }
  return false;
}

// The counterpart for the highest entry. For keys 10, 20, 20, 30 and the key 20 the results are 2
// for equal, 0 for lower, 3 for greater, 2 for lower or equal and 3 for greater or equal.
bool TABSBTreeLeafController::FindLastByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator,
                                                  int32_t& Position) {
  const int32_t count = FPage->EntryCount();
  int kind;
  switch (Operator) {
    case scNone: Position = count - 1; return true;
    case scEqual:
      Position = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindLastEqual);
      return kind == kFindKeyFound;
    case scLower:
      Position = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindFirstEqual) - 1;
      return Position >= 0;
    case scGreater: {
      int32_t q = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindLastEqual);
      if (kind == kFindKeyFound) ++q;
      Position = count - 1;
      return q < count;
    }
    case scLowerEqual: {
      int32_t q = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindLastEqual);
      if (kind == kFindKeyNotFound) --q;
      Position = q;
      return q >= 0;
    }
    case scGreaterEqual: {
      // Any equal entry will do, because only the existence of an entry at or above the key
      // matters.
      int32_t p = FindKeyPosition(true, SessionID, Key, nullptr, 0, kind, kFindAnyEqual);
      Position = count - 1;
      return p < count;
    }
  }
  return false;
}

bool TABSBTreeLeafController::FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                                              TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  int32_t pos;
  bool found =
      First ? FindFirstByCondition(SessionID, Key, Operator, pos) : FindLastByCondition(SessionID, Key, Operator, pos);
  // A miss adds nothing to the path, so the parent has just its own item to drop before it tries
  // the next child.
  if (found) Position.AddItem(FPage->PageNo(), pos, FPage->EntryCount());
  return found;
}

void TABSBTreeLeafController::GetFirstKey(int32_t SessionID, uint8_t* Key) { GetFirstEntry(SessionID, Key, nullptr); }

void TABSBTreeLeafController::GetLastKey(int32_t SessionID, uint8_t* Key) { GetLastEntry(SessionID, Key, nullptr); }

void TABSBTreeLeafController::GetFirstEntry(int32_t, uint8_t* Key, uint8_t* Reference) {
  if (FPage->EntryCount() == 0) throw EABSException(ABSErr::IndexErrorPageIsDeleteEntryAt);
  std::memcpy(Key, GetPKey(0), FPage->KeyPrefixSize());
  if (Reference) std::memcpy(Reference, GetPReference(0), size_t(FPage->ReferenceSize()));
}

void TABSBTreeLeafController::GetLastEntry(int32_t, uint8_t* Key, uint8_t* Reference) {
  const int32_t last = FPage->EntryCount() - 1;
  if (last < 0) throw EABSException(ABSErr::IndexErrorPageIsDeleteEntryAt);
  std::memcpy(Key, GetPKey(last), FPage->KeyPrefixSize());
  if (Reference) std::memcpy(Reference, GetPReference(last), size_t(FPage->ReferenceSize()));
}

// ---- nodes ----

int TABSBTreeNodeController::CompareEntry(bool, int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                          int32_t Position) {
  // A separator carries no record reference, so a tie is settled by the first entry of the child's
  // subtree: its key is compared with full keys allowed, then its reference. Each such tie costs a
  // descent to a leaf.
  TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(Position));
  TABSKeyBuffer key(KeyRef()->AllocShortKeyBuffer());
  TReferenceBuffer ref(KeyRef());
  child->GetFirstEntry(SessionID, key.get(), ref.Data);
  int d = KeyRef()->CompareShortKeys(Key, key.get(), true, SessionID, Reference, ref.Data);
  if (d == 0) d = TABSBTreeKeyRef::CompareReferences(Reference, ref.Data, KeyRef()->ReferenceSize());
  return d;
}

// Picks the last child whose separator is not above the key and reference. With separators 20 and
// 40 at entries 1 and 2, key 30 stops at position 2 and goes to child 1, while key 10 stops at 1
// and goes to child 0.
int32_t TABSBTreeNodeController::ChildForKey(int32_t SessionID, uint8_t* Key, const uint8_t* Reference) {
  int kind;
  int32_t pos = FindKeyPosition(false, SessionID, Key, Reference, 1, kind, kFindAnyEqual);
  if (kind == kFindKeyFound) return pos;
  if (kind == kFindKeyNotFound) return pos - 1;
  return 0;
}

void TABSBTreeNodeController::InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                              TABSKeyPath& KeyPath) {
  int32_t child = ChildForKey(SessionID, Key, Reference);
  // Has to be on the path before the descent, because a split further down finds its parent and
  // the entry to insert behind through this item.
  KeyPath.AddItem(FPage->PageNo(), child, FPage->EntryCount());
  TABSBTreePagePtr page = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(child));
  page->InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TABSBTreeNodeController::InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TABSKeyPath& KeyPath) {
  // The new child belongs right behind the one that split, whose entry number is on the path. With
  // fewer than two entries it is appended instead: SplitRoot fills the emptied root this way, at
  // positions 0 and 1, when the path still describes the old contents.
  int32_t pos = FPage->EntryCount() > 1 ? KeyPath.Items[KeyPath.ItemNo].EntryNo + 1 : FPage->EntryCount();
  InsertEntryAt(Key, Reference, pos);
  if (IsOverflow()) Split(SessionID, KeyPath);
  else FPage->SetIsDirty(true);
}

// Key and reference together lead to one child, so no range of children is tried as in FindEntry.
bool TABSBTreeNodeController::DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                              TABSKeyPath& KeyPath) {
  int32_t child = ChildForKey(SessionID, Key, Reference);
  KeyPath.AddItem(FPage->PageNo(), child, FPage->EntryCount());
  TABSBTreePagePtr page = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(child));
  return page->DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TABSBTreeNodeController::DeleteNodeEntry(int32_t SessionID, TABSKeyPath& KeyPath, bool MergeWithLeft) {
  // ItemNo must stand on this page's level; the entry recorded there is the child whose contents
  // have just moved to a neighbour.
  const int32_t level = KeyPath.ItemNo;
  const int32_t e = KeyPath.Items[level].EntryNo;
  const int32_t keySize = FPage->KeyPrefixSize();
  if (MergeWithLeft) {
    // The first child went left: the separator of this subtree higher up
    // becomes the key of the new first child.  A page about to lose its
    // last entry leaves the tree itself, which repairs the separator then.
    if (FPage->EntryCount() >= 2) {
      // Climbs to the nearest level where the path did not take entry 0, as only there does this
      // subtree have a separator. For entry numbers 2, 0, 0 from the root down, the separator at
      // entry 2 of the root takes the key of entry 1 here. If the merged child was not entry 0,
      // the loop does not run and no separator changes.
      for (int32_t a = level; KeyPath.Items[a].EntryNo == 0 && a > 0;) {
        --a;
        if (KeyPath.Items[a].EntryNo > 0) {
          TABSBTreePagePtr page = FPage->GetIndexPage(SessionID, KeyPath.Items[a].PageNo);
          std::memcpy(page->GetPKey(KeyPath.Items[a].EntryNo), GetPKey(1), keySize);
          page->SetIsDirty(true);
          break;
        }
      }
    }
  } else {
    // The right neighbour now begins with the merged entries, so its
    // separator takes that of the merged child.
    int32_t i = level;
    while (i >= 0 && KeyPath.Items[i].EntryNo == KeyPath.Items[i].EntryCount - 1) --i;
    // i is now the deepest level with an entry to the right of the path, and the neighbour lies
    // below that entry. With entry 0 of 3 above entry 3 of 4, i is the upper level, and entry 1
    // there takes the key of entry 3 here. On the right edge of the tree i ends at -1 and nothing
    // is repaired.
    bool repair = i >= 0 && KeyPath.Items[i].EntryNo < KeyPath.Items[i].EntryCount - 1;
    TABSKeyBuffer key(KeyRef()->AllocShortKeyBuffer());
    if (repair && e > 0) {
      std::memcpy(key.get(), GetPKey(e), keySize);
    } else if (repair) {
      // Entry 0 has no key: take the merged child's first key.  An empty
      // child moved nothing, so the neighbour's separator still holds.
      TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(e));
      repair = child->EntryCount() > 0;
      if (repair) child->GetFirstKey(SessionID, key.get());
    }
    if (repair) {
      if (i == level) {
        std::memcpy(GetPKey(KeyPath.Items[i].EntryNo + 1), key.get(), keySize);
      } else {
        TABSBTreePagePtr page = FPage->GetIndexPage(SessionID, KeyPath.Items[i].PageNo);
        std::memcpy(page->GetPKey(KeyPath.Items[i].EntryNo + 1), key.get(), keySize);
        page->SetIsDirty(true);
      }
    }
  }
  // Comes after the repair, which reads the keys at their old positions.
  DeleteEntryAt(e);
  FPage->SetIsDirty(true);
  // The order of the tests matters: after a successful merge this page is no longer part of the
  // tree and must not be looked at again. A root cannot merge, so it may stay underfull with two
  // or more children; with a single child left it takes over that child's contents.
  if (IsUnderflow() && !TryMergeWithSiblings(SessionID, KeyPath) && FPage->IsRoot() && FPage->EntryCount() == 1)
    CollapseRoot(SessionID);
}

void TABSBTreeNodeController::CollapseRoot(int32_t SessionID) {
  // Read before the copy, which overwrites entry 0.
  const int32_t childNo = FPage->ChildPageNo(0);
  TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, childNo);
  FPage->CopyFrom(*child, 0, child->EntryCount());
  // The contents come from a page that was no root, so the flag is set again after the copy.
  FPage->SetIsRoot(true);
  FPage->SetIsDirty(true);
  FPage->RemoveIndexPage(SessionID, childNo);
}

// Narrows a search to children A to B, which may hold matching entries; a child in the range can
// still turn out to have none. Without a Key or a condition the range is all children. The page
// must have at least one entry.
void TABSBTreeNodeController::GetChildRangeByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator,
                                                       int32_t& A, int32_t& B) {
  const int32_t last = FPage->EntryCount() - 1;
  const bool truncated = KeyRef()->ShortKeySize() != KeyRef()->FullKeySize();
  int kind;
  A = 0;
  B = last;
  if (!Key || Operator == scNone) return;
  switch (Operator) {
    case scEqual: {
      // The child before the first equal separator belongs to the range, since duplicates may
      // begin at its end. With separators 20, 20, 40 at entries 1 to 3, key 20 gives children 0 to
      // 2, and key 30 gives child 2 alone.
      A = std::max<int32_t>(FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindFirstEqual) - 1, 0);
      if (kind == kFindKeyFound) B = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindLastEqual);
      else B = A;
      break;
    }
    // A tie on a truncated part leaves the full values undecided: a child
    // whose separator ties may still hold lower (greater) keys, so the
    // strict bounds search as far as the inclusive ones.
    case scLower:
      if (truncated)
        B = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindLastEqual) - (kind != kFindKeyFound);
      else B = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindFirstEqual) - 1;
      break;
    case scGreater:
      if (truncated) {
        A = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindFirstEqual) - 1;
      } else {
        A = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindLastEqual);
        if (kind != kFindKeyFound) --A;
      }
      break;
    case scLowerEqual:
      B = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindLastEqual);
      if (kind != kFindKeyFound) --B;
      break;
    case scGreaterEqual: A = FindKeyPosition(false, SessionID, Key, nullptr, 1, kind, kFindFirstEqual) - 1; break;
    default: break;
  }
  A = std::clamp<int32_t>(A, 0, last);
  B = std::clamp<int32_t>(B, 0, last);
}

bool TABSBTreeNodeController::FindByConditionInChildren(int32_t SessionID, bool First, uint8_t* Key,
                                                        TABSSearchCondition Operator, TABSKeyPath& Position, int32_t A,
                                                        int32_t B) {
  const int32_t lo = std::min(A, B), hi = std::max(A, B);
  // Visits the range from the left for the first match and from the right for the last, and stops
  // at the first child that has one. The child at the edge may hold no match: for keys greater
  // than 20 it can end with 20, and the answer is then in the next one.
  for (int32_t n = 0; n <= hi - lo; ++n) {
    int32_t c = First ? lo + n : hi - n;
    Position.AddItem(FPage->PageNo(), c, FPage->EntryCount());
    TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(c));
    if (child->FindByCondition(SessionID, First, Key, Operator, Position)) return true;
    Position.DeleteLastItem();
  }
  return false;
}

bool TABSBTreeNodeController::FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                                              TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  int32_t a, b;
  GetChildRangeByCondition(SessionID, Key, Operator, a, b);
  return FindByConditionInChildren(SessionID, First, Key, Operator, Position, a, b);
}

bool TABSBTreeNodeController::FindEntryInChildren(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                                  TABSKeyPath& Position, int32_t A, int32_t B) {
  for (int32_t c = A; c <= B; ++c) {
    Position.AddItem(FPage->PageNo(), c, FPage->EntryCount());
    TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(c));
    if (child->FindEntry(SessionID, Key, Reference, Position)) return true;
    Position.DeleteLastItem();
  }
  return false;
}

// Duplicates of a key may spread over several children, so each child in the range for equal keys
// is tried until one has the reference. A null Key widens the range to all children, and the entry
// is then sought by its reference alone.
bool TABSBTreeNodeController::FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                                        TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  int32_t a, b;
  GetChildRangeByCondition(SessionID, Key, scEqual, a, b);
  return FindEntryInChildren(SessionID, Key, Reference, Position, a, b);
}

bool TABSBTreeNodeController::GetFirstPosition(int32_t SessionID, TABSKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  Position.AddItem(FPage->PageNo(), 0, FPage->EntryCount());
  TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(0));
  return child->GetFirstPosition(SessionID, Position);
}

bool TABSBTreeNodeController::GetLastPosition(int32_t SessionID, TABSKeyPath& Position) {
  const int32_t last = FPage->EntryCount() - 1;
  if (last < 0) return false;
  Position.AddItem(FPage->PageNo(), last, FPage->EntryCount());
  TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(last));
  return child->GetLastPosition(SessionID, Position);
}

void TABSBTreeNodeController::GetFirstKey(int32_t SessionID, uint8_t* Key) { GetFirstEntry(SessionID, Key, nullptr); }

void TABSBTreeNodeController::GetLastKey(int32_t SessionID, uint8_t* Key) { GetLastEntry(SessionID, Key, nullptr); }

TABSBTreePagePtr TABSBTreeNodeController::EdgeLeaf(int32_t SessionID, bool First) {
  // Down the first (last) children; a damaged child number that leads back
  // up would never reach a leaf.
  TABSBTreePagePtr page;
  const TABSBTreePage* node = FPage;
  for (int32_t level = 1;; ++level) {
    const int32_t count = node->EntryCount();
    if (count == 0) throw EABSException(ABSErr::IndexErrorPageIsDeleteEntryAt);
    if (level >= TABSKeyPath::MaxLevels) throw EABSException(ABSErr::InternalIndexErrorAddItem);
    page = node->GetIndexPage(SessionID, node->ChildPageNo(First ? 0 : count - 1));
    if (page->IsLeaf()) return page;
    // node points into the page held by page. That page is replaced only after the next
    // GetIndexPage call has returned, so the parent remains valid while its child number is read.
    node = page.get();
  }
}

void TABSBTreeNodeController::GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  // The node's own entries would not do: entry 0 may have no key, and a node stores page numbers
  // instead of record references.
  EdgeLeaf(SessionID, true)->GetFirstEntry(SessionID, Key, Reference);
}

void TABSBTreeNodeController::GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  EdgeLeaf(SessionID, false)->GetLastEntry(SessionID, Key, Reference);
}

// Children go first, because their numbers are read from this page. A root kept by KeepRootPage is
// not changed here and still lists the removed children, so it has to be reset before it is used
// again.
void TABSBTreeNodeController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  if (FPage->PageNo() == -1) return;
  for (int32_t i = 0; i < FPage->EntryCount(); ++i) {
    TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i));
    child->FreeAllPages(SessionID, KeepRootPage);
  }
  if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TABSBTreeNodeController::CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath) {
  const int32_t count = FPage->EntryCount(), pageNo = FPage->PageNo();
  for (int32_t i = 0; i < count; ++i) {
    // A page that is already on the path is its own ancestor, and following it would lead round in
    // a circle.
    if (KeyPath.PageExists(pageNo)) IntegrityError(ABSErr::IndexIntegrityErrorBTreeCheckIntegrity3, pageNo, i);
    KeyPath.AddItem(pageNo, i, count);
    TABSBTreePagePtr child = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i));
    if (i > 0 && child->LeftPageNo() != FPage->ChildPageNo(i - 1))
      throw EABSException(ABSErr::InvalidLeafLinkLeft, {pageNo, i});
    if (i < count - 1 && child->RightPageNo() != FPage->ChildPageNo(i + 1))
      throw EABSException(ABSErr::InvalidLeafLinkRight, {pageNo, i});
    child->CheckIntegrity(SessionID, KeyPath);
    KeyPath.DeleteLastItem();
  }
  // The loop below looks at a separator together with its successor, and entry 0 has none, so it
  // needs at least three entries. For each i the separators must not fall, child i - 1 must end no
  // higher than separator i, and child i + 1 must begin no lower than separator i + 1.
  if (count < 3) return;
  TABSBTreeKeyRef* keyRef = KeyRef();
  const bool exact = keyRef->ShortKeySize() == keyRef->FullKeySize();
  TABSKeyBuffer last(keyRef->AllocShortKeyBuffer()), first(keyRef->AllocShortKeyBuffer());
  TReferenceBuffer lastRef(keyRef), firstRef(keyRef);
  for (int32_t i = 1; i <= count - 2; ++i) {
    if (keyRef->CompareShortKeys(GetPKey(i), GetPKey(i + 1), false, -1, nullptr, nullptr) > 0)
      IntegrityError(ABSErr::IndexIntegrityErrorBTreeNodeControllerCheckIntegrity, pageNo, i);
    {
      // The inner scope lets go of the page before the next one is fetched; only the copied key
      // and reference are kept.
      TABSBTreePagePtr prior = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i - 1));
      prior->GetLastEntry(SessionID, last.get(), lastRef.Data);
    }
    {
      TABSBTreePagePtr next = FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i + 1));
      next->GetFirstEntry(SessionID, first.get(), firstRef.Data);
    }
    if (keyRef->CompareShortKeys(last.get(), GetPKey(i), false, -1, nullptr, nullptr) > 0)
      IntegrityError(ABSErr::IndexIntegrityErrorBTreeBTreeNodeControllerCheckIntegrity, pageNo, i);
    if (keyRef->CompareShortKeys(first.get(), GetPKey(i + 1), false, -1, nullptr, nullptr) < 0)
      IntegrityError(ABSErr::IndexIntegrityErrorBTreeCheckIntegrity2, pageNo, i);
    // If child i - 1 ends with the same full key with which child i + 1 begins, the references
    // must still rise from one to the other.
    if (exact && keyRef->CompareShortKeys(last.get(), first.get(), false, -1, nullptr, nullptr) == 0 &&
        TABSBTreeKeyRef::CompareReferences(lastRef.Data, firstRef.Data, kRecordIDSize) >= 0)
      IntegrityError(ABSErr::IndexIntegrityErrorBTreeCheckIntegrity4, pageNo, i);
  }
}

}  // namespace qd4
