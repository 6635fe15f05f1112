// The one seam through which the library and the driver reach the kernel's
// device nodes: MTD partitions and md arrays.
//
// On the appliance a DeviceNode is a descriptor on a character device and
// every request is an ioctl (numbers and records: platform/kernel_requests.h).
// When the node is a regular file, the emulated kernel
// (platform/device_emulation.h) carries the requests out on it and keeps its
// state in the simulator's state file; the library's writes to a simulated
// partition then follow NOR rules. Results follow the kernel: 0 (or a byte
// count), or -1 with errno set.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/device_emulation.h"
#include "platform/kernel_requests.h"

namespace orva::platform {

class DeviceNode {
 public:
  DeviceNode() = default;
  ~DeviceNode();
  DeviceNode(const DeviceNode &) = delete;
  DeviceNode &operator=(const DeviceNode &) = delete;

  // open(2) of the path as given, close-on-exec. Each opening is one write
  // pass of the emulated flash.
  [[nodiscard]] int Open(const std::string &path, int flags, mode_t mode = 0);
  // Closes now; the destructor closes too. 0 or -1 with errno.
  int Close();

  ssize_t Read(void *buffer, size_t length);
  ssize_t Write(const void *buffer, size_t length);

  // MTD requests.
  int GetInfo(MTD_DEVICE_INFO *info);
  int Erase(const EraseRange &range);
  int SetLock(const EraseRange &range, bool lock);  // MEMLOCK or MEMUNLOCK
  // MEMISLOCKED: 1 locked, 0 not, -1 with errno (ENOTTY or EINVAL: the
  // kernel cannot tell).
  int IsLocked(const EraseRange &range);
  int ModifyPartSize(const MTD_PART_RANGE &range);
  int ModifyFisEntry(const FIS_ENTRY_UPDATE &entry);
  // The raw flash, on its first device.
  int MsysFormat(uint32_t units);
  int MsysPartition(const RawPartitionUnits &table);
  int MsysGetPartInfo(RawPartitionInfo (&pairs)[kRawPartitions]);

  // The md request GET_ARRAY_INFO.
  int GetArrayInfo(MdArrayInfo *info);

 private:
  int fd_ = -1;
  bool emulated_ = false;
  emulation::Node node_;
  emulation::WritePass pass_;
};

}  // namespace orva::platform
