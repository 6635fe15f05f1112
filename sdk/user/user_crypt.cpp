// MD5-crypt password hashes through libcrypt, salted from the system's
// random source.
#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "orva/err.h"
#include "orva/user.h"
#include "user/account_entry.h"
#include "sys/log.h"

namespace {

constexpr const char *kIsMd5Module = "user_is_passwd_md5_encrypt";
constexpr const char *kMd5Module = "sdki_wrap_md5_encrypt";

constexpr const char *kMd5Prefix = "$1$";
constexpr size_t kSaltBytes = 32;     // "$1$", the salt text and its NUL
constexpr size_t kRandomSaltChars = 8;  // the most MD5-crypt reads

// The salt alphabet: 0-9, A-Z, a-z, ".", "/".
char SaltChar(unsigned value) {
  value &= 63;
  if (value < 10) return static_cast<char>('0' + value);
  if (value < 36) return static_cast<char>('A' + value - 10);
  if (value < 62) return static_cast<char>('a' + value - 36);
  return value == 62 ? '.' : '/';
}

bool IsMd5Hash(const char *s) {
  const char *at = std::strstr(s, kMd5Prefix);
  return at != nullptr && std::strlen(at) > 12;
}

bool RandomSalt(std::string *salt) {
  unsigned char bytes[kRandomSaltChars];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  *salt = kMd5Prefix;
  for (unsigned char byte : bytes) salt->push_back(SaltChar(byte));
  return true;
}

char *Md5Encrypt(const char *password, const char *saltSource) {
  std::string salt;
  if (saltSource != nullptr && saltSource[0] != '\0') {
    // An existing hash gives its own salt; crypt reads it up to its "$".
    salt = IsMd5Hash(saltSource) ? saltSource : std::string(kMd5Prefix) + saltSource;
    if (salt.size() >= kSaltBytes) salt.resize(kSaltBytes - 1);
  } else if (!RandomSalt(&salt)) {
    orva::sys::LogError("%s:%d getrandom failed. errno=%d/%m", kMd5Module, __LINE__, errno);
    VRELErrSet(ERR_IO, kMd5Module, __LINE__);
    return nullptr;
  }
  char *hash = crypt(password, salt.c_str());
  // libcrypt answers a salt it refuses with NULL or a "*" token.
  if (hash == nullptr || hash[0] == '*') {
    orva::sys::LogError("%s:%d crypt refused the salt", kMd5Module, __LINE__);
    VRELErrSet(ERR_BAD_DATA, kMd5Module, __LINE__);
    return nullptr;
  }
  return hash;
}

}  // namespace

extern "C" {

int ORVAUserIsPasswdMD5Encrypt(const char *s) {
  return orva::account::Entry(kIsMd5Module, s == nullptr, 0, [&] { return IsMd5Hash(s) ? 1 : 0; });
}

char *SzSDKIWrapMD5Encrypt(const char *password, const char *saltSource) {
  return orva::account::Entry(kMd5Module, password == nullptr, static_cast<char *>(nullptr),
                              [&] { return Md5Encrypt(password, saltSource); });
}

}  // extern "C"
