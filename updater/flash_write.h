// The flash write cycle: save every partition, then erase, write and verify
// each planned one (three attempts) and record it in the boot loader's
// directory; restore the saved partitions when a later stage fails.
//
// The entries are the partition directory as read at the start of the run;
// the plan, the device map and the work directory are the run state's.
// Partition bytes go through the MTD platform seam (NOR rules and write
// faults apply on a simulated flash); the backup and the restore run `dd`.
// Functions return 0 or -1 after a system-log line.
#pragma once

#include <cstdint>

#include "orva/mtd.h"

namespace updt {

// The folder of the work directory that holds one copy per partition.
constexpr const char *kBackupFolder = "b@ckup";

// Copies every directory entry's partition into "<work>/b@ckup/mtd_<name>"
// and makes the copies durable (file and folder synced) before returning, so
// that a power cut during the write that follows never loses both a
// partition and its copy. Progress 'P' 30 + 5 per entry.
int UPDTBackupOldPartition(const FIS_ENTRY *entries, int count);

// Balances the plan when needed, unlocks, then per planned partition: sets
// its range, erases, writes and verifies (three attempts), rewrites its
// directory entry. Progress 'P' 60 to 100 over the bytes written and read.
int UPDTDoPatch(const FIS_ENTRY *entries, int count);

// Gives every planned partition back its range, content and directory entry
// from the backup; stops at the first failure.
int UPDTRollBack(const FIS_ENTRY *entries, int count);

// Copies the whole source to the target in bufferSize pieces; length only
// serves a log line when the source has another size. 0 or -1.
int UPDTCopyFile(const char *source, const char *target, uint64_t length, int bufferSize);

// Compares the whole file with the start of the device. 0 or -1.
int UPDTVerifyFile(const char *file, const char *device, uint64_t length, int bufferSize);

}  // namespace updt
