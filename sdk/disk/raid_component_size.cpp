// The component size of an md RAID array.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "orva/disk.h"
#include "platform/device_node.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/c_entry.h"

namespace {
constexpr const char *kModule = "raid_component_size";
constexpr const char *kFunction = "ORVARaidComponentSize";
// md numbers 0 through 6 are accepted.
constexpr int kLastMd = 6;
}  // namespace

extern "C" int ORVARaidComponentSize(int md, uint32_t *size) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    // Bad parameters and device errors return 1, which is not the -1 passed to CEntry.
    if (size == nullptr || md < 0 || md > kLastMd) {
      orva::sys::LogError("%s(%s:%d): parameter error\n", kFunction, kModule, __LINE__);
      return 1;
    }
    // RootPath places the device under the configured root, not directly under /dev.
    const std::string path = orva::sys::RootPath("/dev/md" + std::to_string(md));
    orva::platform::DeviceNode node;
    if (node.Open(path, O_RDONLY) != 0) {
      orva::sys::LogError("%s(%s:%d): failed to open md device %s, errno=%s(%d)\n", kFunction, kModule, __LINE__,
                          path.c_str(), std::strerror(errno), errno);
      return 1;
    }
    // Value-initialized, so every field starts at zero.
    orva::platform::MdArrayInfo info{};
    if (node.GetArrayInfo(&info) != 0) {
      // ENODEV marks an array that is not active, and gets its own message apart from other
      // failures of GetArrayInfo.
      if (errno == ENODEV) {
        orva::sys::LogError("(%s:%d): md device %s does not appear to be active.\n", kModule, __LINE__, path.c_str());
      } else {
        orva::sys::LogError("(%s:%d): cannot get array detail for %s: %s\n", kModule, __LINE__, path.c_str(),
                            std::strerror(errno));
      }
      return 1;
    }
    *size = info.field[orva::platform::kMdComponentSizeField];
    return 0;
  });
}
