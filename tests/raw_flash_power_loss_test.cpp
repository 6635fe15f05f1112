// Power loss during a raw-flash update, the twin of the flash power-loss
// test: the run is cut by count (support/power_cut.h) as it is about to
// make its N-th change of the flash, on raw-flash appliances, for every
// kind of change (`make soak`: every change). Whatever the
// change, every partition must hold its old bytes or the bytes an
// uninterrupted run leaves, unless the backup folder holds a complete copy
// of the old flash. After the restart a second run of the same package
// must succeed and leave exactly what an uninterrupted run leaves: a run
// that finds the flash part-way puts it back from the backup first.
#include <gtest/gtest.h>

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

struct Series {
  const char *name;
  int package;                                              // of kPackages
  std::vector<std::pair<std::string, std::string>> faults;  // ordered for the cut run only
};

class RawFlashPowerLoss : public ::testing::TestWithParam<Series> {};

TEST_P(RawFlashPowerLoss, EveryPartitionIsOldNewOrSavedWheneverThePowerGoesAndASecondRunSucceeds) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSubreaperUnderEmulation);
  orva::test::Subreaper subreaper;
  ASSERT_TRUE(subreaper.active());
  const Series &series = GetParam();
  Box model({"--rawflash"});
  const std::vector<std::string> old = Partitions(model);
  const std::string modelFolder = model.Package(kPackages[series.package]);
  const std::vector<std::string> planned = Planned(kPackages[series.package]);
  const std::vector<std::string> changes = model.FlashChanges(modelFolder, series.faults);
  // A roll-back's changes are cut where they part from the plain run's,
  // which its own series cuts.
  const long long first =
      series.faults.empty() ? 1 : orva::test::Parting(changes, model.FlashChanges(modelFolder));
  for (long long n : orva::test::CutPoints(changes, first, orva::test::PassCuts::kFirst)) {
    Box box(Box::CopyOf{model});
    const std::string folder = box.Within(model, modelFolder);
    for (const auto &[key, value] : series.faults) box.SetState(key, value);
    const orva::test::CountedCut cut = orva::test::CutAtChange(box, folder, n);
    const std::string where = std::string(series.name) + ", cut " + std::to_string(n) + " of " +
                              std::to_string(changes.size()) + " (" + changes[static_cast<size_t>(n - 1)] + ")";
    ASSERT_FALSE(cut.finished) << where << ": the run ended first, with " << cut.exitStatus;

    bool saved = true;
    for (int p = 0; p < kParts; ++p) {
      std::string copy = folder + "/b@ckup/mtd_" + kNames[p];
      saved = saved && FileExists(copy) && ReadFile(copy) == old[static_cast<size_t>(p)];
    }
    const std::vector<std::string> now = Partitions(box);
    for (int p = 0; p < kParts; ++p) {
      bool isOld = now[static_cast<size_t>(p)] == old[static_cast<size_t>(p)];
      bool isNew = now[static_cast<size_t>(p)] == planned[static_cast<size_t>(p)];
      EXPECT_TRUE(isOld || isNew || saved)
          << where << ": " << kNames[p] << " is neither old nor new, and the backup is not complete\n"
          << box.Messages();
    }

    // The restart (the kernel keeps its table), then the same update again.
    for (const auto &[key, value] : series.faults) box.SetState(key, "0");
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, ""), 0) << where << ": the second run failed\n"
                                                                      << box.Messages();
    const std::vector<std::string> after = Partitions(box);
    for (int p = 0; p < kParts; ++p) {
      EXPECT_TRUE(after[static_cast<size_t>(p)] == planned[static_cast<size_t>(p)])
          << where << ": " << kNames[p] << " after the second run\n"
          << box.Messages();
    }
    EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
  }
}

// Partitions written in place; a re-partitioning (which empties every
// partition); the same with a write that fails and is rolled back.
INSTANTIATE_TEST_SUITE_P(Cuts, RawFlashPowerLoss,
                         ::testing::Values(Series{"InPlace", 0, {}}, Series{"Repartition", 1, {}},
                                           Series{"RollBack", 1, {{"fault.write.mtd1", "1"}}}),
                         [](const ::testing::TestParamInfo<Series> &param) { return std::string(param.param.name); });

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
  EXPECT_NE(messages.find("UPDTMSysRestoreInterruptedFlash("), std::string::npos);
  EXPECT_NE(messages.find("): the flash was being re-partitioned when an update stopped; it is restored from ["),
            std::string::npos)
      << messages;
  const std::vector<std::string> planned = Planned(kPackages[1]);
  EXPECT_TRUE(Partitions(box) == planned);
  // The flash held the backup again before the update went on: it is gone.
  EXPECT_FALSE(FileExists(folder + "/b@ckup.1"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
}

}  // namespace
