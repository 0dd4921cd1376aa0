// The SQL differential test's harness: one round replayed from its seed
// (QD4_SQLDIFF_SEED, QD4_SQLDIFF_ROUND and QD4_SQLDIFF_MODE), the
// comparison of results, and a planted difference and a crash found,
// named and shrunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "db/components/tests/ABSSQLDiffRunner.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4::sqldiff {
namespace {

// QD4_SQLDIFF_SEED=S QD4_SQLDIFF_ROUND=R [QD4_SQLDIFF_MODE=memory|file|multi-user]
TEST(SQLDifferential, Replay) {
  const char* seed = std::getenv("QD4_SQLDIFF_SEED");
  const char* round = std::getenv("QD4_SQLDIFF_ROUND");
  if (!seed || !round) GTEST_SKIP() << "QD4_SQLDIFF_SEED and QD4_SQLDIFF_ROUND name the round to replay";
  disktest::TTempDir dir;
  TRunOptions o;
  o.Seed = std::stoull(seed);
  o.FirstRound = std::atoi(round);
  o.Rounds = 1;
  o.Dir = dir.Path("");
  const char* mode = std::getenv("QD4_SQLDIFF_MODE");
  ASSERT_TRUE(!mode || ParseMode(mode, o.Mode)) << mode;
  const TRunReport r = RunDifferential(o);
  for (const std::string& f : r.Failures) ADD_FAILURE() << f;
  EXPECT_EQ(r.Rounds + int(r.Failures.size()), 1);
}

// The comparison of results: a table of rows as each side gives them.
TEST(SQLDifferentialHarness, ResultsCompareAsMultisetsInTheirOrder) {
  using R = std::vector<TValues>;
  const R abc = {{"1", "'a'"}, {"2", "'b'"}, {"2", "'c'"}, {"3", "NULL"}};
  const R cba = {{"3", "NULL"}, {"2", "'c'"}, {"2", "'b'"}, {"1", "'a'"}};
  const R tied = {{"1", "'a'"}, {"2", "'c'"}, {"2", "'b'"}, {"3", "NULL"}};
  struct TCase {
    const char* What;
    R Engine, Lite;
    std::vector<int> Ordered;
    int Offset, Count;
    bool Same;
  } cases[] = {
      {"unordered, any order", cba, abc, {}, 0, -1, true},
      {"unordered, a row missing", {abc.begin(), abc.end() - 1}, abc, {}, 0, -1, false},
      {"unordered, a row repeated", {abc[0], abc[0], abc[1], abc[2]}, abc, {}, 0, -1, false},
      {"ordered, ties in either order", tied, abc, {1}, 0, -1, true},
      {"ordered, wrong order", cba, abc, {1}, 0, -1, false},
      {"ordered on both columns, ties are rows", tied, abc, {1, 2}, 0, -1, false},
      {"TOP cutting a run of ties: either row", {{"1", "'a'"}, {"2", "'c'"}}, abc, {1}, 0, 2, true},
      {"TOP cutting a run of ties: a row of another run", {{"1", "'a'"}, {"3", "NULL"}}, abc, {1}, 0, 2, false},
      {"TOP with an offset", {{"2", "'b'"}, {"2", "'c'"}}, abc, {1}, 1, 2, true},
      {"TOP past the end", {{"3", "NULL"}}, abc, {1}, 3, 5, true},
      {"TOP too many rows", {{"3", "NULL"}, {"3", "NULL"}}, abc, {1}, 3, 5, false},
      {"TOP without order: any rows of the result", {abc[3], abc[1]}, abc, {}, 0, 2, true},
      {"TOP without order: a row not in the result", {{"9", "'a'"}, abc[1]}, abc, {}, 0, 2, false},
      {"a number is no text", {{"1", "'1'"}}, {{"1", "1"}}, {}, 0, -1, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CompareResults(c.Engine, c.Lite, c.Ordered, c.Offset, c.Count).empty(), c.Same) << c.What;
}

// A difference planted in the SQLite side (every "<=" read as "<") is
// found, shrunk to a few statements, and reported with its replay. Rounds
// can fail for other reasons too; the planted one must be among them.
TEST(SQLDifferentialHarness, PlantedDifferenceIsFoundAndShrunk) {
  disktest::TTempDir dir;
  TRunOptions o;
  o.Seed = 7;
  o.Rounds = 4;
  o.MaxFailures = 4;
  o.Dir = dir.Path("");
  o.LiteFilter = [](const std::string& s) {
    std::string t = s;
    for (size_t at; (at = t.find("<=")) != std::string::npos;) t.replace(at, 2, "<");
    return t;
  };
  const TRunReport r = RunDifferential(o);
  bool found = false;
  for (const std::string& f : r.Failures) {
    const size_t from = f.find("shows it:\n"), to = f.find("the last statement as SQLite");
    ASSERT_NE(from, std::string::npos) << f;
    const std::string shown = f.substr(from, to - from);
    if (shown.find("<=") == std::string::npos) continue;
    found = true;
    EXPECT_NE(f.find("QD4_SQLDIFF_SEED=7 QD4_SQLDIFF_ROUND="), std::string::npos) << f;
    EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), 8) << f;
  }
  EXPECT_TRUE(found) << r.Failures.size() << " failures, none shows the planted difference";
}

// A statement that ends the process is caught, named by its round and shrunk.
TEST(SQLDifferentialHarness, CrashIsCaughtAndShrunk) {
  disktest::TTempDir dir;
  TRunOptions o;
  o.Seed = 11;
  o.Rounds = 5;
  o.MaxFailures = 4;
  o.Dir = dir.Path("");
  o.LiteFilter = [](const std::string& s) {
    if (s.rfind("DELETE", 0) == 0) std::abort();
    return s;
  };
  const TRunReport r = RunDifferential(o);
  const auto crash = std::find_if(r.Failures.begin(), r.Failures.end(),
                                  [](const std::string& f) { return f.find("(crash ") != std::string::npos; });
  ASSERT_NE(crash, r.Failures.end()) << r.Failures.size() << " failures, none a crash";
  // A DELETE alone ends the process.
  const size_t from = crash->find("shows it:\n"), to = crash->find("the last statement as SQLite");
  ASSERT_NE(from, std::string::npos);
  const std::string shown = crash->substr(from + 10, to - from - 10);
  EXPECT_EQ(shown.substr(0, 10), "    DELETE") << *crash;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << *crash;
}

}  // namespace
}  // namespace qd4::sqldiff
