// Stand-ins for the steps that other modules provide: each does nothing and
// reports success (no flag set), except where the run needs a value. Delete a
// stand-in when its module lands.
#include "seams.h"

#include "platform/kernel.h"
#include "result_codes.h"
#include "sys/log.h"

extern "C" {

// Replaced by the network MTU module: changes nothing.
int ORVANetSetMTUEth(const char *, const char *) { return 0; }

// Replaced by the command module: starts nothing.
int VRELProcExec(const char *, const char *, const char *, const char *, const char *) { return 0; }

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

// Replaced by the file-service fix-ups: change nothing.
int UpdateFTPPassivePortRange() { return 0; }
int UpdateRsyncdConf() { return 0; }
int CheckAndUpdateRsyncdSecrets() { return 0; }
void CheckAndUpdateSmmspGroup() {}

// Replaced by the local-backup migration: migrates nothing.
void UpdateLocalBackupConf() {}

// Replaced by the media database upgrade: touches no database.
int UpdateMediaDatabase() { return 0; }

// Replaced by the configuration migration: migrates nothing.
int UPDTUpdateConfig() { return 0; }

}  // namespace updt
