// The SQL differential test's runner: each round of a run goes through this
// engine's statement processor (on MEMORY, a database file, or a multi-user
// file shared by two sessions) and through SQLite, statement by statement,
// and the answers are compared: rows as multisets, in order where the query
// orders them (rows of equal sort keys as multisets, a TOP window's last
// run of ties as a part of SQLite's), the rows a change counts, and the
// table's rows after a change.
//
// Rounds run in a child process, so a crash or a hang is caught and named
// by its round; a round that goes wrong is shrunk (statements, clauses and
// terms taken away, each try replayed in a child of its own, while the same
// mismatch holds) and reported with its seed, round and the statements that
// show it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/components/tests/ABSSQLDiffGenerator.h"

namespace qd4::sqldiff {

enum class TMode { Memory, File, MultiUser };

const char* ModeName(TMode Mode);
bool ParseMode(const std::string& Name, TMode& Mode);

struct TRunOptions {
  uint64_t Seed = 1;
  TMode Mode = TMode::Memory;
  int FirstRound = 0;
  int Rounds = 10;
  int Statements = 30;
  int MaxFailures = 3;
  // A folder for database files (File, MultiUser); it must outlive the run.
  std::string Dir;
  // Applied to every SQLite text before it runs (a test plants a
  // difference with it to see the runner find and shrink it).
  std::function<std::string(const std::string&)> LiteFilter;
};

struct TRunReport {
  int64_t Cases = 0;       // queries and changes compared
  int64_t BothFailed = 0;  // cases that both sides refused alike
  int Rounds = 0;
  std::vector<std::string> Failures;  // one text each, shrunk
};

TRunReport RunDifferential(const TRunOptions& Options);

// A query's rows as each side gives them, one text per value ("NULL", a
// number, a quoted text), against SQLite's rows: empty when they agree,
// else what differs.  Ordered gives the sort columns (1-based, in order);
// with a TOP window (Offset rows skipped, Count kept; Count -1: no TOP)
// Lite holds SQLite's whole ordered result.
using TValues = std::vector<std::string>;
std::string CompareResults(const std::vector<TValues>& Engine, const std::vector<TValues>& Lite,
                           const std::vector<int>& Ordered, int Offset, int Count);

}  // namespace qd4::sqldiff
