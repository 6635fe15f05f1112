#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "orva/lock.h"
#include "sys/root.h"
#include "sys/safe_open.h"

namespace updt {

RunLock::Outcome RunLock::Take() {
  // The lock folder is made and checked as for the named locks.
  if (VRELFileLockCheckDir() != 0) return Outcome::kUnavailable;
  fd_.Reset(orva::sys::OpenFixedFile("updater", orva::sys::RootPath(kRunLockPath), O_RDONLY, 0644));
  if (fd_.get() < 0) return Outcome::kUnavailable;
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return Outcome::kHeld;
  int error = errno;
  fd_.Reset();
  errno = error;
  return error == EWOULDBLOCK ? Outcome::kBusy : Outcome::kUnavailable;
}

}  // namespace updt
