// Storing password hashes as given, nothing hashed again.
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_table.h"
#include "user/password_forms.h"
#include "user/user_ops_frame.h"
#include "user/user_side_effects.h"

namespace {

constexpr const char *kModule = "user_set_passwd";
constexpr int kShadowFields = 9;
constexpr int kSmbFields = 7;

using namespace orva::account;
using orva::sys::LogError;
using orva::sys::LogNotice;

// Text that would add fields or lines to the shadow or SMB password file.
bool Breaks(const char *text) { return std::strpbrk(text, ":\n\r") != nullptr; }

// The two new lines of one user, made before either is written: 1 written,
// 0 the user is left out (logged), -1 the call ends. *changed tells whether
// the shadow hash is another than before.
int SetOne(ORVAUSERDB *db, const char *name, const char *hash, const char *lm, const char *nt, bool *changed) {
  std::string key;
  if (UpperKey(name, &key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed [%s]", kModule, __LINE__, name);
    return -1;
  }
  if (Breaks(hash) || Breaks(lm) || Breaks(nt)) {
    LogError("%s:%d a hash of [%s] holds a colon or a line break", kModule, __LINE__, name);
    VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
    return 0;
  }
  std::string shadow, smb;
  if (Read(db->pPWDShadow, key, &shadow) != 0) {
    LogNotice("%s:%d ORVABDbGet pPWDShadow [%s] failed. orvaerr=0x%04X", kModule, __LINE__, name, LastCode());
    return 0;
  }
  if (Read(db->pPWDSMB, key, &smb) != 0) {
    LogNotice("%s:%d ORVABDbGet pPWDSMB [%s] failed. orvaerr=0x%04X", kModule, __LINE__, name, LastCode());
    return 0;
  }
  auto s = Fields(shadow, ':');
  auto m = Fields(smb, ':');
  if (s.size() != kShadowFields || m.size() != kSmbFields) {
    LogError("%s:%d the shadow or SMB line of [%s] is not whole", kModule, __LINE__, name);
    VRELErrSet(ERR_BAD_DATA, kModule, __LINE__);
    return 0;
  }
  // Hashes of the empty password are not stored: the account then has
  // none, and an SMB hash of "" none of its own.
  bool emptyPassword = OpensWithEmptyPassword(hash);
  std::string storedLm = emptyPassword || AdmitsEmptyPassword(lm) ? kNoSmbHash : lm;
  std::string storedNt = emptyPassword || AdmitsEmptyPassword(nt) ? kNoSmbHash : nt;
  if (emptyPassword || storedLm != lm || storedNt != nt) {
    LogNotice("%s:%d a hash of the empty password for [%s] is stored as none", kModule, __LINE__, name);
  }
  // A "D" the account had for want of any hash goes with it; one set by
  // hand on an account with hashes stays.
  bool noSmbPassword = storedLm == kNoSmbHash && storedNt == kNoSmbHash;
  bool hadNone = m[2] == kNoSmbHash && m[3] == kNoSmbHash;
  std::string flags = noSmbPassword || hadNone ? SmbFlagsWith(m[4], noSmbPassword) : std::string(m[4]);
  std::string storedHash = emptyPassword ? kNoPasswordHash : hash;
  *changed = storedHash != s[1];
  std::string newShadow =
      std::string(s[0]) + ":" + storedHash + ":" + std::string(s[2]) + ":0:99999:7::" + std::string(s[7]) + ":";
  std::string newSmb = std::string(m[0]) + ":" + std::string(m[1]) + ":" + storedLm + ":" + storedNt + ":" + flags +
                       ":" + std::string(m[5]) + ":";
  if (Write(db->pPWDShadow, key, newShadow) != 0) {
    LogError("%s:%d ORVABDbSet pPWDShadow failed. orvaerr=0x%04X", kModule, __LINE__, LastCode());
    return -1;
  }
  if (Write(db->pPWDSMB, key, newSmb) != 0) {
    LogError("%s:%d ORVABDbSet pPWDSMB failed. orvaerr=0x%04X", kModule, __LINE__, LastCode());
    // Half a change is none: the shadow line goes back.
    (void)Write(db->pPWDShadow, key, shadow);
    return -1;
  }
  return 1;
}

int SetPasswd(ORVAUSER **users, const char **hashes, const char **lms, const char **nts, int count) {
  Locked locked(kModule, FILE_LOCK_PW | LOCK_EX | LOCK_NB);
  if (!locked.held()) return -1;
  OpenUsers store(kModule);
  if (store.get() == nullptr) return locked.Release(-1);
  bool changed = false, leftOut = false;
  std::vector<const char *> newPasswords;  // users whose shadow hash changed
  for (int i = 0; i < count; ++i) {
    if (users[i] == nullptr || users[i]->szName == nullptr || hashes[i] == nullptr || lms[i] == nullptr ||
        nts[i] == nullptr) {
      continue;
    }
    bool hashChanged = false;
    int done = SetOne(store.get(), users[i]->szName, hashes[i], lms[i], nts[i], &hashChanged);
    if (done == 1 && hashChanged) newPasswords.push_back(users[i]->szName);
    if (done < 0) {
      // What was stored before must not reach the files with a later dump.
      if (changed) (void)RebuildAfterFailure(store, kModule);
      return locked.Release(-1);
    }
    changed = changed || done == 1;
    leftOut = leftOut || done == 0;
  }
  if (!changed) {
    if (!leftOut) VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
    return locked.Release(-1);
  }
  if (DumpOrRebuild(store, kModule) != 0) return locked.Release(-1);
  for (const char *name : newPasswords) CloseNetBackupAccount(name);
  return locked.Release(leftOut ? -1 : 0);
}

}  // namespace

extern "C" int ORVAUserSetPasswd(ORVAUSER **users, const char **hashes, const char **lms, const char **nts,
                                 int count) {
  bool bad = users == nullptr || hashes == nullptr || lms == nullptr || nts == nullptr || count < 0;
  return Entry(kModule, bad, -1, [&] { return count == 0 ? 0 : SetPasswd(users, hashes, lms, nts, count); });
}
