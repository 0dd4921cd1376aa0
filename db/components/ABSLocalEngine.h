// Start-up of the engine of this process: the storage engine
// (InitStorageEngine: the B-tree record index, the disk engine, the memory
// database "MEMORY" and the temporary database "TEMP") with the SQL layer's
// expressions registered for defaults, checks, filters and searches, and
// the table and database components registered as the tables of SQL
// queries and the components of SQL statements; the components go into the
// class registry for the stored forms that hold them.
// Idempotent; call once before the first session connects.
//
// TABSLocalSQLProcessor is the statement processor a query of this engine
// makes: the SQL layer's processor over the components registered here.
#pragma once

#include "db/sql/ABSSQLProcessor.h"

namespace qd4 {

void InitLocalEngine();

class TABSLocalSQLProcessor : public TABSSQLProcessor {
 public:
  using TABSSQLProcessor::TABSSQLProcessor;
};

}  // namespace qd4
