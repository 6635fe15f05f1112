// The frame of the user operations: the named locks of the call and the
// user store open for it.
#pragma once

#include "account/transaction.h"
#include "orva/err.h"
#include "orva/user.h"

namespace orva::account {

// The operation's transaction (account/transaction.h): recovery, mask
// (ERR_LOCK_FAILED), its file set committed and the locks released when
// the scope ends; a failed commit or release makes the result -1.
class Locked {
 public:
  Locked(const char *module, int mask) : transaction_(module, mask) {}
  bool held() const { return transaction_.held(); }
  // The call's result once the set is committed and the locks released.
  int Release(int result) { return transaction_.Finish(result); }

 private:
  Transaction transaction_;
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
