// A table of the tests of indexes: records in a memory record manager,
// indexes as temporary ones on the page manager given (the index manager
// serves temporary indexes from there).
#pragma once

#include <memory>

#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSMemoryRecordManager.h"
#include "db/storage/tests/ABSTestTableData.h"

namespace qd4 {

class TABSTestDatabase : public TABSDatabaseData {
 public:
  TABSTableData* CreateTableData(TABSCursor*) override { return nullptr; }
  int32_t GetNewObjectId() override { return ++FNextId; }
  int32_t FNextId = 0;
};

class TABSMemoryIndexedTable : public TABSTestTableData {
 public:
  TABSMemoryIndexedTable(TABSDatabaseData* Db, TABSPageManager* Pages) : TABSTestTableData(Db), FPages(Pages) {}
  void CreateRecordManager() override {
    FRecordManager =
        std::make_unique<TABSMemoryRecordManager>(FFieldManager->FieldDefs().GetMemoryRecordBufferSize(), 16);
  }
  void CreateTable(TABSCursor*, TABSFieldDefs& f, TABSIndexDefs& i, TABSConstraintDefs&) override {
    FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
    CreateFieldManager(f);
    FIndexManager = std::make_unique<TABSBaseIndexManager>(this, FPages);
    CreateIndexManager(i);
    CreateRecordManager();
  }

 private:
  TABSPageManager* FPages;
};

}  // namespace qd4
