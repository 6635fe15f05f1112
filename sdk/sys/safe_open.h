// Files at fixed names in folders that others may write to
// ("/tmp/update.progress", "/tmp/update.message", "/tmp/lock/lock_pw", the
// update log): whoever gets there first chooses what the name is, so a
// process running as root opens them only through here.
//
// OpenFixedFile() follows no symbolic link (O_NOFOLLOW), never waits for a
// FIFO's other end (O_NONBLOCK, cleared once the file is known to be a
// regular one), and hands out a descriptor only for a regular file with one
// link, owned by root or by the process itself. A missing file is created
// with O_EXCL and exactly the mode given, whatever the umask. Anything else
// is refused with one system-log line that names the file and says why.
//
// PrepareFixedFolder() does the same for the folder that holds such files:
// created with a fixed mode when absent, refused when it is a link, not a
// folder, not owned by root (or the process), or writable by others without
// the sticky bit.
#pragma once

#include <sys/types.h>

#include <string>

namespace orva::sys {

// flags: O_RDONLY, O_WRONLY or O_RDWR, optionally with O_APPEND (never
// O_CREAT or O_TRUNC: creation is asked with createMode, truncation is the
// caller's, after the checks). createMode 0: a missing file stays missing.
// Returns a close-on-exec descriptor, or -1 with errno: ENOENT and the
// like as open(2) gives them, or for a refused file ELOOP (a link), EISDIR
// (a folder), ENXIO (a FIFO, socket or device), EPERM (another owner),
// EMLINK (more than one link). `who` starts the refusal's log line.
[[nodiscard]] int OpenFixedFile(const char *who, const std::string &path, int flags, mode_t createMode);

// True when path is, at this moment, a file that OpenFixedFile() would hand
// out: for checks that open nothing themselves (the open itself checks
// again). Logs nothing.
[[nodiscard]] bool IsFixedFile(const std::string &path);

// Makes path a folder (mkdir with createMode, then chmod to mode) when it is
// absent, and checks it: 0, or -1 with errno after a log line when it cannot
// be made or is refused (ELOOP, ENOTDIR, EPERM; EACCES when others may
// write to it without the sticky bit).
[[nodiscard]] int PrepareFixedFolder(const char *who, const std::string &path, mode_t createMode, mode_t mode);

}  // namespace orva::sys
