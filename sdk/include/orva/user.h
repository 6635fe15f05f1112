/*
 * User database: the local user accounts kept as five keyed record stores
 * (orva/bdb.h) beside the flat files the system reads, "/etc/passwd",
 * "/etc/shadow", "/etc/mail" and the SMB password file; the build of the
 * stores from those files and the dump back to them.
 *
 * Conventions: see orva/err.h. In addition:
 *  - A name key is the name upper-cased by VRELUnicodeUTF8StrUpper, its NUL
 *    included in the key length; names are unique whatever their case. A
 *    uid key is "%06d" of the uid, always 7 bytes with the NUL. Values are
 *    lines with their NUL. Key arguments are such upper-case keys; where a
 *    key length is asked for it excludes the NUL.
 *  - A name holding a backslash ("DOMAIN\name") is a domain account, kept
 *    as a name only; local names follow UserNameIsValid().
 *  - Records (ORVAUSER) are one heap block, its strings inside; release one
 *    with ORVAUserFree(). Functions that fill a record reuse the block the
 *    caller's pointer holds (growing it) or allocate one.
 *  - Passwords: a plain password in a record is stored as its MD5-crypt
 *    hash (libcrypt) with a fresh random salt, or with the old salt when an
 *    existing password changes; giving back the stored hash keeps it, and
 *    its SMB hashes. No account is stored that the empty password opens: a
 *    NULL password stores a locked account ("!" as hash), the empty
 *    password an account without one ("*"), never the hash of "".
 *    SMB hashes that are not known are stored as 32 "X" (the SMB password
 *    file's mark of no valid password); a line with neither hash has the
 *    account flags "[DU         ]" (disabled), others "[U          ]". No
 *    log line holds a password or a hash.
 *  - The store functions take no lock: callers hold FILE_LOCK_PW (orva/
 *    lock.h), shared to read and exclusive to write. ORVAUserDBDump() takes
 *    FILE_LOCK_PW exclusively itself, nested in the caller's hold.
 *  - Flat files are never changed in place: each is written complete under
 *    a temporary name beside it (mode 0600), synced, given the old file's
 *    owner, group and mode and renamed over it, only once all four are
 *    complete. A reader sees the old or the new file, never a mix. The
 *    files of one operation change together, across a power cut too: a
 *    commit record lists them before the first rename, and the next
 *    account operation finishes a set that a cut left part-way.
 *  - Each table records the modification time of its flat file when it was
 *    built or dumped; a store whose flat file has changed since, whose
 *    records cannot be trusted, or that another process has replaced is
 *    rebuilt or reopened by ORVAUserDBOpen().
 *  - Paths (base paths of stores, flat files) are appliance paths, resolved
 *    against the system root.
 */
#ifndef ORVA_USER_H
#define ORVA_USER_H

#include <pwd.h>
#include <shadow.h>

#include "orva/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record types. */
#define ORVA_USER_LOCAL 1
#define ORVA_USER_DOMAIN 2

/* The standard store and the flat files. */
#define SZF_USER_DB "/tmp/.db.user"
#define SZF_PASSWD "/etc/passwd"
#define SZF_SHADOW "/etc/shadow"
#define SZF_MAIL "/etc/mail"
#define SZF_SMBPASSWD "/usr/orva/etc/private/smbpasswd"
#define SZF_DOMAIN_USER "/usr/orva/etc/private/domain_user"
#define SZF_CUR_UID "/etc/curUID.conf"
/* The flat files' fixed temporary names, for callers that write new flat
 * files themselves (UserRenameTmpFiles()). */
#define SZF_PASSWD_TMP "/etc/passwd.tmp"
#define SZF_SHADOW_TMP "/etc/shadow.tmp"
#define SZF_MAIL_TMP "/etc/mail.tmp"
#define SZF_SMBPASSWD_TMP "/usr/orva/etc/private/smbpasswd.tmp"

/* Ids of new users; ids up to the protected one (1024, 1025 with guest
 * support) are never deleted. */
#define USER_UID_MIN 1024
#define USER_UID_MAX 3072
#define USER_UID_PROTECTED 1024
#define USER_GID_DEFAULT 100

/* Longest name, in UTF-8 characters. */
#define USER_NAME_MAX_CHARS 64

typedef struct ORVAUSER {
  char *szName;    /* as first written */
  char *szPasswd;  /* after a read: the stored hash; to set: the plain text */
  int uid;
  int gid;
  char *szDesc;    /* plain text */
  char *szHomeDir;
  char *szShell;
  int expire;      /* day number (days since 1970-01-01); > 0 is written */
  char *szMail;    /* may be empty */
  int type;        /* ORVA_USER_LOCAL or ORVA_USER_DOMAIN, from the name */
  int cbAlloc;     /* bytes of the block */
} ORVAUSER;

typedef struct ORVAUSERDB {
  ORVABDb *pPWDName;   /* ".name": name key -> passwd line */
  ORVABDb *pPWDUID;    /* ".uid": uid key -> name key (duplicates) */
  ORVABDb *pPWDSMB;    /* ".smb": name key -> SMB password line */
  ORVABDb *pPWDMail;   /* ".mail": name key -> mail line */
  ORVABDb *pPWDShadow; /* ".shadow": name key -> shadow line */
} ORVAUSERDB;

/* Records. */

/* Builds a record in *user (reusing and growing the block it holds) from
 * copies of the strings; NULL strings read as empty. name must be non-empty,
 * and no string may lie inside the block being reused (ERR_BAD_PARAMETERS).
 * 0, or -1. */
int ORVAUserAlloc(ORVAUSER **user, const char *name, const char *passwd, int uid, int gid, const char *desc,
                  const char *home, const char *shell, int expire, const char *mail);
/* Releases a record; NULL is ignored. */
void ORVAUserFree(ORVAUSER *user);

/* 1 when name is a valid local user name: 1 to 64 UTF-8 characters, not
 * beginning with a blank or "-", not ending with a blank, made of ASCII
 * letters, digits, ".", "-", "_", blanks and non-ASCII characters. Else 0. */
int UserNameIsValid(const char *name);
/* 1 unless "guestsupport" of "/etc.defaults/orvainfo.conf" is exactly "no". */
int UserGuestSupported(void);

/* Formats the ".name" value of user ("name:x:uid:gid:desc:home:shell",
 * NULL strings empty; ORVAUserDBSet colon-escapes the description first,
 * orva/str.h) into *buf, a buffer of *size bytes that is allocated or
 * enlarged (ORVACheckAndRealloc). Length + 1, or -1. */
int ORVAUserDBPack(const ORVAUSER *user, char **buf, int *size);
/* Splits a passwd line of exactly 7 fields into a struct passwd whose
 * strings follow it in *buf (growable as above; numbers are read as
 * decimal, 0 without digits). 0, or -1 (ERR_USER_RECORD_INVALID for another
 * field count or an empty name). */
int ORVAUserDBUnpack(const char *value, struct passwd **buf, int *size);
/* The same for a shadow line of exactly 9 fields (empty numbers read 0). */
int ORVAUserDBShadowUnpack(const char *value, struct spwd **buf, int *size);

/* 1 when s holds "$1$" and more than 12 characters from there on, else 0
 * (NULL: ERR_BAD_PARAMETERS). */
int ORVAUserIsPasswdMD5Encrypt(const char *s);
/* The MD5-crypt hash of password. The salt: saltSource itself when it is an
 * MD5-crypt hash (its salt is reused), "$1$" + saltSource when it is other
 * text, else 8 characters from the system's random source. The result lives
 * in libcrypt's static buffer until the next call; NULL on failure. */
char *SzSDKIWrapMD5Encrypt(const char *password, const char *saltSource);

/* Stores. */

/* Opens the store at SZF_USER_DB (building it from the flat files when it is
 * missing) and makes it current: NULL when it cannot be opened, built or
 * checked. Close with ORVAUserDBClose(). */
ORVAUSERDB *ORVAUserDBOpen(void);
/* Opens the five tables at base (an appliance path) into *db, creating and
 * building missing ones; the handle *db held before is closed. 0 all
 * existed, 1 some were created and built, -1 (*db unchanged). */
int ORVAUserDBOpenFile(ORVAUSERDB **db, const char *base);
/* Closes every table and frees the handle; NULL is ignored. */
void ORVAUserDBClose(ORVAUSERDB *db);
/* 0 the store is current; 1 it was rebuilt or reopened (*db replaced); -1
 * it could not be checked, rebuilt or reopened. A table without its marks
 * is rebuilt, never taken as current. */
int ORVAUserDBCheckAndRebuild(ORVAUSERDB **db);
/* Builds a complete store beside SZF_USER_DB (leftovers of an interrupted
 * build removed first) and renames it into place. 0, or -1. */
int ORVAUserDBRebuild(void);

/* Reads the user of key into *user. 0, or -1 (ERR_USER_NOT_FOUND). */
int ORVAUserDBGet(ORVAUSERDB *db, const char *key, ORVAUSER **user);
/* Writes a new user (oldKey NULL; ERR_USER_EXISTS when the name is taken)
 * or replaces the user of oldKey (oldKeyLen bytes). The new records are
 * written before anything of the old user goes, so a failure leaves the
 * old user. NULL home and shell in *user are set to "/nonexist" and
 * "/bin/csh". 0, or -1 (ERR_USER_RECORD_INVALID for an invalid name, or a
 * uid outside 0 ... 999999 or a negative gid; ERR_USER_PROTECTED for
 * renaming a protected user). */
int ORVAUserDBSet(ORVAUSERDB *db, const char *oldKey, int oldKeyLen, ORVAUSER *user);
/* Removes the local user of key from every table, other users of its uid
 * staying. 0, or -1 (ERR_USER_NOT_FOUND, ERR_USER_PROTECTED for a uid up to
 * the protected one; a domain key records nothing). */
int ORVAUserDBDelete(ORVAUSERDB *db, const char *key);
/* 1 when key (keylen bytes) exists, copying the stored name into name
 * (size bytes) when name is not NULL; else 0 (ERR_USER_NOT_FOUND, or
 * ERR_BAD_DATA for a value without ":"; 0 also when the name does not fit). */
int ORVAUserDBCheckExists(ORVAUSERDB *db, const char *key, int keylen, char *name, int size);
/* An unused uid above the protected ones, up to USER_UID_MAX: the one after
 * the highest, else the lowest free. -1 when all are taken
 * (ERR_NO_FREE_UID) or the ".uid" table is empty. */
int ORVAUserGetFreeUid(ORVAUSERDB *db);

/* Flat files. */

/* Fills freshly created tables from the flat files, the domain accounts
 * included when the appliance is a domain member, and records the flat
 * files' times. 0, or -1. */
int UserDBBuild(ORVAUSERDB *db);
/* Loads SZF_PASSWD into ".name" and ".uid". 0, or -1 (ERR_OPEN_FAILED;
 * ERR_BAD_DATA for a uid that is not a number or outside 0 ... 999999, and
 * for two names that differ only in letter case). */
int UserDBPasswdBuild(ORVABDb *name, ORVABDb *uid);
/* Loads the flat file path: each line not beginning with "#" under the
 * upper-cased text before its first separator. 0, or -1. */
int UserDBGetLineBuild(ORVABDb *table, const char *path, char separator);
/* Adds the accounts of SZF_DOMAIN_USER to ".name" when the appliance is a
 * domain member. 0, or -1. */
int UserDBDomainBuild(ORVABDb *name);
/* Records each flat file's modification time on its tables. 0, or -1. */
int UserDbConfSyncTimeSet(ORVAUSERDB *db);
/* Regenerates the four flat files from the tables, in uid order, and
 * records the highest uid in SZF_CUR_UID, all five as one set (inside an
 * account operation, with the rest of its files). 0, or -1: a failure
 * before the set is committed leaves every flat file as it was. */
int ORVAUserDBDump(ORVAUSERDB *db);
/* For a caller that wrote new flat files under the fixed temporary names
 * (SZF_*_TMP) itself, holding FILE_LOCK_PW exclusively (both functions
 * take it too, nested in the caller's hold): puts each one that exists
 * over its flat file, all of them as one set or none (a missing one is
 * skipped); a failure is ERR_RENAME_FAILED. Each temporary file must be a
 * regular file, not a link; it is given the owner, group and mode of the
 * file it replaces (0600 for a new shadow or SMB password file, else 0644)
 * and synced before the set is committed. ORVAUserDBDump() writes under unique names of its own and never
 * touches these. 0, or -1. */
int UserRenameTmpFiles(void);
/* Removes each of those temporary files that exists, in the same order,
 * going on past a failure (ERR_REMOVE_FAILED). 0, or -1. */
int UserRemoveTmpFiles(void);

#ifdef __cplusplus
}
#endif

#endif
