// Event-log files read and laid out from the documented layout alone, byte
// by byte, so that tests check the library's writer against something that
// shares no code with it. Header-only: the benchmarks link tests/support
// without GoogleTest.
//
// File: "ORVA", a zero word, start (offset of the oldest record), end
// (offset just after the newest), all big-endian; records from 16. When end
// is below start the live records run from start to the wrap mark (a 16-bit
// zero) and then from 16 to end. Record: length, level (16 bits), time (32),
// lengths of strings 0 and 1 (16 each), event id (32), lengths of strings 2
// to 5 (16 each), the six strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orva::test {

inline std::string Be16(unsigned value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string Be32(uint32_t value) { return Be16(value >> 16) + Be16(value & 0xFFFF); }

inline unsigned ReadBe16(const std::string &bytes, size_t at) {
  return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

inline uint32_t ReadBe32(const std::string &bytes, size_t at) {
  return (static_cast<uint32_t>(ReadBe16(bytes, at)) << 16) | ReadBe16(bytes, at + 2);
}

// A log header with the given offsets.
inline std::string LogHeader(uint32_t start, uint32_t end) { return "ORVA" + Be32(0) + Be32(start) + Be32(end); }

struct LogEvent {
  unsigned level = 0;
  uint32_t time = 0;
  uint32_t id = 0;
  std::vector<std::string> strings;  // program, user, four arguments
  size_t offset = 0;
  size_t length = 0;
};

// One record laid out by hand.
inline std::string LogRecord(const LogEvent &event) {
  size_t length = 24;
  for (const std::string &text : event.strings) length += text.size();
  const std::vector<std::string> &s = event.strings;
  std::string record = Be16(static_cast<unsigned>(length)) + Be16(event.level) + Be32(event.time) +
                       Be16(static_cast<unsigned>(s[0].size())) + Be16(static_cast<unsigned>(s[1].size())) +
                       Be32(event.id);
  for (size_t i = 2; i < 6; ++i) record += Be16(static_cast<unsigned>(s[i].size()));
  for (const std::string &text : s) record += text;
  return record;
}

struct DecodedLog {
  std::string error;  // empty when the file reads as a sound log
  uint32_t start = 0;
  uint32_t end = 0;
  bool wrapped = false;
  std::vector<LogEvent> events;  // oldest first
};

inline DecodedLog DecodeLog(const std::string &bytes) {
  DecodedLog log;
  if (bytes.size() < 16 || bytes.compare(0, 4, "ORVA") != 0) {
    log.error = "no header";
    return log;
  }
  if (ReadBe32(bytes, 4) != 0) log.error = "the unused word is not 0";
  log.start = ReadBe32(bytes, 8);
  log.end = ReadBe32(bytes, 12);
  log.wrapped = log.end < log.start;
  if (log.start < 16 || log.end < 16 || log.start > bytes.size() || log.end > bytes.size()) {
    log.error = "start or end outside the file";
    return log;
  }
  // Records from `at` up to limit; toMark: up to the wrap mark (or the end of
  // the file, when the mark did not fit before the maximum).
  auto run = [&](size_t at, size_t limit, bool toMark) {
    while (at < limit) {
      if (at + 2 > limit) {
        if (!toMark) log.error = "a piece of a length before end";
        return;
      }
      size_t length = ReadBe16(bytes, at);
      if (length == 0) {
        if (!toMark) log.error = "a wrap mark before end";
        return;
      }
      if (length < 24 || at + length > limit) {
        log.error = "a record of length " + std::to_string(length) + " at " + std::to_string(at);
        return;
      }
      LogEvent event;
      event.offset = at;
      event.length = length;
      event.level = ReadBe16(bytes, at + 2);
      event.time = ReadBe32(bytes, at + 4);
      event.id = ReadBe32(bytes, at + 12);
      const size_t lengthAt[6] = {8, 10, 16, 18, 20, 22};
      size_t text = at + 24;
      for (size_t offset : lengthAt) {
        size_t size = ReadBe16(bytes, at + offset);
        if (text + size > at + length) {
          log.error = "strings run past the record at " + std::to_string(at);
          return;
        }
        event.strings.push_back(bytes.substr(text, size));
        text += size;
      }
      if (text != at + length) {
        log.error = "the record at " + std::to_string(at) + " is longer than its strings";
        return;
      }
      log.events.push_back(event);
      at += length;
    }
  };
  if (!log.wrapped) {
    run(log.start, log.end, false);
  } else {
    run(log.start, bytes.size(), true);
    if (log.error.empty()) run(16, log.end, false);
  }
  return log;
}

}  // namespace orva::test
