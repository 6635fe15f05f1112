/*
 * Exercises the C entry points for key=value files through real files in a temporary folder. Reads
 * are checked against content, flags and buffer sizes, rewrites by the exact bytes left behind,
 * and removals by count and content. Most checks also compare the recorded error code and module
 * name. Other tests compare inodes and modes to show that every change replaces the file with a
 * new one keeping owner, group and mode, while an absent key leaves the file itself. The crash
 * tests fork a writer that a seccomp filter kills at a chosen system call, then check that the old
 * file is still whole.
 */
#include "orva/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::FolderEntries;
using orva::test::InodeOf;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Wraps the value in quotes, and the read's trimming removes that one pair again, which
// QuotedValueReadsBackAsWritten relies on.
constexpr const char *kQuoted = "%s=\"%s\"\n";

class KeyValueFile : public testing::Test {
 protected:
  // Reads key into a zeroed buffer, so an absent key or a failed read comes back as an empty
  // string while *result keeps the return value.
  std::string Get(const char *key, int flags, int *result) {
    char buf[256];
    std::memset(buf, 0, sizeof buf);
    *result = VRELFileGetKeyValue(path_.c_str(), key, buf, sizeof buf, flags);
    return buf;
  }

  orva::test::TempDir dir_;
  std::string path_ = dir_.path() + "/conf";
};

// The expectations show that trimming drops surrounding blanks, a trailing CR and one enclosing
// pair of quotes, while inner quotes and "=" stay: "key=\"x\"y\"" gives x"y with result 4. An "="
// followed by nothing is no value, but "key=   " and "key=\r\n" leave text after it and so read as
// empty values with result 1. Only bit 0x1 of flags counts, keys match exactly and by case, and a
// leading blank keeps "#" from marking a comment.
TEST_F(KeyValueFile, ReadsTheValueOfTheDecidingLine) {
  struct Case {
    const char *content;
    const char *key;
    int flags;
    int result;  // length plus one, 0 when absent
    const char *value;
  } cases[] = {
      {"key=\"a b\"\n", "key", 0, 4, "a b"},
      {"key = \" a \"\n", "key", 0, 4, " a "},
      {"key=\"\"\n", "key", 0, 1, ""},
      {"key=   \n", "key", 0, 1, ""},
      {"key=\n", "key", 0, 0, ""},
      {"key\n", "key", 0, 0, ""},
      {"key=a=b\n", "key", 0, 4, "a=b"},
      {"key=\"x\"y\"\n", "key", 0, 4, "x\"y"},
      {"#key=1\n", "key", 0, 0, ""},
      {";key=1\n", "key", 0, 0, ""},
      {" #key=1\n", "#key", 0, 2, "1"},
      {"  key  = v\n", "key", 0, 2, "v"},
      {"=key=v\n", "key", 0, 2, "v"},
      {"\"key\"=v\n", "key", 0, 2, "v"},
      {"key=1\r\n", "key", 0, 2, "1"},
      {"key=\r\n", "key", 0, 1, ""},
      {"Key=1\nkeys=2\n", "key", 0, 0, ""},
      {"a=1\nkey=tail", "key", 0, 5, "tail"},
      {"", "key", 0, 0, ""},
      {"k=1\nk=2\n", "k", 0, 2, "1"},
      {"k=1\nk=2\n", "k", 1, 2, "2"},
      {"k=1\nk=2\n", "k", 2, 2, "1"},  // other bits are ignored
      {"k=\nk=2\n", "k", 0, 0, ""},    // the first line decides, even without a value
      {"k=1\nk=\n", "k", 1, 0, ""},    // so does the last one
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "content [" << c.content << "] key " << c.key << " flags " << c.flags);
    WriteFile(path_, c.content);
    // Cleared before each case, because a successful read records nothing and would otherwise
    // still show the previous case's ERR_NOT_FOUND.
    VRELErrSet(0, nullptr, 0);
    int result = 0;
    std::string value = Get(c.key, c.flags, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(VRELErrGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
  }
}

// "abc" needs 4 bytes, so size 3 fails before any copy; size 0 with a buffer passes the argument
// check but fails the same way, and only a null buffer with size 0 measures.
TEST_F(KeyValueFile, ValueThatDoesNotFitLeavesTheBufferAlone) {
  WriteFile(path_, "k=abc\n");
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "k", buf, 3, 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buf, "xxxxxxx");
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "k", buf, 0, 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buf, "xxxxxxx");
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "k", nullptr, 0, 0), 4);  // measuring
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "k", buf, 4, 0), 4);
  EXPECT_STREQ(buf, "abc");
}

// With last-match-wins an earlier value that fits is never left in the
// buffer when the deciding one does not.
TEST_F(KeyValueFile, LastMatchThatDoesNotFitLeavesTheBufferAlone) {
  // The deciding line "k=abcdef" needs 7 bytes against 4; the copy happens only after the whole
  // file is read, so "a" never reaches the buffer.
  WriteFile(path_, "k=a\nk=abcdef\n");
  char buf[4] = "xyz";
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "k", buf, sizeof buf, 1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buf, "xyz");
}

// Every case records the read's module name. A directory opens but yields no lines, so it reads as
// an absent key rather than an open failure.
TEST_F(KeyValueFile, ReadRefusesBadArgumentsAndReportsFilesItCannotRead) {
  WriteFile(path_, "k=1\n");
  char buf[8];
  struct Case {
    const char *what;
    const char *path;
    const char *key;
    char *buf;
    int size;
    int flags;
    int result;
    int code;
  } cases[] = {
      {"NULL path", nullptr, "k", buf, 8, 0, -1, ERR_BAD_PARAMETERS},
      {"NULL key", path_.c_str(), nullptr, buf, 8, 0, -1, ERR_BAD_PARAMETERS},
      {"negative flags", path_.c_str(), "k", buf, 8, -1, -1, ERR_BAD_PARAMETERS},
      {"NULL buffer with a size", path_.c_str(), "k", nullptr, 8, 0, -1, ERR_BAD_PARAMETERS},
      {"negative size", path_.c_str(), "k", buf, -1, 0, -1, ERR_BAD_PARAMETERS},
      {"missing file", "/nonexistent/conf", "k", buf, 8, 0, -1, ERR_OPEN_FAILED},
      {"directory", dir_.path().c_str(), "k", buf, 8, 0, 0, ERR_NOT_FOUND},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELFileGetKeyValue(c.path, c.key, c.buf, c.size, c.flags), c.result) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
    EXPECT_STREQ(VRELErrFileGet(), "file_get_key_value") << c.what;
  }
}

// A 100000-byte line comes back whole, and set and remove copy it unchanged around the lines they
// edit.
TEST_F(KeyValueFile, LinesLongerThanAnyBufferReadAndSurviveRewrites) {
  std::string longValue(100000, 'v');
  WriteFile(path_, "a=1\nlong=" + longValue + "\nb=2\n");
  std::vector<char> buf(longValue.size() + 1);
  EXPECT_EQ(VRELFileGetKeyValue(path_.c_str(), "long", buf.data(), static_cast<int>(buf.size()), 0),
            static_cast<int>(longValue.size()) + 1);
  EXPECT_EQ(std::string(buf.data()), longValue);
  EXPECT_EQ(VRELFileSetKeyValue(path_.c_str(), "b", "3", nullptr), 1);
  EXPECT_EQ(VRELFileRemoveKey(path_.c_str(), "a"), 1);
  EXPECT_EQ(ReadFile(path_), "long=" + longValue + "\nb=3\n");
}

// The rewritten line keeps its key text before "=" as it stood, so "  port = 1" becomes "  port ="
// plus the rest of the format, and a line without "=" loses only its CR and LF. Only the replaced
// line takes the format's ending: in "k=1\r\nb=2\r\n" the b line keeps its CR. Values are written
// verbatim, with no escaping of quotes or "=".
TEST_F(KeyValueFile, SetRewritesTheFirstLineDropsLaterOnesOrAppends) {
  struct Case {
    const char *before;
    const char *key;
    const char *value;
    const char *format;
    const char *after;
  } cases[] = {
      {"a=1\nk=1\nb=2\n", "k", "3", nullptr, "a=1\nk=3\nb=2\n"},
      {"k=1\nx=0\nk=2\n", "k", "3", nullptr, "k=3\nx=0\n"},
      {"a=1\n", "k", "3", nullptr, "a=1\nk=3\n"},
      {"", "k", "3", nullptr, "k=3\n"},
      {"a=1\nk=1", "k", "3", nullptr, "a=1\nk=3\n"},
      // An unfinished last line gets its end rather than the new line glued on.
      {"a=1", "k", "3", nullptr, "a=1\nk=3\n"},
      {"  port = 1\n", "port", "8", kQuoted, "  port =\"8\"\n"},
      {"#k=1\n;k=1\n #k=1\nk=1\n", "k", "3", nullptr, "#k=1\n;k=1\n #k=1\nk=3\n"},
      {"k\n", "k", "3", nullptr, "k=3\n"},
      {"k\r\n", "k", "3", nullptr, "k=3\n"},
      {"=k=1\n", "k", "3", nullptr, "=k=3\n"},
      {"k=1\r\nb=2\r\n", "k", "3", nullptr, "k=3\nb=2\r\n"},
      {"k=1\n", "k", "a\"b", kQuoted, "k=\"a\"b\"\n"},  // verbatim
      {"k=1\n", "k", " a=b ", kQuoted, "k=\" a=b \"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "before [" << c.before << "] key " << c.key);
    WriteFile(path_, c.before);
    EXPECT_EQ(VRELFileSetKeyValue(path_.c_str(), c.key, c.value, c.format), 1);
    EXPECT_EQ(ReadFile(path_), c.after);
    // The rewrite's temporary copy is gone once the call returns.
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"conf"});  // no temporary file left
  }
}

// The first set finds no file and takes the create path; later ones rewrite that one line.
// "\"inner\"" loses only the outer pair the format added.
TEST_F(KeyValueFile, QuotedValueReadsBackAsWritten) {
  const char *values[] = {" a=b ", "", "x y", "\"inner\""};
  for (const char *value : values) {
    ASSERT_EQ(VRELFileSetKeyValue(path_.c_str(), "k", value, kQuoted), 1) << value;
    int result = 0;
    EXPECT_EQ(Get("k", 0, &result), value);
    EXPECT_EQ(result, static_cast<int>(std::strlen(value)) + 1) << value;
  }
}

TEST_F(KeyValueFile, SetOfAMissingFileCreatesItWithOneLineAndDefaultPermissions) {
  // With umask 022 the created file gets 0666 & ~022 = 0644; the old umask is restored at once so
  // later tests see it.
  mode_t saved = umask(022);
  EXPECT_EQ(VRELFileSetKeyValue(path_.c_str(), "k", "3", nullptr), 1);
  umask(saved);
  EXPECT_EQ(ReadFile(path_), "k=3\n");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"conf"});
}

// Every write replaces the file by a new one, keeping owner, group and every
// permission bit of the old one.
TEST_F(KeyValueFile, WritesReplaceTheFileAndKeepOwnerGroupAndMode) {
  // Includes set-user-ID, set-group-ID and sticky bits, all covered by the 07777 mask in the
  // check.
  const mode_t modes[] = {0600, 0640, 06755, 01644, 04711};
  for (mode_t mode : modes) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    WriteFile(path_, "a=1\nk=1\n");
    ASSERT_EQ(chown(path_.c_str(), 1234, 567), 0);
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    for (int step = 0; step < 2; ++step) {
      // Step 0 sets and step 1 removes; a changed inode each time shows a new file was renamed
      // into place.
      ino_t before = InodeOf(path_);
      int result = step == 0 ? VRELFileSetKeyValue(path_.c_str(), "k", "2", nullptr)
                             : VRELFileRemoveKey(path_.c_str(), "k");
      EXPECT_EQ(result, 1) << step;
      struct stat st {};
      ASSERT_EQ(stat(path_.c_str(), &st), 0);
      EXPECT_NE(st.st_ino, before) << step;
      EXPECT_EQ(st.st_mode & 07777, mode) << step;
      EXPECT_EQ(st.st_uid, 1234u) << step;
      EXPECT_EQ(st.st_gid, 567u) << step;
    }
    EXPECT_EQ(ReadFile(path_), "a=1\n");
  }
}

TEST_F(KeyValueFile, SetRefusesBadArgumentsAndPathsItCannotReplace) {
  // Opening a path under a regular file fails with ENOTDIR rather than ENOENT, so it is refused
  // instead of created; a missing folder gives ENOENT, takes the create path and fails there.
  std::string inMissingFolder = dir_.path() + "/missing/conf";
  std::string underAFile = path_ + "/conf";
  WriteFile(path_, "k=1\n");
  struct Case {
    const char *what;
    const char *path;
    const char *key;
    const char *value;
    int code;
  } cases[] = {
      {"NULL path", nullptr, "k", "1", ERR_BAD_PARAMETERS},
      {"NULL key", path_.c_str(), nullptr, "1", ERR_BAD_PARAMETERS},
      {"NULL value", path_.c_str(), "k", nullptr, ERR_BAD_PARAMETERS},
      {"directory", dir_.path().c_str(), "k", "1", ERR_OPEN_FAILED},
      {"missing folder", inMissingFolder.c_str(), "k", "1", ERR_OPEN_FAILED},
      {"path under a file", underAFile.c_str(), "k", "1", ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELFileSetKeyValue(c.path, c.key, c.value, nullptr), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
    EXPECT_STREQ(VRELErrFileGet(), "file_set_key_value") << c.what;
  }
  // No failing case changes the file or leaves a copy beside it.
  EXPECT_EQ(ReadFile(path_), "k=1\n");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"conf"});
}

// The caller's line format is handed to fprintf with the key and the value,
// so it must hold exactly two "%s" and nothing else that converts.
TEST_F(KeyValueFile, SetRefusesAFormatThatIsNotTwoStrings) {
  WriteFile(path_, "k=1\n");
  // Refused in turn: one string, three strings, a %d, a %n, a lone trailing %, a %x between the
  // two, and no conversion at all.
  for (const char *format : {"%s\n", "%s=%s=%s\n", "%s=%d\n", "%n%s%s", "%s=%s%", "%s %x %s", "k=1\n"}) {
    EXPECT_EQ(VRELFileSetKeyValue(path_.c_str(), "k", "2", format), -1) << format;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << format;
  }
  EXPECT_EQ(ReadFile(path_), "k=1\n");
  // A literal "%%" is allowed. The second call finds the line k="2" written by the first, keeps
  // its key text "k" and writes "k: 2 100%".
  for (const char *format : {"%s=\"%s\"\n", "%s: %s 100%%\n"}) {
    EXPECT_EQ(VRELFileSetKeyValue(path_.c_str(), "k", "2", format), 1) << format;
  }
  EXPECT_EQ(ReadFile(path_), "k: 2 100%\n");
}

// Every matching line goes, whatever its form: "k", "  k = 2" and "=k=3" all count, while "kk" and
// a commented line do not. A kept unfinished last line is copied with no newline added, so
// "k=1\na=1" leaves "a=1".
TEST_F(KeyValueFile, RemoveDropsEveryLineOfTheKey) {
  struct Case {
    const char *before;
    int removed;
    const char *after;
  } cases[] = {
      {"k=1\nx=0\nk=2\n", 2, "x=0\n"},
      {"#k=1\nk=1\n", 1, "#k=1\n"},
      {"a=1\nk=1", 1, "a=1\n"},
      {"k=1\na=1", 1, "a=1"},
      {"k\n  k = 2\n=k=3\nkk=4\n", 3, "kk=4\n"},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.before);
    EXPECT_EQ(VRELFileRemoveKey(path_.c_str(), "k"), c.removed) << c.before;
    EXPECT_EQ(ReadFile(path_), c.after) << c.before;
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"conf"}) << c.before;
  }
}

TEST_F(KeyValueFile, RemoveOfAnAbsentKeyLeavesTheFileItself) {
  WriteFile(path_, "a=1\n#k=1\n");
  ino_t before = InodeOf(path_);
  // The copy drops nothing, so the file is kept: the count is 0, ERR_NOT_FOUND is recorded and the
  // inode stays the same.
  EXPECT_EQ(VRELFileRemoveKey(path_.c_str(), "k"), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(InodeOf(path_), before);
  EXPECT_EQ(ReadFile(path_), "a=1\n#k=1\n");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"conf"});
}

TEST_F(KeyValueFile, RemoveFailures) {
  // A file that cannot be opened records nothing.
  VRELErrSet(ERR_IO, "earlier", 7);
  // path_ has not been written in this test, so the open fails and the earlier error and module
  // name stay as set.
  EXPECT_EQ(VRELFileRemoveKey(path_.c_str(), "k"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_IO);
  EXPECT_STREQ(VRELErrFileGet(), "earlier");

  struct Case {
    const char *what;
    const char *path;
    const char *key;
    int code;
  } cases[] = {
      {"NULL path", nullptr, "k", ERR_BAD_PARAMETERS},
      {"NULL key", path_.c_str(), nullptr, ERR_BAD_PARAMETERS},
      {"directory", dir_.path().c_str(), "k", ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELFileRemoveKey(c.path, c.key), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
    EXPECT_STREQ(VRELErrFileGet(), "file_remove_key") << c.what;
  }
}

// Each line is copied into a std::string and compared after the call, which shows the match leaves
// it as it was.
TEST(KeyValueLine, MatchesTheKeyOfNonCommentLinesAndLeavesTheLineAlone) {
  struct Case {
    const char *line;
    const char *key;
    int match;
  } cases[] = {
      {"key=v\n", "key", 1},     {"  key  = v", "key", 1}, {"=key=v", "key", 1},   {"\"key\"=v", "key", 1},
      {"key\n", "key", 1},       {"key", "key", 1},        {"key=", "key", 1},     {"\tkey\r\n", "key", 1},
      {"#key=v", "key", 0},      {";key=v", "key", 0},     {" #key=v", "#key", 1}, {"Key=v", "key", 0},
      {"key2=v", "key", 0},      {"ke=y", "key", 0},       {"", "key", 0},         {"===", "key", 0},
      {"\n", "", 1},             {"a=key", "key", 0},
  };
  // "===" has no key piece and fails, while "\n" matches the empty key because its only piece
  // trims to nothing; "a=key" and "ke=y" fail because only the first piece is the key.
  for (const Case &c : cases) {
    std::string line = c.line;
    EXPECT_EQ(VRELFileLineKeyMatch(line.c_str(), c.key), c.match) << "[" << c.line << "] " << c.key;
    EXPECT_EQ(line, c.line);
  }
  EXPECT_EQ(VRELFileLineKeyMatch(nullptr, "k"), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileLineKeyMatch("k=1", nullptr), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(KeyValueFile, UnlinkRemovesTheFileAndIgnoresWhatIsNotThere) {
  WriteFile(path_, "k=1\n");
  VRELFileUnlink(path_.c_str());
  EXPECT_FALSE(orva::test::FileExists(path_));
  // A second unlink of the now missing file and an unlink of a null path both return with no
  // effect.
  VRELFileUnlink(path_.c_str());
  VRELFileUnlink(nullptr);
}

// A writer that dies at any point of a write leaves the old file whole. The
// writer is a child process that a seccomp filter kills the moment it makes
// a chosen system call, so each point is hit exactly.

std::string ConfigurationOf(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
  return text;
}

TEST(KeyValueCrash, WriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  struct Case {
    const char *point;
    std::vector<int> calls;
    bool copyComplete;  // the temporary copy already holds the whole new file
  } cases[] = {
      {"while the copy is written", orva::test::WriteCalls(), false},
      {"when the copy is synced", orva::test::SyncCalls(), false},
      {"between the finished copy and the rename", orva::test::PlaceCalls(), true},
  };
  const std::string bigValue(256 * 1024, 'n');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point);
    orva::test::TempDir dir;
    std::string path = dir.path() + "/conf";
    std::string old = ConfigurationOf(200);
    orva::test::WriteFile(path, old);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    pid_t pid = fork();
    if (pid == 0) {
      // Exit code 3 marks a filter that could not be installed; that exit and a writer that
      // finishes normally both fail the signal check below.
      if (!orva::test::DieAtSystemCalls(c.calls)) _exit(3);
      _exit(VRELFileSetKeyValue(path.c_str(), "key100", bigValue.c_str(), "%s=\"%s\"\n") == 1 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only death by SIGSYS shows that the filter caught the writer at the chosen call.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The unchanged inode shows the rename over path never happened.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(path), old);
    // Nothing runs after SIGKILL, so the temporary copy stays, under its own
    // name beside the file and never in its place.
    std::vector<std::string> names = FolderEntries(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // Exactly two entries: the file and one leftover copy, named "conf." plus six characters.
    std::string temp = names[0] == "conf" ? names[1] : names[0];
    EXPECT_EQ(temp.size(), std::string("conf.XXXXXX").size());
    EXPECT_EQ(temp.rfind("conf.", 0), 0u);
    // When the filter strikes only at the rename, the copy already holds the old file with the
    // key100 line replaced by the quoted large value.
    if (c.copyComplete) {
      std::string expected = old;
      std::string line = "key100=\"value 100\"\n";
      expected.replace(expected.find(line), line.size(), "key100=\"" + bigValue + "\"\n");
      EXPECT_EQ(ReadFile(dir.path() + "/" + temp), expected);
    }
  }
}

}  // namespace
