// The ring of an event-log file: where records go, which old ones make room,
// and in what order the header moves so that a cut at any step leaves a
// header that names whole records only.
//
// The ring works on a RingFile, so that tests can stop it after any write
// (the file's own descriptor is the only other implementation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva::eventlog {

constexpr int64_t kHeaderSize = 16;
constexpr int64_t kStartAt = 8;
constexpr int64_t kEndAt = 12;
constexpr int64_t kRecordHeaderSize = 24;
constexpr int64_t kMarkSize = 2;
constexpr int64_t kMaxRecordSize = 0xFFFF;
constexpr unsigned char kMagic[4] = {'O', 'R', 'V', 'A'};

// The longest record a ring of max bytes can hold: the header and a wrap
// mark take the rest.
constexpr int64_t RecordRoom(int64_t max) { return max - kHeaderSize - kMarkSize; }

class RingFile {
 public:
  virtual ~RingFile() = default;
  // Exactly length bytes at offset; false on a failure or short read.
  virtual bool Read(int64_t offset, unsigned char *data, size_t length) = 0;
  virtual bool Write(int64_t offset, const unsigned char *data, size_t length) = 0;
  virtual bool Sync() = 0;
  virtual bool Truncate(int64_t size) = 0;
  // -1 when it cannot be told.
  virtual int64_t Size() = 0;
};

enum class AppendStatus { kStored, kReadFailed, kWriteFailed };

// Appends record (built whole, at most RecordRoom(max) bytes) to the ring of
// at most max bytes in file, which is no larger than max. A file without
// the magic gets a fresh header; a damaged one starts over empty. path names
// the file in log lines. Failures are logged, not recorded.
[[nodiscard]] AppendStatus RingAppend(RingFile &file, int64_t max, std::string_view record, const char *path);

struct RecordSpan {
  int64_t offset;
  int64_t length;
};

// The records of a whole ring file's bytes, oldest first. A file without the
// magic holds none; a header or length pointing outside the file ends the
// walk there, after a log line naming path.
std::vector<RecordSpan> RingRecords(std::string_view bytes, const char *path);

// A fresh, unwrapped ring file (start 16, end its length) holding, in order,
// the newest records of the ring file bytes that fit in target bytes with
// the header. wasWrapped tells whether bytes was wrapped.
struct CompactRing {
  std::string bytes;
  bool wasWrapped = false;
};
CompactRing Compact(std::string_view bytes, int64_t target, const char *path);

}  // namespace orva::eventlog
