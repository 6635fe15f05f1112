// End-to-end test support: a simulated appliance made by orva-sim, update
// packages on it, and runs of the package's updater as separate processes.
// Needs ORVA_SIM_BIN (tests under tests/ get it from the build).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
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

  // A copy of another box, packages and all: quicker than a fresh one.
  // Paths inside it are the model's with the root swapped (Within).
  struct CopyOf {
    const Box &model;
  };
  explicit Box(CopyOf from) {
    auto copied = orva::test::Run({"cp", "-a", from.model.root() + "/.", root()});
    EXPECT_EQ(copied.exitStatus, 0) << copied.output;
  }
  // path (in model) as it lies in this box.
  std::string Within(const Box &model, const std::string &path) const {
    return path.starts_with(model.root()) ? root() + path.substr(model.root().size()) : path;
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

  // The changes of the flash that a run of the package in folder makes on a
  // copy of this box, in order ("MEMERASE mtd2", "write mtd1 #3",
  // "MEMMODIFYFISENTRY mtd7 rd.gz"): what a cut ordered with "cut.flash=N"
  // falls on is the N-th (support/power_cut.h). The copy is given the state
  // keys in extraState first (a fault to order, say).
  std::vector<std::string> FlashChanges(const std::string &folder,
                                        const std::vector<std::pair<std::string, std::string>> &extraState = {}) const {
    Box copy(CopyOf{*this});
    for (const auto &[key, value] : extraState) copy.SetState(key, value);
    copy.SetState("trace.flash", "1");
    orva::test::ProcessResult run = copy.Update(copy.Within(*this, folder));
    std::vector<std::string> changes;
    std::string trace = ReadFile(copy.At("/sys/orva-sim.trace"));
    for (std::string::size_type at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
      changes.push_back(trace.substr(at, end - at));
    }
    std::printf("an uncut run (exit status %d) makes %zu changes of the flash\n", run.exitStatus, changes.size());
    return changes;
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
