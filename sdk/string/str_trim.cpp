// Trimming of white space and one pair of enclosing double quotes.
#include <cstring>
#include <string_view>

#include "orva/err.h"
#include "orva/str.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kModule = "str_trim_space";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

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
    std::string_view result = Trimmed({in, length});
    // memmove: the result may sit anywhere inside in, and out may be in.
    std::memmove(out, result.data(), result.size());
    out[result.size()] = '\0';
    return static_cast<int>(result.size());
  });
}
