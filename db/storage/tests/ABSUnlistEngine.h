// Test helper: on destruction takes the engine's memory and temporary
// databases off the process list, so tests that list databases of their own
// find only theirs.
#pragma once

#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSMemoryEngine.h"
#include "db/storage/engines/ABSTemporaryEngine.h"

namespace qd4 {

struct TUnlistEngine {
  ~TUnlistEngine() {
    auto& list = DatabaseDataList();
    list.Lock();
    list.Remove(&MemoryDatabaseData());
    list.Remove(&TemporaryDatabaseData());
    list.Unlock();
  }
};

}  // namespace qd4
