// zevdb table commands over a database of this process's engine: DB is
// "MEMORY" (the memory database, alive for the whole process, so `run`
// keeps it across lines) or a database file.
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "db/components/ABSLocalEngine.h"
#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSVariant.h"
#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLeakedPages.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "platform/rtl/Exceptions.h"
#include "tools/zevdb/FieldText.h"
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

enum class TUse { Read, Write, Check };

// One session per database name for the life of the process; the password
// opens an encrypted file on first use.  A check opens a file read-only, so
// that it changes nothing.  A file marked for repair (a commit of it was
// interrupted) is not written to, and read with a warning.
TABSLocalSession& SessionFor(const std::string& db, const AnsiString& Password, TUse Use = TUse::Read) {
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
      n->FReadOnly = Use == TUse::Check;
    }
    n->SetConnected(true);
    // A command walks a whole table once: keep its pages (up to 64 MiB, or
    // a sixteenth of the free memory) rather than read them again.
    if (auto* d = dynamic_cast<TABSDiskDatabaseData*>(n->DatabaseData())) {
      TABSDiskPageManager& pm = *d->DiskPageManager();
      const int64_t pages = std::min<int64_t>(int64_t(64) << 20, EngineMemoryManager().GetFreeMemorySize() / 16) /
                            std::max(pm.PageSize(), 512);
      pm.SetCacheCapacity(int32_t(std::max<int64_t>(pm.CacheCapacity(), pages)));
    }
    if (n->FRepairNeeded && Use == TUse::Read)
      std::cerr << "zevdb: warning: database file \"" << db
                << "\" is marked for repair (a commit of it was interrupted); what it shows may be incomplete\n";
    s = std::move(n);
  }
  if (Use == TUse::Write) {
    if (s->FRepairNeeded)
      throw Exception(Utf8ToUnicode("database file \"" + db +
                                    "\" is marked for repair (a commit of it was interrupted): repair it before "
                                    "writing to it"));
    // Refused before any input is read (read-only, or held by another process).
    if (auto* d = dynamic_cast<TABSDiskDatabaseData*>(s->DatabaseData())) d->CheckWritable();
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
  bool ReadLocked = false;

  // A table read beside other processes' sessions (multi-user) is held
  // under a shared table lock for the whole command, so that what it shows
  // is one committed state: their commits wait, and none is seen in part.
  TOpenTable(const std::string& db, const std::string& table, const AnsiString& Password, TUse Use = TUse::Read) {
    Cursor.FSession = &SessionFor(db, Password, Use);
    Cursor.FTableName = Utf8ToUnicode(table);
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Cursor.OpenTableByFieldDefs(f, i, c);
    if (Use == TUse::Read && Cursor.FSession->MultiUser()) {
      if (!Cursor.LockTable(ltS, 2250, 40, true))
        throw Exception(Utf8ToUnicode("table \"" + table + "\" is locked by another process"));
      ReadLocked = true;
    }
    Buf = Cursor.AllocateRecordBuffer();
    Edit = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buf;
  }
  ~TOpenTable() {
    try {
      if (ReadLocked) Cursor.UnlockTable(ltS, true);
    } catch (const Exception&) {
    }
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
      return FormatBlob(f, r);
    }
    TABSVariant v;
    Cursor.GetFieldValue(v, i, false);
    return FormatValue(f, v);
  }

  // EArgumentException with the reason when the text is no value of the field.
  void SetFieldText(int32_t i, std::string_view text, uint8_t* rec) {
    const TABSFieldDef& f = *Fields()[i];
    bool null = false;
    TABSVariant v;
    std::string blob;
    // An empty field is NULL where it cannot be an empty text.
    if (text.empty() && !IsStringFieldType(f.BaseFieldType)) null = true;
    else ParseField(f, text, null, v, blob);
    if (null) {
      SetFieldNull(rec, f.FieldNoReference, true);
      return;
    }
    if (f.IsBLOB()) {
      TABSStream* s = Cursor.InternalCreateBlobStream(true, false, i, bomWrite, false);
      s->Write(blob.data(), int64_t(blob.size()));
      Cursor.InternalCloseBLOB(i);
      return;
    }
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

  void AppendRow(std::string& Out) {
    for (int32_t i = 0; i < Fields().Count(); ++i) {
      if (i) Out += '\t';
      Out += FieldText(i);
    }
    Out += '\n';
  }

  // Writes every row of the view in cursor order, a megabyte at a time;
  // answers their number.
  int64_t WriteRows(bool reverse = false) {
    std::string out;
    out.reserve(size_t(1) << 21);
    int64_t n = 0;
    if (reverse) Cursor.InternalLast();
    else Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(reverse ? grmPrior : grmNext) == grrOK) {
      AppendRow(out);
      ++n;
      if (out.size() >= (size_t(1) << 20)) {
        WriteOutput(out);
        out.clear();
      }
    }
    WriteOutput(out);
    return n;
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

// A name of a table, column or index: not empty, at most 255 characters
// (what the table's metadata can store).
void CheckName(const std::string& What, const std::string& Name) {
  if (Name.empty()) UsageError(What + " has no name");
  size_t bad = 0;
  if (!IsValidUtf8(Name, bad)) UsageError(What + " \"" + OneLine(Utf8ToUnicode(Name)) + "\" is not valid UTF-8");
  if (Utf8ToUnicode(Name).size() > 255)
    UsageError(What + " name \"" + Name.substr(0, 20) + "...\" is longer than 255 characters");
}

// Column types whose size is their length: a size of 1 to 65535 is required.
bool TakesSize(TABSBaseFieldType t) {
  return t == bftChar || t == bftVarchar || t == bftWideChar || t == bftWideVarchar || t == bftBytes ||
         t == bftVarBytes;
}

int CreateTable(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 3, "create-table DB T COLUMNS [--index NAME:COL[,COL...][:unique][:desc][:nocase]]...");
  if (o.Positional.size() > 3)
    UsageError("create-table takes one list of columns (name:type,...), not " +
               std::to_string(o.Positional.size() - 2));
  CheckName("the table", o.Positional[1]);
  TABSFieldDefs f;
  std::vector<UnicodeString> columns;  // upper-cased, to find repeats
  for (const std::string& col : Split(o.Positional[2], ',')) {
    const size_t colon = col.find(':');
    if (colon == std::string::npos) UsageError("column \"" + col + "\" is not name:type");
    const std::string name = col.substr(0, colon);
    CheckName("a column", name);
    std::string type = Upper(col.substr(colon + 1));
    int64_t size = 0;
    bool sized = false;
    if (const size_t p = type.find('('); p != std::string::npos) {
      const std::string digits = type.substr(p + 1, type.size() - p - 2);
      if (type.back() != ')' || digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        UsageError("column \"" + name + "\": \"" + col.substr(colon + 1) + "\" is not TYPE or TYPE(SIZE)");
      size = std::stoll(digits);
      sized = true;
      type = type.substr(0, p);
    }
    const TABSAdvancedFieldType t = SQLNameToAdvancedFieldType(Utf8ToUnicode(type));
    if (t == aftUnknown) UsageError("column \"" + name + "\": unknown type \"" + type + "\"");
    const TABSBaseFieldType base = AdvancedToBaseFieldType(t);
    if (TakesSize(base) && (!sized || size < 1 || size > 65535))
      UsageError("column \"" + name + "\": " + type + " needs a size from 1 to 65535, as " + type + "(20)");
    if (!TakesSize(base) && sized) UsageError("column \"" + name + "\": " + type + " takes no size");
    const UnicodeString key = ZEVWideUpperCase(Utf8ToUnicode(name));
    if (std::find(columns.begin(), columns.end(), key) != columns.end())
      UsageError("column \"" + name + "\" is named twice");
    columns.push_back(key);
    auto* d = f.AddCreated();
    d->SetName(Utf8ToUnicode(name));
    d->SetFieldDefDataType(t, int32_t(size));
  }
  TABSIndexDefs indexes;
  // A unique index is enforced through a unique constraint over it.
  TABSConstraintDefs constraints;
  std::vector<UnicodeString> indexNames;
  for (auto [k, spec] : o.Values) {
    std::vector<std::string> parts = Split(spec, ':');
    if (parts.size() < 2) UsageError("index \"" + spec + "\" is not NAME:COLUMNS");
    CheckName("an index", parts[0]);
    const UnicodeString indexKey = ZEVWideUpperCase(Utf8ToUnicode(parts[0]));
    if (std::find(indexNames.begin(), indexNames.end(), indexKey) != indexNames.end())
      UsageError("index \"" + parts[0] + "\" is named twice");
    indexNames.push_back(indexKey);
    auto* d = indexes.AddCreated();
    d->SetName(Utf8ToUnicode(parts[0]));
    bool desc = false, nocase = false;
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == "unique") d->Unique = true;
      else if (parts[i] == "desc") desc = true;
      else if (parts[i] == "nocase") nocase = true;
      else UsageError("index \"" + parts[0] + "\": unknown option \"" + parts[i] + "\" (unique, desc, nocase)");
    }
    TABSNameList names, ad, cs;
    for (const std::string& c : Split(parts[1], ',')) {
      const UnicodeString key = ZEVWideUpperCase(Utf8ToUnicode(c));
      if (std::find(columns.begin(), columns.end(), key) == columns.end())
        UsageError("index \"" + parts[0] + "\": no column \"" + c + "\" in the table");
      for (const UnicodeString& n : names)
        if (ZEVWideUpperCase(n) == key) UsageError("index \"" + parts[0] + "\" names column \"" + c + "\" twice");
      names.push_back(Utf8ToUnicode(c));
      ad.push_back(desc ? u"DESC" : u"ASC");
      cs.push_back(nocase ? u"NO_CASE" : u"CASE");
    }
    d->AssignByNames(names, ad, cs);
    AddConstraintForIndexDef(*d, constraints);
  }
  TABSLocalSession& session = SessionFor(o.Positional[0], o.Password, TUse::Write);
  if (session.TableExists(Utf8ToUnicode(o.Positional[1])))
    UsageError("table \"" + o.Positional[1] + "\" already exists");
  TABSLocalCursor c;
  c.FSession = &session;
  c.FTableName = Utf8ToUnicode(o.Positional[1]);
  c.CreateTable(f, indexes, constraints);
  return 0;
}

// The rows of an import file: their fields in one list, each row the
// fields from its start to the next row's, with the line it starts on.
struct TImportRows {
  std::vector<std::string_view> Fields;
  std::vector<size_t> Start;  // one more than rows: the end
  std::vector<size_t> Line;
  size_t Count() const { return Line.size(); }
  size_t Size(size_t Row) const { return Start[Row + 1] - Start[Row]; }
  std::string_view Field(size_t Row, size_t i) const { return Fields[Start[Row] + i]; }
  void Begin(size_t AtLine) {
    if (Start.empty()) Start.push_back(0);
    Line.push_back(AtLine);
  }
  void End() { Start.push_back(Fields.size()); }
  // Takes back a row that turned out to be an empty line.
  void Drop() {
    Fields.resize(Start.back());
    Line.pop_back();
  }
};

// CSV: quotes double inside quoted fields, which may span lines.  Fields
// point into Text or, for quoted fields with doubled quotes, into Unquoted.
// An empty line is no row.
TImportRows ParseCsv(std::string_view text, std::deque<std::string>& Unquoted) {
  TImportRows rows;
  rows.Fields.reserve(text.size() / 16 + 16);
  size_t line = 1;
  size_t i = 0;
  bool open = false;
  auto endRow = [&] {
    if (rows.Fields.size() - rows.Start.back() == 1 && rows.Fields.back().empty()) rows.Drop();
    else rows.End();
    open = false;
  };
  while (i < text.size()) {
    if (!open) {
      rows.Begin(line);
      open = true;
    }
    if (text[i] == '"') {
      const size_t start = ++i, startLine = line;
      bool doubled = false;
      for (;;) {
        if (i >= text.size())
          throw Exception(Utf8ToUnicode("line " + std::to_string(startLine) + ": unterminated quoted field"));
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          doubled = true;
          i += 2;
          continue;
        }
        if (text[i] == '"') break;
        if (text[i] == '\n') ++line;
        ++i;
      }
      std::string_view field = text.substr(start, i - start);
      ++i;  // the closing quote
      if (doubled) {
        std::string u;
        for (size_t k = 0; k < field.size(); ++k) {
          u += field[k];
          if (field[k] == '"') ++k;
        }
        Unquoted.push_back(std::move(u));
        field = Unquoted.back();
      }
      rows.Fields.push_back(field);
      if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
        throw Exception(Utf8ToUnicode("line " + std::to_string(line) + ": text after a quoted field"));
    } else {
      size_t end = i;
      while (end < text.size() && text[end] != ',' && text[end] != '\n' && text[end] != '\r') ++end;
      rows.Fields.push_back(text.substr(i, end - i));
      i = end;
    }
    if (i >= text.size()) break;
    if (text[i] == ',') {
      ++i;
      if (i == text.size()) rows.Fields.push_back({});
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
    endRow();
  }
  if (open) endRow();
  return rows;
}

// The dump's form: one row per line, fields between tabs, no header; the
// empty rest after the last line break is no row.
TImportRows ParseTsv(std::string_view text) {
  TImportRows rows;
  rows.Fields.reserve(text.size() / 16 + 16);
  size_t line = 0;
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(i, end - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    rows.Begin(++line);
    for (size_t f = 0;;) {
      const size_t tab = l.find('\t', f);
      rows.Fields.push_back(l.substr(f, (tab == std::string_view::npos ? l.size() : tab) - f));
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    rows.End();
    i = end + 1;
  }
  return rows;
}

std::string LineText(size_t Line) { return "line " + std::to_string(Line); }

bool EndsWith(const std::string& s, const char* Suffix) {
  const size_t n = std::strlen(Suffix);
  return s.size() >= n && s.compare(s.size() - n, n, Suffix) == 0;
}

// All rows or none: the rows go in one transaction, which the first bad
// line (named in the error) rolls back.
int Import(const std::vector<std::string>& args) {
  TOptions o(args, {});
  NeedArgs(o, 3, "import DB T FILE [--tsv|--csv]");
  const bool tsv = o.Has("--tsv") || (!o.Has("--csv") && EndsWith(o.Positional[2], ".tsv"));
  // The table first: a file that cannot be written is refused before the
  // input is read.
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password, TUse::Write);
  const TInput input = ReadInput(o.Positional, 2);
  std::deque<std::string> unquoted;  // fields views point into: a deque does not move them
  const TImportRows rows = tsv ? ParseTsv(input.view()) : ParseCsv(input.view(), unquoted);
  if (!tsv && rows.Count() == 0) UsageError("the CSV file has no header line");
  std::vector<int32_t> map;
  if (tsv) {
    for (int32_t i = 0; i < t.Fields().Count(); ++i) map.push_back(i);
  } else {
    for (size_t k = 0; k < rows.Size(0); ++k) {
      const std::string_view name = rows.Field(0, k);
      const UnicodeString key = ZEVWideUpperCase(Utf8ToUnicode(name));
      int32_t no = -1;
      for (int32_t i = 0; i < t.Fields().Count(); ++i)
        if (ZEVWideUpperCase(t.Fields()[i]->Name()) == key) no = i;
      if (no < 0) UsageError("line 1: column \"" + std::string(name) + "\" is not in the table");
      if (std::find(map.begin(), map.end(), no) != map.end())
        UsageError("line 1: column \"" + std::string(name) + "\" is named twice");
      map.push_back(no);
    }
  }
  TABSLocalSession& session = *static_cast<TABSLocalSession*>(t.Cursor.FSession);
  const bool own = !session.InTransaction();
  if (own) session.StartTransaction();
  try {
    for (size_t r = tsv ? 0 : 1; r < rows.Count(); ++r) {
      const size_t line = rows.Line[r];
      if (rows.Size(r) != map.size())
        throw Exception(Utf8ToUnicode(LineText(line) + ": expected " + std::to_string(map.size()) + " fields, got " +
                                      std::to_string(rows.Size(r))));
      t.Cursor.InternalInitRecord(t.Buf, true);
      for (size_t i = 0; i < map.size(); ++i) {
        try {
          t.SetFieldText(map[i], rows.Field(r, i), t.Buf);
        } catch (const Exception& e) {
          t.Cursor.InternalCancel(true);
          throw Exception(Utf8ToUnicode(LineText(line) + ", column " + std::to_string(i + 1) + " (" +
                                        UnicodeToUtf8(t.Fields()[map[i]]->Name()) + "): ") +
                          e.Message());
        }
      }
      t.Cursor.InternalPost(true);
      const int32_t code = t.Cursor.FErrorCode;
      const UnicodeString message = t.Cursor.FErrorMessage;
      if (code != 0) {
        t.Cursor.InternalCancel(true);
        t.Cursor.FErrorCode = code;
        t.Cursor.FErrorMessage = message;
        t.Check(code, (LineText(line) + ": insert").c_str());
      }
    }
    if (own) session.Commit(false);
  } catch (...) {
    if (own) session.Rollback();
    throw;
  }
  std::cout << rows.Count() - (tsv ? 0 : 1) << " rows imported\n";
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 2, "dump DB T [--index NAME] [--reverse]");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  if (o.Values.count("--index")) t.UseIndex(o.Value("--index"));
  t.WriteRows(o.Has("--reverse"));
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
  return t.WriteRows() == 0 ? 2 : 0;
}

int Range(const std::vector<std::string>& args) {
  TOptions o(args, {"--index", "--from", "--to"});
  NeedArgs(o, 2, "range DB T --index NAME --from KEY --to KEY");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password);
  t.UseIndex(o.Value("--index"));
  ApplyKeys(t, Split(o.Value("--from"), ','), Split(o.Value("--to"), ','));
  t.WriteRows();
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  TOptions o(args, {"--index"});
  NeedArgs(o, 3, "delete DB T --index NAME KEY...");
  TOpenTable t(o.Positional[0], o.Positional[1], o.Password, TUse::Write);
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
void CheckFileTable(const TOptions& o, const UnicodeString& name,
                    const std::function<void(const std::string&)>& Problem) {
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
  // One state of the whole file: the check holds it alone (the single-user
  // claim) while it runs, so a file that other processes have open is busy.
  // A file the engine cannot open is the structure check's to report.
  try {
    auto* d = dynamic_cast<TABSDiskDatabaseData*>(SessionFor(o.Positional[0], o.Password, TUse::Check).DatabaseData());
    if (d && !d->HoldsFileAlone()) {
      std::cerr << "zevdb check: database file \"" << o.Positional[0]
                << "\" is busy: another process has it open; check it when no process has\n";
      return 4;
    }
  } catch (const Exception&) {
  }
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
    SessionFor(o.Positional[0], o.Password, TUse::Check).GetTablesList(tables);
  } catch (const Exception& e) {
    problem("table list: " + OneLine(e.Message()));
    return 3;
  }
  for (size_t i = 0; i < tables.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (tables[i] == tables[j]) problem("table list: \"" + UnicodeToUtf8(tables[i]) + "\" is listed twice");
  for (const UnicodeString& name : tables) CheckFileTable(o, name, problem);
  try {
    TABSLocalSession& session = SessionFor(o.Positional[0], o.Password);
    TABSDiskPageManager* pm = static_cast<TABSDiskDatabaseData*>(session.DatabaseData())->DiskPageManager();
    pm->ReadDBHeader();
    const bool uncommittedLeft = pm->DBHeader()->UncommittedPageCount > 0;
    int32_t left = 0;
    for (int32_t n : FindLeakedPages(session, problem)) {
      // Pages of a transaction that never ended, which the next open that
      // has the file to itself frees, are no damage.
      uint8_t header[DiskPageHeaderSize];
      pm->ReadPageRegion(header, n, 0, DiskPageHeaderSize);
      if (uncommittedLeft && !IsCommittedPageHeader(header)) ++left;
      else problem("page " + std::to_string(n) + ": in use but reached by no structure");
    }
    if (left)
      std::cout << "note: " << left << " pages allocated by transactions that never ended; the next open that has "
                << "the file to itself frees them\n";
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
    {"import", "DB T FILE [--csv|--tsv]",
     "append all rows of FILE or none: CSV with a header line, or (FILE.tsv, --tsv) dump's form", Import},
    {"dump", "DB T [--index NAME] [--reverse]",
     "print the rows tab-separated: NULL \\N, \\t \\n \\r \\\\ escaped, \".\" decimals, ISO dates", Dump},
    {"find", "DB T --index NAME KEY...", "print the rows whose index key equals KEY...", Find},
    {"range", "DB T --index NAME --from KEY --to KEY", "print the rows with keys in the range", Range},
    {"delete", "DB T --index NAME KEY...", "delete the rows whose index key equals KEY...", Delete},
    {"check", "DB",
     "check the database: MEMORY its tables and indexes; a file every structure and leaked pages, one line per problem "
     "(exit 3; 4 when another process has the file open)",
     Check},
    {"run", "FILE", "run a file of zevdb commands, one per line, in one process", RunFile},
};

// Words of a command line; double quotes group, a backslash escapes a quote,
// a blank, a tab or a backslash and stands as itself before anything else
// (so that \N, the null of `set`, reaches the command whole).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  bool in = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      const char n = line[i + 1];
      if (n == '"' || n == '\\' || n == ' ' || n == '\t') ++i;
      cur += line[i];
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
  std::istringstream in{std::string(ReadInput(args, 0).view())};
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
