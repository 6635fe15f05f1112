// Power loss during the flash stage: updater is started on fresh appliances
// and killed, with every process it started, at a random point of the flash
// stage. Whatever the moment, the boot loader's directory must describe the
// flash: no two entries overlap, and each entry's base, size and data length
// describe the bytes at that place (old entry and old bytes, or new entry
// and new bytes), unless the partition has a complete copy of its old bytes
// in "b@ckup". After a restart (the kernel takes its ranges from the
// directory) a second run of the same package must succeed and leave the
// new bytes in place.
//
// The cut points come from a seeded generator: the seed is printed, and
// ORVA_POWER_LOSS_SEED repeats a series (up to the timing of the machine).
// The default run makes 10 cuts; ORVA_POWER_LOSS_CUTS asks for more (the
// long soak: `make soak`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "orva/mtd.h"
#include "support/flash_fixture.h"
#include "support/power_cut.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Box;
using orva::test::UpdaterProcess;

constexpr int kParts = orva::test::kEightParts;
constexpr const char *const *kNames = orva::test::kEightPartitionNames;
// Grows zImage by a block taken from AllLib.tgz and moves rd.gz between.
const std::vector<std::string> kPackage = {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x2F0000",
                                           "--image", "AllLib.tgz=0x280000"};

std::string Dev(const Box &box, int n) { return box.At("/dev/mtd" + std::to_string(n)); }

// The image file each partition gets from the package.
const char *const kImages[kParts] = {nullptr, "zImage", "rd.bin", "AllLib.tgz", nullptr, nullptr, nullptr, nullptr};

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

// What an uninterrupted run leaves: the directory entries.
std::vector<FIS_ENTRY> NewDirectory() {
  Box box;
  std::string folder = box.Package(kPackage);
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  return ChipDirectory(box, orva::test::ReadDirectory(box.root(), "/dev/mtd7").back());
}

TEST(FlashPowerLoss, TheDirectoryDescribesTheFlashWheneverThePowerGoesAndASecondRunSucceeds) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSubreaperUnderEmulation);
  const auto [seed, cuts] = orva::test::SeriesFromEnvironment(10);
  std::mt19937 random(seed);
  // The cut comes once the flash progress reaches a random value (backup
  // 20-65, writing 60-100), plus a random few milliseconds.
  std::uniform_int_distribution<int> cutAt(20, 100);
  std::uniform_int_distribution<int> extraUs(0, 3000);
  orva::test::Subreaper subreaper;
  ASSERT_TRUE(subreaper.active());

  const std::vector<FIS_ENTRY> newEntries = NewDirectory();
  ASSERT_EQ(newEntries.size(), static_cast<size_t>(kParts));
  int cutInFlash = 0;
  for (int i = 0; i < cuts; ++i) {
    Box box;
    // Every third run fails its last write (zImage grows last) and rolls
    // back what it wrote before.
    bool rollBack = i % 3 == 2;
    if (rollBack) box.SetState("fault.erase.mtd1", "3");
    const std::vector<std::string> old = Partitions(box);
    const std::vector<FIS_ENTRY> oldEntries = orva::test::ReadDirectory(box.root(), "/dev/mtd7");
    std::string folder = box.Package(kPackage);
    int target = cutAt(random);
    int extra = extraUs(random);

    UpdaterProcess run(box, folder);
    const orva::test::Cut cut = orva::test::CutWhenFlashReaches(run, box, target, extra);
    const bool finished = cut.finished;
    const std::string &at = cut.progress;
    if (cut.inFlash) ++cutInFlash;

    std::string where = "cut " + std::to_string(i) + " (seed " + std::to_string(seed) + ", at " +
                        std::to_string(target) + " + " + std::to_string(extra) + " us, progress \"" + at + "\"" +
                        (rollBack ? ", roll-back" : "") + ")";
    std::vector<FIS_ENTRY> now = ChipDirectory(box, oldEntries.back());
    ASSERT_EQ(now.size(), static_cast<size_t>(kParts)) << where;
    EXPECT_EQ(Overlapping(now), "") << where;
    for (int n = 0; n < kParts; ++n) {
      const FIS_ENTRY &entry = now[static_cast<size_t>(n)];
      std::string copy = folder + "/b@ckup/mtd_" + kNames[n];
      bool saved = FileExists(copy) && ReadFile(copy) == old[static_cast<size_t>(n)];
      bool isOld = SameRange(entry, oldEntries[static_cast<size_t>(n)]) &&
                   Data(box, entry) == old[static_cast<size_t>(n)].substr(0, entry.data_length);
      bool isNew = kImages[n] != nullptr && SameRange(entry, newEntries[static_cast<size_t>(n)]) &&
                   Data(box, entry) == ReadFile(folder + "/" + kImages[n]);
      EXPECT_TRUE(isOld || isNew || saved || n == kParts - 1)
          << where << ": " << kNames[n] << " is described by neither its old nor its new entry, and has no copy\n"
          << box.Messages();
    }
    if (finished) {
      EXPECT_EQ(run.ExitStatus(), rollBack ? 20 : 0) << where;
      EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
    }

    // The restart, then the same update again, without the ordered fault.
    ASSERT_EQ(orva::test::RestartAndUpdateAgain(box, folder, "fault.erase.mtd1"), 0)
        << where << ": the second run failed\n"
        << box.Messages();
    now = ChipDirectory(box, oldEntries.back());
    EXPECT_EQ(Overlapping(now), "") << where;
    for (int n = 0; n < kParts; ++n) {
      const FIS_ENTRY &entry = now[static_cast<size_t>(n)];
      std::string expected = kImages[n] != nullptr ? ReadFile(folder + "/" + kImages[n])
                                                   : old[static_cast<size_t>(n)].substr(0, entry.data_length);
      if (n == kParts - 1) continue;  // the directory itself: its entries are checked above
      EXPECT_TRUE(Data(box, entry) == expected) << where << ": " << kNames[n] << " after the second run";
      EXPECT_EQ(entry.data_length, expected.size()) << where << ": " << kNames[n];
    }
  }
  std::printf("%d of %d runs were cut inside the flash stage\n", cutInFlash, cuts);
  EXPECT_GT(cutInFlash, cuts / 2) << "the cuts miss the flash stage";
}

}  // namespace
