/*
 * Plants a hostile entry at a path that the code under test will write, next to a victim file, and
 * afterwards checks that neither was disturbed. PlantedName's constructor writes the victim and
 * then creates one of six kinds of entry at the path. ExpectUntouched checks the victim's bytes,
 * checks that no "victim.new" appeared, and checks that the planted entry kept its kind, target or
 * owner. AsOtherUser runs a body in a forked child as kOtherUid, which the other-owner case needs.
 * HangGuard arms an alarm so that a blocked test ends instead of hanging.
 */
#include "support/hostile_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/test_root.h"

namespace orva::test {

namespace {

constexpr const char *kVictimBytes = "the system's own file\n";
constexpr const char *kTheirBytes = "another user's file\n";

mode_t TypeOf(const std::string &path) {
  struct stat st {};
  // lstat reports a link itself rather than its target; a missing path gives 0.
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string LinkTarget(const std::string &path) {
  char buffer[4096];
  ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  // readlink adds no NUL, so the returned length bounds the string; an error gives an empty
  // string.
  return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

const char *HostileName(Hostile state) {
  switch (state) {
    case Hostile::kLink: return "a link";
    case Hostile::kDanglingLink: return "a dangling link";
    case Hostile::kFifo: return "a FIFO";
    case Hostile::kFolder: return "a folder";
    case Hostile::kOtherOwner: return "another user's file";
    case Hostile::kHardLink: return "a hard link";
  }
  return "?";
}

bool AsOtherUser(const std::function<bool()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups are dropped and the gid is set before the uid, because the gid could no
    // longer be changed once the uid is set. _exit skips the atexit handlers and the stdio
    // flushing inherited from the parent.
    bool ok = setgroups(0, nullptr) == 0 && setgid(kOtherUid) == 0 && setuid(kOtherUid) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // This is false when fork fails, when the child dies from a signal, or when any step in the
  // child fails.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ShareFolderOf(const std::string &path) {
  std::string folder = path.substr(0, path.rfind('/'));
  // Sticky and world-writable, so the other user can create a file here. The loop then gives
  // others search permission on each ancestor up to "/": for "/a/b/c/f" it visits "/a/b" and then
  // "/a".
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0) << folder;
  for (std::string up = folder; (up = up.substr(0, up.rfind('/'))).size() > 1;) {
    struct stat st {};
    if (stat(up.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      ASSERT_EQ(chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH), 0) << up;
    }
  }
}

PlantedName::PlantedName(Hostile state, const std::string &path, const std::string &victimDir)
    : state_(state), path_(path), victim_(victimDir + "/victim") {
  WriteFile(victim_, kVictimBytes);
  switch (state) {
    case Hostile::kLink:
      EXPECT_EQ(symlink(victim_.c_str(), path.c_str()), 0) << path;
      break;
    case Hostile::kDanglingLink:
      // The link points at "victim.new", which ExpectUntouched requires to be absent, so a write
      // that follows the link would show up.
      EXPECT_EQ(symlink((victim_ + ".new").c_str(), path.c_str()), 0) << path;
      break;
    case Hostile::kFifo:
      EXPECT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
      break;
    case Hostile::kFolder:
      EXPECT_EQ(mkdir(path.c_str(), 0777), 0) << path;
      break;
    case Hostile::kOtherOwner:
      ShareFolderOf(path);
      EXPECT_TRUE(AsOtherUser([&] {
        // O_EXCL makes this fail if the path already exists, so the file is always created new by
        // the other user.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        bool ok = fd >= 0 && write(fd, kTheirBytes, std::strlen(kTheirBytes)) > 0;
        if (fd >= 0) close(fd);
        return ok;
      })) << path;
      break;
    case Hostile::kHardLink:
      // The path shares the victim's inode, so writing through it would change the victim.
      EXPECT_EQ(link(victim_.c_str(), path.c_str()), 0) << path;
      break;
  }
}

void PlantedName::ExpectUntouched() const {
  SCOPED_TRACE(std::string(HostileName(state_)) + " at " + path_);
  EXPECT_EQ(ReadFile(victim_), kVictimBytes);
  EXPECT_FALSE(FileExists(victim_ + ".new"));
  switch (state_) {
    case Hostile::kLink:
      EXPECT_EQ(LinkTarget(path_), victim_);
      break;
    case Hostile::kDanglingLink:
      EXPECT_EQ(LinkTarget(path_), victim_ + ".new");
      break;
    case Hostile::kFifo:
      EXPECT_EQ(TypeOf(path_), S_IFIFO);
      break;
    case Hostile::kFolder:
      EXPECT_EQ(TypeOf(path_), S_IFDIR);
      EXPECT_TRUE(FolderEntries(path_).empty());
      break;
    case Hostile::kOtherOwner: {
      struct stat st {};
      ASSERT_EQ(lstat(path_.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kOtherUid);
      EXPECT_EQ(ReadFile(path_), kTheirBytes);
      break;
    }
    case Hostile::kHardLink:
      EXPECT_EQ(ReadFile(path_), kVictimBytes);
      break;
  }
}

// alarm(0) in the destructor cancels the alarm if the test finishes in time.
HangGuard::HangGuard(unsigned seconds) { (void)alarm(seconds); }
HangGuard::~HangGuard() { (void)alarm(0); }

}  // namespace orva::test
