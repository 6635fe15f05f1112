/*
 * Canonical lists of user names, as group member lists hold them: unknown
 * names, "nobody" and repeats (whatever their case) dropped, every name in
 * the case the user database stores it, "@group" entries checked against
 * the group database.
 *
 * Conventions: see orva/err.h. In addition:
 *  - A result is a comma-separated text in *result, a malloc()ed buffer of
 *    *size bytes that is allocated or enlarged (ORVACheckAndRealloc); the
 *    caller frees it. An empty list gives "" (1 byte).
 *  - Domain names ("DOMAIN\name") are dropped while the appliance is no
 *    domain member (orva/domain.h), and kept as written, without a look-up,
 *    while the store's domain entries have expired.
 *  - No lock is taken.
 */
#ifndef ORVA_USER_LIST_H
#define ORVA_USER_LIST_H

#include "orva/group.h"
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

#ifdef __cplusplus
}
#endif

#endif
