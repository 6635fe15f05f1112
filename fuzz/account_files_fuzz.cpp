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

std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

bool Stored(ORVABDb *table, const std::string &key) {
  void *buf = nullptr;
  int size = 0;
  bool found = ORVABDbGet(table, key.c_str(), static_cast<int>(key.size()) + 1, &buf, &size) == 0;
  ORVABDbFree(buf);
  return found;
}

bool Empty(ORVABDb *table) {
  void *key = nullptr, *value = nullptr;
  int keySize = 0, valueSize = 0;
  FUZZ_CHECK(ORVABDbCursorSetType(table, BDB_CURSOR_FIRST) == 0);
  bool empty = ORVABDbCursorGet(table, 1, &key, &keySize, &value, &valueSize) != 0;
  ORVABDbFree(key);
  ORVABDbFree(value);
  return empty;
}

// The names of the lines that have at least minFields fields, upper-cased,
// where the name is plain ASCII that the stores keep as it is.
std::vector<std::string> Names(const std::string &text, size_t minFields) {
  std::vector<std::string> names;
  for (const std::string &line : orva::fuzz::Lines(text)) {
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

std::vector<std::string> Read(const std::vector<const char *> &files) {
  std::vector<std::string> contents;
  for (const char *file : files) contents.push_back(orva::fuzz::ReadFile(At(file)));
  return contents;
}

// One store kind: how it is rebuilt, opened, written back and closed.
template <typename Db>
struct Store {
  int (*rebuild)();
  Db *(*open)();
  int (*dump)(Db *);
  void (*close)(Db *);
  ORVABDb *Db::*names;
  std::vector<const char *> files;  // the flat files it is built from and writes back
};

// The flat files hold fuzzed text, the first one names: built or refused,
// then written back, built again and written back to the same bytes.
template <typename Db>
void Check(const Store<Db> &store, const std::string &named, size_t minFields) {
  // The stores keep C strings: a line holding a NUL byte would be kept cut
  // short, so such a file is refused.
  bool holdsNul = false;
  for (const std::string &text : Read(store.files)) {
    for (const std::string &line : orva::fuzz::Lines(text)) {
      holdsNul = holdsNul || (line.find('\0') != std::string::npos && line[0] != '#');
    }
  }
  if (store.rebuild() != 0) return;
  FUZZ_CHECK(!holdsNul);
  Db *db = store.open();
  FUZZ_CHECK(db != nullptr);
  for (const std::string &name : Names(named, minFields)) {
    if (!Stored(db->*store.names, name)) std::fprintf(stderr, "[%s] missing from:\n%s\n", name.c_str(), named.c_str());
    FUZZ_CHECK(Stored(db->*store.names, name));
  }
  // A store without accounts is not written back: it would empty the files.
  if (store.dump(db) != 0) {
    FUZZ_CHECK(Empty(db->*store.names));
    store.close(db);
    return;
  }
  store.close(db);
  std::vector<std::string> first = Read(store.files);
  FUZZ_CHECK(store.rebuild() == 0);
  db = store.open();
  FUZZ_CHECK(db != nullptr && store.dump(db) == 0);
  store.close(db);
  FUZZ_CHECK(Read(store.files) == first);
}

std::string Text(FuzzedDataProvider &input) { return input.ConsumeRandomLengthString(2048); }

void Users(FuzzedDataProvider &input) {
  static const Store<ORVAUSERDB> kUsers = {ORVAUserDBRebuild, ORVAUserDBOpen, ORVAUserDBDump, ORVAUserDBClose,
                                           &ORVAUSERDB::pPWDName, {SZF_PASSWD, SZF_SHADOW, SZF_MAIL, SZF_SMBPASSWD}};
  std::string passwd = Text(input);
  orva::fuzz::WriteFile(At(SZF_PASSWD), passwd);
  for (size_t i = 1; i < kUsers.files.size(); ++i) orva::fuzz::WriteFile(At(kUsers.files[i]), Text(input));
  Check(kUsers, passwd, 4);  // a uid field ends with ":"
}

void Groups(FuzzedDataProvider &input) {
  static const Store<ORVAGROUPDB> kGroups = {ORVAGroupDBRebuild, ORVAGroupDBOpen, ORVAGroupDBDump, ORVAGroupDBClose,
                                             &ORVAGROUPDB::pGRPName, {SZF_GROUP, SZF_GROUP_DESC}};
  std::string group = Text(input);
  orva::fuzz::WriteFile(At(SZF_GROUP), group);
  orva::fuzz::WriteFile(At(SZF_GROUP_DESC), Text(input));
  Check(kGroups, group, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    orva::fuzz::MakeAccountRoot("[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
    return true;
  }();
  (void)ready;
  orva::fuzz::ForgetLog();
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    Users(input);
  } else {
    Groups(input);
  }
  return 0;
}
