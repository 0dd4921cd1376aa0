// Dividing a query's conditions among its operators.  WHERE and HAVING are
// split into AND-parts and each part goes to the lowest operator that can
// evaluate it (never below an outer join, a set operation or the root of a
// FROM subquery, whose columns are not those of its tables); equalities
// between a column of one join input and a column of the other become the
// join's column pairs; select-list aliases in a condition become the
// aliased expressions.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

class TABSCursor;
class TABSExprNode;
class TABSSQLExpression;

// Whether Node can be evaluated on AO's rows (with the outer query's
// operator and cursor for outer references): constants always; a field when
// AO, the outer operator or the outer cursor has it; an aggregate only on a
// grouping operator; a subquery when its own tree builds with AO as the
// outer operator and all its conditions apply; anything else when all its
// children can.
bool CanBeAssigned(TABSExprNode* Node, TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                   bool ForHavingClause);

// Hands the parts of Condition that an operator can evaluate to it
// (SetFilter) and removes them from Condition; with AllowRecurse the
// children of AO are offered them first (not those of an outer join or a
// set operation, nor through an operator of Boundaries).  What no operator
// takes stays in Condition.
void ApplyFilterParts(TABSSQLExpression& Condition, TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                      bool AllowRecurse, bool ForHavingClause, const std::vector<TABSAO*>* Boundaries = nullptr);

// Whether Node is an equality of a plain column of AO1 with a plain column
// of AO2 (either order), each matching one column.  AmbiguousFieldReferenceToAOGroupBy /
// AmbiguousFieldReferenceToIsJoinCondition when the left / right column matches several columns of the two inputs.
bool IsJoinCondition(TABSExprNode* Node, TABSAO* AO1, TABSAO* AO2);

// Takes the join equalities between AO1 and AO2 out of Condition: the
// column written first goes to FieldList1, the other to FieldList2.
// Answers how many it took.
int32_t ExtractJoinConditions(TABSSQLExpression& Condition, TABSAO* AO1, TABSAO* AO2, TABSFields& FieldList1,
                              TABSFields& FieldList2);

// Every unqualified field of Condition that names an alias of SelectList
// becomes (a copy of) that item: its expression, or its table column.
void ReplacePseudonyms(TABSSQLExpression& Condition, const TABSSelectList& SelectList);

}  // namespace qd4
