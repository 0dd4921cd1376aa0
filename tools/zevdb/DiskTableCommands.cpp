// zevdb commands on the tables of a database file.
#include <sstream>

#include "db/components/ABSLocalEngine.h"
#include "db/storage/cursors/ABSSession.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

int Tables(const std::vector<std::string>& a) {
  std::vector<std::string> args = a;
  // Runs on the copy before the count is checked, so that the password option is not counted as a
  // second file name.
  AnsiString password = TakePassword(args);
  if (args.size() != 1) UsageError("usage: zevdb tables FILE [--password-file F]");
  InitLocalEngine();
  TABSLocalSession s;
  // The path serves as the database name too, as there is no other name to give.
  s.FDatabaseName = Utf8ToUnicode(args[0]);
  s.FDatabaseFileName = Utf8ToUnicode(args[0]);
  // File name and password have to be in place before SetConnected, which opens the file; the
  // table list can be read only after that.
  s.FPassword.Password = password;
  s.SetConnected(true);
  std::vector<UnicodeString> names;
  s.GetTablesList(names);
  std::ostringstream o;
  for (const UnicodeString& n : names) o << UnicodeToUtf8(n) << '\n';
  WriteOutput(o.str());
  return 0;
}

}  // namespace

const std::vector<TZevdbCommand>& DiskTableCommands() {
  static const std::vector<TZevdbCommand> t = {
      {"tables", "FILE", "the names of the file's tables, one per line", Tables},
  };
  return t;
}

}  // namespace qd4::zevdb
