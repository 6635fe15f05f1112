// One update at a time: a run holds an exclusive flock on a lock file of
// its own in the lock folder from its first step to its exit, so that a
// second updater started meanwhile stops before it writes a progress record
// or touches the flash or the backup. The lock file is opened like every
// file at a fixed name in a shared folder (sys/safe_open.h), close-on-exec
// so that no program the run starts keeps it; process exit releases it.
// What another user planted in place of the lock folder or the lock file is
// moved aside, so that no one can lock every update out.
#pragma once

#include <string>

#include "sys/unique_fd.h"

namespace updt {

constexpr const char *kRunLockPath = "/tmp/lock/lock_update";

class RunLock {
 public:
  enum class Outcome {
    kHeld,         // this run has it
    kBusy,         // another process holds it
    kUnavailable,  // the lock folder or file cannot be made or opened (error())
  };
  [[nodiscard]] Outcome Take();
  // The errno of the last kUnavailable.
  int error() const { return error_; }

 private:
  orva::sys::UniqueFd fd_;
  int error_ = 0;
};

// Why a run lock that no one holds cannot be taken, for the user, from the
// errno of kUnavailable: a system root that does not exist, a run without
// root's rights, a read-only or missing /tmp, a refused entry that could
// not be moved aside, or else the error's own text.
std::string RunLockTrouble(int error);

}  // namespace updt
