// Writing the user store back to the flat files.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "account/transaction.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/user.h"
#include "sys/atomic_file.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_files.h"
#include "user/user_flat_files.h"
#include "user/account_table.h"

namespace {

// Put before the log lines and error records of the dump and of its rename step.
constexpr const char *kDumpModule = "user_db_dump";
constexpr const char *kRenameModule = "user_rename_tmp_files";

using namespace orva::account;
using orva::sys::LogError;

// One temporary copy per flat file, indexed like kFlatFile, and the status of each real file taken
// before it is replaced; Seal receives that status, so the new file keeps the old owner, group and
// mode.
struct Copies {
  std::array<orva::sys::AtomicFile, kFlatFiles> file;
  std::array<struct stat, kFlatFiles> keep{};
};

int OpenCopies(Copies *copies) {
  for (size_t i = 0; i < kFlatFiles; ++i) {
    std::string real = orva::sys::RootPath(kFlatFile[i].path);
    // Taken before the copy is opened; the mode from kFlatFile serves a file that does not exist
    // yet.
    copies->keep[i] = StatusToKeep(real, kFlatFile[i].mode);
    if (copies->file[i].Open(real) != 0) {
      LogError("%s:%d fail to open file[%s]", kDumpModule, __LINE__, kFlatFile[i].path);
      VRELErrSet(ERR_OPEN_FAILED, kDumpModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

// Write errors are not checked here; SealCopies tests ferror on each stream before syncing.
void WriteLine(FILE *out, const std::string &line) {
  (void)std::fputs(line.c_str(), out);
  (void)std::fputc('\n', out);
}

// Every user of ".uid", in uid order; *lastUid becomes the highest.
int WriteUsers(ORVAUSERDB *db, Copies *copies, int *lastUid) {
  FILE *mail = copies->file[kMail].stream();
  std::string uidKey, nameKey, line;
  Walk walk(db->pPWDUID, BDB_CURSOR_FIRST);
  bool any = false;
  // The uid table's cursor runs in key order, so the last uid read is the highest: keys ending at
  // "065534" leave lastUid at 65534.
  while (walk.Next(&uidKey, &nameKey)) {
    // The mail header goes out before the first user only, so a store with users writes it even
    // when no one has an address.
    if (!any) (void)std::fputs("# record user email\n", mail);
    any = true;
    *lastUid = LeadingNumber(uidKey).value_or(0);
    // A uid entry with an empty name still counts toward lastUid.
    if (nameKey.empty()) continue;
    // A missing passwd or shadow line is logged and skipped while the dump goes on; mail and
    // smbpasswd lines are optional and written only when present.
    if (Read(db->pPWDName, nameKey, &line) == 0) {
      WriteLine(copies->file[kPasswd].stream(), line);
    } else {
      LogError("%s:%d ORVABDbGet(pUserDb->pPWDName) [%s] failed. orvaerr=0x%04X", kDumpModule, __LINE__,
               nameKey.c_str(), LastCode());
    }
    if (Read(db->pPWDShadow, nameKey, &line) == 0) {
      WriteLine(copies->file[kShadow].stream(), line);
    } else {
      LogError("%s:%d ORVABDbGet(pUserDb->pPWDShadow) [%s] failed. orvaerr=0x%04X", kDumpModule, __LINE__,
               nameKey.c_str(), LastCode());
    }
    if (Read(db->pPWDMail, nameKey, &line) == 0) WriteLine(mail, line);
    if (Read(db->pPWDSMB, nameKey, &line) == 0) WriteLine(copies->file[kSmb].stream(), line);
  }
  // An empty store fails the dump, so the flat files are never replaced by empty ones;
  // ERR_NOT_FOUND is set only when the cursor ended cleanly with no record, otherwise the cursor's
  // own error stands.
  if (!any || !Walk::Ended()) {
    LogError("%s:%d ORVABDbCursorGet() failed! orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    if (!any && Walk::Ended()) VRELErrSet(ERR_NOT_FOUND, kDumpModule, __LINE__);
    return -1;
  }
  return 0;
}

// Complete and synced, every one, before any is renamed.
int SealCopies(Copies *copies) {
  for (size_t i = 0; i < kFlatFiles; ++i) {
    FILE *out = copies->file[i].stream();
    // ferror catches a write that failed in WriteLine; FlushCode turns the flush errno into an
    // error code.
    if (std::ferror(out) != 0 || std::fflush(out) != 0) {
      int error = errno;
      LogError("%s:%d fflush failed!! errno=%d/%m", kDumpModule, __LINE__, error);
      VRELErrSet(FlushCode(error), kDumpModule, __LINE__);
      return -1;
    }
    if (copies->file[i].Seal(&copies->keep[i]) != 0) {
      LogError("%s:%d fsync() failed!! errno=%d/%m", kDumpModule, __LINE__, errno);
      VRELErrSet(ERR_WRITE_FAILED, kDumpModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

int RenameCopies(Copies *copies) {
  for (size_t i = 0; i < kFlatFiles; ++i) {
    // Kept for the message: a failed rename removes the copy.
    std::string temporary = copies->file[i].tempPath();
    // Place moves the copy over its real file, in kFlatFile order.
    if (copies->file[i].Place() != 0) {
      orva::sys::LogWarning("%s:%d rename %s file failed!", kRenameModule, __LINE__, temporary.c_str());
      VRELErrSet(ERR_RENAME_FAILED, kRenameModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

int Dump(ORVAUSERDB *db) {
  // Non-blocking: if another holder has the lock, the dump fails at once instead of waiting.
  Transaction transaction(kDumpModule, FILE_LOCK_PW | LOCK_EX | LOCK_NB);
  if (!transaction.held()) {
    LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  Copies copies;
  int lastUid = 0;
  // All four copies are written and sealed before any rename, so a failure up to here leaves every
  // flat file as it was.
  if (OpenCopies(&copies) != 0 || WriteUsers(db, &copies, &lastUid) != 0 || SealCopies(&copies) != 0) return -1;
  if (RenameCopies(&copies) != 0) return -1;
  // Written once the files it describes are in place.
  if (VRELFileSetKeyValue(orva::sys::RootPath(SZF_CUR_UID).c_str(), "UID", std::to_string(lastUid).c_str(),
                          "%s=%s\n") != 1) {
    LogError("%s:%d VRELFileSetKeyValue(%s) failed! orvaerr=0x%04X", kDumpModule, __LINE__, SZF_CUR_UID, LastCode());
    return -1;
  }
  // Stamping after the files are in place gives the tables the new files' times, so the next open
  // finds the store current and does not rebuild.
  if (UserDbConfSyncTimeSet(db) != 0) {
    LogError("%s:%d UserDbConfSyncTimeSet() failed! orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  return transaction.Finish(0);
}

}  // namespace

extern "C" {

// C entry point; a null handle is the failing case given to Entry.
int ORVAUserDBDump(ORVAUSERDB *db) { return Entry(kDumpModule, db == nullptr, -1, [&] { return Dump(db); }); }

}  // extern "C"
