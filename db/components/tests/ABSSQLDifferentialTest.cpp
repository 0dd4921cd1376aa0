// The SQL differential test: generated rounds of queries and changes run
// through the statement processor and through SQLite, on MEMORY, a database
// file and a multi-user file shared by two sessions.  A fixed seed and a
// few thousand cases run by default; QD4_SQLDIFF_SEEDS (seeds separated by
// commas) and QD4_SQLDIFF_ROUNDS make the long run (the slow test set).
// A round that goes wrong is reported with the command that replays it
// (SQLDifferential.Replay, ABSSQLDiffHarnessTest.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "db/components/tests/ABSSQLDiffRunner.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4::sqldiff {
namespace {

int EnvInt(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::atoi(v) : Default;
}

std::vector<uint64_t> Seeds(uint64_t Default) {
  std::vector<uint64_t> s;
  if (const char* v = std::getenv("QD4_SQLDIFF_SEEDS")) {
    std::istringstream in(v);
    for (std::string x; std::getline(in, x, ',');)
      if (!x.empty()) s.push_back(std::stoull(x));
  }
  if (s.empty()) s.push_back(Default);
  return s;
}

void RunSeeds(TMode Mode, uint64_t Seed, int Rounds, int MinCases) {
  disktest::TTempDir dir;
  int64_t cases = 0, both = 0;
  int rounds = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<uint64_t> seeds = Seeds(Seed);
  for (uint64_t seed : seeds) {
    TRunOptions o;
    o.Seed = seed;
    o.Mode = Mode;
    o.Rounds = EnvInt("QD4_SQLDIFF_ROUNDS", Rounds);
    o.MaxFailures = EnvInt("QD4_SQLDIFF_MAX_FAILURES", 3);
    o.Dir = dir.Path("");
    const TRunReport r = RunDifferential(o);
    for (const std::string& f : r.Failures) ADD_FAILURE() << f;
    cases += r.Cases;
    both += r.BothFailed;
    rounds += r.Rounds;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("[ sqldiff  ] %s: %lld cases in %d rounds of %zu seed(s), %lld refused by both sides, %.1f s\n",
              ModeName(Mode), static_cast<long long>(cases), rounds, seeds.size(), static_cast<long long>(both), s);
  EXPECT_GE(cases, int64_t(MinCases) * int64_t(seeds.size()));
  // A round the generator gets wrong for both sides tests nothing: keep them rare.
  EXPECT_LE(both * 20, cases);
}

TEST(SQLDifferential, MemoryDatabaseAnswersAsSQLite) { RunSeeds(TMode::Memory, 20240601, 60, 1200); }

TEST(SQLDifferential, FileDatabaseAnswersAsSQLite) { RunSeeds(TMode::File, 20240602, 30, 600); }

TEST(SQLDifferential, MultiUserFileAnswersAsSQLite) { RunSeeds(TMode::MultiUser, 20240603, 20, 400); }

}  // namespace
}  // namespace qd4::sqldiff
