// What a written user changes beyond the user files: AFP guest login, the
// network-backup accounts and their mail group, and the scheduler's notice.
#include "user/user_side_effects.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "conf/setting.h"
#include "err/kept_error.h"
#include "file/line_edit.h"
#include "netbkp/netbkp_names.h"
#include "orva/base64.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/file_line.h"
#include "orva/group_ops.h"
#include "orva/netbkp.h"
#include "orva/password.h"
#include "orva/user_ops.h"
#include "sys/log.h"
#include "user/account_table.h"
#include "sys/pid_file.h"
#include "sys/root.h"
#include "user/account_entry.h"
#include "user/password_forms.h"

namespace {

constexpr const char *kAfpdModule = "sdki_set_guest_afpd";
constexpr const char *kNetBackupModule = "netbkp_auth_user_set";
constexpr const char *kSideEffectsModule = "user_set_side_effects";
// Buffers of the secret's two halves and of a stored secret.
constexpr int kHalfSize = 769;
constexpr int kSecretSize = 3074;

using orva::account::LastCode;
using orva::sys::LogError;

int SetGuestAfpd(int on) {
  std::string path = orva::sys::RootPath(SZF_AFPD_CONF);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    LogError("%s:%d %s not found!", kAfpdModule, __LINE__, SZF_AFPD_CONF);
    VRELErrSet(ERR_NO_SUCH_FILE, kAfpdModule, __LINE__);
    return -1;
  }
  std::string line;
  int found = orva::file::GetLine(kAfpdModule, path.c_str(), orva::netbkp::LineHolding("-uamlist"), false, &line);
  if (found <= 0) return found;
  const char *from = on == 1 ? "uams_guest.so" : "uams_noguest.so";
  const char *to = on == 1 ? "uams_noguest.so" : "uams_guest.so";
  // The whole file is replaced at once: the server never reads half of it.
  if (VRELFileReplaceSubStr(path.c_str(), from, to) < 0) return -1;
  return 1;
}

// The account name a user's secret is kept under: "admin" is the account
// "root".
std::string AccountName(const char *name) {
  return orva::account::SameName(name, "admin") ? std::string("root") : std::string(name);
}

// The secret of password: "DES|TEXT" (orva/netbkp.h). 0, or -1.
int MakeSecret(const char *password, std::string *secret) {
  char des[kHalfSize], scrambled[kHalfSize];
  int result = -1;
  if (ORVANetBkpCryptPass(password, des, sizeof des) == 0 && ORVAStrCrypt(password, scrambled, sizeof scrambled) == 0) {
    // The scrambled bytes are as many as the password's; any may be 0.
    const char *text = SzBase64EncodeOneLine(scrambled, static_cast<int>(std::strlen(password)));
    if (text == nullptr) {
      LogError("%s:%d SzBase64EncodeOneLine() failed!", kNetBackupModule, __LINE__);
    } else {
      *secret = std::string(des) + "|" + text;
      result = 0;
    }
  }
  explicit_bzero(des, sizeof des);
  explicit_bzero(scrambled, sizeof scrambled);
  return result;
}

// The secret for the change: the account's stored one when the password did
// not change, else made from the password. 0, or -1.
int SecretFor(const char *oldName, bool wasAccount, const char *password, std::string *secret) {
  if (wasAccount && ORVAUserIsPasswdMD5Encrypt(password) == 1) {
    char stored[kSecretSize];
    int got = ORVANetBackupGetServerPasswd(AccountName(oldName).c_str(), stored, sizeof stored);
    if (got == 0) secret->assign(stored);
    explicit_bzero(stored, sizeof stored);
    return got;
  }
  return MakeSecret(password, secret);
}

int AuthUserSet(const char *oldName, const char *newName, const char *password) {
  bool wasAccount = IsNetBackupAccount(oldName) == 1;
  bool isAccount = IsNetBackupAccount(newName) == 1;
  if (!wasAccount && !isAccount) return 0;
  // Without a password (a locked user, or one with none) the account keeps
  // no secret; an account that is removed needs none.
  bool wantsSecret = isAccount && password != nullptr && password[0] != '\0';
  std::string secret;
  std::optional<orva::err::KeptError> noSecret;
  if (wantsSecret && SecretFor(oldName, wasAccount, password, &secret) != 0) {
    if (!wasAccount) return -1;
    // The old secret would go on opening the account with the old password:
    // the account is closed instead.
    noSecret.emplace();
    wantsSecret = false;
    LogError("%s:%d no network-backup secret can be made for [%s] (orvaerr=0x%04X): its old secret and "
             "\"auth users\" entry are removed",
             kNetBackupModule, __LINE__, newName, LastCode());
  }
  int result = 0;
  if (!wasAccount) {
    if (ORVASmmspGroupSet(nullptr, newName, SMMSP_ADD) != 0) {
      LogError("%s:%d ORVASmmspGroupSet() add [%s] failed!! orvaerr=0x%04X", kNetBackupModule, __LINE__, newName,
               LastCode());
      return -1;
    }
    if (wantsSecret) result = ORVANetBackupSetServerPasswd(nullptr, newName, secret.c_str(), NETBKP_ADD);
  } else if (!isAccount) {
    if (ORVASmmspGroupSet(oldName, nullptr, SMMSP_DELETE) != 0) {
      LogError("%s:%d ORVASmmspGroupSet() delete [%s] failed!! orvaerr=0x%04X", kNetBackupModule, __LINE__, oldName,
               LastCode());
      return -1;
    }
    result = ORVANetBackupSetServerPasswd(oldName, nullptr, nullptr, NETBKP_DELETE);
  } else {
    if (std::strcmp(oldName, newName) != 0 && ORVASmmspGroupSet(oldName, newName, SMMSP_MODIFY) != 0) {
      LogError("%s:%d ORVASmmspGroupSet() modify [%s]->[%s] failed!! orvaerr=0x%04X", kNetBackupModule, __LINE__,
               oldName, newName, LastCode());
      return -1;
    }
    std::string from = AccountName(oldName), to = AccountName(newName);
    result = wantsSecret ? ORVANetBackupSetServerPasswd(from.c_str(), to.c_str(), secret.c_str(), NETBKP_MODIFY)
                         : ORVANetBackupSetServerPasswd(from.c_str(), nullptr, nullptr, NETBKP_DELETE);
  }
  explicit_bzero(secret.data(), secret.size());
  if (result != 0) {
    LogError("%s:%d ORVANetBackupSetServerPasswd() failed", kNetBackupModule, __LINE__);
    return -1;
  }
  if (noSecret) {
    noSecret->Restore();
    return -1;
  }
  return 0;
}

// What the user's password now is: the stored hash tells when it is known,
// else the password field given (NULL locked, "" none).
orva::account::StoredPassword PasswordNow(const char *password, const char *stored) {
  using orva::account::StoredPassword;
  if (stored != nullptr) return orva::account::Classify(stored);
  if (password == nullptr) return StoredPassword::kLocked;
  return password[0] == '\0' ? StoredPassword::kNone : StoredPassword::kSet;
}

}  // namespace

namespace orva::account {

void UserSetSideEffects(const char *oldName, const char *newName, const char *password, const char *stored) {
  StoredPassword now = PasswordNow(password, stored);
  // A guest without a password is the password-less guest login.
  if (std::strcmp(newName, "guest") == 0 && SDKISetGuestAfpd(now == StoredPassword::kNone ? 0 : 1) == -1) {
    LogError("%s:%d SDKISetGuestAfpd failed. orvaerr=0x%04X", kSideEffectsModule, __LINE__, LastCode());
  }
  if (NetBackupAuthUserSet(oldName, newName, now == StoredPassword::kSet ? password : nullptr) < 0) {
    LogError("%s:%d NetBackupAuthUserSet [%s] failed. orvaerr=0x%04X", kSideEffectsModule, __LINE__,
             oldName != nullptr ? oldName : "", LastCode());
  }
}

void CloseNetBackupAccount(const char *name) {
  if (IsNetBackupAccount(name) != 1) return;
  LogError("%s:%d [%s] has new password hashes, of which no network-backup secret can be made: its old secret and "
           "\"auth users\" entry are removed",
           kNetBackupModule, __LINE__, name);
  err::KeptError outcome;  // a side effect: the hashes are stored whatever it gives
  if (ORVANetBackupSetServerPasswd(AccountName(name).c_str(), nullptr, nullptr, NETBKP_DELETE) != 0) {
    LogError("%s:%d ORVANetBackupSetServerPasswd() failed. orvaerr=0x%04X", kNetBackupModule, __LINE__, LastCode());
  }
  outcome.Restore();
}

void SignalScheduler() {
  err::KeptError outcome;  // a missing setting is no failure of the call
  char value[4] = "";
  std::string factory = sys::RootPath(conf::kFactoryInfo);
  if (VRELFileGetKeyValue(factory.c_str(), "support_download", value, sizeof value, 0) > 0 &&
      strcasecmp(value, "yes") == 0) {
    // The pid is read, never run: "-1" or a command in the file reaches no one.
    pid_t pid = sys::PidFromFile(sys::RootPath(SZF_SCHEDULER_PID));
    if (pid > 0) (void)kill(pid, SIGUSR1);
  }
  outcome.Restore();
}

}  // namespace orva::account

extern "C" {

int SDKISetGuestAfpd(int on) {
  return orva::sys::CEntry(kAfpdModule, -1, [&] { return SetGuestAfpd(on); });
}

int NetBackupAuthUserSet(const char *oldName, const char *newName, const char *password) {
  return orva::account::Entry(kNetBackupModule, newName == nullptr, -1,
                              [&] { return AuthUserSet(oldName, newName, password); });
}

}  // extern "C"
