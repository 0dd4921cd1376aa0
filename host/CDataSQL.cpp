#include "host/CDataSQL.h"

#include "db/components/ABSQuery.h"
#include "db/sql/ABSLexer.h"
#include "platform/data/Field.h"
#include "platform/data/Params.h"

namespace qd4 {

namespace {

// Closes the query when the run leaves, by a result or an exception.
struct TQueryCloser {
  TABSQuery& Query;
  ~TQueryCloser() {
    try {
      Query.Close();
    } catch (...) {
    }
  }
};

}  // namespace

TSQLResult ExecSQL(TABSQuery& Query, const UnicodeString& SQL, const std::vector<Variant>& Values, int32_t MaxRows) {
  Query.Close();
  Query.SetSQLText(SQL);
  TParams& params = *Query.Params();
  for (int i = 0; i < params.Count(); ++i) {
    TParam& p = *params.Items(i);
    p.Clear();
    p.SetBound(false);
    if (static_cast<size_t>(i) < Values.size() && !Values[i].IsNull() && !Values[i].IsEmpty()) {
      const Variant& v = Values[i];
      if (v.VarType() == varString && v.AsAnsiString().find('\0') != AnsiString::npos) {
        // Bytes that no text holds (a stored form, intermediate code) go as
        // a BLOB: a text parameter would end them at the first zero byte.
        p.SetAsBlob(v.AsAnsiString());
        continue;
      }
      // Each value's own type: an earlier run's type must not convert it.
      p.SetDataType(ftUnknown);
      p.SetValue(v);
    }
  }
  TQueryCloser closer{Query};
  TSQLResult r;
  if (!LastCommandIsQuery(SQL)) {
    Query.ExecSQL();
    r.RowsAffected = Query.RowsAffected();
    return r;
  }
  Query.Open();
  r.HasResult = true;
  r.ColumnCount = Query.FieldCount();
  for (; !Query.Eof(); Query.Next()) {
    std::vector<Variant> row(static_cast<size_t>(r.ColumnCount));
    for (int32_t i = 0; i < r.ColumnCount; ++i) row[static_cast<size_t>(i)] = Query.Fields()->Fields(i)->AsVariant();
    r.Rows.push_back(std::move(row));
    if (MaxRows > 0 && static_cast<int32_t>(r.Rows.size()) >= MaxRows) break;
  }
  return r;
}

TSQLResult ExecSQL(const UnicodeString& DatabaseName, const UnicodeString& SQL, const std::vector<Variant>& Values,
                   int32_t MaxRows) {
  TABSQuery q;
  q.SetDatabaseName(DatabaseName);
  return ExecSQL(q, SQL, Values, MaxRows);
}

}  // namespace qd4
