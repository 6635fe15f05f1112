#include "sys/atomic_file.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <vector>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orva/err.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

int CountEntries(const std::string &dir) { return static_cast<int>(orva::test::FolderEntries(dir).size()); }

void ExpectOwnerAndMode(const std::string &path, uid_t uid, gid_t gid, mode_t mode) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, mode);
}

TEST(AtomicFile, ReplaceKeepsOwnerGroupAndModeIncludingSpecialBits) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/conf";
  WriteFile(path, "old\n");
  ASSERT_EQ(chown(path.c_str(), 1234, 567), 0);
  ASSERT_EQ(chmod(path.c_str(), 06600), 0);
  ASSERT_EQ(orva::sys::ReplaceFile(path, "new\n"), 0);
  EXPECT_EQ(ReadFile(path), "new\n");
  ExpectOwnerAndMode(path, 1234, 567, 06600);
  EXPECT_EQ(CountEntries(dir.path()), 1);  // no temporary file left
}

TEST(AtomicFile, UncommittedFileLeavesTargetAndFolderUntouched) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/conf";
  WriteFile(path, "old\n");
  {
    orva::sys::AtomicFile file;
    ASSERT_EQ(file.Open(path), 0);
    EXPECT_EQ(file.tempPath().rfind(path + ".", 0), 0u);
    std::fputs("half", file.stream());
  }
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(CountEntries(dir.path()), 1);
}

TEST(AtomicFile, FailuresReportTheirCodes) {
  orva::test::TempDir dir;
  orva::sys::AtomicFile file;
  EXPECT_EQ(file.Open(dir.path() + "/missing/conf"), ERR_OPEN_FAILED);
  // A rename over a non-empty folder fails; the temporary file goes with it.
  std::string target = dir.path() + "/isdir";
  WriteFile(target + "/inner", "x");
  EXPECT_EQ(orva::sys::ReplaceFile(target, "data"), ERR_RENAME_FAILED);
  EXPECT_EQ(CountEntries(dir.path()), 1);
}

// A writer killed after writing its temporary copy but before the rename
// leaves the old file whole: the new content only ever appears complete.
TEST(AtomicFile, WriterKilledBeforeRenameLeavesOldFileWhole) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/conf";
  std::string old(64 * 1024, 'o');
  WriteFile(path, old);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    orva::sys::AtomicFile file;
    if (file.Open(path) != 0) _exit(1);
    std::string fresh(128 * 1024, 'n');
    std::fwrite(fresh.data(), 1, fresh.size(), file.stream());
    std::fflush(file.stream());
    (void)!write(ready[1], "w", 1);
    pause();  // killed here, before Commit()
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(ReadFile(path), old);
}

}  // namespace

namespace {

// A disk that fails a write, a sync or the rename, with EIO or, when full,
// ENOSPC: the replace reports it, the old file stays byte for byte, and no
// temporary file is left behind.
TEST(AtomicFile, FileSystemErrorsAreReportedAndLoseNothing) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  const struct {
    const char *point;
    std::vector<int> calls;
    int code;
  } points[] = {
      {"write", orva::test::WriteCalls(), ERR_WRITE_FAILED},
      {"sync", orva::test::SyncCalls(), ERR_WRITE_FAILED},
      {"rename", orva::test::RenameCalls(), ERR_RENAME_FAILED},
  };
  std::string old;
  for (int i = 0; i < 200; ++i) old += "key" + std::to_string(i) + "=\"value\"\n";
  for (const auto &point : points) {
    for (int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(point.point) + " fails with " + std::to_string(error));
      orva::test::TempDir dir;
      std::string path = dir.path() + "/conf";
      WriteFile(path, old);
      // Codes have a zero low byte: the child reports the high one.
      int reported = orva::test::RunWithFaults(point.calls, error, [&] {
        return orva::sys::ReplaceFile(path, std::string(100000, 'n')) >> 8;
      });
      EXPECT_EQ(reported, point.code >> 8);
      EXPECT_EQ(ReadFile(path), old);
      EXPECT_EQ(CountEntries(dir.path()), 1);
    }
  }
}

}  // namespace

namespace {

// Owner, group and mode are set before the data sync: a power cut at the
// sync leaves a complete temporary copy that already has them, never one
// that could take the target's place as root's 0600 file.
TEST(AtomicFile, OwnerAndModeAreSetBeforeTheSync) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  orva::test::TempDir dir;
  std::string path = dir.path() + "/conf";
  WriteFile(path, "old\n");
  ASSERT_EQ(chown(path.c_str(), 1234, 567), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (!orva::test::DieAtSystemCalls(orva::test::SyncCalls())) _exit(3);
    _exit(orva::sys::ReplaceFile(path, "new\n"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
  EXPECT_EQ(ReadFile(path), "old\n");
  std::vector<std::string> names = orva::test::FolderEntries(dir.path());
  ASSERT_EQ(names.size(), 2u);
  std::string temp = dir.path() + "/" + (names[0] == "conf" ? names[1] : names[0]);
  EXPECT_EQ(ReadFile(temp), "new\n");
  ExpectOwnerAndMode(temp, 1234, 567, 0644);
}

}  // namespace
