// The random rounds of the SQL differential test: three small tables
// (integer and text columns with NULLs, with or without a primary key and
// indexes), their rows, then queries and changes over them, all within what
// this engine's dialect shares with SQLite.  A round is a function of its
// seed alone, so a seed and a round number replay it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/components/tests/ABSSQLDiffCase.h"

namespace qd4::sqldiff {

// splitmix64: the same numbers on every platform and library.
class TRng {
 public:
  explicit TRng(uint64_t Seed) : FState(Seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. N - 1.
  int Below(int N) { return N <= 1 ? 0 : int(Next() % uint64_t(N)); }
  // Lo .. Hi.
  int Range(int Lo, int Hi) { return Lo + Below(Hi - Lo + 1); }
  // True with probability Percent / 100.
  bool Chance(int Percent) { return Below(100) < Percent; }

 private:
  uint64_t FState;
};

struct TRoundOptions {
  int Statements = 30;          // queries and changes after the set-up
  bool TwoConnections = false;  // statements spread over two connections
};

// A round: the set-up statements (tables, rows one statement each,
// indexes), then the queries and changes; the tables it names, which the
// runner drops afterwards.
struct TRound {
  std::vector<TStatement> Statements;
  std::vector<std::string> Tables;
};

TRound GenerateRound(uint64_t Seed, const TRoundOptions& Options);

// The seed of round No of a run.
uint64_t RoundSeed(uint64_t RunSeed, int No);

}  // namespace qd4::sqldiff
