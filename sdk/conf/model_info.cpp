// Which model variant this box is, from its factory information.
#include <strings.h>

#include <fstream>
#include <string>
#include <string_view>

#include "orva/conf.h"
#include "orva/file.h"
#include "sys/root.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kFactoryInfo = "/etc.defaults/orvainfo.conf";
constexpr const char *kHardwareVersion = "/proc/sys/kernel/orva_hw_version";
constexpr size_t kShortestModel = 6;

// Cached answer of ORVAIsSupportRaid: -1 until the first call, then 0 or 1 for the rest of the
// process, even if the file later changes.
int g_supportRaid = -1;  // unknown until the first question

bool IsJuniorHardware() {
  std::ifstream entry(orva::sys::RootPath(kHardwareVersion));
  std::string version;
  if (!std::getline(entry, version)) return false;
  // Only the first line counts, and it must end in lower-case "-j": "1.2-j" matches, while "1.2-J"
  // and "1.2-j " do not.
  return version.size() >= 2 && std::string_view(version).ends_with("-j");
}

}  // namespace

extern "C" int ORVAIsJunior(void) {
  return orva::sys::CEntry("is_junior", 0, [&]() -> int {
    char model[100];
    std::string info = orva::sys::RootPath(kFactoryInfo);
    // Only a positive result counts; anything else, such as a file without a unique key, answers 0
    // without reading the hardware version.
    if (VRELFileGetKeyValue(info.c_str(), "unique", model, sizeof model, 0) <= 0) return 0;
    std::string_view unique(model);
    // An id shorter than six characters is never junior, and the hardware version is then not
    // read.
    if (unique.size() < kShortestModel) return 0;
    if (unique.starts_with("sdkdebug") || unique.ends_with("_junior")) return 1;
    return IsJuniorHardware() ? 1 : 0;
  });
}

extern "C" int ORVAIsSupportRaid(void) {
  return orva::sys::CEntry("is_support_raid", 0, [&]() -> int {
    if (g_supportRaid != -1) return g_supportRaid;
    // Set to 0 before the read, so a missing file or key is cached as 0 too.
    g_supportRaid = 0;
    char value[5];
    std::string info = orva::sys::RootPath(kFactoryInfo);
    if (VRELFileGetKeyValue(info.c_str(), "supportraid", value, sizeof value, 0) > 0 &&
        strcasecmp(value, "yes") == 0) {
      g_supportRaid = 1;
    }
    return g_supportRaid;
  });
}
