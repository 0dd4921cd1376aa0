// Running a helper program of the system and waiting for it.
//
// The program gets its arguments as they are (no shell ever reads them), no
// input and no output of ours (stdin, stdout and stderr are /dev/null).
#pragma once

#include <string>
#include <vector>

namespace qd4 {

// The full name of an executable found in the folders of $PATH, or "".
// A name with "/" is taken as it stands.
std::string FindProgram(const std::string& Name);

// Runs Argv[0] (looked up with FindProgram) with the other arguments and
// answers its exit status, or -1 when it cannot be started, ends by a signal,
// or runs longer than TimeoutMs (then it is killed; 0 waits without end).
int RunProgram(const std::vector<std::string>& Argv, int TimeoutMs = 0);

}  // namespace qd4
