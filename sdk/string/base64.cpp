// Base64 text of a secret, one line, through nettle's encoder.
#include <nettle/base64.h>

#include <cstring>

#include "orva/base64.h"
#include "orva/err.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kModule = "base64_encode_one_line";

char gText[BASE64_ONE_LINE_SIZE];

// Where the encoding ends: at the end, or before a group that begins with 0.
size_t EncodedLength(const unsigned char *bytes, size_t count) {
  size_t end = 0;
  while (end < count && bytes[end] != 0) end += 3;
  return end < count ? end : count;
}

}  // namespace

extern "C" char *SzBase64EncodeOneLine(const void *data, int count) {
  return orva::sys::CEntry(kModule, static_cast<char *>(nullptr), [&]() -> char * {
    if (data == nullptr || count < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return nullptr;
    }
    std::memset(gText, 0, sizeof gText);
    const auto *bytes = static_cast<const unsigned char *>(data);
    size_t length = EncodedLength(bytes, static_cast<size_t>(count));
    if (length > BASE64_ONE_LINE_MAX_INPUT) {
      VRELErrSet(ERR_BUFFER_TOO_SMALL, kModule, __LINE__);
      return nullptr;
    }
    base64_encode_raw(gText, length, bytes);
    return gText;
  });
}
