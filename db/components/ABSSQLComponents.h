// The database and table components behind the SQL statements' seam
// (db/sql/ABSSQLComponentsIntf.h): TABSDatabase and TABSTable as the
// statements use them, and the column and index definitions of CREATE and
// ALTER TABLE turned into the component definitions.
#pragma once

#include <vector>

#include "db/sql/ABSSQLFieldDefs.h"

namespace qd4 {

class TABSAdvFieldDef;
class TABSTable;

// Sets the name and every property whose "new" flag the SQL definition
// has: type, size, required, auto-increment settings, BLOB settings,
// default, minimum and maximum.
void ApplySQLFieldDef(TABSAdvFieldDef& AdvFieldDef, const TSQLFieldDef& SQLFieldDef);
// Table's index definitions become one per description (named by its
// given name, else "C_PK", "C_Unique" or "i" followed by "$" and each field
// name); each is also added to its restructure index definitions.
void BuildIndexDefs(TABSTable& Table, const std::vector<TABSSQLIndexDesc>& Indexes);

// Registers the components with the SQL layer (called by InitLocalEngine).
void RegisterSQLComponents();

}  // namespace qd4
