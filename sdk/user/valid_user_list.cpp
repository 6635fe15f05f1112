// Canonical member lists: the names the user (and group) databases know,
// each once, in their stored case.
#include <strings.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orva/domain.h"
#include "orva/err.h"
#include "orva/user_list.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_record.h"
#include "user/account_table.h"

namespace {

constexpr const char *kCoreModule = "user_get_valid_user_list_core";
constexpr const char *kListModule = "user_get_valid_user_list";
constexpr const char *kList2Module = "user_get_valid_user_list2";
// Size of the buffer that receives the stored form of a name from the database existence checks.
constexpr int kNameBytes = 493;

using namespace orva::account;

// Only a result of exactly 1 counts as expired; any other result, errors included, means names are
// looked up.
bool DomainExpired(ORVABDb *names) { return ORVABDbDomainIsNeedToRebuild(names) == 1; }

enum class Membership { kMember, kNotMember, kUnknown };

// A probe that fails cannot tell: domain entries are then kept as written,
// not dropped as those of a stand-alone server.
Membership DomainMembership() {
  char domain[1024];
  int member = 0;
  if (ORVADomainInfoGet(domain, sizeof domain, &member) != 0) return Membership::kUnknown;
  return member == 1 ? Membership::kMember : Membership::kNotMember;
}

// The stored form of one entry, or nothing when it is dropped; domain
// entries are kept as written while the domain's are "expired". -1 on
// failure.
int Canonical(const char *name, ORVAGROUPDB *groups, ORVAUSERDB *users, bool groupsExpired, bool usersExpired,
              std::string *out) {
  // A backslash marks a domain name; the upper-cased key is what the databases are searched by.
  bool domain = HasBackslash(name);
  std::string key;
  if (UpperKey(name, &key) != 0) {
    orva::sys::LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s", kCoreModule, __LINE__, name);
    return -1;
  }
  char stored[kNameBytes];
  // A leading '@' marks a group: the lookup skips it (key + 1, one byte shorter) and the stored
  // name gets it back, so "@STAFF" stored as "staff" gives "@staff". A group entry with no group
  // database is bad data.
  if (name[0] == '@') {
    if (groups == nullptr) {
      VRELErrSet(ERR_BAD_DATA, kCoreModule, __LINE__);
      return -1;
    }
    if (domain && groupsExpired) {
      *out = name;
    } else if (ORVAGroupDBCheckExists(groups, key.c_str() + 1, static_cast<int>(key.size()) - 1, stored,
                                      sizeof stored - 1) == 1) {
      *out = std::string("@") + stored;
    }
    // A name neither database knows leaves *out empty and still returns 0; Core then drops it.
    return 0;
  }
  if (domain && usersExpired) {
    *out = name;
  } else if (ORVAUserDBCheckExists(users, key.c_str(), static_cast<int>(key.size()), stored, sizeof stored) == 1) {
    *out = stored;
  }
  return 0;
}

int Core(char **names, char **result, int *size, ORVAGROUPDB *groups, ORVAUSERDB *users) {
  Membership membership = DomainMembership();
  bool unknown = membership == Membership::kUnknown;
  // When membership cannot be probed, both databases count as expired, so every domain entry is
  // kept as written.
  bool usersExpired = unknown || DomainExpired(users->pPWDName);
  // With no group database, only an unknown membership marks groups expired.
  bool groupsExpired = unknown || (groups != nullptr && DomainExpired(groups->pGRPName));
  std::unordered_set<std::string> seen;
  std::string list;
  for (char **name = names; *name != nullptr; ++name) {
    if (**name == '\0' || strcasecmp(*name, "nobody") == 0) continue;
    // Domain names are dropped only when the server is known not to be a member.
    if (HasBackslash(*name) && membership == Membership::kNotMember) continue;
    std::string key;
    if (UpperKey(*name, &key) != 0) {
      orva::sys::LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s", kCoreModule, __LINE__, *name);
      return -1;
    }
    // Duplicates are found by the upper-cased key before the lookup, so the first spelling
    // decides: "bob,BOB,@staff,x" with "Bob" and "staff" stored and x unknown gives "Bob,@staff".
    // A duplicate is skipped even when its first spelling was dropped.
    if (!seen.insert(key).second) continue;
    std::string entry;
    if (Canonical(*name, groups, users, groupsExpired, usersExpired, &entry) != 0) return -1;
    if (entry.empty()) continue;
    if (!list.empty()) list += ',';
    list += entry;
  }
  return CopyToBuffer(kCoreModule, list, result, size) < 0 ? -1 : 0;
}

bool BadArguments(bool bad, const char *module, int line) {
  if (bad) VRELErrSet(ERR_BAD_PARAMETERS, module, line);
  return bad;
}

}  // namespace

extern "C" {

int UserGetValidUserListCore(char **names, char **result, int *size, ORVAGROUPDB *groups, ORVAUSERDB *users) {
  return orva::sys::CEntry(kCoreModule, -1, [&] {
    // groups may be null here; an '@' entry then fails in Canonical.
    if (BadArguments(names == nullptr || result == nullptr || size == nullptr || users == nullptr, kCoreModule,
                     __LINE__)) {
      return -1;
    }
    return Core(names, result, size, groups, users);
  });
}

int ORVAUserGetValidUserList(char **names, char **result, int *size) {
  return orva::sys::CEntry(kListModule, -1, [&] {
    if (BadArguments(names == nullptr, kListModule, __LINE__)) return -1;
    ORVAUSERDB *users = ORVAUserDBOpen();
    if (users == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kListModule, __LINE__);
      return -1;
    }
    // No group database is passed, so any '@' entry makes the call fail with ERR_BAD_DATA. The
    // database is closed on success and on failure alike.
    int done = UserGetValidUserListCore(names, result, size, nullptr, users);
    ORVAUserDBClose(users);
    return done;
  });
}

int ORVAUserGetValidUserList2(const char *list, char **result, int *size, ORVAGROUPDB *groups, ORVAUSERDB *users) {
  return orva::sys::CEntry(kList2Module, -1, [&] {
    if (BadArguments(list == nullptr || result == nullptr || users == nullptr, kList2Module, __LINE__)) return -1;
    std::vector<std::string> pieces;
    // The pieces are copied into owned strings so that the char* array points at writable storage
    // that outlives the core call.
    for (std::string_view piece : Fields(list, ',')) pieces.emplace_back(piece);
    std::vector<char *> names;
    for (std::string &piece : pieces) names.push_back(piece.data());
    // The null pointer ends the list that Core walks.
    names.push_back(nullptr);
    return UserGetValidUserListCore(names.data(), result, size, groups, users);
  });
}

}  // extern "C"
