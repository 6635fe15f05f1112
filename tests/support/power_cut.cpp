#include "support/power_cut.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  if (status_ < 0) (void)waitpid(pid_, &status_, 0);
  int status = 0;
  while (waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
  }
  pid_ = -1;
}

int UpdaterProcess::ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int FlashProgress(const Box &box) {
  std::string record = box.Progress();
  if (!record.starts_with("P:")) return -1;
  int value = std::atoi(record.c_str() + 2);
  return value >= 0 ? value : -1;
}

Cut CutWhenFlashReaches(UpdaterProcess &run, const Box &box, int target, int extraUs) {
  while (!run.Exited() && FlashProgress(box) < target && !box.Progress().starts_with("C:") &&
         !box.Progress().starts_with("R:")) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(extraUs));
  Cut cut;
  cut.finished = run.Exited();
  cut.progress = box.Progress();
  run.PowerCut();
  cut.inFlash = !cut.finished && FlashProgress(box) >= 0;
  return cut;
}

int RestartAndUpdateAgain(Box &box, const std::string &folder, const std::string &faultKey) {
  box.SetState(faultKey, "0");
  ProcessResult rebooted = Run({ORVA_SIM_BIN, "reboot", box.root()});
  if (rebooted.exitStatus != 0) {
    std::printf("the restart failed: %s\n", rebooted.output.c_str());
    return -1;
  }
  return box.Update(folder).exitStatus;
}

CutSeries SeriesFromEnvironment(int defaultCuts) {
  CutSeries series;
  series.cuts = defaultCuts;
  if (const char *given = std::getenv("ORVA_POWER_LOSS_SEED")) {
    series.seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  if (const char *given = std::getenv("ORVA_POWER_LOSS_CUTS")) series.cuts = std::atoi(given);
  std::printf("power-loss seed %u, %d cuts (set ORVA_POWER_LOSS_SEED to repeat)\n", series.seed, series.cuts);
  return series;
}

Subreaper::Subreaper() : active_(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}

Subreaper::~Subreaper() {
  if (active_) (void)prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace orva::test
