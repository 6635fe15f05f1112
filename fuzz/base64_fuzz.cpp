// Base64 text of stored secrets: for any bytes, the text is what RFC 4648
// gives for the three-byte groups up to the first that begins with a zero
// byte, and only bytes that fit the one-line buffer are taken; decoding
// that text gives those bytes back; decoding any text reads none of it past
// its length and writes nothing past the capacity.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/base64.h"
#include "orva/err.h"

namespace {

std::string Reference(const std::vector<unsigned char> &bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t at = 0; at + 3 <= bytes.size() && bytes[at] != 0; at += 3) {
    uint32_t group = uint32_t{bytes[at]} << 16 | uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[group >> shift & 63];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size / 3 * 3);  // whole groups
  static const unsigned char kNone = 0;  // no bytes, but not NULL
  const char *text = SzBase64EncodeOneLine(bytes.empty() ? &kNone : bytes.data(), static_cast<int>(bytes.size()));
  std::string expected = Reference(bytes);
  size_t taken = expected.size() / 4 * 3;
  if (taken > BASE64_ONE_LINE_MAX_INPUT) {
    FUZZ_CHECK(text == nullptr && VRELErrGet() == ERR_BUFFER_TOO_SMALL);
  } else {
    FUZZ_CHECK(text != nullptr && expected == text);
  }
  if (text != nullptr) {
    std::vector<unsigned char> back(taken + 1);
    unsigned count = static_cast<unsigned>(back.size());
    FUZZ_CHECK(Base64Decode(text, static_cast<int>(std::strlen(text)), back.data(), &count) == 1);
    FUZZ_CHECK(count == taken && std::equal(back.begin(), back.begin() + static_cast<long>(taken), bytes.begin()));
  }
  // Any text, in a block of exactly its length, into a smaller capacity.
  std::unique_ptr<char[]> exact(new char[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  unsigned capacity = static_cast<unsigned>(size / 2);
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
  unsigned count = capacity;
  int valid = Base64Decode(exact.get(), static_cast<int>(size), out.get(), &count);
  FUZZ_CHECK((valid == 0 || valid == 1) && count <= capacity);
  // Any count: the text is base64 that fits the buffer.
  const char *any = SzBase64EncodeOneLine(size == 0 ? &kNone : data, static_cast<int>(size));
  if (any != nullptr) {
    FUZZ_CHECK(std::strlen(any) < BASE64_ONE_LINE_SIZE && std::strlen(any) % 4 == 0);
    FUZZ_CHECK(std::strspn(any, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::strlen(any));
  }
  return 0;
}
