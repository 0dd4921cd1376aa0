// zevdb commands of the database maintenance and table copies through the
// components: repair, compact, change-password, change-settings, truncate,
// copy-table, batch-move and restructure.  Each works on a closed database file and prints what the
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

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// Words, options with a value, and flags of one command.
struct TOptions {
  // In the order given: Words[0] is the database file in every command, and table names follow
  // where a command takes them.
  std::vector<std::string> Words;
  // Keyed by the option with its dashes. An option given twice keeps the last value.
  std::map<std::string, std::string> Values;
  std::vector<std::string> Flags;

  // WithValue lists the options of this command that take a value, and Need is the exact number of
  // plain words. Options and words may be mixed, because the words are counted only at the end.
  TOptions(std::vector<std::string> Args, std::initializer_list<const char*> WithValue, size_t Need,
           const char* Usage) {
    for (size_t i = 0; i < Args.size(); ++i) {
      const std::string& a = Args[i];
      // Searching back from position 0 can match only there, so this tests for a leading "--". A
      // word with a single dash counts as a plain word.
      if (a.rfind("--", 0) != 0) {
        Words.push_back(a);
        continue;
      }
      // These three take a value in every command, so the commands do not list them.
      bool takes = a == "--password-file" || a == "--abort-at" || a == "--kill-at";
      for (const char* w : WithValue) takes = takes || a == w;
      if (!takes) {
        Flags.push_back(a);
        continue;
      }
      if (i + 1 >= Args.size()) UsageError(a + " needs a value");
      // The next word is taken whatever it looks like, so a value may itself begin with "--".
      Values[a] = Args[++i];
    }
    if (Words.size() != Need) UsageError(std::string("usage: zevdb ") + Usage);
  }
  bool Has(const char* f) const {
    for (const std::string& x : Flags)
      if (x == f) return true;
    return false;
  }
  // With the default left empty, an option that is absent and one with an empty value look the
  // same; the callers read both as not given.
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
      // Relied on not to return, since the function has no value to give after it.
      UsageError(std::string(k) + " needs a number");
    }
  }
};

// The engine's wait dialog and questions as a command line sees them.
class TMaintenanceUI : public TABSEngineUI {
 public:
  explicit TMaintenanceUI(const TOptions& O)
      : FProgress(O.Has("--progress")), FAbortAt(O.Number("--abort-at", -1)), FKillAt(O.Number("--kill-at", -1)) {
    // Takes the place of the current engine UI until the destructor puts the old one back. The
    // commands therefore declare it before the database, so that it is destroyed after it and is
    // still installed while the database closes.
    FPrevious = SetEngineUI(this);
  }
  ~TMaintenanceUI() override { SetEngineUI(FPrevious); }

  // Nobody is there to answer, so no password is supplied and every confirmation is declined,
  // without waiting for input.
  bool AskPassword(const UnicodeString&, const UnicodeString&, UnicodeString&) override { return false; }
  bool Confirm(const UnicodeString&) override { return false; }
  // Shown even without --progress, unlike the wait texts.
  void ShowMessage(const UnicodeString& Text, TABSMessageKind) override {
    std::cerr << "zevdb: " << OneLine(Text) << '\n';
  }
  void ShowWait(const UnicodeString& Message) override {
    if (FProgress) std::cerr << "zevdb: " << UnicodeToUtf8(Message) << '\n';
  }
  // Answers whether the operation may go on. With --abort-at 50 a report of 49 answers true and 50
  // answers false; a later report of 0 answers false as well, because FAborted is never reset.
  bool WaitProgress(int PercentDone) override {
    // Comes before the kill and the abort, so the percentage that triggers them is still printed.
    // Repeats of the same number are left out.
    if (FProgress && PercentDone != FLast) std::cerr << "progress: " << PercentDone << '\n';
    FLast = PercentDone;
    // SIGKILL cannot be caught, so no destructor runs and the files stay as the operation left
    // them at this point. The default of -1 switches the test off.
    if (FKillAt >= 0 && PercentDone >= FKillAt) std::raise(SIGKILL);
    if (FAbortAt >= 0 && PercentDone >= FAbortAt) FAborted = true;
    return !FAborted;
  }
  bool Aborted() const { return FAborted; }

 private:
  TABSEngineUI* FPrevious;
  bool FProgress;
  int FAbortAt, FKillAt;
  int FLast = -1;
  bool FAborted = false;
};

// Gives a database object that is set up but not yet open; commands that need it open call Open
// themselves. The caller owns it, and where it is used as a temporary it lives until the end of
// the full expression.
std::unique_ptr<TABSDatabase> OpenClosed(const TOptions& O) {
  InitLocalEngine();
  auto d = std::make_unique<TABSDatabase>();
  // The name by which the table objects below are tied to this database, through DatabaseName().
  d->SetDatabaseName(u"zevdb");
  d->SetDatabaseFileName(Utf8ToUnicode(O.Words[0]));
  d->SetPassword(AnsiToUnicode(PasswordFrom(O.Value("--password-file"))));
  return d;
}

// Prints the log; problems in it fail the command.
int Finish(const UnicodeString& Log, bool Ok) {
  PrintLog(Log);
  // Success needs both: an operation that reports Ok but leaves a line in the log still exits with
  // 1.
  return Ok && Log.empty() ? 0 : 1;
}

UnicodeString NewPassword(const TOptions& O) {
  const std::string file = O.Value("--new-password-file");
  // The option is required here, because PasswordFrom with an empty name is how the current
  // password is read when no file is given for it.
  if (file.empty()) UsageError("--new-password-file is needed");
  return AnsiToUnicode(PasswordFrom(file));
}

int Repair(const std::vector<std::string>& Args) {
  TOptions o(Args, {}, 1, "repair DB");
  TMaintenanceUI ui(o);
  // RepairDatabase hands back only its log, so Ok is fixed at true and the log alone decides the
  // exit code.
  return Finish(OpenClosed(o)->RepairDatabase(), true);
}

int Compact(const std::vector<std::string>& Args) {
  TOptions o(Args, {}, 1, "compact DB");
  TMaintenanceUI ui(o);
  // No log comes back here, so a failure reaches the caller only as an exception.
  OpenClosed(o)->CompactDatabase();
  return 0;
}

int ChangePassword(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--new-password-file"}, 1, "change-password DB --new-password-file F");
  TMaintenanceUI ui(o);
  // Read before the database object is made, so a missing option ends the command before the file
  // is touched.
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
  // Without the option the current password is kept; NewPassword would refuse the missing file
  // name.
  const UnicodeString pw = o.Value("--new-password-file").empty() ? d->Password() : NewPassword(o);
  UnicodeString log;
  // Settings that were not given are passed as the file has them: with --page-size alone, the
  // extent and the connection count stay as they were.
  const bool ok = d->ChangeDatabaseSettings(
      log, o.Has("--ignore-errors"), pw, d->CryptoAlgorithm(), o.Number("--page-size", d->PageSize()),
      o.Number("--extent", d->PageCountInExtent()), o.Number("--max-connections", d->MaxConnections()));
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
  // Handed to the copy as its continue flag; if it comes back false the command fails even when
  // the copy reports success.
  bool go = true;
  // An empty name must not reach PasswordFrom, which could then supply the password meant for the
  // source; the destination gets an empty password instead.
  const std::string destPw = o.Value("--dest-password-file");
  const bool ok = t.CopyTable(Utf8ToUnicode(o.Words[2]), log, go, Utf8ToUnicode(o.Value("--dest")),
                              destPw.empty() ? UnicodeString() : AnsiToUnicode(PasswordFrom(destPw)),
                              o.Has("--ignore-errors"), o.Has("--overwrite"), !o.Has("--no-indexes"), 0, 100);
  return Finish(log, ok && go);
}

// "a,b" gives two parts and "a," gives "a" and an empty one. An empty list gives no parts at all,
// so the loops over options that were not given do nothing.
std::vector<std::string> SplitList(const std::string& List, char Separator = ',') {
  std::vector<std::string> r;
  size_t from = 0;
  while (!List.empty()) {
    const size_t at = List.find(Separator, from);
    r.push_back(List.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return r;
}

// "NAME:TYPE" or "NAME:TYPE(SIZE)" into a column definition.
void ParseColumn(const std::string& Text, UnicodeString& Name, TABSAdvancedFieldType& Type, int32_t& Size) {
  const size_t colon = Text.find(':');
  if (colon == std::string::npos || colon == 0) UsageError("column \"" + Text + "\" is not NAME:TYPE");
  Name = Utf8ToUnicode(Text.substr(0, colon));
  std::string type = Text.substr(colon + 1);
  // Stays 0 for a type written without a size.
  Size = 0;
  if (const size_t p = type.find('('); p != std::string::npos) {
    // With the closing bracket last there are at least two characters from p on, so the length
    // below cannot go under zero. For "VARCHAR(20)" the size is 11 and p is 7, which leaves 11 - 7
    // - 2 = 2 characters, "20". Empty brackets give an empty text, which is no number.
    if (type.back() != ')') UsageError("column \"" + Text + "\": the size is not TYPE(SIZE)");
    try {
      Size = StrToInt(Utf8ToUnicode(type.substr(p + 1, type.size() - p - 2)));
    } catch (const Exception&) {
      UsageError("column \"" + Text + "\": the size is no number");
    }
    type = type.substr(0, p);
  }
  Type = SQLNameToAdvancedFieldType(Utf8ToUnicode(type));
  if (Type == aftUnknown) UsageError("column \"" + Text + "\": unknown type \"" + type + "\"");
}

// Only names the table and its database; nothing is opened here.
std::unique_ptr<TABSTable> OpenTable(TABSDatabase& D, const std::string& Name) {
  auto t = std::make_unique<TABSTable>();
  t->SetDatabaseName(D.DatabaseName());
  t->SetTableName(Utf8ToUnicode(Name));
  return t;
}

int BatchMove(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--mode", "--index"}, 3,
             "batch-move DB SRC DST --mode append|append-update|copy|delete|update|synchronize [--index NAME]");
  static const std::map<std::string, TABSBatchMoveType> modes = {
      {"append", bmtAppend}, {"append-update", bmtAppendUpdate}, {"copy", bmtCopy}, {"delete", bmtDelete},
      {"update", bmtUpdate}, {"synchronize", bmtSynchronize}};
  // A missing --mode looks up the empty text, which is not in the map, so it gets the same message
  // as a wrong one. This happens before the database is opened.
  const auto mode = modes.find(o.Value("--mode"));
  if (mode == modes.end()) UsageError("--mode is one of append, append-update, copy, delete, update, synchronize");
  TMaintenanceUI ui(o);
  auto d = OpenClosed(o);
  d->Open();
  auto src = OpenTable(*d, o.Words[1]);
  if (!src->Exists()) throw Exception(u"Table '" + src->TableName() + u"' does not exist");
  auto dst = OpenTable(*d, o.Words[2]);
  // The move shows the engine's wait dialog, which is this command's stderr.
  UnicodeString log;
  const int64_t refused = dst->BatchMove(*src, mode->second, Utf8ToUnicode(o.Value("--index")), log);
  PrintLog(log);
  // The row count of the whole destination after the move, not the number of rows moved.
  std::cerr << "rows: " << dst->RecordCount() << '\n';
  if (refused > 0) std::cerr << "zevdb: " << refused << " rows of " << o.Words[1] << " were not inserted\n";
  if (ui.Aborted()) std::cerr << "zevdb: Terminated by User.\n";
  // The exit code follows from the abort and the refused rows; the log is only printed.
  return ui.Aborted() || refused > 0 ? 1 : 0;
}

int Restructure(const std::vector<std::string>& Args) {
  TOptions o(Args, {"--add", "--drop", "--rename", "--retype", "--add-index", "--drop-index", "--fail-at"}, 2,
             "restructure DB T [--add C:TYPE,...] [--drop C,...] [--rename OLD:NEW,...] [--retype C:TYPE,...] "
             "[--add-index NAME:C;C[:unique][:nocase]] [--drop-index NAME,...]");
  TMaintenanceUI ui(o);
  auto d = OpenClosed(o);
  d->Open();
  auto t = OpenTable(*d, o.Words[1]);
  t->Open();  // the restructure definitions start as the table's own
  t->Close();
  // Both references point to definitions reached through t, so t must outlive them. The options
  // below edit these definitions, and RestructureTable works from the result.
  TABSAdvFieldDefs& f = *t->RestructureFieldDefs();
  TABSAdvIndexDefs& x = *t->RestructureIndexDefs();
  auto column = [&](const UnicodeString& Name) {
    TABSAdvFieldDef* c = f.Find(Name);
    // A misspelled column ends the command here, before the table is rebuilt.
    if (!c) throw Exception(u"Field '" + Name + u"' not found");
    return c;
  };
  // The order matters to the user: columns are dropped, renamed, retyped and then added, each step
  // on what the one before left. So --retype has to use the new name of a renamed column, and
  // --add may take a name that --drop has freed.
  for (const std::string& c : SplitList(o.Value("--drop"))) f.DeleteFieldDef(column(Utf8ToUnicode(c))->Name);
  for (const std::string& r : SplitList(o.Value("--rename"))) {
    const std::vector<std::string> two = SplitList(r, ':');
    // "A:B:C" splits into three parts and "A:" into two with an empty second; both are refused.
    if (two.size() != 2 || two[1].empty()) UsageError("--rename takes OLD:NEW");
    column(Utf8ToUnicode(two[0]))->Name = Utf8ToUnicode(two[1]);
  }
  for (const std::string& r : SplitList(o.Value("--retype"))) {
    UnicodeString name;
    TABSAdvancedFieldType type;
    int32_t size;
    ParseColumn(r, name, type, size);
    TABSAdvFieldDef* c = column(name);
    c->DataType = type;
    // The size is replaced along with the type, so a retype without a size sets it to 0 and does
    // not keep the old one.
    c->Size = size;
  }
  for (const std::string& a : SplitList(o.Value("--add"))) {
    UnicodeString name;
    TABSAdvancedFieldType type;
    int32_t size;
    ParseColumn(a, name, type, size);
    f.Add(name, type, size);
  }
  // Done before --add-index, so an index can be replaced under its own name in one command.
  for (const std::string& n : SplitList(o.Value("--drop-index"))) x.DeleteIndexDef(Utf8ToUnicode(n));
  if (const std::string spec = o.Value("--add-index"); !spec.empty()) {
    // "IX:A;B:unique" splits into "IX", "A;B" and "unique". The column list stays whole, with its
    // semicolons, and goes on to Add that way.
    const std::vector<std::string> parts = SplitList(spec, ':');
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty())
      UsageError("--add-index takes NAME:COL[;COL...][:unique][:nocase]");
    TIndexOptions options = 0;
    // Options start at the third part; they may come in either order and are combined as bits.
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == "unique") options |= ixUnique;
      else if (parts[i] == "nocase") options |= ixCaseInsensitive;
      else UsageError("--add-index: unknown option \"" + parts[i] + "\"");
    }
    x.Add(Utf8ToUnicode(parts[0]), Utf8ToUnicode(parts[1]), options);
  }
  // --fail-at N: a failure injected once the copy reaches N percent.
  const int failAt = o.Number("--fail-at", -1);
  t->OnRestructureProgress = TABSProgressEvent(
      [&](TObject*, int PercentDone, bool& Continue) {
        // Goes through the same UI as the wait dialog, so --progress, --abort-at and --kill-at
        // work here too, and they take effect before the injected failure.
        Continue = ui.WaitProgress(PercentDone);
        if (failAt >= 0 && PercentDone >= failAt)
          throw Exception(u"Failure injected at " + IntToStr(PercentDone) + u"%");
      },
      nullptr);
  UnicodeString log;
  // The steps above only edit definitions; the rebuild itself runs in this call, and so does the
  // progress handler with the locals it captured by reference.
  const bool ok = t->RestructureTable(log);
  return Finish(log, ok);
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
      {"batch-move", "DB SRC DST --mode append|append-update|copy|delete|update|synchronize [--index NAME]",
       "move SRC's rows into DST by a key (the index, else DST's primary index, else the common columns)", BatchMove},
      {"restructure",
       "DB T [--add C:TYPE,...] [--drop C,...] [--rename OLD:NEW,...] [--retype C:TYPE,...] "
       "[--add-index NAME:C;C[:unique][:nocase]] [--drop-index NAME,...] [--fail-at N]",
       "rebuild T in a new structure, its rows kept; a failure leaves T as it was", Restructure},
  };
  return table;
}

}  // namespace qd4::zevdb
