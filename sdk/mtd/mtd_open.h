// Opening an MTD device for one operation, with the operation's own log line
// when the device cannot be opened.
#pragma once

#include "platform/device_node.h"

namespace orva::mtd {

// Read-only, for reading the device or querying it.
[[nodiscard]] bool OpenToRead(const char *function, const char *device, platform::DeviceNode &node);
// Read-write, for the requests that change the device or the kernel's tables.
[[nodiscard]] bool OpenToModify(const char *function, const char *device, platform::DeviceNode &node);

}  // namespace orva::mtd
