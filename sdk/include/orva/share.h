/*
 * Share database: the share sections of the SMB configuration mirrored into
 * a keyed record store (orva/bdb.h), one record per share and one per
 * reserved section ("global", "homes", "home", "printers"); the build of the
 * store from SZF_SMB_CONF and the dump of the store back to it.
 *
 * Conventions: see orva/err.h. In addition:
 *  - The store is a cache. ORVAShareDBOpenDefault() rebuilds it from
 *    SZF_SMB_CONF when it is missing, shorter than 8192 bytes, older than
 *    the file, or was never completely built; a rebuild makes a new store
 *    beside it (leftovers of an interrupted one removed first) and renames
 *    it into place, marking the replaced one deprecated so that other
 *    processes reopen.
 *  - A share's key is its name upper-cased by VRELUnicodeUTF8StrUpper with
 *    its NUL: "Public" and "PUBLIC" are one share. Reserved sections are
 *    string lists (their name, then their lines) under "#" + the name in
 *    ASCII upper case; walks of shares skip every "#" key.
 *  - Records (ORVASHARE) are one heap block, its strings inside; release one
 *    with ORVAShareFree(). Absent strings read as "". Functions that fill a
 *    record reuse the block the caller's pointer holds (growing it).
 *  - The stored value is the 32-bit big-endian layout of ShareDBPack(),
 *    whatever the host; the lines of a share section that the mirror does
 *    not model (other keys, comments, lines without "=") follow it when
 *    there are any, so they come back at the next dump. Readers of the bare
 *    layout read such a value as before.
 *  - The SMB configuration is read as the SMB server reads it: names of
 *    keys without regard to case and blanks ("Guest OK" is "guest ok"),
 *    with their synonyms ("public", "writable", "write ok", "read only",
 *    "browsable"); booleans as yes/no, true/false, on/off, 1/0 in any case
 *    (an absent "guest ok" or "writeable" is "no"); a header is a line whose
 *    first character that is not blank is "[" and that holds a "]", naming
 *    the text up to that "]"; a line ending in "\" goes on on the next one;
 *    a section that comes again continues the first one.
 *  - Nothing that would put a line of its own into the configuration is
 *    stored: names, comments, paths and lists holding "\n" or "\r", and the
 *    reserved section names, are refused.
 *  - Writers hold FILE_LOCK_SMB (orva/lock.h) exclusively, readers shared.
 *    ORVAShareDBSet(), ShareDBDelete() and ORVAShareDBDump() take it
 *    exclusively themselves, nested in the caller's hold (a caller holding
 *    it shared cannot write). ORVAShareEnum() takes it shared.
 *  - SZF_SMB_CONF is never changed in place: the dump writes a complete
 *    copy beside it, syncs it, gives it the old file's owner, group and mode
 *    and renames it over the file. A reader sees the old or the new file.
 *  - Paths are appliance paths, resolved against the system root.
 */
#ifndef ORVA_SHARE_H
#define ORVA_SHARE_H

#include <stdio.h>

#include "orva/bdb.h"
#include "orva/domain.h"
#include "orva/hash.h"
#include "orva/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_SHARE_DB "/tmp/.db.orvashare"
#define SZF_SHARE_DB_TMP "/tmp/.db.orvashare.tmp"

/* fType: the default access of a share. */
#define SHARE_GUEST_READ 1  /* guests may read */
#define SHARE_GUEST_WRITE 2 /* guests may read and write */
#define SHARE_NO_GUEST 4    /* no guest access */

/* Share kinds of a mask (valid masks are 1 to 7). */
#define SHARE_KIND_ORDINARY 1
#define SHARE_KIND_USB 2
#define SHARE_KIND_SATA 4

/* Section types of the SMB configuration. */
#define SHARE_SECTION_NONE (-1)
#define SHARE_SECTION_SHARE 0
#define SHARE_SECTION_RESERVED 1

#define SHARE_NAME_MAX_CHARS 32

typedef struct ORVASHARE {
  char *szName;         /* the section name; required */
  char *szComment;
  char *szPath;         /* absolute; required */
  char *szInvalidUsers; /* comma-separated; "@name" is a group */
  char *szWriteList;
  char *szReadList;
  int fType;            /* SHARE_GUEST_READ, SHARE_GUEST_WRITE or SHARE_NO_GUEST */
  int fBrowseable;      /* 1 listed to clients, else 0 */
  int fFtpWriteOnly;    /* 1 FTP clients may only write, else 0 */
  int cbBuffer;         /* bytes of the block (capacity) */
  int cbRecord;         /* bytes of the block in use */
  char *szKeptLines;    /* lines of the section the mirror does not model,
                           separated by "\n"; may be NULL or empty. A set
                           that replaces a share without giving any keeps
                           the old share's. */
} ORVASHARE;

typedef struct ORVASHAREDB {
  ORVABDb *pShareDb;
} ORVASHAREDB;

/* The filter of ShareDBEnumInternal(): a share is listed when test gives 0.
 * start (run first; non-zero ends the walk with -1) and end (run last in
 * every case) are both given or both NULL. */
typedef struct ORVASHAREFILTER {
  int (*start)(void *arg, int mask);
  int (*test)(const ORVASHARE *share, int mask);
  int (*end)(void *arg, int mask);
} ORVASHAREFILTER;

/* Names and kinds. */

/* 1 when name is a valid share name: 1 to 32 UTF-8 characters of ASCII
 * letters, digits, blanks, "-", ".", "_" and bytes from 0x80 on, not
 * beginning with a blank or "-", not ending with a blank, and not a
 * reserved section name in any case. Else 0. */
int IsValidShareName(const char *name);
/* 1 for "usbshare" (any case) followed only by digits, and "usbbackup". */
int IsUsbShare(const char *name);
/* 1 for exactly "satashare" or "satabackup". */
int IsSataShare(const char *name);

/* Records. */

/* A new validated copy of share as one block, or NULL: ERR_BAD_PARAMETERS
 * (NULL record, name or path, negative flags, a comment, list or kept line
 * holding "\n"/"\r", a kept line that would read as a header or go on on
 * the next line), ERR_SHARE_NAME_INVALID, ERR_SHARE_PATH_INVALID (not
 * beginning with "/", holding "\n"/"\r", or ending in "\"), ERR_NO_MEMORY. */
ORVASHARE *ORVAShareAlloc(const ORVASHARE *share);
/* Releases a record; NULL is ignored. */
void ORVAShareFree(ORVASHARE *share);
/* The stored value of share (malloc()ed; *length bytes), or NULL. */
void *ShareDBPack(const ORVASHARE *share, int *length);
/* Turns a stored value into a record in *share. A bare value carries its
 * own length (the words at offsets 40 and 44): offsets, lengths and string
 * ends are checked against it, ERR_BAD_DATA for a value that disagrees with
 * itself. Kept lines that follow that length are not read. A value from
 * outside the store must be at least 48 bytes and whole: only
 * ORVAShareDBUnPackSized() can check it against its real size. 0, or -1. */
int ORVAShareDBUnPack(const void *value, ORVASHARE **share);
/* The same for a value of length bytes (as the store returns it), checked
 * against that length too, its kept lines included: ERR_BAD_DATA for one
 * that is not a consistent share record. 0, or -1. */
int ORVAShareDBUnPackSized(const void *value, int length, ORVASHARE **share);

/* Stores. */

/* Opens the store at path into *db (the handle *db held is closed), creating
 * and building it from SZF_SMB_CONF when it does not exist. 1 created and
 * built, 0 opened, -1. */
int ORVAShareDBOpen(ORVASHAREDB **db, const char *path);
/* Opens SZF_SHARE_DB and makes it current; NULL when it cannot be opened,
 * built or shown current. */
ORVASHAREDB *ORVAShareDBOpenDefault(void);
/* 1 rebuilt or reopened (*db replaced), 0 current, -1. */
int ShareDBCheckAndRebuild(ORVASHAREDB **db);
/* Closes the store and frees the handle. 0, or -1 (ERR_BAD_PARAMETERS for
 * NULL, or the store's code when writing it out failed). */
int ORVAShareDBClose(ORVASHAREDB *db);

/* Reads the share called name into *share. 0, or -1 (ERR_SHARE_NOT_FOUND). */
int ORVAShareDBGet(ORVASHAREDB *db, const char *name, ORVASHARE **share);
/* Stores share. Without oldName the name must be new (ERR_SHARE_EXISTS).
 * With oldName the share of that name is replaced: a new name must be free
 * (ERR_SHARE_EXISTS), and the new record is validated and stored before the
 * old one goes, so a failure loses and overwrites nothing. 0, or -1. */
int ORVAShareDBSet(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share);
/* 1 when a share has key (keylen bytes without its NUL), else 0
 * (ERR_SHARE_NOT_FOUND). */
int ShareDBCheckExists(ORVASHAREDB *db, const char *key, int keylen);
/* Removes the share called name. 0, or -1 (ERR_NOT_FOUND when absent). */
int ShareDBDelete(ORVASHAREDB *db, const char *name);
/* Reads the next share of the store's walk into *share (reserved sections
 * skipped); the walk starts at the first share after open or after
 * ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST). 0, or -1
 * (ERR_DB_NO_MORE at the end, ERR_BAD_DATA for a damaged record). */
int ORVAShareDBCursorGet(ORVASHAREDB *db, ORVASHARE **share);

/* Pushes the name of every share whose kinds are in mask (SHARE_KIND_*)
 * onto *list, under FILE_LOCK_SMB shared. The number pushed, or -1. */
int ORVAShareEnum(VRELSzList **list, int mask);
/* The walk behind ORVAShareEnum(): the number of names pushed, or -1 (also
 * when the walk ends on anything but the end of the records). */
int ShareDBEnumInternal(ORVASHAREDB *db, VRELSzList **list, const ORVASHAREFILTER *filter, void *arg, int mask);
/* 0 when share is of a kind in mask, else -1 (ERR_BAD_PARAMETERS for a mask
 * outside 1 to 7). */
int ShareDBEnumTypeMatched(const ORVASHARE *share, int mask);

/* The SMB configuration. */

/* Fills a freshly created store from the open stream of SZF_SMB_CONF and
 * records the file's time. A share section that cannot be stored is logged
 * and left out; the others are stored. 0, or -1 (what was stored stays). */
int ShareDBBuild(FILE *stream, ORVASHAREDB *db);
/* SHARE_SECTION_RESERVED for "global", "homes", "home", "printers" in any
 * case, SHARE_SECTION_SHARE for others, -1 for NULL. */
int ShareSectionTypeGet(const char *name);
/* Copies the name of the header line (the text after its first "[" up to
 * the next "]") into name (size bytes, cut to fit). 0, or -1. */
int ShareParseSectionName(const char *line, char *name, int size);
/* Adds one line of a section to what is gathered for it: the line of a
 * reserved section (trimmed) to *list; a key the mirror models of a share
 * section to *hash under its name as this header lists them ("comment",
 * "path", "invalid users", "write list", "read list", "guest ok",
 * "writeable", "browseable", "ftp write only"), any other line of it (but
 * "valid users", which the dump derives, and blank lines) to *list. 0, or
 * -1 (ERR_SHARE_TYPE_UNKNOWN for another type). */
int ShareDBBuildAddLine(VRELSzList **list, VRELSzHash **hash, const char *line, int type);
/* Stores what was gathered for section name of type: a reserved section's
 * list (its name first), or a share made by ShareAllocFromConf() from hash
 * with list as its kept lines. 0, or -1. */
int ShareDBSetOne(ORVASHAREDB *db, VRELSzList *list, VRELSzHash *hash, const char *name, int type);
/* The share of section name from its keys (as ShareDBBuildAddLine() stores
 * them): lists made canonical through the user and group databases (kept
 * as written, blanks around names dropped, when the databases fail); fType
 * from an "@users" entry or "guest ok" and "writeable". NULL on failure. */
ORVASHARE *ShareAllocFromConf(const char *name, const VRELSzHash *hash);
/* fType of the "guest ok" and "writeable" values: 2 yes/yes, 1 yes/no, 4
 * for "no" guests; -1 (ERR_CONVERSION) for a missing or unreadable value. */
int ShareFTypeGet(const char *guestOk, const char *writeable);
/* The "guest ok" and "writeable" words of fType into the buffers (at least
 * 4 bytes each). 0, or -1 (ERR_BAD_PARAMETERS for fType <= 0 or small
 * buffers, ERR_SHARE_FLAGS_INVALID for no known bit). */
int ShareFTypeSetToConf(int fType, char *guestOk, int guestOkSize, char *writeable, int writeableSize);

/* Writes the store back to SZF_SMB_CONF: the reserved sections, then the
 * shares in the order of their keys, in the system's layout. 0, or -1 with
 * SZF_SMB_CONF as it was. */
int ORVAShareDBDump(ORVASHAREDB *db);
/* Writes the share section of a stored value (length bytes). 0, or -1. */
int GeneralSectionDump(FILE *out, const void *value, int length);
/* Writes the reserved section of a stored list (length bytes). 0, or -1. */
int ReservedSectionDump(FILE *out, const void *value, int length);
/* Removes repeated names from the comma-separated list in place (exact
 * comparison), in the order of a string hash's keys. 1 done, 0 empty list,
 * -1. */
int RemoveSameUsers(char *list);
/* Records the modification time of the file open as fd as the store's
 * synchronisation time. 0, or -1. */
int ShareDbConfSyncTimeSet(ORVASHAREDB *db, int fd);

#ifdef __cplusplus
}
#endif

#endif
