/*
 * Tests the encoded known-good directory and the recovery routine on a simulated flash under a
 * test root. Fault keys in the simulator's configuration make erases, writes, unlock requests or
 * the dd used for the save fail a set number of times. Each test then checks four things: the
 * return value, lines in /var/log/messages, the device bytes, and whether the device ends locked
 * and the saved copy remains.
 */
#include "fis_recover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "platform/sim_state.h"
#include "support/flash_fixture.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

TEST(KnownGoodDirectory, SixBigEndianEntriesOf256Bytes) {
  const auto image = updt::KnownGoodFisDirectory();
  // Six entries of 256 bytes each.
  ASSERT_EQ(image.size(), 1536u);
  const struct {
    const char *name;
    uint32_t base, size, length;
  } rows[] = {
      {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
      {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},          {"vendor", 0xFFED0000, 0x10000, 0x10000},
      {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].name);
    FIS_ENTRY e;
    ORVAFISEntryDecode(image.data() + i * FIS_ENTRY_SIZE, &e);
    EXPECT_EQ(std::string(e.name, strnlen(e.name, FIS_NAME_SIZE)), rows[i].name);
    EXPECT_EQ(e.flash_base, rows[i].base);
    EXPECT_EQ(e.mem_base, rows[i].base);
    EXPECT_EQ(e.size, rows[i].size);
    EXPECT_EQ(e.data_length, rows[i].length);
    // Fields the table does not set must encode as zero.
    EXPECT_EQ(e.entry_point, 0u);
    EXPECT_EQ(e.desc_cksum, 0u);
    EXPECT_EQ(e.file_cksum, 0u);
    for (unsigned char b : e.reserved) ASSERT_EQ(b, 0);
  }
  // On flash the first entry's base and data length read most significant byte first.
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 16, image.begin() + 20),
            (std::vector<unsigned char>{0xFF, 0xF0, 0x00, 0x00}));
  // 0x3A448 stored most significant byte first is 00 03 A4 48.
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 32, image.begin() + 36),
            (std::vector<unsigned char>{0x00, 0x03, 0xA4, 0x48}));
}

// The junior layout's flash: its directory device /dev/mtd5 damaged and
// locked, the package folder the work directory.
class FisRecover : public ::testing::Test {
 protected:
  void SetUp() override { Make(0x10000, ""); }
  // Rebuilds /dev on every call, so each table row starts from a fresh, locked, damaged device.
  // Partitions are laid out back to back from 0xFFF00000: 64 KiB each, except the directory of
  // dirSize.
  void Make(uint32_t dirSize, const std::string &faults) {
    orva::test::RemoveTree(root_.At("/dev"));
    std::vector<orva::test::Partition> parts;
    uint32_t base = 0xFFF00000;
    for (const char *name : {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"}) {
      uint32_t size = std::string(name) == "FIS Directory" ? dirSize : 0x10000;
      parts.push_back({name, base, size, size / 2});
      base += size;
    }
    orva::test::MakeFlash(root_, parts, "mtd.5.locked=1\n" + faults, std::min<uint32_t>(dirSize, 0x10000));
    // The damage is 0x12 over the first min(dirSize, 0x600) bytes with 0xFF after it; for dirSize
    // 0x400 all 1024 bytes are 0x12.
    damaged_ = std::string(std::min<uint32_t>(dirSize, 0x600), '\x12');
    damaged_.resize(dirSize, '\xFF');
    WriteFile(Dev(), damaged_);
    orva::test::DropChipImage(root_.path());
    orva::test::MakeDirs(root_.At("/pkg"));
    updt::test::ResetState(updt::kSixPartitionLayout, root_.At("/pkg"));
    WriteFile(root_.At("/var/log/messages"), "");
  }
  std::string Dev() const { return root_.At("/dev/mtd5"); }
  std::string Copy() const { return root_.At("/pkg/b@ckup/mtd_FIS Directory"); }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  long long Locked() const {
    orva::platform::SimState sim;
    EXPECT_TRUE(sim.Load());
    // -1 when the simulator state has no lock flag for mtd5.
    return sim.GetNumber("mtd.5.locked", -1);
  }
  // The device after a good repair: the 1536 image bytes, then 0xFF up to size, e.g. 64000 bytes
  // of 0xFF for 0x10000.
  std::string KnownGood(size_t size) const {
    const auto image = updt::KnownGoodFisDirectory();
    std::string bytes(reinterpret_cast<const char *>(image.data()), image.size());
    bytes.resize(size, '\xFF');
    return bytes;
  }

  orva::test::TestRoot root_;
  std::string damaged_;
};

TEST_F(FisRecover, WritesTheKnownGoodImageAndLocksAgain) {
  ASSERT_EQ(updt::RecoverFISDirTable_470QPlus_V284(updt::State()), 0) << Messages();
  EXPECT_TRUE(ReadFile(Dev()) == KnownGood(0x10000));
  EXPECT_EQ(Locked(), 1);
  FIS_ENTRY entries[8];
  int bytes = 0;
  // Room for eight entries, so a read-back with more than six would show in the count.
  EXPECT_EQ(ORVAMTDGetPartitionInfo(Dev().c_str(), entries, sizeof entries, &bytes), 6);
  EXPECT_EQ(bytes, 1536);
  // The directory was saved before its erase, and the copy goes once the
  // device holds the good one.
  EXPECT_NE(Messages().find("RecoverFISDirTable_470QPlus_V284(") , std::string::npos);
  // The save ran dd from the device into the backup folder in 16 KiB blocks.
  EXPECT_NE(Messages().find("): command=[" + root_.At("/bin/dd") + " if=" + Dev() +
                            " 'of=" + Copy() + "' bs=16384]\n"),
            std::string::npos)
      << Messages();
  // The save is logged before the first repair round.
  EXPECT_LT(Messages().find("command=["), Messages().find("Try to Repair MTD Partition(/dev/mtd5), [0/3]"));
  // Success removes the whole backup folder, not just the copy.
  EXPECT_FALSE(orva::test::FileExists(root_.At("/pkg/b@ckup")));
}

// Each attempt erases, writes and reads back afresh; when all three fail,
// the saved directory goes back, and when even that fails it stays saved.
enum class Ends { kKnownGood, kDamaged, kUnknown };

// With one fault, the second round succeeds and no third starts. With three erase faults the
// device is never erased, and the restore puts the damage back. The 0x400 device fails every write
// and gets its 1024-byte copy back. Six erase faults outlast the rounds and the restore, so the
// copy stays.
TEST_F(FisRecover, ThreeAttemptsThenTheSavedDirectoryGoesBack) {
  using enum Ends;
  const struct {
    const char *name;
    uint32_t dirSize;
    std::string faults;
    int result;
    Ends ends;
    bool copyKept;
    std::vector<const char *> logged;
    std::vector<const char *> absent;
  } rows[] = {
      {"erase fails once", 0x10000, "fault.erase.mtd5=1\n", 0, kKnownGood, false,
       {"ORVAMTDErasePartition(/dev/mtd5) fail", "Try to Repair MTD Partition(/dev/mtd5), [1/3]"}, {"[2/3]"}},
      {"write corrupted once", 0x10000, "fault.write.mtd5=1\n", 0, kKnownGood, false,
       {"(RecoverFISDirTable_470QPlus_V284) verify(/dev/mtd5) fail", "[1/3]"}, {"[2/3]"}},
      {"erase fails three times", 0x10000, "fault.erase.mtd5=3\n", -1, kDamaged, false,
       {"[2/3]", "(RecoverFISDirTable_470QPlus_V284) ORVAMTDErasePartition(/dev/mtd5)..."}, {"stays in"}},
      // 1 KiB of flash cannot take the 1536 bytes; its saved copy fits.
      {"device too small", 0x400, "", -1, kDamaged, false, {"(RecoverFISDirTable_470QPlus_V284) write(/dev/mtd5) fail"},
       {"stays in"}},
      {"the saved copy cannot go back either", 0x10000, "fault.erase.mtd5=6\n", -1, kUnknown, true,
       {"Try to Recover [/dev/mtd5] 3 counts failed ...", "the old directory stays in ["}, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Make(row.dirSize, row.faults);
    EXPECT_EQ(updt::RecoverFISDirTable_470QPlus_V284(updt::State()), row.result);
    for (const char *line : row.logged) EXPECT_NE(Messages().find(line), std::string::npos) << line << Messages();
    for (const char *line : row.absent) EXPECT_EQ(Messages().find(line), std::string::npos) << line;
    // kUnknown rows leave the device contents unchecked.
    if (row.ends == kKnownGood) {
      EXPECT_TRUE(ReadFile(Dev()) == KnownGood(row.dirSize));
    } else if (row.ends == kDamaged) {
      EXPECT_TRUE(ReadFile(Dev()) == damaged_);
    }
    EXPECT_EQ(orva::test::FileExists(Copy()), row.copyKept);
    if (row.copyKept) {
      EXPECT_TRUE(ReadFile(Copy()) == damaged_);
    }
    // Every row, success or failure, ends with the device locked.
    EXPECT_EQ(Locked(), 1);
  }
}

// Failures before the erase leave the directory as it was.
TEST_F(FisRecover, NothingIsErasedWithoutASavedCopy) {
  const struct {
    const char *name;
    std::string faults;
    const char *logged;
  } rows[] = {
      {"unlock refused", "fault.request.MEMUNLOCK=5\n", "(RecoverFISDirTable_470QPlus_V284) ORVAMTDUnlockPartition(/dev/mtd5) fail"},
      {"the copy fails", "fault.exec.dd=1\n", "(RecoverFISDirTable_470QPlus_V284) fail to save [/dev/mtd5]"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // A fault on the unlock request or on the dd used for the save stops the run before the first
    // round.
    Make(0x10000, row.faults);
    EXPECT_EQ(updt::RecoverFISDirTable_470QPlus_V284(updt::State()), -1);
    EXPECT_NE(Messages().find(row.logged), std::string::npos) << Messages();
    EXPECT_EQ(Messages().find("Try to Repair"), std::string::npos);
    EXPECT_TRUE(ReadFile(Dev()) == damaged_);
    // The relock runs even when the unlock itself was refused.
    EXPECT_EQ(Locked(), 1);
  }
}

TEST_F(FisRecover, MissingDeviceFailsAtTheUnlock) {
  // With the device gone, the unlock is the first step to fail, and nothing recreates the device.
  ASSERT_EQ(unlink(Dev().c_str()), 0);
  EXPECT_EQ(updt::RecoverFISDirTable_470QPlus_V284(updt::State()), -1);
  EXPECT_NE(Messages().find("ORVAMTDUnlockPartition(/dev/mtd5) fail"), std::string::npos) << Messages();
  EXPECT_FALSE(orva::test::FileExists(Dev()));
}

}  // namespace
