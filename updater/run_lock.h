// One update at a time: a run holds an exclusive flock on a lock file of
// its own in the lock folder from its first step to its exit, so that a
// second updater started meanwhile stops before it writes a progress record
// or touches the flash or the backup. The lock file is opened like every
// file at a fixed name in a shared folder (sys/safe_open.h), close-on-exec
// so that no program the run starts keeps it; process exit releases it.
#pragma once

#include "sys/unique_fd.h"

namespace updt {

constexpr const char *kRunLockPath = "/tmp/lock/lock_update";

class RunLock {
 public:
  enum class Outcome {
    kHeld,         // this run has it
    kBusy,         // another process holds it
    kUnavailable,  // the lock folder or file is refused or cannot be made (errno)
  };
  [[nodiscard]] Outcome Take();

 private:
  orva::sys::UniqueFd fd_;
};

}  // namespace updt
