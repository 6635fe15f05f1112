/*
 * Group database: the groups of "/etc/group" and their descriptions in
 * "/etc/group_desc", kept as three keyed record stores (orva/bdb.h) and
 * written back to those files; the twin of the user database (orva/user.h).
 *
 * Conventions: see orva/err.h and orva/user.h, which hold here with these
 * differences:
 *  - Keys are upper-cased group names with their NUL, and "%06d" gids.
 *  - A group line is "name:x:gid:members", members separated by ",". The
 *    members stored are the canonical list (orva/user_list.h): existing
 *    users in their stored case, no "nobody"; a group of gid 65536 or more
 *    written by ORVAGroupDBSet() holds them between two "nobody" entries.
 *  - Gids up to 65535 are system groups: never deleted, left out of walks
 *    unless asked for, except "users".
 *  - ORVAGroupDBDump() takes FILE_LOCK_GR exclusively, nested in the
 *    caller's hold; "/etc/group" and "/etc/group_desc" are replaced together
 *    through complete, synced copies that keep owner, group and mode.
 */
#ifndef ORVA_GROUP_H
#define ORVA_GROUP_H

#include <grp.h>

#include "orva/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ORVA_GROUP_LOCAL 1
#define ORVA_GROUP_DOMAIN 2

#define SZF_GROUP_DB "/tmp/.db.group"
#define SZF_GROUP "/etc/group"
#define SZF_GROUP_DESC "/etc/group_desc"
#define SZF_DOMAIN_GROUP "/usr/orva/etc/private/domain_group"

#define GROUP_GID_MIN 65536
#define GROUP_GID_MAX 196607
#define GROUP_GID_SYSTEM_MAX 65535
#define GROUP_NAME_MAX_CHARS 15

/* The first line of "/etc/group": the next free gid, read as a comment. */
#define GROUP_FILE_HEADER_FORMAT "#$%s$%d$\n"
#define GROUP_FILE_HEADER_TAG "_@GID__INDEX@_"

typedef struct ORVAGROUP {
  char *szName;
  int gid;
  char **ppszMember; /* NULL-terminated */
  int type;          /* ORVA_GROUP_LOCAL or ORVA_GROUP_DOMAIN, from the name */
  int cbAlloc;
} ORVAGROUP;

typedef struct ORVAGROUPDB {
  ORVABDb *pGRPName; /* ".name": name key -> group line */
  ORVABDb *pGRPGID;  /* ".id": gid key -> name key (duplicates) */
  ORVABDb *pGRPDesc; /* ".desc": name key -> description line */
} ORVAGROUPDB;

/* Builds a record in *group (reusing and growing the block it holds) from
 * name, gid and the NULL-terminated members (NULL: none); "nobody" and
 * empty members are left out. 0, or -1 (ERR_BAD_PARAMETERS also for a
 * string inside the block being reused). */
int ORVAGroupAlloc2(ORVAGROUP **group, const char *name, int gid, char **members);
void ORVAGroupFree(ORVAGROUP *group);
/* Points *out at the record's name, "x", gid and member array (no copy).
 * 0, or -1. */
int ORVAGroupToUnixGroup(ORVAGROUP *group, struct group *out);
/* 1 for a valid local group name: the user name rule with at most 15
 * characters. Else 0. */
int GroupNameIsValid(const char *name);

/* Formats the group line of gr, its members made canonical, into *buf (a
 * growable buffer, ORVACheckAndRealloc). Length + 1, or -1
 * (ERR_GROUP_RECORD_INVALID for a missing or empty name). */
int ORVAGroupDBPackFromUnix(const struct group *gr, char **buf, int *size);
/* Builds a record from a group line of exactly 4 fields with a non-empty
 * name. 0, or -1 (ERR_GROUP_RECORD_INVALID). */
int ORVAGroupDBUnpack(const char *line, ORVAGROUP **group);

/* Stores: as ORVAUserDBOpen() and its twins (orva/user.h). */
ORVAGROUPDB *ORVAGroupDBOpen(void);
int ORVAGroupDBOpenFile(ORVAGROUPDB **db, const char *base);
void ORVAGroupDBClose(ORVAGROUPDB *db);
int ORVAGroupDBCheckAndRebuild(ORVAGROUPDB **db);
int ORVAGroupDBRebuild(void);

/* Writes a new group (oldKey NULL; no existence test) or replaces the group
 * of oldKey; the new records are written before anything of the old group
 * goes, and its description moves to the new name. 0, or -1
 * (ERR_GROUP_RECORD_INVALID, ERR_GROUP_PROTECTED for renaming a system
 * group or rewriting "users"). */
int ORVAGroupDBSet(ORVAGROUPDB *db, const char *oldKey, int oldKeyLen, ORVAGROUP *group);
/* Removes the group of key from every table, other groups of its gid
 * staying. 0, or -1 (ERR_GROUP_NOT_FOUND, ERR_GROUP_PROTECTED). */
int ORVAGroupDBDelete(ORVAGROUPDB *db, const char *key, int keylen);
/* As ORVAUserDBCheckExists() (ERR_GROUP_NOT_FOUND). */
int ORVAGroupDBCheckExists(ORVAGROUPDB *db, const char *key, int keylen, char *name, int size);
/* An unused gid from GROUP_GID_MIN to GROUP_GID_MAX, or -1
 * (ERR_NO_FREE_GID). */
int ORVAGroupGetFreeGid(ORVAGROUPDB *db);
/* The next group of the handle's walk of ".name" into *group: types in
 * mask (ORVA_GROUP_LOCAL | ORVA_GROUP_DOMAIN), system groups only with
 * includeSystem. 0, or -1 (ERR_DB_NO_MORE at the end). */
int ORVAGroupDBGetByCursor(ORVAGROUPDB *db, ORVAGROUP **group, int mask, int includeSystem);

/* Fills freshly created tables from the flat files. 0, or -1. */
int GroupDBBuild(ORVAGROUPDB *db);
/* Regenerates SZF_GROUP (its header line first, then the groups in gid
 * order) and SZF_GROUP_DESC. 0, or -1 (both files then as before, unless a
 * rename failed half-way). */
int ORVAGroupDBDump(ORVAGROUPDB *db);

#ifdef __cplusplus
}
#endif

#endif
