// Where zevdb commands take a database or page password from.
#include <cstdlib>
#include <fstream>

#include "platform/rtl/CodePage.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

// Picks the password from the first line of the named file or, when no file is named, from
// ZEVDB_PASSWORD, and converts it from UTF-8 to ANSI; TakePassword finds the file's name in the
// command line.
AnsiString PasswordFrom(const std::string& PasswordFile) {
  std::string pw;
  if (!PasswordFile.empty()) {
    std::ifstream f(PasswordFile, std::ios::binary);
    if (!f) UsageError("cannot read password file \"" + PasswordFile + "\"");
    std::getline(f, pw);
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
  } else if (const char* e = std::getenv("ZEVDB_PASSWORD")) {
    pw = e;
  }
  return UnicodeToAnsi(Utf8ToUnicode(pw));
}

AnsiString TakePassword(std::vector<std::string>& Args) {
  std::string file;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] != "--password-file") continue;
    if (i + 1 >= Args.size()) UsageError("--password-file needs a value");
    file = Args[i + 1];
    // Option and value leave together, so the command's own parser meets neither as an unknown
    // option or a stray word.
    Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i), Args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  return PasswordFrom(file);
}

}  // namespace qd4::zevdb
