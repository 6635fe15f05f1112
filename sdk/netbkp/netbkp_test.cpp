// Network-backup accounts: the secret of a password (known answers from
// netbkp_vectors.py, computed without this library or libcrypt), the "auth
// users" line, the secrets file, and the daemon stopped around a change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <functional>
#include <string>

#include "orva/err.h"
#include "orva/netbkp.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/syscall_faults.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::AccountRoot;
using orva::test::InodeOf;

// The head ends inside the module section, so each test adds the auth line under test after it and
// kSecretsLine last.
constexpr const char *kConfHead =
    "uid = root\nuse chroot = no\nlock file = /var/lock/rsyncd.lock\n\n[NetBackup]\npath = /volume1/NetBackup\n";
constexpr const char *kSecretsLine = "secrets file = /etc/rsyncd.secrets\n";

// Put and Get write and read files of the appliance, At gives the real path of a system path
// inside it, and Messages and Commands return what was logged and run.
class NetBackup : public ::testing::Test {
 protected:
  std::string Conf() const { return box_.Get(SZF_RSYNCD_CONF); }
  std::string Secrets() const { return box_.Get(SZF_RSYNCD_SECRETS); }
  // A path that cannot be stat'ed gives an all-zero status, since st starts zeroed.
  struct stat Status(const char *path) const {
    struct stat st {};
    (void)stat(box_.At(path).c_str(), &st);
    return st;
  }
  AccountAppliance box_;
};

// Returns the secret, or "(failed)" so that a failure shows in the comparison. size lets a caller
// claim less than the 64-byte buffer.
std::string Des(const char *password, int size = 64) {
  char out[64];
  if (ORVANetBkpCryptPass(password, out, size) != 0) return "(failed)";
  return out;
}

TEST_F(NetBackup, DesHalfUsesTheSaltSettingWithItsDefault) {
  // Known answers under the default salt. The 5-byte buffer keeps four characters and the NUL.
  EXPECT_EQ(Des("admin"), "kq0f2AoPBTv.E");
  EXPECT_EQ(Des("Rsync-Pass1"), "kqcwnu1F/sAYk");
  EXPECT_EQ(Des("Rsync-Pass1", 5), "kqcw");  // cut to the buffer
  // No setting anywhere: the built-in default, "kqzt".
  box_.Put("/etc/orvainfo.conf", "codepage=\"437\"\n");
  // Both setting files exist but neither sets netbkp_crypt_salt, so Salt falls back to
  // NETBKP_CRYPT_SALT_DEFAULT and the answer is unchanged.
  box_.Put("/etc.defaults/orvainfo.conf", "unique=\"test\"\n");
  EXPECT_EQ(Des("admin"), "kq0f2AoPBTv.E");
  // The system's own setting wins over the factory's.
  box_.Put("/etc/orvainfo.conf", "netbkp_crypt_salt=\"Zy\"\n");
  box_.Put("/etc.defaults/orvainfo.conf", "netbkp_crypt_salt=\"kqzt\"\n");
  // The answer begins with the salt taken from /etc/orvainfo.conf, as DES crypt output does.
  EXPECT_EQ(Des("Rsync-Pass1"), "ZybRX5oMLDcZM");
  // A salt that crypt() refuses is a failure, not a secret of "*0".
  box_.Put("/etc/orvainfo.conf", "netbkp_crypt_salt=\"!!\"\n");
  // out holds text beforehand, so the check can see CryptPass clear it on failure.
  char out[32] = "untouched";
  EXPECT_EQ(ORVANetBkpCryptPass("admin", out, sizeof out), -1);
  // crypt_r answers this salt with a "*" token, which CryptPass turns into ERR_BAD_DATA.
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
  EXPECT_STREQ(out, "");
  EXPECT_NE(box_.Messages().find("ORVANetBkpCryptPass("), std::string::npos) << box_.Messages();
  EXPECT_NE(box_.Messages().find("): crypt() failed!!"), std::string::npos);
  // A null password and a negative size are refused before crypt runs, leaving ERR_BAD_PARAMETERS
  // as the last error.
  EXPECT_EQ(ORVANetBkpCryptPass(nullptr, out, sizeof out), -1);
  EXPECT_EQ(ORVANetBkpCryptPass("x", out, -1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// The stored secret of a new account: "DES|base64 of the scrambled
// password" (scrambled bytes as many as the password's).
TEST_F(NetBackup, SecretOfANewAccountIsDesAndScrambledBase64) {
  struct Row {
    const char *password, *line;
  } rows[] = {
      {"Rsync-Pass1", "rsync:kqcwnu1F/sAYk|feTOebeRSZbIaJ8="},
      // Scrambled to a 0 byte at the start of the fourth group: the text ends there.
      {"aaaaaaaaa|tail", "rsync:kqVMV529rEPBw|0oOWXcPftZZt"},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       "rsync:kqeYVV0MyxeG.|4SWuzW1NlgxJi4bCVvy6OP6ZLOEQ57WpaicpM2UCFOhDUVX5WkOQKQ=="},
      {"", nullptr},  // no password: no secret either
  };
  // Each row starts from a secrets file with root's line only, so the expected rsync line is
  // simply appended.
  for (const Row &row : rows) {
    box_.Put(SZF_RSYNCD_SECRETS, "root:kq0f2AoPBTv.E|0sasoZU=\n");
    // An empty password adds no line and the call still returns 0.
    EXPECT_EQ(NetBackupAuthUserSet(nullptr, "rsync", row.password), 0) << row.password;
    std::string line = row.line != nullptr ? std::string(row.line) + "\n" : "";
    EXPECT_EQ(Secrets(), "root:kq0f2AoPBTv.E|0sasoZU=\n" + line) << row.password;
  }
  // No message in the log may contain any part of the password.
  EXPECT_EQ(box_.Messages().find("Pass1"), std::string::npos) << "no password in the log";
}

TEST(NetBackupAccount, RootAdminAndRsyncInAnyCase) {
  // The match ignores case but not extra or missing characters, and the empty name matches
  // nothing.
  for (const char *name : {"root", "ROOT", "Admin", "rsync", "RSYNC"}) EXPECT_EQ(IsNetBackupAccount(name), 1) << name;
  for (const char *name : {"rsync2", "xroot", "adm", "", "r\xc3\xb6ot"}) EXPECT_EQ(IsNetBackupAccount(name), 0) << name;
  EXPECT_EQ(IsNetBackupAccount(nullptr), 0);
}

TEST_F(NetBackup, AuthUsersLineNeverAdmitsAnyone) {
  const std::string longNames = "auth users = aaaaaaaaaaaaa1,aaaaaaaaaaaaa2,aaaaaaaaaaaaa3,aaaaaaaaaaaaa4,"
                                "aaaaaaaaaaaaa5,aaaaaaaaaaaaa6,aaaaaaaaaaaaa7,aaaaaaaaaaaaa8\n";
  struct Row {
    const char *what;
    std::string before;
    int operation;
    const char *oldName, *newName;
    int result;
    std::string after;  // "" for unchanged
    // Text that must appear in the log, or null for no check.
    const char *logged;
  } rows[] = {
      {"add", "auth users = root\n", NETBKP_ADD, nullptr, "rsync", 0, "auth users = root,rsync\n", nullptr},
      {"add again in another case", "auth users = root,rsync\n", NETBKP_ADD, nullptr, "ROOT", 0, "", nullptr},
      {"change", "auth users = root,admin\n", NETBKP_MODIFY, "root", "rsync", 0, "auth users = rsync,admin\n",
       nullptr},
      {"change onto a listed name", "auth users = root,rsync\n", NETBKP_MODIFY, "root", "rsync", 0,
       "auth users = rsync\n", nullptr},
      {"change of one not listed", "auth users = root\n", NETBKP_MODIFY, "rsync", "RSYNC", 0,
       "auth users = root,RSYNC\n", nullptr},
      {"remove the last: the module is disabled", "auth users = root\n", NETBKP_DELETE, "root", nullptr, 0,
       "max connections = -1\n", nullptr},
      {"add to a disabled module: in the same place", "max connections = -1\n", NETBKP_ADD, nullptr, "rsync", 0,
       "auth users = rsync\n", nullptr},
      {"remove one not listed", "auth users = root\n", NETBKP_DELETE, "rsync", nullptr, 0, "auth users = root\n",
       "SzVRELSzListRemove() failed!! szOldName=rsync"},
      {"whole names, blanks around them", "auth users = rootx , rsync\n", NETBKP_DELETE, "root", nullptr, 0,
       "auth users = rootx,rsync\n", "SzVRELSzListRemove() failed!! szOldName=root"},
      {"no line: added at the end", "", NETBKP_ADD, nullptr, "rsync", 0, "auth users = rsync\n", nullptr},
      {"no line: nothing to remove", "", NETBKP_DELETE, "rsync", nullptr, 0, "", nullptr},
      {"a comment is no line", "# auth users = admin\n", NETBKP_ADD, nullptr, "rsync", 0,
       "# auth users = admin\nauth users = rsync\n", nullptr},
      {"too long a line", longNames, NETBKP_ADD, nullptr, "rsync", -1, "", "the auth users line would be longer"},
      {"name too long", "auth users = root\n", NETBKP_ADD, nullptr, "abcdefghijklmno", -1, "", ": bad parameters"},
      {"name with a comma", "auth users = root\n", NETBKP_ADD, nullptr, "a,b", -1, "", ": bad parameters"},
      {"add without a name", "auth users = root\n", NETBKP_ADD, "root", nullptr, -1, "", ": bad parameters"},
      {"change without an old name", "auth users = root\n", NETBKP_MODIFY, nullptr, "rsync", -1, "",
       ": bad parameters"},
      {"unknown operation", "auth users = root\n", 4, "root", "rsync", -1, "", ": bad parameters"},
  };
  // Each row writes a fresh configuration with its line between kConfHead and kSecretsLine, and
  // clears earlier messages.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string before = kConfHead + row.before + kSecretsLine;
    box_.Put(SZF_RSYNCD_CONF, before);
    box_.ForgetMessages();
    // The inode shows whether the file was replaced; a refused call must leave the same file in
    // place.
    ino_t inode = InodeOf(box_.At(SZF_RSYNCD_CONF));
    EXPECT_EQ(NetBackupSetAuthUser(row.oldName, row.newName, row.operation), row.result);
    // The result is checked one of three ways. An empty after means unchanged text. A row with no
    // auth line, or only a comment, expects the new line appended after kSecretsLine, using
    // after's text beyond before. Any other row expects the line replaced in place.
    if (row.after.empty()) {
      EXPECT_EQ(Conf(), before);
      if (row.result < 0) {
        EXPECT_EQ(InodeOf(box_.At(SZF_RSYNCD_CONF)), inode);
      }
    } else if (row.before.empty() || row.before[0] == '#') {
      EXPECT_EQ(Conf(), before + row.after.substr(row.before.size()));
    } else {
      EXPECT_EQ(Conf(), kConfHead + row.after + kSecretsLine);
    }
    if (row.logged != nullptr) {
      EXPECT_NE(box_.Messages().find(row.logged), std::string::npos) << box_.Messages();
    }
  }
}

// Rows without a file start with none. Any other file is given mode 0666 and owner 1000:1000, so
// the 0640 mode and root owner checked afterwards can only come from SecureSecretsFile.
TEST_F(NetBackup, SecretsLinesAreWholeNamesAndOneLinePerAccount) {
  struct Row {
    const char *what;
    const char *before;  // nullptr: no file
    const char *oldName, *newName, *secret;
    const char *after;
  } rows[] = {
      {"new file", nullptr, nullptr, "rsync", "s1|t1", "rsync:s1|t1\n"},
      {"appended", "root:r|r\n", nullptr, "rsync", "s1|t1", "root:r|r\nrsync:s1|t1\n"},
      {"appended after an unterminated line", "root:r|r", nullptr, "rsync", "s1|t1", "root:r|r\nrsync:s1|t1\n"},
      {"a stale line of the new account is replaced, not doubled", "rsync:old|old\nroot:r|r\n", nullptr, "rsync",
       "s1|t1", "rsync:s1|t1\nroot:r|r\n"},
      {"renamed in place", "xroot:x|x\nroot:r|r\nadmin:a|a\n", "root", "rsync", "s1|t1",
       "xroot:x|x\nrsync:s1|t1\nadmin:a|a\n"},
      {"renamed, every line of both names becoming one", "root:r|r\nrsync:q|q\nroot:r2|r2\n", "root", "rsync",
       "s1|t1", "rsync:s1|t1\n"},
      {"renamed without an old line: appended", "admin:a|a\n", "root", "rsync", "s1|t1", "admin:a|a\nrsync:s1|t1\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    (void)unlink(box_.At(SZF_RSYNCD_SECRETS).c_str());
    if (row.before != nullptr) {
      box_.Put(SZF_RSYNCD_SECRETS, row.before);
      ASSERT_EQ(chmod(box_.At(SZF_RSYNCD_SECRETS).c_str(), 0666), 0);
      ASSERT_EQ(chown(box_.At(SZF_RSYNCD_SECRETS).c_str(), 1000, 1000), 0);
    }
    EXPECT_EQ(NetBackupSetRsyncdSecrets(row.oldName, row.newName, row.secret), 0);
    EXPECT_EQ(Secrets(), row.after);
    struct stat st = Status(SZF_RSYNCD_SECRETS);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(NETBKP_SECRETS_GID));
  }
  // Nothing that would add a line or a field is written.
  box_.Put(SZF_RSYNCD_SECRETS, "root:r|r\n");
  // Each case is refused with ERR_BAD_PARAMETERS and the file is left as it was: a newline in the
  // secret, a colon in the name, a 15-character name, and a null name or secret.
  for (auto [name, secret] : {std::pair<const char *, const char *>{"rsync", "a\nroot:evil"}, {"ro:ot", "x"},
                              {"abcdefghijklmno", "x"}, {nullptr, "x"}, {"rsync", nullptr}}) {
    EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, name, secret), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  }
  EXPECT_EQ(Secrets(), "root:r|r\n");
  EXPECT_NE(box_.Messages().find(": bad argument"), std::string::npos);
}

// Made 0600: when the owner cannot be given, the new file is still readable
// by root alone, and the call says it failed.
TEST_F(NetBackup, NewSecretsFileIsNeverReadableByOthers) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  (void)unlink(box_.At(SZF_RSYNCD_SECRETS).c_str());
  // fchown and fchownat fail with EPERM inside RunWithFaults. The callback returns 0 only when the
  // call fails with ERR_WRITE_FAILED.
  int status = orva::test::RunWithFaults({SYS_fchown, SYS_fchownat}, EPERM, [] {
    return NetBackupSetRsyncdSecrets(nullptr, "rsync", "s|t") == -1 && VRELErrGet() == ERR_WRITE_FAILED ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  // CreateFile wrote the line before SecureSecretsFile failed, and the 0600 mode it was created
  // with remains.
  EXPECT_EQ(Secrets(), "rsync:s|t\n");
  EXPECT_EQ(AccountRoot::Mode(box_.At(SZF_RSYNCD_SECRETS)), 0600u);
}

TEST_F(NetBackup, GetAndDeleteMatchWholeNamesFromTheLineStart) {
  // xroot and rsync2 come before root and rsync to show that the prefix with its colon skips them.
  // rsync has two lines.
  box_.Put(SZF_RSYNCD_SECRETS, "xroot:wrong|x\nrsync2:wrong|y\nroot:des:with|colon\nrsync:first|1\nrsync:second|2\n");
  char out[64];
  EXPECT_EQ(ORVANetBackupGetServerPasswd("root", out, sizeof out), 0);
  EXPECT_STREQ(out, "des:with|colon");
  // A 6-byte buffer holds "first" and its NUL.
  EXPECT_EQ(ORVANetBackupGetServerPasswd("rsync", out, 6), 0);
  EXPECT_STREQ(out, "first");  // cut to the buffer
  // admin has no line, so the call returns -1 with ERR_NOT_FOUND as the last error.
  EXPECT_EQ(ORVANetBackupGetServerPasswd("admin", out, sizeof out), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_NE(box_.Messages().find("can not get rsync server password!"), std::string::npos);
  // A 15-character name fails UsableName before the file is read.
  EXPECT_EQ(ORVANetBackupGetServerPasswd("abcdefghijklmno", out, sizeof out), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);

  // Both rsync lines go, while names that merely begin with rsync stay.
  EXPECT_EQ(NetBackupDelSecret("rsync"), 0);
  EXPECT_EQ(Secrets(), "xroot:wrong|x\nrsync2:wrong|y\nroot:des:with|colon\n");
  ino_t inode = InodeOf(box_.At(SZF_RSYNCD_SECRETS));
  // Nothing matches, so finish returns kKeepFile: the inode is unchanged and the call still
  // succeeds.
  EXPECT_EQ(NetBackupDelSecret("admin"), 0);
  EXPECT_EQ(InodeOf(box_.At(SZF_RSYNCD_SECRETS)), inode) << "nothing to remove: the file is kept";
  (void)unlink(box_.At(SZF_RSYNCD_SECRETS).c_str());
  // With no file, DelSecret fails at stat rather than creating one.
  EXPECT_EQ(NetBackupDelSecret("root"), -1);
  EXPECT_NE(box_.Messages().find("stat(/etc/rsyncd.secrets) failed!"), std::string::npos);
}

TEST_F(NetBackup, ChangeStopsTheDaemonAndStartsItOnEveryWayOut) {
  // The configuration has no secrets line, so NameSecretsFile appends one after the auth users
  // line.
  box_.Put(SZF_RSYNCD_CONF, std::string(kConfHead) + "auth users = root\n");
  EXPECT_EQ(ORVANetBackupSetServerPasswd(nullptr, "rsync", "s1|t1", NETBKP_ADD), 0);
  EXPECT_EQ(Conf(), std::string(kConfHead) + "auth users = root,rsync\n" + kSecretsLine);
  // root's line was already in the secrets file, and rsync's is appended with the secret as given.
  EXPECT_EQ(Secrets(), "root:kq0f2AoPBTv.E|0sasoZU=\nrsync:s1|t1\n");
  EXPECT_EQ(box_.Commands(), "/usr/orva/etc/rc.d/S84rsyncd.sh stop\n/usr/orva/etc/rc.d/S84rsyncd.sh start\n");
  // The daemon is stopped once and started once, with a 2-second pause recorded in the appliance's
  // state.
  EXPECT_EQ(box_.State("sleep.seconds"), "2");

  // DELETE takes only the old name, and both the auth entry and the secrets line go.
  EXPECT_EQ(ORVANetBackupSetServerPasswd("rsync", nullptr, nullptr, NETBKP_DELETE), 0);
  EXPECT_EQ(Conf(), std::string(kConfHead) + "auth users = root\n" + kSecretsLine);
  EXPECT_EQ(Secrets(), "root:kq0f2AoPBTv.E|0sasoZU=\n");

  // Failures after the stop: the daemon is started all the same.
  struct Failure {
    const char *what;
    std::function<void()> arrange;
    const char *oldName, *newName, *secret;
    int operation;
  } failures[] = {
      {"auth users",
       [&] {
         (void)unlink(box_.At(SZF_RSYNCD_CONF).c_str());
         orva::test::MakeDirs(box_.At(SZF_RSYNCD_CONF));
       },
       nullptr, "rsync", "s|t", NETBKP_ADD},
      {"secrets", [] {}, "root", "root", "s|t\nrsync:x", NETBKP_MODIFY},
  };
  // Each failure starts from a fresh configuration and an empty command log, and arrange runs last
  // so it can replace the file.
  for (const Failure &failure : failures) {
    SCOPED_TRACE(failure.what);
    (void)unlink(box_.At(SZF_RSYNCD_CONF).c_str());
    box_.Put(SZF_RSYNCD_CONF, std::string(kConfHead) + "auth users = root\n" + kSecretsLine);
    box_.ForgetCommands();
    failure.arrange();
    EXPECT_EQ(ORVANetBackupSetServerPasswd(failure.oldName, failure.newName, failure.secret, failure.operation), -1);
    EXPECT_NE(VRELErrGet(), 0);
    // Even when the call fails, it stops and then starts the daemon, and the secrets file keeps
    // its earlier content.
    EXPECT_EQ(box_.Commands(), "/usr/orva/etc/rc.d/S84rsyncd.sh stop\n/usr/orva/etc/rc.d/S84rsyncd.sh start\n");
    EXPECT_EQ(Secrets(), "root:kq0f2AoPBTv.E|0sasoZU=\n");
    (void)rmdir(box_.At(SZF_RSYNCD_CONF).c_str());
  }

  // Bad arguments: the daemon is never touched.
  box_.ForgetCommands();
  // A missing secret for ADD and a missing new name for MODIFY both fail ArgumentsFit before
  // DaemonStopped is built, so no command runs.
  EXPECT_EQ(ORVANetBackupSetServerPasswd(nullptr, "rsync", nullptr, NETBKP_ADD), -1);
  EXPECT_EQ(ORVANetBackupSetServerPasswd("root", nullptr, "x", NETBKP_MODIFY), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(box_.Commands(), "");
}

TEST_F(NetBackup, ScriptThatCannotRunIsLoggedAndTheChangeStands) {
  box_.Put(SZF_RSYNCD_CONF, std::string(kConfHead) + "auth users = root\n" + kSecretsLine);
  ASSERT_EQ(unlink(box_.At(SZF_RSYNCD_RC).c_str()), 0);
  // With the script path made a directory, neither command can run. Both failures are only logged,
  // and the change still returns 0.
  orva::test::MakeDirs(box_.At(SZF_RSYNCD_RC));  // not a program
  EXPECT_EQ(ORVANetBackupSetServerPasswd(nullptr, "rsync", "s|t", NETBKP_ADD), 0);
  EXPECT_EQ(Secrets(), "root:kq0f2AoPBTv.E|0sasoZU=\nrsync:s|t\n");
  EXPECT_NE(box_.Messages().find("): failed to stop S84rsyncd.sh."), std::string::npos) << box_.Messages();
  EXPECT_NE(box_.Messages().find("(ORVANetBackupSetServerPasswd): failed to start S84rsyncd.sh."), std::string::npos);
}

}  // namespace
