// TABSExprNodeSubquery: a query inside an expression: a scalar subquery
// "(SELECT ...)", EXISTS (SELECT ...), x [NOT] IN (SELECT ...) and the
// quantified comparisons x op ALL | ANY | SOME (SELECT ...).
//
// The node keeps where its query's tokens start in the statement's lexer
// (which must outlive it) and parses them once more for its first run.  A
// subquery that needs no column of an outer query runs once for the node's
// life and keeps its values (IN looks a value up in them in log time); a
// correlated one runs again for every outer row, with the outer query's
// operator or cursor as its parent: a plain selection from one table keeps
// its tree (the table read through the filter) and reads it again with the
// outer values of the new row, and so does a computation over one table
// that streams its rows without a copy (computed columns, aggregates
// without GROUP BY); other trees are built anew from the kept statement.  A subquery is correlated when its operator
// tree cannot be built, or not all its conditions applied, without an outer query.
//
// Errors: SubqueryMustHaveOnlyOneResult when a scalar, IN or quantified subquery gives other than
// one column; SubqueryMustHaveOnlyOneRow when a scalar subquery gives more than one row (none
// gives NULL); SubqueryCannotStandHereAtLine for a subquery where no statement stands behind the
// expression (a dataset filter).  Errors of the query itself propagate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSSQLComponentsIntf.h"

namespace qd4 {

class TABSIndexDefs;
class TABSLexer;
class TABSSQLUnion;
struct TABSScanKeySet;

// What every parse of a subquery at one place of a script learns of it once
// (TABSLexer::SubqueryFacts): where its text ends, whether it is
// correlated, and the type and size of its column as an outer query sees
// them before it runs.  Each of the last three costs a tree of the query
// built and freed; the end, a parse.
struct TABSSubqueryFacts {
  int32_t EndTokenNo = -1;  // -1 until a parse has checked the text
  int Correlated = -1;
  TABSAdvancedFieldType Type = aftUnknown;
  int32_t Size = 0;
  bool UntypedNull = false;  // the column is a NULL of no type (TABSExprNode::IsUntypedNull)
  // Whether the query applies under an outer operator, by the operator's
  // plan key (PlanScopeKey): asked again for each tree of the query
  // around it, a chain of correlated subqueries would plan each level
  // once for every level above it.
  std::map<UnicodeString, bool> AppliesUnder;
};

// skRow: the row subquery of UPDATE ... SET (a, b) = (SELECT c, d ...).
enum TABSSubqueryKind : uint8_t { skScalar, skExists, skIn, skQuantified, skRow };

// Whether subqueries may stream their rows and keep such trees for the next
// outer row (on by default; tests turn it off to compare with copies).
bool& SQLSubqueriesStream();
// Whether x IN (SELECT ...) over an indexed column may fill the table's
// record bitmap from the index, searched for the subquery's values, instead
// of testing every record (on by default; tests turn it off to compare),
// and how many times it offered the values to a table.
struct TSQLInSearch {
  bool On = true;
  uint64_t Offered = 0;
};
TSQLInSearch& SQLInSearchesIndex();

class TABSExprNodeSubquery : public TABSExprNode {
 public:
  // The lexer's current token is the query's first (SELECT or "("); Left is
  // the tested value of IN and of a quantified comparison (adopted).  Parses
  // the query once to report its syntax errors; the lexer is left at the
  // token after the query.
  TABSExprNodeSubquery(TABSSubqueryKind Kind, TABSLexer& Lexer, const TABSSQLQueryInfo& Query, TABSExprNode* Left,
                       bool Negated, TABSDataOperator CompareOperator = doUNDEFINED,
                       TABSQuantifier Quantifier = qUNDEFINED);
  ~TABSExprNodeSubquery() override;
  TABSExprNode* Clone() const override;

  TABSVariant* GetDataValue() override;
  void AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) override;
  bool RebindCursor(TABSCursor* Cursor) override;
  void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  void AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // A scalar query whose column is a NULL of no type (SELECT MIN(NULL) ...).
  bool IsUntypedNull() override;
  bool CanBeUsedInGroupBy(const UnicodeString& GroupByFields) override;
  // Whether the operand before it is an aggregate of the outer query
  // (MIN(a) IN (SELECT ...)); the subquery's own aggregates are its own.
  bool IsAggregated() override { return TABSExprNode::IsAggregated(); }
  bool CanUseIndex(int32_t, TABSSearchCondition, TABSIndexDef&, int32_t) override { return false; }

  // As a part of Expression that a record must pass (never under OR or
  // NOT): a non-negated IN of a column of the table with an index of
  // IndexDefs on it first, over an uncorrelated subquery (run here) whose
  // values are all integers, gives the values that fit the column as
  // equality keys of that index.  NULLs among the values change nothing
  // there: a record passes only on a match.
  bool CreateIndexKeySet(TABSIndexDefs& IndexDefs, int32_t SessionID, TABSExpression* Expression,
                         TABSScanKeySet& KeySet);

  // Whether the query can be run with AO (and the outer ParentQueryAO or
  // ParentCursor) as its outer query: its tree builds and every condition
  // applies.  A column it cannot find answers false; other failures of the
  // query (a missing table) propagate.  KeepColumns builds the tree even
  // when the answer is known: building it makes the outer columns it reads
  // visible in AO's tree, and a tree built anew (for the next outer row)
  // needs them as much as the first did.
  bool CanBeAssignedTo(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor, bool KeepColumns = false);
  // The correlated subqueries of N (not those inside them) run at AO's
  // rows, after the operators below have made their results with the
  // columns asked of them: asks each for the outer columns it reads, so
  // that they stay in those results.
  static void KeepOuterColumns(TABSExprNode* N, TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
  // Whether the query reads a column of an outer query (it cannot be built
  // alone); asked once per statement text.
  bool Correlated();
  // Frees the statement kept between runs, closing its tables; the next
  // use runs the query anew.
  void FreeStatement();
  // FreeStatement of every subquery in the tree N.
  static void FreeStatements(TABSExprNode* N);
  // A row subquery: runs it for the current outer row; then the column
  // count and column FieldNo of its row (NULL when it gave none).
  void ResetSubqueryFieldValues();
  int32_t SubqueryFieldCount() const { return FColumns; }
  const TABSVariant& GetSubqueryFieldValue(int32_t FieldNo);

  TABSSubqueryKind Kind;
  bool Negated;
  TABSDataOperator FCompareOperator;
  TABSQuantifier FCompareQuantifier;

 private:
  TABSExprNodeSubquery(const TABSExprNodeSubquery& From, int);
  std::unique_ptr<TABSSQLUnion> ParseQuery() const;
  // Runs the query when it must (first use, or correlated) and keeps its
  // values; for EXISTS only whether a row came.
  void Run();
  // IN and the quantified comparisons over the kept values: -1 NULL, 0, 1.
  int TestIn(const TABSVariant& V);
  // TestIn of a non-null integer among integer values (FIntKeys).
  int TestInInteger(int64_t X) const;
  // FValues in the order IN searches them.
  void SortValues();
  int TestQuantified(const TABSVariant& V);

  TABSLexer* LLexer;
  TABSSQLQueryInfo FQuery;
  int32_t FCommandNo;
  int32_t FTokenNo;
  // The outer query: an operator's current row, or a cursor's record buffer.
  TABSAO* LAO = nullptr;
  TABSAO* LParentAO = nullptr;
  TABSCursor* LCursor = nullptr;
  uint8_t* LCursorRecordBuffer = nullptr;

  // The parsed statement, kept between runs, and the outer query its last
  // tree was built for.
  std::unique_ptr<TABSSQLUnion> FStatement;
  TABSAO* FStatementAO = nullptr;
  TABSCursor* FStatementCursor = nullptr;
  int FCorrelated = -1;  // -1 not known yet
  std::shared_ptr<TABSSubqueryFacts> FFacts;
  bool FHasRun = false;
  bool FAnyRow = false;
  bool FHasNull = false;
  std::vector<std::unique_ptr<TABSVariant>> FValues;  // sorted for IN once FValuesSorted
  bool FValuesSorted = false;
  // The IN values as integers, sorted, when every one is an integer: an
  // integer probe is then searched without variants, and the variants are
  // sorted only when a probe of another type comes.  Values that lie close
  // together (at most 8 bits of span a value) are also bits from FIntBase
  // on, one test a probe.
  std::vector<int64_t> FIntValues;
  bool FIntKeys = false;
  int64_t FIntBase = 0;
  std::vector<uint64_t> FIntBits;
  TABSAdvancedFieldType FType = aftUnknown;
  int32_t FSize = 0;
  int32_t FColumns = 0;
  TABSVariant FNull;
};

}  // namespace qd4
