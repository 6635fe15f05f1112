// Walking a store with its one cursor.
#include <cerrno>

#include "bdb/store.h"
#include "orva/bdb.h"
#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {

// Module names under which errors are recorded and logged.
constexpr const char *kSetTypeModule = "bdb_cursor_set_type";
constexpr const char *kGetModule = "bdb_cursor_get";

// The seq flag of each cursor type, by type value.
constexpr unsigned kSeqFlag[] = {0, R_CURSOR, R_FIRST, R_LAST, R_NEXT, R_PREV};

// The type that steps on from a skipped "#" record.
int TypeAfterSkip(int type) {
  // Picks the direction the walk keeps after skipping a "#" record. Because the caller's
  // cursorType is overwritten with it, later calls go on in that direction too.
  switch (type) {
    // After skipping from the last record, the walk continues backward.
    case BDB_CURSOR_LAST: return BDB_CURSOR_PREV;
    // At-key would find the same record again, forever.
    case BDB_CURSOR_FIRST:
    case BDB_CURSOR_AT_KEY: return BDB_CURSOR_NEXT;
    // NEXT and PREV already step away from the skipped record.
    default: return type;
  }
}

}  // namespace

extern "C" {

int ORVABDbCursorSetType(ORVABDb *db, int type) {
  return orva::sys::CEntry(kSetTypeModule, -1, [&] {
    // The range check keeps the type a valid index into kSeqFlag, so the type test rows 0 and 6
    // are refused here.
    if (db == nullptr || type < BDB_CURSOR_AT_KEY || type > BDB_CURSOR_PREV) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSetTypeModule, __LINE__);
      return -1;
    }
    db->cursorType = type;
    return 0;
  });
}

int ORVABDbCursorGet(ORVABDb *db, int skip, void **key, int *keysize, void **data, int *datasize) {
  return orva::sys::CEntry(kGetModule, -1, [&] {
    if (db == nullptr || key == nullptr || keysize == nullptr || data == nullptr || datasize == nullptr ||
        (db->cursorType == BDB_CURSOR_AT_KEY && *key == nullptr && *keysize > 0)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
      return -1;
    }
    for (;;) {
      DBT k{}, value{};
      // Only at-key sends the caller's key to seq. With length 0, or with any other type, k stays
      // empty.
      if (db->cursorType == BDB_CURSOR_AT_KEY && *keysize > 0) {
        k = DBT{*key, static_cast<size_t>(*keysize)};
      }
      // seq returns a negative value on error, a positive one when no record remains, and 0 with k
      // and value pointing into Berkeley DB's memory.
      int result = db->db->seq(db->db, &k, &value, kSeqFlag[db->cursorType]);
      if (result < 0) {
        int error = errno;
        orva::sys::LogError("%s:%d errno=%d/%m, db->seq failed.", kGetModule, __LINE__, error);
        VRELErrSet(orva::bdb::CodeFor(error, ERR_DB_GET_FAILED), kGetModule, __LINE__);
        return -1;
      }
      if (result > 0) {
        VRELErrSet(ERR_DB_NO_MORE, kGetModule, __LINE__);
        return -1;
      }
      // With skip, a "#" key is passed over and seq runs again under the new type. For example,
      // at-key on "#" lands on the first "#" record, switches to NEXT and walks past the remaining
      // "#" records to the first plain key.
      if (skip == 1 && k.size > 0 && static_cast<const char *>(k.data)[0] == '#') {
        db->cursorType = TypeAfterSkip(db->cursorType);
        continue;
      }
      // Key and value are copied out before the next seq call, which may reuse the memory they
      // point into. The key is written first, so if the value copy fails the caller's key buffer
      // already holds the new key.
      if (orva::bdb::CopyOut(kGetModule, k, key, keysize) != 0) return -1;
      return orva::bdb::CopyOut(kGetModule, value, data, datasize);
    }
  });
}

}  // extern "C"
