// One account operation: recovery of what a killed one left, its locks,
// and its file set (account/file_set.h), committed before the locks go.
//
//   Transaction tx(module, FILE_LOCK_PW | FILE_LOCK_GR | LOCK_EX | LOCK_NB);
//   if (!tx.held()) return -1;              // ERR_LOCK_FAILED recorded
//   ... change stores, dump files ...
//   return tx.Finish(result);              // commit, then unlock
//
// Inside another operation on the same thread a transaction joins the
// outer one: no recovery, its locks only counted (the outer one must hold
// every family it reaches, see the lock order in account/file_set.h), its
// files committed with the outer set. The destructor finishes a
// transaction not finished (whatever it staged is committed).
#pragma once

#include <optional>

#include "account/file_set.h"
#include "file/named_lock.h"

namespace orva::account {

// Seconds an account operation waits for its locks.
inline constexpr int kAccountLockTimeout = 5;

class Transaction {
 public:
  Transaction(const char *module, int mask);
  ~Transaction() { (void)Finish(0); }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;

  bool held() const { return held_; }
  // result, or -1 when the set cannot be committed (ERR_* of the commit)
  // or the locks not released (ERR_UNLOCK_FAILED).
  [[nodiscard]] int Finish(int result);

 private:
  const char *module_;
  file::NamedLock lock_;
  std::optional<FileSet> set_;
  bool held_ = false;
};

}  // namespace orva::account
