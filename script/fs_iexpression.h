// Expressions and sets.
//
// A TfsExpression is a tree of nodes built in source (infix) order: operands
// and operator texts arrive one by one and AddOperator places each by
// priority (lower binds tighter; equal priorities group to the left):
//   0 operands   1 not unminus   2 * / div mod and shl shr   3 + - or xor
//   4 > < <= >= <> = in is   5 )   6 (   7 the placeholder root
// Finalize drops the placeholder root, computes every node's kind, checks the
// operand kinds against the operators (TypesCompatible, then: Boolean left
// sides fit = <> or xor and not; Char/String fit comparisons, + and in;
// class/array fit = <>; STRCAT with a Char/String left side fits any right
// side, which it turns into text) and marks And/Or between two Booleans for
// short-circuit evaluation.  Reading Value evaluates the tree with the
// script value's operations.
//
// Deep trees (a generated chain of many operators) are finalized and freed
// without deep recursion.  Evaluating one checks the stack at least every
// few dozen levels (EStackOverflow, "Stack overflow", when it runs out), and
// a long chain of left operands (a + b + c + ...) runs in a loop.
#pragma once

#include <cstdint>
#include <memory>

#include "script/fs_isymbols.h"

namespace qd4 {

class TfsScript;
class TfsDesignator;
class TfsSetExpression;

enum TfsOperatorType {
  opNone,
  opGreat,
  opLess,
  opLessEq,
  opGreatEq,
  opNonEq,
  opEq,
  opPlus,
  opMinus,
  opOr,
  opXor,
  opMul,
  opDivFloat,
  opDivInt,
  opMod,
  opAnd,
  opShl,
  opShr,
  opLeftBracket,
  opRightBracket,
  opNot,
  opUnMinus,
  opIn,
  opIs
};

// A node owns its two children and frees them with itself: a deep tree is
// freed by its TfsExpression, without recursion.
class TfsExpressionNode : public TfsCustomVariable {
 public:
  TfsExpressionNode() : TfsCustomVariable(fvtInt) {}
  ~TfsExpressionNode() override;
  virtual int Priority() const = 0;
  // Puts Node into the first free child place (Left, else Right) and answers
  // it; with both taken, Node is freed and nil answered.
  TfsExpressionNode* AddNode(std::unique_ptr<TfsExpressionNode> Node);
  // Empties the child place that holds Node and hands it over.
  std::unique_ptr<TfsExpressionNode> RemoveNode(TfsExpressionNode* Node);
  std::unique_ptr<TfsExpressionNode> Left;
  std::unique_ptr<TfsExpressionNode> Right;
  TfsExpressionNode* Parent = nullptr;
};

// A constant.  Its kind follows the value: Boolean, Single/Double/Currency ->
// fvtFloat, Int64 -> fvtInt64, strings -> fvtString, anything else fvtInt.
class TfsOperandNode : public TfsExpressionNode {
 public:
  explicit TfsOperandNode(const Variant& AValue);
  int Priority() const override { return 0; }
  const Variant& ReadValue(Variant&) override { return FValue; }
};

class TfsOperatorNode : public TfsExpressionNode {
 public:
  explicit TfsOperatorNode(TfsOperatorType AOp) : Op(AOp) { FSymbolKind = TfsSymbolKind::OperatorNode; }
  int Priority() const override;
  // The node's value given its left operand's: the right operand is read
  // here.  What a loop over a chain of left operands calls.
  virtual Variant Combine(Variant Left) { return Left; }
  TfsOperatorType Op;
  bool OptimizeBool = false;
  // Operands looked at where they are stored instead of copied: constants and
  // plain variables, the left one only when reading the right side changes
  // nothing.  Set by Finalize.
  bool LeftInPlace = false;
  bool RightInPlace = false;
  // For an operand read in place that is a constant, a parameter or a
  // variable without a read hook (hooks are set when a variable is
  // declared): where its value is stored, so reading it takes no call.
  const Variant* LeftStore = nullptr;
  const Variant* RightStore = nullptr;
  // What reading each operand comes down to (a designator node's variable
  // or designator, else the node), so a read skips the node; nil until Finalize.
  TfsCustomVariable* LeftRead = nullptr;
  TfsCustomVariable* RightRead = nullptr;
};

// Reads a designator (owned).
class TfsDesignatorNode : public TfsOperandNode {
 public:
  explicit TfsDesignatorNode(std::unique_ptr<TfsDesignator> ADesignator);
  ~TfsDesignatorNode() override;
  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override { return Var->ReadValue(Scratch); }
  bool IsTrue() override { return Var->IsTrue(); }
  std::unique_ptr<TfsDesignator> Designator;
  TfsCustomVariable* Var;
};

class TfsSetNode : public TfsOperandNode {
 public:
  explicit TfsSetNode(std::unique_ptr<TfsSetExpression> ASet);
  ~TfsSetNode() override;
  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override { return TfsCustomVariable::ReadValue(Scratch); }
  std::unique_ptr<TfsSetExpression> SetExpression;
};

// The node v is, by its tag, or nil.
inline TfsOperatorNode* fsAsOperatorNode(TfsCustomVariable* v) {
  return v && v->SymbolKind() == TfsSymbolKind::OperatorNode ? static_cast<TfsOperatorNode*>(v) : nullptr;
}
inline TfsDesignatorNode* fsAsDesignatorNode(TfsCustomVariable* v) {
  return v && v->SymbolKind() == TfsSymbolKind::DesignatorNode ? static_cast<TfsDesignatorNode*>(v) : nullptr;
}
inline bool fsIsSetNode(const TfsCustomVariable* v) { return v && v->SymbolKind() == TfsSymbolKind::SetNode; }
// An operand node of any kind (designator and set nodes included).
inline bool fsIsOperandNode(const TfsCustomVariable* v) {
  if (!v) return false;
  TfsSymbolKind k = v->SymbolKind();
  return k == TfsSymbolKind::OperandNode || k == TfsSymbolKind::DesignatorNode || k == TfsSymbolKind::SetNode;
}

class TfsCustomExpression : public TfsCustomVariable {
 public:
  TfsCustomExpression() : TfsCustomVariable(fvtInt) {}
};

class TfsExpression : public TfsCustomExpression {
 public:
  explicit TfsExpression(TfsScript* Script);
  ~TfsExpression() override;

  void AddConst(const Variant& AValue);
  void AddConstWithType(const Variant& AValue, TfsVarType aTyp);
  void AddDesignator(std::unique_ptr<TfsDesignator> ADesignator);
  void AddSet(std::unique_ptr<TfsSetExpression> ASet);
  // Texts: " " > < <= >= <> = + STRCAT - OR XOR * / DIV MOD AND SHL SHR ( ) NOT
  // UNMINUS IN IS (any case).  An unknown text raises Exception.
  void AddOperator(const UnicodeString& Op);
  // Completes the tree; answers the position of the first operator whose
  // operands do not fit, or "".
  UnicodeString Finalize();
  // x := x op e into a compound assignment: answers "+", "-", "*", "/" after
  // reducing the tree to e, or " " when nothing changed.
  UnicodeString Optimize(TfsDesignator* Designator);
  // The symbol an assignment may read directly, or nil.
  TfsCustomVariable* SingleItem() const;
  // Reading the finalized expression checks the stack first (EStackOverflow);
  // it then has no SingleItem.  For expressions nested many levels deep.
  void GuardStack();

  Variant GetValue() override;
  const Variant& ReadValue(Variant& Scratch) override;
  bool IsTrue() override;
  // Only an expression that is one writable designator accepts writes.
  void SetValue(const Variant& Value) override;

  TfsExpressionNode* CurNode = nullptr;  // the node added last, in Node's tree
  std::unique_ptr<TfsExpressionNode> Node;
  TfsScript* Script;
  // The expression's source text, when built from source as an argument of
  // a macro (or of a link resolved only when it runs); empty otherwise.
  UnicodeString Source;

 private:
  void AddNode(std::unique_ptr<TfsExpressionNode> n);
  bool FFinalized = false;
  bool FDeepened = false;
  size_t FNodes = 0;  // nodes added: a bound of the tree's depth
};

// What evaluating e comes down to: the variable or constant it consists of,
// else its root node, else e itself.  Reading it gives e's value with fewer
// steps; writes still go to e.
TfsCustomVariable* fsReaderOf(TfsCustomExpression* e);
// Where reading r is looking at a stored value: a constant, a parameter or a
// variable without a read hook (hooks are set when a variable is declared);
// nil for anything else.  The place lives as long as r.
const Variant* fsStoreOf(TfsCustomVariable* r);

// x op y for + - * mod, when the general rules make it an Integer; false
// for any other operator or result (mod by 0 raises there, a result
// outside the Integer range widens to Int64).
[[gnu::always_inline]] inline bool fsIntegerOp(TfsOperatorType Op, int64_t x, int64_t y, int32_t& Result) {
  int64_t r;
  switch (Op) {
    case opPlus: r = x + y; break;
    case opMinus: r = x - y; break;
    case opMul: r = x * y; break;
    case opMod:
      if (y == 0) return false;
      r = x % y;
      break;
    default: return false;
  }
  if (r < INT32_MIN || r > INT32_MAX) return false;
  Result = static_cast<int32_t>(r);
  return true;
}

// The same for two values: false unless both are Integers.
[[gnu::always_inline]] inline bool fsIntegerOp(TfsOperatorType Op, const Variant& a, const Variant& b,
                                               int32_t& Result) {
  return a.VarType() == varInteger && b.VarType() == varInteger &&
         fsIntegerOp(Op, a.AsInteger(), b.AsInteger(), Result);
}

// The value of an operator of two stored Integers (+ - * mod), when the
// general rules make it an Integer, without making a value; false, having
// run nothing, for any other operator, operand or result.
inline bool fsIntegerValue(const TfsOperatorNode* n, int32_t& Result) {
  const Variant* a = n->LeftStore;
  const Variant* b = n->RightStore;
  if (!a || !b || a->VarType() != varInteger || b->VarType() != varInteger) return false;
  return fsIntegerOp(n->Op, a->AsInteger(), b->AsInteger(), Result);
}

// The operator's rule for two values, for a + - * mod node that reads both
// operands through LeftRead and RightRead, the left one first, and combines
// the two values (calls and other operators are read so); nil for any other
// node, the text join included.  Reading the two and calling the rule gives
// the node's value.
using TfsApplyRule = Variant (*)(const Variant& Left, const Variant& Right);
TfsApplyRule fsComputedRule(const TfsOperatorNode* n);

// A set constructor or case label list: expressions, a range being low, nil, high.
class TfsSetExpression : public TfsCustomVariable {
 public:
  TfsSetExpression() : TfsCustomVariable(fvtVariant) {}
  TfsCustomExpression* GetItem(int Index) const { return static_cast<TfsCustomExpression*>(FItems.at(Index).get()); }
  bool Check(const Variant& Value);
  // One element per item, Null for the nil of a range.
  Variant GetValue() override;
};

}  // namespace qd4
