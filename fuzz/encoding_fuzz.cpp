// Text encoding of outside text (passwords, names): conversion to each code
// page measures what it writes and refuses text that is not UTF-8; UTF-8
// to itself copies the bytes as they are; upper-casing measures what it writes,
// counting code points agrees with a plain UTF-8 decoder, and the
// case-insensitive comparison gives the full collator's answer whether or
// not its ASCII table takes the two texts.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "orva/codepage.h"
#include "orva/err.h"
#include "orva/unicode.h"
#include "unicode/case_compare.h"

namespace {

// The code points of text, or -1 when it is not well-formed UTF-8 (no
// surrogates, no overlong forms, nothing past U+10FFFF).
int CodePoints(const std::string &text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      point = point << 6 | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return -1;
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  int index = input.ConsumeIntegralInRange<int>(0, CODEPAGE_INDEX_MAX);
  std::string text = input.ConsumeRemainingBytesAsString();
  text = text.c_str();
  int points = CodePoints(text);

  int measured = VRELUnicodeStrUTF8ToCP(index, text.c_str(), nullptr, 0);
  if (index == 0) {
    // UTF-8 to itself is no conversion: the bytes as they are.
    FUZZ_CHECK(measured == static_cast<int>(text.size()));
  } else if (points < 0) {
    FUZZ_CHECK(measured == -1 && VRELErrGet() == ERR_CONVERSION);
  } else {
    FUZZ_CHECK(measured >= 0);
    std::vector<char> out(static_cast<size_t>(measured) + 2, '\x55');
    int written = VRELUnicodeStrUTF8ToCP(index, text.c_str(), out.data(), measured + 1);
    FUZZ_CHECK(written == measured && out[static_cast<size_t>(measured)] == '\0' &&
               out[static_cast<size_t>(measured) + 1] == '\x55');
    if (index == 0) FUZZ_CHECK(std::string(out.data()) == text);
    if (measured > 0) {
      // One byte short: nothing but an empty result.
      out.assign(out.size(), '\x55');
      FUZZ_CHECK(VRELUnicodeStrUTF8ToCP(index, text.c_str(), out.data(), measured) == measured && out[0] == '\0');
    }
  }

  // The text split in two: the comparison of the halves, both ways.
  const std::string first = text.substr(0, text.size() / 2), second = text.substr(text.size() / 2);
  for (const auto &[a, b] : {std::pair{first, second}, std::pair{second, first}, std::pair{first, first}}) {
    int full = 0;
    int code = orva::unicode::CompareByCollation(a.c_str(), b.c_str(), full);
    FUZZ_CHECK(VRELUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()) == (code == 0 ? full : -2));
  }

  int counted = VRELUnicodeUTF8StrCountChar(text.c_str());
  FUZZ_CHECK(points < 0 ? counted == -1 : counted == points);
  int upper = VRELUnicodeUTF8StrUpper(text.c_str(), nullptr, 0);
  if (points >= 0) {
    FUZZ_CHECK(upper >= 0);
    std::vector<char> out(static_cast<size_t>(upper) + 1);
    FUZZ_CHECK(VRELUnicodeUTF8StrUpper(text.c_str(), out.data(), upper + 1) == upper);
    FUZZ_CHECK(out[static_cast<size_t>(upper)] == '\0' && CodePoints(out.data()) >= 0);
  }
  return 0;
}
