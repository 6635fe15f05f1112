// Sectioned configuration files: a section written reads back with every
// entry written, and every line outside the sections of that name
// stays, in its order; a section that is not there leaves the file alone.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "orva/list.h"

namespace {

// The lines of text outside every section called name, without their ends.
std::vector<std::string> Outside(const std::string &text, const std::string &name) {
  std::vector<std::string> kept;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    int length = static_cast<int>(line.size());
    if (VRELFileIsSectionLine(line.c_str(), length) == 1) inside = VRELFileMatchSection(line.c_str(), length, name.c_str()) == 1;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!inside) kept.push_back(line);
    at = end;
  }
  return kept;
}

std::map<std::string, std::string> Entries(const VRELSzHash *hash) {
  std::map<std::string, std::string> entries;
  VRELSzList *keys = PslVRELSzListAlloc(0);
  FUZZ_CHECK(keys != nullptr && VRELSzHashKeyList(hash, &keys) >= 0);
  for (int i = 0; i < keys->count; ++i) {
    const char *key = SzVRELSzListGet(keys, i);
    entries[key] = SzVRELSzHashGetValue(hash, key);
  }
  VRELSzListFree(keys);
  return entries;
}

std::string Word(FuzzedDataProvider &input) { return orva::fuzz::Word(input, "abcxyz019_.", 1, 6); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string name = Word(input);
  bool add = input.ConsumeBool();
  VRELSzHash *hash = VRELSzHashAlloc(0);
  for (int n = input.ConsumeIntegralInRange<int>(0, 5); n > 0; --n) {
    std::string key = Word(input), value = Word(input);
    FUZZ_CHECK(VRELSzHashSetValue(&hash, key.c_str(), value.c_str()) >= 0);
  }
  std::map<std::string, std::string> written = Entries(hash);
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');
  std::string path = orva::fuzz::FuzzFile("smb.conf", text);

  VRELSzHash *before = VRELSzHashAlloc(0);
  int had = VRELFileGetSection(path.c_str(), name.c_str(), &before);
  FUZZ_CHECK(had >= 0);
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
  bool present = Outside(text, name).size() != lines;
  VRELSzHashFree(before);

  int result = add ? ErrVRELFileAddSection(path.c_str(), name.c_str(), hash, nullptr)
                   : ErrVRELFileSetSection(path.c_str(), name.c_str(), nullptr, hash, nullptr);
  VRELSzHashFree(hash);
  FUZZ_CHECK(result == (present == add ? 0 : 1));
  std::string after = orva::fuzz::ReadFile(path);
  if (result == 0) {
    FUZZ_CHECK(after == text);
    return 0;
  }
  std::vector<std::string> kept = Outside(text, name);
  if (add && text.empty()) kept.push_back("");  // a section added to an empty file follows a blank line
  FUZZ_CHECK(Outside(after, name) == kept);
  VRELSzHash *read = VRELSzHashAlloc(0);
  FUZZ_CHECK(VRELFileGetSection(path.c_str(), name.c_str(), &read) >= static_cast<int>(written.size()));
  // Kept comment lines that hold "=" read as entries too.
  std::map<std::string, std::string> entries = Entries(read);
  for (const auto &[key, value] : written) FUZZ_CHECK(entries.count(key) == 1 && entries[key] == value);
  VRELSzHashFree(read);
  return 0;
}
