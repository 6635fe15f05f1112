#include "orva/lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "file/named_lock.h"
#include "orva/err.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;

// A forked process that runs `body`, reports its int result through a pipe
// and then stays alive, keeping whatever it holds, until destroyed.
class Child {
 public:
  explicit Child(const std::function<int()> &body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int result = body();
      (void)!write(fds[1], &result, sizeof result);
      for (;;) pause();
    }
    close(fds[1]);
    readFd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (readFd_ >= 0) close(readFd_);
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Waits for the body's result; -999 when the child never reported.
  int Result() const {
    int result = -999;
    return read(readFd_, &result, sizeof result) == sizeof result ? result : -999;
  }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
};

// A forked child starts from the parent's table; it lets go of it first, as
// the header asks of every forked child.
int TakeInChild(int mask) {
  (void)VRELFileUnlockAll();
  return VRELFileLock(mask, 0);
}

// The appliance always has /tmp; a test root gets it here.
void MakeTmp(const orva::test::TestRoot &root) { orva::test::MakeDirs(root.At("/tmp")); }

class NamedLocks : public testing::Test {
 protected:
  void SetUp() override { MakeTmp(root_); }
  void TearDown() override { (void)VRELFileUnlockAll(); }

  std::string LockFile(const char *name) const { return root_.At(std::string("/tmp/lock/") + name); }

  // Whether another holder could take the family now with `operation`:
  // a description of its own conflicts with ours even inside this process.
  bool OthersCanTake(const char *name, int operation) const {
    int fd = open(LockFile(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = flock(fd, operation | LOCK_NB) == 0;
    close(fd);
    return ok;
  }

  orva::test::TestRoot root_;
};

TEST_F(NamedLocks, FirstCallCreatesTheFolderAndEveryLockFile) {
  ASSERT_FALSE(FileExists(root_.At("/tmp/lock")));
  ASSERT_EQ(VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(root_.At("/tmp/lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const char *names[] = {"lock_orvainfo", "lock_pw",      "lock_gr",       "lock_rc",       "lock_host",
                         "lock_smb",      "lock_exports", "lock_nw",       "lock_apple",    "lock_snmp",
                         "lock_win",      "lock_tapebkp", "lock_connect",  "lock_usbidmap", "lock_duseruid",
                         "lock_dusergid", "lock_fstab",   "lock_hotswap"};
  for (const char *name : names) {
    struct stat file {};
    EXPECT_TRUE(stat(LockFile(name).c_str(), &file) == 0 && S_ISREG(file.st_mode)) << name;
  }
}

TEST_F(NamedLocks, NestedTakesNeedAsManyReleases) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5), 0);
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5), 0);
  EXPECT_FALSE(OthersCanTake("lock_pw", LOCK_SH));
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
  EXPECT_FALSE(OthersCanTake("lock_pw", LOCK_SH));
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, ExclusiveHoldAcceptsASharedTakeAsNested) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5), 0);
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_SH | LOCK_NB, 5), 0);
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
  EXPECT_FALSE(OthersCanTake("lock_pw", LOCK_SH));  // still exclusive
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, SharedHoldIsNeverUpgradedAndKeepsItsCount) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_SH | LOCK_NB, 5), 0);
  for (int exclusive : {LOCK_EX | LOCK_NB, LOCK_EX}) {
    EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | exclusive, 5), -1) << exclusive;
    EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);
    EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_SH));  // still shared, still ours
    EXPECT_FALSE(OthersCanTake("lock_pw", LOCK_EX));
  }
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);  // the one take left
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, ReleasingFamiliesNotHeldChangesNothing) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 0), 0);
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_GR | FILE_LOCK_SMB | FILE_LOCK_HOTSWAP), 0);
  EXPECT_FALSE(OthersCanTake("lock_pw", LOCK_SH));
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);  // no longer held: ignored
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, OperationOtherThanSharedOrExclusiveIsRefused) {
  ASSERT_EQ(VRELFileLockCheckDir(), 0);
  const int masks[] = {FILE_LOCK_PW, FILE_LOCK_PW | LOCK_NB, FILE_LOCK_PW | LOCK_UN,
                       FILE_LOCK_PW | LOCK_UN | LOCK_EX, FILE_LOCK_PW | LOCK_SH | LOCK_EX};
  for (int mask : masks) {
    EXPECT_EQ(VRELFileLock(mask, 0), -1) << std::hex << mask;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << std::hex << mask;
  }
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, NegativeTimeoutMakesNoAttempt) {
  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, -1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
}

TEST_F(NamedLocks, FamilyHeldByAnotherProcessFailsWhenTheTimeoutRunsOut) {
  Child holder([] { return TakeInChild(FILE_LOCK_PW | LOCK_EX | LOCK_NB); });
  ASSERT_EQ(holder.Result(), 0);

  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_SH | LOCK_NB, 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);

  // Not a speed check: the call must have kept trying for the whole second.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_SH | LOCK_NB, 1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(NamedLocks, RetriesUntilAnotherProcessLetsGo) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Child holder([&fds] {
    if (TakeInChild(FILE_LOCK_PW | LOCK_EX | LOCK_NB) != 0) return -1;
    (void)!write(fds[1], "h", 1);
    usleep(300 * 1000);
    return VRELFileUnlock(FILE_LOCK_PW);
  });
  close(fds[1]);
  char held = 0;
  ASSERT_EQ(read(fds[0], &held, 1), 1);
  close(fds[0]);
  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 0), -1);
  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5), 0);
  EXPECT_EQ(holder.Result(), 0);  // it let go by its own release
}

TEST_F(NamedLocks, FailedTakeOfSeveralFamiliesLeavesNothingOfItHeld) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_GR | LOCK_EX | LOCK_NB, 0), 0);  // held before: one take
  Child holder([] { return TakeInChild(FILE_LOCK_SMB | LOCK_EX | LOCK_NB); });
  ASSERT_EQ(holder.Result(), 0);

  const int request = FILE_LOCK_PW | FILE_LOCK_GR | FILE_LOCK_SMB | LOCK_EX | LOCK_NB;
  EXPECT_EQ(VRELFileLock(request, 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);
  EXPECT_TRUE(OthersCanTake("lock_pw", LOCK_EX));
  EXPECT_FALSE(OthersCanTake("lock_gr", LOCK_SH));
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_GR), 0);  // only the earlier take remained
  EXPECT_TRUE(OthersCanTake("lock_gr", LOCK_EX));
}

TEST_F(NamedLocks, SharedHoldersCoexistAcrossProcesses) {
  Child reader([] { return TakeInChild(FILE_LOCK_PW | FILE_LOCK_GR | LOCK_SH | LOCK_NB); });
  ASSERT_EQ(reader.Result(), 0);
  EXPECT_EQ(VRELFileLock(FILE_LOCK_PW | FILE_LOCK_GR | LOCK_SH | LOCK_NB, 0), 0);
  Child writer([] { return TakeInChild(FILE_LOCK_GR | LOCK_EX | LOCK_NB); });
  EXPECT_EQ(writer.Result(), -1);
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW | FILE_LOCK_GR), 0);
}

TEST_F(NamedLocks, ProgramsStartedByExecDoNotInheritTheLock) {
  ASSERT_EQ(VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0), 0);
  // The pipe closes when exec succeeds: until then the child still holds
  // every descriptor it forked with.
  int execDone[2];
  ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(execDone[1]);
  char byte;
  EXPECT_EQ(read(execDone[0], &byte, 1), 0);
  close(execDone[0]);
  EXPECT_EQ(VRELFileUnlock(FILE_LOCK_ORVAINFO), 0);
  EXPECT_TRUE(OthersCanTake("lock_orvainfo", LOCK_EX));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));  // it was still running while we checked
}

// A forked child starts with the parent's table and open lock files. Unless
// it lets go of them, a take of the parent's family looks nested to it and
// succeeds while the parent still edits, and the lock outlives the parent.
TEST_F(NamedLocks, ForkedChildLetsGoOfTheParentsLocksWithUnlockAll) {
  struct Case {
    bool unlockAll;
    int childTake;
  } cases[] = {{true, -1}, {false, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0), 0);
    bool unlockAll = c.unlockAll;
    Child child([unlockAll] {
      if (unlockAll && VRELFileUnlockAll() != 0) return -2;
      return VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0);
    });
    EXPECT_EQ(child.Result(), c.childTake) << c.unlockAll;
    EXPECT_EQ(VRELFileUnlock(FILE_LOCK_ORVAINFO), 0);
  }
}

TEST_F(NamedLocks, LockDiesWithItsHolderWhenItsForkedChildLetGo) {
  struct Case {
    bool unlockAll;
    bool freeAfterHolderExit;
  } cases[] = {{true, true}, {false, false}};
  for (const Case &c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t holder = fork();
    if (holder == 0) {
      // Takes the lock, starts a long-lived child and exits without a release.
      if (VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0) != 0) _exit(1);
      pid_t child = fork();
      if (child == 0) {
        if (c.unlockAll) (void)VRELFileUnlockAll();
        pid_t self = getpid();
        (void)!write(fds[1], &self, sizeof self);
        for (;;) pause();
      }
      pid_t reported = 0;
      (void)!read(fds[0], &reported, sizeof reported);  // the child is ready
      (void)!write(fds[1], &reported, sizeof reported);
      _exit(0);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.unlockAll;
    pid_t grandchild = 0;
    ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    close(fds[0]);
    EXPECT_EQ(OthersCanTake("lock_orvainfo", LOCK_EX), c.freeAfterHolderExit) << c.unlockAll;
    kill(grandchild, SIGKILL);
  }
}

TEST_F(NamedLocks, ScopeReleasesItsTakeAndReportsAnExplicitRelease) {
  {
    orva::file::NamedLock lock;
    ASSERT_EQ(lock.Take(FILE_LOCK_SMB | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_FALSE(OthersCanTake("lock_smb", LOCK_SH));
  }
  EXPECT_TRUE(OthersCanTake("lock_smb", LOCK_EX));

  orva::file::NamedLock lock;
  ASSERT_EQ(lock.Take(FILE_LOCK_SMB | LOCK_EX | LOCK_NB, 0), 0);
  EXPECT_EQ(lock.Release(), 0);
  EXPECT_TRUE(OthersCanTake("lock_smb", LOCK_EX));
  EXPECT_EQ(lock.Release(), 0);  // nothing left to release
}

}  // namespace
