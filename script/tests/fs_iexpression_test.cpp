/*
 * Checks how expressions are built from tokens, judged by Finalize, evaluated and rewritten.
 * Operands and operators are added in reading order; Finalize then answers an empty text, or the
 * expression's source position when the operands do not fit. After that the tree, its value or its
 * kind is examined. A fixture gives each test its own script with three Integer and two Boolean
 * variables, and Shape turns a tree into text for comparison.
 */
#include "script/fs_iexpression.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4 {
namespace {

using namespace qd4::test;

// Puts brackets around every operator, so the grouping shows: a + b * c gives (a + (b * c)). A
// missing node gives _, and a prefix operator keeps its operand in Left.
std::string Shape(TfsExpressionNode* n) {
  if (!n) return "_";
  if (auto* d = dynamic_cast<TfsDesignatorNode*>(n)) return UnicodeToUtf8(d->Var->Name());
  if (auto* op = dynamic_cast<TfsOperatorNode*>(n)) {
    // Indexed by the operator's own number, so the entries must stay in the order of the operator
    // constants.
    static const char* names[] = {" ", ">",   "<",   "<=",  ">=",  "<>",  "=", "+", "-",   "or", "xor", "*",
                                  "/", "div", "mod", "and", "shl", "shr", "(", ")", "not", "-u", "in",  "is"};
    if (op->Op == opNot || op->Op == opUnMinus)
      return std::string("(") + names[op->Op] + " " + Shape(n->Left.get()) + ")";
    return "(" + Shape(n->Left.get()) + " " + names[op->Op] + " " + Shape(n->Right.get()) + ")";
  }
  return UnicodeToUtf8(VarToStr(n->GetValue()));
}

struct TExprTest : ::testing::Test {
  std::unique_ptr<TfsScript> s = NewScript();
  TfsVariable* a = Var(s.get(), "a", "Integer");
  TfsVariable* b = Var(s.get(), "b", "Integer");
  TfsVariable* c = Var(s.get(), "c", "Integer");
  TfsVariable* f = Var(s.get(), "f", "Boolean");
  TfsVariable* g = Var(s.get(), "g", "Boolean");
  // Called afresh for each use, because an expression owns the designator it is given.
  TfsDesignator* A() { return D(s.get(), {a}); }
  TfsDesignator* B() { return D(s.get(), {b}); }
  TfsDesignator* C() { return D(s.get(), {c}); }
};

TEST_F(TExprTest, TreesFollowPriorityAndBrackets) {
  // Equal priorities group from the left, so a - b - c is ((a - b) - c); a prefix operator takes
  // its operand before "and" or "*" does, and doubled brackets leave no node behind.
  struct {
    std::vector<TTok> toks;
    const char* shape;
  } cases[] = {
      {{A(), "+", B(), "*", C()}, "(a + (b * c))"},  {{A(), "*", B(), "+", C()}, "((a * b) + c)"},
      {{A(), "-", B(), "-", C()}, "((a - b) - c)"},  {{"(", A(), "+", B(), ")", "*", C()}, "((a + b) * c)"},
      {{"not", A(), "and", B()}, "((not a) and b)"}, {{"unminus", A(), "*", B()}, "((-u a) * b)"},
      {{A(), "<", B(), "+", 1}, "(a < (b + 1))"},    {{"(", "(", A(), ")", ")"}, "a"},
  };
  for (auto& tc : cases) {
    auto e = std::make_unique<TfsExpression>(s.get());
    for (const TTok& t : tc.toks) {
      // The table holds plain pointers; a designator gets its owner here, so a token list can
      // serve for one expression only.
      if (t.K == TTok::kDesignator) e->AddDesignator(std::unique_ptr<TfsDesignator>(t.D));
      else if (t.K == TTok::kOp) e->AddOperator(t.Op);
      else e->AddConst(t.V);
    }
    EXPECT_EQ(e->Finalize(), u"");
    EXPECT_EQ(Shape(e->Node.get()), tc.shape);
  }
}

TEST_F(TExprTest, ValuesAndKinds) {
  // 6 and 3 works on bits, 110 and 011 giving 010 = 2, while 1 / 2 is a float even with Integer
  // operands. unminus takes only the 4, so the sum is -4 + 1 = -3.
  struct {
    std::vector<TTok> toks;
    Variant value;
    TfsVarType kind;
  } cases[] = {
      {{1, "/", 2}, 0.5, fvtFloat},         {{7, "div", 2}, 3, fvtInt},      {{7, "mod", 2}, 1, fvtInt},
      {{6, "and", 3}, 2, fvtInt},           {{1, "shl", 4}, 16, fvtInt},     {{1, "+", 2.5}, 3.5, fvtFloat},
      {{1, "strcat", 2}, 3, fvtInt},        {{2, "<", 3}, true, fvtBool},    {{true, "xor", true}, false, fvtBool},
      {{"unminus", 4, "+", 1}, -3, fvtInt}, {{"not", false}, true, fvtBool},
  };
  for (auto& tc : cases) {
    std::unique_ptr<TfsExpression> e(E(s.get(), tc.toks));
    EXPECT_EQ(e->GetValue(), tc.value);
    EXPECT_EQ(e->Typ(), tc.kind);
  }
}

TEST_F(TExprTest, StrCatJoinsTextsAndAddsOtherwise) {
  // A text joins any right operand; a number on the left adds.
  std::unique_ptr<TfsExpression> text(E(s.get(), {Variant(u"abc"), "strcat", 5}));
  EXPECT_EQ(text->GetValue(), Variant(u"abc5"));
  EXPECT_EQ(text->Typ(), fvtString);
  std::unique_ptr<TfsExpression> sum(E(s.get(), {1, "strcat", 2}));
  EXPECT_EQ(sum->GetValue(), Variant(3));
}

TEST_F(TExprTest, DeepTreesEvaluateWithoutDeepRecursion) {
  // Trees far deeper than recursion goes: a chain of left operands of each
  // kind of operator, prefix operators, and an operand nested to the right.
  constexpr int n = 20000;
  auto build = [&](auto&& add) {
    auto e = std::make_unique<TfsExpression>(s.get());
    add(*e);
    EXPECT_EQ(e->Finalize(), u"");
    return e;
  };
  // terms counts the operands, so there is one operator fewer: n ones add up to n, and 0 less n -
  // 1 ones is 1 - n.
  auto chain = [&](const char16_t* op, const Variant& first, const Variant& next, int terms) {
    return build([&](TfsExpression& e) {
      e.AddConst(first);
      for (int i = 1; i < terms; ++i) {
        e.AddOperator(op);
        e.AddConst(next);
      }
    });
  };
  EXPECT_EQ(chain(u"+", 1, 1, n)->GetValue(), Variant(n));
  EXPECT_EQ(chain(u"-", 0, 1, n)->GetValue(), Variant(1 - n));
  // (Each join copies the text so far: a shorter chain.)
  EXPECT_EQ(chain(u"strcat", Variant(u""), Variant(u"x"), 2000)->GetValue().AsString().size(), size_t(1999));
  // With true for "and" and false for "or" the left side never settles the result, so the right
  // operand counts at every level.
  EXPECT_EQ(chain(u"and", true, true, n)->GetValue(), Variant(true));
  EXPECT_EQ(chain(u"or", false, false, n)->GetValue(), Variant(false));
  EXPECT_EQ(chain(u"<>", 1, 0, n)->IsTrue(), true);  // ((1 <> 0) <> 0) ... of Booleans and Integers
  // n + 1 is 20001, an odd number of negations, so false comes out as true.
  auto prefix = build([&](TfsExpression& e) {
    for (int i = 0; i < n + 1; ++i) e.AddOperator(u"not");
    e.AddConst(false);
  });
  EXPECT_EQ(prefix->GetValue(), Variant(true));
  // 1 + (2 + (3 + ...)): the nesting is checked, every 64 levels, not looped.
  auto right = build([&](TfsExpression& e) {
    // Opens 1999 brackets, one after each +, which the second loop closes; the sum of 1 to 2000 is
    // 2001000.
    for (int i = 1; i < 2000; ++i) {
      e.AddConst(i);
      e.AddOperator(u"+");
      e.AddOperator(u"(");
    }
    e.AddConst(2000);
    for (int i = 1; i < 2000; ++i) e.AddOperator(u")");
  });
  EXPECT_EQ(right->GetValue(), Variant(2000 * 2001 / 2));
}

TEST_F(TExprTest, GuardedExpressionsReadAndWriteThrough) {
  // A guarded single designator is read through the guard, and still takes
  // the write of a var argument.
  std::unique_ptr<TfsExpression> e(E(s.get(), {A()}));
  e->GuardStack();
  // The guard hides the single designator from SingleItem, yet SetValue below still reaches a.
  EXPECT_EQ(e->SingleItem(), nullptr);
  a->SetValue(7);
  EXPECT_EQ(fsReaderOf(e.get())->GetValue(), Variant(7));
  e->SetValue(9);
  EXPECT_EQ(a->GetValue(), Variant(9));
  std::unique_ptr<TfsExpression> c(E(s.get(), {A(), ">", 1}));
  c->GuardStack();
  c->GuardStack();  // once is enough
  EXPECT_TRUE(fsReaderOf(c.get())->IsTrue());
}

TEST_F(TExprTest, AndOrShortCircuitOnlyBetweenBooleans) {
  int calls = 0;
  s->AddMethod(u"function F: Boolean",
               TfsCallMethodNewEvent([&](TObject*, TClass, const UnicodeString&, TfsMethodHelper*) {
                 ++calls;
                 return Variant(true);
               }));
  TfsCustomVariable* fn = s->Find(u"F");
  // The left operand settles both e1 and e2, so F must not run; in e3 true leaves the answer to F,
  // which runs once.
  std::unique_ptr<TfsExpression> e1(E(s.get(), {false, "and", CallD(s.get(), fn, {})}));
  EXPECT_EQ(e1->GetValue(), Variant(false));
  std::unique_ptr<TfsExpression> e2(E(s.get(), {true, "or", CallD(s.get(), fn, {})}));
  EXPECT_EQ(e2->GetValue(), Variant(true));
  EXPECT_EQ(calls, 0);
  std::unique_ptr<TfsExpression> e3(E(s.get(), {true, "and", CallD(s.get(), fn, {})}));
  EXPECT_EQ(e3->GetValue(), Variant(true));
  EXPECT_EQ(calls, 1);
}

TEST_F(TExprTest, FinalizeRejectsOperandsThatDoNotFit) {
  Var(s.get(), "o", "TComponent");
  s->AddClass(TComponent::StaticClass(), u"TPersistent");
  TfsCustomVariable* o = s->Find(u"o");
  o->SetTyp(fvtClass);
  // The left operand decides for strcat: a text takes a number or a Boolean, but 5 strcat "abc" is
  // refused. Plain + joins two texts, yet not a text and a number.
  struct {
    std::vector<TTok> toks;
    bool fits;
  } cases[] = {
      {{Variant(u"abc"), "<", 5}, false},           {{true, "+", 1}, false},
      {{Variant(u"a"), "*", Variant(u"b")}, false}, {{D(s.get(), {o}), "=", D(s.get(), {s->Find(u"nil")})}, true},
      {{D(s.get(), {o}), "+", 1}, false},           {{Variant(u"a"), "+", Variant(u"b")}, true},
      {{Variant(u"abc"), "+", 5}, false},           {{Variant(u"abc"), "strcat", 5}, true},
      {{Variant(u"abc"), "strcat", true}, true},    {{5, "strcat", Variant(u"abc")}, false},
  };
  for (auto& tc : cases) {
    auto e = std::make_unique<TfsExpression>(s.get());
    // Set before Finalize, which answers this position when the operands do not fit.
    e->SetSourcePos(u"3:7");
    for (const TTok& t : tc.toks) {
      if (t.K == TTok::kDesignator) e->AddDesignator(std::unique_ptr<TfsDesignator>(t.D));
      else if (t.K == TTok::kOp) e->AddOperator(t.Op);
      else e->AddConst(t.V);
    }
    EXPECT_EQ(e->Finalize(), tc.fits ? u"" : u"3:7");
  }
}

TEST_F(TExprTest, SetsAndCaseLabels) {
  // An empty Variant becomes Add(nullptr), the sign that its two neighbours are the ends of a
  // range.
  auto set = [&](std::initializer_list<Variant> items) {
    auto* st = new TfsSetExpression;
    for (const Variant& v : items) {
      if (v.IsEmpty()) {
        st->Add(nullptr);
        continue;
      }
      auto* e = new TfsExpression(s.get());
      e->AddConst(v);
      e->Finalize();
      st->Add(e);
    }
    return st;
  };
  // Stands for 1, 3..5, 9: 4 matches inside the range, its end 5 counts too, and 6 falls between
  // the range and 9.
  std::unique_ptr<TfsSetExpression> labels(set({1, 3, Variant(), 5, 9}));
  for (int v : {1, 4, 5, 9}) EXPECT_TRUE(labels->Check(v)) << v;
  for (int v : {2, 6, 10}) EXPECT_FALSE(labels->Check(v)) << v;
  std::unique_ptr<TfsExpression> in1(E(s.get(), {3, "in", set({1, 2, Variant(), 4})}));
  EXPECT_EQ(in1->GetValue(), Variant(true));
  std::unique_ptr<TfsExpression> in2(E(s.get(), {5, "in", set({1, 2, Variant(), 4})}));
  EXPECT_EQ(in2->GetValue(), Variant(false));
  // A set held in a variable is its array form: ranges have a Null in the middle.
  TfsVariable* sv = Var(s.get(), "sv");
  std::unique_ptr<TfsSetExpression> held(set({1, 3, Variant(), 5}));
  sv->SetValue(held->GetValue());
  std::unique_ptr<TfsExpression> in3(E(s.get(), {4, "in", D(s.get(), {sv})}));
  EXPECT_EQ(in3->GetValue(), Variant(true));
  std::unique_ptr<TfsExpression> in4(E(s.get(), {2, "in", D(s.get(), {sv})}));
  EXPECT_EQ(in4->GetValue(), Variant(false));
}

TEST_F(TExprTest, OptimizeTurnsSelfUpdatesIntoCompoundAssignments) {
  TfsVariable* str = Var(s.get(), "str", "String");
  // Optimize answers the operator of a compound assignment and leaves only the other operand in
  // the tree: a + 1 assigned to a gives + and 1. b * a works with the sides swapped, but b - a
  // does not, since the order of its operands matters.
  struct {
    TfsVariable* target;
    std::vector<TTok> toks;
    // A blank means that no compound form was found and the expression stays whole.
    const char* op;
    std::string rest;
  } cases[] = {
      {a, {A(), "+", 1}, "+", "1"},
      {a, {A(), "-", B()}, "-", "b"},
      {a, {B(), "*", A()}, "*", "b"},
      {a, {B(), "-", A()}, " ", "(b - a)"},
      {str, {Variant(u"a"), "+", D(s.get(), {str})}, " ", ""},
      {a, {B(), "+", C()}, " ", "(b + c)"},
  };
  for (auto& tc : cases) {
    auto e = std::make_unique<TfsExpression>(s.get());
    for (const TTok& t : tc.toks) {
      if (t.K == TTok::kDesignator) e->AddDesignator(std::unique_ptr<TfsDesignator>(t.D));
      else if (t.K == TTok::kOp) e->AddOperator(t.Op);
      else e->AddConst(t.V);
    }
    e->Finalize();
    // Another designator of the same variable, so the match must go by what is designated and not
    // by the pointer.
    std::unique_ptr<TfsDesignator> target(D(s.get(), {tc.target}));
    EXPECT_EQ(e->Optimize(target.get()), U8(tc.op));
    if (!tc.rest.empty()) {
      EXPECT_EQ(Shape(e->Node.get()), tc.rest);
    }
  }
}

TEST_F(TExprTest, ValueWritesOnlyThroughASingleDesignator) {
  std::unique_ptr<TfsExpression> e(E(s.get(), {A()}));
  e->SetValue(9);
  EXPECT_EQ(a->GetValue(), Variant(9));
  std::unique_ptr<TfsExpression> sum(E(s.get(), {A(), "+", 1}));
  // The write is dropped without an exception: a keeps the 9 from before.
  sum->SetValue(1);
  EXPECT_EQ(a->GetValue(), Variant(9));
  EXPECT_TRUE(sum->IsReadOnly());
}

}  // namespace
}  // namespace qd4
