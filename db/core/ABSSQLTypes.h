// The SQL type-name table: SQL names, advanced types, base types and dataset
// field types in one list.  Every lookup scans from the first row to the last
// and takes the first match, so row order decides which name a type reports
// and which advanced type a base type maps to.
#pragma once

#include <span>

#include "db/core/ABSTypes.h"
#include "platform/data/FieldType.h"

namespace qd4 {

struct TSQLFieldType {
  const char16_t* SqlName;  // upper case
  TABSAdvancedFieldType AdvancedFieldType;
  TABSBaseFieldType BaseFieldType;
  TFieldType FieldType;
};

// The 62 rows, in their fixed order.
std::span<const TSQLFieldType> SQLFieldTypes();

// aftUnknown when no row has Name (compared after ASCII upper-casing).
TABSAdvancedFieldType SQLNameToAdvancedFieldType(UnicodeStringView Name);
TABSBaseFieldType AdvancedToBaseFieldType(TABSAdvancedFieldType t);  // bftUnknown when none
TABSAdvancedFieldType BaseToAdvancedFieldType(TABSBaseFieldType t);  // aftUnknown when none
TABSAdvancedFieldType FieldTypeToAdvancedFieldType(
    TFieldType t);  // raises UnknownDataTypeFieldTypeToAdvancedFieldType when none
TFieldType AdvancedFieldTypeToFieldType(TABSAdvancedFieldType t);   // ftUnknown when none
UnicodeString AdvancedFieldTypeToSQLName(TABSAdvancedFieldType t);  // "Unknown" when none
UnicodeString BaseFieldTypeToSQLName(TABSBaseFieldType t);          // "Unknown" when none

}  // namespace qd4
