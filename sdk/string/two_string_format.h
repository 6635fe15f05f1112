// Caller-supplied printf formats that are handed exactly two strings.
#pragma once

#include <string_view>

namespace orva::str {

// True when format converts exactly two "%s" and nothing else but "%%":
// any other conversion would make printf read arguments that are not there.
inline bool TakesTwoStrings(std::string_view format) {
  int strings = 0;
  for (size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at + 2)) {
    if (at + 1 == format.size()) return false;
    if (format[at + 1] == 's') {
      ++strings;
    } else if (format[at + 1] != '%') {
      return false;
    }
  }
  return strings == 2;
}

}  // namespace orva::str
