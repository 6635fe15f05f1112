/*
 * Tests RCPartitionConfigs against a shell script that stands in for /sbin/sfdisk inside the test
 * root. Each call appends the script's arguments to a log file and prints a listing the test has
 * chosen. The cases check how the start sector, the sector count and the hexadecimal id are read
 * from the partition's line. They also check that every failure returns -1 and leaves the outputs
 * as they were. Further cases check the exact argument list the tool receives, and that bad
 * arguments return before the tool is run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "orva/disk.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// A partition tool stand-in in the root: logs its arguments, one per line
// ending in "|", and prints the listing the test chose.
class PartitionProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes each argument followed by "|", then a newline per call, so each call
    // becomes one line of sfdisk.args.
    WriteFile(root_.At("/sbin/sfdisk"), "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + root_.At("/sfdisk.args") +
                                            "'\necho >> '" + root_.At("/sfdisk.args") + "'\ncat '" +
                                            root_.At("/sfdisk.out") + "'\n");
    // The script must be executable to be run as the tool.
    ASSERT_EQ(chmod(root_.At("/sbin/sfdisk").c_str(), 0755), 0);
  }
  void Listing(const std::string &text) { WriteFile(root_.At("/sfdisk.out"), text); }
  std::string Args() const { return ReadFile(root_.At("/sfdisk.args")); }

  orva::test::TestRoot root_;
};

TEST_F(PartitionProbe, ParsesThePartitionLine) {
  const std::string header =
      "\nDisk /dev/hda: 9729 cylinders, 255 heads, 63 sectors/track\n"
      "Units = sectors of 512 bytes, counting from 0\n\n"
      "   Device Boot    Start       End   #sectors  Id  System\n";
  // The 26-character line is padded to 61 characters, so "83" fills columns 61 and 62. The
  // 63-character cut then drops the blank that must follow the id, and SplitLine fails.
  const std::string padded = "/dev/hda1 63 273104 273042" + std::string(61 - 26, ' ');
  const struct {
    const char *label;
    std::string listing;
    int64_t sectors;
    uint32_t start;
    uint32_t id;
  } cases[] = {
      {"plain", "/dev/hda1 63 273104 273042 83 Linux\n", 273042, 63, 0x83},
      {"tabs and runs of blanks", "/dev/hda1\t 63   273104\t273042  83  Linux\n", 273042, 63, 0x83},
      {"hexadecimal id", "/dev/hda1 530145 3907024064 3906493920 fd Linux raid autodetect\n", 3906493920LL,
       530145, 0xFD},
      {"blank after the id ends the line", "/dev/hda1 63 273104 273042 83 \n", 273042, 63, 0x83},
      {"header lines first", header + "/dev/hda1 63 273104 273042 83 Linux\n/dev/hda2 1 2 3 82 swap\n", 273042, 63,
       0x83},
      {"long system name cut at 63", "/dev/hda1 63 273104 273042 83 " + std::string(80, 'x') + "\n", 273042, 63,
       0x83},
      {"no system name", "/dev/hda1 63 273104 273042 83\n", -1, 7, 7},
      {"no system name nor newline", "/dev/hda1 63 273104 273042 83", -1, 7, 7},
      {"fewer tokens", "/dev/hda1 63 273104\n", -1, 7, 7},
      {"blank after the id cut off at 63", padded + "83 Linux\n", -1, 7, 7},
      {"no output", "", -1, 7, 7},
      {"another partition only", "/dev/hda2 63 273104 273042 83 Linux\n", -1, 7, 7},
      {"boot flag column", "/dev/hda1 * 63 273104 273042 83 Linux\n", -1, 7, 7},
  };
  for (const auto &c : cases) {
    Listing(c.listing);
    // Any failure returns before *start and *id are written, so the sentinel 7 shows they were
    // left alone.
    uint32_t start = 7;
    uint32_t id = 7;
    EXPECT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &id), c.sectors) << c.label;
    EXPECT_EQ(start, c.start) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
  }
}

TEST_F(PartitionProbe, DiskWithOrWithoutDevPrefixGivesTheSameCommand) {
  Listing("/dev/hda3 1333332 3907024064 3905690733 83 Linux\n");
  uint32_t start = 0;
  uint32_t id = 0;
  EXPECT_EQ(RCPartitionConfigs(3, "/dev/hda", &start, &id), 3905690733LL);
  EXPECT_EQ(RCPartitionConfigs(3, "hda", &start, &id), 3905690733LL);
  EXPECT_EQ(start, 1333332u);
  // "/dev/" is stripped and added back, so "/dev/hda" and "hda" produce identical lines.
  EXPECT_EQ(Args(), "-l|-uS|-N3|/dev/hda|\n-l|-uS|-N3|/dev/hda|\n");
}

TEST_F(PartitionProbe, DiskNameReachesTheToolAsOneArgument) {
  Listing("");
  uint32_t start = 0;
  uint32_t id = 0;
  EXPECT_EQ(RCPartitionConfigs(1, "hda; touch /x", &start, &id), -1);
  // The whole name reaches the tool as one argument, and -1 follows because the listing is empty.
  EXPECT_EQ(Args(), "-l|-uS|-N1|/dev/hda; touch /x|\n");
}

TEST_F(PartitionProbe, BadArgumentsDoNotRunTheTool) {
  Listing("/dev/hda1 63 273104 273042 83 Linux\n");
  uint32_t value = 0;
  EXPECT_EQ(RCPartitionConfigs(0, "hda", &value, &value), -1);
  EXPECT_EQ(RCPartitionConfigs(-1, "hda", &value, &value), -1);
  EXPECT_EQ(RCPartitionConfigs(1, nullptr, &value, &value), -1);
  EXPECT_EQ(RCPartitionConfigs(1, "hda", nullptr, &value), -1);
  EXPECT_EQ(RCPartitionConfigs(1, "hda", &value, nullptr), -1);
  // The argument log was never created, so the tool never ran for any of these calls.
  EXPECT_FALSE(orva::test::FileExists(root_.At("/sfdisk.args")));
}

}  // namespace
