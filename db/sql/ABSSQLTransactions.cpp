#include "db/sql/ABSSQLTransactions.h"

#include "db/core/ABSException.h"

namespace qd4 {

void TABSSQLStartTransaction::Parse() {
  if (AtEnd()) throw EABSException(30457, u"Blank SQL command");
  if (!IsRW(rwSTART)) FailExpected(30458, u"START");
  if (!NextToken()) FailAt(30459, u"Unexpected end of SQL command found at line %d, column %d");
  if (!IsRW(rwTRANSACTION)) FailExpected(30460, u"TRANSACTION");
}

void TABSSQLStartTransaction::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->StartTransaction();
}

void TABSSQLCommit::Parse() {
  if (AtEnd()) throw EABSException(30461, u"Blank SQL command");
  if (!IsRW(rwCOMMIT)) FailExpected(30462, u"COMMIT");
  while (NextToken())
    if (IsRW(rwFLUSH)) FFlush = true;
}

void TABSSQLCommit::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->Commit(FFlush);
}

void TABSSQLRollback::Parse() {
  if (AtEnd()) throw EABSException(30463, u"Blank SQL command");
  if (!IsRW(rwROLLBACK)) FailExpected(30464, u"ROLLBACK");
}

void TABSSQLRollback::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  SQLComponents().OpenQueryDatabase(Query)->Rollback();
}

}  // namespace qd4
