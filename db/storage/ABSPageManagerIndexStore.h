// The index pages (type 12) of a page manager as the page store of a B-tree.
//
// Each GetPage / AddPage holds the page manager's page once; PutPage gives
// that hold back (marking the page dirty first when the holder changed it).
// RemovePage is the page manager's: the number is released when the session
// applies its changes, so a page still held stays readable until then.
#pragma once

#include <cstdint>
#include <map>

#include "db/storage/ABSBTreePageStore.h"

namespace qd4 {

class TABSPage;
class TABSPageManager;

class TABSPageManagerIndexStore : public TABSIndexPageStore {
 public:
  // PageManager must outlive the store.
  explicit TABSPageManagerIndexStore(TABSPageManager* PageManager);
  // Gives back any hold still open (a holder that failed to release).
  ~TABSPageManagerIndexStore() override;

  int32_t PageDataSize() const override;
  uint8_t* AddPage(int32_t SessionID, int32_t& PageNo) override;
  // Errors of the page manager propagate (20153 for a page of another type).
  uint8_t* GetPage(int32_t SessionID, int32_t PageNo) override;
  void PutPage(int32_t SessionID, int32_t PageNo, bool Dirty) noexcept override;
  void RemovePage(int32_t SessionID, int32_t PageNo) override;
  // The page manager's page count, the bound of every walk over its pages.
  int32_t PageCount() const;

 private:
  struct THeld {
    TABSPage* Page = nullptr;
    int32_t Holds = 0;
  };
  TABSPageManager* LPageManager;
  std::map<int32_t, THeld> FHeld;
};

}  // namespace qd4
