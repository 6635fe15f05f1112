// The domain probe's reading of the SMB configuration.
#include <gtest/gtest.h>

#include <string>

#include "orva/domain.h"
#include "orva/err.h"
#include "support/account_root.h"
#include "support/sim_box.h"

namespace {

TEST(DomainProbe, ReadsTheGlobalSection) {
  // Each row writes its configuration into a new account root and checks IsSecurityADS and
  // ORVADomainInfoGet against it. By these rows, ads security reports the realm as the name,
  // domain security reports the workgroup, and user security reports the workgroup with member 0.
  // The letter case of the mode does not matter.
  struct Row {
    // Fields: conf is the smb.conf text, ads the expected IsSecurityADS result, and result the
    // expected return. name and member are checked only when result is 0; otherwise logged is text
    // the root's messages must contain.
    const char *conf;
    int ads;
    int result;
    const char *name;
    int member;
    const char *logged;
  } rows[] = {
      {"[global]\n\tworkgroup = WG\n\tsecurity = user\n", 0, 0, "WG", 0, nullptr},
      {"[global]\nworkgroup = EX\nrealm = EXAMPLE.COM\nsecurity = ads\n", 1, 0, "EXAMPLE.COM", 1, nullptr},
      {"[global]\nworkgroup = DOM\nsecurity = domain\n", 0, 0, "DOM", 1, nullptr},
      // As the SMB server reads it: the mode in any letter case.
      {"[global]\nrealm = EXAMPLE.COM\nsecurity = ADS\n", 1, 0, "EXAMPLE.COM", 1, nullptr},
      {"[global]\nworkgroup = DOM\nsecurity = Domain\n", 0, 0, "DOM", 1, nullptr},
      // Only the [global] section counts.
      {"[homes]\nsecurity = ads\nrealm = X\n[global]\nworkgroup = WG\nsecurity = user\n", 0, 0, "WG", 0, nullptr},
      {"[global]\nsecurity = domain\n", 0, -1, "", 0, "key [workgroup] not found or error!!"},
      {"[global]\nsecurity = ads\nworkgroup = EX\n", 1, -1, "", 0, "key [realm] not found or error!!"},
      {"[global]\nworkgroup = WG\n", 0, -1, "", 0, "key [security] not found or error!!"},
      {"[homes]\nsecurity = ads\n", 0, -1, "", 0, "key [security] not found or error!!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.conf);
    // A new root for each row, so Messages() holds only what this row's calls logged.
    orva::test::AccountRoot root;
    root.Put("/usr/orva/etc/smb.conf", row.conf);
    EXPECT_EQ(IsSecurityADS(), row.ads);
    // Set to values no success row expects, so a call that returned 0 without writing its outputs
    // fails the comparison.
    char name[64] = "untouched";
    int member = -1;
    EXPECT_EQ(ORVADomainInfoGet(name, sizeof name, &member), row.result);
    if (row.result == 0) {
      EXPECT_STREQ(name, row.name);
      EXPECT_EQ(member, row.member);
    } else {
      // Every failing row expects ERR_NOT_FOUND. That includes the row where security appears only
      // under [homes], because keys outside [global] are not read.
      EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
      EXPECT_NE(root.Messages().find(row.logged), std::string::npos) << root.Messages();
    }
  }
}

TEST(DomainProbe, MissingConfigurationAndBadArguments) {
  orva::test::AccountRoot root;
  // The unlink must succeed, which shows that the root already holds an smb.conf before this test
  // removes it.
  ASSERT_EQ(unlink(root.At("/usr/orva/etc/smb.conf").c_str()), 0);
  // Without the file, the ads probe answers 0, while ORVADomainInfoGet fails and logs the section
  // read failure.
  EXPECT_EQ(IsSecurityADS(), 0);
  char name[8];
  int member = 0;
  EXPECT_EQ(ORVADomainInfoGet(name, sizeof name, &member), -1);
  EXPECT_NE(root.Messages().find("VRELFileGetSection failed [900]!!"), std::string::npos) << root.Messages();

  root.Put("/usr/orva/etc/smb.conf", "[global]\nworkgroup = WORKGROUP\nsecurity = user\n");
  // With a size of 4, "WORKGROUP" comes back as "WOR": three characters and the terminator. The
  // value is cut to fit and the call still returns 0.
  ASSERT_EQ(ORVADomainInfoGet(name, 4, &member), 0);
  EXPECT_STREQ(name, "WOR");  // cut to fit
  // A null name, a zero size and a null member each give -1; only the null-name case also checks
  // the error code.
  EXPECT_EQ(ORVADomainInfoGet(nullptr, 4, &member), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVADomainInfoGet(name, 0, &member), -1);
  EXPECT_EQ(ORVADomainInfoGet(name, 4, nullptr), -1);
}

// On a simulated appliance the SMB suite's net is a stand-in that answers
// as the kernel state says and logs what it was asked.
TEST(DomainJoin, RunsTheSuitesJoinTestOnlyForAMember) {
  orva::test::Box box;
  orva::test::RootOverride root(box.root());
  struct Row {
    const char *conf;
    const char *join;
    int ads;
    int result;
    const char *command;  // the line it logs, or nothing run
  } rows[] = {
      {"[global]\nworkgroup = WG\nsecurity = user\n", "joined", 0, -1, ""},
      {"[global]\nworkgroup = DOM\nsecurity = domain\n", "joined", 0, 0, "/usr/orva/bin/net rpc testjoin\n"},
      {"[global]\nrealm = EX.COM\nsecurity = ads\n", "joined", 1, 0, "/usr/orva/bin/net ads testjoin\n"},
      {"[global]\nworkgroup = DOM\nsecurity = domain\n", "not", 0, -1, "/usr/orva/bin/net rpc testjoin\n"},
      {"[global]\nrealm = EX.COM\nsecurity = ADS\n", "failing", 1, -1, "/usr/orva/bin/net ads testjoin\n"},
      {"[global]\nworkgroup = WG\n", "joined", 0, -1, ""},  // the probe fails: no member
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.conf) + row.join);
    orva::test::WriteFile(box.At("/usr/orva/etc/smb.conf"), row.conf);
    box.SetState("standin.net.join", row.join);
    orva::test::WriteFile(box.At("/var/log/commands.log"), "");
    EXPECT_EQ(ORVADomainTestJoin(row.ads), row.result);
    EXPECT_EQ(orva::test::ReadFile(box.At("/var/log/commands.log")), row.command);
  }
}

}  // namespace
