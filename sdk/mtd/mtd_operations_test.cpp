/*
 * Tests the C MTD entry points against a simulated appliance kept under a test root. SetUp writes
 * the simulation config and the device files, and each test calls the entry points with those
 * paths. The tests then check the device bytes, the kernel state reloaded through SimState, and
 * the lines appended to the messages log. Faults are injected with AddState as
 * fault.request.<REQUEST>=<errno> lines, which make that request fail with that errno.
 */
#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <functional>
#include <string>

#include "base/big_endian.h"
#include "mtd/fis_directory.h"
#include "mtd/mtd_lock_state.h"
#include "orva/mtd.h"
#include "platform/sim_state.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// A simulated appliance: a 128 KiB partition /dev/mtd1 holding data, and the
// partition directory /dev/mtd5 with three entries, locked as on the box.
class MtdOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // mtd1 spans 0x20000 bytes, which is two erase blocks of 0x10000. mtd5 spans one block and
    // starts locked.
    WriteFile(root_.At("/sys/orva-sim.conf"),
              "mtd.1.base=0xFFE00000\nmtd.1.size=0x20000\nmtd.1.erasesize=0x10000\n"
              "mtd.5.size=0x10000\nmtd.5.erasesize=0x10000\nmtd.5.locked=1\n");
    // Filling mtd1 with 'k' makes an erase (0xFF bytes) and a moved window both easy to tell from
    // the original data.
    WriteFile(Dev(1), std::string(0x20000, 'k'));
    std::vector<FIS_ENTRY> entries;
    for (const char *name : {"RedBoot", "zImage", "FIS Directory"}) {
      FIS_ENTRY entry{};
      // The entry is zero-initialised, so copying at most FIS_NAME_SIZE - 1 characters always
      // leaves a terminating zero.
      std::strncpy(entry.name, name, FIS_NAME_SIZE - 1);
      entry.flash_base = entry.mem_base = 0xFFF00000;
      entry.size = 0x10000;
      entry.data_length = 0x1000;
      entry.entry_point = 0x8010;
      entry.desc_cksum = 0xC0FFEE;
      entries.push_back(entry);
    }
    // The third argument is 0x10000, the same as mtd.5.size in the config above.
    WriteFile(Dev(5), orva::mtd::EncodeDirectory(entries.data(), entries.size(), 0x10000));
  }
  std::string Dev(int n) const { return root_.At("/dev/mtd" + std::to_string(n)); }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  // The new lines are appended, so earlier keys and faults stay in force.
  void AddState(const std::string &lines) {
    WriteFile(root_.At("/sys/orva-sim.conf"), ReadFile(root_.At("/sys/orva-sim.conf")) + lines);
  }
  // The config is reloaded on every call so that it sees what the entry points wrote, and -1
  // stands for an absent key.
  long long StateNumber(const std::string &key) {
    orva::platform::SimState state;
    EXPECT_TRUE(state.Load());
    return state.GetNumber(key, -1);
  }

  orva::test::TestRoot root_;
};

TEST_F(MtdOperations, DeviceInfoHasSizeAndEraseSizeAtTheirOffsetsAndZeroesTheRest) {
  unsigned char info[40];
  std::memset(info, 0xAA, sizeof info);
  ASSERT_EQ(ORVAMTDGetDeviceInfo(Dev(1).c_str(), info, sizeof info), 0);
  uint32_t size = 0;
  uint32_t eraseSize = 0;
  // The size sits at offset 8 and the erase size at offset 12, both read in host byte order.
  std::memcpy(&size, info + 8, 4);
  std::memcpy(&eraseSize, info + 12, 4);
  EXPECT_EQ(size, 0x20000u);
  EXPECT_EQ(eraseSize, 0x10000u);
  // Every byte from MTD_INFO_SIZE up to the 40-byte buffer's end must be zeroed over the 0xAA
  // fill.
  for (size_t i = MTD_INFO_SIZE; i < sizeof info; ++i) EXPECT_EQ(info[i], 0) << i;

  // A buffer one byte short of MTD_INFO_SIZE is refused with "parameter error".
  EXPECT_EQ(ORVAMTDGetDeviceInfo(Dev(1).c_str(), info, MTD_INFO_SIZE - 1), -1);
  AddState("fault.request.MEMGETINFO=22\n");
  EXPECT_EQ(ORVAMTDGetDeviceInfo(Dev(1).c_str(), info, sizeof info), -1);
  EXPECT_NE(Messages().find("ORVAMTDGetDeviceInfo("), std::string::npos);
  EXPECT_NE(Messages().find("): parameter error\n"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("): fail to get mtd size, errno = 22\n"), std::string::npos) << Messages();
}

TEST_F(MtdOperations, EraseFillsTheWholeDeviceUnlessItIsLocked) {
  ASSERT_EQ(ORVAMTDErasePartition(Dev(1).c_str()), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(0x20000, '\xFF'));

  const std::string before = ReadFile(Dev(5));
  // mtd5 is locked from SetUp, so the erase fails with errno 5 and the directory bytes are left
  // untouched.
  EXPECT_EQ(ORVAMTDErasePartition(Dev(5).c_str()), -1);
  EXPECT_EQ(ReadFile(Dev(5)), before);
  EXPECT_NE(Messages().find("Could not erase MTD device: " + Dev(5) + ", errno = 5\n"), std::string::npos)
      << Messages();

  // This failure comes from the shared open step, so its message carries the operation's name as a
  // prefix.
  AddState("fault.request.MEMGETINFO=19\n");
  EXPECT_EQ(ORVAMTDErasePartition(Dev(1).c_str()), -1);
  EXPECT_NE(Messages().find("ORVAMTDErasePartition("), std::string::npos);
  EXPECT_NE(Messages().find("): Could not get MTD device info for " + Dev(1) + ", errno = 19\n"), std::string::npos)
      << Messages();
}

TEST_F(MtdOperations, ILockLocksOnlyForOneAndUnlocksForAnyOtherValue) {
  // The cases alternate so that every call changes the state: only 1 locks, while 0, 2 and -1 all
  // unlock.
  const std::pair<int, long long> cases[] = {{1, 1}, {0, 0}, {1, 1}, {2, 0}, {1, 1}, {-1, 0}};
  for (auto [lock, want] : cases) {
    ASSERT_EQ(ORVAMTDILock(Dev(1).c_str(), lock), 0) << lock;
    EXPECT_EQ(StateNumber("mtd.1.locked"), want) << "lock " << lock;
  }
  ASSERT_EQ(ORVAMTDLockPartition(Dev(1).c_str()), 0);
  // A locked device refuses an erase, and the same device erases again once it is unlocked.
  EXPECT_EQ(ORVAMTDErasePartition(Dev(1).c_str()), -1) << "erase of a locked device";
  ASSERT_EQ(ORVAMTDUnlockPartition(Dev(1).c_str()), 0);
  EXPECT_EQ(ORVAMTDErasePartition(Dev(1).c_str()), 0);

  AddState("fault.request.MEMUNLOCK=1\n");
  // The refused unlock leaves mtd5 locked, as the state check below confirms.
  EXPECT_EQ(ORVAMTDUnlockPartition(Dev(5).c_str()), -1);
  EXPECT_NE(Messages().find("Could not lock/unlock MTD device: " + Dev(5) + ", errno = 1\n"), std::string::npos)
      << Messages();
  EXPECT_EQ(StateNumber("mtd.5.locked"), 1);
}

// The lock state as the kernel tells it; a kernel that cannot tell (here a
// refused request) and a missing device are -1.
TEST_F(MtdOperations, LockStateFollowsLockAndUnlock) {
  EXPECT_EQ(orva::mtd::LockState(Dev(5).c_str()), 1);
  EXPECT_EQ(orva::mtd::LockState(Dev(1).c_str()), 0);
  ASSERT_EQ(ORVAMTDLockPartition(Dev(1).c_str()), 0);
  EXPECT_EQ(orva::mtd::LockState(Dev(1).c_str()), 1);
  ASSERT_EQ(ORVAMTDUnlockPartition(Dev(5).c_str()), 0);
  EXPECT_EQ(orva::mtd::LockState(Dev(5).c_str()), 0);
  AddState("fault.request.MEMISLOCKED=25\n");
  // The injected fault affects one query only: the next call reports mtd1's real state, 1.
  EXPECT_EQ(orva::mtd::LockState(Dev(1).c_str()), -1);
  EXPECT_EQ(orva::mtd::LockState(Dev(1).c_str()), 1);
  // mtd7 has no device file, so the open fails; a null name fails before any open.
  EXPECT_EQ(orva::mtd::LockState(Dev(7).c_str()), -1);
  EXPECT_EQ(orva::mtd::LockState(nullptr), -1);
}

// The partition is a window of the chip: a new range shows the chip's bytes
// there, and a range off the chip is refused.
TEST_F(MtdOperations, PartitionResizeMovesTheWindowAndRecordsTheRange) {
  // The new base 0xFFE10000 lies 0x10000 past the old base 0xFFE00000, so the window of 0x10000
  // bytes shows the second half of the original 'k' data.
  ASSERT_EQ(ORVAMTDModifyPartitionSize(Dev(1).c_str(), 0xFFE10000, 0x10000), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(0x10000, 'k'));
  EXPECT_EQ(StateNumber("mtd.1.base"), 0xFFE10000);
  EXPECT_EQ(StateNumber("mtd.1.size"), 0x10000);
  // A range starting at 0xFFD00000, below the chip window, is refused with errno 22.
  EXPECT_EQ(ORVAMTDModifyPartitionSize(Dev(1).c_str(), 0xFFD00000, 0x30000), -1);
  EXPECT_NE(Messages().find("Failed to set the mtd info of " + Dev(1) + " by ioctl, errno = 22\n"), std::string::npos);

  AddState("fault.request.MEMMODIFYPARTSIZE=16\n");
  EXPECT_EQ(ORVAMTDModifyPartitionSize(Dev(1).c_str(), 0xFFE00000, 0x20000), -1);
  EXPECT_EQ(ReadFile(Dev(1)).size(), 0x10000u) << "a failed request changes nothing";
  EXPECT_EQ(StateNumber("mtd.1.base"), 0xFFE10000);
  EXPECT_NE(Messages().find("Failed to set the mtd info of " + Dev(1) + " by ioctl, errno = 16\n"), std::string::npos)
      << Messages();
}

TEST_F(MtdOperations, FisEntryRewriteLandsBigEndianInTheNamedEntryOfALockedDirectory) {
  const std::string before = ReadFile(Dev(5));
  FIS_ENTRY_UPDATE update{};
  std::strcpy(update.name, "zImage");
  update.flash_base = 0xFFE10000;
  update.size = 0x000D0000;
  update.data_length = 0x000C5EDA;
  ASSERT_EQ(ORVAMTDModifyFISEntry(Dev(5).c_str(), &update), 0);

  const std::string after = ReadFile(Dev(5));
  ASSERT_EQ(after.size(), before.size());
  // zImage is the second entry, so its record starts FIS_ENTRY_SIZE bytes into the directory.
  const auto *entry = reinterpret_cast<const unsigned char *>(after.data()) + FIS_ENTRY_SIZE;
  // flash_base is at offset 16, size at 24 and data_length at 32, each stored big-endian.
  EXPECT_EQ(orva::be::Get32(entry + 16), 0xFFE10000u);
  EXPECT_EQ(orva::be::Get32(entry + 24), 0x000D0000u);
  EXPECT_EQ(orva::be::Get32(entry + 32), 0x000C5EDAu);
  // Everything else, the other entries included, is as it was.
  std::string expected = before;
  // Only the three rewritten words are copied into the old image, so any other byte that changed
  // makes the comparison fail.
  for (int offset : {16, 24, 32}) expected.replace(FIS_ENTRY_SIZE + offset, 4, after, FIS_ENTRY_SIZE + offset, 4);
  EXPECT_TRUE(after == expected);
  // The directory is locked again after the rewrite.
  EXPECT_EQ(StateNumber("mtd.5.locked"), 1);

  std::strcpy(update.name, "zImage2");
  // No entry is named zImage2, so the call fails and the log shows errno 2.
  EXPECT_EQ(ORVAMTDModifyFISEntry(Dev(5).c_str(), &update), -1);
  EXPECT_NE(Messages().find("ORVAMTDModifyFISEntry: Failed to set the mtd info of " + Dev(5) + " by ioctl, errno = 2\n"),
            std::string::npos)
      << Messages();
}

TEST_F(MtdOperations, BadArgumentsAndMissingDevicesAreLoggedUnderTheOperationsName) {
  FIS_ENTRY_UPDATE update{};
  const std::string missing = root_.At("/dev/mtd9");
  const struct {
    const char *function;
    std::function<int(const char *)> call;
  } operations[] = {
      {"ORVAMTDErasePartition", [](const char *d) { return ORVAMTDErasePartition(d); }},
      {"ORVAMTDILock", [](const char *d) { return ORVAMTDILock(d, 1); }},
      {"ORVAMTDModifyPartitionSize", [](const char *d) { return ORVAMTDModifyPartitionSize(d, 0, 0x10000); }},
      {"ORVAMTDModifyFISEntry", [&](const char *d) { return ORVAMTDModifyFISEntry(d, &update); }},
  };
  for (const auto &op : operations) {
    // The log's length is noted first so that only this operation's lines are checked.
    size_t before = Messages().size();
    EXPECT_EQ(op.call(nullptr), -1) << op.function;
    EXPECT_EQ(op.call(missing.c_str()), -1) << op.function;
    std::string logged = Messages().substr(before);
    EXPECT_TRUE(logged.starts_with(std::string(op.function) + "(")) << logged;
    // The null-device "parameter error" line must be followed directly by the same operation's
    // line for the missing device.
    EXPECT_NE(logged.find("): parameter error\n" + std::string(op.function) + "("), std::string::npos) << logged;
    // The read-write open names the missing device in its message.
    EXPECT_TRUE(logged.ends_with("): fail to open mtd device " + missing + ", errno = 2\n")) << logged;
  }
  EXPECT_EQ(ORVAMTDModifyFISEntry(Dev(5).c_str(), nullptr), -1);
  EXPECT_TRUE(Messages().ends_with("): parameter error\n"));
  unsigned char info[MTD_INFO_SIZE];
  EXPECT_EQ(ORVAMTDGetDeviceInfo(missing.c_str(), info, sizeof info), -1);
  // ORVAMTDGetDeviceInfo opens read-only, so its message leaves out the device name.
  EXPECT_TRUE(Messages().ends_with("): fail to open mtd device, errno = 2\n")) << Messages();
}

}  // namespace
