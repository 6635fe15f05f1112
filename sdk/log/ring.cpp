#include "log/ring.h"

#include <cstring>
#include <string>

#include "base/big_endian.h"
#include "sys/log.h"

namespace orva::eventlog {

namespace {

constexpr const char *kAppendModule = "log_file_append";
constexpr const char *kBadLength = "a record length points outside the records";

// What the walk finds where it expects the next record.
enum class Entry { kRecord, kMark, kDamaged, kReadFailed };

struct Found {
  Entry kind;
  int64_t length = 0;
};

class Ring {
 public:
  Ring(RingFile &file, int64_t max, const char *path) : file_(file), max_(max), path_(path) {}

  AppendStatus Append(std::string_view record);

 private:
  bool WriteAt(int64_t at, const unsigned char *data, size_t length, const char *failure) {
    if (file_.Write(at, data, length)) return true;
    if (failure != nullptr) sys::LogError("%s", failure);
    return false;
  }
  bool WriteWord(int64_t at, int64_t value, const char *failure) {
    unsigned char word[4];
    be::Put32(word, static_cast<uint32_t>(value));
    return WriteAt(at, word, sizeof word, failure);
  }
  bool WriteFreshHeader();
  // The new start is synced before the space it frees is written over.
  bool SetStart(int64_t start) {
    if (WriteWord(kStartAt, start, nullptr) && file_.Sync()) return true;
    sys::LogError("sdk/orvalog1: line 160");
    return false;
  }
  // The record is synced before the end names it.
  bool SetEnd(int64_t end) {
    if (file_.Sync() && WriteWord(kEndAt, end, nullptr)) return true;
    sys::LogError("sdk/orvalog1: line 138");
    return false;
  }
  // A mark that would not fit before the maximum is not needed: the file
  // ends there, and a walk that cannot read a length stops as at a mark.
  bool WriteMark(int64_t at, const char *failure) {
    static constexpr unsigned char kMark[kMarkSize] = {0, 0};
    return at + kMarkSize > max_ || WriteAt(at, kMark, sizeof kMark, failure);
  }
  Found EntryAt(int64_t at, int64_t limit, bool markEnds);
  // A ring whose header or lengths point where no record can be is not
  // written through: it is emptied, so that the events from now on are
  // kept, and the record goes into the empty ring.
  AppendStatus StartOver(std::string_view record, const char *what, int64_t start, int64_t end, int64_t size);
  AppendStatus PutRecord(int64_t at, std::string_view record, const char *failure) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(record.data());
    if (!WriteAt(at, bytes, record.size(), failure)) return AppendStatus::kWriteFailed;
    return SetEnd(at + static_cast<int64_t>(record.size())) ? AppendStatus::kStored : AppendStatus::kWriteFailed;
  }

  RingFile &file_;
  const int64_t max_;
  const char *path_;
};

bool Ring::WriteFreshHeader() {
  unsigned char head[8] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  return WriteAt(0, head, sizeof head, "sdk/orvalog1: line 99") &&
         WriteWord(kStartAt, kHeaderSize, "sdk/orvalog1: line 104") &&
         WriteWord(kEndAt, kHeaderSize, "sdk/orvalog1: line 110");
}

Found Ring::EntryAt(int64_t at, int64_t limit, bool markEnds) {
  if (at + kMarkSize > limit) return {markEnds ? Entry::kMark : Entry::kDamaged};
  unsigned char word[2];
  if (!file_.Read(at, word, sizeof word)) return {Entry::kReadFailed};
  int64_t length = be::Get16(word);
  if (length == 0) return {markEnds ? Entry::kMark : Entry::kDamaged};
  if (length < kRecordHeaderSize || at + length > limit) return {Entry::kDamaged};
  return {Entry::kRecord, length};
}

AppendStatus Ring::StartOver(std::string_view record, const char *what, int64_t start, int64_t end,
                             int64_t size) {
  sys::LogError("%s:%d logfile %s is damaged (%s; start %lld, end %lld, size %lld): it starts over empty", kAppendModule,
                __LINE__, path_, what, static_cast<long long>(start), static_cast<long long>(end),
                static_cast<long long>(size));
  if (!SetStart(kHeaderSize) || !SetEnd(kHeaderSize)) return AppendStatus::kWriteFailed;
  // What lies past the header is dead now; a file that keeps it is still
  // a sound, empty ring.
  (void)file_.Truncate(kHeaderSize);
  return Append(record);
}

AppendStatus Ring::Append(std::string_view record) {
  const auto length = static_cast<int64_t>(record.size());
  unsigned char head[kHeaderSize];
  if (!file_.Read(0, head, sizeof kMagic) || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    if (!WriteFreshHeader()) return AppendStatus::kWriteFailed;
  }
  int64_t start = kHeaderSize;
  int64_t end = kHeaderSize;
  if (!file_.Read(kStartAt, head + kStartAt, 8)) {
    if (!SetStart(start) || !SetEnd(end)) return AppendStatus::kWriteFailed;
  } else {
    start = be::Get32(head + kStartAt);
    end = be::Get32(head + kEndAt);
  }
  const int64_t size = file_.Size();
  if (size < 0) return AppendStatus::kReadFailed;
  if (start < kHeaderSize || end < kHeaderSize || start > size || end > size) {
    return StartOver(record, "the header points outside the file", start, end, size);
  }
  const int64_t oldStart = start;
  const bool wasWrapped = end < start;

  if (wasWrapped) {
    // Room is the gap between the newest record and the oldest; the oldest
    // records go until it is wider than the record, or until the walk
    // reaches the wrap mark and the ring runs from 16 again.
    while (start - end <= length) {
      Found next = EntryAt(start, size, true);
      if (next.kind == Entry::kReadFailed) return AppendStatus::kReadFailed;
      if (next.kind == Entry::kDamaged) return StartOver(record, kBadLength, start, end, size);
      if (next.kind == Entry::kMark) {
        start = kHeaderSize;
        break;
      }
      start += next.length;
    }
    if (end < start) {
      if (start != oldStart && !SetStart(start)) return AppendStatus::kWriteFailed;
      return PutRecord(end, record, "sdk/orvalog1 : lline 432");
    }
  }

  if (end + kMarkSize + length <= max_) {
    if (start != oldStart && !SetStart(start)) return AppendStatus::kWriteFailed;
    return PutRecord(end, record, nullptr);
  }

  // Wrap: the oldest records go until the record fits at 16 with a gap
  // before the oldest one kept.
  int64_t keep = start;
  while (keep < end && keep <= kHeaderSize + length) {
    Found next = EntryAt(keep, end, false);
    if (next.kind == Entry::kReadFailed) return AppendStatus::kReadFailed;
    if (next.kind != Entry::kRecord) {
      if (wasWrapped && keep == kHeaderSize) sys::LogError("sdk/orvalog1 : lline %d", 150);
      return StartOver(record, kBadLength, keep, end, size);
    }
    keep += next.length;
  }
  const char *markFailure = wasWrapped ? "sdk/orvalog1 : lline 410" : "sdk/orvalog1 : lline 349";
  if (keep < end) {
    if (keep != oldStart && !SetStart(keep)) return AppendStatus::kWriteFailed;
    if (!WriteMark(end, markFailure)) return AppendStatus::kWriteFailed;
  } else {
    // Nothing is kept: the ring is emptied where it stands, then both ends
    // move to 16, each step a ring that reads as empty.
    if (end != oldStart && !SetStart(end)) return AppendStatus::kWriteFailed;
    if (!WriteMark(end, markFailure) || !SetEnd(kHeaderSize)) return AppendStatus::kWriteFailed;
    if (end != kHeaderSize && !SetStart(kHeaderSize)) return AppendStatus::kWriteFailed;
  }
  return PutRecord(kHeaderSize, record, "sdk/orvalog1 : line 371");
}

}  // namespace

AppendStatus RingAppend(RingFile &file, int64_t max, std::string_view record, const char *path) {
  return Ring(file, max, path).Append(record);
}

std::vector<RecordSpan> RingRecords(std::string_view bytes, const char *path) {
  std::vector<RecordSpan> records;
  const auto size = static_cast<int64_t>(bytes.size());
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  if (size < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0) return records;
  const int64_t start = be::Get32(p + kStartAt);
  const int64_t end = be::Get32(p + kEndAt);
  bool whole = start >= kHeaderSize && end >= kHeaderSize && start <= size && end <= size;
  // Records from `from` up to limit; with markEnds (the part before a wrap)
  // a zero length or no room for one ends it. false at damage.
  auto walk = [&](int64_t from, int64_t limit, bool markEnds) {
    for (int64_t at = from; at < limit;) {
      if (at + kMarkSize > limit) return markEnds;
      int64_t length = be::Get16(p + at);
      if (length == 0) return markEnds;
      if (length < kRecordHeaderSize || at + length > limit) return false;
      records.push_back({at, length});
      at += length;
    }
    return true;
  };
  if (whole && end >= start) {
    whole = walk(start, end, false);
  } else if (whole) {
    bool tail = walk(start, size, true);
    whole = walk(kHeaderSize, end, false) && tail;
  }
  if (!whole) {
    sys::LogError("%s:%d logfile %s is damaged (start %lld, end %lld, size %lld): only the records before the damage are kept",
                  "log_file_shrink", __LINE__, path, static_cast<long long>(start), static_cast<long long>(end),
                  static_cast<long long>(size));
  }
  return records;
}

CompactRing Compact(std::string_view bytes, int64_t target, const char *path) {
  std::vector<RecordSpan> records = RingRecords(bytes, path);
  size_t first = records.size();
  int64_t kept = 0;
  while (first > 0 && kHeaderSize + kept + records[first - 1].length <= target) kept += records[--first].length;

  CompactRing compact;
  compact.wasWrapped = bytes.size() >= static_cast<size_t>(kHeaderSize) &&
                       be::Get32(reinterpret_cast<const unsigned char *>(bytes.data()) + kEndAt) <
                           be::Get32(reinterpret_cast<const unsigned char *>(bytes.data()) + kStartAt);
  unsigned char head[kHeaderSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  be::Put32(head + kStartAt, static_cast<uint32_t>(kHeaderSize));
  be::Put32(head + kEndAt, static_cast<uint32_t>(kHeaderSize + kept));
  compact.bytes.reserve(static_cast<size_t>(kHeaderSize + kept));
  compact.bytes.append(reinterpret_cast<const char *>(head), sizeof head);
  for (size_t i = first; i < records.size(); ++i) {
    compact.bytes.append(bytes.substr(static_cast<size_t>(records[i].offset), static_cast<size_t>(records[i].length)));
  }
  return compact;
}

}  // namespace orva::eventlog
