// Runs in a private PID namespace (tests/support/pid_namespace_main.cpp):
// the code under test signals whatever pid the daemon's pid file holds.
#include "orva/crontab.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "orva/err.h"
#include "support/stand_in_daemon.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::StandInDaemon;
using orva::test::WriteFile;

// The record is value-initialized, so fields not set here, such as runsPerDay, are zero. snprintf
// cuts the command to fit szCommand and always ends it with a NUL.
ORVASCHEDULE Schedule(int weekDays, int startHour, int hourInterval, int endHour, int minute, const char *command) {
  ORVASCHEDULE s{};
  s.weekDays = weekDays;
  s.startHour = startHour;
  s.hourInterval = hourInterval;
  s.endHour = endHour;
  s.minute = minute;
  std::snprintf(s.szCommand, sizeof s.szCommand, "%s", command);
  return s;
}

// Log lines carry a file and line prefix, so the tests match pieces of a message rather than whole
// lines.
bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

class Crontab : public testing::Test {
 protected:
  // Each test gets a fresh TestRoot. Every path the code under test uses is reached through
  // root_.At.
  void SetUp() override {
    // Stops the test unless it is process 1, so a pid written into the pid file can only name a
    // process inside the test's own namespace.
    ASSERT_EQ(getpid(), 1) << "these tests run only in a PID namespace of their own";
    // The pid file lives in /var/run under the root, so that directory must exist before
    // WritePidFile is called.
    orva::test::MakeDirs(root_.At("/var/run"));
    // Every test starts from a crontab that exists and is empty. MissingCrontab unlinks it to test
    // the absent case.
    WriteFile(crontab_, "");
  }

  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  // Writes the bytes exactly as given and adds no newline, so the junk-content cases control every
  // byte.
  void WritePidFile(const std::string &content) { WriteFile(root_.At(SZF_CROND_PID), content); }

  orva::test::TestRoot root_;
  // Initialized from root_, which works only because root_ is declared first and so is constructed
  // first.
  std::string crontab_ = root_.At(SZF_CRONTAB);
};

TEST_F(Crontab, SetWritesOneLineWithSingleTabs) {
  // Worked example from the second case: weekDays 34 sets bits 1 and 5, written as "1,5". Start 8,
  // interval 4 and end 20 become "8-20/4". Interval 0 with start equal to end gives a single hour.
  // A weekDays of 127 is written as "*". Interval 1 still keeps its "/1".
  struct Case {
    ORVASCHEDULE schedule;
    const char *line;
  } cases[] = {
      {Schedule(127, 3, 0, 3, 0, "/bin/true"), "0\t3\t*\t*\t*\troot\t/bin/true"},
      {Schedule(34, 8, 4, 20, 30, "/bin/job"), "30\t8-20/4\t*\t*\t1,5\troot\t/bin/job"},
      {Schedule(1, 5, 2, 5, 0, "/bin/job"), "0\t5\t*\t*\t0\troot\t/bin/job"},  // one hour: no range
      {Schedule(126, 0, 1, 23, 59, "/bin/job"), "59\t0-23/1\t*\t*\t1,2,3,4,5,6\troot\t/bin/job"},
      {Schedule(255, 1, 0, 1, 1, "/bin/job"), "1\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/bin/job"},  // bit 7 ignored
      {Schedule(64, 1, 0, 1, 1, "/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\""),
       "1\t1\t*\t*\t6\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\""},
  };
  // The crontab is rewritten before each case, so each case checks that the SHELL line stays and
  // exactly one job line is appended.
  for (const Case &c : cases) {
    WriteFile(crontab_, "SHELL=/bin/sh\n");
    EXPECT_EQ(ORVAScheduleSet(&c.schedule), 0) << c.line;
    EXPECT_EQ(ReadFile(crontab_), std::string("SHELL=/bin/sh\n") + c.line + "\n");
  }
}

// Only the first uncommented line whose command is exactly "/bin/job -a 1" changes. The commented
// copy, the "-a 10" line and the later duplicate all stay as they were.
TEST_F(Crontab, SetReplacesOnlyTheLineOfTheCommand) {
  WriteFile(crontab_,
            "#0\t1\t*\t*\t*\troot\t/bin/job -a 1\n"
            "0\t1\t*\t*\t*\troot\t/bin/job -a 10\n"
            "0\t2\t*\t*\t*\troot\t/bin/job -a 1\n"
            "0\t3\t*\t*\t*\troot\t/bin/job -a 1\n");
  ORVASCHEDULE s = Schedule(127, 4, 0, 4, 5, "/bin/job -a 1");
  EXPECT_EQ(ORVAScheduleSet(&s), 0);
  EXPECT_EQ(ReadFile(crontab_),
            "#0\t1\t*\t*\t*\troot\t/bin/job -a 1\n"
            "0\t1\t*\t*\t*\troot\t/bin/job -a 10\n"
            "5\t4\t*\t*\t*\troot\t/bin/job -a 1\n"
            "0\t3\t*\t*\t*\troot\t/bin/job -a 1\n");
}

// Lines of any length are found and replaced, not refused for a buffer.
TEST_F(Crontab, LongLinesAreReplaced) {
  std::string command = "/usr/orva/bin/orvalocalbkp -a \"" + std::string(300, 'n') + "\"";
  ORVASCHEDULE s = Schedule(127, 3, 0, 3, 0, command.c_str());
  ASSERT_EQ(ORVAScheduleSet(&s), 0);
  // The second Set must replace the line written by the first, so the file ends with one line and
  // not two.
  s.minute = 7;
  ASSERT_EQ(ORVAScheduleSet(&s), 0);
  EXPECT_EQ(ReadFile(crontab_), "7\t3\t*\t*\t*\troot\t" + command + "\n");
  ORVASCHEDULE back{};
  // Get returns 1 when found, and the whole 300-plus-character command must come back unchanged.
  ASSERT_EQ(ORVAScheduleGet(command.c_str(), &back), 1);
  EXPECT_EQ(back.szCommand, command);
}

TEST_F(Crontab, GetReadsTheScheduleAndTheWholeCommand) {
  // Worked examples: "8-20/4" runs at 8, 12, 16 and 20, so runsPerDay is 4. "0,7" gives 1 because
  // both values mean Sunday. "1,,3" skips the empty item, giving 2+8=10. "3-5/0" keeps end 5 with
  // one run. "05" reads as 5. Spaces separate fields as tabs do, and trailing blanks are dropped
  // from the command.
  struct Case {
    const char *line;
    int weekDays, startHour, hourInterval, endHour, minute, runsPerDay;
    const char *command;
  } cases[] = {
      {"30\t8-20/4\t*\t*\t1,5\troot\t/bin/x -a \"set 1\"", 34, 8, 4, 20, 30, 4, "/bin/x -a \"set 1\""},
      {"0 3 * * * root /bin/x  ", 127, 3, 0, 3, 0, 1, "/bin/x"},
      {"0\t5\t*\t*\t0,7\troot\t/bin/x", 1, 5, 0, 5, 0, 1, "/bin/x"},
      {"0\t5\t*\t*\t7\troot\t/bin/x", 1, 5, 0, 5, 0, 1, "/bin/x"},  // 7 is Sunday, as cron reads it
      {"0\t5\t*\t*\t1,,3\troot\t/bin/x", 10, 5, 0, 5, 0, 1, "/bin/x"},
      {"0\t3-5/0\t*\t*\t*\troot\t/bin/x", 127, 3, 0, 5, 0, 1, "/bin/x"},
      {"0\t05\t*\t*\t*\troot\t/bin/x", 127, 5, 0, 5, 0, 1, "/bin/x"},
  };
  for (const Case &c : cases) {
    // The commented line comes first, so Get must skip comment lines to reach the case line.
    WriteFile(crontab_, std::string("#1\t1\t*\t*\t*\troot\t/bin/x\n") + c.line + "\n");
    ORVASCHEDULE s{};
    // "/bin/x" finds commands that go on with arguments after a blank, such as the first case's
    // command.
    ASSERT_EQ(ORVAScheduleGet("/bin/x", &s), 1) << c.line;
    EXPECT_EQ(s.weekDays, c.weekDays) << c.line;
    EXPECT_EQ(s.startHour, c.startHour) << c.line;
    EXPECT_EQ(s.hourInterval, c.hourInterval) << c.line;
    EXPECT_EQ(s.endHour, c.endHour) << c.line;
    EXPECT_EQ(s.minute, c.minute) << c.line;
    EXPECT_EQ(s.runsPerDay, c.runsPerDay) << c.line;
    EXPECT_STREQ(s.szCommand, c.command) << c.line;
  }
}

TEST_F(Crontab, WeekDaysOutOfRangeAreLoggedAndSkipped) {
  // 9 and -1 are outside 0..6. Each is logged and skipped, and only the 1 survives, which is bit 1
  // = 2.
  WriteFile(crontab_, "0\t5\t*\t*\t1,9,-1\troot\t/bin/x\n");
  ORVASCHEDULE s{};
  ASSERT_EQ(ORVAScheduleGet("/bin/x", &s), 1);
  EXPECT_EQ(s.weekDays, 2);
  EXPECT_TRUE(Contains(Messages(), "ORVAScheduleGet(")) << Messages();
  EXPECT_TRUE(Contains(Messages(), "): wday field exceeded. : 9\n")) << Messages();
  EXPECT_TRUE(Contains(Messages(), "): wday field exceeded. : -1\n")) << Messages();
}

TEST_F(Crontab, LinesThatDoNotParseFailWithTheirMessage) {
  std::string longCommand(1100, 'c');
  struct Case {
    std::string line;
    const char *message;
  } cases[] = {
      {"0\t123\t*\t*\t*\troot\t/bin/x", "): hour field format error. : 123\n"},
      {"0\tx-y/z\t*\t*\t*\troot\t/bin/x", "): hour field format error. : x-y/z\n"},
      {"0\t24\t*\t*\t*\troot\t/bin/x", "): hour field exceeded. : \n"},
      {"0\t5-30/2\t*\t*\t*\troot\t/bin/x", "): hour field exceeded. : \n"},
      {"0\t-1\t*\t*\t*\troot\t/bin/x", "): hour field exceeded. : \n"},
      {"*/5\t3\t*\t*\t*\troot\t/bin/x", "): wday or hours field from /etc/crontab is empty \n"},
      {"99999999999\t3\t*\t*\t*\troot\t/bin/x", "): wday or hours field from /etc/crontab is empty \n"},
      {"0\t3\t*\t/bin/x", "): wday or hours field from /etc/crontab is empty \n"},
      // Fields longer than their room fail instead of running over it.
      {"0\t1-2/3456789012345678\t*\t*\t*\troot\t/bin/x", "): a field of the /etc/crontab line is too long\n"},
      {"0\t1\t*\t*\t0,1,2,3,4,5,6,0,1,2,3\troot\t/bin/x", "): a field of the /etc/crontab line is too long\n"},
      {"0\t1\t*\t*\t*\troot\t/bin/x " + longCommand, "): a field of the /etc/crontab line is too long\n"},
  };
  for (const Case &c : cases) {
    WriteFile(crontab_, c.line + "\n");
    // The log is emptied per case, so the message found belongs to this case.
    WriteFile(root_.At("/var/log/messages"), "");
    ORVASCHEDULE s{};
    EXPECT_EQ(ORVAScheduleGet("/bin/x", &s), -1) << c.line;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA) << c.line;
    EXPECT_TRUE(Contains(Messages(), std::string("ORVAScheduleGet(")) && Contains(Messages(), c.message))
        << c.line << "\n" << Messages();
  }
}

TEST_F(Crontab, GetWithoutALineOrACrontab) {
  // "/bin/xy" must not match "/bin/x", and the commented line is ignored, so the lookup finds
  // nothing and returns 0.
  WriteFile(crontab_, "0\t1\t*\t*\t*\troot\t/bin/xy\n#0\t1\t*\t*\t*\troot\t/bin/x\n");
  ORVASCHEDULE s{};
  EXPECT_EQ(ORVAScheduleGet("/bin/x", &s), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(ORVAScheduleGet(nullptr, &s), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAScheduleGet("/bin/x", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAScheduleGet("", &s), -1);  // would name every job
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  unlink(crontab_.c_str());
  // With the crontab gone, Get fails with -1 and ERR_OPEN_FAILED instead of reporting "not found".
  EXPECT_EQ(ORVAScheduleGet("/bin/x", &s), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_TRUE(Contains(Messages(), "): fail to get schedule line from /etc/crontab\n")) << Messages();
}

// The local-backup migration reads a job and writes it back under another
// command: arguments, timing and every other job stay.
TEST_F(Crontab, GetThenSetKeepsTheJobsArguments) {
  // The two commands share the prefix "-b 3", so the matching must tell "-b 3" apart from "-b 30".
  WriteFile(crontab_,
            "15\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp -b 3\n"
            "20\t4\t*\t*\t*\troot\t/usr/orva/bin/orvausbbkp -b 30\n");
  ORVASCHEDULE s{};
  ASSERT_EQ(ORVAScheduleGet("/usr/orva/bin/orvausbbkp -b 3", &s), 1);
  EXPECT_STREQ(s.szCommand, "/usr/orva/bin/orvausbbkp -b 3");
  s.minute = 45;
  ASSERT_EQ(ORVAScheduleSet(&s), 0);
  EXPECT_EQ(ReadFile(crontab_),
            "45\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp -b 3\n"
            "20\t4\t*\t*\t*\troot\t/usr/orva/bin/orvausbbkp -b 30\n");

  ORVASCHEDULE moved{};
  // The program path alone matches the first line whose command continues after a blank, here the
  // edited "-b 3" job at 45 2.
  ASSERT_EQ(ORVAScheduleGet("/usr/orva/bin/orvausbbkp", &moved), 1);
  std::snprintf(moved.szCommand, sizeof moved.szCommand, "%s -a \"%s\"", "/usr/orva/bin/orvalocalbkp",
                "MyBackupSet");
  // No line holds the new command yet, so Set appends it. The following Remove then drops the old
  // line, which leaves the moved job last.
  ASSERT_EQ(ORVAScheduleSet(&moved), 0);
  ASSERT_EQ(ORVAScheduleRemove("/usr/orva/bin/orvausbbkp -b 3"), 0);
  EXPECT_EQ(ReadFile(crontab_),
            "20\t4\t*\t*\t*\troot\t/usr/orva/bin/orvausbbkp -b 30\n"
            "45\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"\n");
}

TEST_F(Crontab, SetRefusesAnInvalidRecordAndChangesNothing) {
  WriteFile(crontab_, "0\t1\t*\t*\t*\troot\t/bin/x\n");
  ORVASCHEDULE unterminated = Schedule(127, 1, 0, 1, 0, "");
  // Fills all of szCommand with 'a', so no NUL ends the command.
  std::memset(unterminated.szCommand, 'a', sizeof unterminated.szCommand);
  // With the prefix "10\t10-20/1\t*\t*\t*\troot\t" of 22 bytes and the 1007-byte command, the line
  // reaches 1029 bytes.
  std::string nearlyFull(1000, 'c');
  struct Case {
    const char *what;
    ORVASCHEDULE schedule;
  } cases[] = {
      {"end before start", Schedule(127, 9, 1, 8, 0, "/bin/x")},
      {"minute 60", Schedule(127, 1, 0, 1, 60, "/bin/x")},
      {"negative minute", Schedule(127, 1, 0, 1, -1, "/bin/x")},
      {"no week day", Schedule(0, 1, 0, 1, 0, "/bin/x")},
      {"only bits above 6", Schedule(128, 1, 0, 1, 0, "/bin/x")},
      {"hour 24", Schedule(127, 24, 0, 24, 0, "/bin/x")},
      {"interval 24", Schedule(127, 0, 24, 23, 0, "/bin/x")},
      {"empty command", Schedule(127, 1, 0, 1, 0, "")},
      {"newline in the command", Schedule(127, 1, 0, 1, 0, "/bin/x\n* * * * * root /bin/evil")},
      {"CR in the command", Schedule(127, 1, 0, 1, 0, "/bin/x\r")},
      {"percent in the command", Schedule(127, 1, 0, 1, 0, "/bin/x %secret")},
      {"unterminated command", unterminated},
      {"line over 1023 bytes", Schedule(127, 10, 1, 20, 10, ("/bin/x " + nearlyFull).c_str())},
  };
  // Each refusal must give -1, ERR_BAD_PARAMETERS and a log line. The check at the end confirms
  // that no refusal touched the file.
  for (const Case &c : cases) {
    WriteFile(root_.At("/var/log/messages"), "");
    EXPECT_EQ(ORVAScheduleSet(&c.schedule), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << c.what;
    EXPECT_TRUE(Contains(Messages(), "ORVAScheduleSet(") && Contains(Messages(), "): time or command error "))
        << c.what << "\n" << Messages();
  }
  WriteFile(root_.At("/var/log/messages"), "");
  ORVASCHEDULE s = Schedule(34, 8, 4, 20, 30, "/bin/y");
  s.endHour = 7;
  EXPECT_EQ(ORVAScheduleSet(&s), -1);
  // The refused record is logged as startHour, minute, hourInterval, endHour, command:
  // "8,30,4,7,/bin/y".
  EXPECT_TRUE(Contains(Messages(), "): time or command error 8,30,4,7,/bin/y\n")) << Messages();
  EXPECT_EQ(ORVAScheduleSet(nullptr), -1);
  EXPECT_TRUE(Contains(Messages(), "): PORVASCHEDULE is NULL\n")) << Messages();
  EXPECT_EQ(ReadFile(crontab_), "0\t1\t*\t*\t*\troot\t/bin/x\n");
}

TEST_F(Crontab, RemoveDropsTheLineAndAMissingOneIsNoError) {
  WriteFile(crontab_, "0\t1\t*\t*\t*\troot\t/bin/x\n0\t2\t*\t*\t*\troot\t/bin/y\n");
  // Removing a line that is absent returns 0 and leaves the file as it was.
  EXPECT_EQ(ORVAScheduleRemove("/bin/x"), 0);
  EXPECT_EQ(ReadFile(crontab_), "0\t2\t*\t*\t*\troot\t/bin/y\n");
  EXPECT_EQ(ORVAScheduleRemove("/bin/x"), 0);
  EXPECT_EQ(ReadFile(crontab_), "0\t2\t*\t*\t*\troot\t/bin/y\n");
  EXPECT_EQ(ORVAScheduleRemove(nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_TRUE(Contains(Messages(), "ORVAScheduleRemove(") &&
              Contains(Messages(), "): fail to remove schedule to /etc/crontab\n"))
      << Messages();
  // Replacement text that holds a newline would add a second job line. It is refused, and the file
  // stays the same.
  EXPECT_EQ(ORVACrontabUpdate("/bin/y", "0\t2\t*\t*\t*\troot\t/bin/y\n* * * * * root /bin/evil"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ReadFile(crontab_), "0\t2\t*\t*\t*\troot\t/bin/y\n");
}

TEST_F(Crontab, MissingCrontab) {
  unlink(crontab_.c_str());
  ORVASCHEDULE s = Schedule(127, 3, 0, 3, 0, "/bin/true");
  // Set fails with -1 when there is no crontab, and logs both the update-layer error and the
  // schedule-layer error.
  EXPECT_EQ(ORVAScheduleSet(&s), -1);
  EXPECT_TRUE(Contains(Messages(), "crontab_update.cpp (") &&
              Contains(Messages(), ") Failed to get line in crontab (0x900)\n"))
      << Messages();
  EXPECT_TRUE(Contains(Messages(), "): fail to set the schedule to /etc/crontab\n")) << Messages();
  // Removing from a missing crontab leaves an empty, private one.
  EXPECT_EQ(ORVAScheduleRemove("/bin/true"), 0);
  EXPECT_EQ(ReadFile(crontab_), "");
  struct stat st {};
  ASSERT_EQ(stat(crontab_.c_str(), &st), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Crontab, EveryChangeSendsTheDaemonSIGHUP) {
  struct Step {
    const char *what;
    int (*change)();
  } steps[] = {
      {"set a new job", [] {
         ORVASCHEDULE s = Schedule(127, 3, 0, 3, 0, "/bin/true");
         return ORVAScheduleSet(&s);
       }},
      {"set it again", [] {
         ORVASCHEDULE s = Schedule(127, 4, 0, 4, 0, "/bin/true");
         return ORVAScheduleSet(&s);
       }},
      {"remove it", [] { return ORVAScheduleRemove("/bin/true"); }},
      {"remove what is not there", [] { return ORVAScheduleRemove("/bin/true"); }},
  };
  for (const Step &step : steps) {
    StandInDaemon daemon;
    WritePidFile(std::to_string(daemon.pid()) + "\n");
    EXPECT_EQ(step.change(), 0) << step.what;
    EXPECT_EQ(daemon.FirstSignal(), SIGHUP) << step.what;
  }
  EXPECT_FALSE(Contains(Messages(), "Failed to hup crond")) << Messages();
  // Set, set again, then remove leaves the crontab empty.
  EXPECT_EQ(ReadFile(crontab_), "");
}

// A pid file that does not hold one positive number signals nothing: "-1"
// would reach every process, "0" the whole group, and no text in it is ever
// run. The change itself stands.
TEST_F(Crontab, JunkPidFilesSignalNothing) {
  StandInDaemon daemon;
  std::string pid = std::to_string(daemon.pid());
  std::string marker = root_.At("/ran");
  std::string contents[] = {
      "abc", "0", "-1", "-" + pid, "1 " + pid, pid + " 1", "$(kill -HUP " + pid + ")", "`touch " + marker + "`",
      "$(touch " + marker + ")", pid + "abc", "+" + pid, "99999999999", "", "\n",
  };
  int set = 0;
  for (const std::string &content : contents) {
    WritePidFile(content);
    WriteFile(root_.At("/var/log/messages"), "");
    // ++set % 60 keeps the minute in 0..59.
    ORVASCHEDULE s = Schedule(127, 3, 0, 3, ++set % 60, "/bin/true");
    // Each Set still returns 0 even though no signal can be sent.
    EXPECT_EQ(ORVAScheduleSet(&s), 0) << content;
    EXPECT_TRUE(Contains(Messages(), "crontab_update.cpp (") && Contains(Messages(), ") Failed to hup crond\n"))
        << content << "\n" << Messages();
  }
  // With no pid file at all, Remove still succeeds and logs the same failure.
  unlink(root_.At(SZF_CROND_PID).c_str());
  EXPECT_EQ(ORVAScheduleRemove("/bin/true"), 0);
  EXPECT_TRUE(Contains(Messages(), ") Failed to hup crond\n"));
  // The daemon's first signal is expected to be SIGUSR1 and not SIGHUP, so no pid-file content
  // reached it.
  EXPECT_EQ(daemon.FirstSignal(), SIGUSR1);  // nothing came before the last signal
  // The marker file is absent, so no text in the pid file was run by a shell.
  EXPECT_FALSE(orva::test::FileExists(marker));
  EXPECT_EQ(ReadFile(crontab_), "");
}

TEST_F(Crontab, PidOfNoProcessIsLogged) {
  StandInDaemon gone;
  pid_t pid = gone.pid();
  // The child has been reaped before its pid is written, so the pid names no process.
  EXPECT_EQ(gone.FirstSignal(), SIGUSR1);  // reaped: its pid names nothing now
  WritePidFile(std::to_string(pid) + "\n");
  // Signalling a pid with no process behind it is logged, but Remove still returns 0.
  EXPECT_EQ(ORVAScheduleRemove("/bin/none"), 0);
  EXPECT_TRUE(Contains(Messages(), ") Failed to hup crond\n")) << Messages();
}

}  // namespace
