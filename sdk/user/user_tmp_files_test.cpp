// The flat files' fixed temporary names, for callers that write new flat
// files themselves: renamed over the flat files in their order, or removed;
// the store's own dump never uses them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "orva/err.h"
#include "orva/lock.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "support/account_root.h"

namespace {

using orva::test::AccountRoot;

const char kPasswd[] = "admin:x:1024:100::/nonexist:/bin/sh\n";
const char kShadow[] = "admin:!:18000:0:99999:7:::\n";
const char kSmb[] =
    "admin:1024:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:[DU         ]:LCT-5F5E1000:\n";

class UserTmpFiles : public ::testing::Test {
 protected:
  UserTmpFiles() {
    root_.PutUsers(kPasswd, kShadow, "# record user email\n", kSmb);
    for (const char *file : {"/etc/passwd", "/etc/mail"}) EXPECT_EQ(chmod(root_.At(file).c_str(), 0644), 0);
    for (const char *file : {"/etc/shadow", "/usr/orva/etc/private/smbpasswd"}) {
      EXPECT_EQ(chmod(root_.At(file).c_str(), 0600), 0);
    }
  }
  // A temporary file as a caller writes it: its own mode, a new time.
  void PutTmp(const char *appliancePath, const std::string &content) const {
    root_.Put(appliancePath, content);
    EXPECT_EQ(chmod(root_.At(appliancePath).c_str(), 0644), 0);
    root_.Touch(appliancePath, time(nullptr) + 5);
  }
  bool Has(const char *appliancePath) const {
    struct stat st {};
    return lstat(root_.At(appliancePath).c_str(), &st) == 0;
  }

  AccountRoot root_;
};

TEST_F(UserTmpFiles, EachTemporaryFileThatExistsReplacesItsFlatFile) {
  const std::string passwd = std::string(kPasswd) + "bob:x:1030:100::/nonexist:/bin/sh\n";
  const std::string shadow = std::string(kShadow) + "bob:!:18000:0:99999:7:::\n";
  PutTmp(SZF_PASSWD_TMP, passwd);
  PutTmp(SZF_SHADOW_TMP, shadow);
  ASSERT_EQ(UserRenameTmpFiles(), 0) << root_.Messages();
  EXPECT_EQ(root_.Get("/etc/passwd"), passwd);
  EXPECT_EQ(root_.Get("/etc/shadow"), shadow);
  EXPECT_EQ(root_.Get("/usr/orva/etc/private/smbpasswd"), kSmb) << "no temporary file: left as it was";
  EXPECT_FALSE(Has(SZF_PASSWD_TMP));
  EXPECT_FALSE(Has(SZF_SHADOW_TMP));
  // The password hashes stay readable by root alone, whatever mode the
  // caller's file had.
  EXPECT_EQ(AccountRoot::Mode(root_.At("/etc/shadow")), 0600u);
  EXPECT_EQ(AccountRoot::Mode(root_.At("/etc/passwd")), 0644u);
  // The store follows the files.
  ORVAUSER *bob = nullptr;
  EXPECT_EQ(ORVAUserGet("bob", &bob), 0) << root_.Messages();
  ORVAUserFree(bob);
  // Nothing left to rename.
  EXPECT_EQ(UserRenameTmpFiles(), 0);
}

TEST_F(UserTmpFiles, OneFileThatCannotBePlacedKeepsEveryFlatFileAsItWas) {
  // A shadow copy that is a link is never put in place, and the others,
  // which would change with it, wait too.
  PutTmp(SZF_SMBPASSWD_TMP,
         "admin:1024:" + std::string(32, 'A') + ":" + std::string(32, 'B') + ":[U          ]:LCT-5F5E1000:\n");
  root_.Put("/elsewhere", "admin::18000:0:99999:7:::\n");
  ASSERT_EQ(symlink(root_.At("/elsewhere").c_str(), root_.At(SZF_SHADOW_TMP).c_str()), 0);
  PutTmp(SZF_PASSWD_TMP, "admin:x:1024:100:changed:/nonexist:/bin/sh\n");
  EXPECT_EQ(UserRenameTmpFiles(), -1);
  EXPECT_EQ(VRELErrGet(), ERR_RENAME_FAILED);
  EXPECT_NE(root_.Messages().find("rename /etc/shadow.tmp file failed!"), std::string::npos) << root_.Messages();
  EXPECT_EQ(root_.Get("/usr/orva/etc/private/smbpasswd"), kSmb);
  EXPECT_EQ(root_.Get("/etc/shadow"), kShadow);
  EXPECT_EQ(root_.Get("/etc/passwd"), kPasswd);
  EXPECT_TRUE(Has(SZF_PASSWD_TMP));
  EXPECT_TRUE(Has(SZF_SMBPASSWD_TMP));

  // Removed: every temporary file, a link itself and not what it names.
  ASSERT_EQ(UserRemoveTmpFiles(), 0) << root_.Messages();
  for (const char *file : {SZF_PASSWD_TMP, SZF_SHADOW_TMP, SZF_MAIL_TMP, SZF_SMBPASSWD_TMP}) EXPECT_FALSE(Has(file));
  EXPECT_EQ(root_.Get("/elsewhere"), "admin::18000:0:99999:7:::\n");
  EXPECT_EQ(UserRemoveTmpFiles(), 0) << "none left";
}

TEST_F(UserTmpFiles, RemovalGoesOnPastAFailure) {
  PutTmp(SZF_SMBPASSWD_TMP, "x\n");
  ASSERT_EQ(mkdir(root_.At(SZF_SHADOW_TMP).c_str(), 0700), 0);
  root_.Put(std::string(SZF_SHADOW_TMP) + "/inside", "x\n");  // a folder that unlink cannot remove
  PutTmp(SZF_MAIL_TMP, "x\n");
  EXPECT_EQ(UserRemoveTmpFiles(), -1);
  EXPECT_EQ(VRELErrGet(), ERR_REMOVE_FAILED);
  EXPECT_NE(root_.Messages().find("remove /etc/shadow.tmp file failed!"), std::string::npos) << root_.Messages();
  EXPECT_FALSE(Has(SZF_SMBPASSWD_TMP));
  EXPECT_FALSE(Has(SZF_MAIL_TMP)) << "removed after the failure";
}

// The store's own dump writes under names of its own: a caller's files at
// the fixed names are neither used nor removed.
TEST_F(UserTmpFiles, TheDumpLeavesTheFixedNamesAlone) {
  PutTmp(SZF_PASSWD_TMP, "a caller's file\n");
  ORVAUSER *user = nullptr;
  ASSERT_EQ(ORVAUserAlloc(&user, "carol", "secret1", -1, -1, "", "/nonexist", "/bin/sh", 0, ""), 0);
  EXPECT_EQ(ORVAUserSet(nullptr, user), 0) << root_.Messages();
  ORVAUserFree(user);
  EXPECT_NE(root_.Get("/etc/passwd").find("carol:x:"), std::string::npos);
  EXPECT_EQ(root_.Get(SZF_PASSWD_TMP), "a caller's file\n");
}

}  // namespace
