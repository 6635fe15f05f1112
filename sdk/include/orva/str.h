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

#include "orva/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Trims outer white space, then one pair of enclosing double quotes (when
 * the rest is longer than one character). out NULL or equal to in trims in
 * place; an out that starts inside in is refused. Returns the length of the
 * result (0 when nothing is left), or -1. */
int VRELStrTrimSpace(char *in, char *out);

/* Pushes every piece of s cut at any of the delimiter characters, as
 * strsep() cuts, empty pieces included: the number pushed, or -1 (pieces
 * pushed before a failure stay). */
int VRELStrSep(const char *s, const char *delimiters, VRELSzList **list);
/* The same, pushing only the non-empty pieces. */
int VRELStrTok(const char *s, const char *delimiters, VRELSzList **list);
/* Pushes the trimmed key before the first "=" and the trimmed value after
 * it: 0, or -1 for an empty key or a missing "=" (the key is then pushed). */
int VRELStrSepPair(const char *s, VRELSzList **list);

/* strsep() that skips empty pieces: the next non-empty piece of *cursor, or
 * NULL when none is left. The cursor advances as with strsep(). */
char *VRELStrSepSkipEmpty(char **cursor, const char *delimiters);

/* Joins the non-NULL values with sep into *out, a malloc()ed buffer of
 * *outsize bytes (NULL and any size at first) that is allocated or enlarged
 * as needed; on an allocation failure *out is freed and set to NULL. 0 or -1. */
int VRELStrJoin(char **values, int count, const char *sep, char **out, int *outsize);

/* Replaces the first occurrence of old in s with replacement, into out (NULL
 * or s: in place) of size bytes. 1 replaced, 0 old not found, -1 (also when
 * size cannot hold the result, whether or not old occurs). */
int VRELStrReplace(char *s, const char *old, const char *replacement, char *out, int size);

/* Writes ":" as ";," and ";" as ";;". Returns the encoded length, or -1;
 * 2 * strlen(in) + 1 bytes always suffice. in and out must differ. */
int VRELStrEncodeColon(const char *in, char *out, int size);
/* Reverses the escape; a ";" followed by anything else ends the text. Needs
 * strlen(in) + 1 bytes. Returns the decoded length, or -1. */
int VRELStrDecodeColon(const char *in, char *out, int size);

/* Frees a block a helper allocated; NULL is ignored. */
void VRELStrFree(void *p);

#ifdef __cplusplus
}
#endif

#endif
