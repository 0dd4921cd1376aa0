// zevdb commands through the database components: `describe` prints a
// table's component definitions and the engine's constraints, and the
// commands below run inside `zevdb run` over named sessions, databases and
// tables that live for the whole run, so that two sessions of one process,
// or two processes each running a script, show the engine's edit protocol:
//
//   db NAME FILE|MEMORY [--session S] [--multi-user] [--exclusive]
//                        [--read-only] [--repair yes|no] [--password-file F]
//   table ALIAS DB TABLE [--session S] [--index NAME]
//   first|last|next|prior|show|edit|post|cancel|delete-record|append|refresh|close ALIAS
//   set ALIAS FIELD VALUE      find-key ALIAS KEY...      locate ALIAS FIELD VALUE
//   start|commit|rollback DB   touch PATH   wait-file PATH [SECONDS]   sleep MS
//
// Each prints one line, "<command> <alias>: " and then "ok", a result, or
// "error: " and the engine's message whole, and the script goes on.  The
// password of an encrypted file is asked through the engine's password
// question, answered once from --password-file or ZEVDB_PASSWORD; the repair
// question is answered by --repair (no by default).  Neither the password
// nor its length ever reaches the output.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSConstraintDefs.h"
#include "platform/data/Field.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// The tool's answers to the engine's questions.
class TToolEngineUI : public TABSEngineUI {
 public:
  // The next open's password source and repair answer.
  void Prepare(const std::string& PasswordFile, bool Repair) {
    // Has to be called before each Open that may ask something: it rearms the single password
    // answer, and without it a second encrypted database would get no answer at all.
    FPasswordFile = PasswordFile;
    FAnswered = false;
    FRepair = Repair;
  }
  bool AskPassword(const UnicodeString&, const UnicodeString&, UnicodeString& Password) override {
    // One answer per open: a password that is wrong stays wrong.
    if (FAnswered) return false;
    // Marked as answered before the password is fetched, so a failure while reading it also uses
    // up the one answer.
    FAnswered = true;
    Password = AnsiToUnicode(PasswordFrom(FPasswordFile));
    // An empty password is reported as no answer, the same result as a second question gets.
    return !Password.empty();
  }
  bool Confirm(const UnicodeString& Text) override {
    // Question and answer go to stderr, which leaves stdout to the outcome lines that another
    // program may read.
    std::cerr << "zevdb: " << UnicodeToUtf8(Text) << (FRepair ? " yes" : " no") << '\n';
    return FRepair;
  }
  void ShowMessage(const UnicodeString& Text, TABSMessageKind) override {
    // The message is folded by OneLine, so that a longer engine text does not spread over several
    // lines.
    std::cerr << "zevdb: " << OneLine(Text) << '\n';
  }

 private:
  std::string FPasswordFile;
  bool FAnswered = false;
  bool FRepair = false;
};

// The named components of a run; tables go before databases, databases
// before sessions.
struct TState {
  // Declared first, so it is destroyed last: the engine holds a plain pointer to it, and the
  // components below may still ask or report something while they close.
  TToolEngineUI UI;
  // Entries may be null: SessionNamed leaves one behind when the session it found belongs to
  // somebody else.
  std::map<std::string, std::unique_ptr<TABSSession>> Sessions;
  // The key is the name given in the script, which for a memory database differs from the
  // component's own DatabaseName.
  std::map<std::string, std::unique_ptr<TABSDatabase>> Databases;
  std::map<std::string, std::unique_ptr<TABSTable>> Tables;

  TState() {
    // The engine is set up before any component exists, and the UI is registered by address, so
    // this object must stay where it is.
    InitLocalEngine();
    SetEngineUI(&UI);
  }
  ~TState() {
    // Cleared by hand because tables have to close while their databases are still there. The UI
    // is detached once both maps are empty; the sessions go after this body, when the members are
    // destroyed.
    Tables.clear();
    Databases.clear();
    SetEngineUI(nullptr);
  }
};

TState& State() {
  // Built on first use, so a script made only of touch, wait-file or sleep never starts the engine
  // through here. The components live until the static is destroyed at process exit.
  static TState s;
  return s;
}

// --name value options and flags after the positional words.
struct TArgs {
  std::vector<std::string> Words;
  std::map<std::string, std::string> Values;
  std::vector<std::string> Flags;

  // Sorts the arguments in one pass. A word without leading dashes is positional; a dashed word
  // listed in WithValue takes the next argument, whatever that looks like; other dashed words
  // become flags. For "m a.db --session S --exclusive" with --session listed, Words is m and a.db,
  // Values maps --session to S, and Flags holds --exclusive.
  TArgs(const std::vector<std::string>& Args, std::initializer_list<const char*> WithValue) {
    for (size_t i = 0; i < Args.size(); ++i) {
      const std::string& a = Args[i];
      if (a.rfind("--", 0) != 0) {
        Words.push_back(a);
        continue;
      }
      bool takes = false;
      for (const char* w : WithValue) takes = takes || a == w;
      if (!takes) {
        Flags.push_back(a);
        continue;
      }
      if (i + 1 >= Args.size()) UsageError(a + " needs a value");
      // The index moves past the value here, so the loop does not see it as a word of its own. An
      // option given twice keeps its last value.
      Values[a] = Args[++i];
    }
  }
  bool Has(const char* f) const {
    for (const std::string& x : Flags)
      if (x == f) return true;
    return false;
  }
  // Default stands in only for an option that was not given; one given with an empty value returns
  // that empty value.
  std::string Value(const char* k, const std::string& Default = {}) const {
    auto it = Values.find(k);
    return it == Values.end() ? Default : it->second;
  }
};

// Machine-readable text of a field: "." decimals, ISO dates, \N for null,
// tabs, line breaks and backslashes escaped.
std::string FieldText(TField* f) {
  // A null is told apart from a text that reads \N, because the loop below doubles the backslash
  // of such a text.
  if (f->IsNull()) return "\\N";
  std::string s;
  switch (f->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftSingle:
    case ftExtended: {
      char b[64];
      // to_chars ignores the locale and writes the shortest digits that read back to the same
      // double, at most about 24 characters. It sets no terminator, hence the assign up to r.ptr.
      auto r = std::to_chars(b, b + sizeof b, f->AsFloat());
      s.assign(b, r.ptr);
      break;
    }
    case ftBoolean: s = f->AsBoolean() ? "true" : "false"; break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
      uint16_t y, mo, d, h, mi, se, ms;
      // The milliseconds are decoded along with the rest but are not part of any of the three
      // formats.
      DecodeDateTime(f->AsDateTime(), y, mo, d, h, mi, se, ms);
      // Large enough for the longest format even if all six numbers had five digits: 30 digits, 5
      // separators and the terminator make 36.
      char b[40];
      if (f->DataType() == ftDate) std::snprintf(b, sizeof b, "%04u-%02u-%02u", y, mo, d);
      else if (f->DataType() == ftTime) std::snprintf(b, sizeof b, "%02u:%02u:%02u", h, mi, se);
      else std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, se);
      s = b;
      break;
    }
    default: s = UnicodeToUtf8(f->AsString());
  }
  std::string out;
  // One pass over the finished bytes, so a backslash added by an escape is not escaped again.
  // Bytes of multi-byte UTF-8 characters match none of the cases and pass unchanged.
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// One outcome line.
void Outcome(const std::string& Head, const std::string& Result) { std::cout << Head << ": " << Result << '\n'; }

// Runs Action and prints its outcome; errors print the message whole.
template <class F>
int Report(const std::string& Head, F Action) {
  try {
    // Action runs to its end before Outcome prints, so a failing command gives the error line
    // alone, not a half-written result followed by an error.
    Outcome(Head, Action());
  } catch (const Exception& e) {
    Outcome(Head, "error: " + OneLine(e.Message()));
  } catch (const std::exception& e) {
    Outcome(Head, std::string("error: ") + e.what());
  }
  // Zero is returned after an error too: the printed line carries the failure, and the return
  // value does not stop the script.
  return 0;
}

// Finds or creates the session of that name; no name means the engine's default session. The
// pointer is borrowed, either from State or from the owner of a session registered elsewhere.
TABSSession* SessionNamed(const std::string& Name) {
  if (Name.empty()) return &DefaultSession();
  TState& st = State();
  // Operator[] adds an empty entry when the name is new. If the session list already knows the
  // name, the entry stays null and the list is asked again next time, so this map owns only the
  // sessions it made.
  auto& s = st.Sessions[Name];
  if (!s) {
    if (TABSSession* found = SessionList().FindSession(Utf8ToUnicode(Name))) return found;
    s = std::make_unique<TABSSession>();
    s->SetSessionName(Utf8ToUnicode(Name));
  }
  return s.get();
}

// The reference stays valid until the alias is closed or opened again, since both erase the entry
// that owns the table.
TABSTable& TableNamed(const std::string& Alias) {
  auto it = State().Tables.find(Alias);
  if (it == State().Tables.end()) UsageError("no table \"" + Alias + "\" opened in this run");
  return *it->second;
}

TABSDatabase& DatabaseNamed(const std::string& Name) {
  auto it = State().Databases.find(Name);
  if (it == State().Databases.end()) UsageError("no database \"" + Name + "\" opened in this run");
  return *it->second;
}

// Checks only for a minimum, so further words pass; the commands that want an exact count compare
// Words.size() themselves.
void Need(const TArgs& a, size_t n, const char* usage) {
  if (a.Words.size() < n) UsageError(std::string("usage: ") + usage);
}

int Db(const std::vector<std::string>& Args) {
  TArgs a(Args, {"--session", "--repair", "--password-file"});
  Need(a, 2, "db NAME FILE|MEMORY [--session S] [--multi-user] [--exclusive] [--read-only] [--repair yes|no]");
  const std::string name = a.Words[0];
  // The lambda captures by reference and runs inside Report, before Args and a go away. Need above
  // stands outside it, so too few words produce no "db NAME:" line, while problems found in here
  // go through Report.
  return Report("db " + name, [&] {
    TState& st = State();
    // The old database of this name is closed before the new one opens, so the same file can be
    // opened again with other options. If the new open fails, the name is left with no database.
    st.Databases.erase(name);
    auto d = std::make_unique<TABSDatabase>(SessionNamed(a.Value("--session")));
    d->SetDatabaseName(Utf8ToUnicode(name));
    const std::string file = a.Words[1];
    // MEMORY in any case selects the in-memory database by component name, replacing the name set
    // above; anything else is a file path. The component is then called MEMORY while the script
    // goes on using its own name.
    if (AnsiUpperCase(Utf8ToUnicode(file)) == u"MEMORY") d->SetDatabaseName(u"MEMORY");
    else d->SetDatabaseFileName(Utf8ToUnicode(file));
    d->SetMultiUser(a.Has("--multi-user"));
    d->SetExclusive(a.Has("--exclusive"));
    d->SetReadOnly(a.Has("--read-only"));
    const std::string repair = a.Value("--repair", "no");
    if (repair != "yes" && repair != "no") UsageError("--repair takes yes or no");
    // Has to come before Open, because the engine asks its password and repair questions while
    // opening.
    st.UI.Prepare(a.Value("--password-file"), repair == "yes");
    d->Open();
    std::string facts = "ok";
    // Read back from the component after opening, not taken from the --read-only flag.
    if (d->ReadOnly()) facts += " read-only";
    // Stored only after a successful open; if anything above throws, d closes and frees the
    // component.
    st.Databases[name] = std::move(d);
    return facts;
  });
}

int Table(const std::vector<std::string>& Args) {
  TArgs a(Args, {"--session", "--index"});
  Need(a, 3, "table ALIAS DB TABLE [--session S] [--index NAME]");
  const std::string alias = a.Words[0];
  return Report("table " + alias, [&] {
    TState& st = State();
    // An alias that is used again closes its former table first, even if the new one then fails to
    // open.
    st.Tables.erase(alias);
    auto t = std::make_unique<TABSTable>();
    TABSSession* s = SessionNamed(a.Value("--session"));
    // The table is tied to its session by name, not by pointer, so SessionNamed has to run first
    // to make sure a session of that name exists.
    t->SetSessionName(s->SessionName());
    t->SetDatabaseName(Utf8ToUnicode(a.Words[1]));
    // Translates the script's name into the component's. After "db m MEMORY" the entry m has the
    // DatabaseName MEMORY, and "table t m X" has to ask for that. A name not opened in this run is
    // kept as typed, for the engine to resolve.
    if (auto it = st.Databases.find(a.Words[1]); it != st.Databases.end())
      t->SetDatabaseName(it->second->DatabaseName());
    t->SetTableName(Utf8ToUnicode(a.Words[2]));
    // The index is chosen before Open, so the count and the first position already follow it.
    if (!a.Value("--index").empty()) t->SetIndexName(Utf8ToUnicode(a.Value("--index")));
    t->Open();
    // Counted before the move below, which leaves t empty.
    const int n = t->RecordCount();
    st.Tables[alias] = std::move(t);
    return "ok " + std::to_string(n) + " records";
  });
}

// Text of the current record in the order of the table's fields. A table without records gives the
// word "empty", so callers may ask for a row without testing first.
std::string Row(TABSTable& t) {
  if (t.IsEmpty()) return "empty";
  std::string line;
  for (TField* f : *t.Fields()) {
    if (!line.empty()) line += '\t';
    line += FieldText(f);
  }
  return line;
}

// The one-alias commands.
int OnTable(const char* Name, const std::vector<std::string>& Args, std::string (*Action)(TABSTable&)) {
  TArgs a(Args, {});
  if (a.Words.size() != 1) UsageError(std::string("usage: ") + Name + " ALIAS");
  // The alias is looked up inside the action, so an unknown one is dealt with by Report like any
  // other failure of the command.
  return Report(std::string(Name) + " " + a.Words[0], [&] { return Action(TableNamed(a.Words[0])); });
}

// Defines a handler with the signature the command table needs. The lambda captures nothing, which
// lets it convert to OnTable's function pointer, and its return type is spelled out because some
// bodies return a literal and others a string. A body must have no comma outside parentheses, or
// the preprocessor would split it.
#define QD4_TABLE_COMMAND(Fn, Name, Body)                                 \
  int Fn(const std::vector<std::string>& Args) {                          \
    return OnTable(Name, Args, [](TABSTable& t) -> std::string { Body }); \
  }
// The moves answer with the row they land on, so a script needs no separate show. Next and prior
// give "eof" or "bof" instead when the move ran off the end, which keeps the last row from being
// printed twice.
QD4_TABLE_COMMAND(First, "first", t.First(); return Row(t);)
QD4_TABLE_COMMAND(Last, "last", t.Last(); return Row(t);)
QD4_TABLE_COMMAND(Next, "next", t.Next(); return t.Eof() ? "eof" : Row(t);)
QD4_TABLE_COMMAND(Prior, "prior", t.Prior(); return t.Bof() ? "bof" : Row(t);)
QD4_TABLE_COMMAND(Show, "show", return Row(t);)
QD4_TABLE_COMMAND(Edit, "edit", t.Edit(); return "ok";)
QD4_TABLE_COMMAND(Post, "post", t.Post(); return "ok";)
QD4_TABLE_COMMAND(Cancel, "cancel", t.Cancel(); return "ok";)
QD4_TABLE_COMMAND(Delete, "delete-record", t.Delete(); return "ok";)
QD4_TABLE_COMMAND(Append, "append", t.Append(); return "ok";)
QD4_TABLE_COMMAND(Refresh, "refresh", t.Refresh(); return t.IsEmpty() ? "empty" : Row(t);)
#undef QD4_TABLE_COMMAND

int Close(const std::vector<std::string>& Args) {
  TArgs a(Args, {});
  if (a.Words.size() != 1) UsageError("usage: close ALIAS|DB");
  return Report("close " + a.Words[0], [&] {
    TState& st = State();
    // Tables are tried first and the second erase runs only if no table matched. With a table and
    // a database both called x, the first "close x" closes the table and the second one the
    // database.
    if (st.Tables.erase(a.Words[0]) == 0 && st.Databases.erase(a.Words[0]) == 0)
      UsageError("nothing named \"" + a.Words[0] + "\" is open");
    return "ok";
  });
}

int Set(const std::vector<std::string>& Args) {
  TArgs a(Args, {});
  Need(a, 3, "set ALIAS FIELD VALUE (\\N for null)");
  return Report("set " + a.Words[0], [&] {
    TField* f = TableNamed(a.Words[0]).FieldByName(Utf8ToUnicode(a.Words[1]));
    // Only the exact word \N means null; any other text, with its backslashes, is handed to
    // SetAsString as it stands.
    if (a.Words[2] == "\\N") f->Clear();
    else f->SetAsString(Utf8ToUnicode(a.Words[2]));
    return "ok";
  });
}

int Find(const std::vector<std::string>& Args) {
  TArgs a(Args, {});
  Need(a, 2, "find-key ALIAS KEY...");
  return Report("find-key " + a.Words[0], [&] {
    TABSTable& t = TableNamed(a.Words[0]);
    std::vector<Variant> keys;
    // Every word after the alias becomes one key, in the order typed, which has to be the order of
    // the index's fields. They are passed as text, whatever the field types are.
    for (size_t i = 1; i < a.Words.size(); ++i) keys.emplace_back(Utf8ToUnicode(a.Words[i]));
    return t.FindKey(keys) ? "found " + Row(t) : std::string("not found");
  });
}

int Locate(const std::vector<std::string>& Args) {
  TArgs a(Args, {});
  Need(a, 3, "locate ALIAS FIELD VALUE");
  return Report("locate " + a.Words[0], [&] {
    TABSTable& t = TableNamed(a.Words[0]);
    return t.Locate(Utf8ToUnicode(a.Words[1]), Variant(Utf8ToUnicode(a.Words[2])), 0) ? "found " + Row(t)
                                                                                      : std::string("not found");
  });
}

// Counterpart of OnTable for databases. The name is that of the db command, and the action returns
// nothing, so success is the fixed word "ok".
int Transaction(const char* Name, const std::vector<std::string>& Args, void (*Action)(TABSDatabase&)) {
  TArgs a(Args, {});
  if (a.Words.size() != 1) UsageError(std::string("usage: ") + Name + " DB");
  return Report(std::string(Name) + " " + a.Words[0], [&] {
    Action(DatabaseNamed(a.Words[0]));
    return std::string("ok");
  });
}

int Start(const std::vector<std::string>& Args) {
  return Transaction("start", Args, [](TABSDatabase& d) { d.StartTransaction(); });
}
int Commit(const std::vector<std::string>& Args) {
  return Transaction("commit", Args, [](TABSDatabase& d) { d.Commit(true); });
}
int Rollback(const std::vector<std::string>& Args) {
  return Transaction("rollback", Args, [](TABSDatabase& d) { d.Rollback(); });
}

// Coordination of two processes' scripts.
int Touch(const std::vector<std::string>& Args) {
  if (Args.size() != 1) UsageError("usage: touch PATH");
  // Append mode creates a missing file and leaves the contents of an existing one alone. The
  // stream closes on return, and like the two commands below this one prints no outcome line.
  std::ofstream f(Args[0], std::ios::app);
  if (!f) UsageError("cannot write \"" + Args[0] + "\"");
  return 0;
}

int WaitFile(const std::vector<std::string>& Args) {
  if (Args.empty() || Args.size() > 2) UsageError("usage: wait-file PATH [SECONDS]");
  const double seconds = Args.size() == 2 ? std::stod(Args[1]) : 60.0;
  // The steady clock is used so that a change of the system time neither shortens nor stretches
  // the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The file is tested before the deadline, so one that is already there is found even with a wait
  // of 0 seconds.
  while (!FileExists(Utf8ToUnicode(Args[0]))) {
    if (std::chrono::steady_clock::now() > until)
      throw Exception(Utf8ToUnicode("wait-file: \"" + Args[0] + "\" did not appear"));
    // Polls every 20 milliseconds, so the wait can end about that long after the file appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

int SleepMs(const std::vector<std::string>& Args) {
  if (Args.size() != 1) UsageError("usage: sleep MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(Args[0])));
  return 0;
}

// --- describe ---

UnicodeString TypeText(TABSAdvancedFieldType t, int32_t Size) {
  UnicodeString s = AdvancedFieldTypeToSQLName(t);
  // A GUID counts as a sized type but is printed by name alone; the others get the size behind the
  // name, as in NAME(20).
  if (IsSizedAdvancedFieldType(t) && t != aftGuid) s += u"(" + IntToStr(Size) + u")";
  return s;
}

// Indexed by the value of TABSCompressionAlgorithm, so the order must follow that enum.
const char* const kAlgorithms[] = {"none", "zlib", "bzip", "ppm"};

std::string ValueText(const TABSVariant& v) { return v.IsNull() ? std::string() : UnicodeToUtf8(v.AsWideString()); }

int Describe(const std::vector<std::string>& Args) {
  TArgs a(Args, {"--password-file"});
  Need(a, 2, "describe DB T [--password-file F]");
  // Describe keeps its components in locals and not in State, but needs State to start the engine
  // and register the UI that answers the password question.
  TState& st = State();
  st.UI.Prepare(a.Value("--password-file"), false);
  // Declared before the table, so that on return or on an exception the table is destroyed first
  // and its database after it.
  TABSDatabase d(nullptr);
  d.SetDatabaseName(u"describe");
  if (AnsiUpperCase(Utf8ToUnicode(a.Words[0])) == u"MEMORY") d.SetDatabaseName(u"MEMORY");
  else d.SetDatabaseFileName(Utf8ToUnicode(a.Words[0]));
  d.SetReadOnly(true);
  d.Open();
  TABSTable t;
  t.SetDatabaseName(d.DatabaseName());
  t.SetTableName(Utf8ToUnicode(a.Words[1]));
  t.Open();
  // The whole report is gathered here and written at the end; an error halfway leaves no partial
  // description on the output.
  std::string out;
  auto line = [&](std::initializer_list<std::string> parts) {
    std::string l;
    for (const std::string& p : parts) {
      // Empty parts are dropped along with their tab, so the position of a column says nothing;
      // that is why optional parts carry a keyword. A field with no default and a minimum of 1
      // reads name, type, "min 1".
      if (p.empty()) continue;
      if (!l.empty()) l += '\t';
      l += p;
    }
    out += l + "\n";
  };
  const TABSAdvFieldDefs& fields = *t.AdvFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TABSAdvFieldDef& f = *fields[i];
    std::string blob;
    if (IsBLOBAdvancedFieldType(f.DataType)) {
      blob = "block " + std::to_string(f.BLOBBlockSize);
      // The compression is mentioned only when there is one; the mask keeps the index inside the
      // four names.
      if (f.BLOBCompressionAlgorithm != acaNone)
        blob += " compression " + std::string(kAlgorithms[f.BLOBCompressionAlgorithm & 3]) + " " +
                std::to_string(f.BLOBCompressionMode);
    }
    std::string autoinc;
    if (IsAutoincAdvancedFieldType(f.DataType))
      autoinc = "increment " + std::to_string(f.AutoincIncrement) + " initial " +
                std::to_string(f.AutoincInitialValue) + (f.AutoincCycled ? " cycled" : "");
    // Each optional property turns into an empty string when it is absent, which line then leaves
    // out.
    line({"field", UnicodeToUtf8(f.Name), UnicodeToUtf8(TypeText(f.DataType, f.Size)), f.Required ? "required" : "",
          f.DefaultValue.IsNull() ? "" : "default " + ValueText(f.DefaultValue),
          f.MinValue.IsNull() ? "" : "min " + ValueText(f.MinValue),
          f.MaxValue.IsNull() ? "" : "max " + ValueText(f.MaxValue), autoinc, blob});
  }
  const TABSAdvIndexDefs& indexes = *t.AdvIndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    const TABSAdvIndexDef& x = *indexes[i];
    std::string options;
    if (x.Options & ixPrimary) options += "primary ";
    if (x.Options & ixUnique) options += "unique ";
    // Takes off the blank that each option adds behind itself: "primary unique " becomes "primary
    // unique".
    if (!options.empty()) options.pop_back();
    line({"index", UnicodeToUtf8(x.Name), UnicodeToUtf8(x.Fields), options,
          x.DescFields.empty() ? "" : "descending " + UnicodeToUtf8(x.DescFields),
          x.CaseInsFields.empty() ? "" : "case-insensitive " + UnicodeToUtf8(x.CaseInsFields),
          "sizes " + UnicodeToUtf8(x.MaxIndexedSizes), x.Temporary ? "temporary" : ""});
  }
  // The definitions belong to the open table's handle and are only borrowed, so t has to stay open
  // through the loop. A null pointer means there are no constraint lines.
  if (const TABSConstraintDefs* cons = t.Handle()->FConstraintDefs.get())
    for (int32_t i = 0; i < cons->Count(); ++i) {
      const TABSConstraintDef* c = cons->GetConstraintDef(i);
      const std::string name = UnicodeToUtf8(c->Name());
      switch (c->ConstraintType) {
        case ctPK:
        case ctUnique: {
          // The cast is unchecked and relies on ConstraintType naming the real class; a new
          // constraint kind needs its own case before its members are read.
          const auto* u = static_cast<const TABSConstraintDefUnique*>(c);
          std::string cols;
          // Joins the columns with semicolons and puts none in front of the first: A and B give
          // "A;B".
          for (const TABSConstraintColumn& col : u->Columns)
            cols += (cols.empty() ? "" : ";") + UnicodeToUtf8(col.ColumnName);
          line({"constraint", name, c->ConstraintType == ctPK ? "primary key" : "unique",
                "index " + UnicodeToUtf8(u->IndexName()), "columns " + cols});
          break;
        }
        case ctNotNull:
          line({"constraint", name, "not null",
                "column " + UnicodeToUtf8(static_cast<const TABSConstraintDefNotNull*>(c)->ColumnName())});
          break;
        case ctCheck: {
          const auto* k = static_cast<const TABSConstraintDefCheck*>(c);
          line({"constraint", name, "check", "column " + UnicodeToUtf8(k->ColumnName()),
                k->MinValue.IsNull() ? "" : "min " + ValueText(k->MinValue),
                k->MaxValue.IsNull() ? "" : "max " + ValueText(k->MaxValue)});
          break;
        }
        // Whatever is not handled above is printed as a foreign key, so a further constraint type
        // would also end up here.
        default: line({"constraint", name, "foreign key"});
      }
    }
  WriteOutput(out);
  return 0;
}

// Ties each command word to its handler; a handler without a row here cannot be reached by name.
// The vector is built during static initialization, so code that itself runs that early in another
// source file must not rely on it.
const std::vector<TZevdbCommand> kComponents = {
    {"describe", "DB T", "the table's field and index definitions and the engine's constraints by name", Describe},
    {"db", "NAME FILE|MEMORY [--session S] [--multi-user] ...", "(run) open a database component", Db},
    {"table", "ALIAS DB TABLE [--session S] [--index NAME]", "(run) open a table component", Table},
    {"first", "ALIAS", "(run) go to the first record and show it", First},
    {"last", "ALIAS", "(run) go to the last record and show it", Last},
    {"next", "ALIAS", "(run) go to the next record and show it", Next},
    {"prior", "ALIAS", "(run) go to the prior record and show it", Prior},
    {"show", "ALIAS", "(run) show the current record", Show},
    {"find-key", "ALIAS KEY...", "(run) find a record by the keys of the current index", Find},
    {"locate", "ALIAS FIELD VALUE", "(run) locate a record by a field's value", Locate},
    {"edit", "ALIAS", "(run) edit the current record", Edit},
    {"set", "ALIAS FIELD VALUE", "(run) set a field of the record being edited (\\N: null)", Set},
    {"post", "ALIAS", "(run) post the record", Post},
    {"cancel", "ALIAS", "(run) cancel the edit", Cancel},
    {"delete-record", "ALIAS", "(run) delete the current record", Delete},
    {"append", "ALIAS", "(run) append a record", Append},
    {"refresh", "ALIAS", "(run) read the records again", Refresh},
    {"close", "ALIAS|DB", "(run) close and forget a table or database", Close},
    {"start", "DB", "(run) start a transaction", Start},
    {"commit", "DB", "(run) commit the transaction", Commit},
    {"rollback", "DB", "(run) roll the transaction back", Rollback},
    {"touch", "PATH", "(run) create a file (to signal another process)", Touch},
    {"wait-file", "PATH [SECONDS]", "(run) wait until a file exists", WaitFile},
    {"sleep", "MS", "(run) pause", SleepMs},
};

}  // namespace

const std::vector<TZevdbCommand>& ComponentCommands() { return kComponents; }

}  // namespace qd4::zevdb
