/*
 * Handles a failed dump of the user store: the store is closed and rebuilt from the flat files,
 * and the caller sees the dump's error.
 */
#include "user/user_ops_frame.h"

#include "err/kept_error.h"
#include "sys/log.h"
#include "user/account_entry.h"

namespace orva::account {

int RebuildAfterFailure(OpenUsers &users, const char *module) {
  // Keeps the current error so that the rebuild's own errors cannot replace it.
  err::KeptError failure;
  users.Close();
  if (ORVAUserDBRebuild() != 0) {
    sys::LogError("%s:%d the user store differs from the user files and cannot be built again. orvaerr=0x%04X",
                  module, __LINE__, LastCode());
  }
  failure.Restore();
  return -1;
}

int DumpOrRebuild(OpenUsers &users, const char *module) {
  if (ORVAUserDBDump(users.get()) == 0) return 0;
  sys::LogError("%s:%d ORVAUserDBDump failed. orvaerr=0x%04X", module, __LINE__, LastCode());
  return RebuildAfterFailure(users, module);
}

}  // namespace orva::account
