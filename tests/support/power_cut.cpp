/*
 * Starts a package's updater in its own process group, stops it at a counted change of the
 * emulated flash set through box state, and kills and reaps the whole group. CutAtChange arms the
 * cut, polls until the run exits or names the change it reached, then cuts. CutPoints picks the
 * change numbers a series visits, and RestartAndUpdateAgain reboots and reruns.
 */
#include "support/power_cut.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace orva::test {

UpdaterProcess::UpdaterProcess(const Box &box, const std::string &folder) {
  pid_ = fork();
  if (pid_ == 0) {
    (void)setpgid(0, 0);
    int quiet = open("/dev/null", O_WRONLY);  // dd's record counts, many times over
    if (quiet >= 0) {
      (void)dup2(quiet, STDOUT_FILENO);
      (void)dup2(quiet, STDERR_FILENO);
    }
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("ORVA_ROOT", box.root().c_str(), 1);
    Exec({folder + "/updater"});
    _exit(127);
  }
  (void)setpgid(pid_, pid_);  // either side may win the race
}

UpdaterProcess::~UpdaterProcess() {
  if (pid_ > 0) PowerCut();
}

bool UpdaterProcess::Exited() {
  if (status_ >= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

void UpdaterProcess::PowerCut() {
  (void)kill(-pid_, SIGKILL);
  // If Exited already reaped the leader, its status is kept, and the leader is not waited for
  // again.
  if (status_ < 0) (void)waitpid(pid_, &status_, 0);
  int status = 0;
  // Reaps each remaining group member, including orphans adopted by the subreaper, and retries on
  // EINTR until waitpid fails for good.
  while (waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
  }
  pid_ = -1;
}

int UpdaterProcess::ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

std::vector<long long> EveryKindOfChange(const std::vector<std::string> &changes, PassCuts pass) {
  std::vector<long long> picked;
  const long long count = static_cast<long long>(changes.size());
  auto isWrite = [&](long long i) { return changes[static_cast<size_t>(i)].starts_with("write "); };
  // Example: for "erase mtd1", "write mtd1 #1" to "write mtd1 #4", then "rename x", with
  // kFirstMiddleLast the result is 1, then 2 (the first write), 3 (middle (1+5+1)/2), 5 (last),
  // and 6. A " #1" write starts a new pass even on the same device.
  for (long long i = 0; i < count;) {
    if (!isWrite(i)) {
      picked.push_back(++i);
      continue;
    }
    // A pass: the writes to one device in a row ("write mtd1 #1" ...).
    long long end = i + 1;
    std::string device = changes[static_cast<size_t>(i)].substr(0, changes[static_cast<size_t>(i)].find(" #"));
    while (end < count && isWrite(end) && changes[static_cast<size_t>(end)].starts_with(device + " #") &&
           !changes[static_cast<size_t>(end)].ends_with(" #1")) {
      ++end;
    }
    picked.push_back(i + 1);
    if (pass == PassCuts::kFirstMiddleLast) {
      // The check skips a middle or last that repeats an index already taken, so a one-write pass
      // gives just its first index.
      for (long long n : {(i + end + 1) / 2, end}) {
        if (picked.back() < n) picked.push_back(n);
      }
    }
    i = end;
  }
  return picked;
}

long long Parting(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  // When one list is a prefix of the other, the result is one past the shorter list's length.
  return std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin() + 1;
}

CountedCut CutAtChange(Box &box, const std::string &folder, long long n) {
  box.SetState("cut.flash", std::to_string(n));
  box.SetState("cut.reached", "");
  UpdaterProcess run(box, folder);
  CountedCut cut;
  for (;;) {
    if (run.Exited()) {
      cut.finished = true;
      cut.exitStatus = run.ExitStatus();
      break;
    }
    // A non-empty cut.reached means the run stopped on entering its n-th change.
    cut.at = box.StateValue("cut.reached");
    if (!cut.at.empty()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.PowerCut();
  box.SetState("cut.flash", "0");
  box.SetState("cut.reached", "");
  return cut;
}

int RestartAndUpdateAgain(Box &box, const std::string &folder, const std::string &faultKey) {
  if (!faultKey.empty()) box.SetState(faultKey, "0");
  ProcessResult rebooted = Run({ORVA_SIM_BIN, "reboot", box.root()});
  if (rebooted.exitStatus != 0) {
    std::printf("the restart failed: %s\n", rebooted.output.c_str());
    return -1;
  }
  return box.Update(folder).exitStatus;
}

std::vector<long long> CutPoints(const std::vector<std::string> &changes, long long first, PassCuts pass) {
  std::vector<long long> points;
  const char *asked = std::getenv("ORVA_POWER_LOSS_CUTS");
  if (asked == nullptr) {
    points = EveryKindOfChange(changes, pass);
    std::erase_if(points, [&](long long n) { return n < first; });
  } else {
    // With ORVA_POWER_LOSS_CUTS set, every index from first to the last change is a candidate. A
    // number K shuffles them with the seed and keeps K in sorted order, so 40 changes from 3 with
    // K=5 gives five of 3..40. A non-number or negative K gives none.
    for (long long n = first; n <= static_cast<long long>(changes.size()); ++n) points.push_back(n);
    if (std::string(asked) != "all") {
      const char *given = std::getenv("ORVA_POWER_LOSS_SEED");
      unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261213u;
      std::mt19937 random(seed);
      std::shuffle(points.begin(), points.end(), random);
      points.resize(std::min(points.size(), static_cast<size_t>(std::max(std::atoi(asked), 0))));
      std::sort(points.begin(), points.end());
      std::printf("cuts drawn with seed %u (ORVA_POWER_LOSS_SEED repeats them)\n", seed);
    }
  }
  std::printf("%zu cuts of %zu changes\n", points.size(), changes.size());
  return points;
}

Subreaper::Subreaper() : active_(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}

Subreaper::~Subreaper() {
  if (active_) (void)prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace orva::test
