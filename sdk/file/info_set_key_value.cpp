// Setting one key of the system information file under its own lock.
#include "file/named_lock.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/lock.h"
#include "sys/root.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kModule = "info_set_key_value";
constexpr int kLockTimeoutSeconds = 5;

}  // namespace

extern "C" int ORVAINFOSetKeyValue(const char *key, const char *value) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (key == nullptr || value == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    orva::file::NamedLock lock;
    if (lock.Take(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, kLockTimeoutSeconds) != 0) return -1;
    std::string path = orva::sys::RootPath(SZF_ORVA_INFO);
    if (VRELFileSetKeyValue(path.c_str(), key, value, "%s=\"%s\"\n") < 0) {
      // The write's error is the one to report, not a later release failure.
      int code = VRELErrGet();
      const char *file = VRELErrFileGet();
      int line = VRELErrLineGet();
      if (lock.Release() != 0) VRELErrSet(code, file, line);
      return -1;
    }
    return lock.Release() == 0 ? 0 : -1;
  });
}
