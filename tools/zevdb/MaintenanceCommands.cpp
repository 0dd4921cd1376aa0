// zevdb commands of the database maintenance and table copies through the
// components: repair, compact, change-password, change-settings, truncate
// and copy-table.  Each works on a closed database file and prints what the
// operation logged on stderr; a log that holds problems is a failure (exit
// 1).  --progress prints the engine's wait dialog as lines on stderr
// ("zevdb: Compacting Database...", "progress: N"); --abort-at N presses
// its Abort once the progress reaches N, and --kill-at N kills the process
// there (SIGKILL, for the tests that interrupt an operation).  Passwords
// come from files (--password-file, --new-password-file) or ZEVDB_PASSWORD,
// never from the command line.
#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// Words, options with a value, and flags of one command.
struct TOptions {
  std::vector<std::string> Words;
  std::map<std::string, std::string> Values;
  std::vector<std::string> Flags;

  TOptions(std::vector<std::string> Args, std::initializer_list<const char*> WithValue, size_t Need,
           const char* Usage) {
    for (size_t i = 0; i < Args.size(); ++i) {
      const std::string& a = Args[i];
      if (a.rfind("--", 0) != 0) {
        Words.push_back(a);
        continue;
      }
      bool takes = a == "--password-file" || a == "--abort-at" || a == "--kill-at";
      for (const char* w : WithValue) takes = takes || a == w;
      if (!takes) {
        Flags.push_back(a);
        continue;
      }
      if (i + 1 >= Args.size()) UsageError(a + " needs a value");
      Values[a] = Args[++i];
    }
    if (Words.size() != Need) UsageError(std::string("usage: zevdb ") + Usage);
  }
  bool Has(const char* f) const {
    for (const std::string& x : Flags)
      if (x == f) return true;
    return false;
  }
  std::string Value(const char* k, const std::string& Default = {}) const {
    auto it = Values.find(k);
    return it == Values.end() ? Default : it->second;
  }
  int Number(const char* k, int Default) const {
    const std::string v = Value(k);
    if (v.empty()) return Default;
    try {
      return StrToInt(Utf8ToUnicode(v));
    } catch (const Exception&) {
      UsageError(std::string(k) + " needs a number");
    }
  }
};

// The engine's wait dialog and questions as a command line sees them.
class TMaintenanceUI : public TABSEngineUI {
 public:
  explicit TMaintenanceUI(const TOptions& O)
      : FProgress(O.Has("--progress")), FAbortAt(O.Number("--abort-at", -1)), FKillAt(O.Number("--kill-at", -1)) {
    FPrevious = SetEngineUI(this);
  }
  ~TMaintenanceUI() override { SetEngineUI(FPrevious); }

  bool AskPassword(const UnicodeString&, const UnicodeString&, UnicodeString&) override { return false; }
  bool Confirm(const UnicodeString&) override { return false; }
  void ShowMessage(const UnicodeString& Text, TABSMessageKind) override {
    std::cerr << "zevdb: " << OneLine(Text) << '\n';
  }
  void ShowWait(const UnicodeString& Message) override {
    if (FProgress) std::cerr << "zevdb: " << UnicodeToUtf8(Message) << '\n';
  }
  bool WaitProgress(int PercentDone) override {
    if (FProgress && PercentDone != FLast) std::cerr << "progress: " << PercentDone << '\n';
    FLast = PercentDone;
    if (FKillAt >= 0 && PercentDone >= FKillAt) std::raise(SIGKILL);
    return FAbortAt < 0 || PercentDone < FAbortAt;
  }

 private:
  TABSEngineUI* FPrevious;
  bool FProgress;
  int FAbortAt, FKillAt;
  int FLast = -1;
};

std::unique_ptr<TABSDatabase> OpenClosed(const TOptions& O) {
  InitLocalEngine();
  auto d = std::make_unique<TABSDatabase>();
  d->SetDatabaseName(u"zevdb");
  d->SetDatabaseFileName(Utf8ToUnicode(O.Words[0]));
  d->SetPassword(AnsiToUnicode(PasswordFrom(O.Value("--password-file"))));
  return d;
}

// Prints the log; problems in it fail the command.
int Finish(const UnicodeString& Log, bool Ok) {
  if (!Log.empty()) std::cerr << "zevdb: " << OneLine(Log) << '\n';
  return Ok && Log.empty() ? 0 : 1;
}

UnicodeString NewPassword(const TOptions& O) {
  const std::string file = O.Value("--new-password-file");
  if (file.empty()) UsageError("--new-password-file is needed");
  return AnsiToUnicode(PasswordFrom(file));
}

int Repair(const std::vector<std::string>& Args) {
  TOptions o(Args, {}, 1, "repair DB");
  TMaintenanceUI ui(o);
  return Finish(OpenClosed(o)->RepairDatabase(), true);
}

int Compact(const std::vector<std::string>& Args) {
  TOptions o(Args, {}, 1, "compact DB");
  TMaintenanceUI ui(o);
  OpenClosed(o)->CompactDatabase();
  return 0;
}

int ChangePassword(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--new-password-file"}, 1, "change-password DB --new-password-file F");
  TMaintenanceUI ui(o);
  const UnicodeString pw = NewPassword(o);
  return Finish(OpenClosed(o)->ChangePassword(pw), true);
}

int ChangeSettings(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--new-password-file", "--page-size", "--extent", "--max-connections"}, 1,
             "change-settings DB [--page-size N] [--extent N] [--max-connections N] [--new-password-file F]");
  TMaintenanceUI ui(o);
  auto d = OpenClosed(o);
  d->Open();  // the file's own settings are the defaults
  d->Close();
  const UnicodeString pw = o.Value("--new-password-file").empty() ? d->Password() : NewPassword(o);
  UnicodeString log;
  const bool ok = d->ChangeDatabaseSettings(log, o.Has("--ignore-errors"), pw, d->CryptoAlgorithm(),
                                            o.Number("--page-size", d->PageSize()),
                                            o.Number("--extent", d->PageCountInExtent()),
                                            o.Number("--max-connections", d->MaxConnections()));
  return Finish(log, ok);
}

int Truncate(const std::vector<std::string>& Args) {
  TOptions o(Args, {}, 1, "truncate DB");
  TMaintenanceUI ui(o);
  OpenClosed(o)->TruncateDatabase();
  return 0;
}

int CopyTable(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--dest", "--dest-password-file"}, 3,
             "copy-table DB T NEW [--dest FILE] [--dest-password-file F] [--overwrite] [--no-indexes] "
             "[--ignore-errors]");
  TMaintenanceUI ui(o);
  auto d = OpenClosed(o);
  d->Open();
  TABSTable t;
  t.SetDatabaseName(d->DatabaseName());
  t.SetTableName(Utf8ToUnicode(o.Words[1]));
  UnicodeString log;
  bool go = true;
  const std::string destPw = o.Value("--dest-password-file");
  const bool ok = t.CopyTable(Utf8ToUnicode(o.Words[2]), log, go, Utf8ToUnicode(o.Value("--dest")),
                              destPw.empty() ? UnicodeString() : AnsiToUnicode(PasswordFrom(destPw)),
                              o.Has("--ignore-errors"), o.Has("--overwrite"), !o.Has("--no-indexes"), 0, 100);
  return Finish(log, ok && go);
}

}  // namespace

const std::vector<TZevdbCommand>& MaintenanceCommands() {
  static const std::vector<TZevdbCommand> table = {
      {"repair", "DB [--progress]", "copy every readable table into a new file that replaces DB; the log on stderr",
       Repair},
      {"compact", "DB [--progress]", "rebuild DB without its free space (a new file replaces it)", Compact},
      {"change-password", "DB --new-password-file F", "encipher DB anew under the password in F", ChangePassword},
      {"change-settings", "DB [--page-size N] [--extent N] [--max-connections N] [--new-password-file F]",
       "rebuild DB with new settings", ChangeSettings},
      {"truncate", "DB", "give the free space at the end of DB back", Truncate},
      {"copy-table", "DB T NEW [--dest FILE] [--overwrite] [--no-indexes] [--ignore-errors]",
       "copy a table with its rows and indexes (into DB, or the file --dest)", CopyTable},
  };
  return table;
}

}  // namespace qd4::zevdb
