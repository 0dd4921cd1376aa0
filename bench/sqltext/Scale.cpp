// bench_sqltext --scale [ROWS...] [--runs=N] [--only=NAME] [--dir=PATH] [--no-pin] [--keep]
//
// Two file tables, the same on both sides:
//   t(id INTEGER primary key, k INTEGER, g1 INTEGER, g2 INTEGER, v INTEGER,
//     s VARCHAR(20)): ROWS rows inserted in random key order (500 a
//     statement); k in 1 .. ROWS/100, g1 one of 100 groups, g2 one of 10^4;
//   d(id INTEGER primary key, grp INTEGER, name VARCHAR(20)): ROWS/100 rows
//     (at least 100), grp one of 100.
// Workloads: 20 key ranges of 1% of t each (SQLite binds the bounds into
// one prepared statement, ours are sent as one batch), GROUP BY over 100 and
// 10^4 groups, the join of t with d on t.k = d.id read whole, and the same
// join grouped by d.grp.  Each workload runs in a fresh process per side
// (zevsql --batch on the file; this program again with --lite-child, which
// opens the file with SQLite's defaults), best of N runs within it; the
// process's peak resident memory is its VmHWM just before it ends.  "rest" is a process
// that opened the database and read one row.  One line per workload and
// size:
//   name/rows/file <TAB> ours s <TAB> sqlite <TAB> sqlite s <TAB> ratio
//   <TAB> ours peak KiB <TAB> sqlite peak KiB <TAB> memory ratio
// --keep leaves both files in place (for profiling one side) and names them.
// Both sides' rows are compared as a digest of their text in any order.
#include "Scale.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Peers.h"

namespace sqltext {

namespace {

constexpr int kRanges = 20;

int SmallRows(int n) { return std::max(100, n / 100); }

struct TScaleQuery {
  const char* Name;
  std::string Text;  // "?1" and "?2" the bounds of a range
  bool Ranges = false;
};

std::vector<TScaleQuery> ScaleQueries() {
  return {
      {"rest", "SELECT grp FROM d WHERE id = 1"},
      {"ranges", "SELECT id, v FROM t WHERE id BETWEEN ?1 AND ?2", true},
      {"group100", "SELECT g1, COUNT(*), SUM(v) FROM t GROUP BY g1"},
      {"group10k", "SELECT g2, COUNT(*), SUM(v) FROM t GROUP BY g2"},
      {"join", "SELECT t.id, d.grp FROM t JOIN d ON d.id = t.k"},
      {"join_group", "SELECT d.grp, COUNT(*), SUM(t.v) FROM t JOIN d ON d.id = t.k GROUP BY d.grp"},
  };
}

// The bounds of range k: ROWS/100 keys from a start spread over the table.
std::pair<int64_t, int64_t> RangeOf(int k, int n) {
  const int64_t width = std::max(1, n / 100);
  const int64_t from = 1 + (int64_t(k) * 7919 * 101) % std::max<int64_t>(1, n - width);
  return {from, from + width - 1};
}

std::string WithBounds(const std::string& Text, std::pair<int64_t, int64_t> B) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '?' && i + 1 < Text.size() && (Text[i + 1] == '1' || Text[i + 1] == '2')) {
      r += std::to_string(Text[i + 1] == '1' ? B.first : B.second);
      ++i;
    } else {
      r += Text[i];
    }
  return r;
}

// Rows folded into one number that does not depend on their order (the sum
// of each row's FNV-1a), so that two processes can compare what they read
// without handing it over, and the SQLite side need not keep its rows.
uint64_t RowDigest(std::string_view Row) {
  uint64_t h = 1469598103934665603ull;
  for (char c : Row) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

uint64_t Digest(const TRows& Rows) {
  uint64_t sum = 0;
  for (const std::string& r : Rows) sum += RowDigest(r);
  return sum;
}

// The statement's rows as text (as TLite::Run writes them) into Digest.
void FoldRows(sqlite3* Db, sqlite3_stmt* S, uint64_t& Digest, size_t& Count) {
  std::string row;
  int rc;
  while ((rc = sqlite3_step(S)) == SQLITE_ROW) {
    row.clear();
    for (int i = 0; i < sqlite3_column_count(S); ++i) {
      if (i) row += '\t';
      row += LiteText(S, i);
    }
    Digest += RowDigest(row);
    ++Count;
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
}

const char* const kScaleSchema[] = {
    "CREATE TABLE t (id INTEGER, k INTEGER, g1 INTEGER, g2 INTEGER, v INTEGER, s VARCHAR(20), PRIMARY KEY (id))",
    "CREATE TABLE d (id INTEGER, grp INTEGER, name VARCHAR(20), PRIMARY KEY (id))",
};

// Both databases filled with the same rows; ours in statements of 500 rows,
// each its own transaction, SQLite's in one.
void LoadScale(TZevsql& Z, TLite& L, int n) {
  for (const char* s : kScaleSchema) {
    Z.Run(s);
    L.Exec(s);
  }
  L.Exec("BEGIN");
  TRand r;
  const int m = SmallRows(n);
  std::vector<int> ids(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ids[size_t(i)] = i + 1;
  for (int i = n - 1; i > 0; --i) std::swap(ids[size_t(i)], ids[r.Next(uint32_t(i + 1))]);
  std::string sql;
  auto flush = [&] {
    Z.Run(sql);
    L.Exec(sql);
    sql.clear();
  };
  for (int i = 0; i < n; ++i) {
    sql += sql.empty() ? "INSERT INTO t VALUES (" : ", (";
    const int id = ids[size_t(i)];
    sql += std::to_string(id) + ", " + std::to_string(1 + r.Next(uint32_t(m))) + ", " + std::to_string(r.Next(100)) +
           ", " + std::to_string(r.Next(10000)) + ", " + std::to_string(r.Next(10000)) + ", 'row" + std::to_string(id) +
           "')";
    if (i % 500 == 499) flush();
  }
  if (!sql.empty()) flush();
  for (int i = 1; i <= m; ++i) {
    sql += sql.empty() ? "INSERT INTO d VALUES (" : ", (";
    sql += std::to_string(i) + ", " + std::to_string(r.Next(100)) + ", 'name" + std::to_string(i) + "')";
    if (i % 500 == 0) flush();
  }
  if (!sql.empty()) flush();
  L.Exec("COMMIT");
}

struct TSide {
  double Seconds = 1e30;
  uint64_t Digest = 0;
  size_t Rows = 0;
  long PeakKiB = 0;
};

// Ours: a fresh zevsql on the file, the workload Runs times.
TSide RunOurs(const std::string& Zevsql, const std::string& Db, const TScaleQuery& Q, int n, int Runs) {
  TSide side;
  TZevsql z(Zevsql, Db);
  TRows rows;
  for (int run = 0; run < Runs; ++run) {
    rows.clear();
    const double t = Now();
    if (Q.Ranges) {
      std::vector<std::string> texts;
      for (int k = 0; k < kRanges; ++k) texts.push_back(WithBounds(Q.Text, RangeOf(k, n)));
      z.RunBatch(texts, rows);
    } else {
      rows = z.Run(Q.Text);
    }
    side.Seconds = std::min(side.Seconds, Now() - t);
  }
  side.Rows = rows.size();
  side.Digest = Digest(rows);
  side.PeakKiB = z.PeakKiB();
  return side;
}

// SQLite: this program again in a fresh process, its answer on a pipe.
TSide RunLite(const std::string& Self, const std::string& Db, const TScaleQuery& Q, int n, int Runs) {
  int out[2];
  if (pipe(out)) throw std::runtime_error("pipe");
  const std::string rows = std::to_string(n), runs = std::to_string(Runs);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(Self.c_str(), Self.c_str(), "--lite-child", Db.c_str(), Q.Name, rows.c_str(), runs.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string answer;
  char b[256];
  for (ssize_t got; (got = read(out[0], b, sizeof b)) != 0;)
    if (got > 0) answer.append(b, size_t(got));
    else if (errno != EINTR) break;
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string("sqlite child failed in ") + Q.Name);
  TSide side;
  unsigned long long digest = 0;
  if (std::sscanf(answer.c_str(), "%lf %llu %zu %ld", &side.Seconds, &digest, &side.Rows, &side.PeakKiB) != 4)
    throw std::runtime_error("sqlite child answered \"" + answer + "\"");
  side.Digest = digest;
  return side;
}

}  // namespace

int RunLiteChild(int Argc, char** Argv) {
  if (Argc < 6) return 1;
  const std::string db = Argv[2], name = Argv[3];
  const int n = std::atoi(Argv[4]), runs = std::max(1, std::atoi(Argv[5]));
  try {
    for (const TScaleQuery& q : ScaleQueries()) {
      if (q.Name != name) continue;
      TLite l(db);
      double best = 1e30;
      uint64_t digest = 0;
      size_t count = 0;
      for (int run = 0; run < runs; ++run) {
        digest = 0;
        count = 0;
        const double t = Now();
        TLite::TPrepared p;
        l.Prepare(q.Text, p);
        for (int k = 0; k < (q.Ranges ? kRanges : 1); ++k) {
          sqlite3_reset(p.S);
          if (q.Ranges) {
            const auto b = RangeOf(k, n);
            sqlite3_bind_int64(p.S, 1, b.first);
            sqlite3_bind_int64(p.S, 2, b.second);
          }
          FoldRows(l.Db, p.S, digest, count);
        }
        best = std::min(best, Now() - t);
      }
      std::printf("%.9f %llu %zu %ld\n", best, static_cast<unsigned long long>(digest), count,
                  PeakResidentKiB("/proc/self/status"));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sqltext: %s\n", e.what());
  }
  return 1;
}

int RunScale(int Argc, char** Argv, const std::string& Zevsql) {
  std::vector<int> sizes;
  int runs = 3;
  bool pin = true;
  bool keep = false;
  std::string only;
  std::string dir = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < Argc; ++i) {
    const std::string a = Argv[i];
    if (a == "--scale" || a.rfind("--zevsql=", 0) == 0) continue;
    if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--only=", 0) == 0) only = a.substr(7);
    else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    else if (a == "--no-pin") pin = false;
    else if (a == "--keep") keep = true;
    else sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  if (pin) PinToThisCpu();
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  int mismatches = 0;
  try {
    for (int n : sizes) {
      const std::string ours = dir + "/bench_sqlscale_" + std::to_string(getpid()) + ".zdb";
      const std::string lite = dir + "/bench_sqlscale_" + std::to_string(getpid()) + ".sqlite";
      std::filesystem::remove(ours);
      std::filesystem::remove(lite);
      {
        TZevsql z(Zevsql, ours);
        TLite l(lite);
        LoadScale(z, l, n);
      }
      for (const TScaleQuery& q : ScaleQueries()) {
        if (!only.empty() && q.Name != only && std::string(q.Name) != "rest") continue;
        const TSide a = RunOurs(Zevsql, ours, q, n, runs);
        const TSide b = RunLite(self, lite, q, n, runs);
        const bool same = a.Digest == b.Digest && a.Rows == b.Rows;
        if (!same) ++mismatches;
        std::printf("%s/%d/file\t%.6f\tsqlite\t%.6f\t%.2f\t%ld\t%ld\t%.2f%s\n", q.Name, n, a.Seconds, b.Seconds,
                    b.Seconds > 0 ? a.Seconds / b.Seconds : 0.0, a.PeakKiB, b.PeakKiB,
                    b.PeakKiB > 0 ? double(a.PeakKiB) / double(b.PeakKiB) : 0.0, same ? "" : "\tMISMATCH");
        std::fflush(stdout);
      }
      if (keep) {
        std::printf("kept\t%s\t%s\n", ours.c_str(), lite.c_str());
      } else {
        std::filesystem::remove(ours);
        std::filesystem::remove(lite);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sqltext: %s\n", e.what());
    return 1;
  }
  return mismatches ? 2 : 0;
}

}  // namespace sqltext
