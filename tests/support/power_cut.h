// Power cuts for the power-loss tests: updater runs in a process group of
// its own, so that a cut takes every program it started (sh, dd) with it.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/sim_box.h"

namespace orva::test {

class UpdaterProcess {
 public:
  // Starts the updater of folder on box, its output discarded.
  UpdaterProcess(const Box &box, const std::string &folder);
  ~UpdaterProcess();
  UpdaterProcess(const UpdaterProcess &) = delete;
  UpdaterProcess &operator=(const UpdaterProcess &) = delete;

  bool Exited();
  // Kills the whole group and reaps it. The caller must be the subreaper
  // of the orphaned shells and dd's (PR_SET_CHILD_SUBREAPER), so that once
  // none is left nothing can write.
  void PowerCut();
  int ExitStatus() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The flash phase's progress value, or -1 outside it (and for its final,
// negative record).
int FlashProgress(const Box &box);

// What the cut met: the run had already ended, or was inside the flash
// phase; the progress record at that moment.
struct Cut {
  bool finished = false;
  bool inFlash = false;
  std::string progress;
};

// Cuts the power once the run's flash progress reaches target (or the run
// left the flash phase or ended), plus extraUs microseconds.
Cut CutWhenFlashReaches(UpdaterProcess &run, const Box &box, int target, int extraUs);

// What follows a cut: the fault the run was given is withdrawn (faultKey
// set to 0), the appliance restarts (orva-sim reboot) and the same package
// runs again. Its exit status, or -1 when the restart failed (printed).
int RestartAndUpdateAgain(Box &box, const std::string &folder, const std::string &faultKey);

// A series of cuts: ORVA_POWER_LOSS_SEED repeats one (up to the timing of
// the machine), ORVA_POWER_LOSS_CUTS asks for more than defaultCuts (the
// long soak: `make soak`). Printed, so that a failure can be repeated.
struct CutSeries {
  unsigned seed = 20261213;
  int cuts = 0;
};
CutSeries SeriesFromEnvironment(int defaultCuts);

// While alive, the test process adopts the programs a cut leaves orphaned
// (PR_SET_CHILD_SUBREAPER), so that UpdaterProcess::PowerCut reaps them.
class Subreaper {
 public:
  Subreaper();
  ~Subreaper();
  Subreaper(const Subreaper &) = delete;
  Subreaper &operator=(const Subreaper &) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace orva::test
