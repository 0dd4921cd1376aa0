/*
 * Parses the three transaction statements and passes each on to the query's database. Parse checks
 * the leading words token by token from the current one; ExecSQL then opens the database and makes
 * the one call, with RowsAffected set to zero first. COMMIT's FFlush is the only thing its Parse
 * leaves for ExecSQL.
 */
#include "db/sql/ABSSQLTransactions.h"

#include "db/core/ABSException.h"

namespace qd4 {

void TABSSQLStartTransaction::Parse() {
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandSQLStartTransactionParse);
  if (!IsRW(rwSTART)) FailExpected(ABSErr::TokenExpectedButFoundSQLStartTransactionParse, u"START");
  if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLSQLStartTransactionParse);
  if (!IsRW(rwTRANSACTION))
    FailExpected(ABSErr::TokenExpectedButFoundSQLTransactionsSQLStartTransactionParse, u"TRANSACTION");
}

void TABSSQLStartTransaction::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->StartTransaction();
}

void TABSSQLCommit::Parse() {
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandSQLCommitParse);
  if (!IsRW(rwCOMMIT)) FailExpected(ABSErr::TokenExpectedButFoundSQLCommitParse, u"COMMIT");
  // Each remaining token is looked at, so FLUSH counts wherever it stands: COMMIT WORK FLUSH sets
  // FFlush too, and WORK raises nothing.
  while (NextToken())
    if (IsRW(rwFLUSH)) FFlush = true;
}

void TABSSQLCommit::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->Commit(FFlush);
}

void TABSSQLRollback::Parse() {
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandSQLRollbackParse);
  if (!IsRW(rwROLLBACK)) FailExpected(ABSErr::TokenExpectedButFoundSQLRollbackParse, u"ROLLBACK");
}

void TABSSQLRollback::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->Rollback();
}

}  // namespace qd4
