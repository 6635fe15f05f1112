/*
 * Tests DeviceNode against an emulated kernel that lives in a test root's state file,
 * "/sys/orva-sim.conf". Each test writes state keys and partition files, drives the node's opens,
 * writes, erases and requests, then reads back the partition files and state numbers. The
 * EmulatedKernel fixture gives an erased 8 KiB /dev/mtd1 with 4 KiB erase blocks. WritePass and
 * EraseAll open a fresh node per call, so each call is one pass of its own. Fault keys are checked
 * to count down and be used up; raw flash, md arrays and a root with no state file take their own
 * paths.
 */
#include "platform/device_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/sim_state.h"
#include "support/test_root.h"

namespace {

using orva::platform::DeviceNode;
using orva::platform::EraseRange;
using orva::test::ReadFile;
using orva::test::WriteFile;
namespace emulation = orva::platform::emulation;

// Matches the erasesize SetUp declares; kSize is 8192, two erase blocks, the size SetUp declares.
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kSize = 2 * kBlock;

// A simulated appliance with one erased 8 KiB partition, /dev/mtd1.
class EmulatedKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state file is the emulated kernel: partition 1 is declared with the same size and block
    // as kSize and kBlock.
    WriteFile(root_.At("/sys/orva-sim.conf"), "mtd.1.size=8192\nmtd.1.erasesize=4096\n");
    // All 0xFF is erased flash, so the first write pass may clear any bit.
    WriteFile(Dev(1), std::string(kSize, '\xFF'));
  }
  std::string Dev(int n) const { return root_.At("/dev/mtd" + std::to_string(n)); }
  void AddState(const std::string &lines) {
    // Appends rather than replaces, so the size keys written in SetUp stay in force.
    WriteFile(root_.At("/sys/orva-sim.conf"), ReadFile(root_.At("/sys/orva-sim.conf")) + lines);
  }
  // Loads the state from disk on every call, so it sees what the last request saved; nullopt when
  // the key is absent.
  std::optional<long long> StateNumber(const std::string &key) {
    orva::platform::SimState state;
    EXPECT_TRUE(state.Load());
    return state.GetNumber(key);
  }
  // One write pass: opens the partition for writing and writes data at 0.
  ssize_t WritePass(const std::string &data) {
    // A new node on each call, so each call is a pass of its own for the fault and cut counts.
    DeviceNode node;
    if (node.Open(Dev(1), O_WRONLY) != 0) return -1;
    return node.Write(data.data(), data.size());
  }
  int EraseAll() {
    DeviceNode node;
    if (node.Open(Dev(1), O_RDWR) != 0) return -1;
    // Both blocks, from offset 0.
    return node.Erase(EraseRange{0, kSize});
  }

  orva::test::TestRoot root_;
};

// Classify takes "mtdN" or "mdN" where only digits follow the prefix, with or without a directory;
// a bare prefix, a trailing letter, mtdblock or a further path part gives kOther with number -1.
TEST(DeviceNames, NameTheKindAndNumberOfANode) {
  const struct {
    const char *path;
    emulation::Kind kind;
    int number;
  } cases[] = {
      {"/r/dev/mtd5", emulation::Kind::kMtd, 5}, {"mtd12", emulation::Kind::kMtd, 12},
      {"/dev/md0", emulation::Kind::kMd, 0},     {"/dev/mtdblock3", emulation::Kind::kOther, -1},
      {"/dev/mtd", emulation::Kind::kOther, -1}, {"/dev/mtd1x", emulation::Kind::kOther, -1},
      {"/dev/md", emulation::Kind::kOther, -1},  {"/dev/mtd5/x", emulation::Kind::kOther, -1},
  };
  for (const auto &c : cases) {
    emulation::Node node = emulation::Classify(c.path);
    EXPECT_EQ(node.kind, c.kind) << c.path;
    EXPECT_EQ(node.number, c.number) << c.path;
  }
}

TEST_F(EmulatedKernel, WritesOnlyClearBitsAndStopAtTheEndOfThePartition) {
  // The first pass clears the high nibble of every byte: 0xFF AND 0xF0 is 0xF0.
  ASSERT_EQ(WritePass(std::string(kSize, '\xF0')), kSize);
  // With no erase between, a write can only clear bits: 0xF0 AND 0x0F is 0x00 in the first 16
  // bytes, and the rest keep 0xF0.
  EXPECT_EQ(WritePass(std::string(16, '\x0F')), 16) << "a write without an erase";
  std::string flash = ReadFile(Dev(1));
  EXPECT_EQ(flash.substr(0, 16), std::string(16, '\0')) << "old AND new";
  EXPECT_EQ(flash.substr(16), std::string(kSize - 16, '\xF0'));

  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_WRONLY), 0);
  // Stops 10 bytes short of the end, leaving room for just 10 of the next 13 bytes.
  std::string tail(kSize - 10, '\0');
  ASSERT_EQ(node.Write(tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  // 8192 - 8182 = 10 bytes fit, so the write is short rather than failed.
  EXPECT_EQ(node.Write("0123456789abc", 13), 10) << "cut at the end of the partition";
  errno = 0;
  // Once the position is at the end, a write fails with ENOSPC, and the file never grows past
  // kSize.
  EXPECT_EQ(node.Write("x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ReadFile(Dev(1)).size(), kSize);
}

TEST_F(EmulatedKernel, LockedPartitionRefusesWritesAndErasesUntilUnlocked) {
  // While the lock key is 1, a write pass fails with EROFS and an erase with EIO.
  AddState("mtd.1.locked=1\n");
  errno = 0;
  EXPECT_EQ(WritePass("data"), -1);
  EXPECT_EQ(errno, EROFS);
  errno = 0;
  EXPECT_EQ(EraseAll(), -1);
  EXPECT_EQ(errno, EIO);

  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDWR), 0);
  // Unlocking through the node writes 0 to the lock key, so the separate WritePass that follows
  // succeeds; locking writes 1 back.
  ASSERT_EQ(node.SetLock(EraseRange{0, kSize}, false), 0);
  EXPECT_EQ(StateNumber("mtd.1.locked"), 0);
  EXPECT_EQ(WritePass("data"), 4);
  ASSERT_EQ(node.SetLock(EraseRange{0, kSize}, true), 0);
  EXPECT_EQ(StateNumber("mtd.1.locked"), 1);
}

TEST_F(EmulatedKernel, EraseFillsOnesAndFailsWhileItsFaultCounts) {
  // Zeroes the partition so that a successful erase shows up as 0xFF.
  ASSERT_EQ(WritePass(std::string(kSize, '\0')), kSize);
  // Each failing erase takes one off the count and leaves the bytes as they were; the third erase
  // succeeds and leaves the key at 0.
  AddState("fault.erase.mtd1=2\n");
  for (int attempt = 0; attempt < 2; ++attempt) {
    errno = 0;
    EXPECT_EQ(EraseAll(), -1) << attempt;
    EXPECT_EQ(errno, EIO) << attempt;
  }
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kSize, '\0'));
  EXPECT_EQ(EraseAll(), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kSize, '\xFF'));
  EXPECT_EQ(StateNumber("fault.erase.mtd1"), 0);

  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDWR), 0);
  // Refused: an end past the partition (12288 > 8192), a start off a block boundary, and a length
  // that is not whole blocks.
  for (EraseRange bad : {EraseRange{0, kSize + kBlock}, EraseRange{100, kBlock}, EraseRange{0, 100}}) {
    errno = 0;
    EXPECT_EQ(node.Erase(bad), -1) << bad.start << "+" << bad.length;
    EXPECT_EQ(errno, EINVAL) << bad.start << "+" << bad.length;
  }
}

TEST_F(EmulatedKernel, WriteFaultFlipsOneBitInEachOfTheNextPasses) {
  // With a count of 2, the first two passes each get exactly one flipped bit however many writes
  // they make, and the third pass is exact.
  AddState("fault.write.mtd1=2\n");
  const std::string data(kSize, '\x5A');
  for (int pass = 0; pass < 3; ++pass) {
    // Erases first in every pass so that the 0x5A pattern lands on ones and only the injected flip
    // can differ.
    ASSERT_EQ(EraseAll(), 0);
    DeviceNode node;
    ASSERT_EQ(node.Open(Dev(1), O_WRONLY), 0);
    ASSERT_EQ(node.Write(data.data(), 50), 50);
    ASSERT_EQ(node.Write(data.data() + 50, 50), 50) << "a second write of the same pass";
    ASSERT_EQ(node.Close(), 0);
    std::string flash = ReadFile(Dev(1)).substr(0, 100);
    int flipped = 0;
    // XOR with the intended byte leaves the flipped bits; the mask keeps a signed char to 8 bits.
    for (size_t i = 0; i < flash.size(); ++i) flipped += __builtin_popcount((flash[i] ^ data[i]) & 0xFF);
    EXPECT_EQ(flipped, pass < 2 ? 1 : 0) << "pass " << pass;
  }
  EXPECT_EQ(StateNumber("fault.write.mtd1"), 0);
}

TEST_F(EmulatedKernel, ErasingOpenDoesNotUseUpAWriteFault) {
  // An erase that opens the node O_RDWR does not count as a write pass, so the count stays at 1.
  AddState("fault.write.mtd1=1\n");
  ASSERT_EQ(EraseAll(), 0);
  EXPECT_EQ(StateNumber("fault.write.mtd1"), 1);
}

TEST_F(EmulatedKernel, RequestFaultFailsTheNextRequestOfThatNameOnce) {
  // The 5 is used as the errno of the next MEMGETINFO, and then its key is removed, so the second
  // GetInfo answers from the size keys.
  AddState("fault.request.MEMGETINFO=5\n");
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDONLY), 0);
  MTD_DEVICE_INFO info{};
  errno = 0;
  EXPECT_EQ(node.GetInfo(&info), -1);
  EXPECT_EQ(errno, 5);
  EXPECT_EQ(StateNumber("fault.request.MEMGETINFO"), std::nullopt);
  ASSERT_EQ(node.GetInfo(&info), 0);
  EXPECT_EQ(info.size, kSize);
  EXPECT_EQ(info.erasesize, kBlock);
}

TEST_F(EmulatedKernel, DeviceInfoFallsBackToTheFileLengthAndA64KiBBlock) {
  // Partition 2 has no size or erasesize key: GetInfo reports the file's length, 0x20000, and a
  // 0x10000 block.
  WriteFile(Dev(2), std::string(0x20000, '\xFF'));
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(2), O_RDONLY), 0);
  MTD_DEVICE_INFO info{};
  ASSERT_EQ(node.GetInfo(&info), 0);
  EXPECT_EQ(info.size, 0x20000u);
  EXPECT_EQ(info.erasesize, 0x10000u);
}

TEST_F(EmulatedKernel, PartitionRangeChangeResizesTheFileKeepingItsBytes) {
  ASSERT_EQ(WritePass(std::string(kSize, 'a')), kSize);
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDWR), 0);
  // Moves partition 1 to base 0xFFE00000 with three blocks: the file keeps its 8192 bytes and
  // grows by one erased block; base and size are stored in the state.
  ASSERT_EQ(node.ModifyPartSize(MTD_PART_RANGE{0xFFE00000, 3 * kBlock}), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kSize, 'a') + std::string(kBlock, '\xFF'));
  EXPECT_EQ(StateNumber("mtd.1.base"), 0xFFE00000);
  EXPECT_EQ(StateNumber("mtd.1.size"), 3 * kBlock);

  // Shrinking to one block cuts the file to its first 4096 bytes.
  ASSERT_EQ(node.ModifyPartSize(MTD_PART_RANGE{0xFFE01000, kBlock}), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kBlock, 'a'));
  EXPECT_EQ(StateNumber("mtd.1.size"), kBlock);

  // Refused: a zero size, a size that is not whole blocks, and a base that is not block-aligned;
  // the file is left as it was.
  for (MTD_PART_RANGE bad : {MTD_PART_RANGE{0, 0}, MTD_PART_RANGE{0, 100}, MTD_PART_RANGE{100, kBlock}}) {
    errno = 0;
    EXPECT_EQ(node.ModifyPartSize(bad), -1) << bad.offset << "/" << bad.size;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kBlock, 'a'));
}

TEST_F(EmulatedKernel, RawFlashIsQueriedFormattedAndPartitionedInUnits) {
  // raw.units marks a raw flash of 967 units; partitions with no size key report 0.
  AddState("raw.units=967\nraw.0.size=0x10000\nraw.0.datalen=300\nraw.7.size=16384\n");
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDWR), 0);
  orva::platform::RawPartitionInfo pairs[orva::platform::kRawPartitions];
  ASSERT_EQ(node.MsysGetPartInfo(pairs), 0);
  EXPECT_EQ(pairs[0].size, 0x10000u);
  EXPECT_EQ(pairs[0].dataLength, 300u);
  EXPECT_EQ(pairs[3].size, 0u);
  EXPECT_EQ(pairs[7].size, 16384u);

  errno = 0;
  // 968 is more units than the state declares.
  EXPECT_EQ(node.MsysFormat(968), -1);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(node.MsysFormat(967), 0);
  // A format empties the partition files; partition 0 is read back as empty.
  EXPECT_EQ(ReadFile(Dev(0)), "") << "formatting destroys every partition";

  // 4 + 100 + 800 + 60 + 1 + 1 + 1 + 0 = 967, exactly the total; each partition becomes units ×
  // 16384 erased bytes with a data length of 0.
  orva::platform::RawPartitionUnits table = {{4, 100, 800, 60, 1, 1, 1, 0}};
  ASSERT_EQ(node.MsysPartition(table), 0);
  ASSERT_EQ(node.MsysGetPartInfo(pairs), 0);
  for (int n = 0; n < orva::platform::kRawPartitions; ++n) {
    EXPECT_EQ(pairs[n].size, table.units[n] * 16384) << n;
    EXPECT_EQ(pairs[n].dataLength, 0u) << n;
    EXPECT_EQ(ReadFile(Dev(n)), std::string(table.units[n] * 16384, '\xFF')) << n;
    EXPECT_EQ(StateNumber("mtd." + std::to_string(n) + ".size"), table.units[n] * 16384) << n;
  }
  // The units now add up to one more than the flash holds.
  table.units[7] = 1;  // 968 units
  errno = 0;
  EXPECT_EQ(node.MsysPartition(table), -1);
  EXPECT_EQ(errno, EINVAL);
}

// A raw flash's translation layer rewrites in place: no NOR rules, no lock;
// the data length follows what the last writer put there.
TEST_F(EmulatedKernel, RawPartitionsAreRewrittenInPlaceAndReportTheirDataLength) {
  // Partition 1 starts as 8192 'o' bytes with a data length of the whole partition.
  AddState("raw.units=967\nraw.1.size=8192\nraw.1.datalen=8192\nmtd.1.locked=1\n");
  WriteFile(Dev(1), std::string(kSize, 'o'));
  const struct {
    const char *name;
    std::string data;
    const char *fault;
    std::string after;  // the partition's bytes
    long long datalen;
  } rows[] = {
      {"new bytes replace the old, the rest stays", std::string(100, 'n'), nullptr,
       std::string(100, 'n') + std::string(kSize - 100, 'o'), 100},
      {"erased-looking bytes at the end are no data", "ab" + std::string(50, '\xFF'), nullptr,
       "ab" + std::string(50, '\xFF') + std::string(48, 'n') + std::string(kSize - 100, 'o'), 2},
      {"a write fault flips bit 0 of the first byte", "xyz", "fault.write.mtd1=1\n",
       "yyz" + std::string(49, '\xFF') + std::string(48, 'n') + std::string(kSize - 100, 'o'), 3},
  };
  // The rows share one file, so each expected image includes what earlier rows left; in the third,
  // 'x' (0x78) with bit 0 flipped is 0x79, 'y'.
  for (const auto &row : rows) {
    if (row.fault != nullptr) AddState(row.fault);
    EXPECT_EQ(WritePass(row.data), static_cast<ssize_t>(row.data.size())) << row.name;
    EXPECT_TRUE(ReadFile(Dev(1)) == row.after) << row.name;
    EXPECT_EQ(StateNumber("raw.1.datalen"), row.datalen) << row.name;
  }
  // The partition ends where its file ends.
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_WRONLY), 0);
  std::string more(kSize + 10, 'z');
  // 8202 bytes asked, 8192 written: the file's length is the limit.
  EXPECT_EQ(node.Write(more.data(), more.size()), static_cast<ssize_t>(kSize));
  errno = 0;
  EXPECT_EQ(node.Write("z", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_EQ(node.Close(), 0);
  EXPECT_EQ(ReadFile(Dev(1)), std::string(kSize, 'z'));
  // The last byte written is 'z', not 0xFF, so the data length is the whole partition.
  EXPECT_EQ(StateNumber("raw.1.datalen"), kSize);
}

// Without raw.units the raw requests are unknown to the kernel.
TEST_F(EmulatedKernel, RawRequestsOnAnOrdinaryFlashAreUnknown) {
  DeviceNode node;
  ASSERT_EQ(node.Open(Dev(1), O_RDWR), 0);
  orva::platform::RawPartitionInfo pairs[orva::platform::kRawPartitions];
  errno = 0;
  EXPECT_EQ(node.MsysGetPartInfo(pairs), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(EmulatedKernel, MdArrayAnswersItsComponentSizeOrIsNotActive) {
  // md0 has a component size, so it answers; md1 has no key and answers ENODEV; an md request on
  // an mtd node is unknown.
  AddState("md.0.component_kib=10240\n");
  WriteFile(root_.At("/dev/md0"), "");
  WriteFile(root_.At("/dev/md1"), "");
  orva::platform::MdArrayInfo info{};
  DeviceNode md0;
  ASSERT_EQ(md0.Open(root_.At("/dev/md0"), O_RDONLY), 0);
  ASSERT_EQ(md0.GetArrayInfo(&info), 0);
  EXPECT_EQ(info.field[orva::platform::kMdComponentSizeField], 10240u);

  DeviceNode md1;
  ASSERT_EQ(md1.Open(root_.At("/dev/md1"), O_RDONLY), 0);
  errno = 0;
  EXPECT_EQ(md1.GetArrayInfo(&info), -1);
  EXPECT_EQ(errno, ENODEV);

  DeviceNode mtd;
  ASSERT_EQ(mtd.Open(Dev(1), O_RDONLY), 0);
  errno = 0;
  EXPECT_EQ(mtd.GetArrayInfo(&info), -1) << "an md request on a flash partition";
  EXPECT_EQ(errno, ENOTTY);
}

TEST(PlainFileDevice, WithoutASimulatedKernelRequestsFailAndWritesAreOrdinary) {
  // With no state file the node is a plain file: 0xFF over 0x00 lands as written, with no NOR
  // rule, and requests fail with ENOTTY.
  orva::test::TestRoot root;  // no state file
  WriteFile(root.At("/dev/mtd1"), std::string(8, '\0'));
  DeviceNode node;
  ASSERT_EQ(node.Open(root.At("/dev/mtd1"), O_WRONLY), 0);
  EXPECT_EQ(node.Write("\xFF\xFF", 2), 2);
  MTD_DEVICE_INFO info{};
  errno = 0;
  EXPECT_EQ(node.GetInfo(&info), -1);
  EXPECT_EQ(errno, ENOTTY);
  ASSERT_EQ(node.Close(), 0);
  EXPECT_EQ(ReadFile(root.At("/dev/mtd1")), std::string("\xFF\xFF") + std::string(6, '\0'));
}

}  // namespace

namespace {

// Every change of the flash is one count of an ordered cut and one line of
// the trace, in order; a request that fails changes nothing and counts
// nothing; the writes of a pass are taken off the count when it ends.
TEST_F(EmulatedKernel, ChangesAreCountedForACutAndTraced) {
  // cut.flash counts down one per change; trace.flash=1 writes each change as a line of
  // "/sys/orva-sim.trace".
  AddState("cut.flash=100\ntrace.flash=1\n");
  ASSERT_EQ(EraseAll(), 0);
  {
    DeviceNode node;
    ASSERT_EQ(node.Open(Dev(1), O_WRONLY), 0);
    // Three writes in one pass: three trace lines and three counts, taken off when the node goes
    // out of scope.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(node.Write("abcd", 4), 4);
  }
  {
    orva::platform::SimState state;
    ASSERT_TRUE(state.Load());
    // Locks through the state directly, not through the node.
    state.SetNumber("mtd.1.locked", 1);
    ASSERT_EQ(state.Save(), 0);
  }
  EXPECT_EQ(EraseAll(), -1) << "locked";
  EXPECT_EQ(WritePass("x"), -1) << "locked";
  EXPECT_EQ(ReadFile(root_.At("/sys/orva-sim.trace")),
            "MEMERASE mtd1\nwrite mtd1 #1\nwrite mtd1 #2\nwrite mtd1 #3\n");
  // 100 minus one erase and three writes is 96; the two refused requests took nothing.
  EXPECT_EQ(StateNumber("cut.flash"), 96);
}

}  // namespace
