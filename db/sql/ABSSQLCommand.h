// TABSSQLCommand: the base of every SQL statement, with the token helpers
// and table-reference rules the statements share.  A statement is made
// with MakeSQLCommand, which parses it at once (so a syntax error leaves no
// statement), and is then run with ExecSQL.
//
// Parse errors are EABSException with the grammar's codes; "line %d,
// column %d" is the position of the token at fault, at the end of a command
// that of its last token.  Parameters carry values only: a parameter where
// a name belongs (table, alias, column, index, database file) raises ParameterCannotStandForTable.
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSException.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLComponentsIntf.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSAO;
class TABSCursor;
class TABSFields;
class TABSSQLTable;
class TStringList;

class TABSSQLCommand {
 public:
  // Lexer (set to the command, its first token current) must outlive the
  // statement.
  TABSSQLCommand(TABSLexer& Lexer, const TABSSQLQueryInfo& Query);
  virtual ~TABSSQLCommand();
  TABSSQLCommand(const TABSSQLCommand&) = delete;
  TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;

  // Reads the statement's tokens from the current one on.
  virtual void Parse() = 0;
  // Runs the statement.  IsRoot: a statement of the script (false for a
  // subquery); RequestLive: the query asks for an editable result;
  // ReadOnly: whether the result is read-only; ParentQueryAO and
  // ParentCursor: the outer query of a correlated subquery (nil at the root).
  virtual void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                       TABSAO* ParentQueryAO, TABSCursor* ParentCursor) = 0;
  // The result rows; nil for a statement without rows.
  virtual TABSCursor* GetResultCursor() { return nullptr; }
  virtual TABSSQLTable* GetResultDataset() { return nullptr; }

  TABSLexer* LLex;  // not owned
  TToken Token;     // the current token
  TABSSQLQueryInfo LQuery;
  int32_t RowsAffected = 0;
  bool IntoMemory = false;

 protected:
  // Token := the current token; at the end of the command the last token
  // with type tktNone (its text and position kept).  True while a token is there.
  bool ReadToken();
  // One step on, then ReadToken.
  bool NextToken();
  bool AtEnd() const { return Token.TokenType == tktNone; }
  bool IsRW(TReservedWord Word) const { return Token.TokenType == tktReservedWord && Token.ReservedWord == Word; }
  bool Is(TTokenType Type) const { return Token.TokenType == Type; }
  bool IsIn(TTokenTypes Types) const { return (Types & TokenTypeBit(Token.TokenType)) != 0; }
  // Moves to the next token.  None: ABSErr::UnexpectedEndOfSQLExpectNextToken;
  // with TokenTypes not empty, a token of another type raises Error (token
  // text, line, column).
  bool ExpectNextToken(TTokenTypes TokenTypes, const TABSError& Error);
  // Raises Error filled with the current token's text and position.
  [[noreturn]] void Fail(const TABSError& Error) const;
  // Raises Error filled with the current token's position only.
  [[noreturn]] void FailAt(const TABSError& Error) const;
  // Error is a "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void FailExpected(const TABSError& Error, const UnicodeString& What) const;
  // ParameterCannotStandForTable when the current token is a parameter: parameters are values.
  void RefuseParameterName() const;
  // The current token as a name: its text.  A parameter raises ParameterCannotStandForTable.
  UnicodeString NameOfToken() const;

  // An alias: AS and a name (else FieldPseudonymExpectedCheckPseudonym), or a bare name; the token after
  // it becomes current.  False (alias empty) when none.
  bool CheckPseudonym(UnicodeString& Pseudonym);
  // [MEMORY] [database "."] table [alias] [PASSWORD 'x']; the token after
  // the reference is current at the end.
  void ParseTableName(UnicodeString& DatabaseName, UnicodeString& TableName, bool& InMemory, UnicodeString& Password,
                      UnicodeString& Pseudonym);
  // Names separated by commas; the first token that is not a comma after a
  // name ends the list and stays current.
  void ParseFieldNameList(TStringList& List);

  // A table component over TableName, in the query's database, or, with a
  // DatabaseFileName, in a new silent database component over that file.
  struct TTableComponent {
    std::unique_ptr<TABSSQLDatabase> Database;  // the file's; nil for the query's database
    std::unique_ptr<TABSSQLDataTable> Table;
  };
  TTableComponent CreateTableComponent(const TABSSQLQueryInfo& Query, const UnicodeString& DatabaseFileName,
                                       bool InMemory, const UnicodeString& Password, const UnicodeString& TableName);
};

// How often a statement tries for table locks it waits for, and the pause
// between two tries.  The defaults are what statements use; tests shorten
// them to reach the give-up paths without waiting for minutes.
struct TABSSQLLockRetry {
  int32_t Tries;
  int32_t DelayMS;
};
// A query's shared locks on its tables: 900 tries 100 ms apart.
TABSSQLLockRetry& SQLQueryLockRetry();
// UPDATE's and DELETE's write lock outside a transaction: 1125 x 80 ms.
TABSSQLLockRetry& SQLWriteLockRetry();
// UPDATE's whole attempts when one fails (a record locked by another
// session): 15 x 100 ms.
TABSSQLLockRetry& SQLUpdateRetry();

// A new statement of type T over the lexer's current command, parsed.
template <class T>
std::unique_ptr<T> MakeSQLCommand(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) {
  auto c = std::make_unique<T>(Lexer, Query);
  c->Parse();
  return c;
}

// A name token of a table reference: a name, quoted string, bracketed
// name or reserved word.
constexpr TTokenTypes kNameTokens = TokenTypeBit(tktString) | TokenTypeBit(tktQuotedString) |
                                    TokenTypeBit(tktBracketedString) | TokenTypeBit(tktReservedWord);
// The same, or a parameter (which then fails as a name).
constexpr TTokenTypes kTableNameTokens = kNameTokens | TokenTypeBit(tktParameter);

}  // namespace qd4
