/*
 * Splits SQL text into tokens, far enough to find the table a query reads and the order it asks
 * for. NextSQLToken does the reading; its callers keep the position and the current section
 * between calls and pass both back in. The section matters, since the same word is a table name
 * after FROM and a field name elsewhere, so callers update it whenever IsSQLSection accepts a
 * token. The functions that look for a table first go to FROM, then read on to the next section.
 */
#include "platform/data/SQLHelpers.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

bool IsSQLSection(TSQLToken t) {
  switch (t) {
    case stSelect:
    case stFrom:
    case stWhere:
    case stGroupBy:
    case stHaving:
    case stUnion:
    case stPlan:
    case stOrderBy:
    case stForUpdate: return true;
    default: return false;
  }
}

namespace {

// Answers zero past the end, so callers can look ahead freely. A zero inside the text looks the
// same, which NextSQLToken settles by comparing with the size.
char16_t At(UnicodeStringView s, size_t i) { return i < s.size() ? s[i] : u'\0'; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Skips blanks and reads a word; true when it is Value (the position then
// stays after it, else it is restored).
bool NextWordIs(UnicodeStringView sql, size_t& pos, const char16_t* Value) {
  // The work is done on a copy, so a failed match leaves the caller's position untouched.
  size_t p = pos;
  while (IsBlank(At(sql, p))) ++p;
  size_t start = p;
  while (p < sql.size() && !IsBlank(sql[p]) && sql[p] != u',' && sql[p] != u'(' && sql[p] != u')') ++p;
  if (!SameText(sql.substr(start, p - start), Value)) return false;
  pos = p;
  return true;
}

TSQLToken Classify(UnicodeStringView sql, size_t& pos, const UnicodeString& s, TSQLToken section, bool dotStart) {
  if (s.empty()) return stEnd;
  if (s == u"*" && section == stSelect) return stAllFields;
  // A word after a dot is a field name even if it spells a keyword, as in t.order. This test must
  // stay ahead of the keyword tests.
  if (dotStart) return stFieldName;
  if (section == stSelect && SameText(s, u"DISTINCT")) return stDistinct;
  if (SameText(s, u"ASC") || SameText(s, u"ASCENDING")) return stAscending;
  if (SameText(s, u"DESC") || SameText(s, u"DESCENDING")) return stDescending;
  if (SameText(s, u"SELECT")) return stSelect;
  if (SameText(s, u"AND")) return stAnd;
  if (SameText(s, u"OR")) return stOr;
  if (SameText(s, u"LIKE")) return stLike;
  if (SameText(s, u"IS")) {
    if (NextWordIs(sql, pos, u"NULL")) return stIsNull;
    // NOT may match without a NULL after it. The second copy keeps pos just behind IS in that
    // case, so NOT is read again as its own token.
    size_t p = pos;
    if (NextWordIs(sql, p, u"NOT") && NextWordIs(sql, p, u"NULL")) {
      pos = p;
      return stIsNotNull;
    }
    return stValue;
  }
  if (SameText(s, u"FROM")) return stFrom;
  if (SameText(s, u"WHERE")) return stWhere;
  // GROUP without BY falls through and ends as a name. With BY, the position moves past both words
  // while the token text stays GROUP. FOR UPDATE and ORDER BY work the same way.
  if (SameText(s, u"GROUP") && NextWordIs(sql, pos, u"BY")) return stGroupBy;
  if (SameText(s, u"HAVING")) return stHaving;
  if (SameText(s, u"UNION")) return stUnion;
  if (SameText(s, u"PLAN")) return stPlan;
  if (SameText(s, u"FOR") && NextWordIs(sql, pos, u"UPDATE")) return stForUpdate;
  if (SameText(s, u"ORDER") && NextWordIs(sql, pos, u"BY")) return stOrderBy;
  if (SameText(s, u"NULL")) return stValue;
  return section == stFrom ? stTableName : stFieldName;
}

// The text of the quoted name or value that opens at p and closes with
// Close (a doubled quote stands for itself, not in brackets); End is past
// it.  False when it is not closed.
bool ReadQuoted(UnicodeStringView sql, size_t p, char16_t Close, UnicodeString& Text, size_t& End) {
  size_t q = p + 1;
  while (q < sql.size()) {
    if (sql[q] == Close) {
      // The pair adds one quote and reading goes on: 'it''s' gives it's.
      if (Close != u']' && At(sql, q + 1) == Close) {
        Text += Close;
        q += 2;
        continue;
      }
      End = q + 1;
      return true;
    }
    Text += sql[q++];
  }
  return false;
}

// Moves p past the comment that c at p opens ("/*" to "*/", "--" or "//" to
// the line's end); false when c opens none.
bool SkipComment(UnicodeStringView sql, size_t& p, char16_t c) {
  if (At(sql, p + 1) == u'*' && c == u'/') {
    p += 2;
    while (p < sql.size() && !(sql[p] == u'*' && At(sql, p + 1) == u'/')) ++p;
    // An unclosed comment leaves p at the end of the text, and the limit keeps it from going
    // beyond.
    p = std::min(p + 2, sql.size());
  } else if (At(sql, p + 1) == c) {
    while (p < sql.size() && sql[p] != u'\n' && sql[p] != u'\r') ++p;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Reads from p and leaves p behind the token, at the character that ended it. The callers depend
// on that: a dot left at p means the name goes on, and a comma means another table follows.
TSQLToken NextSQLToken(UnicodeStringView sql, size_t& p, UnicodeString& Token, TSQLToken CurSection) {
  size_t start = UnicodeString::npos;
  bool dotStart = false;
  // Marks where the token starts, once; later characters of the same token leave it in place.
  auto begin = [&] {
    if (start == UnicodeString::npos) start = p;
  };
  for (;;) {
    const char16_t c = At(sql, p);
    switch (c) {
      case u'"':
      case u'\'':
      case u'`':
      case u'[': {
        begin();
        UnicodeString text;
        size_t end = 0;
        if (!ReadQuoted(sql, p, c == u'[' ? u']' : c, text, end)) {  // an unclosed quote is an ordinary character
          ++p;
          break;
        }
        p = end;
        Token = std::move(text);
        if (dotStart) return stFieldName;
        // Quotes are already stripped here, so the kind comes from the surroundings. Outside
        // brackets a quoted text with no dot around it is stValue even after FROM, which is why
        // the table searches accept stValue too.
        if (At(sql, p) == u'.') return stTableName;
        return c == u'[' && CurSection != stFrom ? stFieldName : (c == u'[' ? stTableName : stValue);
      }
      case u'/':
      case u'-': {
        begin();
        if (!SkipComment(sql, p, c)) {
          ++p;
          break;
        }
        Token.assign(sql.substr(start, p - start));
        return stComment;
      }
      case u' ':
      case u'\t':
      case u'\r':
      case u'\n':
      case u',':
      case u'(':
      case u')':
        // A separator ends a token that has begun and is left for the next call; with none begun,
        // the whole run of separators is skipped.
        if (start != UnicodeString::npos) {
          Token.assign(sql.substr(start, p - start));
          return Classify(sql, p, Token, CurSection, dotStart);
        }
        while (p < sql.size() && (IsBlank(sql[p]) || sql[p] == u',' || sql[p] == u'(' || sql[p] == u')')) ++p;
        break;
      case u'.':
        // A name like t.id takes two calls: the first stops at the dot and answers t as a table
        // name, the second starts at the dot, sets dotStart and answers id as a field name.
        if (start != UnicodeString::npos) {
          Token.assign(sql.substr(start, p - start));
          return stTableName;
        }
        dotStart = true;
        ++p;
        break;
      case u'=':
      case u'<':
      case u'>':
        // Comparison signs form a token only when they start one: "a >= 1" gives three tokens,
        // while "a>=1" stays a single word.
        if (start == UnicodeString::npos) {
          start = p;
          while (At(sql, p) == u'=' || At(sql, p) == u'<' || At(sql, p) == u'>') ++p;
          Token.assign(sql.substr(start, p - start));
          return stPredicate;
        }
        ++p;
        break;
      case u'\0':
        if (p < sql.size()) {  // an embedded zero is an ordinary character
          begin();
          ++p;
          break;
        }
        if (start != UnicodeString::npos) {
          Token.assign(sql.substr(start, p - start));
          return Classify(sql, p, Token, CurSection, dotStart);
        }
        Token.clear();
        return stEnd;
      default:
        // Digits start a number only at the beginning of a token, so t1 remains a name. Dots are
        // taken in, which makes 1.5 one number.
        if (c >= u'0' && c <= u'9' && start == UnicodeString::npos) {
          start = p;
          while ((At(sql, p) >= u'0' && At(sql, p) <= u'9') || At(sql, p) == u'.') ++p;
          Token.assign(sql.substr(start, p - start));
          return stNumber;
        }
        begin();
        ++p;
    }
  }
}

namespace {

// Moves past the sections before FROM; true when FROM was found.
bool SkipToFrom(UnicodeStringView sql, size_t& p, TSQLToken& section) {
  UnicodeString token;
  section = stUnknown;
  for (;;) {
    TSQLToken t = NextSQLToken(sql, p, token, section);
    if (t == stEnd) return false;
    if (t == stFrom) {
      section = stFrom;
      return true;
    }
    // NextSQLToken needs the section to classify what follows; for instance, "*" is stAllFields
    // only after SELECT.
    if (IsSQLSection(t)) section = t;
  }
}

// The table name starting with the token just read, with its prefixes.
UnicodeString QualifiedName(UnicodeStringView sql, size_t& p, UnicodeString name, TSQLToken section) {
  UnicodeString token;
  // Each call stops at the next dot, so for db.dbo.t the name grows from db to db.dbo to db.dbo.t.
  // Quotes around the parts are not kept.
  while (At(sql, p) == u'.') {
    if (NextSQLToken(sql, p, token, section) == stEnd) break;
    name += u'.' + token;
  }
  return name;
}

}  // namespace

UnicodeString GetTableNameFromSQL(UnicodeStringView sql) {
  size_t p = 0;
  TSQLToken section;
  if (!SkipToFrom(sql, p, section)) return {};
  UnicodeString token;
  for (;;) {
    TSQLToken t = NextSQLToken(sql, p, token, section);
    // A subquery ends here: for "FROM (SELECT ..." the bracket is skipped and SELECT opens a
    // section, so the answer is empty.
    if (t == stEnd || IsSQLSection(t)) return {};
    if (t == stTableName || t == stValue) return QualifiedName(sql, p, token, section);
  }
}

bool IsMultiTableQuery(UnicodeStringView sql) {
  size_t p = 0;
  TSQLToken section;
  // True also covers queries where no table can be made out, so that GetTableNameFromQuery answers
  // a name only for a clear single table.
  if (!SkipToFrom(sql, p, section)) return true;
  UnicodeString token;
  for (;;) {
    TSQLToken t = NextSQLToken(sql, p, token, section);
    if (t == stEnd || IsSQLSection(t)) return true;
    if (t != stTableName && t != stValue) continue;
    QualifiedName(sql, p, token, section);
    // Up to the next section: a "," or a JOIN names another table (an alias
    // and LEFT, OUTER, ... may come between).
    for (;;) {
      // The comma must be looked for before the next token is read, because NextSQLToken skips
      // commas silently. In "FROM a x, b" it is found once the alias x has been read.
      size_t q = p;
      while (IsBlank(At(sql, q))) ++q;
      if (At(sql, q) == u',') return true;
      t = NextSQLToken(sql, p, token, section);
      if (t == stEnd || IsSQLSection(t)) return false;
      if (UpperCase(token).find(u"JOIN") != UnicodeString::npos) return true;
    }
  }
}

UnicodeString GetTableNameFromQuery(UnicodeStringView SQL) {
  return IsMultiTableQuery(SQL) ? UnicodeString() : GetTableNameFromSQL(SQL);
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(UnicodeStringView sql, const TDataSet& DataSet) {
  size_t p = 0;
  UnicodeString token;
  TSQLToken section = stUnknown, t;
  do {
    t = NextSQLToken(sql, p, token, section);
    // The section is set before the loop tests for ORDER BY, so the names after it are classified
    // as fields.
    if (IsSQLSection(t)) section = t;
  } while (t != stEnd && t != stOrderBy);
  if (t != stOrderBy) return nullptr;
  auto add = [](const UnicodeString& list, const UnicodeString& name) {
    return list.empty() ? name : list + u';' + name;
  };
  UnicodeString fields, desc, last;
  for (;;) {
    t = NextSQLToken(sql, p, token, section);
    if (t == stEnd || IsSQLSection(t)) break;
    if (t == stFieldName) {
      last = token;
      // Names such as UPPER(a) are no fields of the dataset.
      if (!DataSet.FindField(last)) continue;
      fields = add(fields, last);
    } else if (t == stDescending) {
      // DESC belongs to the name or number read just before it. With City as the second field,
      // "ORDER BY Name, 2 DESC" gives the fields Name;City and the descending fields City.
      if (!last.empty()) desc = add(desc, last);
    } else if (t == stNumber) {
      int32_t n;
      // A number is a column position counted from 1, hence the n - 1 below. Something like 1.5 or
      // 0 is passed over.
      if (!TryStrToInt(token, n) || n < 1) continue;
      // The dataset's fields are asked first; if there are too few of them, the field definitions
      // can still supply the name.
      if (DataSet.FieldCount() >= n) last = DataSet.Fields()->Fields(n - 1)->FieldName();
      else if (DataSet.FieldDefs()->Count() >= n) last = DataSet.FieldDefs()->Items(n - 1)->Name();
      else continue;
      fields = add(fields, last);
    }
  }
  if (fields.empty()) return nullptr;
  auto r = std::make_unique<TIndexDef>();
  r->SetFields(fields);
  r->SetDescFields(desc);
  return r;
}

}  // namespace qd4
