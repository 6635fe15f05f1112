#include "flash_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "file/line_file.h"
#include "flash_order.h"
#include "patch_plan.h"
#include "platform/device_node.h"
#include "reporting.h"
#include "run_state.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/shell.h"

namespace updt {

namespace {

using orva::platform::DeviceNode;

constexpr int kAttempts = 3;
constexpr int kWriteBufferSize = 16384;
constexpr int kVerifyBufferSize = 8192;
constexpr const char *kBackupBlockSize = "bs=16384";
constexpr const char *kRestoreBlockSize = "bs=131072";

// The write stage's share of the flash phase: 60 + 40 * done / total, where
// every planned byte counts once written and once read back. Only a changed
// value is written out, except at the start of each attempt.
struct WriteProgress {
  uint64_t total = 0;
  uint64_t done = 0;
  int shown = -1;
};
WriteProgress gWrite;

void ShowWriteProgress(bool always) {
  int value = 60;
  if (gWrite.total > 0) value += static_cast<int>(std::min(gWrite.done, gWrite.total) * 40 / gWrite.total);
  if (!always && value == gWrite.shown) return;
  gWrite.shown = value;
  (void)UPDTSetProgress('P', value);
}

void AddDone(uint64_t bytes) {
  gWrite.done += bytes;
  ShowWriteProgress(false);
}

// Whether the pieces of a copy or comparison count for the write progress
// (the restores of the roll-back do not).
enum class Counted { kYes, kNo };

// "open", "read file" or "write file" of path failed; errno tells why.
void LogIoError(const char *function, int line, const char *action, const char *path) {
  int error = errno;
  orva::sys::LogError("%s:%d(%s) %s [%s] error: (%d) %s.", __FILE_NAME__, line, function, action, path, error,
                      std::strerror(error));
}

std::unique_ptr<char[]> Buffer(const char *function, int line, int size) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (!buffer) {
    orva::sys::LogError("%s:%d(%s) malloc [%d] fail: (%d) %s.", __FILE_NAME__, line, function, size, ENOMEM,
                        std::strerror(ENOMEM));
  }
  return buffer;
}

void LogShortSource(const char *function, int line, const char *path, uint64_t got, uint64_t length) {
  int error = errno;
  orva::sys::LogError("%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", __FILE_NAME__, line,
                      function, path, static_cast<unsigned long long>(got), static_cast<unsigned long long>(length),
                      error, std::strerror(error));
}

ssize_t ReadSome(DeviceNode &node, char *buffer, size_t length) {
  for (;;) {
    ssize_t got = node.Read(buffer, length);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads until length bytes are in or the end is reached.
ssize_t ReadFull(DeviceNode &node, char *buffer, size_t length) {
  size_t total = 0;
  while (total < length) {
    ssize_t got = ReadSome(node, buffer + total, length - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// The frame of the copy and the comparison: opens the source and the other
// path (DeviceNode opens plain files too), reads the whole source in pieces
// and hands each to step(other, piece, size, offset, scratch), which returns
// false after its own log line. A source of another size than length is
// only logged.
template <typename Step>
int EachPiece(const char *function, const char *source, const char *other, int otherFlags, uint64_t length,
              int bufferSize, bool scratch, Counted counted, Step step) {
  if (source == nullptr || other == nullptr || length == 0 || bufferSize <= 0) return -1;
  DeviceNode in;
  DeviceNode out;
  // An image swapped for a link after the plan is not followed.
  if (in.Open(source, O_RDONLY | O_NOFOLLOW) != 0) {
    LogIoError(function, __LINE__, "open", source);
    return -1;
  }
  if (out.Open(other, otherFlags) != 0) {
    LogIoError(function, __LINE__, "open", other);
    return -1;
  }
  std::unique_ptr<char[]> buffer = Buffer(function, __LINE__, bufferSize);
  if (!buffer) return -1;
  std::unique_ptr<char[]> second;
  if (scratch && !(second = Buffer(function, __LINE__, bufferSize))) return -1;
  uint64_t done = 0;
  for (;;) {
    ssize_t got = ReadSome(in, buffer.get(), static_cast<size_t>(bufferSize));
    if (got < 0) {
      LogIoError(function, __LINE__, "read file", source);
      return -1;
    }
    if (got == 0) break;
    if (!step(out, buffer.get(), static_cast<size_t>(got), done, second.get())) return -1;
    done += static_cast<uint64_t>(got);
    if (counted == Counted::kYes) AddDone(static_cast<uint64_t>(got));
  }
  if (done != length) LogShortSource(function, __LINE__, source, done, length);
  return 0;
}

// fsync of a file that another program wrote.
bool SyncFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  int error = errno;
  if (fd >= 0) (void)close(fd);
  if (!synced) orva::sys::LogError("%s(%d): fail to sync [%s], errno = %d", __func__, __LINE__, path.c_str(), error);
  return synced;
}

// The copies live in their folder, the folder in the work directory: both
// entries must be on disk as well as the copies' bytes.
// The copies of names, then the folder itself: the copies are synced only
// once all are written, so that on a journalling volume the first sync
// carries the others.
bool SyncBackup(const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    if (!SyncFile(BackupFile(name))) return false;
  }
  std::string folder = BackupFolderPath();
  if (orva::sys::SyncParentDir(folder + "/.") == 0 && orva::sys::SyncParentDir(folder) == 0) return true;
  orva::sys::LogError("%s(%d): fail to sync [%s], errno = %d", __func__, __LINE__, folder.c_str(), errno);
  return false;
}

// A backup that failed part-way holds nothing the flash lacks (nothing was
// erased yet, it is not marked): it goes, so that it does not leave the
// volume too full for the next try. -1 for the caller to return.
int RemovePartialBackup(const char *function, const std::string &folder) {
  orva::sys::Command remove("/bin/rm");
  remove.Arg("-rf").Arg(folder);
  orva::sys::LogError("%s(%d): the backup failed part-way: [%s] is removed", function, __LINE__, folder.c_str());
  (void)UPDTExecute(remove.c_str());
  return -1;
}

// The partitions a plan may change: those it writes, and those whose old
// bytes lie where a written one goes.
std::vector<std::string> ChangingPartitions(const std::vector<FlashRange> &old, const PATCH_INFO *table, int parts) {
  std::vector<std::string> names;
  for (int j = 0; j < parts; ++j) {
    bool changes = false;
    for (int i = 0; i < parts && !changes; ++i) {
      changes = table[i].fneedupdate && (i == j || Overlap(FlashRange{table[i].start, table[i].size}, old[j]));
    }
    if (changes) names.emplace_back(table[j].part);
  }
  return names;
}

constexpr int kMaxKeptBackups = 1000;

std::string KeptBackup(const std::string &folder, int n) { return folder + "." + std::to_string(n); }

bool Exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Calls each(name, status) for the entries of folder (links not followed).
template <class Each>
void ForEachEntry(const std::string &folder, Each each) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) each(std::string(entry->d_name), st);
  }
  (void)closedir(dir);
}

// The backups set aside in the work folder: "b@ckup.<number>", in name order.
std::vector<std::string> KeptBackups() {
  const std::string prefix = std::string(kBackupFolder) + ".";
  std::vector<std::string> kept;
  ForEachEntry(State().szWorkDir, [&](const std::string &name, const struct stat &st) {
    if (S_ISDIR(st.st_mode) && name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      kept.push_back(std::string(State().szWorkDir) + "/" + name);
    }
  });
  std::sort(kept.begin(), kept.end());
  return kept;
}

long long FolderKiB(const std::string &folder) {
  unsigned long long bytes = 0;
  ForEachEntry(folder, [&](const std::string &, const struct stat &st) {
    if (S_ISREG(st.st_mode)) bytes += static_cast<unsigned long long>(st.st_size);
  });
  return static_cast<long long>((bytes + 1023) / 1024);
}

// A backup left by an earlier run that reached the flash may hold the only
// good copy of a partition that a power cut left half-written: set it aside
// under the first free "b@ckup.N", never delete it. One whose run never
// erased anything holds nothing the flash lacks and is removed, so failed
// runs do not fill the volume. Every backup set aside is named in the log.
bool KeepEarlierBackup(const std::string &folder) {
  bool failed = false;
  if (Exists(folder)) {
    if (!Exists(folder + "/" + kEraseStartedMark)) {
      orva::sys::Command remove("/bin/rm");
      remove.Arg("-rf").Arg(folder);
      orva::sys::LogError("%s(%d): the earlier backup [%s] was taken by a run that erased nothing: removed", __func__,
                          __LINE__, folder.c_str());
      failed = UPDTExecute(remove.c_str()) != 0;
    } else {
      int n = 1;
      while (n < kMaxKeptBackups && Exists(KeptBackup(folder, n))) ++n;
      failed = n == kMaxKeptBackups || rename(folder.c_str(), KeptBackup(folder, n).c_str()) != 0;
    }
    if (failed) {
      orva::sys::LogError("%s(%d): fail to keep the earlier backup [%s], errno = %d", __func__, __LINE__,
                          folder.c_str(), errno);
    }
  }
  for (const std::string &kept : KeptBackups()) {
    orva::sys::LogError("%s(%d): an earlier backup is kept in [%s]", __func__, __LINE__, kept.c_str());
  }
  return !failed;
}

std::string ImagePath(const PATCH_INFO &info) { return std::string(State().szWorkDir) + "/" + info.file; }

// A partition that balancing only moves is rewritten from its image too.
// Without one it would be erased and then fail every attempt, and a group
// update has no copy to bring it back from: stop before anything is erased.
bool ImagesPresent(const char *function, const PATCH_INFO *table, int parts) {
  for (int i = 0; i < parts; ++i) {
    if (table[i].fneedupdate && access(ImagePath(table[i]).c_str(), F_OK) != 0) {
      orva::sys::LogError("%s(%d): failed to update. [%s] does not exist", function, __LINE__, table[i].file);
      return false;
    }
  }
  return true;
}

// Erase, write and verify, up to three times, logged under function;
// bytesBefore is the progress share of the partitions written before this one.
bool WritePartition(const char *function, const PATCH_INFO &info, const char *device, const std::string &path,
                    uint64_t bytesBefore) {
  std::string image = ImagePath(info);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    gWrite.done = bytesBefore;
    ShowWriteProgress(true);
    orva::sys::LogError("%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", __FILE_NAME__, __LINE__, function,
                        device, attempt, kAttempts);
    if (ORVAMTDErasePartition(path.c_str()) != 0) {
      orva::sys::LogError("%s: ORVAMTDErasePartition() fail", function);
      continue;
    }
    orva::sys::LogError("%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...", __FILE_NAME__, __LINE__, function,
                        device, attempt, kAttempts);
    if (UPDTCopyFile(image.c_str(), path.c_str(), info.datalen, kWriteBufferSize) != 0) continue;
    orva::sys::LogError("%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", __FILE_NAME__, __LINE__, function,
                        device, attempt, kAttempts);
    if (UPDTVerifyFile(image.c_str(), path.c_str(), info.datalen, kVerifyBufferSize) == 0) return true;
  }
  orva::sys::LogError("%s:%d(%s) Try to Update [%s] %d counts failed ...", __FILE_NAME__, __LINE__, function, device,
                      kAttempts);
  return false;
}


int CopyPieces(const char *function, const char *source, const char *target, uint64_t length, int bufferSize,
               Counted counted) {
  // On a flash device the writes follow the flash's rules.
  return EachPiece(function, source, target, O_WRONLY, length, bufferSize, false, counted,
                   [&](DeviceNode &out, const char *piece, size_t size, uint64_t, char *) {
                     ssize_t put = out.Write(piece, size);
                     if (put == static_cast<ssize_t>(size)) return true;
                     if (put >= 0) errno = ENOSPC;  // the device ended before the data
                     LogIoError(function, __LINE__, "write file", target);
                     return false;
                   });
}

int ComparePieces(const char *function, const char *file, const char *device, uint64_t length, int bufferSize,
                  Counted counted) {
  return EachPiece(function, file, device, O_RDONLY, length, bufferSize, true, counted,
                   [&](DeviceNode &flash, const char *piece, size_t size, uint64_t offset, char *back) {
                     ssize_t got = ReadFull(flash, back, size);
                     if (got != static_cast<ssize_t>(size)) {
                       if (got >= 0) errno = EIO;  // the device ended before the image
                       LogIoError(function, __LINE__, "read file", device);
                       return false;
                     }
                     if (std::memcmp(piece, back, size) == 0) return true;
                     orva::sys::LogError("%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", __FILE_NAME__,
                                         __LINE__, function, file, device,
                                         static_cast<unsigned long long>(offset));
                     return false;
                   });
}

// `dd` of a partition into its backup copy (SyncBackup() makes it durable).
bool CopyToBackup(const char *function, const std::string &device, const std::string &name) {
  orva::sys::Command dd("/bin/dd");
  dd.Arg("if=" + device).Arg("of=" + BackupFile(name)).Arg(kBackupBlockSize);
  orva::sys::LogError("%s(%d): command=[%s]", function, __LINE__, dd.c_str());
  return UPDTExecute(dd.c_str()) == 0;
}

std::vector<FlashRange> OldRanges(const FIS_ENTRY *entries, int count, const PATCH_INFO *table, int parts) {
  std::vector<FlashRange> ranges;
  for (int i = 0; i < parts; ++i) {
    int idx = GetIdxByName(table[i].part, entries, count);
    ranges.push_back(idx < 0 ? FlashRange{table[i].start, table[i].size}
                             : FlashRange{entries[idx].flash_base, entries[idx].size});
  }
  return ranges;
}

// The order of writing (flash_order.h); refused, before anything is
// touched, when the plan has none.
std::optional<std::vector<int>> WriteOrder(const char *function, const FIS_ENTRY *entries, int count,
                                           const PATCH_INFO *table, int parts) {
  std::vector<FlashRange> to;
  for (int i = 0; i < parts; ++i) to.push_back(FlashRange{table[i].start, table[i].size});
  std::optional<std::vector<int>> order = MoveOrder(OldRanges(entries, count, table, parts), to);
  if (!order) orva::sys::LogError("%s(%d): no order of writing keeps the partitions apart", function, __LINE__);
  return order;
}

// Entry i is about to be erased in its planned range: it, and any entry
// whose old bytes lie in that range, now needs its copy back on a roll-back.
void MarkErased(const FIS_ENTRY *entries, int count, const PATCH_INFO *table, int parts, int i) {
  RunState &state = State();
  std::vector<FlashRange> old = OldRanges(entries, count, table, parts);
  FlashRange erased{table[i].start, table[i].size};
  for (int j = 0; j < parts; ++j) {
    if ((j == i || Overlap(erased, old[j])) && state.patchStage[j] < PatchStage::kEraseStarted) {
      state.patchStage[j] = PatchStage::kEraseStarted;
    }
  }
}


// The roll-back's order: the directory partition first, since its bytes
// hold every entry that the others' restores rewrite; then the others, each
// back to its old range once no partition still lies there (recorded ones
// lie at their new range, the rest at the old).
std::optional<std::vector<int>> RestoreOrder(const FIS_ENTRY *entries, int count) {
  RunState &state = State();
  const PATCH_INFO *table = state.patchInfo;
  const int parts = state.partitionCount;
  std::vector<FlashRange> to = OldRanges(entries, count, table, parts);
  std::vector<FlashRange> from = to;
  for (int i = 0; i < parts; ++i) {
    if (state.patchStage[i] == PatchStage::kRecorded) from[i] = FlashRange{table[i].start, table[i].size};
  }
  std::optional<std::vector<int>> order = MoveOrder(from, to);
  if (!order) {
    orva::sys::LogError("%s(%d): no order of restoring keeps the partitions apart", "UPDTRollBack", __LINE__);
    return order;
  }
  auto directory = std::find_if(order->begin(), order->end(),
                                [&](int i) { return SameName(table[i].part, kDirectoryPartition); });
  if (directory != order->end()) std::rotate(order->begin(), directory, directory + 1);
  return order;
}
}  // namespace

int UPDTBackupOldPartition(const FIS_ENTRY *entries, int count) {
  if (entries == nullptr || count < 1) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  std::string folder = BackupFolderPath();
  if (!KeepEarlierBackup(folder)) return -1;
  orva::sys::Command remove("/bin/rm");
  remove.Arg("-rf").Arg(folder);
  orva::sys::Command make("/bin/mkdir");
  make.Arg("-p").Arg(folder);
  std::string command = remove.str() + "; " + make.str();
  orva::sys::LogError("szCmd=[%s]", command.c_str());
  if (UPDTExecute(command.c_str()) != 0) return -1;

  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = EntryName(entries[i]);
    std::string device = DeviceOf(__func__, __LINE__, name.c_str());
    if (device.empty() || !CopyToBackup(__func__, device, name)) return RemovePartialBackup(__func__, folder);
    names.push_back(name);
    (void)UPDTSetProgress('P', 30 + 5 * i);
  }
  if (!SyncBackup(names)) return RemovePartialBackup(__func__, folder);
  State().backupTaken = true;
  return 0;
}

int UPDTDoPatch(const FIS_ENTRY *entries, int count) {
  if (entries == nullptr || count < 1) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  RunState &state = State();
  PATCH_INFO *table = state.patchInfo;
  const int parts = state.partitionCount;
  for (PatchStage &stage : state.patchStage) stage = PatchStage::kUntouched;
  if (UPDTHasNegativeBalance(table, parts)) {
    orva::sys::LogError("%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
    if (ErrUPDTAdjustPartitionSize(table, parts) != 0) {
      orva::sys::LogError("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
  }
  if (!ImagesPresent(__func__, table, parts)) return -1;
  std::optional<std::vector<int>> order = WriteOrder(__func__, entries, count, table, parts);
  if (!order) return -1;
  std::vector<std::string> changing = ChangingPartitions(OldRanges(entries, count, table, parts), table, parts);
  if (!changing.empty() && state.backupTaken && !MarkEraseStarted(__func__, changing)) return -1;
  if (UPDTUnlockAllPartition() != 0) {
    orva::sys::LogError("%s: UPDTUnlockAllPartition() fail", __func__);
    return -1;
  }

  gWrite = WriteProgress{};
  for (int i = 0; i < parts; ++i) {
    if (table[i].fneedupdate) gWrite.total += 2 * uint64_t{table[i].datalen};
  }
  FIS_ENTRY_UPDATE update{};
  uint64_t bytesBefore = 0;
  for (int i : *order) {
    const PATCH_INFO &info = table[i];
    if (!info.fneedupdate) {
      orva::sys::LogError("%s: skip updating [%s]", __func__, info.part);
      continue;
    }
    std::string device = DeviceOf(__func__, __LINE__, info.part);
    if (device.empty()) return -1;
    int idx = GetIdxByName(info.part, entries, count);
    if (idx < 0) {
      orva::sys::LogError("%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, info.part);
      return -1;
    }
    if (entries[idx].flash_base != info.start || entries[idx].size != info.size) {
      state.patchStage[i] = PatchStage::kRangeChanged;
    }
    if (ORVAMTDModifyPartitionSize(device.c_str(), info.start, info.size) != 0) {
      orva::sys::LogError("%s: ORVAMTDModifyPartitionSize() fail", __func__);
      return -1;
    }
    MarkErased(entries, count, table, parts, i);
    if (!WritePartition(__func__, info, SzUPDTGetDeviceByName(info.part), device, bytesBefore)) return -1;
    state.patchStage[i] = PatchStage::kVerified;
    // Recorded only once verified: until then the old entry stands.
    if (RecordDirectoryEntry(update, info.part, info.start, info.size, info.datalen) != 0) {
      orva::sys::LogError("%s: ORVAMTDModifyFISEntry() fail", __func__);
      return -1;
    }
    state.patchStage[i] = PatchStage::kRecorded;
    orva::sys::LogError("%s: Finish updating [%s]", __func__, info.part);
    bytesBefore += 2 * uint64_t{info.datalen};
  }
  return 0;
}

int UPDTRollBack(const FIS_ENTRY *entries, int count) {
  if (entries == nullptr || count < 1) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  RunState &state = State();
  const PATCH_INFO *table = state.patchInfo;
  const int parts = state.partitionCount;
  std::optional<std::vector<int>> order = RestoreOrder(entries, count);
  bool touched = false;
  for (int i = 0; i < parts; ++i) touched = touched || state.patchStage[i] != PatchStage::kUntouched;
  for (int i = 0; i < parts; ++i) {
    if (state.patchStage[i] == PatchStage::kUntouched) {
      orva::sys::LogError("%s: skip recoverying [%s]", __func__, table[i].part);
    }
  }
  if (!touched) return 0;
  if (UPDTUnlockAllPartition() != 0) {
    orva::sys::LogError("%s: UPDTUnlockAllPartition() fail", __func__);
    return -1;
  }
  bool failed = !order;
  FIS_ENTRY_UPDATE update{};
  for (int i : order.value_or(std::vector<int>{})) {
    const PATCH_INFO &info = table[i];
    if (state.patchStage[i] == PatchStage::kUntouched) continue;
    int idx = GetIdxByName(info.part, entries, count);
    if (idx < 0) {
      orva::sys::LogError("%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, info.part);
      failed = true;
      continue;
    }
    const FIS_ENTRY &old = entries[idx];
    std::string device = DeviceOf(__func__, __LINE__, info.part);
    if (device.empty()) {
      failed = true;
      continue;
    }
    if (ORVAMTDModifyPartitionSize(device.c_str(), old.flash_base, old.size) != 0) {
      orva::sys::LogError("%s: ORVAMTDModifyPartitionSize() fail", __func__);
      failed = true;
      continue;
    }
    std::string name = EntryName(old);
    if (!RestorePartition(__func__, SzUPDTGetDeviceByName(info.part), device, BackupFile(name))) {
      // Its entry keeps describing what was last written there; the copy
      // stays in the backup folder.
      failed = true;
      continue;
    }
    if (RecordDirectoryEntry(update, name.c_str(), old.flash_base, old.size, old.data_length) != 0) {
      orva::sys::LogError("%s: ORVAMTDModifyFISEntry() fail", __func__);
      failed = true;
      continue;
    }
    state.patchStage[i] = PatchStage::kUntouched;
  }
  return failed ? -1 : 0;
}

int UPDTCopyFile(const char *source, const char *target, uint64_t length, int bufferSize) {
  return CopyPieces(__func__, source, target, length, bufferSize, Counted::kYes);
}

int UPDTVerifyFile(const char *file, const char *device, uint64_t length, int bufferSize) {
  return ComparePieces(__func__, file, device, length, bufferSize, Counted::kYes);
}

std::string BackupFolderPath() { return std::string(State().szWorkDir) + "/" + kBackupFolder; }

std::string BackupFile(const std::string &entryName) { return BackupFolderPath() + "/mtd_" + entryName; }

long long KeptBackupKiB() {
  std::string folder = BackupFolderPath();
  long long kib = Exists(folder + "/" + kEraseStartedMark) ? FolderKiB(folder) : 0;
  for (const std::string &kept : KeptBackups()) kib += FolderKiB(kept);
  return kib;
}

bool SavePartition(const char *function, const std::string &device, const std::string &entryName) {
  std::string folder = BackupFolderPath();
  if (!KeepEarlierBackup(folder)) return false;
  if (mkdir(folder.c_str(), 0755) != 0) {
    orva::sys::LogError("%s(%d): fail to make [%s], errno = %d", function, __LINE__, folder.c_str(), errno);
    return false;
  }
  if (!CopyToBackup(function, device, entryName) || !SyncBackup({entryName})) {
    (void)RemovePartialBackup(function, folder);
    return false;
  }
  // Its callers erase the device next.
  return MarkEraseStarted(function, {entryName});
}

bool RestorePartition(const char *function, const char *shown, const std::string &device, const std::string &copy) {
  struct stat st {};
  uint64_t length = stat(copy.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    orva::sys::LogError("%s:%d(%s) ORVAMTDErasePartition(%s)...", __FILE_NAME__, __LINE__, function, shown);
    if (ORVAMTDErasePartition(device.c_str()) != 0) {
      orva::sys::LogError("%s: ORVAMTDErasePartition() fail", function);
      continue;
    }
    orva::sys::Command dd("/bin/dd");
    dd.Arg("if=" + copy).Arg("of=" + device).Arg(kRestoreBlockSize);
    orva::sys::LogError("%s(%d): command=[%s]", function, __LINE__, dd.c_str());
    if (UPDTExecute(dd.c_str()) != 0) continue;
    // dd's status says nothing about what the flash holds now.
    if (ComparePieces(function, copy.c_str(), device.c_str(), length, kVerifyBufferSize, Counted::kNo) == 0) {
      return true;
    }
  }
  orva::sys::LogError("%s:%d(%s) Try to Recover [%s] %d counts failed ...", __FILE_NAME__, __LINE__, function, shown,
                      kAttempts);
  return false;
}

bool MarkBackupFolder(const char *function, const char *name) {
  std::string mark = BackupFolderPath() + "/" + name;
  int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool marked = fd >= 0 && fsync(fd) == 0;
  int error = errno;
  if (fd >= 0) (void)close(fd);
  marked = marked && orva::sys::SyncParentDir(mark) == 0;
  if (!marked) orva::sys::LogError("%s(%d): fail to mark [%s], errno = %d", function, __LINE__, mark.c_str(), error);
  return marked;
}

bool MarkEraseStarted(const char *function, const std::vector<std::string> &partitions) {
  std::string text;
  for (const std::string &name : partitions) text += name + "\n";
  std::string mark = BackupFolderPath() + "/" + kEraseStartedMark;
  if (orva::sys::ReplaceFile(mark, text) == 0) return true;
  orva::sys::LogError("%s(%d): fail to mark [%s], errno = %d", function, __LINE__, mark.c_str(), errno);
  return false;
}

std::optional<std::vector<std::string>> PartitionsMarkedChanging() {
  std::string mark = BackupFolderPath() + "/" + kEraseStartedMark;
  orva::file::File in = orva::file::OpenForReading(mark.c_str());
  if (!in) {
    if (Exists(mark)) return std::vector<std::string>{};  // there, but unreadable: say nothing of it
    return std::nullopt;
  }
  std::vector<std::string> names;
  orva::file::LineReader lines(in.get());
  for (std::string_view line; lines.Next(&line);) {
    line = orva::file::WithoutNewline(line);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

int RecordDirectoryEntry(FIS_ENTRY_UPDATE &update, const char *name, uint32_t base, uint32_t size, uint32_t datalen) {
  // At most 15 characters: the 16th byte stays the terminator.
  std::strncpy(update.name, name, FIS_NAME_SIZE - 1);
  update.flash_base = base;
  update.size = size;
  update.data_length = datalen;
  return ORVAMTDModifyFISEntry(orva::sys::RootPath(State().gszDevMtdPartition).c_str(), &update);
}

std::string DeviceOf(const char *function, int line, const char *part) {
  const char *device = SzUPDTGetDeviceByName(part);
  if (device == nullptr) {
    orva::sys::LogError("%s(%d): fail to get device path", function, line);
    return {};
  }
  return orva::sys::RootPath(device);
}

}  // namespace updt
