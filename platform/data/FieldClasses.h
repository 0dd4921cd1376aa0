// Every field class of the dataset interface, and the class a field
// definition of each type makes.
#pragma once

#include "platform/data/BinaryFields.h"
#include "platform/data/BlobFields.h"
#include "platform/data/BooleanField.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/NumericFields.h"
#include "platform/data/StringFields.h"

namespace qd4 {

// The field class for a type; nullptr for the types without one (ftUnknown,
// ftCursor, ftADT, ftArray, ftReference, ftDataSet, ftVariant, ftInterface,
// ftIDispatch, ftFMTBcd and the platform's later kinds).
TClass DefaultFieldClass(TFieldType Type);

}  // namespace qd4
