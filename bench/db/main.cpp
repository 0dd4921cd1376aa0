// The memory engine through the local cursor against SQLite's in-memory
// database through prepared statements, on one schema:
//   t(id INTEGER key, name VARCHAR(40) with a secondary index, f DOUBLE,
//     d DATE, b BLOB nullable)
// Workloads per table size: bulk insert in one transaction, point lookups
// by key, a 10% range scan on the secondary index, a full scan with a
// filter, updates and deletes by key.  Lookups, updates and deletes run a
// fixed number of operations at every size, so their seconds show the cost
// per operation as the table grows.  Record numbers (not measured here)
// need a walk of the delete flags or the index leaves, linear in n.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/ABSLocalCursor.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSSession.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSTypes.h"

using namespace qd4;

namespace {

constexpr int kPointOps = 20000;

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Name(int64_t i) {
  char b[48];
  std::snprintf(b, sizeof b, "name-%012lld-padding-to-forty-chars", static_cast<long long>(i));
  return std::string(b, 40);
}

// Keys in random order, names a permutation of them.
struct TData {
  std::vector<int32_t> Keys;
  std::vector<int32_t> Probe;  // kPointOps keys to look up, update and delete
  explicit TData(int32_t n) {
    std::mt19937 rng(42);
    Keys.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) Keys[size_t(i)] = i;
    std::shuffle(Keys.begin(), Keys.end(), rng);
    std::vector<int32_t> p = Keys;
    std::shuffle(p.begin(), p.end(), rng);
    p.resize(std::min<size_t>(p.size(), kPointOps));
    Probe = p;
  }
};

// --- ours ---

struct TOurs {
  TABSLocalSession Session;
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;
  uint8_t* Key = nullptr;
  uint8_t* Key2 = nullptr;

  TOurs() {
    InitLocalEngine();
    Session.FDatabaseName = u"MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = u"bench";
    TABSFieldDefs f;
    auto add = [&](const char16_t* n, TABSAdvancedFieldType t, int32_t size) {
      auto* d = f.AddCreated();
      d->SetName(n);
      d->SetFieldDefDataType(t, size);
    };
    add(u"id", aftInteger, 0);
    add(u"name", aftString, 40);
    add(u"f", aftDouble, 0);
    add(u"d", aftDate, 0);
    add(u"b", aftBlob, 0);
    TABSIndexDefs i;
    auto* pk = i.AddCreated();
    pk->SetName(u"pk");
    pk->Unique = true;
    pk->AssignByNames({u"id"}, {u""}, {u""});
    auto* byname = i.AddCreated();
    byname->SetName(u"byname");
    byname->AssignByNames({u"name"}, {u""}, {u""});
    TABSConstraintDefs c;
    Cursor.CreateTable(f, i, c);
    TABSFieldDefs none;
    TABSIndexDefs noIndexes;
    Cursor.OpenTableByFieldDefs(none, noIndexes, c);
    Buf = Cursor.AllocateRecordBuffer();
    Key = Cursor.AllocateKeyRecordBuffer();
    Key2 = Cursor.AllocateKeyRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
  }
  ~TOurs() {
    Cursor.ResetRange();
    Cursor.FKeyBuffer = nullptr;
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.DeleteTable();
    for (uint8_t** p : {&Buf, &Key, &Key2}) EngineMemoryManager().FreeAndNillMem(*p);
  }
  void Insert(int32_t id) {
    Cursor.InternalInitRecord(Buf, true);
    const std::string name = Name(id);
    const double f = id * 0.001;
    const int32_t d = 730000 + id % 1000;
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.SetFieldData(1, name.c_str(), Buf);
    Cursor.SetFieldData(2, &f, Buf);
    Cursor.SetFieldData(3, &d, Buf);
    Cursor.InternalPost(true);
    if (Cursor.FErrorCode) throw std::runtime_error("insert failed");
  }
  bool Seek(int32_t id) {
    Cursor.SetIndexName(u"pk");
    Cursor.InternalInitKeyBuffer(Key);
    Cursor.SetFieldData(0, &id, Key);
    Cursor.FKeyBuffer = Key;
    Cursor.FKeyFieldCount = 1;
    if (!Cursor.FindKey(scEqual)) return false;
    return Cursor.GetRecordBuffer(grmCurrent) == grrOK;
  }
  int64_t RangeOnName(int64_t from, int64_t to) {
    Cursor.SetIndexName(u"byname");
    Cursor.InternalInitKeyBuffer(Key);
    Cursor.InternalInitKeyBuffer(Key2);
    Cursor.SetFieldData(1, Name(from).c_str(), Key);
    Cursor.SetFieldData(1, Name(to).c_str(), Key2);
    Cursor.ApplyRange(Key, Key2, 1, 1, false, true);
    int64_t n = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) ++n;
    Cursor.ResetRange();
    return n;
  }
  int64_t ScanFilter() {
    Cursor.SetIndexName(u"");
    int64_t n = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      double f;
      if (Cursor.GetFieldData(2, &f, Buf) && f > 0.5) ++n;
    }
    return n;
  }
  void Update(int32_t id) {
    if (!Seek(id)) throw std::runtime_error("update: key not found");
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    const double f = -1.0;
    Cursor.SetFieldData(2, &f, Buf);
    Cursor.InternalPost(false);
    if (Cursor.FErrorCode) throw std::runtime_error("update failed");
  }
  void Delete(int32_t id) {
    if (!Seek(id)) throw std::runtime_error("delete: key not found");
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalDelete();
    if (Cursor.FErrorCode) throw std::runtime_error("delete failed");
  }
};

// --- SQLite ---

struct TSqlite {
  sqlite3* Db = nullptr;
  explicit TSqlite() {
    if (sqlite3_open(":memory:", &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(40), f DOUBLE, d DATE, b BLOB)");
    Exec("CREATE INDEX byname ON t(name)");
  }
  ~TSqlite() { sqlite3_close(Db); }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  struct TStmt {
    sqlite3_stmt* S = nullptr;
    TStmt(sqlite3* db, const char* sql) {
      if (sqlite3_prepare_v2(db, sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~TStmt() { sqlite3_finalize(S); }
  };
};

void Line(const char* workload, int32_t n, double ours, double theirs) {
  std::printf("%s/%d\t%.4f\tsqlite\t%.4f\t%.2f\n", workload, n, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  std::fflush(stdout);
}

void RunSize(int32_t n) {
  TData data(n);
  TOurs ours;
  TSqlite lite;
  const double insOurs = Seconds([&] {
    ours.Session.StartTransaction();
    for (int32_t id : data.Keys) ours.Insert(id);
    ours.Session.Commit(false);
  });
  const double insLite = Seconds([&] {
    lite.Exec("BEGIN");
    TSqlite::TStmt st(lite.Db, "INSERT INTO t(id, name, f, d, b) VALUES (?, ?, ?, ?, NULL)");
    for (int32_t id : data.Keys) {
      const std::string name = Name(id);
      sqlite3_bind_int(st.S, 1, id);
      sqlite3_bind_text(st.S, 2, name.c_str(), 40, SQLITE_TRANSIENT);
      sqlite3_bind_double(st.S, 3, id * 0.001);
      sqlite3_bind_int(st.S, 4, 730000 + id % 1000);
      if (sqlite3_step(st.S) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(st.S);
    }
    lite.Exec("COMMIT");
  });
  Line("insert", n, insOurs, insLite);

  int64_t found = 0;
  const double lookOurs = Seconds([&] {
    for (int32_t id : data.Probe) found += ours.Seek(id);
  });
  const double lookLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "SELECT id, name, f, d, b FROM t WHERE id = ?");
    for (int32_t id : data.Probe) {
      sqlite3_bind_int(st.S, 1, id);
      found += sqlite3_step(st.S) == SQLITE_ROW;
      sqlite3_reset(st.S);
    }
  });
  if (found != 2 * int64_t(data.Probe.size())) throw std::runtime_error("lookups missed");
  Line("lookup", n, lookOurs, lookLite);

  const int64_t from = n / 2, to = n / 2 + n / 10;
  int64_t rangeOurs = 0, rangeLite = 0;
  const double rOurs = Seconds([&] { rangeOurs = ours.RangeOnName(from, to); });
  const double rLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "SELECT id, name, f, d, b FROM t WHERE name >= ? AND name < ? ORDER BY name");
    const std::string a = Name(from), b = Name(to);
    sqlite3_bind_text(st.S, 1, a.c_str(), 40, SQLITE_TRANSIENT);
    sqlite3_bind_text(st.S, 2, b.c_str(), 40, SQLITE_TRANSIENT);
    while (sqlite3_step(st.S) == SQLITE_ROW) ++rangeLite;
  });
  if (rangeOurs != rangeLite) throw std::runtime_error("range scans differ");
  Line("range10", n, rOurs, rLite);

  int64_t scanOurs = 0, scanLite = 0;
  const double sOurs = Seconds([&] { scanOurs = ours.ScanFilter(); });
  const double sLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "SELECT id, name, f, d, b FROM t WHERE f > 0.5");
    while (sqlite3_step(st.S) == SQLITE_ROW) ++scanLite;
  });
  if (scanOurs != scanLite) throw std::runtime_error("filtered scans differ");
  Line("scanfilter", n, sOurs, sLite);

  const double upOurs = Seconds([&] {
    for (int32_t id : data.Probe) ours.Update(id);
  });
  const double upLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "UPDATE t SET f = -1.0 WHERE id = ?");
    for (int32_t id : data.Probe) {
      sqlite3_bind_int(st.S, 1, id);
      if (sqlite3_step(st.S) != SQLITE_DONE) throw std::runtime_error("sqlite update");
      sqlite3_reset(st.S);
    }
  });
  Line("update", n, upOurs, upLite);

  const double delOurs = Seconds([&] {
    for (int32_t id : data.Probe) ours.Delete(id);
  });
  const double delLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "DELETE FROM t WHERE id = ?");
    for (int32_t id : data.Probe) {
      sqlite3_bind_int(st.S, 1, id);
      if (sqlite3_step(st.S) != SQLITE_DONE) throw std::runtime_error("sqlite delete");
      sqlite3_reset(st.S);
    }
  });
  Line("delete", n, delOurs, delLite);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  try {
    for (int32_t n : sizes) RunSize(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
