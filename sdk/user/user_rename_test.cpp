// Renamed users carried into share lists and group member lists, taken back
// when the lists cannot follow; the domain users that write lists name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/hash.h"
#include "orva/user_list.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/share_root.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::MakeUser;
using orva::test::SectionText;
using orva::test::User;

struct HashFree {
  void operator()(VRELSzHash *hash) const { VRELSzHashFree(hash); }
};
using Hash = std::unique_ptr<VRELSzHash, HashFree>;

Hash Renames(std::initializer_list<std::pair<const char *, const char *>> pairs) {
  VRELSzHash *hash = VRELSzHashAlloc(0);
  for (auto [from, to] : pairs) EXPECT_GE(VRELSzHashSetValue(&hash, from, to), 0);
  return Hash(hash);
}

TEST(UserListRewrite, RenamesWholeEntriesInOrder) {
  Hash renames = Renames({{"ALICE", "carol"}, {"BOB", "Robert"}});
  struct Row {
    const char *list, *result;
    int changed;
  } rows[] = {
      {"alice,@staff,dave", "carol,@staff,dave", 1},
      {",alice", "carol", 1},
      {"ALICE,,bob", "carol,Robert", 1},
      {"@alice,alicex,dave", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Row &row : rows) {
    char *result = nullptr;
    int size = 0;
    EXPECT_EQ(UserModifyListConfig(row.list, &result, &size, renames.get()), row.changed) << row.list;
    if (row.changed == 1) {
      EXPECT_STREQ(result, row.result);
      std::free(result);
    } else {
      EXPECT_EQ(result, row.list) << "the list itself";
      EXPECT_EQ(size, static_cast<int>(std::strlen(row.list)) + 1);
    }
  }
  char *result = nullptr;
  int size = 0;
  EXPECT_EQ(UserModifyListConfig("x", &result, &size, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

class UserRename : public ::testing::Test {
 protected:
  UserRename() {
    User alice = MakeUser("alice", "pw"), dave = MakeUser("dave", "pw"), rsync = MakeUser("rsync", "Rsync-Pass1");
    const char *olds[] = {nullptr, nullptr, nullptr};
    ORVAUSER *users[] = {alice.get(), dave.get(), rsync.get()};
    EXPECT_EQ(ORVAUserSetMulti(olds, users, 3), 0) << box_.Messages();
    PutGroup(box_.Get("/etc/group") + "ftp:x:21:alice,dave\nstaff:x:65540:alice,dave,rsync\n");
    box_.AddShares(
        "[docs]\n\tpath=/volume1/docs\n\tinvalid users=ALICE\n\twrite list=alice,@staff,dave\n\tread list=rsync\n"
        "[misc]\n\tpath=/volume1/misc\n\twrite list=dave\n");
    box_.ForgetCommands();
  }
  // A hand edit of the group file, in another second than the last dump.
  void PutGroup(const std::string &text) const {
    box_.Put("/etc/group", text);
    box_.Touch("/etc/group", time(nullptr) + 5);
  }
  std::string Smb() const { return box_.Get("/usr/orva/etc/smb.conf"); }
  std::string Group() const { return box_.Get("/etc/group"); }
  bool Logged(const std::string &text) const { return box_.Messages().find(text) != std::string::npos; }
  // The files in the stores' own layout, as every later dump writes them.
  void Settle() const {
    ORVASHAREDB *shares = ORVAShareDBOpenDefault();
    ASSERT_NE(shares, nullptr);
    ASSERT_EQ(ORVAShareDBDump(shares), 0);
    ASSERT_EQ(ORVAShareDBClose(shares), 0);
    ORVAGROUPDB *groups = ORVAGroupDBOpen();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(ORVAGroupDBDump(groups), 0);
    ORVAGroupDBClose(groups);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const char *path : {"/etc/passwd", "/etc/shadow", "/usr/orva/etc/private/smbpasswd", "/etc/group",
                             "/usr/orva/etc/smb.conf", "/etc/rsyncd.conf", "/etc/rsyncd.secrets"}) {
      files.push_back(box_.Get(path));
    }
    return files;
  }

  AccountAppliance box_;
};

TEST_F(UserRename, ShareListsAndEveryGroupButUsersFollow) {
  User carol = MakeUser("carol", "pw");
  ASSERT_EQ(ORVAUserSet("alice", carol.get()), 0) << box_.Messages();
  std::string docs = SectionText(Smb(), "[docs]");
  EXPECT_NE(docs.find("\tinvalid users=nobody,carol,nobody\n"), std::string::npos) << docs;
  EXPECT_NE(docs.find("\twrite list=nobody,carol,@staff,dave,nobody\n"), std::string::npos) << docs;
  EXPECT_NE(Group().find("\nftp:x:21:carol,dave\n"), std::string::npos) << "a system group" << Group();
  EXPECT_NE(Group().find("\nstaff:x:65540:nobody,carol,dave,rsync,nobody\n"), std::string::npos) << Group();
  EXPECT_NE(Group().find("\nusers:x:100:\n"), std::string::npos);
  // A rename that touches no share still writes the configuration back.
  ino_t inode = orva::test::InodeOf(box_.At("/usr/orva/etc/smb.conf"));
  User erin = MakeUser("erin", "pw");
  ASSERT_EQ(ORVAUserSet("carol", erin.get()), 0);
  EXPECT_NE(orva::test::InodeOf(box_.At("/usr/orva/etc/smb.conf")), inode);
  EXPECT_NE(Group().find("\nftp:x:21:erin,dave\n"), std::string::npos) << Group();
}

// The mail group's network-backup members follow the network-backup rule:
// rsync renamed to a user that is no account leaves the group; dave, a
// member of it by hand, takes his membership along.
TEST_F(UserRename, MailGroupKeepsToTheNetworkBackupRule) {
  std::string group = Group();
  group.replace(group.find("smmsp:x:25:smmsp,admin,rsync"), 28, "smmsp:x:25:smmsp,admin,rsync,dave");
  PutGroup(group);
  User bob = MakeUser("bob", "pw"), frank = MakeUser("frank", "pw");
  const char *olds[] = {"rsync", "dave"};
  ORVAUSER *users[] = {bob.get(), frank.get()};
  ASSERT_EQ(ORVAUserSetMulti(olds, users, 2), 0) << box_.Messages();
  EXPECT_NE(Group().find("\nsmmsp:x:25:smmsp,admin,frank\n"), std::string::npos) << Group();
  EXPECT_NE(Group().find("\nstaff:x:65540:nobody,alice,frank,bob,nobody\n"), std::string::npos) << Group();
  EXPECT_NE(box_.Get("/etc/rsyncd.conf").find("\nauth users = root\n"), std::string::npos);
  EXPECT_EQ(box_.Get("/etc/rsyncd.secrets"), "root:kq0f2AoPBTv.E|0sasoZU=\n");
}

// smb.conf edited by hand just before: the share store is built again while
// alice is still alice, so her entries are renamed, not dropped.
TEST_F(UserRename, HandEditedConfigurationLosesNoEntry) {
  ORVASHAREDB *db = ORVAShareDBOpenDefault();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(ORVAShareDBClose(db), 0);
  box_.AddShares("[extra]\n\tpath=/volume1/extra\n\tread list=alice\n");
  box_.Touch("/usr/orva/etc/smb.conf", time(nullptr) + 10);
  User carol = MakeUser("carol", "pw");
  ASSERT_EQ(ORVAUserSet("alice", carol.get()), 0) << box_.Messages();
  EXPECT_NE(SectionText(Smb(), "[extra]").find("\tread list=nobody,carol,nobody\n"), std::string::npos) << Smb();
}

// When the lists cannot follow, the rename is taken back: the user under
// the old name as before (hashes and all), every list as before, the call
// failed; nothing of the renamed user is left for a later user of the name.
TEST_F(UserRename, RenameIsTakenBackWhenAListCannotFollow) {
  Settle();
  struct Case {
    const char *what;
    std::function<void()> arrange;
  } cases[] = {
      {"a share that cannot be read", [&] { box_.DamageShareStore(); }},
      {"a group that cannot be written after the shares were",
       [&] {
         ORVAGROUPDB *groups = ORVAGroupDBOpen();
         ASSERT_NE(groups, nullptr);
         EXPECT_EQ(ORVABDbSet(groups->pGRPDesc, "STAFF", 6, "no separator", 13), 0);
         ORVAGroupDBClose(groups);
       }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> before = Files();
    c.arrange();
    std::string other = "gina" + std::to_string(++n);
    User carol = MakeUser("carol", "new password"), gina = MakeUser(other.c_str(), "pw");
    const char *olds[] = {"alice", nullptr};
    ORVAUSER *users[] = {carol.get(), gina.get()};
    EXPECT_EQ(ORVAUserSetMulti(olds, users, 2), -1);
    EXPECT_TRUE(Logged("the rename of [alice] to [carol] is taken back.")) << box_.Messages();
    std::vector<std::string> after = Files();
    // The other user of the call is written; apart from it, all as before.
    for (size_t file = 0; file < 3; ++file) {
      size_t at = after[file].find("\n" + other + ":");
      ASSERT_NE(at, std::string::npos) << file;
      after[file].erase(at + 1, after[file].find('\n', at + 1) - at);
    }
    EXPECT_EQ(after, before);
    ORVAUSER *raw = nullptr;
    EXPECT_EQ(ORVAUserGet("carol", &raw), -1);
    ORVAUserFree(raw);
    // Repaired for the next case: the stores built again from the files.
    (void)unlink(box_.At("/tmp/.db.orvashare").c_str());
    (void)unlink(box_.At("/tmp/.db.group.desc").c_str());
  }
}

TEST_F(UserRename, DomainUsersThatWriteListsName) {
  box_.Put("/usr/orva/etc/smb.conf", "[global]\n\tworkgroup = DOM\n\tsecurity = domain\n");
  box_.Put("/usr/orva/etc/private/domain_user", "DOM\\ann:20001\nDOM\\ben:20002\nDOM\\cid:20003\n");
  box_.Put("/usr/orva/etc/private/domain_group", "DOM\\Domain Users:513\n");
  (void)unlink(box_.At("/tmp/.db.user.name").c_str());  // built again, with the domain's accounts
  PutGroup(box_.Get("/etc/group") + "team:x:65542:alice,DOM\\ben\n");
  auto pushed = [](const std::string &shares) {
    std::vector<std::string> names;
    VRELSzList *list = PslVRELSzListAlloc(0);
    int count = ORVAUserPushDUserUsed(&list);
    for (int i = 0; i < list->count; ++i) names.emplace_back(SzVRELSzListGet(list, i));
    VRELSzListFree(list);
    if (count != static_cast<int>(names.size())) names.push_back("(count " + std::to_string(count) + ")");
    return names;
  };
  box_.AddShares("[a]\n\tpath=/v/a\n\twrite list=DOM\\ann,alice,@team\n\tread list=DOM\\cid\n"
                 "[b]\n\tpath=/v/b\n\twrite list=DOM\\ann\n");
  EXPECT_EQ(pushed(""), (std::vector<std::string>{"DOM\\ann", "DOM\\ben"})) << box_.Messages();
  // Quoted: to the SMB server a blank separates names.
  box_.AddShares("[c]\n\tpath=/v/c\n\twrite list=@\"DOM\\domain users\"\n");
  box_.Touch("/usr/orva/etc/smb.conf", time(nullptr) + 5);
  EXPECT_EQ(pushed(""), (std::vector<std::string>{"DOM\\ann", "DOM\\ben", "DOM\\cid"})) << box_.Messages();
  VRELSzList *list = PslVRELSzListAlloc(0);
  EXPECT_EQ(ORVAUserEnum(&list, USER_ENUM_DOMAIN | USER_ENUM_DOMAIN_USED), 6) << "each domain user twice";
  VRELSzListFree(list);
}

}  // namespace
