// Reading and listing users under the shared passwd lock.
#include <algorithm>
#include <cstring>
#include <string>

#include "file/named_lock.h"
#include "orva/err.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_table.h"
#include "user/user_ops_frame.h"

namespace {

constexpr const char *kGetModule = "user_get";
constexpr const char *kSmbModule = "user_get_smb_passwd";
constexpr const char *kUidModule = "user_get_by_uid";
constexpr const char *kEnumModule = "user_enum";
// An smbpasswd line counts only when it splits into exactly this many colon fields; any other
// count fails with ERR_BAD_DATA.
constexpr int kSmbFields = 7;
// At most this many hash characters are copied, followed by a NUL, so each output buffer needs one
// byte more than this.
constexpr int kHashChars = 32;
constexpr int kGuestUid = USER_UID_PROTECTED + 1;

using namespace orva::account;
using orva::sys::LogError;

// Looks up by the uppercased name, so "ADMIN" and "admin" find the same user; a name that cannot
// be uppercased fails before any lock is taken.
int Get(const char *name, ORVAUSER **user) {
  std::string key;
  if (UpperKey(name, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s", kGetModule, __LINE__, name);
    return -1;
  }
  // Shared, non-blocking lock on the passwd set lets reads run side by side; when the lock is not
  // held, WithUsers returns -1 without opening the store.
  return WithUsers(kGetModule, FILE_LOCK_PW | LOCK_SH | LOCK_NB,
                   [&](ORVAUSERDB *db) { return ORVAUserDBGet(db, key.c_str(), user); });
}

void CopyHash(std::string_view field, char *out) {
  size_t length = std::min(field.size(), static_cast<size_t>(kHashChars));
  std::memcpy(out, field.data(), length);
  out[length] = '\0';
}

int GetSmbPasswd(const char *name, char *lm, char *nt) {
  std::string key;
  if (UpperKey(name, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed, str=%s", kSmbModule, __LINE__, name);
    return -1;
  }
  return WithUsers(kSmbModule, FILE_LOCK_PW | LOCK_SH | LOCK_NB, [&](ORVAUSERDB *db) {
    std::string line;
    if (Read(db->pPWDSMB, key, &line) != 0 || Fields(line, ':').size() != kSmbFields) {
      VRELErrSet(ERR_BAD_DATA, kSmbModule, __LINE__);
      return -1;
    }
    // The fields are views into line, so both hashes are copied out before line is cleared; fields
    // 2 and 3 hold the LM and NT hashes.
    auto fields = Fields(line, ':');
    CopyHash(fields[2], lm);
    CopyHash(fields[3], nt);
    explicit_bzero(line.data(), line.size());
    return 0;
  });
}

int GetByUid(int uid, ORVAUSER **user) {
  return WithUsers(kUidModule, FILE_LOCK_PW | LOCK_SH | LOCK_NB, [&](ORVAUSERDB *db) {
    std::string nameKey;
    // The uid index maps a fixed-length uid key to the user's name key. A uid that cannot be made
    // into a key, such as -5000000 in the tests, reports not found, the same as an absent uid.
    if (!IdFitsKey(uid) || Read(db->pPWDUID, IdKey(uid).c_str(), kIdKeyLength, &nameKey) != 0) {
      VRELErrSet(ERR_USER_NOT_FOUND, kUidModule, __LINE__);
      return -1;
    }
    return ORVAUserDBGet(db, nameKey.c_str(), user);
  });
}

// Whether a listing shows the user of uid: ordinary users and domain users,
// the guest only while it is supported.
bool Listed(const std::string &name, int uid) {
  if (HasBackslash(name) || uid == -1) return true;
  if (uid < USER_UID_MIN) return false;
  return uid != kGuestUid || UserGuestSupported() == 1;
}

// Counts only the names it pushes. Lines with fewer than three fields, and users that Listed
// rejects, are skipped; a uid field with no digits reads as 0.
int Walk(ORVAUSERDB *db, VRELSzList **list, int flags) {
  int count = 0;
  orva::account::Walk walk(db->pPWDName, BDB_CURSOR_FIRST);
  std::string key, value;
  while (walk.Next(&key, &value)) {
    int type = HasBackslash(key) ? USER_ENUM_DOMAIN : USER_ENUM_LOCAL;
    if ((flags & type) == 0) continue;
    auto fields = Fields(value, ':');
    if (fields.size() < 3) continue;
    std::string name(fields[0]);
    if (!Listed(name, LeadingNumber(fields[2]).value_or(0))) continue;
    if (VRELSzListPush(list, name.c_str()) < 0) return -1;
    ++count;
  }
  // If the walk stops before the last record, the whole listing fails, even though some names were
  // already pushed.
  if (!orva::account::Walk::Ended()) {
    VRELErrSet(ERR_USER_ENUM_FAILED, kEnumModule, __LINE__);
    return -1;
  }
  return count;
}

int Enum(VRELSzList **list, int flags) {
  int count = 0;
  if ((flags & USER_ENUM_DOMAIN_USED) != 0) {
    count = ORVAUserPushDUserUsed(list);
    if (count < 0) return -1;
  }
  // With neither LOCAL nor DOMAIN set, the count of domain users in use is the result and the
  // passwd lock is never taken.
  if ((flags & (USER_ENUM_LOCAL | USER_ENUM_DOMAIN)) == 0) return count;
  int walked = WithUsers(kEnumModule, FILE_LOCK_PW | LOCK_SH | LOCK_NB,
                         [&](ORVAUSERDB *db) { return Walk(db, list, flags); });
  // 2 domain users in use plus 3 listed local users gives 5.
  return walked < 0 ? -1 : count + walked;
}

}  // namespace

extern "C" {

int ORVAUserGet(const char *name, ORVAUSER **user) {
  return Entry(kGetModule, name == nullptr || user == nullptr, -1, [&] { return Get(name, user); });
}

int ORVAUserGetSmbPasswd(const char *name, char *lm, int cbLM, char *nt, int cbNT) {
  bool bad = name == nullptr || lm == nullptr || nt == nullptr || cbLM != USER_SMB_HASH_SIZE ||
             cbNT != USER_SMB_HASH_SIZE;
  return Entry(kSmbModule, bad, -1, [&] { return GetSmbPasswd(name, lm, nt); });
}

int ORVAUserGetByUid(int uid, ORVAUSER **user) {
  return Entry(kUidModule, user == nullptr, -1, [&] { return GetByUid(uid, user); });
}

// The list must already be allocated, and flags must carry at least one of the three enum bits.
int ORVAUserEnum(VRELSzList **list, int flags) {
  bool bad = list == nullptr || *list == nullptr ||
             (flags & (USER_ENUM_LOCAL | USER_ENUM_DOMAIN | USER_ENUM_DOMAIN_USED)) == 0;
  return Entry(kEnumModule, bad, -1, [&] { return Enum(list, flags); });
}

}  // extern "C"
