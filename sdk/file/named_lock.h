// A scope that holds named lock families (orva/lock.h): whatever path leaves
// the scope releases what Take() got. Release() is there for callers that
// must report a failed release.
#pragma once

#include "orva/lock.h"

namespace orva::file {

class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock() { (void)Release(); }
  NamedLock(const NamedLock &) = delete;
  NamedLock &operator=(const NamedLock &) = delete;

  // VRELFileLock's result.
  [[nodiscard]] int Take(int mask, int timeout) {
    if (VRELFileLock(mask, timeout) != 0) return -1;
    families_ = mask & ~0xF;
    return 0;
  }

  // VRELFileUnlock's result; 0 when nothing is held.
  [[nodiscard]] int Release() {
    int families = families_;
    families_ = 0;
    return families == 0 ? 0 : VRELFileUnlock(families);
  }

 private:
  int families_ = 0;
};

}  // namespace orva::file
