#include "db/sql/ABSSQLProcessor.h"

#include <algorithm>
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
  FKept.clear();
}

void TABSSQLProcessor::SetKeepStatements(bool Value) {
  FKeepStatements = Value;
  if (!Value) {
    FKept.clear();
    FLastKeepable = false;
  }
}

bool TABSSQLProcessor::ReadsOnly() const {
  auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get());
  return q && q->IntoTable.empty();
}

bool TABSSQLProcessor::Keepable() const {
  if (!FKeepStatements || !FLex || FLex->NumCommands() != 1 || !ReadsOnly()) return false;
  // The lexer copied the parameters' values into the tokens: a text with
  // markers means another statement when the values change.
  for (const TToken& t : FLex->Commands[0].Tokens)
    if (t.TokenType == tktParameter) return false;
  return true;
}

void TABSSQLProcessor::ShelveLast() {
  if (!FLastKeepable || !FQuery || !FLex) {
    FQuery.reset();
    FLex.reset();
    FLastKeepable = false;
    return;
  }
  FLastKeepable = false;
  auto& q = static_cast<TABSSQLCursorCommand&>(*FQuery);
  // A tree that cannot run again as it stands is rebuilt anyway; one that
  // can keeps its tables open, which a multi-user database must not see
  // held between statements.
  if (q.RootAO && !q.CanExecuteAgain()) q.FreeTree();
  if (q.RootAO && SQLComponents().OpenQueryDatabase(ZEVQuery)->MultiUser()) q.FreeTree();
  if (FKept.size() >= kKeptStatements) FKept.erase(FKept.begin());
  TKept k;
  k.Text = std::move(FLastText);
  k.Query = ZEVQuery;
  k.RequestLive = FRequestLive;
  k.TransientResults = FTransientResults;
  k.StreamedResults = FStreamedResults;
  k.Lex = std::move(FLex);
  k.Statement = std::move(FQuery);
  FKept.push_back(std::move(k));
}

bool TABSSQLProcessor::RunKept() {
  if (!FKeepStatements) return false;
  auto same = [&](const TKept& k) {
    return k.Text == FSqlText && k.RequestLive == FRequestLive && k.TransientResults == FTransientResults &&
           k.StreamedResults == FStreamedResults &&
           k.Query.SessionName == ZEVQuery.SessionName && k.Query.DatabaseName == ZEVQuery.DatabaseName &&
           k.Query.InMemory == ZEVQuery.InMemory;
  };
  auto it = std::find_if(FKept.begin(), FKept.end(), same);
  if (it == FKept.end()) return false;
  FLex = std::move(it->Lex);
  FQuery = std::move(it->Statement);
  FKept.erase(it);
  auto& q = static_cast<TABSSQLCursorCommand&>(*FQuery);
  try {
    if (!q.ExecSQLAgain(FRequestLive, FReadOnly)) {
      q.TransientResult = FTransientResults;
      q.StreamsResult = FStreamedResults;
      q.ExecSQL(ZEVQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
    }
  } catch (...) {
    FQuery.reset();
    FLex.reset();
    throw;
  }
  FRowsAffected = q.RowsAffected;
  FLastKeepable = true;
  if (OnStatementDone) OnStatementDone(*FQuery);
  return true;
}

void TABSSQLProcessor::PrepareStatement(const UnicodeString& SQLText) { FSqlText = SQLText; }

TABSSQLTable* TABSSQLProcessor::ResultDataset() const { return FQuery ? FQuery->GetResultDataset() : nullptr; }

TABSAO* TABSSQLProcessor::StreamedRoot() const {
  auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get());
  return q ? q->StreamedRoot() : nullptr;
}

TABSCursor* TABSSQLProcessor::OpenQuery() {
  FRowsAffected = 0;
  ShelveLast();
  FLastText = FSqlText;
  if (RunKept()) {
    TABSCursor* c = FQuery->GetResultCursor();
    if (c) c->InternalFirst();
    return c;
  }
  FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, false);
  int32_t no = 0;
  try {
    while (ParseNextCommand(*FLex)) {
      ++no;
      FLastKeepable = no == 1 && Keepable();
      // What a kept tree holds open must not stand in the way of a
      // statement that changes tables, nor show what it changed.
      if (!ReadsOnly()) FKept.clear();
      if (FTransientResults)
        if (auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get())) {
          q->TransientResult = true;
          q->StreamsResult = FStreamedResults;
        }
      FQuery->ExecSQL(ZEVQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
      FRowsAffected += FQuery->RowsAffected;
      if (OnStatementDone) OnStatementDone(*FQuery);
    }
  } catch (Exception& e) {
    FLastKeepable = false;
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
