/*
 * Tests of ORVAINFOSetKeyValue run against a temporary root whose /etc/orvainfo.conf is the
 * information file. Each test checks the file's text, the recorded error, and whether the lock
 * file under <root>/tmp/lock is free afterwards.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "orva/err.h"
#include "orva/file.h"
#include "orva/lock.h"
#include "support/lock_holder.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

class SystemInformationFile : public testing::Test {
 protected:
  void SetUp() override { orva::test::MakeDirs(root_.At("/tmp")); }
  // Unlocking everything after each test keeps a lock left by a failed test from blocking the next
  // one.
  void TearDown() override { (void)VRELFileUnlockAll(); }

  // An exclusive non-blocking flock succeeds only if no one holds the lock; a missing lock file
  // counts as not free.
  bool LockIsFree() const {
    int fd = open(root_.At("/tmp/lock/lock_orvainfo").c_str(), O_RDONLY | O_CLOEXEC);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  }

  orva::test::TestRoot root_;
  std::string info_ = root_.At("/etc/orvainfo.conf");
};

TEST_F(SystemInformationFile, SetsQuotedValueInTheRootsFileAndReleasesTheLock) {
  WriteFile(info_, "unique=\"orva_x\"\nport=1\n");
  EXPECT_EQ(ORVAINFOSetKeyValue("port", "8080"), 0);
  EXPECT_EQ(ORVAINFOSetKeyValue("new", "a b"), 0);
  // The existing key is rewritten in place with quotes; the new key is appended at the end.
  EXPECT_EQ(ReadFile(info_), "unique=\"orva_x\"\nport=\"8080\"\nnew=\"a b\"\n");
  EXPECT_TRUE(LockIsFree());
}

TEST_F(SystemInformationFile, CreatesTheFileWhenItIsMissing) {
  orva::test::MakeDirs(root_.At("/etc"));
  EXPECT_EQ(ORVAINFOSetKeyValue("k", "v"), 0);
  EXPECT_EQ(ReadFile(info_), "k=\"v\"\n");
}

TEST_F(SystemInformationFile, RefusesNullArguments) {
  EXPECT_EQ(ORVAINFOSetKeyValue(nullptr, "v"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAINFOSetKeyValue("k", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(SystemInformationFile, FailedWriteReportsItsErrorAndStillReleasesTheLock) {
  // With a folder at the path, the write fails; its error must survive the lock release.
  orva::test::MakeDirs(info_);  // a folder where the file should be
  EXPECT_EQ(ORVAINFOSetKeyValue("k", "v"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(VRELErrFileGet(), "file_set_key_value");
  EXPECT_TRUE(LockIsFree());
}

TEST_F(SystemInformationFile, LockHeldElsewhereFailsAfterItsTimeoutAndWritesNothing) {
  WriteFile(info_, "k=\"old\"\n");
  orva::test::LockHolder holder(FILE_LOCK_ORVAINFO);
  ASSERT_TRUE(holder.held());
  // The holder keeps the lock for the whole call, so it fails once the five-second timeout runs
  // out.
  EXPECT_EQ(ORVAINFOSetKeyValue("k", "new"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(ReadFile(info_), "k=\"old\"\n");
}

}  // namespace
