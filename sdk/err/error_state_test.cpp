#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "orva/err.h"
#include "support/test_root.h"

namespace {

// The record is process-wide; these run in one binary with the others, so
// the "initial" state is checked in a child process that has done nothing.
TEST(ErrorState, FreshProcessHasNoError) {
  EXPECT_EXIT(
      {
        bool clean = VRELErrGet() == 0 && VRELErrFileGet() == nullptr && VRELErrLineGet() == 0;
        std::exit(clean ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ErrorState, SetRecordsAllFieldsAndSuccessKeepsThem) {
  static const char kModule[] = "unit_module";
  VRELErrSet(ERR_NOT_FOUND, kModule, 42);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(VRELErrFileGet(), kModule);  // the pointer itself, never a copy
  EXPECT_EQ(VRELErrLineGet(), 42);
  EXPECT_EQ(VRELErrLogClear(nullptr), 0);  // a call that succeeds
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);

  VRELErrSetCode(ERR_READ_FAILED);
  EXPECT_EQ(VRELErrGet(), ERR_READ_FAILED);
  EXPECT_EQ(VRELErrFileGet(), nullptr);
  EXPECT_EQ(VRELErrLineGet(), 0);
}

TEST(ErrorState, TraceNamesTheRecordingFunctionAndFreesSafely) {
  VRELErrSet(ERR_IO, "m", 1);
  testing::internal::CaptureStdout();
  VRELErrTracePrint();
  std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_NE(trace.find("VRELErrSet"), std::string::npos) << trace;

  VRELErrTraceFree();
  VRELErrTraceFree();  // twice releases nothing twice
  testing::internal::CaptureStdout();
  VRELErrTracePrint();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  VRELErrSet(ERR_IO, "m", 2);  // records again after a free
  EXPECT_EQ(VRELErrGet(), ERR_IO);
}

TEST(ErrorState, TraceLogReachesTheLogWithoutAConsole) {
  orva::test::TestRoot root;  // no <root>/dev/console
  VRELErrSet(ERR_IO, "m", 3);
  VRELErrTraceLog();
  EXPECT_NE(orva::test::ReadFile(root.At("/var/log/messages")).find("VRELErrSet"), std::string::npos);
}

TEST(ErrorLog, ClearEmptiesKeepingModeAndCreatesMissing) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/log";
  orva::test::WriteFile(path, std::string(20000, 'x'));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(VRELErrLogClear(path.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  std::string missing = dir.path() + "/new";
  EXPECT_EQ(VRELErrLogClear(missing.c_str()), 0);
  EXPECT_TRUE(orva::test::FileExists(missing));
  EXPECT_EQ(VRELErrLogClear((dir.path() + "/no/such/dir/x").c_str()), 0);
}

TEST(ErrorLog, SetAppendsLinesAndRecordsFailures) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/log";
  ASSERT_EQ(VRELErrLogSet(path.c_str(), "one"), 0);
  ASSERT_EQ(VRELErrLogSet(path.c_str(), "100% two"), 0);
  EXPECT_EQ(orva::test::ReadFile(path), "one\n100% two\n");

  struct Case {
    const char *path;
    const char *text;
    int code;
    int line;
  } cases[] = {
      {nullptr, "x", ERR_BAD_PARAMETERS, 33},
      {path.c_str(), nullptr, ERR_BAD_PARAMETERS, 33},
      {"/nonexistent-dir/x/log", "x", ERR_OPEN_FAILED, 38},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELErrLogSet(c.path, c.text), -1);
    EXPECT_EQ(VRELErrGet(), c.code);
    EXPECT_STREQ(VRELErrFileGet(), "error_log_set");
    EXPECT_EQ(VRELErrLineGet(), c.line);
  }
}

// A line the disk cannot take is a failure, though the buffered write that
// holds it succeeds: a file-size limit at the log's length stands in for a
// full disk.
TEST(ErrorLog, SetReportsALineTheDiskRefuses) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/log";
  orva::test::WriteFile(path, "old\n");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit full = saved;
  full.rlim_cur = 4;
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  int result = VRELErrLogSet(path.c_str(), "lost line");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(VRELErrGet(), ERR_WRITE_FAILED);
  EXPECT_STREQ(VRELErrFileGet(), "error_log_set");
  EXPECT_EQ(VRELErrLineGet(), 52);
  EXPECT_EQ(orva::test::ReadFile(path), "old\n");
}

}  // namespace
