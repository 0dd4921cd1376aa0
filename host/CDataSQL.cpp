#include "host/CDataSQL.h"

#include <memory>

#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// The parameter names of the text, each once, in the order they first appear.
std::vector<UnicodeString> ParamNames(const UnicodeString& SQL) {
  // Without values the lexer leaves the markers as plain words: ":name", or
  // "?", which it numbers Param1, Param2, ... when it takes values.
  TABSLexer lex(SQL, nullptr, true);
  std::vector<UnicodeString> names;
  int32_t unnamed = 0;
  for (const TSQLCommand& c : lex.Commands)
    for (const TToken& t : c.Tokens) {
      if (t.TokenType != tktString || t.Text.empty() || (t.Text[0] != u':' && t.Text[0] != u'?')) continue;
      const UnicodeString name = t.Text[0] == u'?' ? u"Param" + IntToStr(++unnamed) : t.Text.substr(1);
      bool seen = false;
      for (const UnicodeString& n : names) seen = seen || AnsiUpperCase(n) == AnsiUpperCase(name);
      if (!seen) names.push_back(name);
    }
  return names;
}

// The script value of a column; memos come as their text (ANSI or wide),
// BLOBs as their bytes.
Variant ValueOf(const TABSVariant& v) {
  if (v.IsNull()) return Null();
  const char* p = reinterpret_cast<const char*>(v.pData());
  switch (v.DataType()) {
    case bftBlob:
    case bftClob: return Variant(AnsiString(p, static_cast<size_t>(v.DataSize())));
    case bftWideClob:
      return Variant(UnicodeString(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(v.DataSize()) / 2));
    default: return v.AsVariant();
  }
}

}  // namespace

TSQLResult ExecSQL(const UnicodeString& DatabaseName, const UnicodeString& SQL, const std::vector<Variant>& Values,
                   int32_t MaxRows) {
  TABSLocalSQLProcessor p;
  p.ZEVQuery.DatabaseName = DatabaseName;
  const std::vector<UnicodeString> names = ParamNames(SQL);
  for (size_t i = 0; i < names.size(); ++i) {
    TABSSQLParam* param = p.SQLParams().AddCreated();
    param->Name = names[i];
    if (i < Values.size() && !Values[i].IsNull() && !Values[i].IsEmpty()) param->SetAsVariant(Values[i]);
  }
  p.PrepareStatement(SQL);
  p.OpenQuery();
  TSQLResult r;
  r.RowsAffected = p.RowsAffected();
  TABSSQLTable* t = p.ResultDataset();
  if (!t) return r;
  r.HasResult = true;
  r.ColumnCount = t->VisibleFieldCount();
  TABSVariant v;
  for (t->First(); !t->Eof(); t->Next()) {
    std::vector<Variant> row(static_cast<size_t>(r.ColumnCount));
    for (int32_t i = 0; i < r.ColumnCount; ++i) {
      t->GetFieldValue(v, i, false);
      row[static_cast<size_t>(i)] = ValueOf(v);
    }
    r.Rows.push_back(std::move(row));
    if (MaxRows > 0 && static_cast<int32_t>(r.Rows.size()) >= MaxRows) break;
  }
  return r;
}

}  // namespace qd4
