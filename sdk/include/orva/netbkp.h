/*
 * Network-backup accounts: the accounts the rsync daemon admits ("auth
 * users" of SZF_RSYNCD_CONF) and their secrets (SZF_RSYNCD_SECRETS), and the
 * secret an account's password gives.
 *
 * Conventions: see orva/err.h. In addition:
 *  - Account names are 1 to NETBKP_NAME_MAX characters without ",", ":",
 *    blanks or line breaks; others are refused (ERR_BAD_PARAMETERS). A name
 *    is matched as a whole: "auth users" entries without regard to letter
 *    case, secrets lines as the name followed by ":" at the line start.
 *  - A secrets line is "name:secret". The secret of a password is
 *    "DES|TEXT": DES its traditional crypt() under the salt of the setting
 *    "netbkp_crypt_salt" (default NETBKP_CRYPT_SALT_DEFAULT; crypt() uses its
 *    first two characters), TEXT the base64 (orva/base64.h) of the password
 *    scrambled by ORVAStrCrypt() (orva/password.h), as long as the password.
 *  - The secrets file is created 0600 and left 0640, owner 0, group
 *    NETBKP_SECRETS_GID after every write. Both files are changed only
 *    through complete copies renamed over them (orva/file_line.h).
 *  - An "auth users" line never ends empty, which would admit anyone: when
 *    the last account goes, it becomes NETBKP_DISABLED_LINE, which disables
 *    the daemon's module, and the next account added takes that line's
 *    place again.
 *  - ORVANetBackupSetServerPasswd() stops the daemon (rc script
 *    SZF_RSYNCD_RC "stop", orva/proc.h) for the change and starts it again
 *    two seconds after, on every way out once it was stopped.
 *  - ORVANetBackupSetServerPasswd() changes SZF_RSYNCD_CONF and
 *    SZF_RSYNCD_SECRETS as one set, across a power cut too, holding
 *    FILE_LOCK_PW exclusively (nested in the user operations' hold).
 *  - No log line holds a secret or a password. No other lock is taken.
 */
#ifndef ORVA_NETBKP_H
#define ORVA_NETBKP_H

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_RSYNCD_CONF "/etc/rsyncd.conf"
#define SZF_RSYNCD_SECRETS "/etc/rsyncd.secrets"
#define SZF_RSYNCD_RC "/usr/orva/etc/rc.d/S84rsyncd.sh"

/* Operations of ORVANetBackupSetServerPasswd() and NetBackupSetAuthUser(). */
#define NETBKP_ADD 1    /* new name (and secret) */
#define NETBKP_MODIFY 2 /* old name to new name, new secret */
#define NETBKP_DELETE 3 /* old name */

/* Longest account name: the name and ":" fit a 16-byte key. */
#define NETBKP_NAME_MAX 14
/* Longest "auth users" line and secrets line, in bytes without the NUL. */
#define NETBKP_AUTH_LINE_MAX 127
#define NETBKP_SECRETS_LINE_MAX 3089

#define NETBKP_SECRETS_GID 25
#define NETBKP_CRYPT_SALT_DEFAULT "kqzt"
#define NETBKP_DISABLED_LINE "max connections = -1"

/* The traditional DES crypt() of password under the salt setting, into out
 * (size bytes, cleared first; cut to fit). 0, or -1 (ERR_BAD_PARAMETERS for
 * NULL arguments or a negative size; ERR_BAD_DATA when crypt() refuses). */
int ORVANetBkpCryptPass(const char *password, char *out, int size);

/* Copies the secret of account name (all after the first ":" of its line,
 * without the line end) into out (size bytes, cut to fit). 0, or -1
 * (ERR_NOT_FOUND when it has no line; ERR_BAD_DATA for a line that does
 * not end). */
int ORVANetBackupGetServerPasswd(const char *name, char *out, int size);

/* 1 when name is "root", "admin" or "rsync" in any letter case, else 0 (also
 * for NULL). */
int IsNetBackupAccount(const char *name);

/* Adds, changes or removes an account in both files while the daemon is
 * stopped: NETBKP_ADD needs newName and secret, NETBKP_MODIFY all three,
 * NETBKP_DELETE oldName. 0, or -1. */
int ORVANetBackupSetServerPasswd(const char *oldName, const char *newName, const char *secret, int operation);

/* The "auth users" part of ORVANetBackupSetServerPasswd(). 0, or -1
 * (ERR_BUFFER_TOO_SMALL when the line would pass NETBKP_AUTH_LINE_MAX). */
int NetBackupSetAuthUser(const char *oldName, const char *newName, int operation);

/* Writes "newName:secret" in place of oldName's secrets line (oldName may be
 * NULL), or at the end when there is none; a missing file is created. 0, or
 * -1 (ERR_BAD_PARAMETERS also for a secret holding a line break). */
int NetBackupSetRsyncdSecrets(const char *oldName, const char *newName, const char *secret);

/* Removes the secrets line of name. 0 (also when there was none), or -1. */
int NetBackupDelSecret(const char *name);

#ifdef __cplusplus
}
#endif

#endif
