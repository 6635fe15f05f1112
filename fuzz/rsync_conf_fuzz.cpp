// The "auth users" line of the rsync daemon's configuration, a file edited
// by hand: an account added is admitted, an account removed is not, the
// line never ends up admitting anyone (an empty list), and no line but the
// one edited changes.
#include <strings.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/err.h"
#include "orva/netbkp.h"

namespace {

constexpr const char *kAuth = "auth users =";

bool IsComment(const std::string &line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

// The first line that names the accounts, as the daemon's configuration is read here.
std::string AuthLine(const std::string &text) {
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (!IsComment(line) && line.find(kAuth) != std::string::npos) return line;
  }
  return {};
}

// The lines an edit of the accounts leaves alone: all but the accounts
// lines and the line that disables the module (once the first accounts
// line is disabled, the next one is the accounts line).
std::vector<std::string> Untouched(const std::string &text) {
  std::vector<std::string> kept;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    bool auth = !IsComment(line) && line.find(kAuth) != std::string::npos;
    if (!auth && line.find(NETBKP_DISABLED_LINE) == std::string::npos) kept.push_back(line);
  }
  return kept;
}

bool Lists(const std::string &line, const std::string &name) {
  std::string accounts = line.substr(line.find('=') + 1);
  size_t at = 0;
  for (;;) {
    size_t end = accounts.find(',', at);
    std::string entry = accounts.substr(at, end == std::string::npos ? std::string::npos : end - at);
    entry.erase(0, entry.find_first_not_of(" \t\r"));
    entry.erase(entry.find_last_not_of(" \t\r") + 1);
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

bool ListedAnywhere(const std::string &text, const std::string &name) {
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (!IsComment(line) && line.find(kAuth) != std::string::npos && Lists(line, name)) return true;
  }
  return false;
}

// Accounts lines that list nobody, which would admit anyone.
size_t OpenLines(const std::string &text) {
  size_t open = 0;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    size_t at = line.find(kAuth);
    if (IsComment(line) || at == std::string::npos) continue;
    if (line.find_first_not_of(" \t\r,", line.find('=') + 1) == std::string::npos) ++open;
  }
  return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string name = orva::fuzz::Word(input, "abcrsyn019_", 1, NETBKP_NAME_MAX);
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');
  (void)mkdir((orva::fuzz::Root() + "/etc").c_str(), 0755);
  std::string path = orva::fuzz::Root() + SZF_RSYNCD_CONF;
  orva::fuzz::WriteFile(path, text);

  if (NetBackupSetAuthUser(nullptr, name.c_str(), NETBKP_ADD) != 0) {
    FUZZ_CHECK(orva::fuzz::ReadFile(path) == text);
    return 0;
  }
  std::string added = orva::fuzz::ReadFile(path);
  FUZZ_CHECK(Lists(AuthLine(added), name));
  FUZZ_CHECK(Untouched(added) == Untouched(text));

  // A line that is too long already stays as it is, the removal refused.
  if (NetBackupSetAuthUser(name.c_str(), nullptr, NETBKP_DELETE) != 0) {
    FUZZ_CHECK(VRELErrGet() == ERR_BUFFER_TOO_SMALL && orva::fuzz::ReadFile(path) == added);
    return 0;
  }
  std::string removed = orva::fuzz::ReadFile(path);
  std::string line = AuthLine(removed);
  if (!line.empty()) {
    FUZZ_CHECK(!Lists(line, name) || ListedAnywhere(text, name));
  }
  FUZZ_CHECK(OpenLines(removed) <= OpenLines(text));
  FUZZ_CHECK(Untouched(removed) == Untouched(text));
  return 0;
}
