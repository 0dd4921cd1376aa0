// Comparison of raw engine values with SQL null semantics and the system
// collation.  B-tree keys, constraints and TABSVariant.Compare all use it.
//
// Both sides are brought to their common comparison type (unless the types
// are equal and not CLOBs), converted sides living in temporary blocks.
// Texts compare by the collation (ANSI and bftBytes up to the first zero
// byte, as existing indexes are ordered), case-insensitively on request and,
// with Length >= 0, on the first Length characters only (partial keys).
// Errors: CannotCompareIncompatibleDataTypes incompatible types, ValueIsNullCompareSizedValues a nil data pointer,
// UnknownReturnCode / UnicodeIsNotSupportedByYour an answer the collation should never give,
// UnknownDataTypeCompareSizedValues a type without an order (BLOBs, bftVarBytes), and the conversion errors
// CannotCastFromToConvertValue / CannotCastFromToRefuse.
#pragma once

#include <cstdint>

#include "db/core/ABSLocalization.h"
#include "db/core/ABSTypes.h"

namespace qd4 {

TABSCompareResult CompareValues(const void* Value1, const void* Value2, TABSBaseFieldType Type1,
                                TABSBaseFieldType Type2, bool IsNull1, bool IsNull2, int32_t Length = -1,
                                bool CaseInsensitive = false, TLCID Locale = LOCALE_USER_DEFAULT);

// The same with the byte sizes of the data (-1: unknown, read up to a
// terminator): a CLOB's data carries no terminator, so a value that knows
// its size passes it.
TABSCompareResult CompareSizedValues(const void* Value1, int32_t Size1, const void* Value2, int32_t Size2,
                                     TABSBaseFieldType Type1, TABSBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                     int32_t Length, bool CaseInsensitive, TLCID Locale);

// -1 lower or left null, 1 greater or right null, 0 equal or both null:
// a null sorts before every value and two nulls are equal.
int CompareValuesAsInt(const void* Value1, const void* Value2, TABSBaseFieldType Type1, TABSBaseFieldType Type2,
                       bool IsNull1, bool IsNull2, int32_t Length = -1, bool CaseInsensitive = false,
                       TLCID Locale = LOCALE_USER_DEFAULT);

}  // namespace qd4
