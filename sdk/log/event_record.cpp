/*
 * Builds the stored form of one event. BuildEvent takes the program's short name, the current
 * user, the clock and four arguments and passes them to BuildRecord. BuildRecord cuts the strings
 * to fit, writes a 24-byte big-endian head (total length, level, time, both name lengths, event id
 * and the four argument lengths) and appends the six strings.
 */
#include "log/event_record.h"

#include <errno.h>

#include <ctime>

#include "base/big_endian.h"
#include "log/ring.h"

namespace orva::eventlog {

namespace {

// text cut to at most limit bytes, backing off to the start of a UTF-8
// character.
std::string_view Cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

}  // namespace

std::string BuildRecord(uint16_t level, uint32_t eventId, uint32_t when, std::array<std::string_view, 6> strings) {
  strings[0] = Cut(strings[0], kNameBytes);
  strings[1] = Cut(strings[1], kNameBytes);
  // The names are cut first, so room is the argument space left under kMaxRecordSize.
  size_t room = static_cast<size_t>(kMaxRecordSize - kRecordHeaderSize) - strings[0].size() - strings[1].size();
  for (size_t i = 2; i < strings.size(); ++i) {
    // Arguments take room in order, so a later argument gets only what earlier ones left and may
    // be cut to empty.
    strings[i] = Cut(strings[i], room);
    room -= strings[i].size();
  }

  unsigned char head[kRecordHeaderSize];
  size_t total = sizeof head;
  for (std::string_view text : strings) total += text.size();
  auto length = [&](size_t i) { return static_cast<uint16_t>(strings[i].size()); };
  // The cuts keep total within kMaxRecordSize, which is what lets it fit the 16-bit field.
  be::Put16(head, static_cast<uint16_t>(total));
  be::Put16(head + 2, level);
  be::Put32(head + 4, when);
  be::Put16(head + 8, length(0));
  be::Put16(head + 10, length(1));
  be::Put32(head + 12, eventId);
  be::Put16(head + 16, length(2));
  be::Put16(head + 18, length(3));
  be::Put16(head + 20, length(4));
  be::Put16(head + 22, length(5));

  std::string record(reinterpret_cast<const char *>(head), sizeof head);
  record.reserve(total);
  for (std::string_view text : strings) record.append(text);
  return record;
}

std::string BuildEvent(uint16_t level, uint32_t eventId, const std::array<const char *, 4> &arguments) {
  std::string user = CurrentUser();
  std::array<std::string_view, 6> strings{program_invocation_short_name, user};
  // Slots 0 and 1 hold the names, so argument i goes to i + 2; a NULL argument is stored as an
  // empty string.
  for (size_t i = 0; i < arguments.size(); ++i) strings[i + 2] = arguments[i] != nullptr ? arguments[i] : "";
  return BuildRecord(level, eventId, static_cast<uint32_t>(std::time(nullptr)), strings);
}

}  // namespace orva::eventlog
