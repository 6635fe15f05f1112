// Stand-ins for the steps that other modules provide. Each changes nothing
// and returns what the kernel state of a simulated appliance orders with
// the key "seam.<name>" (0 when absent, and always 0 on a real appliance),
// so that the run's branches around them can be tested; void steps only
// return. Delete a stand-in when its module lands.
#include "seams.h"

#include <string>

#include "platform/kernel.h"
#include "platform/sim_state.h"
#include "result_codes.h"
#include "sys/log.h"

namespace {

int Answer(const char *name) {
  orva::platform::SimState state;
  if (!state.Load()) return 0;
  return static_cast<int>(state.GetNumber(std::string("seam.") + name, 0));
}

}  // namespace

extern "C" {

// Replaced by the network MTU module: changes nothing.
int ORVANetSetMTUEth(const char *, const char *) { return Answer("ORVANetSetMTUEth"); }

// Replaced by the command module: starts nothing.
int VRELProcExec(const char *, const char *, const char *, const char *, const char *) {
  return Answer("VRELProcExec");
}

}  // extern "C"

namespace updt {

// Replaced by the raw-flash module along with UPDTMSysUpdate; already the
// real test: system call 401 succeeds and sets bit 0.
int UPDTIsRawFlash() {
  uint32_t word = 0;
  return orva::platform::FlashType(&word) == 0 && (word & 1u) != 0 ? 1 : 0;
}

// Replaced by the raw-flash module. Until then a raw-flash appliance is
// refused before anything is written, never reported as updated.
int UPDTMSysUpdate(char *) {
  orva::sys::LogError("%s(%d): the raw-flash update is not available in this build", __func__, __LINE__);
  return kErrFlashWrite;
}

// Replaced by the file-service fix-ups.
int UpdateFTPPassivePortRange() { return Answer("UpdateFTPPassivePortRange"); }
int UpdateRsyncdConf() { return Answer("UpdateRsyncdConf"); }
int CheckAndUpdateRsyncdSecrets() { return Answer("CheckAndUpdateRsyncdSecrets"); }
void CheckAndUpdateSmmspGroup() {}

// Replaced by the local-backup migration.
void UpdateLocalBackupConf() {}

// Replaced by the media database upgrade.
int UpdateMediaDatabase() { return Answer("UpdateMediaDatabase"); }

// Replaced by the configuration migration.
int UPDTUpdateConfig() { return Answer("UPDTUpdateConfig"); }

}  // namespace updt
