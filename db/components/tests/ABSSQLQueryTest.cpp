// SQL text end to end over memory and file databases: queries with their
// clauses, joins, grouping, set operations, ORDER BY and TOP.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSSQLResultRows.h"

namespace qd4 {
namespace {

using namespace sqltest;

// The header, the rows and whether the result is live, or the native code
// of the failure.
TRows Outcome(TSQL& S, const char16_t* Q) {
  try {
    TRows r = S.Rows(Q);
    r.insert(r.begin(), S.Header());
    r.push_back(S.P.ReadOnly() ? "read-only" : "live");
    return r;
  } catch (const EABSException& e) {
    return TRows({"error " + std::to_string(e.NativeError())});
  }
}

// An outcome with each computed column's made-up name ("Expr{GUID}") as "Expr".
TRows Named(TRows R) {
  if (R.empty()) return R;
  std::string& h = R.front();
  for (size_t at; (at = h.find("Expr{")) != std::string::npos;) h.erase(at + 4, h.find('}', at) + 1 - (at + 4));
  return R;
}

struct QueryTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(
        u"CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, salary DOUBLE, PRIMARY KEY (id));"
        u"CREATE TABLE dept (id INTEGER, title VARCHAR(20));"
        u"INSERT INTO emp VALUES (1, 'Ann', 10, 100), (2, 'Bob', 10, 200), (3, 'Cid', 20, 300),"
        u" (4, 'Dan', NULL, 50);"
        u"INSERT INTO dept (id, title) VALUES (10, 'Sales'), (20, 'IT'), (30, 'HR')");
  }
};

// The empty text (and what is made of it alone) is a text column of one
// character whose values are the empty text, read as NULL as a stored
// empty text is.
TEST_P(QueryTest, EmptyTextInTheSelectListIsATextColumn) {
  for (const char16_t* q :
       {u"SELECT id, '' FROM emp WHERE id <= 2 ORDER BY id", u"SELECT id, '' FROM emp WHERE id <= 2",
        u"SELECT id, TRIM('') || '' AS e FROM emp WHERE id <= 2"}) {
    EXPECT_EQ(Sql.Sorted(q), TRows({"1|NULL", "2|NULL"})) << U8(q);
    TABSSQLTable& t = *Sql.P.ResultDataset();
    ASSERT_EQ(t.VisibleFieldCount(), 2);
    EXPECT_TRUE(IsStringAdvancedFieldType(t.VisibleFieldDef(1).Type)) << U8(q);
    EXPECT_GE(t.VisibleFieldDef(1).Size, 1) << U8(q);
  }
  EXPECT_EQ(Sql.Code(u"SELECT id, '' AS e INTO et FROM emp WHERE id = 3"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT id, e FROM et"), TRows({"3|NULL"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE et SET e = 'z'"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT e FROM et"), TRows({"z"}));
}

TEST_P(QueryTest, SelectWhereOrder) {
  EXPECT_EQ(Sql.Rows(u"SELECT name FROM emp WHERE salary > 150 ORDER BY name DESC"), TRows({"Cid", "Bob"}));
  EXPECT_EQ(Sql.Rows(u"SELECT * FROM emp WHERE id = 2"), TRows({"2|Bob|10|200"}));
  EXPECT_EQ(Sql.Header(), "id|name|dept|salary");
  EXPECT_EQ(Sql.Rows(u"SELECT id, salary * 2 AS twice FROM emp WHERE id <= 2 ORDER BY 1"), TRows({"1|200", "2|400"}));
  EXPECT_EQ(Sql.Header(), "id|twice");
}

// A BETWEEN part of WHERE is read as an index range where it can be; the
// rows must be those BETWEEN itself selects.
TEST_P(QueryTest, BetweenAsARangeSelectsWhatBetweenDoes) {
  Sql.Exec(u"CREATE INDEX emp_dept ON emp (dept)");
  const std::pair<const char16_t*, TRows> cases[] = {
      {u"id BETWEEN 2 AND 3", {"2", "3"}},
      {u"id BETWEEN 1.5 AND 3", {"2", "3"}},
      {u"id BETWEEN 3 AND 2", {}},
      {u"dept BETWEEN 10 AND 20 AND salary > 100", {"2", "3"}},
      {u"salary < 250 AND dept BETWEEN 5 AND 15", {"1", "2"}},
      {u"NOT (dept BETWEEN 10 AND 15)", {"3"}},  // NULL is neither in nor out
      {u"dept NOT BETWEEN 15 AND 30", {"1", "2"}},
      {u"dept BETWEEN NULL AND 20", {}},
      {u"name BETWEEN 'ann' AND 'bz'", {"1", "2"}},  // texts ignore case
  };
  for (const auto& [where, want] : cases) {
    const UnicodeString q = UnicodeString(u"SELECT id FROM emp WHERE ") + where;
    EXPECT_EQ(Sql.Sorted(q), want) << U8(q);
  }
}

TEST_P(QueryTest, Joins) {
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e, dept d WHERE e.dept = d.id"),
            TRows({"Ann|Sales", "Bob|Sales", "Cid|IT"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e JOIN dept d ON e.dept = d.id WHERE d.title = 'Sales'"),
            TRows({"Ann|Sales", "Bob|Sales"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT e.name, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id"),
            TRows({"Ann|Sales", "Bob|Sales", "Cid|IT", "Dan|NULL"}));
}

TEST_P(QueryTest, Grouping) {
  EXPECT_EQ(Sql.Rows(u"SELECT dept, COUNT(*) AS n, SUM(salary) FROM emp GROUP BY dept HAVING COUNT(*) > 1"),
            TRows({"10|2|300"}));
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM emp"), TRows({"4"}));
}

TEST_P(QueryTest, SetOperations) {
  EXPECT_EQ(Sql.Rows(u"SELECT dept FROM emp UNION SELECT id FROM dept ORDER BY 1"), TRows({"NULL", "10", "20", "30"}));
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM dept EXCEPT SELECT dept FROM emp"), TRows({"30"}));
}

// A set operation over filtered stored tables reads them in place when it
// sorts in memory (pairs of one type) and orders copies of their rows
// otherwise (an INTEGER paired with a DOUBLE); both must give what the
// same blocks read through FROM subqueries give.
TEST_P(QueryTest, SetOperationsOverFilteredTables) {
  Sql.Exec(u"CREATE TABLE d2 (v DOUBLE); INSERT INTO d2 VALUES (10), (20), (50), (NULL)");
  const struct {
    const char16_t* Query;
    const char16_t* Through;  // the same through FROM subqueries
    TRows Rows;               // sorted
  } cases[] = {
      {u"SELECT dept FROM emp WHERE salary > 60 INTERSECT SELECT id FROM dept WHERE id < 30",
       u"SELECT dept FROM (SELECT * FROM emp WHERE salary > 60) x INTERSECT SELECT id FROM (SELECT * FROM dept WHERE "
       u"id < 30) y",
       {"10", "20"}},
      {u"SELECT dept FROM emp WHERE salary > 60 EXCEPT ALL SELECT id FROM dept WHERE id = 10",
       u"SELECT dept FROM (SELECT * FROM emp WHERE salary > 60) x EXCEPT ALL SELECT id FROM (SELECT * FROM dept WHERE "
       u"id = 10) y",
       {"10", "20"}},
      {u"SELECT dept FROM emp WHERE salary > 60 UNION SELECT v FROM d2 WHERE v > 15",
       u"SELECT dept FROM (SELECT * FROM emp WHERE salary > 60) x UNION SELECT v FROM (SELECT * FROM d2 WHERE v > 15) "
       u"y",
       {"10", "20", "50"}},
      {u"SELECT dept FROM emp WHERE salary > 60 INTERSECT SELECT v FROM d2 WHERE v < 40",
       u"SELECT dept FROM (SELECT * FROM emp WHERE salary > 60) x INTERSECT SELECT v FROM (SELECT * FROM d2 WHERE v < "
       u"40) y",
       {"10", "20"}},
      {u"SELECT dept FROM emp WHERE salary > 60 EXCEPT ALL SELECT v FROM d2 WHERE v < 15",
       u"SELECT dept FROM (SELECT * FROM emp WHERE salary > 60) x EXCEPT ALL SELECT v FROM (SELECT * FROM d2 WHERE v < "
       u"15) y",
       {"10", "20"}},
      {u"SELECT v FROM d2 WHERE v > 5 EXCEPT SELECT dept FROM emp WHERE name <> 'Cid'",
       u"SELECT v FROM (SELECT * FROM d2 WHERE v > 5) y EXCEPT SELECT dept FROM (SELECT * FROM emp WHERE name <> "
       u"'Cid') x",
       {"20", "50"}},
      {u"SELECT id FROM dept WHERE id > 10 UNION SELECT dept FROM emp WHERE id > 2 INTERSECT SELECT v FROM d2 WHERE v "
       u"IS NOT NULL",
       u"SELECT id FROM (SELECT * FROM dept WHERE id > 10) a UNION SELECT dept FROM (SELECT * FROM emp WHERE id > 2) b "
       u"INTERSECT SELECT v FROM (SELECT * FROM d2 WHERE v IS NOT NULL) c",
       {"20", "30"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sql.Sorted(c.Query), c.Rows) << U8(c.Query);
    EXPECT_EQ(Sql.Sorted(c.Through), c.Rows) << U8(c.Through);
  }
}

// TOP over an ordering keeps only the rows its window reaches; what it gives
// must be the slice of the full ordering, ties and NULLs included.
TEST_P(QueryTest, TopWindowIsTheSliceOfTheFullOrdering) {
  UnicodeString values;
  for (int i = 1; i <= 60; ++i) {
    // Few distinct keys, so that most windows end inside a run of ties.
    const UnicodeString k = i % 7 == 0 ? UnicodeString(u"NULL") : IntToStr(i % 4);
    const UnicodeString d =
        i % 5 == 0 ? UnicodeString(u"NULL") : u"CAST('2024-01-0" + IntToStr(1 + i % 3) + u"' AS DATE)";
    // Texts that differ by case, by a blank, by a letter the collation
    // places apart from its code; some NULL.
    static const char16_t* const texts[] = {u"'b'", u"'B'", u"'a'", u"'ab'", u"'a b'", u"NULL", u"'ё'", u"'е'", u"'Ж'"};
    const UnicodeString u = texts[(i * 5) % 9];
    values += (i > 1 ? u", (" : u"(") + IntToStr(i) + u", " + k + u", " + IntToStr(i % 3) + u".5, " + d + u", 'n" +
              IntToStr(i % 2) + u"', " + u + u", " + u + u")";
  }
  Sql.Exec(
      u"CREATE TABLE t (id INTEGER, k INTEGER, f DOUBLE, d DATE, s VARCHAR(5), u VARCHAR(6), w WIDESTRING(6));"
      u"INSERT INTO t VALUES " +
      values);
  struct TCase {
    const char16_t* Select;  // the block without TOP; it ends with its ORDER BY
    int Top, First;
  };
  const TCase cases[] = {
      {u"id, k FROM t ORDER BY k", 10, 1},
      {u"id, k FROM t ORDER BY k DESC", 10, 1},
      {u"id, k FROM t ORDER BY k DESC", 7, 12},
      {u"id, k, f FROM t ORDER BY f DESC, k", 5, 3},
      {u"id, d FROM t WHERE id > 9 ORDER BY d", 9, 1},
      {u"id, d, k FROM t ORDER BY d DESC, k DESC", 4, 20},
      {u"id, k * 2 AS k2 FROM t ORDER BY k2", 6, 1},
      {u"id FROM t ORDER BY k, f", 8, 2},             // keys outside the select list
      {u"id, s, k FROM t ORDER BY s, k DESC", 9, 1},  // text keys, by the collation
      {u"id, u FROM t ORDER BY u", 10, 1},
      {u"id, u, k FROM t ORDER BY u DESC, k", 7, 5},
      {u"id FROM t ORDER BY w, id DESC", 5, 20},
      {u"id, w FROM t ORDER BY w DESC", 12, 1},
      {u"k, COUNT(*) AS n FROM t GROUP BY k ORDER BY n DESC", 2, 1},
      {u"id, k FROM t ORDER BY k", 100, 55},  // past the end
  };
  auto check = [&](const TCase& c, const char* Where) {
    const TRows all = Sql.Rows(UnicodeString(u"SELECT ") + c.Select);
    const UnicodeString top = u"SELECT TOP " + IntToStr(c.Top) + u", " + IntToStr(c.First) + u" " + c.Select;
    const size_t from = std::min(all.size(), size_t(c.First - 1));
    const TRows want(all.begin() + std::ptrdiff_t(from),
                     all.begin() + std::ptrdiff_t(std::min(all.size(), from + size_t(c.Top))));
    EXPECT_EQ(Sql.Rows(top), want) << U8(top) << Where;
  };
  for (const TCase& c : cases) check(c, "");
  // A filtered table's window reads the records its bitmap shows; with
  // records deleted and their room taken again, record order is not the
  // order of the inserts, and ties keep record order.
  Sql.Exec(
      u"DELETE FROM t WHERE id - id / 3 * 3 = 0 OR id < 8;"
      u"INSERT INTO t (id, k, f, s) VALUES (61, 1, 0.5, 'n1'), (62, 3, 2.5, 'n0'), (63, NULL, 1.5, 'n1'), "
      u"(64, 1, 1.5, 'n0'), (65, 0, 0.5, 'n1');"
      u"CREATE INDEX t_k ON t (k)");
  const TCase filtered[] = {
      {u"id, k FROM t WHERE f > 1 ORDER BY k", 6, 1},
      {u"id, k FROM t WHERE s = 'n1' ORDER BY k DESC", 5, 3},
      {u"id, k, f FROM t WHERE k <> 2 ORDER BY f DESC, k", 7, 1},
      {u"id FROM t WHERE k = 1 ORDER BY f", 3, 2},  // the filter served by the index
      {u"id, k FROM t WHERE k > 1 AND f < 2 ORDER BY k, f DESC", 4, 1},
      {u"id, k FROM t WHERE f > 100 ORDER BY k", 5, 1},  // no row passes
      {u"id, k FROM t WHERE id > 0 ORDER BY k", 100, 30},
  };
  for (const TCase& c : filtered) check(c, " after the changes");
  Sql.Exec(u"START TRANSACTION; DELETE FROM t WHERE id = 61 OR id = 10; INSERT INTO t (id, k, f) VALUES (66, 1, 9.5)");
  for (const TCase& c : filtered) check(c, " in a transaction");
  Sql.Exec(u"ROLLBACK");
}

// A caller that reads each result at once gets plain one-table selections
// straight from the stored table; rows and column names must be those of
// the copy other callers get.
TEST_P(QueryTest, ResultReadInPlaceIsTheCopysResult) {
  TSQL inPlace{Fx.Name()};
  inPlace.P.SetTransientResults(true);
  const char16_t* const queries[] = {
      u"SELECT * FROM emp",
      u"SELECT name FROM emp WHERE salary > 150",
      u"SELECT * FROM emp WHERE id = 2",
      u"SELECT name, dept FROM emp WHERE id = 9",
      u"SELECT e.name, e.id FROM emp e WHERE e.dept = 10",
      u"SELECT id, id FROM emp",
      u"SELECT name AS n, id AS n FROM emp",
      u"SELECT id AS name, name FROM emp",
      u"SELECT name FROM emp WHERE dept IS NULL",
      u"SELECT salary, id FROM emp WHERE id BETWEEN 2 AND 3",
      u"SELECT name FROM emp WHERE name LIKE 'b%'",
      u"SELECT id FROM emp WHERE ROWNUM <= 2",
      u"SELECT name FROM emp WHERE id IN (SELECT id FROM emp WHERE dept = 10)",
      u"SELECT name FROM emp WHERE EXISTS (SELECT * FROM dept d WHERE d.id = emp.dept AND d.title = 'IT')",
      u"SELECT * FROM (SELECT id, name FROM emp) x WHERE id > 1",
      u"SELECT name FROM emp WHERE salary > 75 ORDER BY name DESC",
      u"SELECT DISTINCT dept FROM emp",
      u"SELECT TOP 2 id FROM emp",
      u"SELECT id, salary + 1 AS s1 FROM emp WHERE dept = 10",
  };
  for (const char16_t* q : queries) EXPECT_EQ(Outcome(inPlace, q), Outcome(Sql, q)) << U8(q);
  // The table read in place is let go with the next statement of a script.
  EXPECT_EQ(inPlace.Code(u"CREATE TABLE t2 (a INTEGER); INSERT INTO t2 VALUES (1), (2)"), 0);
  EXPECT_EQ(inPlace.Code(u"SELECT a FROM t2 WHERE a = 1; UPDATE t2 SET a = 3 WHERE a = 2; DROP TABLE t2"), 0)
      << U8(inPlace.LastError);
}

// A comparison, sum or product of two non-null integers (columns,
// constants) reads them in place; every answer must be the general
// comparison's or arithmetic's of the same values, which a computed operand
// (x + 0) takes.
TEST_P(QueryTest, IntegerComparisonsGiveWhatTheGeneralComparisonGives) {
  Sql.Exec(
      u"CREATE TABLE iw (id INTEGER, b BYTE, s SMALLINT, i INTEGER, g LARGEINT, w WORD);"
      u"INSERT INTO iw VALUES (1, 0, -32768, -2147483647, -9000000000000000000, 0),"
      u" (2, 255, 32767, 2147483647, 9000000000000000000, 65535), (3, NULL, NULL, NULL, NULL, NULL),"
      u" (4, 7, 7, 7, 7, 7), (5, 8, -7, 70000, 70000, 300)");
  const char16_t* const columns[] = {u"b", u"s", u"i", u"g", u"w", u"id"};
  const char16_t* const operators[] = {u"=", u"<>", u"<", u">", u"<=", u">="};
  const char16_t* const constants[] = {u"7", u"-7", u"0", u"255", u"32767", u"-32768", u"70000", u"9000000000000000000",
                                       u"s", u"i",  u"g"};
  int32_t rows = 0;
  for (const char16_t* c : columns)
    for (const char16_t* op : operators)
      for (const char16_t* k : constants) {
        const UnicodeString where = UnicodeString(c) + u" " + op + u" ";
        const UnicodeString fast = u"SELECT id FROM iw WHERE " + where + k;
        const UnicodeString general = u"SELECT id FROM iw WHERE " + where + u"(" + k + u" + 0)";
        const TRows got = Sql.Sorted(fast);
        EXPECT_EQ(got, Sql.Sorted(general)) << U8(fast);
        rows += int32_t(got.size());
      }
  EXPECT_GT(rows, 0);
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM iw WHERE s < i"), TRows({"2", "5"}));
  // Sums and products of two 32-bit integers, wrapping as the general
  // arithmetic does, and of other types (whose operand types x + 0 keeps).
  const std::pair<const char16_t*, const char16_t*> sums[] = {
      {u"SELECT id, i + 1, i * 3, i + i, 1 + i, i * i FROM iw",
       u"SELECT id, i + (1 + 0), i * (3 + 0), i + (i + 0), 1 + (i + 0), i * (i + 0) FROM iw"},
      {u"SELECT id, s + 1, b * 2, g + 1, s + i FROM iw",
       u"SELECT id, s + (1 + 0), b * (2 + 0), g + (1 + 0), s + (i + 0) FROM iw"},
      {u"SELECT id FROM iw WHERE i + 1 > 7", u"SELECT id FROM iw WHERE i + (1 + 0) > 7"},
  };
  for (const auto& [fast, general] : sums) EXPECT_EQ(Sql.Sorted(fast), Sql.Sorted(general)) << U8(fast);
  EXPECT_EQ(Sql.Rows(u"SELECT i + 1 FROM iw WHERE id = 2"), TRows({"-2147483648"}));
}

// A filter's comparison answered without its logical value, with sums and
// products of 32-bit integers read in place on either side, against the
// general arithmetic and comparison (a CAST operand is never read in place).
TEST_P(QueryTest, ComputedIntegerOperandsCompareAsTheGeneralArithmetic) {
  Sql.Exec(
      u"CREATE TABLE ia (id INTEGER, s SMALLINT, i INTEGER, g LARGEINT);"
      u"INSERT INTO ia VALUES (1, -32768, 2147483647, -9000000000000000000), (2, 32767, -2147483647, 70000),"
      u" (3, NULL, NULL, NULL), (4, 7, 7, 7), (5, -7, 70000, 2147483648)");
  const std::pair<const char16_t*, const char16_t*> operands[] = {
      {u"i + 1", u"i + CAST(1 AS INTEGER)"}, {u"i * 2", u"i * CAST(2 AS INTEGER)"},
      {u"1 + i", u"CAST(1 AS INTEGER) + i"}, {u"i + i", u"i + CAST(i AS INTEGER)"},
      {u"s + 1", u"s + CAST(1 AS INTEGER)"}, {u"g + 1", u"g + CAST(1 AS INTEGER)"},
      {u"7", u"CAST(7 AS INTEGER)"},
  };
  const char16_t* const others[] = {u"14", u"-2147483648", u"-2", u"8", u"i", u"g", u"s * 2"};
  int32_t rows = 0;
  for (const auto& [fast, general] : operands)
    for (const char16_t* op : {u"=", u"<>", u"<", u">", u"<=", u">="})
      for (const char16_t* k : others) {
        const UnicodeString q = UnicodeString(u"SELECT id FROM ia WHERE ") + fast + u" " + op + u" " + k;
        const TRows got = Sql.Sorted(q);
        EXPECT_EQ(got, Sql.Sorted(UnicodeString(u"SELECT id FROM ia WHERE ") + general + u" " + op + u" " + k))
            << U8(q);
        EXPECT_EQ(Sql.Sorted(UnicodeString(u"SELECT id FROM ia WHERE ") + k + u" " + op + u" " + fast),
                  Sql.Sorted(UnicodeString(u"SELECT id FROM ia WHERE ") + k + u" " + op + u" " + general))
            << U8(q);
        rows += int32_t(got.size());
      }
  EXPECT_GT(rows, 0);
  // The wrapped sum: 2147483647 + 1 is the lowest 32-bit integer.
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM ia WHERE i + 1 < 0"), TRows({"1", "2"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM ia WHERE NOT (i + 1 > 8) AND id > 3"), TRows({"4"}));
}

// The rows of the last result read through TABSSQLResultRows (streamed when
// the root streams), each value with its type; "streamed" or "table" after
// them; the native code of a failure instead.
TRows ReadRows(TSQL& S, const char16_t* Q) {
  TRows r = ForwardOutcome(S, Q, true);
  if (r.size() == 1 && (r[0] == "no rows" || r[0].rfind("error ", 0) == 0)) return r;
  r.push_back(S.P.StreamedRoot() ? "streamed" : "table");
  return r;
}

// Puts a process-wide switch back as the test found it.
struct TRestoreSwitch {
  explicit TRestoreSwitch(bool& S) : Switch(S), Was(S) {}
  ~TRestoreSwitch() { Switch = Was; }
  bool& Switch;
  const bool Was;
};

// Two processors that read each result once, forwards, as zevsql does;
// the second keeps its statements.
struct TForwardReaders {
  explicit TForwardReaders(const UnicodeString& Database) : Streamed(Database), Kept(Database) {
    for (TSQL* s : {&Streamed, &Kept}) {
      s->P.SetTransientResults(true);
      s->P.SetStreamedResults(true);
    }
    Kept.P.SetKeepStatements(true);
  }
  TSQL Streamed, Kept;
};

// A reader of each result once, forwards, gets computed columns over one
// table streamed through the projection; every value (and its type) and
// every failure must be the copy's, also when the statement is kept and
// run again.
TEST_P(QueryTest, StreamedResultsAreTheCopysRows) {
  Sql.Exec(
      u"CREATE TABLE ev (id INTEGER, d DATE, t TIMESTAMP, n VARCHAR(4), w WIDESTRING(6), f DOUBLE, b BLOB);"
      u"INSERT INTO ev VALUES (1, CAST('2021-03-04' AS DATE), CAST('2021-03-04 05:06:07' AS TIMESTAMP),"
      u" 'ab', 'xyz', 1.5, NULL), (2, NULL, NULL, NULL, NULL, NULL, NULL),"
      u" (3, CAST('1999-12-31' AS DATE), CAST('2000-01-01 00:00:00' AS TIMESTAMP), 'abcd', 'uvwxyz', -0.25, NULL)");
  TForwardReaders readers{Fx.Name()};
  TSQL &streamed = readers.Streamed, &kept = readers.Kept;
  // Each query with how its result ends: streamed, a table, or its error.
  const std::pair<const char16_t*, const char*> queries[] = {
      {u"SELECT id, CASE WHEN salary > 150 THEN 'big' ELSE 'small' END, COALESCE(dept, -1) FROM emp", "streamed"},
      {u"SELECT UPPER(name), LENGTH(name), LOWER(name) || '!' FROM emp WHERE name LIKE 'b%' OR name LIKE 'C%'",
       "streamed"},
      {u"SELECT id, salary / 3, salary * id, id / 2, -id FROM emp WHERE id <= 3", "streamed"},
      {u"SELECT id, EXTRACT(MONTH FROM d), COALESCE(d, d), CAST(t AS DATE), d + 1, t FROM ev", "streamed"},
      {u"SELECT CAST(id AS VARCHAR(2)), n || n, SUBSTRING(n FROM 2 FOR 2), w, UPPER(w), TRIM(n) FROM ev", "streamed"},
      {u"SELECT CASE id WHEN 1 THEN d END, CASE WHEN id = 2 THEN NULL ELSE f END, f * 2 FROM ev", "streamed"},
      {u"SELECT id, NULL, 'x', 1 = 1, id > 1 FROM ev", "error 30184"},
      {u"SELECT id, NULL, 'x', id - 1 FROM ev", "streamed"},
      {u"SELECT id, NULL, 'x', '', id - 1 FROM ev", "streamed"},
      {u"SELECT id, TRIM(''), '' || '', n || '', CASE WHEN id = 2 THEN '' ELSE n END FROM ev", "streamed"},
      {u"SELECT id, '' FROM ev ORDER BY id DESC", "table"},
      {u"SELECT ROWNUM, id, ROWNUM * 10 FROM emp", "streamed"},
      {u"SELECT id, (SELECT title FROM dept WHERE dept.id = emp.dept) FROM emp", "streamed"},
      {u"SELECT name, id FROM emp WHERE id IN (SELECT id FROM emp WHERE salary > 100)", "table"},
      {u"SELECT name || '.', id FROM emp WHERE id IN (SELECT id FROM emp WHERE salary > 100)", "streamed"},
      {u"SELECT COUNT(*), MAX(salary) FROM emp WHERE dept = 10", "streamed"},
      {u"SELECT id, b FROM ev", "table"},
      {u"SELECT id, 1 / (id - 2) FROM ev", "error 30128"},  // raised while the rows are read
      {u"SELECT id, salary + 1 FROM emp ORDER BY 2 DESC", "table"},
      {u"SELECT DISTINCT dept + 1 FROM emp", "table"},
      {u"SELECT TOP 2 id * 2 FROM emp", "table"},
      {u"SELECT * FROM emp WHERE id = 2", "table"},
      {u"SELECT id, name FROM emp WHERE 1 = 0", "table"},
      {u"SELECT id + 1 AS a, name AS a FROM emp", "streamed"},
      // Groupings over a join whose rows they read as they come: the
      // groups stream too, unless something is left to apply to them.
      {u"SELECT d.id, COUNT(e.id), SUM(e.salary) FROM dept d LEFT JOIN emp e ON e.dept = d.id GROUP BY d.id",
       "streamed"},
      {u"SELECT e.dept, COUNT(*), MAX(d.title) FROM emp e JOIN dept d ON d.id = e.dept GROUP BY e.dept", "streamed"},
      {u"SELECT e.salary, COUNT(*) FROM emp e JOIN dept d ON d.id = e.dept GROUP BY e.salary", "streamed"},
      {u"SELECT d.id, SUM(1 / (e.id - 2)) FROM dept d JOIN emp e ON e.dept = d.id GROUP BY d.id", "error 30128"},
      {u"SELECT d.id, COUNT(*) FROM dept d JOIN emp e ON e.dept = d.id GROUP BY d.id ORDER BY 2 DESC", "table"},
      {u"SELECT d.id, COUNT(*) FROM dept d JOIN emp e ON e.dept = d.id GROUP BY d.id HAVING COUNT(*) > 1", "table"},
      {u"SELECT DISTINCT COUNT(*) FROM dept d JOIN emp e ON e.dept = d.id GROUP BY d.id", "table"},
      {u"SELECT TOP 1 d.id, COUNT(*) FROM dept d JOIN emp e ON e.dept = d.id GROUP BY d.id", "table"},
  };
  for (const auto& [q, ends] : queries) {
    TRows copy = ReadRows(Sql, q);
    ASSERT_FALSE(copy.empty());
    TRows got = ReadRows(streamed, q);
    // The forms a stream serves: a computation read forwards over one
    // table, without ordering, DISTINCT or TOP.
    EXPECT_EQ(got.back(), ends) << U8(q);
    if (got.back() == "streamed") got.back() = "table";
    EXPECT_EQ(got, copy) << U8(q);
    for (int run = 0; run < 2; ++run) {
      TRows again = ReadRows(kept, q);
      if (again.back() == "streamed") again.back() = "table";
      EXPECT_EQ(again, copy) << U8(q) << " kept, run " << run;
    }
  }
  // A kept streamed tree answers what the table holds after a change made
  // through the keeping processor.
  const char16_t* const computed = u"SELECT id, salary * 2, UPPER(name) FROM emp WHERE dept = 10";
  TRows before = ReadRows(kept, computed);
  EXPECT_EQ(before.back(), "streamed");
  before.back() = "table";
  EXPECT_EQ(before, ReadRows(Sql, computed));
  EXPECT_EQ(kept.Code(u"UPDATE emp SET salary = salary + 1, name = 'zed' WHERE id = 1"), 0);
  EXPECT_EQ(kept.Code(u"INSERT INTO emp VALUES (7, 'Gil', 10, 5)"), 0);
  TRows after = ReadRows(kept, computed);
  EXPECT_EQ(after.back(), "streamed");
  after.back() = "table";
  EXPECT_EQ(after, ReadRows(Sql, computed));
  EXPECT_EQ(after.size(), 4u);
  // A result held open (no TransientResults) is always a table.
  TSQL held{Fx.Name()};
  held.P.SetStreamedResults(true);
  EXPECT_EQ(ReadRows(held, u"SELECT id, salary * 2 FROM emp WHERE dept = 10").back(), "table");
  // A BLOB column is read from the copy's BLOB stream.
  EXPECT_EQ(ReadRows(streamed, u"SELECT id, b FROM ev").back(), "table");
}

// A kept statement whose tree is built anew at every run takes the stored
// tables its last tree read, still open, with their filter, order and
// bitmap dropped and their projection kept when it is asked again; every
// run must give what a fresh statement gives and what a kept one that
// opens its tables anew gives, across changes and definitions between runs.
TEST_P(QueryTest, KeptStatementsRebuiltOverOpenTablesGiveWhatFreshOnesGive) {
  TRestoreSwitch restore(SQLTablesKeptOpen());
  TForwardReaders readers{Fx.Name()};
  TSQL& kept = readers.Kept;
  const char16_t* const queries[] = {
      u"SELECT DISTINCT dept FROM emp ORDER BY dept",
      u"SELECT DISTINCT name AS n FROM emp WHERE salary > 60 ORDER BY n DESC",
      u"SELECT TOP 2 id, salary FROM emp WHERE dept = 10 ORDER BY salary DESC, id",
      u"SELECT e.name, d.title FROM emp e JOIN dept d ON d.id = e.dept ORDER BY e.name",
      u"SELECT d.id, COUNT(e.id) FROM dept d LEFT JOIN emp e ON e.dept = d.id GROUP BY d.id",
      u"SELECT a.id, b.name FROM emp a JOIN emp b ON a.dept = b.dept AND a.id < b.id ORDER BY a.id, b.name",
      u"SELECT id FROM emp WHERE salary > 100 UNION SELECT id FROM dept EXCEPT SELECT dept FROM emp WHERE id = 1",
      u"SELECT name FROM emp UNION SELECT title FROM dept INTERSECT SELECT title FROM dept WHERE id > 10",
      u"SELECT x.n, x.s FROM (SELECT name AS n, salary AS s FROM emp WHERE id > 1) x ORDER BY x.s",
      u"SELECT * FROM emp ORDER BY name",
      u"SELECT dept, SUM(salary) FROM emp GROUP BY dept HAVING COUNT(*) > 1",
      u"SELECT d.title, (SELECT MAX(e.salary) FROM emp e WHERE e.dept = d.id) FROM dept d ORDER BY 1",
      u"SELECT DISTINCT nosuch FROM emp",
      u"SELECT name, salary FROM emp WHERE id = 3",
      u"SELECT title FROM dept d WHERE EXISTS (SELECT 1 FROM emp e WHERE e.dept = d.id AND e.salary > 60)",
  };
  // Made between the runs through the keeping processor, which holds the
  // database alone as zevsql's does; with whether each must succeed.  The
  // tables a change of rows finds open under the kept statements stay open
  // across it.
  const std::pair<const char16_t*, bool> changes[] = {
      {u"UPDATE emp SET salary = salary + 500, name = 'Abe' WHERE id = 3", true},
      {u"INSERT INTO emp VALUES (5, 'Eve', 30, 75)", true},
      {u"UPDATE emp SET id = 1 WHERE id = 5", false},
      {u"INSERT INTO emp VALUES (6, 'Fay', 20, 65), (2, 'Dup', 10, 1)", false},
      {u"START TRANSACTION", true},
      {u"UPDATE emp SET dept = 30, name = 'Ada' WHERE salary < 100", true},
      {u"DELETE FROM emp WHERE id = 2", true},
      {u"ROLLBACK", true},
      {u"START TRANSACTION", true},
      {u"INSERT INTO emp SELECT id + 10, title, id, id FROM dept", true},
      {u"COMMIT", true},
      {u"ALTER TABLE emp ADD (extra INTEGER)", true},
      {u"DELETE FROM dept WHERE id = 20", true},
      {u"CREATE INDEX emp_name ON emp (name)", true},
      {u"UPDATE emp SET name = 'Al' WHERE id = 1", true},
  };
  auto runAll = [&](const char* When) {
    // Results read as tables, with their headers and ReadOnly.
    TSQL keptTables{Fx.Name()};
    keptTables.P.SetTransientResults(true);
    keptTables.P.SetKeepStatements(true);
    for (const char16_t* q : queries) {
      SQLTablesKeptOpen() = true;
      TSQL fresh{Fx.Name()};
      fresh.P.SetTransientResults(true);
      fresh.P.SetStreamedResults(true);
      const TRows want = ReadRows(fresh, q);
      TSQL freshTables{Fx.Name()};
      freshTables.P.SetTransientResults(true);
      const TRows wantTables = Named(Outcome(freshTables, q));
      for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(ReadRows(kept, q), want) << U8(q) << " " << When << ", run " << run;
        EXPECT_EQ(Named(Outcome(keptTables, q)), wantTables) << U8(q) << " " << When << ", run " << run;
      }
      // The same statement kept without its tables held open.
      SQLTablesKeptOpen() = false;
      TSQL closing{Fx.Name()};
      closing.P.SetTransientResults(true);
      closing.P.SetStreamedResults(true);
      closing.P.SetKeepStatements(true);
      for (int run = 0; run < 2; ++run) EXPECT_EQ(ReadRows(closing, q), want) << U8(q) << " not held, run " << run;
    }
    SQLTablesKeptOpen() = true;
  };
  runAll("at first");
  for (const auto& [c, succeeds] : changes) {
    if (succeeds) EXPECT_EQ(kept.Code(c), 0) << U8(c) << ": " << U8(kept.LastError);
    else EXPECT_NE(kept.Code(c), 0) << U8(c);
    runAll(U8(c).c_str());
  }
  const char16_t* const titles = u"SELECT DISTINCT title FROM dept";
  EXPECT_EQ(ReadRows(kept, titles), ReadRows(kept, titles));
  EXPECT_EQ(kept.Code(u"DROP TABLE dept"), 0) << U8(kept.LastError);
  TSQL fresh{Fx.Name()};
  EXPECT_EQ(ReadRows(kept, titles), ReadRows(fresh, titles));
  EXPECT_EQ(ReadRows(kept, titles).size(), 1u);
}

// A change of rows frees only the trees of the kept statements that may
// name its table (they keep their parses and their open tables for the
// next build); the others keep their trees and open tables across it.
// Every kept statement, over the changed table, over the other or over
// both, must give what a fresh one gives after each change, a failed one, a
// rolled-back transaction and a definition.
TEST_P(QueryTest, KeptStatementsAcrossChangesOfOtherTablesGiveWhatFreshOnesGive) {
  TForwardReaders readers{Fx.Name()};
  TSQL& kept = readers.Kept;
  const char16_t* const queries[] = {
      u"SELECT id, name, salary FROM emp WHERE dept = 10",
      u"SELECT name FROM emp WHERE id = 2",
      u"SELECT COUNT(*), SUM(salary) FROM EMP",
      u"SELECT title FROM dept WHERE id = 20",
      u"SELECT COUNT(*) FROM dept",
      u"SELECT DISTINCT title FROM dept ORDER BY title",
      u"SELECT id, title FROM dept ORDER BY id DESC",
      u"SELECT d.title, COUNT(e.id) FROM dept d LEFT JOIN emp e ON e.dept = d.id GROUP BY d.title",
      u"SELECT title FROM dept d WHERE EXISTS (SELECT 1 FROM emp e WHERE e.dept = d.id)",
      u"SELECT id FROM dept WHERE id IN (SELECT dept FROM emp)",
  };
  auto runAll = [&](const std::string& When) {
    for (const char16_t* q : queries) {
      TSQL fresh{Fx.Name()};
      fresh.P.SetTransientResults(true);
      fresh.P.SetStreamedResults(true);
      const TRows want = ReadRows(fresh, q);
      for (int run = 0; run < 2; ++run) EXPECT_EQ(ReadRows(kept, q), want) << U8(q) << " " << When << ", run " << run;
    }
  };
  // Each step through the keeping processor, with whether it must succeed.
  const std::pair<const char16_t*, bool> steps[] = {
      {u"UPDATE emp SET salary = salary + 1, dept = 30 WHERE id = 2", true},
      {u"INSERT INTO emp VALUES (6, 'Fay', 20, 80)", true},
      {u"UPDATE dept SET title = 'Ops' WHERE id = 30", true},
      {u"DELETE FROM emp WHERE id = 1", true},
      {u"INSERT INTO emp SELECT id + 100, title, id, 1 FROM dept WHERE id > 10", true},
      {u"DELETE FROM dept WHERE id = 10", true},
      {u"INSERT INTO emp VALUES (2, 'Dup', 10, 1)", false},
      {u"UPDATE emp SET id = 3 WHERE id = 6", false},
      {u"INSERT INTO dept (id, title) VALUES (40, 'Lab'), (10, 'Sales')", true},
      {u"UPDATE EMP SET name = 'Bo' WHERE id = 2", true},
      {u"START TRANSACTION", true},
      {u"UPDATE emp SET dept = 40 WHERE id = 3", true},
      {u"DELETE FROM dept WHERE id = 20", true},
      {u"INSERT INTO dept (id, title) VALUES (50, 'New')", true},
      {u"ROLLBACK", true},
      {u"CREATE INDEX emp_salary ON emp (salary)", true},
      {u"DELETE FROM emp WHERE salary > 150", true},
      {u"ALTER TABLE dept ADD (extra INTEGER)", true},
      {u"UPDATE dept SET extra = id WHERE id > 20", true},
  };
  runAll("at first");
  for (const auto& [step, succeeds] : steps) {
    if (succeeds) EXPECT_EQ(kept.Code(step), 0) << U8(step) << ": " << U8(kept.LastError);
    else EXPECT_NE(kept.Code(step), 0) << U8(step);
    runAll(U8(step));
  }
  // A change of rows kept every statement: those over the other table
  // whole, those over its table with their parses and open tables, which
  // the runs after each step above built their trees over anew; a
  // definition kept none.
  EXPECT_EQ(kept.Code(u"UPDATE emp SET salary = 1 WHERE id = 2"), 0) << U8(kept.LastError);
  EXPECT_EQ(kept.P.KeptStatementCount(), int32_t(std::size(queries)));
  EXPECT_EQ(kept.Code(u"DROP INDEX emp.emp_salary"), 0) << U8(kept.LastError);
  EXPECT_EQ(kept.P.KeptStatementCount(), 0);
  runAll("after the last");
}

// A processor that keeps its statements runs a repeated text from the kept
// statement (and its tree); every answer must be what a processor that
// parses each text anew gives, across changes, definitions, transactions,
// parameters and errors made through the keeping processor.
TEST_P(QueryTest, KeptStatementsGiveWhatFreshOnesGive) {
  TSQL kept{Fx.Name()};
  std::unique_ptr<TSQL> fresh;
  auto prepare = [](TSQL& S, int32_t P) {
    S.P.SetTransientResults(true);
    TABSSQLParam* p = S.P.SQLParams().AddCreated();
    p->Name = u"p";
    p->SetAsInteger(P);
  };
  // The fresh processor is made anew for each comparison, so that its last
  // result holds no table when the keeping one changes it.
  auto makeFresh = [&](int32_t P) {
    fresh.reset();
    fresh = std::make_unique<TSQL>(Fx.Name());
    prepare(*fresh, P);
  };
  prepare(kept, 2);
  kept.P.SetKeepStatements(true);
  const char16_t* const point = u"SELECT name FROM emp WHERE id = 2";
  const char16_t* const in = u"SELECT name FROM emp WHERE id IN (SELECT id FROM emp WHERE dept = 10)";
  // A leading '!' marks a statement run through the keeping processor only.
  const char16_t* const steps[] = {
      point,
      point,
      u"SELECT name FROM emp WHERE id = 3",
      point,
      u"!UPDATE emp SET name = 'Bea' WHERE id = 2",
      point,
      u"SELECT id FROM emp WHERE ROWNUM <= 2",
      u"SELECT id FROM emp WHERE ROWNUM <= 2",
      in,
      in,
      u"!INSERT INTO emp VALUES (5, 'Eve', 10, 10)",
      in,
      u"SELECT * FROM emp",
      u"SELECT * FROM emp",
      u"!ALTER TABLE emp ADD (extra INTEGER)",
      u"SELECT * FROM emp",
      u"SELECT COUNT(*) AS n, MAX(salary) AS m FROM emp",
      u"SELECT COUNT(*) AS n, MAX(salary) AS m FROM emp",
      u"!DELETE FROM emp WHERE id = 1",
      u"SELECT COUNT(*) AS n, MAX(salary) AS m FROM emp",
      u"SELECT TOP 2 id FROM emp ORDER BY salary DESC",
      u"SELECT TOP 2 id FROM emp ORDER BY salary DESC",
      u"SELECT e.name FROM emp e WHERE (SELECT COUNT(*) FROM dept d WHERE d.id = e.dept) > 0",
      u"SELECT e.name FROM emp e WHERE (SELECT COUNT(*) FROM dept d WHERE d.id = e.dept) > 0",
      u"SELECT e.id, (SELECT d.title FROM dept d WHERE d.id = e.dept) FROM emp e",
      u"SELECT e.id, (SELECT d.title FROM dept d WHERE d.id = e.dept) FROM emp e",
      u"!UPDATE dept SET title = 'Sales and more' WHERE id = 10",
      u"SELECT e.id, (SELECT d.title FROM dept d WHERE d.id = e.dept) FROM emp e",
      u"SELECT e.id, (SELECT MAX(d.id) FROM dept d) FROM emp e",
      u"SELECT e.id, (SELECT MAX(d.id) FROM dept d) FROM emp e",
      u"SELECT name FROM emp WHERE id = :p",
      u"SELECT nosuch FROM emp",
      u"SELECT nosuch FROM emp",
      u"!START TRANSACTION",
      u"!UPDATE emp SET name = 'Zed' WHERE id = 3",
      u"SELECT name FROM emp WHERE id = 3",
      u"!ROLLBACK",
      u"SELECT name FROM emp WHERE id = 3",
      u"SELECT name FROM emp WHERE id = 3",
      u"!SELECT * INTO emp2 FROM emp WHERE id > 2",
      u"SELECT * FROM emp2",
      u"SELECT * FROM emp2",
      u"!DROP TABLE emp2",
      u"SELECT * FROM emp2",
      u"SELECT title FROM dept",
      u"SELECT title FROM dept",
      u"!DROP TABLE dept",
      u"SELECT title FROM dept",
      u"!CREATE TABLE dept (id INTEGER, title VARCHAR(20))",
      u"SELECT title FROM dept",
  };
  for (const char16_t* q : steps) {
    if (q[0] == u'!') {
      EXPECT_EQ(kept.Code(q + 1), 0) << U8(q + 1) << ": " << U8(kept.LastError);
      continue;
    }
    makeFresh(2);
    EXPECT_EQ(Named(Outcome(kept, q)), Named(Outcome(*fresh, q))) << U8(q);
    fresh.reset();
  }
  // A changed parameter value is another statement.
  kept.P.SQLParams().GetValue(0)->SetAsInteger(3);
  makeFresh(3);
  const char16_t* const param = u"SELECT name FROM emp WHERE id = :p";
  EXPECT_EQ(Outcome(kept, param), Outcome(*fresh, param));
  EXPECT_EQ(kept.Rows(param), TRows({"Cid"}));
  EXPECT_EQ(fresh->P.KeptStatementCount(), 0);
  fresh.reset();
  // Texts that differ in their literals only: a kept statement takes the
  // new values where they are values, and is another statement where a
  // literal's type, case or place decides its form.
  const char16_t* const literals[] = {
      u"SELECT name FROM emp WHERE id = 4",
      u"SELECT name FROM emp WHERE id = 2",
      u"SELECT name FROM emp WHERE id = 40",
      u"SELECT name FROM emp WHERE id = 3000000000",
      u"SELECT name FROM emp WHERE id = 5",
      u"SELECT name FROM emp WHERE id = -5",
      u"SELECT name FROM emp WHERE id = NULL",
      u"SELECT name FROM emp WHERE id = 3",
      u"SELECT name FROM emp WHERE id  = 4",
      u"SELECT id FROM emp WHERE salary > 99.5",
      u"SELECT id FROM emp WHERE salary > 250.25",
      u"SELECT id FROM emp WHERE salary > 1e2",
      u"SELECT id FROM emp WHERE salary > -1",
      u"SELECT id FROM emp WHERE salary > - 60",
      u"SELECT id FROM emp WHERE salary > 100 + 50",
      u"SELECT id FROM emp WHERE salary > 100 + 150",
      u"SELECT id FROM emp WHERE id BETWEEN 2 AND 3",
      u"SELECT id FROM emp WHERE id BETWEEN 3 AND 5",
      u"SELECT id FROM emp WHERE id BETWEEN 2.5 AND 5",
      u"SELECT id FROM emp WHERE id IN (2, 3)",
      u"SELECT id FROM emp WHERE id IN (4, 5)",
      u"SELECT id FROM emp WHERE name = 'Cid'",
      u"SELECT id FROM emp WHERE name = 'Eve'",
      u"SELECT id FROM emp WHERE name = 'Ev'",
      u"SELECT id FROM emp WHERE name = 'Dan and more'",
      u"SELECT id FROM emp WHERE name = 'it''s'",
      u"SELECT id FROM emp WHERE name = ''",
      u"SELECT id FROM emp WHERE name = 'CID'",
      u"SELECT id FROM emp WHERE name = \"Cid\"",
      u"SELECT id FROM emp WHERE UPPER(name) = 'CID'",
      u"SELECT id FROM emp WHERE UPPER(name) = 'cid'",
      u"SELECT id FROM emp WHERE UPPER(name) = 'EVE'",
      u"SELECT id FROM emp WHERE LOWER(name) = 'eve'",
      u"SELECT id FROM emp WHERE LOWER(name) = 'EVE'",
      u"SELECT id FROM emp WHERE name = 'Жук'",
      u"SELECT id FROM emp WHERE name LIKE 'C%'",
      u"SELECT id FROM emp WHERE name LIKE 'E%'",
      u"SELECT id FROM emp WHERE name LIKE '%n'",
      u"SELECT id FROM emp WHERE name LIKE 'D_n'",
      u"SELECT id, 'x' FROM emp WHERE id = 3",
      u"SELECT id, 'a longer text' FROM emp WHERE id = 3",
      u"SELECT id, 'a longer text' FROM emp WHERE id = 4",
      u"SELECT id, 7 FROM emp WHERE id = 4",
      u"SELECT id, 5000000000 FROM emp WHERE id = 4",
      u"SELECT id, 1.5 FROM emp WHERE id = 4",
      u"SELECT id, -2.5 FROM emp WHERE id = 4",
      u"SELECT id, name || 'ab' FROM emp WHERE id = 5",
      u"SELECT id, name || 'abcdef' FROM emp WHERE id = 5",
      u"SELECT CAST(name AS VARCHAR(2)) FROM emp WHERE id = 3",
      u"SELECT CAST(name AS VARCHAR(3)) FROM emp WHERE id = 3",
      u"SELECT SUBSTRING(name FROM 1 FOR 2) FROM emp",
      u"SELECT SUBSTRING(name FROM 2 FOR 1) FROM emp",
      u"SELECT TOP 1 id FROM emp ORDER BY id",
      u"SELECT TOP 3 id FROM emp ORDER BY id",
      u"SELECT id, name FROM emp ORDER BY 1",
      u"SELECT id, name FROM emp ORDER BY 2",
      u"SELECT COUNT(*) FROM emp WHERE salary < 250",
      u"SELECT COUNT(*) FROM emp WHERE salary < 350",
      u"SELECT dept, COUNT(*) FROM emp GROUP BY dept HAVING COUNT(*) > 1",
      u"SELECT dept, COUNT(*) FROM emp GROUP BY dept HAVING COUNT(*) > 0",
      u"SELECT name FROM emp WHERE id IN (SELECT id FROM emp WHERE dept = 10)",
      u"SELECT name FROM emp WHERE id IN (SELECT id FROM emp WHERE dept = 20)",
      u"SELECT id FROM emp WHERE 1 = 1",
      u"SELECT id FROM emp WHERE 1 = 0",
      u"SELECT id FROM emp WHERE id > 2 AND 2 = 2",
      u"SELECT id FROM emp WHERE id > 2 AND 2 = 3",
      u"SELECT id FROM emp WHERE 'a' < 'b'",
      u"SELECT id FROM emp WHERE 'c' < 'b'",
      u"!CREATE TABLE ev (id INTEGER, d DATE, t TIME, ts TIMESTAMP)",
      u"!INSERT INTO ev VALUES (1, CAST('2024-01-05' AS DATE), CAST('08:00:00' AS TIME), "
      u"CAST('2024-01-05 08:00:00' AS TIMESTAMP)), (2, CAST('2024-03-01' AS DATE), CAST('17:30:00' AS TIME), "
      u"CAST('2024-03-01 17:30:00' AS TIMESTAMP))",
      u"SELECT id FROM ev WHERE d > DATE '2024-01-01'",
      u"SELECT id FROM ev WHERE d > DATE '2024-02-01'",
      u"SELECT id FROM ev WHERE d > DATE '2024-13-01'",
      u"SELECT id FROM ev WHERE d > DATE '2025-01-01'",
      u"SELECT id FROM ev WHERE t < TIME '09:00:00'",
      u"SELECT id FROM ev WHERE t < TIME '18:00:00'",
      u"SELECT id FROM ev WHERE ts >= TIMESTAMP '2024-03-01 17:30:00'",
      u"SELECT id FROM ev WHERE ts >= TIMESTAMP '2024-01-01 00:00:00'",
      u"SELECT id FROM ev WHERE d = CAST('2024-03-01' AS DATE)",
      u"SELECT id FROM ev WHERE d = CAST('2024-01-05' AS DATE)",
      u"!UPDATE ev SET d = CAST('2024-01-06' AS DATE) WHERE id = 1",
      u"SELECT id FROM ev WHERE d > DATE '2024-01-05'",
      u"SELECT id FROM ev WHERE d > DATE '2024-01-06'",
      u"!DROP TABLE ev",
      u"SELECT id FROM ev WHERE d > DATE '2024-01-07'",
      u"SELECT name FROM emp WHERE id = 3",
      u"!UPDATE emp SET name = 'Cyd' WHERE id = 3",
      u"SELECT name FROM emp WHERE id = 4",
      u"SELECT name FROM emp WHERE id = 3",
  };
  for (const char16_t* q : literals) {
    if (q[0] == u'!') {
      EXPECT_EQ(kept.Code(q + 1), 0) << U8(q + 1) << ": " << U8(kept.LastError);
      continue;
    }
    makeFresh(3);
    EXPECT_EQ(Named(Outcome(kept, q)), Named(Outcome(*fresh, q))) << U8(q);
    fresh.reset();
  }
  // Another key each time is one kept statement.
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 2"), TRows({"Bea"}));
  const int32_t count = kept.P.KeptStatementCount();
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 4"), TRows({"Dan"}));
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 5"), TRows({"Eve"}));
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 9"), TRows({}));
  EXPECT_EQ(kept.P.KeptStatementCount(), count);

  // The repeated texts were kept; turning keeping off lets them go.
  EXPECT_EQ(kept.Rows(point), TRows({"Bea"}));
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 3"), TRows({"Cyd"}));
  EXPECT_EQ(kept.Rows(u"SELECT id FROM emp WHERE name = 'Bea'"), TRows({"2"}));
  EXPECT_EQ(kept.P.KeptStatementCount(), 1);
  kept.P.SetKeepStatements(false);
  EXPECT_EQ(kept.P.KeptStatementCount(), 0);
}

// A kept statement's literals go into the constants found once for the
// tree that stands: a tree run again (the point lookup, a computed column
// streamed over it) and trees built anew at every run (DISTINCT, TOP over
// an ordering) take each new value, with the same statement kept.
// Form with every %d written as K.
UnicodeString WithNumber(const char16_t* Form, int32_t K) {
  UnicodeString q;
  for (const char16_t* c = Form; *c; ++c)
    if (c[0] == u'%' && c[1] == u'd') {
      q += AsciiToUnicode(std::to_string(K));
      ++c;
    } else {
      q += *c;
    }
  return q;
}

TEST_P(QueryTest, KeptLiteralsBoundIntoTheTreeThatStands) {
  TSQL kept{Fx.Name()};
  kept.P.SetTransientResults(true);
  kept.P.SetKeepStatements(true);
  const char16_t* const forms[] = {
      u"SELECT name FROM emp WHERE id = %d",
      u"SELECT id, name || '%d' FROM emp WHERE id = %d",
      u"SELECT DISTINCT dept FROM emp WHERE id > %d ORDER BY dept",
      u"SELECT TOP 2 name FROM emp WHERE salary > %d0 ORDER BY salary DESC",
  };
  for (const char16_t* form : forms)
    for (int32_t k : {2, 4, 1, 9, 3, 3, 5}) {
      const UnicodeString q = WithNumber(form, k);
      TSQL fresh{Fx.Name()};
      fresh.P.SetTransientResults(true);
      EXPECT_EQ(Named(Outcome(kept, q.c_str())), Named(Outcome(fresh, q.c_str()))) << U8(q.c_str());
    }
  // One statement a form; the last is shelved with the next statement.
  EXPECT_EQ(kept.P.KeptStatementCount(), int32_t(std::size(forms)) - 1);
  // A tree that ran with other literals than its parse's goes with a change
  // of its table: the text it ran last, built anew from the parse, and one
  // with yet other literals give what fresh processors give.
  const char16_t* const steps[] = {
      u"SELECT name, salary FROM emp WHERE id = 2",        u"SELECT name, salary FROM emp WHERE id = 4",
      u"!UPDATE emp SET salary = salary + 1 WHERE id = 4", u"SELECT name, salary FROM emp WHERE id = 4",
      u"SELECT name, salary FROM emp WHERE id = 3",        u"!DELETE FROM emp WHERE id = 1",
      u"SELECT name, salary FROM emp WHERE id = 3",        u"SELECT name, salary FROM emp WHERE id = 1",
  };
  for (const char16_t* q : steps) {
    if (q[0] == u'!') {
      EXPECT_EQ(kept.Code(q + 1), 0) << U8(q + 1) << ": " << U8(kept.LastError);
      continue;
    }
    TSQL fresh{Fx.Name()};
    fresh.P.SetTransientResults(true);
    EXPECT_EQ(Named(Outcome(kept, q)), Named(Outcome(fresh, q))) << U8(q);
  }
}

// A kept statement that runs goes back into its own entry when shelved: a
// run that fails lets it go, keeping turned off while one runs drops it
// too, and the statements kept after either give what fresh ones give.
TEST_P(QueryTest, KeptStatementGoesBackToItsEntryOrGoes) {
  TSQL kept{Fx.Name()};
  kept.P.SetTransientResults(true);
  kept.P.SetKeepStatements(true);
  const UnicodeString cast = u"SELECT CAST('12' AS INTEGER) + id FROM emp WHERE id = 2";
  const UnicodeString bad = u"SELECT CAST('1.5.' AS INTEGER) + id FROM emp WHERE id = 1";
  const UnicodeString point = u"SELECT name FROM emp WHERE id = 1";
  EXPECT_EQ(kept.Rows(cast), TRows({"14"}));
  EXPECT_EQ(kept.Rows(point), TRows({"Ann"}));
  EXPECT_EQ(kept.P.KeptStatementCount(), 1);
  // The text takes the cast's kept statement, bound, and fails in its run.
  EXPECT_EQ(kept.Code(bad), 30051);
  EXPECT_EQ(kept.P.KeptStatementCount(), 1);
  EXPECT_EQ(kept.Rows(u"SELECT CAST('13' AS INTEGER) + id FROM emp WHERE id = 3"), TRows({"16"}));
  EXPECT_EQ(kept.Code(bad), 30051);
  for (int32_t k : {2, 4, 2, 9, 3}) {
    const UnicodeString q = u"SELECT name FROM emp WHERE id = " + AsciiToUnicode(std::to_string(k));
    TSQL fresh{Fx.Name()};
    fresh.P.SetTransientResults(true);
    EXPECT_EQ(kept.Rows(q), fresh.Rows(q)) << U8(q);
    EXPECT_EQ(kept.Rows(cast), TRows({"14"}));
    EXPECT_EQ(kept.P.KeptStatementCount(), 1);  // the lookup, the cast running
  }
  // Keeping turned off while a kept statement runs, then on again.
  kept.P.SetKeepStatements(false);
  EXPECT_EQ(kept.P.KeptStatementCount(), 0);
  kept.P.SetKeepStatements(true);
  EXPECT_EQ(kept.Rows(point), TRows({"Ann"}));
  EXPECT_EQ(kept.Rows(u"SELECT name FROM emp WHERE id = 2"), TRows({"Bob"}));
  EXPECT_EQ(kept.Rows(cast), TRows({"14"}));
  EXPECT_EQ(kept.P.KeptStatementCount(), 1);
}

// On a multi-user database only the parse is kept; another key each time
// takes the parse with the new value and builds its tree anew.
TEST(QueryTestShared, KeptParseTakesNewLiterals) {
  InitLocalEngine();
  disktest::TTempDir dir;
  const UnicodeString file = dir.UPath("shared.zdb");
  comptest::MakeSharedPeopleFile(file, {{1, u"ann", 1}, {2, u"bob", 2}, {3, u"cid", 3}});
  TABSDatabase db;
  db.SetDatabaseName(u"sharedq");
  db.SetDatabaseFileName(file);
  db.SetMultiUser(true);
  db.Open();
  TSQL kept{u"sharedq"};
  kept.P.SetTransientResults(true);
  kept.P.SetKeepStatements(true);
  const std::pair<const char16_t*, TRows> cases[] = {
      {u"SELECT name FROM people WHERE id = 1", {"ann"}},   {u"SELECT name FROM people WHERE id = 3", {"cid"}},
      {u"SELECT name FROM people WHERE id = 9", {}},        {u"SELECT name FROM people WHERE id = 2", {"bob"}},
      {u"SELECT id FROM people WHERE name = 'cid'", {"3"}}, {u"SELECT id FROM people WHERE name = 'ann'", {"1"}},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(kept.Rows(q), want) << U8(q);
  EXPECT_EQ(kept.P.KeptStatementCount(), 1);  // the lookup by id, shelved behind the one by name
  // A lookup by the key sees what another connection to the file changed.
  TABSDatabase other;
  other.SetDatabaseName(u"sharedq2");
  other.SetDatabaseFileName(file);
  other.SetMultiUser(true);
  other.Open();
  TSQL writer{u"sharedq2"};
  ASSERT_EQ(writer.Code(u"UPDATE people SET name = 'bea' WHERE id = 2; DELETE FROM people WHERE id = 3"), 0)
      << U8(writer.LastError);
  EXPECT_EQ(kept.Rows(u"SELECT name FROM people WHERE id = 2"), TRows({"bea"}));
  EXPECT_EQ(kept.Rows(u"SELECT name FROM people WHERE id = 3"), TRows());
  EXPECT_EQ(kept.Rows(u"SELECT name FROM people WHERE id = 1"), TRows({"ann"}));
}

// An equality on the column of a one-column unique index builds the view
// by that key instead of the scan derived from the filter; every outcome
// must be the derived scan's, on a plain, a streaming and a keeping
// processor (other literals bound into the kept statement), through
// changes, a transaction and correlated subqueries.
TEST_P(QueryTest, UniqueKeyProbeGivesWhatTheFilterScanGives) {
  TRestoreSwitch restore(SQLTablesProbeUniqueKeys());
  Sql.Exec(
      u"CREATE TABLE k (id INTEGER, code VARCHAR(8), big LARGEINT, tag INTEGER, PRIMARY KEY (id));"
      u"CREATE UNIQUE INDEX k_code ON k (code); CREATE UNIQUE INDEX k_big ON k (big); CREATE INDEX k_tag ON k (tag);"
      u"INSERT INTO k VALUES (1, 'a', 5000000000, 1), (2, 'B', -7, 1), (3, NULL, NULL, NULL), (-4, 'c d', 0, 2)");
  TForwardReaders readers{Fx.Name()};
  TSQL &streamed = readers.Streamed, &kept = readers.Kept;
  auto same = [&](const char16_t* q) {
    SQLTablesProbeUniqueKeys() = false;
    const TRows want = ReadRows(Sql, q), wantKept = ReadRows(kept, q);
    SQLTablesProbeUniqueKeys() = true;
    EXPECT_EQ(ReadRows(Sql, q), want) << U8(q);
    TRows s = ReadRows(streamed, q);
    if (!s.empty() && s.back() == "streamed") s.back() = "table";
    EXPECT_EQ(s, want) << U8(q) << " streamed";
    for (int run = 0; run < 2; ++run) EXPECT_EQ(ReadRows(kept, q), wantKept) << U8(q) << " kept, run " << run;
  };
  const char16_t* const queries[] = {
      u"SELECT * FROM k WHERE id = 1",
      u"SELECT * FROM k WHERE id = 2",
      u"SELECT code, big FROM k WHERE id = 3",
      u"SELECT * FROM k WHERE id = -4",
      u"SELECT * FROM k WHERE id = 99",
      u"SELECT * FROM k WHERE id = 0",
      u"SELECT * FROM k WHERE 2 = id",
      u"SELECT * FROM k WHERE id = 2.0",
      u"SELECT * FROM k WHERE id = 2.5",
      u"SELECT * FROM k WHERE id = 3000000000",
      u"SELECT * FROM k WHERE id = NULL",
      u"SELECT * FROM k WHERE id = '2'",
      u"SELECT id FROM k WHERE code = 'B'",
      u"SELECT id FROM k WHERE code = 'b'",
      u"SELECT id FROM k WHERE code = 'c d'",
      u"SELECT id FROM k WHERE UPPER(code) = 'B'",
      u"SELECT id FROM k WHERE code = 'toolongtext'",
      u"SELECT id FROM k WHERE code = NULL",
      u"SELECT id FROM k WHERE big = 5000000000",
      u"SELECT id FROM k WHERE big = -7",
      u"SELECT id FROM k WHERE big = 0",
      u"SELECT id FROM k WHERE tag = 1",
      u"SELECT id FROM k WHERE id = 2 AND tag = 1",
      u"SELECT id FROM k WHERE id = id",
      u"SELECT id FROM k WHERE id > 1",
      u"SELECT COUNT(*), MAX(code) FROM k WHERE id = 2",
      u"SELECT id * 2, code || '!' FROM k WHERE id = 1",
      u"SELECT name, (SELECT code FROM k WHERE k.id = emp.id) FROM emp",
      u"SELECT name FROM emp WHERE EXISTS (SELECT * FROM k WHERE k.id = emp.id)",
      u"SELECT name FROM emp WHERE id IN (SELECT id FROM k WHERE code = 'B')",
      u"SELECT e.name FROM emp e JOIN k ON k.id = e.id WHERE k.id = 2",
  };
  for (const char16_t* q : queries) same(q);
  // Changes through the keeping processor, and a transaction it runs.
  const char16_t* const point = u"SELECT id, code, tag FROM k WHERE id = 10";
  const char16_t* const steps[] = {
      u"UPDATE k SET id = 10 WHERE id = 1",
      u"UPDATE k SET code = 'z' WHERE id = 10",
      u"DELETE FROM k WHERE id = 10",
      u"INSERT INTO k VALUES (10, 'n', 10, 3)",
      u"START TRANSACTION",
      u"UPDATE k SET tag = 4 WHERE id = 10",
      u"DELETE FROM k WHERE id = 2",
      u"INSERT INTO k VALUES (11, 'm', 11, 5)",
      u"ROLLBACK",
  };
  for (const char16_t* step : steps) {
    ASSERT_EQ(kept.Code(step), 0) << U8(step) << ": " << U8(kept.LastError);
    for (const char16_t* q : {point, u"SELECT * FROM k WHERE id = 2", u"SELECT * FROM k WHERE id = 11",
                              u"SELECT id FROM k WHERE code = 'n'"}) {
      SQLTablesProbeUniqueKeys() = false;
      const TRows want = ReadRows(kept, q);
      SQLTablesProbeUniqueKeys() = true;
      EXPECT_EQ(ReadRows(kept, q), want) << U8(q) << " after " << U8(step);
    }
  }
  EXPECT_EQ(ReadRows(kept, point), TRows({"7:10|3:n|7:3", "table"}));
}

// A result table's rows read from the record buffer give the dataset's
// values and types, and its failures: NULLs, texts to escape, every column
// type, a BLOB (read through the dataset), after changes and a rollback.
TEST_P(QueryTest, ResultRowsFromTheRecordGiveWhatTheDatasetGives) {
  TRestoreSwitch restore(SQLResultRowsReadRecords());
  Sql.Exec(
      u"CREATE TABLE r (id INTEGER, t VARCHAR(12), w WIDESTRING(6), f FLOAT, d DATE, b BOOLEAN, big LARGEINT, "
      u"m MEMO, PRIMARY KEY (id));"
      u"INSERT INTO r VALUES (1, 'a\tb\\c', 'x', 1.5, CAST('2024-02-29' AS DATE), TRUE, 5000000000, 'memo'),"
      u"(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (3, '', 'yz', -0.25, CAST('1999-12-31' AS DATE), FALSE, -1, "
      u"'')");
  TForwardReaders readers{Fx.Name()};
  auto same = [&](TSQL& S, const char16_t* q, const std::string& when) {
    SQLResultRowsReadRecords() = false;
    const TRows want = ReadRows(S, q);
    SQLResultRowsReadRecords() = true;
    EXPECT_EQ(ReadRows(S, q), want) << U8(q) << when;
    return want;
  };
  const char16_t* const queries[] = {
      u"SELECT id, t, w, f, d, b, big FROM r WHERE id = 1",
      u"SELECT id, t, w, f, d, b, big FROM r WHERE id = 2",
      u"SELECT * FROM r WHERE id = 3",
      u"SELECT t, id FROM r WHERE id = 99",
      u"SELECT t FROM r WHERE id > 0",
      u"SELECT * FROM r",
      u"SELECT id, t FROM r ORDER BY t",
      u"SELECT id FROM r WHERE t IS NULL",
  };
  for (TSQL* S : {&Sql, &readers.Streamed, &readers.Kept})
    for (const char16_t* q : queries) same(*S, q, "");
  const char16_t* const steps[] = {
      u"UPDATE r SET t = 'new\nline' WHERE id = 1",
      u"DELETE FROM r WHERE id = 3",
      u"START TRANSACTION",
      u"UPDATE r SET t = 'in tx', w = NULL WHERE id = 2",
      u"INSERT INTO r (id, t) VALUES (4, 'four')",
      u"ROLLBACK",
  };
  for (const char16_t* step : steps) {
    ASSERT_EQ(readers.Kept.Code(step), 0) << U8(step) << ": " << U8(readers.Kept.LastError);
    for (const char16_t* q : {u"SELECT id, t, w FROM r WHERE id = 1", u"SELECT id, t, w FROM r WHERE id = 2",
                              u"SELECT id, t FROM r WHERE id = 4"})
      same(readers.Kept, q, " after " + U8(step));
  }
  EXPECT_EQ(same(readers.Kept, u"SELECT id, t FROM r WHERE id = 1", ""), TRows({"7:1|3:new\nline", "table"}));
}

// The one record of a unique key's view, read as that record without the
// dataset's steps, gives the steps' values and types: keys found and
// missing, NULLs, kept statements run again after changes by this and
// another connection, a transaction's changes and their rollback.  Forms
// that are not such a view (ordering, ranges, ROWNUM, non-unique keys, a
// BLOB) are read by the steps.
TEST_P(QueryTest, KeyViewReadAsItsRecordGivesWhatTheStepsGive) {
  TRestoreSwitch restore(SQLResultRowsReadKeyViews());
  Sql.Exec(
      u"CREATE TABLE kv (id INTEGER, code VARCHAR(8), n INTEGER, f FLOAT, tag INTEGER, PRIMARY KEY (id));"
      u"CREATE UNIQUE INDEX kv_code ON kv (code); CREATE INDEX kv_tag ON kv (tag);"
      u"INSERT INTO kv VALUES (1, 'a', 10, 1.5, 1), (2, NULL, NULL, NULL, 1), (3, 'c\td', -3, 0, 2);"
      u"CREATE TABLE kb (id INTEGER, b BLOB, PRIMARY KEY (id)); INSERT INTO kb VALUES (1, NULL)");
  TForwardReaders readers{Fx.Name()};
  TSQL other{Fx.Name()};
  // Each query read both ways; whether the direct read served it.
  auto same = [&](TSQL& S, const char16_t* q, const std::string& when) {
    SQLResultRowsReadKeyViews() = false;
    const TRows want = ReadRows(S, q);
    SQLResultRowsReadKeyViews() = true;
    const uint64_t before = SQLResultRowsKeyViewReads();
    EXPECT_EQ(ReadRows(S, q), want) << U8(q) << when;
    return SQLResultRowsKeyViewReads() != before;
  };
  const std::pair<const char16_t*, bool> queries[] = {
      {u"SELECT code, n, f FROM kv WHERE id = 1", true},
      {u"SELECT code, n, f FROM kv WHERE id = 2", true},
      {u"SELECT * FROM kv WHERE id = 3", true},
      {u"SELECT code FROM kv WHERE id = 99", true},
      {u"SELECT id, n FROM kv WHERE code = 'c\td'", true},
      {u"SELECT id FROM kv WHERE code = 'zz'", true},
      {u"SELECT id FROM kv WHERE id = NULL", true},  // a view known empty
      {u"SELECT id FROM kv WHERE code = NULL", false},
      {u"SELECT id FROM kv WHERE tag = 1", false},
      {u"SELECT id FROM kv WHERE id > 1", false},
      {u"SELECT id FROM kv WHERE id = 1 ORDER BY code", false},
      {u"SELECT id, ROWNUM FROM kv WHERE id = 3", false},
      {u"SELECT id FROM kv", false},
      {u"SELECT * FROM kb WHERE id = 1", false},
  };
  for (TSQL* S : {&Sql, &readers.Streamed, &readers.Kept})
    for (const auto& [q, direct] : queries) {
      const bool read = same(*S, q, "");
      if (S != &Sql) {
        EXPECT_EQ(read, direct) << U8(q) << (S == &readers.Kept ? " kept" : " streamed");
      }
    }
  const std::pair<TSQL*, const char16_t*> steps[] = {
      {&readers.Kept, u"UPDATE kv SET n = 11, code = 'e' WHERE id = 1"},
      {&other, u"UPDATE kv SET f = 4 WHERE id = 2"},
      {&other, u"DELETE FROM kv WHERE id = 3"},
      {&readers.Kept, u"INSERT INTO kv (id, code) VALUES (4, 'c\td')"},
      {&readers.Kept, u"START TRANSACTION"},
      {&readers.Kept, u"UPDATE kv SET n = 99 WHERE id = 2"},
      {&readers.Kept, u"DELETE FROM kv WHERE id = 4"},
      {&readers.Kept, u"ROLLBACK"},
  };
  for (const auto& [S, step] : steps) {
    ASSERT_EQ(S->Code(step), 0) << U8(step) << ": " << U8(S->LastError);
    for (const char16_t* q : {u"SELECT code, n, f FROM kv WHERE id = 1", u"SELECT code, n, f FROM kv WHERE id = 2",
                              u"SELECT code, n FROM kv WHERE id = 3", u"SELECT id, n FROM kv WHERE code = 'c\td'",
                              u"SELECT id, n FROM kv WHERE id = 4"})
      EXPECT_TRUE(same(readers.Kept, q, " after " + U8(step))) << U8(q) << " after " << U8(step);
  }
  // What the changes left, as read directly.
  SQLResultRowsReadKeyViews() = true;
  EXPECT_EQ(ForwardOutcome(readers.Kept, u"SELECT code, n FROM kv WHERE id = 1", false), TRows({"e|11"}));
  EXPECT_EQ(ForwardOutcome(readers.Kept, u"SELECT code, n, f FROM kv WHERE id = 2", false), TRows({"NULL|NULL|4"}));
  EXPECT_EQ(ForwardOutcome(readers.Kept, u"SELECT id, n FROM kv WHERE code = 'c\td'", false), TRows({"4|NULL"}));
  EXPECT_EQ(ForwardOutcome(readers.Kept, u"SELECT id FROM kv WHERE id = 3", false), TRows());
}

// A kept statement run again keeps what its last run decided from its tree
// and its table (the index its key is searched in, the columns its filter
// reads, the constants' types) only while they hold.  Indexes made and
// dropped by another connection while the kept statements hold the table
// open, and the table altered, dropped and made anew with its columns
// elsewhere once they let it go, must give what a fresh processor gives.
TEST_P(QueryTest, KeptDecisionsFollowDefinitionsOfAnotherConnection) {
  TForwardReaders readers{Fx.Name()};
  TSQL& kept = readers.Kept;
  const char16_t* const forms[] = {
      u"SELECT name, salary FROM emp WHERE id = %d",
      u"SELECT id, dept FROM emp WHERE name = 'C%did'",
      u"SELECT id FROM emp WHERE dept BETWEEN %d AND 20",
      u"SELECT id, name FROM emp WHERE salary > %d AND dept = 10",
      u"SELECT e.name, (SELECT d.title FROM dept d WHERE d.id = e.dept + %d) FROM emp e",
  };
  auto runAll = [&](const std::string& When) {
    for (const char16_t* form : forms)
      for (int32_t k : {2, 0, 1, 3}) {
        const UnicodeString q = WithNumber(form, k);
        TSQL fresh{Fx.Name()};
        fresh.P.SetTransientResults(true);
        fresh.P.SetStreamedResults(true);
        EXPECT_EQ(ForwardOutcome(kept, q, true), ForwardOutcome(fresh, q, true)) << U8(q) << " " << When;
      }
  };
  Sql.Exec(u"UPDATE emp SET name = 'C0id' WHERE id = 3; UPDATE emp SET name = 'C1id' WHERE id = 1");
  Sql.Exec(u"CREATE INDEX dept_id ON dept (id); SELECT COUNT(*) FROM dept");
  // Each step by another connection (a '!': through the keeping processor;
  // '~': the keeping processor lets its kept statements go) with whether the
  // kept statements run after it.  Kept statements hold their tables of emp
  // open across changes of rows; once they go, and the next statement has
  // freed the last one's tables, emp can be altered.
  const std::pair<const char16_t*, bool> steps[] = {
      {u"CREATE UNIQUE INDEX emp_name ON emp (name)", true},
      {u"CREATE INDEX emp_dept ON emp (dept)", true},
      {u"CREATE UNIQUE INDEX dept_u ON dept (id)", true},
      {u"DROP INDEX emp.emp_name", true},
      {u"CREATE INDEX emp_name ON emp (name DESC)", true},
      {u"DROP INDEX dept.dept_u", true},
      {u"UPDATE emp SET dept = 20 WHERE id = 1", true},
      {u"!UPDATE emp SET salary = salary + 1 WHERE id = 2", false},
      {u"!SELECT COUNT(*) FROM dept", false},
      {u"~", false},
      {u"ALTER TABLE emp ADD (extra INTEGER)", false},
      {u"DROP INDEX emp.emp_name", false},
      {u"ALTER TABLE emp DROP name", false},
      {u"ALTER TABLE emp ADD (name VARCHAR(6))", false},
      {u"UPDATE emp SET name = 'C' || CAST(id AS VARCHAR(2)) || 'id'", true},
      {u"CREATE UNIQUE INDEX emp_name ON emp (name)", true},
      {u"!DELETE FROM emp WHERE id = 4", false},
      {u"!SELECT COUNT(*) FROM dept", false},
      {u"~", false},
      {u"DROP TABLE emp", false},
      {u"CREATE TABLE emp (name VARCHAR(20), salary INTEGER, id LARGEINT, dept INTEGER, PRIMARY KEY (id))", false},
      {u"INSERT INTO emp VALUES ('C2id', 7, 2, 10), ('C3id', 8, 3, 20), ('x', 9, 1, 10)", true},
      {u"!DELETE FROM emp WHERE id = 1", false},
      {u"!SELECT COUNT(*) FROM dept", false},
      {u"~", false},
      {u"DROP TABLE emp", false},
      {u"CREATE TABLE emp (id VARCHAR(4), name INTEGER, dept INTEGER, salary DOUBLE)", false},
      {u"INSERT INTO emp VALUES ('2', 5, 10, 100), ('1', 6, 20, 200)", true},
  };
  runAll("at first");
  for (const auto& [step, run] : steps) {
    if (step[0] == u'~') {
      kept.P.SetKeepStatements(false);
      kept.P.SetKeepStatements(true);
      continue;
    }
    TSQL other{Fx.Name()};
    TSQL& s = step[0] == u'!' ? kept : other;
    const char16_t* text = step[0] == u'!' ? step + 1 : step;
    EXPECT_EQ(s.Code(text), 0) << U8(text) << ": " << U8(s.LastError);
    if (run) runAll(U8(text));
  }
}

// A kept statement's table, lent to a change's selection, plans its scan
// by the table's indexes as they are: a temporary index of an older kept
// statement, dropped when that one went, was still in its copy.
TEST_P(QueryTest, ALentTableScansByTheIndexesThatAreThere) {
  Sql.Exec(
      u"CREATE TABLE t1 (id INTEGER, a VARCHAR(20), b VARCHAR(10), c INTEGER);"
      u"CREATE TABLE t2 (id INTEGER, k VARCHAR(10), v INTEGER)");
  TSQL kept{Fx.Name()};
  kept.P.SetKeepStatements(true);
  // The join's temporary indexes on t1, kept with its statement.
  EXPECT_EQ(
      kept.Rows(u"SELECT DISTINCT (LENGTH(q11.b) / (-1)), ((LENGTH(q13.b) / (-2)) - 4), (q10.id + (q13.c + (-2))) "
                u"FROM t2 q10, t1 q11 RIGHT JOIN t1 q12 ON q11.a = q12.b, t1 q13 WHERE 'abc' <> 'ca'"),
      TRows({}));
  // Enough others for the join's statement to go, and its indexes with it.
  for (int i = 0; i < 15; ++i) {
    const UnicodeString n = Utf8ToUnicode(std::to_string(i));
    kept.Rows(u"SELECT 1 FROM t2 z" + n);
  }
  EXPECT_EQ(kept.Rows(u"SELECT 2 FROM t1 q96 WHERE q96.a IS NULL"), TRows({}));
  EXPECT_EQ(kept.Exec(u"INSERT INTO t1 (id, c, b, a) VALUES (7, 9, 'b', NULL)"), 1);
  // NULL is lower than every text.
  EXPECT_EQ(kept.Exec(u"INSERT INTO t2 (id, k, v) SELECT 7, 'a', 1 FROM t1 q97 WHERE 'ca' > q97.a"), 1);
  EXPECT_EQ(kept.Rows(u"SELECT id, k, v FROM t2"), TRows({"7|a|1"}));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, QueryTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
