// SQL statements through the processor over memory and file databases:
// the script and its dispatch, INSERT, UPDATE and DELETE with their counts,
// table and index definitions, transactions, and the errors of each with
// their native codes.
#include <gtest/gtest.h>

#include <regex>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSTable.h"
#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSSQLCommand.h"
#include "db/sql/ABSSQLDML.h"
#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {
namespace {

using namespace sqltest;

// UPDATE tries again after a failure: without the wait in these tests.
struct TNoUpdateWait {
  TABSSQLLockRetry Saved = SQLUpdateRetry();
  TNoUpdateWait() { SQLUpdateRetry().DelayMS = 0; }
  ~TNoUpdateWait() { SQLUpdateRetry() = Saved; }
};

struct StatementTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(
        u"CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a));"
        u"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (6, 'z'), (7, 'w')");
  }
  // A change and the ids its lookups find afterwards.
  struct TStep {
    const char16_t* Change;
    int32_t Affected;  // -1: fails
    std::vector<std::pair<const char16_t*, TRows>> Finds;
  };
  // Each change's count (or failure), then the ids of Table each of its
  // conditions selects.
  template <size_t N>
  void RunKeySteps(const char16_t* Table, const TStep (&Steps)[N]) {
    for (const TStep& step : Steps) {
      if (step.Affected < 0) EXPECT_NE(Sql.Code(step.Change), 0) << U8(step.Change);
      else EXPECT_EQ(Sql.Exec(step.Change), step.Affected) << U8(step.Change);
      for (const auto& [where, ids] : step.Finds)
        EXPECT_EQ(Sql.Sorted(UnicodeString(u"SELECT id FROM ") + Table + u" WHERE " + where), ids)
            << U8(step.Change) << " / " << U8(where);
    }
  }
  // The index names of table T and their field lists ("name:fields").
  std::vector<std::string> Indexes(const UnicodeString& T) {
    TABSTable t;
    t.SetDatabaseName(Fx.Name());
    t.SetTableName(T);
    t.Open();
    std::vector<std::string> r;
    for (int i = 0; i < t.IndexDefs()->Count(); ++i)
      r.push_back(U8(t.IndexDefs()->Items(i)->Name()) + ":" + U8(t.IndexDefs()->Items(i)->Fields()));
    return r;
  }
  // Each change run on a fresh Schema alone, in a transaction rolled back
  // and in one committed, with the rows changed through the cursor and
  // through the dataset: the count or failure and the rows of Tables (and
  // what Probes select) after it must be the same both ways.
  void ExpectCursorGivesTheDataSets(const char16_t* Schema, std::initializer_list<const char16_t*> Tables,
                                    std::initializer_list<const char16_t*> Changes,
                                    std::initializer_list<const char16_t*> Probes = {}) {
    auto outcome = [&](const UnicodeString& Change) {
      TRows r;
      try {
        r.push_back("affected " + std::to_string(Sql.Exec(Change)));
      } catch (const Exception& e) {
        // The names of temporary tables and columns are new each time.
        r.push_back("error " + std::regex_replace(U8(e.Message()), std::regex("\\{[0-9A-F-]+\\}"), "{}"));
      }
      for (const char16_t* t : Tables)
        for (const std::string& row : Sql.Sorted(UnicodeString(u"SELECT * FROM ") + t)) r.push_back(row);
      for (const char16_t* q : Probes)
        for (const std::string& row : Sql.Sorted(q)) r.push_back(row);
      return r;
    };
    auto fresh = [&] {
      // A failed change leaves its transaction open: the script stopped there.
      Sql.Code(u"ROLLBACK");
      for (const char16_t* t : Tables) Sql.Code(UnicodeString(u"DROP TABLE ") + t);
      Sql.Exec(Schema);
    };
    for (const char16_t* change : Changes) {
      for (const UnicodeString& text :
           {UnicodeString(change), UnicodeString(u"START TRANSACTION; ") + change + u"; ROLLBACK",
            UnicodeString(u"START TRANSACTION; ") + change + u"; COMMIT"}) {
        TRows byDataSet, byCursor;
        SQLChangesThroughCursor() = false;
        fresh();
        byDataSet = outcome(text);
        SQLChangesThroughCursor() = true;
        fresh();
        byCursor = outcome(text);
        EXPECT_EQ(byCursor, byDataSet) << U8(text);
      }
    }
    Sql.Code(u"ROLLBACK");
  }
};

struct TCodeCase {
  const char16_t* Sql;
  int32_t Code;
};

TEST_P(StatementTest, ErrorsCarryTheirNativeCodes) {
  const TCodeCase cases[] = {
      {u"", 30145},
      {u"-- a comment only", 30145},
      {u"CREATE VIEW v", 30147},
      {u"CREATE", 30148},
      {u"DROP", 30150},
      {u"DROP VIEW v", 30149},
      {u"ALTER INDEX x", 30151},
      {u"RENAME", 30353},
      {u"GRANT x", 30153},
      {u"foo bar", 30154},
      {u"START", 30459},
      {u"START WORK", 30460},
      {u"SELECT a FROM t x y", 20260},
      {u"SELECT x AS 1 FROM t", 30162},
      {u"SELECT * FROM t WHERE b = 'x' GROUP a", 30185},
      {u"SELECT a FROM t ORDER BY zz", 30195},
      {u"SELECT a, b FROM t ORDER BY 5", 20243},
      {u"SELECT a FROM t UNION SELECT a INTO x FROM t", 20272},
      {u"SELECT * FROM nosuch", 10303},
      {u"INSERT t VALUES (1)", 30206},
      {u"INSERT INTO t (a, b) VALUES (1)", 20259},
      {u"INSERT INTO t (a, b) VALUES (1, 'a'), (2)", 20259},
      {u"INSERT INTO t VALUES (1, 'a', 3)", 30562},
      {u"INSERT INTO t (a, b) SELECT a FROM t", 20259},
      {u"INSERT INTO t VALUES 1", 30214},
      {u"INSERT INTO t VALUES (1 2)", 30212},
      {u"INSERT INTO t VALUES (1,)", 30357},
      {u"INSERT INTO t VALUES (1, 'a'), 2", 30214},
      {u"INSERT INTO t VALUES (1, 'a') x", 20260},
      {u"UPDATE t SET a 1", 30221},
      {u"UPDATE t x SET x.a = 1", 30221},
      {u"UPDATE t SET a = 1,", 30223},
      {u"DELETE t", 30184},
      {u"DELETE", 30224},
      {u"CREATE TABLE u (a INT)", 30232},
      {u"CREATE TABLE u (a VARCHAR)", 30233},
      {u"CREATE TABLE u (a INTEGER(5))", 30229},
      {u"CREATE TABLE t (a INTEGER)", 30247},
      {u"DROP TABLE t extra more", 30246},
      {u"DROP INDEX ix", 30498},
      {u"ALTER TABLE t ADD (b DATE)", 30265},
      {u"ALTER TABLE t MODIFY (zz INTEGER)", 30265},
      {u"ALTER TABLE t FOO (c DATE)", 30253},
      {u"ALTER TABLE t SELECT (c DATE)", 30252},
      {u"COMMIT", 20229},
      {u"ROLLBACK", 20229},
  };
  for (const TCodeCase& c : cases) EXPECT_EQ(Sql.Code(c.Sql), c.Code) << U8(c.Sql) << ": " << U8(Sql.LastError);
  // A list of values names where it stops: the token, or the row's "(".
  Sql.Code(u"INSERT INTO t VALUES (1, 'a'), (2 3)");
  EXPECT_NE(U8(Sql.LastError).find("'3' found at line 1, column 35"), std::string::npos) << U8(Sql.LastError);
  Sql.Code(u"INSERT INTO t (a, b) VALUES (1, 'a'), (2)");
  EXPECT_NE(U8(Sql.LastError).find("2 <> 1. Found at line 1, column 39"), std::string::npos) << U8(Sql.LastError);
}

// A code names one message: an empty default is a parameter error, and the
// end of a DROP INDEX after "table.index." keeps its end-of-command text.
TEST_P(StatementTest, EachCodeHasItsOneMessage) {
  const struct {
    const char16_t* Sql;
    int32_t Code;
    const char16_t* Text;
  } cases[] = {
      {u"CREATE TABLE u (a INTEGER DEFAULT )", 30297, u"Error parsing parameter ')' at line"},
      {u"DROP INDEX t.ix.", 30281, u"Unexpected end of SQL command found at line"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sql.Code(c.Sql), c.Code) << U8(c.Sql) << ": " << U8(Sql.LastError);
    EXPECT_EQ(Sql.LastError.rfind(c.Text, 0), 0u) << U8(c.Sql) << ": " << U8(Sql.LastError);
  }
}

TEST_P(StatementTest, ParametersCarryValuesOnly) {
  TABSSQLParam* p = Sql.P.SQLParams().AddCreated();
  p->Name = u"p";
  p->SetAsWideString(u"t");
  for (const char16_t* s : {u"SELECT * FROM :p", u"SELECT a AS :p FROM t", u"SELECT a FROM t ORDER BY :p",
                            u"INSERT INTO :p VALUES (9, 'q')", u"UPDATE :p SET a = 1", u"DELETE FROM :p",
                            u"DROP TABLE :p", u"SELECT * FROM :p.t", u"CREATE INDEX ix ON :p (a)"})
    EXPECT_EQ(Sql.Code(s), 30561) << U8(s) << ": " << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT b FROM t WHERE b = :p OR a = 1"), TRows({"x"}));
}

TEST_P(StatementTest, ScriptRunsCommandByCommand) {
  // The counts add up; the last statement yields no rows, so no result.
  EXPECT_EQ(Sql.Exec(u"SELECT 1 FROM t; DELETE FROM t WHERE a > 5; INSERT INTO t VALUES (3, 'c')"), 3);
  EXPECT_EQ(Sql.P.ResultDataset(), nullptr);
  EXPECT_EQ(Sql.Rows(u"DELETE FROM t WHERE a = 3; SELECT a FROM t ORDER BY a"), TRows({"1", "2"}));
  // A failure in the second command stops the script after the first ran,
  // and says which command it was.
  EXPECT_EQ(Sql.Code(u"INSERT INTO t VALUES (4, 'd'); SELEC x; INSERT INTO t VALUES (5, 'e')"), 30154);
  EXPECT_NE(U8(Sql.LastError).find("SQL statement 2: "), std::string::npos) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t ORDER BY a"), TRows({"1", "2", "4"}));
  // A broken token (a number with a letter) stops the whole script before
  // any command; a command at a time, when that command is reached.
  const char16_t* broken = u"INSERT INTO t VALUES (6, 'f'); INSERT INTO t VALUES (7x, 'g'); DELETE FROM t";
  EXPECT_EQ(Sql.Code(broken), 30062);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t"), TRows({"3"}));
  Sql.P.SetCommandAtATime(true);
  EXPECT_EQ(Sql.Code(broken), 30062);
  EXPECT_NE(U8(Sql.LastError).find("SQL statement 2: "), std::string::npos) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t ORDER BY a"), TRows({"1", "2", "4", "6"}));
  EXPECT_EQ(Sql.Rows(u"DELETE FROM t WHERE a = 6; SELECT a FROM t ORDER BY a"), TRows({"1", "2", "4"}));
  EXPECT_EQ(Sql.Code(u"SELEC x"), 30154);
  EXPECT_EQ(U8(Sql.LastError).find("SQL statement"), std::string::npos) << U8(Sql.LastError);
  // Each command's subqueries are its own, though they start where the one
  // before had its own.
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t WHERE a IN (SELECT a FROM t); "
                     u"SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a = 2 OR b = 'd') ORDER BY a"),
            TRows({"2", "4"}));
  Sql.P.SetCommandAtATime(false);
}

TEST_P(StatementTest, InsertMapsRowsByColumnListOrPosition) {
  EXPECT_EQ(Sql.Exec(u"INSERT INTO t (b, a) VALUES ('p', 10), ('q', 11)"), 2);
  EXPECT_EQ(Sql.Exec(u"INSERT INTO t VALUES (12, NULL)"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t WHERE a >= 10 ORDER BY a"), TRows({"10|p", "11|q", "12|NULL"}));
  Sql.Exec(u"CREATE TABLE t2 (a INTEGER, b VARCHAR(10))");
  EXPECT_EQ(Sql.Exec(u"INSERT INTO t2 SELECT * FROM t WHERE a < 10"), 4);
  EXPECT_EQ(Sql.Exec(u"INSERT INTO t2 (SELECT a, b FROM t WHERE a = 1)"), 1);
  EXPECT_EQ(Sql.Exec(u"INSERT INTO t2 (b) SELECT b FROM t WHERE a = 2"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t2"), TRows({"6"}));
  // A key violation leaves the rows before it and reports the failure.
  EXPECT_NE(Sql.Code(u"INSERT INTO t VALUES (20, 'a'), (1, 'dup')"), 0);
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t WHERE a = 20"), TRows({"20"}));
}

TEST_P(StatementTest, UpdateChangesEveryMatchingRowOnce) {
  // The change moves rows out of the condition and along the index.
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET a = a + 10 WHERE a > 5"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t ORDER BY a"), TRows({"1|x", "2|y", "16|z", "17|w"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET t.b = 'n', a = a * 100 WHERE b = 'x'"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t WHERE b = 'n'"), TRows({"100|n"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET b = NULL"), 4);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t WHERE b IS NULL"), TRows({"4"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE t SET b = 'q' WHERE a = 999"), 0);
}

TEST_P(StatementTest, DeleteCountsItsRows) {
  EXPECT_EQ(Sql.Exec(u"DELETE FROM t WHERE b IN ('x', 'z')"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t ORDER BY a"), TRows({"2", "7"}));
  EXPECT_EQ(Sql.Exec(u"DELETE FROM t"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t"), TRows({"0"}));
}

// UPDATE, DELETE and INSERT ... SELECT change rows through the engine
// cursor where they can; every count, failure and row the tables hold after
// each change (and after each change rolled back) must be what the
// dataset's operations give.
TEST_P(StatementTest, ChangesThroughTheCursorAreTheDataSets) {
  const char16_t* const schema =
      u"CREATE TABLE w (id INTEGER, s SMALLINT, n INTEGER, g LARGEINT, f DOUBLE, d DATE, v VARCHAR(5), u INTEGER,"
      u" tm TIME, PRIMARY KEY (id));"
      u"CREATE INDEX w_n ON w (n); CREATE UNIQUE INDEX w_u ON w (u);"
      u"INSERT INTO w VALUES (1, 10, 5, 100, 1.5, CAST('2021-01-31' AS DATE), 'ab', 1, CAST('10:20:30' AS TIME)),"
      u" (2, -3, NULL, NULL, -0.25, NULL, NULL, 2, NULL), (3, 0, 7, 9000000000, 2.75, CAST('2020-02-29' AS DATE),"
      u" 'abcde', 3, NULL), (4, 7, 5, -1, NULL, CAST('1999-12-31' AS DATE), 'Zz', NULL, NULL);"
      u"CREATE TABLE w2 (id INTEGER, s SMALLINT, n INTEGER, g LARGEINT, f DOUBLE, d DATE, v VARCHAR(3), u INTEGER,"
      u" tm TIME);"
      u"CREATE UNIQUE INDEX w2_u ON w2 (u);"
      u"CREATE TABLE nn (a INTEGER NOT NULL, b VARCHAR(4));"
      u"INSERT INTO nn VALUES (1, 'x'), (2, NULL);"
      u"CREATE TABLE ai (k AUTOINC, x INTEGER); INSERT INTO ai (x) VALUES (5), (6)";
  const auto changes = {
      u"UPDATE w SET n = n + 1 WHERE id > 1",
      u"UPDATE w SET n = n + 1, s = s - 1, g = g * 2, f = f / 2, d = d + 1",
      u"UPDATE w SET s = 40000 WHERE id = 2",
      u"UPDATE w SET n = f",
      u"UPDATE w SET f = n, g = s, s = n",
      u"UPDATE w SET v = 'abcdefgh' WHERE id = 1",
      u"UPDATE w SET v = UPPER(v), n = NULL WHERE id <> 2",
      u"UPDATE w SET v = v || 'é' WHERE id = 4",
      u"UPDATE w SET v = 'a  ' WHERE id = 1",
      u"UPDATE w SET v = '' WHERE id <= 2",
      u"UPDATE w SET v = ' ', n = 0 WHERE id > 2",
      u"UPDATE w SET u = 1 WHERE id = 3",
      u"UPDATE w SET id = id + 10, u = u + 10 WHERE id >= 2",
      u"UPDATE w SET id = 1 WHERE id = 2",
      u"UPDATE w SET n = 1, tm = CAST('01:02:03' AS TIME) WHERE n = 5",
      u"UPDATE w SET d = CAST('2022-02-02 10:00:00' AS TIMESTAMP) WHERE id = 1",
      u"UPDATE w SET n = (SELECT MAX(n) FROM w) WHERE n IS NULL",
      u"UPDATE nn SET a = a + 1",
      u"UPDATE nn SET a = NULL WHERE b IS NULL",
      u"UPDATE ai SET x = x + k",
      u"DELETE FROM w WHERE n = 5",
      u"DELETE FROM w",
      u"DELETE FROM w WHERE id IN (SELECT id FROM w WHERE u > 1)",
      u"DELETE FROM nn WHERE a = 2",
      u"INSERT INTO w2 SELECT * FROM w",
      u"INSERT INTO w2 SELECT * FROM w WHERE id > 1",
      u"INSERT INTO w2 (id, v, n) SELECT n, v, id FROM w WHERE id <> 3",
      u"INSERT INTO w2 (u, id) SELECT id, u FROM w",
      u"INSERT INTO w2 (n, s) SELECT f, g FROM w",
      u"INSERT INTO w2 (s) SELECT n * 10000 FROM w",
      u"INSERT INTO w2 (u) SELECT s FROM w WHERE s >= 0",
      u"INSERT INTO w2 (u) SELECT 1 FROM w",
      u"INSERT INTO w SELECT id + 100, s, n, g, f, d, v, u + 100, tm FROM w",
      u"INSERT INTO w SELECT * FROM w WHERE id = 1",
      u"INSERT INTO w2 SELECT * FROM w WHERE id IN (SELECT id FROM w2)",
      u"INSERT INTO w2 (id, d, tm) SELECT id, d, tm FROM w ORDER BY id DESC",
      u"INSERT INTO w2 (id, n, v) SELECT id, f, v FROM w WHERE id > 1 ORDER BY v DESC",
      u"INSERT INTO w2 (id, n, u) SELECT id, f, u FROM w WHERE n IS NOT NULL OR u = 2",
      u"INSERT INTO w2 (id, v) SELECT id, TRIM(v) || '  ' FROM w",
      u"INSERT INTO w2 (id, v) SELECT id, '' FROM w",
      u"INSERT INTO nn SELECT n, v FROM w",
      u"INSERT INTO nn (a) SELECT id FROM w WHERE n IS NOT NULL",
      u"INSERT INTO ai (x) SELECT id FROM w",
  };
  ExpectCursorGivesTheDataSets(schema, {u"w", u"w2", u"nn", u"ai"}, changes);
}

// An update moves the entries of the indexes whose keys it changes and no
// others; a failed or rolled-back change puts records and entries back.
// Lookups of each key, through its index where one serves, must find the
// rows the table holds.
TEST_P(StatementTest, IndexesFollowTheKeysAChangeMoves) {
  TNoUpdateWait noWait;
  Sql.Exec(
      u"CREATE TABLE x (id INTEGER, a INTEGER, b SMALLINT, c VARCHAR(6), e DOUBLE, PRIMARY KEY (id));"
      u"CREATE INDEX x_a ON x (a); CREATE UNIQUE INDEX x_b ON x (b); CREATE INDEX x_ca ON x (c, a);"
      u"INSERT INTO x VALUES (1, 10, 1, 'p', 0.5), (2, 20, 2, 'q', NULL), (3, NULL, NULL, NULL, -1.5),"
      u" (4, 10, 4, 'p', 2.0);"
      u"CREATE TABLE y (id INTEGER, a INTEGER, b SMALLINT, c VARCHAR(6), e DOUBLE);"
      u"CREATE UNIQUE INDEX y_b ON y (b); CREATE INDEX y_a ON y (a)");
  const TStep steps[] = {
      {u"UPDATE x SET e = e * 2",
       4,
       {{u"a = 10", {"1", "4"}}, {u"b = 2", {"2"}}, {u"c = 'p' AND a = 10", {"1", "4"}}, {u"e = 4", {"4"}}}},
      {u"UPDATE x SET a = a + 1 WHERE id <= 2",
       2,
       {{u"a = 11", {"1"}},
        {u"a = 10", {"4"}},
        {u"a = 21", {"2"}},
        {u"c = 'p' AND a = 11", {"1"}},
        {u"b = 1", {"1"}},
        {u"id = 2", {"2"}}}},
      // The second row's 2 + 2 meets the 4 still there, after the first row
      // moved: nothing of the statement stays.
      {u"UPDATE x SET b = b + 2, a = 0",
       -1,
       {{u"b = 2", {"2"}}, {u"b = 1", {"1"}}, {u"b = 3", {}}, {u"a = 0", {}}, {u"a = 11", {"1"}}}},
      {u"START TRANSACTION; DELETE FROM x WHERE id = 2; UPDATE x SET a = 99 WHERE id = 4;"
       u" INSERT INTO x VALUES (9, 9, 9, 'z', 9); ROLLBACK",
       3,
       {{u"a = 21", {"2"}}, {u"a = 99", {}}, {u"id = 9", {}}, {u"a = 10", {"4"}}, {u"b = 9", {}}}},
      {u"START TRANSACTION; UPDATE x SET a = NULL, c = 'r' WHERE id = 4; ROLLBACK",
       1,
       {{u"a = 10", {"4"}}, {u"a IS NULL", {"3"}}, {u"c = 'r'", {}}, {u"c = 'p' AND a = 10", {"4"}}}},
      {u"UPDATE x SET a = NULL, b = 5 WHERE id = 1",
       1,
       {{u"a IS NULL", {"1", "3"}}, {u"a = 11", {}}, {u"b = 5", {"1"}}, {u"b = 1", {}}, {u"c = 'p'", {"1", "4"}}}},
      {u"UPDATE x SET b = 7 WHERE id = 3", 1, {{u"b = 7", {"3"}}, {u"b IS NULL", {}}}},
      {u"INSERT INTO y SELECT * FROM x", 4, {}},
      // y_b holds 2 already.
      {u"INSERT INTO y SELECT * FROM x WHERE id >= 2", -1, {}},
      {u"DELETE FROM x WHERE a IS NULL", 2, {{u"a = 10", {"4"}}, {u"b = 7", {}}, {u"id > 0", {"2", "4"}}}},
  };
  RunKeySteps(u"x", steps);
  EXPECT_EQ(Sql.Sorted(u"SELECT * FROM y"), TRows({"1|NULL|5|p|1", "2|21|2|q|NULL", "3|NULL|7|NULL|-3", "4|10|4|p|4"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM y WHERE b = 7"), TRows({"3"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM y WHERE a = 21"), TRows({"2"}));
}

// Keys of fixed-size columns whose bytes and NULL flags are unchanged are
// taken as unmoved without ordering them: a change of the high bytes alone,
// a NULL flag that flips over bytes that stay, or a negative zero must still
// move (or, for the zero, may keep) the entries; a unique key kept by its
// own row is no duplicate, one moved onto another row's is.
TEST_P(StatementTest, UnmovedFixedKeysAreTheirBytes) {
  TNoUpdateWait noWait;
  Sql.Exec(
      u"CREATE TABLE z (id INTEGER, s SMALLINT, i INTEGER, g LARGEINT, f DOUBLE, d DATE, n INTEGER,"
      u" PRIMARY KEY (id));"
      u"CREATE INDEX z_s ON z (s); CREATE INDEX z_i ON z (i); CREATE UNIQUE INDEX z_g ON z (g);"
      u"CREATE INDEX z_f ON z (f); CREATE INDEX z_di ON z (d, i);"
      u"INSERT INTO z VALUES (1, 1, 5, 7, 1.5, CAST('2020-01-01' AS DATE), 0),"
      u" (2, 2, 6, 8, 0.0, CAST('2020-01-02' AS DATE), 0), (3, 3, NULL, 9, NULL, NULL, 0)");
  const TStep steps[] = {
      {u"UPDATE z SET n = n + 1", 3, {{u"s = 1", {"1"}}, {u"i = 6", {"2"}}, {u"g = 9", {"3"}}, {u"f = 1.5", {"1"}}}},
      {u"UPDATE z SET g = g + 4294967296 WHERE id = 1", 1, {{u"g = 7", {}}, {u"g = 4294967303", {"1"}}}},
      {u"UPDATE z SET s = s + 256, i = i + 65536 WHERE id = 2",
       1,
       {{u"s = 2", {}}, {u"s = 258", {"2"}}, {u"i = 6", {}}, {u"i = 65542", {"2"}}}},
      {u"UPDATE z SET i = NULL WHERE id = 1", 1, {{u"i = 5", {}}, {u"i IS NULL", {"1", "3"}}}},
      {u"UPDATE z SET i = 0, f = 0 WHERE id = 3", 1, {{u"i = 0", {"3"}}, {u"f = 0", {"2", "3"}}}},
      {u"UPDATE z SET f = -f WHERE id = 2", 1, {{u"f = 0", {"2", "3"}}, {u"f < 0", {}}}},
      {u"UPDATE z SET d = d + 1, i = i WHERE id <= 2",
       2,
       {{u"d = CAST('2020-01-02' AS DATE)", {"1"}}, {u"d = CAST('2020-01-03' AS DATE) AND i = 65542", {"2"}}}},
      {u"UPDATE z SET g = g WHERE id = 1", 1, {{u"g = 4294967303", {"1"}}}},
      // Row 2's 8 + 2^32 + 7 - 8 meets row 1's key: nothing of it stays.
      {u"UPDATE z SET g = g + 4294967295, n = 9 WHERE id = 2",
       -1,
       {{u"g = 8", {"2"}}, {u"g = 4294967303", {"1"}}, {u"n = 9", {}}}},
      {u"START TRANSACTION; UPDATE z SET g = 1, s = NULL WHERE id = 3; ROLLBACK",
       1,
       {{u"g = 9", {"3"}}, {u"g = 1", {}}, {u"s = 3", {"3"}}, {u"s IS NULL", {}}}},
  };
  RunKeySteps(u"z", steps);
}

// Which columns the keys read follows the table's definitions as they
// stand: an index made (a sort's temporary one too), dropped, or on a column
// added after earlier changes has its entries moved, and its uniqueness
// kept, by the changes after.
TEST_P(StatementTest, KeysOfIndexesMadeBetweenChangesMove) {
  TNoUpdateWait noWait;
  Sql.Exec(
      u"CREATE TABLE k (id INTEGER, a INTEGER, c VARCHAR(6), e DOUBLE, PRIMARY KEY (id));"
      u"INSERT INTO k VALUES (1, 10, 'p', 0.5), (2, 20, 'q', 1.5), (3, 30, 'r', 2.5)");
  const TStep steps[] = {
      {u"UPDATE k SET a = a + 1", 3, {{u"a = 11", {"1"}}, {u"id = 3", {"3"}}}},
      {u"CREATE INDEX k_a ON k (a)", 0, {}},
      {u"UPDATE k SET a = a + 1 WHERE id <= 2", 2, {{u"a = 12", {"1"}}, {u"a = 11", {}}, {u"a = 22", {"2"}}}},
      {u"CREATE UNIQUE INDEX k_c ON k (c)", 0, {}},
      {u"UPDATE k SET c = 'q' WHERE id = 1", -1, {{u"c = 'p'", {"1"}}, {u"c = 'q'", {"2"}}}},
      {u"UPDATE k SET c = 's' WHERE id = 1", 1, {{u"c = 's'", {"1"}}, {u"c = 'p'", {}}}},
      {u"DROP INDEX k.k_a", 0, {}},
      {u"UPDATE k SET a = 0 WHERE id = 3", 1, {{u"a = 0", {"3"}}, {u"a = 12", {"1"}}}},
      {u"ALTER TABLE k ADD (x INTEGER)", 0, {}},
      {u"UPDATE k SET x = id * 2", 3, {{u"x = 4", {"2"}}}},
      {u"CREATE INDEX k_x ON k (x)", 0, {}},
      {u"UPDATE k SET x = x + 1 WHERE id > 1", 2, {{u"x = 4", {}}, {u"x = 5", {"2"}}, {u"x = 2", {"1"}}}},
  };
  RunKeySteps(u"k", steps);
  // A sort's temporary index on e, then changes of e alone.
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM k ORDER BY e"), TRows({"1", "2", "3"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE k SET e = -e WHERE id = 3"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM k ORDER BY e"), TRows({"3", "1", "2"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE k SET e = 9 WHERE id = 1"), 1);
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM k ORDER BY e"), TRows({"3", "2", "1"}));
}

// Integers computed in place and stored straight into the record, and
// columns moved byte for byte from the source of an INSERT ... SELECT, as
// the dataset's fields store them: widths, wrapping, values out of a
// column's range, NULLs and types that differ.
TEST_P(StatementTest, IntegersAndCopiedColumnsThroughTheCursorAreTheDataSets) {
  TNoUpdateWait noWait;
  const char16_t* const schema =
      u"CREATE TABLE m (id INTEGER, b BYTE, s SMALLINT, i INTEGER, g LARGEINT, w WORD, f DOUBLE, d DATE,"
      u" PRIMARY KEY (id));"
      u"CREATE INDEX m_i ON m (i);"
      u"INSERT INTO m VALUES (1, 0, -32768, 2147483647, 9000000000000000000, 65535, 1.5, CAST('2020-01-01' AS DATE)),"
      u" (2, 255, 32767, -2147483647, -5, 0, NULL, NULL), (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      u" (4, 7, 7, 7, 7, 7, 7.0, CAST('1999-12-31' AS DATE));"
      u"CREATE TABLE m2 (id INTEGER, b BYTE, s SMALLINT, i INTEGER, g LARGEINT, w WORD, f DOUBLE, d DATE);"
      u"CREATE TABLE m3 (id SMALLINT, b INTEGER, s INTEGER, i LARGEINT, g INTEGER, w INTEGER, f INTEGER, d DATE)";
  ExpectCursorGivesTheDataSets(
      schema, {u"m", u"m2", u"m3"},
      {
          u"UPDATE m SET i = i + 1",
          u"UPDATE m SET i = i * 3, g = i * i WHERE id > 1",
          u"UPDATE m SET s = i * 2",
          u"UPDATE m SET s = i + 0 WHERE id = 4",
          u"UPDATE m SET b = i + 1 WHERE id = 4",
          u"UPDATE m SET b = s WHERE id = 2",
          u"UPDATE m SET b = -1 WHERE id = 4",
          u"UPDATE m SET w = i - 1, s = b + 1",
          u"UPDATE m SET g = 7 + 1, w = w + 1, i = NULL",
          u"UPDATE m SET f = i + 1, d = d + 1",
          u"INSERT INTO m2 SELECT * FROM m",
          u"INSERT INTO m2 SELECT * FROM m WHERE i > 0 OR i IS NULL",
          u"INSERT INTO m3 SELECT * FROM m",
          u"INSERT INTO m3 SELECT * FROM m WHERE id > 2",
          u"INSERT INTO m2 (id, i, s, w) SELECT i, id, b, s FROM m",
          u"INSERT INTO m2 SELECT id, b, s, i + 1, g, w, f, d FROM m",
      },
      {u"SELECT id FROM m WHERE i = 8", u"SELECT id FROM m WHERE i IS NULL", u"SELECT id FROM m WHERE i > 0"});
}

// VALUES rows written through the cursor give what the dataset's Append and
// Post give: the rows, defaults and autoincrements, the count, and the
// failure with the rows before it kept, on tables with and without
// indexes; values the cursor does not store itself (other types, texts too
// long or not ASCII, expressions) go the dataset's way between the others.
TEST_P(StatementTest, ValuesRowsThroughTheCursorAreTheDataSets) {
  TNoUpdateWait noWait;
  const char16_t* const schema =
      u"CREATE TABLE v (id INTEGER, b BYTE, s SMALLINT, g LARGEINT, f DOUBLE, d DATE, n VARCHAR(5), w WORD,"
      u" PRIMARY KEY (id));"
      u"CREATE UNIQUE INDEX v_n ON v (n);"
      u"INSERT INTO v VALUES (100, 1, 1, 1, 1.0, NULL, 'old', 1);"
      u"CREATE TABLE p (a INTEGER, t VARCHAR(4), x DOUBLE);"
      u"CREATE TABLE q (id AUTOINC(INTEGER, INCREMENT 1, INITIALVALUE 10), name VARCHAR(8) DEFAULT 'dflt',"
      u" k INTEGER DEFAULT 7, PRIMARY KEY (id));"
      u"CREATE TABLE r (a INTEGER NOT NULL, b VARCHAR(3))";
  ExpectCursorGivesTheDataSets(
      schema, {u"v", u"p", u"q", u"r"},
      {
          u"INSERT INTO v VALUES (1, 2, 3, 4, 1.5, DATE '2020-01-02', 'ab', 9),"
          u" (2, NULL, -3, -4000000000, -0.5, NULL, 'cd', 0), (3, 255, -32768, 0, 0.0, NULL, '', 65535)",
          u"INSERT INTO v VALUES (3), (4, 5), (5, 6, 7)",
          u"INSERT INTO v (n, id) VALUES ('zz', 5), ('yy', 6)",
          u"INSERT INTO v (id, id) VALUES (5, 6)",
          u"INSERT INTO v VALUES (7, 1, 1, 1, 1, NULL, 'e', 1), (7, 1, 1, 1, 1, NULL, 'f', 1)",
          u"INSERT INTO v (id, n) VALUES (8, 'q'), (9, 'old')",
          u"INSERT INTO v (id) VALUES (1), (2), (100), (3)",
          u"INSERT INTO v (id, b) VALUES (10, 'abc')",
          u"INSERT INTO v (id, b) VALUES (10, 7), (11, 300)",
          u"INSERT INTO v (id, s) VALUES (12, -40000)",
          u"INSERT INTO v (id, d) VALUES (12, 'notadate')",
          u"INSERT INTO v (id, d) VALUES (12, '2021-03-04')",
          u"INSERT INTO v (id, f) VALUES (13, 1.5), (14, 2), (15, 2.5), (16, NULL)",
          u"INSERT INTO v (id, s) VALUES (14, 1.5)",
          u"INSERT INTO v (id, n) VALUES (15, 'abcde'), (16, 'toolong')",
          u"INSERT INTO v (id, n, g) VALUES (16, 'жук', 1), (17, 'a''b', 2)",
          u"INSERT INTO v (id, g) VALUES (17, 2 + 3), (18, (SELECT COUNT(*) FROM v)), (19, -7)",
          u"INSERT INTO v (id, zz) VALUES (19, 1)",
          u"INSERT INTO v VALUES (20, 1, 2, 3, 4.5, NULL, 'x', 5, 6)",
          u"INSERT INTO v (id, b, s, g, w) VALUES (21, TRUE, 1, 2, 3)",
          u"INSERT INTO p VALUES (1, 'ab', 2.5), (1, 'ab', 2.5), (NULL, NULL, NULL), (-2, 'abcd', -1e10)",
          u"INSERT INTO p (x, a) VALUES (1.5, 1), (2.5, 'x'), (3.5, 3)",
          u"INSERT INTO p (t) VALUES ('abcde')",
          u"INSERT INTO q (k) VALUES (1), (2); INSERT INTO q (name) VALUES ('n'), (NULL)",
          u"INSERT INTO q (name, k) VALUES ('a', 3), ('b', NULL)",
          u"INSERT INTO q VALUES (500, 'e', 4); INSERT INTO q (k) VALUES (5)",
          u"INSERT INTO q (id, k) VALUES (11, 1), (11, 2)",
          u"INSERT INTO r VALUES (1, 'x'), (NULL, 'y')",
          u"INSERT INTO r (b) VALUES ('z')",
      },
      {u"SELECT id FROM v WHERE n = 'ab'", u"SELECT id FROM v WHERE id >= 5 AND id < 10",
       u"SELECT k FROM q WHERE id = 11"});
}

// A change's scan tests a column against an integer constant read from the
// record, without its expression: the rows it changes are those the general
// comparison picks (a CAST operand is never read so), for every integer
// width, NULLs, constants out of a column's range, either side, and a
// constant that is not an integer.
TEST_P(StatementTest, ScannedIntegerColumnTestsPickTheRowsTheGeneralComparisonPicks) {
  Sql.Exec(
      u"CREATE TABLE n (id INTEGER, b BYTE, s SMALLINT, i INTEGER, g LARGEINT, w WORD, fast INTEGER,"
      u" slow INTEGER, PRIMARY KEY (id));"
      u"INSERT INTO n VALUES (1, 0, -32768, 2147483647, 9000000000000000000, 65535, 0, 0),"
      u" (2, 255, 32767, -2147483647, -5, 0, 0, 0), (3, NULL, NULL, NULL, NULL, NULL, 0, 0),"
      u" (4, 7, 7, 7, 7, 7, 0, 0), (5, 8, -7, 70000, 2147483648, 300, 0, 0)");
  const char16_t* const columns[] = {u"b", u"s", u"i", u"g", u"w"};
  const char16_t* const constants[] = {u"7",  u"0", u"-7", u"255", u"65535", u"2147483648", u"-9000000000000000000",
                                       u"7.5"};
  int64_t changed = 0;
  for (const char16_t* c : columns)
    for (const char16_t* op : {u"=", u"<>", u"<", u">", u"<=", u">="})
      for (const char16_t* k : constants)
        for (bool constantFirst : {false, true}) {
          const UnicodeString col(c), general = u"CAST(" + col + u" AS LARGEINT)";
          auto where = [&](const UnicodeString& Operand) {
            return constantFirst ? UnicodeString(k) + u" " + op + u" " + Operand : Operand + u" " + op + u" " + k;
          };
          const int64_t n = Sql.Exec(u"UPDATE n SET fast = fast + 1 WHERE " + where(col));
          EXPECT_EQ(n, Sql.Exec(u"UPDATE n SET slow = slow + 1 WHERE " + where(general))) << U8(where(col));
          EXPECT_EQ(Sql.Rows(u"SELECT id FROM n WHERE fast <> slow"), TRows()) << U8(where(col));
          changed += n;
        }
  EXPECT_GT(changed, 0);
  // Two comparisons, a failed change and a rolled-back one leave the counts
  // equal too.
  EXPECT_EQ(Sql.Exec(u"UPDATE n SET fast = fast + 1 WHERE i > 0 AND b < 8"), 2);
  EXPECT_EQ(Sql.Exec(u"UPDATE n SET slow = slow + 1 WHERE CAST(i AS LARGEINT) > 0 AND CAST(b AS LARGEINT) < 8"), 2);
  EXPECT_NE(Sql.Code(u"UPDATE n SET id = 4 WHERE s > 0"), 0);
  Sql.Exec(u"START TRANSACTION");
  EXPECT_EQ(Sql.Exec(u"UPDATE n SET fast = fast + 1 WHERE w >= 7"), 3);
  Sql.Exec(u"ROLLBACK");
  EXPECT_EQ(Sql.Rows(u"SELECT id FROM n WHERE fast <> slow"), TRows());
  EXPECT_EQ(Sql.Exec(u"DELETE FROM n WHERE 7 < w"), 2);
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM n"), TRows({"2", "3", "4"}));
}

TEST_P(StatementTest, AFailedStatementLeavesItsTableAsItWas) {
  // Each fails on its third row, after two rows were changed.  (A VALUES
  // list posts row by row: the rows before a failure stay, see above.)
  const char16_t* const failing[] = {
      u"INSERT INTO k (a, b) SELECT a, 'n' FROM s",
      u"UPDATE k SET b = CASE WHEN a = 3 THEN NULL ELSE 'u' END",
  };
  const TRows before{"1|a", "2|b", "3|c", "4|d"};
  TNoUpdateWait noWait;
  for (const bool throughCursor : {false, true}) {
    SQLChangesThroughCursor() = throughCursor;
    for (const char16_t* change : failing) {
      Sql.Code(u"DROP TABLE k");
      Sql.Code(u"DROP TABLE s");
      Sql.Exec(
          u"CREATE TABLE k (a INTEGER, b VARCHAR(4) NOT NULL, PRIMARY KEY (a));"
          u"INSERT INTO k VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd');"
          u"CREATE TABLE s (a INTEGER); INSERT INTO s VALUES (10), (11), (3), (12)");
      EXPECT_NE(Sql.Code(change), 0) << U8(change);
      EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM k ORDER BY a"), before) << U8(change) << " " << throughCursor;
      // The keys went with their rows: the same rows can be added again.
      EXPECT_EQ(Sql.Code(u"INSERT INTO k VALUES (10, 'x'), (11, 'y')"), 0) << U8(Sql.LastError);
      EXPECT_EQ(Sql.Rows(u"SELECT a FROM k WHERE a >= 10 ORDER BY a"), TRows({"10", "11"})) << U8(change);
    }
  }
  SQLChangesThroughCursor() = true;
}

TEST_P(StatementTest, ChangesThroughACopyAreRefused) {
  // A join or a FROM subquery gives a copy: changing it would change nothing.
  Sql.Exec(u"CREATE TABLE u (a INTEGER)");
  Sql.Exec(u"INSERT INTO u VALUES (1)");
  EXPECT_EQ(Sql.Code(u"DELETE FROM t, u WHERE t.a = u.a"), 30563);
  EXPECT_EQ(Sql.Code(u"DELETE FROM (SELECT * FROM t) x"), 30563);
  EXPECT_EQ(Sql.Code(u"UPDATE (SELECT * FROM t) x SET a = 1"), 30217);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t"), TRows({"4"}));
}

TEST_P(StatementTest, LiveResultOnlyForAPlainSelection) {
  Sql.P.SetRequestLive(true);
  Sql.Rows(u"SELECT * FROM t WHERE a > 1");
  EXPECT_FALSE(Sql.P.ReadOnly());
  Sql.Rows(u"SELECT a + 1 FROM t");
  EXPECT_TRUE(Sql.P.ReadOnly());
  Sql.P.SetRequestLive(false);
  Sql.Rows(u"SELECT * FROM t");
  EXPECT_TRUE(Sql.P.ReadOnly());
}

TEST_P(StatementTest, CreateTableWithKeysAndDefaults) {
  EXPECT_EQ(Sql.Code(u"CREATE TABLE c (id AUTOINC(INTEGER, INCREMENT 1, INITIALVALUE 100), name VARCHAR(40) NOT "
                     u"NULL DEFAULT 'x', k INTEGER UNIQUE, d DATE DEFAULT NOW, PRIMARY KEY pk (id))"),
            0)
      << U8(Sql.LastError);
  EXPECT_EQ(Indexes(u"c"), std::vector<std::string>({"C_Unique$k:k", "pk:id"}));
  Sql.Exec(u"INSERT INTO c (k) VALUES (5)");
  EXPECT_EQ(Sql.Rows(u"SELECT id, name, k FROM c WHERE d IS NOT NULL"), TRows({"101|x|5"}));
  EXPECT_EQ(Sql.Code(u"INSERT INTO c (name) VALUES (NULL)"), -1);
  EXPECT_EQ(Sql.Code(u"CREATE TABLE IF NOT EXISTS c (z INTEGER)"), 0);
  EXPECT_EQ(Sql.Code(u"CREATE TABLE e (a INTEGER, b INTEGER, PRIMARY KEY (a, b), INDEX (b DESC))"), 0);
  EXPECT_EQ(Indexes(u"e"), std::vector<std::string>({"C_PK$a$b:a;b", "i$b:b"}));
  EXPECT_EQ(Sql.Code(u"DROP TABLE nosuch"), 0);
  EXPECT_EQ(Sql.Code(u"DROP TABLE IF EXISTS e; DROP TABLE c"), 0);
  EXPECT_EQ(Sql.Code(u"SELECT * FROM e"), 10303);
}

TEST_P(StatementTest, AlterAndRename) {
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t ADD (c DATE)"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t ADD (c DATE)"), 30265);
  EXPECT_NE(U8(Sql.LastError).find("already exists"), std::string::npos) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t ADD (IF NOT EXISTS c DATE)"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t MODIFY (b VARCHAR(20) NOT NULL)"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"INSERT INTO t (a) VALUES (50)"), -1);
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t DROP c"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"ALTER TABLE t RENAME COLUMN b TO bb"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Code(u"RENAME TABLE t TO t3"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT * FROM t3 WHERE a = 1"), TRows({"1|x"}));
  EXPECT_EQ(Sql.Header(), "a|bb");
  EXPECT_EQ(Sql.Code(u"TRUNCATE TABLE t3"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM t3"), TRows({"0"}));
}

TEST_P(StatementTest, CreateAndDropIndex) {
  EXPECT_EQ(Sql.Code(u"CREATE UNIQUE INDEX ix ON t (b DESC, a NOCASE)"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Indexes(u"t"), std::vector<std::string>({"C_PK$a:a", "ix:b;a"}));
  EXPECT_NE(Sql.Code(u"INSERT INTO t VALUES (9, 'x'), (9, 'x')"), 0);
  EXPECT_EQ(Sql.Code(u"DROP INDEX t.ix"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Indexes(u"t"), std::vector<std::string>({"C_PK$a:a"}));
}

TEST_P(StatementTest, Transactions) {
  EXPECT_EQ(Sql.Code(u"START TRANSACTION; INSERT INTO t VALUES (30, 'r'); UPDATE t SET b = 'u' WHERE a = 1;"
                     u" DELETE FROM t WHERE a = 2; ROLLBACK"),
            0)
      << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t ORDER BY a"), TRows({"1|x", "2|y", "6|z", "7|w"}));
  EXPECT_EQ(Sql.Code(u"START TRANSACTION; INSERT INTO t VALUES (30, 'r'); COMMIT WORK FLUSH"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT b FROM t WHERE a = 30"), TRows({"r"}));
}

TEST_P(StatementTest, SelectIntoCopiesTheResult) {
  EXPECT_EQ(Sql.Code(u"SELECT a, b INTO t2 FROM t WHERE a > 1"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT a, b FROM t2 ORDER BY a"), TRows({"2|y", "6|z", "7|w"}));
  EXPECT_EQ(Sql.Code(u"SELECT a + 1 AS n INTO MEMORY m2 FROM t WHERE a = 1"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT n FROM MEMORY m2"), TRows({"2"}));
  Sql.Exec(u"DROP TABLE MEMORY m2");
  // A database file before the INTO table is where the copy goes.
  disktest::TTempDir dir;
  const UnicodeString file = dir.UPath("other.zdb");
  {
    TABSDatabase d;
    d.SetDatabaseName(u"Other");
    d.SetDatabaseFileName(file);
    d.CreateDatabase();
  }
  EXPECT_EQ(Sql.Code(u"SELECT a INTO \"" + file + u"\".x FROM t WHERE a = 7"), 0) << U8(Sql.LastError);
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM \"" + file + u"\".x"), TRows({"7"}));
}

TEST_P(StatementTest, LengthOfAColumnCountsItsText) {
  // The value of a VARCHAR(10) column fills the column's buffer.
  EXPECT_EQ(Sql.Rows(u"SELECT LENGTH(b) FROM t WHERE a = 1"), TRows({"1"}));
  EXPECT_EQ(Sql.Rows(u"SELECT a FROM t WHERE LENGTH(b) = 1 AND a < 3 ORDER BY a"), TRows({"1", "2"}));
}

// The host's road: a parameterised join over a client-database-like schema.
TEST_P(StatementTest, ParameterisedJoin) {
  Sql.Exec(
      u"CREATE TABLE forms (id INTEGER, project INTEGER, caption VARCHAR(40), PRIMARY KEY (id));"
      u"CREATE TABLE scripts (form_id INTEGER, lang VARCHAR(10), body MEMO, INDEX (form_id));"
      u"INSERT INTO forms VALUES (1, 7, 'Main'), (2, 7, 'Orders'), (3, 8, 'Other');"
      u"INSERT INTO scripts VALUES (1, 'pas', 'begin end.'), (2, 'pas', 'x'), (2, 'js', 'y'), (3, 'pas', 'z')");
  TABSSQLParam* p = Sql.P.SQLParams().AddCreated();
  p->Name = u"project";
  p->SetAsInteger(7);
  TABSSQLParam* l = Sql.P.SQLParams().AddCreated();
  l->Name = u"lang";
  l->SetAsWideString(u"pas");
  EXPECT_EQ(Sql.Rows(u"SELECT f.caption, s.body FROM forms f JOIN scripts s ON s.form_id = f.id "
                     u"WHERE f.project = :project AND s.lang = :lang ORDER BY f.id"),
            TRows({"Main|begin end.", "Orders|x"}));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StatementTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
