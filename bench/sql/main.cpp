// SQL query workloads: operator trees built by hand over table components
// against SQLite running the same queries on the same data, in memory and
// on file.  Tables A(id, k, g, v, s) and B(id, k, w), n rows each; k is a
// key of about one match per row, g a group of about ten rows, s a text
// of about four duplicates.  Every result is read whole on both sides and
// compared (an order-free checksum of its rows; the rows themselves where
// the order is part of the answer); a difference ends the run with an
// error.  One line per workload, size and storage:
//   workload/rows/storage <TAB> our seconds <TAB> sqlite <TAB> sqlite seconds <TAB> ratio (ours / sqlite)
// the best of three runs of each side.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSAOGroupBy.h"
#include "db/sql/ABSAOJoin.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSAOUnion.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSLexer.h"
#include "platform/data/Field.h"
#include "platform/rtl/UString.h"

using namespace qd4;

namespace {

// --- the data, the same on both sides ---

struct TData {
  // Both sides declare these columns as plain ones, with no index or key, so joins and lookups get
  // no help from the schema.
  struct TA {
    int32_t id, k, g, v;
    std::string s;
  };
  struct TB {
    int32_t id, k, w;
  };
  std::vector<TA> A;
  std::vector<TB> B;
  // The rows depend on n alone, so a run can be repeated. With n = 1000, k falls in 0..999, g in
  // 0..99 and s in s0..s249. The max keeps a small table from giving a zero divisor: n = 5 has one
  // group.
  explicit TData(int32_t n) {
    // The seed must not be zero, since shifts and exclusive-ors would then yield zero for ever.
    uint64_t x = 88172645463325252ull;
    auto next = [&] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    const int32_t groups = std::max(1, n / 10), texts = std::max(1, n / 4);
    // Braced initialisers are evaluated left to right, so the draws for k, g, v and s come in the
    // same order under every compiler.
    for (int32_t i = 0; i < n; ++i)
      A.push_back({i, int32_t(next() % uint64_t(n)), int32_t(next() % uint64_t(groups)), int32_t(next() % 1000000),
                   "s" + std::to_string(next() % uint64_t(texts))});
    for (int32_t i = 0; i < n; ++i) B.push_back({i, int32_t(next() % uint64_t(n)), int32_t(next() % 1000)});
  }
};

// An answer: the checksum of its rows and, for ordered answers, the rows.
struct TAnswer {
  // Row hashes are added modulo 2^64, so row order does not matter but a repeated row still
  // counts; with exclusive-or two equal rows would cancel out.
  uint64_t Sum = 0;
  int64_t Rows = 0;
  // Stays empty for unordered workloads, where equality then rests on Sum and Rows.
  std::vector<std::string> Ordered;
  bool operator==(const TAnswer& o) const { return Sum == o.Sum && Rows == o.Rows && Ordered == o.Ordered; }
};

// Each step can be undone (the multipliers are odd), so two different inputs never give the same
// output. Zero maps to zero.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// One row of integer or text columns.
struct TRowHash {
  // Each column is mixed into the running value, so the order of columns counts: the rows (1, 2)
  // and (2, 1) hash differently.
  uint64_t H = 1469598103934665603ull;
  std::string Text;
  bool Keep;
  explicit TRowHash(bool KeepText) : Keep(KeepText) {}
  void Int(int64_t v) {
    H = Mix(H ^ uint64_t(v));
    if (Keep) Text += std::to_string(v) + "|";
  }
  // A fixed pattern stands for NULL, so that a missing value is not taken for the integer 0 or for
  // an empty text, which leaves H as it was.
  void Null() {
    H = Mix(H ^ 0x9e3779b97f4a7c15ull);
    if (Keep) Text += "NULL|";
  }
  // The bytes go in as unsigned, so that one above 127 is not sign-extended. No length is mixed
  // in; the one text workload has a single column.
  void Str(const std::string& s) {
    for (unsigned char c : s) H = Mix(H ^ c);
    if (Keep) Text += s + "|";
  }
  // Call it once, after the last column: it adds the finished row to the answer.
  void End(TAnswer& a) {
    a.Sum += Mix(H);
    ++a.Rows;
    if (Keep) a.Ordered.push_back(Text);
  }
};

// Sql and Tree must give the same columns in the same order, because rows are hashed by position
// on both sides.
struct TWorkload {
  const char* Name;
  const char* Sql;
  bool Ordered;
  bool TextColumns;  // the columns are texts (else integers)
  // Makes a new tree at each call and hands its ownership to the caller; RunOurs calls it, so
  // building the tree is part of the measured time.
  std::function<TABSAO*(const UnicodeString& Database)> Tree;
};

// --- our side ---

TABSAO* Leaf(const UnicodeString& Database, const char16_t* Table) {
  // The dataset is moved into the leaf, and the leaf itself goes to the caller as a raw owning
  // pointer.
  std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
  t->SetDatabaseName(Database);
  t->SetTableName(Table);
  return new TABSAOTable(Table, UnicodeString(), std::move(t));
}

TABSSelectListItem Col(const char16_t* Table, const char16_t* Field, const char16_t* Alias = u"") {
  TABSSelectListItem i;
  i.TableName = Table;
  i.FieldName = Field;
  i.Pseudonym = Alias;
  return i;
}

// Parses the text into an expression, for a column that is computed and so has no field name. The
// alias names the result column.
TABSSelectListItem Agg(const char16_t* Text, const char16_t* Alias) {
  TABSSelectListItem i;
  TABSLexer l(Text, nullptr, true);
  l.GetNextCommand();
  i.ValueExpr = std::make_unique<TABSSQLExpression>();
  i.ValueExpr->ParseForValueExpression(l);
  i.IsExpression = true;
  i.Pseudonym = Alias;
  return i;
}

// The two field lists pair up by position, here A.k with B.k. The inner and left joins differ only
// in Type.
TABSAO* JoinTree(const UnicodeString& Db, TABSJoinType Type) {
  TABSFields f1, f2;
  f1.Append(u"A", u"k");
  f2.Append(u"B", u"k");
  std::unique_ptr<TABSAO> j(new TABSAOJoin(Leaf(Db, u"A"), Leaf(Db, u"B"), Type, false, &f1, &f2, nullptr));
  TABSSelectList l;
  // Both columns are called id in their tables, so aliases keep them apart in the result.
  l.push_back(Col(u"A", u"id", u"aid"));
  l.push_back(Col(u"B", u"id", u"bid"));
  j->SetResultFields(l, false);
  return j.release();
}

// Cuts the table down to k, because the set operations need the same columns from both inputs, and
// A has five columns where B has three.
TABSAO* KeysOf(const UnicodeString& Db, const char16_t* Table) {
  std::unique_ptr<TABSAO> leaf(Leaf(Db, Table));
  TABSSelectList l;
  l.push_back(Col(u"", u"k"));
  leaf->SetResultFields(l, false);
  return leaf.release();
}

// A must stay the left input: for EXCEPT, swapping the two would change the answer.
TABSAO* SetTree(const UnicodeString& Db, TABSUnionType Type) {
  return new TABSAOUnion(KeysOf(Db, u"A"), KeysOf(Db, u"B"), Type, nullptr, nullptr, false, true, nullptr);
}

// Built once, at the first call. The lambdas capture nothing and get the database name as an
// argument, so one list serves every size and storage.
const std::vector<TWorkload>& Workloads() {
  static const std::vector<TWorkload> w = {
      {"join-inner", "SELECT A.id, B.id FROM A JOIN B ON A.k = B.k", false, false,
       [](const UnicodeString& db) { return JoinTree(db, ajtInner); }},
      {"join-left", "SELECT A.id, B.id FROM A LEFT JOIN B ON A.k = B.k", false, false,
       [](const UnicodeString& db) { return JoinTree(db, ajtLeftOuter); }},
      {"group", "SELECT g, COUNT(*), SUM(v) FROM A GROUP BY g", false, false,
       [](const UnicodeString& db) {
         TABSFields by;
         by.Append(u"", u"g");
         // One list serves both the grouping and the result columns, which keeps g, the count and
         // the sum in the order of the SQL text.
         TABSSelectList l;
         l.push_back(Col(u"", u"g"));
         l.push_back(Agg(u"COUNT(*)", u"c"));
         l.push_back(Agg(u"SUM(v)", u"sv"));
         std::unique_ptr<TABSAO> g(new TABSAOGroupBy(Leaf(db, u"A"), &by, l));
         g->SetResultFields(l, false);
         return g.release();
       }},
      {"distinct", "SELECT DISTINCT s FROM A", false, true,
       [](const UnicodeString& db) {
         std::unique_ptr<TABSAO> e(new TABSAOTableExpr(Leaf(db, u"A")));
         TABSSelectList l;
         l.push_back(Col(u"", u"s"));
         // The true asks for distinct rows; the other trees pass false.
         e->SetResultFields(l, true);
         return e.release();
       }},
      {"order-top", "SELECT id, v FROM A ORDER BY v DESC, id DESC LIMIT 10", true, false,
       [](const UnicodeString& db) {
         std::unique_ptr<TABSAO> e(new TABSAOTableExpr(Leaf(db, u"A")));
         TABSSelectList l;
         l.push_back(Col(u"", u"id"));
         l.push_back(Col(u"", u"v"));
         e->SetResultFields(l, false);
         auto top = std::make_unique<TABSAOSQLTopRowCount>(e.release());
         top->SetTopRowCount(1, 10);
         // Both fields are listed again as descending, to match the ORDER BY. The id settles ties
         // in v: without it either side could return equal v values in its own order, and the
         // ordered comparison would fail.
         top->SetIndex(u"v;id", u"v;id", u"");
         return static_cast<TABSAO*>(top.release());
       }},
      {"union", "SELECT k FROM A UNION SELECT k FROM B", false, false,
       [](const UnicodeString& db) { return SetTree(db, autUnion); }},
      {"intersect", "SELECT k FROM A INTERSECT SELECT k FROM B", false, false,
       [](const UnicodeString& db) { return SetTree(db, autIntersect); }},
      {"except", "SELECT k FROM A EXCEPT SELECT k FROM B", false, false,
       [](const UnicodeString& db) { return SetTree(db, autExcept); }},
  };
  return w;
}

void Fill(const UnicodeString& Db, const TData& D) {
  // Tables left from an earlier fill are dropped first, so that creating them starts from nothing.
  for (const char16_t* name : {u"A", u"B"}) {
    TABSTable t;
    t.SetDatabaseName(Db);
    t.SetTableName(name);
    if (t.Exists()) t.DeleteTable();
  }
  TABSTable a;
  a.SetDatabaseName(Db);
  a.SetTableName(u"A");
  // The order of these definitions fixes the field numbers 0 to 4 used below.
  a.AdvFieldDefs()->Add(u"id", aftInteger);
  a.AdvFieldDefs()->Add(u"k", aftInteger);
  a.AdvFieldDefs()->Add(u"g", aftInteger);
  a.AdvFieldDefs()->Add(u"v", aftInteger);
  // Twenty characters are enough: the longest text is an s and up to nine digits.
  a.AdvFieldDefs()->Add(u"s", aftString, 20);
  a.CreateTable();
  a.Open();
  for (const auto& r : D.A) {
    a.Append();
    a.Fields()->Fields(0)->SetAsInteger(r.id);
    a.Fields()->Fields(1)->SetAsInteger(r.k);
    a.Fields()->Fields(2)->SetAsInteger(r.g);
    a.Fields()->Fields(3)->SetAsInteger(r.v);
    a.Fields()->Fields(4)->SetAsString(Utf8ToUnicode(r.s));
    a.Post();
  }
  a.Close();
  TABSTable b;
  b.SetDatabaseName(Db);
  b.SetTableName(u"B");
  b.AdvFieldDefs()->Add(u"id", aftInteger);
  b.AdvFieldDefs()->Add(u"k", aftInteger);
  b.AdvFieldDefs()->Add(u"w", aftInteger);
  b.CreateTable();
  b.Open();
  for (const auto& r : D.B) {
    b.Append();
    b.Fields()->Fields(0)->SetAsInteger(r.id);
    b.Fields()->Fields(1)->SetAsInteger(r.k);
    b.Fields()->Fields(2)->SetAsInteger(r.w);
    b.Post();
  }
  b.Close();
}

// Not inlined, so that a profile can collect it alone (callgrind --toggle-collect).
[[gnu::noinline]] TAnswer RunOurs(const TWorkload& W, const UnicodeString& Db) {
  // The tree owns the result being read, so root has to live until the last row is hashed.
  std::unique_ptr<TABSAO> root(W.Tree(Db));
  root->Execute(true, nullptr, nullptr);
  TABSSQLTable& t = *root->ResultDataset();
  TAnswer a;
  TABSVariant v;
  const int32_t n = t.VisibleFieldCount();
  // Reading every row belongs to the measured work, so a side that delivers its rows lazily gains
  // nothing by it.
  for (t.First(); !t.Eof(); t.Next()) {
    TRowHash h(W.Ordered);
    for (int32_t i = 0; i < n; ++i) {
      t.GetFieldValue(v, i, false);
      // NULL is tested before any conversion; the left join yields it as bid for rows of A without
      // a match.
      if (v.IsNull()) h.Null();
      else if (W.TextColumns) h.Str(UnicodeToUtf8(v.AsWideString()));
      else h.Int(v.AsInt64());
    }
    h.End(a);
  }
  return a;
}

// --- SQLite's side ---

struct TSqlite {
  sqlite3* Db = nullptr;
  // An empty File means a database in memory. A named file must not hold these tables yet, or
  // CREATE TABLE fails; Run removes the old file beforehand.
  explicit TSqlite(const std::string& File) {
    if (sqlite3_open(File.empty() ? ":memory:" : File.c_str(), &Db) != SQLITE_OK)
      throw std::runtime_error("sqlite open");
    Exec("CREATE TABLE A(id INTEGER, k INTEGER, g INTEGER, v INTEGER, s VARCHAR(20))");
    Exec("CREATE TABLE B(id INTEGER, k INTEGER, w INTEGER)");
  }
  ~TSqlite() { sqlite3_close(Db); }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before SQLite's buffer is freed, since the exception outlives that
      // buffer.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  void Fill(const TData& D) {
    // A single transaction covers all the inserts; otherwise each row would be committed by
    // itself, which is very slow on file.
    Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO A VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr);
    for (const auto& r : D.A) {
      sqlite3_bind_int(s, 1, r.id);
      sqlite3_bind_int(s, 2, r.k);
      sqlite3_bind_int(s, 3, r.g);
      sqlite3_bind_int(s, 4, r.v);
      sqlite3_bind_text(s, 5, r.s.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(Db, "INSERT INTO B VALUES (?, ?, ?)", -1, &s, nullptr);
    for (const auto& r : D.B) {
      sqlite3_bind_int(s, 1, r.id);
      sqlite3_bind_int(s, 2, r.k);
      sqlite3_bind_int(s, 3, r.w);
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Exec("COMMIT");
  }
  // Preparing the statement is timed too, as building the tree is on the other side.
  [[gnu::noinline]] TAnswer Run(const TWorkload& W) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db, W.Sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    TAnswer a;
    const int n = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      TRowHash h(W.Ordered);
      for (int i = 0; i < n; ++i) {
        // The type is asked for before the value is fetched, because a converting fetch can leave
        // the reported type undefined.
        if (sqlite3_column_type(s, i) == SQLITE_NULL) h.Null();
        else if (W.TextColumns) h.Str(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
        else h.Int(sqlite3_column_int64(s, i));
      }
      h.End(a);
    }
    // Finalized before rc is checked, so the statement is released on failure too. Any rc but
    // SQLITE_DONE means that the rows were cut short.
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    return a;
  }
};

// Needs Runs of at least 1, which main ensures. F runs every time, so what it stores is the result
// of the last run.
double Best(int Runs, const std::function<void()>& F) {
  double best = 1e30;
  for (int i = 0; i < Runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    F();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Run(int32_t N, bool OnFile, const std::filesystem::path& Dir, int Runs, const std::vector<std::string>& Only) {
  const TData data(N);
  const char* storage = OnFile ? "file" : "memory";
  TABSDatabase db;
  std::string sqliteFile;
  if (OnFile) {
    const std::filesystem::path ours = Dir / ("bench_sql_" + std::to_string(N) + ".zdb");
    std::filesystem::remove(ours);
    db.SetDatabaseName(u"BenchSQL");
    db.SetDatabaseFileName(Utf8ToUnicode(ours.string()));
    db.CreateDatabase();
    sqliteFile = (Dir / ("bench_sql_" + std::to_string(N) + ".sqlite")).string();
    std::filesystem::remove(sqliteFile);
  } else {
    db.SetDatabaseName(u"MEMORY");
  }
  db.Open();
  const UnicodeString name = db.DatabaseName();
  Fill(name, data);
  {
    // The inner block closes SQLite's database before its file is removed below.
    TSqlite lite(sqliteFile);
    lite.Fill(data);
    for (const TWorkload& w : Workloads()) {
      if (!Only.empty() && std::find(Only.begin(), Only.end(), w.Name) == Only.end()) continue;
      TAnswer ours, theirs;
      const double a = Best(Runs, [&] { ours = RunOurs(w, name); });
      const double b = Best(Runs, [&] { theirs = lite.Run(w); });
      // Checked before the times are printed, so no figure appears for a wrong answer. Exiting
      // here leaves the files behind; the next run of this size removes them.
      if (!(ours == theirs)) {
        std::fprintf(stderr, "bench_sql: %s/%d/%s: the results differ (%lld rows against %lld)\n", w.Name, N, storage,
                     static_cast<long long>(ours.Rows), static_cast<long long>(theirs.Rows));
        std::exit(1);
      }
      // A ratio above 1 means SQLite was faster: 0.5 s against 0.25 s prints 2.00.
      std::printf("%s/%d/%s\t%.4f\tsqlite\t%.4f\t%.2f\n", w.Name, N, storage, a, b, a / b);
      std::fflush(stdout);
    }
  }
  for (const char16_t* t : {u"A", u"B"}) {
    TABSTable x;
    x.SetDatabaseName(name);
    x.SetTableName(t);
    x.DeleteTable();
  }
  // Closed before the database file is removed.
  db.Close();
  if (OnFile) {
    std::filesystem::remove(Dir / ("bench_sql_" + std::to_string(N) + ".zdb"));
    std::filesystem::remove(sqliteFile);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> sizes;
  bool memory = true, file = true;
  int runs = 3;
  std::filesystem::path dir;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::printf(
          "bench_sql [SIZES...] [--memory | --file] [--runs=N] [--dir=PATH] [--only=W1,W2]\n"
          "  Query workloads over tables of SIZES rows (default 1000 10000 100000), against SQLite;\n"
          "  one line per workload: workload/rows/storage, our seconds, sqlite, its seconds, ratio.\n"
          "  --only runs the named workloads alone (for a profile of one).\n");
      return 0;
    }
    // Each switch turns the other storage off, so giving both runs nothing.
    if (a == "--memory") file = false;
    else if (a == "--file") memory = false;
    else if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    else if (a.rfind("--only=", 0) == 0)
      for (size_t p = 7; p <= a.size();) {
        // The min turns "no more commas" into the end of the text. For --only=group,union p goes
        // 7, 13, 19 and stops beyond the size, 18.
        const size_t q = std::min(a.find(',', p), a.size());
        only.push_back(a.substr(p, q - p));
        p = q + 1;
      }
    else sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  if (dir.empty()) dir = std::filesystem::temp_directory_path();
  try {
    // Comes before the first database component is used.
    InitLocalEngine();
    for (int32_t n : sizes) {
      if (memory) Run(n, false, dir, runs, only);
      if (file) Run(n, true, dir, runs, only);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sql: %s\n", e.what());
    return 1;
  }
  return 0;
}
