// The DES half of a network-backup secret, and which users are accounts.
#include <crypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "conf/setting.h"
#include "netbkp/netbkp_names.h"
#include "orva/err.h"
#include "orva/netbkp.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_table.h"

namespace {

constexpr const char *kCryptModule = "netbkp_crypt_pass";
constexpr const char *kCryptFunction = "ORVANetBkpCryptPass";
constexpr const char *kAccountModule = "is_net_backup_account";

// The salt a peer computing the same secret uses: a setting, so that it is
// no constant of the code.
std::string Salt() {
  std::string salt;
  if (!orva::conf::Setting("netbkp_crypt_salt", &salt)) salt = NETBKP_CRYPT_SALT_DEFAULT;
  return salt;
}

int CryptPass(const char *password, char *out, int size) {
  std::memset(out, 0, static_cast<size_t>(size));
  struct crypt_data data {};
  const char *hashed = crypt_r(password, Salt().c_str(), &data);
  // libcrypt answers a salt it refuses with a "*" token, not NULL.
  if (hashed == nullptr || hashed[0] == '*') {
    orva::sys::LogError("%s(%d): crypt() failed!!", kCryptFunction, __LINE__);
    explicit_bzero(&data, sizeof data);
    VRELErrSet(ERR_BAD_DATA, kCryptModule, __LINE__);
    return -1;
  }
  if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", hashed);
  explicit_bzero(&data, sizeof data);
  return 0;
}

}  // namespace

extern "C" {

int ORVANetBkpCryptPass(const char *password, char *out, int size) {
  return orva::sys::CEntry(kCryptModule, -1, [&] {
    if (password == nullptr || out == nullptr || size < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kCryptModule, __LINE__);
      return -1;
    }
    return CryptPass(password, out, size);
  });
}

int IsNetBackupAccount(const char *name) {
  return orva::sys::CEntry(kAccountModule, 0, [&] {
    if (name == nullptr) return 0;
    for (const char *account : {"root", "admin", "rsync"}) {
      if (orva::account::SameName(name, account)) return 1;
    }
    return 0;
  });
}

}  // extern "C"
