// End-to-end runs of updater on simulated appliances: each scenario makes an
// appliance and a package with orva-sim, starts updater from the package
// folder as its own process and reads what the run left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "result_codes.h"
#include "support/hostile_names.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::Count;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Record;

constexpr const char *kUsage =
    "updater [-h][-g][-v vol]\n -g: for group update\n -v: specify an avaible volume for upgrade task.\n";

TEST(UpdaterRun, HelpPrintsUsageAfterTheStartRecordAndEndsWithoutFinalRecord) {
  Box box;
  std::string folder = box.Package();
  auto run = box.Update(folder, {"-h"});
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(Contains(run.output, kUsage)) << run.output;
  std::string banner = run.output.substr(0, run.output.find(kUsage));
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 1) << banner;
  EXPECT_GT(banner.size(), 1u);
  EXPECT_EQ(box.Progress(), "A:0:      ");
  std::string log = box.UpdateLog();
  EXPECT_TRUE(Contains(log, "\tStart of the update...\n")) << log;
  EXPECT_FALSE(Contains(log, "Failed")) << log;
  EXPECT_TRUE(Contains(box.Messages(), "main(")) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): Start of the updater...")) << box.Messages();
  // The banner is stored shifted: the binary does not hold its text.
  banner.pop_back();
  EXPECT_FALSE(Contains(ReadFile(ORVA_UPDATER_BIN), banner));
}

// An option error says so on standard error too, and what was wrong; a
// volume too long for the run is refused, never cut into another name.
TEST(UpdaterRun, OptionErrorsExit255WithTheirLogLine) {
  const std::string volume = "/volume1/" + std::string(23, 'v');  // 32 characters
  const struct {
    std::vector<std::string> options;
    std::string logged;
    std::string said;  // on standard error
  } rows[] = {
      {{"-x"}, "updater: invalid option [x]\n",
       "updater: invalid option (255): unknown option -x; usage: updater [-h][-g][-v vol]\n"},
      {{"-g", "-q"}, "updater: invalid option [q]\n",
       "updater: invalid option (255): unknown option -q; usage: updater [-h][-g][-v vol]\n"},
      {{"-v"}, "updater: invalid option for -v [mount_point]\n",
       "updater: invalid option (255): -v needs a mount point; usage: updater [-h][-g][-v vol]\n"},
      {{"-v", volume}, "updater: the volume of -v is longer than 31 characters [" + volume + "]\n",
       "updater: invalid option (255): the volume " + volume +
           " is longer than the 31 characters a volume may have\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.options.back());
    Box box;
    std::string folder = box.Package();
    auto run = box.Update(folder, row.options);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_TRUE(Contains(box.Messages(), row.logged)) << box.Messages();
    EXPECT_EQ(run.output, row.said);
    EXPECT_EQ(box.Progress(), "A:0:      ");  // no final record
    EXPECT_FALSE(Contains(box.UpdateLog(), "Failed"));
  }
}

// A run that gets through: the package's archive lands on the volume, the
// clean-shutdown marker is set, the backup folder is gone.
TEST(UpdaterRun, GroupUpdateWithoutVersionFileStillFlashes) {
  Box box;
  std::string folder = box.Package({"--no-version", "--hda1", "512"});
  orva::test::MakeDirs(folder + "/b@ckup");
  auto run = box.Update(folder, {"-g"});
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_EQ(box.Progress(), "R:0:        ");
  EXPECT_TRUE(Contains(box.UpdateLog(), "\tCongratulation!! The update has been completed!!\n"));
  EXPECT_EQ(ReadFile(box.At("/volume1/OrvaUpgrade.tar.gz")).size(), 512u);
  EXPECT_FALSE(FileExists(folder + "/hda1.tgz"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_TRUE(FileExists(box.At("/.NormalShutdown")));

  // A group update takes no backup of its own, but the backup that an
  // earlier run marked and could not roll back is put back before it
  // flashes.
  ASSERT_EQ(box.Package({"--image", "zImage=0x150000"}), folder);
  box.SetState("fault.erase.mtd1", "6");
  ASSERT_EQ(box.Update(folder).exitStatus, 20) << box.Messages();
  ASSERT_TRUE(FileExists(folder + "/b@ckup/.erase-started"));
  box.SetState("fault.erase.mtd1", "0");
  (void)std::remove((folder + "/VERSION").c_str());
  run = box.Update(folder, {"-g"});
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): the flash is back as it was before the update that stopped\n"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")).starts_with(ReadFile(folder + "/zImage")));
}

// Without "/initrd" the system volume is not the running root: it is
// mounted on "/tmpRoot" and marked there.
TEST(UpdaterRun, DiskRootMountsTheSystemVolumeForTheMarker) {
  const struct {
    std::vector<std::string> create;
    const char *volume;  // the system volume the marker goes on
  } rows[] = {
      {{"--root-is-disk"}, "/dev/hda1"},
      {{"--root-is-disk", "--supportraid"}, "/dev/md0"},
  };
  for (const auto &row : rows) {
    Box box(row.create);
    std::string folder = box.Package();
    auto run = box.Update(folder);
    EXPECT_EQ(run.exitStatus, 0) << row.volume << "\n" << box.Messages();
    std::string commands = ReadFile(box.At("/var/log/commands.log"));
    EXPECT_TRUE(Contains(commands, "/bin/mount " + box.At(row.volume) + " " + box.At("/tmpRoot") + "\n")) << commands;
    EXPECT_TRUE(FileExists(box.At("/tmpRoot/.NormalShutdown"))) << row.volume;
    EXPECT_FALSE(FileExists(box.At("/.NormalShutdown"))) << row.volume;
  }
}

// Work folder and volume names are data: blanks, quotes, "$(...)", ";" and
// backquotes never change what a command does.
TEST(UpdaterRun, HostileFolderAndVolumeNamesStayNames) {
  Box box;
  std::string odd = "/volume1/upd ate$(touch x);'q'";
  std::string folder = box.Package({"--folder", odd, "--hda1", "100"});
  ASSERT_EQ(folder, box.At(odd));
  orva::test::MakeDirs(folder + "/b@ckup/inner");
  orva::test::WriteFile(box.At("/volume1/upd/keep"), "decoy");  // what a split name would hit
  std::string volume = "/vol $(touch y);`touch z`";
  orva::test::MakeDirs(box.At(volume));

  auto run = box.Update(folder, {"-v", volume});
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_EQ(ReadFile(box.At(volume + "/OrvaUpgrade.tar.gz")).size(), 100u);
  EXPECT_FALSE(FileExists(folder + "/hda1.tgz"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_EQ(ReadFile(box.At("/volume1/upd/keep")), "decoy");
  for (const auto &entry : std::filesystem::recursive_directory_iterator(box.root())) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name != "x" && name != "y" && name != "z" && name != "q") << entry.path();
  }
  std::string quoted = folder;  // as the shell's single quotes hold it
  for (std::string::size_type at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) {
    quoted.replace(at, 1, "'\\''");
  }
  EXPECT_TRUE(Contains(box.Messages(), "szCmd=[" + box.At("/bin/rm") + " -rf '" + quoted + "/b@ckup']"))
      << box.Messages();
}

// A relative system root names the same appliance after the run has moved
// into its work folder: the run succeeds and its lines land in that root.
TEST(UpdaterRun, RelativeSystemRootStaysTheSameAppliance) {
  Box box;
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  std::string parent = box.root().substr(0, box.root().rfind('/'));
  std::string name = box.root().substr(parent.size() + 1);
  auto run = orva::test::Run({folder + "/updater"}, parent, {"ORVA_ROOT=" + name});
  EXPECT_EQ(run.exitStatus, 0) << run.output << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "Congratulation!! The update has been completed!!")) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "R:0");
}

// Started through the search path (no "/" in argument zero), the updater
// works in "upd@te" on the data volume.
TEST(UpdaterRun, BareInvocationNameWorksInTheVolumeFolder) {
  Box box;
  std::string folder = box.Package({"--hda1", "64"});
  orva::test::TempDir elsewhere;
  auto run = orva::test::Run({folder + "/updater"}, elsewhere.path(), {"ORVA_ROOT=" + box.root()}, "updater");
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_EQ(ReadFile(box.At("/volume1/OrvaUpgrade.tar.gz")).size(), 64u);

  Box empty;
  run = orva::test::Run({folder + "/updater"}, elsewhere.path(), {"ORVA_ROOT=" + empty.root()}, "updater");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(empty.Progress(), "A:-3:      ");
  EXPECT_TRUE(Contains(empty.Messages(), "): fail to chdir, errno = 2")) << empty.Messages();
}

struct Scenario {
  const char *name;
  std::vector<std::string> create;
  std::vector<std::pair<std::string, std::string>> state;
  const char *flashDirectory;  // "missing", "empty" or nullptr (as made)
  std::vector<std::string> package;
  std::vector<std::string> options;
  int result;
  const char *record;
  const char *logged;  // a system-log line the path must leave, or nullptr
};

// Every path a run can take to its end leaves a final progress record whose
// value is the negated exit status, in the phase where the run stopped, and
// the failure line in the update log exactly when it failed.
TEST(UpdaterRun, FinalRecordAndExitStatusAgreeOnEveryPath) {
  const Scenario rows[] = {
      {"success", {}, {}, nullptr, {}, {}, 0, "R:0", "Congratulation!! The update has been completed!!"},
      {"group update", {}, {}, nullptr, {}, {"-g"}, 0, "R:0", "Congratulation!!"},
      {"junior layout", {"--junior"}, {}, nullptr, {}, {}, 0, "R:0", "This is junior, gszDevMtdPartition=[/dev/mtd5]"},
      {"kernel without call 405", {}, {{"syscall405.errno", "38"}}, nullptr, {}, {}, 0, "R:0",
       "fail to malloc mtd driver buffer, error = 38"},
      {"driver buffer refused", {}, {{"syscall405.errno", "12"}}, nullptr, {}, {}, 23, "A:-23",
       "fail to malloc mtd driver buffer, error = 12"},
      {"raw flash", {"--rawflash"}, {}, nullptr, {}, {}, 0, "R:0", "Available flash units = 967 blocks"},
      {"raw flash without its partition table", {"--rawflash"}, {{"fault.request.MEMMSYSGETPARTINFO", "5"}},
       nullptr, {}, {}, 18, "P:-18", "UPDTMSysGetPartitionInfo("},
      {"call 401 failing is a normal flash", {}, {{"syscall401.errno", "5"}}, nullptr, {}, {}, 0, "R:0", nullptr},
      {"directory device missing", {}, {}, "missing", {}, {}, 18, "P:-18", "): fail to get partition info"},
      {"empty directory", {}, {}, "empty", {}, {}, 18, "P:-18", "): fail to get partition info"},
      {"image larger than the flash", {}, {}, nullptr, {"--image", "zImage=0x800000"}, {}, 19, "P:-19",
       "): fail to initialize patch info "},
  };
  for (const Scenario &row : rows) {
    Box box(row.create);
    for (const auto &[key, value] : row.state) box.SetState(key, value);
    std::string directory = box.At(row.create.empty() ? "/dev/mtd7" : "/dev/mtd5");
    if (row.flashDirectory != nullptr && std::string(row.flashDirectory) == "missing") {
      ASSERT_EQ(unlink(directory.c_str()), 0);
    } else if (row.flashDirectory != nullptr) {
      orva::test::WriteFile(directory, std::string(0x10000, '\xFF'));
    }
    std::string folder = box.Package(row.package);
    auto run = box.Update(folder, row.options);

    EXPECT_EQ(run.exitStatus, row.result) << row.name << "\n" << box.Messages();
    EXPECT_EQ(Record(box.Progress()), row.record) << row.name;
    EXPECT_EQ(Record(box.Progress()).substr(2), std::to_string(-run.exitStatus)) << row.name;
    std::string failed = "Failed to accomplish the update! (errno = " + std::to_string(row.result) + ")";
    EXPECT_EQ(Contains(box.UpdateLog(), failed), row.result != 0) << row.name << "\n" << box.UpdateLog();
    EXPECT_EQ(Contains(box.UpdateLog(), "Congratulation!!"), row.result == 0) << row.name;
    // A person at a shell reads the one line of a failure, named.
    std::string said = row.result == 0 ? "" : "updater: " + std::string(updt::ResultName(row.result)) + " (" +
                                                  std::to_string(row.result) + "): ";
    EXPECT_EQ(Count(run.output, "updater: "), row.result == 0 ? 0u : 1u) << row.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, said)) << row.name << "\n" << run.output;
    if (row.logged != nullptr) {
      EXPECT_TRUE(Contains(box.Messages(), row.logged)) << row.name << "\n" << box.Messages();
    }
    // The driver buffer reserved at the start is released on every path.
    if (row.state.empty() || row.state.front().first != "syscall405.errno") {
      EXPECT_TRUE(Contains(ReadFile(box.At("/sys/orva-sim.conf")), "\nflashbuffer=0\n")) << row.name;
    } else if (row.result != 0 || row.state.front().second != "38") {
      EXPECT_TRUE(Contains(box.Messages(), "fail to free mtd driver buffer, error = ")) << row.name;
    }
  }
}

// Started with standard error closed, a failed run writes its line nowhere,
// least of all into a file that got descriptor 2.
TEST(UpdaterRun, AClosedStandardErrorGetsNoLine) {
  Box box;
  std::string folder = box.Package({"--image", "zImage=0x800000"});
  auto run = box.Update(folder, {}, {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-"});
  EXPECT_EQ(run.exitStatus, 19) << box.Messages();
  EXPECT_FALSE(Contains(run.output, "updater: ")) << run.output;
  for (const char *file : {"/tmp/lock/lock_update", "/tmp/update.progress", "/tmp/update.message",
                           "/var/log/orvaupdate.log", "/var/log/messages", "/var/log/commands.log"}) {
    EXPECT_FALSE(Contains(ReadFile(box.At(file)), "updater: error")) << file;
  }
}

// An uptime above 300 seconds on an appliance whose installed firmware is too
// old for the driver buffer asks for a reboot first; which firmware that is,
// the patch analysis decides.
TEST(UpdaterRun, LongUptimeOnOldFirmwareAsksForARebootFirst) {
  const struct {
    long uptime;
    int result;
  } rows[] = {{300, 0}, {301, 24}};
  for (const auto &row : rows) {
    Box box({"--phase", "2", "--build", "300", "--uptime", std::to_string(row.uptime)});
    std::string folder = box.Package();
    auto run = box.Update(folder);
    ASSERT_TRUE(Contains(box.UpdateLog(), "Upgrade from version")) << box.Messages();
    std::string reboot = "extramsg=\"To perform upgrade task, you have to REBOOT your Dorvex first.\"\n";
    if (row.result == 24) {
      EXPECT_EQ(run.exitStatus, 24) << box.Messages();
      EXPECT_EQ(Record(box.Progress()), "A:-24");
      EXPECT_TRUE(Contains(box.MessageFile(), reboot)) << box.MessageFile();
    } else {
      EXPECT_EQ(run.exitStatus, 0) << box.Messages();
      EXPECT_FALSE(Contains(box.MessageFile(), reboot)) << box.MessageFile();
    }
  }
}

void GiveTo(const std::string &root, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(root.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

// The start folder is where the run returns at the end. One that cannot be
// opened ends the run at once with 1; one that cannot be returned to turns
// even a successful run into 2. Run as an unprivileged user, a folder of mode
// 0100 cannot be opened, and one whose search permission another process
// takes away during the run (here the mount stand-in of a box without "/initrd")
// cannot be returned to.
TEST(UpdaterRun, StartFolderThatCannotBeOpenedOrReturnedTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the updater as another user";
  const struct {
    mode_t mode;
    bool revokedDuringRun;
    int result;
    const char *record;
    const char *logged;
  } rows[] = {
      {0100, false, 1, "A:-1", "): fail to open current directory. errno=13"},
      {0700, true, 2, "R:-2", "Congratulation!!"},
      {0700, false, 0, "R:0", "Congratulation!!"},
  };
  constexpr uid_t kNobody = 65534;
  for (const auto &row : rows) {
    Box box({"--root-is-disk"});
    std::string folder = box.Package();
    std::string start = box.At("/start");
    orva::test::MakeDirs(start);
    if (row.revokedDuringRun) {
      orva::test::WriteFile(box.At("/bin/mount"), "#!/bin/sh\nchmod 0600 '" + start + "'\n");
    }
    GiveTo(box.root(), kNobody, kNobody);
    ASSERT_EQ(chmod(start.c_str(), row.mode), 0);
    auto run = box.Update(folder, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, start);
    EXPECT_EQ(run.exitStatus, row.result) << run.output << box.Messages();
    EXPECT_EQ(Record(box.Progress()), row.record);
    EXPECT_TRUE(Contains(box.Messages(), row.logged)) << box.Messages();
    std::string failed = "Failed to accomplish the update! (errno = " + std::to_string(row.result) + ")";
    EXPECT_EQ(Contains(box.UpdateLog(), failed), row.result != 0) << box.UpdateLog();
  }
}

// An updater started from its package folder that runs on its own while
// the test goes on; killed if the test ends first.
class StartedUpdater {
 public:
  StartedUpdater(const std::string &folder, const std::string &root) {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      (void)dup2(null, 1);
      (void)dup2(null, 2);
      if (chdir(folder.c_str()) == 0 && setenv("ORVA_ROOT", root.c_str(), 1) == 0) orva::test::Exec({folder + "/updater"});
      _exit(127);
    }
  }
  ~StartedUpdater() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      (void)waitpid(pid_, nullptr, 0);
    }
  }
  StartedUpdater(const StartedUpdater &) = delete;
  StartedUpdater &operator=(const StartedUpdater &) = delete;

  // Its exit status once it has ended.
  std::optional<int> Ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  int Wait() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_.value_or(-1);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A "/bin/mkdir" that waits, once it has said so, until the test opens the
// gate: the backup's "mkdir -p b@ckup" holds the run there, after the plan
// and before anything is saved or erased.
void GateTheBackup(const Box &box) {
  orva::test::WriteFile(box.At("/bin/mkdir"),
                        "#!/bin/sh\ntouch '" + box.At("/gate.reached") + "'\n"
                        "i=0; while [ ! -e '" + box.At("/gate.open") + "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n"
                        "exec /bin/mkdir \"$@\"\n");
  ASSERT_EQ(chmod(box.At("/bin/mkdir").c_str(), 0755), 0);
}

template <class Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 1200 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return condition();
}

// Two updaters started together: one takes the run lock and goes on, the
// other stops at once with 14, its log line and a message for the user,
// having written no progress record, no update log line, nothing to the
// flash or the backup. The first then completes, and its lock dies with it.
TEST(UpdaterRun, OfTwoUpdatersStartedTogetherOneRunsAndTheOtherStopsAtOnce) {
  orva::test::HangGuard guard(240);
  Box box;
  std::string folder = box.Package({"--image", "zImage=0x150000", "--hda1", "64"});
  GateTheBackup(box);
  const std::string kernel = ReadFile(box.At("/dev/mtd1"));
  StartedUpdater one(folder, box.root());
  StartedUpdater two(folder, box.root());

  ASSERT_TRUE(WaitFor([&] { return one.Ended() || two.Ended(); }));
  StartedUpdater &refused = one.Ended() ? one : two;
  StartedUpdater &running = one.Ended() ? two : one;
  EXPECT_EQ(refused.Ended(), 14);
  ASSERT_TRUE(WaitFor([&] { return FileExists(box.At("/gate.reached")); }));
  EXPECT_FALSE(running.Ended());

  // What the refused run left: its line and the message, nothing else.
  const std::string log = box.Messages();
  EXPECT_TRUE(Contains(log, "): another update is running ([/tmp/lock/lock_update] is held): this one stops\n"))
      << log;
  EXPECT_EQ(Count(log, "): Start of the updater...\n"), 1u) << log;
  EXPECT_TRUE(Contains(box.MessageFile(),
                       "extramsg=\"Another update is in progress. Please wait until it has finished.\"\n"));
  EXPECT_EQ(Count(box.UpdateLog(), "Start of the update..."), 1u);
  EXPECT_FALSE(Contains(box.UpdateLog(), "Failed"));
  EXPECT_EQ(Record(box.Progress()).substr(0, 2), "P:") << "the running update's record";
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == kernel);

  orva::test::WriteFile(box.At("/gate.open"), "");
  EXPECT_EQ(running.Wait(), 0) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "R:0");
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")).starts_with(ReadFile(folder + "/zImage")));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_EQ(ReadFile(box.At("/volume1/OrvaUpgrade.tar.gz")).size(), 64u);

  // The lock went with its run: the next one is not refused.
  auto next = box.Update(folder);
  EXPECT_NE(next.exitStatus, 14) << box.Messages();
  EXPECT_EQ(Count(box.Messages(), "): another update is running"), 1u);
}

// Started through a short link to a folder whose real name is longer than
// the run can hold, getcwd fails: the run stops with 3 before the analysis,
// instead of flashing nothing and reporting success.
TEST(UpdaterRun, AWorkFolderWhoseRealNameIsTooLongEndsTheRunWith3) {
  Box box;
  std::string deep = "/volume1/" + std::string(120, 'a') + "/" + std::string(120, 'b');
  std::string folder = box.Package({"--folder", deep, "--image", "zImage=0x150000", "--hda1", "64"});
  ASSERT_GT(folder.size(), 255u);
  std::string link = box.At("/volume1/pkg");
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  const std::string kernel = ReadFile(box.At("/dev/mtd1"));

  auto run = box.Update(link);
  EXPECT_EQ(run.exitStatus, 3) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "A:-3");
  EXPECT_TRUE(Contains(box.Messages(), "): fail to get the work folder, errno = 34\n")) << box.Messages();
  EXPECT_TRUE(Contains(box.UpdateLog(), "Failed to accomplish the update! (errno = 3)"));
  EXPECT_FALSE(Contains(box.Messages(), "Congratulation"));
  EXPECT_TRUE(FileExists(folder + "/hda1.tgz"));
  EXPECT_FALSE(FileExists(box.At("/volume1/OrvaUpgrade.tar.gz")));
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == kernel);
}

// Failed runs leave backups behind; only one whose run reached the flash is
// set aside (and named), one whose run erased nothing is removed, and the
// room check counts what is set aside, so the volume cannot fill up unseen.
TEST(UpdaterRun, ABackupStaysOnlyWhileItHoldsTheOnlyGoodCopyAndKeptOnesCountForRoom) {
  Box box;
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  const std::string kernel = ReadFile(box.At("/dev/mtd1"));

  // The backup itself fails: what it made holds nothing the flash lacks.
  box.SetState("fault.exec.dd", "1");
  EXPECT_EQ(box.Update(folder).exitStatus, 15) << box.Messages();
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));

  // The write and its roll-back fail: this backup holds the only good copy.
  box.SetState("fault.erase.mtd1", "6");
  EXPECT_EQ(box.Update(folder).exitStatus, 20) << box.Messages();
  EXPECT_TRUE(FileExists(folder + "/b@ckup/.erase-started"));
  EXPECT_TRUE(ReadFile(folder + "/b@ckup/mtd_zImage") == kernel);

  // The next run puts back what it names before anything else (zImage
  // still holds its old bytes: nothing to write), then updates.
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): the flash is back as it was before the update that stopped\n"))
      << box.Messages();
  EXPECT_FALSE(Contains(box.Messages(), "(UPDTRestoreInterruptedFlash) ORVAMTDErasePartition("));
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_FALSE(FileExists(folder + "/b@ckup.1"));

  // A backup set aside earlier ("b@ckup.N") is counted by the room check:
  // a package that fits the volume only without it is refused (265041 KiB
  // available, 10240 margin).
  for (int n = 0; n < orva::test::kEightParts; ++n) {
    orva::test::WriteFile(folder + "/b@ckup.1/mtd_" + orva::test::kEightPartitionNames[n],
                          ReadFile(box.At("/dev/mtd" + std::to_string(n))));
  }
  std::string version = ReadFile(folder + "/VERSION");
  version.replace(version.find("extractsize=\"65536\""), 19, "extractsize=\"246610\"");
  orva::test::WriteFile(folder + "/VERSION", version);
  EXPECT_EQ(box.Update(folder).exitStatus, 16) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "): earlier backups take 8192 KiB\n")) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "System Partition is not sufficient. (265041 < 265042)")) << box.Messages();
}

// Installed firmware of build 700 has the photo fix-up run: the thumbnail
// folders open up, and a link planted where one was leads nowhere.
TEST(UpdaterRun, PhotoFixUpOpensThumbnailFoldersWithoutFollowingALink) {
  Box box({"--build", "700"});
  std::string photo = box.At("/var/services/photo");
  orva::test::WriteFile(photo + "/album/@eaDir/a.jpg", "thumb");
  ASSERT_EQ(chmod((photo + "/album/@eaDir/a.jpg").c_str(), 0600), 0);
  orva::test::MakeDirs(photo + "/trap");
  ASSERT_EQ(symlink(box.At("/etc").c_str(), (photo + "/trap/@eaDir").c_str()), 0);
  struct stat etc {};
  ASSERT_EQ(stat(box.At("/etc").c_str(), &etc), 0);

  auto run = box.Update(box.Package());
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  struct stat st {};
  ASSERT_EQ(stat((photo + "/album/@eaDir/a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  ASSERT_EQ(stat((photo + "/album/@eaDir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  ASSERT_EQ(stat(box.At("/etc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, etc.st_mode);
  ASSERT_EQ(stat(box.At("/etc/orvainfo.conf").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 07777, 0777u);
}

}  // namespace
