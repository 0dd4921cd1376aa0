/*
 * Translates between SQL type names, the engine's advanced and base field types, and dataset field
 * types, all from one constant table. Each conversion scans the rows from the top and takes the
 * first match, so row order decides every ambiguous case and the conversions are not exact
 * inverses of one another. A failed lookup gives an unknown value or the name "Unknown", except in
 * FieldTypeToAdvancedFieldType, which throws.
 */
#include "db/core/ABSSQLTypes.h"

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

// Names and types repeat on purpose: FLOAT's second row gives ftBCD its
// engine type, and BLOB has one row per BLOB-like dataset type.
constexpr TSQLFieldType kSQLFieldTypes[] = {
    {u"CHAR", aftChar, bftChar, ftFixedChar},
    {u"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {u"STRING", aftString, bftVarchar, ftString},
    {u"VARCHAR", aftString, bftVarchar, ftString},
    {u"VARCHAR2", aftString, bftVarchar, ftString},
    {u"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {u"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {u"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {u"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {u"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {u"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {u"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {u"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {u"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {u"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {u"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {u"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {u"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {u"WORD", aftWord, bftUnsignedInt16, ftWord},
    {u"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {u"BYTE", aftByte, bftUnsignedInt8, ftByte},
    {u"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {u"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {u"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {u"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {u"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {u"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {u"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {u"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {u"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {u"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {u"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {u"FLOAT", aftDouble, bftDouble, ftFloat},
    {u"FLOAT", aftDouble, bftDouble, ftBCD},
    {u"SINGLE", aftSingle, bftSingle, ftFloat},
    {u"DOUBLE", aftDouble, bftDouble, ftFloat},
    {u"EXTENDED", aftExtended, bftExtended, ftFloat},
    {u"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {u"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {u"BOOL", aftBoolean, bftLogical, ftBoolean},
    {u"BIT", aftBoolean, bftLogical, ftBoolean},
    {u"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {u"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {u"DATE", aftDate, bftDate, ftDate},
    {u"TIME", aftTime, bftTime, ftTime},
    {u"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {u"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {u"BYTES", aftBytes, bftBytes, ftBytes},
    {u"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {u"BLOB", aftBlob, bftBlob, ftBlob},
    {u"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {u"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {u"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {u"BLOB", aftBlob, bftBlob, ftOraBlob},
    {u"BLOB", aftBlob, bftBlob, ftOraClob},
    {u"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {u"MEMO", aftMemo, bftClob, ftMemo},
    {u"CLOB", aftMemo, bftClob, ftMemo},
    {u"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {u"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {u"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {u"GUID", aftGuid, bftChar, ftGuid},
};
// Stops the build when a row is added or removed without changing this count, a reminder that the
// position of a new row can change what the lookups return.
static_assert(std::size(kSQLFieldTypes) == 62);

// Returns a pointer into the constant table, valid for the whole run, or null when no row
// satisfies p. Every caller has to handle the null case.
template <class Pred>
const TSQLFieldType* FirstRow(Pred p) {
  for (const TSQLFieldType& r : kSQLFieldTypes)
    if (p(r)) return &r;
  return nullptr;
}

// Changes only a to z, independent of locale, which is enough because the names in the table are
// plain ASCII capitals.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

// The span refers to the static table itself, so callers may keep it, and they see repeated names
// and types as separate rows.
std::span<const TSQLFieldType> SQLFieldTypes() { return kSQLFieldTypes; }

// Ignores ASCII case but otherwise needs the whole name to match: "varchar" gives aftString, while
// a name with spaces or a length after it gives aftUnknown.
TABSAdvancedFieldType SQLNameToAdvancedFieldType(UnicodeStringView Name) {
  UnicodeString up(Name);
  for (char16_t& c : up) c = AsciiUpper(c);
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return up == x.SqlName; });
  return r ? r->AdvancedFieldType : aftUnknown;
}

// Rows that share an advanced type also share its base type, so here the first match loses
// nothing.
TABSBaseFieldType AdvancedToBaseFieldType(TABSAdvancedFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.AdvancedFieldType == t; });
  return r ? r->BaseFieldType : bftUnknown;
}

// Several advanced types can share a base type, and the topmost row wins: bftSignedInt32 gives
// aftInteger rather than an autoinc type, and bftClob gives aftMemo.
TABSAdvancedFieldType BaseToAdvancedFieldType(TABSBaseFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.BaseFieldType == t; });
  return r ? r->AdvancedFieldType : aftUnknown;
}

// The first row decides here too: ftWideString gives aftWideChar, not aftWideString, and ftFloat
// gives aftDouble. ftBCD is found only through the second FLOAT row.
TABSAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.FieldType == t; });
  if (!r)
    throw EABSException(ABSErr::UnknownDataTypeFieldTypeToAdvancedFieldType, {AsciiToUnicode(std::to_string(int(t)))});
  return r->AdvancedFieldType;
}

// Going to a dataset type and back can change the type: aftCardinal gives ftLargeint, which maps
// back to aftLargeint. For aftByte the BYTE row comes first, so the result is ftByte, not the
// ftWord of UNSIGNEDINT8.
TFieldType AdvancedFieldTypeToFieldType(TABSAdvancedFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.AdvancedFieldType == t; });
  return r ? r->FieldType : ftUnknown;
}

// Of several synonyms the topmost is returned, so aftString reads "STRING" and aftBoolean reads
// "LOGICAL", whichever name was used originally.
UnicodeString AdvancedFieldTypeToSQLName(TABSAdvancedFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.AdvancedFieldType == t; });
  return r ? r->SqlName : u"Unknown";
}

// bftChar reads "CHAR" although the GUID row has the same base type. The fallback "Unknown" is not
// a table name, so SQLNameToAdvancedFieldType turns it into aftUnknown.
UnicodeString BaseFieldTypeToSQLName(TABSBaseFieldType t) {
  const TSQLFieldType* r = FirstRow([&](const TSQLFieldType& x) { return x.BaseFieldType == t; });
  return r ? r->SqlName : u"Unknown";
}

}  // namespace qd4
