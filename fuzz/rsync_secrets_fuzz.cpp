// The rsync daemon's secrets file, edited by hand and by other programs:
// setting an account's secret reads back, and every line of other accounts
// stays, in its order; removing it leaves those lines as they were.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/netbkp.h"

namespace {

// The lines that belong to none of the names (a line is a name's when it
// starts with the name and ":").
std::vector<std::string> Others(const std::string &text, const std::vector<std::string> &names) {
  std::vector<std::string> kept;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    bool theirs = false;
    for (const std::string &name : names) theirs = theirs || line.rfind(name + ":", 0) == 0;
    if (!theirs) kept.push_back(line);
  }
  return kept;
}

std::string Name(FuzzedDataProvider &input) { return orva::fuzz::Word(input, "abcrsyn019_.-", 1, NETBKP_NAME_MAX); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string oldName = Name(input), newName = Name(input);
  bool rename = input.ConsumeBool();
  std::string secret = input.ConsumeRandomLengthString(64);
  secret = secret.substr(0, secret.find_first_of(std::string("\r\n\0", 3)));
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');
  (void)mkdir((orva::fuzz::Root() + "/etc").c_str(), 0755);
  std::string path = orva::fuzz::Root() + SZF_RSYNCD_SECRETS;
  orva::fuzz::WriteFile(path, text);

  std::vector<std::string> names = {newName};
  if (rename) names.push_back(oldName);
  FUZZ_CHECK(NetBackupSetRsyncdSecrets(rename ? oldName.c_str() : nullptr, newName.c_str(), secret.c_str()) == 0);
  std::string after = orva::fuzz::ReadFile(path);
  FUZZ_CHECK(Others(after, names) == Others(text, names));
  // The first line of a name is its line: one the file had before hides
  // the one written at the end.
  bool hidden = Others(text, {newName}) != Others(text, {}) && !(rename && oldName == newName);
  char out[NETBKP_SECRETS_LINE_MAX + 1];
  FUZZ_CHECK(ORVANetBackupGetServerPasswd(newName.c_str(), out, sizeof out) == 0 && (hidden || secret == out));

  FUZZ_CHECK(NetBackupDelSecret(newName.c_str()) == 0);
  FUZZ_CHECK(Others(orva::fuzz::ReadFile(path), names) == Others(text, names));
  return 0;
}
