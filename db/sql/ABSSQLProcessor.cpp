#include "db/sql/ABSSQLProcessor.h"

#include <string>

#include "db/core/ABSException.h"
#include "db/sql/ABSSQLDDL.h"
#include "db/sql/ABSSQLDML.h"
#include "db/sql/ABSSQLSelect.h"
#include "db/storage/ABSCursor.h"
#include "db/sql/ABSSQLTransactions.h"

namespace qd4 {

TABSSQLProcessor::TABSSQLProcessor(const TABSSQLQueryInfo& Query) : ZEVQuery(Query) {}

TABSSQLProcessor::~TABSSQLProcessor() {
  FQuery.reset();
  FLex.reset();
}

void TABSSQLProcessor::PrepareStatement(const UnicodeString& SQLText) { FSqlText = SQLText; }

TABSSQLTable* TABSSQLProcessor::ResultDataset() const { return FQuery ? FQuery->GetResultDataset() : nullptr; }

TABSCursor* TABSSQLProcessor::OpenQuery() {
  FRowsAffected = 0;
  FQuery.reset();
  FLex.reset();
  FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, false);
  int32_t no = 0;
  try {
    while (ParseNextCommand(*FLex)) {
      ++no;
      if (FTransientResults)
        if (auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get())) q->TransientResult = true;
      FQuery->ExecSQL(ZEVQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
      FRowsAffected += FQuery->RowsAffected;
      if (OnStatementDone) OnStatementDone(*FQuery);
    }
  } catch (Exception& e) {
    // Which command of a script failed: its parse errors carry a position,
    // but a failure while it runs would not say.
    if (FLex->NumCommands() > 1)
      e.SetMessage(u"SQL statement " + AsciiToUnicode(std::to_string(no + (FQuery ? 0 : 1))) + u": " +
                   e.Message());
    throw;
  }
  TABSCursor* c = FQuery ? FQuery->GetResultCursor() : nullptr;
  if (c) c->InternalFirst();
  return c;
}

void TABSSQLProcessor::ExecuteQuery() { OpenQuery(); }

bool TABSSQLProcessor::ParseNextCommand(TABSLexer& Lexer) {
  if (Lexer.NumCommands() == 0) throw EABSException(30145, u"Blank SQL command");
  if (!Lexer.GetNextCommand()) return false;
  FQuery.reset();
  TToken t;
  if (!Lexer.GetCurrentToken(t)) throw EABSException(30146, u"Blank SQL command");
  auto second = [&](int32_t EndCode, TToken& s) {
    if (!Lexer.LookNextToken(s)) {
      TToken last = Lexer.Commands[size_t(Lexer.CurrentCommandNo)].Tokens.back();
      throw EABSException(EndCode, u"Unexpected end of SQL command found at line %d, column %d",
                          {last.LineNum, last.ColumnNum});
    }
  };
  auto objectExpected = [](int32_t Code, const TToken& s) {
    throw EABSException(Code, u"Object type keyword expected, but '%s' found at line %d, column %d",
                        {s.Text, s.LineNum, s.ColumnNum});
  };
  const TABSSQLQueryInfo& q = ZEVQuery;
  if (t.TokenType == tktLeftParenthesis || IsReservedWord(t, rwSELECT)) {
    FQuery = MakeQueryCommand(Lexer, q);
    return true;
  }
  if (t.TokenType != tktReservedWord)
    throw EABSException(30154, u"SQL token expected, but '%s' found at line %d, column %d",
                        {t.Text, t.LineNum, t.ColumnNum});
  TToken s;
  switch (t.ReservedWord) {
    case rwINSERT: FQuery = MakeSQLCommand<TABSSQLInsert>(Lexer, q); break;
    case rwUPDATE: FQuery = MakeSQLCommand<TABSSQLUpdate>(Lexer, q); break;
    case rwDELETE: FQuery = MakeSQLCommand<TABSSQLDelete>(Lexer, q); break;
    case rwCREATE:
      second(30148, s);
      Lexer.GetNextToken(s);
      if (IsReservedWord(s, rwTABLE))
        FQuery = MakeSQLCommand<TABSDDLCreateTable>(Lexer, q);
      else if (IsReservedWord(s, rwUNIQUE) || IsReservedWord(s, rwINDEX))
        FQuery = MakeSQLCommand<TABSDDLCreateIndex>(Lexer, q);
      else
        objectExpected(30147, s);
      break;
    case rwDROP:
      second(30150, s);
      Lexer.GetNextToken(s);
      if (IsReservedWord(s, rwTABLE))
        FQuery = MakeSQLCommand<TABSDDLDropTable>(Lexer, q);
      else if (IsReservedWord(s, rwINDEX))
        FQuery = MakeSQLCommand<TABSDDLDropIndex>(Lexer, q);
      else
        objectExpected(30149, s);
      break;
    case rwALTER:
      second(30152, s);
      Lexer.GetNextToken(s);
      if (!IsReservedWord(s, rwTABLE)) objectExpected(30151, s);
      FQuery = MakeSQLCommand<TABSDDLAlterTable>(Lexer, q);
      break;
    case rwRENAME:
      second(30353, s);
      FQuery = MakeSQLCommand<TABSDDLRenameTable>(Lexer, q);
      break;
    case rwTRUNCATE: FQuery = MakeSQLCommand<TABSDDLTruncateTable>(Lexer, q); break;
    case rwSTART: FQuery = MakeSQLCommand<TABSSQLStartTransaction>(Lexer, q); break;
    case rwCOMMIT: FQuery = MakeSQLCommand<TABSSQLCommit>(Lexer, q); break;
    case rwROLLBACK: FQuery = MakeSQLCommand<TABSSQLRollback>(Lexer, q); break;
    default:
      throw EABSException(30153, u"SQL token expected, but '%s' found at line %d, column %d",
                          {t.Text, t.LineNum, t.ColumnNum});
  }
  return true;
}

}  // namespace qd4
