// Killing a process at an exact system call, for killed-writer tests: a
// seccomp filter kills the calling process (SIGSYS) the moment it makes one
// of the chosen calls, so each point of a write is hit exactly. Call it in
// a forked child only.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <vector>

namespace orva::test {

// From here on the calling process is killed at any of `calls`.
inline bool DieAtSystemCalls(const std::vector<int> &calls) {
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
  for (int call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// The calls of the three points of a rewrite: writing the copy, syncing it,
// and the rename (or link) that puts it in place.
inline std::vector<int> WriteCalls() { return {SYS_write, SYS_writev}; }
inline std::vector<int> SyncCalls() { return {SYS_fsync, SYS_fdatasync}; }
inline std::vector<int> PlaceCalls() {
  std::vector<int> calls = {SYS_renameat, SYS_renameat2, SYS_linkat};
#ifdef SYS_rename
  calls.push_back(SYS_rename);
#endif
#ifdef SYS_link
  calls.push_back(SYS_link);
#endif
  return calls;
}

}  // namespace orva::test
