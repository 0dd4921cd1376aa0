// The scale workloads of bench_sqltext (--scale): one file table of n rows
// inserted in random key order and one of n/100 rows it joins, through
// zevsql --batch and through SQLite's library, each side in a fresh process
// per workload so that its peak memory is its own.
#pragma once

#include <string>

namespace sqltext {

// Runs the scale workloads; Argv as bench_sqltext's (see Scale.cpp).
// Answers the exit code: 0, 1 on a failure, 2 when results differ.
int RunScale(int Argc, char** Argv, const std::string& Zevsql);

// The SQLite side of one workload in this process (bench_sqltext
// --lite-child DB NAME ROWS RUNS): prints best seconds, digest and row count.
int RunLiteChild(int Argc, char** Argv);

}  // namespace sqltext
