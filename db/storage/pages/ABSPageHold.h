// A page obtained from a page manager, given back (PutPage) when the holder
// goes out of scope, on every path.
#pragma once

#include "db/storage/pages/ABSPage.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

class TABSPageHold {
 public:
  // PageManager must outlive the hold; Page may be nil.
  TABSPageHold(TABSPageManager* PageManager, TABSPage* Page) : LPageManager(PageManager), FPage(Page) {}
  ~TABSPageHold() {
    if (FPage) LPageManager->PutPage(FPage);
  }
  TABSPageHold(const TABSPageHold&) = delete;
  TABSPageHold& operator=(const TABSPageHold&) = delete;

  TABSPage* get() const { return FPage; }
  TABSPage* operator->() const { return FPage; }
  uint8_t* Data() const { return FPage->PageData(); }

 private:
  TABSPageManager* LPageManager;
  TABSPage* FPage;
};

// A page read for the holder's scope, through GetPageForRead: a held page
// is put back at the end, a lent view needs nothing.  No other call on the
// page manager may come while the holder reads a lent page, and nothing may
// write to it.
class TABSPageReadHold {
 public:
  // PageManager must outlive the hold.  Raises as GetPage does.  Scattered
  // as GetPageForRead takes it.
  TABSPageReadHold(TABSPageManager* PageManager, int32_t SessionID, int32_t PageNo, uint16_t PageType,
                   bool Scattered = false)
      : LPageManager(PageManager), FLent(PageManager) {
    FPage = PageManager->GetPageForRead(SessionID, PageNo, PageType, FLent, Scattered);
  }
  ~TABSPageReadHold() {
    if (FPage != &FLent) LPageManager->PutPage(FPage);
  }
  TABSPageReadHold(const TABSPageReadHold&) = delete;
  TABSPageReadHold& operator=(const TABSPageReadHold&) = delete;

  TABSPage* get() const { return FPage; }
  TABSPage* operator->() const { return FPage; }
  bool IsLent() const { return FPage == &FLent; }

 private:
  TABSPageManager* LPageManager;
  TABSPage FLent;
  TABSPage* FPage = nullptr;
};

}  // namespace qd4
