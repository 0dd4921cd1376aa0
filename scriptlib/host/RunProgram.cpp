/*
 * Splits command lines and starts programs directly from argument lists. RunAndWait and
 * StartProgram both collect finished children first and then call Spawn; the one waits for its
 * child, the other puts the process id on a shared list guarded by a mutex. OpenDocument is a
 * StartProgram call with the desktop's opener.
 */
#include "scriptlib/host/RunProgram.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/rtl/Paths.h"

extern char** environ;

namespace qd4 {

std::vector<UnicodeString> SplitCommandLine(UnicodeStringView Line) {
  std::vector<UnicodeString> args;
  UnicodeString cur;
  // inArg records that an argument has begun even while cur is empty, so a pair of quotes alone
  // yields an empty argument.
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < Line.size();) {
    const char16_t ch = Line[i];
    if (!quoted && (ch == u' ' || ch == u'\t')) {
      if (inArg) args.push_back(std::move(cur));
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (ch == u'\\') {
      size_t n = 0;
      while (i < Line.size() && Line[i] == u'\\') ++n, ++i;
      // With three backslashes before a quote, n is 3: one backslash is kept and the quote is
      // literal. With two, one is kept and the quote toggles quoting.
      if (i < Line.size() && Line[i] == u'"') {
        cur.append(n / 2, u'\\');
        if (n % 2) cur += u'"';
        else quoted = !quoted;
        ++i;
      } else {
        cur.append(n, u'\\');
      }
      continue;
    }
    if (ch == u'"') quoted = !quoted;
    else cur += ch;
    ++i;
  }
  if (inArg) args.push_back(std::move(cur));
  return args;
}

namespace {

// Children started without waiting, collected later so none stays a zombie.
std::mutex& PendingLock() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& Pending() {
  static std::vector<pid_t> p;
  return p;
}

void CollectFinished() {
  std::lock_guard<std::mutex> g(PendingLock());
  std::vector<pid_t>& p = Pending();
  // Zero means still running and stays listed; a collected child or an error such as "no such
  // child" is dropped.
  std::erase_if(p, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

pid_t Spawn(const std::vector<UnicodeString>& Args, const UnicodeString& Dir) {
  if (Args.empty() || Args[0].empty()) return -1;
  std::vector<std::string> utf8;
  UnicodeString program = Args[0];
  // A program named with a folder is taken as a path (stored names use "\").
  if (program.find_first_of(u"\\/:") != UnicodeString::npos) program = MapPath(program);
  utf8.push_back(UnicodeToUtf8(program));
  for (size_t i = 1; i < Args.size(); ++i) utf8.push_back(UnicodeToUtf8(Args[i]));
  // argv points into the strings of utf8, so utf8 must be complete before this and must not grow
  // afterwards.
  std::vector<char*> argv;
  for (std::string& a : utf8) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = Dir.empty() ? std::string() : UnicodeToUtf8(MapPath(Dir));
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

int RunAndWait(const std::vector<UnicodeString>& Args, const UnicodeString& Dir) {
  CollectFinished();
  pid_t pid = Spawn(Args, Dir);
  if (pid < 0) return -1;
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child is collected or another
  // error occurs.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return static_cast<int>(pid);
}

bool StartProgram(const std::vector<UnicodeString>& Args, const UnicodeString& Dir) {
  CollectFinished();
  pid_t pid = Spawn(Args, Dir);
  if (pid < 0) return false;
  std::lock_guard<std::mutex> g(PendingLock());
  Pending().push_back(pid);
  return true;
}

bool OpenDocument(const UnicodeString& Target) { return StartProgram({u"xdg-open", Target}); }

}  // namespace qd4
