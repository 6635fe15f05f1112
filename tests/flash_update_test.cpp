// End-to-end runs of the flash stage: updater as its own process on orva-sim
// appliances, checked through the partition files, the partition directory,
// the backup folder, the progress record and the log lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mtd/fis_directory.h"
#include "orva/mtd.h"
#include "support/flash_fixture.h"
#include "support/hostile_names.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Contains;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Record;
using orva::test::Box;

constexpr int kParts = orva::test::kEightParts;
constexpr uint32_t kBlock = 0x10000;  // orva-sim's erase size
constexpr const char *const *kNames = orva::test::kEightPartitionNames;

using orva::test::DecodeDirectory;

std::string EncodeDirectory(const std::vector<FIS_ENTRY> &entries, size_t size) {
  return orva::mtd::EncodeDirectory(entries.data(), entries.size(), size);
}

// An eight-partition appliance with what it held before the run.
class FlashBox : public Box {
 public:
  FlashBox() {
    for (int n = 0; n < kParts; ++n) old_.push_back(ReadFile(Dev(n)));
    oldDirectory_ = Directory();
  }
  std::string Dev(int n) const { return At("/dev/mtd" + std::to_string(n)); }
  std::vector<FIS_ENTRY> Directory() const { return DecodeDirectory(ReadFile(Dev(7))); }
  void WriteDirectory(const std::vector<FIS_ENTRY> &entries) {
    orva::test::WriteFile(Dev(7), EncodeDirectory(entries, ReadFile(Dev(7)).size()));
    orva::test::DropChipImage(root());  // made again from the views
    old_[7] = ReadFile(Dev(7));
    oldDirectory_ = entries;
  }
  // Puts partition n at another flash address: directory entry, kernel range.
  void Place(int n, uint32_t base) {
    std::vector<FIS_ENTRY> entries = Directory();
    entries[n].flash_base = entries[n].mem_base = base;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", base);
    SetState("mtd." + std::to_string(n) + ".base", hex);
    WriteDirectory(entries);
  }
  // Changes partition n's flash address in the directory alone.
  void MoveEntry(int n, uint32_t base) {
    std::vector<FIS_ENTRY> entries = Directory();
    entries[n].flash_base = entries[n].mem_base = base;
    WriteDirectory(entries);
  }
  const std::string &Old(int n) const { return old_[n]; }
  const FIS_ENTRY &OldEntry(size_t n) const { return oldDirectory_[n]; }
  size_t OldCount() const { return oldDirectory_.size(); }

 private:
  std::vector<std::string> old_;
  std::vector<FIS_ENTRY> oldDirectory_;
};

// Only the boot loader (1 block) and the fixed partitions (emptied here)
// then have spare blocks, and none of them may give one.
void EmptyFixedPartitions(FlashBox &box) {
  std::vector<FIS_ENTRY> entries = box.Directory();
  for (int n = 4; n < kParts; ++n) entries[n].data_length = 0;
  box.WriteDirectory(entries);
}

// A directory entry that the device map does not know (empty, so that it
// overlaps nothing).
void AddEntryWithoutDevice(FlashBox &box) {
  std::vector<FIS_ENTRY> entries = box.Directory();
  FIS_ENTRY extra = entries[7];
  std::strcpy(extra.name, "swap");
  extra.size = extra.data_length = 0;
  entries.push_back(extra);
  box.WriteDirectory(entries);
}

// A partition the run rewrote: its image, and how far its start and size
// moved, in erase blocks.
struct Rewritten {
  const char *image;
  int startBlocks = 0;
  int sizeBlocks = 0;
};

struct Scenario {
  const char *name;
  std::vector<std::pair<std::string, std::string>> state;  // kernel state keys
  std::function<void(FlashBox &)> prepare;                 // may be empty
  std::vector<std::string> package;
  std::vector<std::string> options;
  int result;
  const char *record;
  std::map<int, Rewritten> rewritten;  // every other partition is as it was
  bool backupStays;
  std::vector<std::string> logged;
};

void CheckPartitions(const Scenario &row, const FlashBox &box, const std::string &folder) {
  std::vector<FIS_ENTRY> now = box.Directory();
  ASSERT_EQ(now.size(), box.OldCount()) << row.name;
  for (int n = 0; n < kParts; ++n) {
    SCOPED_TRACE(std::string(row.name) + ": " + kNames[n]);
    const FIS_ENTRY &old = box.OldEntry(n);
    auto it = row.rewritten.find(n);
    if (it == row.rewritten.end()) {
      if (n != 7) {
        EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << "bytes changed";
      }
      EXPECT_EQ(now[n].flash_base, old.flash_base);
      EXPECT_EQ(now[n].size, old.size);
      EXPECT_EQ(now[n].data_length, old.data_length);
      continue;
    }
    std::string image = ReadFile(folder + "/" + it->second.image);
    uint32_t size = old.size + static_cast<uint32_t>(it->second.sizeBlocks) * kBlock;
    ASSERT_LE(image.size(), size);
    EXPECT_TRUE(ReadFile(box.Dev(n)) == image + std::string(size - image.size(), '\xFF')) << "not the new image";
    EXPECT_EQ(now[n].flash_base, old.flash_base + static_cast<uint32_t>(it->second.startBlocks) * kBlock);
    EXPECT_EQ(now[n].size, size);
    EXPECT_EQ(now[n].data_length, image.size());
  }
  // Everything but the three fields stays: names, load addresses, checksums.
  std::vector<FIS_ENTRY> expected = now;
  for (size_t n = 0; n < now.size(); ++n) {
    expected[n].flash_base = box.OldEntry(n).flash_base;
    expected[n].size = box.OldEntry(n).size;
    expected[n].data_length = box.OldEntry(n).data_length;
  }
  EXPECT_EQ(EncodeDirectory(expected, 0x10000), box.Old(7)) << row.name;
}

TEST(FlashUpdate, EveryScenarioEndsWithThePlannedFlashOrTheOldOne) {
  // The appliance: zImage 26 blocks (22 used), rd.gz 50 (47), AllLib.tgz 44
  // (40), RedBoot 4 (3); the fixed partitions one block each.
  const std::vector<std::string> oneByteOver = {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x2F0000",
                                                "--image", "AllLib.tgz=0x280000"};
  const Scenario rows[] = {
      {"success",
       {},
       {},
       {"--image", "zImage=0x150000", "--image", "rd.bin=0x2E0000"},
       {},
       0,
       "R:0",
       {{1, {"zImage"}}, {2, {"rd.bin"}}},
       false,
       {"UPDTDoPatch: skip updating [AllLib.tgz]", "UPDTDoPatch: Finish updating [rd.gz]"}},
      // AllLib.tgz has the most spare blocks (4 against rd.gz's 3).
      {"an image one byte over its partition", {}, {}, oneByteOver, {}, 0, "R:0",
       {{1, {"zImage", 0, 1}}, {2, {"rd.bin", 1, 0}}, {3, {"AllLib.tgz", 1, -1}}}, false,
       {"): NEED RESIZE THE PARTITION"}},
      // Only the boot loader (1 block) and the fixed partitions (emptied
      // here) have spare blocks, and none of them may give one.
      {"no partition may give a block",
       {},
       EmptyFixedPartitions,
       {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x320000", "--image", "AllLib.tgz=0x2C0000"},
       {},
       20,
       "P:-20",
       {},
       false,
       {"ErrUPDTAdjustPartitionSize(", "): negative balance", "): fail to resize"}},
      {"compare fails twice, then passes", {{"fault.write.mtd1", "2"}}, {}, {"--image", "zImage=0x150000"}, {}, 0,
       "R:0", {{1, {"zImage"}}}, false,
       {"Try to Verify MTD Partition(/dev/mtd1), [0/3]", "Try to Verify MTD Partition(/dev/mtd1), [1/3]",
        "Try to Verify MTD Partition(/dev/mtd1), [2/3]", "UPDTDoPatch: Finish updating [zImage]"}},
      // AllLib.tgz moves up and shrinks first, then rd.gz fails to move into
      // its room: the roll-back brings back the bytes, ranges and entries of
      // both; zImage, which would have grown last, was never touched.
      {"erase fails on every attempt", {{"fault.erase.mtd2", "3"}}, {}, oneByteOver, {}, 20, "P:-20", {}, false,
       {"UPDTDoPatch: Finish updating [AllLib.tgz]", "Try to Update [/dev/mtd2] 3 counts failed ...",
        "): fail to patch new binaries!!", "UPDTRollBack: skip recoverying [RedBoot]",
        "UPDTRollBack: skip recoverying [zImage]", "(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd3)...",
        "(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd2)..."}},
      {"a directory entry without a device",
       {},
       AddEntryWithoutDevice,
       {"--image", "zImage=0x150000"},
       {},
       15,
       "P:-15",
       {},
       false,
       {"UPDTBackupOldPartition(", "): fail to get device path", "): fail to backup old patch info "}},
      // The volume fills while the backup is taken: the copies made so far
      // go, so that the next try finds the room.
      {"a copy of the backup fails",
       {{"fault.exec.dd", "1"}},
       {},
       {"--image", "zImage=0x150000"},
       {},
       15,
       "P:-15",
       {},
       false,
       {"UPDTBackupOldPartition(", "): the backup failed part-way: [", "): fail to backup old patch info "}},
      // The migration fails after a successful write: everything written
      // is restored and the backup goes.
      // (an obsolete file that cannot be deleted: a folder in its place)
      {"the configuration migration fails",
       {},
       [](FlashBox &box) { orva::test::MakeDirs(box.At("/usr/orva/etc/manutil.conf/kept")); },
       oneByteOver,
       {},
       17,
       "C:-17",
       {},
       false,
       {"UPDTDoPatch: Finish updating [zImage]", "Failed to update [/usr/orva/etc/manutil.conf], errno=(21)",
        "(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd1)...", "(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd3)..."}},
      // Installed firmware of build 530 has its databases dumped; when a
      // dump fails the new firmware would lack them: the update is undone as
      // for a failed migration, and the backup goes.
      {"the media database step fails",
       {{"standin.pg_dump.exit", "1"}},
       [](FlashBox &box) {
         orva::test::WriteFile(box.At("/etc.defaults/VERSION"),
                               "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"530\"\n");
       },
       {"--image", "zImage=0x150000"},
       {},
       21,
       "C:-21",
       {},
       false,
       {"UPDTDoPatch: Finish updating [zImage]", "the database [photo] is not dumped",
        "(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd1)..."}},
      {"a group update without VERSION", {}, {}, {"--no-version", "--image", "zImage=0x150000"}, {"-g"}, 0, "R:0",
       {{1, {"zImage"}}}, false, {"UPDTDoPatch: Finish updating [zImage]"}},
      // Balancing moves rd.gz, whose image is missing; a group update has no
      // backup, so erasing it would lose it.
      {"a group update that would move a partition without its image", {}, {},
       {"--no-version", "--image", "zImage=0x1A0001", "--image", "AllLib.tgz=0x280000"}, {"-g"}, 20, "P:-20", {},
       false, {"): failed to update. [rd.bin] does not exist", "): fail to patch new binaries!!"}},
      // The roll-back cannot erase zImage in any of its three attempts
      // either: its saved copy is then the only one and stays.
      {"the roll-back fails too", {{"fault.erase.mtd1", "6"}}, {}, {"--image", "zImage=0x150000"}, {}, 20, "P:-20",
       {}, true, {"main: UPDTRollBack() fail", "UPDTRollBack: ORVAMTDErasePartition() fail"}},
  };
  for (const Scenario &row : rows) {
    FlashBox box;
    for (const auto &[key, value] : row.state) box.SetState(key, value);
    if (row.prepare) row.prepare(box);
    std::string folder = box.Package(row.package);
    auto run = box.Update(folder, row.options);

    EXPECT_EQ(run.exitStatus, row.result) << row.name << "\n" << box.Messages();
    EXPECT_EQ(Record(box.Progress()), row.record) << row.name;
    std::string log = box.Messages();
    for (const std::string &line : row.logged) EXPECT_TRUE(Contains(log, line)) << row.name << ": " << line;
    EXPECT_EQ(Contains(log, "main: UPDTRollBack() fail"), row.result == 20 && row.backupStays) << row.name;
    EXPECT_EQ(Contains(log, "UPDTRollBack"),
              row.options.empty() && (row.result == 17 || row.result == 20 || row.result == 21))
        << row.name;
    CheckPartitions(row, box, folder);
    EXPECT_EQ(FileExists(folder + "/b@ckup"), row.backupStays) << row.name;
    if (row.options.empty()) {
      EXPECT_TRUE(Contains(log, "UPDTBackupOldPartition(")) << row.name;
    } else {
      EXPECT_FALSE(Contains(log, "UPDTBackupOldPartition(")) << row.name << ": a group update saves nothing";
    }
  }
}

// A failed roll-back leaves the old partitions in the backup folder, says
// where, and the copies there are the old bytes.
TEST(FlashUpdate, FailedRollBackKeepsTheBackupAndSaysWhere) {
  FlashBox box;
  box.SetState("fault.erase.mtd1", "6");
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 20) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): the old partitions stay in [" + folder + "/b@ckup]\n")) << box.Messages();
  EXPECT_FALSE(Contains(box.Messages(), "szCmd=[/bin/rm -rf " + folder + "/b@ckup]"));
  for (int n = 0; n < kParts; ++n) {
    EXPECT_TRUE(ReadFile(folder + "/b@ckup/mtd_" + kNames[n]) == box.Old(n)) << kNames[n];
  }
}

// The flash as a run finds it: the chip (made again from the views if they
// were edited), every kernel range; and the check that a run left all of
// it, every partition and the directory as they were.
class FlashAsFound {
 public:
  explicit FlashAsFound(const FlashBox &box) : chip_(ReadFile(box.At("/sys/orva-sim.flash"))) {
    for (int n = 0; n < kParts; ++n) ranges_.push_back(Range(box, n));
  }
  void ExpectUnchanged(const FlashBox &box) const {
    const std::string log = box.Messages();
    EXPECT_FALSE(Contains(log, "Erase")) << log;
    EXPECT_FALSE(Contains(log, "ORVAMTDModifyPartitionSize")) << log;
    if (!chip_.empty()) {
      EXPECT_TRUE(ReadFile(box.At("/sys/orva-sim.flash")) == chip_) << "the chip changed";
    }
    for (int n = 0; n < kParts; ++n) {
      EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << kNames[n];
      EXPECT_EQ(Range(box, n), ranges_[static_cast<size_t>(n)]) << kNames[n];
    }
    EXPECT_EQ(EncodeDirectory(box.Directory(), 0x10000), box.Old(7));
  }

 private:
  static std::string Range(const FlashBox &box, int n) {
    return box.StateValue("mtd." + std::to_string(n) + ".base") + "/" +
           box.StateValue("mtd." + std::to_string(n) + ".size");
  }
  std::string chip_;
  std::vector<std::string> ranges_;
};

// A plan refused before its first erase leaves the flash exactly as it was:
// every byte of the chip, every kernel range, every directory entry, and
// the roll-back that follows finds nothing to restore.
TEST(FlashUpdate, EveryRefusalLeavesTheFlashUntouched) {
  const std::vector<std::string> oneByteOver = {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x2F0000",
                                                "--image", "AllLib.tgz=0x280000"};
  const struct {
    const char *name;
    std::function<void(FlashBox &)> prepare;
    std::vector<std::string> package;
    std::vector<std::string> options;
    int result;
    const char *logged;
  } rows[] = {
      {"no partition may give a block",
       EmptyFixedPartitions,
       {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x320000", "--image", "AllLib.tgz=0x2C0000"}, {}, 20,
       "): negative balance"},
      // rd.gz lies after AllLib.tgz on this flash: shifting it in table
      // order would push it into vendor.
      {"the balanced plan would overlap",
       [](FlashBox &box) {
         uint32_t rdBase = box.OldEntry(2).flash_base;
         box.Place(3, rdBase);
         box.Place(2, rdBase + box.OldEntry(3).size);
       },
       oneByteOver, {}, 20, "): partition [rd.gz] would overlap [vendor]"},
      {"a moved partition without its image in a group update", {},
       {"--no-version", "--image", "zImage=0x1A0001", "--image", "AllLib.tgz=0x280000"}, {"-g"}, 20,
       "): failed to update. [rd.bin] does not exist"},
      {"a partition stays locked", [](FlashBox &box) { box.SetState("fault.request.MEMUNLOCK", "1"); },
       {"--image", "zImage=0x150000"}, {}, 20, "UPDTDoPatch: UPDTUnlockAllPartition() fail"},
      {"an image larger than the flash", {}, {"--image", "zImage=0x800000"}, {}, 19,
       "): the binary size exceeds flash size limit"},
      {"a directory entry without a device",
       AddEntryWithoutDevice,
       {"--image", "zImage=0x150000"}, {}, 15, "): fail to backup old patch info "},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    FlashBox box;
    if (row.prepare) row.prepare(box);
    std::string folder = box.Package(row.package);
    FlashAsFound found(box);
    auto run = box.Update(folder, row.options);

    EXPECT_EQ(run.exitStatus, row.result) << box.Messages();
    EXPECT_TRUE(Contains(box.Messages(), row.logged)) << box.Messages();
    found.ExpectUnchanged(box);
  }
}

// Bad packages and unsound directories are refused by the plan (19), before
// the backup is taken and before anything is erased: nothing to restore,
// nothing left in "b@ckup", and no FIFO or link in the package is opened.
TEST(FlashUpdate, BadPackagesAndDirectoriesAreRefusedBeforeTheBackup) {
  orva::test::HangGuard guard(300);
  auto replace = [](const char *image, std::function<void(const std::string &)> plant) {
    return [=](const std::string &folder) {
      std::string path = folder + "/" + image;
      ASSERT_EQ(std::remove(path.c_str()), 0) << path;
      plant(path);
    };
  };
  const struct {
    const char *name;
    std::function<void(FlashBox &)> prepare;  // may be empty
    std::vector<std::string> package;
    std::function<void(const std::string &)> spoil;  // the package folder; may be empty
    const char *logged;
  } rows[] = {
      // Only the directory says so; the kernel's ranges stay apart.
      {"directory entries that overlap",
       [](FlashBox &box) { box.MoveEntry(2, box.OldEntry(2).flash_base - kBlock); },
       {"--image", "zImage=0x150000"}, {}, "): partition [zImage] overlaps [rd.gz]"},
      {"a movable entry off the planned flash", [](FlashBox &box) { box.MoveEntry(3, 0xFF000000); },
       {"--image", "zImage=0x150000"}, {}, "): partition [AllLib.tgz] lies outside the flash"},
      {"an image that is a FIFO", {}, {"--image", "zImage=0x150000"},
       replace("zImage", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }),
       "): image [zImage] of partition [zImage] is not a regular file"},
      {"an image that is a folder", {}, {"--image", "rd.bin=0x100000"},
       replace("rd.bin", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }),
       "): image [rd.bin] of partition [rd.gz] is not a regular file"},
      {"an image that is a link to /dev/zero", {}, {"--image", "zImage=0x150000"},
       replace("zImage", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }),
       "): image [zImage] of partition [zImage] is not a regular file"},
      {"an image that is a link to a file", {}, {"--image", "zImage=0x150000", "--image", "rd.bin=0x100000"},
       replace("zImage", [](const std::string &p) { ASSERT_EQ(symlink("rd.bin", p.c_str()), 0); }),
       "): image [zImage] of partition [zImage] is not a regular file"},
      // The box locks every partition; the run never unlocks the directory.
      {"a directory image on a locked box", {}, {"--image", "FIS Directory=0x600"}, {},
       "): partition [FIS Directory] is locked and the update does not unlock it"},
      {"a fixed partition's image that does not fit", {}, {"--image", "vendor=0x10001"}, {},
       "): fixed partition [vendor] cannot grow (balance -1)"},
      {"a sparse image of 2^32 + 1 blocks", {}, {"--image", "zImage=0x150000"},
       [](const std::string &folder) { ASSERT_EQ(truncate((folder + "/zImage").c_str(), (off_t{1} << 48) + 1), 0); },
       "): the binary size exceeds flash size limit(total = 4294967391)"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    FlashBox box;
    if (row.prepare) row.prepare(box);
    std::string folder = box.Package(row.package);
    if (row.spoil) row.spoil(folder);
    FlashAsFound found(box);
    auto run = box.Update(folder);

    EXPECT_EQ(run.exitStatus, 19) << box.Messages();
    EXPECT_EQ(Record(box.Progress()), "P:-19");
    const std::string log = box.Messages();
    EXPECT_TRUE(Contains(log, row.logged)) << log;
    EXPECT_TRUE(Contains(log, "): fail to initialize patch info ")) << log;
    EXPECT_FALSE(Contains(log, "UPDTBackupOldPartition(")) << log;
    EXPECT_FALSE(FileExists(folder + "/b@ckup"));
    found.ExpectUnchanged(box);
  }
}

}  // namespace
