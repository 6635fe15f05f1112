// What tells one version of a file from the next without reading it: its
// device, inode, size and modification time to the nanosecond. A cache of
// something read from a file holds the stamp it was read under, and only
// once the stamp is settled.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace orva::sys {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};

  static FileStamp Of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

  bool operator==(const FileStamp &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }

  // File systems take modification times from a clock that moves in ticks
  // of up to 10 ms: a file rewritten in place, to the same size, within the
  // tick of its stamp keeps the stamp. Only a stamp older than a few ticks
  // (and not in the future) tells every later change.
  static bool Settled(const struct stat &st) {
    constexpr int64_t kTicksNs = 50'000'000;
    struct timespec now {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                  (now.tv_nsec - st.st_mtim.tv_nsec);
    return age > kTicksNs;
  }
};

}  // namespace orva::sys
