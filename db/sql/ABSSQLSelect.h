// The query statements.  Every query is a TABSSQLUnion: a tree of
// TABSQueryExprNode whose leaves are TABSSQLSelect blocks combined by UNION,
// EXCEPT (MINUS) and INTERSECT (INTERSECT binds closer; each is
// left-associative).  Running a query builds a tree of relational operators
// (TABSAO) from its FROM, WHERE, GROUP BY, HAVING, select list, TOP and
// ORDER BY, locks its tables, executes the root (which materializes the
// result) and, for a statement of the script, decides whether the result
// may be edited and copies it into the INTO table.
//
// A result is live (editable, the stored table itself through its filter)
// only when the query asks for it and is a plain selection from one table,
// or has an INTO table; otherwise it is a read-only temporary table.  WHERE
// and HAVING are split into AND-parts, each handed to the lowest operator
// that can evaluate it; equalities between the inputs of a join become its
// join columns.  A query keeps its parsed form: every run builds a new
// operator tree from copies of its conditions and select list, and frees
// the tree of the run before.
//
// Parse errors are EABSException with the grammar's codes and positions;
// SearchConditionIsNotApplicable / HavingConditionIsNotApplicable / ONConditionForJOINIsNot for a WHERE, HAVING or ON
// part that no operator can take; TableIsLockedExecuteLocked when the tables stay locked for 900 tries 100 ms apart
// (SQLQueryLockRetry).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/sql/ABSAOJoin.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSAOUnion.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "db/sql/ABSSQLCommand.h"
#include "platform/classes/Strings.h"

namespace qd4 {

class TABSExprNodeConst;
class TABSSQLExpression;
class TABSSQLUnion;

struct TABSSortSpecification {
  UnicodeString TableName;   // empty when the column is not qualified
  UnicodeString ColumnName;  // a name, or a select-list position written as an integer
  bool Descending = false;
};

enum TABSTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

// One FROM item: a table, a join of two items, or a subquery.
class TABSTableReference {
 public:
  TABSTableReference();
  ~TABSTableReference();
  TABSTableReference(const TABSTableReference&) = delete;
  TABSTableReference& operator=(const TABSTableReference&) = delete;

  // Turns this reference in place into the join of (a copy of) itself with
  // RightNode (adopted).
  void MakeJoin(std::unique_ptr<TABSTableReference> RightNode, TABSJoinType JType, bool IsNatural,
                std::unique_ptr<TStringList> Fields, std::unique_ptr<TABSSQLExpression> OnCondition);
  // The name the columns of a table reference are qualified with: the
  // alias, else the table name.
  UnicodeString QualifierName() const;

  TABSTableType TableType = attTable;
  UnicodeString DatabaseName;  // the database file prefix
  UnicodeString TableName;
  UnicodeString Pseudonym;
  UnicodeString Password;
  // Where a table's name stands in the statement: the leaf made from the
  // reference carries it, so that plans can know a leaf of another tree
  // of the same query for the same table.
  int32_t TokenNo = -1;
  bool InMemory = false;
  bool NaturalJoin = false;
  TABSJoinType JoinType = ajtCross;
  std::unique_ptr<TABSTableReference> LeftTable;
  std::unique_ptr<TABSTableReference> RightTable;
  std::unique_ptr<TStringList> UsingFields;
  std::unique_ptr<TABSSQLExpression> SearchCondition;  // ON
  std::unique_ptr<TABSSQLUnion> SubQuery;
  // The database component made for a file prefix, while the tree lives.
  std::unique_ptr<TABSSQLDatabase> ExternalDBToFree;
};

// Base of the statements that yield rows.
class TABSSQLCursorCommand : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  ~TABSSQLCursorCommand() override;

  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;
  TABSCursor* GetResultCursor() override;
  TABSSQLTable* GetResultDataset() override;

  // Whether every WHERE and HAVING part found an operator in the last build.
  virtual bool AllConditionsApplied() = 0;
  // A new operator tree (the caller owns it).  With AllowNotAppliedConditions
  // a part no operator takes stays in the statement instead of raising.
  virtual TABSAO* BuildAOTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                              TABSCursor* ParentCursor, bool AllowNotAppliedConditions) = 0;
  // Runs the last run's tree again, for the outer query's current row, when
  // its root is the stored table itself (executing a table only gives it
  // its order and filter, so the tree stays whole) or streams over it;
  // false, and nothing done, for any other tree, which its run consumed.
  // KeepRecordBitmap: the filter selects what it selected last time (no
  // outer row, nothing but the row in it), so the table's record bitmap
  // stands while the storage finds it current.
  bool ExecuteAgain(TABSAO* ParentQueryAO, TABSCursor* ParentCursor, bool KeepRecordBitmap = false);
  // Whether ExecuteAgain would run the last run's tree.
  bool CanExecuteAgain() const;
  // ExecuteAgain as a statement of a script (a processor's kept statement),
  // with the result's ReadOnly as ExecSQL gives it; false, nothing done,
  // when the tree cannot run again.  ConstantsChanged: the tree's constants
  // were given other values since its last run, so its filter selects anew.
  bool ExecSQLAgain(bool RequestLive, bool& ReadOnly, bool ConstantsChanged = false);
  // Whether the last run's root is the stored table itself (a live result).
  bool RootIsTable() const;
  // The last run's root when it streams its rows (read them through it).
  TABSAO* StreamedRoot() const { return RootAO && RootAO->IsStreamed() ? RootAO.get() : nullptr; }
  // Frees the operator tree of the last run.
  void FreeTree();
  // Counts the operator trees built and freed: what was gathered from one
  // tree (or from the parse it was built from) belongs to the tree that
  // stands while the count is unchanged.
  uint64_t TreeBuilds() const { return FTreeBuilds; }
  // The constants of the tree that a kept statement's literals are bound
  // into, gathered at TreeBuilds() == Build, and those of the parse;
  // ParseBehind while the parse's do not hold the values the tree's hold.
  struct TBoundConsts {
    std::vector<TABSExprNodeConst*> Nodes;
    uint64_t Build = UINT64_MAX;
    std::vector<TABSExprNodeConst*> ParseNodes;
    bool ParseGathered = false;
    bool ParseBehind = false;
  };
  TBoundConsts BoundConsts;
  // A statement kept to run again on a single-user database: the stored
  // tables its leaves read stay open when they go, for the next build of
  // the same parse (TABSSpareTables); off, the spares are closed.
  void SetKeepsTablesOpen(bool Value);
  bool HasSpareTables() const { return !FSpareTables.Empty(); }
  TABSSpareTables& SpareTables() { return FSpareTables; }

  // The caller reads the result whole before its tables change and drops it
  // with the next statement (a statement run by a tool that prints it): a
  // plain selection without RequestLive may then read the stored table
  // through its filter, read-only, instead of a copy of it.
  bool TransientResult = false;
  // The caller (a subquery) reads the result through the root operator: a
  // computation over one table may then stream its rows unmaterialized
  // (TABSAO::StreamResult), and run again for the next outer row.
  bool ReadsThroughRoot = false;
  // The caller of a root query reads its rows once, forwards, through
  // TABSSQLResultRows (with TransientResult): a computation over one table
  // then streams through the root instead of filling a result table, and
  // GetResultDataset is nil; so do the groups of a grouping over a streamed
  // join or projection, whose tree then runs only once.
  bool StreamsResult = false;
  UnicodeString IntoDatabase;  // the database file prefix of INTO
  UnicodeString IntoTable;
  bool IntoImmediate = false;
  std::vector<TABSSortSpecification> OrderBySpecs;
  std::unique_ptr<TABSAO> RootAO;

 protected:
  // ORDER BY: the specifications into OrderBySpecs (the current token is ORDER).
  void ParseOrderBy();
  // The sort specifications resolved against Root's columns become Root's
  // ordering.  ColumnFromORDERBYClauseNot for a column Root lacks, InvalidFieldNumberInORDERBY for a bad position.
  static void ApplyOrderBy(TABSAO& Root, const std::vector<TABSSortSpecification>& Specs);
  // Locks the tables of RootAO (waiting as SQLQueryLockRetry says),
  // executes it and unlocks them, also on failure.
  void ExecuteLocked(bool IsRoot, TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
  // Copies the result of the run into the INTO table (ImportTable).
  void CopyIntoTable(const TABSSQLQueryInfo& Query);
  // The table the last run's tree reads (CanExecuteAgain).
  TABSAO& Leaf() const;
  // ExecuteAgain's run of the tree that stands, Leaf its table.
  void RunAgain(TABSAO& Leaf, TABSAO* ParentQueryAO, TABSCursor* ParentCursor, bool KeepRecordBitmap);

  // BuildAOTree for the root of a run, from the spares when the statement
  // keeps its tables open.
  TABSAO* BuildRootTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                        TABSCursor* ParentCursor);

  std::unique_ptr<TABSSQLDatabase> FIntoDatabaseLink;
  bool FGroupsStreamed = false;  // the last run's root is a grouping whose groups stream
  bool FKeepsTablesOpen = false;
  TABSSpareTables FSpareTables;
  uint64_t FTreeBuilds = 0;
  // Whether a node of the tree that stands counts rows (ROWNUM), asked at
  // TreeBuilds() == FCountsBuild.
  uint64_t FCountsBuild = UINT64_MAX;
  bool FCounts = false;
};

// The tables (and derived tables) one SELECT block may read, and the
// queries one set operation chain may join: a planned tree of more costs
// more than it is worth, and past these a statement fails with TooManyTablesInOneQuery and
// TooManyQueriesJoinedBySet instead.
constexpr int32_t kMaxQueryTables = 64;
constexpr int32_t kMaxSetOperands = 500;

class TABSSQLSelect : public TABSSQLCursorCommand {
 public:
  using TABSSQLCursorCommand::TABSSQLCursorCommand;
  ~TABSSQLSelect() override;
  // A SELECT block from SELECT to the token after it.
  void Parse() override;
  bool AllConditionsApplied() override;
  TABSAO* BuildAOTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                      bool AllowNotAppliedConditions) override;
  // The spare its one leaf would take, for a selection from one stored table
  // of the database of Query (the first leaf of its build); false for any
  // other selection.
  bool OneTableKey(const TABSSQLQueryInfo& Query, TABSSpareTables::TKey& Key) const;

  bool Distinct = false;
  int32_t TopRowCount = -1;
  int32_t FirstRowNo = -1;
  bool AllFields = false;
  TABSSelectList SelectList;
  std::vector<std::unique_ptr<TABSTableReference>> FromTables;
  std::unique_ptr<TABSSQLExpression> SearchCondition;  // WHERE
  TABSFields GroupByFields;
  std::unique_ptr<TABSSQLExpression> HavingCondition;
  bool FSubqueryHasNotAppliedConditions = false;

 private:
  void ParseSelectList();
  void ParseInto();
  void ParseFrom();
  // GROUP BY columns: plain field references (FieldNameExpectedParseFieldList otherwise).
  void ParseFieldList(TABSFields& Fields);
  // One FROM item with the joins after it.
  std::unique_ptr<TABSTableReference> ParseTableReference();
  // A table or a parenthesized item, without the joins after it.
  std::unique_ptr<TABSTableReference> ParseTablePrimary();
  std::unique_ptr<TABSSQLExpression> ParseCondition();
  std::unique_ptr<TABSSQLExpression> ParseValue();
  // Select-list aliases in a condition become the items' expressions.
  void ReplacePseudonyms(TABSSQLExpression* Condition) const;

  // Padded: an outer join above pads this reference's rows with NULLs, so
  // the WHERE clause, which tests the padded rows, is none of its joins'.
  TABSAO* BuildReference(TABSTableReference& Ref, const TABSSQLQueryInfo& Query, TABSAO* ParentQueryAO,
                         TABSCursor* ParentCursor, bool AllowNotAppliedConditions, bool Padded = false);
  bool IsGrouping() const;
  // Whether an aliased table of this block answers to its table name too:
  // only when neither this block nor a query around it (nor the outer
  // cursor) has a table that answers to that name exactly, so that a
  // qualified name binds to the nearest query that names the table.
  bool AnswersToTableName(const TABSTableReference& Ref, TABSCursor* ParentCursor) const;

  // The working copies of the last build (conditions lose their parts to
  // the operators).
  std::unique_ptr<TABSSQLExpression> FWhere;
  std::unique_ptr<TABSSQLExpression> FHaving;
  // The roots of FROM subqueries of the last build: WHERE parts are not
  // pushed through them (their columns are the subquery's, not its tables').
  std::vector<TABSAO*> FSubqueryRoots;
  int32_t FTableCount = 0;  // of FROM, as parsed
  int32_t FCommandNo = -1;  // where the block starts
  int32_t FFirstToken = -1;
};

enum TABSQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

class TABSQueryExprNode {
 public:
  TABSQueryExprNode();
  ~TABSQueryExprNode();
  TABSQueryExprNode(const TABSQueryExprNode&) = delete;
  TABSQueryExprNode& operator=(const TABSQueryExprNode&) = delete;

  // Turns this node in place into an operation over (a copy of) itself and
  // RightNode (adopted).
  void AddNode(TABSQueryExprType NewType, std::unique_ptr<TABSQueryExprNode> RightNode, bool bAll, bool bCorresponding,
               std::unique_ptr<TStringList> ColumnList);
  // Whether a block of the subtree has an INTO table.
  bool HasInto() const;

  TABSQueryExprType NodeType = qetSelect;
  std::unique_ptr<TABSQueryExprNode> Left;
  std::unique_ptr<TABSQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<TStringList> CorrespondingFields;  // nil without a BY list
  std::unique_ptr<TABSSQLSelect> SelectCommand;      // of a leaf
};

class TABSSQLUnion : public TABSSQLCursorCommand {
 public:
  using TABSSQLCursorCommand::TABSSQLCursorCommand;
  ~TABSSQLUnion() override;
  void Parse() override;
  bool AllConditionsApplied() override;
  TABSAO* BuildAOTree(const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                      bool AllowNotAppliedConditions) override;

  std::unique_ptr<TABSQueryExprNode> FRootNode;

 private:
  std::unique_ptr<TABSQueryExprNode> ParseExpression();
  std::unique_ptr<TABSQueryExprNode> ParseTerm();
  std::unique_ptr<TABSQueryExprNode> ParsePrimary();
  // [ALL] [CORRESPONDING [BY (names)]] after a set operator.
  void ParseOperationOptions(bool& All, bool& Corresponding, std::unique_ptr<TStringList>& Columns);
  TABSAO* BuildNode(TABSQueryExprNode& Node, const TABSSQLQueryInfo& Query, bool RequestLive, TABSAO* ParentQueryAO,
                    TABSCursor* ParentCursor, bool AllowNotAppliedConditions);
  static bool NodeConditionsApplied(TABSQueryExprNode& Node);
  // One more query of the chain: TooManyQueriesJoinedBySet past kMaxSetOperands.
  void CountOperand();
  int32_t FOperandCount = 0;
};

// Whether a grouping by the keys of the join below it reads the join's rows
// as they come instead of an ordered copy (on by default; tests turn it off
// to compare with the copy).
bool& SQLGroupingStreamsJoins();

// Whether a grouping by computed columns (GROUP BY an alias) over one stored
// table reads the projection computing them as it streams, finding its
// groups by value, instead of a copy of the projection ordered by an index
// (on by default; tests turn it off to compare with the copy).
bool& SQLGroupingStreamsProjections();

// Whether a grouping by stored columns of exact types straight over one
// large file table reads the table in record order, finding its groups by
// value, instead of through an index built on the group columns (on by
// default; tests turn it off to compare with the index).
bool& SQLGroupingStreamsTables();

// The statement of a command that starts with SELECT or "(": a query, with
// nothing left after it (EndOfSQLCommandParse).
std::unique_ptr<TABSSQLCommand> MakeQueryCommand(TABSLexer& Lexer, const TABSSQLQueryInfo& Query);

}  // namespace qd4
