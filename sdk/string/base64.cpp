// Base64 text of a secret, one line, and its decoding, through nettle's
// coder; the rules of what is valid are the system's own.
#include <nettle/base64.h>

#include <cstdint>
#include <cstring>

#include "orva/base64.h"
#include "orva/err.h"
#include "sys/c_entry.h"

namespace {

// Module names given to VRELErrSet, so each refusal records which entry point raised it.
constexpr const char *kModule = "base64_encode_one_line";
constexpr const char *kDecodeModule = "base64_decode";

// The one buffer behind every pointer SzBase64EncodeOneLine returns; each call overwrites the text
// an earlier call returned.
char gText[BASE64_ONE_LINE_SIZE];

// Where the encoding ends: at the end, or before a group that begins with 0.
size_t EncodedLength(const unsigned char *bytes, size_t count) {
  // Steps one 3-byte group at a time and tests only each group's first byte: for "ab\0\0cd" (6
  // bytes) end goes 0, 3 and stops on the 0 at index 3, so 3 bytes are encoded; for "hello world"
  // (11) end reaches 12 and 11 is returned.
  size_t end = 0;
  while (end < count && bytes[end] != 0) end += 3;
  return end < count ? end : count;
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The bytes of 2 to 4 alphabet characters: 1 to 3.
size_t DecodeGroup(const char *group, size_t characters, uint8_t (&bytes)[3]) {
  // A fresh context per group keeps each group independent of the ones before; 2, 3 or 4
  // characters give 1, 2 or 3 bytes, and a nettle refusal gives 0.
  struct base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  size_t made = sizeof bytes;
  if (base64_decode_update(&ctx, &made, bytes, characters, group) != 1) return 0;
  return made;
}

// The rules of Base64Decode() over text; *written counts the bytes that
// fitted into out.
bool Decode(const char *text, size_t length, unsigned char *out, unsigned capacity, unsigned *written) {
  auto emit = [&](const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count && *written < capacity; ++i) out[(*written)++] = bytes[i];
  };
  size_t at = 0;
  // A single leftover character never enters the loop, so "Y" or "YWJjY" ends with at short of
  // length and is invalid.
  while (length - at > 1) {
    const char *group = text + at;
    size_t left = length - at;
    if (!InAlphabet(group[0]) || !InAlphabet(group[1])) return false;
    size_t characters = 2;
    if (left >= 3 && InAlphabet(group[2])) ++characters;
    if (characters == 3 && left >= 4 && InAlphabet(group[3])) ++characters;
    uint8_t bytes[3];
    size_t made = DecodeGroup(group, characters, bytes);
    // Each byte is written before the next characters are checked, so "YQ" yields "a" before
    // failing as a short group.
    emit(bytes, made < 1 ? made : 1);
    if (left == 2) return false;
    // A third-place '=' is valid only as "==" closing the text exactly: "YQ==" passes, "YQ==YWJj"
    // fails after "a".
    if (group[2] == '=') return left == 4 && group[3] == '=';
    if (characters < 3) return false;
    emit(bytes + 1, made < 2 ? 0 : 1);
    if (left == 3) return false;
    if (group[3] == '=') return left == 4;
    if (characters < 4) return false;
    emit(bytes + 2, made < 3 ? 0 : 1);
    at += 4;
  }
  return at == length;
}

}  // namespace

extern "C" int Base64Decode(const char *text, int length, void *out, unsigned *count) {
  return orva::sys::CEntry(kDecodeModule, 0, [&] {
    // *count is reset on refusal so a caller never reads bytes from a rejected call.
    if (text == nullptr || count == nullptr || length < 0 || (out == nullptr && *count > 0)) {
      if (count != nullptr) *count = 0;
      VRELErrSet(ERR_BAD_PARAMETERS, kDecodeModule, __LINE__);
      return 0;
    }
    unsigned capacity = *count;
    *count = 0;
    return Decode(text, static_cast<size_t>(length), static_cast<unsigned char *>(out), capacity, count) ? 1 : 0;
  });
}

extern "C" char *SzBase64EncodeOneLine(const void *data, int count) {
  return orva::sys::CEntry(kModule, static_cast<char *>(nullptr), [&]() -> char * {
    if (data == nullptr || count < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return nullptr;
    }
    std::memset(gText, 0, sizeof gText);
    const auto *bytes = static_cast<const unsigned char *>(data);
    size_t length = EncodedLength(bytes, static_cast<size_t>(count));
    // The cut length is what is checked, so a long input whose zero-led group comes early still
    // fits.
    if (length > BASE64_ONE_LINE_MAX_INPUT) {
      VRELErrSet(ERR_BUFFER_TOO_SMALL, kModule, __LINE__);
      return nullptr;
    }
    base64_encode_raw(gText, length, bytes);
    return gText;
  });
}
