// A scope that holds named lock families (orva/lock.h): whatever path leaves
// the scope releases what Take() got. Release() is there for callers that
// must report a failed release.
#pragma once

#include "orva/lock.h"

namespace orva::file {

// The lock folder (without a trailing "/", which would have a link there
// followed), and the prefix of the fresh names that what another user
// planted in its place, or in place of a lock file, is moved aside to
// (sys/safe_open.h). Appliance paths.
constexpr const char *kLockDir = "/tmp/lock";
constexpr const char *kLockAside = "/tmp/lock.refused.";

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
