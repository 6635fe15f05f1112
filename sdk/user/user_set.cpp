// Creating, renaming and changing users: the store writes of a call, the
// dump, the renames carried into share and group lists (or taken back), and
// the side effects of each written user.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "err/kept_error.h"
#include "orva/err.h"
#include "orva/hash.h"
#include "orva/share.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_handles.h"
#include "user/account_table.h"
#include "user/user_lines.h"
#include "user/user_ops_frame.h"
#include "user/user_rename.h"
#include "user/user_side_effects.h"
#include "user/user_snapshot.h"

namespace {

constexpr const char *kSetModule = "user_set";
constexpr const char *kMultiModule = "user_set_multi";
constexpr const char *kNewModule = "user_set_new";
constexpr const char *kUpdateModule = "user_set_update";
constexpr int kRenameSlots = 512;

using namespace orva::account;
using orva::sys::LogError;
using orva::sys::LogNotice;

// One user of the call.
struct Position {
  const char *oldName = nullptr;
  ORVAUSER *user = nullptr;
  bool changed = false;
  std::optional<UserSnapshot> before;  // a renamed user as it was
  std::optional<std::string> stored;   // its shadow hash once written
};

// The shadow hash the store holds for name; nothing when it cannot be read.
std::optional<std::string> StoredHash(ORVAUSERDB *db, const char *name) {
  orva::err::KeptError outcome;  // a read that fails is no failure of the call
  std::string key, line;
  std::optional<std::string> hash;
  ShadowLine shadow;
  if (UpperKey(name, &key) == 0 && Read(db->pPWDShadow, key, &line) == 0 && ParseShadow(line, &shadow)) {
    hash.emplace(shadow.hash);
  }
  outcome.Restore();
  return hash;
}

// The rename table of the call and the names that took part in it.
class Renames {
 public:
  Renames() : table_(VRELSzHashCreate(kRenameSlots, 0)) {}
  VRELSzHash *table() const { return table_.get(); }
  bool Has(const std::string &oldKey) const { return SzVRELSzHashGetValue(table_.get(), oldKey.c_str()) != nullptr; }
  // A name renamed to in this call.
  bool IsNewName(const std::string &key) const {
    for (const std::string &name : newKeys_) {
      if (name == key) return true;
    }
    return false;
  }
  int Put(const std::string &oldKey, const std::string &newKey, const char *newName) {
    VRELSzHash *table = table_.release();
    int put = VRELSzHashSetValue(&table, oldKey.c_str(), newName);
    table_.reset(table);
    if (put < 0) return -1;
    newKeys_.push_back(newKey);
    return 0;
  }
  void Remove(const std::string &oldKey) { (void)SzVRELSzHashRemove(table_.get(), oldKey.c_str()); }
  bool Empty() const { return table_->used == 0; }

 private:
  Hash table_;
  std::vector<std::string> newKeys_;
};

// The upper-cased name, or nothing when it is none (logged as BAD).
std::optional<std::string> NameKey(const char *name, const char *module) {
  std::string key;
  if (name == nullptr || UpperKey(name, &key) != 0 || key.empty()) {
    LogNotice("%s:%d pUser->szName[%s] is BAD.", module, __LINE__, name != nullptr ? name : "");
    if (name == nullptr) VRELErrSet(ERR_BAD_PARAMETERS, module, __LINE__);
    return std::nullopt;
  }
  return key;
}

bool Exists(ORVAUSERDB *db, const std::string &key) {
  return ORVAUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

int Duplicated(const char *module, const char *name) {
  LogNotice("%s:%d Duplicated key:[%s]", module, __LINE__, name);
  VRELErrSet(ERR_BAD_PARAMETERS, module, __LINE__);
  return -1;
}

int SetNew(ORVAUSERDB *db, ORVAUSER *user, const Renames &renames) {
  std::optional<std::string> key = NameKey(user->szName, kNewModule);
  if (!key) return -1;
  if (Exists(db, *key)) {
    VRELErrSet(ERR_USER_EXISTS, kNewModule, __LINE__);
    LogError("%s:%d pUser->szName[%s] is EXIST.", kNewModule, __LINE__, user->szName);
    return -1;
  }
  // The lists still name the user renamed away from this name in the call.
  if (renames.Has(*key)) return Duplicated(kNewModule, user->szName);
  if (user->gid == -1) user->gid = USER_GID_DEFAULT;
  if (user->uid == -1 && (user->uid = ORVAUserGetFreeUid(db)) == -1) {
    LogError("%s:%d ORVAUserGetFreeUid failed. OrvaErr=[0x%04X]", kNewModule, __LINE__, LastCode());
    return -1;
  }
  return ORVAUserDBSet(db, nullptr, 0, user);
}

int SetUpdate(ORVAUSERDB *db, Position *at, Renames *renames) {
  ORVAUSER *user = at->user;
  std::optional<std::string> newKey = NameKey(user->szName, kUpdateModule);
  if (!newKey) return -1;
  bool newExists = Exists(db, *newKey);
  std::string oldKey;
  if (UpperKey(at->oldName, &oldKey) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper [%s] failed.", kUpdateModule, __LINE__, at->oldName);
    return -1;
  }
  bool same = oldKey == *newKey;
  if (same && !newExists) {
    VRELErrSet(ERR_USER_NOT_FOUND, kUpdateModule, __LINE__);
    LogError("%s:%d szOldName=[%s] is NOT EXIST.", kUpdateModule, __LINE__, at->oldName);
    return -1;
  }
  if (!same && newExists) {
    VRELErrSet(ERR_USER_EXISTS, kUpdateModule, __LINE__);
    LogError("%s:%d pUser->szName[%s] is EXIST.", kUpdateModule, __LINE__, user->szName);
    return -1;
  }
  // Each name takes part in one rename of a call.
  if (renames->Has(oldKey) || renames->IsNewName(oldKey) || (!same && renames->Has(*newKey))) {
    return Duplicated(kUpdateModule, at->oldName);
  }
  if (!Exists(db, oldKey)) {
    VRELErrSet(ERR_USER_NOT_FOUND, kUpdateModule, __LINE__);
    LogError("%s:%d szOldName=[%s] is NOT EXIST.", kUpdateModule, __LINE__, at->oldName);
    return -1;
  }
  if (user->gid == -1) user->gid = USER_GID_DEFAULT;
  if (user->uid == -1) {
    ORVAUSER *old = nullptr;
    int got = ORVAUserDBGet(db, oldKey.c_str(), &old);
    if (got == 0) user->uid = old->uid;
    ORVAUserFree(old);
    if (got != 0) {
      LogError("%s:%d ORVAUserDBGet failed. OrvaErr=[0x%04X]", kUpdateModule, __LINE__, LastCode());
      return -1;
    }
  }
  if (!same) {
    at->before.emplace();
    if (TakeSnapshot(db, oldKey, &*at->before) != 0) return -1;
  }
  if (renames->Put(oldKey, *newKey, user->szName) != 0) {
    LogError("%s:%d HashSetValue failed.", kUpdateModule, __LINE__);
    return -1;
  }
  // A user that is not written is renamed nowhere.
  if (ORVAUserDBSet(db, oldKey.c_str(), static_cast<int>(oldKey.size()), user) != 0) {
    orva::err::KeptError failure;
    renames->Remove(oldKey);
    failure.Restore();
    at->before.reset();
    return -1;
  }
  return 0;
}

// The share and group stores of the call, made current before any user
// changes: a build after a rename would read the lists against user files
// that hold the new name only, and drop the old one.
struct Lists {
  ShareDb shares;
  GroupDb groups;
  bool ready() const { return shares && groups; }
};

// Carries the renames into the lists: 0, or -1 (logged).
int Carry(Lists *lists, const VRELSzHash *table, bool leaveToNetBackup) {
  int smb = lists->shares ? ModifySmbConf(lists->shares.get(), table) : ORVAUserModifySmbConf(table);
  if (smb != 0) {
    LogError("%s:%d ORVAUserModifySmbConf failed. orvaerr=0x%04X", kMultiModule, __LINE__, LastCode());
    return -1;
  }
  int group = lists->groups ? ModifyGroup(lists->groups.get(), table, leaveToNetBackup) : -1;
  if (!lists->groups) {
    GroupDb fresh(ORVAGroupDBOpen());
    if (fresh) group = ModifyGroup(fresh.get(), table, leaveToNetBackup);
    else VRELErrSet(ERR_OPEN_FAILED, kMultiModule, __LINE__);
  }
  if (group != 0) {
    LogError("%s:%d ORVAUserModifyGroup failed. orvaerr=0x%04X", kMultiModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

// The renames of the call whose lists could not follow, taken back: each
// user under its old name as it was, the lists as they were. A rename that
// cannot be taken back stays, and its lists are carried once more.
void TakeBack(std::vector<Position> &positions) {
  orva::err::KeptError failure;
  std::vector<Position *> renamed;
  for (Position &at : positions) {
    if (at.changed && at.before) renamed.push_back(&at);
  }
  std::vector<bool> back(renamed.size(), false);
  {
    OpenUsers users(kMultiModule);
    if (users.get() != nullptr) {
      for (size_t i = renamed.size(); i-- > 0;) {
        std::string key;
        back[i] = UpperKey(renamed[i]->user->szName, &key) == 0 &&
                  RestoreSnapshot(users.get(), *renamed[i]->before, key) == 0;
      }
      // Not written to the files, nothing is taken back: the store is built
      // again from them.
      if (DumpOrRebuild(users, kMultiModule) != 0) back.assign(renamed.size(), false);
    }
  }
  Hash undo(VRELSzHashCreate(kRenameSlots, 0)), redo(VRELSzHashCreate(kRenameSlots, 0));
  for (size_t i = 0; i < renamed.size() && undo && redo; ++i) {
    Position &at = *renamed[i];
    std::string oldName(Fields(at.before->passwd, ':')[0]), key;
    Hash &table = back[i] ? undo : redo;
    if (UpperKey(back[i] ? at.user->szName : oldName.c_str(), &key) != 0) continue;
    VRELSzHash *grown = table.release();
    (void)VRELSzHashSetValue(&grown, key.c_str(), back[i] ? oldName.c_str() : at.user->szName);
    table.reset(grown);
    if (back[i]) at.changed = false;
    LogError("%s:%d the rename of [%s] to [%s] is %s.", kMultiModule, __LINE__, oldName.c_str(), at.user->szName,
             back[i] ? "taken back" : "kept: it cannot be taken back");
  }
  for (Hash *table : {&undo, &redo}) {
    Lists fresh;
    if (*table && (*table)->used > 0 && Carry(&fresh, table->get(), table == &redo) != 0) {
      LogError("%s:%d share or group lists still name renamed users", kMultiModule, __LINE__);
    }
  }
  failure.Restore();
}

int SetMulti(const char **oldNames, ORVAUSER **users, int count) {
  std::vector<Position> positions(static_cast<size_t>(count));
  bool listsNeeded = false, renaming = false;
  for (int i = 0; i < count; ++i) {
    Position &at = positions[static_cast<size_t>(i)];
    at.oldName = oldNames[i];
    at.user = users[i];
    if (at.oldName == nullptr || at.user == nullptr || at.user->szName == nullptr) continue;
    listsNeeded = listsNeeded || std::strcmp(at.oldName, at.user->szName) != 0;
    renaming = renaming || !SameName(at.oldName, at.user->szName);
  }
  Renames renames;
  if (renames.table() == nullptr) {
    VRELErrSet(ERR_NO_MEMORY, kMultiModule, __LINE__);
    return -1;
  }
  Locked locked(kMultiModule, FILE_LOCK_PW | FILE_LOCK_GR | FILE_LOCK_SMB | LOCK_EX | LOCK_NB);
  if (!locked.held()) return -1;
  Lists lists;
  if (listsNeeded) {
    lists.shares.reset(ORVAShareDBOpenDefault());
    lists.groups.reset(ORVAGroupDBOpen());
    if (renaming && !lists.ready()) {
      LogError("%s:%d renames are refused: the share and group lists cannot be opened", kMultiModule, __LINE__);
    }
  }
  OpenUsers store(kMultiModule);
  if (store.get() == nullptr) return locked.Release(-1);

  std::string failed;
  std::optional<orva::err::KeptError> lastFailure;
  for (Position &at : positions) {
    int done = -1;
    if (at.user == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kMultiModule, __LINE__);
    } else if (at.oldName == nullptr) {
      done = SetNew(store.get(), at.user, renames);
      if (done != 0) LogNotice("%s:%d UserSetNew() failed. orvaerr=0x%04X", kMultiModule, __LINE__, LastCode());
    } else if (at.user->szName != nullptr && !SameName(at.oldName, at.user->szName) && !lists.ready()) {
      VRELErrSet(ERR_OPEN_FAILED, kMultiModule, __LINE__);
      LogNotice("%s:%d UserSetUpdate() failed. orvaerr=0x%04X", kMultiModule, __LINE__, LastCode());
    } else {
      done = SetUpdate(store.get(), &at, &renames);
      if (done != 0) LogNotice("%s:%d UserSetUpdate() failed. orvaerr=0x%04X", kMultiModule, __LINE__, LastCode());
    }
    if (done == 0) {
      at.changed = true;
      at.stored = StoredHash(store.get(), at.user->szName);
      continue;
    }
    lastFailure.emplace();
    failed += std::string(failed.empty() ? "" : ",") + "[" +
              (at.user != nullptr && at.user->szName != nullptr ? at.user->szName : "") + "]";
  }
  // A user written back under the very same name renames nothing.
  for (const Position &at : positions) {
    if (at.changed && at.oldName != nullptr && std::strcmp(at.oldName, at.user->szName) == 0) {
      std::string key;
      if (UpperKey(at.oldName, &key) == 0) renames.Remove(key);
    }
  }
  SignalScheduler();

  bool anyChanged = false;
  for (const Position &at : positions) anyChanged = anyChanged || at.changed;
  int result = lastFailure ? -1 : 0;
  if (anyChanged && DumpOrRebuild(store, kMultiModule) != 0) return locked.Release(-1);
  if (anyChanged) {
    store.Close();
    if (!renames.Empty() && Carry(&lists, renames.table(), true) != 0) {
      lists = Lists();
      TakeBack(positions);
      result = -1;
    }
    lists = Lists();
    for (const Position &at : positions) {
      if (at.changed) {
        UserSetSideEffects(at.oldName, at.user->szName, at.user->szPasswd, at.stored ? at.stored->c_str() : nullptr);
      }
    }
  }
  if (lastFailure) {
    LogError("%s:%d users not written: %s", kMultiModule, __LINE__, failed.c_str());
    lastFailure->Restore();
  }
  return locked.Release(result);
}

}  // namespace

extern "C" {

int ORVAUserSetMulti(const char **oldNames, ORVAUSER **users, int count) {
  return Entry(kMultiModule, oldNames == nullptr || users == nullptr || count < 0, -1, [&] {
    return count == 0 ? 0 : SetMulti(oldNames, users, count);
  });
}

int ORVAUserSet(const char *oldName, ORVAUSER *user) {
  return Entry(kSetModule, user == nullptr, -1, [&] {
    const char *oldNames[] = {oldName};
    ORVAUSER *users[] = {user};
    return ORVAUserSetMulti(oldNames, users, 1);
  });
}

}  // extern "C"
