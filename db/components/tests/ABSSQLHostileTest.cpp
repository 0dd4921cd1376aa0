// Hostile statements over memory and file databases: deep nesting of every
// kind, long chains and lists, huge literals, and seeded mutations of legal
// statements (tokens deleted and duplicated, literals made huge, terms
// wrapped deep).  Each gives rows or an engine error, never a crash; depth
// is refused by a limit with its own error, not by the stack.
//
// QD4_HOSTILE_MUTANTS sets the mutants per statement (default 24; the slow
// set runs thousands) and QD4_HOSTILE_SEED the first seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLSelect.h"

namespace qd4 {
namespace {

using namespace sqltest;

std::string Repeat(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// "a SEP a SEP ... a", N times a.
std::string Chain(const std::string& a, const std::string& sep, int n) {
  std::string r = a;
  for (int i = 1; i < n; ++i) r += sep + a;
  return r;
}

UnicodeString U(const std::string& s) { return Utf8ToUnicode(s); }

// Depth EXISTS subqueries, each reading the row of the one around it, or,
// with Outermost, each comparing with the outermost row's n.
std::string CorrelatedChain(int Depth, bool Outermost) {
  std::string q = "SELECT id FROM t1 a0 WHERE ";
  for (int i = 1; i <= Depth; ++i) {
    const std::string a = "a" + std::to_string(i),
                      up = Outermost ? "a0.n" : "a" + std::to_string(i - 1) + (i == 1 ? ".id" : ".k");
    q += "EXISTS (SELECT k FROM t2 " + a + " WHERE " + a + ".k <= " + up + " AND ";
  }
  return q + "1 = 1" + Repeat(")", Depth);
}

// Expected outcomes besides 0 (runs) and an engine code.
constexpr int32_t kAnyError = -2;
constexpr int32_t kAnyOutcome = -3;

struct SQLHostileTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    // One row a table, so that a mutant's cross join of many stays one row.
    Sql.Exec(
        u"CREATE TABLE t1 (id INTEGER, n INTEGER, s VARCHAR(20), m MEMO, PRIMARY KEY (id));"
        u"CREATE INDEX t1n ON t1 (n);"
        u"CREATE TABLE t2 (k INTEGER, v DOUBLE, w VARCHAR(10));"
        u"INSERT INTO t1 VALUES (1, 3, 'abc', 'memo text');"
        u"INSERT INTO t2 VALUES (1, 2.5, NULL)");
    ResetScratch();
  }
  void ResetScratch() {
    Sql.Code(u"DROP TABLE t3");
    Sql.Exec(u"CREATE TABLE t3 (a INTEGER, b VARCHAR(10)); INSERT INTO t3 VALUES (1, 'x')");
  }
  // Runs Q: 0 when it ran, else the engine's native code (-1: another of
  // the system's errors).  Anything else escapes and fails the test.
  int32_t Outcome(const std::string& Q) { return Sql.Code(U(Q)); }
  // The database still answers.
  void ExpectSound(const std::string& After) {
    EXPECT_EQ(Sql.Rows(u"SELECT id, n, s FROM t1"), TRows({"1|3|abc"})) << After.substr(0, 200);
  }
};

// Nesting of every kind answers within its limit and is refused past it
// with its own error; long chains and lists answer.
TEST_P(SQLHostileTest, DepthAndLengthAreBoundedByLimits) {
  const int deep = 20000;
  const struct {
    std::string Q;
    int32_t Code;  // 0: runs
  } cases[] = {
      // Parentheses of one expression: at most kMaxExpressionDepth.
      {"SELECT " + Repeat("(", 120) + "n" + Repeat(")", 120) + " FROM t1", 0},
      {"SELECT " + Repeat("(", deep) + "n" + Repeat(")", deep) + " FROM t1", 30541},
      {"SELECT " + Repeat("ABS(", deep) + "n" + Repeat(")", deep) + " FROM t1", 30541},
      {"SELECT " + Repeat("CASE WHEN n = 3 THEN ", deep) + "1" + Repeat(" END", deep) + " FROM t1", 30541},
      // Queries inside queries: 400 scalar subqueries run; the statement's
      // nesting as a whole is bounded.
      {"SELECT " + Repeat("(SELECT ", 400) + "n FROM t1" + Repeat(") FROM t1", 400), 0},
      {"SELECT " + Repeat("(SELECT ", deep) + "n FROM t1" + Repeat(") FROM t1", deep), 30580},
      {"SELECT id FROM t1 WHERE " + Repeat("n IN (SELECT n FROM t1 WHERE ", 450) + "n = 3" + Repeat(")", 450), 0},
      {"SELECT id FROM t1 WHERE " + Repeat("n IN (SELECT n FROM t1 WHERE ", deep) + "n = 3" + Repeat(")", deep), 30580},
      {"SELECT id FROM t1 x WHERE " + Repeat("EXISTS (SELECT k FROM t2 WHERE k = x.id AND ", deep) + "k = 1" +
           Repeat(")", deep),
       30580},
      {CorrelatedChain(490, false), 0},
      // Each level reading the outermost row: no plan can run it.
      {CorrelatedChain(60, true), 30144},
      {"SELECT id FROM t1 WHERE " + Repeat("(SELECT MAX(k) FROM t2 WHERE k < ", 50) + "n" + Repeat(")", 50) +
           " IS NULL",
       30583},
      {"SELECT * FROM " + Repeat("(SELECT * FROM ", 400) + "t1" + Repeat(") d", 400), 0},
      {"SELECT * FROM " + Repeat("(SELECT * FROM ", deep) + "t1" + Repeat(") d", deep), 30580},
      {"SELECT * FROM " + Repeat("(", deep) + "t1" + Repeat(")", deep), 30580},
      {Repeat("(", deep) + "SELECT id FROM t1" + Repeat(")", deep), 30580},
      // Twelve levels deep, each with a hundred parentheses: the sum counts.
      {"SELECT " + Repeat(Repeat("(", 100) + "(SELECT ", 12) + "n FROM t1" +
           Repeat(") FROM t1" + Repeat(")", 100), 12) + " FROM t1",
       30580},
      // Chains: OR and AND, arithmetic, concatenation, division.
      {"SELECT COUNT(*) FROM t1 WHERE " + Chain("n = 4", " OR ", 70000) + " OR n = 3", 0},
      {"SELECT COUNT(*) FROM t1 WHERE " + Chain("n = 3", " AND ", 20000), 0},
      {"SELECT " + Chain("n", " + ", 70000) + " FROM t1", 0},
      {"SELECT LENGTH(" + Chain("s", " || ", 20000) + ") FROM t1", 0},
      {"SELECT " + Chain("n", " / ", 900) + " FROM t1", 0},
      {"SELECT " + Chain("n", " / ", 70000) + " FROM t1", 30541},
      {"SELECT " + Chain("n", " * ", 70000) + " FROM t1", 30541},
      // Lists: IN, VALUES, select list, set operations, tables.
      {"SELECT id FROM t1 WHERE n IN (" + Chain("7", ", ", 100000) + ", 3)", 0},
      {"SELECT " + Chain("n", ", ", 2000) + " FROM t1", 0},
      {Chain("SELECT n FROM t1", " UNION ALL ", kMaxSetOperands), 0},
      {Chain("SELECT n FROM t1", " UNION ", kMaxSetOperands + 1), 30581},
      {"SELECT COUNT(*) FROM " + Chain("t1", ", ", kMaxQueryTables), 0},
      {"SELECT COUNT(*) FROM t1 " + Repeat("JOIN t2 ON 1 = 1 ", kMaxQueryTables), 30582},
      // Huge literals.
      {"SELECT id FROM t1 WHERE n = " + Repeat("9", 100000), kAnyError},
      {"SELECT id FROM t1 WHERE s = '" + Repeat("x", 1000000) + "'", 0},
      {"SELECT id FROM t1 WHERE n < 1." + Repeat("9", 100000) + "e99999", kAnyError},
      {"SELECT -2147483648, 9223372036854775807, 1e308, 1e-400, -0 FROM t1", 0},
      {"SELECT -9223372036854775808, 9223372036854775808 FROM t1", kAnyOutcome},
  };
  for (const auto& c : cases) {
    const int32_t code = Outcome(c.Q);
    if (c.Code == kAnyError) {
      EXPECT_NE(code, 0) << c.Q.substr(0, 120);
    } else if (c.Code != kAnyOutcome) {
      EXPECT_EQ(code, c.Code) << c.Q.substr(0, 120) << " " << U8(Sql.LastError);
    }
  }
  ExpectSound("limits");
}

// The statements mutated.
const char* const kStatements[] = {
    "SELECT id, n + 1 AS x, s FROM t1 WHERE n > 2 AND s LIKE 'a%' OR id IN (1, 2, 3) ORDER BY x DESC",
    "SELECT t1.id, COUNT(*), SUM(t2.v) FROM t1 LEFT JOIN t2 ON t1.id = t2.k WHERE 3 < t1.n GROUP BY t1.id "
    "HAVING COUNT(*) > 0",
    "SELECT DISTINCT s FROM t1 UNION SELECT w FROM t2 EXCEPT SELECT 'zz' FROM t1",
    "SELECT TOP 3 id FROM t1 WHERE EXISTS (SELECT k FROM t2 WHERE t2.k = t1.id) ORDER BY 1",
    "SELECT d.x, (SELECT MAX(v) FROM t2) FROM (SELECT n * 2 AS x FROM t1 WHERE n BETWEEN 1 AND 9) d",
    "SELECT CASE WHEN n > 3 THEN 'big' ELSE COALESCE(s, 'none') END, UPPER(s) || '-' || TRIM(s) FROM t1",
    "SELECT MIN(m), MAX(m), ROUND(AVG(n), 2), ROUND(1234.5678, -2) FROM t1, t2 WHERE t1.id = t2.k",
    "SELECT x.id FROM t1 x, t1 y WHERE x.n <= y.n INTERSECT SELECT k FROM t2",
    "UPDATE t3 SET a = a + 1, b = 'u' WHERE 0 < a AND a < (SELECT MAX(n) FROM t1)",
    "INSERT INTO t3 (a, b) VALUES (1, 'x'), (2, NULL), (3, 'y')",
    "DELETE FROM t3 WHERE a IN (SELECT id FROM t1 WHERE n = 3) OR b IS NULL",
};

// The statement's tokens: quoted texts, numbers, names and operators.
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> r;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    size_t j = i + 1;
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '\'') {
      while (j < s.size() && s[j] != '\'') ++j;
      j = std::min(j + 1, s.size());
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.')) ++j;
    } else if ((c == '<' || c == '>' || c == '|') && j < s.size() && (s[j] == '=' || s[j] == '>' || s[j] == '|')) {
      ++j;
    }
    r.push_back(s.substr(i, j - i));
    i = j;
  }
  return r;
}

bool IsValueToken(const std::string& t) {
  return !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '\'');
}

// A mutant of the tokens: spans deleted or repeated, a literal made huge,
// a value wrapped deep.
std::string Mutant(std::vector<std::string> T, std::mt19937& Rng) {
  auto pick = [&](size_t n) { return size_t(Rng() % n); };
  static const char* const huge[] = {
      "99999999999999999999999999",       "1e308", "-2147483648", "1e-400", "9223372036854775808",
      "0.000000000000000000000000000001", "-0"};
  static const int counts[] = {1, 2, 5, 50, 300};
  static const int depths[] = {3, 60, 127, 129, 400, 2000};
  for (int k = 0, edits = 1 + int(pick(3)); k < edits && !T.empty(); ++k) {
    const size_t at = pick(T.size());
    const size_t len = 1 + pick(std::min<size_t>(5, T.size() - at));
    switch (pick(5)) {
      case 0: T.erase(T.begin() + std::ptrdiff_t(at), T.begin() + std::ptrdiff_t(at + len)); break;
      case 1: {
        const std::vector<std::string> span(T.begin() + std::ptrdiff_t(at), T.begin() + std::ptrdiff_t(at + len));
        for (int n = counts[pick(std::size(counts))]; n > 0; --n)
          T.insert(T.begin() + std::ptrdiff_t(at + len), span.begin(), span.end());
        break;
      }
      case 2:
        if (IsValueToken(T[at]))
          T[at] = T[at][0] == '\'' ? "'" + std::string(size_t(1) << (4 + pick(14)), 'q') + "'"
                                   : huge[pick(std::size(huge))];
        break;
      default: {
        if (!IsValueToken(T[at]) && T[at] != "n" && T[at] != "id") break;
        static const char* const wraps[][2] = {{"(", ")"},
                                               {"(SELECT ", " FROM t1)"},
                                               {"ABS(", ")"},
                                               {"CASE WHEN 1 = 1 THEN ", " END"},
                                               {"COALESCE(", ", 0)"},
                                               {"(SELECT MAX(k) FROM t2 WHERE k < ", ")"},
                                               {"- ", ""}};
        const auto& w = wraps[pick(std::size(wraps))];
        const int d = depths[pick(std::size(depths))];
        T[at] = Repeat(w[0], d) + T[at] + Repeat(w[1], d);
        break;
      }
    }
  }
  std::string s;
  for (const std::string& t : T) s += (s.empty() ? "" : " ") + t;
  return s;
}

int EnvInt(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::atoi(v) : Default;
}

TEST_P(SQLHostileTest, MutatedStatementsAnswerOrFail) {
  const int mutants = EnvInt("QD4_HOSTILE_MUTANTS", 24);
  const int seed = EnvInt("QD4_HOSTILE_SEED", 44);
  for (const char* base : kStatements) {
    ASSERT_EQ(Outcome(base), 0) << base << " " << U8(Sql.LastError);
    const std::vector<std::string> tokens = Tokens(base);
    std::mt19937 rng(uint32_t(seed) * 7919u + uint32_t(std::string(base).size()));
    for (int i = 0; i < mutants; ++i) {
      const std::string m = Mutant(tokens, rng);
      SCOPED_TRACE(m.substr(0, 300));
      Outcome(m);
      if (i % 8 == 7) ResetScratch();
    }
    ResetScratch();
  }
  ExpectSound("mutants");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLHostileTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
