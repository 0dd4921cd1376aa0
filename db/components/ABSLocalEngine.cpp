#include "db/components/ABSLocalEngine.h"

#include "db/components/ABSSQLComponents.h"
#include "db/components/ABSSQLTables.h"
#include "db/components/ABSSessionList.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/ABSStorageEngine.h"

namespace qd4 {

void InitLocalEngine() {
  RegisterSQLExpressions();
  RegisterSQLTables();
  RegisterSQLComponents();
  InitStorageEngine();
  SessionList();
}

}  // namespace qd4
