// The flash write cycle: save every partition, then erase, write and verify
// each planned one (three attempts) and record it in the boot loader's
// directory; restore what the write touched when a later stage fails.
//
// The entries are the partition directory as read at the start of the run;
// the plan, its per-entry stages, the device map and the work directory are
// the run state's. Partition bytes go through the MTD platform seam (NOR
// rules and write faults apply on a simulated flash); the backup and the
// restore run `dd`, and every restore is read back and compared. Functions
// return 0 or -1 after a system-log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orva/mtd.h"

namespace updt {

// The folder of the work directory that holds one copy per partition.
constexpr const char *kBackupFolder = "b@ckup";
// The file in it that says its run went on to change the flash, one line
// per partition that the run may change: a later run first puts those
// back from the copies (flash_restore.h). A backup without it holds nothing
// the flash lacks and is removed.
constexpr const char *kEraseStartedMark = ".erase-started";

// Copies every directory entry's partition into "<work>/b@ckup/mtd_<name>"
// and makes the copies durable (file and folder synced) before returning, so
// that a power cut during the write that follows never loses both a
// partition and its copy. An earlier "b@ckup" is set aside or removed first
// (kEraseStartedMark), and every backup set aside is logged. A backup that
// fails part-way is removed again: nothing was erased, and its copies would
// only fill the volume for every retry. Progress 'P' 30 + 5 per entry.
[[nodiscard]] int UPDTBackupOldPartition(const FIS_ENTRY *entries, int count);

// Balances the plan when needed, marks the backup this run took (before
// anything changes), unlocks, then per planned partition: sets
// its range, erases, writes and verifies (three attempts), rewrites its
// directory entry. Partitions that change place are written in an order
// that never lets one reach into a neighbour still in place (flash_order.h).
// Progress 'P' 60 to 100 over the bytes written and read. A plan refused
// before the first erase leaves every partition, range and entry as it was.
[[nodiscard]] int UPDTDoPatch(const FIS_ENTRY *entries, int count);

// Gives every partition that the write touched (its range changed or its
// erase started) back its range, content and directory entry from the
// backup: the directory partition's bytes first, then the others in an
// order that keeps them apart. Each restore is erased, written and read
// back against its copy, up to three times; a partition that fails does not
// stop the others. -1 when any failed. Touches nothing when the write
// touched nothing.
[[nodiscard]] int UPDTRollBack(const FIS_ENTRY *entries, int count);

// Copies the whole source to the target in bufferSize pieces; length only
// serves a log line when the source has another size. 0 or -1.
[[nodiscard]] int UPDTCopyFile(const char *source, const char *target, uint64_t length, int bufferSize);

// Compares the whole file with the start of the device. 0 or -1.
[[nodiscard]] int UPDTVerifyFile(const char *file, const char *device, uint64_t length, int bufferSize);

// Shared with the roll-back and the boot-directory repair.

// "<work>/b@ckup" and "<work>/b@ckup/mtd_<name>".
std::string BackupFolderPath();
std::string BackupFile(const std::string &entryName);

// Puts the empty file name in the backup folder, synced with the folder
// (the raw flash's mark of a re-partitioning). false after a log line under
// function.
[[nodiscard]] bool MarkBackupFolder(const char *function, const char *name);

// Writes kEraseStartedMark, listing the partitions the run may change from
// now on, in one durable step. false after a log line under function.
[[nodiscard]] bool MarkEraseStarted(const char *function, const std::vector<std::string> &partitions);

// The partitions kEraseStartedMark lists; nullopt when the backup is not
// marked. A mark that lists none comes from a run that did not say which
// (it may have changed any).
[[nodiscard]] std::optional<std::vector<std::string>> PartitionsMarkedChanging();

// Rewrites the directory entry of name (at most 15 characters of it) with
// base, size and data length, through the kernel. 0 or -1.
[[nodiscard]] int RecordDirectoryEntry(FIS_ENTRY_UPDATE &update, const char *name, uint32_t base, uint32_t size,
                                       uint32_t datalen);

// The device of a partition name, resolved in the system root; empty after
// a log line under function when the device map has none.
std::string DeviceOf(const char *function, int line, const char *part);

// KiB held by the backups a run would keep: every "b@ckup.N", and "b@ckup"
// when it is marked (it would be set aside). The room check adds them.
[[nodiscard]] long long KeptBackupKiB();

// Saves device (a real path) as the copy of entryName with `dd` into a new
// backup folder (an earlier one is set aside or removed first), synced with
// its folder and marked as changing entryName, as the caller erases the
// device next. false after a log line under function; a copy that failed
// is removed.
[[nodiscard]] bool SavePartition(const char *function, const std::string &device, const std::string &entryName);

// Erases device, writes the copy back with `dd` and compares the whole copy
// with the device, up to three times, logged under function with shown as
// the device's name. false after the last failed attempt.
[[nodiscard]] bool RestorePartition(const char *function, const char *shown, const std::string &device,
                                    const std::string &copy);

}  // namespace updt
