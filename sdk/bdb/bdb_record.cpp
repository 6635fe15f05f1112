// Reading, writing and deleting records by key.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bdb/store.h"
#include "err/last_code.h"
#include "orva/bdb.h"
#include "orva/err.h"
#include "orva/list.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {

// Module names under which errors are recorded and logged.
constexpr const char *kGetModule = "bdb_get";
constexpr const char *kSetModule = "bdb_set";
constexpr const char *kDeleteModule = "bdb_delete";
constexpr const char *kDeleteRecordModule = "bdb_delete_record";

using orva::sys::CEntry;
using orva::sys::LogError;

// Wraps the caller's bytes without copying them. Callers refuse lengths of 0 or below first, so
// the size_t cast never sees a negative value.
DBT Item(const void *data, int length) { return DBT{const_cast<void *>(data), static_cast<size_t>(length)}; }

// Removes every record of key: 0, 1 when there was none, -1 on failure
// (logged and recorded under module).
int DeleteAll(const char *module, const DB *db, const DBT &key) {
  // Flag 0 removes every record of the key, including all duplicates. A return of 1 means the key
  // was absent; that is not treated as an error here.
  int result = db->del(db, &key, 0);
  if (result < 0) {
    int error = errno;
    LogError("%s:%d errno=%d/%m, db->del failed.", module, __LINE__, error);
    VRELErrSet(orva::bdb::CodeFor(error, ERR_DB_DEL_FAILED), module, __LINE__);
  }
  return result;
}

// Sizes are compared first, so memcmp reads only as many bytes as both items hold.
bool Equal(const DBT &item, const void *data, int length) {
  return item.size == static_cast<size_t>(length) && std::memcmp(item.data, data, item.size) == 0;
}

// Steps the cursor over key's records and deletes those holding data: the
// number deleted, or -1 (logged and recorded).
int DeleteMatching(const DB *db, const DBT &key, const void *data, int datalen) {
  // R_CURSOR puts the cursor on the first key not below key, and the loop stops at the first
  // record whose key differs. For a missing "001029" the cursor lands on "001030", which fails
  // Equal, and 0 records are deleted.
  int deleted = 0;
  DBT k = key, value{};
  int result = db->seq(db, &k, &value, R_CURSOR);
  // Each seq overwrites k with the record's own key, and that key is what Equal checks.
  for (; result == 0 && Equal(k, key.data, static_cast<int>(key.size)); result = db->seq(db, &k, &value, R_NEXT)) {
    if (!Equal(value, data, datalen)) continue;
    // The 1.85 interface reads the key even when the cursor names the record.
    if (db->del(db, &k, R_CURSOR) != 0) {
      result = -1;
      break;
    }
    ++deleted;
  }
  // A positive result only means the store ran out of records; the count stands.
  if (result < 0) {
    int error = errno;
    LogError("%s:%d errno=%d/%m, db->del failed.", kDeleteRecordModule, __LINE__, error);
    VRELErrSet(orva::bdb::CodeFor(error, ERR_DB_DEL_FAILED), kDeleteRecordModule, __LINE__);
    return -1;
  }
  return deleted;
}

}  // namespace

namespace orva::bdb {

// Errno values shared by all operations get their own codes; anything else gets the caller's
// operation code. So ENOSPC on a put gives ERR_NO_SPACE, while EFBIG gives ERR_DB_PUT_FAILED.
int CodeFor(int error, int operationCode) {
  switch (error) {
    case EINTR: return ERR_INTERRUPTED;
    case EIO: return ERR_IO;
    case ENOSPC: return ERR_NO_SPACE;
    default: return operationCode;
  }
}

// Copies an item into the caller's growable buffer and sets the caller's size to the item's
// length.
int CopyOut(const char *module, const DBT &item, void **buf, int *size) {
  // The length is handed back as an int, so an item larger than INT_MAX cannot be reported.
  if (item.size > INT_MAX) {
    VRELErrSet(ERR_BAD_DATA, module, __LINE__);
    return -1;
  }
  int length = static_cast<int>(item.size);
  // After an empty item the size variable reads 0, which the enlarging
  // helper takes for a buffer of unknown size: start that buffer afresh.
  if (*buf != nullptr && *size <= 0) {
    std::free(*buf);
    *buf = nullptr;
  }
  // At least one byte is requested, so an empty item still leaves the caller a valid buffer. A
  // 100-byte item arriving in a 16-byte buffer makes the buffer grow.
  if (ORVACheckAndRealloc(buf, size, length > 0 ? length : 1) != 0) {
    LogError("%s:%d ORVACheckAndRealloc failed. orvaerr=0x%04X", module, __LINE__, orva::err::LastCode());
    return -1;
  }
  // An empty item has nothing to copy, but the size is still set to 0.
  if (length > 0) std::memcpy(*buf, item.data, item.size);
  *size = length;
  return 0;
}

}  // namespace orva::bdb

extern "C" {

int ORVABDbGet(ORVABDb *db, const void *key, int keylen, void **buf, int *size) {
  return CEntry(kGetModule, -1, [&] {
    // Keys of length 0 or less are refused, which leaves Item's size_t cast unsigned.
    if (db == nullptr || key == nullptr || keylen <= 0 || buf == nullptr || size == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
      return -1;
    }
    DBT k = Item(key, keylen);
    DBT value{};
    // get returns 1 for an absent key. That case becomes ERR_NOT_FOUND, and the caller's buffer
    // and size are left as they were.
    int result = db->db->get(db->db, &k, &value, 0);
    if (result < 0) {
      int error = errno;
      LogError("%s:%d errno=%d/%m, db->get failed.", kGetModule, __LINE__, error);
      VRELErrSet(orva::bdb::CodeFor(error, ERR_DB_GET_FAILED), kGetModule, __LINE__);
      return -1;
    }
    if (result > 0) {
      VRELErrSet(ERR_NOT_FOUND, kGetModule, __LINE__);
      return -1;
    }
    // In a duplicates store, get returns the key's first record.
    return orva::bdb::CopyOut(kGetModule, value, buf, size);
  });
}

int ORVABDbSet(ORVABDb *db, const char *key, int keylen, const void *data, int datalen) {
  return CEntry(kSetModule, -1, [&] {
    // Empty values are refused, so Set never stores an item of size 0.
    if (db == nullptr || key == nullptr || keylen <= 0 || data == nullptr || datalen <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
      return -1;
    }
    // keylen is positive here, so reading key[0] on the next line stays inside the key.
    DBT k = Item(key, keylen);
    // Marker and list records stay single even where keys hold duplicates.
    if (key[0] == '#' && DeleteAll(kSetModule, db->db, k) < 0) return -1;
    DBT value = Item(data, datalen);
    // Flag 0 replaces the record in a store without duplicates and adds another record in a store
    // opened with duplicates.
    if (db->db->put(db->db, &k, &value, 0) != 0) {
      int error = errno;
      LogError("%s:%d errno=%d/%m, db->put failed.", kSetModule, __LINE__, error);
      VRELErrSet(orva::bdb::CodeFor(error, ERR_DB_PUT_FAILED), kSetModule, __LINE__);
      return -1;
    }
    return 0;
  });
}

int ORVABDbDelete(ORVABDb *db, const char *key, int keylen) {
  return CEntry(kDeleteModule, -1, [&] {
    if (db == nullptr || key == nullptr || keylen <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kDeleteModule, __LINE__);
      return -1;
    }
    // A missing key becomes ERR_NOT_FOUND. A failure keeps the code DeleteAll already recorded.
    int result = DeleteAll(kDeleteModule, db->db, Item(key, keylen));
    if (result > 0) {
      VRELErrSet(ERR_NOT_FOUND, kDeleteModule, __LINE__);
      return -1;
    }
    return result;
  });
}

int ORVABDbDeleteRecord(ORVABDb *db, const char *key, int keylen, const void *data, int datalen) {
  return CEntry(kDeleteRecordModule, -1, [&] {
    if (db == nullptr || key == nullptr || keylen <= 0 || data == nullptr || datalen <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kDeleteRecordModule, __LINE__);
      return -1;
    }
    // 0 deleted means no record of the key held exactly data. A negative count already carries its
    // recorded code.
    int deleted = DeleteMatching(db->db, Item(key, keylen), data, datalen);
    if (deleted == 0) VRELErrSet(ERR_NOT_FOUND, kDeleteRecordModule, __LINE__);
    return deleted > 0 ? 0 : -1;
  });
}

// Frees buffers handed out by the get, cursor and marker calls, which allocate with the C
// allocator; a null pointer is accepted as free does.
void ORVABDbFree(void *buf) { std::free(buf); }

}  // extern "C"
