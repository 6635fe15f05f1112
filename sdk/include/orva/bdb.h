/*
 * Keyed record stores: B-tree files of Berkeley DB, opened through its 1.85
 * interface, that the user, group and share databases keep their records in.
 *
 * Conventions: see orva/err.h. In addition:
 *  - Keys and values are byte strings with explicit lengths; whether a key
 *    counts a terminating NUL is part of each store's format. Keys that begin
 *    with "#" are reserved for the marker and list records below.
 *  - Results are copied into caller-owned buffers given as a pointer and a
 *    size variable (NULL and 0 at first). The buffer is allocated or
 *    enlarged as needed (ORVACheckAndRealloc, orva/list.h); afterwards the
 *    size variable holds the length of the item copied. Free the buffer with
 *    ORVABDbFree(). A failed call leaves the buffer as it was, unless an
 *    enlargement failed (the buffer is then freed and set to NULL).
 *  - Stores hold password hashes. A store is created mode 0600; when the
 *    process runs as root an existing store is set to 0600 through its open
 *    descriptor. A path that is a symbolic link, names something other than
 *    a regular file, or (for root) a file owned by another user is refused
 *    with ERR_ACCESS_DENIED, so a planted link or file in a shared folder
 *    never redirects root's store.
 *  - Marker records hold their 4-byte integer big-endian, whatever the host.
 *  - Every failure is logged with the module name and line; no log line
 *    holds a key's or a value's bytes.
 *  - The store itself takes no lock: its owner serialises writers with the
 *    named locks (orva/lock.h). A handle belongs to one thread.
 */
#ifndef ORVA_BDB_H
#define ORVA_BDB_H

#include "orva/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the next ORVABDbCursorGet() steps; BDB_CURSOR_NEXT after open. The
 * type stays until changed, so a walk sets BDB_CURSOR_FIRST before its first
 * step and BDB_CURSOR_NEXT after it. */
#define BDB_CURSOR_AT_KEY 1 /* the first record whose key is >= the key given */
#define BDB_CURSOR_FIRST 2
#define BDB_CURSOR_LAST 3
#define BDB_CURSOR_NEXT 4
#define BDB_CURSOR_PREV 5

/* Marker record keys and their lengths in bytes. */
#define BDB_KEY_SYNC_TIME "#ORVA@SYNC@TIME"     /* 15, no NUL */
#define BDB_KEY_DEPRECATED "#ORVA@DEPRECATED"   /* 17, NUL included */
#define BDB_KEY_EXPIRE_TIME "#ORVA@EXPIRE@TIME" /* 17, no NUL */

/* A store's domain part counts as stale this many seconds after it was last
 * refreshed. */
#define BDB_DOMAIN_EXPIRE_SECONDS 300

typedef struct ORVABDb ORVABDb;

/* Opens the B-tree store at path with the open(2) flags (O_RDWR, with
 * O_CREAT to create it). duplicates 1 lets a key hold several records.
 * Callers open with O_RDWR and, when that fails, again with
 * O_RDWR | O_CREAT. Returns the handle, or NULL: ERR_NO_SUCH_FILE (missing
 * store or folder), ERR_ACCESS_DENIED (see above), ERR_DB_INVALID (not a
 * store), ERR_NO_SPACE, ERR_OPEN_FAILED. */
ORVABDb *ORVABDbOpen(const char *path, int flags, int duplicates);

/* Closes the store, writing what is still cached, and frees the handle in
 * every case. 0, or -1 when the write failed (ERR_IO, ERR_INTERRUPTED,
 * ERR_NO_SPACE, ERR_READ_ONLY_FS, else ERR_WRITE_FAILED: changes since the
 * open may be lost) or for a NULL handle (ERR_BAD_PARAMETERS). */
int ORVABDbClose(ORVABDb *db);

/* Copies the value of key (the first record of a key with duplicates) into
 * *buf. 0, or -1 (ERR_NOT_FOUND when absent, the buffer untouched). */
int ORVABDbGet(ORVABDb *db, const void *key, int keylen, void **buf, int *size);

/* Stores a record: replaces the key's value, or in a store with duplicates
 * adds one. A key beginning with "#" first loses every record it had, so
 * marker and list records stay single. 0, or -1. */
int ORVABDbSet(ORVABDb *db, const char *key, int keylen, const void *data, int datalen);

/* Removes every record of key. 0, or -1 (ERR_NOT_FOUND when absent). */
int ORVABDbDelete(ORVABDb *db, const char *key, int keylen);

/* Removes the records of key whose value is exactly data, leaving the
 * key's other records (in a store with duplicates) in place. Moves the
 * cursor: a walk sets its type afresh afterwards. 0, or -1 (ERR_NOT_FOUND
 * when key has no such record). */
int ORVABDbDeleteRecord(ORVABDb *db, const char *key, int keylen, const void *data, int datalen);

/* Sets how the next cursor step moves (BDB_CURSOR_*). 0, or -1. */
int ORVABDbCursorSetType(ORVABDb *db, int type);

/* Steps the cursor and copies the record's key and value out. With
 * BDB_CURSOR_AT_KEY the search key is read from *key and *keysize. With
 * skip 1, "#" records are stepped over: FIRST and AT_KEY continue as NEXT,
 * LAST as PREV (the type stays changed). 0, or -1 (ERR_DB_NO_MORE past the
 * last record). */
int ORVABDbCursorGet(ORVABDb *db, int skip, void **key, int *keysize, void **data, int *datasize);

/* Frees a result buffer; NULL is ignored. */
void ORVABDbFree(void *buf);

/* Marker records. The getters allocate *buf (when NULL; else it must hold
 * an int, e.g. from an earlier call) and store the int in host order. */
int ORVABDbConfSyncTimeSet(ORVABDb *db, int time);
int ORVABDbConfSyncTimeGet(ORVABDb *db, void **buf);
/* 1 when the stored sync time differs from time, 0 when equal, -1 when it
 * cannot be read (ERR_NOT_FOUND when there is none). */
int ORVABDbIsNeedToRebuild(ORVABDb *db, int time);
int ORVABDbDeprecatedSet(ORVABDb *db, int value);
/* The stored flag, or -1 when it cannot be read. */
int ORVABDbDeprecatedGet(ORVABDb *db);
/* Stores the current time as the domain part's refresh time. */
int ORVABDbDomainExpireTimeSet(ORVABDb *db);
int ORVABDbDomainExpireTimeGet(ORVABDb *db, void **buf);
/* 1 when the domain part is stale: no refresh time stored, or more than
 * BDB_DOMAIN_EXPIRE_SECONDS since it (a time in the future counts as
 * stale); 0 otherwise, also when the time cannot be read for another
 * reason. */
int ORVABDbDomainIsNeedToRebuild(ORVABDb *db);

/* Stores list in its packed form (ORVAListDBPack) under the key "#" + name
 * in ASCII upper case + NUL. Read it back with ORVABDbGet() and
 * ORVAListDBUnpack(). 0, or -1. */
int ORVAListDBSet(ORVABDb *db, const char *name, VRELSzList *list);

#ifdef __cplusplus
}
#endif

#endif
