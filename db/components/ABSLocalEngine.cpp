/*
 * Brings up the engine by registering the SQL expressions, tables and components, initialising the
 * storage engine, calling SessionList, and last entering the session, database, table and query
 * classes in the class registry.
 */
#include "db/components/ABSLocalEngine.h"

#include "db/components/ABSDatabase.h"
#include "db/components/ABSQuery.h"
#include "db/components/ABSSQLComponents.h"
#include "db/components/ABSSQLTables.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/engines/ABSStorageEngine.h"

namespace qd4 {

void InitLocalEngine() {
  RegisterSQLExpressions();
  RegisterSQLTables();
  RegisterSQLComponents();
  InitStorageEngine();
  SessionList();
  // The components that stored forms hold.
  RegisterClasses(
      {TABSSession::StaticClass(), TABSDatabase::StaticClass(), TABSTable::StaticClass(), TABSQuery::StaticClass()});
}

}  // namespace qd4
