// Test helpers of the SQL statement tests: a statement processor on the
// fixture's database that runs SQL text and answers the result rows, the
// rows affected, or the native code and message of a failure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "db/components/tests/ABSOperatorFixture.h"
#include "db/sql/ABSSQLProcessor.h"
#include "db/sql/ABSSQLResultRows.h"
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

// Runs Q; the rows of its result as a forward reader reads them (zevsql):
// from its streamed root, else from its result table, in result order, each
// value preceded by "type:" when WithTypes; "no rows" when there is neither,
// "error N" with the native code of a failure.
inline TRows ForwardOutcome(TSQL& S, const UnicodeString& Q, bool WithTypes) {
  try {
    S.P.PrepareStatement(Q);
    S.P.OpenQuery();
    std::unique_ptr<TABSSQLResultRows> rows;
    if (TABSAO* root = S.P.StreamedRoot()) rows = std::make_unique<TABSSQLResultRows>(*root);
    else if (TABSSQLTable* t = S.P.ResultDataset()) rows = std::make_unique<TABSSQLResultRows>(*t);
    if (!rows) return TRows({"no rows"});
    TRows r;
    TABSVariant v;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string row;
      for (int32_t i = 0; i < rows->ColumnCount(); ++i) {
        rows->GetValue(v, i);
        row += (i ? "|" : "") + (WithTypes ? std::to_string(int(v.DataType())) + ":" : std::string()) + optest::Text(v);
      }
      r.push_back(row);
    }
    return r;
  } catch (const EABSException& e) {
    return TRows({"error " + std::to_string(e.NativeError())});
  }
}

// The header and the rows of Q in result order, or "error N" with the
// native code of its failure.  -0 is told from 0 (a group shows its last
// row's values, and -0 and 0 are one group); each value is followed by
// ":type" when WithTypes; "live" or "read-only" comes last when WithLiveness.
inline TRows OrderedOutcome(TSQL& S, const UnicodeString& Q, bool WithTypes, bool WithLiveness) {
  try {
    S.Rows(Q);
    TRows r;
    TABSVariant v;
    TABSSQLTable& t = *S.P.ResultDataset();
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int32_t i = 0; i < t.VisibleFieldCount(); ++i) {
        t.GetFieldValue(v, i, false);
        const bool minusZero =
            !v.IsNull() && v.DataType() == bftDouble && v.AsDouble() == 0 && std::signbit(v.AsDouble());
        row += (i ? "|" : "") + (minusZero ? std::string("-0") : optest::Text(v));
        if (WithTypes) row += ":" + std::to_string(int(v.IsNull() ? bftUnknown : v.DataType()));
      }
      r.push_back(row);
    }
    // An unnamed computed column is named anew by each run.
    std::string h = S.Header();
    for (size_t at = 0; (at = h.find("Expr{", at)) != std::string::npos; at += 4)
      h.erase(at + 4, h.find('}', at) - at - 3);
    r.insert(r.begin(), h);
    if (WithLiveness) r.push_back(S.P.ReadOnly() ? "read-only" : "live");
    return r;
  } catch (const EABSException& e) {
    return TRows({"error " + std::to_string(e.NativeError())});
  }
}

}  // namespace qd4::sqltest
