// The flash patch plan: which image goes into which partition, how many
// erase blocks each needs and has, and how partitions are grown, shrunk and
// shifted when an image outgrows its partition.
//
// The plan lives in the run state's patch table (State().patchInfo); the
// device map and the directory device are the run state's too. Device paths
// handed out here are appliance paths ("/dev/mtd1"), resolved with
// orva::sys::RootPath where a device is opened. Every name comparison ignores
// letter case. Functions return 0 or -1 (lookups: the value or NULL / -1)
// after one system-log line that names the function.
#pragma once

#include <cstdint>
#include <string>

#include "orva/mtd.h"
#include "run_state.h"

namespace updt {

// The partition that holds the boot loader's directory.
constexpr const char *kDirectoryPartition = "FIS Directory";

// Partition and image names compare without regard to letter case.
bool SameName(const char *a, const char *b);

// The name of a directory entry (its 16 bytes need not end with a zero).
std::string EntryName(const FIS_ENTRY &entry);

// The device of a partition in the device map, or NULL.
const char *SzUPDTGetDeviceByName(const char *name);

// Index of the first directory entry with that name, or -1.
[[nodiscard]] int GetIdxByName(const char *name, const FIS_ENTRY *entries, int count);

// Locks (lock == 1) or unlocks every mapped device except the boot loader's
// configuration and directory, in map order; stops at the first failure.
[[nodiscard]] int UPDTLockAll(int lock);
[[nodiscard]] int UPDTUnlockAllPartition();

// Fills the patch table from the directory and the package: start, size,
// datalen, balance, fneedupdate; sets gEraseBlockSize from the directory
// device. Fails, before anything is saved or written, when a partition of
// the layout is missing from the directory, directory entries overlap or lie
// off the flash, an image is not a regular file, a fixed partition's image
// does not fit it, an image goes to a partition that the kernel holds locked
// and the run never unlocks, or the images need more blocks than the flash
// has. Sizes and block counts are 64-bit.
[[nodiscard]] int UPDTInitPatchInfo(const FIS_ENTRY *entries, int count);

// One patch table entry from its directory entry and the package: start,
// size, datalen (the image's size, or the entry's data length when the image
// is absent), balance, delta 0, fneedupdate. Returns the erase blocks the
// data needs, or -1 after a log line when the image is there but is not a
// regular file (a link is not followed) or cannot be looked at. Shared by
// the plans of both flash kinds; function names the caller in log lines.
[[nodiscard]] int64_t PlanPatchEntry(const char *function, PATCH_INFO &info, const FIS_ENTRY &entry,
                                     uint32_t eraseSize);

// false, after a log line under function, for a fixed partition whose
// image does not fit: balancing never grows one.
[[nodiscard]] bool FixedPartitionFits(const char *function, const PATCH_INFO &patch);

// 1 when one of the first count entries has a negative balance.
[[nodiscard]] int UPDTHasNegativeBalance(const PATCH_INFO *table, int count);

// Moves erase blocks, one at a time, to each entry with a negative balance
// from the movable entry with the largest spare balance (never the receiver,
// a fixed partition or the boot loader), then shifts the entries between
// them; every entry that moves or changes size is marked for writing. The
// work is done on a copy of the table, which replaces it only when done:
// -1, with the table as it was, when no movable entry has a spare block or
// when the new ranges would overlap (a directory in another flash order
// than the table).
[[nodiscard]] int ErrUPDTAdjustPartitionSize(PATCH_INFO *table, int count);

// 1 for the partitions that balancing never touches.
[[nodiscard]] int UPDTIsFixedPartition(const char *name);

}  // namespace updt
