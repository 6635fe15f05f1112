/*
 * Turns a result code 0 to 24 into its error name and a reason for a person, using two parallel
 * tables indexed by code; both lookups give NULL outside that range. Several codes share a name (1
 * to 3 are "error_dirop", 14 to 22 "error_update_unknown"), so a name alone does not tell which
 * code was raised.
 */
#include "result_codes.h"

namespace updt {

namespace {

// The array is sized by kResultCodeCount, so an entry left out would be NULL and read like a code
// outside the table.
constexpr const char *kNames[kResultCodeCount] = {
    "upgrade_success",      "error_dirop",          "error_dirop",          "error_dirop",
    "error_bootmediaop",    "error_bootmediaop",    "error_read_ver",       "error_read_patch_ver",
    "error_read_mod",       "error_read_patch_mod", "error_version",        "error_model",
    "error_company",        "error_patch",          "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_memory",
    "error_reboot",
};

// Indexed by code; codes the run never raises say only that it failed.
constexpr const char *kReasons[kResultCodeCount] = {
    nullptr,
    "the folder it was started in cannot be opened",
    "it cannot return to the folder it was started in",
    "it cannot enter the package folder",
    "the update failed",
    "the update failed",
    "the installed version cannot be read, or the package is an incremental patch",
    "the package's VERSION file is missing or incomplete",
    "the installed model cannot be read",
    "the package's model cannot be read",
    "the package is not newer than the installed firmware",
    "the update failed",
    "the package is made for another model",
    "the package is not for this firmware, or its incremental patch is incomplete",
    "another update is running",
    "the flash partitions could not be saved to the backup folder",
    "the system volume has no room to unpack the package",
    "the configuration could not be migrated to the new firmware",
    "the flash partition directory cannot be read",
    "the package's images do not fit the flash",
    "the new images could not be written to the flash",
    "the FTP passive port range could not be limited",
    "the default file system cannot be stored in the system information file",
    "the flash driver's buffer cannot be reserved",
    "the appliance must be restarted before it can be updated",
};

}  // namespace

const char *ResultName(int code) {
  // The range check comes before indexing: ResultName(25) and ResultName(-1) are NULL, which is
  // why SayWhy names code -1 itself.
  return code >= 0 && code < kResultCodeCount ? kNames[code] : nullptr;
}

const char *ResultReason(int code) {
  // Entry 0 is nullptr, so success has no reason; for a NULL reason SayWhy falls back to "the
  // update failed".
  return code >= 0 && code < kResultCodeCount ? kReasons[code] : nullptr;
}

}  // namespace updt
