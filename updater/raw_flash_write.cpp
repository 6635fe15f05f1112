// Writing and restoring the partitions of a raw flash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "flash_restore.h"
#include "flash_write.h"
#include "patch_plan.h"
#include "raw_flash.h"
#include "reporting.h"
#include "run_state.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/shell.h"
#include "sys/unique_fd.h"

namespace updt {

namespace {

constexpr size_t kCompareBufferSize = 16384;
constexpr const char *kRepartitionMark = "repartitioning";

std::string Device(int j) { return orva::sys::RootPath("/dev/mtd" + std::to_string(j)); }

uint32_t Units(uint32_t bytes) { return (bytes + kRawUnitBytes - 1) / kRawUnitBytes; }

// Reads up to length bytes; fewer only at the end of the file.
ssize_t ReadUpTo(int fd, char *buffer, size_t length) {
  size_t total = 0;
  while (total < length) {
    ssize_t got = read(fd, buffer + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// The first length bytes of file and device are equal; else false after a
// log line under function.
bool SameStart(const char *function, const std::string &file, const std::string &device, uint64_t length) {
  // An image swapped for a link after the plan is not followed.
  orva::sys::UniqueFd source(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  orva::sys::UniqueFd flash(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0 || flash.get() < 0) {
    orva::sys::LogError("%s(%d): cannot read back [%s], errno = %d", function, __LINE__, device.c_str(), errno);
    return false;
  }
  std::vector<char> wanted(kCompareBufferSize), found(kCompareBufferSize);
  for (uint64_t offset = 0; offset < length;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length - offset, kCompareBufferSize));
    ssize_t a = ReadUpTo(source.get(), wanted.data(), piece);
    ssize_t b = ReadUpTo(flash.get(), found.data(), piece);
    if (a != static_cast<ssize_t>(piece) || b != static_cast<ssize_t>(piece)) {
      orva::sys::LogError("%s(%d): cannot read back [%s], errno = %d", function, __LINE__, device.c_str(), errno);
      return false;
    }
    if (std::memcmp(wanted.data(), found.data(), piece) != 0) {
      orva::sys::LogError("%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", __FILE_NAME__, __LINE__,
                          function, file.c_str(), device.c_str(), static_cast<unsigned long long>(offset));
      return false;
    }
    offset += piece;
  }
  return true;
}

// What goes into partition j: source, cut to the partition's size when it
// is a saved copy of a partition that shrank.
struct RawWrite {
  int j;
  std::string source;
  uint32_t partitionSize;
  bool fromBackup;
};

// `dd` of the source into partition j, then the partition read back. The
// command is logged with the caller's line format ("szCmd=[%s]" or
// "%s(%d): command=[%s]").
bool WriteRawPartition(const char *function, const RawWrite &w, bool commandLine) {
  struct stat st {};
  if (stat(w.source.c_str(), &st) != 0) {
    orva::sys::LogError("%s(%d): cannot read [%s], errno = %d", function, __LINE__, w.source.c_str(), errno);
    return false;
  }
  uint64_t length = static_cast<uint64_t>(st.st_size);
  orva::sys::Command dd("/bin/dd");
  dd.Arg("if=" + w.source).Arg("of=" + Device(w.j)).Arg("bs=" + std::to_string(kRawUnitBytes));
  if (w.fromBackup && length > w.partitionSize) {
    // The partition gave blocks away: only its own bytes come back.
    length = w.partitionSize;
    dd.Arg("count=" + std::to_string(w.partitionSize / kRawUnitBytes));
  }
  if (commandLine) {
    orva::sys::LogError("%s(%d): command=[%s]", function, __LINE__, dd.c_str());
  } else {
    orva::sys::LogError("szCmd=[%s]", dd.c_str());
  }
  return UPDTExecute(dd.c_str()) == 0 && SameStart(function, w.source, Device(w.j), length);
}

// Made in the backup folder before the flash is formatted: while it exists
// the partition table may be half-way between two layouts and the backup
// is the only whole copy of the old flash. Gone once every partition is
// written again.
std::string RepartitionMark() { return BackupFolderPath() + "/" + kRepartitionMark; }

void UnmarkRepartitioning(const char *function) {
  std::string mark = RepartitionMark();
  if (unlink(mark.c_str()) == 0 || errno == ENOENT) {
    (void)orva::sys::SyncParentDir(mark);
    return;
  }
  orva::sys::LogError("%s(%d): fail to remove [%s], errno = %d", function, __LINE__, mark.c_str(), errno);
}

// The unit table of the formats, and the format itself after its mark.
bool Repartition(const char *function, const uint32_t (&sizes)[kRawPartitions], bool mark) {
  uint32_t units[kRawPartitions];
  for (int j = 0; j < kRawPartitions; ++j) units[j] = Units(sizes[j]);
  if ((!mark || MarkBackupFolder(function, kRepartitionMark)) && UPDTMSysFormat(units, kRawPartitions) == 0) {
    return true;
  }
  orva::sys::LogError("%s(%d): fail to resize", function, __LINE__);
  return false;
}

}  // namespace

int UPDTMSysDoPatch(const FIS_ENTRY *entries, int count, int *reformatted) {
  if (entries == nullptr || count < kRawPartitions || reformatted == nullptr) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  RunState &state = State();
  PATCH_INFO *table = state.patchInfo;
  const bool repartition = UPDTHasNegativeBalance(table, kRawPartitions) != 0;
  if (repartition) {
    orva::sys::LogError("%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
    // Without a backup every partition must come from the package.
    if (state.fGroupUpdate) {
      for (int j = 0; j < kRawPartitions; ++j) {
        std::string image = std::string(state.szWorkDir) + "/" + table[j].file;
        if (access(image.c_str(), F_OK) != 0) {
          orva::sys::LogError("%s(%d): failed to update. [%s] does not exist", __func__, __LINE__, table[j].file);
          return -1;
        }
      }
    }
    if (ErrUPDTAdjustPartitionSize(table, kRawPartitions) != 0) {
      orva::sys::LogError("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
  }
  // From the first change on, this run's copies may be the only good ones;
  // a re-partitioning empties every partition.
  std::vector<std::string> changing;
  for (int j = 0; j < kRawPartitions; ++j) {
    if (repartition || table[j].fneedupdate) changing.emplace_back(table[j].part);
  }
  if (!changing.empty() && state.backupTaken && !MarkEraseStarted(__func__, changing)) return -1;
  if (repartition) {
    uint32_t sizes[kRawPartitions];
    for (int j = 0; j < kRawPartitions; ++j) sizes[j] = table[j].size;
    // A format that fails half-way has emptied the flash all the same.
    *reformatted = 1;
    if (!Repartition(__func__, sizes, !state.fGroupUpdate)) return -1;
  }
  for (int j = 0; j < kRawPartitions; ++j) {
    const PATCH_INFO &info = table[j];
    if (!*reformatted && !info.fneedupdate) {
      orva::sys::LogError("%s: skip updating [%s]", __func__, info.part);
      continue;
    }
    RawWrite w{j, std::string(state.szWorkDir) + "/" + info.file, info.size, false};
    if (access(w.source.c_str(), F_OK) != 0) {
      w.source = BackupFile(EntryName(entries[j]));
      w.fromBackup = true;
      if (entries[j].data_length > info.size) {
        orva::sys::LogError("%s(%d): the data of [%s] does not fit its new size", __func__, __LINE__, info.part);
        return -1;
      }
    }
    if (!WriteRawPartition(__func__, w, false)) return -1;
    (void)UPDTSetProgress('P', 65 + 5 * j);
    orva::sys::LogError("%s: Finish updating [%s]", __func__, info.part);
  }
  if (*reformatted && !state.fGroupUpdate) UnmarkRepartitioning(__func__);
  return 0;
}

int UPDTMSysRollBack(const FIS_ENTRY *entries, int count, int reformatted) {
  if (entries == nullptr || count < kRawPartitions) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  if (reformatted == 1) {
    uint32_t sizes[kRawPartitions];
    for (int j = 0; j < kRawPartitions; ++j) sizes[j] = entries[j].size;
    if (!Repartition(__func__, sizes, true)) return -1;
  }
  bool failed = false;
  for (int j = 0; j < kRawPartitions; ++j) {
    std::string name = EntryName(entries[j]);
    if (!WriteRawPartition(__func__, RawWrite{j, BackupFile(name), entries[j].size, true}, true)) {
      // The others still come back; this one's copy stays in the backup.
      failed = true;
      continue;
    }
    (void)UPDTSetProgress('P', 65 + 5 * j);
    orva::sys::LogError("%s: Finish updating [%s]", __func__, name.c_str());
  }
  // A partition that failed keeps the mark: the next run restores them all.
  if (failed) return -1;
  if (reformatted == 1) UnmarkRepartitioning(__func__);
  return 0;
}

int UPDTMSysRestoreInterruptedFlash(const std::vector<std::string> &partitions) {
  std::string folder = BackupFolderPath();
  // The saved copies are whole partitions: their sizes are the old table.
  FIS_ENTRY saved[kRawPartitions] = {};
  uint64_t units = 0;
  for (int j = 0; j < kRawPartitions; ++j) {
    const char *part = State().patchInfo[j].part;
    struct stat st {};
    if (part == nullptr || stat(BackupFile(part).c_str(), &st) != 0 || st.st_size % kRawUnitBytes != 0) {
      orva::sys::LogError("%s(%d): the copy of partition %d in [%s] is missing or cut", __func__, __LINE__, j,
                          folder.c_str());
      return -1;
    }
    std::strncpy(saved[j].name, part, FIS_NAME_SIZE - 1);
    saved[j].size = static_cast<uint32_t>(st.st_size);
    units += Units(saved[j].size);
  }
  if (units > static_cast<uint64_t>(kRawFlashUnits)) {
    orva::sys::LogError("%s(%d): the copies in [%s] do not fit the flash", __func__, __LINE__, folder.c_str());
    return -1;
  }
  FIS_ENTRY now[kRawPartitions] = {};
  bool sameTable = access(RepartitionMark().c_str(), F_OK) != 0 && UPDTMSysGetPartitionInfo(now) == kRawPartitions;
  for (int j = 0; j < kRawPartitions && sameTable; ++j) sameTable = now[j].size == saved[j].size;
  if (!sameTable) {
    orva::sys::LogError("%s(%d): the flash was being re-partitioned when an update stopped; it is restored from [%s]",
                        __func__, __LINE__, folder.c_str());
    return UPDTMSysRollBack(saved, kRawPartitions, 1);
  }
  bool failed = false;
  for (int j = 0; j < kRawPartitions; ++j) {
    bool named = std::any_of(partitions.begin(), partitions.end(),
                             [&](const std::string &name) { return SameName(name.c_str(), saved[j].name); });
    std::string copy = BackupFile(saved[j].name);
    if (!named || DeviceHoldsCopy(Device(j), copy)) continue;
    // The others still come back; this one's copy stays in the backup.
    if (!WriteRawPartition(__func__, RawWrite{j, copy, saved[j].size, true}, true)) failed = true;
  }
  return failed ? -1 : 0;
}

}  // namespace updt
