// A page obtained from a page manager, given back (PutPage) when the holder
// goes out of scope, on every path.
#pragma once

#include "db/storage/ABSPageManager.h"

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

}  // namespace qd4
