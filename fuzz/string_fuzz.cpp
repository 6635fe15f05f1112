// The string helpers: the colon escape reverses, pieces cut at a delimiter
// join back to the text, trimming leaves no outer blank, and replacement
// puts the replacement where the first occurrence stood; an MTU setting
// reads as the number its digits write.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/list.h"
#include "net/mtu.h"
#include "orva/str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string text = input.ConsumeRandomLengthString(512);
  // Cutting at the first NUL makes the std::string hold exactly what the C helpers see through
  // c_str(), so the comparisons below match. The same applies to other.
  text = text.c_str();
  std::string other = input.ConsumeRandomLengthString(16);
  other = other.c_str();

  // The buffer allows two bytes per character plus the terminator. The encoded result must hold no
  // ':'.
  std::vector<char> encoded(2 * text.size() + 1);
  int length = VRELStrEncodeColon(text.c_str(), encoded.data(), static_cast<int>(encoded.size()));
  FUZZ_CHECK(length >= 0 && std::strchr(encoded.data(), ':') == nullptr);
  // The decoded buffer is sized from the encoded length. Decoding must return the original length
  // and the original text.
  std::vector<char> decoded(static_cast<size_t>(length) + 1);
  FUZZ_CHECK(VRELStrDecodeColon(encoded.data(), decoded.data(), static_cast<int>(decoded.size())) ==
             static_cast<int>(text.size()));
  FUZZ_CHECK(text == decoded.data());

  // Because other was cut at its first NUL, a non-empty other never gives '\0' as the delimiter.
  // An empty other falls back to ','.
  char delimiter = other.empty() ? ',' : other[0];
  VRELSzList *pieces = PslVRELSzListAlloc(0);
  FUZZ_CHECK(pieces != nullptr);
  const char delimiters[2] = {delimiter, '\0'};
  int count = VRELStrSep(text.c_str(), delimiters, &pieces);
  // Even empty text yields at least one piece. Joining the pieces with the same delimiter must
  // rebuild the text, so "a,,b" gives "a", "", "b" and joins back to "a,,b".
  FUZZ_CHECK(count == pieces->count && count >= 1);
  std::vector<char *> values;
  for (int i = 0; i < count; ++i) values.push_back(const_cast<char *>(SzVRELSzListGet(pieces, i)));
  char *joined = nullptr;
  int joinedSize = 0;
  FUZZ_CHECK(VRELStrJoin(values.data(), count, delimiters, &joined, &joinedSize) == 0);
  FUZZ_CHECK(text == joined);
  std::free(joined);
  VRELSzListFree(pieces);

  std::string trimmed = text;
  // The returned length is the kept prefix of the trimmed buffer. Resizing to it must leave a
  // substring of the original text.
  int kept = VRELStrTrimSpace(trimmed.data(), nullptr);
  FUZZ_CHECK(kept >= 0 && static_cast<size_t>(kept) <= text.size());
  trimmed.resize(static_cast<size_t>(kept));
  FUZZ_CHECK(text.find(trimmed) != std::string::npos);

  // Blanks are " \t\r\n" only.
  if (text.find('"') == std::string::npos && !trimmed.empty()) {
    FUZZ_CHECK(std::strchr(" \t\r\n", trimmed.front()) == nullptr && std::strchr(" \t\r\n", trimmed.back()) == nullptr);
  }

  if (!other.empty()) {
    std::string replacement = input.ConsumeRandomLengthString(16);
    replacement = replacement.c_str();
    // One replacement yields at most text minus other plus replacement, so text plus replacement
    // plus the terminator is enough room.
    std::vector<char> out(text.size() + replacement.size() + 1);
    std::string s = text;
    int replaced = VRELStrReplace(s.data(), other.c_str(), replacement.c_str(), out.data(), static_cast<int>(out.size()));
    size_t at = text.find(other);
    // Only the first occurrence changes. With text "aXbX", other "X" and replacement "YY", the
    // result is "aYYbX" and the return value is 1.
    if (at == std::string::npos) {
      FUZZ_CHECK(replaced == 0);
    } else {
      FUZZ_CHECK(replaced == 1);
      FUZZ_CHECK(out.data() == text.substr(0, at) + replacement + text.substr(at + other.size()));
    }
  }
  // An MTU setting: digits only, a positive int, the number they write.
  if (std::optional<int> mtu = orva::net::ParseMtu(text.c_str())) {
    FUZZ_CHECK(*mtu > 0 && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos);
    // std::stoll reads the same digits independently of ParseMtu, including leading zeros such as
    // "0042" giving 42.
    FUZZ_CHECK(std::stoll(text) == *mtu);
  }
  // Every int is tried as decimal text. A positive value must parse to itself, while zero and
  // negative values, written with '-', must be rejected.
  int number = input.ConsumeIntegral<int>();
  std::optional<int> parsed = orva::net::ParseMtu(std::to_string(number).c_str());
  FUZZ_CHECK(number > 0 ? parsed == number : !parsed);
  return 0;
}
