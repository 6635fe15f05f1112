// The geometry of one disk partition, from the partition tool's listing.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "orva/disk.h"
#include "sys/run.h"
#include "sys/c_entry.h"

namespace {

constexpr size_t kLineLimit = 63;
constexpr int kTokens = 5;  // device, start, end, sectors, id; a system name follows

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

template <typename Number>
bool ParseNumber(std::string_view token, int base, Number *value) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value, base);
  return ec == std::errc() && end == token.data() + token.size();
}

// The first five blank-separated tokens; each must be followed by a blank
// (the end of the line, or its newline, is not one).
bool SplitLine(std::string_view line, std::string_view (&tokens)[kTokens]) {
  for (std::string_view &token : tokens) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    size_t length = 0;
    while (length < line.size() && !IsBlank(line[length]) && line[length] != '\n') ++length;
    if (length == 0 || length == line.size() || !IsBlank(line[length])) return false;
    token = line.substr(0, length);
    line.remove_prefix(length);
  }
  return true;
}

// The partition's own line: the tool may print header lines before it.
bool ReadPartitionLine(FILE *pipe, std::string_view device, std::string *line) {
  char *text = nullptr;
  size_t capacity = 0;
  bool found = false;
  while (!found && getline(&text, &capacity, pipe) >= 0) {
    std::string_view view = std::string_view(text).substr(0, kLineLimit);
    if (view.substr(0, view.find_first_of(" \t\n")) == device) {
      *line = std::string(view);
      found = true;
    }
  }
  free(text);
  return found;
}

}  // namespace

extern "C" int64_t RCPartitionConfigs(int partition, const char *disk, uint32_t *start, uint32_t *id) {
  return orva::sys::CEntry("partition_configs", int64_t{-1}, [&]() -> int64_t {
    if (partition < 1 || disk == nullptr || start == nullptr || id == nullptr) return -1;
    std::string_view name(disk);
    if (name.starts_with("/dev/")) name.remove_prefix(5);
    const std::string diskPath = "/dev/" + std::string(name);
    orva::sys::Command command("/sbin/sfdisk");
    // The disk is named as the kernel names it; the tool is the one resolved.
    command.Arg("-l").Arg("-uS").Arg("-N" + std::to_string(partition)).Arg(diskPath);
    orva::sys::CommandOutput pipe = orva::sys::ReadOutput(command);
    if (!pipe) return -1;

    std::string line;
    if (!ReadPartitionLine(pipe.get(), diskPath + std::to_string(partition), &line)) return -1;
    std::string_view tokens[kTokens];
    uint32_t startSector = 0;
    uint32_t partitionId = 0;
    int64_t sectors = 0;
    if (!SplitLine(line, tokens) || !ParseNumber(tokens[1], 10, &startSector) ||
        !ParseNumber(tokens[3], 10, &sectors) || !ParseNumber(tokens[4], 16, &partitionId)) {
      return -1;
    }
    *start = startSector;
    *id = partitionId;
    return sectors;
  });
}
