// What a restart does to a simulated appliance's kernel: the partition
// ranges come again from the boot loader's directory (the kernel makes
// "/dev/mtdN" of the directory's N-th entry) and every partition is locked.
// Partition bytes, the directory and the rest of the state stay.
#pragma once

#include <string>

namespace orva::sim {

// 0, or 1 after printing why.
int Reboot(const std::string &dir);

}  // namespace orva::sim
