#include "db/sql/ABSLexer.h"

#include <string>
#include <unordered_map>

#include "db/core/ABSException.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "platform/rtl/StackLimit.h"

namespace qd4 {

namespace {

const char16_t* const kReservedWords[kReservedWordCount] = {
    u"ABSOLUTE", u"ACTION", u"ADD", u"ALL", u"ALLOCATE", u"ALTER", u"AND", u"ANY", u"ARE", u"AS", u"ASC",
    u"ASSERTION", u"AT", u"AUTHORIZATION", u"AVG", u"BEGIN", u"BETWEEN", u"BIT", u"BIT_LENGTH", u"BOTH",
    u"BY", u"CASCADE", u"CASCADED", u"CASE", u"CAST", u"CATALOG", u"CHAR", u"CHARACTER", u"CHAR_LENGTH",
    u"CHARACTER_LENGTH", u"CHECK", u"CLOSE", u"COALESCE", u"COLLATE", u"COLLATION", u"COLUMN", u"COMMIT",
    u"CONNECT", u"CONNECTION", u"CONSTRAINT", u"CONSTRAINTS", u"CONTINUE", u"CONVERT", u"CORRESPONDING",
    u"COUNT", u"CREATE", u"CROSS", u"CURRENT", u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP",
    u"CURRENT_USER", u"CURSOR", u"DATE", u"DAY", u"DEALLOCATE", u"DEC", u"DECIMAL", u"DECLARE", u"DEFAULT",
    u"DEFERRABLE", u"DEFERRED", u"DELETE", u"DESC", u"DESCRIBE", u"DESCRIPTOR", u"DIAGNOSTICS",
    u"DISCONNECT", u"DISTINCT", u"DOMAIN", u"DOUBLE", u"DROP", u"ELSE", u"END", u"END-EXEC", u"ESCAPE",
    u"EXCEPT", u"EXCEPTION", u"EXEC", u"EXECUTE", u"EXISTS", u"EXTERNAL", u"EXTRACT", u"FALSE", u"FETCH",
    u"FIRST", u"FLOAT", u"FOR", u"FOREIGN", u"FOUND", u"FROM", u"FULL", u"GET", u"GLOBAL", u"GO", u"GOTO",
    u"GRANT", u"GROUP", u"HAVING", u"HOUR", u"IDENTITY", u"IMMEDIATE", u"IN", u"INDICATOR", u"INITIALLY",
    u"INNER", u"INPUT", u"INSENSITIVE", u"INSERT", u"INT", u"INTEGER", u"INTERSECT", u"INTERVAL", u"INTO",
    u"IS", u"ISOLATION", u"JOIN", u"KEY", u"LANGUAGE", u"LAST", u"LEADING", u"LEFT", u"LEVEL", u"LIKE",
    u"LOCAL", u"LOWER", u"MATCH", u"MAX", u"MEMORY", u"MIN", u"MINUS", u"MINUTE", u"MODULE", u"MONTH",
    u"NAMES", u"NATIONAL", u"NATURAL", u"NCHAR", u"NEXT", u"NO", u"NOT", u"NULL", u"NULLIF", u"NUMERIC",
    u"OCTET_LENGTH", u"OF", u"ON", u"ONLY", u"OPEN", u"OPTION", u"OR", u"ORDER", u"OUTER", u"OUTPUT",
    u"OVERLAPS", u"PAD", u"PARTIAL", u"POSITION", u"PRECISION", u"PREPARE", u"PRESERVE", u"PRIMARY",
    u"PRIOR", u"PRIVILEGES", u"PROCEDURE", u"PUBLIC", u"READ", u"REAL", u"REFERENCES", u"RELATIVE",
    u"RESTRICT", u"REVOKE", u"RIGHT", u"ROLLBACK", u"ROWS", u"SCHEMA", u"SCROLL", u"SECOND", u"SECTION",
    u"SELECT", u"SESSION", u"SESSION_USER", u"SET", u"SIZE", u"SMALLINT", u"SOME", u"SPACE", u"SQL",
    u"SQLCODE", u"SQLERROR", u"SQLSTATE", u"SUBSTRING", u"SUM", u"SYSTEM_USER", u"TABLE", u"TEMPORARY",
    u"THEN", u"TIME", u"TIMESTAMP", u"TIMEZONE_HOUR", u"TIMEZONE_MINUTE", u"TO", u"TOP", u"TRAILING",
    u"TRANSACTION", u"TRANSLATE", u"TRANSLATION", u"TRIM", u"TRUE", u"UNION", u"UNIQUE", u"UNKNOWN",
    u"UPDATE", u"UPPER", u"USAGE", u"USER", u"USING", u"VALUE", u"VALUES", u"VARCHAR", u"VARYING", u"VIEW",
    u"WHEN", u"WHENEVER", u"WHERE", u"WITH", u"WORK", u"WRITE", u"YEAR", u"ZONE", u"PASSWORD",
    u"BLOBBLOCKSIZE", u"BLOBCOMPRESSIONMODE", u"BLOBCOMPRESSIONALGORITHM", u"LASTAUTOINC", u"MODIFY", u"NEW",
    u"INDEX", u"NOCASE", u"LTRIM", u"RTRIM", u"POS", u"LENGTH", u"SYSDATE", u"NOW", u"TODATE", u"TOSTRING",
    u"AUTOINDEXES", u"NOAUTOINDEXES", u"INCREMENT", u"LASTVALUE", u"MAXVALUE", u"MINVALUE", u"CYCLED",
    u"NOMAXVALUE", u"NOMINVALUE", u"NOCYCLED", u"INITIALVALUE", u"STARTVALUE", u"RENAME", u"START", u"FLUSH",
    u"AUTOINC", u"MIMETOBIN", u"ROWNUM", u"IF", u"TRUNCATE", u"ABS", u"ACOS", u"ASIN", u"ATAN", u"CEIL",
    u"COS", u"EXP", u"FLOOR", u"LOG", u"POWER", u"RAND", u"ROUND", u"SIGN", u"SIN", u"SQR", u"SQRT",
    u"HALFEVEN", u"HALFPOS", u"HALFNEG", u"HALFDOWN", u"HALFUP", u"RNDNEG", u"RNDPOS", u"RNDDOWN", u"RNDUP",
};

const char16_t* const kTokenTypeNames[] = {
    u"tktNone", u"tktString", u"tktQuotedString", u"tktBracketedString", u"tktInt", u"tktFloat",
    u"tktReservedWord", u"tktParameter", u"tktLeftParenthesis", u"tktRightParenthesis", u"tktComma", u"tktDot",
};

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameAsciiUpper(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsDelimiter(char16_t c) {
  switch (c) {
    case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*': case u':': case u'?':
    case u'|':
      return true;
    default:
      return false;
  }
}
bool IsQuoteOpener(char16_t c) { return c == u'\'' || c == u'"' || c == u'`' || c == u'['; }

UnicodeString Num(int32_t v) { return AsciiToUnicode(std::to_string(v)); }

}  // namespace

const char16_t* TokenTypeName(TTokenType t) { return t <= tktDot ? kTokenTypeNames[t] : u"tktNone"; }

const char16_t* ReservedWordText(TReservedWord w) { return w < rwNone ? kReservedWords[w] : u""; }

TABSNesting::TABSNesting(TABSLexer& Lexer, const TToken& At) : L(Lexer) {
  // The count holds the statement to a depth that every phase of its run
  // has room for on a stack of the usual size; the stack itself is asked
  // too, for a smaller one (or larger frames).
  if (L.Nesting >= kMaxStatementNesting || StackPastFloor())
    throw EABSException(30580, u"Statement is nested too deeply at line %d, column %d", {At.LineNum, At.ColumnNum});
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
  std::u16string key(Text);
  for (char16_t& c : key) c = AsciiUpper(c);
  const auto it = words.find(key);
  return it == words.end() ? -1 : it->second;
}

bool IsReservedWord(const TToken& Token, TReservedWord Word) {
  return Token.TokenType == tktReservedWord && (Token.ReservedWord == Word || Word == rwNone);
}

bool LastCommandIsQuery(const UnicodeString& SQL) {
  TABSLexer l(SQL, nullptr, true);
  if (l.NumCommands() == 0 || l.Commands.back().Tokens.empty()) return false;
  const TToken& t = l.Commands.back().Tokens.front();
  return t.TokenType == tktLeftParenthesis || IsReservedWord(t, rwSELECT);
}

// --- parameters ---

TABSSQLParam* TABSSQLParams::AddCreated() {
  FParamList.push_back(std::make_unique<TABSSQLParam>());
  return FParamList.back().get();
}

TABSSQLParam* TABSSQLParams::GetParamByName(UnicodeStringView Name) const {
  for (const auto& p : FParamList)
    if (SameAsciiUpper(p->Name, Name)) return p.get();
  return nullptr;
}

// --- lexer ---

TABSLexer::TABSLexer(const UnicodeString& SQLScript, const TABSSQLParams* SQLParams, bool NoParams)
    : FSQL(SQLScript), FSQLParams(SQLParams), FNoParams(NoParams) {
  Tokenize();
  CurrentCommandNo = -1;
  for (TSQLCommand& c : Commands) c.CurrentTokenNo = 0;
}

TSQLCommand* TABSLexer::Current() const {
  if (CurrentCommandNo < 0 || CurrentCommandNo >= NumCommands()) return nullptr;
  return const_cast<TSQLCommand*>(&Commands[size_t(CurrentCommandNo)]);
}

bool TABSLexer::GetNextCommand() {
  if (CurrentCommandNo < NumCommands()) ++CurrentCommandNo;
  return CurrentCommandNo < NumCommands();
}

bool TABSLexer::GetCurrentToken(TToken& Token) const {
  const TSQLCommand* c = Current();
  if (!c || c->CurrentTokenNo < 0 || c->CurrentTokenNo >= c->NumTokens()) {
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
  c->CurrentTokenNo = TokenNo;
  return TokenNo >= 0 && TokenNo < c->NumTokens();
}

bool TABSLexer::GetNextSpecifiedToken(TToken& Token, TTokenTypes Types) {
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
      const bool secret = k > 0 && tokens[k - 1].TokenType == tktReservedWord && tokens[k - 1].ReservedWord == rwPASSWORD;
      s += (secret ? UnicodeString(u"********") : t.Text) + u"\r\n";
      if (!bShowDetails) continue;
      s += u"Type = " + UnicodeString(TokenTypeName(t.TokenType)) + u"\r\n";
      s += t.ReservedWord == rwNone ? UnicodeString(u"ReservedWord = None")
                                    : u"ReservedWord = " + UnicodeString(ReservedWordText(t.ReservedWord));
      s += u"\r\nLine = " + Num(t.LineNum) + u"\r\nColumn = " + Num(t.ColumnNum) + u"\r\n\r\n";
    }
  }
  return s;
}

void TABSLexer::Tokenize() {
  const UnicodeString& q = FSQL;
  const size_t n = q.size();
  int32_t line = 1, col = 1;
  bool cmdOpen = false, tokOpen = false;
  bool inQuote = false, quotedParam = false, quoted = false;
  char16_t closeCh = 0, quoteCh = 0;
  int32_t quoteLine = 0, quoteCol = 0;
  int32_t depth = 0, lpLine = 0, lpCol = 0, rpLine = 0, rpCol = 0;
  char16_t prev = 0;
  TToken tok;
  size_t i = 0;

  auto advance = [&](char16_t c) {
    if (c == u'\n') {
      ++line;
      col = 1;
    } else if (c != u'\r') {
      ++col;
    }
  };
  auto closeToken = [&]() {
    if (!tokOpen) return;
    tokOpen = false;
    tok.End = int32_t(i);
    if (tok.TokenType == tktString && !tok.Text.empty() && (tok.Text[0] == u':' || tok.Text[0] == u'?') &&
        (!quoted || quotedParam) && !FNoParams) {
      const TABSVariant* src = nullptr;
      if (tok.Text[0] == u':') {
        tok.Text.erase(0, 1);
        src = FSQLParams ? FSQLParams->GetParamByName(tok.Text) : nullptr;
        if (!src) throw EABSException(30358, u"Value for parameter '%s' not found", {tok.Text});
      } else {
        if (!FSQLParams) throw EABSException(30358, u"Value for parameter '%s' not found", {UnicodeString()});
        const int32_t i = FParamCounter++;
        tok.Text = u"Param" + Num(FParamCounter);
        if (i >= FSQLParams->Count()) throw EABSException(30358, u"Value for parameter '%s' not found", {tok.Text});
        src = FSQLParams->GetValue(i);
      }
      auto v = std::make_unique<TABSVariant>();
      v->Assign(*src, true);
      tok.ParamValue = v.get();
      FParamValues.push_back(std::move(v));
      tok.TokenType = tktParameter;
    } else if (tok.TokenType == tktString) {
      const int32_t w = FindReservedWord(tok.Text);
      if (w >= 0) {
        tok.TokenType = tktReservedWord;
        tok.ReservedWord = TReservedWord(w);
      }
      if (quoted) tok.ReservedWord = rwNone;
    } else if (tok.TokenType == tktInt) {
      if (tok.Text.find_first_of(u".eE") != UnicodeString::npos) tok.TokenType = tktFloat;
    }
    Commands.back().Tokens.push_back(tok);
  };
  auto endCommand = [&]() {
    closeToken();
    if (!cmdOpen) return;
    cmdOpen = false;
    if (depth > 0) throw EABSException(30059, u"Missing symbol ')' at line %d, column %d", {lpLine, lpCol});
    if (depth < 0) throw EABSException(30060, u"Unexpected symbol ')' found at line %d, column %d", {rpLine, rpCol});
  };

  while (i < n) {
    const char16_t c = q[i];
    const char16_t next = i + 1 < n ? q[i + 1] : 0;
    if (inQuote) {
      if (c == closeCh) {
        if (next == closeCh) {
          tok.Text += c;
          advance(c);
          advance(next);
          i += 2;
          continue;
        }
        inQuote = false;
        advance(c);
        ++i;
        closeToken();
        prev = c;
        continue;
      }
      if (quoteCh == u'`' && c == u'\\' && i + 1 < n) {
        tok.Text += next;
        advance(c);
        advance(next);
        i += 2;
        continue;
      }
      tok.Text += c;
      advance(c);
      ++i;
      continue;
    }
    if (c == u';') {
      endCommand();
      advance(c);
      ++i;
      prev = c;
      continue;
    }
    if (c == u'-' && next == u'-') {
      closeToken();
      while (i < n && q[i] != u'\n') advance(q[i++]);
      if (i < n) advance(q[i++]);
      continue;
    }
    if (c == u'/' && next == u'*') {
      closeToken();
      advance(q[i++]);
      advance(q[i++]);
      while (i < n && !(q[i] == u'*' && i + 1 < n && q[i + 1] == u'/')) advance(q[i++]);
      if (i < n) {
        advance(q[i++]);
        advance(q[i++]);
      }
      continue;
    }
    if (IsWhite(c)) {
      closeToken();
      advance(c);
      ++i;
      prev = c;
      continue;
    }
    bool begins = !tokOpen;
    if (tokOpen) {
      const TTokenType t = tok.TokenType;
      begins = IsDelimiter(c) || (c == u'.' && t != tktInt) || (t == tktDot && !IsDigit(c)) ||
               (t == tktInt && (c == u'+' || c == u'-') && prev != u'E' && prev != u'e') ||
               (t == tktString && (c == u'+' || c == u'-'));
    }
    if (!begins) {
      if (tok.TokenType == tktInt && !IsDigit(c) && c != u'.' && c != u'E' && c != u'e' && c != u'+' && c != u'-')
        throw EABSException(30062, u"Invalid numeric symbol '%s' at line %d, column %d",
                            {UnicodeString(1, c), line, col});
      if (tok.TokenType == tktDot && IsDigit(c)) tok.TokenType = tktInt;
      tok.Text += c;
      advance(c);
      ++i;
      prev = c;
      continue;
    }
    closeToken();
    if (!cmdOpen) {
      Commands.emplace_back();
      cmdOpen = true;
      depth = 0;
    }
    tok = TToken();
    tok.Text = UnicodeString(1, c);
    tok.LineNum = line;
    tok.ColumnNum = col;
    tok.Begin = int32_t(i);
    tokOpen = true;
    quoted = quotedParam = false;
    size_t width = 1;
    if (IsQuoteOpener(c) || (c == u':' && (next == u'\'' || next == u'"' || next == u'['))) {
      quoted = true;
      quotedParam = c == u':';
      quoteCh = quotedParam ? next : c;
      closeCh = quoteCh == u'[' ? u']' : quoteCh;
      tok.Text = quotedParam ? UnicodeString(u":") : UnicodeString();
      tok.TokenType = quotedParam || quoteCh == u'`' ? tktString
                      : quoteCh == u'['               ? tktBracketedString
                                                      : tktQuotedString;
      inQuote = true;
      quoteLine = line;
      quoteCol = col;
      width = quotedParam ? 2 : 1;
    } else if (c == u'(') {
      tok.TokenType = tktLeftParenthesis;
      ++depth;
      lpLine = line;
      lpCol = col;
    } else if (c == u')') {
      tok.TokenType = tktRightParenthesis;
      --depth;
      rpLine = line;
      rpCol = col;
    } else if (c == u',') {
      tok.TokenType = tktComma;
    } else if (c == u'.') {
      tok.TokenType = tktDot;
    } else if (IsDigit(c)) {
      tok.TokenType = tktInt;
    } else {
      tok.TokenType = tktString;
    }
    for (size_t k = 0; k < width; ++k) advance(q[i + k]);
    i += width;
    prev = q[i - 1];
    if (inQuote) continue;
    switch (c) {
      case u'(': case u')': case u',': case u'-': case u'+': case u'*': case u'/': case u'=':
        closeToken();
        break;
      // The comparison signs and "|" end at once too, so that "a<5" is three tokens.
      case u'|': case u'<': case u'>':
        if ((c == u'|' && next == u'|') || (c == u'<' && (next == u'=' || next == u'>')) ||
            (c == u'>' && next == u'=')) {
          tok.Text += next;
          advance(next);
          ++i;
          prev = next;
        }
        closeToken();
        break;
      default:
        break;
    }
  }
  if (inQuote) {
    if (depth > 0) throw EABSException(30059, u"Missing symbol ')' at line %d, column %d", {lpLine, lpCol});
    if (depth < 0) throw EABSException(30060, u"Unexpected symbol ')' found at line %d, column %d", {rpLine, rpCol});
    throw EABSException(30061, u"Unterminated string at line %d, column %d", {quoteLine, quoteCol});
  }
  endCommand();
}

void TABSLexer::NoteSelectScope(int32_t CommandNo, int32_t First, int32_t End, std::vector<UnicodeString> Names) {
  FSelectScopes[{CommandNo, First}] = TSelectScope{End, std::move(Names)};
}

bool TABSLexer::EnclosingScopeHasName(int32_t CommandNo, int32_t First, const UnicodeString& Name) const {
  for (auto it = FSelectScopes.lower_bound({CommandNo, 0}); it != FSelectScopes.end() && it->first.first == CommandNo &&
                                                             it->first.second < First;
       ++it)
    if (it->second.End > First)
      for (const UnicodeString& n : it->second.Names)
        if (SameObjectName(n, Name)) return true;
  return false;
}

}  // namespace qd4
