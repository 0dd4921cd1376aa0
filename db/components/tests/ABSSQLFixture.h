// Test helpers of the SQL statement tests: a statement processor on the
// fixture's database that runs SQL text and answers the result rows, the
// rows affected, or the native code and message of a failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/tests/ABSOperatorFixture.h"
#include "db/sql/ABSSQLProcessor.h"
#include "platform/data/DatabaseError.h"

namespace qd4::sqltest {

using optest::TRows;

struct TSQL {
  TABSSQLProcessor P;

  explicit TSQL(const UnicodeString& Database) { P.ZEVQuery.DatabaseName = Database; }

  // Runs Text; the rows of the last statement's result ("a|b|NULL"), in
  // result order.
  TRows Rows(const UnicodeString& Text) {
    P.PrepareStatement(Text);
    P.OpenQuery();
    TABSSQLTable* t = P.ResultDataset();
    return t ? optest::TableRows(*t) : TRows();
  }
  TRows Sorted(const UnicodeString& Text) { return optest::Sorted(Rows(Text)); }
  // The column names of the last result.
  std::string Header() { return P.ResultDataset() ? optest::Header(*P.ResultDataset()) : std::string(); }
  // Runs Text; the rows it changed.
  int64_t Exec(const UnicodeString& Text) {
    P.PrepareStatement(Text);
    P.ExecuteQuery();
    return P.RowsAffected();
  }
  // The native code Text fails with (0: it ran; -1: another kind of error).
  int32_t Code(const UnicodeString& Text) {
    try {
      Exec(Text);
    } catch (const EABSException& e) {
      LastError = e.Message();
      return e.NativeError();
    } catch (const Exception& e) {
      LastError = e.Message();
      return -1;
    }
    return 0;
  }
  UnicodeString LastError;
};

inline std::string U8(const UnicodeString& s) { return UnicodeToUtf8(s); }

}  // namespace qd4::sqltest
