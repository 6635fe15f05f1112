// The raw-flash variant of the flash and configuration stage. Some
// appliances keep their partitions on a flash that the kernel manages
// itself, without the boot loader's directory: the eight partitions are
// "/dev/mtd0" to "/dev/mtd7" by their position in the eight-partition
// layout, requests about the whole flash go to "/dev/mtd0", and the kernel
// formats and partitions it in units of 16384 bytes (967 of them).
//
// The plan and its balancing, the backup and the migration are the main
// path's; partitions are written with `dd` (no erase, no directory entry)
// and read back. A plan that moves blocks re-partitions the flash, which
// empties every partition, so all eight are then rewritten (from the
// package, or from the backup). Functions return 0 or -1 after a
// system-log line, UPDTMSysUpdate a result code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orva/mtd.h"

namespace updt {

constexpr int kRawPartitions = 8;
constexpr uint32_t kRawUnitBytes = 16384;
constexpr int kRawFlashUnits = 967;

// 1 when system call 401 succeeds and sets bit 0 of its word, else 0.
[[nodiscard]] int UPDTIsRawFlash();

// Phases 'P', 'C' and 'R' of a raw-flash appliance, advancing *phase:
// directory (18), plan (19), backup (15), write (20 after the roll-back),
// migration unless -g (17 after the roll-back). On success "hda1.tgz" goes
// to the data volume; the backup is removed unless a roll-back failed.
[[nodiscard]] int UPDTMSysUpdate(char *phase);

// Fills 8 directory records from the kernel's partition table: names of the
// layout, bases one after the other from 0. 8, or -1.
[[nodiscard]] int UPDTMSysGetPartitionInfo(FIS_ENTRY *entries);

// The plan by position (record i for patch entry i), erase size 16384, at
// most 967 blocks in all. 0 or -1.
[[nodiscard]] int UPDTMSysInitPatchInfo(const FIS_ENTRY *entries, int count);

// Formats the flash and gives it 8 partitions of units[i] units. 0 or -1.
[[nodiscard]] int UPDTMSysFormat(const uint32_t *units, int count);

// Re-partitions when the plan needs it (*reformatted becomes 1 as soon as
// the flash is asked to; with a backup, the backup folder is marked first),
// then writes and reads back every planned partition, or all eight after a
// re-partition. 0 or -1.
[[nodiscard]] int UPDTMSysDoPatch(const FIS_ENTRY *entries, int count, int *reformatted);

// Puts the old partition table back when it was changed, then writes every
// partition back from the backup and reads it back; goes on past a
// partition that fails. 0, or -1 when any failed.
[[nodiscard]] int UPDTMSysRollBack(const FIS_ENTRY *entries, int count, int reformatted);

// The raw flash's half of UPDTFinishInterruptedUpdate (flash_restore.h):
// when the kernel's table is not the one the backup's copies make (a
// re-partitioning was cut, or finished before the run stopped), the old
// table and every partition are put back; otherwise each partition named
// whose bytes differ from its copy is written back and read back. 0 when
// all is back, -1 after a log line (the backup stays).
[[nodiscard]] int UPDTMSysRestoreInterruptedFlash(const std::vector<std::string> &partitions);

}  // namespace updt
