/*
 * Runs VRELProcExec on shell scripts written into a test root. The tests check argument passing,
 * how exit statuses, signals and start failures map to the result and the error code, that the
 * child is detached, that appliance paths resolve inside the root, that reaping SIGCHLD
 * dispositions are put back, and that a failed wait counts as a failure. Each test gets a fresh
 * root with a /tmp folder, and TearDown releases any locks the test took. Scripts report by
 * writing to the root's /out file, which the test then reads.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <string>

#include "orva/err.h"
#include "orva/lock.h"
#include "orva/proc.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;

class ProcExec : public ::testing::Test {
 protected:
  void SetUp() override { orva::test::MakeDirs(root_.At("/tmp")); }
  void TearDown() override { (void)VRELFileUnlockAll(); }

  // An executable shell script at an appliance path of the root; returns
  // its real path.
  std::string Script(const std::string &appliancePath, const std::string &body) {
    // The script lives at the appliance path inside the root, and the real path is returned for
    // the calls that need the file itself.
    std::string path = root_.At(appliancePath);
    orva::test::WriteFile(path, "#!/bin/sh\n" + body);
    // Without the execute bit, exec fails, as the plain file in a later test shows.
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  }
  std::string Out() const { return root_.At("/out"); }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }

  orva::test::TestRoot root_;
};

TEST_F(ProcExec, PassesTheArgumentsUpToTheFirstNull) {
  std::string program =
      Script("/bin/args", "{ echo \"$0 $#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > " + Out() + "\n");
  // The first null ends the arguments: in the first row the "x" after a null is never passed, and
  // a null first argument passes none.
  const struct {
    const char *arg1, *arg2, *arg3, *arg4;
    std::string printed;
  } rows[] = {
      {"start", nullptr, "x", nullptr, " 1\n[start]\n"},
      {nullptr, "x", nullptr, nullptr, " 0\n"},
      {"a", "b c", "'d'", "$(e)", " 4\n[a]\n[b c]\n['d']\n[$(e)]\n"},
  };
  for (const auto &row : rows) {
    ASSERT_EQ(VRELProcExec(program.c_str(), row.arg1, row.arg2, row.arg3, row.arg4), 0);
    // The script prints $0, which is the program path, and then its argument count, so each
    // expected text starts right after the path.
    EXPECT_EQ(ReadFile(Out()), program + row.printed);
  }
}

TEST_F(ProcExec, ExitStatusOrMinusOneWithExecFailed) {
  const struct {
    const char *name;
    std::string body;  // "" for a program that is not there
    int result;
  } rows[] = {
      {"exit 0", "exit 0\n", 0},
      {"exit 3", "exit 3\n", 3},
      {"exit 255 is a status like any other", "exit 255\n", 255},
      {"killed by a signal", "kill -KILL $$\n", -1},
      {"missing program", "", -1},
  };
  for (const auto &row : rows) {
    std::string program = row.body.empty() ? root_.At("/bin/absent") : Script("/bin/status", row.body);
    // The error code is cleared for each row, so a code left by an earlier row cannot satisfy the
    // check.
    VRELErrSetCode(0);
    EXPECT_EQ(VRELProcExec(program.c_str(), nullptr, nullptr, nullptr, nullptr), row.result) << row.name;
    EXPECT_EQ(VRELErrGet(), row.result == -1 ? ERR_EXEC_FAILED : 0) << row.name;
  }
  // Both failures must be logged: the kill by signal 9, and the missing program's start failure
  // with its errno in parentheses.
  EXPECT_NE(Messages().find("ended by signal 9"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("cannot start [" + root_.At("/bin/absent") + "]: (2) "), std::string::npos)
      << Messages();
}

TEST_F(ProcExec, ProgramsThatCannotBeStartedAreFailuresNotStatus255) {
  orva::test::WriteFile(root_.At("/bin/plain"), "#!/bin/sh\nexit 0\n");  // not executable
  orva::test::MakeDirs(root_.At("/bin/folder"));
  std::string noInterpreter = Script("/bin/broken", "");
  // Rewriting the script with a shebang that names an interpreter which does not exist makes the
  // exec itself fail.
  orva::test::WriteFile(noInterpreter, "#!/no/such/shell\n");
  // A file that is not executable, a directory and a missing interpreter all fail at exec, so each
  // must give -1 and ERR_EXEC_FAILED rather than an exit status.
  for (const std::string &program : {root_.At("/bin/plain"), root_.At("/bin/folder"), noInterpreter}) {
    VRELErrSetCode(0);
    EXPECT_EQ(VRELProcExec(program.c_str(), "start", nullptr, nullptr, nullptr), -1) << program;
    EXPECT_EQ(VRELErrGet(), ERR_EXEC_FAILED) << program;
  }
  // A null path is refused before anything starts, with ERR_BAD_PARAMETERS.
  EXPECT_EQ(VRELProcExec(nullptr, "start", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// The child runs detached: /dev/null on 0, 1 and 2, its own session, "/"
// as its folder, nothing of the caller's environment or locks.
TEST_F(ProcExec, TheChildIsDetached) {
  ASSERT_EQ(setenv("ORVA_PROC_TEST_MARK", "inherited", 1), 0);
  // The child must not inherit this lock: the script counts lock_ entries among its descriptors
  // and expects 0.
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 0), 0);
  // The script writes the targets of descriptors 0 and 2, its working folder, "leader" when field
  // 6 of its stat (the session id) equals its pid, the lock count, and then its environment.
  std::string program = Script("/bin/detached",
                               "exec > " + Out() +
                               "\n"
                               "for fd in 0 2; do readlink /proc/$$/fd/$fd; done\n"
                               "pwd\n"
                               "set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ] && echo leader\n"
                               "ls -l /proc/$$/fd | grep -c lock_ || true\n"
                               "env\n");
  EXPECT_EQ(VRELProcExec(program.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  // The mark is removed at once, so it does not reach later tests.
  unsetenv("ORVA_PROC_TEST_MARK");
  std::string out = ReadFile(Out());
  // The + 9 covers the 7 characters of "leader\n" and the 2 of "0\n". The environment that follows
  // is checked only by the absence of inherited names.
  EXPECT_EQ(out.substr(0, out.find("leader\n") + 9), "/dev/null\n/dev/null\n/\nleader\n0\n") << out;
  for (const char *inherited : {"ORVA_PROC_TEST_MARK", "ORVA_ROOT", "HOME", "PATH="}) {
    EXPECT_EQ(out.find(inherited), std::string::npos) << inherited << " in\n" << out;
  }
}

// An appliance program comes from the root when the root has it; an
// ordinary tool from the host.
TEST_F(ProcExec, AppliancePathsAreTakenFromTheRoot) {
  Script("/usr/orva/etc/rc.d/S20pgsql.sh", "echo \"$0 $1\" > " + Out() + "\nexit 4\n");
  // Exit status 4 comes back, and $0 shows that the copy in the root was the one run.
  EXPECT_EQ(VRELProcExec("/usr/orva/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(ReadFile(Out()), root_.At("/usr/orva/etc/rc.d/S20pgsql.sh") + " start\n");
  // The root has no /bin/true, so the host's copy runs.
  EXPECT_EQ(VRELProcExec("/bin/true", nullptr, nullptr, nullptr, nullptr), 0);
}

// A caller whose SIGCHLD disposition reaps children still gets the status,
// and keeps its disposition.
TEST_F(ProcExec, ReapingDispositionsAreSuspendedAndPutBack) {
  std::string program = Script("/bin/three", "exit 3\n");
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &saved), 0);
  const struct {
    const char *name;
    void (*handler)(int);
    int flags;
  } rows[] = {{"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT}, {"SIG_IGN", SIG_IGN, 0}};
  for (const auto &row : rows) {
    struct sigaction reaping {};
    reaping.sa_handler = row.handler;
    reaping.sa_flags = row.flags;
    ASSERT_EQ(sigaction(SIGCHLD, &reaping, nullptr), 0);
    EXPECT_EQ(VRELProcExec(program.c_str(), nullptr, nullptr, nullptr, nullptr), 3) << row.name;
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, row.handler) << row.name;
    // After each call the disposition must match what the row set, including the SA_NOCLDWAIT bit.
    EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, row.flags) << row.name;
  }
  // The disposition saved at the start is restored, so later tests run with it.
  ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
}

// A child that someone else collected has an unknown outcome: -1, not 0.
TEST_F(ProcExec, AWaitThatFindsNoChildIsAFailure) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  std::string program = Script("/bin/fine", "exit 0\n");
  // Every wait4 system call fails with ECHILD, as if the child had been collected elsewhere. The
  // lambda gives 0 only when the call returns -1 with ERR_EXEC_FAILED.
  int status = orva::test::RunWithFaults({SYS_wait4}, ECHILD, [&] {
    return VRELProcExec(program.c_str(), nullptr, nullptr, nullptr, nullptr) == -1 &&
                   VRELErrGet() == ERR_EXEC_FAILED
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  // The wait failure is logged with its errno in parentheses.
  EXPECT_NE(Messages().find("cannot wait for [" + program + "]: (10) "), std::string::npos) << Messages();
}

}  // namespace
