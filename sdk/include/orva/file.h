/*
 * Key=value configuration files.
 *
 * Conventions (see also orva/err.h):
 *  - A file is lines separated by "\n"; the last one may lack it. A line
 *    whose very first character is "#" or ";" is a comment.
 *  - The key of a line is its first non-empty piece between "=" characters,
 *    trimmed of white space and one pair of enclosing double quotes
 *    (VRELStrTrimSpace); a line without "=" is all key. Keys compare byte
 *    for byte. The value is the rest of the line after the "=" that closes
 *    the key, trimmed the same way; a line with nothing after that "=" (or
 *    with no "=") has no value.
 *  - Reads take no lock. Writes never change a file in place: a complete
 *    copy "<path>.XXXXXX" is written beside it, synced, given the old file's
 *    owner, group and mode and renamed over it; a reader sees the old or the
 *    new file, never a mix. Concurrent writers hold the family's named lock
 *    (orva/lock.h); ORVAINFOSetKeyValue takes its own.
 *  - Lines may be of any length.
 *  - Paths are used as given.
 */
#ifndef ORVA_FILE_H
#define ORVA_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The system information file (an appliance path). */
#define SZF_ORVA_INFO "/etc/orvainfo.conf"

/* Reads key's value into buf. flags bit 0 clear: the first line with the key
 * decides; set: the last one does. buf may be NULL with size 0 to measure.
 * Returns the value's length plus one; 0 when the key has no value
 * (ERR_NOT_FOUND); -1 on error. A value that does not fit is
 * ERR_BUFFER_TOO_SMALL and leaves buf untouched. */
int VRELFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags);

/* Gives key the value: the first line with the key is rewritten with format
 * (key text as it stood, then value; NULL means "%s=%s\n"), later ones are
 * dropped, and a missing key is appended as the last line. A missing file is
 * created with that one line. Values are written verbatim. 1, or -1. */
int VRELFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);

/* Drops every line with the key. Returns how many; 0 when none (ERR_NOT_FOUND,
 * the file untouched); -1 on error (a file that cannot be opened records
 * nothing). */
int VRELFileRemoveKey(const char *path, const char *key);

/* Sets key="value" in SZF_ORVA_INFO under the FILE_LOCK_ORVAINFO lock. 0, or
 * -1. */
int ORVAINFOSetKeyValue(const char *key, const char *value);

/* 1 when line is not a comment and its key is key, else 0 (NULL arguments:
 * ERR_BAD_PARAMETERS). line is not changed. */
int VRELFileLineKeyMatch(const char *line, const char *key);

/* Removes the file; the result is not reported. */
void VRELFileUnlink(const char *path);

#ifdef __cplusplus
}
#endif

#endif
