/*
 * Tests the directory reader against a fake device under a test root, checking its two-call
 * pattern: count with a null buffer, then copy into a buffer of the returned byte size. Images
 * come from EncodeDirectory followed by a chosen tail, so each test sets whether erased flash or
 * the device's end follows the entries. Failures are judged by the return value, by the byte count
 * left alone, and by the line appended to the messages log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mtd/fis_directory.h"
#include "orva/mtd.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::TestRoot;
using orva::test::WriteFile;

// The zero-initialised entry and the copy of at most FIS_NAME_SIZE - 1 characters keep the name
// terminated; the entry point and checksums stay zero.
FIS_ENTRY Entry(const char *name, uint32_t base, uint32_t size, uint32_t dataLength) {
  FIS_ENTRY entry{};
  std::strncpy(entry.name, name, FIS_NAME_SIZE - 1);
  entry.flash_base = base;
  entry.mem_base = base;
  entry.size = size;
  entry.data_length = dataLength;
  return entry;
}

// The on-flash image of a directory: the entries, big-endian, then what
// follows them (erased flash, or nothing when the device just ends).
std::string DirectoryImage(const std::vector<FIS_ENTRY> &entries, const std::string &tail) {
  // A size of 0 adds no padding, so the tail alone decides what the reader meets after the last
  // entry.
  return orva::mtd::EncodeDirectory(entries.data(), entries.size(), 0) + tail;
}

// With FIS_ENTRY_SIZE 256, this is 0x10000 - 768 bytes, so three entries plus this tail make a 64
// KiB device.
const std::string kErased(0x10000 - 3 * FIS_ENTRY_SIZE, '\xFF');

class PartitionDirectory : public ::testing::Test {
 protected:
  std::string Device() const { return root_.At("/dev/mtd5"); }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  TestRoot root_;
  // Memory base equals flash base through Entry; the test checks the decoded name, flash base,
  // size and data length.
  const std::vector<FIS_ENTRY> entries_ = {Entry("RedBoot", 0xFFF00000, 0x40000, 0x3A448),
                                           Entry("zImage", 0xFFE00000, 0xD0000, 0xC5EDA),
                                           Entry("FIS Directory", 0xFFFF0000, 0x10000, 0x600)};
};

TEST_F(PartitionDirectory, ErasedFirstEntryMeansAnEmptyDirectory) {
  WriteFile(Device(), std::string(0x10000, '\xFF'));
  int bytes = -1;
  EXPECT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), nullptr, 0, &bytes), 0);
  EXPECT_EQ(bytes, 0);
  FIS_ENTRY one;
  bytes = -1;
  // A real buffer of one entry is accepted; the erased first entry returns 0 before any size
  // check.
  EXPECT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), &one, sizeof one, &bytes), 0);
  EXPECT_EQ(bytes, 0);
}

TEST_F(PartitionDirectory, CountThenCopyDecodesEveryEntry) {
  WriteFile(Device(), DirectoryImage(entries_, kErased));
  int bytes = 0;
  ASSERT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), nullptr, 0, &bytes), 3);
  ASSERT_EQ(bytes, 3 * FIS_ENTRY_SIZE);

  std::vector<FIS_ENTRY> copy(3);
  int copied = 0;
  // Passing the counted 768 bytes as the size fits exactly, because the fourth read finds erased
  // flash and returns before its space is checked.
  ASSERT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), copy.data(), bytes, &copied), 3);
  EXPECT_EQ(copied, bytes);
  for (size_t i = 0; i < copy.size(); ++i) {
    EXPECT_STREQ(copy[i].name, entries_[i].name) << i;
    EXPECT_EQ(copy[i].flash_base, entries_[i].flash_base) << i;
    EXPECT_EQ(copy[i].size, entries_[i].size) << i;
    EXPECT_EQ(copy[i].data_length, entries_[i].data_length) << i;
  }
  EXPECT_EQ(Messages(), "");
}

TEST_F(PartitionDirectory, BufferOneEntryShortIsNotEnoughMemory) {
  WriteFile(Device(), DirectoryImage(entries_, kErased));
  std::vector<FIS_ENTRY> copy(3);
  int bytes = 12345;
  // A 512-byte buffer fails when the third entry needs 768 bytes.
  EXPECT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), copy.data(), 2 * FIS_ENTRY_SIZE, &bytes), -1);
  EXPECT_EQ(bytes, 12345) << "the byte count is stored only on success";
  EXPECT_NE(Messages().find("ORVAMTDGetPartitionInfo("), std::string::npos);
  EXPECT_NE(Messages().find("): not enough memory\n"), std::string::npos) << Messages();
}

TEST_F(PartitionDirectory, DeviceEndingBeforeTheErasedEntryIsAReadFailure) {
  const std::pair<const char *, std::string> cases[] = {
      {"ends on an entry boundary", ""},
      {"ends inside an entry", std::string(100, '\xFF')},
  };
  for (const auto &[label, tail] : cases) {
    // An empty tail makes the fourth read return 0 bytes; a 100-byte erased tail makes it return
    // 100. Both are short reads, even though those bytes are erased.
    WriteFile(Device(), DirectoryImage(entries_, tail));
    size_t before = Messages().size();
    int bytes = 0;
    EXPECT_EQ(ORVAMTDGetPartitionInfo(Device().c_str(), nullptr, 0, &bytes), -1) << label;
    // errno is 0 because a short read sets none and the reader clears it first.
    EXPECT_NE(Messages().find(": failed to read from " + Device() + "(errno = 0)\n", before), std::string::npos)
        << label << "\n" << Messages();
  }
}

TEST_F(PartitionDirectory, RefusesBadArgumentsAndMissingDevices) {
  WriteFile(Device(), DirectoryImage(entries_, kErased));
  FIS_ENTRY buffer[3];
  int bytes = 0;
  const std::string device = Device();
  struct Case {
    const char *label;
    const char *device;
    FIS_ENTRY *buffer;
    int size;
    int *bytes;
  } cases[] = {
      {"no device", nullptr, nullptr, 0, &bytes},
      {"no byte count", device.c_str(), nullptr, 0, nullptr},
      {"buffer of size 0", device.c_str(), buffer, 0, &bytes},
      {"negative size", device.c_str(), buffer, -256, &bytes},
      {"size without a buffer", device.c_str(), nullptr, 768, &bytes},
  };
  // Each case must add exactly one parameter-error line, so only the slice of the log after the
  // call is checked.
  for (const Case &c : cases) {
    std::string before = Messages();
    EXPECT_EQ(ORVAMTDGetPartitionInfo(c.device, c.buffer, c.size, c.bytes), -1) << c.label;
    std::string logged = Messages().substr(before.size());
    EXPECT_TRUE(logged.starts_with("ORVAMTDGetPartitionInfo(") && logged.ends_with("): parameter error\n"))
        << c.label << ": " << logged;
  }
  // A device that does not exist is expected to log the open failure with errno 2.
  EXPECT_EQ(ORVAMTDGetPartitionInfo(root_.At("/dev/mtd9").c_str(), nullptr, 0, &bytes), -1);
  EXPECT_NE(Messages().find("): fail to open mtd device, errno = 2\n"), std::string::npos) << Messages();
}

}  // namespace
