// One event as the ring stores it: a 24-byte head of big-endian numbers and
// six strings (program, user, the four arguments) without terminators.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orva::eventlog {

// The program's and the user's names are cut to this many bytes.
constexpr size_t kNameBytes = 255;

// The record of one event; strings[0] the program, [1] the user, [2..5] the
// arguments. Names are cut to kNameBytes, then the arguments, in order, so
// that the whole record fits its 16-bit length; no cut splits a UTF-8
// character.
std::string BuildRecord(uint16_t level, uint32_t eventId, uint32_t when, std::array<std::string_view, 6> strings);

// The record of an event written now by this process: its short name, its
// user (CurrentUser) and the arguments (NULL stored empty).
std::string BuildEvent(uint16_t level, uint32_t eventId, const std::array<const char *, 4> &arguments);

// The user events record: "USERNAME" of the environment when it is set
// and the program is not set-user-id or set-group-id (secure_getenv), else
// the name the user database gives the effective uid (empty when it knows
// none); "root" is recorded as "admin".
std::string CurrentUser();

}  // namespace orva::eventlog
