// Test support for the account operations: a root of orva-sim's factory
// accounts (sim::PutAccountRoot: the account files, the settings the hashes
// and secrets need, a kernel-state file so that waits for the hardware are
// counted, not slept, and the rsync daemon's rc script stand-in, which logs
// its arguments). No flash: the account operations never reach it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts.h"
#include "orva/group.h"
#include "orva/netbkp.h"
#include "orva/share.h"
#include "orva/user.h"
#include "support/account_root.h"

namespace orva::test {

class AccountAppliance : public AccountRoot {
 public:
  AccountAppliance() { EXPECT_TRUE(sim::PutAccountRoot(At(""))); }

  std::string Commands() const { return Get("/var/log/commands.log"); }
  // Appends share sections to the SMB configuration.
  void AddShares(const std::string &sections) const {
    Put("/usr/orva/etc/smb.conf", Get("/usr/orva/etc/smb.conf") + sections);
  }
  // Puts a record into the share store (built now if it must be) that no
  // walk can read: every walk of the shares fails at it.
  void DamageShareStore() const {
    ORVASHAREDB *db = ORVAShareDBOpenDefault();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ORVABDbSet(db->pShareDb, "ZZZ", 4, "damaged", 8), 0);
    EXPECT_EQ(ORVAShareDBClose(db), 0);
  }
  void ForgetCommands() const { Put("/var/log/commands.log", ""); }
  // A key of the kernel-state file, "" when it has none.
  std::string State(const std::string &key) const {
    std::string text = "\n" + Get("/sys/orva-sim.conf");
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
  }
};

struct UserFree {
  void operator()(ORVAUSER *user) const { ORVAUserFree(user); }
};
using User = std::unique_ptr<ORVAUSER, UserFree>;

// A user record (uid and gid -1 unless given).
inline User MakeUser(const char *name, const char *password, int uid = -1, const char *desc = "",
                     const char *mail = "") {
  ORVAUSER *user = nullptr;
  EXPECT_EQ(ORVAUserAlloc(&user, name, password, uid, -1, desc, "/nonexist", "/bin/sh", 0, mail), 0);
  return User(user);
}

struct GroupFree {
  void operator()(ORVAGROUP *group) const { ORVAGroupFree(group); }
};
using Group = std::unique_ptr<ORVAGROUP, GroupFree>;

}  // namespace orva::test
