// Power loss during a raw-flash update, the twin of the flash power-loss
// test: updater is killed, with every process it started, at a random point
// of the flash stage, on raw-flash appliances. Half of the packages make
// the run re-partition the flash (which empties every partition), every
// third run fails a write and rolls back. Whatever the moment, every
// partition must hold its old bytes or the bytes an uninterrupted run
// leaves, unless the backup folder holds a complete copy of the old flash.
// After the restart a second run of the same package must succeed and
// leave exactly what an uninterrupted run leaves: a run that finds the
// flash half re-partitioned puts it back from the backup first.
//
// Seed and number of cuts: support/power_cut.h (6 cuts by default).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/power_cut.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::UpdaterProcess;

constexpr int kParts = orva::test::kEightParts;
constexpr const char *const *kNames = orva::test::kEightPartitionNames;

// The two packages: images that fit, and a kernel one 16 KiB unit too large.
const std::vector<std::string> kPackages[] = {
    {"--image", "zImage=0x150000", "--image", "rd.bin=0x2F0000"},
    {"--image", "zImage=0x1A4000"},
};

std::vector<std::string> Partitions(const Box &box) {
  std::vector<std::string> bytes;
  for (int n = 0; n < kParts; ++n) bytes.push_back(ReadFile(box.At("/dev/mtd" + std::to_string(n))));
  return bytes;
}

// What an uninterrupted run of a package leaves.
std::vector<std::string> Planned(const std::vector<std::string> &package) {
  Box box({"--rawflash"});
  std::string folder = box.Package(package);
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  return Partitions(box);
}

TEST(RawFlashPowerLoss, EveryPartitionIsOldNewOrSavedWheneverThePowerGoesAndASecondRunSucceeds) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSubreaperUnderEmulation);
  const auto [seed, cuts] = orva::test::SeriesFromEnvironment(6);
  std::mt19937 random(seed);
  // Backup 20-65, writing 65-100 (and the roll-back's 65-100 again).
  std::uniform_int_distribution<int> cutAt(20, 100);
  std::uniform_int_distribution<int> extraUs(0, 3000);
  orva::test::Subreaper subreaper;
  ASSERT_TRUE(subreaper.active());

  const std::vector<std::string> planned[] = {Planned(kPackages[0]), Planned(kPackages[1])};
  int cutInFlash = 0;
  for (int i = 0; i < cuts; ++i) {
    Box box({"--rawflash"});
    const int kind = i % 2;
    const bool rollBack = i % 3 == 2;
    if (rollBack) box.SetState("fault.write.mtd1", "1");
    const std::vector<std::string> old = Partitions(box);
    std::string folder = box.Package(kPackages[kind]);
    int target = cutAt(random);
    int extra = extraUs(random);

    UpdaterProcess run(box, folder);
    const orva::test::Cut cut = orva::test::CutWhenFlashReaches(run, box, target, extra);
    if (cut.inFlash) ++cutInFlash;
    std::string where = "cut " + std::to_string(i) + " (seed " + std::to_string(seed) + ", at " +
                        std::to_string(target) + " + " + std::to_string(extra) + " us, progress \"" + cut.progress +
                        "\"" + (kind == 1 ? ", re-partition" : "") + (rollBack ? ", roll-back" : "") + ")";

    bool saved = true;
    for (int n = 0; n < kParts; ++n) {
      std::string copy = folder + "/b@ckup/mtd_" + kNames[n];
      saved = saved && FileExists(copy) && ReadFile(copy) == old[static_cast<size_t>(n)];
    }
    const std::vector<std::string> now = Partitions(box);
    for (int n = 0; n < kParts; ++n) {
      bool isOld = now[static_cast<size_t>(n)] == old[static_cast<size_t>(n)];
      bool isNew = now[static_cast<size_t>(n)] == planned[kind][static_cast<size_t>(n)];
      EXPECT_TRUE(isOld || isNew || saved)
          << where << ": " << kNames[n] << " is neither old nor new, and the backup is not complete\n"
          << box.Messages();
    }
    if (cut.finished) {
      EXPECT_EQ(run.ExitStatus(), rollBack ? 20 : 0) << where;
      EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
    }

    // The restart (the kernel keeps its table), then the same update again.
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, "fault.write.mtd1"), 0)
        << where << ": the second run failed\n"
        << box.Messages();
    const std::vector<std::string> after = Partitions(box);
    for (int n = 0; n < kParts; ++n) {
      EXPECT_TRUE(after[static_cast<size_t>(n)] == planned[kind][static_cast<size_t>(n)])
          << where << ": " << kNames[n] << " after the second run\n"
          << box.Messages();
    }
  }
  std::printf("%d of %d runs were cut inside the flash stage\n", cutInFlash, cuts);
  EXPECT_GE(cutInFlash, cuts / 2) << "the cuts miss the flash stage";
}

// A roll-back that fails after a re-partition leaves the mark and the
// backup; the next run puts the old flash back before it starts.
TEST(RawFlashPowerLoss, AnUnfinishedRepartitionIsPutBackByTheNextRun) {
  Box box({"--rawflash"});
  const std::vector<std::string> old = Partitions(box);
  box.SetState("fault.write.mtd1", "2");
  std::string folder = box.Package(kPackages[1]);
  auto first = box.Update(folder);
  ASSERT_EQ(first.exitStatus, 20) << box.Messages();
  ASSERT_TRUE(FileExists(folder + "/b@ckup/repartitioning"));
  ASSERT_NE(ReadFile(box.At("/dev/mtd1")), old[1]);

  auto again = box.Update(folder);
  ASSERT_EQ(again.exitStatus, 0) << box.Messages();
  std::string messages = box.Messages();
  EXPECT_NE(messages.find("UPDTMSysFinishRepartitioning("), std::string::npos);
  EXPECT_NE(messages.find("): the flash was being re-partitioned when an update stopped; it is restored from ["),
            std::string::npos)
      << messages;
  const std::vector<std::string> planned = Planned(kPackages[1]);
  EXPECT_TRUE(Partitions(box) == planned);
  EXPECT_TRUE(ReadFile(folder + "/b@ckup.1/mtd_AllLib.tgz") == old[3]) << "the earlier backup is set aside";
  EXPECT_FALSE(FileExists(folder + "/b@ckup.1/repartitioning"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
}

}  // namespace
