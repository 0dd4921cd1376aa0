// The SQL that the host runs on its databases, in one place: one statement
// (or a script of them) with positional values run through a query
// component, answering the rows of the last result.  Value i goes to the
// query's parameter i, the ":name" markers in the order they stand (a name
// that stands twice is two parameters, bound by the engine to the first);
// surplus values are ignored and parameters left without one are Null.
// Values only ever reach the statement as parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TABSQuery;

struct TSQLResult {
  // False when the last statement yields no rows (a change, a definition).
  bool HasResult = false;
  int32_t ColumnCount = 0;
  // Each column's value: BLOBs as their bytes (ANSI strings), memos as text.
  std::vector<std::vector<Variant>> Rows;
  int64_t RowsAffected = 0;
};

// Runs SQL through Query (its database as set): the query is closed first,
// takes SQL and the values, and is closed again on every path.  MaxRows > 0
// keeps only the first rows.  Engine errors (EABSException) reach the
// caller.
TSQLResult ExecSQL(TABSQuery& Query, const UnicodeString& SQL, const std::vector<Variant>& Values, int32_t MaxRows = 0);
// The same through a query of its own on the database component named
// DatabaseName (or "MEMORY").
TSQLResult ExecSQL(const UnicodeString& DatabaseName, const UnicodeString& SQL, const std::vector<Variant>& Values,
                   int32_t MaxRows = 0);

}  // namespace qd4
