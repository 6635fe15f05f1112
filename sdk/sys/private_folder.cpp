#include "sys/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sys/log.h"

namespace orva::sys {

namespace {

constexpr int kAttempts = 8;
constexpr size_t kUniqueChars = 6;  // mkdtemp's XXXXXX
constexpr int kNesting = 4;

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the open folder fd but "." and "..": 0, or errno.
int Entries(int fd, std::vector<std::string> *names) {
  int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR *dir = dup >= 0 ? fdopendir(dup) : nullptr;
  if (dir == nullptr) {
    int error = errno;
    if (dup >= 0) (void)close(dup);
    return error;
  }
  while (const struct dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names->emplace_back(entry->d_name);
  }
  (void)closedir(dir);
  return 0;
}

// Empties the open folder fd: its files, and the folders in it with what
// they hold (a build nests the private folder of each store it creates);
// links are removed, never followed. The first errno that stopped a
// removal, or 0.
int EmptyFolder(int fd, int depth = 0) {
  std::vector<std::string> names;
  if (int error = Entries(fd, &names); error != 0) return error;
  int failed = 0;
  for (const std::string &name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    int error = errno;
    if (error == EISDIR && depth < kNesting) {
      UniqueFd inner(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      error = inner.get() < 0 ? errno : EmptyFolder(inner.get(), depth + 1);
      if (error == 0 && unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
      if (error == 0) error = errno;
    }
    if (failed == 0) failed = error;
  }
  return failed;
}

// Whether name in the folder fd is a folder of a killed process: this
// user's, 0700, and nobody holds its lock (now held through *held).
bool IsLeftover(int folderFd, const char *name, UniqueFd *held) {
  held->Reset(openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  return held->get() >= 0 && fstat(held->get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700 && flock(held->get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string &folder, const std::string &prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = folder + "/" + prefix + std::string(kUniqueChars, 'X');
    if (mkdtemp(pattern.data()) == nullptr) return;
    UniqueFd fd(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {}, named {};
    // Another process's clean-up may have taken it before the lock did.
    if (fd.get() >= 0 && flock(fd.get(), LOCK_EX) == 0 && fstat(fd.get(), &held) == 0 &&
        lstat(pattern.c_str(), &named) == 0 && SameFile(held, named)) {
      path_ = pattern;
      fd_.Reset(fd.Release());
      return;
    }
  }
  errno = EAGAIN;
}

PrivateFolder::~PrivateFolder() {
  if (!ok()) return;
  int saved = errno;
  int failed = EmptyFolder(fd_.get());
  if (failed != 0 || rmdir(path_.c_str()) != 0) {
    LogError("private_folder:%d cannot remove %s, errno=%d", __LINE__, path_.c_str(), failed != 0 ? failed : errno);
  }
  errno = saved;
}

void RemoveLeftovers(const std::string &folder, const std::string &prefix, const char *who) {
  UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return;
  std::vector<std::string> names;
  if (Entries(folderFd.get(), &names) != 0) return;
  for (const std::string &name : names) {
    if (name.size() != prefix.size() + kUniqueChars || !name.starts_with(prefix)) continue;
    UniqueFd held;
    if (!IsLeftover(folderFd.get(), name.c_str(), &held)) continue;
    std::string path = folder + "/" + name;
    int failed = EmptyFolder(held.get());
    if (failed == 0 && unlinkat(folderFd.get(), name.c_str(), AT_REMOVEDIR) == 0) {
      LogError("%s:%d removed %s, left by a build that did not finish", who, __LINE__, path.c_str());
    } else {
      LogError("%s:%d cannot remove %s, left by a build that did not finish, errno=%d", who, __LINE__, path.c_str(),
               failed != 0 ? failed : errno);
    }
  }
}

}  // namespace orva::sys
