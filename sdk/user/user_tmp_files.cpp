// The flat files' fixed temporary names, for callers that write new flat
// files themselves: put in place over the flat files, or removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "account/transaction.h"
#include "file/named_lock.h"
#include "orva/err.h"
#include "orva/lock.h"
#include "orva/user.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/unique_fd.h"
#include "user/account_entry.h"
#include "user/account_files.h"
#include "user/user_flat_files.h"

namespace {

constexpr const char *kRenameModule = "user_rename_tmp_files";
constexpr const char *kRemoveModule = "user_remove_tmp_files";
constexpr int kLockTimeout = 5;

using namespace orva::account;
using orva::sys::LogError;
using orva::sys::LogWarning;

// 1 when path names something, 0 when nothing, -1 when it cannot be told.
int Present(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

int NotPlaced(const char *tmpPath, int error) {
  LogWarning("%s:%d rename %s file failed!", kRenameModule, __LINE__, tmpPath);
  LogError("%s:%d %s not put in place: errno=%d", kRenameModule, __LINE__, tmpPath, error);
  VRELErrSet(ERR_RENAME_FAILED, kRenameModule, __LINE__);
  return -1;
}

int LockFlatFiles(orva::file::NamedLock *lock, const char *module) {
  if (lock->Take(FILE_LOCK_PW | LOCK_EX | LOCK_NB, kLockTimeout) == 0) return 0;
  LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", module, __LINE__, LastCode());
  return -1;
}

// The temporary file made ready to replace real: a regular file (never
// followed if it is a link), with the owner, group and mode of the file it
// replaces, its content on disk.
bool Ready(const std::string &temporary, const std::string &real, mode_t mode) {
  orva::sys::UniqueFd fd(open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct stat keep = StatusToKeep(real, mode);
  return fchown(fd.get(), keep.st_uid, keep.st_gid) == 0 && fchmod(fd.get(), keep.st_mode & 07777) == 0 &&
         fsync(fd.get()) == 0;
}

// Every present temporary file made ready first, then all staged in the
// operation's file set: they replace the flat files together or not at all.
int RenameTmpFiles() {
  Transaction transaction(kRenameModule, FILE_LOCK_PW | LOCK_EX | LOCK_NB);
  if (!transaction.held()) {
    LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", kRenameModule, __LINE__, LastCode());
    return -1;
  }
  std::vector<size_t> present;
  for (size_t i = 0; i < kFlatFiles; ++i) {
    const FlatFile &file = kFlatFile[i];
    std::string temporary = orva::sys::RootPath(file.tmpPath), real = orva::sys::RootPath(file.path);
    int there = Present(temporary);
    if (there == 0) continue;
    if (there < 0 || !Ready(temporary, real, file.mode)) return NotPlaced(file.tmpPath, errno);
    present.push_back(i);
  }
  for (size_t i : present) {
    std::string temporary = orva::sys::RootPath(kFlatFile[i].tmpPath);
    if (StageFile(temporary, orva::sys::StoredPath(kFlatFile[i].path)) != 0) {
      return transaction.Finish(NotPlaced(kFlatFile[i].tmpPath, errno));
    }
  }
  return transaction.Finish(0);
}

int RemoveTmpFiles() {
  orva::file::NamedLock lock;
  if (LockFlatFiles(&lock, kRemoveModule) != 0) return -1;
  int result = 0;
  for (size_t i = 0; i < kFlatFiles; ++i) {
    std::string temporary = orva::sys::RootPath(kFlatFile[i].tmpPath);
    int present = Present(temporary);
    if (present == 0 || (present > 0 && unlink(temporary.c_str()) == 0)) continue;
    LogWarning("%s:%d remove %s file failed!", kRemoveModule, __LINE__, kFlatFile[i].tmpPath);
    VRELErrSet(ERR_REMOVE_FAILED, kRemoveModule, __LINE__);
    result = -1;
  }
  return lock.Release() == 0 ? result : -1;
}

}  // namespace

extern "C" {

int UserRenameTmpFiles(void) {
  return Entry(kRenameModule, false, -1, [] { return RenameTmpFiles(); });
}

int UserRemoveTmpFiles(void) {
  return Entry(kRemoveModule, false, -1, [] { return RemoveTmpFiles(); });
}

}  // extern "C"
