// The messages of the dataset interface, in one table.  Texts with "%s",
// "%d" or "%g" are format strings for DatabaseErrorFmt (Format.h); the
// component's "Name: " prefix is added by DatabaseError, not here.
#pragma once

namespace qd4::dbconsts {

// States and modes.
inline constexpr const char16_t* SNotEditing = u"Dataset not in edit or insert mode";
// CheckActive raises this while the state is dsInactive. Its opposite, SDataSetOpen, is raised by
// InactiveError, so the two texts must not be swapped.
inline constexpr const char16_t* SDataSetClosed = u"Cannot perform this operation on a closed dataset";
inline constexpr const char16_t* SDataSetOpen = u"Cannot perform this operation on an open dataset";
// Delete raises this when no record is buffered. Edit does not, because on an empty dataset it
// turns into Insert.
inline constexpr const char16_t* SDataSetEmpty = u"Cannot perform this operation on an empty dataset";
inline constexpr const char16_t* SDataSetReadOnly = u"Cannot modify a read-only dataset";
// Resync raises this in rmExact mode, when the record at the cursor can no longer be read. Without
// rmExact it tries the neighbouring records instead.
inline constexpr const char16_t* SRecordNotFound = u"Record not found";
// GotoBookmark raises this when a bookmark's length differs from the dataset's bookmark size. An
// empty bookmark raises nothing and is ignored.
inline constexpr const char16_t* SInvalidBookmark = u"Invalid bookmark";
inline constexpr const char16_t* SCircularDataLink = u"Circular datalinks are not allowed";
inline constexpr const char16_t* SDataSourceChange = u"DataSource cannot be changed";
inline constexpr const char16_t* SNoDataProvider = u"Missing data provider or data packet";
inline constexpr const char16_t* SNoFieldIndexes = u"No index currently active";
inline constexpr const char16_t* SFieldIndexError = u"Field index out of range";
inline constexpr const char16_t* SIndexFieldMissing = u"Cannot access index field '%s'";
inline constexpr const char16_t* SNotIndexField = u"Field '%s' is not indexed and cannot be modified";
inline constexpr const char16_t* SIndexNotFound = u"Index '%s' not found";
inline constexpr const char16_t* SNoIndexForFields = u"No index for fields '%s'";
inline constexpr const char16_t* SDuplicateIndexName = u"Duplicate index name '%s'";
inline constexpr const char16_t* SParameterNotFound = u"Parameter '%s' not found";

// Fields and their definitions.
inline constexpr const char16_t* SFieldNotFound = u"Field '%s' not found";
// CheckRequiredFields fills in the field's display name, not its field name.
inline constexpr const char16_t* SFieldRequired = u"Field '%s' must have a value";
inline constexpr const char16_t* SFieldReadOnly = u"Field '%s' cannot be modified";
inline constexpr const char16_t* SFieldAccessError = u"Cannot access field '%s' as type %s";
// The arguments go by position: display name, then the field's own type, then the type of its
// definition. "Expecting" therefore speaks for the field object and "actual" for the data.
inline constexpr const char16_t* SFieldTypeMismatch = u"Type mismatch for field '%s', expecting: %s actual: %s";
// Same order as the type mismatch: name, field size, definition size. A field of 20 over a
// definition of 30 reads "expecting: 20 actual: 30".
inline constexpr const char16_t* SFieldSizeMismatch = u"Size mismatch for field '%s', expecting: %d actual: %d";
// Here the value comes before the field name, followed by the low and high bounds. The values 300,
// Qty, 0 and 255 give "300 is not a valid value for field 'Qty'. The allowed range is 0 to 255".
inline constexpr const char16_t* SFieldRangeError =
    u"%g is not a valid value for field '%s'. The allowed range is %g to %g";
inline constexpr const char16_t* SFieldValueError = u"Invalid value for field '%s'";
// The refused text is the first argument and the field name the second. Both are strings, so a
// swap would go unnoticed by the format.
inline constexpr const char16_t* SInvalidIntegerValue = u"'%s' is not a valid integer value for field '%s'";
inline constexpr const char16_t* SInvalidFloatValue = u"'%s' is not a valid floating point value for field '%s'";
inline constexpr const char16_t* SInvalidBoolValue = u"'%s' is not a valid boolean value for field '%s'";
inline constexpr const char16_t* SInvalidFieldSize = u"Invalid field size";
inline constexpr const char16_t* SInvalidFieldKind = u"Invalid FieldKind";
inline constexpr const char16_t* SUnknownFieldType = u"Field '%s' is of an unknown type";
inline constexpr const char16_t* SFieldTypeNotSupported = u"Field '%s' is of a type the dataset does not support";
inline constexpr const char16_t* SDuplicateFieldName = u"Duplicate field name '%s'";
inline constexpr const char16_t* SFieldNameMissing = u"Field name missing";
inline constexpr const char16_t* SDataSetMissing = u"Field '%s' has no dataset";
inline constexpr const char16_t* SInvalidCalcType = u"Field '%s' cannot be a calculated or lookup field";
inline constexpr const char16_t* SLookupInfoError = u"Lookup information for field '%s' is incomplete";
inline constexpr const char16_t* SBCDOverflow = u"(Overflow)";
inline constexpr const char16_t* STextTrue = u"True";
inline constexpr const char16_t* STextFalse = u"False";

// Filter expressions.
inline constexpr const char16_t* SExprTermination = u"Filter expression incorrectly terminated";
inline constexpr const char16_t* SExprNameError = u"Unterminated field name";
inline constexpr const char16_t* SExprStringError = u"Unterminated string constant";
inline constexpr const char16_t* SExprInvalidChar = u"Invalid filter expression character: '%s'";
// The found token stands without quotes in the text, so quotes, where wanted, have to come with
// the argument.
inline constexpr const char16_t* SExprNoRParen = u"')' expected but %s found";
inline constexpr const char16_t* SExprNoRParenOrComma = u"')' or ',' expected but %s found";
inline constexpr const char16_t* SExprExpected = u"Expression expected but %s found";
inline constexpr const char16_t* SExprBadField = u"Field '%s' cannot be used in a filter expression";
inline constexpr const char16_t* SExprBadNullTest = u"NULL only allowed with '=' and '<>'";
inline constexpr const char16_t* SExprRangeError = u"Constant out of range";
inline constexpr const char16_t* SExprTypeMis = u"Type mismatch in expression";
inline constexpr const char16_t* SExprEmptyInList = u"IN predicate list may not be empty";
inline constexpr const char16_t* SExprUnknownFunction = u"Unknown function '%s' in filter expression";
// A bare word that fits the "but %s found" texts: "Expression expected but nothing found".
inline constexpr const char16_t* SExprNothing = u"nothing";

// Data packets.
inline constexpr const char16_t* SPacketNotAPacket = u"Not a data packet";
// ReadPacketHeader widens the 16-bit version to int to suit the %d.
inline constexpr const char16_t* SPacketVersion = u"Unsupported data packet version %d";
// Raised both when a read would pass the end of the bytes and when the header declares more bytes
// than are available.
inline constexpr const char16_t* SPacketTruncated = u"Data packet is truncated";
// The argument is a short phrase from TPacketReader::Damaged, as in "Data packet is damaged:
// packet size".
inline constexpr const char16_t* SPacketDamaged = u"Data packet is damaged: %s";
// The record count comes first and the bytes per record second. Both are %d, so only their order
// tells them apart.
inline constexpr const char16_t* SPacketTooLarge =
    u"Data packet is too large: %d records of %d bytes exceed the memory limit";
inline constexpr const char16_t* SPacketFieldMismatch = u"Data packet does not match the dataset's fields";

// The field list text of the host's client datasets.
inline constexpr const char16_t* SFieldListNoType = u"Не указан тип данных ";

}  // namespace qd4::dbconsts
