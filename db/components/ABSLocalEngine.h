// Start-up of the engine of this process: the B-tree record index and the
// SQL layer's expressions are registered, and the memory database "MEMORY" and the temporary database
// "TEMP" are made and listed and the disk engine is registered, so that
// sessions naming them or a database file connect.  Idempotent; call once
// before the first session connects.
#pragma once

namespace qd4 {

void InitLocalEngine();

}  // namespace qd4
