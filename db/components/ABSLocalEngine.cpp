#include "db/components/ABSLocalEngine.h"

#include "db/storage/ABSMemoryEngine.h"
#include "db/storage/ABSTemporaryEngine.h"

namespace qd4 {

void InitLocalEngine() {
  MemoryDatabaseData();
  TemporaryDatabaseData();
}

}  // namespace qd4
