// Room on the system volume, where the package is unpacked: the first
// partition of "/dev/hda", or the RAID array "/dev/md0" on models that
// support RAID. Both questions answer "no" when the disk cannot be queried.
#pragma once

#include <cstdint>

namespace updt {

// 1 when the third partition of "/dev/hda" starts beyond sector 1333331, so
// that the factory-sized system partition can grow; else 0.
[[nodiscard]] int UPDTIsSysPartResizable();

// 1 when the system volume holds extractKiB plus a 10240 KiB margin, else 0
// (with a log line). Asks the model whether it supports RAID.
[[nodiscard]] int UPDTIsSysPartSufficient(int64_t extractKiB);

// The same question for a model whose RAID support is already known.
[[nodiscard]] int IsSysPartSufficient(int64_t extractKiB, bool supportRaid);

}  // namespace updt
