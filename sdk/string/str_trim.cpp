// Trimming of white space and one pair of enclosing double quotes.
#include <cstring>
#include <string_view>

#include "orva/err.h"
#include "orva/str.h"
#include "string/trim.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kModule = "str_trim_space";

}  // namespace

extern "C" int VRELStrTrimSpace(char *in, char *out) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (in == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    size_t length = std::strlen(in);
    if (out != nullptr && out > in && out < in + length) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    if (out == nullptr) out = in;
    std::string_view result = orva::str::Trimmed({in, length});
    // memmove: the result may sit anywhere inside in, and out may be in.
    std::memmove(out, result.data(), result.size());
    out[result.size()] = '\0';
    return static_cast<int>(result.size());
  });
}
