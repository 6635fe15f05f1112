// Renamed users carried into share lists and group member lists.
#include "user/user_rename.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/netbkp.h"
#include "orva/user_list.h"
#include "share/share_lists.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_handles.h"
#include "user/account_record.h"
#include "user/account_table.h"

namespace {

// Module names passed to Entry and placed in every log line of the matching operation.
constexpr const char *kListModule = "user_modify_list_config";
constexpr const char *kSmbModule = "user_modify_smb_conf";
constexpr const char *kGroupModule = "user_modify_group";
// The mail-submission group: its network-backup members follow their own rule.
constexpr const char *kSmmspKey = "SMMSP";

using namespace orva::account;
using orva::sys::LogError;

// The new name of a member or list entry, or null when it is not renamed.
// -1 in *failed when it cannot be upper-cased (logged with format).
const char *NewName(std::string_view entry, const VRELSzHash *renames, const char *module, const char *format,
                    bool *failed) {
  // The piece is copied so that UpperKey gets a NUL-terminated string. The renames table is keyed
  // by the upper-cased old name, so "alice", "Alice" and "ALICE" all find the value stored under
  // "ALICE".
  std::string text(entry), key;
  if (UpperKey(text.c_str(), &key) != 0) {
    LogError(format, module, __LINE__, text.c_str());
    *failed = true;
    return nullptr;
  }
  return SzVRELSzHashGetValue(renames, key.c_str());
}

// A group of the walk with its members renamed; null when none is.
Group Renamed(const ORVAGROUP &group, const VRELSzHash *renames, bool leaveToNetBackup, bool *failed) {
  // The group name is upper-cased only to compare it with "SMMSP", so the mail group is recognised
  // in any letter case.
  std::string key;
  if (UpperKey(group.szName, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper [%s] failed", kGroupModule, __LINE__, group.szName);
    *failed = true;
    return nullptr;
  }
  bool smmsp = leaveToNetBackup && key == kSmmspKey;
  std::vector<std::string> members;
  bool changed = false;
  for (char **member = group.ppszMember; member != nullptr && *member != nullptr; ++member) {
    // Every member is copied first, so unrenamed members keep their spelling and order. Empty
    // members, and network-backup members of the mail group when leaveToNetBackup is set, are kept
    // without a lookup.
    members.emplace_back(*member);
    if (**member == '\0' || (smmsp && IsNetBackupAccount(*member) == 1)) continue;
    const char *renamed =
        NewName(*member, renames, kGroupModule, "%s:%d VRELUnicodeUTF8StrUpper failed, str=%s", failed);
    if (*failed) return nullptr;
    if (renamed != nullptr) {
      members.back() = renamed;
      changed = true;
    }
  }
  // Null means no member was renamed, so the caller writes nothing for this group.
  if (!changed) return nullptr;
  // The pointers refer into members, which stays alive across ORVAGroupAlloc2. The trailing null
  // ends the list.
  std::vector<char *> array;
  for (std::string &member : members) array.push_back(member.data());
  array.push_back(nullptr);
  ORVAGROUP *copy = nullptr;
  if (ORVAGroupAlloc2(&copy, group.szName, group.gid, array.data()) != 0) {
    ORVAGroupFree(copy);
    *failed = true;
    return nullptr;
  }
  return Group(copy);
}

}  // namespace

namespace orva::account {

// An empty list returns 0 without touching *out. Example with ALICE→carol: ",alice" gives "carol",
// with the empty entry dropped. "@alice" and "alicex" do not match, because the whole upper-cased
// entry is the key.
int RewriteUserList(std::string_view list, const VRELSzHash *renames, std::string *out) {
  if (list.empty()) return 0;
  std::string rewritten;
  bool changed = false, failed = false;
  for (std::string_view piece : Fields(list, ',')) {
    const char *renamed = NewName(piece, renames, kListModule, "%s:%d VRELUnicodeUTF8StrUpper failed [%s]", &failed);
    if (failed) return -1;
    if (renamed != nullptr) {
      // The view now refers to the value stored in renames, which stays valid while the table
      // lives.
      piece = renamed;
      changed = true;
    }
    if (piece.empty()) continue;
    if (!rewritten.empty()) rewritten += ',';
    rewritten += piece;
  }
  // If no entry is renamed, *out is left alone, even when the list contains empty entries.
  if (!changed) return 0;
  *out = std::move(rewritten);
  return 1;
}

int ModifySmbConf(ORVASHAREDB *db, const VRELSzHash *renames) {
  // The lambda is called for each list; outcome.failed names the step that failed, and
  // outcome.share names the share whose store failed.
  share::ListsOutcome outcome = share::RewriteShareLists(
      db, [renames](const std::string &list, std::string *out) { return RewriteUserList(list, renames, out); });
  switch (outcome.failed) {
    case share::ListsStep::kNone:
      return 0;
    case share::ListsStep::kRewrite:
      break;  // logged by the rewrite
    case share::ListsStep::kWalk:
      LogError("%s:%d ORVAShareDBCursorGet() error. orvaerr=0x%04X", kSmbModule, __LINE__, LastCode());
      break;
    case share::ListsStep::kStore:
      LogError("%s:%d ORVAShareDBSet %s failed. orvaerr=0x%04X", kSmbModule, __LINE__, outcome.share.c_str(),
               LastCode());
      break;
    case share::ListsStep::kDump:
      LogError("%s:%d ORVAShareDBDump failed. orvaerr=0x%04X", kSmbModule, __LINE__, LastCode());
      break;
  }
  return -1;
}

int ModifyGroup(ORVAGROUPDB *db, const VRELSzHash *renames, bool leaveToNetBackup) {
  // Every group is read before any is written: a write moves the walk.
  std::vector<Group> changed;
  ORVAGROUP *group = nullptr;
  bool failed = false;
  // The walk covers local and domain groups and stops at the first rename failure or at the first
  // non-zero cursor result.
  while (!failed && ORVAGroupDBGetByCursor(db, &group, ORVA_GROUP_LOCAL | ORVA_GROUP_DOMAIN, 1) == 0) {
    // "users" holds every local user by definition; it is never rewritten.
    if (strcasecmp(group->szName, "users") == 0) continue;
    Group renamed = Renamed(*group, renames, leaveToNetBackup, &failed);
    if (renamed) changed.push_back(std::move(renamed));
  }
  // The same group pointer is handed back to each cursor call and freed once here, on both success
  // and failure.
  ORVAGroupFree(group);
  if (failed) return -1;
  // Only ERR_DB_NO_MORE marks a normal end of the walk; any other code is a read error.
  if (VRELErrGet() != ERR_DB_NO_MORE) {
    LogError("%s:%d ORVAGroupDBGetByCursor() error. orvaerr=0x%04X", kGroupModule, __LINE__, LastCode());
    return -1;
  }
  // Each changed group is stored under its upper-cased name. On the first failure the function
  // returns -1, leaving earlier writes in the store without a dump.
  for (const Group &renamed : changed) {
    std::string key;
    if (UpperKey(renamed->szName, &key) != 0 ||
        ORVAGroupDBSet(db, key.c_str(), static_cast<int>(key.size()), renamed.get()) != 0) {
      LogError("%s:%d ORVAGroupDBSet %s failed. orvaerr=0x%04X", kGroupModule, __LINE__, renamed->szName, LastCode());
      return -1;
    }
  }
  // The dump is skipped when no group changed.
  if (!changed.empty() && ORVAGroupDBDump(db) != 0) {
    LogError("%s:%d ORVAGroupDBDump failed. orvaerr=0x%04X", kGroupModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

}  // namespace orva::account

extern "C" {

int UserModifyListConfig(const char *list, char **result, int *size, const VRELSzHash *renames) {
  // Any null argument fails with -1 before the body runs; the test shows this sets
  // ERR_BAD_PARAMETERS.
  return Entry(kListModule, list == nullptr || result == nullptr || size == nullptr || renames == nullptr, -1, [&] {
    std::string rewritten;
    int changed = RewriteUserList(list, renames, &rewritten);
    if (changed < 0) return -1;
    // With nothing renamed, *result is the caller's own list, not a copy, and *size is its length
    // plus the NUL.
    if (changed == 0) {
      *result = const_cast<char *>(list);
      *size = static_cast<int>(std::strlen(list)) + 1;
      return 0;
    }
    // Only a rewritten list is copied into the output buffer, and that case returns 1.
    if (CopyToBuffer(kListModule, rewritten, result, size) < 0) {
      LogError("%s:%d ORVACheckAndRealloc() failed. orvaerr=0x%04X", kListModule, __LINE__, LastCode());
      return -1;
    }
    return 1;
  });
}

int ORVAUserModifySmbConf(const VRELSzHash *renames) {
  return Entry(kSmbModule, renames == nullptr, -1, [&] {
    ORVASHAREDB *db = ORVAShareDBOpenDefault();
    if (db == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kSmbModule, __LINE__);
      return -1;
    }
    int result = ModifySmbConf(db, renames);
    // A failed close makes the call fail even after a successful rewrite.
    if (ORVAShareDBClose(db) != 0) result = -1;
    return result;
  });
}

int ORVAUserModifyGroup(const VRELSzHash *renames) {
  return Entry(kGroupModule, renames == nullptr, -1, [&] {
    ORVAGROUPDB *db = ORVAGroupDBOpen();
    if (db == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kGroupModule, __LINE__);
      return -1;
    }
    // The mail group's network-backup members are always left to the network-backup rule here. The
    // result of closing the store is not checked.
    int result = ModifyGroup(db, renames, true);
    ORVAGroupDBClose(db);
    return result;
  });
}

}  // extern "C"
