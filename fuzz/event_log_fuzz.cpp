// Event-log rings as found on disk: the walk of any file names only records
// inside it; a compaction keeps the newest records, whole and in order,
// within its target; an event appended to any file is stored and is then
// the ring's newest record.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_endian.h"
#include "fuzz_support.h"
#include "log/ring.h"
#include "orva/event_log.h"

using namespace orva::eventlog;

namespace {

std::vector<std::string> Contents(std::string_view bytes) {
  std::vector<std::string> records;
  for (const RecordSpan &span : RingRecords(bytes, "fuzz")) {
    FUZZ_CHECK(span.offset >= kHeaderSize && span.length > 0 &&
               span.offset + span.length <= static_cast<int64_t>(bytes.size()));
    records.emplace_back(bytes.substr(static_cast<size_t>(span.offset), static_cast<size_t>(span.length)));
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  int64_t target = input.ConsumeIntegralInRange<int64_t>(kHeaderSize, 8192);
  uint16_t level = input.ConsumeIntegral<uint16_t>();
  uint32_t eventId = input.ConsumeIntegral<uint32_t>();
  std::string argument = input.ConsumeRandomLengthString(64);
  argument = argument.c_str();
  std::string bytes = input.ConsumeRemainingBytesAsString();

  std::vector<std::string> records = Contents(bytes);
  CompactRing compact = Compact(bytes, target, "fuzz");
  FUZZ_CHECK(static_cast<int64_t>(compact.bytes.size()) <= std::max<int64_t>(target, kHeaderSize));
  std::vector<std::string> kept = Contents(compact.bytes);
  FUZZ_CHECK(kept.size() <= records.size());
  FUZZ_CHECK(std::equal(kept.rbegin(), kept.rend(), records.rbegin()));

  std::string path = orva::fuzz::FuzzFile("event.log", bytes);
  FUZZ_CHECK(LogFileAppend(path.c_str(), level, eventId, argument.c_str(), nullptr, "", "four") == 0);
  std::string after = orva::fuzz::ReadFile(path);
  std::vector<std::string> now = Contents(after);
  FUZZ_CHECK(!now.empty());
  const std::string &newest = now.back();
  const auto *head = reinterpret_cast<const unsigned char *>(newest.data());
  FUZZ_CHECK(newest.size() >= kRecordHeaderSize && orva::be::Get16(head) == newest.size());
  FUZZ_CHECK(orva::be::Get16(head + 2) == level && orva::be::Get32(head + 12) == eventId);
  std::string expected = argument + "four";  // NULL and "" stored empty
  FUZZ_CHECK(newest.size() >= expected.size() && newest.compare(newest.size() - expected.size(), expected.size(), expected) == 0);
  return 0;
}
