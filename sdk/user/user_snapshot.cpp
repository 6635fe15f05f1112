/*
 * Copies one user's stored records (passwd line, shadow, SMB and mail records, and the uid from
 * the passwd line) into a UserSnapshot, and can later write them back under the snapshot's key
 * while removing the user now stored under another key. TakeSnapshot must run before the change it
 * is meant to undo. RestoreSnapshot reads the current user's passwd line first so it knows that
 * user's uid for the uid index cleanup. Shadow, SMB or mail records that were absent are held as
 * nullopt, so restoring removes them instead of writing them.
 */
#include "user/user_snapshot.h"

#include "orva/err.h"
#include "sys/log.h"
#include "user/account_entry.h"
#include "user/account_table.h"
#include "user/user_lines.h"

namespace orva::account {

namespace {

constexpr const char *kModule = "user_snapshot";

// A record that may be absent: nothing when it is, -1 in *failed on a read
// error.
std::optional<std::string> Optional(ORVABDb *table, const std::string &key, bool *failed) {
  std::string value;
  if (Read(table, key, &value) == 0) return value;
  // Only a read error other than not-found sets the flag, and nothing resets it, so one flag
  // gathers all three reads in TakeSnapshot.
  if (VRELErrGet() != ERR_NOT_FOUND) *failed = true;
  return std::nullopt;
}

int Put(ORVABDb *table, const std::string &key, const std::optional<std::string> &value) {
  // A nullopt record was absent when taken, so any record written under the key since then is
  // removed.
  return value ? Write(table, key, *value) : Remove(table, key);
}

}  // namespace

int TakeSnapshot(ORVAUSERDB *db, const std::string &key, UserSnapshot *snapshot) {
  PasswdLine pw;
  if (Read(db->pPWDName, key, &snapshot->passwd) != 0 || !ParsePasswd(snapshot->passwd, &pw)) {
    VRELErrSet(ERR_USER_NOT_FOUND, kModule, __LINE__);
    return -1;
  }
  snapshot->key = key;
  snapshot->uid = pw.uid;
  bool failed = false;
  snapshot->shadow = Optional(db->pPWDShadow, key, &failed);
  snapshot->smb = Optional(db->pPWDSMB, key, &failed);
  snapshot->mail = Optional(db->pPWDMail, key, &failed);
  return failed ? -1 : 0;
}

int RestoreSnapshot(ORVAUSERDB *db, const UserSnapshot &snapshot, const std::string &currentKey) {
  std::string current;
  PasswdLine pw;
  if (Read(db->pPWDName, currentKey, &current) != 0 || !ParsePasswd(current, &pw)) {
    VRELErrSet(ERR_USER_NOT_FOUND, kModule, __LINE__);
    return -1;
  }
  // The && chain stops at the first failing write, leaving the rest unwritten; the cleanup below
  // then removes that partial user.
  bool written = Write(db->pPWDName, snapshot.key, snapshot.passwd) == 0 &&
                 Put(db->pPWDShadow, snapshot.key, snapshot.shadow) == 0 &&
                 Put(db->pPWDSMB, snapshot.key, snapshot.smb) == 0 && Put(db->pPWDMail, snapshot.key, snapshot.mail) == 0 &&
                 WriteId(db->pPWDUID, snapshot.uid, snapshot.key) == 0;
  // Whichever user is left must be whole: half a user is taken out again.
  const std::string &gone = written ? currentKey : snapshot.key;
  int goneUid = written ? pw.uid : snapshot.uid;
  int result = written ? 0 : -1;
  // The uid index entry goes first, and each table removal runs only while every earlier removal
  // returned 0, so the first failure stops the cleanup.
  int cleaned = RemoveId(db->pPWDUID, goneUid, gone);
  for (ORVABDb *table : {db->pPWDName, db->pPWDShadow, db->pPWDSMB, db->pPWDMail}) {
    if (cleaned == 0) cleaned = Remove(table, gone);
  }
  // A failed cleanup turns a complete restore into -1; 0 means the snapshot is written and the
  // current user is gone.
  if (result == 0 && cleaned != 0) result = -1;
  if (result != 0) {
    sys::LogError("%s:%d [%s] cannot be put back in place of [%s]. orvaerr=0x%04X", kModule, __LINE__,
                  snapshot.key.c_str(), currentKey.c_str(), LastCode());
  }
  return result;
}

}  // namespace orva::account
