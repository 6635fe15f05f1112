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
//
// A refusal stops whatever needs the name. Where another user must not be
// able to stop root that way (the lock folder "/tmp/lock" and its lock
// files), the caller gives an aside prefix ("<root>/tmp/lock.refused."): a
// refused entry is then renamed to a fresh name "<aside>XXXXXX" (made
// first, so no one else can take it), logged with its type and owner, and
// the name is made anew. Only the name moves: what was moved is never
// followed, opened, changed or deleted. Should the entry turn out not to be
// the one refused (another root process moved that one and made its own
// meanwhile), it is put back. Renaming another user's entry out of a
// sticky folder takes root's rights; without them the entry is refused.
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
// EMLINK (more than one link). `who` starts the refusal's log line. With an
// aside prefix and a createMode, a refused entry is moved aside and the file
// made anew.
[[nodiscard]] int OpenFixedFile(const char *who, const std::string &path, int flags, mode_t createMode,
                                const std::string &aside = {});

// True when path is, at this moment, a file that OpenFixedFile() would hand
// out: for checks that open nothing themselves (the open itself checks
// again). Logs nothing.
[[nodiscard]] bool IsFixedFile(const std::string &path);

// Makes path a folder (mkdir with createMode, then chmod to mode) when it is
// absent, and checks it: 0, or -1 with errno after a log line when it cannot
// be made or is refused (ELOOP, ENOTDIR, EPERM; EACCES when others may
// write to it without the sticky bit). With an aside prefix, a refused
// entry is moved aside and the folder made anew.
[[nodiscard]] int PrepareFixedFolder(const char *who, const std::string &path, mode_t createMode, mode_t mode,
                                     const std::string &aside = {});

// For a fixed name whose file can be made anew from what the system keeps
// elsewhere (a record store, rebuilt from its flat files): when the entry at
// path is not a regular file of root's (or the process's) own with one
// link, it is moved aside as OpenFixedFile() moves a refused entry. True
// when the name is free again (or changed meanwhile: worth one more try);
// false when there was nothing to move, or it could not be moved (logged).
[[nodiscard]] bool MoveAsideUnlessOwn(const char *who, const std::string &path, const std::string &aside);

}  // namespace orva::sys
