#include "db/components/tests/ABSSQLDiffRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSSessionList.h"
#include "db/core/ABSException.h"
#include "db/sql/ABSSQLProcessor.h"
#include "db/sql/ABSSQLResultRows.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "platform/rtl/Exceptions.h"

// The leak check of AddressSanitizer, when the program has it: a child
// process ends with _exit, which skips the check at exit.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace qd4::sqldiff {

const char* ModeName(TMode Mode) {
  switch (Mode) {
    case TMode::Memory: return "memory";
    case TMode::File: return "file";
    case TMode::MultiUser: return "multi-user";
  }
  return "?";
}

bool ParseMode(const std::string& Name, TMode& Mode) {
  for (TMode m : {TMode::Memory, TMode::File, TMode::MultiUser})
    if (Name == ModeName(m)) {
      Mode = m;
      return true;
    }
  return false;
}

namespace {

// --- values

std::string Number(double v) {
  if (std::fabs(v) < 1e15 && v == std::floor(v)) return std::to_string(int64_t(v));
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

std::string EngineValue(const TABSVariant& v) {
  if (v.IsNull()) return "NULL";
  if (v.DataType() == bftLogical) return v.AsBoolean() ? "1" : "0";
  if (v.IsNumericDataType()) {
    if (v.DataType() == bftSingle || v.DataType() == bftDouble || v.DataType() == bftExtended ||
        v.DataType() == bftCurrency)
      return Number(v.AsDouble());
    return std::to_string(v.AsInt64());
  }
  const std::string s = UnicodeToUtf8(v.AsWideString());
  return "'" + s + "'";
}

std::string LiteValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return Number(sqlite3_column_double(st, i));
    default: return "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + "'";
  }
}

struct TResult {
  bool Ok = true;
  int Code = 0;  // the engine's native code; -1 another error
  std::string Message;
  std::vector<TValues> Rows;
  int64_t Affected = 0;
};

std::string RowText(const TValues& r) {
  std::string s;
  for (size_t i = 0; i < r.size(); ++i) s += (i ? " | " : "") + r[i];
  return s;
}

std::string RowsText(const std::vector<TValues>& rows) {
  std::string s;
  const size_t n = std::min<size_t>(rows.size(), 25);
  for (size_t i = 0; i < n; ++i) s += "      " + RowText(rows[i]) + "\n";
  if (rows.size() > n) s += "      ... " + std::to_string(rows.size()) + " rows\n";
  if (rows.empty()) s += "      (no rows)\n";
  return s;
}

// How the engine failed, for telling one failure from another: the code and
// the message without its position and code.
std::string EngineFailure(const TResult& r) {
  std::string m = r.Message;
  for (const char* cut : {" at line ", " - Native error"}) {
    const size_t at = m.find(cut);
    if (at != std::string::npos) m.erase(at);
  }
  // An unnamed column's name is made anew by each run: "Expr{...}".
  for (size_t at = 0; (at = m.find('{', at)) != std::string::npos; ++at) {
    const size_t end = m.find('}', at);
    if (end == std::string::npos) break;
    m.erase(at + 1, end - at - 1);
  }
  return "engine-error " + std::to_string(r.Code) + " " + m;
}

std::string ResultText(const TResult& r) {
  if (!r.Ok) return "error " + std::to_string(r.Code) + ": " + r.Message + "\n";
  return RowsText(r.Rows);
}

// --- SQLite

void RoundHalfEven(sqlite3_context* c, int n, sqlite3_value** v) {
  if (n != 1 || sqlite3_value_type(v[0]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  sqlite3_result_int64(c, int64_t(std::nearbyint(sqlite3_value_double(v[0]))));
}

class TLite {
 public:
  TLite() {
    sqlite3_open(":memory:", &FDb);
    sqlite3_exec(FDb, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_create_function(FDb, "ROUND_HALF_EVEN", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, RoundHalfEven,
                            nullptr, nullptr);
  }
  ~TLite() { sqlite3_close(FDb); }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  TResult Run(const std::string& Sql) {
    TResult r;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      r.Ok = false;
      r.Message = sqlite3_errmsg(FDb);
      return r;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      TValues row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) row.push_back(LiteValue(st, i));
      r.Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      r.Ok = false;
      r.Message = sqlite3_errmsg(FDb);
    }
    sqlite3_finalize(st);
    r.Affected = sqlite3_changes(FDb);
    return r;
  }

 private:
  sqlite3* FDb = nullptr;
};

// --- the engine

// How a round's statement processors read and keep their results; drawn
// from the round's seed, so a replay reads them alike.
struct TProcessorOptions {
  bool Transient = false, Streamed = false, Keep = false, ReadRecords = true, ReadKeyViews = true;

  static TProcessorOptions For(uint64_t RoundSeed, TMode Mode) {
    TRng r(RoundSeed ^ 0x5DEECE66Dull);
    TProcessorOptions o;
    const int k = r.Below(3);
    o.Transient = k >= 1;
    o.Streamed = k == 2;
    o.Keep = Mode != TMode::MultiUser && r.Chance(35);
    o.ReadRecords = r.Chance(70);
    o.ReadKeyViews = r.Chance(70);
    return o;
  }
  std::string Text() const {
    std::string s = Transient ? (Streamed ? "streamed results" : "transient results") : "result copies";
    if (Keep) s += ", kept statements";
    if (!ReadRecords) s += ", results read by field";
    if (!ReadKeyViews) s += ", key views stepped";
    return s;
  }
};

// The databases of one process: MEMORY, a database file, or a multi-user
// file opened by two sessions.
class TEngine {
 public:
  TEngine(TMode Mode, const std::string& File) : FMode(Mode) {
    InitLocalEngine();
    if (Mode == TMode::Memory) {
      FNames[0] = FNames[1] = u"MEMORY";
      return;
    }
    const UnicodeString file = Utf8ToUnicode(File);
    if (Mode == TMode::File) {
      FDb[0] = std::make_unique<TABSDatabase>();
      FDb[0]->SetDatabaseName(u"SQLDiffDB");
      FDb[0]->SetDatabaseFileName(file);
      FDb[0]->CreateDatabase();
      FDb[0]->Open();
      FNames[0] = FNames[1] = u"SQLDiffDB";
      return;
    }
    {
      TABSDatabase maker;
      maker.SetDatabaseName(u"SQLDiffMaker");
      maker.SetDatabaseFileName(file);
      maker.SetMultiUser(true);
      maker.CreateDatabase();
    }
    for (int i = 0; i < 2; ++i) {
      FSession[i] = std::make_unique<TABSSession>();
      FSession[i]->SetSessionName(i ? u"SQLDiffB" : u"SQLDiffA");
      FDb[i] = std::make_unique<TABSDatabase>(FSession[i].get());
      FNames[i] = i ? u"SQLDiffDbB" : u"SQLDiffDbA";
      FDb[i]->SetDatabaseName(FNames[i]);
      FDb[i]->SetDatabaseFileName(file);
      FDb[i]->SetMultiUser(true);
      FDb[i]->Open();
    }
  }
  ~TEngine() {
    FProc[0].reset();
    FProc[1].reset();
    FDb[1].reset();
    FDb[0].reset();
  }

  void Begin(const TProcessorOptions& o) {
    SQLResultRowsReadRecords() = o.ReadRecords;
    SQLResultRowsReadKeyViews() = o.ReadKeyViews;
    FOptions = o;
    for (int i = 0; i < 2; ++i) NewProcessor(i);
  }

  // Closes what the connection's processor holds open (a live result reads
  // its tables until it is closed), as a user closes a query.
  void CloseResults(int Connection) {
    if (FMode == TMode::MultiUser) NewProcessor(Connection);
  }

  // Drops the round's tables (what is left of them).
  void End(const std::vector<std::string>& Tables) {
    FProc[1].reset();
    FProc[0].reset();
    TABSSQLProcessor p;
    p.ZEVQuery.DatabaseName = FNames[0];
    if (FSession[0]) p.ZEVQuery.SessionName = FSession[0]->SessionName();
    for (const std::string& t : Tables) {
      try {
        p.PrepareStatement(Utf8ToUnicode("DROP TABLE " + t));
        p.ExecuteQuery();
      } catch (const Exception&) {
      }
    }
  }

  // A table's rows read back as a user reads them with a query of its own,
  // closed when read: the connection's open results stay as they were,
  // and the read leaves nothing open.
  TResult ReadBack(const std::string& Sql, int Connection) {
    const int c = FMode == TMode::MultiUser ? Connection : 0;
    TABSSQLProcessor p;
    p.ZEVQuery.DatabaseName = FNames[c];
    if (FSession[c]) p.ZEVQuery.SessionName = FSession[c]->SessionName();
    return Run(p, Sql, true);
  }

  TResult Run(const std::string& Sql, bool Rows, int Connection) {
    return Run(*FProc[FMode == TMode::MultiUser ? Connection : 0], Sql, Rows);
  }

 private:
  void NewProcessor(int i) {
    FProc[i] = std::make_unique<TABSSQLProcessor>();
    FProc[i]->ZEVQuery.DatabaseName = FNames[i];
    if (FSession[i]) FProc[i]->ZEVQuery.SessionName = FSession[i]->SessionName();
    FProc[i]->SetTransientResults(FOptions.Transient);
    FProc[i]->SetStreamedResults(FOptions.Streamed);
    if (FOptions.Keep) FProc[i]->SetKeepStatements(true);
  }

  static TResult Run(TABSSQLProcessor& p, const std::string& Sql, bool Rows) {
    TResult r;
    try {
      p.PrepareStatement(Utf8ToUnicode(Sql));
      if (!Rows) {
        p.ExecuteQuery();
        r.Affected = p.RowsAffected();
        return r;
      }
      p.OpenQuery();
      std::unique_ptr<TABSSQLResultRows> rows;
      if (TABSAO* root = p.StreamedRoot()) rows = std::make_unique<TABSSQLResultRows>(*root);
      else if (TABSSQLTable* t = p.ResultDataset()) rows = std::make_unique<TABSSQLResultRows>(*t);
      if (!rows) return r;
      TABSVariant v;
      for (rows->First(); !rows->Eof(); rows->Next()) {
        TValues row;
        for (int32_t i = 0; i < rows->ColumnCount(); ++i) {
          rows->GetValue(v, i);
          row.push_back(EngineValue(v));
        }
        r.Rows.push_back(std::move(row));
      }
    } catch (const EABSException& e) {
      r.Ok = false;
      r.Code = e.NativeError();
      r.Message = UnicodeToUtf8(e.Message());
    } catch (const Exception& e) {
      r.Ok = false;
      r.Code = -1;
      r.Message = UnicodeToUtf8(e.Message());
    } catch (const std::exception& e) {
      r.Ok = false;
      r.Code = -2;
      r.Message = e.what();
    }
    return r;
  }

  TMode FMode;
  TProcessorOptions FOptions;
  std::unique_ptr<TABSSession> FSession[2];
  std::unique_ptr<TABSDatabase> FDb[2];
  std::unique_ptr<TABSSQLProcessor> FProc[2];
  UnicodeString FNames[2];
};

// --- comparison

std::vector<TValues> Sorted(std::vector<TValues> r) {
  std::sort(r.begin(), r.end());
  return r;
}

// Whether every row of Part is a row of Whole (as multisets).
bool SubMultiset(std::vector<TValues> Part, std::vector<TValues> Whole) {
  std::sort(Part.begin(), Part.end());
  std::sort(Whole.begin(), Whole.end());
  return std::includes(Whole.begin(), Whole.end(), Part.begin(), Part.end());
}

TValues Key(const TValues& Row, const std::vector<int>& Cols) {
  TValues k;
  for (int c : Cols) k.push_back(size_t(c - 1) < Row.size() ? Row[size_t(c - 1)] : "?");
  return k;
}

}  // namespace

std::string CompareResults(const std::vector<TValues>& Engine, const std::vector<TValues>& Lite,
                           const std::vector<int>& Ordered, int Offset, int Count) {
  for (const TValues& r : Engine)
    if (!Lite.empty() && r.size() != Lite[0].size())
      return "the rows have " + std::to_string(r.size()) + " columns, SQLite's " + std::to_string(Lite[0].size());
  // The window SQLite's rows give.
  std::vector<TValues> window;
  if (Count < 0) {
    window = Lite;
  } else {
    for (int i = Offset; i < Offset + Count && size_t(i) < Lite.size(); ++i) window.push_back(Lite[size_t(i)]);
  }
  if (Engine.size() != window.size())
    return std::to_string(Engine.size()) + " rows where SQLite gives " + std::to_string(window.size());
  if (Ordered.empty()) {
    if (Count < 0) return Sorted(Engine) == Sorted(window) ? "" : "other rows";
    return SubMultiset(Engine, Lite) ? "" : "rows that SQLite's result does not hold";
  }
  // In order: the same sort keys row by row; the rows of one key as a
  // multiset, or, where a TOP window cuts a run of equal keys, a part of
  // SQLite's whole run.
  for (size_t i = 0; i < Engine.size(); ++i)
    if (Key(Engine[i], Ordered) != Key(window[i], Ordered)) return "another order from row " + std::to_string(i + 1);
  for (size_t i = 0; i < Engine.size();) {
    const TValues k = Key(Engine[i], Ordered);
    size_t j = i;
    while (j < Engine.size() && Key(Engine[j], Ordered) == k) ++j;
    std::vector<TValues> mine(Engine.begin() + long(i), Engine.begin() + long(j));
    std::vector<TValues> full;
    for (const TValues& r : Lite)
      if (Key(r, Ordered) == k) full.push_back(r);
    const bool ok = full.size() == mine.size() ? Sorted(mine) == Sorted(full) : SubMultiset(mine, full);
    if (!ok) return "other rows of equal sort keys from row " + std::to_string(i + 1);
    i = j;
  }
  return "";
}

namespace {

// --- a round

struct TOutcome {
  int64_t Cases = 0, BothFailed = 0;
  int Failed = -1;  // the statement that went wrong first
  std::string Signature;
  std::string Detail;
};

struct TRoundRunner {
  TEngine& E;
  const TRunOptions& O;
  int ProgressFd = -1;

  std::string Lite(const TStatement& s, bool WithLimit) {
    const std::string t = LiteSQL(s, WithLimit);
    return O.LiteFilter ? O.LiteFilter(t) : t;
  }

  void Progress(int No) {
    if (ProgressFd < 0) return;
    const std::string line = "s " + std::to_string(No) + "\n";
    if (write(ProgressFd, line.data(), line.size()) < 0) return;
  }

  // Compares one statement; an empty signature when the two agree.
  std::string Statement(const TStatement& s, TLite& lite, std::string& detail, TOutcome& out) {
    const std::string engineText = EngineSQL(s);
    if (s.Kind == TStatement::Ddl) {
      // A table's indexes change only while no other session has it open
      // (error 20228 otherwise, as a user meets it): the other connection's
      // last result, still open, is closed first.  SQLite's one connection
      // has nothing to wait for.
      E.CloseResults(1 - s.Connection);
      const TResult a = E.Run(engineText, false, s.Connection);
      const TResult b = lite.Run(Lite(s, true));
      if (a.Ok == b.Ok) return "";
      detail = "    engine: " + ResultText(a) + "    SQLite: " + (b.Ok ? "ran\n" : b.Message + "\n");
      return a.Ok ? "sqlite-error " + b.Message : EngineFailure(a);
    }
    if (s.Counts()) ++out.Cases;
    if (s.Kind == TStatement::Query) {
      const TQuery& q = *s.Q;
      const bool top = q.SetOp == TQuery::None && q.Top >= 0;
      const TResult a = E.Run(engineText, true, s.Connection);
      const TResult b = lite.Run(Lite(s, !top));
      if (!a.Ok || !b.Ok) {
        if (!a.Ok && !b.Ok) {
          ++out.BothFailed;
          return "";
        }
        detail = "    engine: " + ResultText(a) + "    SQLite: " + (b.Ok ? "\n" + RowsText(b.Rows) : b.Message + "\n");
        return a.Ok ? "sqlite-error " + b.Message : EngineFailure(a);
      }
      std::vector<int> ordered;
      for (const TOrder& o : q.OrderBy) ordered.push_back(o.Pos);
      const int offset = top && q.First > 1 ? q.First - 1 : 0;
      const std::string why = CompareResults(a.Rows, b.Rows, ordered, offset, top ? q.Top : -1);
      if (why.empty()) return "";
      detail = "    " + why + "\n    engine:\n" + RowsText(a.Rows) + "    SQLite" +
               (top ? " (the whole ordered result)" : "") + ":\n" + RowsText(b.Rows);
      return "rows";
    }
    // A change: the same failure or the same count, then the same rows.
    const TResult a = E.Run(engineText, false, s.Connection);
    const TResult b = lite.Run(Lite(s, true));
    if (a.Ok != b.Ok) {
      detail = "    engine: " + (a.Ok ? std::string("ran\n") : ResultText(a)) +
               "    SQLite: " + (b.Ok ? "ran\n" : b.Message + "\n");
      return a.Ok ? "sqlite-error " + b.Message : EngineFailure(a);
    }
    if (!a.Ok) ++out.BothFailed;
    if (a.Ok && a.Affected != b.Affected) {
      detail = "    engine counts " + std::to_string(a.Affected) + " rows, SQLite " + std::to_string(b.Affected) + "\n";
      return "affected";
    }
    if (s.Setup) return "";
    // Read back through the other connection of a shared file.
    const std::string all = "SELECT * FROM " + s.Table;
    const TResult ca = E.ReadBack(all, 1 - s.Connection);
    const TResult cb = lite.Run(all);
    if (!ca.Ok && !cb.Ok) return "";  // no such table on either side
    if (!ca.Ok || !cb.Ok || Sorted(ca.Rows) != Sorted(cb.Rows)) {
      detail = "    the table's rows afterwards:\n    engine:\n" +
               (ca.Ok ? RowsText(Sorted(ca.Rows)) : ResultText(ca)) + "    SQLite:\n" +
               (cb.Ok ? RowsText(Sorted(cb.Rows)) : cb.Message + "\n");
      return "content";
    }
    return "";
  }

  TOutcome Round(const std::vector<TStatement>& Statements, const std::vector<std::string>& Tables,
                 const TProcessorOptions& Po) {
    TOutcome out;
    TLite lite;
    E.Begin(Po);
    for (size_t i = 0; i < Statements.size(); ++i) {
      Progress(int(i));
      std::string detail;
      const std::string sig = Statement(Statements[i], lite, detail, out);
      if (!sig.empty()) {
        out.Failed = int(i);
        out.Signature = sig;
        out.Detail = detail;
        break;
      }
    }
    E.End(Tables);
    return out;
  }
};

// --- child processes

struct TChild {
  bool Finished = false;  // wrote its last line and ended with status 0
  bool Hung = false;
  int Signal = 0;
  int ExitCode = 0;
  std::vector<std::string> Lines;
};

void WriteLine(int Fd, const std::string& Line) {
  std::string l = Line + "\n";
  const char* p = l.data();
  size_t n = l.size();
  while (n) {
    const ssize_t w = write(Fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Runs Body in a child process that writes lines to the descriptor it is
// given; "end" as its last line marks a finished child.  A child that
// writes nothing for TimeoutSeconds is killed.
TChild RunChild(const std::function<void(int)>& Body, int TimeoutSeconds, bool Quiet) {
  int fds[2];
  TChild c;
  if (pipe(fds) != 0) {
    c.ExitCode = -1;
    return c;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (Quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    Body(fds[1]);
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check()) WriteLine(fds[1], "leak");
    WriteLine(fds[1], "end");
    _exit(0);
  }
  close(fds[1]);
  std::string buf;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, 1000);
    if (r > 0) {
      char b[4096];
      const ssize_t n = read(fds[0], b, sizeof b);
      if (n <= 0) break;
      buf.append(b, size_t(n));
      last = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - last > std::chrono::seconds(TimeoutSeconds)) {
      kill(pid, SIGKILL);
      c.Hung = true;
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream in(buf);
  for (std::string l; std::getline(in, l);) c.Lines.push_back(l);
  if (WIFSIGNALED(status)) c.Signal = WTERMSIG(status);
  if (WIFEXITED(status)) c.ExitCode = WEXITSTATUS(status);
  c.Finished = !c.Hung && c.Signal == 0 && c.ExitCode == 0 && !c.Lines.empty() && c.Lines.back() == "end";
  return c;
}

std::string EndSignature(const TChild& c) {
  if (c.Hung) return "hang";
  if (c.Signal) return std::string("crash ") + strsignal(c.Signal);
  return "exit " + std::to_string(c.ExitCode);
}

int Counter = 0;

std::string NewFile(const TRunOptions& o) {
  return o.Dir + "/diff-" + std::to_string(getpid()) + "-" + std::to_string(++Counter) + ".zdb";
}

// One statement sequence replayed on a fresh database in a child process:
// the first statement that goes wrong and how.
struct TReplay {
  int Failed = -1;
  std::string Signature, Detail;
};

TReplay Replay(const TRunOptions& o, const std::vector<TStatement>& s, const std::vector<std::string>& tables,
               const TProcessorOptions& po, bool Quiet) {
  const TChild c = RunChild(
      [&](int fd) {
        TEngine e(o.Mode, NewFile(o));
        TRoundRunner rr{e, o, fd};
        const TOutcome out = rr.Round(s, tables, po);
        if (out.Failed >= 0) {
          WriteLine(fd, "f " + std::to_string(out.Failed) + " " + out.Signature);
          std::istringstream d(out.Detail);
          for (std::string l; std::getline(d, l);) WriteLine(fd, "x " + l);
        }
      },
      60, Quiet);
  TReplay r;
  int progress = -1;
  for (const std::string& l : c.Lines) {
    if (l.rfind("s ", 0) == 0) progress = std::stoi(l.substr(2));
    if (l.rfind("f ", 0) == 0) {
      const size_t sp = l.find(' ', 2);
      r.Failed = std::stoi(l.substr(2, sp - 2));
      r.Signature = l.substr(sp + 1);
    }
    if (l.rfind("x ", 0) == 0) r.Detail += l.substr(2) + "\n";
  }
  if (!c.Finished && r.Failed < 0) {
    r.Failed = progress;
    r.Signature = EndSignature(c);
  }
  return r;
}

// The shortest sequence ending in the statement that goes wrong, with the
// same signature, that removing statements and simplifying the last one
// reach.
std::vector<TStatement> Shrink(const TRunOptions& o, std::vector<TStatement> s, const std::string& sig,
                               const std::vector<std::string>& tables, const TProcessorOptions& po) {
  int budget = 2500;
  auto holds = [&](const std::vector<TStatement>& c) {
    if (--budget < 0) return false;
    const TReplay r = Replay(o, c, tables, po, true);
    return r.Failed == int(c.size()) - 1 && r.Signature == sig;
  };
  auto dropStatements = [&] {
    for (size_t chunk = std::max<size_t>(1, s.size() / 2);; chunk /= 2) {
      for (size_t at = 0; at + chunk < s.size();) {
        std::vector<TStatement> c(s.begin(), s.begin() + long(at));
        c.insert(c.end(), s.begin() + long(at + chunk), s.end());
        if (holds(c)) s = c;
        else at += chunk;
      }
      if (chunk == 1) break;
    }
  };
  dropStatements();
  for (bool progress = true; progress;) {
    progress = false;
    for (int n = 0;;) {
      TStatement c = Clone(s.back());
      if (!Simplify(c, n)) break;
      if (!WithinDialect(c)) {
        ++n;
        continue;
      }
      std::vector<TStatement> cand = s;
      cand.back() = c;
      if (holds(cand)) {
        s = cand;
        progress = true;
      } else {
        ++n;
      }
    }
  }
  dropStatements();
  return s;
}

std::string Report(const TRunOptions& o, int round, const std::vector<TStatement>& s, const TReplay& r,
                   const TProcessorOptions& po) {
  std::string t = "SQL differential mismatch (" + r.Signature + ") in round " + std::to_string(round) + " of seed " +
                  std::to_string(o.Seed) + ", " + ModeName(o.Mode) + " database, " + po.Text() + ".\n" +
                  "  replay: QD4_SQLDIFF_SEED=" + std::to_string(o.Seed) +
                  " QD4_SQLDIFF_ROUND=" + std::to_string(round) + " QD4_SQLDIFF_MODE=" + ModeName(o.Mode) +
                  " build/tests/qd4_dbcomponents_tests --gtest_filter=SQLDifferential.Replay\n"
                  "  the smallest statement sequence that shows it:\n";
  for (const TStatement& x : s)
    t += "    " + EngineSQL(x) + (o.Mode == TMode::MultiUser ? (x.Connection ? "  -- B" : "  -- A") : "") + ";\n";
  t += "  the last statement as SQLite reads it:\n    " + LiteSQL(s.back()) + ";\n" + r.Detail;
  return t;
}

}  // namespace

TRunReport RunDifferential(const TRunOptions& Options) {
  TRunReport rep;
  const TRoundOptions ro{Options.Statements, Options.Mode == TMode::MultiUser};
  auto failure = [&](int round, const std::string& sig) {
    const uint64_t seed = RoundSeed(Options.Seed, round);
    const TRound r = GenerateRound(seed, ro);
    const TProcessorOptions po = TProcessorOptions::For(seed, Options.Mode);
    TReplay first = Replay(Options, r.Statements, r.Tables, po, true);
    if (first.Failed < 0) {
      rep.Failures.push_back("SQL differential mismatch (" + sig + ") in round " + std::to_string(round) + " of seed " +
                             std::to_string(Options.Seed) + ", " + ModeName(Options.Mode) +
                             " database, that a replay of the round alone does not show.\n");
      return;
    }
    std::vector<TStatement> s(r.Statements.begin(), r.Statements.begin() + first.Failed + 1);
    s = Shrink(Options, s, first.Signature, r.Tables, po);
    const TReplay last = Replay(Options, s, r.Tables, po, false);
    rep.Failures.push_back(Report(Options, round, s, last.Failed >= 0 ? last : first, po));
  };
  int next = Options.FirstRound;
  const int end = Options.FirstRound + Options.Rounds;
  while (next < end && int(rep.Failures.size()) < Options.MaxFailures) {
    int current = next;
    int mismatch = -1;
    std::string sig;
    const TChild c = RunChild(
        [&](int fd) {
          TEngine e(Options.Mode, NewFile(Options));
          for (int r = next; r < end; ++r) {
            WriteLine(fd, "r " + std::to_string(r));
            const uint64_t seed = RoundSeed(Options.Seed, r);
            const TRound round = GenerateRound(seed, ro);
            TRoundRunner rr{e, Options};
            const TOutcome out = rr.Round(round.Statements, round.Tables, TProcessorOptions::For(seed, Options.Mode));
            WriteLine(fd, "c " + std::to_string(out.Cases) + " " + std::to_string(out.BothFailed));
            if (out.Failed >= 0) {
              WriteLine(fd, "m " + std::to_string(r) + " " + out.Signature);
              return;
            }
          }
        },
        120, false);
    for (const std::string& l : c.Lines) {
      if (l.rfind("r ", 0) == 0) current = std::stoi(l.substr(2));
      if (l.rfind("c ", 0) == 0) {
        long long cases = 0, both = 0;
        std::sscanf(l.c_str(), "c %lld %lld", &cases, &both);
        rep.Cases += cases;
        rep.BothFailed += both;
        ++rep.Rounds;
      }
      if (l.rfind("m ", 0) == 0) {
        const size_t sp = l.find(' ', 2);
        mismatch = std::stoi(l.substr(2, sp - 2));
        sig = l.substr(sp + 1);
      }
      if (l == "leak")
        rep.Failures.push_back("the rounds from " + std::to_string(next) + " of seed " + std::to_string(Options.Seed) +
                               " leave memory unreleased (see the leak report above).\n");
    }
    if (c.Finished && mismatch < 0) break;
    if (mismatch >= 0) {
      failure(mismatch, sig);
      next = mismatch + 1;
    } else {
      failure(current, EndSignature(c));
      next = current + 1;
    }
  }
  return rep;
}

}  // namespace qd4::sqldiff
