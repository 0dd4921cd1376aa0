// RunInChild: a test's step in a forked child process, for what must happen
// in another process (a second opener of a file, a process that dies).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qd4 {

// F's answer as the exit code of a forked child (3 when it raised; a hung
// child is stopped after 20 seconds); -1 when the child did not exit.
inline int RunInChild(const std::function<int()>& F) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    int code = 3;
    try {
      code = F();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace qd4
