// The parsed expression of the SQL layer as the definitions and storage see
// it: column defaults, check and filter conditions, the local cursor's
// filters and searches, and the derivation of index bounds from
// comparisons.  The SQL layer implements TABSExpression and registers its
// factory at start-up; until then no text parses as an expression and
// defaults are plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "db/core/ABSConverts.h"
#include "db/core/ABSTypes.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSCursor;
class TABSIndexDef;
class TABSIndexDefs;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
struct TABSScanKeySet;
class TABSVariant;
class TObject;
class Variant;

// A node of a parsed expression; storage only keeps and hands back pointers.
class TABSExprNode;

// A comparison of one stored integer column of a record buffer with a
// constant, as the expression compares them when the column is not NULL: a
// scan tests it at every record without binding the expression's fields.
struct TABSRecordIntegerTest {
  int32_t FieldNo = -1;  // its NULL flag
  int32_t Offset = 0;
  TABSBaseFieldType Type = bftUnknown;
  int64_t Constant = 0;
  TABSDataOperator Operator = doUNDEFINED;  // column Operator Constant
  // False when the column is NULL: the expression answers.
  bool Test(const uint8_t* Record, bool& Result) const {
    if ((Record[FieldNo / 8] >> (FieldNo % 8)) & 1) return false;
    int64_t v = 0;
    ReadStoredInteger(Record + Offset, Type, v);
    switch (Operator) {
      case doEQ: Result = v == Constant; break;
      case doNE: Result = v != Constant; break;
      case doGT: Result = v > Constant; break;
      case doLT: Result = v < Constant; break;
      case doGE: Result = v >= Constant; break;
      default: Result = v <= Constant; break;
    }
    return true;
  }
};

class TABSExpression {
 public:
  virtual ~TABSExpression() = default;  // frees its nodes

  // True when Text is exactly one value expression with nothing left over;
  // a parse error gives false and raises nothing.
  virtual bool ParseForDefaultValueExpression(const UnicodeString& Text) = 0;
  // A dataset filter over Cursor's fields.  Parse errors raise.
  virtual void ParseForFilter(TABSCursor* Cursor, const UnicodeString& Filter, bool CaseInsensitive,
                              bool PartialKey) = 0;
  // Equalities of the ";"-separated FieldNames to KeyValues (one value, or
  // an array of one per name), joined by AND.
  virtual void ParseForLocate(TABSCursor* Cursor, const UnicodeString& FieldNames, const Variant& KeyValues,
                              bool CaseInsensitive, bool PartialKey) = 0;
  // "FieldName Operator Value".
  virtual void ParseForIsAnyRecordMatchCondition(TABSCursor* Cursor, const UnicodeString& FieldName,
                                                 TABSDataOperator Operator, const TABSVariant& Value) = 0;
  // The expression refers to table fields.
  virtual bool IsFieldsExpression() = 0;
  // Evaluates; the value stays owned by the expression; nil when there is
  // nothing to evaluate.
  virtual TABSVariant* GetValue(bool TrueFalseNullLogic) = 0;
  // Evaluates a condition against the bound record buffer.
  virtual bool GetResult() = 0;
  // The whole condition as a test of one integer column of the records
  // AssignCursorBuffer(Buffer, false) binds, valid while the expression and
  // its constants stay as they are; false when it is not one.
  virtual bool GetRecordIntegerTest(TABSRecordIntegerTest&) { return false; }
  // Binds field references to a memory record buffer of the expression's table.
  virtual void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) = 0;
  // Binds field nodes to Cursor's current record and outer references to
  // the parent query.
  virtual void AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) = 0;
  // No condition left (all parts became index bounds).
  virtual bool IsEmpty() = 0;
  // Appends (AddCondition) a bound for every top-level or AND-joined
  // comparison or IS [NOT] NULL that an index of IndexDefs serves.
  virtual void CreateIndexScanConditions(TABSIndexDefs& IndexDefs, TABSScanSearchConditionArray& ScanConditions,
                                         int32_t SessionID) = 0;
  // The key set of a top-level or AND-joined part that passes a record only
  // when its key on an index of IndexDefs is one of a set; false when no
  // part offers one.
  virtual bool CreateIndexKeySet(TABSIndexDefs&, int32_t /*SessionID*/, TABSScanKeySet&) { return false; }
  // Extends the bound by the next key column of IndexDef when a node serves
  // it; false and nothing changed otherwise.
  virtual bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef) = 0;
  // Detaches (without freeing) the nodes of the chosen conditions that
  // belong to this expression; numbers 0 to 255, -1 none.
  virtual void RemoveExtractedNodes(TABSScanSearchConditionArray& ScanConditions, int32_t ScanConditionNo,
                                    int32_t ScanEndConditionNo) = 0;
  // Node becomes the root, or is appended to the root's children.
  virtual void AddNode(TABSExprNode* Node) = 0;
};

using TABSExpressionFactory = std::function<std::unique_ptr<TABSExpression>()>;
// The SQL layer's; an empty factory unregisters.
void SetExpressionFactory(TABSExpressionFactory Factory);
// A new empty expression; nil while no factory is registered.
std::unique_ptr<TABSExpression> CreateExpression();

// True when a text default is an expression to evaluate per record rather
// than a literal: it parses, refers to no field, yields a value, and that
// value's text differs from the default's own text.  False for non-text,
// null and empty values and for texts that do not parse; evaluation errors
// propagate.
bool IsDefaultValueExpression(const TABSVariant& Value);

}  // namespace qd4
