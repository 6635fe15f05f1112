/*
 * Forks a child that takes the lock without waiting and reports success over a close-on-exec pipe,
 * then pauses until the destructor kills and reaps it.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orva/lock.h"

namespace orva::test {

LockHolder::LockHolder(int mask) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  holder_ = fork();
  if (holder_ == 0) {
    if (VRELFileLock(mask | LOCK_EX | LOCK_NB, 0) != 0) _exit(1);
    (void)!write(ready[1], "h", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  // If the child cannot lock, it exits without writing, so read returns 0 and held_ stays false.
  held_ = holder_ > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (holder_ <= 0) return;
  kill(holder_, SIGKILL);
  waitpid(holder_, nullptr, 0);
}

}  // namespace orva::test
