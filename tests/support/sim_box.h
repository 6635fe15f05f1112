// End-to-end test support: a simulated appliance made by orva-sim, update
// packages on it, and runs of the package's updater as separate processes.
// Needs ORVA_SIM_BIN (tests under tests/ get it from the build).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_root.h"

namespace orva::test {

// The partitions of an eight-partition appliance (orva-sim create, with or
// without --rawflash), in device order: "/dev/mtd0" to "/dev/mtd7".
constexpr int kEightParts = 8;
inline constexpr const char *kEightPartitionNames[kEightParts] = {
    "RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor", "orvacfg", "RedBoot Config", "FIS Directory"};

// A simulated appliance with a package on it.
class Box {
 public:
  explicit Box(std::vector<std::string> createOptions = {}) {
    std::vector<std::string> args = {ORVA_SIM_BIN, "create", root()};
    args.insert(args.end(), createOptions.begin(), createOptions.end());
    auto made = orva::test::Run(args);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
  }

  const std::string &root() const { return dir_.path(); }
  std::string At(const std::string &appliancePath) const { return root() + appliancePath; }

  // Builds a package; returns its folder.
  std::string Package(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {ORVA_SIM_BIN, "package", root()};
    args.insert(args.end(), options.begin(), options.end());
    auto built = orva::test::Run(args);
    EXPECT_EQ(built.exitStatus, 0) << built.output;
    std::string folder = built.output;
    if (!folder.empty() && folder.back() == '\n') folder.pop_back();
    return folder;
  }

  // Runs the updater of the package folder from start (the package folder
  // when empty), optionally through a wrapper (e.g. a user change).
  orva::test::ProcessResult Update(const std::string &folder, std::vector<std::string> options = {},
                                   std::vector<std::string> wrapper = {}, const std::string &start = {}) {
    options.insert(options.begin(), folder + "/updater");
    std::vector<std::string> args = orva::test::Emulated(options);
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    return orva::test::Run(args, start.empty() ? folder : start, {"ORVA_ROOT=" + root()});
  }

  // Sets a key of the kernel state, in place when the file has it.
  void SetState(const std::string &key, const std::string &value) {
    std::string text = "\n" + ReadFile(At("/sys/orva-sim.conf"));
    std::string::size_type at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
      text += key + "=" + value + "\n";
    } else {
      std::string::size_type end = text.find('\n', at + 1);
      text.replace(at + 1, end - at - 1, key + "=" + value);
    }
    orva::test::WriteFile(At("/sys/orva-sim.conf"), text.substr(1));
  }

  // The value of a key of the kernel state, or "" when it has none.
  std::string StateValue(const std::string &key) const {
    std::string text = "\n" + ReadFile(At("/sys/orva-sim.conf"));
    std::string::size_type at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
  }

  std::string Progress() const { return ReadFile(At("/tmp/update.progress")); }
  std::string UpdateLog() const { return ReadFile(At("/var/log/orvaupdate.log")); }
  std::string Messages() const { return ReadFile(At("/var/log/messages")); }
  std::string MessageFile() const { return ReadFile(At("/tmp/update.message")); }

 private:
  orva::test::TempDir dir_;
};

inline bool Contains(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

// How many times piece stands in text, overlaps counted.
inline size_t Count(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// "P:-18:      " -> "P:-18"
inline std::string Record(const std::string &progress) {
  std::string::size_type second = progress.find(':', 2);
  return second == std::string::npos ? progress : progress.substr(0, second);
}

}  // namespace orva::test
