/*
 * User operations: read, list, create, rename and change users, and store
 * password hashes as given, with the consequences of a change carried to the
 * rest of the system.
 *
 * Conventions: see orva/err.h and orva/user.h. In addition:
 *  - Each operation opens the user database for the call under the named
 *    locks (orva/lock.h, 5-second timeout): reads hold FILE_LOCK_PW shared;
 *    ORVAUserSet() and ORVAUserSetMulti() hold FILE_LOCK_PW, FILE_LOCK_GR
 *    and FILE_LOCK_SMB exclusively for the whole call, side effects
 *    included; ORVAUserSetPasswd() holds FILE_LOCK_PW exclusively. What was
 *    taken is released on every way out; a failed release makes the result
 *    -1 (ERR_UNLOCK_FAILED).
 *  - After a change the flat files are written anew (ORVAUserDBDump()).
 *    A failed dump puts the store back in line with the flat files, so that
 *    no later dump writes a change reported as failed.
 *  - A set call works user by user: a user that fails is logged and left
 *    out, the others are written; the result is 0 only when every user was
 *    written, else -1 with the code of the last failure, the names that
 *    failed logged.
 *  - A rename is carried into every share list and group member list
 *    (orva/user_list.h). When that cannot be done the rename is taken back
 *    (the user under the old name as before, the lists as before), so that a
 *    new user given the old name never inherits the renamed user's access.
 *    A change of letter case only is carried the same way, and stays when
 *    the lists cannot follow (they name the same user). A name takes part in
 *    one rename per call: a second rename of it, or a new user of a name
 *    renamed in the call, fails ("Duplicated key").
 *  - Side effects of a written user, after the lists, decided by the
 *    password the store now holds: the user "guest" set with the empty
 *    password (stored "*", or a hash of "") offers password-less AFP guest
 *    login, with a password or locked it withdraws it (SZF_AFPD_CONF); the
 *    network-backup accounts "root", "admin" and "rsync" (orva/netbkp.h)
 *    follow their users, "admin" under the account name "root", and belong
 *    to the mail-submission group "smmsp" (orva/group_ops.h). A user
 *    without a password (stored "!" or "*", or a hash of "") loses the
 *    network-backup secret it had; so does an account whose new secret
 *    cannot be made (the settings hold no rotor key for ORVAStrCrypt, say):
 *    its old secret and "auth users" entry are removed rather than left to
 *    open it with the old password. Side effects that fail are logged and
 *    do not change the result.
 *  - When "support_download" of the factory settings is "yes", every set
 *    call signals the scheduler (SIGUSR1 to the pid of SZF_SCHEDULER_PID,
 *    read as orva/crontab.h reads the cron daemon's).
 *  - No log line holds a password or a hash.
 */
#ifndef ORVA_USER_OPS_H
#define ORVA_USER_OPS_H

#include "orva/list.h"
#include "orva/user.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_AFPD_CONF "/usr/orva/etc/afpd.conf"
#define SZF_SCHEDULER_PID "/var/run/scheduler.pid"

/* ORVAUserEnum() flags. */
#define USER_ENUM_LOCAL 1       /* local users */
#define USER_ENUM_DOMAIN 2      /* domain users */
#define USER_ENUM_DOMAIN_USED 4 /* domain users named in share write lists */

/* SMB hash buffers of ORVAUserGetSmbPasswd(): 32 hex digits and the NUL. */
#define USER_SMB_HASH_SIZE 33

/* Reads the user called name (any letter case) into *user (a block reused
 * or allocated, freed with ORVAUserFree()). 0, or -1 (ERR_USER_NOT_FOUND,
 * ERR_LOCK_FAILED, ERR_OPEN_FAILED). */
int ORVAUserGet(const char *name, ORVAUSER **user);

/* Copies the LM and NT hash texts of the user called name into lm and nt,
 * each cbLM / cbNT = USER_SMB_HASH_SIZE bytes. 0, or -1
 * (ERR_BAD_PARAMETERS for other sizes; ERR_BAD_DATA when the user has no
 * SMB line of 7 fields). */
int ORVAUserGetSmbPasswd(const char *name, char *lm, int cbLM, char *nt, int cbNT);

/* Reads the first user of uid into *user. 0, or -1 (ERR_USER_NOT_FOUND). */
int ORVAUserGetByUid(int uid, ORVAUSER **user);

/* Pushes the names (as stored) of the users that flags select onto *list:
 * local users of uid -1 or from 1024 on (1025 only with guest support),
 * domain users, and with USER_ENUM_DOMAIN_USED first the domain users of
 * ORVAUserPushDUserUsed() (a domain user can then come twice). The number
 * pushed, or -1 (ERR_USER_ENUM_FAILED when the walk fails). */
int ORVAUserEnum(VRELSzList **list, int flags);

/* ORVAUserSetMulti() of one user. 0, or -1. */
int ORVAUserSet(const char *oldName, ORVAUSER *user);

/* Writes count users: users[i] is new when oldNames[i] is NULL, else it
 * replaces the user called oldNames[i] (renaming it when the names differ).
 * A uid of -1 becomes a free uid for a new user and the old uid for a
 * replaced one, a gid of -1 becomes USER_GID_DEFAULT; users[i] is updated
 * so. 0 when every user was written, else -1 (ERR_USER_EXISTS,
 * ERR_USER_NOT_FOUND, ERR_USER_PROTECTED, ...). A count of 0 returns 0. */
int ORVAUserSetMulti(const char **oldNames, ORVAUSER **users, int count);

/* Stores given hashes: for each i, hashes[i] as the shadow hash and lms[i],
 * nts[i] as the SMB hash texts of the user called users[i]->szName, nothing
 * re-hashed. Entries with a NULL among them are skipped; a user without a
 * shadow line of 9 fields and an SMB line of 7 fields, or a hash holding ":"
 * or a line break, fails and nothing of it is written. Hashes of the empty
 * password are not stored: an empty shadow hash or one that crypt(3) of ""
 * gives back is stored as "*" with no SMB hashes, an empty SMB hash text or
 * the LM or NT hash of "" as 32 "X"; a line left with neither SMB hash gets
 * the "D" (disabled) account flag, which goes again when hashes come back
 * to it. A network-backup account whose hash changes is closed (its secret
 * and "auth users" entry removed, logged): no new secret can be made of
 * hashes, and the old one must not go on opening it. 0 when every entry
 * was written, else -1 (also when none was). */
int ORVAUserSetPasswd(ORVAUSER **users, const char **hashes, const char **lms, const char **nts, int count);

/* Switches AFP guest login in SZF_AFPD_CONF: on 1 replaces "uams_guest.so"
 * by "uams_noguest.so", on 0 the reverse, in a configuration that has a
 * "-uamlist" line. 1 written, 0 no "-uamlist" line (file untouched), -1
 * (ERR_NO_SUCH_FILE when there is no configuration). */
int SDKISetGuestAfpd(int on);

/* Keeps the network-backup account of a user in step with a change from
 * oldName (NULL for a new user) to newName with password (plain, or the
 * stored MD5-crypt hash when it did not change, or NULL or "" when the user
 * has none): the account is added, renamed, given its new secret or
 * removed, and the user added to, renamed in or removed from "smmsp". An
 * account whose new secret cannot be made is removed (logged; -1 with the
 * code of the failure) so that its old secret no longer opens it. 0, or
 * -1. */
int NetBackupAuthUserSet(const char *oldName, const char *newName, const char *password);

#ifdef __cplusplus
}
#endif

#endif
