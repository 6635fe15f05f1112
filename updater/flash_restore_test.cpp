#include "flash_restore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash_write.h"
#include "orva/mtd.h"
#include "result_codes.h"
#include "run_state.h"
#include "support/flash_stage_box.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::WriteFile;
using Box = orva::test::FlashStageBox;

constexpr int kOrvacfg = 5;

// A write that stopped part-way: balancing takes zImage's extra block from
// rd.gz, which moves up and is recorded; zImage then fails every erase, and
// no roll-back follows (the power went).
void StopPartWay(Box &box) {
  box.Image("zImage", box.Part(1).size + 1, 'k');
  box.Image("rd.bin", 0x100, 'r');
  box.Image("AllLib.tgz", 0x3000, 'l');
  box.SetState("fault.erase.mtd1", 3);
  box.Plan();
  ASSERT_EQ(box.Backup(), 0);
  ASSERT_EQ(box.Patch(), -1);
  ASSERT_NE(box.EntryNow(2).flash_base, box.Part(2).base) << "rd.gz was moved and recorded";
  box.SetState("fault.erase.mtd1", 0);
}

// What the appliance writes to its settings partition after the restart.
std::string WriteSettings(const Box &box) {
  std::string settings = orva::test::NewImage(0x900, 's');
  WriteFile(box.Pkg() + "/settings", settings);
  std::string dev = box.Dev(kOrvacfg);
  EXPECT_EQ(ORVAMTDUnlockPartition(dev.c_str()), 0);
  EXPECT_EQ(ORVAMTDErasePartition(dev.c_str()), 0);
  EXPECT_EQ(updt::UPDTCopyFile((box.Pkg() + "/settings").c_str(), dev.c_str(), settings.size(), 4096), 0);
  return settings + std::string(box.Part(kOrvacfg).size - settings.size(), '\xFF');
}

std::string Mark(const Box &box) { return box.Pkg() + "/b@ckup/" + updt::kEraseStartedMark; }

// The mark names what the run may change: the partitions it writes and
// the ones whose old bytes lie where those go, never the settings.
TEST(FlashRestore, TheMarkNamesThePartitionsTheRunMayChange) {
  Box box;
  StopPartWay(box);
  EXPECT_EQ(ReadFile(Mark(box)), "zImage\nrd.gz\nAllLib.tgz\n");
}

// The next run puts back, as the backup has them, the partitions the mark
// names: bytes, kernel range and directory entry. What the appliance wrote
// since to a partition the mark does not name is kept. The backup goes and
// the user is told.
TEST(FlashRestore, WhatTheMarkNamesComesBackAndNothingElse) {
  Box box;
  StopPartWay(box);
  const std::string settings = WriteSettings(box);

  ASSERT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kUpgradeSuccess) << box.Messages();
  for (int n = 0; n < 8; ++n) {
    if (n == kOrvacfg) continue;
    EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << box.Part(n).name;
    FIS_ENTRY entry = box.EntryNow(n);
    EXPECT_EQ(entry.flash_base, box.Part(n).base) << box.Part(n).name;
    EXPECT_EQ(entry.size, box.Part(n).size) << box.Part(n).name;
    EXPECT_EQ(entry.data_length, box.Part(n).datalen) << box.Part(n).name;
  }
  EXPECT_TRUE(ReadFile(box.Dev(kOrvacfg)) == settings) << "the settings written since are lost";
  EXPECT_FALSE(FileExists(box.Pkg() + "/b@ckup"));
  const std::string log = box.Messages();
  EXPECT_NE(log.find("UPDTFinishInterruptedUpdate("), std::string::npos) << log;
  EXPECT_NE(log.find("): the flash is back as it was before the update that stopped\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ORVAMTDErasePartition(/dev/mtd5)"), std::string::npos) << log;
  EXPECT_NE(ReadFile(box.Root().At("/tmp/update.message")).find("has been put back"), std::string::npos);

  // Done once: a second look finds nothing to do.
  const size_t before = box.Messages().size();
  ASSERT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kUpgradeSuccess);
  EXPECT_EQ(box.Messages().substr(before), "");
}

// A mark that names nothing comes from a run that did not say: every
// partition balancing may move is suspect, the fixed ones are not.
TEST(FlashRestore, AMarkThatNamesNothingPutsBackEveryMovablePartition) {
  Box box;
  StopPartWay(box);
  WriteFile(Mark(box), "");
  const std::string settings = WriteSettings(box);
  ASSERT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kUpgradeSuccess) << box.Messages();
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << box.Part(n).name;
  EXPECT_TRUE(ReadFile(box.Dev(kOrvacfg)) == settings);
}

// The repair of the directory saves it, then erases and rewrites it: a cut
// in between leaves an erased directory, and its own bytes come back.
TEST(FlashRestore, ADirectoryLeftErasedByACutRepairComesBack) {
  Box box;
  const std::string directory = box.Dev(7);
  ASSERT_TRUE(updt::SavePartition("repair", directory, "FIS Directory"));
  EXPECT_EQ(ReadFile(Mark(box)), "FIS Directory\n");
  ASSERT_EQ(ORVAMTDUnlockPartition(directory.c_str()), 0);
  ASSERT_EQ(ORVAMTDErasePartition(directory.c_str()), 0);

  ASSERT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kUpgradeSuccess) << box.Messages();
  box.ExpectOldFlash();
  EXPECT_FALSE(FileExists(box.Pkg() + "/b@ckup"));
}

// An unmarked backup holds nothing the flash lacks: nothing is put back,
// and the backup step removes it later.
TEST(FlashRestore, AnUnmarkedBackupIsNoReasonToTouchTheFlash) {
  Box box;
  box.Plan();
  ASSERT_EQ(box.Backup(), 0);
  ASSERT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kUpgradeSuccess);
  EXPECT_EQ(box.Messages().find("UPDTFinishInterruptedUpdate("), std::string::npos);
  EXPECT_TRUE(FileExists(box.Pkg() + "/b@ckup/mtd_zImage"));
  EXPECT_FALSE(FileExists(box.Root().At("/tmp/update.message")));
}

// What cannot be put back stops the run: the marked backup stays for the
// next try, the log says where, the user is told not to restart.
TEST(FlashRestore, WhatCannotBePutBackStopsTheRunAndKeepsTheBackup) {
  const struct {
    const char *name;
    void (*breakIt)(Box &);
    const char *logged;
  } rows[] = {
      {"a copy is missing", [](Box &b) { (void)std::remove((b.Pkg() + "/b@ckup/mtd_rd.gz").c_str()); },
       "): the backup holds no whole copy of [rd.gz]"},
      {"the copy of the directory is unreadable",
       [](Box &b) { WriteFile(b.Pkg() + "/b@ckup/mtd_FIS Directory", std::string(0x1000, '\xFF')); },
       "): the backup holds no readable copy of the directory"},
      {"rd.gz cannot be erased", [](Box &b) { b.SetState("fault.erase.mtd2", 3); },
       "Try to Recover [/dev/mtd2] 3 counts failed ..."},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Box box;
    StopPartWay(box);
    row.breakIt(box);
    EXPECT_EQ(updt::UPDTFinishInterruptedUpdate(updt::State()), updt::kErrFlashWrite);
    const std::string log = box.Messages();
    EXPECT_NE(log.find(row.logged), std::string::npos) << log;
    EXPECT_NE(log.find("): the flash could not be put back; the old partitions stay in [" + box.Pkg() + "/b@ckup]"),
              std::string::npos)
        << log;
    EXPECT_TRUE(FileExists(Mark(box)));
    EXPECT_NE(ReadFile(box.Root().At("/tmp/update.message")).find("could not be put back"), std::string::npos);
  }
}

}  // namespace
