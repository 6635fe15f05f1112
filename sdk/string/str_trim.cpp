// Trimming of white space and one pair of enclosing double quotes.
#include <cstring>
#include <string_view>

#include "orva/err.h"
#include "orva/str.h"

namespace {

constexpr const char *kTrimModule = "str_trim_space";
constexpr const char *kSepModule = "str_sep_skip_empty";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

extern "C" int VRELStrTrimSpace(char *in, char *out) {
  if (in == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kTrimModule, __LINE__);
    return -1;
  }
  size_t length = std::strlen(in);
  if (out != nullptr && out > in && out < in + length) {
    VRELErrSet(ERR_BAD_PARAMETERS, kTrimModule, __LINE__);
    return -1;
  }
  if (out == nullptr) out = in;
  std::string_view result = Trimmed({in, length});
  // memmove: the result may sit anywhere inside in, and out may be in.
  std::memmove(out, result.data(), result.size());
  out[result.size()] = '\0';
  return static_cast<int>(result.size());
}

extern "C" char *VRELStrSepSkipEmpty(char **cursor, const char *delimiters) {
  if (cursor == nullptr || delimiters == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSepModule, __LINE__);
    return nullptr;
  }
  // A NULL *cursor is the normal end of the walk, not an error.
  while (char *piece = strsep(cursor, delimiters)) {
    if (*piece != '\0') return piece;
  }
  return nullptr;
}
