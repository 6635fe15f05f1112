/*
 * Tests for the C line-editing calls: VRELFileLineMatch, VRELFileGetLine, VRELFileSetLine,
 * VRELFileAddLine and VRELFileReplaceSubStr. Each file test writes a file into its own temporary
 * folder. It calls one entry point, then checks the return value, the error code from VRELErrGet
 * and the file's bytes. Some tests go further and check the inode, the folder's entries, or the
 * mode of a created file. Tables of cases drive most tests, so a new rule usually needs only one
 * more row.
 */
#include "orva/file_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "orva/err.h"
#include "support/test_root.h"

namespace {

using orva::test::InodeOf;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Gives every file test a fresh temporary folder holding the path "conf", which the test fills
// itself with WriteFile.
class LineFile : public testing::Test {
 protected:
  const char *path() const { return path_.c_str(); }

  orva::test::TempDir dir_;
  // dir_ is declared before path_, so it is already built when this initializer calls dir_.path();
  // swapping the two declarations would read an unbuilt member.
  std::string path_ = dir_.path() + "/conf";
};

// Worked rows: leading blanks pass the plain search but fail OP_MATCH_BEGIN. A '#' or ';' in the
// very first column never matches, even with an empty pattern, while " #" does. OP_MATCH_END
// ignores only the final "\n", so a trailing blank or ".so.1" fails. With BEGIN and END together,
// BEGIN decides. OP_MATCH_NOCASE upper-cases both sides, so "straße" is expected to meet
// "STRASSE".
TEST(LineMatch, FlagsDecideWhereThePatternMayStand) {
  struct Case {
    const char *line;
    const char *pattern;
    int flags;
    int match;
  } cases[] = {
      {"lock file = /x\n", "lock file =", 0, 1},
      {"  lock file = /x\n", "lock file =", 0, 1},
      {"  lock file = /x\n", "lock file =", OP_MATCH_BEGIN, 0},
      {"#lock file = x\n", "lock file =", 0, 0},
      {";lock file = x\n", "", 0, 0},
      {" #lock file = x\n", "lock file =", 0, 1},
      {"anything\n", "", 0, 1},
      {"uams_guest.so\n", ".so", OP_MATCH_END, 1},
      {"uams_guest.so", ".so", OP_MATCH_END, 1},
      {"uams_guest.so \n", ".so", OP_MATCH_END, 0},
      {"x.so.1\n", ".so", OP_MATCH_END, 0},
      {"smmsp:x:1\n", "smmsp:", OP_MATCH_BEGIN | OP_MATCH_END, 1},  // begin wins
      {"root:x:0:0\n", "ROOT", 0, 0},
      {"root:x:0:0\n", "ROOT", OP_MATCH_NOCASE, 1},
      {"user:Äpfel\n", "äPFEL", OP_MATCH_NOCASE | OP_MATCH_END, 1},
      {"straße=1\n", "STRASSE", OP_MATCH_NOCASE | OP_MATCH_BEGIN, 1},
      {"abc\n", "abc\n", 0, 1},  // compared with the "\n"
      {"abc", "abc\n", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELFileLineMatch(c.line, c.pattern, c.flags), c.match)
        << "[" << c.line << "] [" << c.pattern << "] " << c.flags;
  }
}

// A null line, a null pattern or negative flags yields 0 (no match) with ERR_BAD_PARAMETERS,
// whereas a failed upper-casing yields -1.
TEST(LineMatch, BadArgumentsAreNoMatchButAFailedTestIsAFailure) {
  EXPECT_EQ(VRELFileLineMatch(nullptr, "x", 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileLineMatch("x", nullptr, 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileLineMatch("x", "x", -1), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  // Text that cannot be upper-cased is not "no match".
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELFileLineMatch("bad \xff\xfe line\n", "x", OP_MATCH_NOCASE), -1);
  EXPECT_EQ(VRELErrGet(), ERR_CONVERSION);
  // A pattern that cannot be upper-cased fails as well, before any line is looked at.
  EXPECT_EQ(VRELFileLineMatch("line\n", "\xc3", OP_MATCH_NOCASE), -1);
}

// The return value is the copied length plus its NUL. For example, "auth users = a,b" is 16
// characters and returns 17, and "uams_guest.so" without a newline returns 14. Only "\n" is
// removed, so "x\r\n" gives "x\r" (returns 3). An empty file returns 0 even with an empty pattern,
// while a lone "\n" is a line of length 0 and returns 1.
TEST_F(LineFile, GetLineCopiesTheDecidingLineWithoutItsNewline) {
  struct Case {
    const char *content;
    const char *pattern;
    int flags;
    int result;
    const char *line;
  } cases[] = {
      {"uid = 0\nauth users = a,b\n", "auth users =", 0, 17, "auth users = a,b"},
      {"k = 1\nk = 2\n#k = 3\n", "k =", 0, 6, "k = 1"},
      {"k = 1\nk = 2\n#k = 3\n", "k =", OP_FIND_LAST, 6, "k = 2"},
      {"#lock file = x\n", "lock file", 0, 0, ""},
      {"a\nuams_guest.so", ".so", OP_MATCH_END, 14, "uams_guest.so"},
      {"x\r\n", "x", 0, 3, "x\r"},
      {"", "", 0, 0, ""},
      {"\n", "", 0, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.content << "] " << c.pattern);
    WriteFile(path_, c.content);
    char buf[64];
    // Filling with 'x' first makes EXPECT_STREQ fail if the call forgot to write the terminating
    // NUL.
    std::memset(buf, 'x', sizeof buf);
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(VRELFileGetLine(path(), c.pattern, buf, sizeof buf, c.flags), c.result);
    if (c.result > 0) {
      EXPECT_STREQ(buf, c.line);
    }
    // A successful call must leave the cleared error at 0; only "not found" records ERR_NOT_FOUND.
    EXPECT_EQ(VRELErrGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
  }
}

// The line "a line of twenty ch." is 20 bytes, so it needs a 21-byte buffer. Sizes 10 and 20 fail
// with ERR_BUFFER_TOO_SMALL and must leave every byte of the buffer zeroed, not a truncated line.
TEST_F(LineFile, GetLineThatDoesNotFitClearsTheBuffer) {
  WriteFile(path_, "a line of twenty ch.\nnext\n");
  struct Case {
    int size;
    int result;
  } cases[] = {{10, -1}, {20, -1}, {21, 21}};  // exactly the line's length is one short
  for (const Case &c : cases) {
    std::vector<char> buf(static_cast<size_t>(c.size), 'x');
    EXPECT_EQ(VRELFileGetLine(path(), "twenty", buf.data(), c.size, 0), c.result) << c.size;
    if (c.result < 0) {
      EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
      EXPECT_EQ(std::string(buf.data(), buf.size()), std::string(buf.size(), '\0')) << c.size;
    } else {
      EXPECT_STREQ(buf.data(), "a line of twenty ch.");
    }
  }
  // A 200000-byte line is still found and returned whole; the return value is 200001, the line
  // plus its NUL.
  std::string huge(200000, 'h');
  WriteFile(path_, "a\n" + huge + "\nb\n");
  std::vector<char> big(huge.size() + 1);
  EXPECT_EQ(VRELFileGetLine(path(), "hhh", big.data(), static_cast<int>(big.size()), 0), static_cast<int>(big.size()));
  EXPECT_EQ(std::string(big.data()), huge);
}

// Every case here must return -1, and each must record its own specific code. A folder opens but
// cannot be read, so it gives ERR_READ_FAILED. The file's bad bytes matter only in the case that
// asks for upper-casing.
TEST_F(LineFile, GetLineErrors) {
  WriteFile(path_, "bad \xff line\n");
  char buf[16];
  std::string missing = dir_.path() + "/missing";
  struct Case {
    const char *what;
    const char *path;
    const char *pattern;
    char *buf;
    int size;
    int flags;
    int code;
  } cases[] = {
      {"NULL path", nullptr, "x", buf, 16, 0, ERR_BAD_PARAMETERS},
      {"NULL pattern", path(), nullptr, buf, 16, 0, ERR_BAD_PARAMETERS},
      {"NULL buffer", path(), "x", nullptr, 16, 0, ERR_BAD_PARAMETERS},
      {"size 0", path(), "x", buf, 0, 0, ERR_BAD_PARAMETERS},
      {"negative flags", path(), "x", buf, 16, -2, ERR_BAD_PARAMETERS},
      {"missing file", missing.c_str(), "x", buf, 16, 0, ERR_OPEN_FAILED},
      {"folder", dir_.path().c_str(), "x", buf, 16, 0, ERR_READ_FAILED},
      {"line that cannot be upper-cased", path(), "x", buf, 16, OP_MATCH_NOCASE, ERR_CONVERSION},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VRELFileGetLine(c.path, c.pattern, c.buf, c.size, c.flags), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
  }
}

// A null newline deletes the line, but "" keeps an empty line. A last line lacking "\n" gains one
// when replaced. Deleting the first line leaves an unterminated last line as it was. A commented
// "#k=0" is skipped in favour of the next match.
TEST_F(LineFile, SetLineReplacesOrDeletesOnlyTheDecidingLine) {
  struct Case {
    const char *before;
    const char *pattern;
    const char *newline;
    int flags;
    const char *after;
  } cases[] = {
      {"a=1\nk=1\nk=2\n", "k=", "k=9", 0, "a=1\nk=9\nk=2\n"},
      {"a=1\nk=1\nk=2\n", "k=", nullptr, 0, "a=1\nk=2\n"},
      {"a=1\nk=1\nk=2\n", "k=", nullptr, OP_FIND_LAST, "a=1\nk=1\n"},
      {"#k=0\nk=1\n", "k=", "k=9", 0, "#k=0\nk=9\n"},
      {"a=1\nk=1", "k=", "k=9", 0, "a=1\nk=9\n"},
      {"k=1\na=1", "k=", nullptr, 0, "a=1"},
      {"smmsp:x:25:\nsmmsp2:x:26:\n", "smmsp:", "smmsp:x:25:mail", OP_MATCH_BEGIN, "smmsp:x:25:mail\nsmmsp2:x:26:\n"},
      {"x\n", "x", "", 0, "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.before << "] " << c.pattern);
    WriteFile(path_, c.before);
    EXPECT_EQ(VRELFileSetLine(path(), c.pattern, c.newline, c.flags), 1);
    EXPECT_EQ(ReadFile(path_), c.after);
  }
}

// Here OP_FIND_PREFIX is the flag that puts NEW after the match, or at the end when there is no
// pattern. Without it, NEW goes before the match or at the top. An empty file becomes "NEW\n"
// either way. Inserting before an unterminated last line leaves that line unterminated.
TEST_F(LineFile, AddLinePutsTheLineBeforeOrAfterTheMatchOrAtAnEnd) {
  struct Case {
    const char *before;
    const char *pattern;
    int flags;
    const char *after;
  } cases[] = {
      {"uid = 0\nlock file = /l\nlog = x\n", "lock file =", OP_FIND_PREFIX,
       "uid = 0\nlock file = /l\nNEW\nlog = x\n"},
      {"uid = 0\nlock file = /l\nlog = x\n", "lock file =", 0, "uid = 0\nNEW\nlock file = /l\nlog = x\n"},
      {"uid = 0\nlock file = /l\n", "lock file =", OP_FIND_PREFIX, "uid = 0\nlock file = /l\nNEW\n"},
      {"a\nb\na\n", "a", OP_FIND_LAST, "a\nb\nNEW\na\n"},
      {"#lock file\nlock file\n", "lock file", 0, "#lock file\nNEW\nlock file\n"},
      {"a\nb\n", nullptr, 0, "NEW\na\nb\n"},
      {"a\nb\n", nullptr, OP_FIND_PREFIX, "a\nb\nNEW\n"},
      {"", nullptr, 0, "NEW\n"},
      {"", nullptr, OP_FIND_PREFIX, "NEW\n"},
      // The last line keeps its own line: never "bNEW".
      {"a\nb", nullptr, OP_FIND_PREFIX, "a\nb\nNEW\n"},
      {"a\nlock file = /l", "lock file", OP_FIND_PREFIX, "a\nlock file = /l\nNEW\n"},
      {"a\nlock file = /l", "lock file", 0, "a\nNEW\nlock file = /l"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.before << "] " << (c.pattern ? c.pattern : "(none)") << " "
                                    << c.flags);
    WriteFile(path_, c.before);
    EXPECT_EQ(VRELFileAddLine(path(), c.pattern, "NEW", c.flags), 1);
    EXPECT_EQ(ReadFile(path_), c.after);
  }
}

// An unchanged inode shows the file was not replaced by a rename. The folder listing shows that no
// temporary copy was left beside it.
TEST_F(LineFile, NoMatchLeavesTheFileItself) {
  WriteFile(path_, "#k=1\na=1\n");
  ino_t before = InodeOf(path_);
  EXPECT_EQ(VRELFileSetLine(path(), "k=", "k=2", 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(VRELFileAddLine(path(), "k=", "k=2", 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(VRELFileReplaceSubStr(path(), "zz", "y"), 0);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(InodeOf(path_), before);
  EXPECT_EQ(ReadFile(path_), "#k=1\na=1\n");
  EXPECT_EQ(orva::test::FolderEntries(dir_.path()), std::vector<std::string>{"conf"});  // no copy left
}

// Worked rows: "aaaa" with "aa"→"a" makes two replacements and gives "aa". "aaa" with "aa"→"b"
// gives "ba". "a"→"aa" counts 3 and stops, because inserted text is not searched again.
TEST_F(LineFile, ReplaceSubStrReplacesLeftToRightWithoutOverlap) {
  struct Case {
    const char *before;
    const char *old;
    const char *replacement;
    int count;
    const char *after;
  } cases[] = {
      {"aaaa\n", "aa", "a", 2, "aa\n"},
      {"aaa\n", "aa", "b", 1, "ba\n"},
      {"a a\nb\na", "a", "aa", 3, "aa aa\nb\naa"},  // a replacement is never searched
      {"path = /volume1/x\n#/volume1\n", "/volume1", "/volume2", 2, "path = /volume2/x\n#/volume2\n"},
      {"x=1\n", "x", "", 1, "=1\n"},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.before);
    EXPECT_EQ(VRELFileReplaceSubStr(path(), c.old, c.replacement), c.count) << c.before;
    EXPECT_EQ(ReadFile(path_), c.after) << c.before;
  }
  std::string missing = dir_.path() + "/missing";
  // Unlike SetLine and AddLine, ReplaceSubStr reports a missing file as ERR_OPEN_FAILED and does
  // not create it.
  EXPECT_EQ(VRELFileReplaceSubStr(missing.c_str(), "a", "b"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(orva::test::FileExists(missing));
  EXPECT_EQ(VRELFileReplaceSubStr(path(), "", "b"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileReplaceSubStr(path(), "a", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// A null pattern is refused by SetLine, although AddLine accepts one to mean top or end; the last
// check proves the refused calls left the file alone.
TEST_F(LineFile, WritesRefuseBadArguments) {
  WriteFile(path_, "k=1\n");
  EXPECT_EQ(VRELFileSetLine(nullptr, "k", "x", 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileSetLine(path(), nullptr, "x", 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileSetLine(path(), "k", "x", -1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileAddLine(nullptr, "k", "x", 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileAddLine(path(), "k", nullptr, 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileAddLine(path(), "k", "x", -4), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELFileSetLine(dir_.path().c_str(), "k", "x", 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_READ_FAILED);
  EXPECT_EQ(ReadFile(path_), "k=1\n");
}

// A missing file is made, complete and private; nothing else is ever made
// anew.
TEST_F(LineFile, MissingFileIsCreatedWithModeSixHundred) {
  // Deleting a line in a missing file still creates the file, empty.
  struct Case {
    const char *what;
    std::function<int(const char *)> write;
    const char *content;
  } cases[] = {
      {"set", [](const char *p) { return VRELFileSetLine(p, "k", "k=1", 0); }, "k=1\n"},
      {"set to nothing", [](const char *p) { return VRELFileSetLine(p, "k", nullptr, 0); }, ""},
      {"add", [](const char *p) { return VRELFileAddLine(p, "k", "k=1", 0); }, "k=1\n"},
      {"append", [](const char *p) { return VRELFileAddLine(p, nullptr, "k=1", OP_FIND_PREFIX); }, "k=1\n"},
  };
  // With the umask at 0, the stat below sees exactly the mode the code asked for rather than a
  // masked one; the old umask is put back afterwards.
  mode_t saved = umask(0);
  for (const Case &c : cases) {
    std::string path = dir_.path() + "/" + c.what;
    EXPECT_EQ(c.write(path.c_str()), 1) << c.what;
    EXPECT_EQ(ReadFile(path), c.content) << c.what;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits, so
    // 0600 must match exactly.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
  }
  umask(saved);
  // Only the file is created, never a missing folder above it; this case fails with
  // ERR_OPEN_FAILED.
  std::string inMissingFolder = dir_.path() + "/none/conf";
  EXPECT_EQ(VRELFileSetLine(inMissingFolder.c_str(), "k", "k=1", 0), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
}

// A file that exists but cannot be read (here: write-only for an unprivileged
// writer) is a failure; opening it for writing would have emptied it.
TEST_F(LineFile, FileThatCannotBeOpenedIsNeverReplaced) {
  // The folder is opened to everyone so the unprivileged child is not stopped earlier by the
  // folder; only reading the file can fail.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  WriteFile(path_, "root:secret:0\nuser:hash:1\n");
  // Owned by uid 65534 with mode 0200, the file is writable but not readable by that user.
  // Changing the owner this way needs a privileged test process.
  ASSERT_EQ(chown(path(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path(), 0200), 0);
  std::vector<std::function<int()>> writes = {
      [&] { return VRELFileSetLine(path(), "user:", "user:new:1", 0); },
      [&] { return VRELFileAddLine(path(), nullptr, "new:x:2", OP_FIND_PREFIX); },
      [&] { return VRELFileAddLine(path(), "user:", "new:x:2", 0); },
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    // Each call runs in a child that drops to uid/gid 65534, so the parent keeps its privileges
    // for the next iteration and the final read.
    pid_t pid = fork();
    if (pid == 0) {
      // Exit code 3 separates a failed privilege drop from a call that behaved wrongly (1).
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      // _exit skips the test framework's exit handlers in the child; 0 means the call failed with
      // ERR_OPEN_FAILED as required.
      _exit(writes[i]() == -1 && VRELErrGet() == ERR_OPEN_FAILED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i << " status " << status;
  }
  // After all three attempts, the content must still be the original two lines.
  EXPECT_EQ(ReadFile(path_), "root:secret:0\nuser:hash:1\n");
}

}  // namespace
