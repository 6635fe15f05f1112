/*
 * Opens an MTD device node read-only or read-write and logs the caller's function name and errno
 * when the open fails.
 */
#include "mtd/mtd_open.h"

#include <fcntl.h>

#include <cerrno>

#include "sys/log.h"

namespace orva::mtd {

bool OpenToRead(const char *function, const char *device, platform::DeviceNode &node) {
  if (node.Open(device, O_RDONLY) == 0) return true;
  sys::LogError("%s(%d): fail to open mtd device, errno = %d", function, __LINE__, errno);
  return false;
}

bool OpenToModify(const char *function, const char *device, platform::DeviceNode &node) {
  if (node.Open(device, O_RDWR) == 0) return true;
  // Only this read-write message names the device, and the line logged is this file's, not the
  // caller's.
  sys::LogError("%s(%d): fail to open mtd device %s, errno = %d", function, __LINE__, device, errno);
  return false;
}

}  // namespace orva::mtd
