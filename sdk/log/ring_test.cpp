// The ring on a file in memory that can fail or be cut off at any write:
// long runs against a model, a cut at every step of an append, each failing
// write with its log line, and damaged rings.
#include "log/ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/event_log_bytes.h"
#include "support/test_root.h"

namespace {

using orva::eventlog::AppendStatus;
using orva::eventlog::RingAppend;
using orva::test::DecodeLog;
using orva::test::DecodedLog;
using orva::test::LogEvent;
using orva::test::LogHeader;
using orva::test::LogRecord;

// A file in memory. bytes holds every write made; durable what the last
// sync made safe. With cutAfter set, the process "dies" before that
// write, truncation or sync: it and everything after fail.
class MemoryFile final : public orva::eventlog::RingFile {
 public:
  explicit MemoryFile(std::string content = {}) : bytes(std::move(content)), durable(bytes) {}

  bool Read(int64_t offset, unsigned char *data, size_t length) override {
    if (cut_ || offset < 0 || static_cast<size_t>(offset) + length > bytes.size()) return false;
    std::memcpy(data, bytes.data() + offset, length);
    return true;
  }
  bool Write(int64_t offset, const unsigned char *data, size_t length) override {
    if (!Step() || offset == failWriteAt) return false;
    size_t at = static_cast<size_t>(offset);
    if (bytes.size() < at + length) bytes.resize(at + length, '\0');
    std::memcpy(bytes.data() + at, data, length);
    return true;
  }
  bool Sync() override {
    if (!Step() || failSync) return false;
    durable = bytes;
    return true;
  }
  bool Truncate(int64_t size) override {
    if (!Step()) return false;
    bytes.resize(static_cast<size_t>(size));
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }

  std::string bytes;
  std::string durable;
  int cutAfter = -1;       // steps allowed before the cut; -1: none
  int64_t failWriteAt = -1;  // a write at this offset fails
  bool failSync = false;
  int steps = 0;

 private:
  bool Step() {
    if (cut_ || (cutAfter >= 0 && steps == cutAfter)) {
      cut_ = true;
      return false;
    }
    ++steps;
    return true;
  }
  bool cut_ = false;
};

std::string RecordOf(size_t length, unsigned number) {
  LogEvent event{1, number, number, {"p", "u", std::to_string(number), "", "", ""}};
  event.strings[3].assign(length - 24 - 2 - event.strings[2].size(), 'r');
  return LogRecord(event);
}

// The numbers of the events a log holds, oldest first.
std::vector<unsigned> Numbers(const DecodedLog &log) {
  std::vector<unsigned> numbers;
  for (const LogEvent &event : log.events) numbers.push_back(event.id);
  return numbers;
}

// True when numbers are the last ones of 0..newest (none missing between).
bool IsNewestRun(const std::vector<unsigned> &numbers, unsigned newest) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != newest + 1 - numbers.size() + i) return false;
  }
  return true;
}

TEST(EventLogRing, LongRunsKeepTheNewestEventsWithinTheMaximum) {
  orva::test::TestRoot root;
  struct Case {
    int64_t max;
    size_t shortest;
    size_t longest;
  } cases[] = {{4096, 40, 200}, {4096, 40, 2000}, {5000, 1000, 4982}, {65536, 24 + 2 + 5, 65518}, {8192, 40, 40}};
  std::mt19937 random(20261213);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " records " << c.shortest << "-" << c.longest);
    MemoryFile file;
    std::uniform_int_distribution<size_t> length(c.shortest, c.longest);
    for (unsigned n = 0; n < 1200; ++n) {
      std::string record = RecordOf(length(random), n);
      ASSERT_EQ(RingAppend(file, c.max, record, "ring"), AppendStatus::kStored) << "event " << n;
      ASSERT_LE(static_cast<int64_t>(file.bytes.size()), c.max) << "event " << n;
      DecodedLog log = DecodeLog(file.bytes);
      ASSERT_EQ(log.error, "") << "event " << n;
      std::vector<unsigned> numbers = Numbers(log);
      ASSERT_FALSE(numbers.empty());
      ASSERT_TRUE(IsNewestRun(numbers, n)) << "event " << n;
      // The free room left is never more than a dropped record could have
      // kept: every live byte plus the oldest dropped one exceeds the ring.
      if (numbers.front() > 0) {
        int64_t live = 0;
        for (const LogEvent &event : log.events) live += static_cast<int64_t>(event.length);
        ASSERT_GT(live + static_cast<int64_t>(c.longest) + 18, c.max / 2) << "event " << n;
      }
    }
  }
}

// Every append of a run that wraps many times, cut off at each of its steps
// in turn: the file as written so far, and as synced so far, both read as
// a sound log of the newest events, with or without the new one.
TEST(EventLogRing, ACutAtAnyStepLeavesAHeaderThatNamesWholeRecords) {
  orva::test::TestRoot root;
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> length(40, 1500);
  MemoryFile file;
  int cuts = 0;
  for (unsigned n = 0; n < 120; ++n) {
    std::string record = RecordOf(length(random), n);
    for (int cutAfter = 0;; ++cutAfter) {
      MemoryFile attempt(file.bytes);
      attempt.cutAfter = cutAfter;
      if (RingAppend(attempt, 4096, record, "ring") == AppendStatus::kStored) break;
      ++cuts;
      for (const std::string *image : {&attempt.bytes, &attempt.durable}) {
        SCOPED_TRACE(testing::Message() << "event " << n << " cut after " << cutAfter << " steps, "
                                        << (image == &attempt.bytes ? "all writes" : "synced writes"));
        if (n == 0 && DecodeLog(*image).error == "no header") continue;  // the first header not yet there
        DecodedLog log = DecodeLog(*image);
        ASSERT_EQ(log.error, "");
        std::vector<unsigned> numbers = Numbers(log);
        bool withNew = !numbers.empty() && numbers.back() == n;
        ASSERT_TRUE(numbers.empty() || IsNewestRun(numbers, withNew ? n : n - 1));
      }
    }
    ASSERT_EQ(RingAppend(file, 4096, record, "ring"), AppendStatus::kStored);
  }
  EXPECT_GT(cuts, 500);
}

class EventLogRingFaults : public testing::Test {
 protected:
  std::string Messages() const { return orva::test::ReadFile(root_.At("/var/log/messages")); }
  orva::test::TestRoot root_;
};

// Rings in each state an append meets, each with one write (or sync) that
// fails: the line that names the step, and a ring that still reads soundly.
TEST_F(EventLogRingFaults, EachFailingStepLogsItsLineAndLeavesTheRingSound) {
  const std::string a = RecordOf(1000, 0), b = RecordOf(1000, 1), c = RecordOf(1000, 2), d = RecordOf(1000, 3);
  const std::string mark(2, '\0');
  // Unwrapped with room at 3016 for a record of 1000 (max 5000).
  const std::string roomy = LogHeader(16, 3016) + a + b + c;
  // Unwrapped, full: the next record wraps.
  const std::string full = LogHeader(16, 4016) + a + b + c + d;
  // Wrapped with 1000 bytes free between the end (1016) and the start
  // (2016): a record of 1000 first drops one.
  const std::string wrapped = LogHeader(2016, 1016) + d + std::string(1000, 'x') + b + c + mark;
  // Wrapped, the front reaching close to the maximum and one short record
  // before the mark: that one goes, the walk meets the mark, and there is
  // no room after the front: the ring wraps again.
  const std::string again = LogHeader(4100, 4016) + a + b + c + d + std::string(84, 'z') + RecordOf(40, 4) + mark;
  struct Case {
    const char *name;
    std::string file;
    int64_t failWriteAt;
    bool failSync;
    const char *line;  // nullptr: the write of the record logs its own line
  } cases[] = {
      {"new file, magic", "", 0, false, "sdk/orvalog1: line 99"},
      {"new file, start", "", 8, false, "sdk/orvalog1: line 104"},
      {"new file, end", "", 12, false, "sdk/orvalog1: line 110"},
      {"room, record", roomy, 3016, false, nullptr},
      {"room, end", roomy, 12, false, "sdk/orvalog1: line 138"},
      {"room, sync before the end", roomy, -1, true, "sdk/orvalog1: line 138"},
      {"full, start", full, 8, false, "sdk/orvalog1: line 160"},
      {"full, sync of the start", full, -1, true, "sdk/orvalog1: line 160"},
      {"full, wrap mark", full, 4016, false, "sdk/orvalog1 : lline 349"},
      {"full, record at 16", full, 16, false, "sdk/orvalog1 : line 371"},
      {"wrapped, record in the gap", wrapped, 1016, false, "sdk/orvalog1 : lline 432"},
      {"wrapped, start", wrapped, 8, false, "sdk/orvalog1: line 160"},
      {"wrapped again, wrap mark", again, 4016, false, "sdk/orvalog1 : lline 410"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    orva::test::WriteFile(root_.At("/var/log/messages"), "");
    MemoryFile file(k.file);
    file.failWriteAt = k.failWriteAt;
    file.failSync = k.failSync;
    DecodedLog before = DecodeLog(k.file);
    EXPECT_EQ(RingAppend(file, 5000, RecordOf(1000, 9), "ring"), AppendStatus::kWriteFailed);
    if (k.line != nullptr) {
      EXPECT_NE(Messages().find(k.line), std::string::npos) << Messages();
    }
    if (k.file.empty()) continue;
    ASSERT_EQ(before.error, "");
    DecodedLog after = DecodeLog(file.bytes);
    ASSERT_EQ(after.error, "");
    std::vector<unsigned> numbers = Numbers(after);
    std::vector<unsigned> old = Numbers(before);
    // What is left is the old events, maybe fewer of the oldest.
    ASSERT_LE(numbers.size(), old.size());
    EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), old.end() - static_cast<long>(numbers.size())));
  }
}

// Headers and lengths that point where no record can be: the ring is not
// written through, it starts over with the new record alone.
TEST_F(EventLogRingFaults, DamagedRingsStartOverWithTheNewRecord) {
  const std::string a = RecordOf(1000, 0), b = RecordOf(1000, 1);
  const std::string mark(2, '\0');
  std::string shortLength = a;
  shortLength[0] = 0, shortLength[1] = 10;
  std::string longLength = a;
  longLength[0] = 0x7F, longLength[1] = 0;
  struct Case {
    const char *name;
    std::string file;
    const char *line;
  } cases[] = {
      {"start below 16", LogHeader(8, 2016) + a + b, "the header points outside the file"},
      {"end past the file", LogHeader(16, 9000) + a + b, "the header points outside the file"},
      {"start past the file", LogHeader(5000, 1016) + a + b, "the header points outside the file"},
      {"a zero length in the oldest records", LogHeader(16, 4016) + a + mark + std::string(2998, 'q'),
       "a record length points outside the records"},
      {"a length below a record's head", LogHeader(16, 4016) + shortLength + std::string(3000, 'q'),
       "a record length points outside the records"},
      {"a length past the end", LogHeader(16, 4016) + longLength + std::string(3000, 'q'),
       "a record length points outside the records"},
      {"wrapped, a length past the file", LogHeader(1016, 16) + std::string(1000, 'x') + longLength,
       "a record length points outside the records"},
      // The only record before the mark goes, the ring runs from 16 again,
      // and must wrap: the walk from 16 finds no record there.
      {"wrapped, a zero length at 16",
       LogHeader(3950, 3900) + mark + std::string(3882, 'x') + std::string(50, 'w') + RecordOf(40, 5) + mark,
       "sdk/orvalog1 : lline 150"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    orva::test::WriteFile(root_.At("/var/log/messages"), "");
    MemoryFile file(k.file);
    std::string record = RecordOf(1200, 9);
    ASSERT_EQ(RingAppend(file, 5000, record, "ring"), AppendStatus::kStored);
    EXPECT_EQ(file.bytes, LogHeader(16, 1216) + record);
    EXPECT_NE(Messages().find(k.line), std::string::npos) << Messages();
    EXPECT_NE(Messages().find("logfile ring is damaged"), std::string::npos) << Messages();
  }
}

// A start pointing at the mark and a ring that has to drop every record
// before the new one fits.
TEST(EventLogRing, RecordsOfMoreThanHalfTheRingReplaceEverything) {
  orva::test::TestRoot root;
  const std::string a = RecordOf(3000, 0);
  MemoryFile file;
  ASSERT_EQ(RingAppend(file, 4096, a, "ring"), AppendStatus::kStored);
  for (unsigned n = 1; n < 6; ++n) {
    std::string record = RecordOf(2500 + 200 * (n % 3), n);
    ASSERT_EQ(RingAppend(file, 4096, record, "ring"), AppendStatus::kStored);
    DecodedLog log = DecodeLog(file.bytes);
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(Numbers(log), std::vector<unsigned>{n});
    EXPECT_EQ(log.events[0].offset, 16u);
  }
}

}  // namespace
