#include "db/components/ABSLocalEngine.h"

#include "db/storage/ABSBTreeRecordIndex.h"
#include "db/storage/ABSMemoryEngine.h"
#include "db/storage/ABSTemporaryEngine.h"

namespace qd4 {

void InitLocalEngine() {
  static const bool registered = (RegisterBTreeRecordIndex(), true);
  (void)registered;
  MemoryDatabaseData();
  TemporaryDatabaseData();
}

}  // namespace qd4
