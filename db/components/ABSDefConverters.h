// The converters between the three forms of a table's description: the
// platform's field and index definitions (TFieldDefs, TIndexDefs), the
// component definitions (TABSAdvFieldDefs, TABSAdvIndexDefs) and the
// engine's metadata definitions (TABSFieldDefs, TABSIndexDefs,
// TABSConstraintDefs), with the constraints that a column's required flag
// and limits and a primary or unique index imply.
//
// Every converter clears its target first and keeps the source order.
#pragma once

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"

namespace qd4 {

class TABSAdvFieldDefs;
class TABSAdvIndexDefs;

// Name (cut to 255) and the engine type of the platform type and size.
void FieldDefsToZEVFieldDefs(const TFieldDefs& FieldDefs, TABSFieldDefs& ZEVFieldDefs);
void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TABSAdvFieldDefs& AdvFieldDefs);
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
// Unless Temporary, a required field adds a not-null constraint and a field
// with a limit a check constraint; every primary or unique index of
// ZEVIndexDefs its key constraint (temporary tables too).  A block size of 0
// or less becomes the engine-wide default.
void AdvFieldDefsToZEVFieldDefs(const TABSAdvFieldDefs& AdvFieldDefs, TABSFieldDefs& ZEVFieldDefs,
                                const TABSIndexDefs& ZEVIndexDefs, bool Temporary, TABSConstraintDefs& ConstraintDefs);
// From the visible definitions of a cursor; not-null and check constraints
// find their column by object id among FieldDefs (FieldNotFoundDefConvertersZEVFieldDefsToAdvFieldDefs /
// FieldNotFoundZEVFieldDefsToAdvFieldDefs "Field #%d not found"); a foreign key raises
// NotImplementedYetZEVFieldDefsToAdvFieldDefs "Not implemented yet".
void ZEVFieldDefsToAdvFieldDefs(const TABSFieldDefs& VisibleFieldDefs, const TABSFieldDefs& FieldDefs,
                                const TABSConstraintDefs& ConstraintDefs, TABSAdvFieldDefs& AdvFieldDefs);
// Sizes only for the sized types; a not-null column is required unless it
// is an auto-increment field.
void ZEVFieldDefsToFieldDefs(const TABSFieldDefs& VisibleFieldDefs, const TABSConstraintDefs& ConstraintDefs,
                             TFieldDefs& FieldDefs);
void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TABSAdvIndexDefs& AdvIndexDefs);
// The descending (case-insensitive) option is added when the descending
// (case-insensitive) list equals the field list, ignoring case and outer blanks.
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs);
void AdvIndexDefsToZEVIndexDefs(const TABSAdvIndexDefs& AdvIndexDefs, const TFieldDefs& FieldDefs,
                                TABSIndexDefs& ZEVIndexDefs);
void ZEVIndexDefsToAdvIndexDefs(const TABSIndexDefs& ZEVIndexDefs, TABSAdvIndexDefs& AdvIndexDefs);

// One engine index definition from component-style texts.  An empty Name
// raises InvalidIndexNameFillZEVIndexDef "Invalid index name '%s'", empty Fields CannotFindIndexFieldFillZEVIndexDef
// and a field the definitions do not know CannotFindIndexFieldDefConvertersFillZEVIndexDef "Cannot find index field
// '%s'".  A column is descending when named in DescFields, or when DescFields is empty and the options hold
// ixDescending (case-insensitive alike); its size is the entry of MaxIndexedSizes at its position when given, else 20.
void FillZEVIndexDef(TABSIndexDef& IndexDef, const UnicodeString& Name, const UnicodeString& Fields,
                     const TFieldDefs& FieldDefs, const UnicodeString& MaxIndexedSizes,
                     const UnicodeString& CaseInsFields, const UnicodeString& DescFields, bool Temporary,
                     TIndexOptions Options);

// A field list split as FillZEVIndexDef splits it (every "," read as ";").
TABSNameList SplitIndexFieldList(const UnicodeString& Text);

}  // namespace qd4
