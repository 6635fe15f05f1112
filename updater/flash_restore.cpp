#include "flash_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flash_order.h"
#include "flash_write.h"
#include "patch_plan.h"
#include "raw_flash.h"
#include "reporting.h"
#include "result_codes.h"
#include "run_sequence.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/shell.h"
#include "sys/unique_fd.h"

namespace updt {

namespace {

constexpr const char *kFunction = "UPDTRestoreInterruptedFlash";
constexpr const char *kRestoredText =
    "An earlier update stopped before it had finished; the firmware it was replacing has been put back.";
constexpr const char *kNotRestoredText =
    "An earlier update stopped before it had finished, and the firmware it was replacing could not be put back. "
    "Do not restart the device: its saved partitions are kept in the update folder.";
constexpr size_t kComparePiece = 65536;

// The directory that path holds (a device or a saved copy of one); empty
// when it cannot be read.
std::vector<FIS_ENTRY> ReadDirectory(const std::string &path) {
  int bytes = 0;
  int count = ORVAMTDGetPartitionInfo(path.c_str(), nullptr, 0, &bytes);
  if (count <= 0) return {};
  std::vector<FIS_ENTRY> entries(static_cast<size_t>(count));
  count = ORVAMTDGetPartitionInfo(path.c_str(), entries.data(), count * FIS_ENTRY_SIZE, &bytes);
  if (count <= 0) return {};
  entries.resize(static_cast<size_t>(count));
  return entries;
}

const FIS_ENTRY *Find(const std::vector<FIS_ENTRY> &entries, const std::string &name) {
  int idx = GetIdxByName(name.c_str(), entries.data(), static_cast<int>(entries.size()));
  return idx < 0 ? nullptr : &entries[static_cast<size_t>(idx)];
}

bool SameEntry(const FIS_ENTRY &a, const FIS_ENTRY &b) {
  return a.flash_base == b.flash_base && a.size == b.size && a.data_length == b.data_length;
}

ssize_t ReadUpTo(int fd, char *buffer, size_t length) {
  size_t total = 0;
  while (total < length) {
    ssize_t got = read(fd, buffer + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? -1 : static_cast<ssize_t>(total);
    total += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

}  // namespace

bool DeviceHoldsCopy(const std::string &device, const std::string &copy) {
  orva::sys::UniqueFd flash(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  orva::sys::UniqueFd saved(open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (flash.get() < 0 || saved.get() < 0) return false;
  std::vector<char> a(kComparePiece), b(kComparePiece);
  for (;;) {
    ssize_t want = ReadUpTo(saved.get(), a.data(), a.size());
    if (want < 0 || ReadUpTo(flash.get(), b.data(), static_cast<size_t>(want)) != want) return false;
    if (want == 0) return true;
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(want)) != 0) return false;
  }
}

namespace {

// A partition the mark names, as the backup has it and as it is now.
struct Saved {
  FIS_ENTRY old{};
  std::optional<FIS_ENTRY> now;  // its entry in the directory now, if any
  std::string device;            // real path
  std::string copy;
};

// The directory device itself, when the mark names it (its repair was cut):
// its bytes come back first, since they hold every other entry.
bool RestoreDirectoryBytes(const std::string &copy) {
  const char *shown = State().gszDevMtdPartition;
  std::string device = orva::sys::RootPath(shown);
  if (DeviceHoldsCopy(device, copy)) return true;
  if (ORVAMTDUnlockPartition(device.c_str()) != 0) {
    orva::sys::LogError("%s: ORVAMTDUnlockPartition(%s) fail", kFunction, shown);
    return false;
  }
  bool restored = RestorePartition(kFunction, shown, device, copy);
  (void)ORVAMTDLockPartition(device.c_str());
  return restored;
}

// What the mark names, found in the old directory with a whole copy each;
// nullopt after a log line when the backup cannot say what was there.
std::optional<std::vector<Saved>> SavedPartitions(const std::vector<std::string> &names,
                                                  const std::vector<FIS_ENTRY> &before,
                                                  const std::vector<FIS_ENTRY> &now) {
  std::vector<Saved> saved;
  for (const std::string &name : names) {
    if (SameName(name.c_str(), kDirectoryPartition)) continue;
    const FIS_ENTRY *old = Find(before, name);
    Saved s;
    s.copy = BackupFile(name);
    struct stat st {};
    if (old == nullptr || stat(s.copy.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != old->size) {
      orva::sys::LogError("%s(%d): the backup holds no whole copy of [%s]", kFunction, __LINE__, name.c_str());
      return std::nullopt;
    }
    s.old = *old;
    if (const FIS_ENTRY *entry = Find(now, name)) s.now = *entry;
    s.device = DeviceOf(kFunction, __LINE__, name.c_str());
    if (s.device.empty()) return std::nullopt;
    saved.push_back(s);
  }
  return saved;
}

// The order of putting back: each to its old range once nothing else lies
// there (a partition not named lies where it always was).
std::optional<std::vector<int>> RestoreOrder(const std::vector<Saved> &saved) {
  std::vector<FlashRange> from, to;
  for (const Saved &s : saved) {
    to.push_back(FlashRange{s.old.flash_base, s.old.size});
    from.push_back(s.now ? FlashRange{s.now->flash_base, s.now->size} : to.back());
  }
  std::optional<std::vector<int>> order = MoveOrder(from, to);
  if (!order) orva::sys::LogError("%s(%d): no order of restoring keeps the partitions apart", kFunction, __LINE__);
  return order;
}

// Puts one partition back: the kernel's range first (after a cut it need
// not be the old one), then the bytes unless they are already there, then
// the entry unless it is already the old one.
bool RestoreOne(const Saved &s, bool &unlocked, FIS_ENTRY_UPDATE &update) {
  std::string name = EntryName(s.old);
  const char *shown = SzUPDTGetDeviceByName(name.c_str());
  if (ORVAMTDModifyPartitionSize(s.device.c_str(), s.old.flash_base, s.old.size) != 0) {
    orva::sys::LogError("%s: ORVAMTDModifyPartitionSize() fail", kFunction);
    return false;
  }
  if (!DeviceHoldsCopy(s.device, s.copy)) {
    if (!unlocked && UPDTUnlockAllPartition() != 0) {
      orva::sys::LogError("%s: UPDTUnlockAllPartition() fail", kFunction);
      return false;
    }
    unlocked = true;
    if (!RestorePartition(kFunction, shown, s.device, s.copy)) return false;
  }
  if (s.now && SameEntry(*s.now, s.old)) return true;
  if (RecordDirectoryEntry(update, name.c_str(), s.old.flash_base, s.old.size, s.old.data_length) != 0) {
    orva::sys::LogError("%s: ORVAMTDModifyFISEntry() fail", kFunction);
    return false;
  }
  return true;
}

// Drops the backup whose content the flash holds again: the mark first, so
// that a cut in between leaves only an unmarked backup, which goes anyway.
void RemoveRestoredBackup() {
  std::string folder = BackupFolderPath();
  std::string mark = folder + "/" + kEraseStartedMark;
  if (unlink(mark.c_str()) == 0) (void)orva::sys::SyncParentDir(mark);
  orva::sys::Command remove("/bin/rm");
  remove.Arg("-rf").Arg(folder);
  orva::sys::LogError("szCmd=[%s]", remove.c_str());
  (void)UPDTExecute(remove.c_str());
}

}  // namespace

int UPDTRestoreInterruptedFlash(const std::vector<std::string> &partitions) {
  RunState &state = State();
  std::vector<std::string> names = partitions;
  std::vector<FIS_ENTRY> before = ReadDirectory(BackupFile(kDirectoryPartition));
  if (before.empty()) {
    orva::sys::LogError("%s(%d): the backup holds no readable copy of the directory", kFunction, __LINE__);
    return -1;
  }
  if (names.empty()) {
    // A mark that does not say: every partition that balancing may move.
    for (const FIS_ENTRY &entry : before) {
      std::string name = EntryName(entry);
      if (!UPDTIsFixedPartition(name.c_str())) names.push_back(name);
    }
  }
  bool directoryNamed = std::any_of(names.begin(), names.end(), [](const std::string &name) {
    return SameName(name.c_str(), kDirectoryPartition);
  });
  if (directoryNamed && !RestoreDirectoryBytes(BackupFile(kDirectoryPartition))) return -1;

  std::vector<FIS_ENTRY> now = ReadDirectory(orva::sys::RootPath(state.gszDevMtdPartition));
  std::optional<std::vector<Saved>> saved = SavedPartitions(names, before, now);
  if (!saved) return -1;
  std::optional<std::vector<int>> order = RestoreOrder(*saved);
  if (!order) return -1;
  bool unlocked = false;
  FIS_ENTRY_UPDATE update{};
  for (int i : *order) {
    if (!RestoreOne((*saved)[static_cast<size_t>(i)], unlocked, update)) return -1;
  }
  return 0;
}

int UPDTFinishInterruptedUpdate(RunState &state) {
  std::optional<std::vector<std::string>> marked = PartitionsMarkedChanging();
  if (!marked) return kUpgradeSuccess;
  std::string folder = BackupFolderPath();
  orva::sys::LogError("%s(%d): an update stopped while it changed the flash: what it changed is put back from [%s]",
                      __func__, __LINE__, folder.c_str());
  int restored = ReserveFlashBuffer(state);
  if (restored == kUpgradeSuccess) {
    restored = (UPDTIsRawFlash() ? UPDTMSysRestoreInterruptedFlash(*marked) : UPDTRestoreInterruptedFlash(*marked)) == 0
                   ? kUpgradeSuccess
                   : kErrFlashWrite;
  }
  if (restored != kUpgradeSuccess) {
    orva::sys::LogError("%s(%d): the flash could not be put back; the old partitions stay in [%s]", __func__,
                        __LINE__, folder.c_str());
    state.reason = "an earlier update stopped part-way and its partitions could not be put back: they are kept in " +
                   folder;
    UPDTNoteForUser(kNotRestoredText);
    return restored;
  }
  orva::sys::LogError("%s(%d): the flash is back as it was before the update that stopped", __func__, __LINE__);
  RemoveRestoredBackup();
  UPDTNoteForUser(kRestoredText);
  return kUpgradeSuccess;
}

}  // namespace updt
