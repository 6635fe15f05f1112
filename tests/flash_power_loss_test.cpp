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

#include "orva/mtd.h"
#include "support/flash_fixture.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Box;

constexpr int kParts = 8;
const char *const kNames[kParts] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                                    "vendor",  "orvacfg", "RedBoot Config", "FIS Directory"};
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

// What an uninterrupted run leaves: the directory entries.
std::vector<FIS_ENTRY> NewDirectory() {
  Box box;
  std::string folder = box.Package(kPackage);
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 0) << box.Messages();
  return ChipDirectory(box, orva::test::ReadDirectory(box.root(), "/dev/mtd7").back());
}

TEST(FlashPowerLoss, TheDirectoryDescribesTheFlashWheneverThePowerGoesAndASecondRunSucceeds) {
  unsigned seed = 20261213;
  if (const char *given = std::getenv("ORVA_POWER_LOSS_SEED")) seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  int cuts = 10;
  if (const char *given = std::getenv("ORVA_POWER_LOSS_CUTS")) cuts = std::atoi(given);
  std::printf("power-loss seed %u, %d cuts (set ORVA_POWER_LOSS_SEED to repeat)\n", seed, cuts);
  std::mt19937 random(seed);
  // The cut comes once the flash progress reaches a random value (backup
  // 20-65, writing 60-100), plus a random few milliseconds.
  std::uniform_int_distribution<int> cutAt(20, 100);
  std::uniform_int_distribution<int> extraUs(0, 3000);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unreap {
    ~Unreap() { (void)prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unreap;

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
    while (!run.Exited() && FlashProgress(box) < target && !box.Progress().starts_with("C:") &&
           !box.Progress().starts_with("R:")) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(extra));
    bool finished = run.Exited();
    std::string at = box.Progress();
    run.PowerCut();
    if (!finished && FlashProgress(box) >= 0) ++cutInFlash;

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
    box.SetState("fault.erase.mtd1", "0");
    auto rebooted = orva::test::Run({ORVA_SIM_BIN, "reboot", box.root()});
    ASSERT_EQ(rebooted.exitStatus, 0) << where << rebooted.output;
    auto again = box.Update(folder);
    ASSERT_EQ(again.exitStatus, 0) << where << ": the second run failed\n" << box.Messages();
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
