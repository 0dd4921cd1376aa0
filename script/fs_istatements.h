// Statements.
//
// A TfsStatement is a statement list: Execute empties Program->ErrorPos, then
// runs its items in order, each after setting Program->LastSourcePos, stopping
// before an item when Terminated is set and after one when BreakCalled,
// ContinueCalled or ExitCalled is set.  An Exception leaving an item records
// LastSourcePos in ErrorPos unless a position is recorded already, so the
// innermost failing statement's position survives.
//
// Every statement but the list itself, the case selector, break, continue and
// with first calls the line hook (NotifyRunLine) and does nothing more when
// the program is terminated.  Loops clear BreakCalled after them and
// ContinueCalled after each pass; ExitCalled stays until the procedure call
// or Execute ends.
//
// Running fast: a list runs assignments, ifs, whiles and fors by their Kind,
// without a virtual call, and loops and ifs run their own lists inline.
// While no line hook is set in the process, nothing can stop the program
// between the list's look at Terminated and the statement, so assignments
// and ifs do not look again; a store of a stored value into a plain variable
// or an array element, and an Integer addition in place, run no script code,
// so the list does not look at the flow flags after them.
#pragma once

#include <memory>

#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_isymbols.h"

namespace qd4 {

class TfsScript;
class TfsStringVariable;
class TfsCustomExpression;
class TfsDesignator;
class TfsSetExpression;

// What a statement is, for the list that runs it: the statements of loop
// bodies are run by their kind, without a virtual call; Other ones through
// Execute.  Set by the constructors of the classes named.
enum class TfsStatementKind : uint8_t { Other, Assign, AssignPlus, AssignMinus, If, While, For };

class TfsStatement : public TfsItemList {
 public:
  TfsStatement(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos);
  TfsStatement* GetItem(int Index) const { return static_cast<TfsStatement*>(FItems.at(Index).get()); }
  virtual void Execute();
  void NotifyRunLine();
  TfsStatementKind Kind() const { return FKind; }

  TfsScript* Program;
  UnicodeString SourcePos;
  UnicodeString UnitName;

 protected:
  // The hook, then true when the statement may go on.
  bool Start();
  void RunItems();
  inline void RunBody();  // RunItems, for the loops and conditions of this unit
  TfsStatementKind FKind = TfsStatementKind::Other;
};

// Statement classes are made through references to their constructors.
using TfsStatementClass = TfsStatement* (*)(TfsScript*, const UnicodeString&, const UnicodeString&);
template <class T>
TfsStatementClass fsStatementClass() {
  return [](TfsScript* p, const UnicodeString& u, const UnicodeString& s) -> TfsStatement* { return new T(p, u, s); };
}

class TfsArrayDesignator;

// A condition read through what it comes down to, found at its first run:
// a value stored where it is (a Boolean variable, a constant), an array
// element where it is stored, else the reader's IsTrue.  Comparisons answer
// without making a value in their IsTrue.
class TfsCondition {
 public:
  bool Ready() const { return FReader != nullptr; }
  void Prepare(TfsCustomExpression* Condition);
  inline bool IsTrue();

 private:
  TfsCustomVariable* FReader = nullptr;
  TfsArrayDesignator* FElement = nullptr;
  const Variant* FStore = nullptr;
  const TfsOperatorNode* FCompare = nullptr;  // a comparison of two stored values
  uint8_t FAccepts = 0;                       // FCompare's true outcomes, by bit
};

class TfsAssignmentStmt : public TfsStatement {
 public:
  TfsAssignmentStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsStatement(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::Assign;
  }
  void Execute() override;
  // Execute after the hook, for the statement lists: false when it ran only
  // a store or an Integer addition, which leave the flow flags as they were.
  inline bool Body();
  // Picks the symbols written and read (call once the statement is complete).
  void Optimize();
  std::unique_ptr<TfsDesignator> Designator;
  std::unique_ptr<TfsCustomExpression> Expression;

 protected:
  TfsCustomVariable* FVar = nullptr;
  TfsCustomVariable* FExpr = nullptr;
  // FExpr may be looked at where it is stored: nothing runs between the
  // read and the store (FVar is a plain variable) or it is a constant.
  bool FExprInPlace = false;
  const Variant* FExprStore = nullptr;     // where FExpr's value is stored, when in place
  TfsArrayDesignator* FElement = nullptr;  // FVar as an array element, or nil
  // For a stored value into FElement's in-place form: the array variable
  // and the stored index it goes through.
  TfsCustomVariable* FElementVar = nullptr;
  const Variant* FElementIndex = nullptr;
  TfsVariable* FPlainVar = nullptr;  // FVar when it is a plain variable: stored without a call
  // FExpr as a + - * mod operator of two computed operands (fsComputedRule),
  // read here so that an Integer result is stored without making the
  // node's value; nil otherwise.
  const TfsOperatorNode* FArith = nullptr;
  TfsApplyRule FArithRule = nullptr;

  void Store(const Variant& Value);

 private:
  void RunOther();
  void RunArith();
};

// i := i + n and i := i - n on a plain Integer variable: the variable and
// where its operand is read without running code (found once).
struct TfsIntegerTarget {
  TfsVariable* Var = nullptr;       // FVar as a plain Integer variable, or nil
  const Variant* Store = nullptr;   // FExprStore when Var is set
  TfsOperatorNode* Node = nullptr;  // FExpr as an operator when Var is set
  void Find(TfsCustomVariable* Target, TfsCustomVariable* Expr, const Variant* ExprStore);
  // Var's stored Integer, when it may be changed in place; nil otherwise.
  Variant* Stored() const {
    if (!Var || Var->IsReadOnly() || Var->OnGetVarValue()) return nullptr;
    Variant* v = Var->PValue();
    return v->VarType() == varInteger ? v : nullptr;
  }
  // The Integer the operand comes to through Store or Node; false, having
  // run nothing, when it comes to none.
  bool Operand(int32_t& Value) const {
    if (const Variant* b = Store) {
      if (b->VarType() != varInteger) return false;
      Value = b->AsInteger();
      return true;
    }
    return Node && fsIntegerValue(Node, Value);
  }
};

class TfsAssignPlusStmt : public TfsAssignmentStmt {
 public:
  TfsAssignPlusStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsAssignmentStmt(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::AssignPlus;
  }
  void Execute() override;
  // Execute after the hook, for the statement lists: false when it ran only
  // a store or an Integer addition, which leave the flow flags as they were.
  inline bool Body();

 private:
  void RunOther();
  // FVar as a string variable that appends in place (found once), or nil.
  TfsStringVariable* FStrVar = nullptr;
  TfsIntegerTarget FInt;
  // FInt.Var is set and FExpr is computed (a call, not an operator): its
  // value is added where it is made.
  bool FIntComputed = false;
  void AddComputed(int64_t X);
  bool FStrChecked = false;
};
class TfsAssignMinusStmt : public TfsAssignmentStmt {
 public:
  TfsAssignMinusStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsAssignmentStmt(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::AssignMinus;
  }
  void Execute() override;
  // Execute after the hook, for the statement lists: false when it ran only
  // an Integer subtraction in place, which leaves the flow flags as they were.
  inline bool Body();

 private:
  void RunOther();
  TfsIntegerTarget FInt;
  bool FIntChecked = false;
};
class TfsAssignMulStmt : public TfsAssignmentStmt {
 public:
  TfsAssignMulStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsAssignmentStmt(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::Other;  // not the plain assignment it derives from
  }
  void Execute() override;
};
class TfsAssignDivStmt : public TfsAssignmentStmt {
 public:
  TfsAssignDivStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsAssignmentStmt(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::Other;  // not the plain assignment it derives from
  }
  void Execute() override;
};

// A call statement; Modificator "+" / "-" increments / decrements instead.
class TfsCallStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsDesignator> Designator;
  UnicodeString Modificator;
};

class TfsIfStmt : public TfsStatement {
 public:
  TfsIfStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos);
  void Execute() override;
  void Run();
  inline void RunFromList();  // Run, for the statement lists
  std::unique_ptr<TfsCustomExpression> Condition;
  std::unique_ptr<TfsStatement> ElseStmt;

 private:
  void Prepare();
  TfsCondition FCondition;
  // Each part as the one assignment it consists of, or nil (found with the
  // condition's reader).
  TfsStatement* FThenOne = nullptr;
  TfsStatement* FElseOne = nullptr;
};

class TfsCaseSelector : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  bool Check(const Variant& Value);
  std::unique_ptr<TfsSetExpression> SetExpression;
};

class TfsCaseStmt : public TfsStatement {
 public:
  TfsCaseStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos);
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
  std::unique_ptr<TfsStatement> ElseStmt;
};

class TfsRepeatStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
  bool InverseCondition = false;

 private:
  TfsCondition FCondition;
};

class TfsWhileStmt : public TfsStatement {
 public:
  TfsWhileStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsStatement(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::While;
  }
  void Execute() override;
  void Run();
  std::unique_ptr<TfsCustomExpression> Condition;

 private:
  TfsCondition FCondition;
};

// for v := b to/downto e: bounds read once as 32-bit integers; the counter is
// stored straight into the variable's stored value.
class TfsForStmt : public TfsStatement {
 public:
  TfsForStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos)
      : TfsStatement(AProgram, AUnitName, ASourcePos) {
    FKind = TfsStatementKind::For;
  }
  void Execute() override;
  void Run();
  TfsCustomVariable* Variable = nullptr;  // not owned
  std::unique_ptr<TfsCustomExpression> BeginValue;
  std::unique_ptr<TfsCustomExpression> EndValue;
  bool Down = false;
};

// Basic For with an optional Step (script values; Step nil is 1).
class TfsVbForStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  TfsCustomVariable* Variable = nullptr;  // not owned
  std::unique_ptr<TfsCustomExpression> BeginValue;
  std::unique_ptr<TfsCustomExpression> EndValue;
  std::unique_ptr<TfsCustomExpression> Step;
};

class TfsCppForStmt : public TfsStatement {
 public:
  TfsCppForStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos);
  void Execute() override;
  std::unique_ptr<TfsStatement> FirstStmt;
  std::unique_ptr<TfsStatement> SecondStmt;
  std::unique_ptr<TfsCustomExpression> Expression;
};

// try..except (IsExcept) or try..finally; ExceptStmt is the other part.
class TfsTryStmt : public TfsStatement {
 public:
  TfsTryStmt(TfsScript* AProgram, const UnicodeString& AUnitName, const UnicodeString& ASourcePos);
  void Execute() override;
  bool IsExcept = false;
  std::unique_ptr<TfsStatement> ExceptStmt;
};

class TfsBreakStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};
class TfsContinueStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};
class TfsExitStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

// A list that checks the stack (EStackOverflow) before it runs its items: the
// builder puts one around statements nested many levels deep, so that
// running them near the end of the stack stops with an error.
class TfsStackGuardStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

// Stores the object of Designator in the hidden Variable that the with body reads.
class TfsWithStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsDesignator> Designator;
  TfsCustomVariable* Variable = nullptr;  // not owned
};

}  // namespace qd4
