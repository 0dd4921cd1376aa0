/*
 * Checks a script tokenizer by setting a text, calling one reader at a time, and comparing both
 * the piece returned and where the cursor stops. Positions count from 1 and name the next unread
 * character. Small setup functions switch one parser class between Pascal, C++ and Basic rules,
 * and a table runs the readers under them. The remaining tests cover state that outlives a single
 * read: keywords, the identifier charset, and the mapping between plain positions and line:column
 * pairs. Settings go in before SetText, and reading then moves the cursor forward.
 */
#include "script/fs_parser.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

// Lets a table row pick its reader as data. SkipChar pairs SkipSpaces with GetChar, since GetChar
// alone stops at a blank.
enum class TReader { Word, Ident, Char, SkipChar, Number, String, FRString, EOL };

// Brings the readers to one result type, so that one table can hold them all. GetEOL answers a
// bool, which becomes "EOL" or an empty text here.
UnicodeString Read(TfsParser& p, TReader r) {
  switch (r) {
    case TReader::Word: return p.GetWord();
    case TReader::Ident: return p.GetIdent();
    case TReader::Char: return p.GetChar();
    case TReader::SkipChar: p.SkipSpaces(); return p.GetChar();
    case TReader::Number: return p.GetNumber();
    case TReader::String: return p.GetString();
    case TReader::FRString: return p.GetFRString();
    case TReader::EOL: return p.GetEOL() ? u"EOL" : u"";
  }
  return u"";
}

// Clear alone is enough, because the state it leaves reads Pascal: single quotes, $ before hex
// digits, and //, { } and (* *) comments.
void Pascal(TfsParser& p) { p.Clear(); }
// Clear comes first because it would reset the settings made after it. A comment block is given as
// its opening and closing marks with a comma between them.
void Cpp(TfsParser& p) {
  p.Clear();
  p.SetCommentBlock1(u"/*,*/");
  p.SetCommentBlock2(u"/*,*/");
  p.StringQuotes = u"\"";
  p.HexSequence = u"0x";
  p.SpecStrChar = true;
}
// With SkipEOL off, line ends stop being blanks and GetEOL can report them. SkiPChar lets a line
// continue: in " _\r\n y" the underscore and the line end after it are passed over, so GetWord
// finds y at 6 and stops at 7.
void Basic(TfsParser& p) {
  p.Clear();
  p.CommentLine1 = u"'";
  p.CommentLine2 = u"rem";
  p.SetCommentBlock1(u"/\\,/\\");
  p.SetCommentBlock2(u"/\\,/\\");
  p.StringQuotes = u"\"";
  p.HexSequence = u"0x";
  p.SkipEOL = false;
  p.SkiPChar = u"_";
}

// GetString answers its text in single quotes whatever the source used, with doubled quotes
// reduced to one: the 7 characters of 'it''s' give 'it's' and leave the cursor at 8. A failed read
// still passes leading blanks, so "  x" ends at 3, but an unterminated string puts the cursor back
// on its opening quote.
TEST(FsParser, ReadersTable) {
  struct Case {
    void (*Setup)(TfsParser&);
    const char* Text;
    TReader Reader;
    const char* Result;
    int Position;  // after the read
  } cases[] = {
      {Pascal, "'it''s'", TReader::String, "'it's'", 8},
      {Pascal, "'a'#13#10'b'", TReader::String, "'a\r\nb'", 13},
      {Pascal, "#65", TReader::String, "'A'", 4},
      {Pascal, "#$41'b'", TReader::String, "'Ab'", 8},
      {Pascal, "'a' 'b'", TReader::String, "'a'", 4},  // parts must follow directly
      {Pascal, "'abc\r\n", TReader::String, "", 1},    // unterminated
      {Pascal, "'a\tb'", TReader::String, "'a\tb'", 6},
      {Pascal, "#x", TReader::String, "", 1},
      {Pascal, "  x", TReader::String, "", 3},
      {Cpp, "\"a\"\"b\"", TReader::String, "'ab'", 7},
      {Cpp, "\"it's\"", TReader::String, "'it's'", 7},
      {Cpp, "#0x41", TReader::String, "'A'", 6},
      {Pascal, "$FF", TReader::Number, "$FF", 4},
      {Pascal, "$", TReader::Number, "", 1},
      {Cpp, "0x1f", TReader::Number, "$1f", 5},
      {Cpp, "0X1f", TReader::Number, "0", 2},
      {Pascal, "1.5e-3", TReader::Number, "1.5e-3", 7},
      {Pascal, "1.e5", TReader::Number, "1", 2},
      {Pascal, "1..5", TReader::Number, "1", 2},
      {Pascal, "2E", TReader::Number, "2", 2},
      {Pascal, "2e+", TReader::Number, "2", 2},
      {Pascal, "12e3x", TReader::Number, "12e3", 5},
      {Pascal, "  42 ", TReader::Number, "42", 5},
      {Pascal, "x", TReader::Number, "", 1},
      {Pascal, "  abc_1 d", TReader::Word, "abc_1", 8},
      {Pascal, "1abc", TReader::Word, "", 1},
      {Pascal, "_x", TReader::Word, "_x", 3},
      {Pascal, "\xD0\xB8\xD0\xBC\xD1\x8F=", TReader::Word, "\xD0\xB8\xD0\xBC\xD1\x8F", 4},  // code 127 and above
      {Pascal, " +", TReader::Char, "", 1},  // GetChar never skips blanks
      {Pascal, "+", TReader::Char, "+", 2},
      {Pascal, "a", TReader::Char, "", 1},
      {Pascal, "~", TReader::Char, "~", 2},
      {Pascal, "[x]>rest", TReader::FRString, "[x]", 4},
      {Pascal, "a '>' \">\" b>", TReader::FRString, "a '>' \">\" b", 12},
      {Pascal, "<a>>", TReader::FRString, "<a>", 4},
      {Pascal, "open", TReader::FRString, "open", 5},
      {Pascal, "{ unclosed comment", TReader::Word, "", 19},
      {Pascal, "(* c *) w", TReader::Word, "w", 10},
      {Pascal, "// c\r\nw", TReader::Word, "w", 8},
      {Pascal, "x//", TReader::Word, "x", 2},
      {Basic, "x '", TReader::Word, "x", 2},
      {Basic, " '", TReader::SkipChar, "'", 3},  // a last character never opens a comment
      {Basic, " ' ", TReader::SkipChar, "", 4},
      {Basic, "rem note\r\nx", TReader::Word, "x", 12},
      {Basic, "remain\r\nx", TReader::Word, "x", 10},
      {Basic, "REM", TReader::Word, "REM", 4},
      {Basic, "' note\r\nx", TReader::Word, "x", 10},
      {Basic, "x _\r\ny", TReader::Word, "x", 2},
      {Basic, " _\r\n y", TReader::Word, "y", 7},
      {Basic, "\r\n\r\nx", TReader::EOL, "EOL", 5},
      {Basic, "  x", TReader::EOL, "", 3},
      {Pascal, "\r\nx", TReader::EOL, "", 3},  // with SkipEOL on, line ends are blanks
  };
  for (const auto& c : cases) {
    // A new parser for each row, because Clear keeps CommentLine2 and the "rem" of a Basic row
    // would otherwise stay on for later rows.
    TfsParser p;
    c.Setup(p);
    p.SetText(U8(c.Text));
    EXPECT_EQ(Read(p, c.Reader), U8(c.Result)) << c.Text;
    // The position is checked for empty results too, as it shows how much a failed read consumed.
    EXPECT_EQ(p.Position(), c.Position) << c.Text;
  }
}

TEST(FsParser, BasicLineCommentsKeepOrDropTheLineEnd) {
  TfsParser p;
  Basic(p);
  p.SetText(u"x = 1 ' note\r\ny");
  EXPECT_EQ(p.GetWord(), u"x");
  EXPECT_EQ(p.GetChar(), u"");  // blank first
  p.SkipSpaces();
  EXPECT_EQ(p.GetChar(), u"=");
  EXPECT_EQ(p.GetNumber(), u"1");
  EXPECT_TRUE(p.GetEOL());  // the comment left its line end
  EXPECT_EQ(p.GetWord(), u"y");

  p.SetText(u"' note\r\ny");
  EXPECT_FALSE(p.GetEOL());  // a first-column comment goes with its line end
  EXPECT_EQ(p.GetWord(), u"y");
}

TEST(FsParser, KeywordsAndCase) {
  TfsParser p;
  for (const char16_t* k : {u"begin", u"end", u"Var"}) p.AddKeyword(k);
  EXPECT_TRUE(p.IsKeyWord(u"BEGIN"));
  EXPECT_TRUE(p.IsKeyWord(u"var"));
  EXPECT_FALSE(p.IsKeyWord(u"beg"));
  p.SetText(u"Begin x");
  EXPECT_EQ(p.GetIdent(), u"");
  EXPECT_EQ(p.Position(), 6);  // the keyword is consumed
  EXPECT_EQ(p.GetIdent(), u"x");

  // The switch acts on words already added. They keep the spelling they were added with, so "Var"
  // no longer matches "var".
  p.CaseSensitive = true;
  EXPECT_FALSE(p.IsKeyWord(u"BEGIN"));
  EXPECT_TRUE(p.IsKeyWord(u"begin"));
  EXPECT_FALSE(p.IsKeyWord(u"var"));

  // Clear keeps CaseSensitive and CommentLine2, resets the rest.
  p.CommentLine2 = u"rem";
  // Moves settings off their defaults so that the reset can be seen: with a charset of only a and
  // b, the test for 'z' below passes only if Clear restored it.
  p.SkipEOL = false;
  p.ConstructCharset(u"ab");
  p.Clear();
  EXPECT_TRUE(p.CaseSensitive);
  EXPECT_EQ(p.CommentLine2, u"rem");
  EXPECT_TRUE(p.SkipEOL);
  EXPECT_TRUE(p.Keywords().empty());
  EXPECT_TRUE(p.IdentifierCharset.test('z'));
  EXPECT_FALSE(p.IsKeyWord(u"begin"));

  // Words outside ASCII, and words longer than any keyword.
  p.CaseSensitive = false;
  p.AddKeyword(U8("Если"));
  p.AddKeyword(u"x");
  EXPECT_TRUE(p.IsKeyWord(U8("ЕСЛИ")));
  EXPECT_TRUE(p.IsKeyWord(U8("если")));
  EXPECT_FALSE(p.IsKeyWord(U8("есл")));
  // Starts with one keyword and ends with another, "x"; only a whole word may match.
  EXPECT_FALSE(p.IsKeyWord(U8("еслиx")));
  EXPECT_TRUE(p.IsKeyWord(u"X"));
  EXPECT_FALSE(p.IsKeyWord(u""));
}

// The list reads sorted by the locale, ignoring case, equal words newest
// first; lookups still work after it is read and after further words.
TEST(FsParser, KeywordsReadSortedIgnoringCase) {
  TfsParser p;
  for (const char16_t* k : {u"then", u"BEGIN", u"and", u"Begin"}) p.AddKeyword(k);
  p.AddKeyword(U8("Если"));
  EXPECT_TRUE(p.IsKeyWord(u"THEN"));
  EXPECT_EQ(p.Keywords(), (std::vector<UnicodeString>{U8("Если"), u"and", u"Begin", u"BEGIN", u"then"}));
  EXPECT_TRUE(p.IsKeyWord(u"begin"));
  EXPECT_TRUE(p.IsKeyWord(U8("если")));
  p.AddKeyword(u"Zeta");
  p.AddKeyword(u"alpha");
  EXPECT_TRUE(p.IsKeyWord(u"zeta"));
  // Five words before and two now: BEGIN and Begin are both kept, though lookups ignore case.
  EXPECT_EQ(p.Keywords().size(), 7u);
  EXPECT_EQ(p.Keywords()[1], u"alpha");
  EXPECT_EQ(p.Keywords().back(), u"Zeta");
  EXPECT_FALSE(p.IsKeyWord(u"alph"));
}

TEST(FsParser, IdentifierCharset) {
  TfsParser p;
  p.ConstructCharset(u"ab1");
  p.SetText(u"ab1c");
  EXPECT_EQ(p.GetWord(), u"ab1");
  p.SetText(u"1a");
  EXPECT_EQ(p.GetWord(), u"");  // a digit never begins one
}

TEST(FsParser, PositionTexts) {
  TfsParser p;
  p.SetText(u"ab\r\ncd\r\nef\r\ngh");
  struct Case {
    int Position;
    const char16_t* Text;
  } cases[] = {{1, u"1:1"},  {2, u"1:2"},  {4, u"1:4"},  {5, u"2:1"},  {6, u"2:2"}, {10, u"3:2"},
               {12, u"3:4"}, {13, u"4:1"}, {15, u"4:3"}, {20, u"4:8"}, {0, u"1:1"}};
  // Forwards, backwards and by jumps: the answer never depends on the last one asked.
  std::vector<size_t> order;
  for (size_t i = 0; i < std::size(cases); ++i) order.push_back(i);
  for (size_t i = std::size(cases); i-- > 0;) order.push_back(i);
  // Steps of 5 through 11 cases visit each one once, since 5 and 11 share no factor. If the number
  // of cases becomes a multiple of 5, some would be skipped.
  for (size_t i = 0; i < std::size(cases); ++i) order.push_back(i * 5 % std::size(cases));
  for (size_t i : order) {
    p.SetPosition(cases[i].Position);
    EXPECT_EQ(p.GetXYPosition(), cases[i].Text) << cases[i].Position;
    const TfsPoint xy = p.GetXYPoint();
    EXPECT_EQ(Utf8ToUnicode(std::to_string(xy.Y) + ":" + std::to_string(xy.X)), cases[i].Text) << cases[i].Position;
  }
  EXPECT_EQ(p.GetPlainPosition({1, 1}), 1);
  EXPECT_EQ(p.GetPlainPosition({2, 3}), 10);
  EXPECT_EQ(p.GetPlainPosition({1, 4}), 13);
  EXPECT_EQ(p.GetPlainPosition({1, 0}), -1);
  EXPECT_EQ(p.GetPlainPosition({1, 5}), -1);

  // With FUseY off there are no line numbers: the text is empty, Y is 0 and the way back gives -1.
  TfsParser off;
  off.FUseY = false;
  off.SetText(u"a\nb");
  EXPECT_EQ(off.GetXYPosition(), u"");
  EXPECT_EQ(off.GetXYPoint().Y, 0);
  EXPECT_EQ(off.GetPlainPosition({1, 1}), -1);
}

// The formatter keeps the last line's digits: lines and columns of every
// width, met in an order that stays on a line and leaves it.
TEST(FsParser, PositionTextsOfPoints) {
  const TfsPoint points[] = {
      {1, 1},     {9, 1},    {10, 1},     {99, 1},         {100, 1},        {12345, 1},
      {1, 9},     {5, 10},   {5, 10},     {70, 10},        {1, 99},         {100, 100},
      {3, 10000}, {1, 1000}, {101, 1000}, {1, 2147483647}, {2147483647, 9}, {2147483647, 123456789}};
  TfsXYFormat f;
  for (int round = 0; round < 2; ++round)
    for (const TfsPoint& xy : points) {
      char16_t out[TfsXYFormat::kRoom];
      // The length comes from the return value, not from a terminator. The longest text here has
      // 20 characters: 9 for the line, the colon and 10 for the column.
      const int n = f.Format(xy, out);
      EXPECT_EQ(UnicodeToUtf8(UnicodeString(out, static_cast<size_t>(n))),
                std::to_string(xy.Y) + ":" + std::to_string(xy.X));
    }
}

TEST(FsParser, CharacterCodesOutOfRangeRaise) {
  // The first and last are both 65536, one more than a char16_t holds, in decimal and in hex; the
  // middle one exceeds 32 bits as well. Such codes raise instead of giving the empty text of other
  // failed reads.
  for (const char16_t* text : {u"#65536", u"#99999999999", u"#$10000"}) {
    TfsParser p;
    p.SetText(text);
    EXPECT_THROW(p.GetString(), EConvertError) << UnicodeToUtf8(text);
  }
  TfsParser p;
  p.SetText(u"#65535");
  EXPECT_EQ(p.GetString(), UnicodeString(u"'") + char16_t(0xFFFF) + u"'");
}

}  // namespace
}  // namespace qd4
