/*
 * Keeps one image file of the whole flash for the partitions that have an mtd.N.base key, and
 * mirrors each change into every /dev/mtdN view that overlaps it. Attach gathers windows from the
 * first 32 partition numbers and reuses the image when its recorded base and size match its file
 * and cover every window; otherwise Assemble builds it from the views. Window offsets are then
 * made image-relative. Write and Erase change the image and then copy the changed range into each
 * overlapping view; Move re-places this partition's window, records it in the state and resizes
 * its view. The other calls use image_, base_ and size_, which Attach sets.
 */
#include "platform/flash_chip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "sys/atomic_file.h"
#include "sys/root.h"

namespace orva::platform {

namespace {

// Partition numbers 0 to 31 are the only ones scanned for a base.
constexpr int kMaxPartitions = 32;

std::string MtdKey(int number, const char *field) { return "mtd." + std::to_string(number) + "." + field; }

std::string ViewPath(int number) { return sys::RootPath("/dev/mtd" + std::to_string(number)); }

// Loops over short pwrite results and retries on EINTR; returns 0 or the errno.
int PutAt(int fd, const void *bytes, size_t length, uint64_t offset) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t done = pwrite(fd, p, length, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += done;
    length -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return 0;
}

int GetAt(int fd, void *bytes, size_t length, uint64_t offset) {
  char *p = static_cast<char *>(bytes);
  while (length > 0) {
    ssize_t got = pread(fd, p, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // End of file before length bytes is EIO: the caller asked for bytes the file does not have.
    if (got == 0) return EIO;
    p += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return 0;
}

// A view's length: its size key, else its file's length.
uint64_t ViewSize(const SimState &state, int number) {
  // A size key wins over the file; with no key and no file the size is 0.
  if (auto size = state.GetNumber(MtdKey(number, "size"))) return static_cast<uint64_t>(*size);
  struct stat st {};
  return stat(ViewPath(number).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

bool FlashChip::Attach(SimState &state, int number, int *error) {
  *error = 0;
  // A raw flash never becomes a chip.
  if (state.GetNumber("raw.units")) return false;
  std::vector<Window> windows;
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  for (int n = 0; n < kMaxPartitions; ++n) {
    auto base = state.GetNumber(MtdKey(n, "base"));
    // A partition with no base, or a negative one, is not a window.
    if (!base || *base < 0) continue;
    Window w{n, static_cast<uint64_t>(*base), ViewSize(state, n)};
    // low and high span every window: views at 0x1000 (0x2000 long) and 0x4000 (0x1000 long) give
    // 0x1000 and 0x5000.
    low = std::min(low, w.offset);
    high = std::max(high, w.offset + w.size);
    windows.push_back(w);  // offset holds the flash address until the base is known
  }
  auto self = std::find_if(windows.begin(), windows.end(), [&](const Window &w) { return w.number == number; });
  // The partition is not a window, so it stays a file of its own.
  if (self == windows.end()) return false;

  std::string path = sys::RootPath(kSimFlashPath);
  auto base = state.GetNumber("flash.base");
  auto size = state.GetNumber("flash.size");
  struct stat st {};
  // The image is reused only if both keys exist, its file length equals the size and its range
  // covers every window; otherwise it is rebuilt from the views.
  bool present = base && size && stat(path.c_str(), &st) == 0 && static_cast<long long>(st.st_size) == *size &&
                 static_cast<uint64_t>(*base) <= low && static_cast<uint64_t>(*base + *size) >= high;
  if (!present) {
    if ((*error = Assemble(state, windows, low)) != 0) return false;
    base = static_cast<long long>(low);
    size = static_cast<long long>(high - low);
  }
  image_.Reset(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (image_.get() < 0) {
    *error = errno;
    return false;
  }
  base_ = static_cast<uint64_t>(*base);
  size_ = static_cast<uint64_t>(*size);
  // Offsets become image-relative: with base 0x1000, a window at flash address 0x4000 sits at
  // image offset 0x3000.
  for (Window &w : windows) w.offset -= base_;
  windows_ = std::move(windows);
  // self_ is a copy, so Move has to update both it and its entry in windows_.
  self_ = *std::find_if(windows_.begin(), windows_.end(), [&](const Window &w) { return w.number == number; });
  return true;
}

// The image from the views, each at its base; what no view covers is erased.
int FlashChip::Assemble(SimState &state, const std::vector<Window> &windows, uint64_t base) {
  uint64_t high = base;
  for (const Window &w : windows) high = std::max(high, w.offset + w.size);
  if (high - base > std::numeric_limits<size_t>::max()) return EFBIG;  // more than this host can hold
  // Starts all 0xFF, so gaps between views and the tail of a short view read as erased.
  std::string image(static_cast<size_t>(high - base), '\xFF');
  for (const Window &w : windows) {
    sys::UniqueFd view(open(ViewPath(w.number).c_str(), O_RDONLY | O_CLOEXEC));
    if (view.get() < 0) continue;  // no file: erased flash
    for (uint64_t done = 0; done < w.size;) {
      ssize_t got = pread(view.get(), image.data() + (w.offset - base) + done, static_cast<size_t>(w.size - done),
                          static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      // A view shorter than its window stops here, leaving the rest erased.
      if (got == 0) break;
      done += static_cast<uint64_t>(got);
    }
  }
  if (sys::ReplaceFile(sys::RootPath(kSimFlashPath), image) != 0) return EIO;
  state.SetNumber("flash.base", static_cast<long long>(base));
  state.SetNumber("flash.size", static_cast<long long>(image.size()));
  return 0;
}

int FlashChip::Read(uint64_t offset, void *bytes, size_t length) const {
  return GetAt(image_.get(), bytes, length, offset);
}

int FlashChip::Write(uint64_t offset, const void *bytes, size_t length) {
  // A write may not run past the image's last byte.
  if (offset + length > size_) return ENOSPC;
  if (int err = PutAt(image_.get(), bytes, length, offset)) return err;
  return RefreshViews(offset, offset + length);
}

int FlashChip::Erase(uint64_t offset, uint64_t length) {
  // Writes 0xFF in chunks of up to 64 KiB from one buffer kept for the process.
  static const std::string ones(65536, '\xFF');
  if (offset + length > size_) return EINVAL;
  for (uint64_t done = 0; done < length;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - done, ones.size()));
    if (int err = PutAt(image_.get(), ones.data(), chunk, offset + done)) return err;
    done += chunk;
  }
  return RefreshViews(offset, offset + length);
}

int FlashChip::Move(SimState &state, uint32_t base, uint32_t size) {
  // The new range must lie inside the image: with the image at 0x1000 to 0x5000, {0x4000, 0x2000}
  // ends at 0x6000 and is refused.
  if (base < base_ || uint64_t{base} + size > base_ + size_) return EINVAL;
  self_.offset = base - base_;
  self_.size = size;
  for (Window &w : windows_) {
    if (w.number == self_.number) w = self_;
  }
  char text[16];
  // Stored as hex text, e.g. "0xFFE00000".
  std::snprintf(text, sizeof text, "0x%X", base);
  state.Set(MtdKey(self_.number, "base"), text);
  std::snprintf(text, sizeof text, "0x%X", size);
  state.Set(MtdKey(self_.number, "size"), text);
  if (truncate(ViewPath(self_.number).c_str(), static_cast<off_t>(size)) != 0) return errno;
  // truncate keeps the view's bytes up to the new size; copying the whole window then puts the
  // image's bytes, such as an erased gap or a neighbour's data, over what truncate added.
  return RefreshView(self_, self_.offset, self_.offset + self_.size);
}

int FlashChip::RefreshViews(uint64_t from, uint64_t to) const {
  for (const Window &w : windows_) {
    // Half-open ranges overlap when each starts before the other ends.
    if (w.offset < to && from < w.offset + w.size) {
      if (int err = RefreshView(w, std::max(from, w.offset), std::min(to, w.offset + w.size))) return err;
    }
  }
  return 0;
}

// Copies image bytes [from, to), which lie in the window, into its view.
int FlashChip::RefreshView(const Window &window, uint64_t from, uint64_t to) const {
  // Created if missing but not truncated, so only [from, to) changes.
  sys::UniqueFd view(open(ViewPath(window.number).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (view.get() < 0) return errno;
  std::string bytes(65536, '\0');
  for (uint64_t at = from; at < to;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(to - at, bytes.size()));
    if (int err = GetAt(image_.get(), bytes.data(), chunk, at)) return err;
    // The view's offset is the image offset less the window's start.
    if (int err = PutAt(view.get(), bytes.data(), chunk, at - window.offset)) return err;
    at += chunk;
  }
  return 0;
}

}  // namespace orva::platform
