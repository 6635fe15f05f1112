/*
 * Builds ICU's data path with the appliance's converter folder first, when it exists as a folder,
 * then any path ICU already had, then the build's folders. UseCodePageData installs that path once
 * per process.
 */
#include "encoding/icu_data_path.h"

#include <sys/stat.h>
#include <unicode/putil.h>
#include <unicode/utypes.h>

#include <string_view>

#include "sys/root.h"

#if !defined(ORVA_CODEPAGE_DIRS) || !defined(ORVA_ICU_DATA_NAME)
#error "the build names the folders of the generated converters"
#endif
// ICU looks for converter files in this subfolder of each data folder.
static_assert(std::string_view(U_ICUDATA_NAME) == ORVA_ICU_DATA_NAME, "the build put the converters elsewhere");

namespace orva::encoding {

std::string CodePageDataPath(const std::string &searched) {
  std::string path;
  std::string appliance = orva::sys::RootPath(kApplianceIcuData);
  struct stat st;
  if (stat(appliance.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path = appliance + ":";
  if (!searched.empty()) path += searched + ":";
  return path + ORVA_CODEPAGE_DIRS;
}

void UseCodePageData() {
  static bool inForce = false;
  // The flag stops a second call from extending the already extended path again.
  if (inForce) return;
  const char *searched = u_getDataDirectory();
  u_setDataDirectory(CodePageDataPath(searched != nullptr ? searched : "").c_str());
  inForce = true;
}

}  // namespace orva::encoding
