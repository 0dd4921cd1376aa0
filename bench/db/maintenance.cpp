// Compact and table copy of our file engine against SQLite's VACUUM INTO,
// on one table of --rows rows (100 000 by default):
//   t(id INTEGER primary key, name VARCHAR(40) with a secondary index,
//     f DOUBLE, b BLOB of 200 bytes)
//
// Ours: CompactDatabase (every table into a new file that replaces the old
// one), ChangePassword (the pages into a new file, encrypted on the way)
// and CopyTable (the table with its indexes into another file).
// SQLite: VACUUM INTO a new file, and the same copy done by hand (ATTACH,
// CREATE TABLE, INSERT ... SELECT, CREATE INDEX) in one transaction.
//
// The machine may be shared, so each iteration is timed by the process's
// user CPU time (getrusage), not the wall clock; system time is reported
// beside it as a counter.  File set-up and removal lie outside the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "platform/data/Field.h"
#include "platform/rtl/CodePage.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

int gRows = 100000;
constexpr size_t kBlobSize = 200;

struct TCpu {
  double User = 0, System = 0;
  static TCpu Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
  }
};

std::string NameOf(int i) {
  char b[48];
  std::snprintf(b, sizeof b, "name-%012d-padding-to-forty-chars", (i * 7919) % gRows);
  return std::string(b, 40);
}

std::string BlobOf(int id) {
  std::string s(kBlobSize, '\0');
  uint32_t x = uint32_t(id) * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return s;
}

fs::path Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qd4-bench-maint-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The source files, made once: ours and SQLite's, with the same rows.
const fs::path& OurSource() {
  static const fs::path file = [] {
    InitLocalEngine();
    const fs::path f = Folder() / "src.zdb";
    TABSDatabase d;
    d.SetDatabaseName(u"benchsrc");
    d.SetDatabaseFileName(Utf8ToUnicode(f.string()));
    d.SetSilentMode(true);
    d.CreateDatabase();
    d.Open();
    TABSTable t;
    t.SetDatabaseName(u"benchsrc");
    t.SetTableName(u"t");
    t.AdvFieldDefs()->Add(u"id", aftInteger, 0, true);
    t.AdvFieldDefs()->Add(u"name", aftString, 40);
    t.AdvFieldDefs()->Add(u"f", aftDouble);
    t.AdvFieldDefs()->Add(u"b", aftBlob);
    t.AdvIndexDefs()->Add(u"pk", u"id", ixPrimary | ixUnique);
    t.AdvIndexDefs()->Add(u"byname", u"name");
    t.CreateTable();
    t.Open();
    d.StartTransaction();
    for (int i = 0; i < gRows; ++i) {
      t.Append();
      t.FieldByName(u"id")->SetAsInteger(i);
      t.FieldByName(u"name")->SetAsString(AsciiToUnicode(NameOf(i)));
      t.FieldByName(u"f")->SetAsFloat(i * 0.5);
      const std::string b = BlobOf(i);
      t.FieldByName(u"b")->SetAsAnsiString(AnsiString(b.data(), b.size()));
      t.Post();
      if (i % 10000 == 9999) {
        d.Commit();
        d.StartTransaction();
      }
    }
    d.Commit();
    t.Close();
    d.Close();
    return f;
  }();
  return file;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const std::string& sql) {
  Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

const fs::path& SqliteSource() {
  static const fs::path file = [] {
    const fs::path f = Folder() / "src.sqlite";
    sqlite3* db = nullptr;
    Check(sqlite3_open(f.c_str(), &db), db, "open");
    Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(40), f DOUBLE, b BLOB)");
    Exec(db, "CREATE INDEX byname ON t(name)");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr), db, "prepare");
    Exec(db, "BEGIN");
    for (int i = 0; i < gRows; ++i) {
      const std::string n = NameOf(i), b = BlobOf(i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.5);
      sqlite3_bind_blob(st, 4, b.data(), int(b.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(st), db, "insert");
      sqlite3_reset(st);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(st);
    sqlite3_close(db);
    return f;
  }();
  return file;
}

// Runs Body once per iteration, timed by user CPU time; Prepare and Clean
// are not timed.
template <class P, class B, class C>
void Timed(benchmark::State& State, P Prepare, B Body, C Clean) {
  double system = 0;
  for (auto _ : State) {
    Prepare();
    const TCpu a = TCpu::Now();
    Body();
    const TCpu b = TCpu::Now();
    Clean();
    State.SetIterationTime(b.User - a.User);
    system += b.System - a.System;
  }
  State.counters["sys_s"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
  State.counters["rows"] = gRows;
}

void BM_OursCompact(benchmark::State& State) {
  const fs::path work = Folder() / "work.zdb";
  Timed(
      State, [&] { fs::copy_file(OurSource(), work, fs::copy_options::overwrite_existing); },
      [&] {
        TABSDatabase d;
        d.SetDatabaseName(u"benchwork");
        d.SetDatabaseFileName(Utf8ToUnicode(work.string()));
        d.SetSilentMode(true);
        d.CompactDatabase();
      },
      [&] { fs::remove(work); });
}

// A password set on the unencrypted file: the pages are copied, each one
// encrypted on the way.
void BM_OursChangePassword(benchmark::State& State) {
  const fs::path work = Folder() / "work.zdb";
  Timed(
      State, [&] { fs::copy_file(OurSource(), work, fs::copy_options::overwrite_existing); },
      [&] {
        TABSDatabase d;
        d.SetDatabaseName(u"benchwork");
        d.SetDatabaseFileName(Utf8ToUnicode(work.string()));
        d.SetSilentMode(true);
        if (!d.ChangePassword(u"bench-password").empty()) throw std::runtime_error("password change failed");
      },
      [&] { fs::remove(work); });
}

void BM_OursCopyTable(benchmark::State& State) {
  const fs::path dest = Folder() / "dest.zdb";
  TABSDatabase src;
  src.SetDatabaseName(u"benchcopy");
  src.SetDatabaseFileName(Utf8ToUnicode(OurSource().string()));
  src.SetSilentMode(true);
  Timed(
      State,
      [&] {
        fs::remove(dest);
        TABSDatabase d;
        d.SetDatabaseName(u"benchdest");
        d.SetDatabaseFileName(Utf8ToUnicode(dest.string()));
        d.CreateDatabase();
      },
      [&] {
        TABSTable t;
        t.SetDatabaseName(u"benchcopy");
        t.SetTableName(u"t");
        if (!t.CopyTable(u"t", Utf8ToUnicode(dest.string()))) throw std::runtime_error("copy failed");
      },
      [&] { fs::remove(dest); });
}

void BM_SqliteVacuumInto(benchmark::State& State) {
  const fs::path dest = Folder() / "vacuum.sqlite";
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteSource().c_str(), &db), db, "open");
  Timed(
      State, [&] { fs::remove(dest); }, [&] { Exec(db, "VACUUM INTO '" + dest.string() + "'"); },
      [&] { fs::remove(dest); });
  sqlite3_close(db);
}

void BM_SqliteCopyTable(benchmark::State& State) {
  const fs::path dest = Folder() / "copy.sqlite";
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteSource().c_str(), &db), db, "open");
  Timed(
      State, [&] { fs::remove(dest); },
      [&] {
        Exec(db, "ATTACH '" + dest.string() + "' AS d");
        Exec(db, "BEGIN");
        Exec(db, "CREATE TABLE d.t(id INTEGER PRIMARY KEY, name VARCHAR(40), f DOUBLE, b BLOB)");
        Exec(db, "INSERT INTO d.t SELECT * FROM main.t");
        Exec(db, "CREATE INDEX d.byname ON t(name)");
        Exec(db, "COMMIT");
        Exec(db, "DETACH d");
      },
      [&] { fs::remove(dest); });
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_OursCompact)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursChangePassword)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteVacuumInto)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursCopyTable)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCopyTable)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // --rows=N is ours; the rest goes to the benchmark library.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gRows = std::atoi(argv[i] + 7);
    else args.push_back(argv[i]);
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
