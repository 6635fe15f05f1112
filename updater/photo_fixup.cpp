#include "photo_fixup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/log.h"

namespace updt {

namespace {

constexpr const char *kEaDir = "@eaDir";
constexpr mode_t kEaDirMode = 0777;
constexpr int kNoFollow = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A failure other than "not a folder" or "a link" is worth a line.
void LogOpenFailure(const char *name, int error) {
  if (error == ENOTDIR || error == ELOOP || error == ENOENT) return;
  orva::sys::LogError("%s(%d): cannot open [%s] in the photo folders, errno = %d", "FixPhotoEaDirMode", __LINE__,
                      name, error);
}

// The sub-folder name of the folder open as parent; -1 for anything else
// (a link included).
int OpenFolderAt(int parent, const char *name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | kNoFollow);
  if (fd < 0) LogOpenFailure(name, errno);
  return fd;
}

// Calls each(name, type) for every entry of the folder open as fd but "."
// and ".."; fd stays open.
template <class Each>
void ForEachEntry(int fd, Each each) {
  int copy = dup(fd);
  DIR *dir = copy < 0 ? nullptr : fdopendir(copy);
  if (dir == nullptr) {
    if (copy >= 0) (void)close(copy);
    return;
  }
  while (struct dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    each(entry->d_name, entry->d_type);
  }
  (void)closedir(dir);
}

// A second name may be a hard link that a user made to a file that is not
// theirs (another user's private photo, a backup image): its mode is the
// mode of every one of its names, so it stays as it is.
bool IsSingleFile(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

void SetFileMode(int parent, const char *name) {
  struct stat st {};
  // Opened only once known to be a regular file, and checked again on the
  // descriptor: a file swapped for something else in between is left alone.
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !IsSingleFile(st)) return;
  int fd = openat(parent, name, O_RDONLY | kNoFollow);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && IsSingleFile(st)) (void)fchmod(fd, kEaDirMode);
  (void)close(fd);
}

// The folder open as fd and everything under it.
void SetTreeMode(int fd) {
  (void)fchmod(fd, kEaDirMode);
  ForEachEntry(fd, [fd](const char *name, unsigned char type) {
    if (type != DT_DIR && type != DT_UNKNOWN) {
      if (type == DT_REG) SetFileMode(fd, name);
      return;
    }
    int child = OpenFolderAt(fd, name);
    if (child < 0) {
      SetFileMode(fd, name);
      return;
    }
    SetTreeMode(child);
    (void)close(child);
  });
}

void Walk(int fd) {
  ForEachEntry(fd, [fd](const char *name, unsigned char type) {
    if (type != DT_DIR && type != DT_UNKNOWN) return;
    int child = OpenFolderAt(fd, name);
    if (child < 0) return;
    if (std::strcmp(name, kEaDir) == 0) {
      SetTreeMode(child);
    } else {
      Walk(child);
    }
    (void)close(child);
  });
}

}  // namespace

void FixPhotoEaDirMode(const std::string &top) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LogOpenFailure(top.c_str(), errno);
    return;
  }
  Walk(fd);
  (void)close(fd);
}

}  // namespace updt
