// A stand-in for a daemon that the code under test signals through its
// pid file: a child of the test that reports the first signal it receives.
// Only for tests that run in a PID namespace of their own
// (tests/support/programs/pid_namespace_main.cpp).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::test {

class StandInDaemon {
 public:
  StandInDaemon() {
    EXPECT_EQ(pipe(report_), 0);
    sigemptyset(&watched_);
    for (int sig : {SIGHUP, SIGUSR1, SIGTERM, SIGINT}) sigaddset(&watched_, sig);
    sigset_t old;
    // Blocked before the fork, so that no signal can come too early.
    sigprocmask(SIG_BLOCK, &watched_, &old);
    pid_ = fork();
    if (pid_ == 0) {
      int sig = 0;
      sigwait(&watched_, &sig);
      (void)!write(report_[1], &sig, sizeof sig);
      _exit(0);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  ~StandInDaemon() {
    close(report_[0]);
    close(report_[1]);
  }
  pid_t pid() const { return pid_; }

  // The first signal it got before the one (SIGUSR1 unless told) that this
  // sends last.
  int FirstSignal(int last = SIGUSR1) {
    kill(pid_, last);
    int sig = 0;
    EXPECT_EQ(read(report_[0], &sig, sizeof sig), static_cast<ssize_t>(sizeof sig));
    EXPECT_EQ(waitpid(pid_, nullptr, 0), pid_);
    return sig;
  }

 private:
  sigset_t watched_;
  int report_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace orva::test
