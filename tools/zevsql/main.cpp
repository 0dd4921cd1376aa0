// zevsql: SQL on a database file or the memory database from the command line.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSVariant.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLProcessor.h"
#include "db/sql/ABSSQLResultRows.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "platform/data/IndexDefs.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tools/zevsql/ZevsqlFormat.h"

namespace qd4::zevsql {

namespace {

const char kHelp[] =
    "usage: zevsql [OPTIONS] DB [FILE]\n"
    "       zevsql --batch [OPTIONS] DB\n"
    "Runs SQL on DB, a database file (made when it is not there) or MEMORY.\n"
    "The SQL comes from -e TEXT, else FILE, else standard input; each result\n"
    "prints as tab-separated text with a header line (NULL as \\N, dates as\n"
    "YYYY-MM-DD, date-times as YYYY-MM-DD HH:NN:SS, floats with '.', Booleans\n"
    "as true/false; tab, newline, CR and backslash inside a value as \\t, \\n,\n"
    "\\r and \\\\); \"rows affected: N\" goes to stderr after each statement\n"
    "without rows.  A failure prints the engine's message on stderr, exit 2.\n"
    "\n"
    "options:\n"
    "  -e TEXT                 the SQL to run\n"
    "  -P NAME=VALUE[:TYPE]    a parameter (:NAME in the SQL); TYPE is string\n"
    "                          (default), integer, largeint, float, boolean,\n"
    "                          date (YYYY-MM-DD), datetime or null\n"
    "  --password-file F       the database password: the first line of F,\n"
    "                          else the environment variable ZEVDB_PASSWORD\n"
    "  --describe T            the columns and indexes of table T\n"
    "  --tokens                the lexer's dump of the SQL instead of running it\n"
    "  --batch                 statements from standard input, each ended by a\n"
    "                          line holding only ';;'; each answered by 'ok' or\n"
    "                          'error<TAB>message', the rows of a query without\n"
    "                          a header, then a line holding only '.'; the\n"
    "                          answers are flushed when no further whole\n"
    "                          statement has arrived\n";

[[noreturn]] void Usage(const std::string& Text) { throw EArgumentException(Utf8ToUnicode(Text)); }

struct TOptions {
  std::string Db;
  std::string File;
  std::string Text;
  bool HasText = false;
  std::vector<std::string> Params;
  std::string PasswordFile;
  std::string Describe;
  bool Tokens = false;
  bool Batch = false;
};

TOptions ParseArgs(int argc, char** argv) {
  TOptions o;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "-e") {
      o.Text = value();
      o.HasText = true;
    } else if (a == "-P") {
      o.Params.push_back(value());
    } else if (a == "--password-file") {
      o.PasswordFile = value();
    } else if (a == "--describe") {
      o.Describe = value();
    } else if (a == "--tokens") {
      o.Tokens = true;
    } else if (a == "--batch") {
      o.Batch = true;
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      Usage("a password is never given on the command line: use ZEVDB_PASSWORD or --password-file");
    } else if (a.size() > 1 && a[0] == '-') {
      Usage("unknown option \"" + a + "\"; see zevsql --help");
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) Usage("no database given; see zevsql --help");
  if (words.size() > 2) Usage("too many arguments; see zevsql --help");
  o.Db = words[0];
  if (words.size() == 2) o.File = words[1];
  if (o.Batch && (o.HasText || !o.File.empty())) Usage("--batch reads its statements from standard input only");
  return o;
}

std::string PasswordFrom(const std::string& File) {
  std::string pw;
  if (!File.empty()) {
    std::ifstream f(File, std::ios::binary);
    if (!f) Usage("cannot read password file \"" + File + "\"");
    std::getline(f, pw);
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
  } else if (const char* e = std::getenv("ZEVDB_PASSWORD")) {
    pw = e;
  }
  return pw;
}

std::string ReadAll(std::istream& In) {
  // A file's size is known ahead: a script of many megabytes is then read
  // into its one buffer, not copied as it grows and once more at the end.
  std::string s;
  const std::istream::pos_type at = In.tellg();
  if (at != std::istream::pos_type(-1) && In.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = In.tellg();
    In.seekg(at);
    if (end != std::istream::pos_type(-1) && end > at) s.reserve(size_t(end - at));
  }
  In.clear();
  char buf[1 << 16];
  while (In.read(buf, sizeof buf) || In.gcount() > 0) s.append(buf, size_t(In.gcount()));
  return s;
}

// The parameter list of -P options.
void FillParams(const std::vector<std::string>& Specs, TABSSQLParams& Params) {
  for (const std::string& spec : Specs) {
    const size_t eq = spec.find('=');
    if (eq == std::string::npos || eq == 0) Usage("-P takes NAME=VALUE[:TYPE], not \"" + spec + "\"");
    TABSSQLParam* p = Params.AddCreated();
    p->Name = Utf8ToUnicode(spec.substr(0, eq));
    std::string value = spec.substr(eq + 1);
    std::string type = "string";
    const size_t colon = value.rfind(':');
    if (colon != std::string::npos && IsParamType(value.substr(colon + 1))) {
      type = value.substr(colon + 1);
      value.resize(colon);
    }
    SetParamValue(*p, value, type);
  }
}

// The database DB opened: a file, made when it is not there, or MEMORY.
std::unique_ptr<TABSDatabase> OpenDatabase(const TOptions& o) {
  auto d = std::make_unique<TABSDatabase>();
  d->SetSilentMode(true);
  if (AnsiUpperCase(Utf8ToUnicode(o.Db)) == u"MEMORY") {
    d->SetDatabaseName(u"MEMORY");
  } else {
    d->SetDatabaseName(u"zevsql");
    d->SetDatabaseFileName(Utf8ToUnicode(o.Db));
    d->SetPassword(Utf8ToUnicode(PasswordFrom(o.PasswordFile)));
    if (!d->Exists()) d->CreateDatabase();
  }
  d->Open();
  return d;
}

int Describe(TABSDatabase& Db, const std::string& Table) {
  TABSTable t;
  t.SetDatabaseName(Db.DatabaseName());
  t.SetTableName(Utf8ToUnicode(Table));
  t.Open();
  std::string out = "column\ttype\tnull\tdefault\n";
  const TABSAdvFieldDefs& fields = *t.AdvFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TABSAdvFieldDef& f = *fields[i];
    std::string type = UnicodeToUtf8(AdvancedFieldTypeToSQLName(f.DataType));
    if (f.Size > 0 && f.DataType != aftGuid) type += "(" + std::to_string(f.Size) + ")";
    out += EscapeText(UnicodeToUtf8(f.Name)) + "\t" + type + "\t" + (f.Required ? "NOT NULL" : "NULL") + "\t" +
           ValueText(f.DefaultValue) + "\n";
  }
  const TIndexDefs& indexes = *t.IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    const TIndexDef& x = *indexes.Items(i);
    std::string kind = (x.Options() & ixPrimary) ? "primary" : (x.Options() & ixUnique) ? "unique" : "index";
    out += "index\t" + EscapeText(UnicodeToUtf8(x.Name())) + "\t" + kind + "\t" + UnicodeToUtf8(x.Fields());
    if (!x.DescFields().empty()) out += "\tdesc " + UnicodeToUtf8(x.DescFields());
    if (!x.CaseInsFields().empty()) out += "\tnocase " + UnicodeToUtf8(x.CaseInsFields());
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Tokens(const TOptions& o, const std::string& Sql) {
  TABSSQLParams params;
  FillParams(o.Params, params);
  TABSLexer l(Utf8ToUnicode(Sql), &params, false);
  std::cout << UnicodeToUtf8(l.Test(true, true));
  if (!std::cout.flush()) return 1;
  return 0;
}

// Runs a script, printing each result with its header and the counts of the
// other statements.  A command at a time: a script of any length takes the
// memory of its text and of one statement.  The statements go to the
// processor one at a time with its statements kept, as a batch sends them,
// so that a query that comes again with other literals runs as kept: the
// script is the database's only user, as a batch is.  A script that may
// hold parameter markers (a ':' or '?' anywhere) runs whole, as its
// markers are counted across it; so does one without the word SELECT, as
// nothing in it could be kept and cutting it out would lex it twice.
int RunScript(TABSDatabase& Db, const TOptions& o, UnicodeString&& Sql) {
  TABSLocalSQLProcessor p;
  p.ZEVQuery.DatabaseName = Db.DatabaseName();
  p.SetTransientResults(true);  // each result is printed before the next statement
  p.SetCommandAtATime(true);
  FillParams(o.Params, p.SQLParams());
  auto print = [](TABSSQLTable* Result, int64_t RowsAffected) {
    if (Result) {
      std::string out = HeaderLine(*Result);
      WriteRows(*Result, out);
      std::fwrite(out.data(), 1, out.size(), stdout);
    } else {
      std::fflush(stdout);
      std::cerr << "rows affected: " << RowsAffected << '\n';
    }
  };
  auto whole = [&] {
    p.OnStatementDone = [&](TABSSQLCommand& s) { print(s.GetResultDataset(), s.RowsAffected); };
    p.PrepareStatement(std::move(Sql));
    p.ExecuteQuery();
    return 0;
  };
  const char16_t* select = u"SELECT";
  const bool queries = std::search(Sql.begin(), Sql.end(), select, select + 6, [](char16_t a, char16_t b) {
                         return (a >= u'a' && a <= u'z' ? char16_t(a - 32) : a) == b;
                       }) != Sql.end();
  if (!queries || Sql.find_first_of(u":?") != UnicodeString::npos) return whole();
  TABSLexer script(Sql, &p.SQLParams(), TABSLexer::TOneCommandAtATime{});
  int32_t no = 0;
  // Named as the whole script's run names a failing statement.
  auto named = [&](Exception& e) {
    if (script.MoreThanOneCommand())
      e.SetMessage(u"SQL statement " + AsciiToUnicode(std::to_string(no)) + u": " + e.Message());
  };
  p.SetKeepStatements(true);
  for (;;) {
    bool more;
    try {
      more = script.GetNextCommand();
    } catch (Exception& e) {
      ++no;
      named(e);
      throw;
    }
    if (!more) break;
    ++no;
    const std::vector<TToken>& tokens = script.Commands[size_t(script.CurrentCommandNo)].Tokens;
    const TToken& first = tokens.front();
    try {
      p.PrepareStatement(Sql.substr(size_t(first.Begin), size_t(tokens.back().End - first.Begin)), first.LineNum,
                         first.ColumnNum);
      p.OpenQuery();
    } catch (Exception& e) {
      named(e);
      throw;
    }
    print(p.ResultDataset(), p.RowsAffected());
  }
  // A script without a command: the processor's own error.
  if (no == 0) {
    p.SetKeepStatements(false);
    return whole();
  }
  return 0;
}

// Standard input read in blocks, taken a statement at a time; it also tells
// whether a whole statement (up to a ";;" line) is already waiting, so the
// batch flushes its answers only when the caller is waiting for them.  Each
// line is looked at once: the search for the next ";;" line that tells a
// statement waits is the one that ends it.
class TBatchInput {
 public:
  // The next statement's text into Text, valid until the next call: the
  // lines before the next line holding only ";;", each with the line end
  // "\n" (a CR before it dropped); at the end of the input, the lines left
  // (the last may lack its line end) when one of them holds more than
  // blanks.  False when no statement is left.
  bool NextStatement(std::string_view& Text) {
    for (;;) {
      if (FEndSeen > FPos || FindEnd()) {
        Text = Lines(FPos, FEndLine, FEndCR);
        FPos = FEndSeen;
        return true;
      }
      if (FEof) return Rest(Text);
      Fill();
    }
  }
  // Whether a line holding only ";;" lies whole in what is read and not yet
  // taken; reads nothing.  At the end of the input the last statement needs
  // no ";;", but nothing more will come to wait for.
  bool StatementWaiting() { return FEndSeen > FPos || FindEnd(); }

 private:
  // The whole lines from FScanned on searched for a ";;" line; true with
  // FEndLine, FEndSeen and FEndCR set for it.
  bool FindEnd() {
    size_t at = FScanned;
    for (size_t nl; (nl = FBuf.find('\n', at)) != std::string::npos; at = nl + 1) {
      size_t e = nl;
      const bool cr = e > at && FBuf[e - 1] == '\r';
      if (cr) --e;
      if (e - at == 2 && FBuf[at] == ';' && FBuf[at + 1] == ';') {
        FEndLine = at;
        FEndSeen = FScanned = nl + 1;
        FEndCR = FCR;
        FCR = false;
        return true;
      }
      FCR |= cr;
    }
    FScanned = at;
    return false;
  }
  // The whole lines from From to To as a statement's text: as they stand
  // unless CR (one ends in CR LF), else copied into FCopy without the CRs.
  std::string_view Lines(size_t From, size_t To, bool CR) {
    if (!CR) return std::string_view(FBuf).substr(From, To - From);
    FCopy.clear();
    for (size_t at = From; at < To;) {
      const size_t nl = FBuf.find('\n', at);
      size_t e = nl;
      if (e > at && FBuf[e - 1] == '\r') --e;
      FCopy.append(FBuf, at, e - at);
      FCopy += '\n';
      at = nl + 1;
    }
    return FCopy;
  }
  // What is left at the end of the input, the scanned whole lines and a
  // last line without its line end: that line may be the ";;" of a
  // statement, else the rest is one when it holds more than blanks.
  bool Rest(std::string_view& Text) {
    const size_t n = FBuf.size();
    if (FPos >= n) return false;
    size_t e = n;
    if (e > FScanned && FBuf[e - 1] == '\r') --e;
    const std::string_view last = std::string_view(FBuf).substr(FScanned, e - FScanned);
    if (last == ";;") {
      Text = Lines(FPos, FScanned, FCR);
      FPos = FScanned = n;
      return true;
    }
    Lines(FPos, FScanned, true);  // into FCopy
    if (FScanned < n) {
      FCopy.append(last);
      FCopy += '\n';
    }
    FPos = FScanned = n;
    if (FCopy.find_first_not_of(" \t\n") == std::string::npos) return false;
    Text = FCopy;
    return true;
  }
  // More input appended, what is taken dropped; FEof at its end.
  void Fill() {
    FBuf.erase(0, FPos);
    FScanned -= FPos;
    FEndSeen = 0;  // never past FPos when more input is wanted
    FPos = 0;
    char b[65536];
    for (;;) {
      const ssize_t n = ::read(0, b, sizeof b);
      if (n > 0) {
        FBuf.append(b, size_t(n));
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      FEof = true;
      return;
    }
  }
  std::string FBuf;
  std::string FCopy;    // a statement's text that is not FBuf's as it stands
  size_t FPos = 0;      // the first character not taken
  size_t FScanned = 0;  // FindEnd has looked at the whole lines before
  size_t FEndSeen = 0;  // past the ";;" line FindEnd found, or 0
  size_t FEndLine = 0;  // where that line begins
  bool FEndCR = false;  // a line before it, from FPos, ends in CR LF
  bool FCR = false;     // a line from FEndSeen to FScanned does
  bool FEof = false;
};

// One statement text per ";;" line; one process and one database for all.
// The answers go out when no further whole statement is waiting in what is
// read: an interactive caller gets each at once, a caller that sends many
// gets them without a flush each.
int RunBatch(TABSDatabase& Db, const TOptions& o) {
  TABSLocalSQLProcessor p;
  p.ZEVQuery.DatabaseName = Db.DatabaseName();
  p.SetTransientResults(true);  // each result is printed before the next statement
  p.SetKeepStatements(true);    // the batch is the database's only user
  p.SetStreamedResults(true);   // and it reads each result once, forwards
  FillParams(o.Params, p.SQLParams());
  TBatchInput in;
  std::string_view sql;
  TTextOut out;
  // A long answer waits for its end in a file, not in memory.
  out.SpillPast(size_t(1) << 20);
  // Kept from one statement to the next for their room: the processor's
  // text given back by the move, the columns of the rows.
  UnicodeString text;
  TABSSQLResultRows rows;
  TRowWriter writer;
  auto run = [&] {
    const size_t mark = out.Size();  // where this answer begins
    try {
      StatementText(sql, text);
      p.PrepareStatement(std::move(text));
      p.OpenQuery();
      out.Append("ok\n");
      if (TABSSQLTable* t = p.ResultDataset()) {
        rows.Reset(*t);
        writer.Write(rows, out);
      } else if (TABSAO* root = p.StreamedRoot()) {
        rows.Reset(*root);
        writer.Write(rows, out);
      }
    } catch (const Exception& e) {
      out.Truncate(mark);
      out.Append("error\t" + EscapeText(UnicodeToUtf8(e.Message())) + "\n");
    }
    out.Append(".\n");
    // Each answer leaves whole; a large batch of answers goes out in parts.
    const bool waiting = in.StatementWaiting();
    if (!waiting || out.Size() >= 65536) {
      out.WriteTo(stdout);
      out.Truncate(0);
      if (!waiting) std::fflush(stdout);
    }
  };
  while (in.NextStatement(sql)) run();
  out.WriteTo(stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kHelp;
      return 0;
    }
  TOptions o;
  try {
    o = ParseArgs(argc, argv);
  } catch (const Exception& e) {
    std::cerr << "zevsql: " << e.what() << '\n';
    return 1;
  }
  try {
    InitLocalEngine();
    if (o.Tokens) {
      if (o.HasText) return Tokens(o, o.Text);
      if (!o.File.empty()) {
        std::ifstream f(o.File, std::ios::binary);
        if (!f) Usage("cannot read \"" + o.File + "\"");
        return Tokens(o, ReadAll(f));
      }
      return Tokens(o, ReadAll(std::cin));
    }
    std::unique_ptr<TABSDatabase> db = OpenDatabase(o);
    if (!o.Describe.empty()) return Describe(*db, o.Describe);
    if (o.Batch) return RunBatch(*db, o);
    UnicodeString sql;
    if (o.HasText) {
      sql = Utf8ToUnicode(o.Text);
    } else if (!o.File.empty()) {
      std::ifstream f(o.File, std::ios::binary);
      if (!f) Usage("cannot read \"" + o.File + "\"");
      sql = Utf8ToUnicode(ReadAll(f));
    } else {
      sql = Utf8ToUnicode(ReadAll(std::cin));
    }
    return RunScript(*db, o, std::move(sql));
  } catch (const EArgumentException& e) {
    std::cerr << "zevsql: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << e.what() << '\n';
    return 2;
  }
}

}  // namespace qd4::zevsql

int main(int argc, char** argv) { return qd4::zevsql::Main(argc, argv); }
