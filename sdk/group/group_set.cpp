// Reading, creating, renaming and changing groups, and carrying a group's
// new name into the share lists.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "err/kept_error.h"
#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/share.h"
#include "share/share_lists.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_handles.h"
#include "user/account_table.h"
#include "user/user_ops_frame.h"

namespace {

constexpr const char *kGetModule = "group_get";
constexpr const char *kSetModule = "group_set";
constexpr const char *kRenameModule = "group_rename_in_smb_conf";
constexpr const char *kReplaceModule = "replace_grp_in_string";

using namespace orva::account;
using orva::sys::LogError;

// list with every "@old" entry (any case) replaced: 1, 0 unchanged, -1.
int ReplaceEntries(std::string_view list, const char *oldName, const char *newName, std::string *out) {
  // Entries are compared by upper-case key. Old "staff" gives "@STAFF", which "@Staff" matches;
  // "@staffing" does not match, and "x@staff" is skipped for not starting with '@'.
  std::string oldKey;
  if (UpperKey((std::string("@") + oldName).c_str(), &oldKey) != 0) return -1;
  std::string rewritten;
  bool changed = false, first = true;
  // Splitting keeps empty fields and the commas are put back between them, so ",@Staff," becomes
  // ",@crew,".
  for (std::string_view entry : Fields(list, ',')) {
    if (!first) rewritten += ',';
    first = false;
    std::string text(entry), key;
    if (!entry.empty() && entry[0] == '@') {
      if (UpperKey(text.c_str(), &key) != 0) return -1;
      if (key == oldKey) {
        text = std::string("@") + newName;
        changed = true;
      }
    }
    rewritten += text;
  }
  if (!changed) return 0;
  *out = std::move(rewritten);
  return 1;
}

// GroupRenameInSmbConf() on a share store the caller holds. 0, or -1.
int RenameInShares(ORVASHAREDB *db, const char *oldName, const char *newName) {
  // Each share list goes through this callback. failed names the step that went wrong, and kNone
  // means every list was done.
  orva::share::ListsOutcome outcome = orva::share::RewriteShareLists(db, [&](const std::string &list, std::string *out) {
    int answer = ReplaceEntries(list, oldName, newName, out);
    if (answer < 0) LogError("%s:%d ReplaceGrpInString fail ORVAErr=[0x%04X]", kRenameModule, __LINE__, LastCode());
    return answer;
  });
  switch (outcome.failed) {
    case orva::share::ListsStep::kNone:
      return 0;
    case orva::share::ListsStep::kRewrite:
      break;
    case orva::share::ListsStep::kWalk:
      LogError("%s:%d ORVAShareDBCursorGet() error. orvaerr=0x%04X", kRenameModule, __LINE__, LastCode());
      break;
    case orva::share::ListsStep::kStore:
      LogError("%s:%d ORVAShareDBSet failed. orvaerr=0x%04X", kRenameModule, __LINE__, LastCode());
      break;
    case orva::share::ListsStep::kDump:
      LogError("%s:%d ORVAShareDBDump failed. orvaerr=0x%04X", kRenameModule, __LINE__, LastCode());
      break;
  }
  return -1;
}

// Looks the group up by upper-case name, so any letter case finds it. This runs under a shared
// lock on the passwd and group files that fails at once when already held.
int Get(const char *name, ORVAGROUP **group) {
  std::string key;
  if (UpperKey(name, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s.", kGetModule, __LINE__, name);
    return -1;
  }
  Locked locked(kGetModule, FILE_LOCK_PW | FILE_LOCK_GR | LOCK_SH | LOCK_NB);
  if (!locked.held()) return -1;
  int result = -1;
  {
    // The store is closed at the end of this scope, before the lock is released.
    GroupDb db(ORVAGroupDBOpen());
    std::string line;
    if (!db || Read(db->pGRPName, key, &line) != 0) {
      VRELErrSet(ERR_GROUP_NOT_FOUND, kGetModule, __LINE__);
    } else if (ORVAGroupDBUnpack(line.c_str(), group) != 0) {
      LogError("%s:%d ORVAGroupDBUnpack failed. orvaerr=0x%04X", kGetModule, __LINE__, LastCode());
    } else {
      result = 0;
    }
  }
  return locked.Release(result);
}

// The group store written back to its files; after a failure the store is
// built again from the files, so that no later dump writes the change.
int Dump(GroupDb &db) {
  // KeptError holds the dump's error across the rebuild, whose own failures would replace it. The
  // store is closed before ORVAGroupDBRebuild runs.
  if (ORVAGroupDBDump(db.get()) == 0) return 0;
  LogError("%s:%d ORVAGroupDBDump failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
  orva::err::KeptError failure;
  db.reset();
  if (ORVAGroupDBRebuild() != 0) {
    LogError("%s:%d the group store differs from %s and cannot be built again. orvaerr=0x%04X", kSetModule, __LINE__,
             SZF_GROUP, LastCode());
  }
  failure.Restore();
  return -1;
}

// What a change of an existing group starts from.
struct Old {
  std::string key;
  std::string stored;  // its name as stored
  Group record;
};

// An empty key is ERR_BAD_PARAMETERS. A missing or unreadable line is ERR_GROUP_NOT_FOUND, and any
// half-made record is freed.
int ReadOld(ORVAGROUPDB *db, const char *oldName, Old *old) {
  if (UpperKey(oldName, &old->key) != 0) return -1;
  if (old->key.empty()) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  std::string line;
  ORVAGROUP *record = nullptr;
  if (Read(db->pGRPName, old->key, &line) != 0 || ORVAGroupDBUnpack(line.c_str(), &record) != 0) {
    ORVAGroupFree(record);
    VRELErrSet(ERR_GROUP_NOT_FOUND, kSetModule, __LINE__);
    return -1;
  }
  old->record.reset(record);
  old->stored = record->szName;
  return 0;
}

// Stores the group (new, or in place of old) and writes the files. 0, or -1.
int Store(const char *oldName, ORVAGROUP *group, std::optional<Old> *old) {
  GroupDb db(ORVAGroupDBOpen());
  if (!db) {
    VRELErrSet(ERR_OPEN_FAILED, kSetModule, __LINE__);
    return -1;
  }
  std::string key;
  // A null name is ERR_BAD_PARAMETERS; an UpperKey failure keeps the error it set itself.
  if (group->szName == nullptr || UpperKey(group->szName, &key) != 0) {
    if (group->szName == nullptr) VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  if (key.empty()) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  bool exists = ORVAGroupDBCheckExists(db.get(), key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
  if (oldName != nullptr) {
    old->emplace();
    if (ReadOld(db.get(), oldName, &**old) != 0) return -1;
    // The new key may equal the old one (a case change or no rename); any other existing key is a
    // clash.
    if (key != (*old)->key && exists) {
      VRELErrSet(ERR_GROUP_EXISTS, kSetModule, __LINE__);
      return -1;
    }
    // A rename is the same group: it keeps its gid.
    if (group->gid == -1) group->gid = (*old)->record->gid;
  } else {
    if (exists) {
      VRELErrSet(ERR_GROUP_EXISTS, kSetModule, __LINE__);
      return -1;
    }
    // A new group with gid -1 takes the store's free gid, and -1 from that is ERR_BAD_PARAMETERS.
    if (group->gid == -1 && (group->gid = ORVAGroupGetFreeGid(db.get())) == -1) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
      return -1;
    }
  }
  const std::string *oldKey = *old ? &(*old)->key : nullptr;
  if (ORVAGroupDBSet(db.get(), oldKey != nullptr ? oldKey->c_str() : nullptr,
                     oldKey != nullptr ? static_cast<int>(oldKey->size()) : 0, group) != 0) {
    LogError("%s:%d ORVAGroupDBSet failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    return -1;
  }
  return Dump(db);
}

// Puts the old group back in place of the renamed one, and the share lists
// as they were.
void TakeBack(ORVASHAREDB *shares, const Old &old, const char *newName) {
  // KeptError keeps the rename's error, so the caller sees it and not any failure here. The old
  // record goes back under the new key and is dumped, then the lists are renamed from the new name
  // back to the stored one.
  orva::err::KeptError failure;
  std::string key;
  GroupDb db(ORVAGroupDBOpen());
  bool back = db && UpperKey(newName, &key) == 0 &&
              ORVAGroupDBSet(db.get(), key.c_str(), static_cast<int>(key.size()), old.record.get()) == 0 &&
              Dump(db) == 0;
  // If the group cannot go back, the lists are left alone; either failure is only logged.
  if (!back || RenameInShares(shares, newName, old.stored.c_str()) != 0) {
    LogError("%s:%d the rename of group [%s] to [%s] cannot be taken back. orvaerr=0x%04X", kSetModule, __LINE__,
             old.stored.c_str(), newName, LastCode());
  }
  failure.Restore();
}

// Holds an exclusive non-blocking lock on the passwd, group and smb files for the whole change.
int Set(const char *oldName, ORVAGROUP *group) {
  Locked locked(kSetModule, FILE_LOCK_PW | FILE_LOCK_GR | FILE_LOCK_SMB | LOCK_EX | LOCK_NB);
  if (!locked.held()) return -1;
  // renames compares the texts, realRename the upper-case keys. "crew" to "Crew" renames but is
  // not a real rename: its lists are rewritten, but a failure is not taken back.
  bool renames = oldName != nullptr && group->szName != nullptr && std::strcmp(oldName, group->szName) != 0;
  // The share store is made current while the lists still name the old
  // group: a build after the rename would drop every entry of it.
  ShareDb shares(renames ? ORVAShareDBOpenDefault() : nullptr);
  std::string oldKey, newKey;
  bool realRename = renames && UpperKey(oldName, &oldKey) == 0 && UpperKey(group->szName, &newKey) == 0 &&
                    oldKey != newKey;
  // A real rename without a share store is refused before anything is stored.
  if (realRename && !shares) {
    LogError("%s:%d group [%s] is not renamed: the share lists cannot follow", kSetModule, __LINE__, oldName);
    VRELErrSet(ERR_OPEN_FAILED, kSetModule, __LINE__);
    return locked.Release(-1);
  }
  std::optional<Old> old;
  if (Store(oldName, group, &old) != 0) return locked.Release(-1);
  // A new group, or a set under its own name, leaves the lists alone.
  if (!old || !renames) return locked.Release(0);
  // The lists are rewritten from the name as stored, not as the caller spelled it.
  if (shares && RenameInShares(shares.get(), old->stored.c_str(), group->szName) == 0) return locked.Release(0);
  LogError("%s:%d Rename group in smb.conf failed.", kSetModule, __LINE__);
  // Only a real rename is taken back; after a failed case change the group keeps its new name
  // though -1 is returned.
  if (realRename) TakeBack(shares.get(), *old, group->szName);
  return locked.Release(-1);
}

}  // namespace

extern "C" {

int ORVAGroupGet(const char *name, ORVAGROUP **group) {
  return Entry(kGetModule, name == nullptr || group == nullptr, -1, [&] { return Get(name, group); });
}

// A null group is ERR_BAD_PARAMETERS; a null oldName creates a new group.
int ORVAGroupSet(const char *oldName, ORVAGROUP *group) {
  return Entry(kSetModule, group == nullptr, -1, [&] { return Set(oldName, group); });
}

// Equal names return 0 without opening the store. Otherwise the store is opened, the lists are
// rewritten and the store is closed, and a failed close also makes the result -1.
int GroupRenameInSmbConf(const char *oldName, const char *newName) {
  return Entry(kRenameModule, oldName == nullptr || newName == nullptr, -1, [&] {
    if (std::strcmp(oldName, newName) == 0) return 0;
    ShareDb db(ORVAShareDBOpenDefault());
    if (!db) {
      VRELErrSet(ERR_OPEN_FAILED, kRenameModule, __LINE__);
      return -1;
    }
    int result = RenameInShares(db.get(), oldName, newName);
    if (ORVAShareDBClose(db.release()) != 0) result = -1;
    return result;
  });
}

// *result must be null on entry. The result is 1 with a malloc'd copy the caller frees, 0 with
// *result set to list itself (not to be freed), or -1.
int ReplaceGrpInString(const char *list, char **result, const char *oldName, const char *newName) {
  bool bad = list == nullptr || result == nullptr || oldName == nullptr || newName == nullptr || *result != nullptr;
  return Entry(kReplaceModule, bad, -1, [&] {
    std::string rewritten;
    int changed = ReplaceEntries(list, oldName, newName, &rewritten);
    if (changed < 0) {
      LogError("%s:%d szNewStr=[%s], szOldGrp=[%s]", kReplaceModule, __LINE__, newName, oldName);
      return -1;
    }
    if (changed == 0) {
      *result = const_cast<char *>(list);
      return 0;
    }
    *result = static_cast<char *>(std::malloc(rewritten.size() + 1));
    if (*result == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, kReplaceModule, __LINE__);
      return -1;
    }
    std::memcpy(*result, rewritten.c_str(), rewritten.size() + 1);
    return 1;
  });
}

}  // extern "C"
