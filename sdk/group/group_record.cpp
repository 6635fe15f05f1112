// The group record, its Unix view, and the group line.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "err/last_code.h"
#include "orva/err.h"
#include "orva/group.h"
#include "orva/user_list.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "user/account_record.h"
#include "user/account_table.h"

namespace {

constexpr const char *kAllocModule = "group_alloc2";
constexpr const char *kViewModule = "group_to_unix_group";
constexpr const char *kNameRuleModule = "group_name_is_valid";
constexpr const char *kPackModule = "group_db_pack_from_unix";
constexpr const char *kUnpackModule = "group_db_unpack";

using orva::account::Entry;
using orva::sys::LogError;

// A member counts only when it is non-null, non-empty and not "nobody", the padding that
// PackFromUnix writes around members of groups at or above GROUP_GID_MIN.
bool Kept(const char *member) { return member != nullptr && member[0] != '\0' && std::strcmp(member, "nobody") != 0; }

// Builds the record as one allocation: header, then member pointer array, then copied strings. It
// is refused when InsideBlock finds an argument string inside the block *group already holds,
// since that block is reallocated.
int Alloc(ORVAGROUP **group, const char *name, int gid, char **members) {
  std::vector<const char *> all = {name};
  for (char **m = members; m != nullptr && *m != nullptr; ++m) all.push_back(*m);
  if (group == nullptr || name == nullptr || name[0] == '\0' ||
      orva::account::InsideBlock(*group, *group != nullptr ? (*group)->cbAlloc : 0, all)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kAllocModule, __LINE__);
    return -1;
  }
  std::vector<const char *> strings = {name};
  for (size_t i = 1; i < all.size(); ++i) {
    if (Kept(all[i])) strings.push_back(all[i]);
  }
  // strings holds the name plus the kept members, so its size is one slot per member plus one for
  // the closing NULL. For example, {"nobody","carol","dave","nobody"} gives three.
  size_t slots = strings.size();  // the kept members and the closing NULL
  orva::account::BlockWriter block(sizeof(ORVAGROUP) + slots * sizeof(char *), strings);
  // The record already in *group, with its cbAlloc, is what gets resized; a null *group starts
  // from size 0.
  if (block.Allocate(reinterpret_cast<void **>(group), *group != nullptr ? (*group)->cbAlloc : 0) != 0) {
    LogError("%s:%d ORVACheckAndRealloc failed. orvaerr=0x%04X", kAllocModule, __LINE__,
             orva::err::LastCode());
    return -1;
  }
  ORVAGROUP *record = *group;
  std::vector<char *> copies(strings.size());
  block.CopyStrings(record, strings, copies.data());
  record->ppszMember = reinterpret_cast<char **>(reinterpret_cast<char *>(record) + sizeof(ORVAGROUP));
  for (size_t i = 1; i < copies.size(); ++i) record->ppszMember[i - 1] = copies[i];
  record->ppszMember[slots - 1] = nullptr;
  record->szName = copies[0];
  record->gid = gid;
  record->type = orva::account::HasBackslash(name) ? ORVA_GROUP_DOMAIN : ORVA_GROUP_LOCAL;
  // cbAlloc is recorded so a later call reusing this record knows its size. The single block also
  // means ORVAGroupFree needs one free.
  record->cbAlloc = block.allocated();
  return 0;
}

// Writes name:x:gid:members, with members filtered by ORVAUserGetValidUserList. Gid 65540 with
// carol and dave gives "nobody,carol,dave,nobody" and no members gives "nobody,nobody"; a gid
// below GROUP_GID_MIN gets the bare list.
int PackFromUnix(const struct group *gr, char **buf, int *size) {
  if (gr->gr_name == nullptr || gr->gr_name[0] == '\0') {
    VRELErrSet(ERR_GROUP_RECORD_INVALID, kPackModule, __LINE__);
    return -1;
  }
  char *none[] = {nullptr};
  char *members = nullptr;
  int membersSize = 0;
  // A null gr_mem is read as an empty list.
  if (ORVAUserGetValidUserList(gr->gr_mem != nullptr ? gr->gr_mem : none, &members, &membersSize) != 0) {
    LogError("%s:%d ORVAUserGetValidUserList() failed! orvaerr=0x%04X", kPackModule, __LINE__,
             orva::err::LastCode());
    std::free(members);
    return -1;
  }
  std::string list = members;
  std::free(members);
  std::string line = std::string(gr->gr_name) + ":x:" + std::to_string(static_cast<int>(gr->gr_gid)) + ":";
  // Groups above the system range keep their members between two "nobody".
  if (static_cast<int>(gr->gr_gid) >= GROUP_GID_MIN) {
    line += list.empty() ? "nobody,nobody" : "nobody," + list + ",nobody";
  } else {
    line += list;
  }
  return orva::account::CopyToBuffer(kPackModule, line, buf, size);
}

// Any field count other than four, or an empty name, is ERR_GROUP_RECORD_INVALID. A gid without
// leading digits becomes 0, and Alloc drops empty or "nobody" members.
int Unpack(const char *line, ORVAGROUP **group) {
  auto fields = orva::account::Fields(line, ':');
  if (fields.size() != 4 || fields[0].empty()) {
    VRELErrSet(ERR_GROUP_RECORD_INVALID, kUnpackModule, __LINE__);
    return -1;
  }
  std::vector<std::string> members;
  for (std::string_view member : orva::account::Fields(fields[3], ',')) members.emplace_back(member);
  // These pointers point into members, which lives until ORVAGroupAlloc2 has copied the strings
  // into the record.
  std::vector<char *> array;
  for (std::string &member : members) array.push_back(member.data());
  array.push_back(nullptr);
  std::string name(fields[0]);
  if (ORVAGroupAlloc2(group, name.c_str(), orva::account::LeadingNumber(fields[2]).value_or(0), array.data()) != 0) {
    LogError("%s:%d ORVAGroupAlloc2 failed. orvaerr=0x%04X", kUnpackModule, __LINE__,
             orva::err::LastCode());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int ORVAGroupAlloc2(ORVAGROUP **group, const char *name, int gid, char **members) {
  return orva::sys::CEntry(kAllocModule, -1, [&] { return Alloc(group, name, gid, members); });
}

void ORVAGroupFree(ORVAGROUP *group) { std::free(group); }

// out gets pointers into the record itself, so it is valid only while the record lives.
int ORVAGroupToUnixGroup(ORVAGROUP *group, struct group *out) {
  return Entry(kViewModule, group == nullptr || out == nullptr, -1, [&] {
    out->gr_name = group->szName;
    out->gr_passwd = const_cast<char *>("x");
    out->gr_gid = static_cast<gid_t>(group->gid);
    out->gr_mem = group->ppszMember;
    return 0;
  });
}

int GroupNameIsValid(const char *name) {
  return orva::sys::CEntry(kNameRuleModule, 0,
                           [&] { return orva::account::NameFollowsRule(name, GROUP_NAME_MAX_CHARS) ? 1 : 0; });
}

int ORVAGroupDBPackFromUnix(const struct group *gr, char **buf, int *size) {
  return Entry(kPackModule, gr == nullptr || buf == nullptr || size == nullptr, -1,
               [&] { return PackFromUnix(gr, buf, size); });
}

int ORVAGroupDBUnpack(const char *line, ORVAGROUP **group) {
  return Entry(kUnpackModule, line == nullptr || group == nullptr, -1, [&] { return Unpack(line, group); });
}

}  // extern "C"
