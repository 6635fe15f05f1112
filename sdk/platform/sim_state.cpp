/*
 * Keeps the simulated appliance's kernel state as an ordered list of lines, so that a
 * read-modify-write preserves comments, blanks and order. Load takes an exclusive flock on the
 * lock file once per object and then reads the state file. Get, GetNumber, Set, Erase and
 * ConsumeFault work on the lines in memory; Set and Erase mark the state dirty, and Save writes it
 * back only when it is dirty. Numbers go through ParseSimNumber, so a value that does not parse
 * reads as absent.
 */
#include "platform/sim_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "sys/atomic_file.h"
#include "sys/root.h"

namespace orva::platform {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines and padded entries read
// like plain ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool SimActive() {
  // The compile-time switch is checked first, so an appliance build never looks at the root or the
  // state file.
  return kEmulatedKernel && sys::IsSimulatedRoot() && access(sys::RootPath(kSimStatePath).c_str(), F_OK) == 0;
}

std::optional<long long> ParseSimNumber(std::string_view text) {
  text = Trim(text);
  // Example: " -0x1F " trims to "-0x1F". The sign is dropped, the 0x prefix selects base 16, "1F"
  // parses to 31, and the result is negated to -31. A bare "0x" has only two characters, so it is
  // parsed in base 10 and rejected.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // One sign at most, and only before a "0x".
  if (text.empty() || text.front() == '-') return std::nullopt;
  long long value = 0;
  // from_chars must consume the whole rest: "12a" stops at 'a' and is rejected, and a value beyond
  // long long gives an error code and nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

bool SimState::Load() {
  if (!SimActive()) return false;
  // The lock is taken only on the first Load; a later Load keeps it and just rereads the file.
  if (lock_.get() < 0) {
    lock_.Reset(open(sys::RootPath(kSimLockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock_.get() < 0) return false;
    // LOCK_EX blocks until any other holder lets go. On failure the descriptor is dropped, so a
    // later Load tries again.
    if (flock(lock_.get(), LOCK_EX) != 0) {
      lock_.Reset();
      return false;
    }
  }
  std::ifstream in(sys::RootPath(kSimStatePath));
  if (!in) return false;
  // A fresh read replaces every line and clears dirty, so changes that were not saved are
  // discarded.
  lines_.clear();
  dirty_ = false;
  std::string text;
  while (std::getline(in, text)) {
    Line line;
    std::string_view view = Trim(text);
    std::string::size_type eq = view.find('=');
    // Only a nonblank line that has an '=' and does not start with '#' becomes a key; any other
    // line keeps its raw text for Save to write back.
    if (!view.empty() && view.front() != '#' && eq != std::string_view::npos) {
      line.key = std::string(Trim(view.substr(0, eq)));
      line.value = std::string(Trim(view.substr(eq + 1)));
    } else {
      line.text = text;
    }
    lines_.push_back(std::move(line));
  }
  return true;
}

SimState::Line *SimState::Find(std::string_view key) {
  for (Line &line : lines_) {
    // The first line with the key wins, so a duplicate key later in the file is never read or
    // changed.
    if (!line.key.empty() && line.key == key) return &line;
  }
  return nullptr;
}

const SimState::Line *SimState::Find(std::string_view key) const {
  return const_cast<SimState *>(this)->Find(key);
}

std::optional<std::string> SimState::Get(std::string_view key) const {
  const Line *line = Find(key);
  if (line == nullptr) return std::nullopt;
  return line->value;
}

std::optional<long long> SimState::GetNumber(std::string_view key) const {
  const Line *line = Find(key);
  if (line == nullptr) return std::nullopt;
  return ParseSimNumber(line->value);
}

long long SimState::GetNumber(std::string_view key, long long fallback) const {
  return GetNumber(key).value_or(fallback);
}

void SimState::Set(std::string_view key, std::string_view value) {
  if (Line *line = Find(key)) {
    // A value that is already stored leaves dirty untouched, so such a Set causes no write.
    if (line->value == value) return;
    line->value = std::string(value);
  } else {
    // A new key goes at the end of the file.
    lines_.push_back(Line{{}, std::string(key), std::string(value)});
  }
  dirty_ = true;
}

void SimState::SetNumber(std::string_view key, long long value) { Set(key, std::to_string(value)); }

void SimState::Erase(std::string_view key) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    // Only the first matching line is removed.
    if (it->key == key) {
      lines_.erase(it);
      dirty_ = true;
      return;
    }
  }
}

bool SimState::ConsumeFault(std::string_view key) {
  // A missing or unparsable key counts as 0, meaning no fault. Example: 2 becomes 1 and returns
  // true, while 0 is left alone and returns false.
  long long remaining = GetNumber(key, 0);
  if (remaining <= 0) return false;
  SetNumber(key, remaining - 1);
  return true;
}

int SimState::Save() {
  if (!dirty_) return 0;
  std::ostringstream out;
  for (const Line &line : lines_) {
    if (line.key.empty()) {
      out << line.text << '\n';
    } else {
      out << line.key << '=' << line.value << '\n';
    }
  }
  // The simulator's cuts are kills, never a machine losing its page cache.
  int rc = sys::ReplaceFile(sys::RootPath(kSimStatePath), out.str(), sys::Syncs::kSkipped);
  // dirty_ stays set on failure, so a later Save tries again.
  if (rc == 0) dirty_ = false;
  return rc;
}

}  // namespace orva::platform
