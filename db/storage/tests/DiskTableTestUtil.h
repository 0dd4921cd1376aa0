// A fresh database file opened by a disk page manager, for the tests of the
// record, BLOB and page-number stores built on it.
#pragma once

#include <memory>

#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4::disktest {

class TTestDatabase {
 public:
  explicit TTestDatabase(int32_t PageSize = 4096) : FPageSize(PageSize), Name(Dir.UPath("t.zdb")) {
    PM = std::make_unique<TABSDiskPageManager>();
    PM->CreateAndOpenDatabase(Name, TABSPassword(), PageSize, 8);
  }
  // Closes and opens the file again with a new page manager (nothing
  // uncommitted survives).
  void Reopen() {
    PM.reset();
    PM = std::make_unique<TABSDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = false;
    PM->OpenDatabase(Name, TABSPassword(), readOnly, repair, false, multiUser);
  }

  int32_t FPageSize;
  TTempDir Dir;
  UnicodeString Name;
  std::unique_ptr<TABSDiskPageManager> PM;
};

}  // namespace qd4::disktest
