/*
 * Lends B-tree code the raw data of index pages while FHeld remembers the page and the number of
 * holds behind each page number. PutPage receives only a number, so the entry made by AddPage or
 * GetPage is what leads back to the page. An entry goes with its last hold, and the destructor
 * returns what is left.
 */
#include "db/storage/ABSPageManagerIndexStore.h"

#include "db/storage/ABSFileFormat.h"
#include "db/storage/ABSPageManager.h"

namespace qd4 {

TABSPageManagerIndexStore::TABSPageManagerIndexStore(TABSPageManager* PageManager) : LPageManager(PageManager) {}

TABSPageManagerIndexStore::~TABSPageManagerIndexStore() {
  for (auto& [no, h] : FHeld)
    for (; h.Holds > 0; --h.Holds) LPageManager->PutPage(h.Page);
}

int32_t TABSPageManagerIndexStore::PageDataSize() const { return LPageManager->PageDataSize(); }

uint8_t* TABSPageManagerIndexStore::AddPage(int32_t SessionID, int32_t& PageNo) {
  TABSPage* p = LPageManager->AddPage(SessionID, ptTableIndex);
  PageNo = p->PageNo();
  THeld& h = FHeld[PageNo];
  h.Page = p;
  ++h.Holds;
  return p->PageData();
}

uint8_t* TABSPageManagerIndexStore::GetPage(int32_t SessionID, int32_t PageNo) {
  TABSPage* p = LPageManager->GetPage(SessionID, PageNo, ptTableIndex, true);
  // Reached only when the manager has delivered the page, so a call that throws leaves no entry
  // behind.
  THeld& h = FHeld[PageNo];
  h.Page = p;
  ++h.Holds;
  return p->PageData();
}

void TABSPageManagerIndexStore::PutPage(int32_t, int32_t PageNo, bool Dirty) noexcept {
  auto it = FHeld.find(PageNo);
  if (it == FHeld.end()) return;
  TABSPage* p = it->second.Page;
  if (Dirty) p->SetIsDirty(true);
  if (--it->second.Holds == 0) FHeld.erase(it);
  LPageManager->PutPage(p);
}

void TABSPageManagerIndexStore::RemovePage(int32_t SessionID, int32_t PageNo) {
  LPageManager->RemovePage(SessionID, PageNo);
}

int32_t TABSPageManagerIndexStore::PageCount() const { return LPageManager->GetPageCount(); }

}  // namespace qd4
