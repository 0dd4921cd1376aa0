#include "script/fs_iexpression.h"

#include <typeinfo>

#include "platform/rtl/Collation.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_itools.h"

namespace qd4 {

// ---- nodes ----

TfsExpressionNode::~TfsExpressionNode() {
  delete Left;
  delete Right;
}

void TfsExpressionNode::AddNode(TfsExpressionNode* Node) {
  if (!Left) Left = Node;
  else if (!Right) Right = Node;
  else return;
  Node->Parent = this;
}

void TfsExpressionNode::RemoveNode(TfsExpressionNode* Node) {
  if (Left == Node) Left = nullptr;
  else if (Right == Node) Right = nullptr;
}

TfsOperandNode::TfsOperandNode(const Variant& AValue) {
  FSymbolKind = TfsSymbolKind::OperandNode;
  FValue = AValue;
  switch (AValue.VarType()) {
    case varBoolean: FTyp = fvtBool; break;
    case varSingle: case varDouble: case varCurrency: FTyp = fvtFloat; break;
    case varInt64: FTyp = fvtInt64; break;
    case varString: case varUString: case varOleStr: FTyp = fvtString; break;
    default: FTyp = fvtInt; break;
  }
}

int TfsOperatorNode::Priority() const {
  switch (Op) {
    case opNot: case opUnMinus: return 1;
    case opMul: case opDivFloat: case opDivInt: case opMod: case opAnd: case opShl: case opShr: return 2;
    case opPlus: case opMinus: case opOr: case opXor: return 3;
    case opGreat: case opLess: case opLessEq: case opGreatEq: case opNonEq: case opEq: case opIn: case opIs:
      return 4;
    case opRightBracket: return 5;
    case opLeftBracket: return 6;
    case opNone: return 7;
  }
  return 7;
}

namespace {

Variant LeftValue(TfsExpressionNode* n) { return n->Left ? n->Left->GetValue() : Null(); }
Variant RightValue(TfsExpressionNode* n) { return n->Right ? n->Right->GetValue() : Null(); }

Variant LeftValue(TfsOperatorNode* n) {
  if (n->LeftRead) return n->LeftRead->GetValue();
  return n->Left ? n->Left->GetValue() : Null();
}
Variant RightValue(TfsOperatorNode* n) {
  if (n->RightRead) return n->RightRead->GetValue();
  return n->Right ? n->Right->GetValue() : Null();
}

// An operand read in place (see InPlace) leaves its copy empty; any other is
// evaluated into the copy, in order: the left one before the right one.
Variant LeftCopy(TfsOperatorNode* n) { return n->LeftInPlace ? Variant() : LeftValue(n); }
const Variant& LeftOf(TfsOperatorNode* n, Variant& copy) {
  if (n->LeftStore) return *n->LeftStore;
  return n->LeftInPlace ? n->Left->ReadValue(copy) : copy;
}
Variant RightCopy(TfsOperatorNode* n) { return n->RightInPlace ? Variant() : RightValue(n); }
const Variant& RightOf(TfsOperatorNode* n, Variant& copy) {
  if (n->RightStore) return *n->RightStore;
  return n->RightInPlace ? n->Right->ReadValue(copy) : copy;
}

struct TNoneNode : TfsOperatorNode {
  TNoneNode() : TfsOperatorNode(opNone) {}
  Variant GetValue() override { return LeftValue(this); }
};

template <TfsOperatorType OpT>
struct TCompareNode : TfsOperatorNode {
  TCompareNode() : TfsOperatorNode(OpT) {}
  Variant GetValue() override { return IsTrue(); }
  bool IsTrue() override {
    // Two stored values (constants, parameters, plain variables): no copies.
    if (LeftStore && RightStore) return Compare(*LeftStore, *RightStore);
    return IsTrueOther();
  }
  // Out of line, so that the stored form above takes no frame for the copies.
  [[gnu::noinline]] bool IsTrueOther() {
    // An Integer operator against a stored value (i * i <= n): no copies.
    int32_t x;
    if (auto* l = fsAsOperatorNode(Left); l && RightStore && fsIntegerValue(l, x)) return Compare(Variant(x), *RightStore);
    Variant sa = LeftCopy(this);
    const Variant& a = LeftOf(this, sa);
    Variant sb = RightCopy(this);
    return Compare(a, RightOf(this, sb));
  }
  static bool Compare(const Variant& a, const Variant& b) {
    switch (OpT) {
      case opGreat: return a > b;
      case opLess: return a < b;
      case opLessEq: return a <= b;
      case opGreatEq: return a >= b;
      case opNonEq: return a != b;
      default: return a == b;
    }
  }
};

template <TfsOperatorType OpT, TVarOp VarOp>
struct TBinaryNode : TfsOperatorNode {
  TBinaryNode() : TfsOperatorNode(OpT) {}
  Variant GetValue() override {
    if (LeftStore && RightStore) return VarBinaryOp(*LeftStore, *RightStore, VarOp);
    return GetValueOther();
  }
  [[gnu::noinline]] Variant GetValueOther() {
    if (!LeftInPlace && !RightInPlace && LeftRead && RightRead) {
      // Two computed operands (calls, other operators), the left one first.
      const Variant a = LeftRead->GetValue();
      return VarBinaryOp(a, RightRead->GetValue(), VarOp);
    }
    Variant sa = LeftCopy(this);
    const Variant& a = LeftOf(this, sa);
    Variant sb = RightCopy(this);
    return VarBinaryOp(a, RightOf(this, sb), VarOp);
  }
};

struct TStrCatNode : TfsOperatorNode {
  TStrCatNode() : TfsOperatorNode(opPlus) {}
  Variant GetValue() override {
    Variant sa = LeftCopy(this);
    const Variant& a = LeftOf(this, sa);
    Variant sb = RightCopy(this);
    const Variant& b = RightOf(this, sb);
    if (VarIsStr(a)) return Variant(VarToStr(a) + VarToStr(b));
    return a + b;
  }
};

struct TAndNode : TfsOperatorNode {
  TAndNode() : TfsOperatorNode(opAnd) {}
  Variant GetValue() override {
    Variant a = LeftValue(this);
    if (OptimizeBool) return a.AsBoolean() ? RightValue(this) : a;
    return a & RightValue(this);
  }
};

struct TOrNode : TfsOperatorNode {
  TOrNode() : TfsOperatorNode(opOr) {}
  Variant GetValue() override {
    Variant a = LeftValue(this);
    if (OptimizeBool) return a.AsBoolean() ? a : RightValue(this);
    return a | RightValue(this);
  }
};

struct TBracketNode : TfsOperatorNode {
  using TfsOperatorNode::TfsOperatorNode;
  Variant GetValue() override { return LeftValue(this); }
};

struct TNotNode : TfsOperatorNode {
  TNotNode() : TfsOperatorNode(opNot) {}
  Variant GetValue() override {
    Variant sa = LeftCopy(this);
    return VarNot(LeftOf(this, sa));
  }
};

struct TUnMinusNode : TfsOperatorNode {
  TUnMinusNode() : TfsOperatorNode(opUnMinus) {}
  Variant GetValue() override {
    Variant sa = LeftCopy(this);
    return VarNeg(LeftOf(this, sa));
  }
};

bool InArray(const Variant& v, const Variant& set) {
  if (!set.IsArray()) return false;
  int lo = VarArrayLowBound(set, 1), hi = VarArrayHighBound(set, 1);
  for (int i = lo; i <= hi;) {
    Variant e = VarArrayGet(set, {i});
    if (i + 2 <= hi && VarArrayGet(set, {i + 1}).IsNull()) {
      if (v >= e && v <= VarArrayGet(set, {i + 2})) return true;
      i += 3;
    } else {
      if (v == e) return true;
      ++i;
    }
  }
  return false;
}

struct TInNode : TfsOperatorNode {
  TInNode() : TfsOperatorNode(opIn) {}
  Variant GetValue() override {
    Variant v = LeftValue(this);
    if (fsIsSetNode(Right)) return static_cast<TfsSetNode*>(Right)->SetExpression->Check(v);
    return InArray(v, RightValue(this));
  }
};

struct TIsNode : TfsOperatorNode {
  TIsNode() : TfsOperatorNode(opIs) {}
  Variant GetValue() override {
    TObject* o = fsValueToObject(LeftValue(this));
    if (!o) return false;
    auto* dn = fsAsDesignatorNode(Right);
    if (!dn || dn->Designator->Count() == 0) return false;
    auto* c = dynamic_cast<TfsClassVariable*>(dn->Designator->GetItem(0)->Ref);
    return c && o->InheritsFrom(c->ClassRef);
  }
};

TfsOperatorNode* MakeOperator(const UnicodeString& op) {
  UnicodeString o = AnsiUpperCase(op);
  if (o == u" ") return new TNoneNode;
  if (o == u">") return new TCompareNode<opGreat>;
  if (o == u"<") return new TCompareNode<opLess>;
  if (o == u"<=") return new TCompareNode<opLessEq>;
  if (o == u">=") return new TCompareNode<opGreatEq>;
  if (o == u"<>") return new TCompareNode<opNonEq>;
  if (o == u"=") return new TCompareNode<opEq>;
  if (o == u"+") return new TBinaryNode<opPlus, TVarOp::Add>;
  if (o == u"STRCAT") return new TStrCatNode;
  if (o == u"-") return new TBinaryNode<opMinus, TVarOp::Subtract>;
  if (o == u"OR") return new TOrNode;
  if (o == u"XOR") return new TBinaryNode<opXor, TVarOp::Xor>;
  if (o == u"*") return new TBinaryNode<opMul, TVarOp::Multiply>;
  if (o == u"/") return new TBinaryNode<opDivFloat, TVarOp::Divide>;
  if (o == u"DIV") return new TBinaryNode<opDivInt, TVarOp::IntDivide>;
  if (o == u"MOD") return new TBinaryNode<opMod, TVarOp::Modulus>;
  if (o == u"AND") return new TAndNode;
  if (o == u"SHL") return new TBinaryNode<opShl, TVarOp::ShiftLeft>;
  if (o == u"SHR") return new TBinaryNode<opShr, TVarOp::ShiftRight>;
  if (o == u"(") return new TBracketNode(opLeftBracket);
  if (o == u")") return new TBracketNode(opRightBracket);
  if (o == u"NOT") return new TNotNode;
  if (o == u"UNMINUS") return new TUnMinusNode;
  if (o == u"IN") return new TInNode;
  if (o == u"IS") return new TIsNode;
  return nullptr;
}

bool IsComparison(TfsOperatorType op) { return op >= opGreat && op <= opEq; }

}  // namespace

// ---- operand nodes ----

TfsDesignatorNode::TfsDesignatorNode(TfsDesignator* ADesignator) : TfsOperandNode(Null()), Designator(ADesignator) {
  FSymbolKind = TfsSymbolKind::DesignatorNode;
  auto* vd = fsAsVariableDesignator(ADesignator);
  Var = vd && vd->RefItem() ? vd->RefItem() : ADesignator;
  FTyp = ADesignator->Typ();
  FTypeName = ADesignator->TypeName();
}

TfsDesignatorNode::~TfsDesignatorNode() { delete Designator; }

Variant TfsDesignatorNode::GetValue() { return Var->GetValue(); }

TfsSetNode::TfsSetNode(TfsSetExpression* ASet) : TfsOperandNode(Null()), SetExpression(ASet) {
  FSymbolKind = TfsSymbolKind::SetNode;
  FTyp = fvtVariant;
}

TfsSetNode::~TfsSetNode() { delete SetExpression; }

Variant TfsSetNode::GetValue() { return SetExpression->GetValue(); }

// ---- TfsExpression ----

TfsExpression::TfsExpression(TfsScript* AScript) : Script(AScript) {
  Node = CurNode = new TNoneNode;
}

TfsExpression::~TfsExpression() { delete Node; }

void TfsExpression::AddNode(TfsExpressionNode* n) {
  n->SetSourcePos(FSourcePos);
  CurNode->AddNode(n);
  CurNode = n;
}

void TfsExpression::AddConst(const Variant& AValue) { AddNode(new TfsOperandNode(AValue)); }

void TfsExpression::AddConstWithType(const Variant& AValue, TfsVarType aTyp) {
  AddConst(AValue);
  if (aTyp == fvtClass) CurNode->SetTyp(fvtVariant);
}

void TfsExpression::AddDesignator(TfsDesignator* ADesignator) { AddNode(new TfsDesignatorNode(ADesignator)); }

void TfsExpression::AddSet(TfsSetExpression* ASet) { AddNode(new TfsSetNode(ASet)); }

void TfsExpression::AddOperator(const UnicodeString& Op) {
  TfsOperatorNode* n = MakeOperator(Op);
  if (!n) throw Exception(u"Unknown operator: '" + Op + u"'");
  n->SetSourcePos(FSourcePos);
  if (n->Op == opLeftBracket || n->Op == opNot || n->Op == opUnMinus) {
    CurNode->AddNode(n);
    CurNode = n;
    return;
  }
  if (n->Op == opRightBracket) {
    TfsExpressionNode* q = CurNode;
    while (q->Parent && n->Priority() >= q->Priority()) q = q->Parent;
    delete n;
    if (q == Node) return;  // an unmatched ")": nothing to close
    TfsExpressionNode* parent = q->Parent;
    TfsExpressionNode* content = q->Left;
    q->Left = nullptr;
    // Put the content in the bracket's place, keeping the child order.
    if (parent->Left == q) parent->Left = content;
    else parent->Right = content;
    if (content) content->Parent = parent;
    delete q;
    CurNode = content ? content : parent;
    return;
  }
  if (CurNode == Node) {
    Node->AddNode(n);
    CurNode = n;
    return;
  }
  TfsExpressionNode* q;
  TfsExpressionNode* child;
  auto* cur = fsAsOperatorNode(CurNode);
  if (cur && cur->Op == opLeftBracket) {
    q = CurNode;
    child = nullptr;
  } else {
    q = CurNode->Parent;
    child = CurNode;
  }
  while (q->Parent && n->Priority() >= q->Priority()) {
    child = q;
    q = q->Parent;
  }
  if (child) {
    // n takes child's place under q; child becomes n's left operand.
    if (q->Left == child) q->Left = n;
    else q->Right = n;
    n->Parent = q;
    n->AddNode(child);
  } else {
    q->AddNode(n);
  }
  CurNode = n;
}

namespace {
// Constants and plain variables, combined by operators: reading them runs no
// script code and changes no variable.
bool ReadsNothingElse(TfsExpressionNode* n) {
  if (!n) return true;
  if (fsAsOperatorNode(n)) return ReadsNothingElse(n->Left) && ReadsNothingElse(n->Right);
  if (auto* dn = fsAsDesignatorNode(n)) return fsAsVariableDesignator(dn->Designator);
  if (fsIsSetNode(n)) return false;
  return true;
}

// A constant or a plain variable: cheap to look at where it is stored.
bool InPlace(TfsExpressionNode* n) {
  if (!n) return false;
  if (auto* dn = fsAsDesignatorNode(n)) return fsAsVariableDesignator(dn->Designator);
  return n->SymbolKind() == TfsSymbolKind::OperandNode;
}

void ComputeKinds(TfsExpressionNode* n, TfsScript* script, UnicodeString& errorPos) {
  if (!n) return;
  ComputeKinds(n->Left, script, errorPos);
  ComputeKinds(n->Right, script, errorPos);
  auto* op = fsAsOperatorNode(n);
  if (!op) return;
  op->LeftInPlace = InPlace(n->Left) && ReadsNothingElse(n->Right);
  op->RightInPlace = InPlace(n->Right);
  op->LeftStore = op->LeftInPlace ? fsStoreOf(n->Left) : nullptr;
  op->RightStore = op->RightInPlace ? fsStoreOf(n->Right) : nullptr;
  auto reader = [](TfsExpressionNode* x) -> TfsCustomVariable* {
    auto* dn = fsAsDesignatorNode(x);
    return dn ? dn->Var : x;
  };
  op->LeftRead = reader(n->Left);
  op->RightRead = reader(n->Right);
  TfsTypeRec l{fvtVariant, {}}, r{fvtVariant, {}};
  if (n->Left) l = {n->Left->Typ(), n->Left->TypeName()};
  if (n->Right) r = {n->Right->Typ(), n->Right->TypeName()};
  if (l.Typ == fvtBool && r.Typ == fvtBool) op->OptimizeBool = true;
  bool fits;
  if (op->Op == opIs && l.Typ == fvtClass && r.Typ == fvtClass) {
    fits = true;
  } else if (!TypesCompatible(l, r, script)) {
    fits = false;
  } else {
    switch (l.Typ) {
      case fvtBool:
        fits = op->Op == opEq || op->Op == opNonEq || op->Op == opOr || op->Op == opXor || op->Op == opAnd ||
               op->Op == opNot;
        break;
      case fvtChar: case fvtString:
        fits = IsComparison(op->Op) || op->Op == opPlus || op->Op == opIn;
        break;
      case fvtClass: case fvtArray:
        fits = op->Op == opEq || op->Op == opNonEq;
        break;
      default: fits = true;
    }
  }
  if (!fits) {
    if (errorPos.empty()) errorPos = n->SourcePos();
    return;
  }
  n->SetTyp(l.Typ);
  n->SetTypeName(l.TypeName);
  if ((l.Typ == fvtInt && r.Typ == fvtFloat) || (l.Typ == fvtFloat && r.Typ == fvtInt) ||
      (l.Typ == fvtFloat && r.Typ == fvtInt64) || (l.Typ == fvtInt64 && r.Typ == fvtFloat))
    n->SetTyp(fvtFloat);
  if (op->Op == opDivFloat && (l.Typ == fvtInt || l.Typ == fvtInt64) && (r.Typ == fvtInt || r.Typ == fvtInt64))
    n->SetTyp(fvtFloat);
  if (IsComparison(op->Op) || op->Op == opIn || op->Op == opIs) n->SetTyp(fvtBool);
}
}  // namespace

UnicodeString TfsExpression::Finalize() {
  if (!FFinalized) {
    FFinalized = true;
    TfsExpressionNode* root = Node->Left;
    Node->Left = nullptr;
    delete Node;
    Node = root;
    if (Node) Node->Parent = nullptr;
    CurNode = Node;
  }
  UnicodeString errorPos;
  ComputeKinds(Node, Script, errorPos);
  if (Node) {
    FTyp = Node->Typ();
    FTypeName = Node->TypeName();
  }
  auto* dn = fsAsDesignatorNode(Node);
  FIsReadOnly = !(dn && !dn->Designator->IsReadOnly());
  return errorPos;
}

UnicodeString TfsExpression::Optimize(TfsDesignator* Designator) {
  auto* target = fsAsVariableDesignator(Designator);
  auto* op = fsAsOperatorNode(Node);
  if (!target || !op) return u" ";
  if (op->Op != opPlus && op->Op != opMinus && op->Op != opMul && op->Op != opDivFloat) return u" ";
  auto sameVar = [target](TfsExpressionNode* n) {
    auto* dn = fsAsDesignatorNode(n);
    auto* vd = dn ? fsAsVariableDesignator(dn->Designator) : nullptr;
    return vd && vd->RefItem() == target->RefItem();
  };
  UnicodeString result = op->Op == opPlus ? u"+" : op->Op == opMinus ? u"-" : op->Op == opMul ? u"*" : u"/";
  TfsExpressionNode* keep;
  if (sameVar(op->Left)) {
    keep = op->Right;
    op->Right = nullptr;
  } else if (sameVar(op->Right) && (op->Op == opPlus || op->Op == opMul) && target->RefItem() &&
             target->RefItem()->Typ() != fvtString && target->RefItem()->Typ() != fvtVariant) {
    keep = op->Left;
    op->Left = nullptr;
  } else {
    return u" ";
  }
  delete Node;
  Node = keep;
  if (Node) Node->Parent = nullptr;
  CurNode = Node;
  return result;
}

TfsCustomVariable* TfsExpression::SingleItem() const {
  if (auto* dn = fsAsDesignatorNode(Node)) return dn->Var;
  if (fsIsOperandNode(Node)) return Node;  // a constant or a set
  return nullptr;
}

TfsCustomVariable* fsReaderOf(TfsCustomExpression* e) {
  auto* x = dynamic_cast<TfsExpression*>(e);
  if (!x || !x->Node) return e;
  if (TfsCustomVariable* single = x->SingleItem()) return single;
  return x->Node;
}

const Variant* fsStoreOf(TfsCustomVariable* r) {
  if (!r) return nullptr;
  switch (r->SymbolKind()) {
    case TfsSymbolKind::OperandNode: return r->PValue();
    case TfsSymbolKind::DesignatorNode: {
      auto* dn = static_cast<TfsDesignatorNode*>(r);
      return dn->Var != dn->Designator ? fsStoreOf(dn->Var) : nullptr;  // a plain variable's designator
    }
    case TfsSymbolKind::Other: break;
    default: return nullptr;
  }
  const std::type_info& t = typeid(*r);
  if (t == typeid(TfsParamItem)) return r->PValue();
  if (t == typeid(TfsVariable)) return r->OnGetVarValue() ? nullptr : r->PValue();
  return nullptr;
}

Variant TfsExpression::GetValue() {
  if (!FFinalized) return Node->GetValue();
  return Node ? Node->GetValue() : Null();
}

const Variant& TfsExpression::ReadValue(Variant& Scratch) {
  if (Node) return Node->ReadValue(Scratch);
  Scratch = Null();
  return Scratch;
}

bool TfsExpression::IsTrue() {
  if (!FFinalized || Node) return Node->IsTrue();
  return Null().AsBoolean();  // raises, as reading no value does
}

void TfsExpression::SetValue(const Variant& Value) {
  if (FIsReadOnly) return;
  if (auto* dn = fsAsDesignatorNode(Node)) dn->Designator->SetValue(Value);
}

// ---- sets ----

bool TfsSetExpression::Check(const Variant& Value) {
  int n = Count();
  for (int i = 0; i < n;) {
    if (i == n - 1 || FItems[i + 1] != nullptr) {
      if (Value == GetItem(i)->GetValue()) return true;
      ++i;
    } else {
      if (i + 2 < n && Value >= GetItem(i)->GetValue() && Value <= GetItem(i + 2)->GetValue()) return true;
      i += 3;
    }
  }
  return false;
}

Variant TfsSetExpression::GetValue() {
  Variant r = VarArrayCreate({0, Count() - 1}, varVariant);
  for (int i = 0; i < Count(); ++i) VarArrayPut(r, FItems[i] ? GetItem(i)->GetValue() : Null(), {i});
  return r;
}

}  // namespace qd4
