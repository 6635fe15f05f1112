#include "sys/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sys/log.h"

namespace orva::sys {

namespace {

// Another process may create or remove the name between two of our steps;
// after this many turns the name is taken to be fought over and refused.
constexpr int kTurns = 3;

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

const char *TypeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a device";
}

int Refuse(const char *who, const std::string &path, const char *why, int error) {
  LogError("%s: refused [%s]: %s", who, path.c_str(), why);
  errno = error;
  return -1;
}

// What a name that open(2) would not take as a regular file is; 0 when it
// is none of the refused kinds (the open failed for another reason).
int RefusalOf(const std::string &path, mode_t *mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  *mode = st.st_mode;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ENXIO;
  return 0;
}

bool OpenToOthers(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0; }

// Why a file with status st is not one to hand out: 0, or its errno with
// why filled in.
int Unfit(const struct stat &st, char (&why)[96]) {
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(why, sizeof why, "%s, not a regular file", TypeName(st.st_mode));
    return S_ISDIR(st.st_mode) ? EISDIR : (S_ISLNK(st.st_mode) ? ELOOP : ENXIO);
  }
  if (!TrustedOwner(st.st_uid)) {
    std::snprintf(why, sizeof why, "owned by uid %u", static_cast<unsigned>(st.st_uid));
    return EPERM;
  }
  if (st.st_nlink != 1) {
    // A second name may be a link to a file of the system's own.
    std::snprintf(why, sizeof why, "it has %lu links", static_cast<unsigned long>(st.st_nlink));
    return EMLINK;
  }
  return 0;
}

// The checks on what was opened; the descriptor is closed when refused.
int CheckOpened(const char *who, const std::string &path, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int error = errno;
    (void)close(fd);
    errno = error;
    return -1;
  }
  char why[96];
  int error = Unfit(st, why);
  if (error != 0) {
    (void)close(fd);
    return Refuse(who, path, why, error);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    (void)close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenFixedFile(const char *who, const std::string &path, int flags, mode_t createMode) {
  flags &= O_ACCMODE | O_APPEND;
  for (int turn = 0; turn < kTurns; ++turn) {
    int fd = open(path.c_str(), flags | kOpenFlags);
    if (fd >= 0) return CheckOpened(who, path, fd);
    int error = errno;
    if (error == ENOENT && createMode != 0) {
      // O_EXCL: a name that appeared meanwhile (a dangling link included)
      // is looked at again, never written through.
      fd = open(path.c_str(), flags | kOpenFlags | O_CREAT | O_EXCL, createMode);
      if (fd >= 0) {
        if (fchmod(fd, createMode) != 0) {
          error = errno;
          (void)close(fd);
          (void)unlink(path.c_str());
          errno = error;
          return -1;
        }
        return CheckOpened(who, path, fd);
      }
      if (errno == EEXIST) continue;
      return -1;
    }
    // A FIFO without a reader (ENXIO), a folder (EISDIR) or a link (ELOOP)
    // gets its own line; other failures are the caller's to report.
    mode_t mode = 0;
    int refusal = RefusalOf(path, &mode);
    if (refusal == 0) {
      errno = error;
      return -1;
    }
    char why[64];
    std::snprintf(why, sizeof why, "%s, not a regular file", TypeName(mode));
    return Refuse(who, path, why, refusal);
  }
  return Refuse(who, path, "it keeps changing while it is opened", EBUSY);
}

bool IsFixedFile(const std::string &path) {
  struct stat st {};
  char why[96];
  return lstat(path.c_str(), &st) == 0 && Unfit(st, why) == 0;
}

int PrepareFixedFolder(const char *who, const std::string &path, mode_t createMode, mode_t mode) {
  // The usual case, looked at without a change: the folder is there and sound.
  struct stat now {};
  if (lstat(path.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && TrustedOwner(now.st_uid) &&
      !OpenToOthers(now.st_mode)) {
    return 0;
  }
  bool made = mkdir(path.c_str(), createMode) == 0;
  if (!made && errno != EEXIST) {
    LogError("%s: fail to make [%s], errno = %d", who, path.c_str(), errno);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
  if (fd < 0) {
    int error = errno;
    mode_t found = 0;
    if ((error == ELOOP || error == ENOTDIR) && RefusalOf(path, &found) != 0) {
      char why[64];
      std::snprintf(why, sizeof why, "%s, not a folder", TypeName(found));
      return Refuse(who, path, why, error);
    }
    if (error == ENOTDIR) return Refuse(who, path, "a file, not a folder", error);
    LogError("%s: fail to open [%s], errno = %d", who, path.c_str(), error);
    errno = error;
    return -1;
  }
  struct stat st {};
  int result = 0;
  if (fstat(fd, &st) != 0) {
    LogError("%s: fail to check [%s], errno = %d", who, path.c_str(), errno);
    result = -1;
  } else if (!TrustedOwner(st.st_uid)) {
    char why[64];
    std::snprintf(why, sizeof why, "a folder owned by uid %u", static_cast<unsigned>(st.st_uid));
    result = Refuse(who, path, why, EPERM);
  } else if (made) {
    if (fchmod(fd, mode) != 0) {
      LogError("%s: fail to set the mode of [%s], errno = %d", who, path.c_str(), errno);
      result = -1;
    }
  } else if (OpenToOthers(st.st_mode)) {
    result = Refuse(who, path, "others may write to it and it has no sticky bit", EACCES);
  }
  int error = errno;
  (void)close(fd);
  errno = error;
  return result;
}

}  // namespace orva::sys
