// The transaction statements: START TRANSACTION, COMMIT [FLUSH] and
// ROLLBACK, run on the query's database component.  They count no rows and
// yield no cursor; words after the statement's own are ignored (COMMIT
// reads them for FLUSH).
#pragma once

#include "db/sql/ABSSQLCommand.h"

namespace qd4 {

class TABSSQLStartTransaction : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  // BlankSQLCommandSQLStartTransactionParse blank, TokenExpectedButFoundSQLStartTransactionParse not START,
  // UnexpectedEndOfSQLSQLStartTransactionParse end after START,
  // TokenExpectedButFoundSQLTransactionsSQLStartTransactionParse not TRANSACTION.
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;
};

class TABSSQLCommit : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  // BlankSQLCommandSQLCommitParse blank, TokenExpectedButFoundSQLCommitParse not COMMIT.
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;

  bool FFlush = false;
};

class TABSSQLRollback : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  // BlankSQLCommandSQLRollbackParse blank, TokenExpectedButFoundSQLRollbackParse not ROLLBACK.
  void Parse() override;
  void ExecSQL(const TABSSQLQueryInfo& Query, bool IsRoot, bool RequestLive, bool& ReadOnly, TABSAO* ParentQueryAO,
               TABSCursor* ParentCursor) override;
};

}  // namespace qd4
