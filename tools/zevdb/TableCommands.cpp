// zevdb table commands over a database of this process's engine: DB is
// "MEMORY" (the memory database, alive for the whole process, so `run`
// keeps it across lines) or a database file.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "db/storage/ABSLeakedPages.h"
#include "db/storage/ABSLocalCursor.h"
#include "db/components/ABSLocalEngine.h"
#include "db/storage/ABSSession.h"
#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSVariant.h"
#include "db/storage/ABSBTreeRecordIndex.h"
#include "db/storage/ABSDiskRecordManager.h"
#include "db/storage/ABSDiskTableData.h"
#include "db/storage/ABSIndexManager.h"
#include "db/storage/ABSStorage.h"
#include "platform/rtl/Exceptions.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      r.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  r.push_back(cur);
  return r;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One session per database name for the life of the process; the password
// opens an encrypted file on first use.
TABSLocalSession& SessionFor(const std::string& db, const AnsiString& Password) {
  static std::map<std::string, std::unique_ptr<TABSLocalSession>> sessions;
  auto& s = sessions[db];
  if (!s) {
    InitLocalEngine();
    auto n = std::make_unique<TABSLocalSession>();
    if (Upper(db) == "MEMORY") {
      n->FDatabaseName = u"MEMORY";
    } else {
      n->FDatabaseName = Utf8ToUnicode(db);
      n->FDatabaseFileName = Utf8ToUnicode(db);
      n->FPassword.Password = Password;
    }
    n->SetConnected(true);
    s = std::move(n);
  }
  return *s;
}

// A cursor on an open table with its buffers; everything is released on
// every path.
struct TOpenTable {
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;
  uint8_t* Edit = nullptr;
  uint8_t* Key = nullptr;
  uint8_t* Key2 = nullptr;

  TOpenTable(const std::string& db, const std::string& table, const AnsiString& Password) {
    Cursor.FSession = &SessionFor(db, Password);
    Cursor.FTableName = Utf8ToUnicode(table);
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Cursor.OpenTableByFieldDefs(f, i, c);
    Buf = Cursor.AllocateRecordBuffer();
    Edit = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
  }
  ~TOpenTable() {
    Cursor.ResetRange();
    for (uint8_t** p : {&Buf, &Edit, &Key, &Key2})
      if (*p) EngineMemoryManager().FreeAndNillMem(*p);
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.FEditRecordBuffer = nullptr;
    Cursor.FKeyBuffer = nullptr;
  }
  TOpenTable(const TOpenTable&) = delete;
  TOpenTable& operator=(const TOpenTable&) = delete;

  const TABSFieldDefs& Fields() const { return *Cursor.FVisibleFieldDefs; }

  void UseIndex(const std::string& name) {
    Cursor.SetIndexName(Utf8ToUnicode(name));
    if (Cursor.FIndexID == -1) UsageError("no index \"" + name + "\"");
  }

  std::string FieldText(int32_t i) {
    const TABSFieldDef& f = *Fields()[i];
    if (IsFieldNull(Buf, f.FieldNoReference)) return "\\N";
    if (f.IsBLOB()) {
      TABSStream* s = Cursor.InternalCreateBlobStream(false, false, i, bomRead, false);
      std::string r(size_t(s->Size()), '\0');
      s->Seek(0, soBeginning);
      if (!r.empty()) s->Read(r.data(), int64_t(r.size()));
      Cursor.InternalCloseBLOB(i);
      return r;
    }
    TABSVariant v;
    Cursor.GetFieldValue(v, i, false);
    return UnicodeToUtf8(v.AsWideString());
  }

  void SetFieldText(int32_t i, const std::string& text, uint8_t* rec) {
    const TABSFieldDef& f = *Fields()[i];
    if (text == "\\N" || (text.empty() && !IsStringFieldType(f.BaseFieldType))) {
      SetFieldNull(rec, f.FieldNoReference, true);
      return;
    }
    if (f.IsBLOB()) {
      TABSStream* s = Cursor.InternalCreateBlobStream(true, false, i, bomWrite, false);
      s->Write(text.data(), int64_t(text.size()));
      Cursor.InternalCloseBLOB(i);
      return;
    }
    TABSVariant v;
    v.SetAsWideString(Utf8ToUnicode(text));
    Cursor.SetFieldValue(v, i, false, rec);
  }

  // A key buffer over the index columns from the given texts.
  uint8_t* MakeKey(const std::vector<std::string>& keys, uint8_t*& slot) {
    const TABSIndexDef* d = Cursor.FIndexDefs->GetIndexDefByName(Cursor.FIndexName);
    if (int32_t(keys.size()) > d->ColumnCount()) UsageError("more key values than index columns");
    if (!slot) slot = Cursor.AllocateKeyRecordBuffer();
    Cursor.InternalInitKeyBuffer(slot);
    for (size_t k = 0; k < keys.size(); ++k) {
      const UnicodeString col = d->GetIndexColumn(int32_t(k))->FieldName;
      int32_t no = -1;
      for (int32_t i = 0; i < Fields().Count(); ++i)
        if (Fields()[i]->Name() == col) no = i;
      if (no < 0) UsageError("index column not found");
      SetFieldText(no, keys[k], slot);
    }
    return slot;
  }

  std::string Row() {
    std::string line;
    for (int32_t i = 0; i < Fields().Count(); ++i) {
      if (i) line += '\t';
      line += FieldText(i);
    }
    return line + "\n";
  }

  // Every row of the view in cursor order.
  std::string Rows(bool reverse = false) {
    std::string out;
    if (reverse)
      Cursor.InternalLast();
    else
      Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(reverse ? grmPrior : grmNext) == grrOK) out += Row();
    return out;
  }

  void Check(int32_t code, const char* what) {
    if (code == 0) return;
    std::string msg = std::string(what) + " failed with code " + std::to_string(code);
    if (!Cursor.FErrorMessage.empty()) msg += ": " + UnicodeToUtf8(Cursor.FErrorMessage);
    throw Exception(Utf8ToUnicode(msg));
  }
};

// "--name value" options after the positional arguments.
struct TOptions {
  std::vector<std::string> Positional;
  std::multimap<std::string, std::string> Values;
  std::vector<std::string> Flags;

  AnsiString Password;

  // Every command takes the database password as the file commands do.
  TOptions(const std::vector<std::string>& argsIn, std::initializer_list<const char*> withValue) {
    std::vector<std::string> args = argsIn;
    Password = TakePassword(args);
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a.rfind("--", 0) != 0) {
        Positional.push_back(a);
        continue;
      }
      bool takes = false;
      for (const char* w : withValue) takes = takes || a == w;
      if (!takes) {
        Flags.push_back(a);
        continue;
      }
      if (i + 1 >= args.size()) UsageError(a + " needs a value");
      Values.emplace(a, args[++i]);
    }
  }
  bool Has(const char* f) const { return std::find(Flags.begin(), Flags.end(), f) != Flags.end(); }
  std::string Value(const char* k) const {
    auto it = Values.find(k);
    if (it == Values.end()) UsageError(std::string(k) + " is required");
    return it->second;
  }
};

void NeedArgs(const TOptions& o, size_t n, const char* usage) {
  if (o.Positional.size() < n) UsageError(std::string("usage: ") + usage);
}

int CreateTable(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 3, "create-table DB T COLUMNS [--index NAME:COL[,COL...][:unique][:desc][:nocase]]...");
  TABSFieldDefs f;
  for (const std::string& col : Split(o.Positional[2], ',')) {
    const size_t colon = col.find(':');
    if (colon == std::string::npos) UsageError("column \"" + col + "\" is not name:type");
    std::string type = Upper(col.substr(colon + 1));
    int32_t size = 0;
    if (const size_t p = type.find('('); p != std::string::npos) {
      if (type.back() != ')') UsageError("bad type \"" + type + "\"");
      size = std::stoi(type.substr(p + 1, type.size() - p - 2));
      type = type.substr(0, p);
    }
    const TABSAdvancedFieldType t = SQLNameToAdvancedFieldType(Utf8ToUnicode(type));
    if (t == aftUnknown) UsageError("unknown type \"" + type + "\"");
    auto* d = f.AddCreated();
    d->SetName(Utf8ToUnicode(col.substr(0, colon)));
    d->SetFieldDefDataType(t, size);
  }
  TABSIndexDefs indexes;
  // A unique index is enforced through a unique constraint over it.
  TABSConstraintDefs constraints;
  for (auto [k, spec] : o.Values) {
    std::vector<std::string> parts = Split(spec, ':');
    if (parts.size() < 2) UsageError("index \"" + spec + "\" is not NAME:COLUMNS");
    auto* d = indexes.AddCreated();
    d->SetName(Utf8ToUnicode(parts[0]));
    bool desc = false, nocase = false;
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == "unique")
        d->Unique = true;
      else if (parts[i] == "desc")
        desc = true;
      else if (parts[i] == "nocase")
        nocase = true;
      else
        UsageError("unknown index option \"" + parts[i] + "\"");
    }
    TABSNameList names, ad, cs;
    for (const std::string& c : Split(parts[1], ',')) {
      names.push_back(Utf8ToUnicode(c));
      ad.push_back(desc ? u"DESC" : u"ASC");
      cs.push_back(nocase ? u"NO_CASE" : u"CASE");
    }
    d->AssignByNames(names, ad, cs);
    if (d->Unique) {
      auto* u = constraints.AddUnique();
      u->SetName(d->Name());
      u->SetIndexName(d->Name());
      for (const UnicodeString& n : names) u->AddColumn(n);
    }
  }
  TABSLocalCursor c;
  c.FSession = &SessionFor(o.Positional[0], o.Password);
  c.FTableName = Utf8ToUnicode(o.Positional[1]);
  c.CreateTable(f, indexes, constraints);
  return 0;
}

// CSV with a header line of column names; quotes double inside quoted fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cur;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(cur);
      cur.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(cur);
      cur.clear();
      if (!(row.size() == 1 && row[0].empty() && !any)) rows.push_back(row);
      row.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (quoted) throw Exception(u"unterminated quoted field in CSV");
  if (!cur.empty() || !row.empty()) {
    row.push_back(cur);
    rows.push_back(row);
  }
  return rows;
}

int Import(const std::vector<std::string>& args) {
  TOptions o(args, {});
  NeedArgs(o, 3, "import DB T FILE.csv");
  const auto rows = ParseCsv(ReadInput(o.Positional, 2));
  if (rows.empty()) UsageError("the CSV file has no header line");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  std::vector<int32_t> map;
  for (const std::string& name : rows[0]) {
    int32_t no = -1;
    for (int32_t i = 0; i < t.Fields().Count(); ++i)
      if (ZEVWideUpperCase(t.Fields()[i]->Name()) == ZEVWideUpperCase(Utf8ToUnicode(name))) no = i;
    if (no < 0) UsageError("column \"" + name + "\" not in the table");
    map.push_back(no);
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != map.size())
      throw Exception(Utf8ToUnicode("line " + std::to_string(r + 1) + ": expected " + std::to_string(map.size()) +
                                    " fields, got " + std::to_string(rows[r].size())));
    t.Cursor.InternalInitRecord(t.Buf, true);
    try {
      for (size_t i = 0; i < map.size(); ++i) t.SetFieldText(map[i], rows[r][i], t.Buf);
    } catch (...) {
      t.Cursor.InternalCancel(true);
      throw;
    }
    t.Cursor.InternalPost(true);
    const int32_t code = t.Cursor.FErrorCode;
    const UnicodeString message = t.Cursor.FErrorMessage;
    if (code != 0) t.Cursor.InternalCancel(true);
    t.Cursor.FErrorCode = code;
    t.Cursor.FErrorMessage = message;
    t.Check(code, ("line " + std::to_string(r + 1) + ": insert").c_str());
  }
  std::cout << rows.size() - 1 << " rows imported\n";
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 2, "dump DB T [--index NAME] [--reverse]");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  if (o.Values.count("--index")) t.UseIndex(o.Value("--index"));
  WriteOutput(t.Rows(o.Has("--reverse")));
  return 0;
}

// The rows whose leading index columns lie between the two keys (equal keys
// for find and delete).
void ApplyKeys(TOpenTable& t, const std::vector<std::string>& from, const std::vector<std::string>& to) {
  uint8_t* a = t.MakeKey(from, t.Key);
  uint8_t* b = t.MakeKey(to, t.Key2);
  t.Cursor.ApplyRange(a, b, int32_t(from.size()), int32_t(to.size()), false, false);
}

int Find(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 3, "find DB T --index NAME KEY...");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  t.UseIndex(o.Value("--index"));
  std::vector<std::string> keys(o.Positional.begin() + 2, o.Positional.end());
  ApplyKeys(t, keys, keys);
  const std::string rows = t.Rows();
  WriteOutput(rows);
  return rows.empty() ? 2 : 0;
}

int Range(const std::vector<std::string>& args) {
  TOptions o(args, {"--index", "--from", "--to"});
  NeedArgs(o, 2, "range DB T --index NAME --from KEY --to KEY");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  t.UseIndex(o.Value("--index"));
  ApplyKeys(t, Split(o.Value("--from"), ','), Split(o.Value("--to"), ','));
  WriteOutput(t.Rows());
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 3, "delete DB T --index NAME KEY...");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  t.UseIndex(o.Value("--index"));
  std::vector<std::string> keys(o.Positional.begin() + 2, o.Positional.end());
  ApplyKeys(t, keys, keys);
  int64_t n = 0;
  t.Cursor.InternalFirst();
  while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) {
    std::memcpy(t.Buf + t.Cursor.FBookmarkOffset, &t.Cursor.CurrentRecordID, sizeof(TABSPageItemID));
    t.Cursor.InternalDelete();
    t.Check(t.Cursor.FErrorCode, "delete");
    ++n;
    t.Cursor.InternalFirst();  // the view lost the row: walk it again from the start
  }
  std::cout << n << " rows deleted\n";
  return 0;
}

// Every table: the records in physical order, then every index walked in
// its order, which must list the same number of records with keys never
// decreasing.
int CheckMemory(const TOptions& o) {
  TABSLocalSession& s = SessionFor(o.Positional[0], o.Password);
  std::vector<UnicodeString> tables;
  s.GetTablesList(tables);
  int bad = 0;
  for (const UnicodeString& name : tables) {
    const int badBefore = bad;
    TOpenTable t(o.Positional[0], UnicodeToUtf8(name), o.Password);
    int64_t records = 0;
    t.Cursor.InternalFirst();
    while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) ++records;
    std::string report = UnicodeToUtf8(name) + ": " + std::to_string(records) + " records";
    if (records != t.Cursor.GetRecordCount()) {
      report += ", count says " + std::to_string(t.Cursor.GetRecordCount());
      ++bad;
    }
    TABSIndexDefs& defs = *t.Cursor.GetIndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TABSIndexDef* d = defs.GetIndexDef(i);
      if (d->Temporary) continue;
      t.Cursor.SetIndexName(d->Name());
      TABSIndex* index = t.Cursor.TableData()->IndexManager()->OpenIndex(d->ObjectID);
      int64_t n = 0;
      bool ordered = true;
      t.Cursor.InternalFirst();
      while (t.Cursor.GetRecordBuffer(grmNext) == grrOK) {
        if (n > 0 && index->CompareRecordBuffersByIndex(t.Edit, t.Buf, d->ColumnCount()) > 0) ordered = false;
        std::memcpy(t.Edit, t.Buf, size_t(t.Cursor.FRecordBufferSize));
        ++n;
      }
      report += ", index " + UnicodeToUtf8(d->Name()) + " " + std::to_string(n);
      if (n != records || !ordered) {
        report += ordered ? " (count differs)" : " (out of order)";
        ++bad;
      }
    }
    std::cout << report << (bad == badBefore ? ", ok" : "") << "\n";
  }
  return bad ? 3 : 0;
}

// One table of a file: its record page index, every record with its BLOB
// chains read through, and every index's tree and its order.
void CheckFileTable(const TOptions& o, const UnicodeString& name, const std::function<void(const std::string&)>& Problem) {
  const std::string table = "table " + UnicodeToUtf8(name) + ": ";
  auto guarded = [&](const std::string& what, const std::function<void()>& F) {
    try {
      F();
      return true;
    } catch (const Exception& e) {
      Problem(table + what + ": " + OneLine(e.Message()));
    } catch (const std::exception& e) {
      Problem(table + what + ": " + e.what());
    }
    return false;
  };
  std::unique_ptr<TOpenTable> t;
  if (!guarded("open", [&] { t = std::make_unique<TOpenTable>(o.Positional[0], UnicodeToUtf8(name), o.Password); }))
    return;
  const int32_t session = t->Cursor.FSession->SessionID();
  auto* data = static_cast<TABSDiskTableData*>(t->Cursor.TableData());
  guarded("record page index", [&] { data->DiskRecordManager()->ValidateRecordPageIndex(session); });
  int64_t records = 0;
  guarded("records", [&] {
    t->Cursor.InternalFirst();
    while (t->Cursor.GetRecordBuffer(grmNext) == grrOK) {
      ++records;
      for (int32_t i = 0; i < int32_t(t->Fields().Count()); ++i) t->FieldText(i);
    }
  });
  if (records != t->Cursor.GetRecordCount())
    Problem(table + std::to_string(records) + " records read, the count says " +
            std::to_string(t->Cursor.GetRecordCount()));
  TABSIndexDefs& defs = *t->Cursor.GetIndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TABSIndexDef* d = defs.GetIndexDef(i);
    if (d->Temporary) continue;
    const std::string what = "index " + UnicodeToUtf8(d->Name());
    guarded(what, [&] {
      t->Cursor.SetIndexName(d->Name());
      TABSIndex* index = t->Cursor.TableData()->IndexManager()->OpenIndex(d->ObjectID);
      if (auto* tree = dynamic_cast<TABSBTreeRecordIndex*>(index)) tree->CheckIntegrity(session);
      int64_t n = 0;
      bool ordered = true;
      t->Cursor.InternalFirst();
      while (t->Cursor.GetRecordBuffer(grmNext) == grrOK) {
        if (n > 0 && index->CompareRecordBuffersByIndex(t->Edit, t->Buf, d->ColumnCount()) > 0) ordered = false;
        std::memcpy(t->Edit, t->Buf, size_t(t->Cursor.FRecordBufferSize));
        ++n;
      }
      if (!ordered) Problem(table + what + ": keys out of order");
      if (n != records)
        Problem(table + what + ": " + std::to_string(n) + " entries for " + std::to_string(records) + " records");
    });
  }
}

// A file: its structure first, then the table list and every table, then
// the pages in use that no structure reaches; one line per problem.
int CheckFile(const TOptions& o) {
  int problems = 0;
  auto problem = [&](const std::string& Text) {
    std::cout << Text << "\n";
    ++problems;
  };
  bool opened = false;
  problems += CheckFileStructure(o.Positional[0], o.Password, std::cout, opened);
  if (!opened) return 3;
  std::vector<UnicodeString> tables;
  try {
    SessionFor(o.Positional[0], o.Password).GetTablesList(tables);
  } catch (const Exception& e) {
    problem("table list: " + OneLine(e.Message()));
    return 3;
  }
  for (size_t i = 0; i < tables.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (tables[i] == tables[j]) problem("table list: \"" + UnicodeToUtf8(tables[i]) + "\" is listed twice");
  for (const UnicodeString& name : tables) CheckFileTable(o, name, problem);
  try {
    for (int32_t n : FindLeakedPages(SessionFor(o.Positional[0], o.Password), problem))
      problem("page " + std::to_string(n) + ": in use but reached by no structure");
  } catch (const Exception& e) {
    problem("pages: " + OneLine(e.Message()));
  }
  return problems ? 3 : 0;
}

int Check(const std::vector<std::string>& args) {
  TOptions o(args, {});
  NeedArgs(o, 1, "check DB");
  return Upper(o.Positional[0]) == "MEMORY" ? CheckMemory(o) : CheckFile(o);
}

int RunFile(const std::vector<std::string>& args);

const std::vector<TZevdbCommand> kTable = {
    {"create-table", "DB T COLUMNS [--index NAME:COL[,COL...][:unique][:desc][:nocase]]...",
     "create a table (COLUMNS: name:type,...; DB a file or MEMORY)", CreateTable},
    {"import", "DB T FILE.csv", "append the rows of a CSV file with a header line", Import},
    {"dump", "DB T [--index NAME] [--reverse]", "print the rows tab-separated, NULL as \\N", Dump},
    {"find", "DB T --index NAME KEY...", "print the rows whose index key equals KEY...", Find},
    {"range", "DB T --index NAME --from KEY --to KEY", "print the rows with keys in the range", Range},
    {"delete", "DB T --index NAME KEY...", "delete the rows whose index key equals KEY...", Delete},
    {"check", "DB", "check the database: MEMORY its tables and indexes; a file every structure and leaked pages, one line per problem", Check},
    {"run", "FILE", "run a file of zevdb commands, one per line, in one process", RunFile},
};

// Words of a command line; double quotes group, a backslash escapes.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  bool in = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      cur += line[++i];
      in = true;
    } else if (c == '"') {
      quoted = !quoted;
      in = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in) w.push_back(cur);
      cur.clear();
      in = false;
    } else {
      cur += c;
      in = true;
    }
  }
  if (quoted) throw Exception(u"unterminated quote");
  if (in) w.push_back(cur);
  return w;
}

int RunFile(const std::vector<std::string>& args) {
  if (args.empty()) UsageError("usage: run FILE");
  std::istringstream in(ReadInput(args, 0));
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const TZevdbCommand* cmd = nullptr;
    for (const auto& table :
         {&CodecCommands(), &ValueCommands(), &CipherCommands(), &FileCommands(), &kTable, &ComponentCommands()})
      for (const TZevdbCommand& c : *table)
        if (w[0] == c.Name) cmd = &c;
    if (!cmd || w[0] == "run")
      throw Exception(Utf8ToUnicode("line " + std::to_string(lineNo) + ": unknown command \"" + w[0] + "\""));
    int rc;
    try {
      rc = cmd->Run(std::vector<std::string>(w.begin() + 1, w.end()));
    } catch (const Exception& e) {
      throw Exception(Utf8ToUnicode("line " + std::to_string(lineNo) + ": ") + e.Message());
    }
    if (rc != 0 && w[0] != "find") return rc;
    std::cout.flush();
  }
  return 0;
}

}  // namespace

const std::vector<TZevdbCommand>& TableCommands() { return kTable; }

}  // namespace qd4::zevdb
