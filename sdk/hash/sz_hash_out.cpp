// The keys of a string hash as a list, and the hash written as a section.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hash/sz_hash_block.h"
#include "orva/err.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "orva/list.h"
#include "string/two_string_format.h"
#include "sys/c_entry.h"

namespace {

using orva::hash::IsLive;
using orva::hash::StringAt;

constexpr const char *kKeyListModule = "sz_hash_key_list";
constexpr const char *kToFileModule = "sz_hash_to_file";
// The default format writes a "key=value" line with no indentation or quoting.
constexpr const char *kDefaultFormat = "%s=%s\n";

// "%s", then "=", then "%s", then "\n", and no other conversion.
bool FormatFits(std::string_view format) {
  // Each search starts after the previous piece was found, and npos carries forward. For
  // "\t%s=\"%s\"\n", the first "%s" is at 1, "=" is at 3, the second "%s" is at 5 and the newline
  // is at 8. TakesTwoStrings then rejects any other conversion.
  size_t first = format.find("%s");
  size_t equals = first == std::string_view::npos ? first : format.find('=', first + 2);
  size_t second = equals == std::string_view::npos ? equals : format.find("%s", equals + 1);
  if (second == std::string_view::npos || format.find('\n', second + 2) == std::string_view::npos) return false;
  return orva::str::TakesTwoStrings(format);
}

bool Holds(const char *text, const char *characters) { return std::strpbrk(text, characters) != nullptr; }

bool ReadsAsHeader(std::string_view text) {
  // Splits text into lines that keep their newline; the last line may not have one. When no
  // newline is left, end is the last character, so remove_prefix empties the view.
  for (size_t end; !text.empty(); text.remove_prefix(end + 1)) {
    end = std::min(text.find('\n'), text.size() - 1);
    std::string_view line = text.substr(0, end + 1);
    if (VRELFileIsSectionLine(line.data(), static_cast<int>(line.size())) == 1) return true;
  }
  return false;
}

// The entry lines of hash in slot order; false when one of them would put
// another key or section into the file.
bool EntryLines(const VRELSzHash *hash, const char *format, std::vector<std::string> *lines) {
  // Empty slots are skipped, so lines come out in slot order rather than insertion order.
  for (int i = 0; i < hash->slots; ++i) {
    if (!IsLive(hash->slot[i])) continue;
    const char *key = StringAt(hash, hash->slot[i].key);
    const char *value = StringAt(hash, hash->slot[i].value);
    // Newlines and carriage returns could start a new line. In keys, "]" and "=" are also refused.
    if (Holds(key, "\n\r]=") || Holds(value, "\n\r")) return false;
    // The first snprintf only measures the output. One byte is added for the NUL, which pop_back
    // then removes.
    std::string line(static_cast<size_t>(std::snprintf(nullptr, 0, format, key, value)) + 1, '\0');
    (void)std::snprintf(line.data(), line.size(), format, key, value);
    line.pop_back();
    // Checks the whole formatted line, because the format text around the strings can complete a
    // header. For example, key "[x" with value "y]" gives "[x=y]\n".
    if (ReadsAsHeader(line)) return false;
    lines->push_back(std::move(line));
  }
  return true;
}

int ToFile(FILE *stream, const char *name, const VRELSzHash *hash, const char *format) {
  std::vector<std::string> lines;
  // Every check and every line is finished before anything is written, so a refused call writes
  // nothing. A NULL hash yields only the header line.
  if (!FormatFits(format) || (name != nullptr && Holds(name, "\n\r]")) ||
      (hash != nullptr && !EntryLines(hash, format, &lines))) {
    VRELErrSet(ERR_BAD_PARAMETERS, kToFileModule, __LINE__);
    return -1;
  }
  if (name != nullptr && std::fprintf(stream, "[%s]\n", name) < 0) {
    VRELErrSet(ERR_WRITE_FAILED, kToFileModule, __LINE__);
    return -1;
  }
  for (const std::string &line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) {
      VRELErrSet(ERR_WRITE_FAILED, kToFileModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int VRELSzHashKeyList(const VRELSzHash *hash, VRELSzList **list) {
  if (hash == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kKeyListModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kKeyListModule, -1, [&] {
    int count = 0;
    for (int i = 0; i < hash->slots; ++i) {
      if (!IsLive(hash->slot[i])) continue;
      // With a NULL list, keys are only counted; the count is returned either way. The list is
      // passed by address because a push may reallocate it.
      if (list != nullptr && VRELSzListPush(list, StringAt(hash, hash->slot[i].key)) < 0) return -1;
      ++count;
    }
    return count;
  });
}

int VRELSzHashToFile(FILE *stream, const char *name, const VRELSzHash *hash, const char *format) {
  if (stream == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kToFileModule, __LINE__);
    return -1;
  }
  // A NULL format falls back to the default, but the stream must be given.
  if (format == nullptr) format = kDefaultFormat;
  return orva::sys::CEntry(kToFileModule, -1, [&] { return ToFile(stream, name, hash, format); });
}

}  // extern "C"
