/*
 * Named file locks: advisory locks on small empty files in "/tmp/lock/", one
 * file per family of configuration files.
 *
 * Conventions (see also orva/err.h):
 *  - A mask names families by their FILE_LOCK_* bits and carries the flock
 *    operation in its low four bits: LOCK_SH or LOCK_EX, with LOCK_NB for the
 *    retrying, non-blocking form every caller uses (0x5 shared, 0x6
 *    exclusive). Release with the family bits alone.
 *  - Locks exclude other processes (flock). Inside one process a take of a
 *    family already held only counts; each take needs its own release. A
 *    family held shared is never upgraded: asking for it exclusive fails.
 *  - Families are taken and released in one fixed order whatever the order
 *    of the bits, so two processes never take overlapping sets crosswise.
 *  - Lock files are opened close-on-exec, so programs started with exec
 *    never inherit them. A forked child that keeps running library code
 *    calls VRELFileUnlockAll() first, so that it never prolongs its
 *    parent's locks.
 *  - The table of held locks is process-wide and unguarded (single thread).
 *  - "/tmp/lock" is shared with every local user, so nothing found there is
 *    trusted: the folder must be a folder of root's (or the caller's) that
 *    others cannot write to unless it has the sticky bit, and each lock
 *    file a regular file of root's (or the caller's) with one link. A link,
 *    FIFO, folder or someone else's file in their place is never followed
 *    or waited on: it is renamed aside to a fresh name
 *    "/tmp/lock.refused.XXXXXX" (never opened or deleted) and made anew,
 *    with a system-log line that names its type and owner, so that no user
 *    can lock root out. A caller without the rights to rename it (only
 *    root may move another user's entry out of a sticky folder) has it
 *    refused with a system-log line.
 */
#ifndef ORVA_LOCK_H
#define ORVA_LOCK_H

#include <sys/file.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FILE_LOCK_PW       0x10
#define FILE_LOCK_GR       0x20
#define FILE_LOCK_SMB      0x40
#define FILE_LOCK_RC       0x80
#define FILE_LOCK_HOST     0x100
#define FILE_LOCK_EXPORTS  0x200
#define FILE_LOCK_NW       0x400
#define FILE_LOCK_ORVAINFO 0x800
#define FILE_LOCK_APPLE    0x1000
#define FILE_LOCK_SNMP     0x2000
#define FILE_LOCK_WIN      0x4000
#define FILE_LOCK_TAPEBKP  0x8000
#define FILE_LOCK_CONNECT  0x10000
#define FILE_LOCK_USBIDMAP 0x20000
#define FILE_LOCK_DUSERUID 0x40000
#define FILE_LOCK_DUSERGID 0x80000
#define FILE_LOCK_FSTAB    0x100000
#define FILE_LOCK_HOTSWAP  0x200000

/* Takes every family in mask, retrying every 50 ms for up to timeout
 * seconds (0: one attempt; negative: none). 0 when all are held; -1
 * (ERR_LOCK_FAILED, ERR_LOCK_DIR_FAILED, ERR_OPEN_FAILED or
 * ERR_BAD_PARAMETERS) with nothing of this call left held. */
int VRELFileLock(int mask, int timeout);

/* Releases one take of every family in mask that is held; families not
 * held are ignored. 0, or -1 (ERR_UNLOCK_FAILED) when unlocking or closing
 * some lock file failed: the handle is closed all the same. */
int VRELFileUnlock(int mask);

/* Forgets every take and closes every lock file without unlocking; for a
 * forked child, whose parent keeps its locks. 0, or -1 when a close failed. */
int VRELFileUnlockAll(void);

/* Creates "/tmp/lock/" (mode 0755) and any missing lock file (mode 0644),
 * and checks what it finds there, moving a refused entry aside. 0, or -1
 * (ERR_LOCK_DIR_FAILED for a folder that cannot be made or is refused,
 * ERR_OPEN_FAILED for a lock file; errno says why). */
int VRELFileLockCheckDir(void);

#ifdef __cplusplus
}
#endif

#endif
