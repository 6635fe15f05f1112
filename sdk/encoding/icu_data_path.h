// Where ICU finds the appliance's code-page converters (see orva/codepage.h).
#pragma once

#include <string>

namespace orva::encoding {

// The appliance's own ICU data folder, an appliance path.
inline constexpr const char *kApplianceIcuData = "/usr/orva/share/icu";

// ICU's data path extended for the converters: the appliance's folder under
// the system root (when it exists), then searched (the path ICU had, may be
// empty), then the library's install and build folders.
std::string CodePageDataPath(const std::string &searched);

// Puts that path in force, once per process, before a converter opens.
void UseCodePageData();

}  // namespace orva::encoding
