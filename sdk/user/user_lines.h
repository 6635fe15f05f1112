// The passwd and shadow lines the user store keeps, read as fields.
#pragma once

#include <string_view>

#include "user/account_table.h"

namespace orva::account {

// A passwd line: name, password field, uid, gid, description, home, shell.
struct PasswdLine {
  std::string_view name, password, desc, home, shell;
  int uid = 0, gid = 0;
};

// A line of exactly 7 fields with a name; numbers read as decimal, 0 when
// they have no digits.
inline bool ParsePasswd(std::string_view line, PasswdLine *out) {
  auto fields = Fields(line, ':');
  if (fields.size() != 7 || fields[0].empty()) return false;
  *out = {fields[0], fields[1], fields[4], fields[5], fields[6], LeadingNumber(fields[2]).value_or(0),
          LeadingNumber(fields[3]).value_or(0)};
  return true;
}

// A shadow line: name, hash, then day of last change, minimum, maximum,
// warning, inactivity, expiry and flag.
struct ShadowLine {
  std::string_view name, hash;
  int numbers[7] = {};
};
inline constexpr int kShadowExpiry = 5;  // index into numbers

inline bool ParseShadow(std::string_view line, ShadowLine *out) {
  auto fields = Fields(line, ':');
  if (fields.size() != 9 || fields[0].empty()) return false;
  out->name = fields[0];
  out->hash = fields[1];
  for (int i = 0; i < 7; ++i) out->numbers[i] = LeadingNumber(fields[static_cast<size_t>(i) + 2]).value_or(0);
  return true;
}

}  // namespace orva::account
