// Start-up of the storage engine of this process: the B-tree record index
// and the disk engine are registered, and the memory database "MEMORY" and
// the temporary database "TEMP" are made and listed, so that sessions
// naming them or a database file connect.  Filters, searches and default
// expressions need the SQL layer's expressions as well (InitLocalEngine).
// Idempotent; call once before the first session connects.
#pragma once

namespace qd4 {

void InitStorageEngine();

}  // namespace qd4
