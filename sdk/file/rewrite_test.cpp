// What every write of line and section editing owes the file it changes:
// a complete copy in its place with the old owner, group and mode, and the
// old file whole when the writer dies at any point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/file.h"
#include "orva/file_line.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"
#include "sys/atomic_file.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// One editing call under test, run on a path; every test here counts a result of 1 or more as
// success.
struct Write {
  const char *what;
  std::function<int(const char *path)> run;
};

// Builds a hash whose only key, "path", holds 64 KiB of 'p'. Each caller must free it with
// VRELSzHashFree.
VRELSzHash *Entries() {
  VRELSzHash *hash = VRELSzHashAlloc(0);
  VRELSzHashSetValue(&hash, "path", std::string(64 * 1024, 'p').c_str());
  return hash;
}

// Each write edits something Configuration() already holds. The prefix "key10=" matches key10
// only: key100 and the rest continue with another digit before the "=". Section "s" and the text
// "value" exist too, so every write changes the file.
std::vector<Write> Writes() {
  return {
      {"set line", [](const char *p) { return VRELFileSetLine(p, "key10=", "key10=new", 0); }},
      {"delete line", [](const char *p) { return VRELFileSetLine(p, "key10=", nullptr, 0); }},
      {"insert line", [](const char *p) { return VRELFileAddLine(p, "key10=", "new", OP_FIND_PREFIX); }},
      {"append line", [](const char *p) { return VRELFileAddLine(p, nullptr, "new", OP_FIND_PREFIX); }},
      {"replace substring", [](const char *p) { return VRELFileReplaceSubStr(p, "value", "VALUE"); }},
      {"add section",
       [](const char *p) {
         // The hash is freed before the result is returned, whether the call succeeded or not.
         VRELSzHash *hash = Entries();
         int result = ErrVRELFileAddSection(p, "new", hash, nullptr);
         VRELSzHashFree(hash);
         return result;
       }},
      {"set section",
       [](const char *p) {
         VRELSzHash *hash = Entries();
         int result = ErrVRELFileSetSection(p, "s", "t", hash, "\t%s=\"%s\"\n");
         VRELSzHashFree(hash);
         return result;
       }},
      {"remove section", [](const char *p) { return VRELFileModifySection(p, "s", nullptr, nullptr, 0, nullptr); }},
  };
}

// Section [s] holds key0 to key1999, each set to "value i" (key7="value 7"), followed by section
// [t] with last=1. The file runs to tens of KiB.
std::string Configuration() {
  std::string text = "[s]\n";
  for (int i = 0; i < 2000; ++i) text += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
  return text + "[t]\nlast=1\n";
}

// Each write is run at three modes, 06755 among them, so setuid and setgid bits must survive the
// rewrite as well.
TEST(Rewrite, EveryWriteReplacesTheFileKeepingOwnerGroupAndMode) {
  for (const Write &w : Writes()) {
    for (mode_t mode : {0600u, 0640u, 06755u}) {
      SCOPED_TRACE(testing::Message() << w.what << " " << std::oct << mode);
      orva::test::TempDir dir;
      std::string path = dir.path() + "/conf";
      WriteFile(path, Configuration());
      ASSERT_EQ(chown(path.c_str(), 1234, 567), 0);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      struct stat before {};
      ASSERT_EQ(stat(path.c_str(), &before), 0);
      EXPECT_GE(w.run(path.c_str()), 1);
      struct stat after {};
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      // A new inode shows that a complete copy was put in place, and the old file was not edited
      // where it stood.
      EXPECT_NE(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode & 07777, mode);
      EXPECT_EQ(after.st_uid, 1234u);
      EXPECT_EQ(after.st_gid, 567u);
      EXPECT_NE(ReadFile(path), Configuration());
    }
  }
}

// Each write is killed, in a forked child, at each of three phases. Every case must end in SIGSYS
// with the file unchanged.
TEST(Rewrite, WriterKilledAtAnyPointLeavesTheOldFileWhole) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  struct Point {
    const char *where;
    std::vector<int> calls;
  } points[] = {
      {"writing the copy", orva::test::WriteCalls()},
      {"syncing the copy", orva::test::SyncCalls()},
      {"putting the copy in place", orva::test::PlaceCalls()},
  };
  for (const Write &w : Writes()) {
    for (const Point &point : points) {
      SCOPED_TRACE(testing::Message() << w.what << " killed " << point.where);
      orva::test::TempDir dir;
      std::string path = dir.path() + "/conf";
      WriteFile(path, Configuration());
      pid_t pid = fork();
      if (pid == 0) {
        // Exit code 3, when the filter cannot be installed, is not a signal, so the parent's
        // SIGSYS check fails and reports the status.
        if (!orva::test::DieAtSystemCalls(point.calls)) _exit(3);
        _exit(w.run(path.c_str()) >= 1 ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // A normal exit here means the write never made any of the calls in point.calls, so that
      // phase went untested.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
      // The original must survive byte for byte; a partial copy in place of the file would fail
      // this check.
      EXPECT_EQ(ReadFile(path), Configuration());
    }
  }
}

// A file made anew appears complete or not at all.
TEST(Rewrite, CreatorKilledBeforeTheLinkLeavesNoFile) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // The path does not exist yet, so appending a line creates the file. The creation is killed at
  // each phase in turn.
  for (const std::vector<int> &calls : {orva::test::WriteCalls(), orva::test::SyncCalls(), orva::test::PlaceCalls()}) {
    orva::test::TempDir dir;
    std::string path = dir.path() + "/crontab";
    pid_t pid = fork();
    if (pid == 0) {
      if (!orva::test::DieAtSystemCalls(calls)) _exit(3);
      // 1 is the result of a line that was added; any other result exits with 1. Either exit fails
      // the SIGSYS check.
      _exit(VRELFileAddLine(path.c_str(), nullptr, "0\t3\t*\t*\t*\troot\t/bin/true", OP_FIND_PREFIX) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
    // Nothing may appear at the path, not even an empty or partial file.
    EXPECT_FALSE(orva::test::FileExists(path));
  }
}

// Creation links the finished file into place: one that someone else made
// meanwhile is never overwritten.
TEST(Rewrite, CreationNeverOverwritesAFileMadeMeanwhile) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/shadow";
  // The copy is opened and written while the path is still free. The path is then taken by another
  // write before the commit.
  orva::sys::AtomicFile fresh;
  ASSERT_EQ(fresh.Open(path), 0);
  std::fputs("new\n", fresh.stream());
  WriteFile(path, "made meanwhile\n");
  // CommitNew must refuse with ERR_OPEN_FAILED rather than replace the file that is already there.
  EXPECT_EQ(fresh.CommitNew(0600), ERR_OPEN_FAILED);
  EXPECT_EQ(ReadFile(path), "made meanwhile\n");
  // The refused copy must not be left behind beside the file.
  EXPECT_EQ(orva::test::FolderEntries(dir.path()), std::vector<std::string>{"shadow"});
}

// A configuration file that is a symbolic link (to a file on another
// volume, or through a chain of links) is changed where the links lead: the
// copy is made beside the real file and replaces it there, and every link
// stays a link. Key-value writes go through the same frame.
TEST(Rewrite, EveryWriteThroughALinkChangesItsTargetAndKeepsTheLink) {
  // Key-value writes are added here, so that they are checked through the same links as the line
  // and section writes.
  std::vector<Write> writes = Writes();
  writes.push_back({"set key", [](const char *p) { return VRELFileSetKeyValue(p, "key10", "new", nullptr); }});
  writes.push_back({"remove key", [](const char *p) { return VRELFileRemoveKey(p, "key10"); }});
  const struct {
    const char *what;
    // An "@" at the front marks a path under the test folder, which becomes an absolute link
    // target: "@/real/conf" becomes dir + "/real/conf".
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it holds, the first is the path used
  } chains[] = {
      {"relative link", {{"conf", "real/conf"}}},
      {"absolute link", {{"conf", "@/real/conf"}}},
      {"chain of links", {{"conf", "next"}, {"next", "real/conf"}}},
  };
  for (const Write &w : writes) {
    for (const auto &chain : chains) {
      SCOPED_TRACE(testing::Message() << w.what << " through a " << chain.what);
      orva::test::TempDir dir;
      std::string target = dir.path() + "/real/conf";
      WriteFile(target, Configuration());
      ASSERT_EQ(chmod(target.c_str(), 0640), 0);
      // The links are created in order, so "conf" may point at "next" before "next" exists; the
      // chain only has to resolve once the write runs.
      for (const auto &[name, to] : chain.links) {
        std::string held = to[0] == '@' ? dir.path() + to.substr(1) : to;
        ASSERT_EQ(symlink(held.c_str(), (dir.path() + "/" + name).c_str()), 0);
      }
      EXPECT_GE(w.run((dir.path() + "/conf").c_str()), 1);
      EXPECT_NE(ReadFile(target), Configuration());
      struct stat st {};
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      for (const auto &[name, to] : chain.links) {
        ASSERT_EQ(lstat((dir.path() + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
      }
      // Only "conf" may be left in "real": no temporary copy is left beside the target.
      EXPECT_EQ(orva::test::FolderEntries(dir.path() + "/real"), std::vector<std::string>{"conf"});
    }
  }
}

// A dangling link makes its target, as a missing file is made; a loop, or
// more links in a row than the writer follows, changes nothing.
TEST(Rewrite, ALinkToNothingMakesItsTargetAndALoopIsRefused) {
  orva::test::TempDir dir;
  orva::test::MakeDirs(dir.path() + "/real");
  // The link's target does not exist, so the write must create real/new.conf and keep conf as a
  // link.
  ASSERT_EQ(symlink("real/new.conf", (dir.path() + "/conf").c_str()), 0);
  EXPECT_EQ(VRELFileSetKeyValue((dir.path() + "/conf").c_str(), "k", "v", nullptr), 1);
  EXPECT_EQ(ReadFile(dir.path() + "/real/new.conf"), "k=v\n");
  struct stat st {};
  ASSERT_EQ(lstat((dir.path() + "/conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // a and b point at each other, so resolving either never reaches a file.
  ASSERT_EQ(symlink("b", (dir.path() + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (dir.path() + "/b").c_str()), 0);
  EXPECT_EQ(VRELFileSetKeyValue((dir.path() + "/a").c_str(), "k", "v", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);

  std::string previous = "real/new.conf";
  // The loop creates kMaxLinkDepth + 1 links, l0 pointing at real/new.conf and each later one at
  // the one before. With a limit of 2, that is l0, l1 and l2, and the write goes through l2, one
  // link over the limit.
  for (int i = 0; i <= orva::sys::kMaxLinkDepth; ++i) {
    std::string name = "l" + std::to_string(i);
    ASSERT_EQ(symlink(previous.c_str(), (dir.path() + "/" + name).c_str()), 0);
    previous = name;
  }
  EXPECT_EQ(VRELFileSetKeyValue((dir.path() + "/" + previous).c_str(), "k", "w", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  // The refused write left the earlier content "k=v" and created nothing beside it.
  EXPECT_EQ(ReadFile(dir.path() + "/real/new.conf"), "k=v\n");
  EXPECT_EQ(orva::test::FolderEntries(dir.path() + "/real"), std::vector<std::string>{"new.conf"});
}

}  // namespace
