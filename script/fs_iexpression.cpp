#include "script/fs_iexpression.h"

#include <algorithm>
#include <string_view>
#include <typeinfo>
#include <unordered_set>

#include "platform/rtl/Collation.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_itools.h"

namespace qd4 {

namespace {
// Trees are walked by recursion this deep; below, with lists of their own
// (a long operator chain is a tree as deep as it is long).
constexpr int kShallow = 64;

// Frees a tree one node at a time, each node childless by the time it goes,
// so that no destructor recurses.
void FreeTree(std::unique_ptr<TfsExpressionNode> root) {
  std::vector<std::unique_ptr<TfsExpressionNode>> work;
  work.push_back(std::move(root));
  while (!work.empty()) {
    std::unique_ptr<TfsExpressionNode> x = std::move(work.back());
    work.pop_back();
    if (!x) continue;
    if (x->Left) work.push_back(std::move(x->Left));
    if (x->Right) work.push_back(std::move(x->Right));
  }
}
}  // namespace

// ---- nodes ----

TfsExpressionNode::~TfsExpressionNode() = default;

TfsExpressionNode* TfsExpressionNode::AddNode(std::unique_ptr<TfsExpressionNode> Node) {
  std::unique_ptr<TfsExpressionNode>* place = !Left ? &Left : !Right ? &Right : nullptr;
  if (!place) return nullptr;
  Node->Parent = this;
  *place = std::move(Node);
  return place->get();
}

std::unique_ptr<TfsExpressionNode> TfsExpressionNode::RemoveNode(TfsExpressionNode* Node) {
  std::unique_ptr<TfsExpressionNode> r;
  if (Node && Left.get() == Node) r = std::move(Left);
  else if (Node && Right.get() == Node) r = std::move(Right);
  return r;
}

TfsOperandNode::TfsOperandNode(const Variant& AValue) {
  FSymbolKind = TfsSymbolKind::OperandNode;
  FValue = AValue;
  switch (AValue.VarType()) {
    case varBoolean: FTyp = fvtBool; break;
    case varSingle:
    case varDouble:
    case varCurrency: FTyp = fvtFloat; break;
    case varInt64: FTyp = fvtInt64; break;
    case varString:
    case varUString:
    case varOleStr: FTyp = fvtString; break;
    default: FTyp = fvtInt; break;
  }
}

int TfsOperatorNode::Priority() const {
  switch (Op) {
    case opNot:
    case opUnMinus: return 1;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr: return 2;
    case opPlus:
    case opMinus:
    case opOr:
    case opXor: return 3;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs: return 4;
    case opRightBracket: return 5;
    case opLeftBracket: return 6;
    case opNone: return 7;
  }
  return 7;
}

namespace {

// Inline in every node's evaluation: the common case is one virtual call.
[[gnu::always_inline]] inline Variant LeftValue(TfsOperatorNode* n) {
  if (n->LeftRead) return n->LeftRead->GetValue();
  return n->Left ? n->Left->GetValue() : Null();
}
[[gnu::always_inline]] inline Variant RightValue(TfsOperatorNode* n) {
  if (n->RightRead) return n->RightRead->GetValue();
  return n->Right ? n->Right->GetValue() : Null();
}

// An operand read in place (see InPlace) leaves its copy empty; any other is
// evaluated into the copy, in order: the left one before the right one.
[[gnu::always_inline]] inline Variant LeftCopy(TfsOperatorNode* n) { return n->LeftInPlace ? Variant() : LeftValue(n); }
const Variant& LeftOf(TfsOperatorNode* n, Variant& copy) {
  if (n->LeftStore) return *n->LeftStore;
  return n->LeftInPlace ? n->Left->ReadValue(copy) : copy;
}
[[gnu::always_inline]] inline Variant RightCopy(TfsOperatorNode* n) {
  return n->RightInPlace ? Variant() : RightValue(n);
}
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
  Variant Combine(Variant a) override {
    Variant sb = RightCopy(this);
    return Compare(a, RightOf(this, sb));
  }
  bool IsTrue() override {
    // Two stored values (constants, parameters, plain variables): no copies.
    if (LeftStore && RightStore) return Compare(*LeftStore, *RightStore);
    return IsTrueOther();
  }
  // Out of line, so that the stored form above takes no frame for the copies.
  [[gnu::noinline]] bool IsTrueOther() {
    // An Integer operator against a stored value (i * i <= n): no copies.
    int32_t x;
    if (auto* l = fsAsOperatorNode(Left.get()); l && RightStore && fsIntegerValue(l, x))
      return Compare(Variant(x), *RightStore);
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
      const Variant b = RightRead->GetValue();
      int32_t r;
      if (fsIntegerOp(OpT, a, b, r)) return Variant(r);
      return VarBinaryOp(a, b, VarOp);
    }
    Variant sa = LeftCopy(this);
    const Variant& a = LeftOf(this, sa);
    Variant sb = RightCopy(this);
    return VarBinaryOp(a, RightOf(this, sb), VarOp);
  }
  Variant Combine(Variant a) override {
    Variant sb = RightCopy(this);
    return VarBinaryOp(a, RightOf(this, sb), VarOp);
  }
  static Variant Apply(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, VarOp); }
};

struct TStrCatNode : TfsOperatorNode {
  TStrCatNode() : TfsOperatorNode(opPlus) {}
  Variant GetValue() override {
    Variant sa = LeftCopy(this);
    const Variant& a = LeftOf(this, sa);
    Variant sb = RightCopy(this);
    return Join(a, RightOf(this, sb));
  }
  Variant Combine(Variant a) override {
    Variant sb = RightCopy(this);
    return Join(a, RightOf(this, sb));
  }
  static Variant Join(const Variant& a, const Variant& b) {
    if (VarIsStr(a)) return Variant(VarToStr(a) + VarToStr(b));
    return a + b;
  }
};

struct TAndNode final : TfsOperatorNode {
  TAndNode() : TfsOperatorNode(opAnd) {}
  Variant GetValue() override { return Combine(LeftValue(this)); }
  Variant Combine(Variant a) override {
    if (OptimizeBool) return a.AsBoolean() ? RightValue(this) : a;
    return a & RightValue(this);
  }
};

struct TOrNode final : TfsOperatorNode {
  TOrNode() : TfsOperatorNode(opOr) {}
  Variant GetValue() override { return Combine(LeftValue(this)); }
  Variant Combine(Variant a) override {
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
  Variant Combine(Variant a) override { return VarNot(a); }
};

struct TUnMinusNode : TfsOperatorNode {
  TUnMinusNode() : TfsOperatorNode(opUnMinus) {}
  Variant GetValue() override {
    Variant sa = LeftCopy(this);
    return VarNeg(LeftOf(this, sa));
  }
  Variant Combine(Variant a) override { return VarNeg(a); }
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

struct TInNode final : TfsOperatorNode {
  TInNode() : TfsOperatorNode(opIn) {}
  Variant GetValue() override { return Combine(LeftValue(this)); }
  Variant Combine(Variant v) override {
    if (fsIsSetNode(Right.get())) return static_cast<TfsSetNode*>(Right.get())->SetExpression->Check(v);
    return InArray(v, RightValue(this));
  }
};

struct TIsNode final : TfsOperatorNode {
  TIsNode() : TfsOperatorNode(opIs) {}
  Variant GetValue() override { return Combine(LeftValue(this)); }
  Variant Combine(Variant v) override {
    TObject* o = fsValueToObject(v);
    if (!o) return false;
    auto* dn = fsAsDesignatorNode(Right.get());
    if (!dn || dn->Designator->Count() == 0) return false;
    auto* c = dynamic_cast<TfsClassVariable*>(dn->Designator->GetItem(0)->Ref);
    return c && o->InheritsFrom(c->ClassRef);
  }
};

template <class T>
std::unique_ptr<TfsOperatorNode> MakeNode() {
  return std::make_unique<T>();
}

template <TfsOperatorType OpT>
std::unique_ptr<TfsOperatorNode> MakeBracket() {
  return std::make_unique<TBracketNode>(OpT);
}

// The operator words and signs the parser hands over, upper-cased, each with
// the node that computes it.
struct TOperatorKind {
  std::string_view Text;
  std::unique_ptr<TfsOperatorNode> (*Make)();
};

const TOperatorKind kOperatorKinds[] = {
    {" ", MakeNode<TNoneNode>},
    {">", MakeNode<TCompareNode<opGreat>>},
    {"<", MakeNode<TCompareNode<opLess>>},
    {"<=", MakeNode<TCompareNode<opLessEq>>},
    {">=", MakeNode<TCompareNode<opGreatEq>>},
    {"<>", MakeNode<TCompareNode<opNonEq>>},
    {"=", MakeNode<TCompareNode<opEq>>},
    {"+", MakeNode<TBinaryNode<opPlus, TVarOp::Add>>},
    {"STRCAT", MakeNode<TStrCatNode>},
    {"-", MakeNode<TBinaryNode<opMinus, TVarOp::Subtract>>},
    {"OR", MakeNode<TOrNode>},
    {"XOR", MakeNode<TBinaryNode<opXor, TVarOp::Xor>>},
    {"*", MakeNode<TBinaryNode<opMul, TVarOp::Multiply>>},
    {"/", MakeNode<TBinaryNode<opDivFloat, TVarOp::Divide>>},
    {"DIV", MakeNode<TBinaryNode<opDivInt, TVarOp::IntDivide>>},
    {"MOD", MakeNode<TBinaryNode<opMod, TVarOp::Modulus>>},
    {"AND", MakeNode<TAndNode>},
    {"SHL", MakeNode<TBinaryNode<opShl, TVarOp::ShiftLeft>>},
    {"SHR", MakeNode<TBinaryNode<opShr, TVarOp::ShiftRight>>},
    {"(", MakeBracket<opLeftBracket>},
    {")", MakeBracket<opRightBracket>},
    {"NOT", MakeNode<TNotNode>},
    {"UNMINUS", MakeNode<TUnMinusNode>},
    {"IN", MakeNode<TInNode>},
    {"IS", MakeNode<TIsNode>},
};

std::unique_ptr<TfsOperatorNode> MakeOperator(const UnicodeString& op) {
  // The texts are ASCII words: an ASCII text is upper-cased here, any other
  // through the locale (which may map it to one of them).
  char up[8];
  size_t n = 0;
  const bool ascii = std::all_of(op.begin(), op.end(), [](char16_t c) { return c < 0x80; });
  if (ascii) {
    if (op.size() > sizeof up) return nullptr;
    for (char16_t c : op) up[n++] = static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c);
  } else {
    const UnicodeString u = AnsiUpperCase(op);
    if (u.size() > sizeof up) return nullptr;
    for (char16_t c : u) {
      if (c >= 0x80) return nullptr;
      up[n++] = static_cast<char>(c);
    }
  }
  const std::string_view o(up, n);
  for (const TOperatorKind& k : kOperatorKinds)
    if (o == k.Text) return k.Make();
  return nullptr;
}

bool IsComparison(TfsOperatorType op) { return op >= opGreat && op <= opEq; }

}  // namespace

// ---- operand nodes ----

TfsDesignatorNode::TfsDesignatorNode(std::unique_ptr<TfsDesignator> ADesignator)
    : TfsOperandNode(Null()), Designator(std::move(ADesignator)) {
  FSymbolKind = TfsSymbolKind::DesignatorNode;
  auto* vd = fsAsVariableDesignator(Designator.get());
  Var = vd && vd->RefItem() ? vd->RefItem() : Designator.get();
  FTyp = Designator->Typ();
  FTypeName = Designator->TypeName();
}

TfsDesignatorNode::~TfsDesignatorNode() = default;

Variant TfsDesignatorNode::GetValue() { return Var->GetValue(); }

TfsSetNode::TfsSetNode(std::unique_ptr<TfsSetExpression> ASet)
    : TfsOperandNode(Null()), SetExpression(std::move(ASet)) {
  FSymbolKind = TfsSymbolKind::SetNode;
  FTyp = fvtVariant;
}

TfsSetNode::~TfsSetNode() = default;

Variant TfsSetNode::GetValue() { return SetExpression->GetValue(); }

// ---- TfsExpression ----

namespace {
// An operand or operator with no place in the tree: the sequence given was
// not one of operands and operators in turn.
[[noreturn, gnu::noinline, gnu::cold]] void Misplaced(const char16_t* what) {
  throw Exception(UnicodeString(u"Invalid expression: ") + what);
}
}  // namespace

TfsExpression::TfsExpression(TfsScript* AScript) : Node(std::make_unique<TNoneNode>()), Script(AScript) {
  CurNode = Node.get();
}

TfsExpression::~TfsExpression() {
  // A tree of few nodes is shallow: its nodes free their children.
  if (FNodes >= size_t(kShallow)) FreeTree(std::move(Node));
}

void TfsExpression::AddNode(std::unique_ptr<TfsExpressionNode> n) {
  ++FNodes;
  n->SetSourcePos(FSourcePos);
  TfsExpressionNode* placed = CurNode->AddNode(std::move(n));
  if (!placed) Misplaced(u"operand without operator");
  CurNode = placed;
}

void TfsExpression::AddConst(const Variant& AValue) { AddNode(std::make_unique<TfsOperandNode>(AValue)); }

void TfsExpression::AddConstWithType(const Variant& AValue, TfsVarType aTyp) {
  AddConst(AValue);
  if (aTyp == fvtClass) CurNode->SetTyp(fvtVariant);
}

void TfsExpression::AddDesignator(std::unique_ptr<TfsDesignator> ADesignator) {
  AddNode(std::make_unique<TfsDesignatorNode>(std::move(ADesignator)));
}

void TfsExpression::AddSet(std::unique_ptr<TfsSetExpression> ASet) {
  AddNode(std::make_unique<TfsSetNode>(std::move(ASet)));
}

void TfsExpression::AddOperator(const UnicodeString& Op) {
  std::unique_ptr<TfsOperatorNode> made = MakeOperator(Op);
  if (!made) throw Exception(u"Unknown operator: '" + Op + u"'");
  made->SetSourcePos(FSourcePos);
  const TfsOperatorType op = made->Op;
  const int priority = made->Priority();
  if (op == opLeftBracket || op == opNot || op == opUnMinus) {
    AddNode(std::move(made));
    return;
  }
  if (op == opRightBracket) {
    made.reset();
    TfsExpressionNode* q = CurNode;
    while (q->Parent && priority >= q->Priority()) q = q->Parent;
    if (q == Node.get()) return;  // an unmatched ")": nothing to close
    TfsExpressionNode* parent = q->Parent;
    std::unique_ptr<TfsExpressionNode> content = std::move(q->Left);
    TfsExpressionNode* c = content.get();
    // Put the content in the bracket's place, keeping the child order; the
    // bracket goes.
    std::unique_ptr<TfsExpressionNode>& place = parent->Left.get() == q ? parent->Left : parent->Right;
    place = std::move(content);
    if (c) c->Parent = parent;
    CurNode = c ? c : parent;
    return;
  }
  TfsOperatorNode* n = made.get();
  ++FNodes;
  if (CurNode == Node.get()) {
    if (!Node->AddNode(std::move(made))) Misplaced(u"operator without operand");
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
  while (q->Parent && priority >= q->Priority()) {
    child = q;
    q = q->Parent;
  }
  if (child) {
    // n takes child's place under q; child becomes n's left operand.
    std::unique_ptr<TfsExpressionNode>& place = q->Left.get() == child ? q->Left : q->Right;
    std::unique_ptr<TfsExpressionNode> moved = std::move(place);
    n->Parent = q;
    place = std::move(made);
    n->AddNode(std::move(moved));
  } else if (!q->AddNode(std::move(made))) {
    Misplaced(u"operator without operand");
  }
  CurNode = n;
}

namespace {
// A constant or a plain variable: cheap to look at where it is stored.
bool InPlace(TfsExpressionNode* n) {
  if (!n) return false;
  if (auto* dn = fsAsDesignatorNode(n)) return fsAsVariableDesignator(dn->Designator.get());
  return n->SymbolKind() == TfsSymbolKind::OperandNode;
}

// The kind of operator node op from its operands', and how it reads them.
// RightQuiet: reading the right operand runs no script code and changes no
// variable (constants and plain variables, combined by operators).
void ComputeKind(TfsOperatorNode* op, bool RightQuiet, TfsScript* script, UnicodeString& errorPos) {
  TfsExpressionNode* left = op->Left.get();
  TfsExpressionNode* right = op->Right.get();
  op->LeftInPlace = InPlace(left) && RightQuiet;
  op->RightInPlace = InPlace(right);
  op->LeftStore = op->LeftInPlace ? fsStoreOf(left) : nullptr;
  op->RightStore = op->RightInPlace ? fsStoreOf(right) : nullptr;
  auto reader = [](TfsExpressionNode* x) -> TfsCustomVariable* {
    auto* dn = fsAsDesignatorNode(x);
    return dn ? dn->Var : x;
  };
  op->LeftRead = reader(left);
  op->RightRead = reader(right);
  TfsTypeRec l{fvtVariant, {}}, r{fvtVariant, {}};
  if (left) l = {left->Typ(), left->TypeName()};
  if (right) r = {right->Typ(), right->TypeName()};
  if (l.Typ == fvtBool && r.Typ == fvtBool) op->OptimizeBool = true;
  bool fits;
  if (op->Op == opIs && l.Typ == fvtClass && r.Typ == fvtClass) {
    fits = true;
  } else if (!TypesCompatible(l, r, script)) {
    // Joining texts turns the right operand into text, whatever it is.
    fits = (l.Typ == fvtString || l.Typ == fvtChar) && dynamic_cast<TStrCatNode*>(op);
  } else {
    switch (l.Typ) {
      case fvtBool:
        fits = op->Op == opEq || op->Op == opNonEq || op->Op == opOr || op->Op == opXor || op->Op == opAnd ||
               op->Op == opNot;
        break;
      case fvtChar:
      case fvtString: fits = IsComparison(op->Op) || op->Op == opPlus || op->Op == opIn; break;
      case fvtClass:
      case fvtArray: fits = op->Op == opEq || op->Op == opNonEq; break;
      default: fits = true;
    }
  }
  if (!fits) {
    if (errorPos.empty()) errorPos = op->SourcePos();
    return;
  }
  op->SetTyp(l.Typ);
  op->SetTypeName(l.TypeName);
  if ((l.Typ == fvtInt && r.Typ == fvtFloat) || (l.Typ == fvtFloat && r.Typ == fvtInt) ||
      (l.Typ == fvtFloat && r.Typ == fvtInt64) || (l.Typ == fvtInt64 && r.Typ == fvtFloat))
    op->SetTyp(fvtFloat);
  if (op->Op == opDivFloat && (l.Typ == fvtInt || l.Typ == fvtInt64) && (r.Typ == fvtInt || r.Typ == fvtInt64))
    op->SetTyp(fvtFloat);
  if (IsComparison(op->Op) || op->Op == opIn || op->Op == opIs) op->SetTyp(fvtBool);
}

// Whether reading n runs no script code and changes no variable, once its
// operator nodes are done: constants and plain variables, combined by operators.
bool QuietLeaf(TfsExpressionNode* n) {
  if (auto* dn = fsAsDesignatorNode(n)) return fsAsVariableDesignator(dn->Designator.get()) != nullptr;
  return !fsIsSetNode(n);
}

bool ComputeKindsDeep(TfsExpressionNode* root, TfsScript* script, UnicodeString& errorPos);

// ComputeKind for every operator node of n's tree, children first, left
// before right; answers whether reading n is quiet (QuietLeaf).  Deep is set
// when the tree is deeper than kShallow.  A node that checks the stack
// (GuardStack, a second Finalize) reads as its operand.
bool ComputeKinds(TfsExpressionNode* n, TfsScript* script, UnicodeString& errorPos, bool& deep, int depth = 0) {
  if (depth >= kShallow) {
    deep = true;
    return ComputeKindsDeep(n, script, errorPos);
  }
  const bool leftQuiet = !n->Left || ComputeKinds(n->Left.get(), script, errorPos, deep, depth + 1);
  const bool rightQuiet = !n->Right || ComputeKinds(n->Right.get(), script, errorPos, deep, depth + 1);
  auto* op = fsAsOperatorNode(n);
  if (!op) return n->SymbolKind() == TfsSymbolKind::DeepNode ? leftQuiet : QuietLeaf(n);
  ComputeKind(op, rightQuiet, script, errorPos);
  return leftQuiet && rightQuiet;
}

// ComputeKinds with a list of its own instead of recursion.
bool ComputeKindsDeep(TfsExpressionNode* root, TfsScript* script, UnicodeString& errorPos) {
  struct TFrame {
    TfsExpressionNode* N;
    bool Open;  // its children are on the list
  };
  std::vector<TFrame> work{{root, false}};
  std::vector<uint8_t> quiet;  // of each finished subtree, in the order finished
  while (!work.empty()) {
    TFrame& f = work.back();
    TfsExpressionNode* n = f.N;
    if (!f.Open) {
      f.Open = true;
      if (n->Right) work.push_back({n->Right.get(), false});
      if (n->Left) work.push_back({n->Left.get(), false});
      continue;
    }
    work.pop_back();
    bool rightQuiet = true, leftQuiet = true;
    if (n->Right) {
      rightQuiet = quiet.back();
      quiet.pop_back();
    }
    if (n->Left) {
      leftQuiet = quiet.back();
      quiet.pop_back();
    }
    auto* op = fsAsOperatorNode(n);
    if (op) ComputeKind(op, rightQuiet, script, errorPos);
    if (op) quiet.push_back(leftQuiet && rightQuiet);
    else quiet.push_back(n->SymbolKind() == TfsSymbolKind::DeepNode ? leftQuiet : QuietLeaf(n));
  }
  return quiet.back();
}

// A node over a deep part of a tree: it checks the stack before its operand
// runs.  Over a long chain of left operands (Spine, from the top down) it
// runs the chain with a loop: the bottom operand, then each node's Combine
// upwards.
class TDeepNode final : public TfsExpressionNode {
 public:
  TDeepNode() { FSymbolKind = TfsSymbolKind::DeepNode; }
  int Priority() const override { return 7; }
  Variant GetValue() override {
    CheckStack();
    if (Spine.empty()) return Left->GetValue();
    TfsOperatorNode* bottom = Spine.back();
    Variant v = LeftValue(bottom);
    for (size_t i = Spine.size(); i-- > 0;) v = Spine[i]->Combine(std::move(v));
    return v;
  }
  bool IsTrue() override {
    if (!Spine.empty()) return GetValue().AsBoolean();
    CheckStack();
    return Left->IsTrue();
  }
  std::vector<TfsOperatorNode*> Spine;
};

// Puts a TDeepNode in slot, over the node slot held; answers it.
TDeepNode* Wrap(std::unique_ptr<TfsExpressionNode>& slot) {
  TfsExpressionNode* n = slot.get();
  auto made = std::make_unique<TDeepNode>();
  TDeepNode* g = made.get();
  g->SetSourcePos(n->SourcePos());
  g->SetTyp(n->Typ());
  g->SetTypeName(n->TypeName());
  g->Parent = n->Parent;
  n->Parent = g;
  g->Left = std::move(slot);
  slot = std::move(made);
  // The parent read n without the node: it reads the guard now.
  if (auto* p = fsAsOperatorNode(g->Parent)) {
    if (p->LeftRead == n) p->LeftRead = g;
    if (p->RightRead == n) p->RightRead = g;
  }
  return g;
}

// The slot that holds n: its parent's Left or Right, or root.
std::unique_ptr<TfsExpressionNode>& SlotOf(TfsExpressionNode* n, std::unique_ptr<TfsExpressionNode>& root) {
  TfsExpressionNode* p = n->Parent;
  if (!p) return root;
  return p->Left.get() == n ? p->Left : p->Right;
}

// Readies a deep tree for evaluation without deep recursion: every chain of
// at least kShallow left operands gets a TDeepNode that loops over it, and
// any other path gets a TDeepNode at least every kShallow levels.
void Deepen(std::unique_ptr<TfsExpressionNode>& root) {
  // The chains: runs of operator nodes, each the left operand of the one above.
  std::unordered_set<const TfsExpressionNode*> inSpine;
  std::vector<TfsExpressionNode*> all{root.get()};
  std::vector<TfsOperatorNode*> tops;
  for (size_t i = 0; i < all.size(); ++i) {
    TfsExpressionNode* n = all[i];
    if (n->Left) all.push_back(n->Left.get());
    if (n->Right) all.push_back(n->Right.get());
    auto* op = fsAsOperatorNode(n);
    if (!op) continue;
    TfsOperatorNode* above = fsAsOperatorNode(n->Parent);
    if (!(above && above->Left.get() == n)) tops.push_back(op);
  }
  for (TfsOperatorNode* top : tops) {
    size_t length = 0;
    for (TfsOperatorNode* c = top; c; c = fsAsOperatorNode(c->Left.get())) ++length;
    if (length < size_t(kShallow)) continue;
    TDeepNode* g = Wrap(SlotOf(top, root));
    for (TfsOperatorNode* c = top; c; c = fsAsOperatorNode(c->Left.get())) {
      g->Spine.push_back(c);
      inSpine.insert(c);
    }
  }
  // Levels of recursion below each node, children first; a TDeepNode starts
  // the count again.  A chain's nodes add their right operand's levels, not
  // their left's: the loop runs those.
  struct TFrame {
    TfsExpressionNode* N;
    bool Open;
  };
  std::vector<TFrame> work{{root.get(), false}};
  std::vector<int> height;
  while (!work.empty()) {
    TFrame& f = work.back();
    TfsExpressionNode* n = f.N;
    if (!f.Open) {
      f.Open = true;
      if (n->Right) work.push_back({n->Right.get(), false});
      if (n->Left) work.push_back({n->Left.get(), false});
      continue;
    }
    work.pop_back();
    int r = 0, l = 0;
    if (n->Right) {
      r = height.back();
      height.pop_back();
    }
    if (n->Left) {
      l = height.back();
      height.pop_back();
    }
    int h;
    if (n->SymbolKind() == TfsSymbolKind::DeepNode) h = 1;
    else if (inSpine.count(n)) h = std::max(l, r + 1);
    else h = 1 + std::max(l, r);
    if (h >= kShallow && !inSpine.count(n)) {
      Wrap(SlotOf(n, root));
      h = 1;
    }
    height.push_back(h);
  }
}
}  // namespace

UnicodeString TfsExpression::Finalize() {
  if (!FFinalized) {
    FFinalized = true;
    Node = std::move(Node->Left);  // the placeholder root goes
    if (Node) Node->Parent = nullptr;
    CurNode = Node.get();
  }
  UnicodeString errorPos;
  bool deep = false;
  if (Node) ComputeKinds(Node.get(), Script, errorPos, deep);
  if (Node) {
    FTyp = Node->Typ();
    FTypeName = Node->TypeName();
  }
  auto* dn = fsAsDesignatorNode(Node.get());
  FIsReadOnly = !(dn && !dn->Designator->IsReadOnly());
  if (deep && errorPos.empty() && !FDeepened) {
    FDeepened = true;
    Deepen(Node);
    CurNode = Node.get();
  }
  return errorPos;
}

void TfsExpression::GuardStack() {
  if (Node && Node->SymbolKind() != TfsSymbolKind::DeepNode) {
    Wrap(Node);
    CurNode = Node.get();
  }
}

UnicodeString TfsExpression::Optimize(TfsDesignator* Designator) {
  auto* target = fsAsVariableDesignator(Designator);
  auto* op = fsAsOperatorNode(Node.get());
  if (!target || !op) return u" ";
  if (op->Op != opPlus && op->Op != opMinus && op->Op != opMul && op->Op != opDivFloat) return u" ";
  auto sameVar = [target](TfsExpressionNode* n) {
    auto* dn = fsAsDesignatorNode(n);
    auto* vd = dn ? fsAsVariableDesignator(dn->Designator.get()) : nullptr;
    return vd && vd->RefItem() == target->RefItem();
  };
  UnicodeString result = op->Op == opPlus ? u"+" : op->Op == opMinus ? u"-" : op->Op == opMul ? u"*" : u"/";
  std::unique_ptr<TfsExpressionNode> keep;
  if (sameVar(op->Left.get())) {
    keep = std::move(op->Right);
  } else if (sameVar(op->Right.get()) && (op->Op == opPlus || op->Op == opMul) && target->RefItem() &&
             target->RefItem()->Typ() != fvtString && target->RefItem()->Typ() != fvtVariant) {
    keep = std::move(op->Left);
  } else {
    return u" ";
  }
  Node = std::move(keep);  // the root and the target's operand go
  if (Node) Node->Parent = nullptr;
  CurNode = Node.get();
  return result;
}

TfsCustomVariable* TfsExpression::SingleItem() const {
  if (auto* dn = fsAsDesignatorNode(Node.get())) return dn->Var;
  if (fsIsOperandNode(Node.get())) return Node.get();  // a constant or a set
  return nullptr;
}

TfsApplyRule fsComputedRule(const TfsOperatorNode* n) {
  if (!n || n->LeftInPlace || n->RightInPlace || !n->LeftRead || !n->RightRead) return nullptr;
  const std::type_info& t = typeid(*n);
  if (t == typeid(TBinaryNode<opPlus, TVarOp::Add>)) return TBinaryNode<opPlus, TVarOp::Add>::Apply;
  if (t == typeid(TBinaryNode<opMinus, TVarOp::Subtract>)) return TBinaryNode<opMinus, TVarOp::Subtract>::Apply;
  if (t == typeid(TBinaryNode<opMul, TVarOp::Multiply>)) return TBinaryNode<opMul, TVarOp::Multiply>::Apply;
  if (t == typeid(TBinaryNode<opMod, TVarOp::Modulus>)) return TBinaryNode<opMod, TVarOp::Modulus>::Apply;
  return nullptr;
}

TfsCustomVariable* fsReaderOf(TfsCustomExpression* e) {
  auto* x = dynamic_cast<TfsExpression*>(e);
  if (!x || !x->Node) return e;
  if (TfsCustomVariable* single = x->SingleItem()) return single;
  return x->Node.get();
}

const Variant* fsStoreOf(TfsCustomVariable* r) {
  if (!r) return nullptr;
  switch (r->SymbolKind()) {
    case TfsSymbolKind::OperandNode: return r->PValue();
    case TfsSymbolKind::DesignatorNode: {
      auto* dn = static_cast<TfsDesignatorNode*>(r);
      return dn->Var != dn->Designator.get() ? fsStoreOf(dn->Var) : nullptr;  // a plain variable's designator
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
  TfsExpressionNode* n = Node.get();
  if (n && n->SymbolKind() == TfsSymbolKind::DeepNode) n = n->Left.get();  // GuardStack's
  if (auto* dn = fsAsDesignatorNode(n)) dn->Designator->SetValue(Value);
}

// ---- sets ----

bool TfsSetExpression::Check(const Variant& Value) {
  int n = Count();
  for (int i = 0; i < n;) {
    if (i == n - 1 || FItems[i + 1]) {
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
