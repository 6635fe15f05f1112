// Runs in a private PID namespace (tests/support/programs/pid_namespace_main.cpp):
// every set call signals whatever pid the scheduler's pid file holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "orva/err.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"
#include "support/stand_in_daemon.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::MakeUser;
using orva::test::StandInDaemon;
using orva::test::User;

class SchedulerNotice : public testing::Test {
 protected:
  // Pid 1 shows the process leads its own PID namespace, so a pid file that did reach kill could
  // touch only processes inside it.
  void SetUp() override { ASSERT_EQ(getpid(), 1) << "these tests run only in a PID namespace of their own"; }
  void SupportDownload(const char *value) const {
    // SignalScheduler compares this setting with "yes" ignoring case, so "YES" and "yes" both turn
    // signalling on.
    box_.Put("/etc.defaults/orvainfo.conf", std::string("support_download=\"") + value + "\"\n");
  }
  AccountAppliance box_;
};

TEST_F(SchedulerNotice, EverySetCallSignalsTheSchedulerWhenDownloadsAreSupported) {
  SupportDownload("YES");
  StandInDaemon scheduler;
  box_.Put(SZF_SCHEDULER_PID, std::to_string(scheduler.pid()) + "\n");
  User taken = MakeUser("admin", "pw");
  // The name is taken, so SetNew fails with ERR_USER_EXISTS; SignalScheduler still runs after the
  // per-user loop, whatever each user gave.
  EXPECT_EQ(ORVAUserSet(nullptr, taken.get()), -1) << "signalled even when every user failed";
  // SignalScheduler keeps and restores the recorded error, so the failure's code outlives the
  // signal.
  EXPECT_EQ(VRELErrGet(), ERR_USER_EXISTS) << "the failure's code, not the signal's";
  EXPECT_EQ(scheduler.FirstSignal(SIGTERM), SIGUSR1);

  // "no" is not "yes", so SignalScheduler skips the kill.
  SupportDownload("no");
  StandInDaemon idle;
  box_.Put(SZF_SCHEDULER_PID, std::to_string(idle.pid()) + "\n");
  User dave = MakeUser("dave", "pw");
  EXPECT_EQ(ORVAUserSet(nullptr, dave.get()), 0);
  EXPECT_EQ(idle.FirstSignal(SIGTERM), SIGTERM) << "no signal without the setting";
}

TEST_F(SchedulerNotice, JunkPidFilesSignalNothingAndRunNothing) {
  SupportDownload("yes");
  StandInDaemon scheduler;
  std::string pid = std::to_string(scheduler.pid()), marker = box_.At("/ran");
  int n = 0;
  for (const std::string &content : {std::string("-1"), std::string("0"), "-" + pid, "$(kill -USR1 " + pid + ")",
                                     "`touch " + marker + "`", pid + " 1", std::string("")}) {
    box_.Put(SZF_SCHEDULER_PID, content);
    // Each pass makes a new name, so SetNew succeeds rather than failing on an existing user.
    User user = MakeUser(("user" + std::to_string(++n)).c_str(), "pw");
    EXPECT_EQ(ORVAUserSet(nullptr, user.get()), 0) << content;
  }
  EXPECT_EQ(scheduler.FirstSignal(SIGTERM), SIGTERM);
  // The marker would exist only if the backtick content had been run by a shell.
  EXPECT_FALSE(orva::test::FileExists(marker));
}

}  // namespace
