// A text constant against a column of one byte a character, over memory and
// file tables, with and without an index on the column: every statement
// selects the rows that the comparison of UTF-16 text (the system's
// collation) selects, also for a constant with a character the code page
// lacks, which folded into the column's type would equal the column's '?'.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/components/tests/ABSSQLFixture.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {
namespace {

using namespace sqltest;

enum TIndexKind { ikNone, ikPlain, ikUnique, ikNoCase };

// The rows of t: n and the text both columns hold (nullopt: NULL).
const std::pair<int, std::optional<UnicodeString>> kRows[] = {{1, u"?"},  {2, u"a?"}, {3, u"a"}, {4, u"A"},
                                                              {5, u"Я"},  {6, u"я"},  {7, u"b"}, {8, std::nullopt},
                                                              {9, u"??"}, {10, u"aa"}};

// Literals the code page holds, then literals it lacks a character of,
// each folded to a text one of the rows holds.
const char16_t* const kHeld[] = {u"a", u"A", u"?", u"a?", u"Я", u"b"};
const char16_t* const kLacking[] = {u"中", u"ä", u"a中", u"Ä", u"?中"};

using TValue = std::optional<UnicodeString>;

// The UTF-16 order of V against L; a NULL sorts lowest, as a text
// comparison with a constant orders it.
int Order(const TValue& V, const UnicodeString& L, bool CaseInsensitive = false) {
  if (!V) return -1;
  const int r = CaseInsensitive ? AnsiCompareText(*V, L) : AnsiCompareStr(*V, L);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
bool StartsWith(const TValue& V, const UnicodeString& L) { return V && V->compare(0, L.size(), L) == 0; }
// BETWEEN and IN compare texts ignoring case; a NULL is in no range or list.
int Ci(const TValue& V, const UnicodeString& L) { return Order(V, L, true); }

struct TForm {
  const char16_t* Query;  // {c}: the column; {l}: the literal's text
  std::function<bool(const TValue&, const UnicodeString&)> Picks;
  bool Bindable;  // a text of this form with another literal runs as the kept statement
};

const TForm kForms[] = {
    {u"SELECT n FROM t WHERE {c} = '{l}'", [](auto& v, auto& l) { return Order(v, l) == 0; }, true},
    {u"SELECT n FROM t WHERE '{l}' = {c}", [](auto& v, auto& l) { return Order(v, l) == 0; }, true},
    {u"SELECT n FROM t WHERE {c} <> '{l}'", [](auto& v, auto& l) { return Order(v, l) != 0; }, true},
    {u"SELECT n FROM t WHERE NOT ({c} = '{l}')", [](auto& v, auto& l) { return Order(v, l) != 0; }, true},
    {u"SELECT n FROM t WHERE {c} < '{l}'", [](auto& v, auto& l) { return Order(v, l) < 0; }, true},
    {u"SELECT n FROM t WHERE {c} > '{l}'", [](auto& v, auto& l) { return Order(v, l) > 0; }, true},
    {u"SELECT n FROM t WHERE {c} <= '{l}'", [](auto& v, auto& l) { return Order(v, l) <= 0; }, true},
    {u"SELECT n FROM t WHERE {c} >= '{l}'", [](auto& v, auto& l) { return Order(v, l) >= 0; }, true},
    {u"SELECT n FROM t WHERE {c} = '{l}' AND n > 0", [](auto& v, auto& l) { return Order(v, l) == 0; }, true},
    {u"SELECT n FROM t WHERE {c} > '{l}' AND {c} <= 'b'",
     [](auto& v, auto& l) { return Order(v, l) > 0 && Order(v, u"b") <= 0; }, true},
    {u"SELECT n FROM t WHERE {c} BETWEEN '{l}' AND 'b'",
     [](auto& v, auto& l) { return v && Ci(v, l) >= 0 && Ci(v, u"b") <= 0; }, true},
    {u"SELECT n FROM t WHERE {c} BETWEEN 'A' AND '{l}'",
     [](auto& v, auto& l) { return v && Ci(v, u"A") >= 0 && Ci(v, l) <= 0; }, true},
    {u"SELECT n FROM t WHERE {c} IN ('{l}', 'b')",
     [](auto& v, auto& l) { return v && (Ci(v, l) == 0 || Ci(v, u"b") == 0); }, true},
    {u"SELECT n FROM t WHERE {c} NOT IN ('{l}')", [](auto& v, auto& l) { return v && Ci(v, l) != 0; }, true},
    {u"SELECT n FROM t WHERE {c} LIKE '{l}%'", [](auto& v, auto& l) { return StartsWith(v, l); }, false},
    {u"SELECT n FROM t WHERE {c} NOT LIKE '{l}%'", [](auto& v, auto& l) { return !StartsWith(v, l); }, false},
    // An escape the code page lacks escapes nothing of a pattern it holds.
    {u"SELECT n FROM t WHERE {c} LIKE '{l}%' ESCAPE '中'", [](auto& v, auto& l) { return StartsWith(v, l); }, false},
    {u"SELECT n FROM t WHERE UPPER({c}) = '{l}'", [](auto& v, auto& l) { return v && AnsiUpperCase(*v) == l; }, true},
    // The key probe of a subquery run for each outer row takes the part of
    // its AND that has the constant.
    {u"SELECT n FROM t o WHERE EXISTS (SELECT 1 FROM t u WHERE u.n = o.n AND u.{c} = '{l}')",
     [](auto& v, auto& l) { return Order(v, l) == 0; }, false},
    {u"SELECT n FROM t WHERE n IN (SELECT n FROM t WHERE {c} = '{l}')",
     [](auto& v, auto& l) { return Order(v, l) == 0; }, false},
    {u"SELECT o.n FROM t o JOIN t u ON u.n = o.n AND u.{c} = '{l}'", [](auto& v, auto& l) { return Order(v, l) == 0; },
     true},
    {u"SELECT o.n FROM t o JOIN t u ON u.n = o.n WHERE u.{c} < '{l}'", [](auto& v, auto& l) { return Order(v, l) < 0; },
     true},
};

UnicodeString Replace(UnicodeString S, UnicodeStringView From, const UnicodeString& To) {
  for (size_t at = 0; (at = S.find(From, at)) != UnicodeString::npos; at += To.size()) S.replace(at, From.size(), To);
  return S;
}

// t(s VARCHAR(8), c CHAR(8), n INTEGER) holding kRows, with an index of the
// kind asked for on s and on c.
struct TTextConstantTest : ::testing::TestWithParam<std::tuple<bool, TIndexKind>> {
  comptest::TDatabaseFixture Fx{std::get<0>(GetParam())};
  TSQL Sql{Fx.Name()};

  void SetUp() override {
    Sql.Exec(u"CREATE TABLE t (s VARCHAR(8), c CHAR(8), n INTEGER)");
    for (const auto& [n, v] : kRows) {
      const UnicodeString text = v ? u"'" + *v + u"'" : UnicodeString(u"NULL");
      Sql.Exec(u"INSERT INTO t VALUES (" + text + u", " + text + u", " + Utf8ToUnicode(std::to_string(n)) + u")");
    }
    for (const char16_t* col : {u"s", u"c"}) {
      const UnicodeString c(col);
      switch (std::get<1>(GetParam())) {
        case ikNone: break;
        case ikPlain: Sql.Exec(u"CREATE INDEX i" + c + u" ON t (" + c + u")"); break;
        case ikUnique: Sql.Exec(u"CREATE UNIQUE INDEX i" + c + u" ON t (" + c + u")"); break;
        case ikNoCase: Sql.Exec(u"CREATE INDEX i" + c + u" ON t (" + c + u" NOCASE)"); break;
      }
    }
  }

  static TRows Want(const TForm& F, const UnicodeString& L) {
    TRows r;
    for (const auto& [n, v] : kRows)
      if (F.Picks(v, L)) r.push_back(std::to_string(n));
    return optest::Sorted(r);
  }
};

TEST_P(TTextConstantTest, RowsAreThoseTheUtf16ComparisonPicks) {
  // The premise: kHeld round-trip through the code page, kLacking do not.
  for (const char16_t* l : kHeld) ASSERT_TRUE(CanEncodeAnsi(l)) << U8(l);
  for (const char16_t* l : kLacking) ASSERT_FALSE(CanEncodeAnsi(l)) << U8(l);
  // The lacking literals first, so that they bind into a kept statement
  // made from one of their kind, then the held ones, then a lacking one
  // again.
  std::vector<const char16_t*> order(std::begin(kLacking), std::end(kLacking));
  order.insert(order.end(), std::begin(kHeld), std::end(kHeld));
  order.push_back(kLacking[1]);
  for (const TForm& f : kForms)
    for (const char16_t* col : {u"s", u"c"}) {
      // As zevsql reads: each result once, forwards, statements kept.
      TSQL kept{Fx.Name()};
      kept.P.SetTransientResults(true);
      kept.P.SetStreamedResults(true);
      kept.P.SetKeepStatements(true);
      for (const char16_t* l : order) {
        const UnicodeString q = Replace(Replace(f.Query, u"{c}", col), u"{l}", l);
        const TRows want = Want(f, l);
        EXPECT_EQ(Sql.Sorted(q), want) << U8(q);
        EXPECT_EQ(optest::Sorted(ForwardOutcome(kept, q, false)), want) << U8(q) << " (kept)";
      }
      // One kept statement for each form of text a kept statement tells
      // apart (one byte a character or two, all upper case, all lower case);
      // the one that ran last, bound anew, is the processor's while it stands.
      if (f.Bindable) {
        std::set<std::tuple<bool, bool, bool>> forms;
        for (const char16_t* l : order) forms.insert({CanEncodeAnsi(l), AnsiUpperCase(l) == l, AnsiLowerCase(l) == l});
        EXPECT_EQ(kept.P.KeptStatementCount(), int32_t(forms.size()) - 1) << U8(f.Query);
      }
    }
}

// A table's filter and Locate, which may ignore case, compare as the
// statements do, the case ignored as the UTF-16 comparison ignores it.
TEST_P(TTextConstantTest, FilterAndLocateCompareAsUtf16Text) {
  TABSTable t;
  t.SetDatabaseName(Fx.Name());
  t.SetTableName(u"t");
  t.Open();
  auto value = [&](const UnicodeString& Col) -> TValue {
    TField* f = t.FieldByName(Col);
    return f->IsNull() ? std::nullopt : TValue(f->AsString());
  };
  const std::pair<const char16_t*, std::function<bool(int)>> ops[] = {
      {u"=", [](int r) { return r == 0; }},
      {u"<>", [](int r) { return r != 0; }},
      {u"<", [](int r) { return r < 0; }},
      {u">=", [](int r) { return r >= 0; }},
  };
  std::vector<const char16_t*> literals(std::begin(kHeld), std::end(kHeld));
  literals.insert(literals.end(), std::begin(kLacking), std::end(kLacking));
  for (const bool ci : {false, true})
    for (const char16_t* col : {u"s", u"c"})
      for (const char16_t* l : literals) {
        for (const auto& [op, holds] : ops) {
          const UnicodeString filter = UnicodeString(col) + u" " + op + u" '" + l + u"'";
          TRows want, got;
          for (const auto& [n, v] : kRows)
            if (holds(Order(v, l, ci))) want.push_back(std::to_string(n));
          t.SetFilter(filter);
          t.SetFilterOptions(ci ? foCaseInsensitive : 0);
          t.SetFiltered(true);
          for (t.First(); !t.Eof(); t.Next()) got.push_back(std::to_string(t.FieldByName(u"n")->AsInteger()));
          t.SetFiltered(false);
          EXPECT_EQ(optest::Sorted(got), optest::Sorted(want)) << U8(filter) << (ci ? " ignoring case" : "");
        }
        const bool any =
            std::any_of(std::begin(kRows), std::end(kRows), [&](const auto& r) { return Order(r.second, l, ci) == 0; });
        const bool found = t.Locate(col, Variant(UnicodeString(l)), ci ? loCaseInsensitive : 0);
        EXPECT_EQ(found, any) << U8(col) << " " << U8(l) << (ci ? " ignoring case" : "");
        if (found) {
          EXPECT_EQ(Order(value(col), l, ci), 0) << U8(col) << " " << U8(l);
        }
      }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<bool, TIndexKind>>& I) {
  static const char* const kKinds[] = {"NoIndex", "Index", "UniqueIndex", "NoCaseIndex"};
  return std::string(std::get<0>(I.param) ? "File" : "Memory") + kKinds[std::get<1>(I.param)];
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, TTextConstantTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(ikNone, ikPlain, ikUnique, ikNoCase)),
                         CaseName);

}  // namespace
}  // namespace qd4
