// The marker records: when a store was last built from its source files,
// whether its owner must reopen it, and when its domain part was refreshed.
// Each holds a 4-byte integer, big-endian like every stored word of the
// appliance, whatever the host.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/big_endian.h"
#include "orva/bdb.h"
#include "orva/err.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kSyncSetModule = "bdb_conf_sync_time_set";
constexpr const char *kSyncGetModule = "bdb_conf_sync_time_get";
constexpr const char *kRebuildModule = "bdb_is_need_to_rebuild";
constexpr const char *kDeprecatedSetModule = "bdb_deprecated_set";
constexpr const char *kDeprecatedGetModule = "bdb_deprecated_get";
constexpr const char *kExpireSetModule = "bdb_domain_expire_time_set";
constexpr const char *kExpireGetModule = "bdb_domain_expire_time_get";
constexpr const char *kDomainRebuildModule = "bdb_domain_is_need_to_rebuild";

struct Marker {
  const char *key;
  int length;
};
constexpr Marker kSyncTime{BDB_KEY_SYNC_TIME, 15};
constexpr Marker kDeprecated{BDB_KEY_DEPRECATED, 17};
constexpr Marker kExpireTime{BDB_KEY_EXPIRE_TIME, 17};

bool Refuse(const void *db, const char *module, int line) {
  if (db != nullptr) return false;
  VRELErrSet(ERR_BAD_PARAMETERS, module, line);
  return true;
}

int Store(ORVABDb *db, Marker marker, int value) {
  unsigned char bytes[4];
  orva::be::Put32(bytes, static_cast<uint32_t>(value));
  return ORVABDbSet(db, marker.key, marker.length, bytes, sizeof bytes);
}

// Reads a marker's integer: 0, or -1 (ERR_NOT_FOUND when absent, ERR_BAD_DATA
// when the record is not 4 bytes).
int Load(ORVABDb *db, Marker marker, const char *module, int *value) {
  void *buf = nullptr;
  int size = 0;
  if (ORVABDbGet(db, marker.key, marker.length, &buf, &size) != 0) {
    ORVABDbFree(buf);
    return -1;
  }
  bool whole = size == 4;
  if (whole) *value = static_cast<int>(orva::be::Get32(static_cast<const unsigned char *>(buf)));
  ORVABDbFree(buf);
  if (!whole) {
    VRELErrSet(ERR_BAD_DATA, module, __LINE__);
    return -1;
  }
  return 0;
}

// Hands a marker's integer to the caller in a buffer of its own.
int LoadInto(ORVABDb *db, Marker marker, const char *module, void **buf) {
  if (db == nullptr || buf == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, module, __LINE__);
    return -1;
  }
  int value = 0;
  if (Load(db, marker, module, &value) != 0) return -1;
  if (*buf == nullptr) {
    *buf = std::malloc(sizeof value);
    if (*buf == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, module, __LINE__);
      return -1;
    }
  }
  std::memcpy(*buf, &value, sizeof value);
  return 0;
}

}  // namespace

extern "C" {

int ORVABDbConfSyncTimeSet(ORVABDb *db, int time) {
  return orva::sys::CEntry(kSyncSetModule, -1, [&] { return Refuse(db, kSyncSetModule, __LINE__) ? -1 : Store(db, kSyncTime, time); });
}

int ORVABDbConfSyncTimeGet(ORVABDb *db, void **buf) {
  return orva::sys::CEntry(kSyncGetModule, -1, [&] { return LoadInto(db, kSyncTime, kSyncGetModule, buf); });
}

int ORVABDbIsNeedToRebuild(ORVABDb *db, int time) {
  return orva::sys::CEntry(kRebuildModule, -1, [&] {
    if (Refuse(db, kRebuildModule, __LINE__)) return -1;
    int stored = 0;
    if (Load(db, kSyncTime, kRebuildModule, &stored) != 0) return -1;
    return stored != time ? 1 : 0;
  });
}

int ORVABDbDeprecatedSet(ORVABDb *db, int value) {
  return orva::sys::CEntry(kDeprecatedSetModule, -1, [&] { return Refuse(db, kDeprecatedSetModule, __LINE__) ? -1 : Store(db, kDeprecated, value); });
}

int ORVABDbDeprecatedGet(ORVABDb *db) {
  return orva::sys::CEntry(kDeprecatedGetModule, -1, [&] {
    if (Refuse(db, kDeprecatedGetModule, __LINE__)) return -1;
    int value = 0;
    return Load(db, kDeprecated, kDeprecatedGetModule, &value) == 0 ? value : -1;
  });
}

int ORVABDbDomainExpireTimeSet(ORVABDb *db) {
  return orva::sys::CEntry(kExpireSetModule, -1, [&] {
    if (Refuse(db, kExpireSetModule, __LINE__)) return -1;
    // The appliance keeps times as 32-bit words.
    return Store(db, kExpireTime, static_cast<int>(static_cast<uint32_t>(std::time(nullptr))));
  });
}

int ORVABDbDomainExpireTimeGet(ORVABDb *db, void **buf) {
  return orva::sys::CEntry(kExpireGetModule, -1, [&] { return LoadInto(db, kExpireTime, kExpireGetModule, buf); });
}

int ORVABDbDomainIsNeedToRebuild(ORVABDb *db) {
  return orva::sys::CEntry(kDomainRebuildModule, -1, [&] {
    if (Refuse(db, kDomainRebuildModule, __LINE__)) return -1;
    auto now = static_cast<uint32_t>(std::time(nullptr));
    int stored = 0;
    if (Load(db, kExpireTime, kDomainRebuildModule, &stored) != 0) return VRELErrGet() == ERR_NOT_FOUND ? 1 : 0;
    // Unsigned, so a stored time in the future counts as stale too.
    return now - static_cast<uint32_t>(stored) > BDB_DOMAIN_EXPIRE_SECONDS ? 1 : 0;
  });
}

}  // extern "C"
