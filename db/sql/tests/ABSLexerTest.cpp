/*
 * Pins down how SQL text becomes commands and tokens: token types and texts, positions, error
 * codes with their messages, parameter substitution, cursor movement and the dump. Helpers flatten
 * a lexer's output, or the exception it raises, into plain values, so many cases are just rows of
 * script and expected result. Constructing the whole-script lexer already does the scanning, which
 * is why several tests read Commands directly without moving the cursor. The last test takes that
 * lexer as the reference for the mode that scans one command at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/core/ABSException.h"
#include "db/sql/ABSLexer.h"
#include "platform/rtl/UString.h"

namespace qd4 {
namespace {

// "type:text" of every token of every command, commands separated by " | ".
std::string Tokens(const UnicodeString& sql, const TABSSQLParams* params = nullptr, bool noParams = false) {
  TABSLexer l(sql, params, noParams);
  std::string s;
  for (int32_t c = 0; c < l.NumCommands(); ++c) {
    // The separator goes in front of later commands only, so a script without commands yields an
    // empty string, as the comment-only case expects.
    if (c) s += " | ";
    bool first = true;
    for (const TToken& t : l.Commands[size_t(c)].Tokens) {
      if (!first) s += " ";
      first = false;
      // Cutting three characters drops the "tkt" prefix: tktQuotedString prints as QuotedString.
      s += UnicodeToUtf8(UnicodeString(TokenTypeName(t.TokenType)).substr(3)) + ":" + UnicodeToUtf8(t.Text);
    }
  }
  return s;
}

// Returns 0 when the script lexes, and then leaves message untouched. An exception of another type
// passes through and fails the calling test.
int32_t NativeCode(const UnicodeString& sql, UnicodeString* message = nullptr) {
  try {
    TABSLexer l(sql, nullptr, false);
  } catch (const EABSException& e) {
    if (message) *message = e.Message();
    return e.NativeError();
  }
  return 0;
}

// The rows also fix some less obvious rules: an empty command between two semicolons is dropped, a
// minus sign is a token of its own even before a number, and a semicolon inside quotes does not
// split. A doubled quote or a backslash before a backtick puts that character into the text.
TEST(ABSLexer, TokenKinds) {
  struct Case {
    const char16_t* sql;
    const char* tokens;
  } cases[] = {
      {u"SELECT a FROM t; ; DELETE FROM t",
       "ReservedWord:SELECT String:a ReservedWord:FROM String:t | "
       "ReservedWord:DELETE ReservedWord:FROM String:t"},
      {u"-- only a comment\n/* and another */", ""},
      {u"a.b", "String:a Dot:. String:b"},
      {u"1.5 .5 2E-3 12", "Float:1.5 Float:.5 Float:2E-3 Int:12"},
      {u"a<>b a<=b a||b a>=b",
       "String:a String:<> String:b String:a String:<= String:b String:a String:|| "
       "String:b String:a String:>= String:b"},
      {u"a=-1", "String:a String:= String:- Int:1"},
      {u"a<5 b>c", "String:a String:< Int:5 String:b String:> String:c"},
      {u"x-1 x+y", "String:x String:- Int:1 String:x String:+ String:y"},
      {u"'it''s' \"select\"", "QuotedString:it's QuotedString:select"},
      {u"[ORDER] `ORDER` `a\\`b`", "BracketedString:ORDER ReservedWord:ORDER String:a`b"},
      {u"f(a, 2)", "String:f LeftParenthesis:( String:a Comma:, Int:2 RightParenthesis:)"},
      {u"'a;b' c", "QuotedString:a;b String:c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.sql), c.tokens) << UnicodeToUtf8(c.sql);
}

TEST(ABSLexer, QuotedReservedWordsMatchNoKeyword) {
  TABSLexer l(u"[ORDER] `ORDER` ORDER", nullptr, false);
  ASSERT_EQ(l.NumCommands(), 1);
  const auto& t = l.Commands[0].Tokens;
  EXPECT_FALSE(IsReservedWord(t[0], rwORDER));
  // The backticked word has token type ReservedWord, as TokenKinds shows, yet it must not match
  // the keyword. Checking TokenType alone is therefore not enough to recognise a keyword.
  EXPECT_FALSE(IsReservedWord(t[1], rwORDER));
  EXPECT_TRUE(IsReservedWord(t[2], rwORDER));
  // Passing rwNone asks for no particular word: the unquoted ORDER matches it too.
  EXPECT_TRUE(IsReservedWord(t[2], rwNone));
}

TEST(ABSLexer, Positions) {
  TABSLexer l(u"a\r\n  b\t/* x\n */ c", nullptr, false);
  const auto& t = l.Commands[0].Tokens;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].LineNum, 1);
  EXPECT_EQ(t[0].ColumnNum, 1);
  EXPECT_EQ(t[1].LineNum, 2);
  EXPECT_EQ(t[1].ColumnNum, 3);
  EXPECT_EQ(t[2].LineNum, 3);
  EXPECT_EQ(t[2].ColumnNum, 5);
}

// For an unclosed parenthesis or string the position is that of the opening character, not of the
// end of the text: "x (a" reports column 3. The parameter errors carry no position, and a question
// mark is reported with an empty name.
TEST(ABSLexer, Errors) {
  struct Case {
    const char16_t* sql;
    int32_t code;
    const char16_t* message;
  } cases[] = {
      {u"12ab", 30062, u"Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
      {u"x (a", 30059, u"Missing symbol ')' at line 1, column 3 - Native error: 30059"},
      {u"a)", 30060, u"Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
      {u"a = 'abc", 30061, u"Unterminated string at line 1, column 5 - Native error: 30061"},
      {u"a = :p", 30358, u"Value for parameter 'p' not found - Native error: 30358"},
      {u"a = ?", 30358, u"Value for parameter '' not found - Native error: 30358"},
  };
  for (const Case& c : cases) {
    UnicodeString m;
    EXPECT_EQ(NativeCode(c.sql, &m), c.code) << UnicodeToUtf8(c.sql);
    EXPECT_EQ(m, c.message);
  }
}

TEST(ABSLexer, ParametersAreReplacedByCopies) {
  TABSSQLParams params;
  TABSSQLParam* a = params.AddCreated();
  a->Name = u"A";
  a->SetAsInteger(7);
  TABSSQLParam* b = params.AddCreated();
  b->Name = u"B";
  b->SetAsWideString(u"x");
  // Names match without regard to case, so both :a and :A find the parameter named A. Question
  // marks take values by their place in the list, the first getting 7 and the second "x", and
  // their tokens are named Param1 and Param2.
  TABSLexer l(u"x = :a OR x = :A; y = ? OR y = ?", &params, false);
  ASSERT_EQ(l.NumCommands(), 2);
  a->SetAsInteger(8);  // the tokens hold copies
  const auto& c0 = l.Commands[0].Tokens;
  EXPECT_EQ(c0[2].TokenType, tktParameter);
  EXPECT_EQ(c0[2].Text, u"a");
  EXPECT_EQ(c0[2].ParamValue->AsInteger(), 7);
  EXPECT_EQ(c0[6].ParamValue->AsInteger(), 7);
  const auto& c1 = l.Commands[1].Tokens;
  EXPECT_EQ(c1[2].Text, u"Param1");
  EXPECT_EQ(c1[2].ParamValue->AsInteger(), 7);
  EXPECT_EQ(c1[6].Text, u"Param2");
  EXPECT_EQ(c1[6].ParamValue->AsWideString(), u"x");
  // The numbering runs on across commands, past the end of the list.
  EXPECT_THROW(TABSLexer(u"y = ? OR y = ? OR y = ?", &params, false), EABSException);
  // With noParams set nothing is looked up, so a null list is fine, and the colon stays in the
  // text: type String, the separator, then ":a".
  EXPECT_EQ(Tokens(u":a", nullptr, true), "String::a");
}

// The lookup ignores case and returns an index into the word table, which must agree with the rw
// constants. Index 0 is a real hit and -1 means not found, so a result must not be tested as a
// boolean.
TEST(ABSLexer, NavigationAndReservedWordTable) {
  EXPECT_EQ(FindReservedWord(u"select"), 179);
  EXPECT_EQ(FindReservedWord(u"absolute"), 0);
  EXPECT_EQ(FindReservedWord(u"xyz"), -1);
  EXPECT_EQ(FindReservedWord(u"END-EXEC"), rwEND_EXEC);
  EXPECT_EQ(FindReservedWord(u"rndup"), rwRNDUP);
  EXPECT_EQ(kReservedWordCount, 292);
  // The absolute value is ABS, in the place the word list keeps for it.
  EXPECT_EQ(FindReservedWord(u"abs"), rwABS);
  EXPECT_EQ(rwABS, 267);
  EXPECT_EQ(FindReservedWord(u"ZEV"), -1);

  TABSLexer l(u"a b", nullptr, false);
  TToken t;
  EXPECT_FALSE(l.GetCurrentToken(t));  // no command taken yet
  // Taking a command already puts the cursor on its first token. GetNextToken advances before it
  // reads, so calling it first would skip "a".
  ASSERT_TRUE(l.GetNextCommand());
  ASSERT_TRUE(l.GetCurrentToken(t));
  EXPECT_EQ(t.Text, u"a");
  EXPECT_TRUE(l.GetNextToken(t));
  EXPECT_EQ(t.Text, u"b");
  EXPECT_FALSE(l.GetNextToken(t));
  EXPECT_EQ(t.TokenType, tktNone);
  // Text is set again here so that the check below can tell an untouched field from one the
  // failing call cleared.
  t.Text = u"b";
  EXPECT_FALSE(l.GetCurrentToken(t));
  EXPECT_EQ(t.Text, u"b");  // past the end only the type changes
  EXPECT_FALSE(l.GetNextCommand());
}

TEST(ABSLexer, DumpMasksTheTokenAfterPassword) {
  TABSLexer l(u"ALTER TABLE t PASSWORD 'secret'; SELECT [password] FROM t", nullptr, false);
  const UnicodeString dump = l.Test(false, true);
  EXPECT_EQ(dump.find(u"secret"), UnicodeString::npos);
  // PASSWORD starts at column 15 because "ALTER TABLE t " takes 14 characters. Only the text of
  // the masked token is replaced; its type is still printed.
  EXPECT_NE(dump.find(u"PASSWORD\r\nType = tktReservedWord\r\nReservedWord = PASSWORD\r\nLine = 1\r\nColumn = 15"
                      u"\r\n\r\n********\r\nType = tktQuotedString"),
            UnicodeString::npos);
  EXPECT_NE(dump.find(u"password\r\nType = tktBracketedString"), UnicodeString::npos);
  EXPECT_NE(dump.find(u"FROM"), UnicodeString::npos);  // after a bracketed name nothing is masked
  EXPECT_EQ(l.Commands[0].Tokens[4].Text, u"secret");  // the tokens themselves keep it
}

}  // namespace
}  // namespace qd4

namespace qd4 {
namespace {

// Every token of a command with its place, as text.
std::string CommandText(const TSQLCommand& c) {
  // Begin and End are part of the text, so the comparison also fails if the one-at-a-time mode
  // measures offsets from the start of a command instead of the script.
  std::string s;
  for (const TToken& t : c.Tokens)
    s += UnicodeToUtf8(UnicodeString(TokenTypeName(t.TokenType))) + ":" + UnicodeToUtf8(t.Text) + "@" +
         std::to_string(t.LineNum) + "." + std::to_string(t.ColumnNum) + "/" + std::to_string(t.Begin) + "-" +
         std::to_string(t.End) + (t.ParamValue ? "=" + UnicodeToUtf8(t.ParamValue->AsWideString()) : "") + " ";
  return s;
}

// A command at a time the lexer gives the commands the whole-script lexer
// gives, token for token and place for place, holding two at most; an error
// in the first command is raised at once, one in a later command by the
// move to it, after the commands before it were handed out.
TEST(ABSLexer, ACommandAtATimeGivesTheWholeScriptsCommands) {
  TABSSQLParams params;
  params.AddCreated()->SetAsInteger(7);
  params.GetValue(0)->Name = u"n";
  params.AddCreated()->SetAsWideString(u"x");
  params.GetValue(1)->Name = u"s";
  // The scripts cover the ways a semicolon can mislead: alone, trailing, and inside quotes,
  // brackets or comments. "select 1;" must count as one command.
  const UnicodeString scripts[] = {
      u"",
      u" ;; -- nothing\n/* at all */ ;",
      u"select 1",
      u"select 1;",
      u"select 'a;b', [c;d] from t; ;\r\n  insert into t values (:n, ?, 2.5e-3) ;-- the end; really\nselect *",
      u"update t set a = 'it''s' /* ; */ where b = :s;\n\ndelete from t where (a < 5) and b >= ?;select x.y",
      u"create table t (a integer, b varchar(10)); select a from t where b like 'a%'; drop table t;",
  };
  for (const UnicodeString& sql : scripts) {
    TABSLexer whole(sql, &params, false);
    TABSLexer one(sql, &params, TABSLexer::TOneCommandAtATime{});
    // Asked before the first move and again after the last one, the answer must describe the
    // script, not the commands held at that moment.
    EXPECT_EQ(one.MoreThanOneCommand(), whole.NumCommands() > 1) << UnicodeToUtf8(sql);
    std::vector<std::string> got;
    while (one.GetNextCommand()) {
      EXPECT_LE(one.NumCommands(), 2);
      // The index is CurrentCommandNo rather than a running count, because Commands holds at most
      // two entries while a script may have more.
      got.push_back(CommandText(one.Commands[size_t(one.CurrentCommandNo)]));
    }
    std::vector<std::string> want;
    for (const TSQLCommand& c : whole.Commands) want.push_back(CommandText(c));
    EXPECT_EQ(got, want) << UnicodeToUtf8(sql);
    EXPECT_EQ(one.MoreThanOneCommand(), whole.NumCommands() > 1) << UnicodeToUtf8(sql);
  }

  struct TBroken {
    const char16_t* Sql;
    int32_t Good;  // commands handed out before the error
    int32_t Code;
  } broken[] = {
      {u"select 'a", 0, 30061},
      {u"select (1;", 0, 30059},
      {u"select 1; select 2x", 1, 30062},
      {u"select 1; select 2; select 3)", 2, 30060},
      {u"select 1; select 'a; select 3", 1, 30061},
  };
  for (const TBroken& b : broken) {
    // Both live outside the try block, so the count reached before the exception survives it. If
    // nothing is raised, code stays 0 and matches no row.
    int32_t handed = 0, code = 0;
    try {
      TABSLexer one(b.Sql, nullptr, TABSLexer::TOneCommandAtATime{});
      while (one.GetNextCommand()) ++handed;
    } catch (const EABSException& e) {
      code = e.NativeError();
    }
    EXPECT_EQ(handed, b.Good) << UnicodeToUtf8(b.Sql);
    EXPECT_EQ(code, b.Code) << UnicodeToUtf8(b.Sql);
    EXPECT_EQ(NativeCode(b.Sql), b.Code) << UnicodeToUtf8(b.Sql);  // the whole script: before any command
  }
}

}  // namespace
}  // namespace qd4
