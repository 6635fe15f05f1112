// Running a program detached and waiting for its exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/lock.h"
#include "orva/proc.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/unique_fd.h"

namespace {

constexpr const char *kModule = "proc_exec";

// While alive, SIGCHLD leaves children to be waited for: a disposition that
// reaps them itself (SA_NOCLDWAIT, or SIG_IGN, which does the same) is
// suspended and put back afterwards.
class ChildrenWaitable {
 public:
  ChildrenWaitable() {
    if (sigaction(SIGCHLD, nullptr, &saved_) != 0) return;
    if ((saved_.sa_flags & SA_NOCLDWAIT) == 0 && saved_.sa_handler != SIG_IGN) return;
    struct sigaction waitable = saved_;
    waitable.sa_flags &= ~SA_NOCLDWAIT;
    if (saved_.sa_handler == SIG_IGN) waitable.sa_handler = SIG_DFL;
    changed_ = sigaction(SIGCHLD, &waitable, nullptr) == 0;
  }
  ~ChildrenWaitable() {
    if (changed_) (void)sigaction(SIGCHLD, &saved_, nullptr);
  }
  ChildrenWaitable(const ChildrenWaitable &) = delete;
  ChildrenWaitable &operator=(const ChildrenWaitable &) = delete;

 private:
  struct sigaction saved_ {};
  bool changed_ = false;
};

// The child's side, up to exec. Only async-signal-safe calls besides the
// lock table's closes; a failed exec sends its errno up the pipe.
[[noreturn]] void BecomeProgram(const char *program, char *const argv[], int report) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    (void)dup2(null, STDIN_FILENO);
    (void)dup2(null, STDOUT_FILENO);
    (void)dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) (void)close(null);
  }
  (void)VRELFileUnlockAll();
  (void)setsid();
  (void)chdir("/");
  char *const noEnvironment[] = {nullptr};
  execve(program, argv, noEnvironment);
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(255);
}

// What the child reported before it became the program: 0 when exec
// succeeded (the pipe closed on exec), else the exec's errno.
int ExecError(int report) {
  int error = 0;
  for (;;) {
    ssize_t got = read(report, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

int Failed(int line, const char *what, const std::string &program, int error) {
  orva::sys::LogError("%s:%d %s [%s]: (%d) %s", kModule, line, what, program.c_str(), error, std::strerror(error));
  VRELErrSet(ERR_EXEC_FAILED, kModule, line);
  return -1;
}

}  // namespace

extern "C" int VRELProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
                            const char *arg4) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (path == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    std::string program = orva::sys::RootProgram(path);
    std::vector<char *> argv = {program.data()};
    for (const char *arg : {arg1, arg2, arg3, arg4}) {
      if (arg == nullptr) break;
      argv.push_back(const_cast<char *>(arg));
    }
    argv.push_back(nullptr);

    ChildrenWaitable waitable;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Failed(__LINE__, "cannot start", program, errno);
    orva::sys::UniqueFd reportRead(ends[0]);
    orva::sys::UniqueFd reportWrite(ends[1]);
    pid_t child = fork();
    if (child < 0) return Failed(__LINE__, "cannot start", program, errno);
    if (child == 0) BecomeProgram(program.c_str(), argv.data(), reportWrite.get());
    reportWrite.Reset();
    int execError = ExecError(reportRead.get());

    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // Collected elsewhere (ECHILD) or not: its outcome is unknown.
    if (waited < 0) return Failed(__LINE__, "cannot wait for", program, errno);
    if (execError != 0) return Failed(__LINE__, "cannot start", program, execError);
    if (WIFSIGNALED(status)) {
      orva::sys::LogError("%s:%d [%s] ended by signal %d", kModule, __LINE__, program.c_str(), WTERMSIG(status));
      VRELErrSet(ERR_EXEC_FAILED, kModule, __LINE__);
      return -1;
    }
    return WEXITSTATUS(status);
  });
}
