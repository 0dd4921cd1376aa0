#include "db/components/ABSLocalEngine.h"

#include "db/components/ABSSessionList.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/ABSStorageEngine.h"

namespace qd4 {

void InitLocalEngine() {
  RegisterSQLExpressions();
  InitStorageEngine();
  SessionList();
}

}  // namespace qd4
