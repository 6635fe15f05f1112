// The colon escape that lets any text sit in a colon-separated record:
// ":" is written ";," and ";" is written ";;".
#include <cstring>
#include <new>
#include <string>

#include "orva/err.h"
#include "orva/str.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kEncodeModule = "str_encode_colon";
constexpr const char *kDecodeModule = "str_decode_colon";

std::string Encoded(const char *in) {
  std::string out;
  out.reserve(2 * std::strlen(in));
  for (const char *p = in; *p != '\0'; ++p) {
    if (*p == ':') {
      out += ";,";
    } else if (*p == ';') {
      out += ";;";
    } else {
      out += *p;
    }
  }
  return out;
}

// A ";" followed by anything but "," or ";" (or by the end) ends the text.
std::string Decoded(const char *in) {
  std::string out;
  out.reserve(std::strlen(in));
  for (const char *p = in; *p != '\0'; ++p) {
    if (*p != ';') {
      out += *p;
    } else if (p[1] == ',') {
      out += ':';
      ++p;
    } else if (p[1] == ';') {
      out += ';';
      ++p;
    } else {
      break;
    }
  }
  return out;
}

enum class Direction { kEncode, kDecode };

// Checks the arguments, converts, and stores the result when it fits with
// its NUL (out may overlap in, but not be in).
int Convert(Direction direction, const char *in, char *out, int size, const char *module) {
  if (in == nullptr || out == nullptr || in == out) {
    VRELErrSet(ERR_BAD_PARAMETERS, module, __LINE__);
    return -1;
  }
  // Decoding never lengthens the text; its buffer must hold the input.
  if (direction == Direction::kDecode && static_cast<long long>(std::strlen(in)) + 1 > size) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, module, __LINE__);
    return -1;
  }
  std::string result = direction == Direction::kEncode ? Encoded(in) : Decoded(in);
  if (static_cast<long long>(result.size()) + 1 > size) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, module, __LINE__);
    return -1;
  }
  std::memmove(out, result.c_str(), result.size() + 1);
  return static_cast<int>(result.size());
}

}  // namespace

extern "C" {

int VRELStrEncodeColon(const char *in, char *out, int size) {
  return orva::sys::CEntry(kEncodeModule, -1, [&]() -> int {
    return Convert(Direction::kEncode, in, out, size, kEncodeModule);
  });
}

int VRELStrDecodeColon(const char *in, char *out, int size) {
  return orva::sys::CEntry(kDecodeModule, -1, [&]() -> int {
    return Convert(Direction::kDecode, in, out, size, kDecodeModule);
  });
}

}  // extern "C"
