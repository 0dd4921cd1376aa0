// The filter expressions of the client dataset: a condition over the fields
// of one record, parsed once against the dataset's fields and evaluated for
// each record through the fields (so the dataset's filter state decides which
// record they read).
//
//   condition  := or-terms          (OR, AND, NOT; parentheses)
//   comparison := sum [(= | <> | < | > | <= | >=) sum
//                      | IS [NOT] NULL | [NOT] LIKE sum | [NOT] IN (sum, ...)]
//   sum        := products with + and - (+ also joins texts); * and /
//   primary    := number ("." decimals) | 'text' ('' for a quote) | NULL |
//                 TRUE | FALSE | field name (bare, [in brackets] or "quoted")
//                 | function(arguments) | (condition)
//   functions  := UPPER LOWER TRIM TRIMLEFT TRIMRIGHT SUBSTRING(s, from[, length])
//                 YEAR MONTH DAY HOUR MINUTE SECOND DATE TIME GETDATE()
//
// A text compared with a date or number field is read as a date (process
// format settings) or number.  With foCaseInsensitive texts compare ignoring
// case; a text constant ending in "*" compared with = or <> matches by
// prefix unless foNoPartialCompare is given.  "= NULL" and "<> NULL" test
// for null; any other operation with a null gives null, and a null condition
// rejects the record.  LIKE takes "%" and "_".  Errors raise EDatabaseError
// with the platform's texts ("Field 'x' not found", "Filter expression
// incorrectly terminated", ...).
#pragma once

#include <memory>
#include <vector>

#include "platform/data/DataSet.h"

namespace qd4 {

class TFilterExpression {
 public:
  // Parses Text against DataSet's fields (which must exist, so the dataset
  // is open); raises for malformed text.
  TFilterExpression(TDataSet& DataSet, const UnicodeString& Text, TFilterOptions Options);
  ~TFilterExpression();
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // Whether the record the fields read now passes.
  bool Evaluate() const;

  struct TNode;

 private:
  std::unique_ptr<TNode> FRoot;
};

}  // namespace qd4
