// qd4-cdata: client databases from a plain text description, and back.
//
//   qd4-cdata create DESC DB      make DB (replacing it) from the description
//   qd4-cdata dump DB             the tables lib and cfg as description lines
//   qd4-cdata set DB ROW...       change or add rows: description lines as arguments
//
// create and set build into a new file beside DB and put it in DB's place
// with one rename only when every line succeeded: a failure leaves DB as it
// was, byte for byte, and names the line or argument at fault.
//
// The description, one statement a line ("#" starts a comment line):
//   table lib|cfg|xecblob          the table with the host's columns
//   lib LID COLUMN=VALUE ...       a row of lib (added, or changed when LID is there)
//   cfg KID COLUMN=VALUE ...       a row of cfg; besides its columns:
//       source=FILE                kinfo := the file's text (UTF-8, stored in the ANSI code page)
//       module=FILE                the file's form script compiled into a precompiled module
//                                  (kform, kcode, kevents, kvalue), kinfo left empty
//   sql TEXT                       any statement (the application's own tables)
// VALUE is a number, 'text' ('' for a quote), enc:'text' (enciphered as the host's
// lib texts are), or null.  FILE is relative to the description's folder (to the
// current folder for set).  The database is written with the client database
// password of the host's settings (QD4_CDATA_PASSWORD, the key file, or the built-in one).
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "host/CDataSQL.h"
#include "host/HostSettings.h"
#include "host/LibTextCipher.h"
#include "host/unDMZor.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/UILibrary.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_langs.h"
#include "scriptlib/ScriptLibraries.h"

namespace qd4 {
namespace {

const char kHelp[] =
    "usage: qd4-cdata create DESC DB    make DB (replacing it) from the description DESC\n"
    "       qd4-cdata dump DB           print the rows of lib and cfg as description lines\n"
    "       qd4-cdata set DB LINE...    apply description lines (\"lib 2 lint3=8080\") to DB\n"
    "Description lines: table lib|cfg|xecblob; lib LID COL=VALUE...; cfg KID COL=VALUE...\n"
    "(source=FILE: kinfo from the file; module=FILE: a precompiled module); sql TEXT.\n"
    "VALUE: a number, 'text', enc:'text' (enciphered lib text) or null.\n";

const char16_t kDb[] = u"qd4cdata";

const char* const kTables[][2] = {
    {"lib",
     "CREATE TABLE lib (lid INTEGER, lparent INTEGER, lconcept INTEGER, lid1 INTEGER, lname VARCHAR(250), "
     "lcode VARCHAR(250), ltext1 VARCHAR(250), ltext2 VARCHAR(250), ltext3 VARCHAR(250), lint1 INTEGER, "
     "lint2 INTEGER, lint3 INTEGER, PRIMARY KEY (lid))"},
    {"cfg",
     "CREATE TABLE cfg (kid INTEGER, kconcept INTEGER, kimage INTEGER, kinfo MEMO, kform BLOB, kcode BLOB, "
     "kevents BLOB, kvalue VARCHAR(250), PRIMARY KEY (kid))"},
    {"xecblob",
     "CREATE TABLE xecblob (id AUTOINC, owner INTEGER, concept INTEGER, node INTEGER, parent INTEGER, val BLOB, "
     "PRIMARY KEY (id))"},
};

[[noreturn]] void Fail(const std::string& Text) { throw EConvertError(Utf8ToUnicode(Text)); }

struct TLine {
  int Number = 0;
  std::string Text;
};

// "name=value" words of a line; values in quotes may hold blanks.
struct TWord {
  std::string Name, Value;
  bool Quoted = false, Enciphered = false, IsNull = false;
};

std::vector<TWord> SplitWords(const std::string& s) {
  std::vector<TWord> r;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    TWord w;
    size_t eq = i;
    while (eq < s.size() && s[eq] != '=' && s[eq] != ' ' && s[eq] != '\t') ++eq;
    if (eq < s.size() && s[eq] == '=') {
      w.Name = s.substr(i, eq - i);
      i = eq + 1;
    }
    if (s.compare(i, 5, "enc:'") == 0) {
      w.Enciphered = true;
      i += 4;
    }
    if (i < s.size() && s[i] == '\'') {
      w.Quoted = true;
      ++i;
      for (;;) {
        if (i >= s.size()) Fail("a text without its closing quote");
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            w.Value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w.Value += s[i++];
      }
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') w.Value += s[i++];
      w.IsNull = w.Value == "null";
    }
    r.push_back(w);
  }
  return r;
}

bool IsColumnName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string DirOf(const std::string& File) {
  const size_t slash = File.rfind('/');
  return slash == std::string::npos ? std::string() : File.substr(0, slash + 1);
}

UnicodeString FileText(const std::string& Name) {
  std::string bytes = ReadAllBytes(Name);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  TStringList l;
  l.SetText(Utf8ToUnicode(bytes));
  return l.Text();
}

Variant Blob(TStream& s) {
  AnsiString a(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!a.empty()) s.ReadBuffer(a.data(), static_cast<int64_t>(a.size()));
  return Variant(a);
}

Variant WordValue(const TWord& w) {
  if (w.IsNull) return Null();
  if (w.Enciphered) return Variant(EncipherLibText(Utf8ToUnicode(w.Value), LibTextKey()));
  if (!w.Quoted) {
    int32_t i;
    if (TryStrToInt(Utf8ToUnicode(w.Value), i)) return Variant(i);
    Fail("not a number, a quoted text or null: " + w.Value);
  }
  return Variant(Utf8ToUnicode(w.Value));
}

// Adds the row Key of Table, or changes the columns given.
void PutRow(const UnicodeString& Table, const UnicodeString& KeyName, int32_t Key,
            std::vector<std::pair<std::string, Variant>> Columns) {
  const bool exists =
      !ExecSQL(kDb, u"SELECT " + KeyName + u" FROM " + Table + u" WHERE " + KeyName + u" = :k", {Key}, 1).Rows.empty();
  std::vector<Variant> values;
  UnicodeString sql;
  if (exists) {
    if (Columns.empty()) return;
    sql = u"UPDATE " + Table + u" SET ";
    for (size_t i = 0; i < Columns.size(); ++i) {
      sql += (i ? u", " : u"") + Utf8ToUnicode(Columns[i].first) + u" = :p" + IntToStr(static_cast<int>(i));
      values.push_back(Columns[i].second);
    }
    sql += u" WHERE " + KeyName + u" = :k";
    values.push_back(Key);
  } else {
    UnicodeString names = KeyName, params = u":k";
    values.push_back(Key);
    for (size_t i = 0; i < Columns.size(); ++i) {
      names += u", " + Utf8ToUnicode(Columns[i].first);
      params += u", :p" + IntToStr(static_cast<int>(i));
      values.push_back(Columns[i].second);
    }
    sql = u"INSERT INTO " + Table + u" (" + names + u") VALUES (" + params + u")";
  }
  ExecSQL(kDb, sql, values);
}

void ApplyLine(const std::string& Line, const std::string& BaseDir) {
  size_t b = Line.find_first_not_of(" \t");
  if (b == std::string::npos || Line[b] == '#') return;
  const size_t e = Line.find_first_of(" \t", b);
  const std::string verb = Line.substr(b, e - b);
  const std::string rest = e == std::string::npos ? std::string() : Line.substr(e + 1);
  if (verb == "sql") {
    ExecSQL(kDb, Utf8ToUnicode(rest), {});
    return;
  }
  if (verb == "table") {
    const std::string name = SplitWords(rest).empty() ? std::string() : SplitWords(rest)[0].Value;
    for (const auto& t : kTables)
      if (name == t[0]) {
        ExecSQL(kDb, Utf8ToUnicode(t[1]), {});
        return;
      }
    Fail("no such table of the host: " + name);
  }
  if (verb != "lib" && verb != "cfg") Fail("unknown statement: " + verb);
  std::vector<TWord> words = SplitWords(rest);
  int32_t key = 0;
  if (words.empty() || !words[0].Name.empty() || !TryStrToInt(Utf8ToUnicode(words[0].Value), key))
    Fail(verb + " needs its row id first");
  std::vector<std::pair<std::string, Variant>> columns;
  for (size_t i = 1; i < words.size(); ++i) {
    const TWord& w = words[i];
    if (!IsColumnName(w.Name)) Fail("not a column=value word: " + w.Name + "=" + w.Value);
    if (verb == "cfg" && w.Name == "source") {
      columns.push_back({"kinfo", Variant(UnicodeToAnsi(FileText(BaseDir + w.Value)))});
    } else if (verb == "cfg" && w.Name == "module") {
      TStringList text;
      text.SetText(FileText(BaseDir + w.Value));
      TMemoryStream form, events, code;
      UnicodeString destroy, error;
      if (!TdmZor::CompileModule(text, form, events, code, destroy, error)) Fail(w.Value + ": " + UnicodeToUtf8(error));
      columns.push_back({"kform", Blob(form)});
      columns.push_back({"kcode", Blob(code)});
      columns.push_back({"kevents", Blob(events)});
      columns.push_back({"kvalue", Variant(destroy)});
      columns.push_back({"kinfo", Null()});
    } else {
      columns.push_back({w.Name, WordValue(w)});
    }
  }
  if (verb == "lib") PutRow(u"lib", u"lid", key, columns);
  else PutRow(u"cfg", u"kid", key, columns);
}

std::unique_ptr<TABSDatabase> OpenDb(const std::string& File, bool Create) {
  auto d = std::make_unique<TABSDatabase>();
  d->SetSilentMode(true);
  d->SetDatabaseName(kDb);
  d->SetDatabaseFileName(Utf8ToUnicode(File));
  d->SetPassword(CDataPassword());
  if (Create) d->CreateDatabase();
  d->Open();
  return d;
}

// The new database beside Target that takes its place only when Commit is
// reached; otherwise it goes, with its journal, and Target stays untouched.
class TNewFile {
 public:
  explicit TNewFile(const std::string& Target) : FTarget(Target) {
    const std::string dir = DirOf(Target).empty() ? std::string("./") : DirOf(Target);
    const std::string base = Target.substr(DirOf(Target).size());
    for (int i = 0; i < 100 && FName.empty(); ++i) {
      std::string n = dir + "." + base + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(i);
      if (!std::filesystem::exists(n) && !std::filesystem::exists(n + "-journal")) FName = n;
    }
    if (FName.empty()) Fail("cannot make a new file beside " + Target);
  }
  ~TNewFile() {
    if (FCommitted) return;
    std::error_code ec;
    std::filesystem::remove(FName, ec);
    std::filesystem::remove(FName + "-journal", ec);
  }
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  const std::string& Name() const { return FName; }
  // A copy of the target, with its permission bits.
  void CopyTarget() {
    std::error_code ec;
    std::filesystem::copy_file(FTarget, FName, ec);
    if (ec) Fail("cannot copy " + FTarget + ": " + ec.message());
  }
  void Commit() {
    if (std::rename(FName.c_str(), FTarget.c_str()) != 0)
      Fail("cannot replace " + FTarget + ": " + UnicodeToUtf8(SysErrorMessage(errno)));
    FCommitted = true;
  }

 private:
  std::string FTarget, FName;
  bool FCommitted = false;
};

int Create(const std::string& Desc, const std::string& Target) {
  const std::string text = ReadAllBytes(Desc);
  TNewFile file(Target);
  {
    auto db = OpenDb(file.Name(), true);
    size_t b = 0;
    int n = 0;
    while (b < text.size()) {
      size_t e = text.find('\n', b);
      if (e == std::string::npos) e = text.size();
      std::string line = text.substr(b, e - b);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      b = e + 1;
      ++n;
      try {
        ApplyLine(line, DirOf(Desc));
      } catch (const Exception& x) {
        throw EConvertError(Utf8ToUnicode(Desc + ":" + std::to_string(n) + ": ") + x.Message());
      }
    }
  }
  file.Commit();
  return 0;
}

int Set(const std::string& Target, const std::vector<std::string>& Lines) {
  // Opened once first: a wrong password or a damaged file fails here, and a
  // commit that a killed writer left half done is rolled back before the copy.
  OpenDb(Target, false);
  TNewFile file(Target);
  file.CopyTarget();
  {
    auto db = OpenDb(file.Name(), false);
    for (size_t i = 0; i < Lines.size(); ++i) {
      try {
        ApplyLine(Lines[i], std::string());
      } catch (const Exception& x) {
        throw EConvertError(Utf8ToUnicode("argument " + std::to_string(i + 1) + " (" + Lines[i] + "): ") + x.Message());
      }
    }
  }
  file.Commit();
  return 0;
}

std::string Text(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return "null";
  if (v.VarType() == varString || v.VarType() == varOleStr || v.VarType() == varUString) {
    std::string s = UnicodeToUtf8(VarToStr(v)), r = "'";
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
  }
  return UnicodeToUtf8(VarToStr(v));
}

int Dump(const std::string& File) {
  auto db = OpenDb(File, false);
  const char* libCols[] = {"lid",    "lparent", "lconcept", "lid1",  "lname", "lcode",
                           "ltext1", "ltext2",  "ltext3",   "lint1", "lint2", "lint3"};
  TSQLResult lib = ExecSQL(kDb, u"SELECT * FROM lib ORDER BY lid", {});
  for (const auto& row : lib.Rows) {
    std::string line = "lib " + Text(row[0]);
    for (size_t i = 1; i < row.size() && i < 12; ++i)
      if (!row[i].IsNull()) line += std::string(" ") + libCols[i] + "=" + Text(row[i]);
    std::cout << line << '\n';
  }
  TSQLResult cfg =
      ExecSQL(kDb, u"SELECT kid, kconcept, kimage, kvalue, kinfo, kform, kcode, kevents FROM cfg ORDER BY kid", {});
  for (const auto& row : cfg.Rows) {
    std::string line = "cfg " + Text(row[0]);
    const char* names[] = {"kid", "kconcept", "kimage", "kvalue"};
    for (size_t i = 1; i < 4; ++i)
      if (!row[i].IsNull()) line += std::string(" ") + names[i] + "=" + Text(row[i]);
    for (size_t i = 5; i < 8; ++i) {
      const size_t n = row[i].IsNull() ? 0 : row[i].AsAnsiString().size();
      if (n)
        line += std::string(" # ") +
                (i == 5   ? "kform"
                 : i == 6 ? "kcode"
                          : "kevents") +
                " " + std::to_string(n) + " bytes";
    }
    std::cout << line << '\n';
    if (!row[4].IsNull()) {
      TStringList l;
      l.SetText(AnsiToUnicode(row[4].AsAnsiString()));
      for (int k = 0; k < l.Count(); ++k) std::cout << "#| " << UnicodeToUtf8(l.Strings(k)) << '\n';
    }
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::cout << kHelp;
    return argc < 2 ? 2 : 0;
  }
  InitUILibrary();
  fsRegisterBuiltinLanguages();
  InitScriptLibraries();
  fsInitBuilder();
  InitLocalEngine();
  const std::string cmd = argv[1];
  if (cmd == "create" && argc == 4) return Create(argv[2], argv[3]);
  if (cmd == "dump" && argc == 3) return Dump(argv[2]);
  if (cmd == "set" && argc >= 4) return Set(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  std::cerr << kHelp;
  return 2;
}

}  // namespace
}  // namespace qd4

int main(int argc, char** argv) {
  try {
    return qd4::Main(argc, argv);
  } catch (const qd4::Exception& e) {
    std::cerr << "qd4-cdata: " << e.what() << '\n';
    return 1;
  }
}
