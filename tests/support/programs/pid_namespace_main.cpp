// The main of the tests whose code under test signals a pid read from a
// file: every test runs as process 1 of a private PID namespace with its own
// /proc (as under `unshare --pid --fork --mount-proc`), so whatever pid such
// a file holds, a signal can reach no process outside the test. Needs root,
// as the jail does.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
    std::perror("unshare");
    return 2;
  }
  pid_t tests = fork();
  if (tests < 0) {
    std::perror("fork");
    return 2;
  }
  if (tests == 0) {
    // The namespace's own /proc, for the sanitizers that read it.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      std::perror("mount /proc");
      std::exit(2);
    }
    testing::InitGoogleTest(&argc, argv);
    std::exit(RUN_ALL_TESTS());
  }
  int status = 0;
  if (waitpid(tests, &status, 0) != tests) _exit(2);
  // Once the namespace's first process is gone nothing can be started in
  // it, not even the leak checker's thread: leave without exit handlers.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
