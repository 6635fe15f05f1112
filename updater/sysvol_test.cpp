/*
 * Tests the system-volume checks inside a test root, where a shell script stands in for sfdisk and
 * a simulation config supplies the md0 component size. Each test walks a table of rows. Before
 * each row it clears the disk listing and the log, then calls the check and compares the result
 * and the logged text.
 */
#include "sysvol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// A disk whose partitions the test lays out, and an md0 array, behind the
// partition tool stand-in and the emulated md request.
class SystemVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script strips "-N" from its third argument to pick /disk/hdaN, prints that file only if
    // it exists, and always exits 0; the rows show that an empty listing counts as a failed query.
    WriteFile(root_.At("/sbin/sfdisk"), "#!/bin/sh\nf='" + root_.At("/disk/hda") + "'\"${3#-N}\"\n[ -f \"$f\" ] && cat \"$f\"\nexit 0\n");
    ASSERT_EQ(chmod(root_.At("/sbin/sfdisk").c_str(), 0755), 0);
    WriteFile(root_.At("/dev/md0"), "");
    // An empty config holds no component size, so the RAID query fails until RaidComponent writes
    // one.
    WriteFile(root_.At("/sys/orva-sim.conf"), "");
  }
  // Partition n of /dev/hda; 0 sectors leaves it out of the listing.
  void Partition(int n, uint32_t start, int64_t sectors) {
    if (sectors == 0) return;
    // Writes device, start, end, size and id; for example, Partition(1, 63, 273042) gives
    // "/dev/hda1 63 273104 273042 83 Linux".
    WriteFile(root_.At("/disk/hda" + std::to_string(n)), "/dev/hda" + std::to_string(n) + " " +
                                                            std::to_string(start) + " " +
                                                            std::to_string(start + sectors - 1) + " " +
                                                            std::to_string(sectors) + " 83 Linux\n");
  }
  void RaidComponent(const std::string &kib) {
    // An empty size clears the key, which makes the array read as not active.
    WriteFile(root_.At("/sys/orva-sim.conf"), kib.empty() ? "" : "md.0.component_kib=" + kib + "\n");
  }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }

  orva::test::TestRoot root_;
};

TEST_F(SystemVolume, ResizableWhenTheThirdPartitionStartsLate) {
  // The threshold is strict, so a start of exactly 1333331 is not resizable; the largest uint32
  // start still passes.
  const struct {
    uint32_t start;
    int64_t sectors;
    int resizable;
    const char *logged;
  } rows[] = {
      {1333332, 1000, 1, ""},
      {4294967295u, 1000, 1, ""},
      {1333331, 1000, 0, "sysvol.cpp:%d System Partition is not resizeable. (1333331)\n"},
      {0, 0, 0, "sysvol.cpp:%d RCPartitionConfigs(/dev/hda3) failed\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.start);
    // Clears the previous row's partitions and log, so each row sees only its own.
    orva::test::RemoveTree(root_.At("/disk"));
    WriteFile(root_.At("/var/log/messages"), "");
    Partition(3, row.start, row.sectors);
    EXPECT_EQ(updt::UPDTIsSysPartResizable(), row.resizable);
    std::string logged = Messages();
    std::string want = row.logged;
    // Splices the logged line number in place of "%d": the digits between the first colon and the
    // next non-digit, e.g. "27" from "sysvol.cpp:27 ...".
    if (size_t at = want.find("%d"); at != std::string::npos) {
      // The line number is the code's; the rest of the line is fixed.
      size_t colon = logged.find(':');
      ASSERT_NE(colon, std::string::npos) << logged;
      size_t digits = logged.find_first_not_of("0123456789", colon + 1);
      want.replace(at, 2, logged.substr(colon + 1, digits - colon - 1));
    }
    // The whole log must match, so a row with "" forbids any log line.
    EXPECT_EQ(logged, want);
  }
}

TEST_F(SystemVolume, RoomOnTheRaidArray) {
  // The need is extract plus 10240 KiB. For example, 989760 + 10240 = 1000000 just fits, and
  // 4294957055 reaches the uint32 maximum. An extract of INT64_MAX overflows and is logged as
  // INT64_MAX.
  const struct {
    std::string componentKiB;
    int64_t extract;
    int sufficient;
    const char *logged;
  } rows[] = {
      {"10240", 0, 1, nullptr},
      {"10239", 0, 0, "System Partition is not sufficient. (10239 < 10240)"},
      {"1000000", 989760, 1, nullptr},
      {"1000000", 989761, 0, "System Partition is not sufficient. (1000000 < 1000001)"},
      {"4294967295", 4294957055, 1, nullptr},
      {"0", -10240, 1, nullptr},  // a negative need always fits
      {"0", -10239, 0, "(0 < 1)"},
      {"1000000", INT64_MAX, 0, "System Partition is not sufficient. (1000000 < 9223372036854775807)"},
      {"", 0, 0, "ORVARaidComponentSize(0) failed"},  // array not active
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.componentKiB + " " + std::to_string(row.extract));
    WriteFile(root_.At("/var/log/messages"), "");
    RaidComponent(row.componentKiB);
    EXPECT_EQ(updt::IsSysPartSufficient(row.extract, true), row.sufficient);
    // A null expectation requires an empty log; otherwise the text need only appear somewhere in
    // it.
    if (row.logged != nullptr) {
      EXPECT_NE(Messages().find(row.logged), std::string::npos) << Messages();
    } else {
      EXPECT_EQ(Messages(), "");
    }
  }
}

// Half the sectors of /dev/hda1; the factory size counts as the resized size
// when the disk leaves room for it.
TEST_F(SystemVolume, RoomOnTheFirstDiskPartition) {
  // Available KiB is sectors / 2. The factory 273042 sectors give 136521 KiB, or 265041 KiB once
  // resized to 530082 sectors. A 273043-sector partition skips the resize test and also gives
  // 136521 KiB by integer division.
  const struct {
    const char *name;
    int64_t systemSectors;
    uint32_t thirdStart;  // 0: no third partition
    int64_t extract;
    int sufficient;
    const char *logged;
  } rows[] = {
      {"resizable: 265041 KiB fit", 273042, 1333332, 265041 - 10240, 1, nullptr},
      {"resizable: 265042 KiB do not", 273042, 1333332, 265042 - 10240, 0, "(265041 < 265042)"},
      {"not resizable: 136521 KiB fit", 273042, 1333331, 136521 - 10240, 1, "not resizeable. (1333331)"},
      {"not resizable: 136522 KiB do not", 273042, 1333331, 136522 - 10240, 0, "(136521 < 136522)"},
      {"no third partition", 273042, 0, 136521 - 10240, 1, "RCPartitionConfigs(/dev/hda3) failed"},
      {"other size: third partition not asked", 273043, 1333332, 136522 - 10240, 0, "(136521 < 136522)"},
      {"large disk", 530082, 0, 265041 - 10240, 1, nullptr},
      {"no system partition", 0, 1333332, 0, 0, "RCPartitionConfigs(/dev/hda1) failed"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    orva::test::RemoveTree(root_.At("/disk"));
    WriteFile(root_.At("/var/log/messages"), "");
    Partition(1, 63, row.systemSectors);
    // Only the third partition's start matters; its 1000 sectors are arbitrary.
    if (row.thirdStart != 0) Partition(3, row.thirdStart, 1000);
    EXPECT_EQ(updt::IsSysPartSufficient(row.extract, false), row.sufficient);
    if (row.logged != nullptr) {
      EXPECT_NE(Messages().find(row.logged), std::string::npos) << Messages();
    } else {
      EXPECT_EQ(Messages(), "");
    }
    // This size is not the factory size, so the resize test must never run and log "resizeable".
    if (row.systemSectors == 273043) {
      EXPECT_EQ(Messages().find("resizeable"), std::string::npos);
    }
  }
}

}  // namespace
