/*
 * Builds seccomp filters that compare the system-call number against a list and apply one action
 * to a match, then loads them into the calling process. The action is to kill the process, fail
 * the call with an errno, or pass it to a listener thread that holds only the first matching call.
 * Program builds the filter and Install loads it after setting no-new-privs. RunWithFaults and
 * KilledAt fork first, so the filter binds only the child, which keeps it for good.
 */
#include "support/syscall_faults.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace orva::test {

namespace {

// Each call adds a pair: a JEQ that skips the next instruction when the number differs, then a
// return of action. Anything unmatched falls through to ALLOW. For calls {a, b} the program is:
// load nr, JEQ a, RET action, JEQ b, RET action, RET ALLOW, which is 2 + 2n instructions.
std::vector<sock_filter> Program(const std::vector<int> &calls, unsigned action) {
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
  for (int call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

bool Install(const std::vector<int> &calls, unsigned action) {
  std::vector<sock_filter> program = Program(calls, action);
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  // An unprivileged process may load a filter only with no-new-privs set, so it comes first; if it
  // fails, no filter is loaded.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// Answers every call the listener reports by letting it go on, the first
// one only after the byte from release.
void LetCallsGoOn(int listener, int reached, int release) {
  for (bool first = true;; first = false) {
    seccomp_notif call {};
    // RECV blocks until a filtered call arrives; EINTR retries, and any other error ends the
    // thread.
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Only the first call waits: it signals reached, then blocks until release gives a byte or end
    // of file.
    if (first) {
      char byte = 0;
      (void)!write(reached, "r", 1);
      (void)!read(release, &byte, 1);
    }
    seccomp_notif_resp answer {};
    answer.id = call.id;
    // CONTINUE makes the kernel run the call for real, so held calls keep their true results.
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
  }
}

}  // namespace

std::vector<int> WriteCalls() { return {SYS_write, SYS_writev, SYS_pwrite64}; }
std::vector<int> SyncCalls() { return {SYS_fsync, SYS_fdatasync}; }
std::vector<int> RenameCalls() {
  std::vector<int> calls = {SYS_renameat, SYS_renameat2};
#ifdef SYS_rename
  calls.push_back(SYS_rename);
#endif
  return calls;
}

std::vector<int> PlaceCalls() {
  std::vector<int> calls = RenameCalls();
  calls.push_back(SYS_linkat);
#ifdef SYS_link
  calls.push_back(SYS_link);
#endif
  return calls;
}

bool DieAtSystemCalls(const std::vector<int> &calls) { return Install(calls, SECCOMP_RET_KILL_PROCESS); }

bool FailSystemCalls(const std::vector<int> &calls, int error) {
  // The errno is masked into the action's data bits; the call then returns -1 with that errno.
  return Install(calls, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
}

bool HoldFirstSystemCall(const std::vector<int> &calls, int reached, int release) {
  std::vector<sock_filter> program = Program(calls, SECCOMP_RET_USER_NOTIF);
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // prctl cannot ask for a listener, so the seccomp call is made directly; on success it returns
  // the listener descriptor.
  long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &fprog);
  if (listener < 0) return false;
  // The thread makes none of the held calls itself; it ends with the process.
  std::thread(LetCallsGoOn, static_cast<int>(listener), reached, release).detach();
  return true;
}

int RunWithFaults(const std::vector<int> &calls, int error, const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    // 254 reports that the filter could not be loaded; body's result is masked to one byte, so 256
    // would exit 0.
    if (!FailSystemCalls(calls, error)) _exit(254);
    _exit(body() & 0xFF);
  }
  if (pid < 0) return -1;
  int status = 0;
  // A child that a signal ended, or a failed wait, gives -1 like a failed fork.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool KilledAt(const std::vector<int> &calls, const std::function<void()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!DieAtSystemCalls(calls)) _exit(254);
    body();
    _exit(0);
  }
  int status = 0;
  // SIGSYS is what KILL_PROCESS delivers; a child that could not load the filter exits 254 and so
  // yields false.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
}

}  // namespace orva::test
