// Settings of the system: a key of the system information file, else of its
// factory copy.
#pragma once

#include <string>

namespace orva::conf {

inline constexpr const char *kFactoryInfo = "/etc.defaults/orvainfo.conf";

// The value of key in "/etc/orvainfo.conf", else in the factory file: true
// when one of them holds a non-empty value shorter than 64 bytes.
bool Setting(const char *key, std::string *value);

}  // namespace orva::conf
