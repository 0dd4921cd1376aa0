// What the SQL text benchmarks share: SQLite through its library, zevsql
// --batch over two pipes, a deterministic stream of numbers and the clock.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sqltext {

using TRows = std::vector<std::string>;

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A deterministic stream of numbers.
struct TRand {
  uint64_t S = 20;
  uint32_t Next(uint32_t n) {
    S = S * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((S >> 33) % n);
  }
};

// --- SQLite ---

inline std::string LiteText(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return "\\N";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: {
      char b[40];
      std::snprintf(b, sizeof b, "%.15g", sqlite3_column_double(s, i));
      return b;
    }
    default: return reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  }
}

struct TLite {
  sqlite3* Db = nullptr;
  explicit TLite(const std::string& Path) {
    if (sqlite3_open(Path.c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~TLite() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m + " in " + Sql);
    }
  }
  TRows Run(const std::string& Sql, bool) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db) + " in " + Sql);
    TRows rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) row += (i ? "\t" : "") + LiteText(s, i);
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
    return rows;
  }
  // A statement prepared once and run with other values bound.
  struct TPrepared {
    sqlite3_stmt* S = nullptr;
    ~TPrepared() { sqlite3_finalize(S); }
  };
  void Prepare(const std::string& Sql, TPrepared& P) {
    if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &P.S, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db) + " in " + Sql);
  }
  // ?1 bound to Key, ?2 to Second.
  void RunBound(TPrepared& P, int64_t Key, TRows& Rows, int64_t Second) {
    sqlite3_reset(P.S);
    for (int i = 1; i <= sqlite3_bind_parameter_count(P.S); ++i) sqlite3_bind_int64(P.S, i, i == 1 ? Key : Second);
    int rc;
    while ((rc = sqlite3_step(P.S)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(P.S); ++i) {
        if (i) row += '\t';
        row += LiteText(P.S, i);
      }
      Rows.push_back(row);
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
  }
};

// The peak resident memory (VmHWM) in a /proc status file, in KiB; 0 when
// it cannot be read.  Not the rusage of a child: that also counts the
// memory of the process it was forked from.
inline long PeakResidentKiB(const std::string& StatusFile) {
  FILE* f = std::fopen(StatusFile.c_str(), "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(f);
  return kib;
}

// --- zevsql --batch over two pipes ---

struct TZevsql {
  pid_t Pid = -1;
  FILE* In = nullptr;    // its standard input
  FILE* Out = nullptr;   // its standard output
  char* Line = nullptr;  // the answer line read last
  size_t LineCap = 0;
  TZevsql(const std::string& Program, const std::string& Db) {
    int to[2], from[2];
    if (pipe(to) || pipe(from)) throw std::runtime_error("pipe");
    Pid = fork();
    if (Pid == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[1]);
      close(from[0]);
      execl(Program.c_str(), Program.c_str(), "--batch", Db.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    In = fdopen(to[1], "w");
    Out = fdopen(from[0], "r");
  }
  ~TZevsql() {
    Finish();
    std::free(Line);
  }
  // Ends its input and waits for it to exit.
  void Finish() {
    if (In) fclose(In);
    if (Out) fclose(Out);
    In = Out = nullptr;
    if (Pid > 0) waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  // Its peak resident memory so far in KiB, 0 when unknown.
  long PeakKiB() const { return Pid > 0 ? PeakResidentKiB("/proc/" + std::to_string(Pid) + "/status") : 0; }
  // The rows of one statement's answer appended to Rows; an error raises.
  void ReadAnswer(const std::string& Sql, TRows& Rows) {
    auto read = [&]() -> std::string_view {
      ssize_t n = ::getline(&Line, &LineCap, Out);
      if (n < 0) throw std::runtime_error("zevsql ended");
      if (n > 0 && Line[n - 1] == '\n') --n;
      return {Line, size_t(n)};
    };
    const std::string status(read());
    for (std::string_view l = read(); l != "."; l = read()) Rows.emplace_back(l);
    if (status != "ok") throw std::runtime_error("zevsql: " + status + " in " + Sql);
  }
  // One statement: written, flushed, its answer awaited (a full round trip).
  TRows Run(const std::string& Sql) {
    std::fputs(Sql.c_str(), In);
    std::fputs("\n;;\n", In);
    std::fflush(In);
    TRows rows;
    ReadAnswer(Sql, rows);
    return rows;
  }
  // Statements written as one batch, then their answers read in order; the
  // rows of all appended to Rows.  A batch larger than the pipe holds is
  // written from a second thread, so that neither side waits on the other.
  void RunBatch(const std::vector<std::string>& Sqls, TRows& Rows) {
    std::string text;
    for (const std::string& s : Sqls) (text += s) += "\n;;\n";
    auto write = [&] {
      std::fwrite(text.data(), 1, text.size(), In);
      std::fflush(In);
    };
    const int room = fcntl(fileno(In), F_GETPIPE_SZ);
    std::thread writer;
    if (room > 0 && text.size() <= size_t(room)) write();
    else writer = std::thread(write);
    try {
      for (const std::string& s : Sqls) ReadAnswer(s, Rows);
    } catch (...) {
      if (writer.joinable()) writer.join();
      throw;
    }
    if (writer.joinable()) writer.join();
  }
};

inline std::string Values(const std::vector<std::string>& Rows, size_t From, size_t To) {
  std::string s;
  for (size_t i = From; i < To; ++i) s += (i > From ? ", (" : "(") + Rows[i] + ")";
  return s;
}

// This process, and zevsql started from it, on the CPU it runs on now.
inline void PinToThisCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("bench_sqltext: sched_setaffinity");
}

}  // namespace sqltext
