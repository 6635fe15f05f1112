/*
 * Takes the one-run-at-a-time lock. The lock folder is prepared first. The lock file is then
 * opened at its fixed name under the system root, with entries in the way moved aside. A
 * non-blocking exclusive flock picks held, busy or unavailable, and fd_ keeps the descriptor for
 * as long as the RunLock lives. RunLockTrouble turns the errno kept in error() into a sentence for
 * the user.
 */
#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file/named_lock.h"
#include "orva/lock.h"
#include "sys/root.h"
#include "sys/safe_open.h"

namespace updt {

RunLock::Outcome RunLock::Take() {
  // The lock folder is made and checked as for the named locks.
  if (VRELFileLockCheckDir() != 0) {
    error_ = errno;
    return Outcome::kUnavailable;
  }
  fd_.Reset(orva::sys::OpenFixedFile("updater", orva::sys::RootPath(kRunLockPath), O_RDONLY, 0644,
                                     orva::sys::RootPath(orva::file::kLockAside)));
  if (fd_.get() < 0) {
    error_ = errno;
    return Outcome::kUnavailable;
  }
  // Non-blocking, so a second run learns at once that the lock is held instead of waiting for the
  // first to exit.
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return Outcome::kHeld;
  error_ = errno;
  fd_.Reset();
  // Closing the descriptor may change errno, so the flock error is put back for the caller.
  errno = error_;
  return error_ == EWOULDBLOCK ? Outcome::kBusy : Outcome::kUnavailable;
}

std::string RunLockTrouble(int error) {
  if (orva::sys::IsSimulatedRoot() && access(orva::sys::Root().c_str(), F_OK) != 0) {
    return "the system root " + orva::sys::Root() + " (ORVA_ROOT) does not exist";
  }
  switch (error) {
    case EACCES:
    case EPERM:
      // Run as root, these two errors fall through to the second switch: EACCES as uid 0, for
      // example, yields the text about another user's entry.
      if (geteuid() != 0) {
        return "updater runs as uid " + std::to_string(geteuid()) +
               ", not as root, and may not make or open the lock folder /tmp/lock or its files";
      }
      break;
    case EROFS:
      return "/tmp is on a read-only file system";
    case ENOENT:
      return "/tmp does not exist";
    case ENOSPC:
      return "/tmp is full";
    default:
      break;
  }
  switch (error) {
    case EPERM:
    case EACCES:
    case ELOOP:
    case EISDIR:
    case ENOTDIR:
    case ENXIO:
    case EMLINK:
    case EBUSY:
      return "/tmp/lock or its file lock_update is an entry of another user that could not be moved aside (" +
             std::string(std::strerror(error)) + ")";
    default:
      return "the lock file /tmp/lock/lock_update cannot be taken (" + std::string(std::strerror(error)) + ")";
  }
}

}  // namespace updt
