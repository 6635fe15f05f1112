/*
 * Edits two configuration files for the migration. DropCrontabLines filters "/etc/crontab" through
 * "grep -v" into an AtomicFile copy, and commits that copy over the original only when grep
 * reached a verdict. MigrateMtuValue takes the named lock of the system information file and,
 * while holding it, first remaps and then moves "MTUValue", so a move carries the remapped value.
 * Every failure ends in two log lines: the caller's message, then the reason.
 */
#include "migration_steps.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "file/named_lock.h"
#include "orva/crontab.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/lock.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "sys/shell.h"

namespace updt {

namespace {

constexpr const char *kMtuKey = "MTUValue";
constexpr const char *kEth0MtuKey = "eth0_mtu";
constexpr const char *kLineFormat = "%s=\"%s\"\n";
constexpr const char *kMtuFailed = "%s(%d) Failed to update MTUValue in /etc/orvainfo.conf.";
// Size of the buffer ReadMtuValue fills; a stored value too long for it (40 digits in the tests)
// makes the read return -1.
constexpr int kMtuValueSize = 32;
constexpr int kLockTimeoutSeconds = 5;

// grep's verdict: 0 lines selected, 1 none selected (the copy is empty), 2
// and anything else an error.
bool GrepSucceeded(int status) {
  // With -v, exit status 1 means every line held the pattern, so the empty copy still replaces the
  // crontab: a file of only vacuumdb lines becomes "". A death by signal is a failure.
  return status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// The system information file under its own lock; false after the log line.
bool LockSystemInfo(orva::file::NamedLock &lock, int line) {
  if (lock.Take(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, kLockTimeoutSeconds) == 0) return true;
  orva::sys::LogError(kMtuFailed, __FILE_NAME__, line);
  orva::sys::LogError("%s(%d) cannot lock %s (0x%04X)", __FILE_NAME__, line, SZF_ORVA_INFO, VRELErrGet());
  return false;
}

// "MTUValue" into value: its length + 1, 0 when absent, -1 unreadable.
int ReadMtuValue(const std::string &info, char (&value)[kMtuValueSize]) {
  std::memset(value, 0, sizeof value);
  return VRELFileGetKeyValue(info.c_str(), kMtuKey, value, sizeof value, 0);
}

void RemapMtuValue(const std::string &info) {
  char value[kMtuValueSize];
  // An absent key (0) or an unreadable one (-1) leaves nothing to remap. Any value other than the
  // two listed, such as "7000", stays as it is.
  if (ReadMtuValue(info, value) <= 0) return;
  const char *remapped = nullptr;
  if (std::strcmp(value, "4074") == 0) remapped = "4000";
  if (std::strcmp(value, "9000") == 0) remapped = "8000";
  if (remapped != nullptr && VRELFileSetKeyValue(info.c_str(), kMtuKey, remapped, kLineFormat) < 0) {
    orva::sys::LogError(kMtuFailed, __FILE_NAME__, __LINE__);
  }
}

void MoveMtuToEth0(const std::string &info) {
  char value[kMtuValueSize];
  // A length of 0 (no key) and an empty value both skip the write and fall through to removing
  // "MTUValue", so "eth0_mtu" keeps "1500". With "9000" remapped first to "8000", eth0_mtu becomes
  // "8000" and the old key goes.
  int length = ReadMtuValue(info, value);
  if (length < 0) {
    orva::sys::LogError(kMtuFailed, __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s(%d) %s cannot be read (0x%04X): it is kept", __FILE_NAME__, __LINE__, kMtuKey,
                        VRELErrGet());
    return;
  }
  // An empty value is no setting: "eth0_mtu" keeps its own.
  if (length > 0 && value[0] != '\0' && VRELFileSetKeyValue(info.c_str(), kEth0MtuKey, value, kLineFormat) < 0) {
    // Removing the old key now would lose the setting.
    orva::sys::LogError(kMtuFailed, __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s(%d) %s is kept", __FILE_NAME__, __LINE__, kMtuKey);
    return;
  }
  (void)VRELFileRemoveKey(info.c_str(), kMtuKey);
}

}  // namespace

void DropCrontabLines(const char *pattern, const char *filterFailed, const char *replaceFailed) {
  std::string crontab = orva::sys::RootPath(SZF_CRONTAB);
  struct stat st {};
  orva::sys::AtomicFile copy;
  // stat comes before the copy. A missing crontab has no job to remove and is never created, and
  // st goes on to Commit; after a commit the tests find the mode 0640 kept.
  bool found = stat(crontab.c_str(), &st) == 0;
  if (!found && errno == ENOENT) return;  // no job to remove
  if (!found || copy.Open(crontab) != 0) {
    int error = errno;
    orva::sys::LogError(filterFailed, __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s(%d) cannot copy %s: (%d) %s", __FILE_NAME__, __LINE__, SZF_CRONTAB, error,
                        std::strerror(error));
    return;
  }
  orva::sys::Command grep("grep");
  // Output is redirected into the copy's temporary path, so grep never writes the crontab itself.
  grep.Arg("-v").Arg(pattern).Path(SZF_CRONTAB).Raw(">").Arg(copy.tempPath());
  int status = orva::sys::RunShell(grep);
  if (!GrepSucceeded(status)) {
    orva::sys::LogError(filterFailed, __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s(%d) %s is kept as it was: [%s] ended with status 0x%X", __FILE_NAME__, __LINE__,
                        SZF_CRONTAB, grep.c_str(), static_cast<unsigned>(status));
    return;
  }
  // Commit runs only after a grep verdict; when it fails, replaceFailed and the code are logged
  // and the original stays.
  if (int code = copy.Commit(&st); code != 0) {
    orva::sys::LogError(replaceFailed, __FILE_NAME__, __LINE__);
    orva::sys::LogError("%s(%d) %s is kept as it was (0x%04X)", __FILE_NAME__, __LINE__, SZF_CRONTAB,
                        static_cast<unsigned>(code));
  }
}

void MigrateMtuValue(bool remap, bool move) {
  orva::file::NamedLock lock;
  // Without the lock, neither step reads or writes the file.
  if (!LockSystemInfo(lock, __LINE__)) return;
  std::string info = orva::sys::RootPath(SZF_ORVA_INFO);
  if (remap) RemapMtuValue(info);
  if (move) MoveMtuToEth0(info);
}

}  // namespace updt
