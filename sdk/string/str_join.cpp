// Joining strings with a separator into a growable caller-owned buffer.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "orva/err.h"
#include "orva/list.h"
#include "orva/str.h"
#include "sys/log.h"
#include "sys/c_entry.h"

namespace {
constexpr const char *kModule = "str_join";
}

extern "C" int VRELStrJoin(char **values, int count, const char *sep, char **out, int *outsize) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (values == nullptr || count <= 0 || sep == nullptr || out == nullptr || outsize == nullptr ||
        (*out != nullptr && *outsize <= 0)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      orva::sys::LogError("%s:%d Bad parameters!!", kModule, __LINE__);
      return -1;
    }
    size_t sepLength = std::strlen(sep);
    size_t needed = 0;
    for (int i = 0; i < count; ++i) {
      if (values[i] != nullptr) needed += std::strlen(values[i]) + sepLength;
    }
    if (needed == 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      orva::sys::LogError("%s:%d The input array is empty!!", kModule, __LINE__);
      return -1;
    }
    // Each value is counted with a separator and the last one is cut, which
    // leaves room for the NUL, unless the separator is empty.
    if (sepLength == 0) ++needed;
    if (*out == nullptr || static_cast<size_t>(*outsize) < needed) {
      // Like a failed VRELRealloc, a failure leaves the caller no buffer.
      char *buffer = nullptr;
      if (needed <= INT_MAX) {
        buffer = static_cast<char *>(VRELRealloc(*out, needed));
      } else {
        std::free(*out);
      }
      if (buffer == nullptr) {
        *out = nullptr;
        *outsize = 0;
        VRELErrSet(ERR_NO_MEMORY, kModule, __LINE__);
        orva::sys::LogError("%s:%d Out of memory!!", kModule, __LINE__);
        return -1;
      }
      *out = buffer;
      *outsize = static_cast<int>(needed);
    }
    std::memset(*out, 0, static_cast<size_t>(*outsize));
    char *end = *out;
    for (int i = 0; i < count; ++i) {
      if (values[i] == nullptr) continue;
      size_t length = std::strlen(values[i]);
      std::memcpy(end, values[i], length);
      std::memcpy(end + length, sep, sepLength);
      end += length + sepLength;
    }
    end[-static_cast<ptrdiff_t>(sepLength)] = '\0';
    return 0;
  });
}
