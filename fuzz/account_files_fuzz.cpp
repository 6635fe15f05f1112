// The user, group and SMB password stores built from flat files that other
// programs and hands edit: a build either fails or holds every account the
// files name, and what it writes back builds a store that writes back the
// same bytes (no account, password hash or member is lost on the way).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/bdb.h"
#include "orva/group.h"
#include "orva/user.h"

namespace {

const char *const kUserFiles[] = {SZF_PASSWD, SZF_SHADOW, SZF_MAIL, SZF_SMBPASSWD};
const char *const kGroupFiles[] = {SZF_GROUP, SZF_GROUP_DESC};

std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

bool Stored(ORVABDb *table, const std::string &key) {
  void *buf = nullptr;
  int size = 0;
  bool found = ORVABDbGet(table, key.c_str(), static_cast<int>(key.size()) + 1, &buf, &size) == 0;
  ORVABDbFree(buf);
  return found;
}

// The names of the lines that have at least minFields fields, upper-cased,
// where the name is plain ASCII that the stores keep as it is.
std::vector<std::string> Names(const std::string &text, size_t minFields) {
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ':')) + 1;
    std::string name = line.substr(0, line.find(':'));
    bool plain = !name.empty() && name.size() <= 15 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char &c : name) {
      plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (plain && fields >= minFields) names.push_back(name);
  }
  return names;
}

template <size_t N>
std::vector<std::string> Read(const char *const (&files)[N]) {
  std::vector<std::string> contents;
  for (const char *file : files) contents.push_back(orva::fuzz::ReadFile(At(file)));
  return contents;
}

void Users(FuzzedDataProvider &input) {
  std::string passwd = input.ConsumeRandomLengthString(2048);
  for (const char *file : kUserFiles) {
    orva::fuzz::WriteFile(At(file), file == kUserFiles[0] ? passwd : input.ConsumeRandomLengthString(2048));
  }
  if (ORVAUserDBRebuild() != 0) return;
  ORVAUSERDB *db = ORVAUserDBOpen();
  FUZZ_CHECK(db != nullptr);
  for (const std::string &name : Names(passwd, 3)) FUZZ_CHECK(Stored(db->pPWDName, name));
  FUZZ_CHECK(ORVAUserDBDump(db) == 0);
  ORVAUserDBClose(db);
  std::vector<std::string> first = Read(kUserFiles);
  FUZZ_CHECK(ORVAUserDBRebuild() == 0);
  db = ORVAUserDBOpen();
  FUZZ_CHECK(db != nullptr && ORVAUserDBDump(db) == 0);
  ORVAUserDBClose(db);
  FUZZ_CHECK(Read(kUserFiles) == first);
}

void Groups(FuzzedDataProvider &input) {
  std::string group = input.ConsumeRandomLengthString(2048);
  orva::fuzz::WriteFile(At(SZF_GROUP), group);
  orva::fuzz::WriteFile(At(SZF_GROUP_DESC), input.ConsumeRemainingBytesAsString());
  if (ORVAGroupDBRebuild() != 0) return;
  ORVAGROUPDB *db = ORVAGroupDBOpen();
  FUZZ_CHECK(db != nullptr);
  for (const std::string &name : Names(group, 4)) FUZZ_CHECK(Stored(db->pGRPName, name));
  FUZZ_CHECK(ORVAGroupDBDump(db) == 0);
  ORVAGroupDBClose(db);
  std::vector<std::string> first = Read(kGroupFiles);
  FUZZ_CHECK(ORVAGroupDBRebuild() == 0);
  db = ORVAGroupDBOpen();
  FUZZ_CHECK(db != nullptr && ORVAGroupDBDump(db) == 0);
  ORVAGroupDBClose(db);
  FUZZ_CHECK(Read(kGroupFiles) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    for (const char *dir : {"/etc.defaults", "/usr", "/usr/orva", "/usr/orva/etc", "/usr/orva/etc/private"}) {
      (void)mkdir(At(dir).c_str(), 0755);
    }
    orva::fuzz::WriteFile(At("/etc/orvainfo.conf"), "codepage=437\n");
    orva::fuzz::WriteFile(At("/etc.defaults/orvainfo.conf"), "unique=\"fuzz\"\n");
    orva::fuzz::WriteFile(At("/usr/orva/etc/smb.conf"), "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
    return true;
  }();
  (void)ready;
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    Users(input);
  } else {
    Groups(input);
  }
  return 0;
}
