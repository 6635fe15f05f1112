// Shares in the store: read, write, delete, walk and list them.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "file/named_lock.h"
#include "orva/err.h"
#include "orva/share.h"
#include "share/share_store.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_entry.h"

namespace {

constexpr const char *kGetModule = "share_db_get";
constexpr const char *kSetModule = "share_db_set";
constexpr const char *kExistsModule = "share_db_check_exists";
constexpr const char *kDeleteModule = "share_db_delete";
constexpr const char *kCursorModule = "share_db_cursor_get";
constexpr const char *kEnumInternalModule = "share_db_enum_internal";
constexpr const char *kTypeMatchedModule = "share_db_enum_type_matched";
constexpr const char *kEnumModule = "share_enum";

using orva::account::Entry;
using orva::account::LastCode;
using orva::share::ShareKey;
using orva::sys::LogError;

// Owns a record and releases it with ORVAShareFree on every return path.
struct ShareFree {
  void operator()(ORVASHARE *share) const { ORVAShareFree(share); }
};
using Share = std::unique_ptr<ORVASHARE, ShareFree>;

// Holds a key or value returned by the store and releases it with ORVABDbFree when it goes out of
// scope, including early returns.
struct Buffer {
  void *data = nullptr;
  int size = 0;
  ~Buffer() { ORVABDbFree(data); }
};

// Keys are stored with their terminating NUL, so "abc" takes 4 bytes. ShareDBCheckExists adds the
// same 1 to its keylen.
int KeyLength(const std::string &key) { return static_cast<int>(key.size()) + 1; }

// 1 when a share has key, 0 when not, -1 when the store cannot tell.
int Lookup(ORVASHAREDB *db, const std::string &key, Buffer *value) {
  if (ORVABDbGet(db->pShareDb, key.c_str(), KeyLength(key), &value->data, &value->size) == 0) return 1;
  return VRELErrGet() == ERR_NOT_FOUND ? 0 : -1;
}

// The exclusive hold of the share family for one change.
int LockForWriting(orva::file::NamedLock *lock, const char *module) {
  // Exclusive and non-blocking on the SMB lock family, waiting at most kLockTimeout; a failure is
  // logged here.
  if (lock->Take(FILE_LOCK_SMB | LOCK_EX | LOCK_NB, orva::share::kLockTimeout) == 0) return 0;
  LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", module, __LINE__, LastCode());
  return -1;
}

// The record to store: share validated, with the kept lines of the share it
// replaces when it brings none of its own.
Share Prepared(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share, const std::string &oldKey) {
  // The validated copy is returned unchanged in three cases: allocation failed, the share is new
  // (no oldName), or it brings kept lines of its own. Otherwise the old record is read: if it is
  // missing, the copy stands; if the read fails, the result is null.
  Share copy(ORVAShareAlloc(share));
  if (!copy || oldName == nullptr || copy->szKeptLines[0] != '\0') return copy;
  Buffer old;
  int found = Lookup(db, oldKey, &old);
  if (found < 0) return nullptr;
  if (found == 0) return copy;
  ORVASHARE *previous = nullptr;
  if (ORVAShareDBUnPackSized(old.data, old.size, &previous) != 0) {
    ORVAShareFree(previous);
    return nullptr;
  }
  // A shallow copy whose kept lines point into previous. ORVAShareAlloc must build the new record
  // before previous is freed.
  ORVASHARE merged = *copy;
  merged.szKeptLines = previous->szKeptLines;
  Share result(ORVAShareAlloc(&merged));
  ORVAShareFree(previous);
  return result;
}

// Names go through ShareKey, so two names that give the same key count as an update, not a rename.
int Set(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share) {
  std::string key, oldKey;
  if (ShareKey(kSetModule, share->szName, &key) != 0) return -1;
  if (oldName != nullptr && ShareKey(kSetModule, oldName, &oldKey) != 0) return -1;
  bool rename = oldName != nullptr && oldKey != key;
  // A new share, or a new name, must not take another share's place.
  if (oldName == nullptr || rename) {
    Buffer existing;
    int found = Lookup(db, key, &existing);
    // found is -1 when the store could not answer, and that error is kept; found is 1 when the
    // name is taken, which sets ERR_SHARE_EXISTS.
    if (found != 0) {
      if (found > 0) VRELErrSet(ERR_SHARE_EXISTS, kSetModule, __LINE__);
      return -1;
    }
  }
  Share copy = Prepared(db, oldName, share, oldKey);
  if (!copy) return -1;
  int length = 0;
  void *value = ShareDBPack(copy.get(), &length);
  if (value == nullptr) return -1;
  // The new record is written before the old one is removed; an old record already gone counts as
  // success.
  int stored = ORVABDbSet(db->pShareDb, key.c_str(), KeyLength(key), value, length);
  std::free(value);
  if (stored != 0) return -1;
  if (!rename || ORVABDbDelete(db->pShareDb, oldKey.c_str(), KeyLength(oldKey)) == 0 ||
      VRELErrGet() == ERR_NOT_FOUND) {
    return 0;
  }
  // Both names would stay: the new record is taken back.
  int code = VRELErrGet();
  // The code is saved first because the cleanup delete may replace it; it is restored afterwards
  // so the caller sees the original failure.
  LogError("%s:%d the record of [%s] cannot be removed, [%s] is not stored. orvaerr=0x%04X", kSetModule, __LINE__,
           oldName, share->szName, static_cast<unsigned>(code));
  (void)ORVABDbDelete(db->pShareDb, key.c_str(), KeyLength(key));
  VRELErrSet(code, kSetModule, __LINE__);
  return -1;
}

int Get(ORVASHAREDB *db, const char *name, ORVASHARE **share) {
  std::string key;
  if (ShareKey(kGetModule, name, &key) != 0) return -1;
  Buffer value;
  int found = Lookup(db, key, &value);
  // A missing share is reported as ERR_SHARE_NOT_FOUND; a store error keeps its own code.
  if (found == 0) VRELErrSet(ERR_SHARE_NOT_FOUND, kGetModule, __LINE__);
  if (found <= 0) return -1;
  return ORVAShareDBUnPackSized(value.data, value.size, share);
}

int CursorGet(ORVASHAREDB *db, ORVASHARE **share) {
  Buffer key, value;
  // Reads at the cursor's current position. The caller must first set BDB_CURSOR_FIRST, as
  // EnumInternal does.
  if (ORVABDbCursorGet(db->pShareDb, 1, &key.data, &key.size, &value.data, &value.size) != 0) return -1;
  // A walk set to its first record goes on from there.
  if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_NEXT) != 0) return -1;
  return ORVAShareDBUnPackSized(value.data, value.size, share);
}

int EnumInternal(ORVASHAREDB *db, VRELSzList **list, const ORVASHAREFILTER *filter, void *arg, int mask) {
  // A start hook that returns nonzero ends the walk before the cursor moves.
  if (filter->start != nullptr && filter->start(arg, mask) != 0) return -1;
  int count = 0;
  ORVASHARE *share = nullptr;
  if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST) != 0) count = -1;
  while (count >= 0 && ORVAShareDBCursorGet(db, &share) == 0) {
    // The filter returns 0 to keep a share; any other value skips it.
    if (filter->test(share, mask) != 0) continue;
    if (VRELSzListPush(list, share->szName) < 0) {
      orva::sys::LogWarning("%s:%d VRELSzListPush error. errno=%d/%m", kEnumInternalModule, __LINE__, errno);
      count = -1;
    } else {
      ++count;
    }
  }
  ORVAShareFree(share);
  // A walk that stopped short would list a part of the shares as all.
  if (count >= 0 && VRELErrGet() != ERR_DB_NO_MORE) count = -1;
  return count;
}

// Returns 0 on a match, which is how the enum filter keeps a share. For example, an ordinary share
// matches only when SHARE_KIND_ORDINARY is set in mask.
int TypeMatched(const ORVASHARE *share, int mask) {
  bool usb = IsUsbShare(share->szName) == 1, sata = IsSataShare(share->szName) == 1;
  bool matched = ((mask & SHARE_KIND_USB) != 0 && usb) || ((mask & SHARE_KIND_SATA) != 0 && sata) ||
                 ((mask & SHARE_KIND_ORDINARY) != 0 && !usb && !sata);
  return matched ? 0 : -1;
}

// Masks below 1 or above 7 are refused by ShareDBEnumTypeMatched and ORVAShareEnum.
bool BadMask(int mask) { return mask < 1 || mask > 7; }

// No start or end hook, which satisfies ShareDBEnumInternal's rule of both or neither.
constexpr ORVASHAREFILTER kTypeFilter{nullptr, ShareDBEnumTypeMatched, nullptr};

int Enum(VRELSzList **list, int mask) {
  orva::file::NamedLock lock;
  // The shared lock covers opening, walking and closing the store.
  if (lock.Take(FILE_LOCK_SMB | LOCK_SH | LOCK_NB, orva::share::kLockTimeout) != 0) {
    VRELErrSet(ERR_LOCK_FAILED, kEnumModule, __LINE__);
    return -1;
  }
  ORVASHAREDB *db = ORVAShareDBOpenDefault();
  if (db == nullptr) {
    VRELErrSet(ERR_OPEN_FAILED, kEnumModule, __LINE__);
    return -1;
  }
  int count = ShareDBEnumInternal(db, list, &kTypeFilter, nullptr, mask);
  (void)ORVAShareDBClose(db);
  // An unlock failure sets ERR_UNLOCK_FAILED, but the count already gathered is still returned.
  if (lock.Release() != 0) VRELErrSet(ERR_UNLOCK_FAILED, kEnumModule, __LINE__);
  return count;
}

}  // namespace

namespace orva::share {

// Runs Set without taking the lock; the build's SetOne stores each share through this.
int StoreShare(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share) {
  return Entry(kSetModule, db == nullptr || share == nullptr || share->szName == nullptr, -1,
               [&] { return Set(db, oldName, share); });
}

}  // namespace orva::share

extern "C" {

int ORVAShareDBGet(ORVASHAREDB *db, const char *name, ORVASHARE **share) {
  return Entry(kGetModule, db == nullptr || name == nullptr || share == nullptr, -1,
               [&] { return Get(db, name, share); });
}

int ORVAShareDBSet(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share) {
  return Entry(kSetModule, db == nullptr || share == nullptr || share->szName == nullptr, -1, [&] {
    orva::file::NamedLock lock;
    // The exclusive lock is taken before Set reads or writes any record, so the existence checks
    // and the write happen under one hold.
    if (LockForWriting(&lock, kSetModule) != 0) return -1;
    if (Set(db, oldName, share) != 0) return -1;
    return lock.Release() != 0 ? -1 : 0;
  });
}

int ShareDBCheckExists(ORVASHAREDB *db, const char *key, int keylen) {
  // Returns 0 for bad arguments, for a missing key and for any read error alike; keylen excludes
  // the terminating NUL.
  return Entry(kExistsModule, db == nullptr || key == nullptr || keylen < 0, 0, [&] {
    Buffer value;
    if (ORVABDbGet(db->pShareDb, key, keylen + 1, &value.data, &value.size) == 0) return 1;
    VRELErrSet(ERR_SHARE_NOT_FOUND, kExistsModule, __LINE__);
    return 0;
  });
}

int ShareDBDelete(ORVASHAREDB *db, const char *name) {
  return Entry(kDeleteModule, db == nullptr || name == nullptr, -1, [&] {
    std::string key;
    // The key is made before locking, so a bad name fails without touching the lock.
    if (ShareKey(kDeleteModule, name, &key) != 0) return -1;
    orva::file::NamedLock lock;
    if (LockForWriting(&lock, kDeleteModule) != 0) return -1;
    if (ORVABDbDelete(db->pShareDb, key.c_str(), KeyLength(key)) < 0) return -1;
    return lock.Release() != 0 ? -1 : 0;
  });
}

int ORVAShareDBCursorGet(ORVASHAREDB *db, ORVASHARE **share) {
  return Entry(kCursorModule, db == nullptr || share == nullptr, -1, [&] { return CursorGet(db, share); });
}

int ShareDBEnumInternal(ORVASHAREDB *db, VRELSzList **list, const ORVASHAREFILTER *filter, void *arg, int mask) {
  // start and end must be given together, and test must be present.
  bool bad = db == nullptr || list == nullptr || filter == nullptr || filter->test == nullptr ||
             (filter->start == nullptr) != (filter->end == nullptr);
  return Entry(kEnumInternalModule, bad, -1, [&] {
    int count = EnumInternal(db, list, filter, arg, mask);
    // end runs even after a failed walk. The walk's error code is put back afterwards, since end
    // may change it.
    if (filter->end != nullptr) {
      int code = VRELErrGet();
      (void)filter->end(arg, mask);
      if (count < 0) VRELErrSet(code, kEnumInternalModule, __LINE__);
    }
    return count;
  });
}

int ShareDBEnumTypeMatched(const ORVASHARE *share, int mask) {
  return Entry(kTypeMatchedModule, share == nullptr || share->szName == nullptr || BadMask(mask), -1,
               [&] { return TypeMatched(share, mask); });
}

int ORVAShareEnum(VRELSzList **list, int mask) {
  return Entry(kEnumModule, list == nullptr || BadMask(mask), -1, [&] { return Enum(list, mask); });
}

}  // extern "C"
