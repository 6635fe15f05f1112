// A named lock held by another process for the life of the object, so that
// a test can show what the code under test does while it cannot have it.
#pragma once

#include <sys/types.h>

namespace orva::test {

class LockHolder {
 public:
  // Takes the families of mask (orva/lock.h) exclusively in a child.
  explicit LockHolder(int mask);
  ~LockHolder();
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;

  // The child holds the lock.
  bool held() const { return held_; }

 private:
  pid_t holder_ = -1;
  bool held_ = false;
};

}  // namespace orva::test
