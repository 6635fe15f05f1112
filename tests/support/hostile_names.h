// What another local user (or a careless one) may leave at a fixed name in
// a shared folder before a root process gets there, and the check that
// nothing was written through it.
// Header only: test binaries include it; the benchmarks, which share the
// other support files, have no GoogleTest.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/test_root.h"

namespace orva::test {

enum class Hostile {
  kLink,          // a symbolic link to a file of the system's
  kDanglingLink,  // a symbolic link to a name that does not exist yet
  kFifo,          // a FIFO, which blocks a plain open
  kFolder,        // a folder
  kOtherOwner,    // a regular file made by another user (a real uid switch)
  kHardLink,      // a second name of a file of the system's
};
constexpr Hostile kHostileStates[] = {Hostile::kLink,       Hostile::kDanglingLink, Hostile::kFifo,
                                      Hostile::kFolder,     Hostile::kOtherOwner,   Hostile::kHardLink};
const char *HostileName(Hostile state);

// The unprivileged user of the tests that need another owner.
constexpr uid_t kOtherUid = 65534;

// Runs body in a forked child as kOtherUid (group too, no supplementary
// groups); true when it returned true. The folders on the way must let
// that user through.
bool AsOtherUser(const std::function<bool()> &body);

// Opens path's folder and its parents to everyone's search, and the folder
// itself to everyone's writing with the sticky bit, as "/tmp" is.
void ShareFolderOf(const std::string &path);

// Plants state at path. The files it points at live in victimDir.
class PlantedName {
 public:
  PlantedName(Hostile state, const std::string &path, const std::string &victimDir);
  // The name is still what was planted and no file behind it changed: a
  // link still points where it did and its target kept its bytes, a
  // dangling link's target was not made, a FIFO or folder is still one
  // (the folder empty), the other user's file kept its bytes and owner.
  void ExpectUntouched() const { ExpectUntouchedAt(path_); }
  // The same for what was planted, found at another name (moved aside).
  void ExpectUntouchedAt(const std::string &name) const;

 private:
  Hostile state_;
  std::string path_;
  std::string victim_;
};

// The entries of a system root's /tmp that a refused lock folder or lock
// file was moved aside to ("lock.refused.XXXXXX"), as full paths.
std::vector<std::string> MovedAside(const std::string &root);

// Kills the test (SIGALRM) if the scope lasts longer than seconds: a test
// that would hang on a FIFO fails instead.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds);
  ~HangGuard();
};

// Implementation.

namespace hostile_detail {

inline constexpr const char *kVictimBytes = "the system's own file\n";
inline constexpr const char *kTheirBytes = "another user's file\n";

inline mode_t TypeOf(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

inline std::string LinkTarget(const std::string &path) {
  char buffer[4096];
  ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace hostile_detail

inline const char *HostileName(Hostile state) {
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

inline bool AsOtherUser(const std::function<bool()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = setgroups(0, nullptr) == 0 && setgid(kOtherUid) == 0 && setuid(kOtherUid) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void ShareFolderOf(const std::string &path) {
  std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0) << folder;
  for (std::string up = folder; (up = up.substr(0, up.rfind('/'))).size() > 1;) {
    struct stat st {};
    if (stat(up.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      ASSERT_EQ(chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH), 0) << up;
    }
  }
}

inline PlantedName::PlantedName(Hostile state, const std::string &path, const std::string &victimDir)
    : state_(state), path_(path), victim_(victimDir + "/victim") {
  WriteFile(victim_, hostile_detail::kVictimBytes);
  switch (state) {
    case Hostile::kLink:
      EXPECT_EQ(symlink(victim_.c_str(), path.c_str()), 0) << path;
      break;
    case Hostile::kDanglingLink:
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
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        bool ok = fd >= 0 && write(fd, hostile_detail::kTheirBytes, std::strlen(hostile_detail::kTheirBytes)) > 0;
        if (fd >= 0) close(fd);
        return ok;
      })) << path;
      break;
    case Hostile::kHardLink:
      EXPECT_EQ(link(victim_.c_str(), path.c_str()), 0) << path;
      break;
  }
}

inline void PlantedName::ExpectUntouchedAt(const std::string &at) const {
  SCOPED_TRACE(std::string(HostileName(state_)) + " at " + at);
  EXPECT_EQ(ReadFile(victim_), hostile_detail::kVictimBytes);
  EXPECT_FALSE(FileExists(victim_ + ".new"));
  switch (state_) {
    case Hostile::kLink:
      EXPECT_EQ(hostile_detail::LinkTarget(at), victim_);
      break;
    case Hostile::kDanglingLink:
      EXPECT_EQ(hostile_detail::LinkTarget(at), victim_ + ".new");
      break;
    case Hostile::kFifo:
      EXPECT_EQ(hostile_detail::TypeOf(at), S_IFIFO);
      break;
    case Hostile::kFolder:
      EXPECT_EQ(hostile_detail::TypeOf(at), S_IFDIR);
      EXPECT_TRUE(FolderEntries(at).empty());
      break;
    case Hostile::kOtherOwner: {
      struct stat st {};
      ASSERT_EQ(lstat(at.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kOtherUid);
      EXPECT_EQ(ReadFile(at), hostile_detail::kTheirBytes);
      break;
    }
    case Hostile::kHardLink:
      EXPECT_EQ(ReadFile(at), hostile_detail::kVictimBytes);
      break;
  }
}

inline std::vector<std::string> MovedAside(const std::string &root) {
  std::vector<std::string> moved;
  for (const std::string &name : FolderEntries(root + "/tmp")) {
    if (name.starts_with("lock.refused.")) moved.push_back(root + "/tmp/" + name);
  }
  return moved;
}

inline HangGuard::HangGuard(unsigned seconds) { (void)alarm(seconds); }
inline HangGuard::~HangGuard() { (void)alarm(0); }

}  // namespace orva::test
