/*
 * Records which source file a store table was last built from, so a later check can tell a
 * replaced file from the recorded one. StampSource writes the whole-second sync time and then a
 * 40-byte record of device, inode, size and nanosecond mtime under a fixed key. SourceChanged
 * first asks for the sync time and only then compares the stored record byte for byte with one
 * encoded from a fresh stat.
 */
#include "bdb/source_stamp.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/big_endian.h"

namespace orva::bdb {

namespace {

// A "#" key, so walks skip it; no NUL, so no list record can take it.
constexpr const char kKey[] = "#ORVA@SYNC@FILE";
constexpr int kKeyLength = sizeof kKey - 1;
constexpr size_t kFields = 5;
using Record = std::array<unsigned char, kFields * 8>;

Record Encode(const struct stat &st) {
  const uint64_t fields[kFields] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                    static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                                    static_cast<uint64_t>(st.st_mtim.tv_nsec)};
  Record record{};
  for (size_t i = 0; i < kFields; ++i) {
    // Each field takes 8 big-endian bytes, high word first: an st_size of 0x100000002 becomes 00
    // 00 00 01 00 00 00 02.
    be::Put32(&record[i * 8], static_cast<uint32_t>(fields[i] >> 32));
    be::Put32(&record[i * 8 + 4], static_cast<uint32_t>(fields[i]));
  }
  return record;
}

}  // namespace

int StampSource(ORVABDb *db, const struct stat &st) {
  if (ORVABDbConfSyncTimeSet(db, static_cast<int>(st.st_mtime)) != 0) return -1;
  Record record = Encode(st);
  return ORVABDbSet(db, kKey, kKeyLength, record.data(), static_cast<int>(record.size()));
}

int SourceChanged(ORVABDb *db, const struct stat &st) {
  // A table without its sync time never finished its build.
  int seconds = ORVABDbIsNeedToRebuild(db, static_cast<int>(st.st_mtime));
  if (seconds != 0) return seconds;
  void *buf = nullptr;
  int size = 0;
  if (ORVABDbGet(db, kKey, kKeyLength, &buf, &size) != 0) {
    ORVABDbFree(buf);
    return -1;
  }
  Record now = Encode(st);
  // A stored record of any other length counts as changed, and the byte compare never reads past
  // it.
  bool same = size == static_cast<int>(now.size()) && std::equal(now.begin(), now.end(), static_cast<unsigned char *>(buf));
  ORVABDbFree(buf);
  return same ? 0 : 1;
}

}  // namespace orva::bdb
