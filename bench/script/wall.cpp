// bench_wall: runs a command N times and prints its best and median
// wall-clock seconds and its largest peak resident set in KiB:
//   bench_wall N COMMAND [ARGS...]  ->  best <TAB> median <TAB> max-rss-kib
// The command's standard output and error go to /dev/null; a run that
// fails stops the whole with its exit code.  Spawned directly (no shell) and timed
// with the monotonic clock, so start-up figures of a millisecond or two
// are not lost in the cost of measuring them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: bench_wall N COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  std::vector<double> seconds;
  long maxRss = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (int e = posix_spawnp(&pid, argv[2], &files, nullptr, argv + 2, environ)) {
      std::fprintf(stderr, "bench_wall: %s: %s\n", argv[2], std::strerror(e));
      return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    maxRss = std::max(maxRss, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench_wall: %s failed (status %d)\n", argv[2], status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.6f\t%.6f\t%ld\n", seconds.front(), seconds[seconds.size() / 2], maxRss);
  return 0;
}
