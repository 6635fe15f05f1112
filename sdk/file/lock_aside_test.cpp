// What another local user plants at "/tmp/lock" or in it is moved aside by
// root and made anew, so that no one can lock every update and account
// change out; what was moved is never followed, opened or deleted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/lock.h"
#include "support/hostile_names.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;

constexpr uid_t kThirdUid = 65533;

std::vector<std::string> MovedAside(const orva::test::TestRoot &root) { return orva::test::MovedAside(root.path()); }

// "/tmp/lock" is root's own folder again, 0755, with its lock files.
void ExpectASoundLockFolder(const orva::test::TestRoot &root) {
  struct stat st {};
  ASSERT_EQ(lstat(root.At("/tmp/lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(lstat(root.At("/tmp/lock/lock_pw").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
}

mode_t TypeOf(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(LockAside, HostileLockFolderIsMovedAsideAndMadeAnew) {
  orva::test::HangGuard guard(60);
  const struct {
    const char *what;
    std::function<void(const orva::test::TestRoot &)> plant;
    mode_t type;  // of what is moved aside; 0: accepted where it is
    const char *logged;
  } rows[] = {
      {"a file", [](const auto &root) { orva::test::WriteFile(root.At("/tmp/lock"), "kept\n"); }, S_IFREG,
       "a file owned by uid 0, refused (a file, not a folder)"},
      {"a link to a folder",
       [](const auto &root) {
         orva::test::MakeDirs(root.At("/etc/elsewhere"));
         ASSERT_EQ(symlink(root.At("/etc/elsewhere").c_str(), root.At("/tmp/lock").c_str()), 0);
       },
       S_IFLNK, "a symbolic link owned by uid 0, refused (a symbolic link, not a folder)"},
      {"a dangling link",
       [](const auto &root) {
         orva::test::MakeDirs(root.At("/etc"));
         ASSERT_EQ(symlink(root.At("/etc/elsewhere").c_str(), root.At("/tmp/lock").c_str()), 0);
       },
       S_IFLNK, "a symbolic link owned by uid 0"},
      {"a FIFO", [](const auto &root) { ASSERT_EQ(mkfifo(root.At("/tmp/lock").c_str(), 0666), 0); }, S_IFIFO,
       "a FIFO owned by uid 0"},
      {"another user's folder with a lock file of theirs",
       [](const auto &root) {
         orva::test::ShareFolderOf(root.At("/tmp/lock"));
         ASSERT_TRUE(orva::test::AsOtherUser([&] {
           return mkdir(root.At("/tmp/lock").c_str(), 0755) == 0 &&
                  close(open(root.At("/tmp/lock/lock_pw").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0;
         }));
       },
       S_IFDIR, "a folder owned by uid 65534, refused (a folder owned by uid 65534)"},
      {"root's folder that others may write to",
       [](const auto &root) {
         orva::test::MakeDirs(root.At("/tmp/lock"));
         ASSERT_EQ(chmod(root.At("/tmp/lock").c_str(), 0777), 0);
       },
       S_IFDIR, "a folder owned by uid 0, refused (others may write to it and it has no sticky bit)"},
      {"root's folder that others may write to, sticky",
       [](const auto &root) {
         orva::test::MakeDirs(root.At("/tmp/lock"));
         ASSERT_EQ(chmod(root.At("/tmp/lock").c_str(), 01777), 0);
       },
       0, nullptr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp"));
    row.plant(root);
    ASSERT_EQ(VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 0), 0) << ReadFile(root.At("/var/log/messages"));
    EXPECT_EQ(VRELFileUnlock(FILE_LOCK_PW), 0);
    std::vector<std::string> moved = MovedAside(root);
    std::string log = ReadFile(root.At("/var/log/messages"));
    if (row.type == 0) {
      EXPECT_TRUE(moved.empty());
      EXPECT_EQ(log.find("aside"), std::string::npos) << log;
      continue;
    }
    ExpectASoundLockFolder(root);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(TypeOf(moved[0]), row.type);
    EXPECT_NE(log.find("file_lock_check_dir: moved [" + root.At("/tmp/lock") + "] aside to [" + moved[0] + "]: " +
                       row.logged),
              std::string::npos)
        << log;
    // Nothing behind what was moved was made or changed.
    EXPECT_FALSE(FileExists(root.At("/etc/elsewhere/lock_pw")));
    if (row.type == S_IFREG) {
      EXPECT_EQ(ReadFile(moved[0]), "kept\n");
    }
    if (row.type == S_IFDIR && FileExists(moved[0] + "/lock_pw")) {
      struct stat st {};
      ASSERT_EQ(lstat((moved[0] + "/lock_pw").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, orva::test::kOtherUid);
    }
  }
}

TEST(LockAside, HostileLockFileIsMovedAsideAndMadeAnew) {
  orva::test::HangGuard guard(60);
  for (orva::test::Hostile state : orva::test::kHostileStates) {
    SCOPED_TRACE(orva::test::HostileName(state));
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp/lock"));
    orva::test::MakeDirs(root.At("/etc"));
    orva::test::PlantedName planted(state, root.At("/tmp/lock/lock_smb"), root.At("/etc"));
    ASSERT_EQ(VRELFileLockCheckDir(), 0) << ReadFile(root.At("/var/log/messages"));
    struct stat st {};
    ASSERT_EQ(lstat(root.At("/tmp/lock/lock_smb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::vector<std::string> moved = MovedAside(root);
    ASSERT_EQ(moved.size(), 1u);
    planted.ExpectUntouchedAt(moved[0]);
    std::string log = ReadFile(root.At("/var/log/messages"));
    EXPECT_NE(log.find("file_lock_check_dir: moved [" + root.At("/tmp/lock/lock_smb") + "] aside to [" + moved[0] +
                       "]: "),
              std::string::npos)
        << log;
    ASSERT_EQ(VRELFileLock(FILE_LOCK_SMB | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_EQ(VRELFileUnlock(FILE_LOCK_SMB), 0);
  }
}

// Only root may rename another user's entry out of the sticky /tmp: any
// other caller finds it refused, as before, and leaves it where it is.
TEST(LockAside, WithoutRootsRightsARefusedFolderStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the entries of two other users";
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp/lock"));
  orva::test::ShareFolderOf(root.At("/tmp/lock"));
  ASSERT_EQ(chmod(root.At("/tmp/lock").c_str(), 0755), 0);
  ASSERT_EQ(lchown(root.At("/tmp/lock").c_str(), kThirdUid, kThirdUid), 0);
  EXPECT_TRUE(orva::test::AsOtherUser([] {
    return VRELFileLockCheckDir() == -1 && VRELErrGet() == ERR_LOCK_DIR_FAILED;
  }));
  struct stat st {};
  ASSERT_EQ(lstat(root.At("/tmp/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kThirdUid);
  EXPECT_TRUE(MovedAside(root).empty());
}

// Two root processes that both found the same planted entry: the first
// moves it aside, makes its own and takes the lock; the second, held just
// before its rename, then moves the first one's entry instead. It must put
// that back and find the lock taken, or both would hold the same lock.
TEST(LockAside, AnEntryMadeMeanwhileByAnotherRootProcessIsPutBack) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  orva::test::HangGuard guard(60);
  const struct {
    const char *what;
    const char *path;  // the name planted, then made by the first process
  } rows[] = {{"the folder", "/tmp/lock"}, {"a lock file", "/tmp/lock/lock_orvainfo"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp/lock"));
    if (std::string(row.path) == "/tmp/lock") {
      ASSERT_EQ(chmod(root.At("/tmp/lock").c_str(), 0777), 0);
    } else {
      orva::test::WriteFile(root.At(row.path), "");
      ASSERT_EQ(link(root.At(row.path).c_str(), root.At("/tmp/planted").c_str()), 0);
    }
    int reached[2], release[2], report[2];
    ASSERT_EQ(pipe2(reached, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t second = fork();
    if (second == 0) {
      // Gone with the test, whatever ends it.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(3);
      if (!orva::test::HoldFirstSystemCall(orva::test::RenameCalls(), reached[1], release[0])) _exit(3);
      char taken = VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0) == 0 ? 'y' : 'n';
      (void)!write(report[1], &taken, 1);
      for (;;) pause();  // keeps what it holds until killed
    }
    struct Reaped {
      pid_t pid;
      ~Reaped() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaped{second};
    // It comes to its rename, or reports without having moved anything.
    pollfd either[] = {{reached[0], POLLIN, 0}, {report[0], POLLIN, 0}};
    ASSERT_GE(poll(either, 2, -1), 1);
    ASSERT_TRUE(either[0].revents & POLLIN) << "the second process never moved the planted entry aside";
    char byte = 0;
    ASSERT_EQ(read(reached[0], &byte, 1), 1);
    ASSERT_EQ(VRELFileLock(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, 0), 0);
    ino_t made = orva::test::InodeOf(root.At(row.path));
    ASSERT_EQ(write(release[1], "g", 1), 1);
    char taken = 0;
    EXPECT_EQ(read(report[0], &taken, 1), 1);
    for (int fd : {reached[0], reached[1], release[0], release[1], report[0], report[1]}) close(fd);
    EXPECT_EQ(taken, 'n') << ReadFile(root.At("/var/log/messages"));
    EXPECT_EQ(orva::test::InodeOf(root.At(row.path)), made);
    EXPECT_EQ(MovedAside(root).size(), 1u) << "only the planted entry";
    EXPECT_EQ(VRELFileUnlock(FILE_LOCK_ORVAINFO), 0);
  }
}

}  // namespace
