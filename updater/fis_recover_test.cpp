#include "fis_recover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "platform/sim_state.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

TEST(KnownGoodDirectory, SixBigEndianEntriesOf256Bytes) {
  const auto image = updt::KnownGoodFisDirectory();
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
    EXPECT_EQ(e.entry_point, 0u);
    EXPECT_EQ(e.desc_cksum, 0u);
    EXPECT_EQ(e.file_cksum, 0u);
    for (unsigned char b : e.reserved) ASSERT_EQ(b, 0);
  }
  // On flash the first entry's base and data length read most significant byte first.
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 16, image.begin() + 20),
            (std::vector<unsigned char>{0xFF, 0xF0, 0x00, 0x00}));
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 32, image.begin() + 36),
            (std::vector<unsigned char>{0x00, 0x03, 0xA4, 0x48}));
}

// A device that takes at most `chunk` bytes a call, interrupted `eintr`
// times first, failing (returning `failWith`) from call number `failAt` on.
struct Script {
  size_t chunk = 1536;
  int eintr = 0;
  int failAt = -1;
  ssize_t failWith = -1;
};
struct ScriptedDevice {
  Script script;
  int calls = 0;
  std::string taken;

  ssize_t operator()(const unsigned char *data, size_t length) {
    if (int call = calls++; script.failAt >= 0 && call >= script.failAt) {
      errno = EIO;
      return script.failWith;
    }
    if (script.eintr > 0) {
      --script.eintr;
      errno = EINTR;
      return -1;
    }
    size_t n = std::min(script.chunk, length);
    taken.append(reinterpret_cast<const char *>(data), n);
    return static_cast<ssize_t>(n);
  }
};

TEST(WriteAll, GoesOnAfterPartialWritesAndStopsOnFailure) {
  const auto image = updt::KnownGoodFisDirectory();
  const std::string all(reinterpret_cast<const char *>(image.data()), image.size());
  const struct {
    const char *name;
    Script script;
    bool ok;
    int calls;
  } rows[] = {
      {"one write", {}, true, 1},
      {"100 bytes a call", {.chunk = 100}, true, 16},
      {"700 bytes a call", {.chunk = 700}, true, 3},
      {"one byte a call", {.chunk = 1}, true, 1536},
      {"interrupted twice", {.chunk = 1000, .eintr = 2}, true, 4},
      {"fails on the third call", {.chunk = 100, .failAt = 2}, false, 3},
      {"takes nothing", {.chunk = 100, .failAt = 1, .failWith = 0}, false, 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDevice device;
    device.script = row.script;
    EXPECT_EQ(updt::WriteAll(device, image.data(), image.size()), row.ok);
    EXPECT_EQ(device.calls, row.calls);
    if (row.ok) {
      EXPECT_EQ(device.taken, all);
    } else {
      EXPECT_EQ(device.taken, all.substr(0, device.taken.size()));
    }
  }
}

constexpr const char *kLocked64K = "mtd.5.size=0x10000\nmtd.5.erasesize=0x10000\nmtd.5.locked=1\n";

// The junior layout's directory device /dev/mtd5, damaged and locked.
class FisRecover : public ::testing::Test {
 protected:
  void SetUp() override {
    State(kLocked64K);
    WriteFile(Dev(), damaged_);
    std::strcpy(state_.gszDevMtdPartition, "/dev/mtd5");
  }
  void State(const std::string &lines) { WriteFile(root_.At("/sys/orva-sim.conf"), lines); }
  std::string Dev() const { return root_.At("/dev/mtd5"); }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  long long Locked() const {
    orva::platform::SimState sim;
    EXPECT_TRUE(sim.Load());
    return sim.GetNumber("mtd.5.locked", -1);
  }

  orva::test::TestRoot root_;
  updt::RunState state_;
  const std::string damaged_ = std::string(0x600, '\x12') + std::string(0x10000 - 0x600, '\xFF');
};

TEST_F(FisRecover, WritesTheKnownGoodImageAndLocksAgain) {
  ASSERT_EQ(updt::RecoverFISDirTable_470QPlus_V284(state_), 0) << Messages();
  const auto image = updt::KnownGoodFisDirectory();
  const std::string flash = ReadFile(Dev());
  ASSERT_EQ(flash.size(), 0x10000u);
  EXPECT_EQ(flash.substr(0, 1536), std::string(reinterpret_cast<const char *>(image.data()), image.size()));
  EXPECT_EQ(flash.substr(1536), std::string(0x10000 - 1536, '\xFF'));
  EXPECT_EQ(Locked(), 1);
  EXPECT_EQ(Messages(), "");

  FIS_ENTRY entries[8];
  int bytes = 0;
  EXPECT_EQ(ORVAMTDGetPartitionInfo(Dev().c_str(), entries, sizeof entries, &bytes), 6);
  EXPECT_EQ(bytes, 1536);
}

TEST_F(FisRecover, EveryFailureLocksTheDeviceAgain) {
  const struct {
    const char *name;
    std::string state;  // the kernel state
    size_t flashBytes;
    const char *logged;
    int error;  // the last error recorded, or 0 for none
    bool untouched;
  } rows[] = {
      {"unlock refused", kLocked64K + std::string("fault.request.MEMUNLOCK=5\n"), 0x10000, "(RecoverFISDirTable_470QPlus_V284) ORVAMTDUnlockPartition(/dev/mtd5) fail",
       0, true},
      {"erase fails", kLocked64K + std::string("fault.erase.mtd5=1\n"), 0x10000, "(RecoverFISDirTable_470QPlus_V284) ORVAMTDErasePartition(/dev/mtd5) fail",
       0, true},
      // 1 KiB of flash cannot take the 1536 bytes.
      {"device too small", "mtd.5.size=0x400\nmtd.5.erasesize=0x400\nmtd.5.locked=1\n", 0x400,
       "(RecoverFISDirTable_470QPlus_V284) write(/dev/mtd5) fail", ERR_READ_FAILED, false},
      // The flash takes the bytes but keeps one bit wrong.
      {"write corrupted", kLocked64K + std::string("fault.write.mtd5=1\n"), 0x10000, "(RecoverFISDirTable_470QPlus_V284) verify(/dev/mtd5) fail",
       ERR_BAD_DATA, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    State(row.state);
    WriteFile(Dev(), damaged_.substr(0, row.flashBytes));
    WriteFile(root_.At("/var/log/messages"), "");
    VRELErrSetCode(0);
    EXPECT_EQ(updt::RecoverFISDirTable_470QPlus_V284(state_), -1);
    EXPECT_NE(Messages().find(row.logged), std::string::npos) << Messages();
    EXPECT_NE(Messages().find("fis_recover.cpp:"), std::string::npos) << Messages();
    EXPECT_EQ(VRELErrGet(), row.error);
    EXPECT_EQ(Locked(), 1);
    if (row.untouched) {
      EXPECT_EQ(ReadFile(Dev()), damaged_.substr(0, row.flashBytes));
    }
  }
}

TEST_F(FisRecover, MissingDeviceFailsAtTheUnlock) {
  ASSERT_EQ(unlink(Dev().c_str()), 0);
  EXPECT_EQ(updt::RecoverFISDirTable_470QPlus_V284(state_), -1);
  EXPECT_NE(Messages().find("ORVAMTDUnlockPartition(/dev/mtd5) fail"), std::string::npos) << Messages();
  EXPECT_FALSE(orva::test::FileExists(Dev()));
}

}  // namespace
