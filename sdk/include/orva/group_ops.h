/*
 * Group operations: read, create, rename and change a group (a rename
 * carried into the share lists), list a group's members, and keep the
 * mail-submission group "smmsp" that holds the network-backup accounts.
 *
 * Conventions: see orva/err.h and orva/group.h. In addition:
 *  - ORVAGroupGet() holds FILE_LOCK_PW and FILE_LOCK_GR shared,
 *    ORVAGroupSet() FILE_LOCK_PW, FILE_LOCK_GR and FILE_LOCK_SMB exclusively
 *    (orva/lock.h, 5-second timeout), released on every way out (a failed
 *    release makes the result -1, ERR_UNLOCK_FAILED). The other functions
 *    lock through the ones they call.
 *  - After a change "/etc/group" and "/etc/group_desc" are written anew. A
 *    failed dump puts the store back in line with the files.
 *  - A rename keeps the group's gid (a gid of -1 takes the old one), and
 *    its new name replaces every "@old" entry of every share list, in any
 *    letter case, "invalid users" included. When the share lists cannot
 *    follow, the rename is taken back (group and lists as before), so that
 *    a new group given the old name never inherits the renamed group's
 *    access. A change of letter case only stays when the lists cannot
 *    follow.
 */
#ifndef ORVA_GROUP_OPS_H
#define ORVA_GROUP_OPS_H

#include "orva/group.h"
#include "orva/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ORVASmmspGroupSet() operations. */
#define SMMSP_ADD 1
#define SMMSP_MODIFY 2
#define SMMSP_DELETE 3

#define SMMSP_GROUP_NAME "smmsp"
#define SMMSP_GROUP_GID 25

/* Reads the group called name (any letter case) into *group (a block
 * reused or allocated, freed with ORVAGroupFree()); its members as stored.
 * 0, or -1 (ERR_GROUP_NOT_FOUND). */
int ORVAGroupGet(const char *name, ORVAGROUP **group);

/* Creates group (oldName NULL; gid -1 takes a free gid), or changes the
 * group called oldName, renaming it when the names differ. 0, or -1
 * (ERR_GROUP_EXISTS for a name taken in any letter case,
 * ERR_GROUP_NOT_FOUND, ERR_GROUP_PROTECTED, ERR_GROUP_RECORD_INVALID). */
int ORVAGroupSet(const char *oldName, ORVAGROUP *group);

/* Pushes the members of the group called name onto *list: for "users" (any
 * case) every local user (ORVAUserEnum()), else the group's canonical
 * members (orva/user_list.h). 0, or -1 (ERR_GROUP_NOT_FOUND). */
int ORVAGroupListMember(const char *name, VRELSzList **list);

/* Changes the members of SMMSP_GROUP_NAME: SMMSP_ADD adds newName,
 * SMMSP_MODIFY replaces every member called oldName (any case) by newName,
 * SMMSP_DELETE removes every member called oldName. A missing group is
 * created with gid SMMSP_GROUP_GID. 0, or -1. */
int ORVASmmspGroupSet(const char *oldName, const char *newName, int operation);

/* Replaces every "@oldName" entry (any letter case) of the share lists by
 * "@newName" and, when the store holds any share, writes the SMB
 * configuration back. Every share is read before any is written. 0, or -1. */
int GroupRenameInSmbConf(const char *oldName, const char *newName);

/* The list with every entry "@oldName" (any letter case) replaced by
 * "@newName", other text as it was: 1 with *result the new text (malloc()ed,
 * freed by the caller), 0 with *result list itself (no entry replaced), -1.
 * *result must be NULL on entry. */
int ReplaceGrpInString(const char *list, char **result, const char *oldName, const char *newName);

#ifdef __cplusplus
}
#endif

#endif
