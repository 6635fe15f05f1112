/*
 * Carries out the configuration migration that the flags in the run state choose. Obsolete
 * appliance files are unlinked under the root path, and the old "/writeable" layout is copied to
 * the volume through shell commands. The crontab and MTU edits are handed to migration_steps. Each
 * failure is logged as "file:line(UPDTUpdateConfig) what, errno=(n)[text]" and folded into a
 * single result, so a failure never stops the later steps.
 */
#include "migration.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ftp_accounts.h"
#include "migration_steps.h"
#include "run_state.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "sys/shell.h"

namespace updt {

namespace {

constexpr const char *kFunction = "UPDTUpdateConfig";

void LogFailure(int line, const std::string &what, int error) {
  orva::sys::LogError("%s:%d(%s) %s, errno=(%d)[%s]", __FILE_NAME__, line, kFunction, what.c_str(), error,
                      std::strerror(error));
}

// Deletes an appliance file; one already gone is deleted. false after the
// log line "<what>, errno=...".
bool Delete(int line, const char *path, const std::string &what) {
  // ENOENT counts as done, so a second run over files already deleted succeeds without a log line.
  // Any other errno is a failure, for example EISDIR when a folder sits in the file's place.
  if (unlink(orva::sys::RootPath(path).c_str()) == 0 || errno == ENOENT) return true;
  LogFailure(line, what, errno);
  return false;
}

// "Failed to update [<path>]".
bool DeleteObsolete(int line, const char *path) {
  return Delete(line, path, std::string("Failed to update [") + path + "]");
}

// Through the shell; any status but 0 is a failure.
bool Execute(int line, const orva::sys::Command &command) {
  // Cleared first, so a command that only exits non-zero is logged with errno 0 and not with a
  // value left over from an earlier call.
  errno = 0;
  if (orva::sys::RunShell(command) == 0) return true;
  LogFailure(line, "Failed to execute szCmd=[" + command.str() + "]", errno);
  return false;
}

// The configuration and logs of the old layout go to "<volume>/s@vedconfig"
// first; "/etc/rc" and "/etc/fstab" are deleted only once they are saved.
bool SaveWriteable(const RunState &state) {
  std::string saved = std::string(state.szVolume) + "/s@vedconfig";
  orva::sys::Command mkdir("/bin/mkdir");
  mkdir.Arg("-p").Path(saved);
  orva::sys::Command copy("/bin/cp");
  // Entries hands over the contents of each folder, so "/writeable/configs/smb.conf" arrives as
  // "<volume>/s@vedconfig/smb.conf".
  copy.Arg("-a").Entries("/writeable/configs").Entries("/writeable/logs").Path(saved);
  bool made = Execute(__LINE__, mkdir);
  // The copy runs even after mkdir failed, because made is joined only after the copy is
  // attempted.
  bool copied = Execute(__LINE__, copy) && made;
  if (!copied) {
    orva::sys::LogError("%s:%d(%s) the old configuration is not saved: /etc/rc and /etc/fstab are kept",
                        __FILE_NAME__, __LINE__, kFunction);
    return false;
  }
  // The second deletion runs even if the first one fails; ok keeps the first result.
  bool ok = Delete(__LINE__, "/etc/rc", "Failed to remove /etc/rc");
  return Delete(__LINE__, "/etc/fstab", "Failed to remove /etc/fstab") && ok;
}

}  // namespace

int UPDTUpdateConfig() {
  const RunState &state = State();
  const MigrationFlags &flags = state.migration;
  // Each step is written as "ok = step && ok", with the step on the left, so a step still runs
  // after an earlier one failed.
  bool ok = true;
  if (flags.fRemoveAtalkRc) ok = DeleteObsolete(__LINE__, "/usr/orva/etc/rc.atalk") && ok;
  if (flags.fRemovePapdConf) ok = DeleteObsolete(__LINE__, "/usr/orva/etc/papd.conf") && ok;
  if (flags.fFixFtpAccounts && AddFtpUserGroup() < 0) {
    orva::sys::LogError("%s (%d) Failed to add ftp user/group.", __FILE_NAME__, __LINE__);
    ok = false;
  }
  if (flags.fRemoveProfile) ok = Delete(__LINE__, "/etc/profile", "Failed to remove /etc/profile") && ok;
  if (flags.fRemoveJumboFrameRc) {
    ok = Delete(__LINE__, "/usr/orva/etc/rc.d/S78JumboFrame.sh", "Failed to remove /usr/orva/etc/rc.d") && ok;
  }
  // Runs whatever the flags, and its failure counts.
  ok = DeleteObsolete(__LINE__, "/usr/orva/etc/manutil.conf") && ok;
  if (flags.fMigrateWriteable) ok = SaveWriteable(state) && ok;
  (void)Delete(__LINE__, "/usr/orva/etc/php.ini", "Failed to remove /usr/orva/etc/php.ini");
  constexpr const char *kVacuumFailed = "%s(%d) Failed to remove vacuumdb from crontab.";
  DropCrontabLines("vacuumdb", kVacuumFailed, kVacuumFailed);
  DropCrontabLines("/bin/rm -f /var/log/\\*.html", "%s(%d) Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
                   "%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab.");
  // The lock of the system information file is taken only when one of the two MTU flags is set.
  if (flags.fRemapMtuValue || flags.fMoveMtuToEth0) MigrateMtuValue(flags.fRemapMtuValue, flags.fMoveMtuToEth0);
  return ok ? 0 : -1;
}

}  // namespace updt
