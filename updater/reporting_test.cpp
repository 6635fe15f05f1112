/*
 * Tests the reporting functions inside a TestRoot, reading the expected files back at
 * root.At(path). They cover progress records overwritten in place, and the -1, -2 and -3 results
 * of the locked write under a missing folder, a held lock and failing writes. They also check the
 * trim threshold and time-stamp layout of the update log. The last test checks how UPDTExecute
 * turns a shell's exit or signal into 0 or -1, and what it logs.
 */
#include "reporting.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// LogError lines land in this file of the test root; an empty string means nothing was logged.
std::string Messages(const orva::test::TestRoot &root) { return ReadFile(root.At("/var/log/messages")); }

TEST(UpdateProgress, ShorterRecordOverLongerLeavesNoStrayDigits) {
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  ASSERT_EQ(updt::UPDTSetProgress('P', 100), 0);
  EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), "P:100:      ");
  ASSERT_EQ(updt::UPDTSetProgress('C', 0), 0);
  std::string record = ReadFile(root.At(updt::kProgressPath));
  // "C:0:" plus six blanks covers the first 10 of the 12 bytes of "P:100:      ", and the two
  // bytes left over were blanks too, so the record ends in eight blanks.
  EXPECT_EQ(record, "C:0:        ");
  // A reader takes the text up to the second colon.
  EXPECT_EQ(record.substr(0, record.find(':', 2) + 1), "C:0:");
  ASSERT_EQ(updt::UPDTSetProgress('A', -24), 0);
  EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), "A:-24:      ");
}

// A disk that refuses the record (full, or failing): the write reports -3
// and the last record stays readable as it was.
TEST(UpdateProgress, AFailingDiskReportsTheWriteAndKeepsTheLastRecord) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  ASSERT_EQ(updt::UPDTSetProgress('P', 40), 0);
  for (int error : {ENOSPC, EIO}) {
    // Every write call fails with the given errno while the lambda runs; the result is negated so
    // that -3 reads as 3.
    int result = orva::test::RunWithFaults(orva::test::WriteCalls(), error,
                                           [] { return -updt::UPDTSetProgress('P', 100); });
    EXPECT_EQ(result, 3) << error;
    // The earlier record comes back unchanged after each failed write.
    EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), "P:40:      ") << error;
  }
}

TEST(UpdateProgress, OverwritesInPlaceKeepingBytesBeyondTheRecord) {
  orva::test::TestRoot root;
  std::string tail = "tail-that-stays\n";
  WriteFile(root.At(updt::kProgressPath), std::string(12, 'x') + tail);
  ASSERT_EQ(updt::UPDTSetProgress('R', 0), 0);
  // Twelve x's and a 10-byte record: the last two x's and the tail stay, so the file is
  // overwritten from offset 0 and never truncated.
  EXPECT_EQ(ReadFile(root.At(updt::kProgressPath)), "R:0:      xx" + tail);
}

TEST(UpdateProgress, WriteFileLockedCreatesAndReportsOpenFailure) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/fresh";
  EXPECT_EQ(updt::UPDTWriteFileLocked(path.c_str(), "abc", 0), 0);
  EXPECT_EQ(ReadFile(path), "abc");
  std::string missing = dir.path() + "/no/such/folder/file";
  // Missing parent folders are not created; the open fails with -1 even with wait.
  EXPECT_EQ(updt::UPDTWriteFileLocked(missing.c_str(), "abc", 1), -1);
}

// A reader holding the lock longer than the retries last makes the write
// give up with -2 and leaves the file as it was.
TEST(UpdateProgress, LockHeldByAnotherProcessGivesMinusTwo) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/progress";
  WriteFile(path, "A:10:      ");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  // The child takes the lock through its own open, and flock locks belong to open files, so the
  // parent's separate open conflicts with it; the pipe makes the parent wait until the lock is
  // held.
  if (holder == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "l", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // With wait the write gives up after its retries, about 7 ms; without wait it gives up at once;
  // neither touches the file.
  EXPECT_EQ(updt::UPDTWriteFileLocked(path.c_str(), "P:0:      ", 1), -2);
  EXPECT_EQ(updt::UPDTWriteFileLocked(path.c_str(), "P:0:      ", 0), -2);
  EXPECT_EQ(ReadFile(path), "A:10:      ");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // Killing the holder closes its descriptor and frees the lock, so a write without waiting
  // succeeds.
  EXPECT_EQ(updt::UPDTWriteFileLocked(path.c_str(), "P:0:      ", 0), 0);
}

TEST(UpdateLog, TrimKeepsTenThousandBytesAndEmptiesOneMore) {
  const struct {
    size_t size;
    size_t after;
  } rows[] = {{0, 0}, {10000, 10000}, {10001, 0}, {50000, 0}};
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    WriteFile(root.At(updt::kUpdateLogPath), std::string(row.size, 'l'));
    updt::UPDTLogTrim();
    EXPECT_EQ(ReadFile(root.At(updt::kUpdateLogPath)).size(), row.after) << "size " << row.size;
  }
  orva::test::TestRoot root;
  updt::UPDTLogTrim();  // a missing log stays missing
  EXPECT_FALSE(orva::test::FileExists(root.At(updt::kUpdateLogPath)));
}

TEST(UpdateLog, AppendsTimeStampedLinesWithPercentSignsLiterally) {
  orva::test::TestRoot root;
  updt::UPDTLogWrite("Start of the update...");
  // Percent signs are stored as text, not read as format directives; the nullptr call adds no
  // line, so line2 is the last one.
  updt::UPDTLogWrite("100% done %s %d %n");
  updt::UPDTLogWrite(nullptr);
  std::string log = ReadFile(root.At(updt::kUpdateLogPath));
  std::string::size_type first = log.find('\n');
  ASSERT_NE(first, std::string::npos) << log;
  std::string line1 = log.substr(0, first);
  std::string line2 = log.substr(first + 1);
  // "YYYY/MM/DD HH:MM:SS" then a tab.
  ASSERT_EQ(line1.size(), 19 + 1 + std::string("Start of the update...").size()) << line1;
  EXPECT_EQ(line1[4], '/');
  EXPECT_EQ(line1[13], ':');
  EXPECT_EQ(line1.substr(19), "\tStart of the update...");
  EXPECT_EQ(line2.substr(19), "\t100% done %s %d %n\n");
}

TEST(UpdateExecute, ExitStatusDecidesAndFailuresAreLogged) {
  const struct {
    const char *command;
    int result;
    const char *logged;  // nullptr: nothing logged
  } rows[] = {
      {"exit 0", 0, nullptr},
      {"true", 0, nullptr},
      {"exit 1", -1, "failed to execute cmd=[exit 1], ret = 1"},
      {"exit 300", -1, "ret = 44"},
      // The shell itself killed by a signal is a failure, not a success.
      {"kill -9 $$", -1, "failed to execute cmd=[kill -9 $$], ret = 137"},
      {"kill -TERM $$", -1, "ret = 143"},
  };
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    EXPECT_EQ(updt::UPDTExecute(row.command), row.result) << row.command;
    std::string messages = Messages(root);
    if (row.logged == nullptr) {
      EXPECT_EQ(messages, "") << row.command;
    } else {
      EXPECT_NE(messages.find(std::string("UPDTExecute(")), std::string::npos) << messages;
      EXPECT_NE(messages.find(row.logged), std::string::npos) << row.command << ": " << messages;
    }
  }
  orva::test::TestRoot root;
  EXPECT_EQ(updt::UPDTExecute(nullptr), -1);
  // A null command returns -1 before running anything and logs nothing.
  EXPECT_EQ(Messages(root), "");
}

}  // namespace
