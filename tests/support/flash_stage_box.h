// A hand-made eight-partition flash (4 KiB blocks) with a package folder,
// and the steps of the flash stage on it, run in the test's own process:
// the tests of the write cycle and of the restore after a cut share it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "flash_write.h"
#include "patch_plan.h"
#include "platform/sim_state.h"
#include "reporting.h"
#include "support/flash_fixture.h"
#include "support/test_root.h"

namespace orva::test {

class FlashStageBox {
 public:
  explicit FlashStageBox(const std::string &extraState = {}, std::vector<Partition> parts = EightPartitions())
      : parts_(std::move(parts)) {
    MakeFlash(root_, parts_, extraState);
    MakeDirs(Root().At("/tmp"));
    MakeDirs(Pkg());
    updt::test::ResetState(updt::kEightPartitionLayout, Pkg());
    for (int n = 0; n < 8; ++n) old_.push_back(ReadFile(Dev(n)));
  }
  std::string Pkg() const { return Root().At("/pkg"); }
  std::string Dev(int n) const { return Root().At("/dev/mtd" + std::to_string(n)); }
  // The root's stand-in: in a simulated root every program resolves there.
  std::string Dd() const { return Root().At("/bin/dd"); }
  std::string Messages() const { return ReadFile(Root().At("/var/log/messages")); }
  std::string Progress() const { return ReadFile(Root().At(updt::kProgressPath)); }
  void SetState(const std::string &key, long long value) {
    orva::platform::SimState state;
    ASSERT_TRUE(state.Load());
    state.SetNumber(key, value);
    ASSERT_EQ(state.Save(), 0);
  }
  std::string Image(const char *file, uint32_t length, char seed) {
    std::string bytes = NewImage(length, seed);
    WriteFile(Pkg() + "/" + file, bytes);
    return bytes;
  }
  // Reads the directory and builds the plan, as the run does before writing.
  void Plan() {
    directory_ = ReadDirectory(root_, "/dev/mtd7");
    ASSERT_EQ(updt::UPDTInitPatchInfo(directory_.data(), Count()), 0) << Messages();
  }
  int Count() const { return static_cast<int>(directory_.size()); }
  int Backup() { return updt::UPDTBackupOldPartition(directory_.data(), Count()); }
  int Patch() { return updt::UPDTDoPatch(directory_.data(), Count()); }
  int RollBack() { return updt::UPDTRollBack(directory_.data(), Count()); }
  FIS_ENTRY EntryNow(int i) const { return ReadDirectory(root_, "/dev/mtd7").at(i); }
  const Partition &Part(int n) const { return parts_[n]; }
  const std::string &Old(int n) const { return old_[n]; }
  std::vector<FIS_ENTRY> &Directory() { return directory_; }
  // Every partition with its old bytes, range and entry.
  void ExpectOldFlash() const {
    orva::platform::SimState state;
    ASSERT_TRUE(state.Load());
    for (int n = 0; n < 8; ++n) {
      EXPECT_TRUE(ReadFile(Dev(n)) == Old(n)) << Part(n).name;
      FIS_ENTRY entry = EntryNow(n);
      EXPECT_EQ(entry.flash_base, Part(n).base) << n;
      EXPECT_EQ(entry.size, Part(n).size) << n;
      EXPECT_EQ(entry.data_length, Part(n).datalen) << n;
      EXPECT_EQ(state.GetNumber("mtd." + std::to_string(n) + ".base", -1), static_cast<long long>(Part(n).base)) << n;
      EXPECT_EQ(state.GetNumber("mtd." + std::to_string(n) + ".size", -1), static_cast<long long>(Part(n).size)) << n;
    }
  }
  const TestRoot &Root() const { return root_; }

 private:
  TestRoot root_;
  std::vector<Partition> parts_;
  std::vector<std::string> old_;
  std::vector<FIS_ENTRY> directory_;
};

}  // namespace orva::test
