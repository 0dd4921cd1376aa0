// Test helpers: private runtime and configuration folders for one test, and
// the peer program (peer/OsPeer.cpp) as a second process with a pipe on its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qd4 {

class TOsTestEnv {
 public:
  TOsTestEnv() {
    // mkdtemp writes the chosen name over the X letters, so it needs a buffer it may change.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qd4-os-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FRoot = tmpl;
    Save("XDG_RUNTIME_DIR", FRoot + "/run");
    Save("XDG_CONFIG_HOME", FRoot + "/config");
    ::mkdir((FRoot + "/run").c_str(), 0700);
  }
  ~TOsTestEnv() {
    for (auto& [name, value] : FSaved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(FRoot, ec);
  }
  // A copy would remove the same folder a second time.
  TOsTestEnv(const TOsTestEnv&) = delete;
  TOsTestEnv& operator=(const TOsTestEnv&) = delete;

  const std::string& Root() const { return FRoot; }
  // Sets an environment variable for the test's lifetime.
  void Save(const std::string& name, const std::optional<std::string>& value) {
    // The old text is copied before setenv runs, which may invalidate the pointer from getenv. A
    // variable that was not set is kept as nullopt, apart from one set to empty text.
    const char* old = std::getenv(name.c_str());
    FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::string FRoot;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Owns one child process and the reading end of its output. Destroying it kills and reaps a child
// that was not waited for, so a failed test leaves no process behind.
class TPeer {
 public:
  explicit TPeer(const std::vector<std::string>& args) {
    int fds[2];
    // Both ends close in the peer at exec, but the copy made on descriptor 1 does not inherit that
    // flag. The writing end is also closed here after the start, or a read would not see the end
    // of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv{QD4_OS_PEER};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn. The
    // list ends with a null pointer.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    int rc = ::posix_spawn(&FPid, QD4_OS_PEER, &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    FOut = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start the peer");
  }
  ~TPeer() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    ::close(FOut);
  }

  // The next line of the peer's output; "" when none comes within the time.
  std::string ReadLine(int timeoutMs = 10000) {
    // Fixed once, so output that trickles in without a newline cannot stretch the time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // The buffer comes first: one read may bring several lines, and no more data need follow
      // them.
      size_t nl = FBuffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = FBuffer.substr(0, nl);
        FBuffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{FOut, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buf[512];
      ssize_t n = ::read(FOut, buf, sizeof buf);
      // At the end of the output a last part without a newline stays in FBuffer and is not
      // returned.
      if (n <= 0) return {};
      FBuffer.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit status; -1 when it ended by a signal.
  int Wait() {
    int status = 0;
    ::waitpid(FPid, &status, 0);
    // The process is reaped and its number may be used again, so the destructor must not signal
    // it.
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  std::string FBuffer;
};

}  // namespace qd4
