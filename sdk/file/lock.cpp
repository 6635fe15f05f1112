// Named file locks and the process's table of held families.
#include "orva/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file/named_lock.h"
#include "orva/err.h"
#include "platform/kernel.h"
#include "sys/c_entry.h"
#include "sys/root.h"
#include "sys/safe_open.h"

namespace {

constexpr const char *kLockModule = "file_lock";
constexpr const char *kUnlockModule = "file_unlock";
constexpr const char *kCheckDirModule = "file_lock_check_dir";

// Lock files are only ever opened to be locked: others need to read them.
constexpr mode_t kLockFileMode = 0644;
constexpr unsigned kRetryMicroseconds = 50000;
// Elapsed time is counted in units of 10 ms, one step being 5 units.
constexpr int kUnitsPerSecond = 100;
constexpr int kUnitsPerStep = 5;
constexpr int kOperationBits = 0xF;

struct Family {
  const char *path;
  int bit;
  int fd = -1;
  int count = 0;
  int mode = 0;
};

// Table order is the order of taking and releasing, not the order of bits.
Family g_families[] = {
    {"/tmp/lock/lock_orvainfo", FILE_LOCK_ORVAINFO}, {"/tmp/lock/lock_pw", FILE_LOCK_PW},
    {"/tmp/lock/lock_gr", FILE_LOCK_GR},             {"/tmp/lock/lock_rc", FILE_LOCK_RC},
    {"/tmp/lock/lock_host", FILE_LOCK_HOST},         {"/tmp/lock/lock_smb", FILE_LOCK_SMB},
    {"/tmp/lock/lock_exports", FILE_LOCK_EXPORTS},   {"/tmp/lock/lock_nw", FILE_LOCK_NW},
    {"/tmp/lock/lock_apple", FILE_LOCK_APPLE},       {"/tmp/lock/lock_snmp", FILE_LOCK_SNMP},
    {"/tmp/lock/lock_win", FILE_LOCK_WIN},           {"/tmp/lock/lock_tapebkp", FILE_LOCK_TAPEBKP},
    {"/tmp/lock/lock_connect", FILE_LOCK_CONNECT},   {"/tmp/lock/lock_usbidmap", FILE_LOCK_USBIDMAP},
    {"/tmp/lock/lock_duseruid", FILE_LOCK_DUSERUID}, {"/tmp/lock/lock_dusergid", FILE_LOCK_DUSERGID},
    {"/tmp/lock/lock_fstab", FILE_LOCK_FSTAB},       {"/tmp/lock/lock_hotswap", FILE_LOCK_HOTSWAP},
};

// Only the base operation counts here; LOCK_NB says how to wait, not what to hold.
bool IsValidOperation(int operation) {
  int base = operation & ~LOCK_NB;
  return base == LOCK_SH || base == LOCK_EX;
}

bool IsSharedHoldAskedExclusive(const Family &family, int operation) {
  return (family.mode & ~LOCK_NB) == LOCK_SH && (operation & ~LOCK_NB) == LOCK_EX;
}

// One pass over the table: takes what it can of `wanted`, records in
// `touched` every family whose count it raised. Returns the families taken,
// or -1 when a shared hold was asked to become exclusive.
int Attempt(int wanted, int operation, int *touched) {
  int taken = 0;
  for (Family &family : g_families) {
    if ((family.bit & wanted) == 0) continue;
    if (family.count > 0) {
      ++family.count;
      *touched |= family.bit;
      if (IsSharedHoldAskedExclusive(family, operation)) return -1;
      taken |= family.bit;
      continue;
    }
    int fd = orva::sys::OpenFixedFile(kLockModule, orva::sys::RootPath(family.path), O_RDONLY, 0);
    if (fd < 0) continue;
    family.fd = fd;
    family.count = 1;
    *touched |= family.bit;
    if (flock(fd, operation) != 0) break;
    family.mode = operation;
    taken |= family.bit;
  }
  return taken;
}

}  // namespace

extern "C" {

int VRELFileLockCheckDir(void) {
  return orva::sys::CEntry(kCheckDirModule, -1, [&]() -> int {
    using orva::file::kLockAside;
    using orva::file::kLockDir;
    // Made 0700 and then opened to 0755, as the appliance's other programs
    // expect. What someone else made there, or a folder others may write
    // into, is moved aside: a user who got there first must not lock every
    // update and account change out. errno is kept for the caller.
    std::string aside = orva::sys::RootPath(kLockAside);
    if (orva::sys::PrepareFixedFolder(kCheckDirModule, orva::sys::RootPath(kLockDir), 0700, 0755, aside) != 0) {
      int error = errno;
      VRELErrSet(ERR_LOCK_DIR_FAILED, kCheckDirModule, __LINE__);
      errno = error;
      return -1;
    }
    for (const Family &family : g_families) {
      std::string path = orva::sys::RootPath(family.path);
      if (orva::sys::IsFixedFile(path)) continue;
      int fd = orva::sys::OpenFixedFile(kCheckDirModule, path, O_RDONLY, kLockFileMode, aside);
      if (fd < 0 || close(fd) != 0) {
        int error = errno;
        VRELErrSet(ERR_OPEN_FAILED, kCheckDirModule, __LINE__);
        errno = error;
        return -1;
      }
    }
    return 0;
  });
}

int VRELFileLock(int mask, int timeout) {
  return orva::sys::CEntry(kLockModule, -1, [&]() -> int {
    int operation = mask & kOperationBits;
    if (!IsValidOperation(operation)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kLockModule, __LINE__);
      return -1;
    }
    if (VRELFileLockCheckDir() != 0) return -1;
    int wanted = mask & ~kOperationBits;
    // In long, so that a large timeout cannot overflow.
    long budget = static_cast<long>(timeout) * kUnitsPerSecond;
    for (long elapsed = 0; elapsed <= budget; elapsed += kUnitsPerStep) {
      int touched = 0;
      int taken = Attempt(wanted, operation, &touched);
      if (taken == wanted) return 0;
      (void)VRELFileUnlock(touched);
      if (taken < 0) break;  // never upgraded, so waiting cannot help
      if (timeout == 0) break;
      orva::platform::SleepMicroseconds(kRetryMicroseconds);
    }
    VRELErrSet(ERR_LOCK_FAILED, kLockModule, __LINE__);
    return -1;
  });
}

int VRELFileUnlock(int mask) {
  return orva::sys::CEntry(kUnlockModule, -1, [&]() -> int {
    int result = 0;
    for (Family &family : g_families) {
      if ((family.bit & mask) == 0 || family.count == 0) continue;
      if (family.count > 1) {
        --family.count;
        continue;
      }
      if (flock(family.fd, LOCK_UN) != 0) {
        VRELErrSet(ERR_UNLOCK_FAILED, kUnlockModule, __LINE__);
        result = -1;
      }
      if (close(family.fd) != 0) {
        VRELErrSet(ERR_UNLOCK_FAILED, kUnlockModule, __LINE__);
        result = -1;
      }
      family.fd = -1;
      family.count = 0;
    }
    return result;
  });
}

int VRELFileUnlockAll(void) {
  return orva::sys::CEntry(kUnlockModule, -1, [&]() -> int {
    int result = 0;
    for (Family &family : g_families) {
      family.count = 0;
      if (family.fd >= 0 && close(family.fd) != 0) result = -1;
      family.fd = -1;
    }
    return result;
  });
}

}  // extern "C"
