/*
 * Checks SQL expressions from text through tree to value. The tables of texts run through small
 * helpers that parse one text and give the outcome as a string: Dump shows the tree, Error the
 * message, Truth and ValueOf the value. The literal fast path is held against the general parse,
 * and random token texts go through the fuzz entry point. The TRecord tests bind expressions to a
 * test cursor and one record buffer, so a row must be written into the buffer before the
 * expression is evaluated.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/fuzz/ExpressionFuzz.h"
#include "db/storage/tests/ABSTestCursor.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {
namespace {

// The five operators listed here get a spelling of their own instead of GetOperatorName's, so the
// expected trees tell IN from NOTIN whatever that function returns for them.
std::string Name(TABSDataOperator op) {
  switch (op) {
    case doIN: return "IN";
    case doNOTIN: return "NOTIN";
    case doBETWEEN: return "BETWEEN";
    case doNOTBETWEEN: return "NOTBETWEEN";
    case doLENGTH: return "LENGTH";
    default: return UnicodeToUtf8(GetOperatorName(op));
  }
}

// The tree as text: constants as values ('text', NULL), fields by name,
// other nodes as OP(children); a comparison ordering NULL lowest is marked
// "2", a partial one "p".
std::string Dump(const TABSExprNode* n) {
  // A null root or child prints as a word, so an expression without a tree can be dumped too.
  if (!n) return "nil";
  // Constants and fields are leaves and return early; what is left prints its operator and then
  // its children, by recursion.
  if (auto* k = dynamic_cast<const TABSExprNodeConst*>(n)) {
    if (k->Value.IsNull()) return "NULL";
    const std::string v = UnicodeToUtf8(k->Value.AsWideString());
    // Only string types are quoted, which keeps the text '2' apart from the number 2. A date
    // prints bare, like 29.02.2024 in the Trees cases.
    return k->Value.IsStringDataType() ? "'" + v + "'" : v;
  }
  if (auto* f = dynamic_cast<const TABSExprNodeField*>(n))
    return (f->TableName().empty() ? "" : UnicodeToUtf8(f->TableName()) + ".") + UnicodeToUtf8(f->FieldName());
  std::string s = Name(n->Operator);
  // The marks follow the operator in this order, so a prefix compare that orders NULL lowest reads
  // =2p(name,'ab').
  if (auto* c = dynamic_cast<const TABSExprNodeComparison*>(n)) {
    if (!c->F3ValueLogic) s += "2";
    if (c->FPartialKey) s += "p";
  }
  s += "(";
  for (size_t i = 0; i < n->Children.size(); ++i) s += (i ? "," : "") + Dump(n->Children[i]);
  return s + ")";
}

// The lexer is gone when this returns, while callers dump or evaluate e afterwards: the parsed
// tree must stand without it.
void ParseBoolean(TABSSQLExpression& e, const UnicodeString& text) {
  TABSLexer l(text, nullptr, false);
  l.GetNextCommand();
  e.ParseForBooleanExpression(l);
}

std::string Parsed(const UnicodeString& text, bool partialKey = false) {
  TABSSQLExpression e;
  if (partialKey) {
    // The filter entry takes the partial-key option. Its null cursor leaves the fields as bare
    // names, which is enough for a dump.
    e.ParseForFilter(nullptr, text, false, true);
  } else {
    ParseBoolean(e, text);
  }
  return Dump(e.RootNode());
}

// Only parsing can fail here: nothing is evaluated, and without a cursor an unknown field name
// raises nothing. An exception of another class leaves the helper and fails the test.
std::string Error(const UnicodeString& text) {
  try {
    TABSSQLExpression e;
    e.ParseForFilter(nullptr, text, false, false);
  } catch (const EABSException& x) {
    return UnicodeToUtf8(x.Message());
  }
  return "no error";
}

// The value of a condition over constants: True, False, NULL.
std::string Truth(const UnicodeString& text) {
  TABSSQLExpression e;
  ParseBoolean(e, text);
  TABSVariant* v = e.GetValue(true);
  // NULL is asked for first, since a boolean has no third value to show it.
  if (v->IsNull()) return "NULL";
  return v->AsBoolean() ? "True" : "False";
}

// Pins the tree for each piece of syntax. Subtraction becomes addition of negated operands, so a -
// b - c gives +(a,-(b),-(c)), and a chain of one operator becomes one node with many children. In
// (a AND b) AND c the inner AND is merged too, its children landing after c. A + beside a text
// constant turns into ||, and a reserved word after a dot is an ordinary field name.
TEST(ABSExpressionParse, Trees) {
  struct Case {
    const char16_t* text;
    const char* tree;
  } cases[] = {
      {u"a - b - c = 1", "=(+(a,-(b),-(c)),1)"},
      {u"a * b / c = 1", "=(/(*(a,b),c),1)"},
      {u"(a AND b) AND c", "AND(c,a,b)"},
      {u"a = 1 OR b = 2 OR c = 3", "OR(=(a,1),=(b,2),=(c,3))"},
      {u"NOT a = 1", "NOT(=(a,1))"},
      {u"x IS NOT TRUE", "NOT(x)"},
      {u"x IS TRUE", "x"},
      {u"x IS NOT FALSE", "x"},
      {u"x IS UNKNOWN", "IS NULL(x)"},
      {u"name = ''", "IS NULL(name)"},
      {u"name <> ''", "IS NOT NULL(name)"},
      {u"name = NULL", "=2(name,NULL)"},
      {u"n > 5", ">(n,5)"},
      {u"s < 'B'", "<2(s,'B')"},
      {u"name LIKE 'ab%'", "=2p(name,'ab')"},
      {u"name NOT LIKE 'ab%'", "<>2p(name,'ab')"},
      {u"name LIKE 'a_c%'", "LIKE(name,'a_c%')"},
      {u"name LIKE '%ab'", "LIKE(name,'%ab')"},
      {u"name LIKE 'a%b%'", "LIKE(name,'a%b%')"},
      {u"name LIKE 'ab%' ESCAPE '!'", "LIKE(name,'ab%')"},
      {u"n BETWEEN 1 AND 5", "BETWEEN(n,1,5)"},
      {u"n NOT IN (1, 2, 3)", "NOTIN(n,1,2,3)"},
      {u"n IS NOT NULL AND m IS NULL", "AND(IS NOT NULL(n),IS NULL(m))"},
      {u"t.[order] = 1", "=(t.order,1)"},
      {u"t.select = 1", "=(t.select,1)"},
      {u"a || 'x' = b + 'y'", "=(||(a,'x'),||(b,'y'))"},
      {u"a + b * 2 = c", "=(+(a,*(b,2)),c)"},
      {u"'a' + 'b' = c", "=(||('a','b'),c)"},
      {u"UPPER(name) = 'AB'", "=2(UPPER(name),'AB')"},
      {u"LENGTH(name) > 2", ">(LENGTH(name),2)"},
      {u"((((((a = 1))))))", "=(a,1)"},
      {u"-n < -2147483648", "<(-(n),-(2147483648))"},
      {u"d = DATE '2024-02-29'", "=2(d,29.02.2024)"},
  };
  // The LIKE cases show when a pattern becomes a prefix compare: a single % at the end and no
  // other wildcard, so 'ab%' gives the key 'ab'. A _, a leading or inner %, or an ESCAPE clause
  // keeps the LIKE node with its whole pattern. An empty text after = or <> becomes a NULL test,
  // whereas = NULL stays a comparison.
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.tree) << UnicodeToUtf8(c.text);
  // The partial-key option of a filter: a trailing "*" makes a prefix compare.
  EXPECT_EQ(Parsed(u"name = 'Jo*'", true), "=2p(name,'Jo')");
}

TEST(ABSExpressionParse, IntegerConstantsNarrowBelowTheInt32Limit) {
  // The type is copied out before e, which holds the value, is destroyed.
  auto type = [](const UnicodeString& text) {
    TABSSQLExpression e;
    EXPECT_TRUE(e.ParseForDefaultValueExpression(text));
    return e.GetValue(true)->DataType();
  };
  EXPECT_EQ(type(u"2147483646"), bftSignedInt32);
  // The bound is strict: the largest Int32 is already held as Int64, and only values below it
  // narrow.
  EXPECT_EQ(type(u"2147483647"), bftSignedInt64);
  EXPECT_EQ(type(u"1.5"), bftDouble);
  EXPECT_EQ(type(u"'abc'"), bftVarchar);
  EXPECT_EQ(type(U8("'жук'")), bftVarchar);  // the ANSI code page holds it
  // The code page has no place for these characters, so the text stays wide.
  EXPECT_EQ(type(U8("'日本'")), bftWideVarchar);
}

// A value read by the literal fast path against the general parse of the
// same tokens: the same tree, the same value to the byte, the lexer left at
// the same token; where the fast path declines, nothing moved.
std::string LiteralAgainstParse(const UnicodeString& value) {
  // The value is set in a list as a VALUES row has it. Token 0 is the opening parenthesis, so the
  // value begins at token 1, and the ", 0)" after it shows where each reader stops.
  const UnicodeString text = u"(" + value + u", 0)";
  TABSLexer fastLexer(text, nullptr, true), fullLexer(text, nullptr, true);
  fastLexer.GetNextCommand();
  fullLexer.GetNextCommand();
  fastLexer.SetCurrentTokenNo(1);
  fullLexer.SetCurrentTokenNo(1);
  TABSSQLExpression fast, full;
  // Turns a raised engine error into its native code, with 0 for no error, so that the outcomes of
  // the readers can be compared as numbers.
  auto error = [](auto Parse) {
    try {
      Parse();
    } catch (const EABSException& x) {
      return x.NativeError();
    }
    return 0;
  };
  // The value read without a tree, as INSERT's VALUES rows read it: where
  // its lexer ends, -1 where it declines without moving.
  TABSVariant alone;
  auto readAlone = [&] {
    // A new lexer for each call, so a reading never starts where an earlier one stopped.
    TABSLexer l(text, nullptr, true);
    l.GetNextCommand();
    l.SetCurrentTokenNo(1);
    const bool ok = TABSSQLExpression::ReadLiteralValue(l, alone);
    // Only a refusal that left the lexer at token 1 gives -1. A refusal that moved gives the token
    // number, which the callers' comparisons then report.
    return ok || l.GetCurrentTokenNo() != 1 ? l.GetCurrentTokenNo() : -1;
  };
  // Stays false when the fast path raises, so the error is looked at first below.
  bool read = false;
  const int32_t fastError = error([&] { read = fast.ParseForLiteralValue(fastLexer); });
  const int32_t fullError = error([&] { full.ParseForValueExpression(fullLexer); });
  // When the fast path raises, the reading without a tree and the general parse must raise the
  // same code. Any other outcome is returned as a description that matches no expected string.
  if (fastError) {
    if (error(readAlone) != fastError) return "value read alone fails otherwise";
    return fastError == fullError ? "same error" : "error " + std::to_string(fastError);
  }
  // A refusal must leave the token position and the expression untouched, because the general
  // parse then starts from both. Its own error is not looked at here: DATE 'bad' is declined, and
  // reporting it is left to the parse.
  if (!read) {
    if (readAlone() != -1) return "value read where the tree declines";
    if (fastLexer.GetCurrentTokenNo() != 1 || !fast.IsEmpty()) return "declined, but moved";
    return "declined";
  }
  // The fast path may not accept a text that the general parse rejects.
  if (fullError) return "read, where the parse fails with " + std::to_string(fullError);
  // The dump shows shape and text but not data types; those are compared with the values further
  // down.
  if (Dump(fast.RootNode()) != Dump(full.RootNode()))
    return "tree " + Dump(fast.RootNode()) + " against " + Dump(full.RootNode());
  if (fastLexer.GetCurrentTokenNo() != fullLexer.GetCurrentTokenNo()) return "ends elsewhere";
  // Goes down the first children to the constant, since a signed literal can have an operator
  // above it: Trees shows -2147483648 as -(2147483648).
  auto constOf = [](const TABSExprNode* n) {
    while (n && !dynamic_cast<const TABSExprNodeConst*>(n)) n = n->Children.empty() ? nullptr : n->Children[0];
    // The loop ends on a constant or on null, and the cast holds for both.
    return static_cast<const TABSExprNodeConst*>(n);
  };
  // LiteralNo must agree between the trees; it is also the token index used for the reference
  // value below.
  const TABSExprNodeConst* k = constOf(fast.RootNode());
  if (!k || !constOf(full.RootNode()) || k->LiteralNo != constOf(full.RootNode())->LiteralNo)
    return "another literal number";
  // Compares type, then NULL, then size, then bytes. The bytes are read only when neither value is
  // NULL and the sizes agree, so memcmp stays within both. Comparing bytes also tells -0.0 from
  // 0.0, which a numeric comparison would call equal.
  auto differ = [](const TABSVariant* a, const TABSVariant* b) -> std::string {
    if (a->DataType() != b->DataType())
      return "type " + std::to_string(a->DataType()) + " against " + std::to_string(b->DataType());
    if (a->IsNull() != b->IsNull()) return "null differs";
    if (!a->IsNull() && (a->DataSize() != b->DataSize() || std::memcmp(a->pData(), b->pData(), size_t(a->DataSize()))))
      return "value " + UnicodeToUtf8(a->AsWideString()) + " against " + UnicodeToUtf8(b->AsWideString());
    return "";
  };
  // Evaluating both trees applies a sign above the constant, so the whole value is compared and
  // not just the literal.
  if (std::string d = differ(fast.GetValue(true), full.GetValue(true)); !d.empty()) return d;
  // This call also fills alone, so it has to come before the comparison that reads it.
  if (readAlone() != fullLexer.GetCurrentTokenNo()) return "value read alone ends elsewhere";
  if (std::string d = differ(&alone, full.GetValue(true)); !d.empty()) return "value read alone: " + d;
  // A text or a float read by the text conversion, as the variant reads
  // any text: the reference for the shortcuts of the literal's reading.
  if (k->LiteralNo >= 0) {
    // The text holds one command, so LiteralNo indexes the tokens of Commands[0].
    const TToken& t = fastLexer.Commands[0].Tokens[size_t(k->LiteralNo)];
    TABSVariant ref;
    // A quoted text is read as wide first and then reduced where the ANSI code page can hold it,
    // the same rule that gives 'жук' bftVarchar and '日本' bftWideVarchar above.
    if (t.TokenType == tktQuotedString && k->Value.IsStringDataType()) {
      ref.Clear(bftWideVarchar);
      ref.SetAsWideString(t.Text);
      ref.TryToReduceWideStringToAnsiString();
    } else if (t.TokenType == tktFloat) {
      ref.Clear(bftDouble);
      ref.SetAsWideString(t.Text);
    } else {
      // Other kinds have no reference conversion here: the reference is a copy of the constant, so
      // the comparison below passes for them.
      ref.Assign(k->Value, true);
    }
    if (std::string d = differ(&k->Value, &ref); !d.empty()) return "converted: " + d;
  }
  return "same";
}

// Each text in the first list must be taken by the fast path; "declined" fails it just as a
// difference does.
TEST(ABSExpressionParse, LiteralValuesReadAtOnceAsTheParseReadsThem) {
  // The list sits on the edges of the number types. 2147483647 is the first integer kept as Int64
  // and 9223372036854775807 the last that fits; 4.9e-324 is the smallest positive double, while
  // 1e-400 and 1e999 lie outside the range of a double.
  const char* same[] = {"0",
                        "7",
                        "2147483646",
                        "2147483647",
                        "2147483648",
                        "999999999999999999",
                        "1000000000000000000",
                        "9223372036854775807",
                        "-1",
                        "+1",
                        "-2147483647",
                        "-2147483648",
                        "-9223372036854775807",
                        "0.5",
                        "2.50",
                        "1.5e-3",
                        "2.5E+10",
                        "1e5",
                        "-0.0",
                        "+2.25",
                        "1.7976931348623157e308",
                        "4.9e-324",
                        "1e-400",
                        "1e999",
                        "123456789.123456789",
                        "''",
                        "'a'",
                        "'O''Hara'",
                        "''''",
                        "'a\tb'",
                        "'жук'",
                        "'日本'",
                        "'Москва, ул. Ленина'",
                        "'2020-01-02'",
                        "NULL",
                        "TRUE",
                        "FALSE",
                        "DATE '2020-01-02'",
                        "TIME '10:11:12'",
                        "TIMESTAMP '2020-01-02 10:11:12'",
                        "DATE '1899-12-30'"};
  for (const char* v : same) EXPECT_EQ(LiteralAgainstParse(U8(v)), "same") << v;
  // A text of 300 characters, far longer than the others in the list.
  const std::string longText = "'" + std::string(300, 'x') + "'";
  EXPECT_EQ(LiteralAgainstParse(U8(longText)), "same");
  // Twenty nines exceed Int64, and both ways must refuse them with the same code.
  EXPECT_EQ(LiteralAgainstParse(u"99999999999999999999"), "same error");
  // Anything more than one literal is the parse's, errors included.
  for (const char* v : {"1 + 2", "-x", "x", "'a' || 'b'", "(1)", "- 'a'", "-NULL", "NULL + 1", "1 2", "DATE 'bad'",
                        "DATE 5", "TIME '25:99:99'", "1.5 * 2", "- - 1", "CAST(1 AS INTEGER)", ":p"})
    EXPECT_EQ(LiteralAgainstParse(U8(v)), "declined") << v;
  // Generated literals of every kind.
  std::mt19937 g(20261218);
  // Gives 0 to n - 1, so n must be positive. It takes the remainder of the raw generator output,
  // as the results of the standard distributions may differ between libraries.
  auto pick = [&](int n) { return int(g() % uint32_t(n)); };
  // The quote is listed doubled, so a generated text stays closed whatever is drawn. The comma,
  // the parenthesis and the minus would be syntax outside the quotes.
  const char* chars[] = {"a", "Z", "0", " ", "''", "ж", "Ё", "€", "日", "\t", ",", ")", "-"};
  int read = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string v;
    // Minus, none and plus have one chance in three each: the first draw decides on minus, the
    // second splits the rest.
    const std::string sign = pick(3) == 0 ? "-" : pick(2) ? "" : "+";
    switch (pick(4)) {
      case 0: {
        const uint64_t n = uint64_t(g()) << 32 | g();
        // The shift of 0 to 63 bits spreads the length from one digit to twenty. A number beyond
        // Int64 is expected to end in "same error".
        v = sign + std::to_string(n >> pick(64));
        break;
      }
      case 1:
        v = sign + std::to_string(g() % 100000) + "." + std::to_string(g() % 1000000);
        // Half of these numbers get an exponent of 0 to 329, with or without a minus, which
        // reaches past both ends of a double's range.
        if (pick(2)) v += "e" + std::string(pick(2) ? "-" : "") + std::to_string(pick(330));
        break;
      case 2:
        v = "'";
        // Draws 0 to 39 pieces, so the empty text comes up too.
        for (int k = pick(40); k > 0; --k) v += chars[pick(int(std::size(chars)))];
        v += "'";
        break;
      default: {
        const char* forms[] = {"DATE '%04d-%02d-%02d'", "TIME '%02d:%02d:%02d'"};
        char b[40];
        // Both forms take the same three numbers. Days end at 28, so each date exists in its
        // month; as a time the first number runs up to 2999, and an hour such as 2571 is there to
        // be declined.
        std::snprintf(b, sizeof b, forms[pick(2)], 1 + pick(2999), 1 + pick(12), 1 + pick(28));
        v = b;
      }
    }
    const std::string r = LiteralAgainstParse(U8(v));
    // These three answers mean agreement. Any other string names the first difference found.
    EXPECT_TRUE(r == "same" || r == "same error" || r == "declined") << v << ": " << r;
    read += r == "same";
  }
  // Without this floor the test would pass even if the fast path declined all 2000 texts.
  EXPECT_GT(read, 1500);
}

// The whole message is compared, so the position and the native code are pinned along with the
// words. When an operand is missing at the end of the text, the position is that of the operator
// before it: a = 1 AND points at column 7. A filter is one command, so text after a semicolon is
// an error, not a second condition.
TEST(ABSExpressionParse, Errors) {
  struct Case {
    const char16_t* text;
    const char* message;
  } cases[] = {
      {u"", "Blank SQL command - Native error: 30119"},
      {u"-- nothing", "Blank SQL command - Native error: 30119"},
      {u"a = 1 AND", "Boolean expression expected, but 'AND' found at line 1, column 7 - Native error: 30069"},
      {u"a = 1 OR )", "Unexpected symbol ')' found at line 1, column 10 - Native error: 30060"},
      {u"a = 1 OR", "Boolean expression expected, but 'OR' found at line 1, column 7 - Native error: 30070"},
      {u"FOO(a) = 1", "Boolean expression expected, but 'FOO' found at line 1, column 1 - Native error: 30066"},
      {u"x IS MAYBE",
       "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6 - "
       "Native error: 30067"},
      {u"a LIKE 'x' ESCAPE 'ab'",
       "Invalid escape character length (should be a single character) at line 1, column 19 - Native error: 20294"},
      {u"d = DATE 5",
       "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 10 - Native error: 20283"},
      {u"d = DATE '2024-1'",
       "Token 'YYYY-MM-DD' expected, but '2024-1' found at line 1, column 10 - Native error: 20284"},
      {u"d = TIME 'x'", "Token 'HH:MM:SS' expected, but 'x' found at line 1, column 10 - Native error: 20286"},
      {u"a = 1 b = 2", "End of SQL command expected, but 'b' found at line 1, column 7 - Native error: 30540"},
      {u"a = 1; b = 2", "End of SQL command expected, but 'b' found at line 1, column 8 - Native error: 30540"},
      {u"a = :p", "Value for parameter 'p' not found - Native error: 30358"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.text), c.message) << UnicodeToUtf8(c.text);
}

TEST(ABSExpressionParse, HostileTextsEndInErrors) {
  // 5000 levels, as a condition here and as a value below, must end in error 30541 before the
  // recursion uses up the stack.
  const std::u16string deep = std::u16string(5000, u'(') + u"a = 1" + std::u16string(5000, u')');
  EXPECT_NE(Error(deep).find("Native error: 30541"), std::string::npos);
  const std::u16string deepValue = u"a = " + std::u16string(5000, u'(') + u"1" + std::u16string(5000, u')');
  EXPECT_NE(Error(deepValue).find("Native error: 30541"), std::string::npos);
  // Nesting within the limit parses, also where alternatives must be retried.
  const std::u16string nested = u"a = " + std::u16string(100, u'(') + u"'x' || b" + std::u16string(100, u')');
  EXPECT_EQ(Error(nested), "no error");
  // Length is not depth: a thousand OR terms on one level must pass, so the nesting limit may not
  // count the terms of a chain.
  std::u16string chain = u"a = 1";
  for (int i = 0; i < 1000; ++i) chain += u" OR a = 1 AND (b + 1 - 2 * c) || 'x' LIKE 'y%'";
  EXPECT_EQ(Error(chain), "no error");
  // Unfinished or misplaced syntax must raise an engine error. Only the fact of an error is
  // checked, not its code.
  for (const char16_t* junk : {u"(", u")", u"'", u"NOT", u"= =", u"a IN (", u"a IN (1,", u"a BETWEEN 1", u"a LIKE",
                               u"a IS", u"a IS NOT", u".", u"a..b = 1", u"DATE", u"1 = 1 ESCAPE"})
    EXPECT_NE(Error(junk), "no error") << UnicodeToUtf8(junk);
}

// Random texts from the grammar's own tokens, the query forms among them
// (aggregates, parameters, ROWNUM, quantifiers, qualified names), through
// the fuzz entry point: each form parses or raises an engine error, and
// whatever parses answers a query's questions or raises one; nothing else.
TEST(ABSExpressionParse, RandomTokenTextsNeverCrash) {
  // Single tokens, with some whole forms such as COUNT(*) so that valid aggregates turn up more
  // often. The fuzz entry binds no parameter named q, so :q brings in the missing-parameter case.
  static const char16_t* const tokens[] = {
      u"(",        u")",        u",",       u".",       u"a",        u"t",        u"b",
      u"1",        u"2.5",      u"'x'",     u"'%'",     u"''",       u"=",        u"<>",
      u"<",        u">=",       u"+",       u"-",       u"*",        u"/",        u"||",
      u"AND",      u"OR",       u"NOT",     u"IS",      u"NULL",     u"TRUE",     u"LIKE",
      u"ESCAPE",   u"IN",       u"BETWEEN", u"CASE",    u"WHEN",     u"THEN",     u"ELSE",
      u"END",      u"CAST",     u"AS",      u"INTEGER", u"COALESCE", u"UPPER",    u"SUBSTRING",
      u"FROM",     u"FOR",      u"ROUND",   u"EXTRACT", u"YEAR",     u"DATE",     u"'2024-01-01'",
      u"TODATE",   u"TOSTRING", u"SYSDATE", u"POS",     u"LENGTH",   u"EXISTS",   u"SELECT",
      u"[b]",      u";",        u"COUNT",   u"SUM",     u"AVG",      u"MIN",      u"MAX",
      u"DISTINCT", u"ALL",      u"ANY",     u"ROWNUM",  u"ABS",      u":p",       u":s",
      u":q",       u"?",        u"IF",      u"NULLIF",  u"t.a",      u"COUNT(*)", u"SUM(a)"};
  std::mt19937 g(12345);
  // Both bounds are inclusive, hence the size less one; a text has 1 to 14 tokens.
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), len(1, 14);
  int parsed = 0;
  // QD4_FUZZ_ROUNDS sets the number of rounds for longer runs. A value that is no number reads as
  // 0: no text is tried, and the check of parsed after the loop fails.
  const int rounds = std::getenv("QD4_FUZZ_ROUNDS") ? std::atoi(std::getenv("QD4_FUZZ_ROUNDS")) : 3000;
  for (int n = 0; n < rounds; ++n) {
    std::u16string text;
    // The space after each token keeps neighbours apart, so < followed by = stays two tokens.
    for (size_t i = len(g); i > 0; --i) text += std::u16string(tokens[pick(g)]) + u" ";
    // The entry point swallows the errors it expects, so whatever reaches this line is a fault,
    // and the text that caused it is printed.
    ASSERT_NO_THROW(parsed += FuzzSQLExpression(text)) << UnicodeToUtf8(text);
  }
  // Shows that some texts got beyond the parser, so evaluation was tried as well.
  EXPECT_GT(parsed, 0);
  // The query forms themselves parse as values.
  for (const char16_t* text : {u"COUNT(*)", u"SUM(DISTINCT a) + 1", u"AVG(t.a) * :p", u"ROWNUM", u"ABS(-a)",
                               u"MAX(b) || :s", u"CASE WHEN a > :p THEN 1 END"}) {
    // No parameters are given, yet :p and :s must parse: only the form is checked, and nothing is
    // evaluated.
    TABSLexer l(text, nullptr, true);
    l.GetNextCommand();
    TABSSQLExpression e;
    e.ParseForValueExpression(l);
    EXPECT_FALSE(e.IsEmpty()) << UnicodeToUtf8(text);
  }
  // Bytes that are no UTF-8 are texts too.
  const uint8_t junk[] = {0xff, 0xfe, '(', 0xc3, ')', '=', 0x80};
  // The size is passed because the bytes have no terminator.
  EXPECT_NO_THROW(FuzzSQLExpression(junk, sizeof junk));
}

// Pins the engine's own NULL rules, which differ from standard SQL in places. 3 IN (1, NULL) is
// False rather than unknown, NULL LIKE '%' is True, and 1 = NULL is False, so its NOT is True.
// Case differs by operator too: IN matches 'abc' with 'ABC', while = and LIKE do not.
TEST(ABSExpressionEval, NullLogicOverConstants) {
  struct Case {
    const char16_t* text;
    const char* value;
  } cases[] = {
      {u"NULL AND FALSE", "False"},
      {u"NULL AND TRUE", "NULL"},
      {u"NULL OR TRUE", "True"},
      {u"NULL OR FALSE", "NULL"},
      {u"NOT NULL", "NULL"},
      {u"3 IN (1, NULL)", "False"},
      {u"NULL IN (1, 2)", "NULL"},
      {u"'abc' IN ('ABC')", "True"},
      {u"'abc' = 'ABC'", "False"},
      {u"NULL LIKE '%'", "True"},
      {u"'x' LIKE NULL", "NULL"},
      {u"'abc' LIKE 'A_C'", "False"},
      {u"'abc' LIKE 'a_c'", "True"},
      {u"'a%c' LIKE 'a!%c' ESCAPE '!'", "True"},
      {u"'abc' LIKE 'a!%c' ESCAPE '!'", "False"},
      {u"5 BETWEEN 1 AND 5", "True"},
      {u"5 NOT BETWEEN 1 AND 4", "True"},
      {u"NULL BETWEEN 1 AND 5", "NULL"},
      {u"NOT (1 = NULL)", "True"},
      {u"1 <> NULL", "False"},
      {u"2 + 3 * 4 = 14", "True"},
      {u"(2 + 3) * 4 = 20", "True"},
      {u"7.0 / 2 = 3.5", "True"},
      {u"7 / 2 = 3", "True"},
      {u"'ab' || 'cd' = 'abcd'", "True"},
      {u"1 < 2 AND 2 >= 2 AND 3 <= 3 AND 4 <> 5", "True"},
      {u"LENGTH('abc') = 3", "True"},
      {u"UPPER('ab') = 'AB' AND LOWER('AB') = 'ab' AND TRIM('  a ') = 'a'", "True"},
      {u"DATE '2024-02-29' < DATE '2024-03-01'", "True"},
  };
  for (const Case& c : cases) EXPECT_EQ(Truth(c.text), c.value) << UnicodeToUtf8(c.text);
  TABSSQLExpression e;
  ParseBoolean(e, u"NULL AND TRUE");
  EXPECT_FALSE(e.GetResult());  // a NULL condition counts as False
  TABSSQLExpression empty;
  // An expression without a tree gives a null pointer here, while GetResult raises 30110. Whoever
  // calls GetValue has to check the pointer.
  EXPECT_EQ(empty.GetValue(false), nullptr);
  try {
    empty.GetResult();
    ADD_FAILURE();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.NativeError(), 30110);
  }
}

// A value expression over constants, as text ("NULL" for NULL); errors as
// their native code.
std::string ValueOf(const UnicodeString& text) {
  // Parsing and evaluating share one try, so an error code in the tables may come from either
  // step.
  TABSSQLExpression e;
  try {
    TABSLexer l(text, nullptr, true);
    l.GetNextCommand();
    e.ParseForValueExpression(l);
    // A parse that leaves no tree gets a word of its own, since GetValue would return null.
    if (!e.RootNode()) return "nothing";
    TABSVariant* v = e.GetValue(true);
    if (v->IsNull()) return "NULL";
    // BLOB bytes are taken with their length, as they need not end in a zero.
    if (v->IsBlobDataType()) return std::string(reinterpret_cast<const char*>(v->pData()), size_t(v->DataSize()));
    return UnicodeToUtf8(v->AsWideString());
  } catch (const EABSException& x) {
    return "error " + std::to_string(x.NativeError());
  }
}

// ROUND takes a half to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; RNDUP goes up instead,
// so 2.341 becomes 2.35. Rounded fractions are multiplied by 1000 to give whole numbers, which
// print without a decimal separator. Some lenient forms are pinned as well: COALESCE('a' 'b') does
// without its comma and CAST(NULL, INTEGER) without AS.
TEST(ABSExpressionEval, ScalarFunctions) {
  struct Case {
    const char16_t* text;
    const char* value;
  } cases[] = {
      {u"LENGTH('abc')", "3"},
      {u"POS('b', 'abc')", "2"},
      {u"POSITION('x' IN 'abc')", "0"},
      {u"POS('', 'abc')", "0"},
      {u"SUBSTRING('abcdef', 0, 3)", "abc"},
      {u"SUBSTRING('abcdef' FROM 4)", "def"},
      {u"SUBSTRING('abc', 5, 1)", "NULL"},  // the empty text is a NULL text
      {u"SUBSTRING('abc', 2, 10)", "bc"},
      {u"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
      {u"UPPER('abc') || LOWER('DEF')", "ABCdef"},
      {u"TRIM('\t a \n')", "a"},
      {u"LTRIM('  a ') || '|' || RTRIM('  a ')", "a |  a"},
      {u"ROUND(2.5)", "2"},
      {u"ROUND(3.5)", "4"},
      {u"ROUND(2.345, 2) * 1000", "2340"},
      {u"ROUND(2.341, 2, RNDUP) * 1000", "2350"},
      {u"ROUND(1234.5678, -2)", "1200"},
      {u"ROUND(1234.5678, -2147483648)", "0"},  // at once, not after 2^31 steps
      {u"ROUND(0, 2147483647)", "0"},
      {u"CEIL(1.2) + FLOOR(1.8) + SIGN(-3)", "2"},
      {u"POWER(2, 10)", "1024"},
      {u"SQRT(16) + SQR(3) + ABS(-2)", "15"},
      {u"RAND(1)", "0"},
      {u"CEIL(NULL)", "NULL"},
      {u"ROUND(NULL, 2)", "NULL"},
      {u"5 + NULL", "NULL"},
      {u"NULL + 5", "NULL"},
      {u"5 * NULL", "NULL"},
      {u"'a' + NULL", "a"},
      {u"ABS(-2.5) * 2", "5"},
      {u"EXTRACT(YEAR FROM DATE '2024-02-29') + EXTRACT(DAY FROM DATE '2024-02-29')", "2053"},
      {u"EXTRACT(MINUTE FROM TIME '10:42:00')", "42"},
      {u"TOSTRING(DATE '2024-02-29', 'YYYY/MM/DD')", "2024/02/29"},
      {u"EXTRACT(MONTH FROM (TODATE('2020-07-01', 'YYYY-MM-DD')))", "7"},
      {u"EXTRACT(YEAR FROM CURRENT_DATE)", "error 20281"},
      {u"LENGTH 'a'", "error 30083"},
      {u"LENGTH()", "error 30085"},
      {u"POS('a' 'b')", "error 30080"},
      {u"UPPER(=)", "error 30092"},
      {u"SQRT(4", "error 30059"},
      {u"SQRT(4 5)", "error 20263"},
      {u"POWER(2 3)", "error 20267"},
      {u"ROUND(2, 1, 5)", "error 30505"},
      {u"EXTRACT(WEEK FROM DATE '2024-01-01')", "error 20278"},
      {u"EXTRACT(ORDER FROM DATE '2024-01-01')", "error 20279"},
      {u"SUBSTRING('a' 1)", "error 30100"},
      {u"SUBSTRING('a', 1 2)", "error 30103"},
      {u"TOSTRING(1, DD)", "error 30096"},
      {u"TODATE('1', 'DD'", "error 30059"},
      {u"CAST('abcdef' AS VARCHAR(3))", "abc"},
      {u"CAST(12 AS VARCHAR) || 'x'", "12x"},
      {u"CAST('12' AS INTEGER) + 1", "13"},
      {u"CAST(NULL, INTEGER)", "NULL"},
      {u"CAST(1 AS BLOB)", "error 30077"},
      {u"CAST(1 AS NOSUCHTYPE)", "error 30077"},
      {u"CAST(1 AS INTEGER", "error 30059"},
      {u"CAST(1 AS INTEGER 5)", "error 30076"},
      {u"CASE NULL WHEN NULL THEN 1 END", "1"},
      {u"CASE 'a' WHEN 'A' THEN 1 END", "1"},
      {u"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", "two"},
      {u"CASE 3 WHEN 1 THEN 'one' ELSE 'many' END", "many"},
      {u"CASE 3 WHEN 1 THEN 'one' END", "NULL"},
      {u"CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' END", "b"},
      {u"CASE WHEN NULL IN (1, 2) THEN 1 END", "NULL"},  // an unknown condition is no match
      {u"CASE WHEN NULL IN (1, 2) THEN 1 WHEN 1 = 1 THEN 2 END", "2"},
      {u"CASE WHEN NULL IN (1, 2) THEN 1 ELSE 3 END", "3"},
      {u"CASE 1 THEN 2 END", "error 30468"},
      {u"CASE 1 WHEN 1 THEN 2", "error 30472"},
      {u"CASE WHEN THEN 2 END", "error 30474"},
      {u"CASE WHEN 1 = 1 THEN 2 ELSE END", "error 30477"},
      {u"COALESCE(NULL, NULL)", "NULL"},
      {u"COALESCE(NULL, 'b', 'c')", "b"},
      {u"COALESCE('a' 'b')", "a"},
      {u"COALESCE()", "error 20276"},
      {u"COALESCE 1", "error 20275"},
      {u"COALESCE('a',", "error 30059"},
      {u"MIMETOBIN('YWJj')", "abc"},
      {u"MIMETOBIN(1)", "error 30480"},
      {u"MIMETOBIN 'YWJj'", "error 30479"},
      {u"ROWNUM + ROWNUM", "2"},  // each node counts its own evaluations
  };
  for (const Case& c : cases) EXPECT_EQ(ValueOf(c.text), c.value) << UnicodeToUtf8(c.text);
  TABSSQLExpression e;
  // The parentheses matter: EXTRACT(YEAR FROM CURRENT_DATE) without them is error 20281 in the
  // table above. The clock gives no constant answer, so the condition only sets lower bounds.
  ParseBoolean(e, u"EXTRACT(YEAR FROM (CURRENT_DATE)) > 2000 AND SYSDATE >= CURRENT_DATE");
  EXPECT_TRUE(e.GetResult());
  TABSSQLExpression cast;
  ASSERT_TRUE(cast.ParseForDefaultValueExpression(u"CAST(12345 AS CHAR)"));
  // A CHAR cast without a length does not take its size from the value, which has five digits
  // here.
  EXPECT_EQ(cast.GetDataSize(), 11);
  TABSSQLExpression t;
  ParseBoolean(t, u"TODATE('12:30', 'HH:NN') IS NOT NULL");
  // The cast relies on the tree's shape: the IS NOT NULL node has the TODATE node as its first
  // child. A format with only hours and minutes must give a time, not a timestamp.
  EXPECT_EQ(static_cast<TABSExprNodeDateFunction*>(t.RootNode()->Children[0])->GetDataValue()->DataType(), bftTime);
}

// A set of rows for the quantified comparisons: what a subquery's result
// answers, through the same rule.
struct TRowsNode : TABSExprNode {
  // Stands for the single column of a subquery; an empty vector is a subquery without rows.
  std::vector<int32_t> Rows;
  explicit TRowsNode(std::vector<int32_t> r) : TABSExprNode(doUNDEFINED, true, false), Rows(std::move(r)) {}
  // The copy carries the rows along and belongs to the caller.
  TABSExprNode* Clone() const override { return new TRowsNode(Rows); }
  TABSVariant* GetDataValue() override { return &Value; }
  bool QuantifiedCompare(TABSDataOperator Op, TABSQuantifier Q, const TABSVariant& V) override {
    // The callback says whether some row satisfies the operator it is given, with the row on the
    // left and V on the right. That is why the operator arrives mirrored: 5 > ANY (1, 7) can be
    // asked as row < 5, which the row 1 satisfies. The first hit ends the search.
    return QuantifiedCompareRows(Op, Q, int64_t(Rows.size()), [&](TABSDataOperator mirrored) {
      for (int32_t r : Rows) {
        TABSVariant row;
        row.SetAsInteger(r);
        auto c = std::make_unique<TABSExprNodeConst>();
        c->Value.Assign(row, true);
        auto k = std::make_unique<TABSExprNodeConst>();
        k->Value.Assign(V, true);
        // The comparison takes over both constants, so they are built anew for each row.
        TABSExprNodeComparison cmp(mirrored, c.release(), k.release(), false, false, false);
        if (cmp.GetDataValue()->AsBoolean()) return true;
      }
      return false;
    });
  }
};

// The left operand is 5 throughout. 5 > ALL (1, 7) fails on the 7, while 5 > ANY (1, 7) holds
// because of the 1. Without rows ALL is True and ANY is False, whatever the operator.
TEST(ABSExpressionEval, QuantifiedComparisons) {
  struct Case {
    TABSDataOperator Op;
    TABSQuantifier Q;
    std::vector<int32_t> Rows;
    bool Result;
  } cases[] = {
      {doGT, qALL, {}, true},  // no row violates it
      {doGT, qANY, {}, false},     {doEQ, qALL, {}, true},     {doGT, qALL, {1, 2}, true},
      {doGT, qALL, {1, 7}, false}, {doGT, qANY, {1, 7}, true}, {doLE, qANY, {1, 2}, false},
      {doEQ, qANY, {6, 5}, true},  {doNE, qALL, {5}, false},   {doNE, qALL, {4, 6}, true},
  };
  for (const Case& c : cases) {
    auto five = std::make_unique<TABSExprNodeConst>();
    five->Value.SetAsInteger(5);
    TABSExprNodeComparison cmp(c.Op, five.release(), new TRowsNode(c.Rows), true, false, false);
    // The constructor takes no quantifier, so it has to be set before the value is asked for.
    cmp.FQuantifier = c.Q;
    EXPECT_EQ(cmp.GetDataValue()->AsBoolean(), c.Result)
        << UnicodeToUtf8(GetOperatorName(c.Op)) << (c.Q == qALL ? " ALL " : " ANY ") << c.Rows.size();
  }
  // A node that stands for no rows cannot be quantified.
  auto five = std::make_unique<TABSExprNodeConst>();
  five->Value.SetAsInteger(5);
  auto plain = std::make_unique<TABSExprNodeConst>();
  TABSExprNodeComparison cmp(doGT, five.release(), plain.release(), true, false, false);
  cmp.FQuantifier = qALL;
  // The constant is accepted when the node is built and the quantifier set; only evaluation
  // raises.
  EXPECT_THROW(cmp.GetDataValue(), EABSException);
}

// This entry answers bad text with false instead of an exception: an unclosed quote, a second
// value, a second command and an unknown function all end that way.
TEST(ABSExpressionParse, DefaultValues) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char* value;
  } cases[] = {
      {u"1 + 2", true, "3"}, {u"'a' || 'b'", true, "ab"}, {u"1 2", false, ""},    {u"", false, ""},
      {u"'abc", false, ""},  {u"1; 2", false, ""},        {u"FOO(1)", false, ""}, {u":p", true, ""},
  };
  for (const Case& c : cases) {
    TABSSQLExpression e;
    EXPECT_EQ(e.ParseForDefaultValueExpression(c.text), c.ok) << UnicodeToUtf8(c.text);
    // :p parses but has no value bound, so its empty expected text means that it is not evaluated.
    if (c.ok && *c.value) {
      EXPECT_EQ(UnicodeToUtf8(e.GetValue(true)->AsWideString()), c.value);
    }
  }
  TABSSQLExpression field;
  ASSERT_TRUE(field.ParseForDefaultValueExpression(u"t.[x]"));
  // A field is accepted by the parser here, so a caller that wants a constant default has to ask
  // IsFieldsExpression itself.
  EXPECT_TRUE(field.IsFieldsExpression());
  UnicodeString table, name;
  field.GetFieldInfo(table, name);
  EXPECT_EQ(table, u"t");
  EXPECT_EQ(name, u"x");
  TABSSQLExpression sum;
  ASSERT_TRUE(sum.ParseForDefaultValueExpression(u"x + 1"));
  EXPECT_TRUE(sum.IsFieldsExpression());
  // x + 1 counts as a fields expression, yet GetFieldInfo can name only a lone field and raises
  // for it.
  EXPECT_THROW(sum.GetFieldInfo(table, name), EABSException);
}

// Conditions over the fields n INTEGER, s VARCHAR(4), w WIDE VARCHAR(3) of
// one record buffer.
struct TRecord : ::testing::Test {
  TTestCursor Cursor;
  uint8_t* Buf = nullptr;
  // The fields are defined before the buffer is allocated, since the record layout depends on
  // them. InternalInitRecord leaves the fields NULL, and making Buf the current buffer is what
  // lets a bound expression read the row.
  void SetUp() override {
    Cursor.Define();
    Buf = Cursor.AllocateRecordBuffer();
    Cursor.InternalInitRecord(Buf, true);
    Cursor.FCurrentRecordBuffer = Buf;
  }
  void TearDown() override {
    // The cursor lets go of the buffer before it is freed, so it is not left pointing at released
    // memory when it is destroyed.
    Cursor.FCurrentRecordBuffer = nullptr;
    EngineMemoryManager().FreeAndNillMem(Buf);
  }
  // Writes n and s by field number; a null pointer stores NULL. The field w is not touched.
  void Set(int32_t* n, const char* s) {
    Cursor.SetFieldData(0, n, Buf);
    Cursor.SetFieldData(1, s, Buf);
  }
  // Parses anew on each call, binds the fields to the cursor and evaluates against the row now in
  // the buffer.
  bool Filter(const UnicodeString& text, bool ci = false, bool partial = false) {
    TABSSQLExpression e;
    e.ParseForFilter(&Cursor, text, ci, partial);
    return e.GetResult();
  }
};

// A comparison of a NULL field with a number is False, not unknown, which is why NOT (n = 5) holds
// on an empty row. A text constant instead orders NULL lowest, so s < 'B' is True where n < 5 is
// False. Against the NULL constant, = works as a NULL test.
TEST_F(TRecord, FieldsWithAndWithoutNulls) {
  int32_t five = 5;
  struct Case {
    int32_t* n;
    const char* s;
    const char16_t* filter;
    bool result;
  } cases[] = {
      {&five, "Abc", u"n = 5 AND s = 'Abc'", true},
      {&five, "Abc", u"n > 4 AND n < 6 AND n <> 7", true},
      {&five, "Abc", u"s LIKE 'A%'", true},
      {&five, "Abc", u"s LIKE 'a%'", false},
      {&five, "Abc", u"n + 1 = 6 AND s || 'd' = 'Abcd'", true},
      {&five, "Abc", u"n IN (1, 5) AND s NOT IN ('x')", true},
      {nullptr, nullptr, u"n > 5", false},
      {nullptr, nullptr, u"n < 5", false},
      {nullptr, nullptr, u"NOT (n = 5)", true},
      {nullptr, nullptr, u"s < 'B'", true},  // NULL orders lowest against a text constant
      {nullptr, nullptr, u"n IS NULL AND s = ''", true},
      {nullptr, nullptr, u"n = NULL", true},
      {&five, nullptr, u"n = NULL", false},
      {nullptr, nullptr, u"s IS NOT TRUE", false},  // NOT NULL is NULL
      {nullptr, nullptr, u"n + 1 IS NULL AND 5 * n IS NULL", true},
  };
  for (const Case& c : cases) {
    // Clears the values of the case before, so a row depends on its own case only.
    Cursor.InternalInitRecord(Buf, true);
    Set(c.n, c.s);
    EXPECT_EQ(Filter(c.filter), c.result) << UnicodeToUtf8(c.filter);
  }
  Set(&five, "Abc");
  // The case option lets 'ABC' match Abc. The star is a wildcard only under the partial-key
  // option; without it 'Ab*' is compared as plain text.
  EXPECT_TRUE(Filter(u"s = 'ABC'", true));
  EXPECT_TRUE(Filter(u"s = 'Ab*'", false, true));
  EXPECT_FALSE(Filter(u"s = 'Ab*'"));
  // A field read takes the buffer bound last.
  uint8_t* other = Cursor.AllocateRecordBuffer();
  Cursor.InternalInitRecord(other, true);
  int32_t six = 6;
  Cursor.SetFieldData(0, &six, other);
  TABSSQLExpression e;
  e.ParseForFilter(&Cursor, u"n = 6", false, false);
  // The parse bound e to the cursor, whose current row still has n = 5. After the next line the
  // same tree reads the other buffer, where n is 6. That buffer must live until the last
  // evaluation, so it is freed at the end.
  EXPECT_FALSE(e.GetResult());
  e.AssignCursorBuffer(other, false);
  EXPECT_TRUE(e.GetResult());
  EngineMemoryManager().FreeAndNillMem(other);
}

TEST_F(TRecord, UnknownFieldsAndTypes) {
  try {
    // With a cursor the name is looked up among its fields, unlike in the Error helper, where any
    // name parses.
    Filter(u"nope = 1");
    ADD_FAILURE();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.NativeError(), 30115);
    EXPECT_EQ(x.Message(), u"Field 'nope' not found - Native error: 30115");
  }
  // A function of a NULL column is NULL, of its result type.
  for (const char16_t* f : {u"CEIL(n) IS NULL", u"SQRT(n) IS NULL", u"ROUND(n) IS NULL", u"ROUND(n, 2) IS NULL",
                            u"POWER(n, 2) IS NULL", u"POWER(2, n) IS NULL", u"ABS(n) IS NULL", u"SQR(n) IS NULL",
                            u"SIGN(n) IS NULL", u"LOG(n) IS NULL", u"RAND(n) IS NULL"})
    EXPECT_TRUE(Filter(f)) << UnicodeToUtf8(f);
  int32_t five = 5;
  Set(&five, "x");
  try {
    // n holds 5 here, so the error is about the operand's type and not about a NULL.
    Filter(u"n LIKE 5");
    ADD_FAILURE();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.NativeError(), 30120);
  }
}

// Runs each aggregate the way a grouped query does: bind the cursor, Init, one Accumulate per row,
// then read the value. Over no rows, or only NULLs, SUM is NULL, while COUNT(n) over no rows is 0.
// MIN(s) and MAX(s) both give abc for abc and ABC: the two rank as equal without regard to case,
// and the first one seen is kept.
TEST_F(TRecord, AggregatesOverRows) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<int32_t*, const char*>> rows;
    const char* value;
  };
  // Twice the largest Int32 is 4294967294, so SUM must add in a wider type than its column's.
  int32_t one = 1, two = 2, big = 2147483647;
  const Case cases[] = {
      {u"SUM(n)", {}, "NULL"},
      {u"SUM(n)", {{nullptr, "a"}, {nullptr, "b"}}, "NULL"},
      {u"SUM(n)", {{&big, "a"}, {&big, "b"}}, "4294967294"},
      {u"COUNT(n)", {}, "0"},
      {u"COUNT(n)", {{&one, "a"}, {nullptr, "b"}}, "1"},
      {u"COUNT(*)", {{&one, "a"}, {nullptr, "b"}}, "2"},
      {u"AVG(n)", {{&one, "a"}, {&two, "b"}}, "1,5"},  // the process decimal separator
      {u"MIN(s)", {{&one, "abc"}, {&one, "ABC"}}, "abc"},
      {u"MAX(s)", {{&one, "abc"}, {&one, "ABC"}}, "abc"},
      {u"MAX(n) + MIN(n)", {{&one, "a"}, {&two, "b"}, {nullptr, "c"}}, "3"},
      {u"SUM(n)", {{&one, "a"}, {&one, "b"}, {&two, "c"}}, "4"},
      {u"SUM(DISTINCT n)", {{&one, "a"}, {&one, "b"}, {&two, "c"}, {nullptr, "d"}}, "3"},
      {u"COUNT(DISTINCT n)", {{&one, "a"}, {&one, "b"}, {&two, "c"}, {nullptr, "d"}}, "2"},
      {u"AVG(DISTINCT n)", {{&one, "a"}, {&one, "b"}, {&two, "c"}}, "1,5"},
      {u"COUNT(DISTINCT s)", {{&one, "a"}, {&one, "A"}, {&two, "a"}}, "2"},  // case counts, as in DISTINCT rows
      {u"COUNT(DISTINCT n) + COUNT(n)", {{&one, "a"}, {&one, "b"}}, "3"},
  };
  for (const Case& c : cases) {
    TABSSQLExpression e;
    TABSLexer l(c.text, nullptr, true);
    l.GetNextCommand();
    e.ParseForValueExpression(l);
    // Must come before Init and Accumulate, since the field nodes read their values through the
    // cursor.
    e.AssignCursor(&Cursor, nullptr, nullptr);
    ASSERT_TRUE(e.IsAggregated()) << UnicodeToUtf8(c.text);
    e.Init();
    for (const auto& r : c.rows) {
      // Accumulate reads the buffer at the moment of the call, so the row has to be complete
      // before it.
      Cursor.InternalInitRecord(Buf, true);
      Set(r.first, r.second);
      e.Accumulate();
    }
    TABSVariant* v = e.GetValue(true);
    EXPECT_EQ(v->IsNull() ? "NULL" : UnicodeToUtf8(v->AsWideString()), c.value) << UnicodeToUtf8(c.text);
    // A second group starts from nothing: values seen in the first count again.
    e.Init();
    for (const auto& r : c.rows) {
      Cursor.InternalInitRecord(Buf, true);
      Set(r.first, r.second);
      e.Accumulate();
    }
    v = e.GetValue(true);
    EXPECT_EQ(v->IsNull() ? "NULL" : UnicodeToUtf8(v->AsWideString()), c.value) << UnicodeToUtf8(c.text);
  }
  TABSSQLExpression sum;
  TABSLexer l(u"SUM(s)", nullptr, true);
  l.GetNextCommand();
  sum.ParseForValueExpression(l);
  sum.AssignCursor(&Cursor, nullptr, nullptr);
  Set(&one, "x");
  sum.Init();
  try {
    // The column type is checked only when a row is added: parsing, binding and Init stand outside
    // or before the failing call and must not raise.
    sum.Accumulate();
    ADD_FAILURE();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.Message(), u"Not numeric argument in numeric operator 'SUM' - Native error: 30132");
  }
  TABSSQLExpression count;
  ASSERT_TRUE(count.ParseForDefaultValueExpression(u"COUNT(*)"));
  EXPECT_TRUE(count.IsAggregatedCountAll());
  // COUNT(*) alone can be given its result directly when the number of rows is known, without an
  // Accumulate for each row.
  count.SetCountAll(12);
  EXPECT_EQ(count.GetValue(true)->AsInteger(), 12);
  EXPECT_EQ(ValueOf(u"COUNT(*"), "error 30059");
  EXPECT_EQ(ValueOf(u"COUNT(* 1)"), "error 30073");
}

TEST_F(TRecord, LocateAndMatchConditions) {
  int32_t five = 5;
  Set(&five, "Abc");
  // Builds a condition from a list of field names and their key values, and tests it on the
  // current row without moving the cursor.
  auto locate = [&](const UnicodeString& names, const Variant& values, bool ci, bool partial) {
    TABSSQLExpression e;
    e.ParseForLocate(&Cursor, names, values, ci, partial);
    return e.GetResult();
  };
  // Values pair with names by position, 5 with n and abc with s. The row holds Abc, so the pair
  // matches only when case is ignored.
  Variant both = VarArrayOf({Variant(5), Variant(UnicodeString(u"abc"))});
  EXPECT_FALSE(locate(u"n;s", both, false, false));
  // Spaces around the separator do not become part of the names.
  EXPECT_TRUE(locate(u"n ; s", both, true, false));
  // The partial option lets ab match the start of Abc; without it, in the next line, the whole
  // text has to match.
  EXPECT_TRUE(locate(u"s", Variant(UnicodeString(u"ab")), true, true));
  EXPECT_FALSE(locate(u"s", Variant(UnicodeString(u"ab")), true, false));
  try {
    // A single value counts as one key, so two names against it raise an error instead of leaving
    // s unchecked.
    locate(u"n;s", Variant(5), false, false);
    ADD_FAILURE();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.Message(), u"Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
  }
  TABSVariant v;
  v.SetAsInteger(4);
  TABSSQLExpression m;
  // The field stands on the left of the operator: the condition is n > 4, which holds for 5.
  m.ParseForIsAnyRecordMatchCondition(&Cursor, u"n", doGT, v);
  EXPECT_TRUE(m.GetResult());
}

}  // namespace
}  // namespace qd4
