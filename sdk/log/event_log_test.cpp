// Writing events through the settings file: defaults, classes, sizes and
// paths from the settings and the bad ones among them, shrinking, the lock,
// bad arguments.
#include "orva/event_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <linux/securebits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "orva/err.h"
#include "support/account_root.h"
#include "support/event_log_bytes.h"
#include "support/test_root.h"

namespace {

using orva::test::DecodedLog;
using orva::test::DecodeLog;
using orva::test::LogEvent;
using orva::test::LogHeader;
using orva::test::LogRecord;
using orva::test::ReadFile;
using orva::test::WriteFile;

// The settings as written with the defaults.
const char kDefaultSettings[] =
    "syslogfile\t=\t\"/var/log/orvasys.log\"\n"
    "syslogfilesize_MAX\t=\t\"131072\"\n"
    "manlogfile\t=\t\"/var/log/orvaman1.log\"\n"
    "manlogfilesize_MAX\t=\t\"65536\"\n"
    "connlogfile\t=\t\"/var/log/orvaconn.log\"\n"
    "connlogfilesize_MAX\t=\t\"65536\"\n"
    "bkplogfile\t=\t\"/var/log/orvabackup.log\"\n"
    "bkplogfilesize_MAX\t=\t\"65536\"\n"
    "copylogfile\t=\t\"/var/log/orvacopy.log\"\n"
    "copylogfilesize_MAX\t=\t\"65536\"\n"
    "netbkplogfile\t=\t\"/var/log/orvanetbkp.log\"\n"
    "netbkplogfilesize_MAX\t=\t\"65536\"\n"
    "surlogfile\t=\t\"/var/log/orvasur.log\"\n"
    "surlogfilesize_MAX\t=\t\"65536\"\n";

class EventLog : public testing::Test {
 protected:
  EventLog() { orva::test::MakeDirs(root_.At("/etc")); }

  std::string At(const std::string &appliancePath) const { return root_.At(appliancePath); }
  std::string Messages() const { return ReadFile(At("/var/log/messages")); }
  void ForgetMessages() const { WriteFile(At("/var/log/messages"), ""); }
  bool Logged(const std::string &line) const { return Messages().find(line) != std::string::npos; }
  void Settings(const std::string &extra) const { WriteFile(At(SZF_ORVA_LOG_CONF), extra); }
  DecodedLog Log(const char *appliancePath) const { return DecodeLog(ReadFile(At(appliancePath))); }

  // A log at appliancePath of count records of length bytes, numbered from 0.
  void Prefill(const char *appliancePath, unsigned count, size_t length) const {
    std::string file = LogHeader(16, static_cast<uint32_t>(16 + count * length));
    for (unsigned n = 0; n < count; ++n) {
      LogEvent event{1, n, n, {"old", "admin", std::to_string(n), "", "", ""}};
      event.strings[3].assign(length - 24 - 8 - event.strings[2].size(), 'o');
      file += LogRecord(event);
    }
    WriteFile(At(appliancePath), file);
  }

  orva::test::TestRoot root_;
};

TEST_F(EventLog, MissingSettingsAreWrittenWithTheDefaultsThenUsed) {
  ASSERT_EQ(ORVALogWrite(5, 1, 0x11800001u, "a", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(At(SZF_ORVA_LOG_CONF)), kDefaultSettings);
  struct stat st {};
  ASSERT_EQ(stat(At(SZF_ORVA_LOG_CONF).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_TRUE(Logged("ORVALogChangeSize : logfile " + At("/var/log/orvabackup.log") + " not existed"));
  EXPECT_FALSE(Logged("ORVA : log file"));  // no settings were read
  DecodedLog log = Log("/var/log/orvabackup.log");
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].strings[2], "a");

  // Written again on request, keeping the mode an administrator gave it.
  Settings("syslogfile=\"/var/log/x.log\"\n");
  ASSERT_EQ(chmod(At(SZF_ORVA_LOG_CONF).c_str(), 0640), 0);
  ASSERT_EQ(ORVALogSetLogConf(), 0);
  EXPECT_EQ(ReadFile(At(SZF_ORVA_LOG_CONF)), kDefaultSettings);
  ASSERT_EQ(stat(At(SZF_ORVA_LOG_CONF).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(EventLog, SettingsThatCannotBeWrittenFailTheEvent) {
  orva::test::RemoveTree(At("/etc"));
  EXPECT_EQ(ORVALogWrite(3, 1, 1, "a", "b", "c", "d"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(orva::test::FileExists(At("/var/log/orvaconn.log")));
}

TEST_F(EventLog, EachClassWritesItsFileAndOnlyClassesWithALogAreTaken) {
  Settings(kDefaultSettings);
  struct Case {
    int logClass;
    const char *file;  // nullptr: refused
    bool logsClassError;
  } cases[] = {
      {1, "/var/log/orvasys.log", false},    {2, "/var/log/orvasys.log", false},
      {3, "/var/log/orvaconn.log", false},   {5, "/var/log/orvabackup.log", false},
      {6, "/var/log/orvacopy.log", false},   {7, "/var/log/orvanetbkp.log", false},
      {8, "/var/log/orvasur.log", false},    {4, nullptr, false},
      {0, nullptr, true},                    {9, nullptr, true},
      {-1, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.logClass);
    ForgetMessages();
    size_t before = c.file != nullptr ? Log(c.file).events.size() : 0;
    std::string text = "class " + std::to_string(c.logClass);
    int result = ORVALogWrite(c.logClass, 1, 7, text.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(Logged("logclass error!"), c.logsClassError);
    if (c.file == nullptr) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
      continue;
    }
    ASSERT_EQ(result, 0);
    DecodedLog log = Log(c.file);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.events.size(), before + 1);
    EXPECT_EQ(log.events.back().strings[2], text);
    // The settings are announced for the classes other than the system's.
    EXPECT_EQ(Logged("ORVA : log file /etc/orvalog.conf opened"), c.logClass > 2);
  }
  EXPECT_FALSE(orva::test::FileExists(At("/var/log/orvaman1.log")));
  EXPECT_EQ(ORVALogWrite(3, 0x10000, 7, "a", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVALogWrite(3, -1, 7, "a", nullptr, nullptr, nullptr), -1);
}

// A log of 70 records of 1000 bytes (70016 bytes) meets each size setting:
// one event later it holds the newest records that fit the size taken, and
// the event.
TEST_F(EventLog, SizeSettingsThatAreNoRingFallBackToTheDefault) {
  struct Case {
    const char *line;  // the size line, "" for none
    int64_t size;      // the size taken
    bool complains;
  } cases[] = {
      {"connlogfilesize_MAX=\"8000\"\n", 8000, false},
      {"connlogfilesize_MAX=\"4096\"\n", 4096, false},
      {"connlogfilesize_MAX=\"200000\"\n", 200000, false},
      {"", 65536, false},
      {"connlogfilesize_MAX=\"0\"\n", 65536, true},
      {"connlogfilesize_MAX=\"4095\"\n", 65536, true},
      {"connlogfilesize_MAX=\"-8000\"\n", 65536, true},
      {"connlogfilesize_MAX=\"junk\"\n", 65536, true},
      {"connlogfilesize_MAX=\"8000 bytes\"\n", 65536, true},
      {"connlogfilesize_MAX=\"0x2000\"\n", 65536, true},
      {"connlogfilesize_MAX=\"\"\n", 65536, true},
      {"connlogfilesize_MAX=\"2147483648\"\n", 65536, true},
      {"connlogfilesize_MAX=\"99999999999\"\n", 65536, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings(c.line);
    Prefill("/var/log/orvaconn.log", 70, 1000);
    ForgetMessages();
    ASSERT_EQ(ORVALogWrite(3, 1, 99, "new", nullptr, nullptr, nullptr), 0);
    std::string bytes = ReadFile(At("/var/log/orvaconn.log"));
    DecodedLog log = DecodeLog(bytes);
    ASSERT_EQ(log.error, "");
    EXPECT_LE(static_cast<int64_t>(bytes.size()), c.size);
    // Shrunk to the newest records that fit (all of them in 200000), then
    // the event appended after them.
    unsigned kept = std::min(70u, static_cast<unsigned>((c.size - 16) / 1000));
    std::vector<unsigned> ids, expected;
    for (const LogEvent &event : log.events) ids.push_back(event.id);
    for (unsigned id = 70 - kept; id < 70; ++id) expected.push_back(id);
    expected.push_back(99);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(Logged("connlogfilesize_MAX of /etc/orvalog.conf is not a size of 4096 bytes or more: 65536 is used"),
              c.complains);
  }
}

TEST_F(EventLog, LoweringTheSizeShrinksTheFileKeepingItsNewestRecordsBeforeTheEvent) {
  Settings("connlogfile=\"/var/log/orvaconn.log\"\nconnlogfilesize_MAX=\"6000\"\n");
  Prefill("/var/log/orvaconn.log", 30, 700);  // 21016 bytes
  ASSERT_EQ(chmod(At("/var/log/orvaconn.log").c_str(), 0644), 0);
  ASSERT_EQ(ORVALogWrite(3, 1, 99, "new", nullptr, nullptr, nullptr), 0);
  DecodedLog log = Log("/var/log/orvaconn.log");
  ASSERT_EQ(log.error, "");
  // Eight records of 700 fit in 6000 - 16; the event follows them.
  std::vector<unsigned> ids;
  for (const LogEvent &event : log.events) ids.push_back(event.id);
  EXPECT_EQ(ids, (std::vector<unsigned>{22, 23, 24, 25, 26, 27, 28, 29, 99}));
  EXPECT_FALSE(log.wrapped);
  struct stat st {};
  ASSERT_EQ(stat(At("/var/log/orvaconn.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 16 + 8 * 700 + static_cast<off_t>(log.events.back().length));
}

TEST_F(EventLog, ChangeSizeShrinksTheClassFileOnlyWhenLarger) {
  Prefill("/var/log/orvaman1.log", 10, 1000);  // 10016 bytes
  EXPECT_EQ(ORVALogChangeSize(20000, 2), 0);
  EXPECT_EQ(DecodeLog(ReadFile(At("/var/log/orvaman1.log"))).events.size(), 10u);
  EXPECT_EQ(ORVALogChangeSize(5016, 2), 0);
  DecodedLog log = Log("/var/log/orvaman1.log");
  ASSERT_EQ(log.events.size(), 5u);
  EXPECT_EQ(log.events.front().id, 5u);

  ForgetMessages();
  EXPECT_EQ(ORVALogChangeSize(8000, 6), 0);
  EXPECT_TRUE(Logged("ORVALogChangeSize : logfile " + At("/var/log/orvacopy.log") + " not existed"));
  EXPECT_FALSE(orva::test::FileExists(At("/var/log/orvacopy.log")));
  struct Case {
    int size;
    int logClass;
  } refused[] = {{0, 3}, {4095, 3}, {-1, 3}, {8000, 4}, {8000, 0}, {8000, 9}};
  for (const Case &c : refused) {
    SCOPED_TRACE(testing::Message() << c.size << " class " << c.logClass);
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVALogChangeSize(c.size, c.logClass), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  }
  EXPECT_EQ(LogFileShrink(-1, At("/var/log/orvaman1.log").c_str()), -1);
  EXPECT_EQ(LogFileShrink(10, At("/var/log/none.log").c_str()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_STAT_FAILED);
}

TEST_F(EventLog, FileSettingsThatAreNoPathFallBackToTheDefaultFile) {
  struct Case {
    const char *line;
    const char *file;
    bool complains;
  } cases[] = {
      {"copylogfile=\"/var/log/other.log\"\n", "/var/log/other.log", false},
      {"copylogfile=\"/var/log/thirty-one-bytes-lo.lo\"\n", "/var/log/thirty-one-bytes-lo.lo", false},
      {"copylogfile=\"/var/log/thirty-two-bytes-lon.lo\"\n", "/var/log/orvacopy.log", true},
      {"copylogfile=\"other.log\"\n", "/var/log/orvacopy.log", true},
      {"copylogfile=\"\"\n", "/var/log/orvacopy.log", true},
      {"copylogfile=\n", "/var/log/orvacopy.log", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings(c.line);
    ForgetMessages();
    size_t before = Log(c.file).events.size();
    ASSERT_EQ(ORVALogWrite(6, 1, 5, "x", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Log(c.file).events.size(), before + 1);
    EXPECT_EQ(Logged("copylogfile of /etc/orvalog.conf is not a path of at most 31 bytes"), c.complains);
  }
}

// The settings are kept between events while their file stays the same,
// and never past a change: not when it is rewritten in place to the same
// size, one rewrite right after another.
TEST_F(EventLog, KeptSettingsFollowEveryRewriteOfTheirFile) {
  Settings("copylogfile=\"/var/log/aaaa.log\"\n");
  const struct timespec past[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, At(SZF_ORVA_LOG_CONF).c_str(), past, 0), 0);
  ASSERT_EQ(ORVALogWrite(6, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ORVALogWrite(6, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  const ino_t inode = orva::test::InodeOf(At(SZF_ORVA_LOG_CONF));
  for (const char *file : {"/var/log/bbbb.log", "/var/log/cccc.log", "/var/log/dddd.log"}) {
    SCOPED_TRACE(file);
    Settings(std::string("copylogfile=\"") + file + "\"\n");
    ASSERT_EQ(orva::test::InodeOf(At(SZF_ORVA_LOG_CONF)), inode);
    ASSERT_EQ(ORVALogWrite(6, 1, 5, "x", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Log(file).events.size(), 1u);
  }
  EXPECT_EQ(Log("/var/log/aaaa.log").events.size(), 2u);
}

TEST_F(EventLog, AnEventTooLongForItsRingIsRefusedAloneAndTheFileIsUntouched) {
  Settings("netbkplogfilesize_MAX=\"4096\"\n");
  Prefill("/var/log/orvanetbkp.log", 3, 1000);
  std::string before = ReadFile(At("/var/log/orvanetbkp.log"));
  std::string arg(4096, 'x');
  EXPECT_EQ(ORVALogWrite(7, 1, 5, arg.c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ReadFile(At("/var/log/orvanetbkp.log")), before);
  EXPECT_TRUE(Logged("cannot fit logfile " + At("/var/log/orvanetbkp.log") + " of 4096 bytes: it is not written"));

  // The largest that fits is stored, after wrapping over all three (the
  // program is "orva_tests"; without a user database there is no user).
  std::string fits(4096 - 18 - 24 - 10, 'y');
  ASSERT_EQ(ORVALogWrite(7, 1, 5, fits.c_str(), nullptr, nullptr, nullptr), 0);
  DecodedLog log = Log("/var/log/orvanetbkp.log");
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].length, 4096u - 18);
}

// Arguments of 70000 bytes in a ring that holds a whole record: the
// record is cut to 65535 bytes and stored.
TEST_F(EventLog, ArgumentsTooLongForARecordAreCutToFitIt) {
  Settings("surlogfilesize_MAX=\"200000\"\n");
  std::string big(70000, 'b');
  ASSERT_EQ(ORVALogWrite(8, 1, 5, big.c_str(), big.c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(ORVALogWrite(8, 1, 6, "after", nullptr, nullptr, nullptr), 0);
  DecodedLog log = Log("/var/log/orvasur.log");
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0].length, 65535u);
  EXPECT_EQ(log.events[0].strings[2], big.substr(0, 65535 - 24 - 10));
  EXPECT_EQ(log.events[0].strings[3], "");
  EXPECT_EQ(log.events[1].strings[2], "after");
}

// Without a user database the event is still stored, with no user.
TEST_F(EventLog, WithoutAUserDatabaseTheEventHasNoUser) {
  unsetenv("USERNAME");
  ASSERT_EQ(ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  DecodedLog log = Log("/var/log/orvaconn.log");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].strings[1], "");
}

// The user of an event: "USERNAME" when it is set (the web pages name the
// signed-in user so), else the name the user database gives the effective
// uid, the real one aside; "root" is written "admin".
TEST(EventLogUser, TheUserIsUsernameElseTheEffectiveUser) {
  orva::test::AccountRoot root;
  root.PutUsers("root:x:0:0:root:/root:/bin/sh\nAlice:x:1030:100::/nonexist:/bin/sh\n",
                "root:!:18000:0:99999:7:::\nAlice:!:18000:0:99999:7:::\n", "", "");
  struct Case {
    const char *username;  // nullptr: not set
    uid_t realUid, effectiveUid;
    const char *user;
  } cases[] = {
      {nullptr, 0, 0, "admin"},     {nullptr, 1030, 0, "admin"}, {nullptr, 0, 1030, "Alice"},
      {nullptr, 0, 1040, ""},       {"bob", 0, 0, "bob"},        {"bob", 0, 1030, "bob"},
      {"root", 1030, 1030, "admin"}, {"", 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "USERNAME " << (c.username ? c.username : "(not set)") << ", real uid "
                                    << c.realUid << ", effective uid " << c.effectiveUid);
    pid_t child = fork();
    if (child == 0) {
      if (c.username != nullptr) setenv("USERNAME", c.username, 1);
      else unsetenv("USERNAME");
      // The files are reached as root's whatever the ids: capabilities
      // stay across the change, and the file-system uid goes back to 0.
      if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || setresuid(c.realUid, c.effectiveUid, 0) != 0) {
        _exit(2);
      }
      (void)setfsuid(0);
      if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != 0) _exit(3);
      _exit(ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << root.Messages();
    DecodedLog log = DecodeLog(root.Get("/var/log/orvaconn.log"));
    ASSERT_EQ(log.error, "");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().strings[1], c.user);
  }
}

// The effective user's name is looked up once and kept while the account
// file stays the same file: after a rename the next event has the new name.
TEST(EventLogUser, TheKeptNameFollowsTheAccountFile) {
  orva::test::AccountRoot root;
  root.PutUsers("root:x:0:0:root:/root:/bin/sh\n", "root:!:18000:0:99999:7:::\n", "", "");
  const char *username = getenv("USERNAME");
  std::string saved = username != nullptr ? username : "";
  unsetenv("USERNAME");
  ASSERT_EQ(ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  root.PutUsers("toor:x:0:0:root:/root:/bin/sh\n", "toor:!:18000:0:99999:7:::\n", "", "");
  // Seconds later, as the store itself goes by: the name must not be kept.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, root.At("/etc/passwd").c_str(), later, 0), 0);
  ASSERT_EQ(ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr), 0);
  if (username != nullptr) setenv("USERNAME", saved.c_str(), 1);
  DecodedLog log = DecodeLog(root.Get("/var/log/orvaconn.log"));
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 3u);
  EXPECT_EQ(log.events[0].strings[1], "admin");
  EXPECT_EQ(log.events[1].strings[1], "admin");
  EXPECT_EQ(log.events[2].strings[1], "toor");
}

// A set-group-id program does not take "USERNAME" from whoever started it:
// its events name its effective user. The same program without the bit
// takes it.
TEST(EventLogUser, ASetGroupIdProgramIgnoresUsername) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSecureExecUnderEmulation);
  orva::test::AccountRoot root;
  root.PutUsers("root:x:0:0:root:/root:/bin/sh\n", "root:!:18000:0:99999:7:::\n", "", "");
  orva::test::TempDir programs;
  const std::string writer = programs.path() + "/orva-event-writer";
  WriteFile(writer, ReadFile(ORVA_EVENT_WRITER_BIN));
  struct Case {
    mode_t mode;
    const char *user;
  } cases[] = {{0755, "Mallory"}, {02755, "admin"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
    // Set-group-id to a group that is not the caller's: a secure execution.
    ASSERT_EQ(chown(writer.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(writer.c_str(), c.mode), 0);
    orva::test::ProcessResult run =
        orva::test::Run({writer, "x"}, {}, {"ORVA_ROOT=" + root.At(""), "USERNAME=Mallory"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    DecodedLog log = DecodeLog(root.Get("/var/log/orvaconn.log"));
    ASSERT_EQ(log.error, "");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().strings[1], c.user);
  }
}

// Another process holds the log's lock for good: a writer and a shrinker
// each give up after their tries, write nothing and say so.
TEST_F(EventLog, WithoutTheLockNothingIsWrittenOrShrunk) {
  Settings(kDefaultSettings);
  Prefill("/var/log/orvaconn.log", 3, 1000);
  const std::string path = At("/var/log/orvaconn.log");
  const std::string before = ReadFile(path);
  int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);  // the test's own descriptor: children open their own

  pid_t writer = fork();
  if (writer == 0) {
    int result = ORVALogWrite(3, 1, 5, "x", nullptr, nullptr, nullptr);
    _exit(result == -1 && VRELErrGet() == ERR_LOCK_FAILED ? 0 : 1);
  }
  pid_t shrinker = fork();
  if (shrinker == 0) {
    int result = LogFileShrink(2000, path.c_str());
    _exit(result == -1 && VRELErrGet() == ERR_LOCK_FAILED ? 0 : 1);
  }
  for (pid_t child : {writer, shrinker}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
  }
  close(holder);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(Logged("log_file_append:"));
  EXPECT_TRUE(Logged("logfile " + path + " stays locked by another writer: the event is not written"));
  EXPECT_TRUE(Logged("logfile " + path + " stays locked by another writer: it is not shrunk"));

  // A lock let go within the tries: the writer's next try gets it. The
  // child shares the holder's descriptor, so the lock is let go by name,
  // not by closing.
  holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  pid_t waiter = fork();
  if (waiter == 0) _exit(ORVALogWrite(3, 1, 5, "waited", nullptr, nullptr, nullptr) == 0 ? 0 : 1);
  sleep(2);
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  close(holder);
  int status = 0;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DecodedLog log = Log("/var/log/orvaconn.log");
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events.back().strings[2], "waited");
}

TEST_F(EventLog, LogsThatAreNoRegularFileAreNotWritten) {
  orva::test::MakeDirs(At("/var/log/folder.log"));
  ASSERT_EQ(mkfifo(At("/var/log/fifo.log").c_str(), 0600), 0);
  struct Case {
    const char *file;
    const char *line;
  } cases[] = {
      {"/var/log/folder.log", "logfile %s open error while writing!"},
      {"/var/log/fifo.log", "logfile %s is not a regular file: the event is not written"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Settings(std::string("bkplogfile=\"") + c.file + "\"\n");
    ForgetMessages();
    EXPECT_EQ(ORVALogWrite(5, 1, 5, "x", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
    std::string line = c.line;
    line.replace(line.find("%s"), 2, At(c.file));
    EXPECT_TRUE(Logged(line)) << Messages();
  }
}

TEST_F(EventLog, WriteByteWritesEverythingOrSaysSo) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(ORVALogWriteByte(pipeEnds[1], "abcd", 4), 4);
  char got[4];
  ASSERT_EQ(read(pipeEnds[0], got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "abcd");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(ORVALogWriteByte(pipeEnds[1], "abcd", 4), -1);
  EXPECT_EQ(VRELErrGet(), ERR_WRITE_FAILED);
  EXPECT_TRUE(Logged("ORVALogWriteByte(): write() error!, input count is [4]"));
  EXPECT_EQ(ORVALogWriteByte(pipeEnds[1], nullptr, 4), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
