// End-to-end runs on a raw-flash appliance (orva-sim create --rawflash):
// the kernel keeps the partition table, "/dev/mtdN" is partition N itself,
// and updater writes it with dd, re-partitioning when an image outgrows its
// partition. Checked through the partition files, the kernel's table, the
// backup folder, the progress record and the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Record;

constexpr int kParts = orva::test::kEightParts;
constexpr uint32_t kUnit = 16384;
constexpr const char *const *kNames = orva::test::kEightPartitionNames;

// A raw-flash appliance with what it held before the run.
class RawBox : public Box {
 public:
  RawBox() : Box({"--rawflash"}) {
    for (int n = 0; n < kParts; ++n) {
      old_.push_back(ReadFile(Dev(n)));
      oldDatalen_.push_back(StateValue("raw." + std::to_string(n) + ".datalen"));
    }
  }
  std::string Dev(int n) const { return At("/dev/mtd" + std::to_string(n)); }
  const std::string &Old(int n) const { return old_[static_cast<size_t>(n)]; }
  long long Size(int n) const { return std::stoll(StateValue("raw." + std::to_string(n) + ".size"), nullptr, 0); }
  long long Datalen(int n) const {
    return std::stoll(StateValue("raw." + std::to_string(n) + ".datalen"), nullptr, 0);
  }
  long long OldDatalen(int n) const { return std::stoll(oldDatalen_[static_cast<size_t>(n)], nullptr, 0); }

 private:
  std::vector<std::string> old_;
  std::vector<std::string> oldDatalen_;
};

// A partition the run rewrote: from its image, or (after a re-partition)
// from its saved copy, in a partition grown or shrunk by some units.
struct Rewritten {
  const char *image;  // nullptr: from the backup
  int units = 0;
};

struct Scenario {
  const char *name;
  std::vector<std::pair<std::string, std::string>> state;
  std::vector<std::string> package;
  std::vector<std::string> options;
  int result;
  const char *record;
  std::map<int, Rewritten> rewritten;  // every other partition is as it was
  bool backupStays;
  std::vector<std::string> logged;
};

void CheckPartitions(const Scenario &row, const RawBox &box, const std::string &folder) {
  for (int n = 0; n < kParts; ++n) {
    SCOPED_TRACE(std::string(row.name) + ": " + kNames[n]);
    std::string now = ReadFile(box.Dev(n));
    auto it = row.rewritten.find(n);
    if (it == row.rewritten.end()) {
      EXPECT_TRUE(now == box.Old(n)) << "bytes changed";
      EXPECT_EQ(box.Size(n), static_cast<long long>(box.Old(n).size()));
      EXPECT_EQ(box.Datalen(n), box.OldDatalen(n));
      continue;
    }
    long long size = static_cast<long long>(box.Old(n).size()) + it->second.units * static_cast<long long>(kUnit);
    EXPECT_EQ(box.Size(n), size);
    ASSERT_EQ(static_cast<long long>(now.size()), size);
    if (it->second.image != nullptr) {
      std::string image = ReadFile(folder + "/" + it->second.image);
      EXPECT_TRUE(now.substr(0, image.size()) == image) << "not the new image";
      EXPECT_EQ(box.Datalen(n), static_cast<long long>(image.size()));
    } else {
      EXPECT_TRUE(now == box.Old(n).substr(0, static_cast<size_t>(size))) << "not the saved bytes";
      EXPECT_EQ(box.Datalen(n), box.OldDatalen(n));
    }
  }
}

void RunScenarios(const std::vector<Scenario> &rows) {
  for (const Scenario &row : rows) {
    RawBox box;
    for (const auto &[key, value] : row.state) box.SetState(key, value);
    std::string folder = box.Package(row.package);
    auto run = box.Update(folder, row.options);
    EXPECT_EQ(run.exitStatus, row.result) << row.name << "\n" << box.Messages();
    EXPECT_EQ(Record(box.Progress()), row.record) << row.name;
    for (const std::string &line : row.logged) {
      EXPECT_TRUE(Contains(box.Messages(), line)) << row.name << ": " << line;
    }
    CheckPartitions(row, box, folder);
    EXPECT_EQ(FileExists(folder + "/b@ckup"), row.backupStays) << row.name;
    // The archive belongs to the new firmware: it moves only after success.
    if (std::find(row.package.begin(), row.package.end(), "--hda1") != row.package.end()) {
      EXPECT_EQ(FileExists(box.At("/volume1/OrvaUpgrade.tar.gz")), row.result == 0) << row.name;
      EXPECT_EQ(FileExists(folder + "/hda1.tgz"), row.result != 0) << row.name;
    }
    EXPECT_FALSE(FileExists(box.At("/.NormalShutdown"))) << row.name << ": not on this path";
  }
}

// One 16 KiB unit more than zImage's partition: AllLib.tgz (16 spare units,
// rd.gz has 12) gives one, and every partition is rewritten.
const std::vector<std::string> kOneUnitOver = {"--image", "zImage=0x1A4000", "--hda1", "64"};
const std::vector<std::string> kFitting = {"--image", "zImage=0x150000", "--image", "rd.bin=0x2F0000",
                                           "--hda1", "64"};

TEST(RawFlashUpdate, WritesWhatThePlanAsksRepartitioningWhenItMustBe) {
  RunScenarios({
      {"images that fit", {}, kFitting, {}, 0, "R:0", {{1, {"zImage"}}, {2, {"rd.bin"}}}, false,
       {"UPDTMSysDoPatch: skip updating [RedBoot]", "UPDTMSysDoPatch: Finish updating [zImage]",
        "UPDTMSysDoPatch: Finish updating [rd.gz]", "Available flash units = 967 blocks, eraseblock = 16384 bytes",
        "PATCHINFO: partition[zImage] file[zImage] start = [0x00040000] size[0x1703936] datalen=[0x00150000] "
        "nblock[84] balance[20] fneedupdate[1]"}},
      {"a kernel one unit too large",
       {},
       kOneUnitOver,
       {},
       0,
       "R:0",
       {{0, {nullptr}}, {1, {"zImage", 1}}, {2, {nullptr}}, {3, {nullptr, -1}}, {4, {nullptr}}, {5, {nullptr}},
        {6, {nullptr}}, {7, {nullptr}}},
       false,
       {"UPDTMSysDoPatch(", "): NEED RE-PARTITION!!", "mtd_AllLib.tgz of=", "/dev/mtd3 bs=16384 count=175]",
        "UPDTMSysDoPatch: Finish updating [FIS Directory]"}},
      {"group update with every image",
       {},
       {"--image", "zImage=0x1A4000", "--image", "RedBoot.msys=0x30000", "--image", "rd.bin=0x2F0000", "--image",
        "AllLib.tgz=0x280000", "--image", "vendor=0x8000", "--image", "orvacfg=0x4000", "--image",
        "RedBoot Config=0x1000", "--image", "FIS Directory=0x10000"},
       {"-g"},
       0,
       "R:0",
       {{0, {"RedBoot.msys"}}, {1, {"zImage", 1}}, {2, {"rd.bin"}}, {3, {"AllLib.tgz", -1}}, {4, {"vendor"}},
        {5, {"orvacfg"}}, {6, {"RedBoot Config"}}, {7, {"FIS Directory"}}},
       false,
       {"NEED RE-PARTITION!!"}},
      {"group update missing an image", {}, kOneUnitOver, {"-g"}, 20, "P:-20", {}, false,
       {"UPDTMSysDoPatch(", "): failed to update. [RedBoot.msys] does not exist"}},
      {"an image larger than the flash", {}, {"--image", "zImage=0x1000000"}, {}, 19, "P:-19", {}, false,
       {"): the binary size exceeds flash size limit(total = 1392 blocks)", "): fail to initialize patch info "}},
      // Its partial copies go: they would only fill the volume for the next try.
      {"the backup fails", {{"fault.exec.dd", "1"}}, kFitting, {}, 15, "P:-15", {}, false,
       {"): the backup failed part-way: [", "): fail to backup old patch info "}},
  });
}

// A write that fails at any stage rolls back: the old table first when the
// flash was (or was being) re-partitioned, then every partition from the
// backup, each read back.
TEST(RawFlashUpdate, AFailedWriteAtAnyStageRestoresTheOldFlash) {
  RunScenarios({
      {"the write is corrupted", {{"fault.write.mtd1", "1"}}, kFitting, {}, 20, "P:-20", {}, false,
       {"(UPDTMSysDoPatch) compare file [", "): fail to patch new binaries!!",
        "UPDTMSysRollBack: Finish updating [FIS Directory]"}},
      {"the write after a re-partition is corrupted", {{"fault.write.mtd1", "1"}}, kOneUnitOver, {}, 20, "P:-20", {},
       false, {"NEED RE-PARTITION!!", "(UPDTMSysDoPatch) compare file [", "UPDTMSysRollBack(", "): command=["}},
      {"the format is refused", {{"fault.request.MEMMSYSFORMAT", "5"}}, kOneUnitOver, {}, 20, "P:-20", {}, false,
       {"UPDTMSysFormat(", "): failed to format, errno = 5", "UPDTMSysDoPatch(", "): fail to resize"}},
      {"the partitioning is refused after the format", {{"fault.request.MEMMSYSPARTITION", "5"}}, kOneUnitOver, {},
       20, "P:-20", {}, false, {"): failed to partition, errno = 5", "UPDTMSysRollBack: Finish updating [zImage]"}},
  });
}

// When even the roll-back fails, the partitions it could restore are back
// and the backup holds the one it could not.
TEST(RawFlashUpdate, FailedRollBackRestoresWhatItCanAndKeepsTheBackup) {
  RawBox box;
  box.SetState("fault.write.mtd1", "2");
  std::string folder = box.Package(kFitting);
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 20);
  EXPECT_EQ(Record(box.Progress()), "P:-20");
  for (const char *line : {"): fail to patch new binaries!!", "UPDTMSysUpdate: UPDTRollBack() fail",
                           "): the old partitions stay in [", "UPDTMSysRollBack: Finish updating [rd.gz]"}) {
    EXPECT_TRUE(Contains(box.Messages(), line)) << line;
  }
  EXPECT_TRUE(FileExists(folder + "/hda1.tgz"));
  for (int n = 0; n < kParts; ++n) {
    if (n == 1) continue;
    EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << kNames[n];
  }
  EXPECT_TRUE(ReadFile(folder + "/b@ckup/mtd_zImage") == box.Old(1));
}

// A migration step that fails after the write rolls the raw flash back,
// re-partitioning it to its old table.
TEST(RawFlashUpdate, FailedMigrationRestoresTheOldPartitionTable) {
  RawBox box;
  orva::test::MakeDirs(box.At("/usr/orva/etc/manutil.conf/kept"));
  std::string folder = box.Package({"--image", "zImage=0x1A4000"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 17) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "C:-17");
  for (int n = 0; n < kParts; ++n) {
    EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << kNames[n];
    EXPECT_EQ(box.Size(n), static_cast<long long>(box.Old(n).size())) << kNames[n];
  }
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
}

// "/dev/mtd0" is the kernel's: a missing node is an unreadable table, and
// no file is made in its place.
TEST(RawFlashUpdate, MissingWholeFlashNodeIsNeverCreated) {
  RawBox box;
  orva::test::RemoveTree(box.Dev(0));
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 18);
  EXPECT_EQ(Record(box.Progress()), "P:-18");
  EXPECT_TRUE(Contains(box.Messages(), "UPDTMSysGetPartitionInfo(")) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): fail to open /dev/mtd0, errno = 2")) << box.Messages();
  EXPECT_FALSE(FileExists(box.Dev(0)));
}

}  // namespace
