// Writing, deleting, finding and walking groups in the group store.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "orva/err.h"
#include "orva/group.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "user/account_table.h"

namespace {

constexpr const char *kSetModule = "group_db_set";
constexpr const char *kDeleteModule = "group_db_delete";
constexpr const char *kExistsModule = "group_db_check_exists";
constexpr const char *kFreeGidModule = "group_get_free_gid";
constexpr const char *kCursorModule = "group_db_get_by_cursor";

using namespace orva::account;
using orva::sys::LogError;

// Casting to unsigned turns a negative gid into a huge value, so for example -1 never counts as a
// system gid.
bool IsSystemGid(int gid) { return static_cast<unsigned>(gid) <= GROUP_GID_SYSTEM_MAX; }

// The gid of a stored group line; nothing (logged) when it is not one.
std::optional<int> GidOfLine(const std::string &line, const char *module) {
  // A stored line must have exactly four ':' fields, with a non-empty name. The gid comes from the
  // third field, and 0 is used when LeadingNumber finds none. IsSystemGid counts 0 as a system
  // gid.
  auto fields = Fields(line, ':');
  if (fields.size() != 4 || fields[0].empty()) {
    VRELErrSet(ERR_GROUP_RECORD_INVALID, module, __LINE__);
    LogError("%s:%d ORVAGroupDBUnpack failed. orvaerr=0x%04X", module, __LINE__, LastCode());
    return std::nullopt;
  }
  return LeadingNumber(fields[2]).value_or(0);
}

// Removes the id mapping, then the name record, then the description. It stops at the first
// failure, and the result is that of the description removal.
int Delete(ORVAGROUPDB *db, const char *key, int keylen) {
  // A key with a backslash returns -1 at once.
  if (HasBackslash(key)) return -1;  // domain groups are the domain's
  std::string nameKey(key, static_cast<size_t>(keylen));
  std::string line;
  if (Read(db->pGRPName, nameKey, &line) != 0) {
    VRELErrSet(ERR_GROUP_NOT_FOUND, kDeleteModule, __LINE__);
    return -1;
  }
  std::optional<int> gid = GidOfLine(line, kDeleteModule);
  if (!gid) return -1;
  if (IsSystemGid(*gid)) {
    VRELErrSet(ERR_GROUP_PROTECTED, kDeleteModule, __LINE__);
    return -1;
  }
  // Only this name leaves its gid: other groups of the gid stay.
  if (RemoveId(db->pGRPGID, *gid, nameKey) != 0) return -1;
  if (Remove(db->pGRPName, nameKey) != 0) return -1;
  return Remove(db->pGRPDesc, nameKey);
}

// The old group a write replaces.
struct Old {
  std::string key;
  int gid = 0;
  std::optional<std::string> desc;
};

// The description is read first. ERR_NOT_FOUND there only means the group has none, while any
// other failure stops the call. A backslash key counts as not found.
int ReadOld(ORVAGROUPDB *db, const char *oldKey, int oldKeyLen, Old *old) {
  old->key.assign(oldKey, static_cast<size_t>(oldKeyLen));
  std::string desc;
  if (Read(db->pGRPDesc, old->key, &desc) == 0) {
    old->desc = desc;
  } else if (VRELErrGet() != ERR_NOT_FOUND) {
    return -1;
  }
  std::string line;
  if (HasBackslash(old->key) || Read(db->pGRPName, old->key, &line) != 0) {
    VRELErrSet(ERR_GROUP_NOT_FOUND, kSetModule, __LINE__);
    return -1;
  }
  std::optional<int> gid = GidOfLine(line, kSetModule);
  if (!gid) return -1;
  old->gid = *gid;
  return 0;
}

// Converts the group to a Unix struct group and packs it. One byte is dropped from the packed
// length, and a length of 0 or less gives nothing.
std::optional<std::string> Packed(ORVAGROUP *group) {
  struct group view {};
  if (ORVAGroupToUnixGroup(group, &view) != 0) {
    LogError("%s:%d ORVAGroupToUnixGroup failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    return std::nullopt;
  }
  char *buf = nullptr;
  int size = 0;
  int length = ORVAGroupDBPackFromUnix(&view, &buf, &size);
  std::optional<std::string> line;
  if (length > 0) line = std::string(buf, static_cast<size_t>(length - 1));
  std::free(buf);
  if (!line) LogError("%s:%d ORVAGroupDBPackFromUnix failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
  return line;
}

// Checks in order: not a domain name, a valid name, and a gid that is non-negative and fits in an
// id key.
bool RecordIsValid(const ORVAGROUP *group) {
  if (group->szName != nullptr && HasBackslash(group->szName)) {
    LogError("%s:%d Cannot set not-local group. group name=[%s]", kSetModule, __LINE__, group->szName);
    return false;
  }
  if (GroupNameIsValid(group->szName) != 1) {
    LogError("%s:%d group name [%s] is not valid", kSetModule, __LINE__, group->szName != nullptr ? group->szName : "");
    return false;
  }
  if (group->gid < 0 || !IdFitsKey(group->gid)) {
    LogError("%s:%d gid %d of [%s] is out of range", kSetModule, __LINE__, group->gid, group->szName);
    return false;
  }
  return true;
}

// Validates the group and upper-cases its name into the key. With oldKey, it reads the record
// being replaced. It writes the new name, gid and description records first, and removes the old
// ones only after all three succeed.
int Set(ORVAGROUPDB *db, const char *oldKey, int oldKeyLen, ORVAGROUP *group) {
  if (!RecordIsValid(group)) {
    VRELErrSet(ERR_GROUP_RECORD_INVALID, kSetModule, __LINE__);
    return -1;
  }
  std::string key;
  // Keys are upper-cased, so names that differ only in case share one key.
  if (UpperKey(group->szName, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s.", kSetModule, __LINE__, group->szName);
    return -1;
  }
  std::optional<Old> old;
  bool keepGid = false;
  std::optional<std::string> desc;
  if (oldKey != nullptr) {
    old.emplace();
    if (ReadOld(db, oldKey, oldKeyLen, &*old) != 0) return -1;
    // A system group may be rewritten only under the same key. Once allowed, its gid mapping is
    // never touched, even when group->gid differs.
    if (IsSystemGid(old->gid)) {
      // A system group changes in place only, "users" not at all.
      if (old->key != key || strcasecmp(old->key.c_str(), "users") == 0) {
        VRELErrSet(ERR_GROUP_PROTECTED, kSetModule, __LINE__);
        return -1;
      }
      keepGid = true;
    }
    if (old->desc) {
      size_t colon = old->desc->find(':');
      if (colon == std::string::npos) {
        VRELErrSet(ERR_BAD_DATA, kSetModule, __LINE__);
        return -1;
      }
      // The old description keeps its text under the new name. For example, "Staff:office" with
      // new name "team" becomes "team:office".
      desc = std::string(group->szName) + old->desc->substr(colon);
    }
  }
  std::optional<std::string> line = Packed(group);
  if (!line) return -1;

  // The new records first: a failure leaves the old group as it was.
  bool sameKey = old && old->key == key;
  // Same key and same gid means the id table needs no change.
  bool gidStays = sameKey && old->gid == group->gid;
  int fail = 0;
  if (Write(db->pGRPName, key, *line) != 0) {
    LogError("%s:%d ORVABDbSet pGRPName failed, str=%s. orvaerr=0x%04X", kSetModule, __LINE__, line->c_str(), LastCode());
    fail = __LINE__;
  }
  // Written once, even for a group written again as new.
  if (fail == 0 && !keepGid && !gidStays &&
      (RemoveId(db->pGRPGID, group->gid, key) != 0 || WriteId(db->pGRPGID, group->gid, key) != 0)) {
    // The old mapping of this gid for the key is removed before writing, so the key is listed once
    // even if it was already there.
    LogError("%s:%d ORVABDbSet pGRPGID failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    fail = __LINE__;
  }
  // A description record is written only when the old group had one, so new groups get none here.
  if (fail == 0 && desc && Write(db->pGRPDesc, key, *desc) != 0) fail = __LINE__;
  if (fail != 0) {
    // The new key's records are undone only when the key changed, so the old group stays the only
    // one. The first error code is saved and set again, together with the failing line, because
    // the cleanup calls may overwrite it. With the same key, nothing is undone.
    if (old && !sameKey) {
      int code = VRELErrGet();
      (void)RemoveId(db->pGRPGID, group->gid, key);
      (void)Remove(db->pGRPName, key);
      (void)Remove(db->pGRPDesc, key);
      VRELErrSet(code, kSetModule, fail);
    }
    return -1;
  }
  // A new group needs no cleanup.
  if (!old) return 0;
  int result = 0;
  // After a rename, the old key's id mapping, name and description are removed in that order,
  // stopping at the first failure. With the same key and a new gid, only the old gid's mapping for
  // this key goes.
  if (!sameKey) {
    result = RemoveId(db->pGRPGID, old->gid, old->key);
    if (result == 0) result = Remove(db->pGRPName, old->key);
    if (result == 0) result = Remove(db->pGRPDesc, old->key);
  } else if (!keepGid && !gidStays) {
    result = RemoveId(db->pGRPGID, old->gid, key);
  }
  // The new records stay in place, and the nonzero result is returned.
  if (result != 0) {
    LogError("%s:%d removing the old records of [%s] failed. orvaerr=0x%04X", kSetModule, __LINE__, old->key.c_str(),
             LastCode());
  }
  return result;
}

// Moves the name table's cursor forward until a record passes the filters, unpacking each one into
// *group along the way. It returns 0 with the matching group, or -1 at the end or on failure. The
// key and value buffers are freed once, after the loop.
int GetByCursor(ORVAGROUPDB *db, ORVAGROUP **group, int mask, int includeSystem) {
  void *key = nullptr, *value = nullptr;
  int keySize = 0, valueSize = 0;
  int result = -1;
  for (;;) {
    if (ORVABDbCursorSetType(db->pGRPName, BDB_CURSOR_NEXT) != 0 ||
        ORVABDbCursorGet(db->pGRPName, 1, &key, &keySize, &value, &valueSize) != 0) {
      // The end of the table keeps ERR_DB_NO_MORE, so the caller can tell it apart from a real
      // failure, which becomes ERR_GROUP_NOT_FOUND.
      if (VRELErrGet() != ERR_DB_NO_MORE) VRELErrSet(ERR_GROUP_NOT_FOUND, kCursorModule, __LINE__);
      break;
    }
    if (ORVAGroupDBUnpack(TextOf(value, valueSize).c_str(), group) != 0) {
      LogError("%s:%d ORVAGroupDBUnpack failed. orvaerr=0x%04X", kCursorModule, __LINE__, LastCode());
      break;
    }
    // A backslash in the key marks a domain group.
    int type = HasBackslash(TextOf(key, keySize)) ? ORVA_GROUP_DOMAIN : ORVA_GROUP_LOCAL;
    if ((type & mask) == 0) continue;
    // A local group with gid -1, or the group named "users", never counts as a system group.
    bool system = type == ORVA_GROUP_LOCAL && (*group)->gid != -1 && (*group)->gid <= GROUP_GID_SYSTEM_MAX &&
                  std::strcmp((*group)->szName, "users") != 0;
    if ((mask & ORVA_GROUP_LOCAL) != 0 && includeSystem == 0 && system) continue;
    result = 0;
    break;
  }
  ORVABDbFree(key);
  ORVABDbFree(value);
  return result;
}

}  // namespace

extern "C" {

int ORVAGroupDBSet(ORVAGROUPDB *db, const char *oldKey, int oldKeyLen, ORVAGROUP *group) {
  // A null oldKey means a new group. An oldKey given with a length of 0 or less is refused.
  return Entry(kSetModule, db == nullptr || group == nullptr || (oldKey != nullptr && oldKeyLen <= 0), -1,
               [&] { return Set(db, oldKey, oldKeyLen, group); });
}

int ORVAGroupDBDelete(ORVAGROUPDB *db, const char *key, int keylen) {
  return Entry(kDeleteModule, db == nullptr || key == nullptr || keylen <= 0, -1,
               [&] { return Delete(db, key, keylen); });
}

int ORVAGroupDBCheckExists(ORVAGROUPDB *db, const char *key, int keylen, char *name, int size) {
  // This call reports failure as 0. The name buffer is optional, but when given it needs a
  // positive size.
  return Entry(kExistsModule, db == nullptr || key == nullptr || keylen < 0 || (name != nullptr && size <= 0), 0,
               [&] { return NameExists(db->pGRPName, key, keylen, name, size, ERR_GROUP_NOT_FOUND, kExistsModule); });
}

int ORVAGroupGetFreeGid(ORVAGROUPDB *db) {
  // Searches for an unused gid between GROUP_GID_MIN and GROUP_GID_MAX in the id table, failing
  // with ERR_NO_FREE_GID.
  return Entry(kFreeGidModule, db == nullptr, -1,
               [&] { return FreeId(db->pGRPGID, GROUP_GID_MIN, GROUP_GID_MAX, ERR_NO_FREE_GID, kFreeGidModule); });
}

int ORVAGroupDBGetByCursor(ORVAGROUPDB *db, ORVAGROUP **group, int mask, int includeSystem) {
  return Entry(kCursorModule, db == nullptr || group == nullptr, -1,
               [&] { return GetByCursor(db, group, mask, includeSystem); });
}

}  // extern "C"
