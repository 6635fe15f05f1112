#include "result_codes.h"

namespace updt {

namespace {

constexpr const char *kNames[kResultCodeCount] = {
    "upgrade_success",      "error_dirop",          "error_dirop",          "error_dirop",
    "error_bootmediaop",    "error_bootmediaop",    "error_read_ver",       "error_read_patch_ver",
    "error_read_mod",       "error_read_patch_mod", "error_version",        "error_model",
    "error_company",        "error_patch",          "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_memory",
    "error_reboot",
};

}  // namespace

const char *ResultName(int code) {
  return code >= 0 && code < kResultCodeCount ? kNames[code] : nullptr;
}

}  // namespace updt
