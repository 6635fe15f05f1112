// User-name lists of shares and groups, text that hands and other programs
// write: a rename rewrites exactly the entries it names, keeps every other
// entry as written and in its order, and adds nothing; a canonical list
// holds, once each and in the order of their first mention, the known
// names in their stored case, and is its own canonical list.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/err.h"
#include "orva/group.h"
#include "orva/hash.h"
#include "orva/unicode.h"
#include "orva/user.h"
#include "orva/user_list.h"

namespace {

std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

// The key the stores and the rename table use for a name, or nothing when
// the name cannot be upper-cased.
std::optional<std::string> Upper(const std::string &name) {
  int length = VRELUnicodeUTF8StrUpper(name.c_str(), nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string key(static_cast<size_t>(length) + 1, '\0');
  if (VRELUnicodeUTF8StrUpper(name.c_str(), key.data(), length + 1) != length) return std::nullopt;
  key.resize(static_cast<size_t>(length));
  return key;
}

std::vector<std::string> Pieces(const std::string &list) { return orva::fuzz::Split(list, ','); }

std::string Join(const std::vector<std::string> &entries) {
  std::string joined;
  for (const std::string &entry : entries) joined += (joined.empty() ? "" : ",") + entry;
  return joined;
}

// The appliance's accounts, as the flat files below name them.
const char *const kUsers[] = {"root", "admin", "Bob", "alice", "\xC3\x89mile", "guest"};
const char *const kGroups[] = {"users", "administrators", "Staff", "\xC3\xA9quipe"};

// Names a list is made of: known ones in other cases, unknown ones, groups,
// domain accounts, "nobody", and names whose upper case meets a known one.
const char *const kWords[] = {
    "bob",   "BOB",    "Bob",      "alice",  "ALICE",   "\xC3\xA9mile", "\xC3\x89MILE", "nobody", "NoBody", "ghost",
    "admin", "root",   "@staff",   "@STAFF", "@users",  "@ghost",       "@",            "@\xC3\x89QUIPE",
    "",      " bob",   "DOM\\ann", "@DOM\\domain users",  ("al\xC4\xB1" "ce"),          "guest", "GUEST",
    "\xFF",  "b\xC3"};

std::string Entry(FuzzedDataProvider &input) {
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return orva::fuzz::Word(input, "abBo@\\ \xC3\x89,", 0, 6);
  return kWords[input.ConsumeIntegralInRange<size_t>(0, std::size(kWords) - 1)];
}

std::string List(FuzzedDataProvider &input) {
  std::vector<std::string> entries;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n) entries.push_back(Entry(input));
  return Join(entries);
}

struct HashFree {
  void operator()(VRELSzHash *hash) const { VRELSzHashFree(hash); }
};

// A rename: the entries whose key the table has take its new name, empty
// entries go, everything else stays as written and where it was.
void CheckRename(FuzzedDataProvider &input) {
  std::map<std::string, std::string> table;
  VRELSzHash *raw = VRELSzHashAlloc(0);
  FUZZ_CHECK(raw != nullptr);
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) {
    std::optional<std::string> key = Upper(kUsers[input.ConsumeIntegralInRange<size_t>(0, std::size(kUsers) - 1)]);
    std::string renamed = orva::fuzz::Word(input, "carolCAROL\xC3\x89_", 0, 8);
    FUZZ_CHECK(key && VRELSzHashSetValue(&raw, key->c_str(), renamed.c_str()) >= 0);
    table[*key] = renamed;
  }
  std::unique_ptr<VRELSzHash, HashFree> renames(raw);
  std::string list = List(input);

  bool fails = false, changed = false;
  std::vector<std::string> expected;
  for (std::string piece : Pieces(list)) {
    std::optional<std::string> key = Upper(piece);
    if (!key) {
      fails = true;
      break;
    }
    if (auto it = table.find(*key); it != table.end()) {
      piece = it->second;
      changed = true;
    }
    if (!piece.empty()) expected.push_back(piece);
  }
  if (list.empty()) fails = changed = false;

  char *result = nullptr;
  int size = 0;
  int got = UserModifyListConfig(list.c_str(), &result, &size, renames.get());
  if (fails) {
    FUZZ_CHECK(got == -1);
    return;
  }
  if (!changed) {
    FUZZ_CHECK(got == 0 && result == list.c_str() && size == static_cast<int>(list.size()) + 1);
    return;
  }
  FUZZ_CHECK(got == 1 && result != nullptr && result != list.c_str());
  std::string rewritten(result);
  FUZZ_CHECK(size >= static_cast<int>(rewritten.size()) + 1);
  std::free(result);
  if (rewritten != Join(expected)) {
    std::fprintf(stderr, "list [%s] rewritten [%s], expected [%s]\n", list.c_str(), rewritten.c_str(),
                 Join(expected).c_str());
  }
  FUZZ_CHECK(rewritten == Join(expected));
}

// The stores of the appliance, opened once for the whole run.
struct Stores {
  ORVAUSERDB *users = nullptr;
  ORVAGROUPDB *groups = nullptr;
  std::map<std::string, std::string> userNames, groupNames;  // key -> stored name
};

const Stores &Appliance() {
  static const Stores stores = [] {
    orva::fuzz::MakeAccountRoot("[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
    std::string passwd, shadow, group = "#$_@GID__INDEX@_$65536$\n";
    int id = 1024;
    for (const char *user : kUsers) {
      int uid = std::string(user) == "root" ? 0 : id++;
      passwd += std::string(user) + ":x:" + std::to_string(uid) + ":100:" + user + ":/nonexist:/bin/sh\n";
      shadow += std::string(user) + ":!:18000:0:99999:7:::\n";
    }
    int gid = 65536;
    for (const char *name : kGroups) {
      int number = std::string(name) == "users" ? 100 : std::string(name) == "administrators" ? 101 : gid++;
      group += std::string(name) + ":x:" + std::to_string(number) + ":admin,Bob\n";
    }
    orva::fuzz::WriteFile(At(SZF_PASSWD), passwd);
    orva::fuzz::WriteFile(At(SZF_SHADOW), shadow);
    orva::fuzz::WriteFile(At(SZF_MAIL), "");
    orva::fuzz::WriteFile(At(SZF_SMBPASSWD), "");
    orva::fuzz::WriteFile(At(SZF_GROUP), group);
    orva::fuzz::WriteFile(At(SZF_GROUP_DESC), "");
    Stores made;
    made.groups = ORVAGroupDBOpen();
    made.users = ORVAUserDBOpen();
    if (made.groups == nullptr || made.users == nullptr) std::abort();
    // Closed at the end of the run, so that only leaks of the calls show.
    std::atexit([] {
      ORVAUserDBClose(Appliance().users);
      ORVAGroupDBClose(Appliance().groups);
    });
    for (const char *user : kUsers) made.userNames[*Upper(user)] = user;
    for (const char *name : kGroups) made.groupNames[*Upper(name)] = name;
    return made;
  }();
  return stores;
}

enum class Membership { kNotMember, kUnknown };

// The canonical list of list as the stores above give it; nothing when the
// call must fail.
std::optional<std::string> Canonical(const std::string &list, const Stores &stores, bool withGroups,
                                     Membership membership) {
  std::set<std::string> seen;
  std::vector<std::string> entries;
  for (const std::string &piece : Pieces(list)) {
    if (piece.empty() || strcasecmp(piece.c_str(), "nobody") == 0) continue;
    bool domain = piece.find('\\') != std::string::npos;
    if (domain && membership == Membership::kNotMember) continue;
    std::optional<std::string> key = Upper(piece);
    if (!key) return std::nullopt;
    if (!seen.insert(*key).second) continue;
    if (piece[0] == '@') {
      if (!withGroups) return std::nullopt;
      if (domain) {
        entries.push_back(piece);
      } else if (auto it = stores.groupNames.find(key->substr(1)); it != stores.groupNames.end()) {
        entries.push_back("@" + it->second);
      }
    } else if (domain) {
      entries.push_back(piece);
    } else if (auto it = stores.userNames.find(*key); it != stores.userNames.end()) {
      entries.push_back(it->second);
    }
  }
  return Join(entries);
}

std::optional<std::string> Validated(const std::string &list, const Stores &stores, bool withGroups) {
  char *result = nullptr;
  int size = 0;
  int got = ORVAUserGetValidUserList2(list.c_str(), &result, &size, withGroups ? stores.groups : nullptr, stores.users);
  std::optional<std::string> valid;
  if (got == 0) {
    FUZZ_CHECK(result != nullptr && size >= static_cast<int>(std::strlen(result)) + 1);
    valid = result;
  } else {
    FUZZ_CHECK(got == -1);
  }
  std::free(result);
  return valid;
}

void CheckCanonical(FuzzedDataProvider &input) {
  const Stores &stores = Appliance();
  Membership membership = input.ConsumeBool() ? Membership::kNotMember : Membership::kUnknown;
  // Without "security" the domain probe cannot tell.
  orva::fuzz::WriteFile(At("/usr/orva/etc/smb.conf"), membership == Membership::kNotMember
                                                          ? "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"
                                                          : "[global]\n\tworkgroup = WORKGROUP\n");
  bool withGroups = input.ConsumeBool();
  std::string list = List(input);
  std::optional<std::string> expected = Canonical(list, stores, withGroups, membership);
  std::optional<std::string> got = Validated(list, stores, withGroups);
  if (expected != got) {
    std::fprintf(stderr, "list [%s] validated [%s], expected [%s]\n", list.c_str(), got ? got->c_str() : "(failed)",
                 expected ? expected->c_str() : "(failed)");
  }
  FUZZ_CHECK(expected == got);
  if (got) FUZZ_CHECK(Validated(*got, stores, withGroups) == got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  orva::fuzz::ForgetLog();
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CheckRename(input);
  } else {
    CheckCanonical(input);
  }
  return 0;
}
