/*
 * Splits an SQL script into commands of typed tokens and gives the parser a cursor over them.
 * Tokenize drives a TScan, whose Step looks at one character and the next and skips, extends,
 * begins or closes a token; closing one binds parameters and recognizes reserved words. The lexer
 * keeps the place in the script between runs, so a script can be read whole or a command at a time
 * with one command held ahead. In the latter mode GetNextCommand drops the finished command with
 * its parameter values before reading on. Tokens point to values the lexer owns.
 */
#include "db/sql/ABSLexer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/core/ABSException.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "platform/rtl/StackLimit.h"

namespace qd4 {

namespace {

// The position in this list is the number FindReservedWord returns, and CloseToken casts it to
// TReservedWord. The order must match that enumeration, so a new word goes to the same place in
// both.
const char16_t* const kReservedWords[kReservedWordCount] = {
    u"ABSOLUTE",
    u"ACTION",
    u"ADD",
    u"ALL",
    u"ALLOCATE",
    u"ALTER",
    u"AND",
    u"ANY",
    u"ARE",
    u"AS",
    u"ASC",
    u"ASSERTION",
    u"AT",
    u"AUTHORIZATION",
    u"AVG",
    u"BEGIN",
    u"BETWEEN",
    u"BIT",
    u"BIT_LENGTH",
    u"BOTH",
    u"BY",
    u"CASCADE",
    u"CASCADED",
    u"CASE",
    u"CAST",
    u"CATALOG",
    u"CHAR",
    u"CHARACTER",
    u"CHAR_LENGTH",
    u"CHARACTER_LENGTH",
    u"CHECK",
    u"CLOSE",
    u"COALESCE",
    u"COLLATE",
    u"COLLATION",
    u"COLUMN",
    u"COMMIT",
    u"CONNECT",
    u"CONNECTION",
    u"CONSTRAINT",
    u"CONSTRAINTS",
    u"CONTINUE",
    u"CONVERT",
    u"CORRESPONDING",
    u"COUNT",
    u"CREATE",
    u"CROSS",
    u"CURRENT",
    u"CURRENT_DATE",
    u"CURRENT_TIME",
    u"CURRENT_TIMESTAMP",
    u"CURRENT_USER",
    u"CURSOR",
    u"DATE",
    u"DAY",
    u"DEALLOCATE",
    u"DEC",
    u"DECIMAL",
    u"DECLARE",
    u"DEFAULT",
    u"DEFERRABLE",
    u"DEFERRED",
    u"DELETE",
    u"DESC",
    u"DESCRIBE",
    u"DESCRIPTOR",
    u"DIAGNOSTICS",
    u"DISCONNECT",
    u"DISTINCT",
    u"DOMAIN",
    u"DOUBLE",
    u"DROP",
    u"ELSE",
    u"END",
    u"END-EXEC",
    u"ESCAPE",
    u"EXCEPT",
    u"EXCEPTION",
    u"EXEC",
    u"EXECUTE",
    u"EXISTS",
    u"EXTERNAL",
    u"EXTRACT",
    u"FALSE",
    u"FETCH",
    u"FIRST",
    u"FLOAT",
    u"FOR",
    u"FOREIGN",
    u"FOUND",
    u"FROM",
    u"FULL",
    u"GET",
    u"GLOBAL",
    u"GO",
    u"GOTO",
    u"GRANT",
    u"GROUP",
    u"HAVING",
    u"HOUR",
    u"IDENTITY",
    u"IMMEDIATE",
    u"IN",
    u"INDICATOR",
    u"INITIALLY",
    u"INNER",
    u"INPUT",
    u"INSENSITIVE",
    u"INSERT",
    u"INT",
    u"INTEGER",
    u"INTERSECT",
    u"INTERVAL",
    u"INTO",
    u"IS",
    u"ISOLATION",
    u"JOIN",
    u"KEY",
    u"LANGUAGE",
    u"LAST",
    u"LEADING",
    u"LEFT",
    u"LEVEL",
    u"LIKE",
    u"LOCAL",
    u"LOWER",
    u"MATCH",
    u"MAX",
    u"MEMORY",
    u"MIN",
    u"MINUS",
    u"MINUTE",
    u"MODULE",
    u"MONTH",
    u"NAMES",
    u"NATIONAL",
    u"NATURAL",
    u"NCHAR",
    u"NEXT",
    u"NO",
    u"NOT",
    u"NULL",
    u"NULLIF",
    u"NUMERIC",
    u"OCTET_LENGTH",
    u"OF",
    u"ON",
    u"ONLY",
    u"OPEN",
    u"OPTION",
    u"OR",
    u"ORDER",
    u"OUTER",
    u"OUTPUT",
    u"OVERLAPS",
    u"PAD",
    u"PARTIAL",
    u"POSITION",
    u"PRECISION",
    u"PREPARE",
    u"PRESERVE",
    u"PRIMARY",
    u"PRIOR",
    u"PRIVILEGES",
    u"PROCEDURE",
    u"PUBLIC",
    u"READ",
    u"REAL",
    u"REFERENCES",
    u"RELATIVE",
    u"RESTRICT",
    u"REVOKE",
    u"RIGHT",
    u"ROLLBACK",
    u"ROWS",
    u"SCHEMA",
    u"SCROLL",
    u"SECOND",
    u"SECTION",
    u"SELECT",
    u"SESSION",
    u"SESSION_USER",
    u"SET",
    u"SIZE",
    u"SMALLINT",
    u"SOME",
    u"SPACE",
    u"SQL",
    u"SQLCODE",
    u"SQLERROR",
    u"SQLSTATE",
    u"SUBSTRING",
    u"SUM",
    u"SYSTEM_USER",
    u"TABLE",
    u"TEMPORARY",
    u"THEN",
    u"TIME",
    u"TIMESTAMP",
    u"TIMEZONE_HOUR",
    u"TIMEZONE_MINUTE",
    u"TO",
    u"TOP",
    u"TRAILING",
    u"TRANSACTION",
    u"TRANSLATE",
    u"TRANSLATION",
    u"TRIM",
    u"TRUE",
    u"UNION",
    u"UNIQUE",
    u"UNKNOWN",
    u"UPDATE",
    u"UPPER",
    u"USAGE",
    u"USER",
    u"USING",
    u"VALUE",
    u"VALUES",
    u"VARCHAR",
    u"VARYING",
    u"VIEW",
    u"WHEN",
    u"WHENEVER",
    u"WHERE",
    u"WITH",
    u"WORK",
    u"WRITE",
    u"YEAR",
    u"ZONE",
    u"PASSWORD",
    u"BLOBBLOCKSIZE",
    u"BLOBCOMPRESSIONMODE",
    u"BLOBCOMPRESSIONALGORITHM",
    u"LASTAUTOINC",
    u"MODIFY",
    u"NEW",
    u"INDEX",
    u"NOCASE",
    u"LTRIM",
    u"RTRIM",
    u"POS",
    u"LENGTH",
    u"SYSDATE",
    u"NOW",
    u"TODATE",
    u"TOSTRING",
    u"AUTOINDEXES",
    u"NOAUTOINDEXES",
    u"INCREMENT",
    u"LASTVALUE",
    u"MAXVALUE",
    u"MINVALUE",
    u"CYCLED",
    u"NOMAXVALUE",
    u"NOMINVALUE",
    u"NOCYCLED",
    u"INITIALVALUE",
    u"STARTVALUE",
    u"RENAME",
    u"START",
    u"FLUSH",
    u"AUTOINC",
    u"MIMETOBIN",
    u"ROWNUM",
    u"IF",
    u"TRUNCATE",
    u"ABS",
    u"ACOS",
    u"ASIN",
    u"ATAN",
    u"CEIL",
    u"COS",
    u"EXP",
    u"FLOOR",
    u"LOG",
    u"POWER",
    u"RAND",
    u"ROUND",
    u"SIGN",
    u"SIN",
    u"SQR",
    u"SQRT",
    u"HALFEVEN",
    u"HALFPOS",
    u"HALFNEG",
    u"HALFDOWN",
    u"HALFUP",
    u"RNDNEG",
    u"RNDPOS",
    u"RNDDOWN",
    u"RNDUP",
};

// Indexed by TTokenType up to tktDot. A type added after it needs its name here and a new bound in
// TokenTypeName.
const char16_t* const kTokenTypeNames[] = {
    u"tktNone",         u"tktString",    u"tktQuotedString",    u"tktBracketedString",  u"tktInt",   u"tktFloat",
    u"tktReservedWord", u"tktParameter", u"tktLeftParenthesis", u"tktRightParenthesis", u"tktComma", u"tktDot",
};

// Folds a to z only: 32 is the distance between the cases in ASCII, so 'a' (97) becomes 'A' (65).
// Letters outside ASCII pass unchanged and have to match exactly.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameAsciiUpper(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

UnicodeString Num(int32_t v) { return AsciiToUnicode(std::to_string(v)); }

}  // namespace

const char16_t* TokenTypeName(TTokenType t) { return t <= tktDot ? kTokenTypeNames[t] : u"tktNone"; }

const char16_t* ReservedWordText(TReservedWord w) { return w < rwNone ? kReservedWords[w] : u""; }

TABSNesting::TABSNesting(TABSLexer& Lexer, const TToken& At) : L(Lexer) {
  // The count holds the statement to a depth that every phase of its run
  // has room for on a stack of the usual size; the stack itself is asked
  // too, for a smaller one (or larger frames).
  if (L.Nesting >= kMaxStatementNesting || StackPastFloor())
    throw EABSException(ABSErr::StatementIsNestedTooDeeplyAt, {At.LineNum, At.ColumnNum});
  // Raised only after the checks: a constructor that throws gets no destructor call, so a count
  // raised earlier would not be taken back by one.
  ++L.Nesting;
}

int32_t FindReservedWord(UnicodeStringView Text) {
  // Every word of a statement is looked up: a table of the upper-case words
  // (the first of equal ones) instead of a walk over the list.
  static const std::unordered_map<std::u16string, int32_t> words = [] {
    std::unordered_map<std::u16string, int32_t> m;
    for (int32_t i = 0; i < kReservedWordCount; ++i) {
      std::u16string w(kReservedWords[i]);
      for (char16_t& c : w) c = AsciiUpper(c);
      m.emplace(std::move(w), i);
    }
    return m;
  }();
  // Folded as the table's words are, so "Select" finds the number of SELECT. A word not in the
  // table gives -1.
  std::u16string key(Text);
  for (char16_t& c : key) c = AsciiUpper(c);
  const auto it = words.find(key);
  return it == words.end() ? -1 : it->second;
}

// rwNone as Word asks for any reserved word rather than for a certain one.
bool IsReservedWord(const TToken& Token, TReservedWord Word) {
  return Token.TokenType == tktReservedWord && (Token.ReservedWord == Word || Word == rwNone);
}

bool LastCommandIsQuery(const UnicodeString& SQL) {
  // Lexed without parameters, so markers such as ":id" need no values here. A script the lexer
  // rejects still throws.
  TABSLexer l(SQL, nullptr, true);
  if (l.NumCommands() == 0 || l.Commands.back().Tokens.empty()) return false;
  const TToken& t = l.Commands.back().Tokens.front();
  // An opening parenthesis counts as a query too, as in "(SELECT ...) UNION ...".
  return t.TokenType == tktLeftParenthesis || IsReservedWord(t, rwSELECT);
}

// --- parameters ---

TABSSQLParam* TABSSQLParams::AddCreated() {
  // The list holds pointers, so the one returned stays valid when later additions make the list
  // grow.
  FParamList.push_back(std::make_unique<TABSSQLParam>());
  return FParamList.back().get();
}

TABSSQLParam* TABSSQLParams::GetParamByName(UnicodeStringView Name) const {
  // Names differing only in ASCII case are the same; of several equal ones the first added is
  // found.
  for (const auto& p : FParamList)
    if (SameAsciiUpper(p->Name, Name)) return p.get();
  return nullptr;
}

// --- lexer ---

TABSLexer::TABSLexer(const UnicodeString& SQLScript, const TABSSQLParams* SQLParams, bool NoParams, int32_t Line,
                     int32_t Column)
    : FSQL(SQLScript), FText(FSQL), FSQLParams(SQLParams), FNoParams(NoParams), FLine(Line), FCol(Column) {
  Tokenize();
  // Before the first command: the first GetNextCommand moves to number 0.
  CurrentCommandNo = -1;
  for (TSQLCommand& c : Commands) c.CurrentTokenNo = 0;
}

TABSLexer::TABSLexer(UnicodeStringView SQLScript, const TABSSQLParams* SQLParams, TOneCommandAtATime)
    : FText(SQLScript), FSQLParams(SQLParams), FNoParams(false), FOneCommand(true) {
  // An error in the first command leaves the constructor at once. One in the second is kept by
  // TokenizeAhead until the caller has finished the first.
  if (Tokenize(true)) TokenizeAhead();
}

void TABSLexer::TokenizeAhead() {
  const size_t held = Commands.size();
  try {
    Tokenize(true);
  } catch (...) {
    // The scan adds a command at its first token, so an error can leave half of one behind.
    // Cutting back to the old count keeps it from being run.
    Commands.resize(held);  // the command it stopped in
    FDeferred = std::current_exception();
  }
}

// Null before the first command and after the last. The pointer goes into Commands, so it must not
// be kept over a call that adds or drops a command. The cast lets const readers and the methods
// that move the cursor share this lookup.
TSQLCommand* TABSLexer::Current() const {
  if (CurrentCommandNo < 0 || CurrentCommandNo >= NumCommands()) return nullptr;
  return const_cast<TSQLCommand*>(&Commands[size_t(CurrentCommandNo)]);
}

bool TABSLexer::GetNextCommand() {
  // With commands A and B held and A current, A is erased and B takes number 0, so
  // CurrentCommandNo stays as it is. Then the command after B is read ahead.
  if (FOneCommand && CurrentCommandNo == 0 && NumCommands() > 1) {
    // The command that ran goes with its parameters' values, the first held.
    size_t values = 0;
    // Each parameter token owns one entry of FParamValues, in the order of the script, so the
    // finished command's entries are the first ones. Erasing them ends the life of the values its
    // tokens point to; a copy of such a token must not be asked for its value afterwards.
    for (const TToken& t : Commands.front().Tokens) values += t.ParamValue ? 1 : 0;
    FParamValues.erase(FParamValues.begin(), FParamValues.begin() + int64_t(values));
    Commands.erase(Commands.begin());
    // What its parse noted is keyed by command number 0, the next command's
    // number now.
    FSubqueryFacts.clear();
    FSelectScopes.clear();
    ++FDropped;
    TokenizeAhead();
    return true;
  }
  // The held error is due once the last good command is done. With one command held the number
  // goes from 0 to 1 before the throw, so a further call returns false instead of throwing again.
  if (FDeferred && CurrentCommandNo >= 0 && CurrentCommandNo == NumCommands() - 1) {
    CurrentCommandNo = NumCommands();
    std::rethrow_exception(FDeferred);
  }
  // The number stops one past the last command, where Current gives null and the token readers
  // report the end.
  if (CurrentCommandNo < NumCommands()) ++CurrentCommandNo;
  return CurrentCommandNo < NumCommands();
}

bool TABSLexer::GetCurrentToken(TToken& Token) const {
  const TSQLCommand* c = Current();
  if (!c || c->CurrentTokenNo < 0 || c->CurrentTokenNo >= c->NumTokens()) {
    // Only the type is reset; the other fields of the caller's token keep what they held.
    Token.TokenType = tktNone;
    return false;
  }
  Token = c->Tokens[size_t(c->CurrentTokenNo)];
  return true;
}

bool TABSLexer::LookNextToken(TToken& Token) const {
  const TSQLCommand* c = Current();
  if (!c || c->CurrentTokenNo + 1 < 0 || c->CurrentTokenNo + 1 >= c->NumTokens()) {
    Token.TokenType = tktNone;
    Token.Text.clear();
    return false;
  }
  Token = c->Tokens[size_t(c->CurrentTokenNo + 1)];
  return true;
}

bool TABSLexer::GetNextToken(TToken& Token) {
  const bool r = LookNextToken(Token);
  // The cursor also steps off the last token: of three tokens, a call at number 2 returns false
  // and leaves 3, where further calls keep it.
  if (TSQLCommand* c = Current(); c && c->CurrentTokenNo < c->NumTokens()) ++c->CurrentTokenNo;
  return r;
}

int32_t TABSLexer::GetCurrentTokenNo() const {
  const TSQLCommand* c = Current();
  return c ? c->CurrentTokenNo : 0;
}

bool TABSLexer::SetCurrentTokenNo(int32_t TokenNo, TToken& Token) {
  SetCurrentTokenNo(TokenNo);
  return GetCurrentToken(Token);
}

bool TABSLexer::SetCurrentTokenNo(int32_t TokenNo) {
  TSQLCommand* c = Current();
  if (!c) return false;
  // Stored even when out of range, with the result telling which. From -1 the next GetNextToken
  // delivers token 0.
  c->CurrentTokenNo = TokenNo;
  return TokenNo >= 0 && TokenNo < c->NumTokens();
}

bool TABSLexer::GetNextSpecifiedToken(TToken& Token, TTokenTypes Types) {
  // The search begins with the current token and does not move if its type is already in the set.
  // Without a match the cursor ends past the last token.
  if (!GetCurrentToken(Token)) return false;
  while (!(Types & TokenTypeBit(Token.TokenType)))
    if (!GetNextToken(Token)) return false;
  return true;
}

void TABSLexer::AddCommand() {
  Commands.emplace_back();
  CurrentCommandNo = NumCommands() - 1;
}

void TABSLexer::AddToken(const TToken& Token) {
  TSQLCommand* c = Current();
  // A token added while no command is current opens one. The cursor follows the additions and
  // rests on the newest token.
  if (!c) {
    AddCommand();
    c = Current();
  }
  c->Tokens.push_back(Token);
  c->CurrentTokenNo = c->NumTokens() - 1;
}

UnicodeString TABSLexer::Test(bool, bool bShowDetails) const {
  UnicodeString s = u"Number of commands: " + Num(NumCommands());
  for (int32_t i = 0; i < NumCommands(); ++i) {
    s += u"\r\nCommand #" + Num(i + 1) + u":\r\n";
    const std::vector<TToken>& tokens = Commands[size_t(i)].Tokens;
    for (size_t k = 0; k < tokens.size(); ++k) {
      const TToken& t = tokens[k];
      // A dump lands in logs and reports: the secret after PASSWORD stays out.
      const bool secret =
          k > 0 && tokens[k - 1].TokenType == tktReservedWord && tokens[k - 1].ReservedWord == rwPASSWORD;
      s += (secret ? UnicodeString(u"********") : t.Text) + u"\r\n";
      // The short form is one line of text per token; the details add type, reserved word and
      // position.
      if (!bShowDetails) continue;
      s += u"Type = " + UnicodeString(TokenTypeName(t.TokenType)) + u"\r\n";
      s += t.ReservedWord == rwNone ? UnicodeString(u"ReservedWord = None")
                                    : u"ReservedWord = " + UnicodeString(ReservedWordText(t.ReservedWord));
      s += u"\r\nLine = " + Num(t.LineNum) + u"\r\nColumn = " + Num(t.ColumnNum) + u"\r\n\r\n";
    }
  }
  return s;
}

// One run of Tokenize: the place in the script, the token and the command
// under way.  Each step takes the characters of one class at the place.
struct TABSLexer::TScan {
  // Between commands nothing but the place is carried on.
  TScan(TABSLexer& Lexer, bool OneCommand)
      : L(Lexer),
        Q(Lexer.FText),
        OneCommand(OneCommand),
        Held(Lexer.Commands.size()),
        I(Lexer.FPos),
        Line(Lexer.FLine),
        Col(Lexer.FCol) {}

  TABSLexer& L;
  const UnicodeStringView Q;
  // A command at a time: the scan stops once a command was added.
  const bool OneCommand;
  // The number of commands before this scan. A larger count means that this scan added one, which
  // is what Tokenize returns.
  const size_t Held;
  bool Stopped = false;
  size_t I;
  int32_t Line, Col;
  // While CmdOpen is set, the last entry of Commands is the one being filled. TokOpen says that
  // Tok is under way and not yet in that list.
  bool CmdOpen = false, TokOpen = false;
  // InQuote holds only up to the closing character. Quoted and QuotedParam describe the whole
  // token and are still needed in CloseToken.
  bool InQuote = false, QuotedParam = false, Quoted = false;
  char16_t CloseCh = 0, QuoteCh = 0;
  // Where the open quote began, since a missing end is noticed only at the end of the script.
  int32_t QuoteLine = 0, QuoteCol = 0;
  // Open minus closed parentheses of the command, with the places of the last "(" and the last ")"
  // for the error messages.
  int32_t Depth = 0, LpLine = 0, LpCol = 0, RpLine = 0, RpCol = 0;
  TToken Tok;

  // Gives 0 past the end, so looking ahead needs no check of its own.
  char16_t At(size_t k) const { return I + k < Q.size() ? Q[I + k] : 0; }
  // Steps over the character at the place, counting lines and columns.
  void Take() {
    const char16_t c = Q[I++];
    if (c == u'\n') {
      // Only the line feed starts a line and a carriage return has no width, so CR LF counts as
      // one break.
      ++Line;
      Col = 1;
    } else if (c != u'\r') {
      ++Col;
    }
  }

  void Step();
  void StepInQuote(char16_t c, char16_t next);
  void SkipLineComment();
  void SkipBlockComment();
  bool EndsToken(char16_t c, uint8_t flags) const;
  void Extend(char16_t c, uint8_t flags);
  void BeginToken(char16_t c, char16_t next, uint8_t flags);
  void OpenQuote(char16_t c, char16_t next);
  void CloseToken();
  void BindParameter();
  void EndCommand();
  void CheckParentheses() const;
  void Finish();
};

namespace {

// What a character does to the text around it; the table covers ASCII and
// every other character is part of a word.
enum TCharFlag : uint8_t {
  cfWhite = 1,       // ends a token and is part of none
  cfDigit = 2,       // starts a number, and makes one of a dot
  cfDelimiter = 4,   // starts a token of its own
  cfQuote = 8,       // opens a quoted text
  cfSign = 16,       // starts a token after a word, after a number unless it follows an exponent
  cfAlone = 32,      // a token of one character
  cfPairs = 64,      // a token of one character or of two (PairsWith)
  // This takes the last bit of the byte. Another flag needs a wider type here, in TCharClass and
  // in the uint8_t parameters of the scan.
  cfInNumber = 128,  // may stand inside a number
};

struct TCharClass {
  uint8_t Flags;
  TTokenType StartsAs;  // the type of a token it starts
};

constexpr TCharClass kWordChar{0, tktString};

constexpr std::array<TCharClass, 128> kCharClasses = [] {
  // Filled rather than defaulted by member initializers: g++ 12 at -O2
  // folds those to zero in a constant array.
  std::array<TCharClass, 128> t{};
  t.fill(kWordChar);
  // Flags add up over the lists: "-" becomes a sign, a part of numbers and a token of its own.
  auto mark = [&](std::u16string_view chars, uint8_t flags) {
    for (char16_t c : chars) t[c].Flags |= flags;
  };
  mark(u" \t\r\n", cfWhite);
  mark(u"0123456789", cfDigit | cfInNumber);
  mark(u".eE", cfInNumber);
  mark(u"+-", cfSign | cfInNumber | cfAlone);
  mark(u"><=(),/*:?|", cfDelimiter);
  mark(u"'\"`[", cfQuote);
  mark(u"(),*/=", cfAlone);
  // The comparison signs and "|" end at once too, so that "a<5" is three tokens.
  mark(u"|<>", cfPairs);
  for (char16_t c = u'0'; c <= u'9'; ++c) t[c].StartsAs = tktInt;
  t[u'('].StartsAs = tktLeftParenthesis;
  t[u')'].StartsAs = tktRightParenthesis;
  t[u','].StartsAs = tktComma;
  t[u'.'].StartsAs = tktDot;
  return t;
}();

// The table ends at 127; the check keeps other characters from indexing past it.
const TCharClass& ClassOf(char16_t c) { return c < kCharClasses.size() ? kCharClasses[c] : kWordChar; }

// The pairs are "||", "<=", "<>" and ">="; a sign of this class followed by anything else stands
// alone.
bool PairsWith(char16_t c, char16_t next) {
  return (c == u'|' && next == u'|') || (c == u'<' && (next == u'=' || next == u'>')) || (c == u'>' && next == u'=');
}

}  // namespace

void TABSLexer::TScan::Step() {
  const char16_t c = Q[I];
  const char16_t next = At(1);
  if (InQuote) return StepInQuote(c, next);
  if (c == u';') {
    // The command is closed before the semicolon is taken, so the End of its last token does not
    // cover it.
    EndCommand();
    Take();
    // An empty statement adds no command, so the scan runs on: for ";;SELECT 1;" it stops at the
    // third semicolon.
    Stopped = OneCommand && L.Commands.size() > Held;
    return;
  }
  // Comments come before the character classes, where "-" and "/" would start tokens. So "1--2" is
  // the number 1 and a comment.
  if (c == u'-' && next == u'-') return SkipLineComment();
  if (c == u'/' && next == u'*') return SkipBlockComment();
  const uint8_t flags = ClassOf(c).Flags;
  if (flags & cfWhite) {
    CloseToken();
    return Take();
  }
  if (TokOpen && !EndsToken(c, flags)) return Extend(c, flags);
  BeginToken(c, next, flags);
}

void TABSLexer::TScan::StepInQuote(char16_t c, char16_t next) {
  // Must come before the test for a single closing character: 'it''s' gives it's, and [a]]b] gives
  // a]b.
  if (c == CloseCh && next == CloseCh) {
    Tok.Text += c;
    Take();
    return Take();
  }
  if (c == CloseCh) {
    InQuote = false;
    Take();
    return CloseToken();
  }
  // Between backticks a backslash keeps the next character as it is, even a backtick. In the other
  // quotes it is an ordinary character.
  if (QuoteCh == u'`' && c == u'\\' && I + 1 < Q.size()) {
    Tok.Text += next;
    Take();
    return Take();
  }
  Tok.Text += c;
  Take();
}

void TABSLexer::TScan::SkipLineComment() {
  CloseToken();
  while (I < Q.size() && Q[I] != u'\n') Take();
  // Taking the line feed too moves the line count on before the next token.
  if (I < Q.size()) Take();
}

void TABSLexer::TScan::SkipBlockComment() {
  CloseToken();
  Take();
  Take();
  while (I < Q.size() && !(Q[I] == u'*' && At(1) == u'/')) Take();
  if (I < Q.size()) {
    Take();
    Take();
  }
}

bool TABSLexer::TScan::EndsToken(char16_t c, uint8_t flags) const {
  const TTokenType t = Tok.TokenType;
  // A sign after an exponent belongs to the number ("1E-5").
  const auto afterExponent = [&] { return Tok.Text.back() == u'E' || Tok.Text.back() == u'e'; };
  // "a.b" gives a word, a dot and a word; "1.5" stays whole, and so does ".5", as a dot followed
  // by a digit goes on. "5-3" and "a-b" split at the sign, while "1E-5" does not.
  return (flags & cfDelimiter) || (c == u'.' && t != tktInt) || (t == tktDot && !(flags & cfDigit)) ||
         (t == tktInt && (flags & cfSign) && !afterExponent()) || (t == tktString && (flags & cfSign));
}

void TABSLexer::TScan::Extend(char16_t c, uint8_t flags) {
  // "12ab" stops here at "a", with the place of that letter rather than the number's start.
  if (Tok.TokenType == tktInt && !(flags & cfInNumber))
    throw EABSException(ABSErr::InvalidNumericSymbolAtLine, {UnicodeString(1, c), Line, Col});
  // A dot begins as a token of its own and turns into a number at its first digit: for ".5" the
  // type becomes tktInt here and tktFloat in CloseToken.
  if (Tok.TokenType == tktDot && (flags & cfDigit)) Tok.TokenType = tktInt;
  Tok.Text += c;
  Take();
}

void TABSLexer::TScan::BeginToken(char16_t c, char16_t next, uint8_t flags) {
  CloseToken();
  if (!CmdOpen) {
    // A script's statements tend to be alike (a load's INSERTs): the last
    // one's token count spares the new list its regrowth.
    const size_t hint = L.Commands.empty() ? 0 : std::min<size_t>(L.Commands.back().Tokens.size(), 1 << 14);
    L.Commands.emplace_back();
    L.Commands.back().Tokens.reserve(hint);
    // Only a token opens a command, so blanks, comments and lone semicolons leave no empty ones
    // behind.
    CmdOpen = true;
    Depth = 0;
  }
  // CloseToken moved the previous token away, so every field has to start afresh.
  Tok = TToken();
  Tok.Text = UnicodeString(1, c);
  Tok.LineNum = Line;
  Tok.ColumnNum = Col;
  // Begin and End are offsets into the script with End exclusive. For a quoted text they take in
  // the quotes, which Text leaves out.
  Tok.Begin = int32_t(I);
  TokOpen = true;
  Quoted = QuotedParam = false;
  if ((flags & cfQuote) || (c == u':' && (next == u'\'' || next == u'"' || next == u'['))) return OpenQuote(c, next);
  Tok.TokenType = ClassOf(c).StartsAs;
  if (c == u'(') {
    ++Depth;
    LpLine = Line;
    LpCol = Col;
  } else if (c == u')') {
    --Depth;
    RpLine = Line;
    RpCol = Col;
  }
  // Taken only after the places were noted, as Take moves Line and Col on.
  Take();
  if (flags & cfAlone) return CloseToken();
  if (flags & cfPairs) {
    if (PairsWith(c, next)) {
      Tok.Text += next;
      Take();
    }
    CloseToken();
  }
}

// A quoted text, or a parameter marker followed by one (":'name'").
void TABSLexer::TScan::OpenQuote(char16_t c, char16_t next) {
  Quoted = true;
  QuotedParam = c == u':';
  QuoteCh = QuotedParam ? next : c;
  CloseCh = QuoteCh == u'[' ? u']' : QuoteCh;
  // The colon stays at the front as the mark by which CloseToken knows a parameter; the quotes are
  // dropped. So :'a b' is collected as ":a b" and bound under the name "a b".
  Tok.Text = QuotedParam ? UnicodeString(u":") : UnicodeString();
  Tok.TokenType = QuotedParam || QuoteCh == u'`' ? tktString : QuoteCh == u'[' ? tktBracketedString : tktQuotedString;
  InQuote = true;
  QuoteLine = Line;
  QuoteCol = Col;
  Take();
  // The marker and the quote after it are two characters, and both must be passed before the text
  // begins.
  if (QuotedParam) Take();
}

void TABSLexer::TScan::CloseToken() {
  if (!TokOpen) return;
  TokOpen = false;
  Tok.End = int32_t(I);
  // A backticked text such as `:x` begins with a colon but is no parameter, hence the test of
  // Quoted. Under FNoParams the markers remain tktString.
  if (Tok.TokenType == tktString && !Tok.Text.empty() && (Tok.Text[0] == u':' || Tok.Text[0] == u'?') &&
      (!Quoted || QuotedParam) && !L.FNoParams) {
    BindParameter();
  } else if (Tok.TokenType == tktString) {
    const int32_t w = FindReservedWord(Tok.Text);
    if (w >= 0) {
      Tok.TokenType = tktReservedWord;
      Tok.ReservedWord = TReservedWord(w);
    }
    if (Quoted) Tok.ReservedWord = rwNone;
  } else if (Tok.TokenType == tktInt) {
    // A number is tktInt while it is read; a dot or an exponent makes it tktFloat here, so "1E5"
    // is a float and "15" is not.
    if (Tok.Text.find_first_of(u".eE") != UnicodeString::npos) Tok.TokenType = tktFloat;
  }
  L.Commands.back().Tokens.push_back(std::move(Tok));
}

// ":name" takes the parameter of that name, "?" the next one in order; the
// token keeps a copy of the value.
void TABSLexer::TScan::BindParameter() {
  const TABSSQLParams* params = L.FSQLParams;
  const TABSVariant* src = nullptr;
  if (Tok.Text[0] == u':') {
    Tok.Text.erase(0, 1);
    src = params ? params->GetParamByName(Tok.Text) : nullptr;
    if (!src) throw EABSException(ABSErr::ValueForParameterNotFound, {Tok.Text});
  } else {
    if (!params) throw EABSException(ABSErr::ValueForParameterNotFound, {UnicodeString()});
    // The counter belongs to the lexer and runs on from command to command: if the first uses two
    // "?", the next one takes index 2 and is named Param3. Parameters given by name do not advance
    // it.
    const int32_t i = L.FParamCounter++;
    Tok.Text = u"Param" + Num(L.FParamCounter);
    if (i >= params->Count()) throw EABSException(ABSErr::ValueForParameterNotFound, {Tok.Text});
    src = params->GetValue(i);
  }
  auto v = std::make_unique<TABSVariant>();
  v->Assign(*src, true);
  // The token has a plain pointer and FParamValues owns the value. Growth of that list moves only
  // the owners, so the pointer holds until the value is erased or the lexer ends.
  Tok.ParamValue = v.get();
  L.FParamValues.push_back(std::move(v));
  Tok.TokenType = tktParameter;
}

void TABSLexer::TScan::EndCommand() {
  CloseToken();
  // Nothing was begun since the last semicolon, so there are no parentheses to check.
  if (!CmdOpen) return;
  CmdOpen = false;
  CheckParentheses();
}

void TABSLexer::TScan::CheckParentheses() const {
  if (Depth > 0) throw EABSException(ABSErr::MissingSymbolAtLineTokenize, {LpLine, LpCol});
  if (Depth < 0) throw EABSException(ABSErr::UnexpectedSymbolFoundAtLine, {RpLine, RpCol});
}

void TABSLexer::TScan::Finish() {
  if (InQuote) {
    // An open parenthesis is reported before the open quote: "f(a, 'x" gives the missing symbol,
    // not the unterminated string.
    CheckParentheses();
    throw EABSException(ABSErr::UnterminatedStringAtLine, {QuoteLine, QuoteCol});
  }
  EndCommand();
}

bool TABSLexer::Tokenize(bool OneCommand) {
  TScan s(*this, OneCommand);
  while (s.I < s.Q.size() && !s.Stopped) s.Step();
  // A stopped scan has already closed its command at the semicolon. Only one that reached the end
  // of the script still has a last command, or an open quote, to deal with.
  if (!s.Stopped) s.Finish();
  // Written back only when the scan succeeds; if it throws, the lexer keeps the place where this
  // run started.
  FPos = s.I;
  FLine = s.Line;
  FCol = s.Col;
  return Commands.size() > s.Held;
}

void TABSLexer::NoteSelectScope(int32_t CommandNo, int32_t First, int32_t End, std::vector<UnicodeString> Names) {
  // Keyed by command and first token, so noting the same SELECT again replaces its earlier entry.
  FSelectScopes[{CommandNo, First}] = TSelectScope{End, std::move(Names)};
}

bool TABSLexer::EnclosingScopeHasName(int32_t CommandNo, int32_t First, const UnicodeString& Name) const {
  // The map is ordered by command and then by first token, so the walk covers this command's
  // scopes that begin before First. Of these, the ones ending after it enclose it: for First = 10,
  // a scope from 0 to 40 counts, while one from 2 to 8 or the scope starting at 10 does not.
  for (auto it = FSelectScopes.lower_bound({CommandNo, 0});
       it != FSelectScopes.end() && it->first.first == CommandNo && it->first.second < First; ++it)
    if (it->second.End > First)
      for (const UnicodeString& n : it->second.Names)
        if (SameObjectName(n, Name)) return true;
  return false;
}

}  // namespace qd4
