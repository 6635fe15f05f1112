// Power cuts for the power-loss tests: updater runs in a process group of
// its own, so that a cut takes every program it started (sh, dd) with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

// What follows a cut: the fault the run was given is withdrawn (faultKey,
// unless empty, set to 0), the appliance restarts (orva-sim reboot) and the same package
// runs again. Its exit status, or -1 when the restart failed (printed).
int RestartAndUpdateAgain(Box &box, const std::string &folder, const std::string &faultKey);

// Counted cuts: the emulated kernel's "cut.flash=N" stops the run on
// entering its N-th change of the flash (sdk/platform/SIM_KEYS.md), and
// the run's process group is killed there. No timing: the same N cuts the
// same run at the same change.

// The changes of the flash a run makes, in order: Box::FlashChanges (N
// counts its lines).

// The indexes (1-based) worth a cut in a quick run: every change that is
// not a write, and of every pass the first write, or the first, a middle
// and the last.
enum class PassCuts { kFirst, kFirstMiddleLast };
std::vector<long long> EveryKindOfChange(const std::vector<std::string> &changes, PassCuts pass);

// Where a series cuts, from change first on (1-based): every kind of change
// (EveryKindOfChange), unless ORVA_POWER_LOSS_CUTS says "all" (every
// change: the soak) or a number K (K changes drawn with
// ORVA_POWER_LOSS_SEED). The count is printed.
std::vector<long long> CutPoints(const std::vector<std::string> &changes, long long first, PassCuts pass);

// The first change (1-based) in which two runs' changes differ.
long long Parting(const std::vector<std::string> &a, const std::vector<std::string> &b);

struct CountedCut {
  bool finished = false;  // the run ended before its n-th change
  int exitStatus = -1;    // then, its exit status
  std::string at;         // else the change the cut fell on
};

// Runs the package's updater on box with the power cut on entering its
// n-th change of the flash. Needs an active Subreaper.
CountedCut CutAtChange(Box &box, const std::string &folder, long long n);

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
