/*
 * Runs single steps of the update under a TestRoot, a temporary system root, and checks what each
 * leaves behind: the returned code, RunState fields, lines in /var/log/messages, and the progress,
 * message and update log files. Each test is a table of rows, and every row gets a fresh root and
 * RunState, so logs and files never carry over. StayInFolder guards the tests whose steps change
 * the process's folder.
 */
#include "run_sequence.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "reporting.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

std::string Messages(const orva::test::TestRoot &root) { return ReadFile(root.At("/var/log/messages")); }

// Keeps the test process in its folder whatever a step does.
class StayInFolder {
 public:
  // Opens the current folder; the destructor goes back to it and closes it, ignoring whether
  // fchdir worked.
  StayInFolder() : fd_(open(".", O_RDONLY)) {}
  ~StayInFolder() {
    (void)!fchdir(fd_);
    close(fd_);
  }

 private:
  int fd_;
};

// The strings stay owned by args while getopt reads them; argv ends in a null entry that argc does
// not count.
updt::Options Parse(updt::RunState &state, std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return updt::ParseOptions(state, static_cast<int>(args.size()), argv.data());
}

TEST(RunOptions, ParsesGroupVolumeAndRejectsTheRest) {
  const struct {
    std::vector<std::string> args;
    updt::Options verdict;
    int group;
    const char *volume;
    const char *logged;
  } rows[] = {
      {{"updater"}, updt::Options::kRun, 0, "/volume1", nullptr},
      {{"updater", "-g"}, updt::Options::kRun, 1, "/volume1", nullptr},
      {{"updater", "-v", "/volume2"}, updt::Options::kRun, 0, "/volume2", nullptr},
      {{"updater", "-g", "-v/vol x"}, updt::Options::kRun, 1, "/vol x", nullptr},
      // 31 characters fit; one more is refused, never cut into another name.
      {{"updater", "-v", "/volume/abcdefghijklmnopqrstuvw"}, updt::Options::kRun, 0,
       "/volume/abcdefghijklmnopqrstuvw", nullptr},
      {{"updater", "-v", "/volume/abcdefghijklmnopqrstuvwx"}, updt::Options::kInvalid, 0, "/volume1",
       "updater: the volume of -v is longer than 31 characters [/volume/abcdefghijklmnopqrstuvwx]\n"},
      {{"updater", "-x"}, updt::Options::kInvalid, 0, "/volume1", "updater: invalid option [x]\n"},
      {{"updater", "-g", "-v"}, updt::Options::kInvalid, 1, "/volume1",
       "updater: invalid option for -v [mount_point]\n"},
  };
  for (const auto &row : rows) {
    // A fresh root per row, so Messages shows only this row's log lines.
    orva::test::TestRoot root;
    updt::RunState state;
    // Rows are named in failure output by their last argument.
    std::string shown = row.args.back();
    EXPECT_EQ(Parse(state, row.args), row.verdict) << shown;
    EXPECT_EQ(state.fGroupUpdate, row.group) << shown;
    EXPECT_STREQ(state.szVolume, row.volume) << shown;
    // Accepted rows must log nothing at all.
    EXPECT_EQ(Messages(root), row.logged != nullptr ? row.logged : "") << shown;
  }
}

TEST(RunOptions, HelpPrintsBannerAndThreeUsageLines) {
  orva::test::TestRoot root;
  updt::RunState state;
  testing::internal::CaptureStdout();
  // -g is applied first, then -h ends the scan before -x is looked at, so the result is help
  // rather than an invalid option.
  EXPECT_EQ(Parse(state, {"updater", "-g", "-h", "-x"}), updt::Options::kHelpShown);
  std::string out = testing::internal::GetCapturedStdout();
  std::string usage =
      "updater [-h][-g][-v vol]\n -g: for group update\n -v: specify an avaible volume for upgrade task.\n";
  ASSERT_GT(out.size(), usage.size());
  // The banner is whatever precedes the usage lines, checked here after it has been shifted back.
  std::string banner = out.substr(0, out.size() - usage.size());
  EXPECT_EQ(out.substr(banner.size()), usage);
  EXPECT_EQ(banner, "Orva firmware update driver\n");
}

TEST(RunLayout, JuniorModelsGetTheSixPartitionLayout) {
  const struct {
    const char *unique;
    int junior;
    int count;
    const char *device;
    const char *logged;
  } rows[] = {
      {"unique=\"pelmora_powerpc_470q+_junior\"\n", 1, 6, "/dev/mtd5", "This is junior, gszDevMtdPartition=[/dev/mtd5]"},
      {"unique=\"pelmora_powerpc_470q+_1hd\"\n", 0, 8, "/dev/mtd7",
       "This is not junior, gszDevMtdPartition=[/dev/mtd7]"},
      {"", 0, 8, "/dev/mtd7", "This is not junior"},
  };
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    // An empty row writes no file, and a model with no file counts as not junior.
    if (*row.unique != '\0') WriteFile(root.At("/etc.defaults/orvainfo.conf"), row.unique);
    updt::RunState state;
    updt::ChooseLayout(state);
    EXPECT_EQ(state.fJunior, row.junior) << row.unique;
    EXPECT_EQ(state.partitionCount, row.count) << row.unique;
    EXPECT_STREQ(state.gszDevMtdPartition, row.device) << row.unique;
    EXPECT_NE(Messages(root).find(row.logged), std::string::npos) << Messages(root);
    // Device map and patch table name the same partitions, then end.
    for (int i = 0; i < state.partitionCount; ++i) {
      EXPECT_STREQ(state.deviceMap[i].part, state.patchInfo[i].part) << i;
      EXPECT_NE(state.patchInfo[i].file, nullptr) << i;
    }
    // Both tables end in a null entry right after the last partition, and the last partition is
    // the FIS Directory on the layout's device.
    EXPECT_EQ(state.deviceMap[state.partitionCount].part, nullptr);
    EXPECT_EQ(state.patchInfo[state.partitionCount].part, nullptr);
    EXPECT_STREQ(state.deviceMap[state.partitionCount - 1].part, "FIS Directory");
    EXPECT_STREQ(state.deviceMap[state.partitionCount - 1].device, row.device);
  }
}

TEST(RunWorkDir, FolderOfTheInvocationPathOrTheVolumeFolder) {
  StayInFolder stay;
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  orva::test::MakeDirs(root.At("/volume1/upd@te"));
  orva::test::MakeDirs(root.At("/pkg dir"));
  std::string pkg = root.At("/pkg dir");
  const struct {
    std::string argv0;
    int result;
    std::string workDir;
  } rows[] = {
      {pkg + "/updater", 0, pkg},
      {pkg + "/./updater", 0, pkg},
      {"updater", 0, root.At("/volume1/upd@te")},
      {root.At("/missing/updater"), 3, ""},
      {"/" + std::string(300, 'd') + "/updater", 3, ""},
  };
  for (const auto &row : rows) {
    updt::RunState state;
    // "/./updater" resolves to the package folder through getcwd; the name without a slash uses
    // the volume folder; the missing folder and the 300-character name both give 3, the latter
    // through ENAMETOOLONG before any chdir.
    EXPECT_EQ(updt::EnterWorkDir(state, row.argv0.c_str()), row.result) << row.argv0;
    if (row.result == 0) {
      EXPECT_EQ(state.szWorkDir, row.workDir) << row.argv0;
      char cwd[512];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      EXPECT_EQ(std::string(cwd), row.workDir);
      // Success writes phase A at 10 through EnterWorkDir.
      EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), "A:10:      ");
    } else {
      // Both failure kinds log the same "fail to chdir" line from main.
      EXPECT_NE(Messages(root).find("main("), std::string::npos);
      EXPECT_NE(Messages(root).find("): fail to chdir, errno = "), std::string::npos) << Messages(root);
    }
  }
}

// Which appliances may be updated now: the driver buffer, or a fresh boot.
TEST(RunConditions, DriverBufferAndUptimeDecide) {
  const struct {
    const char *name;
    int driverBuffer, junior, noInitrd;
    const char *sim;
    int result;
    const char *logged;
  } rows[] = {
      {"buffer reserved", 1, 0, 0, "syscall405.errno=0\n", 0, nullptr},
      {"kernel without call 405", 1, 0, 0, "syscall405.errno=38\n", 0,
       "fail to malloc mtd driver buffer, error = 38"},
      {"buffer refused", 1, 0, 0, "syscall405.errno=12\n", 23, "fail to malloc mtd driver buffer, error = 12"},
      {"uptime 300", 0, 0, 0, "uptime=300\n", 0, nullptr},
      {"uptime 301", 0, 0, 0, "uptime=301\n", 24, nullptr},
      {"junior ignores uptime", 0, 1, 0, "uptime=9999\n", 0, nullptr},
      {"no /initrd ignores uptime", 0, 0, 1, "uptime=9999\n", 0, nullptr},
  };
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    // The simulation file sets what the driver buffer call and the uptime report to the step.
    WriteFile(root.At("/sys/orva-sim.conf"), row.sim);
    orva::test::MakeDirs(root.At("/tmp"));
    updt::RunState state;
    state.fMtdDriverBuffer = row.driverBuffer;
    state.fJunior = row.junior;
    state.fNoInitrd = row.noInitrd;
    // The 301 row gives 24 because 301 > 300; the junior and no-initrd rows skip the uptime; errno
    // 38 is logged yet gives 0, while errno 12 gives 23.
    EXPECT_EQ(updt::CheckRunConditions(state), row.result) << row.name;
    std::string messages = Messages(root);
    if (row.logged != nullptr) {
      EXPECT_NE(messages.find(row.logged), std::string::npos) << row.name << ": " << messages;
    } else {
      EXPECT_EQ(messages, "") << row.name;
    }
    std::string message = ReadFile(root.At(updt::kMessagePath));
    // Only the reboot demand writes a message for the user.
    if (row.result == 24) {
      EXPECT_EQ(message, "extramsg=\"To perform upgrade task, you have to REBOOT your Dorvex first.\"\n") << row.name;
    } else {
      EXPECT_EQ(message, "") << row.name;
    }
  }
}

// The last word is the return to the start folder: when it fails, even a
// successful run reports result 2.
TEST(RunEnd, FailedReturnToStartFolderTurnsSuccessIntoTwo) {
  StayInFolder stay;
  const struct {
    bool startIsFolder;
    int result;
    int want;
    const char *progress;
  } rows[] = {
      {true, 0, 0, "R:0:      "},
      {false, 0, 2, "R:-2:      "},
      {false, 17, 2, "R:-2:      "},
      {true, 17, 17, "R:-17:      "},
  };
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp"));
    // A regular file opens read-only, but fchdir into it fails, which turns the result into 2.
    WriteFile(root.At("/not-a-folder"), "x");
    updt::RunState state;
    state.fMtdDriverBuffer = 0;
    state.phase = 'R';
    state.result = row.result;
    state.startDir.Reset(open(row.startIsFolder ? root.path().c_str() : root.At("/not-a-folder").c_str(), O_RDONLY));
    ASSERT_GE(state.startDir.get(), 0);
    // A result of 17 with a failed return ends as 2, and the progress record shows -2.
    EXPECT_EQ(updt::EndRun(state), row.want) << row.startIsFolder << " " << row.result;
    // The start folder is closed in every row, whether or not the return worked.
    EXPECT_EQ(state.startDir.get(), -1);
    EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), row.progress);
    std::string log = ReadFile(root.At(updt::kUpdateLogPath));
    if (row.want != 0) {
      std::string failed = "Failed to accomplish the update! (errno = " + std::to_string(row.want) + ")";
      EXPECT_NE(log.find(failed), std::string::npos) << log;
      EXPECT_NE(Messages(root).find(failed), std::string::npos);
    } else {
      // A successful end writes nothing to the update log.
      EXPECT_EQ(log, "");
    }
  }
}

}  // namespace
