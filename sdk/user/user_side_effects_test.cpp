// What a written user changes beyond the user files: AFP guest login, the
// network-backup accounts and their mail group; and hashes stored as given.
#include <gtest/gtest.h>

#include <string>

#include "orva/err.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::MakeUser;
using orva::test::User;

constexpr const char *kStop = "/usr/orva/etc/rc.d/S84rsyncd.sh stop\n";
constexpr const char *kStart = "/usr/orva/etc/rc.d/S84rsyncd.sh start\n";

class SideEffects : public ::testing::Test {
 protected:
  std::string Afpd() const { return box_.Get(SZF_AFPD_CONF); }
  std::string AuthLine() const {
    std::string conf = box_.Get(SZF_RSYNCD_CONF);
    size_t at = conf.find("auth users");
    if (at == std::string::npos) at = conf.find("max connections");
    return at == std::string::npos ? "(none)" : conf.substr(at, conf.find('\n', at) - at);
  }
  std::string Smmsp() const {
    std::string group = box_.Get("/etc/group");
    size_t at = group.find("\nsmmsp:");
    return group.substr(at + 1, group.find('\n', at + 1) - at - 1);
  }
  int Set(const char *oldName, const char *name, const char *password) {
    User user = MakeUser(name, password);
    if (password == nullptr) user->szPasswd = nullptr;  // locked
    return ORVAUserSet(oldName, user.get());
  }
  AccountAppliance box_;
};

TEST_F(SideEffects, GuestPasswordDecidesAfpGuestLogin) {
  struct Row {
    const char *password;  // nullptr: locked
    const char *uamlist;
  } rows[] = {
      // The factory's guest: an old stored hash of "", given back.
      {"$1$orvasim1$3jWiKPGb6aD0gQbgWIIc50", "-uamlist uams_guest.so,"},
      {"pw", "-uamlist uams_noguest.so,"},
      {"", "-uamlist uams_guest.so,"},
      {"*", "-uamlist uams_guest.so,"},  // what "" stored, given back
      {nullptr, "-uamlist uams_noguest.so,"},  // locked: no login without a password either
      {"!", "-uamlist uams_noguest.so,"},  // what NULL stored, given back
  };
  box_.Put(SZF_AFPD_CONF, "- -transall -uamlist uams_noguest.so,uams_clrtxt.so,uams_dhx.so -nosavepassword\n");
  for (const Row &row : rows) {
    ASSERT_EQ(Set("guest", "guest", row.password), 0) << box_.Messages();
    EXPECT_NE(Afpd().find(row.uamlist), std::string::npos) << (row.password ? row.password : "(locked)") << Afpd();
  }
  // No "-uamlist" line: the file is left alone; no file: logged, the user is written.
  box_.Put(SZF_AFPD_CONF, "# no list\n- -transall uams_guest.so\n");
  ino_t inode = orva::test::InodeOf(box_.At(SZF_AFPD_CONF));
  EXPECT_EQ(Set("guest", "guest", "pw"), 0);
  EXPECT_EQ(orva::test::InodeOf(box_.At(SZF_AFPD_CONF)), inode);
  ASSERT_EQ(unlink(box_.At(SZF_AFPD_CONF).c_str()), 0);
  EXPECT_EQ(Set("guest", "guest", "pw2"), 0);
  EXPECT_NE(box_.Messages().find("/usr/orva/etc/afpd.conf not found!"), std::string::npos);
  EXPECT_NE(box_.Messages().find("SDKISetGuestAfpd failed. orvaerr=0x0700"), std::string::npos);
  EXPECT_EQ(SDKISetGuestAfpd(1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NO_SUCH_FILE);
}

TEST_F(SideEffects, NetworkBackupAccountsFollowTheirUsers) {
  // Created: in the mail group, admitted, with its secret.
  ASSERT_EQ(Set(nullptr, "rsync", "Rsync-Pass1"), 0) << box_.Messages();
  EXPECT_EQ(Smmsp(), "smmsp:x:25:smmsp,admin,rsync");
  EXPECT_EQ(AuthLine(), "auth users = root,rsync");
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "root:kq0f2AoPBTv.E|0sasoZU=\nrsync:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\n");
  EXPECT_EQ(box_.Commands(), std::string(kStop) + kStart);

  // admin's new password goes to the account "root".
  ASSERT_EQ(Set("admin", "admin", "Rsync-Pass1"), 0);
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS),
            "root:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\nrsync:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\n");
  EXPECT_EQ(AuthLine(), "auth users = root,rsync");

  // Locked, or without a password: the account keeps no secret (its old
  // password no longer works), and its stored hash given back makes none.
  for (const char *none : {static_cast<const char *>(nullptr), ""}) {
    SCOPED_TRACE(none == nullptr ? "locked" : "empty");
    ASSERT_EQ(Set("rsync", "rsync", "Rsync-Pass1"), 0);
    ASSERT_EQ(AuthLine(), "auth users = root,rsync");
    ASSERT_EQ(Set("rsync", "rsync", none), 0);
    EXPECT_EQ(AuthLine(), "auth users = root");
    EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "root:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\n");
    EXPECT_EQ(Smmsp(), "smmsp:x:25:smmsp,admin,rsync");
    ORVAUSER *read = nullptr;
    ASSERT_EQ(ORVAUserGet("rsync", &read), 0);
    User stored(read);
    ASSERT_EQ(ORVAUserSet("rsync", stored.get()), 0);
    EXPECT_EQ(AuthLine(), "auth users = root");
    EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "root:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\n");
  }
  // A password again: admitted again.
  ASSERT_EQ(Set("rsync", "rsync", "Rsync-Pass1"), 0);
  EXPECT_EQ(AuthLine(), "auth users = root,rsync");

  // Renamed to a user that is no account: out of the group and the daemon.
  box_.ForgetCommands();
  ASSERT_EQ(Set("rsync", "bob", "x"), 0);
  EXPECT_EQ(Smmsp(), "smmsp:x:25:smmsp,admin");
  EXPECT_EQ(AuthLine(), "auth users = root");
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "root:kqcwnu1F/sAYk|feTOebeRSZbIaJ8=\n");
  EXPECT_EQ(box_.Commands(), std::string(kStop) + kStart);
  // A user that is no account touches none of it.
  box_.ForgetCommands();
  ASSERT_EQ(Set("bob", "bob", "y"), 0);
  EXPECT_EQ(box_.Commands(), "");
  // The protected admin is never renamed: its account stays.
  EXPECT_EQ(Set("admin", "boss", "z"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_PROTECTED);
  EXPECT_EQ(AuthLine(), "auth users = root");
  EXPECT_EQ(Smmsp(), "smmsp:x:25:smmsp,admin");
}

// A new secret that cannot be made (the settings hold no rotor key for the
// scrambler) leaves no old one behind: the account is closed, the user
// operation still succeeds, the log says why.
TEST_F(SideEffects, AnAccountWhoseNewSecretCannotBeMadeIsClosed) {
  ASSERT_EQ(Set(nullptr, "rsync", "Rsync-Pass1"), 0) << box_.Messages();
  ASSERT_EQ(AuthLine(), "auth users = root,rsync");
  for (const char *settings : {"/etc/orvainfo.conf", "/etc.defaults/orvainfo.conf"}) {
    std::string kept;
    std::string text = box_.Get(settings);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      if (line.rfind("strcrypt_", 0) != 0) kept += line;
      at = end == std::string::npos ? text.size() : end + 1;
    }
    box_.Put(settings, kept);
  }
  struct Row {
    const char *oldName, *name, *password, *account;
  } rows[] = {
      {"admin", "admin", "New-Pass2", "root"},  // admin's secret is the account "root"
      {"rsync", "RSYNC", "New-Pass3", "rsync"},  // renamed (in letter case) with a new password
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    box_.ForgetMessages();
    EXPECT_EQ(Set(row.oldName, row.name, row.password), 0) << box_.Messages();
    std::string secrets = box_.Get(SZF_RSYNCD_SECRETS);
    EXPECT_EQ(secrets.find(std::string(row.account) + ":"), std::string::npos) << secrets;
    EXPECT_EQ(AuthLine().find(row.account), std::string::npos) << AuthLine();
    EXPECT_NE(box_.Messages().find("no network-backup secret can be made for [" + std::string(row.name) + "]"),
              std::string::npos)
        << box_.Messages();
  }
  EXPECT_EQ(AuthLine(), NETBKP_DISABLED_LINE) << "no account is left";
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "");
}

// Hashes given as they are change an account's password, but no secret
// can be made of them: the account is closed. The same hash given back
// changes nothing.
TEST_F(SideEffects, NewHashesCloseANetworkBackupAccount) {
  ASSERT_EQ(Set(nullptr, "rsync", "Rsync-Pass1"), 0) << box_.Messages();
  ORVAUSER *read = nullptr;
  ASSERT_EQ(ORVAUserGet("rsync", &read), 0);
  User rsync(read);
  const std::string same = rsync->szPasswd;
  char lm[USER_SMB_HASH_SIZE], nt[USER_SMB_HASH_SIZE];
  ASSERT_EQ(ORVAUserGetSmbPasswd("rsync", lm, sizeof lm, nt, sizeof nt), 0);
  ORVAUSER *users[] = {rsync.get()};
  const char *lms[] = {lm}, *nts[] = {nt};
  const char *unchanged[] = {same.c_str()};
  const std::string secrets = box_.Get(SZF_RSYNCD_SECRETS);
  ASSERT_EQ(ORVAUserSetPasswd(users, unchanged, lms, nts, 1), 0) << box_.Messages();
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), secrets);
  EXPECT_EQ(AuthLine(), "auth users = root,rsync");

  const char *changed[] = {"$1$abcdefgh$0123456789012345678901"};
  ASSERT_EQ(ORVAUserSetPasswd(users, changed, lms, nts, 1), 0) << box_.Messages();
  EXPECT_EQ(box_.Get(SZF_RSYNCD_SECRETS), "root:kq0f2AoPBTv.E|0sasoZU=\n");
  EXPECT_EQ(AuthLine(), "auth users = root");
  EXPECT_NE(box_.Messages().find("[rsync] has new password hashes"), std::string::npos) << box_.Messages();
}

TEST_F(SideEffects, HashesAreStoredAsGivenAndNothingHalf) {
  ASSERT_EQ(Set(nullptr, "dave", "pw"), 0);
  box_.ForgetMessages();
  User dave = MakeUser("DAVE", ""), guest = MakeUser("guest", ""), ghost = MakeUser("ghost", "");
  ORVAUSER *users[] = {dave.get(), guest.get(), ghost.get(), nullptr};
  const char *hashes[] = {"$1$abcdefgh$0123456789012345678901", "$1$x$y", "$1$g$h", "h"};
  const char *lms[] = {"11111111111111111111111111111111", "22:22", "33", "44"};
  const char *nts[] = {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BB", "CC", "DD"};
  std::string before = box_.Get("/etc/shadow");
  size_t at = before.find("\nguest:");
  std::string guestShadow = before.substr(at, before.find('\n', at + 1) - at + 1);
  EXPECT_EQ(ORVAUserSetPasswd(users, hashes, lms, nts, 4), -1) << "two entries were left out";
  std::string shadow = box_.Get("/etc/shadow"), smb = box_.Get("/usr/orva/etc/private/smbpasswd");
  EXPECT_NE(shadow.find("\ndave:$1$abcdefgh$0123456789012345678901:"), std::string::npos) << shadow;
  EXPECT_NE(smb.find("\ndave:1026:11111111111111111111111111111111:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA:[U          ]:LCT-"),
            std::string::npos)
      << smb;
  EXPECT_NE(shadow.find(guestShadow), std::string::npos) << "a hash holding a colon is refused";
  EXPECT_NE(box_.Messages().find("ORVABDbGet pPWDShadow [ghost] failed."), std::string::npos) << box_.Messages();

  // A user without an SMB line: neither line is written, nothing dumped.
  box_.Put("/usr/orva/etc/private/smbpasswd", "");
  box_.Touch("/usr/orva/etc/private/smbpasswd", time(nullptr) + 5);
  ino_t inode = orva::test::InodeOf(box_.At("/etc/shadow"));
  const char *other[] = {"$1$zz$zz"};
  ORVAUSER *one[] = {dave.get()};
  EXPECT_EQ(ORVAUserSetPasswd(one, other, lms, nts, 1), -1);
  EXPECT_EQ(orva::test::InodeOf(box_.At("/etc/shadow")), inode);
  ORVAUSER *read = nullptr;
  ASSERT_EQ(ORVAUserGet("dave", &read), 0);
  EXPECT_STREQ(read->szPasswd, "$1$abcdefgh$0123456789012345678901") << "the shadow line is not half written";
  ORVAUserFree(read);
  EXPECT_EQ(ORVAUserSetPasswd(one, other, lms, nts, 0), 0);
  EXPECT_EQ(ORVAUserSetPasswd(nullptr, other, lms, nts, 1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
