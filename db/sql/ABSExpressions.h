// TABSSQLExpression: the SQL layer's parsed expression, behind the
// TABSExpression seam.  It reads the tokens of one command from a lexer,
// builds a tree of nodes that it owns, and evaluates the tree against a
// cursor's record buffer or against constants only.
//
// Parse errors are EABSException with the grammar's messages and codes;
// "line %d, column %d" is the position of the token at fault.  Expression
// texts come from outside, so parsing is bounded: nesting deeper than
// kMaxExpressionDepth raises ExpressionIsNestedTooDeeplyAt, and a text that would keep the parser
// retrying alternatives raises ExpressionIsTooComplexAtLine; neither exhausts stack or time.
//
// A condition whose value is NULL counts as False (GetResult, GetValue(false)).
#pragma once

#include <cstdint>
#include <memory>

#include "db/schema/ABSExpressionIntf.h"
#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLComponentsIntf.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TABSAO;

// Parentheses (and function calls) nested within one another.
constexpr int32_t kMaxExpressionDepth = 128;
// The longest chain of * and / (each operator a level of the tree).
constexpr int32_t kMaxExpressionChain = 1000;

class TABSSQLExpression final : public TABSExpression {
 public:
  TABSSQLExpression();
  // Adopts RootNode (may be nil) as the root.
  explicit TABSSQLExpression(TABSExprNode* RootNode);
  ~TABSSQLExpression() override;

  // The query of the statement that parses this expression: its subqueries
  // run there.  Without it a subquery in the text raises SubqueryCannotStandHereAtLine.
  void SetQuery(const TABSSQLQueryInfo& Query) {
    FQuery = Query;
    FHasQuery = true;
  }

  // --- entry points; each frees the tree it had first ---
  // A boolean expression from the lexer's current token on (which must be
  // set to a command); nested ANDs are flattened into the root.  UnexpectedEndOfSQLParseForBooleanExpression at
  // the end of the command, BooleanExpressionExpectedParseForBooleanExpression when nothing matches.
  void ParseForBooleanExpression(TABSLexer& Lexer);
  // One value expression; the expression stays empty when nothing matches.
  // UnexpectedEndOfSQLParseForValueExpression at the end of the command.
  void ParseForValueExpression(TABSLexer& Lexer);
  // One value that is a literal alone, followed by "," or ")": a number with
  // or without its sign, a quoted text, NULL, TRUE, FALSE, or DATE, TIME or
  // TIMESTAMP before a quoted text that reads as one.  Builds the tree that
  // ParseForValueExpression builds for it, without that parse's search, and
  // moves the lexer past it.  False, nothing changed, for any other text.
  bool ParseForLiteralValue(TABSLexer& Lexer);
  // The value of the literal ParseForLiteralValue reads, without a tree:
  // Value becomes what GetValue(true) of that tree gives, and the lexer
  // moves past it.  False, the lexer unchanged, where it declines.
  static bool ReadLiteralValue(TABSLexer& Lexer, TABSVariant& Value);
  bool ParseForDefaultValueExpression(const UnicodeString& Text) override;
  // A dataset filter over Cursor's fields (parameter markers fail).  BlankSQLCommandParseForFilter
  // for a text without tokens; EndOfSQLCommandParseForFilter when tokens are left after the condition.
  void ParseForFilter(TABSCursor* Cursor, const UnicodeString& Filter, bool CaseInsensitive, bool PartialKey) override;
  // FieldNames ";"-separated; KeyValues one value, or an array of one per
  // name (CountOfFieldNames when the counts differ).  Equalities under one AND, NULL
  // ordered lowest; an integer or float key for a date field is a date-time.
  void ParseForLocate(TABSCursor* Cursor, const UnicodeString& FieldNames, const Variant& KeyValues,
                      bool CaseInsensitive, bool PartialKey) override;
  // "FieldName Operator Value", case-sensitive, NULL ordered lowest.
  void ParseForIsAnyRecordMatchCondition(TABSCursor* Cursor, const UnicodeString& FieldName, TABSDataOperator Operator,
                                         const TABSVariant& Value) override;

  // --- evaluation ---
  TABSVariant* GetValue(bool TrueFalseNullLogic) override;
  // ValueIsNullGetResult for an empty expression.
  bool GetResult() override;
  bool GetRecordIntegerTest(TABSRecordIntegerTest& Test) override;
  void AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) override;
  // Storage binds a record test to its buffer before each record: a bind to
  // the buffer the own fields hold already, with nothing edited or bound
  // since, walks nothing.
  void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  // A caller that takes nodes out of the tree and puts them back says so:
  // what was bound since may not hold for them.
  void NoteTreeEdited() { ++FEdits; }
  // Binds the field references to the current row of an operator (AO, else
  // the outer query's operator, else the outer cursor), then adjusts the
  // constants to them.
  void AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
  // The type, size and precision of the value (aftUnknown / 0 when empty).
  TABSAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  // True when empty, else whether the root can stand in a grouped select
  // list (GroupByFields ";"-separated).
  bool CanBeUsedInGroupBy(const UnicodeString& GroupByFields);
  // Aggregation, forwarded to the root (False / nothing when empty).
  bool IsAggregated();
  bool IsAggregatedCountAll();
  void Init();
  void Accumulate();
  void SetCountAll(int32_t RecordCount);

  // --- inspection and tree editing ---
  bool IsEmpty() override;
  bool IsField() const;
  bool IsFieldsExpression() override;
  // Table and field name of a root field node; NodeIsNotField otherwise.
  void GetFieldInfo(UnicodeString& TableName, UnicodeString& FieldName) const;
  void MoveAndNodesToRoot();
  // Each part "field BETWEEN number AND number" of the filter becomes the
  // two comparisons it stands for, which an index range can serve.
  void SplitBetweenParts();
  void AddNode(TABSExprNode* Node) override;
  // Moves Expr's whole tree into this expression, joined to what is here by
  // AND (nested ANDs flattened); Expr is left empty.
  void AddAndMoveNodesFromExpression(TABSSQLExpression& Expr);
  TABSExprNode* RootNode() const { return FRootExprNode; }
  // The root, no longer the expression's (nil when empty).
  TABSExprNode* ReleaseRootNode() {
    ++FEdits;
    TABSExprNode* n = FRootExprNode;
    FRootExprNode = nullptr;
    return n;
  }
  // Node (adopted; may be nil) becomes the root; the tree before is freed.
  void SetRootNode(TABSExprNode* Node) {
    if (Node == FRootExprNode) return;
    Reset();
    FRootExprNode = Node;
  }

  // --- index scan conditions (the root and the parts of a root AND) ---
  void CreateIndexScanConditions(TABSIndexDefs& IndexDefs, TABSScanSearchConditionArray& ScanConditions,
                                 int32_t SessionID) override;
  bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef) override;
  // x IN (an uncorrelated subquery of integers) over an indexed integer column.
  bool CreateIndexKeySet(TABSIndexDefs& IndexDefs, int32_t SessionID, TABSScanKeySet& KeySet) override;
  void RemoveExtractedNodes(TABSScanSearchConditionArray& ScanConditions, int32_t ScanConditionNo,
                            int32_t ScanEndConditionNo) override;

 private:
  class TParser;
  friend class TParser;
  void Reset();
  std::vector<TABSExprNode*> Parts() const;

  // What the tree was last bound to without an outer query, and the
  // comparisons among its nodes whose constant follows the column's type
  // (AdjustConstTypes); FEdits counts the edits of the tree and the binds
  // of its nodes, so a bind made since has another count.
  struct TBinding {
    const TABSCursor* Cursor = nullptr;
    const void* Defs = nullptr;
    const void* Visible = nullptr;
    const uint8_t* Buffer = nullptr;
    uint64_t Stamp = 0;
    uint64_t Edits = 0;
    bool Valid = false;
  };
  bool SameBinding(const TABSCursor& Cursor) const;
  void NoteBinding(const TABSCursor& Cursor);
  TBinding FBinding;
  std::vector<TABSExprNodeComparison*> FAdjusting;
  bool FAdjustingFound = false;  // for FBinding, found at its first use
  uint64_t FEdits = 0;
  // The buffer the own fields were last bound to (AssignCursorBuffer), and
  // the edit count that bind left.
  const uint8_t* FOwnBuffer = nullptr;
  uint64_t FOwnBufferEdits = 0;

  TABSCursor* LCursor = nullptr;
  TABSExprNode* FRootExprNode = nullptr;  // owned
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  TABSSQLQueryInfo FQuery;
  bool FHasQuery = false;
};

// The value of a literal token as an expression holds it: an integer (32
// bits when it fits, else 64), a float, a text (one byte a character when
// every character has one); Kind bftDate, bftTime or bftDateTime reads a
// quoted text as that kind.  False, Value undefined, when Text is not one.
bool LiteralTokenValue(TTokenType Type, UnicodeStringView Text, TABSBaseFieldType Kind, TABSVariant& Value);
// The value LiteralTokenValue gives an integer literal of at most 18 digits
// that reads as I.
void IntegerLiteralValue(int64_t I, TABSVariant& Value);

// Registers TABSSQLExpression as the storage's expression factory.
void RegisterSQLExpressions();

}  // namespace qd4
