// Runs in a private PID namespace (tests/support/programs/pid_namespace_main.cpp):
// the updater signals whatever pid the appliance's crond pid file holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "crond.h"
#include "support/hostile_names.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::Count;
using orva::test::FileExists;
using orva::test::ReadFile;

// An installed build 229 moves its USB backup job to a local-backup task:
// one crontab line set, one removed, and the cron daemon told after each.
// With the stand-in running, the signals reach it and are recorded; with
// none, the library says it could not tell the daemon, as it does on an
// appliance without one. SIGTERM (sent by the test that started it) ends
// the stand-in and takes its pid file away.
TEST(SimCrond, CrontabChangesOfAnUpdateReachTheStandIn) {
  ASSERT_EQ(getpid(), 1) << "this test runs only in a PID namespace of its own";
  orva::test::HangGuard guard(300);
  for (bool standIn : {true, false}) {
    SCOPED_TRACE(standIn ? "with the stand-in" : "without");
    Box box({"--build", "229"});
    orva::test::WriteFile(box.At("/etc/crontab"),
                          ReadFile(box.At("/etc/crontab")) + "30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp\n");
    pid_t crond = -1;
    if (standIn) {
      crond = fork();
      if (crond == 0) {
        orva::test::Exec({ORVA_SIM_BIN, "crond", box.root()});
        _exit(127);
      }
      for (int i = 0; i < 600 && !FileExists(box.At(orva::sim::kCrondPidFile)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_EQ(ReadFile(box.At(orva::sim::kCrondPidFile)), std::to_string(crond) + "\n");
    }
    auto run = box.Update(box.Package());
    EXPECT_EQ(run.exitStatus, 0) << box.Messages();
    EXPECT_TRUE(Contains(ReadFile(box.At("/etc/crontab")), "/usr/orva/bin/orvalocalbkp"));
    // Two signals sent close together may arrive as one, as signals do.
    std::string log = ReadFile(box.At(orva::sim::kCrondLog));
    EXPECT_EQ(Count(log, "SIGHUP: /etc/crontab reread\n") > 0, standIn) << log;
    EXPECT_EQ(Count(box.Messages(), ") Failed to hup crond\n"), standIn ? 0u : 2u) << box.Messages();
    if (standIn) {
      ASSERT_EQ(kill(crond, SIGTERM), 0);
      int status = 0;
      ASSERT_EQ(waitpid(crond, &status, 0), crond);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(FileExists(box.At(orva::sim::kCrondPidFile)));
    }
  }
}

}  // namespace
