/*
 * Wraps one account operation: the outermost one runs recovery, takes the account locks and opens
 * a FileSet; Finish commits it and releases the locks, returning -1 if either step fails, and
 * returns result unchanged if the locks were never taken.
 */
#include "account/transaction.h"

#include "orva/err.h"

namespace orva::account {

Transaction::Transaction(const char *module, int mask) : module_(module) {
  bool outermost = sys::CurrentStaging() == nullptr;
  if (outermost && Recover(module) != 0) return;
  if (lock_.Take(mask, kAccountLockTimeout) != 0) {
    VRELErrSet(ERR_LOCK_FAILED, module, __LINE__);
    return;
  }
  held_ = true;
  if (outermost) set_.emplace();
}

int Transaction::Finish(int result) {
  if (!held_) return result;
  held_ = false;
  if (set_ && set_->Commit(module_) != 0) result = -1;
  set_.reset();
  if (lock_.Release() != 0) {
    VRELErrSet(ERR_UNLOCK_FAILED, module_, __LINE__);
    return -1;
  }
  return result;
}

}  // namespace orva::account
