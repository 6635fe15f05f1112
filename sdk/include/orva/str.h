/*
 * Small string helpers shared by the configuration and account code.
 *
 * Conventions: see orva/err.h. In addition:
 *  - White space is exactly space, tab, "\n" and "\r".
 *  - Output buffers are written only when the whole result fits; a result
 *    that does not fit is ERR_BUFFER_TOO_SMALL and leaves the buffer as it was.
 */
#ifndef ORVA_STR_H
#define ORVA_STR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Trims outer white space, then one pair of enclosing double quotes (when
 * the rest is longer than one character). out NULL or equal to in trims in
 * place; an out that starts inside in is refused. Returns the length of the
 * result (0 when nothing is left), or -1. */
int VRELStrTrimSpace(char *in, char *out);

/* strsep() that skips empty pieces: the next non-empty piece of *cursor, or
 * NULL when none is left. The cursor advances as with strsep(). */
char *VRELStrSepSkipEmpty(char **cursor, const char *delimiters);

#ifdef __cplusplus
}
#endif

#endif
