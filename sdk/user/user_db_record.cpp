// Reading, writing, deleting and finding users in the user store.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orva/err.h"
#include "orva/password.h"
#include "orva/str.h"
#include "orva/user.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "user/account_table.h"
#include "user/password_forms.h"
#include "user/user_lines.h"

namespace {

// Module names passed with each error code and log line, so a failure can be traced to the
// operation that raised it.
constexpr const char *kGetModule = "user_db_get";
constexpr const char *kSetModule = "user_db_set";
constexpr const char *kDeleteModule = "user_db_delete";
constexpr const char *kExistsModule = "user_db_check_exists";
constexpr const char *kFreeUidModule = "user_get_free_uid";

// An SMB line "name:uid:lm:nt:flags:LCT-xxxxxxxx:" ends in a colon, so splitting it on ':' gives
// six filled fields and one empty one, seven in all. ReadOld refuses an old line with any other
// count before MakeLines indexes its fields 2 and 3.
constexpr int kSmbFields = 7;
// Highest uid RecordIsValid accepts, so 1000000 is refused.
constexpr int kLargestId = 999999;

using namespace orva::account;
using orva::sys::LogError;

// Deleter that lets a unique_ptr release records from ORVAUserDBGet through ORVAUserFree.
struct UserFree {
  void operator()(ORVAUSER *user) const { ORVAUserFree(user); }
};
using User = std::unique_ptr<ORVAUSER, UserFree>;

// Users of ids up to this one are never deleted.
unsigned ProtectedUpTo() { return USER_UID_PROTECTED + (UserGuestSupported() == 1 ? 1u : 0u); }

// The cast turns a negative uid, such as the -1 of a domain record, into a very large unsigned
// value, so it is not counted as protected.
bool IsProtected(int uid) { return static_cast<unsigned>(uid) <= ProtectedUpTo(); }

// Measures the text with a first snprintf into no buffer, formats into a string one byte longer
// for the terminator, then drops that byte. "%02X" with 10 measures 2, fills "0A" plus NUL and
// returns "0A".
std::string Format(const char *format, auto... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();
  return text;
}

// Reads the passwd line first; a key holding a backslash stops there, giving a record without
// hash, expiry or mail. A local key also needs a shadow line, whose hash and expiry fill the
// record, and takes a mail address if one is stored. The key length counts its terminating NUL. A
// miss in the name table is reported as ERR_USER_NOT_FOUND, and other read errors keep their own
// code.
int Get(ORVAUSERDB *db, const char *key, ORVAUSER **user) {
  std::string value;
  if (Read(db->pPWDName, key, static_cast<int>(std::strlen(key)) + 1, &value) != 0) {
    if (VRELErrGet() == ERR_NOT_FOUND) VRELErrSet(ERR_USER_NOT_FOUND, kGetModule, __LINE__);
    return -1;
  }
  PasswdLine pw;
  if (!ParsePasswd(value, &pw)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kGetModule, __LINE__);
    return -1;
  }
  // Owned copies of the parsed fields, used as the C strings handed to ORVAUserAlloc.
  std::string name(pw.name), desc(pw.desc), home(pw.home), shell(pw.shell);
  if (HasBackslash(key)) {
    return ORVAUserAlloc(user, name.c_str(), nullptr, pw.uid, pw.gid, desc.c_str(), home.c_str(), shell.c_str(), -1,
                         nullptr);
  }
  std::string shadowValue;
  if (Read(db->pPWDShadow, key, static_cast<int>(std::strlen(key)) + 1, &shadowValue) != 0) return -1;
  ShadowLine shadow;
  if (!ParseShadow(shadowValue, &shadow)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kGetModule, __LINE__);
    return -1;
  }
  // A mail value looks like Bob="b@c"; the text after `="` minus the last character is taken. For
  // that 9-character value open is 3, so the substring starts at 5 with length 3, giving "b@c". A
  // missing mail line leaves the record without an address.
  std::optional<std::string> mail;
  std::string mailValue;
  if (Read(db->pPWDMail, key, static_cast<int>(std::strlen(key)) + 1, &mailValue) == 0) {
    size_t open = mailValue.find("=\"");
    if (open != std::string::npos && mailValue.size() > open + 2) mail = mailValue.substr(open + 2, mailValue.size() - open - 3);
  }
  // Undoes the colon escaping MakeLines applies; the buffer is the stored length plus a
  // terminator, and the returned length trims the unused rest.
  std::string plain(desc.size() + 1, '\0');
  int length = VRELStrDecodeColon(desc.c_str(), plain.data(), static_cast<int>(plain.size()));
  if (length < 0) return -1;
  plain.resize(static_cast<size_t>(length));
  std::string hash(shadow.hash);
  return ORVAUserAlloc(user, name.c_str(), hash.c_str(), pw.uid, pw.gid, plain.c_str(), home.c_str(), shell.c_str(),
                       shadow.numbers[kShadowExpiry], mail ? mail->c_str() : nullptr);
}

// Looks the user up, refuses protected ids, takes this name out of its uid entry, then removes it
// from the name, SMB, mail and shadow tables, stopping at the first failure. A missing user is
// reported as ERR_USER_NOT_FOUND.
int Delete(ORVAUSERDB *db, const char *key) {
  if (HasBackslash(key)) return -1;  // domain accounts are the domain's
  std::string nameKey(key);
  std::string value;
  if (Read(db->pPWDName, nameKey, &value) != 0) {
    if (VRELErrGet() == ERR_NOT_FOUND) VRELErrSet(ERR_USER_NOT_FOUND, kDeleteModule, __LINE__);
    return -1;
  }
  PasswdLine pw;
  if (!ParsePasswd(value, &pw)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kDeleteModule, __LINE__);
    return -1;
  }
  // Root with uid 0 and admin with 1024 are refused here, and guest with 1025 too when guest
  // support is on.
  if (IsProtected(pw.uid)) {
    VRELErrSet(ERR_USER_PROTECTED, kDeleteModule, __LINE__);
    return -1;
  }
  // Only this name leaves its uid: other users of the uid stay.
  if (RemoveId(db->pPWDUID, pw.uid, nameKey) != 0) return -1;
  for (ORVABDb *table : {db->pPWDName, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
    if (Remove(table, nameKey) != 0) return -1;
  }
  return 0;
}

// The hash of a password as 32 upper-case hex digits.
std::optional<std::string> HashHex(int (*hash)(const char *, unsigned char *, int), const char *password) {
  // The 16 raw bytes become 32 hex digits, two per byte, and are wiped once formatted; a failing
  // hash function gives no value.
  unsigned char bytes[16];
  if (hash(password, bytes, sizeof bytes) != 0) return std::nullopt;
  std::string hex;
  for (unsigned char byte : bytes) hex += Format("%02X", byte);
  explicit_bzero(bytes, sizeof bytes);
  return hex;
}

// Text that would add lines or fields to a flat file.
bool Breaks(const char *text, const char *forbidden) { return text != nullptr && std::strpbrk(text, forbidden) != nullptr; }

// Checks the name, a uid from 0 to 999999, a gid not below zero, and that no field ending up in a
// stored line holds a line break. Home and shell also may not hold a colon; the description may,
// since it is stored escaped. Each refusal logs its reason, and Set then reports
// ERR_USER_RECORD_INVALID.
bool RecordIsValid(const ORVAUSER *user) {
  if (UserNameIsValid(user->szName) != 1) {
    LogError("%s:%d user name [%s] is not valid", kSetModule, __LINE__, user->szName != nullptr ? user->szName : "");
    return false;
  }
  if (user->uid < 0 || user->uid > kLargestId || user->gid < 0) {
    LogError("%s:%d uid %d or gid %d of [%s] is out of range", kSetModule, __LINE__, user->uid, user->gid,
             user->szName);
    return false;
  }
  if (Breaks(user->szDesc, "\n\r") || Breaks(user->szMail, "\n\r") || Breaks(user->szHomeDir, ":\n\r") ||
      Breaks(user->szShell, ":\n\r")) {
    LogError("%s:%d a field of [%s] holds a line break or a colon", kSetModule, __LINE__, user->szName);
    return false;
  }
  return true;
}

// Everything of the user a write stores, made before anything is written.
struct Lines {
  // The passwd text for the name table, the shadow and SMB lines, and the name="address" mail
  // line, which stays empty without an address so that Store skips it and RemoveOld drops an old
  // one.
  std::string passwd, shadow, smb, mail;
  // Set for a protected user changed in place: Store then adds no uid entry and RemoveOld removes
  // nothing.
  bool keepUid = false;
};

// The old user a write replaces.
struct Old {
  // The old key as given, compared with the new upper-case key to tell an in-place change from a
  // rename.
  std::string key;
  // The old record as read: its hash decides whether the password changed and gives the salt for a
  // new one.
  User record;
  std::optional<std::string> smb;  // its SMB line, when it has one of 7 fields
};

// Takes exactly oldKeyLen bytes of the key, and any failure to read the old user is reported as
// ERR_USER_NOT_FOUND. Domain users are refused. An SMB line is kept only with seven fields; no SMB
// line at all leaves old->smb empty, while any other read error fails the write.
int ReadOld(ORVAUSERDB *db, const char *oldKey, int oldKeyLen, Old *old) {
  old->key.assign(oldKey, static_cast<size_t>(oldKeyLen));
  ORVAUSER *record = nullptr;
  if (ORVAUserDBGet(db, old->key.c_str(), &record) != 0) {
    VRELErrSet(ERR_USER_NOT_FOUND, kSetModule, __LINE__);
    return -1;
  }
  old->record.reset(record);
  if (old->record->type == ORVA_USER_DOMAIN) {
    LogError("%s:%d domain user [%s] cannot be replaced", kSetModule, __LINE__, old->record->szName);
    VRELErrSet(ERR_USER_RECORD_INVALID, kSetModule, __LINE__);
    return -1;
  }
  std::string smb;
  if (Read(db->pPWDSMB, old->key, &smb) == 0) {
    if (Fields(smb, ':').size() != kSmbFields) {
      VRELErrSet(ERR_BAD_DATA, kSetModule, __LINE__);
      return -1;
    }
    old->smb = smb;
  } else if (VRELErrGet() != ERR_NOT_FOUND) {
    return -1;
  }
  return 0;
}

// Builds every line the write stores, so a failing escape, pack or hash stops Set before any table
// is touched.
int MakeLines(const ORVAUSER &user, const Old *old, Lines *lines) {
  // The description is stored colon-escaped, so a ":" in it stays one field.
  const char *desc = user.szDesc != nullptr ? user.szDesc : "";
  // Escaping at most doubles each character, ":" becoming ";," and ";" becoming ";;" (the tests
  // store "a:b;c" as "a;,b;;c"), so twice the length plus a terminator is enough.
  std::string escaped(2 * std::strlen(desc) + 1, '\0');
  int escapedLength = VRELStrEncodeColon(desc, escaped.data(), static_cast<int>(escaped.size()));
  if (escapedLength < 0) return -1;
  escaped.resize(static_cast<size_t>(escapedLength));
  // A copy with only the description swapped, so packing leaves the caller's record unchanged.
  ORVAUSER packed = user;
  packed.szDesc = escaped.data();
  char *buf = nullptr;
  int size = 0;
  int packedLength = ORVAUserDBPack(&packed, &buf, &size);
  // The packed length counts a terminating byte that the stored line leaves out; buf is freed
  // whether packing worked or not.
  if (packedLength > 0) lines->passwd.assign(buf, static_cast<size_t>(packedLength - 1));
  std::free(buf);
  if (packedLength < 0) return -1;

  // No password opens an account: a NULL one locks it, the empty one is
  // stored as none, never as the hash of "". The stored hash given back
  // keeps it.
  std::string hash;
  // Tells whether the SMB hashes must be made again; when false, the old ones are kept.
  bool changed = true;
  bool noPassword = user.szPasswd == nullptr || user.szPasswd[0] == '\0';
  const char *oldHash = old != nullptr ? old->record->szPasswd : nullptr;
  if (noPassword) {
    hash = user.szPasswd == nullptr ? kLockedHash : kNoPasswordHash;
    // A NULL password on a user whose stored hash is already the locked one leaves changed false.
    changed = oldHash == nullptr || hash != oldHash;
  } else if (oldHash != nullptr && std::strcmp(user.szPasswd, oldHash) == 0) {
    hash = oldHash;
    changed = false;
  } else {
    // An old hash in MD5 form is handed over as the salt, so a new password keeps the old salt, as
    // the tests check with "$1$bobsalt1$"; without one an empty salt is passed.
    const char *salt = oldHash != nullptr && ORVAUserIsPasswdMD5Encrypt(oldHash) == 1 ? oldHash : "";
    const char *made = SzSDKIWrapMD5Encrypt(user.szPasswd, salt);
    if (made == nullptr) {
      LogError("%s:%d SzSDKIWrapMD5Encrypt failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
      return -1;
    }
    hash = made;
  }
  // Days since the epoch, for the last-change field of the shadow line.
  long day = static_cast<long>(std::time(nullptr) / 86400);
  // Name, hash, last change, 0, 99999, 7, an empty field, the expiry only when above zero, and a
  // trailing empty field; an expiry of 0 or -1 leaves its field empty.
  lines->shadow = user.expire > 0 ? Format("%s:%s:%ld:0:99999:7::%d:", user.szName, hash.c_str(), day, user.expire)
                                  : Format("%s:%s:%ld:0:99999:7:::", user.szName, hash.c_str(), day);

  // Kept when no hash applies: a user without a password, or an unchanged password with no old SMB
  // line.
  std::string lm = kNoSmbHash, nt = kNoSmbHash;
  if (!changed && old != nullptr && old->smb) {
    auto fields = Fields(*old->smb, ':');
    // Fields 2 and 3 of the old line are its LM and NT hex, cut to 32 characters.
    lm = std::string(fields[2].substr(0, 32));
    nt = std::string(fields[3].substr(0, 32));
  } else if (changed && !noPassword) {
    auto lmHex = HashHex(VRELSmbLMHash, user.szPasswd);
    auto ntHex = HashHex(VRELSmbNTHash, user.szPasswd);
    if (!lmHex || !ntHex) {
      LogError("%s:%d SMB hash of [%s] failed. orvaerr=0x%04X", kSetModule, __LINE__, user.szName, LastCode());
      return -1;
    }
    lm = *lmHex;
    nt = *ntHex;
  }
  auto now = static_cast<unsigned>(std::time(nullptr));
  // Both hashes absent marks the line disabled, which the tests see as "[DU ...]" in place of "[U
  // ...]".
  const char *flags = lm == kNoSmbHash && nt == kNoSmbHash ? kSmbFlagsDisabled : kSmbFlags;
  // The LCT field is the current time in 8 hex digits, so each write stamps it anew, even when the
  // hashes are kept.
  lines->smb = Format("%s:%d:%s:%s:%s:LCT-%08X:", user.szName, user.uid, lm.c_str(), nt.c_str(), flags, now);
  // A NULL or empty address gives no mail line.
  if (user.szMail != nullptr && user.szMail[0] != '\0') lines->mail = Format("%s=\"%s\"", user.szName, user.szMail);
  return 0;
}

// Removes what a failed write stored under a key that was free before it.
void Undo(ORVAUSERDB *db, const std::string &key, int uid) {
  (void)RemoveId(db->pPWDUID, uid, key);
  // Results are ignored so every table is tried; Store saves the error code before calling this.
  for (ORVABDb *table : {db->pPWDName, db->pPWDMail, db->pPWDShadow, db->pPWDSMB}) (void)Remove(table, key);
}

// Writes name, uid, mail, shadow and SMB in that order, stops at the first failure and keeps its
// line as the error location. Only a write under a new key is undone: under the old key the tables
// held the old user, which Undo would erase, so an in-place failure leaves whatever was already
// written.
int Store(ORVAUSERDB *db, const std::string &key, const ORVAUSER &user, const Old *old, const Lines &lines) {
  bool sameKey = old != nullptr && old->key == key;
  int fail = 0;
  if (Write(db->pPWDName, key, lines.passwd) != 0) {
    LogError("%s:%d ORVABDbSet pPWDName %s failed. orvaerr=0x%04X", kSetModule, __LINE__, user.szName, LastCode());
    fail = __LINE__;
  }
  // An in-place write keeping the same uid already has its uid entry, so none is added.
  bool uidStays = sameKey && old->record->uid == user.uid;
  if (fail == 0 && !lines.keepUid && !uidStays && WriteId(db->pPWDUID, user.uid, key) != 0) {
    LogError("%s:%d ORVABDbSet pPWDUID failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    fail = __LINE__;
  }
  if (fail == 0 && !lines.mail.empty() && Write(db->pPWDMail, key, lines.mail) != 0) {
    LogError("%s:%d ORVABDbSet pPWDMail failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    fail = __LINE__;
  }
  if (fail == 0 && Write(db->pPWDShadow, key, lines.shadow) != 0) {
    LogError("%s:%d ORVABDbSet pPWDShadow failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    fail = __LINE__;
  }
  if (fail == 0 && Write(db->pPWDSMB, key, lines.smb) != 0) {
    LogError("%s:%d ORVABDbSet pPWDSMB failed. orvaerr=0x%04X", kSetModule, __LINE__, LastCode());
    fail = __LINE__;
  }
  if (fail != 0) {
    if (!sameKey) {
      // Saves the store's error before Undo's removals can overwrite it, then sets it again with
      // this module and the failing line.
      int code = VRELErrGet();
      Undo(db, key, user.uid);
      VRELErrSet(code, kSetModule, fail);
    }
    return -1;
  }
  return 0;
}

// What is left of the old user once the new one is stored.
int RemoveOld(ORVAUSERDB *db, const std::string &key, const ORVAUSER &user, const Old &old, const Lines &lines) {
  // On a rename every record of the old key goes, its uid entry first, stopping at the first
  // failure. In place, only the uid entry of a changed uid and a mail record the new user no
  // longer has are removed. A failure here is logged and returned while the new user stays stored.
  int result = 0;
  int oldUid = old.record->uid;
  if (old.key != key) {
    result = RemoveId(db->pPWDUID, oldUid, old.key);
    for (ORVABDb *table : {db->pPWDName, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
      if (result == 0) result = Remove(table, old.key);
    }
  } else if (!lines.keepUid) {
    if (oldUid != user.uid) result = RemoveId(db->pPWDUID, oldUid, key);
    if (result == 0 && lines.mail.empty()) result = Remove(db->pPWDMail, key);
  }
  if (result != 0) {
    LogError("%s:%d removing the old records of [%s] failed. orvaerr=0x%04X", kSetModule, __LINE__, old.key.c_str(),
             LastCode());
  }
  return result;
}

// Validates, derives the upper-case key, then either reads the old user and checks its protection
// or makes sure the key is free; defaults, lines, the write and the removal of the old records
// follow in that order.
int Set(ORVAUSERDB *db, const char *oldKey, int oldKeyLen, ORVAUSER *user) {
  if (!RecordIsValid(user)) {
    VRELErrSet(ERR_USER_RECORD_INVALID, kSetModule, __LINE__);
    return -1;
  }
  std::string key;
  // "Bob" and "BOB" share the key BOB, so adding the second one is refused as existing.
  if (UpperKey(user->szName, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed [%s]", kSetModule, __LINE__, user->szName);
    return -1;
  }
  Lines lines;
  std::optional<Old> old;
  if (oldKey != nullptr) {
    old.emplace();
    if (ReadOld(db, oldKey, oldKeyLen, &*old) != 0) return -1;
    if (IsProtected(old->record->uid)) {
      // A protected user is changed in place only, its uid entry untouched.
      if (old->key != key) {
        VRELErrSet(ERR_USER_PROTECTED, kSetModule, __LINE__);
        return -1;
      }
      lines.keepUid = true;
    }
  } else if (ORVAUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1) {
    VRELErrSet(ERR_USER_EXISTS, kSetModule, __LINE__);
    return -1;
  } else if (VRELErrGet() != ERR_USER_NOT_FOUND) {
    return -1;
  }
  // The defaults go into the caller's record, which keeps them after the call.
  if (user->szHomeDir == nullptr) user->szHomeDir = const_cast<char *>("/nonexist");
  if (user->szShell == nullptr) user->szShell = const_cast<char *>("/bin/csh");
  if (MakeLines(*user, old ? &*old : nullptr, &lines) != 0) return -1;
  if (Store(db, key, *user, old ? &*old : nullptr, lines) != 0) return -1;
  return old ? RemoveOld(db, key, *user, *old, lines) : 0;
}

}  // namespace

extern "C" {

// Each public call hands Entry its module name, a condition flagging bad arguments, a value for
// that case and a lambda doing the work.
int ORVAUserDBGet(ORVAUSERDB *db, const char *key, ORVAUSER **user) {
  return Entry(kGetModule, db == nullptr || key == nullptr || user == nullptr, -1, [&] { return Get(db, key, user); });
}

// A null oldKey adds a user; otherwise a key of positive length names the user to replace.
int ORVAUserDBSet(ORVAUSERDB *db, const char *oldKey, int oldKeyLen, ORVAUSER *user) {
  return Entry(kSetModule, db == nullptr || user == nullptr || (oldKey != nullptr && oldKeyLen <= 0), -1,
               [&] { return Set(db, oldKey, oldKeyLen, user); });
}

int ORVAUserDBDelete(ORVAUSERDB *db, const char *key) {
  return Entry(kDeleteModule, db == nullptr || key == nullptr, -1, [&] { return Delete(db, key); });
}

// A keylen of 0 passes the check, while a name buffer needs a positive size; ERR_USER_NOT_FOUND is
// what Set expects after a miss.
int ORVAUserDBCheckExists(ORVAUSERDB *db, const char *key, int keylen, char *name, int size) {
  return Entry(kExistsModule, db == nullptr || key == nullptr || keylen < 0 || (name != nullptr && size <= 0), 0,
               [&] { return NameExists(db->pPWDName, key, keylen, name, size, ERR_USER_NOT_FOUND, kExistsModule); });
}

int ORVAUserGetFreeUid(ORVAUSERDB *db) {
  // Above the protected ids: one of those could never be deleted again.
  return Entry(kFreeUidModule, db == nullptr, -1, [&] {
    // Searches from one above the protected ids up to USER_UID_MAX, reporting ERR_NO_FREE_UID when
    // every id is taken.
    return FreeId(db->pPWDUID, static_cast<int>(ProtectedUpTo()) + 1, USER_UID_MAX, ERR_NO_FREE_UID, kFreeUidModule);
  });
}

}  // extern "C"
