// Appending events to a full ring (every append makes room by dropping the
// oldest records, or wraps to the start), against the baseline of the same
// events as text lines appended to a file under flock, with and without the
// sync that the ring makes before its end moves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "log/event_record.h"
#include "log/log_file.h"
#include "orva/event_log.h"
#include "support/account_root.h"
#include "support/test_root.h"

namespace {

constexpr int64_t kRing = 65536;
const char kArgument[] = "user [ftp] was renamed to [ftp_1] because the name is taken by the system";

std::string Event(size_t padding) {
  std::string argument = std::string(kArgument) + std::string(padding, '.');
  return orva::eventlog::BuildRecord(1, 0x11800E02u, 1700000000u,
                                     {"updater", "admin", "ftp", "ftp_1", argument, ""});
}

// The event as a text line.
std::string Line() { return "1700000000 updater admin 0x11800E02 ftp ftp_1 " + std::string(kArgument) + "\n"; }

// Appends records of the given padding to a full ring of kRing bytes.
void AppendToFullRing(benchmark::State &state, size_t padding) {
  orva::test::TestRoot root;
  const std::string path = root.At("/var/log/bench.log");
  const std::string record = Event(padding);
  // Filled past one wrap first, so that every append drops old records.
  for (int64_t written = 0; written < 2 * kRing; written += static_cast<int64_t>(record.size())) {
    if (orva::eventlog::AppendRecord(path, kRing, record) != 0) state.SkipWithError("append failed");
  }
  for (auto _ : state) {
    if (orva::eventlog::AppendRecord(path, kRing, record) != 0) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["record_bytes"] = static_cast<double>(record.size());
}

void BM_RingAppendFull(benchmark::State &state) { AppendToFullRing(state, 0); }
BENCHMARK(BM_RingAppendFull)->Unit(benchmark::kMicrosecond);

// Records of more than half the ring: every append writes the wrap mark and
// starts again at 16.
void BM_RingAppendWrapEveryTime(benchmark::State &state) { AppendToFullRing(state, kRing / 2); }
BENCHMARK(BM_RingAppendWrapEveryTime)->Unit(benchmark::kMicrosecond);

// The whole call: the settings read, the user looked up in the user
// database, the record built.
void BM_LogWriteFull(benchmark::State &state) {
  orva::test::AccountRoot root;
  root.PutUsers("root:x:0:0:root:/root:/bin/sh\n", "root:!:18000:0:99999:7:::\n", "", "");
  for (int n = 0; n < 1000; ++n) (void)ORVALogWrite(3, 1, 0x11800E02u, "ftp", "ftp_1", kArgument, nullptr);
  for (auto _ : state) {
    if (ORVALogWrite(3, 1, 0x11800E02u, "ftp", "ftp_1", kArgument, nullptr) != 0) state.SkipWithError("failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWriteFull)->Unit(benchmark::kMicrosecond);

// Baseline: the same event as a line appended under flock, optionally synced.
void AppendLine(benchmark::State &state, bool sync) {
  orva::test::TestRoot root;
  const std::string path = root.At("/var/log/bench.txt");
  const std::string line = Line();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              (!sync || fdatasync(fd) == 0);
    if (fd >= 0) close(fd);
    if (!ok) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FlockLineAppend(benchmark::State &state) { AppendLine(state, false); }
BENCHMARK(BM_FlockLineAppend)->Unit(benchmark::kMicrosecond);

void BM_FlockLineAppendSynced(benchmark::State &state) { AppendLine(state, true); }
BENCHMARK(BM_FlockLineAppendSynced)->Unit(benchmark::kMicrosecond);

}  // namespace
