/*
 * Turns the text of a dataset filter into a tree of nodes and evaluates that tree to decide
 * whether a record passes. TLexer cuts the text into tokens, TParser reads them one ahead and
 * builds the nodes, and Evaluate asks the root for its value, which pulls values up from the
 * leaves. Field nodes keep plain pointers to the dataset's fields and read them at each
 * evaluation, so those fields must outlive the expression. Syntax errors, unknown functions and
 * unusable fields raise during construction. Logic is three-valued: null travels up through most
 * operators, and a null result rejects the record.
 */
#include "platform/data/FilterExpr.h"

#include <cmath>

#include "platform/data/DBConsts.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

using namespace dbconsts;

namespace {

enum TTokenKind { tkEnd, tkName, tkField, tkString, tkNumber, tkSymbol };

struct TToken {
  TTokenKind Kind = tkEnd;
  UnicodeString Text;
};

class TLexer {
 public:
  explicit TLexer(const UnicodeString& s) : FText(s) {}

  // Returns the token at FPos and moves past it. At the end of the text it returns tkEnd, however
  // often it is called.
  TToken Next() {
    while (FPos < FText.size() &&
           (FText[FPos] == u' ' || FText[FPos] == u'\t' || FText[FPos] == u'\r' || FText[FPos] == u'\n'))
      ++FPos;
    TToken t;
    if (FPos >= FText.size()) return t;
    const char16_t c = FText[FPos];
    if (c == u'\'') {
      t.Kind = tkString;
      for (++FPos;; ++FPos) {
        if (FPos >= FText.size()) DatabaseError(SExprStringError);
        if (FText[FPos] == u'\'') {
          // A doubled quote stands for one quote inside the text: 'it''s' gives it's. A single one
          // ends the string.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
            t.Text += u'\'';
            ++FPos;
            continue;
          }
          ++FPos;
          break;
        }
        t.Text += FText[FPos];
      }
      return t;
    }
    if (c == u'[' || c == u'"') {
      const char16_t close = c == u'[' ? u']' : u'"';
      // The name runs to the first closing mark, with no escape for that mark; blanks and
      // operators inside belong to the name.
      const size_t end = FText.find(close, FPos + 1);
      if (end == UnicodeString::npos) DatabaseError(SExprNameError);
      t.Kind = tkField;
      t.Text = FText.substr(FPos + 1, end - FPos - 1);
      FPos = end + 1;
      return t;
    }
    if ((c >= u'0' && c <= u'9') ||
        (c == u'.' && FPos + 1 < FText.size() && FText[FPos + 1] >= u'0' && FText[FPos + 1] <= u'9')) {
      // Takes the whole run of digits and points without judging it; Primary converts the text and
      // raises if it is no number.
      const size_t start = FPos;
      while (FPos < FText.size() && ((FText[FPos] >= u'0' && FText[FPos] <= u'9') || FText[FPos] == u'.')) ++FPos;
      if (FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
        size_t p = FPos + 1;
        if (p < FText.size() && (FText[p] == u'+' || FText[p] == u'-')) ++p;
        // The exponent is taken only if a digit follows: 1e+5 is one token, while 2e gives the
        // number 2 and then the name e.
        if (p < FText.size() && FText[p] >= u'0' && FText[p] <= u'9') {
          FPos = p;
          while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9') ++FPos;
        }
      }
      t.Kind = tkNumber;
      t.Text = FText.substr(start, FPos - start);
      return t;
    }
    if (IsNameChar(c)) {
      const size_t start = FPos;
      // Digits and points may follow the first character, so a dotted name such as A.B1 is one
      // token.
      while (FPos < FText.size() &&
             (IsNameChar(FText[FPos]) || (FText[FPos] >= u'0' && FText[FPos] <= u'9') || FText[FPos] == u'.'))
        ++FPos;
      t.Kind = tkName;
      t.Text = FText.substr(start, FPos - start);
      return t;
    }
    t.Kind = tkSymbol;
    static constexpr const char16_t* kTwo[] = {u"<>", u"<=", u">=", u"!="};
    // Pairs are tried before single characters; otherwise <= would come out as < followed by =.
    for (const char16_t* two : kTwo)
      if (FText.compare(FPos, 2, two) == 0) {
        t.Text = two;
        FPos += 2;
        return t;
      }
    if (UnicodeStringView(u"=<>+-*/(),").find(c) == UnicodeStringView::npos)
      DatabaseErrorFmt(SExprInvalidChar, {UnicodeString(1, c)});
    t.Text = UnicodeString(1, c);
    ++FPos;
    return t;
  }

 private:
  static bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
  }

  UnicodeString FText;
  size_t FPos = 0;
};

bool IsTextKind(const Variant& v) { return VarIsStr(v); }

// Booleans are kept out of the numbers because Compare has a rule of its own for them.
bool IsNumberKind(const Variant& v) { return VarIsNumeric(v) && v.VarType() != varBoolean; }

// Three-valued truth: 1 true, 0 false, -1 null.
int Truth(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return -1;
  return v.AsBoolean() ? 1 : 0;
}

Variant FromTruth(int t) { return t < 0 ? Null() : Variant(t == 1); }

// Tries the regional format first and a decimal point second, so where the comma is the separator
// both 1,5 and 1.5 are read. Text that fits neither raises a type mismatch.
double TextToNumber(const UnicodeString& s) {
  double d;
  if (TryStrToFloat(s, d)) return d;
  TFormatSettings dot = FormatSettings();
  dot.DecimalSeparator = u'.';
  if (TryStrToFloat(s, d, dot)) return d;
  DatabaseError(SExprTypeMis);
}

bool LikeMatch(UnicodeStringView s, UnicodeStringView p) {
  // Iterative match with one back-track point for the last "%".
  size_t i = 0, j = 0, star = UnicodeStringView::npos, mark = 0;
  while (i < s.size()) {
    if (j < p.size() && (p[j] == u'_' || p[j] == s[i])) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == u'%') {
      // The "%" first stands for no characters at all; star and mark remember where to resume if
      // that proves too short.
      star = j++;
      mark = i;
    } else if (star != UnicodeStringView::npos) {
      // Lets the last "%" take one more character and tries again. With abcb against a%b, the
      // first b matches but c is left over, so mark moves from 1 to 2, then to 3, where the final
      // b matches.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == u'%') ++j;
  // The text is used up here, and trailing "%" signs have matched nothing, so ab matches ab%.
  // Anything else left in the pattern is a mismatch.
  return j == p.size();
}

}  // namespace

// Field and Constant let the parser look at an operand while building: they answer non-null just
// for a field node and a constant node, and the pointers stay owned by the node or the dataset.
struct TFilterExpression::TNode {
  virtual ~TNode() = default;
  virtual Variant Eval() const = 0;
  virtual TField* Field() const { return nullptr; }
  virtual const Variant* Constant() const { return nullptr; }
};

namespace {

using TNode = TFilterExpression::TNode;
using PNode = std::unique_ptr<TNode>;

struct TConstNode : TNode {
  explicit TConstNode(Variant v) : Value(std::move(v)) {}
  Variant Eval() const override { return Value; }
  const Variant* Constant() const override { return &Value; }
  Variant Value;
};

struct TFieldNode : TNode {
  explicit TFieldNode(TField* f) : F(f) {}
  Variant Eval() const override { return F->AsVariant(); }
  TField* Field() const override { return F; }
  TField* F;
};

struct TNotNode : TNode {
  explicit TNotNode(PNode c) : Child(std::move(c)) {}
  Variant Eval() const override {
    const int t = Truth(Child->Eval());
    // Null stays null under NOT, so a record with an unknown condition is rejected with or without
    // the NOT.
    return FromTruth(t < 0 ? -1 : 1 - t);
  }
  PNode Child;
};

struct TNegNode : TNode {
  explicit TNegNode(PNode c) : Child(std::move(c)) {}
  Variant Eval() const override { return VarNeg(Child->Eval()); }
  PNode Child;
};

struct TLogicNode : TNode {
  TLogicNode(bool isAnd, PNode l, PNode r) : And(isAnd), L(std::move(l)), R(std::move(r)) {}
  Variant Eval() const override {
    const int a = Truth(L->Eval());
    // A left side that settles the result skips the right side. A null left side does not settle
    // it: null AND false is false, and null OR true is true, so the right side must still be
    // evaluated.
    if (And && a == 0) return Variant(false);
    if (!And && a == 1) return Variant(true);
    const int b = Truth(R->Eval());
    if (And) return FromTruth(b == 0 ? 0 : (a < 0 || b < 0) ? -1 : 1);
    return FromTruth(b == 1 ? 1 : (a < 0 || b < 0) ? -1 : 0);
  }
  bool And;
  PNode L, R;
};

struct TArithNode : TNode {
  TArithNode(char16_t op, PNode l, PNode r) : Op(op), L(std::move(l)), R(std::move(r)) {}
  Variant Eval() const override {
    const Variant a = L->Eval(), b = R->Eval();
    if (a.IsNull() || b.IsNull()) return Null();
    switch (Op) {
      case u'+':
        // One text operand is enough to make + a concatenation: 'A' + 1 gives A1. The other
        // operators are left to Variant arithmetic.
        if (IsTextKind(a) || IsTextKind(b)) return Variant(VarToStr(a) + VarToStr(b));
        return a + b;
      case u'-': return a - b;
      case u'*': return a * b;
      default: return a / b;
    }
  }
  char16_t Op;
  PNode L, R;
};

enum TCompareOp { coEQ, coNE, coLT, coGT, coLE, coGE };

struct TCompareNode : TNode {
  TCompareNode(TCompareOp op, PNode l, PNode r, bool caseIns, bool partial)
      : Op(op), L(std::move(l)), R(std::move(r)), CaseIns(caseIns), Partial(partial) {}

  // Returns a negative number, 0 or a positive number. Both values must be non-null, which the
  // callers check. The order of the tests is the rule: two texts compare as text, then a date on
  // either side decides, then a boolean, then a number.
  int Compare(const Variant& a, const Variant& b) const {
    if (IsTextKind(a) && IsTextKind(b)) {
      UnicodeString x = a.AsString(), y = b.AsString();
      // A trailing * asks for a match of the beginning: for Sm* the value Smith is cut to Sm and
      // is equal, while S stays shorter and is not. A * elsewhere is an ordinary character.
      if (Partial && !y.empty() && y.back() == u'*') {
        y.pop_back();
        if (x.size() > y.size()) x.resize(y.size());
      }
      return CaseIns ? AnsiCompareText(x, y) : AnsiCompareStr(x, y);
    }
    if (a.VarType() == varDate || b.VarType() == varDate) {
      const double x = IsTextKind(a) ? StrToDateTime(a.AsString()) : a.AsDateTime();
      const double y = IsTextKind(b) ? StrToDateTime(b.AsString()) : b.AsDateTime();
      return x < y ? -1 : x > y;
    }
    if (a.VarType() == varBoolean || b.VarType() == varBoolean) {
      const bool x = a.AsBoolean(), y = b.AsBoolean();
      return int(x) - int(y);
    }
    if (IsNumberKind(a) || IsNumberKind(b)) {
      // Whole numbers are compared as 64-bit integers, because a double cannot tell
      // 9007199254740993 from 9007199254740992. With a fraction or a text on either side the
      // comparison goes through double.
      if (VarIsOrdinal(a) && VarIsOrdinal(b)) {
        const int64_t x = a.AsInt64(), y = b.AsInt64();
        return x < y ? -1 : x > y;
      }
      const double x = IsTextKind(a) ? TextToNumber(a.AsString()) : a.AsDouble();
      const double y = IsTextKind(b) ? TextToNumber(b.AsString()) : b.AsDouble();
      return x < y ? -1 : x > y;
    }
    switch (VarCompareValue(a, b)) {
      case vrEqual: return 0;
      case vrLessThan: return -1;
      case vrGreaterThan: return 1;
      default: DatabaseError(SExprTypeMis);
    }
  }

  Variant Eval() const override {
    const Variant a = L->Eval(), b = R->Eval();
    // A comparison with null is neither true nor false, so even <> gives null and the record does
    // not pass. Tests for null go through TIsNullNode instead.
    if (a.IsNull() || b.IsNull()) return Null();
    const int c = Compare(a, b);
    switch (Op) {
      case coEQ: return Variant(c == 0);
      case coNE: return Variant(c != 0);
      case coLT: return Variant(c < 0);
      case coGT: return Variant(c > 0);
      case coLE: return Variant(c <= 0);
      default: return Variant(c >= 0);
    }
  }

  TCompareOp Op;
  PNode L, R;
  bool CaseIns;
  bool Partial;
};

struct TIsNullNode : TNode {
  TIsNullNode(PNode c, bool negate) : Child(std::move(c)), Negate(negate) {}
  Variant Eval() const override {
    const Variant v = Child->Eval();
    // Gives a plain true or false even for a null operand; Negate turns it round for IS NOT NULL.
    return Variant((v.IsNull() || v.IsEmpty()) != Negate);
  }
  PNode Child;
  bool Negate;
};

struct TLikeNode : TNode {
  TLikeNode(PNode l, PNode p, bool negate, bool caseIns)
      : L(std::move(l)), P(std::move(p)), Negate(negate), CaseIns(caseIns) {}
  Variant Eval() const override {
    const Variant a = L->Eval(), b = P->Eval();
    if (a.IsNull() || b.IsNull()) return Null();
    UnicodeString s = VarToStr(a), p = VarToStr(b);
    // LikeMatch compares characters exactly, so both sides are brought to upper case first; the
    // wildcards are not letters and keep their meaning.
    if (CaseIns) {
      s = AnsiUpperCase(s);
      p = AnsiUpperCase(p);
    }
    return Variant(LikeMatch(s, p) != Negate);
  }
  PNode L, P;
  bool Negate, CaseIns;
};

struct TInNode : TNode {
  // A match wins over nulls in the list, but without one a null item leaves the answer open: 5 IN
  // (5, NULL) is true, while 5 IN (1, NULL) and 5 NOT IN (1, NULL) are both null.
  Variant Eval() const override {
    const Variant a = L->Eval();
    if (a.IsNull()) return Null();
    bool anyNull = false;
    for (const auto& item : List) {
      const Variant b = item->Eval();
      if (b.IsNull()) {
        anyNull = true;
        continue;
      }
      if (Cmp->Compare(a, b) == 0) return Variant(!Negate);
    }
    return anyNull ? Null() : Variant(Negate);
  }
  PNode L;
  std::vector<PNode> List;
  bool Negate = false;
  std::unique_ptr<TCompareNode> Cmp;  // its comparison rules, with no operands of its own
};

struct TFuncNode : TNode {
  Variant Eval() const override {
    std::vector<Variant> a;
    a.reserve(Args.size());
    for (const auto& n : Args) {
      a.push_back(n->Eval());
      // One null argument makes the whole result null, and the arguments after it are not
      // evaluated.
      if (a.back().IsNull()) return Null();
    }
    // GETDATE takes no arguments, so it has to be answered before the branches that read a[0]. The
    // parser has checked the name and the argument count, which is why the indexes below need no
    // check.
    if (Name == u"GETDATE") return Variant::FromDate(Now());
    if (Name == u"UPPER") return Variant(AnsiUpperCase(VarToStr(a[0])));
    if (Name == u"LOWER") return Variant(AnsiLowerCase(VarToStr(a[0])));
    if (Name == u"TRIM" || Name == u"TRIMLEFT" || Name == u"TRIMRIGHT") {
      UnicodeString s = VarToStr(a[0]);
      size_t b = 0, e = s.size();
      if (Name != u"TRIMRIGHT")
        while (b < e && s[b] == u' ') ++b;
      if (Name != u"TRIMLEFT")
        while (e > b && s[e - 1] == u' ') --e;
      return Variant(s.substr(b, e - b));
    }
    if (Name == u"SUBSTRING") {
      const UnicodeString s = VarToStr(a[0]);
      // Positions count from 1, and a start below 1 is taken as 1. For abcdef, 2, 3 this gives
      // from = 1 and len = 3, hence bcd.
      const int64_t from = std::max<int64_t>(a[1].AsInt64(), 1) - 1;
      const int64_t len = a.size() > 2 ? std::max<int64_t>(a[2].AsInt64(), 0) : int64_t(s.size());
      if (from >= int64_t(s.size())) return Variant(UnicodeString());
      // The length is cut to what is left: abc, 2, 9 takes min(9, 2) characters and gives bc.
      return Variant(s.substr(size_t(from), size_t(std::min<int64_t>(len, int64_t(s.size()) - from))));
    }
    // The remaining functions all take a date, and a text argument is converted first.
    const TDateTime d = IsTextKind(a[0]) ? StrToDateTime(a[0].AsString()) : a[0].AsDateTime();
    if (Name == u"DATE") return Variant::FromDate(std::trunc(d));
    // Before day zero the fraction carries the sign of the day but still counts forward: -1.25
    // gives 0.25, which is 06:00.
    if (Name == u"TIME") return Variant::FromDate(std::fabs(d - std::trunc(d)));
    uint16_t y, mo, dd, h, mi, s, ms;
    DecodeDateTime(d, y, mo, dd, h, mi, s, ms);
    if (Name == u"YEAR") return Variant(int(y));
    if (Name == u"MONTH") return Variant(int(mo));
    if (Name == u"DAY") return Variant(int(dd));
    if (Name == u"HOUR") return Variant(int(h));
    if (Name == u"MINUTE") return Variant(int(mi));
    // SECOND is the one name left at this point. A function added to kFunctions needs a branch
    // above, or it would end up here.
    return Variant(int(s));
  }
  UnicodeString Name;
  std::vector<PNode> Args;
};

struct TFunctionInfo {
  const char16_t* Name;
  int MinArgs, MaxArgs;
};

// Names are in upper case because Primary upper-cases a name before Function compares it exactly.
// The numbers are the fewest and the most arguments accepted.
constexpr TFunctionInfo kFunctions[] = {
    {u"UPPER", 1, 1},     {u"LOWER", 1, 1},  {u"TRIM", 1, 1},  {u"TRIMLEFT", 1, 1}, {u"TRIMRIGHT", 1, 1},
    {u"SUBSTRING", 2, 3}, {u"YEAR", 1, 1},   {u"MONTH", 1, 1}, {u"DAY", 1, 1},      {u"HOUR", 1, 1},
    {u"MINUTE", 1, 1},    {u"SECOND", 1, 1}, {u"DATE", 1, 1},  {u"TIME", 1, 1},     {u"GETDATE", 0, 0},
};

// A recursive descent parser with one method for each level of binding, from Or, the loosest,
// through And, Not, Comparison, Sum, Product and Unary to Primary. FTok holds the first token not
// yet used: a method starts on it and leaves it just past what it has parsed.
class TParser {
 public:
  TParser(TDataSet& ds, const UnicodeString& text, TFilterOptions options)
      : FDataSet(ds), FLexer(text), FCaseIns(options & foCaseInsensitive), FPartial(!(options & foNoPartialCompare)) {
    // Loads the first token; the parse methods look at FTok before they advance.
    Advance();
  }

  PNode Parse() {
    PNode n = Or();
    // Parsing stops at the first token that cannot continue the expression, so leftovers as in A =
    // 1 B raise here.
    if (FTok.Kind != tkEnd) DatabaseError(SExprTermination);
    return n;
  }

 private:
  void Advance() { FTok = FLexer.Next(); }
  bool IsWord(const char16_t* w) const { return FTok.Kind == tkName && SameText(FTok.Text, w); }
  bool IsSymbol(const char16_t* s) const { return FTok.Kind == tkSymbol && FTok.Text == s; }
  UnicodeString Describe() const {
    if (FTok.Kind == tkEnd) return SExprNothing;
    if (FTok.Kind == tkString) return u"'" + FTok.Text + u"'";
    return FTok.Text;
  }
  void Expect(const char16_t* s) {
    if (!IsSymbol(s)) DatabaseErrorFmt(SExprNoRParen, {Describe()});
    Advance();
  }

  // Operands are read by And, so AND binds tighter: A OR B AND C is A OR (B AND C).
  PNode Or() {
    PNode l = And();
    while (IsWord(u"OR")) {
      Advance();
      l = std::make_unique<TLogicNode>(false, std::move(l), And());
    }
    return l;
  }

  PNode And() {
    PNode l = Not();
    while (IsWord(u"AND")) {
      Advance();
      l = std::make_unique<TLogicNode>(true, std::move(l), Not());
    }
    return l;
  }

  PNode Not() {
    if (IsWord(u"NOT")) {
      Advance();
      // Calls itself to accept repeated NOTs. Since the operand is a whole comparison, NOT A = 1
      // negates the result of A = 1.
      return std::make_unique<TNotNode>(Not());
    }
    return Comparison();
  }

  static bool IsNullConstant(const TNode& n) { return n.Constant() && n.Constant()->IsNull(); }

  // A text constant beside a date or number field becomes that kind once.
  static void Coerce(const TNode& fieldSide, TNode& constSide) {
    TField* f = fieldSide.Field();
    auto* c = dynamic_cast<TConstNode*>(&constSide);
    // Anything but a field on one side and a text constant on the other is left as it is; Compare
    // then converts at evaluation where it can.
    if (!f || !c || !IsTextKind(c->Value)) return;
    switch (f->DataType()) {
      case ftDate:
      case ftTime:
      case ftDateTime:
      // Converting here means that an unreadable date raises when the filter is built, and that
      // the text is not parsed again for each record.
      case ftTimeStamp: c->Value = Variant::FromDate(StrToDateTime(c->Value.AsString())); break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftShortint:
      case ftByte:
      case ftLongWord:
      case ftSingle:
      case ftExtended: c->Value = Variant(TextToNumber(c->Value.AsString())); break;
      default: break;
    }
  }

  // The operator is optional: a lone boolean field or a function argument comes back as the sum it
  // is. One comparison is taken at most, so A < B < C leaves the second < for the caller to
  // reject.
  PNode Comparison() {
    PNode l = Sum();
    static constexpr struct {
      const char16_t* Text;
      TCompareOp Op;
    } kOps[] = {{u"=", coEQ}, {u"<>", coNE}, {u"!=", coNE}, {u"<", coLT}, {u">", coGT}, {u"<=", coLE}, {u">=", coGE}};
    for (const auto& o : kOps) {
      if (!IsSymbol(o.Text)) continue;
      Advance();
      PNode r = Sum();
      // A = NULL and NULL = A become null tests, because an ordinary comparison with null would
      // never be true. The ordering operators have no meaning here and raise.
      if (IsNullConstant(*r) || IsNullConstant(*l)) {
        if (o.Op != coEQ && o.Op != coNE) DatabaseError(SExprBadNullTest);
        return std::make_unique<TIsNullNode>(IsNullConstant(*r) ? std::move(l) : std::move(r), o.Op == coNE);
      }
      Coerce(*l, *r);
      Coerce(*r, *l);
      // Decided after Coerce: a constant that has become a date or number is no longer text and
      // gets no partial match. Only a constant on the right counts, and only for equality and
      // inequality.
      const bool partial = FPartial && (o.Op == coEQ || o.Op == coNE) && r->Constant() && IsTextKind(*r->Constant());
      return std::make_unique<TCompareNode>(o.Op, std::move(l), std::move(r), FCaseIns, partial);
    }
    if (IsWord(u"IS")) {
      Advance();
      bool negate = false;
      if (IsWord(u"NOT")) {
        negate = true;
        Advance();
      }
      if (!IsWord(u"NULL")) DatabaseErrorFmt(SExprExpected, {Describe()});
      Advance();
      return std::make_unique<TIsNullNode>(std::move(l), negate);
    }
    bool negate = false;
    if (IsWord(u"NOT")) {
      negate = true;
      Advance();
      // After an operand NOT can only introduce LIKE or IN; a NOT before the operand has already
      // been taken by Not.
      if (!IsWord(u"LIKE") && !IsWord(u"IN")) DatabaseErrorFmt(SExprExpected, {Describe()});
    }
    if (IsWord(u"LIKE")) {
      Advance();
      return std::make_unique<TLikeNode>(std::move(l), Sum(), negate, FCaseIns);
    }
    if (IsWord(u"IN")) {
      Advance();
      if (!IsSymbol(u"(")) DatabaseErrorFmt(SExprExpected, {Describe()});
      Advance();
      auto in = std::make_unique<TInNode>();
      in->Negate = negate;
      // Has no operands, so only its Compare may be called, not its Eval. Partial matching is off:
      // a trailing * in a list item is an ordinary character.
      in->Cmp = std::make_unique<TCompareNode>(coEQ, nullptr, nullptr, FCaseIns, false);
      if (IsSymbol(u")")) DatabaseError(SExprEmptyInList);
      for (;;) {
        PNode item = Sum();
        Coerce(*l, *item);
        in->List.push_back(std::move(item));
        if (IsSymbol(u")")) break;
        if (!IsSymbol(u",")) DatabaseErrorFmt(SExprNoRParenOrComma, {Describe()});
        Advance();
      }
      Advance();
      // The left operand is handed over only now because Coerce reads it for each item of the
      // list.
      in->L = std::move(l);
      return in;
    }
    return l;
  }

  PNode Sum() {
    PNode l = Product();
    while (IsSymbol(u"+") || IsSymbol(u"-")) {
      // The operator has to be saved before Advance replaces the token. The loop groups from the
      // left, so 10 - 4 - 3 is (10 - 4) - 3 = 3.
      const char16_t op = FTok.Text[0];
      Advance();
      l = std::make_unique<TArithNode>(op, std::move(l), Product());
    }
    return l;
  }

  PNode Product() {
    PNode l = Unary();
    while (IsSymbol(u"*") || IsSymbol(u"/")) {
      const char16_t op = FTok.Text[0];
      Advance();
      l = std::make_unique<TArithNode>(op, std::move(l), Unary());
    }
    return l;
  }

  PNode Unary() {
    if (IsSymbol(u"-")) {
      Advance();
      // Calls itself so that signs can be repeated, and binds tighter than * and /: -A * B is (-A)
      // * B.
      return std::make_unique<TNegNode>(Unary());
    }
    if (IsSymbol(u"+")) Advance();
    return Primary();
  }

  PNode FieldRef(const UnicodeString& name) {
    TField* f = FDataSet.FieldByName(name);
    // Binary kinds are refused while parsing, so none reaches a comparison; the text kinds of
    // BLOB, such as ftMemo, are let through.
    switch (f->DataType()) {
      case ftBytes:
      case ftVarBytes:
      case ftBlob:
      case ftGraphic:
      case ftParadoxOle:
      case ftDBaseOle:
      case ftTypedBinary:
      case ftOraBlob: DatabaseErrorFmt(SExprBadField, {f->FieldName()});
      default: break;
    }
    return std::make_unique<TFieldNode>(f);
  }

  PNode Primary() {
    switch (FTok.Kind) {
      case tkString: {
        PNode n = std::make_unique<TConstNode>(Variant(FTok.Text));
        Advance();
        return n;
      }
      case tkNumber: {
        const UnicodeString t = FTok.Text;
        Advance();
        int64_t i;
        // Plain digits become an int when they fit, else a 64-bit integer, as for 2147483648.
        // Digits too many even for that go on to the double conversion below.
        if (t.find_first_of(u".eE") == UnicodeString::npos && TryStrToInt64(t, i))
          return std::make_unique<TConstNode>(i >= INT32_MIN && i <= INT32_MAX ? Variant(int(i))
                                                                               : Variant(static_cast<long long>(i)));
        TFormatSettings dot = FormatSettings();
        // Numbers in a filter use a decimal point whatever the regional settings say, since the
        // lexer accepts no other separator.
        dot.DecimalSeparator = u'.';
        double d;
        if (!TryStrToFloat(t, d, dot) || !std::isfinite(d)) DatabaseError(SExprRangeError);
        return std::make_unique<TConstNode>(Variant(d));
      }
      case tkField: {
        const UnicodeString name = FTok.Text;
        Advance();
        return FieldRef(name);
      }
      case tkName: {
        const UnicodeString name = FTok.Text;
        // The bare words NULL, TRUE and FALSE are constants. A field with such a name is reached
        // as [NULL], because a bracketed name goes straight to FieldRef.
        if (IsWord(u"NULL")) {
          Advance();
          return std::make_unique<TConstNode>(Null());
        }
        if (IsWord(u"TRUE") || IsWord(u"FALSE")) {
          Advance();
          return std::make_unique<TConstNode>(Variant(SameText(name, u"TRUE")));
        }
        Advance();
        // A field of the dataset wins over a function of the same name, even when a parenthesis
        // follows.
        if (IsSymbol(u"(") && !FDataSet.FindField(name)) return Function(UpperCase(name));
        return FieldRef(name);
      }
      case tkSymbol:
        if (IsSymbol(u"(")) {
          Advance();
          PNode n = Or();
          Expect(u")");
          return n;
        }
        [[fallthrough]];
      default: DatabaseErrorFmt(SExprExpected, {Describe()});
    }
  }

  // Entered with FTok on the opening parenthesis and left just past the closing one.
  PNode Function(const UnicodeString& name) {
    const TFunctionInfo* info = nullptr;
    for (const auto& f : kFunctions)
      if (name == f.Name) info = &f;
    if (!info) DatabaseErrorFmt(SExprUnknownFunction, {name});
    Advance();  // "("
    auto fn = std::make_unique<TFuncNode>();
    fn->Name = name;
    if (!IsSymbol(u")")) {
      for (;;) {
        // An argument may be a whole expression, including nested calls and conditions.
        fn->Args.push_back(Or());
        if (IsSymbol(u")")) break;
        if (!IsSymbol(u",")) DatabaseErrorFmt(SExprNoRParenOrComma, {Describe()});
        Advance();
      }
    }
    Advance();
    // TFuncNode indexes its arguments without checking, so a wrong count must be stopped here.
    if (int(fn->Args.size()) < info->MinArgs || int(fn->Args.size()) > info->MaxArgs) DatabaseError(SExprTypeMis);
    return fn;
  }

  TDataSet& FDataSet;
  TLexer FLexer;
  TToken FTok;
  bool FCaseIns;
  bool FPartial;
};

}  // namespace

// The parser lives only for this line; the tree keeps nothing of the text or the lexer. If parsing
// raises, no expression object comes into being.
TFilterExpression::TFilterExpression(TDataSet& DataSet, const UnicodeString& Text, TFilterOptions Options)
    : FRoot(TParser(DataSet, Text, Options).Parse()) {}

TFilterExpression::~TFilterExpression() = default;

// Null counts as a rejection, just like false.
bool TFilterExpression::Evaluate() const { return Truth(FRoot->Eval()) == 1; }

}  // namespace qd4
