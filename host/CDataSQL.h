// The SQL that the host runs on its databases, in one place: one statement
// (or a script of them) with positional values, answering the rows of the
// last result.  Values go to the statement's parameters (":name" or "?") in
// the order the parameters first appear; surplus values are ignored and
// parameters left without one are Null.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

struct TSQLResult {
  // False when the last statement yields no rows (a change, a definition).
  bool HasResult = false;
  int32_t ColumnCount = 0;
  std::vector<std::vector<Variant>> Rows;
  int64_t RowsAffected = 0;
};

// Runs SQL on the database component named DatabaseName (or "MEMORY").
// MaxRows > 0 keeps only the first rows.  Engine errors (EABSException)
// reach the caller.
TSQLResult ExecSQL(const UnicodeString& DatabaseName, const UnicodeString& SQL, const std::vector<Variant>& Values,
                   int32_t MaxRows = 0);

}  // namespace qd4
