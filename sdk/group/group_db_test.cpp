// The group store: records and lines, the build from "/etc/group" and
// "/etc/group_desc", writes, deletes, walks and the dump.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/group.h"
#include "orva/user.h"
#include "orva/user_list.h"
#include "support/account_root.h"
#include "support/syscall_faults.h"

namespace {

using orva::test::AccountRoot;
using orva::test::IdValues;
using orva::test::StoreValue;

// Deleter that closes the store, so resetting db_ closes it before a test rewrites the files or
// opens a second store.
struct GroupDbClose {
  void operator()(ORVAGROUPDB *db) const { ORVAGroupDBClose(db); }
};
using GroupDb = std::unique_ptr<ORVAGROUPDB, GroupDbClose>;
// Records from ORVAGroupAlloc2 and ORVAGroupDBUnpack are released with std::free;
// AllocKeepsRealMembersInOneBlock checks that the member strings lie inside that same block.
struct Freed {
  void operator()(void *p) const { std::free(p); }
};
using Group = std::unique_ptr<ORVAGROUP, Freed>;

// Every line is already canonical and in gid order, and the header carries 65538, one above the
// highest gid 65537, so BuildThenDumpGivesTheSameBytes can expect these exact bytes back.
constexpr const char *kGroupFile =
    "#$_@GID__INDEX@_$65538$\n"
    "root:x:0:\n"
    "users:x:100:Bob,carol\n"
    "administrators:x:101:admin\n"
    "staff:x:65536:Bob,carol\n"
    "Crew:x:65537:carol\n";
// Each line is a name, a colon and a description that may itself hold colons; the store keeps the
// whole line as the value, so Desc("STAFF") is "staff:Staff: of the office".
constexpr const char *kDescFile = "staff:Staff: of the office\nCrew:the crew\n";

// Writes four accounts: root, admin, Bob and carol. Member lists are matched against these names,
// and a member written "bob" or "BOB" comes back as "Bob", the stored case.
void PutUsers(const AccountRoot &root) {
  root.PutUsers("root:x:0:0::/:/bin/sh\nadmin:x:1024:100::/:/bin/sh\nBob:x:1030:100::/:/bin/sh\n"
                "carol:x:1031:100::/:/bin/sh\n",
                "root:!:1:0:99999:7:::\nadmin:!:1:0:99999:7:::\nBob:!:1:0:99999:7:::\ncarol:!:1:0:99999:7:::\n",
                "# record user email\n", "");
}

// Walks the nullptr-terminated member array; a record with no members still has that array,
// holding only the terminator, so the result is empty.
std::vector<std::string> Members(const ORVAGROUP *group) {
  std::vector<std::string> members;
  for (char **m = group->ppszMember; *m != nullptr; ++m) members.emplace_back(*m);
  return members;
}

// members is taken by value, so appending the terminator never touches the caller's list; EXPECT
// rather than ASSERT lets the test go on with whatever pointer the allocation left.
Group Make(const char *name, int gid, std::vector<const char *> members) {
  members.push_back(nullptr);
  ORVAGROUP *group = nullptr;
  EXPECT_EQ(ORVAGroupAlloc2(&group, name, gid, const_cast<char **>(members.data())), 0);
  return Group(group);
}

// Each test gets a fresh root with the accounts, both group files and a store opened, and so
// built, from them.
class GroupDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutUsers(root_);
    root_.Put("/etc/group", kGroupFile);
    root_.Put("/etc/group_desc", kDescFile);
    db_.reset(ORVAGroupDBOpen());
    ASSERT_NE(db_, nullptr) << root_.Messages();
  }
  // A null oldKey writes the record as a new group; otherwise oldKey is the upper-case key of the
  // record it replaces, passed with its length.
  int Set(const char *oldKey, ORVAGROUP *group) {
    return ORVAGroupDBSet(db_.get(), oldKey, oldKey != nullptr ? static_cast<int>(std::strlen(oldKey)) : 0, group);
  }
  // Read raw values by upper-case key; "(none)" stands for an absent key so the checks stay plain
  // string comparisons.
  std::string Line(const std::string &key) { return StoreValue(db_->pGRPName, key).value_or("(none)"); }
  std::string Desc(const std::string &key) { return StoreValue(db_->pGRPDesc, key).value_or("(none)"); }
  // The names a fresh walk returns.
  std::vector<std::string> Walk(int mask, int includeSystem) {
    // A second store of its own, so the cursor starts at the first key whatever db_ holds.
    GroupDb db(ORVAGroupDBOpen());
    std::vector<std::string> names;
    ORVAGROUP *group = nullptr;
    while (ORVAGroupDBGetByCursor(db.get(), &group, mask, includeSystem) == 0) names.emplace_back(group->szName);
    EXPECT_EQ(VRELErrGet(), ERR_DB_NO_MORE);
    // Freed once, after the loop, because every call writes into the same group pointer.
    ORVAGroupFree(group);
    return names;
  }

  AccountRoot root_;
  GroupDb db_;
};

TEST(GroupRecord, AllocKeepsRealMembersInOneBlock) {
  // "nobody" and the empty name are dropped, so only Bob and carol remain, in the order given.
  Group group = Make("staff", 65536, {"Bob", "nobody", "", "carol"});
  EXPECT_STREQ(group->szName, "staff");
  EXPECT_EQ(group->gid, 65536);
  EXPECT_EQ(group->type, ORVA_GROUP_LOCAL);
  EXPECT_EQ(Members(group.get()), (std::vector<std::string>{"Bob", "carol"}));
  // Members must point inside [record, record + cbAlloc).
  auto begin = reinterpret_cast<const char *>(group.get());
  EXPECT_GE(reinterpret_cast<const char *>(group->ppszMember[1]), begin);
  EXPECT_LT(reinterpret_cast<const char *>(group->ppszMember[1]), begin + group->cbAlloc);

  // Reused for a domain group without members; a member inside is refused.
  ORVAGROUP *raw = group.release();
  // Passing the existing record reuses it. A name with a backslash and gid -1 gives a domain
  // record, and a null member list gives an empty one.
  ASSERT_EQ(ORVAGroupAlloc2(&raw, "DOM\\admins", -1, nullptr), 0);
  group.reset(raw);
  EXPECT_EQ(group->type, ORVA_GROUP_DOMAIN);
  EXPECT_EQ(Members(group.get()), std::vector<std::string>{});
  // A member string that lies inside the record being reused is refused with ERR_BAD_PARAMETERS;
  // the record stays usable, as the conversion below shows.
  char *inside[] = {group->szName, nullptr};
  EXPECT_EQ(ORVAGroupAlloc2(&raw, "x", 1, inside), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);

  // The view shares the record's member array (gr_mem equals ppszMember), so it is valid only
  // while the record lives; the password field is "x".
  struct group view {};
  ASSERT_EQ(ORVAGroupToUnixGroup(group.get(), &view), 0);
  EXPECT_STREQ(view.gr_name, "DOM\\admins");
  EXPECT_STREQ(view.gr_passwd, "x");
  EXPECT_EQ(view.gr_mem, group->ppszMember);
}

// Up to 15 characters, so 16 fails. Inner spaces pass; a leading '-' and a backslash do not.
TEST(GroupRecord, NameRuleAllowsFifteenCharacters) {
  EXPECT_EQ(GroupNameIsValid("abcdefghijklmno"), 1);
  EXPECT_EQ(GroupNameIsValid("abcdefghijklmnop"), 0);
  EXPECT_EQ(GroupNameIsValid("a b"), 1);
  EXPECT_EQ(GroupNameIsValid("-a"), 0);
  EXPECT_EQ(GroupNameIsValid("DOM\\a"), 0);
}

// Rows: "bob" and "CAROL" take their stored case, "ghost" is dropped and a duplicate "bob" is kept
// once. For gid 65536 the packed list is framed by nobody on both ends, even when it is empty; for
// users at gid 100 it is not, and a list with no known member leaves the field empty.
TEST(GroupLine, PackMakesMembersCanonicalAndUnpackDropsNobody) {
  AccountRoot root;
  PutUsers(root);
  struct Row {
    const char *name;
    int gid;
    std::vector<const char *> members;
    const char *line;
  } rows[] = {
      {"staff", 65536, {"bob", "ghost", "CAROL", "bob"}, "staff:x:65536:nobody,Bob,carol,nobody"},
      {"staff", 65536, {}, "staff:x:65536:nobody,nobody"},
      {"users", 100, {"carol"}, "users:x:100:carol"},
      {"users", 100, {"ghost"}, "users:x:100:"},
  };
  for (const Row &row : rows) {
    Group group = Make(row.name, row.gid, row.members);
    struct group view {};
    ASSERT_EQ(ORVAGroupToUnixGroup(group.get(), &view), 0);
    char *buf = nullptr;
    int size = 0;
    int length = ORVAGroupDBPackFromUnix(&view, &buf, &size);
    // The returned length counts the terminating NUL: 37 characters give 38.
    EXPECT_EQ(length, static_cast<int>(std::strlen(row.line)) + 1);
    EXPECT_STREQ(buf, row.line);
    std::free(buf);
  }
  // A zeroed struct group has no name and is refused with ERR_GROUP_RECORD_INVALID.
  struct group nameless {};
  char *buf = nullptr;
  int size = 0;
  EXPECT_EQ(ORVAGroupDBPackFromUnix(&nameless, &buf, &size), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_RECORD_INVALID);

  ORVAGROUP *group = nullptr;
  // Unpacking drops the nobody framing again. The bad lines have three fields, five fields and an
  // empty name.
  ASSERT_EQ(ORVAGroupDBUnpack("staff:x:65536:nobody,Bob,carol,nobody", &group), 0);
  Group owned(group);
  EXPECT_EQ(group->gid, 65536);
  EXPECT_EQ(Members(group), (std::vector<std::string>{"Bob", "carol"}));
  for (const char *bad : {"staff:x:65536", "staff:x:1:a:b", ":x:1:"}) {
    EXPECT_EQ(ORVAGroupDBUnpack(bad, &group), -1) << bad;
    EXPECT_EQ(VRELErrGet(), ERR_GROUP_RECORD_INVALID);
  }
}

TEST_F(GroupDbTest, BuildKeepsCanonicalMembersAndDescriptions) {
  // Keys are upper-case names; values keep the file's own case. The gid index maps 100 to the key
  // USERS.
  EXPECT_EQ(Line("STAFF"), "staff:x:65536:Bob,carol");
  EXPECT_EQ(Line("CREW"), "Crew:x:65537:carol");
  EXPECT_EQ(IdValues(db_->pGRPGID, 100), std::vector<std::string>{"USERS"});
  EXPECT_EQ(Desc("STAFF"), "staff:Staff: of the office");
  char name[16];
  // On a hit, the stored spelling is copied into name. On a miss the result is 0 and the error is
  // ERR_GROUP_NOT_FOUND.
  EXPECT_EQ(ORVAGroupDBCheckExists(db_.get(), "CREW", 4, name, sizeof name), 1);
  EXPECT_STREQ(name, "Crew");
  EXPECT_EQ(ORVAGroupDBCheckExists(db_.get(), "GHOST", 5, nullptr, 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_NOT_FOUND);

  // Members that are no users go at the next build.
  db_.reset();
  // The new file drops staff and holds a messy users line. Touch gives the file a new time, and
  // the reopen below shows a rebuild from the new text.
  root_.Put("/etc/group", "users:x:100:bob,nobody,ghost,CAROL,,bob\n");
  root_.Touch("/etc/group", 1000000000);
  db_.reset(ORVAGroupDBOpen());
  ASSERT_NE(db_, nullptr);
  // bob and CAROL are canonicalized; nobody, ghost, the empty field and the second bob are gone.
  EXPECT_EQ(Line("USERS"), "users:x:100:Bob,carol");
  EXPECT_EQ(Line("STAFF"), "(none)");
}

TEST_F(GroupDbTest, NewAndRenamedGroups) {
  Group team = Make("team", 65538, {"bob"});
  ASSERT_EQ(Set(nullptr, team.get()), 0) << root_.Messages();
  // A group written through Set is framed by nobody, gets a gid index entry and gets no
  // description.
  EXPECT_EQ(Line("TEAM"), "team:x:65538:nobody,Bob,nobody");
  EXPECT_EQ(IdValues(db_->pGRPGID, 65538), std::vector<std::string>{"TEAM"});
  EXPECT_EQ(Desc("TEAM"), "(none)");
  // Written again as new, it keeps one id record.
  ASSERT_EQ(Set(nullptr, team.get()), 0);
  EXPECT_EQ(IdValues(db_->pGRPGID, 65538), std::vector<std::string>{"TEAM"});

  // The description moves with the name.
  Group office = Make("Office", 65536, {"carol"});
  // The rename goes through the old key STAFF. The line, the description and the gid index entry
  // all move to OFFICE, and the description is rewritten with the new name in front.
  ASSERT_EQ(Set("STAFF", office.get()), 0) << root_.Messages();
  EXPECT_EQ(Line("STAFF"), "(none)");
  EXPECT_EQ(Desc("STAFF"), "(none)");
  EXPECT_EQ(Line("OFFICE"), "Office:x:65536:nobody,carol,nobody");
  EXPECT_EQ(Desc("OFFICE"), "Office:Staff: of the office");
  EXPECT_EQ(IdValues(db_->pGRPGID, 65536), std::vector<std::string>{"OFFICE"});
}

TEST_F(GroupDbTest, SystemGroupsChangeInPlaceOnlyAndUsersNotAtAll) {
  Group admins = Make("administrators", 101, {"admin", "bob"});
  // administrators takes new members in place, without the nobody framing.
  ASSERT_EQ(Set("ADMINISTRATORS", admins.get()), 0) << root_.Messages();
  EXPECT_EQ(Line("ADMINISTRATORS"), "administrators:x:101:admin,Bob");
  EXPECT_EQ(IdValues(db_->pGRPGID, 101), std::vector<std::string>{"ADMINISTRATORS"});

  Group renamed = Make("admins", 101, {});
  // A new name for administrators, or any write to users, fails with ERR_GROUP_PROTECTED and
  // leaves the stored line untouched.
  EXPECT_EQ(Set("ADMINISTRATORS", renamed.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_PROTECTED);
  Group users = Make("users", 100, {"carol"});
  EXPECT_EQ(Set("USERS", users.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_PROTECTED);
  EXPECT_EQ(Line("USERS"), "users:x:100:Bob,carol");
  EXPECT_EQ(Line("ADMINS"), "(none)");
}

TEST_F(GroupDbTest, BadRecordsAreRefused) {
  struct Row {
    const char *name;
    int gid;
    const char *logged;
  } rows[] = {
      {"abcdefghijklmnop", 65540, "group name [abcdefghijklmnop] is not valid"},
      {"DOM\\g", 65540, "Cannot set not-local group. group name=[DOM\\g]"},
      {"ok", -1, "gid -1 of [ok] is out of range"},
      {"ok", 1000000, "gid 1000000 of [ok] is out of range"},
  };
  for (const Row &row : rows) {
    // Each row fails on one rule: the name is too long, the name is a domain name, or the gid is
    // out of range below or above. Each failure sets ERR_GROUP_RECORD_INVALID and logs its own
    // message.
    Group group = Make(row.name, row.gid, {});
    EXPECT_EQ(Set(nullptr, group.get()), -1) << row.name;
    EXPECT_EQ(VRELErrGet(), ERR_GROUP_RECORD_INVALID);
    EXPECT_NE(root_.Messages().find(row.logged), std::string::npos) << row.logged;
  }
}

TEST_F(GroupDbTest, DeleteRemovesTheNamedGroupOnly) {
  Group twin = Make("twin", 65536, {"carol"});
  // twin shares gid 65536 with staff, so the gid index holds two keys for it.
  ASSERT_EQ(Set(nullptr, twin.get()), 0);
  EXPECT_EQ(IdValues(db_->pGRPGID, 65536), (std::vector<std::string>{"STAFF", "TWIN"}));
  // Deleting removes only STAFF, from the gid index, the name table and the descriptions, and twin
  // stays.
  ASSERT_EQ(ORVAGroupDBDelete(db_.get(), "STAFF", 5), 0);
  EXPECT_EQ(IdValues(db_->pGRPGID, 65536), std::vector<std::string>{"TWIN"});
  EXPECT_EQ(Line("STAFF"), "(none)");
  EXPECT_EQ(Desc("STAFF"), "(none)");
  EXPECT_EQ(Line("TWIN"), "twin:x:65536:nobody,carol,nobody");

  // users is protected; a second delete of STAFF finds nothing.
  EXPECT_EQ(ORVAGroupDBDelete(db_.get(), "USERS", 5), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_PROTECTED);
  EXPECT_EQ(ORVAGroupDBDelete(db_.get(), "STAFF", 5), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_NOT_FOUND);
}

TEST_F(GroupDbTest, WalkLeavesOutSystemGroupsButUsers) {
  // Written straight into the name table, past Set's checks. Lengths count the NUL: "DOM\\ADMINS"
  // is 10 characters, so 11, and its line of 16 characters gives 17.
  ASSERT_EQ(ORVABDbSet(db_->pGRPName, "DOM\\ADMINS", 11, "DOM\\admins:x:-1:", 17), 0);
  ASSERT_EQ(ORVABDbSet(db_->pGRPName, "LOOSE", 6, "loose:x:-1:", 12), 0);
  // Closed before Walk opens its own store.
  db_.reset();
  // Names come in key order (CREW, DOM\ADMINS, LOOSE, STAFF, USERS). With includeSystem at 0, root
  // and administrators are left out but users is kept.
  EXPECT_EQ(Walk(ORVA_GROUP_LOCAL | ORVA_GROUP_DOMAIN, 0),
            (std::vector<std::string>{"Crew", "DOM\\admins", "loose", "staff", "users"}));
  // With the local mask only, the domain group goes. loose, with gid -1 and no backslash, still
  // counts as local.
  EXPECT_EQ(Walk(ORVA_GROUP_LOCAL, 1),
            (std::vector<std::string>{"administrators", "Crew", "loose", "root", "staff", "users"}));
  EXPECT_EQ(Walk(ORVA_GROUP_DOMAIN, 0), std::vector<std::string>{"DOM\\admins"});
}

TEST_F(GroupDbTest, FreeGidFollowsTheHighestAndWraps) {
  // The highest gid is 65537, so the free gid is 65538.
  EXPECT_EQ(ORVAGroupGetFreeGid(db_.get()), 65538);
  Group top = Make("top", GROUP_GID_MAX, {});
  ASSERT_EQ(Set(nullptr, top.get()), 0);
  EXPECT_EQ(ORVAGroupGetFreeGid(db_.get()), 65538);  // 65536 and 65537 are taken
}

TEST_F(GroupDbTest, DumpWritesTheHeaderAndEveryGroupInGidOrder) {
  // team adds gid 65540, and Crew is rewritten through Set, which frames its members with nobody.
  Group team = Make("team", 65540, {"carol"});
  ASSERT_EQ(Set(nullptr, team.get()), 0);
  Group crew = Make("Crew", 65537, {"Bob"});
  ASSERT_EQ(Set("CREW", crew.get()), 0);
  // A non-default mode on the description file and an owner group on the group file must both
  // survive the dump, as the stat checks below show.
  ASSERT_EQ(chmod(root_.At("/etc/group_desc").c_str(), 0640), 0);
  ASSERT_EQ(chown(root_.At("/etc/group").c_str(), 0, 42), 0);
  ASSERT_EQ(ORVAGroupDBDump(db_.get()), 0) << root_.Messages();
  // The header now carries 65541, one above 65540. Lines follow gid order, and team adds no
  // description line.
  EXPECT_EQ(root_.Get("/etc/group"),
            "#$_@GID__INDEX@_$65541$\n"
            "root:x:0:\nusers:x:100:Bob,carol\nadministrators:x:101:admin\nstaff:x:65536:Bob,carol\n"
            "Crew:x:65537:nobody,Bob,nobody\nteam:x:65540:nobody,carol,nobody\n");
  EXPECT_EQ(root_.Get("/etc/group_desc"), "staff:Staff: of the office\nCrew:the crew\n");
  EXPECT_EQ(AccountRoot::Mode(root_.At("/etc/group_desc")), 0640u);
  struct stat st {};
  ASSERT_EQ(stat(root_.At("/etc/group").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 42u);
  // Stamped: the next open keeps the store.
  db_.reset();
  root_.ForgetMessages();
  db_.reset(ORVAGroupDBOpen());
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(root_.Messages(), "");
}

TEST_F(GroupDbTest, BuildThenDumpGivesTheSameBytes) {
  // The dump reproduces both files byte for byte, because the build kept their lines unchanged.
  ASSERT_EQ(ORVAGroupDBDump(db_.get()), 0);
  EXPECT_EQ(root_.Get("/etc/group"), kGroupFile);
  EXPECT_EQ(root_.Get("/etc/group_desc"), kDescFile);
}

TEST_F(GroupDbTest, KilledDumpLeavesBothFilesWhole) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // Closed so that each child opens its own store after the fork.
  db_.reset();
  for (const std::vector<int> &calls : {orva::test::WriteCalls(), orva::test::SyncCalls(), orva::test::PlaceCalls()}) {
    pid_t pid = fork();
    if (pid == 0) {
      ORVAGROUPDB *db = ORVAGroupDBOpen();
      // Exit codes 2, 3 and 1 mark a failed setup or dump in the child; any of them makes the
      // SIGSYS assertion below fail.
      if (db == nullptr || ORVAGroupDBDelete(db, "CREW", 4) != 0) _exit(2);
      // The child dies by SIGSYS at the first write, sync or placing call in turn. After each
      // death both files must still hold their original bytes, the deleted Crew included.
      if (!orva::test::DieAtSystemCalls(calls)) _exit(3);
      _exit(ORVAGroupDBDump(db) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
    EXPECT_EQ(root_.Get("/etc/group"), kGroupFile);
    EXPECT_EQ(root_.Get("/etc/group_desc"), kDescFile);
  }
}

TEST_F(GroupDbTest, BadGroupFilesFailTheBuild) {
  using namespace std::string_literals;
  struct Row {
    const char *what;
    std::string group;
    bool descMissing;
    int code;
    const char *logged;
  } rows[] = {
      {"gid is a word", "staff:x:abc:\n", false, ERR_BAD_DATA, "gid [abc] of [staff] is not a number"},
      {"names differ in case only", "staff:x:65536:\nStaff:x:65537:\n", false, ERR_BAD_DATA,
       "groups [staff] and [Staff] of /etc/group have one name but for letter case"},
      {"no group_desc", "staff:x:65536:\n", true, ERR_OPEN_FAILED, "fopen(/etc/group_desc) failed."},
      {"a NUL byte in a member list", "staff:x:65536:Bob\0" ",carol\n"s, false, ERR_BAD_DATA,
       "a line of /etc/group holds a NUL byte; the file is not loaded"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Each row builds its own root, writing an empty group_desc unless the row wants it missing.
    AccountRoot root;
    PutUsers(root);
    root.Put("/etc/group", row.group);
    if (!row.descMissing) root.Put("/etc/group_desc", "");
    // Open returns nullptr and sets the row's code: ERR_BAD_DATA for bad content, ERR_OPEN_FAILED
    // for the missing file.
    EXPECT_EQ(ORVAGroupDBOpen(), nullptr);
    EXPECT_EQ(VRELErrGet(), row.code);
    EXPECT_NE(root.Messages().find(row.logged), std::string::npos) << root.Messages();
  }
}

TEST_F(GroupDbTest, DomainGroupsAreMirroredForAMember) {
  db_.reset();
  // The store is rebuilt as a domain member. DOM\admins is added with gid -1 and no members; staff
  // already exists locally and keeps its line.
  root_.Put("/usr/orva/etc/smb.conf", "[global]\nsecurity = domain\nworkgroup = DOM\n");
  root_.Put("/usr/orva/etc/private/domain_group", "DOM\\admins:512\nstaff:1\n");
  ASSERT_EQ(ORVAGroupDBRebuild(), 0) << root_.Messages();
  db_.reset(ORVAGroupDBOpen());
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(Line("DOM\\ADMINS"), "DOM\\admins:x:-1:");
  EXPECT_EQ(Line("STAFF"), "staff:x:65536:Bob,carol");
  // The dump leaves the mirrored domain group out, so /etc/group comes back as it was.
  ASSERT_EQ(ORVAGroupDBDump(db_.get()), 0);
  EXPECT_EQ(root_.Get("/etc/group"), kGroupFile);
}

// Member lists as the group build makes them canonical.
TEST_F(GroupDbTest, ValidUserListKeepsKnownNamesOnceInTheirStoredCase) {
  struct UserDbClose {
    void operator()(ORVAUSERDB *db) const { ORVAUserDBClose(db); }
  };
  std::unique_ptr<ORVAUSERDB, UserDbClose> users(ORVAUserDBOpen());
  ASSERT_NE(users, nullptr);
  struct Row {
    const char *list;
    bool withGroups;
    const char *canonical;
  } rows[] = {
      {"bob,BOB,nobody,ghost", false, "Bob"},
      {"carol,NOBODY,,bob", false, "carol,Bob"},
      {"", false, ""},
      {"@staff,@ghost,@CREW,carol", true, "@staff,@Crew,carol"},
      {"DOM\\alice,bob", false, "Bob"},  // no domain member
  };
  // Without a group store, @ names are not checked; with db_ they take their stored case (@CREW
  // becomes @Crew) and unknown ones are dropped. nobody, unknown names, empty fields and later
  // case variants go, and size counts the NUL, so "" gives 1.
  for (const Row &row : rows) {
    char *result = nullptr;
    int size = 0;
    ASSERT_EQ(ORVAUserGetValidUserList2(row.list, &result, &size, row.withGroups ? db_.get() : nullptr, users.get()), 0)
        << row.list;
    EXPECT_STREQ(result, row.canonical) << row.list;
    EXPECT_EQ(size, static_cast<int>(std::strlen(row.canonical)) + 1);
    std::free(result);
  }
  char *result = nullptr;
  int size = 0;
  // An @ entry with no group store to check it against fails with ERR_BAD_DATA.
  EXPECT_EQ(ORVAUserGetValidUserList2("@staff", &result, &size, nullptr, users.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
  std::free(result);

  // A member with expired domain entries keeps domain names as written.
  root_.Put("/usr/orva/etc/smb.conf", "[global]\nsecurity = domain\nworkgroup = DOM\n");
  // With security = domain, a domain name is kept as written; its case variant "dom\\ALICE" is
  // dropped as a duplicate.
  ASSERT_EQ(ORVAUserGetValidUserList2("DOM\\alice,dom\\ALICE,bob", &result, &size, nullptr, users.get()), 0);
  EXPECT_STREQ(result, "DOM\\alice,Bob");
  std::free(result);
  result = nullptr;

  // A probe that cannot tell (no "security" to read) drops no domain name.
  root_.Put("/usr/orva/etc/smb.conf", "[global]\nworkgroup = DOM\n");
  // A config with no "security" line keeps the domain name too, while ghost is still dropped.
  ASSERT_EQ(ORVAUserGetValidUserList2("DOM\\alice,bob,ghost", &result, &size, nullptr, users.get()), 0);
  EXPECT_STREQ(result, "DOM\\alice,Bob");
  std::free(result);
}

}  // namespace
