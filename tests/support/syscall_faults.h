// Counted-free system-call faults for tests, through a seccomp filter that
// the calling process (and everything it starts) keeps for good: run it in a
// forked child (RunWithFaults) so that the test process stays whole.
#pragma once

#include <functional>
#include <vector>

namespace orva::test {

// The system calls of each kind, on this architecture.
std::vector<int> WriteCalls();   // write, writev, pwrite64
std::vector<int> SyncCalls();    // fsync, fdatasync
std::vector<int> RenameCalls();  // rename, renameat, renameat2
// What puts a finished copy in place: the renames, and link for a new file.
std::vector<int> PlaceCalls();

// From here on the calling process is killed (SIGSYS) at any of calls.
bool DieAtSystemCalls(const std::vector<int> &calls);

// From here on any of calls fails with error instead of running.
bool FailSystemCalls(const std::vector<int> &calls, int error);

// Forks; the child makes calls fail with error, runs body and exits with
// its result (0-255). The child's exit status, or -1 when it did not exit.
int RunWithFaults(const std::vector<int> &calls, int error, const std::function<int()> &body);

// Forks; the child runs body and is killed at its first call of calls.
// True when it died so (SIGSYS); false when body ran to its end.
bool KilledAt(const std::vector<int> &calls, const std::function<void()> &body);

// From here on the calling process stops at its first call of calls: one
// byte is written to the descriptor reached, and the call goes on once a
// byte can be read from release (later calls go on at once). For a test
// that must let another process act at exactly that moment; like the
// faults, for a forked child.
bool HoldFirstSystemCall(const std::vector<int> &calls, int reached, int release);

}  // namespace orva::test
