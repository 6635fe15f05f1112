// The frame of the user operations: the named locks of the call and the
// user store open for it.
#pragma once

#include "file/named_lock.h"
#include "orva/err.h"
#include "orva/user.h"

namespace orva::account {

// Seconds an account operation waits for its locks.
inline constexpr int kAccountLockTimeout = 5;

// Takes mask (ERR_LOCK_FAILED), releases it when the scope ends; a failed
// release makes the result -1 (ERR_UNLOCK_FAILED).
class Locked {
 public:
  Locked(const char *module, int mask) : module_(module) {
    if (lock_.Take(mask, kAccountLockTimeout) != 0) VRELErrSet(ERR_LOCK_FAILED, module, __LINE__);
    else held_ = true;
  }
  bool held() const { return held_; }
  // The call's result once the locks are released.
  int Release(int result) {
    if (lock_.Release() == 0) return result;
    VRELErrSet(ERR_UNLOCK_FAILED, module_, __LINE__);
    return -1;
  }

 private:
  const char *module_;
  file::NamedLock lock_;
  bool held_ = false;
};

// The user store, open for one call.
class OpenUsers {
 public:
  explicit OpenUsers(const char *module) : db_(ORVAUserDBOpen()) {
    if (db_ == nullptr) VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
  }
  ~OpenUsers() { Close(); }
  OpenUsers(const OpenUsers &) = delete;
  OpenUsers &operator=(const OpenUsers &) = delete;
  ORVAUSERDB *get() const { return db_; }
  void Close() {
    ORVAUserDBClose(db_);
    db_ = nullptr;
  }

 private:
  ORVAUSERDB *db_;
};

// The store, which holds changes the flat files do not, built again from
// the files (after closing it): no later dump writes what failed. The
// failure's error is kept. Returns -1.
int RebuildAfterFailure(OpenUsers &users, const char *module);

// ORVAUserDBDump() of the store; after a failure (logged) the store is built
// again from the files. 0, or -1.
int DumpOrRebuild(OpenUsers &users, const char *module);

// body(db) under mask with the store open; its result, or -1.
template <class Body>
int WithUsers(const char *module, int mask, Body &&body) {
  Locked locked(module, mask);
  if (!locked.held()) return -1;
  int result = -1;
  {
    OpenUsers users(module);
    if (users.get() != nullptr) result = body(users.get());
  }
  return locked.Release(result);
}

}  // namespace orva::account
