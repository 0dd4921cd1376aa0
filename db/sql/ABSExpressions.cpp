/*
 * Turns the tokens of one SQL command into a tree of expression nodes, binds the tree to a cursor
 * or an operator, evaluates it, and lends parts of a filter to index scans. A parser object starts
 * at the lexer's current token, tries alternative rules by backtracking over remembered results,
 * and writes its position back to the lexer when it is destroyed. The expression owns the tree's
 * root. A root AND is kept flat, so that its children are the separate conditions a scan can take
 * out and later give back. An edit counter, raised when the tree or its binding changes, tells
 * whether an earlier binding may be used again.
 */
#include "db/sql/ABSExpressions.h"

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/records/ABSScanSearch.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

using TNodePtr = std::unique_ptr<TABSExprNode>;

namespace {

// The operator is compared before the cast, so that the cast is paid for doAND nodes alone. A nil
// node gives false, which lets callers pass the root of an empty expression.
bool IsAndNode(const TABSExprNode* n) {
  return n && n->Operator == doAND && dynamic_cast<const TABSExprNodeBoolean*>(n);
}

// The lexer gives operators and plain names the same token type, tktString, so IsNameToken uses
// this list to keep an operator from being read as a column name.
bool IsOperatorText(UnicodeStringView s) {
  static const char16_t* const ops[] = {u"=", u"<>", u"<", u"<=", u">", u">=", u"+", u"-", u"*", u"/", u"||", u"|"};
  return std::any_of(std::begin(ops), std::end(ops), [&](const char16_t* o) { return s == o; });
}

// LiteralNo stays -1 here. A caller that read the value from a literal's token sets it afterwards,
// while truth values and parameters leave it alone.
TNodePtr Const(const TABSVariant& v) {
  auto c = std::make_unique<TABSExprNodeConst>();
  c->Value.Assign(v, true);
  return c;
}

// Walks the whole subtree, so that a constant deep inside a pattern such as 'a' || '%' loses its
// token number too.
void ForgetLiterals(TABSExprNode* n) {
  if (auto* k = dynamic_cast<TABSExprNodeConst*>(n)) k->LiteralNo = -1;
  for (TABSExprNode* c : n->Children)
    if (c) ForgetLiterals(c);
}

// The NULL is typed, by default as a 32-bit integer. That type matters in Comparison: a bare NULL
// is neither text nor date there, so "f = NULL" stays a comparison and does not become IS NULL.
TNodePtr NullConst(TABSBaseFieldType t = bftSignedInt32) {
  auto c = std::make_unique<TABSExprNodeConst>();
  c->Value.Clear(t);
  return c;
}

// Takes ownership of the raw pointers in the list, so callers release their smart pointers into
// it. The default ignores case, which is what the IN and BETWEEN nodes built by the parser get;
// LIKE passes the expression's own setting.
TNodePtr Bool(TABSDataOperator op, std::initializer_list<TABSExprNode*> children, bool ci = true,
              const UnicodeString& escape = UnicodeString()) {
  auto n = std::make_unique<TABSExprNodeBoolean>(op, ci, false, escape);
  for (TABSExprNode* c : children) n->AddChild(c);
  return n;
}

}  // namespace

void IntegerLiteralValue(int64_t I, TABSVariant& Value) {
  // A value of the type already keeps its buffer.
  if (I < 2147483647) {
    if (Value.DataType() != bftSignedInt32) Value.Clear(bftSignedInt32);
    Value.SetAsInteger(int32_t(I));
  } else {
    if (Value.DataType() != bftSignedInt64) Value.Clear(bftSignedInt64);
    Value.SetAsInt64(I);
  }
}

// Kind matters for dates and times only, where the token must be a quoted string; with any other
// Kind the token's type decides the value's type. On a false result Value has not been touched, so
// a caller may go on with what it held.
bool LiteralTokenValue(TTokenType Type, UnicodeStringView Text, TABSBaseFieldType Kind, TABSVariant& Value) {
  if (Kind == bftDate || Kind == bftTime || Kind == bftDateTime) {
    if (Type != tktQuotedString) return false;
    TDateTime d = 0;
    bool ok;
    // A conversion that throws counts as a text that is no date. The caller then raises its own
    // error, which carries the token's line and column.
    try {
      ok = Kind == bftDate   ? TryParseSQLDate(Text, d)
           : Kind == bftTime ? TryParseSQLTime(Text, d)
                             : TryParseSQLDateTime(Text, d);
    } catch (const Exception&) {
      ok = false;
    }
    if (!ok) return false;
    Value.Clear(Kind);
    if (Kind == bftDate) Value.SetAsTDate(d);
    else if (Kind == bftTime) Value.SetAsTTime(d);
    else Value.SetAsTDateTime(d);
    return true;
  }
  switch (Type) {
    case tktInt: {
      // Up to 18 digits cannot overflow: read at once, as the conversion
      // below would read them.
      if (!Text.empty() && Text.size() <= 18 &&
          std::all_of(Text.begin(), Text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        int64_t i = 0;
        // For "42" the sum runs 0, 4, 42. The longest text let in here, eighteen nines, is still
        // below the 64-bit maximum of about 9.2 * 10^18.
        for (char16_t c : Text) i = i * 10 + (c - u'0');
        IntegerLiteralValue(i, Value);
        return true;
      }
      // A number's conversion reads up to a terminating zero.
      Value.Clear(bftSignedInt64);
      Value.SetAsWideString(UnicodeString(Text));
      const int64_t i = Value.AsInt64();
      // Narrows with the same upper limit as IntegerLiteralValue, so a number that is long through
      // leading zeros gets the type of its short form.
      if (i > -2147483647 && i < 2147483647) Value.Cast(bftSignedInt32);
      return true;
    }
    case tktFloat: {
      // The text conversion reads a number by its decimal separator alone;
      // the settings that carry it are made once, not per value.
      static const TFormatSettings dot = [] {
        TFormatSettings f;
        f.DecimalSeparator = u'.';
        return f;
      }();
      if (Extended v; TryStrToFloat(Text, v, dot)) {
        Value.Clear(bftDouble);
        Value.SetAsDouble(double(v));
        return true;
      }
      // An error is the conversion's own.
      Value.Clear(bftDouble);
      Value.SetAsWideString(UnicodeString(Text));
      return true;
    }
    case tktQuotedString: {
      // Plain ASCII reads the same in the ANSI code page: the reduction's
      // round trip through both forms is known before it is made.
      if (std::all_of(Text.begin(), Text.end(), [](char16_t c) { return c != 0 && c < 0x80; })) {
        char room[128];
        AnsiString more;
        char* a = room;
        // Exactly 128 characters still fit in the stack buffer, because the text is handed on with
        // its length and needs no terminating zero.
        if (Text.size() > sizeof room) {
          more.resize(Text.size());
          a = more.data();
        }
        for (size_t i = 0; i < Text.size(); ++i) a[i] = char(Text[i]);
        Value.Clear(bftUnknown);
        Value.SetAsAnsiString(AnsiStringView(a, Text.size()));
        return true;
      }
      Value.Clear(bftWideVarchar);
      Value.SetAsWideString(Text);
      Value.TryToReduceWideStringToAnsiString();
      return true;
    }
    default: return false;
  }
}

// Recursive descent over the tokens of the lexer's current command.  Every
// rule that fails returns nil with the position where it started, so the
// next alternative reads the same tokens.  The outcome of each rule at each
// position is remembered (its failure, or a copy of the tree it built once
// it is read there again), so alternatives that read the same tokens again
// cost no further parse and backtracking stays polynomial however the text
// nests.
class TABSSQLExpression::TParser {
 public:
  // Without a current command FTokens stays nil, AtEnd is true from the start and the rules that
  // look at a token find none. FFirst is the base from which the memo table counts positions.
  TParser(TABSSQLExpression& E, TABSLexer& L) : FE(E), FL(L) {
    if (L.CurrentCommandNo >= 0 && L.CurrentCommandNo < L.NumCommands()) {
      const TSQLCommand& c = L.Commands[size_t(L.CurrentCommandNo)];
      FTokens = &c.Tokens;
      FPos = c.CurrentTokenNo;
    }
    FFirst = FPos;
    // A budget for all the rules entered during one parse, growing with the command's length: 10
    // tokens allow 220000 steps. FSteps is not lowered when a rule ends, unlike FDepth, so it
    // measures work and not depth.
    FMaxSteps = 200000 + 2000 * int64_t(FTokens ? FTokens->size() : 0);
  }
  // Gives the lexer the position reached, also when an exception leaves the parse. Code that reads
  // the lexer's position must therefore run after the parser is gone, as ParseForFilter does after
  // its call of ParseForBooleanExpression.
  ~TParser() { FL.SetCurrentTokenNo(FPos); }

  bool AtEnd() const { return !FTokens || FPos < 0 || FPos >= int32_t(FTokens->size()); }
  // The current token; past the end the last token typed tktNone.
  const TToken& Tok() {
    if (!AtEnd()) return (*FTokens)[size_t(FPos)];
    // FEnd is a member so that the returned reference outlives the call. It keeps the last token's
    // text, line and column, which gives an error at the end of the text a place to point to.
    FEnd = TToken();
    if (FTokens && !FTokens->empty()) FEnd = FTokens->back();
    FEnd.TokenType = tktNone;
    return FEnd;
  }
  int32_t Pos() const { return FPos; }

  // The error's parameters are the token's text, its line and its column, in this order; FailAt
  // serves messages that have no place for the text.
  [[noreturn]] void Fail(const TABSError& Error) {
    const TToken& t = Tok();
    throw EABSException(Error, {t.Text, t.LineNum, t.ColumnNum});
  }
  [[noreturn]] void FailAt(const TABSError& Error) {
    const TToken& t = Tok();
    throw EABSException(Error, {t.LineNum, t.ColumnNum});
  }

  // The loosest rule: its terms are whole AND chains, so "a OR b AND c" becomes OR(a, AND(b, c)).
  // A single term is returned as it is, with no OR node around it. A missing first term gives nil
  // for the caller to handle, but after an OR has been read a missing term is an error.
  TNodePtr Or() {
    TEnter e(*this);
    TNodePtr first = And();
    if (!first || !IsRW(rwOR)) return first;
    // One node over the whole chain, as for AND: a chain of thousands of
    // terms is walked in a loop, never by a recursion as deep as it is long.
    TNodePtr node = Bool(doOR, {first.release()});
    while (IsRW(rwOR)) {
      Next();
      TNodePtr right = And();
      if (!right) Fail(ABSErr::BooleanExpressionExpectedOr);
      node->AddChild(right.release());
    }
    return node;
  }

  // The entry for a value without conditions around it, also used by nested rules. It gives nil,
  // with the position unchanged, when no value starts at the current token.
  TNodePtr Value() {
    return Memo(kValue, [this] { return ValueExpression(); });
  }

 private:
  // kRules must stay last: it is the number of rules and so the width of one position's row in the
  // memo table.
  enum TRule { kPredicate, kPrimary, kValue, kNumeric, kString, kRowValue, kBoolPrimary, kRules };

  // Every rule entered; the rule depth is a backstop behind the nesting
  // count, which grows at each "(" (and date term) that leads to a nested
  // expression.
  struct TEnter {
    TParser& P;
    // The depth is lowered by hand before an error is raised, because the destructor does not run
    // for an object whose constructor throws. Besides the counter, the real stack is checked,
    // since the same depth can cost a different amount of stack on different paths.
    explicit TEnter(TParser& p) : P(p) {
      if (++P.FDepth > 40 * kMaxExpressionDepth || StackPastFloor()) {
        --P.FDepth;
        P.FailAt(ABSErr::ExpressionIsNestedTooDeeplyAt);
      }
      if (++P.FSteps > P.FMaxSteps) {
        --P.FDepth;
        P.FailAt(ABSErr::ExpressionIsTooComplexAtLine);
      }
    }
    ~TEnter() { --P.FDepth; }
    TEnter(const TEnter&) = delete;
    TEnter& operator=(const TEnter&) = delete;
  };
  // A level of the expression, and of the statement around it.
  struct TNest {
    TParser& P;
    TABSNesting Statement;
    // Make this before stepping past the token that opens the level, so that an error names that
    // token. If the limit is passed, FNest is lowered by hand, while the member Statement, already
    // complete, is released by the language's own rules.
    explicit TNest(TParser& p) : P(p), Statement(p.FL, p.Tok()) {
      if (++P.FNest > kMaxExpressionDepth) {
        --P.FNest;
        P.FailAt(ABSErr::ExpressionIsNestedTooDeeplyAt);
      }
    }
    ~TNest() { --P.FNest; }
    TNest(const TNest&) = delete;
    TNest& operator=(const TNest&) = delete;
  };

  // Remembers what f did at the current position. The first success stores its end but no tree,
  // the second parses again and keeps a copy, and later ones clone that copy and jump to the end.
  // A remembered failure returns nil at once. This is right only while f depends on the position
  // alone, so a rule must not take settings from its caller.
  template <class F>
  TNodePtr Memo(TRule Rule, F f) {
    const int32_t start = FPos;
    if (start < FFirst) return f();
    // Slots lie row by row: with seven rules, kValue (2) read three tokens after the first has
    // slot 3 * 7 + 2 = 23.
    const size_t key = size_t(start - FFirst) * kRules + size_t(Rule);
    // At least doubles the table, so that reading a long text forward does not copy all the slots
    // at each new position.
    if (key >= FMemo.size()) FMemo.resize(std::max(key + 1, 2 * FMemo.size()));
    bool again = false;
    if (const TMemo& m = FMemo[key]; m.State == kFailed) {
      return nullptr;
    } else if (m.State == kSucceeded) {
      if (m.Node) {
        FPos = m.End;
        return TNodePtr(m.Node->Clone());
      }
      again = true;
    }
    // Entered after the lookup, so an answer from the table costs no step and no depth.
    TEnter e(*this);
    TNodePtr r = f();
    if (!r) FPos = start;
    // Looked up anew: rules nested in f may have grown the table and moved its slots, so the
    // reference used above must not be kept across the call.
    TMemo& m = FMemo[key];
    m.End = FPos;
    m.State = r ? kSucceeded : kFailed;
    // The table keeps a copy because the caller owns the tree returned and may change it, as
    // Comparison does when it shortens a constant.
    if (r && again) m.Node.reset(r->Clone());
    return r;
  }

  // Does nothing at the end, so the position cannot run past the number of tokens however often a
  // rule steps.
  void Next() {
    if (!AtEnd()) ++FPos;
  }
  bool Is(TTokenType t) { return !AtEnd() && Tok().TokenType == t; }
  bool IsRW(TReservedWord w) { return !AtEnd() && IsReservedWord(Tok(), w) && Tok().ReservedWord == w; }
  // A quoted '+' has the type tktQuotedString and does not match, so a text that looks like an
  // operator is still read as a text.
  bool IsOp(const char16_t* s) { return Is(tktString) && Tok().Text == s; }
  // Lets a rule give up in one statement. Nodes it has built so far are held by smart pointers and
  // go with it.
  TNodePtr Back(int32_t start) {
    FPos = start;
    return nullptr;
  }

  // The current token is "(" and the next SELECT (or a "(" that opens one).
  bool AtSubquery() {
    if (!Is(tktLeftParenthesis) || !FTokens || FPos + 1 >= int32_t(FTokens->size())) return false;
    const TToken& n = (*FTokens)[size_t(FPos + 1)];
    return IsReservedWord(n, rwSELECT) && n.ReservedWord == rwSELECT;
  }
  // "(" SELECT ... ")": the subquery node over the query between them.
  TNodePtr Subquery(TABSSubqueryKind Kind, TNodePtr Left, bool Negated, TABSDataOperator Op = doUNDEFINED,
                    TABSQuantifier Quantifier = qUNDEFINED) {
    // Called with the current token at the "(". An expression that belongs to no query, which
    // FHasQuery tells, cannot hold a subquery.
    if (!FE.FHasQuery) FailAt(ABSErr::SubqueryCannotStandHereAtLine);
    TNest nest(*this);
    Next();
    // The subquery node reads its tokens from the lexer itself, so this parser's position is
    // handed over before the node is made and taken back afterwards. Without either step one of
    // the two would read the wrong tokens.
    FL.SetCurrentTokenNo(FPos);
    auto n = std::make_unique<TABSExprNodeSubquery>(Kind, FL, FE.FQuery, Left.release(), Negated, Op, Quantifier);
    FPos = FL.GetCurrentTokenNo();
    if (!Is(tktRightParenthesis)) Fail(ABSErr::MissingSymbolAtLineSubquery);
    Next();
    return n;
  }

  // --- boolean expressions ---

  TNodePtr And() {
    TEnter e(*this);
    // Works as Or does, one level tighter: the whole chain "a AND b AND c" becomes one node with
    // three children. Parentheses can still nest one AND in another, which MoveAndNodesToRoot
    // flattens at the root.
    TNodePtr first = Not();
    if (!first || !IsRW(rwAND)) return first;
    TNodePtr node = Bool(doAND, {first.release()});
    while (IsRW(rwAND)) {
      Next();
      TNodePtr f = Not();
      if (!f) Fail(ABSErr::BooleanExpressionExpectedAnd);
      node->AddChild(f.release());
    }
    return node;
  }

  // NOT is looser than IS and the comparisons: "NOT a = 1 IS TRUE" is read as NOT ((a = 1) IS
  // TRUE). If no condition follows, the NOT is given back too.
  TNodePtr Not() {
    TEnter e(*this);
    const int32_t start = FPos;
    if (!IsRW(rwNOT)) return Test();
    Next();
    TNodePtr t = Test();
    if (!t) return Back(start);
    return Bool(doNOT, {t.release()});
  }

  // Handles IS with TRUE, FALSE or UNKNOWN; IS NULL belongs to Predicate. For "x IS TRUE"
  // Predicate reads x and IS, finds no NULL and gives all of it back, BooleanPrimary then reads x
  // as a plain value, and the IS is met here.
  TNodePtr Test() {
    TNodePtr p = Memo(kBoolPrimary, [this] { return BooleanPrimary(); });
    if (!p || !IsRW(rwIS)) return p;
    Next();
    bool neg = false;
    if (IsRW(rwNOT)) {
      neg = true;
      Next();
    }
    if (!IsRW(rwTRUE) && !IsRW(rwFALSE) && !IsRW(rwUNKNOWN))
      throw EABSException(ABSErr::TokenExpectedButFoundAtLine,
                          {u"TRUE, FALSE or UNKNOWN", Tok().Text, Tok().LineNum, Tok().ColumnNum});
    const TReservedWord w = Tok().ReservedWord;
    Next();
    // UNKNOWN is the truth value NULL, so the test is the one for NULL. IS FALSE and IS NOT TRUE
    // both become a NOT over the condition.
    if (w == rwUNKNOWN) return Bool(neg ? doISNOTNULL : doISNULL, {p.release()});
    if ((w == rwTRUE) != neg) return p;  // IS TRUE, IS NOT FALSE
    return Bool(doNOT, {p.release()});
  }

  // The order settles what a "(" means. In "(a + 1) > 3" Predicate reads the parentheses as part
  // of a value; in "(a = 1 OR b = 2)" it fails at the "=", and the parentheses are then read
  // around a condition. A bare value, such as a logical column, comes last.
  TNodePtr BooleanPrimary() {
    const int32_t start = FPos;
    if (TNodePtr p = Memo(kPredicate, [this] { return Predicate(); })) return p;
    if (Is(tktLeftParenthesis)) {
      TNest nest(*this);
      Next();
      if (TNodePtr o = Or()) {
        Next();  // the closing parenthesis (the lexer balanced them)
        return o;
      }
      FPos = start;
    }
    return RowValue();
  }

  TNodePtr TruthLiteral() {
    if (IsRW(rwTRUE) || IsRW(rwFALSE)) {
      TABSVariant v(bftLogical);
      v.SetAsBoolean(IsRW(rwTRUE));
      Next();
      return Const(v);
    }
    // A parameter counts as a truth literal by the type of its value; Literal passes over logical
    // parameters so that they are read here.
    if (Is(tktParameter) && Tok().ParamValue && Tok().ParamValue->DataType() == bftLogical) {
      TNodePtr c = Const(*Tok().ParamValue);
      Next();
      return c;
    }
    return nullptr;
  }

  // Looks without stepping: the caller moves past the operator. op is set only when the result is
  // true.
  bool ComparisonOperator(TABSDataOperator& op) {
    if (!Is(tktString)) return false;
    const UnicodeString& s = Tok().Text;
    if (s == u"=") op = doEQ;
    else if (s == u"<>") op = doNE;
    else if (s == u">") op = doGT;
    else if (s == u"<") op = doLT;
    else if (s == u">=") op = doGE;
    else if (s == u"<=") op = doLE;
    else return false;
    return true;
  }

  // Reads a left value and lets the next word choose the form. A form that does not fit gives back
  // all its tokens, so BooleanPrimary can try a condition in parentheses or a bare value instead.
  // An error is raised where the words already read leave no other meaning, as after EXISTS or
  // ANY.
  TNodePtr Predicate() {
    const int32_t start = FPos;
    if (TNodePtr t = TruthLiteral()) return t;
    if (IsRW(rwEXISTS)) {
      Next();
      if (!AtSubquery()) Expected(ABSErr::TokenExpectedButFoundPredicate, u"(SELECT");
      return Subquery(skExists, nullptr, false);
    }
    TNodePtr left = RowValue();
    if (!left) return Back(start);
    TABSDataOperator op;
    if (ComparisonOperator(op)) {
      Next();
      if (IsRW(rwALL) || IsRW(rwANY) || IsRW(rwSOME)) {
        // SOME is another word for ANY.
        const TABSQuantifier q = IsRW(rwALL) ? qALL : qANY;
        Next();
        if (!AtSubquery()) Expected(ABSErr::TokenExpectedButFoundPredicate, u"(SELECT");
        return Subquery(skQuantified, std::move(left), false, op, q);
      }
      TNodePtr right = RowValue();
      if (!right) return Back(start);
      return Comparison(op, std::move(left), std::move(right));
    }
    bool neg = false;
    // A NOT here belongs to LIKE, BETWEEN or IN. If none of them follows, the NOT is given back
    // with the rest, and "x NOT IS NULL" is refused by the test on neg further down.
    if (IsRW(rwNOT)) {
      neg = true;
      Next();
    }
    if (IsRW(rwLIKE)) {
      Next();
      TNodePtr pattern = RowValue();
      if (!pattern) return Back(start);
      UnicodeString escape;
      bool hasEscape = false;
      if (IsRW(rwESCAPE)) {
        Next();
        if (AtEnd()) return Back(start);
        // The escape character may come from a parameter or from the token's own text, and must be
        // exactly one character long.
        escape = Is(tktParameter) && Tok().ParamValue ? Tok().ParamValue->AsWideString() : Tok().Text;
        if (escape.size() != 1) FailAt(ABSErr::InvalidEscapeCharacterLength);
        hasEscape = true;
        Next();
      }
      return Like(neg, std::move(left), std::move(pattern), hasEscape, escape);
    }
    if (IsRW(rwBETWEEN)) {
      Next();
      TNodePtr lo = RowValue();
      // This AND separates the two bounds and is taken before the And rule can see it. In "a
      // BETWEEN 1 AND 5 AND b = 2" the first AND is read here and the second one joins the
      // conditions.
      if (!lo || !IsRW(rwAND)) return Back(start);
      Next();
      TNodePtr hi = RowValue();
      if (!hi) return Back(start);
      // The children stand as value, low bound, high bound; SplitBetweenParts relies on that
      // order.
      return Bool(neg ? doNOTBETWEEN : doBETWEEN, {left.release(), lo.release(), hi.release()});
    }
    if (IsRW(rwIN)) {
      Next();
      // Asked before the list, because both forms start with "(".
      if (AtSubquery()) return Subquery(skIn, std::move(left), neg);
      if (!Is(tktLeftParenthesis)) return Back(start);
      TNest nest(*this);
      Next();
      // The first child is the value looked for and the list's values follow it. An empty list
      // finds no value in the first round and gives the whole predicate back.
      TNodePtr node = Bool(neg ? doNOTIN : doIN, {left.release()});
      for (;;) {
        TNodePtr v = Value();
        if (!v) return Back(start);
        node->AddChild(v.release());
        if (Is(tktComma)) {
          Next();
          continue;
        }
        if (!Is(tktRightParenthesis)) return Back(start);
        Next();
        return node;
      }
    }
    if (!neg && IsRW(rwIS)) {
      Next();
      bool notNull = false;
      if (IsRW(rwNOT)) {
        notNull = true;
        Next();
      }
      // Not an error yet: IS may be followed by TRUE, FALSE or UNKNOWN, which Test reads after
      // this rule has failed.
      if (!IsRW(rwNULL)) return Back(start);
      Next();
      return Bool(notNull ? doISNOTNULL : doISNULL, {left.release()});
    }
    return Back(start);
  }

  // Decides the form of the comparison from its operands, before any row is read: a trailing "*"
  // as a prefix search, a typed NULL as IS NULL, and which logic the comparison uses for NULL.
  TNodePtr Comparison(TABSDataOperator op, TNodePtr left, TNodePtr right) {
    bool partial = false;
    if (FE.FPartialKey)
      for (TABSExprNode* n : {left.get(), right.get()})
        if (auto* k = dynamic_cast<TABSExprNodeConst*>(n); k && !k->Value.IsNull() && k->Value.IsStringDataType()) {
          const UnicodeString s = k->Value.AsWideString();
          // With partial keys on, 'ab*' becomes the prefix 'ab'. The literal's number is dropped
          // because its text has decided the form: another text put in its place might have no
          // "*".
          if (!s.empty() && s.back() == u'*') {
            k->TruncateForPartialCompare();
            k->LiteralNo = -1;
            partial = true;
          }
        }
    auto* lf = dynamic_cast<TABSExprNodeField*>(left.get());
    auto* rf = dynamic_cast<TABSExprNodeField*>(right.get());
    auto* lk = dynamic_cast<TABSExprNodeConst*>(left.get());
    auto* rk = dynamic_cast<TABSExprNodeConst*>(right.get());
    auto textOrDate = [](const TABSVariant& v) { return v.IsStringDataType() || v.IsDateTimeDataType(); };
    if ((op == doEQ || op == doNE) && ((lf && rk) || (rf && lk))) {
      TABSExprNodeConst* k = rk ? rk : lk;
      // Reached by a NULL whose type is text or date, such as a parameter's value: "name = :p"
      // then means name IS NULL, and with <> IS NOT NULL. A NULL of another type goes on to the
      // comparison below.
      if (k->Value.IsNull() && textOrDate(k->Value))
        return Bool(op == doEQ ? doISNULL : doISNOTNULL, {(lf ? left : right).release()});
    }
    // For a node that is not a constant this is its stored value before any evaluation, not the
    // operand's result for a row.
    const TABSVariant& lv = left->Value;
    const TABSVariant& rv = right->Value;
    bool threeValued = true;
    // A field against a text, a date or a NULL constant uses two-valued ordering, in which NULL
    // sorts lowest; a field against a number keeps three-valued logic. So "name < 'x'" holds for a
    // NULL name, while "n < 5" is False for a NULL n.
    if ((lf && rk && (textOrDate(rv) || rv.IsNull())) || (rf && lk && (textOrDate(lv) || lv.IsNull())) ||
        (rv.IsStringDataType() && lv.IsNull()) || (lv.IsStringDataType() && rv.IsNull()))
      threeValued = false;
    return std::make_unique<TABSExprNodeComparison>(op, left.release(), right.release(), threeValued,
                                                    FE.FCaseInsensitive, partial);
  }

  TNodePtr Like(bool neg, TNodePtr text, TNodePtr pattern, bool hasEscape, const UnicodeString& escape) {
    auto* k = dynamic_cast<TABSExprNodeConst*>(pattern.get());
    // The pattern decides the node's form: its text stays the statement's own.
    ForgetLiterals(pattern.get());
    // LIKE 'ab%' becomes "= 'ab'" on a partial key, and NOT LIKE becomes <>, since a comparison
    // can give an index bound and a LIKE node cannot. Patterns such as '%ab' or 'a_%' stay LIKE.
    // With an ESCAPE the "%" might stand for itself, so that form is left alone.
    if (!hasEscape && k && k->IsLikePatternEqualToPartialComparePattern()) {
      k->TruncateForPartialCompare();
      return std::make_unique<TABSExprNodeComparison>(neg ? doNE : doEQ, text.release(), pattern.release(), false,
                                                      FE.FCaseInsensitive, true);
    }
    return Bool(neg ? doNOTLIKE : doLIKE, {text.release(), pattern.release()}, FE.FCaseInsensitive, escape);
  }

  // --- values ---

  TNodePtr RowValue() {
    return Memo(kRowValue, [this]() -> TNodePtr {
      // Value is asked first and takes NULL in most places itself; the test after it covers a NULL
      // that Value gave back.
      if (TNodePtr v = Value()) return v;
      if (IsRW(rwNULL)) {
        Next();
        return NullConst();
      }
      return nullptr;
    });
  }

  // Tries numbers first, then dates, then texts. A column fits both a number and a text, so the
  // operator after it decides: for "a || b" the numeric rule reads a, the "||" shows it is a text,
  // and all is read again from the start. "name + 'x'" arrives at the text rule because the
  // numeric one fails at the quoted operand.
  TNodePtr ValueExpression() {
    const int32_t start = FPos;
    if (TNodePtr n = Memo(kNumeric, [this] { return NumericExpression(); })) {
      if (!IsOp(u"||")) return n;
      FPos = start;
    }
    if (TNodePtr n = DateExpression()) return n;
    FPos = start;
    if (TNodePtr n = DatePrimary()) return n;
    FPos = start;
    if (TNodePtr n = Memo(kString, [this] { return StringExpression(); })) return n;
    FPos = start;
    if (TNodePtr n = TruthLiteral()) return n;
    if (IsRW(rwNULL)) {
      Next();
      return NullConst();
    }
    if (IsRW(rwMIMETOBIN)) return MimeToBin();
    return nullptr;
  }

  // The argument must be a quoted text in the statement itself, not a column or an expression. Its
  // constant gets no token number, so it is not marked as a literal that may be taken anew.
  TNodePtr MimeToBin() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundMimeToBin, u"(");
    if (!Is(tktQuotedString))
      throw EABSException(ABSErr::StringArgumentExpectedForMimeToBin,
                          {u"MimeToBin()", Tok().Text, Tok().LineNum, Tok().ColumnNum});
    TABSVariant text(bftVarchar);
    text.SetAsWideString(Tok().Text);
    Next();
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsMimeToBin, u")");
    return std::make_unique<TABSExprNodeBlob>(Const(text).release());
  }

  // Builds date arithmetic as a sum of two terms, with a subtraction held as a one-child doSUB
  // node: "SYSDATE - 7" becomes ADD(SYSDATE, SUB(7)). The second half does the same for a text or
  // column minus a date. A date without such an operator is given back and read by DatePrimary.
  TNodePtr DateExpression() {
    const int32_t start = FPos;
    if (TNodePtr d = DatePrimary()) {
      if (IsOp(u"+") || IsOp(u"-")) {
        const TABSDataOperator op = IsOp(u"+") ? doADD : doSUB;
        TNest nest(*this);
        Next();
        if (TNodePtr v = Value()) {
          auto inner = std::make_unique<TABSExprNodeArithmetic>(op, true, false);
          inner->AddChild(v.release());
          auto add = std::make_unique<TABSExprNodeArithmetic>(doADD, true, false);
          add->AddChild(d.release());
          add->AddChild(inner.release());
          return add;
        }
      }
    }
    FPos = start;
    if (TNodePtr s = Memo(kString, [this] { return StringExpression(); })) {
      if (IsOp(u"-")) {
        Next();
        if (TNodePtr d = DatePrimary()) {
          auto inner = std::make_unique<TABSExprNodeArithmetic>(doSUB, true, false);
          inner->AddChild(d.release());
          auto add = std::make_unique<TABSExprNodeArithmetic>(doADD, true, false);
          add->AddChild(s.release());
          add->AddChild(inner.release());
          return add;
        }
      }
    }
    return Back(start);
  }

  // NOW and CURRENT_TIMESTAMP are the same node as SYSDATE. A date parameter is accepted here
  // because Literal passes it over; a literal such as DATE '...' goes through Primary instead.
  TNodePtr DatePrimary() {
    static const struct {
      TReservedWord Word;
      TABSDataOperator Op;
    } clock[] = {{rwSYSDATE, doSYSDATE},
                 {rwNOW, doSYSDATE},
                 {rwCURRENT_TIMESTAMP, doSYSDATE},
                 {rwCURRENT_DATE, doCURRENT_DATE},
                 {rwCURRENT_TIME, doCURRENT_TIME}};
    for (const auto& c : clock)
      if (IsRW(c.Word)) {
        Next();
        return std::make_unique<TABSExprNodeDateFunction>(c.Op, nullptr, UnicodeString());
      }
    if (IsRW(rwTODATE)) return DateFormatFunction(doTODATE);
    if (Is(tktParameter) && Tok().ParamValue && Tok().ParamValue->IsDateTimeDataType()) {
      TNodePtr c = Const(*Tok().ParamValue);
      Next();
      return c;
    }
    return nullptr;
  }

  // The whole chain is one flat doADD node whose subtracted terms are one-child doSUB nodes: "a -
  // b + c" becomes ADD(a, SUB(b), c), so a long sum adds no depth. If a term after an operator is
  // no number, the whole chain is given back and may still be read as joined texts.
  TNodePtr NumericExpression() {
    const int32_t start = FPos;
    TNodePtr t = Term();
    if (!t) return nullptr;
    if (!IsOp(u"+") && !IsOp(u"-")) return t;
    auto add = std::make_unique<TABSExprNodeArithmetic>(doADD, true, false);
    add->AddChild(t.release());
    while (IsOp(u"+") || IsOp(u"-")) {
      const bool minus = IsOp(u"-");
      Next();
      TNodePtr n = Term();
      if (!n) return Back(start);
      if (minus) {
        auto sub = std::make_unique<TABSExprNodeArithmetic>(doSUB, true, false);
        sub->AddChild(n.release());
        n = std::move(sub);
      }
      add->AddChild(n.release());
    }
    return add;
  }

  // Groups from the left: "a * b / c" becomes DIV(MUL(a, b), c).
  TNodePtr Term() {
    TEnter e(*this);
    const int32_t start = FPos;
    TNodePtr left = Factor();
    if (!left) return nullptr;
    // Each operator nests the chain so far one level deeper.
    for (int32_t chain = 0; IsOp(u"*") || IsOp(u"/");) {
      // Unlike a sum, this chain makes a tree as deep as it is long, and cloning, evaluating and
      // freeing it recurse that deep. The loop itself enters no deeper rule, so the depth limits
      // elsewhere would not notice it.
      if (++chain > kMaxExpressionChain) FailAt(ABSErr::ExpressionIsNestedTooDeeplyAt);
      const TABSDataOperator op = IsOp(u"*") ? doMUL : doDIV;
      Next();
      TNodePtr right = Factor();
      if (!right) return Back(start);
      auto n = std::make_unique<TABSExprNodeArithmetic>(op, true, false);
      n->AddChild(left.release());
      n->AddChild(right.release());
      left = std::move(n);
    }
    return left;
  }

  // One sign is read, and it binds tighter than "*": "-a * b" is (-a) * b. A plus leaves no node
  // behind; a minus becomes the one-child doSUB node that LiteralAt also builds its negative
  // numbers on.
  TNodePtr Factor() {
    const int32_t start = FPos;
    bool minus = false;
    if (IsOp(u"+") || IsOp(u"-")) {
      minus = IsOp(u"-");
      Next();
    }
    TNodePtr p = NumericPrimary();
    if (!p) return Back(start);
    if (!minus) return p;
    auto sub = std::make_unique<TABSExprNodeArithmetic>(doSUB, true, false);
    sub->AddChild(p.release());
    return sub;
  }

  TNodePtr NumericPrimary() {
    const int32_t start = FPos;
    // NULL stands for an unknown number too: 5 + NULL is NULL, not the text "5".
    if (IsRW(rwNULL)) {
      Next();
      return NullConst();
    }
    if (TNodePtr p = Primary()) {
      auto* k = dynamic_cast<TABSExprNodeConst*>(p.get());
      // A text or date constant is given back for the later rules to read. Any other node passes
      // whatever it yields, because the type of a column may not be known before it is bound.
      if (!k || k->Value.IsNumericDataType()) return p;
      FPos = start;
    }
    if (IsRW(rwLENGTH)) return Length();
    if (IsRW(rwROWNUM)) {
      Next();
      return std::make_unique<TABSExprNodeSystem>(doROWNUM);
    }
    if (IsRW(rwPOS) || IsRW(rwPOSITION)) return Pos();
    if (IsRW(rwEXTRACT)) return Extract();
    if (IsRW(rwPOWER)) return Power();
    if (IsRW(rwROUND)) return Round();
    for (const TMathFunction& f : kMathFunctions)
      if (IsRW(f.Word)) return MathFunction(f);
    return nullptr;
  }

  // --- functions: the word is reserved, so a malformed call is an error ---

  struct TMathFunction {
    TReservedWord Word;
    TABSDataOperator Op;
    const char16_t* Name;
  };
  // The functions with exactly one numeric argument; POWER and ROUND take more and have rules of
  // their own. The name is used in the error for a missing argument.
  static constexpr TMathFunction kMathFunctions[] = {
      {rwABS, doABS, u"ABS"},    {rwACOS, doACOS, u"ACOS"}, {rwASIN, doASIN, u"ASIN"}, {rwATAN, doATAN, u"ATAN"},
      {rwCEIL, doCEIL, u"CEIL"}, {rwCOS, doCOS, u"COS"},    {rwEXP, doEXP, u"EXP"},    {rwFLOOR, doFLOOR, u"FLOOR"},
      {rwLOG, doLOG, u"LOG"},    {rwRAND, doRAND, u"RAND"}, {rwSIGN, doSIGN, u"SIGN"}, {rwSIN, doSIN, u"SIN"},
      {rwSQR, doSQR, u"SQR"},    {rwSQRT, doSQRT, u"SQRT"},
  };

  // Error is a "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void Expected(const TABSError& Error, const char16_t* What) {
    throw EABSException(Error, {What, Tok().Text, Tok().LineNum, Tok().ColumnNum});
  }
  // Error is an "Argument expected for function '%s' at line %d, column %d".
  [[noreturn]] void ArgumentMissing(const TABSError& Error, const char16_t* Function) {
    throw EABSException(Error, {Function, Tok().LineNum, Tok().ColumnNum});
  }
  // The current token must be T (else Error naming What); steps past it.
  void Take(TTokenType T, const TABSError& Error, const char16_t* What) {
    if (!Is(T)) Expected(Error, What);
    Next();
  }
  // Hands the node through, so that an argument can be checked inside the very call that consumes
  // it.
  TNodePtr Need(TNodePtr Node, const TABSError& Error, const char16_t* Function) {
    if (!Node) ArgumentMissing(Error, Function);
    return Node;
  }
  // Uses the same memo slots as ValueExpression, so an argument already read as a text at this
  // position is not parsed without end by the different callers.
  TNodePtr StringArg() {
    return Memo(kString, [this] { return StringExpression(); });
  }
  TNodePtr NumericArg() {
    return Memo(kNumeric, [this] { return NumericExpression(); });
  }
  template <class N>
  static TNodePtr Make(TABSDataOperator Op, std::initializer_list<TABSExprNode*> Children) {
    auto n = std::make_unique<N>(Op, true, false);
    for (TABSExprNode* c : Children) n->AddChild(c);
    return n;
  }

  TNodePtr Length() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundLength, u"(");
    TNodePtr a = Need(StringArg(), ABSErr::ArgumentExpectedForFunctionLength, u"LENGTH");
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsLength, u")");
    return Make<TABSExprNodeStringFunction>(doLENGTH, {a.release()});
  }

  // Shares its name with the const accessor of the token position. Inside the parser's non-const
  // rules a plain Pos() call picks this one, the SQL function.
  TNodePtr Pos() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundPos, u"(");
    TNodePtr a = Need(StringArg(), ABSErr::ArgumentExpectedForFunctionPos, u"POS");
    // The message puts its own quotes around this text, so the inner quotes are left unbalanced on
    // purpose: it reads "Token ',' or 'IN' expected".
    if (!Is(tktComma) && !IsRW(rwIN)) Expected(ABSErr::TokenExpectedButFoundExpressionsPos, u",' or 'IN");
    Next();
    TNodePtr b = Need(StringArg(), ABSErr::ArgumentExpectedForFunctionExpressionsPos, u"POS");
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsPos2, u")");
    return Make<TABSExprNodeStringFunction>(doPOS, {a.release(), b.release()});
  }

  TNodePtr Extract() {
    static const struct {
      TReservedWord Word;
      TABSDateTimeExtractField Field;
    } parts[] = {{rwYEAR, dtefYear}, {rwMONTH, dtefMonth},   {rwDAY, dtefDay},
                 {rwHOUR, dtefHour}, {rwMINUTE, dtefMinute}, {rwSECOND, dtefSecond}};
    static constexpr const char16_t* kParts = u"YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundExtract, u"(");
    if (!Is(tktReservedWord)) Expected(ABSErr::TokenExpectedButFoundExpressionsExtract, kParts);
    const auto* part = std::find_if(std::begin(parts), std::end(parts), [&](const auto& p) { return IsRW(p.Word); });
    if (part == std::end(parts)) Expected(ABSErr::TokenExpectedButFoundExpressionsExtract2, kParts);
    Next();
    if (!IsRW(rwFROM)) Expected(ABSErr::TokenExpectedButFoundExpressionsExtract3, u"FROM");
    Next();
    // The source is a Primary, so a sum needs parentheses of its own: EXTRACT(YEAR FROM (d + 1)).
    // Without them the "+" is met where the closing parenthesis must stand.
    TNodePtr source = Need(Primary(), ABSErr::ArgumentExpectedForFunctionExtract, u"EXTRACT (... FROM ...)");
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsExtract4, u")");
    return std::make_unique<TABSExprNodeDateFunction>(doEXTRACT, part->Field, source.release());
  }

  TNodePtr MathFunction(const TMathFunction& f) {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundMathFunction, u"(");
    TNodePtr a = Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionMathFunction, f.Name);
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsMathFunction, u")");
    return Make<TABSExprNodeArithmetic>(f.Op, {a.release()});
  }

  TNodePtr Power() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundPower, u"(");
    TNodePtr a = Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionPower, u"POWER");
    if (!Is(tktComma)) FailAt(ABSErr::CommaExpectedButNotFoundAt);
    Next();
    TNodePtr b = Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionExpressionsPower, u"POWER");
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsPower, u")");
    return Make<TABSExprNodeArithmetic>(doPOWER, {a.release(), b.release()});
  }

  // Builds one to three children: the number, the digits and the rounding mode. Evaluation can
  // tell the short forms by the number of children, so no default values are added here.
  TNodePtr Round() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundRound, u"(");
    auto n = Make<TABSExprNodeArithmetic>(
        doROUND, {Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionRound, u"ROUND").release()});
    if (Is(tktComma)) {
      Next();
      n->AddChild(Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionExpressionsRound, u"ROUND").release());
      if (Is(tktComma)) {
        Next();
        if (!Is(tktReservedWord) || Tok().ReservedWord == rwNone)
          ArgumentMissing(ABSErr::ArgumentExpectedForFunctionExpressionsRound2, u"ROUND");
        TABSVariant mode(bftSignedInt32);
        // The mode is passed as the reserved word's own enum number in an integer constant. Any
        // reserved word is taken at this place; it is not checked against a list here.
        mode.SetAsInteger(int32_t(Tok().ReservedWord));
        Next();
        n->AddChild(Const(mode).release());
      }
    }
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsRound, u")");
    return n;
  }

  // UPPER, LOWER, TRIM, LTRIM, RTRIM.
  TNodePtr CaseOrTrim(TABSDataOperator op, const char16_t* name) {
    // The node has one child; the name serves the error message alone.
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundCaseOrTrim, u"(");
    TNodePtr a = StringArg();
    if (!a)
      throw EABSException(ABSErr::StringArgumentExpectedForCaseOrTrim,
                          {name, Tok().Text, Tok().LineNum, Tok().ColumnNum});
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsCaseOrTrim, u")");
    return Make<TABSExprNodeStringFunction>(op, {a.release()});
  }

  TNodePtr Substring() {
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundSubstring, u"(");
    auto n = Make<TABSExprNodeStringFunction>(
        doSUBSTRING, {Need(StringArg(), ABSErr::ArgumentExpectedForFunctionSubstring, u"unknown").release()});
    if (!Is(tktComma) && !IsRW(rwFROM)) Expected(ABSErr::TokenExpectedButFoundExpressionsSubstring, u",' or 'from");
    Next();
    n->AddChild(Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionExpressionsSubstring, u"unknown").release());
    // The length is optional: without it the node has two children, the text and the start. The
    // branch below exists for its message, which names all three tokens that could have stood
    // here.
    if (Is(tktComma) || IsRW(rwFOR)) {
      Next();
      n->AddChild(Need(NumericArg(), ABSErr::ArgumentExpectedForFunctionExpressionsSubstring2, u"unknown").release());
    } else if (!Is(tktRightParenthesis)) {
      Expected(ABSErr::TokenExpectedButFoundExpressionsSubstring2, u")' or ',' or 'FOR");
    }
    Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsSubstring3, u")");
    return n;
  }

  // TOSTRING(value, 'format') and TODATE(string, 'format').
  TNodePtr DateFormatFunction(TABSDataOperator op) {
    // One rule for both functions, which differ in their argument: TOSTRING takes any value and
    // allows FROM in place of the comma, TODATE takes a text and wants the comma.
    const bool toString = op == doTOSTRING;
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis,
         toString ? ABSErr::TokenExpectedButFoundDateFormatFunction
                  : ABSErr::TokenExpectedButFoundExpressionsDateFormatFunction3,
         u"(");
    TNodePtr a = toString
                     ? Need(Value(), ABSErr::ArgumentExpectedForFunctionDateFormatFunction, u"unknown")
                     : Need(StringArg(), ABSErr::ArgumentExpectedForFunctionExpressionsDateFormatFunction, u"ToDate");
    if (!Is(tktComma) && !(toString && IsRW(rwFROM)))
      Expected(toString ? ABSErr::TokenExpectedButFoundExpressionsDateFormatFunction
                        : ABSErr::TokenExpectedButFoundExpressionsDateFormatFunction5,
               u",");
    Next();
    // The format must be a quoted literal, since the node parses it once when it is made and not
    // for each row.
    if (!Is(tktQuotedString))
      Fail(toString ? ABSErr::ConstDateFormatStringExpectedDateFormatFunction
                    : ABSErr::ConstDateFormatStringExpectedExpressionsDateFormatFunction);
    const UnicodeString format = Tok().Text;
    Next();
    Take(tktRightParenthesis,
         toString ? ABSErr::TokenExpectedButFoundExpressionsDateFormatFunction2
                  : ABSErr::TokenExpectedButFoundExpressionsDateFormatFunction4,
         u")");
    return std::make_unique<TABSExprNodeDateFunction>(op, a.release(), format);
  }

  // Joins texts with "||" or "+" into one flat node. The "+" means a sum wherever the numeric rule
  // succeeds first, so it reaches this rule only where that rule failed or was not asked.
  TNodePtr StringExpression() {
    TNodePtr item = StringItem();
    if (!item) return nullptr;
    if (!IsOp(u"||") && !IsOp(u"+")) return item;
    auto concat = std::make_unique<TABSExprNodeStringFunction>(doCONCAT, true, false);
    concat->AddChild(item.release());
    while (IsOp(u"||") || IsOp(u"+")) {
      Next();
      if (TNodePtr n = StringItem()) concat->AddChild(n.release());
    }
    return concat;
  }

  // Primary is tried first, so numbers and columns can be joined as well, as in 'No. ' || 5. The
  // functions that follow are found by their reserved words.
  TNodePtr StringItem() {
    if (TNodePtr p = Primary()) return p;
    static const struct {
      TReservedWord Word;
      TABSDataOperator Op;
      const char16_t* Name;
    } functions[] = {{rwUPPER, doUPPER, u"UPPER"},
                     {rwLOWER, doLOWER, u"LOWER"},
                     {rwTRIM, doTRIM, u"TRIM"},
                     {rwLTRIM, doLTRIM, u"LTRIM"},
                     {rwRTRIM, doRTRIM, u"RTRIM"}};
    for (const auto& f : functions)
      if (IsRW(f.Word)) return CaseOrTrim(f.Op, f.Name);
    if (IsRW(rwSUBSTRING)) return Substring();
    if (IsRW(rwTOSTRING)) return DateFormatFunction(doTOSTRING);
    if (TNodePtr d = DatePrimary()) return d;
    // A NULL literal is an operand of a chain of || like any other.
    if (IsRW(rwNULL)) {
      Next();
      return NullConst();
    }
    return nullptr;
  }

  // The operand common to numbers and texts, remembered as one rule because both ask for it at the
  // same positions. The subquery is tested before the parenthesis, since both begin with "(".
  TNodePtr Primary() {
    return Memo(kPrimary, [this]() -> TNodePtr {
      if (TNodePtr l = Literal()) return l;
      if (TNodePtr c = ColumnReference()) return c;
      if (TNodePtr a = Aggregate()) return a;
      if (IsRW(rwCASE)) return Case();
      if (IsRW(rwCOALESCE)) return Coalesce();
      if (IsRW(rwCAST)) return Cast();
      if (AtSubquery()) return Subquery(skScalar, nullptr, false);
      if (Is(tktLeftParenthesis)) {
        const int32_t start = FPos;
        TNest nest(*this);
        Next();
        TNodePtr v = Value();
        // A value not followed by ")" is no error here: in "(a = 1)" the value a is followed by
        // "=", and the tokens must go back so that BooleanPrimary can read the parentheses around
        // a condition.
        if (v && Is(tktRightParenthesis)) {
          Next();
          return v;
        }
        return Back(start);
      }
      return nullptr;
    });
  }

  // COUNT(*), or COUNT, AVG, MAX, MIN, SUM "(" [DISTINCT] value ")".
  TNodePtr Aggregate() {
    static const struct {
      TReservedWord Word;
      TABSDataOperator Op;
    } functions[] = {{rwCOUNT, doCOUNT}, {rwAVG, doAVG}, {rwMAX, doMAX}, {rwMIN, doMIN}, {rwSUM, doSUM}};
    const auto* f =
        std::find_if(std::begin(functions), std::end(functions), [&](const auto& x) { return IsRW(x.Word); });
    if (f == std::end(functions)) return nullptr;
    const int32_t start = FPos;
    TNest nest(*this);
    Next();
    if (!Is(tktLeftParenthesis)) return Back(start);
    Next();
    // COUNT(*) has an operator of its own and no argument, which lets IsAggregatedCountAll
    // recognise it and a known row count answer it.
    if (f->Op == doCOUNT && IsOp(u"*")) {
      Next();
      Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundAggregate, u")");
      return std::make_unique<TABSExprNodeAggregated>(doCOUNTALL, nullptr, false);
    }
    const bool distinct = IsRW(rwDISTINCT);
    if (distinct) Next();
    TNodePtr v = Value();
    if (!v || !Is(tktRightParenthesis)) return Back(start);
    Next();
    return std::make_unique<TABSExprNodeAggregated>(f->Op, v.release(), distinct);
  }

  // --- CAST, CASE, COALESCE ---

  TNodePtr Cast() {
    const int32_t start = FPos;
    TNest nest(*this);
    Next();
    if (!Is(tktLeftParenthesis)) return Back(start);
    Next();
    TNodePtr operand;
    if (IsRW(rwNULL)) {
      Next();
      operand = NullConst();
    } else {
      operand = Value();
    }
    if (!operand) return Back(start);
    // A comma may stand in place of AS.
    if (Is(tktComma) || IsRW(rwAS)) Next();
    // At the end of the text an empty name is looked up, so that the end is reported as a type
    // that cannot be cast to.
    const TABSAdvancedFieldType type = SQLNameToAdvancedFieldType(AtEnd() ? UnicodeString() : Tok().Text);
    if (!IsCastableAdvancedFieldType(type))
      throw EABSException(ABSErr::CannotConvertExpressionToSpecifiedType, {AdvancedFieldTypeToSQLName(type)});
    Next();
    TNodePtr size;
    if (Is(tktLeftParenthesis)) {
      Next();
      size = NumericArg();
      Next();  // the size's closing parenthesis
      Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundExpressionsCast, u")");
    } else {
      Take(tktRightParenthesis, ABSErr::TokenExpectedButFoundCast, u")");
    }
    return std::make_unique<TABSExprNodeCast>(operand.release(), type, size.release());
  }

  // The token after CASE picks the shape: WHEN at once makes it searched, with conditions, and
  // anything else is the input that the WHEN values are compared with. Either way at least one
  // WHEN and THEN pair is read. Children are added in reading order, which is how the node later
  // tells them apart.
  TNodePtr Case() {
    TNest nest(*this);
    Next();
    const bool searched = IsRW(rwWHEN);
    auto n = std::make_unique<TABSExprNodeCase>(searched ? TABSExprNodeCase::csSearched : TABSExprNodeCase::csSimple);
    auto missing = [this](const TABSError& Error) { Fail(Error); };
    if (!searched) {
      TNodePtr input = Value();
      if (!input) missing(ABSErr::InputExpressionForCASEFunctionExpected);
      n->AddChild(input.release());
      if (!IsRW(rwWHEN)) Expected(ABSErr::TokenExpectedButFoundCase, u"WHEN");
    }
    while (IsRW(rwWHEN)) {
      Next();
      TNodePtr when = searched ? Or() : Value();
      if (!when && searched) missing(ABSErr::SearchConditionForCASEFunctionExpected);
      if (!when) missing(ABSErr::WhenExpressionForCASECase);
      n->AddWhenExpression(when.release());
      if (!IsRW(rwTHEN))
        Expected(
            searched ? ABSErr::TokenExpectedButFoundExpressionsCase3 : ABSErr::TokenExpectedButFoundExpressionsCase,
            u"THEN");
      Next();
      TNodePtr then = Value();
      if (!then) missing(searched ? ABSErr::WhenExpressionForCASEExpressionsCase : ABSErr::WhenExpressionForCASECase);
      n->AddResultExpression(then.release());
    }
    if (IsRW(rwELSE)) {
      Next();
      TNodePtr other = Value();
      if (!other)
        missing(searched ? ABSErr::ElseResultExpressionForExpressionsCase : ABSErr::ElseResultExpressionForCase);
      n->SetElseResultExpression(other.release());
    }
    if (!IsRW(rwEND))
      Expected(searched ? ABSErr::TokenExpectedButFoundExpressionsCase4 : ABSErr::TokenExpectedButFoundExpressionsCase2,
               u"END");
    Next();
    return n;
  }

  TNodePtr Coalesce() {
    const int32_t start = FPos;
    TNest nest(*this);
    Next();
    Take(tktLeftParenthesis, ABSErr::TokenExpectedButFoundCoalesce, u"(");
    if (Is(tktRightParenthesis)) FailAt(ABSErr::COALESCEArgumentsAreMissingAtLine);
    auto n = std::make_unique<TABSExprNodeCase>(TABSExprNodeCase::csCoalesce);
    // The loop ends because each round either reads at least one token of a value or returns.
    for (;;) {
      TNodePtr v = Value();
      if (!v) return Back(start);
      n->AddChild(v.release());
      if (Is(tktComma)) Next();
      if (Is(tktRightParenthesis)) {
        Next();
        return n;
      }
    }
  }

  TNodePtr Literal() {
    const TToken& t = Tok();
    if (AtEnd()) return nullptr;
    if (t.TokenType == tktInt || t.TokenType == tktFloat || t.TokenType == tktQuotedString) {
      TABSVariant v;
      // The result needs no test: with no date kind asked for, these three token types give a
      // value or throw.
      LiteralTokenValue(t.TokenType, t.Text, bftUnknown, v);
      TNodePtr c = Const(v);
      // Noted before the step, so that it is the literal's own token. A kept statement can read a
      // new value from the same place in another text of the same form.
      static_cast<TABSExprNodeConst*>(c.get())->LiteralNo = FPos;
      Next();
      return c;
    }
    if (t.TokenType == tktParameter && t.ParamValue) {
      const TABSVariant& p = *t.ParamValue;
      // Date and logical parameters are refused here and read by DatePrimary and TruthLiteral. A
      // parameter constant keeps LiteralNo at -1, as its value does not come from the token's
      // text.
      if (p.IsNumericDataType() || p.IsStringDataType() || p.IsBlobDataType() || p.DataType() == bftUnknown) {
        TNodePtr c = Const(p);
        // A parameter without a type becomes the same NULL integer that a written NULL gives.
        if (p.DataType() == bftUnknown) static_cast<TABSExprNodeConst*>(c.get())->Value.Clear(bftSignedInt32);
        Next();
        return c;
      }
      return nullptr;
    }
    if (IsRW(rwDATE) || IsRW(rwTIME) || IsRW(rwTIMESTAMP)) return DateTimeLiteral();
    return nullptr;
  }

  // Once DATE, TIME or TIMESTAMP is read, a quoted text must follow, otherwise an error is raised
  // and no other rule is tried. A column with such a name therefore needs brackets.
  TNodePtr DateTimeLiteral() {
    const TReservedWord w = Tok().ReservedWord;
    Next();
    if (!Is(tktQuotedString)) {
      if (w == rwDATE) Fail(ABSErr::DateStringExpectedYYYYMMDD);
      if (w == rwTIME) Fail(ABSErr::TimeStringExpectedHHDateTimeLiteral);
      Fail(ABSErr::TimeStringExpectedHHExpressionsDateTimeLiteral);
    }
    const TToken& t = Tok();
    TABSVariant v;
    if (!LiteralTokenValue(tktQuotedString, t.Text, w == rwDATE ? bftDate : w == rwTIME ? bftTime : bftDateTime, v)) {
      const char16_t* form = w == rwTIME ? u"HH:MM:SS" : u"YYYY-MM-DD";
      throw EABSException(w == rwDATE   ? ABSErr::TokenExpectedButFoundDateTimeLiteral
                          : w == rwTIME ? ABSErr::TokenExpectedButFoundExpressionsDateTimeLiteral
                                        : ABSErr::TokenExpectedButFoundExpressionsDateTimeLiteral2,
                          {form, t.Text, t.LineNum, t.ColumnNum});
    }
    TNodePtr c = Const(v);
    // The number is that of the quoted text, not of the word before it, and agrees with what
    // LiteralAt notes.
    static_cast<TABSExprNodeConst*>(c.get())->LiteralNo = FPos;
    Next();
    return c;
  }

  // A bracketed name passes whatever it spells, so [DATE] can be a column. A token of the reserved
  // type counts as a name when it carries no actual word.
  static bool IsNameToken(const TToken& t) {
    if (t.TokenType == tktBracketedString) return true;
    if (t.TokenType == tktReservedWord) return t.ReservedWord == rwNone;
    return t.TokenType == tktString && !IsOperatorText(t.Text);
  }

  // Reads "field" or "table.field". A name followed by "(" is a call and is given back. The token
  // after the dot is taken whatever its type, so a reserved word may stand there without brackets.
  TNodePtr ColumnReference() {
    const int32_t start = FPos;
    if (AtEnd() || !IsNameToken(Tok())) return nullptr;
    UnicodeString table, field = Tok().Text;
    Next();
    if (Is(tktDot)) {
      Next();
      if (AtEnd()) return Back(start);
      table = field;
      field = Tok().Text;
      Next();
    }
    if (Is(tktLeftParenthesis)) return Back(start);
    // With a cursor set on the expression the field is bound at once, so a filter that names an
    // unknown column fails during the parse; otherwise binding waits for AssignCursor or AssignAO.
    return std::make_unique<TABSExprNodeField>(FE.LCursor, field, table);
  }

  TABSSQLExpression& FE;
  TABSLexer& FL;
  const std::vector<TToken>* FTokens = nullptr;
  int32_t FPos = 0;
  TToken FEnd;
  int32_t FDepth = 0;
  int32_t FNest = 0;
  int64_t FSteps = 0;
  int64_t FMaxSteps = 0;
  // A success is copied only when the rule is read at its position a
  // second time: most terms of a long chain are read once, and copying
  // each would cost more than the parse.  A rule is thus read at most
  // twice at a position.
  enum TMemoState : uint8_t { kUnread, kFailed, kSucceeded };
  // One rule's outcome at one position. kSucceeded with an empty Node means that the rule has been
  // read there once and no copy was made yet.
  struct TMemo {
    int32_t End = 0;
    TMemoState State = kUnread;
    TNodePtr Node;
  };
  // By position from the first token, then by rule.
  int32_t FFirst = 0;
  std::vector<TMemo> FMemo;
};

// --- the expression ---

TABSSQLExpression::TABSSQLExpression() = default;

// Takes ownership of the tree; the destructor frees it.
TABSSQLExpression::TABSSQLExpression(TABSExprNode* RootNode) : FRootExprNode(RootNode) {}

TABSSQLExpression::~TABSSQLExpression() { delete FRootExprNode; }

void TABSSQLExpression::Reset() {
  // The counter rises with each change of the tree or its binding. SameBinding and
  // AssignCursorBuffer compare it with the value they noted, so a change that forgets to raise it
  // would let them keep pointers to freed nodes or an old buffer.
  ++FEdits;
  delete FRootExprNode;
  FRootExprNode = nullptr;
}

// The old tree is gone before the parse starts, so an error in the parse leaves the expression
// empty.
void TABSSQLExpression::ParseForBooleanExpression(TABSLexer& Lexer) {
  Reset();
  TParser p(*this, Lexer);
  if (p.AtEnd()) p.FailAt(ABSErr::UnexpectedEndOfSQLParseForBooleanExpression);
  TNodePtr n = p.Or();
  if (!n) p.Fail(ABSErr::BooleanExpressionExpectedParseForBooleanExpression);
  FRootExprNode = n.release();
  // Parentheses can leave one AND inside another, and the index code looks at the root's direct
  // children alone, so they are flattened here.
  MoveAndNodesToRoot();
  // Constants are fitted to column types, which are known only when the fields were bound during
  // the parse. Otherwise AssignCursor or AssignAO does it.
  if (LCursor) FRootExprNode->AdjustConstTypes();
}

void TABSSQLExpression::ParseForValueExpression(TABSLexer& Lexer) {
  Reset();
  TParser p(*this, Lexer);
  if (p.AtEnd()) p.FailAt(ABSErr::UnexpectedEndOfSQLParseForValueExpression);
  // No value leaves the root nil without an error, which the caller has to test. Tokens after the
  // value stay unread for the caller.
  FRootExprNode = p.Value().release();
}

namespace {

// A value that is one literal before "," or ")" at the lexer's position.
struct TLiteralAt {
  enum TKind { lkNone, lkToken, lkNegated, lkNull, lkTrue, lkFalse };
  TKind Kind = lkNone;
  int32_t Token = -1;                   // the literal's token (lkToken, lkNegated)
  TABSBaseFieldType Type = bftUnknown;  // the type its text is read as
  int32_t End = 0;                      // the token after it
};

// Looks ahead without moving the lexer. The literal must be followed by "," or ")", so "5 + 1"
// gives lkNone and is left to the full parse.
TLiteralAt LiteralAt(const TABSLexer& Lexer) {
  TLiteralAt l;
  if (Lexer.CurrentCommandNo < 0 || Lexer.CurrentCommandNo >= Lexer.NumCommands()) return l;
  const TSQLCommand& c = Lexer.Commands[size_t(Lexer.CurrentCommandNo)];
  const int32_t at = c.CurrentTokenNo;
  // Positions outside the command read as tktNone, which makes the looks one and two tokens ahead
  // possible without range tests.
  auto type = [&](int32_t i) { return i >= 0 && i < c.NumTokens() ? c.Tokens[size_t(i)].TokenType : tktNone; };
  auto word = [&](int32_t i) { return type(i) == tktReservedWord ? c.Tokens[size_t(i)].ReservedWord : rwNone; };
  auto ends = [&](int32_t i) { return type(i) == tktComma || type(i) == tktRightParenthesis; };
  auto found = [&](TLiteralAt::TKind Kind, int32_t Token, TABSBaseFieldType Type, int32_t End) {
    if (ends(End)) l = {Kind, Token, Type, End};
    return l;
  };
  const TTokenType t = type(at);
  if (t == tktInt || t == tktFloat || t == tktQuotedString) return found(TLiteralAt::lkToken, at, bftUnknown, at + 1);
  if (t == tktString && (c.Tokens[size_t(at)].Text == u"-" || c.Tokens[size_t(at)].Text == u"+")) {
    // A sign is a factor's: "-" the one-child subtraction over the number.
    if (type(at + 1) != tktInt && type(at + 1) != tktFloat) return l;
    // For "-5," starting at token 10 the result is lkNegated with Token 11 and End 12. A plus sign
    // is simply skipped.
    return found(c.Tokens[size_t(at)].Text == u"-" ? TLiteralAt::lkNegated : TLiteralAt::lkToken, at + 1, bftUnknown,
                 at + 2);
  }
  const TReservedWord w = word(at);
  if (w == rwNULL) return found(TLiteralAt::lkNull, -1, bftUnknown, at + 1);
  if (w == rwTRUE || w == rwFALSE)
    return found(w == rwTRUE ? TLiteralAt::lkTrue : TLiteralAt::lkFalse, -1, bftUnknown, at + 1);
  // A text that is no such value is left to the parse, which reports it.
  if ((w == rwDATE || w == rwTIME || w == rwTIMESTAMP) && type(at + 1) == tktQuotedString)
    return found(TLiteralAt::lkToken, at + 1, w == rwDATE ? bftDate : w == rwTIME ? bftTime : bftDateTime, at + 2);
  return l;
}

// The value of the literal's token read into Value; false where its text
// is no such value.
bool LiteralValueOf(const TABSLexer& Lexer, const TLiteralAt& L, TABSVariant& Value) {
  // Valid for lkToken and lkNegated alone: for the other kinds Token is -1.
  const TToken& k = Lexer.Commands[size_t(Lexer.CurrentCommandNo)].Tokens[size_t(L.Token)];
  return LiteralTokenValue(k.TokenType, k.Text, L.Type, Value);
}

}  // namespace

// A short cut past the parser for lists of plain values. It builds the tree the parser would, so
// -5 is a one-child doSUB node over the constant 5. On false neither the expression nor the lexer
// has changed, and the caller can go on with the full parse.
bool TABSSQLExpression::ParseForLiteralValue(TABSLexer& Lexer) {
  const TLiteralAt l = LiteralAt(Lexer);
  TNodePtr n;
  switch (l.Kind) {
    case TLiteralAt::lkNone: return false;
    case TLiteralAt::lkToken:
    case TLiteralAt::lkNegated: {
      auto k = std::make_unique<TABSExprNodeConst>();
      if (!LiteralValueOf(Lexer, l, k->Value)) return false;
      k->LiteralNo = l.Token;
      n = std::move(k);
      if (l.Kind == TLiteralAt::lkNegated) {
        auto sub = std::make_unique<TABSExprNodeArithmetic>(doSUB, true, false);
        sub->AddChild(n.release());
        n = std::move(sub);
      }
      break;
    }
    case TLiteralAt::lkNull: n = NullConst(); break;
    case TLiteralAt::lkTrue:
    case TLiteralAt::lkFalse: {
      TABSVariant v(bftLogical);
      v.SetAsBoolean(l.Kind == TLiteralAt::lkTrue);
      n = Const(v);
      break;
    }
  }
  // The old tree is dropped only now that the new one is complete.
  Reset();
  FRootExprNode = n.release();
  Lexer.SetCurrentTokenNo(l.End);
  return true;
}

// Like ParseForLiteralValue, but puts the value itself into Value and builds no nodes; the
// expression's own tree is not involved. On false the lexer has not moved.
bool TABSSQLExpression::ReadLiteralValue(TABSLexer& Lexer, TABSVariant& Value) {
  const TLiteralAt l = LiteralAt(Lexer);
  switch (l.Kind) {
    case TLiteralAt::lkNone: return false;
    case TLiteralAt::lkToken:
    case TLiteralAt::lkNegated:
      if (!LiteralValueOf(Lexer, l, Value)) return false;
      // As the subtraction node computes it: the operand, inverted.
      if (l.Kind == TLiteralAt::lkNegated) Value.InvertValue();
      break;
    // The same NULL type that NullConst gives, so both ways of reading a list yield the same
    // value.
    case TLiteralAt::lkNull: Value.Clear(bftSignedInt32); break;
    case TLiteralAt::lkTrue:
    case TLiteralAt::lkFalse:
      Value.Clear(bftLogical);
      Value.SetAsBoolean(l.Kind == TLiteralAt::lkTrue);
      break;
  }
  Lexer.SetCurrentTokenNo(l.End);
  return true;
}

// True means that the text is one command and was read to its last token as a value: "5" passes,
// "5 6" does not. Errors of the lexer and the parser become false. After a false result the tree
// must not be used, since a value read before leftover tokens may still be there.
bool TABSSQLExpression::ParseForDefaultValueExpression(const UnicodeString& Text) {
  try {
    Reset();
    TABSLexer lexer(Text, nullptr, true);
    if (lexer.NumCommands() != 1 || !lexer.GetNextCommand()) return false;
    ParseForValueExpression(lexer);
    return FRootExprNode && lexer.GetCurrentTokenNo() >= lexer.Commands[0].NumTokens();
  } catch (const Exception&) {
    Reset();
    return false;
  }
}

void TABSSQLExpression::ParseForFilter(TABSCursor* Cursor, const UnicodeString& Filter, bool CaseInsensitive,
                                       bool PartialKey) {
  Reset();
  // The cursor and both flags are set before the parse, because the parser reads them while it
  // builds: the cursor to bind fields, the flags to choose the form of comparisons.
  LCursor = Cursor;
  FCaseInsensitive = CaseInsensitive;
  FPartialKey = PartialKey;
  TABSLexer lexer(Filter, nullptr, false);
  if (lexer.NumCommands() == 0) throw EABSException(ABSErr::BlankSQLCommandParseForFilter);
  lexer.GetNextCommand();
  ParseForBooleanExpression(lexer);
  // A filter is the whole text: what follows the condition would otherwise
  // be dropped without a word.
  const TToken* rest = nullptr;
  // The lexer's position is where the condition ended, written back when the parser was destroyed.
  if (lexer.GetCurrentTokenNo() < lexer.Commands[0].NumTokens())
    rest = &lexer.Commands[0].Tokens[size_t(lexer.GetCurrentTokenNo())];
  else if (lexer.NumCommands() > 1) rest = &lexer.Commands[1].Tokens[0];
  if (rest) {
    // The condition was valid up to here, but a rejected filter must not stay in force.
    Reset();
    throw EABSException(ABSErr::EndOfSQLCommandParseForFilter, {rest->Text, rest->LineNum, rest->ColumnNum});
  }
}

// Makes one equality for each field name, joined by a root AND when there are several; a single
// one is the root itself. The tree is built directly, with no text to parse.
void TABSSQLExpression::ParseForLocate(TABSCursor* Cursor, const UnicodeString& FieldNames, const Variant& KeyValues,
                                       bool CaseInsensitive, bool PartialKey) {
  Reset();
  LCursor = Cursor;
  FCaseInsensitive = CaseInsensitive;
  FPartialKey = PartialKey;
  TStringList names;
  FieldNamesToList(names, FieldNames);
  const int32_t n = names.Count();
  std::vector<Variant> values;
  if (KeyValues.IsArray()) {
    const int32_t lo = VarArrayLowBound(KeyValues, 1), hi = VarArrayHighBound(KeyValues, 1);
    // Array bounds need not start at 0: with bounds 1 to 3 the count is 3 - 1 + 1 = 3, and it must
    // match the number of names.
    if (hi - lo + 1 != n) throw EABSException(ABSErr::CountOfFieldNames, {n, hi - lo + 1});
    for (int32_t i = lo; i <= hi; ++i) values.push_back(VarArrayGet(KeyValues, {i}));
  } else {
    if (n != 1) throw EABSException(ABSErr::CountOfFieldNames, {n, 1});
    values.push_back(KeyValues);
  }
  TNodePtr root = n > 1 ? Bool(doAND, {}) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    auto field = std::make_unique<TABSExprNodeField>(Cursor, names.Strings(i), UnicodeString());
    auto k = std::make_unique<TABSExprNodeConst>();
    const Variant& v = values[size_t(i)];
    const TVarType vt = v.VarType() & varTypeMask;
    const bool number = vt == varSmallint || vt == varInteger || vt == varSingle || vt == varDouble ||
                        vt == varShortInt || vt == varByte || vt == varWord || vt == varLongWord || vt == varInt64;
    // A plain number given for a date column is taken as a date-time serial, whose whole part
    // counts days and whose fraction is the time of day. The column's type is known here only if a
    // cursor was given, as the field is bound when it is made.
    if (number && IsDateTimeFieldType(field->BaseFieldType())) k->Value.SetAsTDateTime(v.AsDouble());
    else k->Value.SetAsVariant(v);
    // Two-valued logic, in which two NULLs are equal, so a NULL key finds records whose field is
    // NULL.
    auto c = std::make_unique<TABSExprNodeComparison>(doEQ, field.release(), k.release(), false, CaseInsensitive,
                                                      PartialKey);
    if (root) root->AddChild(c.release());
    else root = std::move(c);
  }
  FRootExprNode = root.release();
  if (Cursor && FRootExprNode) FRootExprNode->AdjustConstTypes();
}

// Builds the single comparison "field Operator Value". The settings are reset because the object
// may have served a filter before: texts are compared by case and as a whole, and a NULL Value
// equals a NULL field.
void TABSSQLExpression::ParseForIsAnyRecordMatchCondition(TABSCursor* Cursor, const UnicodeString& FieldName,
                                                          TABSDataOperator Operator, const TABSVariant& Value) {
  Reset();
  LCursor = Cursor;
  FCaseInsensitive = false;
  FPartialKey = false;
  F3ValueLogic = false;
  auto field = std::make_unique<TABSExprNodeField>(Cursor, FieldName, UnicodeString());
  FRootExprNode = new TABSExprNodeComparison(Operator, field.release(), Const(Value).release(), false, false, false);
  if (Cursor) FRootExprNode->AdjustConstTypes();
}

TABSVariant* TABSSQLExpression::GetValue(bool TrueFalseNullLogic) {
  if (!FRootExprNode) return nullptr;
  TABSVariant* v = FRootExprNode->GetDataValue();
  // The NULL is overwritten in the node's own value, to which the returned pointer leads; the next
  // evaluation replaces it again.
  if (v->IsNull() && !TrueFalseNullLogic) {
    v->Clear(bftLogical);
    v->SetAsBoolean(false);
  }
  return v;
}

bool TABSSQLExpression::GetResult() {
  if (!FRootExprNode) throw EABSException(ABSErr::ValueIsNullGetResult);
  bool b;
  // Two integers compared in place need no value to be built, which matters because this runs for
  // each row. If the node cannot do that, a NULL result counts as false.
  if (FRootExprNode->TryGetBoolean(b)) return b;
  return GetValue(false)->AsBoolean();
}

bool TABSSQLExpression::GetRecordIntegerTest(TABSRecordIntegerTest& Test) {
  // Succeeds only when the comparison is the whole condition; an AND over several gives false.
  auto* c = dynamic_cast<TABSExprNodeComparison*>(FRootExprNode);
  return c && c->GetRecordIntegerTest(Test);
}

namespace {

// The comparisons AdjustConstTypes would reach that cast a constant to
// their column's type (a text constant against a column of one byte a
// character), as it walks: into every node but a comparison.
void CollectAdjusting(TABSExprNode* N, std::vector<TABSExprNodeComparison*>& Out) {
  if (auto* c = dynamic_cast<TABSExprNodeComparison*>(N)) {
    if (c->AdjustedConst()) Out.push_back(c);
    // Stops at the comparison, because its operands hold nothing more that this walk would adjust
    // on its own.
    return;
  }
  for (TABSExprNode* n : N->Children) CollectAdjusting(n, Out);
}

}  // namespace

bool TABSSQLExpression::SameBinding(const TABSCursor& Cursor) const {
  const TBinding& b = FBinding;
  // The noted pointers are compared and not followed. The edit counter covers changes on the
  // expression's side, the definitions, buffer and stamp those on the cursor's side.
  return b.Valid && b.Edits == FEdits && b.Cursor == &Cursor && b.Defs == Cursor.FFieldDefs.get() &&
         b.Visible == Cursor.FVisibleFieldDefs.get() && b.Buffer == Cursor.FCurrentRecordBuffer &&
         b.Stamp == Cursor.StructureStamp();
}

void TABSSQLExpression::NoteBinding(const TABSCursor& Cursor) {
  // The comparisons found earlier may belong to another binding, so the next repeated bind
  // collects them again.
  FAdjustingFound = false;
  FBinding = {&Cursor,
              Cursor.FFieldDefs.get(),
              Cursor.FVisibleFieldDefs.get(),
              Cursor.FCurrentRecordBuffer,
              Cursor.StructureStamp(),
              FEdits,
              true};
}

void TABSSQLExpression::AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  if (!FRootExprNode) return;
  LCursor = Cursor;
  const bool plain = !ParentQueryAO && !ParentCursor && Cursor;
  // Bound to the same cursor, definitions and record buffer with nothing
  // edited or bound since: every node holds what this bind gives it; only
  // the constants, which a kept statement may have given other values,
  // follow their columns' types again.
  if (plain && SameBinding(*Cursor)) {
    // Collected at the first repeat and not at the bind, so an expression bound once does not pay
    // for the walk. The raw pointers stay good because any change of the tree raises FEdits and
    // makes SameBinding fail.
    if (!FAdjustingFound) {
      FAdjusting.clear();
      CollectAdjusting(FRootExprNode, FAdjusting);
      FAdjustingFound = true;
    }
    for (TABSExprNodeComparison* c : FAdjusting) c->AdjustConstTypes();
    return;
  }
  // Cleared before the fields are touched: if binding throws halfway, no half-made binding is left
  // marked as usable.
  FBinding.Valid = false;
  ++FEdits;  // the fields read another buffer now
  // A filter set again on the cursor it reads finds its columns where they
  // were, checked in place instead of searched for by name.
  if (!plain || !FRootExprNode->RebindCursor(Cursor)) FRootExprNode->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
  // Has to follow the binding, since the constants take their types from the bound columns.
  FRootExprNode->AdjustConstTypes();
  if (plain) NoteBinding(*Cursor);
}

// Types do not change with the buffer, so the constants adjusted when the
// fields were bound stay right.
void TABSSQLExpression::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  // Skips the walk when this buffer was the last one set and nothing has changed since. A nil
  // buffer goes through each time.
  if (!ApplyToParentQueryFields && FOwnBuffer && Buffer == FOwnBuffer && FOwnBufferEdits == FEdits) return;
  ++FEdits;
  if (FRootExprNode) FRootExprNode->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
  if (!ApplyToParentQueryFields) {
    // Noted after the counter was raised, so that this call does not make its own note stale. A
    // call that applies to the outer query's fields raises the counter without noting anything,
    // and the next call walks the tree again.
    FOwnBuffer = Buffer;
    FOwnBufferEdits = FEdits;
  }
}

void TABSSQLExpression::AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  ++FEdits;
  if (!FRootExprNode) return;
  FRootExprNode->AssignAO(AO, ParentQueryAO, ParentCursor);
  // Follows the binding for the same reason as in AssignCursor: column types must be known.
  FRootExprNode->AdjustConstTypes();
}

int32_t TABSSQLExpression::GetPrecision() { return FRootExprNode ? FRootExprNode->GetPrecision() : 0; }

bool TABSSQLExpression::CanBeUsedInGroupBy(const UnicodeString& GroupByFields) {
  // An expression without a tree names no field that could be left ungrouped.
  return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(GroupByFields);
}

// Moves the condition out of Expr, which ends empty, and joins it to this one by AND. With root a
// here and AND(b, c) there, the steps are AND(a), AND(a, AND(b, c)) and then AND(a, b, c).
void TABSSQLExpression::AddAndMoveNodesFromExpression(TABSSQLExpression& Expr) {
  ++FEdits;
  ++Expr.FEdits;
  if (!Expr.FRootExprNode) return;
  if (!FRootExprNode) {
    FRootExprNode = Expr.FRootExprNode;
    Expr.FRootExprNode = nullptr;
    return;
  }
  if (!IsAndNode(FRootExprNode)) FRootExprNode = Bool(doAND, {FRootExprNode}).release();
  FRootExprNode->AddChild(Expr.FRootExprNode);
  // The node now has a new owner; leaving the pointer would free it twice.
  Expr.FRootExprNode = nullptr;
  MoveAndNodesToRoot();
}

TABSAdvancedFieldType TABSSQLExpression::GetDataType() {
  return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

int32_t TABSSQLExpression::GetDataSize() { return FRootExprNode ? FRootExprNode->GetDataSize() : 0; }

bool TABSSQLExpression::IsAggregated() { return FRootExprNode && FRootExprNode->IsAggregated(); }
bool TABSSQLExpression::IsAggregatedCountAll() { return FRootExprNode && FRootExprNode->IsAggregatedCountAll(); }

void TABSSQLExpression::Init() {
  if (FRootExprNode) FRootExprNode->Init();
}

void TABSSQLExpression::Accumulate() {
  if (FRootExprNode) FRootExprNode->Accumulate();
}

void TABSSQLExpression::SetCountAll(int32_t RecordCount) {
  if (FRootExprNode) FRootExprNode->SetCountAll(RecordCount);
}

// An AND whose parts were all taken out by RemoveExtractedNodes remains as a node without
// children. It tests nothing, so it counts as empty like a missing tree.
bool TABSSQLExpression::IsEmpty() {
  // Asked for every row a filter tests: a type comparison, where a cast
  // that fails would walk the class hierarchy.
  return !FRootExprNode || (FRootExprNode->Children.empty() && typeid(*FRootExprNode) == typeid(TABSExprNodeBoolean));
}

bool TABSSQLExpression::IsField() const { return dynamic_cast<TABSExprNodeField*>(FRootExprNode) != nullptr; }

// Looks at the root and its direct children, no deeper, and one field among them is enough: "a +
// 1" gives true, "(a + 1) * 2" gives false.
bool TABSSQLExpression::IsFieldsExpression() {
  if (!FRootExprNode) return false;
  if (IsField()) return true;
  return std::any_of(FRootExprNode->Children.begin(), FRootExprNode->Children.end(),
                     [](TABSExprNode* c) { return dynamic_cast<TABSExprNodeField*>(c) != nullptr; });
}

void TABSSQLExpression::GetFieldInfo(UnicodeString& TableName, UnicodeString& FieldName) const {
  // The cast gives nil for an empty expression too, so that case raises the same error.
  auto* f = dynamic_cast<const TABSExprNodeField*>(FRootExprNode);
  if (!f) throw EABSException(ABSErr::NodeIsNotField);
  TableName = f->TableName();
  FieldName = f->FieldName();
}

// Replaces each AND directly under the root by its parts, which go to the end of the list and are
// examined in turn when the loop gets there. AND(AND(a, AND(b, c)), d) becomes d, a, b, c: the
// order of the parts changes, their meaning under AND does not.
void TABSSQLExpression::MoveAndNodesToRoot() {
  ++FEdits;
  if (!IsAndNode(FRootExprNode)) return;
  std::vector<TABSExprNode*>& parts = FRootExprNode->Children;
  for (size_t i = 0; i < parts.size();) {
    if (!IsAndNode(parts[i])) {
      ++i;
      continue;
    }
    TABSExprNode* nested = parts[i];
    parts.erase(parts.begin() + std::ptrdiff_t(i));
    parts.insert(parts.end(), nested->Children.begin(), nested->Children.end());
    // Emptied before the node is freed, since a node frees its children and these now belong to
    // the root.
    nested->Children.clear();
    delete nested;
  }
}

// Takes back a node that an index scan had taken out. With no tree left the node becomes the root;
// otherwise the root is taken, without a test, to be the AND it came from.
void TABSSQLExpression::AddNode(TABSExprNode* Node) {
  ++FEdits;
  if (!Node) return;
  if (!FRootExprNode) {
    FRootExprNode = Node;
    return;
  }
  // A node that two chosen bounds share comes back once, not twice.
  std::vector<TABSExprNode*>& parts = FRootExprNode->Children;
  if (Node == FRootExprNode || std::find(parts.begin(), parts.end(), Node) != parts.end()) return;
  parts.push_back(Node);
}

// A copy of the pointers, so a caller can walk it while the tree changes. The nodes still belong
// to the tree.
std::vector<TABSExprNode*> TABSSQLExpression::Parts() const {
  if (!FRootExprNode) return {};
  if (IsAndNode(FRootExprNode)) return FRootExprNode->Children;
  return {FRootExprNode};
}

namespace {

// Tells which kinds of node may give an index bound at all; whether one fits a given index is then
// asked through CanUseIndex.
bool CanBeIndexPart(const TABSExprNode* n) {
  if (dynamic_cast<const TABSExprNodeComparison*>(n)) return true;
  return dynamic_cast<const TABSExprNodeBoolean*>(n) && (n->Operator == doISNULL || n->Operator == doISNOTNULL);
}

}  // namespace

// Only the root and the parts of a root AND are offered: those are the
// nodes that RemoveExtractedNodes can take out and AddNode give back.
// As a part of the filter (a row passes when every part is true) the
// BETWEEN and its two comparisons pass the same rows: for a NULL field both
// fail.  Only numbers: BETWEEN compares texts ignoring case.
void TABSSQLExpression::SplitBetweenParts() {
  // Turns "n BETWEEN 1 AND 5" into "n >= 1" and "n <= 5", each of which can bound an index scan on
  // its own. It needs a numeric field bound to a cursor and two numeric constants that are not
  // NULL.
  ++FEdits;
  auto split = [](TABSExprNode* n, TABSExprNode*& Low, TABSExprNode*& High) {
    auto* b = dynamic_cast<TABSExprNodeBoolean*>(n);
    if (!b || b->Operator != doBETWEEN || b->Children.size() != 3) return false;
    auto* f = dynamic_cast<TABSExprNodeField*>(b->Children[0]);
    if (!f || !f->Cursor() || !IsNumericFieldType(f->BaseFieldType())) return false;
    for (size_t i : {1u, 2u}) {
      auto* k = dynamic_cast<TABSExprNodeConst*>(b->Children[i]);
      if (!k || k->Value.IsNull() || !k->Value.IsNumericDataType()) return false;
    }
    Low = new TABSExprNodeComparison(doGE, f, b->Children[1], true, false, false);
    // Each comparison owns its operands, so the field moves to the first and the second gets a
    // copy.
    High = new TABSExprNodeComparison(doLE, f->Clone(), b->Children[2], true, false, false);
    // The three children belong to the new comparisons now and must not be freed with the old
    // node.
    b->Children.clear();
    delete b;
    return true;
  };
  TABSExprNode *low = nullptr, *high = nullptr;
  if (!IsAndNode(FRootExprNode)) {
    if (split(FRootExprNode, low, high)) FRootExprNode = Bool(doAND, {low, high}).release();
    return;
  }
  std::vector<TABSExprNode*>& parts = FRootExprNode->Children;
  // The count is taken before the loop, so the comparisons appended at the end are not visited
  // again.
  for (size_t i = 0, n = parts.size(); i < n; ++i)
    if (split(parts[i], low, high)) {
      parts[i] = low;
      parts.push_back(high);
    }
}

// Splits first, so that the conditions recorded are nodes that stay in the tree. Each suitable
// part is then offered to all the indexes as a bound on their first column (number 0), and one
// part may add several bounds. Each bound records this expression and the node, by which
// RemoveExtractedNodes finds them.
void TABSSQLExpression::CreateIndexScanConditions(TABSIndexDefs& IndexDefs,
                                                  TABSScanSearchConditionArray& ScanConditions, int32_t SessionID) {
  SplitBetweenParts();
  for (TABSExprNode* n : Parts()) {
    if (!CanBeIndexPart(n)) continue;
    for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
      TABSIndexDef& d = *IndexDefs.GetIndexDef(i);
      if (n->CanUseIndex(0, scNone, d, SessionID)) n->AddAsIndexScanCondition(ScanConditions, d, this);
    }
  }
}

// Asks the subqueries among the parts in turn and stops at the first one that can fill KeySet;
// true means KeySet was filled by that one.
bool TABSSQLExpression::CreateIndexKeySet(TABSIndexDefs& IndexDefs, int32_t SessionID, TABSScanKeySet& KeySet) {
  ++FEdits;
  for (TABSExprNode* n : Parts())
    if (auto* s = dynamic_cast<TABSExprNodeSubquery*>(n); s && s->CreateIndexKeySet(IndexDefs, SessionID, this, KeySet))
      return true;
  return false;
}

// Adds at most one more column to the bound; a caller repeats the call until it gives false.
// KeyFieldCount is both the number of columns filled and the number of the next one: for an index
// on (a, b) bounded on a it is 1, which asks for b.
bool TABSSQLExpression::ExtendMultiFieldIndexCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef& IndexDef) {
  if (ScanCondition.KeyFieldCount >= IndexDef.ColumnCount()) return false;
  for (TABSExprNode* n : Parts()) {
    if (!CanBeIndexPart(n)) continue;
    const auto& used = ScanCondition.ParentExpressionNodes;
    // A node already in the bound is passed over, so one condition cannot fill two columns.
    if (std::find(used.begin(), used.end(), n) != used.end()) continue;
    if (n->CanUseIndex(ScanCondition.KeyFieldCount, ScanCondition.Condition, IndexDef, -1)) {
      n->ExtendIndexScanCondition(ScanCondition, IndexDef, this);
      return true;
    }
  }
  return false;
}

// Takes the nodes that the chosen start and end bounds stand for out of the filter, so they are
// not tested again for each row. They are unlinked and not freed; AddNode can put them back.
// Numbers outside the array are skipped, which lets a caller pass a negative one for a missing
// bound.
void TABSSQLExpression::RemoveExtractedNodes(TABSScanSearchConditionArray& ScanConditions, int32_t ScanConditionNo,
                                             int32_t ScanEndConditionNo) {
  ++FEdits;
  for (int32_t no : {ScanConditionNo, ScanEndConditionNo}) {
    if (no < 0 || no > 255 || no >= ScanConditions.Count()) continue;
    const TABSScanSearchCondition& c = *ScanConditions[no];
    for (size_t j = 0; j < c.ParentExpressions.size() && j < c.ParentExpressionNodes.size(); ++j) {
      // A bound may be built from several expressions; the nodes of the others are left for them
      // to remove.
      if (c.ParentExpressions[j] != this) continue;
      TABSExprNode* node = c.ParentExpressionNodes[j];
      if (node == FRootExprNode) {
        FRootExprNode = nullptr;
      } else if (FRootExprNode) {
        auto& parts = FRootExprNode->Children;
        // A node that both bounds share is gone after the first round, and the second finds
        // nothing to erase. An AND left without parts stays in place and IsEmpty reports it as
        // empty.
        parts.erase(std::remove(parts.begin(), parts.end(), node), parts.end());
      }
    }
  }
}

// Installs the function that makes expressions of this class, so it has to run before code that
// asks the factory for one.
void RegisterSQLExpressions() {
  SetExpressionFactory([] { return std::make_unique<TABSSQLExpression>(); });
}

}  // namespace qd4
