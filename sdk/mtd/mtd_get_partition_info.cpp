// Reading the boot loader's partition directory.
#include <cerrno>

#include "orva/mtd.h"
#include "mtd/mtd_open.h"
#include "sys/log.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kFunction = "ORVAMTDGetPartitionInfo";

}  // namespace

extern "C" int ORVAMTDGetPartitionInfo(const char *device, FIS_ENTRY *buffer, int bufferSize, int *byteCount) {
  return orva::sys::CEntry("mtd_get_partition_info", -1, [&]() -> int {
    // Counting mode needs both a null buffer and a zero size; a null buffer with a nonzero size,
    // or any buffer with a size of zero or less, is a parameter error.
    const bool counting = buffer == nullptr && bufferSize == 0;
    if (device == nullptr || byteCount == nullptr || (!counting && (buffer == nullptr || bufferSize <= 0))) {
      orva::sys::LogError("%s(%d): parameter error", kFunction, __LINE__);
      return -1;
    }
    orva::platform::DeviceNode node;
    if (!orva::mtd::OpenToRead(kFunction, device, node)) return -1;
    // Entries are read in order from the device's start; each read must return all FIS_ENTRY_SIZE
    // bytes, so a device that ends before an erased entry is a failure, not the directory's end.
    for (int count = 0;; ++count) {
      unsigned char bytes[FIS_ENTRY_SIZE] = {};
      errno = 0;  // a short read at the end of the device leaves errno alone
      if (node.Read(bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        orva::sys::LogError("%s(%d): failed to read from %s(errno = %d)", kFunction, __LINE__, device, errno);
        return -1;
      }
      if (bytes[0] == 0xFF) {  // erased flash ends the directory
        *byteCount = count * FIS_ENTRY_SIZE;
        return count;
      }
      if (!counting) {
        // Checked in long long before decoding entry count; with bufferSize 512, counts 0 and 1
        // fit and the third entry fails, leaving the first two decoded and byteCount untouched.
        if (static_cast<long long>(count + 1) * FIS_ENTRY_SIZE > bufferSize) {
          orva::sys::LogError("%s(%d): not enough memory", kFunction, __LINE__);
          return -1;
        }
        ORVAFISEntryDecode(bytes, &buffer[count]);
      }
    }
  });
}
