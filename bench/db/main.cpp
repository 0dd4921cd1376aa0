// Our engines through the local cursor against SQLite through prepared
// statements, on one schema:
//   t(id INTEGER key, name VARCHAR(40) with a secondary index, f DOUBLE,
//     d DATE, b BLOB nullable)
//
// Memory: the memory engine against SQLite's in-memory database, per table
// size: bulk insert in one transaction, point lookups by key, a 10% range
// scan on the secondary index, a full scan with a filter, updates and
// deletes by key.  Lookups, updates and deletes run a fixed number of
// operations at every size, so their seconds show the cost per operation as
// the table grows.
//
// File: the file engine against SQLite on a file with matched settings (page
// size 4096, cache 1000 pages, exclusive access), twice: our plain commit
// against synchronous=OFF with the journal in memory, our flushed commit
// against WAL with synchronous=FULL (the single-row commits also against the
// rollback journal with synchronous=FULL).  Bulk insert, single-row commits,
// lookups, range and filtered scans, updates and deletes (one transaction
// each), file sizes after the load and after the deletes, BLOB writes and
// reads at 1 KiB, 64 KiB and 1 MiB.
//
// Component path: the same workloads through the table component
// (TABSTable over the same engines) against the local cursor, on tables of
// the same schema: open and close, a walk reading one field, FindKey, a
// 10% range, edit and post, and appends.  The ratio is table / cursor.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSTypes.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "platform/data/Field.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/UString.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

constexpr int kPointOps = 20000;
constexpr int kPageSize = 4096;
constexpr int kCachePages = 1000;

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

// Deterministic BLOB contents, distinct per row.
std::string BlobOf(int32_t id, size_t size) {
  std::string s(size, '\0');
  uint32_t x = uint32_t(id) * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return s;
}

// Keys 0..n-1 in random order; Lookups: LookupOps of them, Probe: ChangeOps
// of them (each key at most once, taken from the front of Lookups) to
// update and delete.
struct TData {
  std::vector<int32_t> Keys;
  std::vector<int32_t> Lookups;
  std::vector<int32_t> Probe;
  TData(int32_t n, size_t LookupOps, size_t ChangeOps) {
    std::mt19937 rng(42);
    Keys.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) Keys[size_t(i)] = i;
    std::shuffle(Keys.begin(), Keys.end(), rng);
    Lookups = Keys;
    std::shuffle(Lookups.begin(), Lookups.end(), rng);
    Lookups.resize(std::min(Lookups.size(), LookupOps));
    Probe.assign(Lookups.begin(), Lookups.begin() + std::ptrdiff_t(std::min(Lookups.size(), ChangeOps)));
  }
};

// --- ours ---

struct TOurs {
  TABSLocalSession Session;
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;
  uint8_t* Key = nullptr;
  uint8_t* Key2 = nullptr;
  bool OnFile = false;

  // File empty: the memory engine; else a new database file there.
  // KeyConstraints: the table as the table component's CreateTable makes it,
  // with the key constraint of each unique index (the component path's side).
  explicit TOurs(const UnicodeString& File = {}, bool KeyConstraints = false) : OnFile(!File.empty()) {
    InitLocalEngine();
    if (OnFile) {
      InitDiskEngine();
      Session.FDatabaseName = u"bench";
      Session.FDatabaseFileName = File;
      Session.FPageSize = kPageSize;
      Session.FExclusive = true;
      Session.CreateDatabase();
      Session.SetConnected(true);
      static_cast<TABSDiskDatabaseData*>(Session.DatabaseData())->DiskPageManager()->SetCacheCapacity(kCachePages);
    } else {
      Session.FDatabaseName = u"MEMORY";
      Session.SetConnected(true);
    }
    Cursor.FSession = &Session;
    Cursor.FTableName = u"bench";
    Cursor.FDisableTempFiles = true;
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
    if (KeyConstraints)
      for (int32_t k = 0; k < i.Count(); ++k) AddConstraintForIndexDef(*i.GetIndexDef(k), c);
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
    if (OnFile) Cursor.CloseTable();
    else Cursor.DeleteTable();
    for (uint8_t** p : {&Buf, &Key, &Key2}) EngineMemoryManager().FreeAndNillMem(*p);
  }
  void Insert(int32_t id, const std::string* Blob = nullptr) {
    Cursor.InternalInitRecord(Buf, true);
    const std::string name = Name(id);
    const double f = id * 0.001;
    const int32_t d = 730000 + id % 1000;
    Cursor.SetFieldData(0, &id, Buf);
    Cursor.SetFieldData(1, name.c_str(), Buf);
    Cursor.SetFieldData(2, &f, Buf);
    Cursor.SetFieldData(3, &d, Buf);
    if (Blob) {
      TABSStream* s = Cursor.InternalCreateBlobStream(true, false, 4, bomWrite, false);
      s->Write(Blob->data(), int64_t(Blob->size()));
      Cursor.InternalCloseBLOB(4);
    }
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
  // The BLOB of the row with key id, read whole.
  size_t ReadBlob(int32_t id, std::string& Into) {
    if (!Seek(id)) throw std::runtime_error("blob read: key not found");
    TABSStream* s = Cursor.InternalCreateBlobStream(false, false, 4, bomRead, false);
    Into.resize(size_t(s->Size()));
    s->Seek(0, soBeginning);
    if (!Into.empty()) s->Read(Into.data(), int64_t(Into.size()));
    Cursor.InternalCloseBLOB(4);
    return Into.size();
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
  [[gnu::noinline]] int64_t ScanFilter() {
    Cursor.SetIndexName(u"");
    int64_t n = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      double f;
      if (Cursor.GetFieldData(2, &f, Buf) && f > 0.5) ++n;
    }
    return n;
  }
  // A second cursor opened on the table, moved to its first record and
  // closed: the cursor's side of the component's open-close.
  [[gnu::noinline]] void OpenClose() {
    TABSLocalCursor c;
    c.FSession = &Session;
    c.FTableName = u"bench";
    TABSFieldDefs f;
    TABSIndexDefs x;
    TABSConstraintDefs k;
    c.OpenTableByFieldDefs(f, x, k);
    uint8_t* b = c.AllocateRecordBuffer();
    c.FCurrentRecordBuffer = b;
    c.InternalFirst();
    c.GetRecordBuffer(grmNext);
    c.FCurrentRecordBuffer = nullptr;
    c.FreeRecordBuffer(b);
  }
  [[gnu::noinline]] void Update(int32_t id) {
    if (!Seek(id)) throw std::runtime_error("update: key not found");
    std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
    Cursor.InternalEdit();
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
  // File empty: in memory.  Pragmas run before the schema, so page size and
  // journal mode take effect on the new file.
  explicit TSqlite(const std::string& File = {}, const std::vector<const char*>& Pragmas = {}) {
    if (sqlite3_open(File.empty() ? ":memory:" : File.c_str(), &Db) != SQLITE_OK)
      throw std::runtime_error("sqlite open");
    for (const char* p : Pragmas) Exec(p);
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
    void Done(const char* what) {
      if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(what);
      sqlite3_reset(S);
    }
  };
  void BindRow(sqlite3_stmt* s, int32_t id, const std::string& name) {
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_text(s, 2, name.c_str(), 40, SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 3, id * 0.001);
    sqlite3_bind_int(s, 4, 730000 + id % 1000);
  }
  void Insert(TStmt& st, int32_t id, const std::string* Blob = nullptr) {
    const std::string name = Name(id);
    BindRow(st.S, id, name);
    if (Blob) sqlite3_bind_blob(st.S, 5, Blob->data(), int(Blob->size()), SQLITE_STATIC);
    else sqlite3_bind_null(st.S, 5);
    st.Done("sqlite insert");
  }
  static constexpr const char* kInsert = "INSERT INTO t(id, name, f, d, b) VALUES (?, ?, ?, ?, ?)";
};

void Line(const std::string& workload, double ours, double theirs) {
  std::printf("%s\t%.4f\tsqlite\t%.4f\t%.2f\n", workload.c_str(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  std::fflush(stdout);
}

// Workloads both sides run on a loaded table of n rows (keys 0..n-1).
void RunReadsAndChanges(const std::string& prefix, int32_t n, const TData& data, TOurs& ours, TSqlite& lite,
                        bool InTransaction, bool Flush, const std::function<void(const char*)>& AfterDeletes) {
  auto sfx = [&](const char* w) { return prefix + w + "/" + std::to_string(n); };
  int64_t found = 0;
  const double lookOurs = Seconds([&] {
    for (int32_t id : data.Lookups) found += ours.Seek(id);
  });
  const double lookLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "SELECT id, name, f, d, b FROM t WHERE id = ?");
    for (int32_t id : data.Lookups) {
      sqlite3_bind_int(st.S, 1, id);
      found += sqlite3_step(st.S) == SQLITE_ROW;
      sqlite3_reset(st.S);
    }
  });
  if (found != 2 * int64_t(data.Lookups.size())) throw std::runtime_error("lookups missed");
  Line(sfx("lookup"), lookOurs, lookLite);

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
  Line(sfx("range10"), rOurs, rLite);

  int64_t scanOurs = 0, scanLite = 0;
  const double sOurs = Seconds([&] { scanOurs = ours.ScanFilter(); });
  const double sLite = Seconds([&] {
    TSqlite::TStmt st(lite.Db, "SELECT id, name, f, d, b FROM t WHERE f > 0.5");
    while (sqlite3_step(st.S) == SQLITE_ROW) ++scanLite;
  });
  if (scanOurs != scanLite) throw std::runtime_error("filtered scans differ");
  Line(sfx("scanfilter"), sOurs, sLite);

  auto oursChanges = [&](const std::function<void(int32_t)>& op) {
    if (InTransaction) ours.Session.StartTransaction();
    for (int32_t id : data.Probe) op(id);
    if (InTransaction) ours.Session.Commit(Flush);
  };
  auto liteChanges = [&](const char* sql, const char* what) {
    if (InTransaction) lite.Exec("BEGIN");
    TSqlite::TStmt st(lite.Db, sql);
    for (int32_t id : data.Probe) {
      sqlite3_bind_int(st.S, 1, id);
      st.Done(what);
    }
    if (InTransaction) lite.Exec("COMMIT");
  };
  const double upOurs = Seconds([&] { oursChanges([&](int32_t id) { ours.Update(id); }); });
  const double upLite = Seconds([&] { liteChanges("UPDATE t SET f = -1.0 WHERE id = ?", "sqlite update"); });
  Line(sfx("update"), upOurs, upLite);

  const double delOurs = Seconds([&] { oursChanges([&](int32_t id) { ours.Delete(id); }); });
  const double delLite = Seconds([&] { liteChanges("DELETE FROM t WHERE id = ?", "sqlite delete"); });
  Line(sfx("delete"), delOurs, delLite);
  if (AfterDeletes) AfterDeletes(sfx("size-deleted-bytes").c_str());
}

void RunMemory(int32_t n) {
  TData data(n, kPointOps, kPointOps);
  TOurs ours;
  TSqlite lite;
  const double insOurs = Seconds([&] {
    ours.Session.StartTransaction();
    for (int32_t id : data.Keys) ours.Insert(id);
    ours.Session.Commit(false);
  });
  const double insLite = Seconds([&] {
    lite.Exec("BEGIN");
    TSqlite::TStmt st(lite.Db, TSqlite::kInsert);
    for (int32_t id : data.Keys) lite.Insert(st, id);
    lite.Exec("COMMIT");
  });
  Line("insert/" + std::to_string(n), insOurs, insLite);
  RunReadsAndChanges("", n, data, ours, lite, false, false, nullptr);
}

// --- the component path ---

AnsiString AnsiName(int64_t i) {
  const std::string s = Name(i);
  return AnsiString(s.data(), s.size());
}

// The table component on its own database (MEMORY, or a new file with the
// cursor side's settings) over a table of the benchmark's schema.
struct TComponent {
  TABSDatabase Db;
  TABSTable T;
  TField* Id = nullptr;
  TField* NameF = nullptr;
  TField* F = nullptr;
  TField* D = nullptr;

  explicit TComponent(const UnicodeString& File = {}) {
    InitLocalEngine();
    if (File.empty()) {
      Db.SetDatabaseName(u"MEMORY");
    } else {
      Db.SetDatabaseName(u"benchc");
      Db.SetDatabaseFileName(File);
      Db.SetPageSize(kPageSize);
      Db.SetExclusive(true);
      Db.CreateDatabase();
    }
    Db.SetSilentMode(true);
    Db.Open();
    if (!File.empty())
      static_cast<TABSDiskDatabaseData*>(static_cast<TABSLocalSession*>(Db.Handle())->DatabaseData())
          ->DiskPageManager()
          ->SetCacheCapacity(kCachePages);
    T.SetDatabaseName(Db.DatabaseName());
    T.SetTableName(u"benchc");
    T.SetDisableTempFiles(true);
    TABSAdvFieldDefs& f = *T.AdvFieldDefs();
    f.Add(u"id", aftInteger);
    f.Add(u"name", aftString, 40);
    f.Add(u"f", aftDouble);
    f.Add(u"d", aftDate);
    f.Add(u"b", aftBlob);
    T.AdvIndexDefs()->Add(u"pk", u"id", ixUnique);
    T.AdvIndexDefs()->Add(u"byname", u"name");
    T.CreateTable();
    Open();
  }
  ~TComponent() {
    T.Close();
    if (Db.DatabaseFileName().empty()) T.DeleteTable();
  }
  // Close and open again, as one open-close of the benchmark (a function of
  // its own for callgrind's --toggle-collect).
  [[gnu::noinline]] void Reopen() {
    T.Close();
    Open();
  }
  void Open() {
    T.Open();
    Id = T.FieldByName(u"id");
    NameF = T.FieldByName(u"name");
    F = T.FieldByName(u"f");
    D = T.FieldByName(u"d");
  }
  void Append(int32_t id) {
    T.Append();
    Id->SetAsInteger(id);
    NameF->SetAsAnsiString(AnsiName(id));
    F->SetAsFloat(id * 0.001);
    D->SetAsDateTime(ZEVDateToTDate(730000 + id % 1000));
    T.Post();
  }
  bool Seek(int32_t id) {
    const Variant key(id);
    return T.FindKey(std::span<const Variant>(&key, 1));
  }
  int64_t RangeOnName(int64_t from, int64_t to) {
    T.SetIndexName(u"byname");
    T.SetRangeStart();
    NameF->SetAsAnsiString(AnsiName(from));
    T.SetRangeEnd();
    NameF->SetAsAnsiString(AnsiName(to));
    T.SetKeyExclusive(true);
    T.ApplyRange();
    int64_t n = 0;
    for (; !T.Eof(); T.Next()) ++n;
    T.CancelRange();
    return n;
  }
  [[gnu::noinline]] int64_t Walk() {
    T.SetIndexName(u"");
    int64_t n = 0;
    for (T.First(); !T.Eof(); T.Next())
      if (F->AsFloat() > 0.5) ++n;
    return n;
  }
  [[gnu::noinline]] void Update(int32_t id) {
    if (!Seek(id)) throw std::runtime_error("component update: key not found");
    T.Edit();
    F->SetAsFloat(-1.0);
    T.Post();
  }
};

void LineVs(const std::string& workload, double ours, double theirs) {
  std::printf("%s\t%.4f\tcursor\t%.4f\t%.2f\n", workload.c_str(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  std::fflush(stdout);
}

// Every workload of the component path on n rows; File empty: the memory
// engine, else two files beside File (one per side).
void RunComponents(int32_t n, const fs::path& Dir = {}) {
  const std::string prefix = Dir.empty() ? "component/" : "component-file/";
  auto sfx = [&](const char* w) { return prefix + w + "/" + std::to_string(n); };
  TData data(n, kPointOps, kPointOps);
  const bool onFile = !Dir.empty();
  if (onFile) {
    fs::remove(Dir / "cursor.zdb");
    fs::remove(Dir / "table.zdb");
  }
  TOurs cursor(onFile ? Utf8ToUnicode((Dir / "cursor.zdb").string()) : UnicodeString(), true);
  TComponent table(onFile ? Utf8ToUnicode((Dir / "table.zdb").string()) : UnicodeString());

  // Writes alternate between the two sides in chunks, so neither pays
  // alone for the memory both engines' tables grow into.
  auto alternate = [&](const std::vector<int32_t>& Keys, const std::function<void(int32_t)>& OnTable,
                       const std::function<void(int32_t)>& OnCursor, double& TableSecs, double& CursorSecs) {
    constexpr size_t kChunk = 1000;
    TableSecs = CursorSecs = 0;
    for (size_t at = 0; at < Keys.size(); at += kChunk) {
      const size_t end = std::min(Keys.size(), at + kChunk);
      const bool tableFirst = (at / kChunk) % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        const bool onTable = (side == 0) == tableFirst;
        double& secs = onTable ? TableSecs : CursorSecs;
        secs += Seconds([&] {
          for (size_t i = at; i < end; ++i) (onTable ? OnTable : OnCursor)(Keys[i]);
        });
      }
    }
  };
  double appT = 0, appC = 0;
  table.Db.Handle()->StartTransaction();
  cursor.Session.StartTransaction();
  alternate(
      data.Keys, [&](int32_t id) { table.Append(id); }, [&](int32_t id) { cursor.Insert(id); }, appT, appC);
  appT += Seconds([&] { table.Db.Handle()->Commit(false); });
  appC += Seconds([&] { cursor.Session.Commit(false); });
  LineVs(sfx("append"), appT, appC);

  constexpr int kOpens = 200;
  const double openT = Seconds([&] {
    for (int i = 0; i < kOpens; ++i) table.Reopen();
  });
  const double openC = Seconds([&] {
    for (int i = 0; i < kOpens; ++i) cursor.OpenClose();
  });
  LineVs(sfx("open-close"), openT, openC);

  int64_t walkT = 0, walkC = 0;
  double wT = 1e9, wC = 1e9;
  for (int round = 0; round < 3; ++round) {
    wT = std::min(wT, Seconds([&] { walkT = table.Walk(); }));
    wC = std::min(wC, Seconds([&] { walkC = cursor.ScanFilter(); }));
  }
  if (walkT != walkC) throw std::runtime_error("component walks differ");
  LineVs(sfx("walk"), wT, wC);

  int64_t foundT = 0, foundC = 0;
  table.T.SetIndexName(u"pk");
  double fT = 1e9, fC = 1e9;
  for (int round = 0; round < 3; ++round) {
    foundT = foundC = 0;
    fT = std::min(fT, Seconds([&] {
                    for (int32_t id : data.Lookups) foundT += table.Seek(id);
                  }));
    fC = std::min(fC, Seconds([&] {
                    for (int32_t id : data.Lookups) foundC += cursor.Seek(id);
                  }));
  }
  if (foundT != foundC || foundT != int64_t(data.Lookups.size())) throw std::runtime_error("component lookups differ");
  LineVs(sfx("findkey"), fT, fC);

  const int64_t from = n / 2, to = n / 2 + n / 10;
  int64_t rT = 0, rC = 0;
  double rangeT = 1e9, rangeC = 1e9;
  for (int round = 0; round < 3; ++round) {
    rangeT = std::min(rangeT, Seconds([&] { rT = table.RangeOnName(from, to); }));
    rangeC = std::min(rangeC, Seconds([&] { rC = cursor.RangeOnName(from, to); }));
  }
  if (rT != rC) throw std::runtime_error("component ranges differ");
  LineVs(sfx("range10"), rangeT, rangeC);

  double upT = 0, upC = 0;
  table.Db.Handle()->StartTransaction();
  cursor.Session.StartTransaction();
  table.T.SetIndexName(u"pk");
  alternate(
      data.Probe, [&](int32_t id) { table.Update(id); }, [&](int32_t id) { cursor.Update(id); }, upT, upC);
  upT += Seconds([&] { table.Db.Handle()->Commit(false); });
  upC += Seconds([&] { cursor.Session.Commit(false); });
  LineVs(sfx("edit-post"), upT, upC);
}

uintmax_t FileBytes(const fs::path& p) {
  std::error_code ec;
  const uintmax_t s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

// One configuration of the file workloads.  Our file and SQLite's (with its
// journal or WAL) are the only files in Dir.  One function, as the workloads
// run in the order of the documented table and share the open files.
void RunFile(const fs::path& Dir, int32_t n, bool Flushed) {
  const std::string prefix = Flushed ? "file-flushed/" : "file-plain/";
  auto sfx = [&](const std::string& w, int64_t k) { return prefix + w + "/" + std::to_string(k); };
  const fs::path ourFile = Dir / (Flushed ? "ours-flushed.zdb" : "ours-plain.zdb");
  const fs::path liteFile = Dir / (Flushed ? "sqlite-flushed.db" : "sqlite-plain.db");
  fs::remove(ourFile);
  for (const char* x : {"", "-wal", "-shm", "-journal"}) fs::remove(liteFile.string() + x);
  std::vector<const char*> pragmas = {"PRAGMA page_size=4096", "PRAGMA cache_size=1000",
                                      "PRAGMA locking_mode=EXCLUSIVE"};
  if (Flushed) {
    pragmas.push_back("PRAGMA journal_mode=WAL");
    pragmas.push_back("PRAGMA synchronous=FULL");
  } else {
    pragmas.push_back("PRAGMA journal_mode=MEMORY");
    pragmas.push_back("PRAGMA synchronous=OFF");
  }
  // The rows of the single-row commits and of the BLOBs get keys above n.
  const int32_t singles = std::max(1, n / 10);
  TData data(n, size_t(n), size_t(n / 10));
  TOurs ours(Utf8ToUnicode(ourFile.string()));
  TSqlite lite(liteFile.string(), pragmas);
  // SQLite's WAL is folded into the file before sizes are read.
  auto sizes = [&](const char* workload) {
    if (Flushed) lite.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const double o = double(FileBytes(ourFile)), s = double(FileBytes(liteFile));
    std::printf("%s\t%.0f\tsqlite\t%.0f\t%.2f\n", workload, o, s, s > 0 ? o / s : 0.0);
    std::fflush(stdout);
  };

  const double insOurs = Seconds([&] {
    ours.Session.StartTransaction();
    for (int32_t id : data.Keys) ours.Insert(id);
    ours.Session.Commit(Flushed);
  });
  const double insLite = Seconds([&] {
    lite.Exec("BEGIN");
    TSqlite::TStmt st(lite.Db, TSqlite::kInsert);
    for (int32_t id : data.Keys) lite.Insert(st, id);
    lite.Exec("COMMIT");
  });
  Line(sfx("insert", n), insOurs, insLite);
  sizes(sfx("size-loaded-bytes", n).c_str());

  int32_t next = n;
  // The same commits also against SQLite's rollback journal on a file, the
  // protocol ours follows, with the same durability: synchronous=FULL for
  // the flushed commits, synchronous=OFF for the plain ones (a journal on
  // the file, so that a killed process loses nothing, and no sync).
  std::unique_ptr<TSqlite> rollback;
  {
    const fs::path rollbackFile = Dir / "sqlite-rollback.db";
    for (const char* x : {"", "-journal"}) fs::remove(rollbackFile.string() + x);
    rollback = std::make_unique<TSqlite>(
        rollbackFile.string(),
        std::vector<const char*>{"PRAGMA page_size=4096", "PRAGMA cache_size=1000", "PRAGMA locking_mode=EXCLUSIVE",
                                 "PRAGMA journal_mode=DELETE",
                                 Flushed ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF"});
    rollback->Exec("BEGIN");
    TSqlite::TStmt st(rollback->Db, TSqlite::kInsert);
    for (int32_t id : data.Keys) rollback->Insert(st, id);
    rollback->Exec("COMMIT");
  }
  // The sides take turns in rounds of 100 commits, so that a change in the
  // machine's load (a flushed commit waits for the disk) falls on all alike.
  double oneOurs = 0, oneLite = 0, oneRollback = 0;
  {
    TSqlite::TStmt st(lite.Db, TSqlite::kInsert);
    std::unique_ptr<TSqlite::TStmt> rollbackSt;
    if (rollback) rollbackSt = std::make_unique<TSqlite::TStmt>(rollback->Db, TSqlite::kInsert);
    auto sqliteCommits = [&](TSqlite& Lite, TSqlite::TStmt& St, int32_t From, int32_t To) {
      for (int32_t i = From; i < To; ++i) {
        Lite.Exec("BEGIN");
        Lite.Insert(St, next + i);
        Lite.Exec("COMMIT");
      }
    };
    for (int32_t from = 0; from < singles; from += 100) {
      const int32_t to = std::min(singles, from + 100);
      oneOurs += Seconds([&] {
        for (int32_t i = from; i < to; ++i) {
          ours.Session.StartTransaction();
          ours.Insert(next + i);
          ours.Session.Commit(Flushed);
        }
      });
      oneLite += Seconds([&] { sqliteCommits(lite, st, from, to); });
      if (rollback) oneRollback += Seconds([&] { sqliteCommits(*rollback, *rollbackSt, from, to); });
    }
  }
  Line(sfx("single-row-commits", singles), oneOurs, oneLite);
  if (rollback) Line(sfx("single-row-commits-rollback-journal", singles), oneOurs, oneRollback);
  rollback.reset();
  next += singles;

  RunReadsAndChanges(prefix, n, data, ours, lite, true, Flushed, sizes);

  // 16 MiB of BLOBs per size at 100 000 rows (less for smaller tables),
  // written in one transaction, then read.
  const size_t blobBytes = (size_t(16) << 20) / 100000 * size_t(std::min(n, 100000));
  for (size_t size : {size_t(1) << 10, size_t(64) << 10, size_t(1) << 20}) {
    const int32_t count = int32_t(std::max<size_t>(1, blobBytes / size));
    std::vector<std::string> blobs;
    for (int32_t i = 0; i < count; ++i) blobs.push_back(BlobOf(next + i, size));
    const double wOurs = Seconds([&] {
      ours.Session.StartTransaction();
      for (int32_t i = 0; i < count; ++i) ours.Insert(next + i, &blobs[size_t(i)]);
      ours.Session.Commit(Flushed);
    });
    const double wLite = Seconds([&] {
      lite.Exec("BEGIN");
      TSqlite::TStmt st(lite.Db, TSqlite::kInsert);
      for (int32_t i = 0; i < count; ++i) lite.Insert(st, next + i, &blobs[size_t(i)]);
      lite.Exec("COMMIT");
    });
    const std::string label = "blob" + std::to_string(size >> 10) + "k-";
    Line(sfx(label + "write", count), wOurs, wLite);
    int32_t same = 0;
    std::string got;
    const double rOurs = Seconds([&] {
      for (int32_t i = 0; i < count; ++i) {
        ours.ReadBlob(next + i, got);
        same += got == blobs[size_t(i)];
      }
    });
    const double rLite = Seconds([&] {
      TSqlite::TStmt st(lite.Db, "SELECT b FROM t WHERE id = ?");
      for (int32_t i = 0; i < count; ++i) {
        sqlite3_bind_int(st.S, 1, next + i);
        if (sqlite3_step(st.S) != SQLITE_ROW) throw std::runtime_error("sqlite blob read");
        const void* p = sqlite3_column_blob(st.S, 0);
        const std::string& want = blobs[size_t(i)];
        same += size_t(sqlite3_column_bytes(st.S, 0)) == want.size() && std::memcmp(p, want.data(), want.size()) == 0;
        sqlite3_reset(st.S);
      }
    });
    if (same != 2 * count) throw std::runtime_error("BLOBs read back differ");
    Line(sfx(label + "read", count), rOurs, rLite);
    next += count;
  }
}

// Arguments: table sizes of the memory workloads (default 10^4, 10^5, 10^6),
// --file=N rows of the file workloads (default 100000, 0 skips them),
// --dir=PATH where the files go (default a new folder in the temp folder),
// --components the component path alone.
struct TArgs {
  std::vector<int32_t> Sizes;
  int32_t FileRows = 100000;
  fs::path Dir;
  bool ComponentsOnly = false;
};

TArgs ParseArgs(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (s.rfind("--file=", 0) == 0) a.FileRows = std::stoi(s.substr(7));
    else if (s.rfind("--dir=", 0) == 0) a.Dir = s.substr(6);
    else if (s == "--components") a.ComponentsOnly = true;
    else if (!s.empty() && s[0] != '-') a.Sizes.push_back(std::stoi(s));
    else throw std::runtime_error("usage: bench_db [SIZES...] [--file=ROWS] [--dir=PATH] [--components]");
  }
  if (a.Sizes.empty()) a.Sizes = {10000, 100000, 1000000};
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TArgs args = ParseArgs(argc, argv);
    for (int32_t n : args.Sizes)
      if (n > 0 && !args.ComponentsOnly) RunMemory(n);
    for (int32_t n : args.Sizes)
      if (n > 0) RunComponents(n);
    if (args.FileRows > 0) {
      bool own = false;
      if (args.Dir.empty()) {
        std::string t = (fs::temp_directory_path() / "bench_db.XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
        args.Dir = t;
        own = true;
      }
      try {
        if (!args.ComponentsOnly) {
          RunFile(args.Dir, args.FileRows, false);
          RunFile(args.Dir, args.FileRows, true);
        }
        RunComponents(args.FileRows, args.Dir);
      } catch (...) {
        if (own) fs::remove_all(args.Dir);
        throw;
      }
      if (own) fs::remove_all(args.Dir);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
