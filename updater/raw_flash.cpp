/*
 * Runs the raw-flash update: it builds directory records from the kernel's partition table on the
 * whole-flash node, plans the patch, backs up, writes and migrates, then either finishes or rolls
 * back. All steps share the RunState from State(), whose patchInfo must already name each
 * partition before UPDTMSysGetPartitionInfo runs, since record names are copied from it.
 * UPDTMSysUpdate calls the steps in order, reading, planning, backup, patch, then migration,
 * moving *phase through 'P', 'C' and 'R'. A group update (fGroupUpdate) skips the backup, the
 * migration and the roll-back. UPDTMSysFormat is the separate step that formats the flash and
 * re-partitions it.
 */
#include "raw_flash.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "flash_write.h"
#include "migration.h"
#include "patch_plan.h"
#include "platform/device_node.h"
#include "platform/kernel.h"
#include "reporting.h"
#include "result_codes.h"
#include "run_sequence.h"
#include "run_state.h"
#include "sys/log.h"
#include "sys/root.h"

namespace updt {

namespace {

using orva::platform::DeviceNode;

constexpr const char *kWholeFlash = "/dev/mtd0";
// The run's lines name the step that runs it.
constexpr const char *kUpdate = "UPDTMSysUpdate";
// The record arrays here are sized with this file's constants while DeviceNode fills them by the
// platform's, so a mismatch fails the build instead of overrunning an array.
static_assert(kRawPartitions == orva::platform::kRawPartitions && kRawUnitBytes == orva::platform::kRawUnitBytes);

void LogReinstallFlag(const char *function, int line) {
  orva::sys::LogError("%s(%d): Turn on the reinstall library flag...!!", function, line);
}

// "/dev/mtd0" as it is: the kernel's node, never a file made here.
bool OpenWholeFlash(DeviceNode &flash) { return flash.Open(orva::sys::RootPath(kWholeFlash), O_RDWR) == 0; }

// After a failed write or migration: the old flash back. false when that
// failed too, and the backup is then all there is of the old partitions.
bool RollBack(const RunState &state, const FIS_ENTRY *entries, int reformatted) {
  // A group update took no backup, so nothing is rolled back and the flash counts as restored;
  // otherwise reformatted tells the roll-back whether the old partition table must be put back
  // too.
  bool restored = state.fGroupUpdate || UPDTMSysRollBack(entries, kRawPartitions, reformatted) == 0;
  if (!restored) orva::sys::LogError("%s: UPDTRollBack() fail", kUpdate);
  // Logged whether or not the roll-back worked.
  LogReinstallFlag(kUpdate, __LINE__);
  return restored;
}

// Phases 'C' done and 'R', as the main path ends.
void Finish(char *phase) {
  (void)UPDTSetProgress(*phase, 100);
  *phase = 'R';
  (void)UPDTSetProgress(*phase, 0);
  const char *done = "Congratulation!! The update has been completed!!";
  orva::sys::LogError("%s", done);
  UPDTLogWrite(done);
}

}  // namespace

int UPDTIsRawFlash() {
  uint32_t word = 0;
  // Raw only when FlashType succeeds and bit 0 is set: word 0x3 gives 1, word 0x2 gives 0, and a
  // failed call gives 0 whatever the word holds.
  return orva::platform::FlashType(&word) == 0 && (word & 1u) != 0 ? 1 : 0;
}

int UPDTMSysUpdate(char *phase) {
  RunState &state = State();
  FIS_ENTRY entries[kRawPartitions] = {};
  *phase = 'P';
  (void)UPDTSetProgress(*phase, 0);
  if (UPDTMSysGetPartitionInfo(entries) < 0) return kErrReadDirectory;
  orva::sys::LogError("number of partitions = [%d]", kRawPartitions);
  for (const FIS_ENTRY &e : entries) {
    orva::sys::LogError("[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", FIS_NAME_SIZE, e.name,
                        static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
                        static_cast<unsigned long>(e.data_length));
  }
  (void)UPDTSetProgress(*phase, 10);
  if (UPDTMSysInitPatchInfo(entries, kRawPartitions) < 0) {
    orva::sys::LogError("%s(%d): fail to initialize patch info ", __func__, __LINE__);
    return kErrPatchPlan;
  }
  (void)UPDTSetProgress(*phase, 20);
  // With no backup, a later roll-back has nothing to restore from, which is why RollBack skips it
  // for group updates.
  if (!state.fGroupUpdate && UPDTBackupOldPartition(entries, kRawPartitions) < 0) {
    orva::sys::LogError("%s(%d): fail to backup old patch info ", __func__, __LINE__);
    return kErrBackup;
  }
  (void)UPDTSetProgress(*phase, 60);

  // Set by UPDTMSysDoPatch as soon as the flash is asked to re-partition, even if the write then
  // fails, so the roll-back knows to restore the table.
  int reformatted = 0;
  int result = kUpgradeSuccess;
  if (UPDTMSysDoPatch(entries, kRawPartitions, &reformatted) < 0) {
    orva::sys::LogError("%s(%d): fail to patch new binaries!!", __func__, __LINE__);
    result = kErrFlashWrite;
  } else {
    LogReinstallFlag(__func__, __LINE__);
    (void)UPDTSetProgress(*phase, 100);
    *phase = 'C';
    (void)UPDTSetProgress(*phase, 0);
    // Only a return of exactly -1 counts as a failed migration.
    if (!state.fGroupUpdate && UPDTUpdateConfig() == -1) result = kErrMigration;
  }
  // A failure whose roll-back worked falls through to RemoveBackup; only a failed roll-back
  // returns early, keeping the backup as the sole copy of the old partitions.
  if (result == kUpgradeSuccess) {
    Finish(phase);
    // The archive belongs to the new firmware: it moves only after success.
    MoveArchiveToVolume(state);
  } else if (!RollBack(state, entries, reformatted)) {
    orva::sys::LogError("%s(%d): the old partitions stay in [%s]", __func__, __LINE__, BackupFolderPath().c_str());
    return result;
  }
  RemoveBackup(state);
  return result;
}

int UPDTMSysGetPartitionInfo(FIS_ENTRY *entries) {
  DeviceNode flash;
  if (!OpenWholeFlash(flash)) {
    orva::sys::LogError("%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  orva::platform::RawPartitionInfo pairs[kRawPartitions] = {};
  if (flash.MsysGetPartInfo(pairs) != 0) {
    orva::sys::LogError("%s(%d): fail to get partition information, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  const PATCH_INFO *table = State().patchInfo;
  // Bases follow one another from 0: sizes 0x40000 and 0x300000 give bases 0 and 0x40000, and the
  // third starts at 0x340000.
  uint32_t base = 0;
  for (int i = 0; i < kRawPartitions; ++i) {
    entries[i] = FIS_ENTRY{};
    // At most 15 characters: the 16th byte stays the terminator.
    if (table[i].part != nullptr) std::strncpy(entries[i].name, table[i].part, FIS_NAME_SIZE - 1);
    entries[i].flash_base = base;
    entries[i].size = pairs[i].size;
    entries[i].data_length = pairs[i].dataLength;
    base += pairs[i].size;
  }
  return kRawPartitions;
}

int UPDTMSysInitPatchInfo(const FIS_ENTRY *entries, int count) {
  RunState &state = State();
  // The partitions are addressed by their place in the eight-partition layout.
  if (entries == nullptr || count < kRawPartitions || state.partitionCount != kRawPartitions) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  state.gEraseBlockSize = kRawUnitBytes;
  orva::sys::LogError("Available flash units = %d blocks, eraseblock = %d bytes", kRawFlashUnits,
                      static_cast<int>(kRawUnitBytes));
  int64_t total = 0;
  for (int i = 0; i < kRawPartitions; ++i) {
    PATCH_INFO &patch = state.patchInfo[i];
    // A negative block count means this partition could not be planned, and the whole plan fails.
    int64_t nblock = PlanPatchEntry(__func__, patch, entries[i], kRawUnitBytes);
    if (nblock < 0) return -1;
    orva::sys::LogError(
        "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%lld] balance[%d] "
        "fneedupdate[%d]",
        patch.part, patch.file, patch.start, static_cast<int>(patch.size), patch.datalen,
        static_cast<long long>(nblock), patch.balance, patch.fneedupdate);
    // Checked before adding to the total, so any failed partition stops the plan even when the sum
    // is still small.
    if (!FixedPartitionFits(__func__, patch)) return -1;
    total += nblock;
  }
  // Blocks that sum to 968 fail here, while 967 fits exactly.
  if (total > kRawFlashUnits) {
    orva::sys::LogError("%s(%d): the binary size exceeds flash size limit(total = %lld blocks)", __func__, __LINE__,
                        static_cast<long long>(total));
    return -1;
  }
  return 0;
}

int UPDTMSysFormat(const uint32_t *units, int count) {
  if (units == nullptr || count != kRawPartitions) {
    orva::sys::LogError("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  DeviceNode flash;
  if (!OpenWholeFlash(flash)) {
    orva::sys::LogError("%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  // The whole flash is formatted first and only then given the new table, which empties every
  // partition.
  if (flash.MsysFormat(kRawFlashUnits) != 0) {
    orva::sys::LogError("%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  orva::platform::RawPartitionUnits table{};
  std::memcpy(table.units, units, sizeof table.units);
  if (flash.MsysPartition(table) != 0) {
    orva::sys::LogError("%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  return 0;
}

}  // namespace updt
