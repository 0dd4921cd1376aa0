// Every field class of the dataset interface, and the class a field
// definition of each type makes.
#pragma once

#include "platform/data/BinaryFields.h"
#include "platform/data/BlobFields.h"
#include "platform/data/BooleanField.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"
#include "platform/data/VariantField.h"

namespace qd4 {

// The field class for a type; nullptr for the types without one (ftUnknown,
// ftCursor, ftADT, ftArray, ftReference, ftDataSet, ftInterface, ftIDispatch,
// ftFMTBcd and the platform's later kinds).
TClass DefaultFieldClass(TFieldType Type);

// The bytes of a field's native buffer for a definition of Type and Size
// (what the field class's DataSize answers): 0 for the BLOB kinds, a
// Variant's size for ftVariant, -1 for the types without a field class.
int NativeDataSize(TFieldType Type, int Size);

}  // namespace qd4
