// The kernel's size and erase size of an MTD device.
#include <cerrno>
#include <cstring>

#include "mtd/mtd_open.h"
#include "orva/mtd.h"
#include "sys/log.h"
#include "sys/c_entry.h"

namespace {
// Prefixes each log line and names the caller to OpenToRead.
constexpr const char *kFunction = "ORVAMTDGetDeviceInfo";
}  // namespace

extern "C" int ORVAMTDGetDeviceInfo(const char *device, void *info, unsigned infoSize) {
  return orva::sys::CEntry("mtd_get_device_info", -1, [&]() -> int {
    // A caller buffer smaller than MTD_INFO_SIZE is refused before anything is touched.
    if (device == nullptr || info == nullptr || infoSize < MTD_INFO_SIZE) {
      orva::sys::LogError("%s(%d): parameter error", kFunction, __LINE__);
      return -1;
    }
    // The whole caller buffer is zeroed first, so it reads as zeros after a failed open or query,
    // and any bytes past the record stay zero on success.
    std::memset(info, 0, infoSize);
    orva::platform::DeviceNode node;
    if (!orva::mtd::OpenToRead(kFunction, device, node)) return -1;
    MTD_DEVICE_INFO record{};
    if (node.GetInfo(&record) != 0) {
      orva::sys::LogError("%s(%d): fail to get mtd size, errno = %d", kFunction, __LINE__, errno);
      return -1;
    }
    std::memcpy(info, &record, sizeof record);
    return 0;
  });
}
