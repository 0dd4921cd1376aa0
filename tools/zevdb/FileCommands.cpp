// zevdb commands over database files: create, info, pages.
//
// A password never goes on the command line (it would show in process
// lists): it comes from the environment variable ZEVDB_PASSWORD or from the
// file named by --password-file.  No password means an unencrypted file.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>

#include "db/core/ABSCRC32.h"
#include "db/core/ABSException.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSLocks.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/file/ABSTableList.h"
#include "db/storage/pages/ABSPageCrypto.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {
namespace {

// Reads the command words into a TFileArgs, opens or creates the database file through a
// TABSDiskPageManager and writes what it finds as text. Creating lays down the pages, then the
// system directory with the two files it lists, and applies the changes at the end. The info and
// pages commands open read-only and print from the header and the page map. CheckFileStructure
// opens the same way, but collects its findings in a stream and returns their count.
struct TFileArgs {
  std::string File;
  TABSPassword Password;
  // Read only when a file is created; for the other commands ParseArgs refuses the options, so
  // these defaults stay unused.
  int32_t PageSize = DefaultPageSize;
  int32_t Extent = DefaultPageCountInExtent;
  int32_t MaxConnections = 500;
};

int32_t Number(const std::string& option, const std::string& text) {
  // The text must be used up to its end and lie between 1 and 2147483647: "8k" leaves end on the
  // k, "0" fails the sign test, and the upper bound keeps the cast to int32_t exact.
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v <= 0 || v > 0x7FFFFFFF)
    UsageError(option + " needs a positive number, not \"" + text + "\"");
  return int32_t(v);
}

TABSCryptoAlgorithm Algorithm(const std::string& name) {
  std::string names;
  // The names are gathered while searching, so that a miss can list every accepted algorithm in
  // its message.
  for (int i = 0; i < CryptoAlgorithmCount; ++i) {
    if (name == CryptoAlgorithmNames[i]) return TABSCryptoAlgorithm(i);
    names += std::string(i ? ", " : "") + CryptoAlgorithmNames[i];
  }
  UsageError("unknown crypto algorithm \"" + name + "\" (" + names + ")");
}

// Options of every file command; Create allows the creation options.
TFileArgs ParseArgs(const std::vector<std::string>& a, bool Create, const char* Usage) {
  TFileArgs r;
  std::string passwordFile;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    // Moves the loop's own index on, so the value is not looked at again as an option or a file
    // name. The reference s still names the option, as the vector does not change.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= a.size()) UsageError(s + " needs a value");
      return a[++i];
    };
    if (s == "--password-file") passwordFile = value();
    else if (Create && s == "--page-size") r.PageSize = Number(s, value());
    else if (Create && s == "--extent") r.Extent = Number(s, value());
    else if (Create && s == "--max-connections") r.MaxConnections = Number(s, value());
    else if (Create && s == "--algorithm") r.Password.CryptoAlgorithm = Algorithm(value());
    else if (!s.empty() && s[0] == '-') UsageError("unknown option \"" + s + "\"; usage: " + Usage);
    else if (r.File.empty()) r.File = s;
    else UsageError(std::string("usage: ") + Usage);
  }
  if (r.File.empty()) UsageError(std::string("usage: ") + Usage);
  // Read after the usage checks, so a badly formed command is reported before any password is
  // fetched. The name is empty when --password-file was not given.
  r.Password.Password = PasswordFrom(passwordFile);
  return r;
}

// Opens read-only; the file's algorithm replaces the one given.
void OpenReadOnly(TABSDiskPageManager& pm, const TFileArgs& f, bool& Repair) {
  // Repair is the caller's variable and tells afterwards whether the file needs repair. A failed
  // open leaves by exception, which CheckFileStructure turns into a header problem.
  bool ro = true, mu = true;
  pm.SetLockRetry(50, 20);
  pm.OpenDatabase(Utf8ToUnicode(f.File), f.Password, ro, Repair, false, mu);
}

int Create(const std::vector<std::string>& a) {
  static const char* usage =
      "zevdb create FILE [--page-size N] [--extent N] [--max-connections N] [--algorithm NAME] [--password-file F]";
  TFileArgs f = ParseArgs(a, true, usage);
  TABSDiskPageManager pm;
  pm.CreateAndOpenDatabase(Utf8ToUnicode(f.File), f.Password, f.PageSize, f.Extent);
  TABSSystemDirectory dir(&pm);
  dir.CreateDirectory();
  TABSActiveSessionsFile sessions(&pm);
  // The result of sessions.CreateFile is entered under dbftActiveSessionsList, the constant by
  // which CheckFileStructure later looks up the first page. The table list below works the same
  // way.
  dir.CreateFile(dbftActiveSessionsList, sessions.CreateFile(f.MaxConnections));
  TABSTableListFile tables(&pm);
  dir.CreateFile(dbftTablesList, tables.CreateFile());
  // Saved once both files are entered, so that the stored directory names them; ApplyChanges then
  // has to follow before the close.
  dir.SaveDirectory();
  pm.ApplyChanges(SYSTEM_SESSION_ID);
  pm.CloseDatabase();
  return 0;
}

int Info(const std::vector<std::string>& a) {
  TFileArgs f = ParseArgs(a, false, "zevdb info FILE [--password-file F]");
  TABSDiskPageManager pm;
  bool repair = false;
  OpenReadOnly(pm, f, repair);
  const TABSDBHeader& h = *pm.DBHeader();
  std::ostringstream o;
  o.precision(15);
  // Sixteen bytes of the signature are taken by count, so no terminator is needed. The int cast
  // prints WriteChangesState as a number and not as a character, and the remainder keeps a damaged
  // algorithm number below 8.
  o << "OffsetToDBHeader=" << pm.OffsetToDBHeader() << '\n'
    << "Signature=" << std::string(h.Signature, 16) << '\n'
    << "HeaderSize=" << h.HeaderSize << '\n'
    << "Version=" << h.Version << '\n'
    << "PageSize=" << h.PageSize << '\n'
    << "PageCountInExtent=" << h.PageCountInExtent << '\n'
    << "TotalPageCount=" << h.TotalPageCount << '\n'
    << "LastUsedPageNo=" << h.LastUsedPageNo << '\n'
    << "State=" << h.State << '\n'
    << "WriteChangesState=" << int(h.WriteChangesState) << '\n'
    << "Encrypted=" << (h.Encrypted ? 1 : 0) << '\n'
    << "CryptoHeaderSize=" << pm.CryptoHeader().CryptoHeaderSize << '\n'
    << "CryptoAlgorithm=" << (h.Encrypted ? CryptoAlgorithmNames[pm.CryptoHeader().CryptoAlgorithm % 8] : "none")
    << '\n'
    << "LockedByteSize=" << pm.LockedBytes().LockedByteSize << '\n'
    << "RepairNeeded=" << (repair ? 1 : 0) << '\n';
  WriteOutput(o.str());
  return 0;
}

int Pages(const std::vector<std::string>& a) {
  TFileArgs f = ParseArgs(a, false, "zevdb pages FILE [--password-file F]");
  TABSDiskPageManager pm;
  bool repair = false;
  OpenReadOnly(pm, f, repair);
  // A damaged page count is not believed past the end of the file.
  const int32_t total = std::min(pm.DBHeader()->TotalPageCount, pm.PagesInFile());
  if (total < pm.DBHeader()->TotalPageCount)
    std::cerr << "zevdb pages: warning: the header counts " << pm.DBHeader()->TotalPageCount
              << " pages, the file holds " << total << "\n";
  // One page long and used again for each page, so nothing from it may be kept past a turn of the
  // loop.
  std::vector<uint8_t> buf(size_t(pm.PageSize()));
  std::ostringstream o;
  o << "PageNo\tType\tUsed\tNextPageNo\tCRC\n";
  for (int32_t n = 0; n < total; ++n) {
    if (!pm.DatabaseFile()->ReadBuffer(buf.data(), pm.PageSize(), pm.GetPageOffset(n))) {
      // An unreadable page still gets its row, so the output has one row for every page number
      // walked.
      o << n << "\tunreadable\t-\t-\t-\n";
      continue;
    }
    TABSDiskPageHeader h(buf.data());
    // Use is taken from the free space map and not from the page, so a free page may still show
    // the type it had before.
    bool used = pm.FreeSpaceManager()->GetPageUsageFromPFS(n);
    std::string type = h.PageType() <= MaxPageType ? UnicodeToUtf8(GetPageTypeName(h.PageType()))
                                                   : "type " + std::to_string(h.PageType());
    // Map pages and direct-access files are stored plain; free pages hold nothing.
    std::string crc = "-";
    bool plain = pm.IsSystemPage(n) || h.PageType() == ptActiveSessionList || h.PageType() == ptTableLocks;
    // The "-" stays for free pages, for plain ones and for every page of an unencrypted file; only
    // an enciphered page in use is decrypted to get "ok" or "bad".
    if (used && pm.Encrypted() && !plain)
      crc = DecryptPageData(buf.data(), pm.PageSize(), pm.Password()->Password) ? "ok" : "bad";
    o << n << '\t' << type << '\t' << (used ? "used" : "free") << '\t' << h.NextPageNo() << '\t' << crc << '\n';
  }
  WriteOutput(o.str());
  return 0;
}

}  // namespace

// Makes a message fit one line of output: "a\r\nb\n" becomes "a b".
std::string OneLine(const UnicodeString& Message) {
  std::string r;
  const std::string u = UnicodeToUtf8(Message);
  r.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    const char c = u[i];
    if (c == '\r' || c == '\n') {
      // A line break (CR LF, CR or LF) joins the next line by a blank; the last one goes.
      if (c == '\r' && i + 1 < u.size() && u[i + 1] == '\n') ++i;
      // The index stands on the last character of the break here, so a break that ends the message
      // adds no blank.
      if (i + 1 < u.size()) r += ' ';
    } else {
      // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
      // signed, and would turn into question marks.
      r += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return r;
}

void PrintLog(const UnicodeString& Log) {
  size_t from = 0;
  while (from < Log.size()) {
    size_t end = Log.find_first_of(u"\r\n", from);
    if (end == UnicodeString::npos) end = Log.size();
    // Empty stretches are dropped, which also covers CR LF: in "A\r\nB" the CR ends "A", the LF
    // ends an empty stretch, and "B" follows.
    if (end > from) std::cerr << "zevdb: " << OneLine(Log.substr(from, end - from)) << '\n';
    from = end + 1;
  }
}

// Returns the number of problems, 0 for none. Opened tells a file that could not be opened (result
// 1) from an opened one with a single problem.
int CheckFileStructure(const std::string& File, const AnsiString& Password, std::ostream& Problems, bool& Opened) {
  Opened = false;
  TFileArgs f;
  f.File = File;
  f.Password.Password = Password;
  TABSDiskPageManager pm;
  bool repair = false;
  try {
    OpenReadOnly(pm, f, repair);
  } catch (const Exception& e) {
    Problems << "header: " << OneLine(e.Message()) << '\n';
    return 1;
  }
  Opened = true;
  int problems = 0;
  auto problem = [&](const std::string& Text) {
    Problems << Text << '\n';
    ++problems;
  };
  // Does not end the check; the pages are still walked.
  if (repair) problem("header: the last commit did not complete; the file needs repair");
  const TABSDBHeader& h = *pm.DBHeader();
  // The walk goes over the pages the file holds: a damaged page count is
  // one problem, not one per page it invents.
  const int32_t inFile = pm.PagesInFile();
  const int32_t total = std::min(h.TotalPageCount, inFile);
  // Pages count from 0, so with a TotalPageCount of 10 the highest possible page is 9 and a
  // LastUsedPageNo of 10 is reported.
  if (h.LastUsedPageNo >= h.TotalPageCount)
    problem("header: LastUsedPageNo " + std::to_string(h.LastUsedPageNo) + " is past TotalPageCount " +
            std::to_string(h.TotalPageCount));
  const int64_t fileSize = pm.DatabaseFile()->GetSize();
  if (h.TotalPageCount > inFile)
    problem("header: TotalPageCount " + std::to_string(h.TotalPageCount) + " is impossible: the file's " +
            std::to_string(fileSize) + " bytes hold " + std::to_string(inFile) + " pages (only those are checked)");
  std::vector<uint8_t> buf(size_t(pm.PageSize()));
  // Pages that are free, unreadable, uncommitted, of the system or of an invalid type keep
  // ptUnknown, and the first-page test below relies on that. The max stops a negative count from
  // becoming a huge size.
  std::vector<uint16_t> types(size_t(std::max(total, 0)), ptUnknown);  // of pages in use
  for (int32_t n = 0; n < total; ++n) {
    const std::string page = "page " + std::to_string(n) + ": ";
    if (!pm.DatabaseFile()->ReadBuffer(buf.data(), pm.PageSize(), pm.GetPageOffset(n))) {
      problem(page + "cannot be read");
      continue;
    }
    if (!pm.FreeSpaceManager()->GetPageUsageFromPFS(n) || pm.IsSystemPage(n)) continue;
    // A page of a transaction that never ended holds what its previous life
    // left; the table check counts it.
    if (h.UncommittedPageCount > 0 && !IsCommittedPageHeader(buf.data())) continue;
    TABSDiskPageHeader ph(buf.data());
    const uint16_t type = ph.PageType();
    // Map pages were skipped above, so a map type on any other page is as wrong as an unknown one.
    if (type == ptUnknown || type > MaxPageType || type == ptPFS || type == ptEAM) {
      problem(page + "page in use has invalid type " + std::to_string(type));
      continue;
    }
    // Noted before the CRC and chain tests, so a page that fails those still counts as a page of
    // its type and is not reported a second time as a wrong first page.
    types[size_t(n)] = type;
    const int32_t next = ph.NextPageNo();
    const bool plain = type == ptActiveSessionList || type == ptTableLocks;
    if (pm.Encrypted() && !plain && !DecryptPageData(buf.data(), pm.PageSize(), pm.Password()->Password))
      problem(page + "CRC mismatch");
    // A chain may only lead to a page in use.
    if (next == -1) continue;
    if (next < 0 || next >= total) problem(page + "next page " + std::to_string(next) + " is outside the file");
    else if (!pm.FreeSpaceManager()->GetPageUsageFromPFS(next) || pm.IsSystemPage(next))
      problem(page + "next page " + std::to_string(next) + " is not in use");
  }
  // Every file the directory and the table list name must start on a page
  // in use of its own type.
  auto first = [&](const std::string& what, int32_t PageNo, uint16_t Type) {
    // The range test has to come first, as it protects the index into types.
    if (PageNo < 0 || PageNo >= total || types[size_t(PageNo)] != Type)
      problem(what + ": first page " + std::to_string(PageNo) + " is not a " + UnicodeToUtf8(GetPageTypeName(Type)) +
              " in use");
  };
  // An exception from the directory or the table list becomes one more problem, and those found
  // before it stay counted.
  try {
    TABSSystemDirectory dir(&pm);
    dir.LoadDirectory();
    first("sessions file", dir.GetFileFirstPageNo(dbftActiveSessionsList), ptActiveSessionList);
    const int32_t listPage = dir.GetFileFirstPageNo(dbftTablesList);
    first("table list", listPage, ptTableList);
    TABSTableListFile list(&pm);
    list.OpenFile(listPage);
    list.Load();
    const auto& items = list.Tables();
    for (size_t i = 0; i < items.size(); ++i) {
      const TABSTableListItem& t = items[i];
      const std::string table = "table list: " + std::string(t.TableName.begin(), t.TableName.end());
      first(table + " metadata", t.MetaDataFilePageNo, ptTableMetaData);
      first(table + " most-updated file", t.MostUpdatedFilePageNo, ptTableMostUpdated);
      first(table + " locks file", t.LocksFilePageNo, ptTableLocks);
      // Looks only at earlier tables, so each pair is reported once: three tables sharing an id
      // give 1 + 2 = 3 problems.
      for (size_t j = 0; j < i; ++j)
        if (items[j].TableID == t.TableID)
          problem(table + ": table id " + std::to_string(t.TableID) + " is used twice");
    }
  } catch (const Exception& e) {
    problem("table list: " + OneLine(e.Message()));
  }
  return problems;
}

const std::vector<TZevdbCommand>& FileCommands() {
  static const std::vector<TZevdbCommand> t = {
      {"create", "FILE [--page-size N] [--extent N] [--max-connections N] [--algorithm NAME]",
       "create an empty database file (password: ZEVDB_PASSWORD or --password-file F)", Create},
      {"info", "FILE", "the file header as Name=value lines", Info},
      {"pages", "FILE", "the page map: type, use, next page, CRC state", Pages},
  };
  return t;
}

}  // namespace qd4::zevdb
