// Replacing the first occurrence of a substring; freeing helper results.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "orva/err.h"
#include "orva/str.h"
#include "sys/c_entry.h"

namespace {
constexpr const char *kModule = "str_replace";
}

extern "C" {

int VRELStrReplace(char *s, const char *old, const char *replacement, char *out, int size) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (s == nullptr || old == nullptr || replacement == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    size_t textLength = std::strlen(s), oldLength = std::strlen(old), newLength = std::strlen(replacement);
    long long needed = static_cast<long long>(textLength) + static_cast<long long>(newLength) -
                       static_cast<long long>(oldLength) + 1;
    if (size < needed) {
      VRELErrSet(ERR_BUFFER_TOO_SMALL, kModule, __LINE__);
      return -1;
    }
    const char *found = std::strstr(s, old);
    if (found == nullptr) return 0;
    // Built aside first: out may be s itself or overlap it, and the
    // replacement may point into s.
    std::string result;
    result.reserve(static_cast<size_t>(needed));
    result.append(s, static_cast<size_t>(found - s)).append(replacement).append(found + oldLength);
    std::memmove(out != nullptr ? out : s, result.c_str(), result.size() + 1);
    return 1;
  });
}

void VRELStrFree(void *p) { std::free(p); }

}  // extern "C"
