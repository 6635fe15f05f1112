#include "platform/device_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orva::platform {

DeviceNode::~DeviceNode() { (void)Close(); }

int DeviceNode::Open(const std::string &path, int flags, mode_t mode) {
  (void)Close();
  fd_ = open(path.c_str(), flags | O_CLOEXEC, mode);
  return fd_ < 0 ? -1 : 0;
}

int DeviceNode::Close() {
  if (fd_ < 0) return 0;
  int rc = close(fd_);
  fd_ = -1;
  return rc;
}

ssize_t DeviceNode::Read(void *buffer, size_t length) { return read(fd_, buffer, length); }

ssize_t DeviceNode::Write(const void *buffer, size_t length) { return write(fd_, buffer, length); }

}  // namespace orva::platform
