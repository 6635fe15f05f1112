// key=value files (system information, VERSION): in any file, setting a key
// and reading it back gives the value, every line of other keys stays as
// it was and in its order, and a removed key reads as absent.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/err.h"
#include "orva/file.h"

namespace {

// The lines that do not hold key, as the library tells them apart.
std::vector<std::string> Untargeted(const std::string &text, const std::string &key) {
  std::vector<std::string> kept;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (VRELFileLineKeyMatch(line.c_str(), key.c_str()) != 1) kept.push_back(line);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string key = orva::fuzz::Word(input, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.", 1, 12);
  std::string value = orva::fuzz::Word(input, "abcdefghijklmnopqrstuvwxyz0123456789_./:-+,@", 1, 24);
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');  // a C string cannot name a line with NUL inside
  std::string path = orva::fuzz::FuzzFile("info.conf", text);

  char buf[4096];
  int got = VRELFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof buf, 0);
  FUZZ_CHECK(got >= -1 && got <= static_cast<int>(sizeof buf));
  if (got > 0) FUZZ_CHECK(buf[got - 1] == '\0' && std::string(buf).size() == static_cast<size_t>(got - 1));
  int measured = VRELFileGetKeyValue(path.c_str(), key.c_str(), nullptr, 0, 0);
  FUZZ_CHECK(got <= 0 || measured == got);

  FUZZ_CHECK(VRELFileSetKeyValue(path.c_str(), key.c_str(), value.c_str(), nullptr) == 1);
  std::string after = orva::fuzz::ReadFile(path);
  FUZZ_CHECK(Untargeted(after, key) == Untargeted(text, key));
  for (int flags : {0, 1}) {
    got = VRELFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof buf, flags);
    FUZZ_CHECK(got == static_cast<int>(value.size()) + 1 && value == buf);
  }

  FUZZ_CHECK(VRELFileRemoveKey(path.c_str(), key.c_str()) >= 1);
  FUZZ_CHECK(VRELFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof buf, 0) == 0 && VRELErrGet() == ERR_NOT_FOUND);
  FUZZ_CHECK(Untargeted(orva::fuzz::ReadFile(path), key) == Untargeted(text, key));
  return 0;
}
