/*
 * Line editing of text configuration files (crontab, rsync, account files).
 *
 * Conventions (see also orva/err.h):
 *  - Lines are read with their "\n" (the last one may lack it) and compared
 *    with it. A line whose very first character is "#" or ";" never matches.
 *  - A pattern matches a line by the flags below; an empty pattern matches
 *    every line that is not a comment. Negative flags are refused.
 *  - New lines are passed without "\n" and written with one. A line added
 *    after an unterminated last line gets that line's "\n" first.
 *  - Every change writes a complete copy "<path>.XXXXXX" beside the file,
 *    syncs it, gives it the old file's owner, group and mode and renames it
 *    over the file, then syncs the folder: a reader or a power cut sees the
 *    old or the new file, never a mix. Taking the family's named lock
 *    (orva/lock.h) is the caller's business.
 *  - A file is created only when it does not exist: it then appears
 *    complete, with mode 0600. Any other failure to open is ERR_OPEN_FAILED
 *    and changes nothing.
 *  - Lines may be of any length. Paths are used as given.
 */
#ifndef ORVA_FILE_LINE_H
#define ORVA_FILE_LINE_H

#ifdef __cplusplus
extern "C" {
#endif

#define OP_FIND_LAST    0x1   /* the last matching line decides, not the first */
#define OP_MATCH_BEGIN  0x2   /* the line begins with the pattern */
#define OP_MATCH_END    0x4   /* the line, less its "\n", ends with it (without 0x2) */
#define OP_FIND_PREFIX  0x200 /* VRELFileAddLine: after the match, or at the end */
#define OP_MATCH_NOCASE 0x400 /* compare UTF-8 upper-cased forms (orva/unicode.h) */

/* 1 when line matches pattern, 0 when not (also for NULL arguments or
 * negative flags, with ERR_BAD_PARAMETERS); -1 when the test itself failed
 * (memory, text that cannot be upper-cased), with the last error set. */
int VRELFileLineMatch(const char *line, const char *pattern, int flags);

/* Copies the first matching line (the last with OP_FIND_LAST), without its
 * "\n", into buf. Returns its length plus one; 0 when none matches
 * (ERR_NOT_FOUND); -1 on error. A line that does not fit is
 * ERR_BUFFER_TOO_SMALL with buf all zero. */
int VRELFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags);

/* Replaces the first matching line (the last with OP_FIND_LAST) with
 * newline, or deletes it when newline is NULL; other matching lines stay.
 * 1 done; 0 no line matches (ERR_NOT_FOUND, file untouched); -1 on error.
 * A missing file is created holding newline (or empty); 1. */
int VRELFileSetLine(const char *path, const char *pattern, const char *newline, int flags);

/* Inserts newline before the first matching line (the last with
 * OP_FIND_LAST), or after it with OP_FIND_PREFIX; with a NULL pattern as
 * the first line, or as the last with OP_FIND_PREFIX. 1 added; 0 a pattern
 * is given and no line matches (ERR_NOT_FOUND); -1 on error. A missing file
 * is created holding newline; 1. */
int VRELFileAddLine(const char *path, const char *pattern, const char *newline, int flags);

/* Replaces every occurrence of old (not empty) with replacement, left to
 * right and without overlap, a replacement never searched again. Returns the
 * count; 0 when old occurs nowhere (ERR_NOT_FOUND, file untouched); -1 on error.
 * The file is never created. */
int VRELFileReplaceSubStr(const char *path, const char *old, const char *replacement);

#ifdef __cplusplus
}
#endif

#endif
