#include "platform/flash_chip.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/device_node.h"
#include "support/test_root.h"

namespace {

using orva::platform::DeviceNode;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Partitions written by hand (views and keys, no chip image): the chip is
// assembled at the first request, and from then on a partition is a window
// whose erases and writes reach every partition that shares the range.
TEST(FlashChip, HandWrittenPartitionsBecomeWindowsOfOneChip) {
  orva::test::TestRoot root;
  WriteFile(root.At("/sys/orva-sim.conf"),
            "mtd.0.base=0x1000\nmtd.0.size=0x2000\nmtd.0.erasesize=0x1000\n"
            "mtd.1.base=0x4000\nmtd.1.size=0x1000\nmtd.1.erasesize=0x1000\n");
  WriteFile(root.At("/dev/mtd0"), std::string(0x2000, 'a'));
  WriteFile(root.At("/dev/mtd1"), std::string(0x1000, 'b'));

  DeviceNode first;
  ASSERT_EQ(first.Open(root.At("/dev/mtd0"), O_RDWR), 0);
  // Grown over the gap (erased) and the second partition.
  ASSERT_EQ(first.ModifyPartSize(MTD_PART_RANGE{0x1000, 0x4000}), 0);
  EXPECT_EQ(ReadFile(root.At("/dev/mtd0")),
            std::string(0x2000, 'a') + std::string(0x1000, '\xFF') + std::string(0x1000, 'b'));
  EXPECT_EQ(ReadFile(root.At("/sys/orva-sim.flash")).size(), 0x4000u);

  ASSERT_EQ(first.Erase(orva::platform::EraseRange{0x3000, 0x1000}), 0);
  EXPECT_EQ(ReadFile(root.At("/dev/mtd1")), std::string(0x1000, '\xFF')) << "the neighbour's bytes went too";

  DeviceNode writer;
  ASSERT_EQ(writer.Open(root.At("/dev/mtd0"), O_WRONLY), 0);
  std::string block(0x3000, '\xFF');
  ASSERT_EQ(writer.Write(block.data(), block.size()), 0x3000);
  ASSERT_EQ(writer.Write("cc", 2), 2);
  EXPECT_EQ(ReadFile(root.At("/dev/mtd1")).substr(0, 3), "cc\xFF");
  EXPECT_EQ(ReadFile(root.At("/dev/mtd0")).substr(0, 0x2000), std::string(0x2000, 'a')) << "ones change nothing";

  // A window off the chip is refused and changes nothing.
  errno = 0;
  EXPECT_EQ(first.ModifyPartSize(MTD_PART_RANGE{0x4000, 0x2000}), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadFile(root.At("/dev/mtd0")).size(), 0x4000u);
}

}  // namespace
