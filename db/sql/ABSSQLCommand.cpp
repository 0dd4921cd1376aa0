/*
 * Walks the tokens of one SQL command and offers statement classes shared parsing steps for names,
 * aliases, table references and field lists. The lexer holds the position and Token is a copy of
 * what it points at, so a step first moves the lexer and then refreshes Token. Parsing steps
 * expect their first token to be current and leave the token after their text current, which lets
 * them be chained. Syntax errors are thrown with the position held in Token. Table components come
 * from a registered factory, which must be set before a statement asks for one.
 */
#include "db/sql/ABSSQLCommand.h"

#include "db/core/ABSException.h"
#include "db/core/ABSTypeRoutines.h"
#include "platform/classes/Strings.h"

namespace qd4 {

// Loads the first token so that Parse can test Token at once. Parse itself is left to
// MakeSQLCommand, because a virtual call from here would not reach the derived class.
TABSSQLCommand::TABSSQLCommand(TABSLexer& Lexer, const TABSSQLQueryInfo& Query) : LLex(&Lexer), LQuery(Query) {
  ReadToken();
}

TABSSQLCommand::~TABSSQLCommand() = default;

bool TABSSQLCommand::ReadToken() {
  if (LLex->GetCurrentToken(Token)) return true;
  const int32_t no = LLex->CurrentCommandNo;
  // The range is checked before the cast to size_t, since a negative command number would become a
  // huge index. An empty command gets a default token.
  if (no >= 0 && no < LLex->NumCommands() && !LLex->Commands[size_t(no)].Tokens.empty())
    Token = LLex->Commands[size_t(no)].Tokens.back();
  else Token = TToken();
  // The copied last token must lose its type, or Is and IsRW would match it again past the end and
  // a parsing loop could go on.
  Token.TokenType = tktNone;
  Token.ReservedWord = rwNone;
  Token.ParamValue = nullptr;
  return false;
}

bool TABSSQLCommand::NextToken() {
  TToken t;
  // The token fetched here is dropped; ReadToken reads the new position again and handles the end
  // of the command in one place.
  LLex->GetNextToken(t);
  return ReadToken();
}

bool TABSSQLCommand::ExpectNextToken(TTokenTypes TokenTypes, const TABSError& Error) {
  if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLExpectNextToken);
  // A mask of 0 accepts a token of any type.
  if (TokenTypes != 0 && !IsIn(TokenTypes)) Fail(Error);
  return true;
}

void TABSSQLCommand::Fail(const TABSError& Error) const {
  throw EABSException(Error, {Token.Text, Token.LineNum, Token.ColumnNum});
}

// Passes two arguments where Fail passes three, so the choice between them must match the
// placeholders in the error's message.
void TABSSQLCommand::FailAt(const TABSError& Error) const {
  throw EABSException(Error, {Token.LineNum, Token.ColumnNum});
}

void TABSSQLCommand::FailExpected(const TABSError& Error, const UnicodeString& What) const {
  throw EABSException(Error, {What, Token.Text, Token.LineNum, Token.ColumnNum});
}

void TABSSQLCommand::RefuseParameterName() const {
  if (Is(tktParameter))
    throw EABSException(ABSErr::ParameterCannotStandForTable, {Token.Text, Token.LineNum, Token.ColumnNum});
}

UnicodeString TABSSQLCommand::NameOfToken() const {
  RefuseParameterName();
  return Token.Text;
}

bool TABSSQLCommand::CheckPseudonym(UnicodeString& Pseudonym) {
  Pseudonym.clear();
  if (IsRW(rwAS)) {
    NextToken();
    // A quoted string counts as an alias only after AS. Without AS it is left current and the
    // result is false. Parameters are let through so that NameOfToken raises its more precise
    // error.
    if (!IsIn(TokenTypeBit(tktString) | TokenTypeBit(tktQuotedString) | TokenTypeBit(tktBracketedString) |
              TokenTypeBit(tktParameter)))
      Fail(ABSErr::FieldPseudonymExpectedCheckPseudonym);
  } else if (!IsIn(TokenTypeBit(tktString) | TokenTypeBit(tktBracketedString) | TokenTypeBit(tktParameter))) {
    return false;
  }
  Pseudonym = NameOfToken();
  NextToken();
  return true;
}

// For the tokens MEMORY db . t AS x PASSWORD 'p', InMemory becomes true, TableName is first db,
// then the dot moves db to DatabaseName and t becomes TableName; Pseudonym is x and Password is p.
void TABSSQLCommand::ParseTableName(UnicodeString& DatabaseName, UnicodeString& TableName, bool& InMemory,
                                    UnicodeString& Password, UnicodeString& Pseudonym) {
  DatabaseName.clear();
  Password.clear();
  InMemory = false;
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseTableName);
  // MEMORY is itself a reserved word and so passes the name check above; it has to be tested
  // before the token is taken as the table name.
  if (IsRW(rwMEMORY)) {
    InMemory = true;
    if (!ExpectNextToken(kTableNameTokens, ABSErr::TableNameExpectedSQLCommandParseTableName)) return;
  }
  TableName = NameOfToken();
  NextToken();
  if (Is(tktDot)) {
    NextToken();
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedSQLCommandParseTableName);
    DatabaseName = TableName;
    TableName = NameOfToken();
    NextToken();
  }
  // The alias is optional, so the result is not needed. CheckPseudonym does not accept reserved
  // words, which keeps PASSWORD from being read as an alias.
  CheckPseudonym(Pseudonym);
  if (IsRW(rwPASSWORD)) {
    NextToken();
    if (!Is(tktQuotedString) && !Is(tktParameter)) Fail(ABSErr::QuotedPasswordExpectedParseTableName);
    // A parameter is allowed here because a password is a value, not a name.
    Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
    NextToken();
  }
}

// Names are appended without clearing List. Reserved words are refused, unlike in table names, and
// a comma with no name after it raises an error.
void TABSSQLCommand::ParseFieldNameList(TStringList& List) {
  constexpr TTokenTypes names =
      TokenTypeBit(tktString) | TokenTypeBit(tktQuotedString) | TokenTypeBit(tktBracketedString);
  if (!IsIn(names | TokenTypeBit(tktParameter))) Fail(ABSErr::FieldNameExpectedParseFieldNameList);
  for (;;) {
    List.Add(NameOfToken());
    NextToken();
    if (!Is(tktComma)) return;
    NextToken();
    if (!IsIn(names | TokenTypeBit(tktParameter))) Fail(ABSErr::UnexpectedTokenFoundAtParseFieldNameList);
  }
}

TABSSQLCommand::TTableComponent TABSSQLCommand::CreateTableComponent(const TABSSQLQueryInfo& Query,
                                                                     const UnicodeString& DatabaseFileName,
                                                                     bool InMemory, const UnicodeString& Password,
                                                                     const UnicodeString& TableName) {
  TTableComponent r;
  TABSSQLComponents& c = SQLComponents();
  // The database component comes first because the table takes its name from it below. Password is
  // used only with a file name. In the result, Table is destroyed before Database, as members go
  // in reverse order of declaration.
  if (!DatabaseFileName.empty()) r.Database = c.CreateFileDatabase(Query, u"TEMP_DB", DatabaseFileName, Password);
  r.Table = c.CreateDataTable();
  r.Table->SetSessionName(Query.SessionName);
  r.Table->SetDatabaseName(r.Database ? r.Database->DatabaseName() : Query.DatabaseName);
  r.Table->SetTableName(TableName);
  r.Table->SetInMemory(InMemory || Query.InMemory);
  return r;
}

// --- lock waits ---

TABSSQLLockRetry& SQLQueryLockRetry() {
  // About 90 seconds of pauses in total, as are the 1125 pauses of 80 ms below. The reference is
  // to one shared object, so a change affects later callers too.
  static TABSSQLLockRetry r{900, 100};
  return r;
}

TABSSQLLockRetry& SQLWriteLockRetry() {
  static TABSSQLLockRetry r{1125, 80};
  return r;
}

TABSSQLLockRetry& SQLUpdateRetry() {
  static TABSSQLLockRetry r{15, 100};
  return r;
}

// --- the components seam ---

namespace {
TABSSQLComponents* gComponents = nullptr;
}

// Keeps a bare pointer without taking ownership, so the object must outlive its use here. Passing
// null makes SQLComponents throw again.
void SetSQLComponents(TABSSQLComponents* Components) { gComponents = Components; }

TABSSQLComponents& SQLComponents() {
  if (!gComponents) throw EABSException(ABSErr::DatabaseComponentsAreNotRegistered);
  return *gComponents;
}

// Fields a, b (desc) and c (desc, nocase) give "a;b;c", "b;c" and "c". Index order is kept in each
// list, and a list with no matching field stays empty.
void IndexFieldsToLists(const std::vector<TABSIndexField>& Fields, UnicodeString& FieldList, UnicodeString& DescList,
                        UnicodeString& CaseInsList) {
  FieldList.clear();
  DescList.clear();
  CaseInsList.clear();
  auto add = [](UnicodeString& l, const UnicodeString& n) {
    if (!l.empty()) l += u";";
    l += n;
  };
  for (const TABSIndexField& f : Fields) {
    add(FieldList, f.FieldName);
    if (f.desc) add(DescList, f.FieldName);
    if (f.nocase) add(CaseInsList, f.FieldName);
  }
}

}  // namespace qd4
