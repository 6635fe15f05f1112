/*
 * Lists of user names in share lists and group member lists, kept in step
 * with the user database:
 *  - canonical lists, as group member lists hold them: unknown names,
 *    "nobody" and repeats (whatever their case) dropped, every name in the
 *    case the user database stores it, "@group" entries checked against the
 *    group database;
 *  - rename propagation: renamed users carried into every share list and
 *    group member list, driven by a rename table (orva/hash.h) whose keys
 *    are the upper-cased old names and whose values the new names;
 *  - the domain users that share write lists grant access to.
 *
 * Conventions: see orva/err.h. In addition:
 *  - A result is a comma-separated text in *result, a malloc()ed buffer of
 *    *size bytes that is allocated or enlarged (ORVACheckAndRealloc); the
 *    caller frees it. An empty list gives "" (1 byte).
 *  - Domain names ("DOMAIN\name") are dropped while the appliance is no
 *    domain member (orva/domain.h), and kept as written, without a look-up,
 *    while the store's domain entries have expired or when the domain probe
 *    cannot tell.
 *  - Entries of a list are the texts between ","; no blanks are trimmed. An
 *    entry beginning with "@" is a group, one holding a backslash a domain
 *    account.
 *  - The rename propagation reads every share (group) before it writes any,
 *    and writes the SMB configuration (the group files) back afterwards. A
 *    failure stops it with -1; what it stored before stays, the files are
 *    then not written back.
 *  - No lock is taken: callers hold FILE_LOCK_PW, FILE_LOCK_GR and
 *    FILE_LOCK_SMB (orva/lock.h) as their own operations require.
 */
#ifndef ORVA_USER_LIST_H
#define ORVA_USER_LIST_H

#include "orva/group.h"
#include "orva/hash.h"
#include "orva/list.h"
#include "orva/user.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The canonical list of the NULL-terminated names, checked against the
 * user database opened for the call. 0, or -1. */
int ORVAUserGetValidUserList(char **names, char **result, int *size);
/* The canonical list of the comma-separated list, checked against the open
 * databases given (groups may be NULL: a "@" entry is then ERR_BAD_DATA).
 * 0, or -1. */
int ORVAUserGetValidUserList2(const char *list, char **result, int *size, ORVAGROUPDB *groups,
                              ORVAUSERDB *users);
/* The core of both: names NULL-terminated. 0, or -1. */
int UserGetValidUserListCore(char **names, char **result, int *size, ORVAGROUPDB *groups, ORVAUSERDB *users);

/* Rewrites list with every entry the rename table names replaced by its new
 * name (empty entries dropped). 1: *result is the rewritten list, a growable
 * buffer (ORVACheckAndRealloc) of *size bytes the caller frees; 0: no entry
 * is renamed, *result is list itself (no copy); -1. Group entries never
 * match. */
int UserModifyListConfig(const char *list, char **result, int *size, const VRELSzHash *renames);
/* Carries the renames into the three user lists of every share and, when
 * the share store holds any share, writes the SMB configuration back. 0, or
 * -1. */
int ORVAUserModifySmbConf(const VRELSzHash *renames);
/* Carries the renames into the member lists of the local and domain groups,
 * system groups included but for "users" (all local users by definition)
 * and for the network-backup members of "smmsp" (the user operations keep
 * those, orva/user_ops.h); writes the group files back when a group
 * changed. 0, or -1. */
int ORVAUserModifyGroup(const VRELSzHash *renames);
/* Pushes onto *list each domain user that a share's write list names,
 * directly or through a group, once; a group whose name holds "\domain
 * users" (any case) stands for every domain user and ends the search. The
 * number pushed, or -1. */
int ORVAUserPushDUserUsed(VRELSzList **list);

#ifdef __cplusplus
}
#endif

#endif
