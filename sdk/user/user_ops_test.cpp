// User operations on the accounts of a factory appliance: reads and lists,
// creating, renaming and changing users (per user, nothing half done), the
// side effects of a change, and password hashes stored as given.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/syscall_faults.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::InodeOf;
using orva::test::MakeUser;
using orva::test::User;

// These files are compared before and after a call to show that a failed call left every one of
// them unchanged.
constexpr const char *kFlatFiles[] = {"/etc/passwd", "/etc/shadow", "/usr/orva/etc/private/smbpasswd", "/etc/mail",
                                      "/etc/group", "/etc/rsyncd.conf", "/etc/rsyncd.secrets",
                                      "/usr/orva/etc/afpd.conf", "/usr/orva/etc/smb.conf"};

class UserOps : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const char *path : kFlatFiles) files.push_back(box_.Get(path));
    return files;
  }
  // Returns a null User when the lookup fails, and frees anything the failed call may have
  // allocated.
  User Read(const char *name) const {
    ORVAUSER *user = nullptr;
    if (ORVAUserGet(name, &user) != 0) {
      ORVAUserFree(user);
      return nullptr;
    }
    return User(user);
  }
  std::vector<std::string> Enum(int flags) const {
    VRELSzList *list = PslVRELSzListAlloc(0);
    int count = ORVAUserEnum(&list, flags);
    std::vector<std::string> names;
    for (int i = 0; i < list->count; ++i) names.emplace_back(SzVRELSzListGet(list, i));
    VRELSzListFree(list);
    // When the returned count differs from the number of names in the list, a "(count N)" entry is
    // added, so the vector comparison also checks the count; a failure adds "(count -1)".
    if (count != static_cast<int>(names.size())) names.push_back("(count " + std::to_string(count) + ")");
    return names;
  }
  bool Logged(const std::string &text) const { return box_.Messages().find(text) != std::string::npos; }

  AccountAppliance box_;
};

// The name is looked up through its uppercase key, so "ADMIN" finds admin; uid 1025 is guest, and
// uid 4000 has no user.
TEST_F(UserOps, ReadsFindUsersByNameInAnyCaseAndByUid) {
  User admin = Read("ADMIN");
  ASSERT_NE(admin, nullptr);
  EXPECT_STREQ(admin->szName, "admin");
  EXPECT_STREQ(admin->szPasswd, "$1$orvasim0$fVITM4irsJGNigvmCQ/0m/");
  EXPECT_EQ(Read("ghost"), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_USER_NOT_FOUND);

  ORVAUSER *byUid = nullptr;
  EXPECT_EQ(ORVAUserGetByUid(1025, &byUid), 0);
  EXPECT_STREQ(byUid->szName, "guest");
  EXPECT_EQ(ORVAUserGetByUid(4000, &byUid), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_NOT_FOUND);
  EXPECT_EQ(ORVAUserGetByUid(-5000000, &byUid), -1);
  ORVAUserFree(byUid);

  char lm[USER_SMB_HASH_SIZE], nt[USER_SMB_HASH_SIZE];
  EXPECT_EQ(ORVAUserGetSmbPasswd("Admin", lm, sizeof lm, nt, sizeof nt), 0);
  EXPECT_STREQ(lm, "F0D412BD764FFE81AAD3B435B51404EE");
  EXPECT_STREQ(nt, "209C6174DA490CAEB422F3FA5A7AE634");
  // The size must equal USER_SMB_HASH_SIZE exactly, so 32 is rejected as a bad parameter before
  // anything is read.
  EXPECT_EQ(ORVAUserGetSmbPasswd("admin", lm, 32, nt, sizeof nt), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  // A missing smbpasswd line and a malformed one both report ERR_BAD_DATA.
  EXPECT_EQ(ORVAUserGetSmbPasswd("root", lm, sizeof lm, nt, sizeof nt), -1) << "root has no SMB line";
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
}

TEST_F(UserOps, ListsShowOrdinaryUsersAndTheGuestOnlyWhileSupported) {
  User carol = MakeUser("carol", "pw");
  ASSERT_EQ(ORVAUserSet(nullptr, carol.get()), 0) << box_.Messages();
  EXPECT_EQ(Enum(USER_ENUM_LOCAL), (std::vector<std::string>{"admin", "carol", "guest"}));
  EXPECT_EQ(Enum(USER_ENUM_DOMAIN), std::vector<std::string>{});
  {
    // This is a fresh appliance under its own root, so carol is absent and the guest setting is
    // read again; with the guest switched off, only admin is listed.
    AccountAppliance noGuests;  // the setting is read once per system root
    noGuests.Put("/etc.defaults/orvainfo.conf", "guestsupport=\"no\"\n");
    EXPECT_EQ(Enum(USER_ENUM_LOCAL), (std::vector<std::string>{"admin"}));
  }
  VRELSzList *list = PslVRELSzListAlloc(0);
  // Flags that carry none of the enum bits are rejected at entry with ERR_BAD_PARAMETERS.
  EXPECT_EQ(ORVAUserEnum(&list, 8), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  VRELSzListFree(list);
}

// Every row must fail, set its code (any nonzero code when the row's code is 0), leave all flat
// files unchanged, run no command and log the rejected name.
TEST_F(UserOps, BadInputChangesNothing) {
  std::vector<std::string> before = Files();
  struct Row {
    const char *what, *oldName, *name, *password;
    int code;
  } rows[] = {
      {"colon", nullptr, "a:b", "pw", ERR_USER_RECORD_INVALID},
      {"comma", nullptr, "a,b", "pw", ERR_USER_RECORD_INVALID},
      {"newline", nullptr, "a\nroot", "pw", ERR_USER_RECORD_INVALID},
      {"backslash (a domain name)", nullptr, "DOM\\x", "pw", ERR_USER_RECORD_INVALID},
      {"too long", nullptr, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "pw",
       ERR_USER_RECORD_INVALID},
      {"password that is not UTF-8", nullptr, "dave", "p\xff\xfe", 0},
      {"taken name in another case", nullptr, "ADMIN", "pw", ERR_USER_EXISTS},
      {"user that does not exist", "ghost", "ghost", "pw", ERR_USER_NOT_FOUND},
      {"rename onto an existing name", "guest", "Admin", "pw", ERR_USER_EXISTS},
      {"rename of the protected admin", "admin", "boss", "pw", ERR_USER_PROTECTED},
      {"rename into a bad name", "guest", "g:uest", "pw", ERR_USER_RECORD_INVALID},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    User user = MakeUser(row.name, row.password);
    // Clearing the error first means a code left over from the previous row cannot satisfy the
    // check.
    VRELErrSetCode(0);
    EXPECT_EQ(ORVAUserSet(row.oldName, user.get()), -1);
    if (row.code != 0) {
      EXPECT_EQ(VRELErrGet(), row.code);
    } else {
      EXPECT_NE(VRELErrGet(), 0);
    }
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(box_.Commands(), "") << "the rsync daemon is never touched";
    EXPECT_TRUE(Logged(std::string("users not written: [") + row.name + "]")) << box_.Messages();
  }
  EXPECT_EQ(box_.Messages().find("\xff\xfe"), std::string::npos) << "no password in the log";
  // A store that cannot be opened.
  box_.Put("/tmp/.db.user.name", "not a store");
  User dave = MakeUser("dave", "pw");
  EXPECT_EQ(ORVAUserSet(nullptr, dave.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(Files(), before);
}

// Per user: the others are written, the call fails, the failed ones logged.
TEST_F(UserOps, BatchFailsWhenAnyUserFailedAndWritesTheOthers) {
  // Guest clashes with guest in a different case, and the null entry fails with bad parameters.
  // Since the null entry comes last among the failures, its code is the one reported; dave and
  // erin take uids 1026 and 1027.
  User dave = MakeUser("dave", "pw1"), taken = MakeUser("Guest", "pw2"), erin = MakeUser("erin", "pw3");
  const char *olds[] = {nullptr, nullptr, nullptr, nullptr};
  ORVAUSER *users[] = {dave.get(), taken.get(), nullptr, erin.get()};
  EXPECT_EQ(ORVAUserSetMulti(olds, users, 4), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << "the last failure's code";
  // The null entry is logged as an empty name.
  EXPECT_TRUE(Logged("users not written: [Guest],[]")) << box_.Messages();
  EXPECT_TRUE(Logged("UserSetNew() failed. orvaerr=0x1C00"));
  EXPECT_NE(box_.Get("/etc/passwd").find("dave:x:1026:100::/nonexist:/bin/sh\nerin:x:1027:100:"), std::string::npos);

  // The same user twice: the first is written, the second fails.
  User once = MakeUser("dave", "new1"), twice = MakeUser("dave", "new2");
  // "dave" and "DAVE" share an uppercase key, so the second entry is a duplicate within the call.
  const char *same[] = {"dave", "DAVE"};
  ORVAUSER *again[] = {once.get(), twice.get()};
  EXPECT_EQ(ORVAUserSetMulti(same, again, 2), -1);
  EXPECT_TRUE(Logged("Duplicated key:[DAVE]"));
  // A rename chain or a freed name taken again in one call: the second fails.
  User frank = MakeUser("frank", "pw"), gina = MakeUser("gina", "pw"), dave2 = MakeUser("dave", "pw");
  // dave becomes frank; then frank, and a new dave, reuse names already used earlier in this call.
  // Both fail: frank exists, while gina and dave do not.
  const char *chain[] = {"dave", "frank", nullptr};
  ORVAUSER *chained[] = {frank.get(), gina.get(), dave2.get()};
  EXPECT_EQ(ORVAUserSetMulti(chain, chained, 3), -1);
  EXPECT_TRUE(Logged("Duplicated key:[frank]"));
  EXPECT_TRUE(Logged("Duplicated key:[dave]"));
  EXPECT_NE(Read("frank"), nullptr);
  EXPECT_EQ(Read("gina"), nullptr);
  EXPECT_EQ(Read("dave"), nullptr);

  const char **none = nullptr;
  // A null list of old names fails, while a count of 0 succeeds because there is nothing to do.
  EXPECT_EQ(ORVAUserSetMulti(none, users, 1), -1);
  EXPECT_EQ(ORVAUserSetMulti(olds, users, 0), 0);
  EXPECT_EQ(ORVAUserSet(nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// A dump that fails leaves the files as they were, and the store follows
// them: no later dump writes the user the call reported as not written.
TEST_F(UserOps, FailedDumpLeavesNoUserBehindInTheStore) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  std::vector<std::string> before = Files();
  // In a child process fchown fails with EIO, so the dump fails; the child returns 0 only when
  // ORVAUserSet reported -1.
  int status = orva::test::RunWithFaults({SYS_fchown}, EIO, [] {
    User dave = MakeUser("dave", "pw");
    return ORVAUserSet(nullptr, dave.get()) == -1 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Files(), before);
  // The store was rebuilt from the unchanged files, so dave cannot be read back.
  EXPECT_EQ(Read("dave"), nullptr) << box_.Messages();
  EXPECT_TRUE(Logged("ORVAUserDBDump failed."));
}

TEST_F(UserOps, CaseChangeIsAcceptedAndKeepsThePassword) {
  User admin = Read("admin");
  ASSERT_NE(admin, nullptr);
  std::string smb = box_.Get("/usr/orva/etc/private/smbpasswd");
  // Written back with its stored hash: hash, SMB hashes and secret stay.
  ASSERT_EQ(ORVAUserSet("admin", admin.get()), 0) << box_.Messages();
  EXPECT_NE(box_.Get("/etc/shadow").find("admin:$1$orvasim0$fVITM4irsJGNigvmCQ/0m/:"), std::string::npos);
  EXPECT_NE(box_.Get("/usr/orva/etc/private/smbpasswd").find("F0D412BD764FFE81AAD3B435B51404EE:"
                                                               "209C6174DA490CAEB422F3FA5A7AE634"),
            std::string::npos);
  EXPECT_EQ(box_.Get("/etc/rsyncd.secrets"), "root:kq0f2AoPBTv.E|0sasoZU=\n");
  // The secret is fetched under the account "root" it is kept under.
  EXPECT_FALSE(Logged("NetBackupAuthUserSet [admin] failed")) << box_.Messages();

  // guest becomes Guest: accepted, and the lists follow the new case. Its
  // stored hash is that of the empty password: AFP guest login stays.
  box_.Put("/usr/orva/etc/smb.conf", box_.Get("/usr/orva/etc/smb.conf") +
                                         "[docs]\n\tpath=/volume1/docs\n\tread list=guest,admin\n");
  User guest = Read("guest");
  ASSERT_NE(guest, nullptr);
  std::string hash = guest->szPasswd, desc = guest->szDesc, home = guest->szHomeDir, shell = guest->szShell;
  // Only the case of the name changes; uid, hash and description are carried over from the stored
  // guest.
  User renamed = MakeUser("Guest", hash.c_str(), guest->uid, desc.c_str());
  ASSERT_EQ(ORVAUserSet("guest", renamed.get()), 0) << box_.Messages();
  EXPECT_NE(box_.Get("/etc/passwd").find("\nGuest:x:1025:100:Guest:"), std::string::npos);
  // The share's read list must name Guest in its new case, and this is the exact line expected.
  EXPECT_NE(box_.Get("/usr/orva/etc/smb.conf").find("\tread list=nobody,Guest,admin,nobody\n"), std::string::npos)
      << box_.Get("/usr/orva/etc/smb.conf");
  EXPECT_NE(box_.Get("/usr/orva/etc/afpd.conf").find("-uamlist uams_guest.so,"), std::string::npos);
}

}  // namespace
