// Whether the kernel holds a whole MTD device locked: 1 locked, 0 not, -1
// when it cannot tell (a kernel without the query, or a device that cannot
// be opened; only the latter is logged, under "mtd_lock_state").
#pragma once

namespace orva::mtd {

[[nodiscard]] int LockState(const char *device);

}  // namespace orva::mtd
