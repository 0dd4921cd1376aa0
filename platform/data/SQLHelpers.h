// What a dataset's provider answers from SQL text alone: the table a
// statement reads (the first name after FROM), whether it reads several
// tables (a "," or a JOIN before the next section), and the index its ORDER
// BY asks for.
// The tokenizer knows names quoted with ", ', ` or [ ], "--", "//" and
// "/* */" comments, and table prefixes ("t.name").
#pragma once

#include <memory>

#include "platform/data/IndexDefs.h"

namespace qd4 {

class TDataSet;

// clang-format off
enum TSQLToken : uint8_t {
  stUnknown, stTableName, stFieldName, stAscending, stDescending, stSelect, stFrom, stWhere, stGroupBy,
  stHaving, stUnion, stPlan, stOrderBy, stForUpdate, stEnd, stPredicate, stValue, stIsNull, stIsNotNull,
  stLike, stAnd, stOr, stNumber, stAllFields, stComment, stDistinct,
};
// clang-format on

// True for the tokens that open a section of a statement.
bool IsSQLSection(TSQLToken Token);

// The token at Pos (moved past it), its text in Token (quotes removed).
// CurSection is the section being read (stFrom makes plain names table names).
TSQLToken NextSQLToken(UnicodeStringView SQL, size_t& Pos, UnicodeString& Token, TSQLToken CurSection);

// The first table after FROM, with its prefixes ("db.t"); empty when none.
UnicodeString GetTableNameFromSQL(UnicodeStringView SQL);
// GetTableNameFromSQL, or empty for a query of several tables.
UnicodeString GetTableNameFromQuery(UnicodeStringView SQL);
bool IsMultiTableQuery(UnicodeStringView SQL);
// A new index definition (the caller owns it) over the ORDER BY fields that
// DataSet has (names, or 1-based column numbers), with the DESC ones in
// DescFields; nullptr when the text orders by none of them.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(UnicodeStringView SQL, const TDataSet& DataSet);

}  // namespace qd4
