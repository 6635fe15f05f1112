// The small UTF-8 decoder of the NT hash: one to three bytes per character,
// one UTF-16 unit each.
#include <cstdint>

#include "orva/err.h"
#include "orva/password.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {

constexpr const char *kDecodeModule = "utf8_decode";
constexpr const char *kToUtf16Module = "utf8_to_utf16le";

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

int Bad(const char *module, int line) {
  VRELErrSet(ERR_CONVERSION, module, line);
  return -1;
}

}  // namespace

extern "C" {

int VRELUTF8Decode(const char *p, uint16_t *unit) {
  return orva::sys::CEntry(kDecodeModule, -1, [&] {
    if (p == nullptr || unit == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kDecodeModule, __LINE__);
      return -1;
    }
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    if (b[0] < 0x80) {
      *unit = b[0];
      return 1;
    }
    // Each continuation byte is looked at only after the one before it was
    // one, so a NUL ends the reading.
    if ((b[0] & 0xE0) == 0xC0) {
      if (!Continuation(b[1])) return Bad(kDecodeModule, __LINE__);
      *unit = static_cast<uint16_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
      return 2;
    }
    if ((b[0] & 0xF0) == 0xE0) {
      if (!Continuation(b[1]) || !Continuation(b[2])) return Bad(kDecodeModule, __LINE__);
      *unit = static_cast<uint16_t>(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
      return 3;
    }
    return Bad(kDecodeModule, __LINE__);
  });
}

int VRELUTF8ToUTF16LE(const char *s, int count, unsigned char *out) {
  return orva::sys::CEntry(kToUtf16Module, -1, [&] {
    if (s == nullptr || out == nullptr || count < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kToUtf16Module, __LINE__);
      return -1;
    }
    int decoded = 0;
    for (const char *p = s; decoded < count; ++decoded) {
      uint16_t unit = 0;
      int used = VRELUTF8Decode(p, &unit);
      if (used < 0) {
        // The position only: the text is a password.
        orva::sys::LogError("%s:%d Bad UTF-8 character after [%d]-th character of string", kToUtf16Module,
                            __LINE__, decoded);
        return Bad(kToUtf16Module, __LINE__);
      }
      out[2 * decoded] = static_cast<unsigned char>(unit & 0xFF);
      out[2 * decoded + 1] = static_cast<unsigned char>(unit >> 8);
      if (unit == 0) break;
      p += used;
    }
    return decoded;
  });
}

}  // extern "C"
