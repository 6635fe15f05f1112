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
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a device";
}

// Why a name is refused: the errno the caller gets, the words of the log
// line, and the status of what was found there (to move it aside).
struct Refusal {
  int error = 0;
  char why[96] = {};
  struct stat found {};
};

int Refuse(const char *who, const std::string &path, const char *why, int error) {
  LogError("%s: refused [%s]: %s", who, path.c_str(), why);
  errno = error;
  return -1;
}

// What a name that open(2) would not take as a regular file is; false when
// it is none of the refused kinds (the open failed for another reason).
bool RefusalOf(const std::string &path, const char *expected, Refusal *refusal) {
  if (lstat(path.c_str(), &refusal->found) != 0) return false;
  mode_t mode = refusal->found.st_mode;
  if (S_ISLNK(mode)) {
    refusal->error = ELOOP;
  } else if (S_ISDIR(mode)) {
    refusal->error = EISDIR;
  } else if (!S_ISREG(mode)) {
    refusal->error = ENXIO;
  } else {
    return false;
  }
  std::snprintf(refusal->why, sizeof refusal->why, "%s, not %s", TypeName(mode), expected);
  return true;
}

bool OpenToOthers(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0; }

// Whether a file with status st is one to hand out: 0, or its errno with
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

void CloseKeepingErrno(int fd) {
  int error = errno;
  (void)close(fd);
  errno = error;
}

bool SameEntry(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Gives moved back the name path, unless something has taken the name again.
bool PutBack(const std::string &moved, const std::string &path, bool folder) {
  if (renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A kernel or file system without RENAME_NOREPLACE: link() never replaces;
  // a folder only ever replaces an empty folder.
  if (folder) return rename(moved.c_str(), path.c_str()) == 0;
  return link(moved.c_str(), path.c_str()) == 0 && unlink(moved.c_str()) == 0;
}

enum class Moved { kAside, kChanged, kFailed };

// Renames the refused entry at path to a fresh name "<aside>XXXXXX" (kAside,
// after a log line). The fresh name is made first (a file, or a folder for a
// folder) and the entry renamed over it, so no one else can take that name
// meanwhile. Only names change: what was moved is never followed, opened,
// changed or deleted. kChanged when the entry is gone or turns out not to be
// the one refused (another root process moved that one and made its own in
// the meantime, and may hold it: it is put back); kFailed with errno.
Moved MoveAside(const char *who, const std::string &path, const std::string &aside, const Refusal &refusal) {
  bool folder = S_ISDIR(refusal.found.st_mode);
  std::string name = aside + "XXXXXX";
  if (folder) {
    if (mkdtemp(name.data()) == nullptr) return Moved::kFailed;
  } else {
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Moved::kFailed;
    (void)close(fd);
  }
  if (rename(path.c_str(), name.c_str()) != 0) {
    int error = errno;
    (void)(folder ? rmdir(name.c_str()) : unlink(name.c_str()));
    errno = error;
    // Gone, or swapped for another kind (a folder for a file).
    return error == ENOENT || error == EISDIR || error == ENOTDIR || error == ENOTEMPTY ? Moved::kChanged
                                                                                         : Moved::kFailed;
  }
  struct stat moved {};
  if (lstat(name.c_str(), &moved) != 0 || !SameEntry(moved, refusal.found)) {
    if (!PutBack(name, path, S_ISDIR(moved.st_mode))) {
      LogError("%s: [%s] changed while it was moved aside; what was moved stays in [%s]", who, path.c_str(),
               name.c_str());
    }
    return Moved::kChanged;
  }
  LogError("%s: moved [%s] aside to [%s]: %s owned by uid %u, refused (%s)", who, path.c_str(), name.c_str(),
           TypeName(moved.st_mode), static_cast<unsigned>(moved.st_uid), refusal.why);
  return Moved::kAside;
}

enum class Next { kAgain, kRefused };

// A refused name: moved aside when there is an aside to move it to (take
// another turn: the name is free again, or changed meanwhile), else refused
// with its log line.
Next Clear(const char *who, const std::string &path, const std::string &aside, const Refusal &refusal) {
  if (!aside.empty()) {
    if (MoveAside(who, path, aside, refusal) != Moved::kFailed) return Next::kAgain;
    LogError("%s: cannot move [%s] aside, errno = %d", who, path.c_str(), errno);
  }
  (void)Refuse(who, path, refusal.why, refusal.error);
  return Next::kRefused;
}

// The checks on what was opened: the descriptor, or -1 with the descriptor
// closed (refusal->error set when it was refused, else errno).
int CheckOpened(int fd, Refusal *refusal) {
  if (fstat(fd, &refusal->found) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  refusal->error = Unfit(refusal->found, refusal->why);
  if (refusal->error != 0) {
    (void)close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// One turn of OpenFixedFile: the descriptor; or -1 with refusal->error set
// when the name is refused, else with errno (EEXIST: take another turn).
int OpenOnce(const std::string &path, int flags, mode_t createMode, Refusal *refusal) {
  int fd = open(path.c_str(), flags | kOpenFlags);
  if (fd >= 0) return CheckOpened(fd, refusal);
  int error = errno;
  if (error == ENOENT && createMode != 0) {
    // O_EXCL: a name that appeared meanwhile (a dangling link included)
    // is looked at again, never written through.
    fd = open(path.c_str(), flags | kOpenFlags | O_CREAT | O_EXCL, createMode);
    if (fd < 0) return -1;
    if (fchmod(fd, createMode) != 0) {
      CloseKeepingErrno(fd);
      int kept = errno;
      (void)unlink(path.c_str());
      errno = kept;
      return -1;
    }
    return CheckOpened(fd, refusal);
  }
  // A FIFO without a reader (ENXIO), a folder (EISDIR) or a link (ELOOP)
  // is refused; other failures are the caller's to report.
  if (!RefusalOf(path, "a regular file", refusal)) errno = error;
  return -1;
}

// One turn of PrepareFixedFolder: 0; or -1 with refusal->error set when the
// name is refused, else with errno after a log line.
int PrepareOnce(const char *who, const std::string &path, mode_t createMode, mode_t mode, Refusal *refusal) {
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
    if ((error == ELOOP || error == ENOTDIR) && RefusalOf(path, "a folder", refusal)) {
      refusal->error = error;
      return -1;
    }
    if (error == ENOTDIR && lstat(path.c_str(), &refusal->found) == 0) {
      refusal->error = error;
      std::snprintf(refusal->why, sizeof refusal->why, "a file, not a folder");
      return -1;
    }
    LogError("%s: fail to open [%s], errno = %d", who, path.c_str(), error);
    errno = error;
    return -1;
  }
  int result = 0;
  if (fstat(fd, &refusal->found) != 0) {
    LogError("%s: fail to check [%s], errno = %d", who, path.c_str(), errno);
    result = -1;
  } else if (!TrustedOwner(refusal->found.st_uid)) {
    std::snprintf(refusal->why, sizeof refusal->why, "a folder owned by uid %u",
                  static_cast<unsigned>(refusal->found.st_uid));
    refusal->error = EPERM;
    result = -1;
  } else if (made) {
    if (fchmod(fd, mode) != 0) {
      LogError("%s: fail to set the mode of [%s], errno = %d", who, path.c_str(), errno);
      result = -1;
    }
  } else if (OpenToOthers(refusal->found.st_mode)) {
    std::snprintf(refusal->why, sizeof refusal->why, "others may write to it and it has no sticky bit");
    refusal->error = EACCES;
    result = -1;
  }
  CloseKeepingErrno(fd);
  return result;
}

}  // namespace

int OpenFixedFile(const char *who, const std::string &path, int flags, mode_t createMode, const std::string &aside) {
  flags &= O_ACCMODE | O_APPEND;
  for (int turn = 0; turn < kTurns; ++turn) {
    Refusal refusal;
    int fd = OpenOnce(path, flags, createMode, &refusal);
    if (fd >= 0) return fd;
    if (refusal.error == 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Moved aside only to be made anew.
    if (Clear(who, path, createMode != 0 ? aside : std::string(), refusal) == Next::kRefused) return -1;
  }
  return Refuse(who, path, "it keeps changing while it is opened", EBUSY);
}

bool IsFixedFile(const std::string &path) {
  struct stat st {};
  char why[96];
  return lstat(path.c_str(), &st) == 0 && Unfit(st, why) == 0;
}

int PrepareFixedFolder(const char *who, const std::string &path, mode_t createMode, mode_t mode,
                       const std::string &aside) {
  for (int turn = 0; turn < kTurns; ++turn) {
    Refusal refusal;
    if (PrepareOnce(who, path, createMode, mode, &refusal) == 0) return 0;
    if (refusal.error == 0) return -1;
    if (Clear(who, path, aside, refusal) == Next::kRefused) return -1;
  }
  return Refuse(who, path, "it keeps changing while it is made", EBUSY);
}

bool MoveAsideUnlessOwn(const char *who, const std::string &path, const std::string &aside) {
  Refusal refusal;
  if (lstat(path.c_str(), &refusal.found) != 0) return false;
  refusal.error = Unfit(refusal.found, refusal.why);
  if (refusal.error == 0) return false;
  if (MoveAside(who, path, aside, refusal) != Moved::kFailed) return true;
  LogError("%s: cannot move [%s] aside, errno = %d", who, path.c_str(), errno);
  return false;
}

}  // namespace orva::sys
