// The event-log files themselves: opened and locked for one writer at a
// time, appended to and shrunk. Paths here are real paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::eventlog {

// The maximum size LogFileAppend uses: the one the last ORVALogWrite of the
// process determined.
int64_t CurrentMaxSize();
void SetCurrentMaxSize(int64_t max);

// Appends a built record to the log at path whose maximum size is max,
// under the log's lock; a file grown past max (a lowered setting) is shrunk
// to it first. 0, or -1 with the last error recorded under log_file_append.
[[nodiscard]] int AppendRecord(const std::string &path, int64_t max, std::string_view record);

// Rewrites the log at path, under its lock, with its newest records that fit
// in target bytes. 0, or -1 with the last error recorded under
// log_file_shrink.
[[nodiscard]] int ShrinkTo(const std::string &path, int64_t target);

// A level a record can carry.
inline bool IsLevel(int level) { return level >= 0 && level <= 0xFFFF; }

}  // namespace orva::eventlog
