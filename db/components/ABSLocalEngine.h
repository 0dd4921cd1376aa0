// Start-up of the engine of this process: the storage engine
// (InitStorageEngine: the B-tree record index, the disk engine, the memory
// database "MEMORY" and the temporary database "TEMP") with the SQL layer's
// expressions registered for defaults, checks, filters and searches, and
// the table components registered as the tables of SQL queries.
// Idempotent; call once before the first session connects.
#pragma once

namespace qd4 {

void InitLocalEngine();

}  // namespace qd4
