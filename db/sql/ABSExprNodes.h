// Nodes of a parsed SQL expression.  A node owns its children (freed with
// it) and holds the typed value of its last evaluation: GetDataValue returns
// that value, which the next evaluation overwrites, so a caller that needs it
// longer copies it.  Children are evaluated each time a node is asked.
//
// NULL rules: comparisons always give True or False (with three-valued
// logic any NULL operand gives False, with two-valued ordering NULL sorts
// lowest and two NULLs are equal); NOT, AND, OR, IN, BETWEEN and LIKE may
// give NULL; arithmetic follows TABSVariant (5 + NULL and NULL + 5 are NULL;
// a text + NULL keeps the text); a mathematical function of NULL is NULL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/storage/pages/ABSStorageTypes.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSAO;
struct TABSInPlaceColumn;
struct TABSRecordIntegerTest;
class TABSCursor;
class TABSExpression;
class TABSIndexDef;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
class TObject;

enum TABSQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

// "=", "AND", "COUNT(*)", ...; "unknown" for codes without a name.
UnicodeString GetOperatorName(TABSDataOperator Op);

class TABSExprNodeConst;
class TABSExprNodeField;

// Whether the integer V is a value of the engine integer type T (false
// for other types).
bool IntegerFits(int64_t V, TABSBaseFieldType T);

// The rule of "Value Op ALL / ANY (rows)": Op is asked of the rows with the
// operands swapped (row column, mirrored Op, Value); AnyRowMatches answers
// whether some row satisfies such a comparison.  ANY holds when one row
// does; ALL when no row violates it, so ALL over no rows is true and ANY
// over no rows false.
bool QuantifiedCompareRows(TABSDataOperator Op, TABSQuantifier Quantifier, int64_t RowCount,
                           const std::function<bool(TABSDataOperator MirroredOp)>& AnyRowMatches);

class TABSExprNode {
 public:
  TABSExprNode(TABSDataOperator Op, bool CaseInsensitive, bool PartialKey);
  virtual ~TABSExprNode();
  TABSExprNode(const TABSExprNode&) = delete;
  TABSExprNode& operator=(const TABSExprNode&) = delete;

  // Takes ownership of Node (nil is ignored).
  void AddChild(TABSExprNode* Node);
  // A deep copy: children, value and bindings.
  virtual TABSExprNode* Clone() const = 0;

  virtual void AdjustConstTypes();
  virtual TABSVariant* GetDataValue() = 0;
  // The node's value as a 64-bit integer read in place, without building
  // it, with the integer type GetDataValue would give it, when it is a
  // non-null integer the node holds or reads from a record buffer (a
  // constant, a column); false otherwise: ask GetDataValue.
  virtual bool TryGetInteger(int64_t&, TABSBaseFieldType&) { return false; }
  // The node's truth as GetDataValue's logical value would give it, read
  // without building that value, when the node can (a comparison of two
  // integers read in place); false otherwise: ask GetDataValue.
  virtual bool TryGetBoolean(bool&) { return false; }
  // This node as a constant or a column, nil when it is not one: asked of
  // every node a kept statement's walk or an index scan's analysis passes,
  // without the cost of a cast.
  virtual TABSExprNodeConst* AsConst() const { return nullptr; }
  virtual TABSExprNodeField* AsField() const { return nullptr; }
  // A node that counts rows (ROWNUM) counts from 1 again.
  virtual void RestartCount() {}
  virtual bool IsAggregated();
  virtual bool IsAggregatedCountAll() { return false; }
  // Aggregation over rows: Init before the first, Accumulate at each row,
  // SetCountAll to answer COUNT(*) from a known row count.  The base passes
  // Init and Accumulate to the children.
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(int32_t RecordCount);
  // Binds field references; the base passes the call to every child.
  virtual void AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor);
  // AssignCursor(Cursor, nil, nil) for a subtree bound to Cursor before:
  // true, each field reference bound to the current record again, when
  // every one is bound to Cursor as that call would bind it now (the
  // column of its name at the number, place, type and size it holds);
  // false when one is not, which AssignCursor then binds anew.
  virtual bool RebindCursor(TABSCursor* Cursor);
  virtual void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields);
  // Binds field references to the current row of an operator (AO, else the
  // outer query's ParentQueryAO, else the outer cursor).
  virtual void AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
  // Whether the node can stand in the select list of a grouping by the
  // ";"-separated GroupByFields: every field is grouped or under an aggregate.
  virtual bool CanBeUsedInGroupBy(const UnicodeString& GroupByFields);
  virtual int32_t GetPrecision() { return 0; }
  // "Value Op Quantifier (this)" for a node that stands for a set of rows
  // (a subquery); UnknownOperatorQuantifiedCompareRows for any other node.
  virtual bool QuantifiedCompare(TABSDataOperator Op, TABSQuantifier Quantifier, const TABSVariant& Value);
  // Whether the value is NULL by its text alone (NULL, a CASE of NULLs), so
  // that its type is no choice of the query's: a set operation takes the
  // other operand's.
  virtual bool IsUntypedNull() { return false; }
  // The common type of the children (CannotDetermineExpressionTypeGetDataType when there is none).
  virtual TABSAdvancedFieldType GetDataType();
  // Bytes of a string result; 0 otherwise.
  virtual int32_t GetDataSize();
  // Characters of Node's value read as a text (a number's longest text).
  static int32_t TextSize(TABSExprNode* Node);
  // Whether this node can give a bound for column IndexColumnNo of IndexDef,
  // behind a bound whose condition is ConditionSearchOperator.
  virtual bool CanUseIndex(int32_t IndexColumnNo, TABSSearchCondition ConditionSearchOperator, TABSIndexDef& IndexDef,
                           int32_t SessionID);
  virtual void AddAsIndexScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                                       TABSExpression* Expression);
  virtual void ExtendIndexScanCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef,
                                        TABSExpression* Expression);

  // A field of the table itself, or UPPER / LOWER of one.
  static bool CanUseNodeAsField(const TABSExprNode* Node);
  // A constant (or a reference to the outer query, fixed while it runs).
  static bool CanUseNodeAsConst(const TABSExprNode* Node);
  // The field inside UPPER / LOWER, else Node as a field; nil otherwise.
  static TABSExprNodeField* GetFieldNode(TABSExprNode* Node);

  std::vector<TABSExprNode*> Children;  // owned
  TABSDataOperator Operator;
  TABSVariant Value;
  bool FCaseInsensitive;
  bool FPartialKey;

 protected:
  // Copies children, value and flags of this node into To.
  TABSExprNode* CopyInto(TABSExprNode* To) const;
  // Writes a copy of Value as field FieldNo of Cursor into the condition's
  // key buffer and records Expression and this node as its source.
  void AddScanConditionValue(const TABSVariant& Value, TABSCursor* Cursor, int32_t FieldNo, TABSExpression* Expression,
                             TABSScanSearchCondition& ScanCondition);
  // Appends a bound on IndexDef with KeyValue for Field (bound to a cursor)
  // as its first key column, recording Expression and this node.
  void AddNewScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                           TABSSearchCondition Condition, const TABSVariant& KeyValue, TABSExprNodeField& Field,
                           TABSExpression* Expression, bool PartialCompare);
};

class TABSExprNodeConst : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  TABSExprNodeConst();
  TABSVariant* GetDataValue() override { return &Value; }
  bool TryGetInteger(int64_t& V, TABSBaseFieldType& Type) override;
  TABSExprNodeConst* AsConst() const override { return const_cast<TABSExprNodeConst*>(this); }
  bool IsUntypedNull() override { return Value.IsNull(); }
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  bool IsUpperCase() const;
  bool IsLowerCase() const;
  // At least two characters, the first "%" is the last character, no "_".
  bool IsLikePatternEqualToPartialComparePattern() const;
  // Drops the last character.
  void TruncateForPartialCompare();

  // The command's token the value was read from when it is a plain literal
  // that a kept statement may take anew from another text of the same
  // form; -1 when the value is not one (made by the parser, or decided a
  // form, as a LIKE pattern read as a prefix does).
  int32_t LiteralNo = -1;
};

// A column of a cursor's record buffer, or of an operator's current row.
class TABSExprNodeField : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  // Bound at once when Cursor is given.
  TABSExprNodeField(TABSCursor* Cursor, const UnicodeString& FieldName, const UnicodeString& TableName);

  // DatasetAndAONotAssigned when bound to neither a record buffer nor an operator.
  TABSVariant* GetDataValue() override;
  bool TryGetInteger(int64_t& V, TABSBaseFieldType& Type) override;
  TABSExprNodeField* AsField() const override { return const_cast<TABSExprNodeField*>(this); }
  // ValueIsNullAssignCursor without a cursor; FieldNotFoundAssignCursor when the cursor has no such field.
  void AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) override;
  bool RebindCursor(TABSCursor* Cursor) override;
  void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  // FieldNotFoundAssignAO "table.field" when no operator (nor the outer cursor) has the
  // column; AmbiguousFieldReferenceToAOGroupBy when a name without a table names columns of two inputs.
  void AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;
  bool CanBeUsedInGroupBy(const UnicodeString& GroupByFields) override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return FFieldSize; }
  int32_t GetPrecision() override { return FFieldPrecision; }
  // Binds to AO when it has the column; false (nothing changed) otherwise.
  bool TryAssignAO(TABSAO* AOToAssign);
  TABSAO* AO() const { return LAO; }
  // The column this node reads through its operator, found as
  // TABSAO::ResolveInPlace finds it; false when bound to a record buffer.
  bool ResolveInPlace(bool NullOnly, TABSInPlaceColumn& Column) const;
  const UnicodeString& FieldNameInAO() const { return FFieldNameInAO; }

  const UnicodeString& TableName() const { return FTableName; }
  const UnicodeString& FieldName() const { return FFieldName; }
  int32_t FieldNo() const { return FFieldNo; }
  int32_t OffsetInBuffer() const { return FFieldOffsetInBuffer; }
  int32_t FieldSize() const { return FFieldSize; }
  TABSBaseFieldType BaseFieldType() const { return FBaseFieldType; }
  TABSCursor* Cursor() const { return LCursor; }
  bool GetFromParent() const { return FGetFromParent; }
  // A column of the outer query that the query's own rows do not have (a
  // select-list item naming the outer row): bound to the outer query only,
  // never to a column of the query that bears its name (its own item).
  void SetOuterOnly() { FOuterOnly = true; }
  // A qualifier that names a table of the node's own query: the node never
  // binds to an outer query or cursor, whatever columns those have.
  bool BindsInner() const { return FBindsInner; }
  void SetBindsInner(bool Value) { FBindsInner = Value; }
  // The number of the cursor's field named Name, found by its own name or
  // by the name a projection shows it under; false when it has none.
  static bool FindFieldInCursor(TABSCursor* Cursor, const UnicodeString& Name, int32_t& FieldNo);

 private:
  bool FindFieldInCursor(TABSCursor* Cursor, int32_t& FieldNo) const {
    return FindFieldInCursor(Cursor, FFieldName, FieldNo);
  }

  TABSCursor* LCursor = nullptr;
  TABSAO* LAO = nullptr;
  uint8_t* LRecordBuffer = nullptr;
  UnicodeString FTableName;
  UnicodeString FFieldName;
  UnicodeString FFieldNameInAO;
  int32_t FFieldNo = -1;
  int32_t FFieldOffsetInBuffer = 0;
  TABSAdvancedFieldType FFieldType = aftUnknown;
  TABSBaseFieldType FBaseFieldType = bftUnknown;
  int32_t FFieldSize = 0;
  int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;
  bool FScanOnlyVisibleFieldsInAO = false;
  bool FOuterOnly = false;
  bool FBindsInner = false;
  // Whether a query's cursor names its row by this node's table name (any
  // query's cursor when the name has none).
  bool CursorAnswersToName(const TABSCursor* Cursor) const;
  // Binds to the outer cursor when it has the column.
  bool TryAssignCursor(TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
};

class TABSExprNodeComparison : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  TABSExprNodeComparison(TABSDataOperator Op, TABSExprNode* Node1, TABSExprNode* Node2, bool TrueFalseNullLogic,
                         bool CaseInsensitive, bool PartialKey);
  void AdjustConstTypes() override;
  // The constant AdjustConstTypes casts to a text of one byte a character
  // when it holds a wide text that the code page holds exactly (its column
  // is of that type); nil when none.  A wide text the code page lacks a
  // character of stays wide: it serves no index and matches no key.
  TABSExprNodeConst* AdjustedConst() const;
  TABSVariant* GetDataValue() override;
  bool TryGetBoolean(bool& B) override;
  // A column bound to a cursor's records against an integer constant, as
  // TryGetBoolean compares them; false for any other comparison.
  bool GetRecordIntegerTest(TABSRecordIntegerTest& Test);
  bool CanUseIndex(int32_t IndexColumnNo, TABSSearchCondition ConditionSearchOperator, TABSIndexDef& IndexDef,
                   int32_t SessionID) override;
  // PointerIsNilExprNodeComparisonAddAsIndexScanCondition without field or constant,
  // PointerIsNilAddAsIndexScanCondition field not bound to a cursor, InvalidIndexForSearchAddAsIndexScanCondition index
  // without columns.
  void AddAsIndexScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                               TABSExpression* Expression) override;
  void ExtendIndexScanCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef,
                                TABSExpression* Expression) override;
  // False (both nil) when no field / constant pair serves an index; an
  // UPPER / LOWER field with a constant of that case makes the compare
  // case-insensitive.
  bool GetFieldAndConstNodes(TABSExprNodeField*& FieldNode, TABSExprNode*& ConstNode);
  // CanUseIndex for the field and constant that GetFieldAndConstNodes gives,
  // when they are this node's own children (no UPPER or LOWER between): a
  // caller that keeps them asks without finding them again.
  bool CanUseIndexWith(TABSExprNodeField& Field, TABSExprNode& Const, int32_t IndexColumnNo,
                       TABSSearchCondition ConditionSearchOperator, TABSIndexDef& IndexDef, int32_t SessionID);

  bool F3ValueLogic;
  TABSQuantifier FQuantifier = qUNDEFINED;

 private:
  // Whether the field GetFieldAndConstNodes found last is the second
  // operand, so that a bound on its index takes the mirrored operator.
  bool FFieldSecond = false;
  // Whether the operator holds for the result of a comparison; UnknownOperatorQuantifiedCompareRows for
  // an operator that is no comparison.
  bool Holds(TABSCompareResult R) const;
  [[noreturn]] void FailOperator() const;
};

class TABSExprNodeBoolean : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  TABSExprNodeBoolean(TABSDataOperator Op, bool CaseInsensitive, bool PartialKey,
                      const UnicodeString& aEscapeStr = UnicodeString());
  TABSVariant* GetDataValue() override;
  // IS NULL / IS NOT NULL over a field serve an index.
  bool CanUseIndex(int32_t IndexColumnNo, TABSSearchCondition ConditionSearchOperator, TABSIndexDef& IndexDef,
                   int32_t SessionID) override;
  void AddAsIndexScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                               TABSExpression* Expression) override;
  void ExtendIndexScanCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef,
                                TABSExpression* Expression) override;

  UnicodeString EscapeStr;

 private:
  void MatchLike();
};

// +, unary -, *, / and the mathematical functions; a function with a NULL
// argument gives a NULL of its result type.
class TABSExprNodeArithmetic : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  using TABSExprNode::TABSExprNode;
  TABSVariant* GetDataValue() override;
  // The sum or product of two non-null 32-bit integers, wrapped as
  // GetDataValue wraps it.
  bool TryGetInteger(int64_t& V, TABSBaseFieldType& Type) override;
  TABSAdvancedFieldType GetDataType() override;

 private:
  // The 32-bit sum or product when both operands are 32-bit integers read in place.
  bool TryInt32(int32_t& R);
};

// ||, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING.
class TABSExprNodeStringFunction : public TABSExprNode {
 public:
  TABSExprNode* Clone() const override;
  using TABSExprNode::TABSExprNode;
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
};

// CAST(operand AS type [(size)]): children the operand, then the size.
// Text results are cut to the size (4096 without one).
class TABSExprNodeCast : public TABSExprNode {
 public:
  TABSExprNodeCast(TABSExprNode* Node, TABSAdvancedFieldType CastType, TABSExprNode* CastSizeNode);
  TABSExprNode* Clone() const override;
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override { return FCastType; }
  // UnsupportedDataTypeGetDataSize for a text cast of an operand type without a text size.
  int32_t GetDataSize() override;

  TABSAdvancedFieldType FCastType;
  bool FHasSize;
};

// CASE and COALESCE.  Children in order: the input value (simple CASE),
// then WHEN and THEN nodes alternating, then ELSE; for COALESCE the
// arguments.
class TABSExprNodeCase : public TABSExprNode {
 public:
  enum TShape : uint8_t { csSimple, csSearched, csCoalesce };
  explicit TABSExprNodeCase(TShape Shape);
  TABSExprNode* Clone() const override;
  void AddWhenExpression(TABSExprNode* Node) { AddChild(Node); }
  void AddResultExpression(TABSExprNode* Node) { AddChild(Node); }
  void SetElseResultExpression(TABSExprNode* Node);
  // A searched CASE takes a WHEN condition that is NULL as no match.
  TABSVariant* GetDataValue() override;
  bool IsUntypedNull() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  TShape FShape;
  bool FHasElse = false;

 private:
  // The THEN and ELSE nodes (the arguments of COALESCE).
  std::vector<TABSExprNode*> Results() const;
};

// SUM, AVG, MIN, MAX, COUNT (of a value) and COUNT(*).  NULL arguments are
// skipped; SUM of integers runs and reports in 64 bits.  With DISTINCT each
// value counts once per group: the node keeps the set of values it has seen
// since Init (equal as DISTINCT rows are: case-sensitive).
class TABSExprNodeAggregated : public TABSExprNode {
 public:
  // Node (nil for COUNT(*)) is the argument.
  TABSExprNodeAggregated(TABSDataOperator Op, TABSExprNode* Node, bool Distinct);
  ~TABSExprNodeAggregated() override;
  TABSExprNode* Clone() const override;
  bool IsAggregated() override { return true; }
  bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
  void Init() override;
  // NotNumericArgumentInAccumulate / NotNumericArgumentInExprNodeAggregatedAccumulate for SUM / AVG of a value that is
  // not a number.
  void Accumulate() override;
  void SetCountAll(int32_t RecordCount) override { count = RecordCount; }
  // The state accumulation over a group's rows leaves, from its plain
  // numbers (TABSGroupCells): Count the rows or the non-NULL values, Has
  // whether one was seen, Number SUM's wrapped sum or MIN's / MAX's value
  // (of Column, the argument read in place, whose type the value takes),
  // Sum AVG's sum.  After Init.
  void SetAccumulated(int64_t Count, bool Has, int64_t Number, double Sum, const TABSInPlaceColumn& Column);
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanBeUsedInGroupBy(const UnicodeString&) override { return true; }
  // MIN and MAX of a NULL of no type are one too.
  bool IsUntypedNull() override;

  int32_t count = 0;
  bool distinct;

 private:
  // True the first time V is seen in the group (V is remembered then).
  bool FirstSeen(const TABSVariant& V);

  TABSVariant AvgSum;
  struct TSeen;
  std::unique_ptr<TSeen> FSeen;  // DISTINCT: the values of the group
  // COUNT of a column or SUM of signed integers over an operator's column
  // reads the table's record in place (found at the first row after Init)
  // instead of building the value: the NULL alone for COUNT.
  bool AccumulateInPlace();
  std::unique_ptr<TABSInPlaceColumn> FInPlace;
  int8_t FInPlaceState = 0;  // 0: not looked for since Init; 1: found; -1: none
};

// MIMETOBIN('base64 text'): the decoded bytes as a BLOB value.
class TABSExprNodeBlob : public TABSExprNode {
 public:
  explicit TABSExprNodeBlob(TABSExprNode* Node);
  TABSExprNode* Clone() const override;
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override { return aftString; }
  int32_t GetDataSize() override { return 0; }
};

// ROWNUM: each evaluation counts one more (from 1), for the node's lifetime.
class TABSExprNodeSystem : public TABSExprNode {
 public:
  explicit TABSExprNodeSystem(TABSDataOperator Op);
  TABSExprNode* Clone() const override;
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override { return aftInteger; }
  int32_t GetDataSize() override { return 0; }
  // ROWNUM counts from 1 again: the query it belongs to runs anew.
  void RestartCount() override { FRowNumValue = 0; }

  int32_t FRowNumValue = 0;
};

enum TABSDateTimeExtractField : uint8_t { dtefYear, dtefMonth, dtefDay, dtefHour, dtefMinute, dtefSecond };

class TDateFormater;

// SYSDATE, CURRENT_DATE, CURRENT_TIME (the clock read at every
// evaluation), TODATE and TOSTRING (with a date format), EXTRACT.
class TABSExprNodeDateFunction : public TABSExprNode {
 public:
  // TODATE, TOSTRING: FormatStr is parsed once; other codes ignore it.
  TABSExprNodeDateFunction(TABSDataOperator Op, TABSExprNode* Node, const UnicodeString& FormatStr);
  TABSExprNodeDateFunction(TABSDataOperator Op, TABSDateTimeExtractField ExtractField, TABSExprNode* ExtractSource);
  ~TABSExprNodeDateFunction() override;
  TABSExprNode* Clone() const override;
  TABSVariant* GetDataValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  TABSDateTimeExtractField ExtractDateTimeField = dtefYear;

 private:
  UnicodeString FFormat;
  std::unique_ptr<TDateFormater> DateFormater;
};

}  // namespace qd4
