/*
 * Asks the system file, then the factory file, for key and copies the first result above 1 into
 * value, leaving value untouched otherwise.
 */
#include "conf/setting.h"

#include "orva/file.h"
#include "sys/root.h"

namespace orva::conf {

bool Setting(const char *key, std::string *value) {
  for (const char *file : {SZF_ORVA_INFO, kFactoryInfo}) {
    char buf[64];
    std::string path = sys::RootPath(file);
    if (VRELFileGetKeyValue(path.c_str(), key, buf, sizeof buf, 0) > 1) {
      value->assign(buf);
      return true;
    }
  }
  return false;
}

}  // namespace orva::conf
