// The statement parser over damaged text: every prefix and seeded
// mutations of statements of every kind give a statement or an error of the
// SQL layer, never a crash or another exception.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/sql/fuzz/StatementFuzz.h"

namespace qd4 {
namespace {

// Semicolons may appear here only between commands. StatementsParse counts them to get the
// expected number, so one inside a literal or at the end of an entry would break that count.
const char* const kStatements[] = {
    "SELECT DISTINCT TOP 10, 2 a, b AS x, c.* FROM t1 a JOIN t2 b ON a.id = b.id LEFT OUTER JOIN t3 USING (k) "
    "WHERE a.x IN (SELECT y FROM u WHERE u.z = a.id) AND EXISTS (SELECT * FROM v) GROUP BY a, b HAVING COUNT(*) > 1 "
    "ORDER BY 1 DESC, b.c",
    "(SELECT a FROM t) UNION ALL CORRESPONDING BY (a) SELECT a FROM u INTERSECT SELECT a FROM w EXCEPT SELECT 1 FROM x",
    "SELECT a INTO MEMORY IMMEDIATE \"f.zdb\".r FROM t WHERE a > ALL (SELECT b FROM u) OR a = (SELECT MAX(b) FROM u)",
    "INSERT INTO t (a, b) VALUES (1, 'x'), (:p, NULL); INSERT INTO MEMORY t PASSWORD 'pw' (SELECT * FROM u)",
    "UPDATE t x SET a = a + 1, t.b = 'q' WHERE c BETWEEN 1 AND 5; UPDATE t SET (a, b) = (SELECT c, d FROM u)",
    "DELETE FROM t WHERE a NOT IN (1, 2) AND b LIKE 'a%' ESCAPE '!'",
    "CREATE TABLE IF NOT EXISTS t (id AUTOINC(INTEGER, INCREMENT 1, INITIALVALUE 100, CYCLED), n VARCHAR(40) NOT NULL "
    "DEFAULT 'x', d DATE DEFAULT NOW, b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5, k INTEGER UNIQUE "
    "MINVALUE 1 MAXVALUE 9, PRIMARY KEY pk (id), UNIQUE INDEX ix (n DESC NOCASE))",
    "ALTER TABLE t ADD (IF NOT EXISTS c DATE); ALTER TABLE t MODIFY (a NOT NULL); ALTER TABLE t DROP a, b; "
    "ALTER TABLE t RENAME COLUMN a TO b; RENAME TABLE t TO u; TRUNCATE TABLE t; DROP TABLE IF EXISTS t",
    "CREATE UNIQUE INDEX ix ON db.t (a DESC, b NOCASE, PASSWORD 'p'); DROP INDEX db.t.ix PASSWORD 'p'",
    "START TRANSACTION; COMMIT WORK FLUSH; ROLLBACK",
};

TEST(StatementFuzz, StatementsParse) {
  // The statements themselves parse (the last of a failing script shows).
  for (const char* s : kStatements) {
    const std::string t(s);
    // One more than the number of semicolons: "START TRANSACTION; COMMIT WORK FLUSH; ROLLBACK" has
    // two and must give 3.
    int commands = 1;
    for (char c : t) commands += c == ';';
    EXPECT_EQ(FuzzStatementParse(reinterpret_cast<const uint8_t*>(t.data()), t.size()), commands) << s;
  }
}

TEST(StatementFuzz, EveryPrefixAndMutationIsAnAnswer) {
  // The fixed seed makes each run try the same mutations, so a failure can be repeated. Adding or
  // reordering statements shifts the draws for those that follow.
  std::mt19937 rng(20);
  const char noise[] = "();,.'\"[]*=<>+-/ \n\tSELECTFROMWHERE0123456789:pé";
  for (const char* s : kStatements) {
    const std::string t(s);
    // Runs from the empty text up to and including the full one. Results are ignored, since only a
    // crash or an escaping exception counts as failure.
    for (size_t n = 0; n <= t.size(); ++n) FuzzStatementParse(reinterpret_cast<const uint8_t*>(t.data()), n);
    for (int i = 0; i < 300; ++i) {
      std::string m = t;
      // Makes one to four edits. The check for empty text matters because erasing can use up a
      // short string, and the modulo below would then divide by zero.
      for (int k = 0, edits = 1 + int(rng() % 4); k < edits && !m.empty(); ++k) {
        const size_t at = rng() % m.size();
        switch (rng() % 3) {
          // The subtraction leaves out the terminating null. Picking by byte can take half of a
          // multi-byte character, so malformed UTF-8 gets tried too.
          case 0: m[at] = noise[rng() % (sizeof noise - 1)]; break;
          case 1: m.erase(at, 1 + rng() % 8); break;
          default: m.insert(at, 1, noise[rng() % (sizeof noise - 1)]); break;
        }
      }
      FuzzStatementParse(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
  }
}

}  // namespace
}  // namespace qd4
