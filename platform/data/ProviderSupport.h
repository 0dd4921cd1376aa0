// The provider interface: what a dataset answers so that a provider can
// build data packets from it and apply changes through it (SQL text, table
// name, key fields, default order, parameters, transactions, one record's
// update).  TDataSet implements every member with the answers of a dataset
// that supports none of it; SQL datasets override them.
#pragma once

#include <memory>

#include "platform/data/IndexDefs.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class Exception;
class EUpdateError;
class TDataSet;
class TParams;

enum TPSCommandType : uint8_t {
  ctUnknown,
  ctQuery,
  ctTable,
  ctStoredProc,
  ctSelect,
  ctInsert,
  ctUpdate,
  ctDelete,
  ctDDL
};
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

class IProviderSupport {
 public:
  virtual ~IProviderSupport() = default;

  virtual void PSEndTransaction(bool Commit) = 0;
  virtual void PSExecute() = 0;
  // Runs ASQL with AParams (may be nil); answers the rows affected.  The
  // second form may also hand back a result set, owned by the caller.
  virtual int PSExecuteStatement(const UnicodeString& ASQL, TParams* AParams) = 0;
  virtual int PSExecuteStatement(const UnicodeString& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet) = 0;
  virtual UnicodeString PSGetCommandText() = 0;
  virtual TPSCommandType PSGetCommandType() = 0;
  // A new index definition (the caller owns it) or none.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() = 0;
  // New definitions of the indexes with any of IndexTypes (all for 0), or none.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) = 0;
  // Key field names separated by ";".
  virtual UnicodeString PSGetKeyFields() = 0;
  // The dataset's parameters (not owned by the caller), or nil.
  virtual TParams* PSGetParams() = 0;
  virtual UnicodeString PSGetQuoteChar() = 0;
  virtual UnicodeString PSGetTableName() = 0;
  // The update error to report for E (owned by the caller).
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) = 0;
  virtual bool PSInTransaction() = 0;
  virtual bool PSIsSQLBased() = 0;
  virtual bool PSIsSQLSupported() = 0;
  virtual void PSReset() = 0;
  virtual void PSSetCommandText(const UnicodeString& CommandText) = 0;
  virtual void PSSetParams(TParams* AParams) = 0;
  virtual void PSStartTransaction() = 0;
  // True when the dataset applied the change itself.
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) = 0;
};

}  // namespace qd4
