// Power loss during the flash stage, cut by count: the emulated kernel
// stops the run as it is about to make its N-th change of the flash (an
// erase, a write, a range change, a directory entry), and the run's
// process group is killed there. The package makes partitions move with
// no spare block left in the donor, so that a cut can leave blocks between
// partitions that no directory entry owns.
//
// Whatever the change the power goes at, the boot loader's directory must
// describe the flash: no two entries overlap, and each entry's base, size
// and data length describe the bytes at that place (old entry and old
// bytes, or new entry and new bytes), unless the partition has a complete
// copy of its old bytes in "b@ckup". After a restart (the kernel takes its
// ranges from the directory) a second run of the same package must succeed
// and leave every new image in place, every block of the flash owned by a
// partition, and the boot loader and the fixed partitions where they were.
//
// `make test` cuts at every kind of change (every change that is not a
// write, and the first, a middle and the last write of each pass); `make
// soak` at every change (support/power_cut.h: CutPoints).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "orva/mtd.h"
#include "support/flash_fixture.h"
#include "support/power_cut.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::FileExists;
using orva::test::ReadFile;

constexpr int kParts = orva::test::kEightParts;
constexpr const char *const *kNames = orva::test::kEightPartitionNames;
// zImage grows by six blocks, all of them rd.gz's spare ones: rd.gz moves up
// and shrinks to what its image needs, AllLib.tgz fills its partition, and
// no donor keeps a spare block.
const std::vector<std::string> kPackage = {"--image", "zImage=0x1F0001", "--image", "rd.bin=0x280000",
                                           "--image", "AllLib.tgz=0x2C0000"};
// The image each partition gets from the package.
const char *const kImages[kParts] = {nullptr, "zImage", "rd.bin", "AllLib.tgz", nullptr, nullptr, nullptr, nullptr};
constexpr int kDirectory = kParts - 1;

std::string Dev(const Box &box, int n) { return box.At("/dev/mtd" + std::to_string(n)); }

std::vector<std::string> Partitions(const Box &box) {
  std::vector<std::string> bytes;
  for (int n = 0; n < kParts; ++n) bytes.push_back(ReadFile(Dev(box, n)));
  return bytes;
}

// The directory as it lies on the chip (the views may lag after a cut).
std::vector<FIS_ENTRY> ChipDirectory(const Box &box, const FIS_ENTRY &directory) {
  return orva::test::DecodeDirectory(orva::test::ChipBytes(box.root(), directory.flash_base, directory.size));
}

bool SameRange(const FIS_ENTRY &a, const FIS_ENTRY &b) {
  return a.flash_base == b.flash_base && a.size == b.size && a.data_length == b.data_length;
}

std::string Data(const Box &box, const FIS_ENTRY &entry) {
  return orva::test::ChipBytes(box.root(), entry.flash_base, entry.data_length);
}

// "" when no two entries overlap, else the pair.
std::string Overlapping(const std::vector<FIS_ENTRY> &entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i + 1; j < entries.size(); ++j) {
      uint64_t a = entries[i].flash_base, b = entries[j].flash_base;
      if (a < b + entries[j].size && b < a + entries[i].size) {
        return std::string(entries[i].name) + " and " + entries[j].name;
      }
    }
  }
  return {};
}

// "" when the entries, in flash order, leave no block between them, else
// where the first hole is.
std::string UnownedBlocks(std::vector<FIS_ENTRY> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FIS_ENTRY &a, const FIS_ENTRY &b) { return a.flash_base < b.flash_base; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (uint64_t{entries[i - 1].flash_base} + entries[i - 1].size != entries[i].flash_base) {
      return std::string("between ") + entries[i - 1].name + " and " + entries[i].name;
    }
  }
  return {};
}

// The appliance and its package, made once; every cut runs on a copy.
struct Model {
  Box box;
  std::string folder;
  std::vector<std::string> old;
  std::vector<FIS_ENTRY> oldEntries;
  std::vector<FIS_ENTRY> newEntries;  // what an uninterrupted run leaves

  Model() {
    old = Partitions(box);
    oldEntries = orva::test::ReadDirectory(box.root(), "/dev/mtd7");
    folder = box.Package(kPackage);
    Box done(Box::CopyOf{box});
    auto run = done.Update(done.Within(box, folder));
    EXPECT_EQ(run.exitStatus, 0) << done.Messages();
    newEntries = ChipDirectory(done, oldEntries.back());
  }
};

// What a cut leaves: every entry describes old bytes or new ones, or the
// partition has a whole copy of its old bytes in the backup.
void ExpectDirectoryDescribesTheFlash(const Model &model, const Box &box, const std::string &folder,
                                      const std::string &where) {
  std::vector<FIS_ENTRY> now = ChipDirectory(box, model.oldEntries.back());
  ASSERT_EQ(now.size(), static_cast<size_t>(kParts)) << where;
  EXPECT_EQ(Overlapping(now), "") << where;
  for (int n = 0; n < kDirectory; ++n) {
    const size_t i = static_cast<size_t>(n);
    const FIS_ENTRY &entry = now[i];
    std::string copy = folder + "/b@ckup/mtd_" + kNames[n];
    bool saved = FileExists(copy) && ReadFile(copy) == model.old[i];
    bool isOld = SameRange(entry, model.oldEntries[i]) && Data(box, entry) == model.old[i].substr(0, entry.data_length);
    bool isNew = kImages[n] != nullptr && SameRange(entry, model.newEntries[i]) &&
                 Data(box, entry) == ReadFile(folder + "/" + kImages[n]);
    EXPECT_TRUE(isOld || isNew || saved) << where << ": " << kNames[n]
                                         << " is described by neither its old nor its new entry, and has no copy\n"
                                         << box.Messages();
  }
}

// What a finished run leaves: every image of the package in its partition,
// every block owned, the fixed partitions and the boot loader in place,
// no backup.
void ExpectTheNewFirmware(const Model &model, const Box &box, const std::string &folder, const std::string &where) {
  std::vector<FIS_ENTRY> now = ChipDirectory(box, model.oldEntries.back());
  ASSERT_EQ(now.size(), static_cast<size_t>(kParts)) << where;
  EXPECT_EQ(Overlapping(now), "") << where;
  EXPECT_EQ(UnownedBlocks(now), "") << where << ": blocks no partition owns";
  for (int n = 0; n < kDirectory; ++n) {
    const size_t i = static_cast<size_t>(n);
    std::string expected =
        kImages[n] != nullptr ? ReadFile(folder + "/" + kImages[n]) : model.old[i].substr(0, now[i].data_length);
    EXPECT_TRUE(Data(box, now[i]) == expected) << where << ": " << kNames[n];
    EXPECT_EQ(now[i].data_length, expected.size()) << where << ": " << kNames[n];
    if (kImages[n] == nullptr) {
      EXPECT_TRUE(SameRange(now[i], model.oldEntries[i])) << where << ": " << kNames[n];
    }
  }
  EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
}

struct Series {
  const char *name;
  std::vector<std::pair<std::string, std::string>> faults;  // ordered for the cut run only
  // Cut only where the run parts from an update without the faults: the
  // changes before are the same, and the write series cuts them.
  bool fromParting;
};


class FlashPowerLoss : public ::testing::TestWithParam<Series> {};

TEST_P(FlashPowerLoss, EveryCutOfAMovingUpdateIsFinishedByTheNextRun) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSubreaperUnderEmulation);
  orva::test::Subreaper subreaper;
  ASSERT_TRUE(subreaper.active());
  const Series &series = GetParam();
  Model model;
  const std::vector<std::string> changes = model.box.FlashChanges(model.folder, series.faults);
  ASSERT_GT(changes.size(), 20u);
  std::set<std::string> kinds;
  const long long first =
      series.fromParting ? orva::test::Parting(changes, model.box.FlashChanges(model.folder)) : 1;
  for (long long n : orva::test::CutPoints(changes, first, orva::test::PassCuts::kFirstMiddleLast)) {
    Box box(Box::CopyOf{model.box});
    const std::string folder = box.Within(model.box, model.folder);
    for (const auto &[key, value] : series.faults) box.SetState(key, value);
    const orva::test::CountedCut cut = orva::test::CutAtChange(box, folder, n);
    const std::string where = std::string(series.name) + ", cut " + std::to_string(n) + " of " +
                              std::to_string(changes.size()) + " (" + changes[static_cast<size_t>(n - 1)] + ")";
    ASSERT_FALSE(cut.finished) << where << ": the run ended first, with " << cut.exitStatus;
    EXPECT_EQ(cut.at, changes[static_cast<size_t>(n - 1)]) << where << ": the cut met another change";
    kinds.insert(cut.at.substr(0, cut.at.find(' ')));
    ExpectDirectoryDescribesTheFlash(model, box, folder, where);

    for (const auto &[key, value] : series.faults) box.SetState(key, "0");
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, ""), 0)
        << where << ": the second run failed\n"
        << box.Messages();
    ExpectTheNewFirmware(model, box, folder, where);
  }
  for (const char *kind : {"MEMMODIFYPARTSIZE", "MEMERASE", "write", "MEMMODIFYFISENTRY"}) {
    EXPECT_TRUE(kinds.contains(kind)) << "no cut fell on a " << kind;
  }
}

// The write, and the write whose last partition fails every attempt and is
// rolled back: from its first failed erase on, the roll-back's own changes
// are cut too.
INSTANTIATE_TEST_SUITE_P(Cuts, FlashPowerLoss,
                         ::testing::Values(Series{"Write", {}, false},
                                           Series{"RollBack", {{"fault.erase.mtd1", "3"}}, true}),
                         [](const ::testing::TestParamInfo<Series> &param) { return std::string(param.param.name); });

// Cuts at chosen changes of the write: the appliance, its package and the
// changes an uncut run makes.
class FlashPowerLossAt : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSubreaperUnderEmulation);
    ASSERT_TRUE(subreaper.active());
    changes = model.box.FlashChanges(model.folder);
  }
  // The change (1-based) that follows the one named.
  long long After(const std::string &change) const {
    auto at = std::find(changes.begin(), changes.end(), change);
    EXPECT_NE(at, changes.end()) << change;
    return at - changes.begin() + 2;
  }
  // rd.gz has moved and is recorded, the blocks it left are owned by no
  // entry, zImage has not grown into them yet.
  long long Hole() const { return After("MEMMODIFYFISENTRY mtd7 rd.gz"); }

  orva::test::Subreaper subreaper;
  Model model;
  std::vector<std::string> changes;
};

// The cut that first showed the fault: the hole. Every later run must end
// with 0, not only the first.
TEST_F(FlashPowerLossAt, TheHoleLeftAfterTheFirstMovedPartitionIsFilled) {
  Box box(Box::CopyOf{model.box});
  const std::string folder = box.Within(model.box, model.folder);
  const orva::test::CountedCut cut = orva::test::CutAtChange(box, folder, Hole());
  ASSERT_FALSE(cut.finished);
  EXPECT_NE(UnownedBlocks(ChipDirectory(box, model.oldEntries.back())), "") << "the cut leaves no hole to fill";

  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, ""), 0) << run << "\n" << box.Messages();
    ExpectTheNewFirmware(model, box, folder, "run " + std::to_string(run));
  }
  const std::string log = box.Messages();
  EXPECT_NE(log.find("UPDTFinishInterruptedUpdate("), std::string::npos) << log;
  EXPECT_NE(log.find("): the flash is back as it was before the update that stopped"), std::string::npos) << log;
  EXPECT_NE(box.MessageFile().find("the firmware it was replacing has been put back"), std::string::npos);
}

// The power goes again while the next run puts the flash back: the run
// after that starts the restore again and finishes the update.
TEST_F(FlashPowerLossAt, ACutWhileTheFlashIsPutBackIsTakenUpAgain) {
  Box cut(Box::CopyOf{model.box});
  const std::string cutFolder = cut.Within(model.box, model.folder);
  ASSERT_FALSE(orva::test::CutAtChange(cut, cutFolder, Hole()).finished);
  ASSERT_EQ(orva::test::Run({ORVA_SIM_BIN, "reboot", cut.root()}).exitStatus, 0);
  // The next run's changes: the restore's, then a whole update's.
  const std::vector<std::string> next = cut.FlashChanges(cutFolder);
  ASSERT_GT(next.size(), changes.size());
  std::vector<std::string> restore(next.begin(), next.end() - static_cast<long>(changes.size()));
  ASSERT_FALSE(restore.empty());
  for (long long n : orva::test::EveryKindOfChange(restore, orva::test::PassCuts::kFirstMiddleLast)) {
    const std::string where = "restore cut " + std::to_string(n) + " (" + restore[static_cast<size_t>(n - 1)] + ")";
    Box box(Box::CopyOf{cut});
    const std::string folder = box.Within(cut, cutFolder);
    ASSERT_FALSE(orva::test::CutAtChange(box, folder, n).finished) << where;
    EXPECT_TRUE(FileExists(folder + "/b@ckup/.erase-started")) << where;
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, ""), 0) << where << "\n" << box.Messages();
    ExpectTheNewFirmware(model, box, folder, where);
  }
}

// The user gives up on the new package after a cut and runs another one in
// the same folder: an older one, refused by the version check, still finds
// the whole old firmware put back first, and the message says so; a
// different newer one is carried out on a whole old flash.
TEST_F(FlashPowerLossAt, AnotherPackageAfterACutFindsTheWholeOldFirmware) {
  const struct {
    const char *name;
    std::vector<std::string> package;
    int result;
  } rows[] = {
      {"an older package", {"--build", "700", "--image", "zImage=0x100000"}, 10},
      {"a different newer package", {"--build", "730", "--image", "zImage=0x150000"}, 0},
  };
  for (const auto &row : rows) {
    for (long long n : {Hole(), After("write mtd1 #60")}) {
      const std::string where = std::string(row.name) + ", cut at " + changes[static_cast<size_t>(n - 1)];
      Box box(Box::CopyOf{model.box});
      const std::string folder = box.Within(model.box, model.folder);
      ASSERT_FALSE(orva::test::CutAtChange(box, folder, n).finished) << where;
      ASSERT_EQ(orva::test::Run({ORVA_SIM_BIN, "reboot", box.root()}).exitStatus, 0);
      // The new package is unpacked where the old one was; the backup stays.
      for (const char *file : {"zImage", "rd.bin", "AllLib.tgz", "VERSION"}) {
        (void)std::remove((folder + "/" + file).c_str());
      }
      ASSERT_EQ(box.Package(row.package), folder);

      auto run = box.Update(folder);
      EXPECT_EQ(run.exitStatus, row.result) << where << "\n" << box.Messages();
      EXPECT_NE(box.MessageFile().find("the firmware it was replacing has been put back"), std::string::npos)
          << where << "\n" << box.MessageFile();
      EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
      std::vector<FIS_ENTRY> now = ChipDirectory(box, model.oldEntries.back());
      EXPECT_EQ(UnownedBlocks(now), "") << where;
      for (int n2 = 0; n2 < kDirectory; ++n2) {
        const size_t i = static_cast<size_t>(n2);
        if (row.result != 0 || n2 != 1) {
          EXPECT_TRUE(SameRange(now[i], model.oldEntries[i])) << where << ": " << kNames[n2];
          EXPECT_TRUE(Data(box, now[i]) == model.old[i].substr(0, now[i].data_length)) << where << ": " << kNames[n2];
        } else {
          EXPECT_TRUE(Data(box, now[i]) == ReadFile(folder + "/zImage")) << where;
        }
      }
    }
  }
}

}  // namespace
