/*
 * Wraps one descriptor and sends each request either to its ioctl or to the emulated kernel, a
 * choice made once in Open. The node is emulated when kEmulatedKernel holds and the opened
 * descriptor is a regular file. Each Open starts a fresh WritePass, which Write fills and Close
 * ends through EndPass before closing the descriptor.
 */
#include "platform/device_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sim_state.h"

namespace orva::platform {

DeviceNode::~DeviceNode() { (void)Close(); }

int DeviceNode::Open(const std::string &path, int flags, mode_t mode) {
  (void)Close();
  node_ = emulation::Classify(path);
  pass_ = emulation::WritePass{};
  struct stat st {};
  // An emulated partition reads its cells before programming them.
  if (kEmulatedKernel && node_.kind == emulation::Kind::kMtd && (flags & O_ACCMODE) == O_WRONLY && stat(path.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  }
  fd_ = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd_ < 0) return -1;
  emulated_ = kEmulatedKernel && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  node_.fd = fd_;
  return 0;
}

int DeviceNode::Close() {
  // EndPass runs only when the pass saw a write, since started is set by the first Write.
  int ended = emulated_ && pass_.started ? emulation::EndPass(node_, pass_) : 0;
  emulated_ = false;
  pass_ = emulation::WritePass{};
  if (fd_ < 0) return 0;
  int rc = close(fd_);
  fd_ = -1;
  // An error from close(2) wins; the error of EndPass is reported only when the close itself
  // succeeded.
  if (rc == 0 && ended != 0) {
    errno = ended;
    rc = -1;
  }
  return rc;
}

// Reads are never emulated; the file reads as the partition.
ssize_t DeviceNode::Read(void *buffer, size_t length) { return read(fd_, buffer, length); }

ssize_t DeviceNode::Write(const void *buffer, size_t length) {
  return emulated_ ? emulation::Write(node_, pass_, buffer, length) : write(fd_, buffer, length);
}

int DeviceNode::GetInfo(MTD_DEVICE_INFO *info) {
  return emulated_ ? emulation::GetInfo(node_, info) : ioctl(fd_, kMemGetInfo, info);
}

int DeviceNode::Erase(const EraseRange &range) {
  return emulated_ ? emulation::Erase(node_, range) : ioctl(fd_, kMemErase, &range);
}

int DeviceNode::SetLock(const EraseRange &range, bool lock) {
  if (emulated_) return emulation::SetLock(node_, range, lock);
  return ioctl(fd_, lock ? kMemLock : kMemUnlock, &range);
}

int DeviceNode::IsLocked(const EraseRange &range) {
  if (emulated_) return emulation::IsLocked(node_, range);
  EraseRange query = range;
  int answer = ioctl(fd_, kMemIsLocked, &query);
  // A positive answer from the ioctl becomes 1.
  return answer < 0 ? -1 : (answer > 0 ? 1 : 0);
}

int DeviceNode::ModifyPartSize(const MTD_PART_RANGE &range) {
  return emulated_ ? emulation::ModifyPartSize(node_, range) : ioctl(fd_, kMemModifyPartSize, &range);
}

int DeviceNode::ModifyFisEntry(const FIS_ENTRY_UPDATE &entry) {
  return emulated_ ? emulation::ModifyFisEntry(node_, entry) : ioctl(fd_, kMemModifyFisEntry, &entry);
}

int DeviceNode::MsysFormat(uint32_t units) {
  // The unit count travels as the argument value itself.
  return emulated_ ? emulation::MsysFormat(node_, units)
                   : ioctl(fd_, kMemMsysFormat, static_cast<unsigned long>(units));
}

int DeviceNode::MsysPartition(const RawPartitionUnits &table) {
  return emulated_ ? emulation::MsysPartition(node_, table) : ioctl(fd_, kMemMsysPartition, &table);
}

int DeviceNode::MsysGetPartInfo(RawPartitionInfo (&pairs)[kRawPartitions]) {
  return emulated_ ? emulation::MsysGetPartInfo(node_, pairs) : ioctl(fd_, kMemMsysGetPartInfo, pairs);
}

int DeviceNode::GetArrayInfo(MdArrayInfo *info) {
  return emulated_ ? emulation::GetArrayInfo(node_, info) : ioctl(fd_, kGetArrayInfo, info);
}

}  // namespace orva::platform
