// Test support for the account stores: a system root holding the flat files
// of a small appliance (users, groups, the SMB configuration), the settings
// the password hashes need, and helpers to read what the stores hold.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "orva/bdb.h"
#include "support/test_root.h"

namespace orva::test {

class AccountRoot {
 public:
  AccountRoot() {
    MakeDirs(root_.At("/tmp/lock"));
    Put("/etc/orvainfo.conf", "codepage=437\n");
    Put("/etc.defaults/orvainfo.conf", "unique=\"test\"\n");
    Put("/usr/orva/etc/smb.conf", "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
  }

  std::string At(const std::string &appliancePath) const { return root_.At(appliancePath); }
  void Put(const std::string &appliancePath, const std::string &content) const {
    WriteFile(At(appliancePath), content);
  }
  std::string Get(const std::string &appliancePath) const { return ReadFile(At(appliancePath)); }
  bool Has(const std::string &appliancePath) const { return FileExists(At(appliancePath)); }
  std::string Messages() const { return Get("/var/log/messages"); }
  void ForgetMessages() const { Put("/var/log/messages", ""); }

  // The four user flat files.
  void PutUsers(const std::string &passwd, const std::string &shadow, const std::string &mail,
                const std::string &smb) const {
    Put("/etc/passwd", passwd);
    Put("/etc/shadow", shadow);
    Put("/etc/mail", mail);
    Put("/usr/orva/etc/private/smbpasswd", smb);
  }

  // Moves a file's modification time, as a hand edit in another second does.
  void Touch(const std::string &appliancePath, time_t when) const {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    (void)utimes(At(appliancePath).c_str(), times);
  }

  static mode_t Mode(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

 private:
  TestRoot root_;
};

// Points ORVA_ROOT at a folder made elsewhere (a simulated appliance) for
// the life of the object.
class RootOverride {
 public:
  explicit RootOverride(const std::string &root) {
    if (const char *old = std::getenv("ORVA_ROOT")) saved_ = old;
    setenv("ORVA_ROOT", root.c_str(), 1);
  }
  ~RootOverride() {
    if (saved_) {
      setenv("ORVA_ROOT", saved_->c_str(), 1);
    } else {
      unsetenv("ORVA_ROOT");
    }
  }
  RootOverride(const RootOverride &) = delete;
  RootOverride &operator=(const RootOverride &) = delete;

 private:
  std::optional<std::string> saved_;
};

// A value of a store, its NUL dropped; nothing when absent.
inline std::optional<std::string> StoreValue(ORVABDb *table, const std::string &key) {
  void *buf = nullptr;
  int size = 0;
  std::optional<std::string> value;
  if (ORVABDbGet(table, key.c_str(), static_cast<int>(key.size()) + 1, &buf, &size) == 0) {
    value = std::string(static_cast<const char *>(buf), static_cast<size_t>(size > 0 ? size - 1 : 0));
  }
  ORVABDbFree(buf);
  return value;
}

// Every value stored under an id key ("%06d"), in the store's order.
inline std::vector<std::string> IdValues(ORVABDb *table, int id) {
  char key[16];
  std::snprintf(key, sizeof key, "%06d", id);
  std::vector<std::string> values;
  void *k = std::malloc(8), *v = nullptr;
  std::memcpy(k, key, 7);
  int ks = 7, vs = 0;
  if (ORVABDbCursorSetType(table, BDB_CURSOR_AT_KEY) == 0) {
    while (ORVABDbCursorGet(table, 1, &k, &ks, &v, &vs) == 0 && ks == 7 && std::memcmp(k, key, 7) == 0) {
      values.emplace_back(static_cast<const char *>(v), static_cast<size_t>(vs > 0 ? vs - 1 : 0));
      (void)ORVABDbCursorSetType(table, BDB_CURSOR_NEXT);
    }
  }
  ORVABDbFree(k);
  ORVABDbFree(v);
  return values;
}

}  // namespace orva::test
