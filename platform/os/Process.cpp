/*
 * Finds an executable and runs it as a child process with its standard streams on /dev/null.
 * RunProgram looks the name up through FindProgram, spawns the result directly and then collects
 * the exit status with waitpid. Failures along the way come back as -1.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace qd4 {

std::string FindProgram(const std::string& Name) {
  if (Name.empty()) return {};
  auto executable = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (Name.find('/') != std::string::npos) return executable(Name) ? Name : std::string();
  const char* env = std::getenv("PATH");
  // An empty PATH is treated like an unset one.
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && dir[0] == '/') {  // a relative folder in PATH would depend on where we stand
      std::string full = dir + "/" + Name;
      if (executable(full)) return full;
    }
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

int RunProgram(const std::vector<std::string>& Argv, int TimeoutMs) {
  if (Argv.empty()) return -1;
  std::string program = FindProgram(Argv[0]);
  if (program.empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to Argv's own strings, which must outlive the spawn. The child sees Argv[0]
  // as the caller wrote it, not the path that was found.
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  int status = 0;
  for (;;) {
    // With a timeout the call returns at once, with 0 while the child runs; without one it blocks
    // until the child ends.
    pid_t done = ::waitpid(pid, &status, TimeoutMs > 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (TimeoutMs > 0 && done == 0) {
      // After the kill, the child is waited for once more so that it does not remain as a zombie.
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      // Bounds the cost of polling; the end of the child may be noticed about 10 ms late.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qd4
