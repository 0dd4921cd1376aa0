// A B+-tree built bottom-up from its entries in tree order: the leaves filled
// left to right, then each level of nodes over the one below, up to the
// root.  The tree is the one that inserting the same entries one by one
// makes, entry for entry in every walk and search; only its pages are fuller
// (each level's entries spread evenly over as few pages as hold them, so no
// page but the root is under half full) and fewer.
//
// The root page keeps its number: the top level is written into it.  Every
// page held during the build is released before Build returns; a build that
// fails removes the pages it added and leaves the root an empty leaf.
#pragma once

#include <cstdint>
#include <span>

#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePageStore.h"

namespace qd4 {

class TABSBTreeBuilder {
 public:
  // Store and KeyRef must outlive the builder; RootPageNo is an empty root
  // leaf of the tree (TABSBTreePage::InitAsRoot).
  TABSBTreeBuilder(TABSIndexPageStore* Store, TABSBTreeKeyRef* KeyRef, int32_t SessionID, int32_t RootPageNo);

  // Whether pages of this size hold a tree built this way: at least one
  // leaf entry and two node entries a page.  Where they do not, the tree is
  // built by inserts.
  static bool CanBuild(int32_t PageDataSize, const TABSBTreeKeyRef& KeyRef);

  // Entries[i] points at a short key (the key reference's short key size)
  // followed by its reference (the reference size); the entries come in
  // tree order: by key as the tree compares them, equal keys by reference,
  // no entry twice.  The pointers must stay valid during the call.
  void Build(std::span<const uint8_t* const> Entries);

 private:
  TABSIndexPageStore* LStore;
  TABSBTreeKeyRef* LKeyRef;
  int32_t FSessionID;
  int32_t FRootPageNo;
};

}  // namespace qd4
