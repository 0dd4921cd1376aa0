// zevdb commands through the query component: `sql` runs a statement or a
// script on a database through TABSQuery and prints what it yields, as the
// host's queries run.  Results print as tab-separated text with a header
// line of column names, each value in the form of `dump` (FieldText.h);
// "rows affected: N" goes to stderr for each statement without rows.
// `export-sql` writes a table as the SQL script of TABSTable::ExportToSQL,
// in UTF-8, which `sql` (or zevsql) runs again into another database.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLComponentsIntf.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/data/Params.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "tools/zevdb/FieldText.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// Runs SQL text on a database, or has a table written out as SQL. Sql parses its words into
// TSqlOptions, opens the database, sets the text and the -P values on a query, prepares it and
// hooks OnStatementDone before running it; output comes from that hook and, for a closing query,
// from the query component. ExportSql shares the password handling and OpenDatabase, but leaves
// the script to the table component. Both attach to the database by name and declare it first, so
// that it outlives the query or table.
struct TSqlOptions {
  std::string Db;
  std::string File;
  std::string Text;
  // Kept apart from Text so that -e with an empty text still counts as given, and Sql does not
  // turn to standard input.
  bool HasText = false;
  bool Create = false;
  std::vector<std::string> Params;
  AnsiString Password;
};

TSqlOptions ParseSqlArgs(std::vector<std::string> Args) {
  TSqlOptions o;
  o.Password = TakePassword(Args);
  std::vector<std::string> words;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= Args.size()) UsageError(a + " needs a value");
      // Takes the next argument whatever it looks like, so SQL text that starts with "-" is not
      // mistaken for an option.
      return Args[++i];
    };
    if (a == "-e") {
      o.Text = value();
      o.HasText = true;
    } else if (a == "-P") {
      o.Params.push_back(value());
    } else if (a == "--create") {
      o.Create = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this test and goes on as a plain word.
      UsageError("unknown option \"" + a + "\"");
    } else {
      words.push_back(a);
    }
  }
  if (words.empty() || words.size() > 2 || (o.HasText && words.size() > 1))
    UsageError("usage: sql DB [FILE] [-e TEXT] [-P NAME=VALUE[:TYPE]]... [--create] [--password-file F]");
  o.Db = words[0];
  if (words.size() == 2) o.File = words[1];
  return o;
}

// SetParam goes straight on to use the converted value after calling this, so it must never
// return.
[[noreturn]] void BadValue(const std::string& Value, const std::string& Type) {
  UsageError("\"" + Value + "\" is no " + Type + " value");
}

bool IsParamType(const std::string& Name) {
  for (const char* t : {"string", "integer", "largeint", "float", "boolean", "date", "datetime", "null"})
    if (Name == t) return true;
  return false;
}

// -P NAME=VALUE[:TYPE] onto the query's parameter NAME (which must be one).
void SetParam(TABSQuery& Query, const std::string& Spec) {
  // The first "=" splits name from value, so the value may hold more of them.
  const size_t eq = Spec.find('=');
  if (eq == std::string::npos || eq == 0) UsageError("-P takes NAME=VALUE[:TYPE], not \"" + Spec + "\"");
  TParam& p = *Query.ParamByName(Utf8ToUnicode(Spec.substr(0, eq)));
  std::string value = Spec.substr(eq + 1);
  std::string type = "string";
  // The last colon starts a type only when a known type name follows, in lower case. "t=12:30"
  // stays the string "12:30", "n=5:integer" gives the integer 5, and a text that itself ends in
  // ":date" needs ":string" after it.
  if (const size_t colon = value.rfind(':'); colon != std::string::npos && IsParamType(value.substr(colon + 1))) {
    type = value.substr(colon + 1);
    value.resize(colon);
  }
  const UnicodeString u = Utf8ToUnicode(value);
  if (type == "string") {
    p.SetAsString(u);
  } else if (type == "integer") {
    int32_t i;
    if (!TryStrToInt(u, i)) BadValue(value, type);
    p.SetAsInteger(i);
  } else if (type == "largeint") {
    int64_t i;
    if (!TryStrToInt64(u, i)) BadValue(value, type);
    p.SetAsLargeInt(i);
  } else if (type == "float") {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double d = std::strtod(value.c_str(), &end);
    // The empty test is needed: strtod stops at once on an empty string, where *end is already the
    // terminator and looks like a full match.
    if (value.empty() || *end || errno == ERANGE) BadValue(value, type);
    p.SetAsFloat(d);
  } else if (type == "boolean") {
    if (value != "true" && value != "false" && value != "1" && value != "0") BadValue(value, type);
    p.SetAsBoolean(value == "true" || value == "1");
  } else if (type == "date" || type == "datetime") {
    unsigned y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    char tail = 0;
    const bool date = type == "date";
    // The closing %c converts only if something follows the last number. "2024-01-05" gives 3 and
    // passes; "2024-01-05x" gives 4 and is refused.
    const int got = date ? std::sscanf(value.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail)
                         : std::sscanf(value.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &m, &d, &h, &n, &s, &tail);
    TDateTime t;
    if (got != (date ? 3 : 6) || !TryEncodeDateTime(int(y), int(m), int(d), int(h), int(n), int(s), 0, t))
      BadValue(value, type);
    if (date) p.SetAsDate(t);
    else p.SetAsDateTime(t);
  } else {
    // Type null: any text before the colon is ignored.
    p.Clear();
  }
}

// The header line and every row of an open dataset of the engine, from its
// first row.
void WriteDataSet(TABSDataSet& Data, std::string& Out) {
  // Header and rows walk the same visible fields in the same order, which keeps values under their
  // names.
  const TABSFieldDefs& defs = *Data.Handle()->FVisibleFieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i) Out += (i ? "\t" : "") + EscapeText(UnicodeToUtf8(defs[i]->Name()));
  Out += '\n';
  TABSVariant v;
  for (Data.First(); !Data.Eof(); Data.Next()) {
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (i) Out += '\t';
      Data.GetFieldValue(v, i, false);
      // NULL is settled first, so neither formatter is handed a null value.
      if (v.IsNull()) Out += "\\N";
      else if (defs[i]->IsBLOB())
        Out += FormatBlob(*defs[i], std::string_view(reinterpret_cast<const char*>(v.pData()), size_t(v.DataSize())));
      else Out += FormatValue(*defs[i], v);
    }
    Out += '\n';
  }
}

// The database DB opened: a file (made when missing only with Create) or MEMORY.
void OpenDatabase(TABSDatabase& Db, const std::string& Name, const AnsiString& Password, bool Create) {
  InitLocalEngine();
  Db.SetSilentMode(true);
  // The name matches in any case, and password and Create then play no part. A file called
  // "memory" needs a path, such as "./memory".
  if (AnsiUpperCase(Utf8ToUnicode(Name)) == u"MEMORY") {
    Db.SetDatabaseName(u"MEMORY");
  } else {
    Db.SetDatabaseName(u"zevdb_sql");
    Db.SetDatabaseFileName(Utf8ToUnicode(Name));
    // Set ahead of CreateDatabase and Open, so that it is in place for a new file as for an
    // existing one.
    Db.SetPassword(AnsiToUnicode(Password));
    if (!Db.Exists()) {
      if (!Create) UsageError("no database file \"" + Name + "\"");
      Db.CreateDatabase();
    }
  }
  Db.Open();
}

int Sql(const std::vector<std::string>& Args) {
  const TSqlOptions o = ParseSqlArgs(Args);
  std::string text;
  if (o.HasText) {
    text = o.Text;
  } else {
    // Index 1 lies past the end of this one-element list, which selects standard input. The text
    // is read before the database is opened or created.
    const TInput in = ReadInput({o.File}, o.File.empty() ? 1 : 0);
    text.assign(in.view());
  }
  TABSDatabase db;
  OpenDatabase(db, o.Db, o.Password, o.Create);

  TABSQuery q;
  q.SetDatabaseName(db.DatabaseName());
  const UnicodeString sql = Utf8ToUnicode(text);
  q.SetSQLText(sql);
  // SetParam looks names up in the query, so the SQL text has to be set by now.
  for (const std::string& p : o.Params) SetParam(q, p);
  // A query's last command is opened by the query component; other scripts
  // are run by ExecSQL.
  const bool query = LastCommandIsQuery(sql);
  q.Prepare();
  TABSLocalSQLProcessor& p = *q.StmtHandle();
  // Every statement's answer as it finishes, but the last query's: that one
  // is the query component's own result.
  p.OnStatementDone = [&](TABSSQLCommand& s) {
    const TABSLexer& l = *p.Lexer();
    // Command numbers start at 0: in a script of three that ends in a query, number 2 is skipped
    // here (2 + 1 == 3) and printed after Open, while 0 and 1 are answered here.
    if (query && l.CurrentCommandNo + 1 == l.NumCommands()) return;
    if (TABSSQLTable* t = s.GetResultDataset()) {
      auto* d = dynamic_cast<TABSDataSet*>(SQLComponents().DataSetOf(*t));
      if (!d) throw Exception(u"A result is not a dataset of the engine");
      std::string out;
      WriteDataSet(*d, out);
      WriteOutput(out);
    } else {
      // Puts earlier results ahead of the count when both streams go to one terminal.
      std::cout.flush();
      std::cerr << "rows affected: " << s.RowsAffected << '\n';
    }
  };
  if (query) {
    q.Open();
    std::string out;
    WriteDataSet(q, out);
    WriteOutput(out);
    q.Close();
  } else {
    q.ExecSQL();
  }
  return 0;
}

int ExportSql(const std::vector<std::string>& Args) {
  // A copy, since TakePassword erases from the list it is given.
  std::vector<std::string> args = Args;
  const AnsiString password = TakePassword(args);
  TABSExportToSqlOptions options;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--data") options.Data = true;
    else if (a == "--no-structure") options.Structure = false;
    else if (a == "--no-drop") options.AddDropTable = false;
    else if (a == "--blob-settings") options.BlobSettings = true;
    else if (a == "--field-names") options.FieldNamesInInserts = true;
    else if (a.size() > 1 && a[0] == '-') UsageError("unknown option \"" + a + "\"");
    else words.push_back(a);
  }
  if (words.size() != 2)
    UsageError("usage: export-sql DB T [--data] [--no-structure] [--no-drop] [--blob-settings] [--field-names]");
  TABSDatabase db;
  OpenDatabase(db, words[0], password, false);
  TABSTable t;
  t.SetDatabaseName(db.DatabaseName());
  t.SetTableName(Utf8ToUnicode(words[1]));
  // The table gets a pointer to the local options, which are declared before it and so outlive it.
  t.SetExportToSqlOptions(&options);
  WriteOutput(UnicodeToUtf8(t.ExportToSQL()));
  return 0;
}

// The option lists here are help text; the parsers above decide what is accepted, so a new option
// belongs in both places.
const std::vector<TZevdbCommand> kCommands = {
    {"sql", "DB [FILE] [-e TEXT] [-P NAME=VALUE[:TYPE]]... [--create]",
     "run SQL (a statement or a script; -e, FILE or standard input) through the query component; results as "
     "tab-separated text with a header line, counts on stderr",
     Sql},
    {"export-sql", "DB T [--data] [--no-structure] [--no-drop] [--blob-settings] [--field-names]",
     "the table as an SQL script (UTF-8) that makes it anew: DROP, CREATE TABLE with its indexes, "
     "and with --data one INSERT per row",
     ExportSql},
};

}  // namespace

// The table is built during static initialization, so another file's static initializer must not
// rely on it.
const std::vector<TZevdbCommand>& SqlCommands() { return kCommands; }

}  // namespace qd4::zevdb
