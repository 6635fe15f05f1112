// Inside of the record-store handle, shared by the store's source files.
#pragma once

#include <db_185.h>

struct ORVABDb {
  DB *db = nullptr;
  int cursorType = 0;
};

namespace orva::bdb {

// The code for errno of a failed database call: EINTR, EIO and ENOSPC have
// codes of their own, anything else is the operation's code.
[[nodiscard]] int CodeFor(int error, int operationCode);

// Copies item into a caller-owned result buffer (see orva/bdb.h); a failure
// is logged under module. 0, or -1.
[[nodiscard]] int CopyOut(const char *module, const DBT &item, void **buf, int *size);

}  // namespace orva::bdb
