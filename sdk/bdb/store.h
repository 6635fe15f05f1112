// Inside of the record-store handle, shared by the store's source files.
#pragma once

#include <db_185.h>
#include <sys/stat.h>

#include "sys/unique_fd.h"

struct ORVABDb {
  DB *db = nullptr;
  int cursorType = 0;
  // The descriptor whose /proc/self/fd name Berkeley DB opened the store
  // by: it opens that name again to sync the file when it closes, so the
  // name must keep naming the store until then.
  orva::sys::UniqueFd named;
};

namespace orva::bdb {

// The code for errno of a failed database call: EINTR, EIO and ENOSPC have
// codes of their own, anything else is the operation's code.
[[nodiscard]] int CodeFor(int error, int operationCode);

// Whether the store's file is the file st describes.
[[nodiscard]] bool HoldsFile(const ORVABDb &db, const struct stat &st);

// Copies item into a caller-owned result buffer (see orva/bdb.h); a failure
// is logged under module. 0, or -1.
[[nodiscard]] int CopyOut(const char *module, const DBT &item, void **buf, int *size);

}  // namespace orva::bdb
