// Power loss during the flash stage: updater is started on fresh appliances
// and killed, with every process it started, at a random point of the flash
// stage. Whatever the moment, every partition must hold its old bytes, its
// new bytes, or have a complete copy of its old bytes in "b@ckup".
//
// The cut points come from a seeded generator: the seed is printed, and
// ORVA_POWER_LOSS_SEED repeats a series (up to the timing of the machine).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Box;

constexpr int kRuns = 30;
constexpr int kParts = 8;
const char *const kNames[kParts] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                                    "vendor",  "orvacfg", "RedBoot Config", "FIS Directory"};
// Grows zImage by a block taken from AllLib.tgz and moves rd.gz between.
const std::vector<std::string> kPackage = {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x2F0000",
                                           "--image", "AllLib.tgz=0x280000"};

std::string Dev(const Box &box, int n) { return box.At("/dev/mtd" + std::to_string(n)); }

std::vector<std::string> Partitions(const Box &box) {
  std::vector<std::string> bytes;
  for (int n = 0; n < kParts; ++n) bytes.push_back(ReadFile(Dev(box, n)));
  return bytes;
}

// The updater of folder, started in its own process group so that a power
// cut can take its children (sh, dd) with it.
class UpdaterProcess {
 public:
  UpdaterProcess(const Box &box, const std::string &folder) {
    pid_ = fork();
    if (pid_ == 0) {
      (void)setpgid(0, 0);
      int quiet = open("/dev/null", O_WRONLY);  // dd's record counts, 30 times over
      if (quiet >= 0) {
        (void)dup2(quiet, STDOUT_FILENO);
        (void)dup2(quiet, STDERR_FILENO);
      }
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("ORVA_ROOT", box.root().c_str(), 1);
      std::string path = folder + "/updater";
      execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    (void)setpgid(pid_, pid_);  // either side may win the race
  }
  ~UpdaterProcess() {
    if (pid_ > 0) PowerCut();
  }
  UpdaterProcess(const UpdaterProcess &) = delete;
  UpdaterProcess &operator=(const UpdaterProcess &) = delete;

  bool Exited() {
    if (status_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  // Kills the whole group and reaps it: the test is the subreaper of the
  // orphaned shells and dd's, so once none is left nothing can write.
  void PowerCut() {
    (void)kill(-pid_, SIGKILL);
    if (status_ < 0) (void)waitpid(pid_, &status_, 0);
    int status = 0;
    while (waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
    }
    pid_ = -1;
  }
  int ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The flash phase's progress value, or -1 outside it (and for its final,
// negative record).
int FlashProgress(const Box &box) {
  std::string record = box.Progress();
  if (!record.starts_with("P:")) return -1;
  int value = std::atoi(record.c_str() + 2);
  return value >= 0 ? value : -1;
}

// What an uninterrupted run leaves: the new bytes of every partition.
std::vector<std::string> NewBytes() {
  Box box;
  std::string folder = box.Package(kPackage);
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  return Partitions(box);
}

TEST(FlashPowerLoss, EveryPartitionIsOldNewOrSavedWheneverThePowerGoes) {
  unsigned seed = 20261213;
  if (const char *given = std::getenv("ORVA_POWER_LOSS_SEED")) seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  std::printf("power-loss seed %u (set ORVA_POWER_LOSS_SEED to repeat)\n", seed);
  std::mt19937 random(seed);
  // The cut comes once the flash progress reaches a random value (backup
  // 20-65, writing 60-100), plus a random few milliseconds.
  std::uniform_int_distribution<int> cutAt(20, 100);
  std::uniform_int_distribution<int> extraUs(0, 3000);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unreap {
    ~Unreap() { (void)prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unreap;

  const std::vector<std::string> newBytes = NewBytes();
  int cutInFlash = 0;
  for (int i = 0; i < kRuns; ++i) {
    Box box;
    // Every third run fails its write of AllLib.tgz and rolls back.
    bool rollBack = i % 3 == 2;
    if (rollBack) box.SetState("fault.erase.mtd3", "3");
    std::vector<std::string> old = Partitions(box);
    std::string folder = box.Package(kPackage);
    int target = cutAt(random);
    int extra = extraUs(random);

    UpdaterProcess run(box, folder);
    while (!run.Exited() && FlashProgress(box) < target && !box.Progress().starts_with("C:") &&
           !box.Progress().starts_with("R:")) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(extra));
    bool finished = run.Exited();
    std::string at = box.Progress();
    run.PowerCut();
    if (!finished && FlashProgress(box) >= 0) ++cutInFlash;

    std::string where = "run " + std::to_string(i) + " (seed " + std::to_string(seed) + ", cut at " +
                        std::to_string(target) + " + " + std::to_string(extra) + " us, progress \"" + at + "\"" +
                        (rollBack ? ", roll-back" : "") + ")";
    for (int n = 0; n < kParts; ++n) {
      std::string now = ReadFile(Dev(box, n));
      std::string copy = folder + "/b@ckup/mtd_" + kNames[n];
      bool saved = FileExists(copy) && ReadFile(copy) == old[n];
      EXPECT_TRUE(now == old[n] || now == newBytes[n] || saved)
          << where << ": " << kNames[n] << " is neither old nor new and has no complete copy\n"
          << box.Messages();
    }
    if (finished) {
      EXPECT_EQ(run.ExitStatus(), rollBack ? 20 : 0) << where;
      EXPECT_FALSE(FileExists(folder + "/b@ckup")) << where;
    }
  }
  std::printf("%d of %d runs were cut inside the flash stage\n", cutInFlash, kRuns);
  EXPECT_GT(cutInFlash, kRuns / 2) << "the cuts miss the flash stage";
}

}  // namespace
