#include "patch_plan.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "flash_order.h"
#include "mtd/mtd_lock_state.h"
#include "sys/log.h"
#include "sys/root.h"

namespace updt {

namespace {

constexpr const char *kKernelPartition = "zImage";
constexpr const char *kBootLoaderImage = "RedBoot.msys";
// Their own partitions keep the boot loader's settings and its directory;
// the directory is rewritten by the kernel, never through a lock.
constexpr const char *kNeverLocked[] = {"RedBoot Config", "FIS Directory"};
constexpr const char *kFixedPartitions[] = {"orvacfg", "vendor", "RedBoot Config", "FIS Directory"};

// In 64 bits: an image may be larger than the flash, even than 4 GiB.
int64_t BlocksFor(uint64_t bytes, uint32_t eraseSize) {
  return static_cast<int64_t>(bytes / eraseSize + (bytes % eraseSize != 0 ? 1 : 0));
}

uint64_t EndOf(const FIS_ENTRY &entry) { return uint64_t{entry.flash_base} + entry.size; }

bool IsBootLoader(const PATCH_INFO &info) { return SameName(info.file, kBootLoaderImage); }

// The directory entry of the partition whose image is the boot loader's.
bool IsBootLoaderEntry(const std::string &name) {
  for (const PATCH_INFO *info = State().patchInfo; info->part != nullptr; ++info) {
    if (IsBootLoader(*info) && SameName(info->part, name.c_str())) return true;
  }
  return false;
}

// The entry with the most spare blocks that may give one to the receiver:
// never the receiver itself, a fixed partition or the boot loader, which
// must keep its place and room for the appliance to start. First in table
// order on ties; -1 when none has a spare block.
int ChooseDonor(const PATCH_INFO *table, int count, int receiver) {
  int donor = -1;
  for (int i = 0; i < count; ++i) {
    const PATCH_INFO &candidate = table[i];
    if (i == receiver || UPDTIsFixedPartition(candidate.part) || IsBootLoader(candidate)) continue;
    if (candidate.balance > 0 && (donor < 0 || candidate.balance > table[donor].balance)) donor = i;
  }
  return donor;
}

// Partitions between a grown and a shrunk one move by the blocks that
// changed hands; fixed partitions keep their place, so the shift must be
// back to 0 before the first of them that follows a moved one.
// A range that would leave the 32-bit flash (a partition at its top that
// gives away every block would start at 4 GiB) is refused: false, after a
// log line.
bool Relocate(const char *function, PATCH_INFO *table, int count, uint32_t eraseSize) {
  int64_t shift = 0;
  for (int i = 0; i < count && table[i].part != nullptr; ++i) {
    PATCH_INFO &info = table[i];
    if (UPDTIsFixedPartition(info.part) || (shift == 0 && info.delta == 0)) continue;
    int64_t start = int64_t{info.start} + shift * eraseSize;
    int64_t size = int64_t{info.size} + int64_t{info.delta} * eraseSize;
    if (start < 0 || size < 0 || start > int64_t{UINT32_MAX} || start + size > int64_t{1} << 32) {
      orva::sys::LogError("%s(%d): partition [%s] would leave the flash", function, __LINE__, info.part);
      return false;
    }
    info.fneedupdate = 1;
    info.start = static_cast<uint32_t>(start);
    info.size = static_cast<uint32_t>(size);
    shift += info.delta;
  }
  return true;
}

// Relocation shifts partitions in table order. Where the directory lists
// them in another flash order, a grown or moved partition would reach into
// a neighbour (a fixed one included) and erase it: such a plan is refused.
bool PlanOverlaps(const char *function, const PATCH_INFO *table, int count) {
  for (int i = 0; i < count && table[i].part != nullptr; ++i) {
    for (int j = i + 1; j < count && table[j].part != nullptr; ++j) {
      if (Overlap(FlashRange{table[i].start, table[i].size}, FlashRange{table[j].start, table[j].size})) {
        orva::sys::LogError("%s(%d): partition [%s] would overlap [%s]", function, __LINE__,
                            table[i].part, table[j].part);
        return true;
      }
    }
  }
  return false;
}

// The directory as read must describe partitions that lie on the flash and
// apart: writing one of two overlapping partitions erases part of the
// other, balanced or not, and relocation assumes that every movable
// partition lies between the kernel's base and the directory's end.
bool DirectoryIsSound(const char *function, const FIS_ENTRY *entries, int count, uint64_t flashStart,
                      uint64_t flashEnd) {
  for (int i = 0; i < count; ++i) {
    std::string name = EntryName(entries[i]);
    bool movable = !UPDTIsFixedPartition(name.c_str()) && !IsBootLoaderEntry(name);
    if (EndOf(entries[i]) > uint64_t{1} << 32 ||
        (movable && (entries[i].flash_base < flashStart || EndOf(entries[i]) > flashEnd))) {
      orva::sys::LogError("%s(%d): partition [%s] lies outside the flash (0x%08X, 0x%08X)", function, __LINE__,
                          name.c_str(), entries[i].flash_base, entries[i].size);
      return false;
    }
    for (int j = i + 1; j < count; ++j) {
      if (Overlap(FlashRange{entries[i].flash_base, entries[i].size},
                  FlashRange{entries[j].flash_base, entries[j].size})) {
        orva::sys::LogError("%s(%d): partition [%s] overlaps [%s]", function, __LINE__, name.c_str(),
                            EntryName(entries[j]).c_str());
        return false;
      }
    }
  }
  return true;
}

// The run never unlocks the boot loader's configuration and directory: an
// image for one of them that the kernel holds locked could only fail its
// erases. A kernel that cannot tell leaves the write to decide.
bool WritableWithoutUnlock(const char *function, const PATCH_INFO &info) {
  if (!info.fneedupdate || !(SameName(info.part, kNeverLocked[0]) || SameName(info.part, kNeverLocked[1]))) {
    return true;
  }
  const char *device = SzUPDTGetDeviceByName(info.part);
  if (device == nullptr || orva::mtd::LockState(orva::sys::RootPath(device).c_str()) != 1) return true;
  orva::sys::LogError("%s(%d): partition [%s] is locked and the update does not unlock it", function, __LINE__,
                      info.part);
  return false;
}

}  // namespace

bool SameName(const char *a, const char *b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

std::string EntryName(const FIS_ENTRY &entry) { return std::string(entry.name, strnlen(entry.name, FIS_NAME_SIZE)); }

const char *SzUPDTGetDeviceByName(const char *name) {
  if (name == nullptr) {
    orva::sys::LogError("%s(%d): parameter error", __func__, __LINE__);
    return nullptr;
  }
  for (const DeviceMapEntry *pair = State().deviceMap; pair->part != nullptr; ++pair) {
    if (SameName(pair->part, name)) return pair->device;
  }
  orva::sys::LogError("%s(%d): unknown partition name [%s]", __func__, __LINE__, name);
  return nullptr;
}

int GetIdxByName(const char *name, const FIS_ENTRY *entries, int count) {
  if (name == nullptr || entries == nullptr) {
    orva::sys::LogError("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    if (SameName(EntryName(entries[i]).c_str(), name)) return i;
  }
  orva::sys::LogError("%s(%d): unknown partition name [%s]", __func__, __LINE__, name);
  return -1;
}

int UPDTLockAll(int lock) {
  for (const DeviceMapEntry *pair = State().deviceMap; pair->part != nullptr; ++pair) {
    if (SameName(pair->part, kNeverLocked[0]) || SameName(pair->part, kNeverLocked[1])) continue;
    std::string device = orva::sys::RootPath(pair->device);
    if (lock == 1) {
      if (ORVAMTDLockPartition(device.c_str()) != 0) {
        orva::sys::LogError("%s: ORVAMTDLockPartition(%s) fail", __func__, pair->device);
        return -1;
      }
    } else if (ORVAMTDUnlockPartition(device.c_str()) != 0) {
      orva::sys::LogError("%s: ORVAMTDUnlockPartition(%s) fail", __func__, pair->device);
      return -1;
    }
  }
  return 0;
}

int UPDTUnlockAllPartition() { return UPDTLockAll(0); }

int UPDTIsFixedPartition(const char *name) {
  for (const char *fixed : kFixedPartitions) {
    if (SameName(fixed, name)) return 1;
  }
  return 0;
}

int UPDTHasNegativeBalance(const PATCH_INFO *table, int count) {
  for (int i = 0; i < count; ++i) {
    if (table[i].balance < 0) return 1;
  }
  return 0;
}

int64_t PlanPatchEntry(const char *function, PATCH_INFO &info, const FIS_ENTRY &entry, uint32_t eraseSize) {
  info.start = entry.flash_base;
  info.size = entry.size;
  std::string image = std::string(State().szWorkDir) + "/" + info.file;
  struct stat st {};
  int64_t nblock;
  // lstat: a link (anywhere an archive may point), FIFO or folder in the
  // package is refused here, before anything is saved or erased.
  if (lstat(image.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      orva::sys::LogError("%s(%d): image [%s] of partition [%s] is not a regular file", function, __LINE__,
                          info.file, info.part);
      return -1;
    }
    info.datalen = static_cast<uint32_t>(st.st_size);
    nblock = BlocksFor(static_cast<uint64_t>(st.st_size), eraseSize);
    info.fneedupdate = 1;
  } else if (errno == ENOENT) {
    orva::sys::LogError("%s(%d): file [%s] not included in the patch package ", function, __LINE__, info.file);
    info.datalen = entry.data_length;
    nblock = BlocksFor(entry.data_length, eraseSize);
    info.fneedupdate = 0;
  } else {
    orva::sys::LogError("%s(%d): image [%s] of partition [%s] cannot be read, errno = %d", function, __LINE__,
                        info.file, info.part, errno);
    return -1;
  }
  // An image far beyond the flash keeps the most negative balance; the
  // total then refuses the plan.
  info.balance = static_cast<int>(std::max<int64_t>(int64_t{info.size / eraseSize} - nblock, INT_MIN));
  info.delta = 0;
  return nblock;
}

int UPDTInitPatchInfo(const FIS_ENTRY *entries, int count) {
  if (entries == nullptr || count < 1) {
    orva::sys::LogError("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  RunState &state = State();
  const char *dirDevice = SzUPDTGetDeviceByName(kDirectoryPartition);
  MTD_DEVICE_INFO info{};
  if (dirDevice == nullptr ||
      ORVAMTDGetDeviceInfo(orva::sys::RootPath(dirDevice).c_str(), &info, sizeof info) != 0) {
    orva::sys::LogError("%s(%d): fail to get device info", __func__, __LINE__);
    return -1;
  }
  state.gEraseBlockSize = info.erasesize;
  if (state.gEraseBlockSize == 0) {
    orva::sys::LogError("%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
    return -1;
  }

  uint32_t dirBase = 0;
  uint32_t dirSize = 0;
  uint32_t kernelBase = 0;
  for (int i = 0; i < count; ++i) {
    std::string name = EntryName(entries[i]);
    if (SameName(name.c_str(), kDirectoryPartition)) {
      dirBase = entries[i].flash_base;
      dirSize = entries[i].size;
    }
    if (SameName(name.c_str(), kKernelPartition)) kernelBase = entries[i].flash_base;
  }
  // The planned flash reaches from the kernel to the end of the directory.
  uint32_t flashSize = 0;
  if (dirSize == 0 || kernelBase >= dirBase) {
    orva::sys::LogError("%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__,
                        static_cast<unsigned long>(dirBase), static_cast<unsigned long>(kernelBase),
                        static_cast<unsigned long>(dirSize));
  } else {
    flashSize = dirBase - kernelBase + dirSize;
  }
  if (flashSize == 0) {
    orva::sys::LogError("%s(%d): flashsize == 0", __func__, __LINE__);
    return -1;
  }
  orva::sys::LogError("flashsize = 0x%08X, eraseblock = 0x%08X", flashSize, state.gEraseBlockSize);
  if (!DirectoryIsSound(__func__, entries, count, kernelBase, uint64_t{kernelBase} + flashSize)) return -1;

  int64_t total = 0;
  for (int i = 0; i < state.partitionCount; ++i) {
    PATCH_INFO &patch = state.patchInfo[i];
    int idx = GetIdxByName(patch.part, entries, count);
    if (idx < 0) {
      orva::sys::LogError("%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, patch.part);
      return -1;
    }
    int64_t nblock = PlanPatchEntry(__func__, patch, entries[idx], state.gEraseBlockSize);
    if (nblock < 0) return -1;
    orva::sys::LogError(
        "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%lld] balance[%d] "
        "fneedupdate[%d]",
        patch.part, patch.file, patch.start, static_cast<int>(patch.size), patch.datalen,
        static_cast<long long>(nblock), patch.balance, patch.fneedupdate);
    if (!FixedPartitionFits(__func__, patch)) return -1;
    if (!WritableWithoutUnlock(__func__, patch)) return -1;
    total += nblock;
  }
  if (total > int64_t{flashSize / state.gEraseBlockSize}) {
    orva::sys::LogError("%s(%d): the binary size exceeds flash size limit(total = %lld)", __func__, __LINE__,
                        static_cast<long long>(total));
    return -1;
  }
  return 0;
}

bool FixedPartitionFits(const char *function, const PATCH_INFO &patch) {
  // Balancing never grows a fixed partition: its neighbour would shrink
  // for nothing and the image would still not fit.
  if (patch.balance >= 0 || !UPDTIsFixedPartition(patch.part)) return true;
  orva::sys::LogError("%s(%d): fixed partition [%s] cannot grow (balance %d)", function, __LINE__, patch.part,
                      patch.balance);
  return false;
}

int ErrUPDTAdjustPartitionSize(PATCH_INFO *committed, int count) {
  std::vector<PATCH_INFO> copy(committed, committed + std::max(count, 0));
  PATCH_INFO *table = copy.data();
  for (;;) {
    int receiver = -1;
    for (int i = 0; i < count && receiver < 0; ++i) {
      if (table[i].balance < 0) receiver = i;
    }
    if (receiver < 0) break;
    int donor = ChooseDonor(table, count, receiver);
    if (donor < 0) {
      orva::sys::LogError("%s(%d): negative balance", __func__, __LINE__);
      return -1;
    }
    --table[donor].balance;
    --table[donor].delta;
    ++table[receiver].balance;
    ++table[receiver].delta;
  }
  if (!Relocate(__func__, table, count, State().gEraseBlockSize) || PlanOverlaps(__func__, table, count)) return -1;
  std::copy(copy.begin(), copy.end(), committed);
  return 0;
}

}  // namespace updt
