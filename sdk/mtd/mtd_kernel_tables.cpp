// Requests that change the appliance kernel's partition table and the boot
// loader's partition directory.
#include <cerrno>

#include "mtd/mtd_open.h"
#include "orva/mtd.h"
#include "sys/log.h"
#include "sys/c_entry.h"

// Opens the device for modification and sends offset and size to the node together as one
// MTD_PART_RANGE; it returns 0 on success and -1 after logging on any failure.
extern "C" int ORVAMTDModifyPartitionSize(const char *device, uint32_t offset, uint32_t size) {
  return orva::sys::CEntry("mtd_modify_partition_size", -1, [&]() -> int {
    constexpr const char *kFunction = "ORVAMTDModifyPartitionSize";
    if (device == nullptr) {
      orva::sys::LogError("%s(%d): parameter error", kFunction, __LINE__);
      return -1;
    }
    orva::platform::DeviceNode node;
    if (!orva::mtd::OpenToModify(kFunction, device, node)) return -1;
    // errno is logged as the node's request left it.
    if (node.ModifyPartSize(MTD_PART_RANGE{offset, size}) != 0) {
      orva::sys::LogError("Failed to set the mtd info of %s by ioctl, errno = %d\n", device, errno);
      return -1;
    }
    return 0;
  });
}

// Only the pointers are checked; the update is dereferenced and handed to the node whole, with no
// check of its fields here.
extern "C" int ORVAMTDModifyFISEntry(const char *device, const FIS_ENTRY_UPDATE *entry) {
  return orva::sys::CEntry("mtd_modify_fis_entry", -1, [&]() -> int {
    constexpr const char *kFunction = "ORVAMTDModifyFISEntry";
    if (device == nullptr || entry == nullptr) {
      orva::sys::LogError("%s(%d): parameter error", kFunction, __LINE__);
      return -1;
    }
    orva::platform::DeviceNode node;
    if (!orva::mtd::OpenToModify(kFunction, device, node)) return -1;
    // A nonzero result from the node is a failure, logged with the function name, the device and
    // errno, and returned as -1.
    if (node.ModifyFisEntry(*entry) != 0) {
      orva::sys::LogError("%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", kFunction, device, errno);
      return -1;
    }
    return 0;
  });
}
