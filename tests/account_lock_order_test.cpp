// Two account operations that span the same families, renaming in opposite
// directions at once, both finish: the families are taken in one order.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "orva/group_ops.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"

namespace orva::test {
namespace {

// Seconds a child may take before it is taken for hung; far beyond any
// healthy run, it only turns a deadlock into a failure.
constexpr unsigned kHungSeconds = 300;
constexpr int kRounds = 6;

int RenameUser(const char *from, const char *to) {
  User user = MakeUser(to, "Old#pass1");
  return ORVAUserSet(from, user.get());
}

int RenameGroup(const char *from, const char *to) {
  char *members[] = {nullptr};
  ORVAGROUP *made = nullptr;
  if (ORVAGroupAlloc2(&made, to, -1, members) != 0) return -1;
  Group group(made);
  return ORVAGroupSet(from, group.get());
}

// Runs rounds of body(round) in a child; its pid.
template <class Body>
pid_t Start(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(kHungSeconds);
    for (int round = 0; round < kRounds; ++round) {
      if (body(round) != 0) _exit(1);
    }
    _exit(0);
  }
  return pid;
}

TEST(AccountLockOrder, CrossRenamesAtOnceBothFinish) {
  AccountAppliance root;
  root.AddShares("[docs]\n\tpath = /volume1/docs\n\twrite list = alice,@staff\n");
  {
    User alice = MakeUser("alice", "Old#pass1");
    ASSERT_EQ(ORVAUserSet(nullptr, alice.get()), 0);
  }
  ASSERT_EQ(RenameGroup(nullptr, "staff"), 0);
  // The user goes alice -> alicia -> alice ..., the group staff -> crew ...:
  // each reaches users, groups and shares.
  pid_t users = Start([](int round) {
    return round % 2 == 0 ? RenameUser("alice", "alicia") : RenameUser("alicia", "alice");
  });
  pid_t groups = Start([](int round) {
    return round % 2 == 0 ? RenameGroup("staff", "crew") : RenameGroup("crew", "staff");
  });
  for (pid_t pid : {users, groups}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (pid == users ? "user" : "group") << " renames: status " << status << "\n"
        << root.Messages();
  }
  // An even number of rounds: every name is back, the lists with it.
  EXPECT_NE(root.Get("/etc/passwd").find("\nalice:"), std::string::npos);
  EXPECT_NE(root.Get("/etc/group").find("\nstaff:"), std::string::npos);
  std::string smb = root.Get("/usr/orva/etc/smb.conf");
  EXPECT_NE(smb.find("alice,@staff"), std::string::npos) << smb;
  EXPECT_EQ(smb.find("alicia"), std::string::npos) << smb;
  EXPECT_EQ(smb.find("crew"), std::string::npos) << smb;
}

}  // namespace
}  // namespace orva::test
