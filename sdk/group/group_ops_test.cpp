// Group operations: read, create, rename (its gid kept, carried into every
// share list in any letter case, taken back when the lists cannot follow),
// members, and the mail-submission group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/group_ops.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/share_root.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::Group;
using orva::test::MakeUser;
using orva::test::User;

// The [docs] share names staff as @staff, @STAFF and @Staff across three lists, next to carol and
// @staffing, so a rename has to catch every letter case while leaving other entries whole.
constexpr const char *kShares =
    "[docs]\n\tpath=/volume1/docs\n\tinvalid users=@staff\n\twrite list=carol,@STAFF\n"
    "\tread list=@staff,@staffing,@Staff\n";

// Strips every "nobody," and then every ",nobody" (seven characters each, hence the erase length).
// Lines with and without the padding then compare equal: "staff:x:65540:nobody,carol,dave,nobody"
// becomes "staff:x:65540:carol,dave".
std::string WithoutNobody(std::string text) {
  for (const char *wrap : {"nobody,", ",nobody"}) {
    for (size_t at; (at = text.find(wrap)) != std::string::npos;) text.erase(at, 7);
  }
  return text;
}

class GroupOps : public ::testing::Test {
 protected:
  // Each test starts from users carol and dave, created with both old names null. It also has
  // groups staff (65540) and staffing (65541) with members between two "nobody", a description for
  // staff, and the shares of kShares.
  GroupOps() {
    User carol = MakeUser("carol", "pw"), dave = MakeUser("dave", "pw");
    const char *olds[] = {nullptr, nullptr};
    ORVAUSER *users[] = {carol.get(), dave.get()};
    EXPECT_EQ(ORVAUserSetMulti(olds, users, 2), 0) << box_.Messages();
    box_.Put("/etc/group", box_.Get("/etc/group") + "staff:x:65540:nobody,carol,dave,nobody\n"
                                                    "staffing:x:65541:nobody,dave,nobody\n");
    box_.Put("/etc/group_desc", "staff:the office\n");
    box_.AddShares(kShares);
  }
  // A gid of -1 lets ORVAGroupSet pick it: a free one for a new group, the old one on a rename.
  // The pushed NULL ends the member array that ORVAGroupAlloc2 walks.
  Group Make(const char *name, int gid, std::vector<const char *> members) const {
    members.push_back(nullptr);
    ORVAGROUP *group = nullptr;
    EXPECT_EQ(ORVAGroupAlloc2(&group, name, gid, const_cast<char **>(members.data())), 0);
    return Group(group);
  }
  // A failed listing shows as the single entry "(failed)", so one vector comparison covers both
  // outcomes.
  std::vector<std::string> Members(const char *name) const {
    VRELSzList *list = PslVRELSzListAlloc(0);
    std::vector<std::string> names;
    if (ORVAGroupListMember(name, &list) != 0) names.push_back("(failed)");
    for (int i = 0; i < list->count; ++i) names.emplace_back(SzVRELSzListGet(list, i));
    VRELSzListFree(list);
    return names;
  }
  // Only the [docs] section, so assertions cannot match a line of another share such as [extra].
  std::string Docs() const { return orva::test::SectionText(box_.Get("/usr/orva/etc/smb.conf"), "[docs]"); }
  bool Logged(const std::string &text) const { return box_.Messages().find(text) != std::string::npos; }

  AccountAppliance box_;
};

// A lookup finds the name in any letter case but returns it as stored. The "nobody" padding is
// dropped, so "nobody,carol,dave,nobody" gives carol at index 0 and dave at index 1.
TEST_F(GroupOps, ReadAndCreate) {
  ORVAGROUP *raw = nullptr;
  ASSERT_EQ(ORVAGroupGet("STAFF", &raw), 0);
  Group staff(raw);
  EXPECT_STREQ(staff->szName, "staff");
  EXPECT_EQ(staff->gid, 65540);
  ASSERT_NE(staff->ppszMember[1], nullptr);
  EXPECT_STREQ(staff->ppszMember[1], "dave");
  raw = nullptr;
  EXPECT_EQ(ORVAGroupGet("ghost", &raw), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_NOT_FOUND);
  ORVAGroupFree(raw);

  // Names are compared without case: "Staff" collides with the stored "staff" and gets
  // ERR_GROUP_EXISTS.
  Group taken = Make("Staff", -1, {});
  EXPECT_EQ(ORVAGroupSet(nullptr, taken.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_EXISTS);
  // Of carol, ghost and CAROL only carol is expected in the line. The unknown user and the case
  // duplicate are dropped, gid -1 becomes 65542, and the members are padded with "nobody".
  Group team = Make("team", -1, {"carol", "ghost", "CAROL"});
  EXPECT_EQ(ORVAGroupSet(nullptr, team.get()), 0) << box_.Messages();
  EXPECT_NE(box_.Get("/etc/group").find("\nteam:x:65542:nobody,carol,nobody\n"), std::string::npos)
      << box_.Get("/etc/group");
  EXPECT_EQ(Members("team"), std::vector<std::string>{"carol"});
  EXPECT_EQ(Members("Users"), (std::vector<std::string>{"admin", "carol", "dave", "guest"}));
  EXPECT_EQ(Members("ghost"), std::vector<std::string>{"(failed)"});
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_NOT_FOUND);
}

// Renaming staff to crew with gid -1 keeps 65540 and moves the description line. It turns @staff,
// @STAFF and @Staff in [docs] into @crew, while @staffing stays.
TEST_F(GroupOps, RenameKeepsTheGidAndRenamesEveryEntryInAnyCase) {
  Group crew = Make("crew", -1, {"carol"});
  ASSERT_EQ(ORVAGroupSet("staff", crew.get()), 0) << box_.Messages();
  EXPECT_NE(box_.Get("/etc/group").find("\ncrew:x:65540:nobody,carol,nobody\n"), std::string::npos)
      << box_.Get("/etc/group");
  EXPECT_EQ(box_.Get("/etc/group_desc"), "crew:the office\n");
  std::string docs = Docs();
  EXPECT_NE(docs.find("\tinvalid users=nobody,@crew,nobody\n"), std::string::npos) << docs;
  EXPECT_NE(docs.find("\twrite list=nobody,carol,@crew,nobody\n"), std::string::npos) << docs;
  EXPECT_NE(docs.find("\tread list=nobody,@crew,@staffing,nobody\n"), std::string::npos) << docs;

  // A change of letter case reaches the lists too.
  Group upper = Make("Crew", -1, {"carol"});
  // "crew" to "Crew" gives the same upper-case key, so no clash check applies. Because the texts
  // differ, the lists are still rewritten.
  ASSERT_EQ(ORVAGroupSet("crew", upper.get()), 0);
  EXPECT_NE(Docs().find("\tinvalid users=nobody,@Crew,nobody\n"), std::string::npos) << Docs();

  Group onto = Make("staffing", -1, {});
  EXPECT_EQ(ORVAGroupSet("Crew", onto.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_EXISTS);
  Group missing = Make("other", -1, {});
  EXPECT_EQ(ORVAGroupSet("ghost", missing.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_NOT_FOUND);
  Group users = Make("people", -1, {});
  EXPECT_EQ(ORVAGroupSet("users", users.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_GROUP_PROTECTED);
  EXPECT_EQ(ORVAGroupSet("staff", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// smb.conf edited by hand just before the rename: the share store is built
// again while the group still has its old name, so no entry is lost.
TEST_F(GroupOps, RenameAfterAHandEditKeepsTheEntries) {
  // Opening and closing the share store makes it current with smb.conf before [extra] is added by
  // hand.
  ORVASHAREDB *db = ORVAShareDBOpenDefault();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(ORVAShareDBClose(db), 0);
  box_.AddShares("[extra]\n\tpath=/volume1/extra\n\twrite list=@staff\n");
  // The later modification time marks smb.conf as edited after the store, and the rename is
  // expected to reach [extra] as well.
  box_.Touch("/usr/orva/etc/smb.conf", time(nullptr) + 10);
  Group crew = Make("crew", -1, {});
  ASSERT_EQ(ORVAGroupSet("staff", crew.get()), 0) << box_.Messages();
  std::string extra = orva::test::SectionText(box_.Get("/usr/orva/etc/smb.conf"), "[extra]");
  EXPECT_NE(extra.find("\twrite list=nobody,@crew,nobody\n"), std::string::npos) << extra;
}

// The share lists cannot follow: the group keeps its old name and gid, the
// files are as they were, and a new group of the old name gets nothing.
TEST_F(GroupOps, RenameIsTakenBackWhenTheListsCannotFollow) {
  // Dumping both stores first puts the files in the stores' own layout, so the byte comparisons
  // after the failed rename test content and not formatting.
  ORVASHAREDB *db = ORVAShareDBOpenDefault();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(ORVAShareDBDump(db), 0);  // the files in the stores' layout
  ASSERT_EQ(ORVAShareDBClose(db), 0);
  ORVAGROUPDB *groups = ORVAGroupDBOpen();
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(ORVAGroupDBDump(groups), 0);
  ORVAGroupDBClose(groups);
  std::string group = box_.Get("/etc/group"), desc = box_.Get("/etc/group_desc");
  std::string smb = box_.Get("/usr/orva/etc/smb.conf");
  // The share store still opens but RenameInShares fails after the group file already names crew,
  // which sends Set into TakeBack.
  box_.DamageShareStore();
  Group crew = Make("crew", -1, {"carol"});
  EXPECT_EQ(ORVAGroupSet("staff", crew.get()), -1);
  EXPECT_TRUE(Logged("Rename group in smb.conf failed.")) << box_.Messages();
  // Written back by a set, a group's members stand between two "nobody".
  EXPECT_EQ(WithoutNobody(box_.Get("/etc/group")), WithoutNobody(group));
  EXPECT_EQ(box_.Get("/etc/group_desc"), desc);
  EXPECT_EQ(box_.Get("/usr/orva/etc/smb.conf"), smb);
  ORVAGROUP *raw = nullptr;
  EXPECT_EQ(ORVAGroupGet("crew", &raw), -1);
  ORVAGroupFree(raw);
}

// Only whole "@" entries equal to @staff in any case are replaced. "@staffing", plain "staff",
// "x@staff" and the empty list stay as they are, and ",@Staff," keeps its empty fields.
TEST_F(GroupOps, ReplaceGrpInStringReplacesWholeEntriesInAnyCase) {
  struct Row {
    const char *list, *result;
    int changed;
  } rows[] = {
      {"@staff,bob,@STAFF", "@crew,bob,@crew", 1},
      {",@Staff,", ",@crew,", 1},
      {"@staffing,staff,x@staff", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Row &row : rows) {
    char *result = nullptr;
    EXPECT_EQ(ReplaceGrpInString(row.list, &result, "staff", "crew"), row.changed) << row.list;
    // A change returns a malloc'd copy that the caller frees. No change returns the caller's own
    // pointer, which must not be freed.
    if (row.changed == 1) {
      EXPECT_STREQ(result, row.result);
      std::free(result);
    } else {
      EXPECT_EQ(result, row.list) << "the list itself, no copy";
    }
  }
  // *result must be null on entry; a non-null value is refused with ERR_BAD_PARAMETERS.
  char held[] = "x";
  char *result = held;
  EXPECT_EQ(ReplaceGrpInString("@staff", &result, "staff", "crew"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// The test expects smmsp (gid 25) to keep smmsp and admin. ADD appends a name once whatever its
// case, MODIFY replaces the old name, and DELETE removes it.
TEST_F(GroupOps, MailGroupMembersFollowTheOperation) {
  EXPECT_EQ(ORVASmmspGroupSet(nullptr, "carol", SMMSP_ADD), 0);
  EXPECT_EQ(ORVASmmspGroupSet(nullptr, "CAROL", SMMSP_ADD), 0) << "added even when present: once in the file";
  EXPECT_NE(box_.Get("/etc/group").find("\nsmmsp:x:25:smmsp,admin,carol\n"), std::string::npos)
      << box_.Get("/etc/group");
  EXPECT_EQ(ORVASmmspGroupSet("Carol", "dave", SMMSP_MODIFY), 0);
  EXPECT_NE(box_.Get("/etc/group").find("\nsmmsp:x:25:smmsp,admin,dave\n"), std::string::npos);
  EXPECT_EQ(ORVASmmspGroupSet("DAVE", nullptr, SMMSP_DELETE), 0);
  EXPECT_NE(box_.Get("/etc/group").find("\nsmmsp:x:25:smmsp,admin\n"), std::string::npos);
  EXPECT_EQ(ORVASmmspGroupSet(nullptr, nullptr, SMMSP_ADD), -1);
  EXPECT_EQ(ORVASmmspGroupSet("a", nullptr, SMMSP_MODIFY), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);

  // A missing group is made, with its gid.
  std::string group = box_.Get("/etc/group");
  // With the smmsp line gone, ADD has to recreate the group with gid 25 and its first members.
  box_.Put("/etc/group", group.erase(group.find("smmsp:"), std::string("smmsp:x:25:smmsp,admin\n").size()));
  EXPECT_EQ(ORVASmmspGroupSet(nullptr, "admin", SMMSP_ADD), 0) << box_.Messages();
  EXPECT_NE(box_.Get("/etc/group").find("\nsmmsp:x:25:smmsp,admin\n"), std::string::npos) << box_.Get("/etc/group");
}

}  // namespace
