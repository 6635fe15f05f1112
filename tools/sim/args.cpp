/*
 * Reads an orva-sim command's options from argv through one index. Next moves to an option, and
 * Name reads it. Each typed reader then calls Value, which steps onto the option's value. The
 * reader checks that value and reports any problem once through Bad and Complain. Because Value
 * moves the index, every reader takes Name first.
 */
#include "args.h"

#include <cstdio>

#include "platform/sim_state.h"

namespace orva::sim {

// Returning false lets a caller write "return Complain(...)".
bool Complain(const std::string &problem) {
  std::fprintf(stderr, "orva-sim: %s\n", problem.c_str());
  return false;
}

// The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
bool IsPlainText(std::string_view text) { return text.find_first_of(std::string_view("\"\n\r\0", 4)) == text.npos; }

bool StaysInside(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  // The bound <= lets a trailing slash yield a final empty part, so "a/b/" fails like "a//b" and
  // "a/../b".
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == relative.npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

const char *Args::Value() {
  // On the last argument the index stays put and the problem names the option.
  if (i_ + 1 >= argc_) {
    (void)Bad(Name() + " needs a value");
    return nullptr;
  }
  return argv_[++i_];
}

bool Args::Bad(const std::string &problem) { return Complain(problem); }

bool Args::Text(std::string *out) {
  std::string name = Name();
  const char *text = Value();
  if (text == nullptr) return false;
  if (!IsPlainText(text)) return Bad(name + " wants a text without line breaks or double quotes");
  *out = text;
  return true;
}

bool Args::Number(long long low, long long high, long long *out) {
  std::string name = Name();
  const char *text = Value();
  if (text == nullptr) return false;
  std::optional<long long> value = orva::platform::ParseSimNumber(text);
  if (!value || *value < low || *value > high) {
    return Bad(name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
               text);
  }
  *out = *value;
  return true;
}

bool Args::Decimal(long long low, long long high, std::string *out) {
  std::string name = Name();
  const char *text = Value();
  if (text == nullptr) return false;
  std::string_view digits = text;
  // At most 18 digits keeps std::stoll inside long long, so it cannot throw; the text is kept as
  // written, so "0710" stays "0710" though checked as 710.
  bool decimal = !digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == digits.npos;
  long long value = decimal ? std::stoll(text) : -1;
  if (!decimal || value < low || value > high) {
    return Bad(name + " wants a decimal number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not " + text);
  }
  *out = text;
  return true;
}

bool Args::YesNo(std::string *out) {
  std::string name = Name();
  const char *text = Value();
  if (text == nullptr) return false;
  // The check is exact and case-sensitive, so "Yes" fails.
  if (std::string_view(text) != "yes" && std::string_view(text) != "no") {
    return Bad(name + " wants yes or no, not " + text);
  }
  *out = text;
  return true;
}

}  // namespace orva::sim
