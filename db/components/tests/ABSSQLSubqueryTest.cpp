// Subqueries in expressions over memory and file databases: IN, EXISTS,
// scalar and quantified (ALL, ANY, SOME), correlated and not, in WHERE, in
// the select list, in UPDATE's row form and in DELETE; their errors.
#include <gtest/gtest.h>

#include "db/components/tests/ABSSQLFixture.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSSQLSubquery.h"

namespace qd4 {
namespace {

using namespace sqltest;

struct SubqueryTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  TSQL Sql{Fx.Name()};
  void SetUp() override {
    Sql.Exec(
        u"CREATE TABLE c (id INTEGER, name VARCHAR(20), PRIMARY KEY (id));"
        u"CREATE TABLE o (id INTEGER, cust INTEGER, amount INTEGER, PRIMARY KEY (id), INDEX (cust));"
        u"INSERT INTO c VALUES (1, 'ann'), (2, 'bob'), (3, 'cid'), (4, 'dan');"
        u"INSERT INTO o VALUES (10, 1, 5), (11, 1, 7), (12, 2, 3), (13, NULL, 9)");
  }
};

struct TRowsCase {
  const char16_t* Sql;
  TRows Rows;
};

TEST_P(SubqueryTest, InExistsScalarAndQuantified) {
  const TRowsCase cases[] = {
      {u"SELECT name FROM c WHERE id IN (SELECT cust FROM o) ORDER BY name", {"ann", "bob"}},
      // NULL among the values: no match is unknown, so NOT IN keeps nothing.
      {u"SELECT name FROM c WHERE id NOT IN (SELECT cust FROM o)", {}},
      {u"SELECT name FROM c WHERE id NOT IN (SELECT cust FROM o WHERE cust IS NOT NULL) ORDER BY 1", {"cid", "dan"}},
      {u"SELECT name FROM c WHERE id IN (SELECT cust FROM o WHERE amount > 100)", {}},
      {u"SELECT name FROM c WHERE EXISTS (SELECT * FROM o WHERE o.cust = c.id) ORDER BY name", {"ann", "bob"}},
      {u"SELECT name FROM c x WHERE NOT EXISTS (SELECT id FROM o WHERE cust = x.id) ORDER BY name", {"cid", "dan"}},
      {u"SELECT name FROM c WHERE EXISTS (SELECT * FROM o WHERE amount > 8) AND id < 3 ORDER BY 1", {"ann", "bob"}},
      {u"SELECT name, (SELECT SUM(amount) FROM o WHERE o.cust = c.id) AS total FROM c ORDER BY id",
       {"ann|12", "bob|3", "cid|NULL", "dan|NULL"}},
      {u"SELECT id FROM o WHERE amount = (SELECT MAX(amount) FROM o)", {"13"}},
      {u"SELECT id FROM o WHERE amount > ALL (SELECT amount FROM o WHERE cust = 1) ORDER BY id", {"13"}},
      {u"SELECT id FROM o WHERE amount < ANY (SELECT amount FROM o WHERE cust = 1) ORDER BY id", {"10", "12"}},
      {u"SELECT id FROM o WHERE amount = SOME (SELECT amount FROM o WHERE cust = 2)", {"12"}},
      // Over no rows ALL is true and ANY false.
      {u"SELECT COUNT(*) FROM o WHERE amount > ALL (SELECT amount FROM o WHERE cust = 99)", {"4"}},
      {u"SELECT COUNT(*) FROM o WHERE amount = ANY (SELECT amount FROM o WHERE cust = 99)", {"0"}},
      // A correlated plain selection reads the outer values of each row anew.
      {u"SELECT name FROM c WHERE 7 IN (SELECT amount FROM o WHERE o.cust = c.id)", {"ann"}},
      {u"SELECT id FROM c WHERE EXISTS (SELECT * FROM o WHERE o.cust = c.id AND o.amount > c.id * 2) ORDER BY id",
       {"1"}},
      {u"SELECT id, (SELECT amount FROM o WHERE o.id = c.id + 9) FROM c ORDER BY id", {"1|5", "2|7", "3|3", "4|9"}},
      // Correlated under a join and a grouping.
      {u"SELECT c.name, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount = (SELECT MAX(amount) FROM o p WHERE "
       u"p.cust = c.id) GROUP BY c.name ORDER BY 1",
       {"ann|1", "bob|1"}},
  };
  for (const TRowsCase& c : cases) {
    TRows rows;
    try {
      rows = Sql.Rows(c.Sql);
    } catch (const Exception& e) {
      ADD_FAILURE() << U8(c.Sql) << ": " << U8(e.Message());
      continue;
    }
    EXPECT_EQ(rows, c.Rows) << U8(c.Sql);
  }
}

// A subquery that computes over one table streams its rows and keeps its
// tree for the next outer row; what it gives must be what a copy gives.
TEST_P(SubqueryTest, StreamedSubqueriesGiveWhatCopiesGive) {
  const char16_t* const queries[] = {
      u"SELECT id, (SELECT MAX(amount) FROM o WHERE o.cust = c.id) FROM c",
      u"SELECT id, (SELECT MIN(amount) FROM o WHERE o.cust = c.id) AS m FROM c WHERE id < 4",
      u"SELECT id, (SELECT COUNT(*) FROM o WHERE o.cust = c.id), (SELECT COUNT(amount) FROM o WHERE cust >= c.id) FROM "
      u"c",
      u"SELECT id, (SELECT SUM(amount * 1.5) FROM o WHERE o.cust = c.id), (SELECT AVG(amount) FROM o WHERE cust <= "
      u"c.id) "
      u"FROM c",
      u"SELECT id, (SELECT MAX(amount) - MIN(amount) + c.id FROM o WHERE o.cust = c.id) FROM c",
      u"SELECT id, (SELECT amount * 2 FROM o WHERE o.id = c.id + 9) FROM c",
      u"SELECT id, (SELECT amount * 2 FROM o WHERE o.cust = c.id) FROM c",  // two rows: 20247
      u"SELECT id, (SELECT MAX(name) FROM c x WHERE x.id < c.id) FROM c",
      u"SELECT id FROM c WHERE (SELECT SUM(amount) FROM o WHERE o.cust = c.id) > 5",
      u"SELECT id FROM c WHERE id IN (SELECT cust + 0 FROM o)",
      u"SELECT id FROM c WHERE EXISTS (SELECT amount + 1 FROM o WHERE o.cust = c.id)",
      u"SELECT id FROM c WHERE 3 < ALL (SELECT amount - 1 FROM o WHERE o.cust = c.id)",
      u"SELECT id FROM c WHERE (SELECT COUNT(*) FROM o) = 4",
      u"SELECT cust, COUNT(*) FROM o GROUP BY cust HAVING COUNT(*) = (SELECT COUNT(*) FROM c WHERE c.id = 1)",
  };
  auto outcome = [&](const char16_t* Q) {
    try {
      return Sql.Rows(Q);
    } catch (const EABSException& e) {
      return TRows({"error " + std::to_string(e.NativeError())});
    }
  };
  for (const char16_t* q : queries) {
    SQLSubqueriesStream() = false;
    const TRows copied = outcome(q);
    SQLSubqueriesStream() = true;
    EXPECT_EQ(outcome(q), copied) << U8(q);
  }
  SQLSubqueriesStream() = true;
}

// A correlated subquery whose tree runs again for the next outer row must
// answer as the same query built anew for that row: ROWNUM counts from 1
// for each.
TEST_P(SubqueryTest, SubqueryRunAgainAnswersAsOneBuiltAnew) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"SELECT id, (SELECT COUNT(*) FROM o WHERE o.cust = c.id AND ROWNUM <= 1) FROM c",
       u"SELECT COUNT(*) FROM o WHERE o.cust = @ AND ROWNUM <= 1"},
      {u"SELECT id, (SELECT MAX(amount) FROM o WHERE ROWNUM <= 3 AND o.cust = c.id) FROM c",
       u"SELECT MAX(amount) FROM o WHERE ROWNUM <= 3 AND o.cust = @"},
      {u"SELECT id, (SELECT MIN(id) FROM o WHERE o.cust = c.id) FROM c", u"SELECT MIN(id) FROM o WHERE o.cust = @"},
  };
  for (const auto& [correlated, alone] : cases) {
    TRows want;
    for (int id = 1; id <= 4; ++id) {
      UnicodeString q = alone;
      q.replace(q.find(u'@'), 1, IntToStr(id));
      want.push_back(std::to_string(id) + "|" + Sql.Rows(q).at(0));
    }
    EXPECT_EQ(Sql.Rows(correlated), want) << U8(correlated);
  }
}

// IN over integers searches the values as integers; the answers, NULLs and
// NOT IN included, must be those of the general comparison (reached here
// by making one side a float).
TEST_P(SubqueryTest, IntegerInGivesWhatTheGeneralComparisonGives) {
  Sql.Exec(
      u"CREATE TABLE w (s SMALLINT, i INTEGER);"
      u"INSERT INTO w VALUES (-5, -5), (7, 70000), (NULL, 3), (3, 12), (-32768, 70000)");
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"SELECT id FROM c WHERE id IN (SELECT cust FROM o)",
       u"SELECT id FROM c WHERE id IN (SELECT cust + 0.0 FROM o)"},
      {u"SELECT id FROM c WHERE id NOT IN (SELECT cust FROM o)",
       u"SELECT id FROM c WHERE id NOT IN (SELECT cust + 0.0 FROM o)"},
      {u"SELECT id FROM c WHERE id NOT IN (SELECT cust FROM o WHERE cust IS NOT NULL)",
       u"SELECT id FROM c WHERE id + 0.0 NOT IN (SELECT cust FROM o WHERE cust IS NOT NULL)"},
      {u"SELECT id FROM c WHERE id IN (SELECT cust FROM o WHERE cust > 100)",
       u"SELECT id FROM c WHERE id + 0.0 IN (SELECT cust FROM o WHERE cust > 100)"},
      {u"SELECT i FROM w WHERE i IN (SELECT s FROM w)", u"SELECT i FROM w WHERE i IN (SELECT s + 0.0 FROM w)"},
      {u"SELECT s FROM w WHERE s IN (SELECT i FROM w)", u"SELECT s FROM w WHERE s + 0.0 IN (SELECT i FROM w)"},
      {u"SELECT i FROM w WHERE i NOT IN (SELECT s FROM w WHERE s IS NOT NULL)",
       u"SELECT i FROM w WHERE i + 0.0 NOT IN (SELECT s FROM w WHERE s IS NOT NULL)"},
  };
  for (const auto& [fast, general] : cases) EXPECT_EQ(Sql.Sorted(fast), Sql.Sorted(general)) << U8(fast);
  EXPECT_EQ(Sql.Sorted(u"SELECT i FROM w WHERE i IN (SELECT s FROM w)"), TRows({"-5", "3"}));
  // Many values close together are tested as bits, values far apart by a
  // search; probes at and past both ends, of another type, and NULL.
  UnicodeString keys;
  for (int j = 0; j < 1000; ++j) keys += (j ? u", (" : u"(") + IntToStr(3 * j - 1500) + u")";
  Sql.Exec(u"CREATE TABLE big (k INTEGER); INSERT INTO big VALUES " + keys +
           u", (NULL);"
           u"CREATE TABLE probe (v INTEGER);"
           u"INSERT INTO probe VALUES (-1501), (-1500), (-1499), (-3), (0), (3), (1497), (1498), (5000), (NULL)");
  const std::pair<const char16_t*, const char16_t*> many[] = {
      {u"SELECT v FROM probe WHERE v IN (SELECT k FROM big)",
       u"SELECT v FROM probe WHERE v IN (SELECT k + 0.0 FROM big)"},
      {u"SELECT v FROM probe WHERE v NOT IN (SELECT k FROM big WHERE k IS NOT NULL)",
       u"SELECT v FROM probe WHERE v NOT IN (SELECT k + 0.0 FROM big WHERE k IS NOT NULL)"},
      {u"SELECT v FROM probe WHERE v IN (SELECT k * 1000 FROM big)",
       u"SELECT v FROM probe WHERE v IN (SELECT k * 1000.0 FROM big)"},
      {u"SELECT v FROM probe WHERE v + 0.5 - 0.5 IN (SELECT k FROM big)",
       u"SELECT v FROM probe WHERE v IN (SELECT k + 0.0 FROM big)"},
  };
  for (const auto& [fast, general] : many) EXPECT_EQ(Sql.Sorted(fast), Sql.Sorted(general)) << U8(fast);
  EXPECT_EQ(Sql.Sorted(u"SELECT v FROM probe WHERE v IN (SELECT k FROM big)"),
            TRows({"-1500", "-3", "0", "1497", "3"}));
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM c WHERE id IN (SELECT cust FROM o)"), TRows({"1", "2"}));
}

// IN over an uncorrelated subquery of integers, tested on an indexed column,
// fills the record bitmap from the index; every other form tests each row.
// Both must give the same rows.
TEST_P(SubqueryTest, InSearchedInTheIndexGivesWhatTheTestGives) {
  UnicodeString rows;
  for (int id = 1; id <= 3000; ++id) {
    const UnicodeString k = id % 13 == 0 ? u"NULL"
                            : id == 5    ? u"-2147483648"
                            : id == 6    ? u"2147483647"
                                         : IntToStr((id * 7) % 500 - 250);
    const UnicodeString b = id % 11 == 0 ? u"NULL"
                            : id == 7    ? u"-9223372036854775807"
                                         : IntToStr(int64_t(id % 9) * 1000000000000);
    rows += (id > 1 ? u", (" : u"(") + IntToStr(id) + u", " + k + u", " + IntToStr(id % 70) + u", " + b + u", " +
            IntToStr(id % 40 - 20) + u", " + IntToStr(id % 10) + u")";
  }
  Sql.Exec(
      u"CREATE TABLE r (id INTEGER, k INTEGER, w WORD, b LARGEINT, d INTEGER, v INTEGER, PRIMARY KEY (id), "
      u"INDEX (k), INDEX (w), INDEX (b), INDEX (d DESC));"
      u"INSERT INTO r VALUES " +
      rows +
      u";"
      u"CREATE TABLE src (x INTEGER, y LARGEINT, g INTEGER);"
      u"INSERT INTO src VALUES (3, 3000000000000, 1), (3, NULL, 1), (-24, -9223372036854775807, 1), "
      u"(NULL, 5000000000, 2), (-2147483648, 2, 2), (2147483647, -1, 2), (60, 4000000000000, 3), "
      u"(-5, 0, 3), (19, 65535, 3), (1000, 7, 4)");
  const char16_t* const fast[] = {
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src)",
      u"SELECT COUNT(*) FROM r WHERE k IN (SELECT x FROM src WHERE g < 3)",
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src WHERE g = 99)",
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src WHERE x IS NULL)",
      u"SELECT id FROM r WHERE k IN (SELECT y FROM src)",
      u"SELECT id FROM r WHERE w IN (SELECT x FROM src)",
      u"SELECT id FROM r WHERE w IN (SELECT y FROM src)",
      u"SELECT id FROM r WHERE b IN (SELECT y FROM src)",
      u"SELECT id FROM r WHERE d IN (SELECT x FROM src)",
      u"SELECT id, v FROM r WHERE k IN (SELECT x FROM src) AND v < 5",
      u"SELECT id FROM r WHERE v <> 2 AND k IN (SELECT x FROM src WHERE g <= 3) AND w IN (SELECT x FROM src)",
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src) ORDER BY k, id",
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src) AND k IN (SELECT x FROM src WHERE g = 1)",
      // Many keys: runs of equal keys across leaves, keys apart and close together.
      u"SELECT id FROM r WHERE k IN (SELECT id - 260 FROM r WHERE id <= 520 AND v <> 3)",
      u"SELECT id FROM r WHERE b IN (SELECT w * 1000000000000 FROM r WHERE id < 700)",
  };
  const char16_t* const general[] = {
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src) OR v = 3",
      u"SELECT id FROM r WHERE k NOT IN (SELECT x FROM src WHERE x IS NOT NULL)",
      u"SELECT id FROM r WHERE k NOT IN (SELECT x FROM src)",
      u"SELECT id FROM r WHERE NOT (k IN (SELECT x FROM src WHERE x IS NOT NULL))",
      u"SELECT id FROM r WHERE k IN (SELECT x FROM src WHERE src.g = r.v)",
      u"SELECT id FROM r WHERE k + 0 IN (SELECT x FROM src)",
      u"SELECT id FROM r WHERE k IN (SELECT x + 0.0 FROM src)",
      u"SELECT id FROM r WHERE v IN (SELECT x FROM src)",
      u"SELECT id FROM r WHERE k IN (SELECT id - 30 FROM r)",
  };
  struct TOff {
    ~TOff() { SQLInSearchesIndex().On = true; }
  } restore;
  auto both = [&](const char16_t* q, bool Searched, const char* Where) {
    SQLInSearchesIndex().On = false;
    const TRows tested = Sql.Sorted(q);
    SQLInSearchesIndex().On = true;
    const uint64_t before = SQLInSearchesIndex().Offered;
    EXPECT_EQ(Sql.Sorted(q), tested) << U8(q) << " " << Where;
    EXPECT_EQ(Sql.Sorted(q), tested) << U8(q) << " again " << Where;  // the kept statement
    if (Searched) {
      EXPECT_GT(SQLInSearchesIndex().Offered, before) << U8(q) << " " << Where;
    }
  };
  for (const char16_t* q : fast) both(q, true, "");
  for (const char16_t* q : general) both(q, false, "");
  EXPECT_EQ(Sql.Sorted(u"SELECT id FROM r WHERE k IN (SELECT x FROM src WHERE g = 2)"), TRows({"5", "6"}));
  // k = 3 at ids 179 + 500n, -24 at 318 + 500n.
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM r WHERE k IN (SELECT x FROM src WHERE g = 1)"), TRows({"12"}));
  // b = 3 * 10^12 at ids 3 + 9n but the multiples of 11 (NULL); the lowest at 7.
  EXPECT_EQ(Sql.Rows(u"SELECT COUNT(*) FROM r WHERE b IN (SELECT y FROM src WHERE g = 1)"), TRows({"305"}));
  // Rows of a transaction not yet committed are in its index.
  Sql.Exec(
      u"START TRANSACTION; INSERT INTO r VALUES (3001, 1000, 1, 7, 0, 0), (3002, -5, 2, 0, 0, 0);"
      u"DELETE FROM r WHERE id = 3");
  for (const char16_t* q : fast) both(q, true, "in a transaction");
  Sql.Exec(u"ROLLBACK");
}

// A correlated subquery whose filter has an equality on an indexed column
// (alone or as a part of its AND) builds the view of each outer row by
// that key, testing the other parts on the key's records; the rows, their
// order and the errors must be those of the scan the filter would derive.
TEST_P(SubqueryTest, KeySearchedSubqueriesGiveWhatTheScanGives) {
  UnicodeString rows;
  for (int id = 1; id <= 400; ++id) {
    const UnicodeString g = id % 23 == 0 ? UnicodeString(u"NULL") : IntToStr(id % 17);
    const UnicodeString t = id % 19 == 0 ? UnicodeString(u"NULL") : (id % 2 ? u"'T" : u"'t") + IntToStr(id % 5) + u"'";
    rows += (id > 1 ? u", (" : u"(") + IntToStr(id) + u", " + g + u", " + IntToStr(id % 9 - 4) + u", " + t + u", " +
            IntToStr((id * 37) % 101) + u")";
  }
  Sql.Exec(
      u"CREATE TABLE k (id INTEGER, g INTEGER, s SMALLINT, t VARCHAR(10), v INTEGER, PRIMARY KEY (id), "
      u"INDEX (g), INDEX (s, v), INDEX (t), INDEX (v DESC));"
      u"INSERT INTO k VALUES " +
      rows +
      u";"
      u"CREATE TABLE q (qid INTEGER, x INTEGER, y LARGEINT, f DOUBLE, z VARCHAR(10));"
      u"INSERT INTO q VALUES (1, 3, 3, 3.0, 'T3'), (2, 3, 5000000000, 3.5, 't3'), (3, NULL, NULL, NULL, NULL), "
      u"(4, 16, -3, 16.0, 'T1'), (5, 99, 70000, -1.0, 'x'), (6, -4, -4, 4.0, 't4'), (7, 0, 0, 0.0, ''), "
      u"(8, 70000, 2, 2.0, 'T0'), (9, 40, 41, 7.0, 'T2')");
  const char16_t* const queries[] = {
      u"SELECT qid FROM q WHERE EXISTS (SELECT * FROM k WHERE k.g = q.x)",
      u"SELECT qid FROM q WHERE NOT EXISTS (SELECT * FROM k WHERE k.g = q.x AND k.v > 90)",
      u"SELECT qid FROM q WHERE EXISTS (SELECT * FROM k WHERE k.v > 50 AND k.g = q.x AND k.id < 200)",
      u"SELECT qid, (SELECT MAX(v) FROM k WHERE k.g = q.x) FROM q",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE q.x = k.g AND k.v > 50), (SELECT SUM(v) FROM k WHERE k.g = q.x) FROM "
      u"q",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.s = q.x), (SELECT MIN(v) FROM k WHERE k.s = q.y AND v > 3) FROM q",
      u"SELECT qid, (SELECT MIN(id) FROM k WHERE k.g = q.f), (SELECT COUNT(*) FROM k WHERE k.g = q.y) FROM q",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.t = q.z), (SELECT MAX(id) FROM k WHERE k.t = q.z AND g > 3) FROM q",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.id = q.x AND k.v > 10), (SELECT v FROM k WHERE k.id = q.x) FROM q",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.v = q.x * 2), (SELECT MAX(id) FROM k WHERE k.v = q.x AND s < 0) "
      u"FROM q",
      u"SELECT qid FROM q WHERE 60 IN (SELECT v FROM k WHERE k.g = q.x)",
      u"SELECT qid FROM q WHERE q.x + 1 IN (SELECT s FROM k WHERE k.g = q.x AND k.t IS NOT NULL)",
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.g = q.x AND ROWNUM <= 2) FROM q",
      u"SELECT qid, (SELECT id FROM k WHERE k.g = q.x AND k.v = 5) FROM q",  // more than one row: 20247
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.g = q.x AND 100 / (k.v - k.v) > 1) FROM q",
      // Nested, the inner one over the same table as its outer query.
      u"SELECT qid FROM q WHERE EXISTS (SELECT * FROM k WHERE k.g = q.x AND EXISTS (SELECT * FROM k k2 WHERE "
      u"k2.g = k.id AND k2.v < 20))",
  };
  // Forms no key serves: a text against an integer column, and a column of
  // the outer query's own table against the same table's.
  const char16_t* const scanned[] = {
      u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.g = q.z) FROM q",
      u"SELECT id, (SELECT COUNT(*) FROM k k2 WHERE k2.g = k.id AND k2.v < k.v) FROM k WHERE id < 30",
      u"SELECT id FROM k WHERE NOT EXISTS (SELECT * FROM k k2 WHERE k2.g = k.s AND k2.id <> k.id) AND id < 60",
      // A walk of every record whose filter reads the same table for each.
      u"SELECT id FROM k WHERE id + 0 < 90 AND EXISTS (SELECT * FROM k k2 WHERE k2.g = k.id - 80)",
  };
  TSQL batch{Fx.Name()};
  batch.P.SetTransientResults(true);
  batch.P.SetKeepStatements(true);
  batch.P.SetStreamedResults(true);
  auto outcome = [](TSQL& S, const char16_t* Q) { return ForwardOutcome(S, Q, false); };
  struct TRestore {
    ~TRestore() { SQLTablesProbeUniqueKeys() = true; }
  } restore;
  auto both = [&](const char* Where, bool Batch) {
    for (const char16_t* q : scanned) {
      SQLTablesProbeUniqueKeys() = false;
      const TRows rows = outcome(Sql, q);
      SQLTablesProbeUniqueKeys() = true;
      EXPECT_EQ(outcome(Sql, q), rows) << U8(q) << " " << Where;
    }
    for (const char16_t* q : queries) {
      SQLTablesProbeUniqueKeys() = false;
      const TRows scanned = outcome(Sql, q);
      SQLTablesProbeUniqueKeys() = true;
      const uint64_t before = SQLSubqueryKeyProbes();
      EXPECT_EQ(outcome(Sql, q), scanned) << U8(q) << " " << Where;
      if (Batch) {
        EXPECT_EQ(outcome(batch, q), scanned) << U8(q) << " batch";
        EXPECT_EQ(outcome(batch, q), scanned) << U8(q) << " batch again";  // the kept statement
      }
      EXPECT_GT(SQLSubqueryKeyProbes(), before) << U8(q) << " " << Where;
    }
  };
  both("", true);
  EXPECT_EQ(Sql.Rows(u"SELECT qid, (SELECT COUNT(*) FROM k WHERE k.g = q.x AND k.v > 50) FROM q WHERE qid <> 3"),
            TRows({"1|10", "2|10", "4|11", "5|0", "6|0", "7|11", "8|0", "9|0"}));
  // Rows of a transaction not yet committed are in the index.
  Sql.Exec(
      u"START TRANSACTION; INSERT INTO k VALUES (401, 99, 1, 'x', 60), (402, 40, 2, 'T2', 3);"
      u"DELETE FROM k WHERE id = 3 OR id = 20; UPDATE k SET g = 16 WHERE id = 37");
  both("in a transaction", false);
  Sql.Exec(u"ROLLBACK");
}

TEST_P(SubqueryTest, ChangesThroughSubqueries) {
  EXPECT_EQ(Sql.Exec(u"DELETE FROM o WHERE cust IN (SELECT id FROM c WHERE name = 'ann')"), 2);
  EXPECT_EQ(Sql.Exec(u"UPDATE c SET name = 'none' WHERE NOT EXISTS (SELECT * FROM o WHERE o.cust = c.id)"), 3);
  EXPECT_EQ(Sql.Rows(u"SELECT name FROM c ORDER BY id"), TRows({"none", "bob", "none", "none"}));
  EXPECT_EQ(Sql.Exec(u"UPDATE o SET (amount, cust) = (SELECT id * 100, id FROM c WHERE c.id = o.cust)"), 2);
  EXPECT_EQ(Sql.Rows(u"SELECT id, cust, amount FROM o ORDER BY id"), TRows({"12|2|200", "13|NULL|NULL"}));
}

TEST_P(SubqueryTest, Errors) {
  EXPECT_EQ(Sql.Code(u"SELECT id FROM c WHERE id IN (SELECT id, cust FROM o)"), 20246);
  EXPECT_EQ(Sql.Code(u"SELECT id FROM c WHERE id = (SELECT cust FROM o)"), 20247);
  EXPECT_EQ(Sql.Code(u"SELECT id FROM c WHERE id IN (SELECT cust FROM o"), 30059);
  EXPECT_EQ(Sql.Code(u"SELECT id FROM c WHERE EXISTS id"), 30568);
  EXPECT_EQ(Sql.Code(u"SELECT id FROM c WHERE id IN (SELECT cust FROM nosuch)"), 10303);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SubqueryTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
