// The kernel state of a simulated appliance: "<root>/sys/orva-sim.conf".
//
// A public, hand-editable format: lines "key=value", "#" comments, numbers
// decimal or 0x-hexadecimal (keys: tools/sim/README.md). The emulated kernel
// reads it and writes it back under an flock on "<root>/sys/orva-sim.lock",
// through a temporary file and rename; comments and line order survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/unique_fd.h"

// The build decides whether the emulated kernel exists at all: compiled in
// for this host (tests, demo, simulator), left out of an appliance build,
// where no environment variable can make the library answer from a state
// file instead of the kernel.
#ifndef ORVA_EMULATED_KERNEL
#define ORVA_EMULATED_KERNEL 0
#endif

namespace orva::platform {

constexpr bool kEmulatedKernel = ORVA_EMULATED_KERNEL != 0;

constexpr const char *kSimStatePath = "/sys/orva-sim.conf";
constexpr const char *kSimLockPath = "/sys/orva-sim.lock";

// True when the emulated kernel is built in and the system root is a
// simulated appliance (it holds the state file).
bool SimActive();

// Parses a decimal or 0x-hexadecimal number; nullopt for anything else.
std::optional<long long> ParseSimNumber(std::string_view text);

// One locked read-modify-write of the state file. The lock is held from
// Load() to destruction.
class SimState {
 public:
  SimState() = default;
  SimState(const SimState &) = delete;
  SimState &operator=(const SimState &) = delete;

  // false when the root is not simulated or the file cannot be read.
  [[nodiscard]] bool Load();

  std::optional<std::string> Get(std::string_view key) const;
  std::optional<long long> GetNumber(std::string_view key) const;
  long long GetNumber(std::string_view key, long long fallback) const;
  void Set(std::string_view key, std::string_view value);
  void SetNumber(std::string_view key, long long value);
  void Erase(std::string_view key);

  // A counted fault: when the key holds K > 0, stores K - 1 and returns true.
  bool ConsumeFault(std::string_view key);

  // Writes the file back when something changed; 0 or an error code.
  [[nodiscard]] int Save();

 private:
  struct Line {
    std::string text;  // the whole line when it is a comment or blank
    std::string key;   // empty for comments and blanks
    std::string value;
  };
  Line *Find(std::string_view key);
  const Line *Find(std::string_view key) const;

  std::vector<Line> lines_;
  bool dirty_ = false;
  sys::UniqueFd lock_;
};

}  // namespace orva::platform
