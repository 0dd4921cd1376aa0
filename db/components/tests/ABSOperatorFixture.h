// Test helpers of the operator tests: tables of rows made through TABSTable
// on MEMORY or a database file, leaves over them, select lists and
// expressions from short texts, and the rows of an executed tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Variant.h"

namespace qd4::optest {

struct TCol {
  const char16_t* Name;
  TABSAdvancedFieldType Type;
  int32_t Size = 0;
};

using TRow = std::vector<Variant>;
using TRows = std::vector<std::string>;

// A table of the fixture's database with the given columns and rows.
inline void CreateTable(const UnicodeString& Database, const UnicodeString& Name, const std::vector<TCol>& Cols,
                        const std::vector<TRow>& Rows) {
  TABSTable t;
  t.SetDatabaseName(Database);
  t.SetTableName(Name);
  for (const TCol& c : Cols) t.AdvFieldDefs()->Add(c.Name, c.Type, c.Size);
  t.CreateTable();
  t.Open();
  for (const TRow& r : Rows) {
    t.Append();
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i].IsNull()) t.Fields()->Fields(int(i))->Clear();
      else t.Fields()->Fields(int(i))->SetAsVariant(r[i]);
    t.Post();
  }
  t.Close();
}

// A leaf over table Name of Database.
inline TABSAO* Leaf(const UnicodeString& Database, const UnicodeString& Name, const UnicodeString& Alias = {}) {
  std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
  t->SetDatabaseName(Database);
  t->SetTableName(Name);
  return new TABSAOTable(Name, Alias, std::move(t));
}

// "t.a", "a", "a AS x", "*", "t.*".
inline TABSSelectListItem Column(const UnicodeString& Spec) {
  TABSSelectListItem i;
  UnicodeString s = Spec;
  const size_t as = s.find(u" AS ");
  if (as != UnicodeString::npos) {
    i.Pseudonym = s.substr(as + 4);
    s = s.substr(0, as);
  }
  const size_t dot = s.find(u'.');
  if (dot != UnicodeString::npos) {
    i.TableName = s.substr(0, dot);
    s = s.substr(dot + 1);
  }
  if (s == u"*") i.AllFields = true;
  else i.FieldName = s;
  return i;
}

inline std::unique_ptr<TABSSQLExpression> ValueExpr(const UnicodeString& Text, const TABSSQLParams* Params = nullptr) {
  TABSLexer l(Text, Params, false);
  l.GetNextCommand();
  auto e = std::make_unique<TABSSQLExpression>();
  e->ParseForValueExpression(l);
  return e;
}

inline std::unique_ptr<TABSSQLExpression> Condition(const UnicodeString& Text) {
  TABSLexer l(Text, nullptr, false);
  l.GetNextCommand();
  auto e = std::make_unique<TABSSQLExpression>();
  e->ParseForBooleanExpression(l);
  return e;
}

// A computed select item: the expression Text, named Alias when given.
inline TABSSelectListItem Computed(const UnicodeString& Text, const UnicodeString& Alias = {},
                                   const TABSSQLParams* Params = nullptr) {
  TABSSelectListItem i;
  i.IsExpression = true;
  i.ValueExpr = ValueExpr(Text, Params);
  i.Pseudonym = Alias;
  return i;
}

inline TABSSelectList Select(std::initializer_list<const char16_t*> Specs) {
  TABSSelectList l;
  for (const char16_t* s : Specs) l.push_back(Column(s));
  return l;
}

inline TABSFields Names(std::initializer_list<const char16_t*> Specs) {
  TABSFields f;
  for (const char16_t* s : Specs) f.Append(Column(s));
  return f;
}

inline std::string Text(const TABSVariant& v) {
  if (v.IsNull()) return "NULL";
  if (v.IsBlobDataType() && v.DataType() == bftBlob)
    return std::string(reinterpret_cast<const char*>(v.pData()), size_t(v.DataSize()));
  return UnicodeToUtf8(v.AsWideString());
}

// The visible rows of a table from its first row, "v1|v2|...".
inline TRows TableRows(TABSSQLTable& t) {
  TRows r;
  TABSVariant v;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (int32_t i = 0; i < t.VisibleFieldCount(); ++i) {
      t.GetFieldValue(v, i, false);
      row += (i ? "|" : "") + Text(v);
    }
    r.push_back(row);
  }
  return r;
}

// Executes Root as a query's root and answers its rows in result order.
inline TRows RunTree(TABSAO& Root) {
  Root.Execute(true, nullptr, nullptr);
  return TableRows(*Root.ResultDataset());
}

// The same for a root that shows every column (an empty select list).
inline TRows RunAll(TABSAO& Root) {
  TABSSelectList all;
  Root.SetResultFields(all, false);
  return RunTree(Root);
}

inline TRows Sorted(TRows r) {
  std::sort(r.begin(), r.end());
  return r;
}

// The visible column names of a result.
inline std::string Header(TABSSQLTable& t) {
  std::string h;
  for (int32_t i = 0; i < t.VisibleFieldCount(); ++i) h += (i ? "|" : "") + UnicodeToUtf8(t.VisibleFieldDef(i).Name);
  return h;
}

// The native code of what F raises, 0 when it raises nothing.
template <class F>
int32_t NativeCode(F f) {
  try {
    f();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace qd4::optest
