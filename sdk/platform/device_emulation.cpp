/*
 * Carries out MTD and md requests on regular files that stand in for device nodes, with the
 * kernel's state kept in SimState keys such as "mtd.N.erasesize" or "raw.N.size". Each request
 * runs through Request, which answers ENOTTY for a node of the wrong kind and otherwise hands the
 * state to its body. Requests that change the flash call CountChange first, so an ordered cut
 * stops the process before the change lands. Writes use a WritePass: the first Write reads the
 * mode, lock, write fault and cut count once, and EndPass at close records a raw partition's data
 * length and takes the pass's writes off the cut count. When FlashChip::Attach succeeds, NOR
 * writes and erases go to the chip at the window's offset.
 */
#include "platform/device_emulation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emulated_request.h"
#include "platform/flash_chip.h"
#include "platform/sim_state.h"
#include "sys/root.h"
#include "sys/unique_fd.h"
#include "sys/write_all.h"

namespace orva::platform::emulation {

namespace {

// EraseSize falls back to this (64 KiB) when the state holds no erase size for the partition.
constexpr long long kDefaultEraseSize = 0x10000;
constexpr uint8_t kNorFlashType = 3;        // MTD_NORFLASH
constexpr uint32_t kNorFlashFlags = 0xC00;  // writeable, bit-writeable

// Builds state keys, for example Key("mtd", 3, "size") gives "mtd.3.size".
std::string Key(const char *family, int number, const char *field) {
  return std::string(family) + "." + std::to_string(number) + "." + field;
}

// For example FaultKey("erase", 2) gives "fault.erase.mtd2", which ConsumeFault looks up.
std::string FaultKey(const char *what, int number) {
  return std::string("fault.") + what + ".mtd" + std::to_string(number);
}

void SetHex(SimState &state, const std::string &key, uint32_t value) {
  // "0x" plus at most eight hex digits and the terminator fit in 16 bytes; 131072 is stored as
  // "0x20000".
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  state.Set(key, text);
}

// 0 or an errno.
int FileLength(int fd, uint64_t *length) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  *length = static_cast<uint64_t>(st.st_size);
  return 0;
}

// Loops on short pwrite results and retries on EINTR; pwrite leaves the descriptor's offset where
// it was. Returns 0 or an errno.
int WriteAt(int fd, const void *bytes, size_t length, off_t offset) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t done = pwrite(fd, p, length, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += done;
    length -= static_cast<size_t>(done);
    offset += done;
  }
  return 0;
}

// Erased NOR flash reads as all ones.
int FillErased(int fd, uint64_t from, uint64_t to) {
  // One shared 64 KiB block of 0xFF; filling 0 to 0x18000 takes two writes, 0x10000 and then
  // 0x8000 bytes. An empty or reversed range writes nothing.
  static const std::vector<char> ones(65536, '\xFF');
  for (; from < to;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(to - from, ones.size()));
    if (int err = WriteAt(fd, ones.data(), chunk, static_cast<off_t>(from))) return err;
    from += chunk;
  }
  return 0;
}

long long EraseSize(const SimState &state, int number) {
  return state.GetNumber(Key("mtd", number, "erasesize"), kDefaultEraseSize);
}

// The partition's bytes: its window on the chip, or its file.
int PartitionLength(const Node &node, const FlashChip *chip, uint64_t *length) {
  // With a window, the partition's length is the window's size, not the file's.
  if (chip != nullptr) {
    *length = chip->window().size;
    return 0;
  }
  return FileLength(node.fd, length);
}

// The range of an erase or lock must lie in the device, on erase blocks.
int CheckRange(const Node &node, const SimState &state, const FlashChip *chip, const EraseRange &range) {
  uint64_t length = 0;
  if (int err = PartitionLength(node, chip, &length)) return err;
  long long block = EraseSize(state, node.number);
  // The non-positive check keeps the modulo away from zero, and the sum is taken in 64 bits.
  // Example: erase size 0x10000, partition 0x100000; start 0x20000 and length 0x10000 pass, while
  // start 0x8000 gives EINVAL.
  if (block <= 0 || uint64_t{range.start} + range.length > length || range.start % block != 0 ||
      range.length % block != 0) {
    return EINVAL;
  }
  return 0;
}

constexpr const char *kCutKey = "cut.flash";
constexpr const char *kCutReachedKey = "cut.reached";
constexpr const char *kTraceKey = "trace.flash";
constexpr const char *kTracePath = "/sys/orva-sim.trace";

// Removing the cut order before saving makes it fire once, so a later run on the same state file
// finds no pending cut. A failed save is ignored, since nothing can be reported from here. The
// process then blocks in pause until it is killed.
[[noreturn]] void StopForCut(SimState &state, const std::string &where) {
  state.Erase(kCutKey);
  state.Set(kCutReachedKey, where);
  (void)state.Save();
  for (;;) (void)pause();
}

// For example Where("MEMERASE", 1) gives "MEMERASE mtd1".
std::string Where(const char *what, int number) { return std::string(what) + " mtd" + std::to_string(number); }

// With "trace.flash=1", every change of the flash is one line of
// kTracePath, in order: the test that orders cuts learns what each count
// stands for.
void Trace(const std::string &where) {
  // The trace file is opened anew for each line in append mode; failing to open or write it never
  // fails the change being traced.
  sys::UniqueFd trace(open(sys::RootPath(kTracePath).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (trace.get() >= 0) (void)sys::WriteAll(trace.get(), where + "\n");
}

// One change of the flash on its way: an ordered cut may fall on it.
void CountChange(SimState &state, const std::string &where) {
  // "cut.flash" holds how many changes are left until the cut. With 3, the first change leaves 2,
  // the second leaves 1, and the third stops here before its caller acts.
  if (state.GetNumber(kTraceKey, 0) != 0) Trace(where);
  std::optional<long long> left = state.GetNumber(kCutKey);
  // An absent or non-positive count means no cut is ordered.
  if (!left || *left <= 0) return;
  if (*left == 1) StopForCut(state, where);
  state.SetNumber(kCutKey, *left - 1);
}

// One request on a node of the right kind (platform/emulated_request.h).
template <typename Body>
int Request(const Node &node, Kind kind, const char *name, Body body) {
  // The kind check sits inside the callback, so a node of another kind is answered ENOTTY through
  // EmulatedRequest like any other result.
  return EmulatedRequest(name, [&](SimState &state) { return node.kind != kind ? ENOTTY : body(state); });
}

// A raw-flash partition gets a new size; its old content is gone.
int RecreateRawPartition(SimState &state, int number, uint32_t bytes) {
  // Truncating to zero first drops the old content and any tail past the new size; the file is
  // then filled with 0xFF up to bytes, so 0 leaves it empty. The data length is reset to 0 because
  // an erased partition holds no data.
  std::string path = sys::RootPath("/dev/mtd" + std::to_string(number));
  sys::UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) return errno;
  if (ftruncate(file.get(), 0) != 0) return errno;
  if (int err = FillErased(file.get(), 0, bytes)) return err;
  state.SetNumber(Key("raw", number, "size"), bytes);
  state.SetNumber(Key("raw", number, "datalen"), 0);
  state.SetNumber(Key("mtd", number, "size"), bytes);
  return 0;
}

// A raw partition's bytes are replaced (the kernel's own translation layer
// erases behind the scenes); its file is the partition.
ssize_t WriteRaw(const Node &node, WritePass &pass, const void *buffer, size_t length) {
  // Writes at the descriptor's current offset, clipped to the file's end, with no AND of old and
  // new. An offset at or past the end gives ENOSPC.
  uint64_t size = 0;
  off_t position = lseek(node.fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  if (int err = FileLength(node.fd, &size)) {
    errno = err;
    return -1;
  }
  if (length == 0) return 0;
  if (static_cast<uint64_t>(position) >= size) {
    errno = ENOSPC;
    return -1;
  }
  length = static_cast<size_t>(std::min<uint64_t>(length, size - static_cast<uint64_t>(position)));
  const auto *data = static_cast<const unsigned char *>(buffer);
  // Copying into the pass's buffer lets the write fault change a byte without touching the
  // caller's buffer.
  pass.cells.assign(data, data + length);
  // The fault flips the lowest bit of the first byte of one write only.
  if (pass.corrupt) {
    pass.cells[0] ^= 0x01;
    pass.corrupt = false;
  }
  ssize_t put = write(node.fd, pass.cells.data(), length);
  // Only the bytes actually written are scanned below.
  if (put <= 0) return put;
  // Scans back from the last written byte to the first one that is not 0xFF. Example: "AB\xFF\xFF"
  // written at offset 100 stops at 'B' and raises dataEnd to 102.
  for (ssize_t i = put; i > 0; --i) {
    if (pass.cells[static_cast<size_t>(i - 1)] != 0xFF) {
      pass.dataEnd = std::max<uint64_t>(pass.dataEnd, static_cast<uint64_t>(position + i));
      break;
    }
  }
  return put;
}

}  // namespace

// Returns at once when there is nothing to record, so a plain pass neither loads nor saves the
// state.
int EndPass(const Node &node, const WritePass &pass) {
  if (!pass.raw && pass.cutAt == 0) return 0;
  SimState state;
  // Without a state file there is nothing to update, and the close still succeeds.
  if (!state.Load()) return 0;
  if (pass.raw) state.SetNumber(Key("raw", node.number, "datalen"), static_cast<long long>(pass.dataEnd));
  // Write counts the pass's writes only in the pass, so they are taken off the saved count here.
  // With cut.flash at 5 and three writes, the count becomes 2. Equality cannot reach this point,
  // because Write would already have stopped at write number cutAt.
  if (std::optional<long long> left = state.GetNumber(kCutKey); pass.cutAt != 0 && left && *left > pass.writes) {
    state.SetNumber(kCutKey, *left - pass.writes);
  }
  // A failed save becomes EIO, which Close reports as errno.
  return state.Save() == 0 ? 0 : EIO;
}

// Goes by the last path component alone: "/dev/mtd3" gives kMtd 3 and "md0" gives kMd 0, while
// "mtd", "mtd3a" or "mtdblock3" stay kOther. The fd is left at -1 for the caller to set.
Node Classify(const std::string &path) {
  std::string_view name(path);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  Node node;
  for (auto [prefix, kind] : {std::pair{"mtd", Kind::kMtd}, std::pair{"md", Kind::kMd}}) {
    std::string_view digits = name;
    if (!digits.starts_with(prefix)) continue;
    digits.remove_prefix(std::strlen(prefix));
    int number = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
    node.kind = kind;
    node.number = number;
  }
  return node;
}

ssize_t Write(const Node &node, WritePass &pass, const void *buffer, size_t length) {
  if (!pass.started) {
    pass.started = true;
    SimState state;
    // Only an MTD node with a loadable state gets NOR or raw mode. Otherwise both stay false and
    // every write of the pass goes straight to write(2).
    if (node.kind == Kind::kMtd && state.Load()) {
      // The presence of "raw.units" marks a raw-flash appliance; locks apply only to NOR
      // partitions.
      pass.raw = state.GetNumber("raw.units").has_value();
      pass.nor = !pass.raw;
      pass.locked = !pass.raw && state.GetNumber(Key("mtd", node.number, "locked"), 0) != 0;
      pass.corrupt = state.ConsumeFault(FaultKey("write", node.number));
      // A snapshot of the cut count at the pass's start: write number cutAt of this pass is where
      // the cut falls, and the count is not saved again until EndPass.
      pass.cutAt = std::max(0LL, state.GetNumber(kCutKey, 0));
      pass.trace = state.GetNumber(kTraceKey, 0) != 0;
      auto chip = std::make_unique<FlashChip>();
      int err = 0;
      // Attach can fail with err set, or return false with err 0, in which case the descriptor's
      // file holds the partition itself.
      if (chip->Attach(state, node.number, &err)) pass.chip = std::move(chip);
      // The state is saved before any byte lands; a failed save fails the first write with EIO.
      if (err == 0 && state.Save() != 0) err = EIO;
      if (err != 0) {
        errno = err;
        return -1;
      }
    }
  }
  if (!pass.nor && !pass.raw) return write(node.fd, buffer, length);
  if (pass.locked) {
    errno = EROFS;
    return -1;
  }
  // Empty writes are neither counted nor traced.
  if (length > 0 && (pass.cutAt != 0 || pass.trace)) {
    // For example, the third write on mtd1 is "write mtd1 #3".
    std::string where = Where("write", node.number) + " #" + std::to_string(++pass.writes);
    if (pass.trace) Trace(where);
    // The cut stops the process before the write, so write number cutAt never lands.
    if (SimState state; pass.writes == pass.cutAt && state.Load()) StopForCut(state, where);
  }
  if (pass.raw) return WriteRaw(node, pass, buffer, length);
  if (length == 0) return 0;
  uint64_t size = 0;
  off_t position = lseek(node.fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  if (int err = PartitionLength(node, pass.chip.get(), &size)) {
    errno = err;
    return -1;
  }
  if (static_cast<uint64_t>(position) >= size) {
    errno = ENOSPC;
    return -1;
  }
  // Clipped to the partition's end: at position 0xFE000 in a 0x100000 partition, a 0x4000-byte
  // write becomes 0x2000.
  length = static_cast<size_t>(std::min<uint64_t>(length, size - static_cast<uint64_t>(position)));
  // Programming NOR flash can only clear bits: what lands is old AND new.
  std::vector<unsigned char> &cells = pass.cells;
  cells.resize(length);
  // The chip address is the position inside the partition plus the window's offset.
  uint64_t at = static_cast<uint64_t>(position);
  if (pass.chip) {
    at += pass.chip->window().offset;
    if (int err = pass.chip->Read(at, cells.data(), length)) {
      errno = err;
      return -1;
    }
  } else if (ssize_t got = pread(node.fd, cells.data(), length, position); got != static_cast<ssize_t>(length)) {
    if (got >= 0) errno = EIO;
    return -1;
  }
  const auto *data = static_cast<const unsigned char *>(buffer);
  // Example: old 0xF0 and new 0x3C give 0x30; a cleared bit stays cleared until an erase.
  for (size_t i = 0; i < length; ++i) cells[i] &= data[i];
  if (pass.corrupt) {
    cells[0] ^= 0x01;
    pass.corrupt = false;
  }
  // This write advances the descriptor's offset by the bytes it stored.
  if (!pass.chip) return write(node.fd, cells.data(), length);
  // The chip is the truth; the view (this descriptor's file) follows it.
  if (int err = pass.chip->Write(at, cells.data(), length)) {
    errno = err;
    return -1;
  }
  // Writing to the chip does not move this descriptor's offset, so it is advanced by hand and the
  // next write continues after this one.
  if (lseek(node.fd, position + static_cast<off_t>(length), SEEK_SET) < 0) return -1;
  return static_cast<ssize_t>(length);
}

int GetInfo(const Node &node, MTD_DEVICE_INFO *info) {
  // The size comes from "mtd.N.size" when set, else from the file's length; both it and the erase
  // size are cut to 32 bits.
  return Request(node, Kind::kMtd, "MEMGETINFO", [&](SimState &state) {
    uint64_t length = 0;
    if (int err = FileLength(node.fd, &length)) return err;
    *info = MTD_DEVICE_INFO{};
    info->type = kNorFlashType;
    info->flags = kNorFlashFlags;
    info->size = static_cast<uint32_t>(state.GetNumber(Key("mtd", node.number, "size"), static_cast<long long>(length)));
    info->erasesize = static_cast<uint32_t>(EraseSize(state, node.number));
    return 0;
  });
}

// The order matters: a bad range, the one-shot erase fault and a lock all fail before CountChange,
// so a rejected erase never counts toward a cut.
int Erase(const Node &node, const EraseRange &range) {
  return Request(node, Kind::kMtd, "MEMERASE", [&](SimState &state) {
    FlashChip chip;
    int err = 0;
    bool onChip = chip.Attach(state, node.number, &err);
    if (err != 0) return err;
    if ((err = CheckRange(node, state, onChip ? &chip : nullptr, range))) return err;
    if (state.ConsumeFault(FaultKey("erase", node.number))) return EIO;
    if (state.GetNumber(Key("mtd", node.number, "locked"), 0) != 0) return EIO;
    CountChange(state, Where("MEMERASE", node.number));
    // The erased range reads as 0xFF afterwards, on the chip or in the file.
    if (onChip) return chip.Erase(chip.window().offset + range.start, range.length);
    return FillErased(node.fd, range.start, uint64_t{range.start} + range.length);
  });
}

// The lock is one flag per partition: any range that passes CheckRange sets or clears the whole
// partition. It is not counted as a change of the flash.
int SetLock(const Node &node, const EraseRange &range, bool lock) {
  return Request(node, Kind::kMtd, lock ? "MEMLOCK" : "MEMUNLOCK", [&](SimState &state) {
    FlashChip chip;
    int err = 0;
    bool onChip = chip.Attach(state, node.number, &err);
    if (err != 0) return err;
    if ((err = CheckRange(node, state, onChip ? &chip : nullptr, range))) return err;
    state.SetNumber(Key("mtd", node.number, "locked"), lock ? 1 : 0);
    return 0;
  });
}

int IsLocked(const Node &node, const EraseRange &range) {
  bool locked = false;
  int rc = Request(node, Kind::kMtd, "MEMISLOCKED", [&](SimState &state) {
    FlashChip chip;
    int err = 0;
    bool onChip = chip.Attach(state, node.number, &err);
    if (err != 0) return err;
    if ((err = CheckRange(node, state, onChip ? &chip : nullptr, range))) return err;
    locked = state.GetNumber(Key("mtd", node.number, "locked"), 0) != 0;
    return 0;
  });
  // Any request failure becomes -1; otherwise the flag is 1 or 0.
  return rc != 0 ? -1 : (locked ? 1 : 0);
}

int ModifyPartSize(const Node &node, const MTD_PART_RANGE &range) {
  return Request(node, Kind::kMtd, "MEMMODIFYPARTSIZE", [&](SimState &state) {
    long long block = EraseSize(state, node.number);
    // Both size and offset must be multiples of the erase block, and a size of zero is refused.
    if (block <= 0 || range.size == 0 || range.size % block != 0 || range.offset % block != 0) return EINVAL;
    CountChange(state, Where("MEMMODIFYPARTSIZE", node.number));
    FlashChip chip;
    int err = 0;
    // With a window, the chip moves the window itself.
    if (chip.Attach(state, node.number, &err)) return chip.Move(state, range.offset, range.size);
    if (err != 0) return err;
    // A partition of its own: the file is cut or grown, new bytes erased.
    uint64_t length = 0;
    if ((err = FileLength(node.fd, &length))) return err;
    if (ftruncate(node.fd, range.size) != 0) return errno;
    // Growing from 0x20000 to 0x30000 fills 0x20000 to 0x30000 with 0xFF; when shrinking, from is
    // not below to, so nothing is written.
    if ((err = FillErased(node.fd, length, range.size))) return err;
    SetHex(state, Key("mtd", node.number, "base"), range.offset);
    SetHex(state, Key("mtd", node.number, "size"), range.size);
    return 0;
  });
}

int ModifyFisEntry(const Node &node, const FIS_ENTRY_UPDATE &update) {
  // The kernel rewrites the directory block itself, whatever its lock.
  return Request(node, Kind::kMtd, "MEMMODIFYFISENTRY", [&](SimState &state) {
    FlashChip chip;
    int err = 0;
    bool onChip = chip.Attach(state, node.number, &err);
    if (err != 0) return err;
    uint64_t length = 0;
    if ((err = PartitionLength(node, onChip ? &chip : nullptr, &length))) return err;
    // Entries lie FIS_ENTRY_SIZE apart from offset 0; a partial entry at the end is not read.
    for (uint64_t offset = 0; offset + FIS_ENTRY_SIZE <= length; offset += FIS_ENTRY_SIZE) {
      unsigned char bytes[FIS_ENTRY_SIZE];
      if (onChip) {
        if ((err = chip.Read(chip.window().offset + offset, bytes, sizeof bytes))) return err;
      } else if (ssize_t got = pread(node.fd, bytes, sizeof bytes, static_cast<off_t>(offset));
                 got != static_cast<ssize_t>(sizeof bytes)) {
        return got < 0 ? errno : EIO;
      }
      // A first byte of 0xFF is erased flash, which ends the directory.
      if (bytes[0] == 0xFF) break;
      FIS_ENTRY entry;
      ORVAFISEntryDecode(bytes, &entry);
      // Names are compared over at most FIS_NAME_SIZE bytes.
      if (std::strncmp(entry.name, update.name, FIS_NAME_SIZE) != 0) continue;
    CountChange(state, Where("MEMMODIFYFISENTRY", node.number) + " " +
                           std::string(update.name, strnlen(update.name, FIS_NAME_SIZE)));
      // Only base, size and data length change; the entry's other fields are kept as decoded. The
      // encoded entry replaces the old bytes outright, with no AND.
      entry.flash_base = update.flash_base;
      entry.size = update.size;
      entry.data_length = update.data_length;
      ORVAFISEntryEncode(&entry, bytes);
      if (onChip) return chip.Write(chip.window().offset + offset, bytes, sizeof bytes);
      return WriteAt(node.fd, bytes, sizeof bytes, static_cast<off_t>(offset));
    }
    // No entry with the name before the directory's end gives ENOENT.
    return ENOENT;
  });
}

int MsysFormat(const Node &node, uint32_t units) {
  return Request(node, Kind::kMtd, "MEMMSYSFORMAT", [&](SimState &state) {
    // Without "raw.units" this is not a raw flash, and the request is unknown.
    auto total = state.GetNumber("raw.units");
    if (!total) return ENOTTY;
    if (units == 0 || units > *total) return EINVAL;
    CountChange(state, Where("MEMMSYSFORMAT", node.number));
    // Every raw partition is recreated empty, with size 0.
    for (int n = 0; n < kRawPartitions; ++n) {
      if (int err = RecreateRawPartition(state, n, 0)) return err;
    }
    return 0;
  });
}

int MsysPartition(const Node &node, const RawPartitionUnits &table) {
  return Request(node, Kind::kMtd, "MEMMSYSPARTITION", [&](SimState &state) {
    auto total = state.GetNumber("raw.units");
    if (!total) return ENOTTY;
    uint64_t sum = 0;
    // The sum is taken in 64 bits. Example: with 8 units in all, {2, 3, 0, ...} passes and {5, 4,
    // ...} gives EINVAL.
    for (uint32_t units : table.units) sum += units;
    if (sum > static_cast<uint64_t>(*total)) return EINVAL;
    CountChange(state, Where("MEMMSYSPARTITION", node.number));
    for (int n = 0; n < kRawPartitions; ++n) {
      if (int err = RecreateRawPartition(state, n, table.units[n] * kRawUnitBytes)) return err;
    }
    return 0;
  });
}

int MsysGetPartInfo(const Node &node, RawPartitionInfo (&pairs)[kRawPartitions]) {
  return Request(node, Kind::kMtd, "MEMMSYSGETPARTINFO", [&](SimState &state) {
    if (!state.GetNumber("raw.units")) return ENOTTY;
    for (int n = 0; n < kRawPartitions; ++n) {
      // Unset keys read as 0.
      pairs[n].size = static_cast<uint32_t>(state.GetNumber(Key("raw", n, "size"), 0));
      pairs[n].dataLength = static_cast<uint32_t>(state.GetNumber(Key("raw", n, "datalen"), 0));
    }
    return 0;
  });
}

int GetArrayInfo(const Node &node, MdArrayInfo *info) {
  return Request(node, Kind::kMd, "GET_ARRAY_INFO", [&](SimState &state) {
    auto kib = state.GetNumber(Key("md", node.number, "component_kib"));
    if (!kib) return ENODEV;  // no such array: the md driver's "not active"
    *info = MdArrayInfo{};
    info->field[kMdComponentSizeField] = static_cast<uint32_t>(*kib);
    info->field[kMdMinorField] = static_cast<uint32_t>(node.number);
    return 0;
  });
}

}  // namespace orva::platform::emulation
