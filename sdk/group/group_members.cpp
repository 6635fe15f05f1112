// A group's members, and the members of the mail-submission group.
#include <strings.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_handles.h"
#include "user/account_table.h"

namespace {

constexpr const char *kListModule = "group_list_member";
constexpr const char *kSmmspModule = "smmsp_group_set";

using namespace orva::account;
using orva::sys::LogError;

// The members of name as names: 0, or -1 (the code of the failing step).
int Members(const char *name, std::vector<std::string> *members) {
  // "users", in any case, lists every local account rather than a stored record.
  if (strcasecmp(name, "users") == 0) {
    VRELSzList *all = PslVRELSzListAlloc(0);
    if (all == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, kListModule, __LINE__);
      return -1;
    }
    int count = ORVAUserEnum(&all, USER_ENUM_LOCAL);
    for (int i = 0; i < count; ++i) members->emplace_back(SzVRELSzListGet(all, i));
    VRELSzListFree(all);
    // A negative count pushes no name and fails.
    return count < 0 ? -1 : 0;
  }
  ORVAGROUP *record = nullptr;
  if (ORVAGroupGet(name, &record) != 0) {
    ORVAGroupFree(record);
    return -1;
  }
  Group group(record);
  char *canonical = nullptr;
  int size = 0;
  // The stored members are canonicalized, then split at commas, with empty fields skipped.
  int result = ORVAUserGetValidUserList(group->ppszMember, &canonical, &size);
  if (result == 0) {
    for (std::string_view member : Fields(canonical, ',')) {
      if (!member.empty()) members->emplace_back(member);
    }
  }
  std::free(canonical);
  return result;
}

int ListMember(const char *name, VRELSzList **list) {
  std::vector<std::string> members;
  // Members are gathered first, so a failed lookup leaves the list untouched; a failed push leaves
  // the names pushed before it.
  if (Members(name, &members) != 0) return -1;
  for (const std::string &member : members) {
    if (VRELSzListPush(list, member.c_str()) < 0) return -1;
  }
  return 0;
}

int SmmspGroupSet(const char *oldName, const char *newName, int operation) {
  std::vector<std::string> members;
  bool missing = false;
  // The whole member list is read, changed and then written back as a full record.
  if (Members(SMMSP_GROUP_NAME, &members) != 0) {
    if (VRELErrGet() != ERR_GROUP_NOT_FOUND) {
      LogError("%s:%d ORVAGroupListMember [%s] failed. orvaerr=0x%04X", kSmmspModule, __LINE__, SMMSP_GROUP_NAME,
               LastCode());
      return -1;
    }
    // The accounts need the group: one that is missing is made.
    missing = true;
    // A missing group is created by the write below, through a null key, seeded with a member
    // bearing the group's own name.
    members = {SMMSP_GROUP_NAME};
  }
  if (oldName != nullptr && operation != SMMSP_ADD) {
    // Walking backwards lets erase run without skipping the next entry; every name that SameName
    // matches is renamed or removed.
    for (size_t i = members.size(); i-- > 0;) {
      if (!orva::account::SameName(members[i], oldName)) continue;
      if (operation == SMMSP_MODIFY) {
        members[i] = newName;
      } else {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (operation == SMMSP_ADD) members.emplace_back(newName);
  std::vector<char *> array;
  // The pointers reach into members, which must stay alive until ORVAGroupAlloc2 has built the
  // record.
  for (std::string &member : members) array.push_back(member.data());
  array.push_back(nullptr);
  ORVAGROUP *record = nullptr;
  Group group(ORVAGroupAlloc2(&record, SMMSP_GROUP_NAME, SMMSP_GROUP_GID, array.data()) == 0 ? record : nullptr);
  if (!group) {
    ORVAGroupFree(record);
    return -1;
  }
  if (ORVAGroupSet(missing ? nullptr : SMMSP_GROUP_NAME, group.get()) != 0) {
    LogError("%s:%d ORVAGroupSet [%s] failed. orvaerr=0x%04X", kSmmspModule, __LINE__, SMMSP_GROUP_NAME, LastCode());
    return -1;
  }
  return 0;
}

// ADD needs newName, MODIFY needs both names, DELETE needs oldName, and any other operation is
// refused.
bool OperationFits(const char *oldName, const char *newName, int operation) {
  switch (operation) {
    case SMMSP_ADD: return newName != nullptr;
    case SMMSP_MODIFY: return oldName != nullptr && newName != nullptr;
    case SMMSP_DELETE: return oldName != nullptr;
    default: return false;
  }
}

}  // namespace

extern "C" {

int ORVAGroupListMember(const char *name, VRELSzList **list) {
  // The caller passes a list already allocated; a null *list is refused.
  return Entry(kListModule, name == nullptr || list == nullptr || *list == nullptr, -1,
               [&] { return ListMember(name, list); });
}

int ORVASmmspGroupSet(const char *oldName, const char *newName, int operation) {
  return Entry(kSmmspModule, !OperationFits(oldName, newName, operation), -1,
               [&] { return SmmspGroupSet(oldName, newName, operation); });
}

}  // extern "C"
