// Stand-ins for the steps that other modules provide: each does nothing and
// reports success (no flag set), except where the run needs a value. Delete a
// stand-in when its module lands.
#include "seams.h"

#include <cstdio>
#include <cstring>

#include "orva/str.h"
#include "platform/kernel.h"
#include "sys/root.h"

extern "C" {

// Replaced by the key-value file module: reads as "not found" (so
// "supportMTU" counts as "no").
int VRELFileGetKeyValue(const char *, const char *, char *, int, int) { return 0; }

// Replaced by the key-value file module: appends the formatted line instead
// of replacing the key.
int VRELFileSetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  if (path == nullptr || key == nullptr || value == nullptr) return -1;
  FILE *f = std::fopen(path, "ae");
  if (f == nullptr) return -1;
  std::fprintf(f, format != nullptr ? format : "%s=%s\n", key, value);
  return std::fclose(f) == 0 ? 1 : -1;
}

// Replaced by the device-information module: "unique" of the factory file
// ending in "_junior" (no hardware-version entry, no "sdkdebug" ids).
int ORVAIsJunior(void) {
  FILE *f = std::fopen(orva::sys::RootPath("/etc.defaults/orvainfo.conf").c_str(), "re");
  if (f == nullptr) return 0;
  char line[256];
  int junior = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char *eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    if (VRELStrTrimSpace(line, nullptr) < 0 || std::strcmp(line, "unique") != 0) continue;
    int length = VRELStrTrimSpace(eq + 1, nullptr);
    const char suffix[] = "_junior";
    junior = length >= static_cast<int>(sizeof suffix - 1) &&
             std::strcmp(eq + 1 + length - (sizeof suffix - 1), suffix) == 0;
    break;
  }
  std::fclose(f);
  return junior;
}

// Replaced by the device-information module: no RAID.
int ORVAIsSupportRaid(void) { return 0; }

// Replaced by the network MTU module: changes nothing.
int ORVANetSetMTUEth(const char *, const char *) { return 0; }

// Replaced by the command module: starts nothing.
int VRELProcExec(const char *, const char *, const char *, const char *, const char *) { return 0; }

}  // extern "C"

namespace updt {

// Replaced by the patch analysis: accepts every package, sets no flag.
int ErrUPDTIAnalyze() { return 0; }

// Replaced by the raw-flash module along with UPDTMSysUpdate; already the
// real test: system call 401 succeeds and sets bit 0.
int UPDTIsRawFlash() {
  uint32_t word = 0;
  return orva::platform::FlashType(&word) == 0 && (word & 1u) != 0 ? 1 : 0;
}

// Replaced by the raw-flash module: writes nothing.
int UPDTMSysUpdate(char *) { return 0; }

// Replaced by the boot-directory repair: repairs nothing.
int RecoverFISDirTable_470QPlus_V284() { return 0; }

// Replaced by the file-service fix-ups: change nothing.
int UpdateFTPPassivePortRange() { return 0; }
int UpdateRsyncdConf() { return 0; }
int CheckAndUpdateRsyncdSecrets() { return 0; }
void CheckAndUpdateSmmspGroup() {}

// Replaced by the local-backup migration: migrates nothing.
void UpdateLocalBackupConf() {}

// Replaced by the flash patch plan: plans nothing.
int UPDTInitPatchInfo(const FIS_ENTRY *, int) { return 0; }

// Replaced by the flash write cycle: saves, writes and restores nothing.
int UPDTBackupOldPartition(const FIS_ENTRY *, int) { return 0; }
int UPDTDoPatch(const FIS_ENTRY *, int) { return 0; }
int UPDTRollBack(const FIS_ENTRY *, int) { return 0; }

// Replaced by the media database upgrade: touches no database.
int UpdateMediaDatabase() { return 0; }

// Replaced by the configuration migration: migrates nothing.
int UPDTUpdateConfig() { return 0; }

}  // namespace updt
