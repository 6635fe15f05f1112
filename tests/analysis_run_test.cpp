// End-to-end runs of the patch analysis: updater, started from a package on
// a simulated appliance, accepts or refuses the package, and the final
// progress record, the exit status, the logs and the message file agree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::ReadFile;
using orva::test::Record;

constexpr const char *kRoomText =
    "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files and restore to "
    "factory default.\"\n";

struct Verdict {
  const char *name;
  std::vector<std::string> create;  // installed system: 2.0.3.710 unless given
  std::vector<std::pair<std::string, std::string>> state;
  std::vector<std::string> package;  // 2.0.3.720 of the same model unless given
  int result;
  const char *logged;  // a system-log line of the verdict, or nullptr
};

// A refused package ends the run in phase 'A' with its code; nothing is
// flashed and the message file stays empty, unless the volume is too small.
void ExpectVerdict(const Verdict &row) {
  SCOPED_TRACE(row.name);
  Box box(row.create);
  for (const auto &[key, value] : row.state) box.SetState(key, value);
  std::string folder = box.Package(row.package);
  const std::string zImage = ReadFile(box.At("/dev/mtd1"));
  auto run = box.Update(folder);

  EXPECT_EQ(run.exitStatus, row.result) << box.Messages();
  const std::string record = Record(box.Progress());
  EXPECT_EQ(record, row.result == 0 ? "R:0" : "A:-" + std::to_string(row.result));
  EXPECT_EQ(record.substr(2), std::to_string(-run.exitStatus));
  if (row.logged != nullptr) {
    EXPECT_TRUE(Contains(box.Messages(), row.logged)) << box.Messages();
  }
  const std::string failed = "Failed to accomplish the update! (errno = " + std::to_string(row.result) + ")";
  EXPECT_EQ(Contains(box.UpdateLog(), failed), row.result != 0) << box.UpdateLog();
  if (row.result != 0) {
    EXPECT_TRUE(Contains(box.Messages(), "): fail to analyze, error = " + std::to_string(row.result)));
    EXPECT_EQ(ReadFile(box.At("/dev/mtd1")), zImage);
    EXPECT_FALSE(Contains(box.UpdateLog(), "Upgrade from version"));
  }
  EXPECT_EQ(box.MessageFile(), row.result == 16 ? kRoomText : "");
}

TEST(AnalysisRun, VersionAndPackageVerdicts) {
  const Verdict rows[] = {
      {"newer build", {}, {}, {}, 0, nullptr},
      {"same version", {}, {}, {"--build", "710"}, 10, "orgBuildNumber = 710, newBuildNumber=710"},
      {"model mismatch", {}, {}, {"--model", "tolvane_powerpc_1hd"}, 12,
       "szOrgCompany = [pelmora_powerpc_470q+_1hd], szNewCompany=[tolvane_powerpc_1hd]"},
      {"major 3", {}, {}, {"--major", "3"}, 13, "orgMajorVersion=2, newMajorVersion=3"},
      {"UPDATELIST alone", {}, {}, {"--updatelist"}, 13, "ErrUPDTIAnalyze("},
      {"UPDATELIST and DEPENDENCY", {}, {}, {"--updatelist", "--dependency"}, 6, nullptr},
      {"no VERSION", {}, {}, {"--no-version"}, 7, "): the file [VERSION]"},
      {"no extractsize", {}, {}, {"--no-extractsize"}, 7, "): fail to get patch size"},
      {"alpha3 to alpha2", {"--phase", "alpha3"}, {}, {"--phase", "alpha2"}, 10, "orgSubLvl = 3, newSubLvl=2"},
      {"phase 3 to 4, lower build", {}, {}, {"--phase", "4", "--build", "100"}, 0, nullptr},
  };
  for (const Verdict &row : rows) ExpectVerdict(row);
}

TEST(AnalysisRun, AcceptedPackageLogsTheVersionLine) {
  Box box;
  std::string folder = box.Package();
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_TRUE(Contains(box.UpdateLog(), "\tUpgrade from version 2.0.3.710 to version 2.0.3.720\n")) << box.UpdateLog();
}

// A newer pre-release stage is accepted at once: no version line.
TEST(AnalysisRun, Beta1ToRc1IsAcceptedAtOnce) {
  Box box({"--phase", "beta1", "--build", "710"});
  std::string folder = box.Package({"--phase", "rc1", "--build", "700"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "R:0");
  EXPECT_FALSE(Contains(box.UpdateLog(), "Upgrade from version")) << box.UpdateLog();
  EXPECT_TRUE(Contains(box.UpdateLog(), "Congratulation!!"));
}

// The package plus 10240 KiB must fit the system volume: the RAID array's
// component, or half the sectors of the first disk partition (the factory
// size counting as the resized one when the third partition starts late).
TEST(AnalysisRun, RoomOnTheSystemVolume) {
  const Verdict rows[] = {
      {"RAID 10240 KiB", {"--supportraid"}, {{"md.0.component_kib", "10240"}}, {"--extractsize", "0"}, 0, nullptr},
      {"RAID 10239 KiB", {"--supportraid"}, {{"md.0.component_kib", "10239"}}, {"--extractsize", "0"}, 16,
       "System Partition is not sufficient. (10239 < 10240)"},
      {"factory disk, resizable",
       {"--system-sectors", "273042"},
       {{"disk.hda.3.start", "1333332"}},
       {"--extractsize", std::to_string(265041 - 10240)},
       0,
       nullptr},
      {"factory disk, resizable, 1 KiB more",
       {"--system-sectors", "273042"},
       {{"disk.hda.3.start", "1333332"}},
       {"--extractsize", std::to_string(265042 - 10240)},
       16,
       "System Partition is not sufficient. (265041 < 265042)"},
      {"factory disk, not resizable",
       {"--system-sectors", "273042"},
       {{"disk.hda.3.start", "1333331"}},
       {"--extractsize", std::to_string(265041 - 10240)},
       16,
       "System Partition is not resizeable. (1333331)"},
      {"disk that cannot be asked", {}, {{"disk.hda.1.id", ""}}, {}, 16, "RCPartitionConfigs(/dev/hda1) failed"},
  };
  for (const Verdict &row : rows) ExpectVerdict(row);
}

// 3.284 of the 470Q+ on the junior board shipped a damaged boot directory:
// the run rewrites it before the flash stage, or, when three attempts fail,
// puts the saved directory back and stops with 20, the device locked.
TEST(AnalysisRun, DamagedBootDirectoryIsRepairedFirst) {
  const std::vector<std::string> damaged = {"--junior", "--model", "pelmora_powerpc_470q+_1hd", "--phase", "3",
                                            "--build", "284"};
  {
    Box box(damaged);
    box.SetState("fault.erase.mtd5", "3");
    std::string folder = box.Package();
    const std::string kernel = ReadFile(box.At("/dev/mtd1"));
    const std::string directory = ReadFile(box.At("/dev/mtd5"));
    auto run = box.Update(folder);
    EXPECT_EQ(run.exitStatus, 20) << box.Messages();
    EXPECT_EQ(Record(box.Progress()), "A:-20");
    EXPECT_TRUE(Contains(box.Messages(), "(RecoverFISDirTable_470QPlus_V284) ORVAMTDErasePartition(/dev/mtd5) fail"))
        << box.Messages();
    EXPECT_TRUE(Contains(ReadFile(box.At("/sys/orva-sim.conf")), "\nmtd.5.locked=1\n"));
    EXPECT_TRUE(Contains(box.Messages(), "Try to Repair MTD Partition(/dev/mtd5), [2/3]")) << box.Messages();
    EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == kernel);
    EXPECT_TRUE(ReadFile(box.At("/dev/mtd5")) == directory) << "the saved directory is back";
    EXPECT_FALSE(orva::test::FileExists(folder + "/b@ckup"));
  }
  {
    Box box(damaged);
    std::string folder = box.Package();
    auto run = box.Update(folder);
    // Past the repair, the flash stage reads the repaired directory.
    EXPECT_NE(box.Progress().substr(0, 1), "A") << run.exitStatus << box.Messages();
    EXPECT_TRUE(Contains(box.Messages(), "[RedBoot]  0xFFF00000  0x00040000  0x0003A448")) << box.Messages();
    EXPECT_TRUE(Contains(box.Messages(), "[FIS Directory]  0xFFFF0000  0x00010000  0x00000600")) << box.Messages();
    EXPECT_TRUE(Contains(box.Messages(), "(RecoverFISDirTable_470QPlus_V284) Try to Repair MTD Partition(/dev/mtd5), [0/3]"))
        << box.Messages();
    EXPECT_FALSE(Contains(box.Messages(), "[1/3]")) << box.Messages();
  }
}

}  // namespace
