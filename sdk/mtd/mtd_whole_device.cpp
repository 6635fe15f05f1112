// Requests over a whole MTD device: erase, lock and unlock.
#include <cerrno>

#include "mtd/mtd_lock_state.h"
#include "mtd/mtd_open.h"
#include "orva/mtd.h"
#include "sys/log.h"
#include "sys/c_entry.h"

namespace {

using orva::platform::DeviceNode;
using orva::platform::EraseRange;

// Parameter check, open (read-write to change the device) and the device's
// size: the steps that erase, lock and the lock query share. Logs under the
// operation's name.
bool OpenWholeDevice(const char *function, const char *device, DeviceNode &node, EraseRange *range,
                     bool modify = true) {
  // A null device fails before any open and is logged under the operation's name.
  if (device == nullptr) {
    orva::sys::LogError("%s(%d): parameter error", function, __LINE__);
    return false;
  }
  // Erase and lock open the device read-write; the lock query passes modify = false and opens
  // read-only.
  if (!(modify ? orva::mtd::OpenToModify(function, device, node) : orva::mtd::OpenToRead(function, device, node))) {
    return false;
  }
  MTD_DEVICE_INFO info{};
  if (node.GetInfo(&info) != 0) {
    orva::sys::LogError("%s(%d): Could not get MTD device info for %s, errno = %d", function, __LINE__, device,
                        errno);
    return false;
  }
  *range = EraseRange{0, info.size};
  return true;
}

}  // namespace

extern "C" int ORVAMTDErasePartition(const char *device) {
  return orva::sys::CEntry("mtd_erase_partition", -1, [&]() -> int {
    DeviceNode node;
    EraseRange range;
    if (!OpenWholeDevice("ORVAMTDErasePartition", device, node, &range)) return -1;
    if (node.Erase(range) != 0) {
      // errno is passed in the same call that reports the failed erase, so no other call can
      // change it first.
      orva::sys::LogError("Could not erase MTD device: %s, errno = %d\n", device, errno);
      return -1;
    }
    return 0;
  });
}

extern "C" int ORVAMTDILock(const char *device, int lock) {
  return orva::sys::CEntry("mtd_ilock", -1, [&]() -> int {
    DeviceNode node;
    EraseRange range;
    if (!OpenWholeDevice("ORVAMTDILock", device, node, &range)) return -1;
    // Only lock == 1 locks; 0, 2, -1 and every other value unlock.
    if (node.SetLock(range, lock == 1) != 0) {
      orva::sys::LogError("Could not lock/unlock MTD device: %s, errno = %d\n", device, errno);
      return -1;
    }
    return 0;
  });
}

// Lock and unlock are ORVAMTDILock with 1 and 0, so they share its checks and log lines.
extern "C" int ORVAMTDLockPartition(const char *device) { return ORVAMTDILock(device, 1); }

extern "C" int ORVAMTDUnlockPartition(const char *device) { return ORVAMTDILock(device, 0); }

namespace orva::mtd {

int LockState(const char *device) {
  return sys::CEntry("mtd_lock_state", -1, [&]() -> int {
    DeviceNode node;
    EraseRange range;
    if (!OpenWholeDevice("mtd_lock_state", device, node, &range, false)) return -1;
    // IsLocked's answer is returned unchanged: 1 for locked, 0 for unlocked, or -1 when the kernel
    // cannot tell.
    return node.IsLocked(range);
  });
}

}  // namespace orva::mtd
