// Changing a network-backup account: its "auth users" entry and its secret,
// written while the rsync daemon is stopped.
#include <string>

#include "account/transaction.h"
#include "err/kept_error.h"
#include "file/line_edit.h"
#include "netbkp/netbkp_names.h"
#include "orva/err.h"
#include "orva/netbkp.h"
#include "orva/proc.h"
#include "platform/kernel.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

constexpr const char *kModule = "netbkp_set_server_passwd";
constexpr const char *kFunction = "ORVANetBackupSetServerPasswd";
constexpr const char *kSecretsLine = "secrets file = " SZF_RSYNCD_SECRETS;
// The daemon reads both files anew only after they are complete.
constexpr unsigned kSettleSeconds = 2;

using orva::sys::LogError;
namespace file = orva::file;

// The daemon stopped for the life of the object, and started again on every
// way out.
class DaemonStopped {
 public:
  DaemonStopped() {
    if (VRELProcExec(SZF_RSYNCD_RC, "stop", nullptr, nullptr, nullptr) < 0) {
      LogError("%s %s(%d): failed to stop S84rsyncd.sh.", __FILE_NAME__, kFunction, __LINE__);
    }
  }
  ~DaemonStopped() {
    orva::err::KeptError outcome;  // the change's, not the restart's
    orva::platform::SleepSeconds(kSettleSeconds);
    if (VRELProcExec(SZF_RSYNCD_RC, "start", nullptr, nullptr, nullptr) < 0) {
      LogError("%s:%d(%s): failed to start S84rsyncd.sh.", __FILE_NAME__, __LINE__, kFunction);
    }
    outcome.Restore();
  }
  DaemonStopped(const DaemonStopped &) = delete;
  DaemonStopped &operator=(const DaemonStopped &) = delete;
};

// The configuration names the secrets file.
int NameSecretsFile() {
  std::string path = orva::sys::RootPath(SZF_RSYNCD_CONF);
  std::string line;
  int found = file::GetLine(kModule, path.c_str(), orva::netbkp::LineHolding(kSecretsLine), false, &line);
  if (found < 0) {
    LogError("%s %s(%d): VRELFileGetLine(szFile=[%s], szKey=[%s]) failed", __FILE_NAME__, kFunction, __LINE__,
             SZF_RSYNCD_CONF, kSecretsLine);
    return -1;
  }
  if (found == 0 && file::AddLine(kModule, path.c_str(), {}, false, true, kSecretsLine) <= 0) {
    LogError("%s %s(%d): VRELFileAddLine(szFile=[%s], szLine=[%s]) failed", __FILE_NAME__, kFunction, __LINE__,
             SZF_RSYNCD_CONF, kSecretsLine);
    return -1;
  }
  return 0;
}

int SetServerPasswd(const char *oldName, const char *newName, const char *secret, int operation) {
  DaemonStopped stopped;
  // The configuration and the secrets change together, before the daemon
  // starts again.
  orva::account::Transaction transaction(kModule, FILE_LOCK_PW | LOCK_EX | LOCK_NB);
  if (!transaction.held()) return -1;
  if (NetBackupSetAuthUser(oldName, newName, operation) < 0) return transaction.Finish(-1);
  if (NameSecretsFile() != 0) return transaction.Finish(-1);
  int written = operation == NETBKP_DELETE ? NetBackupDelSecret(oldName)
                                           : NetBackupSetRsyncdSecrets(operation == NETBKP_ADD ? nullptr : oldName,
                                                                       newName, secret);
  return transaction.Finish(written < 0 ? -1 : 0);
}

}  // namespace

extern "C" int ORVANetBackupSetServerPasswd(const char *oldName, const char *newName, const char *secret,
                                            int operation) {
  return orva::sys::CEntry(kModule, -1, [&] {
    if (!orva::netbkp::ArgumentsFit(oldName, newName, secret, operation, true, kModule)) {
      LogError("%s %s(%d) : bad parameters", __FILE_NAME__, kFunction, __LINE__);
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    return SetServerPasswd(oldName, newName, secret, operation);
  });
}
