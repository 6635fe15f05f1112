// The one seam through which the library and the driver reach the kernel's
// device nodes: MTD partitions and md arrays.
//
// On the appliance a DeviceNode is a descriptor on a character device and
// every request is an ioctl. In a simulated root a device node is a regular
// file and the emulated kernel (platform/device_emulation.h) carries the
// requests out on it, keeping its state in the simulator's state file.
// Results follow the kernel: 0 (or a byte count), or -1 with errno set.
#pragma once

#include <sys/types.h>

#include <string>

namespace orva::platform {

class DeviceNode {
 public:
  DeviceNode() = default;
  ~DeviceNode();
  DeviceNode(const DeviceNode &) = delete;
  DeviceNode &operator=(const DeviceNode &) = delete;

  // open(2) of the path as given, close-on-exec.
  [[nodiscard]] int Open(const std::string &path, int flags, mode_t mode = 0);
  // Closes now; the destructor closes too. 0 or -1 with errno.
  int Close();

  ssize_t Read(void *buffer, size_t length);
  ssize_t Write(const void *buffer, size_t length);

 private:
  int fd_ = -1;
};

}  // namespace orva::platform
